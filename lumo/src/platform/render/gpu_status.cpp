// Status queries of the GPU renderer, and the CPU material path's entry
// points. This build has no CPU geometry or material source: the entry points
// give their fixed answers and keep only what a host asked for, and the cache
// they would fill stays empty. Its reset still reports, because tear-down and
// the sprite-atlas reset rely on that summary line in the log.
#define LUMO_LOG_FILE "lumo/src/platform/render/gpu_status"

#include "platform/render/gpu_status.h"

#include <SDL2/SDL.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "lumo/log.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/software_rasterizer.h"

namespace {

// The reference surface tells whether a cell still matches the native texel, and the art surface
// at the same coordinates supplies the replacement pixels. Both surfaces belong to the entry,
// since CpuMaterialReset frees them. Cells are numbered row by row over columns times rows.
struct CpuMaterialAtlas {
    uint64_t key;
    SDL_Surface* art;
    SDL_Surface* reference;
    uint32_t columns, rows;
    size_t bytes;
};

// A null atlas means that nothing is selected. The pointer aims at a CpuMaterialAtlas it does not
// own, so the selection has to be cleared before that atlas loses its surfaces.
struct CpuMaterialSelection {
    const CpuMaterialAtlas* atlas;
    uint32_t cell;
    bool extension;
};

constexpr int kCacheEntries = 32;
constexpr int kFailedKeys = 256;
constexpr size_t kDirectoryBytes = 4096;
constexpr int kCellPixels = 68;  // 64 art pixels and a 2-pixel border on each side
constexpr int kCellBorder = 2;

CpuMaterialAtlas cpu_material_cache[kCacheEntries];
uint32_t cpu_material_count;
size_t cpu_material_bytes;
uint64_t cpu_material_failed_keys[kFailedKeys];
uint32_t cpu_material_failed_count;
CpuMaterialSelection cpu_material_next;
int cpu_material_requested;
char cpu_material_directory[kDirectoryBytes];
// Samples counts the calls made with an atlas selected, and rejected counts those of them that
// gave no pixels. CpuMaterialReset leaves both alone, so they run on across resets.
uint64_t cm_samples, cm_rejected;
uint32_t cm_logs;
uint64_t cm_last_log;

// At the largest value the counter stays put; wrapping to 0 would make a long run look like a
// fresh one in the summary.
void CountSaturating(uint64_t& counter) {
    if (counter != std::numeric_limits<uint64_t>::max()) ++counter;
}

// The arguments must stay in step with the format string. The literal zeros fill the places of
// counters that have no variable here, and only the two coverage numbers are asked of the
// rasterizer.
void CpuMaterialSummary() {
    uint64_t covered = 0, total = 0;
    SoftwareRasterizer_MaterialCoverage(&covered, &total);
    lumo_log(LUMO_LOG_INFO, "lumo/src/platform/cpu-material-adapter", __LINE__, "CpuMaterialSummary",
             "CPU fieldHD requested=%d available=%d eligible=%d cache=%u bytes=%zu failed_keys=%u failed_hit=%llu "
             "hit=%llu miss=%llu loaded=%llu failed=%llu unsupported=%llu selected=%llu select_miss=%llu "
             "sampled=%llu rejected=%llu ordered_HD_writes=%llu/textured_sprite_samples=%llu prepared_HD=%llu "
             "fallback=%llu (ordered accepted HD samples/textured sprite samples this epoch; cache counters "
             "cumulative)",
             cpu_material_requested, 0, 0, cpu_material_count, cpu_material_bytes, cpu_material_failed_count, 0ull,
             0ull, 0ull, 0ull, 0ull, 0ull, 0ull, 0ull, static_cast<unsigned long long>(cm_samples),
             static_cast<unsigned long long>(cm_rejected), static_cast<unsigned long long>(covered),
             static_cast<unsigned long long>(total), 0ull, 0ull);
    ++cm_logs;
    cm_last_log = SDL_GetTicks64();
}

// A directory is usable when it is absolute, short enough and free of
// relative steps and backslashes.
bool DirectoryAccepted(const char* d) {
    const size_t n = std::strlen(d);
    // The longest accepted path has 4095 characters, which leaves room for the terminator in the
    // stored copy. An empty string fails the test for a leading slash.
    if (n >= kDirectoryBytes || d[0] != '/') return false;
    if (std::strstr(d, "/../") != nullptr || std::strstr(d, "/./") != nullptr || std::strchr(d, '\\') != nullptr)
        return false;
    // The searches above need a slash after the dots, so "/data/.." would pass them; comparing the
    // tail catches a relative step at the very end.
    auto ends_with = [&](const char* tail) {
        const size_t t = std::strlen(tail);
        return n >= t && std::strcmp(d + n - t, tail) == 0;
    };
    return !ends_with("/..") && !ends_with("/.");
}

// One pixel of a surface as RGBA; false outside it.
bool ReadPixel(SDL_Surface* s, int x, int y, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) {
    if (s == nullptr || x < 0 || y < 0 || x >= s->w || y >= s->h) return false;
    const int bpp = s->format->BytesPerPixel;
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * bpp;
    uint32_t value = 0;
    // At most four bytes are read, and a narrower pixel leaves the remaining bytes at the zero set
    // above.
    std::memcpy(&value, p, size_t(bpp) < sizeof value ? size_t(bpp) : sizeof value);
    SDL_GetRGBA(value, s->format, &r, &g, &b, &a);
    return true;
}

// Each channel is rounded to five bits, so 128 becomes (128 * 31 + 127) / 255 = 16 and 255 becomes
// 31. Red takes the lowest bits and bit 15 stays clear.
uint16_t Reduce5(uint8_t r, uint8_t g, uint8_t b) {
    auto c5 = [](uint8_t c) { return uint16_t((c * 31 + 127) / 255); };
    return uint16_t(c5(r) | c5(g) << 5 | c5(b) << 10);
}

}  // namespace

int Lumo_GpuFailed() { return gpu_failed ? 1 : 0; }
const char* Lumo_GpuFirstError() { return gpu_first_error; }
int Lumo_GpuRetirementUncertain() { return gpu_retirement_uncertain ? 1 : 0; }
// Presentation measures the rate over whole seconds of presented frames.
float Lumo_GpuGetPresentedFps() { return actual_present_fps; }

int Lumo_CpuGeometryAvailable() { return 0; }
int Lumo_CpuGeometryConfigure(unsigned scale) { return scale == 1 ? 0 : -1; }
unsigned Lumo_CpuGeometryRequested() { return 1; }
unsigned Lumo_CpuGeometryEffective() { return 1; }
uint64_t Lumo_CpuGeometryFrames(unsigned) { return 0; }
uint64_t Lumo_CpuGeometryFallbacks(int) { return 0; }

int Lumo_CpuFieldMaterialAvailable() { return 0; }

int Lumo_CpuFieldMaterialConfigure(int enabled, const char* directory) {
    int want = enabled != 0 ? 1 : 0;
    // A null directory becomes the empty string, which is refused below, so enabling without a
    // directory stores a disabled request.
    const char* dir = directory != nullptr ? directory : "";
    if (!DirectoryAccepted(dir)) {
        dir = "";
        want = 0;
    }
    // Repeating the stored request does nothing. On a change the reset runs first, so its summary
    // line still shows the old request and the second line shows the new one.
    if (want != cpu_material_requested || std::strcmp(dir, cpu_material_directory) != 0) {
        CpuMaterialReset();
        cpu_material_requested = want;
        std::snprintf(cpu_material_directory, sizeof cpu_material_directory, "%s", dir);
        CpuMaterialSummary();
    }
    return 0;
}

const char* Lumo_CpuFieldMaterialDirectory() { return ""; }

int Lumo_CpuMaterialSample2x(int px, int py, uint16_t native, uint16_t* out) {
    const CpuMaterialSelection sel = cpu_material_next;
    if (sel.atlas == nullptr) return 0;
    CountSaturating(cm_samples);
    const CpuMaterialAtlas& atlas = *sel.atlas;
    // The cell test also rejects an atlas with no columns, which keeps the division and remainder
    // below away from zero.
    const bool usable = out != nullptr && px >= 0 && py >= 0 && px <= 15 && py <= 15 && native != 0 &&
                        sel.cell < atlas.columns * atlas.rows;
    if (usable) {
        // Each texel covers 4 x 4 art pixels inside the border. With 4 columns, cell 5 lies in
        // column 1 and row 1, so px 3 gives 68 + 2 + 12 = 82.
        const int cx = int(sel.cell % atlas.columns) * kCellPixels + kCellBorder + px * 4;
        const int cy = int(sel.cell / atlas.columns) * kCellPixels + kCellBorder + py * 4;
        uint16_t samples[4];
        int accepted = 0;
        for (int k = 0; k < 4; k++) {
            // Bit 0 of k picks the column and bit 1 the row, so the samples run top left, top
            // right, bottom left, bottom right.
            const int x = cx + ((k & 1) ? 3 : 1), y = cy + ((k & 2) ? 3 : 1);
            uint8_t r, g, b, a, ar, ag, ab, aa;
            if (!ReadPixel(atlas.reference, x, y, r, g, b, a) || a != 255) break;
            // Bit 15 of the native pixel is masked off because Reduce5 never sets it.
            if (Reduce5(r, g, b) != (native & 0x7FFF)) break;
            if (!ReadPixel(atlas.art, x, y, ar, ag, ab, aa) || aa != 255) break;
            samples[k] = Reduce5(ar, ag, ab);
            ++accepted;
        }
        // The caller's buffer is written only when all four samples passed, so a rejected texel
        // leaves it untouched.
        if (accepted == 4) {
            std::memcpy(out, samples, sizeof samples);
            return 1;
        }
    }
    CountSaturating(cm_rejected);
    return 0;
}

void Lumo_CpuMaterialEndPrimitive() { cpu_material_next = CpuMaterialSelection{}; }

void CpuMaterialReset() {
    // The summary has to come first, while the cache counts it prints are still there.
    CpuMaterialSummary();
    SoftwareRasterizer_Reject2x();
    SoftwareRasterizer_InvalidateMaterial();
    SoftwareRasterizer_SetMaterialSampler(nullptr);
    // The sampler and the selection go before the surfaces are freed, so no selection is left
    // pointing at an entry without its art.
    cpu_material_next = CpuMaterialSelection{};
    for (CpuMaterialAtlas& e : cpu_material_cache) {
        if (e.art != nullptr) SDL_FreeSurface(e.art);
        if (e.reference != nullptr) SDL_FreeSurface(e.reference);
        // Clearing the entry nulls its pointers, so a second reset frees nothing twice.
        e = CpuMaterialAtlas{};
    }
    cpu_material_count = 0;
    cpu_material_bytes = 0;
    std::memset(cpu_material_failed_keys, 0, sizeof cpu_material_failed_keys);
    cpu_material_failed_count = 0;
}

int CpuMaterialRequestedForTest() { return cpu_material_requested; }
const char* CpuMaterialDirectoryForTest() { return cpu_material_directory; }
