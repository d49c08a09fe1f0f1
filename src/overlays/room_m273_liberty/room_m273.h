// The room M273 module: its class tables and task programs, and the
// reset of its state the room loader calls.
#pragma once

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const PmCommand g_RoomM273GrabClass;
extern const PmCommand g_RoomM273OscillationClass;
extern const FieldFxTaskProgram g_RoomM273GrabPlacementEffects;
extern const FieldFxTaskProgram g_RoomM273GrabEffects;
extern const FieldFxTaskProgram g_RoomM273HandTrailEffects;
extern const FieldFxTaskProgram g_RoomM273SweepEffects;
extern const FieldFxTaskProgram g_RoomM273SwayEffects;

void RoomM273_ResetModule();
