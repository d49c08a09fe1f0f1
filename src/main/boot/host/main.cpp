// Start-up driver of the engine until the desktop host shell exists: boots the
// console run-time and the field engine headless, resets for a game run, runs
// one field scene for a number of frames and reports what it did.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot/field/boot.h"
#include "libetc/libetc.h"

namespace {

uint32_t s_vblanks;
uint32_t s_vblankLimit;

// Host vertical-blank callback: ends the scene once the limit is reached by
// requesting the title scene, as a script's go-to-scene would.
void CountVBlank() {
    ++s_vblanks;
    if (s_vblanks >= s_vblankLimit) g_SceneDispatchToken = SCENE_CODE_TITLE;
}

void Usage() {
    std::puts("usage: vorlane-nyra [--frames N]\n"
              "Boots the engine headless and runs N field frames (default 60).");
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long frames = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            char* end = nullptr;
            frames = std::strtoul(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || frames == 0 || frames > 1000000) {
                std::fprintf(stderr, "vorlane-nyra: --frames needs a number from 1 to 1000000\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--help") == 0) {
            Usage();
            return 0;
        } else {
            std::fprintf(stderr, "vorlane-nyra: unknown argument '%s'\n", argv[i]);
            Usage();
            return 2;
        }
    }
    setenv("LUMO_HEADLESS", "1", 0);

    Boot_InitSystem();
    Boot_SyncShutdown();
    Boot_InitGameState();
    Boot_InitSubsystems();

    // Every field frame waits two vertical blanks.
    s_vblankLimit = static_cast<uint32_t>(frames * 2);
    Lumo_SetVSyncCb(CountVBlank);
    const int32_t scene = 1;  // any field scene code: no game image is mounted yet
    g_SceneDispatchToken = scene;
    g_SceneDispatchCur = scene;
    const int result = Boot_RunFrame();
    Lumo_SetVSyncCb(nullptr);
    if (result < 0) {
        std::fprintf(stderr, "Scene frame startup failed: %d\n", result);
        return 1;
    }

    std::printf("vorlane-nyra: engine booted headless (no disc image: rooms, scripts and drawing are not built yet)\n");
    std::printf("vorlane-nyra: ran %u field frames over %u vertical blanks, then the scene ended\n",
                g_GlobalFrameCounter, s_vblanks);
    std::printf("vorlane-nyra: game flags 0x%08X, mode flags 0x%08X, next scene 0x%08X\n", g_GameState.flags,
                g_GameStateBlock.flags, static_cast<uint32_t>(g_SceneDispatchToken));
    return 0;
}
