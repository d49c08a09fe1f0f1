// The sprite-parameter settings and texture lookups every built-in emitter
// uses before it draws its sprites.
#pragma once

#include <cstdint>

#include "entity/entity.h"
#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/task_runtime.h"

// The texture page word of texture id `id` (0-15).
uint16_t FieldFx_TexturePage(int32_t id);

// A sprite's palette: row g_FieldFxPaletteTable[palette] + k (k + 4 when the
// palette is 4 and the alternate sheet is on), column `x`; palette is the
// current g_FieldFxSpriteParams.palette.
uint16_t FieldFx_EffectClut(int32_t x, int32_t k);

// The default parameters: parameter00 32, parameter02 2, palette 0,
// parameter06 0, texture id 0, shape 0, depth 64, extent 32 x 32, effect
// image 0.
void FieldFx_SetDefaultSpriteParams();

// The small parameters: parameter00 16, parameter02 1, extent 16 x 16; the
// rest as given.
void FieldFx_SetSmallSpriteParams(int32_t texture_id, int32_t palette, int32_t image, int32_t shape, int32_t depth,
                                  int32_t parameter06);

// Any setting: parameter00, parameter02, extent (both ways), texture id,
// palette, effect image, parameter06, shape, depth, in the order the
// emitters write them.
void FieldFx_SetSpriteParams(int32_t parameter00, int32_t parameter02, int32_t extent, int32_t texture_id,
                             int32_t palette, int32_t image, int32_t parameter06, int32_t shape, int32_t depth);

// ---- What every emitter reads of the running task and the player.

// The particle list behind the running task's record, or null.
inline FieldFxCallbackList* FieldFx_RunningList() {
    const FieldFxTaskSlot* slot = g_FieldFxActiveTaskSlot;
    return slot != nullptr ? reinterpret_cast<FieldFxCallbackList*>(slot->end) : nullptr;
}

// Lays out the running task's particle list right behind its record: the
// bytes it takes (what the create call returns), or -1.
inline int32_t FieldFx_MakeRunningList(int32_t stride, int32_t count, FieldFxCallbackListCallback callback) {
    FieldFxCallbackList* list = nullptr;
    return FieldFx_AllocCallbackList(&list, 0, stride, count, callback);
}

// The running program's variant (task variable 6).
inline int16_t FieldFx_TaskVariant() {
    return g_FieldFxTaskContext != nullptr ? g_FieldFxTaskContext->variables[6] : 0;
}

// The player's position (mode 1: its field position; mode 0: its model's
// first joint); the origin without a player.
inline GteShortVector FieldFx_PlayerPoint(int32_t mode) {
    GteShortVector out{};
    FieldFx_GetActorPosition(g_PlayerEntity, mode, &out);
    return out;
}

// A colour track's colour at `time`.
inline RenderColor FieldFx_TrackColor(FieldFxTrackStore& store, int32_t time) {
    RenderColor out{};
    FieldFx_SampleColorTrack(store.track(), &out, time);
    return out;
}

// A rotation of angles (x, y, z) with the primitives' flag word.
inline GteRotation FieldFx_Rotation(int32_t x, int32_t y, int32_t z, int16_t flag) {
    return GteRotation{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), flag};
}
