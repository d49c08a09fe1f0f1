// The grab monsters' attack programs. The ground sweep drags a beam's tip
// over the floor in eight strokes and leaves scorch marks; the orbit trail
// flashes at the player with sparks, streaks and blades wheeling round it;
// the rising spray spits swirling sparks from the mouth.
#include "room_lib/grab_attacks.h"

#include <cstring>

#include "entity/entity.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgte/libgte.h"
#include "room_lib/room_attack.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"

// Runs three attack tasks, each a controller called to create, step and draw, plus a callback that
// steps and draws the small elements it emits. The create call returns an element list with a
// fixed number of places; later steps take places from it, and a null from the take means that
// element is skipped. Timers and the task's age drive both motion and looks, so most sizes, sprite
// cells and brightness are worked out afresh in the draw calls. The globals below outlive a single
// task: launch values, the side for the next sweep and the centre the blades wheel round.
int32_t g_RoomGrabSlot;
int32_t g_RoomGrabPair[2];
int32_t g_RoomGrabSweepSide;
// Written by the burst's draw call and read when its blades are drawn. There is one copy for all
// bursts, so blades wheel round whichever centre was written last.
int16_t g_RoomGrabOrbitCentre[3];
FieldFxTrackStore g_RoomGrabTrailTrack = {
    {0, 0}, {{200, 200, 200, 8, 0, 0}, {200, 200, 0, 8, 0, 0}, {96, 0, 128, 8, 0, 0}, {0, 0, 0, 0, 0, 0}}};

namespace {

const uint16_t s_GroundSweepScript[] = {5, 0, 0, 1, 6, 52, 4, 28, 0, 2, 0, 0, 0, 0, 0};
const uint16_t s_OrbitTrailScript[] = {5, 0, 0, 1, 6, 53, 4, 12, 0, 2, 0, 0, 0, 0, 0};
const uint16_t s_RisingSprayScript[] = {5, 0, 0, 1, 6, 54, 2, 0, 0, 0, 0, 0};

intptr_t AddressOf(const void* p) { return reinterpret_cast<intptr_t>(p); }

// ---- Ground sweep ----

constexpr int32_t kSweepJoint = 4;
constexpr int32_t kSweepSound = 1432;
constexpr int32_t kSweepStrokes = 8;
constexpr int32_t kSweepRadius = 50;
constexpr int32_t kSweepTrailPairs = 9;
constexpr uint32_t kSweepTrailReset = 1008;
const RenderColor kSweepViolet = {80, 0, 160};
const RenderColor kSweepBlue = {0, 80, 160};

enum : int16_t { kReach, kStroke, kTurn, kFade, kLinger };

GteShortVector SweepTip(const RoomGroundSweep& r) { return GteShortVector{r.x, r.y, r.z, 0}; }

// Moves the tip along its heading in x and z and puts the height back on the floor, so the
// vertical part of the step vector is dropped and the tip cannot leave the ground.
void SweepMove(RoomGroundSweep& r, int32_t length) {
    GteShortVector step{};
    GteShortVector heading = r.heading;
    FieldFx_AnglesToVector(&heading, RoomS16(length), &step);
    r.x = RoomS16(r.x + step.vx);
    r.z = RoomS16(r.z + step.vz);
    r.y = RoomS16(g_RoomFloorY);
}

// Called on each step of a stroke or a turn. The hit test does not depend on the mark: with no
// free place in the list the scorch is left out, but the beam still hurts.
void SweepMarkAndHit(const RoomGroundSweep& r) {
    if (auto* m = RoomAttack_Take<RoomGroundSweepMark>()) *m = RoomGroundSweepMark{r.x, r.y, r.z, 0, 0, 0};
    RoomAttack_HitWithin(SweepTip(r), kSweepRadius, kRoomHitCounter61);
}

// Without parameters the distance is 0: the tip then stays where it was created, but the phases,
// marks and hits run as usual.
int32_t SweepDistance(intptr_t argument) {
    const auto* p = reinterpret_cast<const RoomGroundSweepParams*>(argument);
    return p != nullptr ? p->distance : 0;
}

void SweepCreate(RoomGroundSweep& r) {
    // The side is 0 or 2 and flips on each create, so successive sweeps start at offsets of 350
    // and -350 from the joint. A value of 1 would start in the middle and stay there, since 2 - 1
    // is 1 again.
    const int32_t side = g_RoomGrabSweepSide;
    g_RoomGrabSweepSide = 2 - side;
    // Gives -400 to -655, so the starting distance from the joint varies from one sweep to the
    // next.
    const int32_t back = -(RoomAttack_Rand() & 0xFF) - 400;
    const GteShortVector tip = RoomAttack_Joint(kSweepJoint, 350 - side * 350, 0, back);
    r.x = RoomS16(tip.vx + (RoomAttack_Rand() & 0x1F) - 16);
    r.y = RoomS16(g_RoomFloorY);
    r.z = RoomS16(tip.vz + (RoomAttack_Rand() & 0x1F) - 16);
    r.reserved06 = 0;
    r.heading = GteShortVector{0, RoomS16(RoomAttack_Rand() & 0xFFF), 0, 0};
    // Resets the trail buffer before any draw call adds points to it; there are no ends to draw
    // yet, hence the null pointers.
    FieldFx_DrawHistoryTrail(nullptr, nullptr, kSweepTrailReset, nullptr, nullptr, 0, r.trail, 1);
    RoomAttack_LaunchOwner();
    r.phase = kReach;
    r.timer = 0;
    r.sweeps = kSweepStrokes;
    // Nothing is playing until the reach plays its sound: the fade must not
    // stop a handle that belongs to another source.
    r.soundHandle = -1;
}

// Advances one phase by one step. The timer restarts at 0 with each new phase, and the draw call
// reads the same phase and timer, so a changed phase length must be matched there, for example the
// division by 4 in the reach.
int32_t SweepStep(RoomGroundSweep& r, int32_t d) {
    const GteShortVector aim{RoomAttack_Player(1).vx, RoomS16(g_RoomFloorY), RoomAttack_Player(1).vz, 0};
    switch (r.phase) {
    case kReach:
        ++r.timer;
        if (r.timer == 2) {
            // Leaving here skips just the sound: the timer has already moved on, so the next step
            // carries on with the reach and the handle stays -1.
            if (!RoomAttack_HasArchive()) return 0;
            r.soundHandle = RoomS16(RoomAttack_TableSound(kSweepSound, RoomAttack_OwnerTag()));
        }
        if (r.timer >= 4) {
            r.phase = kStroke;
            r.timer = 0;
        }
        return 0;
    case kStroke: {
        ++r.timer;
        const int32_t half = d / 2;
        // The step length swells from about d/2 to d in mid-stroke and back. With d = 100, step 6
        // gives 50 + 50 * 4096 / 4096 = 100, and step 12, where the sine is 0, gives 50.
        SweepMove(r, half + half * rsin(r.timer * 2048 / 12) / 4096);
        SweepMarkAndHit(r);
        if (r.timer >= 12) {
            r.timer = 0;
            // Strokes and turns both use up the count. From 8, the strokes begin at 8, 6, 4 and 2
            // and the turns at 7, 5, 3 and 1; the last turn finds 1 and goes to the fade. That
            // makes four strokes of 12 steps and four turns of 4, 64 steps in all.
            r.phase = r.sweeps >= 2 ? kTurn : kFade;
            --r.sweeps;
        }
        return 0;
    }
    case kTurn: {
        ++r.timer;
        const GteShortVector tip = SweepTip(r);
        GteShortVector look{};
        FieldFx_CalculateLookAngles(&tip, &aim, &look);
        // Drops the pitch so that the heading stays level; the tip is steered by its yaw alone.
        look.vx = 0;
        // The easing amount grows with the timer, 650 on the first step and 2600 on the fourth,
        // while the tip keeps moving at d/2 along the partly turned heading.
        FieldFx_EaseAngles(&look, &r.heading, uint16_t(r.timer * 650));
        SweepMove(r, d / 2);
        SweepMarkAndHit(r);
        if (r.timer >= 4) {
            r.timer = 0;
            r.phase = r.sweeps >= 2 ? kStroke : kFade;
            --r.sweeps;
        }
        return 0;
    }
    case kFade:
        ++r.timer;
        if (r.timer >= 8) {
            r.phase = kLinger;
            r.timer = 0;
            RoomAttack_StopSound(r.soundHandle);
        }
        return 0;
    default:
        ++r.timer;
        // The linger draws nothing for the beam. It gives the last marks, which live 16 steps,
        // time to burn out, and the end request still waits for an empty list.
        return r.timer >= 57 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
    }
}

// Draws the beam from the hand to the tip and a flare at the hand. The colour flips between violet
// and blue with the parity of the task's age, which makes the beam flicker.
void SweepDraw(RoomGroundSweep& r) {
    RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 12, 32, 32);
    const RenderColor colour = (g_FieldFxCurrentAge & 1) ? kSweepViolet : kSweepBlue;
    const GteShortVector hand = RoomAttack_Joint(kSweepJoint, 0, 0, -80);
    const GteShortVector tip = SweepTip(r);
    int32_t glow = 128;
    switch (r.phase) {
    case kReach: {
        // The beam grows out of the hand by quarters: at timer 2 its end is halfway to the tip.
        const GteShortVector reach{RoomS16(hand.vx + (tip.vx - hand.vx) * r.timer / 4),
                                   RoomS16(hand.vy + (tip.vy - hand.vy) * r.timer / 4),
                                   RoomS16(hand.vz + (tip.vz - hand.vz) * r.timer / 4), 0};
        FieldFx_DrawGlowLine(&hand, &reach, &colour, &colour, 128, 0, 1);
        break;
    }
    case kStroke:
    case kTurn: {
        const int32_t level = r.phase == kStroke ? 140 : 96;
        FieldFx_DrawGlowLine(&hand, &tip, &colour, &colour, level, level, 1);
        FieldFx_DrawHistoryTrail(&hand, &tip, kSweepTrailPairs, &colour, &kSweepViolet, 140, r.trail, 1);
        break;
    }
    case kFade:
        // A quarter cosine over the eight fade steps: 4096 / 32 = 128 at timer 0, 90 at timer 4
        // and 24 at timer 7. The beam, trail and hand flare share this value.
        glow = rcos(r.timer * 128) / 32;
        FieldFx_DrawGlowLine(&hand, &tip, &colour, &colour, glow, glow, 1);
        FieldFx_DrawHistoryTrail(&hand, &tip, kSweepTrailPairs, &colour, &kSweepViolet, glow, r.trail, 1);
        break;
    default:
        return;
    }
    const int32_t cell = 64 + ((r.timer & 1) ? g_FieldFxSpriteParams.parameter02 : 0);
    RoomAttack_Quads(hand, 4096, 4096, cell, RoomAttack_Clut(32), 1, glow);
}

// ---- Orbit trail ----

constexpr int32_t kOrbitSound = 1430;
constexpr int32_t kOrbitEnd = 28;
const RenderColor kOrbitGold = {200, 190, 120};

enum : int16_t { kStreak, kSpark, kBlade };

// One call asks for twelve elements: three sparks, five streaks and four blades. The list has 40
// places, so three full calls use 36 and a fourth would find four left. The heading field has two
// meanings: a velocity for sparks, and angles for streaks and blades, whose reach is in the
// radius.
void OrbitSpawn(const RoomOrbitTrailBurst& r) {
    for (int i = 0; i < 3; ++i) {
        auto* p = RoomAttack_Take<RoomOrbitTrailParticle>();
        if (p == nullptr) break;
        const int32_t vx = RoomAttack_Rand() % 70 - 35;
        const int32_t vy = RoomAttack_Rand() % 70 - 35;
        const int32_t vz = RoomAttack_Rand() % 70 - 35;
        *p = RoomOrbitTrailParticle{r.x, r.y, r.z, 0, {RoomS16(vx), RoomS16(vy), RoomS16(vz), 0}, kSpark, 0};
    }
    for (int i = 0; i < 5; ++i) {
        auto* p = RoomAttack_Take<RoomOrbitTrailParticle>();
        if (p == nullptr) break;
        const int16_t ax = RoomS16(RoomAttack_Rand() & 0xFFF);
        const int16_t ay = RoomS16(RoomAttack_Rand() & 0xFFF);
        const int16_t az = RoomS16(RoomAttack_Rand() & 0xFFF);
        // Streaks reach 512 to 1311 units from the centre; the blades below stay nearer, at 256 to
        // 767.
        const int16_t radius = RoomS16(RoomAttack_Rand() % 800 + 512);
        *p = RoomOrbitTrailParticle{r.x, r.y, r.z, radius, {ax, ay, az, 0}, kStreak, 0};
    }
    for (int i = 0; i < 4; ++i) {
        auto* p = RoomAttack_Take<RoomOrbitTrailParticle>();
        if (p == nullptr) break;
        const int16_t ax = RoomS16(RoomAttack_Rand() & 0xFFF);
        const int16_t ay = RoomS16(RoomAttack_Rand() & 0xFFF);
        const int16_t az = RoomS16(RoomAttack_Rand() & 0xFFF);
        const int16_t radius = RoomS16((RoomAttack_Rand() & 0x1FF) + 256);
        *p = RoomOrbitTrailParticle{r.x, r.y, r.z, radius, {ax, ay, az, 0}, kBlade, 0};
    }
}

GteShortVector OrbitCentre() {
    return GteShortVector{g_RoomGrabOrbitCentre[0], g_RoomGrabOrbitCentre[1], g_RoomGrabOrbitCentre[2], 0};
}

// ---- Rising spray ----

constexpr int32_t kSprayJoint = 0;
constexpr int32_t kSprayRadius = 100;
enum : int16_t { kSpray, kDrift, kRising };

// Gives the point on a circle of radius 32 (4096 / 128) round the spark's own position. Both the
// hit test and the drawing use it, so the spark hits where it is seen.
GteShortVector SwirlPoint(const RoomSpraySpark& p) {
    return GteShortVector{RoomS16(p.x + rcos(p.swirl) / 128), p.y, RoomS16(p.z + rsin(p.swirl) / 128), 0};
}

// A null argument yields a static all-zero record, so the returned reference stays valid after the
// call. The spray then has no spread and just the random part of its speed, 0 to 15.
const RoomRisingSprayParams& SprayParams(intptr_t argument) {
    static const RoomRisingSprayParams kNone{};
    const auto* p = reinterpret_cast<const RoomRisingSprayParams*>(argument);
    return p != nullptr ? *p : kNone;
}

}  // namespace

// Returns the address of the global, not of the argument, so the value can still be read after
// this call; a later launch overwrites what an earlier pointer reads. The value is cut to 32 bits.
intptr_t RoomEffect_GrabSetSlot(int32_t, intptr_t a, intptr_t, intptr_t) {
    g_RoomGrabSlot = int32_t(a);
    return AddressOf(&g_RoomGrabSlot);
}

intptr_t RoomEffect_GrabGetSlot(int32_t, intptr_t, intptr_t, intptr_t) { return AddressOf(&g_RoomGrabSlot); }

intptr_t RoomEffect_GrabSetPair(int32_t, intptr_t a, intptr_t b, intptr_t) {
    g_RoomGrabPair[0] = int32_t(a);
    g_RoomGrabPair[1] = int32_t(b);
    return AddressOf(g_RoomGrabPair);
}

// Puts back the state that the attacks leave behind between tasks, so the next sweep starts on the
// 350 side again.
void RoomLib_ResetGrabAttackState() {
    g_RoomGrabSlot = 0;
    g_RoomGrabPair[0] = g_RoomGrabPair[1] = 0;
    g_RoomGrabSweepSide = 0;
    std::memset(g_RoomGrabOrbitCentre, 0, sizeof g_RoomGrabOrbitCentre);
    RoomLib_ClearColorTrackTiming(&g_RoomGrabTrailTrack);
}

int32_t RoomEffect_GroundSweepController(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<RoomGroundSweep*>(record);
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        SweepCreate(r);
        return RoomAttack_List(sizeof(RoomGroundSweepMark), 16, RoomEffect_GroundSweepMark);
    case FIELDFX_TASK_STEP:
        return SweepStep(r, SweepDistance(argument));
    default:
        SweepDraw(r);
        return 0;
    }
}

// A mark lives 16 steps: the floor scorch shows for the first eight frames, the smoke above it for
// all of them. A blocked mark neither ages nor draws.
int32_t RoomEffect_GroundSweepMark(int32_t mode, void* data, intptr_t) {
    auto& m = *static_cast<RoomGroundSweepMark*>(data);
    if (m.blocked != 0) return 0;
    if (mode == FIELDFX_TASK_STEP) return ++m.frame >= 16 ? 1 : 0;
    const int32_t intensity = (g_FieldFxCurrentAge & 1) ? 64 : 50;
    const int32_t cells = g_FieldFxSpriteParams.parameter02;
    const GteShortVector at{m.x, m.y, m.z, 0};
    if (m.frame < 8) {
        const GteRotation flat = RoomAttack_Flat();
        RoomAttack_Quads(at, 4096, 4096, m.frame * cells + 32, RoomAttack_Clut(16), 1, intensity, &flat);
    }
    const GteShortVector smoke{m.x, RoomS16(m.y - 40), m.z, 0};
    // Each smoke cell is held for two frames, so frame 5 shows the third cell, 2 * cells + 96. The
    // smoke sits 40 units above the floor, since y grows downwards.
    RoomAttack_Quads(smoke, 4096, 4096, cells * (m.frame / 2) + 96, RoomAttack_Clut(48), 1, intensity);
    return 0;
}

int32_t RoomEffect_OrbitTrailBurst(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomOrbitTrailBurst*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        const GteShortVector centre = RoomAttack_Player(0);
        // The centre is taken once from the player and then stays put; the burst does not follow a
        // player who moves away.
        r = RoomOrbitTrailBurst{centre.vx, centre.vy, centre.vz, 0, 0, 0};
        RoomAttack_OwnerSound(kOrbitSound);
        return RoomAttack_List(sizeof(RoomOrbitTrailParticle), 40, RoomEffect_OrbitTrailParticle);
    }
    case FIELDFX_TASK_STEP:
        if (age <= 3) OrbitSpawn(r);
        // Ends without waiting for the list. The longest-lived elements are the streaks, 24 steps,
        // and the last are born by age 3, so they are done before age 28.
        return age >= kOrbitEnd ? FIELDFX_TASK_END : 0;
    default: {
        const GteShortVector centre{r.x, r.y, r.z, 0};
        if (age <= 20) {
            // Falls from 4096 to 0 over 20 frames and fades the flash, star and ring together. At
            // age 10 it is 2896, so the star is drawn at 90 and the ring at 45, while the ring's
            // scale grows from 4096 to 5120.
            const int32_t c = rcos(age * 1024 / 20);
            const int32_t cell = age / 3 * g_FieldFxSpriteParams.parameter02 + 32;
            RoomAttack_Quads(centre, 8192, 8192, cell, RoomAttack_Clut(16), 1, c / 32);
            FieldFx_DrawStarFan(&centre, 500, 500, 12, nullptr, 4096, 4096, &kOrbitGold, nullptr, c / 32, 1);
            const int32_t scale = 4096 + rsin(age * 1024 / 20) / 4;
            FieldFx_DrawRingBand(&centre, 350, 400, 24, nullptr, scale, scale, &kOrbitGold, &kOrbitGold, c / 64, 1);
        }
        // Published on each draw, also after the flash has faded at age 20, because the blades
        // read their centre from here and not from their own position.
        g_RoomGrabOrbitCentre[0] = r.x;
        g_RoomGrabOrbitCentre[1] = r.y;
        g_RoomGrabOrbitCentre[2] = r.z;
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 8, 32, 32);
        return 0;
    }
    }
}

int32_t RoomEffect_OrbitTrailParticle(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomOrbitTrailParticle*>(data);
    const int32_t t = p.timer;
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case kStreak:
            p.heading[0] = RoomS16(p.heading[0] + 16);
            p.heading[1] = RoomS16(p.heading[1] + 8);
            return ++p.timer >= 24 ? 1 : 0;
        case kSpark:
            p.x = RoomS16(p.x + p.heading[0]);
            p.y = RoomS16(p.y + p.heading[1]);
            p.z = RoomS16(p.z + p.heading[2]);
            // Integer division cuts towards zero, so at these small speeds the drag takes one unit
            // per step: 35 becomes 4445 / 128 = 34, then 33. A speed of 0 stays 0.
            p.heading[0] = RoomS16(p.heading[0] * 127 / 128);
            p.heading[2] = RoomS16(p.heading[2] * 127 / 128);
            // Looks one step ahead, so a falling spark turns before it passes the floor. Above the
            // floor it gains 1 downwards per step; at the floor a fall of 10 becomes a rise of 11.
            if (p.y + p.heading[1] < g_RoomFloorY) {
                p.heading[1] = RoomS16(p.heading[1] + 1);
            } else {
                p.heading[1] = RoomS16(-p.heading[1] - 1);
            }
            return ++p.timer >= 16 ? 1 : 0;
        default:
            // Eight steps of 128 make 1024, a quarter turn about the last axis over the blade's
            // life.
            p.heading[2] = RoomS16(p.heading[2] + 128);
            return ++p.timer >= 8 ? 1 : 0;
        }
    }
    const int32_t cells = g_FieldFxSpriteParams.parameter02;
    const GteShortVector centre{p.x, p.y, p.z, 0};
    switch (p.state) {
    case kStreak: {
        // Rises from 0 to 4096 over the streak's 24 steps and drives both ends of the line. The
        // tip goes from half the radius to the full radius while the tail runs from the centre to
        // the tip, so the streak shoots out and then closes up. At t = 12 with radius 1000, s is
        // 2896: the tip is at 853 and the tail at about 603.
        const int32_t s = rsin(t * 128 / 3);
        GteShortVector angles{p.heading[0], p.heading[1], p.heading[2], 0};
        GteShortVector arm{};
        FieldFx_AnglesToVector(&angles, RoomS16(p.radius * ((s + 4096) / 2) / 4096), &arm);
        const GteShortVector tip{RoomS16(centre.vx + arm.vx), RoomS16(centre.vy + arm.vy),
                                 RoomS16(centre.vz + arm.vz), 0};
        const GteShortVector tail{RoomS16((centre.vx * (4096 - s) + tip.vx * s) / 4096),
                                  RoomS16((centre.vy * (4096 - s) + tip.vy * s) / 4096),
                                  RoomS16((centre.vz * (4096 - s) + tip.vz * s) / 4096), 0};
        const RenderColor colour = FieldFx_TrackColor(g_RoomGrabTrailTrack, t);
        FieldFx_DrawGlowLine(&tail, &tip, &g_FieldFxBlackColor, &colour, 0, 128, 1);
        break;
    }
    case kSpark:
        RoomAttack_Quads(centre, rsin(t * 64) / 2 + 4096, rsin(t * 64) / 2 + 4096, cells * (t / 2),
                         RoomAttack_Clut(0), 1, rcos(t * 1204 / 16) / 128 + 40);
        break;
    default: {
        GteShortVector angles{p.heading[0], p.heading[1], p.heading[2], 0};
        GteShortVector arm{};
        // The blade starts at the centre and swings out along a quarter sine, nearly reaching its
        // radius on the last frame, while its brightness falls from 128 to 24.
        FieldFx_AnglesToVector(&angles, RoomS16(rsin(t * 128) * p.radius / 4096), &arm);
        const GteShortVector c = OrbitCentre();
        const GteShortVector at{RoomS16(c.vx + arm.vx), RoomS16(c.vy + arm.vy), RoomS16(c.vz + arm.vz), 0};
        const GteRotation turn{p.heading[0], p.heading[1], p.heading[2], 0};
        const RenderColor grey = {128, 128, 128};
        FieldFx_DrawRotatedQuad(&at, &turn, 600, 100, 112, 160, 64, 32, RoomAttack_Clut(144, 3),
                                &grey, &grey, rcos(t * 128) / 32, 1);
        break;
    }
    }
    return 0;
}

// Keeps nothing in its record: what it emits depends on the task's age alone. Rising sparks leave
// on odd ages below 60, and the damaging spray, one spark per step, from age 16 to 60.
int32_t RoomEffect_RisingSprayController(int32_t mode, void*, intptr_t argument, int32_t) {
    const int32_t age = g_FieldFxCurrentAge;
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        RoomAttack_LaunchOwner();
        return RoomAttack_List(sizeof(RoomSpraySpark), 55, RoomEffect_RisingSprayParticle);
    case FIELDFX_TASK_STEP: {
        GteShortVector mouth = RoomAttack_Joint(kSprayJoint, 0, 0, -150);
        mouth.vy = RoomS16(mouth.vy - 80);
        GteShortVector heading = RoomAttack_JointAngles(kSprayJoint);
        // Keeps only the yaw of the joint, so a nodding head does not tilt the spray up or down.
        heading.vx = 0;
        heading.vz = 0;
        if ((age & 1) != 0 && age < 60) {
            if (auto* p = RoomAttack_Take<RoomSpraySpark>()) {
                GteShortVector angles{RoomS16(heading.vx + (RoomAttack_Rand() & 0xFF) - 128), 0, 0, 0};
                angles.vy = RoomS16(heading.vy + (RoomAttack_Rand() & 0x3FF) - 512);
                GteShortVector v{};
                // The OR with 16 gives speeds of 16 to 31, so no spark starts out standing still.
                FieldFx_AnglesToVector(&angles, RoomS16((RoomAttack_Rand() & 0xF) | 0x10), &v);
                *p = RoomSpraySpark{mouth.vx, mouth.vy, mouth.vz, 0, v.vx, v.vy, v.vz, 0, kRising, 0};
            }
        }
        if (age == 1) {
            RoomAttack_TableSound(1433, RoomAttack_OwnerTag());
            RoomAttack_TableSound(1461, 128);
        } else if (age == 16) {
            RoomAttack_TableSound(1462, RoomAttack_OwnerTag());
            RoomAttack_TableSound(1463, 128);
        }
        if (age >= 16 && age <= 60) {
            if (auto* p = RoomAttack_Take<RoomSpraySpark>()) {
                const RoomRisingSprayParams& params = SprayParams(argument);
                GteShortVector angles{0, RoomS16(heading.vy + RoomAttack_Centred(RoomAttack_Rand(), params.spread)),
                                      0, 0};
                GteShortVector v{};
                FieldFx_AnglesToVector(&angles, RoomS16(params.speed + (RoomAttack_Rand() & 0xF)), &v);
                *p = RoomSpraySpark{mouth.vx, mouth.vy, mouth.vz, 0, v.vx, v.vy, v.vz, 0, kSpray, 0};
            }
        }
        // The list is still empty when the task begins, and asking to end then could finish it at
        // once. The first spark is taken at age 1; from age 2 the request is repeated on each step
        // and takes effect once the last spark is gone.
        return age <= 1 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    }
    default:
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 4, 32, 32);
        return 0;
    }
}

int32_t RoomEffect_RisingSprayParticle(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomSpraySpark*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case kSpray: {
            p.x = RoomS16(p.x + p.vx);
            p.y = RoomS16(p.y + p.vy);
            p.z = RoomS16(p.z + p.vz);
            ++p.timer;
            // Adds a bob of up to 16 units per step on top of the velocity; 292 per step makes one
            // full wave in about 14 steps.
            p.y = RoomS16(p.y + rsin(p.timer * 292) / 256);
            p.swirl = RoomS16(p.swirl + 200);
            // A spark can hit once, as the change to drift ends its testing. It stops in x and z
            // but keeps its vertical speed. A spark that hits nothing drifts after 34 steps at
            // half its velocity.
            if (RoomAttack_PlayerWithin(SwirlPoint(p), kSprayRadius)) {
                RoomAttack_Hit(kRoomHitCounter25);
                p.vx = p.vz = 0;
                p.state = kDrift;
                p.timer = 0;
            } else if (p.timer >= 34) {
                p.vx = RoomS16(p.vx / 2);
                p.vy = RoomS16(p.vy / 2);
                p.vz = RoomS16(p.vz / 2);
                p.state = kDrift;
                p.timer = 0;
            }
            // Tested after the state change, so a spark outside the floor area ends even on the
            // step in which it hit. The test uses the spark's own position without the swirl.
            return RoomAttack_OnFloor(p.x, p.z) ? 0 : 1;
        }
        case kDrift:
            p.x = RoomS16(p.x + p.vx);
            // The extra 2 lifts the smoke by 32 units over its 16 steps. The swirl angle is no
            // longer advanced, so the sprite does not jump or circle while it drifts.
            p.y = RoomS16(p.y + p.vy - 2);
            p.z = RoomS16(p.z + p.vz);
            return ++p.timer >= 16 ? 1 : 0;
        default:
            p.x = RoomS16(p.x + p.vx);
            p.y = RoomS16(p.y + p.vy);
            p.z = RoomS16(p.z + p.vz);
            p.vx = RoomS16(p.vx * 127 / 128);
            p.vz = RoomS16(p.vz * 127 / 128);
            // Above the floor the upward speed grows by 1 per step, the opposite of the orbit
            // sparks' fall. At the floor the speed is reversed, so a fall of 5 becomes a rise of
            // 4.
            if (p.y < g_RoomFloorY) {
                p.vy = RoomS16(p.vy - 1);
            } else {
                p.vy = RoomS16(1 - p.vy);
            }
            return ++p.timer >= 32 ? 1 : 0;
        }
    }
    const int32_t t = p.timer;
    const int32_t cells = g_FieldFxSpriteParams.parameter02;
    const GteShortVector at = SwirlPoint(p);
    switch (p.state) {
    case kSpray: {
        // Width and height both swing between 4096 and 8192 but a quarter wave apart, so the spark
        // wobbles: at t = 0 it is 8192 wide and 6144 high.
        const int32_t sx = rcos(t * 384) / 4 * 2 + 6144;
        const int32_t sy = rsin(t * 384) / 4 * 2 + 6144;
        const GteRotation turn = RoomAttack_Turn(t * 32);
        RoomAttack_Quads(at, sx, sy, 163, RoomAttack_Clut(112), 1, 128, &turn);
        // Draws a fainter copy flat on the floor straight below the swirling point, in the same
        // wobbling size, to show where the spark is.
        const GteShortVector shadow{at.vx, RoomS16(g_RoomFloorY), at.vz, 0};
        const GteRotation ground = RoomAttack_Flat(t * 80);
        RoomAttack_Quads(shadow, sx, sy, 160, RoomAttack_Clut(112), 2, 48, &ground);
        break;
    }
    case kDrift:
        RoomAttack_Quads(at, 4096, 4096, cells * (t / 2) + 128, RoomAttack_Clut(112), 1, 128);
        break;
    default:
        // For the first 16 frames a single cell grows from half to full size. After that a smaller
        // sprite runs through eight cells, two frames each: t = 18 gives cell step 1 and t = 31
        // gives 7.
        if (t <= 16) {
            const int32_t s = rsin(t * 64) / 2 + 2048;
            RoomAttack_Quads(at, s, s, 163, RoomAttack_Clut(112), 1, 128);
        } else {
            RoomAttack_Quads(at, 2730, 2730, ((t >> 1) - 8) * cells + 128, RoomAttack_Clut(112), 1, 128);
        }
        break;
    }
    return 0;
}

extern const FieldFxTaskProgram g_RoomGroundSweepProgram = {
    {{RoomEffect_GroundSweepController}, {sizeof(RoomGroundSweep)}}, RoomEffect_GrabSetSlot, s_GroundSweepScript};
// Uses the getter as its hook, so launching this attack leaves the value stored by the ground
// sweep unchanged.
extern const FieldFxTaskProgram g_RoomOrbitTrailProgram = {
    {{RoomEffect_OrbitTrailBurst}, {sizeof(RoomOrbitTrailBurst)}}, RoomEffect_GrabGetSlot, s_OrbitTrailScript};
// The controller ignores its record, so four bytes are enough here.
extern const FieldFxTaskProgram g_RoomRisingSprayProgram = {
    {{RoomEffect_RisingSprayController}, {4}}, RoomEffect_GrabSetPair, s_RisingSprayScript};
