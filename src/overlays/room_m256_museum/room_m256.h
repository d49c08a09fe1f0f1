// The room M256 module: its class tables and task programs, and the
// reset of its state the room loader calls.
#pragma once

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const PmCommand g_RoomM256SwingClass;
extern const FieldFxTaskProgram g_RoomM256ScatterEffects;
extern const FieldFxTaskProgram g_RoomM256TrailEffects;

void RoomM256_ResetModule();
