// The room's pre-rendered background: the tile packets of every layer, built
// once per room in the background work buffer, linked into the ordering table
// every frame with the layer's scrolling, parallax and wrap-around; the
// animation controllers that switch layers on and off; the dimming under
// menus and the darkening after a battle, which both repaint the tiles.
//
// Coordinates in the geometry block (layer offsets, base offsets, the
// background origin and its clip offsets) are signed 16-bit values even where
// the record declares them unsigned: parallax and scripts take them below
// zero, and every limit they are compared with is signed.
#define LUMO_LOG_FILE "src/main/render/background"

#include "render/background.h"

#include <cstring>

#include "boot/field/game_state.h"
#include "libgpu/libgpu.h"
#include "lumo/log.h"
#include "platform/render/interp.h"
#include "platform/render/video_settings.h"
#include "render/camera.h"
#include "render/hd_background.h"
#include "render/render.h"
#include "render/widescreen.h"

// Negative until a first move succeeds, which makes Render_MoveGridCursor start from a corner
// instead of searching around a position.
int32_t g_GridCursorIndex = -1;
// Changes only when a move finds an entry; a move that leaves the cursor in place leaves this as
// it was too.
int32_t g_GridCursorPrevious = -1;
// The chosen entry's place is kept here, so the next move searches from these coordinates and does
// not read the old entry again.
int32_t g_GridCursorX;
int32_t g_GridCursorY;

namespace {

// Layer flags (low byte of `head`).
constexpr uint32_t kLayerVisible = 0x02;
// With this flag speedX and speedY are a drift per step in 1/256 pixel.
constexpr uint32_t kLayerWraps = 0x04;
// With this flag the same speed fields are a factor on the camera's travel, 256 meaning one pixel
// for each pixel.
constexpr uint32_t kLayerParallax = 0x08;

// Controller flags (low byte of `head`).
constexpr uint32_t kCtrlReset = 0x01;
constexpr uint32_t kCtrlEnabled = 0x02;
// Cleared by a stop mark and by stepping past either end of the slots; kCtrlKeepsAnimating lets a
// controller step on without it.
constexpr uint32_t kCtrlRunning = 0x04;
constexpr uint32_t kCtrlKeepsAnimating = 0x10;
constexpr uint32_t kCtrlWrapsAround = 0x20;
// The bits Render_SetEntryFlags and Render_ClearEntryFlags may touch; the mask keeps callers away
// from the enable and run state and from the slot count above the low byte.
constexpr uint32_t kCtrlCommandBits = kCtrlKeepsAnimating | kCtrlWrapsAround;

// Camera record flags this file owns.
constexpr int32_t kViewChanged = 0x80;
constexpr int32_t kDarkening = 0x400;
constexpr int32_t kDarkened = 0x800;
// While set, Render_ApplyScreenTint repaints the tiles; kDimFirstFrame and then kDimSecondFrame
// count the two repaints, one for each draw buffer.
constexpr int32_t kDimApply = 0x1000;
constexpr int32_t kDimmed = 0x2000;
constexpr int32_t kDimFirstFrame = 0x4000;
constexpr int32_t kDimSecondFrame = 0x8000;

// Field mode flags that freeze scrolling and animation.
constexpr uint32_t kFrozenModes = GSB_MENU_OVER_FIELD | GSB_SCRIPTS_FROZEN;
// Game state flags bits 22-23: the value 2 pauses the group animations.
constexpr int kAnimationsPausedShift = 22;
constexpr uint32_t kAnimationsPaused = 2;

// LinkTile drops a tile outside these limits, so they also bound the index it uses in the ordering
// table.
constexpr int kMinDepth = 8;
constexpr int kMaxDepth = 4088;
// The base depth the darkening ends with: every tile lies beyond the table.
constexpr uint16_t kBeyondTable = 0x1FF0;
// Pixels added on each side of the 320-pixel picture in widescreen. It has to stay a multiple of
// 16 for the range test in Render_DrawSpriteEntry.
constexpr int kWideMargin = 112;
constexpr int kScreenCentreX = 160, kScreenCentreY = 112;
constexpr uint8_t kNeutralColour = 128;
constexpr int kShortestDarkening = 2;
constexpr int kLongestDarkening = 255;  // the count is a byte

constexpr uint32_t kTileWords = 7;
constexpr uint32_t kPageWords = 1;
constexpr uint8_t kSpriteCode = 0x7C;
constexpr uint8_t kSpriteSemiCode = 0x7E;
constexpr uint32_t kSemiTransparent = 1u << 28;
constexpr uint32_t kPageCommand = 0xE1000600;  // draw mode: dithering and drawing to the display on
// Leaves out bits 9 and 10 of the page value, which kPageCommand sets itself.
constexpr uint32_t kPageBits = 0x9FF;
constexpr int kEightBitTexture = 1;
constexpr int kFirstTopClutRow = 479;  // the rows above it reach into 480-511
constexpr int32_t kEntryFailed = -18;

int16_t S16(uint16_t v) { return static_cast<int16_t>(v); }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

int Slot() { return g_ActiveDrawSlot & 1; }

// The loaded geometry block with its layers and controllers; empty parts
// when the block's header places them outside it.
struct Room {
    // Owned by the game state; a Room is a short-lived view, opened anew by each function that
    // needs it.
    uint8_t* block = nullptr;
    GeomState* header = nullptr;
    uint32_t bytes = 0;
    GeomEntry* entries = nullptr;
    int entryCount = 0;
    int64_t ctrlAt = 0;
    int ctrlCount = 0;
};

// Fails only when no geometry is loaded. A layer or controller table that does not fit leaves its
// count at 0, so loops over it do nothing and index checks refuse it.
bool OpenRoom(Room* r) {
    r->block = static_cast<uint8_t*>(g_GameState.geometry_state);
    if (!r->block) return false;
    r->header = reinterpret_cast<GeomState*>(r->block);
    std::memcpy(&r->bytes, r->header->pad00, sizeof r->bytes);
    const GeomState& h = *r->header;
    const int64_t entriesAt = h.entry_offset;
    // Layers are used in place through a typed pointer, so their offset must be aligned as well as
    // in range. The sums are 64-bit so that large offsets cannot overflow past the size check.
    if (entriesAt >= 0 && entriesAt % int64_t(alignof(GeomEntry)) == 0 &&
        entriesAt + int64_t(h.entry_count06) * int64_t(sizeof(GeomEntry)) <= int64_t(r->bytes)) {
        r->entries = reinterpret_cast<GeomEntry*>(r->block + entriesAt);
        r->entryCount = h.entry_count06;
    }
    // Here entry_count counts the controllers, while entry_count06 counts the layers. No alignment
    // is asked for, because controllers are copied in and out as bytes.
    const int64_t ctrlsEnd = int64_t(h.ctrl_offset) + int64_t(h.entry_count) * int64_t(sizeof(GeomCtrlEntry));
    if (h.ctrl_offset >= 0 && ctrlsEnd <= int64_t(r->bytes)) {
        r->ctrlAt = h.ctrl_offset;
        r->ctrlCount = h.entry_count;
    }
    return true;
}

// A controller copied out of the block (controllers lie wherever the room
// file put them, so they are only byte-addressed) with its slots.
struct Controller {
    // A working copy: changes to it reach the block only through Store, whereas writes through
    // `slots` change the block at once.
    GeomCtrlEntry c;
    int64_t at = 0;
    GeomAnimationSlot* slots = nullptr;  // at least one, even with a count of 0
    uint32_t count = 0;

    uint32_t Flags() const { return c.head & 0xFF; }
    // `position` holds the view in bits 0-7, a fraction of a slot in bits 8-15 and the slot from
    // bit 16 up: 0x00038002 is slot 3 and a half in view 2.
    uint32_t Frame() const { return c.position >> 16; }
    // Keeps the view and drops the fraction, so stepping starts exactly on the slot.
    void SetSlot(uint32_t slot) { c.position = (c.position & 0xFF) | slot << 16; }
};

// Controller `index` of the room; false when the index or its slots lie
// outside the block.
bool OpenController(const Room& r, int32_t index, Controller* out) {
    if (index < 0 || index >= r.ctrlCount) return false;
    out->at = r.ctrlAt + int64_t(index) * int64_t(sizeof(GeomCtrlEntry));
    std::memcpy(&out->c, r.block + out->at, sizeof out->c);
    out->count = out->c.head >> 8;
    // The slot offset counts from the controller itself, not from the start of the block.
    const int64_t slotsAt = out->at + out->c.slot_offset;
    // Room for one slot is demanded even with a count of 0, because Render_ResetAllEntries reads
    // the first slot without looking at the count.
    const int64_t stored = out->count ? out->count : 1;
    if (slotsAt < 0 || slotsAt + stored * int64_t(sizeof(GeomAnimationSlot)) > int64_t(r.bytes)) return false;
    out->slots = reinterpret_cast<GeomAnimationSlot*>(r.block + slotsAt);
    return true;
}

void Store(const Room& r, const Controller& k) { std::memcpy(r.block + k.at, &k.c, sizeof k.c); }

// Shows or hides the layer a slot names (slots naming no layer of the room
// are passed over).
void ShowLayer(const Room& r, uint8_t entry, bool shown) {
    if (entry >= r.entryCount) return;
    if (shown) {
        r.entries[entry].head |= kLayerVisible;
    } else {
        r.entries[entry].head &= ~kLayerVisible;
    }
}

// Layer `index` of the room, or null.
GeomEntry* Layer(int32_t index) {
    // Looks the layer up afresh for each command, so no pointer into the block outlives a change
    // of room.
    Room r;
    if (!OpenRoom(&r) || index < 0 || index >= r.entryCount) return nullptr;
    return &r.entries[index];
}

// Both draw buffers' tiles lie one after the other, prim_count each: with 100 tiles, buffer 1
// starts at tile 100. Callers check u30 first, as it is null until the layer is built.
RenderTilePacket* Tiles(GeomEntry* e, int buffer) {
    return static_cast<RenderTilePacket*>(e->u30) + buffer * e->prim_count;
}
RenderTexturePagePacket* Pages(GeomEntry* e, int buffer) {
    return static_cast<RenderTexturePagePacket*>(e->u34) + buffer * e->prim_count;
}
// The offset counts from the layer record, not from the block, so a copied record could not be
// used here.
const uint32_t* PositionWords(const GeomEntry* e) {
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(e) + e->u28);
}
const uint32_t* TextureWords(const GeomEntry* e) {
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(e) + e->u2C);
}
// A position word packs x in the top 10 bits, y in the next 10 and depth in the low 12: 0x08010064
// is a tile at (32, 16) with depth 100.
int TileX(uint32_t word) { return int(word >> 22); }
int TileY(uint32_t word) { return int((word >> 12) & 0x3FF); }
int TileDepth(uint32_t word) { return int(word & 0xFFF); }

// Every built tile of the current draw buffer gets the grey level `level`.
void PaintTiles(uint8_t level) {
    Room r;
    if (!OpenRoom(&r)) return;
    // Only the current buffer's half is painted; the other keeps its old level until a call made
    // while that buffer is current. Callers that need both have to paint on two successive frames.
    const int slot = Slot();
    for (int i = 0; i < r.entryCount; ++i) {
        GeomEntry* e = &r.entries[i];
        if (!e->u30) continue;
        RenderTilePacket* tiles = Tiles(e, slot);
        for (int t = 0; t < e->prim_count; ++t) tiles[t].r = tiles[t].g = tiles[t].b = level;
    }
}

// The view the camera starts in, copied out of the block's view table.
bool ReadView(const Room& r, int32_t index, CameraViewport* out) {
    // The number of views is taken from bytes 10 and 11 of the block; the view itself is copied as
    // bytes, so its offset needs no alignment.
    uint16_t count;
    std::memcpy(&count, r.block + 10, sizeof count);
    if (index < 0 || index >= count || r.header->entry_offset_1C < 0) return false;
    const int64_t at = int64_t(r.header->entry_offset_1C) + int64_t(index) * int64_t(sizeof(CameraViewport));
    if (at + int64_t(sizeof(CameraViewport)) > int64_t(r.bytes)) return false;
    std::memcpy(out, r.block + at, sizeof *out);
    return true;
}

// Links one tile with its texture page command at a depth of the ordering table. The packets
// belong to the current buffer and are changed in place, so a tile can be linked once per frame.
void LinkTile(OT_TYPE* ot, int slot, int depth, int x, int y, RenderTilePacket* tile, RenderTexturePagePacket* page,
              bool wide) {
    if (depth < kMinDepth || depth > kMaxDepth) return;
    tile->x = static_cast<int16_t>(x);
    tile->y = static_cast<int16_t>(y);
    AddPrim(&ot[depth], tile);
    // AddPrim puts a primitive in front of those already at that depth, so the page command, added
    // last, is processed before the tile that needs it. Swapping the two calls would draw the tile
    // with another tile's page.
    AddPrim(&ot[depth], page);
    if (wide) Render_AddWidescreenTile(slot, x, y, tile, page);
}

}  // namespace

// ---- Room start ----

int32_t Render_LoadMeshEntry(GeomEntry* entry, uint8_t* buffer, uint8_t** end) {
    // The buffer is filled with two sets of n tiles and then two sets of n page commands, one set
    // per draw buffer. The caller checks that the space is there; `end` receives the first byte
    // after them.
    const GeomState* h = static_cast<const GeomState*>(g_GameState.geometry_state);
    if (!h || !entry || !buffer || !end) return kEntryFailed;
    const int n = entry->prim_count;
    auto* tiles = reinterpret_cast<RenderTilePacket*>(buffer);
    auto* pages = reinterpret_cast<RenderTexturePagePacket*>(buffer + 2 * n * sizeof(RenderTilePacket));
    entry->u30 = tiles;
    entry->u34 = pages;
    // Needs the room's output offset, which Render_DrawMeshList works out before it builds the
    // layers.
    entry->disp_x = static_cast<uint16_t>(h->out_disp_x + S16(entry->scr_x));
    entry->disp_y = static_cast<uint16_t>(h->out_disp_y + S16(entry->scr_y));
    const int dx = S16(entry->disp_x), dy = S16(entry->disp_y);
    const uint32_t* pos = PositionWords(entry);
    const uint32_t* tex = TextureWords(entry);
    int topRow = -1;
    const uint64_t hdKey = Render_LoadHdEntryAtlas(entry);
    // Ties each tile to its twin in the other draw buffer, n packets further on.
    for (int i = 0; i < n; ++i) Lumo_GpuRegisterInterpolationBackgroundPair(&tiles[i], &tiles[n + i]);
    for (int b = 0; b < 2; ++b) {
        for (int i = 0; i < n; ++i) {
            // Each tile has two texture words. In the first, bits 0-8 are the CLUT row, 9-14 its
            // column in steps of 16, 15 and 16-19 the texture page, 22-23 the blending mode and
            // 24-31 v. 0x404585E0 gives CLUT (32, 480), page (320, 256), blending mode 1 and v 64.
            const uint32_t first = tex[2 * i], second = tex[2 * i + 1];
            RenderTilePacket& t = tiles[b * n + i];
            t.address = 0;
            t.length = kTileWords;
            // The HD command selects tile i of the entry's atlas for this sprite.
            t.hd_command = hdKey ? kHdTileCommand | uint32_t(i) : 0;
            t.hd_key_low = static_cast<uint32_t>(hdKey);
            t.hd_key_high = static_cast<uint32_t>(hdKey >> 32);
            t.packed_marker = kRenderTileMarker;
            t.r = t.g = t.b = kNeutralColour;
            t.code = (second & kSemiTransparent) ? kSpriteSemiCode : kSpriteCode;
            t.x = static_cast<int16_t>(TileX(pos[i]) + dx);
            t.y = static_cast<int16_t>(TileY(pos[i]) + dy);
            t.u = static_cast<uint8_t>(second);
            t.v = static_cast<uint8_t>(first >> 24);
            const int row = int(first & 0x1FF);
            t.clut = GetClut(int((first >> 9) & 0x3F) * 16, row);
            if (row > topRow) topRow = row;
            RenderTexturePagePacket& p = pages[b * n + i];
            p.address = 0;
            p.length = kPageWords;
            const uint16_t page = GetTPage(kEightBitTexture, int((first >> 22) & 3), int((first >> 16) & 0xF) * 64,
                                           int((first >> 15) & 1) * 256);
            p.command = (page & kPageBits) | kPageCommand;
        }
    }
    uint8_t& otZ = g_GeomScroll.position.otZ;
    // Raises the shared value to the highest need of the layers built so far and never lowers it
    // here: a top CLUT row of 483 asks for 4. The largest row, 511, gives 32, which fits the byte.
    if (n > 0 && topRow - kFirstTopClutRow > otZ) otZ = static_cast<uint8_t>(topRow - kFirstTopClutRow);
    *end = buffer + size_t(n) * kRenderBytesPerTile;
    return 0;
}

// Order matters: the starting view gives the camera position, that gives the room's output offset,
// and each layer built afterwards reads that offset. A failure part way leaves the earlier layers
// built and `end` unwritten.
int32_t Render_DrawMeshList(uint8_t* buffer, uint8_t** end) {
    GeomScrollCoordinates& c = g_GeomScroll.position;
    Room r;
    if (!buffer || !end || !OpenRoom(&r)) return kEntryFailed;
    Render_LoadGeomState(c.groupSelect);
    Render_PrepareHdBackgrounds();
    CameraViewport view;
    if (!ReadView(r, c.groupSelect, &view)) {
        LUMO_LOGE("the room's view table holds no view %d to start the background in", int(c.groupSelect));
        return kEntryFailed;
    }
    // The camera starts in the middle of its limits: 0 to 320 gives 160.
    c.x = static_cast<int16_t>((view.minX + view.maxX) / 2);
    c.y = static_cast<int16_t>((view.minY + view.maxY) / 2);
    c.boundsMinX = view.minX;
    c.boundsMaxX = view.maxX;
    c.boundsMinY = view.minY;
    c.boundsMaxY = view.maxY;
    // Parallax is measured from this origin, so at the start each parallax layer sits exactly at
    // its base offset.
    c.originX = c.x;
    c.originY = c.y;
    GeomState& h = *r.header;
    // Puts the camera's point at the screen centre: with a source offset of 0 and the camera at
    // 160 the result is 0, and moving the camera right to 200 shifts the tiles to -40.
    h.out_disp_x = static_cast<int16_t>(S16(h.disp_src_x) - c.x + kScreenCentreX);
    h.out_disp_y = static_cast<int16_t>(S16(h.disp_src_y) - c.y + kScreenCentreY);
    uint8_t* at = buffer;
    for (int i = 0; i < r.entryCount; ++i) {
        GeomEntry* e = &r.entries[i];
        // The room start checks the sum beforehand; this keeps the buffer
        // whole when it is called on its own.
        const uint64_t used = uint64_t(at - buffer);
        // Checked before the layer is written, since Render_LoadMeshEntry does not know the size
        // of the buffer.
        if (used + uint64_t(e->prim_count) * kRenderBytesPerTile > kRenderBackgroundBufferBytes) {
            LUMO_LOGE("background layer %d of the room geometry (%u tiles) does not fit in the %u-byte background "
                      "buffer after the layers before it",
                      i, unsigned(e->prim_count), unsigned(kRenderBackgroundBufferBytes));
            return kEntryFailed;
        }
        Render_LoadMeshEntry(e, at, &at);
        // The widest 16-bit limits, so Render_TransformPoint holds nothing back until narrower
        // ones are set.
        e->bounds = GeomCoordinateBounds{INT16_MIN, INT16_MAX, INT16_MIN, INT16_MAX};
    }
    // Ends a darkening carried over from before, so Render_StepFade does not go on painting the
    // fresh tiles.
    g_GeomScroll.flags &= ~(kDarkening | kDarkened);
    c.tint.fadeFrameCount = 0;
    c.tint.fadeFrameCounter = 0;
    *end = at;
    return 0;
}

// ---- Per frame ----

void Render_DrawSpriteEntry(GeomEntry* input) {
    const GeomState* h = static_cast<const GeomState*>(g_GameState.geometry_state);
    const int slot = Slot();
    OT_TYPE* ot = g_GameState.render_buffers.ordering[slot];
    if (!h || !ot || !input || !input->u30) return;
    const int n = input->prim_count;
    RenderTilePacket* first = Tiles(input, 0);
    // Covers both buffers' tiles whichever is being drawn, because an interpolation pair spans the
    // two.
    for (int i = 0; i < n; ++i) Lumo_GpuEnsureInterpolationBackgroundPair(&first[i], &first[n + i]);
    RenderTilePacket* tiles = Tiles(input, slot);
    RenderTexturePagePacket* pages = Pages(input, slot);
    const uint32_t* pos = PositionWords(input);
    const bool wide = Lumo_VideoGetWidescreen() != 0;
    int m = wide ? kWideMargin : 0;
    int f = S16(input->scr_x) + h->out_disp_x;
    int g = S16(input->scr_y) + h->out_disp_y;
    // Bits 8-19 of `head` are the layer's own depth, as set by Render_TransformPoint; the room's
    // depth and each tile's depth are added to it.
    const int base = h->field26 + int((input->head >> 8) & 0xFFF);
    if (input->head & kLayerWraps) {
        // The margin shrinks until the visible range is narrower than one repeat. A 512-wide layer
        // in widescreen gets 88 instead of 112, which shows x from -103 to 407, 511 positions in
        // all.
        const int W = input->anim_mod_x, H = input->anim_mod_y;
        // A layer narrower than the widened picture would show its own
        // repeat at the sides.
        if ((W - 335) / 2 <= m) m = W < 334 ? 0 : (W - 335) / 2;
        // An axis of size 0 does not wrap.
        if (W) f = (W + f - 320) % W - W + 320;
        // Brings the offset back near the screen without changing the picture: for H = 256, g =
        // 300 gives 332 % 256 = 76, then 76 - 256 + 224 = 44, which is 300 less one height.
        if (H) g = (H + g - 224) % H - H + 224;
        for (int i = 0; i < n; ++i) {
            // Each tile is moved by at most one width. With W = 512, m = 88 and f = -112, the tile
            // at 0 falls on -112, left of -103, and reappears at 400.
            int x = TileX(pos[i]) + f;
            if (W && x > m + 319) {
                x -= W;
            } else if (W && x < -m - 15) {
                x += W;
            }
            // Tiles are 16 pixels wide, so one starting at -15 still shows its last column.
            // Heights are tested the same way below, but without a margin.
            if (x < -m - 15 || x > m + 319) continue;
            int y = TileY(pos[i]) + g;
            if (H && y >= 224) {
                y -= H;
            } else if (H && y < -15) {
                y += H;
            }
            if (y < -15 || y > 223) continue;
            LinkTile(ot, slot, base + TileDepth(pos[i]), x, y, &tiles[i], &pages[i], wide);
        }
    } else {
        // Widescreen also keeps one more row of tiles above and below than the normal picture.
        const int top = wide ? -31 : -15, bottom = wide ? 239 : 223;
        for (int i = 0; i < n; ++i) {
            const int x = TileX(pos[i]) + f;
            // One unsigned comparison tests both sides, as a negative sum turns into a large
            // 16-bit number. With m = 0 it admits x from -15 to 319; with m = 112, where 112 | 15
            // is 127, it admits -127 to 431.
            if (static_cast<uint16_t>(x + (m | 15)) > 2 * m + 334) continue;
            const int y = TileY(pos[i]) + g;
            if (y < top || y > bottom) continue;
            LinkTile(ot, slot, base + TileDepth(pos[i]), x, y, &tiles[i], &pages[i], wide);
        }
    }
    // Records the offset actually used, which for a wrapping layer is the reduced one.
    input->disp_x = static_cast<uint16_t>(f);
    input->disp_y = static_cast<uint16_t>(g);
}

// Works out the output offset again from the camera before drawing, so camera moves and
// Render_ClipPoint take effect here. Layers of other views are skipped although their tiles are
// built.
void Render_BuildMeshList() {
    Room r;
    if (!OpenRoom(&r)) return;
    const GeomScrollCoordinates& c = g_GeomScroll.position;
    GeomState& h = *r.header;
    h.out_disp_x = static_cast<int16_t>(S16(h.disp_src_x) - c.x + kScreenCentreX);
    h.out_disp_y = static_cast<int16_t>(S16(h.disp_src_y) - c.y + kScreenCentreY);
    for (int i = 0; i < r.entryCount; ++i) {
        GeomEntry* e = &r.entries[i];
        if ((e->head & kLayerVisible) && e->group == c.groupSelect) Render_DrawSpriteEntry(e);
    }
}

// Moves the layers' offsets only; Render_DrawSpriteEntry turns them into tile positions. While
// frozen it returns at once, so a pending kViewChanged is kept for the first step after the
// freeze.
void Render_ScrollEntries() {
    if (g_GameStateBlock.flags & kFrozenModes) return;
    GeomScrollCoordinates& c = g_GeomScroll.position;
    Room r;
    if (OpenRoom(&r)) {
        for (int i = 0; i < r.entryCount; ++i) {
            GeomEntry& e = r.entries[i];
            if (e.head & kLayerWraps) {
                // Whole pixels and the leftover 1/256ths are joined, moved and split again, so
                // slow drifts add up. From -1 with no fraction, a speed of -128 gives -384: offset
                // -2 with fraction 128.
                const int vx = S16(e.scr_x) * 256 + (e.field20 & 0xFF) + e.speedX;
                const int vy = S16(e.scr_y) * 256 + (e.field22 & 0xFF) + e.speedY;
                e.field20 = static_cast<int16_t>(vx & 0xFF);
                e.field22 = static_cast<int16_t>(vy & 0xFF);
                // An axis of size 0 does not wrap.
                e.scr_x = static_cast<uint16_t>(e.anim_mod_x ? (vx >> 8) % int(e.anim_mod_x) : vx >> 8);
                // The remainder keeps the sign of the offset, so a layer drifting up or left stays
                // in the negative range; the drawing code accepts both signs.
                e.scr_y = static_cast<uint16_t>(e.anim_mod_y ? (vy >> 8) % int(e.anim_mod_y) : vy >> 8);
            }
            // Not an alternative to wrapping: a layer with both flags has its drift replaced by
            // the parallax result. That result is built from the base offset each time, so
            // rounding never piles up. A camera 100 pixels from its origin with speed 128 moves
            // the layer 50.
            if (e.head & kLayerParallax) {
                const int64_t vx = int64_t(c.x - c.originX) * e.speedX + int64_t(S16(e.base_x)) * 256;
                const int64_t vy = int64_t(c.y - c.originY) * e.speedY + int64_t(S16(e.base_y)) * 256;
                e.field20 = static_cast<int16_t>(vx & 0xFF);
                e.field22 = static_cast<int16_t>(vy & 0xFF);
                e.scr_x = static_cast<uint16_t>(vx >> 8);
                e.scr_y = static_cast<uint16_t>(vy >> 8);
            }
        }
    }
    if (g_GeomScroll.flags & kViewChanged) {
        // The flag is used up here, so the saved camera position changes once per request.
        g_GeomScroll.flags &= ~kViewChanged;
        c.savedX = static_cast<uint16_t>(c.x);
        c.savedY = static_cast<uint16_t>(c.y);
    }
}

void Render_StepGroupAnimations() {
    if (g_GameStateBlock.flags & kFrozenModes) return;
    if (((g_GameState.flags >> kAnimationsPausedShift) & 3) == kAnimationsPaused) return;
    Room r;
    if (!OpenRoom(&r)) return;
    const uint8_t view = g_GeomScroll.position.groupSelect;
    for (int index = 0; index < r.ctrlCount; ++index) {
        Controller k;
        if (!OpenController(r, index, &k)) continue;
        const uint32_t flags = k.Flags();
        // A controller steps when it is enabled and is either running or set to keep animating.
        if (!(flags & kCtrlEnabled) || !(flags & (kCtrlRunning | kCtrlKeepsAnimating))) continue;
        if ((k.c.position & 0xFF) != view) continue;
        // Without slots there is nothing to show or step through.
        const uint32_t frame = k.Frame();
        // Also refuses a slot number at or beyond the count, which would index past the slots.
        if (k.count == 0 || frame >= k.count) continue;
        // All are hidden before one is shown, because several slots may name the same layer;
        // hiding after showing could blank the current picture.
        for (uint32_t s = 0; s < k.count; ++s) ShowLayer(r, k.slots[s].entry, false);
        ShowLayer(r, k.slots[frame].entry, true);
        GeomAnimationSlot& shown = k.slots[frame];
        // The marked slot's picture has already been shown above, so the animation rests on it.
        if (shown.duration < 0) {
            // A stop mark: it is used up, so the next run passes the slot.
            shown.duration = 0;
            k.c.head &= ~kCtrlRunning;
            k.c.elapsed = 0;
            Store(r, k);
            return;
        }
        k.c.elapsed = static_cast<uint16_t>(k.c.elapsed + 1);
        // A duration of 3 shows the slot for three steps; 0 and 1 both move on after one.
        if (k.c.elapsed >= shown.duration) {
            k.c.elapsed = 0;
            const int64_t span = int64_t(k.count) * 256;
            // Position and step are counted in 1/256 slots: from slot 2 a step of 256 gives 512 +
            // 256 = 768, slot 3.
            int64_t p = int64_t(k.c.position >> 8) + k.c.step;
            if (p < 0) {
                // With 4 slots the span is 1024, so -256 wraps to 768, slot 3. The double
                // remainder is needed because % of a negative number is not positive. Without
                // wrapping, the position goes to the last slot and loses its fraction.
                p = (flags & kCtrlWrapsAround) ? (p % span + span) % span : (int64_t(k.count) - 1) * 256;
                k.c.head &= ~kCtrlRunning;
            } else if (p >= span) {
                // Wrapping keeps the overshoot past the end, so fractional steps stay even;
                // otherwise the position returns to slot 0. Either way the run ends unless
                // kCtrlKeepsAnimating is set.
                p = (flags & kCtrlWrapsAround) ? p % span : 0;
                k.c.head &= ~kCtrlRunning;
            }
            // Slot and fraction go back above the view byte, which must survive for the view test
            // of the next step.
            k.c.position = (k.c.position & 0xFF) | static_cast<uint32_t>(p) << 8;
        }
        Store(r, k);
    }
}

// Sets each controller to slot 0 with a step of one slot forwards. Its view is kept, but its
// command bits and enable state are cleared, so it stands still until a command starts it.
void Render_ResetAllEntries() {
    Room r;
    if (!OpenRoom(&r)) return;
    for (int index = 0; index < r.ctrlCount; ++index) {
        Controller k;
        if (!OpenController(r, index, &k)) continue;
        k.c.step = 256;
        k.c.elapsed = 0;
        k.c.head = (k.c.head & ~0xFFu) | kCtrlReset;
        k.c.position &= 0xFF;
        Store(r, k);
        // Shows the first picture at once, as a disabled controller is passed over by
        // Render_StepGroupAnimations. Layers of the other slots keep their state.
        ShowLayer(r, k.slots[0].entry, true);
    }
}

// ---- Layer commands ----

void Render_SetEntryVisible(int32_t index, int32_t enabled) {
    // The flag lasts until something changes it again; a controller that steps through this layer
    // does so at its next step.
    GeomEntry* e = Layer(index);
    if (!e) return;
    if (enabled) {
        e->head |= kLayerVisible;
    } else {
        e->head &= ~kLayerVisible;
    }
}

void Render_SetEntryScrolled(int32_t index, int32_t enabled, int32_t sx, int32_t sy) {
    GeomEntry* e = Layer(index);
    if (!e) return;
    if (!enabled) {
        // The offset already reached stays; it does not go back to the base.
        e->head &= ~kLayerWraps;
        return;
    }
    e->head |= kLayerWraps;
    // Speeds come in 1/65536 pixel and are kept in 1/256: 0x10000 becomes 256, one pixel per step.
    // Parallax uses the same fields, so the later of the two commands wins.
    e->speedX = static_cast<int16_t>(sx >> 8);
    e->speedY = static_cast<int16_t>(sy >> 8);
}

void Render_SetEntryMirrored(int32_t index, int32_t enabled, int32_t fx, int32_t fy) {
    GeomEntry* e = Layer(index);
    if (!e) return;
    if (!enabled) {
        e->head &= ~kLayerParallax;
        return;
    }
    e->head |= kLayerParallax;
    // The factor says how far the layer moves on the screen with the camera. 0x10000 stores 0, so
    // it moves with the room; 0 stores 256, which cancels the camera and holds the layer still on
    // screen; 0x8000 stores 128, halfway.
    e->speedX = static_cast<int16_t>((int64_t(0x10000) - fx) >> 8);
    e->speedY = static_cast<int16_t>((int64_t(0x10000) - fy) >> 8);
}

void Render_SetEntryPosition(int32_t index, int32_t x, int32_t y) {
    GeomEntry* e = Layer(index);
    if (!e) return;
    // Base and current offset are set together, so that a parallax layer, rebuilt from its base,
    // does not jump back at the next scroll step.
    e->base_x = e->scr_x = static_cast<uint16_t>(x);
    e->base_y = e->scr_y = static_cast<uint16_t>(y);
    g_GeomScroll.flags |= kViewChanged;
}

// x and y are added to the base offset, not the current one, so repeated calls do not add up. The
// result is held within the layer's bounds.
void Render_TransformPoint(GeomScrollEntry* entry, int32_t x, int32_t y, int32_t depth) {
    if (!entry) return;
    const GeomCoordinateBounds& b = entry->bounds;
    entry->scr_x = static_cast<uint16_t>(Clamp(S16(entry->base_x) + x, b.minX, b.maxX));
    entry->scr_y = static_cast<uint16_t>(Clamp(S16(entry->base_y) + y, b.minY, b.maxY));
    // The top 12 bits of `head` hold the layer's rest depth and stay untouched; the sum goes to
    // bits 8-19, which drawing reads. A rest depth of 0x100 moved by 0x20 gives 0x120, and sums
    // beyond 0xFFF wrap around.
    const uint32_t layerDepth = (uint32_t(depth) + (entry->head >> 20)) & 0xFFF;
    entry->head = (entry->head & ~0xFFF00u) | layerDepth << 8;
}

void Render_ClipPoint(int32_t x, int32_t y, int32_t z) {
    GeomState* h = static_cast<GeomState*>(g_GameState.geometry_state);
    if (!h) return;
    // Changes only the source offset; tiles follow when Render_BuildMeshList next works out the
    // output offset.
    h->disp_src_x = static_cast<uint16_t>(Clamp(x + S16(h->clip_offset_x), h->clip_min_x, h->clip_max_x));
    h->disp_src_y = static_cast<uint16_t>(Clamp(y + S16(h->clip_offset_y), h->clip_min_y, h->clip_max_y));
    // Replaces the room's base depth outright, including the value Render_StepFade leaves there
    // when it ends.
    h->field26 = static_cast<uint16_t>(z + h->depth_offset);
}

// ---- Controller commands ----
// An index outside the room's controllers, or a slot outside the
// controller's, leaves everything as it is.

void Menu_SetSlotEntry(int32_t index, int32_t start, int32_t stop) {
    Room r;
    Controller k;
    if (!OpenRoom(&r) || !OpenController(r, index, &k)) return;
    // Both slots are checked before anything is changed, so a bad pair cannot leave the controller
    // half set.
    if (start < 0 || uint32_t(start) >= k.count || stop < 0 || uint32_t(stop) >= k.count) return;
    k.c.elapsed = 0;
    k.c.head |= kCtrlEnabled | kCtrlRunning;
    k.SetSlot(uint32_t(start));
    // This overwrites the slot's duration in the block. The step that reaches the mark sets it to
    // 0, not to its former value.
    k.slots[stop].duration = -1;
    // Turns the step towards the stop slot without changing its size: from 5 to 2, a step of 256
    // becomes -256. With equal slots the direction is kept and the run ends on the first step.
    if ((stop > start && k.c.step < 0) || (stop < start && k.c.step > 0)) k.c.step = static_cast<int16_t>(-k.c.step);
    Store(r, k);
}

void Render_SetEntryLimit(int32_t index, int32_t slot) {
    Room r;
    Controller k;
    if (!OpenRoom(&r) || !OpenController(r, index, &k)) return;
    if (slot < 0 || uint32_t(slot) >= k.count) return;
    k.SetSlot(uint32_t(slot));
    // The running flag is left alone: a controller neither running nor set to keep animating waits
    // at the new slot until one of the two is set.
    k.c.head |= kCtrlEnabled;
    k.c.elapsed = 0;
    Store(r, k);
}

// Slot, fraction and elapsed time are kept, so switching on again resumes where it stopped.
// Clearing the enable bit also halts a controller that keeps animating.
void Render_SetFlagSlot(int32_t index, int32_t on) {
    Room r;
    Controller k;
    if (!OpenRoom(&r) || !OpenController(r, index, &k)) return;
    if (on) {
        k.c.head |= kCtrlEnabled | kCtrlRunning;
    } else {
        k.c.head &= ~(kCtrlEnabled | kCtrlRunning);
    }
    Store(r, k);
}

void Render_SetEntryFlags(int32_t index, int32_t bits) {
    Room r;
    Controller k;
    if (!OpenRoom(&r) || !OpenController(r, index, &k)) return;
    k.c.head |= uint32_t(bits) & kCtrlCommandBits;
    Store(r, k);
}

void Render_ClearEntryFlags(int32_t index, int32_t bits) {
    Room r;
    Controller k;
    if (!OpenRoom(&r) || !OpenController(r, index, &k)) return;
    k.c.head &= ~(uint32_t(bits) & kCtrlCommandBits);
    Store(r, k);
}

void Render_SetEntryField8(int32_t index, int32_t value) {
    Room r;
    Controller k;
    if (!OpenRoom(&r) || !OpenController(r, index, &k)) return;
    // From 1/65536 to 1/256 slots: 0x18000 is stored as 384, one and a half slots per advance. A
    // negative value plays backwards.
    k.c.step = static_cast<int16_t>(value >> 8);
    Store(r, k);
}

void Render_SetEntrySlotValue(int32_t index, int32_t slot, int32_t value) {
    Room r;
    Controller k;
    if (!OpenRoom(&r) || !OpenController(r, index, &k)) return;
    if (slot < 0 || uint32_t(slot) >= k.count) return;
    // Written straight into the block, so no Store is needed. The value is cut to a signed byte:
    // 127 is the longest duration, and a negative result is a stop mark.
    k.slots[slot].duration = static_cast<int8_t>(value);
}

void Render_FillEntrySlotValues(int32_t index, int32_t value) {
    Room r;
    Controller k;
    if (!OpenRoom(&r) || !OpenController(r, index, &k)) return;
    // A negative value here marks all slots, so the animation stops at each one it reaches.
    for (uint32_t s = 0; s < k.count; ++s) k.slots[s].duration = static_cast<int8_t>(value);
}

int32_t Render_GetEntryField6(int32_t index) {
    Room r;
    Controller k;
    if (!OpenRoom(&r) || !OpenController(r, index, &k)) return -1;
    // The whole slot number without its fraction; the -1 above cannot be mistaken for it.
    return static_cast<int32_t>(k.Frame());
}

// ---- Dimming and darkening ----

int Render_BeginSceneLoad() {
    int32_t& flags = g_GeomScroll.flags;
    // Each call switches between dimmed and normal; the painting itself is left to
    // Render_ApplyScreenTint.
    if (flags & kDimmed) {
        flags = (flags & ~kDimmed) | kDimApply;
    } else {
        flags |= kDimApply | kDimmed;
    }
    // Restarts the two-frame count, so a call during an unfinished repaint still gets both buffers
    // painted at the new level.
    flags = (flags & ~kDimSecondFrame) | kDimFirstFrame;
    return 0;
}

// Paints the current buffer on two calls in a row and then switches itself off. It relies on the
// draw slot changing between them; otherwise one buffer would keep the old level.
void Render_ApplyScreenTint() {
    int32_t& flags = g_GeomScroll.flags;
    if (!(flags & kDimApply)) return;
    PaintTiles((flags & kDimmed) ? static_cast<uint8_t>(g_GeomScroll.position.meshTintLevel) : kNeutralColour);
    if (flags & kDimFirstFrame) {
        flags = (flags & ~kDimFirstFrame) | kDimSecondFrame;
    } else if (flags & kDimSecondFrame) {
        flags &= ~(kDimApply | kDimSecondFrame);
    }
}

void Render_StartFadeIn(int32_t frames) {
    RenderTintState& tint = g_GeomScroll.position.tint;
    // The step divides by count - 1, and the count is a byte.
    tint.fadeFrameCount = static_cast<uint8_t>(Clamp(frames, kShortestDarkening, kLongestDarkening));
    // Starting again during or after a darkening begins from full brightness.
    tint.fadeFrameCounter = 0;
    g_GeomScroll.flags = (g_GeomScroll.flags & ~kDarkened) | kDarkening;
}

void Render_StepFade() {
    if (!(g_GeomScroll.flags & kDarkening)) return;
    RenderTintState& tint = g_GeomScroll.position.tint;
    // Guards the division below when the count was never set by Render_StartFadeIn, for instance
    // after the room start has cleared it.
    const int count = tint.fadeFrameCount < kShortestDarkening ? kShortestDarkening : tint.fadeFrameCount;
    const int counter = tint.fadeFrameCounter;
    // With a count of 5 the levels are 128, 96, 64, 32 and 0: the division by count - 1 makes the
    // last step reach exactly black.
    PaintTiles(static_cast<uint8_t>(Clamp(128 - counter * 128 / (count - 1), 0, 128)));
    tint.fadeFrameCounter = static_cast<uint8_t>(counter + 1);
    if (counter + 1 >= count) {
        g_GeomScroll.flags = (g_GeomScroll.flags & ~kDarkening) | kDarkened;
        // The last black level went to one draw buffer only, while the other still holds a
        // brighter one. The new base depth, 8176, lies above kMaxDepth, so LinkTile drops the
        // tiles of both.
        if (GeomState* h = static_cast<GeomState*>(g_GameState.geometry_state)) h->field26 = kBeyondTable;
    }
}

// ---- Helpers without callers ----

void Render_SetPrimColour(PrimObj* obj, int32_t r, int32_t g, int32_t b) {
    if (!obj || !obj->entries) return;
    // Goes over twice the count, the entries of both draw buffers; each component keeps its low 8
    // bits.
    for (int32_t i = 0; i < 2 * obj->count; ++i) {
        obj->entries[i].r = static_cast<uint8_t>(r);
        obj->entries[i].g = static_cast<uint8_t>(g);
        obj->entries[i].b = static_cast<uint8_t>(b);
    }
}

// Steps 16 along the row (forwards when ascending, else backwards). Where no
// entry lies exactly there, it takes the nearest entry further along the same
// row, else the first entry in the direction of travel of the row 16 further
// along y (the row's leftmost when ascending, its rightmost otherwise); with
// none the cursor stays. A restart, or a cursor not yet on an entry, goes to
// the top-left (ascending) or bottom-right entry.
int32_t Render_MoveGridCursor(PrimObj* obj, const uint32_t* entries, int32_t ascending, int32_t restart) {
    if (!obj || !entries || obj->count <= 0) return -1;
    const int32_t n = obj->count;
    const auto X = [&](int32_t i) { return int32_t(entries[i] >> 22); };
    const auto Y = [&](int32_t i) { return int32_t((entries[i] >> 12) & 0x3FF); };
    const int32_t dir = ascending ? 1 : -1;
    // True when (x, y) of i comes before that of j in the direction of travel.
    const auto Before = [&](int32_t i, int32_t j) {
        // x is below 1024, so the row decides first and x only within a row.
        const int64_t ki = int64_t(Y(i)) * 1024 + X(i), kj = int64_t(Y(j)) * 1024 + X(j);
        return ascending ? ki < kj : ki > kj;
    };
    int32_t next = -1;
    // An index past the end, as after switching to a shorter list, is treated like a restart.
    if (restart || g_GridCursorIndex < 0 || g_GridCursorIndex >= n) {
        next = 0;
        for (int32_t i = 1; i < n; ++i)
            if (Before(i, next)) next = i;
    } else {
        const int32_t x = g_GridCursorX, y = g_GridCursorY;
        // Three searches follow, each tried only if the one before found nothing. Ascending from
        // (32, 16), they look for (48, 16), then the nearest x above 32 on row 16, then the
        // leftmost entry of row 32.
        for (int32_t i = 0; i < n && next < 0; ++i)
            if (Y(i) == y && X(i) == x + 16 * dir) next = i;
        for (int32_t i = 0; i < n && next < 0; ++i) {
            // The nearest entry further along the row.
            if (Y(i) != y || (X(i) - x) * dir <= 0) continue;
            int32_t best = i;
            // Starting after i is enough, since the entries before it have already been refused.
            for (int32_t j = i + 1; j < n; ++j)
                if (Y(j) == y && (X(j) - x) * dir > 0 && Before(j, best)) best = j;
            next = best;
        }
        for (int32_t i = 0; i < n && next < 0; ++i) {
            if (Y(i) != y + 16 * dir) continue;
            int32_t best = i;
            for (int32_t j = i + 1; j < n; ++j)
                if (Y(j) == Y(i) && Before(j, best)) best = j;
            next = best;
        }
        // Nothing lies ahead: the saved position and the previous index stay as they are, and the
        // caller gets the current index back.
        if (next < 0) return g_GridCursorIndex;
    }
    g_GridCursorPrevious = g_GridCursorIndex;
    g_GridCursorIndex = next;
    g_GridCursorX = X(next);
    g_GridCursorY = Y(next);
    return next;
}
