#include "host_fake.h"

#include <cstdio>

#include "boot/host/crash_report.h"
#include "boot/host/host_disc.h"
#include "boot/host/host_hd.h"
#include "boot/host/host_options.h"
#include "boot/host/host_screenshot.h"

// The slot names of the options file this group stands in for; the crash
// report's bindings are named by them.
const char* const host_button_names[kHostBindingSlots] = {
    "L2",    "R2", "L1",    "R1", "Triangle", "Circle",     "Cross",    "Square",    "Select", "L3", "R3",
    "Start", "Up", "Right", "Down", "Left",   "Speed", "Screenshot", "Settings", "Settings2", "Mods"};

void Host_InitOptions(int enabled) {
    fakes::Record("Host_InitOptions");
    host_options.scale = 1;
    host_options.geometry_correction = 1;
    host_options.antialiasing = 0;
    host_options.model_filtering = 0;
    host_options.enabled = enabled;
}
void Host_ApplyOptions(SDL_Window*) { fakes::Record("Host_ApplyOptions"); }
int Host_SaveOptions() {
    fakes::Record("Host_SaveOptions");
    return 0;
}
FAKE_RET(HostMock, int, Host_ChooseDiscs, (const char* paths[2]), (paths), -1)
// The disc error box is never answered in these tests: a read error ends the
// run as Quit would.
int Host_DiscErrorBox(const char*) {
    fakes::Record("Host_DiscErrorBox");
    return 0;
}
// The tests name a display that does not exist: only the real program's
// check opens it.
bool Host_DisplayCannotBeOpened() { return false; }
int Host_RequestImage(int) {
    fakes::Record("Host_RequestImage");
    return 0;
}
// The settings overlay's disc rows: no image is ever added here.
int Host_AddImage(unsigned, int) {
    fakes::Record("Host_AddImage");
    return 0;
}
HostSetupResult Host_RunSetupWindow(int first_launch, const char (*saved)[kHostPathMax],
                                    char (*discs)[kHostPathMax]) {
    fakes::Record(first_launch ? "Host_RunSetupWindow(first launch)" : "Host_RunSetupWindow");
    if (fakes::HostMock::current) return fakes::HostMock::current->Host_RunSetupWindow(first_launch, saved, discs);
    return HOST_SETUP_CLOSED;
}
void CrashReport_Install(int, CrashDescriber) { fakes::Record("CrashReport_Install"); }
void CrashReport_SetSaveData(CrashDescriber) {}
void CrashReport_SetMods(CrashModsDescriber) {}
void CrashReport_SetWatchdogMsForTest(int) {}
HostHdState host_hd;
void Host_HdInit() { fakes::Record("Host_HdInit"); }
FAKE_VOID(HostMock, Host_HdAction, (int row), (row))
FAKE_VOID(HostMock, Host_HdPoll, (), ())
void Host_HdStop() {
    fakes::Record("Host_HdStop");
    std::fputs("Host_HdStop\n", stderr);
}
