// The built-in effects on the real process manager: the built-in class table
// (classes 0-7 and the task class with programs 85-107), a player with a
// 30-joint model, a battle record and a chosen weapon action, seven enemy
// targets with target points and a null-ended target list, the drawing frame
// of effect_frame.h, and what tests read back: the live slots of an object,
// the live tasks and particles of a program, and a hash of the frame's
// ordering table.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "entity/entity.h"
#include "fieldfx/builtin_effects.h"
#include "fieldfx/builtin_programs.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/object_script.h"
#include "fieldfx/task_runtime.h"
#include "libetc/libetc.h"
#include "libgte/libgte.h"
#include "effect_frame.h"
#include "packet_decode.h"
#include "pm/process_manager.h"
#include "render/render_object.h"

namespace builtintest {

inline constexpr int kJoints = 30;
inline constexpr int kTargets = 7;

// An actor with a model of `joints` joints in front of the camera: joint j
// turned about y by 300 x j and about x by 100 x j, at (40 j - 600, -300 -
// 25 j, 2400 + 30 j).
struct ModelActor {
    FieldActor actor{};
    RenderObjectHeader header{};
    std::vector<RenderMatrix> matrices;

    void Build(int joints, int32_t x, int32_t y, int32_t z) {
        header = RenderObjectHeader{};
        header.part_count = uint8_t(joints);
        matrices.assign(size_t(joints > 0 ? joints : 1), RenderMatrix{});
        for (size_t j = 0; j < matrices.size(); ++j) {
            GteMatrix m{};
            const GteShortVector turn{int16_t(100 * j), int16_t(300 * j), 0, 0};
            RotMatrixYXZ(&turn, &m);
            RenderMatrix& r = matrices[j];
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) r.rotation[a][b] = m.m[a][b];
            r.translation[0] = x + 40 * int32_t(j) - 600;
            r.translation[1] = y - 300 - 25 * int32_t(j);
            r.translation[2] = z + 30 * int32_t(j);
        }
        actor.render_object.header = &header;
        actor.render_object.matrices = matrices.data();
        actor.pos_x = x * 65536;
        actor.pos_y = y * 65536;
        actor.pos_z = z * 65536;
    }
};

class BuiltinFixture : public effectframe::FrameFixture {
protected:
    void SetUp() override {
        effectframe::FrameFixture::SetUp();
        std::memcpy(saved_handlers_, g_PmCmdHandlerArray, sizeof saved_handlers_);
        std::memcpy(saved_programs_, g_FieldFxTaskPrograms, sizeof saved_programs_);
        saved_player_ = g_PlayerEntity;
        saved_floor_ = g_RoomFloorY;
        saved_rand_ = Lumo_RandState();
        Arrange();
    }

    void TearDown() override {
        std::memcpy(g_PmCmdHandlerArray, saved_handlers_, sizeof saved_handlers_);
        std::memcpy(g_FieldFxTaskPrograms, saved_programs_, sizeof saved_programs_);
        g_PlayerEntity = saved_player_;
        g_RoomFloorY = saved_floor_;
        Lumo_Srand(saved_rand_);
        std::memset(static_cast<void*>(&g_GameState), 0, sizeof g_GameState);
        g_GameStateBlock = GameStateBlock{};
        g_PmTables = PmTables{};
        g_FieldFxOwner = nullptr;
        g_FieldFxTaskContext = nullptr;
        g_FieldFxActiveTaskSlot = nullptr;
        g_FieldFxCurrentAge = 0;
        effectframe::FrameFixture::TearDown();
    }

    // Fresh process banks, the player (weapon action `action_code`, model of
    // `joints` joints) at (0, 0, 0) with the floor at 0, the seven targets
    // at 800-unit steps across, the target list holding `targets` of them,
    // the random seed `seed`.
    void Arrange(int32_t action_code = 3, int joints = kJoints, int targets = kTargets, uint32_t seed = 12345) {
        const auto buffers = g_GameState.render_buffers;
        std::memset(static_cast<void*>(&g_GameState), 0, sizeof g_GameState);
        g_GameState.render_buffers = buffers;
        g_GameStateBlock = GameStateBlock{};
        g_PmTables = PmTables{};
        g_PmTables.handlers = g_PmCmdHandlerArray;
        std::memset(&banks_, 0, sizeof banks_);
        g_GameState.scene_process_slots = &banks_;
        Pm_InitScene();

        action_ = BattleAction{};
        action_.actionCode = int16_t(action_code);
        combatant_ = Combatant{};
        combatant_.action = &action_;
        player_.Build(joints, 0, 0, 0);
        player_.actor.state = reinterpret_cast<FieldActorState*>(&combatant_);
        g_PlayerEntity = &player_.actor;
        g_RoomFloorY = 0;

        for (int t = 0; t < kTargets; ++t) {
            enemy_states_[t] = FieldActorState{};
            enemy_states_[t].control10 = 1;
            enemies_[t].Build(8, -2400 + 800 * t, 0, 3000);
            enemies_[t].actor.state = &enemy_states_[t];
            enemies_[t].actor.render_object.target_x = int16_t(-2400 + 800 * t);
            enemies_[t].actor.render_object.target_y = -400;
            enemies_[t].actor.render_object.target_z = 3000;
        }
        SetTargets(targets);
        Lumo_Srand(seed);
    }

    // The target list holds the first `n` enemies, then null.
    void SetTargets(int n) {
        target_list_.fill(nullptr);
        for (int t = 0; t < n && t < kTargets; ++t) target_list_[size_t(t)] = &enemies_[t].actor;
    }

    // Starts class `id` (0-7 or 85-107) owned by `owner` (the player by
    // default): its primary slot.
    int32_t Start(uint32_t id, FieldActor* owner = reinterpret_cast<FieldActor*>(-1)) {
        if (owner == reinterpret_cast<FieldActor*>(-1)) owner = &player_.actor;
        const int32_t slot = Scene_LoadRoomAssets(id, owner);
        EXPECT_GE(slot, 0) << id;
        if (slot >= 0 && id >= uint32_t(kPmTaskClass)) {
            EXPECT_EQ(Pm_SendCmd(slot, 0, 0, 0, 0, 0), 0);
        }
        return slot;
    }

    // The class send operation: object variable `index` = `value`.
    static void Send(int32_t slot, int32_t index, intptr_t value) { Pm_SendCmd(slot, 0, index, value, 0, 0); }
    void SendTargets(int32_t slot) { Send(slot, 1, reinterpret_cast<intptr_t>(target_list_.data())); }

    // One field frame: fresh ordering tables and packet cursor, then the
    // primary processes' draw and update passes.
    void Frame() {
        ClearTables();
        g_DrawPacketOffset = 0;
        Pm_RunPrimary();
    }

    static PmSlotHeader* Header(int32_t slot) { return Pm_SlotHeader(slot); }
    static uint8_t State(int32_t slot) { return Pm_SlotHeader(slot)->state; }
    static bool Free(int32_t slot) { return State(slot) == PM_STATE_FREE; }
    static FieldFxObject& Object(int32_t slot) { return *reinterpret_cast<FieldFxObject*>(Pm_SlotHeader(slot)); }
    static FieldFxTaskContext& Tasks(int32_t slot) {
        return reinterpret_cast<FieldFxTaskOwner*>(Pm_SlotHeader(slot))->tasks;
    }

    // Live slots of an object by handler id: "id:count" for ids with any,
    // blank-separated, ascending.
    static std::string LiveSlots(int32_t slot) {
        int counts[256] = {};
        const FieldFxObject& o = Object(slot);
        for (const FieldFxSlot& s : o.slots)
            if (s.flag != 0) ++counts[s.handler_id];
        std::string out;
        for (int id = 0; id < 256; ++id)
            if (counts[id] != 0) out += (out.empty() ? "" : " ") + std::to_string(id) + ":" + std::to_string(counts[id]);
        return out;
    }

    // Active records of a particle list.
    static int ListCount(const FieldFxCallbackList* list) {
        if (list == nullptr) return 0;
        const auto* base = reinterpret_cast<const uint8_t*>(list + 1);
        int n = 0;
        for (int i = 0; i < list->count; ++i)
            if (reinterpret_cast<const FieldFxCallbackListEntry*>(base + size_t(i) * size_t(list->stride))->active)
                ++n;
        return n;
    }

    // Emitters that keep a second particle list, with the pointer to it at
    // byte 8 of their record.
    static bool HasSecondList(FieldFxTaskCallback cb) {
        return cb == FieldFx_FanSweep || cb == FieldFx_OrbitingSpriteEmitter || cb == FieldFx_OrbitingSpriteBurst ||
               cb == FieldFx_HelicalSpriteEmitter;
    }

    struct TaskCounts {
        int tasks = 0;
        int particles = 0;
    };
    // Live tasks of a program and the active particles of their lists.
    static TaskCounts LiveTasks(int32_t slot) {
        TaskCounts c;
        const FieldFxTaskContext& t = Tasks(slot);
        for (const FieldFxTaskSlot& s : t.slots) {
            if (s.id == kFieldFxFreeTask) continue;
            ++c.tasks;
            c.particles += ListCount(reinterpret_cast<const FieldFxCallbackList*>(s.end));
            if (t.table != nullptr && HasSecondList(t.table->table.callbacks[s.id])) {
                FieldFxCallbackList* second = nullptr;
                std::memcpy(&second, s.start + 8, sizeof second);
                c.particles += ListCount(second);
            }
        }
        return c;
    }

    // The frame's packets, one line each, in drawing order (for review).
    std::string TableDump() const {
        std::string out;
        for (const packetdecode::Packet& p : ReadPackets(0)) out += packetdecode::Describe(p, buffers_[0].data()) + "\n";
        return out;
    }

    // FNV-1a over the packets of slot 0's ordering table in drawing order.
    uint64_t TableHash() const {
        uint64_t h = 1469598103934665603ull;
        for (const packetdecode::Packet& p : ReadPackets(0)) {
            const std::string s = packetdecode::Describe(p, buffers_[0].data());
            for (char ch : s) {
                h ^= uint8_t(ch);
                h *= 1099511628211ull;
            }
            h ^= 0xFF;
            h *= 1099511628211ull;
        }
        return h;
    }

public:
    ModelActor player_;
    BattleAction action_{};
    Combatant combatant_{};
    ModelActor enemies_[kTargets];
    FieldActorState enemy_states_[kTargets]{};
    std::array<FieldActor*, 8> target_list_{};
    alignas(16) static inline PmSlotBanks banks_;

private:
    const PmCommand* saved_handlers_[kPmHandlerCount];
    const FieldFxTaskProgram* saved_programs_[kFieldFxTaskProgramCount];
    FieldActor* saved_player_ = nullptr;
    int32_t saved_floor_ = 0;
    uint32_t saved_rand_ = 0;
};

}  // namespace builtintest
