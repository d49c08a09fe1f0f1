/*
 * Fills memory from the game image for two separate scenes. The boot display's block is read into
 * one static area, validated as a whole, and then published as pointers into that same area, so
 * the pointers hold until the next load overwrites it. The travel map's three ranges go into work
 * buffers declared elsewhere, with two of them passed on as image tables. Both loaders check their
 * ranges before they read anything, and return early with a negative code on failure.
 */
#include "scene/special_scene_data.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "asset/data_block.h"
#include "boot/field/game_state.h"
#include "cdrom/cd_stream.h"
#include "cdrom/game_image.h"
#include "draw/image_upload.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "orka/orka.h"
#include "asset/work_areas.h"
#include "script/script.h"

namespace {

constexpr uint32_t kBootLoadAreaBytes = 512 * 2048;
// The console loaded the boot display block here; its stored addresses count
// from it.
constexpr int64_t kBootBlockAddress = 0x80120D00;
constexpr uint32_t kPathAt = 4, kPathEnd = 28;
constexpr uint32_t kImagesAt = 0x4EA4;
constexpr uint32_t kLinesAt = 0x4F88;
constexpr uint32_t kEndMarkerAt = 0x5B28;
constexpr uint32_t kMarkerAt = 0x5B2C;
constexpr uint32_t kLinesFirst = 0x1C, kLinesEnd = 0x22A4;
constexpr int64_t kFirstImageAbove = 0x8012E86B;
constexpr int kTextLines = kBootDisplayLines - 1;

constexpr int kTravelSoundBank = 204;
constexpr uint32_t kTravelMaxSectors = 256;

uint8_t s_bootLoadArea[kBootLoadAreaBytes];

// The block offset of a stored line address when the line lies in the text
// area; -1 otherwise.
int64_t LineOffset(const uint8_t* block, uint32_t at) {
    // The subtraction is done in 64 bits so that an address below the base turns negative instead
    // of wrapping. 0x80120D1C gives 0x1C, the first offset accepted; 0x80122FA4 gives 0x22A4, the
    // first one past the text.
    const int64_t offset = int64_t(DataBlock_Le32(block + at)) - kBootBlockAddress;
    return (offset >= kLinesFirst && offset < kLinesEnd) ? offset : -1;
}

// Checks what CdRom_LoadBootAudio later turns into pointers, so that the loader can convert
// addresses without testing them again.
bool BootBlockValid(const uint8_t* block, uint32_t bytes) {
    // This has to come first: the fixed fields read below reach up to 0x5B30, which the minimum
    // size covers.
    if (bytes < kBootDisplayMinBytes) return false;
    if (!std::memchr(block + kPathAt, 0, kPathEnd - kPathAt)) return false;
    if (DataBlock_Le32(block + kMarkerAt) != 16) return false;
    for (int i = 0; i < kTextLines; ++i) {
        const int64_t offset = LineOffset(block, kLinesAt + 4 * i);
        // A text line may not start with 0xFF, the byte that marks the end of the list, and its
        // terminating zero must come before the text area ends.
        if (offset < 0 || block[offset] == 0xFF || !std::memchr(block + offset, 0, kLinesEnd - offset)) return false;
    }
    const int64_t end = LineOffset(block, kEndMarkerAt);
    if (end < 0 || block[end] != 0xFF) return false;
    uint32_t previous = 0;
    for (int i = 0; i < kBootDisplayImages; ++i) {
        const uint32_t address = DataBlock_Le32(block + kImagesAt + 4 * i);
        // Image addresses may repeat but not fall.
        if (address <= kFirstImageAbove || address < previous) return false;
        // At least the first 8 bytes of an image must lie within the bytes read.
        if (int64_t(address) - kBootBlockAddress + 8 > int64_t(bytes)) return false;
        previous = address;
    }
    return true;
}

void EndSceneMusic() {
    Vn1GameState& gs = g_GameState;
    gs.flags &= ~0xF0u;
    SceneAudioState& audio = gs.scene_audio;
    audio.banks[0] = audio.banks[1] = -1;
    audio.keys[0][0] = audio.keys[0][1] = audio.keys[1][0] = audio.keys[1][1] = -1;
    Orka_Cmd_F0();
}

}  // namespace

uint8_t* g_CdLoadAreaBase = s_bootLoadArea;
const char* g_BootDisplayPlaybackFilePath;
const uint8_t* g_BootDisplayCreditLines[kBootDisplayLines];
const uint8_t* g_BootDisplayCreditImages[kBootDisplayImages];

int CdRom_LoadBootAudio() {
    // Cleared before any check, so a failed load leaves null pointers rather than old ones into an
    // area that may have been overwritten.
    std::fill(std::begin(g_BootDisplayCreditLines), std::end(g_BootDisplayCreditLines), nullptr);
    std::fill(std::begin(g_BootDisplayCreditImages), std::end(g_BootDisplayCreditImages), nullptr);
    g_BootDisplayPlaybackFilePath = nullptr;

    uint32_t sector = 0, count = 0;
    if (!g_CdLoadAreaBase || !CdRom_ImageRange(71, 72, &sector, &count) || count > kBootLoadAreaBytes / 2048) return -3;
    // The music ends after the range check but before the read, so a -3 leaves it alone while a
    // failed read or a bad block does not.
    EndSceneMusic();
    const int r = CdRom_ReadImageRange(sector, count, g_CdLoadAreaBase);
    if (r) return r;

    uint8_t* block = g_CdLoadAreaBase;
    if (!BootBlockValid(block, count * 2048)) return -4;
    for (int i = 0; i < kTextLines; ++i) g_BootDisplayCreditLines[i] = block + LineOffset(block, kLinesAt + 4 * i);
    g_BootDisplayCreditLines[kTextLines] = block + LineOffset(block, kEndMarkerAt);
    for (int i = 0; i < kBootDisplayImages; ++i)
        g_BootDisplayCreditImages[i] = block + (int64_t(DataBlock_Le32(block + kImagesAt + 4 * i)) - kBootBlockAddress);
    g_BootDisplayPlaybackFilePath = reinterpret_cast<const char*>(block + kPathAt);
    return 0;
}

int Boot_LoadOverlayTables() {
    Vn1GameState& gs = g_GameState;
    uint8_t* const pictures = gs.scene_object_work;
    uint8_t* const map_images = WorkArea_ObjectTextureBlob();
    const int chosen = (g_ScriptVariableBank[3] & 0x2000) ? 73 : 74;
    struct Load {
        int first;
        uint8_t* into;
        uint32_t sector, count;
    } loads[3] = {{72, pictures, 0, 0}, {chosen, map_images, 0, 0}, {75, g_StrFileDirBuffer, 0, 0}};
    if (!gs.scene_load_scratch) return -8;
    // All three ranges are checked before the display goes off, so a -8 changes nothing on screen
    // or in the buffers. A range must fit both the sector limit and the space left from its
    // target.
    for (Load& l : loads) {
        if (!l.into || !CdRom_ImageRange(l.first, l.first + 1, &l.sector, &l.count) || l.count > kTravelMaxSectors ||
            uint64_t(l.count) * 2048 > WorkArea_BytesFrom(l.into)) {
            return -8;
        }
    }
    VSync(0);
    SetDispMask(0);
    if (CdRom_ReadAssetSectors(1, kTravelSoundBank, 0, gs.scene_load_scratch, 33, 1) < 0) return -1;

    int r = CdRom_ReadImageRange(loads[0].sector, loads[0].count, pictures);
    // The offsets keep the steps apart: a refused (-1) or failed (-2) read becomes -2 or -3 here,
    // -4 or -5 for the second range and -6 or -7 for the third.
    if (r) return r - 1;
    Draw_LoadTimTable(pictures, 3, loads[0].count * 2048);
    r = CdRom_ReadImageRange(loads[1].sector, loads[1].count, map_images);
    if (r) return r - 3;
    Draw_LoadTimTable(map_images, 262, loads[1].count * 2048);
    // Waits for the queued drawing work to finish before the last read.
    DrawSync(0);
    r = CdRom_ReadImageRange(loads[2].sector, loads[2].count, g_StrFileDirBuffer);
    if (r) return r - 5;
    return 0;
}
