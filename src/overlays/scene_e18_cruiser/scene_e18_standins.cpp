// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "scene_e18_cruiser/scene_e18.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE18ShellProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE18PulseProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE18WaveProgram = {};

LUMO_STANDIN void SceneE18_ResetModule() { RoomLib_RecordStandInCall(nullptr, "SceneE18_ResetModule"); }
