// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "room_m089_central_park/room_m089.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM089Program = {};

LUMO_STANDIN void RoomM089_ResetModule() { RoomLib_RecordStandInCall(nullptr, "RoomM089_ResetModule"); }
