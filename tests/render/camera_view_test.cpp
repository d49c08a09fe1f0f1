// The camera record's restart and the choice of a view from the room's view
// table: the view matrix and projection distance, the geometry unit's
// distance, the cut flag and the background group; views the table does not
// hold are ignored.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "render/background.h"
#include "render/camera.h"

namespace {

constexpr unsigned kGteH = 26;  // control register of the projection distance

struct View {
    uint16_t h;
    uint16_t rotation[9];
    int32_t t[3];
};

// A room geometry block holding `views` in its view table at byte 64; the
// header's count may claim more views and its length word fewer bytes.
std::vector<uint64_t> GeometryBlock(const std::vector<View>& views, int count = -1, int cut = 0) {
    const size_t table = 64;
    const size_t bytes = table + views.size() * sizeof(CameraViewport);
    std::vector<uint64_t> storage((bytes + 7) / 8, 0);
    auto* b = reinterpret_cast<uint8_t*>(storage.data());
    GeomState h{};
    const uint32_t length = uint32_t(bytes) - uint32_t(cut);
    std::memcpy(h.pad00, &length, 4);
    const uint16_t n = uint16_t(count < 0 ? int(views.size()) : count);
    std::memcpy(h.pad08 + 2, &n, 2);
    h.entry_offset_1C = int32_t(table);
    std::memcpy(b, &h, sizeof h);
    for (size_t i = 0; i < views.size(); ++i) {
        CameraViewport v{};
        v.prefix.gpu.geom_screen = views[i].h;
        std::memcpy(v.prefix.gpu.rotation, views[i].rotation, sizeof v.prefix.gpu.rotation);
        v.prefix.gpu.word14 = views[i].t[0];
        v.prefix.gpu.word18 = views[i].t[1];
        v.prefix.gpu.word1C = views[i].t[2];
        std::memset(v.prefix.reserved, 0x77, sizeof v.prefix.reserved);
        v.width = 640;
        v.height = 480;
        std::memcpy(b + table + i * sizeof v, &v, sizeof v);
    }
    return storage;
}

const std::vector<View> kViews = {
    {240, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {0, 0, 1000}},
    {512, {0xF000, 1, 2, 3, 0x8000, 0x7FFF, 0xFFFF, 100, 4095}, {-5, 70000, -123456}},
    {300, {4096, 0, 0, 0, 0, 4096, 0, 0xF000, 0}, {12, 34, 56}},
};

class CameraView : public ::testing::Test {
protected:
    void SetUp() override {
        saved_scroll_ = g_GeomScroll;
        saved_geometry_ = g_GameState.geometry_state;
    }
    void TearDown() override {
        g_GeomScroll = saved_scroll_;
        g_GameState.geometry_state = saved_geometry_;
    }
    // A started record over this test's view storage.
    void Start() {
        std::memset(&matrix_, 0x3C, sizeof matrix_);
        distance_ = 77;
        SetGeomScreen(77);
        Render_InitViewState(&matrix_, &distance_);
        g_GeomScroll.flags = 0x41;
        g_GeomScroll.position.groupSelect = 9;
    }

    GeomScrollRecord saved_scroll_{};
    void* saved_geometry_ = nullptr;
    MATRIX matrix_{};
    int32_t distance_ = 0;
};

TEST_F(CameraView, InitViewStateRestartsTheRecordOverTheViewStorage) {
    std::memset(&g_GeomScroll, 0x5A, sizeof g_GeomScroll);
    EXPECT_EQ(Render_InitViewState(&matrix_, &distance_), 0);
    const GeomScrollCoordinates& c = g_GeomScroll.position;
    EXPECT_EQ(g_GeomScroll.flags, 0x70);
    const int zeros[] = {c.x, c.y, c.savedX, c.savedY, c.screenOffsetX, c.screenOffsetY, c.startX, c.startY,
                         c.targetX, c.targetY, c.elapsed, c.duration, c.boundsMinX, c.boundsMaxX, c.boundsMinY,
                         c.boundsMaxY, c.cameraOffsetX, c.cameraOffsetY, c.groupSelect, c.baseAngleDigital,
                         c.baseAngleAnalog, c.otZ, c.originX, c.originY};
    for (size_t i = 0; i < std::size(zeros); ++i) EXPECT_EQ(zeros[i], 0) << "field " << i;
    EXPECT_EQ(c.meshTintLevel, 96);
    EXPECT_EQ(c.focusHeight, 384);
    EXPECT_EQ(c.matrixWords, reinterpret_cast<uint32_t*>(&matrix_));
    EXPECT_EQ(c.projectionDistance, &distance_);
    EXPECT_EQ((std::vector<int>{c.lightTint[0], c.lightTint[1], c.lightTint[2]}), (std::vector<int>{255, 255, 255}));
    // The screen tint and the camera basis have their own owners.
    const auto* tint = reinterpret_cast<const uint8_t*>(&c.tint);
    for (size_t i = 0; i < sizeof c.tint; ++i) EXPECT_EQ(tint[i], 0x5A) << "tint byte " << i;
    EXPECT_EQ(uint16_t(c.cameraBasis.m[0][0]), 0x5A5A);
}

TEST_F(CameraView, TheRecordStartsWithAnIdentityCameraBasis) {
    // Pad directions are turned by it before any room has set its own.
    const GeomScrollCoordinates& c = saved_scroll_.position;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c.cameraBasis.m[r][k], r == k ? 4096 : 0) << r << "," << k;
}

TEST_F(CameraView, LoadGeomStateSelectsAViewOfTheRoomsTable) {
    auto block = GeometryBlock(kViews);
    g_GameState.geometry_state = block.data();
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        Start();
        const View& v = kViews[size_t(index)];
        EXPECT_EQ(Render_LoadGeomState(index), 0);
        EXPECT_EQ(distance_, v.h);
        EXPECT_EQ(Lumo_GteCtrlRead(kGteH) & 0xFFFF, v.h);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(matrix_.m[i / 3][i % 3], int16_t(v.rotation[i])) << "m" << i;
        EXPECT_EQ((std::vector<int32_t>{matrix_.t[0], matrix_.t[1], matrix_.t[2]}),
                  (std::vector<int32_t>{v.t[0], v.t[1], v.t[2]}));
        EXPECT_EQ(g_GeomScroll.flags, 0xC1);  // a cut; the other flags stay
        EXPECT_EQ(g_GeomScroll.position.groupSelect, index);
    }
}

TEST_F(CameraView, AViewTheTableDoesNotHoldIsIgnored) {
    auto whole = GeometryBlock(kViews);
    auto claims_more = GeometryBlock(kViews, 4);
    auto cut = GeometryBlock(kViews, -1, 1);  // the last view ends past the loaded length
    struct Case {
        const char* name;
        void* block;
        int32_t index;
        bool storage;
    } const cases[] = {
        {"index = count", whole.data(), 3, true},
        {"negative", whole.data(), -1, true},
        {"far past", whole.data(), 255, true},
        {"counted, not in the data", claims_more.data(), 3, true},
        {"past the loaded length", cut.data(), 2, true},
        {"no geometry block", nullptr, 0, true},
        {"no view storage", whole.data(), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_GameState.geometry_state = c.block;
        Start();
        if (!c.storage) g_GeomScroll.position.matrixWords = nullptr;
        const MATRIX before = matrix_;
        EXPECT_EQ(Render_LoadGeomState(c.index), 0);
        EXPECT_EQ(std::memcmp(&matrix_, &before, sizeof before), 0);
        EXPECT_EQ(distance_, 77);
        EXPECT_EQ(Lumo_GteCtrlRead(kGteH) & 0xFFFF, 77u);
        EXPECT_EQ(g_GeomScroll.flags, 0x41);
        EXPECT_EQ(g_GeomScroll.position.groupSelect, 9);
    }
    // The view before the cut one still loads.
    g_GameState.geometry_state = cut.data();
    Start();
    Render_LoadGeomState(1);
    EXPECT_EQ(distance_, 512);
}

}  // namespace
