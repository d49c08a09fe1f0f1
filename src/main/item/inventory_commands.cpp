/*
 * Lists of 16-bit item codes, with 0 for an empty entry, are filled, filtered, swapped and sorted
 * here for scripts, menus and the reward and storage screens. Commands enter through one
 * dispatcher, which lets a hook answer first and otherwise calls helpers that share the global
 * save state. Moves pass a range check and then a check on whether the bag slot may give up its
 * item, and they end by rebuilding the selectable mask. Equipped weapon and armour are held as bag
 * slot indices, so code that reorders the bag must carry those indices along. Sorting is steered
 * by global tables and stat indices that must be set before the sort runs.
 */
#include "item/inventory_commands.h"

#include <algorithm>

#include "battle/battle_commands.h"
#include "boot/field/game_state.h"
#include "draw/resident_pack.h"
#include "host/vn_hooks.h"
#include "ilka/stats.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_bg_fade.h"
#include "menu/save_state.h"

// Taking a reward sets its entry to 0 and leaves g_InvActiveListCount alone, so gaps are normal
// and rows keep their positions until the list is loaded again.
int16_t g_InvActiveListItems[kInvRewardListMax];
int32_t g_InvActiveListCount = 0;
// Points into one of the two storages once Inv_StepScrollDisplay2 has chosen it. While it is null,
// Inv_RebuildWithSlotLimit refuses moves that touch the storage column.
int16_t* g_InvActiveItemList = nullptr;
int32_t g_InvActiveListSlotCount = 0;
int32_t g_InvTransferItemCount = 0;
int32_t g_InvRebuildFilterMode = 0;
int32_t g_InvRebuildMinFirstStat = 0;

const int16_t* g_InvSortListBase = nullptr;
int32_t g_InvSortListCount = 0;
// Both comparators and SortRun resolve codes through this pointer, so a replacement has to return
// null for unknown codes just as they expect.
ItemDataRecord* (*g_InvSortLookup)(int32_t code) = Inv_LookupData;
const uint8_t* g_InvSortRankTable = nullptr;
const uint8_t* g_InvSortTypeRankTable = nullptr;
int32_t g_InvSortStatIndex = 0;
int32_t g_InvWeaponSortStatIndex = 0;
int32_t g_InvAmmoSortStatIndex = 0;

//                                          kind 0  1..8                    9  10..13      14,15 16..23
const uint8_t g_InvSortRankTableA[kInvSortKinds] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
// The rank tables are indexed by record kind and the lower rank sorts first. Here kinds 0 and 9
// have rank 0, kinds 1 to 8 rank 1, kinds 14 and 15 rank 2, and kinds 10 to 13 rank 3. Kinds 1 to
// 8 share one rank within each table so that SortRun can find them side by side.
const uint8_t g_InvSortRankTableB[kInvSortKinds] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 3, 3, 3, 3, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4};
const uint8_t g_InvSortRankTableC[kInvSortKinds] = {0, 3, 3, 3, 3, 3, 3, 3, 3, 0, 1, 1, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4};
const uint8_t g_InvSortRankTableD[kInvSortKinds] = {0, 2, 2, 2, 2, 2, 2, 2, 2, 3, 0, 0, 0, 0, 1, 1, 4, 4, 4, 4, 4, 4, 4, 4};
// Indexed by the low four bits of a record's byte 14, as a tie-break within one rank. Table A
// moves only value 1 behind the rest, while table B keeps 0 and 1 in front of 2 to 15.
const uint8_t g_InvTypeRankTableA[16] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t g_InvTypeRankTableB[16] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

namespace {

// Items the filtered check never offers: the special weapon and its upgrade.
constexpr int32_t kSpecialWeaponId = 97;
constexpr int32_t kSpecialWeaponUpgradeId = 147;
constexpr int16_t kNewGameItems[] = {68, 150, 63, 1, 6};
constexpr int32_t kNewGameMenuMask = 61;
constexpr int32_t kMaxNewGameCount = 99;
// The transfer list lives in the second half of the workspace's packed array.
constexpr int32_t kTransferListFirst = 50;
constexpr int32_t kTransferListMax = 50;
// Reward work records 518-520 hold the counts of the three ammunition categories.
constexpr int32_t kRewardAmmoCodeFirst = 518;

IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }
InventoryRuntime& Inventory() { return g_SaveRuntimeState.player.runtime.inventory; }

bool IsInstanceCode(int32_t code) { return code >= kItemCodeInstanceFirst && code <= kItemCodeInstanceLast; }

// Filters and sorting both judge a record by base plus bonus, so an item raised by bonuses counts
// at its raised value.
int32_t Stat(const ItemDataRecord& r, int32_t k) { return int32_t(r.baseStats[k]) + int32_t(r.bonusStats[k]); }

bool IsAmmoItemKind(int32_t kind) { return kind >= ITEM_KIND_AMMO_ITEM_FIRST && kind <= 18; }

// Swaps two entries of a list; in the bag the equipped slots follow their items.
void SwapEntries(int16_t* list, int32_t a, int32_t b) {
    std::swap(list[a], list[b]);
    // Comparing the pointer tells the bag from the reward list, whose positions have nothing to do
    // with the equipped slots.
    if (list != Inventory().slots) return;
    for (int8_t* slot : {&Ilka().equipped_weapon_slot, &Ilka().equipped_armor_slot}) {
        // The two tests must stay exclusive. With the weapon in slot 3 and a swap of 3 and 7, the
        // index becomes 7; a second independent test would see that 7 and turn it back into 3.
        if (*slot == a) {
            *slot = static_cast<int8_t>(b);
        } else if (*slot == b) {
            *slot = static_cast<int8_t>(a);
        }
    }
}

bool InRange(int32_t index, int32_t length) { return index >= 0 && index < length; }

// The category (0-2) of an ammunition item id, -1 for other ids.
int32_t RewardAmmoCategory(int32_t id) {
    // The base id is set by Inv_BuildItemGridFromCategory. Without this test a base of 0 would
    // make the ordinary ids 1 and 2 look like ammunition categories.
    if (g_InvCategoryBaseItemId <= 0) return -1;
    int32_t category = id - g_InvCategoryBaseItemId;
    return category >= 0 && category <= 2 ? category : -1;
}

// The equipped weapon has left the bag: the weapon slot names no entry any
// more (whatever the bag puts there next would otherwise be wielded and get
// the old weapon's rounds written into it) and the weapon change is applied,
// as the special weapon upgrade does, so the player's action goes empty-handed.
void UnequipWeapon() {
    Ilka().equipped_weapon_slot = -1;
    Menu_SetBattleEquipMode(0);
    Inv_SetActiveList(2, nullptr);
}

// ---- Sorting --------------------------------------------------------------------

// The stat index of the stat order; a value the menus should never pass
// leaves only the item id to order by, instead of reading past the stats.
int32_t SortStat(const ItemDataRecord& r) {
    return g_InvSortStatIndex >= 0 && g_InvSortStatIndex <= 2 ? Stat(r, g_InvSortStatIndex) : 0;
}

void SortRange(int16_t* first, int16_t* last, int32_t (*compare)(int32_t, int32_t)) {
    // Equal items must give false here, since std::sort requires a strict ordering; that is why
    // the test is below zero and not below or equal.
    std::sort(first, last, [compare](int16_t a, int16_t b) { return compare(a, b) < 0; });
}

// The first run of entries whose kind lies in [lo, hi], scanning up to the
// first empty entry.
void SortRun(int16_t* list, int32_t count, int32_t lo, int32_t hi, int32_t stat) {
    // A code without a record yields -1, which lies below both ranges SortList passes, so such an
    // entry ends a run and never joins one.
    auto kindOf = [](int32_t code) {
        const ItemDataRecord* r = g_InvSortLookup(code);
        return r != nullptr ? int32_t(r->kind) : -1;
    };
    int32_t i = 0;
    while (i < count && list[i] != 0 && !(kindOf(list[i]) >= lo && kindOf(list[i]) <= hi)) ++i;
    if (i >= count || list[i] == 0) return;
    int32_t end = i;
    while (end < count && list[end] != 0 && kindOf(list[end]) >= lo && kindOf(list[end]) <= hi) ++end;
    // The comparator receives nothing but two codes, so the stat travels through this global and
    // has to be set before the sort starts.
    g_InvSortStatIndex = stat;
    SortRange(list + i, list + end, Inv_CompareItemsByStatForSort);
}

// Sorts in two passes. The first groups the whole list by rank, type and item id and pushes empty
// entries to the end; the second reorders the weapon run and the armour run by their own stats.
// The second pass needs the grouping of the first, because SortRun handles one contiguous run and
// stops at the first empty entry.
void SortList(int16_t* list, int32_t count) {
    if (g_InvSortRankTable == nullptr) g_InvSortRankTable = g_InvSortRankTableA;
    if (g_InvSortTypeRankTable == nullptr) g_InvSortTypeRankTable = g_InvTypeRankTableA;
    g_InvSortListBase = list;
    g_InvSortListCount = count;
    SortRange(list, list + count, Inv_CompareItemsForSort);
    SortRun(list, count, 1, ITEM_KIND_MELEE, g_InvWeaponSortStatIndex);
    SortRun(list, count, ITEM_KIND_ARMOR, ITEM_KIND_ARMOR, g_InvAmmoSortStatIndex);
}

}  // namespace

// ---- Script commands ----------------------------------------------------------------

int32_t Inv_DispatchCommand(int32_t command, int32_t value, int32_t other, int32_t* /*extra*/) {
    // The hook sees the command and its first value but not the second. If it handles the command,
    // its result is returned and the built-in action is skipped.
    VnHookInvCommand hook{command, value, 0};
    if (vn_hook_handled(vn_hook_dispatch(VN_HOOK_INV_COMMAND, &hook))) return hook.result;

    switch (command) {
    case INV_CMD_COUNT_OCCUPIED:
        return Inv_CountTotal();
    case INV_CMD_GET_CAPACITY:
        return Inv_GetIlkaSlotLimit();
    case INV_CMD_COUNT_ITEM:
        return Inv_CountByValue(value);
    // Only stores the mode and the first stat's minimum. INV_CMD_REBUILD_SLOTS brings the other
    // two minimums, so this command has to come before it.
    case INV_CMD_SET_REBUILD_FILTER:
        g_InvRebuildFilterMode = value;
        g_InvRebuildMinFirstStat = other;
        return 0;
    case INV_CMD_REBUILD_SLOTS:
        return Inv_RebuildWithBonusSlots(value, other);
    case INV_CMD_SET_CAPACITY:
        // A negative size means none, not a large size through a byte wrap.
        Inv_SetIlkaSlotCount(std::max(value, 0));
        return 0;
    case INV_CMD_GET_CURRENT_HP:
        return Ilka().current_hp;
    case INV_CMD_GET_MAX_HP:
        return Ilka().max_hp;
    case INV_CMD_SET_CURRENT_HP:
        BattleCmd_SetCurrentHP(value);
        return 0;
    case INV_CMD_GET_REMAINING_AMMO: {
        int32_t max = 0;
        return BattleCmd_GetRemainingAmmo(&max);
    }
    // Makes the same call as the command above but hands back the maximum written through the
    // pointer and drops the remaining count.
    case INV_CMD_GET_AMMO_VALUE: {
        int32_t max = 0;
        BattleCmd_GetRemainingAmmo(&max);
        return max;
    }
    case INV_CMD_SET_CURRENT_MP:
        BattleCmd_SetCurrentMP(value);
        return 0;
    case INV_CMD_REMOVE_ITEM: {
        // The slot is examined before the removal and again after it. Only a slot that went from
        // filled to empty means the wielded weapon is gone; one that was already empty must not
        // trigger the unequip.
        const int32_t weapon = Ilka().equipped_weapon_slot;
        const bool wielded = InRange(weapon, kBagSlots) && Inventory().slots[weapon] != 0;
        if (Inv_FindItemById(value) < 0) return -1;
        if (wielded && Inventory().slots[weapon] == 0) UnequipWeapon();
        return 0;
    }
    case INV_CMD_OPEN_STORAGE:
        Inv_TransferToStorage();
        Menu_ResetInputState();
        Menu_StepInventoryRoot(0, -3, -1);
        Menu_CreateContextHelpPanel();
        return 0;
    case INV_CMD_COMPUTE_GAMMA:
        Menu_ComputeGammaLut(value, other);
        return 0;
    case INV_CMD_INIT_MEMCARD:
        MemCard_InitSlotState();
        return 0;
    case INV_CMD_START_SAVE_FADE:
        Menu_SaveBgStartFadeOut();
        return 0;
    case INV_CMD_START_NEW_GAME:
        Inv_RebuildSelectionBitset();
        g_GameState.pending_story_day = 1;
        g_MenuMemCardConfirmPending = 1;
        // The sum is computed as an int and capped before the narrowing, so a count of 99 stays at
        // 99 and cannot wrap.
        Ilka().new_game_count = static_cast<uint8_t>(std::min(Ilka().new_game_count + 1, kMaxNewGameCount));
        Inv_InitNewGameInventory();
        return 0;
    case INV_CMD_INIT_BONUS_POINTS:
        Menu_InitBonusPointAllocState(value);
        return 0;
    // Clears only the first matching entry, so further copies stay. Returns 0 when an entry
    // matched and 1 when none did.
    case INV_CMD_CLEAR_STORAGE_ITEM:
        for (int16_t& entry : Inventory().storage) {
            if (entry == value) {
                entry = 0;
                return 0;
            }
        }
        return 1;
    case INV_CMD_MERGE_STORAGE:
        Inv_MergeStorageToSlot();
        return 0;
    default:
        return 0;
    }
}

// Marks the bag items that meet all three stat minimums and returns how many there are. The sign
// carries a second answer: with three matches the result is 3, or -3 when a custom-named item of
// the same class exists. With no match it is 0, whatever names exist.
int32_t Inv_RebuildWithBonusSlots(int32_t min2, int32_t min3) {
    Inv_SelectActiveList(0);
    bool weapons = g_InvRebuildFilterMode != 0;
    // Each mask bit stands for one kind, so 0x1FE has bits 1 to 8 set and admits the weapon kinds.
    Inv_BuildFilteredPackedList(weapons ? 0x1FEu : (1u << ITEM_KIND_ARMOR));
    Inv_ClearSelectionBitset();
    int32_t count = 0;
    for (int32_t i = 0; i < Inv_GetPackedListCount(); ++i) {
        // The packed list holds positions in the active list, not item codes, which is why each
        // one goes through the active-list lookup.
        const ItemDataRecord* r = Inv_LookupActiveListData(Inv_GetPackedListItem(i));
        if (r == nullptr) continue;
        if (Stat(*r, 0) >= g_InvRebuildMinFirstStat && Stat(*r, 1) >= min2 && Stat(*r, 2) >= min3 &&
            r->itemId != kSpecialWeaponId && r->itemId != kSpecialWeaponUpgradeId) {
            Inv_SetSelectionBit(i);
            ++count;
        }
    }
    if (count == 0) {
        g_InvPackedListCursor = 0;
        return 0;
    }
    g_InvPackedListCursor = 1;
    // Goes through all equipment records and not just the bag, so a named item lying in a storage
    // also turns the result negative.
    for (const ItemDataRecord& r : Inventory().equipment) {
        bool ofClass = weapons ? r.kind <= ITEM_KIND_MELEE : r.kind == ITEM_KIND_ARMOR;
        if (r.iconId != 0 && ofClass && (r.flags & ITEM_FLAG_CUSTOM_NAME) != 0) return -count;
    }
    return count;
}

// Moves nothing itself. It packs the bag items of kinds 1 to 9, sets the selection bit of those
// whose tailCount is still below tailCapacity, and returns their number.
int32_t Inv_TransferToStorage() {
    Inv_SelectActiveList(0);
    Inv_BuildFilteredPackedList(0x3FEu);
    Inv_ClearSelectionBitset();
    int32_t count = 0;
    for (int32_t i = 0; i < Inv_GetPackedListCount(); ++i) {
        const ItemDataRecord* r = Inv_LookupActiveListData(Inv_GetPackedListItem(i));
        if (r != nullptr && r->tailCount < r->tailCapacity) {
            Inv_SetSelectionBit(i);
            ++count;
        }
    }
    return count;
}

// Replaces the special weapon in the bag with its upgrade and equips it. When no such weapon is in
// the bag, the first loop simply runs out and the upgrade is added all the same.
void Inv_MergeStorageToSlot() {
    Inv_SelectActiveList(0);
    for (int32_t i = 0; i < g_InvSlotLimit; ++i) {
        // Instance codes map onto the equipment records by subtracting the first code, so the
        // range test must come before the array access.
        int32_t code = g_InvItemPtr[i];
        if (IsInstanceCode(code) && Inventory().equipment[code - kItemCodeInstanceFirst].itemId == kSpecialWeaponId) {
            // A mod that keeps the weapon keeps the upgrade from happening.
            if (Inv_RemoveActiveListItem(i) == 0) return;
            break;
        }
    }
    Inv_AddItem(kSpecialWeaponUpgradeId);
    Inv_SelectActiveList(0);
    // Starts from no weapon, so the index stays -1 if the search finds no item of kind 7;
    // otherwise the first such slot is equipped.
    Ilka().equipped_weapon_slot = -1;
    for (int32_t i = 0; i < g_InvSlotLimit; ++i) {
        if (Inv_GetActiveListItemType(i) == 7) {
            Ilka().equipped_weapon_slot = static_cast<int8_t>(i);
            break;
        }
    }
    Menu_SetBattleEquipMode(0);
    Inv_SetActiveList(2, nullptr);
}

// ---- New game and the work areas --------------------------------------------------

void Inv_InitNewGameInventory() {
    IlkaSaveState& ilka = Ilka();
    for (int32_t c = 0; c < kIlkaStatCategories; ++c) {
        if (const int32_t* table = Ilka_GetStatGrowthTable(c)) ilka.stats.levels[c] = static_cast<uint16_t>(table[0]);
    }
    if (const IlkaLevelStats* row = Ilka_LookupLevelStats(0)) {
        ilka.max_hp = row->hp;
        ilka.current_hp = row->hp;
        // The level table may not grant more slots than the bag array has entries, hence the cap.
        Inv_SetIlkaSlotCount(std::min<int32_t>(row->inventoryCapacity, kBagSlots));
    }
    ilka.vorlane_spell_flags = 1;
    for (int32_t code = kItemCodeAmmoFirst; code <= kItemCodeAmmoFirst + 2; ++code) Inv_LookupData(code)->ammo = 0;

    Inv_SelectActiveList(0);
    std::fill(std::begin(Inventory().slots), std::end(Inventory().slots), int16_t{0});
    for (int16_t item : kNewGameItems) Inv_AddItem(item);

    // The named weapon, then the named armour, come along into the new run.
    for (bool armour : {false, true}) {
        for (int32_t n = 0; n < kEquipmentRecords; ++n) {
            const ItemDataRecord& r = Inventory().equipment[n];
            // The comparison with the loop flag makes the first pass skip armour and the second
            // skip everything else. The break further down then limits each pass to the first
            // named record.
            if (r.iconId == 0 || (r.kind == ITEM_KIND_ARMOR) != armour || (r.flags & ITEM_FLAG_CUSTOM_NAME) == 0) {
                continue;
            }
            int16_t code = static_cast<int16_t>(kItemCodeInstanceFirst + n);
            // The same record must not be listed in the special storage and in the bag at once, so
            // its code is cleared there before it is added.
            for (int16_t& entry : Inventory().specialStorage) {
                if (entry == code) entry = 0;
            }
            Inv_SelectActiveList(0);
            Inv_AddItem(code);
            break;
        }
    }

    // Slots 0 and 1 are fixed numbers that count on the first two codes of kNewGameItems landing
    // there in the cleared bag. Changing the order of that list changes what is equipped.
    ilka.equipped_weapon_slot = 0;
    ilka.equipped_armor_slot = 1;
    Menu_ClampRange(kNewGameMenuMask);
    ilka.level = 0;
    ilka.total_exp = 0;
    Menu_SaveBgInitFade();
}

// Empties the bag and both storages, then rebuilds the nine ammunition records from the first base
// item of the matching kind. Its id becomes g_InvCategoryBaseItemId, which RewardAmmoCategory
// needs later.
void Inv_BuildItemGridFromCategory() {
    std::fill(std::begin(Inventory().slots), std::end(Inventory().slots), int16_t{0});
    std::fill(std::begin(Inventory().storage), std::end(Inventory().storage), int16_t{0});
    std::fill(std::begin(Inventory().specialStorage), std::end(Inventory().specialStorage), int16_t{0});
    Inv_ResetActiveList();
    for (int32_t i = 0; i < 255; ++i) {
        const ItemDataRecord* base = Item_LookupBaseData(i);
        if (base == nullptr || base->kind != ITEM_KIND_AMMO_RECORD_FIRST) continue;
        g_InvCategoryBaseItemId = base->itemId;
        for (int32_t k = 0; k < 9; ++k) {
            // The nine records repeat three consecutive base items, so k = 4 copies the base id
            // plus 1, just as k = 1 and k = 7 do.
            const ItemDataRecord* source = Inv_LookupData(g_InvCategoryBaseItemId + k % 3);
            ItemDataRecord* target = Inv_LookupData(kItemCodeAmmoFirst + k);
            *target = source != nullptr ? *source : ItemDataRecord{};
            // With base 0 and bonus kItemMaxStat, the third stat adds up to kItemMaxStat whatever
            // the source record held.
            target->baseStats[2] = 0;
            target->bonusStats[2] = kItemMaxStat;
        }
        break;
    }
    Inv_ResetActiveList();
}

// ---- Reward list ---------------------------------------------------------------------

int32_t Inv_LoadHollisItemsAsOverride(BattleRewardSlot* slots) {
    std::fill(std::begin(g_InvActiveListItems), std::end(g_InvActiveListItems), int16_t{0});
    g_InvActiveListCount = 0;
    if (slots == nullptr) return 0;

    int32_t n = 0;
    // The first id of 0 ends the rewards, so slots behind a gap are not read.
    for (int32_t i = 0; i < kInvRewardListMax && slots[i].id != 0; ++i) {
        int32_t id = slots[i].id;
        int32_t category = RewardAmmoCategory(id);
        if (category < 0) {
            g_InvActiveListItems[n++] = static_cast<int16_t>(id);
            continue;
        }
        // Rounds of one category add up in its record, listed once: the
        // player gets every round won.
        int16_t code = static_cast<int16_t>(kRewardAmmoCodeFirst + category);
        ItemDataRecord* record = Inv_LookupData(code);
        bool listed = std::find(g_InvActiveListItems, g_InvActiveListItems + n, code) != g_InvActiveListItems + n;
        // The record may still hold rounds from an earlier list, so the first slot of a category
        // overwrites it and later ones add. Two slots of category 1 with 12 and 8 rounds give one
        // entry, code 519, holding 20.
        int32_t count = listed ? int32_t(record->ammo) + slots[i].extra : slots[i].extra;
        record->ammo = static_cast<uint16_t>(std::clamp(count, 0, kItemMaxStat));
        if (!listed) g_InvActiveListItems[n++] = code;
    }
    g_InvActiveListCount = n;
    Inv_SetActiveListOverride(g_InvActiveListItems, n);
    Inv_RebuildSelectableMask();
    return n;
}

// Returns 1 when something moved and 0 when nothing did. Swaps inside one list need only valid
// indices; moves between the lists must also pass mayLeave for the bag slot, since whatever lies
// there goes to the other side.
int32_t Inv_TransferItem(int32_t fromList, int32_t fromSlot, int32_t toList, int32_t toSlot) {
    Inv_SelectActiveList(0);
    int16_t* bag = Inventory().slots;
    auto valid = [](int32_t list, int32_t slot) {
        if (list == kInvListRewards) return InRange(slot, g_InvActiveListCount);
        if (list == kInvListBag) return InRange(slot, Inv_GetIlkaSlotLimit());
        return false;
    };
    // Indices come from the menus and from mods: out of range nothing moves.
    if (!valid(fromList, fromSlot) || !valid(toList, toSlot)) return 0;
    auto mayLeave = [](int32_t bagSlot) {
        return Inv_IsSlotSelectable(bagSlot) != 0 && Inv_IsIlkaInventorySlotReserved(bagSlot) == 0;
    };

    int32_t result = 1;
    if (fromList == kInvListRewards && toList == kInvListRewards) {
        SwapEntries(g_InvActiveListItems, fromSlot, toSlot);
    } else if (fromList == kInvListBag && toList == kInvListBag) {
        SwapEntries(bag, fromSlot, toSlot);
    } else if (fromList == kInvListRewards) {
        if (!mayLeave(toSlot)) return 0;
        const ItemDataRecord* r = Inv_LookupData(g_InvActiveListItems[fromSlot]);
        if (r != nullptr && IsAmmoItemKind(r->kind)) {
            // Inv_WriteSlotById reports success as 0, so the value is turned round for this
            // function's own result. On failure the reward stays listed.
            result = Inv_WriteSlotById(r) == 0 ? 1 : 0;
            if (result != 0) g_InvActiveListItems[fromSlot] = 0;
        } else {
            std::swap(g_InvActiveListItems[fromSlot], bag[toSlot]);
        }
    } else {
        if (!mayLeave(fromSlot)) return 0;
        std::swap(bag[fromSlot], g_InvActiveListItems[toSlot]);
    }
    Inv_RebuildSelectableMask();
    return result;
}

// Takes over as many rewards as the bag accepts. What does not fit keeps its entry, and codes from
// kItemCodeAmmoFirst up are left alone.
void Inv_TransferItemAlt() {
    for (int32_t i = 0; i < g_InvActiveListCount && i < kInvRewardListMax; ++i) {
        int32_t code = g_InvActiveListItems[i];
        if (code == 0 || code >= kItemCodeAmmoFirst) continue;
        const ItemDataRecord* r = Inv_LookupData(code);
        Inv_SelectActiveList(0);
        if (r != nullptr && IsAmmoItemKind(r->kind)) {
            if (Inv_WriteSlotById(r) == 0) g_InvActiveListItems[i] = 0;
            continue;
        }
        int32_t e = Inv_FindFirstEmptySlot(1);
        // A full bag does not end the loop, because a later ammunition item goes through
        // Inv_WriteSlotById and needs no empty slot found here.
        if (e < 0) continue;
        Inventory().slots[e] = static_cast<int16_t>(code);
        g_InvActiveListItems[i] = 0;
    }
}

// Here 0 means the reward was taken and its entry cleared, the reverse of Inv_TransferItem. A row
// out of range gives 1, the same as a refusal.
int32_t Inv_CanAddActiveListItemToIlka(int32_t index) {
    if (!InRange(index, std::min(g_InvActiveListCount, kInvRewardListMax))) return 1;
    Inv_SelectActiveList(0);
    int32_t result = Inv_WriteSlotById(Inv_LookupData(g_InvActiveListItems[index]));
    if (result == 0) g_InvActiveListItems[index] = 0;
    return result;
}

void Inv_ShowItemDescriptionPanel(int32_t row) {
    if (!InRange(row, std::min(g_InvActiveListCount, kInvRewardListMax))) return;
    const int32_t code = g_InvActiveListItems[row];
    const ItemDataRecord* record = Inv_LookupData(code);
    if (record == nullptr) return;
    Menu_DrawSlotRow(record, Inv_LookupCodeDisplayName(code));
}

// ---- Storages ------------------------------------------------------------------------

int32_t Inv_StepScrollDisplay2(int32_t special) {
    int16_t* list = Inventory().storage;
    int32_t size = kWorkshopStorageSlots;
    if (special != 0) {
        list = Inventory().specialStorage;
        size = kInvSpecialStorageShown;
        // The whole storage is searched, including entries that are not shown, so a second copy of
        // the code is not added when one already exists.
        if (std::find(list, list + kSpecialStorageSlots, kInvSpecialAmmoCode) != list + kSpecialStorageSlots) {
            size = kInvSpecialStorageShown + 1;
        } else if (Inv_CountByCategory(6) > 0) {
            int16_t* free = std::find(list, list + kInvSpecialStorageShown + 1, int16_t{0});
            // All of the first 81 full: the 82nd entry takes it.
            *free = kInvSpecialAmmoCode;
            size = kInvSpecialStorageShown + 1;
        }
    }
    g_InvActiveItemList = list;
    g_InvActiveListSlotCount = size;
    Inv_SetActiveListOverride(list, size);
    return size;
}

// Builds the bag column of the storage screen. Rows hold bag slot indices, first the filled slots
// whose kind is in the mask, then the empty ones as places to put things. With kind 10 in slot 0,
// slot 1 empty and kind 1 in slot 2, the workshop mask 0xF400 gives rows 0 and 1.
int32_t Inv_TransferItemAlt2(uint32_t mask) {
    Inv_SelectActiveList(0);
    int16_t* rows = g_InventoryItemWorkspace.packed + kTransferListFirst;
    int32_t n = 0;
    for (int32_t i = 0; i < g_InvSlotLimit && n < kTransferListMax; ++i) {
        // Masking the type with 31 keeps the shift within the 32 bits of the mask even for a type
        // outside that range.
        if (g_InvItemPtr[i] != 0 && (mask >> (Inv_GetActiveListItemType(i) & 31) & 1u) != 0) rows[n++] = int16_t(i);
    }
    for (int32_t i = 0; i < g_InvSlotLimit && n < kTransferListMax; ++i) {
        if (g_InvItemPtr[i] == 0) rows[n++] = static_cast<int16_t>(i);
    }
    g_InvTransferItemCount = n;
    Inv_RebuildSelectableMask();
    return n;
}

// Out of range gives 0, which is also a real bag slot. A caller that must tell them apart has to
// check the row first, as Inv_RebuildWithSlotLimit does.
int32_t Inv_GetHollisListItemByIndex(int32_t row) {
    if (!InRange(row, std::min(g_InvTransferItemCount, kTransferListMax))) return 0;
    return g_InventoryItemWorkspace.packed[kTransferListFirst + row];
}

// Tells whether a bag slot may take part in a storage move: 1 for yes, 0 for no. An empty slot
// may; a reserved one or an item flagged against storage may not. It reads the active list, so the
// bag has to be selected beforehand.
int32_t Inv_IsSlotEquipped(int32_t index) {
    const ItemDataRecord* r = Inv_LookupActiveListData(index);
    if (r == nullptr) return 1;
    if ((r->flags & ITEM_FLAG_NO_STORAGE) != 0 || Inv_IsIlkaInventorySlotReserved(index) != 0) return 0;
    // The last melee weapon has to stay: a count of 2 allows the move, a count of 1 refuses it.
    if (r->kind == ITEM_KIND_MELEE) return Inv_CountByCategory(ITEM_KIND_MELEE) > 1 ? 1 : 0;
    return 1;
}

int32_t Inv_RebuildWithSlotLimit(int32_t fromMode, int32_t fromIndex, int32_t toMode, int32_t toIndex) {
    Inv_SelectActiveList(0);
    VnHookStorageTransfer hook{fromMode, fromIndex, toMode, toIndex, 0};
    // The hook runs before the range checks, so it receives the indices as they came, and its
    // result is returned unchanged.
    if (vn_hook_handled(vn_hook_dispatch(VN_HOOK_STORAGE_TRANSFER, &hook))) return hook.result;

    // Rows and entries come from the menus and from mods: out of range
    // nothing moves.
    auto valid = [](int32_t mode, int32_t index) {
        if (mode == kInvColumnBag) {
            // Both the row and the slot it names are checked, because the rows were built earlier
            // and the bag's limit may have shrunk since.
            return InRange(index, std::min(g_InvTransferItemCount, kTransferListMax)) &&
                   InRange(Inv_GetHollisListItemByIndex(index), Inv_GetIlkaSlotLimit());
        }
        if (mode == kInvColumnStorage) return g_InvActiveItemList != nullptr && InRange(index, g_InvActiveListSlotCount);
        return false;
    };
    if (!valid(fromMode, fromIndex) || !valid(toMode, toIndex)) return 0;

    int16_t* bag = Inventory().slots;
    int16_t* storage = g_InvActiveItemList;
    if (fromMode == kInvColumnStorage && toMode == kInvColumnStorage) {
        std::swap(storage[fromIndex], storage[toIndex]);
    } else if (fromMode == kInvColumnBag && toMode == kInvColumnBag) {
        SwapEntries(bag, Inv_GetHollisListItemByIndex(fromIndex), Inv_GetHollisListItemByIndex(toIndex));
    } else {
        int32_t bagSlot = Inv_GetHollisListItemByIndex(fromMode == kInvColumnBag ? fromIndex : toIndex);
        int32_t storageSlot = fromMode == kInvColumnStorage ? fromIndex : toIndex;
        const ItemDataRecord* stored = Inv_LookupData(storage[storageSlot]);
        // Ammunition records belong to the storage, so a swap that would carry one into the bag is
        // refused.
        bool ammoRecord = stored != nullptr && stored->kind >= ITEM_KIND_AMMO_RECORD_FIRST && stored->kind <= 21;
        if (Inv_IsSlotEquipped(bagSlot) == 0 || ammoRecord) return 0;
        std::swap(bag[bagSlot], storage[storageSlot]);
        Menu_SetSwapReturnFlag();
    }
    Inv_RebuildSelectableMask();
    return 1;
}

int32_t Inv_SwapSlots(int32_t from, int32_t to) {
    // Works on whichever list is active. The equipped indices follow only when that list is the
    // bag, which SwapEntries decides.
    if (g_InvItemPtr == nullptr || !InRange(from, g_InvSlotLimit) || !InRange(to, g_InvSlotLimit)) return 0;
    SwapEntries(g_InvItemPtr, from, to);
    Inv_RebuildSelectableMask();
    return 1;
}

// ---- Sorting ---------------------------------------------------------------------------

int32_t Inv_CompareItemsForSort(int32_t a, int32_t b) {
    // Class 0: a sortable record, 1: no record or an unknown kind, 2: empty.
    auto classOf = [](int32_t code, const ItemDataRecord* r) {
        if (code == 0) return 2;
        return r == nullptr || r->kind >= kInvSortKinds ? 1 : 0;
    };
    const ItemDataRecord* ra = a != 0 ? g_InvSortLookup(a) : nullptr;
    const ItemDataRecord* rb = b != 0 ? g_InvSortLookup(b) : nullptr;
    int32_t ca = classOf(a, ra);
    int32_t cb = classOf(b, rb);
    // Differing classes settle the order here, and so do two entries of class 1 or 2, which count
    // as equal. Past this line both records exist and their kinds fit the rank table.
    if (ca != cb || ca != 0) return ca - cb;
    const uint8_t* rank = g_InvSortRankTable != nullptr ? g_InvSortRankTable : g_InvSortRankTableA;
    const uint8_t* typeRank = g_InvSortTypeRankTable != nullptr ? g_InvSortTypeRankTable : g_InvTypeRankTableA;
    if (rank[ra->kind] != rank[rb->kind]) return rank[ra->kind] - rank[rb->kind];
    // Reads byte 14 of the record directly, so a change in the layout of ItemDataRecord would
    // silently change the sort order.
    int32_t ta = typeRank[reinterpret_cast<const uint8_t*>(ra)[14] & 15];
    int32_t tb = typeRank[reinterpret_cast<const uint8_t*>(rb)[14] & 15];
    if (ta != tb) return ta - tb;
    return int32_t(ra->itemId) - int32_t(rb->itemId);
}

int32_t Inv_CompareItemsByStatForSort(int32_t a, int32_t b) {
    const ItemDataRecord* ra = a != 0 ? g_InvSortLookup(a) : nullptr;
    const ItemDataRecord* rb = b != 0 ? g_InvSortLookup(b) : nullptr;
    if (ra == nullptr || rb == nullptr) return (ra == nullptr ? 1 : 0) - (rb == nullptr ? 1 : 0);
    int32_t sa = SortStat(*ra);
    int32_t sb = SortStat(*rb);
    // The operands are reversed to put the higher stat first: 40 against 25 gives -15, so the 40
    // leads. Equal stats fall back to the lower item id.
    if (sa != sb) return sb - sa;
    return int32_t(ra->itemId) - int32_t(rb->itemId);
}

// Sorts the bag and keeps the same items equipped. Mode 0 uses table C, mode 1 table A and mode 2
// table D; other values keep the tables chosen last. Only mode 2 sets the type table, so modes 0
// and 1 use whatever a caller left there.
void Inv_SortInventoryByMode(int32_t mode, int32_t stat) {
    if (mode == 0) {
        g_InvAmmoSortStatIndex = stat;
        g_InvSortRankTable = g_InvSortRankTableC;
    } else if (mode == 1) {
        g_InvWeaponSortStatIndex = stat;
        g_InvSortRankTable = g_InvSortRankTableA;
    } else if (mode == 2) {
        g_InvSortRankTable = g_InvSortRankTableD;
        g_InvSortTypeRankTable = stat != 0 ? g_InvTypeRankTableA : g_InvTypeRankTableB;
    }
    Inv_SelectActiveList(0);
    int16_t* bag = Inventory().slots;
    int32_t length = g_InvSlotLimit;
    // The equipped items are found again by their codes after the sort.
    auto noteCode = [bag, length](int8_t slot) { return InRange(slot, length) ? int32_t(bag[slot]) : 0; };
    int32_t weapon = noteCode(Ilka().equipped_weapon_slot);
    int32_t armour = noteCode(Ilka().equipped_armor_slot);
    SortList(bag, length);
    auto find = [bag, length](int32_t code) {
        if (code == 0) return int8_t{-1};
        // Identical codes cannot be told apart, so the first copy becomes the equipped one. If
        // code 68 was wielded in slot 4 and sorts to entry 0, the weapon slot becomes 0.
        int16_t* at = std::find(bag, bag + length, static_cast<int16_t>(code));
        return at != bag + length ? static_cast<int8_t>(at - bag) : int8_t{-1};
    };
    Ilka().equipped_weapon_slot = find(weapon);
    Ilka().equipped_armor_slot = find(armour);
    Inv_RebuildSelectableMask();
    // Sent last, so a listener already sees the sorted bag with its equipped slots corrected.
    vn_hook_dispatch(VN_HOOK_INVENTORY_SORTED, nullptr);
}

void Inv_SortContainerItems(int32_t choice) {
    g_InvSortRankTable = choice != 0 ? g_InvSortRankTableA : g_InvSortRankTableB;
    g_InvSortTypeRankTable = choice != 0 ? g_InvTypeRankTableA : g_InvTypeRankTableB;
    SortList(Inventory().storage, kWorkshopStorageSlots);
    Inv_SortInventoryByMode(2, choice);
    // The transfer rows are bag slot indices and the sort has just moved the items, so the rows
    // must be rebuilt afterwards.
    Inv_TransferItemAlt2(kInvWorkshopKindMask);
}

void Inv_SortInventoryItems(int32_t mode, int32_t stat) {
    if (mode != 0) {
        g_InvWeaponSortStatIndex = stat;
        g_InvSortRankTable = g_InvSortRankTableA;
    } else {
        g_InvAmmoSortStatIndex = stat;
        // Table B applies only to the storage sort below; the bag sort then switches to table C
        // for mode 0.
        g_InvSortRankTable = g_InvSortRankTableB;
    }
    g_InvSortTypeRankTable = g_InvTypeRankTableA;
    // Sorts the full storage and not just the shown part, so an item from a hidden entry can move
    // into view.
    SortList(Inventory().specialStorage, kSpecialStorageSlots);
    Inv_SortInventoryByMode(mode, stat);
    Inv_TransferItemAlt2(kInvSpecialKindMask);
}
