// The found-items screen after a battle or a pickup: the found items beside
// the bag, "take all", and the finish that turns what the player kept into
// equipment records.
#include <algorithm>

#include "battle/battle.h"
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "menu/equip_screen.h"
#include "menu/input_queue.h"
#include "menu/storage_screens.h"
#include "menu/widget.h"

namespace {

constexpr uint32_t kConfirm = kMenuEventConfirm;

constexpr int32_t kMenuRows = 3;
constexpr int32_t kRowTakeAll = 0;
constexpr int32_t kRowPick = 1;
constexpr int32_t kRowFinish = 2;
constexpr int32_t kNoRunBagRowOffset = 7;

MenuWidgetNode* FindList(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, id); }

// Panel `id` under `parent` with its list; null when the pool ran out.
MenuWidgetNode* OpenPanelList(int32_t id, MenuWidgetNode* parent, int32_t (*update)(MenuWidgetNode*, uint32_t),
                              void (*draw)(MenuWidgetNode*)) {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(id, parent, nullptr, 0);
    if (panel == nullptr) return nullptr;
    panel->update = update;
    MenuWidgetNode* list = MenuWidget_CreateNode(id, panel, panel);
    if (list != nullptr) list->draw = draw;
    return list;
}

}  // namespace

int32_t Menu_FoundItemsBagRow(int32_t count) {
    const int32_t before = Inv_IsActiveListOverrideSelected();
    int32_t row = -1;
    const int32_t run = Inv_FindFirstEmptySlot(count);
    if (run >= 0) {
        row = run + count - 1;
    } else if (const int32_t empty = Inv_FindFirstEmptySlot(1); empty >= 0) {
        row = empty + kNoRunBagRowOffset;
    }
    Inv_SelectActiveList(before);
    return row;
}

void Menu_StepSaveLoadScreen() {
    MenuWidgetNode* menu = OpenPanelList(kMenuFoundItemsMenuPanel, g_MenuWidgetCurrentNode, Menu_SaveLoadNavigate,
                                         Menu_DrawArmorListContainer);
    if (menu != nullptr) {
        Draw_SetPrimCallback(menu, kMenuRows);
        MenuWidget_SetCurrentNode(menu);
    }

    const int32_t count = Menu_GetBattleCount();
    MenuWidgetNode* found =
        OpenPanelList(kMenuFoundItemsPanel, menu, Menu_InventoryInputHandler, Menu_DrawArmorSelectionList);
    if (found != nullptr) {
        if (MenuWidgetNode* panel = MenuWidget_FindByFieldValue(found)) panel->disabled = 1;
        MenuWidget_ClearColumnLayout(found);
        found->layout_flags &= ~kMenuLayoutPassUp;  // up at the top row goes nowhere
        found->itemAction = Inv_TransferItem;
        Draw_SetPrimCallback(found, count);
    }
    MenuWidgetNode* bag =
        OpenPanelList(kMenuFoundItemsBagPanel, found, Menu_InventoryInputHandler, Menu_DrawSelectableEquipSlotList);
    if (bag != nullptr) {
        bag->itemAction = Inv_TransferItem;
        bag->refreshItems = Menu_RebuildSelectableMask;
        Inv_SelectActiveList(0);
        Draw_SetPrimCallback(bag, Inv_GetIlkaSlotLimit());
        // The bag scrolls to where the found items would go; its cursor
        // stays hidden until the player moves into it.
        const int32_t row = Menu_FoundItemsBagRow(count);
        if (row >= 0) MenuWidget_ClampCursor(bag, 0, row);
        bag->cursor_x = -1;
        if (found != nullptr) {
            found->linkedNext = bag;
            bag->linkedPrevious = found;
        }
    }
    Menu_CreateContextHelpPanel();
    g_MenuActionSubmenuOpen = 0;
}

int32_t Menu_SaveLoadNavigate(MenuWidgetNode*, uint32_t events) {
    if ((events & kConfirm) == 0) return 0;
    MenuWidgetNode* menu = FindList(kMenuFoundItemsMenuPanel);
    switch (MenuWidget_GridCellIndex(menu)) {
    case kRowTakeAll:
        Inv_TransferItemAlt();
        Inv_RebuildSelectableMask();
        if (menu != nullptr) menu->cursor_y = kRowFinish;
        break;
    case kRowPick:
        if (MenuWidgetNode* found = FindList(kMenuFoundItemsPanel)) {
            found->cursor_x = found->cursor_y = 0;
            found->scroll_y = 0;
            MenuWidget_SetCurrentNode(found);
        }
        break;
    case kRowFinish:
        Inv_ClearDisplaySlots();
        MenuWidget_InitPool();
        Inv_SetActiveList(10, nullptr);
        break;
    default: return 1;
    }
    Menu_PlayConfirmSound();
    return 1;
}

void Menu_DrawArmorSelectionList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawArmorEquipItem); }

void Menu_DrawArmorEquipItem(int32_t row) {
    const int32_t wasOverride = Inv_IsActiveListOverrideSelected();
    Inv_ShowItemDescriptionPanel(row);
    Inv_SelectActiveList(wasOverride);
}
