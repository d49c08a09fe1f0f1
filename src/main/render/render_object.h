// A 3D model instance: points into the model data, owns a caller-supplied
// block of double-buffered primitive packets and bone matrices, and carries
// the model's animation link, lighting levels, colour fade and draw flags.
#pragma once

#include <cstdint>

#include "libgte/libgte.h"

struct FieldActor;
struct RenderLightingState;

// The head of a model's data block.
struct RenderObjectHeader {
    uint16_t prim_block_count;
    uint8_t part_count;
    uint8_t animation_entry_count;  // bound-point entries the instance holds
    uint8_t pad_04[2];
    uint16_t vertex_count;
    uint16_t packet34_count;  // textured four-corner primitives
    uint16_t packet28_count;  // textured three-corner primitives
    uint16_t packet24_count;  // Gouraud four-corner primitives
    uint16_t packet1c_count;  // Gouraud three-corner primitives
    uint16_t anchor_y;
    uint16_t anchor_matrix_index;
    uint16_t shadow_radius;
    uint16_t scale;  // 4096 = 1.0
    uint16_t matrix_command_bytes;
    uint16_t visible_part_count;
};
static_assert(sizeof(RenderObjectHeader) == 28);

struct RenderMatrix {
    int16_t rotation[3][3];
    int16_t reserved12;
    int32_t translation[3];
};
static_assert(sizeof(RenderMatrix) == 32);

struct RenderAnimationLookupEntry {
    int16_t value0, value1, value2;
    int16_t animation_id;
    int16_t radius;
    int16_t bounds_value1;
};
static_assert(sizeof(RenderAnimationLookupEntry) == 12);

struct RenderRotationOverride {
    uint16_t x, y, z;
    uint8_t matrix_index;  // 0 = slot not in use
    uint8_t flags;
};
static_assert(sizeof(RenderRotationOverride) == 8);

// One part (bone) of a model: its range of vertices, whether it is drawn
// (`visible` 1) and its offset along z from its parent.
struct RenderObjectPart {
    uint16_t vertex_start;
    uint16_t vertex_count;
    uint8_t visible;  // 1 = drawn
    uint8_t pad_05[3];
    int32_t translation_z;
};
static_assert(sizeof(RenderObjectPart) == 12);

// A model vertex; `pad` selects its normal in g_RenderNormalTable.
struct RenderVec3s {
    int16_t x, y, z;
    int16_t pad;
};
static_assert(sizeof(RenderVec3s) == 8);

// One primitive of a model: its corner vertex indices, which also name the
// corners' lit colours. All textured quads come first, then textured
// triangles, flat quads and flat triangles, in the header's counts.
struct RenderPrimitiveDescriptor {
    uint8_t reserved00[3];
    uint8_t kind;  // 11, 16, 21 or 26: semi-transparent
    uint16_t lookup_indices[4];
};
static_assert(sizeof(RenderPrimitiveDescriptor) == 12);

// A colour word: a vertex colour (code 0 = no colour) or a packet corner's
// colour with the primitive code in `code`.
struct RenderPacketValue {
    uint8_t r, g, b;
    uint8_t code;
};
static_assert(sizeof(RenderPacketValue) == 4);

// The primitive packets of a model instance's packet block. Each primitive
// has its packet for draw buffer 0 immediately followed by the one for draw
// buffer 1; every packet starts with the ordering-table link and word count.
// Textured quad.
struct RenderPacket34 {
    uint64_t tag;
    uint64_t length;
    RenderPacketValue colour0;
    uint32_t sxy0;
    uint8_t u0, v0;
    uint16_t clut;
    RenderPacketValue colour1;
    uint32_t sxy1;
    uint8_t u1, v1;
    uint16_t page_bits;
    RenderPacketValue colour2;
    uint32_t sxy2;
    uint8_t u2, v2;
    uint16_t pad2;
    RenderPacketValue colour3;
    uint32_t sxy3;
    uint8_t u3, v3;
    uint16_t pad3;
};
static_assert(sizeof(RenderPacket34) == 64);

// Textured triangle.
struct RenderPacket28 {
    uint64_t tag;
    uint64_t length;
    RenderPacketValue colour0;
    uint32_t sxy0;
    uint8_t u0, v0;
    uint16_t clut;
    RenderPacketValue colour1;
    uint32_t sxy1;
    uint8_t u1, v1;
    uint16_t page_bits;
    RenderPacketValue colour2;
    uint32_t sxy2;
    uint8_t u2, v2;
    uint16_t pad2;
    uint32_t pad_tail;  // keeps the packet a multiple of the link's size
};
static_assert(sizeof(RenderPacket28) == 56);

// Gouraud quad.
struct RenderPacket24 {
    uint64_t tag;
    uint64_t length;
    RenderPacketValue colour0;
    uint32_t sxy0;
    RenderPacketValue colour1;
    uint32_t sxy1;
    RenderPacketValue colour2;
    uint32_t sxy2;
    RenderPacketValue colour3;
    uint32_t sxy3;
};
static_assert(sizeof(RenderPacket24) == 48);

// Gouraud triangle.
struct RenderPacket1C {
    uint64_t tag;
    uint64_t length;
    RenderPacketValue colour0;
    uint32_t sxy0;
    RenderPacketValue colour1;
    uint32_t sxy1;
    RenderPacketValue colour2;
    uint32_t sxy2;
};
static_assert(sizeof(RenderPacket1C) == 40);

struct RenderObjectEntity {
    RenderObjectHeader* header;
    void* parts;
    void* vertices;
    void* vertex_colours;
    void* primitive_descriptors;
    void* model_section14;
    void* bounds_vertices;
    void* projection_origin;
    void* matrix_commands;
    RenderObjectEntity* animation_source;
    int16_t animation_state;
    int16_t animation_id;
    uint16_t table_value2c, table_value2e, table_value30;
    uint16_t table_index;
    RenderMatrix model_matrix;
    uint8_t* primitive_buffer;
    RenderMatrix* active_matrix;
    int16_t projected_x, projected_y;
    FieldActor* reflection_owner;
    int16_t projected_target_x, projected_target_y;
    RenderAnimationLookupEntry hit_cylinder;
    RenderAnimationLookupEntry hit_body;
    RenderAnimationLookupEntry* animation_entries;
    RenderMatrix* matrices;
    uint8_t shade, lightNegativeY, lightPositiveY;
    uint8_t reserved8b;
    int8_t fade_remaining;
    int8_t fade_duration;
    uint8_t fade_red_step, fade_green_step;
    uint8_t primitive_red, primitive_green, primitive_blue;
    uint8_t fade_blue_step;
    uint8_t fade_red, fade_green, fade_blue;
    uint8_t script_param97, script_param98, script_param99;
    int16_t script_value9a;
    uint16_t flags_9C;
    uint8_t variant_visible;
    uint8_t reserved9f;
    RenderRotationOverride rotation_overrides[2];
    void* animation_data;
    int16_t target_x, target_y, target_z;
    int16_t draw_count;
};

// Model instance services of the renderer.
// Binds `model` to `obj` over `packet_buffer` and, with `setup`, builds its
// double-buffered primitive packets with the texture page at (x, y).
int32_t Render_SetupEntityPrims(RenderObjectEntity* obj, void* model, void* packet_buffer, int32_t x, int32_t y,
                                int32_t unused, int32_t palette_row, int32_t init_count, void* texture_out,
                                int32_t setup);
void Render_InitRoomPrimState(RenderObjectEntity* obj);
// Poses (animation may be null) and lights a model once, outside the frame
// loop, with the field's model lighting.
void Render_DrawWithAnim(RenderObjectEntity* obj, void* animation, int32_t frame, const RenderLightingState* light);
void Render_TransformVertices(RenderObjectEntity* obj);
void Render_TransformMorphVertices(RenderObjectEntity* entity, RenderMatrix* view);
void Render_DrawEntity(RenderObjectEntity* object, RenderMatrix* view_matrix);
// Poses a model at an animation frame.
void Anim_BuildRotationMatrices(RenderObjectEntity* obj, void* animation, int32_t frame);
// The model's reference points (anchor, hit body, bound point).
void Render_TransformSkinnedVertices(RenderObjectEntity* obj, RenderMatrix* view);
// The round ground shadow of an actor.
void Render_DrawActorShadow(FieldActor* actor);
// A model matrix (rotation angles scaled by `scale`, 4096 = 1.0) and its
// 16.16 translation, stored with their precise copies.
void Pgxp_StoreModelMatrix(RenderMatrix* matrix, int32_t rx, int32_t ry, int32_t rz, int32_t scale);
void Pgxp_StoreModelPosition16(RenderMatrix* matrix, int32_t x, int32_t y, int32_t z);
// Prepares a colour fade of the model over `frames` frames (0 counts as 1);
// returns the per-frame step.
int32_t Anim_SetInterpRate(RenderObjectEntity* obj, int32_t frames);
// Lights the vertices of the model's visible parts with `lights`.
void Render_DrawObject(RenderObjectEntity* obj, const RenderLightingState* lights);
// Copies the lit colours into the packets of draw buffer `buffer` (0 or 1):
// every packet when `all` is non-zero, else only those linked this frame.
void Render_UpdateClutTable(RenderObjectEntity* obj, int32_t all, int32_t buffer);

// Animation source links between models. `Render_SetObjectAnim` makes `obj`
// follow matrix `animation_id` of `source` and returns the link state;
// `Render_InitObjectFromTable` makes `obj` an instance bound to point
// `vertex_index` of `owner`; `Render_ClearObjectAnim` ends the link.
int32_t Render_SetObjectAnim(RenderObjectEntity* obj, RenderObjectEntity* source, int32_t animation_id);
void Render_InitObjectFromTable(RenderObjectEntity* obj, RenderObjectEntity* owner, int32_t vertex_index);
void Render_ClearObjectAnim(RenderObjectEntity* obj);

// Checks model data of `bytes` bytes before it is bound: every section inside
// the data, part vertex ranges, corner indices, the anchor and matrix-command
// part indices, the texture records, and no more bound-point parts than
// `animation_entry_count`. Returns 1 and the bytes a full set-up writes into
// the packet block (packets, bound-point entries, bone matrices) in
// *block_bytes (may be null); 0 for data that must not be bound.
int32_t Render_CheckModel(const void* model, uint32_t bytes, uint32_t* block_bytes);

// Relocates the textured packets of both buffers to the texture page at VRAM
// (x, y) and the palette row.
void Render_InitPrimBlock(RenderObjectEntity* object, int32_t x, int32_t y, int32_t unused, int32_t palette_row);
// Copies value0..2 of the bound-point entry of part `id` to out; 1, or 0 when
// there is none.
int32_t Render_FindAnimEntry(const RenderObjectEntity* obj, int32_t id, int32_t out[3]);
// One frame of the fade out / fade in; 1 when finished (or not drawable).
int32_t Render_ColorEntity(RenderObjectEntity* object);
int32_t Render_TickObject(RenderObjectEntity* object);
// Edits of the current draw buffer's packets (the texture offsets: both).
void Render_SetEntityBlendMode(RenderObjectEntity* object, int32_t mode);
void Render_SetObjectTexturePage(RenderObjectEntity* obj, int32_t page);
void Render_FadeEntityColor(RenderObjectEntity* object, int32_t r, int32_t g, int32_t b);
void Render_OffsetObjectTextureCoordinates(RenderObjectEntity* object, int32_t du, int32_t dv, int32_t clut_offset);
// Copies `count` matrices; returns the end of the source.
const RenderMatrix* Render_CopyMatrixBlock(const RenderMatrix* src, RenderMatrix* dst, int32_t count);
int32_t Render_ReturnTrue(int32_t unused);
int32_t Render_ReturnZero();
void Render_IncrementCounter();
extern int32_t g_RenderCounter;
// Added to a textured packet's page bits to move its blend rate from
// [current] to [page]: (page - current) x 32.
extern const int16_t g_RenderTexturePageDeltas[4][4];
// The colour the lighting multiplies by, 0x808080 (neutral) outside a fade.
extern uint32_t g_RenderFadeColour;
// Registers (reset non-zero) or ensures both draw buffers' copies of every
// primitive of the model as one 60 Hz interpolation pair.
void Render_RegisterInterpolationPackets(RenderObjectEntity* object, int32_t reset);

// The lighting normals (x, y, z in 4.12, fourth value 0), indexed by a
// vertex's `pad`.
inline constexpr int kRenderNormalCount = 240;
extern SVECTOR g_RenderNormalTable[kRenderNormalCount];
