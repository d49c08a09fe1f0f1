// Room 89's pulse: spiral trails rise around the anchor the room script
// sends (command 1) while a core model spins up there; 29 frames later the
// pulse (three stretched shells, the core, a star fan, a ring of sprites
// and rays) bursts from the anchor and hurts a player within 240 during its
// first 40 frames, no more often than every 40 frames.
#include "room_m089_central_park/room_m089.h"

#include "entity/entity.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgte/libgte.h"
#include "room_lib/module_draw.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"

// Animates an effect that closes in on one world point and then bursts from it. The three tasks in
// the program table act by mode: create fills the task's record and sets up any particle list,
// step spawns and decides when to end, draw renders. Particle callbacks read the same anchor as
// their tasks but set no sprite block of their own, so they rely on the one their task's draw
// left. The spin and pulse tasks share the core model pointer, and each looks it up again when
// created.
const uint16_t g_RoomM089Script[] = {5, 0, 0, 1, 6, 34, 2, 1, 0, 2, 0, 0, 4, 29, 0, 2, 2, 0, 0, 0, 0};

// The record sizes pair with the functions by position, so both lists must be reordered together.
// The particle callbacks are not listed here; the tasks hand them over through RoomAttack_List.
const FieldFxTaskProgram g_RoomM089Program = {
    {{RoomM089_SpiralTrail, RoomM089_SpinModel, RoomM089_ModelPulse},
     {sizeof(RoomM089SpiralEmitterRec), sizeof(RoomM089SpinRec), sizeof(RoomM089PulseRec)}},
    RoomM089_SetAnchor,
    g_RoomM089Script,
};

int16_t g_RoomM089Anchor[3];
// Not const like the plain colours below, because the reset clears timing kept inside the track.
FieldFxTrackStore g_RoomM089PulseColorTrack = {
    {0, 0}, {{160, 120, 255, 8, 0, 0}, {255, 255, 255, 16, 0, 0}, {220, 160, 10, 16, 0, 0}, {128, 40, 0, 0, 0, 0}}};
const RenderColor g_RoomM089SpinGlowColor = {128, 32, 50};
const RenderColor g_RoomM089SwirlSpriteColor = {160, 160, 160};
const RenderColor g_RoomM089TrailHeadColor = {160, 80, 255};
const RenderColor g_RoomM089TrailTailColor = {50, 0, 200};
// Both pointers stay null until a task's create looks them up, and the draw code skips a model
// whose pointer is null.
FieldTexturedModel* g_RoomM089PulseModel;
FieldTexturedModel* g_RoomM089CoreModel;

namespace {

constexpr int32_t kSpirals = 8;
constexpr int32_t kSwirlSprites = 24;
constexpr int32_t kPulseRadius = 240;
constexpr int32_t kPulseHitCounter = 41;
constexpr RenderColor kRayGrey = {128, 128, 128};

int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
// Reads three words from the task argument, or from the global anchor when the argument is zero.
// The fourth word is always set to 0, since the anchor array has none to read.
GteShortVector AnchorOf(intptr_t argument) {
    const int16_t* a = argument != 0 ? reinterpret_cast<const int16_t*>(argument) : g_RoomM089Anchor;
    return GteShortVector{a[0], a[1], a[2], 0};
}
// Leaves the pad out of the test on purpose: in a spiral the first older point's pad holds the
// angular speed, so it is not zero even while the point is unset.
bool AllZero(const GteShortVector& v) { return v.vx == 0 && v.vy == 0 && v.vz == 0; }
// Copies the coordinates but not the pad. The spiral keeps its radius in head.pad and its speed in
// older[0].pad, and a whole-struct copy would overwrite them as the points shift.
void CopyPoint(GteShortVector& to, const GteShortVector& from) {
    to.vx = from.vx;
    to.vy = from.vy;
    to.vz = from.vz;
}

}  // namespace

void RoomM089_ResetModule() {
    g_RoomM089Anchor[0] = g_RoomM089Anchor[1] = g_RoomM089Anchor[2] = 0;
    g_RoomM089PulseModel = nullptr;
    g_RoomM089CoreModel = nullptr;
    RoomLib_ClearColorTrackTiming(&g_RoomM089PulseColorTrack);
}

// Commands other than 1 leave the anchor as it is, but the array's address is returned for them
// too.
intptr_t RoomM089_SetAnchor(int32_t command, intptr_t a, intptr_t b, intptr_t c) {
    if (command == 1) {
        g_RoomM089Anchor[0] = RoomS16(int32_t(a));
        g_RoomM089Anchor[1] = RoomS16(int32_t(b));
        g_RoomM089Anchor[2] = RoomS16(int32_t(c));
    }
    return reinterpret_cast<intptr_t>(g_RoomM089Anchor);
}

int32_t RoomM089_SpiralTrail(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<RoomM089SpiralEmitterRec*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        const GteShortVector a = AnchorOf(argument);
        r = RoomM089SpiralEmitterRec{a.vx, a.vy, a.vz, 0};
        return RoomAttack_List(sizeof(RoomM089Spiral), kSpirals, RoomM089_SpiralTrailCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 4, 32, 32);
        return 0;
    }
    // One trail is taken per step while age is at most 8, so the starts are staggered; a null from
    // the list just skips that spawn.
    if (age <= 8) {
        if (auto* s = RoomAttack_Take<RoomM089Spiral>()) {
            *s = RoomM089Spiral{};
            s->angle = RoomS16(RoomAttack_Rand());
            // Start radius, 1024 to 2047: the OR keeps it from dropping below 1024.
            s->head.pad = RoomS16((RoomAttack_Rand() & 1023) | 1024);
            // Angular speed of 428 to 555 with 4096 to a full turn, so a trail needs roughly eight
            // to ten steps per turn. The sign picks the direction at random.
            const int32_t speed = 428 + (RoomAttack_Rand() & 127);
            s->older[0].pad = RoomS16((RoomAttack_Rand() & 1) != 0 ? -speed : speed);
            s->height = RoomS16(1500 + (RoomAttack_Rand() & 1023));
        }
    }
    if (age == 9 && RoomAttack_HasArchive()) {
        RoomAttack_TableSound(1467, RoomAttack_OwnerTag());
        RoomAttack_TableSound(1468, 128);
    }
    // A trail lives 16 moving steps and 8 flash steps. The last one, taken at age 8, is therefore
    // done by about age 32, before the task ends at 35 without waiting for the list.
    return age >= 35 ? FIELDFX_TASK_END : 0;
}

// Phase 0 winds the head inward while the older points follow it; phase 1 holds it at the anchor
// for a short flash. The anchor is read afresh on each call, so a trail follows it if it changes.
int32_t RoomM089_SpiralTrailCallback(int32_t mode, void* data, intptr_t argument) {
    auto& s = *static_cast<RoomM089Spiral*>(data);
    const GteShortVector anchor = AnchorOf(argument);
    if (mode == FIELDFX_TASK_STEP) {
        ++s.counter;
        if (s.phase == 0) {
            // Shifts from the oldest end down, so no point is overwritten before it has been
            // copied. The head's last position then becomes older[0], before the new head is
            // computed.
            for (int i = 4; i > 0; --i) CopyPoint(s.older[i], s.older[i - 1]);
            CopyPoint(s.older[0], s.head);
            const int32_t radius = s.head.pad;
            // Shrinks linearly to nothing over 16 steps: a start radius of 1024 gives 512 at
            // counter 8 and 0 at counter 16.
            const int32_t r = radius - s.counter * radius / 16;
            s.head.vx = RoomS16(anchor.vx + r * rcos(s.angle) / 4096);
            // Starts almost a full height below anchor.vy in value and reaches anchor.vy at
            // counter 16, the same step at which the radius reaches 0.
            s.head.vy = RoomS16(anchor.vy + s.counter * s.height / 16 - s.height);
            s.head.vz = RoomS16(anchor.vz + r * rsin(s.angle) / 4096);
            s.angle = RoomS16(s.angle + s.older[0].pad);
            // The counter restarts because phase 1 uses it both for its own length and for the
            // flash's fade.
            if (s.counter >= 16) {
                s.phase = 1;
                s.counter = 0;
            }
            return 0;
        }
        CopyPoint(s.head, anchor);
        return s.counter >= 8 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    if (s.phase == 0) {
        const GteShortVector* from[5] = {&s.older[3], &s.older[2], &s.older[1], &s.older[0], &s.head};
        const GteShortVector* to[5] = {&s.older[4], &s.older[3], &s.older[2], &s.older[1], &s.older[0]};
        const int32_t scales[6] = {0, 25, 50, 75, 100, 128};
        for (int i = 0; i < 5; ++i) {
            // The slot starts zeroed, so an all-zero older end means the trail has not yet grown
            // that far. Without this skip a line would be drawn to the world origin during the
            // first steps.
            if (AllZero(*to[i])) continue;
            GteShortVector a = *from[i], b = *to[i];
            // The copies lose the radius and speed stored in the pads before they go to the line
            // drawer.
            a.pad = b.pad = 0;
            // The newer end takes the next scale up, so neighbouring segments meet at equal
            // strength: the oldest runs from 0 to 25, the one at the head from 100 to 128.
            FieldFx_DrawGlowLine(&a, &b, &g_RoomM089TrailHeadColor, &g_RoomM089TrailTailColor, scales[i + 1],
                                 scales[i], 1);
        }
        return 0;
    }
    const GteShortVector at{s.head.vx, s.head.vy, s.head.vz, 0};
    const GteRotation flat = RoomAttack_Flat(s.counter * 128);
    // The flash turns as it fades: strength is 128 at counter 0, about 90 at 4 and 0 at 8, when
    // the slot is released.
    RoomAttack_Quads(at, 4096, 4096, 6, RoomAttack_Clut(0, -1, RoomLib_AltRow(4)), 1, rcos(s.counter * 128) / 32,
                     &flat, &g_RoomM089TrailHeadColor);
    return 0;
}

// The stage is advanced in the draw branch while the counter runs in the step branch, so the task
// needs both calls to reach its end at stage 2.
int32_t RoomM089_SpinModel(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<RoomM089SpinRec*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r = RoomM089SpinRec{};
        g_RoomM089CoreModel = RoomLib_ModuleModel(kRoomM089CoreModelKey);
        return 0;
    }
    if (mode == FIELDFX_TASK_STEP) {
        ++r.counter;
        return r.stage > 1 ? FIELDFX_TASK_END : 0;
    }
    int32_t size = 0, glow = 0, a = 0, b = 0, factor = 0;
    if (r.stage == 0) {
        // Over 16 counts the glow sprite grows from 0 to 4096 while the two cores shrink from 2730
        // and 1365 to 0. Their factor peaks at 128 at counter 8 and is back at 0 at counter 16.
        size = rsin(r.counter * 64);
        glow = 64;
        a = 2 * rcos(r.counter * 64) / 3;
        b = rcos(r.counter * 64) / 3;
        factor = rsin(r.counter * 128) / 32;
        if (r.counter >= 16) {
            r.stage = 1;
            r.counter = 0;
        }
    } else if (r.stage == 1) {
        // The cores' scales and factor stay at 0 here, leaving just the full-size glow, which
        // fades from at most 192 to 0 by counter 16.
        size = 4096;
        glow = rcos(r.counter * 64) / 32 * 3 / 2;
        if (r.counter >= 16) {
            r.stage = 2;
            r.counter = 0;
        }
    } else {
        return 0;
    }
    RoomAttack_SpriteBlock(32, 2, 3, 1, 11, 0, 2, 32, 32);
    // Size is 0 at counter 0, where there is nothing to draw yet.
    if (size == 0) return 0;
    const GteShortVector anchor = AnchorOf(argument);
    const GteRotation flat = RoomAttack_Flat(-64 * age);
    RoomAttack_Quads(anchor, size, size, 38, RoomAttack_Clut(0, 3, 5), 1, glow, &flat, &g_RoomM089SpinGlowColor);
    if (FieldTexturedModel* core = g_RoomM089CoreModel) {
        FieldFx_ModelSetTexture(RoomLib_PageWithRate(11, 1), RoomAttack_Clut(0, 3, RoomLib_AltRow(3)));
        FieldFx_ModelSetSemiTrans(1);
        const GteShortVector turn{0, RoomS16(-64 * age), 0, 0};
        // The two cores start 512 and 256 short of the anchor's y and close in at 16 and 8 a
        // frame, so both would arrive at age 32. At age 16 they are 256 and 128 away.
        GteShortVector at{anchor.vx, RoomS16(anchor.vy - 512 + 16 * age), anchor.vz, 0};
        RoomLib_DrawModelPlaced(core, turn, at, a, a, a, factor);
        at.vy = RoomS16(at.vy + 256 - 8 * age);
        RoomLib_DrawModelPlaced(core, turn, at, b, b, b, factor);
    }
    return 0;
}

// Shells, core, fan and hit test use the point saved at creation, while the ring sprites and rays
// read the anchor again on each call.
int32_t RoomM089_ModelPulse(int32_t mode, void* record, intptr_t argument, int32_t) {
    auto& r = *static_cast<RoomM089PulseRec*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r.counter = 0;
        r.spare = 0;
        r.point = AnchorOf(argument);
        RoomAttack_LaunchOwner();
        g_RoomM089PulseModel = RoomLib_ModuleModel(kRoomM089ShellModelKey);
        g_RoomM089CoreModel = RoomLib_ModuleModel(kRoomM089CoreModelKey);
        return RoomAttack_List(sizeof(RoomM089SwirlSprite), kSwirlSprites, RoomM089_SwirlRiseSprite);
    }
    if (mode == FIELDFX_TASK_STEP) {
        if (age == 1) {
            for (int i = 0; i < 16; ++i) {
                auto* s = RoomAttack_Take<RoomM089SwirlSprite>();
                if (s == nullptr) break;
                *s = RoomM089SwirlSprite{r.point.vx, r.point.vy, r.point.vz, 0, kRoomM089RingSprite, 0, 0, 0};
                // Sixteen steps of 256 make one full turn of 4096. The jitter stays below 128, so
                // neighbours keep their order and a gap between them.
                s->angle = RoomS16(256 * i + (RoomAttack_Rand() & 127));
                s->radius = RoomS16(500 + (RoomAttack_Rand() & 255));
            }
        }
        if ((age & 1) != 0 && age <= 55) {
            if (auto* s = RoomAttack_Take<RoomM089SwirlSprite>()) {
                // For a ray, x, y and z are rotation angles: x starts between 512 and 639, y is a
                // random heading.
                s->x = RoomS16((RoomAttack_Rand() & 127) | 512);
                s->y = RoomS16(RoomAttack_Rand());
                s->z = 0;
                s->spare = s->angle = s->radius = s->spare2 = 0;
                s->kind = kRoomM089Ray;
            }
        }
        if (age <= 39 && RoomAttack_PlayerWithin(r.point, kPulseRadius)) RoomAttack_Hit(kPulseHitCounter);
        // Waiting for the list lets the ring sprites, which last until age 64, finish before the
        // task goes.
        return age >= 63 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
    }
    RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 16, -1, -1);
    // Both waves cover a quarter turn in 32 frames: c falls from 4096 to 0 while s rises from 0 to
    // 4096. The three shells are shaped from these two values.
    const int32_t c = rcos(32 * age);
    const int32_t s = rsin(32 * age);
    if (FieldTexturedModel* shell = g_RoomM089PulseModel; shell != nullptr && age <= 32) {
        RoomAttack_SpriteBlock(-1, -1, 3, 1, -1, -1, -1, -1, -1);
        FieldFx_ModelSetTexture(RoomLib_PageWithRate(11, 1), RoomAttack_Clut(0, 3, RoomLib_AltRow(2)));
        FieldFx_ModelSetSemiTrans(1);
        const int32_t factor = c / 32;
        // Narrow goes from 1280 to 256 while the first shell's middle scale goes from 1024 to
        // 5120, so that shell thins as it stretches.
        const int32_t narrow = (c + 1024) / 4;
        RoomLib_DrawModelPlaced(shell, {0, RoomS16(-32 * age), 0, 0}, r.point, narrow, s + 1024, narrow, factor);
        // The second shell does the reverse: wide grows from 682 to 2048 while its middle scale
        // falls from 2048 to 1024.
        const int32_t wide = (s + 2048) / 3;
        RoomLib_DrawModelPlaced(shell, {0, RoomS16(32 * age), 0, 0}, r.point, wide, 2048 - s / 4, wide, factor);
        RoomLib_DrawModelPlaced(shell, {0, RoomS16(16 * age), 0, 0}, r.point, narrow, (2048 - s / 4) * 3 / 2, narrow,
                                factor);
    }
    if (FieldTexturedModel* core = g_RoomM089CoreModel; core != nullptr && age <= 24) {
        FieldFx_ModelSetTexture(RoomLib_PageWithRate(11, 3), RoomAttack_Clut(0, 3, RoomLib_AltRow(3)));
        FieldFx_ModelSetSemiTrans(1);
        // The core swells from 0 to 6144 over 24 frames as its factor falls from 128 to 0.
        const int32_t k = rsin(age * 1024 / 24) * 3 / 2;
        RoomLib_DrawModelPlaced(core, {0, RoomS16(64 * age), 0, 0}, r.point, k, k, k, rcos(age * 1024 / 24) / 32);
    }
    if (age <= 48) {
        const RenderColor colour = FieldFx_TrackColor(g_RoomM089PulseColorTrack, age);
        FieldFx_DrawStarFan(&r.point, 500, 500, 12, &g_FieldFxZeroRotation, 4096, 4096, &colour,
                            &g_FieldFxBlackColor, 128, 1);
    }
    // Set last because the ring sprites and rays draw with whatever sprite block this task leaves
    // behind.
    RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 16, 32, 32);
    return 0;
}

int32_t RoomM089_SwirlRiseSprite(int32_t mode, void* data, intptr_t argument) {
    auto& s = *static_cast<RoomM089SwirlSprite*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    const GteShortVector anchor = AnchorOf(argument);
    if (mode == FIELDFX_TASK_STEP) {
        if (s.kind == kRoomM089RingSprite) {
            // The ring widens evenly, reaching half the sprite's radius at age 32 and the whole of
            // it at 64.
            const int32_t reach = s.radius * age / 64;
            s.x = RoomS16(anchor.vx + reach * rcos(s.angle) / 4096);
            // Half a sine wave: y moves 120 away from the anchor by age 32 and is back at 64.
            s.y = RoomS16(anchor.vy - rsin(age * 32) * 120 / 4096);
            s.z = RoomS16(anchor.vz + reach * rsin(s.angle) / 4096);
            s.angle = RoomS16(s.angle + 12);
            return age >= 64 ? 1 : 0;
        }
        // Tips the ray a little further on each step by raising its x angle.
        s.x = RoomS16(s.x + 32);
        return age >= 5 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    if (s.kind == kRoomM089RingSprite) {
        const GteShortVector at{s.x, s.y, s.z, 0};
        const GteRotation turn = RoomAttack_Turn(s.radius + s.angle + 12 * age);
        const int32_t scale = rsin(age * 16) + 2048;
        // Each 16 ages select the next row of cells, and the strength reaches 0 at age 64, just as
        // the sprite is released.
        RoomAttack_Quads(at, scale, scale, Cells() * (age / 16) + 36, RoomAttack_Clut(32), 1, 128 - 2 * age, &turn);
        return 0;
    }
    const GteRotation turn{s.x, s.y, s.z, 0};
    FieldFx_DrawRotatedQuad(&anchor, &turn, 960, 140, 0, (age & 1) != 0 ? 144 : 128, 255, 15, RoomAttack_Clut(16),
                            &kRayGrey, &g_FieldFxBlackColor, rcos(age * 1024 / 12) / 32, 1);
    return 0;
}
