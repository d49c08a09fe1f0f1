// The grab: a monster whose grab animation reaches its catching frames with
// the player close to its hand takes the player out of normal control, holds
// it on its model and hurts it with every squeeze, until it lets go, is
// beaten, or the player's HP runs out.
#pragma once

#include <cstdint>

#include "math/geometry.h"
#include "render/render_object.h"
#include "room_lib/room_ent.h"

// The grab's state behind the slot header. The slot's owner is the grabbing
// monster; its status byte (`flag3`) is 255 once initialized.
struct RoomGrabStateTail {
    RoomSub sub;  // the current step; the script word: 1 linked, 2 hold pose over, 0 finished
    uint8_t flag1A;
    uint8_t pad[7];
    FieldActor* source_actor;  // whose model's lookup point 6 is the hand (op 512); null: none
    int32_t saved_x, saved_z;  // the player's x and z when caught, 16.16
    uint8_t activated;         // 1 while the player is held
};
static_assert(kRoomStateFits<RoomGrabStateTail>);
using RoomMotionTrigger = RoomEnt;

void RoomEffect_GrabNop0();
void RoomEffect_GrabInit(PmSlotHeader* slot);
int32_t RoomEffect_GrabConfigure(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b, intptr_t c);
int32_t RoomEffect_GrabNop3(PmSlotHeader* slot);
int32_t RoomEffect_GrabUpdate(PmSlotHeader* slot);
// Lets go; also the stop operation. A held player is put back (and returned
// to its idle action while it has HP).
int32_t RoomEffect_GrabRelease(PmSlotHeader* slot);
void RoomEffect_GrabNop6();

// The steps.
int32_t RoomEffect_GrabAwaitTarget(RoomEnt* ent);
int32_t RoomEffect_GrabStartOnProximity(RoomEnt* ent);
int32_t RoomEffect_GrabHold(RoomEnt* ent);
// Puts a held player back on the floor at the hand point.
int32_t RoomEffect_GrabResetPlayer(RoomEnt* ent);

// The rooms' own grabs take the player alike: out of its control (the
// battle's hold), drawn without shadow, its model posed from matrix `joint`
// of `source`'s and placed there by `placement`.
void RoomLib_TakePlayer(FieldActor* player, FieldActor* source, int16_t joint, const RenderMatrix& placement);
// Such a placement: `base` x YXZ(angles), moved by (x, y, z).
RenderMatrix RoomLib_GrabPlacement(const GteMatrix& base, const int16_t angles[3], int32_t x, int32_t y, int32_t z);

// Stands a player the grab let go of on the floor where it now is: its
// height from the floor, motion and acceleration cleared, its base position
// taken from its position, and the camera told that the view changed.
void RoomLib_SettlePlayer(FieldActor* player);

