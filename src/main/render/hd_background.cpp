// HD replacements of the room backgrounds. A pack is a folder of atlas images
// and small layout files named after 64-bit keys of a room's background
// geometry, so a room is recognised by what it draws, not by its number, and
// two rooms with the same background share their art.
#define LUMO_LOG_FILE "src/main/render/hd_background"

#include "render/hd_background.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "boot/field/game_state.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/hd_select.h"
#include "platform/render/interp.h"
#include "platform/render/video_settings.h"
#include "render/camera.h"

char hd_background_directory[4096];
// 0 until a room is prepared; the refresh and the underlay and widescreen entry points do nothing
// then.
uint64_t hd_geometry_key;
// Only compared, never read through: it tells a refresh whether the loaded block is still the one
// that was prepared.
const void* hd_prepared_state;
// Indexed directly by the view number; a group of count 0 is a view without art.
HdBackdropGroup hd_under[kHdViews];
HdBackdropGroup hd_wide[kHdViews];
// Filled in file order. Each layer names its view in `group`, and several may name the same one.
HdBackdropGroup hd_front[kHdFrontLayers];
int hd_front_count;

namespace {

// The 64-bit FNV-1a constants. The keys name the files of a pack, so another basis or prime would
// orphan existing packs.
constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr unsigned kHdCommandOpcode = 0xF8;
constexpr uint32_t kTileWords = 7;
constexpr uint8_t kSpriteCode = 0x7C;
constexpr uint8_t kNeutral = 128;

// Layout file limits.
constexpr long kLayoutMin = 8;
// The largest file the other limits allow: 8 header bytes, 320 records of 36 bytes and 4096 tiles
// of 6 bytes (x, y and depth) make 8 + 11520 + 24576 = 36104. Raising one of those limits means
// raising this too.
constexpr long kLayoutMax = 36104;
constexpr uint32_t kMaxRecords = 320;
constexpr uint32_t kMaxView = 255;
constexpr uint32_t kMaxTiles = 4096;
constexpr int32_t kSpanLow = -2048;
constexpr int32_t kSpanHigh = 4096;
constexpr uint32_t kMaxFrontDepth = 4095;

// Seams: edge tiles past these columns get a copy drawn 4 px towards the
// picture, so no gap shows between the console's picture and the side art.
constexpr int kSeamLeftBelow = -7;
constexpr int kSeamRightAbove = 311;
constexpr int kSeamShift = 4;
constexpr int kTile = 16;

// Linked packets outside these are off screen.
constexpr int kMinX = -128, kMaxX = 432, kMinY = -16, kMaxY = 240;
constexpr int kMinDepth = 8, kMaxDepth = 4088, kBehindAll = 4095;

const char* const kImageExtensions[] = {"webp", "png", "bmp"};

int RealLoad(uint64_t key, const char* path) { return Lumo_GpuLoadSpriteAtlas(key, path); }
HdAtlasOps s_ops{RealLoad, Lumo_GpuResetSpriteAtlases, Lumo_GpuGetSpriteAtlasesEnabled};

// An invalid layout file leaves the whole room with the game's own pixels
// until the next room start or refresh.
bool s_roomRefused = false;
// Atlases were loaded since they were last dropped. Dropping none is not
// worth the renderer's wait (and its headless summary line).
bool s_atlasesLoaded = false;

void DropAtlases() {
    if (!s_atlasesLoaded) return;
    s_ops.reset();
    s_atlasesLoaded = false;
}

// Continues from `h`, so hashing several pieces in turn gives the same key as hashing them joined.
uint64_t Fnv(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= kFnvPrime;
    }
    return h;
}

// Geometry block and its native entries; false without a block.
struct Geometry {
    GeomState* header = nullptr;
    GeomEntry* entries = nullptr;
    int count = 0;
};

// Returns true for any loaded block, even when its entry table is misaligned or runs past the size
// held in the block's first four bytes; count is then 0 and loops over the entries do nothing.
bool OpenGeometry(Geometry* g) {
    auto* block = static_cast<uint8_t*>(g_GameState.geometry_state);
    if (!block) return false;
    g->header = reinterpret_cast<GeomState*>(block);
    uint32_t bytes;
    std::memcpy(&bytes, g->header->pad00, sizeof bytes);
    const int64_t at = g->header->entry_offset;
    const int64_t n = g->header->entry_count06;
    if (at >= 0 && at % int64_t(alignof(GeomEntry)) == 0 && at + n * int64_t(sizeof(GeomEntry)) <= int64_t(bytes)) {
        g->entries = reinterpret_cast<GeomEntry*>(block + at);
        g->count = int(n);
    }
    return true;
}

int View() { return g_GeomScroll.position.groupSelect; }

// Offsets in an entry count from the entry itself, not from the start of the block.
const uint8_t* EntryBytes(const GeomEntry* e, int32_t offset) { return reinterpret_cast<const uint8_t*>(e) + offset; }

// "<folder>/<name>" in `out`; false when it would not fit.
bool Join(char (&out)[4096], const char* name) {
    const int n = std::snprintf(out, sizeof out, "%s/%s", hd_background_directory, name);
    return n > 0 && size_t(n) < sizeof out;
}

// Loads the key's image, trying the extensions in order; true when one
// loaded.
bool LoadKeyImage(uint64_t key) {
    if (!hd_background_directory[0] || key == 0) return false;
    // The first image that loads wins, so a webp hides a png of the same key.
    for (const char* ext : kImageExtensions) {
        char name[64];
        std::snprintf(name, sizeof name, "%016llx.%s", static_cast<unsigned long long>(key), ext);
        char path[4096];
        if (!Join(path, name)) return false;
        if (s_ops.load(key, path) > 0) {
            s_atlasesLoaded = true;
            return true;
        }
    }
    return false;
}

void CopyFolder() {
    const char* env = std::getenv("VN_HD_BACKGROUNDS");
    if (!env) env = "";
    const size_t n = std::strlen(env);
    // A folder that cannot be held whole is no folder: a cut name would
    // point elsewhere.
    if (n >= sizeof hd_background_directory) {
        hd_background_directory[0] = '\0';
        return;
    }
    std::memcpy(hd_background_directory, env, n + 1);
}

bool AnyLayer() {
    for (const auto& g : hd_under)
        if (g.count) return true;
    for (const auto& g : hd_wide)
        if (g.count) return true;
    return hd_front_count > 0;
}

// Takes a group in any state, also one whose reading stopped halfway, since free accepts null;
// clearing it afterwards keeps a second call from freeing twice.
void FreeGroup(HdBackdropGroup* g) {
    std::free(g->xy);
    std::free(g->depth);
    std::free(g->seam);
    std::free(g->packets[0]);
    std::free(g->packets[1]);
    *g = HdBackdropGroup{};
}

// Little-endian reader over a whole layout file.
struct Reader {
    const uint8_t* p;
    size_t n, at = 0;
    bool U32(uint32_t* v) {
        if (n - at < 4) return false;
        *v = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
        at += 4;
        return true;
    }
    bool S32(int32_t* v) {
        uint32_t u;
        if (!U32(&u)) return false;
        *v = static_cast<int32_t>(u);
        return true;
    }
    bool U16(uint16_t* v) {
        if (n - at < 2) return false;
        *v = static_cast<uint16_t>(p[at] | p[at + 1] << 8);
        at += 2;
        return true;
    }
    bool U64(uint64_t* v) {
        uint32_t lo, hi;
        if (!U32(&lo) || !U32(&hi)) return false;
        *v = uint64_t(hi) << 32 | lo;
        return true;
    }
};

void RegisterPairs(const HdBackdropGroup& g) {
    // Packet i of one buffer and packet i of the other are the same tile; the doubled count takes
    // in the seam copies.
    for (uint32_t i = 0; i < 2 * g.count; ++i)
        Lumo_GpuRegisterInterpolationBackgroundPair(&g.packets[0][i], &g.packets[1][i]);
}

// Reads and checks one record's body into `g`; false when invalid.
bool ReadRecord(Reader* r, HdBackdropGroup* g, uint32_t count, bool front, int32_t top, int32_t bottom) {
    g->count = count;
    g->xy = static_cast<int16_t*>(std::calloc(size_t(count) * 2, sizeof(int16_t)));
    // A front group has depths and no seams, any other group the reverse; Render_LinkHdTiles tells
    // them apart by whether depth is null.
    if (front) {
        g->depth = static_cast<uint16_t*>(std::calloc(count, sizeof(uint16_t)));
    } else {
        g->seam = static_cast<uint8_t*>(std::calloc(count, 1));
    }
    // Each buffer holds `count` tiles followed by room for `count` seam copies, whether or not a
    // tile has a seam.
    for (auto& packets : g->packets)
        packets = static_cast<RenderTilePacket*>(std::calloc(size_t(count) * 2, sizeof(RenderTilePacket)));
    if (!g->xy || (front ? !g->depth : !g->seam) || !g->packets[0] || !g->packets[1]) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t x, y;
        if (!r->U16(&x) || !r->U16(&y)) return false;
        const int sx = int16_t(x), sy = int16_t(y);
        if (sx < g->left || sx >= g->right || sy < top || sy >= bottom) return false;
        g->xy[2 * i] = int16_t(sx);
        g->xy[2 * i + 1] = int16_t(sy);
    }
    if (front) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!r->U16(&g->depth[i]) || g->depth[i] < 1 || g->depth[i] > kMaxFrontDepth) return false;
        }
        return true;
    }
    std::unordered_set<uint32_t> at;
    at.reserve(count * 2);
    auto pack = [](int x, int y) { return uint32_t(uint16_t(x)) << 16 | uint16_t(y); };
    for (uint32_t i = 0; i < count; ++i) at.insert(pack(g->xy[2 * i], g->xy[2 * i + 1]));
    for (uint32_t i = 0; i < count; ++i) {
        const int x = g->xy[2 * i], y = g->xy[2 * i + 1];
        // For example, x = -16 with no tile at 0 in the same row is the inner edge of the left
        // side, and its copy goes to -12; x = 320 with none at 304 has its copy at 316.
        if (x < kSeamLeftBelow && !at.count(pack(x + kTile, y))) g->seam[i] = 1;
        if (x > kSeamRightAbove && !at.count(pack(x - kTile, y))) g->seam[i] = 2;
    }
    return true;
}

// Parses a whole layout file; false on any invalid field.
bool ParseLayout(const std::vector<uint8_t>& file, HdBackdropGroup* tiles, bool wide) {
    Reader r{file.data(), file.size()};
    int version;
    // Render_LoadHdBackdrop passes over files below 8 bytes, so the four bytes compared here and
    // the count behind them exist.
    if (std::memcmp(file.data(), "VNW1", 4) == 0) {
        version = 1;
    } else if (std::memcmp(file.data(), "VNW2", 4) == 0) {
        version = 2;
    } else {
        return false;
    }
    r.at = 4;
    uint32_t records;
    if (!r.U32(&records) || records > kMaxRecords) return false;
    uint32_t total = 0;
    for (uint32_t k = 0; k < records; ++k) {
        uint32_t group, count, kind = 0;
        uint64_t key;
        int32_t left, right, top, bottom;
        if (!r.U32(&group) || !r.U32(&count) || !r.U64(&key) || !r.S32(&left) || !r.S32(&right) ||
            !r.S32(&top) || !r.S32(&bottom))
            return false;
        // Only version 2 has the kind field; version 1 records stay kind 0.
        if (version == 2 && !r.U32(&kind)) return false;
        // `total` never exceeds kMaxTiles, so the subtraction does not wrap: after 4000 tiles a
        // record may have at most 96.
        if (group > kMaxView || count < 1 || count > kMaxTiles - total || key == 0) return false;
        total += count;
        if (left < kSpanLow || left >= right || right > kSpanHigh) return false;
        if (top < kSpanLow || top >= bottom || bottom > kSpanHigh) return false;
        if (kind > 1 || (kind == 1 && !wide)) return false;
        const bool front = kind == 1;
        HdBackdropGroup* g;
        if (front) {
            if (hd_front_count >= kHdFrontLayers) return false;
            g = &hd_front[hd_front_count++];
        } else {
            g = &tiles[group];
            // Counts are at least 1, so a non-zero one means the view is taken. Reading a second
            // record into it would lose the first one's buffers.
            if (g->count) return false;
        }
        g->group = group;
        g->key = key;
        g->left = left;
        g->right = right;
        if (!ReadRecord(&r, g, count, front, top, bottom)) return false;
        // A record whose image does not load makes the whole file invalid, so its pairs are
        // registered only after this.
        if (!LoadKeyImage(key)) return false;
        RegisterPairs(*g);
    }
    return r.at == r.n;
}

// Fills and links one packet.
void LinkOne(OT_TYPE* ordering, RenderTilePacket* p, uint32_t command, uint64_t key, const RenderTilePacket* color,
             int x, int y, int depth) {
    p->length = kTileWords;
    // Render_HdCommand reads these three words back in this order: the command, then the low and
    // the high half of the key.
    p->hd_command = command;
    p->hd_key_low = static_cast<uint32_t>(key);
    p->hd_key_high = static_cast<uint32_t>(key >> 32);
    p->packed_marker = kRenderTileMarker;
    p->code = kSpriteCode;
    p->r = color ? color->r : kNeutral;
    p->g = color ? color->g : kNeutral;
    p->b = color ? color->b : kNeutral;
    p->x = static_cast<int16_t>(x);
    p->y = static_cast<int16_t>(y);
    // AddPrim puts the packet at the head of its depth's list, so among packets of one depth the
    // last linked is drawn first.
    AddPrim(&ordering[depth], p);
}

// The current buffer's first tile of the first visible entry of the view
// that has tiles: the HD layers follow the background's dimming.
const RenderTilePacket* TintSource(const Geometry& g, int slot) {
    for (int i = 0; i < g.count; ++i) {
        const GeomEntry& e = g.entries[i];
        if (e.group != View() || !(e.head & 0x02) || e.prim_count == 0 || !e.u30) continue;
        // The tiles of both buffers lie in one array: with 40 tiles, buffer 1 starts at packet 40.
        return static_cast<const RenderTilePacket*>(e.u30) + size_t(slot) * e.prim_count;
    }
    return nullptr;
}

// Key 0 clears the words, which takes back an atlas chosen earlier. Both buffers get the same tile
// index in the command.
void WriteEntryWords(GeomEntry* e, uint64_t key) {
    auto* tiles = static_cast<RenderTilePacket*>(e->u30);
    const int n = e->prim_count;
    for (int b = 0; b < 2; ++b) {
        for (int i = 0; i < n; ++i) {
            RenderTilePacket& t = tiles[b * n + i];
            t.hd_command = key ? kHdTileCommand | uint32_t(i) : 0;
            t.hd_key_low = static_cast<uint32_t>(key);
            t.hd_key_high = static_cast<uint32_t>(key >> 32);
        }
    }
}

void LoadLayouts() {
    if (!hd_background_directory[0]) return;
    Render_LoadHdBackdrop(hd_under, "under");
    // A refused under file covers the wide one too; loading it now would bring art back into a
    // refused room.
    if (!s_roomRefused) Render_LoadHdBackdrop(hd_wide, "wide");
}

}  // namespace

uint64_t Render_HdRoomKey(const GeomEntry* entries, int count) {
    uint64_t h = kFnvBasis;
    for (int i = 0; i < count; ++i) {
        const GeomEntry& e = entries[i];
        // Built byte by byte so that the struct's padding and the host's byte order stay out of
        // the key. Changing the fields or their order changes the file names a pack must use.
        const uint8_t head[7] = {e.group,
                                 uint8_t(e.prim_count),
                                 uint8_t(e.prim_count >> 8),
                                 uint8_t(e.base_x),
                                 uint8_t(e.base_x >> 8),
                                 uint8_t(e.base_y),
                                 uint8_t(e.base_y >> 8)};
        h = Fnv(h, head, sizeof head);
        // Position words and texture records are little-endian on the console
        // and on every host this builds for.
        h = Fnv(h, EntryBytes(&e, e.u28), size_t(e.prim_count) * 4);
        h = Fnv(h, EntryBytes(&e, e.u2C), size_t(e.prim_count) * 8);
    }
    return h;
}

uint64_t Render_HdEntryKey(uint64_t room_key, uint32_t j) {
    // The entry's index is hashed on top of the room key, so two identical entries of one room
    // still get different keys.
    const uint8_t b[4] = {uint8_t(j), uint8_t(j >> 8), uint8_t(j >> 16), uint8_t(j >> 24)};
    return Fnv(room_key, b, sizeof b);
}

// Null puts the real operations back. The flag is cleared without a reset because it told of
// atlases loaded through the previous operations.
void Render_SetHdAtlasOpsForTest(const HdAtlasOps* ops) {
    s_ops = ops ? *ops : HdAtlasOps{RealLoad, Lumo_GpuResetSpriteAtlases, Lumo_GpuGetSpriteAtlasesEnabled};
    s_atlasesLoaded = false;
}

void Render_ResetHdWidescreen() {
    // Packets of these groups may still be linked in a list being drawn, so drawing has to end
    // before their memory is freed. Without layers there is nothing to wait for.
    if (AnyLayer()) DrawSync(0);
    for (auto& g : hd_under) FreeGroup(&g);
    for (auto& g : hd_wide) FreeGroup(&g);
    for (auto& g : hd_front) FreeGroup(&g);
    hd_front_count = 0;
}

void Render_LoadHdBackdrop(HdBackdropGroup* tiles, const char* suffix) {
    if (!tiles || !suffix) return;
    char name[64];
    std::snprintf(name, sizeof name, "%016llx-%s.bin", static_cast<unsigned long long>(hd_geometry_key), suffix);
    char path[4096];
    if (!Join(path, name)) return;
    FILE* f = std::fopen(path, "rb");
    // A missing file is no error: the room just has no such layers. A file outside the size limits
    // is passed over the same way, while one that fails to read or parse refuses the room.
    if (!f) return;
    std::vector<uint8_t> file;
    bool read = false;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size < kLayoutMin || size > kLayoutMax) {
            std::fclose(f);
            return;
        }
        file.resize(size_t(size));
        read = std::fseek(f, 0, SEEK_SET) == 0 && std::fread(file.data(), 1, file.size(), f) == file.size();
    }
    std::fclose(f);
    if (read && ParseLayout(file, tiles, std::strcmp(suffix, "wide") == 0)) return;
    // Layers and atlases from an earlier layout file go as well, not only those of the file that
    // failed.
    Render_ResetHdWidescreen();
    DropAtlases();
    s_roomRefused = true;
    std::fprintf(stderr, "Ignoring incomplete HD %s geometry %016llx\n", suffix,
                 static_cast<unsigned long long>(hd_geometry_key));
}

void Render_PrepareHdBackgrounds() {
    Lumo_GpuResetInterpolation();
    // Kept from before the key is cleared: when the same key comes out again, the loaded atlases
    // stay.
    const uint64_t previous = hd_geometry_key;
    Render_ResetHdWidescreen();
    CopyFolder();
    hd_geometry_key = 0;
    s_roomRefused = false;
    hd_prepared_state = g_GameState.geometry_state;
    Lumo_GpuRegisterCommandHandler(kHdCommandOpcode, Render_HdCommand, nullptr);
    Geometry g;
    const bool have = OpenGeometry(&g);
    // Without a block this hashes nothing and gives the non-zero basis, so a set key does not
    // prove that geometry is loaded; the linking functions test both.
    const uint64_t key = Render_HdRoomKey(g.entries, g.count);
    if (key != previous) DropAtlases();
    // Has to be set before the layouts load, since their file names are made from it.
    hd_geometry_key = key;
    LoadLayouts();
    std::fprintf(stderr, "HD background geometry %016llx (%u entries)\n", static_cast<unsigned long long>(key),
                 unsigned(have ? g.count : 0));
}

uint64_t Render_LoadHdEntryAtlas(const GeomEntry* entry) {
    if (!hd_geometry_key || !hd_background_directory[0] || s_roomRefused || !entry) return 0;
    Geometry g;
    // The entry has to point into the loaded table, because its index there is part of its key.
    if (!OpenGeometry(&g) || entry < g.entries || entry >= g.entries + g.count) return 0;
    const uint64_t key = Render_HdEntryKey(hd_geometry_key, uint32_t(entry - g.entries));
    return LoadKeyImage(key) ? key : 0;
}

void Render_RefreshHdBackgrounds() {
    if (!hd_geometry_key || !g_GameState.geometry_state || g_GameState.geometry_state != hd_prepared_state) return;
    // Waits even when there are no extra layers, which the reset below does not, because the words
    // of the room's own tiles are rewritten too.
    DrawSync(0);
    Render_ResetHdWidescreen();
    DropAtlases();
    s_roomRefused = false;
    CopyFolder();
    LoadLayouts();
    Geometry g;
    OpenGeometry(&g);
    // Comes after LoadLayouts: if that refused the room, each entry gets key 0 here and its words
    // are cleared.
    for (int i = 0; i < g.count; ++i) {
        GeomEntry* e = &g.entries[i];
        if (!e->u30) continue;
        WriteEntryWords(e, Render_LoadHdEntryAtlas(e));
    }
}

void Render_LinkHdTiles(int32_t slot, OT_TYPE* ordering, HdBackdropGroup* layer, uint32_t extension,
                        const RenderTilePacket* color) {
    const GeomState* h = static_cast<const GeomState*>(g_GameState.geometry_state);
    if (!h || !ordering || !layer || !layer->count || (slot != 0 && slot != 1)) return;
    const uint32_t n = layer->count;
    RenderTilePacket* packets = layer->packets[slot];
    const bool front = layer->depth != nullptr;
    // The pairs only matter to 60 Hz presentation; once it is switched on
    // the first frame's check registers whatever is missing.
    const bool pairs = Lumo_GpuGetFrameInterpolation() != 0;
    // Indices from n up are the seam copies: with n = 50, i = 53 is the copy of tile 3 and uses
    // packet 53.
    for (uint32_t i = 0; i < 2 * n; ++i) {
        const uint32_t t = i < n ? i : i - n;
        int shift = 0;
        if (i >= n) {
            if (front || !layer->seam[t]) continue;
            shift = layer->seam[t] == 1 ? kSeamShift : -kSeamShift;
        }
        if (pairs) Lumo_GpuEnsureInterpolationBackgroundPair(&layer->packets[0][i], &layer->packets[1][i]);
        const int x = layer->xy[2 * t] + h->out_disp_x + shift;
        const int y = layer->xy[2 * t + 1] + h->out_disp_y;
        if (x < kMinX || x > kMaxX || y < kMinY || y > kMaxY) continue;
        int depth = kBehindAll;
        if (front) {
            // The tile's own depth counts from the room's field26: 100 and 5 give 105. A sum
            // outside 8 to 4088 drops the tile instead of being clamped.
            depth = int(h->field26) + layer->depth[t];
            if (depth < kMinDepth || depth > kMaxDepth) continue;
        }
        // The cell number is t, not i, so a seam copy shows the same cell as its tile.
        LinkOne(ordering, &packets[i], kHdTileCommand | extension | t, layer->key, color, x, y, depth);
    }
}

void Render_LinkHdBackdrop(int32_t slot, OT_TYPE* ordering, HdBackdropGroup* tiles, uint32_t extension) {
    Geometry g;
    if (!tiles || !OpenGeometry(&g)) return;
    HdBackdropGroup& layer = tiles[View()];
    // A view without a wide group returns here, so its front layers are not drawn either.
    if (!layer.count) return;
    const RenderTilePacket* color = TintSource(g, slot);
    Render_LinkHdTiles(slot, ordering, &layer, extension, color);
    if (extension != kHdWideCell) return;
    for (int i = 0; i < hd_front_count; ++i) {
        if (int(hd_front[i].group) == View()) Render_LinkHdTiles(slot, ordering, &hd_front[i], extension, color);
    }
}

void Render_LinkHdUnderlayBackdrop(int32_t slot, OT_TYPE* ordering) {
    if ((slot != 0 && slot != 1) || !hd_geometry_key || !g_GameState.geometry_state || !s_ops.enabled()) return;
    Render_LinkHdBackdrop(slot, ordering, hd_under, kHdUnderlayCell);
}

void Render_LinkHdWidescreenBackdrop(int32_t slot, OT_TYPE* ordering) {
    if ((slot != 0 && slot != 1) || !hd_geometry_key || !g_GameState.geometry_state || !s_ops.enabled()) return;
    if (!Lumo_VideoGetWidescreen() || !hd_wide[View()].count) return;
    Render_LinkHdBackdrop(slot, ordering, hd_wide, kHdWideCell);
}

// When this returns 0 the outputs are untouched; either pointer may be null.
int32_t Render_GetHdWidescreenPicture(int32_t* left, int32_t* right) {
    const GeomState* h = static_cast<const GeomState*>(g_GameState.geometry_state);
    if (!hd_geometry_key || !h || !Lumo_VideoGetWidescreen() || !s_ops.enabled()) return 0;
    const HdBackdropGroup& w = hd_wide[View()];
    if (!w.count) return 0;
    // Shifted to the screen as the tiles are, and the right edge is exclusive. With out_disp_x =
    // 10, a left of -56 gives -46.
    if (left) *left = h->out_disp_x + w.left;
    if (right) *right = h->out_disp_x + w.right;
    return 1;
}

// Takes the three words LinkOne and WriteEntryWords put into a tile packet and returns how many it
// read, or -1 when fewer are there. The command's low 24 bits, without the top byte, select the
// cell.
int Render_HdCommand(const uint64_t* words, int available, void*) {
    if (available < 3) return -1;
    const uint64_t key = uint64_t(uint32_t(words[2])) << 32 | uint32_t(words[1]);
    Lumo_GpuSelectSpriteAtlas(key, uint32_t(words[0]) & 0xFFFFFFu);
    return 3;
}

void Render_GetBackgroundInfo(VnBackgroundInfo* out) {
    if (!out) return;
    *out = VnBackgroundInfo{};
    out->geometry_key = hd_geometry_key;
    out->hd_enabled = s_ops.enabled();
    out->hd_pack_path = hd_background_directory;
    Geometry g;
    if (!OpenGeometry(&g)) return;
    const int view = View();
    out->active_group = unsigned(view);
    out->disp_x = g.header->out_disp_x;
    out->disp_y = g.header->out_disp_y;
    out->total_entry_count = unsigned(g.count);
    out->widescreen_key = hd_wide[view].key;
    if (!hd_geometry_key) return;
    // Keeps the first 16 visible entries of the view; further ones are left out, while
    // total_entry_count still covers the whole table.
    for (int i = 0; i < g.count && out->active_entry_count < 16; ++i) {
        const GeomEntry& e = g.entries[i];
        if (e.group != view || !(e.head & 0x02)) continue;
        out->active_entry_keys[out->active_entry_count++] = Render_HdEntryKey(hd_geometry_key, uint32_t(i));
    }
}

void Render_TraceWidescreenMetadata() {}
