// The host's process-wide state as a fresh program starts with it: the
// harness settings the command line fills, the options record and the
// callbacks the start-up hands to the game. Tests of the host put it back
// before and after they run, so that no test sees what another left.
#pragma once

#include "boot/field/boot.h"
#include "boot/host/host_cmdline.h"
#include "boot/host/host_hd.h"
#include "boot/host/host_main.h"
#include "boot/host/host_options.h"
#include "field/harness.h"

namespace hosttest {

// The harness settings and schedules of the command line, all unset.
inline void ResetHarness() {
    Host_FreeSchedules();
    g_BootHostActive = 0;
    g_BootHostVBlankLimit = 0;
    g_BootHostControlAt = 0;
    g_BootHostCrashAt = 0;
    g_BootHostCrashAbort = 0;
    g_BootHostSaveAt = 0;
    g_BootHostHealthApplied = 0;
    g_BootHostVBlankCount = 0;
    g_BootHostVramPath = nullptr;
    g_BootHostFramePath = nullptr;
    g_BootHostAudioPath = nullptr;
    g_BootHostGraphicsOptions = nullptr;
    g_BootHostHdOptions = nullptr;
}

// The HD pack worker's shared state, idle with nothing collected.
inline void ResetHdState() {
    host_hd.busy = 0;
    host_hd.done = 0;
    host_hd.progress = 0;
    host_hd.cancel = 0;
    host_hd.success = 0;
    host_hd.result_message[0] = '\0';
}

// Everything Host_Main reads or leaves behind outside its own frame.
inline void ResetHost() {
    ResetHarness();
    ResetHdState();
    host_options = HostOptions{};
    host_setup_pending = 0;
    g_BootSceneStarted = nullptr;
    g_BootTestSave = nullptr;
    g_BootMovieSkipConfirm = nullptr;
    Host_ResetStopWorkersForTest();
}

}  // namespace hosttest
