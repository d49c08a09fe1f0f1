// One picture: the synthetic disc's six effect models drawn in one frame
// with different pages, blends and placements, rasterized from the recording
// ordering table by the software rasterizer over the disc's effect images,
// equal the reference rasterizer's drawing of the Python model's packets.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../model_query.h"
#include "asset/resident.h"
#include "model_fixture.h"
#include "packet_raster.h"
#include "platform/render/draw_backend.h"
#include "platform/render/software_rasterizer.h"
#include "scratch_dir.h"

namespace modeltest {
namespace {

constexpr int kVramW = 1024, kVramH = 512;

using ModelPicture = ModelFixture;

TEST_F(ModelPicture, TheDiscModelsDrawAsTheReferenceDrawsThem) {
    const std::vector<uint8_t>& blob = DiscBlob();
    ASSERT_EQ(blob.size(), size_t(kStartupResourceBlobBytes));
    std::vector<uint8_t> copy = blob;
    const uint32_t image_keys[2] = {0x57D40D84u, 0x57D41D84u};
    const uint32_t model_keys[6] = {0x6DEAE684u, 0x8AB5B684u, 0x5AB32504u, 0x5AB32104u, 0x83ACD504u, 0x57E8EB04u};

    // Video memory: image 0 at (896, 256), image 1 at (832, 256), a colour
    // table of image 1's first 16 words at (0, 480).
    std::vector<uint16_t> vram(size_t(kVramW) * kVramH, 0);
    const uint16_t* images[2];
    for (int i = 0; i < 2; ++i) {
        uint32_t bytes = 0;
        images[i] = static_cast<const uint16_t*>(
            Asset_FindTable08ByU32Key(copy.data(), image_keys[i], uint32_t(copy.size()), &bytes));
        ASSERT_NE(images[i], nullptr);
        ASSERT_EQ(bytes, 32768u);
        for (int y = 0; y < 256; ++y)
            std::memcpy(&vram[size_t(256 + y) * kVramW + (i == 0 ? 896 : 832)], images[i] + 64 * y, 128);
    }
    std::memcpy(&vram[size_t(480) * kVramW], images[1], 32);

    // Six draws: pages 4-bit and 8-bit over both images, every blend, half
    // of them semi-transparent, each model turned and placed apart.
    NewFrame();
    std::vector<std::string> queries;
    const uint16_t clut = GetClut(0, 480);
    for (int k = 0; k < 6; ++k) {
        uint32_t bytes = 0;
        void* found = Asset_FindTable08ByU32Key(copy.data(), model_keys[k], uint32_t(copy.size()), &bytes);
        ASSERT_NE(found, nullptr);
        ModelBlock block(std::vector<uint8_t>(static_cast<uint8_t*>(found), static_cast<uint8_t*>(found) + bytes));
        const GteMatrix at = Placement(300 * k, 700 * k + 200, 90 * k, -240 + 100 * k, -60 + 40 * (k % 3), 600);
        const int tpage = GetTPage(k % 2, k % 4, k < 3 ? 896 : 832, 256);
        const int semi = k % 2, bias = 10 * k;
        queries.push_back(DrawQuery{view_, at, kDistance, kOffsetX, kOffsetY, tpage, clut, semi, bias,
                                    g_DrawPacketOffset, block.copy()}
                              .Text());
        FieldFx_ModelSetTexture(tpage, clut);
        FieldFx_ModelSetSemiTrans(int16_t(semi));
        FieldFx_ModelSetDepthBias(int16_t(bias));
        FieldFx_ModelDraw(block.model(), &at);
    }
    const auto packets = Read();
    ASSERT_GT(packets.size(), 10u);  // about half the faces of the closed shapes face the camera

    // Every packet the models link is a face: no draw-mode packets among them.
    const std::vector<uint16_t> got = packetraster::Rasterize(packets, vram, 511, 255);

    const testenv::ScratchDir dir("vn-model-picture");
    ASSERT_TRUE(dir.ok());
    const std::string out = dir / "picture.vram";
    std::vector<std::string> lines{"picture " + out + " 6"};
    lines.insert(lines.end(), queries.begin(), queries.end());
    const std::vector<std::string> answer = testcmd::AskModelLines("tests/fieldfx/model_ref.py", lines);
    ASSERT_EQ(answer, std::vector<std::string>{"ok"});
    const std::vector<uint16_t> want = packetraster::ReadVramFile(out);
    ASSERT_EQ(want.size(), got.size());
    const packetraster::VramDiff d = packetraster::CompareVram(got, want, &vram);
    EXPECT_EQ(d.differ, 0u) << d.Where();
    // The models cover a good part of the screen.
    EXPECT_GT(d.drawn, 2000u);
}

}  // namespace
}  // namespace modeltest
