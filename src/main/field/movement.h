// Player movement.
#pragma once

#include <cstdint>

extern uint32_t g_FieldMoveLock;

struct SceneFlagRecord;
// The player's movement rules, indexed by input mode.
extern SceneFlagRecord* g_EntityInputRulesByMode[50];
