// The energy-power screen (the learned powers, which of them can be used now,
// the cast question) and the arrange lists: the orders the bag and the storages can be sorted in
// (by item group, by type, by a weapon's or an armour's stat), each row
// calling the sort it names, and the way back to the bag or the storage
// screen with the lists shown again in their new order.
#include <algorithm>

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
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/storage_screens.h"
#include "menu/widget.h"

const int8_t g_MenuModSlotIconIndexOffsetByView[3] = {0, 3, 5};
const uint8_t g_MenuModSlotFirstGlyphs[7] = {88, 89, 86, 14, 30, 88, 89};
const uint8_t g_MenuModSlotSecondGlyphs[7] = {89, 86, 88, 30, 14, 89, 88};
const uint8_t g_MenuModSlotThirdGlyphs[3] = {86, 88, 89};
const uint8_t g_MenuSortToggleGlyphs[2] = {14, 30};

namespace {

constexpr uint32_t kConfirm = kMenuEventConfirm;
constexpr uint32_t kCancel = kMenuPadCancel;

constexpr int32_t kViewBag = 0;
constexpr int32_t kViewWorkshop = 1;
constexpr int32_t kViewSpecial = 2;
constexpr int32_t kViewRows[3] = {3, 2, 2};
constexpr int32_t kBagRowByType = 2;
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

int32_t View() {
    return g_MenuInventoryViewMode >= kViewBag && g_MenuInventoryViewMode <= kViewSpecial ? g_MenuInventoryViewMode
                                                                                         : kViewBag;
}

// Panel `id` under `parent` with its list, the list current.
MenuWidgetNode* OpenPanelList(int32_t id, MenuWidgetNode* parent, int32_t (*update)(MenuWidgetNode*, uint32_t),
                              void (*draw)(MenuWidgetNode*)) {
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
    if (View() == kViewBag) {
        Menu_OpenInventoryOrSwapView(1);
    } else {
        Menu_OpenInventoryOrSwapView(0);
        Menu_ReopenEquipScreen();
    }
}

}  // namespace

void Menu_CreateInvSwapView(MenuWidgetNode* parent, int32_t mode) {
    g_MenuInventoryViewMode = mode != 0 ? g_MenuEquipMode : kViewBag;
    MenuWidgetNode* panel =
        OpenPanelList(kMenuArrangePanel + (mode != 0 ? 1 : 0), parent, Menu_EquipOptionsInputHandler,
                      Menu_DrawEquipOptionsList);
    if (panel != nullptr) Draw_SetPrimCallback(MenuWidget_GetChild(panel, 0), kViewRows[View()]);
    MenuWidget_SetCursorY(FindPanel(kMenuStorageBagPanel));
}

void Menu_DrawEquipOptionsList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawWeaponModSlots); }

void Menu_DrawWeaponModSlots(int32_t row) {
    const int32_t view = View();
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
    Draw_SetCursor(x, y);
}

int32_t Menu_EquipOptionsInputHandler(MenuWidgetNode* panel, uint32_t events) {
    if ((events & kConfirm) != 0) {
        const int32_t row = MenuWidget_GridCellIndex(MenuWidget_GetChild(panel, 0));
        MenuWidgetNode* list = MenuWidget_GetChild(panel, 0);
        switch (View()) {
        case kViewWorkshop:
            Inv_SortContainerItems(row);
            ReopenLists();
            break;
        case kViewSpecial: Menu_CreateEquipInfoPanel(list, row); break;
        default:
            if (row == kBagRowByType) {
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
        Menu_OpenInventoryOrSwapView(0);
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

void Menu_CreateEquipInfoPanel(MenuWidgetNode* parent, int32_t row) {
    MenuWidgetNode* panel =
        OpenPanelList(kMenuArrangeByStatPanel, parent, Menu_EquipSelectInput, Menu_DrawEquipInfoOptionList);
    if (panel != nullptr && View() == kViewBag) {
        panel->x = kByStatX;
        panel->y = kByStatY + (row == 1 ? kByStatRowDrop : 0);
    }
    g_InvItemUsableFlag = row == 0 ? 1 : 0;
}

int32_t Menu_EquipSelectInput(MenuWidgetNode* panel, uint32_t events) {
    if ((events & kConfirm) != 0) {
        const int32_t stat = MenuWidget_GridCellIndex(MenuWidget_GetChild(panel, 0));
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
        MenuWidget_NavScrollTo(kMenuArrangeByStatPanel);
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

void Menu_DrawEquipInfoOptionList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawEquipInfoOptionRow); }

void Menu_DrawEquipInfoOptionRow(int32_t row) {
    Draw_AllocSprite((g_InvItemUsableFlag != 0 ? kWeaponStatIcon : kArmourStatIcon) + row);
}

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
    if (row < 0 || row > 1) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_AllocSprite(g_MenuSortToggleGlyphs[row]);
    Draw_SetCursor(x + kToggleArrowGap, y);
    Draw_AllocSprite(kSpriteArrow);
    Draw_SetCursor(x + kToggleArrowGap + kArrowWidth, y);
    Draw_AllocSprite(g_MenuSortToggleGlyphs[1 - row]);
    Draw_SetCursor(x, y);
}

void Menu_OpenInventoryOrSwapView(int32_t showList) {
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
    if (g_MenuWidgetCurrentNode != nullptr && g_MenuWidgetCurrentNode->mode == kMenuWidgetModePanel) {
        MenuWidget_ClearCursorY(g_MenuWidgetCurrentNode);
    }
    Menu_CreateEquipScreen(g_MenuWidgetCurrentNode);
}

// ---- Energy powers ----

int32_t g_MenuSelectedSpell;

namespace {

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
    if ((kind >= 1 && kind <= 5) || kind == 19) return 1;
    if (kind == 6 || kind == 20) return 2;
    if (kind == 7 || kind == 21) return 3;
    return 0;
}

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
    return Inv_GetWeaponCategoryAmmoBase(category - 1) + weapon->ammo > 0;
}

int32_t PowerOfRow(int32_t row) {
    if (row < 0 || row >= g_InvPackedListCount || row >= kMenuPowerCount) return -1;
    return g_InventoryItemWorkspace.packed[row];
}

}  // namespace

int Menu_CheckItemAffordable(int32_t power) {
    int32_t max = 0;
    const int32_t avail = BattleCmd_GetRemainingAmmo(&max);
    const IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    const bool contextFlag = g_MenuItemSelectFlag != 0;
    const bool fullHp = ilka.current_hp >= ilka.max_hp;
    int32_t enabled = 0;
    switch (power) {
    case kPowerThirdOfMax:
        enabled = avail >= max / 3 && Battle_GetEnemyEscapeFlag() == 0;
        break;
    case kPowerAllEnergy:
        enabled = avail > 0 && !contextFlag && WeaponTakesAllEnergyPower();
        break;
    case kPowerFullEnergy:
        enabled = avail >= max && !contextFlag;
        break;
    default:
        enabled = avail >= Inv_GetSlotHighlightState(power, avail);
        if (Heals(power) && fullHp) enabled = 0;
        if (contextFlag && (power == 7 || power == 8 || power == 10)) enabled = 0;
        break;
    }
    VnHookPowerAvailable hook{power, &enabled};
    vn_hook_dispatch(VN_HOOK_POWER_AVAILABLE, &hook);
    return enabled != 0 ? 1 : 0;
}

int32_t Menu_GetItemSlotAvailability(int32_t row) {
    const int32_t power = PowerOfRow(row);
    return power >= 0 ? Menu_CheckItemAffordable(power) : 0;
}

void Menu_CreateSkillActionScreen(MenuWidgetNode* parent) {
    MenuWidgetNode* panel = OpenPanelList(kMenuPowersPanel, parent, Menu_SkillActionHandler, Menu_DrawEquipModList);
    Item_PackVorlaneSpells();
    if (MenuWidgetNode* list = FindList(kMenuPowersPanel); panel != nullptr && list != nullptr) {
        list->selectionAvailable = Menu_GetItemSlotAvailability;
        Draw_SetPrimCallback(list, g_InvPackedListCount);
    }
}

void Menu_DrawEquipModList(MenuWidgetNode* list) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    int32_t max = 0;
    const int32_t avail = BattleCmd_GetRemainingAmmo(&max);
    const int32_t power = list != nullptr ? PowerOfRow(MenuWidget_GridCellIndex(list)) : -1;
    const int32_t cost = power >= 0 ? Inv_GetSlotHighlightState(power, avail) : 0;
    Draw_AllocColorQuad(std::max(avail - cost, 0), max);
    Draw_SetCursor(x, y);
    MenuWidget_DrawList(list, Menu_DrawModNameItem);
}

void Menu_DrawModNameItem(int32_t row) {
    const int32_t power = PowerOfRow(row);
    if (power < 0) return;
    Draw_PrintRawText(Text_LookupTable8(power + kPowerNameText));
}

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
    g_MenuSelectedSpell = PowerOfRow(list != nullptr ? MenuWidget_GridCellIndex(list) : -1);
    if (g_MenuSelectedSpell < 0) return;
    Menu_SetItemLabel(0, Text_LookupTable8(g_MenuSelectedSpell + kPowerNameText), kTextCastQuestion);
    Menu_OpenLabelDialog(0, Menu_OnBattleCommandConfirm);
}

void Menu_OnBattleCommandConfirm(MenuWidgetNode*, int32_t yes) {
    if (yes == 0) return;
    if (Menu_GetBattleEquipMode() != 0) MenuWidget_NavScrollTo(kMenuPowersPanel);
    Battle_UseItem(g_MenuSelectedSpell);
}
