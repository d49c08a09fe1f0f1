// The effects' packet cursor into the draw slot's packet buffer. The field
// frame loop owns it and starts every frame at 0; it lives apart from the
// loop so that the drawing code that takes packets does not pull the whole
// loop in.
#include "fieldfx/fieldfx.h"

int32_t g_DrawPacketOffset;
