// Least bodies of the burst and point-sprite classes 4-7 until they are written: no operations.
#include "fieldfx/fieldfx.h"
#include "lumo/standin.h"
#include "pm/process_manager.h"

LUMO_STANDIN extern const PmCommand g_BurstEffectBClass = {};
LUMO_STANDIN extern const PmCommand g_BurstEffectClass = {};
LUMO_STANDIN extern const PmCommand g_BurstEffectCClass = {};
LUMO_STANDIN extern const PmCommand g_PointSpriteClass = {};
