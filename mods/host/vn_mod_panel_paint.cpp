// The mods panel's and the question's painting.
#include "vn_mod_panel_internal.h"

namespace {
VnSurface s_surface;
float s_scale = 1.0f;
}  // namespace

int vn_show(int*, int, VnPainter) { return 0; }
void vn_paint(int, int) {}
void vn_paint_choose(int, int) {}
const VnSurface* vn_panel_surface() { return &s_surface; }
float vn_panel_scale() { return s_scale; }
void vn_panel_paint_reset() { vn_ui_surface_free(&s_surface); }
