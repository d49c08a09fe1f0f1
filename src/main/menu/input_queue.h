// The menu frame: pad word to menu events, the event queue, one event a frame
// handed up the current node's parent chain, the four menu sound cues, the
// menu's own two 320 x 224 draw buffers, the reset of all menu state when a
// game starts or is loaded, and small text and timer services of the menus.
// The encounter background fade lives in menu/save_bg_fade.h.
#pragma once

#include <cstdint>

#include "libgpu/libgpu.h"
#include "menu/draw_frame.h"
#include "menu/menu.h"

// ---- Menu status word (16 bits, the console pad layout) ----
inline constexpr uint32_t kMenuPadL2 = 0x1;
inline constexpr uint32_t kMenuPadR2 = 0x2;
inline constexpr uint32_t kMenuPadL1 = 0x4;
inline constexpr uint32_t kMenuPadR1 = 0x8;
inline constexpr uint32_t kMenuPadTriangle = 0x10;
inline constexpr uint32_t kMenuPadConfirm = 0x20;
inline constexpr uint32_t kMenuPadCancel = 0x40;
inline constexpr uint32_t kMenuPadSquare = 0x80;
inline constexpr uint32_t kMenuPadSelect = 0x100;
inline constexpr uint32_t kMenuPadStart = 0x800;
inline constexpr uint32_t kMenuPadUp = 0x1000;
inline constexpr uint32_t kMenuPadRight = 0x2000;
inline constexpr uint32_t kMenuPadDown = 0x4000;
inline constexpr uint32_t kMenuPadLeft = 0x8000;

// ---- Event bits a node's `update` handler sees, beyond the status bits ----
inline constexpr uint32_t kMenuEventConfirm = 0x10000;  // the confirm button was released
inline constexpr uint32_t kMenuEventRepeat = 0x20000;   // the bits are held, not newly pressed

// ---- Queue entry types ----
inline constexpr int32_t kMenuQueuePress = 1;    // newly pressed bits
inline constexpr int32_t kMenuQueueRepeat = 2;   // bits held long enough
inline constexpr int32_t kMenuQueueRelease = 4;  // bits let go

// ---- Repeat timing ----
inline constexpr int32_t kMenuRepeatStartTimer = 14;   // set on every change of the word
inline constexpr int32_t kMenuRepeatTimerStep = 2;     // taken off each unchanged frame
inline constexpr int32_t kMenuRepeatFastBelow = -90;   // fast repeat: every frame below this
inline constexpr int32_t kMenuRepeatLongHold = -300;   // at or below: step 8
inline constexpr int32_t kMenuRepeatLongStep = 8;

inline constexpr int32_t kMenuQueuePoolSize = 20;
inline constexpr uint32_t kMenuQueueNoLink = 0;

// One queued menu event. The console record is 16 bytes with a pointer link;
// a native pointer would make it 20, so the link is a 32-bit pool slot number
// plus one (kMenuQueueNoLink = end of list) and the 16 bytes hold.
struct MenuQueueEntry {
    uint32_t next;      // pool slot + 1 of the next entry, kMenuQueueNoLink at the end
    uint32_t reserved;  // keeps the payload where the record had it
    union {
        struct {
            int32_t type;    // kMenuQueuePress, kMenuQueueRepeat or kMenuQueueRelease
            uint32_t flags;  // menu status bits
        } input;
        struct {
            int32_t value0;
            int32_t value1;
        } values;
    } payload;
};
static_assert(sizeof(MenuQueueEntry) == 16);

// ---- Queue and input state ----
extern MenuQueueEntry g_MenuEventQueuePool[kMenuQueuePoolSize];
extern MenuQueueEntry* g_MenuEventQueueFreeList;
extern MenuQueueEntry* g_MenuEventQueueHead;  // oldest
extern MenuQueueEntry* g_MenuEventQueueTail;  // newest
extern int32_t g_MenuInputActive;         // 0 until a frame with no menu button held
extern int32_t g_MenuInputPollingPaused;  // non-zero: no event is queued
extern int32_t g_MenuInputPausePending;   // a pause the menu frame lifts (Menu_DeferredExec)
extern uint32_t g_MenuInputHeldStatusMask;  // status word of last frame
extern int32_t g_MenuInputRepeatTimer;
extern int32_t g_MenuDrawPhase;  // repeat step: 1, or 8 after a long hold

// ---- Queue ----
void MenuInput_InitQueue();
// Appends an event; nothing when the pool is empty.
void Queue_Enqueue(int32_t type, uint32_t flags);
// Removes the first entry whose type has a bit in `mask` and copies it to
// `out` (its payload zeroed when none); 1 when one was found.
int32_t Queue_DequeueByMask(int32_t mask, MenuQueueEntry* out);
// Turns this frame's status word into events; `fast` = the current node's flags.
void MenuInput_EnqueueStatusChanges(int32_t fast);
// Hands at most one queued event to the current node and up its parents.
void MenuInput_DispatchQueuedEvents();
void MenuInput_SetPollingPaused(int32_t paused);

// ---- Queries ----
uint32_t Draw_RemapStatusFlags();     // the status word from g_FieldPadBits
uint32_t MenuInput_GetStatusFlags();  // the word, 0 while input is not active
int32_t MenuInput_HasConfirm();       // confirm button held
int32_t MenuInput_HasNavigationRepeat();  // up or down held
int32_t MenuInput_GetRepeatStep();

// ---- Sound cues (silent while the resident sound table is not loaded) ----
inline constexpr int32_t kMenuCueConfirm = 1100;
inline constexpr int32_t kMenuCueCancel = 1101;
inline constexpr int32_t kMenuCueMove = 1102;
inline constexpr int32_t kMenuCueError = 1103;
inline constexpr int32_t kMenuCueTally = 1104;
inline constexpr int32_t kMenuCueTag = 256;
inline constexpr int32_t kMenuCuePan = 128;
inline constexpr int32_t kMenuCueVolume = 127;
void Menu_PlayConfirmSound();
void Menu_PlayCancelSound();
void Menu_PlayMoveSound();
void Menu_PlayErrorSound();
// Orka_SetBgmVolumeFade (starts the tally loop) is declared in menu/menu.h.
extern int32_t g_OrkaPendingBgmVolumeFade;  // the tally loop's handle, 0 when silent
void Orka_FlushBgmVolumeFade();

// ---- Menu frame ----
// Menu_RunFrameWithArg (target) is declared in menu/menu.h.
int32_t Menu_RunFrame();
void Menu_DeferredExec();
extern BattleAction* g_MenuActiveListTarget;  // the current frame caller's output record
extern int32_t g_SavedMenuMode;               // battle HUD corner saved while a menu is open
extern int32_t g_MenuErrorSoundPending;       // close the menus with result -1 next frame

// ---- Draw buffers ----
inline constexpr int32_t kDrawScreenWidth = 320;
inline constexpr int32_t kDrawScreenHeight = 224;
inline constexpr int32_t kDrawPresentImageHeight = 204;
inline constexpr int32_t kDrawPresentImageY = 11;
inline constexpr int32_t kDrawOrderingTableEntries = 4096;

struct DrawFrameBuffer {
    DRAWENV draw;
    DISPENV display;
    OT_TYPE* orderingTableBase;  // kDrawOrderingTableEntries entries
    uint8_t* frontBufferBase;    // the buffer's 16 KB 2D packet arena
};

extern DrawFrameBuffer g_DrawFrameBuffers[2];
extern DrawFrameBuffer* g_DrawCurrentFrameBuffer;
extern OT_TYPE* g_DrawOrderingTableBase;
extern int32_t g_DrawPresentEnabled;          // the menu presents its own frames
extern const uint16_t* g_DrawPresentImage;    // 320 x 204 picture under the menu, or null
// Draw_InitBuffers, Draw_SelectBuffer and g_DrawBufferIndex: menu/draw_frame.h.
void Draw_PresentFrame(int32_t wait);
void Draw_SetPresentEnabled(int32_t enabled);
void Draw_SetPresentImage(const uint16_t* image);

// ---- Resets ----
// Menu_FullInit and Menu_ResetInputState are declared in menu/menu.h.
void Menu_ResetStateFlags();
void Menu_RequestErrorSound();

// ---- Text and timer services ----
inline constexpr int32_t kNameGlyphBytes = 16;
// The name being shown or edited: game-text letter bytes and their count.
struct TextboxNameGlyphs {
    uint8_t letters[kNameGlyphBytes];
    int32_t length;
};
extern TextboxNameGlyphs g_TextboxNameGlyphs;
// Copies a 0xFF-ended game text into g_TextboxNameGlyphs: at most 16 bytes,
// and a two-byte code (lead byte 251-254) is never split.
void Menu_CopyPromptCodes(const uint8_t* name);
void Text_CopyFFTerminatedBytes(uint8_t* dst, const uint8_t* src);
void Text_AppendFFTerminatedBytes(uint8_t* dst, const uint8_t* src);
int32_t GameTime_GetCounterSeconds(int32_t timer);
void GameTime_SetCounterSeconds(int32_t timer, int32_t seconds);
int32_t GameTime_GetZero();

// ---- Services of neighbours the frame uses (owned elsewhere) ----
// Command result of the item code (Inv_SetActiveList sets it; battle/battle.h).
extern int32_t g_MenuCommandResult;
void Menu_ClearCommandResult();
int32_t Menu_GetCommandResult();
// Swap screen: finishes a pending return to the list it came from.
int Menu_ProcessSwapReturnIfPending();
// Memory-card manager: 0 no dialog, 1 opened this frame, 2 and above polled.
extern int32_t g_MemCardDialogState;
void MemCard_DelayedCallback();
void MemCard_UpdateSavePolling();

// ---- Mode flags of the item, storage, equipment and power screens, cleared
// ---- together by Menu_ResetStateFlags (g_MenuSelectionLocked: menu/menu.h) ----
extern int32_t g_MenuItemSelectFlag;      // an item pick is open
extern int32_t g_MenuItemRenameMode;        // renaming an item
extern int32_t g_MenuLayoutLocked;        // list layout held while a dialog is up
extern int32_t g_MenuItemDiscardMode;         // discarding from the bag
extern int32_t g_MenuItemUseMode;       // an item use panel is open
extern int32_t g_MenuMemCardConfirmPending;  // a card question waits for an answer
extern int32_t g_MenuActionSubmenuOpen;   // the item action submenu is open
extern int32_t g_MenuEquipMode;           // the equipment screen's mode

// ---- Further neighbours Menu_FullInit and Menu_ResetInputState call ----
int32_t Menu_GetActiveMode();         // the battle HUD corner in use
void MemCard_ClearDelayedCallback();  // forgets the card's delayed callback
void BattleCmd_ResetTableCursor();    // empties the battle command stack
void Save_InitMetadataState();        // the save header's run-time state
