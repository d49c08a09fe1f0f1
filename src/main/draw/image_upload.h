// Uploads of the images that data blocks and image tables carry: the 20-byte
// image records of a block (asset/tim.h) and offset tables of TIM files.
//
// Every upload is given the length of the bytes it may read: an image whose
// pixels would leave them is skipped with a warning.
#pragma once

#include <cstdint>

#include "asset/tim.h"

// Uploads an image record whose offsets count from `base` (a block of
// `base_bytes` bytes); 0.
int Draw_LoadTimAsset(const TimUploadRecord* record, uint8_t* base, uint32_t base_bytes);
// Uploads every image record of the block's `tims` list.
void Draw_LoadBlockTims(uint8_t* block, uint32_t block_bytes);
// An offset table of `table_bytes` bytes: entry i is the TIM at table + table[i].
void Draw_LoadTimTable(uint8_t* table, int32_t count, uint32_t table_bytes);
// Entry `index` (taken as a signed 16-bit index) of an offset table of
// `table_bytes` bytes: null when it is not in the table or names no byte of it.
uint8_t* Draw_GetTimTableEntry(uint8_t* table, int32_t index, uint32_t table_bytes);
