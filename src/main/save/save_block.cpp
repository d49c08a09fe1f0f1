// The 8192-byte card block: building it from the running game, and checking a
// loaded one completely before any of it reaches the game.
#include <cstring>

#include "draw/resident_pack.h"
#include "host/vn_host_neighbours.h"
#include "host/vn_hooks.h"
#include "item/inventory.h"
#include "lumo/os.h"
#include "menu/widget.h"
#include "save/save.h"
#include "script/script.h"

// Aligned so that the record copy at 0x100 may be read as a SaveRuntimeState.
alignas(8) uint8_t g_MemCardFileBuffer[kSaveBlockSize];
uint8_t* g_SaveIoCursor;
MemCardFileHeader g_MemCardIconHeader;
char g_SaveTitleBuffer[kSaveTitleBytes + 1];
SaveSjisFormatArguments g_SaveSjisFormatArguments;
int32_t g_SaveTitleStyleFlag;
// "ＶＮ−%d／%d：%d：%d／%s" and "ＶＮ−%d／%d：%d：%d／ＤＡＹ%D　%s" in Shift-JIS. Every
// byte is written in hex: a literal letter after an escape would be read as
// one more hex digit.
const char g_SaveTitleFormatShort[] =
    "\x82\x75\x82\x6D\x81\x7C\x25\x64\x81\x5E\x25\x64\x81\x46\x25\x64\x81\x46\x25\x64\x81\x5E\x25\x73";
const char g_SaveTitleFormatLong[] =
    "\x82\x75\x82\x6D\x81\x7C\x25\x64\x81\x5E\x25\x64\x81\x46\x25\x64\x81\x46\x25\x64\x81\x5E"
    "\x82\x63\x82\x60\x82\x78\x25\x44\x81\x40\x25\x73";
int32_t D_800A5D50;
char g_MemCardFilePath[kMemCardFilePathBytes];
int32_t g_MemCardLoadSucceeded;
const char* g_MemCardFilenameFormatPtr = "bu%d0:DAZADE-07315000000%c%c";

namespace {

constexpr size_t kHostPathBytes = 4096;
constexpr int32_t kIconPaletteFrom = 20;  // palette bytes 20..51 of the icon record
constexpr int32_t kIconImageFrom = 64;    // image bytes 64..191
constexpr int32_t kMessageLoaded = 84;
constexpr int32_t kMessageLoadFailed1 = 85;
constexpr int32_t kMessageLoadFailed2 = 86;
constexpr int32_t kSlotLetterBase = 64;  // 'A' is slot 1
constexpr int kSjisArgumentSlots = 6;

// CRC-16 with polynomial 0x1021, most significant bit first, a byte at a time.
constexpr auto kCrcTable = [] {
    struct Table {
        uint16_t entry[256];
    } t{};
    for (int n = 0; n < 256; ++n) {
        uint16_t crc = uint16_t(n << 8);
        for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        t.entry[n] = crc;
    }
    return t;
}();

uint16_t CrcStep(uint16_t crc, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) crc = uint16_t((crc << 8) ^ kCrcTable.entry[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

// The block's CRC with its own word counted as zero, whatever it holds.
uint16_t BlockCrc() {
    static constexpr uint8_t kZeroWord[4] = {};
    uint16_t crc = 0xFFFF;
    crc = CrcStep(crc, g_MemCardFileBuffer, kSaveCrcOffset);
    crc = CrcStep(crc, kZeroWord, sizeof kZeroWord);
    crc = CrcStep(crc, g_MemCardFileBuffer + kSaveModRegionOffset, kSaveBlockSize - kSaveModRegionOffset);
    return uint16_t(crc ^ 0xFFFF);
}

bool IsSjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The title writer: whole characters only, never past the title's 64 bytes.
// Once a character does not fit nothing more is written, so the title is
// always a clean prefix of the full text.
struct TitleWriter {
    char* out;
    int32_t written = 0;
    bool full = false;

    void Put(const uint8_t* bytes, int32_t n) {
        if (full) return;
        if (written + n > kSaveTitleBytes) {
            full = true;
            return;
        }
        std::memcpy(out + written, bytes, size_t(n));
        written += n;
    }
    void Digit(int64_t value) {
        const uint8_t sjis[2] = {0x82, uint8_t(0x4F + ((value % 10) + 10) % 10)};
        Put(sjis, 2);
    }
    // Text of game or format bytes: a lead byte and the byte after it are one
    // character, unless the text ends after the lead.
    const uint8_t* Character(const uint8_t* p) {
        const int32_t n = IsSjisLead(p[0]) && p[1] != 0 ? 2 : 1;
        Put(p, n);
        return p + n;
    }
};

// The argument slot `index` as a number (the first four slots hold ints).
int64_t SlotNumber(int index) {
    const SaveSjisFormatArguments& a = g_SaveSjisFormatArguments;
    switch (index) {
        case 0: return a.chapter;
        case 1: return a.hours;
        case 2: return a.minutes;
        case 3: return a.seconds;
        case 4: return a.primary.number;
        default: return a.secondary.number;
    }
}

// The argument slot `index` as text: only the two 8-byte slots can hold one.
const char* SlotText(int index) {
    if (index == 4) return g_SaveSjisFormatArguments.primary.text;
    if (index == 5) return g_SaveSjisFormatArguments.secondary.text;
    return nullptr;
}

// g_MemCardFilePath mapped to a host path (the path may fill its whole array).
void MapLoadedPath(char* host) {
    char path[kMemCardFilePathBytes + 1];
    std::memcpy(path, g_MemCardFilePath, sizeof g_MemCardFilePath);
    path[kMemCardFilePathBytes] = '\0';
    Lumo_AdjustPath(host, path, kHostPathBytes);
}

void BuildHeader(const char* path) {
    std::memset(&g_MemCardIconHeader, 0, sizeof g_MemCardIconHeader);
    std::memcpy(&g_MemCardIconHeader.productCode, "SC", 2);
    g_MemCardIconHeader.iconDisplay = 0x11;
    g_MemCardIconHeader.blockCount = 1;
    const bool hasSlot = std::strlen(path) > size_t(kMemCardSlotLetterIndex);
    const int32_t chapter = hasSlot ? uint8_t(path[kMemCardSlotLetterIndex]) - kSlotLetterBase : 0;
    Save_FormatTitle(chapter, g_SaveRuntimeState.windows.header.playTimeMinutes);
    std::memcpy(g_MemCardIconHeader.title, g_SaveTitleBuffer, kSaveTitleBytes);
    if (const uint8_t* icon = Text_GetSaveIconData()) {
        std::memcpy(g_MemCardIconHeader.palette, icon + kIconPaletteFrom, sizeof g_MemCardIconHeader.palette);
        std::memcpy(g_MemCardIconHeader.icon, icon + kIconImageFrom, sizeof g_MemCardIconHeader.icon);
    }
}

void ReportLoadFailure() {
    Menu_DestroyMemCardProgressWidget();
    Menu_CreateTwoLineDialog(kMessageLoadFailed1, kMessageLoadFailed2);
}

// Every check a loaded block must pass before the game is touched; the
// tail's markers are checked by Save_DeserializeTail itself, which changes
// nothing when it refuses.
bool BlockAdmitted() {
    uint32_t stored;
    std::memcpy(&stored, g_MemCardFileBuffer + kSaveCrcOffset, sizeof stored);
    if (stored != BlockCrc()) return false;
    const auto* record = reinterpret_cast<const SaveRuntimeState*>(g_MemCardFileBuffer + kSaveRecordOffset);
    if (!Inv_ValidateSavedInventory(record)) return false;
    char host[kHostPathBytes];
    MapLoadedPath(host);
    return vn_mod_load_admit(host, g_MemCardFileBuffer) >= 0;
}

}  // namespace

uint16_t Save_CalcCrc16(uint32_t size, const uint8_t* data) {
    if (!data) size = 0;
    return uint16_t(CrcStep(0xFFFF, data, size) ^ 0xFFFF);
}

char* Save_SprintfSjis(char* dst, const char* fmt) {
    TitleWriter w{dst};
    int slot = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(fmt ? fmt : "");
    while (*p) {
        if (*p != '%') {
            p = w.Character(p);
            continue;
        }
        const uint8_t directive = p[1];
        if (directive == 0) break;  // a trailing "%" ends the text
        p += 2;
        if (directive != 'd' && directive != 'D' && directive != 's') continue;
        if (slot >= kSjisArgumentSlots) continue;  // no argument left: nothing shown
        const int index = slot++;
        if (directive == 'd') {
            const int64_t value = SlotNumber(index);
            w.Digit(value / 10);
            w.Digit(value);
        } else if (directive == 'D') {
            w.Digit(SlotNumber(index));
        } else if (const char* text = SlotText(index)) {
            for (const auto* t = reinterpret_cast<const uint8_t*>(text); *t && !w.full;) t = w.Character(t);
        }
    }
    dst[w.written] = '\0';
    return dst + w.written;
}

char* Save_FormatTitle(int32_t chapter, int32_t playtime_seconds) {
    std::memset(g_SaveTitleBuffer, 0, sizeof g_SaveTitleBuffer);
    SaveSjisFormatArguments& a = g_SaveSjisFormatArguments;
    a = {};
    a.chapter = chapter;
    a.hours = playtime_seconds / 3600;
    a.minutes = playtime_seconds / 60 - a.hours * 60;
    a.seconds = playtime_seconds % 60;
    const char* format;
    if (g_SaveTitleStyleFlag) {
        a.primary.text = reinterpret_cast<const char*>(Text_GetMapLocationName(-1));
        format = g_SaveTitleFormatShort;
    } else {
        a.primary.number = Save_ClassifyPlaytime(int32_t(g_ScriptVariableBank[kScriptVarStoryProgress]));
        a.secondary.text = reinterpret_cast<const char*>(Text_GetMapLocationName(Save_GetCurrentMapNumber()));
        format = g_SaveTitleFormatLong;
    }
    Save_SprintfSjis(g_SaveTitleBuffer, format);
    return g_SaveTitleBuffer;
}

int32_t Save_GetTitleStyleFlag() { return g_SaveTitleStyleFlag; }

void Save_SetTitleStyleFlag(int32_t value) { g_SaveTitleStyleFlag = value; }

int Save_BuildCardFile(const char* path) {
    if (!path) path = "";
    char host[kHostPathBytes];
    Lumo_AdjustPath(host, path, sizeof host);
    if (vn_mod_save_path(host) < 0) return -1;

    BuildHeader(path);

    D_800A5D50 = kSaveBlockSize;
    std::memset(g_MemCardFileBuffer, 0, sizeof g_MemCardFileBuffer);
    std::memcpy(g_MemCardFileBuffer + kSaveHeaderOffset, &g_MemCardIconHeader, sizeof g_MemCardIconHeader);
    std::memcpy(g_MemCardFileBuffer + kSaveRecordOffset, &g_SaveRuntimeState, sizeof g_SaveRuntimeState);
    g_SaveIoCursor = g_MemCardFileBuffer + kSaveTailOffset;

    // The mod host fills its region now, while the tail and the CRC word are
    // still zero.
    if (vn_hook_dispatch(VN_HOOK_SAVE_WRITE, g_MemCardFileBuffer) < 0) return -1;
    // A handler that builds a block of its own moves the cursor; the tail
    // goes at its fixed place all the same.
    g_SaveIoCursor = g_MemCardFileBuffer + kSaveTailOffset;
    if (Save_SerializeTailData() < 0) return -1;

    const uint32_t crc = BlockCrc();
    std::memcpy(g_MemCardFileBuffer + kSaveCrcOffset, &crc, sizeof crc);
    g_SaveIoCursor = g_MemCardFileBuffer + kSaveModRegionOffset;
    return 0;
}

void Save_LoadCardFileIntoRuntime() {
    g_MemCardLoadSucceeded = 0;
    if (!BlockAdmitted()) {
        ReportLoadFailure();
        return;
    }
    g_SaveIoCursor = g_MemCardFileBuffer + kSaveTailOffset;
    if (Save_DeserializeTail() < 0) {
        ReportLoadFailure();
        return;
    }
    // Only now that the tail is in does the record change: every refusal
    // above has left the running game as it was.
    std::memcpy(&g_SaveRuntimeState, g_MemCardFileBuffer + kSaveRecordOffset, sizeof g_SaveRuntimeState);
    g_SaveIoCursor += 4;
    Save_RestoreHeader();
    g_MemCardLoadSucceeded = 1;
    vn_hook_dispatch(VN_HOOK_SAVE_READ, g_MemCardFileBuffer);
    Menu_DestroyMemCardProgressWidget();
    Menu_CreateNotificationDialog(kMessageLoaded, 0);
    Menu_SetDeferredCallback(Save_CancelUiFlow);
}

void Save_CancelUiFlow() {
    MenuWidget_NavScrollTo(38);
    MenuWidget_NavScrollTo(37);
    MenuWidget_NavScrollTo(36);
    Inv_SetActiveList(12, nullptr);
}
