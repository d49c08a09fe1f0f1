// The save and load screens: the memory-card port dialog, a card's slot list,
// the overwrite and format prompts, the progress panel and the notification
// and two-line message boxes. Widget panels found and closed by descriptor id;
// their input handlers start the card manager's operations.
#pragma once

#include <cstdint>

struct MenuWidgetNode;

// Descriptor ids of the panels.
enum SaveScreenPanel : int32_t {
    SAVE_PANEL_HELP = 19,
    SAVE_PANEL_TRANSFER_CLOSED = 31,  // closed when a transfer starts
    SAVE_PANEL_PORT_DIALOG = 36,
    SAVE_PANEL_SLOT_LIST_0 = 37,
    SAVE_PANEL_SLOT_LIST_1 = 38,
    SAVE_PANEL_PROGRESS = 39,
    SAVE_PANEL_NOTIFICATION = 40,  // also the two-line box
    SAVE_PANEL_OVERWRITE = 41,
    SAVE_PANEL_FORMAT = 42,
    SAVE_PANEL_NOTIFICATION_2 = 61,  // when 40 is already open
    SAVE_PANEL_PORT_LABEL = 63,
};

inline constexpr int32_t kMenuDialogLineBytes = 64;

extern int32_t g_McDialogMode;               // 0 load, 1 save
extern int32_t g_MenuMemCardConfirmPending;  // the save starts an EX game
extern int32_t g_SaveSelectedSlot;           // port of the open slot list
extern int32_t g_SaveSlotCellIndex;          // chosen row
extern int32_t g_SaveSelectedSlotState;
extern int32_t g_MemCardProgressPrimList;    // caption: system text 64, 69 or 70
extern void (*g_MenuDeferredCallback)();
// Run with the answer when a yes/no prompt closes (defined with the labelled
// dialogs of the item screens, which share it).
extern void (*g_MenuConfirmCallback)(MenuWidgetNode* node, int32_t yes);
extern uint8_t g_MenuTwoLineDialogText[2][kMenuDialogLineBytes];
extern uint8_t s_MenuDialogNextLine[2][kMenuDialogLineBytes];

// ---- Port dialog ----
void Menu_OpenMemCardSelectDialog(int32_t mode);
void Menu_OpenStartupMemCardDialog();
int32_t Menu_IsMemCardDialogOpen();
int32_t MemCard_GetDialogMode();
int32_t Menu_MemCardPortSelectHandler(MenuWidgetNode* node, uint32_t events);
void Menu_SetMemCardConfirmPending();

// ---- Slot list ----
int32_t Menu_CreateSaveSlotListView(int32_t port, int32_t count);
void Menu_CloseSaveSlotListView(int32_t port);
int32_t Menu_StepSaveSelect(MenuWidgetNode* node, uint32_t events);

// ---- Boxes and prompts ----
void Menu_CreateNotificationDialog(int32_t message, int32_t suffix);
void Menu_CreateTwoLineDialog(int32_t message1, int32_t message2);
void Menu_DrawNotificationText(MenuWidgetNode* node);
void Menu_DrawTwoLineDialogText(MenuWidgetNode* node);
void Menu_ShowMemCardErrorDialog(int32_t port);
void Menu_CloseNotificationDialogs();
void Menu_NavToSaveConfirmDialog();
void Menu_StepItemGrid2();
void Menu_HandleMemCardWriteOrError(MenuWidgetNode* node, int32_t yes);
void Menu_TriggerSaveWrite(MenuWidgetNode* node, int32_t yes);

// ---- Progress panel ----
void Menu_CreateMemCardProgressWidget(int32_t caption);
void Menu_DestroyMemCardProgressWidget();
void MemCard_DrawProgress(MenuWidgetNode* node);
int32_t Menu_MemCardProgressInputHandler(MenuWidgetNode* node, uint32_t events);

// ---- Deferred callback and line splitting ----
void Menu_SetDeferredCallback(void (*fn)());
int32_t Menu_HandleDeferredCallbackInput(MenuWidgetNode* node, uint32_t events);
int Menu_SplitDialogLine(uint8_t* line, uint8_t* next);
int32_t Menu_LineBreakOffset(const uint8_t* text, int32_t size);
// Appends the game text `src` (null: nothing) to the text ended at
// dst[*used]: whole letters while they fit with the end mark inside `size`
// bytes; the end mark is written in every case. 1 when the whole text went
// in, 0 when it was cut.
int32_t Menu_AppendTextBounded(uint8_t* dst, int32_t size, int32_t* used, const uint8_t* src);

// ---- Rows ----
void Menu_DrawMemCardPortItem(int32_t row);
void Menu_DrawSaveSlotList(MenuWidgetNode* node);
void Menu_DrawSaveSlotEntry(int32_t row);
void Menu_DrawSaveSlotPortLabel(MenuWidgetNode* node);

// ---- Card-list callbacks ----
int32_t Menu_IsMemCardSlotCompatible(int32_t slot);
int32_t Menu_IsMemCardSlotSelectable(int32_t port);
void Menu_DrawMemCardPortList(MenuWidgetNode* list);
