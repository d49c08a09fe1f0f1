// Least bodies of the field resource loaders until they are written: done.
#include "lumo/standin.h"
#include "scene/field_resources.h"

LUMO_STANDIN int Scene_LoadEntityTexture() { return 0; }
LUMO_STANDIN int Scene_SetStoryDay(int32_t) { return 0; }
LUMO_STANDIN int Scene_LoadEntityTextures() { return 0; }
