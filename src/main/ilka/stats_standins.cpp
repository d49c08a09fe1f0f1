// Least bodies of the battle command and battle menu services the player's
// stats call, until the battle's command code is written.
#include "ilka/stats.h"
#include "item/inventory.h"
#include "lumo/standin.h"

LUMO_STANDIN void BattleCmd_LoadWeaponModifiers() {}
LUMO_STANDIN void BattleCmd_SyncActiveAmmo() {}
LUMO_STANDIN int32_t BattleCmd_GetRemainingAmmo(int32_t* max_out) {
    if (max_out != nullptr) *max_out = 0;
    return 0;
}
LUMO_STANDIN void BattleCmd_ChangeWeaponAndSync(int32_t) {}
LUMO_STANDIN BattleCmdEntry* BattleCmd_AllocSlot() { return nullptr; }
LUMO_STANDIN void Inv_LoadHollisItemsAsOverride(BattleRewardSlot*) {}
