// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "room_m404_skytower/room_m404.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM404SinkingDropEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM404DebrisBurstEffects = {};

LUMO_STANDIN void RoomM404_ResetModule() { RoomLib_RecordStandInCall(nullptr, "RoomM404_ResetModule"); }
