// The software rasterizer: the draw backend of headless runs. It draws the
// console's drawing commands on the CPU into its own 1024 x 512 video memory
// of 16-bit pixels (bits 0-4 red, 5-9 green, 10-14 blue, bit 15 the mask bit).
#pragma once

#include <cstdint>

#include "platform/render/draw_backend.h"

inline constexpr int SW_VRAM_WIDTH = 1024;
inline constexpr int SW_VRAM_HEIGHT = 512;

// Zeroes video memory and restores every drawing setting: page 0, offset
// (0, 0), the whole of video memory as drawing area, mask settings off,
// identity texture window, horizontal grid 1:1, dithering off.
void SoftwareRasterizer_Reset();

// The video memory, row-major with a stride of SW_VRAM_WIDTH pixels.
const uint16_t* SoftwareRasterizer_GetVram();

// Scaled material raster: a second, integer-scaled picture of one screen
// region that the renderer can ask for. Nothing starts it in this program, so
// it stays inactive and these hooks find nothing to do.
enum Vn2Reason : int {
    VN2_UNSUPPORTED = 1,
    VN2_BOUNDS = 2,
    VN2_ALLOC = 3,
    VN2_PAGE = 4,
    VN2_CONFIG = 5,
    VN2_RGB24 = 6,
    VN2_EMPTY = 7,
    VN2_REASON_COUNT = 8,
};

// Asked for the 2 x 2 HD samples of texel (px, py) of a 16 x 16 sprite whose
// native texel is `native`; returns 1 with four 15-bit pixels in `out`, else 0.
using Vn2MaterialSampler = int (*)(int px, int py, uint16_t native, uint16_t* out);

void SoftwareRasterizer_SetMaterialSampler(Vn2MaterialSampler sample);
// Reports the material counters (sprite pixels written from material samples,
// textured sprite samples taken); either pointer may be null.
void SoftwareRasterizer_MaterialCoverage(uint64_t* covered, uint64_t* total);
void SoftwareRasterizer_FreeGeometry();
void SoftwareRasterizer_Reject2x();
void SoftwareRasterizer_InvalidateMaterial();
void SoftwareRasterizer_WideReject();
void SoftwareRasterizer_WideReset();
