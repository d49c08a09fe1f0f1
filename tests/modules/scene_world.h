// The event scenes' test world: the attack world (module_replay.h) with an
// owner whose model has a test-chosen number of parts (each its own
// matrix, so that a joint read past the model is caught under ASan), the
// owner's and the player's model and field positions the scene model
// (scene_model.py) assumes, the random byte table filled from a seed and
// put back afterwards, and the scenes' module state reset around each test.
#pragma once

#include <cstring>
#include <vector>

#include "module_replay.h"
#include "module_world.h"
#include "scene_e18_cruiser/scene_e18.h"
#include "scene_e20_cruiser/scene_e20.h"

namespace modulestest::scenes {

// scene_model.py's owner and player.
inline constexpr int32_t kOwnerModel[3] = {1000, -150, -1800};
inline constexpr int32_t kOwnerField[2] = {1000, -1800};
inline constexpr uint8_t kOwnerAction = 12;
inline constexpr int32_t kNearOffset = 150;
inline constexpr int32_t kFarPlayer[2] = {-2800, 2800};
inline constexpr int32_t kPlayerRadius = 20;
inline constexpr int32_t kOrbSpot[2] = {-300, 500};
inline constexpr int32_t kCommandValue = 600000;
inline constexpr int32_t kFadedValue = 400000;

// An owner model of exactly `parts` parts: joint k at AttackModel::JointPoint(k).
struct PartsModel {
    RenderObjectHeader header{};
    std::vector<RenderMatrix> joints;
    void Attach(FieldActor& actor, int parts) {
        header.part_count = uint16_t(parts);
        joints.assign(size_t(parts), RenderMatrix{});
        for (int k = 0; k < parts; ++k) {
            for (int i = 0; i < 3; ++i) joints[size_t(k)].rotation[i][i] = 4096;
            const auto p = roomlibtest::AttackModel::JointPoint(k);
            for (int i = 0; i < 3; ++i) joints[size_t(k)].translation[i] = p[i];
        }
        actor.render_object.header = &header;
        actor.render_object.matrices = parts > 0 ? joints.data() : nullptr;
    }
};

// Which room archive a run has: none, the scenes' sounds and models, or the
// sounds without the models (their keys missing).
enum class Archive : int32_t { kNone = 0, kFull = 1, kNoModels = 2 };

class SceneWorld : public ModuleReplayWorld {
protected:
    void SetUp() override {
        ModuleReplayWorld::SetUp();
        std::memcpy(saved_table_, g_ItemDropRngTable, sizeof saved_table_);
        saved_index_ = g_ItemDropRngIndex;
        SceneE18_ResetModule();
        SceneE20_ResetModule();
        owner_.action = kOwnerAction;
        owner_.anim.fixed = 0;
        owner_.pos_x = kOwnerField[0] << 16;
        owner_.pos_z = kOwnerField[1] << 16;
        for (int i = 0; i < 3; ++i) owner_.render_object.model_matrix.translation[i] = kOwnerModel[i];
        owner_state_.control10 = kCommandValue;
        player_.render_object.hit_cylinder.radius = kPlayerRadius;
        parts_.Attach(owner_, 38);
    }
    void TearDown() override {
        SceneE18_ResetModule();
        SceneE20_ResetModule();
        std::memcpy(g_ItemDropRngTable, saved_table_, sizeof saved_table_);
        g_ItemDropRngIndex = saved_index_;
        ModuleReplayWorld::TearDown();
    }

    // The player's field and model position at (x, z).
    void StandPlayer(int32_t x, int32_t z) {
        PlacePlayer(x, z);
        player_.render_object.model_matrix.translation[0] = x;
        player_.render_object.model_matrix.translation[1] = roomlibtest::kFloorY;
        player_.render_object.model_matrix.translation[2] = z;
    }
    // Beside the owner (E18) or far from everything.
    void StandNear(bool near) {
        if (near) StandPlayer(kOwnerField[0] + kNearOffset, kOwnerField[1]);
        else StandPlayer(kFarPlayer[0], kFarPlayer[1]);
    }

    void UseArchive(Archive a) {
        archive_ = roomlibtest::AttackArchive();
        archive_.Sounds({1350, 1475, 1476, 1477, 1533, 1535, 1536});
        if (a == Archive::kFull) archive_.Models({kSceneE18ShellModelKey, kSceneE18FlankModelKey, kSceneE20OrbModelKey});
        g_GameState.loaded_scene_archive = a == Archive::kNone ? nullptr : archive_.data();
    }

    PartsModel parts_;

private:
    uint8_t saved_table_[kItemDropRngBytes]{};
    int32_t saved_index_ = 0;
};

}  // namespace modulestest::scenes
