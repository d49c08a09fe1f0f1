// Least bodies of the script sprites until field effects are written.
#include "fieldfx/fieldfx.h"
#include "lumo/standin.h"

LUMO_STANDIN int32_t g_DrawPacketOffset;

LUMO_STANDIN void FieldFx_ClearScriptSprites() {}
LUMO_STANDIN void FieldFx_UpdateScriptSprites() {}
