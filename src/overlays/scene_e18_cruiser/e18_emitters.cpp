// Event scene E18's effects around the scene's actor (the owner of the
// effect process). The shell program spins a shell open while blades sweep
// to the actor's flanks and rings spread; the pulse program shrinks four
// rings around the actor, the last of which strikes the player once; the
// wave program raises sparks from random joints and tilted rings while the
// actor's animation loops.
//
// Hits here are the scene's own: the player's flag 0x4000 and the owner's
// bit 31, without the attack counter or the process's hit flag.
#include "scene_e18_cruiser/scene_e18.h"

#include <algorithm>

#include "asset/resident.h"
#include "battle/battle.h"
#include "entity/entity.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "item/random_bytes.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_module.h"

// Drives three effect programs, each a script with a table of step functions and record sizes. An
// emitter function gets a create, step or draw mode: create resets its record and reserves a
// particle list, and step takes particles from that list at intervals. The particles then run
// through their own callback, whose return of 1 ends them. Emitters end only when their launched
// particles are gone, by a shared counter or by the end-when-list-empty result. The wave program's
// two emitters are tied by g_SceneE18RisingStop, and the owner actor is looked up again at each
// use because it may be null.
const uint16_t g_SceneE18ShellScript[] = {4, 16, 0, 2, 0, 0, 4, 4, 0, 2, 1, 0, 2, 2, 0, 0, 0, 0};
const uint16_t g_SceneE18PulseScript[] = {4, 30, 0, 2, 0, 0, 0, 0, 0};
const uint16_t g_SceneE18WaveScript[] = {5, 0, 0, 4, 8, 0, 2, 0, 0, 4, 60, 0, 2, 1, 0, 0, 0, 0};

// The two inner lists run in parallel: the size at a position must be that of the record type the
// function at the same position casts its pointer to.
const FieldFxTaskProgram g_SceneE18ShellProgram = {
    {{SceneE18_SpinShell, SceneE18_FlankEmitter, SceneE18_ExpandingRingEmitter},
     {sizeof(SceneE18SpinShell), sizeof(SceneE18EmitterState), sizeof(SceneE18EmitterState)}},
    nullptr,
    g_SceneE18ShellScript,
};
const FieldFxTaskProgram g_SceneE18PulseProgram = {
    {{SceneE18_PulseRingEmitter}, {sizeof(SceneE18PulseState)}},
    nullptr,
    g_SceneE18PulseScript,
};
const FieldFxTaskProgram g_SceneE18WaveProgram = {
    {{SceneE18_RisingParticleEmitter, SceneE18_WaveRingEmitter},
     {sizeof(SceneE18EmitterState), sizeof(SceneE18EmitterState)}},
    nullptr,
    g_SceneE18WaveScript,
};

// The two bands of a pulse ring take this pair in opposite order, so they have the same colour at
// the edge where they meet.
const RenderColor g_SceneE18PulseRingColors[2] = {{0, 0, 0}, {192, 192, 240}};
const RenderColor g_SceneE18WaveFanColor0 = {144, 144, 172};
const RenderColor g_SceneE18WaveFanColor1 = {0, 0, 0};

FieldTexturedModel* g_SceneE18ShellModel;
FieldTexturedModel* g_SceneE18FlankModel;
// Blades not yet finished. It is set to the full 4 at creation, not raised per launch, so it
// cannot reach 0 while blades are still to come.
int16_t g_SceneE18FlankRemaining;
uint16_t g_SceneE18ExpandingRingRemaining;
// Raised by the wave ring emitter after its last launch and read by the spark emitter, which has
// no launch limit of its own. Creating the spark emitter clears it.
uint8_t g_SceneE18RisingStop;

namespace {

constexpr RenderColor kRingInner = {0, 0, 0};
constexpr RenderColor kRingOuter = {192, 208, 240};
constexpr uint8_t kActionDone = 4;
constexpr uint8_t kOwnerModeEnding = 7;

// Keeps the low 16 bits, so values wrap instead of clamping: 40000 becomes -25536. Angles can wrap
// freely, as a full turn is 4096; a value that needs a limit is clamped by its caller before the
// call.
int16_t S16(int32_t v) { return static_cast<int16_t>(v); }

FieldActor* Owner() { return RoomAttack_Owner(); }

// The owner's model position: the translation of its model matrix.
const int32_t* OwnerModelWords() {
    // Static because callers keep the returned pointer: a blade stores it at launch and reads
    // through it on later frames, which also makes the blade follow the owner.
    static const int32_t kNowhere[3] = {0, 0, 0};
    const FieldActor* owner = Owner();
    return owner != nullptr ? owner->render_object.model_matrix.translation : kNowhere;
}
GteShortVector OwnerModel() {
    const int32_t* t = OwnerModelWords();
    return GteShortVector{S16(t[0]), S16(t[1]), S16(t[2]), 0};
}

// The owner's parts: joints are taken modulo this count, so a model of any
// size is read only inside its matrices. 0 without a model.
int32_t OwnerParts() {
    const FieldActor* owner = Owner();
    if (owner == nullptr || owner->render_object.header == nullptr || owner->render_object.matrices == nullptr)
        return 0;
    return owner->render_object.header->part_count;
}

// Joint `j` (already inside the model), or the model position without one.
GteShortVector Joint(int32_t j) {
    const FieldActor* owner = Owner();
    if (j < 0 || j >= OwnerParts()) return OwnerModel();
    const int32_t* t = owner->render_object.matrices[j].translation;
    return GteShortVector{S16(t[0]), S16(t[1]), S16(t[2]), 0};
}
// Joint `value` modulo the owner's part count.
GteShortVector JointOf(int32_t value) {
    // The test keeps the remainder from dividing by zero. With 20 parts, value 45 gives joint 5; a
    // negative remainder is caught by Joint, which falls back to the model position.
    const int32_t parts = OwnerParts();
    return parts > 0 ? Joint(value % parts) : OwnerModel();
}

void SoundAt(int32_t id, const GteShortVector& at) {
    const FieldActor* owner = Owner();
    const int32_t tag = owner != nullptr && owner->state != nullptr ? owner->state->progress : 128;
    Asset_Find08w(id, tag, at.vx, at.vy, at.vz);
}

uint8_t* ActionByte() {
    FieldActor* owner = Owner();
    if (owner == nullptr || owner->state == nullptr) return nullptr;
    return owner->state->action_state;
}
// Without an owner or its state there is no byte to write, and the call does nothing.
void FinishAction() {
    if (uint8_t* a = ActionByte()) *a = kActionDone;
}

// Sets flag bits only and does not remember having done so. Striking once is up to the callers,
// which clear their own leader or last field after the call.
void Hit() {
    if (g_PlayerEntity != nullptr && g_PlayerEntity->state != nullptr) g_PlayerEntity->state->flags |= 0x4000;
    FieldActor* owner = Owner();
    if (owner != nullptr && owner->state != nullptr) owner->state->core_flags |= 0x80000000u;
}

// Floor of the distance in x and z; 64-bit so that far points stay far.
int32_t Distance(int64_t dx, int64_t dz) { return int32_t(Math_IntSqrt64(dx * dx + dz * dz)); }

// The rotation about the vertical axis by `angle`, scaled, at `at`.
GteMatrix Spun(int32_t angle, int32_t width, int32_t height, const int32_t* at) {
    // In this fixed-point format 4096 is 1.0, so a width of 1024 draws the model at a quarter of
    // its size. Width scales x and z alike, which keeps the outline from distorting as the angle
    // turns.
    const int32_t c = rcos(angle), s = rsin(angle);
    GteMatrix m{};
    m.m[0][0] = S16(c);
    m.m[0][2] = S16(s);
    m.m[1][1] = 4096;
    m.m[2][0] = S16(-s);
    m.m[2][2] = S16(c);
    const GteVector scale{width, height, width, 0};
    ScaleMatrix(&m, &scale);
    m.t[0] = at[0];
    m.t[1] = at[1];
    m.t[2] = at[2];
    return m;
}

// GetTPage is asked for a 4-bit texture at origin 0, 0, so it adds only the blend mode; the page
// position comes from slot 11.
uint16_t Slot11Page(int32_t mode) { return uint16_t(GetTPage(0, mode, 0, 0) | FieldFx_TexturePage(11)); }

// The effect models' texture: slot 11's page added, CLUT row `row`.
void ModelTexture(int32_t row) {
    // This is shared drawing state, not an argument of the draw call. The shell and the blades use
    // different CLUT rows, so each must set its own before its models are drawn.
    FieldFx_ModelSetTexture(Slot11Page(1), RoomAttack_Clut(0, -1, row));
    FieldFx_ModelSetSemiTrans(1);
}

}  // namespace

void SceneE18_ResetModule() {
    g_SceneE18RisingStop = 0;
    g_SceneE18ShellModel = nullptr;
    g_SceneE18FlankModel = nullptr;
    g_SceneE18FlankRemaining = 0;
    g_SceneE18ExpandingRingRemaining = 0;
}

// ---- The shell ----

int32_t SceneE18_SpinShell(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<SceneE18SpinShell*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        g_SceneE18ShellModel = RoomLib_ModuleModel(kSceneE18ShellModelKey);
        r = SceneE18SpinShell{1024, 0, 0, 64, 0, -512, 0, 0};
        return 0;
    }
    if (mode == FIELDFX_TASK_STEP) {
        RoomAttack_LaunchOwner();
        const FieldActor* owner = Owner();
        // Ends once the owner is in its ending mode and its animation has reached the frame before
        // action: with action 40, from frame 39 on. Until then the task lives on, even when the
        // shell has faded out.
        if (owner != nullptr && owner->mode == kOwnerModeEnding &&
            int32_t(uint16_t(owner->anim.parts.frame)) >= int32_t(owner->action) - 1) {
            FinishAction();
            return FIELDFX_TASK_END;
        }
        // Angle, width and height each move by their current rate before that rate changes, so a
        // new rate first shows on the next step. Swapping the lines would shift the whole motion
        // by one step.
        r.angle = S16(r.angle + r.turn);
        // The spin rate has no floor: it loses 8 a step and can pass zero, which turns the shell
        // the other way.
        if (age > 8) r.turn = S16(r.turn - 8);
        // The floor of 64, one sixty-fourth of full size, keeps the shell from collapsing or
        // turning inside out once the growth has become negative.
        r.width = S16(std::max<int32_t>(r.width + r.widthGrowth, 64));
        if (age > 8) r.widthGrowth = S16(r.widthGrowth - 2);
        r.height = S16(r.height + r.heightGrowth);
        r.heightGrowth = S16(r.heightGrowth + 6);
        // Brightness climbs by 8 a step through age 15, holds for ages 16 to 18, then falls by 5 a
        // step and stops at 0, where drawing is skipped.
        if (age < 16) {
            r.brightness = S16(r.brightness + 8);
        } else if (age > 18) {
            r.brightness = S16(std::max<int32_t>(r.brightness - 5, 0));
        }
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW || r.brightness == 0) return 0;
    const GteMatrix m = Spun(r.angle, r.width, r.height, OwnerModelWords());
    ModelTexture(4);
    // A shell model missing from the archive is not drawn.
    RoomFx_DrawModelTinted(g_SceneE18ShellModel, &m, r.brightness);
    return 0;
}

// ---- The blades ----

int32_t SceneE18_FlankEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<SceneE18EmitterState*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        g_SceneE18FlankRemaining = 4;
        g_SceneE18FlankModel = RoomLib_ModuleModel(kSceneE18FlankModelKey);
        r = SceneE18EmitterState{0, 0};
        return RoomAttack_List(sizeof(SceneE18FlankParticle), 4, SceneE18_FlankParticleCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        // The blade callback draws without choosing a texture, so it depends on this call having
        // run before the blades are drawn.
        ModelTexture(6);
        return 0;
    }
    // All four blades are out; the task waits for the callbacks to count the last of them down
    // before it ends.
    if (r.count > 3) return g_SceneE18FlankRemaining == 0 ? FIELDFX_TASK_END : 0;
    r.delay = S16(r.delay + 1);
    // The delay restarts from 0 after a launch, so blades leave on every sixth step as long as the
    // list has room.
    if (r.delay <= 5) return 0;
    auto* p = RoomAttack_Take<SceneE18FlankParticle>();
    if (p == nullptr) return 0;  // the delay keeps growing: the next step tries again
    *p = SceneE18FlankParticle{OwnerModelWords(), 0, S16((r.count & 1) != 0 ? 128 : -128), 512, 512, 0, 0, 192,
                               S16(r.count == 0 ? 1 : 0)};
    // Only the first launch makes the two sounds, placed at the owner's joint 0.
    if (r.count == 0) {
        const GteShortVector j = Joint(0);
        SoundAt(1476, j);
        SoundAt(1477, j);
    }
    r.delay = 0;
    r.count = S16(r.count + 1);
    return 0;
}

int32_t SceneE18_FlankParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<SceneE18FlankParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        p.angle = S16(p.angle + p.turn);
        p.width = S16(p.width + p.widthGrowth);
        p.height = S16(p.height + p.heightGrowth);
        // The growth rates themselves rise, so a blade spreads faster and faster: a width growth
        // of g adds g, then g + 48, then g + 96.
        p.widthGrowth = S16(p.widthGrowth + 48);
        p.heightGrowth = S16(p.heightGrowth + 32);
        // The reach is a quarter of the current width, so it widens with the blade: width 2048
        // strikes within 512 in x and z, and height is ignored. Clearing leader stops further hits
        // by this blade.
        if (p.leader != 0 && g_PlayerEntity != nullptr) {
            const int32_t* at = g_PlayerEntity->render_object.model_matrix.translation;
            if (Distance(int64_t(at[0]) - S16(p.position[0]), int64_t(at[2]) - S16(p.position[2])) < p.width / 4) {
                Hit();
                p.leader = 0;
            }
        }
        p.brightness = S16(p.brightness - 10);
        // The counter drops exactly once per blade, on the same step that ends it. A second way of
        // ending a blade would have to lower it too, or the emitter would never finish.
        if (p.brightness <= 9) {
            g_SceneE18FlankRemaining = S16(g_SceneE18FlankRemaining - 1);
            return 1;
        }
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteMatrix m = Spun(p.angle, p.width, p.height, p.position);
    // Brightness above 128 is held at 128, so the blade stays at full strength for a while before
    // the fade becomes visible.
    RoomFx_DrawModelTinted(g_SceneE18FlankModel, &m, std::min<int32_t>(p.brightness, 128));
    return 0;
}

// ---- The expanding rings ----

int32_t SceneE18_ExpandingRingEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<SceneE18EmitterState*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        r = SceneE18EmitterState{0, 0};
        g_SceneE18ExpandingRingRemaining = 4;
        return RoomAttack_List(sizeof(Effect), 4, SceneE18_ExpandingRingCallback);
    }
    if (mode != FIELDFX_TASK_STEP) return 0;
    if (r.count > 3) return g_SceneE18ExpandingRingRemaining == 0 ? FIELDFX_TASK_END : 0;
    r.delay = S16(r.delay + 1);
    // Same six-step pace as the blades; if no particle is free the delay stays above 5 and the
    // next step tries again.
    if (r.delay <= 5) return 0;
    auto* p = RoomAttack_Take<Effect>();
    if (p == nullptr) return 0;
    *p = Effect{{kRingInner.r, kRingInner.g, kRingInner.b, 0}, {kRingOuter.r, kRingOuter.g, kRingOuter.b, 0}, 512, 0,
                640, 0};
    r.count = S16(r.count + 1);
    r.delay = 0;
    return 0;
}

int32_t SceneE18_ExpandingRingCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<Effect*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        // Here size is a countdown that also sets the intensity, while frame is the growing scale
        // of the ring. Drawing caps the intensity at 128, so a ring fades only in its last steps:
        // 128, 96, 64, 32.
        p.size = S16(p.size - 32);
        p.frame = S16(p.frame + p.speed);
        p.speed = S16(p.speed + 48);
        if (p.size < 32) {
            g_SceneE18ExpandingRingRemaining = uint16_t(g_SceneE18ExpandingRingRemaining - 1);
            return 1;
        }
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at = OwnerModel();
    // A quarter turn (1024) lays the ring over, and 128 per frame of age spins it once around in
    // 32 frames.
    const GteRotation turn{1024, S16(128 * g_FieldFxCurrentAge), 0, 1};
    const int32_t intensity = std::min<int32_t>(p.size, 128);
    const RenderColor inner{p.inner[0], p.inner[1], p.inner[2]};
    const RenderColor outer{p.outer[0], p.outer[1], p.outer[2]};
    // The two bands meet at 1024 and swap their colours, so the join has one colour and both fade
    // away from it.
    FieldFx_DrawRingBand(&at, 768, 1024, 16, &turn, p.frame, p.frame, &inner, &outer, intensity, 1);
    FieldFx_DrawRingBand(&at, 1024, 1280, 16, &turn, p.frame, p.frame, &outer, &inner, intensity, 1);
    return 0;
}

// ---- The pulse rings ----

int32_t SceneE18_PulseRingEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<SceneE18PulseState*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        r = SceneE18PulseState{0, 0};
        return RoomAttack_List(sizeof(SceneE18PulseRing), 4, SceneE18_PulseRingCallback);
    }
    if (mode != FIELDFX_TASK_STEP) return 0;
    // No counter is needed here: this result keeps the task alive until the list is empty.
    if (r.stage > 3) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    r.ticks = uint16_t(r.ticks + 1);
    if (r.ticks < 2) return 0;
    auto* p = RoomAttack_Take<SceneE18PulseRing>();
    if (p == nullptr) return 0;
    // Tested before stage is raised and after a ring was obtained, so the sound plays once, with
    // the first ring that really starts.
    if (r.stage == 0) SoundAt(1475, Joint(0));
    r.stage = S16(r.stage + 1);
    r.ticks = 0;
    // Stage is already raised, so the first three rings start at sizes 96, 128 and 160. The fourth
    // starts at 256 with last and active set: it alone can strike and it finishes the owner's
    // action.
    if (r.stage < 4) {
        *p = SceneE18PulseRing{S16(32 * r.stage + 64), 8, 0, 0, 0};
    } else {
        *p = SceneE18PulseRing{256, 8, 0, 1, 1};
    }
    return 0;
}

int32_t SceneE18_PulseRingCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<SceneE18PulseRing*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        RoomAttack_LaunchOwner();
        p.size = S16(p.size - p.shrink);
        if (p.size <= 7) {
            // The fourth ring loses 8 a step from 256 and so outlives the others; its end marks
            // the action as done.
            if (p.active != 0) FinishAction();
            return 1;
        }
        // The angle stops at a quarter turn, so the radius rises quickly, then slowly, and never
        // falls back: age 20 gives angle 504, and from age 42 it stays at the full 4096.
        p.radius = S16(rsin(std::min<int32_t>(24 * (age + 1), 1024)));
        if (p.last != 0) {
            const FieldActor* owner = Owner();
            if (owner != nullptr && g_PlayerEntity != nullptr) {
                // Positions are 16.16. Widening to 64 bits before subtracting avoids overflow for
                // far points, and the shift then leaves whole units.
                const int64_t dx = (int64_t(g_PlayerEntity->pos_x) - owner->pos_x) >> 16;
                const int64_t dz = (int64_t(g_PlayerEntity->pos_z) - owner->pos_z) >> 16;
                // The reach is three eighths of the radius: 1536 at the full 4096, the same number
                // at which the two drawn bands meet.
                if (Distance(dx, dz) < (3 * p.radius) >> 3) {
                    Hit();
                    p.last = 0;
                }
            }
            // A ring nearly faded out can no longer strike. From 256, size first falls below 64 on
            // the 25th step, whose own test has already run.
            if (p.size < 64) p.last = 0;
        }
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW || p.size <= 0) return 0;
    GteShortVector at = OwnerModel();
    // Negative y is up, so the rings float 320 above the owner's model position.
    at.vy = S16(at.vy - 320);
    const GteRotation turn{1024, S16(128 * age), 0, 1};
    const int32_t intensity = std::min<int32_t>(p.size, 128);
    const RenderColor* c = g_SceneE18PulseRingColors;
    FieldFx_DrawRingBand(&at, 1280, 1536, 16, &turn, p.radius, p.radius, &c[0], &c[1], intensity, 1);
    FieldFx_DrawRingBand(&at, 1536, 1664, 16, &turn, p.radius, p.radius, &c[1], &c[0], intensity, 1);
    return 0;
}

// ---- The rising sparks ----

int32_t SceneE18_RisingParticleEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<SceneE18EmitterState*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        SoundAt(1350, Joint(0));
        r = SceneE18EmitterState{0, 60};
        g_SceneE18RisingStop = 0;
        return RoomAttack_List(sizeof(SceneE18RisingParticle), 10, SceneE18_RisingParticleCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 32, 3, 1, 11, 0, 32, 32, 32);
        return 0;
    }
    // Sparks keep coming until the wave rings have all been launched; those in flight then finish
    // before the task ends.
    if (g_SceneE18RisingStop != 0) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    const int32_t was = r.delay;
    r.delay = S16(r.delay - 1);
    if (was > 0) return 0;
    auto* p = RoomAttack_Take<SceneE18RisingParticle>();
    if (p == nullptr) return 0;  // the delay keeps falling: the next step tries again
    // Later sparks are larger: the first is 2048, the eleventh 2368. The scatter below grows with
    // this size.
    const int32_t size = 32 * r.count + 2048;
    p->size = S16(size);
    p->spare = 0;
    // The three coordinates come from three separately drawn joints, so the point lies somewhere
    // within the owner's extent and usually not on a joint.
    int32_t x = JointOf(Inv_ScrambleGrid()).vx;
    int32_t y = JointOf(Inv_ScrambleGrid()).vy;
    int32_t z = JointOf(Inv_ScrambleGrid()).vz;
    // Lifts the point by a random amount that scales with size: at most 31 units for size 2048.
    y -= ((Inv_ScrambleGrid() & 127) * size) >> 13;
    // The sideways reach: for size 2048 a remainder of 0 gives 16 and 95 gives 39. Cosine and sine
    // below use separate draws, so the offsets fill a square and not a circle.
    const int32_t d = ((size >> 1) * (RoomAttack_Rand() % 96 + 64)) >> 12;
    const int32_t c = rcos(RoomAttack_Rand());
    const int32_t s = rsin(RoomAttack_Rand());
    x += (s * d) >> 12;
    z += (c * d) >> 12;
    p->position = GteShortVector{S16(x), S16(y), S16(z), 0};
    r.count = S16(r.count + 1);
    // The delay is tested before it is lowered, so a value of 4 means one spark every fifth step.
    r.delay = 4;
    SoundAt(1533, p->position);
    return 0;
}

int32_t SceneE18_RisingParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<SceneE18RisingParticle*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        if (age > 15) return 1;
        // The spare halfword of the position serves as the upward speed. It starts at 0 and gains
        // 1 a step, so the spark rises by 0, 1, 2, 3 and so on.
        p.position.vy = S16(p.position.vy - p.position.pad);
        p.position.pad = S16(p.position.pad + 1);
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // Over ages 1 to 16 the first angle covers almost a quarter turn, so the spark keeps swelling;
    // the second covers almost a half turn, so the intensity goes from 0 to 128 at age 9 and back
    // down.
    const int32_t a = ((age - 1) * 64) & 0xFC0;
    const int32_t b = ((age - 1) * 128) & 0xF80;
    GteShortVector at = p.position;
    // Drops the speed from the copy, so that it is not handed on as part of the position.
    at.pad = 0;
    const int32_t scale = S16(rsin(a) + p.size);
    // Moves on one cell every two frames, so the eight cells just fill the spark's sixteen frames.
    const int32_t cell = g_FieldFxSpriteParams.parameter02 * (((age - 1) >> 1) & 7);
    RoomAttack_Quads(at, scale, scale, cell, RoomAttack_Clut(0, -1, 2), 1, rsin(b) >> 5);
    return 0;
}

// ---- The wave rings ----

int32_t SceneE18_WaveRingEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<SceneE18EmitterState*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        r = SceneE18EmitterState{0, 0};
        return RoomAttack_List(sizeof(SceneE18WaveParticle), 8, SceneE18_WaveRingCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(64, 64, 3, 1, 11, 5, 0, 64, 64);
        return 0;
    }
    if (r.count > 23) {
        // Releases the spark emitter once 24 rings are out. Without it the sparks would go on
        // without end.
        g_SceneE18RisingStop = 1;
        return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
    }
    const int32_t was = r.delay;
    r.delay = S16(r.delay - 1);
    if (was == 0) {
        if (auto* p = RoomAttack_Take<SceneE18WaveParticle>()) {
            const int32_t rnd = RoomAttack_Rand();
            // One draw serves twice: the low three bits choose the delay, the bits above them the
            // joint. The delay of 12 to 19 puts the next launch 13 to 20 steps later.
            p->position = JointOf(rnd >> 2);
            r.delay = S16((rnd & 7) + 12);
            p->brightness = 128;
            p->size = 0;
            p->spare = 0;
            r.count = S16(r.count + 1);
            // Count is already raised, so the first ring gets 2048 and not 0, which would leave it
            // without size.
            p->amplitude = S16(r.count * 2048);
            const int32_t r2 = RoomAttack_Rand();
            const int32_t high = (r2 >> 8) & 255;
            // The first tilt is 512 to 767. Bit 1 of the draw picks the side of the second: 768 to
            // 1023, or -1024 to -769. A draw of 0x1234 gives 564 and -1006.
            p->controls[0] = S16((r2 & 255) + 512);
            p->controls[1] = S16((r2 & 2) != 0 ? high + 768 : high - 1024);
            p->controls[2] = 0;
            p->controls[3] = 0;
        }
    }
    // Sends the owner's animation back to frame 3 when it reaches action. The early return after
    // the 24th ring skips this, so the animation then runs on past that point.
    if (FieldActor* owner = Owner(); owner != nullptr && owner->anim.parts.frame >= owner->action) {
        owner->anim.fixed = 3 << 16;
    }
    return 0;
}

int32_t SceneE18_WaveRingCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<SceneE18WaveParticle*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_STEP) {
        // The sine would peak at age 64, but 128 less 8 a step from age 8 ends the ring at age 22,
        // so it is still growing when it disappears.
        p.size = S16((rsin(16 * age) * p.amplitude) >> 12);
        if (age > 7) {
            p.brightness = S16(p.brightness - 8);
            if (p.brightness <= 15) return 1;
        }
        return 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteRotation tilt{p.controls[0], p.controls[1], p.controls[2], p.controls[3]};
    RoomAttack_Quads(p.position, p.size, p.size, 64, RoomAttack_Clut(0, -1, 3), 3, p.brightness, &tilt);
    // The fan lies under the ring but at the owner's model height, whatever the height of the
    // joint the ring started from.
    const GteShortVector ground{p.position.vx, OwnerModel().vy, p.position.vz, 0};
    const GteRotation flat{1024, S16(192 * age), 0, 1};
    FieldFx_DrawStarFan(&ground, 256, 256, 10, &flat, p.size, p.size, &g_SceneE18WaveFanColor0,
                        &g_SceneE18WaveFanColor1, p.brightness, 1);
    return 0;
}
