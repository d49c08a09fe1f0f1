/*
 * Builds a turned, scaled and placed matrix for a single tinted model draw, and adjusts texture
 * page words and palette rows; the functions keep no state between calls.
 */
#include "room_lib/module_draw.h"

#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "room_lib/room_fx.h"

void RoomLib_DrawModelPlaced(FieldTexturedModel* model, const GteShortVector& angles, const GteShortVector& at,
                             int32_t sx, int32_t sy, int32_t sz, int32_t factor) {
    if (model == nullptr) return;
    GteShortVector turn = angles;
    turn.pad = 0;
    GteMatrix m{};
    FieldFx_LoadRotationMatrix(&turn, nullptr, &m);
    RoomFx_Scale(&m, sx, sy, sz);
    // The position is written after turning and scaling, so neither step can alter it.
    m.t[0] = at.vx;
    m.t[1] = at.vy;
    m.t[2] = at.vz;
    RoomFx_DrawModelTinted(model, &m, factor);
}

uint16_t RoomLib_PageWithRate(int32_t id, int32_t rate) {
    constexpr uint16_t kRateBits = 0x60;
    // The rate fills bits 5 and 6, so rate 2 sets 0x40; higher bits of the rate are dropped.
    return uint16_t((FieldFx_TexturePage(id) & ~kRateBits) | ((rate & 3) << 5));
}

int32_t RoomLib_AltRow(int32_t k) { return g_FieldFxAltPaletteFlag != 0 ? k + 4 : k; }
