// Least bodies of the travel map's scene graph until it is written: no
// display, no nodes, nothing drawn.
#include "fx_common/fx_graph.h"
#include "lumo/standin.h"

// Defines the scene-graph functions declared in fx_graph.h with bodies that touch no state, so
// callers can link and run while no node exists and no packet is made. The pool hands out nothing,
// each create call and the iteration answer null, and the build reports success. Because the
// buffer and ordering set-up do nothing either, the frame's pointers keep whatever values they had
// before.
LUMO_STANDIN void FxCommon_InitDisplay() {}
LUMO_STANDIN void FxCommon_SelectBufferAllocation(FxCommonBuffer*) {}
LUMO_STANDIN void FxCommon_ClearActiveOrdering() {}
LUMO_STANDIN void FxCommon_InitNodePools() {}
// -1 is the "none" answer, so a caller has to test it before using it as a pool index.
LUMO_STANDIN int32_t FxCommon_AllocIndexLink() { return -1; }
LUMO_STANDIN void FxCommon_FreeIndexLink(int32_t) {}
LUMO_STANDIN FxCommonNode* FxCommon_CreateBareNode(FxCommonNode*, const FxCommonResourceView*) { return nullptr; }
LUMO_STANDIN FxCommonNode* FxCommon_CreateTypedNode(FxCommonNode*, int32_t, const FxCommonResourceView*) {
    return nullptr;
}
LUMO_STANDIN FxCommonNode* FxCommon_CreateConfiguredNode(FxCommonNode*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                                         const FxCommonResourceView*) {
    return nullptr;
}
LUMO_STANDIN void FxCommon_LinkNodeToParent(FxCommonNode*, FxCommonNode*) {}
LUMO_STANDIN void FxCommon_UnlinkNode(FxCommonNode*) {}
LUMO_STANDIN void FxCommon_ReleaseNode(FxCommonNode*) {}
LUMO_STANDIN void FxCommon_ResetTransformNode(FxCommonNode*) {}
LUMO_STANDIN void FxCommon_BeginRecordIteration() {}
LUMO_STANDIN FxCommonNode* FxCommon_NextRecord() { return nullptr; }
// 0 is the success value: the caller goes on with a graph that has no nodes.
LUMO_STANDIN int32_t FxCommon_BuildSceneGraph(const FxCommonResourceView*, const FxCommonResourceView*) { return 0; }
LUMO_STANDIN void FxCommon_DrawSceneNodes() {}
LUMO_STANDIN void FxCommon_DrawLodNode(FxCommonNode*, FxCommonBuffer*, int32_t, int32_t) {}
LUMO_STANDIN void FxCommon_DrawTransformNodeCulled(FxCommonNode*, FxCommonBuffer*, int32_t, int32_t, int32_t) {}
LUMO_STANDIN void FxCommon_DrawTransformNode(FxCommonNode*, FxCommonBuffer*) {}
LUMO_STANDIN void FxCommon_InitFadeQuads() {}
LUMO_STANDIN void FxCommon_DrawNightShadeAndMarkers() {}
// Handing the fade back unchanged means a running fade makes no progress here.
LUMO_STANDIN int32_t FxCommon_DrawEffectMarkers(int32_t value) { return value; }
