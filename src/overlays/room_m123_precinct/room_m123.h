// The room M123 module: its class tables and task programs, and the
// reset of its state the room loader calls.
#pragma once

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const FieldFxTaskProgram g_RoomM123JointEffects;
extern const FieldFxTaskProgram g_RoomM123PulseRingEffects;
extern const FieldFxTaskProgram g_RoomM123WaveBurstEffects;

void RoomM123_ResetModule();
