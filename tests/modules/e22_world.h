// Event scene E22's enemy in the replay world: an owner model of 48 joints
// (its effects name joints 0, 13-15 and 18-20), a player whose battle core
// has HP (so a stun takes), the background's shake block, a scene archive
// holding E22's sounds and (or not) its three models, and the readings the
// tests take: the stun, the shake of the frame, the particles by kind.
#pragma once

#include <string>
#include <vector>

#include "battle/battle_records.h"
#include "boot/field/game_state.h"
#include "creature_model.h"
#include "module_replay.h"
#include "render/background.h"
#include "scene_e22_liberty/scene_e22.h"

namespace modulestest::e22test {

inline const std::vector<int32_t> kSceneSounds = {1491, 1492, 1493, 1494, 1495, 1496,
                                                  1497, 1498, 1499, 1500, 1501};
inline const std::vector<uint32_t> kSceneModels = {kSceneE22BoltModelKey, kSceneE22QuakeModel0Key,
                                                   kSceneE22QuakeModel1Key};
// The class the tests bind each program to.
inline constexpr uint32_t kProgramId = 162;
// Where the player stands when the swirl bolt takes its aim.
inline constexpr int32_t kAimX = -600, kAimZ = 700;

class E22World : public ModuleReplayWorld {
protected:
    void SetUp() override {
        ModuleReplayWorld::SetUp();
        creature_.Attach(owner_);
        AsCombatant(&player_state_)->curHP = 100;
        saved_geometry_ = g_GameState.geometry_state;
        g_GameState.geometry_state = &shake_;
        archive_.Sounds(kSceneSounds);
        archive_.Models(kSceneModels);
        bare_.Sounds(kSceneSounds);
        SceneE22_ResetModule();
    }
    void TearDown() override {
        g_GameState.geometry_state = saved_geometry_;
        SceneE22_ResetModule();
        ModuleReplayWorld::TearDown();
    }

    // 0 no scene archive, 1 one without the models, 2 one with them.
    void UseScene(int archive) {
        g_GameState.loaded_scene_archive = archive == 0 ? nullptr : archive == 1 ? bare_.data() : archive_.data();
    }

    bool Stunned() { return (AsCombatant(&player_state_)->stateFlags & COMBATANT_STUNNED) != 0; }
    void ClearPlayer() {
        AsCombatant(&player_state_)->stateFlags &= ~COMBATANT_STUNNED;
        player_state_.flags = 0;
    }

    // One frame, and the shake step it took (0 for none): the block's clip
    // box goes to +-128 only when a shake step runs.
    int32_t StepShake() {
        shake_ = GeomState{};
        Step();
        return shake_.clip_max_x == 128 ? 1 : 0;
    }
    int32_t ShakeY() const { return int16_t(shake_.disp_src_y); }

    // The live particles as "TK" (task id, kind), in task and record order.
    std::string Kinds(const FieldFxTaskProgram* program) {
        return EachParticle([program](int id, const void* data) -> std::string {
            const int16_t kind = program == &g_SceneE22SwirlBoltProgram && id == 3
                                     ? static_cast<const SceneE22Effect*>(data)->state
                                     : static_cast<const RoomOrbitTrailParticle*>(data)->state;
            return std::to_string(id) + std::to_string(kind);
        });
    }

    CreatureModel creature_;
    roomlibtest::AttackArchive bare_;
    GeomState shake_{};
    void* saved_geometry_ = nullptr;
};

}  // namespace modulestest::e22test
