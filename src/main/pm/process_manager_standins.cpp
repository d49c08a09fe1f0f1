// Least body of the process manager until it is written.
#include "lumo/standin.h"
#include "pm/process_manager.h"

LUMO_STANDIN int Asset_UnloadTableEntries() { return -1; }
LUMO_STANDIN void Pm_InitScene() {}
