// The HD title backdrop: the title screen hands over an HD image of its 24-bit
// picture together with the game's own pixels of it (the reference). Each
// present composes the HD image, scaled to a whole multiple of the game
// picture, and copies over it every game pixel that differs from the
// reference, so menus, text and cursors drawn over the title stay visible.
#define LUMO_LOG_FILE "lumo/src/platform/render/hd_title"

#include "platform/render/hd_title.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "lumo/log.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/hd_select.h"
#include "platform/render/widescreen.h"

SDL_Surface* title_image = nullptr;
unsigned title_generation = 0;
bool title_present_active = false;

namespace {

constexpr int kMaxTitleWidth = 1024;
constexpr int kMaxTitleLines = 512;
constexpr int kMaxImageSide = 4096;
constexpr int kMaxUpscale = 4;
constexpr size_t kPathBytes = 4096;

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

SDL_Surface* title_base = nullptr;    // the HD image scaled to the output size
SDL_Surface* title_output = nullptr;  // the composed picture
uint8_t* title_reference = nullptr;   // title_width x title_height x 3, zero outside the band
int title_width = 0;
int title_height = 0;
char title_path[kPathBytes];
uint64_t title_hash = 0;
// The game picture last composed. Comparing it is far cheaper than the hash,
// whose byte-serial chain dominates an unchanged frame; an equal picture has
// the equal hash, so the outcome is the same.
uint8_t* title_last = nullptr;

// a * b (* c), or false when it does not fit a size_t.
bool CheckedProduct(size_t a, size_t b, size_t* out) {
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return false;
    *out = a * b;
    return true;
}

bool CheckedProduct(size_t a, size_t b, size_t c, size_t* out) {
    size_t ab = 0;
    return CheckedProduct(a, b, &ab) && CheckedProduct(ab, c, out);
}

bool ValidArguments(const char* filename, int width, int height, int top, int bottom) {
    if (width < 1 || width > kMaxTitleWidth) return false;
    if (top < 0 || bottom < 0) return false;
    if (height < 1 || height > kMaxTitleLines) return false;
    // top and bottom may each be near INT_MAX: add in 64 bits.
    if (int64_t(top) + height + bottom > kMaxTitleLines) return false;
    return std::strlen(filename) < kPathBytes;
}

void FreeSurface(SDL_Surface*& s) {
    SDL_FreeSurface(s);
    s = nullptr;
}

void ReleaseComposition() {
    FreeSurface(title_base);
    FreeSurface(title_output);
    std::free(title_last);
    title_last = nullptr;
}

void ReleaseTitle() {
    FreeSurface(title_image);
    ReleaseComposition();
    std::free(title_reference);
    title_reference = nullptr;
    title_width = title_height = 0;
    title_path[0] = '\0';
    title_hash = 0;
}

bool Headless() {
    if (is_platform_initialized) return headless_renderer;
    const char* v = std::getenv("LUMO_HEADLESS");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

uint64_t Fnv1a64(const uint8_t* p, size_t n) {
    uint64_t h = kFnvOffset;
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= kFnvPrime;
    }
    return h;
}

// Makes both output surfaces w x h and scales the HD image into the base:
// the whole image in widescreen, its centred 4:3 part otherwise.
bool MakeComposition(int w, int h) {
    ReleaseComposition();
    size_t picture = 0, output = 0;
    if (!CheckedProduct(size_t(title_width), size_t(title_height), 3, &picture) ||
        !CheckedProduct(size_t(w), size_t(h), 4, &output) || output > size_t(INT32_MAX))
        return false;
    title_base = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    title_output = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    title_last = static_cast<uint8_t*>(std::malloc(picture));
    if (title_base == nullptr || title_output == nullptr || title_last == nullptr) {
        ReleaseComposition();
        return false;
    }
    SDL_Rect source{0, 0, title_image->w, title_image->h};
    if (!widescreen) {
        source.w = std::min(title_image->w, title_image->h * 4 / 3);
        source.x = (title_image->w - source.w) / 2;
    }
    SDL_Rect target{0, 0, w, h};
    if (SDL_SoftStretchLinear(title_image, &source, title_base, &target) != 0) {
        LUMO_LOGW("title backdrop scaling failed: %s", SDL_GetError());
        ReleaseComposition();
        return false;
    }
    return true;
}

// The base, then an n x n block for every game pixel that differs from the
// reference. A picture wider than the output (a wide game picture in
// widescreen) starts left of column 0: blocks are clipped to the output.
void Compose(const uint8_t* rgb, int n) {
    const int w = title_output->w;
    std::memcpy(title_output->pixels, title_base->pixels, size_t(title_base->pitch) * size_t(title_base->h));
    const int x0 = (w - n * title_width) / 2;
    const size_t row_bytes = size_t(title_width) * 3;
    auto* out = static_cast<uint8_t*>(title_output->pixels);
    const size_t pitch = size_t(title_output->pitch);
    for (int r = 0; r < title_height; ++r) {
        const uint8_t* game = rgb + size_t(r) * row_bytes;
        const uint8_t* ref = title_reference + size_t(r) * row_bytes;
        if (std::memcmp(game, ref, row_bytes) == 0) continue;
        for (int c = 0; c < title_width; ++c) {
            const uint8_t* p = game + size_t(c) * 3;
            const uint8_t* q = ref + size_t(c) * 3;
            if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) continue;
            const int first = std::max(x0 + n * c, 0);
            const int last = std::min(x0 + n * c + n, w);
            if (first >= last) continue;
            const uint8_t px[4] = {p[0], p[1], p[2], 255};
            for (int y = n * r; y < n * r + n; ++y) {
                uint8_t* dst = out + size_t(y) * pitch + size_t(first) * 4;
                for (int x = first; x < last; ++x, dst += 4) std::memcpy(dst, px, 4);
            }
        }
    }
}

}  // namespace

int Lumo_VideoSetRgb24Backdrop(const char* filename, const unsigned char* reference, int width, int height, int top,
                               int bottom) {
    const bool set = filename != nullptr && reference != nullptr;
    if (set) {
        if (!ValidArguments(filename, width, height, top, bottom)) return -1;
        const int total = top + height + bottom;
        if (title_image != nullptr && std::strcmp(title_path, filename) == 0 && width == title_width &&
            total == title_height &&
            std::memcmp(title_reference + size_t(top) * size_t(width) * 3, reference,
                        size_t(width) * size_t(height) * 3) == 0)
            return 1;
    }
    ReleaseTitle();
    if (!set) return 0;

    if (!is_platform_initialized) InitPlatform();
    if (Headless()) return 0;

    // The size limit is checked on the image's header, before decoding.
    HdImageLimits limits;
    limits.max_width = limits.max_height = kMaxImageSide;
    bool beyond = false;
    SDL_Surface* loaded = LoadHdImageWithin(filename, limits, &beyond);
    if (loaded == nullptr) {
        if (beyond) return -1;
        LUMO_LOGW("title backdrop %s could not be loaded", filename);
        return 0;
    }
    if (loaded->w < 1 || loaded->w > kMaxImageSide || loaded->h < 1 || loaded->h > kMaxImageSide) {
        LUMO_LOGW("title backdrop %s is %dx%d, larger than %d on a side", filename, loaded->w, loaded->h,
                  kMaxImageSide);
        SDL_FreeSurface(loaded);
        return -1;
    }
    SDL_Surface* image = loaded;
    if (loaded->format->format != SDL_PIXELFORMAT_RGBA32) {
        image = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(loaded);
        if (image == nullptr) return -1;
    }
    const int total = top + height + bottom;
    size_t reference_bytes = 0, band_bytes = 0;
    if (!CheckedProduct(size_t(width), size_t(total), 3, &reference_bytes) ||
        !CheckedProduct(size_t(width), size_t(height), 3, &band_bytes)) {
        SDL_FreeSurface(image);
        return -1;
    }
    auto* ref = static_cast<uint8_t*>(std::calloc(reference_bytes, 1));
    if (ref == nullptr) {
        SDL_FreeSurface(image);
        return -1;
    }
    std::memcpy(ref + size_t(top) * size_t(width) * 3, reference, band_bytes);
    title_image = image;
    title_reference = ref;
    title_width = width;
    title_height = total;
    std::memcpy(title_path, filename, std::strlen(filename) + 1);
    return 1;
}

SDL_Surface* BuildTitleDisplay(const uint8_t* rgb) {
    if (!sprite_atlases_enabled || title_image == nullptr || rgb == nullptr) return nullptr;
    if (display_size.x != title_width || display_size.y != title_height) return nullptr;

    const int n = std::clamp(title_image->h / title_height, 1, kMaxUpscale);
    const int h = title_height * n;
    const int w = widescreen ? (16 * h + 8) / 9 : title_width * n;
    const size_t picture = size_t(title_width) * size_t(title_height) * 3;

    const bool fresh = title_base == nullptr || title_output == nullptr || title_output->w != w || title_output->h != h;
    if (fresh) {
        if (!MakeComposition(w, h)) return nullptr;
    } else if (std::memcmp(rgb, title_last, picture) == 0) {
        return title_output;
    }
    const uint64_t hash = Fnv1a64(rgb, picture);
    if (!fresh && hash == title_hash) {
        std::memcpy(title_last, rgb, picture);
        return title_output;
    }
    Compose(rgb, n);
    std::memcpy(title_last, rgb, picture);
    title_hash = hash;
    ++title_generation;
    return title_output;
}
