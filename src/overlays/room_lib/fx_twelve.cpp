// The three-particle and twelve-element classes.
#include "room_lib/fx_twelve.h"

#include <algorithm>
#include <iterator>

#include "room_lib/room_lib.h"

namespace {

using namespace roomfx;

constexpr int32_t kTwelveSheetType = 11;
constexpr int32_t kThreeSheetType = 10;
constexpr int32_t kTwelveReload = 40;
constexpr int32_t kTwelveSound = 1423;
constexpr int32_t kThreeSound = 1395;

// An unchecked cast. T has to be the struct that id 0 of the same class published,
// RoomLibFxMatrixState for the twelve elements and RoomDebrisClock for the triplets. Callers allow
// for null.
template <class T>
T* Context() {
    return static_cast<T*>(FieldFx_GetScriptContext());
}

RenderColor Ramp(const RenderColorRampEntry* ramp, uint32_t step) {
    RenderColor c{};
    FieldFx_InterpolateColorRamp(ramp, step, &c);
    return c;
}

// Changes the colour of a shared packet and leaves its other fields alone, so it has to be called
// before each draw that needs its own colour.
void Tint(RoomFxSpritePacket* p, const RenderColor& c) {
    p->r = c.r;
    p->g = c.g;
    p->b = c.b;
}

// Elements of the twelve-element class are always twelve.
constexpr int kElements = 12;

// Id 0 must start before id 1, because the init of id 1 takes its matrix from the context that id
// 0 publishes.
const uint32_t s_TwelveScript[] = {Wait(13), Start(0), Start(1), kEnd};
// The init, update, draw and size lists are all indexed by slot id: 0 is the controller, 1 the row
// of elements.
const FieldFxHandler s_TwelveInit[] = {RoomLib_InitTwelveEffectPackets, RoomLib_InitTwelveElementEffect};
const FieldFxHandler s_TwelveUpdate[] = {RoomLib_UpdateTwelveElementTimer, RoomLib_TickTwelveElementCounters};
const FieldFxHandler s_TwelveDraw[] = {RoomLib_TwelveEffectNop3, RoomLib_DrawTwelveElementEffect};
constexpr uint16_t s_TwelveSpawn[] = {56, 288, 0xFFFF};
static_assert(s_TwelveSpawn[0] == sizeof(RoomLibFxMatrixState) && s_TwelveSpawn[1] == sizeof(RoomTwelveEffectWork));
static_assert(RoomFx_SizesFit(s_TwelveSpawn, {1, 1}));
constexpr RoomScriptLists kTwelveLists{s_TwelveDraw, s_TwelveUpdate, s_TwelveInit, s_TwelveSpawn};

void RoomLib_TwelveEffectNop1() {}
void RoomLib_TwelveEffectNop0() {}
void TwelvePlant(PmSlotHeader* slot) {
    RoomLib_PlantScriptWith(slot, s_TwelveScript, uint16_t(std::size(s_TwelveScript)));
}
int32_t TwelveSpawn(PmSlotHeader* slot, int32_t op, int32_t a, intptr_t b, intptr_t c, intptr_t d) {
    return RoomLib_Spawn6(slot, op, a, b, c, d);
}
int32_t TwelveRegister(PmSlotHeader* slot) { return RoomLib_RegisterDrawListWith(slot, kTwelveLists, false); }
int32_t TwelveStart(PmSlotHeader* slot) { return RoomLib_RegisterPairedTablesWith(slot, kTwelveLists, false); }
int32_t TwelveClose(PmSlotHeader* slot) { return RoomLib_CloseTarget(slot); }

void RoomLib_ThreeParticleNop1() {}
void RoomLib_ThreeParticleNop0() {}
// These arrays are defined further down, next to the handlers they list. The wrappers below need
// only their addresses.
constexpr RoomScriptLists kThreeLists{g_RoomThreeParticleDrawList, g_RoomThreeParticleUpdateList,
                                      g_RoomThreeParticleInitList, g_RoomThreeParticleSpawnLayout};
// Declared early for the same reason: the body needs the script's length, which is known only
// after the table.
void RoomLib_ThreeParticlePlantScript(PmSlotHeader* slot);
int32_t RoomLib_ThreeParticleSpawn6(PmSlotHeader* slot, int32_t op, int32_t a, intptr_t b, intptr_t c, intptr_t d) {
    return RoomLib_Spawn6(slot, op, a, b, c, d);
}
int32_t RoomLib_ThreeParticleRegister(PmSlotHeader* slot) {
    return RoomLib_RegisterDrawListWith(slot, kThreeLists, false);
}
int32_t RoomLib_ThreeParticleStart(PmSlotHeader* slot) {
    return RoomLib_RegisterPairedTablesWith(slot, kThreeLists, false);
}
int32_t RoomLib_ThreeParticleClose(PmSlotHeader* slot) { return RoomLib_CloseTarget(slot); }

}  // namespace

// ---------------------------------------------------------------- twelve

RoomFxSpritePacket RoomLib_TwelveEffectPrimaryPacket;
RoomFxSpritePacket RoomLib_TwelveEffectSecondaryPacket;

const RenderColorRampEntry RoomLib_TwelveEffectTable[] = {
    {0, 0, 0, 10},      {128, 128, 64, 5}, {128, 255, 64, 5}, {255, 128, 64, 5}, {128, 128, 64, 10},
    {128, 128, 64, 5},  {128, 255, 64, 5}, {255, 128, 64, 5}, {128, 128, 64, 10}, {128, 128, 64, 5},
    {128, 255, 64, 5},  {255, 128, 64, 5}, {128, 128, 64, 10}, {0, 0, 64, 255},
};

const PmCommand g_RoomTwelveElementHandlers = {RoomLib_TwelveEffectNop1, TwelvePlant,  TwelveSpawn,
                                               TwelveRegister,           TwelveStart,  TwelveClose,
                                               RoomLib_TwelveEffectNop0};

void RoomEffect_ResetTwelveElementState() {
    RoomLib_TwelveEffectPrimaryPacket = {};
    RoomLib_TwelveEffectSecondaryPacket = {};
}

// Publishes the context that the elements use for their origin, sheet and hit flag, and fills the
// two shared packets.
int32_t RoomLib_InitTwelveEffectPackets(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* c = static_cast<RoomLibFxMatrixState*>(data);
    FieldFx_SetScriptContext(c);
    c->link = RoomFx_Owner(object);
    c->matrix = RoomFx_JointCopy(c->link, 0);
    c->asset = RoomFx_Sheet(kTwelveSheetType);
    RoomLib_TwelveEffectPrimaryPacket = RoomFx_Packet(128, 128, 128, 4, 0x10, 0, 128);
    RoomLib_TwelveEffectSecondaryPacket = RoomFx_Packet(128, 128, 128, 8, 0x20, 0, 48);
    c->reload = kTwelveReload;
    c->cooldown = 0;
    c->hit = 0;
    return 0;
}

// Passes on the hit that the draw handler has found. The contact is noted while drawing and acted
// on in a later update of this slot.
int32_t RoomLib_UpdateTwelveElementTimer(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* c = static_cast<RoomLibFxMatrixState*>(data);
    RoomFx_TickContact(object, &c->cooldown, &c->hit, c->reload);
    RoomFx_DoneWhenLast(slot);
    return 0;
}

int32_t RoomLib_InitTwelveElementEffect(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* w = static_cast<RoomTwelveEffectWork*>(data);
    const auto* c = Context<RoomLibFxMatrixState>();
    RoomLibTick12Rec& r = w->rec;
    // Works on a copy, so the tilt added next turns the row of elements but not the matrix kept in
    // the context.
    r.matrix = c != nullptr ? c->matrix : RoomFx_JointCopy(RoomFx_Owner(object), 0);
    RotMatrixX(RoomFx_Var(4), &r.matrix);
    r.repeatCount = kElements;
    r.frameStep = int16_t(RoomFx_Var(0));
    r.timerLimit = int16_t(RoomFx_Var(1));
    r.initialPhase = int16_t(RoomFx_Var(2));
    r.phaseStep = int16_t(RoomFx_Var(5));
    r.phaseLimit = int16_t(RoomFx_Var(6));
    const int32_t spacing = RoomFx_Var(3);
    // Lines the elements up along local z. With a spacing of 100, element 0 waits at z = 0 and
    // element 11 at 1100. The unsigned product avoids signed overflow for extreme spacings.
    for (int k = 0; k < kElements; ++k) {
        r.state[k] = 0;
        r.timer[k] = 0;
        r.phase[k] = 100;
        r.position[k] = RoomTwelvePosition{0, 0, int32_t(uint32_t(k) * uint32_t(spacing)), 0};
    }
    w->effectHandle = FieldFx_PlaySoundAtMatrixPosition(&object->prefix, kTwelveSound, &r.matrix);
    return 0;
}

// An element's state is 0 while it waits in line, 1 while it is drawn, and -1 once the draw
// handler has seen it leave the floor.
int32_t RoomLib_TickTwelveElementCounters(FieldFxObject*, FieldFxSlot* slot, void* data) {
    RoomLibTick12Rec& r = static_cast<RoomTwelveEffectWork*>(data)->rec;
    for (int k = 0; k < kElements; ++k) {
        // Size grows from 100 by phaseStep up to phaseLimit. With a limit of 100 or less the
        // element keeps its starting size.
        if (r.state[k] == 1 && int32_t(r.phase[k]) < r.phaseLimit)
            r.phase[k] = uint16_t(std::min<int32_t>(r.phase[k] + r.phaseStep, r.phaseLimit));
        if (r.state[k] != -1) {
            r.position[k].z -= r.frameStep;
            // Elements appear one by one as they reach the origin, then move on into negative z.
            // With a spacing of 100 and a step of 50, element 0 appears on the first update,
            // element 1 on the second and element 11 on the 22nd.
            if (r.state[k] == 0 && r.position[k].z <= 9) r.state[k] = 1;
        }
        // Waiting and departed elements are counted too, so all twelve timers stay equal. With a
        // limit of 60 they all match on update 60, repeatCount drops from 12 to 0 in that one pass
        // and the slot ends. The count is kept in 8 signed bits, so the limit has to lie within 1
        // to 127.
        r.timer[k] = int8_t(r.timer[k] + 1);
        if (r.timer[k] == r.timerLimit) --r.repeatCount;
    }
    if (r.repeatCount <= 0) RoomFx_Done(slot);
    return 0;
}

int32_t RoomLib_TwelveEffectNop3(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

// Besides drawing, this handler retires elements that leave the floor and detects the player, so
// skipping a draw also skips those tests.
int32_t RoomLib_DrawTwelveElementEffect(FieldFxObject*, FieldFxSlot*, void* data) {
    RoomLibTick12Rec& r = static_cast<RoomTwelveEffectWork*>(data)->rec;
    auto* c = Context<RoomLibFxMatrixState>();
    if (c == nullptr) return 0;
    RoomFx_SpriteState(c->asset, 16, 2, 64, 64);
    for (int k = 0; k < kElements; ++k) {
        if (r.state[k] != 1) continue;
        const int32_t local[3] = {r.position[k].x, r.position[k].y, r.position[k].z};
        int32_t p[3];
        // The offset is turned by the tilted matrix but added to the untilted origin in the
        // context, so the line of travel pivots around the owner's position.
        RoomFx_Rotate(r.matrix, local, p);
        for (int i = 0; i < 3; ++i) p[i] += c->matrix.t[i];
        const RenderColor colour = Ramp(RoomLib_TwelveEffectTable, uint32_t(int32_t(r.timer[k])));
        GteMatrix primary = r.matrix;
        RoomFx_Scale(&primary, r.phase[k], r.phase[k], r.phase[k]);
        // The position is set after scaling, so only the rotation part carries the size.
        primary.t[0] = p[0];
        primary.t[1] = p[1];
        primary.t[2] = p[2];
        Tint(&RoomLib_TwelveEffectPrimaryPacket, colour);
        RoomFx_DrawPacket(RoomLib_TwelveEffectPrimaryPacket, &primary, 0);
        GteMatrix floor = primary;
        // Works on the matrix already scaled for the element, so this only doubles its y side;
        // 4096 stands for 1.0.
        RoomFx_Scale(&floor, 4096, 8192, 4096);
        // With 4096 to a full turn, 3072 is three quarters of one, which lays the quad flat. Its
        // height is then replaced by the floor's.
        RotMatrixX(3072, &floor);
        floor.t[1] = g_RoomFloorY;
        Tint(&RoomLib_TwelveEffectSecondaryPacket, colour);
        RoomFx_DrawPacket(RoomLib_TwelveEffectSecondaryPacket, &floor, 0);
        // Tested after drawing, so an element is still drawn once at the place where it left the
        // floor.
        if (!RoomFx_InsideFloor(p[0], p[2])) r.state[k] = -1;
        if (g_PlayerEntity != nullptr) {
            // The player's position is 16.16 fixed point, and the shift leaves whole units.
            const GteShortVector at{int16_t(g_PlayerEntity->pos_x >> 16), int16_t(g_PlayerEntity->pos_y >> 16),
                                    int16_t(g_PlayerEntity->pos_z >> 16), 0};
            // Tests the flat floor quad, not the standing sprite, so what counts is the player
            // standing on the mark.
            if (FieldFx_IsPointInSpriteQuad(&at, &floor)) c->hit = 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- three

RoomFxSpritePacket RoomLib_ThreeParticlePacket;
RoomFxSpritePacket RoomLib_ThreeParticleFloorPacket;

const RenderColorRampEntry RoomLib_ThreeParticleTable[] = {
    {0, 64, 0, 60}, {0, 64, 32, 20}, {0, 64, 0, 60}, {0, 64, 0, 255}};

// At frame 41 a triplet with the extra sprites, and after the wait one
// without.
const uint32_t g_RoomThreeParticleScript[] = {
    Start(0),      Set(0, 0),  Beq(0, 4, 41), Beq(0, 9, 42), Add(0, 1), Wait(0),  Jmp(-5),
    Set(1, 1),     Start(1),   Wait(8),       Set(1, 0),     Start(1),  Jmp(-9),  kEnd,
};
const FieldFxHandler g_RoomThreeParticleInitList[] = {RoomLib_InitThreeParticlePackets,
                                                      RoomLib_InitThreeTransformParticles};
const FieldFxHandler g_RoomThreeParticleUpdateList[] = {RoomLib_UpdateThreeParticleTimer,
                                                        RoomLib_UpdateDebrisTriplet};
const FieldFxHandler g_RoomThreeParticleDrawList[] = {RoomLib_ThreeParticleNop3,
                                                      RoomLib_DrawThreeTransformParticles};
// Indexed by slot id: the clock first, then one triplet.
constexpr uint16_t kThreeSizes[] = {56, 180, 0xFFFF};
static_assert(kThreeSizes[0] == sizeof(RoomDebrisClock) && kThreeSizes[1] == sizeof(RoomDebrisTriplet));
// Both triplets may be live together.
static_assert(RoomFx_SizesFit(kThreeSizes, {1, 2}));
const uint16_t g_RoomThreeParticleSpawnLayout[] = {kThreeSizes[0], kThreeSizes[1], kThreeSizes[2]};

namespace {
// The script's jump counts are relative to the entry after the jump: Jmp(-9) lands on Add(0, 1),
// which moves the count from 41 to 42 so that the second Beq ends the script. Adding or removing
// an entry means recounting them.
void RoomLib_ThreeParticlePlantScript(PmSlotHeader* slot) {
    RoomLib_PlantScriptWith(slot, g_RoomThreeParticleScript, uint16_t(std::size(g_RoomThreeParticleScript)));
}
}  // namespace

const PmCommand g_RoomThreeParticleHandlers = {
    RoomLib_ThreeParticleNop1,     RoomLib_ThreeParticlePlantScript, RoomLib_ThreeParticleSpawn6,
    RoomLib_ThreeParticleRegister, RoomLib_ThreeParticleStart,       RoomLib_ThreeParticleClose,
    RoomLib_ThreeParticleNop0};

void RoomEffect_ResetThreeParticleState() {
    RoomLib_ThreeParticlePacket = {};
    RoomLib_ThreeParticleFloorPacket = {};
}

int32_t RoomLib_InitThreeParticlePackets(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* c = static_cast<RoomDebrisClock*>(data);
    FieldFx_SetScriptContext(c);
    c->actor = RoomFx_Owner(object);
    c->view = RoomFx_JointCopy(c->actor, 0);
    c->asset = RoomFx_Sheet(kThreeSheetType);
    RoomLib_ThreeParticlePacket = RoomFx_Packet(128, 128, 128, 0, 0, -100, 128);
    RoomLib_ThreeParticleFloorPacket = RoomFx_Packet(128, 128, 128, 4, 0x10, 50, 128);
    // The reload comes from a room variable here, where the twelve-element class uses a constant.
    c->reload = uint16_t(RoomFx_Var(6));
    c->cooldown = 0;
    // Serves as the contact flag: UpdateDebrisTriplet raises it when a blob touches the player,
    // and the timer handler passes it on.
    c->landedFlag = 0;
    return 0;
}

int32_t RoomLib_UpdateThreeParticleTimer(FieldFxObject* object, FieldFxSlot* slot, void* data) {
    auto* c = static_cast<RoomDebrisClock*>(data);
    RoomFx_TickContact(object, &c->cooldown, &c->landedFlag, c->reload);
    RoomFx_DoneWhenLast(slot);
    return 0;
}

int32_t RoomLib_InitThreeTransformParticles(FieldFxObject* object, FieldFxSlot*, void* data) {
    auto* t = static_cast<RoomDebrisTriplet*>(data);
    const auto* c = Context<RoomDebrisClock>();
    const GteMatrix view = c != nullptr ? c->view : RoomFx_JointCopy(RoomFx_Owner(object), 0);
    const int32_t ahead[3] = {0, 0, 4096};
    int32_t forward[3];
    // Turns local z, with 4096 as 1.0, into the direction the owner's root joint faces.
    RoomFx_Rotate(view, ahead, forward);
    const int32_t fan = RoomFx_Var(3);
    // Three headings around the vertical axis. With 4096 to a turn, a fan of 512 sends the blobs
    // 45 degrees left, straight ahead and 45 degrees right.
    const int32_t turns[3] = {-fan, 0, fan};
    for (int i = 0; i < 3; ++i) {
        GteMatrix yaw = RoomFx_At(0, 0, 0);
        RotMatrixY(turns[i], &yaw);
        RoomFx_Rotate(yaw, forward, t->velocity[i]);
        // Positions are 16.16 fixed point. Shifting as unsigned keeps negative coordinates well
        // defined.
        t->position[i] = RoomDebrisPosition{int32_t(uint32_t(view.t[0]) << 16), int32_t(uint32_t(view.t[1]) << 16),
                                            int32_t(uint32_t(view.t[2]) << 16)};
        t->countdown[i] = uint8_t(RoomFx_Rand() % 10 + 1);
        // Has to be at least 1: the update subtracts before it compares with 0, so a life of 0
        // would wrap to 65535.
        t->life[i] = uint16_t(RoomFx_Var(2));
        t->swing[i] = 0;
        t->phase[i] = 0;
        t->rotation[i] = GteShortVector{0, 0, 0, 0};
        t->mode[i] = 1;
        t->landed[i] = 0;
        t->active[i] = 0;
        t->size[i] = 0;
    }
    t->remaining = 3;
    t->speed = int16_t(RoomFx_Var(0));
    t->acceleration = int16_t(RoomFx_Var(1));
    t->swingLimit = int16_t(RoomFx_Var(5));
    t->keepAlive = int16_t(RoomFx_Var(4));
    // The script sets register 1 just before each start: 1 for the first triplet, which then draws
    // the extra sprites, and 0 for the second.
    t->reserved08 = int16_t(RoomFx_Reg(1));
    FieldFx_PlaySoundAtMatrixPosition(&object->prefix, kThreeSound, &view);
    return 0;
}

// Takes each living blob through growth, crawl, swing, life, jitter and contact, then slows the
// triplet as a whole. A blob's active is 0 while it grows, 1 at full size and -1 when dead.
int32_t RoomLib_UpdateDebrisTriplet(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* t = static_cast<RoomDebrisTriplet*>(data);
    auto* c = Context<RoomDebrisClock>();
    const int32_t frame = slot->counter;
    for (int i = 0; i < 3; ++i) {
        if (t->active[i] == -1) continue;
        // 1. Growth.
        if (t->countdown[i] != 0 && --t->countdown[i] == 0) t->active[i] = 0;
        // The intensity climbs by 4 an update, so it reaches 128 after 32 updates, and the next
        // one ends the growth.
        if (t->active[i] == 0) {
            if (t->size[i] >= 128)
                t->active[i] = 1;
            else
                t->size[i] = uint8_t(t->size[i] + 4);
        }
        // 2. Crawl.
        RoomDebrisPosition& p = t->position[i];
        if (t->mode[i] == 1) {
            // Velocity holds 4096 for 1.0, so after the shift a speed of 256 gives 65536, one
            // whole unit per update in 16.16.
            p.x += (int32_t(t->speed) * t->velocity[i][0]) >> 4;
            p.y += (int32_t(t->speed) * t->velocity[i][1]) >> 4;
            p.z += (int32_t(t->speed) * t->velocity[i][2]) >> 4;
        }
        // 3. Swing.
        if (int32_t(t->swing[i]) < t->swingLimit) {
            t->swing[i] = uint16_t(t->swing[i] + RoomFx_Rand() % 80 + 20);
            t->phase[i] = int16_t(t->phase[i] + RoomFx_Rand() % 40 + 40);
            p.y -= 10 << 16;
        }
        // The sine adds at most 32 either way and repeats every 128 frames, so the scale keeps
        // swelling and shrinking slowly after the growth.
        t->swing[i] = uint16_t(t->swing[i] + (rsin(32 * frame) >> 7));
        // 4. Life.
        if (t->life[i] < 20 && t->size[i] > 6) t->size[i] = uint8_t(t->size[i] - 6);
        bool spend = true;
        // A blob that has stopped with a longer life left counts down here until it reaches the
        // fade, without the test for death.
        if (t->landed[i] != 0 && t->life[i] >= 20) {
            --t->life[i];
            spend = false;
        } else if (t->landed[i] == 0 && !RoomFx_InsideFloor(p.x >> 16, p.z >> 16)) {
            t->landed[i] = 1;
            t->mode[i] = 0;
            if (t->keepAlive == 0) {
                t->life[i] = 19;
                spend = false;
            }
        }
        if (spend && --t->life[i] == 0) {
            // A dead blob takes no further part, this frame included.
            t->active[i] = -1;
            --t->remaining;
            continue;
        }
        // 5. Jitter.
        for (int8_t& j : t->jitter) j = int8_t(RoomFx_Rand() % 11 - 5);
        // 6. Contact.
        const GteShortVector at{int16_t(p.x >> 16), int16_t(p.y >> 16), int16_t(p.z >> 16), 0};
        // The radius follows the blob's scale: a swing of 1600 reaches 100 units. A blob counts
        // one contact at most, since touching the player also marks it as landed.
        if (FieldFx_IsPlayerWithinRadius(&at, t->swing[i] / 16) && t->landed[i] == 0) {
            if (c != nullptr) c->landedFlag = 1;
            t->life[i] = 20;
            t->mode[i] = 0;
            t->landed[i] = 1;
        }
    }
    // The speed is common to all three. The lower bound of 0 keeps a negative acceleration from
    // driving the blobs backwards.
    t->speed = int16_t(std::max(0, int32_t(t->speed) + t->acceleration));
    if (t->remaining == 0) RoomFx_Done(slot);
    return 0;
}

int32_t RoomLib_ThreeParticleNop3(FieldFxObject*, FieldFxSlot*, void*) { return 0; }

int32_t RoomLib_DrawThreeTransformParticles(FieldFxObject*, FieldFxSlot* slot, void* data) {
    auto* t = static_cast<RoomDebrisTriplet*>(data);
    const auto* c = Context<RoomDebrisClock>();
    const int32_t sheet = c != nullptr ? c->asset : -1;
    const int32_t frame = slot->counter;
    const RenderColor colour = Ramp(RoomLib_ThreeParticleTable, uint32_t(frame));
    for (int i = 0; i < 3; ++i) {
        if (t->active[i] == -1) continue;
        const RoomDebrisPosition& p = t->position[i];
        const int32_t x = p.x >> 16, y = p.y >> 16, z = p.z >> 16;
        // Set again for each blob, because the floor sprite at the end of the loop leaves another
        // sprite state behind.
        RoomFx_SpriteState(sheet, 16, 2, 64, 64);
        Tint(&RoomLib_ThreeParticlePacket, colour);
        RoomLib_ThreeParticlePacket.depth = t->size[i];
        GteMatrix m{};
        RotMatrixYXZ(&t->rotation[i], &m);
        const int32_t s = t->swing[i] / 2;
        RoomFx_Scale(&m, s, s, s);
        m.t[0] = x + t->jitter[0];
        m.t[1] = y + t->jitter[1];
        m.t[2] = z + t->jitter[2];
        RoomFx_DrawPacket(RoomLib_ThreeParticlePacket, &m, 1);
        // The roll sprite and the floor sprite belong to the triplet started with register 1 at 1.
        if (t->reserved08 != 1) continue;
        GteShortVector rolled = t->rotation[i];
        // Life falls by one an update, so the sprite turns by 16 each time and needs 256 updates
        // for a full turn.
        rolled.vz = int16_t(rolled.vz + 16 * t->life[i]);
        GteMatrix extra{};
        RotMatrixYXZ(&rolled, &extra);
        // Pulses by up to 512 every 32 frames around a size that grows with phase. Capping it at
        // swing keeps this sprite no larger than the main one.
        const int32_t e = std::min<int32_t>(t->swing[i], t->phase[i] + rsin(128 * frame) / 8) / 2;
        RoomFx_Scale(&extra, e, e, e);
        extra.t[0] = x + t->jitter[0];
        extra.t[1] = y + t->jitter[1];
        extra.t[2] = z + t->jitter[2];
        RoomFx_DrawPacket(RoomLib_ThreeParticlePacket, &extra, 1);
        RoomFx_SpriteState(sheet, 16, 3, 32, 32);
        Tint(&RoomLib_ThreeParticleFloorPacket, colour);
        RoomLib_ThreeParticleFloorPacket.depth = uint16_t(t->size[i] / 2);
        GteMatrix floor = RoomFx_FlatAt(3076, x, g_RoomFloorY, z);
        // Uses the whole swing where the standing sprite uses half, so the mark on the floor is
        // scaled twice as large, at half the intensity.
        RoomFx_Scale(&floor, t->swing[i], t->swing[i], t->swing[i]);
        RoomFx_DrawPacket(RoomLib_ThreeParticleFloorPacket, &floor, 0);
    }
    return 0;
}
