// The glow orb class: a fan of five glowing orbs leaves the monster (or the
// player) and glides outward 256 units above the floor, leaving flashes on
// the floor behind; each hurts the player once on touching and vanishes.
#include <iterator>

#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"

// One orb's slot data. Position is held in whole units and moves by a fixed offset, so an orb
// flies straight at constant speed. The matrix carries only the orientation: its translation is
// zeroed at init, and each draw fills in a place worked out from x, y and z.
struct RoomGlowOrb {
    int16_t state;  // 1 flying, 0 gone
    int16_t slot;
    int16_t flag2;
    int16_t size;
    int16_t depth;
    int16_t x, y, z;
    int16_t h10, h12, h14;
    GteShortVector offset;  // the step per frame, also the trail spacing
    uint8_t pad[2];
    GteMatrix matrix;  // its orientation
};
static_assert(sizeof(RoomGlowOrb) == 64);

// A flash never moves. Its init sets only depth and timer, so the orb that starts it has to fill
// in the position.
struct RoomGlowOrbFlash {
    int16_t timer;
    int16_t depth;
    int16_t x, y, z;
    uint8_t pad[14];
};
static_assert(sizeof(RoomGlowOrbFlash) == 24);

FieldActor* g_RoomGlowOrbOwner;
// Shared by all the orbs of a fan: the owner's orientation and the launch point, both copied once
// when the controller starts.
GteMatrix g_RoomGlowOrbAxes;
GteMatrix g_RoomGlowOrbOrigin;
// The draw functions rewrite fields of these packets just before use, so values left by one orb or
// flash must not be relied on by the next.
RoomFxSpritePacket g_RoomGlowOrbSprite;
RoomFxSpritePacket g_RoomGlowOrbFlashSprite;

int32_t RoomEffect_GlowOrbCaptureOwner(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GlowOrbControllerUpdate(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GlowOrbControllerDraw(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GlowOrbSpawnerInit(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GlowOrbSpawnerUpdate(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GlowOrbSpawnerDraw(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GlowOrbInit(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GlowOrbUpdate(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GlowOrbDraw(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GlowOrbFlashInit(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GlowOrbFlashUpdate(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_GlowOrbFlashDraw(FieldFxObject* object, FieldFxSlot* slot, void* data);

namespace {

using namespace roomfx;

// The joint the orbs leave from when the owner is a monster.
constexpr int32_t kOriginJoint = 49;
constexpr int32_t kPlayerWasHit = 0x4000;
// Needs the unsigned suffix and type, since the top bit of 32 does not fit a signed int32_t.
constexpr uint32_t kOwnerHit = 0x80000000u;

// Variable 1 picks the fan's order: 1 from +512 to -512, 0 the other way,
// anything else fires nothing. One orb every 4 frames.
const uint32_t g_RoomGlowOrbScript[] = {
    Start(0),       Load(5, 1),    Beq(5, 2, 1), Beq(5, 16, 0), kEnd,
    Set(4, 512),    Start(2),      Wait(3),      Set(4, 256),   Start(2), Wait(3), Set(4, 0), Start(2), Wait(3),
    Set(4, -256),   Start(2),      Wait(3),      Set(4, -512),  Start(2), kEnd,
    Set(4, -512),   Start(2),      Wait(3),      Set(4, -256),  Start(2), Wait(3), Set(4, 0), Start(2), Wait(3),
    Set(4, 256),    Start(2),      Wait(3),      Set(4, 512),   Start(2), kEnd,
};
// Branch offsets count from the entry after the branch. Beq(5, 2, 1) is entry 2, so it lands on 2
// + 1 + 2 = 5, the Set(4, 512) row; Beq(5, 16, 0) is entry 3 and lands on 20, the Set(4, -512)
// row. Adding or removing an entry between a branch and its target means recounting the offset.
static_assert(std::size(g_RoomGlowOrbScript) == 35);

// Bytes per slot kind, in the same order as the handler lists below. The controller gets 0 bytes,
// so its handlers must not touch data.
constexpr uint16_t kSizes[] = {0, 4, 68, 24, 0xFFFF};
// The orb's slot is 68 bytes for a 64-byte struct, hence the looser test; the flash must match
// exactly.
static_assert(sizeof(RoomGlowOrb) <= kSizes[2] && sizeof(RoomGlowOrbFlash) == kSizes[3]);
// Five orbs, each leaving a flash every third frame that lives 21 frames.
static_assert(RoomFx_SizesFit(kSizes, {1, 1, 5, 35}));

void RoomEffect_GlowOrbNop0() {}
void RoomEffect_GlowOrbNop6() {}

// Plants the script and builds both packets. The orb packet starts with zero colour because
// DrawOrbSprite sets colour and depth on each call.
void RoomEffect_GlowOrbSetup(PmSlotHeader* slot) {
    RoomLib_PlantScriptWith(slot, g_RoomGlowOrbScript, uint16_t(std::size(g_RoomGlowOrbScript)));
    g_RoomGlowOrbSprite = RoomFx_Packet(0, 0, 0, 0x20, 3, 0, 0);
    g_RoomGlowOrbFlashSprite = RoomFx_Packet(128, 128, 128, 0x2B, 2, 0, 128);
}

// Draws one sprite of the orb where it was "back" frames ago, which works because the step is
// constant: back 2 gives x - 2 * offset.vx. Y grows downward, so lift is subtracted to go up. When
// out is given, it receives the final scaled and placed matrix, which the hit test needs.
void DrawOrbSprite(const RoomGlowOrb& o, RenderColor colour, int32_t back, int32_t lift, int32_t sx, int32_t sy,
                   int32_t sz, GteMatrix* out = nullptr) {
    g_RoomGlowOrbSprite.r = colour.r;
    g_RoomGlowOrbSprite.g = colour.g;
    g_RoomGlowOrbSprite.b = colour.b;
    g_RoomGlowOrbSprite.depth = uint16_t(o.depth);
    GteMatrix m = o.matrix;
    RoomFx_Scale(&m, sx, sy, sz);
    m.t[0] = o.x - back * o.offset.vx;
    m.t[1] = o.y - back * o.offset.vy - lift;
    m.t[2] = o.z - back * o.offset.vz;
    RoomFx_DrawPacket(g_RoomGlowOrbSprite, &m, 0);
    if (out != nullptr) *out = m;
}

}  // namespace

// The three handler lists and the size layout are parallel. Start(n) in the script and
// FieldFx_StartSlot(object, n, ...) pick the same index in each: 0 controller, 1 spawner, 2 orb, 3
// flash.
const FieldFxHandler g_RoomInitList[] = {RoomEffect_GlowOrbCaptureOwner, RoomEffect_GlowOrbSpawnerInit,
                                         RoomEffect_GlowOrbInit, RoomEffect_GlowOrbFlashInit};
const FieldFxHandler g_RoomUpdateList[] = {RoomEffect_GlowOrbControllerUpdate, RoomEffect_GlowOrbSpawnerUpdate,
                                           RoomEffect_GlowOrbUpdate, RoomEffect_GlowOrbFlashUpdate};
const FieldFxHandler g_RoomDrawList[] = {RoomEffect_GlowOrbControllerDraw, RoomEffect_GlowOrbSpawnerDraw,
                                         RoomEffect_GlowOrbDraw, RoomEffect_GlowOrbFlashDraw};
const uint16_t g_RoomSpawnLayout[] = {kSizes[0], kSizes[1], kSizes[2], kSizes[3], kSizes[4]};

const PmCommand g_RoomGlowOrbHandlers = {RoomEffect_GlowOrbNop0,          RoomEffect_GlowOrbSetup,
                                         RoomLib_Spawn6,                  RoomLib_RegisterDrawListActive,
                                         RoomLib_RegisterPairedTablesActive, RoomLib_CloseTarget,
                                         RoomEffect_GlowOrbNop6};

// Also wipes both sprite packets, so Setup has to run again before anything is drawn.
void RoomEffect_ResetGlowOrbState() {
    g_RoomGlowOrbOwner = nullptr;
    g_RoomGlowOrbAxes = GteMatrix{};
    g_RoomGlowOrbOrigin = GteMatrix{};
    g_RoomGlowOrbSprite = {};
    g_RoomGlowOrbFlashSprite = {};
}

// Must run before any orb init, which reads the axes and origin stored here; the script's leading
// Start(0) sees to that. Later orbs of the fan keep this facing even if the owner turns meanwhile.
int32_t RoomEffect_GlowOrbCaptureOwner(FieldFxObject* object, FieldFxSlot*, void*) {
    FieldActor* owner = RoomFx_Owner(object);
    g_RoomGlowOrbOwner = owner;
    g_RoomGlowOrbAxes = RoomFx_JointCopy(owner, 0);
    // The null test stops a missing owner from matching a null g_PlayerEntity and being taken for
    // the player.
    g_RoomGlowOrbOrigin = RoomFx_JointCopy(owner, owner != nullptr && owner == g_PlayerEntity ? 0 : kOriginJoint);
    return 0;
}

// The init did all the work and left it in globals, so the slot can end on its first update.
int32_t RoomEffect_GlowOrbControllerUpdate(FieldFxObject*, FieldFxSlot* slot, void*) {
    RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_GlowOrbControllerDraw(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// Keeps a private copy of register 4, since the script may change the register before the update
// runs.
int32_t RoomEffect_GlowOrbSpawnerInit(FieldFxObject*, FieldFxSlot*, void* data) {
    *static_cast<int32_t*>(data) = RoomFx_Reg(4);
    return 0;
}

int32_t RoomEffect_GlowOrbSpawnerUpdate(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    // Puts the saved angle back first, because the orb's init reads its yaw from register 4.
    if (int32_t* r4 = FieldFx_RegPtr(4)) *r4 = *static_cast<int32_t*>(data);
    FieldFx_StartSlot(object, 2, g_RoomSpawnLayout, g_RoomInitList);
    RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_GlowOrbSpawnerDraw(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

int32_t RoomEffect_GlowOrbInit(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* o = static_cast<RoomGlowOrb*>(data);
    // Angles run 4096 to a turn, so 512 is 45 degrees and the fan covers 90 degrees in steps of
    // 22.5. Variable 2 turns the whole fan.
    const int32_t yaw = RoomFx_Reg(4) + RoomFx_Var(2);
    const int32_t ahead[3] = {0, 0, -RoomFx_Var(0)};
    int32_t forward[3], step[3];
    // Variable 0 is the speed along the owner's negative Z. The owner's axes are applied first and
    // the fan angle second, so the fan spreads around the world's vertical axis.
    RoomFx_Rotate(g_RoomGlowOrbAxes, ahead, forward);
    GteMatrix turn = RoomFx_At(0, 0, 0);
    RotMatrixY(yaw, &turn);
    RoomFx_Rotate(turn, forward, step);
    o->offset = GteShortVector{int16_t(step[0]), int16_t(step[1]), int16_t(step[2]), 0};
    o->x = int16_t(g_RoomGlowOrbOrigin.t[0]);
    // Height comes from the floor and not from the joint, so the fan starts level wherever the
    // joint is.
    o->y = int16_t(g_RoomFloorY - 256);
    o->z = int16_t(g_RoomGlowOrbOrigin.t[2]);
    o->size = 128;
    o->depth = 0;
    o->state = 1;
    o->slot = int16_t(RoomFx_Reg(3));
    o->matrix = g_RoomGlowOrbAxes;
    o->matrix.t[0] = o->matrix.t[1] = o->matrix.t[2] = 0;
    // 3072 is three quarters of a turn, the same as a quarter turn backwards.
    RotMatrixX(3072, &o->matrix);
    return 0;
}

int32_t RoomEffect_GlowOrbUpdate(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* o = static_cast<RoomGlowOrb*>(data);
    o->size = int16_t(o->size + 30);
    o->x = int16_t(o->x + o->offset.vx);
    o->y = int16_t(o->y + o->offset.vy);
    o->z = int16_t(o->z + o->offset.vz);
    // Brightens from 0 in steps of 10. At 120 the test still passes, so it settles on 130 after 13
    // updates.
    if (o->depth <= 128) o->depth = int16_t(o->depth + 10);
    // Tested after the move, so an orb that has just left the floor leaves no flash there.
    // Clearing state keeps the draw from showing it again.
    if (!RoomFx_InsideFloor(o->x, o->z)) {
        o->state = 0;
        RoomFx_Done(slot);
        return 0;
    }
    if (slot->counter % 3 == 0) {
        auto* f = static_cast<RoomGlowOrbFlash*>(FieldFx_StartSlot(object, 3, g_RoomSpawnLayout, g_RoomInitList));
        // With no free slot the flash is simply skipped and the orb flies on.
        if (f != nullptr) {
            f->x = o->x;
            f->y = int16_t(g_RoomFloorY);
            f->z = o->z;
        }
    }
    return 0;
}

int32_t RoomEffect_GlowOrbDraw(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* o = static_cast<RoomGlowOrb*>(data);
    if (o->state != 1) return 0;
    RoomFx_SpriteState(0, 16, 2, 64, 32);
    DrawOrbSprite(*o, RenderColor{16, 16, 32}, 1, 0, o->size / 2, 593, 593);
    // Filled by the next call with the bright core's matrix, so the hit test uses the very quad
    // being drawn. This is why contact is checked in the draw and not in the update.
    GteMatrix core{};
    DrawOrbSprite(*o, RenderColor{32, 32, 64}, 0, 0, o->size, 1096, 1096, &core);
    FieldActor* player = g_PlayerEntity;
    if (player != nullptr && player->state != nullptr && FieldFx_GetStatus(&object->prefix) == 3) {
        // Player coordinates are 16.16 fixed point; the shift leaves whole units to match the
        // orb's.
        const GteShortVector at{int16_t(player->pos_x >> 16), int16_t(player->pos_y >> 16),
                                int16_t(player->pos_z >> 16), 0};
        if (FieldFx_IsPointInSpriteQuad(&at, &core)) {
            player->state->flags |= kPlayerWasHit;
            object->prefix.actor->state->core_flags |= kOwnerHit;
            // Clearing state makes later draws return at the top, so one orb cannot hit twice. The
            // three small sprites below still appear in this last frame.
            o->state = 0;
            RoomFx_Done(slot);
        }
    }
    // Three sprites ride 256 units above the orb, each one step further back and half the size of
    // the one before: 120, 60, 30.
    DrawOrbSprite(*o, RenderColor{32, 32, 64}, 0, 256, 120, 240, 120);
    DrawOrbSprite(*o, RenderColor{32, 32, 64}, 1, 256, 60, 120, 60);
    DrawOrbSprite(*o, RenderColor{32, 32, 64}, 2, 256, 30, 60, 30);
    return 0;
}

int32_t RoomEffect_GlowOrbFlashInit(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* f = static_cast<RoomGlowOrbFlash*>(data);
    f->depth = 128;
    f->timer = 0;
    return 0;
}

int32_t RoomEffect_GlowOrbFlashUpdate(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* f = static_cast<RoomGlowOrbFlash*>(data);
    // Fades 128, 120, ... down to 8 in 15 updates, then holds at 8 until the slot ends.
    if (f->depth > 8) f->depth = int16_t(f->depth - 8);
    ++f->timer;
    if (slot->counter >= 20) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_GlowOrbFlashDraw(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* f = static_cast<RoomGlowOrbFlash*>(data);
    RoomFx_SpriteState(0, 16, 2, 32, 32);
    g_RoomGlowOrbFlashSprite.depth = uint16_t(f->depth);
    // 1024 is a quarter turn, which lays the sprite flat on the floor.
    GteMatrix m = RoomFx_FlatAt(1024, f->x, f->y, f->z);
    RoomFx_DrawPacket(g_RoomGlowOrbFlashSprite, &m, 0);
    return 0;
}
