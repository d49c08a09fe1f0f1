// Player movement.
#pragma once

#include <cstdint>

extern uint32_t g_FieldMoveLock;
