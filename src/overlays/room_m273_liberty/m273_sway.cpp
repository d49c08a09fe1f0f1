// Module M273's sway: two points at the ends of the boss's limbs glow while
// it winds up; each pass through frame 3 throws a shard from each toward
// the player's height; a shard bursts where it meets the player, or on the
// floor where it also leaves a spinning ring column that hurts inside its
// growing radius. Each repeat sways the boss toward the player's side.
#include "fieldfx/emitter_params.h"
#include "libgte/libgte.h"
#include "room_lib/room_module.h"
#include "room_m273_liberty/m273_internal.h"

// Plays a repeated throwing clip on the boss and runs the effects that hang on it. On each step
// the controller copies the clip's mode and frames and the two limb tips into the shared state;
// the emitters read them there to time their particles. Shards report where they end through one
// request slot per side, whose bits the ring and burst emitters consume separately. Shards and
// rings share one hit cooldown, which the controller counts down. When the clip ends, the
// controller sets done, and most emitters stop and let their lists drain, while the pointer glow
// stops by its own flag.
RoomM273SwayStorage g_RoomM273SwayStorage;
int16_t g_RoomM273SwayPointerSpawned;

namespace {

using namespace m273;

constexpr uint8_t kSwayMode = 15;
constexpr int32_t kLimbA = 25, kLimbB = 36;
constexpr uint32_t kRingModelKey = 0xC5541704u;
// Separate bits, so one request can ask for both effects and each emitter clears only its own.
constexpr int16_t kRequestRing = 1, kRequestBurst = 2;
// In controller steps; while it runs, neither a shard nor a ring can hurt the player.
constexpr int16_t kHitCooldown = 40;

const GteShortVector kLimbTip = {0, 0, -304, 0};
const GteShortVector kShardVelocity = {0, 0, -96, 0};
const RenderColor kShardRing = {192, 192, 128}, kShardStar = {192, 128, 64}, kShardInnerStar = {128, 64, 32};
const RenderColor kShardTrail = {128, 80, 48};
const RenderColor kGroundColour = {128, 64, 32};
const RenderColor kGroundRing = {240, 128, 64};
const RenderColor kBlack = {0, 0, 0};

const uint16_t s_Script[] = {2, 7, 0, 2, 4, 0, 4, 1, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0, 2, 3, 0, 0, 0, 0};

RoomM273SwayState& St() { return g_RoomM273SwayStorage.state; }

struct Point8 {
    int16_t x, y, z, w;
};

// True on the step where the clip crosses from frame 3 or lower to a later one. Testing the
// crossing rather than one exact frame still works when the clip skips a frame.
bool Throws(const RoomM273SwayState& s) { return s.animation == kSwayMode && s.frame > 3 && s.frame_1A <= 3; }

// Clears the fourth component, which holds a side tag in the points, before the vector is used as
// a position.
GteShortVector Plain(const GteShortVector& p) { return GteShortVector{p.vx, p.vy, p.vz, 0}; }

}  // namespace

intptr_t RoomM273_SwayConfigure(int32_t, intptr_t a, intptr_t, intptr_t) {
    // Cut to 16 bits without a range check: it is the number of rewinds, so 2 plays the clip three
    // times.
    St().repeat = S16(a);
    return reinterpret_cast<intptr_t>(&g_RoomM273SwayStorage);
}

// Refreshes the shared copies first, then handles the end, the repeats, the sway and the cooldown.
// The mode and frames are copied before a rewind, so the rest of the step still sees the frame
// that caused it.
int32_t RoomM273_SwayController(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273SwayState& s = St();
    FieldActor* b = Boss();
    if (mode == FIELDFX_TASK_CREATE) {
        s.done = 0;
        if (b != nullptr && b->state != nullptr) b->state->core_flags |= 1u << 30;
        s.points[0].pad = 0;
        s.points[1].pad = 1;
        // Empties both request slots, so nothing left by an earlier run can start a ring or burst.
        s.hits[0].pad = s.hits[1].pad = 0;
        s.sway_timer = 0;
        s.cooldown = 0;
        return 0;
    }
    if (mode != FIELDFX_TASK_STEP || b == nullptr) return 0;
    RoomAttack_LaunchOwner();
    s.animation = b->mode;
    s.frame = S16(Frame(b));
    s.frame_1A = S16(PrevFrame(b));
    for (int k = 0; k < 2; ++k) {
        // The tip lies 304 units along the joint's negative Z axis, so it follows the limb's
        // rotation as well as its place.
        const GteShortVector p = RoomAttack_Joint(k == 0 ? kLimbA : kLimbB, kLimbTip.vx, kLimbTip.vy, kLimbTip.vz);
        s.points[k] = GteShortVector{p.vx, p.vy, p.vz, int16_t(k)};
    }
    // Checked ahead of the rewind, so reaching the last frame ends the attack whatever repeat
    // holds.
    if (s.animation == kSwayMode && s.frame >= int32_t(b->action) - 1) {
        s.done = 1;
        SetBossAction(4);
        return FIELDFX_TASK_END;
    }
    bool test;
    if (s.animation == kSwayMode && s.frame > 21) {
        const int16_t was = s.repeat;
        s.repeat = S16(was - 1);
        if (was > 0) SetFrame(b, 0);
        // Same question as in the other branch, whether repeats remain after the decrement, for a
        // clip that jumps from frame 14 or lower past 21 in one step.
        test = was != 1;
    } else {
        // The sway needs repeats in hand. With a start value of 2, the first two passes sway at
        // frame 14 and the third, with repeat at 0, does not.
        test = s.repeat != 0 && s.frame > 14;
    }
    if (test && s.frame_1A <= 14) {
        const Vec3Fixed player = ModelPosition(g_PlayerEntity);
        const Vec3Fixed boss = ModelPosition(b);
        s.sway_timer = 8;
        // Bit 2048 splits the angle difference into half turns: 0 to 2047 sways by +32, 2048 to
        // 4095 by -32.
        s.sway_step = ((FieldFx_VecToAngle(&player, &boss) - b->rot_y) & 2048) == 0 ? 32 : -32;
    }
    if (s.sway_timer != 0) {
        // The timer runs from 8 to 1 along a quarter sine, so the turn starts at its fastest and
        // eases out: 32, 31, 29 and down to 6, about 175 units or 15 degrees in all.
        b->rot_y = S16(b->rot_y + Sin((s.sway_timer * 128) & 3968) * s.sway_step / 4096);
        --s.sway_timer;
    }
    if (s.cooldown != 0) --s.cooldown;
    return 0;
}

int32_t RoomM273_SwayPointerEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273SwayState& s = St();
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        g_RoomM273SwayPointerSpawned = 0;
        return ListAt(0, 8, 6, &RoomM273_SwayPointerCallback);
    case FIELDFX_TASK_STEP:
        if (g_RoomM273SwayPointerSpawned) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        // Repeats rewind once the clip is past frame 21, so frame 25 normally comes only on the
        // last pass. The flag then keeps the emitter closed for good.
        if (s.animation == kSwayMode && s.frame >= 25) {
            g_RoomM273SwayPointerSpawned = 1;
            return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        }
        if (Age() % 8 == 0) {
            for (int k = 0; k < 2; ++k) {
                // Holds the address of the shared point, so the glow stays on the limb tip while
                // the controller moves it.
                if (auto* p = Take<GteShortVector*>()) *p = &s.points[k];
            }
        }
        return 0;
    default: RoomAttack_SpriteBlock(64, 4, 3, 1, 11, 0, 32, 64, 64); return 0;
    }
}

int32_t RoomM273_SwayPointerCallback(int32_t mode, void* data, intptr_t) {
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) return age >= 15 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = age - 1;
    Sprite(Plain(**static_cast<GteShortVector**>(data)), Sin(t * 64) + 2048, 64, 0, 3, Sin(t * 128) >> 6);
    return 0;
}

// Throws one shard per limb at the frame crossing and steps the trail pool itself, since the
// task's own list holds only the shards.
int32_t RoomM273_SwayShardEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273SwayState& s = St();
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        // The pool has 20 trail points, enough for two shards that each leave one per step for
        // about eight steps; when more fly at once, points without a slot are left out.
        return ListWithPool(sizeof(RoomM273SwayShard), 4, &RoomM273_SwayShardCallback, sizeof(Point8), 20,
                            &RoomM273_SwayShardTrailCallback, &g_RoomM273SwayStorage.trail_pool);
    }
    case FIELDFX_TASK_STEP: {
        if (s.done) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        const FieldActor* b = Boss();
        if (b != nullptr && b->mode == kSwayMode && s.frame > 3 && s.frame_1A <= 3) {
            for (int side = 0; side < 2; ++side) {
                auto* sh = Take<RoomM273SwayShard>();
                if (sh == nullptr) break;
                const GteShortVector from = Plain(s.points[side]);
                int32_t pitch = (ElevationToPlayer(from) & 4095) - 48;
                // Keeps the pitch between 22.5 and 56.25 degrees, so every shard falls and reaches
                // the floor, where a miss ends. The mask matters here: an elevation of -100
                // becomes 3996 and clamps to 640, not to 256.
                pitch = pitch < 256 ? 256 : pitch > 640 ? 640 : pitch;
                sh->position = from;
                // Fixed at the throw: the shard flies straight along the boss's heading and does
                // not follow the player.
                sh->velocity = Aim(pitch, b->rot_y, kShardVelocity);
                sh->side = int8_t(side);
                sh->frame = 0;
                sh->state = 0;
            }
            const GteShortVector mid{S16((s.points[0].vx + s.points[1].vx) / 2),
                                     S16((s.points[0].vy + s.points[1].vy) / 2),
                                     S16((s.points[0].vz + s.points[1].vz) / 2), 0};
            SoundAt(1490, mid);
        }
        FieldFx_UpdateCallbackList(g_RoomM273SwayStorage.trail_pool);
        return 0;
    }
    default:
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 0, 16, 16);
        // The trail points must be drawn between the two sprite settings: they use the first, and
        // the second stays in force for the shards.
        FieldFx_DrawCallbackList(g_RoomM273SwayStorage.trail_pool);
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, -1, -1, 32, 32);
        return 0;
    }
}

// A shard ends in one of two ways: near the player it hurts and asks for a burst only, on the
// floor it asks for a burst and a ring. The hit is tested before the move, at the place the last
// step left it.
int32_t RoomM273_SwayShardCallback(int32_t mode, void* data, intptr_t) {
    RoomM273SwayShard& sh = *static_cast<RoomM273SwayShard*>(data);
    RoomM273SwayState& s = St();
    const int32_t age = Age();
    const int side = sh.side & 1;
    if (mode == FIELDFX_TASK_STEP) {
        if (sh.state == 0 && s.cooldown == 0 && sh.position.vy >= g_RoomFloorY - 575 &&
            DistanceToPlayerModel(sh.position) <= 127) {
            sh.state = 1;
            HitPlayer();
            // Each side has its own slot, so two shards ending in the same step do not overwrite
            // each other.
            s.hits[side] = GteShortVector{sh.position.vx, sh.position.vy, sh.position.vz, kRequestBurst};
            SoundAt(1532, sh.position);
            // The cooldown makes the other shard of the pair pass the player unharmed and go on to
            // the floor.
            s.cooldown = kHitCooldown;
            return 1;
        }
        sh.position.vx = S16(sh.position.vx + sh.velocity.vx);
        sh.position.vy = S16(sh.position.vy + sh.velocity.vy);
        sh.position.vz = S16(sh.position.vz + sh.velocity.vz);
        if (sh.position.vy >= g_RoomFloorY) {
            s.hits[side] =
                GteShortVector{sh.position.vx, sh.position.vy, sh.position.vz, kRequestRing | kRequestBurst};
            SoundAt(1532, sh.position);
            return 1;
        }
        // Plays pictures 0 to 7 for ages 0 to 15 and 12 to 19 for the next sixteen: age 5 gives 5,
        // age 21 gives 17.
        sh.frame = uint8_t((age & 16) ? (age & 7) + 12 : age & 7);
        if (auto* t = Take<Point8>(g_RoomM273SwayStorage.trail_pool))
            *t = Point8{sh.position.vx, sh.position.vy, sh.position.vz, 0};
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at = Plain(sh.position);
    Sprite(at, 2560, g_FieldFxSpriteParams.parameter02 * sh.frame, 16, 0, 128);
    const FieldActor* b = Boss();
    const int16_t yaw = b != nullptr ? b->rot_y : 0;
    const GteRotation r1{S16(age * 768), yaw, 0, 1};
    FieldFx_DrawRingBand(&at, 96, 136, 8, &r1, 4096, 4096, &kShardRing, &kBlack, 128, 1);
    const GteRotation r2{0, S16(age * 768), 0, 1};
    FieldFx_DrawRingBand(&at, 96, 136, 8, &r2, 4096, 4096, &kShardRing, &kBlack, 128, 1);
    const GteRotation star{0, 0, S16(age * 256), 0};
    FieldFx_DrawStarFan(&at, 256, 256, 8, &star, 4096, 4096, &kShardStar, &kBlack, 128, 1);
    // Marks the spot on the floor directly below the shard.
    const GteShortVector floor{at.vx, S16(g_RoomFloorY), at.vz, 0};
    FieldFx_DrawStarFan(&floor, 192, 192, 8, nullptr, 4096, 4096, &kShardInnerStar, &kBlack, 128, 1);
    return 0;
}

int32_t RoomM273_SwayShardTrailCallback(int32_t mode, void* data, intptr_t) {
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) return age >= 8 ? 1 : 0;
    // The first age is not drawn, so the newest point does not cover the shard it was dropped by.
    if (mode != FIELDFX_TASK_DRAW || age < 2) return 0;
    const Point8& p = *static_cast<Point8*>(data);
    // Size and brightness follow one falling cosine: intensity is about 125 at age 2 and about 24
    // at age 8.
    const int32_t c = Cos((age - 1) * 128);
    Sprite(GteShortVector{p.x, p.y, p.z, 0}, 2 * c, g_FieldFxSpriteParams.parameter02 + 216, 32, 0, c >> 5,
           &kShardTrail);
    return 0;
}

int32_t RoomM273_SwayGroundEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273SwayState& s = St();
    switch (mode) {
    case FIELDFX_TASK_CREATE: return ListAt(0, sizeof(Point8), 4, &RoomM273_SwayGroundCallback);
    case FIELDFX_TASK_STEP:
        if (s.done) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        if (Throws(s)) {
            for (int k = 0; k < 2; ++k) {
                // Copies the position, unlike the pointer glow, so this light stays where the
                // throw happened.
                if (auto* g = Take<Point8>()) *g = Point8{s.points[k].vx, s.points[k].vy, s.points[k].vz, 0};
            }
        }
        return 0;
    default: RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 32, 32, 32); return 0;
    }
}

int32_t RoomM273_SwayGroundCallback(int32_t mode, void* data, intptr_t) {
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) return age >= 31 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const Point8& g = *static_cast<Point8*>(data);
    const int32_t t = age - 1;
    // Falls from 128 at the start through about 37 halfway to nearly 0 at the end, so the light is
    // gone before its slot is freed.
    const int32_t v = (Cos((t * 32 + 1024) & 4064) + 4096) >> 5;
    const GteShortVector at{g.x, g.y, g.z, 0};
    Sprite(at, 2 * Cos((t * 32) & 4064) + 4096, 100, 0, 4, v);
    const GteShortVector floor{g.x, S16(g_RoomFloorY), g.z, 0};
    FieldFx_DrawStarFan(&floor, 384, 384, 8, &g_RoomM273FloorRotation, 4096, 4096, &kGroundColour, &kBlack, v, 1);
    return 0;
}

int32_t RoomM273_SwayGroundRingEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273SwayState& s = St();
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        // The model pointer is kept in the sweep attack's state, so both share this field and the
        // ring draws whatever was stored there last.
        g_RoomM273SweepState.model = RoomLib_ModuleModel(kRingModelKey);
        return ListAt(0, sizeof(Point8), 4, &RoomM273_SwayGroundRingCallback);
    }
    case FIELDFX_TASK_STEP:
        if (s.done) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        for (GteShortVector& h : s.hits) {
            if (!(h.pad & kRequestRing)) continue;
            auto* r = Take<Point8>();
            if (r == nullptr) break;
            *r = Point8{h.vx, h.vy, h.vz, 0};
            // Cleared only after a slot was found; with the list full, the request waits for a
            // later step.
            h.pad = S16(h.pad & ~kRequestRing);
        }
        return 0;
    default: RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, 0, -1, -1); return 0;
    }
}

// Hurts and draws one ring. It can hurt at ages 1 to 24 and at most once, which w records, but
// stays visible until age 39.
int32_t RoomM273_SwayGroundRingCallback(int32_t mode, void* data, intptr_t) {
    Point8& r = *static_cast<Point8*>(data);
    RoomM273SwayState& s = St();
    const int32_t n = Age();
    const GteShortVector at{r.x, r.y, r.z, 0};
    if (mode == FIELDFX_TASK_STEP) {
        if (n >= 1 && n <= 24 && r.w == 0 && s.cooldown == 0) {
            // The radius is 148 at age 1, peaks at 384 at age 20 and is about 371 at age 24. Only
            // XZ distance counts, so height does not protect the player.
            const int32_t radius = Sin((n * 2048 / 40) & 4095) / 16 + 128;
            if (DistanceToPlayerModel(at) <= radius) {
                r.w = 1;
                if (g_PlayerEntity != nullptr && g_PlayerEntity->state != nullptr)
                    g_PlayerEntity->state->flags |= 0x4000;
                FieldActor* b = Boss();
                if (b != nullptr && b->state != nullptr) {
                    b->state->core_flags |= 0x80000000u;
                    s.cooldown = kHitCooldown;
                }
            }
        }
        return n >= 39 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = n - 1;
    FieldTexturedModel* model = g_RoomM273SweepState.model;
    if (n >= 5 && n <= 36 && model != nullptr) {
        const int32_t e = n - 5;
        // Swells over eight ticks along a sine, peaks at n = 13 with 4096 and shrinks along a
        // cosine to about 269 at n = 36. The same value sets size and brightness.
        const int32_t v = e <= 7 ? Sin(e * 128) : Cos((n - 13) * 1024 / 24);
        // Bits 5 and 6 of a PlayStation texture page hold the blend mode; they are cleared and set
        // to 1, which adds the model's colour to the background.
        FieldFx_ModelSetTexture((FieldFx_TexturePage(11) & ~0x60) | (1 << 5), RoomAttack_Clut(0, -1, 2));
        FieldFx_ModelSetSemiTrans(1);
        GteMatrix m = g_FieldFxIdentityMatrix;
        RotMatrixY(t * 256, &m);
        const GteVector sc{v >> 2, v >> 2, v >> 2, 0};
        ScaleMatrix(&m, &sc);
        m.t[0] = r.x;
        m.t[1] = r.y;
        m.t[2] = r.z;
        // Scaling changes the model's own colours, so they are saved first and restored after the
        // draw; otherwise each draw would darken the model further.
        FieldFx_ModelSaveColors(model);
        FieldFx_ModelScaleColors(model, uint16_t((v >> 6) < 0 ? 0 : (v >> 6)));
        FieldFx_ModelDraw(model, &m);
        FieldFx_ModelRestoreColors(model);
    }
    // This callback sets its own sprite block because the emitter's draw step selects none.
    RoomAttack_SpriteBlock(32, 2, 3, 0, 3, -1, -1, 32, 32);
    if (n >= 1 && n <= 8) {
        Sprite(at, Sin((t * 128) & 3968) + 6144, g_FieldFxSpriteParams.parameter02 * t + 128, 16, 0, 128, nullptr,
               nullptr, -1, 3);
    }
    // Nearly the same curve as the hurting radius without its 128, so that radius runs about
    // midway between the two fans drawn below.
    const int32_t sr = Sin((t * 51) & 4095) / 16;
    const GteRotation rot{1024, S16(-t * 512), 0, 1};
    const int32_t intensity = Cos((t * 25) & 4095) >> 5;
    FieldFx_DrawStarFan(&at, sr, sr, 8, &rot, 4096, 4096, &kGroundRing, &kBlack, intensity, 1);
    FieldFx_DrawStarFan(&at, sr + 256, sr + 256, 8, &rot, 4096, 4096, &kGroundRing, &kBlack, intensity, 1);
    return 0;
}

int32_t RoomM273_SwayBurstEmitter(int32_t mode, void*, intptr_t, int32_t) {
    RoomM273SwayState& s = St();
    switch (mode) {
    case FIELDFX_TASK_CREATE: return ListAt(0, sizeof(Point8), 24, &RoomM273_SwayBurstCallback);
    case FIELDFX_TASK_STEP:
        if (s.done) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        for (GteShortVector& h : s.hits) {
            if (!(h.pad & kRequestBurst)) continue;
            for (int k = 0; k < 6; ++k) {
                auto* p = Take<Point8>();
                if (p == nullptr) break;
                // Spaces six sprites 60 degrees apart on a circle of radius 192; k = 1 gives angle
                // 682, about 166 units in X and 96 in Z.
                const int32_t a = k * 4096 / 6;
                *p = Point8{S16(h.vx + Sin(a) * 192 / 4096), h.vy, S16(h.vz + Cos(a) * 192 / 4096), 0};
                // Cleared as soon as one sprite has a slot, so a burst cut short by a full list is
                // not repeated, while one that got no slot at all is tried again.
                h.pad = S16(h.pad & ~kRequestBurst);
            }
        }
        return 0;
    default: RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 0, 16, 16); return 0;
    }
}

int32_t RoomM273_SwayBurstCallback(int32_t mode, void* data, intptr_t) {
    Point8& p = *static_cast<Point8*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        // Waits three steps, then rises by 0, 1, 2 and so on; drawing starts at age 5, so the
        // sprite is already moving when it appears.
        if (age >= 4) {
            p.y = S16(p.y - p.w);
            p.w = S16(p.w + 1);
        }
        return age >= 35 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW || age < 5) return 0;
    const int32_t t = age - 5;
    Sprite(GteShortVector{p.x, p.y, p.z, 0}, 12288, (t >> 2) * g_FieldFxSpriteParams.parameter02 + 200, 16, 0,
           Sin(t * 64) >> 5);
    return 0;
}

// Needs extern for the same reason as any const table used from another source file: without it
// the name would stay local.
extern const FieldFxTaskProgram g_RoomM273SwayEffects = {
    {{&RoomM273_SwayShardEmitter, &RoomM273_SwayGroundEmitter, &RoomM273_SwayGroundRingEmitter,
      &RoomM273_SwayBurstEmitter, &RoomM273_SwayPointerEmitter, nullptr, nullptr, &RoomM273_SwayController},
     {0, 0, 0, 0, 0, 0, 0, 0}},
    &RoomM273_SwayConfigure,
    s_Script};
