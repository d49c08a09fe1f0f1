// The travel map's picture: the display and frame set-up, the pool of scene
// nodes and the graph built from the destinations and routes, the order the
// scene is drawn in with its depth biases, level-of-detail and transform
// drawing, the night shade and the destination labels.
#pragma once

#include <cstdint>

#include "fx_common/fx_frame.h"
#include "fx_common/fx_models.h"
#include "fx_common/fx_nodes.h"
#include "libgpu/libgpu_prim.h"

inline constexpr int kFxCommonPoolNodes = 200;
inline constexpr int kFxCommonRouteNodes = 132;
inline constexpr int kFxCommonListDepths = 3;  // depths 0 (the default node) to 2
inline constexpr int kFxCommonLinkHead = 200, kFxCommonLinkTail = 201;

// A pool index's place in the allocation order (-1: none).
struct FxCommonIndexLink {
    int16_t previous;
    int16_t next;
};

struct FxCommonRuntime {
    FxCommonNode* node25;  // the type-37 node
    uint32_t unknown04;
    // The allocation order of the pool nodes; entries 200 and 201 are its
    // head and tail.
    FxCommonIndexLink links[kFxCommonPoolNodes + 2];
    // The ten destination markers, then their ten reflections.
    FxCommonNode* pairedNodes[20];
    FxCommonNode pool[kFxCommonPoolNodes];
    FxCommonNode* node0;  // the root: the city
};
extern FxCommonRuntime g_FxCommonRuntime;

// Free list and iteration.
extern int16_t g_FxCommonIndexFreeNext[kFxCommonPoolNodes];
extern int16_t g_FxCommonIndexFreeHead;
extern int16_t g_FxCommonIndexLast;  // the last allocated index, 200 when none
extern int16_t g_FxCommonRecordCursor;

// One list per depth between a head and a tail sentinel; the default node is
// every scene node's parent.
extern FxCommonNode g_FxCommonListHeadNodes[kFxCommonListDepths];
extern FxCommonNode g_FxCommonListTailNodes[kFxCommonListDepths];
extern FxCommonNode g_FxCommonDefaultNode;

// Named nodes.
extern FxCommonNode* g_FxCommonSceneNodes[11];  // kinds 40 to 50
extern FxCommonNode* g_FxCommonType26Nodes[4];  // the drifting sky nodes
extern FxCommonNode* g_FxCommonType21Nodes[2];
extern FxCommonNode* g_FxCommonLodNodes[2];
extern FxCommonNode* g_FxCommonPairedNodes[2];
extern FxCommonNode* g_FxCommonType51Node;
extern FxCommonNode* g_FxCommonType54Node;
extern FxCommonNode* g_FxCommonEchoNodes[4];  // the craft's night copies
extern FxCommonNode* g_FxCommonRouteNodes[kFxCommonRouteNodes];  // marker, reflection, marker, ...
extern int16_t g_FxCommonRouteNodeCount;

// The night shade and the draw modes, one per draw slot.
using FxCommonGradientQuad = POLY_G4;
using FxCommonDrawModePacket = DR_MODE;
extern MATRIX g_FxCommonMirrorYMatrix;
extern FxCommonGradientQuad g_FxCommonShadeQuads[2];
extern FxCommonDrawModePacket g_FxCommonDrawModes0[2];  // texture page 0, semi-transparency mode 0
extern FxCommonDrawModePacket g_FxCommonDrawModes1[2];  // mode 1: additive, under the labels
extern FxCommonDrawModePacket g_FxCommonDrawModes2[2];  // mode 2: subtractive

// The model drawers the scene's drawing goes through; the program keeps the
// real ones, a test may watch them (and pass the calls on).
struct FxCommonDrawOps {
    void (*model)(FxCommonBuffer* buffer, const FxCommonResourceView& resource, int32_t kind);
    void (*flat)(FxCommonBuffer* buffer, const FxCommonResourceView& resource, int32_t kind);
    void (*tinted)(FxCommonBuffer* buffer, const FxCommonResourceView& resource, int32_t kind);
    void (*poly)(FxCommonBuffer* buffer, const FxCommonResourceView& resource);
};
extern FxCommonDrawOps g_FxCommonDrawOps;

// Display and frames: both frames set up on the field's ordering tables and
// scratch buffer, video memory cleared, frame 0 active.
void FxCommon_InitDisplay();
// Resets a frame's packet buffer: data to its start, end 18000 bytes on, no error.
void FxCommon_SelectBufferAllocation(FxCommonBuffer* buffer);
void FxCommon_ClearActiveOrdering();

// The node pool. Nodes are placed by the pool's reset (identity rotation,
// position (0, 0, 1000), seed 0) except the bare node, made at the origin.
void FxCommon_InitNodePools();
int32_t FxCommon_AllocIndexLink();  // a pool index, or -1
void FxCommon_FreeIndexLink(int32_t index);
FxCommonNode* FxCommon_CreateBareNode(FxCommonNode* parent, const FxCommonResourceView* payload);
FxCommonNode* FxCommon_CreateTypedNode(FxCommonNode* parent, int32_t type, const FxCommonResourceView* payload);
FxCommonNode* FxCommon_CreateConfiguredNode(FxCommonNode* parent, int32_t subtype, int32_t variant, int32_t type,
                                            int32_t farDepth, int32_t nearDepth, const FxCommonResourceView* payload);
void FxCommon_LinkNodeToParent(FxCommonNode* node, FxCommonNode* parent);
void FxCommon_UnlinkNode(FxCommonNode* node);
void FxCommon_ReleaseNode(FxCommonNode* node);
void FxCommon_ResetTransformNode(FxCommonNode* node);
void FxCommon_BeginRecordIteration();
FxCommonNode* FxCommon_NextRecord();

// Builds the scene graph at scene start from the destination table (filled
// first), the path table's route groups, the model resource (model-block
// entry 0) and the city (entry 1), starting from an emptied pool: 0, or -3
// when a route group would overflow the route nodes or a node cannot be made.
// Both views must outlive the scene: the nodes keep them.
int32_t FxCommon_BuildSceneGraph(const FxCommonResourceView* models, const FxCommonResourceView* city);

// Drawing, into g_FxCommonActiveBuffer with the view matrix g_FxCommonViewMatrix.
void FxCommon_DrawSceneNodes();
void FxCommon_DrawLodNode(FxCommonNode* node, FxCommonBuffer* buffer, int32_t force, int32_t mode);
void FxCommon_DrawTransformNodeCulled(FxCommonNode* node, FxCommonBuffer* buffer, int32_t pass, int32_t force,
                                      int32_t mirrored);
void FxCommon_DrawTransformNode(FxCommonNode* node, FxCommonBuffer* buffer);
void FxCommon_InitFadeQuads();
void FxCommon_DrawNightShadeAndMarkers();
// The ten labels at fade `value`: the next fade value.
int32_t FxCommon_DrawEffectMarkers(int32_t value);
