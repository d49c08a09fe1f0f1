// Room 256's creature. The swing class waits for its actor's mode 11, then
// swings one bone (the actor's first rotation override) through three eased
// segments whose angles and lengths the room script sends; a linked word
// reads 1 until the swing is over. The scatter program sprays drops from
// joint 4 (every other one can hurt) and swirls sparks out of it; the trail
// program lights a pulse at the head, then launches two homing trails that
// chase the player, land and burst.
#include "room_m256_museum/room_m256.h"

#include <algorithm>

#include "entity/entity.h"
#include "field/collision.h"
#include "fieldfx/emitter_params.h"
#include "fieldfx/task_runtime.h"
#include "libgte/libgte.h"
#include "room_lib/module_draw.h"
#include "room_lib/room_fx.h"
#include "room_lib/room_lib.h"
#include "room_lib/room_module.h"

const uint16_t g_RoomM256ScatterScript[] = {5, 0, 0, 1, 6, 46, 2, 1, 0, 4, 50, 0, 2, 0, 0, 0, 0, 0};
const uint16_t g_RoomM256TrailScript[] = {5, 0, 0, 1, 6, 47, 4, 33, 0, 2, 1, 0, 4, 16, 0, 1, 0, 0,
                                          2, 0, 0, 4, 16, 0, 1, 0, 2, 2, 0, 0, 0, 0, 0};

// The waiting and stepping functions are absent from this table because they are reached through
// sub.cb: RoomM256_SwingInit points it at the wait, and the wait points it at the step.
const PmCommand g_RoomM256SwingClass = {RoomM256_SwingNop0,   RoomM256_SwingInit,    RoomM256_SwingConfigure,
                                        RoomM256_SwingNop3,   RoomLib_UpdateCallback, RoomM256_SwingRelease,
                                        RoomM256_SwingNop6};
const FieldFxTaskProgram g_RoomM256ScatterEffects = {
    {{RoomM256_ScatterDropEmitter, RoomM256_SwirlSparkEmitter}, {sizeof(RoomM256Word), sizeof(RoomM256Word)}},
    RoomM256_ScatterConfigure,
    g_RoomM256ScatterScript,
};
const FieldFxTaskProgram g_RoomM256TrailEffects = {
    {{RoomM256_TrailEmitter, RoomM256_ModelPulse}, {sizeof(RoomM256Word), sizeof(RoomM256Word)}},
    RoomM256_SetTrailTurnScale,
    g_RoomM256TrailScript,
};

// Holds 0 after a reset and at least kTurnScaleFloor once the program's configure call has run. At
// 0 the ease in StepFlight comes out as 0, so a trail keeps its launch direction.
int32_t g_RoomM256TrailTurnScale;
int32_t g_RoomM256TrailConfig;
int32_t g_RoomM256ScatterConfig;
// One history per trail index, so two trails in flight need different indices or they would shift
// each other's points. StepFlight writes points[kTrailPoints], so the array needs at least 17
// entries.
RoomM256TrailHistory g_RoomM256TrailHistory[3];
const GteRotation g_RoomM256PulseAnchor = {0, 0, 110, 0};
FieldFxTrackStore g_RoomM256PulseColorTrack = {
    {0, 0}, {{0, 0, 0, 16, 0, 0}, {200, 128, 0, 16, 0, 0}, {240, 240, 0, 16, 0, 0}, {240, 240, 128, 0, 0, 0}}};
FieldFxTrackStore g_RoomM256PulseParticleColorTrack = {
    {0, 0}, {{128, 0, 0, 16, 0, 0}, {200, 128, 0, 16, 0, 0}, {240, 240, 0, 16, 0, 0}, {240, 240, 128, 0, 0, 0}}};
// RoomM256_ModelPulse writes the centre, angles and brightness on each draw and its particles read
// them in theirs. The particles therefore follow the joint without storing a position, but depend
// on the emitter having drawn first.
GteShortVector g_RoomM256PulseCenter;
GteRotation g_RoomM256PulseAngles;
int32_t g_RoomM256PulseBrightness;
const RenderColor g_RoomM256DropColor = {200, 70, 8};
// A quarter turn about x, with 4096 to the full turn; the skidding drops and the trail's impact
// pass it to their sprites.
const GteRotation g_RoomM256SpriteTilt = {1024, 0, 0, 1};
const RenderColor g_RoomM256TrailColor = {200, 190, 24};
const RenderColor g_RoomM256TrailDarkColor = {10, 128, 240};
// Both models are looked up when their task is created and may be null, so the draw code tests
// them before use.
FieldTexturedModel* g_RoomM256PulseModel;
FieldTexturedModel* g_RoomM256TrailModel;

namespace {

constexpr uint8_t kAwaitedMode = 11;
constexpr uint8_t kOverrideMatrix = 3;
constexpr uint8_t kOverrideOn = 2;
constexpr int32_t kDrops = 50;
constexpr int32_t kSparks = 32;
constexpr int32_t kTrailRecords = 32;
constexpr int32_t kTrailPoints = 16;
constexpr int32_t kHitCounter = kRoomHitCounter25;
constexpr int32_t kTurnScaleFloor = 512;

// Reads the sprite parameters in force at the moment of the call. Draw code multiplies the result
// by a frame count to choose a cell: Cells() * (d.counter / 4) moves on one cell every four
// frames.
int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
int16_t Variable0() { return g_FieldFxTaskContext != nullptr ? g_FieldFxTaskContext->variables[0] : 0; }
// The mask has to be a power of two less one for an even spread. Jitter(31, 16) gives -16 to 15,
// while Jitter(31, 24) gives -24 to 7 and so leans towards negative values, which is upwards here.
int32_t Jitter(int32_t mask, int32_t centre) { return (RoomAttack_Rand() & mask) - centre; }
GteShortVector Along(GteShortVector angles, int32_t length) {
    GteShortVector out{};
    FieldFx_AnglesToVector(&angles, RoomS16(length), &out);
    return out;
}
bool OnFloor(int32_t x, int32_t z) { return RoomAttack_OnFloor(x, z); }

RoomM256Swing& Swing(RoomEnt* ent) { return *RoomEnt_State<RoomM256Swing>(ent); }

// Runs when the third segment ends and also from the release handler, so it can run twice on one
// slot. The signal pointer is kept, which means the linked word must stay valid until the last of
// these calls.
void ReleaseSwing(RoomEnt* ent) {
    RoomM256Swing& s = Swing(ent);
    if (FieldActor* actor = ent->link) {
        RenderRotationOverride& o = actor->render_object.rotation_overrides[0];
        o.matrix_index = 0;
        o.flags = 0;
    }
    ent->state = PM_STATE_END_REQUESTED;
    if (s.sub.signal != nullptr) *s.sub.signal = 0;
    // Nothing more to step: a step past the third segment would read past
    // the angles.
    s.sub.cb = nullptr;
}

// Sideways damping and a vertical pull that turns back at the floor, as the
// splash, mist, glint and sparks share it.
void Drift(int16_t& vx, int16_t& vz, int32_t num, int32_t den) {
    // The division truncates towards zero, so a small speed loses a whole unit per call and does
    // reach 0: at 31/32, 20 becomes 19 and 1 becomes 0. Only the sideways damping happens here;
    // the callers change vy themselves.
    vx = RoomS16(vx * num / den);
    vz = RoomS16(vz * num / den);
}
void Move(int16_t& x, int16_t& y, int16_t& z, int16_t vx, int16_t vy, int16_t vz) {
    x = RoomS16(x + vx);
    y = RoomS16(y + vy);
    z = RoomS16(z + vz);
}

// The index originates in a script variable, so it is checked here. A trail with an index outside
// 0 to 2 still flies and hits, but records no points and its flight draws nothing.
RoomM256TrailHistory* HistoryOf(int32_t index) {
    return index >= 0 && index < 3 ? &g_RoomM256TrailHistory[index] : nullptr;
}

}  // namespace

void RoomM256_ResetModule() {
    g_RoomM256TrailTurnScale = 0;
    g_RoomM256TrailConfig = 0;
    g_RoomM256ScatterConfig = 0;
    g_RoomM256PulseModel = nullptr;
    g_RoomM256TrailModel = nullptr;
    for (RoomM256TrailHistory& h : g_RoomM256TrailHistory) h = RoomM256TrailHistory{};
    g_RoomM256PulseBrightness = 0;
    g_RoomM256PulseAngles = GteRotation{};
    g_RoomM256PulseCenter = GteShortVector{};
}

// ---- The swing ----

void RoomM256_SwingNop0() {}
void RoomM256_SwingNop6() {}
int32_t RoomM256_SwingNop3(PmSlotHeader*) { return 0; }

// angles[0] and angles[3] stay 0, so the three segments run from 0 to the first sent angle, on to
// the second, and back to 0. angles[2] and the durations are left to commands 256 and 257.
void RoomM256_SwingInit(PmSlotHeader* slot) {
    RoomM256Swing& s = Swing(RoomEnt_Of(slot));
    s.sub.cb = RoomM256_SwingAwaitMode;
    s.sub.signal = nullptr;
    s.started = 0;
    s.segment = 0;
    s.angles[0] = s.angles[1] = s.angles[3] = 0;
}

// RoomM256_SwingStep copies a segment's angles and length when that segment starts, so values sent
// in mid-swing affect only the segments that have not begun. The query matters to command 25
// alone.
int32_t RoomM256_SwingConfigure(PmSlotHeader* slot, int32_t query, int32_t command, intptr_t a, intptr_t b,
                                intptr_t c) {
    RoomM256Swing& s = Swing(RoomEnt_Of(slot));
    switch (command) {
    case 256:
        // Angles are stored unsigned and read back as signed 16-bit values, so a negative one
        // survives: -100 is held as 65436 and becomes -100 again in start_angle.
        s.angles[1] = uint16_t(a);
        s.angles[2] = uint16_t(b);
        break;
    case 257:
        s.durations[0] = uint16_t(a);
        s.durations[1] = uint16_t(b);
        s.durations[2] = uint16_t(c);
        break;
    case 25:
        if (query == 1) {
            // Linking sets the word to 1 at once, before the swing has started, so a script that
            // waits on it also waits through the time spent looking for the actor's mode. A null
            // pointer unlinks the word.
            s.sub.signal = reinterpret_cast<int32_t*>(a);
            if (s.sub.signal != nullptr) *s.sub.signal = 1;
        }
        break;
    default:
        break;
    }
    return 0;
}

// Ending the slot early still switches the bone's override off and clears the linked word, so
// nothing is left waiting on a swing that will not finish.
int32_t RoomM256_SwingRelease(PmSlotHeader* slot) {
    ReleaseSwing(RoomEnt_Of(slot));
    return 0;
}

// Only swaps the callback, so the first segment starts on the next update. Without a linked actor
// it goes on waiting.
int32_t RoomM256_SwingAwaitMode(RoomEnt* ent) {
    if (ent->link != nullptr && ent->link->mode == kAwaitedMode) Swing(ent).sub.cb = RoomM256_SwingStep;
    return 0;
}

// Each segment takes two kinds of step: the first latches its start, sweep and length, and the
// rest only advance the tick. Clearing started at the end of a segment makes the next call latch
// the following one.
int32_t RoomM256_SwingStep(RoomEnt* ent) {
    RoomM256Swing& s = Swing(ent);
    FieldActor* actor = ent->link;
    const int32_t seg = std::clamp<int32_t>(s.segment, 0, 2);
    int32_t phase = 0;
    if (s.started == 0) {
        s.started = 1;
        s.start_angle = int16_t(s.angles[seg]);
        // The 16-bit difference keeps its sign, so a segment can turn either way.
        s.sweep = RoomS16(s.angles[seg + 1] - s.angles[seg]);
        s.length = int16_t(s.durations[seg]);
        // The first frame already counts as tick 1 and moves the bone, so a segment of length n
        // takes n frames and reaches its end angle on the last.
        s.tick = 1;
        phase = 2048;
    } else {
        s.tick = RoomS16(s.tick + 1);
        phase = s.tick * 2048;
    }
    // A segment whose length the script never sent (or sent as 0) would
    // divide by zero: it takes one frame.
    const int32_t length = std::max<int32_t>(s.length, 1);
    // Without an actor the ticks still run, so the linked word is cleared on time.
    if (actor != nullptr) {
        RenderRotationOverride& o = actor->render_object.rotation_overrides[0];
        // A half cosine eases the bone in and out, as phase / length runs up to 2048, half a turn.
        // With a sweep of 1024 over 4 ticks, tick 1 gives (4096 - 2896) * 1024 / 8192 = 150, tick
        // 2 gives 512 and tick 4 gives the full 1024.
        o.y = uint16_t(s.start_angle + (4096 - rcos((phase / length) & 4095)) * s.sweep / 8192);
        o.matrix_index = kOverrideMatrix;
        o.flags = kOverrideOn;
    }
    if (s.tick >= length) {
        // After the third segment the release switches off the override written just above, in the
        // same step.
        if (++s.segment > 2) {
            ReleaseSwing(ent);
        } else {
            s.started = 0;
        }
    }
    if (actor != nullptr && actor->anim.parts.frame >= actor->action) actor->anim.fixed = 0;
    return 0;
}

// ---- The scatter ----

intptr_t RoomM256_ScatterConfigure(int32_t, intptr_t, intptr_t, intptr_t) {
    return reinterpret_cast<intptr_t>(&g_RoomM256ScatterConfig);
}

// One drop leaves on each odd age from 1 to 109, if a record is free. Splashes, mist and glints
// come from the same 50 records, so a busy list can cost a drop.
int32_t RoomM256_ScatterDropEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM256Word*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r = RoomM256Word{};
        RoomAttack_LaunchOwner();
        return RoomAttack_List(sizeof(RoomM256Drop), kDrops, RoomM256_ScatterDropCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        // Most drop types draw with this sprite block and set none of their own; the glint sets
        // its own values.
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 8, 32, 32);
        return 0;
    }
    if ((age & 1) != 0 && age < 110) {
        const GteShortVector at = RoomAttack_Joint(4, 0, 0, -30);
        GteShortVector angles = RoomAttack_JointAngles(4);
        angles.vx = RoomS16(angles.vx - 220);
        if (auto* d = RoomAttack_Take<RoomM256Drop>()) {
            const int32_t length = (RoomAttack_Rand() & 7) + 55;
            angles.vy = RoomS16(angles.vy + Jitter(31, 16));
            const GteShortVector v = Along(angles, length);
            *d = RoomM256Drop{at.vx, at.vy, at.vz, RoomS16(r.value & 1), v.vx, v.vy, v.vz, 0, kRoomM256Falling, 0};
            // Counting only the drops that got a record keeps harmless and hurting ones strictly
            // alternating even when the list runs full.
            r.value = RoomS16(r.value + 1);
        }
    }
    // The task may end from age 2 although drops are launched until 109. What carries it through
    // is the list itself, which the drop of age 1 and those after it keep occupied.
    return age >= 2 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
}

// Five kinds of particle share this record and callback. A drop falls, then skids, and on its way
// releases splash, mist and glint records, which live on their own for 16 steps.
int32_t RoomM256_ScatterDropCallback(int32_t mode, void* data, intptr_t) {
    auto& d = *static_cast<RoomM256Drop*>(data);
    const GteShortVector at{d.x, d.y, d.z, 0};
    if (mode == FIELDFX_TASK_STEP) {
        ++d.counter;
        if (d.type == kRoomM256Falling || d.type == kRoomM256Skidding) {
            // The radius is chosen from the type at the start of the step, so on the frame a drop
            // lands the smaller falling radius of 410 still applies.
            int32_t radius = 620;
            if (d.type == kRoomM256Falling) {
                radius = 410;
                Move(d.x, d.y, d.z, d.vx, d.vy, d.vz);
                d.x = RoomS16(d.x + Jitter(31, 16));
                d.y = RoomS16(d.y + Jitter(31, 16));
                d.z = RoomS16(d.z + Jitter(31, 16));
                // Larger y is lower. A drop that has not reached the floor by its 24th step is put
                // there anyway, 16 units above floor level. The counter is not reset, so falling
                // and skidding share one life of 32 steps.
                if (d.y >= g_RoomFloorY - 16 || d.counter > 23) {
                    d.type = kRoomM256Skidding;
                    d.y = RoomS16(g_RoomFloorY - 16);
                    d.vy = 0;
                }
                // Three separate rolls on odd steps: one in eight for a splash, one in eight for
                // mist and one in sixteen for a glint. A single step can therefore release several
                // or none.
                if ((d.counter & 1) != 0) {
                    const GteShortVector now{d.x, d.y, d.z, 0};
                    if ((RoomAttack_Rand() & 7) == 0) {
                        if (auto* s = RoomAttack_Take<RoomM256Drop>()) {
                            // A splash inherits half the drop's speed, whereas mist and glints
                            // start with random drift alone.
                            const int16_t vx = RoomS16(d.vx / 2 + Jitter(31, 16));
                            const int16_t vy = RoomS16(d.vy / 2 + Jitter(31, 16));
                            const int16_t vz = RoomS16(d.vz / 2 + Jitter(31, 16));
                            *s = RoomM256Drop{now.vx, now.vy, now.vz, 0, vx, vy, vz, 0, kRoomM256Splash, 0};
                        }
                    }
                    if ((RoomAttack_Rand() & 7) == 1) {
                        if (auto* s = RoomAttack_Take<RoomM256Drop>()) {
                            const int16_t vx = RoomS16(Jitter(31, 16));
                            const int16_t vz = RoomS16(Jitter(31, 16));
                            const int16_t vy = RoomS16(Jitter(31, 16));
                            *s = RoomM256Drop{now.vx, now.vy, now.vz, 0, vx, vy, vz, 0, kRoomM256Mist, 0};
                        }
                    }
                    if ((RoomAttack_Rand() & 15) == 2) {
                        if (auto* s = RoomAttack_Take<RoomM256Drop>()) {
                            const int16_t vx = RoomS16(Jitter(31, 16));
                            const int16_t vz = RoomS16(Jitter(31, 16));
                            const int16_t vy = RoomS16(Jitter(31, 24));
                            *s = RoomM256Drop{now.vx, now.vy, now.vz, 0, vx, vy, vz, 0, kRoomM256Glint, 0};
                        }
                    }
                }
            } else {
                Move(d.x, d.y, d.z, d.vx, d.vy, d.vz);
                d.x = RoomS16(d.x + Jitter(31, 16));
                d.z = RoomS16(d.z + Jitter(31, 16));
            }
            const GteShortVector now{d.x, d.y, d.z, 0};
            // Tested after the move and on every step in range, so one drop can ask for a hit on
            // several frames running.
            if (d.can_hit != 0 && RoomAttack_PlayerWithin(now, radius)) RoomAttack_Hit(kHitCounter);
            return !OnFloor(d.x, d.z) || d.counter >= 32 ? 1 : 0;
        }
        Move(d.x, d.y, d.z, d.vx, d.vy, d.vz);
        const bool splash = d.type == kRoomM256Splash;
        if (splash) Drift(d.vx, d.vz, 127, 128);
        else if (d.type == kRoomM256Mist) Drift(d.vx, d.vz, 511, 512);
        else Drift(d.vx, d.vz, 31, 32);
        // Taking away from vy speeds the particle upwards. One that is at or below floor level has
        // its vertical speed reversed.
        d.vy = RoomS16(d.vy - (splash ? 2 : 3));
        if (d.y >= g_RoomFloorY) d.vy = RoomS16(-d.vy);
        return d.counter >= 16 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    switch (d.type) {
    case kRoomM256Falling: {
        // The counter ends at 32, where 32 * 32 = 1024 is a quarter turn, so the drop keeps
        // growing for its whole life. The sprite's first scale stays 2048 above its second.
        const int32_t wobble = 2 * rsin(d.counter * 32);
        RoomAttack_Quads(at, wobble + 9216, wobble + 7168, Cells() * (d.counter / 4), RoomAttack_Clut(0), 1, 114);
        // Drawn on about one frame in four, which makes the star flicker. Its brightness falls
        // from 128 towards 0 as the counter nears 32.
        if ((RoomAttack_Rand() & 3) == 0) {
            FieldFx_DrawStarFan(&at, 250, 250, 5, &g_FieldFxZeroRotation, wobble + 9216, wobble + 9216,
                                &g_RoomM256DropColor, &g_FieldFxBlackColor, rcos(d.counter * 32) / 32, 3);
        }
        return 0;
    }
    case kRoomM256Skidding: {
        // The same formula as the falling sprite's first scale, on the same running counter, so
        // that scale does not jump at the landing.
        const int32_t s = 2 * rsin(d.counter * 32) + 9216;
        RoomAttack_Quads(at, s, s, Cells() * (d.counter / 4) + 32, RoomAttack_Clut(16), 1, 128, &g_RoomM256SpriteTilt);
        return 0;
    }
    case kRoomM256Splash: {
        const int32_t s = rsin(d.counter * 64) / 2 + 4608;
        RoomAttack_Quads(at, s, s, Cells() * (d.counter / 2), RoomAttack_Clut(16), 1, 96);
        return 0;
    }
    case kRoomM256Mist: {
        const int32_t s = rsin(d.counter * 64) / 2 + 4096;
        RoomAttack_Quads(at, s, s, Cells() * (d.counter / 2) + 64, RoomAttack_Clut(32), 2, 80);
        return 0;
    }
    default:
        RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
        // Brightness runs from 4096 / 32 + 64 = 192 down towards 64 at step 16, so a glint is
        // still lit when it is removed.
        FieldFx_DrawHaloedPoint(&at, &g_RoomM256DropColor, rcos(d.counter * 64) / 32 + 64, 1);
        return 0;
    }
}

// Takes two sparks per step up to age 110, one of each state. They live 8 and 16 steps, so about
// 24 are alive at a time and the list of 32 has room to spare.
int32_t RoomM256_SwirlSparkEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM256Word*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r = RoomM256Word{};
        if (RoomAttack_HasArchive()) {
            RoomAttack_TableSound(1447, RoomAttack_OwnerTag());
            RoomAttack_TableSound(1471, 128);
        }
        return RoomAttack_List(sizeof(RoomM256SwirlSpark), kSparks, RoomM256_SwirlSparkCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(32, 2, 3, 0, 3, 0, 0, 32, 32);
        return 0;
    }
    if (age <= 110) {
        const GteShortVector at = RoomAttack_Joint(4, 0, 0, -70);
        const GteShortVector look = RoomAttack_JointAngles(4);
        if (auto* s = RoomAttack_Take<RoomM256SwirlSpark>()) {
            GteShortVector angles = look;
            int32_t speed = 0;
            // The launch cycles through three directions: value 1 turns 960 to 1087 one way,
            // roughly a quarter turn, value 2 the same the other way, and value 0 stays within 64
            // of the joint's heading.
            if (r.value == 1) {
                angles.vy = RoomS16(angles.vy + (RoomAttack_Rand() & 127) + 960);
            } else if (r.value == 2) {
                angles.vy = RoomS16(angles.vy - ((RoomAttack_Rand() & 127) + 960));
            } else {
                angles.vy = RoomS16(angles.vy + Jitter(127, 64));
            }
            // Sideways sparks start at 10 to 25 and the forward ones at 14 to 21.
            speed = r.value != 0 ? (RoomAttack_Rand() & 15) + 10 : (RoomAttack_Rand() & 7) + 14;
            const GteShortVector v = Along(angles, speed);
            *s = RoomM256SwirlSpark{at.vx, at.vy, at.vz, 0, v.vx, v.vy, v.vz, 0, 0, 0};
        }
        if (auto* s = RoomAttack_Take<RoomM256SwirlSpark>()) {
            GteShortVector angles = look;
            // Only value 1 sends this spark to the negative side, so two of every three go to the
            // positive side, 896 to 1151 away from the heading.
            if ((r.value & 1) != 0) {
                angles.vy = RoomS16(angles.vy - (RoomAttack_Rand() & 255) - 896);
            } else {
                angles.vy = RoomS16(angles.vy + (RoomAttack_Rand() & 255) + 896);
            }
            const GteShortVector v = Along(angles, (RoomAttack_Rand() & 15) | 16);
            const int16_t small = RoomS16(RoomAttack_Rand() & 1);
            *s = RoomM256SwirlSpark{at.vx, at.vy, at.vz, small, v.vx, v.vy, v.vz, 0, 1, 0};
        }
        // The cycle advances even when no record was free, so the directions depend on the step
        // and not on how full the list is.
        r.value = RoomS16((r.value + 1) % 3);
    }
    return age >= 2 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
}

int32_t RoomM256_SwirlSparkCallback(int32_t mode, void* data, intptr_t) {
    auto& s = *static_cast<RoomM256SwirlSpark*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++s.timer;
        Move(s.x, s.y, s.z, s.vx, s.vy, s.vz);
        const bool floor = s.y >= g_RoomFloorY;
        if (s.state == 0) {
            Drift(s.vx, s.vz, 31, 32);
            // Both branches apply the pull of 1, and at the floor the result is also negated: 1 -
            // vy is -(vy - 1). The other state does the same below with 2.
            s.vy = RoomS16(floor ? 1 - s.vy : s.vy - 1);
            s.x = RoomS16(s.x + ((RoomAttack_Rand() & 1) != 0 ? 1 : -1));
            s.z = RoomS16(s.z + ((RoomAttack_Rand() & 1) != 0 ? 1 : -1));
            return s.timer >= 8 ? 1 : 0;
        }
        Drift(s.vx, s.vz, 511, 512);
        s.vy = RoomS16(floor ? 2 - s.vy : s.vy - 2);
        s.spin = RoomS16(s.spin + 256);
        s.x = RoomS16(s.x + rsin(s.spin * 256) / 1024);
        s.z = RoomS16(s.z + rcos(s.spin * 256) / 1024);
        return s.timer >= 16 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const GteShortVector at{s.x, s.y, s.z, 0};
    if (s.state == 0) {
        RoomAttack_Quads(at, 6144, 6144, s.timer * Cells(), RoomAttack_Clut(0), 1, 100);
        return 0;
    }
    // The scale grows from 2048 to about 3750 on the last frames before step 16.
    const int32_t scale = (rsin(s.timer * 128 / 3) + 4096) / 2;
    RoomAttack_Quads(at, scale, scale, Cells() * (s.timer / 2) + 64, RoomAttack_Clut(32), s.small != 0 ? 1 : 2, 80);
    return 0;
}

// ---- The pulse and the homing trails ----

intptr_t RoomM256_SetTrailTurnScale(int32_t, intptr_t a, intptr_t, intptr_t) {
    // The floor guarantees some homing whatever the script sends: at 512 the ease peaks at 4096 *
    // 512 / 4096 = 512, an eighth of a full turn to the target.
    g_RoomM256TrailTurnScale = std::max<int32_t>(int32_t(a), kTurnScaleFloor);
    return reinterpret_cast<intptr_t>(&g_RoomM256TrailConfig);
}

// The emitter lights the pulse and publishes the shared centre, angles and brightness, while its
// 16 particles, all taken at age 1, fall into that centre. From age 15 the task waits only for
// them.
int32_t RoomM256_ModelPulse(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM256Word*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        r = RoomM256Word{};
        g_RoomM256PulseModel = RoomLib_ModuleModel(kRoomM256PulseModelKey);
        return RoomAttack_List(sizeof(RoomM256PulseParticle), 16, RoomM256_ModelPulseParticleCallback);
    }
    if (mode == FIELDFX_TASK_STEP) {
        // Brightness climbs by 4 a step and stops at 128; the particles use it through the shared
        // value.
        if (r.value <= 127) r.value = RoomS16(r.value + 4);
        if (age == 1) {
            for (int i = 0; i < 16; ++i) {
                auto* p = RoomAttack_Take<RoomM256PulseParticle>();
                if (p == nullptr) break;
                p->counter = 0;
                p->angle = RoomS16(RoomAttack_Rand());
                p->radius = RoomS16((RoomAttack_Rand() & 511) | 512);
                p->spare = 0;
            }
        }
        return age >= 15 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
    }
    RoomAttack_SpriteBlock(64, 64, 3, 1, 11, 0, 24, 64, 64);
    const GteShortVector p = RoomAttack_Joint(2, g_RoomM256PulseAnchor.vx, g_RoomM256PulseAnchor.vy,
                                              g_RoomM256PulseAnchor.vz);
    const RenderColor colour = FieldFx_TrackColor(g_RoomM256PulseColorTrack, 3 * age);
    FieldFx_DrawStarFan(&p, 160, 160, 8, &g_FieldFxZeroRotation, 4096, 4096, &colour, &g_FieldFxBlackColor, 128, 1);
    g_RoomM256PulseBrightness = r.value;
    g_RoomM256PulseCenter = p;
    g_RoomM256PulseAngles = RoomAttack_JointAngles(2);
    // The angles are used twice with different pitch: the model is drawn at +1024, then a further
    // 1536 is added for the particles to read. Swapping the two steps would tilt both wrongly.
    g_RoomM256PulseAngles.vx = RoomS16(g_RoomM256PulseAngles.vx + 1024);
    if (age >= 4 && g_RoomM256PulseModel != nullptr) {
        // The model shrinks as it brightens over a quarter turn in 12 frames: age 4 has scale 4096
        // and intensity 0, age 10 has 2896 and 90, and age 16 has 0 and 128.
        const int32_t t = (age - 4) * 1024 / 12;
        FieldFx_ModelSetTexture(RoomLib_PageWithRate(3, 1), RoomAttack_Clut(80, 3));
        FieldFx_ModelSetSemiTrans(1);
        const int32_t s = rcos(t);
        RoomLib_DrawModelPlaced(g_RoomM256PulseModel, g_RoomM256PulseAngles, p, s, s, s, rsin(t) / 32);
    }
    g_RoomM256PulseAngles.vx = RoomS16(g_RoomM256PulseAngles.vx + 1536);
    // Set last for the particles' sake, since their callback reads Cells() and draws quads without
    // choosing a sprite block.
    RoomAttack_SpriteBlock(16, 1, 2, 0, 2, 0, 12, 16, 16);
    return 0;
}

int32_t RoomM256_ModelPulseParticleCallback(int32_t mode, void* data, intptr_t) {
    auto& p = *static_cast<RoomM256PulseParticle*>(data);
    if (mode == FIELDFX_TASK_STEP) {
        ++p.counter;
        p.angle = RoomS16(p.angle + 8);
        return p.counter >= 16 ? 1 : 0;
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    // The distance falls from the full radius to 0 at counter 16, so the particle closes in on the
    // centre.
    const int32_t r = rcos(p.counter * 64) * p.radius / 4096;
    GteShortVector point{};
    FieldFx_OffsetPointByAngles(&g_RoomM256PulseCenter, &point, r, &g_RoomM256PulseAngles, r, p.angle);
    point.pad = 0;
    // Colour follows distance, not time: a distance of 1023 reads the track at 1, 512 at 24, and
    // the centre at 48.
    const RenderColor colour = FieldFx_TrackColor(g_RoomM256PulseParticleColorTrack, 48 - r * 48 / 1024);
    RoomAttack_Quads(point, 4096, 4096, 2 * Cells() + 216, RoomAttack_Clut(32), 3, g_RoomM256PulseBrightness, nullptr,
                     &colour);
    FieldFx_DrawHaloedPoint(&point, &colour, g_RoomM256PulseBrightness, 1);
    return 0;
}

int32_t RoomM256_TrailEmitter(int32_t mode, void* record, intptr_t, int32_t) {
    auto& r = *static_cast<RoomM256Word*>(record);
    const int32_t age = g_FieldFxCurrentAge;
    if (mode == FIELDFX_TASK_CREATE) {
        // The script's variable becomes the trail's index, which selects both its history and its
        // launch direction.
        r.value = Variable0();
        r.spare = 0;
        g_RoomM256TrailModel = RoomLib_ModuleModel(kRoomM256SpineModelKey);
        RoomAttack_LaunchOwner();
        return RoomAttack_List(sizeof(RoomM256TrailEffect), kTrailRecords, RoomM256_TrailCallback);
    }
    if (mode == FIELDFX_TASK_DRAW) {
        RoomAttack_SpriteBlock(-1, -1, 3, -1, 3, -1, 8, -1, -1);
        return 0;
    }
    // The emitter takes a single record. That record turns from launch into flight and takes the
    // flash, spines, sparks and impact from the same list itself.
    if (age == 1) {
        if (auto* t = RoomAttack_Take<RoomM256TrailEffect>()) {
            *t = RoomM256TrailEffect{};
            t->index = r.value;
            t->kind = kRoomM256Launch;
        }
        RoomAttack_OwnerSound(1446);
        RoomAttack_TableSound(1470, 128);
    }
    return age >= 8 ? FIELDFX_TASK_END_WHEN_LIST_EMPTY : 0;
}

namespace {

// Does nothing when the list is full, so these effects are dropped without disturbing the flight.
// The three motion values are angles for a spine and stay 0 for the flash and the impact.
void TakeTrailRecord(int16_t kind, const GteShortVector& at, int16_t mx, int16_t my, int16_t mz) {
    if (auto* t = RoomAttack_Take<RoomM256TrailEffect>()) {
        *t = RoomM256TrailEffect{at.vx, at.vy, at.vz, 0, mx, my, mz, 0, 0, 0, kind, 0};
    }
}

// While ending is 0 the trail steers, moves and sheds effects. After the landing it stands still
// but keeps shifting its history, so by ending 15 the newest 15 points all lie on the landing spot
// and the ribbon has drawn itself in.
int32_t StepFlight(RoomM256TrailEffect& t) {
    ++t.frame;
    RoomM256TrailHistory* history = HistoryOf(t.index);
    const GteShortVector at{t.x, t.y, t.z, 0};
    if (t.ending == 0) {
        const GteShortVector player = RoomAttack_Player(1);
        GteShortVector desired{};
        FieldFx_CalculateLookAngles(&at, &player, &desired);
        // Homing waits for speed, so the first two to four steps go straight. The angle then grows
        // to half a turn in 26 steps, and the sine makes the steering swell, peak near the middle
        // and fade to nothing.
        if (t.speed > 26) t.angle = RoomS16(std::min(t.angle + 80, 2048));
        // Past 4096 the ease would turn beyond the target.
        const int32_t ease = std::clamp<int32_t>(rsin(t.angle) * g_RoomM256TrailTurnScale / 4096, 0, 4096);
        GteShortVector motion{t.mx, t.my, t.mz, 0};
        FieldFx_EaseAngles(&desired, &motion, uint16_t(ease));
        t.mx = motion.vx;
        t.my = motion.vy;
        t.mz = motion.vz;
        // Speed stops growing between 50 and 55. The distance covered goes with its square: 14
        // gives 196 / 16 = 12 units a step and 50 gives 156.
        if (t.speed <= 49) t.speed = RoomS16(t.speed + 6);
        const GteShortVector step = Along(motion, t.speed * t.speed / 16);
        Move(t.x, t.y, t.z, step.vx, step.vy, step.vz);
    } else if (++t.ending >= 16) {
        return 1;
    }
    if (history != nullptr) {
        // Copies from the old end downwards so that no point is overwritten before it has moved
        // on. The newest point is always points[0].
        for (int i = kTrailPoints; i > 0; --i) history->points[i] = history->points[i - 1];
        history->points[0] = GteShortVector{t.x, t.y, t.z, 0};
    }
    const GteShortVector now{t.x, t.y, t.z, 0};
    // A trail can hit only within 514 units above the floor, and it can still do so while its
    // ribbon is drawing in.
    if (t.y >= g_RoomFloorY - 514 && RoomAttack_PlayerWithin(now, 100)) RoomAttack_Hit(kHitCounter);
    if (t.ending != 0) return 0;
    if (g_FieldFxActiveTaskSlot != nullptr && g_FieldFxActiveTaskSlot->age % 3 == 0) {
        // The half turn added to the pitch points the spine back along the flight.
        TakeTrailRecord(kRoomM256Spine, now, RoomS16(t.mx + 2048), t.my, t.mz);
    }
    if (auto* s = RoomAttack_Take<RoomM256TrailEffect>()) {
        // Sparks start near one of the four newest points, so they cling to the head of the
        // ribbon.
        const GteShortVector from = history != nullptr ? history->points[RoomAttack_Rand() & 3] : now;
        const int16_t x = RoomS16(from.vx + Jitter(127, 64));
        const int16_t y = RoomS16(from.vy + Jitter(127, 64));
        const int16_t z = RoomS16(from.vz + Jitter(127, 64));
        const int16_t vx = RoomS16(RoomAttack_Rand() % 60 - 30);
        const int16_t vy = RoomS16(RoomAttack_Rand() % 60 - 30);
        const int16_t vz = RoomS16(RoomAttack_Rand() % 60 - 30);
        *s = RoomM256TrailEffect{x, y, z, 0, vx, vy, vz, 0, 0, 0, kRoomM256Spark, 0};
    }
    // The age limit ends a trail that misses the floor. The impact is placed at floor height
    // either way, even if the trail is still in the air.
    if (t.y >= g_RoomFloorY || g_FieldFxCurrentAge >= 81) {
        TakeTrailRecord(kRoomM256Impact, GteShortVector{t.x, RoomS16(g_RoomFloorY), t.z, 0}, 0, 0, 0);
        t.ending = 1;
    }
    return 0;
}

}  // namespace

int32_t RoomM256_TrailCallback(int32_t mode, void* data, intptr_t) {
    auto& t = *static_cast<RoomM256TrailEffect*>(data);
    const GteShortVector at{t.x, t.y, t.z, 0};
    if (mode == FIELDFX_TASK_STEP) {
        switch (t.kind) {
        case kRoomM256Launch: {
            t.ending = 0;
            t.kind = kRoomM256Flight;
            t.frame = 0;
            const GteShortVector from = RoomAttack_Joint(2, 0, 0, -10);
            t.x = from.vx;
            t.y = from.vy;
            t.z = from.vz;
            const GteShortVector look = RoomAttack_JointAngles(0);
            t.mx = RoomS16(look.vx + 512);
            // Index 1 starts half a turn from the heading of joint 0, with index 0 an eighth of a
            // turn to one side and index 2 to the other.
            t.my = RoomS16(look.vy + 512 * t.index - 512 + 2048);
            t.mz = look.vz;
            if (RoomM256TrailHistory* h = HistoryOf(t.index)) {
                // Filling the history with the launch point starts the ribbon at no length;
                // otherwise it would stretch back to the points of an earlier trail.
                for (int i = 0; i < kTrailPoints; ++i) h->points[i] = from;
            }
            t.angle = 0;
            t.speed = RoomS16((RoomAttack_Rand() & 7) | 8);
            TakeTrailRecord(kRoomM256LaunchFlash, from, 0, 0, 0);
            return 0;
        }
        case kRoomM256Flight:
            return StepFlight(t);
        case kRoomM256Spark:
            Move(t.x, t.y, t.z, t.mx, t.my, t.mz);
            ++t.frame;
            Drift(t.mx, t.mz, 63, 64);
            if (t.y >= g_RoomFloorY) t.my = RoomS16(-t.my);
            return t.frame >= 16 ? 1 : 0;
        case kRoomM256Spine:
            return ++t.frame >= 10 ? 1 : 0;
        case kRoomM256LaunchFlash:
            return ++t.frame >= 16 ? 1 : 0;
        default:
            // The impact, which can hit for its first 16 frames and is drawn for 8 more.
            if (t.frame < 16 && RoomAttack_PlayerWithin(at, 180)) RoomAttack_Hit(kHitCounter);
            return ++t.frame >= 24 ? 1 : 0;
        }
    }
    if (mode != FIELDFX_TASK_DRAW) return 0;
    const int32_t age = g_FieldFxCurrentAge;
    switch (t.kind) {
    case kRoomM256Flight: {
        RoomM256TrailHistory* h = HistoryOf(t.index);
        if (h == nullptr) return 0;
        FieldFx_DrawTexturedRibbon(h->points, kTrailPoints - 1, 240, 0, 96, 255, 15, FieldFx_TexturePage(3),
                                   RoomAttack_Clut(48, 3), 128, &g_RoomM256TrailColor, &g_RoomM256TrailDarkColor, 1);
        // Alternating between 128 and 96 on odd and even ages makes the head shimmer.
        const int32_t intensity = (age & 1) != 0 ? 128 : 96;
        FieldFx_DrawStarFan(&at, 400, 400, 8, &g_FieldFxZeroRotation, 4096, 4096, &g_RoomM256TrailColor,
                            &g_FieldFxBlackColor, intensity, 1);
        GteShortVector point = h->points[RoomAttack_Rand() & 7];
        point.pad = 0;
        FieldFx_DrawStarFan(&point, 500, 500, 6, &g_FieldFxZeroRotation, 4096, 4096, &g_RoomM256TrailColor,
                            &g_FieldFxBlackColor, intensity / 2, 1);
        return 0;
    }
    case kRoomM256Spark: {
        RoomAttack_SpriteBlock(16, 1, 2, 0, 2, -1, -1, 16, 16);
        const int32_t c = rcos(t.frame * 64);
        // One cosine drives both size and brightness, so a spark shrinks and fades to 0 together
        // at frame 16.
        RoomAttack_Quads(at, c, c, 2 * Cells() + 216, RoomAttack_Clut(32, 2), 1, c / 32, nullptr,
                         &g_RoomM256TrailColor);
        return 0;
    }
    case kRoomM256Spine: {
        FieldTexturedModel* spine = g_RoomM256TrailModel;
        if (spine == nullptr) return 0;
        FieldFx_ModelSetTexture(RoomLib_PageWithRate(3, 1), RoomAttack_Clut(112, 3));
        FieldFx_ModelSetSemiTrans(1);
        FieldFx_ModelSetColors(spine, g_RoomM256TrailDarkColor.r, g_RoomM256TrailDarkColor.g,
                               g_RoomM256TrailDarkColor.b);
        // The spine widens over its 10 frames from 0 to 1024 at a fixed third scale of 682, while
        // its intensity rises to 85 at frame 5 and returns to 0.
        const int32_t s = rsin(t.frame * 512 / 5) / 4;
        RoomLib_DrawModelPlaced(spine, GteShortVector{t.mx, t.my, t.mz, 0}, at, s, s, 682,
                                rsin(t.frame * 1024 / 5) / 48);
        return 0;
    }
    case kRoomM256LaunchFlash: {
        RoomAttack_SpriteBlock(64, 4, -1, -1, -1, -1, 24, 64, 64);
        const int32_t s = rsin(t.frame * 64) / 2 + 4096;
        RoomAttack_Quads(at, s, s, 124, RoomAttack_Clut(96), 1, rcos(t.frame * 64) / 32);
        // Puts back the 8 that the emitter's draw sets, so records drawn after the flash do not
        // inherit its 24.
        RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, -1, 8, -1, -1);
        return 0;
    }
    case kRoomM256Impact: {
        RoomAttack_SpriteBlock(32, 2, -1, -1, -1, -1, -1, 32, 32);
        // The sprite swells from 6144 to 12288 at frame 16 and shrinks a little until the record
        // ends at 24.
        const int32_t s = (3 * rsin(t.frame * 64) + 12288) / 2;
        RoomAttack_Quads(at, s, s, Cells() * (t.frame / 3) + 32, RoomAttack_Clut(16), 1, 128, &g_RoomM256SpriteTilt);
        if (t.frame <= 12) {
            RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 5, -1, -1, -1);
            // The flash grows to 16384 as its brightness falls from 128 to 0, and both reach their
            // ends at frame 12, so the cut-off there is not seen.
            const int32_t k = 4 * rsin(t.frame * 256 / 3);
            RoomAttack_Quads(at, k, k, 146, RoomAttack_Clut(128), 1, rcos(t.frame * 256 / 3) / 32, nullptr,
                             &g_RoomM256TrailDarkColor);
            // Returns the value to 0 so that the 5 applies to the flash alone.
            RoomAttack_SpriteBlock(-1, -1, -1, -1, -1, 0, -1, -1, -1);
        }
        return 0;
    }
    default:
        return 0;
    }
}
