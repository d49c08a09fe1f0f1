// The drop field class: a monster rains glowing drops from its body. A
// column of sixteen drops falls from a point on the monster, discs flash at
// its body as each column starts, four coloured sparks drift off it and
// eight sparks rise meanwhile. In variant 1 the column is released drop by
// drop and the first released drop splashes on the floor: flashes, rings
// and a spreading ring of embers that fly out, land and burn out. Anything
// of it that touches the player lets the monster's attack connect, at most
// once every 150 frames.
#include <iterator>

#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"

// Data of the controller slot, which the script starts first. Its init publishes the pointer
// through FieldFx_SetScriptContext, and the other handlers reach it through Controller(). The
// tuning values are read from the script variables once, at init, so a variable changed later does
// not reach embers that start afterwards.
struct RoomDropFieldState {
    FieldActor* link;
    GteMatrix matrix0;  // the owner's model matrix 0
    GteMatrix matrix1;  // its matrix 5
    int32_t asset;
    int16_t holdFrames;  // reload
    int16_t holdTimer;   // cooldown
    // Raised by Hit() when a drop or an ember touches the player, and passed by address to
    // RoomFx_TickContact in the controller's tick.
    int16_t hit;
    // 0 gives a splash eight embers; any other value gives six.
    int16_t particlePattern;
    // Growth of the ember ring's radius step per frame, in 4096ths of the step itself.
    int32_t radiusRate;
    // Added to the embers' 16.16 vertical speed after a multiplication by 256, so a value of 256
    // means one unit per frame more each frame.
    int32_t fallRate;
    // Despite its name this seeds the embers' outward speed, not their fall: InitStagedMotion
    // shifts it left by 8 into the 20.12 radiusStep. A value of 16 becomes 4096, one unit per
    // frame.
    int32_t initialFallStep;
};
// The sum holds with an eight-byte pointer: 8 + 64 for the two matrices + 4 + 8 for the four
// shorts + 12 = 96. The slot size in kSizes has to change together with it.
static_assert(sizeof(RoomDropFieldState) == 96);

struct RoomDropFieldDrops {
    // 1 while the drop is in play. It goes to 0 when the drop is released in variant 1 or drawn
    // outside the floor area, and is not set again.
    uint8_t flag[16];
    int16_t height[16];  // intensity
    int16_t scale[16];
    GteShortVector pos[16];  // in the column's frame
    // Copied from the controller's snapshot, so a column started late still falls from where the
    // owner stood when the effect began, not from where it stands now.
    GteMatrix anchor;        // matrix 0 at start
    int16_t h180;            // the column's yaw
    int16_t h182;            // the first release step
    int16_t h184;            // drops released so far
    // The fields before it take 16 + 32 + 32 + 128 + 32 + 6 = 246 bytes; 146 more reach the 392 of
    // the slot. A new field has to be taken out of this padding.
    uint8_t pad[146];
};
static_assert(sizeof(RoomDropFieldDrops) == 392);

// Holds a position alone; the splash's schedule runs entirely off the slot's frame counter.
struct RoomDropFieldCascade {
    int16_t x, y, z;
    uint8_t pad[2];
};
static_assert(sizeof(RoomDropFieldCascade) == 8);

// Flash, animated flash and smoke puff.
struct RoomDropFieldSprite {
    int16_t x, y, z;
    int16_t rotation[3];
    int16_t scale;
    int16_t depth;
    int16_t phase;  // flash: 1 grows, 0 shrinks; animated flash: the frame
    uint8_t pad[6];
};
static_assert(sizeof(RoomDropFieldSprite) == 24);

struct RoomDropFieldPuff {
    int16_t x, y, z;
    int16_t rotation[3];
    int16_t scale;
    int16_t depth;
    uint8_t pad[4];
};
static_assert(sizeof(RoomDropFieldPuff) == 20);

struct RoomRingPairState {
    int16_t x, y, z;
    int16_t scale;
    int16_t secondaryScale;
    int16_t depth;
    int16_t secondaryScaleStep;
    uint8_t pad[10];
};
static_assert(sizeof(RoomRingPairState) == 24);

// State of one splash's embers. The vertical speed and the radius step are shared by the whole
// ring, while position, heading, radius and state are kept per ember. Entries from count upward
// are initialised but neither updated nor drawn.
struct RoomStagedMotionState {
    int16_t x, y, z;
    int16_t count;  // embers used: 8 or 6
    int32_t record[8][3];  // offset from the centre, 16.16
    int16_t phase[8];      // roll
    int16_t angle[8];      // heading about the centre
    int32_t radius[8];     // 20.12
    // A landed ember counts up by one per frame from 2, so the value is also its burn age, which
    // picks the sprite frame and the model's size.
    int16_t kind[8];       // 0 dead, 1 flying, 2 and above landed
    int16_t depth[8];
    int32_t fallStep;  // 16.16 vertical speed
    int32_t radiusStep;
    int16_t size;
    // Embers still to finish; the ring ends when it reaches 0. Whoever changes count after the
    // init must set this to the same number.
    int16_t remaining;
    uint8_t pad[28];
};
static_assert(sizeof(RoomStagedMotionState) == 240);

// The matrix is refreshed from the owner's joint on each update, so the discs follow the body,
// unlike the sparks and the column, which keep a fixed matrix.
struct RoomBeamPair {
    GteMatrix matrix;
    int16_t scale;
    int16_t brightness;
    uint8_t pad[20];
};
static_assert(sizeof(RoomBeamPair) == 56);

struct RoomFourSpriteState {
    GteMatrix placement;
    uint8_t color[4][3];
    int16_t position[4][3];
    int16_t velocity[4][3];
    int16_t scale[4];
    int16_t depth[4];
    uint8_t pad[24];
};
static_assert(sizeof(RoomFourSpriteState) == 132);

struct RoomEightParticleState {
    int16_t activeCount;
    int16_t position[8][3];
    int16_t velocity[8][3];
    uint16_t scale[8];
    int16_t fade[8];
    // Frames since the spark was emitted. It restarts at 0 with each emission and stays at 15 or
    // below while the spark is drawn.
    int16_t angle[8];  // the colour-ramp step
    int16_t active[8];
    uint8_t pad[26];
};
static_assert(sizeof(RoomEightParticleState) == 188);

FieldTexturedModel* g_RoomDropFieldModel;
// Entries 0 and 1 belong to the splash rings, 2 and 3 to the source discs. They are shared by all
// running slots of those kinds, so a draw sets the intensity anew just before drawing.
FieldRingGeometry g_RoomDropFieldRings[4];
// The sprite packets are templates filled by the controller's init and shared between slots. Draw
// code overwrites fields in place, so a field that varies has to be written before each draw and
// must not be assumed to hold its initial value.
RoomFxSpritePacket g_RoomDropFieldDropSprite;
RoomFxSpritePacket g_RoomDropFieldSpinSprite;
RoomFxSpritePacket g_RoomDropFieldDoubleSprite;
RoomFxSpritePacket g_RoomDropFieldModelSprite;
RoomFxSpritePacket g_RoomDropFieldMotionSprite;
RoomFxSpritePacket g_RoomDropFieldQuadSprite;
RoomFxSpritePacket g_RoomDropFieldParticleSprite;
const RenderColorRampEntry g_RoomDropFieldParticleFrames[] = {
    {250, 180, 100, 10}, {180, 120, 10, 25}, {80, 40, 20, 10}, {40, 0, 0, 10}, {0, 0, 0, 255}};

// One signature for all handlers, so that they fit the FieldFxHandler tables. They are declared
// ahead because the tables are defined before the bodies.
#define ROOM_DROP_HANDLER(name) int32_t name(FieldFxObject* object, FieldFxSlot* slot, void* data)
ROOM_DROP_HANDLER(RoomEffect_DropFieldInit);
ROOM_DROP_HANDLER(RoomEffect_DropFieldTick);
ROOM_DROP_HANDLER(RoomEffect_DropFieldNop);
ROOM_DROP_HANDLER(RoomEffect_InitStageSpawn);
ROOM_DROP_HANDLER(RoomEffect_UpdateStageSpawn);
ROOM_DROP_HANDLER(RoomEffect_DrawStageSpawn);
ROOM_DROP_HANDLER(RoomEffect_InitSpinSprite);
ROOM_DROP_HANDLER(RoomEffect_UpdateSpinSprite);
ROOM_DROP_HANDLER(RoomEffect_DrawSpinSprite);
ROOM_DROP_HANDLER(RoomEffect_InitDoubleSprite);
ROOM_DROP_HANDLER(RoomEffect_UpdateDoubleSprite);
ROOM_DROP_HANDLER(RoomEffect_DrawDoubleSprite);
ROOM_DROP_HANDLER(RoomEffect_InitRingPair);
ROOM_DROP_HANDLER(RoomEffect_UpdateRingPair);
ROOM_DROP_HANDLER(RoomEffect_DrawRingPair);
ROOM_DROP_HANDLER(RoomEffect_InitStagedMotion);
ROOM_DROP_HANDLER(RoomEffect_UpdateStagedMotion);
ROOM_DROP_HANDLER(RoomEffect_DrawStagedMotion);
ROOM_DROP_HANDLER(RoomEffect_InitModelSprite);
ROOM_DROP_HANDLER(RoomEffect_UpdateModelSprite);
ROOM_DROP_HANDLER(RoomEffect_DrawModelSprite);
ROOM_DROP_HANDLER(RoomEffect_InitIdleSlot);
ROOM_DROP_HANDLER(RoomEffect_UpdateIdleSlot);
ROOM_DROP_HANDLER(RoomEffect_DrawIdleSlot);
ROOM_DROP_HANDLER(RoomEffect_InitDropField);
ROOM_DROP_HANDLER(RoomEffect_UpdateDropField);
ROOM_DROP_HANDLER(RoomEffect_DrawDropField);
ROOM_DROP_HANDLER(RoomEffect_InitBeamPair);
ROOM_DROP_HANDLER(RoomEffect_UpdateBeamPair);
ROOM_DROP_HANDLER(RoomEffect_DrawBeamPair);
ROOM_DROP_HANDLER(RoomEffect_InitQuadSprites);
ROOM_DROP_HANDLER(RoomEffect_UpdateQuadSprites);
ROOM_DROP_HANDLER(RoomEffect_DrawQuadSprites);
ROOM_DROP_HANDLER(RoomEffect_InitIdleSlot2);
ROOM_DROP_HANDLER(RoomEffect_UpdateIdleSlot2);
ROOM_DROP_HANDLER(RoomEffect_DrawIdleSlot2);
ROOM_DROP_HANDLER(RoomEffect_InitEightParticles);
ROOM_DROP_HANDLER(RoomEffect_UpdateEightParticles);
ROOM_DROP_HANDLER(RoomEffect_DrawEightParticles);
#undef ROOM_DROP_HANDLER

// Declared here because StartAt and kLists use the tables before they are defined. The extern also
// gives them external linkage; a const array at namespace scope would otherwise be local to its
// translation unit.
extern const FieldFxHandler g_RoomDropFieldSpawnData[];
extern const FieldFxHandler g_RoomDropFieldUpdateList[];
extern const FieldFxHandler g_RoomDropFieldDrawList[];
extern const uint16_t g_RoomDropFieldSpawnScript[];

namespace {

using namespace roomfx;

constexpr int32_t kSheetType = 9;
constexpr uint32_t kModelKey = 0x118704;
constexpr int32_t kReload = 150;
constexpr int32_t kColumnSound = 1389;
constexpr int32_t kBodyJoint = 5;
constexpr uint32_t kDrawnFlag = 0x40000000u;
constexpr int32_t kTouchRadius = 200;

// The values index the init, update, draw and size tables alike, so a slot kind has to sit at the
// same place in all four. The gaps 7 and 11 are the idle slots.
enum Id {
    kController = 0, kCascade = 1, kFlash = 2, kAnimatedFlash = 3, kRings = 4, kEmbers = 5, kPuff = 6,
    kColumn = 8, kDiscs = 9, kSparks = 10, kRising = 12,
};

// Register 0 counts the loop's turns, one a frame while it is not waiting.
// Variant 0: rising sparks at once, three columns (yaws from variables 4,
// 5 and 6) at turns 26, 51 and 71, the end at 100. Variants 1 and 2: one
// column (yaw 0) at turn 30, the end at 31. Any other: the end at once.
const uint32_t g_RoomDropFieldScript[] = {
    Start(kController), Set(0, 0), Load(1, 7), Beq(1, 3, 0), Beq(1, 30, 1), Beq(1, 29, 2), kEnd,
    // 7: variant 0
    Bne(0, 1, 0), Start(kRising), Beq(0, 6, 26), Beq(0, 11, 51), Beq(0, 16, 71), Beq(0, 21, 100), Add(0, 1),
    Wait(0), Jmp(-9),
    // 16, 22, 28: the columns
    Load(1, 4), Start(kDiscs), Start(kSparks), Wait(2), Start(kColumn), Jmp(-9),
    Load(1, 5), Start(kDiscs), Start(kSparks), Wait(2), Start(kColumn), Jmp(-15),
    Load(1, 6), Start(kDiscs), Start(kSparks), Wait(2), Start(kColumn), Jmp(-21),
    kEnd,
    // 35: variants 1 and 2
    Set(1, 0), Beq(0, 4, 30), Beq(0, 8, 31), Add(0, 1), Wait(0), Jmp(-5),
    Start(kDiscs), Start(kSparks), Wait(2), Start(kColumn), Jmp(-8), kEnd,
};
// Branch and jump offsets count from the word after the instruction: Beq(1, 3, 0) at word 3 lands
// on word 7, and Jmp(-9) at word 15 goes back to 7. Adding or removing a word therefore means
// recomputing the offsets that cross it. The column blocks jump back to the Add, not to the tests,
// so the same turn does not start its column twice.
static_assert(std::size(g_RoomDropFieldScript) == 47);

// Bytes of slot data, indexed by Id and closed by 0xFFFF. The assertion below ties the sizes to
// the structs; 7 and 11 have no struct and are left out of it.
constexpr uint16_t kSizes[] = {96, 8, 24, 24, 24, 240, 20, 4, 392, 56, 132, 96, 188, 0xFFFF};
static_assert(kSizes[0] == sizeof(RoomDropFieldState) && kSizes[1] == sizeof(RoomDropFieldCascade) &&
              kSizes[2] == sizeof(RoomDropFieldSprite) && kSizes[3] == sizeof(RoomDropFieldSprite) &&
              kSizes[4] == sizeof(RoomRingPairState) && kSizes[5] == sizeof(RoomStagedMotionState) &&
              kSizes[6] == sizeof(RoomDropFieldPuff) && kSizes[8] == sizeof(RoomDropFieldDrops) &&
              kSizes[9] == sizeof(RoomBeamPair) && kSizes[10] == sizeof(RoomFourSpriteState) &&
              kSizes[12] == sizeof(RoomEightParticleState));
// Variant 0's peak: the controller, the rising sparks and the last two
// columns with their discs and sparks. Variant 1's: a column, its discs and
// sparks, and one splash with its flashes, rings, embers and up to 32
// smoke puffs (two per ember death and landing).
static_assert(RoomFx_SizesFit(kSizes, {1, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 1}));
// Eight embers with two puffs for leaving the floor and two for landing give the 32. By data size
// alone this list comes to 1660 bytes, 640 of them puffs, so the puffs are the first thing to
// count again if the embers change.
static_assert(RoomFx_SizesFit(kSizes, {1, 1, 2, 1, 1, 1, 32, 0, 1, 1, 1, 0, 0}));

void RoomEffect_DropFieldNop0() {}
void RoomEffect_DropFieldNop6() {}
void RoomEffect_DropFieldPlantScript(PmSlotHeader* slot) {
    RoomLib_PlantScriptWith(slot, g_RoomDropFieldScript, uint16_t(std::size(g_RoomDropFieldScript)));
}
int32_t RoomEffect_DropFieldSpawn6(PmSlotHeader* slot, int32_t op, int32_t a, intptr_t b, intptr_t c, intptr_t d) {
    return RoomLib_Spawn6(slot, op, a, b, c, d);
}
// Declared early because the per-frame execute calls it and the class table names it; the
// definition follows the table.
int32_t RoomEffect_DropFieldClose(PmSlotHeader* slot);
constexpr RoomScriptLists kLists{g_RoomDropFieldDrawList, g_RoomDropFieldUpdateList, g_RoomDropFieldSpawnData,
                                 g_RoomDropFieldSpawnScript};
// Draw entry of the class. The status test comes first because the next line reaches through the
// actor's state. The flag is cleared again on each call that passes the test, not just once at the
// start.
int32_t RoomEffect_DropFieldRegister(PmSlotHeader* slot) {
    auto* object = reinterpret_cast<FieldFxObject*>(slot);
    if (FieldFx_GetStatus(&object->prefix) != 3) return 0;
    object->prefix.actor->state->core_flags &= ~kDrawnFlag;
    FieldFx_Register(object, kLists.draw);
    return 0;
}
// Per-frame execute. Running slots are updated before the script runs, so a slot the script starts
// now is not part of this frame's update pass. Any status other than 3 closes the effect instead.
int32_t RoomEffect_DropFieldStart(PmSlotHeader* slot) {
    auto* object = reinterpret_cast<FieldFxObject*>(slot);
    if (FieldFx_GetStatus(&object->prefix) != 3) return RoomEffect_DropFieldClose(slot);
    const int32_t updated = FieldFx_UpdateSlots(object, kLists.update);
    const int32_t ran = FieldFx_RunScript(object, kLists.init, kLists.sizes);
    // -1 has all bits set, so the OR is -1 as soon as either call returned it. Both calls have
    // already run by then; neither one's result skips the other.
    if ((updated | ran) == -1) RoomEffect_DropFieldClose(slot);
    return 0;
}

// Null when no controller has published its data. Callers have to cope with that: Sheet() returns
// -1, Hit() does nothing, and the init handlers fall back to fresh joint copies or fixed defaults.
RoomDropFieldState* Controller() { return static_cast<RoomDropFieldState*>(FieldFx_GetScriptContext()); }
int32_t Sheet() {
    const RoomDropFieldState* c = Controller();
    return c != nullptr ? c->asset : -1;
}
// Just raises a flag, so several touches in one frame count as one; the controller's tick applies
// the reload time.
void Hit() {
    if (RoomDropFieldState* c = Controller()) c->hit = 1;
}
// Coordinates are cut to 16 bits for the player test, so they have to lie within -32768 to 32767.
bool Touches(int32_t x, int32_t y, int32_t z) {
    const GteShortVector at{int16_t(x), int16_t(y), int16_t(z), 0};
    return FieldFx_IsPlayerWithinRadius(&at, kTouchRadius) != 0;
}

// Starts slot `id` and puts it at (x, y, z) once its init has run.
template <class T>
T* StartAt(FieldFxObject* object, int id, int32_t x, int32_t y, int32_t z) {
    // The returned pointer is untyped and the cast unchecked, so T must be the struct that belongs
    // to the id. Because the init has already run, callers can override its defaults through the
    // result, as the cascade does with phase and count.
    auto* d = static_cast<T*>(FieldFx_StartSlot(object, uint8_t(id), g_RoomDropFieldSpawnScript,
                                                g_RoomDropFieldSpawnData));
    // With no data to fill, the position is skipped and the caller gets null, which it has to test
    // before writing more.
    if (d != nullptr) {
        d->x = int16_t(x);
        d->y = int16_t(y);
        d->z = int16_t(z);
    }
    return d;
}

// The column's frame: matrix 0 composed with a tilt of 32 about x and then
// the column's yaw about y.
GteMatrix ColumnFrame(const RoomDropFieldDrops& d) {
    GteMatrix turn = RoomFx_At(0, 0, 0);
    // Angles run 4096 to the full turn, so 32 tilts the column by about 2.8 degrees.
    RotMatrixX(32, &turn);
    GteMatrix yaw = RoomFx_At(0, 0, 0);
    RotMatrixY(d.h180, &yaw);
    GteMatrix tilt_then_yaw{};
    // The tilt is the right-hand factor, so it acts on a drop first and the yaw then swings the
    // tilted column round. Swapping the two would tilt every column about the same axis whatever
    // its yaw.
    MulMatrix0(&yaw, &turn, &tilt_then_yaw);
    GteMatrix frame{};
    MulMatrix0(&d.anchor, &tilt_then_yaw, &frame);
    // MulMatrix0 multiplies the rotation parts and leaves the translation alone, so the anchor's
    // position is copied by hand. Without it the column would hang at the origin.
    frame.t[0] = d.anchor.t[0];
    frame.t[1] = d.anchor.t[1];
    frame.t[2] = d.anchor.t[2];
    return frame;
}

// Shared sprite path: sets the packet's intensity, builds a matrix, scales it and draws. With flat
// at 0 the sprite gets the plain matrix at the point; any other value is the angle given to
// RoomFx_FlatAt, used here with 1024, a quarter turn, for the copies on the floor.
void DrawSprite(RoomFxSpritePacket& p, int32_t x, int32_t y, int32_t z, int32_t sx, int32_t sy, int32_t sz,
                int32_t depth, uint8_t mode, int32_t flat = 0) {
    // The field is unsigned, so a negative value has to be stopped here: -1 would turn into 65535,
    // the strongest intensity and not the weakest.
    p.depth = uint16_t(depth < 0 ? 0 : depth);
    GteMatrix m = flat != 0 ? RoomFx_FlatAt(flat, x, y, z) : RoomFx_At(x, y, z);
    RoomFx_Scale(&m, sx, sy, sz);
    RoomFx_DrawPacket(p, &m, mode);
}

// Point storage for the four rings, two points per segment. A ring's geometry holds just a pointer
// into it, so it has to outlive every draw.
GteShortVector g_RingVertices[4][2 * kRoomFxRingSegments];

void BuildRing(int index, uint16_t extent0, RenderColor color0, uint16_t extent1, RenderColor color1,
               int16_t offset) {
    FieldRingGeometry& r = g_RoomDropFieldRings[index];
    // Rings are rebuilt whenever a slot of their kind starts, and clearing first drops whatever
    // the earlier build left. The source pointer must be set again before
    // FieldFx_BuildRingGeometry is called.
    r = FieldRingGeometry{};
    r.source = g_RingVertices[index];
    r.color0 = color0;
    r.color1 = color1;
    r.mode = kRoomFxRingSegments;
    r.extent0 = extent0;
    r.extent1 = extent1;
    r.offset = offset;
    r.intensity = 128;
    FieldFx_BuildRingGeometry(&r);
}

// Draws rings first and first + 1 with one placement: 0 for the splash pair, 2 for the source
// discs.
void DrawRingPair(int first, int32_t intensity, GteMatrix* placement, uint8_t mode) {
    for (int i = first; i < first + 2; ++i) {
        // Rings of a room bound before any such slot started hold no points.
        if (g_RoomDropFieldRings[i].source == nullptr) continue;
        g_RoomDropFieldRings[i].intensity = int16_t(intensity);
        FieldFx_DrawShadedRing(&g_RoomDropFieldRings[i], placement, mode);
    }
}

}  // namespace

// The three handler tables follow the order of Id. The idle handlers at 7 and 11 must stay as
// placeholders; without them the column at 8 and everything after it would run another kind's
// code.
const FieldFxHandler g_RoomDropFieldSpawnData[] = {
    RoomEffect_DropFieldInit,      RoomEffect_InitStageSpawn,  RoomEffect_InitSpinSprite,
    RoomEffect_InitDoubleSprite,   RoomEffect_InitRingPair,    RoomEffect_InitStagedMotion,
    RoomEffect_InitModelSprite,    RoomEffect_InitIdleSlot,    RoomEffect_InitDropField,
    RoomEffect_InitBeamPair,       RoomEffect_InitQuadSprites, RoomEffect_InitIdleSlot2,
    RoomEffect_InitEightParticles};
const FieldFxHandler g_RoomDropFieldUpdateList[] = {
    RoomEffect_DropFieldTick,       RoomEffect_UpdateStageSpawn,  RoomEffect_UpdateSpinSprite,
    RoomEffect_UpdateDoubleSprite,  RoomEffect_UpdateRingPair,    RoomEffect_UpdateStagedMotion,
    RoomEffect_UpdateModelSprite,   RoomEffect_UpdateIdleSlot,    RoomEffect_UpdateDropField,
    RoomEffect_UpdateBeamPair,      RoomEffect_UpdateQuadSprites, RoomEffect_UpdateIdleSlot2,
    RoomEffect_UpdateEightParticles};
const FieldFxHandler g_RoomDropFieldDrawList[] = {
    RoomEffect_DropFieldNop,      RoomEffect_DrawStageSpawn,  RoomEffect_DrawSpinSprite,
    RoomEffect_DrawDoubleSprite,  RoomEffect_DrawRingPair,    RoomEffect_DrawStagedMotion,
    RoomEffect_DrawModelSprite,   RoomEffect_DrawIdleSlot,    RoomEffect_DrawDropField,
    RoomEffect_DrawBeamPair,      RoomEffect_DrawQuadSprites, RoomEffect_DrawIdleSlot2,
    RoomEffect_DrawEightParticles};
// Repeats kSizes entry by entry, including the 0xFFFF at its end. A new slot kind has to be added
// in both places.
const uint16_t g_RoomDropFieldSpawnScript[] = {kSizes[0], kSizes[1], kSizes[2],  kSizes[3],  kSizes[4],
                                               kSizes[5], kSizes[6], kSizes[7],  kSizes[8],  kSizes[9],
                                               kSizes[10], kSizes[11], kSizes[12], kSizes[13]};

// Filled by position: the two no-ops stand at the ends, and between them come planting the script,
// the spawn, the draw, the execute and the close.
const PmCommand g_RoomDropFieldHandlers = {RoomEffect_DropFieldNop0,     RoomEffect_DropFieldPlantScript,
                                           RoomEffect_DropFieldSpawn6,   RoomEffect_DropFieldRegister,
                                           RoomEffect_DropFieldStart,    RoomEffect_DropFieldClose,
                                           RoomEffect_DropFieldNop6};

namespace {
int32_t RoomEffect_DropFieldClose(PmSlotHeader* slot) { return RoomLib_CloseTarget(slot); }
}  // namespace

// Puts the class's shared drawing data back to empty. Clearing a ring also nulls its source, which
// is what makes DrawRingPair skip it until a slot builds it again; the vertex storage needs no
// clearing because no ring points to it any more.
void RoomEffect_ResetDropFieldState() {
    g_RoomDropFieldModel = nullptr;
    for (FieldRingGeometry& r : g_RoomDropFieldRings) r = FieldRingGeometry{};
    for (RoomFxSpritePacket* p : {&g_RoomDropFieldDropSprite, &g_RoomDropFieldSpinSprite, &g_RoomDropFieldDoubleSprite,
                                  &g_RoomDropFieldModelSprite, &g_RoomDropFieldMotionSprite,
                                  &g_RoomDropFieldQuadSprite, &g_RoomDropFieldParticleSprite})
        *p = RoomFxSpritePacket{};
}

// ---- 0, the controller

int32_t RoomEffect_DropFieldInit(FieldFxObject* object, FieldFxSlot*, void* data) {
    // The context is published here, and the script starts this slot before any other, so the
    // later inits find the sheet, the matrices and the tuning values ready.
    auto* c = static_cast<RoomDropFieldState*>(data);
    FieldFx_SetScriptContext(c);
    c->link = RoomFx_Owner(object);
    // Both matrices are snapshots taken once. Columns and source sparks are placed by joint 0 as
    // it was now, and the rising sparks take their starting point from joint 5.
    c->matrix0 = RoomFx_JointCopy(c->link, 0);
    c->matrix1 = RoomFx_JointCopy(c->link, kBodyJoint);
    c->asset = RoomFx_Sheet(kSheetType);
    c->holdFrames = kReload;
    c->holdTimer = 0;
    c->hit = 0;
    c->particlePattern = int16_t(RoomFx_Var(0));
    c->radiusRate = RoomFx_Var(1);
    c->fallRate = RoomFx_Var(2);
    c->initialFallStep = RoomFx_Var(3);
    g_RoomDropFieldModel = RoomFx_RoomModel(kModelKey);
    g_RoomDropFieldDropSprite = RoomFx_Packet(128, 128, 128, 0x06, 0x60, 0, 96);
    g_RoomDropFieldSpinSprite = RoomFx_Packet(128, 128, 128, 0x22, 0x30, 0, 128);
    g_RoomDropFieldDoubleSprite = RoomFx_Packet(128, 128, 128, 0x40, 0x05, 0, 128);
    g_RoomDropFieldModelSprite = RoomFx_Packet(128, 128, 128, 0x68, 0x07, 100, 128);
    g_RoomDropFieldMotionSprite = RoomFx_Packet(128, 128, 128, 0, 0, 0, 128);
    g_RoomDropFieldQuadSprite = RoomFx_Packet(128, 128, 128, 0x02, 0x20, 0, 96);
    g_RoomDropFieldParticleSprite = RoomFx_Packet(128, 128, 128, 0x68, 0x07, 0, 128);
    return 0;
}

int32_t RoomEffect_DropFieldTick(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* c = static_cast<RoomDropFieldState*>(data);
    RoomFx_TickContact(object, &c->holdTimer, &c->hit, c->holdFrames);
    // The other slots read this slot's data through Controller(), so it must not end before them.
    // That is why its end is left to RoomFx_DoneWhenLast and not to a frame count.
    RoomFx_DoneWhenLast(slot);
    return 0;
}

int32_t RoomEffect_DropFieldNop(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// ---- 7 and 11, never started

int32_t RoomEffect_InitIdleSlot(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t RoomEffect_UpdateIdleSlot(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t RoomEffect_DrawIdleSlot(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t RoomEffect_InitIdleSlot2(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t RoomEffect_UpdateIdleSlot2(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t RoomEffect_DrawIdleSlot2(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// ---- 8, the drop column

int32_t RoomEffect_InitDropField(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* d = static_cast<RoomDropFieldDrops*>(data);
    const RoomDropFieldState* c = Controller();
    d->anchor = c != nullptr ? c->matrix0 : RoomFx_JointCopy(RoomFx_Owner(object), 0);
    // Register 1 is how the script passes the yaw: it is loaded before the discs start and must
    // still hold the same value when the column starts after the wait.
    d->h180 = int16_t(RoomFx_Reg(1));
    d->h182 = int16_t(RoomFx_Var(8));
    d->h184 = 0;
    for (int i = 0; i < 16; ++i) {
        d->flag[i] = 1;
        // The intensity runs from 96 for drop 0 down to 51 for drop 15, so the column grows
        // fainter towards its tail.
        d->height[i] = int16_t(96 - 3 * i);
        d->scale[i] = 2048;
        // Drops are strung out 120 apart along z, from 0 to 1800. Together with the 150 per frame
        // of the update this makes them emerge one after another.
        d->pos[i] = GteShortVector{0, -300, int16_t(120 * i), 0};
    }
    // The sound is placed at drop 0's start in the column's own frame.
    const GteShortVector at{0, -300, 0, 0};
    FieldFx_FindAssetAtShortPosition(&object->prefix, kColumnSound, &at);
    return 0;
}

int32_t RoomEffect_UpdateDropField(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* d = static_cast<RoomDropFieldDrops*>(data);
    // The column moves along its own negative z, and the frame turns that into the fall. Drop 0
    // passes the draw limit of -650 on the fifth step, at -750, and drop 15 on the seventeenth,
    // also at -750.
    for (GteShortVector& p : d->pos) p.vz = int16_t(p.vz - 150);
    if (RoomFx_Var(7) == 1) {
        // A drop is released in its step even when it has already left the
        // floor area: the first release splashes wherever that drop is.
        for (int i = 0; i < 16; ++i) {
            // Drop i is released when the counter equals h182 + i, one per frame: with h182 at 20,
            // drop 3 goes at 23. A release before this frame's move would splash 150 units short
            // of the drop.
            if (int32_t(slot->counter) != d->h182 + i) continue;
            d->flag[i] = 0;
            // Every release is counted, but only the first starts a splash; the other fifteen
            // drops just disappear.
            if (++d->h184 == 1) {
                const GteShortVector w = RoomFx_Transform(ColumnFrame(*d), d->pos[i]);
                StartAt<RoomDropFieldCascade>(object, kCascade, w.vx, w.vy, w.vz);
            }
        }
    }
    // With the counter running from 0 this comes at 121, after 122 steps. Drop 0 is then at
    // -18300, still well inside 16 bits; a much longer life or faster fall would have to respect
    // that range.
    if (slot->counter > 120) RoomFx_Done(slot);
    return 0;
}

// This draw also changes state: it retires drops that left the floor area and reports touches. A
// frame in which the column is not drawn therefore cannot hit the player with its drops.
int32_t RoomEffect_DrawDropField(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* d = static_cast<RoomDropFieldDrops*>(data);
    RoomFx_SpriteState(Sheet(), 256, 2, 32, 32);
    const GteMatrix frame = ColumnFrame(*d);
    for (int i = 0; i < 16; ++i) {
        // Above -650 a drop is still hidden and cannot touch anything; this is what makes the
        // column seem to come out of the body.
        if (d->flag[i] == 0 || d->pos[i].vz >= -650) continue;
        const GteShortVector w = RoomFx_Transform(frame, d->pos[i]);
        // The drop is still tested and drawn in this frame and is skipped from the next one on.
        if (!RoomFx_InsideFloor(w.vx, w.vz)) d->flag[i] = 0;
        if (Touches(w.vx, w.vy, w.vz)) Hit();
        const int32_t s = d->scale[i];
        DrawSprite(g_RoomDropFieldDropSprite, w.vx, w.vy, w.vz, s, s, s, d->height[i], 1);
        // A second sprite lies flat on the floor under the drop at half its intensity.
        DrawSprite(g_RoomDropFieldDropSprite, w.vx, g_RoomFloorY, w.vz, 3048, 3048, 3048, d->height[i] / 2, 0, 1024);
    }
    return 0;
}

// ---- 1, the splash cascade

int32_t RoomEffect_InitStageSpawn(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// Plays the splash by frame counter: rings, animated flash and growing flash at 0, a shrinking
// flash at 4, the embers at 6. A start that yields no slot is passed over and not tried again.
int32_t RoomEffect_UpdateStageSpawn(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* s = static_cast<RoomDropFieldCascade*>(data);
    switch (slot->counter) {
        case 0: {
            StartAt<RoomRingPairState>(object, kRings, s->x, s->y, s->z);
            StartAt<RoomDropFieldSprite>(object, kAnimatedFlash, s->x, s->y, s->z);
            if (auto* f = StartAt<RoomDropFieldSprite>(object, kFlash, s->x, s->y, s->z)) f->phase = 1;
            break;
        }
        case 4:
            // The flash's init sets phase to 1, so this override is what makes the second flash
            // shrink.
            if (auto* f = StartAt<RoomDropFieldSprite>(object, kFlash, s->x, s->y, s->z)) f->phase = 0;
            break;
        case 6:
            if (auto* e = StartAt<RoomStagedMotionState>(object, kEmbers, s->x, s->y, s->z)) {
                const RoomDropFieldState* c = Controller();
                const bool eight = c == nullptr || c->particlePattern == 0;
                e->count = int16_t(eight ? 8 : 6);
                // The init set eight for both fields. If remaining stayed at 8 in a ring of six,
                // the count might not reach 0 and the ring would not end.
                e->remaining = e->count;
                // Headings spread the embers round a turn of 4096. Eight at 512 apart close it
                // exactly; six at 680 reach 3400, which leaves a last gap of 696.
                for (int i = 0; i < e->count; ++i) e->angle[i] = int16_t(eight ? 512 * i : 680 * i);
            }
            break;
        default:
            break;
    }
    if (slot->counter > 60) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawStageSpawn(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// ---- 2, the flash

int32_t RoomEffect_InitSpinSprite(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* f = static_cast<RoomDropFieldSprite*>(data);
    f->rotation[0] = f->rotation[1] = f->rotation[2] = 0;
    f->scale = 4632;
    f->depth = 255;
    f->phase = 1;
    return 0;
}

// Intensity falls from 255 by 16 and reaches 0 on the sixteenth update, before the slot ends at
// counter 21. After 22 steps of 200 the shrinking flash is at 232, so its scale stays positive; a
// longer life would turn it negative.
int32_t RoomEffect_UpdateSpinSprite(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* f = static_cast<RoomDropFieldSprite*>(data);
    f->scale = int16_t(f->scale + (f->phase == 1 ? 200 : -200));
    f->depth = int16_t(f->depth - 16 < 0 ? 0 : f->depth - 16);
    if (slot->counter > 20) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawSpinSprite(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* f = static_cast<RoomDropFieldSprite*>(data);
    RoomFx_SpriteState(Sheet(), 256, 2, 32, 32);
    DrawSprite(g_RoomDropFieldSpinSprite, f->x, f->y, f->z, f->scale, f->scale, 4096, f->depth, 1);
    return 0;
}

// ---- 3, the animated flash

int32_t RoomEffect_InitDoubleSprite(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* f = static_cast<RoomDropFieldSprite*>(data);
    f->rotation[0] = f->rotation[1] = f->rotation[2] = 0;
    f->scale = 2772;
    f->depth = 255;
    f->phase = 0;
    return 0;
}

// Ends by count and not by fading: after eight updates the intensity is still 127. The phase goes
// up with each update and selects the picture.
int32_t RoomEffect_UpdateDoubleSprite(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* f = static_cast<RoomDropFieldSprite*>(data);
    f->scale = int16_t(f->scale + 200);
    f->depth = int16_t(f->depth - 16 < 0 ? 0 : f->depth - 16);
    ++f->phase;
    if (slot->counter >= 7) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawDoubleSprite(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* f = static_cast<RoomDropFieldSprite*>(data);
    RoomFx_SpriteState(Sheet(), 16, 2, 32, 32);
    // Pictures lie two code values apart, so phase 3 gives 70. The packet is shared, so the code
    // is written before both draws below.
    g_RoomDropFieldDoubleSprite.code = uint8_t(64 + 2 * f->phase);
    DrawSprite(g_RoomDropFieldDoubleSprite, f->x, f->y, f->z, f->scale, f->scale, 4096, f->depth, 1);
    DrawSprite(g_RoomDropFieldDoubleSprite, f->x, g_RoomFloorY, f->z, f->scale, f->scale, 4096, f->depth / 4, 0,
               1024);
    return 0;
}

// ---- 4, the splash rings

int32_t RoomEffect_InitRingPair(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* r = static_cast<RoomRingPairState*>(data);
    // The two bands meet at extent 1300 with the same colour, so they read as one ring that is
    // brightest there and fades to black outward at 1700 and inward at 550. Change that edge in
    // both calls or a seam appears.
    BuildRing(0, 1700, RenderColor{0, 0, 0}, 1300, RenderColor{120, 100, 30}, 0);
    BuildRing(1, 1300, RenderColor{120, 100, 30}, 550, RenderColor{0, 0, 0}, 0);
    r->scale = 10;
    r->depth = 255;
    return 0;
}

// Fifteen updates take the intensity from 255 to 15 and the scale from 10 to 1510; the sixteenth
// finds less than a full step left and ends the slot.
int32_t RoomEffect_UpdateRingPair(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* r = static_cast<RoomRingPairState*>(data);
    if (r->depth < 16) {
        r->depth = 0;
        RoomFx_Done(slot);
        return 0;
    }
    r->scale = int16_t(r->scale + 100);
    r->depth = int16_t(r->depth - 16);
    return 0;
}

// The same pair of rings is drawn twice, once turned a quarter about y and once flat on its side
// at double scale.
int32_t RoomEffect_DrawRingPair(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* r = static_cast<RoomRingPairState*>(data);
    FieldFx_SetSpriteBlendMode(2);
    GteMatrix upright = RoomFx_At(r->x, r->y, r->z);
    RotMatrixY(1024, &upright);
    RoomFx_Scale(&upright, r->scale, r->scale, r->scale);
    DrawRingPair(0, r->depth, &upright, 0);
    GteMatrix flat = RoomFx_FlatAt(1024, r->x, r->y, r->z);
    RoomFx_Scale(&flat, 2 * r->scale, 2 * r->scale, 2 * r->scale);
    DrawRingPair(0, r->depth, &flat, 0);
    return 0;
}

// ---- 5, the ember ring

int32_t RoomEffect_InitStagedMotion(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* e = static_cast<RoomStagedMotionState*>(data);
    const RoomDropFieldState* c = Controller();
    // Y grows downward, as the landing test shows, so this throws the embers up at 20 units per
    // frame before fallRate turns them round.
    e->fallStep = -20 * 65536;
    // The shift goes through unsigned so that a negative variable is well defined.
    e->radiusStep = int32_t(uint32_t(c != nullptr ? c->initialFallStep : 0) << 8);
    for (int i = 0; i < 8; ++i) {
        e->kind[i] = 1;
        e->depth[i] = 128;
        e->record[i][0] = e->record[i][1] = e->record[i][2] = 0;
        e->phase[i] = 0;
        e->radius[i] = 0;
        e->angle[i] = 0;
    }
    e->size = 128;
    e->count = 8;
    e->remaining = 8;
    return 0;
}

int32_t RoomEffect_UpdateStagedMotion(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* e = static_cast<RoomStagedMotionState*>(data);
    const RoomDropFieldState* c = Controller();
    const int32_t fall_rate = c != nullptr ? c->fallRate : 0;
    const int32_t radius_rate = c != nullptr ? c->radiusRate : 0;
    // With a fallRate of 256 each update adds 65536, one unit per frame: the speed goes from -20
    // to -19 on the first update and reaches 0 on the twentieth. Both shared speeds change once
    // per frame, before the loop, so all embers move by the same step.
    e->fallStep += fall_rate * 256;
    // The step grows by a fraction of itself, so the ring speeds up as it spreads: a step of 4096
    // with a rate of 410 becomes 4506. The product is taken in 64 bits because a large step times
    // the rate could exceed 32.
    e->radiusStep += int32_t(int64_t(e->radiusStep) * radius_rate / 4096);
    // Keeps the loop inside the eight-entry arrays whatever count holds.
    const int count = e->count < 0 ? 0 : e->count > 8 ? 8 : e->count;
    bool ended = false;
    for (int i = 0; i < count; ++i) {
        if (e->kind[i] == 1) {
            e->phase[i] = int16_t(e->phase[i] + 100);
            // The heading turns while the radius grows, so an ember spirals outward instead of
            // flying straight.
            e->angle[i] = int16_t(e->angle[i] + 20);
            e->radius[i] += e->radiusStep;
            const int32_t r = e->radius[i] >> 12;
            // The radius is in whole units by now and rsin is scaled by 4096. At angle 1024 and
            // radius 50 this gives 4096 * 50 >> 12 = 50, stored as 50 in 16.16. X and z are
            // computed afresh each frame, while y accumulates.
            e->record[i][0] = int32_t(uint32_t((rsin(e->angle[i]) * r) >> 12) << 16);
            e->record[i][2] = int32_t(uint32_t((rcos(e->angle[i]) * r) >> 12) << 16);
            e->record[i][1] += e->fallStep;
            const int32_t x = e->x + (e->record[i][0] >> 16);
            const int32_t y = e->y + (e->record[i][1] >> 16);
            const int32_t z = e->z + (e->record[i][2] >> 16);
            if (!RoomFx_InsideFloor(x, z)) {
                e->kind[i] = 0;
                if (--e->remaining <= 0) ended = true;
                StartAt<RoomDropFieldPuff>(object, kPuff, x, y, z);
                StartAt<RoomDropFieldPuff>(object, kPuff, x, y, z);
            }
            // As the class always did, an ember that dies outside the floor
            // and is below it in the same frame lands too, and counts down
            // the ring's remaining embers again when its burn ends.
            if (y > g_RoomFloorY) {
                e->kind[i] = 2;
                StartAt<RoomDropFieldPuff>(object, kPuff, x, y, z);
                StartAt<RoomDropFieldPuff>(object, kPuff, x, y, z);
            }
        }
        // Runs in the landing frame too, so an ember that has just been set to 2 leaves as 3, and
        // that is the lowest landed value the draw sees.
        if (e->kind[i] >= 2) {
            ++e->kind[i];
            e->depth[i] = int16_t(e->depth[i] - 8 < 0 ? 0 : e->depth[i] - 8);
            // Tested for equality so that an ember is counted once, although its state keeps
            // climbing while others are still in play. The intensity has reached 0 two frames
            // earlier, so the burn is invisible by then.
            if (e->kind[i] == 20 && --e->remaining <= 0) ended = true;
        }
        // Landed embers go on touching the player for as long as the ring lives, including after
        // their own burn has been counted off.
        if (e->kind[i] != 0) {
            if (Touches(e->x + (e->record[i][0] >> 16), e->y + (e->record[i][1] >> 16),
                        e->z + (e->record[i][2] >> 16)))
                Hit();
        }
    }
    // Acted on after the loop, so the remaining embers still get their move and touch test in the
    // last frame.
    if (ended) RoomFx_Done(slot);
    (void)slot;
    return 0;
}

int32_t RoomEffect_DrawStagedMotion(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* e = static_cast<RoomStagedMotionState*>(data);
    const int count = e->count < 0 ? 0 : e->count > 8 ? 8 : e->count;
    FieldTexturedModel* model = g_RoomDropFieldModel;
    for (int i = 0; i < count; ++i) {
        const int32_t x = e->x + (e->record[i][0] >> 16);
        const int32_t y = e->y + (e->record[i][1] >> 16);
        const int32_t z = e->z + (e->record[i][2] >> 16);
        const int32_t k = e->kind[i];
        if (k == 1) {
            RoomFx_SpriteState(Sheet(), 16, 2, 32, 32);
            g_RoomDropFieldMotionSprite.mode = 5;
            // Flying embers cycle through codes 68, 70 and 72 with the slot's counter, all in
            // step.
            g_RoomDropFieldMotionSprite.code = uint8_t(68 + (slot->counter % 3) * 2);
            g_RoomDropFieldMotionSprite.depth = uint16_t(e->size);
            GteMatrix m = RoomFx_At(x, y, z);
            RotMatrixZ(e->phase[i], &m);
            RoomFx_Scale(&m, 1024, 1024, 1024);
            RoomFx_DrawPacket(g_RoomDropFieldMotionSprite, &m, 1);
            // The packet is shared by every ember, so the mode is switched for the floor copy and
            // set back to 5 at the start of the next draw.
            g_RoomDropFieldMotionSprite.mode = 9;
            DrawSprite(g_RoomDropFieldMotionSprite, x, g_RoomFloorY, z, 1024, 1024, 1024, e->size / 4, 0, 1024);
        } else if (k >= 2) {
            if (k < 11) {
                RoomFx_SpriteState(Sheet(), 16, 2, 32, 32);
                g_RoomDropFieldMotionSprite.mode = 5;
                // Landed states 3 to 10 give codes 64 to 78, one picture per frame; from 11 on
                // just the glow and the model are left.
                g_RoomDropFieldMotionSprite.code = uint8_t(58 + 2 * k);
                DrawSprite(g_RoomDropFieldMotionSprite, x, y - 200, z, 2424, 2424, 2424, e->size, 1);
            }
            RoomFx_SpriteState(Sheet(), 256, 2, 32, 32);
            DrawSprite(g_RoomDropFieldSpinSprite, x, y - 200, z, 4496, 4496, 4496, e->depth[i], 1);
            // A room without the ember model shows the sprites alone.
            if (model == nullptr) continue;
            GteMatrix m = RoomFx_At(x, y, z);
            // The model widens and rises with the burn age: at state 3 it is scaled 620 by 48, at
            // state 19 it is 1132 by 304.
            RoomFx_Scale(&m, 524 + 32 * k, 16 * k, 524 + 32 * k);
            FieldFx_ModelScrollUv(model, 0, 0);
            FieldFx_ModelSetDepthBias(-100);
            RoomFx_ModelTexture(true, 1, 832, 256, 0, 475);
            FieldFx_ModelSetSemiTrans(1);
            RoomFx_DrawModelTinted(model, &m, 2 * e->depth[i]);
        }
    }
    return 0;
}

// ---- 6, the smoke puff

int32_t RoomEffect_InitModelSprite(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* p = static_cast<RoomDropFieldPuff*>(data);
    p->rotation[0] = p->rotation[1] = p->rotation[2] = 0;
    p->scale = 2848;
    p->depth = 255;
    return 0;
}

// The puff rises 15 units and grows by 30 each frame. From 255 in steps of 8 the intensity is 7
// after 31 updates, and the next one ends the slot.
int32_t RoomEffect_UpdateModelSprite(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* p = static_cast<RoomDropFieldPuff*>(data);
    if (p->depth < 8) {
        p->depth = 0;
        RoomFx_Done(slot);
        return 0;
    }
    p->y = int16_t(p->y - 15);
    p->scale = int16_t(p->scale + 30);
    p->depth = int16_t(p->depth - 8);
    return 0;
}

int32_t RoomEffect_DrawModelSprite(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* p = static_cast<RoomDropFieldPuff*>(data);
    RoomFx_SpriteState(Sheet(), 16, 2, 32, 32);
    DrawSprite(g_RoomDropFieldModelSprite, p->x, p->y, p->z, p->scale, p->scale, 4096, p->depth, 1);
    return 0;
}

// ---- 9, the source discs

int32_t RoomEffect_InitBeamPair(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* b = static_cast<RoomBeamPair*>(data);
    b->matrix = RoomFx_JointCopy(RoomFx_Owner(object), kBodyJoint);
    b->scale = 1200;
    b->brightness = 255;
    // As with the splash, the two bands share an edge, here 1400, and its colour. The inner one
    // closes to extent 0, so the pair forms a full disc with a white centre.
    BuildRing(2, 3200, RenderColor{0, 0, 0}, 1400, RenderColor{250, 250, 120}, -500);
    BuildRing(3, 1400, RenderColor{250, 250, 120}, 0, RenderColor{255, 255, 255}, -500);
    return 0;
}

int32_t RoomEffect_UpdateBeamPair(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* b = static_cast<RoomBeamPair*>(data);
    b->matrix = RoomFx_JointCopy(RoomFx_Owner(object), kBodyJoint);
    // Shrinks from 1200 to the floor of 400 in six updates: 450 less 150 would be 300, so the last
    // step is cut short.
    b->scale = int16_t(b->scale - 150 < 400 ? 400 : b->scale - 150);
    // Full brightness holds through counter 7. The fade then runs from 239 at counter 8 to 15 at
    // counter 22, and the slot ends at 23.
    if (slot->counter > 7) {
        if (b->brightness - 16 < 0) {
            b->brightness = 0;
            RoomFx_Done(slot);
        } else {
            b->brightness = int16_t(b->brightness - 16);
        }
    }
    return 0;
}

int32_t RoomEffect_DrawBeamPair(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* b = static_cast<RoomBeamPair*>(data);
    FieldFx_SetSpriteBlendMode(2);
    // The joint supplies just the point, offset in its own frame. The discs get a fresh matrix
    // there, so they follow the body without turning with it.
    const GteShortVector at = RoomFx_Transform(b->matrix, GteShortVector{0, 100, -100, 0});
    GteMatrix m = RoomFx_At(at.vx, at.vy, at.vz);
    RoomFx_Scale(&m, b->scale, b->scale, b->scale);
    DrawRingPair(2, b->brightness, &m, 1);
    return 0;
}

// ---- 10, the source sparks

int32_t RoomEffect_InitQuadSprites(FieldFxObject* object, FieldFxSlot*, void* data) {
    static constexpr uint8_t kColors[4][3] = {{159, 138, 137}, {64, 76, 6}, {18, 32, 64}, {159, 98, 137}};
    auto* q = static_cast<RoomFourSpriteState*>(data);
    const RoomDropFieldState* c = Controller();
    q->placement = c != nullptr ? c->matrix0 : RoomFx_JointCopy(RoomFx_Owner(object), 0);
    for (int i = 0; i < 4; ++i) {
        // One random size drives both speed and scale: for a non-negative draw s is 10 to 49, so
        // the velocity is -5 to -24 and the scale 640 to 3136. Larger sparks drift faster.
        const int32_t s = RoomFx_Rand() % 40 + 10;
        RoomFx_Rand();  // drawn and not used
        q->position[i][0] = 0;
        q->position[i][1] = -200;
        q->position[i][2] = -200;
        q->velocity[i][0] = int16_t(-(s / 2));
        q->velocity[i][1] = int16_t(-(s / 2));
        q->velocity[i][2] = 0;
        q->scale[i] = int16_t(64 * s);
        q->depth[i] = 160;
        for (int k = 0; k < 3; ++k) q->color[i][k] = kColors[i][k];
    }
    return 0;
}

// The intensity goes from 160 to 0 in twenty updates, long before the slot itself ends at counter
// 61.
int32_t RoomEffect_UpdateQuadSprites(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* q = static_cast<RoomFourSpriteState*>(data);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) q->position[i][k] = int16_t(q->position[i][k] + q->velocity[i][k]);
        q->depth[i] = int16_t(q->depth[i] - 8 < 0 ? 0 : q->depth[i] - 8);
    }
    if (slot->counter > 60) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawQuadSprites(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* q = static_cast<RoomFourSpriteState*>(data);
    RoomFx_SpriteState(Sheet(), 256, 2, 32, 32);
    for (int i = 0; i < 4; ++i) {
        const GteShortVector w =
            RoomFx_Transform(q->placement, GteShortVector{q->position[i][0], q->position[i][1], q->position[i][2], 0});
        // All three channels are written for each spark, because the shared packet still carries
        // the colour of the one before.
        g_RoomDropFieldQuadSprite.r = q->color[i][0];
        g_RoomDropFieldQuadSprite.g = q->color[i][1];
        g_RoomDropFieldQuadSprite.b = q->color[i][2];
        DrawSprite(g_RoomDropFieldQuadSprite, w.vx, w.vy, w.vz, q->scale[i], q->scale[i], q->scale[i], q->depth[i],
                   1);
    }
    return 0;
}

// ---- 12, the rising sparks

int32_t RoomEffect_InitEightParticles(FieldFxObject*, FieldFxSlot*, void* data) {
    // Clearing the active flags is enough; the other fields are written when a spark is emitted.
    auto* p = static_cast<RoomEightParticleState*>(data);
    p->activeCount = 0;
    for (int16_t& a : p->active) a = 0;
    return 0;
}

int32_t RoomEffect_UpdateEightParticles(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* p = static_cast<RoomEightParticleState*>(data);
    const RoomDropFieldState* c = Controller();
    const int32_t f = slot->counter;
    int active = 0;
    for (int i = 0; i < 8; ++i) {
        if (p->active[i] == 0) {
            // Each frame belongs to one index, and it emits only if it is free then. Spark 0
            // starts at frame 0, is still busy at 8, dies in its turn at 16 and starts again at
            // 24. The eight thus come in waves at 0, 24, 48 and 72.
            if (f % 8 != i || f >= 90) continue;
            const GteMatrix body = RoomFx_JointCopy(RoomFx_Owner(object), kBodyJoint);
            const int32_t offset[3] = {0, 40, -50};
            int32_t o[3], v[3];
            RoomFx_Rotate(body, offset, o);
            // The sparks drift to either side of the body at 10 units per frame, with the side
            // chosen at random and turned by the body's present rotation.
            const int32_t side[3] = {(RoomFx_Rand() & 1) != 0 ? 10 : -10, 0, 0};
            RoomFx_Rotate(body, side, v);
            // The position comes from the controller's snapshot while the rotation is the live
            // one, so the sparks keep rising from where the body was at the start even if the
            // owner has moved.
            const GteMatrix& base = c != nullptr ? c->matrix1 : body;
            for (int k = 0; k < 3; ++k) {
                p->position[i][k] = int16_t(base.t[k] + o[k]);
                p->velocity[i][k] = int16_t(v[k]);
            }
            p->scale[i] = 2048;
            p->fade[i] = 128;
            p->angle[i] = 0;
            p->active[i] = 1;
        } else {
            p->position[i][0] = int16_t(p->position[i][0] + p->velocity[i][0]);
            p->position[i][2] = int16_t(p->position[i][2] + p->velocity[i][2]);
            // The rise is drawn anew each frame, 20 to 39 units for a non-negative random value,
            // so the stored y velocity is not applied and the sparks flicker upward unevenly.
            p->position[i][1] = int16_t(p->position[i][1] - (RoomFx_Rand() % 20 + 20));
            ++p->angle[i];
            const int16_t was = p->fade[i];
            p->fade[i] = int16_t(was - 8);
            // Tests the value before the subtraction: from 128 in steps of 8 the sixteenth update
            // sees 8 and frees the entry.
            if (was <= 8) p->active[i] = 0;
        }
        active += p->active[i] != 0;
    }
    p->activeCount = int16_t(active);
    // Both conditions are needed. Between waves no spark is alive, first at frame 23, and without
    // the frame test the slot would end there after one wave. The last spark dies at 95.
    if (active == 0 && f > 90) RoomFx_Done(slot);
    return 0;
}

int32_t RoomEffect_DrawEightParticles(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* p = static_cast<RoomEightParticleState*>(data);
    RoomFx_SpriteState(Sheet(), 16, 2, 32, 32);
    for (int i = 0; i < 8; ++i) {
        if (p->active[i] == 0) continue;
        RenderColor colour{};
        // The age picks the colour and the fade separately sets the intensity, so a spark changes
        // hue along the ramp while it dims.
        FieldFx_InterpolateColorRamp(g_RoomDropFieldParticleFrames, uint32_t(p->angle[i]), &colour);
        g_RoomDropFieldParticleSprite.r = colour.r;
        g_RoomDropFieldParticleSprite.g = colour.g;
        g_RoomDropFieldParticleSprite.b = colour.b;
        DrawSprite(g_RoomDropFieldParticleSprite, p->position[i][0], p->position[i][1], p->position[i][2], 2048, 2048,
                   4096, p->fade[i], 1);
    }
    return 0;
}
