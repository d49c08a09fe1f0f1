// Module M273's sweep: the boss swings an arm across one side, looping the
// swing as often as the script asked; each pass through the contact frame
// throws a volley of ten drops from the arm's tip that fly straight,
// splash on the floor and hurt the player near their path.
#include <cstring>

#include "libgte/libgte.h"
#include "room_m273_liberty/m273_internal.h"

// Runs one sweep of the boss as a set of effect tasks that talk through a single shared state.
// Configure fixes the repeats, side and contact frame; the controller then steps the boss's
// animation, twists and turns its body, and publishes the arm tip and the contact, window, started
// and done flags. The emitters poll those flags to spawn records at the tip. Drops feed back into
// the same state, queueing landings for the splash emitter and one hit position for the hit
// emitter. When the controller sets done, five emitters end once their lists are empty; the arc
// emitter ends on started instead.
RoomM273DropQueue g_RoomM273SweepState;
GteShortVector g_RoomM273SweepPoint;
int16_t g_RoomM273SweepRisingDelay;
// One row per side. In both rows loop_end is 6 frames after loop_start, which is the 6 in
// Configure's divisor, and Configure's contact frames (14 and 82) must stay inside these loops.
// Change the three together.
extern const RoomM273SweepStep g_RoomM273SweepSteps[2] = {
    {0, 13, 19, 56, -1390, -1280},
    {63, 80, 86, 119, 1309, 1280},
};

namespace {

using namespace m273;

constexpr uint8_t kSweepMode = 13;
constexpr int32_t kArmJoint = 22, kTwistJoint = 21;
constexpr int32_t kReach = 128;

const GteShortVector kTip = {0, 0, -384, 0};
// Aim turns this into the velocity a drop adds to its position each step, so its length sets the
// flying speed.
const GteShortVector kDropVector = {0, 0, -192, 0};
const RenderColor kArcColour = {48, 32, 0};
const RenderColor kDropA = {192, 96, 48}, kDropB = {32, 16, 8}, kDropC = {128, 80, 32};
const RenderColor kFlashA = {48, 32, 0}, kFlashB = {40, 24, 24};
const RenderColor kRisingColour = {128, 128, 128};
const RenderColor kBlack = {0, 0, 0};
// Despite the name, these multiply parameter02 to choose the splash's sprite offset, one entry for
// every four steps of age.
const int16_t kSplashScale[4] = {0, 1, 16, 17};

const uint16_t s_Script[] = {2, 7, 0, 2, 5, 0, 4, 1, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0, 2, 3, 0, 2, 4, 0, 0, 0, 0};

RoomM273DropQueue& St() { return g_RoomM273SweepState; }

// Record shared by five of the effects. Only the arc and the rising sprites use speed, which
// starts at 0 and grows by 1 a step; the others leave it at 0.
struct Rising {
    int16_t x, y, z, speed;
};

// The controller calls this on creation and on every step it does not end, so emitters read a tip
// that follows the arm joint.
void RefreshTip() {
    const GteShortVector p = RoomAttack_Joint(kArmJoint, kTip.vx, kTip.vy, kTip.vz);
    g_RoomM273SweepPoint = p;
}

void SpawnDrop(int32_t pitch, int32_t yaw) {
    auto* d = Take<RoomM273Drop>();
    if (d == nullptr) return;
    d->position = g_RoomM273SweepPoint;
    // The fourth word counts steps since landing, so it must start at 0 or the drop would be
    // treated as already on the floor.
    d->position.pad = 0;
    d->ring = GteRotation{S16(pitch), S16(yaw), 0, 1};
    const GteShortVector v = Aim(pitch, yaw, kDropVector);
    d->vx = v.vx;
    d->vy = v.vy;
    d->vz = v.vz;
    d->touched = 0;
}

}  // namespace

// Must run before the controller is created, since creation clears the flags and counters but
// leaves loops, side, divisor and contact as set here. The returned address is that of the live
// tip point, whose contents change as the arm moves.
intptr_t RoomM273_SweepConfigure(int32_t, intptr_t a, intptr_t b, intptr_t) {
    RoomM273DropQueue& s = St();
    // Repeats below 0 would leave the twist a divisor of 0 or less.
    const int32_t loops = a > 0 ? int32_t(a < 5000 ? a : 5000) : 0;
    s.loops = S16(loops);
    s.reserved = S16(loops);
    // Any side but 0 sweeps the other way, as its contact frame does.
    s.side = b != 0 ? 1 : 0;
    // Total steps of twist: 6 frames for each of loops + 1 passes. It is stored because loops
    // itself counts down. The cap of 5000 repeats gives 30006, which still fits 16 bits.
    s.divisor = S16(6 * loops + 6);
    s.contact = s.side == 0 ? 14 : 82;
    return reinterpret_cast<intptr_t>(&g_RoomM273SweepPoint);
}

int32_t RoomM273_SweepController(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273DropQueue& s = St();
    FieldActor* b = Boss();
    if (mode == FIELDFX_TASK_CREATE) {
        s.in_contact = s.done = s.in_window = s.started = 0;
        s.count = 0;
        s.hit_flag = 0;
        s.step = 0;
        // Height grows downwards, so this is 384 units above the floor. Drops higher than this are
        // not tested against the player.
        s.floor = S16(g_RoomFloorY - 384);
        if (b != nullptr && b->state != nullptr) b->state->core_flags |= 1u << 30;
        RefreshTip();
        return 0;
    }
    if (mode == FIELDFX_TASK_STEP && b != nullptr) {
        RoomAttack_LaunchOwner();
        if (b->mode == kSweepMode) {
            const RoomM273SweepStep& S = g_RoomM273SweepSteps[s.side & 1];
            const int32_t f = Frame(b);
            if (f == 0) {
                // Frame 0 marks the start of the action. Side 1 jumps from here to frame 63, where
                // its half of the animation begins.
                SetFrame(b, S.start);
                // The unsigned subtraction wraps where a signed one could overflow. With no player
                // entity the bearing is taken to the origin.
                const int32_t dx = int32_t(uint32_t(b->pos_x) - uint32_t(g_PlayerEntity != nullptr ? g_PlayerEntity->pos_x : 0));
                const int32_t dz = int32_t(uint32_t(b->pos_z) - uint32_t(g_PlayerEntity != nullptr ? g_PlayerEntity->pos_z : 0));
                // Masking brings the angle between the bearing and the boss's facing into 0 to
                // 4095, a full turn being 4096.
                const int32_t g = (ratan2(dx, dz) - b->rot_y) & 4095;
                if (s.side == 0) {
                    // Each side turns the boss one way only, by at most 32 units a step, and not
                    // at all if the angle lies in the other half. Here g = 3072 gives 48 - 64 =
                    // -16; on the other side g = 1024 gives 16.
                    s.turn = S16(g >= 2048 ? (g >> 6) - 64 : 0);
                } else {
                    s.turn = S16(g <= 2048 ? g >> 6 : 0);
                }
            } else {
                // The end of the animation sets done, which lets the emitters finish, and hands
                // the boss to action 4 before this task ends.
                if (f >= S.end) {
                    s.done = 1;
                    SetBossAction(4);
                    return FIELDFX_TASK_END;
                }
                // Jumps back while repeats remain, so loops = 2 plays the looped frames three
                // times. With none left the animation runs on to its end.
                if (f >= S.loop_end && s.loops > 0) {
                    SetFrame(b, S.loop_start);
                    --s.loops;
                }
            }
            if (f >= S.loop_start) s.started = 1;
            s.in_window = (S.loop_start <= f && f <= S.loop_end) ? 1 : 0;
            // Read again because SetFrame may have moved the animation above; f still holds the
            // frame from before the jump, so a step that loops back from loop_end still counts as
            // in the window.
            const int32_t F = Frame(b), P = PrevFrame(b);
            // Tests for crossing the frame rather than equality, so a skipped frame is not missed:
            // with contact 14, going from 13 to 15 still counts. Each pass through the loop
            // crosses it anew and throws another volley.
            s.in_contact = (P < s.contact && s.contact <= F) ? 1 : 0;
            RenderRotationOverride& o = b->render_object.rotation_overrides[0];
            if (F < S.loop_start) {
                o.matrix_index = 0;
                o.flags = 0;
            } else if (F > S.loop_end) {
                o.matrix_index = 0;
                o.flags = 0;
                // Halves the turn each step so the boss eases out of it. The shift takes 16 down
                // to 0, while -16 goes through -8, -4 and -2 and settles at -1.
                s.turn = S16(s.turn >> 1);
            } else {
                // The twist grows evenly over all passes instead of restarting with each loop. On
                // side 0 with loops = 2 the divisor is 18, so step 9 gives -1390 * 9 / 18 = -695.
                const int32_t twist = s.divisor != 0 ? S.scale * s.step / s.divisor : 0;
                o.matrix_index = kTwistJoint;
                o.flags = 2;
                o.y = uint16_t(twist);
                // The yaw the volley is centred on. It is refreshed only inside the loop, which is
                // why the contact frame has to lie there.
                s.target = S16(b->rot_y + S.offset + twist);
                s.step = S16(s.step + 1);
            }
            b->rot_y = S16(b->rot_y + s.turn);
        }
    }
    RefreshTip();
    return 0;
}

int32_t RoomM273_SweepArcEmitter(int32_t mode, void*, intptr_t, int32_t) {
    switch (mode) {
    case FIELDFX_TASK_CREATE: return ListAt(0, sizeof(Rising), 5, &RoomM273_SweepArcCallback);
    case FIELDFX_TASK_STEP:
        // The arcs belong to the wind-up: one every fourth step until the looped frames are first
        // reached.
        if (St().started) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        if (Age() % 4 == 0) {
            if (auto* a = Take<Rising>())
                *a = Rising{g_RoomM273SweepPoint.vx, g_RoomM273SweepPoint.vy, g_RoomM273SweepPoint.vz, 0};
        }
        return 0;
    default: return 0;
    }
}

int32_t RoomM273_SweepArcCallback(int32_t mode, void* data, intptr_t) {
    Rising& a = *static_cast<Rising*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        a.y = S16(a.y - a.speed);
        a.speed = S16(a.speed + 1);
        return age >= 15 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = age - 1;
    const GteShortVector at{a.x, a.y, a.z, 0};
    const GteRotation r{0, 0, S16(t * 128), 0};
    const int32_t scale = Sin(t * 64) + 1024;
    // Brightness follows a quarter cosine, from 128 at t = 0 to 24 at t = 14, while the fan grows
    // from a scale of 1024.
    FieldFx_DrawStarFan(&at, 256, 256, 16, &r, scale, scale, &kBlack, &kArcColour, Cos(t * 64) >> 5, 1);
    return 0;
}

int32_t RoomM273_SweepDropEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273DropQueue& s = St();
    switch (mode) {
    case FIELDFX_TASK_CREATE: return ListAt(0, sizeof(RoomM273Drop), 40, &RoomM273_SweepDropCallback);
    case FIELDFX_TASK_STEP: {
        if (s.done) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        const int32_t e = ElevationToPlayer(g_RoomM273SweepPoint);
        if (!s.in_contact) return 0;
        int32_t h = e & 4095;
        // Keeps the volley's pitch between 384 and 768, so the sideways spread w below runs from
        // 128 to 512.
        h = h < 384 ? 384 : h > 768 ? 768 : h;
        const int32_t w = h - 256;
        // Six drops form an outer ellipse and four an inner one around the aim. With h = 500, w is
        // 244: the outer drops spread 160 in pitch and 244 in yaw, the inner ones 96 and 122. The
        // 2048 is half a turn.
        for (int k = 0; k < 6; ++k) {
            const int32_t a = k * 4096 / 6;
            SpawnDrop(h + Cos(a) * 160 / 4096, s.target + Sin(a) * w / 4096 + 2048);
        }
        for (int k = 0; k < 4; ++k) {
            const int32_t a = k * 1024;
            SpawnDrop(h + Cos(a) * 96 / 4096, s.target + Sin(a) * (w / 2) / 4096 + 2048);
        }
        SoundAt(1489, g_RoomM273SweepPoint);
        return 0;
    }
    default: RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 0, 16, 16); return 0;
    }
}

int32_t RoomM273_SweepDropCallback(int32_t mode, void* data, intptr_t) {
    RoomM273Drop& d = *static_cast<RoomM273Drop*>(data);
    RoomM273DropQueue& s = St();
    if (mode == FIELDFX_TASK_STEP) {
        // A landed drop only counts up and returns before the movement and hit tests, so it can no
        // longer hurt. It landed with 1, and the step that finds 8 ends it.
        if (d.position.pad != 0) {
            const int16_t was = d.position.pad;
            d.position.pad = S16(was + 1);
            return was > 7 ? 1 : 0;
        }
        d.position.vx = S16(d.position.vx + d.vx);
        d.position.vy = S16(d.position.vy + d.vy);
        d.position.vz = S16(d.position.vz + d.vz);
        if (d.position.vy >= g_RoomFloorY) {
            d.position.vy = S16(g_RoomFloorY);
            d.position.pad = 1;
            // Landings past the queue's end before the splash emitter's
            // next step are dropped.
            if (s.count >= 0 && s.count < kRoomM273SweepLandings) {
                s.x[s.count] = d.position.vx;
                s.y[s.count] = d.position.vy;
                s.z[s.count] = d.position.vz;
                ++s.count;
            }
        }
        // Runs on the landing step too, as the clamped height is below s.floor. The touched flag
        // limits each drop to one hit.
        if (!d.touched && d.position.vy >= s.floor) {
            const GteShortVector at{d.position.vx, d.position.vy, d.position.vz, 0};
            if (DistanceToPlayerModel(at) < kReach) {
                d.touched = 1;
                // There is room for one hit position, so a second drop striking before the hit
                // emitter reads it replaces the first.
                s.hit[0] = d.position.vx;
                s.hit[1] = d.position.vy;
                s.hit[2] = d.position.vz;
                s.hit_flag = 1;
                HitPlayer();
            }
        }
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t n = d.position.pad;
    // Full brightness of 128 while flying (n = 0), about 90 at n = 4 and 0 at n = 8, when the
    // splash mark is due to end.
    const int32_t c = Cos((n * 128) & 3968) >> 5;
    const GteShortVector at{d.position.vx, d.position.vy, d.position.vz, 0};
    if (n == 0) {
        FieldFx_DrawRotatedTriangle(&at, &d.ring, 256, 16, &kDropB, &kDropA, &kDropA, c, 1);
        // A second triangle rolled by a quarter turn crosses the first, giving the flat shape some
        // body from other angles.
        const GteRotation r2{d.ring.vx, d.ring.vy, S16(d.ring.vz + 1024), d.ring.pad};
        FieldFx_DrawRotatedTriangle(&at, &r2, 256, 16, &kDropB, &kDropA, &kDropA, c, 1);
    } else {
        Sprite(at, 2 * Sin((n * 128) & 3968) + 4096, 220, 48, 0, c, &kDropC, &g_RoomM273FloorRotation);
    }
    return 0;
}

int32_t RoomM273_SweepDropHitEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273DropQueue& s = St();
    switch (mode) {
    case FIELDFX_TASK_CREATE: return ListAt(0, sizeof(Rising), 4, &RoomM273_SweepDropHitCallback);
    case FIELDFX_TASK_STEP:
        if (s.done) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        if (s.hit_flag) {
            if (auto* h = Take<Rising>()) {
                // Cleared only once a record was obtained, so a hit that finds none free is tried
                // again on the next step.
                s.hit_flag = 0;
                *h = Rising{s.hit[0], s.hit[1], s.hit[2], 0};
            }
        }
        return 0;
    default: RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 0, 32, 32); return 0;
    }
}

int32_t RoomM273_SweepDropHitCallback(int32_t mode, void* data, intptr_t) {
    const Rising& h = *static_cast<Rising*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) return age >= 7 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = age - 1;
    // Brightness rises from 0 to its peak at t = 4 and falls back towards 0 at t = 8.
    Sprite(GteShortVector{h.x, h.y, h.z, 0}, Sin(t * 128) + 2048, 102, 0, 5, Sin(t * 256) >> 5);
    return 0;
}

int32_t RoomM273_SweepFlashEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273DropQueue& s = St();
    switch (mode) {
    case FIELDFX_TASK_CREATE: return ListAt(0, sizeof(Rising), 4, &RoomM273_SweepFlashCallback);
    case FIELDFX_TASK_STEP:
        if (s.done) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        if (s.in_contact) {
            if (auto* f = Take<Rising>())
                *f = Rising{g_RoomM273SweepPoint.vx, g_RoomM273SweepPoint.vy, g_RoomM273SweepPoint.vz, 0};
        }
        return 0;
    default: RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 64, 32, 32); return 0;
    }
}

int32_t RoomM273_SweepFlashCallback(int32_t mode, void* data, intptr_t) {
    const Rising& f = *static_cast<Rising*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) return age >= 15 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = age - 1;
    const int32_t s = Sin(t * 64), c = Cos(t * 64);
    const GteShortVector at{f.x, f.y, f.z, 0};
    const GteRotation spin{0, 0, S16(t * 256), 0};
    Sprite(at, 3 * s + 2048, 74, 80, 0, c >> 5, nullptr, &spin);
    const GteRotation slow{0, 0, S16(t * 128), 0};
    FieldFx_DrawStarFan(&at, 512, 512, 16, &slow, s + 1024, s + 1024, &kBlack, &kFlashA, c >> 5, 1);
    const GteShortVector floor{f.x, S16(g_RoomFloorY), f.z, 0};
    // The quarter turn about x lays this fan flat on the floor beneath the point where the tip
    // flashed.
    const GteRotation flat{1024, 0, S16(t * 256), 1};
    FieldFx_DrawStarFan(&floor, 768, 768, 8, &flat, 4096, 4096, &kFlashB, &kBlack, c >> 5, 1);
    return 0;
}

int32_t RoomM273_SweepRisingEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273DropQueue& s = St();
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        g_RoomM273SweepRisingDelay = 0;
        return ListAt(0, sizeof(Rising), 12, &RoomM273_SweepRisingCallback);
    case FIELDFX_TASK_STEP: {
        if (s.done) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        if (!s.in_window) return 0;
        const int16_t was = g_RoomM273SweepRisingDelay;
        g_RoomM273SweepRisingDelay = S16(was - 1);
        // A spawn sets the delay to 2, and the next two steps count it through 1 to 0, so sprites
        // appear every third step. If no record is free the delay stays below 1 and the next step
        // in the window tries again.
        if (was > 0) return 0;
        if (auto* r = Take<Rising>()) {
            *r = Rising{g_RoomM273SweepPoint.vx, S16(g_RoomM273SweepPoint.vy - 256), g_RoomM273SweepPoint.vz, 0};
            g_RoomM273SweepRisingDelay = 2;
        }
        return 0;
    }
    default: RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 0, 16, 16); return 0;
    }
}

int32_t RoomM273_SweepRisingCallback(int32_t mode, void* data, intptr_t) {
    Rising& r = *static_cast<Rising*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        r.y = S16(r.y - r.speed);
        r.speed = S16(r.speed + 1);
        return age >= 31 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = age - 1;
    Sprite(GteShortVector{r.x, r.y, r.z, 0}, Sin((t * 32) & 4064) + 8192,
           g_FieldFxSpriteParams.parameter02 * (t / 4) + 200, 16, 0, Sin(t * 64) >> 5, &kRisingColour);
    return 0;
}

int32_t RoomM273_SweepSplashEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273DropQueue& s = St();
    switch (mode) {
    case FIELDFX_TASK_CREATE: return ListAt(0, sizeof(Rising), 40, &RoomM273_SweepSplashCallback);
    case FIELDFX_TASK_STEP:
        if (s.done) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        for (int i = 0; i < s.count && i < kRoomM273SweepLandings; ++i) {
            auto* p = Take<Rising>();
            // With no record free, the landings left in the queue are given up, since count is
            // reset below either way. That reset frees the queue for the next step's landings.
            if (p == nullptr) break;
            *p = Rising{s.x[i], S16(s.y[i] - 128), s.z[i], 0};
        }
        s.count = 0;
        return 0;
    default: RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 0, 32, 32); return 0;
    }
}

int32_t RoomM273_SweepSplashCallback(int32_t mode, void* data, intptr_t) {
    Rising& p = *static_cast<Rising*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        p.y = S16(p.y - 6);
        return age >= 15 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = age - 1;
    Sprite(GteShortVector{p.x, p.y, p.z, 0}, 4096, kSplashScale[(t / 4) & 3] * g_FieldFxSpriteParams.parameter02 + 44,
           64, 0, Sin(t * 128) >> 5);
    return 0;
}

extern const FieldFxTaskProgram g_RoomM273SweepEffects = {
    {{&RoomM273_SweepDropEmitter, &RoomM273_SweepSplashEmitter, &RoomM273_SweepDropHitEmitter,
      &RoomM273_SweepRisingEmitter, &RoomM273_SweepFlashEmitter, &RoomM273_SweepArcEmitter, nullptr,
      &RoomM273_SweepController},
     {0, 0, 0, 0, 0, 0, 0, 0}},
    &RoomM273_SweepConfigure,
    s_Script};
