// The found-items screen after a battle or a pickup: the found items beside
// the bag, "take all", and the finish that turns what the player kept into
// equipment records. Then the item pick (a weapon or an armour chosen for a
// stat item, a name, a new modification slot, a tool or bonus points) and
// the tool screen behind it.
#include <algorithm>

#include "battle/battle.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "item/item_actions.h"
#include "menu/equip_screen.h"
#include "menu/equip_select.h"
#include "menu/help_panel.h"
#include "menu/input_queue.h"
#include "menu/item_pick.h"
#include "menu/save_screens.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/storage_screens.h"
#include "menu/widget.h"

namespace {

constexpr uint32_t kConfirm = kMenuEventConfirm;

constexpr int32_t kMenuRows = 3;
constexpr int32_t kRowTakeAll = 0;
constexpr int32_t kRowPick = 1;
constexpr int32_t kRowFinish = 2;
// With no run of empty slots long enough for all the found items, the bag is scrolled this many
// rows past its first empty slot instead.
constexpr int32_t kNoRunBagRowOffset = 7;

MenuWidgetNode* FindList(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, id); }

// Panel `id` under `parent` with its list; null when the pool ran out.
MenuWidgetNode* OpenPanelList(int32_t id, MenuWidgetNode* parent, int32_t (*update)(MenuWidgetNode*, uint32_t),
                              void (*draw)(MenuWidgetNode*)) {
    // The panel takes the input and the list inside it does the drawing, both under the same id.
    // The result is null when either node could not be made, so callers test it before setting
    // rows, actions or focus.
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(id, parent, nullptr, 0);
    if (panel == nullptr) return nullptr;
    panel->update = update;
    MenuWidgetNode* list = MenuWidget_CreateNode(id, panel, panel);
    if (list != nullptr) list->draw = draw;
    return list;
}

}  // namespace

// Returns the bag row to scroll to so that `count` found items would be in view, or -1 when the
// bag has no empty slot. The search works on the active list, so whichever list was selected
// before is put back on the way out.
int32_t Menu_FoundItemsBagRow(int32_t count) {
    const int32_t before = Inv_IsActiveListOverrideSelected();
    int32_t row = -1;
    const int32_t run = Inv_FindFirstEmptySlot(count);
    if (run >= 0) {
        // Aims at the last slot of the run rather than its first. For 3 items and a run starting
        // at slot 5 this gives 5 + 3 - 1 = row 7.
        row = run + count - 1;
    } else if (const int32_t empty = Inv_FindFirstEmptySlot(1); empty >= 0) {
        // For example, with the first empty slot at 12 and no long enough run, the row is 12 + 7 =
        // 19. The result is not bounded here; the caller passes it through MenuWidget_ClampCursor.
        row = empty + kNoRunBagRowOffset;
    }
    Inv_SelectActiveList(before);
    return row;
}

// Builds the screen as a chain: the three-row menu under the current node, the found items under
// the menu, the bag under the found items. Focus is given to the menu alone, and the found list
// gets it later from Menu_SaveLoadNavigate. Each step tolerates a null from OpenPanelList, so a
// missing node leaves a smaller screen instead of a crash.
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
        // Found items and bag share one transfer action, so an item can go either way between the
        // two lists.
        found->itemAction = Inv_TransferItem;
        Draw_SetPrimCallback(found, count);
    }
    MenuWidgetNode* bag =
        OpenPanelList(kMenuFoundItemsBagPanel, found, Menu_InventoryInputHandler, Menu_DrawSelectableEquipSlotList);
    if (bag != nullptr) {
        bag->itemAction = Inv_TransferItem;
        bag->refreshItems = Menu_RebuildSelectableMask;
        // The slot limit and the row search below are meant for the bag, so the bag is selected
        // before either is asked for.
        Inv_SelectActiveList(0);
        Draw_SetPrimCallback(bag, Inv_GetIlkaSlotLimit());
        // The bag scrolls to where the found items would go; its cursor
        // stays hidden until the player moves into it.
        const int32_t row = Menu_FoundItemsBagRow(count);
        if (row >= 0) MenuWidget_ClampCursor(bag, 0, row);
        bag->cursor_x = -1;
        // The two links are set as a pair, and only when both lists exist, so the way from one
        // list to the other has a way back.
        if (found != nullptr) {
            found->linkedNext = bag;
            bag->linkedPrevious = found;
        }
    }
    Menu_CreateContextHelpPanel();
    g_MenuActionSubmenuOpen = 0;
}

// Handles confirm alone; other events return 0 and stay unconsumed. A confirm returns 1 whatever
// row it lands on, but a cell index outside the three rows does so without a sound or an action.
int32_t Menu_SaveLoadNavigate(MenuWidgetNode*, uint32_t events) {
    if ((events & kConfirm) == 0) return 0;
    MenuWidgetNode* menu = FindList(kMenuFoundItemsMenuPanel);
    switch (MenuWidget_GridCellIndex(menu)) {
    case kRowTakeAll:
        Inv_TransferItemAlt();
        Inv_RebuildSelectableMask();
        // Once everything is taken the cursor jumps to the finish row, so the next confirm ends
        // the screen.
        if (menu != nullptr) menu->cursor_y = kRowFinish;
        break;
    case kRowPick:
        if (MenuWidgetNode* found = FindList(kMenuFoundItemsPanel)) {
            // The found list is entered from its top: cursor and scroll are both reset, since an
            // earlier visit may have left them further down.
            found->cursor_x = found->cursor_y = 0;
            found->scroll_y = 0;
            MenuWidget_SetCurrentNode(found);
        }
        break;
    case kRowFinish:
        // The display slots are cleared first, then the widget pool is set up anew, and only then
        // is list 10 requested. `menu` comes from that pool and must not be used after this point.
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

// Draws one found item. The row's drawing may leave another list selected, so the selection is
// saved and put back around it; otherwise the next row could be read from the wrong list.
void Menu_DrawArmorEquipItem(int32_t row) {
    const int32_t wasOverride = Inv_IsActiveListOverrideSelected();
    Inv_ShowItemDescriptionPanel(row);
    Inv_SelectActiveList(wasOverride);
}

// ==== The item pick and the tool screen ====
//
// One list of weapons or armour picked for a stat item, a name, a new
// modification slot, the source of a tool transfer or the target of bonus
// points; behind it the tool screen, which moves an item's stats or one of
// its modifications onto another item of its group and spends a tool.

namespace {

constexpr uint32_t kCancel = kMenuPadCancel;
constexpr uint32_t kUp = kMenuPadUp;
constexpr uint32_t kDown = kMenuPadDown;

constexpr int32_t kTopList = 0;
constexpr int32_t kStorageSideMenuList = 50;
constexpr int32_t kToolPickCursorSlot = 21;
constexpr int32_t kStorageChoiceBonusDrop = 20;
constexpr int32_t kStoragePickDrop = 20;
constexpr int32_t kStoragePickBonusRise = 16;
constexpr int32_t kBonusPickDrop = 56;
constexpr int32_t kBonusPickShrink = 48;
constexpr int32_t kPointsPanelGrow = 20;
constexpr int32_t kPointsPanelShift = 136;
constexpr int32_t kModsPanelShift = 6;
constexpr int32_t kAlignBonusX = 176;
constexpr int32_t kAlignScrollX = 162;
constexpr int32_t kAlignPlainX = 156;
constexpr int32_t kListChoiceToolShift = 152;
constexpr int32_t kBonusPanelsX = 28;
constexpr int32_t kBonusPanelsDrop = 20;

constexpr int32_t kTextListChoice = 31;
constexpr int32_t kTextSlotQuestion = 97;
constexpr int32_t kNoteNoRoomForSlot = 98;
constexpr int32_t kNoteAlreadyHeld = 99;
constexpr int32_t kTextToolEven = 106;
constexpr int32_t kTextToolOdd = 107;
constexpr int32_t kTextToolChoiceHead = 105;
constexpr int32_t kTextStorageHeadFirst = 31;
constexpr int32_t kTextStorageHeadSecond = 33;
constexpr uint32_t kStorageHeadColour = 0x78703C;
constexpr uint32_t kPlainColour = 0x808080;
constexpr int32_t kTextMoveStats = 102;
constexpr int32_t kTextMoveWithTool = 100;  // + (tool & 1)
constexpr int32_t kTextSourceLost = 103;
constexpr int32_t kTextQuestionLast = 104;
constexpr int32_t kTextCannotTransferFirst = 28;
constexpr int32_t kTextCannotTransferSecond = 29;
constexpr int32_t kTextCannotTransferRow = 8;

constexpr int32_t kSpriteCannotTransferBase = 55;
constexpr int32_t kWeaponModSprite = 34;
constexpr int32_t kArmourModSprite = 54;
// The low five bits of a modification byte are its code, so 0xA3 and 0x03 both give code 3.
constexpr int32_t kModCodeMask = 31;
constexpr int32_t kModTailBytes = 11;
// Tools that are never used up: a kind-14 tool stands for kind 12, a
// kind-15 one for kind 13.
constexpr int32_t ITEM_KIND_TOOL_UNLIMITED = 14;
constexpr int32_t ITEM_KIND_TOOL_KEEP_UNLIMITED = 15;

// Tool counts panel.
constexpr int32_t kCountsRowStep = 16;
constexpr int32_t kCountsBelowCandidates = 56;
constexpr int32_t kCountsLowest = 184;
constexpr int32_t kCountsManyCandidates = 9;
constexpr int32_t kCountsOutsideStorageRise = 20;
constexpr int32_t kCountsBelowMods = 108;
constexpr int32_t kCountsNumberX = 76;
constexpr int32_t kCountsTextX = 4, kCountsTextY = 4;

// Tool choice and question.
constexpr int32_t kToolChoiceStorageGrow = 16;
constexpr int32_t kToolChoiceStorageShift = 28;
constexpr int32_t kToolChoiceNumberX = 70;
constexpr int32_t kHeadDrop = 10;
constexpr int32_t kStorageHeadX = 10, kStorageHeadY = 22;
constexpr int32_t kLineStep = 14;
constexpr int32_t kQuestionInset = 4;
constexpr int32_t kQuestionAfterSprite = 36;
constexpr int32_t kQuestionOddShrink = 28;
constexpr int32_t kQuestionLastDrop = 20;

// Cannot-transfer message.
constexpr int32_t kCannotGrow = 10;
constexpr int32_t kCannotWidth = 220;
constexpr int32_t kCannotX = 50;
constexpr int32_t kCannotListX = 152;
constexpr int32_t kCannotListDrop = 8;
constexpr int32_t kCannotTextX = 24;
constexpr int32_t kCannotSecondLine = 16;

// Tool screen.
constexpr int32_t kToolScreenWidth = 128;
constexpr int32_t kToolScreenModCell = 62;

// Item's stats panel.
constexpr int32_t kStats = 3;
constexpr int32_t kWeaponStatIcon = 124;
constexpr int32_t kArmourStatIcon = 127;
constexpr int32_t kStatIconX = 4, kStatIconY = 28, kStatRowStep = 14;
constexpr int32_t kStatBonusX = 96, kStatHeadY = 14;
constexpr int32_t kSpriteBonusHead = 136;
constexpr int32_t kBeforeHeadX = 40, kBeforeHeadY = -50;
constexpr int32_t kAfterArrowX = 72, kAfterX = 86;
constexpr int32_t kSpriteArrow = 34;

MenuWidgetNode* FindPanel(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, id); }

// These three modes are plain globals set before the pick opens. They are independent of each
// other: the storage screen can be combined with tool or bonus mode, and the handlers below test
// them one by one. Leaving the pick has to clear them, or the next pick opens in the old mode.
bool ToolMode() { return g_MenuLayoutLocked != 0; }
bool BonusMode() { return g_MenuItemUseMode != 0; }
bool OnStorageScreen() { return g_MenuEquipMode != 0; }

IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }

// Keeps whichever list (bag or override) was active.
class KeepList {
public:
    // The list is recorded on construction and selected again on destruction, so early returns
    // restore it too. Copying is disabled because a second object would restore the same list at a
    // moment of its own.
    KeepList() : before_(Inv_IsActiveListOverrideSelected()) {}
    ~KeepList() { Inv_SelectActiveList(before_); }
    KeepList(const KeepList&) = delete;
    KeepList& operator=(const KeepList&) = delete;

private:
    int32_t before_;
};

// The pick's list (13, or 16 in bonus-point mode), null when closed.
MenuWidgetNode* PickList() {
    // Only the list's id differs by mode. Its panel is kMenuPickPanel in both, which is why
    // ClosePickPanels needs no case for bonus mode.
    if (MenuWidgetNode* l = FindList(kMenuPickPanel)) return l;
    return FindList(kMenuPickBonusList);
}

// The pick's row under its cursor, -1 without one or past the candidates.
int32_t PickedRow() {
    MenuWidgetNode* list = PickList();
    if (list == nullptr) return -1;
    const int32_t row = MenuWidget_GridCellIndex(list);
    // The packed list can be shorter than the cursor position, or empty, so the row is checked
    // against the current count before it is used as an index.
    return row >= 0 && row < Inv_GetPackedListCount() ? row : -1;
}

// The bag entry under the pick's cursor, -1 without one.
int32_t PickedEntry() {
    // A row counts candidates, while an entry is a position in the list they came from. If entries
    // 0, 2 and 5 are the candidates, row 1 means entry 2. Mixing the two up goes unnoticed until
    // the bag has a gap or holds an item that is no candidate.
    const int32_t row = PickedRow();
    return row >= 0 ? Inv_GetPackedListItem(row) : -1;
}

// The record of an entry of the list the candidates come from (the bag, or
// on a storage screen the list its list choice names); that list stays
// selected.
ItemDataRecord* CandidateRecord(int32_t entry) {
    // The list is switched even when `entry` is -1, so callers that need their own list afterwards
    // hold a KeepList around the call.
    Inv_SelectActiveList(Menu_CandidateListSource());
    return entry >= 0 ? Inv_LookupActiveListData(entry) : nullptr;
}

// Returns the record of a remembered selection: 0 is the item picked first, 1 the one chosen as
// its partner on the tool screen. Restoring a selection also activates the list it was made in, so
// the lookup reads the right list and that list stays selected afterwards.
ItemDataRecord* SelectionRecord(int32_t which) {
    const int32_t index = Inv_RestoreSelection(which);
    return index >= 0 ? Inv_LookupActiveListData(index) : nullptr;
}

// The kinds that share modifications with `record`: the guns of kinds 1 to
// 5 together, any other kind alone.
uint32_t GroupMask(const ItemDataRecord& record) {
    // 62 is binary 111110, bits 1 to 5. A kind-3 item therefore gives 62 and matches kinds 1 to 5,
    // while a kind-6 item gives 64 and matches only kind 6. The `& 31` keeps the shift within the
    // 32-bit mask.
    return record.kind >= 1 && record.kind <= 5 ? 62u : 1u << (record.kind & 31);
}

int32_t ToolsLeft() {
    // The callers only ask whether this is zero. Unlimited tools add kMenuToolUnlimited, so the
    // sum is not a true number of tools.
    int32_t sum = 0;
    for (int32_t t : g_StatBaseTable) sum += t;
    return sum;
}

// The bag entry of the stat item, by its list.
ItemDataRecord* StatItemRecord() {
    // A negative slot means that no stat item is being spent. The slot belongs to the list that
    // was active when the pick opened, which need not be the bag, so that list is selected for the
    // lookup.
    if (g_MenuSourceItemSlot < 0) return nullptr;
    KeepList keep;
    Inv_SelectActiveList(g_MenuSourceItemList);
    return Inv_LookupActiveListData(g_MenuSourceItemSlot);
}

void ShowBagPanels() {
    // A panel's cursor_y serves as its visibility switch here: clearing it to 0 shows the panel,
    // and MenuWidget_SetCursorY hides it. The bag panels stay alive under the pick and are only
    // hidden while it is open.
    MenuWidget_ClearCursorY(FindPanel(kMenuBagPanel));
    MenuWidget_ClearCursorY(FindPanel(kMenuBagHeaderPanel));
}

void ClosePickPanels() {
    // Closed from the inside out: the stats hang on the modifications list, and that list's panel
    // hangs on the pick's list.
    MenuWidget_NavScrollTo(kMenuPickStatsPanel);
    MenuWidget_NavScrollTo(kMenuPickModsPanel);
    MenuWidget_NavScrollTo(kMenuPickPanel);
}

// The status panels and the overlay beside the top list come back.
void BackToTopList() {
    // The storage screens have their own list to return to, so nothing is brought back for them
    // here.
    if (OnStorageScreen()) return;
    if (MenuWidgetNode* top = FindList(kTopList)) MenuWidget_SetCurrentNode(top);
    if (FindPanel(kMenuStatusPanel) == nullptr) Menu_CreateBonusPointAllocationView();
    g_MenuBattleStatusOverlayActive = 1;
}

// The tool screen's widgets (the weapon and armour screens' and its own).
void CloseToolScreen() {
    // Children go before the panels they hang on. Some of these may not be open, for example the
    // tool choice, which is skipped when only one tool is available.
    MenuWidget_NavScrollTo(kMenuTransferQuestionPanel);
    MenuWidget_NavScrollTo(kMenuToolChoicePanel);
    MenuWidget_NavScrollTo(kMenuDestModsPanel);
    MenuWidget_NavScrollTo(kMenuDestStatsPanel);
    MenuWidget_NavScrollTo(kMenuEquippedPanel);
    MenuWidget_NavScrollTo(kMenuEquipModsPanel);
    MenuWidget_NavScrollTo(kMenuCandidateModsPanel);
    MenuWidget_NavScrollTo(kMenuCandidatePanel);
}

// The status of the move being asked about (Inv_CheckItemEquippable) and
// its modification code.
int32_t s_MoveStatus;
// Both values are written by Menu_OpenItemList. The status has to outlive that call because
// Menu_InventoryItemHandler reads it on a later input, when the player confirms a tool.
int32_t s_MoveCode;
// The entry the slot-adding question is about.
int32_t s_AddSlotEntry = -1;
// The tool-choice row being drawn.
MenuWidgetNode* s_ToolChoiceList;

void PrintCount(int32_t count, bool wide) {
    // Negative counts print as 0 and large ones stop at kMenuToolUnlimited. The narrow field holds
    // two digits, so a count of 100 or more takes the three-digit one even when `wide` is false.
    const int32_t shown = std::clamp(count, 0, kMenuToolUnlimited);
    if (wide || shown >= 100) {
        Draw_PrintNumberWidth3(shown);
    } else {
        Draw_PrintNumberWidth2(shown);
    }
}

// Goes back to picking the first item, with the cursor on `entry`. Tool mode must still be set,
// because Menu_StepInventoryRoot reads it to decide how the candidates are built.
void ReopenToolPick(int32_t entry) { Menu_StepInventoryRoot(kMenuPickToolMask, -1, entry); }

}  // namespace

// ---- Opening the pick ----

void Menu_StepInventoryRoot(int32_t kindMask, int32_t source, int32_t cursorItem) {
    // Opens the pick from the outside in: the list choice on storage screens, the pick panel, the
    // candidates, the extras of the mode, then the modifications and stats panels. `source` is a
    // list slot when a stat item is spent, a special value for naming or adding a slot, and -1
    // when there is neither. `cursorItem` is an entry, not a row.
    const uint32_t mask = static_cast<uint32_t>(kindMask);
    const bool storage = OnStorageScreen();
    const bool bonus = BonusMode();
    const bool tool = ToolMode();

    if (storage) {
        MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuPickListChoice, g_MenuWidgetCurrentNode, nullptr, 0);
        if (panel != nullptr) {
            panel->update = Menu_InventoryPageNavHandler;
            if (bonus) panel->y += kStorageChoiceBonusDrop;
            if (MenuWidgetNode* choice = MenuWidget_CreateNode(kMenuPickListChoice, panel, panel)) {
                choice->draw = Menu_DrawBattleCommandList;
                Draw_SetPrimCallback(choice, 2);  // the bag, the storage shown
                // The choice becomes the current node before the pick panel is made, so the pick
                // panel, created under the current node, hangs on it.
                MenuWidget_SetCurrentNode(choice);
            }
        }
    }

    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuPickPanel, g_MenuWidgetCurrentNode, nullptr, 0);
    MenuWidgetNode* list = nullptr;
    if (panel != nullptr) {
        panel->disabled = 1;
        panel->update = Menu_ItemListInputHandler;
        list = MenuWidget_CreateNode(bonus ? kMenuPickBonusList : kMenuPickPanel, panel, panel);
        if (list != nullptr) {
            list->draw = Menu_DrawEquipSelectionList;
            if (tool) {
                // This runs before the storage branch below, which hides the cursor again. The two
                // must stay in this order, or a storage tool pick would start with two visible
                // cursors.
                MenuWidget_SetColumnLayout(list, kToolPickCursorSlot);
                if (list->cursor_x < 0) list->cursor_x = 0;  // the tool pick always shows its cursor
            }
        }
        if (storage) {
            // In bonus mode kBonusPickDrop is added further down as well. The net shift is -16 +
            // 56 = 40 on a storage screen in bonus mode, 20 on one in another mode, and 56 for
            // bonus mode elsewhere.
            panel->y += bonus ? -kStoragePickBonusRise : kStoragePickDrop;
            if (list != nullptr) list->cursor_x = -1;
        }
    }

    // Must be read before the next line selects the bag: it records which list the caller had
    // active, and so which list `source` is a slot of.
    g_MenuSourceItemList = Inv_IsActiveListOverrideSelected();
    Inv_SelectActiveList(0);
    g_MenuSourceItemSlot = source;
    if (source == kMenuPickSourceRename) g_MenuItemRenameMode = 1;
    if (source == kMenuPickSourceAddSlot) g_MenuItemDiscardMode = 1;

    if (tool) {
        // Tool mode builds through the excluding variant with -1 in place of an entry to leave
        // out.
        Inv_BuildFilteredPackedListExcluding(mask, -1);
    } else if (source == kMenuPickSourceRename || source == kMenuPickSourceAddSlot) {
        // The caller built the list; the naming pick starts at the top.
        if (source == kMenuPickSourceRename && list != nullptr) {
            MenuWidget_ClearColumnLayout(list);
            list->cursor_x = 0;
        }
    } else {
        Inv_BuildFilteredPackedList(mask);
    }
    const int32_t count = Inv_GetPackedListCount();
    if (list != nullptr) {
        Draw_SetPrimCallback(list, count);
        if (list->cursor_y < 0) list->cursor_y = 0;
        if (cursorItem >= 0) {
            // The width is raised to at least 1 because it divides the cell below. With 2 columns,
            // cell 5 becomes column 1, row 2; with 1 column it becomes column 0, row 5.
            const int32_t columns = std::max(list->grid_width, 1);
            for (int32_t cell = 0; cell < count; ++cell) {
                if (Inv_GetPackedListItem(cell) != cursorItem) continue;
                const bool shown = list->cursor_x >= 0;
                MenuWidget_ClampCursor(list, cell % columns, cell / columns);
                // Clamping is given a real column and would reveal a cursor that was hidden, so
                // the hidden state is put back afterwards.
                if (!shown) list->cursor_x = -1;
                break;
            }
        }
        // On a storage screen the list choice keeps the focus until the player moves down into the
        // candidates.
        if (list->cursor_x >= 0 && !storage) MenuWidget_SetCurrentNode(list);
    }

    MenuWidgetNode* energy = nullptr;
    if (bonus) {
        if (panel != nullptr) {
            panel->y += kBonusPickDrop;
            panel->visible_rows -= kBonusPickShrink;
        }
        if (MenuWidgetNode* points = FindPanel(kMenuBonusPointsPanel)) {
            points->grid_width += kPointsPanelGrow;
            points->x -= kPointsPanelShift;
        }
        // The workspace is loaded on each opening in bonus mode, before the lists that work with
        // it get their first input.
        Menu_LoadBonusWorkspace();
        if (!storage) {
            MenuWidgetNode* top = FindList(kTopList);
            MenuWidgetNode* energyPanel = MenuWidget_CreateSimpleNode(kMenuEnergyStatsPanel, top, nullptr, 0);
            if (energyPanel != nullptr) {
                energyPanel->update = Menu_StatSlotInputHandler;
                energy = MenuWidget_CreateNode(kMenuEnergyStatsPanel, energyPanel, energyPanel);
                if (energy != nullptr) {
                    energy->draw = Menu_DrawVorlaneAbilityList;
                    Draw_SetPrimCallback(energy, kMenuEnergyStatLast - kMenuEnergyStatFirst + 1);
                    // If the pick shows no cursor, the energy list is given one and takes the
                    // focus. Otherwise it takes the focus only if its own cursor is already
                    // visible, overriding the focus the pick received above.
                    if (list == nullptr || list->cursor_x < 0) {
                        energy->cursor_x = energy->cursor_y = 0;
                        MenuWidget_SetCurrentNode(energy);
                    } else if (energy->cursor_x >= 0) {
                        MenuWidget_SetCurrentNode(energy);
                    }
                }
            }
        }
    }

    MenuWidget_SetCursorY(FindPanel(kMenuBagPanel));
    MenuWidget_SetCursorY(FindPanel(kMenuBagHeaderPanel));
    // Tools are counted only when the counts panel is new. While it stays open across a reopened
    // pick, the table keeps the running numbers that Menu_StepSkillSelect lowers.
    if (tool && FindPanel(kMenuToolCountsPanel) == nullptr) {
        Menu_CountTools();
        if (MenuWidgetNode* counts = MenuWidget_CreateSimpleNode(kMenuToolCountsPanel, panel, nullptr, 0)) {
            counts->draw = Menu_DrawItemDetailPanel;
        }
    }

    // Without a pick list the side panels hang on the energy list, which exists only in bonus mode
    // outside the storage screens.
    MenuWidgetNode* modsParent = list != nullptr ? list : energy;
    if (MenuWidgetNode* modsPanel = MenuWidget_CreateSimpleNode(kMenuPickModsPanel, modsParent, nullptr, 0)) {
        modsPanel->disabled = 1;
        modsPanel->x += kModsPanelShift;
        MenuWidgetNode* mods = MenuWidget_CreateNode(kMenuPickModsPanel, modsPanel, modsPanel);
        if (mods != nullptr) {
            mods->draw = Menu_DrawUsableItemActionList;
            mods->cursor_x = -1;
        }
        if (MenuWidgetNode* stats = MenuWidget_CreateSimpleNode(kMenuPickStatsPanel, mods, nullptr, 0)) {
            stats->draw = Menu_StepEquipSlotSelect2;
            if (bonus) {
                // In bonus mode the stats panel also takes input and holds a list of cells. Its
                // cursor stays hidden until an item is confirmed and Menu_ItemListInputHandler
                // gives the cells their row count and the focus.
                stats->update = Menu_BonusPointCancelHandler;
                if (MenuWidgetNode* cells = MenuWidget_CreateNode(kMenuPickStatsList, stats, stats)) {
                    cells->draw = Menu_DrawEmptyList;
                    cells->cursor_x = -1;
                }
            }
        }
    }

    const ItemDataRecord* statItem = StatItemRecord();
    // A stat item stores its effect in fields that mean something else on equipment: the low two
    // bits of its first bonus name the stat, and reserveAmmo holds the amount. With bonusStats[0]
    // = 1 and reserveAmmo = 5 it adds 5 to stat 1.
    g_MenuStatItemStatIndex = statItem != nullptr ? statItem->bonusStats[0] & 3 : 0;
    g_MenuStatItemAmount = statItem != nullptr ? statItem->reserveAmmo : 0;
    // The flag is 1 for weapons and 0 for armour. Any mask other than the exact armour mask counts
    // as weapons, including the tool pick's, which is why the flag is set again from the item
    // itself once one is confirmed.
    g_InvItemUsableFlag = mask != kMenuPickArmourMask ? 1 : 0;

    MenuWidgetNode* current = g_MenuWidgetCurrentNode;
    // With the focus on the energy list or the list choice no candidate is under the cursor, so
    // the panels describing one are hidden. In the other cases they are aligned and shown.
    if (current != nullptr && current == FindList(kMenuEnergyStatsPanel)) {
        Menu_SetEquipPanelsCursorY();
    } else if (current != nullptr && current == FindList(kMenuPickListChoice)) {
        Menu_SetEquipPanelsCursorY();
    } else {
        Menu_AlignEquipPanels();
    }
}

// Moves the side panels beside the pick and shows them. The shift is measured on the stats panel
// and applied to all three, so their distances to each other survive: with the stats panel at 150
// and a target of 156, each moves by 6. A second call finds a shift of 0, so repeating it is
// harmless.
void Menu_AlignEquipPanels() {
    MenuWidgetNode* stats = FindPanel(kMenuPickStatsPanel);
    if (stats == nullptr) return;
    const MenuWidgetNode* list = PickList();
    int32_t target = kAlignPlainX;
    if (BonusMode()) {
        target = kAlignBonusX;
    } else if (list != nullptr && list->popup_node != nullptr) {
        target = kAlignScrollX;
    }
    const int32_t dx = target - stats->x;
    for (int32_t id : {kMenuPickStatsPanel, kMenuPickModsPanel, kMenuToolCountsPanel}) {
        if (MenuWidgetNode* p = FindPanel(id)) {
            p->x += dx;
            MenuWidget_ClearCursorY(p);
        }
    }
}

// Hides the three side panels without closing them; Menu_AlignEquipPanels is what shows them
// again.
void Menu_SetEquipPanelsCursorY() {
    for (int32_t id : {kMenuPickStatsPanel, kMenuPickModsPanel, kMenuToolCountsPanel}) {
        MenuWidget_SetCursorY(FindPanel(id));
    }
}

void Menu_DrawBattleCommandList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawBattleCommandItem); }

void Menu_DrawBattleCommandItem(int32_t row) { Draw_PrintTextById(kTextListChoice + row); }

void Menu_DrawEmptyList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawInvPanelItemStub); }

// ---- The item's stats (panel 15) ----

int32_t Menu_StatItemBonusAfter(int32_t bonus, int32_t stat, int32_t chosen, int32_t amount) {
    // Only the chosen stat receives the amount, but the cap applies to all. A bonus of 10 with
    // amount 5 becomes 15, or kItemMaxStat if that is lower, while the other stats keep their
    // value. The preview and the real change both use this function, so what is shown is what is
    // applied.
    const int32_t after = stat == chosen ? bonus + amount : bonus;
    return std::min(after, kItemMaxStat);
}

// Besides drawing, this keeps selection 0 up to date. While the pick is open each draw stores the
// entry under the cursor. With the pick closed it stores the equipped weapon or armour, except in
// tool and bonus mode, where the confirmed item has to stay selected.
void Menu_StepEquipSlotSelect2(MenuWidgetNode*) {
    KeepList keep;
    if (PickList() != nullptr) {
        Inv_SelectActiveList(Menu_CandidateListSource());
        // The entry may be -1 when the cursor is on no candidate. It is stored all the same, so
        // the panel goes blank instead of showing the previous item.
        Inv_RememberSelection(0, PickedEntry());
    } else if (!ToolMode() && !BonusMode()) {
        Inv_SelectActiveList(0);
        Inv_RememberSelection(0, g_InvItemUsableFlag != 0 ? Ilka().equipped_weapon_slot : Ilka().equipped_armor_slot);
    }
    const int32_t entry = Inv_RestoreSelection(0);
    const ItemDataRecord* item = entry >= 0 ? Inv_LookupActiveListData(entry) : nullptr;
    if (MenuWidgetNode* mods = FindPanel(kMenuPickModsPanel)) {
        // An item without modifications hides their panel. It comes back only while the stats
        // panel itself is shown, so this drawing cannot reveal it after both were hidden on
        // purpose.
        if (item == nullptr || item->tailCount == 0) {
            MenuWidget_SetCursorY(mods);
        } else if (FindPanel(kMenuPickStatsPanel) != nullptr && FindPanel(kMenuPickStatsPanel)->cursor_y == 0) {
            MenuWidget_ClearCursorY(mods);
        }
    }
    if (item == nullptr) return;
    // The calls below move the text cursor, so the panel's origin is kept in x and y; each part is
    // placed from it, and it is restored at the end.
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Menu_DrawActiveListSlot(entry);
    Draw_SetCursor(x, y);
    Menu_DrawEquipStatsDelta(item);
    const bool weapon = item->kind != ITEM_KIND_ARMOR;
    const bool anyMode = ToolMode() || BonusMode() || g_MenuItemRenameMode != 0 || g_MenuItemDiscardMode != 0;
    if (anyMode) Menu_DrawItemStatColumns(item, x, y);
    // A slot of 0 or more means a stat item is about to be spent, so the result is previewed for
    // the candidate under the cursor.
    if (g_MenuSourceItemSlot >= 0) {
        // The bonuses before and, after the arrows, after the stat item.
        Draw_SetCursor(x + kBeforeHeadX, y + kBeforeHeadY);
        Draw_AllocSprite(kSpriteBonusHead);
        for (int32_t s = 0; s < kStats; ++s) {
            const int32_t rowY = y + kStatIconY + s * kStatRowStep;
            // Capped like the value after it, so a stat already at its maximum compares as
            // unchanged.
            const int32_t before = std::min<int32_t>(item->bonusStats[s], kItemMaxStat);
            const int32_t after = Menu_StatItemBonusAfter(item->bonusStats[s], s, g_MenuStatItemStatIndex,
                                                          g_MenuStatItemAmount);
            Draw_SetCursor(x + kStatIconX, rowY);
            Draw_AllocSprite((weapon ? kWeaponStatIcon : kArmourStatIcon) + s);
            Draw_SetCursor(x + kAfterArrowX, rowY);
            Draw_AllocSprite(kSpriteArrow);
            Draw_SetStatCompareColor(before, after);
            Draw_SetCursor(x + kAfterX, rowY);
            Draw_PrintSignedNumberWidth4(after);
            // The comparison colour would otherwise carry over to the next row and to whatever is
            // drawn afterwards.
            Draw_SetColor(kPlainColour);
        }
    }
    Draw_SetCursor(x, y);
}

// ---- Pick input ----

int32_t Menu_ItemListInputHandler(MenuWidgetNode*, uint32_t events) {
    // Confirm serves five purposes and tests them in a fixed order: stat item, tool, bonus points,
    // naming, new slot. A later test relies on the earlier ones having returned. Cancel has an
    // order of its own further down.
    MenuWidgetNode* list = PickList();
    if ((events & kUp) != 0) {
        MenuWidgetNode* energy = FindList(kMenuEnergyStatsPanel);
        MenuWidgetNode* choice = FindList(kMenuPickListChoice);
        // With nothing above the list the event is still consumed, so up does nothing here.
        if (energy == nullptr && choice == nullptr) return 1;
        if (list != nullptr) list->cursor_x = -1;
        if (energy != nullptr) {
            // The energy list is entered on its second row, coming from below, and it has
            // precedence over the list choice.
            MenuWidget_ClampCursor(energy, 0, 1);
            MenuWidget_SetCurrentNode(energy);
        } else {
            MenuWidget_SetCurrentNode(choice);
        }
        Menu_SetEquipPanelsCursorY();
        Menu_PlayMoveSound();
        return 1;
    }
    if ((events & kConfirm) != 0) {
        KeepList keep;
        const int32_t entry = PickedEntry();
        // The record pointer stays in use while the active list changes below, so the list is
        // reselected before each call that works on the active one.
        ItemDataRecord* record = CandidateRecord(entry);
        if (record == nullptr) {
            Menu_PlayErrorSound();
            return 1;
        }
        if (g_MenuSourceItemSlot >= 0) {
            // The index comes from two bits and can be 3, which is past the three bonuses, so it
            // is checked before it indexes the array.
            if (g_MenuStatItemStatIndex < kStats) {
                const int32_t s = g_MenuStatItemStatIndex;
                record->bonusStats[s] = static_cast<int16_t>(
                    Menu_StatItemBonusAfter(record->bonusStats[s], s, s, g_MenuStatItemAmount));
            }
            // The item is spent from its own list, which may not be the candidate's, and only
            // after its effect has been written. Resetting the slot to -1 ends the stat item mode,
            // so StatItemRecord and the preview no longer look at the slot just emptied.
            Inv_SelectActiveList(g_MenuSourceItemList);
            Inv_RemoveActiveListItem(g_MenuSourceItemSlot);
            g_MenuSourceItemSlot = -1;
            Inv_RebuildSelectableMask();
            ClosePickPanels();
            MenuWidget_NavScrollTo(kMenuBonusPointsPanel);
            MenuWidget_NavScrollTo(kMenuEnergyStatsPanel);
            if (OnStorageScreen()) {
                if (MenuWidgetNode* side = FindList(kStorageSideMenuList)) MenuWidget_SetCurrentNode(side);
                if (g_MenuEquipMode == kMenuStorageScreenFirst) {
                    MenuWidget_NavScrollTo(kMenuPickListChoice);
                    Menu_ReopenEquipScreen();
                }
            } else {
                ShowBagPanels();
                if (MenuWidgetNode* bag = FindList(kMenuBagPanel)) {
                    // Sets the bag's row count again from the slot limit before handing it the
                    // focus.
                    Draw_SetPrimCallback(bag, Inv_GetIlkaSlotLimit());
                    MenuWidget_SetCurrentNode(bag);
                }
            }
            Menu_PlayConfirmSound();
            return 1;
        }
        if (ToolMode()) {
            // Refused when no tool is left, when the item is locked, or when its group offers
            // nothing to display. The last call runs only if the first two checks pass, and it is
            // what prepares the partners: for a kind-3 item it is asked about mask 62.
            if (ToolsLeft() == 0 || (record->flags & ITEM_FLAG_LOCKED) != 0 || Inv_SetupSlotDisplay(GroupMask(*record)) == 0) {
                Menu_PlayErrorSound();
                return 1;
            }
            Inv_SelectActiveList(Menu_CandidateListSource());
            // Selection 0 is stored with the candidate's list active, because restoring it later
            // has to bring back both the index and the list.
            Inv_RememberSelection(0, entry);
            g_InvItemUsableFlag = record->kind != ITEM_KIND_ARMOR ? 1 : 0;
            // Menu_InitCategoryTabs returns to selection 1 minus this value, so 1 here leads back
            // to selection 0, the item just confirmed.
            g_MenuSelectedItemList = 1;  // an undo comes back to this item
            ClosePickPanels();
            MenuWidgetNode* choice = FindList(kMenuPickListChoice);
            if (MenuWidgetNode* choicePanel = FindPanel(kMenuPickListChoice)) {
                choicePanel->x += kListChoiceToolShift;
            }
            MenuWidgetNode* parent = choice != nullptr ? choice : FindList(kTopList);
            Menu_CreateInventoryListView(parent);
            Menu_CreateEquipItemSelectionView(parent);
            Menu_StepSkillList(FindList(kMenuEquippedPanel), 1);
            // On a storage screen this panel is made later, by Menu_InventoryPageNavHandler, when
            // the player moves from the list choice into the candidates.
            if (!OnStorageScreen()) {
                if (MenuWidgetNode* panel7 = FindPanel(kMenuCandidatePanel)) {
                    MenuWidgetNode* p = MenuWidget_CreateSimpleNode(kMenuCandidateModsPanel, panel7, nullptr, 0);
                    if (MenuWidgetNode* l = MenuWidget_CreateNode(kMenuCandidateModsPanel, p, p)) {
                        l->draw = Menu_SetupSkillSubmenu;
                        Draw_SetPrimCallback(l, 0);
                    }
                }
            }
            if (choice != nullptr) MenuWidget_SetCurrentNode(choice);
            return 1;
        }
        if (BonusMode()) {
            MenuWidget_NavScrollTo(kMenuPickPanel);
            MenuWidget_NavScrollTo(kMenuEnergyStatsPanel);
            MenuWidget_NavScrollTo(kMenuPickListChoice);
            MenuWidgetNode* top = FindList(kTopList);
            MenuWidgetNode* modsPanel = FindPanel(kMenuPickModsPanel);
            MenuWidgetNode* statsPanel = FindPanel(kMenuPickStatsPanel);
            for (MenuWidgetNode* p : {modsPanel, statsPanel}) {
                if (p == nullptr) continue;
                p->x = kBonusPanelsX;
                p->y += kBonusPanelsDrop;
            }
            // Both panels hung on nodes that were just closed, so they are moved under the top
            // list to stay on the screen for spending points.
            if (statsPanel != nullptr) statsPanel->parent = top;
            if (modsPanel != nullptr) modsPanel->parent = top;
            if (MenuWidgetNode* cells = FindList(kMenuPickStatsList)) {
                // The row count decides which bonuses the cursor can reach: one for a melee
                // weapon, two for kind 6 and three for the rest.
                const int32_t rows = record->kind == ITEM_KIND_MELEE ? 1 : record->kind == 6 ? 2 : kStats;
                Draw_SetPrimCallback(cells, rows);
                cells->cursor_x = cells->cursor_y = 0;
                cells->scroll_y = 0;
                MenuWidget_SetCurrentNode(cells);
            }
            Inv_SelectActiveList(Menu_CandidateListSource());
            Inv_RememberSelection(0, entry);
            // Copies the whole record before any points are put into it, so its state at this
            // moment stays available while the original changes.
            g_MenuItemUseSelectedItemSnapshot = *record;
            Menu_PlayConfirmSound();
            return 1;
        }
        Inv_SelectActiveList(Menu_CandidateListSource());
        // The script marks what the naming and slot-adding picks offer by row
        // of the list it built, not by bag entry: a gap in the bag moves them
        // apart.
        const bool selectable = Inv_TestSelectionBit(PickedRow()) != 0;
        // An item the naming pick does not offer falls through to the next test and gets the error
        // sound there, unless the slot-adding mode is also set.
        if (g_MenuItemRenameMode != 0 && selectable) {
            ClosePickPanels();
            Menu_OpenRenameScreen(entry);
            Menu_PlayConfirmSound();
            return 1;
        }
        if (g_MenuItemDiscardMode == 0) {
            Menu_PlayErrorSound();
            return 1;
        }
        // This point is reached only in the slot-adding mode, where a refusal is explained with a
        // message and not just a sound.
        if (!selectable) {
            Menu_CreateNotificationDialog(kNoteNoRoomForSlot, 0);
            Menu_PlayErrorSound();
            return 1;
        }
        // The tail holds 11 codes: a full one takes no further slot, however
        // the entry came to be offered.
        if (record->tailCount >= kModTailBytes) {
            Menu_PlayErrorSound();
            return 1;
        }
        // The dialog answers on a later input, when the cursor can no longer be asked, so the
        // entry is kept for Menu_ItemUseAction.
        s_AddSlotEntry = entry;
        uint8_t* label = g_MenuItemLabelBuffer[0];
        int32_t used = 0;
        label[0] = 0xFF;
        Menu_AppendTextBounded(label, kMenuItemLabelBytes, &used, Text_LookupTable4(kTextSlotQuestion));
        g_MenuItemPrimListHandles[0] = 0;
        Menu_OpenLabelDialog(0, Menu_ItemUseAction);
        return 1;
    }
    if ((events & kCancel) != 0) {
        // On a storage screen cancel only steps back to the list choice; leaving the pick
        // altogether is done by cancelling there. The remaining branches apply where there is no
        // list choice, and each undoes the mode it belongs to.
        if (MenuWidgetNode* choice = FindList(kMenuPickListChoice)) {
            if (list != nullptr) {
                list->cursor_x = -1;
                list->scroll_y = 0;
            }
            MenuWidget_SetCurrentNode(choice);
            Menu_SetEquipPanelsCursorY();
        } else if (g_MenuItemRenameMode != 0 || g_MenuItemDiscardMode != 0) {
            g_MenuItemRenameMode = 0;
            g_MenuItemDiscardMode = 0;
            Inv_SetActiveList(9, nullptr);
        } else if (ToolMode()) {
            // The flag goes first, so whatever is rebuilt by returning to the top list no longer
            // sees tool mode.
            g_MenuLayoutLocked = 0;
            ClosePickPanels();
            MenuWidget_NavScrollTo(kMenuToolCountsPanel);
            BackToTopList();
        } else if (BonusMode()) {
            Menu_ExitBonusPointAllocation();
        } else {
            // Cancelling a stat item leaves it in its list: only the slot being spent is
            // forgotten.
            g_MenuSourceItemSlot = -1;
            ClosePickPanels();
            ShowBagPanels();
            if (MenuWidgetNode* bag = FindList(kMenuBagPanel)) MenuWidget_SetCurrentNode(bag);
        }
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

// The answer to the slot question. A no changes nothing and leaves the pick open. A yes looks the
// record up again from the stored entry and repeats the capacity check right before writing.
void Menu_ItemUseAction(MenuWidgetNode*, int32_t yes) {
    if (yes == 0) return;
    KeepList keep;
    ItemDataRecord* record = CandidateRecord(s_AddSlotEntry);
    if (record == nullptr || record->tailCount >= kModTailBytes) {
        Menu_PlayErrorSound();
        return;
    }
    const int32_t code = Inv_GetActiveListItem(s_AddSlotEntry);
    ClosePickPanels();
    MenuWidget_NavScrollTo(kMenuHelpPanel);
    // The new slot is a zero byte at the end of the used tail. With tailCount 2, tailData[2]
    // becomes 0 and the count 3. The check above keeps the index at 10 or less, inside the 11
    // bytes.
    record->tailData[record->tailCount] = 0;
    ++record->tailCount;
    Menu_CreateItemUsePanel(code);
}

// ---- The list choice of the storage screens ----

int32_t Menu_InventoryPageNavHandler(MenuWidgetNode*, uint32_t events) {
    // Confirm and down both move into the list below. That is the partner list if the tool screen
    // is open and the pick's list otherwise; an empty candidate list is refused, as there would be
    // nothing to put the cursor on.
    if ((events & (kConfirm | kDown)) != 0) {
        if (Inv_GetPackedListCount() == 0) {
            Menu_PlayErrorSound();
            return 1;
        }
        if (MenuWidgetNode* candidates = FindList(kMenuCandidatePanel)) {
            candidates->cursor_x = 0;
            // Only the column is reset. The row from an earlier visit is kept and clamped, as the
            // candidates may have become fewer.
            MenuWidget_ClampCursor(candidates, 0, candidates->cursor_y);
            MenuWidget_SetCurrentNode(candidates);
            // Made on the first move into the candidates and found again on later ones, so going
            // up and down does not stack panels.
            if (FindPanel(kMenuCandidateModsPanel) == nullptr) {
                if (MenuWidgetNode* panel7 = FindPanel(kMenuCandidatePanel)) {
                    MenuWidgetNode* p = MenuWidget_CreateSimpleNode(kMenuCandidateModsPanel, panel7, nullptr, 0);
                    if (MenuWidgetNode* l = MenuWidget_CreateNode(kMenuCandidateModsPanel, p, p)) {
                        l->draw = Menu_SetupSkillSubmenu;
                        Draw_SetPrimCallback(l, 0);
                    }
                }
            }
        } else if (MenuWidgetNode* list = PickList()) {
            list->cursor_x = 0;
            MenuWidget_ClampCursor(list, 0, list->cursor_y);
            MenuWidget_SetCurrentNode(list);
            // A candidate is under the cursor now, so the side panels hidden for the list choice
            // are shown again.
            Menu_AlignEquipPanels();
        }
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        // Closed in both cases: going back to the first pick creates a new list choice, and
        // leaving the screen needs none.
        MenuWidget_NavScrollTo(kMenuPickListChoice);
        if (FindPanel(kMenuCandidatePanel) != nullptr) {
            MenuWidget_NavScrollTo(kMenuEquippedPanel);
            MenuWidget_NavScrollTo(kMenuEquipModsPanel);
            MenuWidget_NavScrollTo(kMenuCandidateModsPanel);
            MenuWidget_NavScrollTo(kMenuCandidatePanel);
            KeepList keep;
            // Selection 0 is the item confirmed earlier, so the pick reopens on it. Tool mode is
            // left set for this; it is cleared only in the other branch, where the whole pick is
            // left.
            ReopenToolPick(Inv_RestoreSelection(0));
        } else {
            ClosePickPanels();
            MenuWidget_NavScrollTo(kMenuToolCountsPanel);
            MenuWidget_NavScrollTo(kMenuEnergyStatsPanel);
            // The modes are cleared before the equip screen is built again, so it does not open in
            // one of them.
            g_MenuItemRenameMode = 0;
            g_MenuLayoutLocked = 0;
            g_MenuItemUseMode = 0;
            Menu_ReopenEquipScreen();
        }
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

// ---- Tool counts ----

int32_t Menu_GetStatBaseValue(int32_t tool) {
    // A tool number outside the table counts as none left. This is also the list's
    // selectionAvailable callback, so it may be given any row.
    if (tool < 0 || tool >= kMenuToolKinds) return 0;
    return g_StatBaseTable[tool];
}

void Menu_CountTools() {
    // The table is indexed by two bits. Bit 0 is the type: 0 for a tool that loses the source
    // item, 1 for one that keeps it. Bit 1 is the place: 0 for the bag, 1 for the storage. Tool 3
    // is thus a keeping tool from the storage. The parity tests elsewhere in this file depend on
    // this layout.
    KeepList keep;
    Inv_SelectActiveList(0);
    // One unlimited tool outweighs any number of ordinary ones: the entry becomes
    // kMenuToolUnlimited instead of a sum.
    g_StatBaseTable[0] = Inv_CountByCategory(ITEM_KIND_TOOL_UNLIMITED) > 0 ? kMenuToolUnlimited
                                                                            : Inv_CountByCategory(ITEM_KIND_TOOL);
    g_StatBaseTable[1] = Inv_CountByCategory(ITEM_KIND_TOOL_KEEP_UNLIMITED) > 0 ? kMenuToolUnlimited
                                                                                : Inv_CountByCategory(ITEM_KIND_TOOL_KEEP);
    if (OnStorageScreen()) {
        g_StatBaseTable[2] = Inv_CountHollisStorageItemType(ITEM_KIND_TOOL_UNLIMITED) > 0
                                 ? kMenuToolUnlimited
                                 : Inv_CountHollisStorageItemType(ITEM_KIND_TOOL);
        g_StatBaseTable[3] = Inv_CountHollisStorageItemType(ITEM_KIND_TOOL_KEEP_UNLIMITED) > 0
                                 ? kMenuToolUnlimited
                                 : Inv_CountHollisStorageItemType(ITEM_KIND_TOOL_KEEP);
    } else {
        // Outside the storage screens stored tools cannot be used. Zeroing their entries also
        // keeps them out of ToolsLeft and of the printed totals.
        g_StatBaseTable[2] = g_StatBaseTable[3] = 0;
    }
}

// Places the panel anew on each draw, because what it sits under changes while it is open: the
// partner list while that is shown, otherwise the modifications of an item. It then prints one
// total for each of the two tool types.
void Menu_DrawItemDetailPanel(MenuWidgetNode* panel) {
    KeepList keep;
    if (panel != nullptr) {
        MenuWidgetNode* panel7 = FindPanel(kMenuCandidatePanel);
        if (panel7 != nullptr && panel7->cursor_y == 0) {
            const int32_t candidates = Inv_GetPackedListCount();
            // Follows the end of the candidate list: 4 candidates give 4 * 16 + 56 = 120, or 100
            // outside the storage screens. From 8 on it stays at 184, since 8 * 16 + 56 is already
            // that value.
            int32_t y = candidates >= kCountsManyCandidates ? kCountsLowest
                                                            : candidates * kCountsRowStep + kCountsBelowCandidates;
            if (!OnStorageScreen()) y -= kCountsOutsideStorageRise;
            panel->y = y;
        } else {
            const MenuWidgetNode* beside = FindPanel(kMenuEquipModsPanel);
            if (beside == nullptr) beside = FindPanel(kMenuPickModsPanel);
            if (beside != nullptr) panel->x = beside->x;
            const ItemDataRecord* item = nullptr;
            MenuWidgetNode* list7 = FindList(kMenuCandidatePanel);
            if (FindList(kMenuDestModsPanel) == nullptr && list7 != nullptr && list7->cursor_x >= 0 &&
                panel7 != nullptr) {
                const int32_t row = MenuWidget_GridCellIndex(list7);
                if (row >= 0 && row < Inv_GetPackedListCount()) item = CandidateRecord(Inv_GetPackedListItem(row));
            } else {
                item = SelectionRecord(0);
            }
            const int32_t tail = item != nullptr ? item->tailCount : 0;
            // Modifications stand two to a line, rounded up. Three of them take (3 + 1) / 2 = 2
            // lines, so y is 108 + 32 = 140; without an item or modifications it is 108.
            panel->y = kCountsBelowMods + kCountsRowStep * ((tail + 1) / 2);
        }
    }
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    const bool storage = OnStorageScreen();
    for (int32_t row = 0; row < 2; ++row) {
        Draw_SetCursor(x + kCountsTextX, y + kCountsTextY + row * kCountsRowStep);
        Draw_PrintTextById(row == 0 ? kTextToolEven : kTextToolOdd);
        Draw_SetCursor(x + kCountsNumberX, y + kCountsTextY + row * kCountsRowStep);
        // Adds bag and storage of one type: row 0 is tools 0 and 2, row 1 is tools 1 and 3. The
        // cap keeps two unlimited entries from adding up to a larger number.
        const int32_t count = std::min(g_StatBaseTable[row] + g_StatBaseTable[row + 2], kMenuToolUnlimited);
        PrintCount(count, storage);
    }
    Draw_SetCursor(x, y);
}

// ---- The tool screen ----

void Menu_ToolDestinationChosen() {
    // Takes the partner under the cursor as selection 1. Selection 0 was stored when the first
    // item was confirmed, and Menu_ConfigureScreen needs both.
    KeepList keep;
    MenuWidgetNode* list7 = FindList(kMenuCandidatePanel);
    const int32_t row = MenuWidget_GridCellIndex(list7);
    const int32_t entry = row >= 0 && row < Inv_GetPackedListCount() ? Inv_GetPackedListItem(row) : -1;
    const ItemDataRecord* record = CandidateRecord(entry);
    // The tools are checked again here, and a locked partner is refused just as a locked first
    // item is.
    if (ToolsLeft() == 0 || record == nullptr || (record->flags & ITEM_FLAG_LOCKED) != 0) {
        Menu_PlayErrorSound();
        return;
    }
    Inv_SelectActiveList(Menu_CandidateListSource());
    Inv_RememberSelection(1, entry);
    MenuWidget_NavScrollTo(kMenuPickListChoice);
    Menu_ConfigureScreen();
    Menu_PlayConfirmSound();
}

void Menu_ToolDestinationCancelled() {
    // Returns to the first pick, with the cursor on the item that was confirmed there.
    KeepList keep;
    ReopenToolPick(Inv_RestoreSelection(0));
}

// Turns the two equipment views into one screen with the items side by side: the first item's
// panels are narrowed and matching ones for the partner are added. The partner's row count comes
// from selection 1, so that must be stored before this runs.
void Menu_ConfigureScreen() {
    MenuWidget_NavScrollTo(kMenuCandidateModsPanel);
    for (int32_t id : {kMenuEquippedPanel, kMenuEquipModsPanel}) {
        if (MenuWidgetNode* p = FindPanel(id)) p->grid_width = kToolScreenWidth;
    }
    MenuWidgetNode* list6 = FindList(kMenuEquipModsPanel);
    if (list6 != nullptr) list6->drawState = kToolScreenModCell;
    // The candidate panel is hidden, not closed; CloseToolScreen removes it later.
    MenuWidget_SetCursorY(FindPanel(kMenuCandidatePanel));
    MenuWidgetNode* panel5 = FindPanel(kMenuEquippedPanel);
    Menu_CreateItemDetailView(FindPanel(kMenuEquipModsPanel));
    Inv_InitHollisStorage();
    Menu_CreateEquipStatsPanel(panel5);
    MenuWidgetNode* list27 = FindList(kMenuEquipStatsCell);
    MenuWidgetNode* list28 = FindList(kMenuDestStatsCell);
    if (list27 != nullptr) {
        list27->cursor_x = list27->cursor_y = 0;
        MenuWidget_SetCurrentNode(list27);
    }
    // Linked only once both cells exist, so the player can move between the two items' stats. The
    // modification lists get the same pair of links in Menu_CreateItemDetailView.
    if (list27 != nullptr && list28 != nullptr) {
        list27->linkedNext = list28;
        list28->linkedPrevious = list27;
    }
    if (MenuWidgetNode* list5 = FindList(kMenuEquippedPanel)) list5->cursor_x = -1;
}

void Menu_CreateItemDetailView(MenuWidgetNode* parent) {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuDestModsPanel, parent, nullptr, 0);
    if (panel == nullptr) return;
    panel->update = Menu_DetailViewInput;
    MenuWidgetNode* list = MenuWidget_CreateNode(kMenuDestModsPanel, panel, panel);
    if (list == nullptr) return;
    list->draw = Menu_DrawUsableItemActionList2;
    list->cursor_x = -1;
    {
        KeepList keep;
        // The row count is taken once, when the view is made. KeepList is needed because reading
        // selection 1 switches the active list.
        Draw_SetPrimCallback(list, Menu_ModificationRowCount(SelectionRecord(1)));
    }
    if (MenuWidgetNode* list6 = FindList(kMenuEquipModsPanel)) {
        list6->linkedNext = list;
        list->linkedPrevious = list6;
    }
}

void Menu_CreateEquipStatsPanel(MenuWidgetNode* parent) {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuDestStatsPanel, parent, nullptr, 0);
    if (panel == nullptr) return;
    panel->update = Menu_EquipStatsInputHandler;
    panel->draw = Menu_DrawEquipStats;
    if (MenuWidgetNode* cell = MenuWidget_CreateNode(kMenuDestStatsCell, panel, panel)) {
        cell->draw = Menu_DrawItemListInvPanel;
        cell->cursor_x = -1;
    }
}

// Draws the partner's stats and its bonuses. Selection 1 is read on each draw and may be in
// another list than the one active, hence the KeepList.
void Menu_DrawEquipStats(MenuWidgetNode*) {
    KeepList keep;
    const ItemDataRecord* record = SelectionRecord(1);
    if (record == nullptr) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Menu_DrawEquipStatsDelta(record);
    Draw_SetCursor(x + kStatBonusX, y + kStatHeadY);
    Draw_AllocSprite(kSpriteBonusHead);
    for (int32_t s = 0; s < kStats; ++s) {
        Draw_SetCursor(x + kStatBonusX, y + kStatIconY + s * kStatRowStep);
        Draw_PrintSignedNumberWidth4(record->bonusStats[s]);
    }
    Draw_SetCursor(x, y);
}

// Tells whether a move with this tool leads to the question or to the cannot-transfer message.
// Status 2 passes only with even tools, kModMoveArmourKeepsRoom only with odd ones and not for
// codes 8 to 10. With that armour status, tool 1 and code 9 are refused, while tool 1 and code 7
// are asked about.
bool Menu_ToolMoveAsks(int32_t status, int32_t tool, int32_t code) {
    if (status == kModMoveAllowed) return true;
    if (status == 2) return (tool & 1) == 0;
    if (status == kModMoveArmourKeepsRoom) return (tool & 1) != 0 && (code < 8 || code > 10);
    return false;
}

void Menu_OpenItemList() {
    KeepList keep;
    MenuWidgetNode* current = g_MenuWidgetCurrentNode;
    if (current == nullptr) return;
    int32_t which = 0;
    int32_t slot = -1;
    // The focused list tells both what moves and from which item. Its id gives the side, 0 or 1,
    // and `slot` stays -1 when the stats are to move instead of one modification.
    switch (current->selected_base) {
    case kMenuDestModsPanel: which = 1; slot = MenuWidget_GridCellIndex(current); break;
    case kMenuEquipModsPanel: which = 0; slot = MenuWidget_GridCellIndex(current); break;
    case kMenuEquipStatsCell: which = 0; break;
    case kMenuDestStatsCell: which = 1; break;
    default: return;
    }
    const ItemDataRecord* record = SelectionRecord(which);
    if (record == nullptr) {
        Menu_PlayErrorSound();
        return;
    }
    // The byte naming what moves: a modification's code, or for the stats
    // the modification count (a record without modifications moves nothing).
    int32_t byte = record->tailCount;
    if (slot >= 0) byte = slot < Menu_ModificationRowCount(record) ? record->tailData[slot] : 0;
    // A zero byte is an empty modification slot, so there is nothing in it to move.
    if (byte == 0) {
        Menu_PlayErrorSound();
        return;
    }
    // Side and slot are kept in globals because the question and the transfer itself run on later
    // inputs, when another list has the focus.
    g_MenuSelectedItemList = which;
    g_MenuSelectedItemSlot = slot;
    const int32_t status = Inv_CheckItemEquippable(which, slot);
    s_MoveStatus = status;
    s_MoveCode = byte & kModCodeMask;
    // Three statuses go on to choosing a tool. The others end here with a message, before a tool
    // is asked for or spent.
    switch (status) {
    case kModMoveNoRoomInBag: Menu_CreateItemList(); return;
    case kModMoveAllowed:
    case 2:
    case kModMoveArmourKeepsRoom: break;
    case kModMoveAlreadyHeld:
        Menu_CreateNotificationDialog(kNoteAlreadyHeld, 0);
        return;
    default:
        Menu_CreateNotificationDialog(kToolRefusedNotification, 0);
        return;
    }
    g_InvItemUsableFlag = record->kind != ITEM_KIND_ARMOR ? 1 : 0;
    int32_t usable = 0;
    for (int32_t t = 0; t < 3; ++t) usable += g_StatBaseTable[t] > 0 ? 1 : 0;
    // True exactly when at least two of the four tools are available: two among the first three,
    // or the fourth plus one of them. With tools 1 and 3 in stock, `usable` is 1 and the second
    // half decides.
    const bool choose = usable >= 2 || (g_StatBaseTable[3] > 0 && usable >= 1);
    if (choose) {
        MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuToolChoicePanel, g_MenuWidgetCurrentNode, nullptr, 1);
        if (panel != nullptr) {
            panel->update = Menu_InventoryItemHandler;
            panel->draw = Menu_DrawEquipScreenHeader;
            if (OnStorageScreen()) panel->visible_rows += kToolChoiceStorageGrow;
            if (MenuWidgetNode* list = MenuWidget_CreateNode(kMenuToolChoicePanel, panel, panel)) {
                list->draw = Menu_DrawScreenModeList;
                list->selectionAvailable = Menu_GetStatBaseValue;
                // A row number is used directly as the tool number, so the two bag tools come
                // first and the stored ones are added only on a storage screen.
                Draw_SetPrimCallback(list, OnStorageScreen() ? kMenuToolKinds : 2);
                if (OnStorageScreen()) list->x += kToolChoiceStorageShift;
                MenuWidget_SetCurrentNode(list);
            }
        }
    } else {
        // Finds the single available tool. With only tool 3 in stock the loop passes 0, 1 and 2
        // and stops at the last index, which it never exceeds.
        int32_t tool = 0;
        while (tool < kMenuToolKinds - 1 && g_StatBaseTable[tool] <= 0) ++tool;
        g_MenuSelectedItemIndex = tool;
        if (Menu_ToolMoveAsks(status, tool, s_MoveCode)) {
            Menu_CreateItemActionSubmenu();
        } else {
            Menu_CreateItemList();
        }
    }
    Menu_PlayConfirmSound();
}

int32_t Menu_InventoryItemHandler(MenuWidgetNode*, uint32_t events) {
    if ((events & kConfirm) != 0) {
        const int32_t tool = MenuWidget_GridCellIndex(FindList(kMenuToolChoicePanel));
        if (Menu_GetStatBaseValue(tool) <= 0) {
            Menu_PlayErrorSound();
            return 1;
        }
        g_MenuSelectedItemIndex = tool;
        // The tool is known only now, so the status stored earlier is tested against it: an even
        // tool cannot be used with kModMoveArmourKeepsRoom and gets the message instead of the
        // question.
        if ((tool & 1) != 0 || s_MoveStatus != kModMoveArmourKeepsRoom) {
            Menu_CreateItemActionSubmenu();
        } else {
            Menu_CreateItemList();
        }
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        MenuWidget_NavScrollTo(kMenuToolChoicePanel);
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

void Menu_DrawEquipScreenHeader(MenuWidgetNode* panel) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_SetCursor(x, y + kHeadDrop);
    Draw_PrintCenteredTextInWidth(Text_LookupTable4(kTextToolChoiceHead), panel != nullptr ? panel->grid_width : 0);
    if (OnStorageScreen()) {
        Draw_SetColor(kStorageHeadColour);
        Draw_SetCursor(x + kStorageHeadX, y + kStorageHeadY);
        Draw_PrintTextById(kTextStorageHeadFirst);
        Draw_SetCursor(x + kStorageHeadX, y + kStorageHeadY + kCountsRowStep);
        Draw_PrintTextById(kTextStorageHeadSecond);
        Draw_SetColor(kPlainColour);
    }
    Draw_SetCursor(x, y);
}

void Menu_DrawScreenModeList(MenuWidgetNode* list) {
    s_ToolChoiceList = list;
    MenuWidget_DrawList(list, Menu_DrawScreenModeItem);
    s_ToolChoiceList = nullptr;
}

void Menu_DrawScreenModeItem(int32_t row) {
    if (row < 0 || row >= kMenuToolKinds) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_PrintTextById((row & 1) == 0 ? kTextToolEven : kTextToolOdd);
    Draw_SetCursor(x + kToolChoiceNumberX, y);
    // Rows 2 and 3 are the stored tools and use the wide number field whatever their count.
    PrintCount(g_StatBaseTable[row], row >= 2);
    Draw_SetCursor(x, y);
}

void Menu_CreateItemActionSubmenu() {
    MenuWidgetNode* panel =
        MenuWidget_CreateSimpleNode(kMenuTransferQuestionPanel, g_MenuWidgetCurrentNode, nullptr, 1);
    if (panel == nullptr) return;
    panel->update = Menu_StepSkillSelect;
    panel->draw = Menu_DrawItemActionSubmenu;
    // An odd tool keeps the source item, so the question lacks the two lines about losing it; 28
    // is exactly two line steps of 14.
    if ((g_MenuSelectedItemIndex & 1) != 0) panel->visible_rows -= kQuestionOddShrink;
    if (MenuWidgetNode* list = MenuWidget_CreateNode(kMenuTransferQuestionPanel, panel, panel)) {
        list->draw = Menu_DrawActionOptionList;
        MenuWidget_SetCurrentNode(list);
    }
}

void Menu_DrawItemActionSubmenu(MenuWidgetNode*) {
    KeepList keep;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_SetCursor(x + kQuestionInset, y + kQuestionInset);
    const ItemDataRecord* record = SelectionRecord(g_MenuSelectedItemList);
    const int32_t tool = g_MenuSelectedItemIndex;
    if (g_MenuSelectedItemSlot < 0 || record == nullptr) {
        Draw_PrintTextById(kTextMoveStats);
    } else {
        // The slot is clamped to the tail's 11 bytes before indexing. Code 5 then gives sprite 5 +
        // 34 = 39 on a weapon and 5 + 54 = 59 on armour.
        const int32_t code = record->tailData[std::clamp(g_MenuSelectedItemSlot, 0, kModTailBytes - 1)] & kModCodeMask;
        Draw_AllocSprite(code + (record->kind == ITEM_KIND_ARMOR ? kArmourModSprite : kWeaponModSprite));
        Draw_SetCursor(x + kQuestionInset + kQuestionAfterSprite, y + kQuestionInset);
    }
    Draw_PrintTextById(kTextMoveWithTool + (tool & 1));
    int32_t lineY = y + kQuestionInset;
    // Even tools cost the source item, so its name and the warning go in between. The last line
    // ends up at y + 4 + 28 + 20 = y + 52 for them and at y + 24 for odd tools.
    if ((tool & 1) == 0) {
        lineY += kLineStep;
        Draw_SetCursor(x + kQuestionInset, lineY);
        const int32_t index = Inv_RestoreSelection(g_MenuSelectedItemList);
        if (Inv_LookupActiveListData(index) != nullptr) Menu_DrawActiveListSlot(index);
        lineY += kLineStep;
        Draw_SetCursor(x + kQuestionInset, lineY);
        Draw_PrintTextById(kTextSourceLost);
    }
    Draw_SetCursor(x + kQuestionInset, lineY + kQuestionLastDrop);
    Draw_PrintTextById(kTextQuestionLast);
    Draw_SetCursor(x, y);
}

int32_t Menu_StepSkillSelect(MenuWidgetNode*, uint32_t events) {
    const bool confirm = (events & kConfirm) != 0;
    // Row 0 is yes. Any other row falls through to the code shared with cancel, so answering no
    // and backing out do the same.
    if (confirm && MenuWidget_GridCellIndex(FindList(kMenuTransferQuestionPanel)) == 0) {
        MenuWidget_NavScrollTo(kMenuTransferQuestionPanel);
        const int32_t which = g_MenuSelectedItemList;
        const int32_t tool = g_MenuSelectedItemIndex;
        const int32_t count = Menu_GetStatBaseValue(tool);
        int32_t other = -1;
        int32_t entries[2] = {-1, -1};
        int32_t lists[2] = {0, 0};
        {
            KeepList keep;
            // Entries and lists are read before the transfer, which can take the source item away.
            // Restoring a selection switches the active list, and that is how `lists` is filled;
            // the inner scope puts the original list back before the transfer runs.
            for (int32_t s = 0; s < 2; ++s) {
                entries[s] = Inv_RestoreSelection(s);
                lists[s] = Inv_IsActiveListOverrideSelected();
            }
            // The item on the other side, the one that receives. It is what the reopened pick puts
            // its cursor on, since the source may be gone.
            other = entries[1 - which];
        }
        // A tool is used up only if the transfer reports success and the tool is not an unlimited
        // one. Only the table is lowered here; `count` was read before the transfer.
        if (Inv_TransferItemBetweenLists(which, g_MenuSelectedItemSlot, tool, count) != 0 &&
            count != kMenuToolUnlimited && tool >= 0 && tool < kMenuToolKinds && g_StatBaseTable[tool] > 0) {
            --g_StatBaseTable[tool];
        }
        CloseToolScreen();
        ReopenToolPick(other);
        // The equipment the bag wears may have changed.
        for (int32_t s = 0; s < 2; ++s) {
            // The equipped slots are bag positions, so entries from the override list are skipped:
            // the same number there would be a different item.
            if (lists[s] != 0 || entries[s] < 0) continue;
            if (entries[s] == Ilka().equipped_weapon_slot) Inv_SetActiveList(2, nullptr);
            if (entries[s] == Ilka().equipped_armor_slot) Inv_SetActiveList(3, nullptr);
        }
        Menu_PlayConfirmSound();
        return 1;
    }
    if (confirm || (events & kCancel) != 0) {
        MenuWidget_NavScrollTo(kMenuTransferQuestionPanel);
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

// Picks the sprite from the first modification byte between 0xA0 and 0xBF. For 0xA3 that is 55 + 3
// - 1 = 57. Without armour, or with a full tail holding no such byte, it is the base sprite 55.
int32_t Menu_CannotTransferSprite(const ItemDataRecord* armour) {
    if (armour == nullptr) return kSpriteCannotTransferBase;
    const int32_t count = std::clamp<int32_t>(armour->tailCount, 0, kModTailBytes);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t b = armour->tailData[i];
        if (b >= 0xA0 && b <= 0xBF) return kSpriteCannotTransferBase + (b & kModCodeMask) - 1;
    }
    // Without such a modification the empty slot after the last one names
    // the sprite; a full tail has none.
    if (count >= kModTailBytes) return kSpriteCannotTransferBase;
    // The index is at most 10 here because of the check above. A zero byte in that slot gives 55 +
    // 0 - 1 = 54.
    return kSpriteCannotTransferBase + (armour->tailData[count] & kModCodeMask) - 1;
}

void Menu_CreateItemList() {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuCannotTransferPanel, g_MenuWidgetCurrentNode, nullptr, 1);
    if (panel == nullptr) return;
    panel->visible_rows += kCannotGrow;
    panel->grid_width = kCannotWidth;
    panel->x = kCannotX;
    panel->draw = Menu_DrawItemListHeader;
    panel->update = Menu_HandleDeferredCallbackInput;
    // Cleared because the panel uses the shared handler for deferred callbacks; one left over from
    // an earlier dialog must not run when this message is dismissed.
    g_MenuDeferredCallback = nullptr;
    if (MenuWidgetNode* list = MenuWidget_CreateNode(kMenuCannotTransferPanel, panel, panel)) {
        list->x = kCannotListX;
        list->y += kCannotListDrop;
        list->draw = Menu_DrawNotificationDialogContent;
        Draw_SetPrimCallback(list, 1);
        MenuWidget_SetCurrentNode(list);
    }
}

void Menu_DrawItemListHeader(MenuWidgetNode*) {
    KeepList keep;
    // The equipped armour slot is a bag position, so the bag is selected whatever list the moved
    // item is in. The sprite comes from the armour being worn, not from the item the player tried
    // to move.
    Inv_SelectActiveList(0);
    const int32_t slot = Ilka().equipped_armor_slot;
    const ItemDataRecord* armour = slot >= 0 ? Inv_LookupActiveListData(slot) : nullptr;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_SetCursor(x + kQuestionInset, y + kQuestionInset);
    Draw_AllocSprite(Menu_CannotTransferSprite(armour));
    Draw_SetCursor(x + kCannotTextX, y + kQuestionInset);
    Draw_PrintTextById(kTextCannotTransferFirst);
    Draw_SetCursor(x + kCannotTextX, y + kQuestionInset + kCannotSecondLine);
    Draw_PrintTextById(kTextCannotTransferSecond);
    Draw_SetCursor(x, y);
}

void Menu_DrawNotificationDialogContent(MenuWidgetNode* list) {
    MenuWidget_DrawList(list, Menu_DrawNotificationItem);
}

void Menu_DrawNotificationItem(int32_t) { Draw_PrintTextById(kTextCannotTransferRow); }

// Shared input of the partner's stats cell and modification list. `other` is the list above, or
// null when there is none, and then up is left unconsumed. Confirm passes on no arguments:
// Menu_OpenItemList works out what moves from the node with the focus.
int32_t Menu_InventoryNavigate(MenuWidgetNode* list, MenuWidgetNode* other, uint32_t events) {
    if ((events & kConfirm) != 0) {
        Menu_OpenItemList();
        return 1;
    }
    if ((events & kCancel) != 0) {
        Menu_InitCategoryTabs();
        Menu_PlayCancelSound();
        return 1;
    }
    if ((events & kUp) != 0 && other != nullptr) {
        if (list != nullptr) list->cursor_x = -1;
        // Coming from below, the cursor lands on the last row of the list above.
        MenuWidget_ClampCursor(other, 0, other->y_limit - 1);
        MenuWidget_SetCurrentNode(other);
        Menu_PlayMoveSound();
        return 1;
    }
    return 0;
}

int32_t Menu_DetailViewInput(MenuWidgetNode*, uint32_t events) {
    return Menu_InventoryNavigate(FindList(kMenuDestModsPanel), FindList(kMenuDestStatsCell), events);
}

// Down is handled here and the rest is shared. The list above is null because the stats are at the
// top of their column.
int32_t Menu_EquipStatsInputHandler(MenuWidgetNode*, uint32_t events) {
    if ((events & kDown) != 0) {
        MenuWidgetNode* mods = FindList(kMenuDestModsPanel);
        // Without modification rows there is nowhere to go, so the press is consumed in silence
        // and the cursor stays on the stats.
        if (mods == nullptr || mods->y_limit <= 0) return 1;
        if (MenuWidgetNode* cell = FindList(kMenuDestStatsCell)) cell->cursor_x = -1;
        mods->cursor_x = mods->cursor_y = 0;
        mods->scroll_y = 0;
        MenuWidget_SetCurrentNode(mods);
        Menu_PlayMoveSound();
        return 1;
    }
    return Menu_InventoryNavigate(FindList(kMenuDestStatsCell), nullptr, events);
}

void Menu_InitCategoryTabs() {
    KeepList keep;
    Inv_BuildStorageDisplay();
    // Goes back to the item opposite the side last used: 1 gives selection 0, and 0 gives
    // selection 1. The value is clamped so the result is always one of the two. It is read before
    // the screen is closed and then handed to the reopened pick.
    const int32_t back = Inv_RestoreSelection(1 - std::clamp(g_MenuSelectedItemList, 0, 1));
    CloseToolScreen();
    MenuWidget_NavScrollTo(kMenuCannotTransferPanel);
    ReopenToolPick(back);
}
