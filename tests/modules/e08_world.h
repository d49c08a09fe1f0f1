// Event scene E08's classes in the object-script test world (fx_class_world.h:
// the real process manager, object-script runtime, actors and floor, a
// square effect floor of +-4000, a draw stage): the player with a 30-part
// model and 100 HP (so that the strike's hold takes), an owner whose model
// has a part count the test chooses (joint 0, the effect origin, stands at
// (1200, -300, -2400)), and a room archive with or without the strike's
// glow model.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "battle/battle_records.h"
#include "fx_class_world.h"
#include "scene_e08_skytower/scene_e08.h"

namespace modulestest {

// A model of up to 40 parts: part k at `base` + k x `step`, unturned.
struct JointModel {
    static constexpr int kMaxJoints = 40;
    RenderObjectHeader header{};
    RenderMatrix joints[kMaxJoints]{};
    void Attach(FieldActor& actor, int parts, const int32_t base[3], const int32_t step[3]) {
        header.part_count = uint8_t(parts);
        for (int k = 0; k < kMaxJoints; ++k) {
            joints[k] = RenderMatrix{};
            for (int i = 0; i < 3; ++i) {
                joints[k].rotation[i][i] = 4096;
                joints[k].translation[i] = base[i] + k * step[i];
            }
        }
        actor.render_object.header = &header;
        actor.render_object.matrices = joints;
    }
};

inline constexpr int32_t kE08OwnerBase[3] = {1200, -300, -2400};
inline constexpr int32_t kE08OwnerStep[3] = {10, -20, 15};
inline constexpr int32_t kE08PlayerBase[3] = {-600, -80, 700};
inline constexpr int32_t kE08PlayerStep[3] = {4, -25, 3};

class E08World : public roomlibtest::FxClassWorld {
protected:
    void SetUp() override {
        FxClassWorld::SetUp();
        OwnerParts(40);
        player_model_.Attach(player_, 30, kE08PlayerBase, kE08PlayerStep);
        AsCombatant(&player_state_)->curHP = 100;
        WithModel(true);
        SceneE08_ResetModule();
    }
    void TearDown() override {
        SceneE08_ResetModule();
        FxClassWorld::TearDown();
    }

    void OwnerParts(int parts) { owner_model_.Attach(owner_, parts, kE08OwnerBase, kE08OwnerStep); }
    void WithModel(bool present) {
        archive_ = roomlibtest::FxRoomArchive(present ? std::vector<uint32_t>{kSceneE08GlowModelKey}
                                                      : std::vector<uint32_t>{});
        archive_.Install();
    }

    // Class `index` of the scene bound to the world's class id and started by
    // the owner, with variables 1 and 2 sent.
    void StartE08(int index, int32_t v1 = 0, int32_t v2 = 0) {
        Bind(kClassId, &g_SceneE08Classes[index]);
        slot_ = Start(kClassId);
        ASSERT_GE(slot_, 0);
        Send(1, v1);
        Send(2, v2);
    }

    bool Frozen() { return (AsCombatant(&player_state_)->stateFlags & COMBATANT_STUNNED) != 0; }

    template <class T>
    T* DataOf(const FieldFxSlot& s) {
        return reinterpret_cast<T*>(Object()->data + s.data_offset);
    }
    // The first live slot of handler `id`, or null.
    template <class T>
    T* Find(int id) {
        for (FieldFxSlot& s : Object()->slots)
            if (s.flag != FIELDFX_SLOT_FREE && s.handler_id == id) return DataOf<T>(s);
        return nullptr;
    }
    FieldFxSlot* SlotOf(int id) {
        for (FieldFxSlot& s : Object()->slots)
            if (s.flag != FIELDFX_SLOT_FREE && s.handler_id == id) return &s;
        return nullptr;
    }
    SceneE08Context* Controller() { return static_cast<SceneE08Context*>(Object()->state.current_context); }

    // The particles the live slots of class `index` hold, as the model counts
    // them.
    int Parts(int index) {
        int n = 0;
        for (const FieldFxSlot& s : Object()->slots) {
            if (s.flag == FIELDFX_SLOT_FREE) continue;
            const int id = s.handler_id;
            if (index == 0 && id == 2) {
                const auto* p = DataOf<SceneE08ParticleCluster>(s);
                for (uint8_t a : p->active) n += a != 0;
            } else if (index == 1 && id == 1) {
                const auto* g = DataOf<SceneEmitterSlots>(s);
                for (uint8_t a : g->active) n += a != 0;
            } else if (index == 1 && id == 2) {
                n += DataOf<ScenePlayerOrb>(s)->active != 0;
            } else if (index == 2 && id == 9) {
                for (uint8_t a : DataOf<SceneE08LimbBeams>(s)->active) n += a != 0;
            } else if (index == 2 && id == 2) {
                for (int16_t a : DataOf<SceneMovingSlots>(s)->active) n += a != 0;
            } else if (index == 2 && id == 5) {
                for (int16_t a : DataOf<SceneE08SpiralRibbons>(s)->slots.active) n += a != 0;
            }
        }
        return n;
    }

    // The live slots' handler ids in slot order, "-" for none.
    std::string LiveText() {
        std::string live;
        for (int id : Live()) live += (live.empty() ? "" : ",") + std::to_string(id);
        return live.empty() ? "-" : live;
    }

    // Runs until the class closes or `limit` frames: the frame it closed in,
    // or -1.
    int RunToClose(int limit) {
        for (int f = 0; f < limit; ++f) {
            Frame();
            if (!Running()) return f;
        }
        return -1;
    }

    JointModel owner_model_;
    JointModel player_model_;
};

}  // namespace modulestest
