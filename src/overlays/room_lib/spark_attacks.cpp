// The spark attacks.
#include "room_lib/spark_attacks.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "asset/resident.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fieldfx/effect_packets.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "room_lib/room_lib.h"

// Word 0 is the flight speed that the seeker's step reads through its argument, and word 1 is the
// yaw spread that the controller reads through its own.
int32_t g_RoomJointSprayArgs[2];
// The burst orb controller rewrites this on each step, and the orb's burst reads it when it throws
// sparks and when it draws. A burst therefore follows the owner's present heading, not the one at
// the throw.
int16_t g_RoomBurstOrbHeading;
// One pointer serves every running beam. It may be null, in which case the beam runs on and
// DrawModel draws nothing.
FieldTexturedModel* g_RoomBeamSparkAsset;

namespace {

const uint16_t s_BeamSparkScript[] = {5, 0, 0, 1, 6, 45, 4, 46, 0, 2, 0, 0, 4, 8, 0, 0, 0, 0};
const uint16_t s_BurstOrbScript[] = {5, 0, 0, 1, 6, 44, 2, 1, 0, 4, 46, 0, 2, 0, 0, 4, 8, 0, 0, 0, 0};
const uint16_t s_JitterSparkScript[] = {5, 0, 0, 1, 6, 37, 4, 62, 0, 1, 0, 1, 2, 0, 0, 0, 0, 0};
const uint16_t s_JointSprayScript[] = {5, 0, 0, 1, 6, 50, 4, 16, 0, 2, 0, 0, 0, 0, 0};

// The distance between two animation frames. The draws multiply it by a frame number and add the
// first frame's cell, so it has to be read after the sprite block for that draw has been set.
int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
GteShortVector At(const RoomAttackParticle& p) { return RoomAttack_At(p); }
void Move(RoomAttackParticle& p) { RoomAttack_Move(p); }
void Damp(RoomAttackParticle& p, int32_t num, int32_t den) { RoomAttack_Damp(p, num, den); }
// Counts before it compares: from timer 0, Tick(p, 16) is true on the 16th step, and the draws see
// timers up to 15. The particle steps return the result directly, and true ends the particle.
bool Tick(RoomAttackParticle& p, int32_t frames) { return ++p.timer >= frames; }

// Velocities are cut to 16 bits, and w, vw and the timer start at 0. A caller that needs a spin in
// w or a fall rate in vw writes it after the copy.
RoomAttackParticle Spark(const GteShortVector& at, int32_t vx, int32_t vy, int32_t vz, int16_t state) {
    return RoomAttackParticle{at.vx, at.vy, at.vz, 0, RoomS16(vx), RoomS16(vy), RoomS16(vz), 0, state, 0};
}
// When the list has no free record the particle is simply left out.
void Add(const RoomAttackParticle& p) {
    if (auto* slot = RoomAttack_Take<RoomAttackParticle>()) *slot = p;
}

// ---- Beam spark ----

enum : int16_t { kBeamReach, kBeamFlare, kBeamBurn, kBeamFade };

// A null argument reads as all zeros: the beam then aims at x = 0, z = 0 and burns for one frame.
const RoomBeamSparkParams& BeamParams(intptr_t argument) {
    static const RoomBeamSparkParams kNone{};
    const auto* p = reinterpret_cast<const RoomBeamSparkParams*>(argument);
    return p != nullptr ? *p : kNone;
}

// A flat grey line from the projected mouth to the projected tip, added on
// the picture at the tip's depth; nothing when the tip lies outside 1-4095.
void DrawBeamLine(const GteShortVector& from, const GteShortVector& to, int32_t brightness) {
    if (!FieldFx_LoadCameraView()) return;
    int32_t sxy0 = 0, sxy1 = 0, p = 0, flag = 0;
    RotTransPers(&from, &sxy0, &p, &flag);
    const int32_t depth = RotTransPers(&to, &sxy1, &p, &flag);
    if (depth < 1 || depth > 4095) return;
    OT_TYPE* entry = FieldFx_OrderingEntry(depth);
    if (entry == nullptr) return;
    auto* line = reinterpret_cast<LINE_F2*>(FieldFx_ReservePackets(int32_t(sizeof(LINE_F2))));
    if (line == nullptr) return;
    std::memset(line, 0, sizeof *line);
    SetLineF2(line);
    line->r0 = line->g0 = line->b0 = uint8_t(brightness);
    // The projected point comes packed in one word, x in the low half and y in the high half. Both
    // are signed, so a point left of or above the screen stays negative.
    line->x0 = RoomS16(sxy0 & 0xFFFF);
    line->y0 = RoomS16(sxy0 >> 16);
    line->x1 = RoomS16(sxy1 & 0xFFFF);
    line->y1 = RoomS16(sxy1 >> 16);
    FieldFx_LinkBlendedPacket(entry, line, 1);
}

FieldTexturedModel* FindModel(uint32_t key) {
    void* archive = g_GameState.loaded_scene_archive;
    if (archive == nullptr) return nullptr;
    return FieldFx_FindEffectModel(archive, key, Asset_DataBlockBytes(archive));
}

// The colours are saved before scaling and put back after the draw. Without that, each frame would
// scale the result of the frame before and the model would drift away from its own colours.
void DrawModel(FieldTexturedModel* model, const GteShortVector& angles, int32_t scale, const GteShortVector& at,
               int32_t colour_scale, uint16_t clut) {
    if (model == nullptr) return;
    FieldFx_ModelSetTexture(FieldFx_TexturePage(3), clut);
    FieldFx_ModelSetSemiTrans(1);
    const GteVector s{scale, scale, scale, 0};
    GteMatrix m{};
    GteShortVector rot = angles;
    rot.pad = 0;
    FieldFx_LoadRotationMatrix(&rot, &s, &m);
    m.t[0] = at.vx;
    m.t[1] = at.vy;
    m.t[2] = at.vz;
    FieldFx_ModelSaveColors(model);
    FieldFx_ModelScaleColors(model, uint16_t(colour_scale));
    FieldFx_ModelDraw(model, &m);
    FieldFx_ModelRestoreColors(model);
}

// ---- Burst orb ----

enum : int16_t { kOrb, kBurst, kOrbSpark, kOrbEmber, kOrbGlint, kOrbFlash };
// The orb and the damped sparks both start from this joint with the same offset, so the sparks
// appear where the orb leaves.
constexpr int32_t kOrbJoint = 7;

// Turns a joint's yaw into the angle that the spark code uses, where x goes with rcos and z with
// rsin and 4096 is a full turn. Yaw 0 gives 1024, which points along +z; yaw 1024 gives 0, which
// points along +x.
int32_t Heading(int32_t joint) { return 1024 - RoomAttack_JointAngles(joint).vy; }

}  // namespace

intptr_t RoomEffect_SetJointSprayArgs(int32_t, intptr_t speed, intptr_t spread, intptr_t) {
    g_RoomJointSprayArgs[0] = int32_t(speed);
    g_RoomJointSprayArgs[1] = int32_t(spread);
    return reinterpret_cast<intptr_t>(g_RoomJointSprayArgs);
}

// Binding the beam, the burst orb or the joint spray table runs this, so each of them clears the
// values of all three.
void RoomLib_ResetSparkAttackState() {
    g_RoomJointSprayArgs[0] = g_RoomJointSprayArgs[1] = 0;
    g_RoomBurstOrbHeading = 0;
    g_RoomBeamSparkAsset = nullptr;
}

namespace {

// The closing true makes RoomLib_RunBeam look up the model on create, and DrawBeamSpark then draws
// it at the target.
const RoomBeamForm kBeamSparkForm = {31, -100, 1418, 32, 128, 0x1F, 0x20, 22, 600, RoomEffect_BeamBounceParticle, true};

// Glow stays 0 until the flare begins, so nothing shows at the target during the reach. A flare's
// last scale of 6144 is drawn as 6144 * 3 / 2 = 9216, or 2.25 times the model's size.
void DrawBeamSpark(const RoomBeamSpark& r) {
    const GteShortVector target{r.tx, r.ty, r.tz, 0};
    RoomAttack_SpriteBlock(64, 4, 3, 0, 3, 5, 0, 64, 64);
    if (r.glow != 0) {
        DrawModel(g_RoomBeamSparkAsset, RoomAttack_JointAngles(0), r.scale * 3 / 2, target, r.glow / 2,
                  RoomAttack_Clut(64));
    }
    // The bounce particles set no sprite block of their own and draw with the one left here, so
    // this call has to come last, after the model.
    RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 8, 32, 32);
}

}  // namespace

int32_t RoomEffect_BeamSparkController(int32_t mode, void* record, intptr_t argument, int32_t) {
    return RoomLib_RunBeam(kBeamSparkForm, mode, *static_cast<RoomBeamSpark*>(record), argument, DrawBeamSpark);
}

// Runs a beam through four states: reach (6 steps), flare (6), burn (the script's duration) and
// fade (32). The timer restarts at each change. The form supplies what differs between beams, and
// the draw callback adds the picture at the target after the shared line.
int32_t RoomLib_RunBeam(const RoomBeamForm& form, int32_t mode, RoomBeamSpark& r, intptr_t argument,
                        void (*draw)(const RoomBeamSpark&)) {
    const RoomBeamSparkParams& params = BeamParams(argument);
    if (mode == FIELDFX_TASK_CREATE) {
        r.state = kBeamReach;
        r.timer = 0;
        r.scale = 0;
        r.glow = 0;
        r.countdown = 0;
        // The target is fixed here for the beam's whole life, at floor height. Only the mouth
        // follows the owner afterwards.
        r.tx = params.x;
        r.ty = RoomS16(g_RoomFloorY);
        r.tz = params.z;
        if (form.model) {
            g_RoomBeamSparkAsset = FindModel(kRoomBeamSparkModelKey);
            if (g_RoomBeamSparkAsset != nullptr) FieldFx_ModelScrollUv(g_RoomBeamSparkAsset, 0, 0);
        }
        RoomAttack_OwnerSound(form.sound);
        RoomAttack_LaunchOwner();
        return RoomAttack_List(sizeof(RoomBounceSpark), form.sparks, form.particle);
    }
    const GteShortVector target{r.tx, r.ty, r.tz, 0};
    if (mode == FIELDFX_TASK_DRAW) {
        const GteShortVector mouth{r.x, r.y, r.z, 0};
        // Brightness 0 switches the line off, which is how the end of the flare removes it for the
        // burn and the fade.
        if (r.brightness != 0) DrawBeamLine(mouth, GteShortVector{r.tipX, r.tipY, r.tipZ, 0}, r.brightness);
        draw(r);
        return 0;
    }
    const GteShortVector mouth = RoomAttack_Joint(form.mouthJoint, 0, 0, form.mouthZ);
    r.x = mouth.vx;
    r.y = mouth.vy;
    r.z = mouth.vz;
    const int32_t h = Heading(0);
    switch (r.state) {
    case kBeamReach: {
        ++r.timer;
        if (r.timer == 1) {
            Add(Spark(mouth, rcos(h) / form.firstDivisor, 0, rsin(h) / form.firstDivisor, 0));
            Add(Spark(mouth, rcos(h) / form.firstDivisor, 0, rsin(h) / form.firstDivisor, 1));
        }
        // The weight of the mouth falls along a quarter cosine, so the tip starts slowly and
        // speeds up. At timer 3 it is rcos(512) = 2896, with the tip about 29 % of the way; at
        // timer 6 it is 0 and the tip lies exactly on the target.
        const int32_t w = rcos(r.timer * 1024 / 6);
        r.tipX = RoomS16((mouth.vx * w + target.vx * (4096 - w)) / 4096);
        r.tipY = RoomS16((mouth.vy * w + target.vy * (4096 - w)) / 4096);
        r.tipZ = RoomS16((mouth.vz * w + target.vz * (4096 - w)) / 4096);
        // Falls from 123 at timer 1 to 96 at timer 6. The flare carries on from about 94 down to
        // 64, so the line dims without a jump.
        r.brightness = RoomS16(128 - r.timer * 16 / 3);
        if (r.timer >= 6) {
            r.state = kBeamFlare;
            r.timer = 0;
            for (int k = 0; k < 8; ++k) {
                auto* p = RoomAttack_Take<RoomBounceSpark>();
                if (p == nullptr) break;
                const int32_t speed = (RoomAttack_Rand() & form.targetMask) + form.targetBase;
                // Eight sparks an eighth of a turn apart (512 of 4096) make a full ring around the
                // target, each with its own random speed.
                const int32_t a = h + 512 * k;
                *p = Spark(target, speed * rcos(a) / 4096, 0, speed * rsin(a) / 4096, 0);
            }
            // A target outside the floor ends the task here. The reach has been shown by then, but
            // the beam never burns and so hits nobody.
            if (!RoomAttack_OnFloor(target.vx, target.vz)) return FIELDFX_TASK_END;
        }
        return 0;
    }
    case kBeamFlare:
        ++r.timer;
        r.brightness = RoomS16(rcos(r.timer * 1024 / 6) / 128 + 64);
        r.tipX = target.vx;
        r.tipY = target.vy;
        r.tipZ = target.vz;
        r.glow = 128;
        // Grows along a quarter sine up to 4096 + 2048 = 6144 at timer 6. The burn then brings it
        // back to 4096.
        r.scale = RoomS16(rsin(r.timer * 1024 / 6) + 2048);
        if (r.timer >= 6) {
            r.state = kBeamBurn;
            r.timer = 0;
            r.brightness = 0;
            for (int k = 0; k < form.drops; ++k) {
                auto* p = RoomAttack_Take<RoomBounceSpark>();
                if (p == nullptr) break;
                // A random share of the way from mouth to target, from 0 to 4095 of 4096, scatters
                // the drops along the line that has just gone out.
                const int32_t w = RoomAttack_Rand() & 0xFFF;
                const GteShortVector at{RoomS16(mouth.vx + (target.vx - mouth.vx) * w / 4096),
                                        RoomS16(mouth.vy + (target.vy - mouth.vy) * w / 4096),
                                        RoomS16(mouth.vz + (target.vz - mouth.vz) * w / 4096), 0};
                *p = Spark(at, 0, 0, 0, 1);
                // The fall rate, 1 to 4 per step, which the kind 1 step adds to vy. Drops let go
                // together therefore land at different times.
                p->vw = RoomS16((RoomAttack_Rand() & 3) + 1);
            }
        }
        return 0;
    case kBeamBurn: {
        // A burn the room script gave no length (0 or below) would divide by
        // zero: it lasts one frame.
        const int32_t duration = params.duration < 1 ? 1 : params.duration;
        ++r.timer;
        // Takes the flare's 6144 down to 5120 and then 4096, where it holds for the rest of the
        // burn.
        if (r.scale > 4096) r.scale = RoomS16(r.scale - 1024);
        // 16384 is four full turns, so the glow pulses four times whatever the duration, between
        // 96 and 160. It ends on 128, close to where the fade picks it up.
        r.glow = uint16_t(rsin(r.timer * 16384 / duration) / 128 + 128);
        // Spaces the hits while the player stays in range: with an interval of 10, the next hit
        // comes ten steps after the last. Once the countdown is at 0 it stays there, so a player
        // who walks in later is hit at once.
        if (r.countdown != 0) --r.countdown;
        if (r.countdown == 0 && RoomAttack_PlayerWithin(target, form.radius)) {
            RoomAttack_Hit(kRoomHitCounter25);
            r.countdown = RoomS16(params.interval);
        }
        if (r.timer >= duration) {
            r.state = kBeamFade;
            r.timer = 0;
        }
        return 0;
    }
    default:
        ++r.timer;
        // Scale and glow follow the same quarter cosine and both reach 0 at timer 32, the step on
        // which the task ends, so nothing pops out of the picture.
        r.scale = RoomS16(rcos(r.timer * 32));
        r.glow = uint16_t(rcos(r.timer * 32) / 32);
        return r.timer > 31 ? FIELDFX_TASK_END : 0;
    }
}

// Kind 0 flies and drifts upward; kind 1 drops straight down and rests on the floor. Any nonzero
// result from a step ends the particle.
int32_t RoomEffect_BeamBounceParticle(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomBounceSpark*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        if (p.state == 0) {
            Move(p);
            Damp(p, 511, 512);
            // Y grows downward, so taking 3 away lifts the spark. At or below the floor the same
            // change is made and the sign is then turned: a vy of 20 becomes 3 - 20 = -17, which
            // sends it back up.
            p.vy = RoomS16(p.y < g_RoomFloorY ? p.vy - 3 : 3 - p.vy);
            return Tick(p, 24);
        }
        // The position moves by the old speed before the speed grows. With a fall rate of 4, the
        // first three steps move the drop 0, 4 and 8 units. The minimum holds it on the floor once
        // it lands.
        p.y = RoomS16(std::min<int32_t>(g_RoomFloorY, p.y + p.vy));
        p.vy = RoomS16(p.vy + p.vw);
        return Tick(p, 32);
    }
    const int32_t t = p.timer;
    if (p.state == 0) {
        const int32_t s = rsin(t * 1024 / 24) / 2 + 4096;
        RoomAttack_Quads(At(p), s, s, Cells() * (t / 6) + 128, RoomAttack_Clut(48), 1, rcos(t * 1204 / 24) / 128 + 40);
    } else {
        const RenderColor grey{128, 128, 128};
        const GteShortVector at = At(p);
        // Fades from 128 at timer 0 to 6 at timer 31, the last one drawn.
        FieldFx_DrawPointTile(&at, &grey, rcos(32 * t) / 32, 1);
    }
    return 0;
}

int32_t RoomEffect_DampedSparkController(int32_t mode, void*, intptr_t, int32_t) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        RoomAttack_OwnerSound(1419);
        // One spark is added per step and each lives 16 steps, so 16 records are enough for a
        // steady stream.
        return RoomAttack_List(sizeof(RoomDampedSpark), 16, RoomEffect_DampedSparkParticle);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 8, 32, 32);
        return 0;
    }
    if (age <= 46) {
        const GteShortVector at = RoomAttack_Joint(kOrbJoint, 0, -70, -100);
        const int32_t yaw = RoomAttack_JointAngles(0).vy;
        if (auto* p = RoomAttack_Take<RoomDampedSpark>()) {
            // The random part runs from 0 to 511, so the angle is centred on 1024 - yaw, the
            // owner's heading, with about an eighth of a circle between the two edges.
            const int32_t a = (RoomAttack_Rand() & 0x1FF) - yaw + 768;
            int32_t speed, vy;
            int16_t kind;
            // Even ages give slow sparks of kind 1 (speed 4 to 11) that may rise faster, odd ages
            // quick ones of kind 0 (speed 8 to 23) that stay flatter.
            if ((age & 1) == 0) {
                speed = (RoomAttack_Rand() & 7) + 4;
                kind = 1;
                vy = -(RoomAttack_Rand() & 15);
            } else {
                speed = (RoomAttack_Rand() & 15) + 8;
                kind = 0;
                vy = -(RoomAttack_Rand() & 7);
            }
            *p = Spark(at, speed * rcos(a) / 4096, vy, speed * rsin(a) / 4096, kind);
        }
    }
    // From age 2 on, the task ends as soon as its list is empty. It can be asked for this early
    // because the sparks already flying keep the list filled until the last one has gone.
    return age >= 2 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
}

int32_t RoomEffect_DampedSparkParticle(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomDampedSpark*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        Move(p);
        if (p.state == 0) {
            Damp(p, 31, 32);
            p.vy = RoomS16(p.y < g_RoomFloorY ? p.vy - 1 : 1 - p.vy);
        } else {
            Damp(p, 511, 512);
            p.vy = RoomS16(p.y < g_RoomFloorY ? p.vy - 2 : 2 - p.vy);
        }
        return Tick(p, 16);
    }
    const int32_t t = p.timer;
    if (p.state == 0) {
        // Timers 0 to 7 show frames 0 to 7, and timers 8 to 15 jump to frames 16 to 23.
        RoomAttack_Quads(At(p), 3072, 3072, Cells() * (t > 7 ? t + 8 : t) + 32, RoomAttack_Clut(16), 1, 128);
    } else {
        const int32_t s = (rsin(t * 1024 / 24) + 4096) / 2;
        RoomAttack_Quads(At(p), s, s, Cells() * (t / 4) + 128, RoomAttack_Clut(48), 1, 96);
    }
    return 0;
}

int32_t RoomEffect_BurstOrbController(int32_t mode, void*, intptr_t argument, int32_t) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        RoomAttack_LaunchOwner();
        return RoomAttack_List(sizeof(RoomDampedSpark), 46, RoomEffect_BurstOrbParticle);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(-1, -1, 3, -1, 3, 0, 8, -1, -1);
        return 0;
    }
    // Has to be refreshed before the orb lands, because the burst aims its sparks and its flat
    // quads by it.
    g_RoomBurstOrbHeading = RoomS16(Heading(0));
    if (age == 1) {
        const GteShortVector at = RoomAttack_Joint(kOrbJoint, 0, -70, -100);
        // The script's value is the orb's horizontal speed per step. Without an argument it is 0,
        // and the orb sinks almost straight down at 24 per step.
        const int32_t reach = argument != 0 ? *reinterpret_cast<const int32_t*>(argument) : 0;
        const int32_t h = g_RoomBurstOrbHeading;
        Add(Spark(at, reach * rcos(h) / 4096, 24, reach * rsin(h) / 4096, kOrb));
        // The same state serves twice: here as the flash at the joint, and later as the end of an
        // orb that leaves the floor area.
        Add(Spark(at, 0, 0, 0, kOrbFlash));
    }
    return age >= 2 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
}

namespace {

// Moves the orb, shakes it by -16 to 15 on each axis and sheds a trail: a spark and a glint on odd
// timers, an ember on every third. It never ends the particle itself, but turns the record into a
// burst or a flash, which then runs out.
void OrbStep(RoomAttackParticle& p) {
    ++p.timer;
    Move(p);
    p.x = RoomS16(p.x + (RoomAttack_Rand() & 0x1F) - 16);
    p.y = RoomS16(p.y + (RoomAttack_Rand() & 0x1F) - 16);
    p.z = RoomS16(p.z + (RoomAttack_Rand() & 0x1F) - 16);
    const int32_t t = p.timer;
    if (t & 1) {
        if (auto* s = RoomAttack_Take<RoomAttackParticle>()) {
            const int32_t x = p.x + (RoomAttack_Rand() & 0x7F) - 64;
            const int32_t y = p.y + (RoomAttack_Rand() & 0x7F) - 64;
            const int32_t z = p.z + (RoomAttack_Rand() & 0x7F) - 64;
            const int32_t vx = (RoomAttack_Rand() & 15) - 8;
            const int32_t vy = (RoomAttack_Rand() & 15) - 8;
            const int32_t vz = (RoomAttack_Rand() & 15) - 8;
            *s = Spark(GteShortVector{RoomS16(x), RoomS16(y), RoomS16(z), 0}, vx, vy, vz, kOrbSpark);
        }
        if (auto* s = RoomAttack_Take<RoomAttackParticle>()) {
            const int32_t vx = (RoomAttack_Rand() & 127) - 64;
            const int32_t vy = (RoomAttack_Rand() & 127) - 64;
            const int32_t vz = (RoomAttack_Rand() & 127) - 64;
            *s = Spark(At(p), vx, vy, vz, kOrbGlint);
        }
    }
    if (t % 3 == 0) {
        if (auto* s = RoomAttack_Take<RoomAttackParticle>()) {
            const int32_t vx = (RoomAttack_Rand() & 31) - 16;
            const int32_t vy = (RoomAttack_Rand() & 31) - 16;
            const int32_t vz = (RoomAttack_Rand() & 31) - 16;
            *s = Spark(At(p), vx, vy, vz, kOrbEmber);
        }
    }
    // The orb flies on whether or not this hits, and the test is repeated on each step of the
    // flight.
    RoomAttack_HitWithin(At(p), 150, kRoomHitCounter25);
    // Floor height is tested before the floor area, so an orb that comes down outside the area
    // still bursts. Only one that is still in the air out there goes out as a flash.
    if (p.y >= g_RoomFloorY) {
        p.state = kBurst;
        p.timer = 0;
        const int32_t h = g_RoomBurstOrbHeading;
        for (int k = 0; k < 8; ++k) {
            if (auto* s = RoomAttack_Take<RoomAttackParticle>()) {
                const int32_t speed = (RoomAttack_Rand() & 0x1F) + 100;
                // The sparks are thrown forward within 256 (22.5 degrees) to either side of the
                // heading, not all around.
                const int32_t a = h + (RoomAttack_Rand() & 0x1FF) - 256;
                const int32_t vy = -(RoomAttack_Rand() & 0x1F) - 24;
                *s = Spark(At(p), speed * rcos(a) / 4096, vy, speed * rsin(a) / 4096, kOrbGlint);
            }
            if (auto* s = RoomAttack_Take<RoomAttackParticle>()) {
                const int32_t speed = (RoomAttack_Rand() & 0xF) | 0x30;
                const int32_t a = h + (RoomAttack_Rand() & 0x1FF) - 256;
                const int32_t vy = -(RoomAttack_Rand() & 0xF);
                *s = Spark(At(p), speed * rcos(a) / 4096, vy, speed * rsin(a) / 4096, kOrbEmber);
            }
        }
    } else if (!RoomAttack_OnFloor(p.x, p.z)) {
        p.state = kOrbFlash;
        p.timer = 0;
    }
}

void OrbDraw(RoomAttackParticle& p) {
    const int32_t t = p.timer;
    const GteShortVector at = At(p);
    switch (p.state) {
    case kOrb: {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 8, 32, 32);
        // A sixteenth of a turn per step, so the orb's sprite goes round once in 16 steps.
        const GteRotation turn = RoomAttack_Turn(t * 256);
        RoomAttack_Quads(at, 6144, 6144, 160, RoomAttack_Clut(80), 1, 128, &turn);
        const RenderColor centre{200, 70, 8};
        FieldFx_DrawStarFan(&at, 200, 200, 8, nullptr, 0x3000, 0x3000, &centre, nullptr,
                            (g_FieldFxCurrentAge & 1) ? 160 : 128, 1);
        const GteShortVector shadow{p.x, RoomS16(g_RoomFloorY), p.z, 0};
        const GteRotation flat = RoomAttack_Flat();
        RoomAttack_Quads(shadow, 0x3000, 0x3000, 0, RoomAttack_Clut(0), 3, 80, &flat);
        break;
    }
    case kBurst: {
        RoomAttack_SpriteBlock(64, 4, -1, -1, -1, -1, -1, 64, 64);
        const int32_t h = g_RoomBurstOrbHeading;
        const GteRotation flat = RoomAttack_Flat(h + 1024);
        // Three flat quads start together 200 units ahead and slide apart along the heading. At
        // timer 15 they lie at 200, 440 and 680.
        for (int32_t d : {200, 200 + 16 * t, 200 + 32 * t}) {
            const GteShortVector q{RoomS16(p.x + d * rcos(h) / 4096), p.y, RoomS16(p.z + d * rsin(h) / 4096), 0};
            const int32_t s = rsin(64 * t) + 4096;
            RoomAttack_Quads(q, s, s, 108, RoomAttack_Clut(32), 1, rcos(64 * t) / 64, &flat);
        }
        break;
    }
    case kOrbSpark: {
        const int32_t s = (rsin(t * 1024 / 24) / 2 * 9 + 0x9000) / 4;
        RoomAttack_Quads(at, s, s, Cells() * (t > 7 ? t + 8 : t) + 32, RoomAttack_Clut(16), 1, 128);
        break;
    }
    case kOrbEmber: {
        const int32_t s = rsin(t * 1024 / 24) / 2 * 3 + 0x3000;
        RoomAttack_Quads(at, s, s, Cells() * (t / 6) + 128, RoomAttack_Clut(48), 1, rcos(t * 1204 / 24) / 128 + 40);
        break;
    }
    case kOrbGlint: {
        const RenderColor c{200, 70, 8};
        FieldFx_DrawHaloedPoint(&at, &c, rcos(64 * t) / 32 + 64, 1);
        break;
    }
    default:
        RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 5, 32, 32, 32);
        RoomAttack_Quads(at, 8192, 8192, Cells() * (t / 2) + 96, RoomAttack_Clut(0, 3, 2), 1, 80);
        // The same call as in the controller's draw. It puts back what the flash changed, since
        // sparks, embers and glints drawn after it set no block of their own.
        RoomAttack_SpriteBlock(-1, -1, 3, -1, 3, 0, 8, -1, -1);
        break;
    }
}

}  // namespace

int32_t RoomEffect_BurstOrbParticle(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomAttackParticle*>(data);
    if (mode != FIELDFX_TASK_STEP) {
        OrbDraw(p);
        return 0;
    }
    switch (p.state) {
    case kOrb:
        OrbStep(p);
        return 0;
    case kBurst:
        ++p.timer;
        // Only the first 8 of the burst's 16 steps can hurt. The distance is measured from the
        // landing point, not from the quads that slide ahead.
        if (p.timer <= 8) RoomAttack_HitWithin(At(p), 400, kRoomHitCounter25);
        return p.timer > 15 ? 1 : 0;
    case kOrbSpark:
        Move(p);
        Damp(p, 127, 128);
        p.vy = RoomS16(p.y < g_RoomFloorY ? p.vy - 1 : 1 - p.vy);
        return Tick(p, 16);
    case kOrbEmber:
        Move(p);
        Damp(p, 511, 512);
        p.vy = RoomS16(p.y < g_RoomFloorY ? p.vy - 3 : 3 - p.vy);
        return Tick(p, 24);
    case kOrbGlint:
        Move(p);
        Damp(p, 61, 62);
        // Glints are the one kind here that falls. At the floor the pull is added before the sign
        // turns, so a vy of 20 becomes -24.
        p.vy = RoomS16(p.y < g_RoomFloorY ? p.vy + 4 : -p.vy - 4);
        return Tick(p, 16);
    default:
        ++p.timer;
        return p.timer > 5 ? 1 : 0;
    }
}

// ---- Jitter spark ----

namespace {

// Places one spark at a random angle and distance around the base, at the base's height. Both
// moduli must be nonzero because they divide. A speed modulus of 64 gives -32 to 31 on x and z,
// and a rise modulus of 44 gives 0 to 43 upward.
void JitterSpark(const GteShortVector& base, int32_t radius, int16_t kind, int32_t speed_mod, int32_t rise_mod) {
    auto* p = RoomAttack_Take<RoomDampedSpark>();
    if (p == nullptr) return;
    // The share stays below 1, so a radius of 1900 gives at most 1892. Even steps in distance make
    // the sparks denser near the centre.
    const int32_t length = radius * (RoomAttack_Rand() & 0xFF) / 256;
    const int32_t a = RoomAttack_Rand() & 0xFFF;
    const int16_t spin = RoomS16(RoomAttack_Rand() & 0xFFF);
    const int32_t vx = RoomAttack_Rand() % speed_mod - speed_mod / 2;
    const int32_t vz = RoomAttack_Rand() % speed_mod - speed_mod / 2;
    const int32_t vy = -(RoomAttack_Rand() % rise_mod);
    const GteShortVector at{RoomS16(base.vx + length * rcos(a) / 4096), base.vy,
                            RoomS16(base.vz + length * rsin(a) / 4096), 0};
    *p = Spark(at, vx, vy, vz, kind);
    // Read twice by the draw: the whole value is the starting turn, and its lowest bit picks the
    // half-sized sprite.
    p->w = spin;
}

int16_t EitherKind() { return RoomS16(1 + (RoomAttack_Rand() & 1)); }

}  // namespace

int32_t RoomEffect_JitterSparkController(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto* base = static_cast<int16_t*>(record);
    const auto* params = reinterpret_cast<const RoomSparkRingParams*>(argument);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        if (RoomAttack_HasArchive()) {
            RoomAttack_TableSound(1530, RoomAttack_OwnerTag());
            RoomAttack_TableSound(1531, 128);
        }
        // The centre is copied into the 8-byte record because the argument may point to the shared
        // capture, which the next start overwrites. The radius is not copied and is read through
        // the argument on each step.
        base[0] = params != nullptr ? params->x : 0;
        base[1] = RoomS16(g_RoomFloorY);
        base[2] = params != nullptr ? params->z : 0;
        base[3] = 0;
        return RoomAttack_List(sizeof(RoomDampedSpark), 60, RoomEffect_JitterSparkParticle);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 8, 32, 32);
        return 0;
    }
    const GteShortVector at{base[0], base[1], base[2], 0};
    const int32_t radius = params != nullptr ? params->radius : 0;
    // The first step fills the area at once with 36 sparks. The block below also runs at age 1 and
    // adds two more, then keeps feeding the field until age 32.
    if (age == 1) {
        for (int i = 0; i < 20; ++i) JitterSpark(at, radius, 0, 64, 44);
        for (int i = 0; i < 16; ++i) JitterSpark(at, radius, EitherKind(), 128, 80);
    }
    if (age <= 32) {
        if (age & 1) JitterSpark(at, radius, 0, 70, 44);
        JitterSpark(at, radius, EitherKind(), 80, 49);
    }
    return age >= 2 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
}

int32_t RoomEffect_JitterSparkParticle(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomDampedSpark*>(data);
    const int32_t t = p.timer;
    if (mode == FIELDFX_TASK_STEP) {
        Move(p);
        if (p.state == 0) {
            Damp(p, 127, 128);
        } else {
            Damp(p, 63, 64);
        }
        if (p.y >= g_RoomFloorY) p.vy = RoomS16(-p.vy);
        // Kind 0 has its position shaken, so it trembles around its path. Kinds 1 and 2 have their
        // velocity shaken, and the changes add up to a wandering course.
        int16_t* axes[3] = {p.state == 0 ? &p.x : &p.vx, p.state == 0 ? &p.y : &p.vy, p.state == 0 ? &p.z : &p.vz};
        for (int16_t* a : axes) *a = RoomS16(*a + (RoomAttack_Rand() & 0xF) - 7);
        return Tick(p, p.state == 0 ? 32 : 20);
    }
    const GteShortVector at = At(p);
    if (p.state == 0) {
        int32_t s = rcos(32 * t) / 4 * 3 + 0x3000;
        if (p.w & 1) s /= 2;
        const GteRotation turn = RoomAttack_Turn(p.w + 8 * t);
        RoomAttack_Quads(at, s, s, 128, RoomAttack_Clut(64), 1, rcos(32 * t) / 60, &turn);
    } else {
        const int32_t a = t * 1024 / 20;
        // An odd w halves the size: 5120 shrinking towards 4096, against 10240 shrinking towards
        // 8192.
        const int32_t s = (p.w & 1) ? rcos(a) / 4 + 4096 : rcos(a) / 4 * 2 + 8192;
        const GteRotation turn = RoomAttack_Turn(p.w + 16 * t);
        const int32_t intensity = p.state == 1 ? rcos(a) / 120 : rcos(a) / 128;
        RoomAttack_Quads(at, s, s, Cells() * (t / 6) + 128, RoomAttack_Clut(64), p.state == 1 ? 1 : 2, intensity,
                         &turn);
    }
    return 0;
}

// ---- Joint spray ----

int32_t RoomEffect_JointSprayController(int32_t mode, void*, intptr_t argument, int32_t) {
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        RoomAttack_LaunchOwner();
        RoomAttack_OwnerSound(1448);
        return RoomAttack_List(sizeof(RoomSeekerSpark), 55, RoomEffect_SeekerSparkCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(16, 1, 4, 0, 4, 0, 4, 16, 16);
        return 0;
    }
    if (age == 1) {
        if (auto* p = RoomAttack_Take<RoomSeekerSpark>()) {
            // State 2 is the short flash, shown once at the joint as the spray starts. A seeker
            // that hits the player turns into the same state.
            const GteShortVector at = RoomAttack_Joint(3, 0, 0, -50);
            *p = RoomSeekerSpark{at.vx, at.vy, at.vz, 0, {}, 2, 0};
        }
    }
    // Odd ages from 1 to 45 send out 23 seekers in all, each with the owner's yaw at that moment
    // plus a random part set by the script's spread.
    if ((age & 1) && age <= 46) {
        if (auto* p = RoomAttack_Take<RoomSeekerSpark>()) {
            const GteShortVector at = RoomAttack_Joint(3, 0, 0, 70);
            const int32_t spread = argument != 0 ? reinterpret_cast<const int32_t*>(argument)[1] : 0;
            const int32_t yaw = RoomAttack_JointAngles(0).vy + RoomAttack_Centred(RoomAttack_Rand(), spread);
            *p = RoomSeekerSpark{at.vx, at.vy, at.vz, 0, {0, RoomS16(yaw), 0, 0}, 0, 0};
        }
    }
    return age >= 2 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
}

// The angles field has two meanings: in state 0 it is the direction of flight, in state 1 the
// velocity of a shed spark. State 2 uses neither and only counts 8 steps.
int32_t RoomEffect_SeekerSparkCallback(int32_t mode, void* data, intptr_t argument) {
    auto& p = *static_cast<RoomSeekerSpark*>(data);
    const GteShortVector at{p.x, p.y, p.z, 0};
    if (mode == FIELDFX_TASK_STEP) {
        switch (p.state) {
        case 0: {
            // Read on each step, so a new value from the script also changes seekers already in
            // flight. Without an argument they stand still.
            const int32_t speed = argument != 0 ? *reinterpret_cast<const int32_t*>(argument) : 0;
            GteShortVector angles = p.angles;
            GteShortVector v{};
            FieldFx_AnglesToVector(&angles, RoomS16(speed), &v);
            p.x = RoomS16(p.x + v.vx);
            p.y = RoomS16(p.y + v.vy);
            p.z = RoomS16(p.z + v.vz);
            // The timer is tested before it is raised, so the first spark is shed on the seeker's
            // first step and then one on every fourth.
            if (p.timer % 4 == 0) {
                if (auto* d = RoomAttack_Take<RoomSeekerSpark>()) {
                    const int16_t vx = RoomS16((RoomAttack_Rand() & 0x1F) - 16);
                    const int16_t vz = RoomS16((RoomAttack_Rand() & 0x1F) - 16);
                    *d = RoomSeekerSpark{p.x, p.y, p.z, 0, {vx, 0, vz, 0}, 1, 0};
                }
            }
            angles = p.angles;
            GteShortVector ahead{};
            // The hit is tested at a point 180 units ahead, near the front of the long sprite, and
            // on a hit the flash is moved there. The floor test comes afterwards and uses the
            // seeker's own position.
            FieldFx_AnglesToVector(&angles, 180, &ahead);
            const GteShortVector look{RoomS16(p.x + ahead.vx), RoomS16(p.y + ahead.vy), RoomS16(p.z + ahead.vz), 0};
            ++p.timer;
            if (RoomAttack_PlayerWithin(look, 50)) {
                RoomAttack_Hit(kRoomHitCounter25);
                p.x = look.vx;
                p.y = look.vy;
                p.z = look.vz;
                p.state = 2;
                p.timer = 0;
                return 0;
            }
            return RoomAttack_OnFloor(p.x, p.z) ? 0 : 1;
        }
        case 1:
            p.x = RoomS16(p.x + p.angles.vx);
            p.y = RoomS16(p.y + p.angles.vy);
            p.z = RoomS16(p.z + p.angles.vz);
            // The division rounds towards zero, so even small speeds lose at least 1 per step: 10
            // becomes 630 / 64 = 9, and 1 becomes 0.
            p.angles.vx = RoomS16(p.angles.vx * 63 / 64);
            p.angles.vz = RoomS16(p.angles.vz * 63 / 64);
            p.angles.vy = RoomS16(p.y < g_RoomFloorY ? p.angles.vy - 2 : 2 - p.angles.vy);
            return ++p.timer >= 8 ? 1 : 0;
        default:
            return ++p.timer >= 8 ? 1 : 0;
        }
    }
    const int32_t t = p.timer;
    const int32_t age = g_FieldFxCurrentAge;
    switch (p.state) {
    case 0: {
        const RenderColor c0{200, 100, 0}, c1{200, 200, 150};
        const int32_t v = g_FieldFxAltPaletteFlag != 0 ? 96 : 0;
        FieldFx_DrawRotatedQuad(&at, &p.angles, 320, 120, 0, v, 64, 16, RoomAttack_Clut(0, 4), &c0, &c1,
                                (age & 1) ? 128 : 96, 1);
        // Goes by the task's age, not the particle's timer, so all seekers twinkle on the same
        // frame.
        if (age % 4 == 0) {
            GteShortVector angles = p.angles;
            GteShortVector ahead{};
            FieldFx_AnglesToVector(&angles, 240, &ahead);
            const GteShortVector star{RoomS16(p.x + ahead.vx), RoomS16(p.y + ahead.vy), RoomS16(p.z + ahead.vz), 0};
            FieldFx_DrawStarFan(&star, 200, 200, 5, nullptr, 4096, 4096, &c1, nullptr, 48, 1);
        }
        break;
    }
    case 1: {
        RoomAttack_SpriteBlock(16, 1, 2, -1, 2, -1, -1, 16, 16);
        const RenderColor c{200, 100, 0};
        // The spark shrinks from 2730 to about 532 over its 8 steps while its intensity climbs
        // from 64 to about 126.
        const int32_t s = rcos(128 * t) * 2 / 3;
        RoomAttack_Quads(at, s, s, 220 + ((age & 1) ? Cells() : 0), RoomAttack_Clut(48), 1, rsin(128 * t) / 64 + 64,
                         nullptr, &c);
        break;
    }
    default: {
        RoomAttack_SpriteBlock(32, 2, 2, -1, 2, -1, -1, 32, 32);
        const RenderColor c{200, 200, 150};
        RoomAttack_Quads(at, 4096, 4096, Cells() * (t / 2) + 192, RoomAttack_Clut(0), 1, 128, nullptr, &c);
        break;
    }
    }
    return 0;
}

// A const at namespace scope is private to its source unless declared extern, and the table resets
// compare these programs by address from elsewhere.
extern const FieldFxTaskProgram g_RoomBeamSparkProgram = {
    {{RoomEffect_BeamSparkController}, {sizeof(RoomBeamSpark)}}, RoomLib_SlotSet, s_BeamSparkScript};
// Two controllers run from one table, the first for the orb and the second for the sparks at the
// joint. Neither reads its record.
extern const FieldFxTaskProgram g_RoomBurstOrbProgram = {
    {{RoomEffect_BurstOrbController, RoomEffect_DampedSparkController}, {4, 4}}, RoomLib_SetArg1, s_BurstOrbScript};
extern const FieldFxTaskProgram g_RoomJitterSparkProgram = {
    {{RoomEffect_JitterSparkController}, {8}}, RoomLib_CaptureFrameSample, s_JitterSparkScript};
extern const FieldFxTaskProgram g_RoomJointSprayProgram = {
    {{RoomEffect_JointSprayController}, {4}}, RoomEffect_SetJointSprayArgs, s_JointSprayScript};
