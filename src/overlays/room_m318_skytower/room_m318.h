// The room M318 module: its class tables and task programs, and the
// reset of its state the room loader calls.
#pragma once

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const FieldFxTaskProgram g_RoomM318FanSweepEffects;
extern const FieldFxTaskProgram g_RoomM318ShakeSweepEffects;
extern const FieldFxTaskProgram g_RoomM318ShakeBurstEffects;
extern const FieldFxTaskProgram g_RoomM318EmberBurstEffects;
extern const FieldFxTaskProgram g_RoomM318RisingColumnEffects;
extern const FieldFxTaskProgram g_RoomM318FlashEffects;
extern const FieldFxTaskProgram g_RoomM318TwinRibbonEffects;
extern const FieldFxTaskProgram g_RoomM318EmberFountainEffects;

void RoomM318_ResetModule();
