/*
 * Runs item operations on one active list, the bag or an override, reached through g_InvItemPtr
 * and g_InvSlotLimit. An entry is a 16-bit code that Inv_LookupData turns into a shared base
 * record, an equipment instance in the save or a loose-ammunition record. Inv_SelectActiveList has
 * to set the list up first, as the pointer starts out null; several functions select the bag
 * themselves and leave it selected. Bag slots lost with a removed armour go through a pending
 * count, which Inv_CheckFreeSlotCapacity stores and Inv_CompactActiveListSlots uses up.
 */
#include "item/inventory.h"

#include <algorithm>

#include "draw/resident_pack.h"
#include "host/vn_hooks.h"
#include "lumo/log.h"
#include "menu/save_state.h"
#include "script/script.h"

int16_t* g_InvItemPtr = nullptr;
int32_t g_InvSlotLimit = 0;
uint32_t* g_InvSelectionBits = g_InvSelectionBitStorage;
int32_t g_InvSelectionBitWords = kBagSelectionWords;
uint32_t g_InvSelectionBitStorage[kBagSelectionWords];
uint32_t g_InvStorageSelectionBits[kOverrideSelectionWords];
int16_t* g_InvActiveListOverride = nullptr;
int32_t g_InvOverrideSlotLimit = 0;
InventoryItemWorkspace g_InventoryItemWorkspace;
int32_t g_InvSavedSelectionIndex[2];
int32_t g_InvSavedSelectionFromStorage[2];
int32_t g_InvBonusSlotCount = 0;
int32_t g_InvCategoryBaseItemId = 0;
int32_t g_InvPackedListCount = 0;
int32_t g_InvPackedListCursor = 0;
int32_t g_InvPendingCompactCount = 0;
int32_t g_MenuBattleEquipMode = 0;
// Both ends of a pair count, so {28, 33} covers six words. Inv_RebuildSelectionBitset keeps the
// equipment records named in these words; an instance code in a script word outside them does not
// protect its record.
const int16_t g_InvItemTableRanges[8][2] = {{28, 33},   {49, 53},   {58, 63},   {68, 73},
                                            {90, 96},   {98, 99},   {263, 300}, {312, 337}};

namespace {

// The packed display list uses the first half of the workspace's array.
constexpr int32_t kPackedListMax = 50;

IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }
InventoryRuntime& Inventory() { return g_SaveRuntimeState.player.runtime.inventory; }
int16_t* Bag() { return Inventory().slots; }
// Compares addresses, so an override and a list set by a mod both count as "not the bag".
bool BagActive() { return g_InvItemPtr == Bag(); }

bool IsInstanceCode(int32_t code) { return code >= kItemCodeInstanceFirst && code <= kItemCodeInstanceLast; }
bool IsAmmoCode(int32_t code) { return code >= kItemCodeAmmoFirst && code <= kItemCodeAmmoLast; }

// Code 512 maps to element 1 and 520 to element 9. There is no range check here: callers test
// IsAmmoCode or build the code from a category of 0 to 2.
ItemDataRecord& AmmoRecord(int32_t code) { return g_InventoryItemWorkspace.ammo[code - (kItemCodeAmmoFirst - 1)]; }

// The active list is read through the globals every time: a mod may have
// pointed them at a list of its own.
bool InList(int32_t index) { return g_InvItemPtr != nullptr && index >= 0 && index < g_InvSlotLimit; }

// Searches the active list, which need not be the bag; -1 means full or no list.
int32_t FirstEmptyEntry() {
    for (int32_t i = 0; g_InvItemPtr != nullptr && i < g_InvSlotLimit; ++i) {
        if (g_InvItemPtr[i] == 0) return i;
    }
    return -1;
}

int32_t FirstFreeEquipmentRecord() {
    for (int32_t n = 0; n < kEquipmentRecords; ++n) {
        // A zero iconId is what marks a record as free. The other fields may still hold the old
        // item.
        if (Inventory().equipment[n].iconId == 0) return n;
    }
    return -1;
}

// Stat 3 (the capacity) as used: base + bonus, 999 from 1000 up.
int32_t Capacity(const ItemDataRecord& record) {
    // A sum of 990 + 10 gives 999, and a negative sum gives 0, so callers can subtract from the
    // result without meeting a negative capacity.
    int32_t stat = record.baseStats[2] + record.bonusStats[2];
    if (stat >= 1000) return kItemMaxStat;
    return std::max(stat, 0);
}

// Loose-ammunition category of a weapon or ammunition kind; -1 for others.
int32_t WeaponAmmoCategory(int32_t kind) {
    // Kinds 1 to 4 all share category 0 with kind 5, while 6 gives 1 and 7 gives 2. Kinds 8 and 9
    // use no ammunition and get -1.
    if (kind >= 1 && kind <= 4) return 0;
    if (kind >= 5 && kind <= 7) return kind - 5;
    return -1;
}

// Counts the bag itself up to its current limit, whichever list is active.
int32_t UsedBagSlots() {
    int32_t limit = Inv_GetIlkaSlotLimit();
    int32_t used = 0;
    for (int32_t i = 0; i < limit; ++i) used += Bag()[i] != 0 ? 1 : 0;
    return used;
}

int32_t FreeBagSlots() { return Inv_GetIlkaSlotLimit() - UsedBagSlots(); }

// A base item of kind 1-9 becomes a fresh instance; -1 when no record is free.
int32_t MakeInstance(const ItemDataRecord& base) {
    int32_t n = FirstFreeEquipmentRecord();
    if (n < 0) return -1;
    // The whole record is copied, so rounds, flags and stats changed later belong to this one item
    // and leave the base record alone. The copied iconId is also what marks the record as taken.
    Inventory().equipment[n] = base;
    return kItemCodeInstanceFirst + n;
}

// The item id an entry stands for: the code of a base item, an instance's
// `itemId`; 0 for other codes.
int32_t EntryItemId(int32_t code) {
    if (code >= 1 && code <= 255) return code;
    if (IsInstanceCode(code)) return Inventory().equipment[code - kItemCodeInstanceFirst].itemId;
    return 0;
}

}  // namespace

// ---- Battle equip mode -------------------------------------------------------

void Menu_SetBattleEquipMode(int32_t mode) { g_MenuBattleEquipMode = mode; }
int32_t Menu_GetBattleEquipMode() { return g_MenuBattleEquipMode; }

// ---- Lists and selection -----------------------------------------------------

void Inv_SelectActiveList(int32_t useOverride) {
    if (useOverride != 0 && g_InvActiveListOverride != nullptr) {
        g_InvItemPtr = g_InvActiveListOverride;
        // 128 entries is also what the four selection words can mark (4 * 32 bits).
        g_InvSlotLimit = std::clamp(g_InvOverrideSlotLimit, 0, kOverrideListMax);
        g_InvSelectionBits = g_InvStorageSelectionBits;
        g_InvSelectionBitWords = kOverrideSelectionWords;
        return;
    }
    g_InvItemPtr = Bag();
    // The limit is worked out again at each selection of the bag, so a change to
    // g_InvBonusSlotCount reaches g_InvSlotLimit here.
    g_InvSlotLimit = Inv_GetIlkaSlotLimit();
    g_InvSelectionBits = g_InvSelectionBitStorage;
    g_InvSelectionBitWords = kBagSelectionWords;
}

// Notes the list without making it active; that takes Inv_SelectActiveList(1). The pointer is
// kept, not the contents, so the array must outlive its use as the override.
void Inv_SetActiveListOverride(int16_t* items, int32_t count) {
    g_InvActiveListOverride = items;
    g_InvOverrideSlotLimit = items != nullptr ? std::clamp(count, 0, kOverrideListMax) : 0;
}

void Inv_ResetActiveList() {
    g_InvActiveListOverride = nullptr;
    g_InvOverrideSlotLimit = 0;
    Inv_SelectActiveList(0);
}

int32_t Inv_IsActiveListOverrideSelected() { return BagActive() ? 0 : 1; }

int32_t Inv_IsIlkaInventorySlotReserved(int32_t index) {
    // The test for a negative index matters: an equipped slot of -1 means nothing is equipped, and
    // index -1 would otherwise match it.
    if (!BagActive() || index < 0) return 0;
    return (index == Ilka().equipped_weapon_slot || index == Ilka().equipped_armor_slot) ? 1 : 0;
}

int32_t Inv_GetIlkaSlotLimit() {
    // The sum is capped as a whole: 12 + 4 gives 16, while 48 + 4 gives 50, the size of the array.
    return std::clamp(int32_t(Ilka().inventory_slot_count) + g_InvBonusSlotCount, 0, kBagSlots);
}

int32_t Inv_GetBonusSlotCount() { return g_InvBonusSlotCount; }

void Inv_SetIlkaSlotCount(int32_t count) {
    Ilka().inventory_slot_count = static_cast<uint8_t>(std::clamp(count, 0, kBagSlots));
    // A smaller limit moves no entries. Those past it stay in the array but drop out of searches
    // and counts.
    if (BagActive()) g_InvSlotLimit = Inv_GetIlkaSlotLimit();
}

void Inv_RememberSelection(int32_t slot, int32_t index) {
    if (slot < 0 || slot > 1) return;
    g_InvSavedSelectionIndex[slot] = index;
    g_InvSavedSelectionFromStorage[slot] = Inv_IsActiveListOverrideSelected();
}

int32_t Inv_RestoreSelection(int32_t slot) {
    if (slot < 0 || slot > 1) return -1;
    // If the override has been dropped since the selection was remembered, the bag is selected
    // instead. The index comes back as it was saved and is not checked against the list now
    // active.
    Inv_SelectActiveList(g_InvSavedSelectionFromStorage[slot] != 0 && g_InvActiveListOverride != nullptr ? 1 : 0);
    return g_InvSavedSelectionIndex[slot];
}

void Inv_SetSelectionBit(int32_t i) {
    if (g_InvSelectionBits == nullptr || i < 0 || i >= g_InvSelectionBitWords * 32) return;
    // Bit 37, for example, is bit 5 of word 1.
    g_InvSelectionBits[i >> 5] |= 1u << (i & 31);
}

int32_t Inv_TestSelectionBit(int32_t i) {
    if (g_InvSelectionBits == nullptr || i < 0 || i >= g_InvSelectionBitWords * 32) return 0;
    return (g_InvSelectionBits[i >> 5] >> (i & 31)) & 1u;
}

void Inv_ClearSelectionBitset() {
    for (int32_t w = 0; g_InvSelectionBits != nullptr && w < g_InvSelectionBitWords; ++w) g_InvSelectionBits[w] = 0;
}

// ---- Lookups -----------------------------------------------------------------

ItemDataRecord* Inv_LookupData(int32_t code) {
    // Item codes start at 1 and base records at 0. A base record is shared by every entry with
    // that code, so a write through the returned pointer affects them all.
    if (code >= 1 && code <= 255) return Item_LookupBaseData(code - 1);
    if (IsInstanceCode(code)) return &Inventory().equipment[code - kItemCodeInstanceFirst];
    if (IsAmmoCode(code)) return &AmmoRecord(code);
    return nullptr;
}

ItemDataRecord* Inv_LookupActiveListData(int32_t index) {
    if (!InList(index)) return nullptr;
    return Inv_LookupData(g_InvItemPtr[index]);
}

ItemDataRecord* Inv_LookupItemData(int32_t index) { return Inv_LookupData(g_InvActiveItemList[index]); }

int32_t Inv_GetActiveListItem(int32_t index) { return g_InvItemPtr[index]; }

int32_t Inv_GetActiveListItemType(int32_t index) {
    const ItemDataRecord* record = Inv_LookupActiveListData(index);
    return record != nullptr ? record->kind : 0;
}

int32_t Item_GetBaseType(int32_t id) {
    const ItemDataRecord* record = Item_LookupBaseData(id - 1);
    return record != nullptr ? record->kind : 0;
}

int32_t Inv_GetWeaponCategoryAmmoBase(int32_t category) {
    if (category < 0 || category > 2) return 0;
    return AmmoRecord(kItemCodeAmmoFirst + category).ammo;
}

const uint8_t* Inv_LookupRecordDisplayName(const ItemDataRecord* record) {
    if (record == nullptr) return nullptr;
    // One stored name per class is enough because Inv_ClearEquipFlagForKind leaves the mark on a
    // single record of the class.
    if ((record->flags & ITEM_FLAG_CUSTOM_NAME) != 0) {
        return g_SaveRuntimeState.cursorMetadata[record->kind == ITEM_KIND_ARMOR ? 1 : 0].text;
    }
    return Text_LookupTable8(record->itemId - 1);
}

const uint8_t* Inv_LookupCodeDisplayName(int32_t code) {
    if (code >= 1 && code <= 255) return Text_LookupTable8(code - 1);
    // Codes 512-520 are three copies of the three categories in turn: a later
    // copy is named by its category, not by the items after the ammunition.
    if (IsAmmoCode(code)) return Text_LookupTable8(g_InvCategoryBaseItemId + (code - kItemCodeAmmoFirst) % 3 - 1);
    if (IsInstanceCode(code)) return Inv_LookupRecordDisplayName(&Inventory().equipment[code - kItemCodeInstanceFirst]);
    return nullptr;
}

const uint8_t* Inv_LookupActiveListDisplayData(int32_t index) {
    if (!InList(index)) return nullptr;
    return Inv_LookupCodeDisplayName(g_InvItemPtr[index]);
}

// ---- Counting and finding ----------------------------------------------------

int32_t Inv_CountByCategory(int32_t kind) {
    int32_t count = 0;
    for (int32_t i = 0; g_InvItemPtr != nullptr && i < g_InvSlotLimit; ++i) {
        const ItemDataRecord* record = Inv_LookupData(g_InvItemPtr[i]);
        if (record != nullptr && record->kind == kind) ++count;
    }
    return count;
}

int32_t Inv_CountByValue(int32_t id) {
    if (id <= 0) return 0;
    // For the three loose-ammunition items the answer is the number of rounds, not of entries.
    // With a base id of 200, id 201 reads record 513. A base id of 0 turns this case off.
    if (g_InvCategoryBaseItemId > 0 && id >= g_InvCategoryBaseItemId && id <= g_InvCategoryBaseItemId + 2) {
        return AmmoRecord(kItemCodeAmmoFirst + (id - g_InvCategoryBaseItemId)).ammo;
    }
    int32_t count = 0;
    for (int32_t i = 0; g_InvItemPtr != nullptr && i < g_InvSlotLimit; ++i) {
        if (EntryItemId(g_InvItemPtr[i]) == id) ++count;
    }
    return count;
}

int32_t Inv_CountTotal() {
    // The bag stays selected afterwards, so a caller working on an override has to select it
    // again.
    Inv_SelectActiveList(0);
    return UsedBagSlots();
}

int32_t Inv_CountHollisStorageItemType(int32_t kind) {
    int32_t count = 0;
    for (int16_t code : Inventory().storage) {
        // An instance is judged by the kind of its base item, not by the kind in its own record.
        // Ammunition codes give id 0 and are skipped.
        int32_t id = EntryItemId(code);
        if (id != 0 && Item_GetBaseType(id) == kind) ++count;
    }
    return count;
}

int32_t Inv_FindFirstEmptySlot(int32_t count) {
    Inv_SelectActiveList(0);
    int32_t need = std::max(count, 1);
    int32_t run = 0;
    for (int32_t i = 0; i < g_InvSlotLimit; ++i) {
        // An occupied entry restarts the run. With count 3 and only entry 0 occupied, the run
        // reaches 3 at i = 3 and the result is 1. A count below 1 is taken as 1.
        run = g_InvItemPtr[i] == 0 ? run + 1 : 0;
        if (run == need) return i - need + 1;
    }
    return -1;
}

int32_t Inv_FindIndexByData(const ItemDataRecord* record) {
    for (int32_t i = 0; g_InvItemPtr != nullptr && i < g_InvSlotLimit; ++i) {
        int32_t code = g_InvItemPtr[i];
        // Records are compared by address. Entries with the same base code share a record, so the
        // first of them is found; an instance matches only its own entry.
        if (record == nullptr ? code == 0 : (code != 0 && Inv_LookupData(code) == record)) return i;
    }
    return -1;
}

// Finding here also removes: the first bag entry with this code goes through
// Inv_RemoveActiveListItem. The result is 1 when that returns non-zero, 0 when it returns 0, and
// -1 when no entry has the code.
int32_t Inv_FindItemById(int32_t code) {
    Inv_SelectActiveList(0);
    if (code == 0) return -1;
    for (int32_t i = 0; i < g_InvSlotLimit; ++i) {
        // A mod may keep the entry (an answered removal with result 0, or the
        // equipment guard); reporting that as removed would have callers that
        // use items up until none is held repeat forever.
        if (g_InvItemPtr[i] == code) return Inv_RemoveActiveListItem(i) != 0 ? 0 : 1;
    }
    return -1;
}

// ---- Packed display list -----------------------------------------------------

void Inv_BuildFilteredPackedList(uint32_t mask) {
    int32_t n = 0;
    for (int32_t i = 0; g_InvItemPtr != nullptr && i < g_InvSlotLimit && n < kPackedListMax; ++i) {
        int32_t kind = Inv_GetActiveListItemType(i);
        // Bit k of the mask stands for kind k, and the list stores positions in the active list,
        // not item codes. Empty entries have kind 0, so bit 0 of the mask lists them too. The
        // positions go stale once entries move.
        if ((mask & (1u << (kind & 31))) != 0) g_InventoryItemWorkspace.packed[n++] = static_cast<int16_t>(i);
    }
    g_InvPackedListCount = n;
    g_InvPackedListCursor = 0;
}

void Inv_BuildFilteredPackedListExcluding(uint32_t mask, int32_t excluded) {
    int32_t n = 0;
    for (int32_t i = 0; g_InvItemPtr != nullptr && i < g_InvSlotLimit && n < kPackedListMax; ++i) {
        if (i == excluded) continue;
        const ItemDataRecord* record = Inv_LookupActiveListData(i);
        // Lists only entries whose record has tail data. Empty entries have no record, so bit 0 of
        // the mask does not bring them in here.
        if (record == nullptr || record->tailCount == 0) continue;
        if ((mask & (1u << (record->kind & 31))) != 0) g_InventoryItemWorkspace.packed[n++] = static_cast<int16_t>(i);
    }
    g_InvPackedListCount = n;
    g_InvPackedListCursor = 0;
}

int32_t Inv_GetPackedListItem(int32_t i) {
    // Out of range gives 0, which is also a valid position, so callers need to compare i with the
    // count first.
    if (i < 0 || i >= g_InvPackedListCount || i >= kPackedListMax) return 0;
    return g_InventoryItemWorkspace.packed[i];
}

int32_t Inv_GetPackedListCount() { return g_InvPackedListCount; }
int32_t Inv_GetPackedListCursor() { return g_InvPackedListCursor; }

// ---- Adding and removing -----------------------------------------------------

int32_t Inv_AddItem(int32_t item) {
    // A mod takes the item by answering (or by clearing the code); one that
    // only changes the code without answering gets the changed item added.
    int32_t code = item;
    if (vn_hook_handled(vn_hook_dispatch(VN_HOOK_ITEM_ADD, &code)) || code == 0) return 0;

    // A code above 255 names a record that already exists. The entry just refers to it: no new
    // instance is made and no rounds are added.
    if (code > 255) {
        // Only a used instance or a loose-ammunition record can be held.
        bool storable = IsAmmoCode(code) ||
                        (IsInstanceCode(code) && Inventory().equipment[code - kItemCodeInstanceFirst].iconId != 0);
        if (!storable) {
            LUMO_LOGW("item code %d names no item; nothing added", code);
            return 0;
        }
        int32_t e = FirstEmptyEntry();
        if (e < 0) return 1;
        g_InvItemPtr[e] = static_cast<int16_t>(code);
        return 0;
    }
    if (code < 0) {
        LUMO_LOGW("item code %d names no item; nothing added", code);
        return 0;
    }

    const ItemDataRecord* base = Item_LookupBaseData(code - 1);
    if (base == nullptr) return 0;
    int32_t kind = base->kind;
    // These kinds are dropped with result 0, which a caller can't tell from a successful add.
    if (kind == 0 || kind == ITEM_KIND_NEVER_ADDED || kind > 18) return 0;

    // Kinds 1 to 9 need both an empty entry and a free equipment record. The entry is looked for
    // first, so a full list does not use up a record.
    if (kind <= ITEM_KIND_ARMOR) {
        int32_t e = FirstEmptyEntry();
        int32_t result = 1;
        if (e >= 0) {
            int32_t instance = MakeInstance(*base);
            if (instance >= 0) {
                g_InvItemPtr[e] = static_cast<int16_t>(instance);
                result = 0;
            }
        }
        // This branch leaves the bag active, whichever list received the item and even when there
        // was no room.
        Inv_SelectActiveList(0);
        return result;
    }
    if (kind >= ITEM_KIND_AMMO_ITEM_FIRST) return Inv_WriteSlotById(base);

    // Other kinds are not stacked: each item added takes an entry of its own and keeps its base
    // code.
    int32_t e = FirstEmptyEntry();
    if (e < 0) return 1;
    g_InvItemPtr[e] = static_cast<int16_t>(code);
    return 0;
}

int32_t Inv_RemoveActiveListItem(int32_t index) {
    if (!InList(index)) return 0;

    VnHookItemRemove removal{index, 0};
    // When a mod answers, its result is returned as it is and nothing below runs.
    if (vn_hook_handled(vn_hook_dispatch(VN_HOOK_ITEM_REMOVE, &removal))) return removal.result;

    int32_t code = g_InvItemPtr[index];
    VnHookEquipmentGuard guard{0, code, nullptr, 0};
    // A non-zero answer keeps the entry, and the 0 returned is the same as for an empty entry.
    if (vn_hook_dispatch(VN_HOOK_EQUIPMENT_GUARD, &guard) != 0) return 0;

    bool armour = BagActive() && Ilka().equipped_armor_slot >= 0 && index == Ilka().equipped_armor_slot;
    int32_t bonus = 0;
    // The bonus is read from the armour's record, so this has to come before the entry is cleared
    // and the record freed.
    if (armour) Inv_GetActiveSlotCount(&bonus);

    g_InvItemPtr[index] = 0;
    // Clearing iconId gives the equipment record back for reuse. For loose ammunition only the
    // entry goes; the rounds stay in the workspace record.
    if (IsInstanceCode(code)) Inventory().equipment[code - kItemCodeInstanceFirst].iconId = 0;

    if (armour) {
        Ilka().equipped_armor_slot = -1;
        // Called to store the pending count, not for its answer; the compaction on the next line
        // depends on it. The armour slot is already -1, so neither step treats the cleared entry
        // as equipped.
        Inv_CheckFreeSlotCapacity(bonus);
        Inv_CompactActiveListSlots();
        Inv_SetActiveList(3, nullptr);
    }
    return code;
}

// Unlike Inv_RemoveActiveListItem this calls no hook, frees no record and leaves the equipped
// slots alone. The returned code of an instance therefore still names a used record and can be put
// in another list.
int32_t Inv_ClearActiveListSlot(int32_t index) {
    if (!InList(index)) return 0;
    int32_t code = g_InvItemPtr[index];
    g_InvItemPtr[index] = 0;
    return code;
}

int32_t Inv_WriteSlotById(const ItemDataRecord* record) {
    if (record == nullptr) return 1;
    int32_t kind = record->kind;
    // Kinds 16 to 18 map to categories 0 to 2. A weapon kind is accepted too, in which case the
    // rounds in that weapon are what gets added.
    int32_t category = kind >= ITEM_KIND_AMMO_ITEM_FIRST && kind <= 18 ? kind - ITEM_KIND_AMMO_ITEM_FIRST
                                                                       : WeaponAmmoCategory(kind);
    if (category < 0) return 1;

    int32_t code = kItemCodeAmmoFirst + category;
    bool held = false;
    // An entry that already shows this ammunition is reused, so picking up more rounds does not
    // take another slot.
    for (int32_t i = 0; g_InvItemPtr != nullptr && i < g_InvSlotLimit && !held; ++i) held = g_InvItemPtr[i] == code;
    if (!held) {
        int32_t e = FirstEmptyEntry();
        if (e >= 0) {
            g_InvItemPtr[e] = static_cast<int16_t>(code);
            held = true;
        }
    }

    ItemDataRecord& loose = AmmoRecord(code);
    // Rounds above the capacity are lost: 95 held plus 10 more with a capacity of 99 gives 99. The
    // source record is not changed.
    int32_t count = std::min(int32_t(loose.ammo) + int32_t(record->ammo), Capacity(loose));
    loose.ammo = static_cast<uint16_t>(count);
    return held ? 0 : 1;
}

void Inv_CompactActiveListSlots() {
    int32_t length = Inv_GetIlkaSlotLimit();
    // The cap keeps `from` from going below 0. With length 14 and 2 pending, the walk visits
    // entries 12 and 13. The bag must be the active list, which Inv_CheckFreeSlotCapacity sees to.
    int32_t pending = std::min(g_InvPendingCompactCount, length);
    for (; pending > 0; --pending) {
        // Each of the last `pending` entries goes to the first empty entry,
        // wherever that lies: one moved further into the tail is met again
        // later in the walk and comes back to the hole it left.
        int32_t from = length - pending;
        int32_t to = FirstEmptyEntry();
        if (to < 0 || !InList(from)) continue;
        g_InvItemPtr[to] = g_InvItemPtr[from];
        g_InvItemPtr[from] = 0;
        // The equipped slots are positions, so they have to follow the item or they would point at
        // the emptied entry.
        if (Ilka().equipped_weapon_slot == from) Ilka().equipped_weapon_slot = static_cast<int8_t>(to);
        if (Ilka().equipped_armor_slot == from) Ilka().equipped_armor_slot = static_cast<int8_t>(to);
    }
    g_InvPendingCompactCount = 0;
}

int32_t Inv_CheckFreeSlotCapacity(int32_t slots) {
    Inv_SelectActiveList(0);
    // The count is stored even when the answer is 0, so this is more than a query: the next
    // compaction will act on it.
    g_InvPendingCompactCount = slots;
    return FreeBagSlots() >= slots ? 1 : 0;
}

int32_t Inv_GetActiveSlotCount(int32_t* out) {
    int32_t slots = 0;
    int32_t armour = Ilka().equipped_armor_slot;
    const ItemDataRecord* record = armour >= 0 ? Inv_LookupActiveListData(armour) : nullptr;
    for (int32_t i = 0; record != nullptr && i < std::min<int32_t>(record->tailCount, kItemMaxTail); ++i) {
        // The low five bits of a tail entry hold the effect. Effects 8, 9 and 10 give 1, 2 and 4
        // slots, and the first one found decides; they are not added up.
        int32_t effect = record->tailData[i] & 31;
        if (effect == 8 || effect == 9 || effect == 10) {
            slots = effect == 8 ? 1 : effect == 9 ? 2 : 4;
            break;
        }
    }
    Inv_SelectActiveList(0);
    if (out != nullptr) *out = slots;
    // 1 means the bag has enough empty slots to lose the armour's bonus. Without a bonus the
    // answer is 1 even when the bag is full.
    return FreeBagSlots() >= slots ? 1 : 0;
}

int32_t Inv_EquipItemById(int32_t id) {
    int32_t n = 0;
    while (n < kEquipmentRecords && Inventory().equipment[n].itemId != id) ++n;
    Inv_SelectActiveList(0);
    // An id of 0 or more without a record returns 0, the same as a successful equip; a negative id
    // returns 1.
    if (n == kEquipmentRecords) return id >= 0 ? 0 : 1;

    int32_t kind = Inventory().equipment[n].kind;
    if (kind < 1 || kind > ITEM_KIND_ARMOR) return 1;
    // Equipping stores the entry's position and moves nothing. A record that no bag entry names
    // can't be equipped and ends in the 1 below.
    for (int32_t i = 0; i < g_InvSlotLimit; ++i) {
        if (g_InvItemPtr[i] != kItemCodeInstanceFirst + n) continue;
        if (kind == ITEM_KIND_ARMOR) {
            Ilka().equipped_armor_slot = static_cast<int8_t>(i);
        } else {
            Ilka().equipped_weapon_slot = static_cast<int8_t>(i);
        }
        return 0;
    }
    return 1;
}

int32_t Inv_DrawSlotItemIcon() {
    int32_t slot = Ilka().equipped_weapon_slot;
    ItemDataRecord* weapon = slot >= 0 ? Inv_LookupActiveListData(slot) : nullptr;
    if (weapon == nullptr) return 0;
    int32_t category = weapon->kind >= ITEM_KIND_AMMO_RECORD_FIRST && weapon->kind <= 21
                           ? weapon->kind - ITEM_KIND_AMMO_RECORD_FIRST
                           : WeaponAmmoCategory(weapon->kind);
    if (category < 0) return 0;
    ItemDataRecord& loose = AmmoRecord(kItemCodeAmmoFirst + category);
    // Room is 0 when the weapon already holds its capacity or more, so rounds never flow back.
    // With capacity 12, 5 loaded and 4 loose, room is 7 and 4 are moved, leaving 9 loaded and 0
    // loose.
    int32_t room = std::max(Capacity(*weapon) - int32_t(weapon->ammo), 0);
    int32_t amount = std::min(int32_t(loose.ammo), room);
    loose.ammo = static_cast<uint16_t>(loose.ammo - amount);
    weapon->ammo = static_cast<uint16_t>(weapon->ammo + amount);
    return amount;
}

void Inv_ClearDisplaySlots() {
    Inv_ResetActiveList();
    for (int32_t i = 0; i < g_InvSlotLimit; ++i) {
        int32_t code = g_InvItemPtr[i];
        if (code < 1 || code > 255) continue;
        const ItemDataRecord* base = Item_LookupBaseData(code - 1);
        if (base == nullptr || base->kind < 1 || base->kind > ITEM_KIND_ARMOR) continue;
        int32_t instance = MakeInstance(*base);
        // With no equipment record free the entry keeps its base code, so the item is not lost.
        if (instance >= 0) g_InvItemPtr[i] = static_cast<int16_t>(instance);
    }
}

void Inv_ClearEquipFlagForKind(ItemDataRecord* record) {
    if (record == nullptr) return;
    bool armour = record->kind == ITEM_KIND_ARMOR;
    // Armour is one class and every other kind the second. The mark is cleared across the class
    // first and set afterwards, since the given record may itself be in this array.
    for (ItemDataRecord& other : Inventory().equipment) {
        if (other.iconId != 0 && (other.kind == ITEM_KIND_ARMOR) == armour) other.flags &= ~ITEM_FLAG_CUSTOM_NAME;
    }
    record->flags |= ITEM_FLAG_CUSTOM_NAME;
}

int32_t Item_SetDisabledFlag(int32_t id, int32_t enable) {
    ItemDataRecord* record = Item_LookupBaseData(id - 1);
    if (record == nullptr) return 0;
    // A non-zero `enable` clears the lock. The change is made to the base record: instances made
    // earlier keep their own flags, later ones copy the new state.
    if (enable != 0) {
        record->flags &= ~ITEM_FLAG_LOCKED;
    } else {
        record->flags |= ITEM_FLAG_LOCKED;
    }
    return record->flags;
}

void Inv_RebuildSelectionBitset() {
    ItemDataRecord* records = Inventory().equipment;
    auto mark = [records](int64_t code) {
        // A script word can hold any number, so values outside the instance range are passed over.
        // One that happens to hold 300 keeps record 44, whether or not it was meant as an item.
        if (code >= kItemCodeInstanceFirst && code <= kItemCodeInstanceLast) {
            records[code - kItemCodeInstanceFirst].flags |= ITEM_FLAG_COLLECT_MARK;
        }
    };
    // Marks left over from before would keep unused records alive, so they are cleared before
    // marking.
    for (int32_t n = 0; n < kEquipmentRecords; ++n) records[n].flags &= ~ITEM_FLAG_COLLECT_MARK;
    // Special storage and the listed script words are what keeps a record. The bag and the
    // workshop storage are not scanned, so a record named only there is freed unless it has the
    // custom name.
    for (int16_t code : Inventory().specialStorage) mark(code);
    for (const auto& range : g_InvItemTableRanges) {
        for (int32_t w = range[0]; w <= range[1]; ++w) mark(g_ScriptVariableBank[w]);
    }
    for (int32_t n = 0; n < kEquipmentRecords; ++n) {
        if ((records[n].flags & (ITEM_FLAG_COLLECT_MARK | ITEM_FLAG_CUSTOM_NAME)) == 0) records[n].iconId = 0;
        // The mark is removed again in the same pass, so it does not stay in the flags of the save
        // data.
        records[n].flags &= ~ITEM_FLAG_COLLECT_MARK;
    }
}

int32_t Inv_ValidateSavedInventory(const SaveRuntimeState* state) {
    if (state == nullptr) return 0;
    const IlkaSaveState& ilka = state->player.ilka;
    const InventoryRuntime& inventory = state->player.runtime.inventory;
    if (ilka.inventory_slot_count > kBagSlots) return 0;

    for (const ItemDataRecord& record : inventory.equipment) {
        // Free records are skipped, as their remaining fields may be leftovers.
        if (record.iconId == 0) continue;
        if (record.itemId == 0 || record.kind > ITEM_KIND_MAX || record.tailCount > kItemMaxTail ||
            record.tailCapacity > kItemMaxTail) {
            return 0;
        }
    }

    // Shared by the three checks below, so an instance may be named once across bag, workshop and
    // special storage together. Two entries with the same instance would otherwise share one
    // record, and removing one would free the other's.
    bool named[kEquipmentRecords] = {};
    auto check = [&](const int16_t* list, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            int32_t code = list[i];
            // Base and ammunition codes may repeat, since they own no equipment record.
            if ((code >= 0 && code <= 255) || IsAmmoCode(code)) continue;
            if (!IsInstanceCode(code)) return false;
            int32_t n = code - kItemCodeInstanceFirst;
            if (inventory.equipment[n].iconId == 0 || named[n]) return false;
            named[n] = true;
        }
        return true;
    };
    // The arrays are checked in full, including bag entries past the current slot limit.
    if (!check(inventory.slots, kBagSlots) || !check(inventory.storage, kWorkshopStorageSlots) ||
        !check(inventory.specialStorage, kSpecialStorageSlots)) {
        return 0;
    }

    // The kind of a bag entry: a base item's or an instance's.
    auto kind_at = [&](int32_t slot) -> int32_t {
        int32_t code = inventory.slots[slot];
        if (code >= 1 && code <= 255) return Item_GetBaseType(code);
        if (IsInstanceCode(code)) return inventory.equipment[code - kItemCodeInstanceFirst].kind;
        return 0;
    };
    int32_t weapon = ilka.equipped_weapon_slot;
    // The range tests come first because kind_at indexes the bag unchecked. -1 stands for nothing
    // equipped; a weapon must be of kind 1 to 8, and the armour below of kind 9.
    if (weapon != -1 && (weapon < 0 || weapon >= kBagSlots || kind_at(weapon) < 1 || kind_at(weapon) > 8)) return 0;
    int32_t armour = ilka.equipped_armor_slot;
    if (armour != -1 && (armour < 0 || armour >= kBagSlots || kind_at(armour) != ITEM_KIND_ARMOR)) return 0;
    return 1;
}
