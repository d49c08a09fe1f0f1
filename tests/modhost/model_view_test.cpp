// The model viewer against an independent numpy rasterizer of the same rules
// (tests/modhost/model_view_model.py): byte for byte where every angle is a
// quarter turn, and for any pose no more than 0.5 % of pixels apart, all of
// them on triangle edges; then the stage a mod screen drives.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/vn_model.h"
#include "long_runs.h"
#include "host/vn_model_view.h"
#include "host/vn_present.h"
#include "model_fixture.h"

namespace modelviewtest {
namespace {

using modelfixture::Decoded;
using modelfixture::Shared;

// Renders each request in one shared list with the host and compares the pixels with pictures the
// Python model wrote for the same list. Ref runs that model once, on first use, with every request
// on one command line; picture i is found by its index, so both sides must keep the order of
// Requests(). ModelViewTest decodes and fits the render case afresh for each test. StageTest adds
// a VnModelStage fed by LoadStageModel, whose call count tells a real load from a hit in the model
// cache.
struct Request {
    int w, h, yaw, frame, silhouette;
    bool exact;  // every sine 0 or +-1: the pictures must be equal
};

// Must equal the number of entries written out in MakeRequests, since the pixel test asks more of
// requests below this index.
constexpr size_t kFixedRequests = 13;

// The fixed requests, then random poses: a quick count in the test build,
// the full count under VN_LONG_RUNS=full.
std::vector<Request> MakeRequests() {
    std::vector<Request> r = {
        {128, 128, 0, 0, 0, true},     {128, 128, 1024, 0, 0, true},  {128, 128, 2048, 0, 0, true},
        {128, 128, 3072, 0, 0, true},  {128, 128, 1024, 0, 1, true},  {320, 224, 3072, 0, 0, true},
        {320, 224, 2048, 8, 1, true},  // frame 8 of 8 wraps to frame 0
        {128, 128, 333, 1, 0, false},  {128, 128, 1500, 2, 0, false}, {320, 224, 2900, 3, 0, false},
        {128, 128, 3999, 5, 1, false}, {160, 100, 77, 7, 0, false},   {128, 128, 700, -3, 0, false},
    };
    const int extra = vntest::LongRunCases(4, 200);
    uint32_t seed = 105;
    auto next = [&seed](uint32_t n) {
        // Unsigned arithmetic wraps modulo 2^32. The low eight bits are dropped because they
        // repeat with short periods in such a generator.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % n);
    };
    for (int i = 0; i < extra; ++i) {
        // Widths run from 16 to 320 and heights from 16 to 224, the largest picture a stage draws.
        const int w = 16 + next(305), h = 16 + next(209);
        // Frames run from -4 to 11, so both ends of the eight frames are passed. About one request
        // in four is a silhouette. The exact flag stays false even if the yaw lands on a quarter
        // turn.
        r.push_back({w, h, next(4096), next(16) - 4, next(4) == 0 ? 1 : 0, false});
    }
    return r;
}

const std::vector<Request>& Requests() {
    static const std::vector<Request> r = MakeRequests();
    return r;
}

struct Reference {
    testenv::ScratchDir dir{"vn-view"};
    bool ok = false;
    std::string why;
    VnViewFit fit{};
};

Reference& Ref() {
    // ref must be declared before made, whose initializer fills it. That initializer runs once, so
    // a failure is kept in why and not tried again.
    static Reference ref;
    static const bool made = [] {
        if (!Shared().ok) {
            ref.why = Shared().why;
            return false;
        }
        std::string tool;
        if (!testcmd::SourceTool("tests/modhost/model_view_model.py", &tool)) {
            ref.why = "tests/modhost/model_view_model.py is missing";
            return false;
        }
        std::string cmd = std::string(testcmd::kPython) + " " + testcmd::Quote(tool) + " " +
                          testcmd::Quote(Shared().dir / "render") + " 1 " + testcmd::Quote(ref.dir.path());
        for (const Request& q : Requests()) {
            // Each request becomes one quoted argument of five numbers, such as "128 128 1024 0 1"
            // for the fifth.
            std::ostringstream words;
            words << q.w << " " << q.h << " " << q.yaw << " " << q.frame << " " << q.silhouette;
            cmd += " " + testcmd::Quote(words.str());
        }
        const testcmd::Outcome o = testcmd::Run(cmd);
        if (!o.ok()) {
            ref.why = o.output;
            return false;
        }
        std::istringstream fit(o.output);
        fit >> ref.fit.cx >> ref.fit.cz >> ref.fit.radius >> ref.fit.y0 >> ref.fit.y1;
        ref.ok = true;
        return true;
    }();
    (void)made;
    return ref;
}

class ModelViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Ref().ok) << Ref().why;
        ASSERT_TRUE(model_.ok);
        ASSERT_EQ(vn_model_fit(&model_.model, &fit_), 1);
    }
    modelfixture::Decoded model_{"render"};
    VnViewFit fit_{};
};

TEST_F(ModelViewTest, FitMatchesTheReference) {
    const VnViewFit& fit = fit_;
    EXPECT_FLOAT_EQ(fit.cx, Ref().fit.cx);
    EXPECT_FLOAT_EQ(fit.cz, Ref().fit.cz);
    EXPECT_FLOAT_EQ(fit.radius, Ref().fit.radius);
    EXPECT_FLOAT_EQ(fit.y0, Ref().fit.y0);
    EXPECT_FLOAT_EQ(fit.y1, Ref().fit.y1);
    VnViewFit none{};
    EXPECT_EQ(vn_model_fit(nullptr, &none), 0);
}

TEST_F(ModelViewTest, PicturesMatchTheIndependentRasterizer) {
    Decoded& d = model_;
    const VnViewFit& fit = fit_;
    for (size_t i = 0; i < Requests().size(); ++i) {
        const Request& q = Requests()[i];
        SCOPED_TRACE(testing::Message() << "request " << i << ": yaw " << q.yaw << " frame " << q.frame);
        const std::vector<uint8_t> want = modelfixture::ReadFile(Ref().dir / (std::to_string(i) + ".rgba"));
        const std::vector<uint8_t> edge = modelfixture::ReadFile(Ref().dir / (std::to_string(i) + ".edge"));
        ASSERT_EQ(want.size(), static_cast<size_t>(4 * q.w * q.h));
        // Filled with 0xEE so that a pixel the renderer skips does not pass for a cleared one.
        std::vector<uint8_t> got(want.size(), 0xEE);
        VnImage image{0, 0, got.data()};
        const VnView view{q.w, q.h, q.yaw, q.frame, q.silhouette, VN_SILHOUETTE_RGB};
        ASSERT_EQ(vn_model_render(&d.model, &fit, &view, &image), 1);
        EXPECT_EQ(image.w, q.w);
        EXPECT_EQ(image.h, q.h);
        int differ = 0, off_edge = 0, drawn = 0, transparent_inside = 0;
        for (int p = 0; p < q.w * q.h; ++p) {
            if (std::memcmp(&got[4 * p], &want[4 * p], 4) != 0) {
                ++differ;
                // edge holds one byte per pixel, nonzero where the reference allows a difference.
                if (!edge[p]) ++off_edge;
            }
            if (got[4 * p + 3] != 0) ++drawn;
            if (got[4 * p + 3] == 0 && (got[4 * p] | got[4 * p + 1] | got[4 * p + 2]) != 0) ++transparent_inside;
            if (q.silhouette && got[4 * p + 3] != 0) {
                EXPECT_EQ(got[4 * p], 0x08);
                EXPECT_EQ(got[4 * p + 2], 0x10);
            }
        }
        // The fixed requests show the model large; a random size may be thin.
        EXPECT_GT(drawn, i < kFixedRequests ? q.w * q.h / 20 : 0) << "the model covers a fair part of the picture";
        EXPECT_EQ(transparent_inside, 0);
        if (q.exact) {
            EXPECT_EQ(differ, 0);
        } else {
            // For 128 x 128, 81 pixels may differ: 81 * 200 = 16200 is within 16384, while 82 *
            // 200 = 16400 is not.
            EXPECT_LE(differ * 200, q.w * q.h);  // at most 0.5 %
            EXPECT_EQ(off_edge, 0);
        }
    }
}

TEST_F(ModelViewTest, TransparentTexelsLeaveTheBackground) {
    // Every texel of the fixture's pages is 0 (transparent) or has colour
    // bits, and flat faces are at least grey 80: a black drawn pixel can only
    // be a transparent texel drawn.
    Decoded& d = model_;
    const VnViewFit& fit = fit_;
    std::vector<uint8_t> px(4 * 64 * 64);
    VnImage image{0, 0, px.data()};
    const VnView view{64, 64, 0, 0, 0, 0};
    ASSERT_EQ(vn_model_render(&d.model, &fit, &view, &image), 1);
    for (int p = 0; p < 64 * 64; ++p)
        if (px[4 * p + 3] == 255) EXPECT_FALSE(px[4 * p] == 0 && px[4 * p + 1] == 0 && px[4 * p + 2] == 0) << p;
}

TEST_F(ModelViewTest, RenderRefusesWhatItCannotDraw) {
    Decoded& d = model_;
    VnViewFit& fit = fit_;
    std::vector<uint8_t> px(4 * 8 * 8);
    VnImage image{0, 0, px.data()};
    // Sized to the 8 x 8 buffer. Each call below spoils one argument; the width goes last because
    // it changes view for good.
    VnView view{8, 8, 0, 0, 0, 0};
    EXPECT_EQ(vn_model_render(nullptr, &fit, &view, &image), 0);
    EXPECT_EQ(vn_model_render(&d.model, nullptr, &view, &image), 0);
    EXPECT_EQ(vn_model_render(&d.model, &fit, nullptr, &image), 0);
    VnImage none{0, 0, nullptr};
    EXPECT_EQ(vn_model_render(&d.model, &fit, &view, &none), 0);
    view.w = 0;
    EXPECT_EQ(vn_model_render(&d.model, &fit, &view, &image), 0);
}

// ---- The stage ----

VnModel* g_stage_model;
int g_stage_loads;
// Lends out the fixture's own model, which stays owned by its Decoded.
VnModel* LoadStageModel(void*) {
    ++g_stage_loads;
    return g_stage_model;
}

class StageTest : public ModelViewTest {
protected:
    void SetUp() override {
        ModelViewTest::SetUp();
        // A cached entry from an earlier test could match this test's source and point at a model
        // already freed, and no load would be counted.
        vn_model_release_all();
        g_stage_model = &model_.model;
        g_stage_loads = 0;
        vn_stage_init(&stage_, 2, 0x102030);
    }
    void TearDown() override {
        // The fixture's members are destroyed after TearDown, so the stage and the cache let go of
        // model_ while it is still alive.
        vn_stage_free(&stage_);
        vn_model_release_all();
        for (int i = 0; i < VN_PRESENT_SLOTS; ++i) vn_present_hide(i);
    }
    // With user left null, these sources are equal to the cache; a test that needs separate
    // entries changes user.
    VnModelSource Source() const { return VnModelSource{VN_MODEL_CALLBACK, 0, 0, nullptr, LoadStageModel, nullptr}; }

    VnModelStage stage_{};
};

TEST_F(StageTest, DrawingTurnsAndAnimatesUntilTurnedByHandOrPaused) {
        const VnModelSource src = Source();
    EXPECT_EQ(vn_stage_show(&stage_, &src, 0), 1);
    EXPECT_EQ(stage_.yaw, 3072);
    vn_stage_place(&stage_, 96, 48, 128, 128);
    // A draw renders at the current yaw and then adds 10, so the picture belongs to 3072 while yaw
    // already reads 3082.
    EXPECT_EQ(vn_stage_draw(&stage_), 1);
    EXPECT_EQ(stage_.shown, 1);
    EXPECT_EQ(stage_.yaw, 3082);
    EXPECT_EQ(stage_.ticks, 1);
    // The picture is what a render of frame 0 at the first yaw gives.
    std::vector<uint8_t> want(4 * 128 * 128);
    VnImage image{0, 0, want.data()};
    const VnView view{128, 128, 3072, 0, 0, VN_SILHOUETTE_RGB};
    ASSERT_EQ(vn_model_render(&model_.model, &stage_.fit, &view, &image), 1);
    EXPECT_EQ(std::memcmp(stage_.rgba, want.data(), want.size()), 0);

    vn_stage_pause(&stage_, 5);
    EXPECT_EQ(stage_.paused, 1);
    // Pausing holds ticks at 1, but the turning goes on, from 3082 to 3092.
    vn_stage_draw(&stage_);
    EXPECT_EQ(stage_.ticks, 1);
    EXPECT_EQ(stage_.yaw, 3092);
    // A full turn is 4096, so 3092 + 4100 = 7192 wraps to 3096. Turning by hand also ends the
    // automatic turn, so the next draw leaves yaw alone.
    vn_stage_turn(&stage_, 4100);
    EXPECT_EQ(stage_.yaw, (3092 + 4100) & 4095);
    const int turned = stage_.yaw;
    vn_stage_draw(&stage_);
    EXPECT_EQ(stage_.yaw, turned);
    // The same source again changes nothing; the model came from the cache.
    EXPECT_EQ(vn_stage_show(&stage_, &src, 0), 1);
    EXPECT_EQ(stage_.manual, 1);
    EXPECT_EQ(g_stage_loads, 1);
}

TEST_F(StageTest, PlacementMustFitTheFrame) {
    const VnModelSource src = Source();
    ASSERT_EQ(vn_stage_show(&stage_, &src, 1), 1);
    struct Case {
        int w, h, drawn;
    } cases[] = {{321, 100, 0}, {0, 100, 0}, {320, 224, 1}, {320, 225, 0}, {1, 1, 1}};
    // All cases share one stage, so a refused draw must not spoil the next one. One pixel beyond
    // 320 x 224 in either direction is refused.
    for (const Case& c : cases) {
        vn_stage_place(&stage_, 0, 0, c.w, c.h);
        EXPECT_EQ(vn_stage_draw(&stage_), c.drawn) << c.w << " x " << c.h;
    }
    // Too large to be drawn as placed; fullscreen overrides it with 320 x 224.
    vn_stage_place(&stage_, 0, 0, 400, 400);
    vn_stage_fullscreen(&stage_, 1);
    EXPECT_EQ(vn_stage_draw(&stage_), 1);
    // A silhouette: every drawn pixel the silhouette colour.
    int drawn = 0;
    for (int p = 0; p < 320 * 224; ++p) {
        const uint8_t* px = stage_.rgba + 4 * p;
        if (px[3] == 0) continue;
        ++drawn;
        ASSERT_TRUE(px[0] == 0x08 && px[1] == 0x08 && px[2] == 0x10 && px[3] == 255) << p;
    }
    EXPECT_GT(drawn, 0);
}

TEST_F(StageTest, NoModelClearsThePictureAndHidingFreesTheSlot) {
    const VnModelSource src = Source();
    ASSERT_EQ(vn_stage_show(&stage_, &src, 0), 1);
    vn_stage_place(&stage_, 10, 10, 64, 64);
    ASSERT_EQ(vn_stage_draw(&stage_), 1);
    // A null source counts as success, and the draw after it still returns 1 but leaves the 64 x
    // 64 picture all zero.
    EXPECT_EQ(vn_stage_show(&stage_, nullptr, 0), 1);
    EXPECT_EQ(vn_stage_draw(&stage_), 1);
    for (int p = 0; p < 64 * 64 * 4; ++p) ASSERT_EQ(stage_.rgba[p], 0) << p;
    g_stage_model = nullptr;  // a source that cannot load
    VnModelSource other = src;
    // A different user makes this a new source to the cache; otherwise the model loaded above
    // could be found and the failing loader never called.
    other.user = &other;
    EXPECT_EQ(vn_stage_show(&stage_, &other, 0), 0);
    EXPECT_EQ(stage_.model, nullptr);
    vn_stage_hide(&stage_);
    EXPECT_EQ(stage_.shown, 0);
    EXPECT_EQ(stage_.has_source, 0);
    EXPECT_NE(stage_.rgba, nullptr);  // the buffer stays until freed
}

TEST_F(StageTest, TheCacheKeepsFourModelsAndDropsTheOldest) {
    VnModelSource s[5];
    int tags[5];
    for (int i = 0; i < 5; ++i) {
        s[i] = Source();
        // Only the addresses serve to tell the sources apart; the tags are never read.
        s[i].user = &tags[i];
    }
    for (int i = 0; i < 4; ++i) ASSERT_NE(vn_model_load(&s[i]), nullptr);
    EXPECT_EQ(g_stage_loads, 4);
    ASSERT_NE(vn_model_load(&s[0]), nullptr);  // renewed: s[1] is now the oldest
    EXPECT_EQ(g_stage_loads, 4);
    ASSERT_NE(vn_model_load(&s[4]), nullptr);
    EXPECT_EQ(g_stage_loads, 5);
    ASSERT_NE(vn_model_load(&s[0]), nullptr);
    EXPECT_EQ(g_stage_loads, 5);
    // Oldest first, the cache held s[1], s[2], s[3], s[0], so loading s[4] dropped s[1] and this
    // is a real load again, the sixth.
    ASSERT_NE(vn_model_load(&s[1]), nullptr);
    EXPECT_EQ(g_stage_loads, 6);
    char folder[200];
    std::memset(folder, 'a', sizeof folder - 1);
    folder[sizeof folder - 1] = '\0';
    VnModelSource long_folder = Source();
    long_folder.folder = folder;
    // LoadStageModel ignores the folder and would return a model, so the null comes from the
    // 199-character name.
    EXPECT_EQ(vn_model_load(&long_folder), nullptr);
}

}  // namespace
}  // namespace modelviewtest
