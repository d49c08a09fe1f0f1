// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "scene_e19_cruiser/scene_e19.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const PmCommand g_SceneE19GrabClass = RoomLib_StandInClass<&g_SceneE19GrabClass, 0>();
LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE19BlastProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE19HomingProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE19EmberProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE19OrbitProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE19GlintRibbonProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE19TwinGlowProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE19JitterSparkProgram = {};

LUMO_STANDIN void SceneE19_ResetModule() { RoomLib_RecordStandInCall(nullptr, "SceneE19_ResetModule"); }
