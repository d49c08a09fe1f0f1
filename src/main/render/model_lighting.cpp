// Model lighting: vertices are lit once when their light can change, into the
// per-vertex colour tables, and the colours are then copied into the colour
// words of the double-buffered packets, which keep them until the next
// relight. Two paths: the geometry unit's own (light matrices and NCCT) with
// one light from above and one from below, and, with the dynamic-lighting
// option, a floating-point model that adds a key light in view space.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "anim/anim.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "platform/render/interp.h"
#include "platform/render/video_settings.h"
#include "render/camera.h"
#include "render/model_pipeline.h"
#include "render/pgxp_matrix.h"
#include "render/render_object.h"
#include "render/model_packets.h"

// The rest matrix is mirrored on x (first element -4096), not the identity:
// rest colours must match those the posed model gets under its usual
// mirrored model matrices.
RenderMatrix g_IdentityMatrixSource = {{{-4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {0, 0, 0}};

namespace {

// MVMVA of the light matrix with V0, 12-bit shift, no translation.
constexpr unsigned kLightTimesV0 = 0x12 | 1u << 19 | 1u << 17 | 0u << 15 | 3u << 13;
// NCCT of V0..V2, 12-bit shift, light levels clamped at 0 (no negative light
// from surfaces facing away).
constexpr unsigned kNcct = 0x0118043F;

// GTE data registers.
constexpr unsigned kRegRgbc = 6;
constexpr unsigned kRegIr1 = 9;
constexpr unsigned kRegRgb0 = 20;



bool Lightable(const RenderObjectEntity* obj) {
    return obj != nullptr && obj->header != nullptr && obj->draw_count != 0;
}

int32_t Level(int32_t shade, int32_t light) { return std::min(shade + light, 255); }

// Normal numbers come from game data; one past the table would read beyond
// it, so those vertices take the first normal.
const SVECTOR& NormalOf(const RenderVec3s& vertex) {
    const uint16_t index = static_cast<uint16_t>(vertex.pad);
    return g_RenderNormalTable[index < kRenderNormalCount ? index : 0];
}

// One step of the vertex walk: vertices first..first+2, those past the
// model's last vertex repeating the previous normal and bringing no colour.
struct Triple {
    const SVECTOR* normal[3];
    bool coloured;
    uint32_t colour;  // the first vertex colour word whose code byte is set
};

Triple TripleAt(const RenderObjectEntity* obj, uint32_t first) {
    const auto* vertices = static_cast<const RenderVec3s*>(obj->vertices);
    const auto* colours = static_cast<const uint32_t*>(obj->vertex_colours);
    const uint32_t count = obj->header->vertex_count;
    Triple t{};
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t v = first + k;
        if (v >= count) {
            // A missing vertex repeats the previous normal (callers start
            // every triple inside the model, so the first always exists).
            t.normal[k] = k > 0 ? t.normal[k - 1] : &g_RenderNormalTable[0];
            continue;
        }
        t.normal[k] = &NormalOf(vertices[v]);
        if (!t.coloured && (colours[v] >> 24) != 0) {
            t.coloured = true;
            t.colour = colours[v];
        }
    }
    return t;
}

// Calls f(first vertex, triple) for every vertex triple of a part.
// A triple may reach into the next part; that part relights those vertices.
template <class F>
void ForEachTriple(const RenderObjectEntity* obj, const RenderObjectPart& part, F&& f) {
    // A part reaching past the model's vertices (data that was never
    // checked) lights only those that exist.
    const uint32_t end =
        std::min<uint32_t>(uint32_t(part.vertex_start) + part.vertex_count, obj->header->vertex_count);
    for (uint32_t v = part.vertex_start; v < end; v += 3) f(v, TripleAt(obj, v));
}

// The geometry unit's light matrix = the view's light directions x the
// part's rotation, one column of the rotation at a time.
void LoadPartLightMatrix(const MATRIX& directions, const RenderMatrix& part) {
    SetLightMatrix(&directions);
    MATRIX product{};
    for (int c = 0; c < 3; ++c) {
        Lumo_GteDataWrite(0, Gte_PairWord(part.rotation[0][c], part.rotation[1][c]));
        Lumo_GteDataWrite(1, uint16_t(part.rotation[2][c]));
        Lumo_GteCommand(kLightTimesV0);
        for (int r = 0; r < 3; ++r) product.m[r][c] = int16_t(Lumo_GteDataRead(kRegIr1 + r));
    }
    SetLightMatrix(&product);
}

void NcctInto(const Triple& t, uint32_t rgbc, uint32_t* out) {
    Lumo_GteLdv3(t.normal[0], t.normal[1], t.normal[2]);
    Lumo_GteDataWrite(kRegRgbc, rgbc);
    Lumo_GteCommand(kNcct);
    for (unsigned k = 0; k < 3; ++k) out[k] = Lumo_GteDataRead(kRegRgb0 + k);
}

void LightConsole(RenderObjectEntity* obj, const RenderLightingState* view) {
    const auto* parts = static_cast<const RenderObjectPart*>(obj->parts);
    for (int i = 0; i < obj->header->part_count; ++i) {
        const RenderObjectPart& part = parts[i];
        if (part.visible != 1) continue;
        LoadPartLightMatrix(view->light, obj->matrices[i]);
        ForEachTriple(obj, part, [&](uint32_t v, const Triple& t) {
            NcctInto(t, g_RenderFadeColour, &g_RenderClutLookupTable[v]);
            if (t.coloured) NcctInto(t, t.colour, &g_RenderVertexWorkWords[v]);
        });
    }
}

struct DynamicLevels {
    int32_t ambient;
    int32_t positive[3];
    int32_t negative[3];
};

DynamicLevels DynamicLevelsOf(const RenderObjectEntity* obj) {
    int32_t p = Level(obj->shade, obj->lightPositiveY);
    int32_t n = Level(obj->shade, obj->lightNegativeY);
    // Equal lights above and below would leave the model flat: the upper one
    // is lifted and the lower one dimmed.
    if (obj->lightPositiveY == obj->lightNegativeY) {
        p = std::min(int32_t(std::nearbyint(p * 1.08)), 255);
        n = std::min(int32_t(std::nearbyint(n * 0.9)), 255);
    }
    DynamicLevels levels{};
    levels.ambient = obj->shade;
    const uint8_t* tint = g_GeomScroll.position.lightTint;
    for (int c = 0; c < 3; ++c) {
        levels.positive[c] = p * tint[c] / 256;
        levels.negative[c] = n * tint[c] / 256;
    }
    return levels;
}

uint32_t Dynamic(const PgxpBoneMatrix& bone, const RenderMatrix* view, const SVECTOR* normal,
                 const DynamicLevels& l, uint32_t rgbc) {
    return Render_EvalDynamicVertexColor(&bone, view, normal, l.ambient, l.positive[0], l.positive[1],
                                         l.positive[2], l.negative[0], l.negative[1], l.negative[2], rgbc);
}

void LightDynamic(RenderObjectEntity* obj) {
    const DynamicLevels levels = DynamicLevelsOf(obj);
    const auto* view = reinterpret_cast<const RenderMatrix*>(g_GeomScroll.position.matrixWords);
    const auto* parts = static_cast<const RenderObjectPart*>(obj->parts);
    for (int i = 0; i < obj->header->part_count; ++i) {
        const RenderObjectPart& part = parts[i];
        if (part.visible != 1) continue;
        PgxpBoneMatrix bone;
        Pgxp_LoadBoneMatrix(&obj->matrices[i], &bone);
        ForEachTriple(obj, part, [&](uint32_t v, const Triple& t) {
            for (uint32_t k = 0; k < 3; ++k) {
                g_RenderClutLookupTable[v + k] = Dynamic(bone, view, t.normal[k], levels, g_RenderFadeColour);
            }
            if (!t.coloured) return;
            for (uint32_t k = 0; k < 3; ++k) {
                g_RenderVertexWorkWords[v + k] = Dynamic(bone, view, t.normal[k], levels, t.colour);
            }
        });
    }
}

// The instance's owner: actor models live inside their FieldActor.
FieldActor* OwningActor(RenderObjectEntity* object) {
    return reinterpret_cast<FieldActor*>(reinterpret_cast<uint8_t*>(object) - offsetof(FieldActor, render_object));
}

// The model matrix and its precise copy, put back after a pose in the rest
// matrix.
struct SavedModelMatrix {
    RenderMatrix matrix;
    PgxpBoneMatrix precise;
};

SavedModelMatrix EnterRestMatrix(RenderObjectEntity* obj) {
    SavedModelMatrix saved{obj->model_matrix, {}};
    Pgxp_LoadBoneMatrix(&obj->model_matrix, &saved.precise);
    obj->model_matrix = g_IdentityMatrixSource;
    return saved;
}

void LeaveRestMatrix(RenderObjectEntity* obj, const SavedModelMatrix& saved) {
    obj->model_matrix = saved.matrix;
    Pgxp_StoreBoneMatrix(&obj->model_matrix, &saved.precise);
}

void StoreRestMatrix(RenderMatrix* m) {
    *m = g_IdentityMatrixSource;
    PgxpBoneMatrix precise{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) precise.rot[r][c] = m->rotation[r][c];
        precise.trans[r] = m->translation[r];
    }
    Pgxp_StoreBoneMatrix(m, &precise);
}

}  // namespace

void Render_InitRoomPrimState(RenderObjectEntity* obj) {
    if (obj == nullptr) return;
    MATRIX& light = g_RenderLightingBlock.light;
    const int16_t directions[3][3] = {{0, 4096, 0}, {0, -4096, 0}, {0, 0, 0}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) light.m[r][c] = directions[r][c];
    }
    const int32_t p = Level(obj->shade, obj->lightPositiveY) * 16;
    const int32_t n = Level(obj->shade, obj->lightNegativeY) * 16;
    MATRIX& colour = g_RenderLightingBlock.color;
    const uint8_t* tint = g_GeomScroll.position.lightTint;
    for (int ch = 0; ch < 3; ++ch) {
        colour.m[ch][0] = int16_t(tint[ch] * p >> 8);
        colour.m[ch][1] = int16_t(tint[ch] * n >> 8);
        colour.m[ch][2] = 0;
    }
    // The light directions go in per part (times the part's rotation) when
    // the model is lit; only the colours stay loaded.
    SetColorMatrix(&colour);
}

uint32_t Render_EvalDynamicVertexColor(const PgxpBoneMatrix* bone, const RenderMatrix* view, const SVECTOR* normal,
                                       int32_t ambient, int32_t positive_r, int32_t positive_g, int32_t positive_b,
                                       int32_t negative_r, int32_t negative_g, int32_t negative_b, uint32_t rgbc) {
    const double n[3] = {normal->vx / 4096.0, normal->vy / 4096.0, normal->vz / 4096.0};
    double w[3];
    for (int i = 0; i < 3; ++i) {
        w[i] = (bone->rot[i][0] * n[0] + bone->rot[i][1] * n[1] + bone->rot[i][2] * n[2]) / 4096.0;
    }
    const double w_length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    const bool has_normal = w_length > 1e-6;
    if (has_normal) {
        for (double& x : w) x /= w_length;
    }
    const bool has_view =
        view != nullptr && (view->rotation[0][0] != 0 || view->rotation[1][1] != 0 || view->rotation[2][2] != 0);

    double c;  // weight of the light from above (+y)
    double d;  // weight of the light from below
    double a;  // weight of the ambient level
    if (!has_normal && !has_view) {
        c = 0.4;
        d = 0.105;
        a = 0.8528;
    } else {
        if (!has_normal) {
            // A collapsed bone still gets a defined normal: straight down.
            w[0] = 0.0;
            w[1] = 1.0;
            w[2] = 0.0;
        }
        double e[3] = {w[0], w[1], w[2]};
        if (has_view) {
            for (int i = 0; i < 3; ++i) {
                e[i] = (view->rotation[i][0] * w[0] + view->rotation[i][1] * w[1] + view->rotation[i][2] * w[2]) /
                       4096.0;
            }
            const double e_length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
            if (e_length > 0.0) {
                for (double& x : e) x /= e_length;
            }
        }
        const double wy = w[1];
        c = wy > 0.0 ? 0.4 * wy : 0.0;
        d = wy < 0.0 ? -0.4 * wy : 0.0;
        // A fixed key light in view space, from the upper left and in front.
        const double f = -0.48 * e[0] - 0.42 * e[1] - 0.77 * e[2];
        a = 0.16 * f + 0.92;
        if (f > 0.0) {
            c += 0.65 * f;
            const double s = -0.28 * e[0] - 0.25 * e[1] - 0.927 * e[2];
            if (s > 0.0) {
                const double s2 = s * s;
                const double s4 = s2 * s2;
                c += 0.22 * (s4 * s4);
            }
        } else if (f < 0.0) {
            d += -0.25 * f;
        }
    }

    const int32_t positive[3] = {positive_r, positive_g, positive_b};
    const int32_t negative[3] = {negative_r, negative_g, negative_b};
    uint32_t out = rgbc & 0xFF000000u;
    for (int ch = 0; ch < 3; ++ch) {
        double level = positive[ch] * c + ambient * a + negative[ch] * d;
        level = std::clamp(level, 0.0, 2047.9375);
        const double base = double((rgbc >> (8 * ch)) & 0xFF) / 256.0;
        const double value = std::clamp(std::nearbyint(base * level), 0.0, 255.0);
        out |= uint32_t(value) << (8 * ch);
    }
    return out;
}

void Render_DrawObject(RenderObjectEntity* obj, const RenderLightingState* lights) {
    if (!Lightable(obj) || lights == nullptr || obj->matrices == nullptr) return;
    if (Lumo_GpuGetFrameInterpolation()) Render_RegisterInterpolationPackets(obj, 0);
    SetBackColor(obj->shade, obj->shade, obj->shade);
    if (Lumo_VideoGetDynamicLighting() && lights == &g_RenderLightingBlock) {
        LightDynamic(obj);
    } else {
        LightConsole(obj, lights);
    }
}

void Render_UpdateClutTable(RenderObjectEntity* obj, int32_t all, int32_t buffer) {
    if (!Lightable(obj) || obj->primitive_buffer == nullptr) return;
    const auto* descriptors = static_cast<const RenderPrimitiveDescriptor*>(obj->primitive_descriptors);
    uint8_t* pair = obj->primitive_buffer;
    for (int c = 0; c < 4; ++c) {
        const ModelPacketClass& cls = kModelPacketClasses[c];
        const uint32_t count = Model_ClassCount(obj->header, c);
        const uint32_t* table = cls.textured ? g_RenderClutLookupTable : g_RenderVertexWorkWords;
        for (uint32_t i = 0; i < count; ++i, ++descriptors, pair += 2 * cls.bytes) {
            uint8_t* packet = pair + size_t(buffer & 1) * cls.bytes;
            const auto* tag = reinterpret_cast<const uint64_t*>(packet);
            if (all == 0 && *tag == 0) continue;
            for (int k = 0; k < cls.corners; ++k) {
                auto* word = reinterpret_cast<uint32_t*>(packet + kModelPacketFirstColour + size_t(k) * cls.corner_stride);
                *word = (table[descriptors->lookup_indices[k]] & 0x00FFFFFFu) | (*word & 0xFF000000u);
            }
        }
    }
}

void Render_BuildEntityMatrix(RenderObjectEntity* object, int32_t buffer_index) {
    if (!Lightable(object) || object->matrices == nullptr) return;
    if (object == &g_GameState.scene_object) {
        // The room's own model has no pose: its root part is put at rest.
        StoreRestMatrix(&object->matrices[0]);
        Render_DrawObject(object, &g_RenderLightingBlock);
        Render_UpdateClutTable(object, 1, buffer_index);
        return;
    }
    // Colours lit in the rest pose do not change as the actor moves.
    const SavedModelMatrix saved = EnterRestMatrix(object);
    Anim_BuildRotationMatrices(object, object->animation_data, 0);
    Render_TransformVertices(object);
    Render_InitRoomPrimState(object);
    Render_DrawObject(object, &g_RenderLightingBlock);
    Render_UpdateClutTable(object, 1, buffer_index);
    LeaveRestMatrix(object, saved);

    // Back to the pose the frame is drawn in.
    const FieldActor* actor = OwningActor(object);
    if (actor->action_data != nullptr) {
        Anim_BuildRotationMatrices(object, actor->action_data, actor->anim.parts.frame);
    }
    Render_TransformVertices(object);
}

void Render_DrawWithAnim(RenderObjectEntity* obj, void* animation, int32_t frame, const RenderLightingState* light) {
    if (obj == nullptr || obj->header == nullptr) return;
    SavedModelMatrix saved{};
    const bool posed = animation != nullptr;
    if (posed) {
        obj->animation_data = animation;
        saved = EnterRestMatrix(obj);
        Anim_BuildRotationMatrices(obj, animation, frame);
    }
    Render_TransformVertices(obj);
    if (posed) LeaveRestMatrix(obj, saved);
    Render_DrawObject(obj, light);
    Render_UpdateClutTable(obj, 1, 0);
    Render_UpdateClutTable(obj, 1, 1);
}
