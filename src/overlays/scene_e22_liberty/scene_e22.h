// The event scene E22 module: its class tables and task programs, and the
// reset of its state the room loader calls.
#pragma once

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const FieldFxTaskProgram g_SceneE22LinkBeamProgramA;
extern const FieldFxTaskProgram g_SceneE22LinkBeamProgramB;
extern const FieldFxTaskProgram g_SceneE22RingBurstProgram;
extern const FieldFxTaskProgram g_SceneE22EmberDriftProgram;
extern const FieldFxTaskProgram g_SceneE22EmberColumnProgram;
extern const FieldFxTaskProgram g_SceneE22SwirlBoltProgram;

void SceneE22_ResetModule();
