// What the tests of the host's content services share: the real host started
// headless on test mods with the game bound (the game double sets its state),
// a new game on the field, saves and loads through the card flow so that the
// host's companion sections travel as they do in the game, and the
// independent Python writer of definition records (tools/vn_defs.py).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "command_fixture.h"
#include "game_double.h"
#include "host/vn_api_native.h"
#include "host/vn_content_api.h"
#include "host/vn_extension.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_native_testing.h"
#include "host/vn_registry.h"
#include "host/vn_save.h"
#include "host/vn_save_state.h"
#include "host/vn_services.h"
#include "menu/save_state.h"
#include "outfit_mods.h"
#include "scratch_dir.h"

namespace servicestest {

using gamedouble::FromMod;
using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;
using Block = std::vector<uint8_t>;

inline TestMod ModWithInit(const char* id, const char* name, std::function<void()> in_init) {
    TestMod m = MakeMod(id, name);
    m.in_init = std::move(in_init);
    return m;
}

// Definitions filled the way a mod fills them.
inline void Text(char* field, size_t size, const std::string& s) {
    std::memset(field, 0, size);
    std::memcpy(field, s.data(), s.size() < size ? s.size() : size);
}
inline VnContentDef Content(const std::string& key, uint8_t native_item = 1, uint8_t kind = 1) {
    VnContentDef d{};
    d.api = {1, sizeof d};
    Text(d.key, sizeof d.key, key);
    Text(d.name, sizeof d.name, "Item");
    d.revision = 1;
    d.kind = kind;
    d.native_item = native_item;
    d.base[0] = 10;
    d.base[1] = 20;
    d.base[2] = 30;
    d.capacity = 3;
    return d;
}
inline VnEffectDef Effect(const std::string& key, uint8_t native_effect, uint8_t armor = 0, uint8_t removable = 1) {
    VnEffectDef d{};
    d.api = {1, sizeof d};
    Text(d.key, sizeof d.key, key);
    Text(d.name, sizeof d.name, "Effect");
    d.revision = 1;
    d.armor = armor;
    d.native_effect = native_effect;
    d.group = static_cast<uint8_t>(vn_mod_effect_group(armor, native_effect));
    d.removable = removable;
    return d;
}
inline VnCatalogEntryDef CatalogEntry(const std::string& key, const std::string& effect, uint16_t ordinal,
                                      uint32_t price = 50) {
    VnCatalogEntryDef d{};
    d.api = {1, sizeof d};
    Text(d.key, sizeof d.key, key);
    Text(d.name, sizeof d.name, "Entry");
    Text(d.effect, sizeof d.effect, effect);
    d.ordinal = ordinal;
    d.junk_price = price;
    return d;
}
inline VnShopOfferDef Offer(const std::string& key, const std::string& target, uint32_t price, uint16_t stock = 0,
                            uint8_t kind = VN_OFFER_CONTENT) {
    VnShopOfferDef d{};
    d.api = {1, sizeof d};
    Text(d.key, sizeof d.key, key);
    Text(d.name, sizeof d.name, "Offer");
    Text(d.target, sizeof d.target, target);
    d.junk_price = price;
    d.stock = stock;
    d.kind = kind;
    return d;
}

inline InventoryRuntime& Inv() { return g_SaveRuntimeState.player.runtime.inventory; }

// A base item record of `kind` with an icon (base items must have one).
inline ItemDataRecord BaseRecord(uint8_t item_id, uint8_t kind) {
    ItemDataRecord r{};
    r.iconId = static_cast<uint8_t>(item_id + 1);
    r.itemId = item_id;
    r.kind = kind;
    r.flags = 3;
    r.tailCapacity = 1;
    r.baseStats[0] = 1;
    r.ammo = 6;
    return r;
}

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        std::filesystem::create_directories(dir_ / "bu00");
    }
    void TearDown() override {
        vn_reg_readonly_end();
        outfit_mods_reset();
        table_.reset();
        gamedouble::ResetHost(nullptr, Toggles::None());
        vn_hooks_reset();
        vn_save_reset_state();
        vn_api_native_test_unbind();
    }

    // Starts the host afresh on `mods` with the game bound, as the program
    // binds it before the host starts.
    void Start(std::vector<TestMod> mods, Toggles toggles = Toggles().AllMods(true)) {
        table_.reset();
        outfit_mods_reset();
        vn_save_reset_state();
        vn_hooks_reset();
        vn_api_native_test_unbind();
        vn_registry_reset();
        ASSERT_EQ(vn_mod_bind_native(), 1);
        table_ = std::make_unique<TestModTable>(std::move(mods));
        gamedouble::ResetHost(table_.get(), toggles, dir_.path());
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
        ASSERT_EQ(vn_registry_phase(), PHASE_RUN);
    }
    // Started, with a new game loaded on the field: a bag of 10 slots, base
    // item 1 a gun and base item 2 an armour.
    void StartPlaying(std::vector<TestMod> mods, Toggles toggles = Toggles().AllMods(true)) {
        Start(std::move(mods), toggles);
        game_.Loaded().BagLimit(10);
        game_.BaseItem(1, BaseRecord(1, 1));
        game_.BaseItem(2, BaseRecord(2, 9));
        NewGame();
    }
    static void NewGame() {
        VnHookNewGame payload{VN_NEW_GAME_TITLE};
        vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload);
    }
    // A save into the slot as the card flow makes it (each slot keeps the
    // companion files of its newest two saves); the block written.
    Block Save(const std::string& name = "SLOT-A") {
        const std::string slot = dir_ / ("bu00/" + name);
        // The card block carries the save record as the game copies it.
        Block block(VN_SAVE_BLOCK_SIZE, 0);
        std::memcpy(block.data() + 256, &g_SaveRuntimeState, sizeof g_SaveRuntimeState);
        EXPECT_EQ(vn_mod_save_path(slot.c_str()), 0);
        EXPECT_GE(vn_hook_dispatch(VN_HOOK_SAVE_WRITE, block.data()), 0);
        const std::string tmp = dir_ / ("bu00/." + name + ".tmp");
        std::ofstream(tmp, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), block.size());
        EXPECT_EQ(vn_mod_save_publish(tmp.c_str(), slot.c_str()), 1);
        vn_mod_save_committed(slot.c_str());
        return block;
    }
    // The card admitted and applied as a load runs it: the game's save record
    // comes back from the block first. The admission's result.
    int Load(Block& block, const std::string& name = "SLOT-A") {
        const std::string slot = dir_ / ("bu00/" + name);
        const int admitted = vn_mod_load_admit(slot.c_str(), block.data());
        if (admitted != 0) return admitted;
        std::memcpy(&g_SaveRuntimeState, block.data() + 256, sizeof g_SaveRuntimeState);
        vn_hook_dispatch(VN_HOOK_SAVE_READ, block.data());
        return 0;
    }

    testenv::ScratchDir dir_{"vn-services"};
    gamedouble::GameDouble game_;
    std::unique_ptr<TestModTable> table_;
};

}  // namespace servicestest
