// Least data of the save record until saving is written: an empty record.
#include "lumo/standin.h"
#include "menu/save_state.h"

LUMO_STANDIN SaveRuntimeState g_SaveRuntimeState;
