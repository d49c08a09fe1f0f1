// Least body of the battle menu service the player's stats call, until the
// battle's reward list is written.
#include "ilka/stats.h"
#include "item/inventory.h"
#include "lumo/standin.h"

LUMO_STANDIN void Inv_LoadHollisItemsAsOverride(BattleRewardSlot*) {}
