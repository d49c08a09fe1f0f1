// A battle room for what enemy attacks do to the player and for the holds on
// the player: the battle room of the encounter tests with the player's real
// battle record, one enemy whose running action record is record 0, a bag of
// base items and equipment pieces, the item generator's next bytes and a
// resident pack whose item names tell which item a message names ("I<id>"
// for base items 1 to 255; system text i is "S<i>") beside the base item
// records. HP-loss handlers are added to the real hook registry.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../battle/battle_fixture.h"
#include "../text_pack_fixture.h"
#include "asset/resident.h"
#include "battle/battle.h"
#include "battle/battle_records.h"
#include "battle/battle_state.h"
#include "draw/resident_pack.h"
#include "host/vn_hooks.h"
#include "item/inventory.h"
#include "item/random_bytes.h"
#include "menu/save_state.h"

namespace effectstest {

inline constexpr int kBagSlots = 10;
inline constexpr int kNames = 255;
inline constexpr int kBaseItems = 255;

// The text area of `tables` with the 255 base item records after it; the
// other tables are empty.
inline void InstallTextsAndItems(const std::vector<std::vector<std::string>>& tables) {
    texttest::InstallTextOnlyPack(tables);
    ResidentTableDirectory& d = g_ResidentDataPack.directory;
    const int32_t items = (d.itemBaseData + 3) & ~3;  // after the text area, aligned
    const int32_t after = items + kBaseItems * int32_t(sizeof(ItemDataRecord));
    d.glyphDescriptors = d.itemBaseData = items;
    d.statGrowth = d.levelStats = d.levelExp = d.saveIcon = d.vorlaneSpells = d.mapLocationIds = d.glyphMetrics =
        d.locationNames = after;
    ResidentPack_Reset();
    ResidentPack_Validate();
}

class EffectsFixture : public battletest::BattleFixture {
protected:
    void SetUp() override {
        BattleFixture::SetUp();
        const auto* pack = reinterpret_cast<const uint8_t*>(&g_ResidentDataPack);
        saved_pack_.assign(pack, pack + sizeof g_ResidentDataPack);
        std::memcpy(saved_table_, g_ItemDropRngTable, sizeof saved_table_);
        saved_index_ = g_ItemDropRngIndex;
        std::vector<std::vector<std::string>> tables(kResidentTextTables);
        for (int i = 0; i < 20; ++i) tables[1].push_back("S" + std::to_string(i));
        for (int i = 0; i < kNames; ++i) tables[2].push_back("I" + std::to_string(i + 1));
        InstallTextsAndItems(tables);
        ArrangeEffects();
    }
    void TearDown() override {
        vn_hooks_reset();
        ResidentPack_Reset();
        std::memcpy(&g_ResidentDataPack, saved_pack_.data(), saved_pack_.size());
        std::memcpy(g_ItemDropRngTable, saved_table_, sizeof saved_table_);
        g_ItemDropRngIndex = saved_index_;
        std::memset(&g_InventoryItemWorkspace, 0, sizeof g_InventoryItemWorkspace);
        g_InvCategoryBaseItemId = 0;
        g_CurItemEffectData = nullptr;
        g_ActorEffectFlag100Timer = 0;
        g_BattleHaltTimer = 0;
        BattleFixture::TearDown();
    }

    // A fresh room: the player, an enemy attacking with record 0, no hook.
    void ArrangeEffects() {
        Arrange();
        vn_hooks_reset();
        player_ = Player();
        g_ActiveActor = &Core();
        Core().attributes->effectFlags = 0;
        enemy_ = Enemy();
        CoreOf(enemy_).effect = &CoreOf(enemy_).records[0];
        std::memset(&g_InventoryItemWorkspace, 0, sizeof g_InventoryItemWorkspace);
        g_InvCategoryBaseItemId = 0;
        g_CurItemEffectData = nullptr;
        g_ActorEffectFlag100Timer = 0;
        g_BattleHaltTimer = 0;
        g_SaveMetadataWindowIndex = 0;
        Inv_SelectActiveList(0);
    }

    EnemyActionEffect& Record() { return *CoreOf(enemy_).effect; }
    // The enemy's attack has a secondary effect of `type`.
    void Attack(int type) {
        Record().effectType = uint8_t(type);
        Battle_ApplyEnemyAttack(enemy_);
    }

    // Bag slot `slot` holds equipment piece `index` (code 256 + index).
    static void Piece(int slot, int index, bool stealable) {
        ItemDataRecord& r = g_SaveRuntimeState.player.runtime.inventory.equipment[index];
        r = ItemDataRecord{};
        r.iconId = 1;
        r.itemId = uint8_t(index + 1);
        r.kind = 1;
        r.flags = stealable ? ITEM_FLAG_STEALABLE : 0;
        g_SaveRuntimeState.player.runtime.inventory.slots[slot] = int16_t(kItemCodeInstanceFirst + index);
    }
    // Bag slot `slot` holds base item `id`.
    static void Base(int slot, int id, bool stealable) {
        ItemDataRecord& r = *Item_LookupBaseData(id - 1);
        r = ItemDataRecord{};
        r.itemId = uint8_t(id);
        r.kind = 10;
        r.flags = stealable ? ITEM_FLAG_STEALABLE : 0;
        g_SaveRuntimeState.player.runtime.inventory.slots[slot] = int16_t(id);
    }
    static int16_t BagSlot(int slot) { return g_SaveRuntimeState.player.runtime.inventory.slots[slot]; }
    static uint16_t& Loose(int category) { return g_InventoryItemWorkspace.ammo[category].ammo; }

    // The item generator returns `bytes` next (no regeneration meanwhile).
    static void NextBytes(const std::vector<uint8_t>& bytes) {
        g_ItemDropRngIndex = 0;
        for (size_t i = 0; i < bytes.size(); ++i) g_ItemDropRngTable[1 + i] = bytes[i];
    }

    // What the message strip shows: "none" without a text, "other" for a
    // text that is not the item message.
    static std::string Strip() {
        if (g_CurItemEffectData == nullptr) return "none";
        if (g_CurItemEffectData != g_InvItemMessageBuffer) return "other";
        std::string s;
        for (int i = 0; i < kInvItemMessageBytes && g_CurItemEffectData[i] != 0xFF; ++i)
            s += char(g_CurItemEffectData[i]);
        return s;
    }

    // Every HP-loss dispatch: the source, the HP and loss it offered; the
    // handler's answer (set `answer` to change the loss).
    struct HpLossSeen {
        uint32_t source;
        int32_t current_hp;
        int32_t loss;
        const Combatant* actor;
    };
    static inline std::vector<HpLossSeen> seen_;
    static inline int32_t answer_ = -1;  // -1: the loss is left alone

    static void WatchHpLoss(int32_t answer) {
        seen_.clear();
        answer_ = answer;
        vn_hooks_reset();
        ASSERT_EQ(vn_hook_add(VN_HOOK_HP_LOSS, [](void* payload, void*) {
            auto* p = static_cast<VnHookHpLoss*>(payload);
            seen_.push_back({p->source, p->current_hp, *p->loss, p->actor});
            if (answer_ >= 0) *p->loss = answer_;
            return 1;
        }, nullptr, 0, "vn_test_effects"), 0);
        vn_hooks_activate();
    }

    FieldActor* player_ = nullptr;
    FieldActor* enemy_ = nullptr;
    std::vector<uint8_t> saved_pack_;
    uint8_t saved_table_[kItemDropRngBytes];
    int32_t saved_index_ = 0;
};

}  // namespace effectstest
