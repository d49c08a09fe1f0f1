// Least bodies of the script interpreter until it is written: no threads.
#include "lumo/standin.h"
#include "script/script.h"

LUMO_STANDIN uint32_t g_ScriptVariableBank[512];
LUMO_STANDIN uint16_t g_ScriptNodeSeqCounter;
LUMO_STANDIN uint8_t g_FieldSfxQueueCount;

LUMO_STANDIN void Script_InitNodePool() {}
LUMO_STANDIN void Script_InitNodeFreeList() {}
LUMO_STANDIN void Scene_UpdateEntityList() {}
LUMO_STANDIN void Script_StopMovieMusic() {}
