// The energy-power screen (the learned powers, which of them can be used now,
// the cast question) and the arrange lists: the orders the bag and the storages can be sorted in
// (by item group, by type, by a weapon's or an armour's stat), each row
// calling the sort it names, and the way back to the bag or the storage
// screen with the lists shown again in their new order.
#include <algorithm>
#include <iterator>

#include "battle/battle.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/window.h"
#include "host/vn_hooks.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "menu/equip_screen.h"
#include "menu/equip_select.h"
#include "menu/input_queue.h"
#include "menu/item_pick.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/storage_screens.h"
#include "menu/widget.h"

// Start of each view's rows in the glyph tables below: view 0 owns entries 0 to 2, view 1 entries
// 3 and 4, view 2 entries 5 and 6. The steps must agree with kViewRows, or one view draws
// another's sprites.
const int8_t g_MenuModSlotIconIndexOffsetByView[3] = {0, 3, 5};
const uint8_t g_MenuModSlotFirstGlyphs[7] = {88, 89, 86, 14, 30, 88, 89};
const uint8_t g_MenuModSlotSecondGlyphs[7] = {89, 86, 88, 30, 14, 89, 88};
// Three entries are enough, because just view 0 draws a third sprite and its offset is 0, so the
// index is the plain row.
const uint8_t g_MenuModSlotThirdGlyphs[3] = {86, 88, 89};
// The row picks the glyph on the left and 1 - row the one on the right, so the two rows are mirror
// images.
const uint8_t g_MenuSortToggleGlyphs[2] = {14, 30};

namespace {

constexpr uint32_t kConfirm = kMenuEventConfirm;
constexpr uint32_t kCancel = kMenuPadCancel;

constexpr int32_t kViewBag = 0;
constexpr int32_t kViewWorkshop = 1;
constexpr int32_t kViewSpecial = 2;
// Row count per view. It bounds the glyph index in Menu_DrawWeaponModSlots and is also handed to
// the list when the arrange panel opens, so both change together with the tables.
constexpr int32_t kViewRows[3] = {3, 2, 2};
constexpr int32_t kBagRowByType = 2;
// First argument of Inv_SortInventoryByMode for the by-type order. The by-stat list passes
// g_InvItemUsableFlag (0 or 1) in the same place, so this value must differ from both.
constexpr int32_t kSortByTypeMode = 2;

// Row layout: a sprite, an arrow, a sprite (and in view 0 another arrow and
// sprite), the sprites of views 0 and 2 in row frames.
constexpr int32_t kSpriteArrow = 34;
constexpr int32_t kSpriteRowFrame = 104;
constexpr int32_t kRowItemStep = 20;
constexpr int32_t kArrowWidth = 14;
constexpr int32_t kToggleArrowGap = 18;

// The by-type and by-stat lists' place when they open from the bag's
// arrange list.
constexpr int32_t kByTypeX = 112, kByTypeY = 72;
constexpr int32_t kByStatX = 112, kByStatY = 32;
constexpr int32_t kByStatRowDrop = 20;
constexpr int32_t kWeaponStatIcon = 124;
constexpr int32_t kArmourStatIcon = 127;

MenuWidgetNode* FindList(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, id); }
MenuWidgetNode* FindPanel(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, id); }

// An out-of-range view mode counts as the bag view, which keeps the result a valid index for the
// three-entry tables.
int32_t View() {
    return g_MenuInventoryViewMode >= kViewBag && g_MenuInventoryViewMode <= kViewSpecial ? g_MenuInventoryViewMode
                                                                                         : kViewBag;
}

// Panel `id` under `parent` with its list, the list current.
MenuWidgetNode* OpenPanelList(int32_t id, MenuWidgetNode* parent, int32_t (*update)(MenuWidgetNode*, uint32_t),
                              void (*draw)(MenuWidgetNode*)) {
    // Returns null when the panel can't be made. If just the list fails, the panel is still
    // returned and the current node stays what it was, so a non-null result doesn't prove that
    // there is a list.
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(id, parent, nullptr, 0);
    if (panel == nullptr) return nullptr;
    panel->update = update;
    MenuWidgetNode* list = MenuWidget_CreateNode(id, panel, panel);
    if (list != nullptr) {
        list->draw = draw;
        MenuWidget_SetCurrentNode(list);
    }
    return panel;
}

// The frame is issued before the sprite and with dimming forced on. The old dimming value is put
// back in between, so the sprite itself keeps whatever state the caller had set.
void SpriteInFrame(int32_t sprite, bool framed) {
    if (framed) {
        const int32_t dimmed = g_DrawTextDimmed;
        g_DrawTextDimmed = 1;
        Draw_AllocSprite(kSpriteRowFrame);
        g_DrawTextDimmed = dimmed;
    }
    Draw_AllocSprite(sprite);
}

// After a sort the lists show the new order.
void ReopenLists() {
    // The bag goes straight back to its item lists. The other views first leave the arrange lists
    // and return to their menu, and then have the equip screen opened again.
    if (View() == kViewBag) {
        Menu_OpenInventoryOrSwapView(1);
    } else {
        Menu_OpenInventoryOrSwapView(0);
        Menu_ReopenEquipScreen();
    }
}

}  // namespace

// The view mode has to be set before the panel opens: the row count, the row drawing and the input
// handler all read it through View(). With a nonzero mode the view number is the value of
// g_MenuEquipMode and the panel id is one higher.
void Menu_CreateInvSwapView(MenuWidgetNode* parent, int32_t mode) {
    g_MenuInventoryViewMode = mode != 0 ? g_MenuEquipMode : kViewBag;
    MenuWidgetNode* panel =
        OpenPanelList(kMenuArrangePanel + (mode != 0 ? 1 : 0), parent, Menu_EquipOptionsInputHandler,
                      Menu_DrawEquipOptionsList);
    if (panel != nullptr) Draw_SetPrimCallback(MenuWidget_GetChild(panel, 0), kViewRows[View()]);
    // Counterpart of the MenuWidget_ClearCursorY call on the same panel in
    // Menu_OpenInventoryOrSwapView.
    MenuWidget_SetCursorY(FindPanel(kMenuStorageBagPanel));
}

void Menu_DrawEquipOptionsList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawWeaponModSlots); }

// Draws one row from left to right at x, x + 20, x + 34 and, in view 0, also x + 54 and x + 68.
// For example, row 1 of view 2 gives index 1 + 5 = 6, so it shows sprite 89, the arrow, then
// sprite 88.
void Menu_DrawWeaponModSlots(int32_t row) {
    const int32_t view = View();
    // Without this check a row past the view's count would read the next view's glyphs or run off
    // the end of the tables.
    if (row < 0 || row >= kViewRows[view]) return;
    const int32_t index = row + g_MenuModSlotIconIndexOffsetByView[view];
    const bool framed = view != kViewWorkshop;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    SpriteInFrame(g_MenuModSlotFirstGlyphs[index], framed);
    Draw_SetCursor(x + kRowItemStep, y);
    Draw_AllocSprite(kSpriteArrow);
    Draw_SetCursor(x + kRowItemStep + kArrowWidth, y);
    SpriteInFrame(g_MenuModSlotSecondGlyphs[index], framed);
    if (view == kViewBag) {
        Draw_SetCursor(x + 2 * kRowItemStep + kArrowWidth, y);
        Draw_AllocSprite(kSpriteArrow);
        Draw_SetCursor(x + 2 * (kRowItemStep + kArrowWidth), y);
        SpriteInFrame(g_MenuModSlotThirdGlyphs[index], true);
    }
    // The pen goes back to the start of the row, so the caller finds the cursor where it left it.
    Draw_SetCursor(x, y);
}

// Returns 1 when the event was used and 0 when it wasn't. Confirm is tested first, so it wins if
// both bits arrive together.
int32_t Menu_EquipOptionsInputHandler(MenuWidgetNode* panel, uint32_t events) {
    if ((events & kConfirm) != 0) {
        const int32_t row = MenuWidget_GridCellIndex(MenuWidget_GetChild(panel, 0));
        MenuWidgetNode* list = MenuWidget_GetChild(panel, 0);
        switch (View()) {
        case kViewWorkshop:
            // The two rows of this view already name the two finished orders, so the sort runs at
            // once without a further list.
            Inv_SortContainerItems(row);
            ReopenLists();
            break;
        // Both rows lead to the by-stat list; the row number decides there whether weapon or
        // armour stats are offered.
        case kViewSpecial: Menu_CreateEquipInfoPanel(list, row); break;
        default:
            if (row == kBagRowByType) {
                // The new panel hangs under the arrange list, not beside it, and is then moved to
                // its fixed place, since OpenPanelList doesn't set a position.
                if (MenuWidgetNode* byType = OpenPanelList(kMenuArrangeByTypePanel, list, Menu_EquipGridHandler,
                                                           Menu_DrawEquipSortToggleList)) {
                    byType->x = kByTypeX;
                    byType->y = kByTypeY;
                }
            } else {
                Menu_CreateEquipInfoPanel(list, row);
            }
            break;
        }
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        // Zero asks for the way back without the item lists: to the storage menu in equip mode,
        // otherwise to the top menu.
        Menu_OpenInventoryOrSwapView(0);
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

// Opens the stat choice for row 0 (weapons) or any other row (armour). In the bag view the list
// follows the row it came from: y is 32 for row 0 and 32 + 20 = 52 for row 1. In other views the
// panel keeps the position it was created with.
void Menu_CreateEquipInfoPanel(MenuWidgetNode* parent, int32_t row) {
    MenuWidgetNode* panel =
        OpenPanelList(kMenuArrangeByStatPanel, parent, Menu_EquipSelectInput, Menu_DrawEquipInfoOptionList);
    if (panel != nullptr && View() == kViewBag) {
        panel->x = kByStatX;
        panel->y = kByStatY + (row == 1 ? kByStatRowDrop : 0);
    }
    // In this screen the flag means 1 for weapon stats and 0 for armour stats. The row drawing
    // takes its icons from it and Menu_EquipSelectInput passes it to the sort, so it must not
    // change while the list is open.
    g_InvItemUsableFlag = row == 0 ? 1 : 0;
}

int32_t Menu_EquipSelectInput(MenuWidgetNode* panel, uint32_t events) {
    if ((events & kConfirm) != 0) {
        const int32_t stat = MenuWidget_GridCellIndex(MenuWidget_GetChild(panel, 0));
        // The bag and the storages have separate sort calls, but both take the weapon or armour
        // flag first and the stat row second.
        if (View() == kViewBag) {
            Inv_SortInventoryByMode(g_InvItemUsableFlag, stat);
        } else {
            Inv_SortInventoryItems(g_InvItemUsableFlag, stat);
        }
        ReopenLists();
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        // Cancel names just this list's panel. A finished sort goes through ReopenLists instead,
        // which names the arrange panel as well.
        MenuWidget_NavScrollTo(kMenuArrangeByStatPanel);
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

void Menu_DrawEquipInfoOptionList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawEquipInfoOptionRow); }

// The row is added to the first icon of the group: row 2 gives 126 for weapons and 129 for armour.
void Menu_DrawEquipInfoOptionRow(int32_t row) {
    Draw_AllocSprite((g_InvItemUsableFlag != 0 ? kWeaponStatIcon : kArmourStatIcon) + row);
}

// Runs the by-type sort for the chosen row. In the bag view row 1 becomes
// Inv_SortInventoryByMode(2, 1); in any other view the row goes to the container sort unchanged.
int32_t Menu_EquipGridHandler(MenuWidgetNode* panel, uint32_t events) {
    if ((events & kConfirm) != 0) {
        const int32_t row = MenuWidget_GridCellIndex(MenuWidget_GetChild(panel, 0));
        if (View() != kViewBag) {
            Inv_SortContainerItems(row);
        } else {
            Inv_SortInventoryByMode(kSortByTypeMode, row);
        }
        ReopenLists();
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        MenuWidget_NavScrollTo(kMenuArrangeByTypePanel);
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

void Menu_DrawEquipSortToggleList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawEquipSortToggleRow); }

void Menu_DrawEquipSortToggleRow(int32_t row) {
    // Row 2 would read past the glyph table on the left and ask for index -1 on the right.
    if (row < 0 || row > 1) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    // Row 0 reads 14, arrow, 30 and row 1 reads 30, arrow, 14, at x, x + 18 and x + 32.
    Draw_AllocSprite(g_MenuSortToggleGlyphs[row]);
    Draw_SetCursor(x + kToggleArrowGap, y);
    Draw_AllocSprite(kSpriteArrow);
    Draw_SetCursor(x + kToggleArrowGap + kArrowWidth, y);
    Draw_AllocSprite(g_MenuSortToggleGlyphs[1 - row]);
    Draw_SetCursor(x, y);
}

// Common way out of the arrange lists, after a sort as well as on cancel. Equip mode is tested
// first and ignores showList; outside it, 0 leads to the top menu and anything else opens the item
// lists again.
void Menu_OpenInventoryOrSwapView(int32_t showList) {
    // The by-stat and by-type lists hang under the arrange list, so they are left first and the
    // arrange panel last.
    MenuWidget_NavScrollTo(kMenuArrangeByStatPanel);
    MenuWidget_NavScrollTo(kMenuArrangeByTypePanel);
    MenuWidget_NavScrollTo(kMenuArrangePanel);
    if (g_MenuEquipMode != 0) {
        MenuWidget_ClearCursorY(FindPanel(kMenuStorageBagPanel));
        if (MenuWidgetNode* menu = FindList(kMenuStorageMenuPanel)) MenuWidget_SetCurrentNode(menu);
        return;
    }
    if (showList == 0) {
        if (MenuWidgetNode* top = FindList(kMenuTopPanel)) MenuWidget_SetCurrentNode(top);
        Menu_CreateBonusPointAllocationView();
        return;
    }
    // The current node is read after the three calls above, so it is whatever they left current,
    // and it also becomes the parent of the equip screen.
    if (g_MenuWidgetCurrentNode != nullptr && g_MenuWidgetCurrentNode->mode == kMenuWidgetModePanel) {
        MenuWidget_ClearCursorY(g_MenuWidgetCurrentNode);
    }
    Menu_CreateEquipScreen(g_MenuWidgetCurrentNode);
}

// ---- Energy powers ----

int32_t g_MenuSelectedSpell;

namespace {

// The availability of these three powers is tested against the energy pool itself: 5 needs a third
// of the maximum, 6 needs anything above zero, 19 needs a full pool. Other powers are compared
// with their cost from Inv_GetSlotHighlightState.
constexpr int32_t kPowerThirdOfMax = 5;
constexpr int32_t kPowerAllEnergy = 6;
constexpr int32_t kPowerFullEnergy = 19;
constexpr int32_t kTextCastQuestion = 26;
constexpr int32_t kPowerNameText = 235;  // power n's name is item-name text n + 235
constexpr int32_t kHelpPanel = 29;
constexpr int32_t kWeaponKindNoShots = 8;

// The powers that heal: refused while HP is full.
bool Heals(int32_t power) { return power == 0 || power == 1 || power == 2 || power == 18; }

// The weapon's ammunition category as the powers count it (1 to 3; 0 none).
int32_t PowerAmmoCategory(int32_t kind) {
    // Kinds 19, 20 and 21 join the categories of the lower kinds. Kind 20, for example, counts as
    // category 2 just like kind 6, and a kind not named here gives 0.
    if ((kind >= 1 && kind <= 5) || kind == 19) return 1;
    if (kind == 6 || kind == 20) return 2;
    if (kind == 7 || kind == 21) return 3;
    return 0;
}

// Null means that no usable weapon is equipped. The slot is checked first because it indexes the
// bag array directly.
const ItemDataRecord* EquippedWeapon() {
    const IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    const int32_t slot = ilka.equipped_weapon_slot;
    if (slot < 0 || slot >= kIlkaMaxBagSlots) return nullptr;
    return Inv_LookupData(ilka.inventory_items[slot]);
}

// Power 6 fires the equipped gun's rounds: a gun of category 1 or 3 with
// loose or loaded rounds.
bool WeaponTakesAllEnergyPower() {
    const ItemDataRecord* weapon = EquippedWeapon();
    if (weapon == nullptr || weapon->kind == kWeaponKindNoShots) return false;
    const int32_t category = PowerAmmoCategory(weapon->kind);
    if (category != 1 && category != 3) return false;
    // The ammunition call counts categories from 0, hence the - 1: kind 21 is category 3 and asks
    // for 2. Loose and loaded rounds are added, so an empty gun with spare rounds passes, and so
    // does a loaded gun without spares.
    return Inv_GetWeaponCategoryAmmoBase(category - 1) + weapon->ammo > 0;
}

// Maps a list row to a power number, or -1 when the row holds none. The packed array is filled by
// Item_PackVorlaneSpells, so rows mean nothing before that has run.
int32_t PowerOfRow(int32_t row) {
    if (row < 0 || row >= g_InvPackedListCount || row >= kMenuPowerCount) return -1;
    return g_InventoryItemWorkspace.packed[row];
}

}  // namespace

// Decides whether a power can be used now, which takes more than its cost: full HP, the enemy
// escape flag, the item select flag and the equipped gun also count. The screen's list and its
// confirm handler both come here, so a row that shows as available is judged by the same rule when
// chosen.
int Menu_CheckItemAffordable(int32_t power) {
    int32_t max = 0;
    const int32_t avail = BattleCmd_GetRemainingAmmo(&max);
    const IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    const bool contextFlag = g_MenuItemSelectFlag != 0;
    const bool fullHp = ilka.current_hp >= ilka.max_hp;
    int32_t enabled = 0;
    switch (power) {
    case kPowerThirdOfMax:
        // The division drops the remainder: with a maximum of 100 the limit is 33, so 33 energy is
        // enough.
        enabled = avail >= max / 3 && Battle_GetEnemyEscapeFlag() == 0;
        break;
    case kPowerAllEnergy:
        enabled = avail > 0 && !contextFlag && WeaponTakesAllEnergyPower();
        break;
    case kPowerFullEnergy:
        enabled = avail >= max && !contextFlag;
        break;
    default:
        // The cost test sets the answer and the two tests after it can just take it away, so a
        // healing power at full HP is refused however much energy is left.
        enabled = avail >= Inv_GetSlotHighlightState(power, avail);
        if (Heals(power) && fullHp) enabled = 0;
        if (contextFlag && (power == 7 || power == 8 || power == 10)) enabled = 0;
        break;
    }
    // The hook receives the address of the answer and runs after the built-in rules, so a handler
    // can overturn them either way. The result is therefore reduced to 0 or 1 afterwards.
    VnHookPowerAvailable hook{power, &enabled};
    vn_hook_dispatch(VN_HOOK_POWER_AVAILABLE, &hook);
    return enabled != 0 ? 1 : 0;
}

// An empty or invalid row counts as unavailable, which also covers the -1 that the confirm handler
// passes when there is no list.
int32_t Menu_GetItemSlotAvailability(int32_t row) {
    const int32_t power = PowerOfRow(row);
    return power >= 0 ? Menu_CheckItemAffordable(power) : 0;
}

void Menu_CreateSkillActionScreen(MenuWidgetNode* parent) {
    MenuWidgetNode* panel = OpenPanelList(kMenuPowersPanel, parent, Menu_SkillActionHandler, Menu_DrawEquipModList);
    // The packing must come before the row count is handed to the list below, because it sets
    // g_InvPackedListCount.
    Item_PackVorlaneSpells();
    if (MenuWidgetNode* list = FindList(kMenuPowersPanel); panel != nullptr && list != nullptr) {
        list->selectionAvailable = Menu_GetItemSlotAvailability;
        Draw_SetPrimCallback(list, g_InvPackedListCount);
    }
}

// The bar above the names previews the energy left after casting the highlighted power: 60
// available and a cost of 25 shows 35. A cost above what is left shows 0 instead of a negative
// amount.
void Menu_DrawEquipModList(MenuWidgetNode* list) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    int32_t max = 0;
    const int32_t avail = BattleCmd_GetRemainingAmmo(&max);
    const int32_t power = list != nullptr ? PowerOfRow(MenuWidget_GridCellIndex(list)) : -1;
    const int32_t cost = power >= 0 ? Inv_GetSlotHighlightState(power, avail) : 0;
    Draw_AllocColorQuad(std::max(avail - cost, 0), max);
    // Drawing the bar may move the pen, so it is reset before the rows are drawn.
    Draw_SetCursor(x, y);
    MenuWidget_DrawList(list, Menu_DrawModNameItem);
}

void Menu_DrawModNameItem(int32_t row) {
    const int32_t power = PowerOfRow(row);
    if (power < 0) return;
    Draw_PrintRawText(Text_LookupTable8(power + kPowerNameText));
}

// Confirm doesn't cast; it opens the question, and the power is used from the dialog's callback. A
// refused row still returns 1, so the event goes no further.
int32_t Menu_SkillActionHandler(MenuWidgetNode*, uint32_t events) {
    if ((events & kConfirm) != 0) {
        MenuWidgetNode* list = FindList(kMenuPowersPanel);
        const int32_t row = list != nullptr ? MenuWidget_GridCellIndex(list) : -1;
        if (Menu_GetItemSlotAvailability(row) == 0) {
            Menu_PlayErrorSound();
            return 1;
        }
        Menu_StepItemDetailPanel2();
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        MenuWidget_NavScrollTo(kMenuPowersPanel);
        MenuWidget_NavScrollTo(kHelpPanel);
        Menu_CreateBonusPointAllocationView();
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

void Menu_StepItemDetailPanel2() {
    MenuWidgetNode* list = FindList(kMenuPowersPanel);
    // The choice is kept in a global because the dialog's callback gets just a node and the yes or
    // no answer. It becomes -1 when the row holds no power, and then no question is asked.
    g_MenuSelectedSpell = PowerOfRow(list != nullptr ? MenuWidget_GridCellIndex(list) : -1);
    if (g_MenuSelectedSpell < 0) return;
    Menu_SetItemLabel(0, Text_LookupTable8(g_MenuSelectedSpell + kPowerNameText), kTextCastQuestion);
    Menu_OpenLabelDialog(0, Menu_OnBattleCommandConfirm);
}

void Menu_OnBattleCommandConfirm(MenuWidgetNode*, int32_t yes) {
    if (yes == 0) return;
    // In battle the powers panel is left before the power is used; elsewhere it stays open behind
    // the effect.
    if (Menu_GetBattleEquipMode() != 0) MenuWidget_NavScrollTo(kMenuPowersPanel);
    Battle_UseItem(g_MenuSelectedSpell);
}

// ==== Bonus points ====
//
// Points are spent 100 at a time: on an item's stat (one point of bonus a
// step, below 999) or on one of the two energy stats (up to its next level
// threshold a step). The energy stats' values live in the stats workspace
// until the allocation ends.

namespace {

constexpr uint32_t kBonusUp = kMenuPadUp;
constexpr uint32_t kBonusDown = kMenuPadDown;

constexpr int32_t kBonusTopList = 0;
constexpr int32_t kBonusItemStats = 3;
constexpr int32_t kSpendNarrower = 20;
constexpr int32_t kSpendShift = 10;
// These values are added to kSpriteSpendArrow, so they must keep matching the order of the two
// arrow sprites.
constexpr int32_t kArrowDown = 0;
constexpr int32_t kArrowUp = 1;

// Drawing of the spend panel and the energy rows.
constexpr int32_t kSpriteSpendArrow = 77;
constexpr int32_t kSpendArrowX = 20, kSpendArrowY = 21;
constexpr int32_t kSpriteSpendPoints = 147;
constexpr int32_t kSpendPointsX = 40;
constexpr int32_t kSpendLineY = 40;
constexpr int32_t kSpendIconX = 8;
constexpr int32_t kSpendTotalX = 26;
constexpr int32_t kSpendBaseX = 64;
constexpr int32_t kSpendBonusX = 100;
constexpr int32_t kSpendHeadY = 26;
constexpr int32_t kSpriteBaseHead = 135, kSpriteBonusHead = 136;
constexpr int32_t kSpriteEnergyStat = 140;
constexpr int32_t kSpendLevelX = 26;
constexpr int32_t kSpendBarX = 50;
constexpr int32_t kSpriteEnergyRow = 145;
constexpr int32_t kEnergyRowLevelX = 18;
constexpr int32_t kEnergyRowBarX = 40;
constexpr int32_t kBonusWeaponStatIcon = 124;
constexpr int32_t kBonusArmourStatIcon = 127;

IlkaSaveState& BonusRecord() { return g_SaveRuntimeState.player.ilka; }

// Stat numbers for items and for energy travel through the same parameter. The spend code tests
// IsItemStat first, so an energy stat numbered below 3 would be handled as an item stat.
bool IsEnergyStat(int32_t stat) { return stat >= kMenuEnergyStatFirst && stat <= kMenuEnergyStatLast; }
bool IsItemStat(int32_t stat) { return stat >= 0 && stat < kBonusItemStats; }

// The item the points go to: selection 0 of the bag.
ItemDataRecord* BonusItem() {
    // Restoring selection 0 can switch the active list, so the record has to be looked up before
    // the former list is selected again. The result is null when nothing is selected.
    const int32_t before = Inv_IsActiveListOverrideSelected();
    const int32_t index = Inv_RestoreSelection(0);
    ItemDataRecord* record = index >= 0 ? Inv_LookupActiveListData(index) : nullptr;
    Inv_SelectActiveList(before);
    return record;
}

// The value a step down raises an energy stat to (the value itself when it
// is at the top), and the one a step up lowers it to.
int32_t NextThreshold(int32_t stat, int32_t value) {
    // A value of 120 with 30 to go gives 150. At distance 0 the value comes back unchanged, which
    // the spend code takes as "no step possible".
    int32_t distance = 0;
    Ilka_StatQueryDistanceAndSubLevel(stat, value, &distance, nullptr);
    return distance > 0 ? value + distance : value;
}

// Levels count from 0 here; the drawing code adds 1 before printing them.
int32_t LevelOf(int32_t stat, int32_t value) {
    int32_t level = 0;
    Ilka_StatQueryLevelAndSubLevel(stat, value, &level, nullptr);
    return level;
}

}  // namespace

// Copies the record into the workspace that the allocation edits. Despite its name, deltas holds
// the full stat values, not differences, and queryResults holds the level belonging to each.
void Menu_LoadBonusWorkspace() {
    const IlkaSaveState& ilka = BonusRecord();
    for (int32_t i = 0; i < kIlkaStatCategories; ++i) {
        g_MenuBonusStatWorkspace.queryResults[i] = LevelOf(i, ilka.stats.levels[i]);
        g_MenuBonusStatWorkspace.deltas[i] = ilka.stats.levels[i];
        g_MenuBonusStatWorkspace.multipliers[i] = 0;
    }
    // The bar animations are cleared and the shown points set equal to their target, so nothing
    // left over from an earlier visit starts moving.
    g_MenuBonusPointBarAnimActive = 0;
    g_BonusPointBarAnimProgress = 0;
    std::fill(std::begin(g_MenuStatBarSettleTimers), std::end(g_MenuStatBarSettleTimers), 0);
    // The limit is applied while the number is still unsigned, before it becomes a signed display
    // value.
    g_BonusPointDisplayValue = static_cast<int32_t>(std::min(ilka.bonus_points, kIlkaMaxBonusPoints));
    g_MenuBonusPointDisplayTarget = g_BonusPointDisplayValue;
}

// Writes every stat category and the points back, so the workspace must have been loaded first or
// old values would replace the record. Stats are limited to 16 bits: 70000 would be stored as
// 65535.
void Menu_StoreBonusWorkspace() {
    IlkaSaveState& ilka = BonusRecord();
    for (int32_t i = 0; i < kIlkaStatCategories; ++i) {
        ilka.stats.levels[i] = static_cast<uint16_t>(std::clamp(g_MenuBonusStatWorkspace.deltas[i], 0, 0xFFFF));
    }
    ilka.bonus_points = static_cast<uint32_t>(std::max(g_BonusPointDisplayValue, 0));
}

void Menu_DrawVorlaneAbilityList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawVorlaneAbilityItem); }

void Menu_DrawVorlaneAbilityItem(int32_t row) {
    // List rows start at 0 while the stats have their own numbers, so the first energy stat is
    // added. Rows beyond the last one draw nothing.
    const int32_t stat = row + kMenuEnergyStatFirst;
    if (!IsEnergyStat(stat)) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_AllocSprite(kSpriteEnergyRow + row);
    Draw_SetCursor(x + kEnergyRowLevelX, y);
    Draw_PrintNumberWidth2(LevelOf(stat, g_MenuBonusStatWorkspace.deltas[stat]) + 1);
    Draw_SetCursor(x + kEnergyRowBarX, y);
    Menu_UpdateStatBarAnimation(stat);
    Draw_SetCursor(x, y);
}

// Input for the energy rows: confirm opens the spend panel, down moves to the item list below, and
// cancel ends the allocation.
int32_t Menu_StatSlotInputHandler(MenuWidgetNode*, uint32_t events) {
    MenuWidgetNode* energy = FindList(kMenuEnergyStatsPanel);
    if ((events & kConfirm) != 0) {
        const int32_t row = MenuWidget_GridCellIndex(energy);
        if (row < 0) return 1;
        Menu_OpenBonusPointSpendDialog(energy, row + kMenuEnergyStatFirst);
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kBonusDown) != 0) {
        MenuWidgetNode* pick = FindList(kMenuPickBonusList);
        if (pick == nullptr) return 1;
        // A cursor_x of -1 marks a list without a selected cell; the stat cell handler tests for
        // the same mark. The item list then starts at its first cell, scrolled to the top.
        if (energy != nullptr) energy->cursor_x = -1;
        pick->cursor_x = pick->cursor_y = 0;
        pick->scroll_y = 0;
        MenuWidget_SetCurrentNode(pick);
        Menu_AlignEquipPanels();
        Menu_PlayMoveSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        Menu_ExitBonusPointAllocation();
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

// Handles confirm as well as cancel for the item's stat cells. While no cell is selected both
// events are swallowed without a sound.
int32_t Menu_BonusPointCancelHandler(MenuWidgetNode*, uint32_t events) {
    if ((events & kConfirm) != 0) {
        MenuWidgetNode* cells = FindList(kMenuPickStatsList);
        if (cells == nullptr || cells->cursor_x < 0) return 1;
        Menu_OpenBonusPointSpendDialog(cells, MenuWidget_GridCellIndex(cells));
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        MenuWidgetNode* cells = FindList(kMenuPickStatsList);
        if (cells == nullptr || cells->cursor_x < 0) return 1;
        MenuWidget_NavScrollTo(kMenuPickStatsPanel);
        MenuWidget_NavScrollTo(kMenuPickModsPanel);
        // Stats and points are saved when an item is left, not just when the whole allocation
        // ends.
        Menu_StoreBonusWorkspace();
        if (MenuWidgetNode* top = FindList(kBonusTopList)) MenuWidget_SetCurrentNode(top);
        const int32_t before = Inv_IsActiveListOverrideSelected();
        // The entry of selection 0 is fetched so that the item pick opens again on the same item;
        // the active list is put back at once.
        const int32_t entry = Inv_RestoreSelection(0);
        Inv_SelectActiveList(before);
        // The points panel goes back to its place before the pick moves it.
        if (MenuWidgetNode* points = FindPanel(kMenuBonusPointsPanel)) {
            if (const MenuWidgetSimpleDescriptor* d = MenuWidget_LookupSimpleDescriptor(kMenuBonusPointsPanel)) {
                points->x = d->x;
                points->grid_width = d->width;
            }
        }
        Menu_StepInventoryRoot(kMenuPickBonusMask, -1, entry);
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

// Opens the spend panel on working copies: the points, plus either the item's record or the energy
// value. Nothing outside these copies changes until confirm, so cancel has nothing to undo.
void Menu_OpenBonusPointSpendDialog(MenuWidgetNode* parent, int32_t stat) {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuSpendPointsPanel, parent, nullptr, 1);
    if (panel == nullptr) return;
    panel->update = Menu_SpendBonusPoints;
    panel->draw = Menu_DrawBonusPointSpendPanel;
    panel->flags = 1;  // fast repeat while a direction is held
    g_BonusPointSpendStat = stat;
    g_BonusPointSpendWorkingValue = g_BonusPointDisplayValue;
    if (IsItemStat(stat)) {
        if (const ItemDataRecord* item = BonusItem()) g_BonusPointSpendItemCopy = *item;
        // Narrowing by 20 and shifting by 10 brings both edges in by 10, so the smaller panel
        // stays centred.
        panel->grid_width -= kSpendNarrower;
        panel->x += kSpendShift;
    } else if (IsEnergyStat(stat)) {
        g_BonusPointSpendCurrentValue = g_MenuBonusStatWorkspace.deltas[stat];
    }
    g_MenuSpendArrowDirection = kArrowDown;
    MenuWidget_SetCurrentNode(panel);
}

// Down spends a step, up takes one back, confirm writes the copies out and cancel drops them. Both
// directions share a pattern: try to change the value and move the points just if it changed, so
// points and value can't drift apart.
int32_t Menu_SpendBonusPoints(MenuWidgetNode*, uint32_t events) {
    const int32_t stat = g_BonusPointSpendStat;
    if ((events & kBonusDown) != 0) {
        g_MenuSpendArrowDirection = kArrowDown;
        bool changed = false;
        // With 250 points two steps go through and leave 50; the third is refused with the error
        // sound.
        if (g_BonusPointSpendWorkingValue >= kMenuBonusStep) {
            if (IsItemStat(stat)) {
                int16_t& bonus = g_BonusPointSpendItemCopy.bonusStats[stat];
                // The limit applies to the bonus alone, not to the total with the base stat.
                if (bonus < kItemMaxStat) {
                    ++bonus;
                    changed = true;
                }
            } else if (IsEnergyStat(stat)) {
                const int32_t next = NextThreshold(stat, g_BonusPointSpendCurrentValue);
                if (next != g_BonusPointSpendCurrentValue) {
                    g_BonusPointSpendCurrentValue = next;
                    changed = true;
                }
            }
        }
        if (changed) {
            g_BonusPointSpendWorkingValue -= kMenuBonusStep;
            Menu_PlayMoveSound();
        } else {
            Menu_PlayErrorSound();
        }
        return 1;
    }
    if ((events & kBonusUp) != 0) {
        g_MenuSpendArrowDirection = kArrowUp;
        bool changed = false;
        if (IsItemStat(stat)) {
            const ItemDataRecord* item = BonusItem();
            int16_t& bonus = g_BonusPointSpendItemCopy.bonusStats[stat];
            // The item's stored bonus is the floor, so just the steps made in this panel can be
            // taken back.
            if (item != nullptr && bonus > item->bonusStats[stat]) {
                --bonus;
                changed = true;
            }
        } else if (IsEnergyStat(stat)) {
            const int32_t floor = g_MenuBonusStatWorkspace.deltas[stat];
            const int32_t value = g_BonusPointSpendCurrentValue;
            if (value > floor) {
                // The value may have started between two thresholds, so the floor is needed.
                // Starting at 130, a step down reaches 150; if the query then answers 50, the
                // plain result would be 100 and the value stops at 130 instead.
                g_BonusPointSpendCurrentValue = std::max(value - Ilka_StatOverflowQuery(stat, value), floor);
                changed = true;
            }
        }
        if (changed) {
            g_BonusPointSpendWorkingValue += kMenuBonusStep;
            Menu_PlayMoveSound();
        } else {
            Menu_PlayErrorSound();
        }
        return 1;
    }
    if ((events & kConfirm) != 0) {
        g_BonusPointDisplayValue = g_BonusPointSpendWorkingValue;
        if (IsItemStat(stat)) {
            const int32_t before = Inv_IsActiveListOverrideSelected();
            const int32_t index = Inv_RestoreSelection(0);
            // Whether the selection lies in the bag must be read now, after the selection is
            // restored and before the former list returns.
            const bool bag = Inv_IsActiveListOverrideSelected() == 0;
            if (ItemDataRecord* item = index >= 0 ? Inv_LookupActiveListData(index) : nullptr) {
                *item = g_BonusPointSpendItemCopy;
            }
            Inv_SelectActiveList(before);
            // Equipped slots are bag indices, so the comparison makes sense just for a bag item. A
            // match means that the item being worn has changed, and its active list is set again.
            if (bag && index >= 0) {
                const IlkaSaveState& ilka = BonusRecord();
                if (index == ilka.equipped_weapon_slot) Inv_SetActiveList(2, nullptr);
                if (index == ilka.equipped_armor_slot) Inv_SetActiveList(3, nullptr);
            }
        } else if (IsEnergyStat(stat)) {
            // Energy values go to the workspace, not to the record; Menu_StoreBonusWorkspace
            // carries them over later. The level is updated along with the value so that the two
            // agree.
            g_MenuBonusStatWorkspace.deltas[stat] = g_BonusPointSpendCurrentValue;
            g_MenuBonusStatWorkspace.queryResults[stat] = LevelOf(stat, g_BonusPointSpendCurrentValue);
        }
        MenuWidget_NavScrollTo(kMenuSpendPointsPanel);
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        MenuWidget_NavScrollTo(kMenuSpendPointsPanel);
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

// Shows the working copies, so each step is visible before it is confirmed. An item stat gets
// total, base and bonus; an energy stat gets its level and a bar towards the next threshold.
void Menu_DrawBonusPointSpendPanel(MenuWidgetNode*) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    const int32_t stat = g_BonusPointSpendStat;
    Draw_SetCursor(x + kSpendArrowX, y + kSpendArrowY);
    Draw_AllocSprite(kSpriteSpendArrow + g_MenuSpendArrowDirection);
    Draw_SetCursor(x + kSpendPointsX, y + kSpendArrowY);
    Draw_AllocSprite(kSpriteSpendPoints);
    Draw_PrintNumberWidth5(g_BonusPointSpendWorkingValue);
    const int32_t lineY = y + kSpendLineY;
    if (IsItemStat(stat)) {
        const ItemDataRecord& item = g_BonusPointSpendItemCopy;
        Draw_SetCursor(x + kSpendBaseX, y + kSpendHeadY);
        Draw_AllocSprite(kSpriteBaseHead);
        Draw_SetCursor(x + kSpendBonusX, y + kSpendHeadY);
        Draw_AllocSprite(kSpriteBonusHead);
        Draw_SetCursor(x + kSpendIconX, lineY);
        // Anything that isn't armour takes the weapon icons: stat 1 shows 125 for a weapon and 128
        // for armour.
        Draw_AllocSprite((item.kind != ITEM_KIND_ARMOR ? kBonusWeaponStatIcon : kBonusArmourStatIcon) + stat);
        Draw_SetCursor(x + kSpendTotalX, lineY);
        Draw_PrintNumberWidth4(Menu_EquipStatTotal(&item, stat));
        Draw_SetCursor(x + kSpendBaseX, lineY);
        Draw_PrintNumberWidth4(item.baseStats[stat]);
        Draw_SetCursor(x + kSpendBonusX, lineY);
        Draw_PrintSignedNumberWidth4(item.bonusStats[stat]);
    } else if (IsEnergyStat(stat)) {
        const int32_t value = g_BonusPointSpendCurrentValue;
        Draw_SetCursor(x + kSpendIconX, lineY);
        Draw_AllocSprite(kSpriteEnergyStat + stat);
        Draw_SetCursor(x + kSpendLevelX, lineY);
        Draw_PrintNumberWidth2(LevelOf(stat, value) + 1);
        Draw_SetCursor(x + kSpendBarX, lineY);
        int32_t distance = 0, sub = 0;
        Ilka_StatQueryDistanceAndSubLevel(stat, value, &distance, &sub);
        // The fill is held between 0 and the bar's width, whatever the stat query returns.
        Draw_AllocTexturedRectAlt(distance, std::clamp(sub, 0, kMenuStatBarWidth));
    }
    Draw_SetCursor(x, y);
}

// Ends the allocation. The workspace is stored before the slot stats are recalculated, so the
// record already holds the new values at that point.
void Menu_ExitBonusPointAllocation() {
    Menu_StoreBonusWorkspace();
    Inv_RecalcSlotStats();
    // The ids are named whether or not their panels are open, since cancel can come from the
    // energy rows with no item picked.
    for (int32_t id : {kMenuPickStatsPanel, kMenuPickModsPanel, kMenuPickPanel, kMenuEnergyStatsPanel,
                       kMenuPickListChoice, kMenuSpendPointsPanel}) {
        MenuWidget_NavScrollTo(id);
    }
    g_MenuItemRenameMode = 0;
    g_MenuItemUseMode = 0;
    // In equip mode the work ends here and the points, stats and status panels are left alone.
    // Otherwise they are left too, the top menu becomes current and its bonus point view is
    // created anew.
    if (g_MenuEquipMode != 0) return;
    MenuWidget_NavScrollTo(kMenuBonusPointsPanel);
    MenuWidget_NavScrollTo(kMenuStatsPanel);
    MenuWidget_NavScrollTo(kMenuStatusPanel);
    if (MenuWidgetNode* top = FindList(kBonusTopList)) MenuWidget_SetCurrentNode(top);
    Menu_CreateBonusPointAllocationView();
    g_MenuBattleStatusOverlayActive = 1;
}
