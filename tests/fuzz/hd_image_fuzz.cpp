// HD images from a downloaded pack as the renderer loads them: the input
// (after a control byte) is written as an image file in a scratch folder and
// loaded through LoadHdImageWithin, whose file name's extension picks the
// decoder. A decoded image must be a new RGBA32 surface inside the limits
// given, every byte of whose rows can be read; an image refused for its
// declared size or its length must be null, and a file longer than the
// limit must always be refused so. The PNG and WebP decoders must agree with
// their own header readers on the size, and a BMP must have the size its
// header declares.
//
// Control byte: bits 0-1 the extension (".png", ".webp", ".bmp", ".PnG"),
// bits 2-3 the limits (the defaults, an atlas's, a model image's, or limits
// small enough that ordinary files go past them).
#include <SDL2/SDL.h>
#include <webp/decode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "../scratch_dir.h"
#include "platform/render/hd_title.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

// Refusals log one line each; a campaign runs millions of inputs.
void Quiet(void*, int, SDL_LogPriority, const char*) {}

constexpr size_t kMaxInput = 1 << 20;

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

testenv::ScratchDir& Scratch() {
    static testenv::ScratchDir dir("vn-fuzz-hd-image");
    return dir;
}

HdImageLimits LimitsFor(unsigned choice) {
    HdImageLimits limits;
    switch (choice) {
        case 1:  // an atlas: 16 cells across, up to 16384 rows
            limits.max_width = 1088;
            limits.max_pixels = uint64_t(1088) * 16384;
            break;
        case 2:  // a model image
            limits.max_width = 1024;
            limits.max_height = 2048;
            limits.max_pixels = uint64_t(1024) * 2048;
            limits.max_file_bytes = size_t(16) << 20;
            break;
        case 3:
            limits.max_width = 24;
            limits.max_height = 20;
            limits.max_pixels = 300;
            limits.max_file_bytes = 512;
            break;
        default:
            break;
    }
    return limits;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SDL_LogSetOutputFunction(Quiet, nullptr);
    Require(Scratch().ok());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    static const char* const kExtensions[] = {".png", ".webp", ".bmp", ".PnG"};
    const unsigned extension = data[0] & 3;
    const HdImageLimits limits = LimitsFor((data[0] >> 2) & 3);
    ++data;
    --size;
    const std::string path = Scratch() / (std::string("image") + kExtensions[extension]);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        Require(out.good());
    }

    bool beyond = true;
    SDL_Surface* image = LoadHdImageWithin(path.c_str(), limits, &beyond);
    if (size > limits.max_file_bytes) Require(image == nullptr && beyond);
    if (image == nullptr) return 0;
    Require(!beyond);
    Require(image->format->format == SDL_PIXELFORMAT_RGBA32);
    Require(image->w >= 1 && image->h >= 1 && image->w <= limits.max_width && image->h <= limits.max_height);
    Require(uint64_t(image->w) * uint64_t(image->h) <= limits.max_pixels);
    Require(image->pitch >= image->w * 4);
    // Every texel of every row is there.
    uint32_t sum = 0;
    for (int y = 0; y < image->h; ++y) {
        const auto* row = static_cast<const volatile uint8_t*>(image->pixels) + size_t(y) * size_t(image->pitch);
        for (int x = 0; x < image->w * 4; ++x) sum += row[x];
    }
    (void)sum;

    if (extension == 0 || extension == 3) {
        uint32_t w = 0, h = 0;
        Require(PngDeclaredSize(data, size, &w, &h) && w == uint32_t(image->w) && h == uint32_t(image->h));
    } else if (extension == 1) {
        int w = 0, h = 0;
        Require(WebPGetInfo(data, size, &w, &h) && w == image->w && h == image->h);
    } else {
        // The size a BMP's header declares, which the limits were held to.
        Require(size >= 26);
        const uint32_t info = Le32(data + 14);
        int64_t w = 0, h = 0;
        if (info == 12) {
            w = Le16(data + 18);
            h = Le16(data + 20);
        } else {
            w = int32_t(Le32(data + 18));
            h = int32_t(Le32(data + 22));
            h = h < 0 ? -h : h;
        }
        Require(w == image->w && h == image->h);
    }
    SDL_FreeSurface(image);
    return 0;
}
