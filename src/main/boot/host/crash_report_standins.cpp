// Least bodies of the crash reporter until it is written: no handlers, empty
// sections, no snapshots.
#include "boot/host/crash_report.h"
#include "lumo/standin.h"

LUMO_STANDIN void CrashReport_Install(int, CrashDescriber) {}
LUMO_STANDIN void CrashReport_SetSaveData(CrashDescriber) {}
LUMO_STANDIN void CrashReport_SetMods(CrashModsDescriber) {}
LUMO_STANDIN void Host_DescribeCrash(char* out, size_t size) {
    if (out && size) out[0] = '\0';
}
LUMO_STANDIN void Host_DescribeSaveData(char* out, size_t size) {
    if (out && size) out[0] = '\0';
}
LUMO_STANDIN void Host_TakeRoomSnapshot() {}
