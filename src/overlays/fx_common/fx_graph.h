// The travel map's picture: the display and frame set-up, the pool of scene
// nodes and the graph built from the destinations and routes, the order the
// scene is drawn in with its depth biases, level-of-detail and transform
// drawing, the night shade and the destination labels.
#pragma once

#include <cstdint>

#include "fx_common/fx_frame.h"
#include "fx_common/fx_models.h"
#include "fx_common/fx_nodes.h"

inline constexpr int kFxCommonPoolNodes = 200;
inline constexpr int kFxCommonRouteNodes = 132;

// Display and frames: both frames set up, cleared and frame 0 active.
void FxCommon_InitDisplay();
// Resets a frame's packet buffer: data to its start, end 18000 bytes on, no error.
void FxCommon_SelectBufferAllocation(FxCommonBuffer* buffer);
void FxCommon_ClearActiveOrdering();

// The node pool.
void FxCommon_InitNodePools();
int32_t FxCommon_AllocIndexLink();             // a pool index, or -1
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
// entry 0) and the city (entry 1): 0, or -3 when a route group would
// overflow the route nodes or a node cannot be made.
int32_t FxCommon_BuildSceneGraph(const FxCommonResourceView* models, const FxCommonResourceView* city);

// Drawing.
void FxCommon_DrawSceneNodes();
void FxCommon_DrawLodNode(FxCommonNode* node, FxCommonBuffer* buffer, int32_t force, int32_t mode);
void FxCommon_DrawTransformNodeCulled(FxCommonNode* node, FxCommonBuffer* buffer, int32_t pass, int32_t force,
                                      int32_t mirrored);
void FxCommon_DrawTransformNode(FxCommonNode* node, FxCommonBuffer* buffer);
void FxCommon_InitFadeQuads();
void FxCommon_DrawNightShadeAndMarkers();
// The ten labels at fade `value`: the next fade value.
int32_t FxCommon_DrawEffectMarkers(int32_t value);
