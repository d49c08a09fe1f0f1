// The room M350 module: its class tables and task programs, and the
// reset of its state the room loader calls.
#pragma once

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const FieldFxTaskProgram g_RoomM350HandEffects;
extern const FieldFxTaskProgram g_RoomM350OrbEffects;
extern const FieldFxTaskProgram g_RoomM350AreaEffects;
extern const FieldFxTaskProgram g_RoomM350DropEffects;
extern const FieldFxTaskProgram g_RoomM350RushEffects;
extern const FieldFxTaskProgram g_RoomM350BodyEffects;

void RoomM350_ResetModule();
