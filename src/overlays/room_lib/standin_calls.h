// Notes of the calls the stand-in room classes and module resets receive
// (class init and unload, state resets), kept so that the room loader's and
// the process manager's calls into rooms can be watched before the rooms are
// written. Goes away with the last stand-in.
#pragma once

#include <vector>

#include "pm/process_manager.h"

struct RoomStandInCall {
    const void* table;  // the class table, or the table whose state was reset; null for a module reset
    const char* call;   // "init", "unload", or the reset function's name
};

std::vector<RoomStandInCall>& RoomLib_StandInCalls();
void RoomLib_RecordStandInCall(const void* table, const char* call);

template <const PmCommand* Base, int Index>
void RoomLib_StandInInit() {
    RoomLib_RecordStandInCall(Base + Index, "init");
}

template <const PmCommand* Base, int Index>
void RoomLib_StandInUnload() {
    RoomLib_RecordStandInCall(Base + Index, "unload");
}

// A class with only init and unload, both noting their call.
template <const PmCommand* Base, int Index>
constexpr PmCommand RoomLib_StandInClass() {
    return {&RoomLib_StandInInit<Base, Index>, nullptr, nullptr, nullptr, nullptr, nullptr,
            &RoomLib_StandInUnload<Base, Index>};
}
