// The name entry screen: a letter grid, the side menu beside it (letter pages
// while the player's name is in window 0, delete and default name, OK) and
// the preview of the name with a bar for every letter still free. The name
// is typed straight into its name window of the game record.
#include "menu/name_entry.h"

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/text_layout.h"
#include "draw/window.h"
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "menu/equip_screen.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/storage_screens.h"
#include "menu/widget.h"
#include "save/save.h"

ItemDataRecord* g_MenuRenameTargetRecord;

namespace {

constexpr uint32_t kConfirm = kMenuEventConfirm;
constexpr uint32_t kCancel = kMenuPadCancel;
constexpr uint32_t kStart = kMenuPadStart;
constexpr uint32_t kUp = kMenuPadUp;
constexpr uint32_t kRight = kMenuPadRight;
constexpr uint32_t kDown = kMenuPadDown;
constexpr uint32_t kLeft = kMenuPadLeft;

constexpr uint8_t kNameEnd = 0xFF;
constexpr int32_t kPickPanel = kMenuFoundItemsPanel;  // the item pick shares the found-items panel
constexpr int32_t kEditRowDelete = 0;
constexpr int32_t kEditRowDefault = 1;
// Picks over weapons and over armour (the pick's candidate kind masks).
constexpr int32_t kWeaponPickMask = 830;
constexpr int32_t kArmourPickMask = 512;

// Preview: the item row, or the player's portrait and name, then the free
// letters as small bars.
constexpr int32_t kItemRowX = 28, kItemRowY = 12;
constexpr int32_t kItemNameGap = 20;
constexpr int32_t kPortraitSprite = 71;
constexpr int32_t kPortraitX = 2, kPortraitY = 2;
constexpr int32_t kPlayerNameX = 60, kPlayerNameY = 8;
constexpr int32_t kFreeBarWidth = 9, kFreeBarHeight = 4, kFreeBarStep = 11;

// Side lists: each row's sprite, and a separator under every row.
constexpr int32_t kPageRowSprite = 99;
constexpr int32_t kEditRowSprite = 102;
constexpr int32_t kOkRowSprite = 98;
constexpr int32_t kSeparatorSprite = 104;
constexpr int32_t kSeparatorStep = 16;
constexpr int32_t kRowInset = 2;

// Grid rows beside the side lists: window index x 3 + grid row, rows 0 to 2
// beside the pages, 3 and 4 beside delete and default name, the rest
// beside OK.
constexpr int32_t kRowsPerWindow = 3;
constexpr int32_t kFirstEditRow = 3;
constexpr int32_t kFirstOkRow = 5;

MenuWidgetNode* FindList(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, id); }
MenuWidgetNode* FindPanel(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, id); }

// 0 or 1: a loaded record holds any word there, and every other reader takes
// non-zero as window 1.
int32_t WindowIndex() { return Save_GetMetadataWindowIndex() != 0 ? 1 : 0; }

void Focus(MenuWidgetNode* list, int32_t row) {
    list->cursor_x = 0;
    list->cursor_y = row;
    MenuWidget_ClampScroll(list);
    MenuWidget_SetCurrentNode(list);
}

// Leaving a side list takes its cursor along, except from the page list,
// whose row is the page the grid shows.
void Leave(MenuWidgetNode* list) {
    if (list != nullptr && list->selected_base != kMenuNamePageList) list->cursor_x = -1;
}

void DeleteLetter() {
    if (Save_DeleteMetadataChar() != 0) {
        Menu_PlayCancelSound();
    } else {
        Menu_PlayErrorSound();
    }
}

// A name is kept when it holds a letter other than the blank.
bool NameHoldsALetter(const uint8_t* name) {
    if (name == nullptr) return false;
    for (int32_t i = 0; i < kSaveItemNameWindowRoom && name[i] != kNameEnd; ++i) {
        if (name[i] != kMenuNameBlank) return true;
    }
    return false;
}

void Finish() {
    const uint8_t* name = Save_GetMetadataCursor();
    if (!NameHoldsALetter(name)) {
        Menu_PlayErrorSound();
        return;
    }
    const bool player = g_MenuRenameTargetRecord == nullptr;
    Inv_SetActiveList(9, nullptr);  // closes the menus
    if (player) Menu_CopyPromptCodes(name);
    g_GameState.flags &= ~GS_PAUSE_BLOCKED;
    Menu_PlayConfirmSound();
}

// From a side list to the grid, at the grid row beside the list's row. Back
// from OK the grid keeps a row further down that the player left it at.
void ToGrid(MenuWidgetNode* list) {
    MenuWidgetNode* grid = FindList(kMenuNameGrid);
    if (list == nullptr || grid == nullptr) return;
    const int32_t w = WindowIndex();
    int32_t a = list->cursor_y - w * kRowsPerWindow;
    if (list->selected_base == kMenuNameEditList) a += kFirstEditRow;
    if (list->selected_base == kMenuNameOkList) a += kFirstOkRow;
    Leave(list);
    grid->cursor_x = 0;
    if (a < kFirstOkRow - w * kRowsPerWindow || grid->cursor_y < kFirstOkRow + 1 - w * kRowsPerWindow) {
        // A grid with fewer rows than the side menu keeps its cursor on it.
        grid->cursor_y = a < 0 ? 0 : (a < grid->y_limit ? a : grid->y_limit - 1);
    }
    MenuWidget_ClampScroll(grid);
    MenuWidget_SetCurrentNode(grid);
    Menu_PlayMoveSound();
}

void ToOk(MenuWidgetNode* from) {
    MenuWidgetNode* ok = FindList(kMenuNameOkList);
    if (ok == nullptr) return;
    Leave(from);
    Focus(ok, 0);
}

MenuWidgetNode* s_DrawnList;

void DrawRowSprite(int32_t sprite, int32_t row) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    const int32_t dimmed = g_DrawTextDimmed;
    g_DrawTextDimmed = s_DrawnList != nullptr && MenuWidget_GridCellIndex(s_DrawnList) == row ? 0 : 1;
    Draw_SetCursor(x - kRowInset, y - kRowInset);
    Draw_AllocSprite(sprite + row);
    g_DrawTextDimmed = dimmed;
    Draw_SetCursor(x, y);
}

void DrawSideList(MenuWidgetNode* list, MenuWidgetRowCallback row) {
    if (list == nullptr) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    s_DrawnList = list;
    MenuWidget_DrawList(list, row);
    s_DrawnList = nullptr;
    const int32_t dimmed = g_DrawTextDimmed;
    g_DrawTextDimmed = 1;
    for (int32_t i = 0; i < list->y_limit; ++i) {
        Draw_SetCursor(x, y + i * kSeparatorStep);
        Draw_AllocSprite(kSeparatorSprite);
    }
    g_DrawTextDimmed = dimmed;
    Draw_SetCursor(x, y);
}

MenuWidgetNode* SideList(int32_t id, MenuWidgetNode* panel, int32_t rows, void (*draw)(MenuWidgetNode*)) {
    MenuWidgetNode* list = MenuWidget_CreateNode(id, panel, panel);
    if (list == nullptr) return nullptr;
    list->draw = draw;
    Draw_SetPrimCallback(list, rows);
    return list;
}

}  // namespace

void Menu_OpenSaveLoadEntryPoint(int32_t mode) {
    MenuInput_InitQueue();
    if (FindPanel(kPickPanel) != nullptr || FindPanel(kMenuNameEntryPanel) != nullptr) return;
    if (mode == 0) {
        Menu_OpenRenameScreen(-1);
    } else if (Inv_GetPackedListCursor() != 0) {
        // The script built the list of what may be named (weapons or armour).
        Menu_StepInventoryRoot(g_InvRebuildFilterMode != 0 ? kWeaponPickMask : kArmourPickMask, -2, -1);
    } else {
        Menu_RequestErrorSound();
        return;
    }
    Menu_CreateContextHelpPanel();
}

void Menu_OpenRenameScreen(int32_t index) {
    const int32_t w = WindowIndex();
    MenuWidgetNode* root = MenuWidget_CreateSimpleNode(kMenuNameEntryPanel, nullptr, nullptr, 0);
    if (root == nullptr) return;
    root->update = Menu_StepNameEntryAlt;
    if (g_MenuRenamePanelPointsWindow0 != nullptr) {
        root->appearance.gradientPoints = g_MenuRenamePanelPointsWindow0 + w * kMenuRenamePanelShapeBytes;
    }

    MenuWidgetNode* pages = nullptr;
    if (w == 0) pages = SideList(kMenuNamePageList, root, kMenuNamePagePanelRows, Menu_DrawMemCardSlot1List);
    MenuWidgetNode* edit = SideList(kMenuNameEditList, root, kMenuNameEditRows, Menu_DrawMemCardSlot2List);
    MenuWidgetNode* ok = SideList(kMenuNameOkList, root, kMenuNameOkRows, Menu_DrawMemCardSlot3List);
    if (w != 0) {
        if (edit != nullptr) edit->y -= kMenuNameListsRise;
        if (ok != nullptr) ok->y -= kMenuNameListsRise;
    }
    if (ok != nullptr) ok->cursor_x = -1;

    if (MenuWidgetNode* gridPanel =
            MenuWidget_CreateSimpleNode(kMenuNameGrid, pages != nullptr ? pages : root, nullptr, 0)) {
        gridPanel->update = Menu_StepNameEntry;
        if (MenuWidgetNode* grid = MenuWidget_CreateNode(kMenuNameGrid, gridPanel, gridPanel)) {
            grid->draw = Menu_DrawItemIconList;
            Focus(grid, 0);
        }
    }

    g_MenuRenameTargetRecord = index >= 0 ? Inv_LookupActiveListData(index) : nullptr;
    if (MenuWidgetNode* preview = MenuWidget_CreateSimpleNode(kMenuNamePreviewPanel, nullptr, nullptr, 0)) {
        preview->draw = Menu_DrawSaveMetadataPreview;
        if (g_MenuRenameTargetRecord == nullptr) preview->appearance.gradientPoints = g_MenuRenamePreviewPanelPoints;
    }

    Save_SelectMetadataWindow(g_MenuRenameTargetRecord);
    Save_LoadMetadataWindowText();
    Inv_ClearEquipFlagForKind(g_MenuRenameTargetRecord);
    g_GameState.flags |= GS_PAUSE_BLOCKED;
}

int32_t Menu_StepNameEntry(MenuWidgetNode*, uint32_t events) {
    MenuWidgetNode* grid = FindList(kMenuNameGrid);
    if (grid == nullptr) return 1;
    if ((events & kLeft) != 0) {
        const int32_t r = WindowIndex() * kRowsPerWindow + grid->cursor_y;
        MenuWidgetNode* to = nullptr;
        int32_t row = 0;
        if (r >= 0 && r < kFirstEditRow) {
            to = FindList(kMenuNamePageList);
            row = r;
        } else if (r >= kFirstEditRow && r < kFirstOkRow) {
            to = FindList(kMenuNameEditList);
            row = r - kFirstEditRow;
        } else {
            to = FindList(kMenuNameOkList);
        }
        if (to == nullptr) return 1;
        grid->cursor_x = -1;
        Focus(to, row);
        Menu_PlayMoveSound();
        return 1;
    }
    if ((events & kConfirm) != 0) {
        const int32_t cell = MenuWidget_GridCellIndex(grid);
        const uint8_t* letters = Menu_SelectLetterTable();
        // A language pack may give a page fewer letters than the grid has
        // cells: such a cell is empty and types nothing.
        const uint8_t* letter = cell >= 0 ? VnText_NthLetter(letters, static_cast<uint32_t>(cell)) : nullptr;
        if (letter == nullptr) {
            Menu_PlayErrorSound();
            return 1;
        }
        Save_AppendMetadataLetter(letter, static_cast<int32_t>(VnText_LetterBytes(letter)));
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        DeleteLetter();
        return 1;
    }
    if ((events & kStart) != 0) {
        MenuWidgetNode* ok = FindList(kMenuNameOkList);
        if (ok == nullptr) return 1;
        grid->cursor_x = -1;
        Focus(ok, 0);
    }
    return 1;
}

int32_t Menu_StepNameEntryAlt(MenuWidgetNode*, uint32_t events) {
    MenuWidgetNode* list = g_MenuWidgetCurrentNode;
    if (list == nullptr || list->mode != kMenuWidgetModeList) return 1;
    const int32_t id = list->selected_base;
    if (id != kMenuNamePageList && id != kMenuNameEditList && id != kMenuNameOkList) return 1;
    const int32_t w = WindowIndex();
    if ((events & kConfirm) != 0) {
        if (id == kMenuNameEditList) {
            if (MenuWidget_GridCellIndex(list) == kEditRowDefault) {
                Save_LoadMetadataWindowText();
                Menu_PlayConfirmSound();
            } else if (MenuWidget_GridCellIndex(list) == kEditRowDelete) {
                DeleteLetter();
            }
        } else if (id == kMenuNameOkList) {
            Finish();
        } else {
            ToGrid(list);
        }
        return 1;
    }
    if ((events & kRight) != 0) {
        ToGrid(list);
        return 1;
    }
    if ((events & kUp) != 0) {
        MenuWidgetNode* to = FindList(id - 1 >= w + kMenuNamePageList ? id - 1 : kMenuNameOkList);
        if (to == nullptr) return 1;
        Leave(list);
        Focus(to, to->y_limit - 1);
        Menu_PlayMoveSound();
        return 1;
    }
    if ((events & kDown) != 0) {
        MenuWidgetNode* to = FindList(id == kMenuNameOkList ? w + kMenuNamePageList : id + 1);
        if (to == nullptr) return 1;
        Leave(list);
        Focus(to, 0);
        Menu_PlayMoveSound();
        return 1;
    }
    if ((events & kStart) != 0) {
        if (id == kMenuNameOkList) {
            Finish();
        } else {
            ToOk(list);
        }
    }
    return 1;
}

// ---- Drawing ----

void Menu_DrawSaveMetadataPreview(MenuWidgetNode*) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    const uint8_t* name = Save_GetMetadataCursor();
    if (g_MenuRenameTargetRecord != nullptr) {
        Draw_SetCursor(x + kItemRowX, y + kItemRowY);
        Menu_CursorRenderData(g_MenuRenameTargetRecord);
        Draw_OffsetCursor(Draw_MeasureTextWidth(name) + kItemNameGap, 0);
    } else {
        Draw_SetCursor(x + kPortraitX, y + kPortraitY);
        Draw_AllocSprite(kPortraitSprite);
        Draw_SetCursor(x + kPlayerNameX, y + kPlayerNameY);
        Draw_PrintRawText(name);
        Draw_OffsetCursor(Draw_MeasureTextWidth(name), 0);
    }
    const int32_t free = Save_GetMetadataRemainingChars();
    for (int32_t i = 0; i < free; ++i) {
        Draw_EmitWipeBarRect(kFreeBarWidth, kFreeBarHeight, 0);
        Draw_OffsetCursor(kFreeBarStep, 0);
    }
    Draw_SetCursor(x, y);
}

void Menu_DrawMemCardSlot1List(MenuWidgetNode* list) { DrawSideList(list, Menu_DrawSaveSlot1Item); }
void Menu_DrawMemCardSlot2List(MenuWidgetNode* list) { DrawSideList(list, Menu_DrawSaveSlot2Item); }
void Menu_DrawMemCardSlot3List(MenuWidgetNode* list) { DrawSideList(list, Menu_DrawSaveSlot3Item); }

void Menu_DrawSaveSlot1Item(int32_t row) {
    if (row >= 0 && row < kMenuNamePagePanelRows) DrawRowSprite(kPageRowSprite, row);
}
void Menu_DrawSaveSlot2Item(int32_t row) {
    if (row >= 0 && row < kMenuNameEditRows) DrawRowSprite(kEditRowSprite, row);
}
void Menu_DrawSaveSlot3Item(int32_t row) {
    if (row >= 0 && row < kMenuNameOkRows) DrawRowSprite(kOkRowSprite, row);
}
