// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "room_m350_cruiser/room_m350.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM350HandEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM350OrbEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM350AreaEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM350DropEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM350RushEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM350BodyEffects = {};

LUMO_STANDIN void RoomM350_ResetModule() { RoomLib_RecordStandInCall(nullptr, "RoomM350_ResetModule"); }
