// Widescreen: the cover the background tiles leave in the renderer's copy of
// video memory, the picture span derived from it and handed to the renderer,
// the field-layer and centred-overlay markers with their GPU commands, and
// how the GPU draws a background tile packet.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../command_fixture.h"
#include "../long_runs.h"
#include "../scratch_dir.h"
#include "headless_gpu.h"
#include "libgpu/libgpu.h"
#include "platform/render/video_settings.h"
#include "platform/render/widescreen.h"
#include "render/background.h"
#include "render/render.h"
#include "render/widescreen.h"

namespace widescreentest {
namespace {

// The value both of the renderer's picture records are reset to. Record() finds no display buffer
// in a reset record, so a record found later must come from a commit made since.
constexpr WidescreenPicture kNoPicture{-1, 0, 0, 0, false, false, 0.0f, 0.0f, 0};
constexpr int kVramW = 1024, kVramH = 512;
constexpr int kEntries = 4096;

// Colours are 15-bit words with 5 bits a channel, red lowest. A texel is lit once one channel
// reaches 3, so 2, 2, 2 is the brightest grey that still counts as dark.
constexpr uint16_t kDark1 = 0x0421;  // 1, 1, 1
constexpr uint16_t kDark2 = 0x0842;  // 2, 2, 2: still dark
// The mask bit makes the word non-zero, so this texel is drawn although its colour is black. A
// zero word is not drawn at all.
constexpr uint16_t kMaskedBlack = 0x8000;
constexpr uint16_t kRed = 0x001F, kBlue = 0x7C00, kWhite = 0x7FFF;
constexpr uint16_t kGreen3 = 0x0060, kRed3 = 0x0003;  // 3 in one channel: lit

// Builds the draw-mode command that carries a texture page. Page(1, 640, 0) gets 0x8A from
// GetTPage (depth 1 in bits 7-8, 640 / 64 = 10 in the low bits) and becomes 0xE100068A.
uint32_t Page(int depth, int x, int y) { return (GetTPage(depth, 0, x, y) & 0x9FF) | 0xE1000600u; }

// A camera that has a fresh sub-pixel value, or none, and counts the asks.
int g_subpixelAsked = 0;
// Both the answer of the fake camera and the switch for its values: 0 gives a zero shift, anything
// else gives 0.5, -1.25. The camera x of 77 is written either way.
int32_t g_subpixelFresh = 0;
int32_t FakeSubpixel(float* dx, float* dy, int32_t* camera_x) {
    g_subpixelAsked++;
    *dx = g_subpixelFresh ? 0.5f : 0.0f;
    *dy = g_subpixelFresh ? -1.25f : 0.0f;
    *camera_x = 77;
    return g_subpixelFresh;
}

// The widescreen switch, the picture records, the two marker flags, the covers and the camera
// source are all global, so the fixture resets them around every test. Video memory is prepared in
// vram_ and reaches the renderer through UploadVram().
class WidescreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        rendertest::UseSoftwareRasterizer();
        Lumo_VideoSetWidescreen(1);
        ResetRenderer();
        ClearCovers();
        vram_.assign(size_t(kVramW) * kVramH, 0);
        g_subpixelAsked = 0;
        g_subpixelFresh = 0;
        Render_SetCameraSubpixelSourceForTest(FakeSubpixel);
    }
    void TearDown() override {
        Render_SetCameraSubpixelSourceForTest(nullptr);
        ClearCovers();
        Lumo_VideoSetWidescreen(0);
        ResetRenderer();
        Lumo_GpuSetVramCopy(0);
    }

    // Tests that look for a new record call this first, otherwise a record from an earlier commit
    // for the same row would pass for the new one.
    static void ResetRenderer() {
        ws_picture[0] = ws_picture[1] = kNoPicture;
        ws_field = ws_centred = false;
    }
    // A commit for row -1 hands nothing to the renderer but still empties the cover and drops a
    // field shift waiting for that buffer, which makes it usable as a plain reset.
    static void ClearCovers() {
        for (int slot = 0; slot < 2; slot++) Render_CommitWidescreenPicture(slot, -1);
    }
    // The renderer's record of the display buffer at row `y`, or null.
    static const WidescreenPicture* Record(int y) {
        // Row -1 means that there is no display buffer. It must not match a record, not even one
        // that was reset.
        if (y < 0) return nullptr;
        for (const WidescreenPicture& p : ws_picture)
            if (p.y == y) return &p;
        return nullptr;
    }

    // Changes the local image alone: nothing reads the word until UploadVram() sends the whole
    // image, so a test must upload after its last Put() and before its first AddTile().
    void Put(int x, int y, uint16_t word) { vram_[size_t(y) * kVramW + size_t(x)] = word; }
    void UploadVram() { rendertest::Upload(0, 0, kVramW, kVramH, vram_.data()); }

    // The position goes in twice, as arguments and inside the packet, and both must agree. The two
    // packets live on the stack, so they are gone once the call returns; a test may then change
    // video memory and add another tile.
    static void AddTile(int slot, int x, int y, uint16_t clut, int u, int v, uint32_t page) {
        RenderTilePacket tile{};
        tile.length = 7;
        tile.packed_marker = kRenderTileMarker;
        tile.r = tile.g = tile.b = 128;
        tile.code = 0x7C;
        tile.x = static_cast<int16_t>(x);
        tile.y = static_cast<int16_t>(y);
        tile.u = static_cast<uint8_t>(u);
        tile.v = static_cast<uint8_t>(v);
        tile.clut = clut;
        RenderTexturePagePacket pg{};
        pg.length = 1;
        pg.command = page;
        Render_AddWidescreenTile(slot, x, y, &tile, &pg);
    }

    // Screen columns x..x+15 as band `band` of the cover shows them: '-'
    // nothing drawn, 'd' drawn, 'L' drawn and lit ('l' lit, not drawn).
    static std::string Columns(int slot, int x, int band) {
        // The cover's tables start at screen column -112, so column -40 is index 72. The caller
        // must keep x..x+15 within -112..431, as nothing here checks the index.
        const WidescreenCover* c = Render_GetWidescreenCover(slot);
        std::string s;
        for (int i = 0; i < 16; i++) {
            const int k = x + i - kWidescreenCoverLeft;
            const bool drawn = c->bands[k] & (1 << band), lit = c->lit[k] & (1 << band);
            s += lit ? (drawn ? 'L' : 'l') : (drawn ? 'd' : '-');
        }
        return s;
    }

    // The start values are no possible span, so a result that is not written shows up as 1000 or
    // -1000 instead of passing for a real edge.
    static std::pair<int, int> Span(int slot) {
        int32_t left = 1000, right = -1000;
        Render_GetWidescreenPicture(slot, &left, &right);
        return {left, right};
    }

    std::vector<uint16_t> vram_;
};

// ------------------------------------------------------------ the cover --

// The test picture, by column: 0 empty; 1 dark, then lit below; 2 lit at
// the top; 3 dark, then white below; 4 black with the mask bit, then white;
// 5 lit in the last row only; 6 red 3 (lit); 7-11 empty; 12 dark 2 only.
struct PictureTexel {
    int i, r;
    uint16_t c;
};
// Lists just the texels that are not empty; the caller starts from a zeroed 16 x 16 picture.
// Column 3 is filled in all 16 rows, dark in rows 0-9 and white in rows 10-15.
std::vector<PictureTexel> TestPicture() {
    std::vector<PictureTexel> t = {{1, 5, kDark1}, {1, 9, kRed},     {2, 0, kBlue},   {4, 3, kMaskedBlack},
                                   {4, 8, kWhite}, {5, 15, kGreen3}, {6, 7, kRed3},   {12, 0, kDark2}};
    for (int r = 0; r < 16; r++) t.push_back({3, r, r < 10 ? kDark2 : kWhite});
    return t;
}
// The CLUT of the indexed forms; index 0 is a drawn colour and the empty
// texels take index 4.
const uint16_t kPalette[] = {kDark2, kDark1, kRed, kBlue, 0, kWhite, kMaskedBlack, kGreen3, kRed3};
// Every colour of the test picture, including the empty word 0, has to be in kPalette: a result of
// -1 would set all the bits of the packed word. The nine indices 0-8 also fit the 4 bits of the
// smallest depth.
int PaletteIndex(uint16_t c) {
    for (int k = 0; k < 9; k++)
        if (kPalette[k] == c) return k;
    return -1;
}

// The same picture is stored in three depths and must give the same columns. Columns 7-11 hold no
// texel but lie between drawn columns 1 and 12, so they are expected as drawn and unlit; columns 0
// and 13-15 lie outside that range and stay empty.
TEST_F(WidescreenTest, ColumnsAreReadThroughEveryTextureDepth) {
    struct Depth {
        const char* name;
        int depth, page_x, page_y, u, v, clut_x, clut_y;
    } depths[] = {
        {"15-bit", 2, 128, 0, 32, 16, 0, 0},
        {"8-bit", 1, 320, 256, 64, 100, 0, 300},
        {"4-bit", 0, 448, 0, 16, 200, 496, 480},
    };
    // Tiles inside the screen (x 1..303) stop a column at its first drawn
    // texel: the walk outwards never reads their columns.
    struct Place {
        int x;
        const char* columns;
    } places[] = {
        {-40, "-LLLLLLdddddd---"}, {0, "-LLLLLLdddddd---"},   {1, "-dLddLLdddddd---"},
        {303, "-dLddLLdddddd---"}, {304, "-LLLLLLdddddd---"}, {400, "-LLLLLLdddddd---"},
    };
    for (const Depth& d : depths) {
        SCOPED_TRACE(d.name);
        uint16_t texels[16][16] = {};
        for (const PictureTexel& t : TestPicture()) texels[t.r][t.i] = t.c;
        for (int r = 0; r < 16; r++) {
            for (int i = 0; i < 16; i++) {
                const int u = d.u + i, y = d.page_y + d.v + r;
                const int index = PaletteIndex(texels[r][i]);
                if (d.depth == 2) {
                    // At 15 bits a texel is one word and holds its colour itself, so the CLUT
                    // given for this depth plays no part in the result.
                    Put(d.page_x + u, y, texels[r][i]);
                } else if (d.depth == 1) {
                    // Two texels share a word, the even u in the low byte. Row 9 has an empty
                    // texel (index 4) and then red (index 2): u 64 and 65 both fall on word 320 +
                    // 32, which becomes 0x0204. The OR relies on the word being zero before, as
                    // SetUp leaves it.
                    uint16_t& w = vram_[size_t(y) * kVramW + size_t(d.page_x + u / 2)];
                    w = static_cast<uint16_t>(w | index << (u % 2 * 8));
                } else {
                    // Four texels share a word, the lowest u in the lowest nibble: u 18 goes to
                    // word 448 + 4, shifted left by 8.
                    uint16_t& w = vram_[size_t(y) * kVramW + size_t(d.page_x + u / 4)];
                    w = static_cast<uint16_t>(w | index << (u % 4 * 4));
                }
            }
        }
        for (int k = 0; k < 9; k++) Put(d.clut_x + k, d.clut_y, kPalette[k]);
        UploadVram();
        // Positions 0 and 304 are the innermost ones that touch the screen's edge columns: a tile
        // at 304 ends on column 319, one at 303 on 318. The walk outwards starts at those edges,
        // so tiles from 0 outwards and from 304 outwards have their columns read in full.
        for (const Place& p : places) {
            AddTile(0, p.x, 48, GetClut(d.clut_x, d.clut_y), d.u, d.v, Page(d.depth, d.page_x, d.page_y));
            // A tile at y 48 covers rows 48-63 and with them row 56, the middle of band 3.
            EXPECT_EQ(Columns(0, p.x, 3), p.columns) << "tile at x " << p.x;
            // Tiles add up in a cover, and the places overlap: without this the tile at x 1 would
            // be read together with the one at x 0.
            ClearCovers();
        }
    }
}

// Textures wrap at 256 texels inside their page and video memory wraps at
// 1024 x 512, as on the GPU: a page at x 960, u past 255, a CLUT that runs
// past the end of its row.
TEST_F(WidescreenTest, TexturesWrapAsOnTheGpu) {
    struct Word {
        int x, y;
        uint16_t value;
    };
    // Each case sets a few words and leaves the rest zero. Index 0 then leads to an empty colour,
    // so the two texels placed are the outermost drawn columns. A wrong wrap would read zero words
    // and lose one end of the pattern.
    struct Case {
        const char* name;
        uint32_t page;
        int clut_x, clut_y, u, v;
        std::vector<Word> words;
        const char* columns;
    } cases[] = {
        // Texel (2, 0): u 252 -> word 960 + 126 = 1086 -> 62, row 256 + 250;
        // texel (13, 15): u 263 -> 7, v 265 -> 9 -> word 963 (high byte), row 265.
        {"8-bit page at x 960, u and v past 255", Page(1, 960, 256), 0, 490, 250, 250,
         {{62, 506, 0x0001}, {963, 265, 0x0100}, {1, 490, kWhite}},
         "--LddddddddddL--"},
        // Index 20 of a CLUT at x 1008 is at x 1028 -> 4 of the same row.
        {"CLUT at the end of its row", Page(1, 512, 0), 1008, 470, 0, 0,
         {{513, 0, 20 << 8}, {516, 4, 5 << 8}, {4, 470, kWhite}, {1013, 470, kDark1}},
         "---Ldddddd------"},
        // Texel (1, 2): u 253 -> word 192 + 63, nibble 1; texel (10, 0): u
        // 262 -> 6 -> word 193, nibble 2.
        {"4-bit page, u past 255", Page(0, 192, 0), 32, 500, 252, 40,
         {{255, 42, 0x0010}, {193, 40, 0x0100}, {33, 500, kWhite}},
         "-LddddddddL-----"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vram_.assign(vram_.size(), 0);
        for (const Word& w : c.words) Put(w.x, w.y, w.value);
        UploadVram();
        // At x -64 the tile lies outside the screen, so its columns are read to the bottom; the
        // first case needs that, as its second texel is in row 15.
        AddTile(0, -64, 16, GetClut(c.clut_x, c.clut_y), c.u, c.v, c.page);
        EXPECT_EQ(Columns(0, -64, 1), c.columns);
        ClearCovers();
    }
}

// Without the texture's words the tile counts as drawn and lit in every
// column; words the tile does not read do not matter.
TEST_F(WidescreenTest, UnreadableTexturesCountAsLitEverywhere) {
    // The tile reads words 640-647 of rows 0-15 and, as all its texels are index 0, the CLUT word
    // at (0, 400) alone. Drawing at (644, 7) or (0, 400) therefore spoils it. Drawing from word
    // 648 or from CLUT entry 16 does not, although entry 16 belongs to the same CLUT.
    struct Case {
        const char* name;
        void (*prepare)();
        int depth;
        const char* columns;
    } cases[] = {
        {"readable and empty", [] {}, 1, "----------------"},
        {"copy off", [] { Lumo_GpuSetVramCopy(0); }, 1, "LLLLLLLLLLLLLLLL"},
        {"24-bit page", [] {}, 3, "LLLLLLLLLLLLLLLL"},
        {"a texel word not known", [] { rendertest::DrawInto(644, 7, 1, 1); }, 1, "LLLLLLLLLLLLLLLL"},
        {"the CLUT not known", [] { rendertest::DrawInto(0, 400, 1, 1); }, 1, "LLLLLLLLLLLLLLLL"},
        {"words it does not read", [] {
             rendertest::DrawInto(648, 0, 8, 16);
             rendertest::DrawInto(16, 400, 8, 1);
         },
         1, "----------------"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Switching the copy off and on and uploading again makes every word known, whatever the
        // case before drew over or switched off.
        Lumo_GpuSetVramCopy(0);
        Lumo_GpuSetVramCopy(1);
        UploadVram();
        c.prepare();
        AddTile(0, 400, 100, GetClut(0, 400), 0, 0, Page(c.depth, 640, 0));
        EXPECT_EQ(Columns(0, 400, 6), c.columns);
        // A tile is counted even when its texture turns out to be empty or cannot be read.
        EXPECT_EQ(Render_GetWidescreenCover(0)->tiles, 1);
        ClearCovers();
    }
}

// A tile belongs to the bands whose middle row (16b + 8) it covers; only
// columns -112..431 are kept, but every tile counts.
TEST_F(WidescreenTest, TilesFallIntoTheBandsOfTheirMiddleRows) {
    // With the copy off each tile counts as lit in all its columns, so the results depend on
    // position alone and no texture is needed.
    Lumo_GpuSetVramCopy(0);
    struct Case {
        int y;
        uint16_t bands;
    } cases[] = {{-8, 0},       {-7, 1 << 0},  {0, 1 << 0},  {8, 1 << 0},   {9, 1 << 1},
                 {24, 1 << 1},  {25, 1 << 2},  {216, 1 << 13}, {217, 0}};
    // A tile has 16 rows and the middle rows are 16 apart, so it covers at most one. At y 8 it
    // spans rows 8-23 and takes row 8, band 0; at y 9 it spans 9-24 and takes row 24, band 1. At y
    // 217 it would reach row 232, but the 14 bands end with middle row 216.
    for (const Case& c : cases) {
        AddTile(1, 100, c.y, 0, 0, 0, Page(1, 0, 0));
        const WidescreenCover* cover = Render_GetWidescreenCover(1);
        // The tables are checked at the tile's first column, its last, one in the middle and the
        // first column past it.
        EXPECT_EQ(cover->tiled[100 + 112], c.bands) << "y " << c.y;
        EXPECT_EQ(cover->bands[115 + 112], c.bands) << "y " << c.y;
        EXPECT_EQ(cover->lit[108 + 112], c.bands) << "y " << c.y;
        EXPECT_EQ(cover->tiled[116 + 112], 0) << "y " << c.y;
        EXPECT_EQ(cover->tiles, 1);
        ClearCovers();
    }
    // The tiles at -200 and 500 lie wholly outside the kept columns. Those at -120 and 424 are cut
    // to eight columns, -112..-105 and 424..431. All four must still be counted.
    for (int x : {-200, -120, 424, 500}) AddTile(1, x, 0, 0, 0, 0, Page(1, 0, 0));
    const WidescreenCover* cover = Render_GetWidescreenCover(1);
    EXPECT_EQ(cover->tiles, 4);
    for (int x = -112; x <= 431; x++) {
        const bool tiled = x <= -105 || x >= 424;
        ASSERT_EQ(cover->tiled[x + 112], tiled ? 1 : 0) << "column " << x;
    }
    EXPECT_EQ(Render_GetWidescreenCover(0)->tiles, 0) << "the other buffer's cover";
}

// ------------------------------------------------------------- the span --

enum Texture { kLit, kDark, kEmpty };

// Adds three ready textures to the fixture, so that a span test can describe its background as
// runs of lit, dark or empty tiles.
class WidescreenSpanTest : public WidescreenTest {
protected:
    void SetUp() override {
        // Has to come first: it zeroes vram_, which would wipe the texels below, and those zeros
        // are what makes the page at x 512 the empty texture.
        WidescreenTest::SetUp();
        // 15-bit pages: lit at (0, 0), dark at (256, 0), empty at (512, 0).
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                Put(x, y, kWhite);
                Put(256 + x, y, kDark1);
            }
        UploadVram();
    }
    // The tile at `to` is included, so a run reaches column to + 15: -112 to 416 fills the cover
    // exactly, up to column 431.
    struct Run {
        uint16_t bands;
        int from, to;  // tile x, both included, every 16 columns
        Texture texture = kLit;
    };
    // A tile at y 16b covers row 16b + 8, so it counts for band b and no other. The texture's enum
    // value picks its page, 256 words apart: kDark is 1 and gives x 256.
    static void Tiles(int slot, const std::vector<Run>& runs) {
        for (const Run& run : runs)
            for (int b = 0; b < 14; b++)
                if (run.bands & (1 << b))
                    for (int x = run.from; x <= run.to; x += 16)
                        AddTile(slot, x, 16 * b, 0, 0, 0, Page(2, 256 * run.texture, 0));
    }
};

// One bit for each of the 14 bands.
constexpr uint16_t kAll = 0x3FFF;
constexpr uint16_t B(int b) { return static_cast<uint16_t>(1 << b); }

// The left and right edges are found separately. Each goes outwards from the edge of the screen as
// long as the bands go on, at most 96 columns: -96 and 416 are the limits, although the cover is
// 16 columns wider on both sides.
TEST_F(WidescreenSpanTest, ThePictureReachesAsFarAsItsBandsGoOn) {
    struct Case {
        const char* name;
        std::vector<Run> runs;
        int left, right;
    } cases[] = {
        {"no tiles", {}, 0, 320},
        {"tiled from -112 to 431", {{kAll, -112, 416}}, -96, 416},
        {"every band ends at -48 and 368", {{kAll, -48, 352}}, -48, 368},
        {"a lit band ends first", {{kAll & ~B(5), -112, 416}, {B(5), -32, 416}}, -32, 416},
        {"a band ending dark is passed",
         {{kAll & ~B(5), -112, 416}, {B(5), -48, -48, kDark}, {B(5), -32, 416}}, -96, 416},
        {"an empty tile ends its band",
         {{kAll & ~B(5), -112, 416}, {B(5), -112, -48, kEmpty}, {B(5), -32, 416}}, -32, 416},
        {"bands missing at the edge do not count",
         {{kAll & ~B(3), -112, 416}, {B(3), -64, -16}, {B(3), 16, 416}}, -96, 416},
        {"the edge columns share no band", {{kAll, -112, -16}, {kAll, 16, 416}}, 0, 416},
        {"a lit band ends first on the right", {{kAll & ~B(9), -112, 416}, {B(9), -112, 384}}, -96, 400},
        {"a band ending dark is passed on the right",
         {{kAll & ~B(9), -112, 416}, {B(9), -112, 368}, {B(9), 384, 384, kDark}}, -96, 416},
        {"the right edge alone", {{kAll, 304, 416}}, 0, 416},
    };
    // In "a lit band ends first", band 5 stops lit at -32 and holds the left edge there. With one
    // more tile at -48 that is dark, the band ends dark, no longer holds the edge, and the result
    // is -96. An empty tile draws nothing, so there the band still ends at its last lit tile, -32.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Band 3 of "bands missing at the edge" has no tile over columns 0-15, so it is not
        // followed outwards and its end at -64 does not matter. When every band has that gap, none
        // can be followed and the left edge stays at 0.
        Tiles(0, c.runs);
        EXPECT_EQ(Span(0), std::make_pair(c.left, c.right));
        EXPECT_EQ(Span(1), std::make_pair(0, 320)) << "the other buffer";
        ClearCovers();
    }
}

// The frame submission hands the span to the renderer for the display
// buffer's row, with the camera's sub-pixel shift when the field layer was
// marked, and starts the buffer's next cover empty.
TEST_F(WidescreenSpanTest, CommitHandsTheSpanToTheRenderer) {
    struct Case {
        const char* name;
        bool widescreen, fresh;
        int buffer_y;
        bool sent, shifted;
    } cases[] = {
        {"plain", true, false, 240, true, false},
        {"shifted", true, true, 0, true, true},
        {"no display buffer", true, true, -1, false, false},
        {"widescreen off", false, true, 240, false, false},
    };
    OT_TYPE ordering[kEntries];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRenderer();
        // The switch is set before the tiles, the link and the commit, so that the whole frame
        // runs under the setting of the case.
        Lumo_VideoSetWidescreen(c.widescreen ? 1 : 0);
        Tiles(1, {{kAll, -48, 352}});
        g_subpixelFresh = c.fresh;
        ClearOTagR(ordering, kEntries);
        // The link comes before the commit, as in a frame: it asks the camera and keeps a fresh
        // shift for this buffer, and the commit then passes that shift on with the span.
        Render_LinkFieldSubpixel(1, ordering);
        Render_CommitWidescreenPicture(1, c.buffer_y);
        const WidescreenPicture* p = Record(c.buffer_y);
        // A missing record is the expected result for row -1 and with widescreen off, so the
        // fields are looked at just when one was found.
        ASSERT_EQ(p != nullptr, c.sent);
        if (p) {
            EXPECT_EQ(p->left, -48);
            EXPECT_EQ(p->right, 368);
            EXPECT_EQ(p->field, c.shifted);
            if (c.shifted) {
                EXPECT_EQ(p->camera_x, 77);
                EXPECT_FLOAT_EQ(p->ey, -1.25f);
            }
        }
        // Checked in all cases, also those where nothing was sent: the commit must empty the cover
        // even then, or the tiles would add up into the next frame.
        EXPECT_EQ(Render_GetWidescreenCover(1)->tiles, 0);
        EXPECT_EQ(Span(1), std::make_pair(0, 320));
        // The shift was the frame's: the next commit has none.
        ResetRenderer();
        // With no tiles and no link before it, this commit must report the plain screen, 0 to 320,
        // without a shift.
        Render_CommitWidescreenPicture(1, 240);
        if (c.widescreen) {
            ASSERT_NE(Record(240), nullptr);
            EXPECT_FALSE(Record(240)->field);
            EXPECT_EQ(Record(240)->left, 0);
            EXPECT_EQ(Record(240)->right, 320);
        } else {
            EXPECT_EQ(Record(240), nullptr);
        }
    }
}

// --------------------------------------------------------- the markers --

// The command words linked in a table, in drawing order with their entries
// (the table's own empty packets and its end of zero words left out).
std::string Markers(OT_TYPE* ordering) {
    // ClearOTagR links every entry to the one below it, so drawing runs from entry 4095 down to 0.
    // The loop follows the same order, which makes the text show the order in which the GPU meets
    // the commands.
    std::ostringstream s;
    for (int e = kEntries - 1; e >= 0; e--) {
        const P_TAG* p = reinterpret_cast<const P_TAG*>(static_cast<uintptr_t>(ordering[e].tag));
        // The chain of an entry ends where it reaches the entry below. Stopping there keeps a
        // packet from being listed again under every higher entry; at entry 0 the end mark or a
        // null stops the walk.
        while (p != nullptr && reinterpret_cast<uintptr_t>(p) != LUMO_OT_END &&
               reinterpret_cast<uintptr_t>(p) != reinterpret_cast<uintptr_t>(e > 0 ? &ordering[e - 1] : nullptr)) {
            // The first command word lies directly behind the packet's link.
            const uint32_t word = *reinterpret_cast<const uint32_t*>(p + 1);
            if (p->len > 0 && word != 0) s << e << ":" << std::hex << word << std::dec << " ";
            p = reinterpret_cast<const P_TAG*>(static_cast<uintptr_t>(p->addr));
        }
    }
    return s.str();
}

// The marker at entry 4095 switches the shift on before anything else is drawn and the one at
// entry 7 switches it off, so what is linked below entry 7 is drawn unshifted.
TEST_F(WidescreenTest, FieldLayerMarkersNeedAFreshShiftAndWidescreen) {
    struct Case {
        const char* name;
        bool widescreen;
        int fresh;
        const char* markers;
    } cases[] = {
        {"fresh shift", true, 1, "4095:1d000001 7:1d000000 "},
        {"no fresh shift", true, 0, ""},
        {"widescreen off", false, 1, ""},
    };
    OT_TYPE ordering[kEntries];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lumo_VideoSetWidescreen(c.widescreen ? 1 : 0);
        for (int slot = 0; slot < 2; slot++) {
            ClearOTagR(ordering, kEntries);
            g_subpixelFresh = c.fresh;
            g_subpixelAsked = 0;
            Render_LinkFieldSubpixel(slot, ordering);
            EXPECT_EQ(Markers(ordering), c.markers) << "buffer " << slot;
            EXPECT_EQ(g_subpixelAsked, 1) << "the camera's value is taken every frame";
            // With a fresh value the link leaves a shift waiting for the buffer; clearing takes it
            // away before the next case.
            ClearCovers();
        }
    }
}

// The overlay runs from entry `top` down to 0, so the marker that switches centring on goes to
// `top` and the one that ends it to entry 0. A top of 0 means that there is no overlay, and
// nothing is linked.
TEST_F(WidescreenTest, CentredOverlayMarkersNeedAnOverlayAndWidescreen) {
    struct Case {
        bool widescreen;
        int top;
        const char* markers;
    } cases[] = {
        {true, 2, "2:1e000001 0:1e000000 "},
        {true, 1, "1:1e000001 0:1e000000 "},
        {true, 0, ""},
        {false, 2, ""},
    };
    OT_TYPE ordering[kEntries];
    for (const Case& c : cases) {
        Lumo_VideoSetWidescreen(c.widescreen ? 1 : 0);
        for (int slot = 0; slot < 2; slot++) {
            ClearOTagR(ordering, kEntries);
            Render_CentreWidescreenOverlay(slot, ordering, c.top);
            EXPECT_EQ(Markers(ordering), c.markers) << "top " << c.top << (c.widescreen ? "" : " without widescreen");
        }
    }
}

// The markers drawn by the GPU switch the renderer's field layer and
// centred overlay on and off in table order.
TEST_F(WidescreenTest, TheGpuRunsTheMarkersThroughTheHandlers) {
    OT_TYPE ordering[kEntries];
    ClearOTagR(ordering, kEntries);
    g_subpixelFresh = 1;
    Render_LinkFieldSubpixel(0, ordering);
    Render_CentreWidescreenOverlay(0, ordering, 2);
    // Spies between the markers: the flags each sees while drawn.
    struct Spy {
        P_TAG link;
        uint32_t word;
        uint32_t unused;
    } spies[3] = {};
    // The handler is passed as a plain function pointer, so its lambda cannot capture a local; a
    // static can be reached without capturing.
    static std::string seen;
    seen.clear();
    ASSERT_EQ(Lumo_GpuRegisterCommandHandler(
                  0x1C,
                  [](const uint64_t*, int, void*) {
                      seen += ws_field ? "F" : "f";
                      seen += ws_centred ? "C " : "c ";
                      return 1;
                  },
                  nullptr),
              0);
    for (int k = 0; k < 3; k++) {
        spies[k].link.len = 1;
        spies[k].word = 0x1C000000;
    }
    // The field markers sit at entries 4095 and 7, the overlay's at 2 and 0. Entry 100 is thus
    // drawn with the field flag on, entry 5 with both off and entry 1 with the centred flag on,
    // which gives "Fc fc fC ".
    AddPrim(&ordering[100], &spies[0]);  // the field layer
    AddPrim(&ordering[5], &spies[1]);    // between the field and the overlay
    AddPrim(&ordering[1], &spies[2]);    // the centred overlay
    // Drawing starts at the last entry, since the table is linked downwards.
    DrawOTag(&ordering[kEntries - 1]);
    // The table, the spies and the flags may be looked at or given up only once drawing is done.
    DrawSync(0);
    Lumo_GpuRegisterCommandHandler(0x1C, nullptr, nullptr);
    EXPECT_EQ(seen, "Fc fc fC ");
    EXPECT_FALSE(ws_field);
    EXPECT_FALSE(ws_centred);
    ClearCovers();
}

// Bit 0 alone decides: 0x1D000002 is not zero but switches the field off. The upper half of the
// 64-bit word is ignored, as the case with 0xFFFFFFFF in it shows.
TEST_F(WidescreenTest, HandlersTakeOneWordAndItsLowBit) {
    struct Case {
        int (*handler)(const uint64_t*, int, void*);
        uint64_t word;
        bool* flag;
        bool on;
    } cases[] = {
        {Render_FieldSubpixelCommand, 0x1D000001, &ws_field, true},
        {Render_FieldSubpixelCommand, 0x1D000002, &ws_field, false},
        {Render_FieldSubpixelCommand, 0xFFFFFFFF1D000003, &ws_field, true},
        {Render_WidescreenCentredCommand, 0x1E000001, &ws_centred, true},
        {Render_WidescreenCentredCommand, 0x1E000000, &ws_centred, false},
    };
    for (const Case& c : cases) {
        *c.flag = !c.on;
        // Two more words with their low bit set follow the command. A handler that read on would
        // switch an "off" case on, and a result other than 1 would take words that belong to the
        // next commands.
        const uint64_t words[3] = {c.word, 0x1D000001, 0x1E000001};
        EXPECT_EQ(c.handler(words, 3, nullptr), 1) << std::hex << c.word;
        EXPECT_EQ(*c.flag, c.on) << std::hex << c.word;
    }
    ResetRenderer();
}

// Each command is registered with the renderer the first time it is needed
// and then left alone.
TEST_F(WidescreenTest, HandlersAreRegisteredOnce) {
    struct Case {
        unsigned command;
        int (*handler)(const uint64_t*, int, void*);
        void (*link)(OT_TYPE*);
    } cases[] = {
        {0x1D, Render_FieldSubpixelCommand, [](OT_TYPE* ot) { Render_LinkFieldSubpixel(0, ot); }},
        {0x1E, Render_WidescreenCentredCommand, [](OT_TYPE* ot) { Render_CentreWidescreenOverlay(0, ot, 2); }},
    };
    // Static so that the spy, a lambda without captures, can count its calls.
    static int spied = 0;
    const LumoGpuCommandHandler spy = [](const uint64_t*, int, void*) {
        ++spied;
        return 1;
    };
    OT_TYPE ordering[kEntries];
    g_subpixelFresh = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ClearOTagR(ordering, kEntries);
        c.link(ordering);
        // Registering into a vacant place has to fail here, which shows that the link, now or in
        // an earlier test, has put its handler there.
        EXPECT_EQ(Lumo_GpuRegisterCommandHandlerIfVacant(c.command, spy, nullptr), -1) << "not registered";
        // The spy replaces the real handler. If the second link registered again, it would push
        // the spy out and the command written below would not be counted.
        ASSERT_EQ(Lumo_GpuRegisterCommandHandler(c.command, spy, nullptr), 0);
        ClearOTagR(ordering, kEntries);
        c.link(ordering);
        spied = 0;
        Lumo_GpuWriteGP0(c.command << 24 | 1);
        Lumo_GpuExeque();
        EXPECT_EQ(spied, 1) << "registered again";
        // The real handler must be put back by hand: linking does not register it a second time,
        // so the spy would otherwise stay for the tests that follow.
        Lumo_GpuRegisterCommandHandler(c.command, c.handler, nullptr);
        ClearCovers();
    }
    ResetRenderer();
}

// ------------------------------------------------- a tile on the GPU --

// A background tile packet as the GPU takes it: the three zero words of a
// tile without HD picture and the marker word are passed over, and the
// sprite is drawn from its page and CLUT.
TEST_F(WidescreenTest, TheGpuDrawsABackgroundTilePacket) {
    // Index 0 is a zero word and leaves the background visible. The last colour has its mask bit
    // set, which must arrive in video memory with the colour.
    const uint16_t palette[4] = {0, kRed, 0x03E0, kBlue | 0x8000};
    for (int k = 0; k < 4; k++) Put(k, 480, palette[k]);
    // Two 8-bit texels go into a word, the even column in the low byte. The index is (column +
    // row) % 4, so the pattern moves by one in each row and a shift of the sprite by one pixel
    // would show.
    for (int r = 0; r < 16; r++)
        for (int i = 0; i < 16; i += 2)
            Put(640 + (16 + i) / 2, 32 + r, static_cast<uint16_t>((i + r) % 4 | ((i + 1 + r) % 4) << 8));
    // A filled area reaching 10 pixels beyond the sprite on every side, so that a sprite drawn too
    // large or out of place is noticed.
    for (int y = 40; y < 76; y++)
        for (int x = 90; x < 126; x++) Put(x, y, 0x1234);
    UploadVram();

    RenderTilePacket tile{};
    tile.address = LUMO_OT_END;
    // Seven words follow the link: three zero words, the marker, and the sprite's three for colour
    // and code, position, and texture coordinates with CLUT.
    tile.length = 7;
    tile.packed_marker = kRenderTileMarker;
    // 128 is the neutral brightness of a textured sprite: the texels come out with their own
    // colours, so the result can be compared with the palette directly.
    tile.r = tile.g = tile.b = 128;
    tile.code = 0x7C;
    tile.x = 100;
    tile.y = 50;
    tile.u = 16;
    tile.v = 32;
    tile.clut = GetClut(0, 480);
    RenderTexturePagePacket page{};
    // The page packet leads to the tile, since the sprite uses the page that is set when it is
    // drawn.
    page.address = reinterpret_cast<uintptr_t>(&tile);
    page.length = 1;
    page.command = Page(1, 640, 0);
    DrawOTag(&page);
    DrawSync(0);

    for (int y = 40; y < 76; y++) {
        for (int x = 90; x < 126; x++) {
            const int i = x - 100, r = y - 50;
            uint16_t expected = 0x1234;
            // Pixel (101, 50) has index 1 and must be red; pixel (104, 50) has index 0 and keeps
            // 0x1234.
            if (i >= 0 && i < 16 && r >= 0 && r < 16 && (i + r) % 4 != 0) expected = palette[(i + r) % 4];
            ASSERT_EQ(rendertest::Pixel(x, y), expected) << x << "," << y;
        }
    }
}

// --------------------------------------------- against the Python model --

struct Reader {
    // Reads values one after another from a file held in memory. A read past the end gives zero
    // and clears `ok` without moving on, so counts read after that are zero and the loops run out.
    std::vector<char> bytes;
    size_t at = 0;
    bool ok = true;
    template <typename T>
    T Get() {
        T v{};
        if (at + sizeof v > bytes.size()) {
            ok = false;
            return v;
        }
        // Copied byte by byte because a value may start at any offset, where a direct read through
        // a typed pointer would not be allowed.
        std::memcpy(&v, bytes.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
};

// Random synthetic copies of video memory and rows of tiles: the C++ cover
// and span must be what tests/render/cover_ref.py computes on its own.
TEST_F(WidescreenTest, CoverAndSpanMatchTheReferenceModel) {
    std::string tool;
    ASSERT_TRUE(testcmd::SourceTool("tests/render/cover_ref.py", &tool));
    testenv::ScratchDir dir("vn-cover");
    ASSERT_TRUE(dir.ok());
    const int count = vntest::LongRunCases(40, 2000);
    // The fixed seed makes the script's random cases the same from run to run, so a reported copy
    // and set can be looked up again.
    const testcmd::Outcome run = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " cases " +
                                              testcmd::Quote(dir / "cases.bin") + " --seed 49 --count " +
                                              std::to_string(count));
    ASSERT_TRUE(testcmd::Succeeded(run));
    std::ifstream in(dir / "cases.bin", std::ios::binary);
    Reader file{std::vector<char>(std::istreambuf_iterator<char>(in), {})};
    // The minimum keeps the comparison within the data when the file is shorter than its 8-byte
    // mark.
    ASSERT_EQ(std::string(file.bytes.data(), std::min<size_t>(8, file.bytes.size())), "VNCOVER1");
    file.at = 8;

    int sets = 0, failures = 0, wide = 0;
    const uint32_t copies = file.Get<uint32_t>();
    for (uint32_t copy = 0; copy < copies && file.ok; copy++) {
        // A copy whose flag is 0 is tested with video memory switched off, where textures cannot
        // be read. For the others, off and on again drops what the copy before had left.
        Lumo_GpuSetVramCopy(0);
        if (file.Get<uint32_t>()) {
            Lumo_GpuSetVramCopy(1);
            for (uint16_t& p : vram_) p = file.Get<uint16_t>();
            UploadVram();
            const uint32_t rects = file.Get<uint32_t>();
            for (uint32_t k = 0; k < rects; k++) {
                const uint16_t x = file.Get<uint16_t>(), y = file.Get<uint16_t>();
                const uint16_t w = file.Get<uint16_t>(), h = file.Get<uint16_t>();
                // Drawing comes after the upload, as it makes words unknown that the upload had
                // made known.
                rendertest::DrawInto(x, y, w, h);
            }
        }
        const uint32_t n = file.Get<uint32_t>();
        for (uint32_t s = 0; s < n && file.ok; s++, sets++) {
            const int slot = static_cast<int>(file.Get<uint32_t>() & 1);
            const uint32_t tiles = file.Get<uint32_t>();
            for (uint32_t t = 0; t < tiles; t++) {
                // The values are read in separate declarations because these run from left to
                // right, in file order. As arguments of the AddTile call the reads could happen in
                // any order.
                const int32_t x = file.Get<int32_t>(), y = file.Get<int32_t>();
                const uint32_t clut = file.Get<uint32_t>(), u = file.Get<uint32_t>(), v = file.Get<uint32_t>();
                const uint32_t page = file.Get<uint32_t>();
                AddTile(slot, x, y, static_cast<uint16_t>(clut), static_cast<int>(u), static_cast<int>(v), page);
            }
            const int32_t left = file.Get<int32_t>(), right = file.Get<int32_t>(), count_tiles = file.Get<int32_t>();
            const WidescreenCover* cover = Render_GetWidescreenCover(slot);
            std::ostringstream diff;
            if (Span(slot) != std::make_pair(left, right))
                diff << " span " << Span(slot).first << ".." << Span(slot).second << ", expected " << left << ".."
                     << right;
            if (cover->tiles != count_tiles) diff << " tiles " << cover->tiles << ", expected " << count_tiles;
            const char* names[3] = {"bands", "tiled", "lit"};
            const uint16_t* tables[3] = {cover->bands, cover->tiled, cover->lit};
            for (int k = 0; k < 3; k++) {
                for (int column = 0; column < kWidescreenCoverColumns; column++) {
                    // Read for every column, also when the message is already long, or the reader
                    // would fall out of step with the file.
                    const uint16_t expected = file.Get<uint16_t>();
                    if (tables[k][column] != expected && diff.tellp() < 400)
                        diff << " " << names[k] << " of column " << column + kWidescreenCoverLeft << " " << std::hex
                             << tables[k][column] << ", expected " << expected << std::dec;
                }
            }
            // Counts the expected spans that go more than 40 columns past an edge of the screen;
            // the check at the end uses it to make sure that the random cases exercise wide
            // pictures.
            if (left < -40 || right > 360) wide++;
            // All failing sets are counted, but only the first five are printed.
            if (!diff.str().empty() && ++failures <= 5)
                ADD_FAILURE() << "copy " << copy << ", set " << s << ":" << diff.str();
            ClearCovers();
        }
    }
    ASSERT_TRUE(file.ok) << "the case file ends early";
    // Bytes left over would mean that this reader and the script disagree about the layout.
    EXPECT_EQ(file.at, file.bytes.size());
    EXPECT_EQ(sets, count);
    EXPECT_EQ(failures, 0);
    EXPECT_GE(wide, count / 10) << "too few pictures reach far beyond the screen to tell";
}

}  // namespace
}  // namespace widescreentest
