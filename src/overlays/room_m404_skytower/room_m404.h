// The room M404 module: its class tables and task programs, and the
// reset of its state the room loader calls.
#pragma once

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const FieldFxTaskProgram g_RoomM404SinkingDropEffects;
extern const FieldFxTaskProgram g_RoomM404DebrisBurstEffects;

void RoomM404_ResetModule();
