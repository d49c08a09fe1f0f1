// One menu frame (Menu_RunFrameWithArg) of the in-game menu as the player sees
// it, on the real screens and print layer:
//  - the top menu: its action list with every action allowed, the status
//    panel (name, level, EXP, the equipped weapon's and armour's rows), the
//    stats and bonus-point panels, and the help panel's clock and line;
//  - the bag: a full bag of 50 items, 16 of them shown (two columns of eight
//    rows), every row an icon, a name and, for the guns and the ammunition,
//    the ammunition sprite and its rounds, with the bag header's counts.
// Goal: each under 1% of the console's 33.4 ms field frame (334 us); the
// counter "ratio_to_334us" is the measured frame time over 334 us (below 1
// meets the goal). The menu draws into the field's slot, whose 2D entry the
// field empties before each frame; that reset is not timed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "field/pad_map.h"
#include "item/inventory.h"
#include "menu/draw_frame.h"
#include "menu/equip_screen.h"
#include "menu/help_panel.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_bg_fade.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/widget.h"
#include "save/save.h"
#include "menu_bench_setup.h"
#include "save_screen_probe.h"

namespace {

constexpr int32_t kTexts = 300;
constexpr int32_t kBagSlotsShown = 50;

// Every text table with 300 distinct two-letter texts, the glyphs, 112 base
// item records and a 99-level EXP table.
bool InstallPack() {
    auto* base = reinterpret_cast<uint8_t*>(&g_ResidentDataPack);
    const int32_t exp = savescreen::PutTextPack(kTexts, 99, 112);
    for (int32_t l = 0; l < 99; ++l) {
        const int32_t v = 100 * (l + 1);
        std::memcpy(base + exp + 4 * l, &v, 4);
    }
    return ResidentPack_Validate() == 0;
}

// The bag: 40 guns of every kind with names and rounds, the nine ammunition
// records, one armour; the first gun and the armour equipped.
void FillBag() {
    std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
    std::memset(&g_InventoryItemWorkspace, 0, sizeof g_InventoryItemWorkspace);
    InventoryRuntime& inv = g_SaveRuntimeState.player.runtime.inventory;
    IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    ilka.inventory_slot_count = kBagSlotsShown;
    ilka.level = 20;
    ilka.total_exp = 1234;
    g_InvBonusSlotCount = 0;
    g_InvCategoryBaseItemId = 90;
    for (int32_t s = 0; s < 41; ++s) {
        ItemDataRecord& r = inv.equipment[s];
        r.iconId = static_cast<uint8_t>(100 + s % 40);
        r.itemId = static_cast<uint8_t>(20 + s);
        r.kind = static_cast<uint8_t>(s == 1 ? ITEM_KIND_ARMOR : 1 + s % 7);
        r.baseStats[2] = 30;
        r.bonusStats[2] = static_cast<int16_t>(s * 25);
        r.ammo = static_cast<uint16_t>(s * 20);
        inv.slots[s] = static_cast<int16_t>(kItemCodeInstanceFirst + s);
    }
    for (int32_t k = 0; k < 9; ++k) {
        ItemDataRecord& r = g_InventoryItemWorkspace.ammo[k + 1];
        r.iconId = static_cast<uint8_t>(60 + k);
        r.itemId = static_cast<uint8_t>(90 + k % 3);
        r.kind = static_cast<uint8_t>(ITEM_KIND_AMMO_RECORD_FIRST + k % 3);
        r.ammo = static_cast<uint16_t>(100 * k + 7);
        inv.slots[41 + k] = static_cast<int16_t>(kItemCodeAmmoFirst + k);
    }
    inv.equipment[0].flags = ITEM_FLAG_CUSTOM_NAME;
    std::memcpy(g_SaveRuntimeState.cursorMetadata[0].text, "\x0A\x0B\x0C\x0D\xFF", 5);
    std::memcpy(g_SaveRuntimeState.windows.header.saveName, "\x0E\x0F\x10\xFF", 4);
    ilka.equipped_weapon_slot = 0;
    ilka.equipped_armor_slot = 1;
    Inv_ResetActiveList();
    Inv_SelectActiveList(0);
    for (int32_t s = 0; s < kBagSlotsShown; s += 2) Inv_SetSelectionBit(s);
}

int32_t g_frame;
int32_t FrameCount() { return g_frame; }

bool Build(menubench::FieldSlot* f) {
    if (!InstallPack()) return false;
    f->Install(FrameCount);
    menubench::ClearDescriptors();
    // x, y, width, height; grids: x, y, columns, rows shown, rows, cell width, row height, flags
    g_MenuWidgetSimpleDescriptors[kMenuTopPanel] = {16, 16, 88, 150};
    g_MenuWidgetGridDescriptors[kMenuTopPanel] = {8, 8, 1, 9, 9, 72, 16, 0};
    g_MenuWidgetSimpleDescriptors[kMenuStatusPanel] = {112, 16, 200, 76};
    g_MenuWidgetSimpleDescriptors[kMenuBonusPointsPanel] = {112, 96, 96, 24};
    g_MenuWidgetSimpleDescriptors[kMenuStatsPanel] = {216, 96, 96, 100};
    g_MenuWidgetSimpleDescriptors[kMenuHelpPanel] = {16, 200, 288, 24};
    g_MenuWidgetSimpleDescriptors[kMenuBagPanel] = {16, 24, 288, 140};
    g_MenuWidgetGridDescriptors[kMenuBagPanel] = {8, 8, 2, 8, 25, 144, 16, 0};
    g_MenuWidgetSimpleDescriptors[kMenuBagHeaderPanel] = {16, 164, 288, 24};

    FillBag();
    menubench::ResetMenu();
    Menu_SetBattleEquipMode(0);
    Menu_ClampRange(0x1FF);
    g_FieldPadBits = 0;
    return Menu_CreateInventoryTabView() != nullptr;
}

// The bag, opened by confirming the top menu's first action: the status
// panels close, the header and the list of fifty slots open, the list current.
bool OpenBag() {
    MenuWidgetNode* top = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, kMenuTopPanel);
    if (top == nullptr) return false;
    top->cursor_y = 0;
    Menu_StepItemSelectScreen(MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuTopPanel),
                              kMenuEventConfirm);
    MenuWidgetNode* list = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, kMenuBagPanel);
    if (list == nullptr || g_MenuWidgetCurrentNode != list) return false;
    if (MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuBagHeaderPanel) == nullptr) return false;
    list->cursor_y = 3;
    return list->visible_rows == 8 && list->y_limit == 25;
}

void RunFrames(benchmark::State& state, menubench::FieldSlot& f) {
    menubench::Totals totals;
    for (auto _ : state) {
        f.EmptyEntries();
        menubench::TimedFrame(state, totals);
        ++g_frame;
    }
    menubench::Report(state, totals);
}

void BM_TopMenuFrame(benchmark::State& state) {
    static menubench::FieldSlot f;
    if (!Build(&f)) {
        state.SkipWithError("the top menu could not be opened");
        return;
    }
    RunFrames(state, f);
}
BENCHMARK(BM_TopMenuFrame)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_BagFrame(benchmark::State& state) {
    static menubench::FieldSlot f;
    if (!Build(&f) || !OpenBag()) {
        state.SkipWithError("the bag could not be opened");
        return;
    }
    RunFrames(state, f);
}
BENCHMARK(BM_BagFrame)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
