// Opening the inventory menu from the field or a battle.
#include "battle/battle.h"
#include "battle/battle_commands.h"
#include "item/inventory.h"
#include "menu/input_queue.h"
#include "menu/menu.h"

void Inv_OpenIlkaItemList(int32_t in_battle) {
    Menu_SetBattleEquipMode(in_battle);
    g_SavedMenuMode = Menu_GetActiveMode();
    Battle_SetWindowBoundsByMode(0);
    BattleCmd_SyncActiveAmmo();
    Inv_SelectActiveList(0);
    Menu_CreateInventoryTabView();
    Menu_PlayConfirmSound();
}
