// The menu sound cues, the reset of all menu state at a new game or a load,
// and the menus' small text and timer services.

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "draw/resident_pack.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "item/random_bytes.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_bg_fade.h"
#include "menu/widget.h"
#include "orka/orka.h"
#include "save/save.h"
#include "render/render.h"
#include "scene/field_sound.h"
#include "time/game_time.h"

BattleAction* g_MenuActiveListTarget;
int32_t g_SavedMenuMode;
int32_t g_MenuErrorSoundPending;
int32_t g_OrkaPendingBgmVolumeFade;
TextboxNameGlyphs g_TextboxNameGlyphs;

namespace {

constexpr uint8_t kTextEnd = 0xFF;
constexpr uint8_t kTwoByteCodeFirst = 251;
constexpr uint8_t kTwoByteCodeLast = 254;
constexpr int32_t kFramesPerSecond = 60;
constexpr int32_t kGameTimerCount = 4;

// The cues sit in the resident sound table; before it is loaded they are
// silent rather than an error.
int32_t PlayCue(int32_t id) {
    void* table = g_GameState.sound_table_handles[0];
    if (!table) return -1;
    return Orka_SendTableCommand(table, id, kMenuCueTag, kMenuCuePan, kMenuCueVolume);
}

}  // namespace

// ---- Cues ----

void Menu_SetItemContext(int32_t flag) { g_MenuItemSelectFlag = flag; }

void Menu_PlayConfirmSound() { PlayCue(kMenuCueConfirm); }
void Menu_PlayCancelSound() { PlayCue(kMenuCueCancel); }
void Menu_PlayMoveSound() { PlayCue(kMenuCueMove); }
void Menu_PlayErrorSound() { PlayCue(kMenuCueError); }

void Orka_SetBgmVolumeFade() {
    const int32_t handle = PlayCue(kMenuCueTally);
    // Only a started loop has a handle worth stopping later.
    g_OrkaPendingBgmVolumeFade = handle > 0 ? handle : 0;
}

void Orka_FlushBgmVolumeFade() {
    if (g_OrkaPendingBgmVolumeFade != 0) Orka_Cmd_21(g_OrkaPendingBgmVolumeFade, 0);
    g_OrkaPendingBgmVolumeFade = 0;
}

// ---- Resets ----

void Menu_ResetStateFlags() {
    g_MenuItemSelectFlag = 0;
    g_MenuItemRenameMode = 0;
    g_MenuLayoutLocked = 0;
    g_MenuItemDiscardMode = 0;
    g_MenuItemUseMode = 0;
    g_MenuInputPausePending = 0;
    g_MenuSelectionLocked = 0;
    g_MenuMemCardConfirmPending = 0;
    g_MenuActionSubmenuOpen = 0;
    g_MenuEquipMode = 0;
}

void Menu_ResetInputState() {
    g_SavedMenuMode = Menu_GetActiveMode();
    Battle_SetWindowBoundsByMode(0);
}

void Menu_RequestErrorSound() { g_MenuErrorSoundPending = 1; }

void Menu_FullInit() {
    Menu_SetBattleEquipMode(0);
    Save_ResetMetadataWindow();
    g_SavedMenuMode = 0;
    g_MemCardDialogState = 0;
    g_MenuErrorSoundPending = 0;
    Menu_ResetStateFlags();
    Inv_SetDefaultItemId();
    Draw_InitBuffers();
    MenuWidget_InitPool();
    Menu_InitStateBuffer();
    MenuInput_InitQueue();
    MemCard_ClearDelayedCallback();
    BattleCmd_ResetTableCursor();
    Inv_ResetActiveList();
    Save_InitMetadataState();
    BattleCmd_LoadWeaponModifiers();
    Menu_SaveBgInitFade();
    Save_ResetMetadataWindow();
    g_GameState.flags |= GS_SECOND_MESSAGE_BLOCK;
    Menu_SetEquipSlotIndex(1);  // dialogue kerning of code 0x0F
}

// ---- Text and timer services ----

void Menu_CopyPromptCodes(const uint8_t* name) {
    int32_t length = 0;
    if (name) {
        // Never past the 16th byte: a name need not be terminated within it.
        while (length < kNameGlyphBytes && name[length] != kTextEnd) {
            const uint8_t lead = name[length];
            const int32_t size = (lead >= kTwoByteCodeFirst && lead <= kTwoByteCodeLast) ? 2 : 1;
            // A letter that does not fit whole is left out with the rest.
            if (length + size > kNameGlyphBytes) break;
            if (size == 2 && name[length + 1] == kTextEnd) break;
            for (int32_t i = 0; i < size; ++i) g_TextboxNameGlyphs.letters[length + i] = name[length + i];
            length += size;
        }
    }
    g_TextboxNameGlyphs.length = length;
    if (length < kNameGlyphBytes) g_TextboxNameGlyphs.letters[length] = kTextEnd;
}

void Text_CopyFFTerminatedBytes(uint8_t* dst, const uint8_t* src) {
    while ((*dst++ = *src++) != kTextEnd) {
    }
}

void Text_AppendFFTerminatedBytes(uint8_t* dst, const uint8_t* src) {
    while (*dst != kTextEnd) ++dst;
    Text_CopyFFTerminatedBytes(dst, src);
}

int32_t GameTime_GetCounterSeconds(int32_t timer) {
    if (timer < 0 || timer >= kGameTimerCount) return 0;
    return g_GameTimers[timer].current / kFramesPerSecond;
}

void GameTime_SetCounterSeconds(int32_t timer, int32_t seconds) {
    if (timer < 0 || timer >= kGameTimerCount) return;
    g_GameTimers[timer].current = seconds * kFramesPerSecond;
}

int32_t GameTime_GetZero() { return 0; }
