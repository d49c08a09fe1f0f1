// Room 23's attack: joints 8 and 16 (task variable 0 picks each task's
// joint) scatter drift rays and pulses every few frames (variable 1 is the
// period; 0 stops the scatter), each lights a glow, then each fires a
// beacon that hurts the player it sweeps at most once.
#include "room_m023_theater/room_m023.h"

#include "entity/entity.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgte/libgte.h"
#include "math/geometry.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"

// Runs a timed attack as three task functions, each called to create, to step and otherwise to
// draw, with its state in a record. The script sets variable 0 before it starts a task, and the
// task copies its joint at creation, so later changes to the variable do not move it. The scatter
// emitter fills a list whose entries the pulse callback moves and draws; the emitter's draw leaves
// the joint's point in record words 0 to 2, where the rays pick it up. Both beacons share one
// model pointer, set when a beacon is created.
const uint16_t g_RoomM023EffectScript[] = {
    5, 0, 0,  1, 6, 33,  1, 1, 4,  // busy; the program's index; scatter every 4 frames
    1, 0, 0,  2, 0, 0,   1, 0, 1,  2, 0, 0,  4, 12, 0,  // scatter from both joints
    1, 1, 2,  1, 0, 0,   2, 1, 0,  1, 0, 1,  2, 1, 0,  4, 38, 0,  // both glows
    1, 1, 1,  1, 0, 0,   2, 2, 0,  1, 0, 1,  2, 2, 0,  // both beacons
    1, 1, 0,  0, 0, 0,  // the scatter stops
};

// Command 2 in the script picks a class by its position here, 0 scatter, 1 glow, 2 beacon, and the
// record sizes follow the same order, so a change to one has to be made in all three.
const FieldFxTaskProgram g_RoomM023Effects = {
    {{RoomM023_ScatterEmitter, RoomM023_JointGlow, RoomM023_JointBeacon},
     {sizeof(RoomM023ScatterRec), sizeof(RoomM023GlowRec), sizeof(RoomM023BeaconRec)}},
    RoomLib_SetTaskVar0,
    g_RoomM023EffectScript,
};

const GteShortVector g_RoomM023JointAnchor = {0, 0, -70, 0};
FieldFxTrackStore g_RoomM023BeaconColorTrack = {
    {0, 0}, {{96, 255, 96, 8, 0, 0}, {255, 255, 255, 8, 0, 0}, {128, 255, 128, 8, 0, 0}, {0, 128, 0, 0, 0, 0}}};
const RenderColor g_RoomM023RingBandColor = {100, 200, 10};
const RenderColor g_RoomM023StarFanColor = {100, 200, 100};
FieldTexturedModel* g_RoomM023BeaconModel;

namespace {

constexpr int32_t kPulses = 12;
constexpr int32_t kBeaconRadius = 80;
constexpr RenderColor kGrey = {128, 128, 128};

// Without a task context every variable reads as 0, which picks joint 8 and makes the scatter
// stop.
int16_t Variable(int k) { return g_FieldFxTaskContext != nullptr ? g_FieldFxTaskContext->variables[k] : 0; }
int16_t PickedJoint() { return Variable(0) == 0 ? 8 : 16; }
int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
GteShortVector JointPoint(int32_t joint) {
    return RoomAttack_Joint(joint, g_RoomM023JointAnchor.vx, g_RoomM023JointAnchor.vy, g_RoomM023JointAnchor.vz);
}

}  // namespace

void RoomM023_ResetModule() {
    RoomLib_ClearRecordWords();
    g_RoomM023BeaconModel = nullptr;
}

int32_t RoomM023_ScatterEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM023ScatterRec*>(record);
    if (mode == FIELDFX_TASK_CREATE) {
        r.counter = 0;
        r.joint = PickedJoint();
        return RoomAttack_List(sizeof(RoomM023DriftPulse), kPulses, RoomM023_DriftPulseCallback);
    }
    if (mode == FIELDFX_TASK_STEP) {
        ++r.counter;
        // Read again on each step, so the script can change the rate while the task runs. Zero
        // ends the task once its list has emptied, which lets the last entries finish.
        const int16_t period = Variable(1);
        if (period == 0) return FIELDFX_TASK_END_WHEN_LIST_EMPTY;
        // The count has to pass the period: with 4, the steps counted 1 to 4 return and the fifth
        // spawns.
        if (r.counter <= period) return 0;
        // Cleared before a slot is asked for, so a full list costs a whole period instead of a
        // retry on the next step.
        r.counter = 0;
        auto* p = RoomAttack_Take<RoomM023DriftPulse>();
        if (p == nullptr) return 0;
        // An even number makes a ray whose x, y and z are angles; an odd one makes a pulse that
        // starts at the owner's model position. The velocities below are therefore turning speeds
        // for one kind and movement for the other.
        if ((RoomAttack_Rand() & 1) == 0) {
            p->x = RoomS16((RoomAttack_Rand() & 2047) - 1024);
            p->y = RoomS16(RoomAttack_Rand());
            p->z = 0;
            p->kind = 0;
        } else {
            const GteShortVector at = RoomAttack_OwnerModel();
            p->x = at.vx;
            p->y = at.vy;
            p->z = at.vz;
            p->kind = 1;
        }
        p->vx = RoomS16(RoomAttack_Rand() % 70 - 35);
        p->vy = RoomS16(RoomAttack_Rand() % 70 - 35);
        p->vz = RoomS16(RoomAttack_Rand() % 70 - 35);
        return 0;
    }
    // Draw call. Both emitters write the same three words, so a ray starts from whichever joint
    // was stored last before it is drawn. The list callback also sets no sprite block of its own
    // and reads the current parameters.
    const GteShortVector at = JointPoint(r.joint);
    g_RoomScriptRecordWords[0] = at.vx;
    g_RoomScriptRecordWords[1] = at.vy;
    g_RoomScriptRecordWords[2] = at.vz;
    RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 12, 32, 32);
    return 0;
}

int32_t RoomM023_DriftPulseCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomM023DriftPulse*>(data);
    const int32_t age = g_FieldFxCurrentAge;
    const bool ray = p.kind == 0;
    if (mode == FIELDFX_TASK_STEP) {
        const int32_t times = ray ? 2 : 1;
        p.x = RoomS16(p.x + times * p.vx);
        p.y = RoomS16(p.y + times * p.vy);
        p.z = RoomS16(p.z + times * p.vz);
        return age >= (ray ? 3 : 7) ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    if (ray) {
        const GteShortVector at{g_RoomScriptRecordWords[0], g_RoomScriptRecordWords[1], g_RoomScriptRecordWords[2], 0};
        const GteRotation angles{p.x, p.y, p.z, 0};
        FieldFx_DrawRotatedQuad(&at, &angles, 960, 100, 0, (age - 1) * 16, 255, 15, RoomAttack_Clut(0),
                                &g_FieldFxBlackColor, &kGrey, 190, 1);
        const GteRotation composed{p.x, p.y, p.z, 1};
        RoomAttack_Quads(at, 4096, 4096, Cells() * 2 * (age - 1) + 96, RoomAttack_Clut(32), 3, 128, &composed);
        return 0;
    }
    const GteShortVector at{p.x, p.y, p.z, 0};
    const GteRotation turn = RoomAttack_Turn(age * 64);
    RoomAttack_Quads(at, 4096, 4096, Cells() * age + 64, RoomAttack_Clut(16), 1, rcos((age - 1) * 128) / 32, &turn);
    return 0;
}

// The step only counts and tests for the end; the stages change in the draw branch, so the glow
// cannot finish unless it is drawn. Stages 0 to 2 last 8, 32 and 8 counts, and stage 3 makes the
// next step end the task.
int32_t RoomM023_JointGlow(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM023GlowRec*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r.joint = PickedJoint();
        // Only the task for joint 8 plays the sounds, so the pair is heard once.
        if (Variable(0) == 0) {
            RoomAttack_OwnerSound(1454);
            RoomAttack_TableSound(1455, 128);
        }
        r.counter = 0;
        r.stage = 0;
        return 0;
    }
    if (mode == FIELDFX_TASK_STEP) {
        ++r.counter;
        return r.stage > 2 ? FIELDFX_TASK_END : 0;
    }
    const GteShortVector at = JointPoint(r.joint);
    int32_t size = 0;
    int32_t intensity = 0;
    switch (r.stage) {
    case 0:
        FieldFx_DrawRingBand(&at, 600, 800, 32, &g_FieldFxZeroRotation, r.counter, r.counter,
                             &g_RoomM023RingBandColor, &g_FieldFxBlackColor, rsin(r.counter * 128) / 32, 1);
        // Grows to 2048 at count 8; the next stage goes on from (1 + 32) * 64 = 2112 to 4096 at
        // count 32, so the size does not jump between them.
        size = r.counter * 256;
        intensity = 80;
        if (r.counter > 7) {
            r.stage = 1;
            r.counter = 0;
        }
        break;
    case 1:
        size = (r.counter + 32) * 64;
        intensity = 80 + r.counter * 48 / 32;
        if (r.counter > 31) {
            r.stage = 2;
            r.counter = 0;
        }
        break;
    case 2:
        size = rcos(r.counter * 128) / 2 + 4096;
        intensity = 160;
        if (r.counter > 7) {
            r.stage = 3;
            r.counter = 0;
        }
        break;
    default:
        return 0;
    }
    RoomAttack_SpriteBlock(64, 4, 3, 0, 3, 0, 24, 64, 64);
    const bool odd = (age & 1) != 0;
    if (odd) {
        size = size * 5 / 4;
        intensity /= 2;
    }
    const GteRotation turn = RoomAttack_Turn(-64 * age);
    const int32_t s = size * 3 / 2;
    RoomAttack_Quads(at, s, s, 128, RoomAttack_Clut(48, 3), 1, intensity, &turn);
    RoomAttack_Quads(at, s, s, 132, RoomAttack_Clut(64), 1, intensity, &turn);
    FieldFx_DrawStarFan(&at, 600, 600, 12, &turn, size, size, &g_RoomM023StarFanColor, &g_FieldFxBlackColor, 64, 1);
    return 0;
}

int32_t RoomM023_JointBeacon(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM023BeaconRec*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r.joint = PickedJoint();
        r.origin = r.tip = JointPoint(r.joint);
        r.angles = RoomAttack_JointAngles(0);
        r.phase = r.counter = r.length = r.width = r.colour_time = 0;
        r.scale = 0;
        RoomAttack_LaunchOwner();
        r.flag = 1;
        g_RoomM023BeaconModel = RoomLib_ModuleModel(kRoomM023BeamModelKey);
        return 0;
    }
    if (mode == FIELDFX_TASK_STEP) {
        // Read again each step, so the beacon follows the owner's movement. The point comes from
        // joint 8 or 16, the direction from joint 0.
        r.origin = JointPoint(r.joint);
        r.angles = RoomAttack_JointAngles(0);
        int32_t result = 0;
        ++r.counter;
        // The phases take 5, 8, 32 and 16 steps, 61 in all. Length grows only in phase 0, to 5 *
        // 410 = 2050, and keeps that value to the end.
        switch (r.phase) {
        case 0:
            r.scale = 1024;
            r.width = 4096;
            r.length = RoomS16(r.length + 410);
            // Spreads five steps over the colour times 1, 3, 4, 6 and 8, so that phase 1 can go on
            // at 9.
            r.colour_time = RoomS16(r.counter * 8 / 5);
            if (r.counter >= 5) {
                r.phase = 1;
                r.counter = 0;
            }
            break;
        case 1:
            r.scale = r.width = RoomS16(rcos(r.counter * 128) + 4096);
            r.colour_time = RoomS16(r.counter + 8);
            if (r.counter >= 8) {
                r.phase = 2;
                r.counter = 0;
            }
            break;
        case 2:
            r.width = 4096;
            r.colour_time = 16;
            r.scale = RoomS16((age & 1) != 0 ? 4352 : 4096);
            if (r.counter >= 32) {
                r.phase = 3;
                r.counter = 0;
            }
            break;
        default:
            r.width = 4096;
            r.colour_time = RoomS16(r.counter + 16);
            // Falls from 3840 at count 1 to 0 at count 16, the step that ends the task, while the
            // width stays at 4096.
            r.scale = RoomS16(4096 - 256 * r.counter);
            if (r.counter > 15) result = FIELDFX_TASK_END;
            break;
        }
        GteShortVector angles = r.angles;
        GteShortVector along{};
        FieldFx_AnglesToVector(&angles, r.length, &along);
        r.tip = GteShortVector{RoomS16(r.origin.vx + along.vx), RoomS16(r.origin.vy + along.vy),
                               RoomS16(r.origin.vz + along.vz), 0};
        // The order matters: RoomAttack_Hit runs only while the flag is set and the player is
        // inside the band, and the flag drops only if it returns true, so a hit that is refused is
        // tried again on the next step. Each beacon has its own flag.
        if (r.flag != 0 && FieldFx_IsPlayerInSegmentBand(&r.origin, &r.tip, kBeaconRadius) != 0 &&
            RoomAttack_Hit(kRoomHitCounter17)) {
            r.flag = 0;
        }
        return result;
    }
    RoomAttack_SpriteBlock(64, 4, 3, 0, 3, 0, 24, 64, 64);
    if (r.width != 0) {
        const int32_t size = (age & 1) != 0 ? r.width * 2 / 3 * 9 / 8 : r.width * 2 / 3;
        const RenderColor colour = FieldFx_TrackColor(g_RoomM023BeaconColorTrack, r.colour_time);
        const GteRotation turn = RoomAttack_Turn(age * 96);
        RoomAttack_Quads(r.origin, size, size, 128, RoomAttack_Clut(48), 1, 128, &turn, &colour);
        FieldFx_DrawStarFan(&r.origin, 400, 400, 12, &turn, size, size, &colour, &g_FieldFxBlackColor, 64, 1);
        FieldFx_DrawStarFan(&r.origin, 190, 190, 8, &turn, size, size, &colour, &g_FieldFxBlackColor, 128, 1);
        const GteShortVector floor{r.origin.vx, RoomS16(g_RoomFloorY), r.origin.vz, 0};
        const GteRotation flat{1024, 0, RoomS16(age * 96), 1};
        RoomAttack_Quads(floor, size, size, 128, RoomAttack_Clut(48), 1, 64, &flat, &colour);
    }
    FieldTexturedModel* beam = g_RoomM023BeaconModel;
    if (beam == nullptr) return 0;
    const GteShortVector spin{0, 0, RoomS16(age * 128), 0};
    GteMatrix turn{};
    FieldFx_LoadRotationMatrix(&spin, nullptr, &turn);
    const GteMatrix owner = RoomFx_JointCopy(RoomAttack_Owner(), 0);
    GteMatrix base{};
    // The product fills only the rotation part, so the translation is set by hand to the joint's
    // point.
    MulMatrix0(&turn, &owner, &base);
    base.t[0] = r.origin.vx;
    base.t[1] = r.origin.vy;
    base.t[2] = r.origin.vz;
    // Along the beam a length of 8000 would give 4096, the unscaled factor; the full 2050 gives
    // 1049.
    RoomFx_Scale(&base, r.scale / 16, r.scale / 16, r.length * 4096 / 8000);
    FieldFx_ModelSetTexture(FieldFx_TexturePage(3), RoomAttack_Clut(80, 3));
    FieldFx_ModelSetSemiTrans(1);
    GteMatrix m = base;
    FieldFx_ModelDraw(beam, &m);
    // Each of the three draws gets its own copy of base, so this widening and the halving below do
    // not build on each other.
    GteMatrix wide = base;
    RoomFx_Scale(&wide, 6144, 6144, 4096);
    // The shift changes the colours in the model itself, which both beacons and the floor copy
    // use, so they are saved first and put back right after the draw.
    FieldFx_ModelSaveColors(beam);
    FieldFx_ModelShiftColors(beam, -255, -140, -255);
    FieldFx_ModelDraw(beam, &wide);
    FieldFx_ModelRestoreColors(beam);
    GteMatrix floor = base;
    RoomFx_Scale(&floor, 2048, 2048, 4096);
    floor.t[1] = g_RoomFloorY;
    RoomFx_DrawModelTinted(beam, &floor, 25);
    return 0;
}
