// Loads a save through the game's own load dialog in a fresh process, for the
// save room's end-to-end test: the disc is mounted and the game's data loaded
// as a run does, the card folders are mapped into VN_CONFIG_HOME, the mod host
// and the card manager are started, and the port dialog opens in load mode. Menu frames then
// run with the field pad bits of a schedule, the card manager polled once a
// frame as the title screen does, until the dialog reports the game loaded
// (menu result 2); the state line of that frame is printed then.
//
//   card_load_driver IMAGE FRAMES [FRAME:FIELD_BITS ...]
//
// Each FRAME:FIELD_BITS holds those field pad bits from that menu frame on.
// Exit status 0 after the state line; 1 when the load did not finish within
// FRAMES frames or the disc could not be set up (one line on stderr).
//
//   card_load_driver --list
//
// prints the names the card layer lists for card 1, one a line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asset/resident.h"
#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "boot/host/host_storage.h"
#include "cdrom/disc.h"
#include "driver_game.h"
#include "cdrom/game_image.h"
#include "field/harness.h"
#include "field/pad_map.h"
#include "host/vn_host.h"
#include "lumo/card_file.h"
#include "memcard/memcard.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_screens.h"
#include "menu/widget.h"
#include "orka/orka.h"

namespace {

constexpr int32_t kGameLoaded = 2;  // the menu result of a load that was applied

struct PadStep {
    int32_t frame;
    uint32_t bits;
};

bool ParseStep(const char* text, PadStep* step) {
    char* end = nullptr;
    const long frame = std::strtol(text, &end, 10);
    if (end == text || *end != ':' || frame < 0) return false;
    const char* bits = end + 1;
    const unsigned long value = std::strtoul(bits, &end, 0);
    if (end == bits || *end != '\0') return false;
    *step = {static_cast<int32_t>(frame), static_cast<uint32_t>(value)};
    return true;
}

int List() {
    if (Host_MapMemoryCards() != 1) {
        std::fprintf(stderr, "card_load_driver: the card folders are not in VN_CONFIG_HOME\n");
        return 1;
    }
    DIRENTRY e{};
    for (DIRENTRY* p = my_firstfile("bu00:*", &e); p != nullptr; p = my_nextfile(&e))
        std::printf("%.*s\n", static_cast<int>(strnlen(e.name, sizeof e.name)), e.name);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return List();
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IMAGE FRAMES [FRAME:FIELD_BITS ...]\n", argv[0]);
        return 1;
    }
    const int32_t frames = std::atoi(argv[2]);
    std::vector<PadStep> schedule;
    for (int i = 3; i < argc; ++i) {
        PadStep step{};
        if (!ParseStep(argv[i], &step) || (!schedule.empty() && step.frame < schedule.back().frame)) {
            std::fprintf(stderr, "card_load_driver: bad pad step %s\n", argv[i]);
            return 1;
        }
        schedule.push_back(step);
    }
    if (!DriverStartGame("card_load_driver", argv[1])) return 1;

    MenuWidget_InitPool();
    MenuInput_InitQueue();
    Menu_InitStateBuffer();
    MemCard_InitManager();
    MemCard_InitState();
    Menu_OpenMemCardSelectDialog(0);

    size_t next = 0;
    for (int32_t frame = 0; frame < frames; ++frame) {
        while (next < schedule.size() && schedule[next].frame <= frame) g_FieldPadBits = schedule[next++].bits;
        g_OrkaMessageQueueCount = 0;  // no sound driver drains the menu's cues here
        const int32_t result = Menu_RunFrameWithArg(nullptr);
        // The title screen polls the card manager itself in load mode.
        if (g_MemCardDialogState == 0) MemCard_UpdateSavePolling();
        g_BootHostVBlankCount = static_cast<uint32_t>(2 * (frame + 1));
        if (result == kGameLoaded) {
            Boot_PrintHostState("loaded");
            return 0;
        }
    }
    std::fprintf(stderr, "card_load_driver: no load within %d menu frames\n", frames);
    return 1;
}
