// Room 123's busiest frame: the joint program (the triangle's runners, the
// beacon and the swirl's sparks), the pulse program with its four rings and
// the wave program with its 22 waves, all live at once in frames 38 and 39
// after they start; each measured frame runs one draw and one update pass
// of the three processes. Goal: at most 1 % of the console's 33.4 ms field
// frame (334 us).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "field_frame_goal.h"
#include "task_bench_world.h"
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
#include "room_m123_precinct/room_m123.h"

namespace {

using namespace taskbench;

constexpr double kGoalPercent = 1.0;
constexpr int kJoints = 48;
// The pulse rings (from frame 16, one each 6 frames, 24 frames long) number
// four in frames 34 to 39; the waves (one a frame from frame 16, 24 frames
// long) 22 and 23 in frames 38 and 39; the beacon and the swirl start at 34.
constexpr int kMeasureFrom = 38;
constexpr int kRoundFrames = 40;
constexpr uint32_t kJointId = 140, kPulseId = 141, kWaveId = 142;

int32_t g_slots[3];

void SetUpWorld() {
    SetUpTaskWorld(kJoints);
    g_FieldFxTaskPrograms[kJointId - kPmTaskClass] = &g_RoomM123JointEffects;
    g_FieldFxTaskPrograms[kPulseId - kPmTaskClass] = &g_RoomM123PulseRingEffects;
    g_FieldFxTaskPrograms[kWaveId - kPmTaskClass] = &g_RoomM123WaveBurstEffects;
}

bool StartRound() {
    g_GameStateBlock.flags &= ~GSB_PROCESSES_READY;
    Pm_InitScene();
    g_owner.action = 1;
    g_owner.state.core_flags = 0;
    g_slots[0] = Scene_LoadRoomAssets(kJointId, &g_owner.actor);
    g_slots[1] = Scene_LoadRoomAssets(kPulseId, &g_owner.actor);
    g_slots[2] = Scene_LoadRoomAssets(kWaveId, &g_owner.actor);
    for (int32_t slot : g_slots)
        if (slot < 0) return false;
    for (int32_t slot : g_slots) Pm_SendCmd(slot, 0, 0, 1, 0, 0);
    for (int f = 0; f < kMeasureFrom; ++f) Frame();
    // The triangle's runners and the swirl's sparks; four rings; the waves.
    return LiveParticles(g_slots[0]) >= 12 && LiveParticles(g_slots[1]) == 4 && LiveParticles(g_slots[2]) >= 22;
}

void BM_Room123BusiestFrame(benchmark::State& state) {
    SetUpWorld();
    Lumo_Srand(1);
    MeasureRounds(state, StartRound, kMeasureFrom, kRoundFrames,
                  "the triangle, swirl, rings or waves were not all live at frame 38", kGoalPercent);
}
BENCHMARK(BM_Room123BusiestFrame)->Unit(benchmark::kMicrosecond)->Iterations(400);

}  // namespace
