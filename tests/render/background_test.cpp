// The background's tile packets as the room start builds them, their linking
// into the frame's ordering table with the layer's margins, wrap-around and
// depth range, and the two repaintings of the tiles: the dimming under menus
// and the darkening after a battle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "background_fixture.h"
#include "render/background.h"
#include "render/camera.h"
#include "render/render.h"

namespace {

using bgtest::Layer;
using bgtest::Room;
using bgtest::Tile;

// Texture word 0: CLUT row, CLUT column / 16, page y / 256, page x / 64,
// blend rate and v.
constexpr uint32_t Tex0(uint32_t row, uint32_t column16, uint32_t pageY, uint32_t pageX64, uint32_t blend,
                        uint32_t v) {
    // Fields are joined without masking, so a value too wide for its place spills into the next: a
    // row may be at most 511 (bits 0 to 8). The first tile below, Tex0(481, 3, 1, 5, 2, 0xAB),
    // gives 0xAB8587E1.
    return row | column16 << 9 | pageY << 15 | pageX64 << 16 | blend << 22 | v << 24;
}

// The bytes as hex, for readable differences.
std::string Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    std::string out;
    // Two hex digits, a space and the terminator fill this exactly.
    char hex[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", b[i]);
        out += hex;
    }
    return out;
}
std::string Bytes(const std::vector<uint8_t>& v) { return Bytes(v.data(), v.size()); }

// Adds nothing to the fixture but gives the suite its name. The fixture's SetUp and TearDown run
// around each test, so a test may change the globals saved there without restoring them.
class Background : public bgtest::Fixture {};

// Runs the steps of Start by hand, because stale fade state has to be planted between the fresh
// camera record and the building of the packets.
TEST_F(Background, TheRoomStartBuildsEveryTilePacketOfBothBuffers) {
    Room room;
    room.views = {bgtest::View{10, 30, -20, 0}};
    room.dispSrcX = 100;
    room.dispSrcY = 50;
    Layer l;
    l.scrX = 5;
    l.scrY = -3;
    // The second tile sets bit 28 of its second word, which turns its sprite command from 0x7C
    // into 0x7E; the low byte of that word is u. The first tile leaves the bit clear, so both
    // commands are covered.
    l.tiles = {Tile{16, 32, 5, Tex0(481, 3, 1, 5, 2, 0xAB), 0x12},
               Tile{0, 0, 0, Tex0(10, 0, 0, 0, 0, 0), 0xFF | 1u << 28}};
    room.layers = {l};
    block_ = bgtest::Build(room);
    // The global points into the storage of block_, so it has to be set again after each Build:
    // assigning a new block releases the old bytes.
    g_GameState.geometry_state = block_.bytes();
    Render_InitViewState(&matrix_, &distance_);
    // Leftovers of an earlier darkening: both flag bits and both counters are set here so that the
    // checks below can show them cleared.
    g_GeomScroll.flags |= 0x400 | 0x800;
    g_GeomScroll.position.tint.fadeFrameCount = 9;
    g_GeomScroll.position.tint.fadeFrameCounter = 4;
    uint8_t* end = nullptr;
    ASSERT_EQ(Render_DrawMeshList(buffer_.get(), &end), 0);

    // One layer of two tiles. The bytes per tile already cover both draw buffers and both packet
    // kinds, so the count is not doubled again for the second buffer.
    EXPECT_EQ(end, buffer_.get() + 2 * kRenderBytesPerTile);
    GeomEntry* e = block_.entry(0);
    EXPECT_EQ(e->u30, buffer_.get());
    // All tile packets come first, two tiles for each of two buffers, and the page packets follow
    // them. The fixture's tile() and page() rely on the same layout: buffer times prim_count plus
    // index.
    EXPECT_EQ(e->u34, buffer_.get() + 4 * sizeof(RenderTilePacket));
    // The camera starts at the centre of the view's bounds.
    const GeomScrollCoordinates& c = g_GeomScroll.position;
    EXPECT_EQ((std::vector<int>{c.x, c.y, c.originX, c.originY}), (std::vector<int>{20, -10, 20, -10}));
    EXPECT_EQ((std::vector<int>{c.boundsMinX, c.boundsMaxX, c.boundsMinY, c.boundsMaxY}),
              (std::vector<int>{10, 30, -20, 0}));
    // The background origin on screen: 100 - 20 + 160, 50 + 10 + 112.
    EXPECT_EQ(block_.header()->out_disp_x, 240);
    EXPECT_EQ(block_.header()->out_disp_y, 172);
    // The layer's own scroll is added to the background origin: 240 + 5 = 245 and 172 - 3 = 169.
    EXPECT_EQ((std::vector<int>{int16_t(e->disp_x), int16_t(e->disp_y)}), (std::vector<int>{245, 169}));
    // Build writes bounds of -100 to 100 and -50 to 50, so the full 16-bit range here shows that
    // the start replaces what the block held.
    EXPECT_EQ((std::vector<int>{e->bounds.minX, e->bounds.maxX, e->bounds.minY, e->bounds.maxY}),
              (std::vector<int>{-32768, 32767, -32768, 32767}));
    EXPECT_EQ(g_GeomScroll.flags & 0xC00, 0);
    EXPECT_EQ(c.tint.fadeFrameCount, 0);
    EXPECT_EQ(c.tint.fadeFrameCounter, 0);

    // Multi-byte values are little-endian. The CLUT word is row << 6 | column / 16, here 481 << 6
    // | 3 = 0x7843, stored as 43 78.
    const std::vector<uint8_t> tile0 = {
        0, 0, 0, 0, 0, 0, 0, 0,  7, 0, 0, 0, 0, 0, 0, 0,  // link, 7 words
        0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,              // no HD command
        0x50, 0x4D, 0x5A, 0x00,                           // marker
        0x80, 0x80, 0x80, 0x7C,                           // colour 128, sprite
        0x05, 0x01, 0xC9, 0x00,                           // x 16 + 245, y 32 + 169
        0x12, 0xAB, 0x43, 0x78,                           // u, v, CLUT (48, 481)
    };
    const std::vector<uint8_t> tile1 = {
        0, 0, 0, 0, 0, 0, 0, 0,  7, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0,              0x50, 0x4D, 0x5A, 0x00,  0x80, 0x80, 0x80, 0x7E,  // semi-transparent
        0xF5, 0x00, 0xA9, 0x00,  0xFF, 0x00, 0x80, 0x02,  // (245, 169), u 255, CLUT (0, 10)
    };
    // Page 8-bit, blend 2, x 320, y 256; then page 0 with blend 0.
    const std::vector<uint8_t> page0 = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xD5, 0x06, 0x00, 0xE1};
    const std::vector<uint8_t> page1 = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x06, 0x00, 0xE1};
    // Both buffers must start out identical, since the frames alternate between them and later
    // repaintings touch one buffer at a time.
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        // The header and seven words; the rest is the record's padding.
        EXPECT_EQ(Bytes(tile(0, b, 0), 44), Bytes(tile0));
        EXPECT_EQ(Bytes(tile(0, b, 1), 44), Bytes(tile1));
        EXPECT_EQ(Bytes(page(0, b, 0), 20), Bytes(page0));
        EXPECT_EQ(Bytes(page(0, b, 1), 20), Bytes(page1));
    }
}

// The expected value is the highest CLUT row used minus 479, and 0 when no row reaches 480: row
// 511 gives 32, whatever the lower rows beside it.
TEST_F(Background, OtzCountsHowFarTheTileCLUTsReachIntoTheTopRows) {
    struct Case {
        std::vector<uint32_t> rows;
        int otZ;
    } const cases[] = {{{10}, 0}, {{479}, 0}, {{480}, 1}, {{20, 511}, 32}, {{}, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.rows));
        Room room;
        Layer l;
        for (uint32_t row : k.rows) l.tiles.push_back(Tile{0, 0, 0, Tex0(row, 0, 0, 0, 0, 0), 0});
        // The empty layer comes last, so a count taken afresh for each layer would end at 0 and
        // fail the cases with high rows.
        room.layers = {l, Layer{}};
        Start(room);
        EXPECT_EQ(g_GeomScroll.position.otZ, k.otZ);
    }
}

TEST_F(Background, EachTileIsLinkedBehindItsPagePacketInFrontOfWhatTheEntryHeld) {
    Room room;
    // Three depths add up to the table entry: 10 from the block, 100 from bits 8 and up of the
    // layer's head, and the tile's own. Tiles of depth 5 land at 115, the one of depth 6 at 116.
    room.field26 = 10;
    Layer l;
    l.head = 0x02 | 100 << 8;  // layer depth 100
    l.tiles = {Tile{0, 0, 5}, Tile{16, 0, 5}, Tile{32, 0, 6}};
    room.layers = {l};
    Start(room);
    // Plays a packet that was linked before the background. AddPrim inserts at the front of the
    // entry, so whatever the background adds afterwards is drawn ahead of it.
    P_TAG sentinel{LUMO_OT_END, 0};
    AddPrim(&ot(0)[115], &sentinel);
    Render_BuildMeshList();
    // Linked later means drawn earlier: entry -> page 1 -> tile 1 -> page 0
    // -> tile 0 -> what the entry held.
    EXPECT_EQ(Linked(0, 115),
              (std::vector<void*>{page(0, 0, 1), tile(0, 0, 1), page(0, 0, 0), tile(0, 0, 0), &sentinel}));
    EXPECT_EQ(Linked(0, 116), (std::vector<void*>{page(0, 0, 2), tile(0, 0, 2)}));
    EXPECT_EQ(LinkedTiles(1).size(), 0u);  // only the current buffer
    // Only the layers of the current view are drawn, and only visible ones.
    g_GeomScroll.position.groupSelect = 1;
    // The tiles linked above would otherwise still be found. The second check below needs no
    // further clear, as this table must still be empty by then.
    ClearTables();
    Render_BuildMeshList();
    EXPECT_TRUE(LinkedTiles(0).empty());
    g_GeomScroll.position.groupSelect = 0;
    // Bit 0x02 of the head makes a layer visible. The view is set back to 0 first, so that this
    // bit alone decides the outcome.
    block_.entry(0)->head &= ~0x02u;
    Render_BuildMeshList();
    EXPECT_TRUE(LinkedTiles(0).empty());
}

// The draw slot selects both the ordering table and the set of packets. Linking the other buffer's
// packet would break its chain, because a packet holds just one link.
TEST_F(Background, TheSecondBufferDrawsItsOwnCopies) {
    Room room;
    Layer l;
    l.tiles = {Tile{0, 0, 20}};
    room.layers = {l};
    Start(room);
    g_ActiveDrawSlot = 1;
    Render_BuildMeshList();
    EXPECT_TRUE(LinkedTiles(0).empty());
    EXPECT_EQ(Linked(1, 20), (std::vector<void*>{page(0, 1, 0), tile(0, 1, 0)}));
}

// Where one tile at layer position (0, 0), or (tx, ty), is drawn, if at all.
struct Placement {
    const char* name;
    bool wide;
    // Bit 0x04 beside the visible bit makes the layer wrap; bits 8 to 19 hold the layer depth.
    uint32_t head;
    uint16_t modX, modY;
    int f, g;      // the layer's drawing origin (scroll + origin on screen)
    int tx, ty;    // the tile's position in the layer
    int depth;     // tile depth (the base depth is 0)
    // When false, the tile must not be linked at all, and x and y below are not looked at.
    bool kept;
    int x, y;
};

// Limits are tested in pairs, the last position kept and the first one dropped. A tile is 16
// pixels across, so at x -16 it has just left the picture, while at -15 one column still shows.
TEST_F(Background, TilesAreKeptInsideTheMarginsAndTheDepthRange) {
    constexpr uint32_t kWrap = 0x06;
    // Widescreen adds 112 pixels on the left and right and 16 above and below: -16 - 112 = -128
    // and 320 + 112 = 432 are the first x values dropped. For the narrow wrap, -20 is outside, and
    // one period of 320 brings it to 300. For the wrap of 500 with margin 82, -98 is outside, and
    // so is -98 + 500 = 402, which equals 320 + 82. The sum 4089 is reached once through the layer
    // depth and once by the tile alone.
    const Placement cases[] = {
        {"left edge", false, 2, 0, 0, -15, 0, 0, 0, 20, true, -15, 0},
        {"past the left edge", false, 2, 0, 0, -16, 0, 0, 0, 20, false, 0, 0},
        {"right edge", false, 2, 0, 0, 319, 0, 0, 0, 20, true, 319, 0},
        {"past the right edge", false, 2, 0, 0, 320, 0, 0, 0, 20, false, 0, 0},
        {"top edge", false, 2, 0, 0, 0, -15, 0, 0, 20, true, 0, -15},
        {"above", false, 2, 0, 0, 0, -16, 0, 0, 20, false, 0, 0},
        {"bottom edge", false, 2, 0, 0, 0, 223, 0, 0, 20, true, 0, 223},
        {"below", false, 2, 0, 0, 0, 224, 0, 0, 20, false, 0, 0},
        {"widescreen left margin", true, 2, 0, 0, -127, 0, 0, 0, 20, true, -127, 0},
        {"past the widescreen left margin", true, 2, 0, 0, -128, 0, 0, 0, 20, false, 0, 0},
        {"widescreen right margin", true, 2, 0, 0, 431, 0, 0, 0, 20, true, 431, 0},
        {"past the widescreen right margin", true, 2, 0, 0, 432, 0, 0, 0, 20, false, 0, 0},
        {"widescreen top", true, 2, 0, 0, 0, -31, 0, 0, 20, true, 0, -31},
        {"above the widescreen top", true, 2, 0, 0, 0, -32, 0, 0, 20, false, 0, 0},
        {"widescreen bottom", true, 2, 0, 0, 0, 239, 0, 0, 20, true, 0, 239},
        {"below the widescreen bottom", true, 2, 0, 0, 0, 240, 0, 0, 20, false, 0, 0},
        // A wrapping layer narrower than 334 pixels has no margin, even in
        // widescreen: its tile comes round from the right instead.
        {"narrow wrap, widescreen", true, kWrap, 320, 224, -20, 0, 0, 0, 20, true, 300, 0},
        {"narrow wrap", false, kWrap, 320, 224, -20, 0, 0, 0, 20, true, 300, 0},
        {"wide wrap keeps the margin", true, kWrap, 600, 224, -20, 0, 0, 0, 20, true, -20, 0},
        {"wrap of 500: margin 82", true, kWrap, 500, 224, -97, 0, 0, 0, 20, true, -97, 0},
        {"wrap of 500: past margin 82", true, kWrap, 500, 224, -98, 0, 0, 0, 20, false, 0, 0},
        {"wrap of 500 without widescreen", false, kWrap, 500, 224, -97, 0, 0, 0, 20, false, 0, 0},
        {"wrap downwards", false, kWrap, 320, 100, 0, -20, 0, 0, 20, true, 0, 80},
        {"wrap upwards", false, kWrap, 320, 240, 0, 200, 0, 30, 20, true, 0, -10},
        {"depth 8", false, 2, 0, 0, 0, 0, 0, 0, 8, true, 0, 0},
        {"depth 7", false, 2, 0, 0, 0, 0, 0, 0, 7, false, 0, 0},
        {"depth 4088", false, 2, 0, 0, 0, 0, 0, 0, 4088, true, 0, 0},
        {"depth 4089", false, 2 | 1 << 8, 0, 0, 0, 0, 0, 0, 4088, false, 0, 0},
        {"wrap, depth 4089", false, kWrap, 320, 224, 0, 0, 0, 0, 4089, false, 0, 0},
    };
    for (const Placement& k : cases) {
        SCOPED_TRACE(k.name);
        Room room;
        Layer l;
        l.head = k.head;
        l.modX = k.modX;
        l.modY = k.modY;
        // Camera and origin at 0: the origin on screen is (160, 112).
        l.scrX = int16_t(k.f - 160);
        l.scrY = int16_t(k.g - 112);
        l.tiles = {Tile{k.tx, k.ty, k.depth}};
        room.layers = {l};
        // Set for every case and before the start, so no case inherits the setting of the one
        // before it.
        widescreen = k.wide;
        Start(room);
        ClearTables();
        Render_BuildMeshList();
        const auto linked = LinkedTiles(0);
        // The block's own depth offset stays 0 here, so the layer and tile depths alone make up
        // the sum.
        const int depth = k.depth + int((k.head >> 8) & 0xFFF);
        // LinkedTiles searches entries 4095 down to 1, so a tile that was linked at a wrong depth
        // there would also be caught.
        if (!k.kept) {
            EXPECT_TRUE(linked.empty());
            continue;
        }
        // Has to stop the test on failure, because the next lines read the first element.
        ASSERT_EQ(linked.size(), 1u);
        EXPECT_EQ(linked[0].first, depth);
        EXPECT_EQ((std::vector<int>{linked[0].second->x, linked[0].second->y}), (std::vector<int>{k.x, k.y}));
    }
}

TEST_F(Background, AWrappingLayerDrawsFromItsOriginTakenRoundTheLayer) {
    // Layer 64 x 32 of four tiles in a row: the origin (f, g) is brought into
    // the layer's period, and each tile is moved by one period when it falls
    // outside the picture.
    Room room;
    Layer l;
    l.head = 0x06;
    // The period is larger than the 320 x 224 picture, so a tile can miss it on both sides: the
    // second tile lies at -22, and one period further at 378, and is dropped.
    l.modX = 400;
    l.modY = 240;
    l.scrX = int16_t(-150 - 160);  // f = -150 -> (400 - 150 - 320) % 400 - 400 + 320 = -150
    l.scrY = int16_t(500 - 112);   // g = 500 -> (240 + 500 - 224) % 240 - 240 + 224 = 20
    l.tiles = {Tile{0, 0, 20}, Tile{128, 0, 20}, Tile{144, 16, 20}, Tile{384, 208, 20}};
    room.layers = {l};
    Start(room);
    Render_BuildMeshList();
    std::vector<std::vector<int>> got;
    // All four tiles share one depth, and the tile linked last is drawn first, so the positions
    // come out in reverse order of the layer's tiles.
    for (const auto& [d, t] : LinkedTiles(0)) got.push_back({t->x, t->y});
    // x: 0 - 150 + 400 = 250, 128 - 150 = -22 (dropped), -6, 234; y: 20, 20, 36, 228 - 240 = -12.
    EXPECT_EQ(got, (std::vector<std::vector<int>>{{234, -12}, {-6, 36}, {250, 20}}));
    EXPECT_EQ((std::vector<int>{int16_t(block_.entry(0)->disp_x), int16_t(block_.entry(0)->disp_y)}),
              (std::vector<int>{-150, 20}));
}

// Taking the origin round the layer needs a remainder by its size, which is undefined for 0. Such
// an axis has to behave as in a layer that does not wrap, while the other axis still wraps.
TEST_F(Background, AWrappingAxisOfSizeZeroDoesNotWrap) {
    struct Case {
        const char* name;
        uint16_t modX, modY;
        int f, g;
        std::vector<std::vector<int>> drawn;  // of tiles at (0, 0), (16, 16), (400, 0)
    } const cases[] = {
        {"no width", 0, 224, -20, 0, {{-4, 16}}},
        {"no height", 320, 0, 0, -20, {{16, -4}}},
        {"neither", 0, 0, 20, -4, {{36, 12}, {20, -4}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Room room;
        Layer l;
        l.head = 0x06;
        l.modX = k.modX;
        l.modY = k.modY;
        l.scrX = int16_t(k.f - 160);
        l.scrY = int16_t(k.g - 112);
        // Each tile has its own depth, and deeper entries come first in the list. With neither
        // size set, the tile at depth 21 is therefore expected before the one at depth 20, and the
        // third, at x 420, is dropped.
        l.tiles = {Tile{0, 0, 20}, Tile{16, 16, 21}, Tile{400, 0, 22}};
        room.layers = {l};
        Start(room);
        Render_BuildMeshList();
        std::vector<std::vector<int>> got;
        for (const auto& [d, t] : LinkedTiles(0)) got.push_back({t->x, t->y});
        EXPECT_EQ(got, k.drawn);
    }
}

TEST_F(Background, AWrappingAxisOfSizeZeroScrollsWithoutWrapping) {
    Room room;
    Layer l;
    l.head = 0x06;
    l.modX = 0;
    l.modY = 0;
    l.scrX = 1000;
    l.scrY = -1000;
    // Speeds count 1/256 pixel: 0x180 is one and a half pixels a step. Two steps make exactly 3
    // pixels with no fraction left, hence 1003 and 0; the vertical speed of -1 gives -1002.
    l.speedX = 0x180;
    l.speedY = -0x100;
    room.layers = {l};
    Start(room);
    Render_ScrollEntries();
    Render_ScrollEntries();
    const GeomEntry* e = block_.entry(0);
    EXPECT_EQ((std::vector<int>{int16_t(e->scr_x), int16_t(e->scr_y), e->field20, e->field22}),
              (std::vector<int>{1003, -1002, 0, 0}));
}

TEST_F(Background, TheDimmingRepaintsBothBuffersOverTwoFrames) {
    Room room;
    Layer l;
    l.tiles = {Tile{0, 0, 20}, Tile{16, 0, 20}};
    room.layers = {l};
    Start(room);
    // Set after Start, which makes a fresh camera record.
    g_GeomScroll.position.meshTintLevel = 96;
    // Gives -1 for a tile whose three channels differ, so a repaint that misses one channel cannot
    // pass as a level.
    const auto levels = [&](int buffer) {
        std::vector<int> out;
        for (int i = 0; i < 2; ++i) {
            const RenderTilePacket* t = tile(0, buffer, i);
            out.push_back(t->r == t->g && t->g == t->b ? t->r : -1);
        }
        return out;
    };
    EXPECT_EQ(Render_BeginSceneLoad(), 0);
    // As the checks here show, 0x1000 stands while a repaint is under way and 0x2000 while the
    // target is dimmed. 0x4000 marks that the first frame is still due and 0x8000 the second:
    // 0x7000, then 0xB000, then 0x2000.
    EXPECT_EQ(g_GeomScroll.flags & 0xF000, 0x7000);
    Frame();
    EXPECT_EQ(levels(0), (std::vector<int>{96, 96}));
    EXPECT_EQ(levels(1), (std::vector<int>{128, 128}));
    EXPECT_EQ(g_GeomScroll.flags & 0xF000, 0xB000);
    // A frame repaints just the buffer of the current slot. Without this switch the second frame
    // would paint buffer 0 again and leave buffer 1 at 128.
    g_ActiveDrawSlot = 1;
    Frame();
    EXPECT_EQ(levels(1), (std::vector<int>{96, 96}));
    EXPECT_EQ(g_GeomScroll.flags & 0xF000, 0x2000);
    // Dimmed: nothing repaints until the next toggle.
    tile(0, 0, 0)->r = 7;
    g_ActiveDrawSlot = 0;
    Frame();
    EXPECT_EQ(tile(0, 0, 0)->r, 7);
    // The second toggle undims both buffers.
    Render_BeginSceneLoad();
    // The second toggle clears the dimmed bit but asks for a repaint of both buffers again, this
    // time towards 128.
    EXPECT_EQ(g_GeomScroll.flags & 0xF000, 0x5000);
    Frame();
    g_ActiveDrawSlot = 1;
    Frame();
    EXPECT_EQ(levels(0), (std::vector<int>{128, 128}));
    EXPECT_EQ(levels(1), (std::vector<int>{128, 128}));
    EXPECT_EQ(g_GeomScroll.flags & 0xF000, 0);
}

TEST_F(Background, TogglingTheDimmingTwiceBeforeAFrameLeaves128OnBothBuffers) {
    Room room;
    Layer l;
    l.tiles = {Tile{0, 0, 20}};
    room.layers = {l};
    Start(room);
    // Packets are built at 128, so a toggle that merely cancelled the first would look right by
    // accident. Starting from 50 proves that the repaint really ran on both buffers.
    for (int b = 0; b < 2; ++b) tile(0, b, 0)->r = tile(0, b, 0)->g = tile(0, b, 0)->b = 50;
    Render_BeginSceneLoad();
    Render_BeginSceneLoad();
    Frame();
    g_ActiveDrawSlot = 1;
    Frame();
    for (int b = 0; b < 2; ++b) {
        const RenderTilePacket* t = tile(0, b, 0);
        EXPECT_EQ((std::vector<int>{t->r, t->g, t->b}), (std::vector<int>{128, 128, 128})) << b;
    }
    EXPECT_EQ(g_GeomScroll.flags & 0xF000, 0);
}

// Three frames hold two equal steps from 128 to 0, so the levels are 128, 64 and 0.
TEST_F(Background, TheDarkeningFadesTheTilesThenMovesThemBeyondTheTable) {
    Room room;
    room.field26 = 100;
    Layer l;
    l.tiles = {Tile{0, 0, 20}};
    room.layers = {l};
    Start(room);
    Render_StartFadeIn(3);
    EXPECT_EQ(g_GeomScroll.flags & 0xC00, 0x400);
    std::vector<int> levels;
    for (int frame = 0; frame < 3; ++frame) {
        g_ActiveDrawSlot = frame & 1;
        Frame();
        levels.push_back(tile(0, frame & 1, 0)->r);
        // The tile is still linked in the last frame, because Frame builds the mesh list before it
        // runs the fade step; the new depth offset takes effect one frame later.
        EXPECT_EQ(LinkedTiles(frame & 1).size(), 1u) << frame;
    }
    EXPECT_EQ(levels, (std::vector<int>{128, 64, 0}));
    EXPECT_EQ(g_GeomScroll.flags & 0xC00, 0x800);
    // With this offset the tile's depth becomes 0x1FF0 + 20 = 8196, far over the limit of 4088, so
    // the usual depth check drops it.
    EXPECT_EQ(block_.header()->field26, 0x1FF0);
    // Buffer 1 was last painted in the middle frame, at 64. It keeps that level, which shows that
    // the fade stopped repainting.
    g_ActiveDrawSlot = 1;
    Frame();
    EXPECT_TRUE(LinkedTiles(1).empty());
    EXPECT_EQ(tile(0, 1, 0)->r, 64);  // no longer repainted
}

// The fade must show both 128 and 0, which takes two frames at least; requests outside 2 to 255
// are brought to the nearer limit.
TEST_F(Background, TheDarkeningLastsAtLeastTwoFramesAndAtMost255) {
    struct Case {
        int32_t frames;
        int count;
    } const cases[] = {{-5, 2}, {0, 2}, {1, 2}, {2, 2}, {60, 60}, {255, 255}, {256, 255}, {1000, 255}};
    Room room;
    Layer l;
    l.tiles = {Tile{0, 0, 20}};
    room.layers = {l};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.frames);
        // Needed for each case: a finished fade leaves its flag, the dark tiles and the changed
        // depth offset behind.
        Start(room);
        Render_StartFadeIn(k.frames);
        EXPECT_EQ(g_GeomScroll.position.tint.fadeFrameCount, k.count);
        std::vector<int> levels;
        int frames = 0;
        // The limit of 300 lies above the longest fade of 255 frames and ends the loop if the flag
        // is never cleared.
        while ((g_GeomScroll.flags & 0x400) && frames < 300) {
            g_ActiveDrawSlot = frames & 1;
            Frame();
            levels.push_back(tile(0, frames & 1, 0)->r);
            ++frames;
        }
        EXPECT_EQ(frames, k.count);
        EXPECT_EQ(levels.front(), 128);
        EXPECT_EQ(levels.back(), 0);
    }
}

TEST_F(Background, StepsWithoutTheirFlagChangeNothing) {
    // The frame update calls both every frame.
    Room room;
    Layer l;
    l.tiles = {Tile{0, 0, 20}};
    room.layers = {l};
    Start(room);
    // A level that neither step would produce here by itself, so any repaint shows.
    tile(0, 0, 0)->r = 9;
    const int32_t flags = g_GeomScroll.flags;
    Render_StepFade();
    Render_ApplyScreenTint();
    EXPECT_EQ(tile(0, 0, 0)->r, 9);
    EXPECT_EQ(g_GeomScroll.flags, flags);
    EXPECT_EQ(g_GeomScroll.position.tint.fadeFrameCounter, 0);
}

TEST_F(Background, TheRoomStartNeverWritesPastTheBackgroundBuffer) {
    // Layers may share tile data, so the block itself can name more tiles
    // than the buffer holds.
    Room room;
    Layer big;
    big.tiles.assign(40000, Tile{0, 0, 20});
    Layer shared;
    // The layer names the 40000 tiles of layer 0 again without adding tile data, but it needs
    // packets of its own. At 144 bytes a tile, two such layers want 11520000 bytes, more than the
    // 8388608 available.
    shared.shareTilesOf = 0;
    room.layers = {big, shared};
    block_ = bgtest::Build(room);
    g_GameState.geometry_state = block_.bytes();
    Render_InitViewState(&matrix_, &distance_);
    uint8_t* end = nullptr;
    EXPECT_EQ(Render_DrawMeshList(buffer_.get(), &end), -18);
    // The layer that does not fit must keep a null packet pointer, not one reaching past the
    // buffer.
    EXPECT_EQ(block_.entry(1)->u30, nullptr);

    // Exactly full is fine.
    Room full;
    Layer most;
    most.tiles.assign(40000, Tile{0, 0, 20});
    Layer rest;
    rest.shareTilesOf = 0;
    // This leaves 32 bytes of the 8 MiB unused, so not even one more tile would fit.
    rest.tileCount = 18254;  // 58254 tiles of 144 bytes: 8388576 bytes
    full.layers = {most, rest};
    // The camera record made above still serves, because both rooms have the same single default
    // view.
    block_ = bgtest::Build(full);
    g_GameState.geometry_state = block_.bytes();
    ASSERT_EQ(Render_DrawMeshList(buffer_.get(), &end), 0);
    EXPECT_EQ(end - buffer_.get(), 8388576);
}

TEST_F(Background, TheRoomStartNeedsAGeometryBlockABufferAndTheStartingView) {
    uint8_t* end = nullptr;
    g_GameState.geometry_state = nullptr;
    EXPECT_EQ(Render_DrawMeshList(buffer_.get(), &end), -18);
    Room room;
    room.layers = {Layer{}};
    block_ = bgtest::Build(room);
    g_GameState.geometry_state = block_.bytes();
    // Makes the start valid again, so that the null buffer is the one thing wrong in the next
    // call. The view number is changed only after it, as a fresh record would set that back.
    Render_InitViewState(&matrix_, &distance_);
    EXPECT_EQ(Render_DrawMeshList(nullptr, &end), -18);
    g_GeomScroll.position.groupSelect = 1;  // the table holds one view
    EXPECT_EQ(Render_DrawMeshList(buffer_.get(), &end), -18);
}

TEST_F(Background, DrawingWithoutARoomStartOrTablesDoesNothing) {
    Room room;
    Layer l;
    l.tiles = {Tile{0, 0, 20}};
    room.layers = {l};
    // Built but not started: the layer already counts one tile while its packet pointers are null,
    // so drawing cannot go by the count alone.
    block_ = bgtest::Build(room);
    g_GameState.geometry_state = block_.bytes();
    Render_BuildMeshList();  // no packets yet
    Render_StepFade();
    EXPECT_TRUE(LinkedTiles(0).empty());
    Start(room);
    g_GameState.render_buffers.ordering[0] = nullptr;
    Render_BuildMeshList();
    // Put back so that the calls below meet a missing geometry block and nothing else. LinkedTiles
    // reads the fixture's own table and does not depend on this global.
    g_GameState.render_buffers.ordering[0] = ot(0);
    EXPECT_TRUE(LinkedTiles(0).empty());
    // With no block there is no header to read, so each of the four calls has to return early;
    // getting through them without a crash is the main check.
    g_GameState.geometry_state = nullptr;
    Render_BuildMeshList();
    Render_ScrollEntries();
    Render_StepGroupAnimations();
    Render_ResetAllEntries();
    EXPECT_TRUE(LinkedTiles(0).empty());
}

}  // namespace
