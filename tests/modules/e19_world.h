// Scene E19's enemy in the module world: the attack world's owner with a
// model of 44 joints (joint k at JointPoint(k), turned by nothing), a command
// value well above the grab's call-off line, a player with a model of 30
// parts, hit points and an idle action the battle returns it to, and the
// battle's hold state saved around each test.
#pragma once

#include <array>
#include <cstring>

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "battle/battle_state.h"
#include "field/movement.h"
#include "module_replay.h"
#include "module_world.h"
#include "render/camera.h"
#include "scene_e19_cruiser/scene_e19_internal.h"

namespace modulestest::e19test {

// The class slot scene E19 binds its grab to.
inline constexpr uint32_t kGrabId = 80;
inline constexpr int kEnemyJoints = 44;
inline constexpr int kPlayerParts = 30;
inline constexpr int32_t kCommandValue = 1500000;
inline constexpr uint16_t kPlayerHp = 100;
inline constexpr uint8_t kIdleAction = 1;

using EnemyModel = BodyJointModel;

class E19World : public ModuleReplayWorld {
protected:
    void SetUp() override {
        ModuleReplayWorld::SetUp();
        SceneE19_ResetModule();
        saved_move_lock_ = g_FieldMoveLock;
        saved_hit_pending_ = g_BattleHitActionPending;
        saved_scroll_ = g_GeomScroll;
        g_FieldMoveLock = 0;
        enemy_model_.Attach(owner_, kEnemyJoints);
        owner_state_.control10 = kCommandValue;
        player_model_.header.part_count = kPlayerParts;
        // Every action of the player's type is a ten-frame sequence, so the
        // battle's action changes show in the player's mode.
        std::memcpy(saved_rows_, g_GameState.bank_rows[player_.type_id], sizeof saved_rows_);
        for (int a = 0; a < kActorActionCount; ++a) g_GameState.bank_rows[player_.type_id][a] = sequence_;
        Core().curHP = kPlayerHp;
        Core().actionMode12 = kIdleAction;
        player_.mode = kIdleAction;
    }
    void TearDown() override {
        SceneE19_ResetModule();
        std::memcpy(g_GameState.bank_rows[player_.type_id], saved_rows_, sizeof saved_rows_);
        g_FieldMoveLock = saved_move_lock_;
        g_BattleHitActionPending = saved_hit_pending_;
        g_GeomScroll = saved_scroll_;
        ModuleReplayWorld::TearDown();
    }

    Combatant& Core() { return *AsCombatant(&player_state_); }
    bool MoveLocked() const { return (g_FieldMoveLock & 1) != 0; }
    bool Held() const { return (player_.flags & 0x10000) != 0; }
    // The enemy's animation: its mode, its last frame, and the previous and
    // current frame.
    void Anim(uint8_t mode, uint8_t last, int32_t prev, int32_t cur) {
        owner_.mode = mode;
        owner_.action = last;
        owner_.anim_prev = prev << 16;
        owner_.anim.fixed = cur << 16;
    }
    // The enemy's animation one frame on.
    void Advance() {
        owner_.anim_prev = owner_.anim.fixed;
        owner_.anim.fixed += 0x10000;
    }

    EnemyModel enemy_model_;
    uint8_t sequence_[4] = {0, 0, 10, 0};

private:
    uint32_t saved_move_lock_ = 0;
    uint8_t saved_hit_pending_ = 0;
    GeomScrollRecord saved_scroll_{};
    void* saved_rows_[kActorActionCount]{};
};

}  // namespace modulestest::e19test
