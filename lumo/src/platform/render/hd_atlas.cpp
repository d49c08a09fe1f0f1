// HD sprite atlases: 64 x 64 drawings of the 16 x 16 background tiles, kept
// with a reference picture of each native tile in one large texture that the
// primitive program reads through sampler 2. The game selects a cell before
// each tile it draws; primitive conversion writes the cell's coordinates.
#define LUMO_LOG_FILE "lumo/src/platform/render/hd_atlas"

#include <SDL2/SDL.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "lumo/log.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/gpu_status.h"
#include "platform/render/hd_select.h"
#include "platform/render/hd_title.h"

GLuint sprite_atlas_texture = 0;
GLuint sprite_atlas_sampler = 0;

SpriteAtlas sprite_atlases[512] = {};
unsigned sprite_atlas_count = 0;
unsigned sprite_atlas_cells = 0;
size_t sprite_atlas_bytes = 0;

bool sprite_atlases_enabled = true;
uint8_t sprite_atlas_cell_alpha[kSpriteAtlasCellsMax] = {};
const SpriteAtlas* next_sprite_atlas = nullptr;
unsigned next_sprite_cell = 0;
unsigned next_sprite_extension = 0;

namespace {

constexpr int kAtlasTexWidth = int(kSpriteAtlasWidth);
constexpr int kAtlasTexHeight = int(kSpriteAtlasHeight);
constexpr int kCell = int(kSpriteAtlasCellTexels);
constexpr int kReferenceRows = kAtlasTexHeight / 2;
constexpr int kAtlasMaxWidth = 16 * kCell;
constexpr int kAtlasMaxHeight = 16384;
constexpr int kWebpMaxHeight = 8192;
constexpr size_t kPathBytes = 4096;
constexpr unsigned kMaxAtlases = sizeof sprite_atlases / sizeof sprite_atlases[0];

enum class Matte { kNone, kStatic, kSelective };

bool IsWebp(const char* filename) {
    const char* dot = std::strrchr(filename, '.');
    return dot != nullptr && strcasecmp(dot, ".webp") == 0;
}

HdImageLimits AtlasLimits(int max_height) {
    HdImageLimits limits;
    limits.max_width = kAtlasMaxWidth;
    limits.max_height = max_height;
    limits.max_pixels = uint64_t(kAtlasMaxWidth) * uint64_t(max_height);
    return limits;
}

// An RGBA32 surface (bytes R, G, B, A) of `s`, which it replaces; null on failure.
SDL_Surface* AsRgba32(SDL_Surface* s) {
    if (s == nullptr || s->format->format == SDL_PIXELFORMAT_RGBA32) return s;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    return converted;
}

struct LoadedImage {
    SDL_Surface* surface = nullptr;
    int status = 1;  // 1 loaded, 0 unreadable, -1 invalid
    ~LoadedImage() {
        if (surface != nullptr) SDL_FreeSurface(surface);
    }
};

// Loads the atlas image; a ".webp" holds the art only and is stacked above
// its ".ref.png" reference.
void LoadAtlasImage(const char* filename, LoadedImage* out) {
    if (!IsWebp(filename)) {
        // An image whose header declares a size beyond the atlas limits is
        // invalid (-1), unlike one that cannot be read at all (0).
        bool beyond = false;
        out->surface = AsRgba32(LoadHdImageWithin(filename, AtlasLimits(kAtlasMaxHeight), &beyond));
        if (out->surface == nullptr) out->status = beyond ? -1 : 0;
        return;
    }
    const char* dot = std::strrchr(filename, '.');
    const std::string reference = std::string(filename, size_t(dot - filename)) + ".ref.png";
    if (reference.size() >= kPathBytes) {
        out->status = -1;
        return;
    }
    LoadedImage art, ref;
    bool beyond = false;
    art.surface = AsRgba32(LoadHdImageWithin(filename, AtlasLimits(kWebpMaxHeight), &beyond));
    if (art.surface == nullptr) {
        out->status = beyond ? -1 : 0;
        return;
    }
    ref.surface = AsRgba32(LoadHdImageWithin(reference.c_str(), AtlasLimits(kWebpMaxHeight)));
    if (ref.surface == nullptr) {
        // Art without its reference is unpaired.
        out->status = -1;
        return;
    }
    const int w = art.surface->w, h = art.surface->h;
    if (ref.surface->w != w || ref.surface->h != h || w % kCell != 0 || h % kCell != 0 || h > kWebpMaxHeight) {
        out->status = -1;
        return;
    }
    SDL_Surface* stacked = SDL_CreateRGBSurfaceWithFormat(0, w, 2 * h, 32, SDL_PIXELFORMAT_RGBA32);
    if (stacked == nullptr) {
        out->status = 0;
        return;
    }
    const size_t row = size_t(w) * 4;
    for (int y = 0; y < h; y++) {
        auto* dst = static_cast<uint8_t*>(stacked->pixels);
        std::memcpy(dst + size_t(y) * stacked->pitch, static_cast<const uint8_t*>(art.surface->pixels) +
                                                          size_t(y) * art.surface->pitch, row);
        std::memcpy(dst + size_t(y + h) * stacked->pitch, static_cast<const uint8_t*>(ref.surface->pixels) +
                                                              size_t(y) * ref.surface->pitch, row);
    }
    out->surface = stacked;
}

// The matte next to the atlas: the first form covers every cell; the second
// form marks some cells and counts only with a set bit and none past the
// last cell. Anything else is ignored.
Matte ReadMatte(const char* filename, unsigned cells, std::vector<uint8_t>* bits) {
    const char* dot = std::strrchr(filename, '.');
    if (dot == nullptr) return Matte::kNone;
    const std::string path = std::string(filename, size_t(dot - filename)) + "-matte.bin";
    if (path.size() >= kPathBytes) return Matte::kNone;
    const size_t bitmap = (cells + 7) / 8;
    std::vector<uint8_t> file;
    int err = 0;
    if (ReadHdFile(path.c_str(), 4 + bitmap, &file, &err) != 0 || file.size() < 4) return Matte::kNone;
    if (std::memcmp(file.data(), "VNM1", 4) == 0) return file.size() == 4 ? Matte::kStatic : Matte::kNone;
    if (std::memcmp(file.data(), "VNM2", 4) != 0 || file.size() != 4 + bitmap) return Matte::kNone;
    bool any = false;
    for (size_t i = 0; i < bitmap; i++) {
        const uint8_t b = file[4 + i];
        for (unsigned bit = 0; bit < 8; bit++) {
            if ((b >> bit & 1u) == 0) continue;
            if (i * 8 + bit >= cells) return Matte::kNone;
            any = true;
        }
    }
    if (!any) return Matte::kNone;
    bits->assign(file.begin() + 4, file.end());
    return Matte::kSelective;
}

// Gives every alpha-0 texel of a 68 x 68 art cell (rows `pitch` bytes apart)
// the colour of a neighbour that is drawn or was filled before, in four
// sweeps (rows both ways, then columns both ways), so that linear filtering
// at a tile's edge never mixes in colours nobody drew. A texel is filled once
// and its alpha stays 0.
void BleedCell(uint8_t* art, size_t pitch) {
    bool filled[kCell][kCell] = {};
    auto texel = [&](int x, int y) { return art + size_t(y) * pitch + size_t(x) * 4; };
    auto source = [&](int x, int y) { return texel(x, y)[3] > 0 || filled[y][x]; };
    auto take = [&](int x, int y, int sx, int sy) {
        uint8_t* t = texel(x, y);
        if (t[3] != 0 || filled[y][x] || !source(sx, sy)) return;
        std::memcpy(t, texel(sx, sy), 3);
        filled[y][x] = true;
    };
    for (int y = 0; y < kCell; y++) {
        for (int x = 1; x < kCell; x++) take(x, y, x - 1, y);
        for (int x = kCell - 2; x >= 0; x--) take(x, y, x + 1, y);
    }
    for (int x = 0; x < kCell; x++) {
        for (int y = 1; y < kCell; y++) take(x, y, x, y - 1);
        for (int y = kCell - 2; y >= 0; y--) take(x, y, x, y + 1);
    }
}

// Writes the witness map into the reference cell's alpha: every block of
// 4 x 4 texels names the nearest lit block (breadth first, in queue order)
// so the shader can tell, for a texel the native tile leaves dark, which
// drawn texel of the tile witnesses whether the game drew over it.
void WitnessCell(uint8_t* ref, size_t pitch) {
    int name[256];
    std::deque<int> queue;
    for (int b = 0; b < 256; b++) {
        const uint8_t* t = ref + size_t(2 + 4 * (b / 16) + 2) * pitch + size_t(2 + 4 * (b % 16) + 2) * 4;
        const bool lit = t[0] > 4 || t[1] > 4 || t[2] > 4;
        name[b] = lit ? b : -1;
        if (lit) queue.push_back(b);
    }
    const bool any = !queue.empty();
    while (!queue.empty()) {
        const int b = queue.front();
        queue.pop_front();
        const int bx = b % 16, by = b / 16;
        const int next[4][2] = {{bx, by - 1}, {bx, by + 1}, {bx - 1, by}, {bx + 1, by}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[0] > 15 || n[1] < 0 || n[1] > 15) continue;
            const int nb = n[1] * 16 + n[0];
            if (name[nb] >= 0) continue;
            name[nb] = name[b];
            queue.push_back(nb);
        }
    }
    auto block = [](int t) {
        const int b = (t - 2) / 4;
        return t < 2 ? 0 : (b > 15 ? 15 : b);
    };
    for (int y = 0; y < kCell; y++) {
        uint8_t* row = ref + size_t(y) * pitch;
        for (int x = 0; x < kCell; x++) row[size_t(x) * 4 + 3] = any ? uint8_t(name[block(y) * 16 + block(x)]) : 0;
    }
}

}  // namespace

// ------------------------------------------------------------- texture --

bool EnsureSpriteAtlasTexture() {
    if (sprite_atlas_texture != 0 && sprite_atlas_sampler != 0) return true;
    if (!GpuReady()) return false;
    if (AcquireCmd() == nullptr) return false;

    GLuint texture = sprite_atlas_texture;
    if (texture == 0) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kAtlasTexWidth, kAtlasTexHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (texture == 0 || !GpuCheck("sprite atlas texture")) {
            if (texture != 0) glDeleteTextures(1, &texture);
            return false;
        }
        sprite_atlas_texture = texture;
    }
    const GLuint sampler = CreateLinearClampSampler("sprite atlas sampler");
    if (sampler == 0) return false;
    sprite_atlas_sampler = sampler;
    return true;
}

bool SpriteAtlasUpload(int x, int y, int w, int h, const uint8_t* rgba, int pitch) {
    if (rgba == nullptr || w <= 0 || h <= 0 || pitch < w || x < 0 || y < 0 || x > kAtlasTexWidth - w ||
        y > kAtlasTexHeight - h) {
        return false;
    }
    if (sprite_atlas_texture == 0 || !GpuReady() || AcquireCmd() == nullptr) return false;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, sprite_atlas_texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return GpuCheck("sprite atlas upload");
}

// Called by the platform's shutdown while its GL context is current: the
// texture dies with the context, and with it every cell's content.
void ReleaseSpriteAtlasTexture() {
    if (sprite_atlas_sampler != 0) glDeleteSamplers(1, &sprite_atlas_sampler);
    if (sprite_atlas_texture != 0) glDeleteTextures(1, &sprite_atlas_texture);
    sprite_atlas_sampler = 0;
    sprite_atlas_texture = 0;
    sprite_atlas_count = 0;
    sprite_atlas_cells = 0;
    sprite_atlas_bytes = 0;
    std::memset(sprite_atlases, 0, sizeof sprite_atlases);
    std::memset(sprite_atlas_cell_alpha, 0, sizeof sprite_atlas_cell_alpha);
    next_sprite_atlas = nullptr;
    next_sprite_cell = 0;
    next_sprite_extension = 0;
    MurnAtlasReset();
}

// ---------------------------------------------------------------- atlases --

int PrepareSpriteAtlas(const char* filename, unsigned first, unsigned room, const SpriteAtlasSink& sink,
                       SpriteAtlasPrepared* out) {
    LoadedImage image;
    LoadAtlasImage(filename, &image);
    if (image.status == 0) return 0;
    const int width = image.surface != nullptr ? image.surface->w : 0;
    const int height = image.surface != nullptr ? image.surface->h : 0;
    const unsigned columns = unsigned(width / kCell), rows = unsigned(height / (2 * kCell));
    const unsigned cells = columns * rows;
    if (image.status < 0 || height < 1 || height > kAtlasMaxHeight || height % (2 * kCell) != 0 || width < 1 ||
        width > kAtlasMaxWidth || width % kCell != 0 || cells > room) {
        LUMO_LOGW("Invalid or over-budget HD sprite atlas: %s", filename);
        return -1;
    }
    if (!sink.ready(sink.user)) return -1;

    std::vector<uint8_t> matte_bits;
    const Matte matte = ReadMatte(filename, cells, &matte_bits);
    auto marked = [&](unsigned k) { return matte == Matte::kSelective && (matte_bits[k / 8] >> (k % 8) & 1u) != 0; };

    // Cells go to the grid one strip (a run of cells in one grid row) at a
    // time: art and reference each as one rectangle, rows `strip_pitch` apart.
    const auto* pixels = static_cast<const uint8_t*>(image.surface->pixels);
    const size_t pitch = size_t(image.surface->pitch);
    std::vector<uint8_t> flags(cells, 0);
    const size_t widest = std::min(cells, kSpriteAtlasCellsAcross);
    std::vector<uint8_t> art(widest * kCell * kCell * 4);
    std::vector<uint8_t> ref(art.size());
    bool authored = false;
    unsigned k = 0;
    while (k < cells) {
        const unsigned g0 = first + k;
        const unsigned run = std::min(cells - k, kSpriteAtlasCellsAcross - g0 % kSpriteAtlasCellsAcross);
        const size_t strip_pitch = size_t(run) * kCell * 4;
        for (unsigned i = 0; i < run; i++, k++) {
            const unsigned c = k % columns, r = k / columns;
            const uint8_t* src_art = pixels + size_t(kCell * r) * pitch + size_t(kCell * c) * 4;
            const uint8_t* src_ref = src_art + size_t(height / 2) * pitch;
            uint8_t* dst_art = art.data() + size_t(i) * kCell * 4;
            uint8_t* dst_ref = ref.data() + size_t(i) * kCell * 4;
            bool cell_authored = false, holes = false;
            for (int y = 0; y < kCell; y++) {
                const uint8_t* a = src_art + size_t(y) * pitch;
                std::memcpy(dst_art + size_t(y) * strip_pitch, a, size_t(kCell) * 4);
                std::memcpy(dst_ref + size_t(y) * strip_pitch, src_ref + size_t(y) * pitch, size_t(kCell) * 4);
                if (holes) continue;
                for (int x = 0; x < kCell; x++) {
                    cell_authored = cell_authored || a[x * 4 + 3] != 255;
                    holes = holes || a[x * 4 + 3] == 0;
                }
            }
            // Only transparent texels take colours: opaque art is left as drawn.
            if (holes) BleedCell(dst_art, strip_pitch);
            flags[k] = uint8_t((cell_authored ? 1 : 0) | (marked(k) ? 2 : 0));
            if (matte == Matte::kStatic || marked(k)) WitnessCell(dst_ref, strip_pitch);
            authored = authored || cell_authored;
        }
        if (!sink.strip(sink.user, g0, run, art.data(), ref.data())) return -1;
    }

    out->width = width;
    out->height = height;
    out->columns = columns;
    out->rows = rows;
    out->flags = std::move(flags);
    out->authored_coverage = authored;
    out->static_hd_coverage = authored && matte == Matte::kStatic;
    out->selective_hd_coverage = authored && matte == Matte::kSelective;
    return 1;
}

namespace {

bool TextureReady(void*) { return EnsureSpriteAtlasTexture(); }

// A strip's art and reference go to their places in the grid's two halves.
bool UploadStrip(void*, unsigned g0, unsigned run, const uint8_t* art, const uint8_t* ref) {
    const int x = int(g0 % kSpriteAtlasCellsAcross) * kCell;
    const int y = int(g0 / kSpriteAtlasCellsAcross) * kCell;
    return SpriteAtlasUpload(x, y, int(run) * kCell, kCell, art, int(run) * kCell) &&
           SpriteAtlasUpload(x, y + kReferenceRows, int(run) * kCell, kCell, ref, int(run) * kCell);
}

}  // namespace

int Lumo_GpuLoadSpriteAtlas(uint64_t key, const char* filename) {
    if (!is_platform_initialized && !gpu_failed) InitPlatform();
    if (headless_renderer || gpu_failed || key == 0 || filename == nullptr || *filename == '\0') return 0;
    if (!GpuReady()) return 0;
    for (unsigned i = 0; i < sprite_atlas_count; i++) {
        if (sprite_atlases[i].key == key) return 1;
    }

    const unsigned first = sprite_atlas_cells;
    const unsigned room = sprite_atlas_count >= kMaxAtlases ? 0 : kSpriteAtlasCellsMax - first;
    SpriteAtlasPrepared prepared;
    const int result = PrepareSpriteAtlas(filename, first, room, SpriteAtlasSink{TextureReady, UploadStrip, nullptr},
                                          &prepared);
    if (result != 1) return result;
    const unsigned cells = prepared.columns * prepared.rows;
    std::memcpy(sprite_atlas_cell_alpha + first, prepared.flags.data(), cells);
    SpriteAtlas& entry = sprite_atlases[sprite_atlas_count++];
    entry.key = key;
    entry.columns = prepared.columns;
    entry.rows = prepared.rows;
    entry.first_cell = first;
    entry.authored_coverage = prepared.authored_coverage;
    entry.static_hd_coverage = prepared.static_hd_coverage;
    entry.selective_hd_coverage = prepared.selective_hd_coverage;
    sprite_atlas_cells += cells;
    sprite_atlas_bytes += size_t(prepared.width) * size_t(prepared.height) * 4;
    LUMO_LOGI("HD sprite atlas %016llx: %dx%d (%zu MiB cached)", static_cast<unsigned long long>(key), prepared.width,
              prepared.height, sprite_atlas_bytes / 1048576);
    return 1;
}

void Lumo_GpuSelectSpriteAtlas(uint64_t key, unsigned cell) {
    next_sprite_atlas = nullptr;
    next_sprite_cell = 0;
    next_sprite_extension = (cell >> 22) & 3u;
    if (headless_renderer) {
        Lumo_CpuMaterialEndPrimitive();
        return;
    }
    const unsigned index = cell & 0x3FFFFFu;
    for (unsigned i = 0; i < sprite_atlas_count; i++) {
        const SpriteAtlas& a = sprite_atlases[i];
        if (a.key == key && a.columns * a.rows > index) {
            next_sprite_atlas = &a;
            next_sprite_cell = index;
            return;
        }
    }
}

void Lumo_GpuResetSpriteAtlases() {
    if (headless_renderer) {
        CpuMaterialReset();
        return;
    }
    if (gl_context != nullptr) {
        Draw_FlushBuffer();
        // Submitted draws may still read cells that later loads overwrite.
        if (!RetireGpu()) return;
    }
    MurnAtlasReset();
    sprite_atlas_count = 0;
    sprite_atlas_cells = 0;
    sprite_atlas_bytes = 0;
    next_sprite_atlas = nullptr;
    next_sprite_cell = 0;
    next_sprite_extension = 0;
}

int Lumo_GpuSetSpriteAtlasesEnabled(int enabled) {
    const bool on = enabled != 0;
    if (on != sprite_atlases_enabled && GpuReady()) Draw_FlushBuffer();
    sprite_atlases_enabled = on;
    return on ? 1 : 0;
}

int Lumo_GpuGetSpriteAtlasesEnabled() { return sprite_atlases_enabled ? 1 : 0; }
