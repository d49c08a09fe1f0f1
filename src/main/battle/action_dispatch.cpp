// Playing the action queue: the dispatcher hands each queued command to the
// code that plays it, and runs the equipment change and the escape itself;
// the escape roll, the first-strike roll and the counter-attack.
#include "battle/battle.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "draw/resident_pack.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "ilka/stats.h"
#include "libetc/libetc.h"

// Game text (font codes, 0xFF at the end): "Can't escape!" and
// "Couldn't escape!", the same in both variants; a mod may replace the second.
const uint8_t g_EscapeBlockedTexts[2][14] = {
    {18, 48, 61, 46, 67, 15, 52, 66, 50, 48, 63, 52, 43, 0xFF},
    {18, 48, 61, 46, 67, 15, 52, 66, 50, 48, 63, 52, 43, 0xFF},
};
const uint8_t g_EscapeFailedTexts[2][17] = {
    {18, 62, 68, 59, 51, 61, 46, 67, 15, 52, 66, 50, 48, 63, 52, 43, 0xFF},
    {18, 62, 68, 59, 51, 61, 46, 67, 15, 52, 66, 50, 48, 63, 52, 43, 0xFF},
};

namespace {

constexpr int32_t kEquipPoseAction = 13;
constexpr int32_t kLastHitReaction = 3;
constexpr uint32_t kPlayerActing = 0x100;          // the player's entityFlags while an action plays
constexpr uint32_t kEscapeBlocker = 0x40000;       // an enemy's statusFlags2 bit that forbids escape
constexpr int32_t kEscapeFailShift = 25;           // failed attempts in stateFlags bits 25-27
constexpr int32_t kEscapeFailMask = 7;
constexpr int32_t kEscapeFailMax = 5;
constexpr uint32_t kActorBeingRemoved = 0x40000000u;
constexpr uint32_t kActorNoSlotLink = 0x2000;
constexpr uint32_t kActorUntargetable = 0x4000;
constexpr uint32_t kTurnSpreadBit = 0x40;          // turnWord modes 1 and 3
constexpr int8_t kKindPart = 1;
constexpr int8_t kKindBody = 3;

// Player and Weapon test nothing: g_ActiveActor and its action must be set before a call.
Combatant& Player() { return *g_ActiveActor; }
const BattleAction& Weapon() { return *g_ActiveActor->action; }

EnemyCombatant* EnemyCore(FieldActor* actor) { return actor ? AsEnemyCombatant(actor->state) : nullptr; }

bool Living(FieldActor* actor) {
    const EnemyCombatant* core = EnemyCore(actor);
    return core && core->hpAlive > 0;
}

// Adds one failed attempt, stopping at 5 so the count stays within its three bits; the other state
// flags are kept.
void CountEscapeFailure(Combatant& player) {
    int32_t failures = (player.stateFlags >> kEscapeFailShift) & kEscapeFailMask;
    if (failures < kEscapeFailMax) ++failures;
    player.stateFlags = (player.stateFlags & ~(kEscapeFailMask << kEscapeFailShift)) | failures << kEscapeFailShift;
}

void ShowMessage(const uint8_t* text) {
    g_CurItemEffectData = text;
    g_BattleSaveOverlayActive = 1;
}

// The first living part of a multi-part body, or null.
FieldActor* FirstLivingPart(FieldActor* body) {
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next) {
        const EnemyCombatant* core = EnemyCore(a);
        // Parts are tied to their body by the parent pointer, and list order decides which living
        // one is taken.
        if (core && core->identity.kind == kKindPart && a->parent == body && core->hpAlive > 0) return a;
    }
    return nullptr;
}

}  // namespace

// Handles the current queue entry once per call. Shots move the index on themselves when they are
// done, while the equipment and escape branches do it here. Once the index reaches the count, both
// return to 0.
void Battle_StepScriptEntry() {
    if (g_BattleActionIndex >= g_BattleActionQueueCount) {
        g_BattleActionQueueCount = 0;
        g_BattleActionIndex = 0;
        return;
    }
    FieldActor* player = g_PlayerEntity;
    player->motion_x = player->motion_y = player->motion_z = 0;
    // During a hit reaction (modes 0 to 3) the entry stays current and is tried again on the next
    // call.
    if (player->mode <= kLastHitReaction) return;

    const int32_t command = g_BattleActionQueue[g_BattleActionIndex].command;
    if (command >= 0 && command <= BATTLE_CMD_BURST_SHOT) {
        Battle_UpdatePlayerTurn();
    } else if (command >= BATTLE_CMD_ITEM_FIRST && command <= BATTLE_CMD_ITEM_LAST) {
        Battle_ApplyPlayerHit();
    } else if (command >= BATTLE_CMD_POWER_FIRST && command <= BATTLE_CMD_POWER_TRANSFORM) {
        Battle_AdvancePhase();
    } else if (command == BATTLE_CMD_WEAPON_CHANGE || command == BATTLE_CMD_ARMOUR_CHANGE) {
        // Only the pose, the move lock and the acting flag are set here; the entry is used up
        // without waiting for the pose to end.
        Entity_SetActionMode(player, kEquipPoseAction);
        g_FieldMoveLock |= 1;
        player->flags |= kPlayerActing;
        ++g_BattleActionIndex;
    } else if (command >= BATTLE_CMD_ESCAPE) {
        // A failed roll (0) and a forbidden escape (-1) both use up the entry as well.
        if (Battle_RollEscapeChance() == 1) {
            Entity_SetActionMode(player, Player().actionMode12);
            g_BattleModeState = BATTLE_MODE_ESCAPE;
        }
        ++g_BattleActionIndex;
    }
}

// Returns 1 on escape, 0 on a failed roll and -1 when a living enemy forbids it. A forbidden try
// draws no random number but still counts as a failure, which raises the chance of later tries.
int32_t Battle_RollEscapeChance() {
    Combatant& player = Player();
    int32_t highest = 0;
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next) {
        if (a == g_PlayerEntity || !Living(a)) continue;
        const EnemyCombatant& enemy = *EnemyCore(a);
        if (enemy.statusFlags2 & kEscapeBlocker) {
            ShowMessage(Text_LookupBattleMessage(10, g_EscapeBlockedTexts[0], sizeof g_EscapeBlockedTexts[0]));
            CountEscapeFailure(player);
            return -1;
        }
        if (enemy.identity.rank > highest) highest = enemy.identity.rank;
    }

    // Only the highest rank among the living enemies counts: rank 5 against ranks 3 and 6 gives
    // -1, a chance of 25.
    const int8_t d = static_cast<int8_t>(player.identity.rank - highest);
    int32_t chance = d >= 2 ? 80 : d >= 0 ? 40 : d == -1 ? 25 : 15;
    // Multiplying avoids rounding: 9 of 100 HP gets the bonus, 10 of 100 does not.
    if (player.curHP * 10 < player.maxHP) chance = chance * 3 / 2;
    const int32_t failures = (player.stateFlags >> kEscapeFailShift) & kEscapeFailMask;
    // Failures scale the chance after the HP bonus: 25 becomes 37 at low HP, then 74 after two
    // failures. Five failures need no factor, since the test below then succeeds whatever the
    // roll.
    switch (failures) {
    case 1: chance = chance * 3 / 2; break;
    case 2: chance *= 2; break;
    case 3: chance *= 3; break;
    case 4: chance *= 4; break;
    default: break;
    }
    const int32_t roll = Lumo_Rand() % 100;
    if (failures == kEscapeFailMax || roll < chance) return 1;

    ShowMessage(Text_LookupBattleMessage(9, g_EscapeFailedTexts[0], sizeof g_EscapeFailedTexts[0]));
    CountEscapeFailure(player);
    return 0;
}

// Fills the player's gauge at a chance of stat22 percent; a random number is drawn only when the
// weapon has the first-strike bit.
void Battle_CheckDropChance() {
    Combatant& player = Player();
    if ((Weapon().turnWord & kBattleTurnFirstStrike) && Lumo_Rand() % 100 < player.stat22)
        player.atb = kBattleGaugeFull;
}

// Rolls whether the player answers this enemy with an attack; the odds fall as the enemy's rank
// rises above the player's. With an agility bonus of 100 they are 10% against a lower rank, 6% at
// equal rank, 3% one rank below the enemy and 2% further below.
void Battle_RollEnemySpawn(FieldActor* enemy) {
    if (!Living(enemy)) return;
    const int32_t d = Player().identity.rank - EnemyCore(enemy)->identity.rank;
    int32_t bonus = Battle_GetAgilityBonus();
    int32_t divisor;
    if (d > 0) {
        divisor = 10;
    } else if (d == 0) {
        divisor = 50;
        bonus *= 3;
    } else if (d == -1) {
        divisor = 100;
        bonus *= 3;
    } else {
        divisor = 50;
    }
    if ((Lumo_Rand() % 100) * divisor < bonus) Battle_SetupEntityTarget(enemy);
}

// Queues one full weapon turn against the enemy and starts its effect processes. The animation
// values copied here are the delays that Battle_StepCharacterAction counts down, so they are reset
// from the weapon first.
void Battle_SetupEntityTarget(FieldActor* enemy) {
    Combatant& player = Player();
    const BattleAction& weapon = Weapon();
    g_BattleHitPending = 0;
    for (int i = 0; i < 4; ++i) g_BattleActionAnimModes[i] = weapon.animMode[i];
    g_BattleRemainingActions = static_cast<uint8_t>(BattleTurnActions(weapon));

    const EnemyCombatant* core = EnemyCore(enemy);
    // An actor being removed is refused unless its core has deathPersist set.
    if ((enemy->flags & kActorBeingRemoved) && !(core && core->deathPersist)) return;
    FieldActor* target = enemy;
    // A multi-part body is replaced by its first living part, and nothing is queued when none
    // lives. Another actor with only the no-slot flag stays the target.
    if (enemy->flags & (kActorNoSlotLink | kActorUntargetable)) {
        if (core && core->identity.kind == kKindBody) {
            target = FirstLivingPart(enemy);
            if (!target) return;
        } else if (enemy->flags & kActorUntargetable) {
            return;
        }
    }

    // Modes 1 and 3 play their whole turn from one burst entry; the others get one entry per
    // action, so three actions make three entries.
    if (weapon.turnWord & kTurnSpreadBit) {
        Battle_QueueAction(target, BATTLE_CMD_BURST_SHOT);
    } else {
        const int32_t shots = static_cast<int32_t>(BattleTurnActions(weapon));
        for (int32_t i = 0; i < shots; ++i) Battle_QueueAction(target, BATTLE_CMD_SHOT);
    }
    g_BattleRemainingActions = 0;
    Battle_DispatchEntityEffect();
    // Makes Battle_UpdatePlayerTurn start the aiming pose when it first plays the entry for a
    // living target.
    player.stateFlags |= COMBATANT_FRESH_ACTION;
}
