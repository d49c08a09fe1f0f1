// The round ground shadow under a field actor: a subtractive textured quad
// lying flat on the ground, centred under one of the actor's bones and turned
// with the bone's heading, linked behind the actor's own primitives.
#define LUMO_LOG_FILE "src/main/render/actor_shadow"

#include <cstring>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "libgpu/libgpu.h"
#include "lumo/log.h"
#include "math/geometry.h"
#include "render/camera.h"
#include "render/model_pipeline.h"

namespace {

constexpr uint32_t kNoShadow = 0x400;
constexpr uint32_t kShadowAtRoomFloor = 0x04000000;
constexpr uint16_t kFadeRunning = 0x0002 | 0x0004;

// The shadow texture: the round blot in the 8-bit page at VRAM (704, 0), drawn
// with subtractive blending.
constexpr uint8_t kQuadWords = 9;
constexpr uint8_t kQuadCode = 0x2E;  // textured quad, semi-transparent, raw texture
constexpr uint16_t kShadowClut = 0x7210;
constexpr uint16_t kShadowPage = 0x00CB;
constexpr uint8_t kLeftU = 0, kRightU = 63, kTopV = 64, kBottomV = 127;
constexpr int32_t kLevel = 128;  // the shadow's darkness outside a fade
constexpr int32_t kLastDepth = 4095;

constexpr int16_t kUnit = 4096;

// Actors whose shadow bone is not one of their model's: each is reported once
// while it stays so, and again when it goes wrong after having been right.
// The field has 14 actors; a fuller table forgets its oldest entry.
struct BadBone {
    const FieldActor* actor;
    const RenderObjectHeader* model;
    uint8_t index;
};
constexpr int kBadBoneSlots = 16;
BadBone s_badBones[kBadBoneSlots];
int s_badBoneNext;

BadBone* FindBadBone(const FieldActor* actor) {
    for (BadBone& b : s_badBones)
        if (b.actor == actor) return &b;
    return nullptr;
}

// The bone the shadow follows: the actor's shadow bone, or bone 0 when its
// index is not one of the model's parts (a data or script fault the shadow
// survives). -1 when the model has no parts at all.
int32_t ShadowBone(const FieldActor* actor, const RenderObjectHeader* model) {
    const uint8_t index = actor->shadow_matrix_index;
    BadBone* known = FindBadBone(actor);
    if (index < model->part_count) {
        if (known) *known = BadBone{};
        return index;
    }
    if (!known || known->model != model || known->index != index) {
        LUMO_LOGW("shadow bone %u of an actor is not one of its model's %u parts; %s", unsigned(index),
                  unsigned(model->part_count), model->part_count > 0 ? "bone 0 is used" : "no shadow");
        if (!known) {
            known = &s_badBones[s_badBoneNext];
            s_badBoneNext = (s_badBoneNext + 1) % kBadBoneSlots;
        }
        *known = BadBone{actor, model, index};
    }
    return model->part_count > 0 ? 0 : -1;
}

// The ground matrix under bone `bone` at height y: the bone's heading laid flat
// (its z axis without the vertical part, unit length) as the matrix's z
// column, straight up as its y column and their outer product as its x column.
MATRIX GroundMatrix(const RenderMatrix& bone, int32_t y) {
    MATRIX rotation;
    std::memcpy(rotation.m, bone.rotation, sizeof rotation.m);
    const SVECTOR forward{0, 0, kUnit, 0};
    SVECTOR axis;
    ApplyMatrixSV(&rotation, &forward, &axis);
    VECTOR heading{0, 0, kUnit, 0};
    if (axis.vx != 0 || axis.vz != 0) {
        // A bone pointing straight up or down keeps the default heading.
        const VECTOR flat{axis.vx, 0, axis.vz, 0};
        VectorNormal(&flat, &heading);
    }
    const VECTOR up{0, kUnit, 0, 0};
    VECTOR side;
    OuterProduct12(&heading, &up, &side);
    MATRIX g{};
    const int32_t columns[3][3] = {{side.vx, side.vy, side.vz}, {0, kUnit, 0}, {heading.vx, 0, heading.vz}};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) g.m[r][c] = static_cast<int16_t>(columns[c][r]);
    g.t[0] = bone.translation[0];
    g.t[1] = y;
    g.t[2] = bone.translation[2];
    return g;
}

}  // namespace

void Render_DrawActorShadow(FieldActor* actor) {
    if (!actor || (actor->flags & kNoShadow)) return;
    RenderObjectEntity& obj = actor->render_object;
    if (obj.variant_visible == 0) return;
    const RenderObjectHeader* model = obj.header;
    auto* quads = static_cast<RenderShadowQuad*>(actor->shadow_quads);
    const auto* view = reinterpret_cast<const MATRIX*>(g_GeomScroll.position.matrixWords);
    const int32_t* distance = g_GeomScroll.position.projectionDistance;
    if (!model || !obj.matrices || !quads || !view || !distance) return;
    const int32_t bone = ShadowBone(actor, model);
    if (bone < 0) return;

    const int32_t ground_y = (actor->flags & kShadowAtRoomFloor) ? g_RoomFloorY : (actor->pos_y >> 16);
    const MATRIX ground = GroundMatrix(obj.matrices[bone], ground_y);

    // Ground space to screen: view x ground, and the ground point seen from
    // the view.
    MATRIX toScreen;
    MulMatrix0(view, &ground, &toScreen);
    const VECTOR point{ground.t[0], ground.t[1], ground.t[2], 0};
    VECTOR seen;
    ApplyMatrixLV(view, &point, &seen);
    toScreen.t[0] = seen.vx + view->t[0];
    toScreen.t[1] = seen.vy + view->t[1];
    toScreen.t[2] = seen.vz + view->t[2];
    SetRotMatrix(&toScreen);
    SetTransMatrix(&toScreen);
    SetGeomScreen(*distance);

    const int32_t slot = g_ActiveDrawSlot & 1;
    RenderShadowQuad& q = quads[slot];
    q.length = kQuadWords;
    q.code = kQuadCode;
    const int32_t level = (obj.flags_9C & kFadeRunning) ? (obj.fade_red + obj.fade_green + obj.fade_blue) / 3 : kLevel;
    const auto shade = static_cast<uint8_t>((level * actor->shadow_intensity) >> 8);
    q.r0 = q.g0 = q.b0 = shade;
    q.u0 = kLeftU, q.v0 = kTopV;
    q.u1 = kRightU, q.v1 = kTopV;
    q.u2 = kLeftU, q.v2 = kBottomV;
    q.u3 = kRightU, q.v3 = kBottomV;
    q.clut = kShadowClut;
    q.tpage = kShadowPage;

    const auto r = static_cast<int16_t>(model->shadow_radius);
    const SVECTOR corners[4] = {{static_cast<int16_t>(-r), 0, r, 0},
                                {r, 0, r, 0},
                                {static_cast<int16_t>(-r), 0, static_cast<int16_t>(-r), 0},
                                {r, 0, static_cast<int16_t>(-r), 0}};
    int32_t* xy[4] = {&q.xy0, &q.xy1, &q.xy2, &q.xy3};
    int32_t depth = 0;
    for (int i = 0; i < 4; ++i) {
        int32_t p, flag;
        const int32_t z = RotTransPers(&corners[i], xy[i], &p, &flag);
        if (i == 0 || z > depth) depth = z;
    }
    // The farthest corner's depth puts the shadow behind everything of the
    // actor that is nearer than the ground under it.
    OT_TYPE* ot = g_GameState.render_buffers.ordering[slot];
    if (ot && depth >= 0 && depth <= kLastDepth) AddPrim(&ot[depth], &q);
}
