// Least bodies of the automation harness until it is written: only the vertical
// blanks are counted, the scheduled pad events applied and the frame limit ends
// the run (so a headless run ends), with the head of the state line.
#include <cstdio>
#include <cstdlib>

#include "boot/field/game_state.h"
#include "field/harness.h"
#include "lumo/standin.h"

LUMO_STANDIN int32_t g_BootHostActive;
LUMO_STANDIN uint32_t g_BootHostVBlankLimit;
LUMO_STANDIN uint32_t g_BootHostControlAt;
LUMO_STANDIN uint32_t g_BootHostCrashAt;
LUMO_STANDIN int32_t g_BootHostCrashAbort;
LUMO_STANDIN const char* g_BootHostVramPath;
LUMO_STANDIN const char* g_BootHostFramePath;
LUMO_STANDIN BootHostPadEvent* g_BootHostPadEvents;
LUMO_STANDIN uint32_t g_BootHostPadEventCount;
LUMO_STANDIN BootHostHealthEvent* g_BootHostHealthEvents;
LUMO_STANDIN uint32_t g_BootHostHealthEventCount;
LUMO_STANDIN uint32_t g_BootHostHealthApplied;
LUMO_STANDIN void (*g_BootHostGraphicsOptions)(int, int, int);
LUMO_STANDIN void (*g_BootHostHdOptions)(int, const char*);
LUMO_STANDIN const char* g_BootHostAudioPath;
LUMO_STANDIN uint32_t g_BootHostSaveAt;
LUMO_STANDIN uint32_t g_BootHostVBlankCount;
LUMO_STANDIN FILE* g_BootHostAudioFile;

LUMO_STANDIN void Boot_PollHost() {
    const uint32_t n = ++g_BootHostVBlankCount;
    Boot_ApplyHostPadEvents(n);
    if (g_BootHostVBlankLimit == 0 || n < g_BootHostVBlankLimit) return;
    std::printf("{\"event\":\"frame_limit\",\"vblanks\":%u,\"scene\":%u,\"flags\":%u,\"game_flags\":%u,"
                "\"game_frame\":%u}\n",
                n, static_cast<uint32_t>(g_SceneDispatchToken), g_GameStateBlock.flags, g_GameState.flags,
                g_GlobalFrameCounter);
    std::fflush(stdout);
    std::exit(0);
}
LUMO_STANDIN void Boot_CaptureHostAudio(const int16_t*, int, void*) {}
LUMO_STANDIN void Boot_CloseHostAudioCapture() {}
