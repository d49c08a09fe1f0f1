// The operations that change the inventory as a whole: the field script's
// inventory commands 1100-1120, the new-game bag, the reset of the item work
// areas, the reward list shown after a battle, the two storages and their
// transfer screens, and the sorting of the bag and the storages.
#pragma once

#include <cstdint>

#include "item/inventory.h"
#include "item/item_actions.h"

// Script command numbers (the value of opcode 233's first operand).
enum InvCommand : int32_t {
    INV_CMD_COUNT_OCCUPIED = 1100,
    INV_CMD_GET_CAPACITY = 1101,
    INV_CMD_COUNT_ITEM = 1102,
    INV_CMD_SET_REBUILD_FILTER = 1103,
    INV_CMD_REBUILD_SLOTS = 1104,
    INV_CMD_SET_CAPACITY = 1105,
    INV_CMD_GET_CURRENT_HP = 1106,
    INV_CMD_GET_MAX_HP = 1107,
    INV_CMD_SET_CURRENT_HP = 1108,
    INV_CMD_GET_REMAINING_AMMO = 1109,
    INV_CMD_GET_AMMO_VALUE = 1110,
    INV_CMD_SET_CURRENT_MP = 1111,
    INV_CMD_REMOVE_ITEM = 1112,
    INV_CMD_OPEN_STORAGE = 1113,
    INV_CMD_COMPUTE_GAMMA = 1114,
    INV_CMD_INIT_MEMCARD = 1115,
    INV_CMD_START_SAVE_FADE = 1116,
    INV_CMD_START_NEW_GAME = 1117,
    INV_CMD_INIT_BONUS_POINTS = 1118,
    INV_CMD_CLEAR_STORAGE_ITEM = 1119,
    INV_CMD_MERGE_STORAGE = 1120,
};

inline constexpr int32_t kInvRewardListMax = 10;
inline constexpr int32_t kInvListRewards = 13;  // Inv_TransferItem's reward list
inline constexpr int32_t kInvListBag = 14;      // Inv_TransferItem's bag
inline constexpr int32_t kInvColumnBag = 51;     // storage screen: the bag column (transfer list rows)
inline constexpr int32_t kInvColumnStorage = 52; // storage screen: the storage column
inline constexpr uint32_t kInvWorkshopKindMask = 0xF400;   // kinds 10, 12-15
inline constexpr uint32_t kInvSpecialKindMask = 0x3803FE;  // kinds 1-9, 19-21
inline constexpr int32_t kInvSpecialStorageShown = 80;
// The ammunition record the kind-6 weapon needs; the special storage shows
// one more entry once it holds it.
inline constexpr int32_t kInvSpecialAmmoCode = 516;
inline constexpr int32_t kInvSortKinds = 24;

// ---- State ---------------------------------------------------------------------

// g_InvActiveListItems (the reward list): battle/battle.h.
extern int32_t g_InvActiveListCount;
extern int32_t g_InvActiveListSlotCount;  // shown size of g_InvActiveItemList
extern int32_t g_InvTransferItemCount;    // rows of the transfer list
extern int32_t g_InvRebuildFilterMode;    // non-zero: weapons, 0: armour
extern int32_t g_InvRebuildMinFirstStat;

extern const int16_t* g_InvSortListBase;
extern int32_t g_InvSortListCount;
extern ItemDataRecord* (*g_InvSortLookup)(int32_t code);
extern const uint8_t* g_InvSortRankTable;      // null until a mode chose one
extern const uint8_t* g_InvSortTypeRankTable;  // null until a mode chose one
extern int32_t g_InvSortStatIndex;
extern int32_t g_InvWeaponSortStatIndex;
extern int32_t g_InvAmmoSortStatIndex;  // the stat the armour run sorts by

extern const uint8_t g_InvSortRankTableA[kInvSortKinds];
extern const uint8_t g_InvSortRankTableB[kInvSortKinds];
extern const uint8_t g_InvSortRankTableC[kInvSortKinds];
extern const uint8_t g_InvSortRankTableD[kInvSortKinds];
extern const uint8_t g_InvTypeRankTableA[16];
extern const uint8_t g_InvTypeRankTableB[16];

// ---- Operations ----------------------------------------------------------------

// Inv_DispatchCommand (command, value, other, extra): battle/battle.h; `extra`
// is not used by any command.
// Inv_InitNewGameInventory: item/inventory.h.
void Inv_BuildItemGridFromCategory();
// Inv_LoadHollisItemsAsOverride (rewards): ilka/stats.h.
int32_t Inv_TransferItem(int32_t fromList, int32_t fromSlot, int32_t toList, int32_t toSlot);
void Inv_TransferItemAlt();
int32_t Inv_CanAddActiveListItemToIlka(int32_t index);
void Inv_ShowItemDescriptionPanel(int32_t row);
int32_t Inv_StepScrollDisplay2(int32_t special);
int32_t Inv_TransferItemAlt2(uint32_t mask);
int32_t Inv_GetHollisListItemByIndex(int32_t row);
int32_t Inv_RebuildWithSlotLimit(int32_t fromMode, int32_t fromIndex, int32_t toMode, int32_t toIndex);
int32_t Inv_IsSlotEquipped(int32_t index);
int32_t Inv_SwapSlots(int32_t from, int32_t to);
void Inv_SortInventoryByMode(int32_t mode, int32_t stat);
void Inv_SortContainerItems(int32_t choice);
void Inv_SortInventoryItems(int32_t mode, int32_t stat);
int32_t Inv_RebuildWithBonusSlots(int32_t min2, int32_t min3);
int32_t Inv_TransferToStorage();
void Inv_MergeStorageToSlot();
// Sort comparators over item codes: negative when a comes first.
int32_t Inv_CompareItemsForSort(int32_t a, int32_t b);
int32_t Inv_CompareItemsByStatForSort(int32_t a, int32_t b);
