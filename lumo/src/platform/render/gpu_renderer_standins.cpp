// Least bodies of the GPU renderer's operations that are not written yet:
// the interpolation matcher never matches.
#include "lumo/standin.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"

LUMO_STANDIN void InterpMatchPrimitive(const void*, int, int) {}
