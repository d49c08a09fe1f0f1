// Least bodies of the enemies' per-frame update and hit bookkeeping until
// they are written: an enemy reports nothing pending, so no battle mode waits
// on it.
#include "battle/battle_parts.h"
#include "lumo/standin.h"

LUMO_STANDIN void Battle_UpdateEnemy(FieldActor*) {}
LUMO_STANDIN int32_t Battle_ProcessActionSlot(FieldActor*) { return 1; }
