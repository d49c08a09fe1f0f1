// The check of an effect model against the record it comes in, and the
// keyed lookup that refuses a model failing it.
#include <cstring>

#include "asset/resident.h"
#include "fieldfx/effect_models.h"

#define LUMO_LOG_FILE "src/main/fieldfx/effect_model_check"
#include "lumo/log.h"

namespace {

uint32_t TriangleCount(const FieldTexturedModel& m) { return uint32_t(m.flatTris) + m.shadedTris; }
uint32_t QuadCount(const FieldTexturedModel& m) { return uint32_t(m.flatQuads) + m.shadedQuads; }
uint32_t VertexArrayOffset(const FieldTexturedModel& m) {
    return uint32_t(sizeof(FieldTexturedModel) + sizeof(FieldModelTri) * TriangleCount(m) +
                    sizeof(FieldModelQuad) * QuadCount(m));
}

// Where a model's parts may lie. The edits write the colour table and the
// faces' texture words, so what the draw reads to find its way (the header's
// counts, the faces' vertex offsets, the vertices' colour offsets) must lie
// outside what they write: the colour table and the vertices the faces use
// lie at or after the vertex array, and no such vertex overlaps the table.
struct Layout {
    const uint8_t* base;
    uint32_t bytes;
    uint32_t vertex_at;
    uint32_t colors_at, colors_end;
};

// A vertex offset a primitive holds: a whole aligned record in the vertex
// area, clear of the colour table, whose colour lies inside the model.
bool VertexInside(const Layout& l, uint16_t offset) {
    const uint32_t end = uint32_t(offset) + sizeof(FieldModelVertex);
    if ((offset & 1) != 0 || offset < l.vertex_at || end > l.bytes) return false;
    if (offset < l.colors_end && end > l.colors_at) return false;
    FieldModelVertex v;
    std::memcpy(&v, l.base + offset, sizeof v);
    return uint32_t(v.color) + sizeof(FieldModelColor) <= l.bytes;
}

template <typename Primitive>
bool PrimitivesInside(const Layout& l, uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        Primitive p;
        std::memcpy(&p, l.base + first + i * sizeof(Primitive), sizeof p);
        for (uint16_t offset : p.vertex)
            if (!VertexInside(l, offset)) return false;
    }
    return true;
}

}  // namespace

FieldTexturedModel* FieldFx_CheckEffectModel(void* data, uint32_t bytes, const char** why) {
    const char* unused = nullptr;
    const char*& reason = why ? *why : unused;
    reason = nullptr;
    if (data == nullptr) {
        reason = "no data";
        return nullptr;
    }
    if ((reinterpret_cast<uintptr_t>(data) & 1) != 0) {
        reason = "the model starts at an odd address";
        return nullptr;
    }
    if (bytes < sizeof(FieldTexturedModel)) {
        reason = "the record is shorter than the 16-byte header";
        return nullptr;
    }
    const auto* base = static_cast<const uint8_t*>(data);
    FieldTexturedModel m;
    std::memcpy(&m, base, sizeof m);
    const uint32_t quads_at = uint32_t(sizeof m) + uint32_t(sizeof(FieldModelTri)) * TriangleCount(m);
    if (VertexArrayOffset(m) > bytes) {
        reason = "the header's triangle and quad counts run past the record";
        return nullptr;
    }
    const Layout layout{base, bytes, VertexArrayOffset(m), m.colorOffset,
                        uint32_t(m.colorOffset) + uint32_t(sizeof(FieldModelColor)) * m.colorCount};
    if (layout.colors_end > bytes) {
        reason = "the colour table runs past the record";
        return nullptr;
    }
    if (m.colorCount != 0 && layout.colors_at < layout.vertex_at) {
        reason = "the colour table lies over the header or the faces";
        return nullptr;
    }
    if (!PrimitivesInside<FieldModelTri>(layout, sizeof m, TriangleCount(m)) ||
        !PrimitivesInside<FieldModelQuad>(layout, quads_at, QuadCount(m))) {
        reason = "a face's vertex lies outside the vertex area or over the colour table, or a vertex's colour "
                 "lies outside the record";
        return nullptr;
    }
    return static_cast<FieldTexturedModel*>(data);
}

FieldTexturedModel* FieldFx_FindEffectModel(void* block, uint32_t key, uint32_t block_bytes) {
    uint32_t bytes = 0;
    void* data = Asset_FindTable08ByU32Key(block, key, block_bytes, &bytes);
    if (data == nullptr) return nullptr;
    const char* why = nullptr;
    FieldTexturedModel* model = FieldFx_CheckEffectModel(data, bytes, &why);
    if (model == nullptr) {
        // Drawing it would read or write outside its record: it is treated
        // as missing, as its callers already expect of a missing key.
        LUMO_LOGW("effect model %08X (a %u-byte record) refused: %s; it is treated as missing",
                  unsigned(key), unsigned(bytes), why);
    }
    return model;
}
