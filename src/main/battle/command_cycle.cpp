// The player's command cycle: the command menu of mode 1 turns button presses
// and menu results into entries of the action queue, with undo, and commits
// them; the queue's reset and flush, and the queries the menus ask before they
// take input.
#define LUMO_LOG_FILE "src/main/battle/command_cycle"

#include "battle/battle.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "draw/textbox.h"
#include "entity/entity.h"
#include "field/pad_map.h"
#include "ilka/stats.h"
#include "libetc/libetc.h"
#include "item/inventory.h"
#include "lumo/log.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/widget.h"
#include "pm/process_manager.h"
#include "render/render.h"
#include "scene/field_sound.h"

namespace {

constexpr uint32_t kPadConfirm = 0x200;
constexpr uint32_t kPadBack = 0x400;
constexpr uint32_t kPadCancel = 0x2000;
constexpr uint32_t kPadItem = 0x80;

constexpr int32_t kCueConfirm = 1100;
constexpr int32_t kCueCancel = 1101;

constexpr int32_t kEquipPoseAction = 13;
constexpr int32_t kLastHitReaction = 3;  // actions 0-3 are hit reactions
constexpr int32_t kTransformEntries = 7;
constexpr uint32_t kScanPhaseBits = 0x300;
constexpr int32_t kWeaponKindThrown = 8;

// The first three values are menu states that Battle_HandleItemMenu keeps in g_BattleItemMenuState
// between frames. kMenuCommitNow is a return value of Battle_StepEnemyTurn alone: the caller
// commits and stores kMenuChooseShots in its place.
enum : int32_t { kMenuChooseShots = 0, kMenuCommands = 1, kMenuPowerTarget = 2, kMenuCommitNow = -1 };

// Set once a battle has dropped an append past the queue's end, so that a
// weapon that overfills it every cycle warns once, not every frame.
bool s_queueOverflowReported;


// Both accessors dereference without a check, so g_ActiveActor and its action must be set before
// anything here runs.
Combatant& Player() { return *g_ActiveActor; }
const BattleAction& Weapon() { return *g_ActiveActor->action; }

void EndHighlight() { Battle_MarkActiveEntities(g_BattleTargetList, g_BattleTargetIndex); }

// Slots count down, and the slot number doubles as the generation stamped on entries. An action
// must therefore be queued before its slot is used, or it would carry the next command's
// generation.
void UseSlot() { --g_BattleActiveTurnSlot; }

void ResetShots() { g_BattleRemainingActions = static_cast<uint8_t>(BattleTurnActions(Weapon())); }

// True while the open command has its full count of shots left. Undo and cancel use it to tell an
// untouched command from one that is partly filled.
bool NoShotAssigned() { return g_BattleRemainingActions == BattleTurnActions(Weapon()); }

// Drops the run of entries at the end of the queue that `generation` queued.
void DropTrailingGeneration(int32_t generation) {
    // Stops at the first entry of another generation, so earlier commands survive. With
    // generations 2, 2, 1, 1 and a generation of 1, the two last entries go and the count falls
    // from 4 to 2. The records themselves keep their contents.
    while (g_BattleActionQueueCount > 0 &&
           g_BattleActionQueue[g_BattleActionQueueCount - 1].actionGeneration == generation)
        --g_BattleActionQueueCount;
}

// Commits the cycle: the queued commands play from the next mode-0 frame on,
// while the gauge fills again from 0.
void Commit(bool with_target_handling) {
    Combatant& player = Player();
    const int32_t first = g_BattleActionQueue[0].command;
    // The freeze applies when the first command is an item or a power (3 to 406) and the player's
    // mode lies above the hit reactions. Battle_FlushScriptSounds clears the flag again.
    if (first >= BATTLE_CMD_ITEM_FIRST && first <= BATTLE_CMD_POWER_TRANSFORM && g_PlayerEntity->mode > kLastHitReaction)
        g_GameStateBlock.flags |= GSB_SCRIPTS_FROZEN;
    // A first command from 387 to 407 skips the scan. Otherwise the first shot or burst found
    // anywhere in the queue triggers the effect, and the break keeps it to one call per commit.
    if (first < BATTLE_CMD_POWER_FIRST || first > BATTLE_CMD_WEAPON_CHANGE) {
        for (int32_t i = 0; i < g_BattleActionQueueCount; ++i) {
            const int32_t command = g_BattleActionQueue[i].command;
            if (command == BATTLE_CMD_SHOT || command == BATTLE_CMD_BURST_SHOT) {
                Battle_DispatchEntityEffect();
                break;
            }
        }
    }
    g_BattleGaugeCapLatch = 0;
    player.stateFlags |= COMBATANT_FRESH_ACTION;
    player.atb = 0;
    BattleCmd_ResetTableCursor();
    // The menu path passes false: it ended the highlight when the item list opened, and
    // Battle_StepEnemyTurn has already played the confirm cue.
    if (with_target_handling) {
        EndHighlight();
        battle_flow::Cue(kCueConfirm);
    }
}

}  // namespace

int32_t Battle_QueueAction(FieldActor* actor, int32_t command) {
    if (g_BattleActionQueueCount >= kBattleQueueEntries) {
        if (!s_queueOverflowReported) {
            LUMO_LOGW("battle action queue full (%d entries): command %d dropped, and any further this battle",
                      kBattleQueueEntries, command);
            s_queueOverflowReported = true;
        }
        return 0;
    }
    BattleInitSlot& entry = g_BattleActionQueue[g_BattleActionQueueCount++];
    entry.actor = actor;
    entry.command = static_cast<int16_t>(command);
    entry.actionGeneration = g_BattleActiveTurnSlot;
    entry.entryFlags = 0;
    return 1;
}

// Empties the queue by its counters and leaves the records as they are. It also rearms the
// overflow warning, so the next battle can report its first dropped entry.
void Save_ResetGlobalFlags() {
    g_BattleActiveTurnSlot = 0;
    g_BattleItemMenuState = 0;
    g_BattleActionQueueCount = 0;
    g_BattleActionIndex = 0;
    g_BattleRemainingActions = 0;
    s_queueOverflowReported = false;
}

void Battle_FlushScriptSounds() {
    // Starts at the read index, so entries before it give no item back. Command 3 returns item 0
    // and command 386 returns item 383; an entry marked as kept is skipped, because adding its
    // item would duplicate it.
    for (int32_t i = g_BattleActionIndex; i < g_BattleActionQueueCount; ++i) {
        const int32_t command = g_BattleActionQueue[i].command;
        if (command >= BATTLE_CMD_ITEM_FIRST && command <= BATTLE_CMD_ITEM_LAST &&
            !(g_BattleActionQueue[i].entryFlags & kBattleEntryItemKept))
            Inv_AddItem(command - BATTLE_CMD_ITEM_FIRST);
    }
    g_BattleActionQueueCount = 0;
    g_BattleActionIndex = 0;
    g_GameStateBlock.flags &= ~GSB_SCRIPTS_FROZEN;
}

// Returns -1 while the player is grabbed, otherwise the number of queued entries, so 0 means not
// grabbed and nothing queued.
int32_t Pad_GetMenuPressedBitOrDisabled() {
    if (Player().stateFlags & COMBATANT_GRABBED) return -1;
    return g_BattleActionQueueCount;
}

// Returns 1 when input may be taken: the queue is empty and the player is either outside battle or
// not grabbed. Any queued entry gives 0, even outside battle.
int32_t Battle_IsActive() {
    if (g_BattleActionQueueCount != 0) return 0;
    if (!(g_GameStateBlock.flags & GSB_BATTLE)) return 1;
    return (Player().stateFlags & COMBATANT_GRABBED) ? 0 : 1;
}

int32_t Pad_IsMenuConfirmAvailable() { return Battle_IsActive(); }

void Battle_Init() {
    Pm_StopAll();
    // A negative slot means that no effect task is held. The old numbers must not outlast
    // Pm_StopAll, which has just ended the tasks they referred to.
    g_BattleAilmentPmSlot = -1;
    g_BattleAttackPmSlot = -1;
    g_BattleImpactPmSlot = -1;
    g_BattleEffectPmSlot = -1;

    // Wipes the records but not the queue's count or read index; Save_ResetGlobalFlags and
    // Battle_FlushScriptSounds set those to 0.
    for (BattleInitSlot& entry : g_BattleActionQueue) {
        entry.actor = nullptr;
        entry.command = 0;
        entry.actionGeneration = 0;
        entry.entryFlags = 0;
    }
    g_BattleTargetIndex = 0;
    g_BattleTargetCycleMode = 0;
    g_BattleHitPending = 0;

    const BattleAction& weapon = Weapon();
    // The weapon's turn word sets the size of the cycle: 0 to 3 command slots from bits 4-5 and 0
    // to 15 shots per command from bits 0-3.
    g_BattleActiveTurnSlot = static_cast<int8_t>(BattleTurnSlots(weapon));
    g_BattleRemainingActions = static_cast<uint8_t>(BattleTurnActions(weapon));
    for (int i = 0; i < 4; ++i) g_BattleActionAnimModes[i] = weapon.animMode[i];

    Draw_ResetTextboxes();
    g_BattleSaveOverlayActive = 0;
    // Clears the phase in bits 8-9 and leaves the timer, display mode and weakness bits untouched.
    g_BattleScanPanel.state &= ~kScanPhaseBits;
    Battle_InitFadeVars();
    g_BattleSlotCancelPending = 0;
}

// Queues what one confirm press buys and returns the shots the open command has left. The burst
// modes return 0, which makes the caller close the slot at once. The caller must make sure there
// is at least one target, since mode 1 takes a remainder by the target count.
int32_t Battle_FillActionQueue(BattleTarget* target) {
    const BattleAction& weapon = Weapon();
    const int32_t actions = static_cast<int32_t>(BattleTurnActions(weapon));
    switch (BattleTurnMode(weapon)) {
    case 3:
        for (int32_t i = 0; i < g_BattleTargetCount; ++i)
            Battle_QueueAction(g_BattleTargetList[i].actor, BATTLE_CMD_BURST_SHOT);
        return 0;
    case 1:
        if (actions == 0) return 0;
        // Half as many shots again as the weapon's count, rounded down: 5 gives 7 and 10 gives 15.
        // Each picks its target at random, so one enemy can be drawn several times.
        for (int32_t i = 0; i < actions * 3 / 2; ++i)
            Battle_QueueAction(g_BattleTargetList[Lumo_Rand() % g_BattleTargetCount].actor, BATTLE_CMD_BURST_SHOT);
        return 0;
    default:
        Battle_QueueAction(target->actor, BATTLE_CMD_SHOT);
        // A single aimed shot leaves the slot open until the count runs out: with 3 shots, three
        // presses return 2, 1 and 0.
        return g_BattleRemainingActions - 1;
    }
}

// Undoes one step of the cycle, judged by the last queued entry. A partly filled command loses its
// shots and keeps its slot; an untouched one gives way to the command before it, whose slot is
// reopened.
void Battle_AdvanceTurnSlot() {
    g_BattleTargetIndex = 0;
    if (g_BattleActionQueueCount > 0) {
        const BattleInitSlot& last = g_BattleActionQueue[g_BattleActionQueueCount - 1];
        const int32_t command = last.command;
        const int32_t generation = last.actionGeneration;
        if (command == BATTLE_CMD_SHOT) {
            // With two slots and 3 shots each, a full first command leaves three entries of
            // generation 2, slot 1 open and 3 shots left. Back then raises the slot to 2 and drops
            // all three.
            if (NoShotAssigned()) {
                // The current command is untouched: back reopens the one before.
                ++g_BattleActiveTurnSlot;
                if (g_BattleSlotCancelPending) {
                    // That command was given up empty: nothing of it is queued.
                    g_BattleSlotCancelPending = 0;
                } else {
                    DropTrailingGeneration(generation);
                }
            } else {
                // Some shots of the open command are queued, so the last entry belongs to the
                // current slot. Only those shots go, and the slot number stays.
                DropTrailingGeneration(generation);
            }
            ResetShots();
        } else if (command == BATTLE_CMD_BURST_SHOT) {
            // The slot given back is the burst's; a full queue may have cut
            // the burst short (or taken none of it), so only the entries it
            // did queue go, never those of the commands before it.
            ++g_BattleActiveTurnSlot;
            DropTrailingGeneration(g_BattleActiveTurnSlot);
            ResetShots();
        } else if (command >= BATTLE_CMD_ITEM_FIRST && command <= BATTLE_CMD_POWER_TRANSFORM) {
            // No partly filled case is needed here: had the open slot taken a shot, that shot
            // would be the last entry. The seven entries of a transformation share one generation
            // and so are dropped together.
            ++g_BattleActiveTurnSlot;
            if (g_BattleSlotCancelPending) {
                g_BattleSlotCancelPending = 0;
            } else {
                BattleCmd_UndoPending();
                DropTrailingGeneration(generation);
            }
            ResetShots();
        }
    }
    // Dropping entries only lowers the count, so this clears the stale records of the reopened
    // slot, including those past the end of the queue.
    for (BattleInitSlot& entry : g_BattleActionQueue) {
        if (entry.actionGeneration != g_BattleActiveTurnSlot) continue;
        entry.actor = nullptr;
        entry.command = 0;
        entry.actionGeneration = 0;
        entry.entryFlags = 0;
    }
}

// Runs one frame of the command menu or of a power's target choice and returns the next menu
// state. A chosen command is queued here, but the commit is left to Battle_HandleItemMenu.
int32_t Battle_StepEnemyTurn(int32_t state) {
    if (state == kMenuPowerTarget) {
        Battle_CycleTarget(g_BattleTargetCycleMode);
        if (g_FieldPadPressed & kPadConfirm) {
            // The command comes from g_BattlePendingCommand because the menu's result was read on
            // an earlier frame, when the power was picked.
            Battle_QueueAction(g_BattleTargetList[g_BattleTargetIndex].actor, g_BattlePendingCommand);
            UseSlot();
            g_BattleTargetCycleMode = 0;
            battle_flow::Cue(kCueConfirm);
            return kMenuChooseShots;
        }
        if (g_FieldPadPressed & kPadBack) {
            BattleCmd_UndoPending();
            g_BattleTargetIndex = 0;
            // Back to choosing shots: no power's target is being chosen any more.
            g_BattleTargetCycleMode = 0;
            battle_flow::Cue(kCueCancel);
            return kMenuChooseShots;
        }
        return kMenuPowerTarget;
    }

    g_BattleSlotCancelPending = 0;
    const int32_t command = g_MenuFrameCommand;
    // 0 means nothing has been chosen yet, so the menu stays open; -1 returns to choosing shots
    // without using the slot.
    if (command == 0) return kMenuCommands;
    if (command == -1) return kMenuChooseShots;

    int32_t next;
    if (command >= BATTLE_CMD_ITEM_FIRST && command <= BATTLE_CMD_ITEM_LAST) {
        // The item list pushed the item's use just now: when a mod kept the
        // item in the bag, a later cancel of the queue gives none back.
        if (Battle_QueueAction(g_PlayerEntity, command) != 0 && BattleCmd_LastItemKept() != 0)
            g_BattleActionQueue[g_BattleActionQueueCount - 1].entryFlags |= kBattleEntryItemKept;
        UseSlot();
        next = kMenuChooseShots;
    } else if (command == 393 || command == 394 || command == 395 || command == 397) {
        // Indexed from 393: 394 gives mode 5 and 397 gives mode 7. The 0 fills the place of 396,
        // which the condition above keeps out. No slot is used until a target is confirmed, so
        // backing out costs none.
        static constexpr int8_t kCycleModes[] = {4, 5, 6, 0, 7};
        g_BattleTargetCycleMode = kCycleModes[command - 393];
        g_BattlePendingCommand = static_cast<uint16_t>(command);
        Battle_InitFadeVars();
        battle_flow::Cue(kCueConfirm);
        return kMenuPowerTarget;
    } else if (command == BATTLE_CMD_POWER_TRANSFORM) {
        if (g_BattleTargetCount <= 0) {
            // Nothing to transform against: the power's reserved energy comes
            // back and the command slot stays open.
            BattleCmd_UndoPending();
            g_BattleTargetCycleMode = 0;
            battle_flow::Cue(kCueCancel);
            return kMenuChooseShots;
        }
        g_IlkaActionStep = 0;
        Battle_InitFadeVars();
        for (int32_t i = 0; i < kTransformEntries; ++i)
            Battle_QueueAction(g_BattleTargetList[Lumo_Rand() % g_BattleTargetCount].actor, command);
        UseSlot();
        next = kMenuChooseShots;
    } else if (command >= BATTLE_CMD_POWER_FIRST && command < BATTLE_CMD_POWER_TRANSFORM) {
        Battle_QueueAction(g_PlayerEntity, command);
        UseSlot();
        next = kMenuChooseShots;
    } else if (command == BATTLE_CMD_WEAPON_CHANGE || command == BATTLE_CMD_ARMOUR_CHANGE) {
        Battle_QueueAction(g_PlayerEntity, command);
        // Ends the cycle whatever slots remain. It follows the append so that the entry still
        // carries the slot it was chosen in.
        g_BattleActiveTurnSlot = 0;
        if (command == BATTLE_CMD_ARMOUR_CHANGE) {
            Battle_SyncEnemyAttributes();
        } else {
            Battle_CopyPadStateToRecord();
            Battle_SetupEnemyAnims();
            Player().actionMode12 = kEquipPoseAction;
        }
        next = kMenuCommitNow;
    } else if (command >= BATTLE_CMD_ESCAPE) {
        Battle_QueueAction(g_PlayerEntity, command);
        g_BattleActiveTurnSlot = 0;
        next = kMenuCommitNow;
    } else {
        // Not a command of this menu (the result screen's or a load's): wait.
        return kMenuCommands;
    }
    g_BattleTargetCycleMode = 0;
    battle_flow::Cue(kCueConfirm);
    g_BattlePendingCommand = static_cast<uint16_t>(command);
    return next;
}

// Runs one frame of command mode and returns the battle mode for the next: BATTLE_MODE_COMMAND to
// stay, BATTLE_MODE_RUNNING after a commit or when the player backs out of an empty queue.
int32_t Battle_HandleItemMenu() {
    const BattleAction& weapon = Weapon();
    const uint32_t pressed = g_FieldPadPressed;

    // The last slot was used on an earlier frame, so the commit happens here before any input is
    // read.
    if (g_BattleActiveTurnSlot == 0) {
        g_BattleRemainingActions = 0;
        Commit(true);
        return BATTLE_MODE_RUNNING;
    }

    bool cancelled = false;
    if ((pressed & kPadCancel) && g_BattleItemMenuState != kMenuPowerTarget &&
        MenuWidget_FindByModeAndSelectedBase(1, 0) == nullptr) {
        // Remembers that the slot was given up with nothing queued, so a later back returns just
        // the slot and leaves the previous command's entries in place. It must be read before
        // ResetShots, after which every command looks untouched.
        if (NoShotAssigned()) g_BattleSlotCancelPending = 1;
        if (g_BattleItemMenuState == kMenuCommands) {
            MenuWidget_InitPool();
            g_BattleItemMenuState = kMenuChooseShots;
        }
        UseSlot();
        if (g_BattleActiveTurnSlot == 0) {
            Commit(true);
            return BATTLE_MODE_RUNNING;
        }
        ResetShots();
        battle_flow::Cue(kCueConfirm);
        cancelled = true;
    }

    if (g_BattleItemMenuState == kMenuChooseShots) {
        int32_t overlay = 0;
        // The weapon kind is tested before the turn mode, so a kind 8 weapon gets overlay 3
        // whatever its mode. The rest get 1 for mode 1, 2 for mode 3 and 0 otherwise.
        if ((weapon.actionCode & 0xFF) == kWeaponKindThrown) {
            overlay = 3;
        } else if (BattleTurnMode(weapon) == 1) {
            overlay = 1;
        } else if (BattleTurnMode(weapon) == 3) {
            overlay = 2;
        }
        Battle_CycleTarget(overlay);
        // The slot has just changed, so a confirm or back pressed on the same frame must not act
        // on the new one.
        if (cancelled) return BATTLE_MODE_COMMAND;

        if (pressed & kPadConfirm) {
            g_BattleSlotCancelPending = 0;
            // Without a target nothing is queued and the shot count stays, which also protects the
            // random pick in Battle_FillActionQueue from a remainder by 0.
            if (g_BattleTargetCount > 0) {
                g_BattleRemainingActions =
                    static_cast<uint8_t>(Battle_FillActionQueue(&g_BattleTargetList[g_BattleTargetIndex]));
                if (g_BattleRemainingActions == 0) {
                    UseSlot();
                    ResetShots();
                }
            }
            battle_flow::Cue(kCueConfirm);
        }
        // A command is either shots or a menu choice, so the list opens only while no shot is
        // assigned. The slot is tested again because a confirm on this same frame may have used
        // the last one.
        if (NoShotAssigned() && (pressed & kPadItem) && g_BattleActiveTurnSlot > 0) {
            g_BattleItemMenuState = kMenuCommands;
            EndHighlight();
            battle_flow::Cue(kCueConfirm);
            Inv_OpenIlkaItemList(1);
            Render_BeginSceneLoad();
        } else if (pressed & kPadBack) {
            EndHighlight();
            battle_flow::Cue(kCueCancel);
            // Leaves command mode without a commit, so the gauge is not set back to 0.
            if (g_BattleActionQueueCount == 0) return BATTLE_MODE_RUNNING;
            Battle_AdvanceTurnSlot();
            Battle_InitFadeVars();
        }
        return BATTLE_MODE_COMMAND;
    }

    const int32_t next = Battle_StepEnemyTurn(g_BattleItemMenuState);
    if (next == kMenuCommitNow) {
        g_BattleItemMenuState = kMenuChooseShots;
        Commit(false);
        return BATTLE_MODE_RUNNING;
    }
    // Coming back from the menu or a target choice restarts the fade for choosing shots.
    if (next == kMenuChooseShots && g_BattleItemMenuState != kMenuChooseShots) Battle_InitFadeVars();
    g_BattleItemMenuState = static_cast<int8_t>(next);
    return BATTLE_MODE_COMMAND;
}
