// Least body of the sound-asset reader until it is written: nothing to load.
#include "cdrom/cd_stream.h"
#include "lumo/standin.h"

LUMO_STANDIN int CdRom_ReadAssetSectors(int32_t, int32_t, int32_t, void*, int32_t, int32_t) { return 0; }

LUMO_STANDIN int32_t CdRom_StepReadState(int32_t) { return 0; }
