// The software rasterizer: the draw backend of headless runs. It draws the
// console's drawing commands on the CPU into its own 1024 x 512 video memory
// of 16-bit pixels (bits 0-4 red, 5-9 green, 10-14 blue, bit 15 the mask bit).
#pragma once

#include <cstddef>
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

// Scaled material raster: a second picture of one screen-sized region of
// video memory drawn at an integer scale, so that a host can read a sharper
// frame, with 16 x 16 textured sprites optionally replaced by HD material
// samples. While it runs, every drawing operation is mirrored into it;
// anything it cannot reproduce exactly rejects it until the next start, with
// the first reason kept. Nothing in this program starts it.
enum Vn2Reason : int {
    VN2_UNSUPPORTED = 1,  // something could not be mirrored
    VN2_BOUNDS = 2,       // bad start rectangle or output too large
    VN2_ALLOC = 3,        // memory
    VN2_PAGE = 4,         // output asked for another region
    VN2_CONFIG = 5,       // output asked at another scale
    VN2_RGB24 = 6,        // 24-bit output; nothing in this raster records it
    VN2_EMPTY = 7,  // no reason recorded
    VN2_REASON_COUNT = 8,
};

// Starts the picture of native region (x, y, w, h) at `scale` (1, 2, 4, 6 or
// 8; w up to 320, h up to 240, inside video memory), filled from video
// memory. False with VN2_BOUNDS or VN2_ALLOC when it cannot start.
bool SoftwareRasterizer_Begin2x(int x, int y, int w, int h, int scale);
// The picture as 8-bit R, G, B triples, (w x scale) by (h x scale), for the
// caller to release with SoftwareRasterizer_ReleaseGeometryFrame; null unless
// the raster runs unrejected, has drawn something, and the region and scale
// are the started ones.
uint8_t* SoftwareRasterizer_Alloc2x(int x, int y, int w, int h, int scale);
void SoftwareRasterizer_ReleaseGeometryFrame(uint8_t* pixels);
// The first rejection reason since the last start, or VN2_EMPTY.
int SoftwareRasterizer_GeometryReason();

// Where the picture and its R, G, B copies get their memory; null restores
// malloc. Memory handed out must be releasable with free().
using Vn2Allocator = void* (*)(size_t bytes);
void SoftwareRasterizer_SetAllocator2x(Vn2Allocator allocate);

// Asked for the 2 x 2 HD samples of texel (px, py) of a 16 x 16 sprite whose
// native texel is `native`; returns 1 with four 15-bit pixels in `out`, else 0.
using Vn2MaterialSampler = int (*)(int px, int py, uint16_t native, uint16_t* out);

void SoftwareRasterizer_SetMaterialSampler(Vn2MaterialSampler sample);
// Reports the material counters (sprite pixels written from material samples,
// textured sprite samples taken); either pointer may be null.
void SoftwareRasterizer_MaterialCoverage(uint64_t* covered, uint64_t* total);
// Frees the picture and forgets the raster entirely.
void SoftwareRasterizer_FreeGeometry();
// Rejects a running raster with VN2_UNSUPPORTED.
void SoftwareRasterizer_Reject2x();
void SoftwareRasterizer_InvalidateMaterial();
void SoftwareRasterizer_WideReject();
void SoftwareRasterizer_WideReset();
