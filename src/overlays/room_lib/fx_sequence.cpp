// The effect sequence class: flickering glows pinned to the joints of the
// owner's model, each with a rising wisp and an occasional sparkle, started
// on a timetable over the joints or all at once, plus drifting motes and an
// effect model for two of its variants. It only decorates, and its execute
// ignores the runtime's results: it runs until the room's script stops it.
#include <iterator>

#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"

using RoomEffectSequenceSprite = RoomFxSpritePacket;

// Working data of id 0. InitEffectSequenceSprites publishes its address as the script context, and
// the other ids reach the owner and the sprite sheet through it with Owner() and Sheet().
struct RoomEffectSequenceState {
    FieldActor* owner;
    GteMatrix matrix0;
    int32_t sheet;
    uint8_t pad[4];
};
// Has to agree with entry 0 of kSizes, the size the runtime is given for id 0.
static_assert(sizeof(RoomEffectSequenceState) == 48);

// One layout for ids 1 to 4, so that InitGlow, CommonStep, SparkleStep and DrawGlow can serve them
// all. The wisp fields are used by ids 1 and 2 only, and minimumHeight by id 4 only.
struct RoomFxPairedSpriteState {
    int16_t x, y, z;  // the wisp or jet
    int16_t velocityX, velocityY, velocityZ;
    int16_t alpha;      // wisp intensity
    int16_t alphaStep;  // wisp size
    int16_t sparkleTimer;
    int16_t sparkleX, sparkleY, sparkleZ;
    int16_t sparkleAlpha;
    int16_t sparkleLife;
    // A third case is 0: CommonStep then neither fades nor counts, so the glow keeps its intensity
    // and stays active. Id 4 is started that way.
    int16_t resourceSelector;  // lifetime in frames, -1 until the class stops
    int16_t active;            // drawn while 1
    int16_t height;            // glow scale
    int16_t width;             // glow intensity
    int16_t phase;             // 0-3: the glow's cell
    int16_t transformIndex;    // the owner joint
    int16_t counter;           // the colour ramp's step, up to 200
    int16_t minimumHeight;     // id 4: the smallest scale
    uint8_t pad[12];
};
static_assert(sizeof(RoomFxPairedSpriteState) == 56);

// State of id 6. Its size equals that of the glow state, but the fields after the velocity mean
// other things, so the glow helpers must not be given one.
struct RoomDriftEffect {
    int16_t x, y, z;
    int16_t vx, vy, vz;
    int16_t timer;     // intensity
    int16_t duration;  // size
    int16_t half14;    // 0 until the first restart
    uint8_t pad[38];
};
static_assert(sizeof(RoomDriftEffect) == 56);

FieldTexturedModel* g_EffectSequenceModel;
RoomEffectSequenceSprite g_EffectSequenceGlowSprite;
RoomEffectSequenceSprite g_EffectSequenceGlowSpriteSecondary;
RoomEffectSequenceSprite g_EffectSequenceSparkleSprite;
RoomEffectSequenceSprite g_EffectSequenceFinalGlowSprite;
const RenderColorRampEntry g_EffectSequenceLimeGlowRamp[] = {{190, 180, 0, 5}, {200, 100, 10, 25}, {80, 40, 20, 255}};
const RenderColorRampEntry g_EffectSequenceAmberGlowRamp[] = {{180, 255, 0, 10}, {160, 200, 10, 25}, {80, 40, 20, 255}};

extern const FieldFxHandler g_RoomEffectSequenceInitList[];
extern const FieldFxHandler g_RoomEffectSequenceUpdateList[];
extern const FieldFxHandler g_RoomEffectSequenceDrawList[];
extern const uint16_t g_RoomEffectSequenceSizes[];

int32_t RoomEffect_InitEffectSequenceSprites(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_ConfigureEffectSequence(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_EffectSequenceNopA(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_InitVariant38(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdatePairedSprite(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawVariant38(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_InitVariant38Pulse(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdatePairedSpriteBurst(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawVariant38Pulse(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_InitVariant290(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdateSparkleHeight(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawVariant290(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_InitVariantD(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdateTransformedSparkle(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawVariantD(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_EffectSequenceNopB(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_EffectSequenceNopC(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawEffectGlow(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_SpawnDriftingEffect(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_UpdateDriftingEffect(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomEffect_DrawScaledEffect(FieldFxObject* object, FieldFxSlot* slot, void* data);

namespace {

using namespace roomfx;

constexpr int32_t kSheetType = 14;
constexpr uint32_t kModelKey = 0x498704;
constexpr int32_t kModelJoint = 13;
constexpr int16_t kJointReach = -240;
constexpr int32_t kFixedFloorCopyY = -1111;

// The script starts the controller, id 0, and ends. All other slots are started from code by
// RoomEffect_ConfigureEffectSequence.
const uint32_t kScript[] = {Start(0), kEnd};

// Indexed by slot id, 0 to 6, with 0xFFFF closing the list. An entry has to cover the struct which
// that id's handlers cast their data to.
constexpr uint16_t kSizes[] = {48, 56, 56, 56, 56, 56, 56, 0xFFFF};
// The largest timetable, variant 4, starts 23 glows and nothing else.
static_assert(RoomFx_SizesFit(kSizes, {1, 0, 23, 0, 0, 0, 0}));

// The values are positions in the init, update, draw and size lists, so renumbering one means
// reordering all four. Id 0 is the controller and has no name here.
enum Kind { kWisp = 1, kJet = 2, kFlare = 3, kJoint13 = 4, kModel = 5, kMote = 6 };

RoomEffectSequenceState* Controller() { return static_cast<RoomEffectSequenceState*>(FieldFx_GetScriptContext()); }
// Takes the owner that id 0 stored, and looks it up from the object when no context has been set.
FieldActor* Owner(FieldFxObject* object) {
    const RoomEffectSequenceState* c = Controller();
    return c != nullptr ? c->owner : RoomFx_Owner(object);
}
int32_t Sheet() {
    const RoomEffectSequenceState* c = Controller();
    return c != nullptr ? c->sheet : -1;
}

// Narrows the joint's 32-bit translation to 16 bits, so a coordinate outside -32768 to 32767 would
// wrap.
GteShortVector JointTranslation(FieldFxObject* object, int32_t joint) {
    const int32_t* t = RoomFx_Joint(Owner(object), joint)->translation;
    return GteShortVector{int16_t(t[0]), int16_t(t[1]), int16_t(t[2]), 0};
}
// Joint 13's point, 240 units along its -y axis.
GteShortVector ReachPoint(FieldFxObject* object) {
    // The offset goes through the joint's whole matrix, so the point swings as the joint turns.
    // Ids 4 and 6 use it as their origin.
    return RoomFx_Transform(RoomFx_JointCopy(Owner(object), kModelJoint), GteShortVector{0, kJointReach, 0, 0});
}

// Passes two arguments to the new slot through script registers 1 and 2, which InitGlow reads
// back. Each call overwrites them, so an init handler has to copy what it needs. Most ids take r1
// as the joint and r2 as the lifetime; id 4 takes r1 as its scale.
void StartGlow(FieldFxObject* object, int id, int32_t r1, int32_t r2) {
    if (int32_t* r = FieldFx_RegPtr(1)) *r = r1;
    if (int32_t* r = FieldFx_RegPtr(2)) *r = r2;
    FieldFx_StartSlot(object, uint8_t(id), g_RoomEffectSequenceSizes, g_RoomEffectSequenceInitList);
}

// Common start of ids 1 to 4. The scale and the wisp fields are left to each id's own init or
// first update.
void InitGlow(RoomFxPairedSpriteState* g) {
    g->transformIndex = int16_t(RoomFx_Reg(1));
    g->resourceSelector = int16_t(RoomFx_Reg(2));
    g->active = 1;
    g->phase = 0;
    g->counter = 0;
    g->sparkleLife = 0;
    g->sparkleAlpha = 0;
    // An endless glow starts dark and CommonStep brings it up by 8 a frame, reaching 128 after 16
    // frames. A timed one starts at full intensity.
    g->width = g->resourceSelector == -1 ? 0 : 128;
}

// Phase, ramp step, lifetime and intensity, the same for ids 1-4.
void CommonStep(RoomFxPairedSpriteState* g) {
    // Cycles 0, 1, 2, 3; DrawGlow doubles it into the codes 0, 2, 4 and 6.
    g->phase = int16_t((g->phase + 1) % 4);
    if (g->counter < 200) ++g->counter;
    if (g->resourceSelector == -1) {
        g->width = int16_t(g->width + 8 > 128 ? 128 : g->width + 8);
    } else if (g->resourceSelector > 0) {
        // The fade covers the last 31 frames. A lifetime of 80 holds 128 for 49 frames and then
        // loses 4 a frame, down to 4. A lifetime of 20 fades from the start and is still at 48
        // when it is switched off.
        if (g->resourceSelector <= 31) g->width = int16_t(g->width - 4 < 0 ? 0 : g->width - 4);
        // Expiry only stops the drawing. The slot stays, and its update goes on running with the
        // lifetime at 0.
        if (--g->resourceSelector == 0) g->active = 0;
    }
}

// Starts a sparkle at the given point, or moves the running one. The restart falls through to the
// step below, so a new sparkle has already risen and dimmed once before it is first drawn.
void SparkleStep(RoomFxPairedSpriteState* g, const GteShortVector& at, int id, int32_t age) {
    bool restart = false;
    // Also true at age 0, but DrawGlow hides sparkles up to age 90, so the first one seen on a
    // wisp glow starts at frame 300. The timed glows of variant 1 are gone long before that.
    if (id == kWisp) restart = age % 300 == 0;
    // A random start, about once in 200 frames, keeps glows that began on the same frame from
    // sparkling together. It may also cut short a sparkle that is still rising.
    if (id == kJet || id == kFlare) restart = RoomFx_Rand() % 200 == 0;
    if (id == kJoint13) restart = RoomFx_Rand() % 400 == 0;
    if (restart) {
        g->sparkleX = at.vx;
        g->sparkleY = at.vy;
        g->sparkleZ = at.vz;
        if (id == kJoint13) {
            // Scatters the start by -30 to 29 units in x and z, as the id 4 glows share a single
            // origin.
            g->sparkleX = int16_t(g->sparkleX + RoomFx_Rand() % 60 - 30);
            g->sparkleZ = int16_t(g->sparkleZ + RoomFx_Rand() % 60 - 30);
        }
        g->sparkleAlpha = 255;
        g->sparkleLife = 20;
    }
    if (g->sparkleLife > 0) {
        // Upward is -y here. The rise per frame is 5 to 24 units for the wisp, 2 to 6 for the jet
        // and 10 to 29 for the other two.
        const int32_t rise = id == kWisp ? RoomFx_Rand() % 20 + 5 : id == kJet ? RoomFx_Rand() % 5 + 2
                                                                               : RoomFx_Rand() % 20 + 10;
        g->sparkleY = int16_t(g->sparkleY - rise);
        // Twenty steps of 8 take the intensity from 255 to 95. It doesn't reach zero; the sparkle
        // vanishes when its life runs out.
        g->sparkleAlpha = int16_t(g->sparkleAlpha - 8);
        --g->sparkleLife;
    }
}

// Random walk of the glow's scale. Below limit it grows by 0 to grow - 1, once past above it also
// shrinks by 0 to shrink - 1, and from limit on it only shrinks. With 1000, 50, 500, 30 it gains
// about 24 a frame up to 500, about 10 a frame up to 1000, and then hovers there with a peak of
// 1048.
void Wobble(RoomFxPairedSpriteState* g, int32_t limit, int32_t grow, int32_t above, int32_t shrink) {
    if (g->height < limit) {
        g->height = int16_t(g->height + RoomFx_Rand() % grow);
        if (g->height > above) g->height = int16_t(g->height - RoomFx_Rand() % shrink);
    } else {
        g->height = int16_t(g->height - RoomFx_Rand() % shrink);
    }
}

// What differs between the ids when DrawGlow draws them: three sets of scales, the choice of ramp,
// and half_width, which halves the intensity of the standing glow but not of its floor copy.
struct GlowLook {
    int32_t sx, sy, sz;          // glow scale
    int32_t floor_x, floor_y, floor_z;
    int32_t sparkle[3];
    bool lime_when_unlimited;
    bool half_width;
};

// Draws the glow, its floor copy and, if one is running, the sparkle. The caller sets the sprite
// state first. The packet is a shared global, so its colour, cell and intensity are written anew
// for each glow, and it is left holding the floor copy's values.
void DrawGlow(FieldFxObject* object, const RoomFxPairedSpriteState* g, int id, int32_t age, GteShortVector at,
              const GlowLook& look, RoomEffectSequenceSprite* glow) {
    const GteShortVector j = JointTranslation(object, g->transformIndex);
    // Lime is for endless glows of the ids that ask for it, 1 and 2. A timed glow, and ids 3 and 4
    // at any time, use amber.
    const RenderColorRampEntry* ramp = look.lime_when_unlimited && g->resourceSelector == -1
                                           ? g_EffectSequenceLimeGlowRamp
                                           : g_EffectSequenceAmberGlowRamp;
    RenderColor colour{};
    FieldFx_InterpolateColorRamp(ramp, uint32_t(g->counter), &colour);
    glow->r = colour.r;
    glow->g = colour.g;
    glow->b = colour.b;
    glow->code = uint8_t(2 * g->phase);
    glow->depth = uint16_t(look.half_width ? g->width / 2 : g->width);
    GteMatrix m = RoomFx_At(at.vx, at.vy, at.vz);
    RoomFx_Scale(&m, look.sx, look.sy, look.sz);
    RoomFx_DrawPacket(*glow, &m, 1);
    // The packet is reused for the floor copy, so this must stay after the first draw. The floor
    // copy has one fixed cell, so it doesn't flicker through the phases.
    glow->code = 8;
    glow->depth = uint16_t(g->width / 4);
    // Placed under the joint itself, not under the point in at, so the jitter given to the glow
    // doesn't shake its floor copy.
    GteMatrix floor = RoomFx_FlatAt(1024, j.vx, id == kJoint13 ? kFixedFloorCopyY : g_RoomFloorY, j.vz);
    RoomFx_Scale(&floor, look.floor_x, look.floor_y, look.floor_z);
    RoomFx_DrawPacket(*glow, &floor, 0);
    if (age > 90 && g->sparkleLife > 0) {
        // Only the intensity changes between sparkles; the packet's colour stays as set at init.
        g_EffectSequenceSparkleSprite.depth = uint16_t(g->sparkleAlpha < 0 ? 0 : g->sparkleAlpha);
        GteMatrix s = RoomFx_At(g->sparkleX, g->sparkleY, g->sparkleZ);
        RoomFx_Scale(&s, look.sparkle[0], look.sparkle[1], look.sparkle[2]);
        RoomFx_DrawPacket(g_EffectSequenceSparkleSprite, &s, 0);
    }
}

// Has to run after DrawGlow, since the blend mode set here would otherwise apply to the glow
// sprites as well. The caller chooses the width; the height follows the wisp's growing size.
void DrawWisp(const RoomFxPairedSpriteState* g, int32_t sx) {
    FieldFx_SetSpriteBlendMode(3);
    // The field is unsigned, so an intensity of -4 would turn into 65532 without the clamp.
    g_EffectSequenceFinalGlowSprite.depth = uint16_t(g->alpha < 0 ? 0 : g->alpha);
    GteMatrix m = RoomFx_At(g->x, g->y, g->z);
    RoomFx_Scale(&m, sx, g->alphaStep, g->alphaStep);
    RoomFx_DrawPacket(g_EffectSequenceFinalGlowSprite, &m, 1);
}

// Shifts x and z by -10 to 9 units. It is called while drawing and works on a copy, so the shake
// never builds up in the state.
GteShortVector Jittered(GteShortVector at) {
    at.vx = int16_t(at.vx + RoomFx_Rand() % 20 - 10);
    at.vz = int16_t(at.vz + RoomFx_Rand() % 20 - 10);
    return at;
}

void EffectSequenceNop6() {}
int32_t RoomEffect_EffectSequenceRegister(PmSlotHeader* slot) {
    FieldFx_Register(reinterpret_cast<FieldFxObject*>(slot), g_RoomEffectSequenceDrawList);
    return 0;
}
// The runtime's results are ignored: the class never closes itself.
int32_t RoomEffect_EffectSequenceStart(PmSlotHeader* slot) {
    auto* object = reinterpret_cast<FieldFxObject*>(slot);
    // Updates come before the script, so a slot that the script starts in this call gets its first
    // update in the next one.
    FieldFx_UpdateSlots(object, g_RoomEffectSequenceUpdateList);
    FieldFx_RunScript(object, g_RoomEffectSequenceInitList, g_RoomEffectSequenceSizes);
    return 0;
}
// The process manager frees the slot after the stop; nothing is cleared on
// the owner.
int32_t RoomEffect_EffectSequenceNop5(PmSlotHeader*) { return 0; }

}  // namespace

const RoomObjectScript g_RoomScript = {kScript, uint16_t(std::size(kScript))};
// The three handler lists share the order of kSizes. Id 5 has no state to set up or advance, and
// id 0 draws nothing, so those places hold no-ops to keep the indexes aligned.
const FieldFxHandler g_RoomEffectSequenceInitList[] = {
    RoomEffect_InitEffectSequenceSprites, RoomEffect_InitVariant38,      RoomEffect_InitVariant38Pulse,
    RoomEffect_InitVariant290,            RoomEffect_InitVariantD,       RoomEffect_EffectSequenceNopB,
    RoomEffect_SpawnDriftingEffect};
const FieldFxHandler g_RoomEffectSequenceUpdateList[] = {
    RoomEffect_ConfigureEffectSequence, RoomEffect_UpdatePairedSprite,        RoomEffect_UpdatePairedSpriteBurst,
    RoomEffect_UpdateSparkleHeight,     RoomEffect_UpdateTransformedSparkle, RoomEffect_EffectSequenceNopC,
    RoomEffect_UpdateDriftingEffect};
const FieldFxHandler g_RoomEffectSequenceDrawList[] = {
    RoomEffect_EffectSequenceNopA, RoomEffect_DrawVariant38, RoomEffect_DrawVariant38Pulse, RoomEffect_DrawVariant290,
    RoomEffect_DrawVariantD,       RoomEffect_DrawEffectGlow, RoomEffect_DrawScaledEffect};
// Copied entry by entry from kSizes, so the list used at run time is the one the static_assert has
// checked. A new id needs an entry in both.
const uint16_t g_RoomEffectSequenceSizes[] = {kSizes[0], kSizes[1], kSizes[2], kSizes[3],
                                              kSizes[4], kSizes[5], kSizes[6], kSizes[7]};

const PmCommand g_RoomEffectSequenceHandlers = {RoomLib_ClassNop0,
                                                RoomLib_PlantScript,
                                                RoomLib_Spawn6,
                                                RoomEffect_EffectSequenceRegister,
                                                RoomEffect_EffectSequenceStart,
                                                RoomEffect_EffectSequenceNop5,
                                                EffectSequenceNop6};

// Clears the globals shared by all objects of this class. Until the next init the model pointer is
// null and id 5 draws nothing.
void RoomEffect_ResetEffectSequenceState() {
    g_EffectSequenceModel = nullptr;
    g_EffectSequenceGlowSprite = {};
    g_EffectSequenceGlowSpriteSecondary = {};
    g_EffectSequenceSparkleSprite = {};
    g_EffectSequenceFinalGlowSprite = {};
}

// Runs first, as the script starts id 0 alone. It sets the context, the sheet, the variant and the
// packets that the other handlers depend on.
int32_t RoomEffect_InitEffectSequenceSprites(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* c = static_cast<RoomEffectSequenceState*>(data);
    FieldFx_SetScriptContext(c);
    c->owner = RoomFx_Owner(object);
    c->matrix0 = RoomFx_JointCopy(c->owner, 0);
    c->sheet = RoomFx_Sheet(kSheetType);
    const int32_t variant = RoomFx_Var(0);
    // The variant is kept in one byte of the object, where ConfigureEffectSequence reads it each
    // frame.
    object->prefix.owner_kind = uint8_t(variant);
    g_EffectSequenceModel = RoomFx_RoomModel(kModelKey);
    const int16_t offset = variant == 2 || variant == 5 ? -100 : 1;
    // The two glow packets get their colour and cell again from DrawGlow on each draw, so the
    // values given here don't show. The sparkle and the wisp packet keep their colours.
    g_EffectSequenceGlowSprite = RoomFx_Packet(128, 64, 32, 0, 0, offset, 128);
    g_EffectSequenceGlowSpriteSecondary = RoomFx_Packet(128, 64, 32, 0x80, 3, -100, 128);
    g_EffectSequenceSparkleSprite = RoomFx_Packet(128, 32, 16, 0, 0, 2, 128);
    g_EffectSequenceFinalGlowSprite = RoomFx_Packet(144, 144, 144, 8, 2, 2, 128);
    return 0;
}

// The timetable. It runs each frame on the controller's own counter and starts glows when their
// frame comes up. A variant outside 0 to 5 starts nothing.
int32_t RoomEffect_ConfigureEffectSequence(FieldFxObject* object, FieldFxSlot* slot, void*) {
    // Variant 0 lights one joint every 10 frames: joint 0 at frame 0, joint 15 at frame 30, and
    // joint 17, the last of the 14, at frame 130.
    static constexpr int16_t kWispJoints[] = {0, 10, 8, 15, 4, 18, 2, 9, 3, 19, 20, 22, 12, 17};
    // Rows are start frame, joint and lifetime. Joints 5 and 6 take turns every 3 frames with
    // shorter and shorter lives, so by frame 12 three glows overlap on joint 5.
    static constexpr int16_t kTimed[][3] = {{0, 5, 80}, {3, 6, 80}, {6, 5, 40}, {9, 6, 40}, {12, 5, 20}, {15, 6, 20}};
    // Ten joints appear twice and carry two glows each; 2, 21 and 22 appear once. That makes the
    // 23 slots counted in the size check above, which must be raised if the list grows.
    static constexpr int16_t kJetJoints[] = {2,  4, 6, 8, 10, 12, 14, 16, 17, 18, 20, 22,
                                             4,  6, 8, 10, 12, 14, 16, 17, 18, 20, 21};
    const int32_t f = slot->counter;
    switch (object->prefix.owner_kind) {
        case 0:
            if (f % 10 == 0 && f / 10 < int32_t(std::size(kWispJoints))) StartGlow(object, kWisp, kWispJoints[f / 10], -1);
            break;
        case 1:
            for (const auto& t : kTimed)
                if (t[0] == f) StartGlow(object, kWisp, t[1], t[2]);
            break;
        case 2:
        case 5:
            if (f == 0) {
                static constexpr int16_t kScales2[] = {800, 700, 600, 500, 300, 300, 200, 100};
                static constexpr int16_t kScales5[] = {1000, 800, 600, 500, 400, 300, 200, 100};
                // Motes and the model ignore the registers, so register 1 is simply written back
                // with its own value.
                for (int i = 0; i < 6; ++i) StartGlow(object, kMote, RoomFx_Reg(1), 0);
                StartGlow(object, kModel, RoomFx_Reg(1), 0);
                const int16_t* scales = object->prefix.owner_kind == 2 ? kScales2 : kScales5;
                // Eight glows stacked on one point, from the largest to the smallest. Here the
                // first argument is the scale, not a joint, and the 0 means no countdown.
                for (int i = 0; i < 8; ++i) StartGlow(object, kJoint13, scales[i], 0);
            }
            break;
        case 3:
            if (f == 0) {
                // The odd joints 1 to 21 and the even joints 0 to 8, 16 glows in all, started on
                // the same frame.
                for (int j = 1; j <= 21; j += 2) StartGlow(object, kFlare, j, -1);
                for (int j = 0; j <= 8; j += 2) StartGlow(object, kFlare, j, -1);
            }
            break;
        case 4:
            if (f == 0)
                for (int16_t j : kJetJoints) StartGlow(object, kJet, j, -1);
            break;
        default:
            break;
    }
    RoomFx_DoneWhenLast(slot);
    return 0;
}

int32_t RoomEffect_EffectSequenceNopA(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t RoomEffect_EffectSequenceNopB(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t RoomEffect_EffectSequenceNopC(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// ---- id 1, the wisp glow

int32_t RoomEffect_InitVariant38(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* g = static_cast<RoomFxPairedSpriteState*>(data);
    InitGlow(g);
    // An endless glow grows from nothing. A timed one starts at full intensity and so gets a
    // visible scale at once.
    g->height = int16_t(g->resourceSelector == -1 ? 0 : 56);
    return 0;
}

// Advances the glow, its sparkle and a wisp that leaves the joint every 30 frames. The wisp fields
// get their first values here at counter 0, not in the init.
int32_t RoomEffect_UpdatePairedSprite(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<RoomFxPairedSpriteState*>(data);
    const GteShortVector j = JointTranslation(object, g->transformIndex);
    CommonStep(g);
    SparkleStep(g, j, kWisp, slot->counter);
    // Over the 29 steps between restarts the wisp rises 145 units, its size goes from 210 to 1950
    // and its intensity from 124 to 8, so it is nearly invisible when it jumps back to the joint.
    if (slot->counter % 30 == 0) {
        g->x = j.vx;
        g->y = j.vy;
        g->z = j.vz;
        g->velocityX = g->velocityZ = 0;
        g->velocityY = -5;
        g->alpha = 124;
        g->alphaStep = 210;
    } else {
        g->x = int16_t(g->x + g->velocityX);
        g->y = int16_t(g->y + g->velocityY);
        g->z = int16_t(g->z + g->velocityZ);
        g->alphaStep = int16_t(g->alphaStep + 60);
        g->alpha = int16_t(g->alpha - 4);
    }
    Wobble(g, 1000, 50, 500, 30);
    return 0;
}

int32_t RoomEffect_DrawVariant38(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<RoomFxPairedSpriteState*>(data);
    if (g->active == 0) return 0;
    RoomFx_SpriteState(Sheet(), 16, 2, 32, 32);
    GteShortVector at = JointTranslation(object, g->transformIndex);
    // Lifts the glow 100 units above the joint. The wisp and the sparkle start from the joint
    // itself.
    at.vy = int16_t(at.vy - 100);
    const int32_t s = g->height;
    DrawGlow(object, g, kWisp, slot->counter, at, GlowLook{s, s, s, s, s, s, {150, 300, 300}, true, false},
             &g_EffectSequenceGlowSprite);
    // Holds back the first wisp, so none is seen while the glow is still growing. Half the size as
    // width makes it a narrow column.
    if (slot->counter > 30) DrawWisp(g, g->alphaStep / 2);
    return 0;
}

// ---- id 2, the jet glow

int32_t RoomEffect_InitVariant38Pulse(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* g = static_cast<RoomFxPairedSpriteState*>(data);
    InitGlow(g);
    g->height = int16_t(g->resourceSelector == -1 ? 0 : 56);
    // The first jet has an intensity but no place yet: it is not drawn
    // until it restarts at the joint.
    g->alpha = int16_t(RoomFx_Rand() % 40);
    // Zero marks a jet that has not been placed yet. The update sets -8 on the first restart, and
    // the draw handler tests for this.
    g->velocityY = 0;
    return 0;
}

int32_t RoomEffect_UpdatePairedSpriteBurst(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<RoomFxPairedSpriteState*>(data);
    const GteShortVector j = JointTranslation(object, g->transformIndex);
    CommonStep(g);
    SparkleStep(g, j, kJet, slot->counter);
    // The restart follows the intensity, not the frame count. A start value of 40 to 127, falling
    // by 4, gives 11 to 33 frames between restarts, so glows sharing a joint drift out of step.
    if (g->alpha <= 0) {
        g->x = j.vx;
        g->y = j.vy;
        g->z = j.vz;
        g->velocityX = g->velocityZ = 0;
        g->velocityY = -8;
        g->alpha = int16_t(RoomFx_Rand() % 88 + 40);
        g->alphaStep = 150;
    } else {
        g->x = int16_t(g->x + g->velocityX);
        g->y = int16_t(g->y + g->velocityY);
        g->z = int16_t(g->z + g->velocityZ);
        // Grows by 50 to 79 a frame, so two jets of equal intensity still differ in size.
        g->alphaStep = int16_t(g->alphaStep + RoomFx_Rand() % 30 + 50);
        g->alpha = int16_t(g->alpha - 4);
    }
    Wobble(g, 500, 20, 400, 15);
    return 0;
}

int32_t RoomEffect_DrawVariant38Pulse(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<RoomFxPairedSpriteState*>(data);
    if (g->active == 0) return 0;
    RoomFx_SpriteState(Sheet(), 16, 2, 32, 32);
    const GteShortVector at = Jittered(JointTranslation(object, g->transformIndex));
    const int32_t s = g->height;
    // The standing glow is half as high as it is wide and half as bright, while its floor copy is
    // twice as wide in x and z.
    DrawGlow(object, g, kJet, slot->counter, at, GlowLook{s, s / 2, s, 2 * s, s, 2 * s, {70, 120, 70}, true, true},
             &g_EffectSequenceGlowSprite);
    // Skipped until the first restart, as x, y and z have not been set before it.
    if (g->velocityY != 0) DrawWisp(g, g->alphaStep);
    return 0;
}

// ---- id 3, the flaring glow

int32_t RoomEffect_InitVariant290(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* g = static_cast<RoomFxPairedSpriteState*>(data);
    InitGlow(g);
    // Already large at the start; what fades in is the intensity, since variant 3 starts these
    // glows as endless.
    g->height = 656;
    return 0;
}

// Swells towards 1300 during the first 31 updates, then sinks to a lasting 500.
int32_t RoomEffect_UpdateSparkleHeight(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<RoomFxPairedSpriteState*>(data);
    CommonStep(g);
    SparkleStep(g, JointTranslation(object, g->transformIndex), kFlare, slot->counter);
    if (slot->counter <= 30) {
        Wobble(g, 1300, 60, 1100, 40);
    } else {
        // The two random steps together lose about 9 units a frame, so the way down from 1200 to
        // 500 takes some 80 frames. The floor of 500 then keeps the glow alight, trembling by a
        // unit or so.
        g->height = int16_t(g->height - RoomFx_Rand() % 20);
        g->height = int16_t(g->height + RoomFx_Rand() % 2);
        if (g->height < 500) g->height = 500;
    }
    return 0;
}

int32_t RoomEffect_DrawVariant290(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<RoomFxPairedSpriteState*>(data);
    if (g->active == 0) return 0;
    RoomFx_SpriteState(Sheet(), 16, 2, 32, 32);
    const GteShortVector at = Jittered(JointTranslation(object, g->transformIndex));
    const int32_t s = g->height;
    DrawGlow(object, g, kFlare, slot->counter, at, GlowLook{s, s, s, 2 * s, s, 4 * s, {70, 120, 70}, false, false},
             &g_EffectSequenceGlowSprite);
    return 0;
}

// ---- id 4, the glow on joint 13

int32_t RoomEffect_InitVariantD(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* g = static_cast<RoomFxPairedSpriteState*>(data);
    InitGlow(g);
    // Register 1 holds the scale for this id, which InitGlow has just stored as the joint. That is
    // why transformIndex is replaced below; DrawGlow uses it to look up a joint.
    g->minimumHeight = int16_t(RoomFx_Reg(1));
    g->height = g->minimumHeight;
    g->transformIndex = kModelJoint;
    g->width = 128;
    return 0;
}

int32_t RoomEffect_UpdateTransformedSparkle(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<RoomFxPairedSpriteState*>(data);
    CommonStep(g);
    SparkleStep(g, ReachPoint(object), kJoint13, slot->counter);
    // A step of -15 to 14, slightly downward on average, so the scale keeps falling back to its
    // minimum and flickers just above it.
    g->height = int16_t(g->height + RoomFx_Rand() % 30 - 15);
    if (g->height < g->minimumHeight) g->height = g->minimumHeight;
    return 0;
}

int32_t RoomEffect_DrawVariantD(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* g = static_cast<RoomFxPairedSpriteState*>(data);
    if (g->active == 0) return 0;
    RoomFx_SpriteState(Sheet(), 16, 2, 64, 64);
    FieldFx_SetSpriteCellSize(32, 32);
    GteShortVector at = Jittered(ReachPoint(object));
    // Larger glows of the stack stand higher: a scale of 800 lifts by 50 units, one of 100 by 6.
    at.vy = int16_t(at.vy - g->minimumHeight / 16);
    const int32_t s = g->height;
    DrawGlow(object, g, kJoint13, slot->counter, at,
             GlowLook{3 * (s / 4), s, 3 * (s / 4), s, s, s, {70, 120, 70}, false, false},
             &g_EffectSequenceGlowSpriteSecondary);
    return 0;
}

// ---- id 5, the effect model

int32_t RoomEffect_DrawEffectGlow(FieldFxObject* object, FieldFxSlot*, void*) {
    FieldTexturedModel* model = g_EffectSequenceModel;
    // A room without the model shows the rest of the effect.
    if (model == nullptr) return 0;
    GteMatrix m = RoomFx_JointCopy(Owner(object), kModelJoint);
    // The point is worked out before the matrix is scaled. With 4096 as 1.0, a y scale of 3096
    // would otherwise shorten the reach of 240 to about 181.
    const GteShortVector at = RoomFx_Transform(m, GteShortVector{0, kJointReach, 0, 0});
    RoomFx_Scale(&m, 5000, 3096, 5000);
    // Replaces the joint's own translation, so the model sits at the reach point and keeps only
    // the joint's rotation.
    m.t[0] = at.vx;
    m.t[1] = at.vy;
    m.t[2] = at.vz;
    FieldFx_ModelScrollUv(model, 0, 0);
    FieldFx_ModelSetDepthBias(-10);
    RoomFx_ModelTexture(false, 1, 832, 256, 16, 471);
    FieldFx_ModelSetSemiTrans(0);
    RoomFx_DrawModelTinted(model, &m, 128);
    return 0;
}

// ---- id 6, the drifting mote

int32_t RoomEffect_SpawnDriftingEffect(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* d = static_cast<RoomDriftEffect*>(data);
    const GteShortVector at = ReachPoint(object);
    d->x = at.vx;
    d->y = at.vy;
    d->z = at.vz;
    d->vx = d->vz = 0;
    d->vy = -8;
    d->timer = int16_t(RoomFx_Rand() % 80 + 80);
    d->duration = 150;
    d->half14 = 0;
    return 0;
}

// Moves the mote first and then tests its intensity, so a spent mote is back at its origin within
// the same update and is not drawn at zero.
int32_t RoomEffect_UpdateDriftingEffect(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* d = static_cast<RoomDriftEffect*>(data);
    d->x = int16_t(d->x + d->vx);
    d->y = int16_t(d->y + d->vy);
    d->z = int16_t(d->z + d->vz);
    d->duration = int16_t(d->duration + RoomFx_Rand() % 30 + 50);
    d->timer = int16_t(d->timer - 4);
    if (d->timer <= 0) {
        const GteShortVector at = ReachPoint(object);
        d->x = at.vx;
        // Restarts 30 units lower than the first spawn, as +y points down. The new intensity of 40
        // to 127 lasts 10 to 32 updates.
        d->y = int16_t(at.vy + 30);
        d->z = at.vz;
        d->timer = int16_t(RoomFx_Rand() % 88 + 40);
        d->duration = 150;
        d->half14 = 1;
    }
    return 0;
}

int32_t RoomEffect_DrawScaledEffect(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* d = static_cast<RoomDriftEffect*>(data);
    RoomFx_SpriteState(Sheet(), 16, 3, 32, 32);
    // The wisps share this packet and rely on the offset from the init. The variants that start
    // motes start no wisps, so within one object the two don't clash.
    g_EffectSequenceFinalGlowSprite.offset = -101;
    g_EffectSequenceFinalGlowSprite.depth = uint16_t(d->timer < 0 ? 0 : d->timer);
    // The division comes first and truncates: a size of 150 gives 37 * 3 = 111.
    const int32_t s = 3 * (d->duration / 4);
    GteMatrix m = RoomFx_At(d->x, d->y, d->z);
    RoomFx_Scale(&m, s, s, s);
    RoomFx_DrawPacket(g_EffectSequenceFinalGlowSprite, &m, 1);
    return 0;
}
