// Least body of the travel map's logic until it is written: nothing moves.
#include "fx_common/fx_logic.h"
#include "lumo/standin.h"

LUMO_STANDIN void FxCommon_StepEffects() {}
