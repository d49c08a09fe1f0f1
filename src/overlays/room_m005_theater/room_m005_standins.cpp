// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "room_m005_theater/room_m005.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM005Effects = {};

LUMO_STANDIN void RoomM005_ResetModule() { RoomLib_RecordStandInCall(nullptr, "RoomM005_ResetModule"); }
