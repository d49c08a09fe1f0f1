/*
 * Decides which inventory entries may be picked and carries out what is done with them: using an
 * item, wearing armour, moving modifications or bonus stats, and moving rounds. Almost everything
 * goes through one shared state, the active list, which is either the bag (0) or an override list
 * (1), so an index means nothing without its list. Helpers that switch lists therefore put the
 * earlier one back. Tool actions read two remembered selections, while ammunition moves run in a
 * fixed order: Inv_BuildDisplayFromList makes working copies, Inv_SpendAmmo changes them, and
 * Inv_StepScrollDisplay writes them to the live records and pushes a battle command entry.
 */
#include "item/item_actions.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "battle/battle_commands.h"
#include "host/vn_hooks.h"
#include "item/inventory.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_state.h"
#include "menu/widget.h"
#include "save/save.h"

// These two point at the live records, not at copies. Inv_BuildDisplayFromList sets them and
// Inv_StepScrollDisplay writes through them, so the records must stay in place between the two
// calls.
ItemDataRecord* g_InvCompareLeftItem = nullptr;
ItemDataRecord* g_InvCompareRightItem = nullptr;
ItemDataRecord g_InvCompareSlotLeft;
ItemDataRecord g_InvCompareSlotRight;
ItemDataRecord g_InvSavedSelectionRecord0;
ItemDataRecord g_InvSavedSelectionRecord1;
int32_t g_InvSelectedItemIndex = 0;
int32_t g_InvSwapTargetIndex = 0;
int32_t g_InvSwapSourceList = 0;

namespace {

IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }
InventoryRuntime& Inventory() { return g_SaveRuntimeState.player.runtime.inventory; }
// Equipped slots are bag indexes, so this is tested before an active-list index is compared with
// one.
bool BagActive() { return g_InvItemPtr == Inventory().slots; }

// A code in this range stands for a record of its own in Inventory().equipment, at code minus
// kItemCodeInstanceFirst. Emptying an entry with such a code also has to free that record, which
// is done by zeroing its iconId.
bool IsInstanceCode(int32_t code) { return code >= kItemCodeInstanceFirst && code <= kItemCodeInstanceLast; }

// Runs `body` and then selects again the list that was active before.
template <typename Body>
auto KeepingActiveList(Body body) {
    // An early return inside `body` leaves only the lambda, so the earlier list is selected again
    // on that path too. The result is held by value because selecting the list comes after it is
    // computed.
    const int32_t before = Inv_IsActiveListOverrideSelected();
    if constexpr (std::is_void_v<decltype(body())>) {
        body();
        Inv_SelectActiveList(before);
    } else {
        auto result = body();
        Inv_SelectActiveList(before);
        return result;
    }
}

int32_t Clamp999(int32_t value) { return std::clamp(value, 0, kItemMaxStat); }

// Stat 3 as a capacity: base + bonus, at most 999.
int32_t Capacity(const ItemDataRecord& record) { return Clamp999(record.baseStats[2] + record.bonusStats[2]); }

bool IsFirearm(int32_t kind) { return kind >= 1 && kind <= 7; }
bool IsAmmoRecordKind(int32_t kind) { return kind >= ITEM_KIND_AMMO_RECORD_FIRST && kind <= 21; }

// Ammunition category counted from 1 (0: none): firearms 1-4 share 1, 5-7
// give 2-3; the loose records 19-21 give 1-3.
int32_t AmmoCategory(int32_t kind) {
    // Kind 5 gives 5 - 4 = 1 as well, so kinds 1 to 5 draw on category 1, kind 6 on 2 and kind 7
    // on 3. The loose record of kind 20 gives 20 - 18 = 2 and so matches kind 6.
    if (kind >= 1 && kind <= 4) return 1;
    if (kind >= 5 && kind <= 7) return kind - 4;
    if (IsAmmoRecordKind(kind)) return kind - 18;
    return 0;
}

// The index is used unchecked, so callers keep it in range: AddToLoose turns away 0 and below, and
// Inv_StepScrollDisplay accepts only 1 to 9.
ItemDataRecord& LooseRecord(int32_t byte) { return g_InventoryItemWorkspace.ammo[byte]; }

// Adds rounds to the loose ammunition of a category (capped at its capacity).
void AddToLoose(int32_t category, int32_t rounds) {
    // Category 0 means the item takes no ammunition, so callers may pass any kind's category
    // without testing it first. Rounds above the capacity are dropped: 190 loose rounds with a
    // capacity of 200 and 25 more end at 200.
    if (category <= 0 || rounds <= 0) return;
    ItemDataRecord& loose = LooseRecord(category);
    loose.ammo = static_cast<uint16_t>(std::min(int32_t(loose.ammo) + rounds, Capacity(loose)));
}

// The use effect: byte 14 of the record.
int32_t UseEffect(const ItemDataRecord& record) { return reinterpret_cast<const uint8_t*>(&record)[14]; }

int32_t BagSlotsOfCode(int32_t code) {
    // Only the low five bits name the effect; the upper three are the level family. Code 42 (0x2A)
    // gives 42 & 31 = 10, hence 4 slots, the same as plain code 10.
    switch (code & 31) {
    case 8: return 1;
    case 9: return 2;
    case 10: return 4;
    default: return 0;
    }
}

// The cap keeps loops off tailData[kItemMaxTail], the byte past the modifications that the
// ammunition move uses to name a loose record.
int32_t TailCount(const ItemDataRecord& record) { return std::min<int32_t>(record.tailCount, kItemMaxTail); }

// A remembered selection as an item: its list, index and record. Null record
// when the index names no item of its list.
struct Selection {
    int32_t list = 0;
    int32_t index = -1;
    ItemDataRecord* record = nullptr;
};

Selection SelectionAt(int32_t which) {
    Selection s;
    // Restoring the selection also switches the active list, so the list must be read after it and
    // the record looked up last. The switched list stays active; callers have to put the earlier
    // one back.
    s.index = Inv_RestoreSelection(which);
    s.list = Inv_IsActiveListOverrideSelected();
    s.record = Inv_LookupActiveListData(s.index);
    return s;
}

bool IsEquippedArmour(const Selection& s) {
    // The list test matters because the same index in the override list names a different item. A
    // slot below 0 means no armour is worn.
    return s.record != nullptr && s.list == 0 && Ilka().equipped_armor_slot >= 0 &&
           s.index == Ilka().equipped_armor_slot;
}
bool IsEquippedWeapon(const Selection& s) {
    return s.record != nullptr && s.list == 0 && Ilka().equipped_weapon_slot >= 0 &&
           s.index == Ilka().equipped_weapon_slot;
}

// Free bag slots of the bag at its current length.
int32_t FreeBagSlots() {
    int32_t limit = Inv_GetIlkaSlotLimit();
    int32_t free = 0;
    for (int32_t i = 0; i < limit; ++i) free += Inventory().slots[i] == 0 ? 1 : 0;
    return free;
}

// Whether the bag can lose `slots` slots without dropping items; nothing
// is left pending for a compaction.
bool BagHasRoomToLose(int32_t slots) { return slots <= 0 || FreeBagSlots() >= slots; }

bool GuardRefuses(int32_t kind, const ItemDataRecord* record, uint32_t selection) {
    // Any nonzero answer from the hook refuses, unlike the removal hook below, whose answer is
    // judged by vn_hook_handled.
    VnHookEquipmentGuard guard{kind, 0, record, selection};
    return vn_hook_dispatch(VN_HOOK_EQUIPMENT_GUARD, &guard) != 0;
}

// Uses up one tool of `kind`; the workshop storage's first when asked, else
// the bag's.
void UseUpTool(int32_t kind, bool fromStorage) {
    // A storage request never falls back to the bag: if no tool of the kind is there, nothing is
    // used up. When the removal hook reports the removal as handled, the entry is left exactly as
    // the hook left it.
    if (fromStorage) {
        int16_t* storage = Inventory().storage;
        for (int32_t i = 0; i < kWorkshopStorageSlots; ++i) {
            const ItemDataRecord* record = Inv_LookupData(storage[i]);
            if (record == nullptr || record->kind != kind) continue;
            VnHookItemRemove removal{i, 0};
            if (vn_hook_handled(vn_hook_dispatch(VN_HOOK_ITEM_REMOVE, &removal))) return;
            if (IsInstanceCode(storage[i])) Inventory().equipment[storage[i] - kItemCodeInstanceFirst].iconId = 0;
            storage[i] = 0;
            return;
        }
        return;
    }
    KeepingActiveList([&] {
        Inv_SelectActiveList(0);
        for (int32_t i = 0; i < g_InvSlotLimit; ++i) {
            if (Inv_GetActiveListItemType(i) == kind) {
                Inv_RemoveActiveListItem(i);
                return;
            }
        }
    });
}

// Consumes the source item of a tool action: rounds to the loose
// ammunition, entry emptied and record freed, then the equipment it was
// taken off.
void ConsumeSource(const Selection& source) {
    // Rounds, equipped state and bag slots are all read before the entry is cleared, because
    // afterwards the record is free and the index names nothing. The active list is left changed,
    // so the caller selects its own again.
    ItemDataRecord& record = *source.record;
    AddToLoose(AmmoCategory(record.kind), record.ammo);
    const bool armour = IsEquippedArmour(source);
    const bool weapon = IsEquippedWeapon(source);
    const int32_t bagSlots = armour ? Inv_ArmourBagSlots(&record) : 0;
    Inv_SelectActiveList(source.list);
    const int32_t code = Inv_ClearActiveListSlot(source.index);
    if (IsInstanceCode(code)) Inventory().equipment[code - kItemCodeInstanceFirst].iconId = 0;
    if (armour) {
        // Armour counts as equipped only in list 0, so the list selected above is the bag and the
        // compaction works on it. The slot is set to -1 first, so the armour is no longer worn
        // when the capacity is checked.
        Ilka().equipped_armor_slot = -1;
        Inv_CheckFreeSlotCapacity(bagSlots);
        Inv_CompactActiveListSlots();
        Inv_SetActiveList(3, nullptr);
    }
    if (weapon) {
        // The source entry is already empty here, so the search cannot find the consumed weapon
        // again. The first melee weapon in the bag takes its place, or -1 if there is none.
        Inv_SelectActiveList(0);
        int32_t melee = -1;
        for (int32_t i = 0; i < g_InvSlotLimit && melee < 0; ++i) {
            if (Inv_GetActiveListItemType(i) == ITEM_KIND_MELEE) melee = i;
        }
        Ilka().equipped_weapon_slot = static_cast<int8_t>(melee);
        Inv_SetActiveList(2, nullptr);
    }
}

}  // namespace

// ---- Selectable masks and pick rules -------------------------------------------

void Inv_RebuildSelectableMask() {
    vn_hook_dispatch(VN_HOOK_INVENTORY_REBUILD, nullptr);
    KeepingActiveList([] {
        // Both lists are searched before anything is marked, since an item in the bag may depend
        // on a firearm or armour that lies in the override list.
        bool firearm = false;
        bool armour = false;
        for (int32_t list = 0; list < 2; ++list) {
            Inv_SelectActiveList(list);
            // If the bag is still active after asking for list 1, there is no override list to
            // visit, and going on would only handle the bag a second time.
            if (list == 1 && BagActive()) break;
            for (int32_t i = 0; i < g_InvSlotLimit; ++i) {
                int32_t kind = Inv_GetActiveListItemType(i);
                firearm = firearm || IsFirearm(kind);
                armour = armour || kind == ITEM_KIND_ARMOR;
            }
        }
        const uint8_t useHere = Menu_GetBattleEquipMode() != 0 ? ITEM_FLAG_BATTLE_USE : ITEM_FLAG_FIELD_USE;
        const bool hpFull = Ilka().current_hp >= Ilka().max_hp;
        for (int32_t list = 0; list < 2; ++list) {
            Inv_SelectActiveList(list);
            if (list == 1 && BagActive()) break;
            Inv_ClearSelectionBitset();
            for (int32_t i = 0; i < g_InvSlotLimit; ++i) {
                const ItemDataRecord* record = Inv_LookupActiveListData(i);
                if (record == nullptr || (record->flags & useHere) == 0) continue;
                // Item ids 6 to 10 are not offered while current_hp has reached max_hp, whatever
                // their use flags say.
                if (record->itemId >= 6 && record->itemId <= 10 && hpFull) continue;
                if (record->kind == ITEM_KIND_USABLE) {
                    int32_t effect = UseEffect(*record);
                    // With an equip mode set, only effect 2 is held back. Otherwise effects 4 to 6
                    // need a firearm in one of the lists and effects 12 to 14 need armour, the two
                    // groups Inv_BuildEquipSlotDisplay sends on to different menu steps.
                    if (Menu_GetEquipMode() != 0) {
                        if (effect == 2) continue;
                    } else {
                        if (effect >= 4 && effect <= 6 && !firearm) continue;
                        if (effect >= 12 && effect <= 14 && !armour) continue;
                    }
                }
                Inv_SetSelectionBit(i);
            }
        }
    });
}

int32_t Inv_IsSlotSelectable(int32_t index) {
    const ItemDataRecord* record = Inv_LookupActiveListData(index);
    // An entry without a record counts as selectable. The equipped weapon is refused only while
    // the bag is the active list, and a melee weapon only when the count of that kind is not above
    // one.
    if (record == nullptr) return 1;
    if ((record->flags & ITEM_FLAG_LOCKED) != 0) return 0;
    if (BagActive() && Ilka().equipped_weapon_slot >= 0 && index == Ilka().equipped_weapon_slot) return 0;
    if (record->kind == ITEM_KIND_MELEE) return Inv_CountByCategory(ITEM_KIND_MELEE) > 1 ? 1 : 0;
    return 1;
}

void Inv_SortSlotsByPriority() {
    // Nothing is reordered; only the selection bits of the active list change. Old marks are
    // cleared even when there is no list to go through.
    Inv_ClearSelectionBitset();
    for (int32_t i = 0; g_InvItemPtr != nullptr && i < g_InvSlotLimit; ++i) {
        if (Inv_IsIlkaInventorySlotReserved(i) != 0 || Inv_IsSlotSelectable(i) == 0) continue;
        const ItemDataRecord* record = Inv_LookupActiveListData(i);
        // The flags are compared as a number, so ITEM_FLAG_NO_STORAGE or any higher bit excludes
        // the item, not just that one flag.
        if (record != nullptr && record->flags >= ITEM_FLAG_NO_STORAGE) continue;
        Inv_SetSelectionBit(i);
    }
}

int32_t Inv_InitSlotDisplay(int32_t* flag, int32_t* index) {
    if (flag == nullptr || index == nullptr) return -1;
    return KeepingActiveList([&] {
        // The search starts at entry 0 and only steps over `skip`. With entries 2 and 5 marked,
        // *index 2 gives 5 and *index 5 gives 2.
        auto firstMarked = [](int32_t skip) {
            for (int32_t i = 0; i < g_InvSlotLimit; ++i) {
                if (i != skip && Inv_TestSelectionBit(i) != 0) return i;
            }
            return -1;
        };
        const int32_t list = *flag != 0 ? 1 : 0;
        Inv_SelectActiveList(list);
        // Selecting a list may not take effect, so the active list is checked before its marks are
        // trusted. When neither list has another marked entry, -1 is returned and *flag and *index
        // keep their values.
        if (Inv_IsActiveListOverrideSelected() == list) {
            int32_t found = firstMarked(*index);
            if (found >= 0) return *index = found;
        }
        Inv_SelectActiveList(1 - list);
        if (Inv_IsActiveListOverrideSelected() == 1 - list) {
            int32_t found = firstMarked(-1);
            if (found >= 0) {
                *flag = 1 - list;
                return *index = found;
            }
        }
        return -1;
    });
}

int32_t Inv_BuildCompatibleWeaponBitset(int32_t source) {
    const ItemDataRecord* record = Inv_LookupActiveListData(source);
    // A source without a record leaves the old marks standing. A source whose kind has no
    // ammunition category gets further: the marks of both lists are cleared and the result is 0.
    if (record == nullptr) return 0;
    const int32_t sourceList = Inv_IsActiveListOverrideSelected();
    const int32_t category = AmmoCategory(record->kind);
    const bool firearm = IsFirearm(record->kind);
    return KeepingActiveList([&] {
        int32_t marked = 0;
        for (int32_t pass = 0; pass < 2; ++pass) {
            const int32_t list = pass == 0 ? sourceList : 1 - sourceList;
            Inv_SelectActiveList(list);
            if (Inv_IsActiveListOverrideSelected() != list) continue;
            Inv_ClearSelectionBitset();
            if (category == 0) continue;
            for (int32_t i = 0; i < g_InvSlotLimit; ++i) {
                if (list == sourceList && i == source) continue;
                int32_t kind = Inv_GetActiveListItemType(i);
                // A firearm pairs only with loose records, never with another firearm, while a
                // loose record pairs with both. So kind 6 (category 2) marks entries of kind 20,
                // and kind 20 marks kinds 6 and 20 but not itself.
                bool partner = IsAmmoRecordKind(kind) || (!firearm && IsFirearm(kind));
                if (!partner || AmmoCategory(kind) != category) continue;
                Inv_SetSelectionBit(i);
                ++marked;
            }
        }
        return marked;
    });
}

int32_t Inv_SetupSlotDisplay(uint32_t mask) {
    return KeepingActiveList([mask] {
        int32_t count = 0;
        // Bit 0x100 limits the count to the bag. With one modified item of kind 1 in each list and
        // no others, mask 0x002 counts 2 and returns 1, while 0x102 counts 1 and returns 0.
        for (int32_t list = 0; list < ((mask & 0x100u) != 0 ? 1 : 2); ++list) {
            Inv_SelectActiveList(list);
            if (Inv_IsActiveListOverrideSelected() != list) continue;
            for (int32_t i = 0; i < g_InvSlotLimit; ++i) {
                const ItemDataRecord* record = Inv_LookupActiveListData(i);
                if (record != nullptr && record->tailCount > 0 && (mask & (1u << (record->kind & 31))) != 0) ++count;
            }
        }
        return count > 1 ? 1 : 0;
    });
}

// ---- Using and equipping ---------------------------------------------------------

void Inv_BuildEquipSlotDisplay(int32_t index) {
    ItemDataRecord* record = Inv_LookupActiveListData(index);
    if (record == nullptr) return;
    // The code is read now because the entry may be gone once the item is removed, and the battle
    // entry needs it together with the index to give the item back.
    const int16_t code = static_cast<int16_t>(Inv_GetActiveListItem(index));
    if (Menu_GetBattleEquipMode() != 0) {
        BattleCmdEntry* entry = BattleCmd_AllocSlot();
        *entry = BattleCmdEntry{};
        entry->opcode = 0;
        entry->payload.inventory_restore.item_id = code;
        entry->payload.inventory_restore.slot_index = static_cast<int16_t>(index);
        int16_t result = code;
        Inv_SetActiveList(0, &result);
        // A mod may keep the item in the bag; then nothing was taken, and the
        // entry says so, so that an undo gives nothing back.
        if (Inv_RemoveActiveListItem(index) == 0) entry->payload.inventory_restore.item_id = 0;
        return;
    }
    // Outside battle only effect 1 uses up the item here. Its itemId is read before the removal,
    // and the mask is rebuilt afterwards because the entries have changed. The other effects only
    // open a further view or menu step and leave the item in the list.
    switch (UseEffect(*record)) {
    case 1:
        BattleCmd_CommitAndSyncAmmo(record->itemId);
        Inv_RemoveActiveListItem(index);
        Inv_RebuildSelectableMask();
        break;
    case 2: Menu_OpenSkillSelectionView(); break;
    case 4:
    case 5:
    case 6: Menu_StepInventoryRoot(254, index, -1); break;
    case 12:
    case 13:
    case 14: Menu_StepInventoryRoot(512, index, -1); break;
    default: break;
    }
}

void Inv_DropCurrentSelectionItem() {
    MenuWidgetNode* list = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, 1);
    if (list == nullptr) return;
    // The grid cell serves directly as an index into the active list, whereas
    // Inv_FetchSelectedInventoryItem translates its cell through the packed list.
    Inv_RemoveActiveListItem(MenuWidget_GridCellIndex(list));
}

int32_t Inv_FetchSelectedInventoryItem() {
    for (int32_t id : {7, 13, 16}) {
        MenuWidgetNode* list = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, id);
        if (list != nullptr) return Inv_GetPackedListItem(MenuWidget_GridCellIndex(list));
    }
    return -1;
}

int32_t Inv_ArmourBagSlots(const ItemDataRecord* record) {
    if (record == nullptr) return 0;
    for (int32_t i = 0; i < TailCount(*record); ++i) {
        int32_t slots = BagSlotsOfCode(record->tailData[i]);
        // The first modification that gives slots decides and later ones are not added. Tail codes
        // 1, 41, 10 give 2, since 41 & 31 = 9 and the 10 is never reached.
        if (slots != 0) return slots;
    }
    return 0;
}

int32_t Inv_GetSlotItemData(int32_t i) {
    // The bag is selected and stays selected on return, even when the call refuses.
    Inv_SelectActiveList(0);
    if (i < 0 || i >= Inv_GetPackedListCount()) return 0;
    const int32_t entry = Inv_GetPackedListItem(i);
    const ItemDataRecord* chosen = Inv_LookupActiveListData(entry);
    if (chosen == nullptr || chosen->kind != ITEM_KIND_ARMOR) return 0;

    const int32_t previous = Ilka().equipped_armor_slot;
    ItemDataRecord* previousRecord = previous >= 0 ? Inv_LookupActiveListData(previous) : nullptr;
    // Positive when the bag shrinks: going from armour that gives 4 slots to one that gives 1
    // makes this 3. Zero or below needs no compaction.
    const int32_t lost = Inv_ArmourBagSlots(previousRecord) - Inv_ArmourBagSlots(chosen);

    Ilka().equipped_armor_slot = static_cast<int8_t>(entry);
    const int32_t status = Inv_CheckFreeSlotCapacity(lost);
    if (status != 1) {
        // The bag would drop items: the equipment stays as it was and the
        // bag is left alone.
        g_InvPendingCompactCount = 0;
        Ilka().equipped_armor_slot = static_cast<int8_t>(previous);
        return status;
    }
    if (lost > 0) Inv_CompactActiveListSlots();
    g_InvPendingCompactCount = 0;
    // The entry is pushed only once the change is certain, and it holds the armour worn before, or
    // null if there was none.
    BattleCmdEntry* pushed = BattleCmd_AllocSlot();
    *pushed = BattleCmdEntry{};
    pushed->opcode = 3;
    BattleCmd_SetEquipRecord(*pushed, previousRecord);
    Inv_SetActiveList(3, nullptr);
    return status;
}

// ---- Modification moves ----------------------------------------------------------

int32_t Inv_ModificationTargetSlot(const ItemDataRecord& target, int32_t code) {
    const int32_t count = TailCount(target);
    // Codes of 32 and up carry a family in their top three bits. With tail codes 0x21 and 0, code
    // 0x28 takes slot 0, because both are family 0x20, even though slot 1 is free. A code below 32
    // only ever takes a free slot.
    if (code >= 32) {
        for (int32_t i = 0; i < count; ++i) {
            if ((target.tailData[i] & 0xE0) == (code & 0xE0)) return i;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        if ((target.tailData[i] & 31) == 0) return i;
    }
    return -1;
}

int32_t Inv_CheckItemEquippable(int32_t which, int32_t m) {
    if (which < 0 || which > 1) return kModMoveNoRoomInBag;
    return KeepingActiveList([&] {
        const Selection a = SelectionAt(which);
        const Selection b = SelectionAt(1 - which);
        // Bad indexes share the status for a lack of bag room, so that status alone does not prove
        // the bag is full.
        if (a.record == nullptr || b.record == nullptr) return kModMoveNoRoomInBag;
        if (m >= TailCount(*a.record)) return kModMoveNoRoomInBag;
        int32_t code = 0;
        int32_t target = -1;
        if (m >= 0) {
            if (b.record->tailCount == 0) return kModMoveNoSlot;
            code = a.record->tailData[m];
            for (int32_t i = 0; i < TailCount(*b.record); ++i) {
                if (b.record->tailData[i] == code) return kModMoveAlreadyHeld;
            }
            target = Inv_ModificationTargetSlot(*b.record, code);
            if (target < 0) return kModMoveNoSlot;
        }
        // Giving up worn armour costs all the bag slots it provides, whichever modification is
        // being moved. If the bag cannot spare them, the status tells whether the moved
        // modification is itself the one that gives the slots; with m below 0 it never is.
        if (IsEquippedArmour(a)) {
            int32_t holder = -1;
            for (int32_t i = 0; i < TailCount(*a.record) && holder < 0; ++i) {
                if (BagSlotsOfCode(a.record->tailData[i]) != 0) holder = i;
            }
            if (holder >= 0) {
                if (BagHasRoomToLose(BagSlotsOfCode(a.record->tailData[holder]))) return kModMoveAllowed;
                return holder == m ? kModMoveNoRoomInBag : kModMoveArmourKeepsRoom;
            }
        }
        if (m >= 0 && IsEquippedArmour(b)) {
            // The armour's bag slots after the code takes its place: a
            // replaced code may be the one that gave them.
            ItemDataRecord after = *b.record;
            after.tailData[target] = static_cast<uint8_t>(code);
            const int32_t lose = Inv_ArmourBagSlots(b.record) - Inv_ArmourBagSlots(&after);
            return BagHasRoomToLose(lose) ? kModMoveAllowed : kModMoveNoRoomInBag;
        }
        return kModMoveAllowed;
    });
}

int32_t Inv_TransferItemBetweenLists(int32_t which, int32_t m, int32_t flags, int32_t cost) {
    if (which < 0 || which > 1) return 0;
    const int32_t before = Inv_IsActiveListOverrideSelected();
    const Selection source = SelectionAt(which);
    const Selection target = SelectionAt(1 - which);
    // Reading the selections switched lists, so the caller's list is put back before the checks
    // below can return. Both selections naming the same record is refused, as an item cannot be
    // its own target.
    Inv_SelectActiveList(before);
    if (source.record == nullptr || target.record == nullptr || source.record == target.record) return 0;
    if (m >= TailCount(*source.record)) return 0;

    // Refusals by a guard or for want of a slot show this notification; the checks on the
    // selections above return 0 silently.
    const auto refuse = [] {
        Menu_CreateNotificationDialog(kToolRefusedNotification, 0);
        return 0;
    };
    if (GuardRefuses(2, nullptr, static_cast<uint32_t>(which))) return refuse();
    // The hook receives a copy of the arguments. The steps below go on with the function's own
    // parameters, so changing the copy does not alter the action.
    VnHookToolTransfer transfer{static_cast<uint32_t>(which), m, flags, cost};
    vn_hook_dispatch(VN_HOOK_TOOL_TRANSFER, &transfer);
    if (GuardRefuses(1, source.record, 0) || GuardRefuses(1, target.record, 0)) return refuse();

    ItemDataRecord& from = *source.record;
    ItemDataRecord& to = *target.record;
    if (m < 0) {
        for (int32_t s = 0; s < 3; ++s) {
            // Bonuses move first because the target's capacity below includes its bonus. For
            // example, a source with base 12, bonus 6 and 18 rounds raises a target of base 10
            // holding 10 rounds to capacity 16; the surplus 18 - 12 = 6 then fits exactly, and
            // nothing goes to the loose ammunition.
            to.bonusStats[s] = static_cast<int16_t>(std::min(to.bonusStats[s] + from.bonusStats[s], kItemMaxStat));
            from.bonusStats[s] = 0;
        }
        const int32_t keep = from.baseStats[2];
        if (from.kind != ITEM_KIND_ARMOR && from.ammo > keep) {
            const int32_t surplus = from.ammo - keep;
            const int32_t room = std::max(Capacity(to) - int32_t(to.ammo), 0);
            const int32_t into = std::min(surplus, room);
            to.ammo = static_cast<uint16_t>(to.ammo + into);
            AddToLoose(AmmoCategory(from.kind), surplus - into);
            from.ammo = static_cast<uint16_t>(keep);
        }
    } else {
        const int32_t code = from.tailData[m];
        // The slot is found before either record is written, so a refusal here leaves both
        // untouched. Writing 0 to the source afterwards makes its slot free for another
        // modification.
        const int32_t slot = Inv_ModificationTargetSlot(to, code);
        if (slot < 0) return refuse();
        to.tailData[slot] = static_cast<uint8_t>(code);
        from.tailData[m] = 0;
    }

    // Bit 0 of flags picks the other tool kind and also spares the source item; bit 1 takes the
    // tool from the workshop storage. A cost above 998 uses up no tool.
    if (cost <= 998) UseUpTool((flags & 1) != 0 ? ITEM_KIND_TOOL_KEEP : ITEM_KIND_TOOL, (flags & 2) != 0);
    if ((flags & 1) == 0) ConsumeSource(source);
    Inv_SelectActiveList(before);
    return 1;
}

int32_t Inv_InitHollisStorage() {
    return KeepingActiveList([] {
        const Selection first = SelectionAt(0);
        const Selection second = SelectionAt(1);
        if (first.record == nullptr || second.record == nullptr) return 0;
        // Only the contents of the two records are kept. Loose ammunition, the used tool and the
        // list entries themselves are not part of the copy.
        g_InvSavedSelectionRecord0 = *first.record;
        g_InvSavedSelectionRecord1 = *second.record;
        g_InvSelectedItemIndex = 0;
        g_InvSwapTargetIndex = 0;
        g_InvSwapSourceList = 0;
        return 1;
    });
}

int32_t Inv_BuildStorageDisplay() {
    return KeepingActiveList([] {
        const Selection first = SelectionAt(0);
        const Selection second = SelectionAt(1);
        // Both records are checked before either is written, so there is no half restore. The
        // copies go to whatever the selections name now, so the selections must still be those
        // that were saved.
        if (first.record == nullptr || second.record == nullptr) return 0;
        *first.record = g_InvSavedSelectionRecord0;
        *second.record = g_InvSavedSelectionRecord1;
        return 1;
    });
}

// ---- Ammunition moves ------------------------------------------------------------

int32_t Inv_BuildDisplayFromList(int32_t leftList, int32_t leftIndex, int32_t rightList, int32_t rightIndex) {
    return KeepingActiveList([&] {
        auto at = [](int32_t list, int32_t index) -> ItemDataRecord* {
            Inv_SelectActiveList(list != 0 ? 1 : 0);
            // Without this check a missing override list would let the index pick an item from the
            // bag instead.
            if (Inv_IsActiveListOverrideSelected() != (list != 0 ? 1 : 0)) return nullptr;
            return Inv_LookupActiveListData(index);
        };
        ItemDataRecord* left = at(leftList, leftIndex);
        ItemDataRecord* right = at(rightList, rightIndex);
        if (left == nullptr || right == nullptr) return 0;
        g_InvCompareLeftItem = left;
        g_InvCompareRightItem = right;
        for (ItemDataRecord* copy : {&g_InvCompareSlotLeft, &g_InvCompareSlotRight}) {
            *copy = copy == &g_InvCompareSlotLeft ? *left : *right;
            // The working copies start with no loose ammunition involved: no reserve rounds and no
            // loose record named. The live records are not touched.
            copy->reserveAmmo = 0;
            copy->tailData[kItemMaxTail] = 0;
        }
        return 1;
    });
}

int32_t Inv_SpendAmmo(int32_t amount) {
    ItemDataRecord& giver = amount >= 0 ? g_InvCompareSlotLeft : g_InvCompareSlotRight;
    ItemDataRecord& receiver = amount >= 0 ? g_InvCompareSlotRight : g_InvCompareSlotLeft;
    int32_t move = amount >= 0 ? amount : -amount;
    int32_t result = 0;
    // The giver's stock limits the move first, then the receiver's room, and the second result
    // replaces the first. With 10 rounds left, 25 right, capacity 30 and amount 12, the move is
    // cut to 10 and then to 5; the copies end at 5 and 30 and the result is 2.
    if (giver.ammo < move) {
        move = giver.ammo;
        result = 1;
    }
    const int32_t capacity = Capacity(receiver);
    if (receiver.ammo + move > capacity) {
        move = std::max(capacity - int32_t(receiver.ammo), 0);
        result = 2;
    }
    receiver.ammo = static_cast<uint16_t>(receiver.ammo + move);
    giver.ammo = static_cast<uint16_t>(giver.ammo - move);
    // A giver that runs dry takes its reserve rounds as its own ammunition, and the reserve drops
    // to 0, so the commit will not also credit them to the loose record.
    if (giver.ammo == 0) {
        giver.ammo = giver.reserveAmmo;
        giver.reserveAmmo = 0;
    }
    return result;
}

int32_t Inv_StepScrollDisplay() {
    ItemDataRecord* left = g_InvCompareLeftItem;
    ItemDataRecord* right = g_InvCompareRightItem;
    if (left == nullptr || right == nullptr) return 0;
    // Equal counts mean there is nothing to commit. After a commit the copies match the records,
    // so calling again returns 0 and pushes no second entry.
    if (g_InvCompareSlotLeft.ammo == left->ammo && g_InvCompareSlotRight.ammo == right->ammo) return 0;

    // Only one reserve is handled per commit, and the left copy's comes first. A reserve with no
    // valid loose record refuses here, before anything has been changed.
    const ItemDataRecord& withReserve =
        g_InvCompareSlotLeft.reserveAmmo != 0 ? g_InvCompareSlotLeft : g_InvCompareSlotRight;
    const int32_t reserve = withReserve.reserveAmmo;
    const int32_t looseByte = withReserve.tailData[kItemMaxTail];
    if (reserve != 0 && (looseByte < 1 || looseByte > 9)) return 0;

    // The old counts must be taken before the loose record and the two items are written, or the
    // entry would restore the new values. The third record stays null when no loose ammunition
    // takes part.
    BattleCmdAmmoRestore restore{{left, right, nullptr}, {left->ammo, right->ammo, 0}};
    if (reserve != 0) {
        ItemDataRecord& loose = LooseRecord(looseByte);
        restore.records[2] = &loose;
        restore.ammo[2] = loose.ammo;
        loose.ammo = static_cast<uint16_t>(std::min(int32_t(loose.ammo) + reserve, Capacity(loose)));
    }
    BattleCmdEntry* entry = BattleCmd_AllocSlot();
    *entry = BattleCmdEntry{};
    entry->opcode = 4;
    BattleCmd_SetAmmoRestore(*entry, restore);

    std::memcpy(left, &g_InvCompareSlotLeft, sizeof *left);
    std::memcpy(right, &g_InvCompareSlotRight, sizeof *right);

    ItemDataRecord* weapon = nullptr;
    KeepingActiveList([&] {
        Inv_SelectActiveList(0);
        if (Ilka().equipped_weapon_slot >= 0) weapon = Inv_LookupActiveListData(Ilka().equipped_weapon_slot);
    });
    // Records are compared by address, so this asks whether the equipped weapon itself took part
    // in the move, not merely an item of the same kind.
    if (weapon != nullptr && (weapon == left || weapon == right)) {
        Inv_SetActiveList(5, weapon);
    } else {
        Inv_SetActiveList(7, nullptr);
    }
    return 1;
}
