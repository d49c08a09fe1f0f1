// The battle's commands and targeting on the real code: the player of the
// test game double with its real battle action and armour records, enemies
// made here with their own cores and linked into the actor list behind the
// player, the real bag and item records, and the recording fakes of the
// display, the menus, the renderer and the sound driver.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "battle/battle_commands.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/pad_map.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "menu/input_queue.h"
#include "menu/save_state.h"
#include "fakes/battle_later_fake.h"
#include "fakes/fake_support.h"
#include "fakes/game_double.h"
#include "fakes/render_fake.h"

namespace commandstest {

inline constexpr int kEnemies = 10;
inline constexpr uint32_t kNotOpponent = 0x40;
inline constexpr uint32_t kFollowsBound = 0x2000;
inline constexpr uint32_t kHidden = 0x4000;

inline IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        game_.Loaded();
        core().action = &g_SavedBattleStateTail;
        core().attributes = &g_BattleEquipStateBlock;
        g_SavedBattleStateTail = BattleAction{};
        g_BattleEquipStateBlock = BattleAttributes{};
        g_BattleMenuActionRecord = BattleAction{};
        g_MenuActiveListTarget = nullptr;
        g_MenuCommandResult = 0;
        g_MenuBattleEquipMode = 0;
        g_ActiveActor = nullptr;
        g_BattleCmdStackTop = 0;
        std::memset(g_BattleCmdStack, 0, sizeof g_BattleCmdStack);
        std::memset(g_BattleTargetList, 0, sizeof g_BattleTargetList);
        g_BattleTargetCount = 0;
        g_BattleTargetIndex = 0;
        g_BattleFadeLevel = 0;
        g_BattleFadeStep = 0;
        g_FieldPadPressed = 0;
        for (int32_t& m : g_StatScaleBase) m = 0;
        Inv_ResetActiveList();
        game_.BagLimit(20);
        std::memset(actors_.data(), 0, sizeof actors_);
        std::memset(cores_.data(), 0, sizeof cores_);
        g_FieldActorListHead = player();
        player()->next = nullptr;
        fakes::ClearLog();
    }
    void TearDown() override {
        g_FieldActorListHead = nullptr;
        g_PlayerEntity = nullptr;
        g_MenuActiveListTarget = nullptr;
        fakes::ClearLog();
    }

    FieldActor* player() { return game_.player(); }
    Combatant& core() { return *game_.core(); }
    BattleAction& action() { return g_SavedBattleStateTail; }

    // Enemy `i` with `hp` at target point (x, z), linked behind the last
    // actor; the player stands at (px, pz).
    FieldActor* Enemy(int i, int32_t x, int32_t z, int32_t hp = 10, uint32_t flags = 0) {
        FieldActor& a = actors_[i];
        EnemyCombatant& e = cores_[i];
        e.hpAlive = hp;
        e.entityId = static_cast<uint8_t>(i + 1);
        a.state = reinterpret_cast<FieldActorState*>(&e);
        a.flags = flags;
        a.render_object.target_x = static_cast<int16_t>(x);
        a.render_object.target_z = static_cast<int16_t>(z);
        a.pos_x = x * 65536;
        a.pos_z = z * 65536;
        FieldActor* last = player();
        while (last->next != nullptr) last = last->next;
        last->next = &a;
        a.next = nullptr;
        return &a;
    }
    EnemyCombatant& EnemyCore(int i) { return cores_[i]; }
    int IndexOf(const FieldActor* a) const { return a == nullptr ? -1 : static_cast<int>(a - actors_.data()); }

    void PlayerAt(int32_t x, int32_t z) {
        player()->pos_x = x * 65536;
        player()->pos_z = z * 65536;
    }

    // An equipment record in bag slot `slot` (record index = slot).
    ItemDataRecord* Record(int slot, const ItemDataRecord& r) {
        ItemDataRecord* rec = game_.Equipment(slot, r);
        rec->iconId = 1;
        game_.Bag(slot, static_cast<int16_t>(256 + slot));
        return rec;
    }

    std::vector<std::string> Log(const std::vector<std::string>& kept) { return fakes::LogOnly(kept); }

    gamedouble::GameDouble game_;
    std::array<FieldActor, kEnemies> actors_{};
    std::array<EnemyCombatant, kEnemies> cores_{};
};

}  // namespace commandstest
