// Least bodies of the save and load screens until they are written: no panel
// opens; the boxes the save code opens are only noted (save/save.h).
#include "lumo/standin.h"
#include "menu/save_screens.h"
#include "save/save.h"

// Answers the save code's calls on the menu with fixed results: no dialog is open and creating a
// slot list yields 0. Four calls, namely closing the progress panel, the two message boxes and
// setting the deferred callback, are passed to SaveScreen_Record with their arguments. The
// remaining void functions do nothing.
LUMO_STANDIN int32_t g_McDialogMode;
LUMO_STANDIN int32_t g_SaveSelectedSlot;
LUMO_STANDIN int32_t g_SaveSlotCellIndex;

LUMO_STANDIN void Menu_OpenStartupMemCardDialog() {}
LUMO_STANDIN void Menu_OpenMemCardSelectDialog(int32_t) {}
LUMO_STANDIN int32_t Menu_IsMemCardDialogOpen() { return 0; }
// Reads the global directly; Menu_OpenMemCardSelectDialog above drops its mode argument, so
// opening does not change this answer.
LUMO_STANDIN int32_t MemCard_GetDialogMode() { return g_McDialogMode; }
LUMO_STANDIN int32_t Menu_CreateSaveSlotListView(int32_t, int32_t) { return 0; }
LUMO_STANDIN void Menu_CloseSaveSlotListView(int32_t) {}
LUMO_STANDIN void Menu_ShowMemCardErrorDialog(int32_t) {}
LUMO_STANDIN void Menu_CloseNotificationDialogs() {}
LUMO_STANDIN void Menu_NavToSaveConfirmDialog() {}
LUMO_STANDIN void Menu_StepItemGrid2() {}
LUMO_STANDIN void Menu_CreateMemCardProgressWidget(int32_t) {}
LUMO_STANDIN void Menu_DestroyMemCardProgressWidget() { SaveScreen_Record(SAVE_SCREEN_PROGRESS_CLOSED, 0, 0, nullptr); }
LUMO_STANDIN void Menu_CreateNotificationDialog(int32_t m, int32_t s) { SaveScreen_Record(SAVE_SCREEN_NOTIFICATION, m, s, nullptr); }
LUMO_STANDIN void Menu_CreateTwoLineDialog(int32_t m1, int32_t m2) { SaveScreen_Record(SAVE_SCREEN_TWO_LINE_DIALOG, m1, m2, nullptr); }
// The pointer is only handed on as data; fn is not called here.
LUMO_STANDIN void Menu_SetDeferredCallback(void (*fn)()) { SaveScreen_Record(SAVE_SCREEN_DEFERRED_CALLBACK, 0, 0, fn); }
