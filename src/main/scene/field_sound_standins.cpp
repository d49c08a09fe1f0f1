// Least bodies of the field sound state until it is written.
#include "lumo/standin.h"
#include "scene/field_sound.h"

LUMO_STANDIN OrkaVoiceBankEntry g_OrkaVoiceBankEntries[20];

LUMO_STANDIN void Orka_LoadVoiceBankAlt() {}
LUMO_STANDIN int32_t Orka_Calc3DPan(const SVECTOR*, int32_t* pan, int32_t* volume) {
    *pan = 128;
    *volume = 127;
    return 0;
}
LUMO_STANDIN int32_t Orka_LoadVoiceBank(FieldActor* actor) { return actor ? 0 : -1; }
