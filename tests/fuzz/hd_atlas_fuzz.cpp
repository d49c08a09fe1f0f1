// HD sprite atlases as the renderer prepares them, up to the upload: the
// input is an atlas image with, optionally, its matte file and (for a ".webp"
// atlas) its ".ref.png" reference, written to a scratch folder and prepared
// by PrepareSpriteAtlas with a sink in place of the GPU upload. A prepared
// atlas must keep the size rules and the budget it was given, hand over
// every one of its cells exactly once in grid order, in strips that stay in
// one grid row, and every texel of them must be readable. For an image that
// is not stacked from a pair, each cell is checked against the image decoded
// on its own: the art keeps its alpha and, when no texel is transparent, its
// colours; the reference keeps its colours, and its alpha too unless a matte
// put a witness map there. The flags must agree with the cells and the matte.
//
// Input: a control byte; when bit 2 is set, the matte's length (2 bytes,
// little-endian) and the matte; for a ".webp" atlas, the reference's length
// (4 bytes) and the reference; then the atlas image. Control: bits 0-1 the
// atlas's extension (".png", ".webp", ".bmp", ".PNG"), bit 2 a matte, bits
// 3-4 the first free cell (0, 239, 12480, 14399), bit 5 a full directory
// (no room).
#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../scratch_dir.h"
#include "platform/render/hd_select.h"
#include "platform/render/hd_title.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

void Quiet(void*, int, SDL_LogPriority, const char*) {}

constexpr size_t kMaxInput = 1 << 20;
constexpr int kCell = int(kSpriteAtlasCellTexels);
constexpr size_t kCellRow = size_t(kCell) * 4;

testenv::ScratchDir& Scratch() {
    static testenv::ScratchDir dir("vn-fuzz-hd-atlas");
    return dir;
}

void WriteFile(const std::string& path, const uint8_t* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
    Require(out.good());
}

// Takes a length-prefixed part off the front of the input.
bool TakePart(const uint8_t** data, size_t* size, int length_bytes, const uint8_t** part, size_t* part_size) {
    if (*size < size_t(length_bytes)) return false;
    size_t n = 0;
    for (int i = length_bytes - 1; i >= 0; --i) n = n << 8 | (*data)[i];
    *data += length_bytes;
    *size -= size_t(length_bytes);
    if (n > *size) n = *size;
    *part = *data;
    *part_size = n;
    *data += n;
    *size -= n;
    return true;
}

// What the sink saw.
struct Seen {
    unsigned first = 0;
    unsigned next = 0;  // the next global cell expected
    int ready = 0;
    SDL_Surface* source = nullptr;  // the atlas image decoded on its own, or null
    std::vector<uint8_t> holes;     // per cell: the source art has a transparent texel
    std::vector<uint8_t> witness;   // per cell: the reference's alpha was replaced
};
Seen g_seen;

bool Ready(void*) {
    ++g_seen.ready;
    return true;
}

const uint8_t* SourceTexel(int x, int y) {
    return static_cast<const uint8_t*>(g_seen.source->pixels) + size_t(y) * size_t(g_seen.source->pitch) +
           size_t(x) * 4;
}

bool Strip(void*, unsigned g0, unsigned run, const uint8_t* art, const uint8_t* ref) {
    Require(g_seen.ready == 1);
    Require(g0 == g_seen.next && run >= 1 && g0 % kSpriteAtlasCellsAcross + run <= kSpriteAtlasCellsAcross);
    Require(g0 + run <= kSpriteAtlasCellsMax);
    const size_t pitch = size_t(run) * kCellRow;
    uint32_t sum = 0;
    for (size_t i = 0; i < pitch * kCell; ++i) sum += static_cast<const volatile uint8_t*>(art)[i] + ref[i];
    (void)sum;
    if (g_seen.source != nullptr) {
        const int columns = g_seen.source->w / kCell;
        const int half = g_seen.source->h / 2;
        for (unsigned i = 0; i < run; ++i) {
            const unsigned k = g0 + i - g_seen.first;
            const int cx = int(k % unsigned(columns)) * kCell, cy = int(k / unsigned(columns)) * kCell;
            bool holes = false;
            for (int y = 0; y < kCell; ++y) {
                for (int x = 0; x < kCell; ++x) {
                    const uint8_t* a = art + size_t(y) * pitch + i * kCellRow + size_t(x) * 4;
                    const uint8_t* r = ref + size_t(y) * pitch + i * kCellRow + size_t(x) * 4;
                    const uint8_t* sa = SourceTexel(cx + x, cy + y);
                    const uint8_t* sr = SourceTexel(cx + x, half + cy + y);
                    Require(a[3] == sa[3]);
                    Require(std::memcmp(r, sr, 3) == 0);
                    holes = holes || sa[3] == 0;
                }
            }
            g_seen.holes.push_back(holes ? 1 : 0);
            // Without holes the art is as drawn; without a witness map the
            // reference is too.
            bool art_same = true, ref_alpha_same = true;
            for (int y = 0; y < kCell; ++y) {
                for (int x = 0; x < kCell; ++x) {
                    const uint8_t* a = art + size_t(y) * pitch + i * kCellRow + size_t(x) * 4;
                    const uint8_t* r = ref + size_t(y) * pitch + i * kCellRow + size_t(x) * 4;
                    art_same = art_same && std::memcmp(a, SourceTexel(cx + x, cy + y), 4) == 0;
                    ref_alpha_same = ref_alpha_same && r[3] == SourceTexel(cx + x, half + cy + y)[3];
                }
            }
            if (!holes) Require(art_same);
            g_seen.witness.push_back(ref_alpha_same ? 0 : 1);
        }
    }
    g_seen.next = g0 + run;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SDL_LogSetOutputFunction(Quiet, nullptr);
    Require(Scratch().ok());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    static const char* const kExtensions[] = {".png", ".webp", ".bmp", ".PNG"};
    static const unsigned kFirst[] = {0, 239, kSpriteAtlasCellsMax - 1920, kSpriteAtlasCellsMax - 1};
    const uint8_t control = data[0];
    ++data;
    --size;
    const unsigned extension = control & 3;
    const bool webp = extension == 1;
    const unsigned first = kFirst[(control >> 3) & 3];
    const unsigned room = (control & 0x20) ? 0 : kSpriteAtlasCellsMax - first;

    const std::string base = Scratch() / "atlas";
    const std::string atlas = base + kExtensions[extension];
    const std::string matte = base + "-matte.bin";
    const std::string reference = base + ".ref.png";
    std::remove(matte.c_str());
    std::remove(reference.c_str());
    const uint8_t* part = nullptr;
    size_t part_size = 0;
    if (control & 4) {
        if (!TakePart(&data, &size, 2, &part, &part_size)) return 0;
        WriteFile(matte, part, part_size);
    }
    if (webp) {
        if (!TakePart(&data, &size, 4, &part, &part_size)) return 0;
        WriteFile(reference, part, part_size);
    }
    WriteFile(atlas, data, size);

    g_seen = Seen{};
    g_seen.first = g_seen.next = first;
    if (!webp) {
        HdImageLimits limits;
        limits.max_width = 16 * kCell;
        limits.max_pixels = uint64_t(16 * kCell) * uint64_t(limits.max_height);
        g_seen.source = LoadHdImageWithin(atlas.c_str(), limits);
    }
    SpriteAtlasPrepared prepared;
    const int result = PrepareSpriteAtlas(atlas.c_str(), first, room, SpriteAtlasSink{Ready, Strip, nullptr}, &prepared);
    Require(result >= -1 && result <= 1);
    if (result == 1) {
        const unsigned cells = prepared.columns * prepared.rows;
        Require(prepared.width >= kCell && prepared.width <= 16 * kCell && prepared.width % kCell == 0);
        Require(prepared.height >= 2 * kCell && prepared.height <= 16384 && prepared.height % (2 * kCell) == 0);
        Require(prepared.columns == unsigned(prepared.width / kCell) && prepared.rows == unsigned(prepared.height / (2 * kCell)));
        Require(cells <= room && g_seen.ready == 1 && g_seen.next == first + cells && prepared.flags.size() == cells);
        bool authored = false, marked = false;
        for (uint8_t f : prepared.flags) {
            Require(f <= 3);
            authored = authored || (f & 1);
            marked = marked || (f & 2);
        }
        Require(prepared.authored_coverage == authored);
        Require(!(prepared.static_hd_coverage && prepared.selective_hd_coverage));
        if (prepared.selective_hd_coverage) Require(authored && marked);
        if (marked) Require(!prepared.static_hd_coverage);
        if (g_seen.source != nullptr) {
            Require(g_seen.source->w == prepared.width && g_seen.source->h == prepared.height);
            for (unsigned k = 0; k < cells; ++k) {
                // A witness map only where a matte asked for one.
                if (g_seen.witness[k]) Require(prepared.static_hd_coverage || (prepared.flags[k] & 2) || !authored);
                // Authored coverage is a texel that is not opaque; a hole is one.
                if (g_seen.holes[k]) Require(prepared.flags[k] & 1);
            }
        }
    } else {
        // Refused before any cell was handed over (the sink takes them all).
        Require(g_seen.ready == 0 && g_seen.next == first);
    }
    if (g_seen.source != nullptr) SDL_FreeSurface(g_seen.source);
    g_seen.source = nullptr;
    return 0;
}
