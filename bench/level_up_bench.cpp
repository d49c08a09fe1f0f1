// One menu frame (Menu_RunFrameWithArg) of the level-up result panel while
// everything on it moves: the level, maximum HP and bonus points counting up
// and all six stat bars growing toward gains that cross levels; and one of
// the tool screen with both records' stats and modifications and the tool
// choice open. Goal: under 1% of the console's 33.4 ms field frame (334 us);
// the counter "ratio_to_334us" is the measured frame time over 334 us (below
// 1 meets it).
//
// Before each level-up frame (not timed) the values are set back so that
// they keep counting: the bar progress runs 0..126 in steps of 2 and starts
// over.
#include <benchmark/benchmark.h>

#include <cstring>

#include "draw/resident_pack.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "menu/equip_select.h"
#include "menu/input_queue.h"
#include "menu/item_pick.h"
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

// An equipment record of the bag: kind, three stats and its modifications.
void PutRecord(int32_t n, int32_t kind, int32_t mods) {
    ItemDataRecord& r = g_SaveRuntimeState.player.runtime.inventory.equipment[n];
    r = ItemDataRecord{};
    r.iconId = 1;
    r.itemId = static_cast<uint8_t>(1 + n);
    r.kind = static_cast<uint8_t>(kind);
    r.flags = 0x03;
    for (int32_t s = 0; s < 3; ++s) {
        r.baseStats[s] = static_cast<uint8_t>(40 + 10 * s);
        r.bonusStats[s] = static_cast<int16_t>(5 * n + s);
    }
    r.tailCount = static_cast<uint8_t>(mods);
    for (int32_t i = 0; i < mods; ++i) r.tailData[i] = static_cast<uint8_t>(1 + i);
}

void BM_ToolScreenFrame(benchmark::State& state) {
    static menubench::FieldSlot slot;
    menubench::Totals totals;
    if (!InstallPack()) {
        state.SkipWithError("the pack could not be built");
        return;
    }
    slot.Install(FrameCount);
    menubench::ClearDescriptors();
    for (int32_t id : {kMenuTopPanel, kMenuEquippedPanel, kMenuEquipModsPanel, kMenuCandidatePanel,
                       kMenuCandidateModsPanel, kMenuEquipStatsCell, kMenuDestStatsPanel, kMenuDestStatsCell,
                       kMenuDestModsPanel, kMenuPickPanel, kMenuPickStatsPanel, kMenuToolCountsPanel,
                       kMenuToolChoicePanel}) {
        g_MenuWidgetSimpleDescriptors[id] = {20 + 4 * id, 20 + 2 * id, 140, 90};
        g_MenuWidgetGridDescriptors[id] = {4, 4, 2, 6, 6, 62, 16, 0};
    }
    g_MenuWidgetGridDescriptors[kMenuToolChoicePanel] = {4, 20, 1, 2, 2, 100, 16, 0};
    menubench::ResetMenu();
    std::memset(&g_SaveRuntimeState.player, 0, sizeof g_SaveRuntimeState.player);
    IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    ilka.inventory_slot_count = 12;
    ilka.equipped_weapon_slot = 0;
    ilka.equipped_armor_slot = -1;
    PutRecord(0, 1, 9);   // the source: nine modifications
    PutRecord(1, 3, 10);  // the destination: ten
    PutRecord(2, 12, 0);  // a tool of each kind
    PutRecord(3, 13, 0);
    for (int32_t i = 0; i < 4; ++i) ilka.inventory_items[i] = static_cast<int16_t>(kItemCodeInstanceFirst + i);
    Inv_ResetActiveList();

    MenuWidgetNode* top = MenuWidget_CreateSimpleNode(kMenuTopPanel, nullptr, nullptr, 0);
    MenuWidget_SetCurrentNode(MenuWidget_CreateNode(kMenuTopPanel, top, top));
    g_MenuLayoutLocked = 1;
    Menu_StepInventoryRoot(kMenuPickToolMask, -1, -1);
    MenuWidgetNode* pick = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, kMenuPickPanel);
    MenuWidgetNode* pickPanel = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuPickPanel);
    if (pick != nullptr && pickPanel != nullptr) {
        pick->cursor_x = pick->cursor_y = 0;
        MenuWidget_SetCurrentNode(pick);
        pickPanel->update(pickPanel, kMenuEventConfirm);  // the source
    }
    if (MenuWidgetNode* panel7 = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuCandidatePanel)) {
        panel7->update(panel7, kMenuEventConfirm);  // the destination
    }
    Menu_OpenItemList();  // the stats, with two tools: the choice
    if (MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuToolChoicePanel) == nullptr ||
        MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuDestStatsPanel) == nullptr) {
        state.SkipWithError("the tool screen did not open");
        g_MenuLayoutLocked = 0;
        return;
    }
    g_frame = 0;
    for (auto _ : state) {
        slot.EmptyEntries();
        menubench::TimedFrame(state, totals);
        ++g_frame;
    }
    menubench::Report(state, totals);
    g_MenuLayoutLocked = 0;
}
BENCHMARK(BM_ToolScreenFrame)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
