// libFuzzer target: the data of the scenes that run outside the field, read
// from the data image by their loaders: the boot display block
// (CdRom_LoadBootAudio), the travel map's images and data block
// (Boot_LoadOverlayTables) and the title scene's block
// (CdRom_LoadInitialImage); then the boot display's line and picture tables
// walked as the boot display reads them.
//
// Input: an 8-byte header, then the data image (served from its sector 0).
//   byte 0     bits 0-1: the loader (0 boot display, 1 travel map, 2 title,
//              3 all three in turn); bit 2: script variable 3 bit 13 (the
//              travel map's image set 73..74 instead of 74..75)
//   bytes 1-7  sector counts of image ranges 70 to 76, laid out one after
//              the other from the data image's start
#include <cstdint>
#include <cstring>

#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "platform/host_frame.h"
#include "scene/special_scene_data.h"
#include "script/script.h"
#include "served_image.h"

namespace {

constexpr size_t kHeader = 8;
constexpr int kFirstRange = 70, kRanges = 7;

volatile uint8_t g_sink;

// The loaders wait for vertical blanks; a simulated clock whose sleeps end at
// once (and whose every reading moves it on a microsecond, so that a wait
// that spins ends too) lets them run at fuzzing speed.
uint64_t s_nowNs;
uint64_t Now() { return s_nowNs += 1000u; }
uint64_t PerSecond() { return 1000000000u; }
void Sleep(uint64_t us) { s_nowNs += us * 1000u; }
const PacingClock kSimulatedClock{Now, PerSecond, Now, Sleep};

void ResetState() {
    g_GameState = Vn1GameState{};
    Boot_InitMemoryLayout();
    std::memset(&g_SceneSectorDirectory, 0, sizeof g_SceneSectorDirectory);
    std::memset(g_ScriptVariableBank, 0, sizeof g_ScriptVariableBank);
}

// Every credit line up to its NUL and the first 8 bytes of every picture.
void WalkBootDisplay() {
    for (const uint8_t* line : g_BootDisplayCreditLines) {
        if (!line) __builtin_trap();  // a loaded block fills every entry
        g_sink = uint8_t(std::strlen(reinterpret_cast<const char*>(line)));
    }
    for (const uint8_t* picture : g_BootDisplayCreditImages) {
        uint8_t head[8];
        std::memcpy(head, picture, sizeof head);
        g_sink = head[7];
    }
    g_sink = uint8_t(std::strlen(g_BootDisplayPlaybackFilePath));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    static fuzz::ServedImage served;
    static const bool clocked = (Pacing_SetClockForTest(&kSimulatedClock), true);
    (void)clocked;
    ResetState();
    served.Serve(data + kHeader, size - kHeader);
    g_GameState.vn_image_base_lba = fuzz::kServedFirstSector;
    uint16_t mark = 0;
    for (int k = 0; k < kVnImageSectorMarks; ++k) {
        g_VnImageSectorTable[k] = mark;
        if (k >= kFirstRange && k < kFirstRange + kRanges) mark = uint16_t(mark + data[1 + k - kFirstRange]);
    }
    if (data[0] & 4) g_ScriptVariableBank[3] |= 0x2000;

    const int which = data[0] & 3;
    if ((which == 0 || which == 3) && CdRom_LoadBootAudio() == 0) WalkBootDisplay();
    if (which == 1 || which == 3) Boot_LoadOverlayTables();
    if (which == 2 || which == 3) CdRom_LoadInitialImage();
    return 0;
}
