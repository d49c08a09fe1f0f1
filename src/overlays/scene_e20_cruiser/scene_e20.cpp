// Event scene E20's hover orb. The orb wanders: a random point above the
// floor, a sine-eased glide there, a pause; its aim follows the player.
// A command pending at the end of a pause sends it on a commanded glide to
// the slot's target while its aim swings to the slot's floor spot; then it
// flashes, its beam grows to the spot, and a glow and sparks burst there,
// striking a player within reach. Once the owner's command value falls to
// 499999 or below the orb fades and ends.
#include "scene_e20_cruiser/scene_e20.h"

#include <algorithm>

#include "asset/resident.h"
#include "entity/entity.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/effect_packets.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "math/geometry.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_module.h"

const uint16_t g_SceneE20HoverOrbScript[] = {5, 0, 0, 1, 6, 103, 4, 2, 0, 2, 0, 0, 0, 0, 0};

// The pointer SceneE20_CommandEffectSlot returns is what the controller receives as `argument`,
// which ties an orb to the slot its script commanded.
const FieldFxTaskProgram g_SceneE20HoverOrbProgram = {
    {{SceneE20_HoverOrbController}, {sizeof(SceneE20TrailEffect)}},
    SceneE20_CommandEffectSlot,
    g_SceneE20HoverOrbScript,
};

SceneEffectSlot g_SceneE20EffectSlots[kSceneE20EffectSlots];
// One count for the whole module: while it runs, no orb can strike, and the step of each live orb
// takes one off it.
int32_t g_SceneE20HoverOrbHitCooldown;
FieldTexturedModel* g_SceneE20HoverOrbModel;

const RenderColor g_SceneE20OrbBeamColor = {70, 200, 100};
const RenderColor g_SceneE20OrbEdgeColor = {0, 50, 100};
const RenderColor g_SceneE20OrbFlashColorOdd = {200, 50, 0};
const RenderColor g_SceneE20OrbFlashColorEven = {120, 10, 170};
const RenderColor g_SceneE20FlareGlowColor = {200, 50, 10};
const RenderColor g_SceneE20FlareStreakColor = {128, 128, 128};
FieldFxTrackStore g_SceneE20FlareColorTrack = {
    {0, 0}, {{200, 240, 240, 8, 0, 0}, {200, 0, 0, 8, 0, 0}, {0, 0, 0, 0, 0, 0}}};

namespace {

// The ribbon runs this far ahead of and behind the orb, 280 units in all; the beam and the flash
// start from its front end.
constexpr int32_t kRibbonHalf = 140;
constexpr int32_t kStrikeRadius = 66;
constexpr int32_t kHitCooldown = 116;
constexpr int32_t kHitCounter = 47;
constexpr int32_t kFadeThreshold = 499999;
constexpr int32_t kWanderHeight = 600;
constexpr uint32_t kHistoryClear = 1006;
constexpr int32_t kSparks = 12;
constexpr int32_t kGlideSound = 1535;
constexpr int32_t kFireSound = 1536;

// Keeps the low 16 bits, so a value outside -32768 to 32767 wraps: 40000 becomes -25536.
int16_t S16(int32_t v) { return static_cast<int16_t>(v); }

GteShortVector Add(const GteShortVector& a, const GteShortVector& b) {
    return GteShortVector{S16(a.vx + b.vx), S16(a.vy + b.vy), S16(a.vz + b.vz), 0};
}

// mix(a, b, s) = (a x (4096 - s) + b x s) / 4096 per component.
GteShortVector Mix(const GteShortVector& a, const GteShortVector& b, int32_t s) {
    // The weights add up to 4096. From 0 to 1000 with s = 2896 the result is 1000 x 2896 / 4096 =
    // 707.
    GteShortVector out{};
    LoadAverageShort12(&a, &b, 4096 - s, s, &out);
    out.pad = 0;
    return out;
}

// A negative distance gives the point behind, which is how the ribbon's tail is found.
GteShortVector Along(const GteShortVector& rotation, int32_t distance) {
    GteShortVector angles = rotation, out{};
    FieldFx_AnglesToVector(&angles, S16(distance), &out);
    out.pad = 0;
    return out;
}

// The sine ease at `timer` of a glide of `duration` frames; a duration below
// 1 (a slot whose duration was never set) acts as 1.
int32_t Ease(int32_t timer, int32_t duration) { return rsin(1024 * timer / std::max(duration, 1)); }

void SoundAt(int32_t id, int32_t tag, const GteShortVector& at) { Asset_Find08w(id, tag, at.vx, at.vy, at.vz); }

// Zeroing the timer with the phase matters: the timed phases count up before testing, so their
// first step sees 1, and the sounds and the flash depend on that.
void SetPhase(SceneE20TrailEffect& r, int16_t phase) {
    r.phase = phase;
    r.timer = 0;
}

// A particle at `at` when a record is free.
SceneE20Particle* Emit(int16_t kind, const GteShortVector& at, const GteShortVector& velocity) {
    // Null when all records are in use; a caller that goes on to change the particle must test for
    // it.
    auto* p = RoomAttack_Take<SceneE20Particle>();
    if (p == nullptr) return nullptr;
    *p = SceneE20Particle{at, velocity, kind, 0};
    p->position.pad = 0;
    return p;
}

// The strike: the owner's phase status byte, the hit where it counts, the
// cooldown in any case.
void Strike() {
    FieldActor* owner = RoomAttack_Owner();
    if (owner != nullptr && owner->state != nullptr) {
        // The three bits can hold 0 to 7, but only phases 0 to 5 have their status byte written.
        const uint32_t k = (owner->state->core_flags >> kFieldActorPhaseShift) & 7;
        if (k <= 5) *FieldActorState_PhaseByte(owner->state, k) = 2;
    }
    RoomAttack_Hit(kHitCounter);
    g_SceneE20HoverOrbHitCooldown = kHitCooldown;
}

bool OwnerFading() {
    const FieldActor* owner = RoomAttack_Owner();
    return owner != nullptr && owner->state != nullptr && owner->state->control10 <= kFadeThreshold;
}

// With zero depth and coordinates GetTPage adds only the blend bits, so they join slot 11's page
// without disturbing its position.
uint16_t Slot11Page(int32_t mode) { return uint16_t(GetTPage(0, mode, 0, 0) | FieldFx_TexturePage(11)); }

}  // namespace

void SceneE20_ResetModule() {
    for (SceneEffectSlot& s : g_SceneE20EffectSlots) s = SceneEffectSlot{};
    g_SceneE20HoverOrbHitCooldown = 0;
    g_SceneE20HoverOrbModel = nullptr;
}

intptr_t SceneE20_CommandEffectSlot(int32_t command, intptr_t index, intptr_t value, intptr_t z) {
    // The unsigned cast turns a negative index into a huge one, so this single test rejects both
    // ends.
    if (static_cast<uintptr_t>(index) > 3) return 0;
    SceneEffectSlot& s = g_SceneE20EffectSlots[index];
    // Set for every command, so 2, 4 and even an unknown number call the orb; only command 1 takes
    // the mark back.
    s.pending = 1;
    switch (command) {
    case 1:
    case 3:
        // Y grows downward, so this lies 600 to 1111 units above the floor: with the floor at 0,
        // between -600 and -1111.
        s.target = GteShortVector{S16(int32_t(value)), S16(g_RoomFloorY - kWanderHeight - (RoomAttack_Rand() & 511)),
                                  S16(int32_t(z)), 0};
        if (command == 1) s.pending = 0;  // the destination is stored without calling the orb
        break;
    case 2:
        s.position = GteShortVector{S16(int32_t(value)), S16(g_RoomFloorY), S16(int32_t(z)), 0};
        break;
    case 4:
        s.duration = int32_t(value);
        break;
    default:
        break;
    }
    return reinterpret_cast<intptr_t>(&s);
}

// Runs one orb. Wander, Glide and Pause form a loop; a pending command leaves it at the end of
// Pause for Commanded, Fire and Strike, which lead back to Wander. Fade can cut in from any phase
// and ends the task. The step moves the orb first and then derives aim, ribbon and brightness,
// which the draw only reads.
int32_t SceneE20_HoverOrbController(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<SceneE20TrailEffect*>(record);
    // Null before the first valid initialize command, or after one whose
    // index was above 3.
    auto* slot = reinterpret_cast<SceneEffectSlot*>(argument);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r.phase = r.timer = 0;
        r.alpha = 128;
        // A command given before the orb existed loses its call, but the target, spot and duration
        // it stored stay in the slot.
        if (slot != nullptr) slot->pending = 0;
        const FieldActor* owner = RoomAttack_Owner();
        const GteShortVector start = owner != nullptr ? GteShortVector{owner->render_object.target_x,
                                                                       owner->render_object.target_y,
                                                                       owner->render_object.target_z, 0}
                                                      : GteShortVector{};
        r.position = r.previousPosition = r.target = start;
        // What the first draw or a slotless first step could read.
        r.endpoint = r.commandedEndpoint = r.previousEndpoint = r.trailHead = r.trailTail = start;
        r.rotation = GteShortVector{};
        r.duration = 1;
        r.spare[0] = r.spare[1] = 0;
        g_SceneE20HoverOrbModel = RoomLib_ModuleModel(kSceneE20OrbModelKey);
        FieldFx_DrawHistoryTrail(&r.position, &r.position, kHistoryClear, &g_SceneE20OrbBeamColor,
                                 &g_SceneE20OrbEdgeColor, 128, r.history, 1);
        // A full shot uses 14 of the 32 records: one flash, one glow and 12 sparks.
        return RoomAttack_List(sizeof(SceneE20Particle), 32, SceneE20_FlareParticle);
    }
    if (mode == FIELDFX_TASK_STEP) {
        switch (r.phase) {
        case kSceneE20Wander:
            if (slot == nullptr) {
                // No slot yet: the orb stays where it is, facing the player.
                r.endpoint = RoomAttack_Player(1);
                break;
            }
            // Drops calls that arrived during Commanded, Fire or Strike. Only a command given
            // after this step, during the glide or the pause, is still pending when the pause
            // ends.
            slot->pending = 0;
            // X and z fall between -1024 and 1023 around the field's origin, not around the orb.
            r.target.vx = S16((RoomAttack_Rand() & 2047) - 1024);
            r.target.vy = S16(g_RoomFloorY - kWanderHeight - (RoomAttack_Rand() & 511));
            r.target.vz = S16((RoomAttack_Rand() & 2047) - 1024);
            r.target.pad = 0;
            r.endpoint = RoomAttack_Player(1);
            // Between 6 and 21 steps.
            r.duration = S16((RoomAttack_Rand() & 15) + 6);
            SetPhase(r, kSceneE20Glide);
            break;
        case kSceneE20Glide: {
            ++r.timer;
            if (r.timer == 1 && (RoomAttack_Rand() & 1) != 0) {
                SoundAt(kGlideSound, FieldFx_GetOwnerProgress(), r.position);
            }
            // Blends from the fixed start point rather than the current position, so rounding does
            // not build up. At step 5 of 10 the ease is rsin(512) = 2896, about 71 percent of the
            // way; at step 10 it is 4096, exactly the target.
            r.position = Mix(r.previousPosition, r.target, Ease(r.timer, r.duration));
            r.endpoint = RoomAttack_Player(1);
            if (r.timer >= r.duration) SetPhase(r, kSceneE20Pause);
            break;
        }
        case kSceneE20Pause:
            ++r.timer;
            r.endpoint = RoomAttack_Player(1);
            if (r.timer >= 4) {
                // The next glide, wandering or commanded, starts from here; without this the orb
                // would jump back to its old start.
                r.previousPosition = r.position;
                // Wander is the default; the branch below replaces it when a command is waiting.
                SetPhase(r, kSceneE20Wander);
                if (slot != nullptr && slot->pending != 0) {
                    slot->pending = 0;
                    SetPhase(r, kSceneE20Commanded);
                    r.target = slot->target;
                    r.commandedEndpoint = slot->position;
                    // The swing starts from the player's position the orb was just aiming at, so
                    // the aim does not snap to the floor spot.
                    r.previousEndpoint = r.endpoint;
                    // A duration of 0 is harmless: Ease treats it as 1, so the orb reaches the
                    // target and moves on to Fire in a single step.
                    r.duration = S16(slot->duration);
                }
            }
            break;
        case kSceneE20Commanded: {
            ++r.timer;
            if (r.timer == 1) SoundAt(kGlideSound, FieldFx_GetOwnerProgress(), r.position);
            const int32_t s = Ease(r.timer, r.duration);
            r.position = Mix(r.previousPosition, r.target, s);
            r.endpoint = Mix(r.previousEndpoint, r.commandedEndpoint, s);
            if (r.timer >= r.duration) {
                r.previousPosition = r.position;
                SetPhase(r, kSceneE20Fire);
            }
            break;
        }
        case kSceneE20Fire:
            ++r.timer;
            if (r.timer == 1) {
                // The particle's velocity field carries the orb's rotation here; the flash never
                // moves and uses it to turn its quads. The rotation is the previous step's, since
                // this step's is computed after the switch.
                Emit(kSceneE20Flash, Add(r.position, Along(r.rotation, kRibbonHalf)), r.rotation);
                SoundAt(kFireSound, 128, r.position);
            }
            // Fire never changes the endpoint, so the burst lands on the spot the commanded glide
            // ended on.
            if (r.timer >= 4) {
                SetPhase(r, kSceneE20Strike);
                Emit(kSceneE20Glow, r.endpoint, r.rotation);
                for (int32_t i = 0; i < kSparks; ++i) {
                    SceneE20Particle* p = Emit(kSceneE20Spark, r.endpoint, GteShortVector{});
                    if (p == nullptr) continue;
                    // With a non-negative random number, x and z run from -35 to 34 and y from 0
                    // to -69, which is upward.
                    p->velocity.vx = S16(RoomAttack_Rand() % 70 - 35);
                    p->velocity.vy = S16(-(RoomAttack_Rand() % 70));
                    p->velocity.vz = S16(RoomAttack_Rand() % 70 - 35);
                }
            }
            break;
        case kSceneE20Strike:
            ++r.timer;
            // Tested on each of the phase's eight steps, so a player who walks into the burst late
            // is still struck; the cooldown then blocks a second hit.
            if (g_SceneE20HoverOrbHitCooldown == 0 && FieldFx_IsPlayerWithinRadius(&r.endpoint, kStrikeRadius) != 0) {
                Strike();
            }
            if (r.timer > 7) SetPhase(r, kSceneE20Wander);
            break;
        case kSceneE20Fade:
            ++r.timer;
            // Falls from 93 on the first step to 0 on the 32nd, where the task ends, so the orb is
            // gone from view before it is removed.
            r.alpha = S16(96 - 3 * r.timer);
            if (r.timer >= 32) return FIELDFX_TASK_END;
            break;
        default:
            break;
        }
        // Pulses between 96 and 160 over 128 frames. The low point, -4096 / 128 + 128 = 96, just
        // meets the draw's opaque test, so only a fading orb is drawn semi-transparent.
        if (r.phase != kSceneE20Fade) r.alpha = S16(rsin(32 * age) / 128 + 128);
        // The rotation must be computed before the ribbon ends, which are placed along it.
        FieldFx_CalculateLookAngles(&r.position, &r.endpoint, &r.rotation);
        r.trailHead = Add(r.position, Along(r.rotation, kRibbonHalf));
        r.trailTail = Add(r.position, Along(r.rotation, -kRibbonHalf));
        // Comes after the switch, so the fade's own count starts on the next step. The phase test
        // keeps a running fade from being restarted every step.
        if (OwnerFading() && r.phase != kSceneE20Fade) SetPhase(r, kSceneE20Fade);
        // A strike made in this same step already loses one here, going from 116 to 115.
        if (g_SceneE20HoverOrbHitCooldown > 0) --g_SceneE20HoverOrbHitCooldown;
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    FieldFx_LoadCameraView();
    RoomAttack_SpriteBlock(32, 32, 3, 0, 3, 0, 4, 32, 32);
    const RenderColor* flash = (age & 1) != 0 ? &g_SceneE20OrbFlashColorOdd : &g_SceneE20OrbFlashColorEven;
    if (r.phase == kSceneE20Fire) {
        // The beam grows by a quarter of the distance per step: timer 1 draws 1024 / 4096 of the
        // way to the spot, timer 3 three quarters.
        const GteShortVector p = Mix(r.trailHead, r.endpoint, 1024 * r.timer);
        FieldFx_DrawGlowLine(&r.trailHead, &p, flash, flash, 128, 128, 1);
    } else if (r.phase == kSceneE20Strike) {
        // The full beam dims along a quarter cosine: the two ends go from 64 and 128 at timer 0 to
        // 12 and 24 at timer 7.
        const int32_t c = rcos(128 * r.timer);
        FieldFx_DrawGlowLine(&r.trailHead, &r.endpoint, flash, flash, c / 64, c / 32, 1);
    }
    if (r.alpha != 0) {
        const bool opaque = r.alpha >= 96;
        RoomAttack_SpriteBlock(-1, -1, 3, 1, 11, -1, -1, -1, -1);
        FieldFx_ModelSetTexture(Slot11Page(opaque ? 255 : 1), RoomAttack_Clut(0, -1, 2));
        FieldFx_ModelSetSemiTrans(opaque ? 0 : 1);
        GteMatrix m{};
        RotMatrixYXZ(&r.rotation, &m);
        // 4096 is full size, so the model is drawn at a quarter of its scale.
        const GteVector scale{1024, 1024, 1024, 0};
        ScaleMatrix(&m, &scale);
        m.t[0] = r.position.vx;
        m.t[1] = r.position.vy;
        m.t[2] = r.position.vz;
        // An orb model missing from the archive is not drawn; its ribbon
        // and beam are.
        RoomFx_DrawModelTinted(g_SceneE20HoverOrbModel, &m, r.alpha);
        FieldFx_DrawHistoryTrail(&r.trailHead, &r.trailTail, 6, &g_SceneE20OrbBeamColor, &g_SceneE20OrbEdgeColor,
                                 r.alpha, r.history, 1);
        RoomAttack_SpriteBlock(-1, -1, 3, 1, 11, -1, 51, -1, -1);
        // Odd frames drop to three quarters, so the halo flickers: an alpha of 128 alternates with
        // 96.
        const int32_t intensity = (age & 1) != 0 ? r.alpha * 3 / 4 : r.alpha;
        RoomAttack_Quads(r.position, 8192, 8192, 6, RoomAttack_Clut(0, -1, 5), 3, intensity, nullptr,
                         &g_SceneE20OrbBeamColor);
    }
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 11, -1, -1);
    return 0;
}

// Steps and draws all three kinds. A step returns 1 when the particle's life is over: after 16
// steps for the flash and the glow, after 20 for a spark.
int32_t SceneE20_FlareParticle(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<SceneE20Particle*>(data);
    const int32_t t = p.timer;
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.kind) {
        case kSceneE20Flash:
        case kSceneE20Glow:
            ++p.timer;
            return p.timer > 15 ? 1 : 0;
        case kSceneE20Spark:
            ++p.timer;
            // Moves with the old velocity before changing it. The integer 59 / 60 drag takes
            // exactly 1 off any x or z speed from 1 to 60, so 35 becomes 34. Y gains 1 per step as
            // gravity and changes sign at or below the floor.
            p.position = Add(p.position, p.velocity);
            p.velocity.vx = S16(p.velocity.vx * 59 / 60);
            p.velocity.vz = S16(p.velocity.vz * 59 / 60);
            // A bounce off the floor height.
            p.velocity.vy = S16(p.position.vy < g_RoomFloorY ? p.velocity.vy + 1 : -(p.velocity.vy + 1));
            return p.timer > 19 ? 1 : 0;
        default:
            return 0;
        }
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    switch (p.kind) {
    case kSceneE20Flash: {
        RoomAttack_SpriteBlock(32, 32, 3, 1, 11, -1, -1, 32, 32);
        FieldFx_LoadCameraView();
        const RenderColor colour = FieldFx_TrackColor(g_SceneE20FlareColorTrack, t);
        const GteRotation turn{p.velocity.vx, p.velocity.vy, p.velocity.vz, 1};
        // Grows along a quarter sine from 0 at t = 0 to almost 3 x 4096 at t = 15.
        const int32_t scale = 3 * rsin(64 * t);
        RoomAttack_Quads(p.position, scale, scale, 4, RoomAttack_Clut(0, -1, 4), 1, 128, &turn, &colour);
        // The streak lasts the first half of the flash. Each 32-wide texture cell shows for two
        // frames, at offsets 0, 32, 64 and 96, while the brightness falls from 128 to 98.
        if (t < 8) {
            FieldFx_DrawRotatedQuad(&p.position, &turn, 500, 360, 32 * (t / 2), 64, 31, 31, RoomAttack_Clut(0, -1, 3),
                                    &g_SceneE20FlareStreakColor, &g_SceneE20FlareStreakColor,
                                    S16(rcos(64 * t) / 32), 1);
        }
        break;
    }
    case kSceneE20Glow: {
        RoomAttack_SpriteBlock(32, 32, 3, 0, 3, -1, -1, 32, 32);
        // Eight sprite cells, two frames each, cover the 16 frames of the glow.
        RoomAttack_Quads(p.position, 8192, 8192, 96 + g_FieldFxSpriteParams.parameter02 * (t / 2),
                         RoomAttack_Clut(0, -1, 0), 1, 128);
        RoomAttack_SpriteBlock(-1, -1, 3, 1, 11, -1, -1, -1, -1);
        // The halo shrinks from 16384 towards 8192 while its intensity rises from 0 to 128 at t =
        // 8 and falls again.
        const int32_t scale = 8192 + 4 * (rcos(64 * t) / 2);
        RoomAttack_Quads(p.position, scale, scale, 6, RoomAttack_Clut(0, -1, 5), 3, rsin(128 * t) / 32, nullptr,
                         &g_SceneE20FlareGlowColor);
        break;
    }
    case kSceneE20Spark: {
        FieldFx_LoadCameraView();
        // Squeezes the spark's 20 frames into the 16 the flash uses on the same track: t = 19
        // reads time 15.
        const RenderColor colour = FieldFx_TrackColor(g_SceneE20FlareColorTrack, 16 * t / 20);
        FieldFx_DrawPointTile(&p.position, &colour, 128, 1);
        break;
    }
    default:
        break;
    }
    return 0;
}
