// Event scene E08's busiest frame: the ground strike (class 2) with its
// turning glyphs, radial and spiral ribbons, the ring effect, the rising glow
// model with its halo and the white screen fade, all live from its frame 176
// on (its limb beams over the player's joints are gone by frame 62, before
// the fade starts), while the orb volley (class 1) has its seven orbs, their
// launch glows and impacts in flight. Each measured frame runs one draw and
// one update pass of both processes. Goal: at most 1 % of the console's
// 33.4 ms field frame (334 us).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "battle/battle_records.h"
#include "field_frame_goal.h"
#include "fieldfx/object_script.h"
#include "libetc/libetc.h"
#include "pm/process_manager.h"
#include "scene_e08_skytower/scene_e08.h"
#include "task_bench_world.h"

namespace {

using namespace taskbench;

constexpr double kGoalPercent = 1.0;
constexpr uint32_t kStrikeId = 48, kVolleyId = 47;
// The volley starts when the strike is at frame 130: its orbs fly and land
// from its frame 34 to 62, the strike's frames 164 to 192.
constexpr int kVolleyStart = 130;
constexpr int kMeasureFrom = 178;
constexpr int kRoundFrames = 190;

int32_t g_strike = -1, g_volley = -1;

int LiveSlots(int32_t slot) {
    const auto* o = reinterpret_cast<const FieldFxObject*>(Pm_SlotHeader(slot));
    int n = 0;
    for (const FieldFxSlot& s : o->slots) n += s.flag != FIELDFX_SLOT_FREE;
    return n;
}

bool StartRound() {
    g_GameStateBlock.flags &= ~GSB_PROCESSES_READY;
    Pm_InitScene();
    SceneE08_ResetModule();
    g_owner.state.core_flags = 0;
    AsCombatant(&g_player.state)->curHP = 100;
    g_strike = Scene_LoadRoomAssets(kStrikeId, &g_owner.actor);
    if (g_strike < 0) return false;
    Pm_SendCmd(g_strike, 0, 2, 256, 0, 0);
    for (int f = 0; f < kMeasureFrom; ++f) {
        if (f == kVolleyStart) {
            g_volley = Scene_LoadRoomAssets(kVolleyId, &g_owner.actor);
            if (g_volley < 0) return false;
        }
        Frame();
    }
    // Controller, glyphs, both ribbon sets, ring, model and fade; the volley's
    // controller, orbs, glows and impacts.
    return LiveSlots(g_strike) >= 7 && LiveSlots(g_volley) >= 10;
}

void BM_SceneE08BusiestFrame(benchmark::State& state) {
    SetUpTaskWorld(40);
    g_player.Build(30, 0, 0, 2500);
    g_PmCmdHandlerArray[kVolleyId] = &g_SceneE08Classes[1];
    g_PmCmdHandlerArray[kStrikeId] = &g_SceneE08Classes[2];
    Lumo_Srand(1);
    MeasureRounds(state, StartRound, kMeasureFrom, kRoundFrames,
                  "the strike's effects and the volley were not all live at frame 178", kGoalPercent);
}
BENCHMARK(BM_SceneE08BusiestFrame)->Unit(benchmark::kMicrosecond)->Iterations(240);

}  // namespace
