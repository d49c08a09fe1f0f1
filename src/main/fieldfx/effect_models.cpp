// Effect models: the draw, the colour and texture coordinate edits, and the
// task class's init that finds the six start-up models.
#include "fieldfx/effect_models.h"

#include <algorithm>
#include <cstring>

#include "asset/resident.h"
#include "boot/field/game_state.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/effect_packets.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"

// Turns a model block into textured polygon packets and edits the same block in place. A draw
// composes camera view and placement, loads the result into the geometry coprocessor, then
// projects and tests each face before taking packet bytes and linking the packet by depth. Texture
// words, blending flag and depth bias are globals that stay between draws, so callers set them
// first; a scroll clears the bias, so the bias is set after it. Colour and coordinate edits show
// in later draws of that model, and one shared buffer serves to undo colour changes.
uint16_t g_FieldFxModelTpage;
uint16_t g_FieldFxModelClut;
uint16_t g_FieldFxModelSemiTrans;
int16_t g_FieldFxModelDepthBias;
// There is one buffer for all models, so a second save replaces the first. A save and its restore
// have to name the same model, with no other save between them.
uint32_t g_FieldModelColorBackup[kFieldModelColorBackup];

// These stay null until FieldFx_InitEffectResources has run. The draw and the edits accept null,
// so effects can pass them on without a test.
FieldTexturedModel* g_FieldFxModel6DEAE684;
FieldTexturedModel* D_800F32D8;
FieldTexturedModel* D_800F3418;
FieldTexturedModel* g_FieldFxTwinModelB;
FieldTexturedModel* g_FieldFxModel83ACD504;
FieldTexturedModel* g_FieldFxGlintModel;

namespace {

constexpr unsigned kGteRtps = 0x180001;
constexpr unsigned kGteRtpt = 0x280030;
constexpr unsigned kGteNclip = 0x1400006;
constexpr unsigned kGteAvsz3 = 0x158002D;
constexpr unsigned kGteOtz = 7, kGteMac0 = 24;
constexpr unsigned kGteSxy0 = 12, kGteSxy1 = 13, kGteSxy2 = 14;

// 4095 is the last index of the 4096-entry ordering table, so an entry in this range is one
// FieldFx_OrderingEntry accepts. Entry 0 is left out too.
constexpr int32_t kFirstEntry = 1, kLastEntry = 4095;

// These sizes are what each reservation moves the packet offset by: the 57344-byte buffer holds at
// most 896 POLY_GT4 packets of 64 bytes.
static_assert(sizeof(POLY_FT3) == 48 && sizeof(POLY_GT3) == 56 && sizeof(POLY_FT4) == 56 && sizeof(POLY_GT4) == 64);

uint8_t* Bytes(FieldTexturedModel* model) { return reinterpret_cast<uint8_t*>(model); }

uint32_t TriangleCount(const FieldTexturedModel& m) { return uint32_t(m.flatTris) + m.shadedTris; }
uint32_t QuadCount(const FieldTexturedModel& m) { return uint32_t(m.flatQuads) + m.shadedQuads; }

FieldModelTri* Triangles(FieldTexturedModel* model) {
    return reinterpret_cast<FieldModelTri*>(Bytes(model) + sizeof(FieldTexturedModel));
}
FieldModelQuad* Quads(FieldTexturedModel* model) {
    return reinterpret_cast<FieldModelQuad*>(Bytes(model) + sizeof(FieldTexturedModel) +
                                             sizeof(FieldModelTri) * TriangleCount(*model));
}
// The vertices follow both primitive arrays, so their start depends on the header's counts: 2
// triangles and 3 quads give 16 + 2 x 12 + 3 x 16 = 88.
uint32_t VertexArrayOffset(const FieldTexturedModel& m) {
    return uint32_t(sizeof(FieldTexturedModel) + sizeof(FieldModelTri) * TriangleCount(m) +
                    sizeof(FieldModelQuad) * QuadCount(m));
}
FieldModelColor* Colors(FieldTexturedModel* model) {
    return reinterpret_cast<FieldModelColor*>(Bytes(model) + model->colorOffset);
}

// The offset counts bytes from the model's start, not records, and is used as it stands. The model
// must therefore have its offsets within its block, which is what FieldFx_CheckEffectModel tests.
const FieldModelVertex& VertexAt(FieldTexturedModel* model, uint16_t offset) {
    return *reinterpret_cast<const FieldModelVertex*>(Bytes(model) + offset);
}
const FieldModelColor& ColorOf(FieldTexturedModel* model, const FieldModelVertex& v) {
    return *reinterpret_cast<const FieldModelColor*>(Bytes(model) + v.color);
}

SVECTOR Position(const FieldModelVertex& v) { return SVECTOR{v.x, v.y, v.z, 0}; }

// Projects the first three vertices of a face; its ordering entry, or -1
// when it faces away or its entry falls outside 1-4095.
int32_t ProjectFace(FieldTexturedModel* model, const uint16_t* vertex) {
    const SVECTOR v0 = Position(VertexAt(model, vertex[0]));
    const SVECTOR v1 = Position(VertexAt(model, vertex[1]));
    const SVECTOR v2 = Position(VertexAt(model, vertex[2]));
    // The order matters: the triple projection leaves three screen corners and three depths in the
    // coprocessor, and the clip and the average read them from there. StoreCorners later reads the
    // same screen corners, so nothing else may be projected in between.
    Lumo_GteLdv3(&v0, &v1, &v2);
    Lumo_GteCommand(kGteRtpt);
    Lumo_GteCommand(kGteNclip);
    // MAC0 is the signed cross product of the screen corners. (0,0), (10,0), (0,10) gives 100 and
    // is kept; swapping the last two gives -100, and an edge-on face gives 0, so both are dropped.
    if (static_cast<int32_t>(Lumo_GteDataRead(kGteMac0)) <= 0) return -1;
    Lumo_GteCommand(kGteAvsz3);
    // The bias is added as a signed value before the range test, so it can push a face out: an
    // average of 10 with a bias of -10 gives 0 and the face is skipped.
    const int32_t entry = static_cast<int32_t>(Lumo_GteDataRead(kGteOtz) & 0xFFFF) + g_FieldFxModelDepthBias;
    return entry >= kFirstEntry && entry <= kLastEntry ? entry : -1;
}

template <typename Packet>
void SetColor0(Packet* p, const FieldModelColor& c) {
    p->r0 = c.r;
    p->g0 = c.g;
    p->b0 = c.b;
}

template <typename Packet>
void SetTexture(Packet* p, const uint16_t* uv) {
    // Each halfword packs u below v: 0x4020 gives u = 32 and v = 64. Only three corners are filled
    // here; a quad's fourth comes from StoreFourthCorner.
    p->u0 = uint8_t(uv[0]), p->v0 = uint8_t(uv[0] >> 8);
    p->u1 = uint8_t(uv[1]), p->v1 = uint8_t(uv[1] >> 8);
    p->u2 = uint8_t(uv[2]), p->v2 = uint8_t(uv[2] >> 8);
    p->clut = g_FieldFxModelClut;
    p->tpage = g_FieldFxModelTpage;
}

template <typename Packet>
void StoreCorners(Packet* p) {
    // For a quad this has to run before StoreFourthCorner, whose projection shifts the three
    // screen registers along and drops corner 0.
    Lumo_GteStoreSxyTo(kGteSxy0, &p->x0);
    Lumo_GteStoreSxyTo(kGteSxy1, &p->x1);
    Lumo_GteStoreSxyTo(kGteSxy2, &p->x2);
}

// The fourth corner of a quad, projected after the face test.
template <typename Packet>
void StoreFourthCorner(FieldTexturedModel* model, const FieldModelQuad& q, Packet* p) {
    const SVECTOR v3 = Position(VertexAt(model, q.vertex[3]));
    Lumo_GteLdv0(&v3);
    Lumo_GteCommand(kGteRtps);
    // A single projection pushes its result into the last screen register, so the fourth corner is
    // read from SXY2 as well.
    Lumo_GteStoreSxyTo(kGteSxy2, &p->x3);
    p->u3 = uint8_t(q.uv[3]), p->v3 = uint8_t(q.uv[3] >> 8);
}

template <typename Packet>
void Link(Packet* p, int32_t entry) {
    // The flag alters the packet's code byte, so it has to follow the SetPoly call that writes
    // that byte.
    if (g_FieldFxModelSemiTrans != 0) SetSemiTrans(p, 1);
    // The entry is not null here: ProjectFace has kept it within 1-4095 and FieldFx_ModelDraw has
    // checked the table. AddPrim inserts at the head of the entry's list, so of two faces sharing
    // an entry the later one is drawn first.
    AddPrim(FieldFx_OrderingEntry(entry), p);
}

void DrawTriangles(FieldTexturedModel* model, FieldModelTri* tris, uint32_t count, bool shaded) {
    for (uint32_t i = 0; i < count; ++i) {
        const FieldModelTri& t = tris[i];
        const int32_t entry = ProjectFace(model, t.vertex);
        if (entry < 0) continue;
        const FieldModelVertex& a = VertexAt(model, t.vertex[0]);
        if (!shaded) {
            auto* p = reinterpret_cast<POLY_FT3*>(FieldFx_ReservePackets(sizeof(POLY_FT3)));
            // A full buffer drops the face and leaves the offset alone. Packet sizes do not shrink
            // over the four passes, so the rest of this model's faces find no room either.
            if (p == nullptr) continue;
            SetPolyFT3(p);
            // A flat face takes its single colour from its first vertex; the colours of the others
            // are ignored.
            SetColor0(p, ColorOf(model, a));
            StoreCorners(p);
            SetTexture(p, t.uv);
            p->pad1 = 0;
            Link(p, entry);
            continue;
        }
        auto* p = reinterpret_cast<POLY_GT3*>(FieldFx_ReservePackets(sizeof(POLY_GT3)));
        if (p == nullptr) continue;
        SetPolyGT3(p);
        SetColor0(p, ColorOf(model, a));
        const FieldModelColor& c1 = ColorOf(model, VertexAt(model, t.vertex[1]));
        const FieldModelColor& c2 = ColorOf(model, VertexAt(model, t.vertex[2]));
        // Reserved bytes are handed out uncleared, so the padding that the setters leave alone is
        // zeroed here.
        p->r1 = c1.r, p->g1 = c1.g, p->b1 = c1.b, p->p1 = 0;
        p->r2 = c2.r, p->g2 = c2.g, p->b2 = c2.b, p->p2 = 0;
        StoreCorners(p);
        SetTexture(p, t.uv);
        p->pad2 = 0;
        Link(p, entry);
    }
}

void DrawQuads(FieldTexturedModel* model, FieldModelQuad* quads, uint32_t count, bool shaded) {
    for (uint32_t i = 0; i < count; ++i) {
        const FieldModelQuad& q = quads[i];
        // Facing and depth of a quad are judged by its first three corners; the fourth affects
        // neither.
        const int32_t entry = ProjectFace(model, q.vertex);
        if (entry < 0) continue;
        const FieldModelVertex& a = VertexAt(model, q.vertex[0]);
        if (!shaded) {
            auto* p = reinterpret_cast<POLY_FT4*>(FieldFx_ReservePackets(sizeof(POLY_FT4)));
            if (p == nullptr) continue;
            SetPolyFT4(p);
            SetColor0(p, ColorOf(model, a));
            StoreCorners(p);
            SetTexture(p, q.uv);
            StoreFourthCorner(model, q, p);
            p->pad1 = p->pad2 = 0;
            Link(p, entry);
            continue;
        }
        auto* p = reinterpret_cast<POLY_GT4*>(FieldFx_ReservePackets(sizeof(POLY_GT4)));
        if (p == nullptr) continue;
        SetPolyGT4(p);
        SetColor0(p, ColorOf(model, a));
        const FieldModelColor& c1 = ColorOf(model, VertexAt(model, q.vertex[1]));
        const FieldModelColor& c2 = ColorOf(model, VertexAt(model, q.vertex[2]));
        const FieldModelColor& c3 = ColorOf(model, VertexAt(model, q.vertex[3]));
        p->r1 = c1.r, p->g1 = c1.g, p->b1 = c1.b, p->p1 = 0;
        p->r2 = c2.r, p->g2 = c2.g, p->b2 = c2.b, p->p2 = 0;
        p->r3 = c3.r, p->g3 = c3.g, p->b3 = c3.b, p->p3 = 0;
        StoreCorners(p);
        SetTexture(p, q.uv);
        StoreFourthCorner(model, q, p);
        p->pad2 = p->pad3 = 0;
        Link(p, entry);
    }
}

// The double-precision copy of view x placement for the precise corners:
// rotation in real units, translation in the coprocessor's.
void SetPreciseTransform(const GteMatrix& view, const GteMatrix& placement) {
    double rotation[3][3];
    double translation[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += double(view.m[i][k]) * double(placement.m[k][j]);
            // Both rotations have 12 fraction bits, so their product has 24: 4096 x 4096 /
            // 16777216 = 1.0.
            rotation[i][j] = sum / 16777216.0;
        }
        double sum = 0;
        for (int k = 0; k < 3; ++k) sum += double(view.m[i][k]) * double(placement.t[k]);
        // Only the view's rotation carries a fraction here, hence 4096: with an identity view
        // rotation, a placement at 100 and a view offset of 50 give 150.0.
        translation[i] = sum / 4096.0 + double(view.t[i]);
    }
    Lumo_GteSetPgxpMatrix(rotation, translation);
}

// Walks the colour table rather than the vertices, so a colour shared by several vertices is
// changed once per call.
template <typename Each>
void ForEachColor(FieldTexturedModel* model, Each each) {
    if (model == nullptr) return;
    FieldModelColor* colors = Colors(model);
    for (uint32_t i = 0; i < model->colorCount; ++i) each(colors[i]);
}

uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

uint8_t Scaled(uint8_t c, uint16_t factor) {
    const uint32_t product = uint32_t(c) * factor;
    // A factor of 128 leaves a component unchanged. 200 x 164 = 32800 gives 255; without the test,
    // 32768 / 128 = 256 would wrap to 0 in a byte. Fractions are cut off, so repeated scaling
    // loses precision.
    return product >= 32768 ? 255 : static_cast<uint8_t>(product / 128);
}

uint32_t BackupCount(const FieldTexturedModel& m) {
    return std::min<uint32_t>(m.colorCount, kFieldModelColorBackup);
}

}  // namespace

void FieldFx_ModelSetTexture(int32_t tpage, int32_t clut) {
    g_FieldFxModelTpage = static_cast<uint16_t>(tpage);
    g_FieldFxModelClut = static_cast<uint16_t>(clut);
}

void FieldFx_ModelSetSemiTrans(int16_t value) { g_FieldFxModelSemiTrans = static_cast<uint16_t>(value); }

void FieldFx_ModelSetDepthBias(int16_t value) { g_FieldFxModelDepthBias = value; }

void FieldFx_ModelDraw(FieldTexturedModel* model, const GteMatrix* placement) {
    const GteMatrix* view = FieldFx_CameraView();
    // The ordering table is checked once here, which lets Link use its entries without a test of
    // its own.
    if (model == nullptr || placement == nullptr || view == nullptr || FieldFx_OrderingTable() == nullptr) return;
    GteMatrix transform{};
    CompMatrix(view, placement, &transform);
    SetRotMatrix(&transform);
    SetTransMatrix(&transform);
    // The precise mode and matrix belong to this one draw and are reset at the end. An early
    // return added in between would leave them set for whatever is projected next.
    Lumo_GteSetPgxpEffectMode(1);
    SetPreciseTransform(*view, *placement);

    FieldModelTri* tris = Triangles(model);
    FieldModelQuad* quads = Quads(model);
    DrawTriangles(model, tris, model->flatTris, false);
    // Flat records come first in each array, so the shaded ones start right after the flat count.
    DrawTriangles(model, tris + model->flatTris, model->shadedTris, true);
    DrawQuads(model, quads, model->flatQuads, false);
    DrawQuads(model, quads + model->flatQuads, model->shadedQuads, true);

    Lumo_GteSetPgxpEffectMode(0);
    Lumo_GteClearPgxpMatrix();
}

void FieldFx_ModelSetColors(FieldTexturedModel* model, uint8_t r, uint8_t g, uint8_t b) {
    // The fourth byte, `code`, is left as it is by this and by the scale and shift edits.
    ForEachColor(model, [&](FieldModelColor& c) { c.r = r, c.g = g, c.b = b; });
}

void FieldFx_ModelScaleColors(FieldTexturedModel* model, uint16_t factor) {
    // The table itself is overwritten, so calls compound: a factor of 64 applied twice takes 200
    // to 100 and then to 50.
    ForEachColor(model, [&](FieldModelColor& c) {
        c.r = Scaled(c.r, factor), c.g = Scaled(c.g, factor), c.b = Scaled(c.b, factor);
    });
}

void FieldFx_ModelShiftColors(FieldTexturedModel* model, int32_t r_delta, int32_t g_delta, int32_t b_delta) {
    ForEachColor(model, [&](FieldModelColor& c) {
        c.r = Clamp(c.r + r_delta), c.g = Clamp(c.g + g_delta), c.b = Clamp(c.b + b_delta);
    });
}

void FieldFx_ModelSaveColors(FieldTexturedModel* model) {
    if (model == nullptr) return;
    // The backup holds 256 colours; a longer table keeps its tail as it is.
    std::memcpy(g_FieldModelColorBackup, Colors(model), BackupCount(*model) * sizeof(FieldModelColor));
}

void FieldFx_ModelRestoreColors(FieldTexturedModel* model) {
    if (model == nullptr) return;
    std::memcpy(Colors(model), g_FieldModelColorBackup, BackupCount(*model) * sizeof(FieldModelColor));
}

void FieldFx_ModelScrollUv(FieldTexturedModel* model, uint8_t u, uint8_t v) {
    if (model == nullptr) return;
    // This comes before the early return, so an unchanged scroll clears the bias too.
    g_FieldFxModelDepthBias = 0;
    if (u == uint8_t(model->uOffset) && v == uint8_t(model->vOffset)) return;
    // The new pair is added on top of earlier scrolls: 4 and then 8 leave u 12 away from its
    // start, and a second 8 in a row changes nothing.
    model->uOffset = u;
    model->vOffset = v;
    auto shift = [u, v](uint16_t& uv) {
        // Each byte wraps by itself, with no carry from u into v: 0xF0FA scrolled by (10, 32)
        // becomes 0x1004.
        uv = static_cast<uint16_t>(uint8_t(uv + u) | uint8_t((uv >> 8) + v) << 8);
    };
    FieldModelTri* tris = Triangles(model);
    for (uint32_t i = 0; i < TriangleCount(*model); ++i)
        for (uint16_t& uv : tris[i].uv) shift(uv);
    FieldModelQuad* quads = Quads(model);
    for (uint32_t i = 0; i < QuadCount(*model); ++i)
        for (uint16_t& uv : quads[i].uv) shift(uv);
}

void FieldFx_TransformPackedVertex(FieldTexturedModel* model, const GteMatrix* matrix, uint16_t index,
                                   GteShortVector* out) {
    if (model == nullptr || matrix == nullptr || out == nullptr) return;
    FieldModelVertex v;
    // `index` counts vertex records, unlike the byte offsets in primitives. The header stores no
    // vertex count, so the caller has to keep it within the array.
    std::memcpy(&v, Bytes(model) + VertexArrayOffset(*model) + size_t(index) * sizeof v, sizeof v);
    const int32_t in[3] = {v.x, v.y, v.z};
    int16_t result[3];
    for (int i = 0; i < 3; ++i) {
        // As the coprocessor's rotate-translate: 4.12 rotation, whole-unit
        // translation, each component saturated to a halfword.
        const int64_t sum = (int64_t(matrix->t[i]) << 12) + int64_t(matrix->m[i][0]) * in[0] +
                            int64_t(matrix->m[i][1]) * in[1] + int64_t(matrix->m[i][2]) * in[2];
        // With a row of (4096, 0, 0), x = 100 and a translation of 50, the sum is 614400 and the
        // result 150. The shift rounds negative values down, and the 64-bit sum leaves room for
        // the scaled translation.
        result[i] = static_cast<int16_t>(std::clamp<int64_t>(sum >> 12, -32768, 32767));
    }
    out->vx = result[0];
    out->vy = result[1];
    out->vz = result[2];
}

void FieldFx_InitEffectResources() {
    FieldFx_InitTexturePageTable();
    FieldFx_LoadEffectTexturePage(0);
    // The start-up data has to be in place before this runs, since both the effect image and the
    // models come from it.
    void* blob = g_GameState.startup_resource_blob;
    struct Keyed {
        FieldTexturedModel** model;
        uint32_t key;
    };
    const Keyed models[] = {
        {&g_FieldFxModel6DEAE684, kFieldFxModelKey6DEAE684}, {&D_800F32D8, kFieldFxModelKey800F32D8},
        {&D_800F3418, kFieldFxModelKey800F3418},             {&g_FieldFxTwinModelB, kFieldFxTwinModelBKey},
        {&g_FieldFxModel83ACD504, kFieldFxModelKey83ACD504}, {&g_FieldFxGlintModel, kFieldFxGlintModelKey},
    };
    // Each lookup stands alone: one that fails stores null in its pointer and the others still go
    // ahead.
    for (const Keyed& m : models) *m.model = FieldFx_FindEffectModel(blob, m.key, kStartupResourceBlobBytes);
}
