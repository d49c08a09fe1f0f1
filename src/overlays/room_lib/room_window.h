// The thrown loop: the driven actor leaves its parent's hand along a
// spinning loop toward a target and comes back to be caught, hurting the
// player once on the way while the parent holds its throwing pose.
#pragma once

#include <cstdint>

#include "libgte/libgte.h"
#include "room_lib/room_ent.h"

struct RoomWindowState {
    RoomSub sub;  // callback, signal
    int16_t active;
    int8_t variant;  // arm mode of the parent
    int8_t optionB;  // arm frame of the parent
    uint8_t reserved[4];
    int8_t optionC;  // restart frame
    uint8_t flags;   // stop flags
    uint8_t started;
    uint8_t pad;
    MATRIX rotation;    // look rotation from the hand to the target
    int32_t pos[3];     // loop offset, 16.16 (y unused)
    int32_t target[3];  // 16.16
    int32_t origin[3];  // the hand, 16.16
    int16_t offset[3];  // target offset, whole units
    int16_t angles[3];  // look angles from the hand to the target
    FieldActor* targetNode;
    int32_t travel;  // loop radius, 16.16
    int32_t step;    // radius change per frame
    int32_t scale;   // sideways scale, 4096 = 1
    int32_t spinSpeed;
    int32_t spin;  // loop angle, 16.16 in 1/4096 turns
    int16_t touched;
};
static_assert(kRoomStateFits<RoomWindowState>);
using RoomWindowObject = RoomEnt;
using RoomWindowActor = FieldActor;
using RoomWindowAnchor = FieldActor;

void RoomLib_InitWindowClass(PmSlotHeader* slot);
int32_t RoomLib_ConfigureWindowClass(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b, intptr_t c);
int32_t RoomLib_UpdateWindowClass(PmSlotHeader* slot);
int32_t RoomLib_ReleaseWindowClass(PmSlotHeader* slot);
int32_t RoomLib_ArmWindowClass(RoomEnt* ent);
int32_t RoomLib_WindowHandler(RoomEnt* ent);
int32_t RoomLib_WindowArrived(RoomEnt* ent);

// The parent's animation positions the throw sets: the pose held while the
// loop is out, and the catch.
inline constexpr int32_t kRoomWindowHoldPose = 0x180000;
inline constexpr int32_t kRoomWindowCatch = 0x380000;
