// The packet budget, ordering entries, colour scaling and camera view every
// effect drawing routine shares.
#include "fieldfx/effect_packets.h"

#include "boot/field/game_state.h"
#include "fieldfx/fieldfx.h"
#include "libgpu/libgpu.h"
#include "render/camera.h"

// Gives effect drawing its packet memory, its ordering entries and the transform it projects with.
// The active draw slot selects both the packet buffer and the ordering table, so it must not
// change between reserving a packet and linking it. Reservations advance one shared offset, and
// the geometry unit holds one transform, so each load replaces the one before.
uint8_t* FieldFx_ReservePackets(int32_t bytes) {
    const int32_t slot = g_ActiveDrawSlot;
    if (slot != 0 && slot != 1) return nullptr;
    uint8_t* buffer = g_GameState.render_buffers.animation[slot];
    const int32_t offset = g_DrawPacketOffset;
    // Nothing may be written past the buffer: a budget that does not fit
    // draws nothing and takes nothing.
    if (buffer == nullptr || bytes < 0 || offset < 0 || offset > kFieldFxPacketBufferBytes ||
        bytes > kFieldFxPacketBufferBytes - offset) {
        return nullptr;
    }
    g_DrawPacketOffset = offset + bytes;
    return buffer + offset;
}

OT_TYPE* FieldFx_OrderingTable() {
    const int32_t slot = g_ActiveDrawSlot;
    if (slot != 0 && slot != 1) return nullptr;
    return g_GameState.render_buffers.ordering[slot];
}

OT_TYPE* FieldFx_OrderingEntry(int32_t entry) {
    OT_TYPE* table = FieldFx_OrderingTable();
    if (table == nullptr || static_cast<uint32_t>(entry) >= static_cast<uint32_t>(kFieldFxOrderingEntries)) {
        return nullptr;
    }
    return &table[entry];
}

// The division truncates and the result is not range-checked: 4002 with a depth of 10 gives 990.
// FieldFx_OrderingEntry refuses values outside the table.
int32_t FieldFx_DepthEntry(int32_t sz) { return sz / 4 - g_FieldFxSpriteParams.depth; }

RenderColor FieldFx_ScaledColor(const RenderColor* color, int32_t scale) {
    if (color == nullptr) return {0, 0, 0};
    // Large products wrap: 200 x 200 / 128 = 312 is stored as 56.
    return {static_cast<uint8_t>(color->r * scale / 128), static_cast<uint8_t>(color->g * scale / 128),
            static_cast<uint8_t>(color->b * scale / 128)};
}

uint16_t FieldFx_BlendPageBits(int32_t mode) {
    // The opaque value has to be caught first, because 255 & 3 is 3 and would select blend rate 3.
    if (mode == kFieldFxOpaque) return 0;
    return static_cast<uint16_t>((mode & 3) << 5);
}

const GteMatrix* FieldFx_CameraView() { return reinterpret_cast<const GteMatrix*>(g_GeomScroll.position.matrixWords); }

bool FieldFx_LoadCameraView() {
    const GteMatrix* view = FieldFx_CameraView();
    if (view == nullptr) return false;
    SetRotMatrix(view);
    SetTransMatrix(view);
    return true;
}

bool FieldFx_PlaceLocalShape(const GteShortVector* position, const GteRotation* rotation, const GteVector* scale,
                             bool compose) {
    const GteMatrix* view = FieldFx_CameraView();
    if (view == nullptr) return false;
    SetRotMatrix(view);
    SetTransMatrix(view);
    GteVector at{};
    int32_t flag = 0;
    // The position is transformed while the camera's view is still loaded; the placed matrix
    // replaces that view below.
    RotTrans(position, &at, &flag);

    GteMatrix local{};
    local.m[0][0] = local.m[1][1] = local.m[2][2] = 4096;
    if (rotation != nullptr) RotMatrixYXZ(rotation, &local);
    GteMatrix placed{};
    if (compose) {
        MulMatrix0(view, &local, &placed);
    } else {
        placed = local;
    }
    if (scale != nullptr) ScaleMatrix(&placed, scale);
    // The translation is already in view space, so it is written after composing and scaling,
    // which then cannot alter it.
    placed.t[0] = at.vx;
    placed.t[1] = at.vy;
    placed.t[2] = at.vz;
    SetRotMatrix(&placed);
    SetTransMatrix(&placed);
    return true;
}
