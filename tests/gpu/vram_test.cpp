// Scaled video memory, transfers and the video options, on the GL renderer
// under a virtual display: every transfer is checked against the software
// rasterizer, the scaled targets against the upscaled native memory, and the
// CPU shadow by counting the read-backs that reach the GPU.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl_fixture.h"
#include "lumo/log.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/software_rasterizer.h"

namespace vramtest {
namespace {

constexpr int kW = VRAM_WIDTH;
constexpr int kH = VRAM_HEIGHT;

// ------------------------------------------------------------- helpers --

uint16_t Pattern(int seed, int i) {
    uint32_t v = uint32_t(seed) * 2654435761u + uint32_t(i) * 40503u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return uint16_t(v);
}

std::vector<uint16_t> PatternBlock(int seed, int w, int h) {
    std::vector<uint16_t> p(size_t(w) * size_t(h));
    for (size_t i = 0; i < p.size(); ++i) p[i] = Pattern(seed, int(i));
    return p;
}

// Texels of a target as RGBA8888 words, rows from row y up.
std::vector<uint32_t> ReadTexels(const GpuTexture& t, int x, int y, int w, int h) {
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return out;
}

// The whole native memory as console words, read straight from the texture.
std::vector<uint16_t> NativeWords() {
    const std::vector<uint32_t> texels = ReadTexels(vram_render, 0, 0, kW, kH);
    std::vector<uint16_t> words(texels.size());
    std::transform(texels.begin(), texels.end(), words.begin(), ConvertRgba8888ToRgb5551);
    return words;
}

std::vector<uint16_t> SoftwareWords() {
    const uint16_t* v = SoftwareRasterizer_GetVram();
    return std::vector<uint16_t>(v, v + size_t(kW) * kH);
}

// The first pixel where the scaled target differs from the native memory
// scaled up n times; "" when none does.
std::string ScaledMismatch(uint32_t n) {
    if (!scaled_vram_render) return "no scaled target";
    const std::vector<uint32_t> native = ReadTexels(vram_render, 0, 0, kW, kH);
    const int sw = kW * int(n), sh = kH * int(n);
    const std::vector<uint32_t> scaled = ReadTexels(scaled_vram_render, 0, 0, sw, sh);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            if (scaled[size_t(y) * sw + x] != native[size_t(y / int(n)) * kW + x / int(n)])
                return "scaled (" + std::to_string(x) + "," + std::to_string(y) + ")";
    return "";
}

std::string FirstDifference(const std::vector<uint16_t>& got, const std::vector<uint16_t>& want) {
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "(" + std::to_string(i % kW) + "," + std::to_string(i / kW) + ") got " + std::to_string(got[i]) +
                   " want " + std::to_string(want[i]);
    return "";
}

RECT Rect(int x, int y, int w, int h) { return RECT{int16_t(x), int16_t(y), int16_t(w), int16_t(h)}; }

// Log lines seen while a test runs.
std::vector<std::string>* g_log;
void KeepLog(int, const char* message) {
    if (g_log != nullptr) g_log->push_back(message);
}

// What the scaled-target gate saw, and whether it lets creation through.
std::vector<uint32_t> g_gate_calls;
uint32_t g_gate_refuse_from;  // scales at or above it are refused (0: none)
bool Gate(uint32_t n) {
    g_gate_calls.push_back(n);
    return g_gate_refuse_from == 0 || n < g_gate_refuse_from;
}

// ------------------------------------------------------------- fixture --

// The GL renderer with options at their defaults, all memory black, the
// drawing area 320 x 240 at the origin and no test seam installed.
class Vram : public gltest::GlTest {
protected:
    void SetUp() override {
        gltest::GlTest::SetUp();
        ASSERT_TRUE(GpuReady()) << gpu_first_error;
        previous_log_ = Lumo_LogSetObserverForTest(KeepLog);
        g_log = &log_;
        Defaults();
        SoftwareRasterizer_Reset();
        Draw_SetAreaStart(0, 0);
        Draw_SetAreaEnd(319, 239);
        Draw_SetOffset(0, 0);
        Draw_SetMask(0, 0);
        RECT all = Rect(0, 0, kW, kH);
        Draw_ClearImage(&all, 0, 0, 0);
        log_.clear();
    }
    void TearDown() override {
        Defaults();
        g_log = nullptr;
        Lumo_LogSetObserverForTest(previous_log_);
        gltest::GlTest::TearDown();
    }

    static void Defaults() {
        Vram_SetScaledTargetGateForTest(nullptr);
        Vram_SetMaxTextureSizeForTest(0);
        g_gate_calls.clear();
        g_gate_refuse_from = 0;
        Lumo_VideoSetAntialiasing(0);
        Lumo_VideoSetGeometryCorrection(0);
        Lumo_VideoSetEffectGeometryCorrection(0);
        Lumo_VideoSetModelFiltering(0);
        Lumo_VideoSetSpriteFiltering(0);
        Lumo_VideoSetInternalResolution(1);
    }

    bool Logged(const std::string& text) const { return std::find(log_.begin(), log_.end(), text) != log_.end(); }
    bool LoggedPrefix(const std::string& text) const {
        return std::any_of(log_.begin(), log_.end(), [&](const std::string& l) { return l.rfind(text, 0) == 0; });
    }

    std::vector<std::string> log_;
    LumoLogObserver previous_log_ = nullptr;
};

// ------------------------------------------------------ pixel encoding --

TEST(VramEncoding, EveryChannelValueAndMaskRoundTrips) {
    for (int c = 0; c < 32; ++c) {
        for (int mask = 0; mask < 2; ++mask) {
            const uint16_t pixel = uint16_t(c | (31 - c) << 5 | ((c * 7) & 31) << 10 | mask << 15);
            const uint32_t rgba = ConvertRgb5551ToRgba8888(pixel);
            uint8_t bytes[4];
            std::memcpy(bytes, &rgba, 4);
            EXPECT_EQ(bytes[0], std::lround(c * 255.0 / 31)) << c;
            EXPECT_EQ(bytes[1], std::lround((31 - c) * 255.0 / 31)) << c;
            EXPECT_EQ(bytes[2], std::lround(((c * 7) & 31) * 255.0 / 31)) << c;
            EXPECT_EQ(bytes[3], mask ? 255 : 0);
            EXPECT_EQ(ConvertRgba8888ToRgb5551(rgba), pixel);
        }
    }
}

TEST(VramEncoding, ReadBackReducesEveryByteAndSplitsAlphaAtHalf) {
    for (uint32_t c8 = 0; c8 < 256; ++c8) {
        const uint16_t p = ConvertRgba8888ToRgb5551(c8 | c8 << 8 | c8 << 16 | c8 << 24);
        const uint32_t c5 = (c8 * 31 + 127) / 255;
        EXPECT_EQ(p, uint16_t(c5 | c5 << 5 | c5 << 10 | (c8 >= 128 ? 0x8000 : 0))) << c8;
    }
}

// All 65536 console words survive an upload and a read-back through the GPU.
TEST_F(Vram, EveryWordSurvivesTheGpu) {
    std::vector<uint16_t> all(65536);
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint16_t(i);
    RECT r = Rect(512, 0, 256, 256);
    Draw_LoadImage(&r, all.data());
    MarkVramDirty(SDL_Rect{512, 0, 256, 256});  // forget the shadow: read the GPU
    const uint64_t downloads = Vram_GpuDownloadsForTest();
    std::vector<uint16_t> back(all.size(), 0xDEAD);
    Draw_StoreImage(&r, back.data());
    EXPECT_EQ(Vram_GpuDownloadsForTest(), downloads + 1);
    EXPECT_EQ(back, all);
}

// ------------------------------------------- transfers and the reference --

struct Op {
    enum Kind { Fill, Upload, Move } kind;
    int x, y, w, h;
    int a, b, c;  // fill: r, g, b; upload: pattern seed; move: destination x, y
};

// Fills (one past two edges, empty and negative ones), uploads (on the left
// and top edges), copies (apart, overlapping down and right, clamped corners
// and widths), all inside the scaled part of memory.
const Op kOps[] = {
    {Op::Fill, 0, 0, 320, 240, 0x40, 0x80, 0xF8},
    {Op::Fill, 300, 400, 40, 30, 0xFF, 0x10, 0x08},
    {Op::Fill, 10, 10, -5, 4, 0xFF, 0xFF, 0xFF},
    {Op::Fill, 10, 10, 5, 0, 0xFF, 0xFF, 0xFF},
    {Op::Upload, 32, 32, 64, 48, 1, 0, 0},
    {Op::Upload, 0, 300, 8, 8, 2, 0, 0},
    {Op::Upload, 100, 0, 9, 7, 3, 0, 0},
    {Op::Move, 32, 32, 64, 48, 200, 40, 0},
    {Op::Move, 32, 32, 16, 16, 32, 33, 0},
    {Op::Move, 40, 40, 16, 8, 43, 40, 0},
    {Op::Move, 60, 60, 16, 16, 57, 58, 0},
    {Op::Move, -8, 0, 32, 8, 400, 0, 0},
    {Op::Move, 8, 8, -4, 8, 400, 20, 0},
    {Op::Fill, 600, 460, 100, 100, 0x18, 0x28, 0x38},
};

void Apply(const Op& op, const DrawBackend* software) {
    RECT r = Rect(op.x, op.y, op.w, op.h);
    switch (op.kind) {
        case Op::Fill:
            if (software) software->clear_image(&r, uint8_t(op.a), uint8_t(op.b), uint8_t(op.c));
            else Draw_ClearImage(&r, uint8_t(op.a), uint8_t(op.b), uint8_t(op.c));
            break;
        case Op::Upload: {
            const std::vector<uint16_t> p = PatternBlock(op.a, op.w, op.h);
            if (software) software->load_image(&r, p.data());
            else Draw_LoadImage(&r, p.data());
            break;
        }
        case Op::Move:
            if (software) software->move_image(&r, op.a, op.b);
            else Draw_MoveImage(&r, op.a, op.b);
            break;
    }
}

class VramScale : public Vram, public ::testing::WithParamInterface<int> {};

// At every scale native memory ends up exactly as the software rasterizer's,
// and the scaled target as the native memory scaled up.
TEST_P(VramScale, TransfersMatchTheSoftwareRasterizerAndScaleUp) {
    const int n = GetParam();
    ASSERT_EQ(Lumo_VideoSetInternalResolution(n), 0);
    ASSERT_EQ(internal_res, uint32_t(n));
    ASSERT_EQ(bool(scaled_vram_render), n > 1);
    for (const Op& op : kOps) {
        Apply(op, nullptr);
        Apply(op, &software_rasterizer);
    }
    EXPECT_EQ(FirstDifference(NativeWords(), SoftwareWords()), "");
    if (n > 1) {
        EXPECT_EQ(scaled_vram_render.width, kW * n);
        EXPECT_EQ(scaled_vram_render.height, kH * n);
        EXPECT_EQ(ScaledMismatch(uint32_t(n)), "");
    }
}

// A rectangle primitive is drawn at both scales; a copy of it afterwards is
// done natively and scaled up, and both targets still agree.
TEST_P(VramScale, RectanglesAndCopiesOfThemScaleUp) {
    const int n = GetParam();
    ASSERT_EQ(Lumo_VideoSetInternalResolution(n), 0);
    const uint64_t words[] = {0x6000F0F0u, uint64_t(20 << 16 | 10), uint64_t(12 << 16 | 30)};
    Draw_ResetBuffer();
    EXPECT_EQ(Draw_PushPrim(words, 3), 3);
    Draw_FlushBuffer();
    RECT r = Rect(10, 20, 30, 12);
    Draw_MoveImage(&r, 100, 100);
    RECT out = Rect(100, 100, 30, 12);
    std::vector<uint16_t> back(30 * 12);
    Draw_StoreImage(&out, back.data());
    for (uint16_t p : back) ASSERT_EQ(p, uint16_t(0x1E | 0x1E << 5));
    if (n > 1) {
        EXPECT_EQ(ScaledMismatch(uint32_t(n)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, VramScale, ::testing::Values(1, 2, 4));

// Uploads beyond the drawn and displayed part of memory are texture pages,
// sampled from the native copy only: the scaled target keeps what it had.
TEST_F(Vram, TexturePageUploadsAreNotScaledUp) {
    ASSERT_EQ(Lumo_VideoSetInternalResolution(2), 0);
    const std::vector<uint32_t> before = ReadTexels(scaled_vram_render, 0, 0, kW * 2, kH * 2);
    const std::vector<uint16_t> page = PatternBlock(7, 64, 64);
    RECT right = Rect(640, 0, 64, 64), below = Rect(0, 480, 64, 32), inside = Rect(600, 420, 64, 64);
    Draw_LoadImage(&right, page.data());
    Draw_LoadImage(&below, page.data());  // the first 32 rows
    Draw_LoadImage(&inside, page.data());
    const std::vector<uint32_t> native = ReadTexels(vram_render, 0, 0, kW, kH);
    const std::vector<uint32_t> after = ReadTexels(scaled_vram_render, 0, 0, kW * 2, kH * 2);
    for (int y = 0; y < kH * 2; ++y) {
        for (int x = 0; x < kW * 2; ++x) {
            // Only the part of `inside` left of 640 and above 480 is copied up.
            const bool copied = x / 2 >= 600 && x / 2 < 640 && y / 2 >= 420 && y / 2 < 480;
            const uint32_t want = copied ? native[size_t(y / 2) * kW + x / 2] : before[size_t(y) * kW * 2 + x];
            ASSERT_EQ(after[size_t(y) * kW * 2 + x], want) << x << "," << y;
        }
    }
    // Native memory has all three.
    std::vector<uint16_t> back(64 * 64);
    MarkVramDirty(SDL_Rect{640, 0, 64, 64});
    Draw_StoreImage(&right, back.data());
    EXPECT_EQ(back, page);
}

// Rectangles for whole-rectangle transfers: inside, on the edges, one pixel
// past each edge, negative corners and sizes, and empty ones.
struct TransferRect {
    const char* name;
    int x, y, w, h;
    enum Outcome { Done, Refused, Nothing } outcome;
};

const TransferRect kTransferRects[] = {
    {"Inside", 100, 100, 16, 8, TransferRect::Done},
    {"AtTheOrigin", 0, 0, 4, 4, TransferRect::Done},
    {"EndingOnTheRightAndBottomEdges", 1008, 504, 16, 8, TransferRect::Done},
    {"AllOfMemory", 0, 0, kW, kH, TransferRect::Done},
    {"OnePastTheRight", 1009, 100, 16, 8, TransferRect::Refused},
    {"OnePastTheBottom", 100, 505, 16, 8, TransferRect::Refused},
    {"OneBeforeTheLeft", -1, 100, 16, 8, TransferRect::Refused},
    {"OneAboveTheTop", 100, -1, 16, 8, TransferRect::Refused},
    {"NegativeWidth", 100, 100, -4, 8, TransferRect::Refused},
    {"NegativeHeight", 100, 100, 4, -8, TransferRect::Refused},
    {"WhollyOutside", 2000, 600, 4, 4, TransferRect::Refused},
    {"ZeroWidth", 100, 100, 0, 8, TransferRect::Nothing},
    {"ZeroHeight", 100, 100, 8, 0, TransferRect::Nothing},
};

void PrintTo(const TransferRect& t, std::ostream* os) { *os << t.name; }

class VramTransferRect : public Vram, public ::testing::WithParamInterface<TransferRect> {};

// An upload or read-back whose rectangle leaves video memory moves nothing:
// memory and the caller's buffer stay as they were, and a warning names the
// rectangle. Empty rectangles do nothing and say nothing.
TEST_P(VramTransferRect, WholeRectanglesOnly) {
    const TransferRect& t = GetParam();
    RECT all = Rect(0, 0, kW, kH);
    const std::vector<uint16_t> background = PatternBlock(31, kW, kH);
    Draw_LoadImage(&all, background.data());
    log_.clear();

    const size_t pixels = size_t(std::max(t.w, 1)) * size_t(std::max(t.h, 1));
    const std::vector<uint16_t> block = PatternBlock(32, std::max(t.w, 1), std::max(t.h, 1));
    RECT r = Rect(t.x, t.y, t.w, t.h);
    Draw_LoadImage(&r, block.data());
    std::vector<uint16_t> want = background;
    if (t.outcome == TransferRect::Done)
        for (int j = 0; j < t.h; ++j)
            for (int i = 0; i < t.w; ++i) want[size_t(t.y + j) * kW + size_t(t.x + i)] = block[size_t(j) * t.w + i];
    EXPECT_EQ(FirstDifference(NativeWords(), want), "");
    const std::string bounds = "rect (" + std::to_string(t.x) + "," + std::to_string(t.y) + " " +
                               std::to_string(t.w) + "x" + std::to_string(t.h) + ") is out of bound 1024x512, ";
    const std::vector<std::string> upload_log =
        t.outcome == TransferRect::Refused ? std::vector<std::string>{bounds + "skipping upload"}
                                           : std::vector<std::string>{};
    EXPECT_EQ(log_, upload_log);

    // Read back through the GPU, the shadow forgotten: a refused read-back
    // does not reach it either.
    log_.clear();
    MarkVramDirty(SDL_Rect{0, 0, kW, kH});
    const uint64_t downloads = Vram_GpuDownloadsForTest();
    std::vector<uint16_t> back(pixels, 0xDEAD);
    Draw_StoreImage(&r, back.data());
    if (t.outcome == TransferRect::Done) {
        EXPECT_EQ(back, block);
        EXPECT_EQ(Vram_GpuDownloadsForTest(), downloads + 1);
    } else {
        EXPECT_EQ(back, std::vector<uint16_t>(pixels, 0xDEAD));
        EXPECT_EQ(Vram_GpuDownloadsForTest(), downloads);
    }
    const std::vector<std::string> download_log =
        t.outcome == TransferRect::Refused ? std::vector<std::string>{bounds + "skipping download"}
                                           : std::vector<std::string>{};
    EXPECT_EQ(log_, download_log);
}

INSTANTIATE_TEST_SUITE_P(Rects, VramTransferRect, ::testing::ValuesIn(kTransferRects),
                         [](const ::testing::TestParamInfo<TransferRect>& info) { return info.param.name; });

// Moving a 16 x 16 block one row down copies rows top first: every row ends
// up as the block's first row, as the software rasterizer does it.
TEST_F(Vram, OverlappingMoveOneRowDownCopiesTopRowFirst) {
    const std::vector<uint16_t> block = PatternBlock(11, 16, 16);
    RECT r = Rect(100, 100, 16, 16);
    Draw_LoadImage(&r, block.data());
    software_rasterizer.load_image(&r, block.data());
    Draw_MoveImage(&r, 100, 101);
    software_rasterizer.move_image(&r, 100, 101);
    RECT out = Rect(100, 100, 16, 17);
    std::vector<uint16_t> gpu(16 * 17), software(16 * 17);
    Draw_StoreImage(&out, gpu.data());
    software_rasterizer.store_image(&out, software.data());
    EXPECT_EQ(gpu, software);
    for (int j = 1; j < 17; ++j)
        EXPECT_TRUE(std::equal(gpu.begin() + j * 16, gpu.begin() + j * 16 + 16, block.begin())) << j;
}

TEST_F(Vram, MovesLogWhatTheyClamp) {
    RECT r = Rect(-8, 0, 32, 8);
    Draw_MoveImage(&r, 1020, 0);
    EXPECT_TRUE(Logged("params out of bounds: src=(-8,0,32,8)->(0,0,4,8) dst=(1020,0)->(1020,0)"));
    log_.clear();
    RECT none = Rect(0, 0, -4, 8);
    Draw_MoveImage(&none, 10, 0);
    EXPECT_TRUE(Logged("nothing to copy"));
    log_.clear();
    RECT same = Rect(5, 5, 8, 8);
    Draw_MoveImage(&same, 5, 5);
    EXPECT_TRUE(log_.empty());
}

// ------------------------------------------------------------- shadow --

TEST_F(Vram, ReadBackOfAnUploadIsServedFromTheShadow) {
    const std::vector<uint16_t> block = PatternBlock(13, 16, 16);
    RECT r = Rect(64, 64, 16, 16);
    Draw_LoadImage(&r, block.data());
    const uint64_t downloads = Vram_GpuDownloadsForTest();
    std::vector<uint16_t> back(256);
    Draw_StoreImage(&r, back.data());
    EXPECT_EQ(Vram_GpuDownloadsForTest(), downloads);
    EXPECT_EQ(back, block);
}

// A primitive drawn over one uploaded pixel sends the next read-back to the
// GPU, which returns the drawn pixel.
TEST_F(Vram, ReadBackAfterAnOverdrawGoesToTheGpu) {
    const std::vector<uint16_t> block = PatternBlock(15, 16, 16);
    RECT r = Rect(64, 64, 16, 16);
    Draw_LoadImage(&r, block.data());
    const uint64_t words[] = {0x680000F8u, uint64_t(70 << 16 | 70)};  // 1 x 1 red dot at (70, 70)
    Draw_ResetBuffer();
    EXPECT_EQ(Draw_PushPrim(words, 2), 2);
    Draw_FlushBuffer();
    const uint64_t downloads = Vram_GpuDownloadsForTest();
    std::vector<uint16_t> back(256);
    Draw_StoreImage(&r, back.data());
    EXPECT_EQ(Vram_GpuDownloadsForTest(), downloads + 1);
    std::vector<uint16_t> want = block;
    want[6 * 16 + 6] = 0x1F;
    EXPECT_EQ(back, want);
}

// A fill that runs past the right edge still overwrote pixels inside, so the
// shadow must not serve them.
TEST_F(Vram, ReadBackAfterAFillAcrossTheEdgeGoesToTheGpu) {
    const std::vector<uint16_t> block = PatternBlock(17, 8, 8);
    RECT r = Rect(1016, 0, 8, 8);
    Draw_LoadImage(&r, block.data());
    RECT fill = Rect(1020, 0, 16, 4);
    Draw_ClearImage(&fill, 0xF8, 0, 0);
    const uint64_t downloads = Vram_GpuDownloadsForTest();
    std::vector<uint16_t> back(64);
    Draw_StoreImage(&r, back.data());
    EXPECT_EQ(Vram_GpuDownloadsForTest(), downloads + 1);
    std::vector<uint16_t> want = block;
    for (int j = 0; j < 4; ++j)
        for (int i = 4; i < 8; ++i) want[size_t(j) * 8 + i] = 0x1F;
    EXPECT_EQ(back, want);
}

TEST_F(Vram, DirtyRectanglesGrowToTheirUnionInsideMemory) {
    vram_dirty = SDL_Rect{0, 0, 0, 0};
    MarkVramDirty(SDL_Rect{10, 10, 0, 5});
    EXPECT_EQ(vram_dirty.w, 0);
    MarkVramDirty(SDL_Rect{1000, 500, 100, 100});
    EXPECT_EQ(vram_dirty.x, 1000);
    EXPECT_EQ(vram_dirty.y, 500);
    EXPECT_EQ(vram_dirty.w, 24);
    EXPECT_EQ(vram_dirty.h, 12);
    MarkVramDirty(SDL_Rect{10, 20, 5, 5});
    EXPECT_EQ(vram_dirty.x, 10);
    EXPECT_EQ(vram_dirty.y, 20);
    EXPECT_EQ(vram_dirty.w, 1014);
    EXPECT_EQ(vram_dirty.h, 492);
}

// An in-between target made at the internal scale receives every native
// change as the scaled target does.
TEST_F(Vram, TransfersReachTheInBetweenTargetAtTheSameScale) {
    ASSERT_EQ(Lumo_VideoSetInternalResolution(2), 0);
    ASSERT_TRUE(CreateGpuTexture(interpolated_vram, kW * 2, kH * 2));
    interpolated_scale = 2;
    const std::vector<uint16_t> block = PatternBlock(19, 40, 30);
    RECT up = Rect(20, 30, 40, 30), fill = Rect(100, 100, 50, 20);
    Draw_LoadImage(&up, block.data());
    Draw_ClearImage(&fill, 0x80, 0x40, 0x20);
    Draw_MoveImage(&up, 200, 200);
    const std::vector<uint32_t> in_between = ReadTexels(interpolated_vram, 0, 0, kW * 2, kH * 2);
    const std::vector<uint32_t> scaled = ReadTexels(scaled_vram_render, 0, 0, kW * 2, kH * 2);
    interpolated_scale = 0;
    ReleaseGpuTexture(interpolated_vram);
    EXPECT_TRUE(in_between == scaled);
    EXPECT_EQ(ScaledMismatch(2), "");
}

// A GPU write forgets the HD-model matches of the pages whose texels or
// palette it touches and wakes the dialogue-font watches over it.
TEST_F(Vram, WritesInvalidateTheHdPagesAndFontWatchesTheyTouch) {
    const MurnPage saved_pages[2] = {murn_pages[0], murn_pages[1]};
    const int saved_count = murn_pages_count;
    const NativeFontWatch saved_watch = dialogue_watches[0];
    murn_pages[0] = MurnPage{uint16_t(2 | 0x10), uint16_t(480 << 6 | 4)};  // 4-bit page (128, 256), palette (64, 480)
    murn_pages[1] = MurnPage{uint16_t(8 | 1 << 8), 0};                      // 15-bit page (512, 0), no palette
    murn_pages_count = 2;
    dialogue_watches[0] = NativeFontWatch{SDL_Rect{0, 0, 64, 48}, SDL_Rect{0, 500, 16, 1}, 7, 0, 0, 1, 0};

    struct Case {
        SDL_Rect write;
        bool page0, page1, watch;
    };
    const Case cases[] = {
        {SDL_Rect{191, 300, 1, 1}, true, false, false},   // inside page 0's 64 words
        {SDL_Rect{192, 300, 1, 1}, false, false, false},  // just right of them
        {SDL_Rect{79, 480, 1, 1}, true, false, false},    // last palette word
        {SDL_Rect{80, 480, 1, 1}, false, false, false},
        {SDL_Rect{700, 10, 4, 4}, false, true, false},    // 15-bit page: 256 words wide
        {SDL_Rect{10, 497, 4, 4}, false, false, true},    // the watch's palette (row 500)
        {SDL_Rect{60, 40, 10, 10}, false, false, true},   // its font page
        {SDL_Rect{1020, 508, 40, 40}, false, false, false},
    };
    for (const Case& c : cases) {
        murn_resolved_generation[0] = murn_resolved_generation[1] = 5;
        const uint64_t generation = murn_generation, token = dialogue_watches[0].token;
        MarkVramDirty(c.write);
        EXPECT_EQ(murn_resolved_generation[0] == 0, c.page0) << c.write.x << "," << c.write.y;
        EXPECT_EQ(murn_resolved_generation[1] == 0, c.page1) << c.write.x << "," << c.write.y;
        EXPECT_EQ(dialogue_watches[0].token, token + (c.watch ? 1 : 0)) << c.write.x << "," << c.write.y;
        EXPECT_EQ(murn_generation, generation + 1);
    }
    // A watch whose counter runs out dies instead of wrapping.
    dialogue_watches[0].token = UINT64_MAX;
    MarkVramDirty(SDL_Rect{0, 0, 1, 1});
    EXPECT_EQ(dialogue_watches[0].overflow, 1);
    EXPECT_EQ(dialogue_watches[0].token, UINT64_MAX);

    murn_pages[0] = saved_pages[0];
    murn_pages[1] = saved_pages[1];
    murn_pages_count = saved_count;
    dialogue_watches[0] = saved_watch;
    murn_resolved_generation[0] = murn_resolved_generation[1] = 0;
}

TEST_F(Vram, DownloadRefusesRegionsOutsideMemory) {
    std::vector<uint8_t> out(64 * 4);
    EXPECT_FALSE(DownloadVramRegionAsRGBA8888(1024, 0, 1, 1, out.data()));
    EXPECT_FALSE(DownloadVramRegionAsRGBA8888(0, 512, 1, 1, out.data()));
    EXPECT_FALSE(DownloadVramRegionAsRGBA8888(1020, 0, 8, 1, out.data()));
    EXPECT_FALSE(DownloadVramRegionAsRGBA8888(0, 0, 0, 1, out.data()));
    EXPECT_FALSE(DownloadVramRegionAsRGBA8888(0, 0, 1, -1, out.data()));
    EXPECT_TRUE(DownloadVramRegionAsRGBA8888(1016, 504, 8, 8, out.data()));
}

TEST_F(Vram, Rgb888RegionDropsAlpha) {
    const uint16_t px[2] = {0x801F, 0x7C00};  // masked red, blue
    RECT r = Rect(3, 4, 2, 1);
    Draw_LoadImage(&r, px);
    uint8_t* rgb = AllocRgb888Region(3, 4, 2, 1);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 6), (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));
    std::free(rgb);
    EXPECT_EQ(AllocRgb888Region(1020, 0, 8, 1), nullptr);
}

// ------------------------------------------------------------ options --

TEST_F(Vram, ResolutionZeroIsRefusedSilentlyAndNineWithTheMaximum) {
    ASSERT_EQ(Lumo_VideoSetInternalResolution(2), 0);
    log_.clear();
    EXPECT_EQ(Lumo_VideoSetInternalResolution(0), -1);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(Lumo_VideoSetInternalResolution(9), -1);
    EXPECT_TRUE(Logged("internal resolution 9x exceeds maximum value of 8x"));
    EXPECT_EQ(Lumo_VideoGetInternalResolution(), 2u);
    EXPECT_EQ(set_internal_res, 2u);
}

// 8 with antialiasing asks for scale 16 (16384 x 8192); when that cannot be
// made, the requests fall back to what is in force.
TEST_F(Vram, EightWithAntialiasingAsksForSixteenAndRollsBack) {
    // 16384 wide is within the limit; the gate stands in for a driver that
    // cannot make a 512 MB texture.
    Vram_SetMaxTextureSizeForTest(16384);
    Vram_SetScaledTargetGateForTest(Gate);
    g_gate_refuse_from = 16;
    set_internal_res = 8;  // pending, applied with the antialiasing request
    EXPECT_EQ(Lumo_VideoSetAntialiasing(1), 0);
    EXPECT_EQ(g_gate_calls, std::vector<uint32_t>{16});
    EXPECT_FALSE(LoggedPrefix("internal resolution 16x exceeds max texture size"));
    EXPECT_TRUE(LoggedPrefix("scaled VRAM texture creation failed (16x): "));
    EXPECT_EQ(Lumo_VideoGetAntialiasing(), 0);
    EXPECT_EQ(set_internal_res, 1u);
    EXPECT_EQ(Lumo_VideoGetInternalResolution(), 1u);
    EXPECT_FALSE(bool(scaled_vram_render));
}

TEST_F(Vram, ScaleAboveTheTextureLimitFallsBack) {
    Vram_SetMaxTextureSizeForTest(4096);
    ASSERT_EQ(Lumo_VideoSetInternalResolution(8), 0);
    EXPECT_TRUE(Logged("internal resolution 8x exceeds max texture size, fallback to internal resolution 4x"));
    EXPECT_EQ(internal_res, 4u);
    EXPECT_EQ(scaled_vram_render.width, 4096);
}

TEST_F(Vram, SpriteFilteringAtScaleOneMakesAOneTimesTarget) {
    EXPECT_EQ(Lumo_VideoSetSpriteFiltering(1), 0);
    EXPECT_EQ(Lumo_VideoGetSpriteFiltering(), 1);
    EXPECT_TRUE(sprite_filtering);
    EXPECT_EQ(internal_res, 1u);
    ASSERT_TRUE(bool(scaled_vram_render));
    EXPECT_EQ(scaled_vram_render.width, kW);
    EXPECT_EQ(scaled_vram_render.height, kH);
    EXPECT_EQ(ScaledMismatch(1), "");
    EXPECT_EQ(Lumo_VideoSetSpriteFiltering(0), 0);
    EXPECT_FALSE(bool(scaled_vram_render));
}

struct Rollback {
    const char* name;
    int existing;        // scale in force before (1: no target)
    bool geometry;       // geometry correction requested (pending)
    int request;         // resolution asked for
    uint32_t refuse_from;
    // Outcome.
    std::vector<uint32_t> tried;
    uint32_t scale;      // internal_res after
    int target_width;    // 0: none
    bool geometry_after;
};

class VramRollback : public Vram, public ::testing::WithParamInterface<Rollback> {};

TEST_P(VramRollback, KeepsWhatIsInForce) {
    const Rollback& c = GetParam();
    ASSERT_EQ(Lumo_VideoSetInternalResolution(c.existing), 0);
    Vram_SetScaledTargetGateForTest(Gate);
    g_gate_refuse_from = c.refuse_from;
    // Pending with the new resolution, as when options arrive together.
    set_geometry_correction = c.geometry;
    EXPECT_EQ(Lumo_VideoSetInternalResolution(c.request), 0);
    EXPECT_EQ(g_gate_calls, c.tried);
    EXPECT_EQ(internal_res, c.scale);
    EXPECT_EQ(Lumo_VideoGetInternalResolution(), c.scale);
    EXPECT_EQ(set_internal_res, c.scale);
    EXPECT_EQ(scaled_vram_render.width, c.target_width);
    EXPECT_EQ(Lumo_VideoGetGeometryCorrection(), c.geometry_after ? 1 : 0);
    EXPECT_EQ(geometry_correction, c.geometry_after);
    if (c.target_width != 0) {
        EXPECT_EQ(ScaledMismatch(uint32_t(c.target_width / kW)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VramRollback,
    ::testing::Values(Rollback{"KeepsTheExistingTarget", 2, true, 4, 3, {4}, 2, 2048, true},
                      Rollback{"TriesOneTimesForFeatures", 1, true, 4, 2, {4, 1}, 1, 1024, true},
                      Rollback{"ClearsFeaturesWhenNothingCanBeMade", 1, true, 4, 1, {4, 1}, 1, 0, false},
                      Rollback{"NoFeaturesNoTarget", 1, false, 4, 2, {4}, 1, 0, false}),
    [](const ::testing::TestParamInfo<Rollback>& info) { return std::string(info.param.name); });

TEST_F(Vram, SpriteFilteringReportsARefusedTarget) {
    Vram_SetScaledTargetGateForTest(Gate);
    g_gate_refuse_from = 1;
    EXPECT_EQ(Lumo_VideoSetSpriteFiltering(1), -1);
    EXPECT_EQ(Lumo_VideoGetSpriteFiltering(), 0);
    EXPECT_FALSE(bool(scaled_vram_render));
}

TEST_F(Vram, OptionGettersReportRequestsAndResolutionWithoutAntialiasing) {
    ASSERT_EQ(Lumo_VideoSetInternalResolution(2), 0);
    ASSERT_EQ(Lumo_VideoSetAntialiasing(1), 0);
    EXPECT_EQ(internal_res, 4u);
    EXPECT_EQ(Lumo_VideoGetInternalResolution(), 2u);
    EXPECT_EQ(Lumo_VideoGetAntialiasing(), 1);
    EXPECT_EQ(Lumo_VideoSetModelFiltering(1), 0);
    EXPECT_EQ(Lumo_VideoGetModelFiltering(), 1);
    EXPECT_TRUE(model_filtering);
    EXPECT_EQ(Lumo_VideoSetEffectGeometryCorrection(1), 0);
    EXPECT_EQ(Lumo_VideoGetEffectGeometryCorrection(), 1);
    EXPECT_TRUE(effect_geometry_correction);
    EXPECT_EQ(pgxp_trace_budget, 4u);
    EXPECT_EQ(Lumo_VideoSetDynamicLighting(1), 0);
    EXPECT_EQ(Lumo_VideoGetDynamicLighting(), 1);
    EXPECT_EQ(Lumo_VideoSetDynamicLighting(0), 0);
}

TEST_F(Vram, DitheringAndAspectModesTakeZeroOrOne) {
    EXPECT_EQ(Lumo_VideoSetDitheringMode(2), -1);
    EXPECT_EQ(Lumo_VideoSetDitheringMode(-1), -1);
    EXPECT_EQ(Lumo_VideoSetDitheringMode(1), 0);
    EXPECT_EQ(Lumo_VideoGetDitheringMode(), LUMO_DITHER_OFF);
    EXPECT_EQ(Lumo_VideoSetDitheringMode(0), 0);
    EXPECT_EQ(Lumo_VideoGetDitheringMode(), LUMO_DITHER_AUTO);
    EXPECT_EQ(Lumo_VideoSetAspectMode(2), -1);
    EXPECT_EQ(Lumo_VideoSetAspectMode(1), 0);
    EXPECT_EQ(Lumo_VideoGetAspectMode(), 1);
    EXPECT_EQ(Lumo_VideoSetAspectMode(0), 0);
    EXPECT_EQ(Lumo_VideoGetAspectMode(), 0);
}

}  // namespace
}  // namespace vramtest
