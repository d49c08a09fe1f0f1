// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "room_m318_skytower/room_m318.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM318FanSweepEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM318ShakeSweepEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM318ShakeBurstEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM318EmberBurstEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM318RisingColumnEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM318FlashEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM318TwinRibbonEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM318EmberFountainEffects = {};

LUMO_STANDIN void RoomM318_ResetModule() { RoomLib_RecordStandInCall(nullptr, "RoomM318_ResetModule"); }
