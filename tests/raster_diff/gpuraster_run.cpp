// Runs a command stream (the format of swraster_run.cpp) through the GPU
// renderer on a hidden window and writes its final video memory, read back
// through the renderer's own download, so the differential test can compare
// it with the software rasterizer's bit for bit.
//
// Usage: gpuraster_run STREAM OUT [--limit N] [--batched]
//   OUT        receives the 1024 x 512 video memory (1 MiB, little-endian)
//   --limit    runs only the first N records
//   --batched  keeps primitives in one batch until something must see their
//              pixels (as the packet queue does), instead of drawing each
//              record at once
// Needs an X display (DISPLAY). Exit status: 0 done, 1 bad usage or stream,
// 2 the renderer could not start, 3 a push_prim result differed from the
// packet's length.
//
// Streams for this runner leave out what the GPU renderer does not emulate:
// the mask-bit settings and horizontal grids other than 1:1. In batched mode
// a textured primitive that samples pixels drawn since the last flush would
// see the texture copy of that flush (the renderer samples a copy refreshed
// per batch), so the runner flushes before such a primitive, as a game's
// drawing would by its DrawSync.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stream_file.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/gpu_status.h"

namespace {

using rasterdiff::Field16;
using rasterdiff::RectOf;


// What the pending batch may have drawn: the drawing area at each primitive
// (the scissor clips every primitive to it), as one rectangle.
struct Drawn {
    bool any = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive
    void Add(int ax0, int ay0, int ax1, int ay1) {
        if (!any) {
            any = true;
            x0 = ax0, y0 = ay0, x1 = ax1, y1 = ay1;
            return;
        }
        x0 = std::min(x0, ax0), y0 = std::min(y0, ay0), x1 = std::max(x1, ax1), y1 = std::max(y1, ay1);
    }
    bool Touches(int ax0, int ay0, int ax1, int ay1) const {
        return any && ax0 <= x1 && ax1 >= x0 && ay0 <= y1 && ay1 >= y0;
    }
};

struct Runner {
    bool batched = false;
    Drawn drawn;
    uint16_t tpage = 0;
    int area_x0 = 0, area_y0 = 0, area_x1 = 1023, area_y1 = 511;

    void Flush() {
        Draw_FlushBuffer();
        Draw_ResetBuffer();
        drawn = Drawn{};
    }

    // Columns [x, x + count) wrapped at 1024, rows [y0, y1].
    bool TouchesColumns(int x, int count, int y0, int y1) const {
        if (drawn.Touches(x, y0, std::min(x + count, 1024) - 1, y1)) return true;
        return x + count > 1024 && drawn.Touches(0, y0, x + count - 1024 - 1, y1);
    }

    // The video memory a textured primitive reads: its page and its CLUT.
    bool SamplesDrawnPixels(const uint32_t* a, uint32_t n) const {
        const uint32_t code = a[0] >> 24;
        const bool polygon = code >= 0x20 && code < 0x40;
        const bool rectangle = code >= 0x60 && code < 0x80;
        if (!(polygon || rectangle) || !(code & 0x04) || !drawn.any) return false;
        uint32_t page = tpage, clut = 0;
        if (polygon) {
            // Shaded polygons carry a colour word before each later vertex.
            const uint32_t page_word = (code & 0x10) ? 5 : 4;
            if (n <= page_word) return true;
            clut = a[2] >> 16;
            page = a[page_word] >> 16;
        } else {
            if (n < 3) return true;
            clut = a[2] >> 16;
        }
        const int px = int(page & 0xF) * 64, py = int((page >> 4) & 1) * 256;
        const int depth = int((page >> 7) & 3);
        const int width = depth == 0 ? 64 : depth == 1 ? 128 : 256;
        // Texture and CLUT columns wrap around the width of video memory.
        if (TouchesColumns(px, width, py, py + 255)) return true;
        if (depth < 2) {
            const int cx = int(clut & 0x3F) * 16, cy = int((clut >> 6) & 0x1FF);
            const int entries = depth == 0 ? 16 : 256;
            if (TouchesColumns(cx, entries, cy, cy)) return true;
        }
        return false;
    }

    bool Apply(uint32_t op, const uint32_t* a, uint32_t n, size_t record, bool* length_error) {
        switch (op) {
        case 1: {
            if (n == 0) return false;
            if (batched && SamplesDrawnPixels(a, n)) Flush();
            std::vector<uint64_t> slots(a, a + n);
            const int used = Draw_PushPrim(slots.data(), int(n));
            if (used != int(n)) {
                std::fprintf(stderr, "record %zu: push_prim of %08X consumed %d of %u slots\n", record,
                             unsigned(a[0]), used, unsigned(n));
                *length_error = true;
            }
            drawn.Add(area_x0, area_y0, area_x1, area_y1);
            break;
        }
        case 2: {
            if (n < 1) return false;
            ParamDrawTexpageMode mode;
            std::memcpy(&mode, &a[0], sizeof mode);
            Draw_SetTexpageMode(mode);
            tpage = uint16_t(a[0] & 0x1FF);
            break;
        }
        case 3:
            if (n < 4) return false;
            Draw_SetTextureWindow(a[0], a[1], a[2], a[3]);
            break;
        case 4:
            if (n < 2) return false;
            Draw_SetAreaStart(a[0], a[1]);
            area_x0 = int(a[0]), area_y0 = int(a[1]);
            break;
        case 5:
            if (n < 2) return false;
            Draw_SetAreaEnd(a[0], a[1]);
            area_x1 = int(a[0]), area_y1 = int(a[1]);
            break;
        case 6:
            if (n < 2) return false;
            Draw_SetOffset(a[0], a[1]);
            break;
        case 7:
            if (n < 2) return false;
            Draw_SetHorizontalGrid(a[0], a[1]);
            break;
        case 8:
            if (n < 2) return false;
            Draw_SetMask(int(a[0]), int(a[1]));
            break;
        case 9: {
            if (n < 7) return false;
            // A fill is drawn at once; the primitives before it must land
            // first, as they do when a drawing environment's change flushes.
            Flush();
            RECT r = RectOf(a);
            Draw_ClearImage(&r, uint8_t(a[4]), uint8_t(a[5]), uint8_t(a[6]));
            break;
        }
        case 10: {
            if (n < 4) return false;
            RECT r = RectOf(a);
            const size_t count = size_t(r.w > 0 ? r.w : 0) * size_t(r.h > 0 ? r.h : 0);
            if (n != 4 + count) return false;
            std::vector<uint16_t> pixels(count ? count : 1);
            for (size_t i = 0; i < count; ++i) pixels[i] = uint16_t(a[4 + i]);
            Flush();  // the packet queue runs its batch before every upload
            Draw_LoadImage(&r, pixels.data());
            break;
        }
        case 12: {
            if (n < 6) return false;
            RECT r = RectOf(a);
            Draw_MoveImage(&r, Field16(a[4]), Field16(a[5]));
            drawn = Drawn{};  // the copy flushed the batch
            break;
        }
        default:
            return false;
        }
        if (!batched) Flush();
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gpuraster_run STREAM OUT [--limit N] [--batched]\n");
        return 1;
    }
    size_t limit = SIZE_MAX;
    Runner runner;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--limit") && i + 1 < argc) {
            limit = std::strtoull(argv[++i], nullptr, 10);
        } else if (!std::strcmp(argv[i], "--batched")) {
            runner.batched = true;
        } else {
            std::fprintf(stderr, "gpuraster_run: unknown option %s\n", argv[i]);
            return 1;
        }
    }
    std::vector<uint32_t> words;
    if (!rasterdiff::ReadStream(argv[1], &words)) {
        std::fprintf(stderr, "gpuraster_run: cannot read %s\n", argv[1]);
        return 1;
    }
    setenv("LUMO_HEADLESS", "gpu", 1);
    if (!InitPlatform()) {
        std::fprintf(stderr, "gpuraster_run: the GPU renderer did not start: %s\n", Lumo_GpuFirstError());
        return 2;
    }
    // The software rasterizer's starting state: whole memory as drawing
    // area, no offset, no texture window, page 0.
    Draw_ResetBuffer();
    Draw_SetAreaStart(0, 0);
    Draw_SetAreaEnd(1023, 511);
    Draw_SetOffset(0, 0);
    Draw_SetTextureWindow(0, 0, 0, 0);
    Draw_SetTexpageMode(ParamDrawTexpageMode{});
    std::vector<uint16_t> zero(size_t(VRAM_WIDTH) * VRAM_HEIGHT, 0);
    const RECT whole{0, 0, VRAM_WIDTH, VRAM_HEIGHT};
    Draw_LoadImage(&whole, zero.data());

    bool length_error = false;
    size_t pos = 0;
    for (size_t record = 0; record < limit && pos < words.size(); ++record) {
        if (pos + 2 > words.size() || words[pos + 1] > words.size() - pos - 2) {
            std::fprintf(stderr, "gpuraster_run: record %zu runs past the end of the stream\n", record);
            return 1;
        }
        const uint32_t op = words[pos], n = words[pos + 1];
        if (!runner.Apply(op, &words[pos + 2], n, record, &length_error)) {
            std::fprintf(stderr, "gpuraster_run: record %zu (op %u) is malformed\n", record, unsigned(op));
            return 1;
        }
        pos += 2 + n;
    }
    runner.Flush();

    std::vector<uint8_t> rgba(size_t(VRAM_WIDTH) * VRAM_HEIGHT * 4);
    if (!DownloadVramRegionAsRGBA8888(0, 0, VRAM_WIDTH, VRAM_HEIGHT, rgba.data())) {
        std::fprintf(stderr, "gpuraster_run: read-back failed: %s\n", Lumo_GpuFirstError());
        return 2;
    }
    std::vector<uint8_t> out(size_t(VRAM_WIDTH) * VRAM_HEIGHT * 2);
    for (size_t i = 0; i < size_t(VRAM_WIDTH) * VRAM_HEIGHT; ++i) {
        uint32_t px;
        std::memcpy(&px, &rgba[i * 4], 4);
        const uint16_t v = ConvertRgba8888ToRgb5551(px);
        out[i * 2] = uint8_t(v);
        out[i * 2 + 1] = uint8_t(v >> 8);
    }
    FILE* f = std::fopen(argv[2], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "gpuraster_run: cannot write %s\n", argv[2]);
        return 1;
    }
    return length_error ? 3 : 0;
}
