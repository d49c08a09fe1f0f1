// Least bodies of the converging, settling, flash and fade emitters until they are written: each
// makes no list, is done at its first step and draws nothing.
#include "fieldfx/builtin_effects.h"
#include "lumo/standin.h"

LUMO_STANDIN int32_t FieldFx_StarFanRingGlow(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_ConvergingEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_SettlingEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_FlashBurst(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_GlowFountain(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_FadeEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
