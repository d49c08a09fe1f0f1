// Puts the overlay UI's picture on the screen, over the game's frame and a
// darkening of it, through the renderer's overlay callbacks.
#pragma once

#include "vn_ui_raster.h"

// Chains the presenter's callbacks after those installed before (the host
// shell's overlay draws first). Called once.
void vn_ui_gpu_install();
// 1 when window and context are known and the drawing objects exist or can
// be made now.
int vn_ui_gpu_ready();
// The window's size in pixels; 1 when both are above 0 (both 0 without a
// window).
int vn_ui_gpu_window_size(int* w, int* h);
// Uploads the surface and shows it with its top-left pixel at (x, y) of the
// window, the game behind darkened by `dim` (0 to 1); 1 on success. The
// picture stays at that position, in that window size, until the next show.
int vn_ui_gpu_show(const VnSurface* surface, int x, int y, float dim);
// Stops drawing the picture; its texture is kept for the next show.
void vn_ui_gpu_hide();
