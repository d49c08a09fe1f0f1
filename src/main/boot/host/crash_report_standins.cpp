// Least bodies of the crash reporter until it is written: no handlers.
#include "boot/host/crash_report.h"
#include "lumo/standin.h"

LUMO_STANDIN void CrashReport_Install(int, CrashDescriber) {}
LUMO_STANDIN void CrashReport_SetSaveData(CrashDescriber) {}
LUMO_STANDIN void CrashReport_SetMods(CrashModsDescriber) {}
