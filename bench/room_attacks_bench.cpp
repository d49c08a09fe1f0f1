// The two scatter trails (two 25-point ribbons in 32-record lists) with a
// full spark barrage (program 124: bouncing and phased sparks, two lists of
// 32) of the same monster, both in their fullest phase: each measured frame
// first tops every list up to full (copies of a live particle that is not a
// trail's head, not timed) and then runs one draw and one update pass of
// the two processes. Goal: at most 1 % of the console's 33.4 ms field frame
// (334 us).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "field_frame_goal.h"
#include "task_bench_world.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/collision.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/task_runtime.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "pm/process_manager.h"
#include "render/camera.h"
#include "render/render_object.h"
#include "room_lib/room_lib.h"
#include "room_lib/trail_attacks.h"

namespace {

using namespace taskbench;

constexpr double kGoalPercent = 1.0;
constexpr int kJoints = 33;
// Both trails fly from frame 60 (heads at 47 and 59); the barrage's bouncing
// sparks run to frame 74 and its phased sparks until about 110.
constexpr int kMeasureFrom = 62;
constexpr int kRoundFrames = 74;
constexpr uint32_t kTrailId = 140, kBarrageId = 141;

int32_t g_slots[2];

void SetUpWorld() {
    SetUpTaskWorld(kJoints);
    g_FieldFxTaskPrograms[kTrailId - kPmTaskClass] = &g_RoomScatterTrailProgram;
    g_FieldFxTaskPrograms[kBarrageId - kPmTaskClass] = &g_RoomSparkBarrageProgram124;
}

// Every list of every live task topped up with copies of its first live
// particle that is not a trail's head; false when a list has none.
bool FillLists() {
    for (int32_t slot : g_slots) {
        const auto& tasks = reinterpret_cast<FieldFxTaskOwner*>(Pm_SlotHeader(slot))->tasks;
        for (const FieldFxTaskSlot& task : tasks.slots) {
            if (task.id == kFieldFxFreeTask || task.end == nullptr) continue;
            auto* list = reinterpret_cast<FieldFxCallbackList*>(task.end);
            auto* base = reinterpret_cast<uint8_t*>(list + 1);
            const bool trail = slot == g_slots[0];
            const uint8_t* model = nullptr;
            for (int i = 0; i < list->count && model == nullptr; ++i) {
                const uint8_t* record = base + size_t(i) * size_t(list->stride);
                if (!reinterpret_cast<const FieldFxCallbackListEntry*>(record)->active) continue;
                const auto* p = reinterpret_cast<const RoomSeekingTrail*>(record + sizeof(FieldFxCallbackListEntry));
                if (trail && task.id == 0 && p->state <= 1) continue;
                model = record;
            }
            if (model == nullptr) return false;
            for (int i = 0; i < list->count; ++i) {
                uint8_t* record = base + size_t(i) * size_t(list->stride);
                if (reinterpret_cast<FieldFxCallbackListEntry*>(record)->active) continue;
                std::memcpy(record, model, size_t(list->stride));
                reinterpret_cast<FieldFxCallbackListEntry*>(record)->age = 0;
            }
        }
    }
    return true;
}

// Trail heads flying.
int Heads() {
    int heads = 0;
    const auto& tasks = reinterpret_cast<FieldFxTaskOwner*>(Pm_SlotHeader(g_slots[0]))->tasks;
    for (const FieldFxTaskSlot& task : tasks.slots) {
        if (task.id != 0 || task.end == nullptr) continue;
        auto* list = reinterpret_cast<FieldFxCallbackList*>(task.end);
        auto* base = reinterpret_cast<uint8_t*>(list + 1);
        for (int i = 0; i < list->count; ++i) {
            const uint8_t* record = base + size_t(i) * size_t(list->stride);
            if (!reinterpret_cast<const FieldFxCallbackListEntry*>(record)->active) continue;
            const auto* p = reinterpret_cast<const RoomSeekingTrail*>(record + sizeof(FieldFxCallbackListEntry));
            heads += p->state == 1 ? 1 : 0;
        }
    }
    return heads;
}

bool StartRound() {
    g_GameStateBlock.flags &= ~GSB_PROCESSES_READY;
    Pm_InitScene();
    g_owner.action = 1;
    g_owner.state.core_flags = 0;
    g_slots[0] = Scene_LoadRoomAssets(kTrailId, &g_owner.actor);
    g_slots[1] = Scene_LoadRoomAssets(kBarrageId, &g_owner.actor);
    for (int32_t slot : g_slots)
        if (slot < 0) return false;
    for (int f = 0; f < kMeasureFrom; ++f) Frame();
    return Heads() == 2;
}

void BM_ScatterTrailsAndSparkBarrage(benchmark::State& state) {
    SetUpWorld();
    Lumo_Srand(1);
    using Clock = std::chrono::steady_clock;
    Clock::duration elapsed{};
    int64_t frames = 0;
    int frame = kRoundFrames;
    for (auto _ : state) {
        if (frame == kRoundFrames) {
            if (!StartRound()) {
                state.SkipWithError("the trails or the barrage did not reach their fullest phase");
                return;
            }
            frame = kMeasureFrom;
        }
        if (!FillLists()) {
            state.SkipWithError("a particle list had nothing to copy");
            return;
        }
        ClearOTagR(g_ordering.data(), kOrderingEntries);
        g_DrawPacketOffset = 0;
        const auto t0 = Clock::now();
        Pm_RunPrimary();
        elapsed += Clock::now() - t0;
        ++frame;
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count() / double(frames);
    ReportFieldFrameShare(state, seconds, kGoalPercent);
}
BENCHMARK(BM_ScatterTrailsAndSparkBarrage)->Unit(benchmark::kMicrosecond)->Iterations(2400);

}  // namespace
