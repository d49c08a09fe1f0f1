// Least bodies until the module is written: empty task programs, classes
// whose init and unload only note the call, resets that only note the call.
#include "scene_e22_liberty/scene_e22.h"

#include "lumo/standin.h"
#include "room_lib/standin_calls.h"

LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE22LinkBeamProgramA = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE22LinkBeamProgramB = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE22RingBurstProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE22EmberDriftProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE22EmberColumnProgram = {};
LUMO_STANDIN extern const FieldFxTaskProgram g_SceneE22SwirlBoltProgram = {};

LUMO_STANDIN void SceneE22_ResetModule() { RoomLib_RecordStandInCall(nullptr, "SceneE22_ResetModule"); }
