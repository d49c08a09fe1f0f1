// The travel map's models: model resources (many small models addressed by
// kind) and the city's polygon resource, both lists of the console's flat,
// gouraud, textured and gouraud-textured triangles and quadrilaterals with
// 16-bit vertices. The drawers transform them through the geometry unit with
// the matrix the caller has loaded, cull them by facing and depth and link
// the console's packets into a frame's ordering table.
//
// Reading contract: a resource reaches the drawers only as a
// FxCommonResourceView, its bytes together with their size (and, for a model
// resource, the number of entries of its offset table). Every draw checks the
// part it is about to read against that view (FxCommon_ModelProblem,
// FxCommon_PolyResourceProblem): a kind outside the offset table, a model
// header or a group of records that does not lie wholly inside the bytes is
// never read; the draw then links nothing and leaves FXCOMMON_BUFFER_LOGIC in
// the frame's error, so the scene ends rather than drawing half a model. The
// scene's loader runs the same checks once over every kind when it loads the
// block, to report the bad file with its reason; the drawers' checks are
// then only a guard. Records are read byte-wise: no alignment is assumed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fx_common/fx_frame.h"

struct FxCommonVector {
    int16_t x, y, z, pad;
};
static_assert(sizeof(FxCommonVector) == 8);

// A colour word: red, green, blue and the packet's command byte.
struct FxCommonPacketRgb {
    uint8_t r, g, b, code;
};
static_assert(sizeof(FxCommonPacketRgb) == 4);

struct FxCommonUv {
    uint8_t u, v;
};
static_assert(sizeof(FxCommonUv) == 2);

// The header of a model and of the polygon resource: primitives per group
// and where each group starts (from the model's, or the resource's, start).
struct FxCommonPolyResource {
    uint16_t counts[8];
    int32_t offsets[8];
};
static_assert(sizeof(FxCommonPolyResource) == 48);
// A model's culling margin follows its header.
inline constexpr uint32_t kFxCommonModelMarginOffset = 48;

// A model resource: one offset per kind from the resource's start.
struct FxCommonPolyModel {
    int32_t bankOffsets[1];
};

// Model records, groups 0 to 7. Texture words are stored as the packet takes
// them: the first carries the palette in its upper half, the second the page.
struct FxCommonModelF3 {
    FxCommonPacketRgb color;
    FxCommonVector vertices[3];
};
struct FxCommonModelF4 {
    FxCommonPacketRgb color;
    FxCommonVector vertices[4];
};
struct FxCommonModelG3 {
    FxCommonPacketRgb colors[3];
    FxCommonVector vertices[3];
};
struct FxCommonModelG4 {
    FxCommonPacketRgb colors[4];
    FxCommonVector vertices[4];
};
struct FxCommonModelFt3 {
    FxCommonPacketRgb color;
    uint32_t uv0, uv1, uv2;
    FxCommonVector vertices[3];
};
struct FxCommonModelFt4 {
    FxCommonPacketRgb color;
    uint32_t uv0, uv1;
    uint16_t uv23[2];  // third and fourth coordinates
    FxCommonVector vertices[4];
};
struct FxCommonModelGt3 {
    FxCommonPacketRgb colors[3];
    uint32_t uv0, uv1, uv2;
    FxCommonVector vertices[3];
};
struct FxCommonModelGt4 {
    FxCommonPacketRgb colors[4];
    uint32_t uv0, uv1;
    uint16_t uv23[2];
    FxCommonVector vertices[4];
};
static_assert(sizeof(FxCommonModelF3) == 28);
static_assert(sizeof(FxCommonModelF4) == 36);
static_assert(sizeof(FxCommonModelG3) == 36);
static_assert(sizeof(FxCommonModelG4) == 48);
static_assert(sizeof(FxCommonModelFt3) == 40);
static_assert(sizeof(FxCommonModelFt4) == 48);
static_assert(sizeof(FxCommonModelGt3) == 48);
static_assert(sizeof(FxCommonModelGt4) == 60);

// One texture level of a city primitive; its three words go to the packet
// as stored (the third holds uv2 and, in its upper half, uv3).
struct FxCommonTextureSet {
    FxCommonUv uv0;
    uint16_t clut;
    FxCommonUv uv1;
    uint16_t tpage;
    FxCommonUv uv2;
    FxCommonUv uv3;
};
static_assert(sizeof(FxCommonTextureSet) == 12);

// Polygon-resource records, groups 0 to 7. Groups 4 and 5 hold the near,
// middle and far texture levels (sets 0, 1, 2).
struct FxCommonFlatTriangle {
    uint32_t color;
    FxCommonVector vertices[3];
};
struct FxCommonFlatQuad {
    uint32_t color;
    FxCommonVector vertices[4];
};
struct FxCommonColoredTriangle {
    uint32_t colors[3];
    FxCommonVector vertices[3];
};
struct FxCommonColoredQuad {
    uint32_t colors[4];
    FxCommonVector vertices[4];
};
struct FxCommonTexturedTriangle {
    uint32_t color;
    FxCommonTextureSet textures[3];
    FxCommonVector vertices[3];
};
struct FxCommonTexturedQuad {
    uint32_t color;
    FxCommonTextureSet textures[3];
    FxCommonVector vertices[4];
};
struct FxCommonColoredTexturedTriangle {
    uint32_t colors[3];
    FxCommonTextureSet texture;
    uint8_t unknown18[12];
    FxCommonVector vertices[3];
};
struct FxCommonColoredTexturedQuad {
    uint32_t colors[4];
    FxCommonTextureSet texture;
    uint8_t unknown1c[16];
    FxCommonVector vertices[4];
};
static_assert(sizeof(FxCommonFlatTriangle) == 28);
static_assert(sizeof(FxCommonFlatQuad) == 36);
static_assert(sizeof(FxCommonColoredTriangle) == 36);
static_assert(sizeof(FxCommonColoredQuad) == 48);
static_assert(sizeof(FxCommonTexturedTriangle) == 64);
static_assert(sizeof(FxCommonTexturedQuad) == 72);
static_assert(sizeof(FxCommonColoredTexturedTriangle) == 60);
static_assert(sizeof(FxCommonColoredTexturedQuad) == 76);

// The drawers' work area.
struct FxCommonRenderScratchpad {
    uint32_t screenCoordinates[4];
    int32_t perspective;
    int32_t transformFlags;
    int32_t orderingDepth;  // the ordering index
    int32_t reserved1c;
    int32_t normalClip;
    int32_t depthBias;  // the depth base during a polygon-resource draw
    const FxCommonVector* vertices[4];
    FxCommonVector midpoints[5];
    uint32_t midpointScreenCoordinates[5];
    FxCommonUv midpointUv[6];
};
static_assert(offsetof(FxCommonRenderScratchpad, reserved1c) == 0x1C);
static_assert(offsetof(FxCommonRenderScratchpad, vertices) == 40);

extern FxCommonRenderScratchpad g_FxCommonRenderWorkspace;
// Added to a model's average depth before its ordering index is taken; the
// flat model's one ordering index.
extern int32_t g_FxCommonDepthBias;
// Added to the polygon resource's average depth (500 for the city).
extern int32_t g_FxCommonDepthBase;
// The tint of the tinted model's textured primitives.
extern FxCommonPacketRgb g_FxCommonFlatColor;

// Resource bytes with their size. `kinds` is the number of entries of a
// model resource's offset table (0 for the polygon resource).
struct FxCommonResourceView {
    const uint8_t* data;
    uint32_t size;
    uint32_t kinds;
};

// Why the model of `kind` cannot be read from `resource` (its offset-table
// entry, header, margin or a group outside the bytes), or null when every
// byte a draw of it reads lies inside.
const char* FxCommon_ModelProblem(const FxCommonResourceView& resource, int32_t kind);
// Why the polygon resource cannot be read, or null.
const char* FxCommon_PolyResourceProblem(const FxCommonResourceView& resource);

// The culling margin of the model of `index` (the s32 after its header);
// 0 for a model that cannot be read.
int32_t FxCommon_GetOffsetTableValue(const FxCommonResourceView& table, int32_t index);

// Lit model: depth-sorted primitives at (average depth + g_FxCommonDepthBias) / 4.
void FxCommon_DrawModel(FxCommonBuffer* buffer, const FxCommonResourceView& resource, int32_t kind);
// Every facing primitive of the model at the one index g_FxCommonDepthBias.
void FxCommon_DrawModelFlat(FxCommonBuffer* buffer, const FxCommonResourceView& resource, int32_t kind);
// Depth-sorted like the lit model; textured primitives take g_FxCommonFlatColor.
void FxCommon_DrawModelTinted(FxCommonBuffer* buffer, const FxCommonResourceView& resource, int32_t kind);
// The polygon resource with depth base g_FxCommonDepthBase, texture levels
// and near subdivision of its textured triangles and quadrilaterals.
void FxCommon_DrawPolyResource(FxCommonBuffer* buffer, const FxCommonResourceView& resource);
