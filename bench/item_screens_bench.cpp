// One menu frame (Menu_RunFrameWithArg) of two item screens, on the real
// screens and print layer:
//  - the first storage screen: its menu, the bag side over a full 50-slot bag
//    (its rows: the 31 workshop items, the bag's other entries not being of
//    the screen's kinds) and the storage side over the full 100-slot workshop
//    storage, 16 rows of each shown, every row an icon and a name;
//  - the weapon screen with 20 candidate guns: the equipped gun's row, stats
//    and modifications, the candidates' list with the cursor in it, the
//    live comparison with the candidate under the cursor and its
//    modifications.
// Goal: each under 1% of the console's 33.4 ms field frame (334 us); the
// counter "ratio_to_334us" is the measured frame time over 334 us (below 1
// meets the goal). The menu draws into the field's slot, whose 2D entry the
// field empties before each frame; that reset is not timed.
#include <benchmark/benchmark.h>

#include <cstring>

#include "boot/field/game_state.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "field/pad_map.h"
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "menu/equip_screen.h"
#include "menu/equip_select.h"
#include "menu/help_panel.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/storage_screens.h"
#include "menu/widget.h"
#include "save/save.h"
#include "menu_bench_setup.h"
#include "save_screen_probe.h"

namespace {

constexpr int32_t kTexts = 300;
constexpr int32_t kBagSlotsShown = 50;
constexpr int32_t kCandidates = 20;
constexpr int32_t kRowsShown = 16;

bool InstallPack() {
    savescreen::PutTextPack(kTexts, 99, 112);
    return ResidentPack_Validate() == 0;
}

// A gun or an armour record with stats, rounds and a full tail of
// modifications.
void Record(ItemDataRecord& r, int32_t s, int32_t kind) {
    r = ItemDataRecord{};
    r.iconId = static_cast<uint8_t>(100 + s % 40);
    r.itemId = static_cast<uint8_t>(20 + s % 60);
    r.kind = static_cast<uint8_t>(kind);
    for (int32_t k = 0; k < 3; ++k) {
        r.baseStats[k] = static_cast<uint8_t>(10 + (s * 7 + k * 13) % 200);
        r.bonusStats[k] = static_cast<int16_t>((s * 31 + k * 17) % 300 - 100);
    }
    r.ammo = static_cast<uint16_t>(s * 20 % 999);
    r.tailCount = 11;
    for (int32_t k = 0; k < 11; ++k) r.tailData[k] = static_cast<uint8_t>(1 + (s + k) % 20);
}

// A full bag of 50: `guns` guns of every kind, kind-10 and kind-12 items for
// the workshop side, nine ammunition records; a full workshop storage of
// kind-10 and kind-12 items; the first gun equipped.
void FillInventory(int32_t guns) {
    std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
    std::memset(&g_InventoryItemWorkspace, 0, sizeof g_InventoryItemWorkspace);
    InventoryRuntime& inv = g_SaveRuntimeState.player.runtime.inventory;
    IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    ilka.inventory_slot_count = kBagSlotsShown;
    g_InvBonusSlotCount = 0;
    g_InvCategoryBaseItemId = 90;
    for (int32_t s = 0; s < guns; ++s) {
        Record(inv.equipment[s], s, 1 + s % 7);
        inv.slots[s] = static_cast<int16_t>(kItemCodeInstanceFirst + s);
    }
    for (int32_t code = 1; code <= 8; ++code) {
        ItemDataRecord* base = Item_LookupBaseData(code - 1);
        *base = ItemDataRecord{};
        base->iconId = static_cast<uint8_t>(40 + code);
        base->itemId = static_cast<uint8_t>(code);
        base->kind = static_cast<uint8_t>(code % 2 == 0 ? 10 : 12);
        base->flags = 0x03;
    }
    for (int32_t s = guns; s < kBagSlotsShown - 9; ++s) inv.slots[s] = static_cast<int16_t>(1 + s % 8);
    for (int32_t k = 0; k < 9; ++k) {
        ItemDataRecord& r = g_InventoryItemWorkspace.ammo[k + 1];
        r.iconId = static_cast<uint8_t>(60 + k);
        r.itemId = static_cast<uint8_t>(90 + k % 3);
        r.kind = static_cast<uint8_t>(ITEM_KIND_AMMO_RECORD_FIRST + k % 3);
        r.ammo = static_cast<uint16_t>(100 * k + 7);
        inv.slots[kBagSlotsShown - 9 + k] = static_cast<int16_t>(kItemCodeAmmoFirst + k);
    }
    for (int32_t s = 0; s < kWorkshopStorageSlots; ++s) inv.storage[s] = static_cast<int16_t>(1 + s % 8);
    ilka.equipped_weapon_slot = 0;
    ilka.equipped_armor_slot = -1;
    Inv_ResetActiveList();
}

int32_t g_frame;
int32_t FrameCount() { return g_frame; }

bool Build(menubench::FieldSlot* f, int32_t guns) {
    if (!InstallPack()) return false;
    f->Install(FrameCount);
    menubench::ClearDescriptors();
    // Panels: x, y, width, height; grids: x, y, columns, rows shown, rows, cell width, row height, flags.
    g_MenuWidgetSimpleDescriptors[kMenuTopPanel] = {16, 16, 88, 150};
    g_MenuWidgetGridDescriptors[kMenuTopPanel] = {8, 8, 1, 9, 9, 72, 16, 0};
    g_MenuWidgetSimpleDescriptors[kMenuHelpPanel] = {16, 200, 288, 24};
    g_MenuWidgetSimpleDescriptors[kMenuStorageMenuPanel] = {4, 4, 40, 90};
    g_MenuWidgetGridDescriptors[kMenuStorageMenuPanel] = {4, 4, 1, 5, 5, 32, 16, 0};
    g_MenuWidgetSimpleDescriptors[kMenuStorageBagPanel] = {48, 4, 134, 264};
    g_MenuWidgetGridDescriptors[kMenuStorageBagPanel] = {4, 4, 1, kRowsShown, 50, 120, 16, 0};
    g_MenuWidgetSimpleDescriptors[kMenuStoragePanel] = {186, 4, 134, 264};
    g_MenuWidgetGridDescriptors[kMenuStoragePanel] = {4, 4, 1, kRowsShown, 100, 120, 16, 0};
    g_MenuWidgetSimpleDescriptors[kMenuEquippedPanel] = {112, 8, 200, 84};
    g_MenuWidgetGridDescriptors[kMenuEquippedPanel] = {6, 6, 1, 1, 1, 150, 16, kMenuLayoutPassDown};
    g_MenuWidgetGridDescriptors[kMenuEquipStatsCell] = {6, 28, 1, 3, 3, 80, 14, 0};
    g_MenuWidgetSimpleDescriptors[kMenuEquipModsPanel] = {112, 96, 200, 50};
    g_MenuWidgetGridDescriptors[kMenuEquipModsPanel] = {4, 4, 4, 3, 3, 40, 14, 0};
    g_MenuWidgetSimpleDescriptors[kMenuCandidatePanel] = {8, 56, 160, 140};
    g_MenuWidgetGridDescriptors[kMenuCandidatePanel] = {4, 4, 1, 8, 20, 150, 16, kMenuLayoutPassUp};
    g_MenuWidgetSimpleDescriptors[kMenuCandidateModsPanel] = {176, 150, 136, 46};
    g_MenuWidgetGridDescriptors[kMenuCandidateModsPanel] = {4, 4, 4, 3, 3, 32, 14, 0};

    FillInventory(guns);
    menubench::ResetMenu();
    Menu_SetBattleEquipMode(0);
    Menu_ClampRange(0x1FF);
    g_FieldPadBits = 0;
    return true;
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

void BM_StorageScreenFrame(benchmark::State& state) {
    static menubench::FieldSlot f;
    if (!Build(&f, 10)) {
        state.SkipWithError("the pack could not be installed");
        return;
    }
    Menu_OpenEquipScreen(0);
    MenuWidgetNode* side = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, kMenuStorageBagPanel);
    MenuWidgetNode* storage = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, kMenuStoragePanel);
    if (side == nullptr || storage == nullptr || side->visible_rows != kRowsShown ||
        storage->visible_rows != kRowsShown || storage->y_limit != kWorkshopStorageSlots) {
        state.SkipWithError("the storage screen did not open with 16 rows of each list");
        return;
    }
    side->cursor_x = 0;
    side->cursor_y = 3;
    MenuWidget_SetCurrentNode(side);
    RunFrames(state, f);
}
BENCHMARK(BM_StorageScreenFrame)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_WeaponScreenFrame(benchmark::State& state) {
    static menubench::FieldSlot f;
    if (!Build(&f, kCandidates)) {
        state.SkipWithError("the pack could not be installed");
        return;
    }
    MenuWidgetNode* top = Menu_CreateInventoryTabView();
    MenuWidgetNode* list = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, kMenuTopPanel);
    if (top == nullptr || list == nullptr) {
        state.SkipWithError("the top menu could not be opened");
        return;
    }
    MenuWidget_NavScrollTo(kMenuStatsPanel);
    MenuWidget_NavScrollTo(kMenuBonusPointsPanel);
    MenuWidget_NavScrollTo(kMenuStatusPanel);
    g_InvItemUsableFlag = 1;
    Menu_CreateInventoryListView(list);
    Menu_CreateEquipItemSelectionView(list);
    Menu_StepSkillList(MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, kMenuEquippedPanel), 0);
    // Into the candidates, as a confirm on the equipped row does.
    Menu_StepSkillScreen(MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuEquippedPanel),
                         kMenuEventConfirm);
    MenuWidgetNode* candidates = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, kMenuCandidatePanel);
    if (candidates == nullptr || g_MenuWidgetCurrentNode != candidates || Inv_GetPackedListCount() != kCandidates ||
        MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, kMenuCandidateModsPanel) == nullptr) {
        state.SkipWithError("the weapon screen did not open with 20 candidates and the cursor among them");
        return;
    }
    candidates->cursor_y = 5;
    RunFrames(state, f);
}
BENCHMARK(BM_WeaponScreenFrame)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
