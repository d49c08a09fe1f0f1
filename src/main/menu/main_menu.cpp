// The configuration screen and its four sub-screens (sound output, cursor
// memory, window colour and screen position), and the full-bag screen.
// Colour and position apply at once while the player steps them, so each
// screen keeps the value it opened with and puts it back on cancel.
#include <algorithm>

#include "draw/print.h"
#include "draw/window.h"
#include "item/inventory.h"
#include "item/item_actions.h"
#include "menu/equip_screen.h"
#include "menu/storage_screens.h"
#include "ilka/stats.h"
#include "menu/input_queue.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/help_panel.h"
#include "menu/widget.h"
#include "render/display_offset.h"

// Runs each settings screen as a widget panel whose update handler takes pad events and returns 1
// when it has used them, 0 otherwise. The opening functions build the panel, attach its handler
// and draw callback, and give the cursor to the new list or panel. The handlers look their lists
// up again by id, so no node pointer is kept between calls. Confirm and cancel both close through
// a shared helper that returns the cursor to the list underneath. The two variables here hold what
// cancel restores, so a screen's opening function has to run before its handler.
uint32_t g_MenuBlendColorBackup;
int32_t g_MenuScreenBaseYBackup;

namespace {

constexpr uint32_t kConfirm = kMenuEventConfirm;
constexpr uint32_t kCancel = kMenuPadCancel;
constexpr uint32_t kUp = kMenuPadUp;
constexpr uint32_t kDown = kMenuPadDown;

constexpr int32_t kConfigRows = 4;
constexpr int32_t kRowSoundOutput = 0;
constexpr int32_t kRowCursorMemory = 1;
constexpr int32_t kRowWindowColour = 2;
constexpr int32_t kRowScreenPosition = 3;
constexpr int32_t kRowMaxLevelFirst = 4;  // rows 4 and 5 come only from mods
constexpr int32_t kRowMaxLevelLast = 5;

constexpr int32_t kTextConfigRows = 40;
constexpr int32_t kTextSoundRows = 46;
constexpr int32_t kTextCursorRows = 49;
constexpr int32_t kTextColourOptions = 51;
constexpr int32_t kTextColourChannels = 53;

constexpr int32_t kChannelStep = 2;
constexpr int32_t kChannels = 3;
constexpr uint32_t kChannelLabelLevel = 128;

constexpr int32_t kArrowX = 18;
constexpr int32_t kArrowY = 5;
constexpr int32_t kArrowStep = 32;
constexpr int32_t kArrowDrop = 25;
constexpr int32_t kSpriteArrowUp = 74;
constexpr int32_t kSpriteArrowDown = 75;

constexpr int32_t kScreenCentre = 8;
constexpr int32_t kScreenNumberX = 16;
constexpr int32_t kScreenNumberY = 10;
constexpr int32_t kScreenArrowAbove = 105;
constexpr int32_t kScreenArrowBelow = 85;
constexpr int32_t kSpriteScreenArrow = 123;
constexpr int32_t kGlyphMirrored = 2;
constexpr int32_t kScreenBlinkBit = 0x10;

MenuWidgetNode* FindList(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, id); }

// A panel with one list under it; the list takes the cursor.
MenuWidgetNode* OpenListScreen(int32_t id, MenuWidgetNode* parent, int32_t (*update)(MenuWidgetNode*, uint32_t),
                               void (*draw)(MenuWidgetNode*), int32_t rows) {
    // The panel and its list share one id and differ by widget mode, which is why FindList(id)
    // later returns the list and not the panel. If only the list cannot be created, the panel is
    // still returned and the cursor stays where it was.
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(id, parent, nullptr, 0);
    if (panel == nullptr) return nullptr;
    panel->update = update;
    if (MenuWidgetNode* list = MenuWidget_CreateNode(id, panel, panel)) {
        list->draw = draw;
        Draw_SetPrimCallback(list, rows);
        MenuWidget_SetCurrentNode(list);
    }
    return panel;
}

// A missing list gives -1, which matches no row in the configuration handler's switch.
int32_t CellOf(int32_t list_id) {
    MenuWidgetNode* list = FindList(list_id);
    return list != nullptr ? MenuWidget_GridCellIndex(list) : -1;
}

// Closing a sub-screen hands the cursor back to the configuration list.
void CloseSubScreen(int32_t id) {
    MenuWidget_NavScrollTo(id);
    if (MenuWidgetNode* list = FindList(kMenuConfigPanel)) MenuWidget_SetCurrentNode(list);
}

// The list with id 0 is the one that takes the cursor once the configuration closes. The last call
// is made whether or not that list was found.
void CloseConfiguration() {
    MenuWidget_NavScrollTo(kMenuConfigPanel);
    if (MenuWidgetNode* list = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, 0)) {
        MenuWidget_SetCurrentNode(list);
    }
    Menu_CreateBonusPointAllocationView();
}

// Channel 0 is the lowest byte. For colour 0x804020 and channel 1, the shift by 8 gives 0x8040 and
// the mask leaves 0x40, or 64.
int32_t ChannelValue(uint32_t colour, int32_t channel) {
    return static_cast<int32_t>((colour >> (8 * channel)) & 0xFF);
}

}  // namespace

// ---- Configuration list ----

void Menu_CreateMainMenuView(MenuWidgetNode* parent) {
    OpenListScreen(kMenuConfigPanel, parent, Menu_MainMenuInputHandler, Menu_DrawMainMenuList, kConfigRows);
}

// Confirm is tested first, so it wins when both buttons arrive in the same call. The sub-screen
// handlers below keep the same order.
int32_t Menu_MainMenuInputHandler(MenuWidgetNode* node, uint32_t events) {
    if ((events & kConfirm) != 0) {
        const int32_t row = CellOf(kMenuConfigPanel);
        Menu_PlayConfirmSound();
        switch (row) {
        case kRowSoundOutput: Menu_CreateActionSubmenu(node); break;
        case kRowCursorMemory: Menu_OpenCursorModeMenu(node); break;
        case kRowWindowColour: Menu_OpenBlendColorScreen(node); break;
        case kRowScreenPosition: Menu_OpenScreenAdjustView(node); break;
        case kRowMaxLevelFirst:
        case kRowMaxLevelLast:
            // Rows 4 and 5 become the arguments 0 and 1.
            Inv_InitMaxLevelInventory(row - kRowMaxLevelFirst);
            CloseConfiguration();
            Menu_PlayConfirmSound();
            break;
        default: break;
        }
        return 1;
    }
    if ((events & kCancel) != 0) {
        CloseConfiguration();
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

void Menu_DrawMainMenuList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawMainMenuItem); }

// The row texts have consecutive ids, so cell 2 prints text 42. A row added to the list needs its
// text at the matching id.
void Menu_DrawMainMenuItem(int32_t cell) { Draw_PrintTextById(kTextConfigRows + cell); }

// ---- Sound output ----

void Menu_CreateActionSubmenu(MenuWidgetNode* parent) {
    OpenListScreen(kMenuSoundOutputPanel, parent, Menu_ActionSubmenuInputHandler, Menu_DrawActionSubmenuList, 2);
}

// The cell index itself is the stored setting. Nothing is written before confirm, so cancel has
// nothing to undo and only closes.
int32_t Menu_ActionSubmenuInputHandler(MenuWidgetNode*, uint32_t events) {
    if ((events & kConfirm) != 0) {
        Menu_SetActionSubmenuSelection(CellOf(kMenuSoundOutputPanel));
        CloseSubScreen(kMenuSoundOutputPanel);
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        CloseSubScreen(kMenuSoundOutputPanel);
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

void Menu_DrawActionSubmenuList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawActionSubmenuItem); }

void Menu_DrawActionSubmenuItem(int32_t cell) {
    // The shadow marks the setting in force, not the row under the cursor; the two differ while
    // the player is choosing.
    if (cell == Menu_GetActionSubmenuSelection()) Draw_DropShadow();
    Draw_PrintTextById(kTextSoundRows + cell);
}

// ---- Cursor memory ----

void Menu_OpenCursorModeMenu(MenuWidgetNode* parent) {
    OpenListScreen(kMenuCursorModePanel, parent, Menu_CursorModeInputHandler, Menu_DrawCursorModeList, 2);
}

int32_t Menu_CursorModeInputHandler(MenuWidgetNode*, uint32_t events) {
    if ((events & kConfirm) != 0) {
        // The cell number is stored directly as the mode, and Menu_DrawCursorModeItem compares it
        // with the cell again, so the order of the rows is the order of the mode values.
        MenuWidget_SetColumnLayoutMode(CellOf(kMenuCursorModePanel));
        CloseSubScreen(kMenuCursorModePanel);
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        CloseSubScreen(kMenuCursorModePanel);
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

void Menu_DrawCursorModeList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawCursorModeItem); }

void Menu_DrawCursorModeItem(int32_t cell) {
    if (cell == MenuWidget_GetColumnLayoutMode()) Draw_DropShadow();
    Draw_PrintTextById(kTextCursorRows + cell);
}

// ---- Window colour ----

void Menu_OpenBlendColorScreen(MenuWidgetNode* parent) {
    // Taken before the player can step a channel, since each step overwrites the live colour that
    // cancel has to bring back.
    g_MenuBlendColorBackup = Draw_GetBlendColor();
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuColourPanel, parent, nullptr, 0);
    if (panel == nullptr) return;
    panel->update = Menu_StepColorSelect;
    panel->draw = Menu_DrawBlendColorArrows;
    panel->disabled = 1;  // never dimmed: the player judges the colour on it
    panel->appearance.gradientPoints = g_MenuBlendColorPanelPoints;
    // Both lists hang under the one panel, so its single update handler serves them both. The
    // channel list reuses the panel's id, while the option list has an id of its own.
    MenuWidgetNode* channels = MenuWidget_CreateNode(kMenuColourPanel, panel, panel);
    if (channels != nullptr) {
        channels->draw = Menu_DrawBlendColorChannelList;
        channels->flags = 1;  // fast repeat while a step button is held
        Draw_SetPrimCallback(channels, kChannels);
    }
    if (MenuWidgetNode* options = MenuWidget_CreateNode(kMenuColourOptionList, panel, panel)) {
        options->draw = Menu_DrawBlendColorOptionList;
        Draw_SetPrimCallback(options, 2);
        options->cursor_x = -1;  // no cursor until the channels are confirmed
    }
    if (channels != nullptr) MenuWidget_SetCurrentNode(channels);
}

// Works in two stages, told apart by which list has a cursor. At first the channel list has one
// and the option list's cell is negative; the first confirm swaps that, and the second commits an
// option. Up and down change the colour only in the first stage; in the second they fall through
// and return 0 unless confirm or cancel came with them. Cancel leaves from either stage.
int32_t Menu_StepColorSelect(MenuWidgetNode*, uint32_t events) {
    MenuWidgetNode* channels = FindList(kMenuColourPanel);
    MenuWidgetNode* options = FindList(kMenuColourOptionList);
    const int32_t channel = MenuWidget_GridCellIndex(channels);
    if ((events & (kUp | kDown)) != 0 && channel >= 0) {
        // A cell past the three channels uses up the event without a change; channel 3 would shift
        // by 24 and alter the top byte of the colour.
        if (channel >= kChannels) return 1;
        const uint32_t colour = Draw_GetBlendColor();
        int32_t v = ChannelValue(colour, channel);
        if ((events & kUp) != 0) {
            // The limit is tested before stepping, so an odd distance still ends exactly on it:
            // one below the maximum goes to the maximum, not one past it. The downward branch does
            // the same at the minimum. Up wins if both bits are set.
            v = v > kMenuColourChannelMax - kChannelStep ? kMenuColourChannelMax : v + kChannelStep;
        } else {
            v = v < kMenuColourChannelMin + kChannelStep ? kMenuColourChannelMin : v - kChannelStep;
        }
        const uint32_t shift = 8u * static_cast<uint32_t>(channel);
        // Replaces one byte and keeps the rest: colour 0x804020 with channel 1 stepped to 0x42
        // becomes 0x804220.
        Draw_BlendColor((colour & ~(0xFFu << shift)) | (static_cast<uint32_t>(v) << shift));
        Menu_PlayMoveSound();
        return 1;
    }
    if ((events & kConfirm) != 0) {
        const int32_t option = MenuWidget_GridCellIndex(options);
        if (option < 0) {
            if (options != nullptr) {
                // Cell 0 makes the option index non-negative, which the next confirm reads as a
                // choice. Setting the channel cursor to -1 below stops up and down from stepping
                // the colour.
                options->cursor_x = options->cursor_y = 0;
                MenuWidget_SetCurrentNode(options);
            }
            if (channels != nullptr) channels->cursor_x = -1;
        } else {
            // Option 0 keeps the colour on screen and option 1 replaces it with the default. The
            // reset has to come before the next line, which saves whatever colour is live.
            if (option == 1) Draw_BlendColor(kMenuColourReset);
            g_SaveRuntimeState.flat.drawBlendColor = Draw_GetBlendColor();
            CloseSubScreen(kMenuColourPanel);
        }
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        CloseSubScreen(kMenuColourPanel);
        Draw_BlendColor(g_MenuBlendColorBackup);
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

void Menu_DrawBlendColorChannelList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawBlendColorChannelRow); }

void Menu_DrawBlendColorOptionList(MenuWidgetNode* list) { MenuWidget_DrawList(list, Menu_DrawBlendColorOptionRow); }

void Menu_DrawBlendColorChannelRow(int32_t cell) {
    if (cell < 0 || cell >= kChannels) return;
    // Lights the label in its own channel alone: cell 0 gives 0x80, cell 1 gives 0x8000 and cell 2
    // gives 0x800000. The number after it goes back to equal levels.
    Draw_SetColor(kChannelLabelLevel << (8 * cell));
    Draw_PrintTextById(kTextColourChannels + cell);
    Draw_SetColor(0x808080);
    // Shows steps above the minimum, not the raw byte: a channel 10 above the minimum reads 5.
    Draw_PrintNumberWidth3((ChannelValue(Draw_GetBlendColor(), cell) - kMenuColourChannelMin) / kChannelStep);
}

void Menu_DrawBlendColorOptionRow(int32_t cell) {
    Draw_OffsetCursor(0, 1);
    Draw_PrintTextById(kTextColourOptions + cell);
}

// Every channel gets both arrows, and only the one matching a held button on the selected channel
// is undimmed. In the option stage no channel is selected, so all six stay dim. The dimming flag
// and text cursor are globals that later drawing uses, so both are put back at the end.
void Menu_DrawBlendColorArrows(MenuWidgetNode*) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    MenuWidgetNode* channels = FindList(kMenuColourPanel);
    const int32_t selected = MenuWidget_GridCellIndex(channels);
    const uint32_t held = MenuInput_GetStatusFlags();
    const int32_t dimmed = g_DrawTextDimmed;
    for (int32_t i = 0; i < kChannels; ++i) {
        const int32_t ax = x + kArrowX + i * kArrowStep;
        g_DrawTextDimmed = (i == selected && (held & kUp) != 0) ? 0 : 1;
        Draw_SetCursor(ax, y + kArrowY);
        Draw_AllocSprite(kSpriteArrowUp);
        g_DrawTextDimmed = (i == selected && (held & kDown) != 0) ? 0 : 1;
        Draw_SetCursor(ax, y + kArrowY + kArrowDrop);
        Draw_AllocSprite(kSpriteArrowDown);
    }
    g_DrawTextDimmed = dimmed;
    Draw_SetCursor(x, y);
}

// ---- Screen position ----

void Menu_OpenScreenAdjustView(MenuWidgetNode* parent) {
    // This screen has no list; the panel itself takes the cursor.
    g_MenuScreenBaseYBackup = Draw_GetBaseY();
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuScreenPositionPanel, parent, nullptr, 1);
    if (panel == nullptr) return;
    panel->update = Menu_ScreenAdjustInputHandler;
    panel->draw = Menu_DrawScreenAdjustPanel;
    MenuWidget_SetCurrentNode(panel);
}

int32_t Menu_ScreenAdjustInputHandler(MenuWidgetNode*, uint32_t events) {
    if ((events & (kUp | kDown)) != 0) {
        // The call takes a change, not an absolute position, so each event moves the picture by
        // one.
        Draw_SetBaseOffsetPosition(0, (events & kUp) != 0 ? -1 : 1);
        Menu_PlayMoveSound();
        return 1;
    }
    if ((events & kConfirm) != 0) {
        CloseSubScreen(kMenuScreenPositionPanel);
        Menu_PlayConfirmSound();
        return 1;
    }
    if ((events & kCancel) != 0) {
        // Undoes all the steps in one move: opened at 8 and now at 11, the change is -3.
        Draw_SetBaseOffsetPosition(0, g_MenuScreenBaseYBackup - Draw_GetBaseY());
        CloseSubScreen(kMenuScreenPositionPanel);
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

void Menu_DrawScreenAdjustPanel(MenuWidgetNode*) {
    const int32_t x = g_TextCursorX + kScreenNumberX, y = g_TextCursorY + kScreenNumberY;
    Draw_SetCursor(x, y);
    // The centre reads 0 and moving up counts upward: a base Y of 6 shows 2.
    Draw_PrintSignedNumberWidth3(kScreenCentre - Draw_GetBaseY());
    // Bit 4 of the vertical blank count shows the arrows for 16 counts and hides them for the next
    // 16.
    if ((g_MenuWidgetVBlankCount() & kScreenBlinkBit) != 0) {
        Draw_SetCursor(x, y - kScreenArrowAbove);
        Draw_AllocSprite(kSpriteScreenArrow);
        Draw_SetCursor(x, y + kScreenArrowBelow);
        Draw_EmitGlyph(kSpriteScreenArrow, kGlyphMirrored);
    }
    Draw_SetCursor(x - kScreenNumberX, y - kScreenNumberY);
}

// ---- Full bag ----
// A new item that does not fit: the bag opens with the entries that may be
// given up marked, and the list handler's full-bag branch takes the choice.

int32_t g_IlkaFullInvHold;

// Returns 1 and changes nothing when the bag panel is already open, or 0 once the bag has been set
// up for the swap. The item is not added to the bag here.
int Menu_OpenEquipSlotSwap(int32_t item) {
    if (MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuBagPanel) != nullptr) return 1;
    MenuInput_InitQueue();
    Menu_CreateEquipScreen(g_MenuWidgetCurrentNode);
    Menu_CreateContextHelpPanel();
    // The bag list exists only after Menu_CreateEquipScreen, so this lookup has to follow it.
    if (MenuWidgetNode* bag = FindList(kMenuBagPanel); bag != nullptr) bag->itemAction = nullptr;
    Inv_SelectActiveList(0);
    Inv_SortSlotsByPriority();
    g_MenuActionSubmenuOpen = 1;
    // Keeps the item that did not fit until the player has chosen what to give up.
    g_IlkaFullInvHold = item;
    // While this lock is set, Menu_DrawSelectableEquipSlotRow dims every row; clearing it lets
    // each row's selection bit decide.
    g_MenuSelectionLocked = 0;
    Menu_SetBattleEquipMode(0);
    return 0;
}
