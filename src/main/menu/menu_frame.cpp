// The once-a-frame menu pipeline. Kept alone in its file so that a program
// that supplies its own menu frame links none of it.
#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "menu/input_queue.h"
#include "menu/save_bg_fade.h"
#include "menu/widget.h"

void Menu_DeferredExec() {
    // Story-day bits 0 and 1 hold the pause while a day change is under way.
    if (g_MenuInputPausePending && (g_GameState.story_day_flags & 0x3) == 0) {
        MenuInput_SetPollingPaused(0);
        g_MenuInputPausePending = 0;
    }
}

int32_t Menu_RunFrameWithArg(BattleAction* target) {
    if (Menu_SaveBgIsFadeActive()) {
        Menu_SaveBgAdvanceFade();
        return 0;
    }
    g_MenuActiveListTarget = target;
    Menu_ClearCommandResult();
    Draw_SelectBuffer();
    Menu_DeferredExec();
    MenuInput_DispatchQueuedEvents();
    Menu_ProcessSwapReturnIfPending();
    MemCard_DelayedCallback();
    MenuWidget_UpdateAndDraw();
    Draw_PresentFrame(1);
    if (g_MemCardDialogState > 1) {
        MemCard_UpdateSavePolling();
    } else if (g_MemCardDialogState == 1) {
        // The dialog is polled from the frame after the one that opened it.
        g_MemCardDialogState = 2;
    }
    if (g_MenuErrorSoundPending) {
        g_MenuErrorSoundPending = 0;
        Inv_SetActiveList(9, nullptr);
    }
    const int32_t result = Menu_GetCommandResult();
    if (result != 0) Battle_SetWindowBoundsByMode(g_SavedMenuMode);
    return result;
}

int32_t Menu_RunFrame() { return Menu_RunFrameWithArg(nullptr); }
