// The model's geometry for one frame: the world matrix of every part from the
// matrix command list, the reference points the field engine reads (anchor,
// hit body, target and their screen positions), and the projection of every
// vertex into the per-vertex scratch tables. The integer path goes through
// the geometry unit as the console did; beside it every matrix keeps its
// double-precision copy, composed along the same hierarchy, so the precise
// projection sees the same model without the 4.12 rounding.
#include <cstdint>

#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "math/matrix_lv.h"
#include "render/model_pipeline.h"
#include "render/pgxp_matrix.h"
#include "render/render_object.h"
#include "render/model_packets.h"

RenderMatrix g_RenderTransformStack[kRenderTransformStackDepth];
PgxpBoneMatrix g_PgxpTransformStack[kRenderTransformStackDepth];
uint32_t g_RenderClutLookupTable[kRenderVertexTableSize];
uint32_t g_RenderVertexWorkWords[kRenderVertexTableSize];

namespace {

// MVMVA: rotation x V0, no translation, 12-bit shift, IR signed.
constexpr unsigned kRotV0 = 0x486012;
constexpr unsigned kRtpt = 0x0280030;
constexpr unsigned kRtps = 0x0180001;
// Matrix-command markers.
constexpr int8_t kPush = -1;
constexpr int8_t kPop = -2;



MATRIX AsGte(const RenderMatrix& m) {
    MATRIX g{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) g.m[i][j] = m.rotation[i][j];
    for (int i = 0; i < 3; ++i) g.t[i] = m.translation[i];
    return g;
}

// m x (x, y, z) + m's translation, on the unit at full 32-bit precision.
void ApplyPoint(const RenderMatrix& m, int32_t x, int32_t y, int32_t z, int32_t out[3]) {
    const MATRIX g = AsGte(m);
    const VECTOR v{x, y, z, 0};
    VECTOR r;
    ApplyMatrixLV(&g, &v, &r);
    out[0] = static_cast<int32_t>(static_cast<uint32_t>(r.vx) + static_cast<uint32_t>(m.translation[0]));
    out[1] = static_cast<int32_t>(static_cast<uint32_t>(r.vy) + static_cast<uint32_t>(m.translation[1]));
    out[2] = static_cast<int32_t>(static_cast<uint32_t>(r.vz) + static_cast<uint32_t>(m.translation[2]));
}

// out = parent x (rotation, t): the rotation one column product at a time on
// the unit (each column saturates as IR does), the translation parent's
// rotation x t + parent's translation. `out` may alias an input.
void Compose(const RenderMatrix& parent, const int16_t rotation[3][3], const int32_t t[3], RenderMatrix* out) {
    const RenderMatrix p = parent;
    int16_t r[3][3];
    Model_LoadUnit(p);
    for (int j = 0; j < 3; ++j) {
        Lumo_GteDataWrite(0, Gte_PairWord(rotation[0][j], rotation[1][j]));
        Lumo_GteDataWrite(1, static_cast<uint16_t>(rotation[2][j]));
        Lumo_GteCommand(kRotV0);
        for (int i = 0; i < 3; ++i) r[i][j] = static_cast<int16_t>(Lumo_GteDataRead(9 + i));
    }
    int32_t translation[3];
    ApplyPoint(p, t[0], t[1], t[2], translation);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out->rotation[i][j] = r[i][j];
    for (int i = 0; i < 3; ++i) out->translation[i] = translation[i];
}

void CopyMatrix(const RenderMatrix& src, RenderMatrix* dst) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) dst->rotation[i][j] = src.rotation[i][j];
    for (int i = 0; i < 3; ++i) dst->translation[i] = src.translation[i];
}

// dst = src with src's precise copy carried over.
void CopyWithPrecise(const RenderMatrix* src, RenderMatrix* dst) {
    PgxpBoneMatrix precise;
    Pgxp_LoadBoneMatrix(src, &precise);
    CopyMatrix(*src, dst);
    Pgxp_StoreBoneMatrix(dst, &precise);
}

const RenderObjectPart* Parts(const RenderObjectEntity* obj) {
    return static_cast<const RenderObjectPart*>(obj->parts);
}
const RenderVec3s* Bounds(const RenderObjectEntity* obj) {
    return static_cast<const RenderVec3s*>(obj->bounds_vertices);
}

// Whether `frame` names one of src's matrices.
bool HasMatrix(const RenderObjectEntity* src, int32_t frame) {
    if (src == nullptr || src->matrices == nullptr || frame < 0) return false;
    return src->header == nullptr || frame < src->header->part_count;
}

// The screen word of (x, y, z) under m (RTPS).
uint32_t ProjectPoint(const RenderMatrix& m, int16_t x, int16_t y, int16_t z) {
    Model_LoadUnit(m);
    Lumo_GteDataWrite(0, Gte_PairWord(x, y));
    Lumo_GteDataWrite(1, static_cast<uint16_t>(z));
    Lumo_GteCommand(kRtps);
    return Lumo_GteDataRead(14);
}

void SetScreen(uint32_t word, int16_t* x, int16_t* y) {
    *x = static_cast<int16_t>(word & 0xFFFF);
    *y = static_cast<int16_t>(word >> 16);
}

// view x m, integer.
RenderMatrix ViewTimes(const RenderMatrix& view, const RenderMatrix& m) {
    RenderMatrix out{};
    Compose(view, m.rotation, m.translation, &out);
    return out;
}

// The number of bound-point entries set-up made: visible parts whose second
// bound vertex's pad is 0 or more.
int EntryCount(const RenderObjectEntity* obj) {
    const RenderObjectPart* parts = Parts(obj);
    const RenderVec3s* bounds = Bounds(obj);
    int n = 0;
    for (int p = 0; p < obj->header->part_count; ++p)
        if (parts[p].visible == 1 && bounds[2 * p + 1].pad >= 0) ++n;
    return n;
}

}  // namespace

void Render_CopyFrameData(RenderObjectEntity* dst, const RenderObjectEntity* src, int32_t frame) {
    if (dst == nullptr || !HasMatrix(src, frame)) return;
    CopyWithPrecise(&src->matrices[frame], &dst->model_matrix);
}

void Render_CopyFrameDataDouble(RenderObjectEntity* dst, const RenderObjectEntity* src, int32_t frame) {
    if (dst == nullptr || dst->matrices == nullptr || !HasMatrix(src, frame)) return;
    if (dst->header != nullptr && dst->header->part_count < 2) return;
    CopyWithPrecise(&src->matrices[frame], &dst->matrices[0]);
    CopyWithPrecise(&src->matrices[frame], &dst->matrices[1]);
}

void Render_TransformVertices(RenderObjectEntity* obj) {
    if (obj == nullptr || obj->header == nullptr || obj->matrices == nullptr) return;
    const RenderObjectHeader* header = obj->header;
    const int part_count = header->part_count;
    RenderObjectEntity* source = obj->animation_source;

    switch (obj->animation_state) {
        case 1:
            Render_CopyFrameData(obj, source, obj->animation_id);
            break;
        case 3:
            // A two-part model following its source: both parts take the
            // source matrix, unless part 1 keeps the model's own.
            if (part_count < 2) return;
            if (obj->flags_9C & 0x0400) {
                CopyWithPrecise(&obj->model_matrix, &obj->matrices[1]);
            } else {
                Render_CopyFrameDataDouble(obj, source, obj->animation_id);
            }
            return;
        case 4:
            if (HasMatrix(source, obj->animation_id)) {
                const RenderMatrix* s = &source->matrices[obj->animation_id];
                PgxpBoneMatrix ps, pm;
                Pgxp_LoadBoneMatrix(s, &ps);
                Pgxp_LoadBoneMatrix(&obj->model_matrix, &pm);
                Pgxp_ComposeBoneMatrix(&ps, &pm, pm.trans[0], pm.trans[1], pm.trans[2], &pm);
                Compose(*s, obj->model_matrix.rotation, obj->model_matrix.translation, &obj->model_matrix);
                Pgxp_StoreBoneMatrix(&obj->model_matrix, &pm);
            }
            break;
        default:
            break;
    }

    const RenderObjectPart* parts = Parts(obj);
    const RenderVec3s* bounds = Bounds(obj);
    const auto* commands = static_cast<const int8_t*>(obj->matrix_commands);
    const int entry_limit = EntryCount(obj);

    RenderMatrix current = obj->model_matrix;
    PgxpBoneMatrix precise;
    Pgxp_LoadBoneMatrix(&obj->model_matrix, &precise);
    Model_LoadUnit(current);

    int depth = 0;
    int outputs = 0;
    int entry = 0;
    for (int i = 0; i < header->matrix_command_bytes && outputs < part_count; ++i) {
        const int8_t c = commands[i];
        if (c == kPush) {
            // A list deeper than the stacks loses its innermost pushes (and
            // the pops that match them just pop less).
            if (depth < kRenderTransformStackDepth) {
                CopyMatrix(current, &g_RenderTransformStack[depth]);
                g_PgxpTransformStack[depth] = precise;
                ++depth;
            }
            continue;
        }
        if (c == kPop) {
            // A pop without a push keeps the current matrix.
            if (depth > 0) {
                --depth;
                CopyMatrix(g_RenderTransformStack[depth], &current);
                precise = g_PgxpTransformStack[depth];
                Model_LoadUnit(current);
            }
            continue;
        }
        if (c < 0 || c >= part_count) continue;

        // The local matrix is read before the output is written: outputs go
        // to `matrices`, which is also where the pose lives.
        RenderMatrix local{};
        PgxpBoneMatrix precise_local{};
        if (obj->active_matrix != nullptr) {
            CopyMatrix(obj->active_matrix[c], &local);
            Pgxp_LoadBoneMatrix(&obj->active_matrix[c], &precise_local);
        } else {
            for (int k = 0; k < 3; ++k) {
                local.rotation[k][k] = 4096;
                precise_local.rot[k][k] = 4096.0;
            }
        }
        int32_t t[3] = {0, 0, parts[c].translation_z};
        double pt[3] = {0.0, 0.0, static_cast<double>(parts[c].translation_z)};
        if (c == 0) {
            for (int k = 0; k < 3; ++k) {
                t[k] = local.translation[k];
                pt[k] = precise_local.trans[k];
            }
        }

        Compose(current, local.rotation, t, &current);
        Pgxp_ComposeBoneMatrix(&precise, &precise_local, pt[0], pt[1], pt[2], &precise);
        RenderMatrix* out = &obj->matrices[outputs++];
        CopyMatrix(current, out);
        Pgxp_StoreBoneMatrix(out, &precise);
        Model_LoadUnit(current);

        if (parts[c].visible == 1 && bounds[2 * c + 1].pad >= 0 && entry < entry_limit) {
            const RenderVec3s& b = bounds[2 * c];
            int32_t world[3];
            ApplyPoint(current, b.x, b.y, b.z, world);
            RenderAnimationLookupEntry& e = obj->animation_entries[entry++];
            e.value0 = static_cast<int16_t>(world[0]);
            e.value1 = static_cast<int16_t>(world[1]);
            e.value2 = static_cast<int16_t>(world[2]);
            Model_LoadUnit(current);
        }
    }
}

void Render_SetupBoneTransforms(RenderObjectEntity* obj, RenderMatrix* view) {
    if (obj == nullptr) return;
    const RenderObjectEntity* owner = obj->animation_source;
    if (owner == nullptr || owner->header == nullptr || owner->matrices == nullptr) return;
    const int index = obj->table_index;
    if (index >= owner->header->part_count) return;
    const RenderMatrix& m = owner->matrices[index];
    const RenderVec3s& b = Bounds(owner)[2 * index];

    int32_t world[3];
    ApplyPoint(m, b.x, b.y, b.z, world);
    obj->rotation_overrides[0].x = static_cast<uint16_t>(world[0]);
    obj->rotation_overrides[0].y = static_cast<uint16_t>(world[1]);
    obj->rotation_overrides[0].z = static_cast<uint16_t>(world[2]);
    obj->hit_cylinder.value0 = static_cast<int16_t>(world[0]);
    obj->hit_cylinder.value1 = static_cast<int16_t>(world[1]);
    obj->hit_cylinder.value2 = static_cast<int16_t>(world[2]);
    obj->target_x = static_cast<int16_t>(world[0]);
    obj->target_y = static_cast<int16_t>(world[1]);
    obj->target_z = static_cast<int16_t>(world[2]);

    if (view != nullptr) {
        const RenderMatrix vm = ViewTimes(*view, m);
        const auto x = static_cast<int16_t>(obj->table_value2c);
        const auto y = static_cast<int16_t>(obj->table_value2e);
        const auto z = static_cast<int16_t>(obj->table_value30);
        SetScreen(ProjectPoint(vm, x, y, z), &obj->projected_target_x, &obj->projected_target_y);
        const auto moved = static_cast<int16_t>(x + obj->hit_cylinder.radius);
        SetScreen(ProjectPoint(vm, moved, y, z), &obj->projected_x, &obj->projected_y);
    }

    obj->hit_body.radius = owner->hit_body.radius;
    obj->hit_body.value0 = owner->hit_body.value0;
    obj->hit_body.value1 = owner->hit_body.value1;
    obj->hit_body.value2 = owner->hit_body.value2;
}

void Render_TransformSkinnedVertices(RenderObjectEntity* obj, RenderMatrix* view) {
    if (obj == nullptr) return;
    if (obj->header == nullptr) {
        Render_SetupBoneTransforms(obj, view);
        return;
    }
    if (obj->matrices == nullptr) return;
    const RenderObjectHeader* header = obj->header;
    const int part_count = header->part_count;
    if (part_count == 0) return;
    int32_t world[3];

    if (header->anchor_matrix_index < part_count) {
        ApplyPoint(obj->matrices[header->anchor_matrix_index], 0, header->anchor_y, 0, world);
        obj->hit_cylinder.value0 = static_cast<int16_t>(world[0]);
        obj->hit_cylinder.value1 = static_cast<int16_t>(world[1]);
        obj->hit_cylinder.value2 = static_cast<int16_t>(world[2]);
    }

    // The posing left the animation's hit-body offset in value0..2.
    const auto* base = static_cast<const int16_t*>(obj->model_section14);
    ApplyPoint(obj->matrices[0], obj->hit_body.value0 + base[0], obj->hit_body.value1 + base[1],
               obj->hit_body.value2 + base[2], world);
    obj->hit_body.value0 = static_cast<int16_t>(world[0]);
    obj->hit_body.value1 = static_cast<int16_t>(world[1]);
    obj->hit_body.value2 = static_cast<int16_t>(world[2]);

    const int target = obj->table_index;
    const bool has_target = target < part_count;
    if (has_target) {
        const RenderVec3s& b = Bounds(obj)[2 * target];
        ApplyPoint(obj->matrices[target], b.x, b.y, b.z, world);
        obj->target_x = static_cast<int16_t>(world[0]);
        obj->target_y = static_cast<int16_t>(world[1]);
        obj->target_z = static_cast<int16_t>(world[2]);
    }

    if (view == nullptr) return;
    const auto* origin = static_cast<const RenderVec3s*>(obj->projection_origin);
    SetScreen(ProjectPoint(ViewTimes(*view, obj->matrices[0]), origin->x, origin->y, origin->z), &obj->projected_x,
              &obj->projected_y);
    if (has_target) {
        const RenderVec3s& b = Bounds(obj)[2 * target];
        SetScreen(ProjectPoint(ViewTimes(*view, obj->matrices[target]), b.x, b.y, b.z), &obj->projected_target_x,
                  &obj->projected_target_y);
    }
}

void Render_TransformMorphVertices(RenderObjectEntity* entity, RenderMatrix* view) {
    if (entity == nullptr || entity->header == nullptr || entity->matrices == nullptr || view == nullptr) return;
    const RenderObjectPart* parts = Parts(entity);
    const auto* vertices = static_cast<const RenderVec3s*>(entity->vertices);
    for (int p = 0; p < entity->header->part_count; ++p) {
        const RenderMatrix vm = ViewTimes(*view, entity->matrices[p]);
        Model_LoadUnit(vm);
        if (parts[p].visible != 1) continue;

        // The precise view x part: rotation in real units for the unit's
        // float transform, translation in the unit's own units.
        PgxpBoneMatrix bone;
        Pgxp_LoadBoneMatrix(&entity->matrices[p], &bone);
        double rot[3][3];
        double trans[3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double s = 0.0;
                for (int k = 0; k < 3; ++k) s += view->rotation[i][k] * bone.rot[k][j];
                rot[i][j] = s / 16777216.0;
            }
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += view->rotation[i][k] * bone.trans[k];
            trans[i] = s / 4096.0 + view->translation[i];
        }
        Lumo_GteSetPgxpMatrix(rot, trans);

        // Whole triples: a part whose count is not a multiple of three also
        // projects the vertices after it, which their own part redoes.
        const int start = parts[p].vertex_start;
        const int end = start + parts[p].vertex_count;
        for (int v = start; v < end && v + 5 < kRenderVertexTableSize; v += 3) {
            SVECTOR tri[3];
            for (int k = 0; k < 3; ++k) tri[k] = SVECTOR{vertices[v + k].x, vertices[v + k].y, vertices[v + k].z, 0};
            Lumo_GteLdv3(&tri[0], &tri[1], &tri[2]);
            Lumo_GteCommand(kRtpt);
            for (unsigned k = 0; k < 3; ++k) {
                Lumo_GteStoreSxyTo(12 + k, &g_RenderClutLookupTable[v + 3 + k]);
                g_RenderVertexWorkWords[v + 3 + k] = Lumo_GteDataRead(17 + k);
            }
        }
        Lumo_GteClearPgxpMatrix();
    }
}
