#include "fieldfx_fake.h"

int32_t g_DrawPacketOffset;

void FieldFx_ClearScriptSprites() { fakes::Record("FieldFx_ClearScriptSprites"); }
void FieldFx_UpdateScriptSprites() { fakes::Record("FieldFx_UpdateScriptSprites"); }
