// Least bodies of the sound driver until it is written: silence.
#include "lumo/standin.h"
#include "orka/orka.h"

LUMO_STANDIN void Spu_InitHardware() {}
LUMO_STANDIN void Spu_Shutdown() {}
LUMO_STANDIN void Orka_Cmd_98_9A_9C(int32_t) {}
LUMO_STANDIN void Orka_Cmd_99_9B_9D(int32_t) {}
LUMO_STANDIN void Orka_Cmd_D8(int32_t) {}
LUMO_STANDIN void Orka_Cmd_F0() {}
LUMO_STANDIN void Orka_Cmd_F1() {}
LUMO_STANDIN int32_t Orka_Cmd_24(void*, uint32_t, int32_t, int32_t) { return -1; }
LUMO_STANDIN int32_t Spu_UploadSampleBlockBlocking(void*, int32_t) { return 0; }

LUMO_STANDIN void Orka_Cmd_11(int32_t) {}
