// The per-frame model pipeline behind the instance services: world matrices,
// reference points, projection, primitive building, lighting and colour copy,
// and the actor's ground shadow. Within one model the order projection,
// building, lighting, copy is binding: the projection's scratch tables become
// the lighting's colour tables.
#pragma once

#include <cstdint>

#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "render/pgxp_matrix.h"
#include "render/render_object.h"

// Matrix stacks of the matrix command list: the geometry unit's rotation and
// translation, and the precise current matrix.
inline constexpr int kRenderTransformStackDepth = 65536;
extern RenderMatrix g_RenderTransformStack[kRenderTransformStackDepth];
extern PgxpBoneMatrix g_PgxpTransformStack[kRenderTransformStackDepth];

// Per-vertex scratch, indexed by vertex number: the projection writes vertex
// i's screen word at [i + 3] of the first and its depth at [i + 3] of the
// second; the lighting then writes vertex i's textured colour at [i] of the
// first and its untextured colour at [i] of the second.
inline constexpr int kRenderVertexTableSize = 65544;
extern uint32_t g_RenderClutLookupTable[kRenderVertexTableSize];
extern uint32_t g_RenderVertexWorkWords[kRenderVertexTableSize];

// The rest matrix models are relit in: diag(-4096, 4096, 4096), translation 0.
extern RenderMatrix g_IdentityMatrixSource;

// Reference points of a header-less bound-point instance, from its owner.
void Render_SetupBoneTransforms(RenderObjectEntity* obj, RenderMatrix* view);
// Culls, depth-sorts and links the current draw buffer's packets.
void Render_DrawTexturedQuads(RenderObjectEntity* entity);
// The same for a mirror image: keeps the faces whose screen winding is
// reversed, and culls the ones a normal draw keeps.
void Render_DrawReversedPrimitives(RenderObjectEntity* entity);
// The cut plane at y = `limit` (drawing flags 0x0010 flatten, 0x0008 colour).
void Render_DrawObjectVariant(RenderObjectEntity* input, int32_t limit, RenderMatrix* projection_matrix);
void Render_DrawObjectAlt(RenderObjectEntity* entity, int32_t limit, int32_t red, int32_t green, int32_t blue);
// dst's model matrix (or its matrices 0 and 1) = src's matrix `frame`, with
// the precise copies.
void Render_CopyFrameData(RenderObjectEntity* dst, const RenderObjectEntity* src, int32_t frame);
void Render_CopyFrameDataDouble(RenderObjectEntity* dst, const RenderObjectEntity* src, int32_t frame);

// One vertex colour of the floating-point lighting model: bone = the part's
// precise matrix, view = the current view matrix (may be null), levels 0-255,
// rgbc the base colour word; returns the colour word (code byte of rgbc).
uint32_t Render_EvalDynamicVertexColor(const PgxpBoneMatrix* bone, const RenderMatrix* view, const SVECTOR* normal,
                                       int32_t ambient, int32_t positive_r, int32_t positive_g, int32_t positive_b,
                                       int32_t negative_r, int32_t negative_g, int32_t negative_b, uint32_t rgbc);
// Relights the model in its rest pose into draw buffer `buffer_index`.
void Render_BuildEntityMatrix(RenderObjectEntity* object, int32_t buffer_index);

// An actor's ground shadow quad, one per draw buffer (the console textured
// quad with its ordering-table tag).
struct RenderShadowQuad {
    uint64_t tag;
    uint64_t length;
    uint8_t r0, g0, b0, code;
    int32_t xy0;
    uint8_t u0, v0;
    uint16_t clut;
    int32_t xy1;
    uint8_t u1, v1;
    uint16_t tpage;
    int32_t xy2;
    uint8_t u2, v2;
    uint16_t pad2;
    int32_t xy3;
    uint8_t u3, v3;
    uint16_t pad3;
};
static_assert(sizeof(RenderShadowQuad) == 56);

// The wireframe line model (the battle's range ring).
struct RenderAnimFrame {
    uint8_t reserved0;
    uint8_t vertex_count;
    uint8_t pad02[4];
    uint16_t data_offset_words;  // material records, in 4-byte words from here
    uint8_t count4_a, count4_b, face_count, count4_c;
    uint8_t count8_a, count8_b, count8_c, count8_d;
    uint8_t count4_d, count2_a, count2_b, modifier_count;
    uint8_t pad14[8];
};
static_assert(sizeof(RenderAnimFrame) == 28);
struct RenderAnimVertex {
    int16_t x, y, z;
    uint8_t material_index;
    uint8_t pad7;
};
static_assert(sizeof(RenderAnimVertex) == 8);
struct RenderAnimFace {
    uint8_t vertex0, vertex1, vertex2, pad3;
};
static_assert(sizeof(RenderAnimFace) == 4);
struct RenderAnimModifier {
    uint8_t flags, value;
};
static_assert(sizeof(RenderAnimModifier) == 2);
struct RenderAnimMaterialRecord {
    uint8_t reserved[3];
    uint8_t flags;  // 0x20 semi-transparent, bits 0-1 blend rate
};
static_assert(sizeof(RenderAnimMaterialRecord) == 4);
struct RenderAnimPositionInput {
    uint8_t prefix[2];
    int16_t x;
    uint8_t reserved0[2];
    int16_t y;
    uint8_t reserved1[2];
    int16_t z;
};
static_assert(sizeof(RenderAnimPositionInput) == 12);
struct FieldLineG2Packet {
    uint64_t tag;
    uint64_t length;
    uint8_t r0, g0, b0, code;
    int32_t xy0;
    uint8_t r1, g1, b1, p1;
    int32_t xy1;
};
static_assert(sizeof(FieldLineG2Packet) == 32);

// Draws a wireframe model of `frame_bytes` bytes into `buffer` (capacity
// bytes) linked into `ot`; returns the bytes used (0 when a pointer is
// missing or no view matrix is set). Records outside the data are skipped.
// Clears bit 7 of every modifier record's flags inside the data.
int32_t Render_DrawWireframeModel(RenderAnimFrame* frame, uint32_t frame_bytes,
                                  const RenderAnimPositionInput* position, int32_t scale, int32_t yaw, OT_TYPE* ot,
                                  void* buffer, int32_t capacity);
