// The save and load screens' dialogs: the port dialog and its input, the
// notification and two-line boxes with their line splitting, the card error
// box, the format and overwrite prompts, and the progress panel. The slot
// list and the rows of the lists are in save_slot.cpp.
#include <algorithm>
#include <cstring>

#include "battle/battle.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/text_layout.h"
#include "memcard/memcard.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_screens.h"
#include "menu/widget.h"
#include "save/save.h"

int32_t g_McDialogMode;
int32_t g_MenuMemCardConfirmPending;
int32_t g_SaveSelectedSlot;
int32_t g_SaveSlotCellIndex;
int32_t g_SaveSelectedSlotState;
int32_t g_MemCardProgressPrimList;
void (*g_MenuDeferredCallback)();
uint8_t g_MenuTwoLineDialogText[2][kMenuDialogLineBytes];
uint8_t s_MenuDialogNextLine[2][kMenuDialogLineBytes];

// Panels are made with a parent (the input goes up to it) but held by no
// node: the frame draws every panel by itself, so a held one would be drawn
// twice.
namespace {

constexpr uint8_t kEnd = 0xFF;
constexpr uint8_t kEscapeLead = 0xF1;
constexpr uint32_t kConfirm = kMenuEventConfirm;
constexpr uint32_t kCancel = kMenuPadCancel;
constexpr uint32_t kConfirmOrCancel = kConfirm | kCancel;

// System texts.
constexpr int32_t kTextFormatCaption = 64;
constexpr int32_t kTextSaveCaption = 69;
constexpr int32_t kTextLoadCaption = 70;
constexpr int32_t kTextNoSaveOrFull = 66;  // + dialog mode
constexpr int32_t kTextOverwrite = 68;
constexpr int32_t kTextCardName = 71;  // + port
constexpr int32_t kTextNotFormatted = 73;
constexpr int32_t kTextFormatDeclined = 75;
constexpr int32_t kTextYes = 108;  // no is the next one

// Layout of the boxes: the screen width they centre on, line spacing, the
// first line's drop and the narrowest box.
constexpr int32_t kCentreWidth = 300;
constexpr int32_t kLineStep = 14;
constexpr int32_t kFirstLineDrop = 10;
constexpr int32_t kBoxMinWidth = 100;
constexpr int32_t kBoxMargin = 20;
constexpr int32_t kBoxButtonInset = 48;
// A new-line code found at or after this offset is left in the line.
constexpr int32_t kLineCutLimit = 60;

// Yes/no prompts.
constexpr int32_t kPromptNarrowBelow = 120;
constexpr int32_t kPromptNarrowWidth = 140;
constexpr int32_t kPromptNarrowX = 90;
constexpr int32_t kPromptNarrowOptionX = 6;
constexpr int32_t kPromptOptionsWidth = 108;
constexpr int32_t kPromptHeight = 50;
constexpr int32_t kFormatHeightOneLine = 66;
constexpr int32_t kFormatHeightTwoLines = 80;
constexpr int32_t kPromptOptionsRise = 20;
constexpr int32_t kFormatOptionsHalf = 54;

// Progress panel: eight blocks of one kilobyte.
constexpr int32_t kProgressBlocks = 8;
constexpr int32_t kProgressBlockStep = 16;
constexpr int32_t kProgressBlockX = 16;
constexpr int32_t kProgressBlockY = 20;
constexpr int32_t kSpriteBlockDone = 0x83;
constexpr int32_t kSpriteBlockLeft = 0x82;

// The label of the open yes/no prompt (41 or 42) and where it splits.
uint8_t s_PromptLabel[kMenuDialogLineBytes];
uint8_t s_PromptLabelNext[kMenuDialogLineBytes];

MenuWidgetNode* FindPanel(int32_t id) { return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, id); }

// Bytes of the game-text letter at p: an escape is 4, a lead byte two, any
// other byte one.
int32_t LetterBytes(const uint8_t* p) {
    if (p[0] == kEscapeLead) return 4;
    return p[0] < 250 ? 1 : 2;
}

// Bytes of the letter at p that may be copied whole: an end mark inside a
// multi-byte letter makes it a single byte, so a copy never runs past it.
int32_t WholeLetterBytes(const uint8_t* p) {
    const int32_t n = LetterBytes(p);
    for (int32_t i = 1; i < n; ++i) {
        if (p[i] == kEnd) return 1;
    }
    return n;
}

// Appends the letters of `src` to the text ended at dst[*used], whole letters
// while they fit with the end mark inside `size` bytes; false when a letter
// was left out.
bool AppendBounded(uint8_t* dst, int32_t size, int32_t* used, const uint8_t* src) {
    bool whole = true;
    if (src != nullptr) {
        while (*src != kEnd) {
            const int32_t n = WholeLetterBytes(src);
            if (*used + n > size - 1) {
                whole = false;
                break;
            }
            std::memcpy(dst + *used, src, static_cast<size_t>(n));
            *used += n;
            src += n;
        }
    }
    dst[*used] = kEnd;
    return whole;
}

// `line` = message, then suffix when it is not 0.
void ComposeLine(uint8_t* line, int32_t message, int32_t suffix) {
    int32_t used = 0;
    line[0] = kEnd;
    AppendBounded(line, kMenuDialogLineBytes, &used, Text_LookupTable4(message));
    if (suffix != 0) AppendBounded(line, kMenuDialogLineBytes, &used, Text_LookupTable4(suffix));
}

void PrintCentredAt(const uint8_t* text, int32_t dy) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_OffsetCursor(0, dy);
    Draw_PrintCenteredText(text);
    Draw_SetCursor(x, y);
}

bool HasText(const uint8_t* line) { return line[0] != kEnd; }

// A box panel (40, or 61 when 40 is open) under the current node with its
// inner node, which becomes current.
MenuWidgetNode* OpenBox(void (*draw)(MenuWidgetNode*), MenuWidgetNode** inner) {
    const int32_t id = FindPanel(SAVE_PANEL_NOTIFICATION) ? SAVE_PANEL_NOTIFICATION_2 : SAVE_PANEL_NOTIFICATION;
    MenuWidgetNode* parent = g_MenuWidgetCurrentNode;
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(id, parent, nullptr, 1);
    *inner = nullptr;
    if (panel == nullptr) return nullptr;
    panel->draw = draw;
    panel->update = Menu_HandleDeferredCallbackInput;
    *inner = MenuWidget_CreateNode(id, panel, panel);
    if (*inner != nullptr) MenuWidget_SetCurrentNode(*inner);
    g_MenuDeferredCallback = nullptr;
    return panel;
}

// Width and place of a box whose widest line is `widest` pixels.
void PlaceBox(MenuWidgetNode* panel, MenuWidgetNode* inner, int32_t widest, int32_t grow) {
    const int32_t w = std::max(widest, kBoxMinWidth);
    panel->grid_width = w + kBoxMargin;
    panel->x = (kCentreWidth - w) / 2;
    panel->visible_rows += grow;
    if (inner != nullptr) {
        inner->x = w - kBoxButtonInset;
        inner->y += grow;
    }
}

// ---- Yes/no prompts ----

// The panel of a prompt draws its label: 10 down, centred, its continuation
// one line lower.
void DrawPromptLabel(MenuWidgetNode*) {
    PrintCentredAt(s_PromptLabel, kFirstLineDrop);
    if (HasText(s_PromptLabelNext)) PrintCentredAt(s_PromptLabelNext, kFirstLineDrop + kLineStep);
}

void DrawPromptOption(int32_t cell) {
    if (cell < 0 || cell > 1) return;
    const int32_t dimmed = g_DrawTextDimmed;
    g_DrawTextDimmed = 0;
    MenuWidget_DrawCenteredTableText(kTextYes + cell);
    g_DrawTextDimmed = dimmed;
}

void DrawPromptOptions(MenuWidgetNode* list) { MenuWidget_DrawList(list, DrawPromptOption); }

// Confirm on yes answers 1 with the confirm cue; confirm on no, or cancel,
// answers 0 with the cancel cue. The prompt closes first and gives the
// cursor back: the format prompt to the node it took it from, the overwrite
// prompt to the slot list.
int32_t PromptInput(MenuWidgetNode* panel, uint32_t events) {
    MenuWidgetNode* list = MenuWidget_GetChild(panel, 0);
    int32_t answer = -1;
    if ((events & kConfirm) != 0) {
        const int32_t cell = MenuWidget_GridCellIndex(list);
        if (cell == 0 || cell == 1) answer = cell == 0 ? 1 : 0;
    } else if ((events & kCancel) != 0) {
        answer = 0;
    }
    if (answer < 0) return 1;
    const bool restore = panel->selected_base == SAVE_PANEL_FORMAT;
    void (*callback)(MenuWidgetNode*, int32_t) = g_MenuConfirmCallback;
    MenuWidget_DestroyNodeRecursive(panel);
    if (restore) {
        MenuWidget_RestoreSavedCurrentNode();
    } else if (MenuWidgetNode* from = g_MenuWidgetCurrentNode; from != nullptr && from->mode == kMenuWidgetModePanel) {
        // The overwrite prompt was opened from the slot list's panel: the
        // list, not its panel, takes the cursor again, or up and down would
        // move nothing after the prompt (and after the save it starts).
        MenuWidgetNode* list = MenuWidget_GetChild(from, 0);
        if (list != nullptr && list->mode == kMenuWidgetModeList) MenuWidget_SetCurrentNode(list);
    }
    if (answer != 0) {
        Menu_PlayConfirmSound();
    } else {
        Menu_PlayCancelSound();
    }
    if (callback != nullptr) callback(panel, answer);
    return 1;
}

// Panel `id` with the label in s_PromptLabel and the yes/no options, the
// cursor on no.
MenuWidgetNode* OpenPrompt(int32_t id, MenuWidgetNode* parent, void (*answer)(MenuWidgetNode*, int32_t),
                           MenuWidgetNode** options) {
    *options = nullptr;
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(id, parent, nullptr, 1);
    if (panel == nullptr) return nullptr;
    panel->draw = DrawPromptLabel;
    panel->update = PromptInput;
    MenuWidgetNode* list = MenuWidget_CreateNode(id, panel, panel);
    if (list != nullptr) {
        list->draw = DrawPromptOptions;
        list->cursor_x = 1;
        list->cursor_y = 0;
    }
    g_MenuConfirmCallback = answer;
    *options = list;
    return panel;
}

void ClosePortDialog() {
    MenuWidget_NavScrollTo(SAVE_PANEL_SLOT_LIST_0);
    MenuWidget_NavScrollTo(SAVE_PANEL_SLOT_LIST_1);
    MenuWidget_NavScrollTo(SAVE_PANEL_PORT_DIALOG);
    MenuWidget_NavScrollTo(SAVE_PANEL_HELP);
    MemCard_SetDialogActive(0);
    Inv_SetActiveList(9, nullptr);  // menu result -1
    g_MenuMemCardConfirmPending = 0;
}

void StartProgress(int32_t caption, void (*step)()) {
    MenuWidget_NavScrollTo(SAVE_PANEL_TRANSFER_CLOSED);
    Menu_CreateMemCardProgressWidget(caption);
    MemCard_SetDelayedCallback(step);
}

}  // namespace

// ---- Port dialog --------------------------------------------------------------------

void Menu_OpenMemCardSelectDialog(int32_t mode) {
    MenuWidgetNode* parent = g_MenuWidgetCurrentNode;
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(SAVE_PANEL_PORT_DIALOG, parent, nullptr, 0);
    if (panel != nullptr) {
        panel->update = Menu_MemCardPortSelectHandler;
        MenuWidgetNode* list = MenuWidget_CreateNode(SAVE_PANEL_PORT_DIALOG, panel, panel);
        if (list != nullptr) {
            list->draw = Menu_DrawMemCardPortList;
            list->selectionAvailable = Menu_IsMemCardSlotSelectable;
            if (list->cursor_y == 2) list->cursor_y = 0;
            MenuWidget_SetCurrentNode(list);
        }
    }
    if (FindPanel(SAVE_PANEL_HELP) == nullptr) Menu_CreateContextHelpPanel();
    if (MenuWidgetNode* help = FindPanel(SAVE_PANEL_HELP)) help->visible_rows = 36;
    g_McDialogMode = mode;
    if (mode != 0) {
        // The reset clears the manager's dialog state with the rest, so it
        // comes first: turned on after it, the state stays on and the menu
        // frame polls the cards while the dialog is open.
        MemCard_InitState();
        MemCard_SetDialogActive(1);
    }
    MenuInput_InitQueue();
}

void Menu_OpenStartupMemCardDialog() { Menu_OpenMemCardSelectDialog(1); }

int32_t Menu_IsMemCardDialogOpen() { return FindPanel(SAVE_PANEL_PORT_DIALOG) != nullptr ? 1 : 0; }

int32_t MemCard_GetDialogMode() { return g_McDialogMode; }

void Menu_SetMemCardConfirmPending() { g_MenuMemCardConfirmPending = 1; }

int32_t Menu_MemCardPortSelectHandler(MenuWidgetNode* node, uint32_t events) {
    if (node == nullptr) return 0;
    if ((events & kConfirm) != 0) {
        const int32_t row = MenuWidget_GetCellIndex(MenuWidget_GetChild(node, 0));
        if (row == 0 || row == 1) {
            if (MemCard_CheckPresent(row) != 0 && MemCard_IsPortPresent(row) != 0 &&
                MemCard_IsOperationPending() == 0) {
                MemCard_CloseAllAndResetState();
                MemCard_StartRead(row, 1);
                Menu_PlayConfirmSound();
            }
        } else if (row == 2) {
            ClosePortDialog();
            Menu_PlayConfirmSound();
        } else {
            Menu_PlayErrorSound();
        }
        return 1;
    }
    if ((events & kCancel) != 0) {
        ClosePortDialog();
        Menu_PlayCancelSound();
        return 1;
    }
    return 0;
}

// ---- Boxes --------------------------------------------------------------------------

void Menu_CreateNotificationDialog(int32_t message, int32_t suffix) {
    MenuWidgetNode* inner = nullptr;
    MenuWidgetNode* panel = OpenBox(Menu_DrawNotificationText, &inner);
    if (panel != nullptr) {
        const int32_t line = panel->selected_base == SAVE_PANEL_NOTIFICATION_2 ? 1 : 0;
        ComposeLine(g_MenuTwoLineDialogText[line], message, suffix);
        const int split = Menu_SplitDialogLine(g_MenuTwoLineDialogText[line], s_MenuDialogNextLine[line]);
        const int32_t widest = std::max(Draw_MeasureTextWidth(g_MenuTwoLineDialogText[line]),
                                        Draw_MeasureTextWidth(s_MenuDialogNextLine[line]));
        PlaceBox(panel, inner, widest, split ? kLineStep : 0);
    }
    MenuInput_InitQueue();
}

void Menu_CreateTwoLineDialog(int32_t message1, int32_t message2) {
    MenuWidgetNode* inner = nullptr;
    MenuWidgetNode* panel = OpenBox(Menu_DrawTwoLineDialogText, &inner);
    if (panel != nullptr) {
        const int32_t messages[2] = {message1, message2};
        int32_t splits = 0, widest = 0;
        for (int32_t i = 0; i < 2; ++i) {
            ComposeLine(g_MenuTwoLineDialogText[i], messages[i], 0);
            splits += Menu_SplitDialogLine(g_MenuTwoLineDialogText[i], s_MenuDialogNextLine[i]);
            widest = std::max({widest, Draw_MeasureTextWidth(g_MenuTwoLineDialogText[i]),
                               Draw_MeasureTextWidth(s_MenuDialogNextLine[i])});
        }
        PlaceBox(panel, inner, widest, (splits + 1) * kLineStep);
    }
    MenuInput_InitQueue();
}

void Menu_DrawNotificationText(MenuWidgetNode* node) {
    const int32_t line = node != nullptr && node->selected_base == SAVE_PANEL_NOTIFICATION_2 ? 1 : 0;
    PrintCentredAt(g_MenuTwoLineDialogText[line], kFirstLineDrop);
    if (HasText(s_MenuDialogNextLine[line])) PrintCentredAt(s_MenuDialogNextLine[line], kFirstLineDrop + kLineStep);
}

void Menu_DrawTwoLineDialogText(MenuWidgetNode*) {
    int32_t dy = kFirstLineDrop;
    for (int32_t i = 0; i < 2; ++i) {
        PrintCentredAt(g_MenuTwoLineDialogText[i], dy);
        dy += kLineStep;
        if (HasText(s_MenuDialogNextLine[i])) {
            PrintCentredAt(s_MenuDialogNextLine[i], dy);
            dy += kLineStep;
        }
    }
}

void Menu_ShowMemCardErrorDialog(int32_t port) {
    if (FindPanel(SAVE_PANEL_NOTIFICATION) != nullptr) return;
    Menu_CreateTwoLineDialog(kTextCardName + port, kTextNoSaveOrFull + g_McDialogMode);
}

void Menu_CloseNotificationDialogs() {
    MenuWidget_NavScrollTo(SAVE_PANEL_NOTIFICATION);
    MenuWidget_NavScrollTo(SAVE_PANEL_NOTIFICATION_2);
}

void Menu_NavToSaveConfirmDialog() { MenuWidget_NavScrollTo(SAVE_PANEL_FORMAT); }

void Menu_SetDeferredCallback(void (*fn)()) { g_MenuDeferredCallback = fn; }

int32_t Menu_HandleDeferredCallbackInput(MenuWidgetNode* node, uint32_t events) {
    if ((events & kConfirmOrCancel) != 0) {
        MenuWidget_DestroyNodeRecursive(node);
        void (*callback)() = g_MenuDeferredCallback;
        g_MenuDeferredCallback = nullptr;
        if (callback != nullptr) callback();
        Menu_PlayConfirmSound();
    }
    return 1;
}

// ---- Prompts ------------------------------------------------------------------------

void Menu_StepItemGrid2() {
    const int32_t port = MemCard_GetActivePort();
    if (g_McDialogMode == 0) {
        if (FindPanel(SAVE_PANEL_NOTIFICATION) != nullptr) return;
        Menu_CreateNotificationDialog(kTextCardName + port, kTextNotFormatted);
        Menu_SetDeferredCallback(MemCard_ClearActivePrompt);
        return;
    }
    if (FindPanel(SAVE_PANEL_FORMAT) != nullptr) return;
    ComposeLine(s_PromptLabel, kTextCardName + port, kTextNotFormatted);
    const int split = Menu_SplitDialogLine(s_PromptLabel, s_PromptLabelNext);
    const int32_t widest =
        std::max({kPromptNarrowBelow, Draw_MeasureTextWidth(s_PromptLabel), Draw_MeasureTextWidth(s_PromptLabelNext)});
    MenuWidgetNode* parent = FindPanel(SAVE_PANEL_PORT_DIALOG);
    if (parent == nullptr) parent = g_MenuWidgetCurrentNode;
    MenuWidgetNode* options = nullptr;
    MenuWidgetNode* panel = OpenPrompt(SAVE_PANEL_FORMAT, parent, Menu_HandleMemCardWriteOrError, &options);
    if (panel == nullptr) return;
    panel->grid_width = widest + kBoxMargin;
    panel->visible_rows = split ? kFormatHeightTwoLines : kFormatHeightOneLine;
    panel->x = (kCentreWidth - widest) / 2;
    if (options != nullptr) {
        options->x = widest / 2 - kFormatOptionsHalf;
        options->y = panel->visible_rows - kPromptOptionsRise;
        MenuWidget_SaveAndSetCurrentNode(options);
    }
}

void Menu_HandleMemCardWriteOrError(MenuWidgetNode*, int32_t yes) {
    if (yes != 0) {
        Menu_CreateMemCardProgressWidget(kTextFormatCaption);
        MemCard_SetDelayedCallback(MemCard_MarkActivePortState13);
        return;
    }
    Menu_CreateTwoLineDialog(kTextCardName + MemCard_GetActivePort(), kTextFormatDeclined);
    Menu_SetDeferredCallback(MemCard_ClearActivePrompt);
}

void Menu_TriggerSaveWrite(MenuWidgetNode*, int32_t yes) {
    if (yes != 0) StartProgress(kTextSaveCaption, Save_StartSelectedWriteSlot);
}

namespace {

// The overwrite question over `parent`.
void OpenOverwritePrompt(MenuWidgetNode* parent) {
    ComposeLine(s_PromptLabel, kTextOverwrite, 0);
    s_PromptLabelNext[0] = kEnd;
    const int32_t label = Draw_MeasureTextWidth(s_PromptLabel);
    MenuWidgetNode* options = nullptr;
    MenuWidgetNode* panel = OpenPrompt(SAVE_PANEL_OVERWRITE, parent, Menu_TriggerSaveWrite, &options);
    if (panel == nullptr) return;
    const bool narrow = label < kPromptNarrowBelow;
    panel->grid_width = narrow ? kPromptNarrowWidth : label + kBoxMargin;
    panel->x = narrow ? kPromptNarrowX : (kCentreWidth - label) / 2;
    panel->visible_rows = kPromptHeight;
    if (options != nullptr) {
        options->x = narrow ? kPromptNarrowOptionX : (label - kPromptOptionsWidth) / 2;
        options->y = kPromptHeight - kPromptOptionsRise;
        MenuWidget_SetCurrentNode(options);
    }
}

// The port dialog's list, when the dialog is open.
MenuWidgetNode* PortList() { return MenuWidget_GetChild(FindPanel(SAVE_PANEL_PORT_DIALOG), 0); }

// True when the cursor is on no node or on the port dialog: no other panel
// holds it.
bool CursorFree() {
    MenuWidgetNode* current = g_MenuWidgetCurrentNode;
    if (current == nullptr) return true;
    MenuWidgetNode* dialog = FindPanel(SAVE_PANEL_PORT_DIALOG);
    return dialog != nullptr && (current == dialog || current->parent == dialog);
}

void ReturnToPortList() {
    if (!CursorFree()) return;
    if (MenuWidgetNode* list = PortList()) {
        MenuWidget_SetCurrentNode(list);
        list->cursor_x = 0;
    }
}

}  // namespace

// ---- Slot list ----------------------------------------------------------------------

int32_t Menu_CreateSaveSlotListView(int32_t port, int32_t count) {
    MenuWidgetNode* dialog = FindPanel(SAVE_PANEL_PORT_DIALOG);
    const bool take_cursor = CursorFree();
    g_SaveSelectedSlot = port;
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(SAVE_PANEL_SLOT_LIST_0 + port, dialog, nullptr, 0);
    if (panel == nullptr) return 0;
    panel->update = Menu_StepSaveSelect;
    MenuWidgetNode* list = MenuWidget_CreateNode(SAVE_PANEL_SLOT_LIST_0 + port, panel, panel);
    if (list != nullptr) {
        list->draw = Menu_DrawSaveSlotList;
        list->selectionAvailable = Menu_IsMemCardSlotCompatible;
        Draw_SetPrimCallback(list, count);
        if (take_cursor) MenuWidget_SetCurrentNode(list);
    }
    if (MenuWidgetNode* label = MenuWidget_CreateSimpleNode(SAVE_PANEL_PORT_LABEL, panel, nullptr, 0)) {
        label->draw = Menu_DrawSaveSlotPortLabel;
    }
    return list != nullptr ? list->cursor_y : 0;
}

void Menu_CloseSaveSlotListView(int32_t port) {
    MenuWidget_NavScrollTo(SAVE_PANEL_NOTIFICATION);
    if (void (*callback)() = g_MenuDeferredCallback) {
        g_MenuDeferredCallback = nullptr;
        callback();
    }
    if (port != g_SaveSelectedSlot) return;
    MenuWidget_NavScrollTo(SAVE_PANEL_PORT_LABEL);
    MenuWidget_NavScrollTo(SAVE_PANEL_PROGRESS);
    MenuWidget_NavScrollTo(SAVE_PANEL_OVERWRITE);
    MenuWidget_NavScrollTo(SAVE_PANEL_TRANSFER_CLOSED);
    MenuWidget_NavScrollTo(SAVE_PANEL_SLOT_LIST_0 + port);
    ReturnToPortList();
}

int32_t Menu_StepSaveSelect(MenuWidgetNode* node, uint32_t events) {
    if (node == nullptr) return 0;
    const int32_t port = node->selected_base - SAVE_PANEL_SLOT_LIST_0;
    if ((events & kCancel) != 0) {
        MenuWidget_NavScrollTo(SAVE_PANEL_PORT_LABEL);
        MenuWidget_DestroyNodeRecursive(node);
        // The port dialog takes the input again.
        ReturnToPortList();
        MemCard_CloseAllAndResetState();
        Menu_PlayCancelSound();
        return 1;
    }
    if ((events & kConfirm) == 0) return 0;
    MenuWidgetNode* list = MenuWidget_GetChild(node, 0);
    g_SaveSlotCellIndex = MenuWidget_GetCellIndex(list);
    const MemCardSaveSlot* slot = MemCard_GetSlot(port, g_SaveSlotCellIndex);
    if (slot == nullptr) {
        Menu_PlayErrorSound();
        return 1;
    }
    g_SaveSelectedSlotState = slot->state;
    if (g_McDialogMode != 0) {
        Save_SetTitleStyleFlag(g_MenuMemCardConfirmPending);
        if (slot->state == MEMCARD_SLOT_EMPTY) {
            if (MemCard_GetPortSequence(port) > 14) {
                if (FindPanel(SAVE_PANEL_NOTIFICATION) == nullptr) {
                    Menu_CreateTwoLineDialog(kTextCardName + port, kTextNoSaveOrFull + 1);
                }
                return 1;
            }
            StartProgress(kTextSaveCaption, Save_StartSelectedWriteSlot);
        } else {
            OpenOverwritePrompt(node);
        }
        Menu_PlayConfirmSound();
        return 1;
    }
    if (slot->state == MEMCARD_SLOT_EMPTY) {
        Menu_PlayErrorSound();
        return 1;
    }
    StartProgress(kTextLoadCaption, Save_StartSelectedReadSlot);
    Menu_PlayConfirmSound();
    return 1;
}

// ---- Progress panel -----------------------------------------------------------------

void Menu_CreateMemCardProgressWidget(int32_t caption) {
    g_MemCardProgressPrimList = caption;
    MenuWidgetNode* parent = g_MenuWidgetCurrentNode;
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(SAVE_PANEL_PROGRESS, parent, nullptr, 1);
    if (panel == nullptr) return;
    panel->draw = MemCard_DrawProgress;
    panel->update = Menu_MemCardProgressInputHandler;
    MenuWidget_SetCurrentNode(panel);
}

void Menu_DestroyMemCardProgressWidget() { MenuWidget_NavScrollTo(SAVE_PANEL_PROGRESS); }

void MemCard_DrawProgress(MenuWidgetNode*) {
    PrintCentredAt(Text_LookupTable4(g_MemCardProgressPrimList), kFirstLineDrop);
    if (g_MemCardProgressPrimList == kTextFormatCaption) return;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    const int32_t done = MemCard_GetActiveProgressBlocks();
    for (int32_t i = 0; i < kProgressBlocks; ++i) {
        Draw_SetCursor(x + kProgressBlockX + i * kProgressBlockStep, y + kProgressBlockY);
        Draw_AllocSprite(i < done ? kSpriteBlockDone : kSpriteBlockLeft);
    }
    Draw_SetCursor(x, y);
}

int32_t Menu_MemCardProgressInputHandler(MenuWidgetNode*, uint32_t) { return 1; }

// ---- Line splitting -----------------------------------------------------------------

int32_t Menu_AppendTextBounded(uint8_t* dst, int32_t size, int32_t* used, const uint8_t* src) {
    return AppendBounded(dst, size, used, src) ? 1 : 0;
}

int32_t Menu_LineBreakOffset(const uint8_t* text, int32_t size) {
    if (text == nullptr) return -1;
    for (int32_t at = 0; at < size && text[at] != kEnd;) {
        if (VnText_LineBreakAt(text + at, static_cast<uint32_t>(size - at)) != 0) {
            // Split only when a whole code's worth of text follows inside the line.
            return at + 8 <= size && text[at + 4] != kEnd ? at : -1;
        }
        at += LetterBytes(text + at);
    }
    return -1;
}

int Menu_SplitDialogLine(uint8_t* line, uint8_t* next) {
    next[0] = kEnd;
    const int32_t at = Menu_LineBreakOffset(line, kMenuDialogLineBytes);
    if (at >= 0) {
        int32_t used = 0;
        // Copied through a bounded buffer: the continuation may lack an end mark.
        uint8_t rest[kMenuDialogLineBytes + 1];
        std::memcpy(rest, line + at + 4, static_cast<size_t>(kMenuDialogLineBytes - at - 4));
        rest[kMenuDialogLineBytes - at - 4] = kEnd;
        AppendBounded(next, kMenuDialogLineBytes, &used, rest);
        line[at] = kEnd;
        return 1;
    }
    for (int32_t i = 0; i < kLineCutLimit && line[i] != kEnd;) {
        if (VnText_LineBreakAt(line + i, static_cast<uint32_t>(kMenuDialogLineBytes - i)) != 0) {
            line[i] = kEnd;
            break;
        }
        i += LetterBytes(line + i);
    }
    return 0;
}
