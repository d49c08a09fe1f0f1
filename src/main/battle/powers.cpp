// The energy powers: their effects on the player and on a target, the queued
// item and power actions, the power-boosted shot and the transformation's
// seven blows.
#include "battle/powers.h"

#include <cstdint>
#include <cstdio>

#include "battle/battle.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "host/vn_hooks.h"
#include "item/inventory.h"
#include "libetc/libetc.h"
#include "libgte/libgte.h"
#include "pm/process_manager.h"
#include "render/render_object.h"
#include "scene/field_resources.h"
#include "scene/field_sound.h"

using namespace battle_flow;

namespace {

// Plays queued item and power actions as state machines that are called again and again, with
// progress kept in globals and in the active combatant's state flags. COMBATANT_FRESH_ACTION marks
// an action's first frame: that call checks the target and starts pose, effect process and sound,
// and later calls wait for these to end before the effect is applied and the queue index moves on.
// The boosted shot and the transformation branch off through flags of their own. The
// transformation runs a stepper across seven queue entries and swaps the player's model through
// the loader held here. Scripts stay frozen until the next entry is neither an item nor a power.
BattlePlayerModelLoader s_modelLoader = Scene_InitEntityPlayer;

enum : int32_t {
    kPowerBarrier = 5,
    kPowerBoostedShot = 6,
    kPowerScan = 7,
    kPowerSlow = 8,
    kPowerHaste = 9,
    kPowerStop = 10,
    kPowerTransform = 19,
};

// Player modes up to this one count as hit reactions, which keep a queued action from holding the
// scripts frozen.
constexpr int32_t kLastHitReaction = 3;
constexpr int32_t kActionIdle = 4;
constexpr int32_t kActionUseItem = 14;
constexpr int32_t kActionPower = 15;
constexpr int32_t kSoundItemPose = 1203;
constexpr int32_t kSoundTransformMove = 1206;
constexpr uint32_t kItemTaskProgram = 85;
constexpr uint32_t kBoostedShotEffect = 106;
constexpr uint32_t kMoveLockConfused = 0x10;
constexpr uint32_t kMoveLockTransform = 0x4;
constexpr uint32_t kActorUntargetable = 0x4000;
constexpr uint32_t kActorTransformed = 0x80;
constexpr uint32_t kArmourPowerSaver = 0x200;
constexpr int32_t kHasteFrames = 450;
// Copied into g_BattleActionAnimModes when a boosted shot starts.
constexpr uint8_t kBoostedShotDelays[4] = {0, 88, 24, 0};
constexpr int32_t kTransformBlows = 7;
constexpr uint32_t kEnemyStopped = 0x1000;   // entityFlags of a stopped enemy
// Mask of the coreFlags bits an enemy keeps when the transformation ends; bits 24 to 29 are the
// ones it clears.
constexpr uint32_t kEnemyEffectBits = 0xC0FFFFFFu;

// The scan message: timer 75, phase 1, and the affinity pairs whose value 2
// shows a weakness, in the order of the state word's bits 12 to 18.
constexpr uint32_t kScanTimer = 75;
constexpr uint32_t kScanPhase1 = 1u << 8;
constexpr uint32_t kScanHpMode1 = 1u << 10;
constexpr int32_t kScanWeaknessShifts[] = {0, 2, 4, 14, 16, 12, 10};

// A range test, so the item and power commands must stay contiguous, with the transformation last.
bool QueuedAction(int32_t command) {
    return command >= BATTLE_CMD_ITEM_FIRST && command <= BATTLE_CMD_POWER_TRANSFORM;
}

// Status and affinity words pack two-bit values, 0 to 3, at even shifts: 0xC0 read at shift 6
// gives 3.
int32_t Pair(uint32_t word, int32_t shift) { return static_cast<int32_t>((word >> shift) & 3); }
void ClearPair(Combatant& c, int32_t shift) { c.stateFlags &= ~(3 << shift); }

// Gives null for a missing actor, and callers also test the result, so queue entries without an
// actor can be passed in.
EnemyCombatant* EnemyCore(FieldActor* a) { return a != nullptr ? AsEnemyCombatant(a->state) : nullptr; }
bool Living(FieldActor* a) {
    const EnemyCombatant* core = EnemyCore(a);
    return core != nullptr && core->hpAlive > 0;
}

// The flag is added to flags_9C and nothing is cleared here, so bits from an earlier fade are left
// as they are.
void StartFade(RenderObjectEntity& obj, int32_t frames, uint16_t flag) {
    Anim_SetInterpRate(&obj, frames);
    obj.flags_9C |= flag;
}

// Two-record sound of a power at a point.
void PowerSoundAt(int32_t power, int32_t tag, int32_t x, int32_t y, int32_t z) {
    Orka_SendPositionalCmdStereo(g_BattleActionSoundIds[power], tag, x, y, z);
}

void Face(FieldActor* player, FieldActor* target) {
    player->rot_y = static_cast<int16_t>(Battle_CalcAngleToTarget(&target->render_object, &player->pos_x));
}

// The aiming action for the target's elevation.
int32_t AimAction(const Combatant& c, FieldActor* player, FieldActor* target) {
    // ratan2 counts 4096 units to a full turn, so the limits lie near -15 and +20 degrees. An
    // angle of -172 picks row 0, -171 to 227 row 1, and 228 or more row 2.
    const int32_t angle = ratan2(target->render_object.target_y - g_BattlePlayerAimHeight,
                                 Battle_CalcDistToPlayer(target, player));
    const int32_t row = angle < -171 ? 0 : angle < 228 ? 1 : 2;
    return c.targetAngleActionModes[row];
}

// A slot outside the primary table, such as the -1 stored after a failed start, counts as not
// running, so waiting code moves on instead of reading past the table.
bool EffectRunning() {
    if (g_BattleEffectPmSlot < 0 || g_BattleEffectPmSlot >= kPmPrimarySlots || g_PmTables.primary == nullptr)
        return false;
    const uint8_t state = g_PmTables.primary[g_BattleEffectPmSlot].header.state;
    return state == PM_STATE_NEW || state == PM_STATE_RUNNING;
}

// Ends the queue entry without playing it: the player stands idle and waits
// for the next action's first frame.
void SkipEntries(FieldActor* player, Combatant& c, int32_t entries) {
    // The index must move first, because the release test below looks at the entry it then points
    // to.
    g_BattleActionIndex = static_cast<uint8_t>(g_BattleActionIndex + entries);
    Battle_ReleaseScriptsUnlessNextActs();
    Entity_SetActionMode(player, c.actionMode12);
    c.stateFlags |= COMBATANT_FRESH_ACTION;
}

// Builds the whole panel word at once. With only the pair at shift 14 equal to 2, i is 3 and bit
// 15 is set, giving 75 | 0x100 | 0x8000 = 0x814B. A target without an enemy core leaves the panel
// as it was.
void Scan(FieldActor* target) {
    const EnemyCombatant* core = EnemyCore(target);
    if (core == nullptr) return;
    uint32_t state = kScanTimer | kScanPhase1;
    if (Pair(core->statusFlags2, 6) == 2) state |= kScanHpMode1;
    for (int i = 0; i < 7; ++i)
        if (Pair(core->statusFlags2, kScanWeaknessShifts[i]) == 2) state |= 1u << (12 + i);
    g_BattleScanPanel.target = target;
    g_BattleScanPanel.state = state;
}

// The slowing and stopping powers take with the target's pair at 2, and on
// an even random number when it is 0.
bool Takes(const EnemyCombatant& core, int32_t shift) {
    // Values 1 and 3 always resist. The random number is drawn only for 0, so the other values do
    // not advance the random sequence.
    const int32_t v = Pair(core.statusFlags2, shift);
    return v == 2 || (v == 0 && (Lumo_Rand() & 1) == 0);
}

void Slow(FieldActor* target) {
    EnemyCombatant* core = EnemyCore(target);
    // Bit 0 of coreFlags marks the slowed enemy; the stop count sits just above it in bits 1 to 3.
    if (core != nullptr && Takes(*core, 8)) core->coreFlags |= 1;
}

void StopTarget(FieldActor* target) {
    EnemyCombatant* core = EnemyCore(target);
    if (core == nullptr || !Takes(*core, 10)) return;
    // The count is 3 to 5 and fits the three bits cleared by ~0xE. A remainder of 2 gives 5,
    // stored as 0xA, and bit 0, the slow mark, is kept.
    const uint32_t count = 3 + static_cast<uint32_t>(Lumo_Rand() % 3);
    core->coreFlags = (core->coreFlags & ~0xEu) | count << 1;
    Entity_SetActionMode(target, kActionIdle);
    target->flags |= kEnemyStopped;
}

// Marks a blow of the transformation as a certain normal hit on `target`.
void MarkCertainHit(FieldActor* target) {
    EnemyCombatant* core = EnemyCore(target);
    if (core == nullptr) return;
    g_EvasionOutcome.status = 1;
    g_EvasionOutcome.reaction = 2;
    // The outcome is written both to g_EvasionOutcome and to bits 13 to 19 of the enemy's
    // coreFlags, which are cleared first so no earlier result mixes in. Category 2 gives 0x2000 |
    // 0x10000 | 0x80000 = 0x92000.
    const uint32_t category = (g_ActiveActor->action->attackWord >> 20) & 3;
    core->coreFlags = (core->coreFlags & ~(0x7Fu << 13)) | 1u << 13 | 2u << 15 | category << 18;
}

}  // namespace

// Passing null puts the default loader back. A replacement must return 0 once the model is ready,
// since the transformation waits for that value in both directions.
void Battle_SetPlayerModelLoaderForTest(BattlePlayerModelLoader loader) {
    s_modelLoader = loader != nullptr ? loader : Scene_InitEntityPlayer;
}

// Walks the four pairs at shifts 0, 2, 4 and 6. A pair of 3 is not curable here and stays, and for
// shift 2 its movement lock then stays too, so flag and lock keep in step.
void Battle_CureAllStatus(Combatant& c) {
    for (int32_t shift = 0; shift < 8; shift += 2) {
        if (Pair(static_cast<uint32_t>(c.stateFlags), shift) == 3) continue;
        ClearPair(c, shift);
        if (shift == 2) g_FieldMoveLock &= ~kMoveLockConfused;
    }
    c.stateFlags &= ~COMBATANT_STATUS_1000;
}

// Call it after g_BattleActionIndex has moved. Scripts stay frozen across back-to-back items and
// powers, but are released if the player is in a hit reaction, even when another such action is
// queued.
void Battle_ReleaseScriptsUnlessNextActs() {
    // An entry past the queue's end is none.
    const bool next_acts = g_BattleActionIndex < g_BattleActionQueueCount &&
                           QueuedAction(g_BattleActionQueue[g_BattleActionIndex].command) &&
                           g_PlayerEntity->mode > kLastHitReaction;
    if (!next_acts) g_GameStateBlock.flags &= ~GSB_SCRIPTS_FROZEN;
}

// Applies the effect and charges its cost in one go; pose, sound and process belong to StartPower.
// In battle g_ActiveActor must already be set. The hook is dispatched before the range test, so it
// also receives numbers that are then ignored.
void Battle_ApplySpellEffect(int32_t power, FieldActor* target) {
    VnHookSpell hook{static_cast<uint32_t>(power), reinterpret_cast<BattleEntity*>(target)};
    vn_hook_dispatch(VN_HOOK_SPELL, &hook);
    if (power < 0 || power >= kBattlePowerCount) return;

    FieldActor* player = g_PlayerEntity;
    // Outside battle StartPower has not run, so the sound is played here and the player is made
    // the active combatant for the code below.
    if (!(g_GameStateBlock.flags & GSB_BATTLE)) {
        if (PlayerCore() == nullptr) return;
        PowerSoundAt(power, 1, player->pos_x >> 16, player->pos_y >> 16, player->pos_z >> 16);
        g_ActiveActor = PlayerCore();
    }
    Combatant& c = *g_ActiveActor;
    static constexpr int32_t kHealing[] = {30, 60, 280};
    int32_t cost = g_BattlePowerCosts[power];
    int32_t hp = c.curHP;
    switch (power) {
        case 0:
        case 1:
        case 2: hp += kHealing[power]; break;
        case 3:
            if (Pair(static_cast<uint32_t>(c.stateFlags), 0) != 3) ClearPair(c, 0);
            break;
        case 4: Battle_CureAllStatus(c); break;
        case kPowerBarrier:
            c.stateFlags |= COMBATANT_ENERGY_SHIELD;
            // The barrier replaces its table cost with a third of the maximum. maxVn holds whole
            // units in its upper 16 bits, so a maximum of 100 costs 33.
            cost = (c.maxVn >> 16) / 3;
            break;
        case kPowerScan: Scan(target); break;
        case kPowerSlow: Slow(target); break;
        case kPowerHaste: {
            c.stateFlags |= COMBATANT_HASTE;
            g_ActorEffectFlag100Timer = kHasteFrames;
            // Haste lifts a slowing of 1 or 2; a pair of 3 stays, as in the general cure.
            const int32_t slowed = Pair(static_cast<uint32_t>(c.stateFlags), 6);
            if (slowed == 1 || slowed == 2) ClearPair(c, 6);
            break;
        }
        case kPowerStop: StopTarget(target); break;
        case 11: c.stateFlags |= COMBATANT_REGENERATION; break;
        case 12: c.stateFlags |= COMBATANT_AUTO_REVIVE; break;
        case 18:
            hp = c.maxHP;
            Battle_CureAllStatus(c);
            break;
        case kPowerTransform:
            // The caller has just set the fresh flag. It must be cleared here, or the next call
            // would start the power again instead of stepping the transformation.
            c.stateFlags = (c.stateFlags | COMBATANT_TRANSFORMING) & ~COMBATANT_FRESH_ACTION;
            break;
        default: break;  // the boosted shot plays its own way; 13 to 17 do nothing
    }
    // The clamp comes after the switch so that one place bounds the healing powers: 260 of 300
    // plus 60 ends at 300.
    if (hp > c.maxHP) hp = c.maxHP;
    c.curHP = static_cast<uint16_t>(hp);
    // The saver cuts the cost to two thirds, rounded down: 33 becomes 22. Multiplying before
    // dividing keeps the fraction from being lost early.
    if (c.attributes != nullptr && (c.attributes->effectFlags & kArmourPowerSaver)) cost = 2 * cost / 3;
    c.currentVn -= cost << 16;
}

// Takes two phases. The fresh call starts the pose and freezes the scripts; later calls wait for
// the animation, and only then is the item used. An item interrupted before that point has not
// taken effect.
void Battle_ApplyPlayerHit() {
    FieldActor* player = g_PlayerEntity;
    Combatant& c = *g_ActiveActor;
    if (c.stateFlags & COMBATANT_FRESH_ACTION) {
        Entity_SetActionMode(player, kActionUseItem);
        SoundAt(player, kSoundItemPose);
        g_GameStateBlock.flags |= GSB_SCRIPTS_FROZEN;
        c.stateFlags &= ~COMBATANT_FRESH_ACTION;
        return;
    }
    if (!AnimEnded(player)) return;
    Entity_SetActionMode(player, c.actionMode12);
    c.stateFlags |= COMBATANT_FRESH_ACTION;
    // The item number comes from the current entry's command, so this must run before the index
    // moves on.
    Battle_ApplyDamage(g_BattleActionQueue[g_BattleActionIndex].command - BATTLE_CMD_ITEM_FIRST);
    Scene_LoadRoomAssets(kItemTaskProgram, player);
    ++g_BattleActionIndex;
    Battle_ReleaseScriptsUnlessNextActs();
}

namespace {

bool AnyEnemyLives() {
    for (FieldActor* a = g_FieldActorListHead; a != nullptr; a = a->next)
        if (a != g_PlayerEntity && Living(a)) return true;
    return false;
}

// The first frame of a power: checks and aims at the target, starts the pose
// and the effect process and plays the sound.
void StartPower(FieldActor* player, Combatant& c) {
    BattleInitSlot& entry = g_BattleActionQueue[g_BattleActionIndex];
    const int32_t command = entry.command;
    const int32_t power = command - BATTLE_CMD_POWER_FIRST;
    if (entry.actor != nullptr && entry.actor != player) Face(player, entry.actor);

    if (command == BATTLE_CMD_POWER_TRANSFORM) {
        // The transformation owns seven entries starting here, cut off at the queue's end: from
        // index 3 it covers entries 3 to 9.
        const int32_t last = g_BattleActionIndex + kTransformBlows <= kBattleQueueEntries
                                 ? g_BattleActionIndex + kTransformBlows
                                 : kBattleQueueEntries;
        FieldActor* found = nullptr;
        for (int32_t i = g_BattleActionIndex; i < last && found == nullptr; ++i) {
            FieldActor* a = g_BattleActionQueue[i].actor;
            if (Living(a) && !(a->flags & kActorUntargetable)) found = a;
        }
        if (found == nullptr) {
            SkipEntries(player, c, kTransformBlows);
            return;
        }
        // Entries whose target has died are pointed at the first usable enemy found, so all blows
        // have someone to land on. This writes to the queue itself, and entry is a reference, so
        // the target read below is already the new one.
        for (int32_t i = g_BattleActionIndex; i < last; ++i)
            if (!Living(g_BattleActionQueue[i].actor)) g_BattleActionQueue[i].actor = found;
    } else if (entry.actor != player) {
        // A power on a target finds it gone: nothing is played and nothing
        // is paid.
        if (!Living(entry.actor) || (entry.actor->flags & kActorUntargetable)) {
            SkipEntries(player, c, 1);
            return;
        }
    }
    FieldActor* target = entry.actor;

    Pm_StopAll();
    uint32_t effect = 0;
    int32_t slot = 0;
    if (command == BATTLE_CMD_POWER_BOOSTED_SHOT) {
        // Runs before the aim is chosen, and only when the low ten bits of attackWord are 0.
        if ((c.action->attackWord & 0x3FF) == 0) BattleCmd_CommitAmmoAndUpdate(c.action);
        c.stateFlags |= COMBATANT_BOOSTED_SHOT;
        Entity_SetActionMode(player, AimAction(c, player, target));
        c.stateFlags &= ~COMBATANT_FRESH_ACTION;
        for (int i = 0; i < 4; ++i) g_BattleActionAnimModes[i] = kBoostedShotDelays[i];
        effect = kBoostedShotEffect;
        slot = g_BattleEffectPmSlot = Scene_LoadRoomAssets(effect, target);
    } else {
        Entity_SetActionMode(player, kActionPower);
        // The transformation starts no process here; Battle_StepIlkaAction starts its own. slot
        // therefore stays 0 and passes the check below.
        if (command != BATTLE_CMD_POWER_TRANSFORM) {
            effect = g_BattleActionEffectIds[power];
            slot = g_BattleEffectPmSlot = Scene_LoadRoomAssets(effect, target);
        }
    }
    // Valid results are 0 to 10. The unsigned cast turns a negative status into a huge number, so
    // one comparison catches both kinds of failure.
    if (static_cast<uint32_t>(slot) > 10) {
        // No process slot or no program for the effect: the power is passed
        // over like one whose target is gone.
        std::fprintf(stderr, "Cannot start original VN effect %u (command=%u, status=%d)\n", effect,
                     static_cast<uint32_t>(command), slot);
        // The boosted-shot flag was set before the process was tried; left on, it would send the
        // next power down the boosted-shot branch once its first frame is over.
        c.stateFlags &= ~COMBATANT_BOOSTED_SHOT;
        g_BattleEffectPmSlot = -1;
        SkipEntries(player, c, 1);
        return;
    }

    const bool at_target = power == kPowerScan || power == kPowerSlow || power == kPowerStop;
    if (at_target) {
        const RenderObjectEntity& obj = target->render_object;
        PowerSoundAt(power, 0, obj.target_x, obj.target_y, obj.target_z);
    } else {
        PowerSoundAt(power, 0, player->pos_x >> 16, player->pos_y >> 16, player->pos_z >> 16);
    }
    g_GameStateBlock.flags |= GSB_SCRIPTS_FROZEN;
    c.stateFlags &= ~COMBATANT_FRESH_ACTION;
}

// Expects the index to stand just past the seven entries, as step 16 leaves it. With the index at
// 9, entries 2 to 8 are visited and the targets still alive are turned. An enemy named in several
// entries is handled once for each.
void EndTransformation(FieldActor* player, Combatant& c) {
    c.currentVn = 0;
    player->flags &= ~kActorActing;
    const int32_t first = g_BattleActionIndex >= kTransformBlows ? g_BattleActionIndex - kTransformBlows : 0;
    for (int32_t i = first; i < g_BattleActionIndex; ++i) {
        FieldActor* a = g_BattleActionQueue[i].actor;
        if (Living(a)) Battle_UpdateEntityFacing(a);
    }
    ForOthers([](FieldActor* a) {
        EnemyCombatant* core = EnemyCore(a);
        if (core == nullptr) return;
        if (core->effect != nullptr) core->effect->state = 4;
        core->coreFlags &= kEnemyEffectBits;
    });
    c.stateFlags &= ~COMBATANT_TRANSFORMING;
    // The player pays for the transformation with a stun, which comes last so that it settles the
    // final pose and flags.
    Battle_HaltOnPositiveX();
}

}  // namespace

// The order of the tests matters: the fresh flag wins over the two special flags, and those win
// over the ordinary wait. g_ActiveActor must be set, as it is dereferenced without a test.
void Battle_AdvancePhase() {
    FieldActor* player = g_PlayerEntity;
    Combatant& c = *g_ActiveActor;

    if (!AnyEnemyLives()) {
        // Nothing left to use a power on: what is still queued is cancelled
        // and its items go back to the bag.
        Battle_FlushScriptSounds();
        return;
    }

    if (c.stateFlags & COMBATANT_FRESH_ACTION) {
        StartPower(player, c);
        return;
    }

    BattleInitSlot& entry = g_BattleActionQueue[g_BattleActionIndex];
    if (c.stateFlags & COMBATANT_TRANSFORMING) {
        // The stepper returns 1 a single time, on its last step; until then each call moves the
        // transformation by one frame.
        if (Battle_StepIlkaAction() == 1) EndTransformation(player, c);
        return;
    }

    if (c.stateFlags & COMBATANT_BOOSTED_SHOT) {
        if (entry.actor != nullptr) Face(player, entry.actor);
        Battle_StepCharacterAction(&entry);
        // The effect process decides when the shot is over, not the player's animation.
        if (EffectRunning()) return;
        // A boosted shot never reaches Battle_ApplySpellEffect, so its price is taken here: all
        // remaining energy.
        c.currentVn = 0;
        player->flags &= ~kActorActing;
        g_GameStateBlock.flags &= ~GSB_SCRIPTS_FROZEN;
        c.stateFlags = (c.stateFlags & ~COMBATANT_BOOSTED_SHOT) | COMBATANT_FRESH_ACTION;
        Battle_HaltOnPositiveX();
        return;
    }

    // After the pose the player returns to idle at once, while a longer effect process may still
    // hold back the result below.
    if (player->mode != c.actionMode12) {
        if (!AnimEnded(player)) return;
        Entity_SetActionMode(player, c.actionMode12);
    }
    const int32_t command = entry.command;
    if (command != BATTLE_CMD_POWER_TRANSFORM && EffectRunning()) return;
    // Set before the effect is applied, because the transformation's case clears it again; the
    // other way round the transformation would restart.
    c.stateFlags |= COMBATANT_FRESH_ACTION;
    Battle_ApplySpellEffect(command - BATTLE_CMD_POWER_FIRST, entry.actor);
    // The index stays on the first of the seven entries, since the stepper reads its targets from
    // there and moves the index itself.
    if (command == BATTLE_CMD_POWER_TRANSFORM) return;
    ++g_BattleActionIndex;
    Battle_ReleaseScriptsUnlessNextActs();
    // Looks past the finished power for a shot still waiting and dispatches once for the first one
    // found, however many follow.
    for (int32_t i = g_BattleActionIndex; i < g_BattleActionQueueCount; ++i) {
        const int32_t later = g_BattleActionQueue[i].command;
        if (later == BATTLE_CMD_SHOT || later == BATTLE_CMD_BURST_SHOT) {
            Battle_DispatchEntityEffect();
            break;
        }
    }
}

namespace {

constexpr int32_t kActionTransformStart = 5;
constexpr int32_t kActionTransformMove = 6;
constexpr int32_t kActionTransformStand = 7;
constexpr int32_t kActionFirstBlow = 8;
constexpr uint32_t kProgramTransform = 107;
constexpr uint32_t kProgramChange = 108;
constexpr uint32_t kProgramCrossFlash = 109;
constexpr uint32_t kProgramChangeBack = 114;

// The glint process of blow `blow` (counted from 0).
uint32_t BlowProgram(int32_t blow) {
    switch (blow) {
        case 2: return 111;
        case 5: return 113;
        case 6: return 112;
        default: return 110;
    }
}

// Counts the step's timer down; true once it has run out.
bool TimerDone() {
    if (g_IlkaActionTimer > 0) --g_IlkaActionTimer;
    return g_IlkaActionTimer <= 0;
}

// Beside the entry's target, facing it from where the transformation began.
void PlaceBesideTarget(FieldActor* player, FieldActor* target) {
    const RenderObjectEntity& obj = target->render_object;
    // The angle is taken from the saved starting point, not from the last target, so every
    // approach is measured from the same place.
    const int32_t e = Battle_CalcAngleToTarget(&obj, g_IlkaSavedPos);
    player->rot_y = static_cast<int16_t>(e);
    // Five bits hold the target's size in tenths. With radii 100 and 200 and a scale of 15, r is
    // 100 + 200 * 15 / 10 = 400.
    const uint32_t scale = (AsEnemyCombatant(target->state)->statusFlags2 >> 19) & 0x1F;
    const int32_t r = player->render_object.hit_cylinder.radius + obj.hit_cylinder.radius * int32_t(scale) / 10;
    // rsin and rcos return 4096 for 1.0, and the factor 16 raises that to the 65536 of a 16.16
    // position. At a quarter turn r = 400 adds exactly 400 << 16 to x.
    player->pos_x = (int32_t(obj.target_x) << 16) + r * rsin(e) * 16;
    player->pos_z = (int32_t(obj.target_z) << 16) + r * rcos(e) * 16;
    player->base_x = player->pos_x;
    player->base_y = player->pos_y;
    player->base_z = player->pos_z;
}

}  // namespace

// Runs one step per call, kept in g_IlkaActionStep. Steps 0 to 4 change the player, 5 to 10 repeat
// for the blows, and 11 to 16 bring it back. The target is read afresh on every call, so moving
// the queue index in one step changes whom the next step acts on.
int32_t Battle_StepIlkaAction() {
    FieldActor* player = g_PlayerEntity;
    const Combatant& c = *g_ActiveActor;
    RenderObjectEntity& model = player->render_object;
    RenderObjectEntity& scene = g_GameState.scene_object;
    FieldActor* target = g_BattleActionQueue[g_BattleActionIndex].actor;
    switch (g_IlkaActionStep) {
        case 0:
            s_modelLoader(1);
            g_IlkaAttackStep = 0;
            player->flags |= kActorTransformed;
            g_IlkaSavedPos[0] = player->pos_x;
            g_IlkaSavedPos[1] = player->pos_y;
            g_IlkaSavedPos[2] = player->pos_z;
            g_IlkaSavedRotation[0] = player->rot_x;
            g_IlkaSavedRotation[1] = player->rot_y;
            g_IlkaSavedRotation[2] = player->rot_z;
            g_FieldMoveLock &= ~kMoveLockTransform;
            StartFade(model, 30, kFadeToNormal);
            StartFade(scene, 30, kFadeToNormal);
            Pm_StopLowerHalf();
            g_BattleEffectPmSlot = Scene_LoadRoomAssets(kProgramTransform, player);
            g_IlkaActionStep = 1;
            break;
        case 1:
            // The loader is called on each frame of the fade so loading goes on behind it; step 2
            // then waits for it to return 0.
            s_modelLoader(1);
            if (!FadeRunning(model) && !FadeRunning(scene)) g_IlkaActionStep = 2;
            break;
        case 2:
            if (s_modelLoader(1) != 0) break;
            Entity_SetActionMode(player, kActionTransformStart);
            player->flags |= kActorActing;
            StartFade(model, 30, kFadeToFlat);
            Scene_LoadRoomAssets(kProgramChange, player);
            g_IlkaActionTimer = 30;
            g_IlkaActionStep = 3;
            break;
        case 3:
            if (!TimerDone()) break;
            player->flags &= ~kActorActing;
            g_IlkaActionStep = 4;
            break;
        case 4:
            if (!AnimAtLastFrame(player)) break;
            // The other actors are halted before the first blow.
            ForOthers([](FieldActor* a) {
                if (a->state != nullptr) Stop(a);
            });
            Pm_Stop(g_BattleEffectPmSlot, player, 0);
            Scene_LoadRoomAssets(kProgramCrossFlash, player);
            g_IlkaActionStep = 5;
            break;
        case 5:
            Entity_SetActionMode(player, kActionTransformMove);
            StartFade(model, 15, kFadeToNormal);
            g_IlkaActionStep = 6;
            break;
        case 6:
            if (FadeRunning(model) || target == nullptr) break;
            PlaceBesideTarget(player, target);
            SoundAt(player, kSoundTransformMove);
            g_IlkaActionTimer = 30;
            g_IlkaActionStep = 7;
            break;
        case 7:
            // The stand starts halfway once the move has played; the flat
            // colour comes 30 frames after the move.
            TimerDone();
            if (player->mode != kActionTransformStand) {
                if (AnimEnded(player)) {
                    Entity_SetActionMode(player, kActionTransformStand);
                    // anim.fixed holds 16.16 frames, and anim_prev is set one whole frame behind
                    // it: an action value of 20 starts at frame 10 with 9 as the previous one.
                    player->anim.fixed = (player->action / 2) << 16;
                    player->anim_prev = player->anim.fixed - 65536;
                }
                break;
            }
            if (g_IlkaActionTimer > 0) break;
            StartFade(model, 15, kFadeToFlat);
            g_IlkaActionStep = 8;
            break;
        case 8:
            if (!AnimEnded(player)) break;
            model.flags_9C |= kFadeEndHighlight;
            // Each blow uses two actions, a lead-in and a strike: blow 0 plays 8 and 9, blow 6
            // plays 20 and 21.
            Entity_SetActionMode(player, kActionFirstBlow + 2 * g_IlkaAttackStep);
            g_IlkaActionStep = 9;
            break;
        case 9:
            if (!AnimEnded(player)) break;
            Entity_SetActionMode(player, kActionFirstBlow + 1 + 2 * g_IlkaAttackStep);
            MarkCertainHit(target);
            // Uses the blow number counted from 0, so the counter may only go up afterwards.
            Scene_LoadRoomAssets(BlowProgram(g_IlkaAttackStep), target);
            ++g_IlkaAttackStep;
            // With targets A, A, B the second blow goes straight back to step 8, as the player
            // already stands beside A. For B it passes through steps 10 and 5, which fade the
            // model and place it anew.
            if (g_IlkaAttackStep < kTransformBlows && g_BattleActionIndex + 1 < kBattleQueueEntries &&
                g_BattleActionQueue[g_BattleActionIndex + 1].actor == target) {
                ++g_BattleActionIndex;
                g_IlkaActionStep = 8;
            } else {
                g_IlkaActionStep = 10;
            }
            break;
        case 10:
            if (!AnimEnded(player)) break;
            Entity_SetActionMode(player, kActionTransformStand);
            if (g_IlkaAttackStep >= kTransformBlows) {
                StartFade(model, 15, kFadeToNormal);
                g_IlkaActionStep = 11;
            } else {
                // Each blow but the last moves the index once, either here or in step 9, which
                // makes six moves over seven blows.
                ++g_BattleActionIndex;
                g_IlkaActionStep = 5;
            }
            break;
        case 11:
            if (FadeRunning(model)) break;
            player->pos_x = g_IlkaSavedPos[0];
            player->pos_y = g_IlkaSavedPos[1];
            player->pos_z = g_IlkaSavedPos[2];
            player->rot_x = g_IlkaSavedRotation[0];
            player->rot_y = g_IlkaSavedRotation[1];
            player->rot_z = g_IlkaSavedRotation[2];
            SoundAt(player, kSoundTransformMove);
            g_IlkaActionTimer = 30;
            g_IlkaActionStep = 12;
            break;
        case 12:
            if (!TimerDone()) break;
            Entity_SetActionMode(player, kActionTransformStand);
            StartFade(model, 30, kFadeToFlat);
            g_BattleCrossFlashStop = 1;
            g_IlkaActionTimer = 15;
            g_IlkaActionStep = 13;
            break;
        case 13:
            // The timer is tested first so that it counts on every frame, even while the animation
            // is still playing.
            if (!TimerDone() || !AnimEnded(player)) break;
            Entity_SetActionMode(player, kActionIdle);
            g_IlkaActionStep = 14;
            break;
        case 14:
            if (!AnimAtLastFrame(player)) break;
            player->flags |= kActorActing;
            StartFade(model, 15, kFadeToNormal);
            Scene_LoadRoomAssets(kProgramChangeBack, player);
            g_IlkaActionStep = 15;
            break;
        case 15:
            // The loader is asked for the normal model only once the fade has ended, because the
            // second test is skipped while it runs.
            if (FadeRunning(model) || s_modelLoader(0) != 0) break;
            Entity_SetActionMode(player, c.actionMode12);
            g_FieldMoveLock |= kMoveLockTransform;
            player->flags &= ~(kActorTransformed | kActorActing);
            StartFade(model, 30, kFadeToFlat);
            StartFade(scene, 30, kFadeToFlat);
            g_IlkaActionTimer = 15;
            g_IlkaActionStep = 16;
            break;
        case 16:
            if (!TimerDone()) break;
            // The seventh move of the index, which puts it past the transformation's entries as
            // EndTransformation expects.
            ++g_BattleActionIndex;
            g_GameStateBlock.flags &= ~GSB_SCRIPTS_FROZEN;
            return 1;
        default: break;
    }
    return 0;
}
