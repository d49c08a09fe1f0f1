// Script opcodes for control flow, threads, values, game-wide flags, timers,
// dialogue, menus, processes, scene changes and battle entry. The opcodes of
// the actors, the menus' mode word, the process manager, the boot's waits and
// battle entry, and the field's mode word that sit in the same table are their
// owners': entity/entity_opcodes.cpp, menu/menu_mode_opcodes.cpp,
// pm/pm_opcodes.cpp, boot/field/boot_opcodes.cpp and scene/scene_opcodes.cpp.
#include <cstring>

#include "battle/battle.h"
#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "draw/movie_status.h"
#include "draw/prim_generator.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "host/vn_hooks.h"
#include "libgte/libgte.h"
#include "menu/menu.h"
#include "pm/process_manager.h"
#include "render/render.h"
#include "script/opcodes.h"
#include "script/opcodes_internal.h"
#include "script/script.h"
#include "time/game_time.h"

using script_opcodes::Actor;
using script_opcodes::Thread;
using script_opcodes::Unsigned;

namespace {

// Replaces the cursor that already points past this instruction. The 1 lets the thread go on at
// the target in the same frame.
int Jump(int32_t offset) {
    g_ScriptCursorValue.pointer = Script_OffsetAddress(offset);
    return 1;
}

// Two-phase opcodes: the first run marks the thread and waits; true on the
// second run, with the mark cleared.
bool SecondPhase(int operand_count, int* result) {
    // The mark lives in the thread, so it lasts from one frame to the next. On false the caller
    // must return *result, or the thread would not yield.
    ScriptNode* t = Thread();
    if (!(t->flags & SCRIPT_NODE_PHASE2)) {
        t->flags |= SCRIPT_NODE_PHASE2;
        *result = Script_WaitHere(operand_count);
        return false;
    }
    t->flags &= ~SCRIPT_NODE_PHASE2;
    return true;
}

// The menu openers 231, 232 and 238: pass over while a screen has the field
// (game-state flag 0x1000), else open it at the second run.
template <typename Open>
int OpenMenuScreen(int operand_count, Open open) {
    // Returning 1 without waiting lets the script go on as if the screen had been opened and
    // closed.
    if (g_GameState.flags & 0x1000) return 1;
    int result;
    if (!SecondPhase(operand_count, &result)) return result;
    Render_BeginSceneLoad();
    open();
    // 0x9000 includes the 0x1000 tested above, so later openers are passed over while the flag
    // stays set.
    g_GameState.flags |= 0x9000;
    g_GameStateBlock.flags |= GSB_MENU_OVER_FIELD;
    return 1;
}

}  // namespace

uint8_t g_ScriptCameraBytes[3];

// Type 0 means the player whatever the sub id. Dead actors are skipped, and null means that no
// actor matched.
FieldActor* Script_FindActor(int32_t type, int32_t sub) {
    if (type == 0) return g_PlayerEntity;
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next)
        if (!(a->flags & ACTOR_DEAD) && a->type_id == type && a->sub_id == sub) return a;
    return nullptr;
}

// ---- Control flow and values ----

int Script_JumpToEntityOffset(const ScriptOperand* ops) { return Jump(*ops[0]); }

int Script_JumpIfZero(const ScriptOperand* ops) { return *ops[0] == 0 ? Jump(*ops[1]) : 1; }

// Branches when the two values differ and falls through when they are equal.
int Script_CondBranch(const ScriptOperand* ops) { return *ops[1] != *ops[0] ? Jump(*ops[2]) : 1; }

int Script_AssignValue(const ScriptOperand* ops) {
    *ops[0] = *ops[1];
    return 1;
}

// The bit number is taken modulo 32, because a wider shift is undefined in C++: 33 clears bit 1.
int Script_ClearBit(const ScriptOperand* ops) {
    *ops[0] = static_cast<int32_t>(Unsigned(ops[0]) & ~(1u << (*ops[1] & 31)));
    return 1;
}

// Stores the bit in its place rather than 1: bit 4 of 0x30 gives 16, and bit 31 gives a negative
// number. Scripts should compare the result with 0.
int Script_TestBit(const ScriptOperand* ops) {
    *ops[2] = static_cast<int32_t>(Unsigned(ops[0]) & (1u << (*ops[1] & 31)));
    return 1;
}

int Script_SetBit(const ScriptOperand* ops) {
    *ops[0] = static_cast<int32_t>(Unsigned(ops[0]) | (1u << (*ops[1] & 31)));
    return 1;
}

int Script_Random(const ScriptOperand* ops) {
    // The hook receives the cells of both bounds before they are read, so a change it makes there
    // takes effect in this draw.
    VnHookScriptRandom payload{ops[1], ops[2], g_ScriptCursorValue.pointer};
    vn_hook_dispatch(VN_HOOK_SCRIPT_RANDOM, &payload);
    const int32_t low = *ops[1], high = *ops[2];
    *ops[0] = low == high ? static_cast<int32_t>(Draw_FlushPrimQueue()) : Draw_PackPrimColor(low, high);
    return 1;
}

// rsin counts 4096 as 1.0, and the shift by 4 makes that 65536. The cast to unsigned keeps the
// shift defined for negative sines.
int Script_GetSin(const ScriptOperand* ops) {
    *ops[1] = static_cast<int32_t>(static_cast<uint32_t>(rsin(*ops[0])) << 4);
    return 1;
}

int Script_GetCos(const ScriptOperand* ops) {
    *ops[1] = static_cast<int32_t>(static_cast<uint32_t>(rcos(*ops[0])) << 4);
    return 1;
}

int Script_GetAtan2(const ScriptOperand* ops) {
    *ops[2] = ratan2(*ops[0], *ops[1]);
    return 1;
}

int Script_GetSqrt(const ScriptOperand* ops) {
    *ops[1] = Math_IntSqrt(*ops[0]);
    return 1;
}

// Splits a count of frames, at 60 to the second, into hours, minutes and seconds: 223380 gives 1,
// 2 and 3. The input is copied first, so an output may share its cell.
int GameTime_ConvertSecondsToHMS(const ScriptOperand* ops) {
    const int32_t frames = *ops[0];
    *ops[1] = frames / 216000;
    *ops[2] = (frames % 216000) / 3600;
    *ops[3] = (frames % 3600) / 60;
    return 1;
}

// This and the next four accept any operands and let the thread go straight on.
int Script_Noop(const ScriptOperand*) { return 1; }
int Script_Noop1(const ScriptOperand*) { return 1; }
int Script_Noop2(const ScriptOperand*) { return 1; }
int Script_Noop3(const ScriptOperand*) { return 1; }
int Script_Noop4(const ScriptOperand*) { return 1; }

// ---- Threads ----

int Script_SpawnChildNode(const ScriptOperand* ops) {
    // Resolved before a thread is taken, so a bad offset is fatal without leaving a half-made
    // child.
    uint32_t* entry = Script_OffsetAddress(*ops[0]);
    ScriptNode* self = Thread();
    FieldActor* actor = Actor();
    // A contact thread's child goes to the head of the actor's list 2 instead of behind its
    // parent.
    if (self->flags & SCRIPT_NODE_CONTACT) {
        ScriptNode* node = Script_AllocNode(entry, nullptr);
        // No free thread: try again next frame rather than never waking.
        if (!node) return Script_WaitHere(1);
        node->next = actor->script_node_lists[2];
        if (node->next) node->next->prev = node;
        actor->script_node_lists[2] = node;
        return 1;
    }
    // Linked right behind the parent, the child gets its first run later in this same pass.
    if (!Script_AllocNode(entry, self)) return Script_WaitHere(1);
    return 1;
}

int Script_GetNodeTarget14(const ScriptOperand* ops) {
    *ops[0] = Thread()->target14;
    return 1;
}

int Script_GetNodeTargets18_1C(const ScriptOperand* ops) {
    *ops[0] = Thread()->target18.coordinate;
    *ops[1] = Thread()->target1c;
    return 1;
}

int Script_SetNodeFlag80(const ScriptOperand*) {
    // From here on both script freezes pass this thread by; the flag goes away when the thread is
    // allocated anew.
    Thread()->flags |= SCRIPT_NODE_UNFROZEN;
    return 1;
}

// ---- Waits ----

int Script_WaitFrameOrDraw(const ScriptOperand* ops) {
    // Waits while the draw status is non-zero and the elapsed count differs from the operand. The
    // test is for equality, so a count already past the value does not end the wait.
    return (Draw_CheckDrawStatus() && Seq_GetElapsed() != *ops[0]) ? Script_WaitHere(1) : 1;
}

int Script_YieldWhileTableEntrySet(const ScriptOperand* ops) {
    return Draw_GetTextboxPageState(*ops[0]) ? Script_WaitHere(1) : 1;
}

int Script_WaitEntityFlags8(const ScriptOperand*) {
    ScriptNode* t = Thread();
    // The first run gives up a frame without looking at the animation flag, so a flag already set
    // on arrival does not end the wait at once.
    if (!(t->flags & SCRIPT_NODE_PHASE2)) {
        t->flags |= SCRIPT_NODE_PHASE2;
        return Script_WaitHere(0);
    }
    if (!(Actor()->flags & ACTOR_ANIM_WRAPPED)) return Script_WaitHere(0);
    t->flags &= ~SCRIPT_NODE_PHASE2;
    return 1;
}

// ---- The field control word ----

int Script_ClearInputFlagBit2(const ScriptOperand*) {
    // Clears just this bit; the other bits of the lock word keep their state.
    g_FieldMoveLock &= ~4u;
    return 1;
}

int Script_SetInputFlagBit2(const ScriptOperand*) {
    g_FieldMoveLock |= 4u;
    return 1;
}

// The bit is inverted: the script reads 1 while bit 0 of the lock is clear.
int Script_GetPlayerInputFlag(const ScriptOperand* ops) {
    *ops[0] = !(g_FieldMoveLock & 1u);
    return 1;
}

// ---- Mode words, timers and game state ----

int Script_SetSceneFlag2000(const ScriptOperand*) {
    g_GameState.flags |= 0x2000;
    return 1;
}

int Script_ClearSceneFlag2000(const ScriptOperand*) {
    g_GameState.flags &= ~0x2000u;
    return 1;
}

int Script_ComputeAudioTimer(const ScriptOperand* ops) {
    GameTimerEntry& t = g_GameTimers[3];
    const int64_t hours = static_cast<int64_t>(*ops[0]) + *ops[1];
    t.current = static_cast<int32_t>(static_cast<uint32_t>(hours * 216000 + static_cast<int64_t>(*ops[2]) * 60));
    // The computed value is kept only when the fourth operand is 1; with any other value the timer
    // starts from 0. Either way bit 0 is set and bit 2 cleared.
    if (*ops[3] == 1) {
        t.flags |= 0x02;
        t.limit = 0;
    } else {
        t.current = 0;
    }
    t.flags = (t.flags | 0x01) & ~0x04u;
    return 1;
}

// Reads bit 2 of timer 3, which Script_SetCombatModeFlag sets and Script_ComputeAudioTimer clears.
int Script_GetCombatModeFlag(const ScriptOperand* ops) {
    *ops[0] = (g_GameTimers[3].flags >> 2) & 1;
    return 1;
}

int Script_SetCombatModeFlag(const ScriptOperand*) {
    g_GameTimers[3].flags |= 0x04;
    return 1;
}

int Script_GetFloorTableValue(const ScriptOperand* ops) {
    const int32_t timer = *ops[0];
    // The failure call does not return, so the index used below is between 0 and 3.
    if (timer < 0 || timer > 3) Script_FailOperand("game timer", timer);
    *ops[1] = g_GameTimers[timer].current;
    return 1;
}

// ---- Dialogue, menus and items ----

int Script_StopEntityAnim(const ScriptOperand* ops) {
    Render_SetupColorTable(*ops[0], 0, nullptr);
    return 1;
}

int Script_ResetEntityAnimSlot(const ScriptOperand* ops) {
    Render_SetupColorTable(*ops[0], 1, nullptr);
    return 1;
}

int Script_ClearTableEntry(const ScriptOperand* ops) {
    Draw_CloseTextboxPage(*ops[0]);
    return 1;
}

int Script_DrawSaveOverlay(const ScriptOperand* ops) {
    Menu_SetTextCursorRect(static_cast<int16_t>(*ops[0]), static_cast<int16_t>(*ops[1]),
                           static_cast<int16_t>(*ops[2]), static_cast<int16_t>(*ops[3]));
    return 1;
}

// The cast extends the sign, so a byte of 0xFF reaches the script as -1.
int Script_GetMenuChoice(const ScriptOperand* ops) {
    *ops[0] = static_cast<int8_t>(Menu_GetEquipSlotIndex());
    return 1;
}

int Script_SetMoveFlag(const ScriptOperand*) {
    g_PlayerMovementEnabled = 1;
    return 1;
}

int Script_ClearMoveFlag(const ScriptOperand*) {
    g_PlayerMovementEnabled = 0;
    return 1;
}

int Script_ClampMenuRange(const ScriptOperand* ops) {
    const uint32_t mask = Unsigned(ops[0]);
    // A mask of 0 stands for all nine bits, 511. Otherwise the low nine count: 0x205 gives 5, and
    // 0x200 gives 0.
    Menu_ClampRange(mask ? static_cast<int32_t>(mask & 0x1FF) : 511);
    return 1;
}

int Script_GiveItem(const ScriptOperand* ops) {
    *ops[1] = Inv_AddItem(*ops[0]);
    return 1;
}

int Script_CountItemsByValue(const ScriptOperand* ops) {
    // Mods get the item's cell and the cell the count goes to as plain cell
    // pointers.
    int32_t* cells[2] = {ops[0], ops[1]};
    // A hook that reports the call as handled must have written the count itself, because the
    // inventory is then not asked. The cells are read after the hook, so it may also change the
    // item that gets counted.
    if (!vn_hook_handled(vn_hook_dispatch(VN_HOOK_ITEM_COUNT, cells))) *cells[1] = Inv_CountByValue(*cells[0]);
    return 1;
}

int Script_GetInventoryTotal(const ScriptOperand* ops) {
    *ops[0] = Inv_CountTotal();
    return 1;
}

int Script_GetInventorySlotLimit(const ScriptOperand* ops) {
    *ops[0] = Inv_GetIlkaSlotLimit();
    return 1;
}

int Script_RunInvCommand(const ScriptOperand* ops) {
    ScriptNode* t = Thread();
    // The command is issued on the first run alone. The wait below executes this instruction again
    // each frame and must not repeat it.
    if (!(t->flags & SCRIPT_NODE_PHASE2)) *ops[3] = Inv_DispatchCommand(*ops[0], *ops[1], *ops[2], ops[4]);
    if (MenuWidget_HasActiveNodes()) {
        // The first waiting frame marks the thread and claims the field; GSB_MENU_OVER_FIELD
        // follows from the second run on, while widgets are still active.
        if (!(t->flags & SCRIPT_NODE_PHASE2)) {
            t->flags |= SCRIPT_NODE_PHASE2;
            g_GameState.flags |= 0x9000;
            Render_BeginSceneLoad();
        } else {
            g_GameStateBlock.flags |= GSB_MENU_OVER_FIELD;
        }
        return Script_WaitHere(5);
    }
    // A non-zero menu command replaces the result stored on the first run; a 0 leaves that result
    // in place. If no widget opened, this is reached in the first frame.
    if (g_MenuFrameCommand != 0) *ops[3] = g_MenuFrameCommand;
    t->flags &= ~SCRIPT_NODE_PHASE2;
    return 1;
}

int Script_ShowReceivedItem(const ScriptOperand* ops) {
    // Read again on each run, so the value at the second run is the one the panel gets.
    const int32_t item = *ops[0];
    return OpenMenuScreen(1, [item] { Menu_CreateItemUsePanel(item); });
}

int Script_OpenMemCardDialog(const ScriptOperand*) {
    return OpenMenuScreen(0, [] { Menu_OpenStartupMemCardDialog(); });
}

int Script_BeginSceneTransition(const ScriptOperand* ops) {
    const int32_t mode = *ops[0];
    return OpenMenuScreen(1, [mode] { Menu_OpenEquipScreen(mode); });
}

int Script_OpenSaveLoadMenu(const ScriptOperand* ops) {
    // Passed over like its twins while a screen has the field; otherwise the
    // thread would stay unscheduled for good.
    if (g_GameState.flags & 0x1000) return 1;
    int result;
    if (!SecondPhase(1, &result)) return result;
    Menu_OpenSaveLoadEntryPoint(*ops[0]);
    Render_BeginSceneLoad();
    g_GameState.flags |= 0x9000;
    g_GameStateBlock.flags |= GSB_MENU_OVER_FIELD;
    // Yields without Script_WaitHere, so the cursor stays past this instruction and the thread
    // goes on with the next one a frame later. Without the count of 1 it would not be scheduled
    // again.
    Thread()->active = 1;
    return 0;
}

// ---- Processes ----

int Script_GetEntityEffect(const ScriptOperand* ops) {
    *ops[1] = Scene_LoadRoomAssets(Unsigned(ops[0]), Actor());
    return 1;
}

int Script_SetEntityTarget(const ScriptOperand* ops) {
    // If no actor matches, nothing is freed and the script goes on.
    if (FieldActor* a = Script_FindActor(*ops[0], *ops[1])) Scene_FreeEntityTable(a);
    return 1;
}

int Script_ResetRenderState(const ScriptOperand*) {
    Pm_StopAllBoth();
    return 1;
}

// ---- Scene changes, battle entry, events ----

int Script_EncodeBarcode(const ScriptOperand* ops) {
    const int32_t code = *ops[0];
    // Records the scene code and raises the scene-change flag. The 0 returned at the end comes
    // without a new active count, so the thread stops here and the instructions after this one do
    // not run in this pass.
    g_SceneDispatchToken = code;
    g_GameStateBlock.flags |= GSB_SCENE_CHANGE;
    if (code == SCENE_CODE_TITLE) {
        // For the title scene a story progress of exactly 2000 is set back to 0 and the boot is
        // not shut down; any other value calls Boot_Shutdown.
        if (g_ScriptVariableBank[kScriptVarStoryProgress] == 2000)
            g_ScriptVariableBank[kScriptVarStoryProgress] = 0;
        else
            Boot_Shutdown();
    }
    return 0;
}

int Script_SignalSceneExit(const ScriptOperand*) {
    Script_SignalExit();
    return 1;
}

int Script_PlayFieldSfx(const ScriptOperand* ops) {
    // The operands go in reverse order: type, sub id, argument. Selector 0 addresses every actor
    // of that type and sub id, and the sender's field_sfx_id becomes the trigger value of the
    // threads started. Delivery waits for Scene_UpdateEntityList.
    Script_QueueFieldSfx(*ops[2] & 0xFF, *ops[1], *ops[0], Actor()->field_sfx_id, 0);
    return 1;
}

