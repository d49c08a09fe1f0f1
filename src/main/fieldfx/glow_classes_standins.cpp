// Least bodies of the weapon glow classes 0-3 until they are written: no operations.
#include "fieldfx/fieldfx.h"
#include "lumo/standin.h"
#include "pm/process_manager.h"

LUMO_STANDIN extern const PmCommand g_GlowEffectClass = {};
LUMO_STANDIN extern const PmCommand g_GlowEffectBClass = {};
LUMO_STANDIN extern const PmCommand g_GlowEffectCClass = {};
LUMO_STANDIN extern const PmCommand g_FourLayerGlowClass = {};
