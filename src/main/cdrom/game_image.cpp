/*
 * Recognises an image of game disc 1 or 2, copies the game's tables out of the executable on it,
 * and serves sector reads from its data image. Checking and mounting share one routine, which
 * fills local copies first and touches the globals only once every check has passed. A read
 * finishes before its call returns, but reports like a drive: it leaves a result in `completion`
 * and two flags in g_GameState, and the next read is refused until the caller has polled. Image
 * ranges, room sectors and error texts all rest on the mounted tables, so a mount has to come
 * before the first read.
 */
#include "cdrom/game_image.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "boot/field/game_state.h"
#include "field/harness.h"
#include "host/vn_hooks.h"
#include "libcd/libcd.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "orka/orka.h"
#include "platform/audio.h"

#define LUMO_LOG_FILE "src/main/cdrom/game_image"
#include "lumo/log.h"

MenuWidgetSimpleDescriptor g_MenuWidgetSimpleDescriptors[kMenuWidgetDescriptorCount];
MenuWidgetGridDescriptor g_MenuWidgetGridDescriptors[kMenuWidgetDescriptorCount];
uint16_t g_VnImageSectorTable[kVnImageSectorMarks];
SceneSectorDirectory g_SceneSectorDirectory;
SceneRoomSectorRange g_RoomSectorTable[kRoomSectorRanges];

const char g_VnDisc1MarkerPath[] = "\\FMV1\\VNDISC01.IDF;1";
const char g_VnDisc2MarkerPath[] = "\\FMV2\\VNDISC02.IDF;1";
const char g_VnImagePath[] = "\\VN.IMG;1";

VnDisc* g_CdImage;
// Indexed by game disc number less one. With both slots null, Render_InitDisplayLists works on
// whatever g_CdImage already holds instead of choosing a volume.
VnDisc* g_CdImageVolumes[2];
// Asked for a disc whose slot is empty. Returning 0 gives up; any other value must come with
// g_CdImageVolumes filled in, because the slot is read again afterwards.
int (*g_CdImageRequest)(int disc);
// A non-zero answer means try the read again; 0 ends the run.
int (*g_CdDiscErrorPrompt)(const char* text);

namespace {

// Extent of the data image on the bound disc. Its first sector is subtracted from every requested
// sector and its size bounds every read. After a bind without an archive both are 0, so a read of
// one or more sectors is refused.
VnDiscFile mounted_archive;
// Result of the last read: 0 after success or a new bind, -1 after a refusal or failure. Polling
// returns it without resetting it, so a second poll gives the same answer.
int completion;

[[noreturn]] void EndRun(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

// Both are replaceable through the setters below. Neither is ever null, since a null argument
// restores the default, so they are called unchecked.
CdImageReader image_reader = vn_disc_read;
CdDiscErrorEnd disc_error_end = EndRun;

// The range of the last disc error, so that a loader retrying it every frame
// does not repeat the line; any read that succeeds forgets it.
bool disc_error_reported;
uint32_t disc_error_sector;
uint32_t disc_error_count;

// A variable set to an empty string counts as not set.
bool HeadlessEnvironment() {
    const char* headless = std::getenv("LUMO_HEADLESS");
    return headless && *headless;
}

// Narrower than HeadlessEnvironment: the process is ended only if the boot host is active too. A
// headless process without it just gets the read failure back.
bool HeadlessRun() { return HeadlessEnvironment() && g_BootHostActive; }

// A text for the log line and the box: a path may hold control characters,
// which would break the line or the box; they are written escaped.
std::string Printable(const char* text) { return Lumo_PrintablePath(text); }

// The file of the data image that holds `sector`, as the mounted tables tell
// it: of the rooms, sound assets and image-table ranges that hold it, the
// smallest. Empty when none does.
std::string GameFileOf(uint32_t sector) {
    enum Kind { kNone, kRoom, kSound, kRange } kind = kNone;
    int number = 0;
    uint64_t best = UINT64_MAX;
    const auto consider = [&](uint64_t from, uint64_t to, Kind k, int n) {
        // `to` is exclusive, so an empty range never matches. Strictly smaller wins: if a room
        // covers 100..200 and a sound asset 120..130, sector 125 is named as the sound asset. On
        // equal lengths the earlier kind stays, rooms before sounds before image ranges.
        if (from <= sector && sector < to && to - from < best) {
            best = to - from;
            kind = k;
            number = n;
        }
    };
    for (int i = 0; i < kRoomSectorRanges; ++i) {
        const SceneRoomSectorRange& r = g_RoomSectorTable[i];
        consider(r.start, uint64_t(r.start) + r.scratchSectors() + r.textureSectors() + r.roomSectors(), kRoom, i + 1);
    }
    const SceneSectorDirectory& sound = g_SceneSectorDirectory;
    // 251 boundaries enclose 250 assets; asset i runs from boundary i up to boundary i + 1, both
    // relative to the directory's base.
    for (int i = 0; i + 1 < 251; ++i)
        consider(uint64_t(sound.base) + sound.boundaries[i], uint64_t(sound.base) + sound.boundaries[i + 1], kSound, i);
    for (int k = 0; k + 1 < kVnImageSectorMarks; ++k)
        consider(g_VnImageSectorTable[k], g_VnImageSectorTable[k + 1], kRange, k);
    char name[40] = "";
    switch (kind) {
    case kRoom: std::snprintf(name, sizeof name, "room M%03d", number); break;
    case kSound: std::snprintf(name, sizeof name, "sound asset %d", number); break;
    case kRange: std::snprintf(name, sizeof name, "image range %d..%d", number, number + 1); break;
    case kNone: break;
    }
    return name;
}

constexpr uint64_t kSector = 2048;
constexpr size_t kSystemCnfMax = 1024;
constexpr size_t kExePathMax = 128;
constexpr int64_t kExeTextOffset = 2048;
// Upper bound for the load address, equal to the address of the sector marks. The widget tables
// lie lower still, so an address that passes this bound can still be refused by ReadTable.
constexpr int64_t kMaxLoadAddress = 0x800930D8;
constexpr int64_t kRoomTableAddress = 0x80093378;

// Where each table lies in the executable: its console address plus the text's
// file offset (2048), less the load address.
struct TableSpec {
    int64_t console_address;
    uint64_t bytes;
};
constexpr TableSpec kRoomTable{kRoomTableAddress, sizeof g_RoomSectorTable};
constexpr TableSpec kSectorMarks{0x800930D8, sizeof g_VnImageSectorTable};
constexpr TableSpec kSoundDirectory{0x8009317C, sizeof g_SceneSectorDirectory};
constexpr TableSpec kSimpleWidgets{0x80092478, sizeof g_MenuWidgetSimpleDescriptors};
constexpr TableSpec kGridWidgets{0x80092888, sizeof g_MenuWidgetGridDescriptors};
// The tables are read straight from the file into these structures, so a changed field or padding
// would shift every later entry. The build stops here instead.
static_assert(kRoomTable.bytes == 3600 && kSectorMarks.bytes == 162 && kSimpleWidgets.bytes == 1040 &&
              kGridWidgets.bytes == 2080);

// Everything the checks read, kept apart from the globals until mounting.
struct ImageTables {
    SceneRoomSectorRange rooms[kRoomSectorRanges];
    uint16_t marks[kVnImageSectorMarks];
    SceneSectorDirectory sound;
    MenuWidgetSimpleDescriptor simple[kMenuWidgetDescriptorCount];
    MenuWidgetGridDescriptor grid[kMenuWidgetDescriptorCount];
};

// The top byte is widened before its shift: as a promoted int, a byte of 0x80 or more shifted by
// 24 would not fit, and load addresses such as 0x80010000 have one.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Leaves why the image was refused in its error text, where the host finds
// the reader's own failures too; returns `code`.
__attribute__((format(printf, 3, 4))) int Refuse(VnDisc* disc, int code, const char* format, ...) {
    // The audio thread may be reading the same image, and the error buffer is shared with those
    // reads, so it is written under the image's lock. The caller must not hold that lock already.
    std::lock_guard<std::mutex> hold(disc->lock);
    va_list args;
    va_start(args, format);
    std::vsnprintf(disc->error, sizeof disc->error, format, args);
    va_end(args);
    return code;
}

enum class Found { kFile, kMissing, kFailed };

// Looks a file up. A folder of that name does not count. kFailed when the
// reader could not tell (a damaged or unreadable directory sector): its text
// then says why, and is the reason to give.
Found Lookup(VnDisc* disc, const char* path, VnDiscFile* out = nullptr) {
    {
        // Cleared first so that text from an earlier failure cannot decide this lookup. The lock
        // is released before vn_disc_find, whose image reads take it themselves.
        std::lock_guard<std::mutex> hold(disc->lock);
        disc->error[0] = '\0';
    }
    VnDiscFile file;
    if (vn_disc_find(disc, path, &file)) {
        if (file.directory) return Found::kMissing;
        if (out) *out = file;
        return Found::kFile;
    }
    std::lock_guard<std::mutex> hold(disc->lock);
    const bool missing = disc->error[0] == '\0' || std::strncmp(disc->error, "Disc file not found: ", 21) == 0 ||
                         std::strcmp(disc->error, "Path crosses a regular file") == 0;
    return missing ? Found::kMissing : Found::kFailed;
}

// The executable's path from the boot file's text, or false.
bool BootPath(const char* text, char (&path)[kExePathMax]) {
    const char* at = std::strstr(text, "cdrom:");
    if (!at) at = std::strstr(text, "CDROM:");
    if (!at) return false;
    at += 6;
    size_t n = 0;
    while (at[n] != '\0' && !std::strchr("\t\n\r ;", at[n])) {
        if (n + 1 >= kExePathMax) return false;
        path[n] = at[n];
        ++n;
    }
    if (n == 0) return false;
    path[n] = '\0';
    return true;
}

// Reads one table: its offset is computed signed, so a load address above the
// table's address cannot wrap into a read elsewhere in the file. 0, or -3
// with the reason in the error text.
int ReadTable(VnDisc* disc, const VnDiscFile& exe, const std::string& exe_name, int64_t load, const TableSpec& table,
              void* out) {
    // With a load address of 0x80010000 the room table lies at 0x80093378 + 0x800 - 0x80010000 =
    // 0x83B78 in the file.
    const int64_t offset = table.console_address + kExeTextOffset - load;
    // The offset is tested before it is subtracted from the size, so the unsigned subtraction
    // cannot wrap.
    if (offset < 0 || uint64_t(offset) > exe.size || table.bytes > exe.size - uint64_t(offset)) {
        return Refuse(disc, -3, "%s: the table at 0x%08llX lies outside the file (load address 0x%08llX)",
                      exe_name.c_str(), static_cast<unsigned long long>(table.console_address),
                      static_cast<unsigned long long>(load));
    }
    // A failed read leaves the reader's reason.
    return vn_disc_read(disc, &exe, uint64_t(offset), out, table.bytes) ? 0 : -3;
}

// Null when every range of the tables lies inside the data image, else what
// does not.
const char* RangeOutside(const ImageTables& t, uint64_t image_bytes, int* number) {
    for (int i = 0; i < kRoomSectorRanges; ++i) {
        const SceneRoomSectorRange& r = t.rooms[i];
        const uint64_t end = uint64_t(r.start) + r.scratchSectors() + r.textureSectors() + r.roomSectors();
        *number = i + 1;
        if (end * kSector > image_bytes) return "room M%03d ends past the end of the data image \\VN.IMG;1";
    }
    for (int k = 0; k < kVnImageSectorMarks; ++k) {
        *number = k;
        if (uint64_t(t.marks[k]) * kSector > image_bytes) return "sector mark %d lies past the end of the data image \\VN.IMG;1";
    }
    uint32_t previous = 0;
    for (int i = 0; i < 251; ++i) {
        const uint16_t boundary = t.sound.boundaries[i];
        *number = i;
        // Boundaries may repeat, which makes an empty asset, but may not fall: a falling pair
        // would give an asset a negative length.
        if (boundary < previous) return "sound directory boundary %d is below the one before it";
        previous = boundary;
        if ((uint64_t(t.sound.base) + boundary) * kSector > image_bytes) {
            return "sound directory boundary %d lies past the end of the data image \\VN.IMG;1";
        }
    }
    return nullptr;
}

}  // namespace

// Returns 0 on success, -1 for an image that is not open, -2 when an identity file or the data
// image is missing or cannot be looked up, and -3 for trouble with the boot file, the executable
// or its tables. `identity` is written only on success, and with `mount` 0 no game table or state
// changes.
int Asset_ReadVnImage(VnDisc* disc, uint32_t* identity, int mount) {
    if (!disc || (!disc->stream && !disc->chd)) return -1;

    // Each refusal leaves what was missing or wrong in the image's error
    // text, for the host to show with the status; a read that failed leaves
    // the reader's own reason.
    uint32_t id;
    const Found disc1 = Lookup(disc, g_VnDisc1MarkerPath);
    if (disc1 == Found::kFailed) return -2;
    const Found disc2 = Lookup(disc, g_VnDisc2MarkerPath);
    if (disc2 == Found::kFailed) return -2;
    if (disc1 == Found::kFile) {
        // An image carrying both identity files counts as both discs, so it satisfies a request
        // for either one.
        id = disc2 == Found::kFile ? (VN_DISC_1 | VN_DISC_2) : VN_DISC_1;
    } else if (disc2 == Found::kFile) {
        id = VN_DISC_2;
    } else {
        return Refuse(disc, -2, "No identity file: neither %s nor %s is on the disc; an image of game disc 1 or 2 is needed",
                      g_VnDisc1MarkerPath, g_VnDisc2MarkerPath);
    }
    VnDiscFile image;
    const Found data = Lookup(disc, g_VnImagePath, &image);
    if (data == Found::kFailed) return -2;
    if (data != Found::kFile) {
        return Refuse(disc, -2, "No data image: %s is not on the disc; an image of game disc 1 or 2 is needed",
                      g_VnImagePath);
    }

    VnDiscFile cnf;
    const Found boot = Lookup(disc, "SYSTEM.CNF", &cnf);
    if (boot == Found::kFailed) return -3;
    if (boot != Found::kFile) return Refuse(disc, -3, "No boot file: SYSTEM.CNF is not on the disc");
    if (cnf.size == 0 || cnf.size > kSystemCnfMax) {
        return Refuse(disc, -3, "SYSTEM.CNF holds %u bytes; expected 1 to %zu", unsigned(cnf.size), kSystemCnfMax);
    }
    // One byte longer than the largest accepted file and zero-filled, so the text is terminated
    // for the string search even when SYSTEM.CNF is exactly 1024 bytes.
    char text[kSystemCnfMax + 1] = {};
    if (!vn_disc_read(disc, &cnf, 0, text, cnf.size)) return -3;
    char path[kExePathMax];
    if (!BootPath(text, path)) {
        return Refuse(disc, -3, "SYSTEM.CNF names no executable; expected a line BOOT = cdrom:\\NAME.EXE;1");
    }
    // The name comes from the disc: escaped, so it cannot break the line.
    const std::string exe_name = Lumo_PrintablePath(path);

    VnDiscFile exe;
    uint8_t header[32];
    const Found program = Lookup(disc, path, &exe);
    if (program == Found::kFailed) return -3;
    if (program != Found::kFile) {
        return Refuse(disc, -3, "The executable %s named by SYSTEM.CNF is not on the disc", exe_name.c_str());
    }
    // A file shorter than the header is not read at all; the next test then refuses it on its size
    // before looking at the unfilled header.
    if (exe.size >= sizeof header && !vn_disc_read(disc, &exe, 0, header, sizeof header)) return -3;
    if (exe.size < sizeof header || std::memcmp(header, kConsoleExeMagic.data(), kConsoleExeMagic.size()) != 0) {
        return Refuse(disc, -3, "%s is not a console executable (no executable header)", exe_name.c_str());
    }
    const int64_t load = Le32(header + 24);
    const int64_t text_size = Le32(header + 28);
    // The room table has the highest address of the five, so the text must reach its end at
    // 0x80093378 + 3600 = 0x80094188. Loaded at 0x80010000, it needs at least 0x84188 bytes. The
    // size is compared with the table's own length first, and the file must also hold the 2048
    // bytes in front of the text.
    if (load > kMaxLoadAddress || text_size < int64_t(kRoomTable.bytes) ||
        text_size - int64_t(kRoomTable.bytes) < kRoomTableAddress - load || int64_t(exe.size) < text_size + kExeTextOffset) {
        return Refuse(disc, -3,
                      "%s (load address 0x%08llX, text of %lld bytes in a file of %u) does not hold the game's tables; "
                      "the game disc's own executable is needed",
                      exe_name.c_str(), static_cast<unsigned long long>(load), static_cast<long long>(text_size),
                      unsigned(exe.size));
    }

    // Not initialised: each member is filled by the loop below, and the first failed read returns
    // before anything looks at them.
    ImageTables t;
    const struct {
        const TableSpec& spec;
        void* out;
    } tables[] = {{kRoomTable, t.rooms}, {kSectorMarks, t.marks}, {kSoundDirectory, &t.sound},
                  {kSimpleWidgets, t.simple}, {kGridWidgets, t.grid}};
    for (const auto& table : tables) {
        if (const int r = ReadTable(disc, exe, exe_name, load, table.spec, table.out); r != 0) return r;
    }
    int number = 0;
    if (const char* outside = RangeOutside(t, image.size, &number)) {
        char what[96];
        std::snprintf(what, sizeof what, outside, number);
        return Refuse(disc, -3, "%s: %s", exe_name.c_str(), what);
    }

    if (identity) *identity = id;
    if (!mount) return 0;

    // Nothing can fail from here on, so a refused image leaves the previously mounted tables
    // whole.
    std::memcpy(g_RoomSectorTable, t.rooms, sizeof g_RoomSectorTable);
    std::memcpy(g_VnImageSectorTable, t.marks, sizeof g_VnImageSectorTable);
    g_SceneSectorDirectory = t.sound;
    std::memcpy(g_MenuWidgetSimpleDescriptors, t.simple, sizeof g_MenuWidgetSimpleDescriptors);
    std::memcpy(g_MenuWidgetGridDescriptors, t.grid, sizeof g_MenuWidgetGridDescriptors);
    CdRom_BindImage(disc, &image);
    g_GameState.display_list_modes = uint8_t(id);
    g_GameState.vn_image_base_lba = image.sector;
    disc->error[0] = '\0';
    return 0;
}

// The disc identity is cleared before trying, so after a failure it names no disc, although tables
// from an earlier mount remain.
int Asset_OpenVnImage() {
    g_GameState.display_list_modes = 0;
    return Asset_ReadVnImage(g_CdImage, nullptr, 1);
}

int Asset_ValidateVnImage(VnDisc* disc, uint32_t* identity) {
    if (identity) *identity = 0;
    return Asset_ReadVnImage(disc, identity, 0);
}

// Makes `disc` the image that reads go to; the previous image is not closed. Any result not yet
// polled is dropped, so a new read can start at once.
void CdRom_BindImage(VnDisc* disc, const VnDiscFile* archive) {
    if (disc != g_CdImage) {
        // The drive is stopped and the read callback removed before the pointer changes, and the
        // change is made under the audio lock, because movie audio may be reading the old image
        // from its own thread.
        CdControlB(CdlStop, nullptr, nullptr);
        Lumo_AudioLock();
        Lumo_CdSetReadCB(nullptr);
        g_CdImage = disc;
        Lumo_AudioUnlock();
    }
    // Without an archive the extent stays empty until Asset_ReadVnImage binds the same image again
    // with the real one.
    mounted_archive = archive ? *archive : VnDiscFile{};
    completion = 0;
    disc_error_reported = false;
    g_GameState.flags &= ~(GS_CD_READ_DONE | GS_CD_READ_UNPOLLED);
}

// Switches to game disc 1 or 2, mounts it and blanks the screen. Returns -4 when that disc is not
// available or the mounted image is another one, else the mount's own code.
int Render_InitDisplayLists(int disc) {
    if (disc != 1 && disc != 2) return -4;
    if (g_CdImageVolumes[0] || g_CdImageVolumes[1]) {
        VnDisc* volume = g_CdImageVolumes[disc - 1];
        if (!volume) {
            if (!g_CdImageRequest || g_CdImageRequest(disc) == 0) return -4;
            volume = g_CdImageVolumes[disc - 1];
            if (!volume) return -4;
        }
        if (volume != g_CdImage) CdRom_BindImage(volume, nullptr);
    }
    g_GameState.display_list_modes = 0;
    const int r = Asset_ReadVnImage(g_CdImage, nullptr, 1);
    if (r != 0) return r;
    // The disc number serves directly as a mask on the identity. This is known only after
    // mounting, so on a mismatch the wrong disc stays mounted.
    if ((g_GameState.display_list_modes & uint32_t(disc)) == 0) return -4;
    VSync(0);
    SetDispMask(0);
    RECT screen{0, 0, 320, 448};
    ClearImage(&screen, 0, 0, 1);
    DrawSync(0);
    return 0;
}

// Returns 1 once the data is in `destination`, which must hold count x 2048 bytes, and -1
// otherwise. A count of 0 within the extent succeeds without touching the image.
int CdRom_ReadSectorsFromLba(uint32_t sector, void* destination, uint32_t count) {
    Vn1GameState& gs = g_GameState;
    // Refused without touching `completion`, so the result of the earlier read is still there for
    // its poll.
    if (gs.flags & GS_CD_READ_UNPOLLED) return -1;
    // Set before the checks, so a poll after any of the early returns below reports failure rather
    // than the result of the read before.
    completion = -1;
    const uint32_t first = mounted_archive.sector;
    if (!g_CdImage || !destination || sector < first) return -1;
    const uint64_t offset = uint64_t(sector - first) * kSector;
    const uint64_t bytes = uint64_t(count) * kSector;
    // Both products are 64-bit, since 2^21 sectors already fill 32 bits. Comparing with the space
    // left after the offset avoids a sum that could overflow.
    if (offset > mounted_archive.size || bytes > mounted_archive.size - offset) return -1;
    if (bytes) {
        // Each round tries the image a bounded number of times; another round
        // only when the player asks for it in the host's box.
        for (;;) {
            int attempt = 0;
            while (attempt < kCdReadAttempts && !image_reader(g_CdImage, &mounted_archive, offset, destination, bytes))
                ++attempt;
            if (attempt < kCdReadAttempts) break;
            if (!CdRom_DiscReadFailed(sector - first, count)) return -1;
        }
    }
    disc_error_reported = false;
    VnHookDiscRead payload{sector - first, count, static_cast<uint8_t*>(destination)};
    vn_hook_dispatch(VN_HOOK_DISC_READ, &payload);
    completion = 0;
    gs.flags |= GS_CD_READ_DONE | GS_CD_READ_UNPOLLED;
    return 1;
}

// `sector` is relative to the data image and `count` must be at least 1. Returns 1 when the read
// should be tried again, 0 when it should fail.
int CdRom_DiscReadFailed(uint32_t sector, uint32_t count) {
    const VnDisc* disc = g_CdImage;
    // The reader's text names the damage (for a compressed image, the hunk).
    const std::string path = Printable(disc && !disc->path.empty() ? disc->path.c_str() : "(no image)");
    const std::string reason = Printable(disc && disc->error[0] ? disc->error : "read failed");
    const std::string file = GameFileOf(sector);
    // Only the log line and the headless exit depend on this test; the box further down is shown
    // for a repeated failure too.
    if (!disc_error_reported || disc_error_sector != sector || disc_error_count != count) {
        disc_error_reported = true;
        disc_error_sector = sector;
        disc_error_count = count;
        const std::string part = file.empty() ? std::string() : " (" + file + ")";
        LUMO_LOGE("disc error: image %s, file %s%s, sector %u (%u sectors) could not be read: %s", path.c_str(),
                  g_VnImagePath, part.c_str(), sector, count, reason.c_str());
        if (HeadlessRun()) {
            disc_error_end(1);
            return 0;
        }
    }
    // A headless run has no one to answer a box.
    if (HeadlessEnvironment() || !g_CdDiscErrorPrompt) return 0;
    char where[96];
    if (file.empty()) {
        // The last sector is inclusive: sector 20 with a count of 4 reads as "sectors 20 to 23".
        std::snprintf(where, sizeof where, "sectors %u to %u of %s", sector, uint32_t(sector + count - 1),
                      g_VnImagePath);
    } else {
        std::snprintf(where, sizeof where, "%s in %s", file.c_str(), g_VnImagePath);
    }
    char position[96];
    std::snprintf(position, sizeof position, "%u of %s (%u sectors)", sector, g_VnImagePath, count);
    const std::string text = "The disc image cannot be read.\n\nImage: " + path + "\nFile: " + where +
                             "\nSector: " + position + "\nReason: " + reason +
                             "\n\nRetry reads it again. Quit ends the game; unsaved progress is lost.";
    if (g_CdDiscErrorPrompt(text.c_str())) return 1;
    // The default handler exits the process; the return after it matters only for a replacement
    // that comes back.
    disc_error_end(1);
    return 0;
}

// Returns the reader it replaces, so a caller can put it back later.
CdImageReader CdRom_SetImageReader(CdImageReader reader) {
    const CdImageReader previous = image_reader;
    image_reader = reader ? reader : vn_disc_read;
    return previous;
}

CdDiscErrorEnd CdRom_SetDiscErrorEndForTest(CdDiscErrorEnd end) {
    const CdDiscErrorEnd previous = disc_error_end;
    disc_error_end = end ? end : EndRun;
    return previous;
}

int CdRom_ReadSectors(uint32_t sector, uint32_t offset, void* destination, uint32_t count) {
    const uint32_t start = sector + offset;
    // An unsigned sum smaller than one of its terms has wrapped and would point at an unrelated
    // low sector. The poll result is set as in CdRom_ReadSectorsFromLba: failed, unless an earlier
    // read is still waiting for its poll.
    if (start < sector) {
        if (!(g_GameState.flags & GS_CD_READ_UNPOLLED)) completion = -1;
        return -1;
    }
    return CdRom_ReadSectorsFromLba(start, destination, count);
}

// Clearing the flags is what permits the next read, so this must be called after each successful
// read, even when the result is of no interest.
int CdRom_PollReady() {
    g_GameState.flags &= ~(GS_CD_READ_DONE | GS_CD_READ_UNPOLLED);
    return completion;
}

// On failure the caller's state machine is sent back to step `retry`; otherwise `state` is left
// alone.
int CdRom_PollStep(uint8_t* state, uint8_t retry) {
    const int status = CdRom_PollReady();
    if (status < 0) {
        *state = retry;
        return -1;
    }
    return status > 0 ? 1 : 0;
}

// Turns two marks into an absolute sector and a length, `last` being exclusive. With marks of 500
// and 540 and a data image starting at sector 1000, the result is sector 1500 and 40 sectors. On
// failure the outputs are untouched.
bool CdRom_ImageRange(int first, int last, uint32_t* sector, uint32_t* count) {
    if (first < 0 || last >= kVnImageSectorMarks || first >= last) return false;
    const uint32_t from = g_VnImageSectorTable[first];
    const uint32_t to = g_VnImageSectorTable[last];
    if (to <= from) return false;
    const uint64_t absolute = uint64_t(g_GameState.vn_image_base_lba) + from;
    if (absolute + (to - from) > 0xFFFFFFFFull) return false;
    *sector = uint32_t(absolute);
    *count = to - from;
    return true;
}

// Reads and polls in one call, leaving no unpolled result behind. -1 means the read was refused or
// failed, -2 that the poll reported an error.
int CdRom_ReadImageRange(uint32_t sector, uint32_t count, void* destination) {
    if (CdRom_ReadSectorsFromLba(sector, destination, count) != 1) return -1;
    int status;
    while ((status = CdRom_PollReady()) > 0) {
    }
    return status < 0 ? -2 : 0;
}

int CdRom_LoadInitialImage() {
    Vn1GameState& gs = g_GameState;
    uint32_t sector = 0, count = 0;
    // The cap of 256 sectors keeps the load within 524288 bytes, checked before any state is
    // changed. The buffer must have room for that much.
    if (!g_StrFileDirBuffer || !CdRom_ImageRange(70, 71, &sector, &count) || count > 256) return -3;
    gs.flags &= ~0xF0u;
    SceneAudioState& audio = gs.scene_audio;
    audio.banks[0] = audio.banks[1] = -1;
    audio.keys[0][0] = audio.keys[0][1] = audio.keys[1][0] = audio.keys[1][1] = -1;
    Orka_Cmd_F0();
    if (CdRom_ReadImageRange(sector, count, g_StrFileDirBuffer) != 0) return -1;
    gs.flags &= ~(GS_CD_READ_DONE | GS_CD_READ_UNPOLLED);
    VSync(0);
    SetDispMask(0);
    DISPENV env;
    SetDefDispEnv(&env, 0, 0, 320, 240);
    // Set after SetDefDispEnv, which fills the whole structure with defaults. The display is
    // switched to 24-bit colour while it is masked and stays masked on return, so the caller has
    // to turn it on.
    env.isrgb24 = 1;
    PutDispEnv(&env);
    return 0;
}
