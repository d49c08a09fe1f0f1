// Least body of starting an actor's action until the actor animation code is
// written: the actor keeps its action.
#include "entity/entity.h"
#include "lumo/standin.h"

LUMO_STANDIN void Entity_SetAction(FieldActor*, int32_t) {}
