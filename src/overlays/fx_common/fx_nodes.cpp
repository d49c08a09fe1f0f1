/*
 * Storage for the craft's node pointers and the labels' fade value.
 */
#include "fx_common/fx_nodes.h"

FxCommonNode* g_FxCommonPathNodes[kFxCommonPathNodeCount];
int16_t g_FxCommonMarkerFade;
