// The pieces the library's object-script effect classes share.
#include "room_lib/room_fx.h"

#include <cstring>

#include "asset/resident.h"
#include "boot/field/game_state.h"
#include "field/collision.h"
#include "fieldfx/builtin_support.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu_prim.h"

// Adapts compact effect state to the shared field effect calls: sprite templates and rings are
// copied into zeroed draw structures, while placements are fixed-point matrices built here or
// copied from an actor's joint. Lookups into the loaded room, the floor polygon and the script's
// variables and registers answer with null, -1, false or 0 when their source is absent. Contact
// and release act on the running object and its owner.
void RoomFx_DrawPacket(const RoomFxSpritePacket& packet, GteMatrix* placement, uint8_t mode) {
    FieldGlowSprite sprite{};
    sprite.r = packet.r;
    sprite.g = packet.g;
    sprite.b = packet.b;
    sprite.cell = packet.code;
    sprite.clut = packet.mode;
    sprite.flip = packet.zero;
    sprite.offset = packet.offset;
    sprite.depth = packet.depth;
    FieldFx_DrawGlowSprite(&sprite, placement, mode);
}

void RoomFx_SpriteState(int32_t sheet, int32_t colors, uint8_t blend, int32_t cell_w, int32_t cell_h) {
    // The cast turns the -1 that RoomFx_Sheet gives for no sheet into 255.
    FieldFx_SetSpriteTexturePreset(uint8_t(sheet));
    FieldFx_SetSpriteColorMode(colors);
    FieldFx_SetSpriteBlendMode(blend);
    FieldFx_SetSpriteCellSize(cell_w, cell_h);
}

bool RoomFx_TickContact(FieldFxObject* object, int16_t* cooldown, int16_t* hit, int32_t reload) {
    // Counting down before the test lets a hit connect in the call that reaches 0: with a reload
    // of 10, the tenth call after a hit is the first that can connect. A negative cooldown is
    // never counted up and drops every hit, so reload must fit 0 to 32767.
    if (*cooldown > 0) --*cooldown;
    if (*hit == 0) return false;
    *hit = 0;
    if (*cooldown != 0) return false;
    *cooldown = int16_t(reload);
    FieldFx_TriggerActorHit(&object->prefix);
    return true;
}

const RenderMatrix* RoomFx_Joint(const FieldActor* actor, int32_t index) { return FieldFx_JointOrFirst(actor, index); }

GteMatrix RoomFx_JointCopy(const FieldActor* actor, int32_t index) {
    GteMatrix m;
    // A byte copy, so both matrix types must share one layout; the caller can then turn or scale
    // the result without moving the joint.
    std::memcpy(&m, RoomFx_Joint(actor, index), sizeof m);
    return m;
}

FieldTexturedModel* RoomFx_RoomModel(uint32_t key) {
    void* room = g_GameState.loaded_scene_archive;
    if (room == nullptr) return nullptr;
    return FieldFx_FindEffectModel(room, key, Asset_DataBlockBytes(room));
}

int32_t RoomFx_Sheet(int32_t type) {
    if (g_GameState.loaded_scene_archive == nullptr) return -1;
    return Asset_SearchByKeyType(type);
}

bool RoomFx_InsideFloor(int32_t x, int32_t z) {
    if (g_FloorPolygonVertices == nullptr || g_FloorPolygonVertexCount <= 0) return false;
    // The polygon test gets 16.16 values: 100 becomes 0x00640000. Shifting as unsigned keeps
    // negative inputs well defined, but only the low 16 bits of x and z survive.
    return Geo_PointInPoly(int32_t(uint32_t(x) << 16), int32_t(uint32_t(z) << 16), g_FloorPolygonVertices,
                           g_FloorPolygonVertexCount) != 0;
}

int32_t RoomFx_Rand() { return Lumo_Rand(); }

GteMatrix RoomFx_At(int32_t x, int32_t y, int32_t z) {
    GteMatrix m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 4096;
    m.t[0] = x;
    m.t[1] = y;
    m.t[2] = z;
    return m;
}

GteMatrix RoomFx_FlatAt(int32_t angle, int32_t x, int32_t y, int32_t z) {
    GteMatrix m = RoomFx_At(x, y, z);
    RotMatrixX(angle, &m);
    return m;
}

void RoomFx_Scale(GteMatrix* m, int32_t sx, int32_t sy, int32_t sz) {
    const VECTOR s{sx, sy, sz, 0};
    ScaleMatrix(m, &s);
}

GteShortVector RoomFx_Transform(const GteMatrix& m, const GteShortVector& v) {
    int32_t in[3] = {v.vx, v.vy, v.vz}, out[3];
    RoomFx_Rotate(m, in, out);
    return GteShortVector{int16_t(out[0] + m.t[0]), int16_t(out[1] + m.t[1]), int16_t(out[2] + m.t[2]), 0};
}

// Entries are 4096 = 1.0, and the shift rounds down: 2048 times -3 gives -2, not -1. `out` must
// not overlap `v`, which is reread for each row.
void RoomFx_Rotate(const GteMatrix& m, const int32_t v[3], int32_t out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = int32_t((int64_t(m.m[i][0]) * v[0] + int64_t(m.m[i][1]) * v[1] + int64_t(m.m[i][2]) * v[2]) >> 12);
}

int32_t RoomFx_Var(int32_t k) {
    const intptr_t* v = FieldFx_VarPtr(k);
    // Variables are pointer-sized, so only the low 32 bits come back; a stored pointer does not
    // survive this.
    return v != nullptr ? int32_t(*v) : 0;
}

int32_t RoomFx_Reg(int32_t r) {
    const int32_t* v = FieldFx_RegPtr(r);
    return v != nullptr ? *v : 0;
}

int32_t RoomFx_Release(PmSlotHeader* slot) {
    slot->state = PM_STATE_END_REQUESTED;
    auto* object = reinterpret_cast<FieldFxObject*>(slot);
    auto* owner = static_cast<FieldActor*>(slot->owner);
    if (FieldFx_GetStatus(&object->prefix) > 1 && owner != nullptr && owner->state != nullptr)
        owner->state->core_flags &= ~kFieldActorHoldMask;
    return 0;
}

RoomFxRing RoomFx_MakeRing(uint16_t extent0, RenderColor color0, uint16_t extent1, RenderColor color1,
                           int16_t offset) {
    RoomFxRing r{};
    r.color0 = color0;
    r.color1 = color1;
    r.mode = kRoomFxRingSegments;
    r.extent0 = extent0;
    r.extent1 = extent1;
    r.offset = offset;
    r.intensity = 128;
    return r;
}

void RoomFx_DrawRing(const RoomFxRing& ring, GteShortVector* buffer, GteMatrix* placement, uint8_t mode) {
    FieldRingGeometry g{};
    g.source = buffer;
    g.color0 = ring.color0;
    g.color1 = ring.color1;
    // The buffer holds 2 x 16 points, so a ring asking for 20 segments is cut to 16.
    g.mode = ring.mode > kRoomFxRingSegments ? kRoomFxRingSegments : ring.mode;
    g.extent0 = ring.extent0;
    g.extent1 = ring.extent1;
    g.offset = ring.offset;
    g.intensity = ring.intensity;
    FieldFx_BuildRingGeometry(&g);
    FieldFx_DrawShadedRing(&g, placement, mode);
}

void RoomFx_ModelTexture(bool eight_bit, int32_t abr, int32_t px, int32_t py, int32_t cx, int32_t cy) {
    FieldFx_ModelSetTexture(GetTPage(eight_bit ? 1 : 0, abr, px, py), GetClut(cx, cy));
}

void RoomFx_DrawModelTinted(FieldTexturedModel* model, const GteMatrix* placement, int32_t factor) {
    if (model == nullptr) return;
    // The scaling changes the model's own colours; without the save and restore, a factor of 64
    // would halve them again at every draw.
    FieldFx_ModelSaveColors(model);
    FieldFx_ModelScaleColors(model, uint16_t(factor));
    FieldFx_ModelDraw(model, placement);
    FieldFx_ModelRestoreColors(model);
}
