// Least bodies of the wave, diamond, jitter and tilting emitters until they are written: each
// makes no list, is done at its first step and draws nothing.
#include "fieldfx/builtin_effects.h"
#include "lumo/standin.h"

LUMO_STANDIN int32_t FieldFx_CosineEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_SineEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_DiamondEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_RingFlash(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_JitterSpriteEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_TwinModelEffect(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_RisingJitterEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_DriftingEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_TiltingSpriteEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }

LUMO_STANDIN void FieldFx_DrawDiamondOutline(const GteShortVector*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                             const RenderColor*) {}
