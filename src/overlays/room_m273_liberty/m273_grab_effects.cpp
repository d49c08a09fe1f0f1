// Module M273's grab effects: glowing fans at the hand and a pulse on the
// player where the boss drops the player, and, while it holds and
// squeezes, flares at the hand, spinning columns rising from the floor with
// their rings, and streaks, trails and star bursts on the player.
#include "fieldfx/emitter_params.h"
#include "item/random_bytes.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "room_lib/room_module.h"
#include "room_m273_liberty/m273_internal.h"

// Two effect programs built from emitter and callback pairs. An emitter creates its record list,
// adds records on step calls as the boss's animation passes certain frames, and its callback ages
// and draws each record. In the hold program the controller watches the boss and raises one shared
// stop flag, after which the other emitters add nothing more and end once their lists are empty.
// Columns and star bursts each feed a second pool, which their emitter has to update and draw
// itself. The colour index set by the script tints the hand flares and star bursts.
extern const RenderColor g_RoomM273GrabColors[kRoomM273GrabColors] = {
    {90, 0, 0}, {0, 40, 50}, {50, 40, 0}, {40, 40, 40}};
int16_t g_RoomM273GrabColorIndex;
AssetState g_RoomM273GrabModel;
uint8_t g_RoomM273GrabEffectStopped;
uint8_t g_RoomM273HoldFlareSpawned;
uint8_t g_RoomM273PlayerPulseSpawned;
int16_t g_RoomM273PlayerTrailBurstsLeft;
int16_t g_RoomM273PlayerTrailDelay;
FieldFxCallbackList* g_RoomM273GrabSparkPool;
extern const GteRotation g_RoomM273FloorRotation = {1024, 0, 0, 1};

namespace {

using namespace m273;

constexpr uint32_t kColumnModelKey = 0xC5941704u;
constexpr int32_t kHand = 44;
constexpr uint8_t kSqueezeMode = 9, kSeizeMode = 16, kHoldMode = 8;

const RenderColor kBlack = {0, 0, 0};
const int16_t kRingRadii[3] = {1280, 1792, 2304};
const RenderColor kRingColours[3] = {{0, 0, 0}, {160, 32, 224}, {0, 0, 0}};
const RenderColor kStarBurstColors[4] = {{48, 24, 24}, {24, 48, 24}, {24, 24, 48}, {40, 40, 24}};
const GteRotation kStreakSeeds[2] = {{-512, 256, 0, 1}, {-512, -256, 0, 1}};

const uint16_t s_PlacementScript[] = {2, 0, 0, 4, 12, 0, 2, 1, 0, 2, 2, 0, 0, 0, 0};
const uint16_t s_GrabScript[] = {2, 7, 0, 2, 4, 0, 4, 60, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0, 2, 3, 0, 0, 0, 0};

// The mask keeps the index inside the four colours.
const RenderColor& GrabColour() { return g_RoomM273GrabColors[g_RoomM273GrabColorIndex & 3]; }

// A squeeze starts: the boss in mode 9 leaves frame 0.
bool SqueezeStarts(const FieldActor* b) { return b != nullptr && b->mode == kSqueezeMode && PrevFrame(b) <= 0 && Frame(b) != 0; }
// True in the one step where the squeeze passes frame f, even if the animation skips over it.
bool SqueezePassed(const FieldActor* b, int32_t f) {
    return b != nullptr && b->mode == kSqueezeMode && PrevFrame(b) <= f && Frame(b) > f;
}

int32_t FloorY() { return g_RoomFloorY; }

struct Fan {
    GteShortVector at;
    RenderColor colour;
    uint8_t pad;
    int16_t scale;  // the scaled fan's scale word
};

struct Column {
    int16_t x, y, z;
    int16_t angle;
    int16_t scale_xz, scale_y;
    int16_t factor;
    int16_t pad;
};
static_assert(sizeof(Column) == 16);

struct StarBurst {
    GteShortVector at;
    int32_t scale;
    int32_t pad;
};

struct SparkTriangle {
    GteShortVector at;
    int16_t length, width;
    int16_t spin, spin_speed;
    RenderColor colour;
    uint8_t pad[5];
};
static_assert(sizeof(SparkTriangle) == 24);

// Adds one fan a step for 12 steps. A fan lasts about eight steps, so nine records cover the
// overlap.
int32_t PlacementFans(int32_t mode, bool scaled) {
    if (mode == FIELDFX_TASK_CREATE)
        return ListAt(0, 16, 9, scaled ? &RoomM273_GrabPlacementScaledFanCallback : &RoomM273_GrabPlacementFanCallback);
    if (mode != FIELDFX_TASK_STEP) return 0;
    const int32_t age = Age();
    if (age >= 12) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    if (Fan* f = Take<Fan>()) {
        // A quarter turn over the 12 steps: age 6 gives 512, where sine and cosine are both 2896
        // of 4096. The rising colour part is then 2896 * 40 / 4096 = 28, and a scaled fan spawns
        // at about 0.7 of full size.
        const int32_t a = age * 1024 / 12;
        const int32_t s = Sin(a), c = Cos(a);
        f->at = Joint(kHand);
        if (scaled) {
            f->colour = RenderColor{40, uint8_t(s * 40 / 4096), 0};
            f->scale = S16(c);
        } else {
            f->colour = RenderColor{uint8_t(s * 40 / 4096), 8, uint8_t(c * 40 / 4096)};
            f->scale = 0;
        }
    }
    return 0;
}

int32_t DrawPlacementFan(int32_t mode, Fan& f, bool scaled) {
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) return age >= 8 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = age - 1;
    const int32_t s = Sin(t * 128), c = Cos(t * 128);
    // The scaled form is the plain size times f.scale / 4096. With f.scale at 4096 and t = 4, both
    // give 9888.
    const int32_t size = scaled ? f.scale * (s + 2048) * 2 / 4096 : 2 * s + 4096;
    const GteRotation r{1024, 0, S16(170 * t), -1};
    // The cosine takes the strength from 128 down towards 0 over the fan's life; t = 4 gives 90.
    FieldFx_DrawStarFan(&f.at, 128, 128, 12, &r, size, size, &kBlack, &f.colour, c >> 5, 1);
    // A second fan on the floor below, half again as large and at half the strength, echoes the
    // first.
    const GteShortVector floor{f.at.vx, S16(FloorY()), f.at.vz, 0};
    FieldFx_DrawStarFan(&floor, 128, 128, 12, &r, size * 3 / 2, size * 3 / 2, &kBlack, &f.colour, (c >> 5) / 2, 1);
    return 0;
}

bool Stopped() { return g_RoomM273GrabEffectStopped != 0; }

}  // namespace

// Returns the address of the shared model state, whose model and pool are filled in when the
// column emitter is created.
intptr_t RoomM273_GrabEffectConfigure(int32_t, intptr_t, intptr_t b, intptr_t) {
    // The colour comes from the script: an index outside the four colours
    // stores nothing.
    if (b >= 0 && b < kRoomM273GrabColors) g_RoomM273GrabColorIndex = int16_t(b);
    return reinterpret_cast<intptr_t>(&g_RoomM273GrabModel);
}

// ---- Placement ----

int32_t RoomM273_GrabPlacementFanEmitter(int32_t mode, void*, intptr_t, int32_t) { return PlacementFans(mode, false); }
int32_t RoomM273_GrabPlacementScaledFanEmitter(int32_t mode, void*, intptr_t, int32_t) {
    return PlacementFans(mode, true);
}
int32_t RoomM273_GrabPlacementFanCallback(int32_t mode, void* data, intptr_t) {
    return DrawPlacementFan(mode, *static_cast<Fan*>(data), false);
}
int32_t RoomM273_GrabPlacementScaledFanCallback(int32_t mode, void* data, intptr_t) {
    return DrawPlacementFan(mode, *static_cast<Fan*>(data), true);
}

int32_t RoomM273_GrabPlayerPulseEmitter(int32_t mode, void*, intptr_t, int32_t) {
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        g_RoomM273PlayerPulseSpawned = 0;
        return ListAt(0, 8, 1, &RoomM273_GrabPlayerPulseCallback);
    case FIELDFX_TASK_STEP:
        // Gives up after 20 steps if the player never reaches a mode of 3 or less, and ends after
        // the single pulse otherwise.
        if (Age() >= 20 || g_RoomM273PlayerPulseSpawned) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        if (g_PlayerEntity != nullptr && g_PlayerEntity->mode <= 3) {
            // The record's content is not used: the callback asks for the player's point on each
            // draw, so the pulse follows the player.
            if (Take<int64_t>() != nullptr) g_RoomM273PlayerPulseSpawned = 1;
        }
        return 0;
    default:
        if (g_RoomM273PlayerPulseSpawned) RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 0, 32, 32);
        return 0;
    }
}

int32_t RoomM273_GrabPlayerPulseCallback(int32_t mode, void*, intptr_t) {
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) return age >= 15 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // Grows while it fades: at age 9 the angle is 512, the size 2 * 2896 + 4096 = 9888 and the
    // strength 90.
    const int32_t a = (age - 1) * 64;
    Sprite(PlayerPoint(), 2 * Sin(a) + 4096, 102, 0, 5, Cos(a) >> 5, nullptr, &g_RoomM273FloorRotation);
    return 0;
}

// ---- Hold ----

int32_t RoomM273_GrabEffectController(int32_t mode, void*, intptr_t, int32_t) {
    if (mode == FIELDFX_TASK_CREATE) {
        g_RoomM273GrabEffectStopped = 0;
        return 0;
    }
    if (mode != FIELDFX_TASK_STEP) return 0;
    RoomAttack_LaunchOwner();
    FieldActor* b = Boss();
    if (b != nullptr) {
        const int32_t f = Frame(b);
        if (b->mode == kSqueezeMode) {
            // The previous frame is 0 only at the start of a squeeze, so the sound plays once per
            // squeeze, repeats included.
            if (f >= 1 && f <= 32 && PrevFrame(b) == 0) SoundAt(1487, Joint(kHand));
            // A squeeze that will repeat is rewound as it passes frame 23, so getting beyond 32
            // means this is the last one.
            if (f > 32) g_RoomM273GrabEffectStopped = 1;
        } else if (b->mode == kSeizeMode && f >= 35 && f <= 59) {
            g_RoomM273GrabEffectStopped = 1;
        }
    }
    return Stopped() ? FIELDFX_TASK_END : 0;
}

int32_t RoomM273_GrabHoldFlareEmitter(int32_t mode, void*, intptr_t, int32_t) {
    if (mode == FIELDFX_TASK_CREATE) {
        g_RoomM273HoldFlareSpawned = 0;
        return ListAt(0, 8, 5, &RoomM273_GrabHoldFlareCallback);
    }
    if (mode != FIELDFX_TASK_STEP) return 0;
    const FieldActor* b = Boss();
    // Works as a finished latch: it is set as soon as the boss is gone or in neither the hold nor
    // the seize mode. The flares therefore end when the squeeze begins and do not come back for a
    // later hold.
    if (!g_RoomM273HoldFlareSpawned && (b == nullptr || (b->mode != kHoldMode && b->mode != kSeizeMode)))
        g_RoomM273HoldFlareSpawned = 1;
    if (g_RoomM273HoldFlareSpawned || Stopped()) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    // One flare every fourth step, each lasting 15, leaves at most four alive at once, within the
    // list's five.
    if (Age() % 4 == 0) {
        if (auto* p = Take<GteShortVector>()) *p = Joint(kHand);
    }
    return 0;
}

int32_t RoomM273_GrabHoldFlareCallback(int32_t mode, void* data, intptr_t) {
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) return age >= 15 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector& at = *static_cast<GteShortVector*>(data);
    const int32_t s = Sin((age - 1) * 64), c = Cos((age - 1) * 64);
    // Opens from 2048 towards 12288; at age 9 the sine is 2896 and the scale 7240 + 2048 = 9288.
    const int32_t scale = s * 10240 / 4096 + 2048;
    const GteRotation r{0, 0, S16(204 * (age - 1)), 0};
    FieldFx_DrawStarFan(&at, 160, 160, 10, &r, scale, scale, &kBlack, &GrabColour(), c >> 5, 1);
    const GteShortVector floor{at.vx, S16(FloorY()), at.vz, 0};
    // The floor copy lies flat, turns with the flare, and has half its scale and the two colours
    // swapped.
    const GteRotation flat{1024, 0, r.vz, 1};
    FieldFx_DrawStarFan(&floor, 256, 256, 10, &flat, scale / 2, scale / 2, &GrabColour(), &kBlack, c >> 5, 1);
    return 0;
}

int32_t RoomM273_GrabModelEmitter(int32_t mode, void*, intptr_t, int32_t) {
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        g_RoomM273GrabModel.model = RoomLib_ModuleModel(kColumnModelKey);
        // Six column records hold the three columns of two squeezes, and the ring pool holds one
        // ring for each of those. A ring record is just a pointer to its column, hence the size of
        // 8.
        return ListWithPool(sizeof(Column), 6, &RoomM273_GrabModelCallback, 8, 2, &RoomM273_GrabModelRingCallback,
                            &g_RoomM273GrabModel.pool);
    }
    case FIELDFX_TASK_STEP: {
        if (Stopped()) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        if (SqueezeStarts(Boss())) {
            const GteShortVector hand = Joint(kHand);
            const int16_t starts[3] = {0, 384, 768};
            for (int i = 0; i < 3; ++i) {
                Column* c = Take<Column>();
                if (c == nullptr) break;
                *c = Column{hand.vx, S16(FloorY()), hand.vz, starts[i], 0, 0, 0, 0};
                // Only the first column gets a ring. All three share position and scale and differ
                // in their starting angle, so one ring serves them all.
                if (i == 0) {
                    if (auto* ring = Take<Column*>(g_RoomM273GrabModel.pool)) *ring = c;
                }
            }
        }
        // The rings live in a pool outside the task's own list, so they are stepped here and drawn
        // in the default branch.
        FieldFx_UpdateCallbackList(g_RoomM273GrabModel.pool);
        return 0;
    }
    default:
        FieldFx_DrawCallbackList(g_RoomM273GrabModel.pool);
        return 0;
    }
}

int32_t RoomM273_GrabModelCallback(int32_t mode, void* data, intptr_t) {
    Column& c = *static_cast<Column*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        // The column widens while it sinks. At age 16 the width is 2896 / 2 = 1448 and the height
        // 8192 - 2 * 2896 = 2400; by age 31 the width is near 2048 and the height near 0. The
        // factor falls from 64 to 3 as the fade.
        c.scale_xz = S16(Sin(age * 32) / 2);
        c.scale_y = S16(Cos((age * 32 + 1024) & 4064) * 2 + 8192);
        c.angle = S16(c.angle + 256);
        c.factor = S16(Cos(age * 32) >> 6);
        return age >= 31 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    FieldTexturedModel* model = g_RoomM273GrabModel.model;
    if (model == nullptr) return 0;
    // Bits 5 and 6 of a PlayStation texture page choose the blend mode; they are replaced with 1,
    // additive.
    FieldFx_ModelSetTexture((FieldFx_TexturePage(11) & ~0x60) | (1 << 5), RoomAttack_Clut(0, -1, 7));
    FieldFx_ModelSetSemiTrans(1);
    GteMatrix m{};
    RotMatrixY(c.angle, &m);
    const GteVector s{c.scale_xz, c.scale_y, c.scale_xz, 0};
    ScaleMatrix(&m, &s);
    m.t[0] = c.x;
    m.t[1] = c.y;
    m.t[2] = c.z;
    // The columns share one model, so its colours are saved before the fade scales them and
    // restored after the draw. Without that, each draw would darken the next one.
    FieldFx_ModelSaveColors(model);
    FieldFx_ModelScaleColors(model, uint16_t(c.factor < 0 ? 0 : c.factor));
    FieldFx_ModelDraw(model, &m);
    FieldFx_ModelRestoreColors(model);
    return 0;
}

// Reads position, scale and fade through the pointer to its column, so the two lifetimes of 31
// steps must stay equal.
int32_t RoomM273_GrabModelRingCallback(int32_t mode, void* data, intptr_t) {
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) return age >= 31 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const Column& c = **static_cast<Column**>(data);
    const GteShortVector at{c.x, c.y, c.z, 0};
    const GteRotation r{1024, S16(age * 128), 0, 1};
    // Two bands meet at radius 1792, where the colour is full, and fade to black at 1280 and 2304.
    FieldFx_DrawRingBand(&at, kRingRadii[0], kRingRadii[1], 16, &r, c.scale_xz, c.scale_xz, &kRingColours[0],
                         &kRingColours[1], c.factor, 1);
    FieldFx_DrawRingBand(&at, kRingRadii[1], kRingRadii[2], 16, &r, c.scale_xz, c.scale_xz, &kRingColours[1],
                         &kRingColours[2], c.factor, 1);
    return 0;
}

int32_t RoomM273_GrabPlayerStreakEmitter(int32_t mode, void*, intptr_t, int32_t) {
    switch (mode) {
    case FIELDFX_TASK_CREATE: return ListAt(0, sizeof(GteRotation), 4, &RoomM273_GrabPlayerStreakCallback);
    case FIELDFX_TASK_STEP:
        if (Stopped()) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        if (SqueezeStarts(Boss())) {
            // One random turn is shared by both streaks, so the pair keeps its 512 units, 45
            // degrees, between them while its direction varies.
            const int32_t lift = Inv_ScrambleGrid() * 16;
            for (const GteRotation& seed : kStreakSeeds) {
                GteRotation* r = Take<GteRotation>();
                if (r == nullptr) break;
                *r = seed;
                r->vy = S16(r->vy + lift);
            }
        }
        return 0;
    default: RoomAttack_SpriteBlock(16, 1, 3, 1, 11, 3, 0, 16, 64); return 0;
    }
}

int32_t RoomM273_GrabPlayerStreakCallback(int32_t mode, void* data, intptr_t) {
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) return age >= 15 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t s = Sin((age - 1) * 64), c = Cos((age - 1) * 64);
    // The point is read on each draw, so a streak stays on the player; its last argument grows
    // with the sine, to 8688 at age 9.
    Sprite(PlayerPoint(), 8192, 5, 0, 7, c >> 5, nullptr, static_cast<GteRotation*>(data), 3 * s);
    return 0;
}

int32_t RoomM273_GrabPlayerTrailEmitter(int32_t mode, void*, intptr_t, int32_t) {
    switch (mode) {
    case FIELDFX_TASK_CREATE:
        g_RoomM273PlayerTrailBurstsLeft = 0;
        g_RoomM273PlayerTrailDelay = 0;
        return ListAt(0, 8, 4, &RoomM273_GrabPlayerTrailCallback);
    case FIELDFX_TASK_STEP: {
        if (Stopped()) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        bool spawn = false;
        // Starts four trail sprites, the first at once. The delay of 2 takes two steps to run down
        // and the next sprite comes on the third, so they fall on steps 0, 3, 6 and 9. A new
        // squeeze restarts the count.
        if (SqueezePassed(Boss(), 1)) {
            g_RoomM273PlayerTrailBurstsLeft = 4;
            spawn = true;
        } else if (g_RoomM273PlayerTrailBurstsLeft > 0) {
            spawn = g_RoomM273PlayerTrailDelay <= 0;
            if (!spawn) --g_RoomM273PlayerTrailDelay;
        }
        if (spawn) {
            // The point is stored, so each sprite stays where the player was when it appeared. A
            // failed Take still uses up one of the four.
            if (auto* p = Take<GteShortVector>()) *p = PlayerPoint();
            --g_RoomM273PlayerTrailBurstsLeft;
            g_RoomM273PlayerTrailDelay = 2;
        }
        return 0;
    }
    default: RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 32, 32, 32); return 0;
    }
}

int32_t RoomM273_GrabPlayerTrailCallback(int32_t mode, void* data, intptr_t) {
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) return age >= 8 ? 1 : 0;
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // The strength rises from 0 to 64 at age 5 and falls again, so the sprite fades both in and
    // out.
    Sprite(*static_cast<GteShortVector*>(data), 2 * Sin((age - 1) * 128) + 4096, 102, 0, 5,
           Sin((age - 1) * 256) >> 6);
    return 0;
}

int32_t RoomM273_GrabStarBurstEmitter(int32_t mode, void*, intptr_t, int32_t) {
    switch (mode) {
    case FIELDFX_TASK_CREATE: {
        return ListWithPool(sizeof(StarBurst), 2, &RoomM273_GrabStarBurstCallback, sizeof(SparkTriangle), 9,
                            &RoomM273_GrabSparkTriangleCallback, &g_RoomM273GrabSparkPool);
    }
    case FIELDFX_TASK_STEP:
        if (Stopped()) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        if (SqueezePassed(Boss(), 3)) {
            if (auto* b = Take<StarBurst>()) *b = StarBurst{PlayerPoint(), 0, 0};
        }
        FieldFx_UpdateCallbackList(g_RoomM273GrabSparkPool);
        return 0;
    default: FieldFx_DrawCallbackList(g_RoomM273GrabSparkPool); return 0;
    }
}

// Steps the burst and throws off one spark a step through age 23. Sparks last eight steps, so the
// last are gone before the burst ends at 32.
int32_t RoomM273_GrabStarBurstCallback(int32_t mode, void* data, intptr_t) {
    StarBurst& b = *static_cast<StarBurst*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        b.scale = Sin(age * 32) * 6144 / 4096 + 4096;
        if (age <= 23) {
            if (auto* t = Take<SparkTriangle>(g_RoomM273GrabSparkPool)) {
                t->at = b.at;
                // Later sparks are longer because they follow the burst's growth: at age 16 the
                // scale is 4344 + 4096 = 8440 and the length 1582.
                t->length = S16(b.scale * 768 / 4096);
                t->width = S16(Inv_ScrambleGrid() + 256);
                t->colour = kStarBurstColors[age & 3];
                t->spin = S16(Inv_ScrambleGrid() * 16);
                // The random value decides direction as well as speed: 28 gives 25 and 228 gives
                // -25.
                t->spin_speed = S16((128 - Inv_ScrambleGrid()) >> 2);
            }
        }
        return age >= 32 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteRotation r{0, 0, S16(170 * (age - 1)), 0};
    FieldFx_DrawStarFan(&b.at, 256, 256, 12, &r, b.scale, b.scale, &kBlack, &GrabColour(), Cos((age - 1) * 32) >> 5, 1);
    return 0;
}

int32_t RoomM273_GrabSparkTriangleCallback(int32_t mode, void* data, intptr_t) {
    SparkTriangle& t = *static_cast<SparkTriangle*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        t.spin = S16(t.spin + t.spin_speed);
        return age >= 8 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteRotation r{0, t.spin, 0, 0};
    // Fades from 128 towards 0 over the eight steps, while the step branch keeps turning the
    // triangle about the vertical axis.
    FieldFx_DrawRotatedTriangle(&t.at, &r, t.length, t.width, &t.colour, &kBlack, &kBlack, Cos((age - 1) * 128) >> 5, 1);
    return 0;
}

// Needs no configure function, since the placement fans carry their own colours and do not use the
// script's index.
extern const FieldFxTaskProgram g_RoomM273GrabPlacementEffects = {
    {{&RoomM273_GrabPlacementFanEmitter, &RoomM273_GrabPlacementScaledFanEmitter, &RoomM273_GrabPlayerPulseEmitter},
     {0, 0, 0, 0, 0, 0, 0, 0}},
    nullptr,
    s_PlacementScript};

extern const FieldFxTaskProgram g_RoomM273GrabEffects = {
    {{&RoomM273_GrabModelEmitter, &RoomM273_GrabPlayerStreakEmitter, &RoomM273_GrabPlayerTrailEmitter,
      &RoomM273_GrabStarBurstEmitter, &RoomM273_GrabHoldFlareEmitter, nullptr, nullptr,
      &RoomM273_GrabEffectController},
     {0, 0, 0, 0, 0, 0, 0, 0}},
    &RoomM273_GrabEffectConfigure,
    s_GrabScript};
