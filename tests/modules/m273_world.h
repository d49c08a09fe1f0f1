// Room 273's boss in the module world: an owner whose model has the joints
// the boss's effects read (hands 13 and 18, arm 21 and 22, limbs 25 and 36,
// the grab hand 44), all turned by nothing, standing where its model
// matrix says; a player whose field position, model matrix and first joint
// move together; the boss's animation stepped one frame per field frame as
// the actor update does it between the secondary and the primary slots.
#pragma once

#include <array>

#include "battle/battle_records.h"
#include "module_world.h"
#include "room_m273_liberty/room_m273.h"

namespace modulestest::m273test {

inline constexpr int kBossJoints = 48;
// The class slots room 273 binds its hover and its grab to.
inline constexpr uint32_t kHoverId = 82, kGrabId = 81;
// The boss's field position and model matrix translation.
inline constexpr int32_t kBossX = 0, kBossY = roomlibtest::kFloorY - 600, kBossZ = 0;

using BossModel = BodyJointModel;
static_assert(kBossJoints <= kBodyJointParts);

struct PlayerModel {
    RenderObjectHeader header{};
    RenderMatrix joints[1]{};
};

class M273World : public ModuleWorld {
protected:
    void SetUp() override {
        ModuleWorld::SetUp();
        RoomM273_ResetModule();
        boss_model_.Attach(owner_);
        owner_.pos_x = kBossX << 16;
        owner_.pos_y = kBossY << 16;
        owner_.pos_z = kBossZ << 16;
        owner_.rot_y = 0;
        SetModelTranslation(owner_, kBossX, kBossY, kBossZ);
        action_byte_[0] = 1;
        owner_state_.action_state = action_byte_;
        player_model_.header.part_count = 1;
        player_model_.joints[0] = RenderMatrix{};
        player_.render_object.header = &player_model_.header;
        player_.render_object.matrices = player_model_.joints;
        player_.mode = 4;
        AsCombatant(&player_state_)->curHP = 100;
        PlacePlayer(600, -700);
    }

    static void SetModelTranslation(FieldActor& a, int32_t x, int32_t y, int32_t z) {
        a.render_object.model_matrix.translation[0] = x;
        a.render_object.model_matrix.translation[1] = y;
        a.render_object.model_matrix.translation[2] = z;
    }

    // The player's field position, its model matrix (100 above the floor)
    // and its first joint (200 above the floor) at (x, z).
    void PlacePlayer(int32_t x, int32_t z) {
        player_.pos_x = x << 16;
        player_.pos_y = roomlibtest::kFloorY << 16;
        player_.pos_z = z << 16;
        SetModelTranslation(player_, x, roomlibtest::kFloorY - 100, z);
        player_model_.joints[0].translation[0] = x;
        player_model_.joints[0].translation[1] = roomlibtest::kFloorY - 200;
        player_model_.joints[0].translation[2] = z;
    }

    // The boss plays animation `mode` from frame 0 with `last` its last frame.
    void Animate(uint8_t mode, uint8_t last) {
        owner_.mode = mode;
        owner_.action = last;
        owner_.anim.fixed = 0;
        owner_.anim_prev = 0;
    }

    // Binds and starts `program` owned by the boss at task class `id`, then
    // sends op 0 with (a, b, c).
    int32_t Launch(const FieldFxTaskProgram* program, int32_t a = 0, int32_t b = 0, int32_t c = 0,
                   uint32_t id = 184) {
        BindProgram(id, program);
        g_CurrentEntity = &owner_;
        slot_ = Start(id);
        EXPECT_GE(slot_, 0);
        Op(kOpSend, {slot_, 0, a, b, c});
        return slot_;
    }
    FieldFxTaskOwner* Owner() { return reinterpret_cast<FieldFxTaskOwner*>(Slot(slot_)); }
    bool Running() { return Alive(slot_); }
    static bool Alive(int32_t slot) {
        const uint8_t state = Slot(slot)->state;
        return state == PM_STATE_NEW || state == PM_STATE_RUNNING;
    }

    // One field frame: the boss's animation moves on a frame, then the
    // process manager runs. True when the player was hit in it.
    bool Step() {
        owner_.anim_prev = owner_.anim.fixed;
        owner_.anim.fixed += 0x10000;
        player_state_.flags &= ~0x4000;
        owner_state_.core_flags &= ~0x80000000u;
        Frame();
        return (player_state_.flags & 0x4000) != 0;
    }

    // The live records of the particle list of each live task, in slot order.
    template <typename F>
    void ForEachParticle(F&& f) {
        for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
            if (s.id == kFieldFxFreeTask || s.end == nullptr) continue;
            auto* list = reinterpret_cast<FieldFxCallbackList*>(s.end);
            auto* base = reinterpret_cast<uint8_t*>(list) + sizeof *list;
            for (int32_t i = 0; i < list->count; ++i) {
                auto* e = reinterpret_cast<FieldFxCallbackListEntry*>(base + i * list->stride);
                if (e->active) f(int(s.id), static_cast<void*>(e + 1));
            }
        }
    }
    // Records of task `task` taken in the last step (stepped once since).
    int32_t Fresh(int task) {
        int32_t n = 0;
        for (FieldFxTaskSlot& s : Owner()->tasks.slots) {
            if (s.id != task || s.end == nullptr) continue;
            auto* list = reinterpret_cast<FieldFxCallbackList*>(s.end);
            auto* base = reinterpret_cast<uint8_t*>(list) + sizeof *list;
            for (int32_t i = 0; i < list->count; ++i) {
                auto* e = reinterpret_cast<FieldFxCallbackListEntry*>(base + i * list->stride);
                n += e->active && e->age == 1;
            }
        }
        return n;
    }
    int32_t Live(int task) {
        int32_t n = 0;
        ForEachParticle([&](int id, void*) { n += id == task; });
        return n;
    }

    BossModel boss_model_;
    PlayerModel player_model_;
    uint8_t action_byte_[2] = {1, 0};
    int32_t slot_ = -1;
};

}  // namespace modulestest::m273test
