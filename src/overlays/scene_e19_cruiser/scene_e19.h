// The event scene E19 module: its class tables and task programs, and the
// reset of its state the room loader calls.
#pragma once

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const PmCommand g_SceneE19GrabClass;
extern const FieldFxTaskProgram g_SceneE19BlastProgram;
extern const FieldFxTaskProgram g_SceneE19HomingProgram;
extern const FieldFxTaskProgram g_SceneE19EmberProgram;
extern const FieldFxTaskProgram g_SceneE19OrbitProgram;
extern const FieldFxTaskProgram g_SceneE19GlintRibbonProgram;
extern const FieldFxTaskProgram g_SceneE19TwinGlowProgram;
extern const FieldFxTaskProgram g_SceneE19JitterSparkProgram;

void SceneE19_ResetModule();
