// The room M272 module: its class tables and task programs, and the
// reset of its state the room loader calls.
#pragma once

#include "fieldfx/fieldfx.h"
#include "pm/process_manager.h"

extern const PmCommand g_RoomM272Handlers;

void RoomM272_ResetModule();
