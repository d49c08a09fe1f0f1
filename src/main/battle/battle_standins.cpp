// Least bodies of the battle services still to be written.
#include "battle/battle.h"
#include "battle/battle_state.h"
#include "lumo/standin.h"

// Defines battle display, script and animation services whose bodies do nothing or return a
// constant, so callers link and run without any battle state changing.
LUMO_STANDIN void Battle_DrawHPBar() {}

LUMO_STANDIN void Battle_DrawActiveStatus() {}
LUMO_STANDIN void Battle_SetWindowBoundsByMode(int32_t) {}

// The setter below discards its arguments, so a field written with 5 still reads back as -1000.
LUMO_STANDIN int32_t Battle_GetContextField(int32_t) { return -1000; }
LUMO_STANDIN void Battle_SetContextField(int32_t, int32_t) {}
LUMO_STANDIN int32_t Battle_GetEnemyContextField(FieldActor*, int32_t) { return 0; }
LUMO_STANDIN void Entity_WriteFieldByCmd(FieldActor*, int32_t, int32_t) {}
LUMO_STANDIN void Battle_SetEntryCoords(FieldActor*, int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Script_SetObjAnimEntry12(FieldActor*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                           int32_t, int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Script_SetObjAnimEntry5(FieldActor*, int32_t, int32_t, int32_t, int32_t, int32_t) {}
// Returns 1 whatever the actor or event, and never dereferences the actor, so null is accepted.
LUMO_STANDIN int32_t Entity_TriggerAnimEvent(FieldActor*, int32_t) { return 1; }
LUMO_STANDIN void Battle_ApplyEnemyAttack(FieldActor*) {}
LUMO_STANDIN void Battle_SubActionStep() {}

LUMO_STANDIN int8_t g_IlkaStatusEffectTimer;
