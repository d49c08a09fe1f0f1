// The falling burst class: glowing blobs drop from a monster's body, splash
// on the floor into a shimmer, a spreading ground pulse that hurts the
// player who stands in it, and a spray of droplets.
#include <iterator>

#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"

// Drops blobs from a joint of the owner and turns each landing into three more slots: a pulse, a
// shimmer and a spray of droplets. The script starts the controller and the blobs, while the
// blob's update starts the other three ids itself. The controller is published as the script
// context and holds the sheet, the pulse's growth and life, and one contact flag with its
// cooldown. Each pulse raises that flag when the player is inside it, and the controller's tick
// passes it on. The init handlers of the landing slots leave positions unset, so whoever starts
// them must fill those in.
struct RoomFallingBurstClock {
    FieldActor* actor;
    int16_t reload;    // variable 3
    int16_t cooldown;
    // Raised by any pulse that touches the player and handled in the controller's tick, so
    // overlapping pulses share one contact.
    int16_t hit;
    int16_t step;      // variable 1: pulse growth per frame
    int16_t tick;      // variable 2: the pulse's life in frames
    // Sheet() returns this to the draw handlers.
    int16_t asset;
    uint8_t pad[4];
};
static_assert(sizeof(RoomFallingBurstClock) == 24);

struct RoomFallingSpriteState {
    int16_t x, y, z;
    int16_t vx, vy, vz;
    // Vertical stretch of the blob: starts at 256, grows during the fall and shrinks after
    // landing.
    int16_t scale;
    int16_t depth;
    int32_t verticalStep;  // fall speed, 8 fraction bits
    // Keeps the landing from starting its three slots more than once.
    int16_t active;        // splashed
    uint8_t pad[2];
};
static_assert(sizeof(RoomFallingSpriteState) == 24);

struct RoomFallingShimmer {
    int16_t x, y, z;
    int16_t scale;
    int16_t depth;
    int16_t frame;    // 0-8
    int16_t counter;  // grows by 8 once the shimmer fades
    uint8_t pad[10];
};
static_assert(sizeof(RoomFallingShimmer) == 24);

struct RoomFallingPulse {
    int16_t x, y, z;
    // Serves as the drawn scale and, divided by 8, as the hit radius.
    int16_t radius;
    int16_t depth;
    uint8_t pad[6];
};
static_assert(sizeof(RoomFallingPulse) == 16);

struct RoomFallingBurstParticles {
    GteMatrix placement;  // scaled by 400
    GteShortVector position[6];
    GteShortVector velocity[6];
    int16_t depth[6];
    int16_t live[6];
    // Number of nonzero entries in live; the slot finishes when it reaches 0.
    int16_t liveCount;
    uint8_t pad[14];
};
static_assert(sizeof(RoomFallingBurstParticles) == 168);

RoomFxSpritePacket g_RoomFallingBurstSprite;
RoomFxSpritePacket g_RoomFallingBurstShimmer;
RoomFxSpritePacket g_RoomFallingBurstPulse;
RoomFxSpritePacket g_RoomFallingBurstParticle;
RoomFxSpritePacket g_RoomFallingBurstShadow;

int32_t RoomEffect_FallingBurstInit(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_FallingBurstTick(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_FallingBurstNop(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_InitFallingSprite(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdateFallingSprite__falling(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawFallingSprite(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_InitImpactShimmer(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdateImpactShimmer(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawImpactShimmer(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_InitGroundPulse(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdateGroundPulse(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawGroundPulse(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_InitImpactParticles(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdateImpactParticles(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawImpactParticles(FieldFxObject* object, FieldFxSlot* slot, void* data);

namespace {

using namespace roomfx;

constexpr int32_t kSheetType = 40;
constexpr int32_t kBlobSound = 1411;
// The joint the blobs fall from.
constexpr int32_t kBodyJoint = 5;

// One blob every 5 frames until the count (variable 0) runs out, then one
// aimed blob at r0 = 40 and the end at 50. The count is tested after each
// blob, so 0 or less never ends the loop.
const uint32_t kScript[] = {
    Start(0), Set(0, 0), Load(2, 0), Set(1, 0),     Start(1),      Wait(4),   Sub(2, 1), Bne(2, -5, 0),
    Beq(0, 4, 40), Beq(0, 6, 50), Add(0, 1), Wait(0), Jmp(-5), Set(1, 1), Start(1),  Jmp(-6),   kEnd,
};

// Indexed by slot id, in the same order as the three handler lists.
constexpr uint16_t kSizes[] = {24, 24, 24, 16, 168, 0xFFFF};
static_assert(kSizes[0] == sizeof(RoomFallingBurstClock) && kSizes[1] == sizeof(RoomFallingSpriteState) &&
              kSizes[2] == sizeof(RoomFallingShimmer) && kSizes[3] == sizeof(RoomFallingPulse) &&
              kSizes[4] == sizeof(RoomFallingBurstParticles));
// Blobs every five frames, each living about as long as its pulse: the
// arena holds the controller and eight splashes at once.
static_assert(RoomFx_SizesFit(kSizes, {1, 8, 8, 8, 8}));

RoomFallingBurstClock* Controller() { return static_cast<RoomFallingBurstClock*>(FieldFx_GetScriptContext()); }
// Gives -1 when no controller is published, so the draw handlers need no null test of their own.
int32_t Sheet() {
    const RoomFallingBurstClock* c = Controller();
    return c != nullptr ? c->asset : -1;
}

// Starts a slot and writes its position afterwards; the init handlers for ids 2 and 3 do not touch
// x, y and z, so these values hold. Returns null when no slot could be started, and T must have
// the three coordinate fields.
template <class T>
T* StartAt(FieldFxObject* object, int id, int32_t x, int32_t y, int32_t z) {
    auto* d = static_cast<T*>(FieldFx_StartSlot(object, uint8_t(id), g_RoomSpawnLayout__falling,
                                                g_RoomInitList__falling));
    if (d != nullptr) {
        d->x = int16_t(x);
        d->y = int16_t(y);
        d->z = int16_t(z);
    }
    return d;
}

}  // namespace

// Register 0 counts frames after the loop, register 2 holds the blobs left, and register 1 tells
// the blob's init whether to aim. Offsets count from the next word: Bne at word 7 with -5 returns
// to word 3, which clears register 1 again before each blob.
const RoomObjectScript g_RoomScript__falling = {kScript, uint16_t(std::size(kScript))};
const FieldFxHandler g_RoomInitList__falling[] = {RoomEffect_FallingBurstInit, RoomEffect_InitFallingSprite,
                                                  RoomEffect_InitImpactShimmer, RoomEffect_InitGroundPulse,
                                                  RoomEffect_InitImpactParticles};
const FieldFxHandler g_RoomUpdateList__falling[] = {
    RoomEffect_FallingBurstTick, RoomEffect_UpdateFallingSprite__falling, RoomEffect_UpdateImpactShimmer,
    RoomEffect_UpdateGroundPulse, RoomEffect_UpdateImpactParticles};
const FieldFxHandler g_RoomDrawList__falling[] = {RoomEffect_FallingBurstNop, RoomEffect_DrawFallingSprite,
                                                  RoomEffect_DrawImpactShimmer, RoomEffect_DrawGroundPulse,
                                                  RoomEffect_DrawImpactParticles};
// Repeats kSizes entry by entry, closing 0xFFFF included, so a new id needs an entry added here as
// well.
const uint16_t g_RoomSpawnLayout__falling[] = {kSizes[0], kSizes[1], kSizes[2], kSizes[3], kSizes[4], kSizes[5]};

// Handlers are matched by position, so their order must not change.
const PmCommand g_RoomFallingBurstHandlers = {RoomLib_ClassNop0,
                                              RoomLib_PlantScript__falling,
                                              RoomLib_Spawn6,
                                              RoomLib_RegisterDrawList__falling,
                                              RoomLib_RegisterPairedTables__falling,
                                              RoomLib_CloseTarget,
                                              RoomLib_ClassNop6};

void RoomEffect_ResetFallingBurstState() {
    g_RoomFallingBurstSprite = {};
    g_RoomFallingBurstShimmer = {};
    g_RoomFallingBurstPulse = {};
    g_RoomFallingBurstParticle = {};
    g_RoomFallingBurstShadow = {};
}

// Reads variables 1 to 3; variable 0, the blob count, is loaded by the script itself.
int32_t RoomEffect_FallingBurstInit(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* c = static_cast<RoomFallingBurstClock*>(data);
    // The script starts this slot before the first blob, so the controller is in place for the
    // blobs and everything they start.
    FieldFx_SetScriptContext(c);
    c->actor = RoomFx_Owner(object);
    c->reload = int16_t(RoomFx_Var(3));
    c->cooldown = 0;
    c->hit = 0;
    c->step = int16_t(RoomFx_Var(1));
    c->tick = int16_t(RoomFx_Var(2));
    c->asset = int16_t(RoomFx_Sheet(kSheetType));
    // Shared by all slots of a kind. The draws rewrite depth for the blob, pulse and droplet
    // packets and code for the shimmer's.
    g_RoomFallingBurstSprite = RoomFx_Packet(128, 128, 128, 0x24, 1, 10, 128);
    g_RoomFallingBurstShimmer = RoomFx_Packet(128, 128, 128, 0x00, 0, 100, 128);
    g_RoomFallingBurstPulse = RoomFx_Packet(128, 128, 128, 0x20, 1, 160, 128);
    g_RoomFallingBurstParticle = RoomFx_Packet(128, 128, 128, 0x24, 1, 110, 128);
    // No draw handler changes this packet, so the values given here are the ones each blob's
    // shadow uses.
    g_RoomFallingBurstShadow = RoomFx_Packet(160, 160, 160, 0x24, 1, 110, 48);
    return 0;
}

int32_t RoomEffect_FallingBurstTick(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* c = static_cast<RoomFallingBurstClock*>(data);
    // Receives the flag and the cooldown by address so that it can update both; the reload is
    // passed by value.
    RoomFx_TickContact(object, &c->cooldown, &c->hit, c->reload);
    RoomFx_DoneWhenLast(slot);
    return 0;
}

int32_t RoomEffect_FallingBurstNop(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// Places the blob at an offset from the body joint and gives it a sideways speed, either aimed or
// random. The height speed starts at 0 in both cases.
int32_t RoomEffect_InitFallingSprite(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* b = static_cast<RoomFallingSpriteState*>(data);
    const GteMatrix body = RoomFx_JointCopy(RoomFx_Owner(object), kBodyJoint);
    // The offset is in the joint's own space, so the starting point turns with the body.
    const GteShortVector at = RoomFx_Transform(body, GteShortVector{0, 20, -40, 0});
    b->x = at.vx;
    b->y = at.vy;
    b->z = at.vz;
    b->scale = 256;
    b->depth = 128;
    b->verticalStep = 0;
    b->active = 0;
    b->vy = 0;
    if (RoomFx_Reg(1) == 1) {
        // The aimed blob takes its heading from the joint's rotation: 6 units along local -z,
        // rotated, then doubled. The vertical part is dropped, so a tilted joint gives a slower
        // sideways speed.
        const int32_t ahead[3] = {0, 0, -6};
        int32_t v[3];
        RoomFx_Rotate(body, ahead, v);
        b->vx = int16_t(2 * v[0]);
        b->vz = int16_t(2 * v[2]);
    } else {
        // Gives -5 to 4 units per update on each axis.
        b->vx = int16_t(RoomFx_Rand() % 10 - 5);
        b->vz = int16_t(RoomFx_Rand() % 10 - 5);
    }
    FieldFx_FindAssetAtShortPosition(&object->prefix, kBlobSound, &at);
    return 0;
}

// Has two stages, split by the floor test: while above the floor the blob falls and stretches, and
// from the floor on it splashes once and shrinks away.
int32_t RoomEffect_UpdateFallingSprite__falling(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* b = static_cast<RoomFallingSpriteState*>(data);
    if (b->y < g_RoomFloorY) {
        b->x = int16_t(b->x + b->vx);
        b->z = int16_t(b->z + b->vz);
        b->scale = int16_t(b->scale + 40);
        // The step is added before it grows, and the shift drops the fraction: the first three
        // updates move 0 (steps 0, 100, 200) and the fourth, at 300, moves 1.
        b->y = int16_t(b->y + (b->verticalStep >> 8));
        b->verticalStep += 100;
        return 0;
    }
    if (b->active == 0) {
        // The blob stays alive for many updates after landing, so without this mark each of them
        // would start another splash.
        b->active = 1;
        // The pulse and shimmer take the blob's own height, which can lie slightly past the floor,
        // while the droplets below start exactly on it.
        StartAt<RoomFallingPulse>(object, 3, b->x, b->y, b->z);
        StartAt<RoomFallingShimmer>(object, 2, b->x, b->y, b->z);
        auto* drops = static_cast<RoomFallingBurstParticles*>(
            FieldFx_StartSlot(object, 4, g_RoomSpawnLayout__falling, g_RoomInitList__falling));
        // The droplets' init sets speeds but no positions, so all six are placed here. When the
        // slot could not be started the spray is left out and the blob carries on.
        if (drops != nullptr)
            for (GteShortVector& p : drops->position) p = GteShortVector{b->x, int16_t(g_RoomFloorY), b->z, 0};
    }
    // Also runs on the landing update. A blob that fell for 20 updates has scale 1056 and needs 52
    // of these steps to get to 16 and finish.
    b->scale = int16_t(b->scale - 20);
    if (b->scale <= 20) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawFallingSprite(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* b = static_cast<RoomFallingSpriteState*>(data);
    RoomFx_SpriteState(Sheet(), 16, 0, 16, 16);
    g_RoomFallingBurstSprite.depth = uint16_t(b->depth);
    // Shifts the sprite by a sixteenth of its stretch: at scale 416 it is drawn 10 units higher,
    // and below 256 the shift turns downward.
    GteMatrix m = RoomFx_At(b->x, b->y - ((b->scale - 256) >> 4), b->z);
    RoomFx_Scale(&m, 256, b->scale, 4096);
    RoomFx_DrawPacket(g_RoomFallingBurstSprite, &m, 1);
    FieldFx_SetSpriteBlendMode(2);
    // Uses the floor height and a fixed scale, so the shadow keeps its size and follows the blob
    // in x and z only.
    GteMatrix shadow = RoomFx_At(b->x, g_RoomFloorY, b->z);
    RoomFx_Scale(&shadow, 256, 256, 256);
    RoomFx_DrawPacket(g_RoomFallingBurstShadow, &shadow, 1);
    return 0;
}

// Position is not set here; StartAt writes it.
int32_t RoomEffect_InitImpactShimmer(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* s = static_cast<RoomFallingShimmer*>(data);
    s->scale = 600;
    s->depth = 128;
    s->frame = 0;
    s->counter = 0;
    return 0;
}

// Grows slowly while showing frame 0, then plays its fade near the end of the pulse's life.
// Without a controller the life counts as 0 and the fade begins at once.
int32_t RoomEffect_UpdateImpactShimmer(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* s = static_cast<RoomFallingShimmer*>(data);
    const RoomFallingBurstClock* c = Controller();
    const int32_t tick = c != nullptr ? c->tick : 0;
    s->scale = int16_t(s->scale + 3);
    // With a life of 90 the fade starts at counter 61. Adding 8 and shifting by 4 moves one frame
    // per two updates, so frame 8 comes after 16 updates, at counter 76, before the pulse itself
    // ends.
    if (int32_t(slot->counter) >= tick - 29) {
        s->counter = int16_t(s->counter + 8);
        s->frame = int16_t(s->counter >> 4);
    }
    if (s->frame >= 8) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawImpactShimmer(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* s = static_cast<RoomFallingShimmer*>(data);
    RoomFx_SpriteState(Sheet(), 16, 1, 32, 32);
    // Frames lie two codes apart, so frame 3 uses code 6.
    g_RoomFallingBurstShimmer.code = uint8_t(2 * s->frame);
    GteMatrix m = RoomFx_FlatAt(1024, s->x, s->y, s->z);
    RoomFx_Scale(&m, s->scale, s->scale, s->scale);
    RoomFx_DrawPacket(g_RoomFallingBurstShimmer, &m, 0);
    return 0;
}

int32_t RoomEffect_InitGroundPulse(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* p = static_cast<RoomFallingPulse*>(data);
    p->radius = 200;
    p->depth = 128;
    return 0;
}

// Passes through growth, fade, and fade with shrinking, timed backwards from the life in the
// controller. The contact test runs in all three, the last update included.
int32_t RoomEffect_UpdateGroundPulse(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* p = static_cast<RoomFallingPulse*>(data);
    RoomFallingBurstClock* c = Controller();
    if (c == nullptr) return 0;
    const int32_t age = slot->counter;
    // With a life of 90 and a step of 20 the pulse grows while its age is below 31. A life of 59
    // or less skips growth, and the pulse fades from its starting radius of 200.
    if (age < c->tick - 59) {
        p->radius = int16_t(p->radius + c->step);
    } else {
        // Stops at 4, so the depth cannot reach 0 or wrap when it is written to the packet as
        // unsigned.
        if (p->depth > 4) p->depth = int16_t(p->depth - 4);
        // Shrinks six times as fast as it grew. The test keeps a positive radius from passing 0:
        // with a step of 20, 220 becomes 100 and stays there.
        if (age >= c->tick - 29 && p->radius > 6 * c->step) p->radius = int16_t(p->radius - 6 * c->step);
    }
    const GteShortVector at{p->x, p->y, p->z, 0};
    // A radius of 820 reaches 102 units. The hit area therefore follows the drawn size as it grows
    // and shrinks.
    if (FieldFx_IsPlayerWithinRadius(&at, p->radius >> 3)) c->hit = 1;
    if (age >= c->tick) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawGroundPulse(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* p = static_cast<RoomFallingPulse*>(data);
    RoomFx_SpriteState(Sheet(), 16, 1, 64, 64);
    // The packet is shared by all live pulses, so each writes its own depth before drawing.
    g_RoomFallingBurstPulse.depth = uint16_t(p->depth);
    GteMatrix m = RoomFx_FlatAt(1024, p->x, p->y, p->z);
    RoomFx_Scale(&m, p->radius, p->radius, p->radius);
    RoomFx_DrawPacket(g_RoomFallingBurstPulse, &m, 0);
    return 0;
}

int32_t RoomEffect_InitImpactParticles(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* d = static_cast<RoomFallingBurstParticles*>(data);
    // One scaled matrix serves all six droplets; the draw copies it and fills in each translation.
    d->placement = RoomFx_At(0, 0, 0);
    RoomFx_Scale(&d->placement, 400, 400, 400);
    for (int i = 0; i < 6; ++i) {
        const int32_t vx = RoomFx_Rand() % 31 - 15;
        // Between -50 and -149, which is upward. The droplets start on the floor, so they need
        // this lift to leave it before the first landing test.
        const int32_t vy = -(RoomFx_Rand() % 100) - 50;
        const int32_t vz = RoomFx_Rand() % 31 - 15;
        d->velocity[i] = GteShortVector{int16_t(vx), int16_t(vy), int16_t(vz), 0};
        d->depth[i] = 128;
        d->live[i] = 1;
    }
    d->liveCount = 6;
    return 0;
}

int32_t RoomEffect_UpdateImpactParticles(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* d = static_cast<RoomFallingBurstParticles*>(data);
    for (int i = 0; i < 6; ++i) {
        if (d->live[i] == 0) continue;
        GteShortVector& p = d->position[i];
        GteShortVector& v = d->velocity[i];
        p.vx = int16_t(p.vx + (v.vx >> 4));
        p.vy = int16_t(p.vy + (v.vy >> 4));
        p.vz = int16_t(p.vz + (v.vz >> 4));
        // Added after the move and worth a quarter unit per update, since speeds carry 4 fraction
        // bits. A start of -50 turns downward after 13 updates.
        v.vy = int16_t(v.vy + 4);
        // A landed droplet is skipped from then on, so it lowers liveCount exactly once.
        if (p.vy >= g_RoomFloorY) {
            d->live[i] = 0;
            --d->liveCount;
        }
    }
    // There is no fixed lifetime; the slot ends on the update in which the last droplet lands.
    if (d->liveCount <= 0) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawImpactParticles(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* d = static_cast<RoomFallingBurstParticles*>(data);
    RoomFx_SpriteState(Sheet(), 16, 1, 16, 16);
    for (int i = 0; i < 6; ++i) {
        if (d->live[i] == 0) continue;
        GteMatrix m = d->placement;
        m.t[0] = d->position[i].vx;
        m.t[1] = d->position[i].vy;
        m.t[2] = d->position[i].vz;
        // Set for each droplet, because the floor copy below leaves the shared packet at a
        // quarter: 128 becomes 32.
        g_RoomFallingBurstParticle.depth = uint16_t(d->depth[i]);
        RoomFx_DrawPacket(g_RoomFallingBurstParticle, &m, 1);
        // Changes the height in the local copy, so the droplet's stored position is not affected.
        m.t[1] = g_RoomFloorY;
        g_RoomFallingBurstParticle.depth = uint16_t(d->depth[i] / 4);
        RoomFx_DrawPacket(g_RoomFallingBurstParticle, &m, 1);
    }
    return 0;
}
