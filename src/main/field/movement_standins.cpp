// Least state of player movement until it is written.
#include "field/movement.h"
#include "lumo/standin.h"

LUMO_STANDIN uint32_t g_FieldMoveLock;
LUMO_STANDIN SceneFlagRecord* g_EntityInputRulesByMode[50];
