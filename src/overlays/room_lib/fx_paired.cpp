// The paired glow class: a shock wave around its owner. Two pairs of shaded
// rings spread at the owner, one just above its root and one on the floor,
// and an effect model swells and turns on it twice. Half-way through each
// ring's growth the player is hit wherever they stand, at most once per 30
// frames.
#include <iterator>

#include "boot/field/game_state.h"
#include "room_lib/fx_twelve.h"
#include "room_lib/room_lib.h"
#include "scene/field_sound.h"

// The ring pair (ids 1 and 4).
struct RoomFxPairedEmitterState {
    uint8_t header[8];
    // One point buffer serves both rings; DrawRings passes it to RoomFx_DrawRing for each in turn.
    GteShortVector sourceData[2 * kRoomFxRingSegments];
    RoomFxRing primary;
    RoomFxRing secondary;
    int16_t timer;  // the ring scale
    int16_t intensity;
    // Added to timer each update and then raised by 7, so the rings spread faster and faster.
    int16_t phase;  // the growth speed
    uint8_t pad[2];
};
static_assert(sizeof(RoomFxPairedEmitterState) == 336);

// The glowing model (id 3).
struct RoomDoubleSpriteFxParams {
    GteShortVector rotation;
    int16_t seed;
    // Applied to x and z only; the height has a fixed factor.
    int16_t scale;
    int16_t depth;  // colour factor
    int16_t alpha;
    uint8_t pad[8];
};
static_assert(sizeof(RoomDoubleSpriteFxParams) == 24);

// Set by the controller's init and shared by both glowing models. It is null before that and after
// a reset, and the draw handler checks for it.
FieldTexturedModel* g_RoomPairedGlowPacket__paired;

// The rings' color0 over their life, looked up by slot->counter in DrawRings. The first three
// values are zero in the last two entries.
const RenderColorRampEntry g_RoomPairedGlowColorTable__paired[] = {
    {100, 50, 220, 10}, {170, 40, 250, 14}, {100, 60, 200, 8}, {10, 0, 170, 30}, {0, 0, 0, 200}, {0, 0, 0, 255}};

int32_t RoomLib_InitPairedGlowSprite__paired(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_TickPairedGlowTimer(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_PairedGlowNopA(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_InitPairedEmitterWithSound(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_TickPairedGlowA(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_UpdatePairedEmitter__paired(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_PairedGlowNopB(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_PairedGlowNopD(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_PairedGlowNopC(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_ResetPairedGlowScale(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_UpdatePairedGlowSprite(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_DrawPairedGlowSprite__paired(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_InitPairedEmitter(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_TickPairedGlowB(FieldFxObject* object, FieldFxSlot* slot, void* data);
int32_t RoomLib_TransformPairedEmitter__paired(FieldFxObject* object, FieldFxSlot* slot, void* data);

namespace {

using namespace roomfx;

constexpr int32_t kSheetType = 35;
constexpr int32_t kReload = 30;
constexpr uint32_t kModelKey = 0xCB8704;
constexpr int32_t kRingSound = 1406;
constexpr int32_t kHitFrame = 16;
constexpr int32_t kRingFrames = 32;

// Registers 1-3 the rings' inner colour, 4-6 their outer one; a ring pair
// at r0 = 14 with its single ring 4 frames later, the model at 16 and 24.
const uint32_t kScript[] = {
    Set(0, 25),    Store(0, 0),  Set(1, 60),     Set(2, 60),    Set(3, 64),  Set(4, 170), Set(5, 40),
    Set(6, 250),   Start(0),     Set(0, 0),      Beq(0, 6, 14), Beq(0, 11, 16), Beq(0, 10, 24), Beq(0, 11, 30),
    Add(0, 1),     Wait(0),      Jmp(-7),        Start(1),      Wait(3),     Start(4),    Jmp(-7),
    Start(2),      Jmp(-9),      Start(3),       Jmp(-11),      kFieldFxScriptEnd,
};

// Bytes per object id, closed by 0xFFFF. The asserts below demand equal sizes, so a changed state
// struct needs its entry here changed too.
constexpr uint16_t kSizes[] = {56, 336, 304, 24, 336, 0xFFFF};
static_assert(kSizes[0] == sizeof(RoomLibFxMatrixState) && kSizes[1] == sizeof(RoomFxPairedEmitterState) &&
              kSizes[3] == sizeof(RoomDoubleSpriteFxParams) && kSizes[4] == sizeof(RoomFxPairedEmitterState));
// The controller, both ring records and both models at once.
static_assert(RoomFx_SizesFit(kSizes, {1, 1, 0, 2, 1}));

// Null when there is no controller; TickRings and the draw handlers test for it.
RoomLibFxMatrixState* Controller() { return static_cast<RoomLibFxMatrixState*>(FieldFx_GetScriptContext()); }

void RoomLib_PairedGlowNop0() {}
void RoomLib_PairedGlowNop6() {}

// Reads three registers in a row and keeps the low 8 bits of each.
RenderColor RegColor(int first) {
    return RenderColor{uint8_t(RoomFx_Reg(first)), uint8_t(RoomFx_Reg(first + 1)), uint8_t(RoomFx_Reg(first + 2))};
}
RenderColor Half(RenderColor c) { return RenderColor{uint8_t(c.r / 2), uint8_t(c.g / 2), uint8_t(c.b / 2)}; }

// Reads the colours from the registers when a ring object starts, so the script has to set
// registers 1 to 6 before Start(1) and Start(4). The second ring gets half of each colour, for
// example 170, 40, 250 becomes 85, 20, 125.
void InitRings(RoomFxPairedEmitterState* e) {
    const RenderColor outer = RegColor(4), inner = RegColor(1);
    e->primary = RoomFx_MakeRing(1200, outer, 600, inner, 0);
    e->secondary = RoomFx_MakeRing(1200, Half(outer), 300, Half(inner), 0);
    e->timer = 0;
    e->intensity = 128;
    e->phase = 0;
}

// Shared by ids 1 and 4. With growth speeds 0, 7, 14 and so on, timer is 7 * 32 * 31 / 2 = 3472
// after 32 growing updates. The first of them adds 0, so a ring begins with no size.
void TickRings(FieldFxSlot* slot, RoomFxPairedEmitterState* e) {
    const int32_t frame = slot->counter;
    if (frame < kRingFrames) {
        e->timer = int16_t(e->timer + e->phase);
        e->phase = int16_t(e->phase + 7);
        // Falls from 128 to 4 in 31 updates and then stays there, so it never reaches zero or goes
        // negative.
        if (e->intensity > 4) e->intensity = int16_t(e->intensity - 4);
    }
    // The equality test raises the flag on a single frame per ring object. The ring does not deal
    // the hit: it marks the controller, whose own update passes the flag to RoomFx_TickContact.
    if (frame == kHitFrame) {
        if (RoomLibFxMatrixState* c = Controller()) c->hit = 1;
    }
    if (frame >= kRingFrames) RoomFx_Done(slot);
}

// Draws the raised ring and, for id 1 only, the floor ring. It writes colour and intensity into
// the ring records first, so the records change on every draw.
void DrawRings(FieldFxSlot* slot, RoomFxPairedEmitterState* e, bool with_floor) {
    const RoomLibFxMatrixState* c = Controller();
    if (c == nullptr) return;
    RenderColor outer{};
    FieldFx_InterpolateColorRamp(g_RoomPairedGlowColorTable__paired, slot->counter, &outer);
    // Both rings get the same color0 here, which replaces whatever InitRings put there, halved or
    // not.
    e->primary.color0 = e->secondary.color0 = outer;
    e->primary.intensity = e->secondary.intensity = e->intensity;
    // The joint is read anew on each draw, so the rings follow a moving owner. c->link must still
    // have a joint 0, as the result is used at once.
    const RenderMatrix* root = RoomFx_Joint(c->link, 0);
    const int32_t s = 2 * e->timer;
    FieldFx_SetSpriteBlendMode(2);
    // Negative y is up, so this is 100 units above the root.
    GteMatrix raised = RoomFx_FlatAt(1024, root->translation[0], root->translation[1] - 100, root->translation[2]);
    RoomFx_Scale(&raised, s, s, s);
    RoomFx_DrawRing(e->primary, e->sourceData, &raised, 0);
    if (!with_floor) return;
    GteMatrix floor = RoomFx_FlatAt(1024, root->translation[0], g_RoomFloorY, root->translation[2]);
    RoomFx_Scale(&floor, s, s, s);
    RoomFx_DrawRing(e->secondary, e->sourceData, &floor, 0);
}

}  // namespace

// Offsets count from the entry after the jump: Beq(0, 6, 14) is entry 10, so it lands on entry 17,
// Start(1). The branches return to Add(0, 1), not to the tests, so each r0 value fires once. r0
// stands still during Wait(3), which moves the models at 16 and 24 back by those 4 frames as well.
const RoomObjectScript g_RoomScript__paired = {kScript, uint16_t(std::size(kScript))};
// The index is the object id. Ids 1 and 4 are both ring objects: 1 plays the sound and draws the
// floor ring, 4 does neither. Id 3 is the glowing model.
const FieldFxHandler g_RoomInitList__paired[] = {RoomLib_InitPairedGlowSprite__paired,
                                                 RoomLib_InitPairedEmitterWithSound, RoomLib_PairedGlowNopB,
                                                 RoomLib_ResetPairedGlowScale, RoomLib_InitPairedEmitter};
const FieldFxHandler g_RoomUpdateList__paired[] = {RoomLib_TickPairedGlowTimer, RoomLib_TickPairedGlowA,
                                                   RoomLib_PairedGlowNopD, RoomLib_UpdatePairedGlowSprite,
                                                   RoomLib_TickPairedGlowB};
const FieldFxHandler g_RoomDrawList__paired[] = {RoomLib_PairedGlowNopA, RoomLib_UpdatePairedEmitter__paired,
                                                 RoomLib_PairedGlowNopC, RoomLib_DrawPairedGlowSprite__paired,
                                                 RoomLib_TransformPairedEmitter__paired};
const uint16_t g_RoomSpawnLayout__paired[] = {kSizes[0], kSizes[1], kSizes[2], kSizes[3], kSizes[4], kSizes[5]};

// The first and last places hold empty functions, so there is no null entry.
const PmCommand g_RoomPairedGlowHandlers = {RoomLib_PairedGlowNop0,
                                            RoomLib_PlantScript__paired,
                                            RoomLib_Spawn6,
                                            RoomLib_RegisterDrawList__paired,
                                            RoomLib_RegisterPairedTables__paired,
                                            RoomLib_CloseTarget,
                                            RoomLib_PairedGlowNop6};

// Only forgets the pointer; nothing is freed here.
void RoomEffect_ResetPairedGlowState() { g_RoomPairedGlowPacket__paired = nullptr; }

// Has to run before the rings and models, which find the owner, the hit flag and the sheet through
// the context set here.
int32_t RoomLib_InitPairedGlowSprite__paired(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* c = static_cast<RoomLibFxMatrixState*>(data);
    FieldFx_SetScriptContext(c);
    c->link = RoomFx_Owner(object);
    c->matrix = RoomFx_JointCopy(c->link, 0);
    c->reload = kReload;
    // Starting at 0 means no waiting time is left over when the first ring raises its flag.
    c->cooldown = 0;
    c->hit = 0;
    c->asset = RoomFx_Sheet(kSheetType);
    g_RoomPairedGlowPacket__paired = RoomFx_RoomModel(kModelKey);
    return 0;
}

int32_t RoomLib_TickPairedGlowTimer(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* c = static_cast<RoomLibFxMatrixState*>(data);
    // Cooldown and flag go in by address, so the helper can change both. They live in the
    // controller, so the two ring objects share one waiting time of 30.
    RoomFx_TickContact(object, &c->cooldown, &c->hit, c->reload);
    RoomFx_DoneWhenLast(slot);
    return 0;
}

int32_t RoomLib_PairedGlowNopA(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t RoomLib_PairedGlowNopB(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t RoomLib_PairedGlowNopC(FieldFxObject*, FieldFxSlot*, void*) { return 0; }
int32_t RoomLib_PairedGlowNopD(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

int32_t RoomLib_InitPairedEmitterWithSound(FieldFxObject*, FieldFxSlot*, void* data) {
    InitRings(static_cast<RoomFxPairedEmitterState*>(data));
    // Without a loaded scene archive the rings still run, but silently.
    if (void* room = g_GameState.loaded_scene_archive) Orka_SendTableCommand(room, kRingSound, 0, 128, 127);
    return 0;
}

int32_t RoomLib_InitPairedEmitter(FieldFxObject*, FieldFxSlot*, void* data) {
    InitRings(static_cast<RoomFxPairedEmitterState*>(data));
    return 0;
}

int32_t RoomLib_TickPairedGlowA(FieldFxObject*, FieldFxSlot* slot, void* data) {
    TickRings(slot, static_cast<RoomFxPairedEmitterState*>(data));
    return 0;
}

int32_t RoomLib_TickPairedGlowB(FieldFxObject*, FieldFxSlot* slot, void* data) {
    TickRings(slot, static_cast<RoomFxPairedEmitterState*>(data));
    return 0;
}

int32_t RoomLib_UpdatePairedEmitter__paired(FieldFxObject*, FieldFxSlot* slot, void* data) {
    DrawRings(slot, static_cast<RoomFxPairedEmitterState*>(data), true);
    return 0;
}

int32_t RoomLib_TransformPairedEmitter__paired(FieldFxObject*, FieldFxSlot* slot, void* data) {
    DrawRings(slot, static_cast<RoomFxPairedEmitterState*>(data), false);
    return 0;
}

// The depth starts just above zero, because the update ends the object once it is zero or less.
int32_t RoomLib_ResetPairedGlowScale(FieldFxObject*, FieldFxSlot*, void* data) {
    auto* m = static_cast<RoomDoubleSpriteFxParams*>(data);
    m->rotation = GteShortVector{0, 0, 0, 0};
    m->scale = 256;
    m->depth = 1;
    return 0;
}

// Swells by 15 and turns by 100 of 4096 per update. If the first update sees counter 0, depth
// climbs from 1 to 129 in 16 updates, then loses 4 each time and ends the object at -3, 33 updates
// later.
int32_t RoomLib_UpdatePairedGlowSprite(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* m = static_cast<RoomDoubleSpriteFxParams*>(data);
    m->scale = int16_t(m->scale + 15);
    m->rotation.vy = int16_t(m->rotation.vy + 100);
    m->depth = int16_t(slot->counter < 16 ? m->depth + 8 : m->depth - 4);
    if (m->depth <= 0) RoomFx_Done(slot);
    return 0;
}

int32_t RoomLib_DrawPairedGlowSprite__paired(FieldFxObject*, FieldFxSlot*, void* data) {
    const auto* m = static_cast<RoomDoubleSpriteFxParams*>(data);
    const RoomLibFxMatrixState* c = Controller();
    FieldTexturedModel* model = g_RoomPairedGlowPacket__paired;
    // A room whose archive lacks the model draws the rings alone.
    if (c == nullptr || model == nullptr || c->link == nullptr) return 0;
    FieldFx_ModelScrollUv(model, 0, 0);
    // Only sheet results 0 and 1 lead to a texture call; for other values the model is drawn
    // without one.
    if (c->asset == 0) RoomFx_ModelTexture(false, 0, 832, 256, 0, 471);
    if (c->asset == 1) RoomFx_ModelTexture(false, 0, 832, 352, 0, 475);
    FieldFx_ModelSetSemiTrans(1);
    // The colour changes below are made in the shared model itself. They must be undone after the
    // draw, as the second model starts 8 frames after the first and overlaps it.
    FieldFx_ModelSaveColors(model);
    // Setting the base colour on every draw keeps the scaling in the next call from building up
    // over the frames.
    FieldFx_ModelSetColors(model, 96, 16, 128);
    FieldFx_ModelScaleColors(model, uint16_t(m->depth));
    GteMatrix placement{};
    RotMatrix(&m->rotation, &placement);
    // The fixed 200 keeps the height constant, so the model only spreads outwards.
    RoomFx_Scale(&placement, m->scale, 200, m->scale);
    // The positions are 16.16 fixed point; the shift leaves whole units. They are read on each
    // draw, so the model follows its owner.
    placement.t[0] = c->link->pos_x >> 16;
    placement.t[1] = c->link->pos_y >> 16;
    placement.t[2] = c->link->pos_z >> 16;
    FieldFx_ModelDraw(model, &placement);
    FieldFx_ModelRestoreColors(model);
    return 0;
}
