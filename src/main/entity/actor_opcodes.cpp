// Script opcodes that act on the running actor: its flags and fields, its
// action and animation frame, questions about other actors, floor and polygon
// tests, spawning, and parent links and model attachments.
#include <climits>
#include <cstddef>
#include <cstdint>

#define LUMO_LOG_FILE "src/main/entity/actor_opcodes"
#include "entity/actor_motion.h"
#include "entity/entity.h"
#include "field/collision.h"
#include "libgte/libgte.h"
#include "lumo/log.h"
#include "render/camera.h"
#include "render/render_object.h"
#include "script/opcodes.h"
#include "script/opcodes_internal.h"
#include "script/script.h"

using script_opcodes::Actor;
using script_opcodes::Thread;
using script_opcodes::Unsigned;

namespace {

constexpr int32_t kFixedOne = 0x10000;
constexpr int32_t kFullTurn = 4096;
constexpr uint32_t kAttached = ACTOR_FOLLOWS_PARENT_ANIM | ACTOR_COPIES_PARENT_POSITION;
// Camera focus height per unit of the player's scale: 384 / 4096.
constexpr int64_t kFocusHeightPerScale = 384;

// Differences of 16.16 coordinates wrap as the console's arithmetic does.
int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

int SetFlags(uint32_t bits) {
    Actor()->flags |= bits;
    return 1;
}

int ClearFlags(uint32_t bits) {
    Actor()->flags &= ~bits;
    return 1;
}

int32_t CurrentFrame(const FieldActor* a) { return a->anim.parts.frame; }

// Ends this visit; the thread goes on with the next instruction next frame.
int YieldToNextFrame() {
    Thread()->active = 1;
    return 0;
}

// Opcode 46 and the first run of 198: start an action and let it play.
void StartAction(FieldActor* a, int32_t action) {
    Entity_SetActionMode(a, action);
    a->flags &= ~ACTOR_ANIM_HALTED;
}

// The direction to (x, z) relative to the actor's facing, 0-4096.
int32_t AngleToPoint(const FieldActor* a, int32_t x, int32_t z) {
    const int32_t t = ratan2(Sub(a->pos_z, z) >> 16, Sub(a->pos_x, x) >> 16);
    const int32_t direction = t >= 1024 ? 5120 - t : 1024 - t;
    int32_t r = direction - a->rot_y;
    if (r < 0) r += kFullTurn;
    return r;
}

// A distance times a sine or cosine (4.12) in 16.16.
int32_t Scaled(int32_t distance, int trig) { return Math_FixedMul(distance, trig * 16); }

// ---- Polygons ----

PolygonVertex Corner(int32_t x, int32_t z) {
    return {static_cast<uint16_t>(x), static_cast<int16_t>(static_cast<uint32_t>(x) >> 16),
            static_cast<uint16_t>(z), static_cast<int16_t>(static_cast<uint32_t>(z) >> 16)};
}

// The four corners of a quadrilateral given as eight cells x0, z0 .. x3, z3.
void Quad(const ScriptOperand* cells, PolygonVertex* out) {
    for (int i = 0; i < 4; ++i) out[i] = Corner(*cells[2 * i], *cells[2 * i + 1]);
}

// The `count` corners the current actor's script holds at `offset`; they must
// lie inside the room's task block, or the script is bad.
PolygonVertex* ScriptPolygon(int32_t offset, int32_t count) {
    if (count < 0) Script_FailOperand("polygon corner count", count);
    const uint8_t* base = Actor()->script_base;
    if (!base) Script_FailOperand("polygon offset without a script", offset);
    // Computed as integers: an offset far outside must not form a pointer.
    const uintptr_t address = reinterpret_cast<uintptr_t>(base) + 2 * static_cast<intptr_t>(offset);
    auto* corners = reinterpret_cast<PolygonVertex*>(address);
    if (!Script_InTaskBlock(corners, sizeof(PolygonVertex) * static_cast<size_t>(count)))
        Script_FailOperand("polygon offset", offset);
    return corners;
}

// ---- Floor triangles ----

// The record of floor triangle `index` (28 bytes in a room with planes, else
// 22), or null with a warning when the room has no such triangle.
uint8_t* FloorTriangle(int32_t index) {
    const CollisionDatabase* db = g_CollisionDb;
    if (!db || !db->triangles) {
        LUMO_LOGW("script opcode %u: floor triangle %d in a room without collision data", g_ScriptCurrentOpcode,
                  index);
        return nullptr;
    }
    if (index < 0 || index >= db->triangleCount) {
        LUMO_LOGW("script opcode %u: floor triangle %d is past the room's %u triangles", g_ScriptCurrentOpcode,
                  index, db->triangleCount);
        return nullptr;
    }
    const size_t size = db->planes ? sizeof(CollisionTriangleXYZ) : sizeof(CollisionTriangleXZ);
    return db->triangles + static_cast<size_t>(index) * size;
}

// ---- Parent links ----

// True when `parent` is `actor` itself or hangs below it: the link would close
// a loop in the parent chain, which the animation step and the rollback
// follow upward without end.
bool ClosesLoop(const FieldActor* actor, const FieldActor* parent) {
    int steps = 0;
    for (const FieldActor* p = parent; p; p = p->parent) {
        if (p == actor) return true;
        // A chain longer than the pool already is a loop.
        if (++steps > kEntityPoolSize) return true;
    }
    return false;
}

// The actor that (type, sub) selects as the current actor's new parent; null
// when none is found or the link would close a loop.
FieldActor* NewParent(int32_t type, int32_t sub) {
    FieldActor* self = Actor();
    FieldActor* parent = Script_FindActor(type, sub);
    if (!parent) return nullptr;
    if (ClosesLoop(self, parent)) {
        LUMO_LOGW("script opcode %u: actor %u:%u not attached to actor %u:%u, which is itself or attached below it",
                  g_ScriptCurrentOpcode, self->type_id, self->sub_id, parent->type_id, parent->sub_id);
        return nullptr;
    }
    return parent;
}

RenderMatrix* ViewMatrix() { return reinterpret_cast<RenderMatrix*>(g_GeomScroll.position.matrixWords); }

}  // namespace

// ---- Actor flags ----

int Entity_SetCurrentFlags(const ScriptOperand* ops) { return SetFlags(Unsigned(ops[0])); }

int Entity_TestCurrentFlags(const ScriptOperand* ops) {
    const uint32_t mask = Unsigned(ops[0]);
    *ops[1] = (Actor()->flags & mask) == mask;
    return 1;
}

int Entity_SetCurrentFlag80(const ScriptOperand*) { return SetFlags(ACTOR_NO_FLOOR); }
int Entity_ClearCurrentFlag80(const ScriptOperand*) { return ClearFlags(ACTOR_NO_FLOOR); }
int Entity_SetCurrentFlag40(const ScriptOperand*) { return SetFlags(ACTOR_NO_MODEL); }
int Entity_ClearCurrentFlag40(const ScriptOperand*) { return ClearFlags(ACTOR_NO_MODEL); }
int Entity_SetCurrentFlag100(const ScriptOperand*) { return SetFlags(ACTOR_ANIM_HALTED); }
int Entity_ClearCurrentFlag100(const ScriptOperand*) { return ClearFlags(ACTOR_ANIM_HALTED); }
int Entity_SetCurrentFlag4000(const ScriptOperand*) { return SetFlags(ACTOR_SCRIPT_FLAG_4000); }
int Entity_ClearCurrentFlag4000(const ScriptOperand*) { return ClearFlags(ACTOR_SCRIPT_FLAG_4000); }
int Entity_SetCurrentFlag20(const ScriptOperand*) { return SetFlags(ACTOR_NO_CONTACTS); }
int Entity_ClearCurrentFlag20(const ScriptOperand*) { return ClearFlags(ACTOR_NO_CONTACTS); }
int Script_SetEntityFlag1(const ScriptOperand*) { return SetFlags(ACTOR_SCRIPT_FLAG_1); }
int Script_ClearEntityFlag1(const ScriptOperand*) { return ClearFlags(ACTOR_SCRIPT_FLAG_1); }
int Script_SetEntityFlag400(const ScriptOperand*) { return SetFlags(ACTOR_NO_SHADOW); }
int Script_ClearEntityFlag400(const ScriptOperand*) { return ClearFlags(ACTOR_NO_SHADOW); }
int Script_SetEntityRoamFlag(const ScriptOperand*) { return SetFlags(ACTOR_ROAMING); }
int Script_ClearEntityRoamFlag(const ScriptOperand*) { return ClearFlags(ACTOR_ROAMING); }
int Script_SetEntityFlag1000000(const ScriptOperand*) { return SetFlags(ACTOR_KEEPS_FACING); }
int Script_EnableEntityGravity(const ScriptOperand*) { return SetFlags(ACTOR_AIRBORNE); }
int Script_DisableEntityGravity(const ScriptOperand*) { return ClearFlags(ACTOR_AIRBORNE); }
int Script_SetEntityShadowFlag(const ScriptOperand*) { return SetFlags(ACTOR_NOT_DRAWN); }
int Script_ClearEntityShadowFlag(const ScriptOperand*) { return ClearFlags(ACTOR_NOT_DRAWN); }

// ---- Actor fields ----

int Script_GetCurrentEntityField24(const ScriptOperand* ops) {
    *ops[0] = Actor()->field_sfx_id;
    return 1;
}

int Script_GetCurrentEntityFieldD(const ScriptOperand* ops) {
    *ops[0] = Actor()->sub_id;
    return 1;
}

int Script_SetCurrentEntityFieldD(const ScriptOperand* ops) {
    Actor()->sub_id = static_cast<uint8_t>(*ops[0]);
    return 1;
}

int Script_SetCurrentEntityField20(const ScriptOperand* ops) {
    Actor()->move_factor = *ops[0];
    return 1;
}

int Script_SetEntityField1C(const ScriptOperand* ops) {
    Actor()->anim_step = *ops[0];
    return 1;
}

int Script_SetEntityMoveSpeed(const ScriptOperand* ops) {
    FieldActor* a = Actor();
    const int32_t scale = *ops[0] >> 4;
    a->move_speed = static_cast<uint16_t>(scale);
    if (a == g_PlayerEntity)
        g_GeomScroll.position.focusHeight = static_cast<int16_t>(scale * kFocusHeightPerScale / 4096);
    return 1;
}

int Script_SetEntityField224(const ScriptOperand* ops) {
    Actor()->render_object.hit_cylinder.radius = static_cast<int16_t>(*ops[0] >> 16);
    return 1;
}

int Script_SetEntityField1E6(const ScriptOperand* ops) {
    Actor()->render_object.table_index = static_cast<uint16_t>(*ops[0]);
    return 1;
}

int Script_ScaleAnimValue(const ScriptOperand* ops) {
    FieldActor* a = Actor();
    RenderObjectHeader* header = a->model_state.model_header;
    if (!header) return 1;  // an actor without a model casts no shadow
    const int64_t radius = a->render_object.hit_cylinder.radius;
    header->shadow_radius = static_cast<uint16_t>((static_cast<int64_t>(*ops[0]) * radius) >> 15);
    return 1;
}

// ---- Motion ----

int Entity_ClearMotionVectors(const ScriptOperand*) {
    FieldActor* a = Actor();
    a->motion_x = a->motion_y = a->motion_z = 0;
    a->accel_x = a->accel_y = a->accel_z = 0;
    return 1;
}

int Entity_ComputeVelocity(const ScriptOperand*) {
    FieldActor* a = Actor();
    actor_motion::SetMotionAlong(a, a->rot_y, actor_motion::Speed(a));
    return 1;
}

// Motion for an airborne move of `frames` frames, as the field's scripts
// expect it: every term is the position minus the operand, and the vertical
// term adds half of (frames + 1) frames of gravity.
int Entity_ComputeVelocityToTarget(const ScriptOperand* ops) {
    FieldActor* a = Actor();
    a->flags |= ACTOR_AIRBORNE;
    const int32_t t = static_cast<int32_t>(Unsigned(ops[3]) << 16);
    a->motion_x = Math_FixedDivide(Sub(a->pos_x, *ops[0]), t);
    a->motion_z = Math_FixedDivide(Sub(a->pos_z, *ops[2]), t);
    const int32_t fall = Math_FixedMul(Add(t, kFixedOne), a->gravity_y) >> 1;
    a->motion_y = Add(fall, Math_FixedDivide(Sub(a->pos_y, *ops[1]), t));
    return 1;
}

int Script_RotateEntityAngle(const ScriptOperand* ops) {
    FieldActor* a = Actor();
    int32_t r = Add(a->rot_y, *ops[0]);
    if (r > kFullTurn) r -= kFullTurn;
    else if (r < 0) r += kFullTurn;
    a->rot_y = static_cast<int16_t>(r);
    return 1;
}

// ---- Actions and animation frames ----

int Entity_SetCurrentActionMode(const ScriptOperand* ops) {
    StartAction(Actor(), *ops[0]);
    return 1;
}

int Script_SetEntityActionAndWait(const ScriptOperand* ops) {
    ScriptNode* t = Thread();
    FieldActor* a = Actor();
    if (!(t->flags & SCRIPT_NODE_PHASE2)) {
        StartAction(a, *ops[0]);
        t->flags |= SCRIPT_NODE_PHASE2;
        return Script_WaitHere(1);
    }
    // Done with a one-frame action, or once the animation has come round.
    const int32_t now = CurrentFrame(a), before = a->anim_prev >> 16;
    const bool wrapped = a->anim_step >= 0 ? now < before : now > before;
    if (a->action != 0 && !wrapped) return Script_WaitHere(1);
    t->flags &= ~SCRIPT_NODE_PHASE2;
    return 1;
}

int Script_SetEntityAnimFrame(const ScriptOperand* ops) {
    FieldActor* a = Actor();
    const uint16_t frame = static_cast<uint16_t>(*ops[0]);
    a->flags |= ACTOR_ANIM_TARGET;
    a->anim_frame_target = frame < a->action ? frame : a->action;
    return 1;
}

int Script_SetEntityAnimSpeed(const ScriptOperand* ops) {
    FieldActor* a = Actor();
    const uint16_t frame = static_cast<uint16_t>(*ops[0]);
    a->anim.fixed = static_cast<int32_t>(frame < a->action ? frame : a->action) << 16;
    return 1;
}

// Both waits yield on every visit; once the target frame is reached the
// thread goes on next frame rather than staying asleep.
int Script_WaitAnimFrameMatch(const ScriptOperand*) {
    const FieldActor* a = Actor();
    if (CurrentFrame(a) != static_cast<int16_t>(a->anim_frame_target)) return Script_WaitHere(0);
    return YieldToNextFrame();
}

int Script_WaitAnimRange(const ScriptOperand*) {
    const FieldActor* a = Actor();
    const int32_t now = CurrentFrame(a);
    const int32_t target = static_cast<int16_t>(a->anim_frame_target);
    const int64_t frames = int64_t{a->action} + 1;
    const int64_t step = a->anim_step;
    // The frame one more step on, wrapped into 0 .. last frame.
    const int64_t raw = (int64_t{a->anim.fixed} + step) >> 16;
    const int64_t next = ((raw % frames) + frames) % frames;
    bool reached = now == target;
    if (!reached && step > 0) {
        // Strictly between now and next, going up, round past the last frame.
        reached = raw < frames ? (now < target && target < next) : (target > now || target < next);
    } else if (!reached && step < 0) {
        // Going down, round past frame 0.
        reached = raw >= 0 ? (next < target && target < now) : (target < now || target > next);
    }
    return reached ? YieldToNextFrame() : Script_WaitHere(0);
}

// ---- Questions about other actors ----

int Entity_QueryField(const ScriptOperand* ops) {
    FieldActor* self = Actor();
    const int32_t type = *ops[1], sub = *ops[2];
    // The asking actor finds itself even while it is dying.
    FieldActor* a = (self->type_id == type && self->sub_id == sub) ? self : Script_FindActor(type, sub);
    if (!a) {
        *ops[3] = -1;
        return 1;
    }
    switch (*ops[0]) {
    case 0: *ops[3] = a->mode; break;
    case 1: *ops[3] = static_cast<int32_t>(a->flags); break;
    case 2: *ops[3] = CurrentFrame(a); break;
    case 3: *ops[3] = a->action; break;
    default: break;
    }
    return 1;
}

int Entity_GetPositionByType(const ScriptOperand* ops) {
    FieldActor* a = Script_FindActor(*ops[1], *ops[2]);
    if (!a) {
        *ops[6] = -1;
        return 1;
    }
    // The vector opcode reads the running actor's fields: let it read the
    // selected actor's.
    const ScriptOperand cells[4] = {ops[0], ops[3], ops[4], ops[5]};
    FieldActor* self = g_CurrentEntity;
    g_CurrentEntity = a;
    Script_GetEntityVec3(cells);
    g_CurrentEntity = self;
    *ops[6] = 1;
    return 1;
}

int Entity_GetDistanceComponents(const ScriptOperand* ops) {
    const FieldActor* self = Actor();
    const FieldActor* a = Script_FindActor(*ops[0], *ops[1]);
    if (!a) {
        *ops[2] = -1;
        return 1;
    }
    auto span = [](int32_t p, int32_t q) {
        const int64_t d = int64_t{p} - q;
        return d < 0 ? -d : d;
    };
    const int64_t sum = span(self->pos_x, a->pos_x) + span(self->pos_y, a->pos_y) + span(self->pos_z, a->pos_z);
    // Far apart is as far as a cell holds, never a negative "missing".
    *ops[2] = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
    return 1;
}

int Script_GetAngleToEntity(const ScriptOperand* ops) {
    const FieldActor* a = Script_FindActor(*ops[0], *ops[1]);
    *ops[2] = a ? AngleToPoint(Actor(), a->pos_x, a->pos_z) : -1;
    return 1;
}

int Script_GetAngleToPoint(const ScriptOperand* ops) {
    *ops[2] = AngleToPoint(Actor(), *ops[0], *ops[1]);
    return 1;
}

int Entity_PolarToPosition2(const ScriptOperand* ops) {
    const FieldActor* a = Actor();
    const int32_t d = *ops[0];
    *ops[1] = Sub(a->pos_x, Scaled(d, rsin(a->rot_y)));
    *ops[2] = Sub(a->pos_z, Scaled(d, rcos(a->rot_y)));
    return 1;
}

int Entity_PolarToPosition(const ScriptOperand* ops) {
    const FieldActor* a = Actor();
    const int32_t d = *ops[0];
    const int32_t b = Sub(5120, *ops[1]);
    *ops[2] = Sub(a->pos_x, Scaled(d, rcos(b)));
    *ops[3] = Sub(a->pos_z, Scaled(d, rsin(b)));
    return 1;
}

// ---- Floor, polygons and walls ----

int Script_PlayerPointInPoly(const ScriptOperand* ops) {
    const FieldActor* a = Actor();
    PolygonVertex quad[4];
    Quad(ops, quad);
    *ops[8] = Geo_PointInPoly(a->pos_x, a->pos_z, quad, 4);
    return 1;
}

int Script_PointInPoly(const ScriptOperand* ops) {
    PolygonVertex quad[4];
    Quad(ops, quad);
    *ops[10] = Geo_PointInPoly(*ops[8], *ops[9], quad, 4);
    return 1;
}

int Entity_CallAction(const ScriptOperand* ops) {
    const int32_t count = *ops[2];
    const PolygonVertex* corners = ScriptPolygon(*ops[3], count);
    // No corners, no inside.
    *ops[4] = count > 0 ? Geo_PointInPoly(*ops[0], *ops[1], corners, count) : 0;
    return 1;
}

int Script_SetInventorySlotPointer(const ScriptOperand* ops) {
    const int32_t count = *ops[1];
    g_FloorPolygonVertices = ScriptPolygon(*ops[0], count);
    g_FloorPolygonVertexCount = count;
    return 1;
}

int Script_SetAnimSlotPointer(const ScriptOperand* ops) {
    const int32_t count = *ops[1];
    g_EntityCollisionWallSlot = ScriptPolygon(*ops[0], count);
    g_EntityCollisionWallParam = count;
    return 1;
}

int Script_SetObjEntryFlag80(const ScriptOperand* ops) {
    if (uint8_t* triangle = FloorTriangle(*ops[0])) triangle[0] |= kCollisionTriangleBlocked;
    return 1;
}

int Script_ClearObjEntryFlag80(const ScriptOperand* ops) {
    if (uint8_t* triangle = FloorTriangle(*ops[0])) triangle[0] &= static_cast<uint8_t>(~kCollisionTriangleBlocked);
    return 1;
}

int Entity_ResolveCurrentPosition(const ScriptOperand* ops) {
    const int32_t index = static_cast<int16_t>(*ops[0]);
    if (FloorTriangle(index)) Entity_ResolvePosition(Actor(), index);
    return 1;
}

int Script_SpawnEntityAt(const ScriptOperand* ops) {
    const int32_t type = *ops[0];
    // Checked before narrowing: type 256 must not become the player.
    FieldActor* a = nullptr;
    if (type >= 0 && type < kActorTypeCount) {
        const uint8_t descriptor[2] = {static_cast<uint8_t>(type), static_cast<uint8_t>(*ops[1])};
        a = Scene_LoadMap(descriptor, Actor(), 1);
    }
    if (!a) {
        LUMO_LOGE("script opcode 8: no actor of type %d can be spawned", type);
        return -1;
    }
    a->pos_x = *ops[2];
    a->pos_y = *ops[3];
    a->pos_z = *ops[4];
    Entity_FindFloor(a);
    // A reused pool record must not keep its last owner's rollback point.
    a->base_x = a->pos_x;
    a->base_y = a->pos_y;
    a->base_z = a->pos_z;
    return 1;
}

int Script_SnapPosToSpawnPos(const ScriptOperand*) {
    FieldActor* a = Actor();
    const RenderAnimationLookupEntry& centre = a->render_object.hit_cylinder;
    a->pos_x = static_cast<int32_t>(centre.value0) << 16;
    a->pos_y = static_cast<int32_t>(centre.value1) << 16;
    a->pos_z = static_cast<int32_t>(centre.value2) << 16;
    return 1;
}

// ---- Parent links and attachments ----

int Script_SetEntityParentLink(const ScriptOperand* ops) {
    FieldActor* parent = NewParent(*ops[0], *ops[1]);
    if (!parent) return 1;
    FieldActor* self = Actor();
    self->parent = parent;
    parent->flags |= ACTOR_HAS_ATTACHED;
    self->flags |= kAttached;
    return 1;
}

int Script_ClearEntityParentLink(const ScriptOperand*) {
    FieldActor* self = Actor();
    self->flags &= ~kAttached;
    self->parent = nullptr;
    return 1;
}

int Entity_ClearParentLink(const ScriptOperand*) {
    FieldActor* self = Actor();
    self->flags &= ~ACTOR_HAS_ATTACHED;
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next) {
        if (a->parent != self) continue;
        a->flags &= ~kAttached;
        a->parent = nullptr;
    }
    return 1;
}

int Entity_CopyAttachmentData(const ScriptOperand* ops) {
    FieldActor* parent = NewParent(*ops[0], *ops[1]);
    if (!parent) return 1;
    FieldActor* self = Actor();
    Render_SetObjectAnim(&self->render_object, &parent->render_object, *ops[2]);
    self->parent = parent;
    return 1;
}

int Script_CopyEntityRenderObject(const ScriptOperand* ops) {
    FieldActor* parent = NewParent(*ops[0], *ops[1]);
    if (!parent) return 1;
    FieldActor* self = Actor();
    RenderObjectEntity& obj = self->render_object;
    Render_InitObjectFromTable(&obj, &parent->render_object, *ops[2]);
    Render_TransformSkinnedVertices(&obj, ViewMatrix());
    self->parent = parent;
    self->flags |= ACTOR_FOLLOWS_BOUND;
    const RenderRotationOverride& bound = obj.rotation_overrides[0];
    self->pos_x = static_cast<int32_t>(static_cast<int16_t>(bound.x)) << 16;
    self->pos_y = static_cast<int32_t>(static_cast<int16_t>(bound.y)) << 16;
    self->pos_z = static_cast<int32_t>(static_cast<int16_t>(bound.z)) << 16;
    return 1;
}

int Script_ResetEntityRenderObj(const ScriptOperand*) {
    FieldActor* self = Actor();
    Render_ClearObjectAnim(&self->render_object);
    self->parent = nullptr;
    return 1;
}
