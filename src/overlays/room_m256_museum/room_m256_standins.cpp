// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "room_m256_museum/room_m256.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const PmCommand g_RoomM256SwingClass = RoomLib_StandInClass<&g_RoomM256SwingClass, 0>();
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM256ScatterEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM256TrailEffects = {};

LUMO_STANDIN void RoomM256_ResetModule() { RoomLib_RecordStandInCall(nullptr, "RoomM256_ResetModule"); }
