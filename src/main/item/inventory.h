// The item model and the inventory: item codes, the active list every item
// operation works through (the bag or an override list), selection bits, the
// packed display list, and finding, adding, removing, equipping, reloading
// and checking items.
//
// Item codes (s16 entries of every list):
//   0          empty
//   1..255     a base item, item id = code (base record code - 1)
//   256..383   equipment instance code - 256 of the save record
//   512..520   loose-ammunition record code - 511 of the workspace
//   other      no item
//
// `g_InvItemPtr` and `g_InvSlotLimit` are plain globals that mods may point
// at a list of their own for a while: every operation reads them afresh.
#pragma once

#include <cstdint>

#include "battle/battle.h"

struct SaveRuntimeState;

// ---- Codes, kinds and flags -------------------------------------------------

inline constexpr int32_t kItemCodeInstanceFirst = 256;
inline constexpr int32_t kItemCodeInstanceLast = 383;
inline constexpr int32_t kItemCodeAmmoFirst = 512;
inline constexpr int32_t kItemCodeAmmoLast = 520;

inline constexpr int32_t kBagSlots = 50;
inline constexpr int32_t kWorkshopStorageSlots = 100;
inline constexpr int32_t kSpecialStorageSlots = 82;
// The longest override list (the workshop storage).
inline constexpr int32_t kOverrideListMax = 128;
inline constexpr int32_t kBagSelectionWords = 2;
inline constexpr int32_t kOverrideSelectionWords = 4;

inline constexpr int32_t ITEM_KIND_ARMOR = 9;
inline constexpr int32_t ITEM_KIND_MELEE = 8;
inline constexpr int32_t ITEM_KIND_USABLE = 10;
inline constexpr int32_t ITEM_KIND_NEVER_ADDED = 11;
inline constexpr int32_t ITEM_KIND_AMMO_ITEM_FIRST = 16;   // 16..18
inline constexpr int32_t ITEM_KIND_AMMO_RECORD_FIRST = 19; // 19..21
inline constexpr int32_t ITEM_KIND_MAX = 23;

inline constexpr uint8_t ITEM_FLAG_FIELD_USE = 0x01;
inline constexpr uint8_t ITEM_FLAG_BATTLE_USE = 0x02;
inline constexpr uint8_t ITEM_FLAG_COLLECT_MARK = 0x08;  // transient
inline constexpr uint8_t ITEM_FLAG_CUSTOM_NAME = 0x10;
inline constexpr uint8_t ITEM_FLAG_NO_STORAGE = 0x20;
inline constexpr uint8_t ITEM_FLAG_LOCKED = 0x40;        // may not be moved or discarded
inline constexpr uint8_t ITEM_FLAG_STEALABLE = 0x80;

inline constexpr int32_t kItemMaxStat = 999;
inline constexpr int32_t kItemMaxTail = 10;

// ---- Active-list state ------------------------------------------------------

extern int16_t* g_InvItemPtr;        // the active list
extern int32_t g_InvSlotLimit;       // its length
extern uint32_t* g_InvSelectionBits; // its selection words
extern int32_t g_InvSelectionBitWords;
extern uint32_t g_InvSelectionBitStorage[kBagSelectionWords];         // the bag's
extern uint32_t g_InvStorageSelectionBits[kOverrideSelectionWords];   // an override list's
// g_InvActiveListOverride, g_InvOverrideSlotLimit: battle/battle.h.
extern int32_t g_InvBonusSlotCount;      // bag slots from the armour's modifications
extern int32_t g_InvCategoryBaseItemId;  // item id of the category-0 ammunition record item
extern int32_t g_InvPackedListCount;
extern int32_t g_InvPackedListCursor;
extern int32_t g_InvPendingCompactCount;  // bag slots to empty at the next compaction
// g_InvSavedSelectionIndex, g_InvSavedSelectionFromStorage: battle/battle.h.
extern int32_t g_MenuBattleEquipMode;     // non-zero while the item menus run in a battle
extern int32_t g_InvItemUsableFlag;       // the item screens' weapon flag: 1 weapons, 0 armour
// The storage list shown beside the bag by the storage screen.
extern int16_t* g_InvActiveItemList;
// Inclusive script-variable word ranges that may name equipment records.
extern const int16_t g_InvItemTableRanges[8][2];

void Menu_SetBattleEquipMode(int32_t mode);
int32_t Menu_GetBattleEquipMode();

// ---- Lists and selection ----------------------------------------------------

// The override list (4 selection words) when asked and one is set, else the
// bag (2 words).
void Inv_SelectActiveList(int32_t useOverride);
// Sets the override list (at most 128 entries are used).
void Inv_SetActiveListOverride(int16_t* items, int32_t count);
// Drops the override list and selects the bag.
void Inv_ResetActiveList();
// 1 when the active list is not the bag.
int32_t Inv_IsActiveListOverrideSelected();
// 1 when the bag is active and index is the equipped weapon or armour slot.
int32_t Inv_IsIlkaInventorySlotReserved(int32_t index);
// The bag's length: min(inventory_slot_count + g_InvBonusSlotCount, 50).
int32_t Inv_GetIlkaSlotLimit();
int32_t Inv_GetBonusSlotCount();
// Base bag size = min(count, 50); the active limit follows when the bag is active.
void Inv_SetIlkaSlotCount(int32_t count);
// Slot 0 or 1 (others ignored).
void Inv_RememberSelection(int32_t slot, int32_t index);
// Re-selects the list of the remembered selection and returns its index (-1
// for a slot above 1).
int32_t Inv_RestoreSelection(int32_t slot);
void Inv_SetSelectionBit(int32_t i);
int32_t Inv_TestSelectionBit(int32_t i);
void Inv_ClearSelectionBitset();

// ---- Lookups ----------------------------------------------------------------

// Record of a code; null for empty and unknown codes.
ItemDataRecord* Inv_LookupData(int32_t code);
// Record of an active-list entry; null for empty or out of range.
ItemDataRecord* Inv_LookupActiveListData(int32_t index);
// Record of an entry of g_InvActiveItemList (the index must be valid).
ItemDataRecord* Inv_LookupItemData(int32_t index);
// Code of an active-list entry (the index must be valid).
int32_t Inv_GetActiveListItem(int32_t index);
// Kind of an active-list entry; 0 for empty or out of range.
int32_t Inv_GetActiveListItemType(int32_t index);
// Kind of base item `id`; 0 without a record.
int32_t Item_GetBaseType(int32_t id);
// Count of loose-ammunition record 512 + category; 0 for category above 2.
int32_t Inv_GetWeaponCategoryAmmoBase(int32_t category);
// Name text of an active-list entry (a custom name for a named weapon or
// armour); null for empty.
const uint8_t* Inv_LookupActiveListDisplayData(int32_t index);
// Name text of an item code: base items and ammunition by the item-name
// table, equipment as Inv_LookupRecordDisplayName; null for empty and unknown.
const uint8_t* Inv_LookupCodeDisplayName(int32_t code);
// Name text of a record: the player's name for a custom-named one (the armour
// window for kind 9, the weapon window otherwise), else its item id's name.
const uint8_t* Inv_LookupRecordDisplayName(const ItemDataRecord* record);

// ---- Counting and finding ---------------------------------------------------

int32_t Inv_CountByCategory(int32_t kind);
// Inv_CountByValue, Inv_CountTotal, Inv_FindItemById: battle/battle.h.
// Workshop storage entries whose base item has kind `kind`.
int32_t Inv_CountHollisStorageItemType(int32_t kind);
// Selects the bag; first index starting `count` empty slots, -1 when none.
int32_t Inv_FindFirstEmptySlot(int32_t count);
// Index of the entry whose record is `record` (null: first empty); -1 none.
int32_t Inv_FindIndexByData(const ItemDataRecord* record);

// ---- Packed display list ----------------------------------------------------

void Inv_BuildFilteredPackedList(uint32_t mask);
void Inv_BuildFilteredPackedListExcluding(uint32_t mask, int32_t excluded);
int32_t Inv_GetPackedListItem(int32_t i);
int32_t Inv_GetPackedListCount();
int32_t Inv_GetPackedListCursor();

// ---- Adding and removing ----------------------------------------------------

// Inv_AddItem (code): battle/battle.h. 0 done or nothing to do, 1 no room.
// Removes an entry (hooks may refuse); returns the removed code.
int32_t Inv_RemoveActiveListItem(int32_t index);
// Empties the entry and returns its code (0 out of range).
int32_t Inv_ClearActiveListSlot(int32_t index);
// Merges ammunition into the loose records: 0 held or received, 1 otherwise.
int32_t Inv_WriteSlotById(const ItemDataRecord* record);
// Moves the bag's last g_InvPendingCompactCount entries into empty entries.
void Inv_CompactActiveListSlots();
// Selects the bag, sets the pending compaction; 1 when that many are free.
int32_t Inv_CheckFreeSlotCapacity(int32_t slots);
// Bag slots of the equipped armour to `out` (when given); 1 when free.
int32_t Inv_GetActiveSlotCount(int32_t* out);
// Equips the bag entry of the first equipment record with itemId `id`.
int32_t Inv_EquipItemById(int32_t id);
// Reloads the equipped weapon from its loose ammunition; rounds loaded.
int32_t Inv_DrawSlotItemIcon();
// Drops the override list and turns the bag's base weapons into instances.
void Inv_ClearDisplaySlots();
// Moves the custom-name mark of the record's class to the record.
void Inv_ClearEquipFlagForKind(ItemDataRecord* record);
// Sets or clears flag 0x40 on the base record of `id`; the new flags.
int32_t Item_SetDisabledFlag(int32_t id, int32_t enable);
// Frees every equipment record neither kept nor custom-named.
void Inv_RebuildSelectionBitset();
// 1 when a loaded save's bag, storages and records are consistent.
int32_t Inv_ValidateSavedInventory(const SaveRuntimeState* state);
// The new-game player record and bag.
void Inv_InitNewGameInventory();

// Inv_SetActiveList (the battle's menu result, mode 3 an armour change):
// battle/battle.h.
