// The windowed program with its vertical blank count in view, for the window
// tests that look at when the game's time runs: a windowed run takes no
// control point, so nothing else prints the run's state line. Everything is
// the program itself; the driver only prints, on standard output and
// flushed at once, the state line a headless run prints at its control
// points (Boot_PrintHostState), with these events:
// - "watch": at every 30th vertical blank the game waits for (about twice a
//   second of the game's time);
// - "clock_paused" and "clock_resumed": right after the host has paused or
//   resumed the game's clock (the settings calls' pause_clock, passed on to
//   the real one first): when the window loses the focus and gets it back,
//   and when the settings overlay opens and closes.
//
//   clock_watch_driver ARGS...   (the program's own arguments)
#include <cstdint>

#include "boot/host/host_main.h"
#include "boot/host/host_settings.h"
#include "field/harness.h"
#include "libetc/libetc.h"
#include "lumo/os.h"

namespace {

constexpr uint32_t kWatchBlanks = 30;

uint32_t s_blank;
HostSettingsCalls s_calls;
void (*s_pause_clock)(int paused);

void OnBlank() {
    if (++s_blank % kWatchBlanks == 0) Boot_PrintHostState("watch");
}

void PauseClock(int paused) {
    s_pause_clock(paused);
    Boot_PrintHostState(paused ? "clock_paused" : "clock_resumed");
}

}  // namespace

int main(int argc, char** argv) {
    // As the program's own entry point: the stop signals are taken first.
    Lumo_OsInstallStopSignals();
    s_calls = Host_SettingsCalls();
    s_pause_clock = s_calls.pause_clock;
    s_calls.pause_clock = PauseClock;
    Host_SetSettingsCallsForTest(&s_calls);
    Lumo_SetVSyncCb(OnBlank);
    return Host_Main(argc, argv);
}
