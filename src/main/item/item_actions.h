// What the item screens do with a chosen item: which entries may be picked,
// using an item, the partners of a use-with action, equipping armour, moving
// modifications and bonus stats between two items with a tool, and moving
// ammunition between two items.
//
// The use-with and tool actions work on the items at the two remembered
// selections (Inv_RememberSelection). Every index that comes from a menu or
// a mod is checked: one outside its list (or naming no item) refuses the
// action, which then changes nothing and returns 0.
#pragma once

#include <cstdint>

#include "battle/battle.h"

// The two records being edited by an ammunition move: copies of the compare
// records, whose `reserveAmmo` holds rounds taken from or given to the loose
// ammunition and whose last tail byte names that loose record (1..9).
extern ItemDataRecord* g_InvCompareLeftItem;
extern ItemDataRecord* g_InvCompareRightItem;
extern ItemDataRecord g_InvCompareSlotLeft;
extern ItemDataRecord g_InvCompareSlotRight;
// The records at the two remembered selections, kept for an undo.
extern ItemDataRecord g_InvSavedSelectionRecord0;
extern ItemDataRecord g_InvSavedSelectionRecord1;
// Work values of the tool screen, reset when the two records are saved.
extern int32_t g_InvSelectedItemIndex;
extern int32_t g_InvSwapTargetIndex;
extern int32_t g_InvSwapSourceList;

// Statuses of a modification move (Inv_CheckItemEquippable).
inline constexpr int32_t kModMoveNoRoomInBag = 0;
inline constexpr int32_t kModMoveAllowed = 1;
inline constexpr int32_t kModMoveNoSlot = 3;
inline constexpr int32_t kModMoveAlreadyHeld = 4;
inline constexpr int32_t kModMoveArmourKeepsRoom = 5;

// Notification the tool screen shows when a tool action is refused.
inline constexpr int32_t kToolRefusedNotification = 7;

// Tools the tool action uses up: kind 12, or 13 with flags bit 0.
inline constexpr int32_t ITEM_KIND_TOOL = 12;
inline constexpr int32_t ITEM_KIND_TOOL_KEEP = 13;

// ---- Selectable masks and pick rules ------------------------------------------

// Hook 44, then the selection bits of the bag and of the override list: an
// entry is marked when its item may be used here.
void Inv_RebuildSelectableMask();
// 1 when the active-list entry may be moved or discarded.
int32_t Inv_IsSlotSelectable(int32_t index);
// Marks the entries of the active list the equipment swap view may take.
void Inv_SortSlotsByPriority();
// The next marked entry after *index in list *flag (0 bag, 1 override list),
// else the first of the other list (toggling *flag); -1 when none.
int32_t Inv_InitSlotDisplay(int32_t* flag, int32_t* index);
// Marks the partners of the active-list entry `source` in both lists; their
// number (0 for a source outside the list).
int32_t Inv_BuildCompatibleWeaponBitset(int32_t source);
// 1 when more than one item with modifications of the kinds in `mask` exists.
int32_t Inv_SetupSlotDisplay(uint32_t mask);

// ---- Using and equipping -----------------------------------------------------

// Uses the active-list entry `index`.
void Inv_BuildEquipSlotDisplay(int32_t index);
// Removes the bag item under the cursor of list widget 1.
void Inv_DropCurrentSelectionItem();
// The packed-list entry under the cursor of list widget 7, 13 or 16 (the
// first open); -1 when none is open.
int32_t Inv_FetchSelectedInventoryItem();
// Equips the armour of packed entry `i`: 1 when the bag keeps its items
// (done), 0 otherwise (nothing changed).
int32_t Inv_GetSlotItemData(int32_t i);
// Bag slots an armour record gives: 1, 2 or 4 by its first modification of
// effect kind 8, 9 or 10; 0 without (or for no record).
int32_t Inv_ArmourBagSlots(const ItemDataRecord* record);

// ---- Modification moves ------------------------------------------------------

// Status of moving modification m (m < 0: everything) of the item at
// remembered selection `which` onto the item at the other.
int32_t Inv_CheckItemEquippable(int32_t which, int32_t m);
// Performs the tool action; 1 done, 0 refused (nothing changed).
int32_t Inv_TransferItemBetweenLists(int32_t which, int32_t m, int32_t flags, int32_t cost);
// The target slot a modification code takes on `target`: a levelled code
// replaces a code of its family first, else the first free slot (low 5 bits
// 0); -1 when there is no place. The check and the action both use it.
int32_t Inv_ModificationTargetSlot(const ItemDataRecord& target, int32_t code);
// Save and write back the records at the two remembered selections; 1 done,
// 0 when a remembered index names no item.
int32_t Inv_InitHollisStorage();
int32_t Inv_BuildStorageDisplay();

// ---- Ammunition moves --------------------------------------------------------

// Prepares a move between (list, index) positions (list 0 the bag, 1 the
// override list); 1 done, 0 when a position names no item.
int32_t Inv_BuildDisplayFromList(int32_t leftList, int32_t leftIndex, int32_t rightList, int32_t rightIndex);
// Moves rounds between the working copies (amount > 0 left to right): 0, 1
// when the giver had fewer, 2 when the receiver was filled.
int32_t Inv_SpendAmmo(int32_t amount);
// Commits the move; 1 done, 0 when nothing moved or the loose record named
// is not one.
int32_t Inv_StepScrollDisplay();
