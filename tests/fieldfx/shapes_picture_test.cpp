// One picture of every shape routine: both effect images in video memory
// (image 1 beside image 0), palettes on the effect rows, a frame of rotated
// quads and triangles, a ribbon, shape quads of both sheets and pulled
// sprites drawn by the software rasterizer; the reference rasterizer drawing
// the model's packets over the same video memory must give the same pixels.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../model_query.h"
#include "../scratch_dir.h"
#include "asset/resident.h"
#include "platform/render/draw_backend.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/software_rasterizer.h"
#include "packet_raster.h"
#include "shapes_fixture.h"

namespace shapestest {
namespace {

// Draws one scene through the shape routines and checks it pixel for pixel against a reference
// rasterizer. The test uploads images and palettes, copies video memory, then writes each call
// down as a question and makes it, all into a single frame. The model gets the copy and the whole
// list and writes its finished video memory to a file. The recorded packets are rasterized over
// the same copy and the two results compared. Since the questions carry the packet cursor, their
// order must match the order of the draws.
constexpr int kVramW = 1024, kVramH = 512;
constexpr int kImageW = 64, kImageH = 256;

class ShapesPicture : public ShapesFixture {
public:
    // The software backend is chosen before ResetGraph so that the reset runs with it in place.
    // The globals saved here are ones the test overwrites.
    void SetUp() override {
        ShapesFixture::SetUp();
        GpuQueue_SetBackendForTest(&software_rasterizer);
        ResetGraph(5);
        SoftwareRasterizer_Reset();
        for (int i = 0; i < 2; ++i) {
            saved_tables_[i] = g_GameState.startup_resource_tables[i];
            saved_bytes_[i] = g_StartupResourceTableBytes[i];
        }
        saved_loaded_ = g_FieldFxLoadedTexturePage;
        for (int i = 0; i < 4; ++i) saved_pages_[i] = g_FieldFxTpageTable[i];
    }
    // Pending drawing is finished while the software backend is still in place. The globals go
    // back next, and the base is torn down last, the reverse of SetUp.
    void TearDown() override {
        DrawSync(0);
        GpuQueue_SetBackendForTest(nullptr);
        for (int i = 0; i < 2; ++i) {
            g_GameState.startup_resource_tables[i] = saved_tables_[i];
            g_StartupResourceTableBytes[i] = saved_bytes_[i];
        }
        g_FieldFxLoadedTexturePage = saved_loaded_;
        for (int i = 0; i < 4; ++i) g_FieldFxTpageTable[i] = saved_pages_[i];
        ShapesFixture::TearDown();
    }

    // The software rasterizer's drawing of the frame's packets over `vram`.
    std::vector<uint16_t> Rasterize(const std::vector<uint16_t>& vram) {
        return packetraster::Rasterize(Packets(), vram);
    }

    void* saved_tables_[2] = {};
    uint32_t saved_bytes_[2] = {};
    int16_t saved_loaded_ = 0;
    uint16_t saved_pages_[4] = {};
};

std::string Colour(const RenderColor& c) { return ColourField(&c); }

TEST_F(ShapesPicture, EveryRoutineDrawsAsTheReference) {
    // Two effect images of random texels (texel 0 transparent now and then)
    // through the program's uploads: image 1 first, copied to the page
    // beside, then image 0 ensured into place.
    std::mt19937 gen(5656);
    std::vector<uint16_t> images[2];
    for (auto& image : images) {
        image.resize(size_t(kImageW) * kImageH);
        for (uint16_t& t : image) t = uint16_t(gen());
    }
    // The tables point into the vectors without owning them, so the images must outlive the
    // uploads. Each is 64 x 256 x 2 = 32768 bytes, a whole page.
    for (int i = 0; i < 2; ++i) {
        g_GameState.startup_resource_tables[i] = images[i].data();
        g_StartupResourceTableBytes[i] = uint32_t(images[i].size() * 2);
    }
    FieldFx_LoadEffectTexturePage(1);
    std::vector<uint16_t> copy(images[1].size());
    // Both images have to be in video memory together, but the loader places either one at (896,
    // 256). Image 1 is therefore copied to (832, 256), where pages 1 and 3 of the page table
    // point, before image 0 replaces it.
    RECT effect{896, 256, kImageW, kImageH}, beside{832, 256, kImageW, kImageH};
    StoreImage(&effect, copy.data());
    LoadImage(&beside, copy.data());
    FieldFx_EnsureEffectTexturePage(0);
    ASSERT_EQ(g_FieldFxLoadedTexturePage, 0);
    // The palette rows effects use: 16-colour tables with colour 0 clear,
    // some colours semi-transparent (bit 15).
    std::vector<uint16_t> row(256);
    for (int y = 456; y < 480; ++y) {
        // A row of 256 words is sixteen 16-colour tables, so k = 0, 16, 32 and so on hold a zero
        // word, which the graphics unit treats as transparent.
        for (size_t k = 0; k < row.size(); ++k) row[k] = k % 16 == 0 ? 0 : uint16_t(gen() & 0xFFFF);
        RECT r{0, int16_t(y), 256, 1};
        LoadImage(&r, row.data());
    }
    DrawSync(0);
    FieldFx_InitTexturePageTable();
    // The pointer leads to the live video memory, so its contents are copied now, after the
    // uploads have finished. Both rasterizers start from this copy.
    const uint16_t* now = SoftwareRasterizer_GetVram();
    const std::vector<uint16_t> before(now, now + size_t(kVramW) * kVramH);

    // The scene: a camera a little turned, 1500 units away.
    const SVECTOR angles{100, -200, 50, 0};
    RotMatrixYXZ(&angles, &view_);
    view_.t[0] = 0, view_.t[1] = 0, view_.t[2] = 1500;
    SetGte(160, 120, 400, -4000, 0x1400000);
    // The only Begin in the test: the calls below append to one frame, and the cursor runs on from
    // each to the next.
    Begin(0);
    std::vector<std::string> calls;
    // A function rather than a stored string, because the cursor has moved by the time the next
    // question is written.
    auto common = [&] { return GteFields(); };
    const RenderColor warm{250, 180, 60}, cool{40, 120, 240}, pale{200, 200, 200};

    struct QuadCall {
        GteShortVector at;
        GteRotation turn;
        int length, width, u, v, tw, th, page, clut_y, mode;
    };
    for (const QuadCall& q : {QuadCall{{-200, -80, 0, 0}, {1024, 300, 0, 0}, 200, 120, 0, 0, 64, 32, 0, 456, 255},
                              QuadCall{{150, 60, 100, 0}, {700, -400, 200, 0}, 160, 90, 16, 64, 32, 48, 2, 470, 1},
                              QuadCall{{0, 120, -100, 0}, {1200, 900, -300, 0}, 220, 60, 64, 128, 64, 64, 1, 463, 0}}) {
        g_FieldFxSpriteParams.tpage = g_FieldFxTpageTable[q.page];
        const int clut = GetClut(0, q.clut_y);
        std::ostringstream s;
        s << "quad " << common() << ' ' << PlacedFields(&q.at, &q.turn, nullptr, true) << " length=" << q.length
          << " width=" << q.width << " u=" << q.u << " v=" << q.v << " tw=" << q.tw << " th=" << q.th
          << " clut=" << clut << " c0=" << Colour(warm) << " c1=" << Colour(cool) << " intensity=128"
          << " mode=" << q.mode << " tpage=" << g_FieldFxSpriteParams.tpage;
        calls.push_back(s.str());
        FieldFx_DrawRotatedQuad(&q.at, &q.turn, q.length, q.width, q.u, q.v, q.tw, q.th, clut, &warm, &cool, 128,
                                q.mode);
    }
    // Whole-number division places the triangles: mode 0 at x -150, mode 2 at -150 + 240 / 85 =
    // -148, and mode 255 at -150 + 360 = 210. The first two therefore overlap almost completely.
    for (int mode : {0, 2, 255}) {
        const GteShortVector at{int16_t(-150 + 120 * mode / 85), 150, 50, 0};
        const GteRotation turn{int16_t(1024 + mode), 200, 0, 0};
        std::ostringstream s;
        s << "tri " << common() << ' ' << PlacedFields(&at, &turn, nullptr, true)
          << " length=150 width=140 c0=" << Colour(warm) << " c1=" << Colour(cool) << " c2=" << Colour(pale)
          << " intensity=100 mode=" << mode;
        calls.push_back(s.str());
        FieldFx_DrawRotatedTriangle(&at, &turn, 150, 140, &warm, &cool, &pale, 100, mode);
    }
    {
        const GteShortVector points[6] = {{-300, -150, 0, 0}, {-180, -100, 40, 0}, {-60, -160, 80, 0},
                                          {60, -120, 40, 0},  {180, -180, 0, 0},   {260, -100, -40, 0}};
        std::ostringstream s;
        s << "ribbon " << common() << ' ' << CameraFields() << " count=5 width=60 u=0 v=200 du=63 height=31"
          << " tpage=" << g_FieldFxTpageTable[0] << " clut=" << GetClut(16, 457) << " scale=120"
          << " c0=" << Colour(warm) << " c1=" << Colour(cool) << " mode=1 points=";
        for (int k = 0; k < 6; ++k) s << (k ? "," : "") << points[k].vx << ',' << points[k].vy << ',' << points[k].vz;
        calls.push_back(s.str());
        FieldFx_DrawTexturedRibbon(points, 5, 60, 0, 200, 63, 31, g_FieldFxTpageTable[0], GetClut(16, 457), 120,
                                   &warm, &cool, 1);
    }
    struct ShapeCall {
        int shape, palette, alt, p06, texture, page, intensity;
        GteShortVector at;
        GteRotation turn;
        bool coloured;
    };
    // The last number of each turn is pad: 0, 1 and 2. Only the second call passes compose as true
    // to the placement.
    for (const ShapeCall& c : {ShapeCall{5, 0, 0, 0, 3, 255, 128, {-120, 20, 0, 0}, {0, 0, 300, 0}, true},
                               ShapeCall{2, 4, 1, 1, 9, 1, 90, {120, 0, 0, 0}, {200, 100, 0, 1}, false},
                               ShapeCall{3, 4, 0, 0, 17, 3, 128, {0, -40, 200, 0}, {0, 0, 0, 2}, true}}) {
        RenderEffectParameters& p = g_FieldFxSpriteParams;
        p.parameter0A = uint16_t(c.shape);
        p.palette = uint16_t(c.palette);
        p.parameter06 = uint16_t(c.p06);
        p.tpage = g_FieldFxTpageTable[0];
        p.extent_x = 32;
        p.extent_y = 16;
        g_FieldFxAltPaletteFlag = c.alt;
        // Has to agree with the extents set above: 2048 is multiplied by 32 / 16 = 2 and 3072 by
        // 16 / 16 = 1, while 4096 leaves z unscaled.
        const GteVector scale{2048 * 2, 3072 * 1, 4096, 0};
        const int clut = GetClut(32, 456 + c.palette);
        std::ostringstream s;
        s << "shapes " << common() << ' ' << PlacedFields(&c.at, &c.turn, &scale, c.turn.pad == 1)
          << " shape=" << c.shape << " texture=" << c.texture << " clut=" << clut << " page=" << c.page
          << " intensity=" << c.intensity << " color=" << (c.coloured ? Colour(pale) : "-1") << " p06=" << c.p06
          << " palette=" << c.palette << " tpage=" << p.tpage << " ex=32 ey=16 alt=" << c.alt;
        calls.push_back(s.str());
        FieldFx_DrawShapeQuads(&c.at, &c.turn, 2048, 3072, c.texture, clut, c.page, c.intensity,
                               c.coloured ? &pale : nullptr);
    }
    g_FieldFxSpriteParams.depth = 0;
    // The unpulled sprite stands at x -250 and the pulled one at 250, which keeps them apart. Both
    // take their texels from the image copied beside the first.
    for (int pull : {0, 1024}) {
        RenderEffectParameters& p = g_FieldFxSpriteParams;
        p.parameter06 = 0;
        p.tpage = g_FieldFxTpageTable[1];
        p.extent_x = 48;
        p.extent_y = 32;
        const GteShortVector at{int16_t(pull ? 250 : -250), -20, 0, 0};
        const int clut = GetClut(48, 460);
        std::ostringstream s;
        s << "pulled " << common() << ' ' << CameraFields() << " pos=" << at.vx << ',' << at.vy << ',' << at.vz
          << " sx=6000 sy=5000 texture=33 clut=" << clut << " page=" << (pull ? 1 : 255)
          << " intensity=128 color=" << Colour(warm) << " pull=" << pull << " p06=0 tpage=" << p.tpage
          << " ex=48 ey=32";
        calls.push_back(s.str());
        FieldFx_DrawPulledSprite(&at, 6000, 5000, 33, clut, pull ? 1 : 255, 128, &warm, pull);
    }

    const testenv::ScratchDir dir("vn-shapes-picture");
    ASSERT_TRUE(dir.ok());
    const std::string in = dir / "before.vram", out = dir / "after.vram";
    {
        // Raw 16-bit words, 1024 x 512 x 2 = 1048576 bytes. The inner block closes the file, so
        // the data is written out before the model reads it.
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(before.data()), std::streamsize(before.size() * 2));
    }
    // The picture line goes first, and the whole batch gets a single answer line, unlike the
    // random cases, where each question has its own.
    std::vector<std::string> queries{"picture " + in + " " + out};
    queries.insert(queries.end(), calls.begin(), calls.end());
    const std::vector<std::string> answer = testcmd::AskModelLines("tests/fieldfx/shapes_model.py", queries);
    ASSERT_EQ(answer.size(), 1u);
    const size_t packets = Packets().size();
    // Packet count and final cursor are compared before the pixels, so a missing or extra packet
    // shows up as a number.
    EXPECT_EQ(answer[0], "drew " + std::to_string(packets) + " off=" + std::to_string(g_DrawPacketOffset));

    const std::vector<uint16_t> want = packetraster::ReadVramFile(out);
    ASSERT_EQ(want.size(), before.size());

    const std::vector<uint16_t> got = Rasterize(before);
    const packetraster::VramDiff d = packetraster::CompareVram(got, want, &before);
    EXPECT_EQ(d.differ, 0u) << d.Where() << ": " << std::hex << got[d.first] << " instead of " << want[d.first];
    // Every routine drew, and the picture is not empty.
    EXPECT_GE(packets, 12u);
    // The floor of 12 packets above is one for each call: 3 quads, 3 triangles, 1 ribbon, 3 shapes
    // and 2 sprites.
    EXPECT_GT(d.drawn, 5000u);
}

}  // namespace
}  // namespace shapestest
