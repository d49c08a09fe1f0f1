// An HD character model pack as the renderer reads it: the input is a pack's
// index file ("model-index.bin") and the image of its first entry, written
// to a scratch pack folder. MurnReadIndex must stage exactly the indexes that
// keep the format (checked here on their own, entry by entry) and hand back
// the whole file; a refused index hands back nothing. A staged pack then
// resolves a registered texture page against a known shadow of video memory
// (every match an entry of the page's depth, as many as counted here), and
// the first entry's image is read as a match would read it: a surface of a
// whole scale of 1 to 8 of its rectangle, or nothing.
//
// Input: a control byte, the index's length (2 bytes, little-endian), the
// index, then the image. Control: bit 0 writes into every entry (of the
// first 256) the hashes of the shadow's texels and palette at the page, so
// that entries can match; bits 1-4 the page's column, bit 5 its lower half,
// bit 6 the palette's column (0 or 48), bit 7 an 8-bit page instead of a
// 4-bit one.
#include <SDL2/SDL.h>
#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../scratch_dir.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/hd_select.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

void Quiet(void*, int, SDL_LogPriority, const char*) {}

constexpr size_t kMaxInput = 1 << 20;
constexpr size_t kHeader = 16;
constexpr size_t kRecord = 282;
constexpr uint32_t kMaxEntries = 45000;
constexpr int kPaletteRow = 480;
constexpr uint32_t kHashedEntries = 256;

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return uint32_t(Get16(p)) | uint32_t(Get16(p + 2)) << 16; }
void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

testenv::ScratchDir& Scratch() {
    static testenv::ScratchDir dir("vn-fuzz-hd-model");
    return dir;
}

void WriteFile(const std::string& path, const uint8_t* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
    Require(out.good());
}

struct Entry {
    unsigned depth, highest, x, y, w, h;
    uint64_t texture, palette;
    const char* name;
};

Entry EntryAt(const uint8_t* r) {
    uint64_t texture = 0, palette = 0;
    for (int i = 7; i >= 0; --i) {
        texture = texture << 8 | r[10 + i];
        palette = palette << 8 | r[18 + i];
    }
    return Entry{r[0], r[1], Get16(r + 2), Get16(r + 4), Get16(r + 6), Get16(r + 8), texture, palette,
                 reinterpret_cast<const char*>(r + 26)};
}

// One entry of the format: a 4- or 8-bit rectangle of a texture page, aligned
// to whole words, named by a plain ".png" file name in the pack folder.
bool EntryKeepsFormat(const uint8_t* r) {
    const Entry e = EntryAt(r);
    const void* end = std::memchr(e.name, 0, 256);
    if (!end) return false;
    const size_t length = size_t(static_cast<const char*>(end) - e.name);
    if (e.depth > 1 || (e.depth == 0 && e.highest > 15)) return false;
    if (e.w == 0 || e.h == 0 || e.x + e.w > 256 || e.y + e.h > 256) return false;
    const unsigned per_word = e.depth == 0 ? 4 : 2;
    if (e.x % per_word || e.w % per_word) return false;
    if (length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = e.name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_'))
            return false;
    }
    const std::string name(e.name, length);
    return name.find(".png") != std::string::npos && name.find("..") == std::string::npos;
}

bool IndexKeepsFormat(const uint8_t* file, size_t size) {
    if (size < kHeader || std::memcmp(file, "VNMURN01", 8) != 0) return false;
    const uint32_t count = Get32(file + 8);
    if (Get16(file + 12) != kRecord || file[14] != 0 || file[15] != 0) return false;
    if (count < 1 || count > kMaxEntries || size != kHeader + size_t(count) * kRecord) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!EntryKeepsFormat(file + kHeader + size_t(i) * kRecord)) return false;
    return true;
}

// The shadow of video memory: every word known, each of its own value.
void FillShadow() {
    for (size_t i = 0; i < size_t(VRAM_WIDTH) * VRAM_HEIGHT; ++i) {
        murn_words[i] = uint16_t((i * 2654435761u) >> 13);
        murn_known[i] = 1;
    }
}

// XXH3-64 of `w` words by `h` rows of the shadow from (x, y), little-endian;
// false when the rectangle leaves video memory or is wider than a page.
bool HashShadow(int x, int y, int w, int h, uint64_t* out) {
    if (w <= 0 || h <= 0 || x + w > VRAM_WIDTH || y + h > VRAM_HEIGHT || w > 256) return false;
    std::vector<uint8_t> bytes;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const uint16_t word = murn_words[size_t(y + j) * VRAM_WIDTH + size_t(x + i)];
            bytes.push_back(uint8_t(word));
            bytes.push_back(uint8_t(word >> 8));
        }
    *out = XXH3_64bits(bytes.data(), bytes.size());
    return true;
}

struct Page {
    unsigned page, clut, depth;
    int x, y, palette_x;
};

unsigned TexelIndex(int page_x, int page_y, unsigned u, unsigned v, unsigned depth) {
    const uint16_t* row = murn_words + size_t(page_y + int(v)) * VRAM_WIDTH + size_t(page_x);
    return depth == 0 ? (row[u / 4] >> ((u % 4) * 4)) & 0xF : (row[u / 2] >> ((u % 2) * 8)) & 0xFF;
}

// The matches a resolve of `page` must find in the staged index `file`.
uint32_t ExpectedMatches(const uint8_t* file, uint32_t count, const Page& p) {
    const unsigned per_word = p.depth == 0 ? 4 : 2;
    uint32_t found = 0, candidates = 0;
    for (uint32_t i = 0; i < count && found < 128; ++i) {
        const Entry e = EntryAt(file + kHeader + size_t(i) * kRecord);
        if (e.depth != p.depth) continue;
        uint64_t palette = 0;
        if (!HashShadow(p.palette_x, kPaletteRow, int(e.highest) + 1, 1, &palette) || palette != e.palette) continue;
        if (++candidates > 1024) break;
        uint64_t texture = 0;
        if (!HashShadow(p.x + int(e.x / per_word), p.y + int(e.y), int(e.w / per_word), int(e.h), &texture) ||
            texture != e.texture)
            continue;
        bool within = true;
        for (unsigned v = e.y; v < e.y + e.h && within; ++v)
            for (unsigned u = e.x; u < e.x + e.w && within; ++u)
                within = TexelIndex(p.x, p.y, u, v, p.depth) <= e.highest;
        if (within) ++found;
    }
    return found;
}

// Writes the shadow's hashes at the page into the first entries of the index.
void HashEntries(uint8_t* file, size_t size, const Page& p) {
    if (size < kHeader) return;
    const unsigned per_word = p.depth == 0 ? 4 : 2;
    for (size_t at = kHeader, n = 0; at + kRecord <= size && n < kHashedEntries; at += kRecord, ++n) {
        uint8_t* r = file + at;
        const Entry e = EntryAt(r);
        uint64_t hash = 0;
        if (HashShadow(p.palette_x, kPaletteRow, int(e.highest) + 1, 1, &hash)) Put64(r + 18, hash);
        if (HashShadow(p.x + int(e.x / per_word), p.y + int(e.y), int(e.w / per_word), int(e.h), &hash))
            Put64(r + 10, hash);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SDL_LogSetOutputFunction(Quiet, nullptr);
    Require(Scratch().ok());
    FillShadow();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > kMaxInput) return 0;
    const uint8_t control = data[0];
    size_t index_size = Get16(data + 1);
    data += 3;
    size -= 3;
    if (index_size > size) index_size = size;
    std::vector<uint8_t> index(data, data + index_size);
    const uint8_t* image = data + index_size;
    const size_t image_size = size - index_size;

    Page p{};
    p.depth = (control >> 7) & 1;
    p.page = (p.depth << 7) | ((control >> 1) & 0xF) | ((control >> 1) & 0x10);
    p.clut = unsigned(kPaletteRow) << 6 | ((control & 0x40) ? 48u : 0u);
    p.x = int(p.page & 0xF) * 64;
    p.y = (p.page & 0x10) ? 256 : 0;
    p.palette_x = int(p.clut & 0x3F) * 16;
    if (control & 1) HashEntries(index.data(), index.size(), p);

    const std::string root = Scratch().path();
    WriteFile(root + "/model-index.bin", index.data(), index.size());
    uint8_t sentinel = 0;
    uint8_t* staged = &sentinel;
    uint32_t count = 7;
    const int read = MurnReadIndex(root.c_str(), &staged, &count);
    const bool keeps = IndexKeepsFormat(index.data(), index.size());
    Require(read == (keeps ? 1 : 0));
    if (!read) {
        Require(staged == &sentinel && count == 7);
        return 0;
    }
    Require(count == Get32(index.data() + 8) && std::memcmp(staged, index.data(), index.size()) == 0);
    std::free(staged);

    // The staged pack: a page registered over the known shadow resolves to
    // the entries that match it exactly.
    Murn_ResetForTest();
    Require(Lumo_GpuSetHdModels(1, root.c_str()) == 0);
    Lumo_GpuBeginPlayerTextureSet(0);
    Lumo_GpuRegisterPlayerTexturePage(p.page, p.clut);
    Require(murn_pages_count == 1);
    Require(Murn_ResolvePageForTest(0) == ExpectedMatches(index.data(), count, p));

    // The first entry's image, as a match would read it.
    const Entry first = EntryAt(index.data() + kHeader);
    WriteFile(root + "/" + first.name, image, image_size);
    SDL_Surface* s = Murn_ReadImageForTest(0);
    if (s != nullptr) {
        const int k = s->w / int(first.w);
        Require(k >= 1 && k <= 8 && s->w == k * int(first.w) && s->h == k * int(first.h));
        Require(s->w <= 1024 && s->h <= 2048 && s->format->BytesPerPixel == 4 && s->pitch >= 4 * s->w);
        uint32_t sum = 0;
        for (int y = 0; y < s->h; ++y) {
            const auto* row = static_cast<const volatile uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch);
            for (int x = 0; x < 4 * s->w; ++x) sum += row[x];
        }
        (void)sum;
        SDL_FreeSurface(s);
    }
    std::remove((root + "/" + first.name).c_str());
    Murn_ResetForTest();
    return 0;
}
