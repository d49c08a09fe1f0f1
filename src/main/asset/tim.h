// TIM images and texture tables: uploads of TIM files and of the 20-byte image
// records of data blocks, the room effect texture loader, and the movie status
// queries.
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
// TIM_UPLOAD hook; the image pixels, or null when the file was skipped.
uint8_t* Asset_LoadTimImage(uint8_t* file, uint32_t bytes);
uint8_t* Asset_GetTimClutPixels(uint8_t* file);
RECT* Asset_GetTimClutRect(uint8_t* file);
uint8_t* Asset_GetTimImagePixels(uint8_t* file);
RECT* Asset_GetTimImageRect(uint8_t* file);

// Uploads an image record whose offsets count from `base` (a block of
// `base_bytes` bytes); 0.
int Draw_LoadTimAsset(const TimUploadRecord* record, uint8_t* base, uint32_t base_bytes);
// Uploads every image record of the block's `tims` list.
void Draw_LoadBlockTims(uint8_t* block, uint32_t block_bytes);
// An offset table of `table_bytes` bytes: entry i is the TIM at table + table[i].
void Draw_LoadTimTable(uint8_t* table, int32_t count, uint32_t table_bytes);
uint8_t* Draw_GetTimTableEntry(uint8_t* table, int32_t index);

// Room effect textures, stepped: 1 busy, 0 done or idle, -1 error.
int Asset_LoadTimTextures(int32_t force);

int Draw_CheckDrawStatus();  // 0, or 1/2 while a scene movie is drawing
int32_t Draw_GetDrawEnabled();
int Seq_GetElapsed();        // the movie's frame, -1 without a movie
void Draw_ClearOnFlag();
