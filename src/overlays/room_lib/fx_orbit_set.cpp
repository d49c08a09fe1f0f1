// The orbit set class: a stomp or landing of its owner. After 20 frames two
// rings of eight sparks leap from the ground at the owner's feet; with a
// non-zero variable 0 eight tumbling chunks are thrown too and four sprites
// slide out to the left and right along the owner's facing. It never hurts
// the player. Only an active battle actor runs it.
#include <iterator>

#include "render/render_object.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"

// The controller comes first: its init copies the owner's first matrix, picks the sheet, fills the
// four sprite packets and publishes its own block as the script context. Sparks, chunks and
// sprites then read centre, rotation and sheet through CentreOf, so they stay where the owner
// stood at that moment. Each object id uses the same index in the init, update, draw and size
// lists, and the script decides when an id starts. Inits fill a private block, updates move it and
// call RoomFx_Done at its end, and draws write the changing values into the shared packets just
// before using them.
struct RoomOrbitSetState {
    FieldActor* owner;
    RenderMatrix matrix;  // the owner's first model matrix; its translation is the centre
    int32_t asset;
    uint8_t pad[4];
};
static_assert(sizeof(RoomOrbitSetState) == 48);

// One ring of eight sparks. Only position and velocity are kept per spark; size, fade, picture and
// sideways speed factor are common to the ring.
struct RoomOrbitParticleState {
    int16_t position[8][3];
    int16_t velocity[8][3];  // x, vertical speed, z
    int16_t height;          // sprite scale
    int16_t decay;           // intensity
    int16_t frame;
    int16_t intensity;  // the phase counter
    // A sideways speed factor, not a distance: at 570 a spark with velocity 4096 moves 570 * 4096
    // / 65536 = 35 units in one update.
    int16_t radius;
    int16_t radiusStep;
    uint8_t pad[30];
};
static_assert(sizeof(RoomOrbitParticleState) == 138);

// Eight chunks in one block. count must equal the number of non-zero active entries, since the
// object ends on count alone.
struct RoomOrbitBurstState {
    int16_t position[8][3];
    // In 1/256 units per update; negative y is up.
    int32_t velocity[8][3];
    int16_t secondary[8][3];  // rotation angles
    uint8_t active[8];
    uint8_t frame[8];
    int16_t scale;
    int16_t depth;
    int16_t count;  // chunks still in the air
    int16_t phaseStep;
};
static_assert(sizeof(RoomOrbitBurstState) == 216);

struct RoomOrbitSpriteFxParams {
    int16_t x, y, z, pad;
    GteShortVector velocity;
    int16_t scale;
    int16_t depth;
    // Speed factor that shrinks as the sprite slides, so it slows down while its velocity stays
    // unchanged.
    int16_t phase;
    // Selects the sheet cell at draw; the fade is in depth.
    int16_t alpha;
};
static_assert(sizeof(RoomOrbitSpriteFxParams) == 24);

// These packets are shared by all objects of the class, even those of different owners, so values
// that differ between objects must be set again before each draw.
RoomFxSpritePacket g_RoomOrbitBurstPacket;
RoomFxSpritePacket g_RoomOrbitShadowPacket;
RoomFxSpritePacket g_RoomOrbitParticlePacket;
RoomFxSpritePacket g_RoomOrbitSpritePacket;

int32_t RoomEffect_OrbitSetInit(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_OrbitSetUpdate(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_OrbitSetDraw(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_InitOrbitParticles(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdateOrbitParticles(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawOrbitParticles(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_InitOrbitBurst(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdateOrbitBurst(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawOrbitBurst(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_InitOrbitSprite(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdateOrbitSprite(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawOrbitSprite(FieldFxObject* object, FieldFxSlot* slot, void* data);

namespace {

using namespace roomfx;

constexpr int32_t kSheetType = 36;
constexpr int32_t kSound = 1426;

// At frame 20 the spark rings (with the chunks first when variable 0 is
// set), then the four sliding sprites when variable 0 is set.
const uint32_t g_RoomOrbitSetScript[] = {
    Start(0), Set(0, 0), Beq(0, 4, 20), Beq(0, 24, 21), Add(0, 1), Wait(0),  Jmp(-5),  Load(2, 0),
    Beq(2, 1, 0), Start(2), Start(1),    Wait(4),      Start(1),   Load(2, 0), Beq(2, 12, 0), Wait(2),
    Set(1, 1), Start(3), Wait(8),        Set(1, 0),    Start(3),   Wait(8),    Set(1, 1),     Start(3),
    Wait(8),   Set(1, 0), Start(3),      Jmp(-24),     kEnd,
};
// Jump offsets count from the entry after the jump. Beq(0, 4, 20) is entry 2, so at r0 = 20 it
// lands on entry 7, Load(2, 0). If that loads 0, Beq(2, 1, 0) skips Start(2), and Beq(2, 12, 0)
// goes from entry 14 to 27, whose Jmp(-24) returns to Add(0, 1). r0 is then 21 and the script
// ends. Adding an entry means recounting the offsets that cross it.
static_assert(std::size(g_RoomOrbitSetScript) == 29);

// Bytes per object id, closed by 0xFFFF. An entry may exceed its state, as 140 does for 138, but
// must not be smaller, because the handlers cast the block straight to that state.
constexpr uint16_t g_RoomOrbitSetSpawnLayout[] = {48, 140, 218, 24, 0xFFFF};
static_assert(sizeof(RoomOrbitSetState) <= g_RoomOrbitSetSpawnLayout[0] &&
              sizeof(RoomOrbitParticleState) <= g_RoomOrbitSetSpawnLayout[1] &&
              sizeof(RoomOrbitBurstState) <= g_RoomOrbitSetSpawnLayout[2] &&
              sizeof(RoomOrbitSpriteFxParams) <= g_RoomOrbitSetSpawnLayout[3]);
// The controller, both spark rings, the chunks and the four sprites.
static_assert(RoomFx_SizesFit(g_RoomOrbitSetSpawnLayout, {1, 2, 1, 4}));

// The index is the id given to Start(): 0 the controller, 1 sparks, 2 chunks, 3 a sliding sprite.
const FieldFxHandler g_RoomOrbitSetInitList[] = {RoomEffect_OrbitSetInit, RoomEffect_InitOrbitParticles,
                                                 RoomEffect_InitOrbitBurst, RoomEffect_InitOrbitSprite};
const FieldFxHandler g_RoomOrbitSetUpdateList[] = {RoomEffect_OrbitSetUpdate, RoomEffect_UpdateOrbitParticles,
                                                   RoomEffect_UpdateOrbitBurst, RoomEffect_UpdateOrbitSprite};
const FieldFxHandler g_RoomOrbitSetDrawList[] = {RoomEffect_OrbitSetDraw, RoomEffect_DrawOrbitParticles,
                                                 RoomEffect_DrawOrbitBurst, RoomEffect_DrawOrbitSprite};
// The order is draw, update, init, sizes. The three handler lists have the same type, so the
// compiler would not notice a swapped pair.
constexpr RoomScriptLists kLists{g_RoomOrbitSetDrawList, g_RoomOrbitSetUpdateList, g_RoomOrbitSetInitList,
                                 g_RoomOrbitSetSpawnLayout};

void RoomEffect_OrbitSetNop0() {}
void RoomEffect_OrbitSetNop6() {}
void RoomEffect_OrbitSetPlantScript(PmSlotHeader* slot) {
    RoomLib_PlantScriptWith(slot, g_RoomOrbitSetScript, uint16_t(std::size(g_RoomOrbitSetScript)));
}
int32_t RoomEffect_OrbitSetSpawn6(PmSlotHeader* slot, int32_t op, int32_t a, intptr_t b, intptr_t c, intptr_t d) {
    return RoomLib_Spawn6(slot, op, a, b, c, d);
}
int32_t RoomEffect_OrbitSetRegister(PmSlotHeader* slot) { return RoomLib_RegisterDrawListWith(slot, kLists, true); }
int32_t RoomEffect_OrbitSetStart(PmSlotHeader* slot) { return RoomLib_RegisterPairedTablesWith(slot, kLists, true); }
int32_t RoomEffect_OrbitSetClose(PmSlotHeader* slot) { return RoomLib_CloseTarget(slot); }

// The cast is unchecked and relies on OrbitSetInit having stored its own state there. The result
// can be null.
RoomOrbitSetState* Controller() { return static_cast<RoomOrbitSetState*>(FieldFx_GetScriptContext()); }

// The centre and the owner's rotation, from the controller (or the owner
// when the controller is gone).
struct Centre {
    // No y is kept, as sparks, chunks and sprites start at g_RoomFloorY.
    int32_t x, z;
    GteMatrix rotation;
    int32_t sheet;
};
Centre CentreOf(const FieldFxObject* object) {
    Centre c{};
    const RoomOrbitSetState* s = Controller();
    // The fallback reads the owner's matrix as it is now, so it needs an owner with a joint 0.
    const RenderMatrix* m = s != nullptr ? &s->matrix : RoomFx_Joint(RoomFx_Owner(object), 0);
    c.x = m->translation[0];
    c.z = m->translation[2];
    // Only the nine rotation cells are copied in; InitOrbitSprite adds the centre itself after
    // turning its vectors.
    c.rotation = RoomFx_At(0, 0, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c.rotation.m[i][j] = m->rotation[i][j];
    c.sheet = s != nullptr ? s->asset : -1;
    return c;
}

}  // namespace

// The empty functions fill the first and last places, so the table has no null entry.
const PmCommand g_RoomOrbitSetHandlers = {RoomEffect_OrbitSetNop0,     RoomEffect_OrbitSetPlantScript,
                                          RoomEffect_OrbitSetSpawn6,   RoomEffect_OrbitSetRegister,
                                          RoomEffect_OrbitSetStart,    RoomEffect_OrbitSetClose,
                                          RoomEffect_OrbitSetNop6};

void RoomEffect_ResetOrbitSetState() {
    g_RoomOrbitBurstPacket = {};
    g_RoomOrbitShadowPacket = {};
    g_RoomOrbitParticlePacket = {};
    g_RoomOrbitSpritePacket = {};
}

// Must run before the other inits and draws, which depend on the context and the packets set here.
// The script ensures this by beginning with Start(0).
int32_t RoomEffect_OrbitSetInit(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* s = static_cast<RoomOrbitSetState*>(data);
    FieldFx_SetScriptContext(s);
    s->owner = RoomFx_Owner(object);
    // A copy, not a pointer: the owner may move during the 20 frames before the sparks start
    // without shifting the centre.
    s->matrix = *RoomFx_Joint(s->owner, 0);
    s->asset = RoomFx_Sheet(kSheetType);
    g_RoomOrbitBurstPacket = RoomFx_Packet(96, 64, 64, 32, 0x10, -42, 128);
    // Same settings as the chunk packet except for zeros in the first three values and the last,
    // so the shadow has the chunk's shape.
    g_RoomOrbitShadowPacket = RoomFx_Packet(0, 0, 0, 32, 0x10, -42, 0);
    g_RoomOrbitParticlePacket = RoomFx_Packet(128, 128, 128, 0, 0, -41, 128);
    g_RoomOrbitSpritePacket = RoomFx_Packet(128, 128, 128, 0, 0, -42, 128);
    GteMatrix at = RoomFx_JointCopy(s->owner, 0);
    FieldFx_PlaySoundAtMatrixPosition(&object->prefix, kSound, &at);
    return 0;
}

int32_t RoomEffect_OrbitSetUpdate(FieldFxObject*, FieldFxSlot* slot, void*) {
    RoomFx_DoneWhenLast(slot);
    return 0;
}

int32_t RoomEffect_OrbitSetDraw(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

int32_t RoomEffect_InitOrbitParticles(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* p = static_cast<RoomOrbitParticleState*>(data);
    const Centre c = CentreOf(object);
    for (int i = 0; i < 8; ++i) {
        p->position[i][0] = int16_t(c.x);
        p->position[i][1] = int16_t(g_RoomFloorY);
        p->position[i][2] = int16_t(c.z);
        // Two separate angles are drawn for x and z, so the sideways directions and speeds spread
        // over a square instead of lying on one circle.
        const int32_t a = RoomFx_Rand() & 0xFFF;
        const int32_t b = RoomFx_Rand() & 0xFFF;
        p->velocity[i][0] = int16_t(rsin(a));
        p->velocity[i][2] = int16_t(rcos(b));
        // Gives -4000 to -11999, upwards, which is 15 to 46 units in the first update.
        p->velocity[i][1] = int16_t(-(RoomFx_Rand() % 8000) - 4000);
    }
    p->height = 1024;
    p->decay = 128;
    p->intensity = 0;
    p->frame = 0;
    p->radius = 600;
    p->radiusStep = -30;
    return 0;
}

// Time ends the ring, not the floor: intensity grows by 6 and reaches 114 at the 19th update,
// where 114 / 16 = 7. By then radius has gone from 600 to 30, so it is still positive and the
// sparks never turn back inwards.
int32_t RoomEffect_UpdateOrbitParticles(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* p = static_cast<RoomOrbitParticleState*>(data);
    p->radius = int16_t(p->radius + p->radiusStep);
    if (p->decay > 8) p->decay = int16_t(p->decay - 8);
    for (int i = 0; i < 8; ++i) {
        p->position[i][0] = int16_t(p->position[i][0] + p->radius * p->velocity[i][0] / 65536);
        p->position[i][2] = int16_t(p->position[i][2] + p->radius * p->velocity[i][2] / 65536);
        p->position[i][1] = int16_t(p->position[i][1] + p->velocity[i][1] / 256);
        // Gravity is added after the move, so the first step uses the full starting speed.
        p->velocity[i][1] = int16_t(p->velocity[i][1] + 600);
    }
    p->height = int16_t(p->height + 70);
    p->intensity = int16_t(p->intensity + 6);
    if (p->intensity / 16 >= 7) {
        p->frame = 0;
        RoomFx_Done(slot);
    } else {
        p->frame = int16_t(p->intensity / 16 + 1);
    }
    return 0;
}

int32_t RoomEffect_DrawOrbitParticles(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* p = static_cast<RoomOrbitParticleState*>(data);
    RoomFx_SpriteState(CentreOf(object).sheet, 16, 2, 32, 32);
    // Cells are two apart: frames 1 to 7 give codes 2 to 14.
    g_RoomOrbitParticlePacket.code = uint8_t(2 * p->frame);
    g_RoomOrbitParticlePacket.depth = uint16_t(p->decay / 2);
    for (int i = 0; i < 8; ++i) {
        GteMatrix m = RoomFx_At(p->position[i][0], p->position[i][1], p->position[i][2]);
        RoomFx_Scale(&m, p->height, p->height, 1024);
        RoomFx_DrawPacket(g_RoomOrbitParticlePacket, &m, 1);
    }
    return 0;
}

int32_t RoomEffect_InitOrbitBurst(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* b = static_cast<RoomOrbitBurstState*>(data);
    const Centre c = CentreOf(object);
    for (int i = 0; i < 8; ++i) {
        b->position[i][0] = int16_t(c.x);
        b->position[i][1] = int16_t(g_RoomFloorY);
        b->position[i][2] = int16_t(c.z);
        // Gives -4096 to 4095, at most 16 units sideways per update.
        b->velocity[i][0] = (RoomFx_Rand() & 0x1FFF) - 4096;
        b->velocity[i][2] = (RoomFx_Rand() & 0x1FFF) - 4096;
        b->velocity[i][1] = -8000 - RoomFx_Rand() % 8000;
        b->secondary[i][0] = 0;
        b->secondary[i][1] = 0;
        b->secondary[i][2] = int16_t(RoomFx_Rand() & 0xFFF);
        b->active[i] = 1;
        b->frame[i] = uint8_t(RoomFx_Rand() % 3);
    }
    b->count = 8;
    b->scale = 512;
    b->depth = 128;
    b->phaseStep = 200;
    return 0;
}

// A chunk flies until it is below the floor. The slowest, at -8000, gains 400 per update, is level
// with the floor again after 41 updates and is removed at the 42nd.
int32_t RoomEffect_UpdateOrbitBurst(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* b = static_cast<RoomOrbitBurstState*>(data);
    if (b->depth > 8) b->depth = int16_t(b->depth - 8);
    for (int i = 0; i < 8; ++i) {
        if (b->active[i] == 0) continue;
        for (int k = 0; k < 3; ++k) b->position[i][k] = int16_t(b->position[i][k] + b->velocity[i][k] / 256);
        b->velocity[i][1] += 400;
        // Adds 0 to 511 where 4096 is a full turn, so a chunk spins one way at an uneven rate.
        // Wrapping at 16 bits keeps the angle, as 65536 is a whole number of turns.
        b->secondary[i][2] = int16_t(b->secondary[i][2] + (RoomFx_Rand() & 0x1FF));
        // Chunks that fall outside the room go only once below the floor.
        if (b->position[i][1] > g_RoomFloorY) {
            // Both lines belong together: the active test above then skips this chunk, so it is
            // counted down only once.
            b->active[i] = 0;
            --b->count;
        }
    }
    if (b->count <= 0) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawOrbitBurst(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* b = static_cast<RoomOrbitBurstState*>(data);
    RoomFx_SpriteState(CentreOf(object).sheet, 16, 2, 32, 32);
    for (int i = 0; i < 8; ++i) {
        if (b->active[i] == 0) continue;
        const GteShortVector angles{b->secondary[i][0], b->secondary[i][1], b->secondary[i][2], 0};
        GteMatrix m{};
        RotMatrix(&angles, &m);
        RoomFx_Scale(&m, b->scale, b->scale, 1024);
        // The random frame 0, 1 or 2 becomes cell 32, 34 or 36, and the shadow gets the same one.
        const uint8_t cell = uint8_t(2 * b->frame[i] + 32);
        g_RoomOrbitBurstPacket.code = cell;
        g_RoomOrbitShadowPacket.code = cell;
        GteMatrix at = m;
        at.t[0] = b->position[i][0];
        at.t[1] = b->position[i][1];
        at.t[2] = b->position[i][2];
        RoomFx_DrawPacket(g_RoomOrbitBurstPacket, &at, 1);
        // The shadow keeps the chunk's turn, scale, x and z, and only its height is pinned to the
        // floor.
        GteMatrix floor = m;
        floor.t[0] = b->position[i][0];
        floor.t[1] = g_RoomFloorY;
        floor.t[2] = b->position[i][2];
        RoomFx_DrawPacket(g_RoomOrbitShadowPacket, &floor, 0);
    }
    return 0;
}

int32_t RoomEffect_InitOrbitSprite(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* s = static_cast<RoomOrbitSpriteFxParams*>(data);
    const Centre c = CentreOf(object);
    // The script sets register 1 just before each Start(3), in the order 1, 0, 1, 0, so the
    // sprites alternate sides.
    const int32_t side = RoomFx_Reg(1) == 1 ? -1 : 1;
    // Offsets in the owner's own axes, turned into room axes below: 200 to the side at the start,
    // then twice as fast along z as sideways.
    const int32_t speed[3] = {3000 * side, 0, 6000}, start[3] = {200 * side, 0, 0};
    int32_t v[3], o[3];
    RoomFx_Rotate(c.rotation, speed, v);
    RoomFx_Rotate(c.rotation, start, o);
    s->velocity = GteShortVector{int16_t(v[0]), int16_t(v[1]), int16_t(v[2]), 0};
    s->x = int16_t(c.x + o[0]);
    s->y = int16_t(g_RoomFloorY);
    s->z = int16_t(c.z + o[2]);
    s->scale = 2048;
    s->depth = 128;
    s->phase = 600;
    s->alpha = 0;
    return 0;
}

// Moves x and z only, so the sprite stays at floor height even if the owner's matrix is tilted.
int32_t RoomEffect_UpdateOrbitSprite(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* s = static_cast<RoomOrbitSpriteFxParams*>(data);
    s->alpha = int16_t(s->alpha < 16 ? s->alpha + 1 : 15);
    if (s->depth > 8) s->depth = int16_t(s->depth - 8);
    if (s->phase > 20) s->phase = int16_t(s->phase - 20);
    // From 2048 this leaves 48 after 20 updates and would be negative after 21, so a longer life
    // needs a smaller step.
    s->scale = int16_t(s->scale - 100);
    s->x = int16_t(s->x + s->velocity.vx * s->phase / 65536);
    s->z = int16_t(s->z + s->velocity.vz * s->phase / 65536);
    if (slot->counter >= 19) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawOrbitSprite(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* s = static_cast<RoomOrbitSpriteFxParams*>(data);
    RoomFx_SpriteState(CentreOf(object).sheet, 16, 2, 32, 32);
    // Clearing the lowest bit holds each even cell for two values: 4 and 5 both give 4.
    g_RoomOrbitSpritePacket.code = uint8_t(s->alpha & ~1);
    g_RoomOrbitSpritePacket.depth = uint16_t(s->depth);
    GteMatrix m = RoomFx_At(s->x, s->y, s->z);
    RoomFx_Scale(&m, s->scale, s->scale, 1024);
    RoomFx_DrawPacket(g_RoomOrbitSpritePacket, &m, 1);
    return 0;
}
