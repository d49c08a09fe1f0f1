// The motion particles class: an enemy's two-handed attack. Glowing sprites
// and floor rings at the owner's hand joints (model matrices 9 and 13),
// clusters of glints thrown from both hands, and two whip-like textured
// chains whose links hurt the player at most once per 30 frames.
#include <iterator>

#include "render/render_object.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"

using RoomSpriteMatrix = RenderMatrix;
using RoomMotionParticle = FieldTexturedChainNode;

// The controller's data, also published as the script context. The other slots get the owner and
// sprite sheet from it, and the chains report their hits through it, so it has to be started first
// and outlive them.
struct RoomMotionInitState {
    FieldActor* link;
    RoomSpriteMatrix base;       // matrix 0 at start
    RoomSpriteMatrix secondary;  // matrix 13
    RoomSpriteMatrix primary;    // matrix 9
    int16_t timer;               // the reload
    int16_t cooldown;
    int16_t hit;
    int16_t allocation;  // the sprite sheet
    uint8_t pad[8];
};
static_assert(sizeof(RoomMotionInitState) == 120);

// One scale and one depth drive the glows of both hands, so the two stay in step.
struct RoomMotionHandGlows {
    int16_t a[3], b[3];  // the hands at start
    int16_t scale;
    uint16_t depth;
    uint8_t pad[8];
};
static_assert(sizeof(RoomMotionHandGlows) == 24);

// A single ring is kept and drawn twice, once under each hand.
struct RoomAnchoredSpriteState {
    int16_t pad0;
    int16_t scale;
    int16_t depth;
    int16_t pad1;
    GteShortVector sourceData[2 * kRoomFxRingSegments];
    RoomFxRing ring;
    uint8_t pad2[16];
};
static_assert(sizeof(RoomAnchoredSpriteState) == 312);

// Used for both places and speeds. Primary belongs to joint 9 and secondary to joint 13. Places
// are offsets from the hand, not world positions.
struct RoomMotionPoint {
    int16_t primary[3];
    int16_t secondary[3];
};

// The arrays have room for eight glints per hand; count says how many were seeded, and entries
// past it are left unset and must not be read.
struct RoomMotionState {
    GteMatrix matrix[2];  // the hands frozen at frame 30
    RoomMotionPoint particle[8];
    RoomMotionPoint velocity[8];
    int16_t scale[8][2];
    int16_t lookup[8][2];
    uint16_t depth;
    int16_t count;
    uint8_t pad[68];
};
static_assert(sizeof(RoomMotionState) == 392);

// Index 0 is the chain of joint 9 and index 1 that of joint 13. The chain record and the strip
// with the same index point at the same links.
struct RoomMotionChains {
    FieldChainRecord chain[2];
    FieldTexturedStrip strip[2];
    uint8_t pad[88];
};
static_assert(sizeof(RoomMotionChains) == 232);

inline constexpr int kRoomMotionLinks = 10;
RoomFxSpritePacket g_RoomMotionGlyphs[4];
RoomFxSpritePacket g_RoomMotionGlyph;
// Turns a random index from 0 to 7 into a sprite code; index 5 gives code 10.
const uint8_t g_RoomMotionLookupCodes[8] = {0, 2, 4, 6, 8, 10, 12, 14};
// The links live outside the slot, so two chain slots running at once would share and disturb
// them.
RoomMotionParticle g_RoomMotionTrailA__motion[kRoomMotionLinks];
RoomMotionParticle g_RoomMotionTrailB[kRoomMotionLinks];

int32_t RoomEffect_MotionParticlesInit__motion(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_MotionParticlesTick(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_MotionParticlesNop(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_MotionParticlesAnchor(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdateTimedFade(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawAnchoredSpriteQuad(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_InitSpritePair(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_StepSpritePair(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawAnchoredSpritePair(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_SeedMotionParticles(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdateParticleMotion(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawMotionParticles(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_InitParticleRenderPair__motion(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdateParticleRenderPair(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawParticleRenderPair(FieldFxObject* object, FieldFxSlot* slot, void* data);

namespace {

using namespace roomfx;

constexpr int32_t kSheetType = 12;
// Handed to RoomFx_TickContact as the reload, in frames, between two hits.
constexpr int32_t kReload = 30;
constexpr int32_t kChainSound = 1398;
constexpr int32_t kHandA = 9;
constexpr int32_t kHandB = 13;

// By frame: 0 the controller and hand glows; 14 hand glows again; 16 glints
// (r1 = 0); 42 floor rings; 46 chains; 81 glints (r1 = 1); 90 the end.
const uint32_t kScript[] = {
    Set(0, 4096), Store(0, 0), Set(0, 400), Store(0, 1), Start(0),  Set(0, 0),    Beq(0, 9, 0),  Beq(0, 12, 16),
    Beq(0, 7, 14), Beq(0, 8, 42), Beq(0, 15, 46), Beq(0, 11, 81), Beq(0, 16, 90), Add(0, 1), Wait(0), Jmp(-10),
    Start(1),     Jmp(-5),     Start(2),    Jmp(-7),     Set(1, 0), Start(3),     Jmp(-10),      Set(1, 1),
    Start(3),     Jmp(-13),    Set(1, 0),   Start(4),    Jmp(-16),  kEnd,
};
// Register 0 counts frames. Jumps count from the entry after them: Beq(0, 12, 16) is entry 7 and
// lands on 20, and the Jmp(-10) at 22 returns to 13, the Add. Each started branch comes back to
// that Add, so the frame count always advances. Inserting an entry means recounting the offsets
// that span it.
static_assert(std::size(kScript) == 30);

constexpr uint16_t kSizes[] = {120, 24, 312, 392, 232, 0xFFFF};
static_assert(kSizes[0] == sizeof(RoomMotionInitState) && kSizes[1] == sizeof(RoomMotionHandGlows) &&
              kSizes[2] == sizeof(RoomAnchoredSpriteState) && kSizes[3] == sizeof(RoomMotionState) &&
              kSizes[4] == sizeof(RoomMotionChains));
// The last list is how many slots of each kind may overlap. Hand glows start at frames 0 and 14
// and last past counter 50, so two are needed. The first glints start at 16 and end at counter 65,
// just as the second set starts at 81.
static_assert(RoomFx_SizesFit(kSizes, {1, 2, 1, 2, 1}));

RoomMotionInitState* Controller() { return static_cast<RoomMotionInitState*>(FieldFx_GetScriptContext()); }
// Prefers the owner the controller stored and asks the object only when no context has been set.
FieldActor* Owner(FieldFxObject* object) {
    const RoomMotionInitState* c = Controller();
    return c != nullptr ? c->link : RoomFx_Owner(object);
}
// Gives -1 when there is no controller to ask.
int32_t Sheet() {
    const RoomMotionInitState* c = Controller();
    return c != nullptr ? c->allocation : -1;
}
// Returns a pointer into the joint's own matrix, not a copy, so callers fetch it again each frame
// to follow the hand.
const int32_t* Hand(FieldFxObject* object, int32_t joint) { return RoomFx_Joint(Owner(object), joint)->translation; }

// Clears each link before filling it, since the global arrays may still hold the state of an
// earlier attack. Only the first link gets the drift; the two chains pass -64 and 64 so that they
// mirror each other.
void ResetLinks(RoomMotionParticle* links, int16_t drift) {
    for (int i = 0; i < kRoomMotionLinks; ++i) {
        RoomMotionParticle& l = links[i];
        l = RoomMotionParticle{};
        l.visible = 4;       // mode
        l.brightness = 128;  // alpha
        l.cellStep = 4;      // kind
        l.pad03 = 30;        // life
        l.tiltY = 0;         // speed
        l.tiltX = i == 0 ? drift : 0;
        l.rgb[0] = l.rgb[1] = l.rgb[2] = 255;
    }
}

}  // namespace

const RoomObjectScript g_RoomScript__motion = {kScript, uint16_t(std::size(kScript))};
// The init, update, draw and size lists are parallel and indexed by the number in Start(n): 0
// controller, 1 hand glows, 2 floor rings, 3 glints, 4 chains. A new kind needs an entry at the
// same place in all four.
const FieldFxHandler g_RoomInitList__motion[] = {RoomEffect_MotionParticlesInit__motion,
                                                 RoomEffect_MotionParticlesAnchor, RoomEffect_InitSpritePair,
                                                 RoomEffect_SeedMotionParticles,
                                                 RoomEffect_InitParticleRenderPair__motion};
const FieldFxHandler g_RoomUpdateList__motion[] = {RoomEffect_MotionParticlesTick, RoomEffect_UpdateTimedFade,
                                                   RoomEffect_StepSpritePair, RoomEffect_UpdateParticleMotion,
                                                   RoomEffect_UpdateParticleRenderPair};
const FieldFxHandler g_RoomDrawList__motion[] = {RoomEffect_MotionParticlesNop, RoomEffect_DrawAnchoredSpriteQuad,
                                                 RoomEffect_DrawAnchoredSpritePair, RoomEffect_DrawMotionParticles,
                                                 RoomEffect_DrawParticleRenderPair};
const uint16_t g_RoomSpawnLayout__motion[] = {kSizes[0], kSizes[1], kSizes[2], kSizes[3], kSizes[4], kSizes[5]};

const PmCommand g_RoomMotionHandlers = {RoomLib_ClassNop0,
                                        RoomLib_PlantScript__motion,
                                        RoomLib_Spawn6,
                                        RoomLib_RegisterDrawList__motion,
                                        RoomLib_RegisterPairedTablesGated__motion,
                                        RoomLib_CloseTarget,
                                        RoomLib_ClassNop6};

// Leaves packets and links blank; the controller's init has to fill them again before the other
// kinds draw.
void RoomLib_ResetMotionState() {
    for (RoomFxSpritePacket& g : g_RoomMotionGlyphs) g = {};
    g_RoomMotionGlyph = {};
    for (RoomMotionParticle& l : g_RoomMotionTrailA__motion) l = RoomMotionParticle{};
    for (RoomMotionParticle& l : g_RoomMotionTrailB) l = RoomMotionParticle{};
}

int32_t RoomEffect_MotionParticlesInit__motion(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* c = static_cast<RoomMotionInitState*>(data);
    // The context points straight into this slot's data, so it is valid only as long as the slot
    // lives.
    FieldFx_SetScriptContext(c);
    c->link = RoomFx_Owner(object);
    c->base = *RoomFx_Joint(c->link, 0);
    c->secondary = *RoomFx_Joint(c->link, kHandB);
    c->primary = *RoomFx_Joint(c->link, kHandA);
    c->allocation = int16_t(RoomFx_Sheet(kSheetType));
    c->timer = kReload;
    // No wait is pending and no hit is reported at the start, so the first touch is not held back.
    c->cooldown = 0;
    c->hit = 0;
    g_RoomMotionGlyphs[1] = RoomFx_Packet(128, 128, 128, 44, 0x10, -30, 128);
    g_RoomMotionGlyphs[2] = RoomFx_Packet(128, 128, 128, 44, 0x10, 0, 32);
    g_RoomMotionGlyph = RoomFx_Packet(128, 128, 128, 0, 0x10, -31, 128);
    // The links are prepared here, long before the chains start at frame 46. The chains' own init
    // relies on it.
    ResetLinks(g_RoomMotionTrailA__motion, -64);
    ResetLinks(g_RoomMotionTrailB, 64);
    return 0;
}

int32_t RoomEffect_MotionParticlesTick(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* c = static_cast<RoomMotionInitState*>(data);
    // Passes the cooldown and hit fields by address, so the call can update both. The chains set
    // hit in their update and this is where it is taken up.
    RoomFx_TickContact(object, &c->cooldown, &c->hit, c->timer);
    // Uses no fixed frame count, because the other slots still read the owner and sheet through
    // this one.
    RoomFx_DoneWhenLast(slot);
    return 0;
}

int32_t RoomEffect_MotionParticlesNop(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

int32_t RoomEffect_MotionParticlesAnchor(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* g = static_cast<RoomMotionHandGlows*>(data);
    const int32_t* a = Hand(object, kHandA);
    const int32_t* b = Hand(object, kHandB);
    for (int i = 0; i < 3; ++i) {
        g->a[i] = int16_t(a[i]);
        g->b[i] = int16_t(b[i]);
    }
    g->scale = 1024;
    g->depth = 0;
    return 0;
}

// Depth climbs by 16 on counters 1 to 7, reaching 112. Scale grows by 40 on counters 21 to 49,
// from 1024 to 2184. From 51 depth drops again, 96, 80, ... and stays at 16 from counter 56, so
// the unsigned value cannot wrap. The slot ends at 58.
int32_t RoomEffect_UpdateTimedFade(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<RoomMotionHandGlows*>(data);
    const int32_t f = slot->counter;
    if (f >= 1 && f <= 7) g->depth = uint16_t(g->depth + 16);
    if (f >= 21 && f <= 49) g->scale = int16_t(g->scale + 40);
    if (f > 50 && g->depth > 16) g->depth = uint16_t(g->depth - 16);
    if (f >= 58) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawAnchoredSpriteQuad(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* g = static_cast<RoomMotionHandGlows*>(data);
    RoomFx_SpriteState(Sheet(), 16, 2, 32, 32);
    // Only the glow at the hand takes the changing depth. The floor glow keeps the value its
    // packet got at init, though it grows with the same scale.
    g_RoomMotionGlyphs[1].depth = g->depth;
    for (int32_t joint : {kHandA, kHandB}) {
        const int32_t* t = Hand(object, joint);
        GteMatrix m = RoomFx_At(t[0], t[1], t[2]);
        RoomFx_Scale(&m, g->scale, g->scale, g->scale);
        RoomFx_DrawPacket(g_RoomMotionGlyphs[1], &m, 1);
    }
    // Uses the hand's X and Z but the floor's height, so the second glow slides along the floor
    // beneath the hand. 1024 is the quarter turn that lays it flat.
    for (int32_t joint : {kHandA, kHandB}) {
        const int32_t* t = Hand(object, joint);
        GteMatrix m = RoomFx_FlatAt(1024, t[0], g_RoomFloorY, t[2]);
        RoomFx_Scale(&m, g->scale, g->scale, g->scale);
        RoomFx_DrawPacket(g_RoomMotionGlyphs[2], &m, 1);
    }
    return 0;
}

// Starts at scale 0 and full depth: the ring opens out from a point while it fades.
int32_t RoomEffect_InitSpritePair(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* r = static_cast<RoomAnchoredSpriteState*>(data);
    r->ring = RoomFx_MakeRing(1200, RenderColor{64, 128, 255}, 0, RenderColor{255, 255, 255}, 200);
    r->scale = 0;
    r->depth = 128;
    return 0;
}

int32_t RoomEffect_StepSpritePair(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* r = static_cast<RoomAnchoredSpriteState*>(data);
    // Sixteen steps, counters 0 to 15, take scale from 0 to 16 * 240 = 3840 and depth from 128 to
    // 128 - 16 * 8 = 0. The ring is fully faded when the slot ends at 16, so it does not pop out
    // of view.
    if (slot->counter <= 15) {
        r->scale = int16_t(r->scale + 240);
        r->depth = int16_t(r->depth - 8);
    }
    if (slot->counter >= 16) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawAnchoredSpritePair(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* r = static_cast<RoomAnchoredSpriteState*>(data);
    FieldFx_SetSpriteBlendMode(2);
    // The ring draws with its own intensity field, so the faded depth has to be copied in before
    // each draw.
    r->ring.intensity = r->depth;
    for (int32_t joint : {kHandA, kHandB}) {
        const int32_t* t = Hand(object, joint);
        GteMatrix m = RoomFx_FlatAt(1024, t[0], g_RoomFloorY, t[2]);
        RoomFx_Scale(&m, r->scale, r->scale, r->scale);
        RoomFx_DrawRing(r->ring, r->sourceData, &m, 1);
    }
    return 0;
}

int32_t RoomEffect_SeedMotionParticles(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* s = static_cast<RoomMotionState*>(data);
    // Register 1 is read only here, so the script has to set it right before Start(3) and may
    // reuse it afterwards.
    const bool rising = RoomFx_Reg(1) == 1;
    s->depth = 0;
    // Glints per hand, so 6 or 12 are drawn in all. Must not exceed the eight array entries.
    s->count = rising ? 3 : 6;
    for (int i = 0; i < s->count; ++i) {
        s->scale[i][0] = s->scale[i][1] = 1024;
        // Scatters the glints in a cube around the hand, from -70 to 69 on each axis.
        for (int k = 0; k < 3; ++k) s->particle[i].primary[k] = int16_t(RoomFx_Rand() % 140 - 70);
        for (int k = 0; k < 3; ++k) s->particle[i].secondary[k] = int16_t(RoomFx_Rand() % 140 - 70);
        s->lookup[i][0] = int16_t(RoomFx_Rand() % 8);
        s->lookup[i][1] = int16_t(RoomFx_Rand() % 8);
        // The same rule seeds both hands, but each draws its own random speeds.
        for (int16_t* v : {s->velocity[i].primary, s->velocity[i].secondary}) {
            if (rising) {
                v[0] = int16_t(RoomFx_Rand() % 26 - 13);
                // Zero or negative, 0 to -9, which is upward because Y grows downward. The other
                // set has no vertical speed and spreads level, faster, at -20 to 19.
                v[1] = int16_t(-(RoomFx_Rand() % 10));
                v[2] = int16_t(RoomFx_Rand() % 26 - 13);
            } else {
                v[0] = int16_t(RoomFx_Rand() % 40 - 20);
                v[1] = 0;
                v[2] = int16_t(RoomFx_Rand() % 40 - 20);
            }
        }
    }
    return 0;
}

int32_t RoomEffect_UpdateParticleMotion(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* s = static_cast<RoomMotionState*>(data);
    const int32_t f = slot->counter;
    for (int i = 0; i < s->count; ++i) {
        // Picks new sprite codes on each update, which makes the glints flicker.
        s->lookup[i][0] = int16_t(RoomFx_Rand() % 8);
        s->lookup[i][1] = int16_t(RoomFx_Rand() % 8);
    }
    // Thirty steps of 4 bring depth from 0 to 120 while the glints stay at their offsets from the
    // hand.
    if (f >= 1 && f <= 30) s->depth = uint16_t(s->depth + 4);
    // Movement starts on the same counter at which the draw switches to the frozen hands, so the
    // glints are let go and fly off from where the hand was.
    if (f >= 31) {
        for (int i = 0; i < s->count; ++i)
            for (int k = 0; k < 3; ++k) {
                s->particle[i].primary[k] = int16_t(s->particle[i].primary[k] + s->velocity[i].primary[k]);
                s->particle[i].secondary[k] = int16_t(s->particle[i].secondary[k] + s->velocity[i].secondary[k]);
            }
    }
    // Falls from 120 to 0 on counters 32 to 61. The test clamps at 0, since depth is unsigned and
    // would otherwise wrap to a huge value.
    if (f >= 32) s->depth = uint16_t(s->depth <= 4 ? 0 : s->depth - 4);
    if (f >= 65) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawMotionParticles(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* s = static_cast<RoomMotionState*>(data);
    const int32_t f = slot->counter;
    // Later draws depend on this copy, which is made only when a draw sees the counter at exactly
    // 30. Anything that skips that draw would leave the glints without an anchor.
    if (f == 30) {
        s->matrix[0] = RoomFx_JointCopy(Owner(object), kHandA);
        s->matrix[1] = RoomFx_JointCopy(Owner(object), kHandB);
    }
    const int32_t* hands[2];
    int32_t frozen[2][3];
    for (int h = 0; h < 2; ++h) {
        // Up to counter 30 the anchor is the moving hand; after that it is the copy, narrowed to a
        // plain three-value array so the loop below treats both alike.
        if (f <= 30) {
            hands[h] = Hand(object, h == 0 ? kHandA : kHandB);
        } else {
            for (int k = 0; k < 3; ++k) frozen[h][k] = s->matrix[h].t[k];
            hands[h] = frozen[h];
        }
    }
    // One packet serves both glint clusters, which can be alive together at different ages, so
    // offset and depth are set on each draw.
    g_RoomMotionGlyph.offset = int16_t(f >= 31 ? 0 : -31);
    g_RoomMotionGlyph.depth = s->depth;
    RoomFx_SpriteState(Sheet(), 16, 2, 32, 32);
    for (int i = 0; i < s->count; ++i) {
        // The mask keeps the index inside the eight codes. The glint of each hand with the same
        // index shows the same code.
        g_RoomMotionGlyph.code = g_RoomMotionLookupCodes[s->lookup[i][0] & 7];
        const int16_t* offsets[2] = {s->particle[i].primary, s->particle[i].secondary};
        for (int h = 0; h < 2; ++h) {
            GteMatrix m = RoomFx_At(hands[h][0] + offsets[h][0], hands[h][1] + offsets[h][1],
                                    hands[h][2] + offsets[h][2]);
            RoomFx_Scale(&m, 1424, 1424, 1424);
            RoomFx_DrawPacket(g_RoomMotionGlyph, &m, 1);
        }
    }
    return 0;
}

// Lays both chains on the floor under the hands. Expects ResetLinks to have run in the
// controller's init, as the links are not reset here.
int32_t RoomEffect_InitParticleRenderPair__motion(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* p = static_cast<RoomMotionChains*>(data);
    const GteMatrix base = RoomFx_JointCopy(Owner(object), 0);
    RoomMotionParticle* trails[2] = {g_RoomMotionTrailA__motion, g_RoomMotionTrailB};
    const int32_t joints[2] = {kHandA, kHandB};
    for (int k = 0; k < 2; ++k) {
        FieldChainRecord& c = p->chain[k];
        c = FieldChainRecord{};
        c.links = trails[k];
        c.count = kRoomMotionLinks;
        c.depth = 400;
        c.length = 300;
        c.field0C = 2;
        c.field10 = 32;
        c.field11 = 1;
        c.bend = 1;
        // Copied before the translation is set: the chain takes its direction from the owner's
        // matrix 0 and its place from the hand.
        c.matrix = base;
        const int32_t* t = Hand(object, joints[k]);
        c.matrix.t[0] = t[0];
        c.matrix.t[1] = g_RoomFloorY;
        c.matrix.t[2] = t[2];
        // Called only once the record is complete, as it takes everything, links included, from
        // there.
        FieldFx_BuildParticleChain(&c);
        p->strip[k] = FieldTexturedStrip{trails[k], kRoomMotionLinks, 0, 0, 0, 0};
    }
    // One sound for the pair, placed at the chain under joint 9.
    FieldFx_PlaySoundAtMatrixPosition(&object->prefix, kChainSound, &p->chain[0].matrix);
    return 0;
}

int32_t RoomEffect_UpdateParticleRenderPair(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* p = static_cast<RoomMotionChains*>(data);
    int32_t hit_a = 0, hit_b = 0;
    // The first strip's return value is dropped; the slot's end hangs on the second alone. Both
    // chains are reset with the same life and link count.
    FieldFx_UpdateStripCollision(&p->strip[0], nullptr, &hit_a);
    const int32_t ended = FieldFx_UpdateStripCollision(&p->strip[1], nullptr, &hit_b);
    // Either chain sets the same flag, so both touching the player in one frame count as one hit.
    // The controller applies the reload; nothing is tracked here.
    if (hit_a != 0 || hit_b != 0) {
        if (RoomMotionInitState* c = Controller()) c->hit = 1;
    }
    if (ended != 0) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawParticleRenderPair(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* p = static_cast<RoomMotionChains*>(data);
    // Set once for both strips, so it has to come before the first of them.
    RoomFx_SpriteState(Sheet(), 16, 2, 16, 64);
    FieldFx_DrawTexturedStrip(&p->strip[0]);
    FieldFx_DrawTexturedStrip(&p->strip[1]);
    return 0;
}
