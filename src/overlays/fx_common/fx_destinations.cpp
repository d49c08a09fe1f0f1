/*
 * Defines the zero-initialised storage for the ten shared destination records.
 */
#include "fx_common/fx_destinations.h"

FxCommonEffectSetupRecord g_FxCommonEffectSetup[kFxCommonDestinationCount];
