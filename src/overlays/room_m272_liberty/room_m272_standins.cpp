// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "room_m272_liberty/room_m272.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const PmCommand g_RoomM272Handlers = RoomLib_StandInClass<&g_RoomM272Handlers, 0>();

LUMO_STANDIN void RoomM272_ResetModule() { RoomLib_RecordStandInCall(nullptr, "RoomM272_ResetModule"); }
