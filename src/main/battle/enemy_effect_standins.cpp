// Least bodies of the secondary effects of enemy attacks and the player's
// poison tick until they are written: neither changes the player.
#include "battle/battle.h"
#include "lumo/standin.h"

LUMO_STANDIN void Battle_ApplyEnemyAttack(FieldActor*) {}
LUMO_STANDIN void Battle_SubActionStep() {}
