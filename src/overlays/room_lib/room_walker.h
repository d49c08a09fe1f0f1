// The floor walker: a small creature that rides along with a leader actor
// until the leader releases it, then hops about inside the room's floor
// polygon, turning back off its edges.
#pragma once

#include <cstdint>

#include "room_lib/room_ent.h"

struct RoomFloorWalkerState {
    RoomSub sub;  // callback, signal
    int16_t active;
    int8_t variant;
    int8_t frame;
    uint8_t argumentHigh[4];
    int8_t enabled;
    uint8_t flags;
    uint8_t started;
    uint8_t pad;
    FieldActor* leader;
    int32_t speed;        // walking step per frame, 20.12
    int32_t hopVelocity;  // 16.16
    int32_t velocity;     // 16.16, positive downward
    int32_t gravity;
    uint16_t angle;  // the step goes along angle + 2048
    int16_t rest;
    uint16_t restTime;
    int16_t turning;  // 1 when the last step stayed inside the floor
};
static_assert(kRoomStateFits<RoomFloorWalkerState>);
using RoomFloorWalkerObject = RoomEnt;

void RoomLib_InitHandlerG(PmSlotHeader* slot);
int32_t RoomLib_ConfigureHandlerG(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b, intptr_t c);
int32_t RoomLib_UpdateHandlerG(PmSlotHeader* slot);
int32_t RoomLib_ReleaseHandlerG(PmSlotHeader* slot);
int32_t RoomLib_HandlerG(RoomEnt* ent);
int32_t RoomLib_HandlerGFloorWalker(RoomEnt* ent);

// The heading the walker takes after meeting the floor edge from
// (dx, dz) while heading `angle`: the heading mirrored on the edge.
uint16_t RoomLib_ReflectOnEdge(int32_t dx, int32_t dz, uint16_t angle);
