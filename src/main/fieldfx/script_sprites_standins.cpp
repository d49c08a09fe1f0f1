// Least bodies of the script sprites until they are written: nothing is
// spawned or drawn.
#include "fieldfx/fieldfx.h"
#include "lumo/standin.h"

LUMO_STANDIN void FieldFx_ClearScriptSprites() {}
LUMO_STANDIN void FieldFx_UpdateScriptSprites() {}
LUMO_STANDIN void FieldFx_SpawnScriptSprite(const int16_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
