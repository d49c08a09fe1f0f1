// Least bodies of room loading until it is written: an empty room loads.
#include "lumo/standin.h"
#include "scene/room_load.h"

LUMO_STANDIN int Scene_LoadRoom(uint32_t) { return 0; }
LUMO_STANDIN int Scene_StreamTexturePage() { return 0; }
LUMO_STANDIN int CdRom_DetectDiscChange() { return 0; }
