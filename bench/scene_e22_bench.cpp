// Event scene E22's busiest frame: the swirl bolt's quake blast (its debris,
// screen tint, star fan, ring band and its two models three times over),
// the ember drift erupting, the ember column at its fullest and the ring
// burst just after its gate opened, all four live at once; each measured
// frame runs one draw and one update pass of the four processes. The
// scene archive holds the three effect models (200 faces each). Goal: at
// most 1 % of the console's 33.4 ms field frame (334 us).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "asset/data_block.h"
#include "boot/field/game_state.h"
#include "effect_model_data.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/task_runtime.h"
#include "libetc/libetc.h"
#include "pm/process_manager.h"
#include "scene_e22_liberty/scene_e22.h"
#include "task_bench_world.h"

namespace {

using namespace taskbench;

constexpr double kGoalPercent = 1.0;
constexpr int kJoints = 48;
constexpr uint32_t kSwirlId = 162, kDriftId = 150, kColumnId = 151, kRingId = 165;
// The quake blast starts 136 frames after the swirl bolt; its debris (four
// a frame for six frames) and all its draws run through frames 142-147.
// The others start so that they peak there: the drift's eruption (frames
// 36-68 after its start), the column's sparks (ages 0-32 from frame 20) and
// the burst (ages 0-27 from the frame after its gate sees the touch).
constexpr int kDriftStart = 82, kColumnStart = 104, kRingStart = 120, kTouchAt = 139;
constexpr int kMeasureFrom = 142;
constexpr int kRoundFrames = 148;

// A scene archive of the loaded size whose keyed list holds the three
// effect models.
std::vector<uint8_t> SceneArchive() {
    std::vector<uint8_t> archive(kLoadedSceneArchiveBytes, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&archive[at], &v, 4); };
    const std::vector<uint8_t> model = benchmodel::EffectModel();
    const uint32_t keys[] = {kSceneE22BoltModelKey, kSceneE22QuakeModel0Key, kSceneE22QuakeModel1Key};
    put32(4, 64);
    put32(64 + DATA_BLOCK_KEYED, uint32_t(std::size(keys)) << 22 | 128u);
    uint32_t record = 128, at = 0x10000;
    for (uint32_t key : keys) {
        put32(record, uint32_t(model.size()));
        put32(record + 4, at);
        put32(record + 8, key);
        std::memcpy(&archive[at], model.data(), model.size());
        record += 12;
        at += 0x4000;
    }
    return archive;
}

struct Slots {
    int32_t swirl = -1, drift = -1, column = -1, ring = -1;
};
Slots g_slots;

void SetUpWorld(std::vector<uint8_t>& archive) {
    SetUpTaskWorld(kJoints);
    g_FieldFxTaskPrograms[kSwirlId - kPmTaskClass] = &g_SceneE22SwirlBoltProgram;
    g_FieldFxTaskPrograms[kDriftId - kPmTaskClass] = &g_SceneE22EmberDriftProgram;
    g_FieldFxTaskPrograms[kColumnId - kPmTaskClass] = &g_SceneE22EmberColumnProgram;
    g_FieldFxTaskPrograms[kRingId - kPmTaskClass] = &g_SceneE22RingBurstProgram;
    g_GameState.loaded_scene_archive = archive.data();
}

int32_t StartAt(uint32_t id) {
    const int32_t slot = Scene_LoadRoomAssets(id, &g_owner.actor);
    if (slot >= 0) Pm_SendCmd(slot, 0, 1, 0, 0, 0);
    return slot;
}

bool StartRound() {
    g_GameStateBlock.flags &= ~GSB_PROCESSES_READY;
    Pm_InitScene();
    SceneE22_ResetModule();
    g_owner.action = 1;
    g_owner.state.core_flags = 0;
    g_player.state.flags = 0;
    g_slots = Slots{};
    g_slots.swirl = StartAt(kSwirlId);
    if (g_slots.swirl < 0) return false;
    Pm_SendCmd(g_slots.swirl, 0, 0, 300, 0, 0);  // the quake's radius
    for (int f = 0; f < kMeasureFrom; ++f) {
        if (f == kDriftStart) g_slots.drift = StartAt(kDriftId);
        if (f == kColumnStart) g_slots.column = StartAt(kColumnId);
        if (f == kRingStart) g_slots.ring = StartAt(kRingId);
        if (f == kTouchAt) g_player.state.flags |= kSceneE22TouchLanded;
        Frame();
    }
    if (g_slots.drift < 0 || g_slots.column < 0 || g_slots.ring < 0) return false;
    // The quake's debris, the drift's sparks and embers, the column's
    // sparks, glows and flakes, and the burst's full list.
    return LiveParticles(g_slots.swirl) >= 20 && LiveParticles(g_slots.drift) >= 20 && LiveParticles(g_slots.column) >= 40 &&
           LiveParticles(g_slots.ring) >= 20 && g_SceneE22QuakeModel0 != nullptr && g_SceneE22QuakeModel1 != nullptr;
}

void BM_SceneE22BusiestFrame(benchmark::State& state) {
    std::vector<uint8_t> archive = SceneArchive();
    SetUpWorld(archive);
    Lumo_Srand(1);
    MeasureRounds(state, StartRound, kMeasureFrom, kRoundFrames,
                  "the quake, drift, column or burst were not all live at frame 142", kGoalPercent);
    g_GameState.loaded_scene_archive = nullptr;
}
BENCHMARK(BM_SceneE22BusiestFrame)->Unit(benchmark::kMicrosecond)->Iterations(360);

}  // namespace
