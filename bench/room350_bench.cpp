// Room 350's busiest frame: four copies of the boss attacking at once, each
// with its controller's pass: the hand sweep (its traps test the player),
// the orb throw (orbs homing and trailing), the drops (a full pass of
// throws, splashes and bursts) and the rush (gliding and sweeping its bar).
// Every frame of a round runs one draw and one update pass of the four
// processes; the time of each frame of the round is averaged over the
// rounds and the busiest frame's is reported. Goal: at most 1 % of the
// console's 33.4 ms field frame (334 us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "field_frame_goal.h"
#include "task_bench_world.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/task_runtime.h"
#include "libgpu/libgpu.h"
#include "pm/process_manager.h"
#include "room_m350_cruiser/room_m350.h"

namespace {

using namespace taskbench;

constexpr double kGoalPercent = 1.0;
constexpr int kJoints = 48;
constexpr int kRoundFrames = 90;
constexpr uint32_t kHandId = 155, kOrbId = 156, kDropId = 159, kRushId = 160;

struct Boss {
    Actor body;
    uint32_t id;
    uint8_t mode, type;
    int32_t slot = -1;
};

Boss g_bosses[4] = {{{}, kHandId, 11, 40}, {{}, kOrbId, 13, 41}, {{}, kDropId, 7, 42}, {{}, kRushId, 9, 43}};

void SetUpWorld() {
    g_player.Build(1, 0, 0, 2500);
    g_player.actor.mode = 5;
    g_PlayerEntity = &g_player.actor;
    FieldActor* previous = &g_player.actor;
    g_FieldActorListHead = previous;
    int k = 0;
    for (Boss& b : g_bosses) {
        b.body.Build(kJoints, 600 * k - 900, 0, 3600 + 200 * k);
        b.body.actor.type_id = b.type;
        b.body.actor.sub_id = 0;
        previous->next = &b.body.actor;
        previous = &b.body.actor;
        ++k;
    }
    previous->next = nullptr;
    SetUpFloorCameraAndBuffers();
    g_FieldFxTaskPrograms[kHandId - kPmTaskClass] = &g_RoomM350HandEffects;
    g_FieldFxTaskPrograms[kOrbId - kPmTaskClass] = &g_RoomM350OrbEffects;
    g_FieldFxTaskPrograms[kDropId - kPmTaskClass] = &g_RoomM350DropEffects;
    g_FieldFxTaskPrograms[kRushId - kPmTaskClass] = &g_RoomM350RushEffects;
}

bool StartRound() {
    g_GameStateBlock.flags &= ~GSB_PROCESSES_READY;
    Pm_InitScene();
    RoomM350_ResetModule();
    for (Boss& b : g_bosses) {
        b.body.action = 1;
        b.body.state.core_flags = 0;
        b.body.actor.mode = b.mode;
        b.body.actor.action = 120;
        b.body.actor.anim.fixed = b.body.actor.anim_prev = 0;
        b.body.actor.rot_y = 0;
        b.slot = Scene_LoadRoomAssets(b.id, &b.body.actor);
        if (b.slot < 0) return false;
    }
    Pm_SendCmd(g_bosses[0].slot, 0, 1, g_bosses[0].type, 0, 0);
    Pm_SendCmd(g_bosses[1].slot, 0, 1, g_bosses[1].type, 0, 0);
    Pm_SendCmd(g_bosses[2].slot, 0, 1, 3, 0, 0);
    Pm_SendCmd(g_bosses[3].slot, 0, 1, 3, 0, 0);
    return true;
}

void Animate() {
    for (Boss& b : g_bosses) {
        b.body.actor.anim_prev = b.body.actor.anim.fixed;
        b.body.actor.anim.fixed += 0x10000;
    }
}

void BM_Room350BusiestFrame(benchmark::State& state) {
    SetUpWorld();
    Lumo_Srand(1);
    using Clock = std::chrono::steady_clock;
    std::vector<double> seconds(kRoundFrames, 0.0);
    std::vector<int64_t> counts(kRoundFrames, 0);
    int frame = kRoundFrames;
    for (auto _ : state) {
        if (frame == kRoundFrames) {
            if (!StartRound()) {
                state.SkipWithError("room 350's programs did not start");
                return;
            }
            frame = 0;
        }
        ClearOTagR(g_ordering.data(), kOrderingEntries);
        g_DrawPacketOffset = 0;
        const auto t0 = Clock::now();
        Pm_RunPrimary();
        seconds[size_t(frame)] += std::chrono::duration<double>(Clock::now() - t0).count();
        ++counts[size_t(frame)];
        Animate();
        ++frame;
    }
    double busiest = 0;
    for (int f = 0; f < kRoundFrames; ++f)
        if (counts[size_t(f)] > 0) busiest = std::max(busiest, seconds[size_t(f)] / double(counts[size_t(f)]));
    ReportFieldFrameShare(state, busiest, kGoalPercent);
}
BENCHMARK(BM_Room350BusiestFrame)->Unit(benchmark::kMicrosecond)->Iterations(kRoundFrames * 30);

}  // namespace
