// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "room_m023_theater/room_m023.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM023Effects = {};

LUMO_STANDIN void RoomM023_ResetModule() { RoomLib_RecordStandInCall(nullptr, "RoomM023_ResetModule"); }
