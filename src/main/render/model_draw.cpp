// Drawing a model instance each frame: building and depth-sorting its
// primitives into the current ordering table, the cut plane that flattens or
// colours what lies below a height, and the per-frame control that decides
// when a model is relit and into which draw buffers its colours go.
#include <cstddef>
#include <cstdint>

#include "boot/field/game_state.h"
#include "libgpu/libgpu.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "platform/render/interp.h"
#include "platform/render/video_settings.h"
#include "render/model_pipeline.h"
#include "render/render_object.h"
#include "render/model_packets.h"

namespace {

constexpr unsigned kNclip = 0x1400006;
constexpr unsigned kRtps = 0x0180001;



bool Drawable(const RenderObjectEntity* obj) {
    return obj != nullptr && obj->header != nullptr && obj->draw_count != 0 && obj->primitive_buffer != nullptr;
}



// Row `row` of m x v + m's translation: floor of the exact product over 4096,
// as the unit's shifted multiply gives it.
int64_t WorldComponent(const RenderMatrix& m, int row, int32_t x, int32_t y, int32_t z) {
    const int64_t s = int64_t{m.rotation[row][0]} * x + int64_t{m.rotation[row][1]} * y + int64_t{m.rotation[row][2]} * z;
    return (s >> 12) + m.translation[row];
}

// The cut plane's test of one part: its bound point in world space and the
// bound radius.
struct WorldBound {
    int64_t x, y, z, radius;
};
WorldBound BoundOf(const RenderObjectEntity* obj, int part) {
    const RenderVec3s& b = static_cast<const RenderVec3s*>(obj->bounds_vertices)[2 * part];
    const RenderMatrix& m = obj->matrices[part];
    return WorldBound{WorldComponent(m, 0, b.x, b.y, b.z), WorldComponent(m, 1, b.x, b.y, b.z),
                      WorldComponent(m, 2, b.x, b.y, b.z), b.pad};
}

// Calls f(vertex index) for every vertex of `part` lying below the plane
// (world y greater than `limit`).
template <class F>
void ForEachVertexBelow(const RenderObjectEntity* obj, int part, int32_t limit, F&& f) {
    const RenderObjectPart& p = static_cast<const RenderObjectPart*>(obj->parts)[part];
    const auto* vertices = static_cast<const RenderVec3s*>(obj->vertices);
    const RenderMatrix& m = obj->matrices[part];
    for (int v = p.vertex_start; v < p.vertex_start + p.vertex_count; ++v) {
        if (WorldComponent(m, 1, vertices[v].x, vertices[v].y, vertices[v].z) > limit) f(v);
    }
}

// One primitive of the current buffer: culled, or linked at its depth with
// its corners' screen words. A reversed draw keeps the faces a normal draw
// culls: a mirror image turns every face's winding round.
void BuildPrimitive(const ModelPacketClass& cls, const RenderPrimitiveDescriptor& d, uint8_t* packet, OT_TYPE* ot,
                    bool reversed) {
    uint32_t* words[4];
    uint32_t sxy[4];
    uint32_t depth = 0;
    for (int k = 0; k < cls.corners; ++k) {
        words[k] = &g_RenderClutLookupTable[d.lookup_indices[k] + 3];
        sxy[k] = *words[k];
        depth += g_RenderVertexWorkWords[d.lookup_indices[k] + 3];
    }
    Lumo_GteDataWrite(12, sxy[0]);
    Lumo_GteDataWrite(13, sxy[1]);
    Lumo_GteDataWrite(14, sxy[2]);
    Lumo_GteCommand(kNclip);
    int area = static_cast<int32_t>(Lumo_GteDataRead(24));
    // The precise positions are kept under the scratch words the corners
    // come from (the projection stored them there).
    if (cls.corners == 4) {
        area = Lumo_GtePgxpNclip4(words[0], sxy[0], words[1], sxy[1], words[2], sxy[2], words[3], sxy[3], area);
    } else {
        area = Lumo_GtePgxpNclip3(words[0], sxy[0], words[1], sxy[1], words[2], sxy[2], area);
    }
    auto* head = reinterpret_cast<P_TAG*>(packet);
    if (reversed ? area > -1 : area < 1) {
        head->addr = 0;
        return;
    }

    uint32_t entry;
    if (cls.corners == 4) {
        if (depth >= 0x10000) return;
        entry = depth >> 4;
    } else {
        const uint32_t mean = depth / 3;
        if (mean >= 0x4000) return;
        entry = mean >> 2;
    }
    AddPrim(&ot[entry], packet);
    for (int k = 0; k < cls.corners; ++k) {
        uint8_t* at = packet + 16 + size_t(k) * cls.corner_stride + 4;
        *reinterpret_cast<uint32_t*>(at) = sxy[k];
        Lumo_GteCopyPgxpSxy(words[k], at, sxy[k]);
    }
}

// The relight tracker: the last 64 instances drawn, each with the lighting
// generation it was last lit under. Switching the dynamic-lighting option
// starts a new generation, and each tracked instance is relit once when it
// is next drawn.
struct RelightSlot {
    const RenderObjectEntity* object;
    uint32_t generation;
};

}  // namespace

namespace {

void DrawPrimitives(RenderObjectEntity* entity, bool reversed) {
    if (!Drawable(entity)) return;
    const int buffer = g_ActiveDrawSlot & 1;
    OT_TYPE* ot = g_GameState.render_buffers.ordering[buffer];
    if (ot == nullptr) return;
    const auto* descriptor = static_cast<const RenderPrimitiveDescriptor*>(entity->primitive_descriptors);
    uint8_t* pair = entity->primitive_buffer;
    for (const ModelPacketClass& cls : kModelPacketClasses) {
        const int c = static_cast<int>(&cls - kModelPacketClasses);
        const uint32_t n = Model_ClassCount(entity->header, c);
        for (uint32_t i = 0; i < n; ++i, ++descriptor, pair += 2 * cls.bytes)
            BuildPrimitive(cls, *descriptor, pair + size_t(buffer) * cls.bytes, ot, reversed);
    }
}

}  // namespace

void Render_DrawTexturedQuads(RenderObjectEntity* entity) { DrawPrimitives(entity, false); }

void Render_DrawReversedPrimitives(RenderObjectEntity* entity) { DrawPrimitives(entity, true); }

void Render_DrawObjectVariant(RenderObjectEntity* input, int32_t limit, RenderMatrix* projection_matrix) {
    if (!Drawable(input) || input->matrices == nullptr || projection_matrix == nullptr) return;
    const auto* parts = static_cast<const RenderObjectPart*>(input->parts);
    uint32_t flattened = 0;
    for (int p = 0; p < input->header->part_count; ++p) {
        if (parts[p].visible != 1) continue;
        const WorldBound b = BoundOf(input, p);
        if (b.y + b.radius <= limit) continue;
        // The part's bound point moved onto the plane stands for every vertex
        // of the part below it.
        Model_LoadUnit(*projection_matrix);
        Lumo_GteDataWrite(0, Gte_PairWord(static_cast<int16_t>(b.x), static_cast<int16_t>(limit)));
        Lumo_GteDataWrite(1, static_cast<uint16_t>(static_cast<int16_t>(b.z)));
        Lumo_GteCommand(kRtps);
        ForEachVertexBelow(input, p, limit, [&](int v) {
            Lumo_GteStoreSxyTo(14, &g_RenderClutLookupTable[v + 3]);
            ++flattened;
        });
    }
    if (flattened == input->header->visible_part_count) {
        input->variant_visible = 0;
    } else {
        input->variant_visible = (input->flags_9C & 0x0200) ? 0 : 1;
    }
}

void Render_DrawObjectAlt(RenderObjectEntity* entity, int32_t limit, int32_t red, int32_t green, int32_t blue) {
    if (!Drawable(entity) || entity->matrices == nullptr) return;
    const auto* parts = static_cast<const RenderObjectPart*>(entity->parts);
    const uint32_t colour = uint32_t(red & 0xFF) | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF) << 16;
    for (int p = 0; p < entity->header->part_count; ++p) {
        if (parts[p].visible != 1) continue;
        const WorldBound b = BoundOf(entity, p);
        if (b.y + b.radius < limit) continue;
        ForEachVertexBelow(entity, p, limit, [&](int v) {
            g_RenderClutLookupTable[v] = (g_RenderClutLookupTable[v] & 0xFF000000u) | colour;
        });
    }
    Render_UpdateClutTable(entity, 0, g_ActiveDrawSlot);
}

void Render_DrawEntity(RenderObjectEntity* object, RenderMatrix* view_matrix) {
    static RelightSlot slots[64];
    static uint32_t inserted = 0;
    static int last_dynamic = 0;
    static uint32_t generation = 1;

    if (!Drawable(object)) return;
    const bool candidate = (object->shade != 0 || object->lightPositiveY != 0 || object->lightNegativeY != 0) &&
                           (object->flags_9C & 0x0200) == 0 && object->primitive_red == 128 &&
                           object->primitive_green == 128 && object->primitive_blue == 128;

    const int dynamic = Lumo_VideoGetDynamicLighting() ? 1 : 0;
    if (dynamic != last_dynamic) {
        last_dynamic = dynamic;
        if (++generation == 0) generation = 1;
    }
    bool relight = false;
    RelightSlot* found = nullptr;
    for (RelightSlot& s : slots) {
        if (s.object == object) {
            found = &s;
            break;
        }
    }
    if (found == nullptr) {
        slots[inserted & 63] = RelightSlot{object, generation};
        ++inserted;
    } else if (found->generation != generation) {
        found->generation = generation;
        relight = candidate;
    }

    if (object->flags_9C & 0x0800) {
        Render_SetObjectTexturePage(object, 0);
        Render_SetEntityBlendMode(object, 0);
        object->flags_9C &= ~0x0800;
    }
    if (object->flags_9C & 0x0010) Render_DrawObjectVariant(object, object->script_value9a, view_matrix);
    if (object->variant_visible == 1) Render_DrawTexturedQuads(object);

    const int current = g_ActiveDrawSlot & 1;
    if (object->flags_9C & 0x0020) {
        Render_BuildEntityMatrix(object, current);
        object->reserved9f = static_cast<uint8_t>(current ^ 1);
        object->flags_9C = static_cast<uint16_t>((object->flags_9C & ~0x0020) | 0x0040);
    } else if (object->flags_9C & 0x0040) {
        Render_BuildEntityMatrix(object, object->reserved9f);
        object->flags_9C &= ~0x0040;
    }

    if (object->flags_9C & 0x0002) {
        if (Render_ColorEntity(object)) object->flags_9C = static_cast<uint16_t>((object->flags_9C & ~0x0002) | 0x0200);
    } else if (object->flags_9C & 0x0004) {
        if (Render_TickObject(object)) object->flags_9C &= ~0x0004;
    } else if (object->flags_9C & 0x0008) {
        Render_DrawObject(object, &g_RenderLightingBlock);
    } else {
        if (object->flags_9C & 0x0001) {
            Render_DrawObject(object, &g_RenderLightingBlock);
        } else if ((candidate && dynamic) || relight) {
            Render_InitRoomPrimState(object);
            Render_DrawObject(object, &g_RenderLightingBlock);
        } else {
            return;
        }
        if (relight) {
            Render_UpdateClutTable(object, 1, 0);
            Render_UpdateClutTable(object, 1, 1);
        } else {
            Render_UpdateClutTable(object, 0, current);
        }
    }

    if (object->flags_9C & 0x0008) {
        if (Lumo_GpuGetFrameInterpolation()) Render_RegisterInterpolationPackets(object, 0);
        Render_DrawObjectAlt(object, object->script_value9a, object->script_param97, object->script_param98,
                             object->script_param99);
    }
}
