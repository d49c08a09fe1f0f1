// The spark attacks: a beam that burns a point of the floor, an orb thrown
// from the hand that bursts where it lands, a fountain of jittering sparks
// and a spray of seeker sparks from a joint.
#pragma once

#include <cstdint>

#include "fieldfx/effect_models.h"
#include "math/geometry.h"
#include "room_lib/room_attack.h"

struct RoomBeamSpark {
    int16_t x, y, z;  // mouth
    int16_t reserved06;
    int16_t tipX, tipY, tipZ;  // end of the drawn line
    int16_t reserved0E;
    int16_t tx, ty, tz;  // target on the floor
    int16_t reserved16;
    int16_t state;
    uint16_t timer;
    int16_t brightness;  // line intensity, 0 no line
    int16_t scale;       // model scale
    uint16_t glow;       // model intensity, 0 no model
    int16_t countdown;   // frames until the next hit test
};
static_assert(sizeof(RoomBeamSpark) == 36);

struct RoomBeamSparkParams {
    int16_t x, y, z;
    int16_t reserved;
    int32_t duration;
    int32_t interval;
};
static_assert(sizeof(RoomBeamSparkParams) == 16);

using RoomBounceSpark = RoomAttackParticle;  // vw: vertical acceleration
using RoomDampedSpark = RoomAttackParticle;  // w: spin angle

struct RoomSeekerSpark {
    int16_t x, y, z;
    int16_t reserved06;
    GteShortVector angles;  // pitch, yaw, roll of flight; a dropped spark's velocity
    int16_t state;
    int16_t timer;
};
static_assert(sizeof(RoomSeekerSpark) == 20);

extern int32_t g_RoomJointSprayArgs[2];  // speed, spread
extern int16_t g_RoomBurstOrbHeading;
extern FieldTexturedModel* g_RoomBeamSparkAsset;
inline constexpr uint32_t kRoomBeamSparkModelKey = 0xC5485704u;

intptr_t RoomEffect_SetJointSprayArgs(int32_t mode, intptr_t speed, intptr_t spread, intptr_t c);

int32_t RoomEffect_BeamSparkController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_BeamBounceParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_BurstOrbController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_DampedSparkController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_BurstOrbParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_DampedSparkParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_JitterSparkController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_JitterSparkParticle(int32_t mode, void* data, intptr_t argument);
int32_t RoomEffect_JointSprayController(int32_t mode, void* record, intptr_t argument, int32_t index);
int32_t RoomEffect_SeekerSparkCallback(int32_t mode, void* data, intptr_t argument);

// What tells the beam spark and the line burst apart: the mouth joint and
// its local z, the opening sound, the list's records, the divisor of the
// mouth sparks' speed, the target sparks' speed (r & mask) + base, the drops
// along the beam, the burn's hit radius, the particles' callback, and
// whether an effect model glows at the target.
struct RoomBeamForm {
    int32_t mouthJoint, mouthZ, sound, sparks, firstDivisor, targetMask, targetBase, drops, radius;
    FieldFxCallbackListCallback particle;
    bool model;
};
// The beam's reach, flare, burn and fade; `draw` adds what the beam draws
// after its line.
int32_t RoomLib_RunBeam(const RoomBeamForm& form, int32_t mode, RoomBeamSpark& record, intptr_t argument,
                        void (*draw)(const RoomBeamSpark&));

// The spark attacks' statics as a room's binding leaves them.
void RoomLib_ResetSparkAttackState();
