// The travel map's scene graph over small hand-made data: a model resource of
// all 85 kinds (one triangle each, the kind as its culling margin), a city of
// one triangle, a path table whose destinations, route groups and labels the
// test chooses, and the destination records. The model drawers are watched
// through g_FxCommonDrawOps: every call is recorded with the bias, tint and
// matrix it met, then passed on to the real drawer.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "fx_common/fx_camera.h"
#include "fx_common/fx_destinations.h"
#include "fx_common/fx_graph.h"
#include "fx_common/fx_scene_state.h"
#include "libgte/libgte.h"
#include "tm_models_fixture.h"

namespace tmgraph {

using Point = std::array<int16_t, 3>;
using Path = std::vector<Point>;

inline constexpr int kKinds = 85;
inline constexpr int32_t kViewDepth = 5000;  // the view matrix moves the world this far ahead

// A table of 32-bit offsets from its start, one per path, then the paths.
inline std::vector<uint8_t> BuildPathTable(const std::vector<Path>& paths) {
    std::vector<uint8_t> out(4 * paths.size());
    for (size_t n = 0; n < paths.size(); ++n) {
        const uint32_t at = uint32_t(out.size());
        std::memcpy(out.data() + 4 * n, &at, 4);
        for (int k = 0; k < 6; ++k) out.push_back('P');
        tmmodels::Put(out, uint16_t(paths[n].size()), 2);
        for (const Point& p : paths[n]) {
            for (int16_t c : p) tmmodels::Put(out, uint16_t(c), 2);
            tmmodels::Put(out, 0, 2);
        }
    }
    return out;
}

// The destination records' model kinds (near, far, middle), turn and depths.
struct Marker {
    int16_t subtype, type, variant, rotation, nearDepth, farDepth;
};
inline constexpr Marker kMarkers[10] = {
    {21, 23, 22, 0, 2000, 3000},     {24, 26, 25, 0, 2500, 5000}, {15, 17, 16, 0, 2500, 5000},
    {27, 29, 28, 0, 3500, 5000},     {9, 11, 10, 3072, 3000, 5000}, {0, 2, 1, 0, 4000, 7000},
    {3, 5, 4, 2048, 2500, 5000},     {12, 14, 13, 0, 2500, 5000}, {18, 20, 19, 0, 12000, 18000},
    {6, 8, 7, 1024, 2500, 5000}};

// Destination k's map point: all at view depth 2600.
inline Point MapPoint(int k) { return {int16_t(300 * k - 1350), 0, int16_t(2600 - kViewDepth)}; }
// Route group g's point i.
inline Point RoutePoint(int g, int i) { return {int16_t(1000 * g), 0, int16_t(2600 - kViewDepth + i)}; }

// One recorded drawer call.
struct Call {
    char op;  // 'L' lit, 'F' flat, 'T' tinted, 'P' the polygon resource
    int kind;
    int32_t bias;
    FxCommonPacketRgb tint;
    MATRIX loaded;
};
inline std::vector<Call> g_calls;

inline void Record(char op, int kind) {
    Call c{op, kind, op == 'P' ? g_FxCommonDepthBase : g_FxCommonDepthBias,
           {g_FxCommonFlatColor[0], g_FxCommonFlatColor[1], g_FxCommonFlatColor[2], g_FxCommonFlatColor[3]}, {}};
    ReadRotMatrix(&c.loaded);
    g_calls.push_back(c);
}
inline void RecModel(FxCommonBuffer* b, const FxCommonResourceView& r, int32_t k) {
    Record('L', k);
    FxCommon_DrawModel(b, r, k);
}
inline void RecFlat(FxCommonBuffer* b, const FxCommonResourceView& r, int32_t k) {
    Record('F', k);
    FxCommon_DrawModelFlat(b, r, k);
}
inline void RecTinted(FxCommonBuffer* b, const FxCommonResourceView& r, int32_t k) {
    Record('T', k);
    FxCommon_DrawModelTinted(b, r, k);
}
inline void RecPoly(FxCommonBuffer* b, const FxCommonResourceView& r) {
    Record('P', -1);
    FxCommon_DrawPolyResource(b, r);
}

// View planes through which everything passes (or, `visible` false, none).
inline void SetPlanes(bool visible) {
    FxCommonVec3* normals[4] = {&g_FxCommonFrustumNormal0, &g_FxCommonFrustumNormal1, &g_FxCommonFrustumNormal2,
                                &g_FxCommonFrustumNormal3};
    int64_t* distances[4] = {&g_FxCommonFrustumDistance0, &g_FxCommonFrustumDistance1, &g_FxCommonFrustumDistance2,
                             &g_FxCommonFrustumDistance3};
    int64_t* sides[4] = {&g_FxCommonFrustumSide0, &g_FxCommonFrustumSide1, &g_FxCommonFrustumSide2,
                         &g_FxCommonFrustumSide3};
    int64_t* lengths[4] = {&g_FxCommonFrustumLength0, &g_FxCommonFrustumLength1, &g_FxCommonFrustumLength2,
                           &g_FxCommonFrustumLength3};
    // A plane with no normal puts every point on it, within any margin.
    for (int k = 0; k < 4; ++k) *normals[k] = {0, 0, 0}, *distances[k] = 0, *sides[k] = 1, *lengths[k] = visible;
}

class World : public ::testing::Test {
protected:
    World()
        : models_(ModelBytes(), kKinds), city_(CityBytes()), frame_(kFxCommonPacketBufferBytes) {}

public:
    // Kind k: one opaque triangle in a colour of its own, standing in the
    // x-y plane; its margin is k.
    static std::vector<uint8_t> ModelOf(int k) {
        tmmodels::Groups gs;
        tmmodels::Prim p;
        p.colors[0] = 0x20000000u | uint32_t(40 + 2 * k) << 16 | uint32_t(250 - 2 * k) << 8 | uint32_t(3 * k);
        p.v[0] = {-200, -200, 0, 0}, p.v[1] = {200, -200, 0, 0}, p.v[2] = {0, 200, 0, 0};
        gs.g[0].push_back(p);
        return tmmodels::BuildGroups(gs, false, k);
    }

protected:
    static std::vector<uint8_t> ModelBytes() {
        std::vector<std::vector<uint8_t>> models;
        for (int k = 0; k < kKinds; ++k) models.push_back(ModelOf(k));
        return tmmodels::BuildModelResource(models);
    }
    static std::vector<uint8_t> CityBytes() {
        // A ground triangle under the map, in both windings so that one
        // faces the camera from anywhere.
        tmmodels::Groups gs;
        tmmodels::Prim p;
        p.colors[0] = 0x20404040u;
        p.v[0] = {-3000, 0, -5000, 0}, p.v[1] = {3000, 0, -5000, 0}, p.v[2] = {0, 0, 1000, 0};
        gs.g[0].push_back(p);
        std::swap(p.v[0], p.v[1]);
        gs.g[0].push_back(p);
        return tmmodels::BuildGroups(gs, true);
    }

    // Paths: 0 the map points (closed), 1-9 `routePoints` points each, 64-73
    // the labels, the rest three points.
    std::vector<Path> DefaultPaths(int routePoints = 3) const {
        std::vector<Path> paths(kFxCommonPathCount, Path{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
        paths[0].clear();
        for (int k = 0; k < 10; ++k) paths[0].push_back(MapPoint(k));
        paths[0].push_back(MapPoint(0)), paths[0].push_back(MapPoint(1));
        for (int g = 1; g <= 9; ++g) {
            paths[g].clear();
            for (int i = 0; i < routePoints; ++i) paths[g].push_back(RoutePoint(g, i));
        }
        return paths;
    }

    void UsePaths(const std::vector<Path>& paths) {
        pathBytes_ = BuildPathTable(paths);
        g_FxCommonPathTable = pathBytes_.data();
    }

    void FillDestinations() {
        std::memset(g_FxCommonEffectSetup, 0, sizeof g_FxCommonEffectSetup);
        for (int k = 0; k < 10; ++k) {
            FxCommonEffectSetupRecord& r = g_FxCommonEffectSetup[k];
            const Point p = MapPoint(k);
            for (int a = 0; a < 3; ++a) r.position[a] = p[size_t(a)];
            const Marker& m = kMarkers[k];
            r.subtype = m.subtype, r.type = m.type, r.variant = m.variant, r.rotation = m.rotation;
            r.parameter3c = m.nearDepth, r.parameter38 = m.farDepth;
            r.enabled = 1;
        }
    }

    void SetUp() override {
        saved_ = g_FxCommonDrawOps;
        g_FxCommonDrawOps = {RecModel, RecFlat, RecTinted, RecPoly};
        g_calls.clear();
        UsePaths(DefaultPaths());
        FillDestinations();
        g_FxCommonViewMode = FXCOMMON_VIEW_MAP;
        g_FxCommonNight = 0;
        g_FxCommonPlaying = 0;
        g_FxCommonDrawTintedCopies = 1;
        g_FxCommonRoomVariant = 0;
        g_FxCommonMarkerFade = 0;
        std::memset(g_FxCommonFlatColor, 0, sizeof g_FxCommonFlatColor);
        g_FxCommonViewMatrix = MATRIX{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {0, 0, kViewDepth}};
        InitGeom();
        SetGeomOffset(160, 120);
        SetGeomScreen(768);
        SetPlanes(true);
        g_FxCommonActiveBuffer = frame_.buffer();
    }

    void TearDown() override {
        g_FxCommonDrawOps = saved_;
        g_FxCommonPathTable = nullptr;
        g_FxCommonActiveBuffer = nullptr;
    }

    int32_t Build() { return FxCommon_BuildSceneGraph(&models_view_(), &city_view_()); }

    const FxCommonResourceView& models_view_() {
        modelsView_ = models_.view();
        return modelsView_;
    }
    const FxCommonResourceView& city_view_() {
        cityView_ = city_.view();
        return cityView_;
    }

    tmmodels::Block models_;
    tmmodels::Block city_;
    FxCommonResourceView modelsView_{}, cityView_{};
    tmmodels::Frame frame_;
    std::vector<uint8_t> pathBytes_;
    FxCommonDrawOps saved_{};
};

}  // namespace tmgraph
