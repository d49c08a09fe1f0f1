// The top menu: which actions the story allows, one row for each, the row
// icons mods may change, the input that opens the action screens, and the
// status, stats and bonus-point panels shown beside the list.
#include "menu/status_panels.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "battle/battle.h"
#include "battle/battle_commands.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "host/vn_hooks.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "menu/input_queue.h"
#include "menu/save_state.h"
#include "menu/widget.h"
#include "save/save.h"

int32_t g_MenuBattleStatusOverlayActive;
MenuWidgetNode* g_MenuActiveWidget;

namespace {

constexpr int32_t kRowStep = 16;
constexpr int32_t kSpriteRowFrame = 104;
constexpr int32_t kIconInset = 2;

// Status panel sprites and texts.
constexpr int32_t kSpritePortrait = 71;
constexpr int32_t kSpriteLevel = 151;
constexpr int32_t kSpriteExp = 152;
constexpr int32_t kSpriteEquipment = 148;
constexpr int32_t kTextNoArmour = 57;
constexpr int32_t kNameIndent = 40;
constexpr int32_t kStatusLineStep = 16;

// Stats panel.
constexpr int32_t kFirstShownStat = 1;
constexpr int32_t kLastShownStat = 6;
constexpr int32_t kSpriteStatBase = 140;
constexpr int32_t kStatLineStep = 14;
constexpr int32_t kStatGroupGap = 8;  // after stat 4
constexpr int32_t kTextPlus = 111;
constexpr int32_t kTextMinus = 112;

// Bonus points panel.
constexpr int32_t kSpriteBonusPoints = 147;
constexpr int32_t kBonusModeShift = 20;

// The stats workspace: levels in words 0-6, points in words 9-15.
constexpr int32_t kWorkspaceLevels = 0;
constexpr int32_t kWorkspacePoints = 9;
constexpr int32_t kWorkspaceGains = 18;

constexpr int32_t kTopList = 0;
constexpr uint32_t kConfirm = kMenuEventConfirm;
constexpr uint32_t kCancel = kMenuPadCancel;

bool InBattle() { return Menu_GetBattleEquipMode() != 0; }

MenuWidgetNode* FindPanel(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, id); }
MenuWidgetNode* FindList(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, id); }

void CloseStatusPanels() {
    MenuWidget_NavScrollTo(kMenuStatsPanel);
    MenuWidget_NavScrollTo(kMenuBonusPointsPanel);
    MenuWidget_NavScrollTo(kMenuStatusPanel);
}

int32_t CursorCellOf(MenuWidgetNode* list) { return list != nullptr ? MenuWidget_GridCellIndex(list) : -1; }

// Opens the screen behind a game action 0-8.
void RunAction(int32_t action, MenuWidgetNode* list) {
    switch (action) {
    case kMenuActionEscape:
        if (Battle_IsActiveWrapped() != 0) {
            CloseStatusPanels();
            Inv_SetActiveList(8, nullptr);
            Menu_PlayConfirmSound();
        } else {
            Menu_PlayErrorSound();
        }
        return;
    case kMenuActionItems:
    case kMenuActionPowers:
    case kMenuActionWeapons:
    case kMenuActionArmour:
    case kMenuActionConfiguration:
    case kMenuActionArrange:
    case kMenuActionTools:
    case kMenuActionBonusPoints:
        CloseStatusPanels();
        break;
    default:
        break;
    }
    switch (action) {
    case kMenuActionItems: Menu_CreateEquipScreen(list); break;
    case kMenuActionPowers: Menu_CreateSkillActionScreen(list); break;
    case kMenuActionWeapons:
    case kMenuActionArmour:
        g_InvItemUsableFlag = action == kMenuActionWeapons ? 1 : 0;
        Menu_CreateInventoryListView(list);
        Menu_CreateEquipItemSelectionView(list);
        Menu_StepSkillList(FindList(5), 0);
        break;
    case kMenuActionConfiguration: Menu_CreateMainMenuView(list); break;
    case kMenuActionArrange: Menu_CreateInvSwapView(list, 0); break;
    case kMenuActionTools:
        g_MenuBattleStatusOverlayActive = 0;
        g_MenuLayoutLocked = 1;
        Menu_StepInventoryRoot(830, -1, -1);
        break;
    case kMenuActionBonusPoints:
        g_MenuBattleStatusOverlayActive = 0;
        g_MenuItemUseMode = 1;
        Menu_StepInventoryRoot(894, -1, -1);
        break;
    default: break;
    }
    Menu_PlayConfirmSound();
}

}  // namespace

// ---- Top menu ----

MenuWidgetNode* Menu_CreateInventoryTabView() {
    if (MenuWidgetNode* open = FindPanel(kMenuTopPanel)) return open;
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuTopPanel, nullptr, nullptr, 0);
    if (panel == nullptr) return nullptr;
    panel->update = Menu_StepItemSelectScreen;
    if (MenuWidgetNode* list = MenuWidget_CreateNode(kTopList, panel, panel)) {
        list->draw = Menu_DrawItemList;
        Draw_SetPrimCallback(list, std::popcount(static_cast<uint32_t>(Menu_GetModeItemMask())));
        MenuWidget_SetCurrentNode(list);
    }
    g_MenuSelectionLocked = 0;
    g_MenuBattleStatusOverlayActive = 1;
    Menu_CreateBonusPointAllocationView();
    Menu_CreateContextHelpPanel();
    return panel;
}

int32_t Menu_StepItemSelectScreen(MenuWidgetNode* node, uint32_t events) {
    if ((events & kConfirm) != 0) {
        MenuWidgetNode* list = FindList(kTopList);
        const int32_t action = Menu_ActionOfCell(Menu_GetModeItemMask(), CursorCellOf(list));
        VnHookMenuAction payload{action, list};
        const int32_t taken = vn_hook_dispatch(VN_HOOK_MAIN_MENU_ACTION, &payload);
        if (action == kMenuActionMod) {
            if (taken != 0) Menu_PlayConfirmSound();
        } else if (taken != 0) {
            Menu_PlayConfirmSound();
        } else {
            RunAction(action, list);
        }
        return 1;
    }
    if ((events & kCancel) != 0) {
        const bool battle = InBattle();
        MenuWidget_InitPool();
        Inv_SetActiveList(9, nullptr);
        if (!battle) BattleCmd_ResetTableCursor();
        Menu_PlayCancelSound();
        return 1;
    }
    (void)node;
    return 0;
}

void Menu_DrawItemList(MenuWidgetNode* list) {
    g_MenuActiveWidget = list;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    MenuWidget_DrawList(list, Menu_DrawItemSlot);
    const int32_t dimmed = g_DrawTextDimmed;
    g_DrawTextDimmed = 1;
    const int32_t rows = list != nullptr ? list->visible_rows : 0;
    for (int32_t r = 0; r < rows; ++r) {
        Draw_SetCursor(x, y + r * kRowStep);
        Draw_AllocSprite(kSpriteRowFrame);
    }
    g_DrawTextDimmed = dimmed;
    Draw_SetCursor(x, y);
    if (!InBattle() && g_MenuBattleStatusOverlayActive != 0) Battle_DrawActiveStatus();
}

void Menu_DrawItemSlot(int32_t cell) {
    const int32_t action = Menu_ActionOfCell(Menu_GetModeItemMask(), cell);
    const bool cursor = cell == CursorCellOf(g_MenuActiveWidget);
    g_DrawTextDimmed = !cursor || (action == kMenuActionEscape && Battle_IsActiveWrapped() == 0) ? 1 : 0;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    VnHookMainMenuIcon icon{cell, action, kMenuActionIconBase + action};
    vn_hook_dispatch(VN_HOOK_MAIN_MENU_ICON, &icon);
    Draw_SetCursor(x - kIconInset, y - kIconInset);
    if (icon.sprite >= 0) Draw_AllocSprite(icon.sprite);
    Draw_SetCursor(x, y);
}

// ---- Status panels ----

void Menu_CreateBonusPointAllocationView() {
    MenuWidgetNode* parent = FindPanel(kMenuTopPanel);
    if (MenuWidgetNode* p = MenuWidget_CreateSimpleNode(kMenuStatusPanel, parent, nullptr, 0)) {
        p->draw = Menu_DrawStatusPanel;
        p->appearance.gradientPoints = g_MenuStatusPanelPoints;
    }
    if (MenuWidgetNode* p = MenuWidget_CreateSimpleNode(kMenuBonusPointsPanel, parent, nullptr, 0)) {
        p->draw = Menu_DrawBonusPointSlotValue;
    }
    if (MenuWidgetNode* p = MenuWidget_CreateSimpleNode(kMenuStatsPanel, parent, nullptr, 0)) {
        p->draw = Menu_DrawStatsList;
        p->appearance.gradientPoints = g_MenuStatsListPanelPoints;
    }
    const IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    for (int32_t i = 0; i < kIlkaStatCategories; ++i) {
        int32_t level = 0;
        Ilka_StatQueryLevelAndSubLevel(i, ilka.stats.levels[i], &level, nullptr);
        g_MenuBonusStatWorkspace[kWorkspaceLevels + i] = level;
        g_MenuBonusStatWorkspace[kWorkspacePoints + i] = ilka.stats.levels[i];
        // The record already holds every gain a finished allocation added; a
        // gain left from it would be counted twice by the stats panel.
        g_MenuBonusStatWorkspace[kWorkspaceGains + i] = 0;
    }
    g_BonusPointDisplayValue = static_cast<int32_t>(ilka.bonus_points);
    g_MenuBonusPointDisplayTarget = g_BonusPointDisplayValue;
}

int32_t Menu_ExpToNextLevel() {
    const IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    const int32_t* table = Ilka_GetLevelExpTable();
    const int32_t next = ilka.level + 1;
    // A record from a save or a mod may carry a level past the top; the
    // table has no entry after the top level to read.
    if (table == nullptr || ilka.level >= kIlkaMaxLevel || next >= Ilka_GetLevelExpCount()) return 0;
    return table[next] - static_cast<int32_t>(ilka.total_exp);
}

void Menu_DrawStatusPanel(MenuWidgetNode*) {
    const IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    const int32_t x = g_TextCursorX + 2, y = g_TextCursorY + 2;
    Draw_SetCursor(x, y);
    Draw_AllocSprite(kSpritePortrait);
    Draw_SetCursor(x + kNameIndent, y);
    // The window comes from a save; a name that fills it has no end mark.
    const SaveRuntimeHeader& h = g_SaveRuntimeState.windows.header;
    uint8_t name[sizeof h.ilkaName + 1];
    const bool first = g_SaveMetadataWindowIndex == 0;
    const size_t room = first ? sizeof h.saveName : sizeof h.ilkaName;
    std::memcpy(name, first ? h.saveName : h.ilkaName, room);
    name[room] = 0xFF;
    Draw_TextToEnd(name);

    Draw_SetCursor(x + kNameIndent, y + kStatusLineStep);
    Draw_AllocSprite(kSpriteLevel);
    Draw_OffsetCursor(kStatusLineStep, 0);
    Draw_PrintNumberWidth3(ilka.level + 1);
    Draw_AllocSprite(kSpriteExp);
    Draw_OffsetCursor(kStatusLineStep, 0);
    Draw_PrintNumberWidth6(Menu_ExpToNextLevel());

    Draw_SetCursor(x, y + 2 * kStatusLineStep);
    Draw_AllocSprite(kSpriteEquipment);
    const int32_t rowX = x + kStatusLineStep;
    Draw_SetCursor(rowX, y + 2 * kStatusLineStep);
    if (ItemDataRecord* weapon = Inv_LookupActiveListData(ilka.equipped_weapon_slot)) {
        Menu_DrawSlotRow(weapon, Inv_LookupActiveListDisplayData(ilka.equipped_weapon_slot));
    }
    Draw_SetCursor(rowX, y + 3 * kStatusLineStep);
    ItemDataRecord* armour = ilka.equipped_armor_slot >= 0 ? Inv_LookupActiveListData(ilka.equipped_armor_slot) : nullptr;
    if (armour != nullptr) {
        Menu_DrawSlotRow(armour, Inv_LookupActiveListDisplayData(ilka.equipped_armor_slot));
    } else {
        Draw_PrintTextById(kTextNoArmour);
    }
}

int32_t Menu_StatsPanelValue(int32_t stat) {
    if (stat < 0 || stat >= kIlkaStatCategories) return 0;
    // While an allocation's bars fill, the panel shows the same share of the
    // gain as the bars do.
    const int32_t progress = std::clamp(g_BonusPointBarAnimProgress, 0, kBonusPointBarFull);
    return g_MenuBonusStatWorkspace[kWorkspacePoints + stat] +
           g_MenuBonusStatWorkspace[kWorkspaceGains + stat] * progress / kBonusPointBarFull;
}

void Menu_DrawStatsList(MenuWidgetNode*) {
    const int32_t x = g_TextCursorX, y0 = g_TextCursorY;
    const int32_t* modifiers = Battle_GetModifierTable();
    int32_t y = y0;
    for (int32_t stat = kFirstShownStat; stat <= kLastShownStat; ++stat) {
        Draw_SetCursor(x, y);
        Draw_AllocSprite(kSpriteStatBase + stat);
        Draw_OffsetCursor(kStatusLineStep, 0);
        int32_t level = 0;
        Ilka_StatQueryLevelAndSubLevel(stat, Menu_StatsPanelValue(stat), &level, nullptr);
        Draw_PrintNumberWidth2(level + 1);
        const int32_t m = modifiers != nullptr ? modifiers[stat] : 0;
        if (m != 0) {
            Draw_PrintTextById(m > 0 ? kTextPlus : kTextMinus);
            Draw_PrintNumberWidth2(std::abs(m));
        }
        y += kStatLineStep + (stat == 4 ? kStatGroupGap : 0);
    }
    Draw_SetCursor(x, y0);
}

void Menu_DrawBonusPointSlotValue(MenuWidgetNode*) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_AllocSprite(kSpriteBonusPoints);
    Draw_SetCursor(x + kStatusLineStep + (g_MenuItemUseMode != 0 ? kBonusModeShift : 0), y);
    Draw_PrintNumberWidth5(g_BonusPointDisplayValue);
    Draw_SetCursor(x, y);
}
