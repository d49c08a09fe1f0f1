// Frames of the travel map drawn by a camera circling the destinations: the
// drawer calls each frame records (mode, kind, matrix, bias, tint) are handed
// to travel_models_model.py, which builds their packets on its own and draws
// them with the reference rasterizer; the frame's ordering table drawn by the
// software rasterizer must give the same video memory, so the frame holds
// exactly the recorded calls' packets, in their order, and nothing else.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../model_query.h"
#include "long_runs.h"
#include "packet_raster.h"
#include "scratch_dir.h"
#include "tm_graph_fixture.h"

namespace tmgraph {
namespace {

class TmGraphPicture : public World {};

TEST_F(TmGraphPicture, FramesDrawAsTheReferenceDrawsTheirRecordedCalls) {
    using packetraster::kVramH;
    using packetraster::kVramW;
    std::vector<uint16_t> vram(size_t(kVramW) * kVramH);
    for (int y = 0; y < kVramH; ++y)
        for (int x = 0; x < kVramW; ++x) vram[size_t(y) * kVramW + x] = uint16_t(((31 * x + 17 * y) & 0x7FFF) | 0x0421);
    std::vector<std::vector<uint8_t>> single(kKinds);
    for (int k = 0; k < kKinds; ++k) single[size_t(k)] = tmmodels::BuildModelResource({ModelOf(k)});

    ASSERT_EQ(Build(), 0);
    const testenv::ScratchDir dir("vn-tm-graph-picture");
    ASSERT_TRUE(dir.ok());
    const int frames = vntest::LongRunCases(4, 60);
    size_t shown = 0;
    for (int f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        const int angle = f * 4096 / 60;
        g_FxCommonCameraPosition = {(5000 * rsin(angle)) >> 12, -1800, ((5000 * rcos(angle)) >> 12) - 2400};
        g_FxCommonCameraTarget = {0, 0, -2400};
        g_FxCommonViewMode = int16_t(f % 3);
        FxCommon_UpdateCameraMatrices();
        FxCommon_UpdateFrustumPlanes(&g_FxCommonCameraPosition);
        tmmodels::Frame frame(kFxCommonPacketBufferBytes);
        g_FxCommonActiveBuffer = frame.buffer();
        g_calls.clear();
        FxCommon_DrawSceneNodes();
        FxCommon_StepPathNodes();
        ASSERT_EQ(frame.buffer()->error, FXCOMMON_BUFFER_OK);

        std::vector<std::string> lines{""};
        for (const Call& c : g_calls) {
            tmmodels::Draw d;
            d.mode = c.op == 'L'   ? tmmodels::Mode::Lit
                     : c.op == 'F' ? tmmodels::Mode::Flat
                     : c.op == 'T' ? tmmodels::Mode::Tinted
                                   : tmmodels::Mode::Poly;
            d.m = c.loaded;
            d.zsf3 = 341, d.zsf4 = 256;  // the geometry unit's start-up factors
            d.bias = c.bias;
            std::memcpy(&d.tint, &c.tint, 4);
            d.kind = 0;
            lines.push_back(d.Text(c.op == 'P' ? CityBytes() : single[size_t(c.kind)]));
        }
        const std::string out = dir / ("frame" + std::to_string(f) + ".vram");
        lines[0] = "picture " + out + " " + std::to_string(g_calls.size());
        ASSERT_EQ(testcmd::AskModelLines("tests/fieldfx/travel_models_model.py", lines),
                  std::vector<std::string>{"ok"});
        const std::vector<uint16_t> got = packetraster::Rasterize(frame.Packets(), vram);
        const std::vector<uint16_t> want = packetraster::ReadVramFile(out);
        ASSERT_EQ(want.size(), got.size());
        const packetraster::VramDiff d = packetraster::CompareVram(got, want, &vram);
        shown += d.drawn;
        EXPECT_EQ(d.differ, 0u) << d.Where();
    }
    EXPECT_GT(shown, size_t(frames) * 2000);
}

}  // namespace
}  // namespace tmgraph
