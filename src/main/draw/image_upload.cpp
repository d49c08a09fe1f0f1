// Uploads of the image records of data blocks and of TIM offset tables.
#include "draw/image_upload.h"

#include <cstring>

#include "asset/data_block.h"

#define LUMO_LOG_FILE "src/main/draw/image_upload"
#include "lumo/log.h"

namespace {

// The word holds the width in bits 0-9, x in bits 10-20 and y in bits 21-31: 0x20050040 gives x
// 320, y 256, width 64.
RECT UnpackRect(uint32_t word, uint32_t height) {
    return RECT{int16_t((word >> 10) & 0x7FF), int16_t(word >> 21), int16_t(word & 0x3FF), int16_t(height)};
}

// Pixels take two bytes each, so 64 x 256 needs 32768 bytes. The offset is compared first so that
// the subtraction cannot wrap; an image ending exactly at the block's end passes.
bool InsideBlock(uint64_t offset, const RECT& rect, uint32_t block_bytes) {
    const uint64_t pixels = uint64_t(uint16_t(rect.w)) * uint16_t(rect.h) * 2;
    return offset <= block_bytes && pixels <= block_bytes - offset;
}

}  // namespace

int Draw_LoadTimAsset(const TimUploadRecord* record, uint8_t* base, uint32_t base_bytes) {
    // Eight bits cannot hold 256, so a zero height byte stands for it.
    const uint32_t height = (record->image_source >> 24) ? (record->image_source >> 24) : 256;
    const RECT rect = UnpackRect(record->image_rectangle, height);
    const uint32_t offset = record->image_source & 0xFFFFFF;
    if (!InsideBlock(offset, rect, base_bytes)) {
        LUMO_LOGW("image record at offset %u (%d x %d) leaves its %u-byte block: skipped", offset, rect.w, rect.h,
                  base_bytes);
        // The second image is dropped too, and the caller gets the same 0 as after an upload.
        return 0;
    }
    Asset_UploadPixels(rect, base + offset);
    const uint32_t secondary = record->secondary_source & 0xFFFFFF;
    if (secondary != 0) {
        // Here a zero height byte stays 0.
        const RECT rect2 = UnpackRect(record->secondary_rectangle, record->secondary_source >> 24);
        // The second offset counts from the first image's pixels, not from the base.
        const uint64_t offset2 = uint64_t(offset) + secondary;
        if (!InsideBlock(offset2, rect2, base_bytes)) {
            LUMO_LOGW("second image at offset %llu leaves its %u-byte block: skipped",
                      static_cast<unsigned long long>(offset2), base_bytes);
            return 0;
        }
        Asset_UploadPixels(rect2, base + offset2);
    }
    return 0;
}

void Draw_LoadBlockTims(uint8_t* block, uint32_t block_bytes) {
    // The size test must come first: it keeps the read at byte 4 inside the block and block_bytes
    // - 8 from wrapping.
    if (block_bytes < 8 || DataBlock_Le32(block + 4) > block_bytes - 8 ||
        block_bytes - 8 - DataBlock_Le32(block + 4) < DATA_BLOCK_TIMS - 4) {
        LUMO_LOGW("block of %u bytes has no directory: no images uploaded", block_bytes);
        return;
    }
    const DataBlockList list = DataBlock_List(block, DATA_BLOCK_TIMS);
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint64_t at = list.offset + uint64_t(i) * sizeof(TimUploadRecord);
        if (at + sizeof(TimUploadRecord) > block_bytes) {
            LUMO_LOGW("image list leaves its %u-byte block after %u records", block_bytes, i);
            return;
        }
        TimUploadRecord record;
        // Copying the record out avoids relying on the list's alignment in the block.
        std::memcpy(&record, block + at, sizeof record);
        Draw_LoadTimAsset(&record, block, block_bytes);
    }
}

void Draw_LoadTimTable(uint8_t* table, int32_t count, uint32_t table_bytes) {
    for (int32_t i = 0; i < count; ++i) {
        // A 10-byte table holds entries 0 and 1; entry 2 would need 12 bytes, so the loop ends
        // there.
        if (uint64_t(i + 1) * 4 > table_bytes) {
            LUMO_LOGW("image table of %u bytes ends before entry %d", table_bytes, i);
            return;
        }
        uint8_t* tim = Draw_GetTimTableEntry(table, i, table_bytes);
        if (!tim) {
            LUMO_LOGW("image table entry %d at offset %u leaves its %u bytes: skipped", i,
                      DataBlock_Le32(table + size_t(i) * 4), table_bytes);
            continue;
        }
        // The length runs to the table's end, not to the next entry's image.
        Asset_LoadTimImage(tim, uint32_t(table_bytes - (tim - table)));
    }
}

uint8_t* Draw_GetTimTableEntry(uint8_t* table, int32_t index, uint32_t table_bytes) {
    // Narrowing wraps large indices: 32768 becomes -32768 and yields null, while 65536 becomes
    // entry 0.
    const int16_t i = int16_t(index);
    if (i < 0 || (uint64_t(i) + 1) * 4 > table_bytes) return nullptr;
    const uint32_t offset = DataBlock_Le32(table + size_t(i) * 4);
    return offset < table_bytes ? table + offset : nullptr;
}
