// Least body of the actor contacts until they are written: no actor touches
// another.
#include "entity/contacts.h"
#include "lumo/standin.h"

LUMO_STANDIN void Scene_UpdateEntityPositions() {}
