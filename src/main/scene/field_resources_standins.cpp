// Least body of the story-day scene object loader until the field actors and
// the model renderer it draws with are written: done.
#include "lumo/standin.h"
#include "scene/field_resources.h"

LUMO_STANDIN int Scene_LoadEntityTextures() { return 0; }
