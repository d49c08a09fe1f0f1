// One menu frame (Menu_RunFrameWithArg) of the level-up result panel while
// everything on it moves: the level, maximum HP and bonus points counting up
// and all six stat bars growing toward gains that cross levels. Goal: under
// 1% of the console's 33.4 ms field frame (334 us); the counter
// "ratio_to_334us" is the measured frame time over 334 us (below 1 meets it).
//
// Before each frame (not timed) the values are set back so that they keep
// counting: the bar progress runs 0..126 in steps of 2 and starts over.
#include <benchmark/benchmark.h>

#include <cstring>

#include "draw/resident_pack.h"
#include "ilka/stats.h"
#include "menu/menu.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/widget.h"
#include "menu_bench_setup.h"
#include "tests/draw/print_pack.h"

namespace {

int32_t g_frame;
int32_t FrameCount() { return g_frame; }

// Growth thresholds 30 apart, so that a gain of 100 crosses three levels.
bool InstallPack() {
    if (printpack::Install() != 0) return false;
    int32_t dir[12];
    std::memcpy(dir, &g_ResidentDataPack.directory, sizeof dir);
    auto* base = reinterpret_cast<uint8_t*>(&g_ResidentDataPack);
    for (int32_t c = 0; c < kIlkaStatCategories; ++c) {
        for (int32_t i = 0; i < 128; ++i) {
            const int32_t v = 30 * i + c;
            std::memcpy(base + dir[4] + 4 * (128 * c + i), &v, 4);
        }
    }
    return ResidentPack_Validate() == 0;
}

void Rewind(int32_t frame) {
    g_BonusPointBarAnimProgress = (2 * frame) % kBonusPointBarFull;
    g_MenuBonusPointBarAnimActive = 1;
    g_MenuLevelDisplayValue = 10;
    g_MenuLevelDisplayTarget = 15;
    g_MenuLevelUpAnimTimer = 1;  // counting, never stepping: no notice opens
    g_MenuHpMaxDisplayValue = 300;
    g_MenuHpMaxDisplayTarget = 900;
    g_BonusPointDisplayValue = 100;
    g_MenuBonusPointDisplayTarget = 5000;
}

void BM_LevelUpResultFrame(benchmark::State& state) {
    static menubench::FieldSlot slot;
    menubench::Totals totals;
    if (!InstallPack()) {
        state.SkipWithError("the pack could not be built");
        return;
    }
    slot.Install(FrameCount);
    menubench::ClearDescriptors();
    g_MenuWidgetSimpleDescriptors[kMenuLevelUpResultPanel] = {40, 40, 240, 140};
    g_MenuWidgetGridDescriptors[kMenuStatAllocationList] = {4, 4, 1, 6, 6, 100, 16, 0};
    menubench::ResetMenu();
    IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    ilka.level = 10;
    ilka.max_hp = 300;
    ilka.bonus_points = 100;
    Menu_InitStateTables();
    Menu_CreateLevelUpResultPanel();
    for (int32_t i = 0; i < kIlkaStatCategories; ++i) {
        g_MenuBonusStatWorkspace.deltas[i] = 20 + 7 * i;
        g_MenuBonusStatWorkspace.multipliers[i] = 100;
    }
    if (MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuLevelUpResultPanel) == nullptr) {
        state.SkipWithError("the result panel did not open");
        return;
    }
    g_frame = 0;
    long crossings = 0;
    for (auto _ : state) {
        slot.EmptyEntries();
        Rewind(g_frame);
        menubench::TimedFrame(state, totals);
        for (int32_t stat = 1; stat <= 6; ++stat) crossings += g_MenuStatBarSettleTimers[stat] == kMenuStatBarSettle;
        ++g_frame;
    }
    state.counters["bar_level_crossings"] = static_cast<double>(crossings);
    menubench::Report(state, totals);
}
BENCHMARK(BM_LevelUpResultFrame)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
