// The travel map's own frame loop on the disc builder's blocks, day and
// night, under a pad script that moves the cursor and switches through the
// three views. What the scene graph's drawing reads each frame and the data
// cannot give is written down, one line a frame, when the frame's first node
// is drawn: the view matrix, the camera's eye and target, the craft's six
// nodes (position and turn), the view, night, playing and reflection flags,
// the screen fade as the frame drew it, the bytes the destination labels
// took and the geometry unit's screen offset and distance. From those lines,
// the blocks and the destination records travel_graph_model.py rebuilds the
// graph and every frame's packets on its own and draws them with the
// reference rasterizer; the frame's ordering table drawn by the software
// rasterizer must give the same video memory, and hold the same packets in
// the same order (a packet hidden by nearer ones shows in no picture). The labels are left out of
// both pictures (they have tests of their own).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../fieldfx/packet_raster.h"
#include "../model_query.h"
#include "boot/field/boot.h"
#include "field/pad_map.h"
#include "fx_common/fx_camera.h"
#include "fx_common/fx_destinations.h"
#include "fx_common/fx_frame.h"
#include "fx_common/fx_graph.h"
#include "fx_common/fx_nodes.h"
#include "fx_common/fx_scene.h"
#include "fx_common/fx_scene_state.h"
#include "fx_common/travel_map.h"
#include "gpu_fake.h"
#include "libetc_fake.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "long_runs.h"
#include "scratch_dir.h"
#include "tm_scene_fixture.h"

namespace tmscene {
namespace {

using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;

// The frame's state, taken when its first node is drawn.
std::vector<std::string> g_states;
bool g_taken = false;
int g_frame = 0;
int16_t g_fadeBefore = 0;  // the screen fade as the frame starts, before it steps
size_t g_used = 0;         // bytes of the packet buffer before the first node
std::array<int32_t, 3> g_geom{};  // the screen offset and distance the nodes met

uint8_t* BufferStart() { return g_FxCommonActiveBuffer->end - kFxCommonPacketBufferBytes; }

void Take() {
    if (g_taken) return;
    g_taken = true;
    std::ostringstream s;
    g_used = size_t(g_FxCommonActiveBuffer->data - BufferStart());
    g_geom = {gte_ofx, gte_ofy, int32_t(gte_h)};
    s << "frame " << g_frame << ' ';
    const MATRIX& v = g_FxCommonViewMatrix;
    s << "view";
    for (const auto& row : v.m)
        for (int16_t c : row) s << ' ' << c;
    for (int32_t c : v.t) s << ' ' << c;
    s << " eye " << g_FxCommonCameraPosition.x << ' ' << g_FxCommonCameraPosition.y << ' '
      << g_FxCommonCameraPosition.z << " target " << g_FxCommonCameraTarget.x << ' ' << g_FxCommonCameraTarget.y
      << ' ' << g_FxCommonCameraTarget.z;
    s << " craft";
    for (const FxCommonNode* n : g_FxCommonPathNodes) {
        const FxCommonTransformPlacement& p = n->transform;
        s << ' ' << p.matrix.t[0] << ' ' << p.matrix.t[1] << ' ' << p.matrix.t[2] << ' ' << p.seed.x << ' '
          << p.seed.y << ' ' << p.seed.z;
    }
    s << " mode " << g_FxCommonViewMode << " night " << int(g_FxCommonNight) << " playing " << int(g_FxCommonPlaying)
      << " reflections " << g_FxCommonDrawTintedCopies << " fade " << g_fadeBefore << " used " << g_used << " geom " << gte_ofx << ' ' << gte_ofy << ' ' << gte_h;
    g_states.push_back(s.str());
}
void WatchModel(FxCommonBuffer* b, const FxCommonResourceView& r, int32_t k) {
    Take();
    FxCommon_DrawModel(b, r, k);
}
void WatchFlat(FxCommonBuffer* b, const FxCommonResourceView& r, int32_t k) {
    Take();
    FxCommon_DrawModelFlat(b, r, k);
}
void WatchTinted(FxCommonBuffer* b, const FxCommonResourceView& r, int32_t k) {
    Take();
    FxCommon_DrawModelTinted(b, r, k);
}
void WatchPoly(FxCommonBuffer* b, const FxCommonResourceView& r) {
    Take();
    FxCommon_DrawPolyResource(b, r);
}

class MapDriver : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        Boot_InitMemoryLayout();
        Boot_BuildRenderFlagTable();
        // The geometry unit as the program's start leaves it (its depth
        // averaging factors among it).
        InitGeom();
        saved_ = g_FxCommonDrawOps;
        g_FxCommonDrawOps = {WatchModel, WatchFlat, WatchTinted, WatchPoly};
        texture_ = ReadBlockFile("texture");
    }
    void TearDown() override {
        g_FxCommonDrawOps = saved_;
        Hold(0);
        for (FxCommonNode*& n : g_FxCommonPathNodes) n = nullptr;
        g_FxCommonActiveBuffer = nullptr;
        SceneTest::TearDown();
    }
    static void Hold(uint16_t buttons) {
        g_PadPackets[0].header = 0x4100;
        g_PadPackets[0].buttons = uint16_t(~buttons);
    }

    void Serve(const Bytes& models) {
        disc_.ranges.clear();
        const uint32_t t = Sectors(texture_), m = Sectors(models);
        g_VnImageSectorTable[76] = kTexture;
        g_VnImageSectorTable[77] = uint16_t(kTexture + t);
        g_VnImageSectorTable[78] = uint16_t(kTexture + t + m);
        g_VnImageSectorTable[79] = uint16_t(kTexture + t + 2 * m);
        disc_.ranges[kBase + kTexture] = texture_;
        disc_.ranges[kBase + kTexture + t] = models;
        disc_.ranges[kBase + kTexture + t + m] = models;
    }

    static constexpr uint16_t kChord = 0x0001 | 0x0008 | 0x0100 | 0x0200 | 0x0400 | 0x0800;

    Bytes texture_;
    FxCommonDrawOps saved_{};
};

// The pad held in frame f, each press released in between: the cursor
// right, select with down (behind the craft), select (from the craft),
// select (the map again), the cursor left.
uint16_t PadAt(int f) {
    switch (f % 12) {
    case 1: return 0x0020;
    case 3: return 0x0001 | 0x0040;
    case 5: return 0x0001;
    case 7: return 0x0001;
    case 9: return 0x0080;
    default: return 0;
    }
}

TEST_F(MapDriver, TheScenesFramesDrawAsTheModelRebuildsThemFromTheirState) {
    using packetraster::kVramH;
    using packetraster::kVramW;
    const int frames = vntest::LongRunCases(16, 60);
    const testenv::ScratchDir scratch("vn-tm-map-driver");
    ASSERT_TRUE(scratch.ok());
    // VN_MAP_DRIVER_KEEP names a folder that keeps the frames and the states.
    const char* keep = std::getenv("VN_MAP_DRIVER_KEEP");
    const auto dir = [&](const std::string& name) { return keep != nullptr ? std::string(keep) + "/" + name : scratch / name; };
    // Textures read this pattern: a texel of 0 would draw nothing.
    std::vector<uint16_t> pattern(size_t(kVramW) * kVramH);
    for (int y = 0; y < kVramH; ++y)
        for (int x = 0; x < kVramW; ++x) pattern[size_t(y) * kVramW + x] = uint16_t(((31 * x + 17 * y) & 0x7FFF) | 0x0421);
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "night" : "day");
        const std::string form = night ? "night" : "day";
        Serve(ReadBlockFile(form.c_str()));
        std::memset(g_ScriptVariableBank, 0, sizeof(uint32_t) * kScriptVariableCount);
        g_ScriptVariableBank[1] = 46;
        // Every destination enabled, so that the cursor moves.
        g_ScriptVariableBank[3] = night ? 0xFFFFFFFFu : ~0x2000u;
        g_GameState.flags = 0;
        g_SceneDispatchToken = int32_t(0xA8000048u);
        g_states.clear();
        g_taken = false;
        g_frame = 0;
        // The tint as the program's start leaves it: the scene's start keeps
        // the one its last frame set, which the first frame's mirrored
        // nodes drawn before the route markers meet.
        std::memset(g_FxCommonFlatColor, 0, sizeof g_FxCommonFlatColor);

        NiceMock<fakes::LibetcMock> etc;
        // Each entry an empty chain, as the packet reader walks them.
        NiceMock<fakes::GpuMock> gpu;
        ON_CALL(gpu, ClearOTagR(_, _)).WillByDefault(Invoke([](OT_TYPE* ot, int n) {
            for (int k = 0; k < n; ++k) ot[k].tag = LUMO_OT_END;
            return ot;
        }));
        std::set<int> views;
        size_t shown = 0;
        Hold(PadAt(0));
        ON_CALL(etc, VSync(_)).WillByDefault(Invoke([&](int mode) {
            // The first frame's fade as the scene starts its loop.
            if (mode == -1) g_fadeBefore = g_FxCommonScreenFade;
            if (mode != 2) return 0;
            // The frame just built, before it is shown: its packets but the
            // labels' (written between the screen fade's and the first
            // node's, and their static draw mode).
            if (g_FxCommonActiveBuffer == nullptr) {
                ADD_FAILURE() << "no frame being built";
                return 0;
            }
            EXPECT_TRUE(g_taken) << "frame " << g_frame << " drew no node";
            // The craft's sound pans through the field's projection; the map
            // keeps the screen offset and distance of its display set-up.
            EXPECT_EQ(g_geom, (std::array<int32_t, 3>{160, 120, 768})) << "frame " << g_frame;
            views.insert(g_FxCommonViewMode);
            const uint8_t* start = BufferStart();
            const size_t fadeBytes = g_fadeBefore != 0 ? 72 : 0;
            std::vector<packetdecode::Packet> kept;
            for (const packetdecode::Packet& p : packetdecode::ReadOrderingTable(g_FxCommonActiveBuffer->allocation)) {
                const bool inBuffer = p.at >= start && p.at < start + kFxCommonPacketBufferBytes;
                const bool label = inBuffer ? (p.at >= start + fadeBytes && p.at < start + g_used)
                                            : p.at != reinterpret_cast<const uint8_t*>(&g_FxCommonShadeQuads[0]) &&
                                                  p.at != reinterpret_cast<const uint8_t*>(&g_FxCommonShadeQuads[1]);
                if (!label) kept.push_back(p);
            }
            const std::vector<uint16_t> vram = packetraster::Rasterize(kept, pattern, 319, 239);
            {
                std::ofstream out(dir(form + "-cpp" + std::to_string(g_frame) + ".packets"));
                for (const packetdecode::Packet& p : kept) {
                    out << p.entry;
                    for (uint32_t w : p.words) out << ' ' << w;
                    out << '\n';
                }
            }
            size_t lit = 0;
            for (size_t i = 0; i < vram.size(); ++i) lit += vram[i] != pattern[i];
            shown += lit > 1000;
            std::ofstream(dir(form + "-cpp" + std::to_string(g_frame) + ".vram"), std::ios::binary)
                .write(reinterpret_cast<const char*>(vram.data()), std::streamsize(vram.size() * 2));
            g_taken = false;
            ++g_frame;
            g_fadeBefore = g_FxCommonScreenFade;
            Hold(g_frame >= frames ? kChord : PadAt(g_frame));
            return 0;
        }));
        EXPECT_EQ(FxCommon_RunFrameLoop(), 0);
        Hold(0);
        ASSERT_EQ(g_frame, frames);
        ASSERT_EQ(g_states.size(), size_t(frames));
        EXPECT_EQ(views, (std::set<int>{0, 1, 2}));
        // The scene fades in from black: most frames show the map.
        EXPECT_GT(shown, size_t(frames) / 2);

        std::vector<std::string> lines{"files " + std::string(TRAVELMAP_BLOCKS_DIR) + "/texture.bin " +
                                       std::string(TRAVELMAP_BLOCKS_DIR) + "/" + form + ".bin " +
                                       dir(form + "-model")};
        for (int k = 0; k < kFxCommonDestinationCount; ++k) {
            const FxCommonEffectSetupRecord& r = g_FxCommonEffectSetup[k];
            std::ostringstream d;
            d << "dest " << k << ' ' << r.position[0] << ' ' << r.position[1] << ' ' << r.position[2] << ' ' << r.subtype
              << ' ' << r.type << ' ' << r.variant << ' ' << r.rotation << ' ' << r.parameter38 << ' '
              << r.parameter3c;
            lines.push_back(d.str());
        }
        lines.insert(lines.end(), g_states.begin(), g_states.end());
        if (keep != nullptr) {
            std::ofstream out(dir(form + ".txt"));
            for (const std::string& l : lines) out << l << "\n";
        }
        ASSERT_EQ(testcmd::AskModelLines("tests/travelmap/travel_graph_model.py", lines),
                  std::vector<std::string>{"ok"});
        for (int f = 0; f < frames; ++f) {
            auto read = [&](const std::string& name) {
                std::ifstream in(dir(name), std::ios::binary);
                return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            };
            // The same packets in the same order, those hidden in the
            // picture by nearer ones among them.
            const std::vector<char> gotPackets = read(form + "-cpp" + std::to_string(f) + ".packets");
            const std::vector<char> wantPackets = read(form + "-model" + std::to_string(f) + ".packets");
            EXPECT_TRUE(gotPackets == wantPackets) << "frame " << f << ": the packets differ\n" << g_states[size_t(f)];
            const std::vector<char> got = read(form + "-cpp" + std::to_string(f) + ".vram");
            const std::vector<char> want = read(form + "-model" + std::to_string(f) + ".vram");
            ASSERT_EQ(want.size(), got.size()) << "frame " << f;
            size_t differ = 0, first = 0;
            for (size_t i = 0; i < got.size(); i += 2)
                if ((got[i] != want[i] || got[i + 1] != want[i + 1]) && differ++ == 0) first = i / 2;
            EXPECT_EQ(differ, 0u) << "frame " << f << ": first at (" << first % kVramW << ", " << first / kVramW
                                  << ")\n" << g_states[size_t(f)];
        }
    }
}

}  // namespace
}  // namespace tmscene
