// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "room_m349_cruiser/room_m349.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM349FlareEffects = {};

LUMO_STANDIN void RoomM349_ResetModule() { RoomLib_RecordStandInCall(nullptr, "RoomM349_ResetModule"); }
