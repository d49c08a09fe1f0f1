// Enemies on the battle room of the encounter tests (real actors, enemy
// slots, process manager, random generator): the player with a plain weapon,
// enemies whose cores the tests set field by field, the room's own sound
// table (every effect it plays is recorded by id, from 2000 on, apart from
// the resident table's 1100 on), and task program 91 recorded like the other
// recorded processes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <cstring>
#include <vector>

#include "../battle/battle_fixture.h"
#include "battle/battle.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "fieldfx/fieldfx.h"

namespace enemytest {

inline constexpr int kFirstRoomSound = 2000;
inline constexpr int kRoomSounds = 50;
inline constexpr uint32_t kSplashProgram = 91;

// Hit-state, reaction and category bits of an enemy core as a shot sets them.
inline uint32_t Hit(uint32_t state, uint32_t reaction = 2, uint32_t category = 0) {
    return state << 13 | reaction << 15 | category << 18;
}

class EnemyFixture : public battletest::BattleFixture {
protected:
    void SetUp() override {
        BattleFixture::SetUp();
        ArrangeEnemies();
    }

    // A fresh room with the player (a one-shot weapon of kind 0, power 50)
    // and the room's sound table; no enemy yet.
    void ArrangeEnemies() {
        Arrange();
        colours_.clear();
        ON_CALL(render_, Render_FadeEntityColor(::testing::_, ::testing::_, ::testing::_, ::testing::_))
            .WillByDefault([this](RenderObjectEntity* obj, int32_t r, int32_t g, int32_t b) {
                colours_.push_back({obj, r, g, b});
            });
        g_FieldFxTaskPrograms[kSplashProgram - kPmTaskClass] = &program_;
        BuildRoomSounds();
        player_ = Player();
        g_ActiveActor = &Core();
        g_SavedBattleStateTail.powerBonus = 50;
        g_SavedBattleStateTail.range = 1000;
        g_SavedBattleStateTail.turnWord = 1 | 1u << 4;
        g_BattleTargetCount = 1;
        g_BattleActionQueue[0] = BattleInitSlot{player_, 1, 0, {}};
        g_BattleActionQueueCount = 1;
        g_BattleActionIndex = 0;
    }

    // An enemy of `kind` with a slot core: HP `hp` (its cap 9999), no gauge
    // step, every sound id in the room's table.
    FieldActor* Foe(int32_t kind, int32_t hp = 100, uint32_t flags = 0) {
        FieldActor* a = Enemy(flags);
        EnemyCombatant& e = CoreOf(a);
        e.identity.kind = int8_t(kind);
        e.hpAlive = e.previousHP = hp;
        e.hpAliveCap = 9999;
        e.attackAssetId = kFirstRoomSound + 1;
        e.deathAssetId = kFirstRoomSound + 2;
        a->render_object.projected_target_x = 160;
        a->render_object.projected_target_y = 100;
        return a;
    }

    // The room's sound table, laid out as the resident one.
    void BuildRoomSounds() {
        battletest::BuildSoundArchive(room_, kLoadedSceneArchiveBytes, kFirstRoomSound, kRoomSounds);
        g_GameState.loaded_scene_archive = room_.data();
    }

    static void Freeze(bool on) {
        if (on) g_GameStateBlock.flags |= GSB_SCRIPTS_FROZEN;
        else g_GameStateBlock.flags &= ~uint32_t(GSB_SCRIPTS_FROZEN);
    }
    static uint32_t HitState(FieldActor* a) { return (CoreOf(a).coreFlags >> 13) & 3; }

    // Runs the enemy update on every actor with a core but the player, as
    // mode 0 does, `n` times.
    static void Updates(int n = 1) {
        for (int i = 0; i < n; ++i) {
            g_BattleStatusPanelSlot = 0;
            battle_flow::ForOthers([](FieldActor* a) {
                if (a->state != nullptr) Battle_UpdateEnemy(a);
            });
        }
    }

    // The call log's lines that start with `prefix`.
    static std::vector<std::string> Logged(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& c : fakes::CallLog())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    // The task processes started, as "initialize <program>" lines.
    static std::vector<std::string> Started() {
        std::vector<std::string> out;
        for (const std::string& c : battletest::RecordedClass::calls)
            if (c.rfind("initialize", 0) == 0) out.push_back(c);
        return out;
    }

    struct Colour {
        RenderObjectEntity* obj;
        int32_t r, g, b;
        bool operator==(const Colour&) const = default;
    };
    // The flat colours given to `a`'s model, in order.
    std::vector<std::array<int32_t, 3>> ColoursOf(FieldActor* a) const {
        std::vector<std::array<int32_t, 3>> out;
        for (const Colour& c : colours_)
            if (c.obj == &a->render_object) out.push_back({c.r, c.g, c.b});
        return out;
    }

    FieldActor* player_ = nullptr;
    std::vector<Colour> colours_;
    std::vector<uint8_t> room_;
};

}  // namespace enemytest
