// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "room_m086_central_park/room_m086.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM086SeekerProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM086GlintProgram = {};

LUMO_STANDIN void RoomM086_ResetModule() { RoomLib_RecordStandInCall(nullptr, "RoomM086_ResetModule"); }
