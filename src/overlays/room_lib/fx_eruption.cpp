// The ground eruption class: the ground erupts at a point the room's script
// sends. A shaded ring spreads and fades on the floor, a ring of sixteen
// bursts flies outward and sinks, and seven chunks of debris are thrown up
// with fading trails. The player within a sent radius of the point is hit
// at most once per sent number of frames, while the ring is live. Only an
// active battle actor runs it.
#include <iterator>

#include "fieldfx/builtin_support.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"

// Runs a short script that starts effect slots by id, where each id picks its data size and its
// init, update and draw handlers from parallel lists. Id 0 is the controller: its init publishes
// it as the script context, and ids 1, 3 and 5 take the eruption point, sheet and hit radius from
// there, so it has to start first. Slot 1 raises the controller's contact flag while the player
// stands close enough, and the controller's tick turns that flag into a hit and a cooldown. Each
// frame updates the live slots before it runs the script. The sprite packets are globals shared
// between slots, so the draw handlers rewrite the fields they vary before each draw.
struct RoomEruptionActor {
    FieldActor* entity;
    GteMatrix matrix;  // the owner's first model matrix moved to the eruption point
    int32_t asset;
    // Frames to wait after a hit, copied into cooldown when one is counted.
    int16_t reload;
    int16_t cooldown;
    int16_t collisionState;  // a contact waiting to be counted
    int16_t collisionRadius;
    uint8_t pad[4];
};
static_assert(sizeof(RoomEruptionActor) == 56);

// The handlers set emitter, scale, depth and speed; sourceData is not filled by them but handed to
// RoomFx_DrawRing together with the ring.
struct RoomEruptionColumn {
    uint8_t header[8];
    GteShortVector sourceData[2 * kRoomFxRingSegments];
    RoomFxRing emitter;
    int16_t scale;
    int16_t depth;
    int16_t speed;
    uint8_t pad[2];
};
static_assert(sizeof(RoomEruptionColumn) == 304);

struct RoomEruptionRing {
    GteShortVector point[16];
    // Sine and cosine with 4096 as one, fixed at init and multiplied by the shared speed on each
    // update.
    int32_t direction[16][2];  // x, z
    int16_t radius;
    int16_t depth;
    uint8_t frame;
    // Animation clock in sixteenths of a frame; frame is derived from it.
    uint8_t phase;
    int16_t speed;
    int16_t acceleration;
};
static_assert(sizeof(RoomEruptionRing) == 268);

struct RoomEruptionDebrisState {
    GteShortVector position[6];  // the chunk and five trail points
    // In 1/256 units per update. Entry 0 alone drives motion; the trail entries stay zero because
    // their positions are copied, not computed.
    GteShortVector velocity[6];
    int32_t gravityStep[6];
    // Travels down the trail together with the positions, so a trail point hides when the chunk
    // was hidden at that place.
    int16_t visible[6];
    int16_t scale;
    int16_t depth;
    int16_t speed;
};
static_assert(sizeof(RoomEruptionDebrisState) == 140);

RoomFxSpritePacket g_RoomEruptionRingPacket;
RoomFxSpritePacket g_RoomEruptionDebrisPacket;
RoomFxSpritePacket g_RoomEruptionGlowPacket;
RoomFxSpritePacket g_RoomEruptionShadowPacket;

int32_t RoomEffect_GroundEruptionInit(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionTick(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionNop(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionInitColumn(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionUpdateColumn(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionTransformColumn(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionInitGlow(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionUpdateGlow(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionDrawGlow(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionInitRing(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionUpdateRing(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionDrawRing(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionInitShadow(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionNop2(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionDrawShadow(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionInitDebris(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionUpdateDebris(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GroundEruptionDrawDebris(FieldFxObject* object, FieldFxSlot* slot, void* data);

namespace {

using namespace roomfx;

constexpr int32_t kSheetType = 166;
constexpr int32_t kSound = 1415;
// The value the owner's action byte must hold before a waiting contact counts as a hit.
constexpr uint8_t kActionAcknowledged = 2;
constexpr uint32_t kOwnerHit = 0x80000000u;
constexpr int32_t kPlayerWasHit = 0x4000;

// The first frame starts the controller, the ground ring, the burst ring and
// seven chunks; the script ends on the next.
const uint32_t g_RoomEruptionScript[] = {
    Start(0), Set(0, 0), Beq(0, 4, 0), Beq(0, 13, 1), Add(0, 1), Wait(0),  Jmp(-5),  Start(1), Start(3),
    Start(5), Start(5),  Start(5),     Start(5),      Start(5),  Start(5), Start(5), Jmp(-13), kEnd,
};
// Jump offsets count from the word after the jump: Beq at word 2 with offset 4 lands on word 7,
// and Jmp at word 16 with -13 lands on word 4, the Add. A word added or removed between a jump and
// its target means that offset must change too.
static_assert(std::size(g_RoomEruptionScript) == 18);

// Indexed by slot id. The ring takes 268 bytes of its 272 and the debris 140 of 144, which is why
// the checks below use <= for those two.
constexpr uint16_t g_RoomEruptionSpawnLayout[] = {56, 304, 16, 272, 136, 144, 0xFFFF};
static_assert(sizeof(RoomEruptionActor) == g_RoomEruptionSpawnLayout[0] &&
              sizeof(RoomEruptionColumn) == g_RoomEruptionSpawnLayout[1] &&
              sizeof(RoomEruptionRing) <= g_RoomEruptionSpawnLayout[3] &&
              sizeof(RoomEruptionDebrisState) <= g_RoomEruptionSpawnLayout[5]);
// The counts mirror the script's Start words: one controller, one column, one ring and seven
// chunks, with none for ids 2 and 4. Change them together with the script.
static_assert(RoomFx_SizesFit(g_RoomEruptionSpawnLayout, {1, 1, 0, 1, 0, 7}));

// The position in this list is the slot id, and the update list, draw list and size table must
// keep the same order.
const FieldFxHandler g_RoomEruptionInitList[] = {
    RoomEffect_GroundEruptionInit, RoomEffect_GroundEruptionInitColumn, RoomEffect_GroundEruptionInitGlow,
    RoomEffect_GroundEruptionInitRing, RoomEffect_GroundEruptionInitShadow, RoomEffect_GroundEruptionInitDebris};
const FieldFxHandler g_RoomEruptionUpdateList[] = {
    RoomEffect_GroundEruptionTick, RoomEffect_GroundEruptionUpdateColumn, RoomEffect_GroundEruptionUpdateGlow,
    RoomEffect_GroundEruptionUpdateRing, RoomEffect_GroundEruptionNop2, RoomEffect_GroundEruptionUpdateDebris};
const FieldFxHandler g_RoomEruptionDrawList[] = {
    RoomEffect_GroundEruptionNop, RoomEffect_GroundEruptionTransformColumn, RoomEffect_GroundEruptionDrawGlow,
    RoomEffect_GroundEruptionDrawRing, RoomEffect_GroundEruptionDrawShadow, RoomEffect_GroundEruptionDrawDebris};
// The order is draw, update, init, sizes. The three handler lists share one element type, so a
// swap here would still compile.
constexpr RoomScriptLists kLists{g_RoomEruptionDrawList, g_RoomEruptionUpdateList, g_RoomEruptionInitList,
                                 g_RoomEruptionSpawnLayout};

void RoomEffect_GroundEruptionNop0() {}
void RoomEffect_GroundEruptionNop6() {}
void RoomEffect_GroundEruptionPlantScript(PmSlotHeader* slot) {
    RoomLib_PlantScriptWith(slot, g_RoomEruptionScript, uint16_t(std::size(g_RoomEruptionScript)));
}
int32_t RoomEffect_GroundEruptionSpawn6(PmSlotHeader* slot, int32_t op, int32_t a, intptr_t b, intptr_t c,
                                        intptr_t d) {
    return RoomLib_Spawn6(slot, op, a, b, c, d);
}
int32_t RoomEffect_GroundEruptionRegister(PmSlotHeader* slot) {
    return RoomLib_RegisterDrawListWith(slot, kLists, true);
}
// The execute body of the shared classes, but closing as the eruption's
// stop does: the owner's action byte is left alone.
int32_t RoomEffect_GroundEruptionStart(PmSlotHeader* slot) {
    auto* object = reinterpret_cast<FieldFxObject*>(slot);
    // Outside status 3 the object is released at once, with no slot update and no script step.
    if (FieldFx_GetStatus(&object->prefix) != 3) return RoomFx_Release(slot);
    // Updates come before the script, so a slot the script starts in this call gets its first
    // update in the next one.
    const int32_t updated = FieldFx_UpdateSlots(object, kLists.update);
    const int32_t ran = FieldFx_RunScript(object, kLists.init, kLists.sizes);
    // -1 has every bit set, so the OR equals -1 as soon as either call returned it.
    if ((updated | ran) == -1) RoomFx_Release(slot);
    return 0;
}
int32_t RoomEffect_GroundEruptionRelease(PmSlotHeader* slot) { return RoomFx_Release(slot); }

// Reads back the pointer that the init of id 0 stored. Callers test it for null before using it.
RoomEruptionActor* Controller() { return static_cast<RoomEruptionActor*>(FieldFx_GetScriptContext()); }

// Narrows the 32-bit translation to 16 bits, so the point the script sends must fit in an int16_t.
GteShortVector Point(const RoomEruptionActor* c) {
    return GteShortVector{int16_t(c->matrix.t[0]), int16_t(c->matrix.t[1]), int16_t(c->matrix.t[2]), 0};
}

}  // namespace

// Handlers are matched by position: Nop0, plant, spawn, register, execute, release, Nop6.
const PmCommand g_RoomGroundEruptionHandlers = {
    RoomEffect_GroundEruptionNop0,     RoomEffect_GroundEruptionPlantScript, RoomEffect_GroundEruptionSpawn6,
    RoomEffect_GroundEruptionRegister, RoomEffect_GroundEruptionStart,       RoomEffect_GroundEruptionRelease,
    RoomEffect_GroundEruptionNop6};

void RoomEffect_ResetGroundEruptionState() {
    g_RoomEruptionRingPacket = {};
    g_RoomEruptionDebrisPacket = {};
    g_RoomEruptionGlowPacket = {};
    g_RoomEruptionShadowPacket = {};
}

// Script variables 1 to 3 are the point, 4 is the hit radius and 5 the frames between hits. The
// radius and the frame count are cut to 16 bits.
int32_t RoomEffect_GroundEruptionInit(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* c = static_cast<RoomEruptionActor*>(data);
    // Has to happen here, since the script starts ids 1, 3 and 5 in the same pass and the inits of
    // 3 and 5 already ask for the controller.
    FieldFx_SetScriptContext(c);
    c->cooldown = 0;
    c->collisionState = 0;
    c->reload = int16_t(RoomFx_Var(5));
    c->collisionRadius = int16_t(RoomFx_Var(4));
    c->entity = RoomFx_Owner(object);
    c->matrix = RoomFx_JointCopy(c->entity, 0);
    // Replaces the translation and keeps the owner's rotation from the copied matrix.
    c->matrix.t[0] = RoomFx_Var(1);
    c->matrix.t[1] = RoomFx_Var(2);
    c->matrix.t[2] = RoomFx_Var(3);
    c->asset = RoomFx_Sheet(kSheetType);
    // These are starting values. The ring's draw rewrites code and depth, and the debris draw
    // rewrites code, mode and depth.
    g_RoomEruptionRingPacket = RoomFx_Packet(128, 128, 128, 32, 0x10, -51, 128);
    g_RoomEruptionDebrisPacket = RoomFx_Packet(128, 128, 128, 71, 0x50, -41, 128);
    g_RoomEruptionGlowPacket = RoomFx_Packet(128, 128, 128, 0, 0, 0, 128);
    g_RoomEruptionShadowPacket = RoomFx_Packet(128, 128, 128, 0, 0, 0, 128);
    // Kept as the class always did: the eruption puts the floor at 0 for
    // every effect that reads it until something sets it again.
    g_RoomFloorY = 0;
    // Played from the controller's matrix, so it must come after the translation is set or the
    // sound would sit at the owner instead of the eruption.
    FieldFx_PlaySoundAtMatrixPosition(&object->prefix, kSound, &c->matrix);
    return 0;
}

// Counts a contact as a hit once the cooldown is over and the owner's action byte agrees. Until
// then a contact found outside the cooldown stays pending, so the hit can land some frames after
// the player was touched.
int32_t RoomEffect_GroundEruptionTick(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* c = static_cast<RoomEruptionActor*>(data);
    if (c->cooldown > 0) {
        --c->cooldown;
        // Contacts during the cooldown are dropped, including on the tick that brings it to 0.
        // With a reload of 30, the thirty ticks after a hit all clear the flag, and the next hit
        // can come on the thirty-first.
        c->collisionState = 0;
    } else if (c->collisionState != 0 && FieldFx_GetStatus(&object->prefix) == 3) {
        FieldActorState* owner = object->prefix.actor->state;
        if (owner->action_state != nullptr && *owner->action_state == kActionAcknowledged) {
            c->collisionState = 0;
            c->cooldown = c->reload;
            // Without a player the flag is skipped, but the cooldown still starts and the owner is
            // still marked.
            if (g_PlayerEntity != nullptr && g_PlayerEntity->state != nullptr)
                g_PlayerEntity->state->flags |= kPlayerWasHit;
            owner->core_flags |= kOwnerHit;
        }
    }
    RoomFx_DoneWhenLast(slot);
    return 0;
}

int32_t RoomEffect_GroundEruptionNop(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t RoomEffect_GroundEruptionNop2(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// Speed starts at 0 because the update adds it to the scale before raising it.
int32_t RoomEffect_GroundEruptionInitColumn(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* r = static_cast<RoomEruptionColumn*>(data);
    r->emitter = RoomFx_MakeRing(240, RenderColor{64, 32, 16}, 10, RenderColor{128, 128, 128}, 0);
    r->scale = 1500;
    r->depth = 255;
    r->speed = 0;
    return 0;
}

int32_t RoomEffect_GroundEruptionUpdateColumn(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* r = static_cast<RoomEruptionColumn*>(data);
    RoomEruptionActor* c = Controller();
    // Holds full strength until counter 8, then drops by 32 per update: 255, 223, 191 and so on
    // down to 31, where the test stops it before it can go negative.
    if (slot->counter >= 8 && r->depth > 32) r->depth = int16_t(r->depth - 32);
    // Uses the old speed, so the growth itself grows: the first update adds 0, the second 50, the
    // third 100, taking the scale from 1500 to 1500, 1550 and 1650.
    r->scale = int16_t(r->scale + r->speed / 16);
    r->speed = int16_t(r->speed + 800);
    if (c != nullptr) {
        const GteShortVector at{int16_t(c->matrix.t[0]), int16_t(g_RoomFloorY), int16_t(c->matrix.t[2]), 0};
        // The test is made at floor height with a fixed radius, independent of the drawn scale.
        // Nothing else raises the flag, so new contacts end when this slot does.
        if (FieldFx_IsPlayerWithinRadius(&at, c->collisionRadius)) c->collisionState = 1;
    }
    if (slot->counter >= 15) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_GroundEruptionTransformColumn(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* r = static_cast<RoomEruptionColumn*>(data);
    const RoomEruptionActor* c = Controller();
    if (c == nullptr) return 0;
    FieldFx_SetSpriteBlendMode(2);
    // The fading depth lives in the slot and is copied to the ring as its intensity just before
    // drawing.
    r->emitter.intensity = r->depth;
    GteMatrix m = RoomFx_FlatAt(1024, c->matrix.t[0], c->matrix.t[1], c->matrix.t[2]);
    RoomFx_Scale(&m, r->scale, r->scale, r->scale);
    RoomFx_DrawRing(r->emitter, r->sourceData, &m, 0);
    return 0;
}

// Ids 2 and 4 are in the lists but no script of the class starts them.
int32_t RoomEffect_GroundEruptionInitGlow(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
// Finishes on its first update, so a slot of this id would not linger.
int32_t RoomEffect_GroundEruptionUpdateGlow(FieldFxObject*, FieldFxSlot* slot, void*) {
    RoomFx_Done(slot);
    return 0;
}
int32_t RoomEffect_GroundEruptionDrawGlow(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t RoomEffect_GroundEruptionInitShadow(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t RoomEffect_GroundEruptionDrawShadow(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// Without a controller the points start from the owner's target position instead of the eruption
// point.
int32_t RoomEffect_GroundEruptionInitRing(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* r = static_cast<RoomEruptionRing*>(data);
    const RoomEruptionActor* c = Controller();
    const GteShortVector at = c != nullptr ? Point(c) : FieldFx_ActorTarget(RoomFx_Owner(object));
    for (int k = 0; k < 16; ++k) {
        // Y grows downward, so this starts the bursts 100 units above the point.
        r->point[k] = GteShortVector{at.vx, int16_t(at.vy - 100), at.vz, 0};
        // A full turn is 4096, so each step of 512 is an eighth of a turn. Point 2 gets 1024, a
        // quarter turn, and moves purely along x; headings repeat after eight points.
        r->direction[k][0] = rsin(512 * k);
        r->direction[k][1] = rcos(512 * k);
    }
    r->radius = 1024;
    r->depth = 128;
    r->phase = 0;
    r->frame = 0;
    r->speed = 800;
    r->acceleration = -60;
    return 0;
}

int32_t RoomEffect_GroundEruptionUpdateRing(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* r = static_cast<RoomEruptionRing*>(data);
    // The speed changes before the move, so the first step uses 740, not 800. It turns negative on
    // the fourteenth update, and the bursts then creep back toward the centre.
    r->speed = int16_t(r->speed + r->acceleration);
    // Falls from 128 to 16 in seven updates and stays there, so the bursts remain faintly visible
    // until the slot ends.
    if (r->depth > 16) r->depth = int16_t(r->depth - 16);
    for (int k = 0; k < 16; ++k) {
        // With direction 4096 as one, this moves speed / 16 units: 740 * 4096 / 65536 gives 46.
        // The product stays well within 32 bits.
        r->point[k].vx = int16_t(r->point[k].vx + r->speed * r->direction[k][0] / 65536);
        r->point[k].vz = int16_t(r->point[k].vz + r->speed * r->direction[k][1] / 65536);
        // Sinks 8 units per update, so the 100 units of starting height are used up on the
        // thirteenth.
        r->point[k].vy = int16_t(r->point[k].vy + 8);
    }
    r->phase = uint8_t(r->phase + 6);
    // Phase gains 6 per update and reaches 114 on the nineteenth, the first value with 114 / 16 =
    // 7, which ends the slot. Before that frame runs from 1 to 7, so phase 18 shows frame 2.
    if (r->phase / 16 >= 7) {
        r->frame = 0;
        RoomFx_Done(slot);
    } else {
        r->frame = uint8_t(r->phase / 16 + 1);
    }
    return 0;
}

int32_t RoomEffect_GroundEruptionDrawRing(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* r = static_cast<RoomEruptionRing*>(data);
    const RoomEruptionActor* c = Controller();
    if (c == nullptr) return 0;
    RoomFx_SpriteState(c->asset, 16, 2, 32, 32);
    g_RoomEruptionRingPacket.code = uint8_t(2 * r->frame + 32);
    // The sprite at the centre keeps this fixed depth; the ring's fade applies to the sixteen
    // points only.
    g_RoomEruptionRingPacket.depth = 64;
    GteMatrix centre = RoomFx_At(c->matrix.t[0], c->matrix.t[1], c->matrix.t[2]);
    RoomFx_Scale(&centre, 1748, 1748, 1748);
    RoomFx_DrawPacket(g_RoomEruptionRingPacket, &centre, 1);
    for (int k = 0; k < 16; ++k) {
        // Set again for each point, because the floor copy below leaves the shared packet at a
        // quarter of it.
        g_RoomEruptionRingPacket.depth = uint16_t(r->depth);
        GteMatrix m = RoomFx_At(r->point[k].vx, r->point[k].vy, r->point[k].vz);
        RoomFx_Scale(&m, 824, 824, 4096);
        RoomFx_DrawPacket(g_RoomEruptionRingPacket, &m, 1);
        g_RoomEruptionRingPacket.depth = uint16_t(r->depth / 4);
        // Reuses the burst's matrix with just the height changed, which puts a dimmer copy
        // directly beneath it on the floor.
        m.t[1] = g_RoomFloorY;
        RoomFx_DrawPacket(g_RoomEruptionRingPacket, &m, 1);
    }
    return 0;
}

int32_t RoomEffect_GroundEruptionInitDebris(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* d = static_cast<RoomEruptionDebrisState*>(data);
    const RoomEruptionActor* c = Controller();
    const GteShortVector at = c != nullptr ? Point(c) : FieldFx_ActorTarget(RoomFx_Owner(object));
    // The trail points start on the chunk itself, so the trail has no stray positions to show
    // before the shifts have filled it.
    for (int i = 0; i < 6; ++i) {
        d->position[i] = at;
        d->velocity[i] = GteShortVector{};
        d->visible[i] = 1;
        d->gravityStep[i] = 500;
    }
    // One random number gives the chunk's heading, its speed and its lift.
    const int32_t r = RoomFx_Rand();
    const int32_t a = r & 0xFFF;
    // Takes the low 11 bits of the number that also gives the heading, for 2048 to 4095. With r =
    // 5000 the heading is 904, the speed 2952 and the vertical velocity -8000.
    const int32_t speed = (r & 0x7FF) + 2048;
    d->velocity[0].vx = int16_t(speed * rsin(a) / 4096);
    d->velocity[0].vy = int16_t(-(r % 6096) - 3000);
    d->velocity[0].vz = int16_t(speed * rcos(a) / 4096);
    d->scale = 1024;
    d->depth = 128;
    d->speed = 800;
    return 0;
}

int32_t RoomEffect_GroundEruptionUpdateDebris(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* d = static_cast<RoomEruptionDebrisState*>(data);
    // Copies from the tail forward; in the other order the chunk's position would be smeared over
    // the whole trail in one update.
    for (int i = 5; i >= 1; --i) {
        d->position[i] = d->position[i - 1];
        d->visible[i] = d->visible[i - 1];
    }
    GteShortVector& p = d->position[0];
    GteShortVector& v = d->velocity[0];
    // Velocities carry 8 fraction bits, and the division truncates toward zero: -8000 moves the
    // chunk up by 31.
    p.vx = int16_t(p.vx + v.vx / 256);
    p.vy = int16_t(p.vy + v.vy / 256);
    p.vz = int16_t(p.vz + v.vz / 256);
    // Gravity acts after the move. A start of -8000 reaches 0 after 16 updates, and then the chunk
    // falls. Sixty updates add 30000 to at most -3000, which still fits 16 bits.
    v.vy = int16_t(v.vy + d->gravityStep[0]);
    // Below the floor the chunk is hidden but not finished. The cleared flag then moves down the
    // trail one point per update, so the trail drains into the floor while the slot runs to its
    // fixed end.
    if (p.vy > g_RoomFloorY) d->visible[0] = 0;
    if (slot->counter >= 59) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_GroundEruptionDrawDebris(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* d = static_cast<RoomEruptionDebrisState*>(data);
    const RoomEruptionActor* c = Controller();
    if (c == nullptr) return 0;
    // Depth per entry: the chunk at full strength, then trail points that get weaker with age.
    static constexpr uint16_t kTrail[6] = {255, 88, 68, 48, 28, 8};
    RoomFx_SpriteState(c->asset, 16, 2, 32, 32);
    for (int i = 0; i < 6; ++i) {
        if (d->visible[i] == 0) continue;
        GteMatrix m = RoomFx_At(d->position[i].vx, d->position[i].vy, d->position[i].vz);
        RoomFx_Scale(&m, 550, 550, 550);
        if (i == 0) {
            // Blend mode, code and mode are set on each pass, since the chunk and its trail use
            // different values and the seven debris slots share one packet.
            FieldFx_SetSpriteBlendMode(2);
            g_RoomEruptionDebrisPacket.code = 66;
            g_RoomEruptionDebrisPacket.mode = 0x30;
            g_RoomEruptionDebrisPacket.depth = kTrail[0];
            RoomFx_DrawPacket(g_RoomEruptionDebrisPacket, &m, 1);
            g_RoomEruptionDebrisPacket.depth = 64;
            // The chunk alone gets a floor copy; the trail points are drawn once each.
            m.t[1] = g_RoomFloorY;
            RoomFx_DrawPacket(g_RoomEruptionDebrisPacket, &m, 1);
        } else {
            FieldFx_SetSpriteBlendMode(3);
            g_RoomEruptionDebrisPacket.code = 71;
            g_RoomEruptionDebrisPacket.mode = 0x50;
            g_RoomEruptionDebrisPacket.depth = kTrail[i];
            RoomFx_DrawPacket(g_RoomEruptionDebrisPacket, &m, 1);
        }
    }
    return 0;
}
