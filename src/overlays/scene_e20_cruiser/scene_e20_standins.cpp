// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "scene_e20_cruiser/scene_e20.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE20HoverOrbProgram = {};

LUMO_STANDIN void SceneE20_ResetModule() { RoomLib_RecordStandInCall(nullptr, "SceneE20_ResetModule"); }
