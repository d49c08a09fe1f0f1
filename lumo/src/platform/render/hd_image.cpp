// HD images from downloaded packs (background atlases, title pictures, model
// textures). A pack is outside input: a small file may declare an image of
// gigabytes, so the size an image's header declares is checked against the
// caller's limits before anything is decoded, and files are read with a
// bound. Every decoder hands back a new RGBA32 surface (bytes R, G, B, A).
#define LUMO_LOG_FILE "lumo/src/platform/render/hd_image"

#include <SDL2/SDL.h>
#include <png.h>
#include <webp/decode.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <strings.h>

#include "lumo/log.h"
#include "platform/render/hd_title.h"

namespace {

// PNG stores its integers big-endian and BMP little-endian, hence the two 32-bit readers. They put
// the value together byte by byte, so the pointer needs no alignment and the host's byte order
// does not matter. The callers check the buffer's length first.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The product is formed last, after each side has passed its own limit, so two huge declared sides
// are refused before they are multiplied. A side of zero is refused too, and a size exactly at a
// limit passes.
bool Fits(uint64_t width, uint64_t height, const HdImageLimits& limits) {
    return width >= 1 && height >= 1 && width <= uint64_t(limits.max_width) && height <= uint64_t(limits.max_height) &&
           width * height <= limits.max_pixels;
}

// A surface whose pixels are left as allocated: every decoder here writes
// each pixel, and clearing a 1088x16320 atlas first costs about a quarter of
// its load. The pixels are SDL's own aligned allocation, so the surface frees
// them like one SDL made.
SDL_Surface* NewRgba(int width, int height) {
    // The width bound keeps width * 4 + 63 within an int for the pitch computed next.
    if (width <= 0 || height <= 0 || width > (INT32_MAX - 63) / 4) return nullptr;
    // Rows are padded to a multiple of 64 bytes: a width of 100 needs 400 bytes, 400 + 63 = 463 is
    // masked down to 448. Code that walks the pixels must step by the pitch, not by width * 4.
    const int pitch = (width * 4 + 63) & ~63;
    const size_t bytes = size_t(pitch) * size_t(height);
    void* pixels = SDL_SIMDAlloc(bytes);
    if (pixels == nullptr) {
        SDL_OutOfMemory();
        return nullptr;
    }
    // SDL only borrows a buffer passed in this way, so when the surface cannot be made the buffer
    // still belongs to this function and is freed here.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, pitch, SDL_PIXELFORMAT_RGBA32);
    if (s == nullptr) {
        SDL_SIMDFree(pixels);
        return nullptr;
    }
    // While SDL_PREALLOC is set, SDL_FreeSurface leaves the pixels alone and they would leak.
    // Clearing it hands them to the surface, and SDL_SIMD_ALIGNED makes SDL release them with
    // SDL_SIMDFree, which is what memory from SDL_SIMDAlloc needs.
    s->flags = (s->flags & ~Uint32(SDL_PREALLOC)) | SDL_SIMD_ALIGNED;
    return s;
}

// The size a BMP's header declares (rows may be stored bottom-up: negative).
bool BmpDeclaredSize(const uint8_t* data, size_t size, uint64_t* width, uint64_t* height) {
    // 26 bytes reach the end of the height field in either header form: the 14-byte file header,
    // then size fields that end at offset 22 in the short form and 26 in the long one.
    if (size < 26 || data[0] != 'B' || data[1] != 'M') return false;
    const uint32_t info = Le32(data + 14);
    // The 12-byte info header holds 16-bit sizes at offsets 18 and 20. The longer forms hold
    // signed 32-bit sizes at 18 and 22.
    if (info == 12) {
        *width = Le16(data + 18);
        *height = Le16(data + 20);
        return true;
    }
    if (info < 40 || size < 26) return false;
    const int32_t w = int32_t(Le32(data + 18)), h = int32_t(Le32(data + 22));
    // INT32_MIN is refused along with zero. Other negative heights lose their sign below, so a
    // top-down image of -480 rows reports 480.
    if (w <= 0 || h == 0 || h == INT32_MIN) return false;
    *width = uint64_t(w);
    *height = uint64_t(h < 0 ? -int64_t(h) : h);
    return true;
}

// The size comes from the stream's header, so the limits apply before any pixel memory is
// allocated. A null result with *beyond set means the image was too large; a null result without
// it means it could not be read or allocated.
SDL_Surface* DecodeWebp(const std::vector<uint8_t>& file, const HdImageLimits& limits, const char* filename,
                        bool* beyond) {
    int width = 0, height = 0;
    if (!WebPGetInfo(file.data(), file.size(), &width, &height)) return nullptr;
    if (!Fits(uint64_t(width), uint64_t(height), limits)) {
        LUMO_LOGW("HD image %s declares %dx%d, beyond the limit", filename, width, height);
        *beyond = true;
        return nullptr;
    }
    SDL_Surface* s = NewRgba(width, height);
    if (s == nullptr) return nullptr;
    // The decoder writes straight into the surface and is told its pitch, so the padding at the
    // end of a row is skipped. On a damaged stream the surface may be half written and is dropped.
    if (WebPDecodeRGBAInto(file.data(), file.size(), static_cast<uint8_t*>(s->pixels), size_t(s->pitch) * height,
                           s->pitch) == nullptr) {
        SDL_FreeSurface(s);
        return nullptr;
    }
    return s;
}

// The declared size is read here first because DecodePngRgba applies no limits of its own and
// allocates whatever the header asks for.
SDL_Surface* DecodePng(const std::vector<uint8_t>& file, const HdImageLimits& limits, const char* filename,
                       bool* beyond) {
    uint32_t width = 0, height = 0;
    if (!PngDeclaredSize(file.data(), file.size(), &width, &height)) return nullptr;
    if (!Fits(width, height, limits)) {
        LUMO_LOGW("HD image %s declares %ux%u, beyond the limit", filename, width, height);
        *beyond = true;
        return nullptr;
    }
    std::string error;
    SDL_Surface* s = DecodePngRgba(file.data(), file.size(), &error);
    if (s == nullptr) LUMO_LOGW("HD image %s: %s", filename, error.c_str());
    return s;
}

SDL_Surface* DecodeBmp(const std::vector<uint8_t>& file, const HdImageLimits& limits, const char* filename,
                       bool* beyond) {
    uint64_t width = 0, height = 0;
    if (!BmpDeclaredSize(file.data(), file.size(), &width, &height)) return nullptr;
    if (!Fits(width, height, limits)) {
        LUMO_LOGW("HD image %s declares %llux%llu, beyond the limit", filename, (unsigned long long)width,
                  (unsigned long long)height);
        *beyond = true;
        return nullptr;
    }
    // The stream reads from the file's own buffer without copying it, so the vector must outlive
    // the load. The 1 passed to SDL_LoadBMP_RW makes SDL close the stream whether or not the load
    // succeeds.
    SDL_RWops* rw = SDL_RWFromConstMem(file.data(), int(file.size()));
    if (rw == nullptr) return nullptr;
    SDL_Surface* loaded = SDL_LoadBMP_RW(rw, 1);
    if (loaded == nullptr) return nullptr;
    // A BMP may be paletted or 24-bit, so it is converted to the RGBA32 layout the other decoders
    // produce. The loaded surface is freed either way, and a failed conversion is returned as
    // null.
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    return s;
}

}  // namespace

// Returns 0 with the whole file in *out, or -1 with *out empty and the reason in *error_number. A
// file longer than the limit gives EFBIG, which LoadHdImageWithin tells apart from other failures.
// An empty file is a success with no bytes.
int ReadHdFile(const char* path, size_t limit, std::vector<uint8_t>* out, int* error_number) {
    int ignored = 0;
    int* err = error_number ? error_number : &ignored;
    *err = 0;
    out->clear();
    if (path == nullptr) {
        *err = EINVAL;
        return -1;
    }
    FILE* f = std::fopen(path, "rbe");
    if (f == nullptr) {
        *err = errno;
        return -1;
    }
    // The length the file claims now sizes the buffer once; reading goes on
    // in pieces up to one byte past the limit, so a file that grows meanwhile
    // is still refused without ever holding more than the limit.
    bool failed = false;
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0) {
        if (uint64_t(st.st_size) > limit) {
            *err = EFBIG;
            failed = true;
        } else {
            // The spare byte lets the first read ask for more than the file holds. A file of
            // 100000 bytes is then asked for 100001, comes back short, and the end is known
            // without growing the buffer.
            out->reserve(size_t(st.st_size) + 1);
        }
    }
    while (!failed) {
        const size_t have = out->size();
        const size_t piece = std::max<size_t>(65536, out->capacity() - have);
        const size_t left = limit - have;
        // Near the limit the request shrinks to what is left plus one byte. With a limit of 100000
        // and 65536 bytes held, left is 34464 and room is 34465; if that extra byte arrives, the
        // file is too long.
        const size_t room = left >= piece ? piece : left + 1;
        out->resize(have + room);
        const size_t n = std::fread(out->data() + have, 1, room, f);
        out->resize(have + n);
        if (out->size() > limit) {
            *err = EFBIG;
            failed = true;
        } else if (n < room) {
            // A short read means either the end of the file or an error, and only ferror tells
            // them apart. EIO stands in when errno was left at zero, so a failure does not report
            // 0 as its reason.
            if (std::ferror(f)) {
                *err = errno ? errno : EIO;
                failed = true;
            }
            break;
        }
    }
    if (std::fclose(f) != 0 && !failed) {
        *err = errno;
        failed = true;
    }
    if (failed) {
        out->clear();
        out->shrink_to_fit();
        return -1;
    }
    return 0;
}

// The 24 bytes needed are the signature (8), the chunk length (4), the chunk type (4), the width
// (4) and the height (4), so a caller may pass just the start of a file. IHDR must come first with
// its fixed length of 13. The sizes are returned as declared, zero included.
bool PngDeclaredSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data == nullptr || size < 24 || std::memcmp(data, kSignature, 8) != 0) return false;
    if (Be32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    *width = Be32(data + 16);
    *height = Be32(data + 20);
    return true;
}

// The caller must have checked the declared size against its own limits. On failure the result is
// null and *error, if given, holds the message from libpng or SDL.
SDL_Surface* DecodePngRgba(const uint8_t* data, size_t size, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        if (error) *error = image.message;
        return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    SDL_Surface* s = NewRgba(int(image.width), int(image.height));
    if (s == nullptr) {
        // The state libpng allocated when the read began has to be released by hand here, since
        // the finishing call that normally releases it is not reached.
        png_image_free(&image);
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    if (!png_image_finish_read(&image, nullptr, s->pixels, s->pitch, nullptr)) {
        if (error) *error = image.message;
        png_image_free(&image);
        SDL_FreeSurface(s);
        return nullptr;
    }
    return s;
}

// *beyond_limits separates an image refused for its file length or declared size from one that is
// absent or damaged, and it is reset to false on entry. The caller owns the returned surface.
SDL_Surface* LoadHdImageWithin(const char* filename, const HdImageLimits& limits, bool* beyond_limits) {
    bool ignored = false;
    bool* beyond = beyond_limits ? beyond_limits : &ignored;
    *beyond = false;
    if (filename == nullptr || *filename == '\0') return nullptr;
    std::vector<uint8_t> file;
    int err = 0;
    if (ReadHdFile(filename, limits.max_file_bytes, &file, &err) != 0) {
        if (err == EFBIG) {
            LUMO_LOGW("HD image %s is longer than %zu bytes", filename, limits.max_file_bytes);
            *beyond = true;
        }
        return nullptr;
    }
    const char* dot = std::strrchr(filename, '.');
    if (dot != nullptr && strcasecmp(dot, ".webp") == 0) return DecodeWebp(file, limits, filename, beyond);
    if (dot != nullptr && strcasecmp(dot, ".png") == 0) return DecodePng(file, limits, filename, beyond);
    // A name with another extension, or with none, is tried as a BMP, whose own header check
    // rejects other content.
    return DecodeBmp(file, limits, filename, beyond);
}

SDL_Surface* LoadHdImage(const char* filename) { return LoadHdImageWithin(filename, HdImageLimits{}); }
