// Room 318's module, second half: the flash that answers the player's
// action (a gate waits for the player's flag, then a flash burst and a
// cross flash play or end at once), the fan sweep with its spiral drop, the
// shake sweep with its arcing sparks and the shake burst with its star
// flares (both hold the player still until just before their hit), and the
// twin ribbons that trail from the boss's arms until a later command stops
// them.
#include "boot/field/game_state.h"
#include "battle/battle_parts.h"
#include "entity/entity.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "room_lib/module_draw.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"
#include "room_m318_skytower/m318_parts.h"

using namespace roomm318;

const uint16_t g_RoomM318FlashScript[] = {1, 6, 89, 1, 1, 0, 2, 2, 0, 4, 0, 1, 2, 0, 0, 2, 1, 0, 0, 0, 0};
const uint16_t g_RoomM318FanSweepScript[] = {1, 6, 9, 2, 0, 0, 4, 3, 0, 2, 1, 0, 0, 0, 0};
const uint16_t g_RoomM318ShakeSweepScript[] = {5, 0, 0, 1, 6, 84, 2, 0, 0, 4, 4, 0, 2, 1, 0, 0, 0, 0};
const uint16_t g_RoomM318ShakeBurstScript[] = {5, 0, 0, 1, 6, 85, 2, 0, 0, 4, 5, 0, 2, 0, 0,
                                               4, 5, 0, 2, 0, 0, 2, 1, 0, 0, 0, 0};
const uint16_t g_RoomM318TwinRibbonScript[] = {1, 6, 90, 2, 0, 0, 0, 0, 0};

// The function list and the size list run in parallel: the n-th size belongs to the record that
// the n-th function casts to, so an entry moved in one list must move in the other.
// RoomM318_PlayerGate has size 0 because it ignores its record and leaves its result in the
// context's variables.
const FieldFxTaskProgram g_RoomM318FlashEffects = {
    {{RoomM318_FlashBurst, RoomM318_CrossFlash, RoomM318_PlayerGate}, {sizeof(GteShortVector), sizeof(RoomCrossFlash), 0}},
    RoomLib_SetArg1,
    g_RoomM318FlashScript,
};
const FieldFxTaskProgram g_RoomM318FanSweepEffects = {
    {{RoomM318_FanSweep, RoomM318_SpiralDrop}, {sizeof(RoomFanSweep), sizeof(RoomSpiralDrop)}},
    RoomM318_SetActorParams,
    g_RoomM318FanSweepScript,
};
// Both functions leave their argument parameter unnamed and look up the player themselves, so
// nullptr stands where the flash and fan programs pass a function.
const FieldFxTaskProgram g_RoomM318ShakeSweepEffects = {
    {{RoomM318_ShakeSweep, RoomM318_ArcingSparks}, {sizeof(RoomShakeSweepAnchor), sizeof(GteShortVector)}},
    nullptr,
    g_RoomM318ShakeSweepScript,
};
const FieldFxTaskProgram g_RoomM318ShakeBurstEffects = {
    {{RoomM318_StarFlare, RoomM318_ShakeBurst}, {sizeof(RenderSparkEmitter), 8}},
    nullptr,
    g_RoomM318ShakeBurstScript,
};
const FieldFxTaskProgram g_RoomM318TwinRibbonEffects = {
    {{RoomM318_TwinRibbon}, {sizeof(RoomTwinRibbon)}},
    RoomM318_SetScriptArg2,
    g_RoomM318TwinRibbonScript,
};

const RenderColor g_RoomM318FlashBurstColor = {116, 80, 128};
const RenderColor g_RoomM318FanSweepSparkColor = {140, 120, 70};
const RenderColor g_RoomM318TwinRibbonColorA = {128, 128, 40};
const RenderColor g_RoomM318TwinRibbonColorB = {128, 50, 50};
const RenderColor g_RoomM318TwinRibbonColorC = {128, 0, 100};
const GteShortVector g_RoomM318TwinRibbonRoot = {0, 0, 0, 0};
// Tip and fork are offsets in the joint's own space. RibbonPair flips their x for joint 8, so a
// change here moves both arms' ribbons symmetrically.
const GteShortVector g_RoomM318TwinRibbonTip = {-41, 0, -235, 0};
const GteShortVector g_RoomM318TwinRibbonFork = {0, 0, -400, 0};
const GteShortVector g_RoomM318TwinRibbonShed = {0, 0, -32, 0};

// The fourth values add up to 32 (10 + 10 + 12), the same as the last age at which
// RoomM318_FlashBurst samples this track. Keep the two in step when changing either.
FieldFxTrackStore g_RoomM318FlashBurstColorTrack = {
    {0, 0}, {{200, 128, 160, 10, 0, 0}, {200, 128, 128, 10, 0, 0}, {128, 0, 40, 12, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_RoomM318CrossFlashParticleColorTrack = {
    {0, 0}, {{0, 40, 80, 8, 0, 0}, {200, 128, 128, 12, 0, 0}, {96, 0, 10, 12, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_RoomM318FanSweepTrailColorTrack = {
    {0, 0}, {{200, 160, 16, 6, 0, 0}, {80, 100, 70, 6, 0, 0}, {40, 200, 0, 6, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_RoomM318SpiralDropColorTrack = {{0, 0},
                                                    {{0, 50, 0, 8, 0, 0},
                                                     {190, 200, 0, 16, 0, 0},
                                                     {50, 100, 0, 16, 0, 0},
                                                     {0, 60, 70, 10, 0, 0},
                                                     {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_RoomM318SpiralDropSparkColorTrack = {{0, 0},
                                                         {{0, 0, 0, 4, 0, 0},
                                                          {200, 250, 200, 4, 0, 0},
                                                          {100, 190, 0, 8, 0, 0},
                                                          {0, 160, 80, 8, 0, 0},
                                                          {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_RoomM318StarFlareColorTrackA = {
    {0, 0}, {{200, 200, 200, 4, 0, 0}, {0, 250, 150, 4, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_RoomM318StarFlareColorTrackB = {
    {0, 0}, {{200, 200, 200, 4, 0, 0}, {200, 200, 0, 4, 0, 0}, {0, 0, 0, 0, 0, 0}}};
FieldFxTrackStore g_RoomM318ShakeBurstParticleColorTrack = {
    {0, 0}, {{0, 0, 0, 6, 0, 0}, {100, 100, 100, 10, 0, 0}, {60, 0, 100, 16, 0, 0}, {0, 0, 0, 0, 0, 0}}};

namespace {

using Particle = RoomOrbitTrailParticle;

// Returns a reference, so callers can assign through it. Without a task context it hands out a
// static dummy that is zeroed on each such call: reads then give 0 and a write is lost by the next
// call.
int16_t& Variable(int32_t k) {
    static int16_t none = 0;
    if (g_FieldFxTaskContext == nullptr) return none = 0;
    return g_FieldFxTaskContext->variables[k];
}

// The result can be null, either because there is no player entity or because the entity has no
// state, so callers must test it before touching the flags.
FieldActorState* PlayerState() { return g_PlayerEntity != nullptr ? g_PlayerEntity->state : nullptr; }

// Works on its by-value copy, so the caller's point is unchanged. The x and z stay, and the height
// is replaced by the room's floor height.
GteShortVector OnFloor(GteShortVector p) {
    p.vy = S16(g_RoomFloorY);
    p.pad = 0;
    return p;
}

GteShortVector Joint(int32_t joint, const GteShortVector& local) {
    return RoomAttack_Joint(joint, local.vx, local.vy, local.vz);
}

// The shared effect model `D_800F32D8` in colour (r, g, b), turned by `angle`
// about y, stretched by `stretch` / 4 on y, at `at`.
void DrawBlade(const GteShortVector& at, int32_t angle, int32_t stretch, int32_t size) {
    // Runs before the model check, so these sprite settings are applied even when there is no
    // model to draw.
    RoomAttack_SpriteBlock(-1, -1, 3, 1, 11, -1, -1, -1, -1);
    FieldTexturedModel* model = D_800F32D8;
    if (model == nullptr) return;
    GteShortVector turn = Turn(0, angle, 0);
    GteMatrix m{};
    FieldFx_LoadRotationMatrix(&turn, nullptr, &m);
    // 1024 leaves y in proportion with x and z, so a stretch of 4096 gives the undistorted blade
    // and a stretch of 0 flattens it.
    RoomFx_Scale(&m, 1024, stretch / 4, 1024);
    m.t[0] = at.vx;
    m.t[1] = at.vy;
    m.t[2] = at.vz;
    FieldFx_ModelSetTexture(GetTPage(0, 1, 0, 0) | FieldFx_TexturePage(11), RoomAttack_Clut(0, 3, 4));
    FieldFx_ModelSetSemiTrans(1);
    // The model is shared, so its colours are saved before the tint and put back after the draw.
    // Leaving out the restore would let this tint show up wherever the model is drawn next.
    FieldFx_ModelSaveColors(model);
    // Despite its name, size sets brightness and not scale: 128 gives red 42, green 0 and blue 64,
    // and 0 gives black.
    FieldFx_ModelSetColors(model, uint8_t(size / 3), 0, uint8_t(size / 2));
    FieldFx_ModelDraw(model, &m);
    FieldFx_ModelRestoreColors(model);
}

}  // namespace

// ---- Flash ----

int32_t RoomM318_PlayerGate(int32_t mode, void*, intptr_t argument, int32_t) {
    // Decides whether the flash plays. Variable 0 becomes 1 once the gate has finished either way,
    // while variable 1 becomes 1 only if the player acted, and that is the one RoomM318_FlashBurst
    // and RoomM318_CrossFlash test.
    FieldActorState* player = PlayerState();
    if (mode == FIELDFX_TASK_CREATE) {
        Variable(0) = 0;
        Variable(1) = 0;
        // Clears a flag left from before the gate opened, so that only an action made while it
        // waits can count.
        if (player != nullptr) player->flags &= ~kRoomM318PlayerActed;
        return 0;
    }
    if (mode != FIELDFX_TASK_STEP) return 0;
    // Tested ahead of the time limit, so a flag that is set on the very step the limit runs out
    // still counts as an action.
    if (player != nullptr && (player->flags & kRoomM318PlayerActed) != 0) {
        Variable(0) = 1;
        Variable(1) = 1;
        return FIELDFX_TASK_END;
    }
    // The argument is a pointer to the limit, not the limit itself. A null argument means a limit
    // of 0, so the gate closes on its first step unless the flag is already set. With a limit of
    // 30 it waits through age 29 and gives up at age 30.
    const int32_t limit = argument != 0 ? *reinterpret_cast<const int32_t*>(argument) : 0;
    if (Age() < limit) return 0;
    Variable(0) = 1;
    Variable(1) = 0;
    return FIELDFX_TASK_END;
}

int32_t RoomM318_FlashBurst(int32_t mode, void* record, intptr_t, int32_t) {
    auto& at = *static_cast<GteShortVector*>(record);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_CREATE) {
        // The place is fixed here, so the burst stays where the player stood at creation even if
        // the player moves afterwards.
        at = RoomAttack_Player(0);
        return RoomAttack_List(sizeof(Particle), 16, RoomM318_FlashBurstParticleCallback);
    }
    if (mode == FIELDFX_TASK_STEP) {
        // When the gate closed without an action, the task ends on its first step, before any
        // sound or particle.
        if (Variable(1) == 0) return FIELDFX_TASK_END;
        if (age == 2) TableSounds(1511, 1512);
        // Three bouncing sparks leave the centre with headings from -25 to 24 on each axis. Their
        // radius is not set because the callback reads it for flash sparks alone.
        if (age == 3) {
            for (int i = 0; i < 3; ++i) {
                Particle* p = RoomAttack_Take<Particle>();
                if (p == nullptr) break;
                p->state = kRoomM318BouncingSpark;
                p->timer = 0;
                p->x = at.vx;
                p->y = at.vy;
                p->z = at.vz;
                p->heading[0] = S16(R() % 50 - 25);
                p->heading[1] = S16(R() % 50 - 25);
                p->heading[2] = S16(R() % 50 - 25);
            }
        }
        // Two flash sparks a step through age 4. Even counted from age 0 that makes ten, and with
        // the three bouncing ones 13, which fits the 16 slots. If the list is full, the loop stops
        // and the burst is merely thinner.
        if (age <= 4) {
            for (int i = 0; i < 2; ++i) {
                Particle* p = RoomAttack_Take<Particle>();
                if (p == nullptr) break;
                p->state = kRoomM318FlashSpark;
                p->timer = 0;
                p->x = S16(at.vx + (R() & 127) - 64);
                p->y = S16(at.vy + (R() & 127) - 64);
                p->z = S16(at.vz + (R() & 127) - 64);
                p->radius = S16((R() & 2047) + 2048);
                p->heading[0] = S16(R() % 190 - 95);
                p->heading[1] = S16(R() % 190 - 95);
                p->heading[2] = S16(R() % 190 - 95);
            }
        }
        // From age 8 on, the task stays alive until its last particle is gone, so the sparks are
        // not cut off in flight.
        return age < 8 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    }
    LoadView();
    RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 32, 32, 32);
    if (age == 1) FieldFx_DrawScreenTint(&g_RoomM318FlashBurstColor, 128, 2, 8);
    if (age == 2) FieldFx_DrawScreenTint(&g_RoomM318FlashBurstColor, 128, 3, 8);
    if (age <= 32) {
        // 4096 is a full turn, so 32 a frame makes a quarter turn by age 32. The glow therefore
        // falls from 128 to 0 while the fan grows from 4096 to 8192. At age 16, a is 512, rcos
        // gives 2896, the glow is 90 and the fan 6992.
        const int32_t a = 32 * age;
        const int32_t glow = rcos(a) / 32;
        RoomAttack_Quads(at, 8192, 8192, 160 + Cells() * (age / 4), RoomAttack_Clut(48), 1, glow);
        const RenderColor colour = FieldFx_TrackColor(g_RoomM318FlashBurstColorTrack, age);
        const int32_t fan = rsin(a) + 4096;
        // Odd ages use two thirds of the glow, which makes the star flicker from frame to frame.
        FieldFx_DrawStarFan(&at, 500, 500, 10, &g_RoomM318ZeroSpin, fan, fan, &colour, nullptr,
                            (age & 1) != 0 ? glow * 2 / 3 : glow, 1);
        const int32_t ring = rsin(a) + 2048;
        FieldFx_DrawRingBand(&at, 1100, 1700, 16, &g_RoomM318ZeroSpin, ring, ring, nullptr, &colour, rcos(a) / 64, 1);
    }
    RoomAttack_SpriteBlock(-1, -1, 3, 1, 11, 0, 16, -1, -1);
    return 0;
}

int32_t RoomM318_FlashBurstParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<Particle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        // Moves the spark with a different set of fall values for each kind. Nothing else in this
        // callback advances the timer, so the 24-step life tested below relies on FallStep to
        // count it.
        FallStep(p, p.state == kRoomM318FlashSpark ? 127 : 31, p.state == kRoomM318FlashSpark ? 128 : 32,
                 p.state == kRoomM318FlashSpark);
        return p.timer > 23 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = p.timer;
    // A quarter turn over the 24-step life, which the sine and cosine below turn into smooth
    // growth and fading.
    const int32_t a = 1024 * t / 24;
    const GteShortVector at = Point(p.x, p.y, p.z);
    if (p.state == kRoomM318FlashSpark) {
        RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
        const GteRotation spin = Turn(0, 0, 32 * t);
        // Grows from half the spark's radius to one and a half times it. A radius of 4096 would
        // start at 2048 and reach 6144, while the brightness falls from 168 to 40.
        const int32_t s = (rsin(a) + 2048) * p.radius / 4096;
        RoomAttack_Quads(at, s, s, 6, RoomAttack_Clut(0, -1, 4), 1, rcos(a) / 32 + 40, &spin);
    } else {
        RoomAttack_SpriteBlock(64, 4, -1, -1, -1, -1, -1, 64, 64);
        const GteRotation spin = Turn(0, 0, 14 * t);
        const int32_t s = 3 * rsin(a) + 12288;
        // Doubling the angle makes a half turn, so a bouncing spark fades in from 0, peaks at 128
        // around timer 12 and fades out again.
        RoomAttack_Quads(at, s, s, 0, RoomAttack_Clut(0, -1, 2), 1, rsin(2 * a) / 32, &spin);
    }
    return 0;
}

int32_t RoomM318_CrossFlash(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomCrossFlash*>(record);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_CREATE) {
        const GteShortVector at = RoomAttack_Player(0);
        r.x = at.vx;
        r.y = at.vy;
        r.z = at.vz;
        r.rotation = RoomAttack_JointAngles(0);
        // Drops the joint's tilt about x, so the rings and beams start from its other two angles
        // and the quarter turns added later are not skewed by the pose.
        r.rotation.vx = 0;
        return RoomAttack_List(sizeof(RoomCrossFlashParticle), 40, RoomM318_CrossFlashParticleCallback);
    }
    if (mode == FIELDFX_TASK_STEP) {
        if (Variable(1) == 0) return FIELDFX_TASK_END;
        // Two rounds of one ring and four beams. Both together take ten of the 40 slots.
        if (age == 2 || age == 8) {
            if (auto* p = RoomAttack_Take<RoomCrossFlashParticle>()) {
                p->state = kRoomCrossFlashRing;
                p->timer = 0;
                p->x = r.x;
                p->y = r.y;
                p->z = r.z;
                p->rotation = r.rotation;
                // A quarter turn about x sets the second ring across the first.
                if (age == 8) p->rotation.vx = S16(p->rotation.vx + 1024);
                p->rotation.pad = 1;
            }
            for (int i = 0; i < 4; ++i) {
                auto* p = RoomAttack_Take<RoomCrossFlashParticle>();
                if (p == nullptr) break;
                // For a beam, x, y and z are not a place but the turn added to its rotation on
                // each step. Its place comes from g_RoomM318CrossFlashAnchor when it is drawn.
                p->state = kRoomCrossFlashBeam;
                p->timer = 0;
                p->rotation = r.rotation;
                p->rotation.pad = 0;
                // The first round spins about x at -64 to 63 a step from random x angles, and the
                // second spins about y from random y angles. Both add 16 to 47 a step about z, so
                // the two sets sweep across different planes.
                if (age == 2) {
                    p->x = S16((R() & 127) - 64);
                    p->y = 0;
                    p->z = S16((R() & 31) + 16);
                    p->rotation.vx = S16(r.rotation.vx + R());
                    p->rotation.vy = S16(r.rotation.vy + 1024);
                } else {
                    p->x = 0;
                    p->y = S16((R() & 127) - 64);
                    p->z = S16((R() & 31) + 16);
                    p->rotation.vy = S16(r.rotation.vy + R());
                }
            }
        }
        // Age 8 is also the step of the second round. The spawning comes first, so the list
        // already holds those particles when the task starts to wait for it to empty.
        return age < 8 ? 0 : FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    }
    LoadView();
    // Published for the beams, whose own coordinate fields are taken up by their spin rates.
    g_RoomM318CrossFlashAnchor = Point(r.x, r.y, r.z);
    RoomAttack_SpriteBlock(-1, -1, 3, 0, 3, 0, 32, -1, -1);
    return 0;
}

int32_t RoomM318_CrossFlashParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomCrossFlashParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++p.timer;
        // A ring returns here, before the turning code, because its x, y and z are a real position
        // and must not be added to its rotation.
        if (p.state == kRoomCrossFlashRing) return p.timer >= 32 ? 1 : 0;
        p.rotation.vx = S16(p.rotation.vx + p.x);
        p.rotation.vy = S16(p.rotation.vy + p.y);
        p.rotation.vz = S16(p.rotation.vz + p.z);
        return p.timer >= 40 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t t = p.timer;
    if (p.state == kRoomCrossFlashRing) {
        const GteShortVector at = Point(p.x, p.y, p.z);
        const RenderColor colour = FieldFx_TrackColor(g_RoomM318CrossFlashParticleColorTrack, t);
        const int32_t s = rsin(32 * t);
        FieldFx_DrawRingBand(&at, 1400, 2200, 12, &p.rotation, s, s, nullptr, &colour, 128, 1);
        return 0;
    }
    // The length follows a sine up to age 32 and is then held at 1900, since the sine would fall
    // again past its quarter turn and shrink the beam. At age 16 it is 2896 * 1900 / 4096, or
    // 1343.
    const int32_t length = t <= 32 ? rsin(32 * t) * 1900 / 4096 : 1900;
    const int32_t c = rcos(1024 * t / 40);
    const int32_t intensity = (t & 1) != 0 ? c / 32 * 2 / 3 : c / 32;
    // The two texture arguments taken from t repeat every four frames: (0, 128), (128, 128), (0,
    // 144), (128, 144).
    FieldFx_DrawRotatedQuad(&g_RoomM318CrossFlashAnchor, &p.rotation, length, c / 64 + 32, 128 * (t & 1),
                            16 * (8 + ((t & 3) >> 1)), 128, 16, RoomAttack_Clut(80), &g_RoomM318EmberParticleColor,
                            &g_RoomM318EmberParticleColor, intensity, 1);
    return 0;
}

// ---- Fan sweep and spiral drop ----

int32_t RoomM318_FanSweep(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<RoomFanSweep*>(record);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_CREATE) {
        r.angle = R();
        FindInto(argument, g_RoomM318ActorParams, r.x, r.y, r.z);
        // Only x and z of the found position are used; the height is replaced so that the fan
        // comes down to the floor.
        r.y = S16(g_RoomFloorY);
        OwnerSounds(1523, 1524);
        // Cleared before the first allocation, so an early return leaves no stale pool pointer in
        // the record.
        r.pool = nullptr;
        FieldFxCallbackList* sparks = nullptr;
        const int32_t first =
            FieldFx_AllocCallbackList(&sparks, 0, sizeof(RoomFanSweepSpark), 24, RoomM318_FanSweepSpark);
        if (first < 0) return first;
        // Two lists are chained: the first call's result is passed to the second, and success
        // returns the sum of both. A negative result from either is returned as the error. The
        // trail pool is kept in the record because this task updates and draws it itself.
        const int32_t second =
            FieldFx_AllocCallbackList(&r.pool, first, sizeof(RoomM318TrailPoint), 18, RoomM318_FanSweepTrailCallback);
        return second < 0 ? second : first + second;
    }
    if (mode == FIELDFX_TASK_STEP) {
        // Odd ages 1 to 31 give 16 sparks, within the 24 slots. The last one lives 36 steps and is
        // gone at about age 67, before the task ends at 70.
        if ((age & 1) != 0 && age < 32) {
            if (auto* p = RoomAttack_Take<RoomFanSweepSpark>()) {
                p->state = kRoomFanSparkGrow;
                p->angle = uint16_t(r.angle);
                p->timer = 0;
                p->radius = 200;
            }
            // 1365 is a third of a turn, so sparks come in evenly spaced threes. The angle moves
            // on even when no slot was free, which keeps the spacing regular.
            r.angle -= 1365;
        }
        if (age >= 70) return FIELDFX_TASK_END;
        if (r.pool != nullptr) FieldFx_UpdateCallbackList(r.pool);
        // The spark callback has no access to this record, so the pool is handed over through a
        // global for it to add trail points.
        g_RoomM318FanSweepSparkPool = r.pool;
        return 0;
    }
    LoadView();
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 8, -1, -1);
    if (r.pool != nullptr) FieldFx_DrawCallbackList(r.pool);
    // Written in the draw but read in the sparks' step, so a spark is placed from the anchor that
    // the latest draw left.
    g_RoomM318FanSweepAnchor = Point(r.x, r.y, r.z);
    RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, -1, 32, 32);
    return 0;
}

int32_t RoomM318_FanSweepSpark(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomFanSweepSpark*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        ++p.timer;
        const GteShortVector& a = g_RoomM318FanSweepAnchor;
        // Falls evenly from 700 above the floor: age 0 gives -700, age 18 gives -350 and age 36
        // would be the floor itself.
        p.y = S16(a.vy + 700 * age / 36 - 700);
        p.x = S16(a.vx + p.radius * rcos(p.angle) / 4096);
        p.z = S16(a.vz + p.radius * rsin(p.angle) / 4096);
        // A 32nd of a turn per step, so a spark circles a little more than once in its life.
        // Wrapping at 65536 does no harm because that is a whole number of turns.
        p.angle = uint16_t(p.angle + 128);
        // On average one step in eight leaves a trail point. With no pool or no free slot the
        // point is left out and the spark carries on.
        if ((R() & 7) == 0 && g_RoomM318FanSweepSparkPool != nullptr) {
            if (auto* t = static_cast<RoomM318TrailPoint*>(FieldFx_AcquireCallbackSlot(g_RoomM318FanSweepSparkPool))) {
                *t = RoomM318TrailPoint{p.x, p.y, p.z, 0};
            }
        }
        return age > 35 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // The draw moves the spark through its phases: growing, holding, fading
    // and widening.
    const int32_t c = 2048 * p.timer / 24;
    // These are the hold phase's values. Growth ends on the same scale: at timer 12, c is 1024 and
    // rsin(c) * 3 / 2 is 6144, so the change of phase shows no jump.
    int32_t scale = 6144, intensity = 64;
    switch (p.state) {
    case kRoomFanSparkGrow:
        scale = rsin(c) * 3 / 2;
        if (p.timer > 11) {
            // The timer restarts for the next phase, but c was computed beforehand, so this frame
            // still uses the finished phase's value. Three phases of 12 fill the 36-step life,
            // provided that there is one draw per step, as the phases change here and not in the
            // step.
            p.timer = 0;
            p.state = kRoomFanSparkHold;
        }
        break;
    case kRoomFanSparkHold:
        if (p.timer > 11) {
            p.timer = 0;
            p.state = kRoomFanSparkFade;
        }
        break;
    default:
        intensity = rcos(c) / 64;
        // Widens faster the longer the fade lasts. The step code picks up the new radius the next
        // time it places the spark.
        p.radius = S16(p.radius + 4 * p.timer);
        break;
    }
    const GteRotation spin = Turn(0, 0, 128 * age);
    RoomAttack_Quads(Point(p.x, p.y, p.z), scale, scale, 36, RoomAttack_Clut(0, -1, 5), 1, intensity, &spin,
                     &g_RoomM318FanSweepSparkColor);
    return 0;
}

int32_t RoomM318_FanSweepTrailCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomM318TrailPoint*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        // Sideways drift is -3 to 4 a step, while y changes by -7 to -4, so the points rise
        // steadily as they scatter.
        p.x = S16(p.x + (R() & 7) - 3);
        p.y = S16(p.y + (R() & 3) - 7);
        p.z = S16(p.z + (R() & 7) - 3);
        return Age() > 17 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at = Point(p.x, p.y, p.z);
    const RenderColor colour = FieldFx_TrackColor(g_RoomM318FanSweepTrailColorTrack, Age());
    FieldFx_DrawHaloedPoint(&at, &colour, 128, 1);
    return 0;
}

int32_t RoomM318_SpiralDrop(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<RoomSpiralDrop*>(record);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_CREATE) {
        r.angle = R();
        // The radius grows in the draw code, so the first sparks start at or near the centre.
        r.radius = 0;
        FindInto(argument, g_RoomM318ActorParams, r.x, r.y, r.z);
        return RoomAttack_List(sizeof(RoomSpiralDropSpark), 24, RoomM318_SpiralDropSparkCallback);
    }
    if (mode == FIELDFX_TASK_STEP) {
        // One spark a step against a life of about 24 steps keeps the 24 slots in turnover. A
        // spark from age 50 has run its course by age 74, when the task ends.
        if (age <= 50) {
            if (auto* p = RoomAttack_Take<RoomSpiralDropSpark>()) {
                p->x = S16(r.x + r.radius * rcos(r.angle) / 4096);
                p->y = r.y;
                p->z = S16(r.z + r.radius * rsin(r.angle) / 4096);
                p->speed = S16(R() & 3);
            }
            // Adds 2218 to 2249, a little over half a turn, so successive sparks fall on nearly
            // opposite sides while the pattern creeps around.
            r.angle += (R() & 31) + 2218;
        }
        return age > 73 ? FIELDFX_TASK_END : 0;
    }
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 8, -1, -1);
    if (age <= 50) {
        const int32_t size = rsin(1024 * age / 50);
        // Links the spawn radius to the ring's size: at age 50, size is 4096 and the radius 512,
        // just outside the ring's outer edge of 500.
        r.radius = size / 8;
        const GteShortVector at = Point(r.x, r.y, r.z);
        // The quarter turn about x lays the ring flat, and the third angle spins it by 32 a frame.
        const GteRotation flat = Turn(1024, 0, 32 * age, 1);
        const RenderColor colour = FieldFx_TrackColor(g_RoomM318SpiralDropColorTrack, age);
        FieldFx_DrawRingBand(&at, 350, 500, 20, &flat, size, size, nullptr, &colour, 128, 1);
    }
    RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 4, 32, 32);
    return 0;
}

int32_t RoomM318_SpiralDropSparkCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomSpiralDropSpark*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        // A starting speed of 3 lifts the spark by 3, 2 and 1, six in all. The speed then turns
        // negative, and the spark falls ever faster.
        p.y = S16(p.y - p.speed);
        p.speed = S16(p.speed - 1);
        return Age() > 23 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const RenderColor colour = FieldFx_TrackColor(g_RoomM318SpiralDropSparkColorTrack, Age());
    RoomAttack_Quads(Point(p.x, p.y, p.z), 2048, 2048, 6, RoomAttack_Clut(0, -1, 6), 1, 128, nullptr, &colour);
    return 0;
}

// ---- Shake sweep and arcing sparks ----

int32_t RoomM318_ShakeSweep(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomShakeSweepAnchor*>(record);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_CREATE) {
        r.angle = R();
        const GteShortVector at = OnFloor(RoomAttack_Player(1));
        r.x = at.vx;
        r.y = at.vy;
        r.z = at.vz;
        TableSounds(1519, 1520);
        RoomAttack_LaunchOwner();
        if (D_800F32D8 != nullptr) FieldFx_ModelScrollUv(D_800F32D8, 0, 0);
        return RoomAttack_List(sizeof(RoomShakeSweepParticle), 24, RoomM318_ShakeSweepParticleCallback);
    }
    // Create and draw are dealt with by now, so the code further down runs for whatever mode
    // remains, which in practice is the step.
    if (mode == FIELDFX_TASK_DRAW) {
        g_RoomM318ShakeSweepAnchor = Point(r.x, r.y, r.z);
        return 0;
    }
    // The three ages belong together: the hold lasts through 42, 43 resets the entity colours and
    // 44 lands the hit. Move them as a group.
    if (age < 43) Battle_HaltOnPositiveX();
    if (age <= 36 && age % 6 == 0) {
        if (auto* p = RoomAttack_Take<RoomShakeSweepParticle>()) {
            p->state = kRoomShakeBlade;
            p->angle = uint16_t(r.angle);
            p->timer = 0;
        }
        // Turns back by 1365 to 1620, a third of a turn or somewhat more, so the blades do not
        // line up in a fixed pattern.
        r.angle -= (R() & 255) + 1365;
    }
    if (age == 43) Battle_InitEntityColors();
    if (age == 44) RoomAttack_Hit(kHitCounter);
    // The last blade starts at age 36 and lasts 24 steps, to about age 60, leaving time for its
    // final after-images.
    return age >= 64 ? FIELDFX_TASK_END : 0;
}

int32_t RoomM318_ShakeSweepParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomShakeSweepParticle*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        if (p.state == kRoomShakeBlade) {
            // Copied anew on each step from the anchor that RoomM318_ShakeSweep sets in its draw,
            // so blades stay on that point.
            p.x = g_RoomM318ShakeSweepAnchor.vx;
            p.y = g_RoomM318ShakeSweepAnchor.vy;
            p.z = g_RoomM318ShakeSweepAnchor.vz;
            // The turn per step grows with age, from 32 at age 0 to 124 at age 23, so the blade
            // spins up.
            p.angle = uint16_t(p.angle + 4 * age + 32);
            // Half a turn over 24 steps: brightness climbs from 0 to 128 at age 12 and returns to
            // 0, while the stretch rises evenly towards 4096.
            p.size = S16(rsin(2048 * age / 24) / 32);
            p.stretch = S16(4096 * age / 24);
            if ((age & 1) != 0) {
                if (auto* after = RoomAttack_Take<RoomShakeSweepParticle>()) {
                    // The after-image turns on from the blade's angle of the
                    // moment, as it keeps the blade's place and size.
                    *after = p;
                    // Must follow the copy, which brings the blade's state along. Without this the
                    // after-image would act as a second blade and shed copies of its own.
                    after->state = kRoomShakeAfterImage;
                    after->timer = 0;
                }
            }
        } else {
            p.angle = uint16_t(p.angle + 3);
            // A blade size of 128 fades through 96, 72 and 54, and the after-image ends once its
            // age passes 3.
            p.size = S16(p.size * 3 / 4);
            if (age > 3) return 1;
            ++p.timer;
            return 0;
        }
        if (age > 23) return 1;
        ++p.timer;
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    DrawBlade(Point(p.x, p.y, p.z), p.angle, p.stretch, p.size);
    return 0;
}

int32_t RoomM318_ArcingSparks(int32_t mode, void* record, intptr_t, int32_t) {
    auto& at = *static_cast<GteShortVector*>(record);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_CREATE) {
        at = OnFloor(RoomAttack_Player(1));
        return RoomAttack_List(sizeof(RenderArcingEffect), 12, RoomM318_ArcingSparkCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 32, 32, 32);
        return 0;
    }
    // A spark every second step with a life of 24 steps means about 12 alive at once, which is
    // what the list holds. The last starts at age 39 and is done before the task ends at 70.
    if ((age & 1) != 0 && age < 40) {
        if (auto* p = RoomAttack_Take<RenderArcingEffect>()) {
            p->x = S16(at.vx + R() % 400 - 200);
            p->y = S16(at.vy - 800);
            p->z = S16(at.vz + R() % 400 - 200);
            p->velocity_y = S16((R() & 7) + 42);
        }
    }
    return age >= 70 ? FIELDFX_TASK_END : 0;
}

int32_t RoomM318_ArcingSparkCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RenderArcingEffect*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        p.y = S16(p.y + p.velocity_y);
        // The fall slows by 1 a step through age 18 and then keeps its speed. A spark that starts
        // at 42 is down to about 24 by then.
        if (age <= 18) p.velocity_y = S16(p.velocity_y - 1);
        return age > 23 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // Adding the position gives sparks different starting angles, and the falling y adds to the
    // spin as well.
    const GteRotation spin = Turn(0, 0, p.x + p.y + 32 * age);
    RoomAttack_Quads(Point(p.x, p.y, p.z), 4096, 4096, 96 + Cells() * (age / 6), RoomAttack_Clut(16), 1,
                     rsin(2048 * age / 24) / 128, &spin);
    return 0;
}

// ---- Shake burst and star flares ----

int32_t RoomM318_StarFlare(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RenderSparkEmitter*>(record);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_CREATE) {
        // The phase is a global that moves on a third of a turn with each flare created, so three
        // flares in a row stand evenly around the owner, 300 out and 100 up. It is not reset here
        // and carries over to the next use.
        r.phase = g_RoomM318StarFlarePhase;
        g_RoomM318StarFlarePhase += 1365;
        const GteShortVector owner = RoomAttack_OwnerModel();
        r.position = Point(owner.vx + rcos(r.phase) * 300 / 4096, owner.vy - 100, owner.vz + rsin(r.phase) * 300 / 4096);
        return 0;
    }
    if (mode == FIELDFX_TASK_STEP) return age > 7 ? FIELDFX_TASK_END : 0;
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 60, -1, -1);
    // Grows from 2048 at age 0 to 5632 at age 7, the last age before the step ends the flare. The
    // ring keeps a fixed scale of 4096, so the stars spread past it.
    const int32_t s = 512 * age + 2048;
    const RenderColor a = FieldFx_TrackColor(g_RoomM318StarFlareColorTrackA, age);
    FieldFx_DrawStarFan(&r.position, 500, 500, 16, &g_RoomM318ZeroSpin, s, s, &a, nullptr, 128, 1);
    FieldFx_DrawRingBand(&r.position, 410, 500, 20, &g_RoomM318ZeroSpin, 4096, 4096, nullptr, &a, 128, 3);
    const RenderColor b = FieldFx_TrackColor(g_RoomM318StarFlareColorTrackB, age);
    FieldFx_DrawStarFan(&r.position, 500, 100, 16, &g_RoomM318ZeroSpin, s, s, &b, nullptr, 128, 1);
    return 0;
}

int32_t RoomM318_ShakeBurst(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomShakeBurstPoint*>(record);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_CREATE) {
        const GteShortVector at = RoomAttack_Player(0);
        r = RoomShakeBurstPoint{at.vx, at.vy, at.vz};
        RoomAttack_LaunchOwner();
        TableSounds(1521, 1522);
        return RoomAttack_List(sizeof(RoomShakeBurstParticle), 20, RoomM318_ShakeBurstParticleCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 16, 32, 32);
        return 0;
    }
    // Same order as in RoomM318_ShakeSweep: held through age 38, colours reset at 39, hit at 40.
    if (age < 39) Battle_HaltOnPositiveX();
    // One particle a step, offset by -256 to 255 on each axis. When the 20 slots are full, that
    // step's particle is left out. One from age 20 lives 32 steps, to age 52, and the task ends at
    // 53.
    if (age <= 20) {
        if (auto* p = RoomAttack_Take<RoomShakeBurstParticle>()) {
            p->x = S16(r.x + (R() & 511) - 256);
            p->y = S16(r.y + (R() & 511) - 256);
            p->z = S16(r.z + (R() & 511) - 256);
        }
    }
    if (age == 39) Battle_InitEntityColors();
    if (age == 40) RoomAttack_Hit(kHitCounter);
    return age > 52 ? FIELDFX_TASK_END : 0;
}

int32_t RoomM318_ShakeBurstParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomShakeBurstParticle*>(data);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_STEP) {
        p.x = S16(p.x + (R() & 7) - 3);
        p.z = S16(p.z + (R() & 7) - 3);
        p.y = S16(p.y + (R() & 3));
        return age >= 32 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteRotation spin = Turn(0, 0, 12 * age);
    const RenderColor colour = FieldFx_TrackColor(g_RoomM318ShakeBurstParticleColorTrack, age);
    // Size grows from 4096 to 8064 at age 31, and the texture cell moves on every six frames, from
    // offset 2 up to 7.
    RoomAttack_Quads(Point(p.x, p.y, p.z), 128 * (age + 32), 128 * (age + 32), 160 + Cells() * (age / 6 + 2),
                     RoomAttack_Clut(48), 1, 128, &spin, &colour);
    return 0;
}

// ---- Twin ribbon ----

namespace {

// The ribbon pair of `joint`: joint 8's tip and fork mirrored in x.
void RibbonPair(int32_t joint, FieldTrailPair* root_history, FieldTrailPair* fork_history, uint32_t root_count,
                uint32_t fork_count) {
    // Fork x is 0, so in practice the mirror changes only the tip, which sits at 41 for joint 8
    // and at -41 for the other arm.
    const int32_t mirror = joint == 8 ? -1 : 1;
    const GteShortVector tip_local = Point(mirror * g_RoomM318TwinRibbonTip.vx, g_RoomM318TwinRibbonTip.vy,
                                           g_RoomM318TwinRibbonTip.vz);
    const GteShortVector fork_local = Point(mirror * g_RoomM318TwinRibbonFork.vx, g_RoomM318TwinRibbonFork.vy,
                                            g_RoomM318TwinRibbonFork.vz);
    const GteShortVector root = Joint(joint, g_RoomM318TwinRibbonRoot);
    const GteShortVector tip = Joint(joint, tip_local);
    const GteShortVector fork = Joint(joint, fork_local);
    // Both trails share the tip and the colour on that side, so they join into one ribbon there.
    // The histories come from the caller's record because they must last from frame to frame.
    FieldFx_DrawHistoryTrail(&root, &tip, root_count, &g_RoomM318TwinRibbonColorA, &g_RoomM318TwinRibbonColorB, 128,
                             root_history, 1);
    FieldFx_DrawHistoryTrail(&fork, &tip, fork_count, &g_RoomM318TwinRibbonColorC, &g_RoomM318TwinRibbonColorB, 128,
                             fork_history, 1);
}

// Counts from 1000 up clear the history's entries instead of drawing.
constexpr uint32_t kClearRoot = 1004, kClearFork = 1006;

}  // namespace

int32_t RoomM318_TwinRibbon(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<RoomTwinRibbon*>(record);
    const int32_t age = Age();
    if (mode == FIELDFX_TASK_CREATE) {
        r.boneA = 6;
        r.boneB = 19;
        r.timer = 0;
        // Empties the four histories first, so that the first visible ribbon does not stretch back
        // to old points.
        RibbonPair(8, r.trailA, r.trailC, kClearRoot, kClearFork);
        RibbonPair(21, r.trailB, r.trailD, kClearRoot, kClearFork);
        return RoomAttack_List(sizeof(RoomTwinRibbonPulse), 16, RoomM318_TwinRibbonPulseCallback);
    }
    if (mode == FIELDFX_TASK_STEP) {
        ++r.timer;
        // Read again on each step, from the argument if there is one and otherwise from the shared
        // script argument. That is how a later command can stop a ribbon that is already running.
        const int32_t stop = argument != 0 ? reinterpret_cast<const RoomTwinRibbonParams*>(argument)->stop
                                           : g_RoomM318ScriptArg2.stop;
        // Returning before the spawn lets the list drain: no new pulses appear, and those left are
        // gone after six steps at most.
        if (stop != 0) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        if (auto* p = RoomAttack_Take<RoomTwinRibbonPulse>()) {
            // The timer was raised just before, so the first pulse comes from boneB and they
            // alternate from then on.
            const GteShortVector at = Joint((r.timer & 1) == 0 ? r.boneA : r.boneB, g_RoomM318TwinRibbonShed);
            p->x = uint16_t(at.vx);
            p->y = uint16_t(at.vy);
            p->z = uint16_t(at.vz);
            p->delay = 0;
            p->age = 0;
        }
        return 0;
    }
    LoadView();
    RoomAttack_SpriteBlock(64, 4, 3, 1, 11, 0, 48, 64, 64);
    const bool odd = (age & 1) != 0;
    // Odd frames are large and dimmer (12288 at 100), even ones small and brighter (6144 at 140),
    // which gives the glow its pulse.
    const int32_t s = odd ? 12288 : 6144;
    RoomAttack_Quads(Joint(0, g_RoomM318TwinRibbonRoot), s, s, 0, RoomAttack_Clut(0, -1, 2), 3, odd ? 100 : 140);
    RibbonPair(8, r.trailA, r.trailC, 4, 6);
    RibbonPair(21, r.trailB, r.trailD, 4, 6);
    RoomAttack_SpriteBlock(32, 2, 3, 0, 3, -1, 16, 32, 32);
    return 0;
}

int32_t RoomM318_TwinRibbonPulseCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomTwinRibbonPulse*>(data);
    // A nonzero delay holds back both movement and drawing. The spawner sets it to 0, so its
    // pulses run at once.
    if (p.delay != 0) return 0;
    if (mode == FIELDFX_TASK_STEP) {
        ++p.age;
        p.y = uint16_t(p.y - ((R() & 7) + 5));
        p.x = uint16_t(p.x + (R() & 7) - 3);
        p.z = uint16_t(p.z + (R() & 7) - 3);
        return p.age > 5 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // A quarter turn over six steps shrinks the pulse from 2048 and dims it from 64, both towards
    // 0.
    const int32_t c = rcos(1024 * p.age / 6);
    // The coordinates are stored unsigned, so they must go back through int16_t: -20 is held as
    // 65516 and would otherwise land far away.
    RoomAttack_Quads(Point(int16_t(p.x), int16_t(p.y), int16_t(p.z)), c / 2, c / 2, 104 + Cells() * (p.age & 3),
                     uint16_t(GetClut(16, g_FieldFxPaletteTable[3])), 1, c / 64);
    return 0;
}
