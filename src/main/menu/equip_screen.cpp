// The bag screen, the input handler every bag-like list shares (the bag, the
// found-items lists and the storage lists), and the item action submenu that
// uses, moves, details and combines the entry under the cursor.
#include "menu/equip_screen.h"

#include <algorithm>

#include "battle/battle.h"
#include "draw/print.h"
#include "host/vn_hooks.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "item/item_actions.h"
#include "menu/input_queue.h"
#include "menu/save_screens.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/storage_screens.h"
#include "menu/widget.h"

// Turns confirm and cancel events on item lists into item actions. Confirm on an entry records its
// list and slot in shared globals and opens a submenu whose rows this table maps to actions, three
// per context. Combine then either waits for a second pick, which comes back through the same list
// handler, or goes straight to the panel that moves rounds. The inventory queries act on whichever
// list is currently selected, so code selects the right list before asking and often puts the
// earlier one back. A selected item index of -1 means that no combine is pending.
const int8_t g_MenuItemActionStateTable[9] = {
    kMenuItemActionUse,     kMenuItemActionMove,    kMenuItemActionDetails,  // context 0
    kMenuItemActionCombine, kMenuItemActionMove,    kMenuItemActionDetails,  // context 1
    kMenuItemActionMove,    kMenuItemActionDetails, kMenuItemActionNone,     // context 2
};

// 0 is the bag and 1 is the found-items or storage list; set with the slot when the submenu opens.
int32_t g_MenuActiveItemList;
int32_t g_MenuActiveItemSlot;
// Chooses the group of three in the action table: 0 for usable items, 2 for kinds that get the
// short panel, 1 for the rest.
int32_t g_MenuItemActionContext;
// Stays 1 outside context 1, so it only has a meaning for the Combine row.
int32_t g_MenuItemActionDisabled;
// Nonzero sends the list's events to the full-bag handler instead of the normal item handling; it
// does not track the action submenu itself.
int32_t g_MenuActionSubmenuOpen;
// 0 lets Move narrow the selectable entries to the chosen one; 1 and 2 are the storage screens.
int32_t g_MenuEquipMode;
// A cursor position to restore, stored plus one so that 0 can mean there is none.
int32_t g_MenuEquipSwapSource;

namespace {

constexpr uint32_t kConfirm = kMenuEventConfirm;
constexpr uint32_t kCancel = kMenuPadCancel;

// Lists that share the handler.
constexpr int32_t kFoundItemsMenuList = 12;
constexpr int32_t kFoundItemsList = 13;
constexpr int32_t kFoundItemsBagList = 14;
constexpr int32_t kStorageMenuList = 50;
constexpr int32_t kStorageBagList = 51;
constexpr int32_t kStorageList = 52;

constexpr int32_t kTopList = 0;
constexpr int32_t kEquipModeFirstStorage = 1;
constexpr int32_t kEquipModeSecondStorage = 2;
constexpr int32_t kUseEffectTargetsItems = 3;  // effects above it pick another item
constexpr int32_t kArmourSlotsInUseNotification = 29;

MenuWidgetNode* FindList(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, id); }

bool OtherListPanel(int32_t id) { return id == kFoundItemsList || id == kStorageList; }

// Selects the submenu's list (the bag or the other list) for the item
// queries and puts the list that was active back afterwards.
class SubmenuList {
public:
    // The initialiser reads the old selection before the body changes it. Nested uses unwind in
    // reverse order, so each one restores what it found.
    SubmenuList() : before_(Inv_IsActiveListOverrideSelected()) { Inv_SelectActiveList(g_MenuActiveItemList); }
    ~SubmenuList() { Inv_SelectActiveList(before_); }
    SubmenuList(const SubmenuList&) = delete;
    SubmenuList& operator=(const SubmenuList&) = delete;

private:
    int32_t before_;
};

// Reads the byte at offset 14 of the record, so this depends on the record's layout staying as it
// is.
int32_t UseEffect(const ItemDataRecord& record) { return reinterpret_cast<const uint8_t*>(&record)[14]; }

// Use is unavailable when the entry may not be used here, or on the first
// storage screen for an item that would pick another item to act on.
bool UseUnavailable() {
    SubmenuList selected;
    // The selection bits must be current here; after a partner search they describe partners
    // instead, until the mask is rebuilt.
    if (Inv_TestSelectionBit(g_MenuActiveItemSlot) == 0) return true;
    const ItemDataRecord* record = Inv_LookupActiveListData(g_MenuActiveItemSlot);
    return g_MenuEquipMode == kEquipModeFirstStorage && record != nullptr && record->kind == ITEM_KIND_USABLE &&
           UseEffect(*record) > kUseEffectTargetsItems;
}

bool DetailsUnavailable() {
    SubmenuList selected;
    return Inv_IsSlotSelectable(g_MenuActiveItemSlot) == 0;
}

// In context 1, row 0 gives index 1 * 3 + 0 = 3, which is Combine. A row or context outside 0 to 2
// gives no action, so drawing and confirming both ignore it.
int32_t ActionOfRow(int32_t row) {
    if (row < 0 || row > 2 || g_MenuItemActionContext < 0 || g_MenuItemActionContext > 2) return kMenuItemActionNone;
    return g_MenuItemActionStateTable[g_MenuItemActionContext * 3 + row];
}

// Both ids are passed because the submenu opens under one or the other, depending on the item's
// kind, and callers do not know which.
void CloseSubmenu() {
    MenuWidget_NavScrollTo(kMenuItemActionPanel);
    MenuWidget_NavScrollTo(kMenuItemActionShortPanel);
}

void CloseBag() {
    MenuWidget_NavScrollTo(kMenuBagPanel);
    MenuWidget_NavScrollTo(kMenuBagHeaderPanel);
}

// The mark is the cell a move starts from; a negative coordinate means there is no mark.
void SetMark(MenuWidgetNode* list, int32_t x, int32_t y) {
    list->appearance.cursorTargetX = x;
    list->target_y = y;
}

bool HasMark(const MenuWidgetNode* list) { return list->appearance.cursorTargetX >= 0 && list->target_y >= 0; }

// The bag's moves: the framework hands over (base, cursor cell, base, mark).
int32_t SwapBagSlots(int32_t, int32_t from, int32_t, int32_t to) { return Inv_SwapSlots(from, to); }

// The full-bag screen: the entry under the cursor is given up for the item
// waiting to go in; cancel leaves the new item behind.
int32_t FullBagInput(MenuWidgetNode* list, uint32_t events) {
    if ((events & kConfirm) != 0) {
        const int32_t entry = MenuWidget_GridCellIndex(list);
        // An entry that may not be given up is refused before anything changes, and the screen
        // stays as it was.
        if (Inv_TestSelectionBit(entry) == 0) {
            Menu_PlayErrorSound();
            return 0;
        }
        // Kinds below usable have their slot cleared, while the others go through item removal.
        // Either result is narrowed to 16 bits and passed on as the code.
        int16_t code = static_cast<int16_t>(Inv_GetActiveListItemType(entry) < ITEM_KIND_USABLE
                                                      ? Inv_ClearActiveListSlot(entry)
                                                      : Inv_RemoveActiveListItem(entry));
        Inv_SetActiveList(0, &code);
        // Runs after the old entry is gone, because the waiting item needs the room it leaves.
        Inv_AddItem(g_IlkaFullInvHold);
        // Later events go back to the normal list handling.
        g_MenuActionSubmenuOpen = 0;
        Menu_PlayConfirmSound();
    } else if ((events & kCancel) != 0) {
        Inv_SetActiveList(9, nullptr);
        Menu_PlayCancelSound();
    }
    return 0;
}

}  // namespace

// ---- Bag ----

void Menu_RebuildSelectableMask() { Inv_RebuildSelectableMask(); }

// The panel node receives the events and its child list does the drawing and swapping. The input
// handler depends on that, as it takes the list from the panel's child 0.
void Menu_CreateEquipScreen(MenuWidgetNode* parent) {
    if (MenuWidgetNode* header = MenuWidget_CreateSimpleNode(kMenuBagHeaderPanel, parent, nullptr, 0)) {
        header->draw = Menu_DrawAmmoTypeHeader;
    }
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuBagPanel, parent, nullptr, 0);
    if (panel == nullptr) return;
    panel->update = Menu_InventoryInputHandler;
    MenuWidgetNode* list = MenuWidget_CreateNode(kMenuBagPanel, panel, panel);
    Inv_RebuildSelectableMask();
    // Clears any combine left pending, or the first confirm on the new screen would be taken as
    // the choice of a partner.
    g_InvSelectedItemIndex = -1;
    g_InvSwapTargetIndex = -1;
    if (list == nullptr) return;
    list->draw = Menu_DrawSelectableEquipSlotList;
    list->itemAction = SwapBagSlots;
    list->refreshItems = Menu_RebuildSelectableMask;
    Draw_SetPrimCallback(list, Inv_GetIlkaSlotLimit());
    g_MenuActionSubmenuOpen = 0;
    if (g_MenuEquipSwapSource != 0) {
        // Undoes the packing: bit 0 is the column, bits 1 to 7 the row, and the bits from 8 up the
        // scroll. A stored 518 gives v = 517, so column 1, row 2 and scroll 2.
        const int32_t v = g_MenuEquipSwapSource - 1;
        list->cursor_x = v & 1;
        list->cursor_y = (v >> 1) & 0x7F;
        list->scroll_y = v >> 8;
    }
    MenuWidget_SetCurrentNode(list);
}

// Returns 1 when it has dealt with a confirm or cancel and 0 otherwise. The panel's id tells which
// of the sharing lists is asking.
int32_t Menu_InventoryInputHandler(MenuWidgetNode* panel, uint32_t events) {
    if (panel == nullptr) return 0;
    const int32_t id = panel->selected_base;
    MenuWidgetNode* list = MenuWidget_GetChild(panel, 0);
    if (list == nullptr) return 0;
    // Must come before the item queries below, which answer for the selected list.
    Inv_SelectActiveList(OtherListPanel(id) ? 1 : 0);
    if (g_MenuActionSubmenuOpen != 0) return FullBagInput(list, events);

    if ((events & kConfirm) != 0) {
        int32_t entry = MenuWidget_GridCellIndex(list);
        // The storage screen's bag list has its own order of entries, so the cell number is
        // translated into a bag entry first.
        if (id == kStorageBagList) entry = Inv_GetHollisListItemByIndex(entry);
        const int32_t kind = Inv_GetActiveListItemType(entry);
        // With a combine pending, confirm names the partner rather than opening the submenu. The
        // partner may be in the other list, so its list is kept along with its index.
        if (g_InvSelectedItemIndex >= 0) {
            g_InvSwapTargetIndex = entry;
            g_InvSwapSourceList = Inv_IsActiveListOverrideSelected();
            // During a combine the selection bits mark the compatible partners, so an unmarked
            // entry opens no panel.
            if (Inv_TestSelectionBit(entry) != 0) Menu_CreateAmmoSpendPanel(g_MenuWidgetCurrentNode);
        } else if (Inv_LookupActiveListData(entry) != nullptr && g_MenuSelectionLocked == 0) {
            // Drops an old mark, so that one exists after the submenu only if Move sets it.
            SetMark(list, -1, -1);
            Menu_OpenItemActionSubmenu(list, id, entry);
        } else if (kind < ITEM_KIND_AMMO_ITEM_FIRST || kind > ITEM_KIND_AMMO_ITEM_FIRST + 2) {
            // Reached by entries without item data, and by all entries while selection is locked.
            // Outside the three ammunition item kinds, the cell under the cursor becomes the mark.
            SetMark(list, list->cursor_x, list->cursor_y);
        } else if (Inv_CanAddActiveListItemToIlka(entry) != 0) {
            Menu_PlayErrorSound();
        }
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        // Cancel undoes one thing at a time: a pending combine goes first, and the list is left
        // only when there is no mark either.
        if (g_InvSelectedItemIndex >= 0) {
            g_InvSelectedItemIndex = -1;
            g_InvSwapTargetIndex = -1;
            Inv_RebuildSelectableMask();
        } else if (!HasMark(list)) {
            // The found-items and storage lists stay open and only hand the cursor back to their
            // menu; the bag closes its panels.
            if (id == kFoundItemsList || id == kFoundItemsBagList) {
                if (MenuWidgetNode* menu = FindList(kFoundItemsMenuList)) MenuWidget_SetCurrentNode(menu);
            } else if (id == kStorageBagList || id == kStorageList) {
                if (MenuWidgetNode* menu = FindList(kStorageMenuList)) MenuWidget_SetCurrentNode(menu);
            } else {
                CloseBag();
                if (MenuWidgetNode* top = FindList(kTopList)) MenuWidget_SetCurrentNode(top);
                Menu_CreateBonusPointAllocationView();
            }
        }
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

// ---- Item action submenu ----

void Menu_OpenItemActionSubmenu(MenuWidgetNode* list, int32_t listId, int32_t slot) {
    // The submenu's later drawing and confirms read these two values, so they must be set before
    // the availability checks below.
    g_MenuActiveItemList = OtherListPanel(listId) ? 1 : 0;
    g_MenuActiveItemSlot = slot;
    int32_t kind = 0;
    {
        // The scope ends the selection right after the query, before the panel is built.
        SubmenuList selected;
        kind = Inv_GetActiveListItemType(slot);
    }
    int32_t descriptor = kMenuItemActionPanel;
    if (kind == ITEM_KIND_USABLE) {
        g_MenuItemActionContext = 0;
    } else if (kind == ITEM_KIND_MELEE || kind == ITEM_KIND_ARMOR || (kind >= 12 && kind <= 15)) {
        // These kinds have neither Use nor Combine, so their rows are Move and Details.
        descriptor = kMenuItemActionShortPanel;
        g_MenuItemActionContext = 2;
    } else {
        g_MenuItemActionContext = 1;
    }

    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(descriptor, list, nullptr, 1);
    MenuWidgetNode* actions = nullptr;
    if (panel != nullptr) {
        panel->update = Menu_StepEquipScreen;
        actions = MenuWidget_CreateNode(descriptor, panel, panel);
        if (actions != nullptr) {
            actions->draw = Menu_DrawContextActionList;
            MenuWidget_SetCurrentNode(actions);
        }
    }

    // Combine starts out refused and is allowed only in context 1, when battle input is allowed,
    // state flag 1 is clear and at least one partner exists.
    g_MenuItemActionDisabled = 1;
    if (g_MenuItemActionContext == 1) {
        SubmenuList selected;
        g_MenuItemActionDisabled = Battle_IsInputAllowedWrapped() != 0 && Inv_BuildCompatibleWeaponBitset(slot) > 0 &&
                                           Battle_GetStateFlag1() == 0
                                       ? 0
                                       : 1;
    }
    // The partner search above changes the selection bits. They are rebuilt here because the Use
    // check further down tests them.
    Inv_RebuildSelectableMask();
    // The panel and the action list may be null here if their creation failed.
    VnHookItemActions payload{panel, actions, g_MenuItemActionContext, listId, slot};
    vn_hook_dispatch(VN_HOOK_ITEM_ACTIONS, &payload);

    const bool firstRowUnavailable = (g_MenuItemActionContext == 0 && UseUnavailable()) ||
                                     (g_MenuItemActionContext == 1 && g_MenuItemActionDisabled != 0);
    // Starts the cursor on row 1, which is Move in contexts 0 and 1, when row 0 would be refused.
    // Context 2 already has Move in row 0.
    if (actions != nullptr && firstRowUnavailable) actions->cursor_y = 1;
}

void Menu_DrawContextActionList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_ContextPick); }

// Called for a row of the list. The dimming flag is shared by the text drawing, so it is saved and
// put back, or one unavailable row would dim those after it.
void Menu_ContextPick(int32_t row) {
    const int32_t action = ActionOfRow(row);
    if (action == kMenuItemActionNone) return;
    const int32_t dimmed = g_DrawTextDimmed;
    switch (action) {
    case kMenuItemActionUse:
        if (UseUnavailable()) g_DrawTextDimmed = 1;
        break;
    case kMenuItemActionDetails:
        if (DetailsUnavailable()) g_DrawTextDimmed = 1;
        break;
    case kMenuItemActionCombine:
        if (g_MenuItemActionDisabled != 0) g_DrawTextDimmed = 1;
        break;
    default: break;  // move keeps the list's dimming
    }
    // The action's value doubles as the id of its text, so the action constants cannot be
    // renumbered freely.
    Draw_PrintTextById(action);
    g_DrawTextDimmed = dimmed;
}

// Repeats the availability checks used for dimming, since the cursor can still be moved onto a
// dimmed row. A refused action leaves the submenu open.
int32_t Menu_StepEquipScreen(MenuWidgetNode* panel, uint32_t events) {
    if (panel == nullptr) return 0;
    if ((events & kCancel) != 0) {
        CloseSubmenu();
        Menu_PlayCancelSound();
        return 1;
    }
    if ((events & kConfirm) == 0) return 0;

    MenuWidgetNode* owner = panel->parent;  // the list the submenu was opened on
    const int32_t slot = g_MenuActiveItemSlot;
    switch (ActionOfRow(MenuWidget_GridCellIndex(MenuWidget_GetChild(panel, 0)))) {
    case kMenuItemActionUse:
        if (UseUnavailable()) {
            Menu_PlayErrorSound();
            break;
        }
        CloseSubmenu();
        // On the second storage screen the two item lists are closed along with the submenu.
        if (g_MenuEquipMode == kEquipModeSecondStorage) {
            MenuWidget_NavScrollTo(kStorageBagList);
            MenuWidget_NavScrollTo(kStorageList);
        }
        if (Menu_GetBattleEquipMode() != 0) CloseBag();
        {
            // The submenu's list is selected only around this call, as the slot number means
            // nothing without its list.
            SubmenuList selected;
            Inv_BuildEquipSlotDisplay(slot);
        }
        Menu_PlayConfirmSound();
        break;
    case kMenuItemActionMove:
        // The mark is a list cell, so it is set only when the parent really is a list.
        if (owner != nullptr && owner->mode == kMenuWidgetModeList) {
            SetMark(owner, owner->cursor_x, owner->cursor_y);
            if (g_MenuEquipMode == 0) {
                SubmenuList selected;
                // Outside the storage modes, the moving entry becomes the only one with its
                // selection bit set.
                Inv_ClearSelectionBitset();
                Inv_SetSelectionBit(MenuWidget_GridCellIndex(owner));
            }
        }
        CloseSubmenu();
        Menu_PlayConfirmSound();
        break;
    case kMenuItemActionDetails: {
        if (DetailsUnavailable()) {
            Menu_PlayErrorSound();
            break;
        }
        // The equipped armour slot is a bag slot, so an equal slot number in the other list does
        // not count. The slot >= 0 test keeps a negative slot from matching.
        const bool equippedArmour = g_MenuActiveItemList == 0 && slot >= 0 &&
                                    slot == g_SaveRuntimeState.player.ilka.equipped_armor_slot;
        if (!equippedArmour) {
            Menu_StepItemDetailPanel();
        } else {
            // Taking the armour off takes its extra bag slots with it: only
            // when the items fit without them.
            const int32_t fits = Inv_GetActiveSlotCount(nullptr);
            // Selects the submenu's list again after the count; on this path it is always the bag,
            // because equippedArmour requires list 0.
            Inv_SelectActiveList(g_MenuActiveItemList);
            if (fits != 0) {
                Menu_StepItemDetailPanel();
            } else {
                Menu_CreateNotificationDialog(kArmourSlotsInUseNotification, 0);
            }
        }
        Menu_PlayConfirmSound();
        break;
    }
    case kMenuItemActionCombine:
        // Uses the answer worked out when the submenu opened; it is not computed again.
        if (g_MenuItemActionDisabled != 0) {
            Menu_PlayErrorSound();
            break;
        }
        // Closed before the combine starts, because that may open the rounds panel under whichever
        // node is then current.
        CloseSubmenu();
        {
            SubmenuList selected;
            Menu_OnInventoryItemConfirm(slot);
        }
        Menu_PlayConfirmSound();
        break;
    default: break;
    }
    return 1;
}

// ---- Combine ----
// Rounds move between an ammunition item and a gun (or two ammunition items)
// on two working copies; the panel commits them or drops them.

int32_t g_InvAmmoSpendActiveList;
// 0 after down and 1 after up; added to the sprite number, it picks sprite 77 or 78.
int32_t g_MenuSpendArrowDirection;

namespace {

constexpr int32_t kCombinePanel = 62;
constexpr int32_t kSpriteSpendArrow = 77;
constexpr int32_t kSpendArrowX = 60, kSpendArrowY = 18;

// Ends the pending combine and restores the normal selection bits, which the partner search had
// replaced. Both confirm and cancel finish with it.
void DropCombine() {
    g_InvSelectedItemIndex = -1;
    g_InvSwapTargetIndex = -1;
    Inv_RebuildSelectableMask();
}

// On the found-items screen a cursor in the found list leaves it for the
// first marked bag entry, where the partner is.
void FoundItemsCursorToBag() {
    MenuWidgetNode* found = FindList(kFoundItemsList);
    MenuWidgetNode* bag = FindList(kFoundItemsBagList);
    // A negative cursor column means the cursor has already left the found list, so there is
    // nothing to move.
    if (found == nullptr || bag == nullptr || found->cursor_x < 0) return;
    found->cursor_x = -1;
    const int32_t before = Inv_IsActiveListOverrideSelected();
    Inv_SelectActiveList(0);
    int32_t first = 0;
    while (first < g_InvSlotLimit && Inv_TestSelectionBit(first) == 0) ++first;
    // Put back before returning to the caller, which still relies on its own list being selected.
    Inv_SelectActiveList(before);
    MenuWidget_ClampCursor(bag, 0, first);
    MenuWidget_SetCurrentNode(bag);
}

}  // namespace

// Expects the source item's list to be selected already. No partner drops the combine, one opens
// the panel at once, and several leave the partners marked until the list handler receives the
// player's pick.
void Menu_OnInventoryItemConfirm(int32_t slot) {
    g_InvSelectedItemIndex = slot;
    g_InvAmmoSpendActiveList = Inv_IsActiveListOverrideSelected();
    const int32_t partners = Inv_BuildCompatibleWeaponBitset(slot);
    if (partners <= 0) {
        DropCombine();
        return;
    }
    FoundItemsCursorToBag();
    if (partners > 1) return;  // the player picks one; the list handler opens the panel
    int32_t list = g_InvAmmoSpendActiveList;
    int32_t index = slot;
    // Both arguments go in as the source's list and index and come back as the partner's; a
    // negative result drops the combine.
    if (Inv_InitSlotDisplay(&list, &index) < 0) {
        DropCombine();
        return;
    }
    g_InvSwapTargetIndex = index;
    g_InvSwapSourceList = list;
    Menu_CreateAmmoSpendPanel(g_MenuWidgetCurrentNode);
}

void Menu_CreateAmmoSpendPanel(MenuWidgetNode* parent) {
    // A gun is always the right record: an ammunition source gives to the
    // right, any other source takes the target's place.
    int32_t sourceList = g_InvAmmoSpendActiveList, source = g_InvSelectedItemIndex;
    // With no target chosen yet, the source's own list stands in and the target index stays -1.
    int32_t targetList = g_InvSwapTargetIndex >= 0 ? g_InvSwapSourceList : sourceList;
    int32_t target = g_InvSwapTargetIndex;
    const int32_t before = Inv_IsActiveListOverrideSelected();
    Inv_SelectActiveList(sourceList);
    const int32_t kind = Inv_GetActiveListItemType(source);
    // Only the three ammunition kinds may stay on the left. For a gun in bag slot 4 and rounds in
    // slot 7 of the other list, the swap makes list 1 slot 7 the source and list 0 slot 4 the
    // target.
    if (kind < ITEM_KIND_AMMO_RECORD_FIRST || kind > ITEM_KIND_AMMO_RECORD_FIRST + 2) {
        std::swap(sourceList, targetList);
        std::swap(source, target);
        // The swapped pair is written back so the shared state agrees with the order the display
        // is built from.
        g_InvAmmoSpendActiveList = sourceList;
        g_InvSelectedItemIndex = source;
        g_InvSwapSourceList = targetList;
        g_InvSwapTargetIndex = target;
    }
    const int32_t built = Inv_BuildDisplayFromList(sourceList, source, targetList, target);
    for (int32_t l = 0; l < 2; ++l) {
        Inv_SelectActiveList(l);
        // Clears the partner marks in both lists. The check skips a list that did not become the
        // selected one, so the other list's bits are not cleared in its place.
        if (Inv_IsActiveListOverrideSelected() == l) Inv_ClearSelectionBitset();
    }
    // Restored before the failure check, so both outcomes leave the caller's list selected.
    Inv_SelectActiveList(before);
    if (built == 0) {
        DropCombine();
        Menu_PlayErrorSound();
        return;
    }
    g_MenuSpendArrowDirection = 0;
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kCombinePanel, parent, nullptr, 1);
    if (panel == nullptr) return;
    panel->flags = 1;  // fast repeat while a direction is held
    panel->update = Menu_AmmoSpendInputHandler;
    panel->draw = Menu_DrawAmmoSpendPanel;
    MenuWidget_SetCurrentNode(panel);
}

int32_t Menu_AmmoSpendInputHandler(MenuWidgetNode*, uint32_t events) {
    const bool down = (events & kMenuPadDown) != 0;
    const bool up = (events & kMenuPadUp) != 0;
    if (down || up) {
        const int32_t step = MenuInput_GetRepeatStep();
        // Down passes a positive step and up a negative one; with a repeat step of 5, up passes
        // -5. A nonzero result means the change was refused.
        const int32_t refused = Inv_SpendAmmo(down ? step : -step);
        g_MenuSpendArrowDirection = up ? 1 : 0;
        if (refused != 0) {
            Menu_PlayErrorSound();
        } else {
            Menu_PlayMoveSound();
        }
        return 1;
    }
    if ((events & kConfirm) != 0) {
        // This call is the only difference from cancel in what happens to the rounds: it commits
        // the working copies. It runs while the source and target indices are still set, before
        // DropCombine resets them to -1.
        Inv_StepScrollDisplay();
        DropCombine();
        MenuWidget_NavScrollTo(kCombinePanel);
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        DropCombine();
        MenuWidget_NavScrollTo(kCombinePanel);
        Menu_PlayCancelSound();
        return 1;
    }
    return 1;  // a modal panel keeps every other event
}

void Menu_DrawAmmoSpendPanel(MenuWidgetNode*) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_SetCursor(x + kSpendArrowX, y + kSpendArrowY);
    Draw_AllocSprite(kSpriteSpendArrow + g_MenuSpendArrowDirection);
    // Returns the cursor to the panel's origin, as the arrow was drawn at an offset of 60, 18 from
    // it.
    Draw_SetCursor(x, y);
    Menu_DrawWeaponComparisonPanel();
}
