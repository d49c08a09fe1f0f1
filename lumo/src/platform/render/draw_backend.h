// The draw backend interface: the 16 drawing operations through which the
// packet queue's executor reaches a renderer (the GPU renderer or the
// software rasterizer), in slot order.
#pragma once

#include <cstdint>

#include "libgpu/libgpu.h"

// The draw-mode word of command 0xE1 as bit fields (bit 0 first).
struct ParamDrawTexpageMode {
    uint32_t tex_x : 4;  // texture page x in units of 64 pixels
    uint32_t tex_y : 1;  // page y 0 or 256
    uint32_t semi_transparency : 2;
    uint32_t bpp : 2;  // 0 4-bit, 1 8-bit, 2 15-bit
    uint32_t dither : 1;
    uint32_t dfe : 1;  // drawing to the displayed area allowed
    uint32_t tex_y_extra_vram : 1;
    uint32_t tex_flip_x : 1;
    uint32_t tex_flip_y : 1;
    uint32_t unused : 18;
};
static_assert(sizeof(ParamDrawTexpageMode) == 4);

// The word of display command 0x08 as bit fields (bit 0 first).
struct DisplayMode {
    uint32_t horizontal_resolution : 2;  // 0 256, 1 320, 2 512, 3 640
    uint32_t vertical_resolution : 1;    // 480 lines
    uint32_t pal : 1;
    uint32_t rgb24 : 1;
    uint32_t interlaced : 1;
    uint32_t horizontal_resolution_368 : 1;
    uint32_t reversed : 1;
    uint32_t unused : 24;
};
static_assert(sizeof(DisplayMode) == 4);

struct DrawBackend {
    void (*reset)();
    void (*texpage_mode)(ParamDrawTexpageMode mode);
    // Masks and offsets: 5 bits each, in units of 8 texels.
    void (*texture_window)(unsigned mask_x, unsigned mask_y, unsigned off_x, unsigned off_y);
    void (*area_start)(unsigned x, unsigned y);
    void (*area_end)(unsigned x, unsigned y);  // inclusive
    void (*offset)(unsigned x, unsigned y);    // raw 11-bit fields
    int (*horizontal_grid)(unsigned source_width, unsigned target_width);
    void (*mask)(int set_mask, int check_mask);
    void (*clear_image)(const RECT* rect, uint8_t r, uint8_t g, uint8_t b);
    // Pixels are 16-bit, `w` per row, rows contiguous.
    void (*load_image)(const RECT* rect, const uint16_t* pixels);
    void (*store_image)(const RECT* rect, uint16_t* pixels);
    void (*move_image)(const RECT* rect, int dst_x, int dst_y);
    void (*reset_buffer)();
    void (*flush_buffer)();
    // Draws the primitive whose command word is in the low 32 bits of
    // words[0]; `available` filled slots follow from there. Returns the
    // slots it occupies (at least 1).
    int (*push_prim)(const uint64_t* words, int available);
    int (*exeque_sync)();
};

// The software rasterizer's table (headless runs).
extern const DrawBackend software_rasterizer;
