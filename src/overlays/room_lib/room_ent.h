// The room library's views of what its classes work on: a process slot as
// the library's classes lay it out, the actor a class drives, and that
// actor's state record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entity/entity.h"
#include "pm/process_manager.h"

// The actor a class drives, and its state record, under the library's names.
using RoomLink = FieldActor;
using RoomRenderNode = FieldActorState;

struct RoomEnt;

// A class's current step; the execute operation calls it with the slot.
using RoomStep = int32_t (*)(RoomEnt* ent);

struct RoomSub {
    RoomStep cb;      // the current step callback
    int32_t* signal;  // the script word the class reports into; may be null
};
static_assert(sizeof(RoomSub) == 16);

// Bytes of a secondary slot behind its header: where every class of the
// library that runs in one keeps its whole state, `sub` included.
inline constexpr size_t kRoomEntStateBytes = sizeof(PmSecondarySlot) - sizeof(PmSlotHeader);
static_assert(kRoomEntStateBytes == 256);

// A secondary slot as the library's classes see it. The first 16 bytes are
// the process manager's header; `sub` and the class state follow.
struct RoomEnt {
    uint8_t state;    // the header's state (PM_STATE_*)
    uint8_t command;  // the header's class id
    uint8_t flag2;    // the header's first status byte
    uint8_t flag3;    // the header's second status byte: the class's status
    uint32_t ticks;   // the header's tick count
    RoomLink* link;   // the header's owner: the actor the class drives
    RoomSub sub;
    uint8_t body[kRoomEntStateBytes - sizeof(RoomSub)];
};
static_assert(sizeof(RoomEnt) == sizeof(PmSecondarySlot));
static_assert(offsetof(RoomEnt, state) == offsetof(PmSlotHeader, state));
static_assert(offsetof(RoomEnt, command) == offsetof(PmSlotHeader, command));
static_assert(offsetof(RoomEnt, flag2) == offsetof(PmSlotHeader, field02));
static_assert(offsetof(RoomEnt, flag3) == offsetof(PmSlotHeader, field03));
static_assert(offsetof(RoomEnt, ticks) == offsetof(PmSlotHeader, ticks));
static_assert(offsetof(RoomEnt, link) == offsetof(PmSlotHeader, owner));
static_assert(offsetof(RoomEnt, sub) == sizeof(PmSlotHeader));

// True when a class state `State` (which begins with the `RoomSub`) fits the
// bytes behind a secondary slot's header. Each class that runs in a
// secondary slot states it next to its state:
//     static_assert(kRoomStateFits<ShoveState>);
template <typename State>
inline constexpr bool kRoomStateFits = sizeof(State) <= kRoomEntStateBytes;

// The class state `State` of a slot.
template <typename State>
State* RoomEnt_State(RoomEnt* ent) {
    static_assert(kRoomStateFits<State>, "the class state must fit behind a secondary slot's header");
    return reinterpret_cast<State*>(&ent->sub);
}

inline RoomEnt* RoomEnt_Of(PmSlotHeader* slot) { return reinterpret_cast<RoomEnt*>(slot); }

// The stores of the argument setters.
struct RoomSlotRec {
    int16_t h0;  // x
    int16_t h2;  // floor height
    int16_t h4;  // z
    int16_t pad6;
    int32_t w8;
    int32_t wC;
};
static_assert(sizeof(RoomSlotRec) == 16);

struct RoomSparkRingParams {
    int16_t x, y, z;
    int16_t reserved06;
    int32_t radius;
};
static_assert(sizeof(RoomSparkRingParams) == 12);
