// A small game for the inventory tests: an empty save record with a
// ten-slot bag, a resident pack holding only a handful of base items, the
// module's active-list state reset, and the mods' hooks scripted.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "asset/resident.h"
#include "draw/resident_pack.h"
#include "item/inventory.h"
#include "menu/save_state.h"
#include "mods_fake.h"
#include "save_screen_probe.h"
#include "script/script.h"

namespace invtest {

// Base item ids of the fixture pack.
enum : int32_t {
    kPistol = 1,      // kind 3, capacity 15
    kVest = 2,        // kind 9
    kTonic = 3,       // kind 10
    kKeyItem = 4,     // kind 11, never added
    kBullets = 5,     // kind 16, 20 rounds
    kWrench = 6,      // kind 12
    kNothing = 7,     // kind 0
    kAmmoRecord = 8,  // kind 19: the category-0 ammunition record item
    kKnife = 9,       // kind 8
    kShells = 10,     // kind 17, 6 rounds
    kOdd = 11,        // kind 22
};

inline ItemDataRecord MakeRecord(int32_t id, int32_t kind, int32_t capacity = 0, int32_t ammo = 0) {
    ItemDataRecord r{};
    r.iconId = static_cast<uint8_t>(10 + id);
    r.itemId = static_cast<uint8_t>(id);
    r.kind = static_cast<uint8_t>(kind);
    r.tailCapacity = 3;
    r.baseStats[2] = static_cast<uint8_t>(capacity);
    r.ammo = static_cast<uint16_t>(ammo);
    return r;
}

class InventoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
        std::memset(&g_InventoryItemWorkspace, 0, sizeof g_InventoryItemWorkspace);
        std::memset(g_ScriptVariableBank, 0, sizeof g_ScriptVariableBank);
        LoadItemOnlyPack();
        Ilka().inventory_slot_count = 10;
        Ilka().equipped_weapon_slot = -1;
        Ilka().equipped_armor_slot = -1;
        g_InvBonusSlotCount = 0;
        g_InvPendingCompactCount = 0;
        g_InvPackedListCount = 0;
        g_InvPackedListCursor = 0;
        g_InvCategoryBaseItemId = kAmmoRecord;
        g_InvSavedSelectionIndex[0] = g_InvSavedSelectionIndex[1] = 0;
        g_InvSavedSelectionFromStorage[0] = g_InvSavedSelectionFromStorage[1] = 0;
        std::memset(g_InvSelectionBitStorage, 0, sizeof g_InvSelectionBitStorage);
        std::memset(g_InvStorageSelectionBits, 0, sizeof g_InvStorageSelectionBits);
        g_MenuBattleEquipMode = 0;
        g_InvActiveItemList = nullptr;
        Inv_ResetActiveList();

        Base(kPistol, MakeRecord(kPistol, 3, 15));
        Base(kVest, MakeRecord(kVest, 9));
        Base(kTonic, MakeRecord(kTonic, 10));
        Base(kKeyItem, MakeRecord(kKeyItem, 11));
        Base(kBullets, MakeRecord(kBullets, 16, 0, 20));
        Base(kWrench, MakeRecord(kWrench, 12));
        Base(kNothing, MakeRecord(kNothing, 0));
        Base(kAmmoRecord, MakeRecord(kAmmoRecord, 19));
        Base(kKnife, MakeRecord(kKnife, 8));
        Base(kShells, MakeRecord(kShells, 17, 0, 6));
        Base(kOdd, MakeRecord(kOdd, 22));
        // The loose ammunition of categories 0 and 1: capacities 50 and 999.
        Loose(512) = MakeRecord(kAmmoRecord, 19, 50);
        Loose(513) = MakeRecord(kAmmoRecord + 1, 20, 200);
        Loose(513).bonusStats[2] = 900;

        script_.other = [this](int32_t id, void* payload) { return hook ? hook(id, payload) : 0; };
    }

    void TearDown() override {
        Inv_ResetActiveList();
        ResidentPack_Reset();
    }

    // The base item records and distinct system texts (the notices the item
    // code opens are told apart by them); the other tables read as empty.
    static void LoadItemOnlyPack() {
        std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
        constexpr int32_t kFirst = sizeof(ResidentTableDirectory);
        const int32_t items = kFirst + savescreen::PutTextArea(reinterpret_cast<uint8_t*>(&g_ResidentDataPack) + kFirst);
        const int32_t kAfterItems = items + 255 * int32_t(sizeof(ItemDataRecord));
        ResidentTableDirectory& d = g_ResidentDataPack.directory;
        d.text = kFirst;
        d.glyphDescriptors = d.itemBaseData = items;
        d.statGrowth = d.levelStats = d.levelExp = d.saveIcon = d.vorlaneSpells = d.mapLocationIds =
            d.glyphMetrics = d.locationNames = kAfterItems;
        ResidentPack_Validate();
    }

    static IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }
    static InventoryRuntime& Inv() { return g_SaveRuntimeState.player.runtime.inventory; }
    static int16_t* Bag() { return Inv().slots; }
    static ItemDataRecord& Loose(int32_t code) { return g_InventoryItemWorkspace.ammo[code - 511]; }
    static ItemDataRecord* Base(int32_t id, const ItemDataRecord& r) {
        ItemDataRecord* slot = Item_LookupBaseData(id - 1);
        *slot = r;
        return slot;
    }
    // A used equipment record `n` copied from base item `id`, placed in bag slot `slot` (-1: nowhere).
    static ItemDataRecord& Instance(int32_t n, int32_t id, int32_t slot) {
        Inv().equipment[n] = *Item_LookupBaseData(id - 1);
        if (slot >= 0) Bag()[slot] = static_cast<int16_t>(256 + n);
        return Inv().equipment[n];
    }
    static void FillBag(int16_t code) {
        for (int i = 0; i < 10; ++i) Bag()[i] = code;
    }

    std::function<int(int32_t, void*)> hook;  // the mods' answer to every hook

private:
    fakes::ModsScript script_;
};

}  // namespace invtest
