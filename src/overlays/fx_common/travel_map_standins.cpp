// Least body of the travel-map scene until it is written: it cannot start.
#include "fx_common/travel_map.h"
#include "lumo/standin.h"

LUMO_STANDIN int FxCommon_RunFrameLoop() { return -1; }
