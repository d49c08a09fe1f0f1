// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "room_m273_liberty/room_m273.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const PmCommand g_RoomM273GrabClass = RoomLib_StandInClass<&g_RoomM273GrabClass, 0>();
LUMO_STANDIN extern const PmCommand g_RoomM273OscillationClass = RoomLib_StandInClass<&g_RoomM273OscillationClass, 0>();
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM273GrabPlacementEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM273GrabEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM273HandTrailEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM273SweepEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM273SwayEffects = {};

LUMO_STANDIN void RoomM273_ResetModule() { RoomLib_RecordStandInCall(nullptr, "RoomM273_ResetModule"); }
