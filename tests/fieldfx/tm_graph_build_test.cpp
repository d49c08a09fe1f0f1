// The travel map's scene graph as built at scene start from the destination
// records and the route groups of the path table.
#include "tm_graph_fixture.h"

namespace tmgraph {
namespace {

// Builds the travel map's graph and checks the nodes it leaves in the globals: their kinds,
// places, depth ranges and order. A test that needs other routes installs its path table before
// building, since the build reads it then. Nodes are inspected after a result of 0; a route group
// that does not fit, a negative point count or a null resource has to give -3.
class TmGraphBuild : public World {};

// Reads the level-of-detail matrix, so it suits markers, reflections and route nodes; the sky
// nodes are checked through their transform matrix instead. The fatal assert returns from this
// helper alone, and the calling test runs on.
void ExpectAt(const FxCommonNode* n, const Point& p) {
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->lod.matrix.t[0], p[0]);
    EXPECT_EQ(n->lod.matrix.t[1], p[1]);
    EXPECT_EQ(n->lod.matrix.t[2], p[2]);
}

TEST_F(TmGraphBuild, EveryDestinationGetsAMarkerAndAReflectionAtItsMapPoint) {
    ASSERT_EQ(Build(), 0);
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const Marker& m = kMarkers[k];
        const FxCommonNode* marker = g_FxCommonRuntime.pairedNodes[k];
        // Markers fill entries 0 to 9 and reflections 10 to 19, so the two nodes of one
        // destination are ten apart.
        const FxCommonNode* echo = g_FxCommonRuntime.pairedNodes[10 + k];
        ExpectAt(marker, MapPoint(k));
        ExpectAt(echo, MapPoint(k));
        for (const FxCommonNode* n : {marker, echo}) {
            EXPECT_EQ(n->nearKind, m.subtype);
            EXPECT_EQ(n->middleKind, m.variant);
            EXPECT_EQ(n->type, m.type);
            EXPECT_EQ(n->bucket, 1);
        }
        EXPECT_EQ(marker->lod.farDepth, m.farDepth);
        EXPECT_EQ(marker->lod.nearDepth, m.nearDepth);
        EXPECT_EQ(marker->lod.seed.y, m.rotation);
        EXPECT_EQ(marker->lod.seed.x, 0);
        EXPECT_EQ(echo->lod.farDepth, 1000);
        EXPECT_EQ(echo->lod.nearDepth, 500);
        // Angles count 4096 to the full circle, so 2048 is a half turn about x, which puts the
        // reflection upside down. Its depth range is the same for every destination, while the
        // marker's comes from its own record.
        EXPECT_EQ(echo->lod.seed.x, 2048);
    }
}

TEST_F(TmGraphBuild, NamedNodesHaveTheirKindsAndPlaces) {
    ASSERT_EQ(Build(), 0);
    struct Named {
        const FxCommonNode* node;
        int kind;
    };
    // The numbers in the globals' names are not the kinds: g_FxCommonType51Node has kind 81 and
    // node25 has kind 37. Path nodes 4 and 5 also differ from 0 to 3, which are added below with
    // kind 82.
    std::vector<Named> named = {{g_FxCommonType51Node, 81}, {g_FxCommonRuntime.node25, 37},
                                {g_FxCommonType54Node, 84}, {g_FxCommonPathNodes[4], 35},
                                {g_FxCommonPathNodes[5], 35}, {g_FxCommonType21Nodes[0], 33},
                                {g_FxCommonType21Nodes[1], 33}};
    for (int k = 0; k < 11; ++k) named.push_back({g_FxCommonSceneNodes[k], 40 + k});
    for (int k = 0; k < 4; ++k) named.push_back({g_FxCommonPathNodes[k], 82});
    for (int k = 0; k < 4; ++k) named.push_back({g_FxCommonEchoNodes[k], 83});
    for (int k = 0; k < 4; ++k) named.push_back({g_FxCommonType26Nodes[k], 38});
    for (const Named& n : named) {
        ASSERT_NE(n.node, nullptr) << n.kind;
        EXPECT_EQ(n.node->type, n.kind);
        // Here the margin is expected to equal the kind, so a node that took another kind's margin
        // fails even when its type is right.
        EXPECT_EQ(n.node->transform.margin, n.kind);
    }
    EXPECT_EQ(g_FxCommonRuntime.node0->type, 0);
    // Compared by address: the node refers to the caller's view, which therefore has to outlive
    // the graph.
    EXPECT_EQ(g_FxCommonRuntime.node0->resource, &cityView_);
    const int32_t node25At[3] = {0, 1880, 0};
    const int32_t drift[4][3] = {{-13000, 7000, -6000}, {-2000, 9000, 2000}, {5000, 6000, 4000}, {10000, 7000, 3000}};
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(g_FxCommonRuntime.node25->transform.matrix.t[a], node25At[a]);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(g_FxCommonType26Nodes[k]->transform.matrix.t[a], drift[k][a]);
    }
    // The craft's nodes are made in the order 0, 2, 1, 3.
    EXPECT_LT(g_FxCommonPathNodes[0]->id, g_FxCommonPathNodes[2]->id);
    EXPECT_LT(g_FxCommonPathNodes[2]->id, g_FxCommonPathNodes[1]->id);
    EXPECT_LT(g_FxCommonPathNodes[1]->id, g_FxCommonPathNodes[3]->id);

    // These g_FxCommonPairedNodes are a separate array from g_FxCommonRuntime.pairedNodes, which
    // holds the destinations' markers.
    const FxCommonNode* lods[4] = {g_FxCommonLodNodes[0], g_FxCommonLodNodes[1], g_FxCommonPairedNodes[0],
                                   g_FxCommonPairedNodes[1]};
    // Far depth first, then near. Drawing starts at depth 385, so a node with 20 and 10 is past
    // its far depth wherever it is drawn and shows kind 32, while one with 10000 and 8000 still
    // shows kind 34 up close.
    const int32_t depths[4][2] = {{10000, 8000}, {20, 10}, {10000, 8000}, {20, 10}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(lods[k]->nearKind, 34);
        EXPECT_EQ(lods[k]->middleKind, 32);
        EXPECT_EQ(lods[k]->type, 32);
        EXPECT_EQ(lods[k]->lod.farDepth, depths[k][0]);
        EXPECT_EQ(lods[k]->lod.nearDepth, depths[k][1]);
    }
    ExpectAt(g_FxCommonPairedNodes[0], {820, 20, -4000});
    ExpectAt(g_FxCommonPairedNodes[1], {820, -20, -4000});
    EXPECT_EQ(g_FxCommonPairedNodes[0]->lod.seed.y, 200);
    EXPECT_EQ(g_FxCommonPairedNodes[1]->lod.seed.y, 200);
}

TEST_F(TmGraphBuild, RouteGroupsGiveAMarkerAndAReflectionPerPoint) {
    std::vector<Path> paths = DefaultPaths();
    paths[2].push_back({7, 8, 9});  // group 2 has four points
    UsePaths(paths);
    ASSERT_EQ(Build(), 0);
    // Nine groups of three points and the one added make 28, with two nodes for each.
    ASSERT_EQ(g_FxCommonRouteNodeCount, 2 * 28);
    const int32_t depths[9][2] = {{12000, 4500}, {12000, 5500}, {12000, 5500}, {11000, 4500}, {12000, 5500},
                                  {11000, 4500}, {12000, 5500}, {12000, 5500}, {16000, 7500}};
    // This index runs on across the groups: group 1 takes entries 0 to 5, group 2 with its four
    // points 6 to 13, and group 3 starts at 14. Marker and reflection alternate.
    int at = 0;
    for (int g = 1; g <= 9; ++g) {
        for (size_t i = 0; i < paths[size_t(g)].size(); ++i, at += 2) {
            SCOPED_TRACE(testing::Message() << "group " << g << " point " << i);
            const FxCommonNode* marker = g_FxCommonRouteNodes[at];
            const FxCommonNode* echo = g_FxCommonRouteNodes[at + 1];
            ExpectAt(marker, paths[size_t(g)][i]);
            ExpectAt(echo, paths[size_t(g)][i]);
            for (const FxCommonNode* n : {marker, echo}) {
                // Each group has three kinds in a row, near, middle and far: 51 to 53 for group 1,
                // up to 75 to 77 for group 9.
                EXPECT_EQ(n->nearKind, 51 + 3 * (g - 1));
                EXPECT_EQ(n->middleKind, 52 + 3 * (g - 1));
                EXPECT_EQ(n->type, 53 + 3 * (g - 1));
            }
            EXPECT_EQ(marker->lod.farDepth, depths[g - 1][0]);
            EXPECT_EQ(marker->lod.nearDepth, depths[g - 1][1]);
            EXPECT_EQ(marker->lod.seed.x, 0);
            EXPECT_EQ(echo->lod.farDepth, 2000);
            EXPECT_EQ(echo->lod.nearDepth, 500);
            EXPECT_EQ(echo->lod.seed.x, 2048);
        }
    }
}

// A group may use at most half of the route entries the groups before it
// left free.
TEST_F(TmGraphBuild, ARouteGroupLargerThanHalfTheFreeEntriesFailsTheStart) {
    struct Case {
        int before;  // points of each of groups 1-8
        int last;    // points of group 9
        int32_t result;
    };
    // 8 x 8 points leave 132 - 128 = 4 entries: two points fit, three do not.
    const Case cases[] = {{0, 66, 0}, {0, 67, -3}, {8, 2, 0}, {8, 3, -3}, {3, 42, 0}, {3, 43, -3}};
    // A point takes two entries, hence the half. With three points in each of groups 1 to 8, 48 of
    // 132 entries are used and 84 are free, so 42 points fit and 43 do not.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " then " << c.last);
        std::vector<Path> paths = DefaultPaths();
        for (int g = 1; g <= 9; ++g) {
            const int n = g == 9 ? c.last : c.before;
            // With no points pushed back the group stays empty, which the build accepts: the case
            // of 0 and 66 succeeds.
            paths[size_t(g)].clear();
            for (int i = 0; i < n; ++i) paths[size_t(g)].push_back(RoutePoint(g, i));
        }
        UsePaths(paths);
        EXPECT_EQ(Build(), c.result);
        if (c.result == 0) {
            // All three passing cases fill the array to its last entry, 132.
            EXPECT_EQ(g_FxCommonRouteNodeCount, 2 * (8 * c.before + c.last));
        }
    }
}

TEST_F(TmGraphBuild, ANegativePointCountFailsTheStart) {
    std::vector<uint8_t> table = BuildPathTable(DefaultPaths());
    uint32_t at;
    // The table starts with a 32-bit offset per path, so the one for path 5 is at byte 20. The
    // path's 16-bit point count lies 6 bytes past that offset.
    std::memcpy(&at, table.data() + 4 * 5, 4);
    const int16_t negative = -1;
    std::memcpy(table.data() + at + 6, &negative, 2);
    // The global points into the local vector, which has to stay alive and unresized until Build
    // returns.
    g_FxCommonPathTable = table.data();
    EXPECT_EQ(Build(), -3);
}

TEST_F(TmGraphBuild, MissingResourcesFailTheStart) {
    // One argument is valid in each call, so each refusal is owed to the null one alone.
    EXPECT_EQ(FxCommon_BuildSceneGraph(nullptr, &city_view_()), -3);
    EXPECT_EQ(FxCommon_BuildSceneGraph(&models_view_(), nullptr), -3);
}

}  // namespace
}  // namespace tmgraph
