// The travel map's node pool: allocation order, the free list, the depth
// lists and the limits of node creation.
#include <vector>

#include "boot/field/game_state.h"
#include "tm_graph_fixture.h"

namespace tmgraph {
namespace {

// Checks how node indexes are handed out, freed and reused, and how the creators and the release
// call keep the depth lists in step with them. This helper walks the allocated records in order
// and turns each node pointer into its index in the pool; the walk's position is kept outside it,
// so it has to begin anew each time. The tests on bare indexes need only freshly initialised
// pools, while those that create nodes also need the fixture's model resource. The last test is
// apart from the pool and checks where each frame's packet buffer lies.
std::vector<int> AllocationOrder() {
    std::vector<int> order;
    FxCommon_BeginRecordIteration();
    while (FxCommonNode* n = FxCommon_NextRecord()) order.push_back(int(n - g_FxCommonRuntime.pool));
    return order;
}

TEST(TmGraphPool, HandsOutTwoHundredIndexesInOrderThenNone) {
    FxCommon_InitNodePools();
    // With nothing allocated the mark is 200, one past the highest index, so it cannot be mistaken
    // for a node.
    EXPECT_EQ(g_FxCommonIndexLast, 200);
    EXPECT_TRUE(AllocationOrder().empty());
    for (int i = 0; i < kFxCommonPoolNodes; ++i) ASSERT_EQ(FxCommon_AllocIndexLink(), i);
    EXPECT_EQ(FxCommon_AllocIndexLink(), -1);
    // Asking again shows that a failed call changes nothing: the mark stays at 199 and the order
    // is whole.
    EXPECT_EQ(FxCommon_AllocIndexLink(), -1);
    EXPECT_EQ(g_FxCommonIndexLast, 199);
    const std::vector<int> order = AllocationOrder();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[size_t(i)], i);
}

TEST(TmGraphPool, FreedIndexesComeBackLastInFirstOutAndJoinTheEnd) {
    FxCommon_InitNodePools();
    for (int i = 0; i < 5; ++i) FxCommon_AllocIndexLink();
    FxCommon_FreeIndexLink(1);
    FxCommon_FreeIndexLink(3);
    EXPECT_EQ(AllocationOrder(), (std::vector<int>{0, 2, 4}));
    // Freeing the last allocated moves the mark back to the one before it.
    FxCommon_FreeIndexLink(4);
    // The mark becomes 2 and not 3, since 3 has already left the list.
    EXPECT_EQ(g_FxCommonIndexLast, 2);
    // Unallocated, out-of-range and repeated indexes are ignored.
    for (int bad : {3, 4, 7, 200, 201, 5000, -1}) FxCommon_FreeIndexLink(bad);
    EXPECT_EQ(AllocationOrder(), (std::vector<int>{0, 2}));
    // Indexes 1, 3 and 4 were freed in that order and come back reversed, before the unused 5. Had
    // a repeated free been accepted, an index would turn up twice here.
    EXPECT_EQ(FxCommon_AllocIndexLink(), 4);
    EXPECT_EQ(FxCommon_AllocIndexLink(), 3);
    EXPECT_EQ(FxCommon_AllocIndexLink(), 1);
    EXPECT_EQ(FxCommon_AllocIndexLink(), 5);
    EXPECT_EQ(AllocationOrder(), (std::vector<int>{0, 2, 4, 3, 1, 5}));
    EXPECT_EQ(g_FxCommonIndexLast, 5);
}

class TmGraphCreate : public World {};

TEST_F(TmGraphCreate, NodesGoUnderTheirParentDownToDepthTwoOnly) {
    FxCommon_InitNodePools();
    const FxCommonResourceView& models = models_view_();
    FxCommonNode* one = FxCommon_CreateTypedNode(&g_FxCommonDefaultNode, 40, &models);
    ASSERT_NE(one, nullptr);
    FxCommonNode* two = FxCommon_CreateTypedNode(one, 41, &models);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(one->bucket, 1);
    EXPECT_EQ(two->bucket, 2);
    EXPECT_EQ(two->parent, one);
    // Each depth has a list of its own between a head and a tail node, so an only member has the
    // tail as its next.
    EXPECT_EQ(g_FxCommonListHeadNodes[1].next, one);
    EXPECT_EQ(one->next, &g_FxCommonListTailNodes[1]);
    EXPECT_EQ(g_FxCommonListHeadNodes[2].next, two);
    // Under a node of depth 2, with no parent or no payload: nothing, and no
    // index is used up.
    EXPECT_EQ(FxCommon_CreateTypedNode(two, 42, &models), nullptr);
    EXPECT_EQ(FxCommon_CreateBareNode(two, &models), nullptr);
    EXPECT_EQ(FxCommon_CreateConfiguredNode(two, 1, 2, 3, 20, 10, &models), nullptr);
    EXPECT_EQ(FxCommon_CreateTypedNode(nullptr, 42, &models), nullptr);
    EXPECT_EQ(FxCommon_CreateTypedNode(&g_FxCommonDefaultNode, 42, nullptr), nullptr);
    EXPECT_EQ(FxCommon_AllocIndexLink(), 2);
}

TEST_F(TmGraphCreate, TheTwoHundredAndFirstNodeIsNotMade) {
    FxCommon_InitNodePools();
    const FxCommonResourceView& models = models_view_();
    // The kind wraps round because there are 200 nodes but only 85 kinds.
    for (int i = 0; i < 200; ++i)
        ASSERT_NE(FxCommon_CreateTypedNode(&g_FxCommonDefaultNode, i % kKinds, &models), nullptr) << i;
    EXPECT_EQ(FxCommon_CreateTypedNode(&g_FxCommonDefaultNode, 1, &models), nullptr);
    // Bare nodes draw on the same 200 indexes as typed ones.
    EXPECT_EQ(FxCommon_CreateBareNode(&g_FxCommonDefaultNode, &models), nullptr);
}

TEST_F(TmGraphCreate, EachKindOfNodeTakesItsKindsDepthsAndMargin) {
    FxCommon_InitNodePools();
    const FxCommonResourceView& models = models_view_();
    FxCommonNode* typed = FxCommon_CreateTypedNode(&g_FxCommonDefaultNode, 44, &models);
    EXPECT_EQ(typed->type, 44);
    // The fixture gives kind k the margin k, so a margin shows which model it was read from.
    EXPECT_EQ(typed->transform.margin, 44);  // the model's margin
    EXPECT_EQ(typed->transform.matrix.t[2], 1000);
    // The kinds go in as near, middle, far, but the far depth comes before the near one. The far
    // kind ends up in the type field.
    FxCommonNode* lod = FxCommon_CreateConfiguredNode(&g_FxCommonDefaultNode, 51, 52, 53, 12000, 4500, &models);
    EXPECT_EQ(lod->nearKind, 51);
    EXPECT_EQ(lod->middleKind, 52);
    EXPECT_EQ(lod->type, 53);
    EXPECT_EQ(lod->lod.farDepth, 12000);
    EXPECT_EQ(lod->lod.nearDepth, 4500);
    EXPECT_EQ(lod->lod.margin, 51);  // the near kind's
    FxCommonNode* bare = FxCommon_CreateBareNode(&g_FxCommonDefaultNode, &models);
    EXPECT_EQ(bare->type, 0);
    EXPECT_EQ(bare->transform.matrix.t[0], 0);
    EXPECT_EQ(bare->transform.matrix.t[1], 0);
    EXPECT_EQ(bare->transform.matrix.t[2], 0);
    EXPECT_EQ(bare->resource, &models);
    // The id is the pool index, 2 for the third node made.
    EXPECT_EQ(bare->id, 2);
}

TEST_F(TmGraphCreate, AReleasedNodeLeavesItsListAndItsIndexIsFree) {
    FxCommon_InitNodePools();
    const FxCommonResourceView& models = models_view_();
    FxCommonNode* a = FxCommon_CreateTypedNode(&g_FxCommonDefaultNode, 40, &models);
    FxCommonNode* b = FxCommon_CreateTypedNode(&g_FxCommonDefaultNode, 41, &models);
    FxCommonNode* c = FxCommon_CreateTypedNode(&g_FxCommonDefaultNode, 42, &models);
    FxCommon_ReleaseNode(b);
    // Both directions have to be joined again around the released middle node.
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->previous, a);
    EXPECT_EQ(AllocationOrder(), (std::vector<int>{0, 2}));
    // The freed 1 is handed out before the unused 3.
    EXPECT_EQ(FxCommon_AllocIndexLink(), 1);
}

TEST(TmGraphFrames, EachFrameBuildsInItsOwnHalfOfTheScratchBuffer) {
    std::vector<uint8_t> scratch(2 * kFxCommonPacketBufferBytes);
    // The pointer is put back at the end because the scratch memory dies with this test; the
    // checks are EXPECTs, which do not return early and skip that.
    uint8_t* saved = g_GameState.render_buffers.scratch[0];
    g_GameState.render_buffers.scratch[0] = scratch.data();
    for (int f = 0; f < 2; ++f) {
        FxCommonBuffer& b = g_FxCommonFrames[f].buffer;
        // Starts from null pointers and an error, so the values checked below must have been set
        // by the call. Frame 0 gets the first half and frame 1 the second.
        b = FxCommonBuffer{nullptr, nullptr, nullptr, FXCOMMON_BUFFER_DEPTH};
        FxCommon_SelectBufferAllocation(&b);
        EXPECT_EQ(b.data, scratch.data() + f * kFxCommonPacketBufferBytes);
        EXPECT_EQ(b.end, b.data + kFxCommonPacketBufferBytes);
        EXPECT_EQ(b.error, FXCOMMON_BUFFER_OK);
    }
    g_GameState.render_buffers.scratch[0] = saved;
}

}  // namespace
}  // namespace tmgraph
