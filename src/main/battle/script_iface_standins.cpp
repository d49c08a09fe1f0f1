// Least bodies of the scripts' access to battle cores and action records
// until they are written: unknown fields, no records, every record done.
#include "battle/battle.h"
#include "lumo/standin.h"

LUMO_STANDIN int32_t Battle_GetContextField(int32_t) { return -1000; }
LUMO_STANDIN void Battle_SetContextField(int32_t, int32_t) {}
LUMO_STANDIN int32_t Battle_GetEnemyContextField(FieldActor*, int32_t) { return 0; }
LUMO_STANDIN void Entity_WriteFieldByCmd(FieldActor*, int32_t, int32_t) {}
LUMO_STANDIN void Battle_SetEntryCoords(FieldActor*, int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Script_SetObjAnimEntry12(FieldActor*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                           int32_t, int32_t, int32_t, int32_t) {}
LUMO_STANDIN void Script_SetObjAnimEntry5(FieldActor*, int32_t, int32_t, int32_t, int32_t, int32_t) {}
LUMO_STANDIN int32_t Entity_TriggerAnimEvent(FieldActor*, int32_t) { return 1; }
