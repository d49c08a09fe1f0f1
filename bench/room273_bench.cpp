// Room 273's worst frame: the boss hovering (its hover class bobbing it and
// filling its choice inputs), a hand-trail pair in flight with the
// landings, hits and hand glows of the attack, and a sweep's full drop
// volley with its splashes, of a second copy of the boss. Each measured
// frame first tops the attacks' particle lists up (copies of a live
// flying trail, a flying drop and a splash) and then runs the secondary
// slots and one draw and one update pass of the two programs. Goal: at
// most 1 % of the console's 33.4 ms field frame (334 us).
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
#include "pm/process_manager.h"
#include "render/camera.h"
#include "render/render_object.h"
#include "room_m273_liberty/room_m273.h"

namespace {

using taskbench::g_ordering;
using taskbench::kOrderingEntries;

constexpr double kGoalPercent = 1.0;
constexpr int kJoints = 48;
constexpr uint32_t kHoverId = 82, kTrailId = 184, kSweepId = 185;
constexpr int kRoundFrames = 40;

struct Actor {
    FieldActor actor{};
    FieldActorState state{};
    RenderObjectHeader header{};
    std::vector<RenderMatrix> joints;
    uint8_t action[2] = {1, 0};

    void Build(int count, int32_t x, int32_t y, int32_t z) {
        header.part_count = uint8_t(count);
        joints.assign(size_t(count), RenderMatrix{});
        for (int j = 0; j < count; ++j) {
            GteMatrix m{};
            const GteShortVector turn{int16_t(40 * j), int16_t(2048 + 30 * j), 0, 0};
            RotMatrixYXZ(&turn, &m);
            std::memcpy(joints[size_t(j)].rotation, m.m, sizeof m.m);
            joints[size_t(j)].translation[0] = x + 40 * j - 900;
            joints[size_t(j)].translation[1] = y - 600 - 10 * j;
            joints[size_t(j)].translation[2] = z + 7 * j - 300;
        }
        actor.render_object.header = &header;
        actor.render_object.matrices = joints.data();
        actor.render_object.model_matrix.translation[0] = x;
        actor.render_object.model_matrix.translation[1] = y - 600;
        actor.render_object.model_matrix.translation[2] = z;
        actor.pos_x = x * 65536;
        actor.pos_y = (y - 600) * 65536;
        actor.pos_z = z * 65536;
        actor.state = &state;
        state.control10 = 1;
        state.action_state = action;
    }
};

Actor g_boss, g_sweeper, g_player;
int32_t g_hover = -1, g_trail = -1, g_sweep = -1;
int32_t g_angle = 0, g_range = 0;

void SetUpWorld() {
    g_boss.Build(kJoints, 0, 0, 4000);
    g_sweeper.Build(kJoints, 1500, 0, 4500);
    g_player.Build(1, 0, 0, 2500);
    g_PlayerEntity = &g_player.actor;
    g_player.actor.mode = 4;
    g_player.actor.next = &g_boss.actor;
    g_boss.actor.next = &g_sweeper.actor;
    g_sweeper.actor.next = nullptr;
    g_FieldActorListHead = &g_player.actor;
    taskbench::SetUpFloorCameraAndBuffers();
    g_PmCmdHandlerArray[kHoverId] = &g_RoomM273OscillationClass;
    g_FieldFxTaskPrograms[kTrailId - kPmTaskClass] = &g_RoomM273HandTrailEffects;
    g_FieldFxTaskPrograms[kSweepId - kPmTaskClass] = &g_RoomM273SweepEffects;
}

// The bosses' animations move on a frame, as the actor update does it.
void Animate() {
    for (Actor* a : {&g_boss, &g_sweeper}) {
        a->actor.anim_prev = a->actor.anim.fixed;
        a->actor.anim.fixed += 0x10000;
    }
}

void RunFrame() {
    ClearOTagR(g_ordering.data(), kOrderingEntries);
    g_DrawPacketOffset = 0;
    Pm_RunBatch();
    Pm_RunPrimary();
}

FieldFxCallbackList* ListOf(int32_t slot, int task) {
    auto& tasks = reinterpret_cast<FieldFxTaskOwner*>(Pm_SlotHeader(slot))->tasks;
    for (FieldFxTaskSlot& s : tasks.slots)
        if (s.id == task && s.end != nullptr) return reinterpret_cast<FieldFxCallbackList*>(s.end);
    return nullptr;
}

// Tops list `task` of `slot` up to `want` live records with copies of its
// first live one, each made to fly by `fly`; false when it has none.
template <typename T, typename Fly>
bool TopUp(int32_t slot, int task, int want, Fly fly) {
    FieldFxCallbackList* list = ListOf(slot, task);
    if (list == nullptr) return false;
    auto* base = reinterpret_cast<uint8_t*>(list + 1);
    const uint8_t* model = nullptr;
    int live = 0;
    for (int i = 0; i < list->count; ++i) {
        const uint8_t* record = base + size_t(i) * size_t(list->stride);
        if (!reinterpret_cast<const FieldFxCallbackListEntry*>(record)->active) continue;
        ++live;
        if (model == nullptr) model = record;
    }
    if (model == nullptr) return false;
    for (int i = 0; i < list->count && live < want; ++i) {
        uint8_t* record = base + size_t(i) * size_t(list->stride);
        if (reinterpret_cast<FieldFxCallbackListEntry*>(record)->active) continue;
        std::memcpy(record, model, size_t(list->stride));
        reinterpret_cast<FieldFxCallbackListEntry*>(record)->age = 2;
        fly(*reinterpret_cast<T*>(record + sizeof(FieldFxCallbackListEntry)), i);
        ++live;
    }
    return true;
}

bool FillLists() {
    // The pairs in flight, a volley of ten drops in the air, and ten splashes
    // of the one before.
    return TopUp<RoomM273FallingTrail>(g_trail, 0, 10,
                                       [](RoomM273FallingTrail& t, int i) {
                                           t.landed = 0;
                                           t.count = 8;
                                           t.position.vy = int16_t(-700 + 20 * i);
                                       }) &&
           TopUp<RoomM273Drop>(g_sweep, 0, 10,
                               [](RoomM273Drop& d, int i) {
                                   d.position.pad = 0;
                                   d.position.vy = int16_t(-800 + 30 * i);
                               }) &&
           TopUp<int16_t>(g_sweep, 1, 10, [](int16_t&, int) {});
}

bool StartRound() {
    g_GameStateBlock.flags &= ~GSB_PROCESSES_READY;
    Pm_InitScene();
    RoomM273_ResetModule();
    for (Actor* a : {&g_boss, &g_sweeper}) {
        a->action[0] = 1;
        a->state.core_flags = 0;
        a->actor.anim.fixed = a->actor.anim_prev = 0;
    }
    g_boss.actor.mode = 11;
    g_boss.actor.action = 60;
    g_sweeper.actor.mode = 13;
    g_sweeper.actor.action = 130;
    g_hover = Scene_LoadRoomAssets(kHoverId, &g_boss.actor);
    g_trail = Scene_LoadRoomAssets(kTrailId, &g_boss.actor);
    g_sweep = Scene_LoadRoomAssets(kSweepId, &g_sweeper.actor);
    if (g_hover < 0 || g_trail < 0 || g_sweep < 0) return false;
    Pm_SendCmd(g_hover, 0, 1, 512, 40, g_boss.actor.pos_y);
    Pm_SendCmd(g_hover, 0, 0, 1, 1, 0);
    Pm_SendCmd(g_hover, 1, 4, reinterpret_cast<intptr_t>(&g_angle), reinterpret_cast<intptr_t>(&g_range), 0);
    Pm_SendCmd(g_trail, 0, 0, 0, 0, 0);
    Pm_SendCmd(g_sweep, 0, 0, 2, 0, 0);
    // Up to the sweep's first contact (frame 14 of its swing): drops fly and
    // land, the trails' first pairs are out.
    for (int f = 0; f < 18; ++f) {
        RunFrame();
        Animate();
    }
    return true;
}

void BM_Room273WorstFrame(benchmark::State& state) {
    SetUpWorld();
    using Clock = std::chrono::steady_clock;
    Clock::duration elapsed{};
    int64_t frames = 0;
    int frame = kRoundFrames;
    for (auto _ : state) {
        if (frame == kRoundFrames) {
            if (!StartRound()) {
                state.SkipWithError("room 273's classes did not start");
                return;
            }
            frame = 0;
        }
        if (!FillLists()) {
            // Between volleys: a fresh round.
            frame = kRoundFrames;
            continue;
        }
        ClearOTagR(g_ordering.data(), kOrderingEntries);
        g_DrawPacketOffset = 0;
        const auto t0 = Clock::now();
        Pm_RunBatch();
        Pm_RunPrimary();
        elapsed += Clock::now() - t0;
        Animate();
        ++frame;
        ++frames;
    }
    if (frames == 0) {
        state.SkipWithError("no frame had a volley in flight");
        return;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count() / double(frames);
    ReportFieldFrameShare(state, seconds, kGoalPercent);
}
BENCHMARK(BM_Room273WorstFrame)->Unit(benchmark::kMicrosecond)->Iterations(2400);

}  // namespace
