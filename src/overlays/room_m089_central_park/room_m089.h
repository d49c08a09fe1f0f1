// The room M089 module: its class tables and task programs, and the
// reset of its state the room loader calls.
#pragma once

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const FieldFxTaskProgram g_RoomM089Program;

void RoomM089_ResetModule();
