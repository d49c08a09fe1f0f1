// Least bodies of the battle's attacks and powers until they are written.
// None may hold a battle mode: no effect started.
#include "battle/battle_parts.h"
#include "lumo/standin.h"

LUMO_STANDIN void Battle_DispatchEntityEffect() {}
LUMO_STANDIN void Battle_UpdatePlayerTurn() {}
LUMO_STANDIN void Battle_ResolveHitOnTimer() {}
LUMO_STANDIN int32_t Battle_StepCharacterAction(BattleInitSlot*) { return 1; }
LUMO_STANDIN void Battle_FinalizeAttackResult() {}
LUMO_STANDIN void Battle_CheckEvasion(FieldActor*, BattleEvasionOutcome* outcome, int32_t) {
    outcome->status = 0;
    outcome->reaction = 0;
}
LUMO_STANDIN void Battle_StepEnemyMovement(FieldActor*) {}
LUMO_STANDIN void Battle_UpdateEntityFacing(FieldActor*) {}
LUMO_STANDIN void Battle_StartEnemyAttackEffect(FieldActor*) {}

