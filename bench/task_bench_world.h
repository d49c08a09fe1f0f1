// The world the task-program benchmarks run in: an owner with `joints`
// joints along a turning line, the player in front of it, a square floor,
// a plain camera, the process manager's banks, and an ordering table and
// packet buffer for one frame. Each benchmark binds its own programs.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/collision.h"
#include "field_frame_goal.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/task_runtime.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "pm/process_manager.h"
#include "render/camera.h"
#include "render/render_object.h"

namespace taskbench {

constexpr int kOrderingEntries = 4096;
constexpr size_t kPacketBufferBytes = 57344;

struct Actor {
    FieldActor actor{};
    FieldActorState state{};
    RenderObjectHeader header{};
    std::vector<RenderMatrix> joints;
    uint8_t action = 1;

    void Build(int count, int32_t x, int32_t y, int32_t z) {
        header.part_count = uint8_t(count);
        joints.assign(size_t(count), RenderMatrix{});
        for (int j = 0; j < count; ++j) {
            GteMatrix m{};
            const GteShortVector turn{int16_t(60 * j), int16_t(2048 + 20 * j), 0, 0};
            RotMatrixYXZ(&turn, &m);
            std::memcpy(joints[size_t(j)].rotation, m.m, sizeof m.m);
            joints[size_t(j)].translation[0] = x + 20 * j - 300;
            joints[size_t(j)].translation[1] = y - 300 - 25 * j;
            joints[size_t(j)].translation[2] = z + 15 * j;
        }
        actor.render_object.header = &header;
        actor.render_object.matrices = joints.data();
        actor.pos_x = x * 65536;
        actor.pos_y = y * 65536;
        actor.pos_z = z * 65536;
        actor.state = &state;
        actor.mode = 2;
        state.control10 = 1;
        state.action_state = &action;
    }
};

inline Actor g_owner;
inline Actor g_player;
inline PmSlotBanks g_banks;
inline GteMatrix g_view;
inline int32_t g_distance = 256;
inline std::vector<OT_TYPE> g_ordering(kOrderingEntries);
inline std::vector<uint8_t> g_packets(kPacketBufferBytes);
inline PolygonVertex g_floor[4] = {{0, -6000, 0, -6000}, {0, 6000, 0, -6000}, {0, 6000, 0, 6000}, {0, -6000, 0, 6000}};

// The square floor at height 0, the plain camera, the process manager's
// banks and one frame's buffers, for a benchmark with actors of its own.
inline void SetUpFloorCameraAndBuffers() {
    g_RoomFloorY = 0;
    g_FloorPolygonVertices = g_floor;
    g_FloorPolygonVertexCount = 4;
    g_GameState.render_buffers.ordering[0] = g_ordering.data();
    g_GameState.render_buffers.animation[0] = g_packets.data();
    g_ActiveDrawSlot = 0;
    g_view = {};
    g_view.m[0][0] = g_view.m[1][1] = g_view.m[2][2] = 4096;
    g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&g_view);
    g_GeomScroll.position.projectionDistance = &g_distance;
    g_GeomScroll.position.screenOffsetX = 160;
    g_GeomScroll.position.screenOffsetY = 120;
    SetGeomScreen(g_distance);
    SetGeomOffset(160, 120);
    g_PmTables.handlers = g_PmCmdHandlerArray;
    g_GameState.scene_process_slots = &g_banks;
}

inline void SetUpTaskWorld(int joints) {
    g_owner.Build(joints, 0, 0, 4000);
    g_player.Build(1, 0, 0, 2500);
    g_PlayerEntity = &g_player.actor;
    g_owner.actor.next = nullptr;
    g_player.actor.next = &g_owner.actor;
    g_FieldActorListHead = &g_player.actor;
    SetUpFloorCameraAndBuffers();
}

inline void Frame() {
    ClearOTagR(g_ordering.data(), kOrderingEntries);
    g_DrawPacketOffset = 0;
    Pm_RunPrimary();
}

// Live particles of the tasks of process slot `slot`.
inline int LiveParticles(int32_t slot) {
    int live = 0;
    const auto& tasks = reinterpret_cast<FieldFxTaskOwner*>(Pm_SlotHeader(slot))->tasks;
    for (const FieldFxTaskSlot& task : tasks.slots) {
        if (task.id == kFieldFxFreeTask || task.end == nullptr) continue;
        auto* list = reinterpret_cast<FieldFxCallbackList*>(task.end);
        auto* base = reinterpret_cast<uint8_t*>(list + 1);
        for (int i = 0; i < list->count; ++i)
            live += reinterpret_cast<const FieldFxCallbackListEntry*>(base + size_t(i) * size_t(list->stride))->active != 0;
    }
    return live;
}

// Times the primary pass (draw and update) over rounds of frames:
// `start_round` sets a round up and runs it to frame `measure_from` (false:
// `error` is reported and nothing is timed); the frames from there to
// `round_frames` are timed one by one and their mean is reported as a share
// of the field frame against `goal_percent`.
template <class StartRound>
void MeasureRounds(benchmark::State& state, StartRound start_round, int measure_from, int round_frames,
                   const char* error, double goal_percent) {
    using Clock = std::chrono::steady_clock;
    Clock::duration elapsed{};
    int64_t frames = 0;
    int frame = round_frames;
    for (auto _ : state) {
        if (frame == round_frames) {
            if (!start_round()) {
                state.SkipWithError(error);
                return;
            }
            frame = measure_from;
        }
        ClearOTagR(g_ordering.data(), kOrderingEntries);
        g_DrawPacketOffset = 0;
        const auto t0 = Clock::now();
        Pm_RunPrimary();
        elapsed += Clock::now() - t0;
        ++frame;
        ++frames;
    }
    ReportFieldFrameShare(state, std::chrono::duration<double>(elapsed).count() / double(frames), goal_percent);
}

}  // namespace taskbench
