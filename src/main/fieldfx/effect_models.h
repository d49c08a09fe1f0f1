// Effect models: small textured models from the game data (sparks with
// volume, glints, debris, rotating shapes) drawn under a placement with the
// camera, with a small render state the caller sets first and in-place edits
// of the model's colour table and texture coordinates.
//
// A model is one block of the game data, little-endian, every offset counted
// from the model's start: the header, the triangles (flat ones first), the
// quads (flat ones first), the vertices, and the colour table at
// `colorOffset`. Primitives address their vertices, and vertices their
// colours, by byte offset. Models are drawn and edited in place.
#pragma once

#include <cstdint>

#include "math/geometry.h"

struct FieldTexturedModel {
    uint16_t flatTris;
    uint16_t shadedTris;
    uint16_t flatQuads;
    uint16_t shadedQuads;
    uint16_t colorOffset;
    uint16_t colorCount;
    uint16_t uOffset;  // last u scroll applied (low byte used)
    uint16_t vOffset;  // last v scroll applied (low byte used)
};
static_assert(sizeof(FieldTexturedModel) == 16);

struct FieldModelTri {
    uint16_t vertex[3];  // offsets of the vertex records
    uint16_t uv[3];      // u in the low byte, v in the high byte
};
static_assert(sizeof(FieldModelTri) == 12);

// Vertices in the order top-left, top-right, bottom-left, bottom-right.
struct FieldModelQuad {
    uint16_t vertex[4];
    uint16_t uv[4];
};
static_assert(sizeof(FieldModelQuad) == 16);

struct FieldModelVertex {
    int16_t x, y, z;
    uint16_t color;  // offset of the vertex's colour
};
static_assert(sizeof(FieldModelVertex) == 8);

struct FieldModelColor {
    uint8_t r, g, b, code;
};
static_assert(sizeof(FieldModelColor) == 4);

inline constexpr int kFieldModelColorBackup = 256;

// Render state of the following draws; it stays until changed.
extern uint16_t g_FieldFxModelTpage;
extern uint16_t g_FieldFxModelClut;
extern uint16_t g_FieldFxModelSemiTrans;  // non-zero: semi-transparent packets
extern int16_t g_FieldFxModelDepthBias;   // added to every ordering entry
// One saved colour table (its first 256 colours).
extern uint32_t g_FieldModelColorBackup[kFieldModelColorBackup];

// The six models the task class looks up in the start-up data (null when
// missing or refused).
extern FieldTexturedModel* g_FieldFxModel6DEAE684;
extern FieldTexturedModel* D_800F32D8;
extern FieldTexturedModel* D_800F3418;
extern FieldTexturedModel* g_FieldFxTwinModelB;
extern FieldTexturedModel* g_FieldFxModel83ACD504;
extern FieldTexturedModel* g_FieldFxGlintModel;

inline constexpr uint32_t kFieldFxModelKey6DEAE684 = 0x6DEAE684u;
inline constexpr uint32_t kFieldFxModelKey800F32D8 = 0x8AB5B684u;
inline constexpr uint32_t kFieldFxModelKey800F3418 = 0x5AB32504u;
inline constexpr uint32_t kFieldFxTwinModelBKey = 0x5AB32104u;
inline constexpr uint32_t kFieldFxModelKey83ACD504 = 0x83ACD504u;
inline constexpr uint32_t kFieldFxGlintModelKey = 0x57E8EB04u;

// Every call below does nothing for a null model.
void FieldFx_ModelSetTexture(int32_t tpage, int32_t clut);
void FieldFx_ModelSetSemiTrans(int16_t value);
void FieldFx_ModelSetDepthBias(int16_t value);
// Draws the model under `placement` composed with the camera's view:
// flat triangles, shaded triangles, flat quads, shaded quads; back faces
// (normal clip 0 or less) and faces whose average depth plus the bias falls
// outside 1-4095 are skipped and take no packet bytes.
void FieldFx_ModelDraw(FieldTexturedModel* model, const GteMatrix* placement);
void FieldFx_ModelSetColors(FieldTexturedModel* model, uint8_t r, uint8_t g, uint8_t b);
// component x factor / 128, 255 once the product reaches 32768.
void FieldFx_ModelScaleColors(FieldTexturedModel* model, uint16_t factor);
// component + delta, clamped to 0-255.
void FieldFx_ModelShiftColors(FieldTexturedModel* model, int32_t r_delta, int32_t g_delta, int32_t b_delta);
void FieldFx_ModelSaveColors(FieldTexturedModel* model);
void FieldFx_ModelRestoreColors(FieldTexturedModel* model);
// Adds (u, v) to every texture coordinate when it differs from the stored
// pair, and stores it; in every case the depth bias goes back to 0.
void FieldFx_ModelScrollUv(FieldTexturedModel* model, uint8_t u, uint8_t v);
// out := rotation x vertex `index` of the vertex array + translation.
void FieldFx_TransformPackedVertex(FieldTexturedModel* model, const GteMatrix* matrix, uint16_t index,
                                   GteShortVector* out);

// The model in `bytes` bytes at `data` when its header, primitives, colour
// table and every vertex and colour they reach lie inside them (and the
// halfword fields are aligned); else null. `why` (may be null) receives what
// was wrong.
FieldTexturedModel* FieldFx_CheckEffectModel(void* data, uint32_t bytes, const char** why = nullptr);
// The model keyed `key` in a data block of `block_bytes` bytes, checked
// against its record's size: null when missing, and null with one warning
// line when it does not hold together.
FieldTexturedModel* FieldFx_FindEffectModel(void* block, uint32_t key, uint32_t block_bytes);
