// Least bodies of the GPU renderer's operations that are not written yet:
// the display operations show nothing, and the interpolation matcher never
// matches.
#include "lumo/standin.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"

LUMO_STANDIN void Draw_DisplayEnable(int) {}
LUMO_STANDIN void Draw_DisplayArea(int, int) {}
LUMO_STANDIN void Draw_DisplayHorizontalRange(int, int) {}
LUMO_STANDIN void Draw_DisplayVerticalRange(int, int) {}
LUMO_STANDIN void Draw_SetDisplayMode(DisplayMode) {}

LUMO_STANDIN void InterpMatchPrimitive(const void*, int, int) {}
