// The actor-control classes: each takes hold of one field actor for one
// movement (a shove of the player, a leap, a hop, a looping swoop, a glide)
// and reports through a script word when it began and ended. Their states
// live in the bytes behind a secondary slot's header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fieldfx/fieldfx.h"
#include "libgte/libgte.h"
#include "room_lib/room_ent.h"

// The head every actor-control class state begins with.
struct RoomActorHead {
    RoomSub sub;       // the current step and the script word
    int16_t active;    // animation loop count; non-zero also links the owner's action
    int8_t variant;    // arm mode (-1: any)
    int8_t optionB;    // arm frame (-1: any)
    uint8_t reserved[4];
    int8_t optionC;    // restart frame of the animation loop
    uint8_t flags;     // stop conditions: 1 flag 0x40000, 2 flag 0x80000, 4 mode below 2
    uint8_t started;   // 0 until the main step ran its first frame
};
// The stop test of the field-effect runtime reads the stop flags where a
// task owner keeps its own flags.
static_assert(offsetof(RoomEnt, sub) + offsetof(RoomActorHead, flags) ==
              offsetof(FieldFxTaskOwner, tasks) + offsetof(FieldFxTaskContext, flags));

struct RoomLibHandlerBState {
    RoomActorHead head;
    MATRIX matrix;          // Y rotation of the leap direction
    int32_t target[3];      // target point; the arc's landing point
    int32_t localOffset[3];
    int32_t secondaryX, secondaryZ;
    FieldActor* targetLink;
    FieldActor* secondaryLink;
    int32_t speed;          // horizontal step, 20.12
    int32_t acceleration;   // largest step, 0 = none
    int32_t duration;       // added to the step every frame
    int32_t phaseValue;     // vertical speed
    int32_t horizontalVelocity[2];
    int32_t mode;           // gravity
    int16_t floorY;
    int16_t rate;           // direction offset
    int16_t heading;        // apex pause
    int16_t secondaryHeading;
    uint8_t finished;
};
static_assert(kRoomStateFits<RoomLibHandlerBState>);

struct RoomLibHandlerCState {
    RoomActorHead head;
    int32_t target[3];
    int32_t arcTarget[3];
    int32_t localOffset[3];
    int32_t secondaryX, secondaryZ;
    FieldActor* targetLink;
    FieldActor* secondaryLink;
    int32_t phaseValue;
    int32_t horizontalVelocity[2];
    int32_t mode;           // gravity
    int16_t rate;           // hop frames
    int16_t heading;        // apex pause
    int16_t secondaryHeading;
    uint8_t finished;
};
static_assert(kRoomStateFits<RoomLibHandlerCState>);

struct RoomLibHandlerDState {
    RoomActorHead head;
    MATRIX matrix;          // look rotation from the anchor to the target
    int32_t motion[3];      // loop offset
    int32_t target[4];      // target point; the fourth word's high half is a distance
    int32_t anchor[3];
    int32_t positionX, positionZ;
    int16_t rotation[3];    // target offset
    SVECTOR angles;         // look angles
    FieldActor* targetLink;
    FieldActor* secondaryLink;
    int32_t value88;        // loop radius
    int32_t value8C;        // radius change per frame
    int32_t value90;        // sideways scale
    int32_t speed;          // angular speed
    int32_t progress;       // loop angle
    int16_t range[3];       // re-aim rate, first and last frame
    int16_t heading;        // facing turn rate
    int16_t duration;
    int16_t rate;           // end angle
    uint8_t mirrorPosition;
    uint8_t reverse;
    uint8_t lockY;
    uint8_t copyPosition;
    uint8_t copyRotation;
};
static_assert(kRoomStateFits<RoomLibHandlerDState>);

struct RoomLibHandlerEState {
    RoomActorHead head;
    int32_t start[3];
    int32_t target[3];
    int32_t delta[3];
    int32_t localOffset[3];
    int32_t secondary[3];
    FieldActor* targetLink;
    FieldActor* secondaryLink;
    int32_t speed;
    int16_t duration;
    int16_t secondaryHeading;
    int16_t eased;
    int16_t heading;
    int16_t mirrorPosition;
    int16_t frameLimit;
    int16_t frame;
    int16_t phase;
    int16_t phaseFrame[4];
    uint8_t lockY;
    uint8_t copyPosition;
};
static_assert(kRoomStateFits<RoomLibHandlerEState>);

// The shove keeps its state in the slot itself, behind the step and word.
struct RoomLibHandlerAState {
    RoomActorHead head;
    MATRIX mat;       // Y rotation of the shove
    int32_t pos[2];   // speed (20.12) and the speed lost per frame
    uint16_t h44;     // heading; 0xFFFF: from the actor toward the player
    int16_t h46;      // player turn rate
    uint16_t h48;     // player turn target; 0xFFFF: facing the actor
    int16_t t16;      // arm mode
};
static_assert(kRoomStateFits<RoomLibHandlerAState>);

// Frame limits the classes keep so that no movement divides by zero or
// counts for ever.
inline constexpr int32_t kRoomArcMaxFrames = 1024;

// The steps a class runs as its callback: arm gates, main steps, phases.
int32_t RoomLib_RearmHandlerA(RoomEnt* ent);
int32_t RoomLib_ArmHandlerB(RoomEnt* ent);
int32_t RoomLib_ArmHandlerC(RoomEnt* ent);
int32_t RoomLib_ArmHandlerD(RoomEnt* ent);
int32_t RoomLib_ArmHandlerE(RoomEnt* ent);
int32_t RoomLib_HandlerA(RoomEnt* ent);
int32_t RoomLib_HandlerB(RoomEnt* ent);
int32_t RoomLib_HandlerC(RoomEnt* ent);
int32_t RoomLib_HandlerD(RoomEnt* ent);
int32_t RoomLib_HandlerE(RoomEnt* ent);
int32_t RoomLib_HandlerF(RoomEnt* ent);
int32_t RoomLib_HandlerBPhase(RoomEnt* ent);
int32_t RoomLib_HandlerCPhase(RoomEnt* ent);
int32_t RoomLib_AdvanceArcToTarget(RoomEnt* ent);
int32_t RoomLib_AdvanceArcToTargetY(RoomEnt* ent);
int32_t RoomLib_FxNotify(RoomEnt* ent);
int32_t RoomLib_HandlerESteerToward(RoomEnt* ent);

// Entries of the actor-control table.
enum : int {
    kRoomActorClassD = 0,
    kRoomActorClassE = 2,
    kRoomActorClassB = 3,
    kRoomActorClassC = 4,
    kRoomActorClassA = 5,
};
