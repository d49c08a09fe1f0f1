#include "room_lib/standin_calls.h"

std::vector<RoomStandInCall>& RoomLib_StandInCalls() {
    static std::vector<RoomStandInCall> calls;
    return calls;
}

void RoomLib_RecordStandInCall(const void* table, const char* call) { RoomLib_StandInCalls().push_back({table, call}); }
