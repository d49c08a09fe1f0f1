// Enemies and rooms hold the player: a grab keeps it in its held pose and
// off the pad until released; a stun holds it the same way until the
// player's per-frame battle update lets it go after 90 frames, or until a
// room ends it at once.
#include <cstdint>

#include "battle/battle.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "battle/battle_records.h"
#include "battle/battle_state.h"
#include "entity/entity.h"
#include "field/movement.h"

namespace {

constexpr uint32_t kMoveLockPlayer = 0x1;
constexpr int32_t kHeldAction = 18;

}  // namespace

void Battle_BeginPlayerAction() {
    FieldActor* player = g_PlayerEntity;
    Combatant* c = battle_flow::PlayerCore();
    if (!c) return;
    g_FieldMoveLock |= kMoveLockPlayer;
    player->flags &= ~battle_flow::kActorActing;
    c->stateFlags |= COMBATANT_GRABBED;
    g_BattleHitActionPending = 0;
    Entity_SetActionMode(player, kHeldAction);
    Battle_FlushScriptSounds();
}

void Battle_ReturnToIdle() {
    FieldActor* player = g_PlayerEntity;
    Combatant* c = battle_flow::PlayerCore();
    if (!c) return;
    g_FieldMoveLock &= ~kMoveLockPlayer;
    c->stateFlags &= ~COMBATANT_GRABBED;
    battle_flow::Stop(player);
    Entity_SetActionMode(player, c->actionMode12);
}

void Battle_HaltOnPositiveX() {
    FieldActor* player = g_PlayerEntity;
    Combatant* c = battle_flow::PlayerCore();
    if (!c || c->curHP == 0) return;
    battle_flow::Stop(player);
    Entity_SetActionMode(player, kHeldAction);
    g_BattleHaltTimer = 0;
    c->stateFlags |= COMBATANT_STUNNED;
    player->flags &= ~battle_flow::kActorActing;
    Battle_FlushScriptSounds();
}

void Battle_InitEntityColors() {
    FieldActor* player = g_PlayerEntity;
    Combatant* c = battle_flow::PlayerCore();
    if (!c) return;
    Entity_SetActionMode(player, c->actionMode12);
    g_BattleHaltTimer = 0;
    c->stateFlags &= ~COMBATANT_STUNNED;
    g_BattleHitActionPending = 0;
    Battle_ResetGaugeColors();
}
