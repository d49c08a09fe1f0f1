// HD character models: a pack folder holds an index of model-texture
// rectangles (position, size, and the hashes of their exact native texels and
// palette) and one PNG per rectangle. When a registered texture page is drawn
// and a rectangle's content in the CPU shadow of video memory matches its
// entry exactly, the polygon samples the entry's image from an arena in the
// sprite-atlas texture instead. Geometry is never changed, and anything short
// of an exact match keeps the native texels.
//
// Nothing in the game registers a page or switches the feature on, so by
// default every polygon keeps its native texture.
#define LUMO_LOG_FILE "lumo/src/platform/render/hd_models"

#include <SDL2/SDL_surface.h>
#include <sys/stat.h>
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lumo/log.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/hd_select.h"
#include "platform/render/hd_title.h"

namespace {

constexpr uint32_t kMaxEntries = 45000;
// The record is packed: depth (1), highest index (1), four 16-bit rectangle fields (8), two 64-bit
// hashes (16) and the name (256) make 282 bytes.
constexpr uint32_t kRecordSize = 282;
constexpr uint32_t kHeaderSize = 16;
constexpr size_t kNameBytes = 256;
// This must equal the size of murn_pages and murn_resolved_generation below, which are declared
// with a literal 64 and are indexed by the same slot numbers.
constexpr int kMaxPages = 64;
constexpr unsigned kMaxImages = 128;
constexpr unsigned kMaxPageMatches = 128;
constexpr unsigned kMaxPaletteCandidates = 1024;
constexpr size_t kImageFileLimit = size_t(16) << 20;
constexpr size_t kUploadLimit = size_t(16) << 20;
// The arena: 16 rows of atlas cells above the atlases' own cells.
constexpr unsigned kArenaCellRows = 16;
constexpr unsigned kArenaCells = kArenaCellRows * kSpriteAtlasCellsAcross;
// The highest first cell at which the whole arena still fits in the atlas; PlaceImage refuses to
// start the arena above it.
constexpr unsigned kArenaLastBase = kSpriteAtlasCellsMax - kArenaCells;
constexpr int kArenaTexelRows = int(kArenaCellRows * kSpriteAtlasCellTexels);
constexpr int kArenaTexelColumns = int(kSpriteAtlasWidth);
constexpr int kBorder = 2;

// The index file is little-endian and its records are packed, so the hashes sit at unaligned
// offsets. Reading byte by byte avoids both unaligned access and a dependence on the host's byte
// order.
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint64_t ReadU64(const uint8_t* p) { return uint64_t(ReadU32(p)) | uint64_t(ReadU32(p + 4)) << 32; }

// One index entry, decoded.
struct MurnEntry {
    unsigned depth;    // 0: 4-bit page, 1: 8-bit
    unsigned highest;  // highest palette index used
    // In texels from the page's corner. ResolvePage divides x and w by the texels per word to get
    // video memory words.
    unsigned x, y, w, h;
    uint64_t texture_hash, palette_hash;
    const char* name;  // NUL-terminated inside the record
};

// The name still points into the record, so a decoded entry must not be kept after the index is
// freed. Using the name as a string relies on EntryProblem having found its NUL.
MurnEntry DecodeEntry(const uint8_t* r) {
    return MurnEntry{r[0],          r[1],           ReadU16(r + 2),  ReadU16(r + 4),
                     ReadU16(r + 6), ReadU16(r + 8), ReadU64(r + 10), ReadU64(r + 18),
                     reinterpret_cast<const char*>(r + 26)};
}

// The reason an entry is unusable, or null. The name is looked at only up to
// its NUL, which must lie inside the record.
const char* EntryProblem(const uint8_t* record) {
    const uint8_t* name = record + 26;
    const void* nul = std::memchr(name, 0, kNameBytes);
    if (nul == nullptr) return "name-not-terminated";
    const MurnEntry e = DecodeEntry(record);
    if (e.depth > 1) return "depth";
    // A 4-bit texel can only name palette entries 0 to 15. For 8-bit pages the one-byte field
    // cannot exceed 255, so no check is needed.
    if (e.depth == 0 && e.highest > 15) return "palette-index";
    if (e.w == 0 || e.h == 0 || e.x + e.w > 256 || e.y + e.h > 256) return "rectangle";
    // A video memory word holds four 4-bit or two 8-bit texels, and hashes are taken over whole
    // words. An x of 6 on a 4-bit page would start in the middle of a word and is refused.
    const unsigned align = e.depth == 0 ? 4 : 2;
    if (e.x % align != 0 || e.w % align != 0) return "alignment";
    const size_t length = size_t(static_cast<const uint8_t*>(nul) - name);
    if (length == 0) return "name-empty";
    // The name is later joined to the pack folder to form a path. The allowed characters include
    // no slash, so it stays a single path component.
    for (size_t i = 0; i < length; i++) {
        const char c = e.name[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        if (!ok) return "name-character";
    }
    if (std::strstr(e.name, ".png") == nullptr) return "name-not-png";
    if (std::strstr(e.name, "..") != nullptr) return "name-dots";
    return nullptr;
}

// An image already in the atlas: the position in the index of the entry it came from, and its
// place in atlas texels without the border. MurnReplacePolygon maps texture coordinates through
// these numbers.
struct MurnImage {
    uint32_t entry;
    float x, y, w, h;
    int logged;
};

// Done with known unset records that the palette could not be hashed, which saves trying again for
// each further entry with the same highest index.
struct PaletteHash {
    bool done;
    bool known;
    uint64_t hash;
};

}  // namespace

// ------------------------------------------------------------- state --

MurnPage murn_pages[64] = {};
int murn_pages_count = 0;
// ResolvePage stamps a slot with this value. It starts at 1 because a stamp of 0 marks a slot that
// still has to be resolved.
uint64_t murn_generation = 1;
uint64_t murn_resolved_generation[64] = {};

int murn_enabled = 0;

namespace {

MurnImage murn_images[kMaxImages];
unsigned murn_image_count = 0;
uint8_t* murn_index = nullptr;
uint32_t murn_count = 0;
// For each slot, the positions in the index that matched. They mean nothing once the index is
// replaced, so a pack change also clears the resolutions.
uint32_t murn_match_entries[kMaxPages][kMaxPageMatches];
uint32_t murn_match_counts[kMaxPages];
uint64_t murn_failed_entries[(kMaxEntries + 63) / 64];
int murn_image_failure = 0;
unsigned murn_arena_base = 0;
int murn_arena_cursor_x = 0;
int murn_arena_cursor_y = 0;
int murn_arena_row_height = 0;
size_t murn_upload_bytes = 0;
// Zero until the arena has been given its cells in the atlas, then kArenaCells. PlaceImage picks
// murn_arena_base only while this is zero.
unsigned murn_state_reserved_cells = 0;
int murn_index_attempted = 0;
int murn_ever_submitted = 0;
// This value is only printed in the log lines and takes no part in matching.
int murn_bank = -1;
char murn_root[1024] = "";
uint32_t murn_pack_epoch = 1;
unsigned murn_submitted_polygons = 0;
int murn_match_log_budget = 16;
int murn_hit_log_budget = 24;
int murn_failure_log_budget = 8;
unsigned murn_actor_reject_logs = 0;
unsigned murn_actor_admit_logs = 0;

// The index is the pack's for the process's lifetime; it goes with the process.
struct IndexRelease {
    ~IndexRelease() {
        std::free(murn_index);
        murn_index = nullptr;
        murn_count = 0;
    }
} index_release;

// One bit per index entry: entry 130 is bit 2 of word 2. A set bit keeps ChooseEntry from offering
// an entry whose image could not be loaded or placed.
bool EntryFailed(uint32_t e) { return (murn_failed_entries[e / 64] >> (e % 64)) & 1; }
void MarkEntryFailed(uint32_t e) { murn_failed_entries[e / 64] |= uint64_t(1) << (e % 64); }

void ClearResolutions() { std::fill(std::begin(murn_resolved_generation), std::end(murn_resolved_generation), 0); }

void ResetLogBudgets() {
    murn_match_log_budget = 16;
    murn_hit_log_budget = 24;
    murn_failure_log_budget = 8;
}

// The arena state reset that switching packs does: everything but the cells
// the arena keeps reserved in the atlas texture.
void ResetArenaKeepingReservation() {
    // MurnAtlasReset also drops the reservation, so it is saved across the call. The next pack
    // then fills the same cells instead of claiming a second block further up.
    const unsigned reserved = murn_state_reserved_cells;
    MurnAtlasReset();
    murn_state_reserved_cells = reserved;
}

// Checked before a pack change so that the 32-bit epoch never wraps round to a value it has
// already had.
bool EpochExhausted() { return murn_pack_epoch == UINT32_MAX; }

bool ScaledTargetReady() { return scaled_vram_render && internal_res >= 2; }

// ------------------------------------------------------------ index --

struct IndexFailure {
    const char* stage;
    int error_number;
    size_t bytes;
    uint32_t entry;
    const char* error;
};

// The 0 it returns is MurnReadIndex's failure result, so a failing step can log and return in one
// statement.
int RejectIndex(const char* path, const IndexFailure& f) {
    LUMO_LOGW("[HD models] index-rejected stage=%s file=%s errno=%d bytes=%zu entry=%u error=%s original-retained=1",
              f.stage, path, f.error_number, f.bytes, f.entry, f.error);
    return 0;
}

}  // namespace

// Returns 1 and hands over a malloc'd buffer, header included, which the caller must release with
// std::free. On failure it returns 0 and leaves both outputs untouched, so a caller can keep its
// old pack.
int MurnReadIndex(const char* root, uint8_t** out_buffer, uint32_t* out_count) {
    if (root == nullptr || out_buffer == nullptr || out_count == nullptr) return 0;
    char path[1200];
    const int length = std::snprintf(path, sizeof path, "%s/model-index.bin", root);
    if (length < 0 || size_t(length) >= sizeof path) {
        return RejectIndex(root, {"path-too-long", ENAMETOOLONG, 0, 0, "path"});
    }
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        const int e = errno;
        return RejectIndex(path, {"open", e, 0, 0, std::strerror(e)});
    }
    // For failures while the file is open. The IndexFailure argument is built before the call, so
    // errno is captured before fclose can change it. Once the file has been closed, RejectIndex is
    // called directly.
    auto fail = [&](const IndexFailure& f) {
        std::fclose(file);
        return RejectIndex(path, f);
    };

    uint8_t header[kHeaderSize];
    const size_t got = std::fread(header, 1, sizeof header, file);
    if (got != sizeof header) {
        return fail({"header-read", std::ferror(file) ? errno : 0, got, 0, "short header"});
    }
    const uint32_t count = ReadU32(header + 8);
    const unsigned record = ReadU16(header + 12);
    LUMO_LOGI("[HD models] index-header magic=%02x%02x%02x%02x%02x%02x%02x%02x count=%u record=%u reserved=%u/%u "
              "size-method=bounded-read",
              header[0], header[1], header[2], header[3], header[4], header[5], header[6], header[7], count, record,
              unsigned(header[14]), unsigned(header[15]));
    const char* contract = nullptr;
    if (std::memcmp(header, "VNMURN01", 8) != 0) {
        contract = "magic";
    } else if (record != kRecordSize) {
        contract = "record-size";
    } else if (header[14] != 0 || header[15] != 0) {
        contract = "reserved";
    } else if (count < 1 || count > kMaxEntries) {
        contract = "count";
    }
    if (contract != nullptr) return fail({"header-contract", 0, got, 0, contract});

    // The file's length must be exactly the header and the records before
    // anything is allocated for them.
    const size_t records = size_t(count) * kRecordSize;
    // The count has already been bounded, so this stays small: the largest index is 16 + 45000 *
    // 282 = 12690016 bytes.
    const size_t total = kHeaderSize + records;
    struct stat info {};
    if (fstat(fileno(file), &info) != 0) {
        const int e = errno;
        return fail({"length-or-read-error", e, got, 0, std::strerror(e)});
    }
    if (size_t(info.st_size) < total) {
        return fail({"records-read", 0, size_t(info.st_size), 0, "file shorter than its records"});
    }
    if (size_t(info.st_size) > total) {
        return fail({"length-or-read-error", 0, size_t(info.st_size), 0, "bytes after the records"});
    }

    auto* buffer = static_cast<uint8_t*>(std::malloc(total));
    if (buffer == nullptr) return fail({"allocate", ENOMEM, total, 0, "out of memory"});
    std::memcpy(buffer, header, kHeaderSize);
    const size_t read = std::fread(buffer + kHeaderSize, 1, records, file);
    if (read != records) {
        const int e = std::ferror(file) ? errno : 0;
        std::free(buffer);
        return fail({"records-read", e, kHeaderSize + read, 0, "short records"});
    }
    // The length was checked before reading, so one more read catches a file that has grown since
    // then.
    if (std::fgetc(file) != EOF || std::ferror(file)) {
        const int e = errno;
        std::free(buffer);
        return fail({"length-or-read-error", std::ferror(file) ? e : 0, total, 0, "file grew or failed"});
    }
    if (std::fclose(file) != 0) {
        const int e = errno;
        std::free(buffer);
        return RejectIndex(path, {"close", e, total, 0, std::strerror(e)});
    }
    // One bad record rejects the whole pack. Later code decodes records without checking them
    // again and relies on this pass for nonzero sizes, word alignment and terminated names.
    for (uint32_t i = 0; i < count; i++) {
        if (const char* problem = EntryProblem(buffer + kHeaderSize + size_t(i) * kRecordSize)) {
            std::free(buffer);
            return RejectIndex(path, {"record", 0, total, i, problem});
        }
    }
    LUMO_LOGI("[HD models] index-staged entries=%u bytes=%zu pixels-rendered=0", count, total);
    *out_buffer = buffer;
    *out_count = count;
    return 1;
}

// Hashes a rectangle of the CPU shadow, given in 16-bit words rather than texels. It returns 0 and
// leaves *out alone when the rectangle leaves video memory, is wider than 256 words, or holds a
// word whose content is not known. The hashing state is created once and reused by later calls.
int MurnHashRect(int x, int y, int w, int h, uint64_t* out) {
    if (out == nullptr || w <= 0 || h <= 0 || x < 0 || y < 0) return 0;
    if (x + w > VRAM_WIDTH || y + h > VRAM_HEIGHT || w > 256) return 0;
    static XXH3_state_t* state = XXH3_createState();
    if (state == nullptr || XXH3_64bits_reset(state) != XXH_OK) return 0;
    uint8_t row[512];
    for (int j = 0; j < h; j++) {
        const size_t at = size_t(y + j) * VRAM_WIDTH + size_t(x);
        // A zero byte in murn_known marks a word whose shadow value cannot be relied on. A single
        // one refuses the rectangle, since a hash over it could not prove an exact match.
        if (std::memchr(murn_known + at, 0, size_t(w)) != nullptr) return 0;
        const void* bytes = murn_words + at;
        // The hashes are defined over little-endian words, so a big-endian host swaps each row
        // first. The 512-byte row buffer is what sets the 256-word limit on the width.
        if constexpr (std::endian::native != std::endian::little) {
            for (int i = 0; i < w; i++) {
                row[2 * i] = uint8_t(murn_words[at + size_t(i)]);
                row[2 * i + 1] = uint8_t(murn_words[at + size_t(i)] >> 8);
            }
            bytes = row;
        }
        if (XXH3_64bits_update(state, bytes, size_t(w) * 2) != XXH_OK) return 0;
    }
    *out = XXH3_64bits_digest(state);
    return 1;
}

// Forgets the placed images, the failure marks and the arena, its reserved cells included. The
// index stays loaded, but the resolutions are cleared, so the next draw of a page matches again.
void MurnAtlasReset() {
    murn_state_reserved_cells = 0;
    murn_image_count = 0;
    murn_upload_bytes = 0;
    murn_image_failure = 0;
    std::fill(std::begin(murn_failed_entries), std::end(murn_failed_entries), 0);
    murn_arena_cursor_x = 0;
    murn_arena_cursor_y = 0;
    murn_arena_row_height = 0;
    ClearResolutions();
}

// ------------------------------------------------------------ switches --

int Lumo_GpuSetHdModels(int enabled, const char* root) {
    // A null or empty root, or the one already set, keeps the current pack; only a different
    // folder discards it.
    const bool new_root = root != nullptr && root[0] != '\0' && std::strcmp(root, murn_root) != 0;
    if (root != nullptr && std::strlen(root) >= sizeof murn_root) return -1;
    // Both refusals come before anything is changed, so a call that returns -1 leaves the old pack
    // and switch as they were.
    if (new_root && EpochExhausted()) return -1;
    if (new_root) {
        ++murn_pack_epoch;
        std::snprintf(murn_root, sizeof murn_root, "%s", root);
        std::free(murn_index);
        murn_index = nullptr;
        murn_count = 0;
        murn_index_attempted = 0;
        ResetArenaKeepingReservation();
    }
    // Switching from off to on gives failed images another chance, and an index that could not be
    // read is looked for again. Calling with the feature already on does not retry.
    if (enabled && !murn_enabled) {
        std::fill(std::begin(murn_failed_entries), std::end(murn_failed_entries), 0);
        murn_image_failure = 0;
        if (murn_index == nullptr) {
            murn_index_attempted = 0;
            ClearResolutions();
        }
    }
    murn_enabled = enabled ? 1 : 0;
    LUMO_LOGI("[HD models] requested=%d root=%s effective=identity-match-only source=registered-model-pages "
              "geometry=original",
              enabled, murn_root);
    return 0;
}

// The new index is read and checked in full before the old pack is touched, so a failure on the
// way keeps the old one. The on/off switch is not changed. Unlike Lumo_GpuSetHdModels, it loads
// the index at once and accepts the folder already in use, which allows a pack edited on disk to
// be read again.
int Lumo_GpuReloadHdModels(const char* root) {
    if (root == nullptr || root[0] == '\0' || std::strlen(root) >= sizeof murn_root || EpochExhausted()) return -1;
    if (!is_platform_init_successful || gl_context == nullptr || gpu_failed || headless_renderer) return -1;
    uint8_t* index = nullptr;
    uint32_t count = 0;
    if (!MurnReadIndex(root, &index, &count)) {
        LUMO_LOGW("[HD models] reload-rejected stage=index old-pack-retained=1 epoch=%u", murn_pack_epoch);
        return -1;
    }
    // Images of the old pack may still be sampled by recorded work: the
    // arena is only reused once the GPU has retired all of it.
    Draw_FlushBuffer();
    Lumo_GpuExeque();
    // Vertices left over after the flush mean the batch was not submitted, so that work could
    // still use the old images. The staged index is freed and the old pack stays.
    if (n_vertices != 0 || !SubmitCmdAndWait()) {
        std::free(index);
        LUMO_LOGW("[HD models] reload-rejected stage=gpu-retirement old-pack-retained=1 epoch=%u", murn_pack_epoch);
        return -1;
    }
    // The page registrations survive, but their resolutions are cleared here, so they are matched
    // against the new index at their next draw.
    ResetArenaKeepingReservation();
    std::free(murn_index);
    murn_index = index;
    murn_count = count;
    murn_index_attempted = 1;
    std::snprintf(murn_root, sizeof murn_root, "%s", root);
    murn_submitted_polygons = 0;
    ResetLogBudgets();
    ++murn_pack_epoch;
    LUMO_LOGI("[HD models] reload-committed root=%s entries=%u epoch=%u old-atlas-cells-retained=%u pixels-rendered=0 "
              "preference-changed=0",
              murn_root, murn_count, murn_pack_epoch, murn_state_reserved_cells);
    return 0;
}

// The tests run from the outermost obstacle inwards, and the first that applies is reported. Once
// a polygon has been replaced, that message hides later index or image problems, because
// murn_ever_submitted is not cleared by a pack change.
const char* Lumo_GpuHdModelsStatus() {
    if (!murn_enabled) return "Off";
    if (headless_renderer) return "Hardware renderer required";
    if (!ScaledTargetReady()) return "Needs render scale above 1x";
    if (murn_ever_submitted) return "Replacement polygons submitted";
    if (murn_index == nullptr) return murn_index_attempted ? "Pack unavailable or invalid" : "Waiting for model texture draw";
    return murn_image_failure ? "Matched image unavailable or over budget" : "Pack indexed; waiting for exact match";
}

int Lumo_GpuHdModelsStateSafe() {
    if (murn_index != nullptr) return murn_count > 0 ? 1 : 0;
    return murn_image_count == 0 && murn_submitted_polygons == 0 ? 1 : 0;
}

const char* Lumo_GpuHdModelsRoot() { return murn_root; }

// ------------------------------------------------------ registration --

void Lumo_GpuBeginPlayerTextureSet(int bank) {
    // Starting a set only drops the registered pages; images already placed in the arena stay and
    // are reused when their entries match again.
    murn_pages_count = 0;
    murn_bank = bank;
    ClearResolutions();
}

namespace {

int FindPage(unsigned page, unsigned clut) {
    for (int i = 0; i < murn_pages_count; i++) {
        if (murn_pages[i].page == page && murn_pages[i].clut == clut) return i;
    }
    return -1;
}

// The caller makes sure that there is room and that the pair is new. Zeroing the stamp and the
// match count matters because the slot may have served another page before.
void AppendPage(unsigned page, unsigned clut) {
    murn_pages[murn_pages_count] = MurnPage{uint16_t(page), uint16_t(clut)};
    murn_resolved_generation[murn_pages_count] = 0;
    murn_match_counts[murn_pages_count] = 0;
    murn_pages_count++;
}

}  // namespace

void Lumo_GpuRegisterPlayerTexturePage(unsigned page, unsigned clut) {
    if (page & 0x100) return;                         // 15-bit pages have no palette to match
    // A palette at column 48 starts at word 48 * 16 = 768 and ends at 768 + 256 = 1024, so 48 is
    // the last column that fits.
    if ((page & 0x80) && (clut & 0x3F) > 48) return;  // a 256-word palette would run past the right edge
    // The same masks are applied when a polygon looks its page up. Keeping other bits here would
    // store a pair that the lookup could not find.
    page &= 0x1FF;
    clut &= 0x7FFF;
    if (FindPage(page, clut) >= 0 || murn_pages_count >= kMaxPages) return;
    AppendPage(page, clut);
}

int Lumo_GpuRegisterActorTexturePages(const unsigned short* pairs, unsigned count, unsigned type, unsigned sub) {
    // The registration is all or nothing: a bad pair, or too little room, returns 0 with no page
    // added. The pairs array holds count pairs of page then palette, so 2 * count values are read.
    // Unlike the player's pages, 8-bit pages are refused here.
    if (pairs == nullptr || count < 1 || count > unsigned(kMaxPages) || type < 1 || type > 9) return 0;
    for (unsigned i = 0; i < count; i++) {
        const unsigned page = pairs[2 * i], clut = pairs[2 * i + 1];
        if (page >= 512 || (page & 0x180) != 0 || clut >= 0x8000) return 0;
    }
    MurnPage fresh[kMaxPages];
    unsigned added = 0;
    for (unsigned i = 0; i < count; i++) {
        const unsigned page = pairs[2 * i], clut = pairs[2 * i + 1];
        if (FindPage(page, clut) >= 0) continue;
        bool repeated = false;
        // Pairs repeated within the request are dropped before the room is counted. With 62 pages
        // registered and a request for A, A and B, both new, two are added and the total is
        // exactly 64.
        for (unsigned j = 0; j < added; j++) repeated = repeated || (fresh[j].page == page && fresh[j].clut == clut);
        if (repeated) continue;
        fresh[added++] = MurnPage{uint16_t(page), uint16_t(clut)};
    }
    if (unsigned(murn_pages_count) + added > unsigned(kMaxPages)) {
        if (murn_actor_reject_logs < 8) {
            murn_actor_reject_logs++;
            LUMO_LOGW("[HD models] actor-pages rejected=capacity type=%u sub=%u existing=%u requested=%u "
                      "original-unregistered-retained=1",
                      type, sub, unsigned(murn_pages_count), added);
        }
        return 0;
    }
    // A request whose pages were all registered already arrives here with nothing to add and still
    // returns 1.
    for (unsigned j = 0; j < added; j++) AppendPage(fresh[j].page, fresh[j].clut);
    if (murn_actor_admit_logs < 32) {
        murn_actor_admit_logs++;
        LUMO_LOGI("[HD models] actor-pages admitted type=%u sub=%u added=%u total=%u "
                  "replacement-hit-not-yet-observed=1",
                  type, sub, added, unsigned(murn_pages_count));
    }
    return 1;
}

// ------------------------------------------------------------ matching --

namespace {

const uint8_t* EntryRecord(uint32_t e) { return murn_index + kHeaderSize + size_t(e) * kRecordSize; }

// The texel's palette index at column `u` of row `row` (page words) of a
// page of `depth`.
unsigned TexelIndex(const uint16_t* row, unsigned u, unsigned depth) {
    // Texels fill a word from its low bits up. On a 4-bit page, column 6 lies in word 1, shifted
    // right by 2 * 4 = 8 bits. On an 8-bit page, column 3 is the high byte of word 1.
    if (depth == 0) return (row[u / 4] >> ((u % 4) * 4)) & 0xF;
    return (row[u / 2] >> ((u % 2) * 8)) & 0xFF;
}

// Every texel of the entry's rectangle uses a palette index the entry's
// palette hash covers.
bool IndicesWithin(const MurnEntry& e, int page_x, int page_y) {
    // This reads the shadow without bounds checks of its own. It relies on MurnHashRect having
    // accepted the same rectangle just before.
    for (unsigned j = 0; j < e.h; j++) {
        const uint16_t* row = murn_words + size_t(page_y + int(e.y + j)) * VRAM_WIDTH + size_t(page_x);
        for (unsigned u = e.x; u < e.x + e.w; u++) {
            if (TexelIndex(row, u, e.depth) > e.highest) return false;
        }
    }
    return true;
}

void ResolvePage(int slot) {
    // The stamp is set before any work, so a page that ends without a match counts as resolved and
    // is not searched again for each polygon.
    murn_resolved_generation[slot] = murn_generation;
    murn_match_counts[slot] = 0;
    // The index is read on the first resolve, not when the folder is set. The attempt is marked
    // first, so a bad pack is tried once rather than on every resolve.
    if (murn_index == nullptr && !murn_index_attempted) {
        murn_index_attempted = 1;
        uint8_t* index = nullptr;
        uint32_t count = 0;
        if (murn_root[0] != '\0' && MurnReadIndex(murn_root, &index, &count)) {
            murn_index = index;
            murn_count = count;
        }
    }
    if (murn_index == nullptr) return;

    const unsigned page = murn_pages[slot].page, clut = murn_pages[slot].clut;
    const unsigned depth = (page >> 7) & 3;
    // Page 0x1A, for instance, gives x = 10 * 64 = 640 and y = 256. Palette 0x1234 gives x = 52 *
    // 16 = 832 and row 72.
    const int page_x = int(page & 0xF) * 64, page_y = (page & 0x10) ? 256 : 0;
    const int palette_x = int(clut & 0x3F) * 16, palette_y = int(clut >> 6) & 0x1FF;
    const unsigned per_word = depth == 0 ? 4 : 2;
    PaletteHash palettes[256] = {};
    unsigned candidates = 0;
    uint32_t* matches = murn_match_entries[slot];
    uint32_t& found = murn_match_counts[slot];
    for (uint32_t i = 0; i < murn_count && found < kMaxPageMatches; i++) {
        const uint8_t* record = EntryRecord(i);
        if (record[0] != depth) continue;
        const MurnEntry e = DecodeEntry(record);
        // Entries that use the same highest index hash the same stretch of palette, so each length
        // is hashed at most once per resolve. The index is one byte, so 256 slots cover it.
        PaletteHash& p = palettes[e.highest];
        if (!p.done) {
            p.done = true;
            p.known = MurnHashRect(palette_x, palette_y, int(e.highest) + 1, 1, &p.hash) != 0;
        }
        // The palette is compared first because it is short and its hash is shared, which leaves
        // the longer texel hash to entries that can still match.
        if (!p.known || p.hash != e.palette_hash) continue;
        // Bounds the texel hashing one resolve may do. After 1024 entries with the right palette
        // the search stops and keeps the matches it has so far.
        if (++candidates > kMaxPaletteCandidates) break;
        uint64_t hash = 0;
        // On a 4-bit page, an entry at x 32 and 64 wide starts at word 8 and spans 16 words.
        // Validation made both divisions exact.
        if (!MurnHashRect(page_x + int(e.x / per_word), page_y + int(e.y), int(e.w / per_word), int(e.h), &hash)) continue;
        // The palette hash covers indices 0 to e.highest only. A texel above that would use a
        // colour that was never compared, so such a match is refused.
        if (hash != e.texture_hash || !IndicesWithin(e, page_x, page_y)) continue;
        matches[found++] = i;
    }
    if (murn_match_log_budget > 0) {
        murn_match_log_budget--;
        LUMO_LOGI("[HD models] bank-hint=%d page=%u clut=%u exact-matches=%u palette-candidates=%u rendered=0",
                  murn_bank, page, clut, found, candidates);
    }
}

// The entry among the page's matches whose rectangle holds every texture
// coordinate with the smallest area; none on a tie.
int ChooseEntry(int slot, const Vertex* vertices, int count) {
    // The box starts inverted, from 255 down to 0, so that the first vertex sets both ends. The
    // count must be at least 1, which MurnReplacePolygon checks.
    unsigned u0 = 255, v0 = 255, u1 = 0, v1 = 0;
    for (int i = 0; i < count; i++) {
        u0 = std::min<unsigned>(u0, vertices[i].u);
        u1 = std::max<unsigned>(u1, vertices[i].u);
        v0 = std::min<unsigned>(v0, vertices[i].v);
        v1 = std::max<unsigned>(v1, vertices[i].v);
    }
    int best = -1;
    unsigned best_area = 0;
    bool tie = false;
    for (uint32_t m = 0; m < murn_match_counts[slot]; m++) {
        const uint32_t index = murn_match_entries[slot][m];
        // Passing over failed entries lets a larger matching rectangle, if there is one, serve the
        // polygon instead.
        if (EntryFailed(index)) continue;
        const MurnEntry e = DecodeEntry(EntryRecord(index));
        // A polygon's far edge coordinate is exclusive, so it may lie on the
        // rectangle's far side.
        if (u0 < e.x || v0 < e.y || u1 > e.x + e.w || v1 > e.y + e.h) continue;
        const unsigned area = e.w * e.h;
        // A smaller rectangle also clears an earlier tie: areas 4096, 4096, 1024 choose the third,
        // while 1024, 1024 leaves the polygon native because nothing tells the two apart.
        if (best < 0 || area < best_area) {
            best = int(index);
            best_area = area;
            tie = false;
        } else if (area == best_area) {
            tie = true;
        }
    }
    return tie ? -1 : best;
}

void RejectImage(const char* path) {
    if (murn_failure_log_budget > 0) {
        murn_failure_log_budget--;
        LUMO_LOGW("[HD models] matched-image-rejected file=%s original-retained=1", path);
    }
}

// Reads and decodes the entry's PNG; null (logged) when it breaks a rule.
SDL_Surface* DecodeImage(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        const int e = errno;
        LUMO_LOGW("[HD models] png-rejected stage=open file=%s errno=%d error=%s", path, e, std::strerror(e));
        return nullptr;
    }
    // The first 33 bytes hold the signature and the whole IHDR chunk, so an image with too large a
    // declared size is refused before the rest of the file is read.
    uint8_t head[33];
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    uint32_t width = 0, height = 0;
    if (!PngDeclaredSize(head, got, &width, &height)) {
        LUMO_LOGW("[HD models] png-rejected stage=header-read file=%s bytes=%zu", path, got);
        return nullptr;
    }
    if (width < 1 || width > 1024 || height < 1 || height > 2048) {
        LUMO_LOGW("[HD models] png-rejected stage=header-contract file=%s dimensions=%ux%u", path, width, height);
        return nullptr;
    }
    std::vector<uint8_t> data;
    int error_number = 0;
    if (ReadHdFile(path, kImageFileLimit, &data, &error_number) != 0) {
        struct stat info {};
        const size_t bytes = stat(path, &info) == 0 ? size_t(info.st_size) : data.size();
        LUMO_LOGW("[HD models] png-rejected stage=bounded-read file=%s bytes=%zu limit=%u error=%s", path, bytes,
                  unsigned(kImageFileLimit), std::strerror(error_number));
        return nullptr;
    }
    std::string reason;
    SDL_Surface* image = DecodePngRgba(data.data(), data.size(), &reason);
    if (image == nullptr) {
        LUMO_LOGW("[HD models] png-rejected stage=decode file=%s bytes=%zu error=%s", path, data.size(),
                  reason.c_str());
    }
    return image;
}

// Places the image with its border in the arena; false when it does not fit
// or the upload fails.
bool PlaceImage(const SDL_Surface* image, MurnImage* placed) {
    const int w = image->w + 2 * kBorder, h = image->h + 2 * kBorder;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    // The budget counts border texels too: a 256x256 image takes 260 * 260 * 4 = 270400 bytes.
    // Nothing is evicted, so the total only falls when the arena is reset.
    if (murn_upload_bytes + bytes > kUploadLimit) return false;
    if (murn_state_reserved_cells == 0) {
        // The arena starts on the first whole row of cells above those already used by the
        // atlases. The position is chosen once, with the first image, and kept while the
        // reservation lasts.
        const unsigned rows = (sprite_atlas_cells + kSpriteAtlasCellsAcross - 1) / kSpriteAtlasCellsAcross;
        const unsigned base = rows * kSpriteAtlasCellsAcross;
        if (base > kArenaLastBase) return false;
        murn_arena_base = base;
        murn_state_reserved_cells = kArenaCells;
    }
    // The position is worked out in local copies and stored back only after the upload succeeds,
    // so a failed image takes no room.
    int x = murn_arena_cursor_x, y = murn_arena_cursor_y, row_height = murn_arena_row_height;
    // Images are packed in rows from left to right. One that does not fit beside the last opens a
    // new row below the tallest image of the current one; the space left over is not filled later.
    if (x + w > kArenaTexelColumns) {
        x = 0;
        y += row_height;
        row_height = 0;
    }
    if (w > kArenaTexelColumns || y + h > kArenaTexelRows) return false;
    if (!EnsureSpriteAtlasTexture()) return false;

    // The border repeats the edge texels so filtering at the image's edge
    // never reaches a neighbour.
    std::vector<uint8_t> rgba(bytes);
    const auto* pixels = static_cast<const uint8_t*>(image->pixels);
    for (int j = 0; j < h; j++) {
        // With a border of 2, output rows 0, 1 and 2 all copy source row 0, and the last two rows
        // repeat the final one. Columns work the same way.
        const int sy = std::clamp(j - kBorder, 0, image->h - 1);
        const uint8_t* source = pixels + size_t(sy) * size_t(image->pitch);
        for (int i = 0; i < w; i++) {
            const int sx = std::clamp(i - kBorder, 0, image->w - 1);
            std::memcpy(&rgba[(size_t(j) * size_t(w) + size_t(i)) * 4], source + size_t(sx) * 4, 4);
        }
    }
    const int arena_y = int(murn_arena_base / kSpriteAtlasCellsAcross) * int(kSpriteAtlasCellTexels);
    if (!SpriteAtlasUpload(x, arena_y + y, w, h, rgba.data(), w)) return false;
    murn_upload_bytes += bytes;
    murn_arena_cursor_x = x + w;
    murn_arena_cursor_y = y;
    murn_arena_row_height = std::max(row_height, h);
    // The stored place starts inside the border, so the first image of a fresh arena has its own
    // texels at x = 2.
    placed->x = float(x + kBorder);
    placed->y = float(arena_y + y + kBorder);
    placed->w = float(image->w);
    placed->h = float(image->h);
    return true;
}

// The entry's image, decoded and of a whole scale of its rectangle; null when
// it cannot be read or breaks a rule.
SDL_Surface* ReadEntryImage(uint32_t index) {
    const MurnEntry e = DecodeEntry(EntryRecord(index));
    char path[1400];
    const int length = std::snprintf(path, sizeof path, "%s/%s", murn_root, e.name);
    if (length < 0 || size_t(length) >= sizeof path) return nullptr;
    SDL_Surface* image = DecodeImage(path);
    if (image == nullptr) return nullptr;
    // Both sides must be the same whole multiple of the rectangle, from 1 to 8. A 64x48 entry
    // accepts 256x192 with k = 4, but not 256x200. Validation guarantees that e.w is not zero.
    const unsigned k = unsigned(image->w) / e.w;
    const bool scaled = image->w > 0 && image->h > 0 && unsigned(image->w) == k * e.w &&
                        unsigned(image->h) == k * e.h && k >= 1 && k <= 8 && image->w <= 2048 && image->h <= 2048;
    if (!scaled || image->format->BytesPerPixel != 4) {
        SDL_FreeSurface(image);
        return nullptr;
    }
    return image;
}

bool LoadImage(uint32_t index, MurnImage* out) {
    // A full table counts as a failure, so FindOrLoadImage marks the entry and does not decode its
    // file for later polygons.
    if (murn_image_count >= kMaxImages) return false;
    SDL_Surface* image = ReadEntryImage(index);
    if (image == nullptr) return false;
    MurnImage placed{index, 0, 0, 0, 0, 0};
    const bool ok = PlaceImage(image, &placed);
    if (ok) *out = placed;
    SDL_FreeSurface(image);
    return ok;
}

// The first polygon that needs an entry pays for reading, decoding and uploading it; later ones
// find it in the table. The returned pointer stays good until the table is reset, since the array
// does not move.
MurnImage* FindOrLoadImage(uint32_t index) {
    for (unsigned i = 0; i < murn_image_count; i++) {
        if (murn_images[i].entry == index) return &murn_images[i];
    }
    MurnImage loaded{};
    if (!LoadImage(index, &loaded)) {
        // Without the mark, each later polygon that chose this entry would open and decode the
        // file again. The marks go when the arena is reset or the feature is switched from off to
        // on.
        MarkEntryFailed(index);
        murn_image_failure = 1;
        char path[1400];
        std::snprintf(path, sizeof path, "%s/%s", murn_root, DecodeEntry(EntryRecord(index)).name);
        RejectImage(path);
        return nullptr;
    }
    murn_images[murn_image_count] = loaded;
    return &murn_images[murn_image_count++];
}

}  // namespace

bool MurnReplacePolygon(Vertex* vertices, int count, uint16_t page, uint16_t clut) {
    // The vertices are written only after the last check has passed, so a false result leaves the
    // polygon untouched for the native path. The cheap tests come first, since this may run for
    // each textured polygon.
    if (!murn_enabled || vertices == nullptr || count < 1) return false;
    if (headless_renderer || !ScaledTargetReady()) return false;
    // A texture window repeats or clamps the page's texels: the rectangle
    // the coordinates name is not what is drawn.
    if (cur_twin != 0x0000FFFFu) return false;
    // The masks match those used at registration, so other bits in the packet's page and palette
    // words do not prevent a lookup.
    const int slot = FindPage(page & 0x1FFu, clut & 0x7FFFu);
    if (slot < 0) return false;
    if (murn_resolved_generation[slot] == 0) ResolvePage(slot);
    if (murn_index == nullptr || murn_match_counts[slot] == 0) return false;

    const int chosen = ChooseEntry(slot, vertices, count);
    if (chosen < 0) return false;
    MurnImage* image = FindOrLoadImage(uint32_t(chosen));
    if (image == nullptr) return false;

    const MurnEntry e = DecodeEntry(EntryRecord(uint32_t(chosen)));
    for (int i = 0; i < count; i++) {
        // The texel's offset in the rectangle is scaled to the image and moved to its place in the
        // atlas. With a rectangle at x 32, 64 wide, and a 256-wide image at atlas x 2, a u of 48
        // gives 16 * 256 / 64 + 2 = 66. The division by the atlas size comes after.
        const float u = (float(vertices[i].u) - float(e.x)) * image->w / float(e.w) + image->x;
        const float v = (float(vertices[i].v) - float(e.y)) * image->h / float(e.h) + image->y;
        vertices[i].hd_uv[0] = u / kSpriteAtlasWidth;
        vertices[i].hd_uv[1] = v / kSpriteAtlasHeight;
        vertices[i].hd_uv[2] = 5.0f;
    }
    murn_submitted_polygons++;
    murn_ever_submitted = 1;
    // Each placed image is logged once at most, and only while the budget lasts, so a model drawn
    // every frame does not flood the log.
    if (!image->logged && murn_hit_log_budget > 0) {
        image->logged = 1;
        murn_hit_log_budget--;
        LUMO_LOGI("[HD models] replacement-polygon-submitted bank-hint=%d page=%u clut=%u file=%s vertices=%u "
                  "gpu-pixels=human-unverified",
                  murn_bank, unsigned(page), unsigned(clut), e.name, unsigned(count));
    }
    return true;
}

// ---------------------------------------------------------- test seams --

// Puts the feature back to its start-up state: off, no folder, no index, no
// page, no image, no failure, every log budget full.
void Murn_ResetForTest() {
    // The reset also gives up the arena's reservation, unlike a pack change. The pack epoch and
    // the generation keep counting from where they were.
    MurnAtlasReset();
    std::free(murn_index);
    murn_index = nullptr;
    murn_count = 0;
    murn_enabled = 0;
    murn_index_attempted = 0;
    murn_ever_submitted = 0;
    murn_submitted_polygons = 0;
    murn_bank = -1;
    murn_root[0] = '\0';
    murn_pages_count = 0;
    murn_actor_reject_logs = 0;
    murn_actor_admit_logs = 0;
    ResetLogBudgets();
}

// Resolves registered page `slot` now, as its next draw would; the number of
// exact matches. Needs no GPU, so the resolve can be timed on its own.
unsigned Murn_ResolvePageForTest(int slot) {
    if (slot < 0 || slot >= murn_pages_count) return 0;
    // Resolves even when the slot already has a valid stamp, so repeated calls do the full search
    // each time.
    ResolvePage(slot);
    return murn_match_counts[slot];
}

// Reads entry `entry`'s image of the staged index as a match would before
// placing it; the surface (the caller frees it) or null. Needs no GPU, so a
// pack's images can be checked without a window.
SDL_Surface* Murn_ReadImageForTest(uint32_t entry) {
    if (murn_index == nullptr || entry >= murn_count) return nullptr;
    // This touches neither the image table nor the failure marks, so checking a pack does not
    // change what later draws do.
    return ReadEntryImage(entry);
}
