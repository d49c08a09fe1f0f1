// The event scene E18 module: its class tables and task programs, and the
// reset of its state the room loader calls.
#pragma once

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const FieldFxTaskProgram g_SceneE18ShellProgram;
extern const FieldFxTaskProgram g_SceneE18PulseProgram;
extern const FieldFxTaskProgram g_SceneE18WaveProgram;

void SceneE18_ResetModule();
