// One picture: a lit model, a tinted model and the city with split, whole
// and gouraud-textured primitives drawn into one frame, rasterized from the
// ordering table by the software rasterizer, equal the reference
// rasterizer's drawing of travel_models_model.py's packets.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../model_query.h"
#include "packet_raster.h"
#include "scratch_dir.h"
#include "tm_models_fixture.h"

namespace tmmodels {
namespace {

TEST(TmModelsPicture, ModelsAndCityDrawAsTheReferenceDrawsThem) {
    using packetraster::kVramH;
    using packetraster::kVramW;
    std::mt19937 rng(0xC17Eu);
    std::vector<Draw> draws;
    std::vector<Block> blocks;
    // Textures and palettes anywhere in video memory: a pattern with no
    // transparent word.
    std::vector<uint16_t> vram(size_t(kVramW) * kVramH);
    for (int y = 0; y < kVramH; ++y)
        for (int x = 0; x < kVramW; ++x) vram[size_t(y) * kVramW + x] = uint16_t(((31 * x + 17 * y) & 0x7FFF) | 0x0421);

    const Mode modes[3] = {Mode::Lit, Mode::Tinted, Mode::Poly};
    for (int k = 0; k < 3; ++k) {
        Draw d;
        d.mode = modes[k];
        d.zsf3 = 1365, d.zsf4 = 1024;
        d.m = RandomPlacement(rng, -120 + 120 * k, 0, modes[k] == Mode::Poly ? 1500 : 900);
        d.bias = modes[k] == Mode::Poly ? 500 : 0;
        d.tint = 0x00305070u;
        Groups gs = RandomGroups(rng, 3, 120);
        // Opaque primitives, so the picture shows every one of them.
        for (auto& g : gs.g)
            for (Prim& p : g) p.colors[0] &= ~(2u << 24);
        if (modes[k] == Mode::Poly) {
            blocks.emplace_back(BuildGroups(gs, true));
        } else {
            blocks.emplace_back(BuildModelResource({BuildGroups(gs, false)}), 1);
        }
        draws.push_back(d);
    }
    Frame frame(18000);
    std::vector<std::string> lines{""};
    for (size_t k = 0; k < draws.size(); ++k) {
        RunDraw(draws[k], blocks[k], &frame);
        lines.push_back(draws[k].Text(blocks[k].bytes()));
    }
    ASSERT_EQ(frame.buffer()->error, 0);
    const auto packets = frame.Packets();
    ASSERT_GT(packets.size(), 12u);
    const std::vector<uint16_t> got = packetraster::Rasterize(packets, vram);

    const testenv::ScratchDir dir("vn-tm-models-picture");
    ASSERT_TRUE(dir.ok());
    const std::string out = dir / "picture.vram";
    lines[0] = "picture " + out + " " + std::to_string(draws.size());
    const std::vector<std::string> answer = testcmd::AskModelLines("tests/fieldfx/travel_models_model.py", lines);
    ASSERT_EQ(answer, std::vector<std::string>{"ok"});
    const std::vector<uint16_t> want = packetraster::ReadVramFile(out);
    ASSERT_EQ(want.size(), got.size());
    const packetraster::VramDiff d = packetraster::CompareVram(got, want, &vram);
    EXPECT_EQ(d.differ, 0u) << d.Where();
    EXPECT_GT(d.drawn, 3000u);
}

}  // namespace
}  // namespace tmmodels
