// TIM images: uploads of TIM files, the 20-byte image records of data blocks
// (uploaded by draw/image_upload.h), and the room effect texture loader.
//
// Every upload is given the length of the bytes it may read: an image whose
// header or pixels would leave them is skipped with a warning.
#pragma once

#include <cstdint>

#include "libgpu/libgpu.h"

// TIM flags bit: a palette block follows the header.
inline constexpr uint32_t TIM_HAS_CLUT = 0x8;

// An image record inside a data block.
struct TimUploadRecord {
    uint32_t reserved;             // byte 3: the image's type
    uint32_t image_source;         // bits 0-23 pixel offset from the block; byte 7 height (0 = 256)
    uint32_t image_rectangle;      // bits 0-9 width, 10-20 x, 21-31 y
    uint32_t secondary_source;     // bits 0-23 offset from the first pixels (0 none); byte 15 height
    uint32_t secondary_rectangle;  // as image_rectangle
};
static_assert(sizeof(TimUploadRecord) == 20);

// Uploads width x height pixels that may sit at any address in a block.
void Asset_UploadPixels(const RECT& rect, const uint8_t* pixels);

// Uploads a TIM file of `bytes` bytes (image, then palette) after the
// TIM_UPLOAD hook (which is given the file and `bytes`); the image pixels,
// or null when the file was skipped.
uint8_t* Asset_LoadTimImage(uint8_t* file, uint32_t bytes);

// The parts of a TIM file of `bytes` bytes, answered only for a file whose
// blocks lie inside those bytes (the files Asset_LoadTimImage uploads).
// Rectangles are copied out, since a file may sit at any address; pixels
// are bytes at any address, rectangle width x height x 2 of them, to be
// copied (or uploaded with Asset_UploadPixels) rather than read as words.
// The palette's: null or false for a file without one.
uint8_t* Asset_GetTimClutPixels(uint8_t* file, uint32_t bytes);
bool Asset_GetTimClutRect(const uint8_t* file, uint32_t bytes, RECT* rect);
uint8_t* Asset_GetTimImagePixels(uint8_t* file, uint32_t bytes);
bool Asset_GetTimImageRect(const uint8_t* file, uint32_t bytes, RECT* rect);

// Room effect textures, stepped: 1 busy, 0 done or idle, -1 error.
int Asset_LoadTimTextures(int32_t force);
