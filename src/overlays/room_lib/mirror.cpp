// The mirror class: a second actor with the reflected actor's model stands at
// its mirror image across a vertical plane, turned and posed as the image,
// and is drawn with the reversed winding a mirror image has.
#include "room_lib/mirror.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "entity/entity.h"
#include "libgte/libgte.h"
#include "render/camera.h"
#include "render/model_pipeline.h"
#include "render/render_object.h"
#include "room_lib/room_lib.h"

namespace {

// The cast relies on the header being the first member of RoomFxMirror, so fields may only be
// added after it.
RoomFxMirror* MirrorOf(PmSlotHeader* slot) { return reinterpret_cast<RoomFxMirror*>(slot); }

// The one mirror whose line is stored levelled: its drawn ends are off by a
// few units in z, and the reflection is placed against z = -953.
constexpr int16_t kLevelledStart[2] = {1123, -902};
constexpr int16_t kLevelledEnd[2] = {-1169, -1004};
constexpr int16_t kLevelledZ = -953;

// Walks the actor list and returns the first match, so list order decides between duplicates. Dead
// actors are passed over, and null means no live actor has that type and sub id.
FieldActor* FindTarget(int32_t type, int32_t sub) {
    for (FieldActor* a = g_FieldActorListHead; a != nullptr; a = a->next) {
        if (a->type_id == type && a->sub_id == sub && (a->flags & ACTOR_DEAD) == 0) return a;
    }
    return nullptr;
}

// Copies the target and the line onto the reflection actor, which RoomEffect_ModelUpdate later
// reads instead of the slot. Because bound stops a second call, a target or line end sent after
// this point stays in the slot and does not reach the reflection until a reset clears bound.
void Bind(RoomFxMirror* m, FieldActor* reflection) {
    reflection->render_object.reflection_owner = m->target;
    reflection->render_object.animation_state = 5;
    reflection->render_object.flags_9C |= 0x1000;
    // The ends are kept as raw 16-bit words and sign-extended again in RoomEffect_MirrorPlace:
    // -902 is stored as 64634 and read back as -902.
    RoomMirrorLine line{static_cast<uint16_t>(m->lineX0), static_cast<uint16_t>(m->lineZ0),
                        static_cast<uint16_t>(m->lineX1), static_cast<uint16_t>(m->lineZ1)};
    if (m->lineX0 == kLevelledStart[0] && m->lineZ0 == kLevelledStart[1] && m->lineX1 == kLevelledEnd[0] &&
        m->lineZ1 == kLevelledEnd[1]) {
        // -953 is the midpoint of -902 and -1004. With equal z values the line's angle is exactly
        // half a turn, so the image gets no sideways shift or extra yaw from the slope.
        line.z0 = line.z1 = static_cast<uint16_t>(kLevelledZ);
    }
    RoomEffect_StoreMirrorLine(reflection, line);
    m->bound = 1;
}

// Floor square root of a 64-bit value in the unit's table precision: the
// value is brought into 31 bits by an even shift and the root shifted back,
// so that steep lines (m up to 65535) keep their slope.
int64_t Root64(int64_t v) {
    // Two bits shifted out of the value are one bit of its root. For m = 65535 the value m * m + 1
    // needs one pass, so k is 1 and the root of a quarter of the value is doubled.
    int k = 0;
    while (v > INT32_MAX) {
        v >>= 2;
        ++k;
    }
    return int64_t{SquareRoot0(static_cast<int32_t>(v))} << k;
}

}  // namespace

static_assert(sizeof(RoomFxMirror) == 40);
static_assert(sizeof(RoomFxMirror) <= sizeof(PmPrimarySlot), "the mirror runs in a primary slot");

// In this 12-bit fixed point 4096 is 1.0, so the first diagonal entry is -1.
// RoomEffect_ModelUpdate uses only the diagonal.
const RenderMatrix g_RoomFxMirrorAxes = {{{-4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {0, 0, 0}};

const PmCommand g_RoomFxMirrorHandlers = {RoomEffect_MirrorNoOp0, RoomEffect_MirrorReset, RoomEffect_MirrorSelect,
                                          RoomEffect_MirrorTick,  RoomEffect_MirrorNoOp4, RoomEffect_MirrorKill,
                                          RoomEffect_MirrorNoOp6};

void RoomEffect_MirrorNoOp0() {}
void RoomEffect_MirrorNoOp6() {}
int32_t RoomEffect_MirrorNoOp4(PmSlotHeader*) { return 0; }

// Clearing bound is what lets the next tick bind again with a new target and line.
void RoomEffect_MirrorReset(PmSlotHeader* slot) {
    RoomFxMirror* m = MirrorOf(slot);
    m->target = nullptr;
    m->lineX0 = m->lineZ0 = m->lineX1 = m->lineZ1 = 0;
    m->bound = 0;
    m->active = 0;
}

// The line ends must be sent before the first tick that has both a target and an owner, since that
// tick binds them.
int32_t RoomEffect_MirrorSelect(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b, intptr_t) {
    RoomFxMirror* m = MirrorOf(slot);
    switch (op) {
        case 0:
            // The search runs only when this op is sent; the tick does not repeat it. If no live
            // actor matches, target becomes null and the mirror idles until the op is sent again.
            if (query == 0) m->target = FindTarget(static_cast<int32_t>(a), static_cast<int32_t>(b));
            return 0;
        case 1:
            m->lineX0 = static_cast<int16_t>(a);
            m->lineZ0 = static_cast<int16_t>(b);
            return 0;
        case 2:
            m->lineX1 = static_cast<int16_t>(a);
            m->lineZ1 = static_cast<int16_t>(b);
            return 0;
        case 3:
            m->active = static_cast<uint8_t>(a);
            return 0;
        default:
            return -6;
    }
}

int32_t RoomEffect_MirrorTick(PmSlotHeader* slot) {
    RoomFxMirror* m = MirrorOf(slot);
    FieldActor* reflection = static_cast<FieldActor*>(slot->owner);
    // Until the room's actor is found there is nothing to reflect: binding
    // waits for it, so the reflection's owner is never left null.
    if (reflection == nullptr || m->target == nullptr) return 0;
    // Binding happens even while drawing is off, so turning it on later needs no further setup.
    if (m->bound == 0) Bind(m, reflection);
    if (m->active == 0) return 0;
    // The model matrix and pose must be in place before the vertices are transformed, and the draw
    // works on the transformed vertices.
    RoomEffect_ModelUpdate(reflection);
    RenderObjectEntity* obj = &reflection->render_object;
    auto* view = reinterpret_cast<RenderMatrix*>(g_GeomScroll.position.matrixWords);
    Render_TransformVertices(obj);
    Render_TransformMorphVertices(obj, view);
    RoomEffect_ModelDraw(obj);
    return 0;
}

// Only the slot's state changes; the reflection actor keeps its owner link and its line.
int32_t RoomEffect_MirrorKill(PmSlotHeader* slot) {
    slot->state = PM_STATE_END_REQUESTED;
    return 0;
}

// The line lives as raw bytes in the actor's pad_270, which the assertion ties to the struct's
// size. RoomEffect_MirrorLine is the matching read.
void RoomEffect_StoreMirrorLine(FieldActor* actor, const RoomMirrorLine& line) {
    static_assert(sizeof(RoomMirrorLine) == sizeof(actor->pad_270));
    std::memcpy(actor->pad_270, &line, sizeof line);
}

RoomMirrorLine RoomEffect_MirrorLine(const FieldActor* actor) {
    RoomMirrorLine line;
    std::memcpy(&line, actor->pad_270, sizeof line);
    return line;
}

// Moves the point twice its distance to the line along the normal (-sin f, cos f). The distance is
// unsigned, so the order of the line's ends must put the point on the side the normal leads away
// from. For a line from (0, 0) to (1000, 0), f is 0 and the point (100, -300) has distance 300,
// giving (100, 300).
RoomMirrorPlacement RoomEffect_MirrorPlace(int32_t x, int32_t z, int32_t rx, int32_t ry, int32_t rz,
                                          const RoomMirrorLine& line) {
    const int64_t x0 = static_cast<int16_t>(line.x0), z0 = static_cast<int16_t>(line.z0);
    const int64_t x1 = static_cast<int16_t>(line.x1), z1 = static_cast<int16_t>(line.z1);
    int64_t dx = x1 - x0;
    // A line of constant x would divide by zero; with dx = 1 its slope is simply dz, steep enough
    // to stand for it.
    if (dx == 0) dx = 1;
    const int64_t dz = z1 - z0;
    // Integer division drops the fraction, so a line flatter than 45 degrees has slope 0 and its
    // distance is measured in z from the second end.
    const int64_t m = dz / dx;
    // The radicand is at least 1, even for slope 0. The 64-bit operands hold the products of steep
    // slopes and coordinates.
    const int64_t dist = std::llabs(m * x - z + z1 - m * x1) / Root64(m * m + 1);
    const int32_t f = ratan2(static_cast<int32_t>(dz), static_cast<int32_t>(dx));
    RoomMirrorPlacement p{};
    p.x = static_cast<int32_t>(x - 2 * ((dist * rsin(f)) >> 12));
    p.z = static_cast<int32_t>(z + 2 * ((dist * rcos(f)) >> 12));
    int32_t yaw;
    // The added turn cancels the direction in which the line was given. Along +x, f is 0 and 2048
    // is added; along -x, f is 2048 and nothing is, so both give ry + 2048. Along +z, f is about
    // 1024 and 3072 completes a full turn, leaving ry.
    if (std::llabs(dz) < std::llabs(dx)) {
        yaw = ry + f + (z < p.z ? 2048 : 0);
    } else {
        yaw = ry + f + (x > p.x ? 3072 : 1024);
    }
    p.angles[0] = -rx;
    p.angles[1] = -yaw;
    p.angles[2] = -rz;
    return p;
}

void RoomEffect_ModelUpdate(FieldActor* reflection) {
    RenderObjectEntity* obj = &reflection->render_object;
    FieldActor* target = obj->reflection_owner;
    if (target == nullptr) return;
    const RenderMatrix& source = target->render_object.model_matrix;
    const RoomMirrorPlacement p = RoomEffect_MirrorPlace(
        source.translation[0], source.translation[2], static_cast<int16_t>(target->render_object.table_value2c),
        static_cast<int16_t>(target->render_object.table_value2e),
        static_cast<int16_t>(target->render_object.table_value30), RoomEffect_MirrorLine(reflection));
    // Yaw may exceed one turn of 4096, but cutting it to 16 bits keeps the angle because 65536 is
    // sixteen whole turns.
    const SVECTOR angles{static_cast<int16_t>(p.angles[0]), static_cast<int16_t>(p.angles[1]),
                         static_cast<int16_t>(p.angles[2]), 0};
    MATRIX r{};
    RotMatrix(&angles, &r);
    // RotMatrix x diag(-1, 1, 1): the first column changes sign.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // 4096 * -4096 >> 12 is -4096, a plain sign change. Negating a single column makes the
            // matrix a reflection, which turns the faces' winding around; that is why
            // RoomEffect_ModelDraw uses the reversed draw.
            obj->model_matrix.rotation[i][j] =
                static_cast<int16_t>((int32_t{r.m[i][j]} * g_RoomFxMirrorAxes.rotation[j][j]) >> 12);
        }
    }
    obj->model_matrix.translation[0] = p.x;
    // The mirror plane is vertical, so height carries over unchanged.
    obj->model_matrix.translation[1] = source.translation[1];
    obj->model_matrix.translation[2] = p.z;
    // The pose comes from the target's action data and current frame, so the image moves in step
    // with it. Without action data the parts are not rebuilt.
    if (target->action_data != nullptr) Anim_BuildRotationMatrices(obj, target->action_data, target->anim.parts.frame);
}

void RoomEffect_ModelDraw(RenderObjectEntity* obj) { Render_DrawReversedPrimitives(obj); }
