// The travel map's scene drawing: the drawer calls of a frame, in order with
// their biases and tints, in each view, by day and at night, with everything
// in view and with nothing in view; the drifting nodes; the level-of-detail
// ranges; mirroring; culling; the city.
#include <string>

#include "tm_graph_fixture.h"

namespace tmgraph {
namespace {

struct Want {
    char op;
    int kind;
    int32_t bias;
    bool operator==(const Want&) const = default;
};

std::string Show(const std::vector<Want>& calls) {
    std::string s;
    for (const Want& w : calls) s += std::string(1, w.op) + std::to_string(w.kind) + "@" + std::to_string(w.bias) + " ";
    return s;
}

struct Scene {
    int view;
    bool night;
    bool playing;
    bool reflections;
    bool visible;  // every position inside the view planes, or none
};

// The frame's drawer calls as the scene's order says, for the fixture's
// world: markers and route points at view depth 2600, the level-of-detail
// pairs at depths 6000 and 1000, the craft's kind 36 in the first frame.
std::vector<Want> Expected(const Scene& s) {
    std::vector<Want> w;
    // Steps 1-2: sky, flat and forced.
    if (s.view != 0) w.push_back({'F', 84, 4001});
    w.push_back({'F', 37, 4000});
    for (int k = 0; k < 4; ++k) w.push_back({'F', 38, 3999});
    // Steps 4-5: landmarks.
    w.push_back({'L', 41, 1000});
    w.push_back({'L', 43, 1000});
    w.push_back({'F', 40, 3899});
    w.push_back({'F', 42, 3899});
    w.push_back({'F', 44, 3898});
    w.push_back({'F', 45, 3897});
    for (int k = 46; k <= 50; ++k) w.push_back({'L', k, 0});
    w.push_back({'L', 81, 0});
    // Step 6: the craft, only when in view.
    if (s.visible) {
        w.push_back({'L', 36, 0});
        if (s.view != 2) w.push_back({'L', 36, 0});
        w.push_back({'T', 36, 1000});
        if (s.view != 2) w.push_back({'T', 36, 1000});
    }
    // Step 7: forced level-of-detail pairs (near kind 34 in mode 0; far kind
    // 32, tinted, in mode 2).
    w.push_back({'L', 34, 0});
    w.push_back({'L', 34, 0});
    w.push_back({'T', 32, 1000});
    w.push_back({'T', 32, 1000});
    // Step 8: the tail.
    if (s.visible) {
        w.push_back({'L', 35, 0});
        w.push_back({'L', 35, 0});
        w.push_back({'T', 35, 10});
        w.push_back({'T', 35, 10});
    }
    // Step 9: the water.
    w.push_back({'L', 33, 0});
    w.push_back({'T', 33, 800});
    // Step 10: the craft's night copies.
    if (s.night && s.visible) {
        w.push_back({'L', 83, 0});
        w.push_back({'T', 83, 800});
    }
    if (s.visible) {
        // Step 11: three route points per group, at depth 2600: near kinds;
        // reflections (far from 2000 on) but for every fourth pair.
        int pair = 0;
        for (int g = 1; g <= 9; ++g) {
            for (int i = 0; i < 3; ++i, ++pair) {
                w.push_back({'L', 51 + 3 * (g - 1), 0});
                if (s.reflections && pair % 4 != 0) w.push_back({'T', 53 + 3 * (g - 1), 800});
            }
        }
        // Step 12: the markers at depth 2600 by their own near and far depths.
        const int markerKinds[10] = {22, 25, 16, 27, 9, 0, 4, 13, 18, 7};
        for (int k = 0; k < 10; ++k) w.push_back({'L', markerKinds[k], k == 8 ? 570 : 0});
        // Step 13: their reflections (far from 1000 on).
        if (s.reflections) {
            for (int k = 1; k < 10; ++k)
                if (k == 5 || s.playing) w.push_back({'T', kMarkers[k].type, 800});
        }
    }
    // Step 14: the city at depth base 500.
    w.push_back({'P', -1, 500});
    return w;
}

class TmGraphDraw : public World {
protected:
    void Place() {
        // The craft's nodes apart from each other and off the water.
        for (int k = 0; k < 6; ++k) {
            FxCommonNode* n = g_FxCommonPathNodes[k];
            n->transform.matrix.t[0] = 100 * k;
            n->transform.matrix.t[1] = -50 - k;
            n->transform.matrix.t[2] = 300;
        }
    }
    std::vector<Want> Frame() {
        g_calls.clear();
        FxCommon_DrawSceneNodes();
        std::vector<Want> got;
        for (const Call& c : g_calls) got.push_back({c.op, c.kind, c.bias});
        return got;
    }
};

TEST_F(TmGraphDraw, AFrameDrawsTheSceneInItsFourteenSteps) {
    std::vector<Scene> scenes;
    for (int view : {0, 1, 2})
        for (bool night : {false, true})
            for (bool visible : {true, false}) scenes.push_back({view, night, false, true, visible});
    scenes.push_back({0, false, true, true, true});
    scenes.push_back({0, true, true, false, true});
    scenes.push_back({1, false, true, false, true});
    for (const Scene& s : scenes) {
        SCOPED_TRACE(testing::Message() << "view " << s.view << " night " << s.night << " playing " << s.playing
                                        << " reflections " << s.reflections << " visible " << s.visible);
        ASSERT_EQ(Build(), 0);
        Place();
        g_FxCommonViewMode = int16_t(s.view);
        g_FxCommonNight = s.night;
        g_FxCommonPlaying = s.playing;
        g_FxCommonDrawTintedCopies = s.reflections;
        SetPlanes(s.visible);
        const std::vector<Want> want = Expected(s);
        const std::vector<Want> got = Frame();
        EXPECT_EQ(got, want) << "got  " << Show(got) << "\nwant " << Show(want);
        EXPECT_EQ(frame_.buffer()->error, FXCOMMON_BUFFER_OK);
    }
}

TEST_F(TmGraphDraw, RouteMarkersAndReflectionsTakeTheTintOfDayOrNight) {
    for (bool night : {false, true}) {
        ASSERT_EQ(Build(), 0);
        Place();
        g_FxCommonNight = night;
        Frame();
        const FxCommonPacketRgb want = night ? FxCommonPacketRgb{60, 60, 40, 0} : FxCommonPacketRgb{20, 40, 40, 0};
        int tinted = 0;
        for (const Call& c : g_calls) {
            if (c.op != 'T' || c.bias != 800 || c.kind < 51 || c.kind > 77) continue;
            ++tinted;
            EXPECT_EQ(c.tint.r, want.r);
            EXPECT_EQ(c.tint.g, want.g);
            EXPECT_EQ(c.tint.b, want.b);
        }
        EXPECT_EQ(tinted, 20);  // 27 pairs, every fourth without its reflection
    }
}

TEST_F(TmGraphDraw, TheCraftAlternatesItsKindAndTheSkyDrifts) {
    ASSERT_EQ(Build(), 0);
    Place();
    const int32_t speed[4] = {10, 2, 40, 30};
    int32_t start[4];
    for (int k = 0; k < 4; ++k) start[k] = g_FxCommonType26Nodes[k]->transform.matrix.t[0];
    for (int frame = 1; frame <= 3; ++frame) {
        Frame();
        const int kind = frame % 2 ? 36 : 82;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(g_FxCommonPathNodes[k]->type, kind) << frame;
        int craft = 0;
        for (const Call& c : g_calls) craft += (c.kind == 36 || c.kind == 82) ? 1 : 0;
        EXPECT_EQ(craft, 4);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(g_FxCommonType26Nodes[k]->transform.matrix.t[0], start[k] + frame * speed[k]);
    }
}

TEST_F(TmGraphDraw, ADriftingNodeAtTheEastEdgeStartsAgainInTheWest) {
    struct Case {
        int node;
        int32_t from, to;
    };
    const Case cases[] = {{2, 28360, -25384}, {2, 28344, 28384}, {0, 28375, -25384}, {1, 28382, 28384},
                          {1, 28383, -25384}, {3, 28354, 28384}, {3, 28355, -25384}};
    for (const Case& c : cases) {
        ASSERT_EQ(Build(), 0);
        g_FxCommonType26Nodes[c.node]->transform.matrix.t[0] = c.from;
        Frame();
        EXPECT_EQ(g_FxCommonType26Nodes[c.node]->transform.matrix.t[0], c.to) << c.node << " from " << c.from;
    }
}

// A level-of-detail node at view depth d, in each mode.
TEST_F(TmGraphDraw, LevelOfDetailPicksTheKindByDepthAndNothingNearerThan385) {
    FxCommon_InitNodePools();
    FxCommonNode* n =
        FxCommon_CreateConfiguredNode(&g_FxCommonDefaultNode, 1, 2, 3, 5000, 1000, &models_view_());
    ASSERT_NE(n, nullptr);
    struct Case {
        int32_t d;
        int kinds[4];  // drawn in modes 0, 1, 2, 3 (-1 nothing)
    };
    const Case cases[] = {{-100, {-1, -1, -1, -1}}, {384, {-1, -1, -1, -1}}, {385, {1, 1, 1, -1}},
                          {999, {1, 1, 1, -1}},     {1000, {2, 2, -1, -1}},  {4999, {2, 2, -1, -1}},
                          {5000, {3, 3, 3, -1}},    {90000, {3, 3, 3, -1}}};
    for (const Case& c : cases) {
        for (int mode = 0; mode < 4; ++mode) {
            SCOPED_TRACE(testing::Message() << "depth " << c.d << " mode " << mode);
            n->lod.matrix.t[2] = c.d - kViewDepth;
            g_calls.clear();
            FxCommon_DrawLodNode(n, frame_.buffer(), 1, mode);
            if (c.kinds[mode] < 0) {
                EXPECT_TRUE(g_calls.empty());
                continue;
            }
            ASSERT_EQ(g_calls.size(), 1u);
            EXPECT_EQ(g_calls[0].op, mode == 0 ? 'L' : 'T');
            EXPECT_EQ(g_calls[0].kind, c.kinds[mode]);
        }
    }
}

TEST_F(TmGraphDraw, MirroringTurnsTheModelOverTheWater) {
    FxCommon_InitNodePools();
    const FxCommonResourceView& models = models_view_();
    FxCommonNode* t = FxCommon_CreateTypedNode(&g_FxCommonDefaultNode, 5, &models);
    t->transform.matrix.t[0] = 30, t->transform.matrix.t[1] = -200, t->transform.matrix.t[2] = 40;
    FxCommon_DrawTransformNodeCulled(t, frame_.buffer(), 0, 1, 1);
    ASSERT_EQ(g_calls.size(), 1u);
    const MATRIX& m = g_calls[0].loaded;
    EXPECT_EQ(g_calls[0].op, 'T');  // lit and mirrored: tinted
    EXPECT_EQ(m.m[0][0], 4096);
    EXPECT_EQ(m.m[1][1], -4096);
    EXPECT_EQ(m.m[2][2], 4096);
    EXPECT_EQ(m.t[0], 30);
    EXPECT_EQ(m.t[1], 200);
    EXPECT_EQ(m.t[2], 40 + kViewDepth);
    // The node keeps the mirrored position.
    EXPECT_EQ(t->transform.matrix.t[1], 200);

    // A level-of-detail node in mode 2 turns over but stays where it is.
    FxCommonNode* l = FxCommon_CreateConfiguredNode(&g_FxCommonDefaultNode, 1, 2, 3, 20, 10, &models);
    l->lod.matrix.t[0] = 30, l->lod.matrix.t[1] = -200, l->lod.matrix.t[2] = 40;
    g_calls.clear();
    FxCommon_DrawLodNode(l, frame_.buffer(), 1, 2);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].loaded.m[1][1], -4096);
    EXPECT_EQ(g_calls[0].loaded.t[1], -200);
    EXPECT_EQ(l->lod.matrix.t[1], -200);
}

TEST_F(TmGraphDraw, SeedAnglesRebuildTheRotationAndPassesPickTheDrawer) {
    FxCommon_InitNodePools();
    FxCommonNode* t = FxCommon_CreateTypedNode(&g_FxCommonDefaultNode, 7, &models_view_());
    t->transform.seed = {0, 1024, 0, 0};  // a quarter turn about y
    t->transform.matrix.m[0][1] = 999;    // stale rotation, rebuilt when drawn
    struct Case {
        int pass;
        char op;
    };
    for (const Case c : {Case{0, 'L'}, Case{1, 'F'}, Case{2, '-'}}) {
        g_calls.clear();
        FxCommon_DrawTransformNodeCulled(t, frame_.buffer(), c.pass, 1, 0);
        if (c.op == '-') {
            EXPECT_TRUE(g_calls.empty());
            continue;
        }
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].op, c.op);
        EXPECT_EQ(g_calls[0].kind, 7);
        EXPECT_EQ(g_calls[0].loaded.m[0][0], 0);
        EXPECT_EQ(g_calls[0].loaded.m[0][1], 0);
        EXPECT_EQ(g_calls[0].loaded.m[0][2], 4096);
        EXPECT_EQ(g_calls[0].loaded.m[2][0], -4096);
    }
}

// A transform node asks all four planes, a level-of-detail node only the
// side planes 0 and 1; forcing skips the test.
TEST_F(TmGraphDraw, CullingAsksFourPlanesOrTwo) {
    FxCommon_InitNodePools();
    const FxCommonResourceView& models = models_view_();
    FxCommonNode* t = FxCommon_CreateTypedNode(&g_FxCommonDefaultNode, 5, &models);
    FxCommonNode* l = FxCommon_CreateConfiguredNode(&g_FxCommonDefaultNode, 1, 2, 3, 20000, 10, &models);
    g_FxCommonFrustumLength2 = 0;  // plane 2 unusable: the four-plane test fails
    struct Case {
        bool lod;
        int force;
        size_t calls;
    };
    for (const Case c : {Case{false, 0, 0}, Case{false, 1, 1}, Case{true, 0, 1}, Case{true, 1, 1}}) {
        g_calls.clear();
        if (c.lod) {
            FxCommon_DrawLodNode(l, frame_.buffer(), c.force, 0);
        } else {
            FxCommon_DrawTransformNodeCulled(t, frame_.buffer(), 0, c.force, 0);
        }
        EXPECT_EQ(g_calls.size(), c.calls) << c.lod << " " << c.force;
    }
    g_FxCommonFrustumLength0 = 0;
    g_calls.clear();
    FxCommon_DrawLodNode(l, frame_.buffer(), 0, 0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(TmGraphDraw, TheCityIsDrawnLastThroughTheViewAtDepthBase500) {
    ASSERT_EQ(Build(), 0);
    // A quarter turn about x stands the ground up in front of the camera.
    g_FxCommonRuntime.node0->transform.seed = {1024, 0, 0, 0};
    g_FxCommonDepthBase = 0;
    Frame();
    ASSERT_FALSE(g_calls.empty());
    const Call& city = g_calls.back();
    EXPECT_EQ(city.op, 'P');
    EXPECT_EQ(city.bias, 500);
    EXPECT_EQ(city.loaded.t[2], kViewDepth);
    EXPECT_EQ(city.loaded.m[0][0], 4096);
    EXPECT_EQ(city.loaded.m[1][1], 0);
    EXPECT_EQ(city.loaded.m[2][2], 0);
    // Its triangle is in the frame.
    bool found = false;
    for (const auto& p : frame_.Packets()) found = found || (p.words[0] & 0xFFFFFF) == 0x404040;
    EXPECT_TRUE(found) << frame_.Flat();
}

}  // namespace
}  // namespace tmgraph
