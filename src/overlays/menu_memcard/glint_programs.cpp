// The battle action glint effects (classes 108 to 114).
//
// Each effect keeps its state in its task record and lays its particle list
// right behind it; the task runtime steps and draws the list after the
// effect. A particle takes its random numbers only once the list gave it a
// place: a full list drops the particle and draws no numbers.
//
// The joints these effects anchor to (6, 8, 19, 21, 25, 26) belong to the
// player's full model; a model with fewer parts gives its first joint, and
// no player (or no model) the origin with no turn, so an effect started in
// a room without the player's model draws at the origin instead of reading
// past the model's matrices.
#include "menu_memcard/glint_programs.h"

#include <algorithm>
#include <cstring>

#include "asset/resident.h"
#include "battle/powers.h"
#include "entity/entity.h"
#include "fieldfx/builtin_support.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/effect_models.h"
#include "fieldfx/effect_packets.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libetc/libetc.h"
#include "libgte/libgte.h"
#include "render/render_object.h"

// ---- Shared values.

GteShortVector g_MemcardGlintOrigin;
// With a zero offset JointOffsetPoint gives the joint's own position, so this stands for "at the
// joint itself" wherever a point has to be passed.
const GteShortVector g_MenuCardHandOffset = {0, 0, 0, 0};
const GteShortVector g_MenuCardCrossFlashCenterOffset = {0, -32, 0, 0};
// The two ends of the hand trails, in the joint's own axes. JointOffsetPoint turns them with the
// joint, so the strip between 235 and 400 units out swings as the hand turns.
const GteShortVector g_MenuCardCrossFlashTipAOffset = {-41, -235, 0, 0};
const GteShortVector g_MenuCardCrossFlashTipBOffset = {0, -400, 0, 0};
const int16_t g_MenuCardLinkJointA = 25;
const int16_t g_MenuCardLinkJointB = 26;
// Angles count 4096 to a full turn, so 1024 about x is a quarter turn: bands drawn with this lie
// at right angles to those drawn with no turn.
const GteRotation g_MenuCardEffectTiltRotation = {1024, 0, 0, 1};
const RenderColor g_MenuCardCrossFlashInnerColor = {92, 128, 0};
const RenderColor g_MenuCardCrossFlashOuterColor = {50, 128, 60};
const RenderColor g_MenuCardCrossFlashEdgeColor = {0, 0, 50};
const RenderColor g_MenuCardGlintFlashColor = {100, 128, 100};
const RenderColor g_MenuCardRingGlowColor = {150, 160, 140};
const RenderColor g_MenuCardRingColor = {140, 140, 70};
const RenderColor g_MenuCardRingBandColor = {60, 100, 20};
const RenderColor g_MenuCardSpinRingColorA = {0, 10, 128};
const RenderColor g_MenuCardSpinRingColorB = {128, 128, 128};
const RenderColor g_MenuCardLinkColorA = {210, 160, 240};
const RenderColor g_MenuCardLinkColorB = {250, 10, 10};
// Handshake between classes 109 and 114: the cross flash sets it to 1 on each of its steps, and
// class 114 clears it on each step that finds it set.
int32_t g_MenuCardCrossFlashRaised;
// This and the next colour are written when a trail effect draws and read when its images draw.
// The images hold no colour of their own, so they depend on the effect being drawn before its
// list.
RenderColor g_MemcardSineColor;
RenderColor g_MemcardCosineColor;

// ---- Colour tracks.

FieldFxTrackStore g_MenuCardDriftGlowColorTrack = {
    {0, 0}, {{0, 0, 0, 12, 0, 0}, {100, 200, 150, 16, 0, 0}, {10, 100, 10, 16, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_MenuCardGlintBurstColorTrack = {
    {0, 0}, {{200, 160, 120, 10, 0, 0}, {200, 128, 128, 10, 0, 0}, {128, 40, 0, 12, 0, 0}, {0, 0, 0, 0, 0, 0}}};
// Sampled at twice the particle's count. A pulse reports its end at count 15, so the highest
// position asked for is 2 * 14 = 28.
FieldFxTrackStore g_MenuCardPulseColorTrack = {
    {0, 0}, {{200, 160, 200, 12, 0, 0}, {180, 80, 200, 12, 0, 0}, {128, 0, 180, 8, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_MenuCardRisingEmberColorTrack = {{0, 0},
                                                     {{30, 160, 30, 6, 0, 0},
                                                      {160, 200, 30, 6, 0, 0},
                                                      {10, 80, 140, 8, 0, 0},
                                                      {0, 10, 128, 12, 0, 0},
                                                      {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_MenuCardSineTrailColorTrack = {{0, 0},
                                                   {{0, 0, 80, 8, 0, 0},
                                                    {200, 160, 200, 8, 0, 0},
                                                    {180, 80, 200, 8, 0, 0},
                                                    {128, 0, 180, 8, 0, 0},
                                                    {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_MenuCardTrailColorTrack = {{0, 0},
                                               {{0, 0, 80, 8, 0, 0},
                                                {200, 160, 200, 8, 0, 0},
                                                {180, 80, 200, 8, 0, 0},
                                                {128, 0, 180, 8, 0, 0},
                                                {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_MenuCardSpinRingColorTrack = {
    {0, 0}, {{0, 40, 80, 8, 0, 0}, {200, 128, 128, 12, 0, 0}, {0, 20, 96, 12, 0, 0}, {0, 0, 0, 0, 0, 0}}};

// Puts the file's changeable globals back to their starting state. The tracks are listed by hand,
// so a new track has to be added here too or it keeps the spans of its earlier use.
void MenuCard_ResetGlintTracks() {
    // The sampler fills each track's header and its keys' spans on first
    // use; clearing them makes the next sample fill them afresh.
    FieldFxTrackStore* tracks[] = {&g_MenuCardDriftGlowColorTrack,   &g_MenuCardGlintBurstColorTrack,
                                   &g_MenuCardPulseColorTrack,       &g_MenuCardRisingEmberColorTrack,
                                   &g_MenuCardSineTrailColorTrack,   &g_MenuCardTrailColorTrack,
                                   &g_MenuCardSpinRingColorTrack};
    for (FieldFxTrackStore* t : tracks) {
        t->header = RenderColorTrack{0, 0};
        for (RenderColorKey& k : t->keys) {
            // The colours and the other key values stay as they are; just the two derived fields
            // go back to 0.
            k.length = 0;
            k.start = 0;
        }
    }
    g_MemcardGlintOrigin = GteShortVector{};
    g_MemcardSineColor = RenderColor{};
    g_MemcardCosineColor = RenderColor{};
    g_MenuCardCrossFlashRaised = 0;
    g_BattleCrossFlashStop = 0;
}

namespace {

// Both the fixed-point 1.0 of scales, sines and matrix entries and a full turn of an angle. Thus
// count * kOne / 96 is an angle that reaches a quarter turn (1024) at count 24.
constexpr int32_t kOne = 4096;
// Semi-transparency rates of the primitives.
constexpr int32_t kAdd = 1;
constexpr int32_t kSubtract = 2;
// The screen flashes lie in front of every effect.
constexpr uint32_t kFlashDepth = 8;

// Keeps the low 16 bits, so a value out of range wraps instead of stopping at the limit: 40000
// becomes -25536.
int16_t S16(int32_t v) { return static_cast<int16_t>(v); }

// A random number of [lo, lo + span).
int32_t RandIn(int32_t lo, int32_t span) { return Lumo_Rand() % span + lo; }

// T has to be the type whose size the effect gave to FieldFx_MakeRunningList when it was created,
// since the slot is cast without a check. A null result means there was no place, so callers test
// it before they write.
template <typename T>
T* Acquire() {
    return static_cast<T*>(FieldFx_AcquireCallbackSlot(FieldFx_RunningList()));
}

// The camera's view and the glints' sprite page before any draw.
void BeginDraw(int32_t depth) {
    // Both settings are shared by the drawing calls that follow. Effects and particles therefore
    // set them again in their own draw instead of relying on what was drawn before. The depth is
    // 16 nearly everywhere and 41 in the ring burst's second phase; the flashes use the smaller 8.
    FieldFx_LoadCameraView();
    FieldFx_SetSpriteParams(32, 2, 32, 1, 0, 0, 0, 0, depth);
}

// `offset` carried by joint `joint` of `actor` (joint 0 on a smaller model,
// the origin with no turn without an actor or model).
GteShortVector JointOffsetPoint(const FieldActor* actor, int32_t joint, const GteShortVector& offset) {
    // The matrix is read without a null test, so this relies on FieldFx_JointOrFirst giving a
    // usable matrix for a null actor as well.
    const RenderMatrix* m = FieldFx_JointOrFirst(actor, joint);
    int32_t out[3];
    for (int a = 0; a < 3; ++a) {
        // Matrix entries have 12 fraction bits, so the sum of the products is shifted down once at
        // the end. With an unturned joint (4096 on the diagonal) an offset of -32 gives -131072 >>
        // 12 = -32.
        const int32_t turned =
            (m->rotation[a][0] * offset.vx + m->rotation[a][1] * offset.vy + m->rotation[a][2] * offset.vz) >> 12;
        out[a] = m->translation[a] + turned;
    }
    return GteShortVector{S16(out[0]), S16(out[1]), S16(out[2]), 0};
}

// The player's model position (the origin without a player).
GteShortVector PlayerModelPosition() {
    const FieldActor* player = g_PlayerEntity;
    if (player == nullptr) return GteShortVector{};
    const RenderMatrix& m = player->render_object.model_matrix;
    return GteShortVector{S16(m.translation[0]), S16(m.translation[1]), S16(m.translation[2]), 0};
}

// The player's look angles with the pitch cleared (none without a player).
GteRotation PlayerHeading() {
    const FieldActor* player = g_PlayerEntity;
    if (player == nullptr) return GteRotation{};
    // Yaw and roll are kept, while rot_x is left out so that looking up or down does not tilt the
    // effect.
    return GteRotation{0, player->rot_y, player->rot_z, 0};
}

// A turn about z alone, 4096 to the full turn. Negative angles are fine and turn the other way.
GteRotation Roll(int32_t angle) { return GteRotation{0, 0, S16(angle), 0}; }

// A camera-facing glint sprite of the effect page.
void Sprite(const GteShortVector& at, int32_t angle, int32_t scale, int32_t cell, int32_t intensity,
            const RenderColor& colour, int32_t blend) {
    // One scale serves both axes. Note the order in the call below: the blend rate comes before
    // the intensity there, the reverse of this function's own parameters.
    const GteRotation turn = Roll(angle);
    FieldFx_DrawShapeQuads(&at, &turn, scale, scale, cell, FieldFx_EffectClut(0, 1), blend, intensity, &colour);
}

}  // namespace

// ---- Class 108: the ring burst around the player.

int32_t MenuCard_RingBurstController(int32_t mode, void* record, intptr_t, int32_t) {
    // Two phases share one counter. Phase 0 builds up a glow for 23 steps; the 24th step starts
    // phase 1, sets the counter back to 0 and throws out the particles. Phase 1 ends the task when
    // its count reaches 48, so the whole effect takes 72 steps.
    auto* r = static_cast<MemcardRingBurst*>(record);
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        // Taken once: the burst stays where the player stood and does not follow later movement.
        r->position = PlayerModelPosition();
        r->sound = Asset_Find08Alt(kMenuCardRingBurstSound, 0, r->position.vx, r->position.vy, r->position.vz);
        r->phase = 0;
        r->count = 0;
        r->reserved = 0;
        return FieldFx_MakeRunningList(sizeof(MemcardGlintParticle), 50, MenuCard_DriftGlowParticle);
    case FIELDFX_TASK_STEP:
        ++r->count;
        if (r->phase == 0) {
            if (r->count > 23) {
                r->phase = 1;
                r->count = 0;
                // Up to 50 particles, as many as the list holds. Speeds run from -70 to 69 on each
                // axis, and every fourth particle (i = 0, 4, ... 48, so 13 of 50) is of kind 1.
                for (int i = 0; i < 50; ++i) {
                    auto* p = Acquire<MemcardGlintParticle>();
                    if (p == nullptr) break;
                    const int32_t vx = RandIn(-70, 140);
                    const int32_t vy = RandIn(-70, 140);
                    const int32_t vz = RandIn(-70, 140);
                    *p = MemcardGlintParticle{r->position.vx, r->position.vy, r->position.vz, 0, S16(vx), S16(vy),
                                              S16(vz), 0, S16(i % 4 == 0 ? 1 : 0), 0};
                }
            }
            return 0;
        }
        // The end does not wait for the list. It doesn't need to: the particles report their own
        // end at count 43, before this count reaches 48.
        return r->count > 47 ? FIELDFX_TASK_END : 0;
    case FIELDFX_TASK_DRAW: {
        const int32_t count = r->count;
        if (r->phase == 0) {
            BeginDraw(16);
            // The angle stays below a quarter turn through phase 0 (count 23 gives 981), so both
            // sines rise the whole time: the glow towards 64, the wide star towards 128.
            const int32_t angle = count * kOne / 96;
            int32_t glow_fade = rsin(angle) / 64;
            // Odd frames are a sixteenth dimmer, which makes the glow flicker.
            if (count & 1) glow_fade = glow_fade * 15 / 16;
            const GteRotation turn = Roll(angle);
            FieldFx_DrawStarFan(&r->position, 300, 500, 70, &turn, kOne, kOne, &g_MenuCardRingGlowColor, nullptr,
                                glow_fade, kAdd);
            FieldFx_DrawStarFan(&r->position, 700, 700, 20, &turn, kOne, kOne, &g_MenuCardRingColor, nullptr,
                                rsin(angle) / 32, kAdd);
            return 0;
        }
        // The flash fades over four frames: 128, 96, 64, 32 for counts 0 to 3.
        if (count < 4) FieldFx_DrawScreenTint(&g_MenuCardRingColor, (4 - count) * 32, kAdd, kFlashDepth);
        BeginDraw(41);
        // The angle would reach a quarter turn at count 48, where the task ends, so the cosine
        // falls from 4096 to nearly 0 without going negative. The fade goes from 128 to 4 at count
        // 47, and the spikes shrink from 1212 towards 700.
        const int32_t angle = count * kOne / 192;
        const int32_t fade = rcos(angle) / 32;
        const int32_t spike = 700 + rcos(angle) / 8;
        FieldFx_DrawStarFan(&r->position, 70, spike, 8, nullptr, kOne, kOne, &g_MenuCardRingColor, nullptr, fade,
                            kAdd);
        FieldFx_DrawStarFan(&r->position, 300, 300, 8, nullptr, kOne, kOne, &g_MenuCardRingGlowColor, nullptr, fade,
                            kAdd);
        FieldFx_DrawStarFan(&r->position, 1000, 1000, 16, nullptr, kOne, kOne, &g_MenuCardRingColor, nullptr, fade,
                            kAdd);
        FieldFx_DrawRingBand(&r->position, 1500, 1900, 24, nullptr, kOne, kOne, &g_MenuCardRingColor, nullptr, fade,
                             kAdd);
        const int32_t band_fade = fade * 2 / 3;
        FieldFx_DrawRingBand(&r->position, 2000, 2600, 20, &g_MenuCardEffectTiltRotation, kOne, kOne,
                             &g_MenuCardRingBandColor, nullptr, band_fade, kAdd);
        // Two more bands move away from the middle one, above and below it. The distance grows
        // from 80 to 4096 / 12 + 80 = 421.
        const int32_t lift = rsin(angle) / 12 + 80;
        for (int side = -1; side <= 1; side += 2) {
            GteShortVector at = r->position;
            at.vy = S16(at.vy + side * lift);
            FieldFx_DrawRingBand(&at, 2000, 2600, 20, &g_MenuCardEffectTiltRotation, kOne, kOne,
                                 &g_MenuCardRingBandColor, nullptr, band_fade, kAdd);
        }
        return 0;
    }
    default:
        return 0;
    }
}

// The particle of the ring burst: it flies outwards and slows down while it fades. Step returns 1
// when the particle is finished and 0 while it lives.
int32_t MenuCard_DriftGlowParticle(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<MemcardGlintParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        p->x = S16(p->x + p->vx);
        p->y = S16(p->y + p->vy);
        p->z = S16(p->z + p->vz);
        // Division truncates towards 0, so both directions slow alike and every nonzero speed
        // loses at least 1 a step: 69 becomes 67 and -1 becomes 0. A right shift would leave -1 at
        // -1 for good.
        p->vx = S16(p->vx * 63 / 64);
        p->vy = S16(p->vy * 63 / 64);
        p->vz = S16(p->vz * 63 / 64);
        return ++p->count >= 43 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    BeginDraw(16);
    const GteShortVector at{p->x, p->y, p->z, 0};
    // A quarter turn would take 44 counts and the particle ends at 43, so the cosine below stays
    // above 0.
    const int32_t angle = p->count * kOne / 176;
    if (p->kind == 0) {
        const RenderColor c = FieldFx_TrackColor(g_MenuCardDriftGlowColorTrack, p->count);
        Sprite(at, -16 * p->count, kOne + rcos(angle), 0, (p->count & 1) ? 96 : 128, c, kAdd);
    } else {
        const RenderColor c = FieldFx_TrackColor(g_MenuCardDriftGlowColorTrack, p->count);
        // Kind 1 does not turn. Its scale grows from 6144 towards 9216, and the doubled angle
        // makes the intensity rise from 0 to 64 at half its life and fall back to nearly 0.
        Sprite(at, 0, (3 * rsin(angle) / 2 + 12288) / 2, 1, rsin(2 * angle) / 64, c, kAdd);
    }
    return 0;
}

// ---- Class 109: the cross flash between the player's hands.

namespace {

// The glow joints are looked up on the actor that owns the task, the hand joints further down on
// the player. The two pairs are not interchangeable.
constexpr int16_t kCrossGlowJointA = 6;
constexpr int16_t kCrossGlowJointB = 19;
constexpr int32_t kCrossHandJointA = 8;
constexpr int32_t kCrossHandJointB = 21;
// The trails' quads and where their histories start in the record.
constexpr int32_t kCrossTrailQuads[4] = {8, 8, 10, 10};
// A trail of n quads stores n + 1 pairs of points, so 8, 8, 10 and 10 quads take 9, 9, 11 and 11
// places and the starts add up to 0, 9, 18, 29. The record's array needs 40 places in all. Change
// the quads and the starts together, or two trails share points.
constexpr int32_t kCrossTrailStart[4] = {0, 9, 18, 29};

}  // namespace

// Runs until g_BattleCrossFlashStop is set; it has no length of its own. Each step adds embers at
// the glow joints, the player's hands and the floor, and each draw adds the glows and four hand
// trails.
int32_t MenuCard_CrossFlashController(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<MemcardCrossFlash*>(record);
    const FieldActor* owner = FieldFx_TaskOwnerActor();
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r->attachA = kCrossGlowJointA;
        r->attachB = kCrossGlowJointB;
        r->count = 0;
        r->reserved = 0;
        // A stop request left over from an earlier flash would otherwise end this one on its first
        // step.
        g_BattleCrossFlashStop = 0;
        // No stored points yet: the trails grow from the first draw.
        std::memset(r->trails, 0, sizeof r->trails);
        return FieldFx_MakeRunningList(sizeof(MemcardGlintParticle), 36, MenuCard_RisingEmberParticle);
    case FIELDFX_TASK_STEP: {
        // Raised before the stop test, so a step that finds the stop set still raises it and class
        // 114 does not end ahead of this effect.
        g_MenuCardCrossFlashRaised = 1;
        ++r->count;
        // Returning here adds no more embers; those already in the list live out their time before
        // the task ends.
        if (g_BattleCrossFlashStop != 0) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        // Out of three steps, one adds an ember at joint A (remainder 0), one at joint B
        // (remainder 2) and one adds none.
        const int32_t phase = r->count % 3;
        if (phase == 0 || phase == 2) {
            if (auto* p = Acquire<MemcardGlintParticle>()) {
                const int32_t joint = phase == 0 ? r->attachA : r->attachB;
                const GteShortVector at = JointOffsetPoint(owner, joint, g_MenuCardCrossFlashCenterOffset);
                // y grows downwards, so the rise of 5 to 12 is stored as a negative speed.
                const int32_t rise = RandIn(5, 8);
                *p = MemcardGlintParticle{at.vx, at.vy, at.vz, 0, 0, S16(-rise), 0, 0, 1, 0};
            }
        }
        // One spark a step, by turns at the two hands. The lifetimes keep the list from filling:
        // about 15 sparks, 10 rising embers and 3 floor marks live at once, 28 of 36 places.
        if (auto* p = Acquire<MemcardGlintParticle>()) {
            const int32_t joint = (r->count & 1) ? kCrossHandJointA : kCrossHandJointB;
            const GteShortVector at = JointOffsetPoint(g_PlayerEntity, joint, g_MenuCardHandOffset);
            const int32_t vx = RandIn(-16, 32);
            const int32_t vy = RandIn(-16, 32);
            const int32_t vz = RandIn(-16, 32);
            // Spreads the sparks up to 511 units along the world's z axis, to one side of the hand
            // alone.
            const int32_t depth = -(Lumo_Rand() % 512);
            *p = MemcardGlintParticle{at.vx, at.vy, S16(at.vz + depth), 0, S16(vx), S16(vy), S16(vz), 0, 0, 0};
        }
        if (r->count % 8 == 0) {
            if (auto* p = Acquire<MemcardGlintParticle>()) {
                const GteShortVector at = FieldFx_PlayerPoint(1);
                *p = MemcardGlintParticle{at.vx, at.vy, at.vz, 0, 0, 0, 0, 0, 2, 0};
            }
        }
        return 0;
    }
    case FIELDFX_TASK_DRAW: {
        BeginDraw(16);
        const bool odd = (r->count & 1) != 0;
        // The glow flickers between two sizes: 2048 and 1024 on odd counts, 4096 and 2048 on even
        // ones. The inner sprite is half the outer one each time.
        const int32_t inner = odd ? 1024 : 2048;
        const int32_t outer = odd ? 2048 : kOne;
        const int16_t joints[2] = {r->attachA, r->attachB};
        for (int16_t joint : joints) {
            const GteShortVector at = JointOffsetPoint(owner, joint, g_MenuCardHandOffset);
            Sprite(at, 0, outer, 0, 50, g_MenuCardCrossFlashOuterColor, kAdd);
            Sprite(at, 0, inner, 0, 70, g_MenuCardCrossFlashInnerColor, kAdd);
        }
        // Each hand gets two trails along the same points: a short bright one (k 0 and 1) and a
        // longer one in the edge colour (k 2 and 3). Each has its own stretch of the record
        // because their lengths differ.
        for (int k = 0; k < 4; ++k) {
            const int32_t joint = (k & 1) ? kCrossHandJointB : kCrossHandJointA;
            const GteShortVector head = JointOffsetPoint(g_PlayerEntity, joint, g_MenuCardCrossFlashTipAOffset);
            const GteShortVector tail = JointOffsetPoint(g_PlayerEntity, joint, g_MenuCardCrossFlashTipBOffset);
            const RenderColor& near = k < 2 ? g_MenuCardCrossFlashInnerColor : g_MenuCardCrossFlashEdgeColor;
            FieldFx_DrawHistoryTrail(&head, &tail, uint32_t(kCrossTrailQuads[k]), &near,
                                     &g_MenuCardCrossFlashOuterColor, 128, &r->trails[kCrossTrailStart[k]], kAdd);
        }
        return 0;
    }
    default:
        return 0;
    }
}

// Three kinds in one callback: 0 is a spark that falls and bounces, 1 an ember that rises and 2 a
// dark mark on the floor. The kind decides the movement, the lifetime and the drawing.
int32_t MenuCard_RisingEmberParticle(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<MemcardGlintParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        switch (p->kind) {
        case 0:
            p->x = S16(p->x + p->vx);
            p->y = S16(p->y + p->vy);
            p->z = S16(p->z + p->vz);
            p->vx = S16(p->vx * 127 / 128);
            // The added 1 is gravity, and it works together with the truncation: -10 becomes -9 +
            // 1 = -8, so a rise loses 2 a step, while 10 becomes 9 + 1 = 10, so a fall holds its
            // speed.
            p->vy = S16(p->vy * 127 / 128 + 1);
            p->vz = S16(p->vz * 127 / 128);
            // A spark below the floor is set back onto it and bounces up at half its speed: 9
            // becomes -4.
            if (p->y > g_RoomFloorY) {
                p->y = S16(g_RoomFloorY);
                p->vy = S16(-p->vy / 2);
            }
            return ++p->count >= 15 ? 1 : 0;
        case 1:
            p->y = S16(p->y + p->vy);
            // The sideways step is -3 to 4, so the ember wavers and drifts slightly towards
            // positive x.
            p->x = S16(p->x + RandIn(-3, 8));
            return ++p->count >= 15 ? 1 : 0;
        default:
            return ++p->count >= 17 ? 1 : 0;
        }
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    BeginDraw(16);
    const GteShortVector at{p->x, p->y, p->z, 0};
    switch (p->kind) {
    case 0: {
        const RenderColor c = FieldFx_TrackColor(g_MenuCardRisingEmberColorTrack, 2 * p->count);
        // Half a turn would take 16 counts and the spark ends at 15, so the scale swells from 0 to
        // 4096 and shrinks again without turning negative.
        const int32_t s = rsin(p->count * 128);
        const GteRotation none{};
        FieldFx_DrawShapeQuads(&at, &none, s, s * 3 / 2, 2, FieldFx_EffectClut(0, 1), kAdd, 128, &c);
        break;
    }
    case 1:
        // Count & 3 runs through the four cells from 4 to 7, one a frame, while the ember shrinks
        // from 2048.
        Sprite(at, 0, rcos(p->count * 64) / 2, 4 + (p->count & 3), 128, g_MenuCardCrossFlashInnerColor, kAdd);
        break;
    default: {
        // The mark keeps the x and z of its start but takes the floor's height at each draw. The
        // quarter turn about x lays it flat, and subtracting darkens the floor. It opens to 3 *
        // 4096 = 12288 and is back at 0 at count 16, its last before the end.
        GteShortVector floor = at;
        floor.vy = S16(g_RoomFloorY);
        const int32_t s = 3 * rsin(p->count * 128);
        const GteRotation flat{1024, 0, S16(64 * p->count), 0};
        FieldFx_DrawShapeQuads(&floor, &flat, s, s, 3, FieldFx_EffectClut(0, 1), kSubtract, 64,
                               &g_MenuCardCrossFlashEdgeColor);
        break;
    }
    }
    return 0;
}

// ---- Classes 110-113: the glint burst and the spin burst at the target.

int32_t MenuCard_GlintBurstController(int32_t mode, void* record, intptr_t, int32_t) {
    // The burst is timed by the task's age from the runtime and has no counter in its record,
    // which holds just the point taken at creation.
    auto* r = static_cast<MemcardGlintBurst*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r->position = FieldFx_ActorTarget(FieldFx_TaskOwnerActor());
        // For ages 1 to 4 the step adds four glints each and at age 3 six more: 4 * 4 + 6 = 22,
        // exactly the size of the list. More glints or a longer spawn time need a larger list.
        return FieldFx_MakeRunningList(sizeof(MemcardGlintParticle), 22, MenuCard_FadingGlintParticle);
    case FIELDFX_TASK_STEP:
        // Six kind 1 glints, which fall to the floor. They come before the four of kind 0 added in
        // the same step, so they get their places first.
        if (age == 3) {
            for (int i = 0; i < 6; ++i) {
                auto* p = Acquire<MemcardGlintParticle>();
                if (p == nullptr) break;
                const int32_t vx = RandIn(-25, 50);
                const int32_t vy = RandIn(-25, 50);
                const int32_t vz = RandIn(-25, 50);
                *p = MemcardGlintParticle{r->position.vx, r->position.vy, r->position.vz, 0, S16(vx), S16(vy),
                                          S16(vz), 3072, 1, 0};
            }
        }
        if (age <= 4) {
            for (int i = 0; i < 4; ++i) {
                auto* p = Acquire<MemcardGlintParticle>();
                if (p == nullptr) break;
                const int32_t dx = RandIn(-64, 128);
                const int32_t dy = RandIn(-64, 128);
                const int32_t dz = RandIn(-64, 128);
                const int32_t vx = RandIn(-95, 190);
                const int32_t vy = RandIn(-95, 190);
                const int32_t vz = RandIn(-95, 190);
                *p = MemcardGlintParticle{S16(r->position.vx + dx), S16(r->position.vy + dy),
                                          S16(r->position.vz + dz), 0, S16(vx), S16(vy), S16(vz), kOne, 0, 0};
            }
        }
        return age >= 8 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
    case FIELDFX_TASK_DRAW: {
        // One frame darkens the screen and the next brightens it by the same amount.
        if (age == 1) FieldFx_DrawScreenTint(&g_MenuCardGlintFlashColor, 128, kSubtract, kFlashDepth);
        if (age == 2) FieldFx_DrawScreenTint(&g_MenuCardGlintFlashColor, 128, kAdd, kFlashDepth);
        // At age 32 the angle is a quarter turn, 1024; beyond it the cosines would be negative.
        // The task can still be waiting for its particles then, so the draw has to stop by itself.
        if (age > 32) return 0;
        BeginDraw(16);
        const int32_t angle = age * 32;
        // The cell moves on every four frames, 8 to 15 for ages up to 31. At age 32 it would be
        // 16, but the intensity has reached 0 by then.
        Sprite(r->position, 0, 8192, 8 + age / 4, rcos(angle) / 32, g_MenuCardGlintFlashColor, kAdd);
        const RenderColor c = FieldFx_TrackColor(g_MenuCardGlintBurstColorTrack, age);
        const int32_t s = kOne + rsin(angle);
        // The star grows from 4096 towards 8192, and odd ages draw it at 85 instead of 128, which
        // makes it flicker.
        FieldFx_DrawStarFan(&r->position, 500, 500, 14, nullptr, s, s, &c, nullptr, (age & 1) ? 128 * 2 / 3 : 128,
                            kAdd);
        const int32_t b = 2048 + rsin(angle);
        FieldFx_DrawRingBand(&r->position, 1100, 1700, 18, nullptr, b, b, &c, nullptr, rcos(angle) / 64, kAdd);
        return 0;
    }
    default:
        return 0;
    }
}

// Kind 0 flies straight and slows down; kind 1 falls under gravity and then slides along the
// floor. Both live 23 steps.
int32_t MenuCard_FadingGlintParticle(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<MemcardGlintParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        p->x = S16(p->x + p->vx);
        p->z = S16(p->z + p->vz);
        if (p->kind == 0) {
            p->y = S16(p->y + p->vy);
            p->vx = S16(p->vx * 127 / 128);
            p->vy = S16(p->vy * 127 / 128);
            p->vz = S16(p->vz * 127 / 128);
        } else {
            p->vx = S16(p->vx * 31 / 32);
            p->vz = S16(p->vz * 31 / 32);
            // The fall goes on just while the glint is above the floor (a smaller y). The clamp
            // puts it exactly at floor height, so the test fails from then on and x and z alone
            // still change.
            if (p->y < g_RoomFloorY) {
                p->vy = S16(p->vy + 4);
                p->y = S16(p->y + p->vy);
                if (p->y > g_RoomFloorY) p->y = S16(g_RoomFloorY);
            }
        }
        return ++p->count >= 23 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at{p->x, p->y, p->z, 0};
    // A quarter turn over its life: the fades stay positive.
    const int32_t angle = p->count * 1024 / 23;
    if (p->kind == 0) {
        FieldFx_SetSpriteParams(64, 2, 64, 1, 0, 0, 0, 0, 16);
        FieldFx_LoadCameraView();
        // The doubled angle stays below half a turn (1958 at count 22), so the intensity rises
        // from 0 to 128 and falls again while the scale grows from 8192 towards 16384.
        Sprite(at, 14 * p->count, 8192 + 2 * rsin(angle), 0, rsin(2 * angle) / 32, g_MenuCardGlintFlashColor, kAdd);
    } else {
        BeginDraw(16);
        // With the size of 3072 given at the start, the scale grows from 1536 towards 4608. The
        // added 40 keeps the glint visible to the end: the intensity falls from 168 towards 40.
        Sprite(at, 0, (rsin(angle) + 2048) * p->size / kOne, 1, rcos(angle) / 32 + 40, g_MenuCardGlintFlashColor,
               kAdd);
    }
    return 0;
}

// Works in two beats, at ages 2 and 8, around a point and heading taken once at creation. The
// particles do the drawing; the controller's own draw just passes them the shared origin.
int32_t MenuCard_SpinBurstController(int32_t mode, void* record, intptr_t, int32_t) {
    auto* r = static_cast<MemcardSpinBurst*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r->position = FieldFx_ActorTarget(FieldFx_TaskOwnerActor());
        r->rotation = PlayerHeading();
        FieldFx_ModelScrollUv(g_FieldFxGlintModel, 0, 0);
        return FieldFx_MakeRunningList(sizeof(MemcardSpinParticle), 40, MenuCard_SpinRingParticle);
    case FIELDFX_TASK_STEP: {
        if (age == 3) Asset_Find08Alt(kMenuCardSpinBurstSound, 0, r->position.vx, r->position.vy, r->position.vz);
        // Adds a kind 1 particle, which is drawn as a rotated quad; the ring bands are the kind 0
        // particles that the other lambda adds. The rotation's pad carries the roll speed, 32 a
        // step, and is cleared in a copy before drawing.
        auto ring = [&](int32_t turn) {
            if (auto* p = Acquire<MemcardSpinParticle>()) {
                GteRotation rot = r->rotation;
                rot.vy = S16(rot.vy + turn);
                rot.pad = 32;
                *p = MemcardSpinParticle{r->position.vx, r->position.vy, r->position.vz, 0, rot, 1, 0};
            }
        };
        auto slivers = [&]() {
            for (int i = 0; i < 6; ++i) {
                auto* p = Acquire<MemcardSpinParticle>();
                if (p == nullptr) break;
                const int32_t dx = RandIn(-64, 128);
                // The z offset is 16 to 47, so the bands start on one side of the point, while x
                // spreads both ways.
                const int32_t dz = RandIn(16, 32);
                const int32_t spin = Lumo_Rand() & 4095;
                const GteRotation rot{1024, S16(spin), 0, 0};
                *p = MemcardSpinParticle{S16(r->position.vx + dx), r->position.vy, S16(r->position.vz + dz), 0, rot,
                                         0, 0};
            }
        };
        if (age == 2) {
            ring(0);
            slivers();
            if (auto* p = Acquire<MemcardSpinParticle>()) {
                // Kind 2 is the textured model. The added 2048 is half a turn, so it starts facing
                // against the player's heading.
                GteRotation rot = r->rotation;
                rot.vy = S16(rot.vy + 2048);
                *p = MemcardSpinParticle{r->position.vx, r->position.vy, r->position.vz, 0, rot, 2, 0};
            }
        }
        if (age == 8) {
            // The second quad is a quarter turn from the first, so the two cross.
            ring(1024);
            slivers();
        }
        return age >= 8 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
    }
    case FIELDFX_TASK_DRAW:
        // The quad and the model are placed by this shared point, not by their own x, y and z. It
        // has to be set before the list is drawn, or they appear where an earlier burst was.
        g_MemcardGlintOrigin = r->position;
        return 0;
    default:
        return 0;
    }
}

// Three kinds: 0 is a ring band that grows from nothing, 1 a rolling quad and 2 the model that
// circles the origin.
int32_t MenuCard_SpinRingParticle(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<MemcardSpinParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        if (p->kind == 1) {
            p->y = S16(p->y - 2);
            p->rotation.vz = S16(p->rotation.vz + p->rotation.pad);
        }
        const int32_t life = p->kind == 1 ? 40 : 32;
        return ++p->count >= life ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    BeginDraw(16);
    // A quarter turn at count 32, the life of kinds 0 and 2, so their sines rise and their cosines
    // stay above 0 throughout. Kind 1 lives until 40 and has to handle the counts past it.
    const int32_t angle = p->count * 32;
    switch (p->kind) {
    case 0: {
        const GteShortVector at{p->x, p->y, p->z, 0};
        const RenderColor c = FieldFx_TrackColor(g_MenuCardSpinRingColorTrack, p->count);
        const int32_t s = rsin(angle);
        GteRotation rot = p->rotation;
        rot.pad = 0;
        FieldFx_DrawRingBand(&at, 1400, 2200, 18, &rot, s, s, &c, nullptr, 128, kAdd);
        break;
    }
    case 1: {
        // The quad opens from 0 to 1900 in 32 counts and is then held there, since the sine would
        // start to close it again.
        const int32_t width = p->count < 32 ? 1900 * rsin(angle) / kOne : 1900;
        // Past a quarter turn the cosine is below 0: the quad is out.
        int32_t fade = std::max(0, rcos(angle) / 32);
        if (p->count & 1) fade = fade * 2 / 3;
        GteRotation rot = p->rotation;
        rot.pad = 0;
        FieldFx_DrawRotatedQuad(&g_MemcardGlintOrigin, &rot, 2200, width, 0, 0, 32, 32, FieldFx_EffectClut(0, 1),
                                &g_MenuCardSpinRingColorA, &g_MenuCardSpinRingColorB, fade, kAdd);
        break;
    }
    default: {
        FieldTexturedModel* model = g_FieldFxGlintModel;
        if (model == nullptr) break;
        // The model circles the origin on a widening path: the radius grows from 100 towards 612,
        // and 64 a count brings it round by nearly half a turn in its 32 steps.
        const int32_t reach = rsin(angle) / 8 + 100;
        const int32_t around = p->rotation.vy + 64 * p->count;
        GteMatrix placement{};
        RotMatrixYXZ(&p->rotation, &placement);
        // The scale grows from 2048 to about 10240, that is from half size to two and a half
        // times.
        const int32_t s = 2 * rsin(angle) + 2048;
        const GteVector grow{s, s, s, 0};
        ScaleMatrix(&placement, &grow);
        placement.t[0] = g_MemcardGlintOrigin.vx + reach * rsin(around) / kOne;
        placement.t[1] = g_MemcardGlintOrigin.vy;
        placement.t[2] = g_MemcardGlintOrigin.vz + reach * rcos(around) / kOne;
        FieldFx_ModelSetTexture(FieldFx_TexturePage(1), FieldFx_EffectClut(0, 1));
        FieldFx_ModelSetSemiTrans(1);
        // The model is shared, so its colours are saved before they are scaled and restored after
        // the draw. Without that, each draw would darken the result of the one before.
        FieldFx_ModelSaveColors(model);
        // The clamp comes before the cast because a negative factor would turn into a large
        // unsigned one.
        FieldFx_ModelScaleColors(model, uint16_t(rcos(angle) / 32 > 0 ? rcos(angle) / 32 : 0));
        FieldFx_ModelDraw(model, &placement);
        FieldFx_ModelRestoreColors(model);
        break;
    }
    }
    return 0;
}

// ---- Class 111: the link between the player's hands.

int32_t MenuCard_LinkEffect(int32_t mode, void* record, intptr_t, int32_t) {
    // Draws a trail between joints 25 and 26 and leaves pulses at the first of them. The trail's
    // points are kept in the record, which is why they are cleared at creation.
    auto* r = static_cast<MemcardLinkState*>(record);
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r->opacity = 128;
        r->count = 0;
        r->reserved = 0;
        std::memset(r->history, 0, sizeof r->history);
        return FieldFx_MakeRunningList(sizeof(MemcardPulseState), 22, MenuCard_PulseImage);
    case FIELDFX_TASK_STEP:
        ++r->count;
        // The fade starts at count 23 with 120 and would reach 0 at count 38. Below 0 the draw
        // skips the trail, so no negative opacity is passed on.
        if (r->count > 22) r->opacity = S16(r->opacity - 8);
        // Odd counts from 1 to 21 give 11 pulses, well within the list's 22 places.
        if (r->count <= 22 && (r->count & 1)) {
            if (auto* p = Acquire<MemcardPulseState>()) {
                const GteShortVector at = JointOffsetPoint(g_PlayerEntity, g_MenuCardLinkJointA, g_MenuCardHandOffset);
                *p = MemcardPulseState{at.vx, at.vy, at.vz, 0, GteRotation{}, 0, 0};
            }
        }
        return r->count >= 22 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
    case FIELDFX_TASK_DRAW: {
        if (r->opacity < 0) return 0;
        FieldFx_LoadCameraView();
        const GteShortVector a = JointOffsetPoint(g_PlayerEntity, g_MenuCardLinkJointA, g_MenuCardHandOffset);
        const GteShortVector b = JointOffsetPoint(g_PlayerEntity, g_MenuCardLinkJointB, g_MenuCardHandOffset);
        FieldFx_DrawHistoryTrail(&a, &b, kMemcardLinkPairs - 1, &g_MenuCardLinkColorA, &g_MenuCardLinkColorB,
                                 r->opacity, r->history, kAdd);
        return 0;
    }
    default:
        return 0;
    }
}

// A pulse stays where it was made, even when the hand moves on. It turns by 32 a count and swells
// from 2048 to about 6000 over its 15 steps.
int32_t MenuCard_PulseImage(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<MemcardPulseState*>(data);
    if (mode == FIELDFX_TASK_STEP) return ++p->count >= 15 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    BeginDraw(16);
    const GteShortVector at{p->x, p->y, p->z, 0};
    const RenderColor c = FieldFx_TrackColor(g_MenuCardPulseColorTrack, 2 * p->count);
    Sprite(at, p->count * 32, rsin(p->count * 64) + 2048, 0, 128, c, kAdd);
    return 0;
}

// ---- Classes 112 and 113: the plain and the sine trail.

namespace {

constexpr int16_t kPlainTrailJoint = 19;
constexpr int16_t kSineTrailJoint = 25;
constexpr int32_t kTrailFrames = 32;

// Shared body of classes 112 and 113; the flag selects the joint, the image callback, the colour
// track and the remembered colour. These have to match: each image callback reads the colour of
// its own variant.
int32_t TrailEffect(int32_t mode, MemcardTrailState* r, bool sine) {
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        r->count = 0;
        r->joint = sine ? kSineTrailJoint : kPlainTrailJoint;
        r->reserved = 0;
        return FieldFx_MakeRunningList(sizeof(MemcardPulseState), 24,
                                       sine ? MenuCard_SineRotatingImage : MenuCard_CosineImage);
    case FIELDFX_TASK_STEP:
        ++r->count;
        // Odd counts from 1 to 31 leave 16 images. Each lives 11 steps, so about six exist at a
        // time and the 24 places suffice.
        if ((r->count & 1) && r->count <= kTrailFrames) {
            if (auto* p = Acquire<MemcardPulseState>()) {
                const GteShortVector at = JointOffsetPoint(g_PlayerEntity, r->joint, g_MenuCardHandOffset);
                const GteRotation look = sine ? PlayerHeading() : GteRotation{};
                *p = MemcardPulseState{at.vx, at.vy, at.vz, 0, look, S16(sine ? 1 : 0), 0};
            }
        }
        return r->count >= kTrailFrames ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
    case FIELDFX_TASK_DRAW: {
        RenderColor& remembered = sine ? g_MemcardSineColor : g_MemcardCosineColor;
        // The task outlives its trail while the last images run out. Setting the colour to 0 makes
        // those images add nothing to the picture from here on.
        if (r->count > kTrailFrames) {
            remembered = RenderColor{};
            return 0;
        }
        BeginDraw(16);
        const GteShortVector at = JointOffsetPoint(g_PlayerEntity, r->joint, g_MenuCardHandOffset);
        const RenderColor c =
            FieldFx_TrackColor(sine ? g_MenuCardSineTrailColorTrack : g_MenuCardTrailColorTrack, r->count);
        // Half a turn over the 32 frames, so the sprites swell up to the middle, count 16, and
        // shrink back: the sine form from 2048 to 4096, the plain form from 4096 to 8192.
        const int32_t wave = rsin(r->count * 64);
        if (sine) {
            Sprite(at, 0, wave / 2 + 2048, 0, 128, c, kAdd);
        } else {
            Sprite(at, 0, kOne + wave, 0, 128, c, kAdd);
            Sprite(at, 0, (kOne + wave) / 2, 1, 128, c, kAdd);
        }
        // Passes this frame's colour to the images, so the whole trail changes colour together and
        // not by the age of each image.
        remembered = c;
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace

int32_t MenuCard_TrailEffect(int32_t mode, void* record, intptr_t, int32_t) {
    return TrailEffect(mode, static_cast<MemcardTrailState*>(record), false);
}

int32_t MenuCard_SineTrailEffect(int32_t mode, void* record, intptr_t, int32_t) {
    return TrailEffect(mode, static_cast<MemcardTrailState*>(record), true);
}

// An image of the plain trail: it shrinks and fades where it was left. The angle at its last
// count, 10, is 853 and short of a quarter turn, so the intensity goes from 128 to about 33 and
// not below 0.
int32_t MenuCard_CosineImage(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<MemcardPulseState*>(data);
    if (mode == FIELDFX_TASK_STEP) return ++p->count >= 11 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    BeginDraw(16);
    const int32_t angle = p->count * kOne / 48;
    const GteShortVector at{p->x, p->y, p->z, 0};
    Sprite(at, p->count * 32, rcos(angle) + 2048, 0, rcos(angle) / 32, g_MemcardCosineColor, kAdd);
    return 0;
}

// An image of the sine trail. It grows while it fades, unlike the plain one, and adds a roll of 50
// a count to the heading stored when it was made.
int32_t MenuCard_SineRotatingImage(int32_t mode, void* data, intptr_t) {
    auto* p = static_cast<MemcardPulseState*>(data);
    if (mode == FIELDFX_TASK_STEP) return ++p->count >= 11 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    BeginDraw(16);
    const int32_t angle = p->count * kOne / 48;
    const GteShortVector at{p->x, p->y, p->z, 0};
    GteRotation turn = p->rotation;
    // The roll is added to a copy. Adding it to the stored rotation would build up a little more
    // on every draw.
    turn.vz = S16(turn.vz + p->count * 50);
    const int32_t s = rsin(angle) + kOne;
    FieldFx_DrawShapeQuads(&at, &turn, s, s, 0, FieldFx_EffectClut(0, 1), kAdd, rcos(angle) / 32,
                           &g_MemcardSineColor);
    return 0;
}

// ---- Class 114: the cross flash's signal.

int32_t MenuCard_ConsumeCrossFlashFlag(int32_t mode, void*, intptr_t, int32_t) {
    if (mode != FIELDFX_TASK_STEP) return 0;
    // It lives only while the cross flash raises the flag every frame: with
    // the flag clear it ends at once.
    if (g_MenuCardCrossFlashRaised == 0) return FIELDFX_TASK_END;
    // Clearing the flag makes the cross flash raise it again before the next step; if it does not,
    // that step ends this task.
    g_MenuCardCrossFlashRaised = 0;
    return 0;
}

// ---- Initialise callbacks.

namespace {
// The address, not the point itself, is handed out. Whoever holds it sees the position change each
// time a spin burst draws or the tracks are reset.
intptr_t GlintOrigin() { return reinterpret_cast<intptr_t>(&g_MemcardGlintOrigin); }
}  // namespace

// One of these belongs to each of the programs 108 to 113, and all give the same address. Their
// arguments are not used.
intptr_t MenuCard_GetGlintOriginA(int32_t, intptr_t, intptr_t, intptr_t) { return GlintOrigin(); }
intptr_t MenuCard_GetGlintOriginB(int32_t, intptr_t, intptr_t, intptr_t) { return GlintOrigin(); }
intptr_t MenuCard_GetGlintOriginC(int32_t, intptr_t, intptr_t, intptr_t) { return GlintOrigin(); }
intptr_t MenuCard_GetGlintOriginD(int32_t, intptr_t, intptr_t, intptr_t) { return GlintOrigin(); }
intptr_t MenuCard_GetGlintOriginE(int32_t, intptr_t, intptr_t, intptr_t) { return GlintOrigin(); }
intptr_t MenuCard_GetGlintOriginF(int32_t, intptr_t, intptr_t, intptr_t) { return GlintOrigin(); }

// ---- Task scripts and programs.

const uint16_t g_MenuCardGlintScript108[12] = {1, 6, 23, 4, 2, 0, 2, 0, 0, 0, 0, 0};
const uint16_t g_MenuCardGlintScript109[12] = {1, 6, 24, 4, 2, 0, 2, 0, 0, 0, 0, 0};
const uint16_t g_MenuCardGlintScript110[15] = {1, 6, 25, 4, 2, 0, 2, 0, 0, 2, 1, 0, 0, 0, 0};
// The scripts of classes 111 to 113 are alike except for their third value.
const uint16_t g_MenuCardGlintScript111[18] = {1, 6, 26, 2, 2, 0, 4, 5, 0, 2, 0, 0, 2, 1, 0, 0, 0, 0};
const uint16_t g_MenuCardGlintScript112[18] = {1, 6, 27, 2, 2, 0, 4, 5, 0, 2, 0, 0, 2, 1, 0, 0, 0, 0};
const uint16_t g_MenuCardGlintScript113[18] = {1, 6, 28, 2, 2, 0, 4, 5, 0, 2, 0, 0, 2, 1, 0, 0, 0, 0};
const uint16_t g_MenuCardGlintScript114[9] = {1, 6, 29, 2, 0, 0, 0, 0, 0};

namespace {

// Each callback's record bytes, as its program declares them.
constexpr uint16_t kRingBurstBytes = 20;
constexpr uint16_t kCrossFlashBytes = 648;
constexpr uint16_t kGlintBurstBytes = 8;
constexpr uint16_t kSpinBurstBytes = 16;
constexpr uint16_t kLinkBytes = 280;
constexpr uint16_t kTrailBytes = 8;
// The particle list lies right behind the record, so a structure larger than its declared bytes
// would write into the list. When a field is added and one of these fails, raise the matching
// number above.
static_assert(sizeof(MemcardRingBurst) <= kRingBurstBytes);
static_assert(sizeof(MemcardCrossFlash) <= kCrossFlashBytes);
static_assert(sizeof(MemcardGlintBurst) <= kGlintBurstBytes);
static_assert(sizeof(MemcardSpinBurst) <= kSpinBurstBytes);
static_assert(sizeof(MemcardLinkState) <= kLinkBytes);
static_assert(sizeof(MemcardTrailState) <= kTrailBytes);

}  // namespace

extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd108 = {
    {{MenuCard_RingBurstController}, {kRingBurstBytes}}, MenuCard_GetGlintOriginA, g_MenuCardGlintScript108};
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd109 = {
    {{MenuCard_CrossFlashController}, {kCrossFlashBytes}}, MenuCard_GetGlintOriginB, g_MenuCardGlintScript109};
// Callbacks and record sizes are matched by position, so the first size belongs to the glint burst
// and the second to the spin burst. Keep both lists in the same order.
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd110 = {
    {{MenuCard_GlintBurstController, MenuCard_SpinBurstController}, {kGlintBurstBytes, kSpinBurstBytes}},
    MenuCard_GetGlintOriginC,
    g_MenuCardGlintScript110};
// Classes 111 to 113 use the same two bursts as class 110 and add a third callback at the hands:
// the link here, the plain trail in 112 and the sine trail in 113.
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd111 = {
    {{MenuCard_GlintBurstController, MenuCard_SpinBurstController, MenuCard_LinkEffect},
     {kGlintBurstBytes, kSpinBurstBytes, kLinkBytes}},
    MenuCard_GetGlintOriginD,
    g_MenuCardGlintScript111};
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd112 = {
    {{MenuCard_GlintBurstController, MenuCard_SpinBurstController, MenuCard_TrailEffect},
     {kGlintBurstBytes, kSpinBurstBytes, kTrailBytes}},
    MenuCard_GetGlintOriginE,
    g_MenuCardGlintScript112};
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd113 = {
    {{MenuCard_GlintBurstController, MenuCard_SpinBurstController, MenuCard_SineTrailEffect},
     {kGlintBurstBytes, kSpinBurstBytes, kTrailBytes}},
    MenuCard_GetGlintOriginF,
    g_MenuCardGlintScript113};
// This callback ignores its record and makes no particle list, so it declares 0 bytes; it also has
// no initialise callback.
extern const FieldFxTaskProgram g_FieldFxTaskProgramCmd114 = {
    {{MenuCard_ConsumeCrossFlashFlag}, {0}}, nullptr, g_MenuCardGlintScript114};
