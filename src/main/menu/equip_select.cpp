// The weapon and armour screens: the equipped item (panel 5) with its stats
// and its modifications (panel 6), the candidates (panel 7) with a live
// comparison of the one under the cursor and its modifications (list 53),
// the battle question and the equip itself.
#include "menu/equip_select.h"

#include <algorithm>

#include "battle/battle.h"
#include "battle/battle_commands.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "host/vn_hooks.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "item/item_actions.h"
#include "menu/equip_screen.h"
#include "menu/help_panel.h"
#include "menu/input_queue.h"
#include "menu/item_pick.h"
#include "menu/save_screens.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/widget.h"

// Record whose modification rows were set up last. DrawModifications writes it even when the list
// is missing, and it may be null; Menu_DrawActionCodeItem falls back to it when it runs outside a
// DrawModifications pass.
ItemDataRecord* g_MenuActionItemData;
// Record shown by the detail panel. Menu_CreateItemUsePanel sets it before creating any widget,
// because the draw callbacks and Menu_HandleItemInput take no record of their own and read it from
// here.
ItemDataRecord* g_MenuSelectedItemData;

namespace {

constexpr uint32_t kConfirm = kMenuEventConfirm;
constexpr uint32_t kCancel = kMenuPadCancel;
constexpr uint32_t kUp = kMenuPadUp;
constexpr uint32_t kDown = kMenuPadDown;

constexpr int32_t kTopList = 0;
constexpr int32_t kFoundItemsList = 13;
constexpr int32_t kBonusPickList = 16;
constexpr int32_t kToolScreenList = 11;
constexpr int32_t kStorageListChoice = 54;
constexpr int32_t kStorageDrop = 20;  // the candidates sit lower on a storage screen

constexpr int32_t kTextNothingEquipped = 57;
constexpr int32_t kTextEquipQuestion = 113;

// Modification rows.
constexpr int32_t kSpriteEmptyModSlot = 70;
// A modification's sprite is the base plus its code, and code 0 draws nothing. Code 3 is sprite 37
// on a weapon and 57 on an armour.
constexpr int32_t kWeaponModSpriteBase = 34;
constexpr int32_t kArmourModSpriteBase = 54;
// Keeps the low five bits of a modification byte, so 0x43 gives code 3.
constexpr int32_t kModCodeBits = 31;

// Stats: icons at (4, 28), 14 pixels apart; the figures to their right.
constexpr int32_t kStats = 3;
constexpr int32_t kWeaponStatIcon = 124;
constexpr int32_t kArmourStatIcon = 127;
constexpr int32_t kStatIconX = 4;
constexpr int32_t kStatIconY = 28;
// The three rows sit at 28, 42 and 56 below the panel's corner. The icons, totals, base, bonus and
// comparison columns all derive their rows from the same two constants, so they stay level.
constexpr int32_t kStatRowStep = 14;
constexpr int32_t kStatTotalX = 22;
constexpr int32_t kStatBaseX = 60;
constexpr int32_t kStatBonusX = 96;
constexpr int32_t kStatHeadY = 14;
constexpr int32_t kSpriteBaseHead = 135;
constexpr int32_t kSpriteBonusHead = 136;
constexpr int32_t kCompareArrowX = 58;
constexpr int32_t kCompareTotalX = 72;
constexpr int32_t kSpriteArrow = 34;
constexpr int32_t kNoItemRaise = 5;
constexpr uint32_t kPlainColour = 0x808080;

// Detail panel.
constexpr int32_t kDetailWidth = 128;
constexpr int32_t kDetailDx = 68;
constexpr int32_t kDetailDy = 20;
constexpr int32_t kDetailModCellWidth = 62;
constexpr int32_t kDetailIconX = 6, kDetailIconY = 6;
constexpr int32_t kDetailTextX = 4, kDetailTextY = 4;

constexpr int32_t kArmourChangeRefused = 29;
constexpr int32_t kToolCountsX = 180, kToolCountsY = 164;

// Mode flags of the other item screens that share these widgets.
bool ToolMode() { return g_MenuLayoutLocked != 0; }
bool BonusPointMode() { return g_MenuItemUseMode != 0; }
// Chooses between the weapon and the armour variant of every shared widget here.
// Menu_CreateItemUsePanel also writes the flag, to match the item it shows.
bool Weapons() { return g_InvItemUsableFlag != 0; }

// A panel and the list inside it share one id and differ only by mode, so the two finders are not
// interchangeable. A widget that is not open comes back as null, which callers use as the test for
// which screen is up.
MenuWidgetNode* FindList(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, id); }
MenuWidgetNode* FindPanel(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, id); }

// Keeps whichever list (bag or override) was active across a drawing or a
// handler that selects another.
class KeepList {
public:
    // The active list is global state that lookups and selections read. Restoring it in the
    // destructor covers the early returns in the draw callbacks too.
    KeepList() : before_(Inv_IsActiveListOverrideSelected()) {}
    ~KeepList() { Inv_SelectActiveList(before_); }
    KeepList(const KeepList&) = delete;
    KeepList& operator=(const KeepList&) = delete;

private:
    int32_t before_;
};

IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }

// An index into the bag (list 0), negative when nothing is equipped. It means nothing against an
// entry of the other list, so comparisons must know which list the entry came from.
int32_t EquippedSlot() { return Weapons() ? Ilka().equipped_weapon_slot : Ilka().equipped_armor_slot; }

// The bag record at `slot`, null for none.
ItemDataRecord* BagRecord(int32_t slot) {
    // Leaves the bag selected on return; a caller that needs the earlier list must hold a
    // KeepList.
    Inv_SelectActiveList(0);
    return slot >= 0 ? Inv_LookupActiveListData(slot) : nullptr;
}

// The record of remembered selection `which` (0 the item at the top, 1 the
// candidate).
ItemDataRecord* SelectionRecord(int32_t which) {
    // The restore comes first because the lookup reads the active list, and callers take the list
    // active after a restore to be the remembered item's own.
    const int32_t index = Inv_RestoreSelection(which);
    return index >= 0 ? Inv_LookupActiveListData(index) : nullptr;
}

// Fills the one shared packed list that the rows of list 7 index. A row number is only valid
// against the latest build, so the list's row count has to be set again after each rebuild.
void BuildCandidates() {
    KeepList keep;
    if (ToolMode()) {
        // The destinations of a tool: the other items with modifications of
        // the source's group.
        const ItemDataRecord* source = SelectionRecord(0);
        const int32_t sourceIndex = Inv_RestoreSelection(0);
        // The list built here is the bag, so the source is left out only when it lies in the bag
        // itself. An index from the other list would drop an unrelated bag item that happens to
        // have the same number.
        const int32_t excluded = Inv_IsActiveListOverrideSelected() == 0 ? sourceIndex : -1;
        Inv_SelectActiveList(0);
        uint32_t group = 0;
        // Kinds 1 to 5 count as one group: bits 1 to 5 add up to 62. Any other kind stands alone,
        // so kind 8 gives 1 << 8 = 256. Without a source the mask stays 0.
        if (source != nullptr) group = source->kind >= 1 && source->kind <= 5 ? 62u : 1u << (source->kind & 31);
        Inv_BuildFilteredPackedListExcluding(group, excluded);
        return;
    }
    Inv_SelectActiveList(0);
    Inv_BuildFilteredPackedList(Weapons() ? kMenuWeaponCandidateMask : kMenuArmourCandidateMask);
}

// The list the candidate rows come from while they are drawn (0 the bag).
int32_t s_CandidateSource;

// The record of entry `index` of the candidates' list, null for none.
ItemDataRecord* SourceRecord(int32_t index) {
    // Selects the candidates' list and leaves it selected, so callers wrap it in a KeepList.
    Inv_SelectActiveList(Menu_CandidateListSource());
    return index >= 0 ? Inv_LookupActiveListData(index) : nullptr;
}

// The candidate under list 7's cursor (an entry of the candidates' list),
// -1 without one.
int32_t CandidateUnderCursor() {
    MenuWidgetNode* list = FindList(kMenuCandidatePanel);
    const int32_t row = MenuWidget_GridCellIndex(list);
    // The cursor may be outside the list (negative row) or past the end after a rebuild made it
    // shorter. Both give -1, which the record lookups here turn into null.
    if (row < 0 || row >= Inv_GetPackedListCount()) return -1;
    return Inv_GetPackedListItem(row);
}

bool IsCurrent(int32_t listId) {
    const MenuWidgetNode* list = FindList(listId);
    // The null test matters: with no current node, a list that is not open would otherwise compare
    // equal and count as current.
    return list != nullptr && list == g_MenuWidgetCurrentNode;
}

// Modification rows: the record and whether it is an armour, for the row
// callback.
const ItemDataRecord* s_ModRecord;
// Worked out once per list, so each row can choose its sprite base without testing the record's
// kind again.
bool s_ModArmour;
// The candidate list being drawn (7, or 13 for the item pick).
int32_t s_CandidateListId = -1;

void DrawModifications(MenuWidgetNode* list, ItemDataRecord* record) {
    g_MenuActionItemData = record;
    if (list == nullptr) return;
    // The row count must be set before drawing, since the same list can show a different record
    // from one frame to the next. A null record gives zero rows.
    Draw_SetPrimCallback(list, Menu_ModificationRowCount(record));
    s_ModRecord = record;
    s_ModArmour = record != nullptr && record->kind == ITEM_KIND_ARMOR;
    MenuWidget_DrawList(list, Menu_DrawActionCodeItem);
    // Cleared as soon as the rows are drawn, so no stale record outlives the pass.
    s_ModRecord = nullptr;
}

// Closes the candidate side before the equipped side, the candidate modifications first because
// their panel is a child of panel 7. Only then does the cursor go back to the top list and the
// view beneath get rebuilt.
void CloseEquipScreen() {
    MenuWidget_NavScrollTo(kMenuCandidateModsPanel);
    MenuWidget_NavScrollTo(kMenuCandidatePanel);
    MenuWidget_NavScrollTo(kMenuEquipModsPanel);
    MenuWidget_NavScrollTo(kMenuEquippedPanel);
    if (MenuWidgetNode* top = FindList(kTopList)) MenuWidget_SetCurrentNode(top);
    Menu_CreateBonusPointAllocationView();
}

// A negative cursor_x means the cursor is not in that list. List 5 is preferred; list 6 gets the
// focus only when list 5 is missing or holds no cursor.
void ShowEquippedCursor() {
    MenuWidgetNode* list5 = FindList(kMenuEquippedPanel);
    MenuWidgetNode* list6 = FindList(kMenuEquipModsPanel);
    if (list5 != nullptr && list5->cursor_x >= 0) {
        MenuWidget_SetCurrentNode(list5);
    } else if (list6 != nullptr) {
        MenuWidget_SetCurrentNode(list6);
    }
}

// Fits the equip handler to the dialog's callback by dropping its result.
void EquipConfirmAnswer(MenuWidgetNode* panel, int32_t yes) { Menu_OnEquipConfirm(panel, yes); }

// Three outcomes: without `keep` the column layout is cleared, for armour it is tied to
// `armourSlot`, and for weapons it stays as the node was created. Callers test or override
// cursor_x only after this call.
void SetCursorMemory(MenuWidgetNode* list, int32_t armourSlot, bool keep) {
    if (list == nullptr) return;
    if (!keep) {
        MenuWidget_ClearColumnLayout(list);
    } else if (!Weapons()) {
        MenuWidget_SetColumnLayout(list, armourSlot);
    }
}

// The totals' deltas, then the base and bonus columns under their heads, for
// one record at the panel's corner (x, y).
void DrawStatColumns(const ItemDataRecord* record, int32_t x, int32_t y) {
    // This helper draws from the text cursor, not from x and y, so the cursor must still be at the
    // panel's corner here. The columns after it leave the cursor moved, and callers put it back.
    Menu_DrawEquipStatsDelta(record);
    Menu_DrawItemStatColumns(record, x, y);
}

}  // namespace

// Needs a non-null record and leaves the text cursor on the last figure printed.
void Menu_DrawItemStatColumns(const ItemDataRecord* record, int32_t x, int32_t y) {
    Draw_SetCursor(x + kStatBaseX, y + kStatHeadY);
    Draw_AllocSprite(kSpriteBaseHead);
    Draw_SetCursor(x + kStatBonusX, y + kStatHeadY);
    Draw_AllocSprite(kSpriteBonusHead);
    for (int32_t s = 0; s < kStats; ++s) {
        const int32_t rowY = y + kStatIconY + s * kStatRowStep;
        Draw_SetCursor(x + kStatBaseX, rowY);
        Draw_PrintNumberWidth4(record->baseStats[s]);
        Draw_SetCursor(x + kStatBonusX, rowY);
        Draw_PrintSignedNumberWidth4(record->bonusStats[s]);
    }
}

// ---- Opening ----

void Menu_CreateInventoryListView(MenuWidgetNode* parent) {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuEquipModsPanel, parent, nullptr, 0);
    if (panel == nullptr) return;
    panel->disabled = 1;
    panel->update = Menu_InventoryPageInputHandler;
    MenuWidgetNode* list = MenuWidget_CreateNode(kMenuEquipModsPanel, panel, panel);
    if (list == nullptr) return;
    list->draw = Menu_DrawUsableItemActionList;
    list->layout_flags |= kMenuLayoutNoPressedLook;
    SetCursorMemory(list, kMenuArmourModsSlot, !ToolMode());
    // The list takes the focus only if it holds the cursor. Otherwise the focus stays where it was
    // and the modifications are merely shown.
    if (list->cursor_x >= 0) MenuWidget_SetCurrentNode(list);
}

void Menu_CreateEquipItemSelectionView(MenuWidgetNode* parent) {
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuEquippedPanel, parent, nullptr, 0);
    if (panel == nullptr) return;
    panel->disabled = 1;
    panel->update = Menu_StepSkillScreen;
    panel->draw = Menu_StepEquipSlotSelect;
    MenuWidgetNode* list = MenuWidget_CreateNode(kMenuEquippedPanel, panel, panel);
    // The cell's row callback is empty; the figures in that area are drawn by the panel's own
    // callback, Menu_StepEquipSlotSelect.
    if (MenuWidgetNode* cell = MenuWidget_CreateNode(kMenuEquipStatsCell, panel, panel)) {
        cell->draw = Menu_DrawItemListInvPanel;
    }
    if (list == nullptr) return;
    list->draw = Menu_DrawSoundTestList;
    // A single row, the item at the top. It is drawn even with nothing equipped, when it carries a
    // text instead.
    Draw_SetPrimCallback(list, 1);
    SetCursorMemory(list, kMenuArmourEquippedSlot, !ToolMode());
    if (list->cursor_x >= 0) MenuWidget_SetCurrentNode(list);
}

void Menu_StepSkillList(MenuWidgetNode* parent, int32_t focus) {
    BuildCandidates();
    const int32_t count = Inv_GetPackedListCount();
    // Checked before any widget exists, so a refusal leaves nothing to undo. The storage screens
    // open even when empty, because Menu_DrawEquipSelectionList rebuilds the rows there whenever
    // the list choice holds its cursor.
    if (g_MenuEquipMode == 0 && count == 0) {
        Menu_PlayErrorSound();
        return;
    }
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuCandidatePanel, parent, nullptr, 0);
    if (panel == nullptr) return;
    panel->update = Menu_StepEquipConfirm;
    MenuWidgetNode* list = MenuWidget_CreateNode(kMenuCandidatePanel, panel, panel);
    if (list == nullptr) return;
    list->draw = Menu_DrawEquipSelectionList;
    // Tool mode keeps no memory for the weapons; the armour keeps slot 19.
    SetCursorMemory(list, kMenuArmourCandidateSlot, !(ToolMode() && Weapons()));
    if (focus == 1) {
        list->cursor_x = 0;
        MenuWidget_SetCurrentNode(list);
    } else {
        // Without the focus the candidates are only displayed; the cursor enters them later,
        // through confirm in Menu_StepSkillScreen.
        list->cursor_x = -1;
    }
    if (list->cursor_y < 0) list->cursor_y = 0;
    Draw_SetPrimCallback(list, count);
    // Comes after the focus step and overrides its cursor: on a storage screen the list opens
    // without one, and the panel moves down by 20.
    if (g_MenuEquipMode != 0) {
        list->cursor_x = -1;
        panel->y += kStorageDrop;
    }
    if (ToolMode()) {
        if (MenuWidgetNode* counts = FindPanel(kMenuToolCountsPanel)) {
            counts->x = kToolCountsX;
            counts->y = kToolCountsY;
        }
    }
    Menu_PlayConfirmSound();
}

// ---- Rows and lists ----

int32_t Menu_ModificationRowCount(const ItemDataRecord* record) {
    if (record == nullptr) return 0;
    // Bounds the stored count to what the panel can show, so a record with an odd count neither
    // yields a negative number of rows nor runs past the maximum.
    return std::clamp(int32_t(record->tailCount), 0, kMenuModificationRowsMax);
}

void Menu_DrawSoundTestList(MenuWidgetNode* list) {
    KeepList keep;
    MenuWidget_DrawList(list, Menu_SoundTestSelect);
}

// Draws the single row of the equipped item, and also shows or hides the modifications panel
// beneath it to match. The caller's KeepList undoes the list selection made here.
void Menu_SoundTestSelect(int32_t) {
    int32_t slot = EquippedSlot();
    const int32_t dimmed = g_DrawTextDimmed;
    if (ToolMode()) {
        // Tool mode shows the remembered source instead of the equipped item, and the source may
        // lie in either list, so the bag is not forced here.
        slot = Inv_RestoreSelection(0);
    } else {
        Inv_SelectActiveList(0);
        // The row dims under the same condition that makes Menu_StepSkillScreen refuse confirm.
        if (Battle_IsInputAllowedWrapped() == 0) g_DrawTextDimmed = 1;
    }
    MenuWidgetNode* mods = FindPanel(kMenuEquipModsPanel);
    if (slot < 0 || Inv_LookupActiveListData(slot) == nullptr) {
        // Nothing to show modifications of: the panel goes, and a cursor in
        // it comes up to the equipped row.
        MenuWidget_SetCursorY(mods);
        MenuWidgetNode* list6 = FindList(kMenuEquipModsPanel);
        if (list6 != nullptr && list6->cursor_x >= 0) {
            // The cursor has to leave list 6 before list 5 takes it, or both lists would hold one
            // while the panel under list 6 is hidden.
            list6->cursor_x = -1;
            if (MenuWidgetNode* list5 = FindList(kMenuEquippedPanel)) {
                list5->cursor_x = list5->cursor_y = 0;
                MenuWidget_SetCurrentNode(list5);
            }
        }
        Draw_PrintTextById(kTextNothingEquipped);
    } else {
        // An item is present, so the panel hidden by the other branch comes back. Its cursor_y is
        // what Menu_StepSkillScreen tests before letting the cursor move down.
        MenuWidget_ClearCursorY(mods);
        Menu_DrawActiveListSlot(slot);
    }
    g_DrawTextDimmed = dimmed;
}

void Menu_DrawItemListInvPanel(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawInvPanelItemStub); }

void Menu_DrawInvPanelItemStub(int32_t) {}

void Menu_DrawUsableItemActionList(MenuWidgetNode* list) {
    KeepList keep;
    DrawModifications(list, SelectionRecord(0));
}

// Same as Menu_DrawUsableItemActionList, but for selection 1, the candidate, instead of selection
// 0.
void Menu_DrawUsableItemActionList2(MenuWidgetNode* list) {
    KeepList keep;
    DrawModifications(list, SelectionRecord(1));
}

void Menu_SetupSkillSubmenu(MenuWidgetNode* list) {
    KeepList keep;
    const MenuWidgetNode* panel7 = FindPanel(kMenuCandidatePanel);
    const MenuWidgetNode* list7 = FindList(kMenuCandidatePanel);
    // With panel 7 hidden or the cursor outside its list there is no candidate to show, so the
    // list drops to zero rows and selection 1 stays as it was.
    if (panel7 == nullptr || panel7->cursor_y != 0 || list7 == nullptr || list7->cursor_x < 0) {
        if (list != nullptr) Draw_SetPrimCallback(list, 0);
        return;
    }
    Inv_SelectActiveList(Menu_CandidateListSource());
    // The candidates' list must already be selected here, as the entry number only has meaning
    // within it. Remembering it on each draw is what makes the modifications follow the cursor.
    Inv_RememberSelection(1, CandidateUnderCursor());
    DrawModifications(list, SelectionRecord(1));
}

void Menu_DrawActionCodeItem(int32_t row) {
    const ItemDataRecord* record = s_ModRecord != nullptr ? s_ModRecord : g_MenuActionItemData;
    if (record == nullptr || row < 0) return;
    // A row past the record's own modifications draws the empty slot. This is different from a
    // stored code of 0, which leaves the row blank.
    if (row >= Menu_ModificationRowCount(record)) {
        Draw_AllocSprite(kSpriteEmptyModSlot);
        return;
    }
    const int32_t code = record->tailData[row] & kModCodeBits;
    if (code == 0) return;
    const bool armour = s_ModRecord != nullptr ? s_ModArmour : record->kind == ITEM_KIND_ARMOR;
    VnHookEquipEffect payload{code, armour ? 1 : 0};
    // The hook gets the code and the item type before any sprite is allocated. A positive result
    // means the row is done; otherwise the built-in sprite is used.
    if (vn_hook_dispatch(VN_HOOK_EQUIP_EFFECT, &payload) > 0) return;  // a mod drew it
    Draw_AllocSprite(code + (armour ? kArmourModSpriteBase : kWeaponModSpriteBase));
}

// Returns 1 only when the storage list choice is open with its cursor on cell 1. In the plain
// screens that list does not exist, so the candidates come from the bag.
int32_t Menu_CandidateListSource() {
    MenuWidgetNode* choice = FindList(kStorageListChoice);
    return choice != nullptr && MenuWidget_GridCellIndex(choice) == 1 ? 1 : 0;
}

void Menu_DrawEquipSelectionList(MenuWidgetNode* list) {
    KeepList keep;
    if (list == nullptr) return;
    const int32_t source = Menu_CandidateListSource();
    if (MenuWidgetNode* choice = FindList(kStorageListChoice); choice != nullptr && choice->cursor_x >= 0) {
        // The storage screens' list choice names the list the rows come
        // from: its items with modifications, for the destinations those of
        // the source's group without the source itself.
        uint32_t mask = kMenuPickToolMask;
        // No entry has index -1, so this value excludes nothing.
        int32_t excluded = -1;
        if (list->selected_base == kMenuCandidatePanel) {
            const ItemDataRecord* first = SelectionRecord(0);
            const int32_t index = Inv_RestoreSelection(0);
            // The active list is read right after the restore, when it is still the source item's
            // list. The source is excluded only if that is the list being shown.
            if (Inv_IsActiveListOverrideSelected() == source) excluded = index;
            // Uses the same grouping as BuildCandidates, so kinds 1 to 5 can exchange among
            // themselves; with no source the mask 0 is used.
            mask = first == nullptr ? 0u : first->kind >= 1 && first->kind <= 5 ? 62u : 1u << (first->kind & 31);
        }
        // The lookups above may have switched lists, so the chosen one is selected again before
        // filtering.
        Inv_SelectActiveList(source);
        Inv_BuildFilteredPackedListExcluding(mask, excluded);
        Draw_SetPrimCallback(list, Inv_GetPackedListCount());
    }
    Inv_SelectActiveList(source);
    s_CandidateSource = source;
    // Lets the row callback know which list it is drawing, as it receives only a row number. The
    // found-items list does not dim the equipped item.
    s_CandidateListId = list->selected_base;
    MenuWidget_DrawList(list, Menu_HandleInput);
    s_CandidateListId = -1;
}

// Draws one candidate row, despite the name; input goes through Menu_StepEquipConfirm. The row is
// turned into an entry of the list named by s_CandidateSource.
void Menu_HandleInput(int32_t row) {
    if (row < 0 || row >= Inv_GetPackedListCount()) return;
    const int32_t entry = Inv_GetPackedListItem(row);
    Inv_SelectActiveList(s_CandidateSource);
    const ItemDataRecord* record = Inv_LookupActiveListData(entry);
    if (record == nullptr) return;
    // Several rules below may dim this row. The earlier value is put back at the end so that one
    // dimmed row does not dim the rows after it.
    const int32_t dimmed = g_DrawTextDimmed;
    const bool offered = g_MenuItemRenameMode != 0 || g_MenuItemDiscardMode != 0;
    // What those picks offer is marked by row of the list, as the script built it.
    if (offered && Inv_TestSelectionBit(row) == 0) g_DrawTextDimmed = 1;
    // Slot numbers repeat between the lists: entry 4 of the other list is not the equipped item
    // even when bag slot 4 is. Hence the test for the bag first.
    const bool equipped = Inv_IsActiveListOverrideSelected() == 0 && entry == EquippedSlot();
    if (ToolMode()) {
        const uint32_t group = record->kind >= 1 && record->kind <= 5 ? 62u : 1u << (record->kind & 31);
        // For a tool destination being equipped does not matter. The row dims when the item is
        // locked or when the slot setup for its group returns 0.
        if ((record->flags & ITEM_FLAG_LOCKED) != 0 || Inv_SetupSlotDisplay(group) == 0) g_DrawTextDimmed = 1;
    } else if (equipped && s_CandidateListId != kFoundItemsList && !BonusPointMode()) {
        g_DrawTextDimmed = 1;
    }
    Menu_DrawActiveListSlot(entry);
    // The equipped item gets its shadow whether or not it was dimmed, so it can still be told
    // apart in lists where it may be picked.
    if (equipped) Draw_DropShadow();
    g_DrawTextDimmed = dimmed;
}

void Menu_DrawEquipItemDetailPanel(MenuWidgetNode* list) { DrawModifications(list, g_MenuSelectedItemData); }

// ---- Panels ----

int32_t Menu_EquipStatTotal(const ItemDataRecord* record, int32_t stat) {
    // A missing record or a stat out of range counts as 0, which lets the comparison run against
    // an empty equipment slot.
    if (record == nullptr || stat < 0 || stat >= kStats) return 0;
    // Only the upper end is capped; a negative bonus lowers the total below the base.
    return std::min(int32_t(record->baseStats[stat]) + record->bonusStats[stat], kItemMaxStat);
}

// Draw callback of panel 5. It first brings selection 0 up to date and only then draws, because
// the modifications list reads the same selection.
void Menu_StepEquipSlotSelect(MenuWidgetNode*) {
    KeepList keep;
    // Selection 0 follows the list that names the item at the top.
    if (MenuWidgetNode* found = FindList(kFoundItemsList)) {
        Inv_SelectActiveList(Menu_CandidateListSource());
        const int32_t row = MenuWidget_GridCellIndex(found);
        Inv_RememberSelection(0, Inv_GetPackedListItem(row));
    } else if (MenuWidgetNode* bonus = FindList(kBonusPickList); bonus != nullptr && BonusPointMode()) {
        Inv_SelectActiveList(Menu_CandidateListSource());
        Inv_RememberSelection(0, Inv_GetPackedListItem(MenuWidget_GridCellIndex(bonus)));
    } else if (!ToolMode()) {
        Inv_SelectActiveList(0);
        // Tool mode skips this branch, so the source remembered earlier is kept and not replaced
        // by the equipped item.
        Inv_RememberSelection(0, EquippedSlot());
    }
    const ItemDataRecord* item = SelectionRecord(0);
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    // While the cursor is among the candidates, the base and bonus columns give way to the
    // comparison, which uses the same area.
    if (IsCurrent(kMenuCandidatePanel)) {
        const ItemDataRecord* candidate = SourceRecord(CandidateUnderCursor());
        if (ToolMode()) {
            // In this state the call prints icons only, since totals are left out in tool mode
            // while list 7 is current.
            Menu_DrawEquipStatsDelta(SelectionRecord(1));
        } else if (item != nullptr) {
            Menu_DrawEquipStatsDelta(item);
        }
        Draw_SetCursor(x, y);
        // Both records may be null. Without an item this call draws the icons itself, which is why
        // the branch above skips them outside tool mode.
        Menu_StepItemGridScroll(item, candidate);
    } else if (item != nullptr) {
        DrawStatColumns(item, x, y);
    }
    Draw_SetCursor(x, y);
}

// Prints the icons and the totals, no differences. It works from the text cursor and puts it back,
// so calls can follow one another.
void Menu_DrawEquipStatsDelta(const ItemDataRecord* record) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    // Without a record the icons follow the screen's own type, so an empty equipment slot still
    // shows the right set.
    const bool weapon = record != nullptr ? record->kind != ITEM_KIND_ARMOR : Weapons();
    const bool totals = !(ToolMode() && IsCurrent(kMenuCandidatePanel));
    for (int32_t s = 0; s < kStats; ++s) {
        const int32_t rowY = y + kStatIconY + s * kStatRowStep;
        Draw_SetCursor(x + kStatIconX, rowY);
        Draw_AllocSprite((weapon ? kWeaponStatIcon : kArmourStatIcon) + s);
        if (totals && record != nullptr) {
            Draw_SetCursor(x + kStatTotalX, rowY);
            Draw_PrintNumberWidth4(Menu_EquipStatTotal(record, s));
        }
    }
    Draw_SetCursor(x, y);
}

void Menu_StepItemGridScroll(const ItemDataRecord* item, const ItemDataRecord* candidate) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    // With nothing equipped only the icons show, a little higher, and the
    // candidate is weighed against nothing.
    const int32_t top = y + (item == nullptr ? -kNoItemRaise : 0);
    if (item == nullptr) {
        for (int32_t s = 0; s < kStats; ++s) {
            Draw_SetCursor(x + kStatIconX, top + kStatIconY + s * kStatRowStep);
            Draw_AllocSprite((Weapons() ? kWeaponStatIcon : kArmourStatIcon) + s);
        }
    }
    for (int32_t s = 0; s < kStats; ++s) {
        const int32_t rowY = top + kStatIconY + s * kStatRowStep;
        Draw_SetCursor(x + kCompareArrowX, rowY);
        Draw_AllocSprite(kSpriteArrow);
        // The arrow is already drawn, so with no candidate the row ends as an arrow without a
        // figure.
        if (candidate == nullptr) continue;
        int32_t mine = Menu_EquipStatTotal(item, s);
        int32_t theirs = Menu_EquipStatTotal(candidate, s);
        // A tool changes bonuses, so only those are weighed: bonuses of 3 and 7 compare as 3
        // against 7 whatever the base stats are.
        if (ToolMode()) {
            mine = item != nullptr ? item->bonusStats[s] : 0;
            theirs = candidate->bonusStats[s];
        }
        Draw_SetStatCompareColor(mine, theirs);
        Draw_SetCursor(x + kCompareTotalX, rowY);
        if (ToolMode()) {
            Draw_PrintSignedNumberWidth4(theirs);
        } else {
            Draw_PrintNumberWidth4(theirs);
        }
        // Resets the colour in each row, otherwise the next arrow would take on the colour of this
        // figure.
        Draw_SetColor(kPlainColour);
    }
    Draw_SetCursor(x, y);
}

// ---- Input ----

int32_t Menu_StepSkillScreen(MenuWidgetNode*, uint32_t events) {
    // Input for the equipped row. Confirm is tested before cancel and cancel before down, so one
    // event set triggers one action. A result of 1 means the event was used, 0 that it was not.
    if ((events & kConfirm) != 0) {
        // The candidates are opened separately by Menu_StepSkillList; confirm only moves the
        // cursor into them, so they must be open and not empty.
        if (Inv_GetPackedListCount() == 0 || FindList(kMenuCandidatePanel) == nullptr) {
            Menu_PlayErrorSound();
            return 1;
        }
        if (ToolMode()) {
            if (FindPanel(kMenuDestStatsPanel) != nullptr) Menu_OpenItemList();
            return 1;
        }
        if (Battle_IsInputAllowedWrapped() == 0) {
            Menu_PlayErrorSound();
            return 1;
        }
        MenuWidgetNode* list7 = FindList(kMenuCandidatePanel);
        MenuWidgetNode* panel7 = FindPanel(kMenuCandidatePanel);
        // Created at the first entry and reused while it stays open. It starts with zero rows, and
        // Menu_SetupSkillSubmenu fills it once a candidate is under the cursor.
        if (FindPanel(kMenuCandidateModsPanel) == nullptr) {
            MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuCandidateModsPanel, panel7, nullptr, 0);
            if (MenuWidgetNode* list = MenuWidget_CreateNode(kMenuCandidateModsPanel, panel, panel)) {
                list->draw = Menu_SetupSkillSubmenu;
                Draw_SetPrimCallback(list, 0);
            }
        }
        list7->cursor_x = 0;
        MenuWidget_SetCurrentNode(list7);
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        if (ToolMode()) {
            if (FindPanel(kMenuDestStatsPanel) != nullptr) {
                Menu_InitCategoryTabs();
                Menu_PlayCancelSound();
            }
            return 1;
        }
        MenuWidget_NavScrollTo(kMenuCandidateModsPanel);
        MenuWidget_NavScrollTo(kMenuCandidatePanel);
        MenuWidget_NavScrollTo(kMenuEquippedPanel);
        // Must be read before the next line closes the panel; it decides below whether the view
        // underneath is rebuilt.
        const bool modsOpen = FindPanel(kMenuEquipModsPanel) != nullptr;
        MenuWidget_NavScrollTo(kMenuEquipModsPanel);
        if (MenuWidgetNode* top = FindList(kTopList)) MenuWidget_SetCurrentNode(top);
        if (modsOpen) Menu_CreateBonusPointAllocationView();
        Menu_PlayCancelSound();
        return 1;
    }
    if ((events & kDown) != 0) {
        MenuWidgetNode* panel6 = FindPanel(kMenuEquipModsPanel);
        MenuWidgetNode* list6 = FindList(kMenuEquipModsPanel);
        // The cursor must not enter a hidden modifications panel, which is the case when nothing
        // is equipped. The event is then reported as unused.
        if (panel6 == nullptr || panel6->cursor_y != 0 || list6 == nullptr) return 0;
        if (MenuWidgetNode* list5 = FindList(kMenuEquippedPanel)) list5->cursor_x = -1;
        if (MenuWidgetNode* cell = FindList(kMenuEquipStatsCell)) cell->cursor_x = -1;
        // Cursor and scroll both go back to the top, as the list may last have been scrolled for
        // another item.
        list6->cursor_x = list6->cursor_y = 0;
        list6->scroll_y = 0;
        MenuWidget_SetCurrentNode(list6);
        Menu_PlayMoveSound();
        return 1;
    }
    return 0;
}

int32_t Menu_InventoryPageInputHandler(MenuWidgetNode*, uint32_t events) {
    // The tool screen reuses this panel, and its list being open is the sign that it owns the
    // input.
    if (FindList(kToolScreenList) != nullptr) {
        // The tool screen's own answers.
        return Menu_InventoryNavigate(FindList(kMenuEquipModsPanel), FindList(kMenuEquipStatsCell), events);
    }
    if ((events & kCancel) != 0) {
        CloseEquipScreen();
        Menu_PlayCancelSound();
        return 1;
    }
    if ((events & kUp) != 0) {
        MenuWidgetNode* list5 = FindList(kMenuEquippedPanel);
        MenuWidgetNode* list6 = FindList(kMenuEquipModsPanel);
        if (list5 == nullptr) return 0;
        if (list6 != nullptr) list6->cursor_x = -1;
        // Returns to the first column and the last row of list 5; with a y_limit of 1 that is row
        // 0.
        MenuWidget_ClampCursor(list5, 0, list5->y_limit - 1);
        MenuWidget_SetCurrentNode(list5);
        Menu_PlayMoveSound();
        return 1;
    }
    return 0;
}

// Input for the candidates. Confirm equips, directly or through the battle question, while cancel
// leads back to a different place for the storage, tool and plain screens.
int32_t Menu_StepEquipConfirm(MenuWidgetNode* panel, uint32_t events) {
    MenuWidgetNode* list7 = FindList(kMenuCandidatePanel);
    if ((events & kConfirm) != 0) {
        if (ToolMode()) {
            Menu_ToolDestinationChosen();
            return 1;
        }
        const int32_t candidate = CandidateUnderCursor();
        // Refuses an empty row and the item already equipped, so no equip command is spent on a
        // change that changes nothing.
        if (candidate < 0 || candidate == EquippedSlot()) {
            Menu_PlayErrorSound();
            return 1;
        }
        if (Menu_GetBattleEquipMode() != 0) {
            // The candidate is a bag entry here, so the name lookup needs the bag selected. The
            // block ends the change of list before the sounds and the return.
            KeepList keep;
            Inv_SelectActiveList(0);
            uint8_t* label = g_MenuItemLabelBuffer[0];
            int32_t used = 0;
            label[0] = 0xFF;
            // The buffer starts as an empty text ending in 0xFF, and `used` carries the length
            // from one append to the next. The item name is added only if the question was
            // appended successfully.
            if (Menu_AppendTextBounded(label, kMenuItemLabelBytes, &used, Text_LookupTable4(kTextEquipQuestion)) != 0) {
                Menu_AppendTextBounded(label, kMenuItemLabelBytes, &used, Inv_LookupActiveListDisplayData(candidate));
            }
            g_MenuItemPrimListHandles[0] = 0;
            // The equip happens only when the dialog is answered. The candidate is not passed
            // along: Menu_OnEquipConfirm reads the row from list 7 again, so that list and its
            // cursor must survive until then.
            Menu_OpenLabelDialog(0, EquipConfirmAnswer);
        } else {
            Menu_OnEquipConfirm(panel, 1);
        }
        Menu_PlayConfirmSound();
        return 1;
    }
    const bool up = (events & kUp) != 0;
    const bool cancel = (events & kCancel) != 0;
    // On a storage screen up leaves the candidates just as cancel does, back to the list choice
    // above them.
    if (g_MenuEquipMode != 0 && (up || cancel)) {
        MenuWidget_NavScrollTo(kMenuCandidateModsPanel);
        if (list7 != nullptr) {
            list7->cursor_x = -1;
            list7->scroll_y = 0;
        }
        if (MenuWidgetNode* choice = FindList(kStorageListChoice)) MenuWidget_SetCurrentNode(choice);
        Menu_PlayCancelSound();
        return 1;
    }
    // Elsewhere up is reported as used but does nothing here.
    if (up) return 1;
    if (cancel) {
        MenuWidget_NavScrollTo(kMenuCandidateModsPanel);
        if (ToolMode()) {
            MenuWidget_NavScrollTo(kMenuCandidatePanel);
            MenuWidget_NavScrollTo(kMenuEquippedPanel);
            MenuWidget_NavScrollTo(kMenuEquipModsPanel);
            Menu_ToolDestinationCancelled();
        } else {
            if (list7 != nullptr) list7->cursor_x = -1;
            if (MenuWidgetNode* list5 = FindList(kMenuEquippedPanel)) {
                // List 5 may have lost its cursor to list 6, so it is given one before it takes
                // the focus.
                if (list5->cursor_x < 0) list5->cursor_x = 0;
                MenuWidget_SetCurrentNode(list5);
            }
        }
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

int Menu_OnEquipConfirm(MenuWidgetNode*, int yes) {
    if (yes == 0) return 0;
    // Both the weapon and the armour path take the row of the packed list, not the bag entry, so
    // the list must not be rebuilt before they have run.
    const int32_t row = MenuWidget_GridCellIndex(FindList(kMenuCandidatePanel));
    bool changed = false;
    bool weaponChanged = false;
    if (Weapons()) {
        if (row >= 0 && row < Inv_GetPackedListCount()) {
            Menu_OpenItemUsePanelAtIndex(row);
            changed = weaponChanged = true;
        }
    } else if (Inv_GetSlotItemData(row) == 1) {
        changed = true;
    } else {
        // The armour change was not accepted: the notice appears and, with nothing changed, the
        // candidates and their cursor stay as they are.
        Menu_CreateNotificationDialog(kArmourChangeRefused, 0);
    }
    if (!changed) return 0;
    // In battle the result has closed every menu; in the field the screen
    // stays and shows the new equipment.
    if (MenuWidgetNode* list7 = FindList(kMenuCandidatePanel)) list7->cursor_x = -1;
    MenuWidget_NavScrollTo(kMenuCandidateModsPanel);
    ShowEquippedCursor();
    // Rebuilt after the change so that the rows and the count given to list 7 below agree with the
    // bag as it is now.
    BuildCandidates();
    if (MenuWidgetNode* list7 = FindList(kMenuCandidatePanel)) Draw_SetPrimCallback(list7, Inv_GetPackedListCount());
    // The new item may have fewer modifications than the old one, so a cursor left in that list
    // starts again at the top.
    if (MenuWidgetNode* list6 = FindList(kMenuEquipModsPanel); list6 != nullptr && list6 == g_MenuWidgetCurrentNode) {
        list6->cursor_x = list6->cursor_y = 0;
    }
    if (weaponChanged) {
        MenuInput_SetPollingPaused(1);
        g_MenuInputPausePending = 1;
    }
    return 1;
}

// Opens no panel: it equips the weapon on row `index` of the packed list and records the change as
// a battle command. An invalid row or an empty entry leaves the equipment untouched.
void Menu_OpenItemUsePanelAtIndex(int32_t index) {
    KeepList keep;
    Inv_SelectActiveList(0);
    const int32_t entry = Inv_GetPackedListItem(index);
    if (index < 0 || index >= Inv_GetPackedListCount() || Inv_LookupActiveListData(entry) == nullptr) return;
    // Has to be read before the slot is overwritten. Going from slot 2 to slot 5, the command
    // carries the record of slot 2; with no weapon equipped it is null.
    ItemDataRecord* previous = BagRecord(Ilka().equipped_weapon_slot);
    BattleCmdEntry* pushed = BattleCmd_AllocSlot();
    *pushed = BattleCmdEntry{};
    pushed->opcode = 2;
    BattleCmd_SetEquipRecord(*pushed, previous);
    // The slot is stored as a signed byte, so bag indices must stay below 128; negative values are
    // reserved for nothing equipped.
    Ilka().equipped_weapon_slot = static_cast<int8_t>(entry);
    Inv_SetActiveList(2, nullptr);
}

// ---- Item detail panel ----

void Menu_CreateItemUsePanel(int32_t code) {
    // A script or a mod may name a code with no record (0, or past the item
    // table): there is nothing to show, and the script goes on.
    ItemDataRecord* record = Inv_LookupData(code);
    if (record == nullptr || record->itemId == 0) return;
    g_MenuSelectedItemData = record;
    MenuWidgetNode* input = nullptr;
    // Kinds above armour have no stats or modifications to show, so one panel with the item's row
    // is enough. The others get panels 5 and 6, moved and widened for this view.
    if (record->kind > ITEM_KIND_ARMOR) {
        input = MenuWidget_CreateSimpleNode(kMenuItemDetailPanel, nullptr, nullptr, 0);
        if (input != nullptr) input->draw = Menu_DrawEquipItemIcon;
    } else {
        if (MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuEquippedPanel, nullptr, nullptr, 0)) {
            panel->grid_width = kDetailWidth;
            panel->x += kDetailDx;
            panel->y += kDetailDy;
            panel->draw = Menu_DrawEquipStatsPanel;
            if (MenuWidgetNode* list = MenuWidget_CreateNode(kMenuEquippedPanel, panel, panel)) {
                list->draw = Menu_DrawSoundEffectList;
                // Display only: without a cursor these lists cannot be navigated, and the input
                // goes to the help panel or to the first panel instead.
                list->cursor_x = -1;
                Draw_SetPrimCallback(list, 1);
            }
            input = panel;
        }
        if (MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuEquipModsPanel, nullptr, nullptr, 0)) {
            panel->grid_width = kDetailWidth;
            panel->x += kDetailDx;
            panel->y += kDetailDy;
            if (MenuWidgetNode* list = MenuWidget_CreateNode(kMenuEquipModsPanel, panel, panel)) {
                list->draw = Menu_DrawEquipItemDetailPanel;
                list->drawState = kDetailModCellWidth;
                list->cursor_x = -1;
                Draw_SetPrimCallback(list, Menu_ModificationRowCount(record));
            }
        }
        // Only set for weapons and armour; for other kinds the flag keeps its earlier value.
        g_InvItemUsableFlag = record->kind == ITEM_KIND_ARMOR ? 0 : 1;
    }
    if (MenuWidgetNode* help = MenuWidget_CreateSimpleNode(kMenuHelpPanel, nullptr, nullptr, 0)) {
        help->draw = Menu_DrawEquipItemName;
        help->update = Menu_HandleItemInput;
        MenuWidget_SetCurrentNode(help);
    } else if (input != nullptr) {
        // Without a help panel the item's own panel takes the input, so the view can still be
        // closed.
        input->update = Menu_HandleItemInput;
        MenuWidget_SetCurrentNode(input);
    }
    MenuInput_InitQueue();
}

// Confirm and cancel both close the view in the same way; what is reported depends on the discard
// mode. Other events are left unused.
int32_t Menu_HandleItemInput(MenuWidgetNode*, uint32_t events) {
    if ((events & (kConfirm | kCancel)) == 0) return 0;
    if (g_MenuItemDiscardMode != 0 && g_MenuSelectedItemData != nullptr) {
        // Cleared before the result is reported, so the mode applies to one answer only.
        g_MenuItemDiscardMode = 0;
        // A local copy, since the call takes the id by address; the pointer is valid only until
        // this block ends.
        int16_t id = g_MenuSelectedItemData->itemId;
        Inv_SetActiveList(0, &id);
    } else {
        Inv_SetActiveList(9, nullptr);
    }
    Menu_PlayConfirmSound();
    return 1;
}

void Menu_DrawEquipStatsPanel(MenuWidgetNode*) {
    const ItemDataRecord* record = g_MenuSelectedItemData;
    if (record == nullptr) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    DrawStatColumns(record, x, y);
    Draw_SetCursor(x, y);
}

void Menu_DrawEquipItemIcon(MenuWidgetNode*) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_SetCursor(x + kDetailIconX, y + kDetailIconY);
    Menu_CursorRenderData(g_MenuSelectedItemData);
    Draw_SetCursor(x, y);
}

void Menu_DrawEquipItemName(MenuWidgetNode*) {
    const ItemDataRecord* record = g_MenuSelectedItemData;
    if (record == nullptr || record->itemId == 0) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_SetCursor(x + kDetailTextX, y + kDetailTextY);
    // Item ids start at 1 and the name table at 0, so item 1 reads entry 0. The test for id 0
    // above keeps the index from becoming -1.
    Draw_PrintRawText(Text_LookupTableC(record->itemId - 1));
    Draw_SetCursor(x, y);
}

void Menu_DrawSoundEffectList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawSoundEffectItem); }

// The row number is ignored because the list has one row, the item on show.
void Menu_DrawSoundEffectItem(int32_t) { Menu_CursorRenderData(g_MenuSelectedItemData); }
