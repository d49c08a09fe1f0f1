// Runs a command stream through the software rasterizer's draw backend table
// and writes its final video memory, so the differential test can compare it
// with the Python reference rasterizer (ref_raster.py) bit for bit.
//
// Command stream format (shared with ref_raster.py): a file of little-endian
// u32 records `op, nargs, args[nargs]`, one backend operation each:
//
//    op  operation         args
//    0   reset             -
//    1   push_prim         the packet's 32-bit words, command word first; each
//                          goes into the low 32 bits of a 64-bit slot and
//                          available = nargs; the result must equal nargs
//    2   texpage_mode      word (the 0xE1 draw-mode word)
//    3   texture_window    mask_x, mask_y, off_x, off_y
//    4   area_start        x, y
//    5   area_end          x, y
//    6   offset            x, y (raw 11-bit fields)
//    7   horizontal_grid   source, target
//    8   mask              set, check
//    9   clear_image       x, y, w, h, r, g, b
//    10  load_image        x, y, w, h, then w * h pixels, one per u32
//    11  store_image       (not used in streams)
//    12  move_image        x, y, w, h, dst_x, dst_y
//
// Rectangle fields and destinations are the low 16 bits of their u32 read as
// signed.
//
// Usage: swraster_run STREAM OUT [--limit N] [--crc]
//   OUT      receives the 1024 x 512 video memory (1 MiB, little-endian)
//   --limit  runs only the first N records
//   --crc    prints "record crc32" of the video memory after every record
// Exit status: 0 done, 1 bad usage or stream, 3 a push_prim result differed
// from the packet's length (each one is reported on stderr).
#include <zlib.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stream_file.h"
#include "platform/render/draw_backend.h"
#include "platform/render/software_rasterizer.h"

namespace {

using rasterdiff::Field16;
using rasterdiff::RectOf;

constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;



void VramBytes(std::vector<uint8_t>* out) {
    const uint16_t* vram = SoftwareRasterizer_GetVram();
    out->resize(size_t(kVramWidth) * kVramHeight * 2);
    for (size_t i = 0; i < size_t(kVramWidth) * kVramHeight; ++i) {
        (*out)[i * 2] = uint8_t(vram[i]);
        (*out)[i * 2 + 1] = uint8_t(vram[i] >> 8);
    }
}

unsigned long VramCrc(std::vector<uint8_t>* scratch) {
    constexpr size_t kBytes = size_t(kVramWidth) * kVramHeight * 2;
    if constexpr (std::endian::native == std::endian::little) {
        return crc32(0L, reinterpret_cast<const Bytef*>(SoftwareRasterizer_GetVram()), uInt(kBytes));
    } else {
        VramBytes(scratch);
        return crc32(0L, scratch->data(), uInt(kBytes));
    }
}

// Runs one record; false when its arguments do not fit the operation.
bool Apply(uint32_t op, const uint32_t* a, uint32_t n, size_t record, bool* length_error) {
    const DrawBackend& be = software_rasterizer;
    switch (op) {
        case 0:
            be.reset();
            return true;
        case 1: {
            if (n == 0) return false;
            // Exactly the packet's slots, so a read past them is caught.
            std::vector<uint64_t> slots(a, a + n);
            int used = be.push_prim(slots.data(), int(n));
            if (used != int(n)) {
                std::fprintf(stderr, "record %zu: push_prim of %08X consumed %d of %u slots\n", record,
                             unsigned(a[0]), used, unsigned(n));
                *length_error = true;
            }
            return true;
        }
        case 2: {
            if (n < 1) return false;
            ParamDrawTexpageMode mode;
            std::memcpy(&mode, &a[0], sizeof mode);
            be.texpage_mode(mode);
            return true;
        }
        case 3:
            if (n < 4) return false;
            be.texture_window(a[0], a[1], a[2], a[3]);
            return true;
        case 4:
            if (n < 2) return false;
            be.area_start(a[0], a[1]);
            return true;
        case 5:
            if (n < 2) return false;
            be.area_end(a[0], a[1]);
            return true;
        case 6:
            if (n < 2) return false;
            be.offset(a[0], a[1]);
            return true;
        case 7:
            if (n < 2) return false;
            be.horizontal_grid(a[0], a[1]);
            return true;
        case 8:
            if (n < 2) return false;
            be.mask(int(a[0]), int(a[1]));
            return true;
        case 9: {
            if (n < 7) return false;
            RECT r = RectOf(a);
            be.clear_image(&r, uint8_t(a[4]), uint8_t(a[5]), uint8_t(a[6]));
            return true;
        }
        case 10: {
            if (n < 4) return false;
            RECT r = RectOf(a);
            size_t count = size_t(r.w > 0 ? r.w : 0) * size_t(r.h > 0 ? r.h : 0);
            if (n != 4 + count) return false;
            std::vector<uint16_t> pixels(count ? count : 1);
            for (size_t i = 0; i < count; ++i) pixels[i] = uint16_t(a[4 + i]);
            be.load_image(&r, pixels.data());
            return true;
        }
        case 12: {
            if (n < 6) return false;
            RECT r = RectOf(a);
            be.move_image(&r, Field16(a[4]), Field16(a[5]));
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: swraster_run STREAM OUT [--limit N] [--crc]\n");
        return 1;
    }
    size_t limit = SIZE_MAX;
    bool crc = false;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--limit") && i + 1 < argc) {
            limit = std::strtoull(argv[++i], nullptr, 10);
        } else if (!std::strcmp(argv[i], "--crc")) {
            crc = true;
        } else {
            std::fprintf(stderr, "swraster_run: unknown option %s\n", argv[i]);
            return 1;
        }
    }
    std::vector<uint32_t> words;
    if (!rasterdiff::ReadStream(argv[1], &words)) {
        std::fprintf(stderr, "swraster_run: cannot read %s\n", argv[1]);
        return 1;
    }

    SoftwareRasterizer_Reset();
    software_rasterizer.reset_buffer();
    bool length_error = false;
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    for (size_t record = 0; record < limit && pos < words.size(); ++record) {
        if (pos + 2 > words.size() || words[pos + 1] > words.size() - pos - 2) {
            std::fprintf(stderr, "swraster_run: record %zu runs past the end of the stream\n", record);
            return 1;
        }
        uint32_t op = words[pos], n = words[pos + 1];
        if (!Apply(op, &words[pos + 2], n, record, &length_error)) {
            std::fprintf(stderr, "swraster_run: record %zu: bad op %u with %u args\n", record, unsigned(op),
                         unsigned(n));
            return 1;
        }
        pos += 2 + n;
        if (crc) std::printf("%zu %08lx\n", record, VramCrc(&bytes));
    }
    software_rasterizer.flush_buffer();
    software_rasterizer.exeque_sync();

    VramBytes(&bytes);
    FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        std::fprintf(stderr, "swraster_run: cannot write %s\n", argv[2]);
        if (out) std::fclose(out);
        return 1;
    }
    std::fclose(out);
    return length_error ? 3 : 0;
}
