// Frame interpolation: the matcher (pairs, queue announcements, signatures,
// move limits, the camera, slot reuse and serials), read from the in-between
// copy of the batch without drawing; then the whole frame order on the GPU at
// resolution 2, with the in-between picture and which presents show it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gl_fixture.h"
#include "libgpu/libgpu.h"
#include "platform/host_frame.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_queue.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/interp.h"
#include "platform/render/video_settings.h"
#include "platform/video.h"

namespace interptest {
namespace {

// A packet as the game lays it out: header (next, unit count), then the body.
struct Packet {
    P_TAG tag;
    uint32_t body[6];
};

// What the matcher sees of a four-vertex primitive (a 16 x 16 quad at x, y).
struct Quad {
    int x = 100, y = 100;
    uint16_t u = 0, c = 0x1234, page = 5;
};

class Interp : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        saved_ = gltest::DrawingState{};
        Lumo_VideoSetInternalResolution(1);
        geometry_correction = effect_geometry_correction = false;
        Draw_ResetBuffer();
        Lumo_GpuClearInterpolationPackets();
        Lumo_GpuSetFrameInterpolation(1);
        ASSERT_TRUE(interpolation_enabled);
    }
    void TearDown() override {
        Lumo_GpuSetFrameInterpolation(0);
        Lumo_GpuClearInterpolationPackets();
        Draw_ResetBuffer();
        Lumo_VideoSetInternalResolution(1);
        saved_.Restore();
    }

    // One game frame in which `source` is queued into the slot and converted
    // as `q`; the frame's match count.
    uint32_t Frame(const Packet* source, const Quad& q, int camera_x = 0, int camera_y = 0) {
        Lumo_GpuBeginInterpolationFrame();
        Lumo_GpuSetInterpolationCamera(camera_x, camera_y);
        if (source != nullptr) Draw(source, q);
        return interp_matches;
    }
    void Draw(const Packet* source, const Quad& q) {
        Lumo_GpuCopyInterpolationPacket(&source->body[0], &slot_[0]);
        for (int k = 0; k < 4; ++k) {
            Vertex& v = vertex_buf[k];
            v = Vertex{};
            v.x = int16_t(q.x + 16 * (k & 1));
            v.y = int16_t(q.y + 16 * (k >> 1));
            v.u = uint16_t(q.u + 16 * (k & 1));
            v.v = uint16_t(16 * (k >> 1));
            v.c = q.c;
            v.t = uint16_t(q.page | kVertexPolygon);
            v.r = v.g = v.b = v.a = 255;
        }
        InterpMatchPrimitive(&slot_[0], 0, 4);
    }
    // The in-between position of vertex 0 (w <= 0: the vertex is drawn where
    // it really is).
    const float* Shown() const { return interpolated_vertices[0].pgxp_pos; }

    Packet a_{}, b_{}, other_{};
    uint64_t slot_[8] = {};
    gltest::DrawingState saved_;
};

// ------------------------------------------------------------------ moves --

struct MoveCase {
    const char* name;
    int dx, dy;
    bool interpolated;
};

class InterpMove : public Interp, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(InterpMove, OnlyMovesUpTo32PixelsAreHalved) {
    const MoveCase& c = GetParam();
    Lumo_GpuRegisterInterpolationPair(&a_, &b_);
    EXPECT_EQ(Frame(&a_, Quad{}), 0u);
    EXPECT_EQ(Frame(&b_, Quad{100 + c.dx, 100 + c.dy}), c.interpolated ? 1u : 0u);
    if (c.interpolated) {
        // Polygon vertices stand at pixel centres at resolution 1.
        EXPECT_FLOAT_EQ(Shown()[0], 100.5f + float(c.dx) / 2);
        EXPECT_FLOAT_EQ(Shown()[1], 100.5f + float(c.dy) / 2);
        EXPECT_FLOAT_EQ(Shown()[2], 1.0f);
    } else {
        EXPECT_LE(Shown()[2], 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Interp, InterpMove,
                         ::testing::Values(MoveCase{"Still", 0, 0, true}, MoveCase{"Ten", 10, -6, true},
                                           MoveCase{"Right32", 32, 0, true}, MoveCase{"Up32", 0, -32, true},
                                           MoveCase{"Right33", 33, 0, false}, MoveCase{"Down33", 0, 33, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A primitive whose texture fields changed is another picture: shown as it is.
struct SignatureCase {
    const char* name;
    Quad second;
    bool interpolated;
};

class InterpSignature : public Interp, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(InterpSignature, ChangedTextureFieldsAreNotInterpolated) {
    const SignatureCase& c = GetParam();
    Lumo_GpuRegisterInterpolationPair(&a_, &b_);
    Frame(&a_, Quad{});
    EXPECT_EQ(Frame(&b_, c.second), c.interpolated ? 1u : 0u);
    EXPECT_EQ(Shown()[2] > 0.0f, c.interpolated);
}

INSTANTIATE_TEST_SUITE_P(Interp, InterpSignature,
                         ::testing::Values(SignatureCase{"Same", Quad{104, 100}, true},
                                           SignatureCase{"TextureCoordinates", Quad{104, 100, 8}, false},
                                           SignatureCase{"Palette", Quad{104, 100, 0, 0x1235}, false},
                                           SignatureCase{"Page", Quad{104, 100, 0, 0x1234, 6}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----------------------------------------------------------------- camera --

struct CameraCase {
    const char* name;
    bool background;
    int camera_dx;
    int quad_dx;
    bool interpolated;
    float shown_x;
};

class InterpCamera : public Interp, public ::testing::WithParamInterface<CameraCase> {};

// A background pair with no usable history moves by half the camera's
// scroll; a scroll past 32 pixels is a cut that forgets the previous frame.
TEST_P(InterpCamera, HalfTheScrollUnlessTheCameraCut) {
    const CameraCase& c = GetParam();
    if (c.background) {
        Lumo_GpuRegisterInterpolationBackgroundPair(&a_, &b_);
        Frame(nullptr, Quad{});  // camera only: the background has no history
    } else {
        Lumo_GpuRegisterInterpolationPair(&a_, &b_);
        Frame(&a_, Quad{});
    }
    EXPECT_EQ(Frame(&b_, Quad{100 + c.quad_dx}, c.camera_dx, 0), c.interpolated ? 1u : 0u);
    if (c.interpolated) {
        EXPECT_FLOAT_EQ(Shown()[0], c.shown_x);
    } else {
        EXPECT_LE(Shown()[2], 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Interp, InterpCamera,
    ::testing::Values(CameraCase{"ObjectWithCameraMove", false, 10, 4, true, 102.5f},
                      CameraCase{"ObjectAfterCut", false, 33, 4, false, 0.0f},
                      CameraCase{"Background10", true, 10, 0, true, 105.5f},
                      CameraCase{"Background32", true, -32, 0, true, 84.5f},
                      CameraCase{"BackgroundAfterCut", true, 33, 0, false, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ pairs and serials --

struct ReuseCase {
    const char* name;
    int later_registrations;
    bool interpolated;
};

class InterpSlotReuse : public Interp, public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(InterpSlotReuse, APairLivesUntilItsSlotIsReused) {
    const ReuseCase& c = GetParam();
    Lumo_GpuRegisterInterpolationPair(&a_, &b_);
    Packet c1{}, c2{};
    for (int i = 0; i < c.later_registrations; ++i) Lumo_GpuRegisterInterpolationPair(&c1, &c2);
    Frame(&a_, Quad{});
    EXPECT_EQ(Frame(&b_, Quad{104}), c.interpolated ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Interp, InterpSlotReuse,
                         ::testing::Values(ReuseCase{"LastBeforeReuse", 16383, true},
                                           ReuseCase{"Reused", 16384, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Serial 0 names no pair: the registration after the last serial gets 1.
TEST_F(Interp, SerialsWrapPastZero) {
    Interp_SetSerialForTest(0xFFFFFFFEu);
    Lumo_GpuRegisterInterpolationPair(&a_, &b_);  // the last serial
    Packet c1{}, c2{};
    Lumo_GpuRegisterInterpolationPair(&c1, &c2);  // wraps
    Frame(&a_, Quad{});
    EXPECT_EQ(Frame(&b_, Quad{104}), 1u);
    Frame(&c1, Quad{});
    EXPECT_EQ(Frame(&c2, Quad{104}), 1u);
}

struct BetweenCase {
    const char* name;
    void (*between)(const void* a, const void* b);
    bool interpolated;
};

class InterpBetween : public Interp, public ::testing::WithParamInterface<BetweenCase> {};

// Ensuring keeps a pair's history; registering it again starts afresh.
TEST_P(InterpBetween, RegistrationBetweenFrames) {
    const BetweenCase& c = GetParam();
    Lumo_GpuRegisterInterpolationPair(&a_, &b_);
    Frame(&a_, Quad{});
    c.between(&a_, &b_);
    EXPECT_EQ(Frame(&b_, Quad{104}), c.interpolated ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Interp, InterpBetween,
    ::testing::Values(BetweenCase{"Nothing", [](const void*, const void*) {}, true},
                      BetweenCase{"Ensure", Lumo_GpuEnsureInterpolationPair, true},
                      BetweenCase{"EnsureBackground", Lumo_GpuEnsureInterpolationBackgroundPair, true},
                      BetweenCase{"Register", Lumo_GpuRegisterInterpolationPair, false},
                      BetweenCase{"Clear", [](const void*, const void*) { Lumo_GpuClearInterpolationPackets(); },
                                  false},
                      BetweenCase{"Reset", [](const void*, const void*) { Lumo_GpuResetInterpolation(); },
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// A queue slot that once held a registered packet and now holds another one
// must not match as the pair.
TEST_F(Interp, ASlotReusedByAnUnregisteredPacketNeverMatches) {
    Lumo_GpuRegisterInterpolationPair(&a_, &b_);
    Frame(&a_, Quad{});
    EXPECT_EQ(Frame(&other_, Quad{104}), 0u);
}

// Off, nothing matches and the announcements map nothing.
TEST_F(Interp, NothingMatchesWhileOff) {
    Lumo_GpuRegisterInterpolationPair(&a_, &b_);
    Lumo_GpuSetFrameInterpolation(0);
    EXPECT_FALSE(interpolation_enabled);
    EXPECT_FALSE(interpolated_vram);
    EXPECT_EQ(Lumo_GpuGetFrameInterpolation(), 0);
    Frame(&a_, Quad{});
    EXPECT_EQ(Frame(&b_, Quad{104}), 0u);
}

// ------------------------------------------------------------ on the GPU --

uint32_t XY(int x, int y) { return uint32_t(x & 0x7FF) | uint32_t(y & 0x7FF) << 16; }

// A white 16 x 16 flat quad at (x, y) in `p`, alone in its chain.
void QuadPacket(Packet& p, int x) {
    p.tag.addr = LUMO_OT_END;
    p.tag.len = 5;
    p.body[0] = 0x28FFFFFF;
    p.body[1] = XY(x, 100);
    p.body[2] = XY(x + 16, 100);
    p.body[3] = XY(x, 116);
    p.body[4] = XY(x + 16, 116);
}

class InterpPicture : public Interp {
protected:
    void SetUp() override {
        Interp::SetUp();
        if (HasFatalFailure()) return;
        saved_area_ = display_area;
        saved_size_ = display_size;
        saved_on_ = disp_on;
        saved_rgb24_ = display_rgb24;
        ASSERT_EQ(Lumo_VideoSetInternalResolution(2), 0);
        ASSERT_EQ(internal_res, 2u);
        scissor_rect = {0, 0, VRAM_WIDTH, VRAM_HEIGHT};
        draw_offset = {0, 0};
        draw_area_start = {0, 0};
        draw_area_end = {VRAM_WIDTH - 1, VRAM_HEIGHT - 1};
        draw_grid_source_width = draw_grid_target_width = 1;
        cur_tpage = 0;
        model_filtering = sprite_filtering = false;
        gltest::FillWords(vram_render, 0);
        gltest::FillWords(scaled_vram_render, 0);
        display_area = {0, 0};
        display_size = {320, 240};
        disp_on = true;
        display_rgb24 = false;
        ASSERT_TRUE(InterpEnsureTarget());
        ASSERT_EQ(interpolated_scale, 2u);
        gltest::FillWords(interpolated_vram, 0);
    }
    void TearDown() override {
        Lumo_VideoSetSpeed(1);
        display_area = saved_area_;
        display_size = saved_size_;
        disp_on = saved_on_;
        display_rgb24 = saved_rgb24_;
        Interp::TearDown();
    }

    // The field frame order: the previous frame's queue runs, its presents
    // are prepared, then the next frame is queued.
    void GameFrame(const Packet* packet) {
        Lumo_GpuBeginInterpolationFrame();
        Lumo_GpuSetInterpolationCamera(0, 0);
        GPU_Enqueue(packet);
        Lumo_GpuExeque();
        Lumo_GpuPrepareInterpolatedPresent(-1);
        Lumo_GpuPrepareInterpolatedPresent(0);
    }
    // Whether each of two presents showed the in-between frame.
    std::vector<bool> TwoPresents() {
        std::vector<bool> mid;
        for (int i = 0; i < 2; ++i) {
            PlatformBackend_Present();
            mid.push_back(interp_present_mid);
        }
        return mid;
    }
    static uint16_t At(const GpuTexture& t, int x, int y) { return gltest::ReadWords(t, 2 * x, 2 * y, 1, 1)[0]; }

    Posi saved_area_{}, saved_size_{};
    bool saved_on_ = false, saved_rgb24_ = false;
};

TEST_F(InterpPicture, AQuadMoved10PixelsStands5AlongInTheInBetweenFrame) {
    QuadPacket(a_, 100);
    QuadPacket(b_, 110);
    Lumo_GpuRegisterInterpolationPair(&a_, &b_);
    GameFrame(&a_);
    GameFrame(&b_);
    EXPECT_TRUE(interp_pair_ready);
    // Columns 105..120 in between, 110..125 in the real frame (the first
    // frame's quad, 100..115, is still in both: nothing clears it).
    EXPECT_EQ(At(interpolated_vram, 120, 108), 0x7FFF);
    EXPECT_EQ(At(interpolated_vram, 121, 108), 0);
    EXPECT_EQ(At(interpolated_vram, 123, 108), 0);
    EXPECT_EQ(At(scaled_vram_render, 121, 108), 0x7FFF);
    EXPECT_EQ(At(scaled_vram_render, 125, 108), 0x7FFF);
    EXPECT_EQ(At(scaled_vram_render, 126, 108), 0);

    const uint64_t before = Lumo_GpuGetInterpolatedPresentCount();
    EXPECT_EQ(TwoPresents(), (std::vector<bool>{false, true}));
    EXPECT_EQ(Lumo_GpuGetInterpolatedPresentCount(), before + 1);
}

TEST_F(InterpPicture, AtSpeed2OnlyRealFramesAreShown) {
    QuadPacket(a_, 100);
    QuadPacket(b_, 110);
    Lumo_GpuRegisterInterpolationPair(&a_, &b_);
    ASSERT_EQ(Lumo_VideoSetSpeed(2), 0);
    GameFrame(&a_);
    GameFrame(&b_);
    const uint64_t before = Lumo_GpuGetInterpolatedPresentCount();
    EXPECT_EQ(TwoPresents(), (std::vector<bool>{false, false}));
    EXPECT_EQ(Lumo_GpuGetInterpolatedPresentCount(), before);
    EXPECT_FALSE(interp_pair_ready);
}

// A frame without a single match shows the real frame on both presents.
TEST_F(InterpPicture, AFrameWithoutMatchesShowsTheRealFrameTwice) {
    QuadPacket(a_, 100);
    QuadPacket(b_, 140);  // a 40-pixel jump
    Lumo_GpuRegisterInterpolationPair(&a_, &b_);
    GameFrame(&a_);
    GameFrame(&b_);
    EXPECT_FALSE(interp_pair_ready);
    EXPECT_EQ(TwoPresents(), (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace interptest
