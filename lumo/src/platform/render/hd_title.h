// The HD title backdrop: a 24-bit title picture composed over an HD image,
// read by presentation and frame capture.
#pragma once

#include <SDL2/SDL_surface.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Limits an HD image must meet before it is decoded: the size its header
// declares and the file's length. The defaults are the WebP decoder's own.
struct HdImageLimits {
    int max_width = 4096;
    int max_height = 16384;
    uint64_t max_pixels = 0x2000000;
    size_t max_file_bytes = size_t(64) << 20;
};

// Loads an HD image by the text after its last '.': ".webp" (any case) with
// the WebP decoder, ".png" (any case) with the PNG decoder, anything else as
// BMP. The declared size is checked first, the file is read bounded, and the
// result is a new RGBA32 surface (bytes R, G, B, A); null on any failure.
SDL_Surface* LoadHdImage(const char* filename);
// `beyond_limits`, when given, tells a refusal for the declared size or the
// file's length (an invalid image) from a file that cannot be read at all.
SDL_Surface* LoadHdImageWithin(const char* filename, const HdImageLimits& limits, bool* beyond_limits = nullptr);

// Reads a whole file of at most `limit` bytes into `out`: 0, or -1 with
// `*error_number` set (EFBIG when the file is longer than the limit).
int ReadHdFile(const char* path, size_t limit, std::vector<uint8_t>* out, int* error_number);
// The width and height a PNG header declares; false when `data` does not
// start with a PNG signature and header chunk.
bool PngDeclaredSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);
// Decodes a PNG held in memory into a new RGBA32 surface; null with the
// decoder's reason in `error`.
SDL_Surface* DecodePngRgba(const uint8_t* data, size_t size, std::string* error);

// Sets or, with a null file name or reference, clears the HD title backdrop:
// 1 set, 0 cleared or not loadable, -1 bad arguments or oversized image.
int Lumo_VideoSetRgb24Backdrop(const char* filename, const unsigned char* reference, int width, int height, int top,
                               int bottom);

// The loaded HD image (null when no backdrop is set).
extern SDL_Surface* title_image;
// Generation of the composed picture; presentation uploads it again only when
// it differs from the generation it uploaded last.
extern unsigned title_generation;
// The last present showed the composed picture.
extern bool title_present_active;

// The composed picture (RGBA32) for the game's current RGB888 picture of the
// display size, or null when no backdrop applies.
SDL_Surface* BuildTitleDisplay(const uint8_t* rgb);
