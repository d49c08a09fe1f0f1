// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "scene_e08_skytower/scene_e08.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const PmCommand g_SceneE08Classes[4] = {RoomLib_StandInClass<g_SceneE08Classes, 0>(), RoomLib_StandInClass<g_SceneE08Classes, 1>(), RoomLib_StandInClass<g_SceneE08Classes, 2>(), RoomLib_StandInClass<g_SceneE08Classes, 3>()};

LUMO_STANDIN void SceneE08_ResetModule() { RoomLib_RecordStandInCall(nullptr, "SceneE08_ResetModule"); }
