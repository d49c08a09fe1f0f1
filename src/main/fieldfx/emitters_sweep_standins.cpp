// Least bodies of the sweep, orbit and spinning-model emitters until they are written: each
// makes no list, is done at its first step and draws nothing.
#include "fieldfx/builtin_effects.h"
#include "lumo/standin.h"

// Answers every call by its mode alone: mode 1 gives 1, which ends the task, and any other mode
// gives 0. The record pointer and the two arguments after it are unnamed and never read, so a
// record keeps whatever it held and a null pointer makes no difference. No body touches an anchor,
// a list pointer or other shared state, so the twelve functions do not depend on each other or on
// the order of calls.
LUMO_STANDIN int32_t FieldFx_FanSweep(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_FanSweepGlow(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_ArcingSparkEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_OrbitingSpriteEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_OrbitingSpriteBurst(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_VerticalEffectEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_HelicalSpriteEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_DampedSparkEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_PointEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_SpinningModelEmitterB(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_RisingSpinEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
LUMO_STANDIN int32_t FieldFx_DescendingSpriteEmitter(int32_t mode, void*, intptr_t, int32_t) { return mode == 1 ? 1 : 0; }
