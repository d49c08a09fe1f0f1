// Least bodies of the field effects until they are written: the script
// sprites do nothing, the built-in classes have no operations, and the 23
// built-in task programs are empty records so that their ids can start.
#include "fieldfx/fieldfx.h"
#include "lumo/standin.h"
#include "pm/process_manager.h"

LUMO_STANDIN int32_t g_DrawPacketOffset;

LUMO_STANDIN void FieldFx_ClearScriptSprites() {}
LUMO_STANDIN void FieldFx_UpdateScriptSprites() {}

namespace {
const FieldFxTaskProgram kBuiltInPrograms[23] = {};
}  // namespace

LUMO_STANDIN const FieldFxTaskProgram* g_FieldFxTaskPrograms[kFieldFxTaskProgramCount] = {
    &kBuiltInPrograms[0],  &kBuiltInPrograms[1],  &kBuiltInPrograms[2],  &kBuiltInPrograms[3],
    &kBuiltInPrograms[4],  &kBuiltInPrograms[5],  &kBuiltInPrograms[6],  &kBuiltInPrograms[7],
    &kBuiltInPrograms[8],  &kBuiltInPrograms[9],  &kBuiltInPrograms[10], &kBuiltInPrograms[11],
    &kBuiltInPrograms[12], &kBuiltInPrograms[13], &kBuiltInPrograms[14], &kBuiltInPrograms[15],
    &kBuiltInPrograms[16], &kBuiltInPrograms[17], &kBuiltInPrograms[18], &kBuiltInPrograms[19],
    &kBuiltInPrograms[20], &kBuiltInPrograms[21], &kBuiltInPrograms[22],
};

LUMO_STANDIN int32_t FieldFx_BindTaskProgram(int32_t, int32_t index) {
    if (index < 0 || index >= kFieldFxTaskProgramCount || !g_FieldFxTaskPrograms[index]) return -1;
    return 0;
}

LUMO_STANDIN extern const PmCommand g_FieldFxTaskClass = {};
LUMO_STANDIN extern const PmCommand g_GlowEffectClass = {};
LUMO_STANDIN extern const PmCommand g_GlowEffectBClass = {};
LUMO_STANDIN extern const PmCommand g_GlowEffectCClass = {};
LUMO_STANDIN extern const PmCommand g_FourLayerGlowClass = {};
LUMO_STANDIN extern const PmCommand g_BurstEffectBClass = {};
LUMO_STANDIN extern const PmCommand g_BurstEffectClass = {};
LUMO_STANDIN extern const PmCommand g_BurstEffectCClass = {};
LUMO_STANDIN extern const PmCommand g_PointSpriteClass = {};
LUMO_STANDIN void FieldFx_SpawnScriptSprite(const int16_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
