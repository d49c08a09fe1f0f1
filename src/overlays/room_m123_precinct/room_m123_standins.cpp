// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "room_m123_precinct/room_m123.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM123JointEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM123PulseRingEffects = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_RoomM123WaveBurstEffects = {};

LUMO_STANDIN void RoomM123_ResetModule() { RoomLib_RecordStandInCall(nullptr, "RoomM123_ResetModule"); }
