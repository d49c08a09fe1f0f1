// Least bodies of the field sound state until it is written.
#include "lumo/standin.h"
#include "scene/field_sound.h"

LUMO_STANDIN OrkaVoiceBankEntry g_OrkaVoiceBankEntries[20];

LUMO_STANDIN void Orka_LoadVoiceBankAlt() {}
