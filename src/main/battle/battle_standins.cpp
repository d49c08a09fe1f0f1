// Least body of the battle reset until battle is written.
#include "battle/battle.h"
#include "lumo/standin.h"

LUMO_STANDIN void Save_InitSystem() {}
LUMO_STANDIN int32_t g_IlkaActionStep;
LUMO_STANDIN void Battle_DrawHPBar() {}
