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
#include "menu/help_panel.h"
#include "menu/save_state.h"
#include "menu/storage_screens.h"
#include "menu/widget.h"
#include "save/save.h"

// Runs the top menu with its side panels, then the EXP review and level-up result. Confirming a
// row maps the cursor cell to an action, which hooks may claim before RunAction opens its screen.
// The panels draw from the player's save record and a workspace holding each stat's value and
// pending gain. The review and result panels count display values toward targets, mostly inside
// their draw callbacks, so drawing also advances state. Confirming first finishes the counting and
// then closes the panel. The review writes total EXP to the record, while the result panel writes
// stats, level, points and max HP.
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

// The -1 for a missing list matches no row, so nothing is treated as being under the cursor.
int32_t CursorCellOf(MenuWidgetNode* list) { return list != nullptr ? MenuWidget_GridCellIndex(list) : -1; }

// Opens the screen behind a game action 0-8.
void RunAction(int32_t action, MenuWidgetNode* list) {
    switch (action) {
    case kMenuActionEscape:
        // Escape has its own early return because it can be refused: outside an active battle it
        // only plays the error sound and leaves the panels open.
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
        // The panels are closed before the second switch builds the new screen, so this switch and
        // the next must list the same actions.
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
        // Weapons and armour share one pair of views and differ only in this flag (1 for weapons,
        // 0 for armour), so it is set before the views are created.
        g_InvItemUsableFlag = action == kMenuActionWeapons ? 1 : 0;
        Menu_CreateInventoryListView(list);
        Menu_CreateEquipItemSelectionView(list);
        Menu_StepSkillList(FindList(5), 0);
        break;
    case kMenuActionConfiguration: Menu_CreateMainMenuView(list); break;
    case kMenuActionArrange: Menu_CreateInvSwapView(list, 0); break;
    case kMenuActionTools:
        // This flag lets the top list draw the battle status. It is cleared before leaving for the
        // tools root, and creating the top menu sets it again.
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
    // A second call returns the panel that is already open and skips the setup below, so the
    // selection lock and the stat workspace are not reset.
    if (MenuWidgetNode* open = FindPanel(kMenuTopPanel)) return open;
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuTopPanel, nullptr, nullptr, 0);
    if (panel == nullptr) return nullptr;
    panel->update = Menu_StepItemSelectScreen;
    if (MenuWidgetNode* list = MenuWidget_CreateNode(kTopList, panel, panel)) {
        list->draw = Menu_DrawItemList;
        // The row count is the number of allowed actions, one per set mask bit. The field mask
        // 0x1EF has eight bits set and gives eight rows; the battle mask 0x1F gives five.
        Draw_SetPrimCallback(list, std::popcount(static_cast<uint32_t>(Menu_GetModeItemMask())));
        MenuWidget_SetCurrentNode(list);
    }
    g_MenuSelectionLocked = 0;
    g_MenuBattleStatusOverlayActive = 1;
    // Must follow the creation of the top panel, because the side panels look it up by id to use
    // it as their parent.
    Menu_CreateBonusPointAllocationView();
    Menu_CreateContextHelpPanel();
    return panel;
}

// Returns 1 when the event was used and 0 when it was neither confirm nor cancel. Confirm is
// tested first, so it wins if both bits are set.
int32_t Menu_StepItemSelectScreen(MenuWidgetNode* node, uint32_t events) {
    if ((events & kConfirm) != 0) {
        MenuWidgetNode* list = FindList(kTopList);
        const int32_t action = Menu_ActionOfCell(Menu_GetModeItemMask(), CursorCellOf(list));
        VnHookMenuAction payload{action, list};
        // Hooks see the action before the game does, and a nonzero result replaces the built-in
        // screen. A mod row has no built-in screen, so when no hook takes it nothing opens and no
        // sound plays, yet the event still counts as used.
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
        // Read before the widget pool and the active list are reset, so the choice below depends
        // on the mode in force when cancel arrived.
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
    // The row callback receives only a cell number, so the list is published here for it to find
    // the cursor. This must precede MenuWidget_DrawList.
    g_MenuActiveWidget = list;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    MenuWidget_DrawList(list, Menu_DrawItemSlot);
    const int32_t dimmed = g_DrawTextDimmed;
    g_DrawTextDimmed = 1;
    const int32_t rows = list != nullptr ? list->visible_rows : 0;
    // Row frames are drawn in a second pass, after the icons and always dimmed, at 16-pixel steps.
    // A null list gives no rows.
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
    // Only the row under the cursor is drawn bright. The escape row stays dim even there unless a
    // battle is active, matching the refusal in RunAction.
    g_DrawTextDimmed = !cursor || (action == kMenuActionEscape && Battle_IsActiveWrapped() == 0) ? 1 : 0;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    // The hook may overwrite the sprite before it is drawn. The default is the base plus the
    // action, so action 4 starts as sprite 90, and a negative value leaves the row without an
    // icon.
    VnHookMainMenuIcon icon{cell, action, kMenuActionIconBase + action};
    vn_hook_dispatch(VN_HOOK_MAIN_MENU_ICON, &icon);
    Draw_SetCursor(x - kIconInset, y - kIconInset);
    if (icon.sprite >= 0) Draw_AllocSprite(icon.sprite);
    // The icon was drawn two pixels up and left of the row, so the row's own cursor is put back.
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
    // Fills the workspace from the record. Despite their names, deltas holds the stat's current
    // points and multipliers its pending gain, while queryResults keeps the level derived from
    // those points.
    for (int32_t i = 0; i < kIlkaStatCategories; ++i) {
        int32_t level = 0;
        Ilka_StatQueryLevelAndSubLevel(i, ilka.stats.levels[i], &level, nullptr);
        g_MenuBonusStatWorkspace.queryResults[i] = level;
        g_MenuBonusStatWorkspace.deltas[i] = ilka.stats.levels[i];
        // The record already holds every gain a finished allocation added; a
        // gain left from it would be counted twice by the stats panel.
        g_MenuBonusStatWorkspace.multipliers[i] = 0;
    }
    g_BonusPointDisplayValue = static_cast<int32_t>(ilka.bonus_points);
    // Value and target start equal, so the bonus points are shown as they stand and nothing
    // counts.
    g_MenuBonusPointDisplayTarget = g_BonusPointDisplayValue;
}

int32_t Menu_ExpToNextLevel() {
    const IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    const int32_t* table = Ilka_GetLevelExpTable();
    const int32_t next = ilka.level + 1;
    // A record from a save or a mod may carry a level past the top; the
    // table has no entry after the top level to read.
    if (table == nullptr || ilka.level >= kIlkaMaxLevel || next >= Ilka_GetLevelExpCount()) return 0;
    // Table entries are EXP totals, not steps between levels. With 500 in the next level's entry
    // and 420 earned, the result is 80.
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
    // Window index 0 shows the save's own name field; any other index shows ilkaName.
    const bool first = g_SaveMetadataWindowIndex == 0;
    const size_t room = first ? sizeof h.saveName : sizeof h.ilkaName;
    std::memcpy(name, first ? h.saveName : h.ilkaName, room);
    name[room] = 0xFF;
    Draw_TextToEnd(name);

    Draw_SetCursor(x + kNameIndent, y + kStatusLineStep);
    Draw_AllocSprite(kSpriteLevel);
    Draw_OffsetCursor(kStatusLineStep, 0);
    // Levels are stored from 0 and shown from 1, so a stored 4 prints as 5. The stat levels below
    // follow the same rule.
    Draw_PrintNumberWidth3(ilka.level + 1);
    Draw_AllocSprite(kSpriteExp);
    Draw_OffsetCursor(kStatusLineStep, 0);
    Draw_PrintNumberWidth6(Menu_ExpToNextLevel());

    Draw_SetCursor(x, y + 2 * kStatusLineStep);
    Draw_AllocSprite(kSpriteEquipment);
    const int32_t rowX = x + kStatusLineStep;
    Draw_SetCursor(rowX, y + 2 * kStatusLineStep);
    // A slot without a weapon record leaves this line empty, unlike the armour line, which prints
    // a text instead.
    if (ItemDataRecord* weapon = Inv_LookupActiveListData(ilka.equipped_weapon_slot)) {
        Menu_DrawSlotRow(weapon, Inv_LookupActiveListDisplayData(ilka.equipped_weapon_slot));
    }
    Draw_SetCursor(rowX, y + 3 * kStatusLineStep);
    // A negative slot means no armour is worn and is never looked up. It ends in the same text as
    // a slot whose lookup finds nothing.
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
    // The multiplication comes before the division, since dividing first would give 0 until the
    // bars are full. A gain of 50 with the bars half full adds 25, and full bars add the whole
    // gain.
    return g_MenuBonusStatWorkspace.deltas[stat] +
           g_MenuBonusStatWorkspace.multipliers[stat] * progress / kBonusPointBarFull;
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
        // Without a modifier table every modifier counts as 0, and a zero modifier prints nothing.
        // Otherwise a sign text is followed by the size, so -2 prints the minus text and then 2.
        const int32_t m = modifiers != nullptr ? modifiers[stat] : 0;
        if (m != 0) {
            Draw_PrintTextById(m > 0 ? kTextPlus : kTextMinus);
            Draw_PrintNumberWidth2(std::abs(m));
        }
        // The extra gap splits the stats into groups of four and two: the rows start at offsets 0,
        // 14, 28, 42, 64 and 78.
        y += kStatLineStep + (stat == 4 ? kStatGroupGap : 0);
    }
    Draw_SetCursor(x, y0);
}

void Menu_DrawBonusPointSlotValue(MenuWidgetNode*) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_AllocSprite(kSpriteBonusPoints);
    // The number sits 16 pixels right of the panel's start, or 36 while g_MenuItemUseMode is set.
    Draw_SetCursor(x + kStatusLineStep + (g_MenuItemUseMode != 0 ? kBonusModeShift : 0), y);
    Draw_PrintNumberWidth5(g_BonusPointDisplayValue);
    Draw_SetCursor(x, y);
}

// ---- EXP review and level-up result ----

// The review's values live with the item rows (item/active_list.cpp).

namespace {

constexpr int32_t kTextExp = 9;
constexpr int32_t kTextExpToNext = 10;
constexpr int32_t kTextFoundItems = 12;
constexpr int32_t kTextLevelUp = 25;
constexpr int32_t kSpriteExpUnit = 138;
constexpr int32_t kSpriteMaxHp = 153;
constexpr int32_t kSpriteStatRowBase = 141;
constexpr int32_t kReviewNumberX = 80;
constexpr int32_t kReviewSecondLine = 14;
constexpr int32_t kReviewThirdLine = 20;
constexpr int32_t kReviewFoundX = 116;
constexpr int32_t kBannerDrop = 4;
constexpr int32_t kScriptPanelDrop = 32;
constexpr int32_t kStatListRowDrop = 2;
constexpr int32_t kStatListShiftX = 68;
constexpr int32_t kStatListShiftY = 2;
constexpr int32_t kStatRowSpriteX = 6;
constexpr int32_t kStatRowLevelX = 74;
constexpr int32_t kStatBarsX = 130;
// Negative because the bars are placed from where the last value above them leaves the cursor,
// which is below their first row.
constexpr int32_t kStatBarsY = -84;
constexpr int32_t kStatBarStep = 16;
constexpr int32_t kFirstBarStat = 1;
constexpr int32_t kLastBarStat = 6;
constexpr uint32_t kRaisedColour = 0x008080;
constexpr uint32_t kPlainColour = 0x808080;
constexpr int32_t kPowerInfoPanelA = 30;
constexpr int32_t kPowerInfoPanelB = 28;

IlkaSaveState& Record() { return g_SaveRuntimeState.player.ilka; }

// One step of `value` toward `target`; true while it still differs after it.
bool StepToward(int32_t* value, int32_t target) {
    if (*value < target) ++*value;
    else if (*value > target) --*value;
    return *value != target;
}

// The value a stat shows: its points plus the share of its gain the bars
// have reached.
int32_t ShownStatValue(int32_t stat) {
    const int32_t progress = std::clamp(g_BonusPointBarAnimProgress, 0, kBonusPointBarFull);
    return g_MenuBonusStatWorkspace.deltas[stat] + g_MenuBonusStatWorkspace.multipliers[stat] * progress / kBonusPointBarFull;
}

void PrintAgainstRecord(int32_t shown, int32_t recorded) {
    // The record keeps its old values until the result panel is closed, so a value that has
    // counted past it stands out until then. The colour is set back afterwards so that later
    // drawing is not tinted.
    Draw_SetColor(shown > recorded ? kRaisedColour : kPlainColour);
    Draw_PrintNumberWidth5(shown);
    Draw_SetColor(kPlainColour);
}

// After the EXP screens: the found items when there are any, else done.
void GoOnAfterReview() {
    if (Menu_GetBattleCount() > 0) {
        Menu_StepSaveLoadScreen();
    } else {
        Inv_SetActiveList(10, nullptr);
    }
}

}  // namespace

// Clears both the bar widths and the hold timers. Creating the result panel clears only the
// timers, so without this call the bars start from the widths they last had.
void Menu_InitStateTables() {
    std::fill(std::begin(g_MenuStatBarWidths), std::end(g_MenuStatBarWidths), 0);
    std::fill(std::begin(g_MenuStatBarSettleTimers), std::end(g_MenuStatBarSettleTimers), 0);
}

// The pending EXP, its target and the review level must already be set, because the panel's draw
// starts counting from them at once.
void Menu_CreateExpReviewView() {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuExpReviewPanel, nullptr, nullptr, 0);
    if (panel != nullptr) {
        panel->draw = Menu_DrawExpReviewPanel;
        panel->update = Menu_ConfirmExpAllocation;
        panel->appearance.gradientPoints = g_MenuExpReviewPanelPoints;
    }
    MenuWidget_SetCurrentNode(panel);
}

void Menu_CreateLevelUpBanner() {
    // The banner gets no update callback and is not made current, so confirm still goes to the
    // review panel beneath it.
    if (MenuWidgetNode* banner = MenuWidget_CreateSimpleNode(kMenuLevelUpBannerPanel, nullptr, nullptr, 0)) {
        banner->draw = Menu_DrawLevelUpBanner;
    }
}

void Menu_DrawLevelUpBanner(MenuWidgetNode* node) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_SetCursor(x, y + kBannerDrop);
    Draw_PrintCenteredTextInWidth(Text_LookupTable4(kTextLevelUp), node != nullptr ? node->grid_width : 0);
    Draw_SetCursor(x, y);
}

void Menu_CreateLevelUpResultPanel() {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuLevelUpResultPanel, nullptr, nullptr, 0);
    if (panel != nullptr) {
        panel->draw = Menu_DrawBonusPointAnimFrame;
        panel->update = Menu_StepVorlaneScreen;
        panel->appearance.gradientPoints = g_MenuLevelUpPanelPoints;
        if (MenuWidgetNode* list = MenuWidget_CreateNode(kMenuStatAllocationList, panel, panel)) {
            list->draw = Menu_DrawStatAllocationList;
            list->y += kStatListRowDrop;
            MenuWidget_OffsetPosition(list, kStatListShiftX, kStatListShiftY);
            MenuWidget_ClearCursorY(list);
            // One row for each stat from 1 to 6.
            Draw_SetPrimCallback(list, kLastBarStat - kFirstBarStat + 1);
        }
    }
    // The panel, not its list, becomes current, so confirm reaches Menu_StepVorlaneScreen.
    MenuWidget_SetCurrentNode(panel);
    std::fill(std::begin(g_MenuStatBarSettleTimers), std::end(g_MenuStatBarSettleTimers), 0);
    // The review uses this timer for its banner countdown and the result panel for the frames
    // between levels. A leftover count would bring the first level step early.
    g_MenuLevelUpAnimTimer = 0;
    // The bars grow from the values without their gains every time.
    g_BonusPointBarAnimProgress = 0;
    g_MenuBonusPointBarAnimActive = 1;
}

// Opens the result panel for granted bonus points alone. Level, max HP and EXP get targets equal
// to their present values and the stat gains are 0, so only the points count up. A zero or
// negative grant adds nothing.
void Menu_InitBonusPointAllocState(int32_t points) {
    BattleCmd_SyncActiveAmmo();
    IlkaSaveState& ilka = Record();
    g_MenuPendingTotalExp = g_MenuExpAllocTarget = static_cast<int32_t>(ilka.total_exp);
    g_MenuLevelDisplayValue = g_MenuLevelDisplayTarget = g_MenuExpReviewLevel = ilka.level;
    g_MenuHpMaxDisplayValue = g_MenuHpMaxDisplayTarget = ilka.max_hp;
    g_BonusPointDisplayValue = static_cast<int32_t>(std::min(ilka.bonus_points, kIlkaMaxBonusPoints));
    // The record holds at most what its display shows; a script cannot push
    // the points past that.
    const int64_t target = int64_t{g_BonusPointDisplayValue} + (points > 0 ? points : 0);
    g_MenuBonusPointDisplayTarget = static_cast<int32_t>(std::min<int64_t>(target, kIlkaMaxBonusPoints));
    for (int32_t i = 0; i < kIlkaStatCategories; ++i) {
        int32_t level = 0;
        Ilka_StatQueryLevelAndSubLevel(i, ilka.stats.levels[i], &level, nullptr);
        g_MenuBonusStatWorkspace.queryResults[i] = level;
        g_MenuBonusStatWorkspace.deltas[i] = ilka.stats.levels[i];
        g_MenuBonusStatWorkspace.multipliers[i] = 0;
    }
    g_BonusPointBarAnimStep = kMenuBonusBarStep;
    Inv_LoadHollisItemsAsOverride(nullptr);
    // Creation comes after the display values and targets are set, because the panel draws and
    // counts from them.
    Menu_CreateLevelUpResultPanel();
    if (MenuWidgetNode* panel = FindPanel(kMenuLevelUpResultPanel)) MenuWidget_OffsetPosition(panel, 0, kScriptPanelDrop);
    if (points > 0) Orka_SetBgmVolumeFade();
    Menu_ResetInputState();
}

void Menu_DrawExpReviewPanel(MenuWidgetNode*) {
    if (g_MenuPendingTotalExp >= g_MenuExpAllocTarget) {
        Orka_FlushBgmVolumeFade();
    } else {
        // EXP counts up by one on each draw, and the level is worked out again from the running
        // total, so each level is noticed as it is passed.
        ++g_MenuPendingTotalExp;
    }
    const int32_t level = Ilka_LevelOfExp(g_MenuPendingTotalExp);
    // The banner's countdown runs before a new level restarts it, so that it
    // stays open for the full time after each level passed.
    if (g_MenuLevelUpAnimTimer > 0 && --g_MenuLevelUpAnimTimer == 0) MenuWidget_NavScrollTo(kMenuLevelUpBannerPanel);
    if (level > g_MenuExpReviewLevel) {
        g_MenuExpReviewLevel = level;
        g_MenuLevelUpAnimTimer = kMenuLevelBannerFrames;
        // An open banner is reused. Passing another level only sets its timer back to 60 draws.
        if (FindPanel(kMenuLevelUpBannerPanel) == nullptr) Menu_CreateLevelUpBanner();
    }

    const int32_t x = g_TextCursorX + 4, y = g_TextCursorY + 4;
    Draw_SetCursor(x, y);
    Draw_PrintTextById(kTextExp);
    Draw_SetCursor(x + kReviewNumberX, y);
    // Limited to 999999 so that the total fits the six-digit field.
    Draw_PrintNumberWidth6(std::clamp(g_MenuPendingTotalExp, 0, kMenuExpShownMax));
    Draw_AllocSprite(kSpriteExpUnit);
    const int32_t y2 = y + kReviewSecondLine;
    Draw_SetCursor(x, y2);
    Draw_PrintTextById(kTextExpToNext);
    Draw_SetCursor(x + kReviewNumberX, y2);
    Draw_PrintNumberWidth6(std::clamp(Ilka_ExpToNextLevel(g_MenuPendingTotalExp), 0, kMenuExpShownMax));
    Draw_AllocSprite(kSpriteExpUnit);
    const int32_t y3 = y2 + kReviewThirdLine;
    Draw_SetCursor(x, y3);
    Draw_PrintTextById(kTextFoundItems);
    Draw_SetCursor(x + kReviewFoundX, y3);
    Draw_PrintNumberWidth2(Menu_GetBattleCount());
    // Takes back the four-pixel inset so that the cursor ends where it began.
    Draw_SetCursor(x - 4, y - 4);
}

// The first confirm during the count jumps to the final EXP and keeps the panel open; the next one
// closes it. If the jump passes several levels, the next draw sees only the last and shows the
// banner once.
int32_t Menu_ConfirmExpAllocation(MenuWidgetNode*, uint32_t events) {
    if ((events & kConfirm) == 0) return 1;
    if (g_MenuPendingTotalExp < g_MenuExpAllocTarget) {
        g_MenuPendingTotalExp = g_MenuExpAllocTarget;
    } else {
        MenuWidget_NavScrollTo(kMenuExpReviewPanel);
        MenuWidget_NavScrollTo(kMenuLevelUpBannerPanel);
        g_MenuLevelUpAnimTimer = 0;
        Orka_FlushBgmVolumeFade();
        // The record's level is not raised until the result panel is confirmed, so a different
        // level for the final EXP means a level was gained. Otherwise the result panel is skipped.
        if (Ilka_LevelOfExp(g_MenuExpAllocTarget) != Record().level) {
            Menu_CreateLevelUpResultPanel();
            Orka_SetBgmVolumeFade();
        } else {
            GoOnAfterReview();
        }
    }
    // Runs on both kinds of confirm. By now the pending value has reached its target, so the full
    // EXP is stored.
    Record().total_exp = static_cast<uint32_t>(g_MenuPendingTotalExp);
    Menu_PlayConfirmSound();
    return 1;
}

void Menu_DrawBonusPointAnimFrame(MenuWidgetNode*) {
    const IlkaSaveState& ilka = Record();
    const int32_t x0 = g_TextCursorX, y0 = g_TextCursorY;
    Draw_SetCursor(x0 + 4, y0 + 4);
    Draw_AllocSprite(kSpriteLevel);
    bool counting = false;
    if (g_MenuLevelDisplayValue < g_MenuLevelDisplayTarget) {
        // One level is added every 31 draws, so going from level 3 to 5 shows 4 on the 31st draw
        // and 5 on the 62nd. Each level's power is unlocked as it appears.
        if (++g_MenuLevelUpAnimTimer >= kMenuLevelStepFrames) {
            g_MenuLevelUpAnimTimer = 0;
            ++g_MenuLevelDisplayValue;
            Ilka_UnlockVorlaneSpellById(g_MenuLevelDisplayValue);
        }
        counting = g_MenuLevelDisplayValue < g_MenuLevelDisplayTarget;
    }
    Draw_OffsetCursor(15, 16);
    PrintAgainstRecord(g_MenuLevelDisplayValue + 1, ilka.level + 1);

    Draw_OffsetCursor(-60, 20);
    Draw_AllocSprite(kSpriteMaxHp);
    // StepToward stands on the left of the || so that it always runs. With the operands swapped,
    // max HP would stand still while the level is counting.
    counting = StepToward(&g_MenuHpMaxDisplayValue, g_MenuHpMaxDisplayTarget) || counting;
    PrintAgainstRecord(g_MenuHpMaxDisplayValue, ilka.max_hp);

    Draw_OffsetCursor(-60, 19);
    Draw_AllocSprite(kSpriteBonusPoints);
    counting = StepToward(&g_BonusPointDisplayValue, g_MenuBonusPointDisplayTarget) || counting;
    PrintAgainstRecord(g_BonusPointDisplayValue, static_cast<int32_t>(std::min(ilka.bonus_points, kIlkaMaxBonusPoints)));

    if (g_MenuBonusPointBarAnimActive != 0) {
        if (g_BonusPointBarAnimProgress < kBonusPointBarFull) {
            g_BonusPointBarAnimProgress = std::min(g_BonusPointBarAnimProgress + g_BonusPointBarAnimStep, kBonusPointBarFull);
        }
        // Full bars alone do not end the animation; level, max HP and points must have arrived
        // too. Menu_StepVorlaneScreen reads this flag to choose between skipping ahead and saving.
        if (g_BonusPointBarAnimProgress >= kBonusPointBarFull && !counting) {
            g_BonusPointBarAnimProgress = kBonusPointBarFull;
            g_MenuBonusPointBarAnimActive = 0;
        }
    }

    Draw_OffsetCursor(kStatBarsX, kStatBarsY);
    const int32_t bx = g_TextCursorX, by = g_TextCursorY;
    for (int32_t stat = kFirstBarStat; stat <= kLastBarStat; ++stat) {
        Draw_SetCursor(bx, by + (stat - kFirstBarStat) * kStatBarStep);
        Menu_UpdateStatBarAnimation(stat);
    }
    if (g_MenuBonusPointBarAnimActive == 0) Orka_FlushBgmVolumeFade();
    Draw_SetCursor(x0, y0);
}

void Menu_DrawStatAllocationList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawStatAllocationItem); }

void Menu_DrawStatAllocationItem(int32_t row) {
    const int32_t stat = row + kFirstBarStat;
    // Row 0 is stat 1. Rows that fall outside stats 1 to 6 draw nothing.
    if (stat < kFirstBarStat || stat > kLastBarStat) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_SetCursor(x + kStatRowSpriteX, y);
    // Base 141 plus the row gives the same sprite as the stats panel's 140 plus the stat.
    Draw_AllocSprite(kSpriteStatRowBase + row);
    Draw_SetCursor(x + kStatRowSpriteX + kStatRowLevelX, y);
    int32_t level = 0;
    Ilka_StatQueryLevelAndSubLevel(stat, ShownStatValue(stat), &level, nullptr);
    Draw_PrintNumberWidth2(level + 1);
    Draw_SetCursor(x, y);
}

void Menu_UpdateStatBarAnimation(int32_t stat) {
    if (stat < 0 || stat >= kIlkaStatCategories) return;
    int32_t distance = 0, sub = 0;
    Ilka_StatQueryDistanceAndSubLevel(stat, ShownStatValue(stat), &distance, &sub);
    const int32_t width = std::clamp(sub, 0, kMenuStatBarWidth);
    int32_t& shown = g_MenuStatBarWidths[stat];
    int32_t& settle = g_MenuStatBarSettleTimers[stat];
    // A smaller share than the one shown is taken as a passed level, since the share starts over
    // with each level.
    if (width < shown) {
        // The stat passed a level: the bar fills up first and is held full
        // for a moment before it starts over from the new level's share.
        if (shown < kMenuStatBarWidth) {
            shown = kMenuStatBarWidth;
            settle = kMenuStatBarSettle;
        } else if (settle > 0) {
            // The timer starts at 4 and loses 2 per draw, so the bar is drawn full twice and drops
            // to the new share on the third draw.
            settle -= 2;
            if (settle <= 0) {
                settle = 0;
                shown = width;
            }
        } else {
            // The bar was already full with no hold running, so it drops at once.
            shown = width;
        }
    } else {
        // Halfway each frame, rounded up so that the bar arrives.
        shown += (width - shown + 1) / 2;
    }
    Draw_AllocTexturedRectAlt(distance, shown);
}

int32_t Menu_StepVorlaneScreen(MenuWidgetNode*, uint32_t events) {
    if ((events & kConfirm) == 0) return 1;
    if (g_MenuBonusPointBarAnimActive != 0) {
        // The active flag is left set here. The next draw clears it once nothing is counting, so
        // saving always takes a further confirm.
        g_BonusPointBarAnimProgress = kBonusPointBarFull;
        g_MenuHpMaxDisplayValue = g_MenuHpMaxDisplayTarget;
        g_BonusPointDisplayValue = g_MenuBonusPointDisplayTarget;
        // Every level skipped learns its power; one that shows a power's
        // panel stops the jump there so that the player sees it.
        while (g_MenuLevelDisplayValue < g_MenuLevelDisplayTarget) {
            ++g_MenuLevelDisplayValue;
            // After an early stop the remaining levels are still pending: the draw callback goes
            // on counting them, or another confirm resumes the jump.
            if (Ilka_UnlockVorlaneSpellById(g_MenuLevelDisplayValue) != 0) break;
        }
        Menu_PlayConfirmSound();
        return 1;
    }
    IlkaSaveState& ilka = Record();
    for (int32_t i = 0; i < kIlkaStatCategories; ++i) {
        // The whole gain is added here rather than a share, because this point is reached only
        // when the bars are full. The sum is limited to what the record's 16-bit field can hold.
        const int32_t value = g_MenuBonusStatWorkspace.deltas[i] + g_MenuBonusStatWorkspace.multipliers[i];
        ilka.stats.levels[i] = static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
    }
    // With the animation over, the display values equal their targets, so they can be stored as
    // the final results.
    ilka.level = static_cast<uint8_t>(std::clamp(g_MenuLevelDisplayValue, 0, kIlkaMaxLevel));
    ilka.bonus_points = static_cast<uint32_t>(std::max(g_BonusPointDisplayValue, 0));
    ilka.max_hp = static_cast<uint16_t>(std::clamp(g_MenuHpMaxDisplayValue, 0, 0xFFFF));
    // Called once the new stats, level and max HP are in the record, so that it works from the
    // raised values.
    Inv_RecalcSlotStats();
    MenuWidget_NavScrollTo(kMenuLevelUpResultPanel);
    // The power info panels may have been opened by an unlock during the count, so they are closed
    // together with the result.
    MenuWidget_NavScrollTo(kPowerInfoPanelA);
    MenuWidget_NavScrollTo(kPowerInfoPanelB);
    Orka_FlushBgmVolumeFade();
    GoOnAfterReview();
    Menu_PlayConfirmSound();
    return 1;
}
