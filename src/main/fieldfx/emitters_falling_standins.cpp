// Least bodies of the falling, scatter and spiral emitters until they are written: each
// makes no list, is done at its first step and draws nothing.
#include "fieldfx/builtin_effects.h"
#include "lumo/standin.h"

LUMO_STANDIN int32_t FieldFx_FallingSpriteEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_RotatingEffect(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_PulsingStarFan(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_ScatterBurstEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_CosineSparkEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_RisingSpriteEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_SpiralEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_RingPulse(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_BouncingSpinEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
