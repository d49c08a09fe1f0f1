// Least body of the player's stun until it is written: the player is not
// held.
#include "battle/battle_parts.h"
#include "lumo/standin.h"

LUMO_STANDIN void Battle_HaltOnPositiveX() {}
