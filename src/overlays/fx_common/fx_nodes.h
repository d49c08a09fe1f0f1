// The travel map's scene-graph nodes: each draws one model kind (or, for the
// root, the city's polygon resource) at a placement of its own. Transform
// nodes and level-of-detail nodes keep their placement in two layouts.
#pragma once

#include <cstdint>

#include "libgte/libgte.h"

// The angles the node's rotation is rebuilt from whenever it is drawn.
struct FxCommonTransformSeed {
    int16_t x, y, z;  // 4096 a turn
    int16_t w;
};
static_assert(sizeof(FxCommonTransformSeed) == 8);

struct FxCommonTransformPlacement {
    MATRIX matrix;  // rotation from the seed; translation: the node's position
    FxCommonTransformSeed seed;
    int16_t reserved;
    int16_t margin;
};

struct FxCommonLodPlacement {
    uint32_t reserved;
    MATRIX matrix;
    FxCommonTransformSeed seed;
    int16_t reserved34;
    int16_t margin;
    int32_t farDepth;
    int32_t nearDepth;
};

struct FxCommonNode {
    int16_t id;    // its pool index
    int16_t type;  // the model kind drawn (also read as kind, or the far kind)
    int16_t middleKind;
    int16_t nearKind;
    const void* resource;  // the model resource, or the root's polygon resource
    union {
        FxCommonTransformPlacement transform;
        FxCommonLodPlacement lod;
    };
    int16_t bucket;  // depth in the tree (0: the root)
    FxCommonNode* parent;
    FxCommonNode* previous;
    FxCommonNode* next;
};

// The craft: 0 the craft and 1 its reflection, 2 the node behind it and 3
// that one's reflection, 4 and 5 its tail.
inline constexpr int kFxCommonPathNodeCount = 6;
extern FxCommonNode* g_FxCommonPathNodes[kFxCommonPathNodeCount];

// The destination labels' fade: 0 hidden.
extern int16_t g_FxCommonMarkerFade;
