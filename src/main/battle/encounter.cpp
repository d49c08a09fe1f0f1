// The encounter flow: a battle's start, the per-frame battle entry with its
// state machine on g_BattleModeState, the running mode (gauges, the command
// button, queued actions, enemies, hit reactions), the player's battle state
// reset and the clean-up every ending runs.
#include <cstdint>

#include "battle/battle.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "draw/textbox.h"
#include "entity/contacts.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "field/pad_map.h"
#include "host/vn_hooks.h"
#include "ilka/stats.h"
#include "libetc/libetc.h"
#include "lumo/log.h"
#include "menu/menu.h"
#include "orka/orka.h"
#include "pm/process_manager.h"
#include "render/render.h"

using namespace battle_flow;

namespace {

// Steps a battle as one state machine: Battle_Update refreshes g_ActiveActor and the menu command,
// then hands the frame to the handler that g_BattleModeState selects. Battle_StartEncounter has to
// come first, since it zeroes the battle globals, resets the player's core and enters the running
// mode. RunMode0 then waits for g_BattleEnemyEscapeFlag before it does any work, and may switch to
// the command mode, whose handler returns the next state. When the player's core is missing, start
// and frame both go through the clean-up and leave an end code in the state.
constexpr int32_t kIdleAction = 4;
constexpr int32_t kEnergyOne = 65536;
constexpr int32_t kEnergyFullGuardFrames = 240;
constexpr int32_t kGraceFrames = 90;
constexpr int32_t kAimAbovePlayerOrigin = 100;
constexpr int32_t kCueGaugeFull = 1108;
constexpr int32_t kSoundEquipPose = 1107;
constexpr int32_t kEquipPoseAction = 13;
constexpr int32_t kLastAttackAction = 3;
constexpr uint32_t kPadCommand = 0x200;
constexpr uint32_t kPadItems = 0x80;
constexpr uint32_t kMoveLockBattle = 0x1;
constexpr uint32_t kMoveLockConfused = 0x10;
constexpr uint8_t kStoryDayPlayerReload = 0x1;
constexpr uint8_t kStoryDayBattleEnded = 0x2;
constexpr uint32_t kScanPhaseBits = 0x300;
constexpr int32_t kStatusGrace = 0x800000;
constexpr int32_t kStatusGraceAndNext = 0xC00000;  // bits 22 and 23
constexpr int32_t kStatusPlayerHit = 0x4000;

// A battle cannot run without the player's battle core: it ends at once
// through the common clean-up with the cut-off code, so that the room script
// waiting for the battle reads an end code and goes on.
void EndWithoutPlayer(const char* where) {
    LUMO_LOGW("%s: the room has no player actor with a battle core (the player must be spawned as actor type 0 "
              "before the battle entry); the battle ends at once with code %d",
              where, int(BATTLE_END_CUT_OFF));
    // The clean-up tests g_PlayerEntity for null itself, so it can run with no player actor. It
    // leaves the mode state alone, so the end code is written here.
    Battle_SetupPlayerPalette();
    g_BattleModeState = BATTLE_END_CUT_OFF;
}

// Callers set g_BattleItemMenuState first. The new mode takes effect at the next Battle_Update;
// the rest of RunMode0 still runs in this frame. The targets are counted before the item context
// is set, because an empty list passes 1 and any other passes 0.
void OpenCommandMenu() {
    Orka_Cmd_21(0, 255);
    g_BattleModeState = BATTLE_MODE_COMMAND;
    g_BattleAttackAnimFrame = 0;
    g_GameStateBlock.flags |= GSB_MENU_OVER_FIELD;
    g_BattleTargetCount = Battle_BuildTargetList();
    Battle_Init();
    Menu_SetItemContext(g_BattleTargetCount == 0 ? 1 : 0);
}

void RunMode0(FieldActor* player, Combatant& c) {
    if (g_BattleEnemyEscapeFlag == 0) return;

    // Menu_MainUpdate gets 1 for a plain frame, 0 when a menu was opened and 2 when a queued
    // action was stepped; the queue is looked at last, so 2 wins over 0.
    int32_t turn_state = 1;
    if (c.atb > kBattleGaugeFull - 1) {
        c.atb = kBattleGaugeFull;
        // The latch keeps the cue from sounding again on each frame the gauge stays full;
        // Battle_StartEncounter clears it.
        if (g_BattleGaugeCapLatch == 0) {
            Lumo_Srand(g_FrameRngCounter);
            Cue(kCueGaugeFull);
            g_BattleGaugeCapLatch = 1;
        }
        if (!(c.stateFlags & COMBATANT_STUNNED) && g_BattleLiveEnemyCount > 0) {
            Battle_FlashGauges(0);
            if (Pad_GetMenuPressedBitOrDisabled() == 0) {
                // The command button is tested first, so pressing both buttons in one frame opens
                // the command menu and not the item list.
                if (g_FieldPadPressed & kPadCommand) {
                    g_BattleItemMenuState = 0;
                    OpenCommandMenu();
                    turn_state = 0;
                } else if (g_FieldPadPressed & kPadItems) {
                    Inv_OpenIlkaItemList(1);
                    Render_BeginSceneLoad();
                    g_BattleItemMenuState = 1;
                    OpenCommandMenu();
                    turn_state = 0;
                }
            }
        }
    }

    if (g_BattleActionQueueCount != 0 && !(c.stateFlags & COMBATANT_GRABBED)) {
        // A hit on the player holds the queued action back for this frame, unless the scripts are
        // frozen, when the hit bit is ignored. A pending hit is still resolved below either way.
        const bool touched = (c.stateFlags & kStatusPlayerHit) && !(g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN);
        if (!touched) {
            Battle_StepScriptEntry();
            turn_state = 2;
        }
        if (g_BattleHitPending) Battle_ResolveHitOnTimer();
    }

    if (g_BattleScanPanel.state & kScanPhaseBits) Save_DrawSlotMetadata();
    Menu_MainUpdate(turn_state);
    ForOthers([](FieldActor* a) {
        if (a->state != nullptr) Battle_UpdateEnemy(a);
    });

    // The enemies were updated just above, so hits listed in this frame go out in this frame. The
    // list is passed by address, and the zeroed count makes the next listed hit wipe the old
    // entries first.
    if (g_BattleActionActorCount != 0) {
        Pm_SendCmd(g_BattleImpactPmSlot, 0, 1, reinterpret_cast<intptr_t>(g_BattleActionActors), 0, 0);
        Pm_SendCmd(g_BattleImpactPmSlot, 0, 0, 1, 0, 0);
        g_BattleActionActorCount = 0;
    }
    if (g_BattleSpritePrimCountdown != 0) Draw_QueuePrimitive();

    const bool reloading = g_GameState.story_day_flags & kStoryDayPlayerReload;
    // When an action numbered 0 to 3 ends, a waiting hit reaction goes before the return to the
    // base action.
    if (AnimEnded(player) && player->mode <= kLastAttackAction) {
        if (g_BattleHitActionPending) {
            StartPendingHitReaction(player);
        } else {
            Entity_SetActionMode(player, c.actionMode12);
            // The mode is tested again because a menu may have opened earlier in this frame. The
            // pointer is cleared after the roll so that one pending spawn is rolled once.
            if (!reloading && g_BattleActionQueueCount == 0 && g_BattleModeState == BATTLE_MODE_RUNNING &&
                c.action != nullptr && (c.action->turnWord & kBattleTurnCounter)) {
                Battle_RollEnemySpawn(g_BattlePendingEnemySpawn);
                g_BattlePendingEnemySpawn = nullptr;
            }
        }
    }

    if (player->mode == kEquipPoseAction && !reloading) {
        c.actionMode12 = kIdleAction;
        // The acting flag serves as a one-shot here: clearing it keeps the sound from restarting
        // on each frame of the pose. The movement lock is released only when the animation ends.
        if (player->flags & kActorActing) {
            SoundAt(player, kSoundEquipPose);
            player->flags &= ~kActorActing;
        }
        if (AnimEnded(player)) {
            Entity_SetActionMode(player, c.actionMode12);
            g_FieldMoveLock &= ~kMoveLockBattle;
        }
    }

    ++g_BattleFrameCounter;
}

}  // namespace

// Opens the gate at the top of RunMode0, which returns at once while this flag is zero.
// Battle_Update also draws the active status only while it is set.
void Script_SignalExit() { g_BattleEnemyEscapeFlag = 1; }

// Works on the player's core, not on an enemy's. With `revive` 1 the player gets 90 grace frames
// and the running mode goes on at once; any other value clears the grace bits and closes the gate
// until Script_SignalExit. The globals below are reset even when there is no core.
void Battle_ResetEnemyStats(int32_t revive) {
    Combatant* c = PlayerCore();
    if (c != nullptr) {
        if (c->curHP > c->maxHP) c->curHP = c->maxHP;
        c->hpMirror = c->curHP;
        c->atb = 0;
        c->actionMode12 = kIdleAction;
        c->vnFullGuardFrames = 0;
        if (revive == 1) {
            g_BattleEnemyHoldTimer = kGraceFrames;
            c->stateFlags |= kStatusGrace;
        } else {
            c->stateFlags &= ~kStatusGraceAndNext;
        }
        // This mask comes after the grace bit is set, so that bit survives only if
        // COMBATANT_RESET_KEEP contains it.
        c->stateFlags &= COMBATANT_RESET_KEEP;
        c->panelA.timer = c->panelB.timer = c->panelAux.timer = 0;
    }
    g_BattlePendingEnemySpawn = nullptr;
    g_BattleEnemyEscapeFlag = revive == 1 ? 1 : 0;
    g_FieldMoveLock &= ~kMoveLockConfused;
    Battle_FlushScriptSounds();
    Draw_ResetTextboxes();
    g_BattleHitActionPending = 0;
    g_BattleHitActionMode = 0;
    g_BattleHitActionSubmode = 0;
    g_BattleHitActionParam = 0;
}

void Battle_StartEncounter(int32_t hud_corner) {
    g_BattleSuspendedModeState = 0;
    g_BattleFrameCounter = 0;
    g_BattleModeState = BATTLE_MODE_RUNNING;
    g_BattleGaugeCapLatch = 0;
    g_BattleStepIndex = 0;
    g_BattleAttackAnimFrame = 0;
    g_BattleExpReward = 0;
    g_BattleVnBonusReward = 0;
    g_BattleSaveOverlayActive = 0;
    g_BattleSpritePrimCountdown = 0;
    Save_ResetGlobalFlags();
    g_ActiveActor = PlayerCore();

    g_BattleScanPanel.target = nullptr;
    // Clears the low ten bits, the low byte and the two phase bits, and keeps the higher ones.
    g_BattleScanPanel.state &= ~(0xFFu | kScanPhaseBits);
    // An id of 0 marks a slot as free for the rewards of a dying enemy; `extra` stays -1 unless
    // the loot brings a value of its own.
    for (BattleRewardSlot& r : g_BattleRewardSlots) r = BattleRewardSlot{0, -1};
    for (FieldActor*& a : g_BattleActionActors) a = nullptr;

    Battle_ResetEndPanels();
    Lumo_Srand(g_FrameRngCounter);

    FieldActor* player = g_PlayerEntity;
    Combatant* c = g_ActiveActor;
    if (c == nullptr) {
        EndWithoutPlayer("battle start");
        return;
    }

    // Has to run before the energy check, since it zeroes vnFullGuardFrames, and before the action
    // mode is set at the end, since it chooses that action. Passing 0 leaves the running mode
    // waiting for Script_SignalExit.
    Battle_ResetEnemyStats(0);
    Battle_SetupEnemyAnims();

    // Empty energy is raised before the test for full. With a maximum of 65536 and 0 left, the
    // player gets 65536, which counts as full and grants the 240 guard frames.
    if (c->currentVn <= 0) c->currentVn = kEnergyOne;
    if (c->currentVn >= c->maxVn) {
        c->currentVn = c->maxVn;
        c->vnFullGuardFrames = kEnergyFullGuardFrames;
    }

    Battle_CheckDropChance();

    player->contact_callback = Entity_CheckActionIdMatch;
    // A model without bone matrices (none loaded yet) aims from the origin.
    const RenderMatrix* bones = player->render_object.matrices;
    // Subtracting moves the aim up: a first bone at -50 gives -150, and a model without matrices
    // gives -100.
    g_BattlePlayerAimHeight = int16_t((bones != nullptr ? bones[0].translation[1] : 0) - kAimAbovePlayerOrigin);

    Battle_SetWindowBoundsByMode(hud_corner);
    Entity_SetActionMode(player, c->actionMode12);
}

// Undoes what the battle set up: the player's contact callback goes back to the one for actor type
// 0, and the battle flag and the confusion lock are dropped. It does not write g_BattleModeState,
// so the caller has to store the end code.
void Battle_SetupPlayerPalette() {
    Battle_ResetGaugeColors();
    Battle_FlushScriptSounds();
    g_EntityInstanceCounter = 0;
    g_BattleLiveEnemyCount = 0;
    if (g_PlayerEntity != nullptr) g_PlayerEntity->contact_callback = g_FieldActorTypeCallbacks[0].contact;
    g_GameStateBlock.flags &= ~GSB_BATTLE;
    g_FieldMoveLock &= ~kMoveLockConfused;
    g_GameState.story_day_flags |= kStoryDayBattleEnded;
    BattleCmd_SyncActiveAmmo();
}

void Battle_Update() {
    // The hook runs before the player and the core are read, so what it changes there already
    // counts in this frame.
    vn_hook_dispatch(VN_HOOK_BATTLE_UPDATE, nullptr);

    FieldActor* player = g_PlayerEntity;
    Combatant* c = PlayerCore();
    if (c == nullptr) {
        // The player actor went away, or lost its core, during the battle.
        EndWithoutPlayer("battle frame");
        return;
    }

    // A transformation suspends the rest mode: the state is remembered and the running mode takes
    // over, then the rest mode returns on the first frame without the flag.
    if (c->stateFlags & COMBATANT_TRANSFORMING) {
        if (g_BattleModeState == BATTLE_MODE_REST) {
            g_BattleSuspendedModeState = BATTLE_MODE_REST;
            g_BattleModeState = BATTLE_MODE_RUNNING;
        }
    } else if (g_BattleSuspendedModeState == BATTLE_MODE_REST) {
        g_BattleSuspendedModeState = 0;
        g_BattleModeState = BATTLE_MODE_REST;
    }

    g_BattleStatusPanelSlot = 0;
    g_ActiveActor = c;
    g_MenuFrameCommand = int16_t(Menu_RunFrameWithArg(&g_BattleMenuActionRecord));

    switch (g_BattleModeState) {
        case BATTLE_MODE_RUNNING:
            RunMode0(player, *c);
            break;
        case BATTLE_MODE_COMMAND:
            // The command cycle draws what it needs; the frame ends here.
            g_BattleModeState = Battle_HandleItemMenu();
            if (g_BattleModeState == BATTLE_MODE_RUNNING) {
                g_GameStateBlock.flags &= ~GSB_MENU_OVER_FIELD;
                if (g_BattleSaveOverlayActive) Menu_SaveOverlayDraw();
            }
            return;
        case BATTLE_MODE_VICTORY:
            Battle_StepLevelUp();
            break;
        case BATTLE_MODE_DOWN:
            Battle_RunPlayerDown();
            break;
        case BATTLE_MODE_ESCAPE:
            Battle_StepEscapeOrDeath();
            break;
        case BATTLE_MODE_WITHDRAW:
            Battle_StepEntityDeath();
            break;
        case BATTLE_MODE_REST:
            Battle_PhaseInitEnemyTurn();
            break;
        case BATTLE_MODE_PAUSE:
            Battle_PhaseHitReaction();
            break;
        case BATTLE_MODE_CUT_OFF:
            Battle_PhaseEndTurn();
            break;
        default:
            break;
    }

    // The state is read again because a handler may have changed it: if RunMode0 has just opened a
    // menu, the overlay is left out of this frame.
    if (g_BattleSaveOverlayActive && g_BattleModeState == BATTLE_MODE_RUNNING) Menu_SaveOverlayDraw();
    if (g_BattleEnemyEscapeFlag) Battle_DrawActiveStatus();
    if (g_MenuFrameCommand != 0) Render_BeginSceneLoad();
}
