// The trail bursts. The scatter program's trails wander widely from the
// start; the seeking program's one wanders more the longer it flies.
#include "room_lib/trail_attacks.h"

#include <cstring>

#include "asset/resident.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgte/libgte.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"

// Two histories per program, picked by the low bit of a trail's slot in HistoryOf. They live
// outside the particle records because the head's step and draw both work on them.
RoomSeekingTrailHistory g_RoomScatterTrailHistory[2];
RoomSeekingTrailHistory g_RoomSeekingTrailHistory[2];
// Where each burst was last drawn. The controller writes it while drawing and the streaks read it,
// so they follow the joint without looking it up themselves.
GteShortVector g_RoomModelBurstAnchor;
GteShortVector g_RoomScatterBurstAnchor;
FieldTexturedModel* g_RoomModelBurstAsset;
FieldTexturedModel* g_RoomScatterBurstAsset;
uint16_t g_RoomModelBurstLayer[16];
uint16_t g_RoomScatterBurstLayer[16];
// Not const, because the track carries its own timing, which RoomLib_ResetTrailAttackState clears.
// The two bursts use equal colours but keep separate timing.
FieldFxTrackStore g_RoomModelBurstColors = {{0, 0},
                                            {{128, 0, 0, 16, 0, 0},
                                             {140, 32, 0, 16, 0, 0},
                                             {200, 200, 0, 16, 0, 0},
                                             {240, 240, 128, 0, 0, 0}}};
FieldFxTrackStore g_RoomScatterBurstColors = {{0, 0},
                                              {{128, 0, 0, 16, 0, 0},
                                               {140, 32, 0, 16, 0, 0},
                                               {200, 200, 0, 16, 0, 0},
                                               {240, 240, 128, 0, 0, 0}}};

namespace {

const uint16_t s_ScatterTrailScript[] = {5, 0, 0, 1, 6, 56, 2, 1, 0, 4, 46, 0, 1, 0, 0,
                                         2, 0, 0, 4, 12, 0, 1, 0, 1, 2, 0, 0, 0, 0, 0};
const uint16_t s_SeekingTrailScript[] = {5, 0, 0, 1, 6, 55, 2, 1, 0, 4, 46, 0, 2, 0, 0, 0, 0, 0};

const RenderColor kBurstStar = {0, 0, 200};
const RenderColor kStreak = {128, 128, 140};
const RenderColor kTrailLight = {160, 160, 160};
const RenderColor kTrailDark = {0, 0, 32};

// Read from the shared sprite parameters at the moment of the call, so the right sprite block has
// to be in force before a cell is computed.
int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
// ---- Bursts ----

struct BurstForm {
    // What tells the two bursts apart. The pointers lead to separate statics for each burst, so
    // neither overwrites the other's anchor, model or colour row.
    int32_t joint;
    int32_t streakWidth;
    GteShortVector* anchor;
    FieldTexturedModel** asset;
    uint16_t* layer;
    FieldFxTrackStore* colours;
    FieldFxCallbackListCallback particle;
};

uint16_t BurstClut() { return RoomAttack_Clut(48, 3); }

// Controller shared by both bursts: create finds the model and opens the particle list, step
// brightens the glow and adds streaks, and draw places everything at the joint. The record is just
// the brightness.
int32_t RunBurst(const BurstForm& f, int32_t mode, int32_t& brightness) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        brightness = 0;
        *f.asset = nullptr;
        // With no archive loaded, or no such model in it, the pointer stays null and the burst is
        // drawn without its model.
        if (void* archive = g_GameState.loaded_scene_archive) {
            *f.asset = FieldFx_FindEffectModel(archive, kRoomTrailBurstModelKey, Asset_DataBlockBytes(archive));
        }
        if (*f.asset != nullptr) FieldFx_ModelScrollUv(*f.asset, 0, 0);
        FieldFx_LoadRotatedClutRow(BurstClut(), -1, f.layer);
        RoomAttack_OwnerSound(1444);
        return RoomAttack_List(sizeof(RoomModelBurstParticle), 16, f.particle);
    }
    if (mode == FIELDFX_TASK_STEP) {
        // Full brightness of 128 is reached after 16 steps.
        if (brightness < 128) brightness += 8;
        if (age >= 2) FieldFx_LoadRotatedClutRow(BurstClut(), 2 * age, f.layer);
        // At most one streak a step, and none when no record is free. A streak lasts 16 steps, and
        // the list holds 16.
        if (auto* s = RoomAttack_Take<RoomModelBurstParticle>()) {
            const uint16_t ax = uint16_t(RoomAttack_Rand());
            const uint16_t ay = uint16_t(RoomAttack_Rand());
            const uint16_t az = uint16_t(RoomAttack_Rand());
            // Turning rates from -64 to 63 per step, so the streaks swing either way.
            const int16_t vx = RoomS16((RoomAttack_Rand() & 0x7F) - 64);
            const int16_t vy = RoomS16((RoomAttack_Rand() & 0x7F) - 64);
            *s = RoomModelBurstParticle{ax, ay, az, 0, 0, 0, vx, vy};
        }
        return age >= 48 ? FIELDFX_TASK_END : 0;
    }
    RoomAttack_SpriteBlock(64, 4, 3, 1, 11, 0, 24, 64, 64);
    // Looked up again at each draw, so the burst stays on a moving joint. Storing it in the anchor
    // hands it to RunBurstStreak.
    const GteShortVector p = RoomAttack_Joint(f.joint, 0, 0, -250);
    *f.anchor = p;
    // After age 0 the glow is held to two thirds, so 128 gives 85; the ring and the model then get
    // half of that, 42.
    const int32_t b = age != 0 ? brightness * 2 / 3 : brightness;
    FieldFx_DrawStarFan(&p, 292, 292, 12, nullptr, 4096, 4096, &kBurstStar, nullptr, b, 1);
    FieldFx_DrawRingBand(&p, 200, 500, 12, nullptr, 4096, 4096, &kBurstStar, nullptr, b / 2, 1);
    if (FieldTexturedModel* model = *f.asset) {
        FieldFx_ModelSetTexture(FieldFx_TexturePage(3), BurstClut());
        FieldFx_ModelSetSemiTrans(1);
        // The model grows along a quarter sine, with 4096 as full size: 1024 at age 0, about 1748
        // at age 24 and 2048 at age 48.
        const int32_t scale = rsin(age * 1024 / 48) / 4 + 1024;
        const GteVector s{scale, scale, scale, 0};
        const GteShortVector rot{RoomS16(rsin(80 * age) / 4), RoomS16(rcos(128 * age) / 8), RoomS16(-8 * age), 0};
        GteMatrix m{};
        FieldFx_LoadRotationMatrix(&rot, &s, &m);
        m.t[0] = p.vx;
        m.t[1] = p.vy;
        m.t[2] = p.vz;
        const RenderColor c = FieldFx_TrackColor(*f.colours, age);
        // The tint is written into the model itself, which comes from the loaded archive, so its
        // own colours are saved first and must be put back after the draw.
        FieldFx_ModelSaveColors(model);
        FieldFx_ModelSetColors(model, c.r, c.g, c.b);
        FieldFx_ModelScaleColors(model, uint16_t(b / 2));
        FieldFx_ModelDraw(model, &m);
        FieldFx_ModelRestoreColors(model);
    }
    // Set last, after the burst's own drawing: RunBurstStreak sets no sprite block of its own and
    // computes its cells from the one in force.
    RoomAttack_SpriteBlock(32, 2, 3, 0, 3, -1, 8, 32, 32);
    return 0;
}

// One streak: a quad through the burst's anchor that spins about it, with a puff at the same
// point. The record holds angles and rates but no position.
int32_t RunBurstStreak(const BurstForm& f, int32_t mode, RoomModelBurstParticle& s) {
    if (mode == FIELDFX_TASK_STEP) {
        // The sums wrap at 16 bits, which does not disturb the angle: 65536 is a whole number of
        // 4096 turns.
        s.z = uint16_t(s.z + 24);
        s.x = uint16_t(s.x + s.vx);
        s.y = uint16_t(s.y + s.vy);
        return ++s.frame >= 16 ? 1 : 0;
    }
    const int32_t t = s.frame;
    const GteShortVector at = *f.anchor;
    const GteRotation angles{RoomS16(s.x), RoomS16(s.y), RoomS16(s.z), 0};
    // The texture column flips between 0 and 128 with odd and even ages. The brightness falls
    // along a quarter cosine: 128 at frame 0, 90 at frame 8 and 12 at frame 15.
    FieldFx_DrawRotatedQuad(&at, &angles, 510, f.streakWidth, (128 * g_FieldFxCurrentAge) & 0xFF, 0, 128, 32,
                            RoomAttack_Clut(16), &kStreak, &kStreak, rcos(64 * t) / 32, 1);
    // Each cell is held for two frames, so the sixteen frames run through cells 0 to 7.
    RoomAttack_Quads(at, 4096, 4096, Cells() * (t / 2) + 144, RoomAttack_Clut(64), 1, rcos(64 * t) / 64);
    return 0;
}

const BurstForm kModelBurst = {7,       110, &g_RoomModelBurstAnchor, &g_RoomModelBurstAsset, g_RoomModelBurstLayer,
                               &g_RoomModelBurstColors, RoomEffect_ModelBurstParticle};
const BurstForm kScatterBurst = {5,
                                 100,
                                 &g_RoomScatterBurstAnchor,
                                 &g_RoomScatterBurstAsset,
                                 g_RoomScatterBurstLayer,
                                 &g_RoomScatterBurstColors,
                                 RoomEffect_ScatterBurstParticle};

// ---- Trails ----

struct TrailForm {
    // Selects the wide wander, the random opening heading and the slot taken from the task;
    // without it the trail starts straight and uses the first history.
    bool scatter;
    int32_t joint;
    int32_t radius;
    RoomSeekingTrailHistory* histories;
    FieldFxCallbackListCallback particle;
};

const TrailForm kScatterTrail = {true, 5, 100, g_RoomScatterTrailHistory, RoomEffect_ScatterTrailParticle};
const TrailForm kSeekingTrail = {false, 7, 104, g_RoomSeekingTrailHistory, RoomEffect_SeekingTrailParticle};

// The state also serves as the particle's kind: one list carries the head, its streaks and its
// flashes. A head goes from kHeadNew to kHead, while the others keep their state for life.
enum : int16_t { kHeadNew, kHead, kStreakKind, kFlash };

RoomSeekingTrailHistory& HistoryOf(const TrailForm& f, const RoomSeekingTrail& p) {
    // The mask keeps any slot value inside the two histories.
    return f.histories[p.slot & 1];
}

// Leaves a flash at a point, or nothing when the list has no free record.
void AddFlash(const GteShortVector& at) {
    if (auto* s = RoomAttack_Take<RoomSeekingTrail>()) {
        *s = RoomSeekingTrail{at.vx, at.vy, at.vz, 0, 0, 0, 0, 0, 0, 0, kFlash, 0};
    }
}

// Controller shared by both trails. It launches the owner, opens the list and adds a single head;
// from then on the head does the work and feeds the list with streaks and flashes.
int32_t RunTrailController(const TrailForm& f, int32_t mode, int32_t& word) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        word = 0;
        RoomAttack_LaunchOwner();
        return RoomAttack_List(sizeof(RoomSeekingTrail), 32, f.particle);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(-1, -1, 3, -1, 3, 0, 8, -1, -1);
        return 0;
    }
    if (age == 1) {
        if (auto* h = RoomAttack_Take<RoomSeekingTrail>()) *h = RoomSeekingTrail{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kHeadNew, 0};
    }
    // The list may only end the task from age 8 on. The head is added at age 1, so an empty list
    // before that must not count as finished.
    return age < 8 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
}

// Random change of heading for one step. The first draw chooses between a narrow and a wide range,
// and the second picks the value in it.
int32_t Wander(const TrailForm& f, int32_t t) {
    // The seeking trail flies straight for its first frames: it draws no
    // random numbers for a wander it does not make.
    if (!f.scatter && t < 3) return 0;
    const bool first = (RoomAttack_Rand() & 1) != 0;
    const int32_t r = RoomAttack_Rand();
    // The scatter ranges do not depend on time: -256 to 255, or -400 to 399 for a non-negative r.
    if (f.scatter) return first ? (r & 0x1FF) - 256 : r % 800 - 400;
    // Both ranges are centred on zero and widen with t: at t = 4 they are -160 to 159 and -320 to
    // 319, at t = 20 -288 to 287 and -576 to 575.
    return first ? r % ((t + 16) * 16) - 8 * t - 128 : r % ((t + 16) * 32) - 16 * t - 256;
}

// Moves the head and does what hangs on it: the history behind it, the hit tests along that
// history, new streaks and the final fade. A result of 1 means the head is finished.
int32_t StepHead(const TrailForm& f, RoomSeekingTrail& p) {
    const int32_t age = g_FieldFxCurrentAge;
    // The first step only places the head at the joint and starts its history; it moves from the
    // second step on.
    if (p.state == kHeadNew) {
        p.state = kHead;
        p.timer = 0;
        p.fade = 0;
        // Must come before HistoryOf is used below, since the slot decides which history this head
        // writes.
        if (f.scatter) p.slot = g_FieldFxTaskContext != nullptr ? g_FieldFxTaskContext->variables[0] : 0;
        const GteShortVector at = RoomAttack_Joint(f.joint, 0, 0, -250);
        p.x = at.vx;
        p.y = at.vy;
        p.z = at.vz;
        const GteShortVector look = RoomAttack_JointAngles(0);
        p.ax = 0;
        p.ay = look.vy;
        p.az = look.vz;
        // The scatter head leaves up to 256 to either side of the owner's heading, a sixteenth of
        // a turn.
        if (f.scatter) p.ay = RoomS16(p.ay + (RoomAttack_Rand() & 0x1FF) - 256);
        FieldFx_UpdatePointHistory(HistoryOf(f, p).points, kRoomTrailPoints - 1, &at, 1);
        p.speed = 32;
        p.turn = 512;
        AddFlash(at);
        return 0;
    }
    ++p.timer;
    const GteShortVector here{p.x, p.y, p.z, 0};
    // A fading head no longer moves but goes on entering its position in the history, and the hit
    // tests below still run until it ends.
    if (p.fade != 0) {
        ++p.fade;
        if (p.fade > 15) return 1;
    } else {
        const GteShortVector player = RoomAttack_Player(1);
        GteShortVector aim{};
        FieldFx_CalculateLookAngles(&here, &player, &aim);
        // Without pitch in the aim, the head turns toward the player's heading but does not climb
        // or dive after them.
        aim.vx = 0;
        GteShortVector angles{p.ax, p.ay, p.az, 0};
        FieldFx_EaseAngles(&aim, &angles, p.turn);
        p.ax = angles.vx;
        // The wander is added after the easing, so the next step steers back from it toward the
        // player.
        p.ay = RoomS16(angles.vy + Wander(f, p.timer));
        p.az = angles.vz;
        // Speed rises by 2 a step from 32 to 60. The distance moved is its square over 16, so
        // steps grow from 72 units (34 squared over 16) to 225.
        if (p.speed <= 59) p.speed = RoomS16(p.speed + 2);
        GteShortVector dir{p.ax, p.ay, p.az, 0};
        GteShortVector step{};
        FieldFx_AnglesToVector(&dir, RoomS16(p.speed * p.speed / 16), &step);
        p.x = RoomS16(p.x + step.vx);
        p.y = RoomS16(p.y + step.vy);
        p.z = RoomS16(p.z + step.vz);
    }
    const GteShortVector now{p.x, p.y, p.z, 0};
    RoomSeekingTrailHistory& history = HistoryOf(f, p);
    FieldFx_UpdatePointHistory(history.points, kRoomTrailPoints - 1, &now, 0);
    // The stretch of trail behind the head is tested point by point, so the player can be hit by
    // the ribbon as well as by its tip.
    for (int i = 0; i < kRoomTrailPoints - 1; ++i) {
        GteShortVector point = history.points[i];
        point.pad = 0;
        RoomAttack_HitWithin(point, f.radius, kRoomHitCounter63);
    }
    if (p.fade == 0) {
        if (auto* s = RoomAttack_Take<RoomSeekingTrail>()) {
            // Starts from point 0, 4, 8 or 12 of the history, so the streaks come off along the
            // trail and not just at the head.
            const GteShortVector& from = history.points[(RoomAttack_Rand() & 3) * 4];
            const int16_t x = RoomS16(from.vx + (RoomAttack_Rand() & 0x3F) - 32);
            const int16_t y = RoomS16(from.vy + (RoomAttack_Rand() & 0x3F) - 32);
            const int16_t z = RoomS16(from.vz + (RoomAttack_Rand() & 0x3F) - 32);
            const int16_t ax = RoomS16(p.ax + RoomAttack_Rand() % 200 - 100);
            const int16_t ay = RoomS16(p.ay + RoomAttack_Rand() % 200 - 100);
            // In a streak, these two fields hold turning rates and not flight values: speed is
            // added to ay and turn to ax at each step.
            const int16_t speed = RoomS16((RoomAttack_Rand() & 0x3F) - 32);
            const int16_t turn = RoomS16((RoomAttack_Rand() & 0x3F) - 32);
            *s = RoomSeekingTrail{x, y, z, 0, ax, ay, p.az, 0, speed, uint16_t(turn), kStreakKind, 0};
        }
        if (age >= 32) {
            AddFlash(now);
            // Setting fade stops the steering, and because it is then nonzero this closing flash
            // cannot be added twice. The head ends 15 steps later.
            p.fade = 1;
        }
    }
    return 0;
}

void DrawHead(const TrailForm& f, RoomSeekingTrail& p) {
    // A head that has not been stepped yet has no history of its own to draw, so it is skipped.
    if (p.state != kHead) return;
    const int32_t age = g_FieldFxCurrentAge;
    RoomSeekingTrailHistory& history = HistoryOf(f, p);
    // The texture row switches every two frames, which makes the ribbon flicker.
    const int32_t v = (age / 2) & 1 ? 32 : 64;
    FieldFx_DrawTexturedRibbon(history.points, kRoomTrailPoints - 1, 120, 0, v, 253, 31, FieldFx_TexturePage(3),
                               RoomAttack_Clut(16, 3), 128, &kTrailLight, &kTrailDark, 1);
    // The star jumps at each draw to a random one of the first sixteen history points, so the
    // history must hold at least that many.
    GteShortVector star = history.points[RoomAttack_Rand() & 15];
    star.pad = 0;
    FieldFx_DrawStarFan(&star, 400, 400, 6, nullptr, 4096, 4096, &kTrailLight, nullptr, 128, 3);
}

// Steps or draws one record of the shared list according to its state; streaks and flashes never
// touch the history.
int32_t RunTrailParticle(const TrailForm& f, int32_t mode, RoomSeekingTrail& p) {
    const int32_t t = p.timer;
    const GteShortVector at{p.x, p.y, p.z, 0};
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case kHeadNew:
        case kHead:
            return StepHead(f, p);
        case kStreakKind:
            // The turn is stored unsigned, so it is cast back to keep rates below zero turning the
            // other way.
            p.ax = RoomS16(p.ax + int16_t(p.turn));
            p.ay = RoomS16(p.ay + p.speed);
            return ++p.timer >= 20 ? 1 : 0;
        default:
            return ++p.timer >= 24 ? 1 : 0;
        }
    }
    switch (p.state) {
    case kHeadNew:
    case kHead:
        DrawHead(f, p);
        break;
    case kStreakKind: {
        RoomAttack_SpriteBlock(-1, -1, 3, -1, 3, -1, -1, -1, -1);
        const GteRotation angles{p.ax, p.ay, p.az, 0};
        // Fades along a quarter cosine over the streak's 20 steps, from 128 to about 90 halfway.
        FieldFx_DrawRotatedQuad(&at, &angles, 510, 110, (128 * g_FieldFxCurrentAge) & 0xFF, 0, 128, 32,
                                RoomAttack_Clut(16, 3), &kTrailDark, &kTrailLight, rcos(t * 1024 / 20) / 32, 1);
        // The puff is shorter than the streak: it moves through cells 0 to 8 and its brightness
        // reaches zero at t = 12.
        if (t < 13) {
            // The sprite block changes between the quad and the puff, and it has to be set before
            // Cells() is read for the puff.
            RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
            RoomAttack_Quads(at, 4096, 4096, Cells() * (2 * t / 3) + 144, RoomAttack_Clut(64), 1,
                             rcos(t * 1024 / 12) / 64);
        }
        break;
    }
    default: {
        RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
        // The flash shakes by up to 16 units on each axis at each draw; the record's own position
        // stays put.
        const int16_t x = RoomS16(p.x + (RoomAttack_Rand() & 0x1F) - 16);
        const int16_t y = RoomS16(p.y + (RoomAttack_Rand() & 0x1F) - 16);
        const int16_t z = RoomS16(p.z + (RoomAttack_Rand() & 0x1F) - 16);
        // The eight cells repeat three times in the flash's 24 steps while it fades from 128
        // toward zero.
        RoomAttack_Quads(GteShortVector{x, y, z, 0}, 4096, 4096, Cells() * (t & 7) + 144, RoomAttack_Clut(64), 1,
                         rcos(t * 1024 / 24) / 32);
        break;
    }
    }
    return 0;
}

}  // namespace

intptr_t RoomEffect_ScatterTrailHistory(int32_t, intptr_t, intptr_t, intptr_t) {
    return reinterpret_cast<intptr_t>(g_RoomSeekingTrailHistory);
}
intptr_t RoomEffect_SeekingTrailHistory(int32_t, intptr_t, intptr_t, intptr_t) {
    return reinterpret_cast<intptr_t>(g_RoomSeekingTrailHistory);
}

// Puts the statics of both programs back to their starting state, so that nothing from an earlier
// run shows in the next one.
void RoomLib_ResetTrailAttackState() {
    std::memset(g_RoomScatterTrailHistory, 0, sizeof g_RoomScatterTrailHistory);
    std::memset(g_RoomSeekingTrailHistory, 0, sizeof g_RoomSeekingTrailHistory);
    g_RoomModelBurstAnchor = g_RoomScatterBurstAnchor = GteShortVector{};
    // These point into a scene archive, so they must not outlive it; RunBurst looks the models up
    // again on create.
    g_RoomModelBurstAsset = g_RoomScatterBurstAsset = nullptr;
    std::memset(g_RoomModelBurstLayer, 0, sizeof g_RoomModelBurstLayer);
    std::memset(g_RoomScatterBurstLayer, 0, sizeof g_RoomScatterBurstLayer);
    // Only the timing of the tracks is cleared; their colours are constant data and have to
    // survive.
    RoomLib_ClearColorTrackTiming(&g_RoomModelBurstColors);
    RoomLib_ClearColorTrackTiming(&g_RoomScatterBurstColors);
}

// The entry points below only pair a form with the shared code. A controller's record is a single
// int32_t: the brightness for a burst, and for a trail a word that is zeroed on create.
int32_t RoomEffect_ScatterTrailController(int32_t mode, void* record, intptr_t, int32_t) {
    return RunTrailController(kScatterTrail, mode, *static_cast<int32_t*>(record));
}
int32_t RoomEffect_SeekingTrailController(int32_t mode, void* record, intptr_t, int32_t) {
    return RunTrailController(kSeekingTrail, mode, *static_cast<int32_t*>(record));
}
int32_t RoomEffect_ScatterTrailParticle(int32_t mode, void* data, intptr_t) {
    return RunTrailParticle(kScatterTrail, mode, *static_cast<RoomSeekingTrail*>(data));
}
int32_t RoomEffect_SeekingTrailParticle(int32_t mode, void* data, intptr_t) {
    return RunTrailParticle(kSeekingTrail, mode, *static_cast<RoomSeekingTrail*>(data));
}
int32_t RoomEffect_ScatterBurstController(int32_t mode, void* record, intptr_t, int32_t) {
    return RunBurst(kScatterBurst, mode, *static_cast<int32_t*>(record));
}
int32_t RoomEffect_ModelBurstController(int32_t mode, void* record, intptr_t, int32_t) {
    return RunBurst(kModelBurst, mode, *static_cast<int32_t*>(record));
}
int32_t RoomEffect_ScatterBurstParticle(int32_t mode, void* data, intptr_t) {
    return RunBurstStreak(kScatterBurst, mode, *static_cast<RoomModelBurstParticle*>(data));
}
int32_t RoomEffect_ModelBurstParticle(int32_t mode, void* data, intptr_t) {
    return RunBurstStreak(kModelBurst, mode, *static_cast<RoomModelBurstParticle*>(data));
}

// Runs trail and burst controllers side by side in one task; each reads its record as one
// four-byte int32_t.
extern const FieldFxTaskProgram g_RoomScatterTrailProgram = {
    {{RoomEffect_ScatterTrailController, RoomEffect_ScatterBurstController}, {4, 4}}, RoomEffect_ScatterTrailHistory,
    s_ScatterTrailScript};
extern const FieldFxTaskProgram g_RoomSeekingTrailProgram = {
    {{RoomEffect_SeekingTrailController, RoomEffect_ModelBurstController}, {4, 4}}, RoomEffect_SeekingTrailHistory,
    s_SeekingTrailScript};
