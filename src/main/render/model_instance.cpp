// Model instances: binding model data to an instance record, building its
// double-buffered primitive packets, the links between models, and the two
// colour fades the per-frame drawing steps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "boot/field/game_state.h"
#include "libgte/libgte.h"
#include "platform/render/interp.h"
#include "render/render.h"
#include "render/render_object.h"
#include "render/model_packets.h"

int32_t g_RenderCounter = 0;
// Packed with red in the low byte. The lighting pass uses it as the base colour of the vertices it
// lights, so 0x80 per channel leaves a model at its normal brightness. RelightUnderFade changes it
// for one model and puts it back, or models lit later would take on the fade.
uint32_t g_RenderFadeColour = 0x808080;

// Row is the blend mode now held in bits 5 and 6 of the page word, column the mode wanted, and the
// entry is (column - row) * 32. Going from mode 1 to mode 3 adds 64, which leaves the other page
// bits alone.
const int16_t g_RenderTexturePageDeltas[4][4] = {
    {0, 32, 64, 96},
    {-32, 0, 32, 64},
    {-64, -32, 0, 32},
    {-96, -64, -32, 0},
};

namespace {

constexpr uint32_t kNeutralFade = 0x808080;

// The four primitive classes in descriptor (and packet block) order.
enum Class { k34, k28, k24, k1C, kClassCount };
constexpr size_t kPacketBytes[kClassCount] = {sizeof(RenderPacket34), sizeof(RenderPacket28),
                                              sizeof(RenderPacket24), sizeof(RenderPacket1C)};
// The descriptor kind that marks a primitive as semi-transparent by its own data, one value per
// class. Other kinds stay opaque unless a fade forces the bit on.
constexpr uint8_t kSemiKind[kClassCount] = {11, 16, 21, 26};
// PlayStation GPU commands for Gouraud-shaded polygons: textured quad, textured triangle, plain
// quad, plain triangle.
constexpr uint8_t kCode[kClassCount] = {0x3C, 0x34, 0x38, 0x30};
// GPU words in one packet: three per corner when textured (colour, xy, texture), two when not. A
// textured quad has 4 * 3 = 12, a plain triangle 3 * 2 = 6.
constexpr uint64_t kWords[kClassCount] = {12, 9, 8, 6};
constexpr int kCorners[kClassCount] = {4, 3, 4, 3};
constexpr uint8_t kSemiBit = 0x02;


// An instance set up with setup 0 has draw_count 0 and its packets were never initialised, and one
// made by Render_InitObjectFromTable has no header. Both are turned away here before anything
// walks the packets.
bool Drawable(const RenderObjectEntity* obj) {
    return obj->header != nullptr && obj->draw_count != 0 && obj->primitive_buffer != nullptr;
}

bool TwoPart(const RenderObjectEntity* obj) { return obj->header != nullptr && obj->header->part_count == 2; }

// Calls f(cls, index in descriptor order, buffer-0 packet of the primitive)
// for every primitive, in descriptor order.
template <class F>
void ForEachPrimitive(const RenderObjectEntity* obj, F&& f) {
    // The two buffers' packets of a primitive lie side by side, and the classes follow one another
    // without gaps, so a pair can only be reached by walking the ones before it. The index keeps
    // counting across classes, which is what makes it match the descriptor array. Header and
    // buffer are not checked here; callers do that first.
    uint8_t* at = obj->primitive_buffer;
    uint32_t index = 0;
    for (int cls = 0; cls < kClassCount; ++cls) {
        const uint32_t n = Model_ClassCount(obj->header, cls);
        for (uint32_t i = 0; i < n; ++i, ++index, at += 2 * kPacketBytes[cls]) f(cls, index, at);
    }
}

// Only the low bit of the buffer number counts, so a draw slot can be passed in unmasked.
uint8_t* InBuffer(uint8_t* pair, int cls, int buffer) { return pair + size_t(buffer & 1) * kPacketBytes[cls]; }

// Every packet's corner colour words share the layout: colour, xy, then the
// texture word of textured packets.
RenderPacketValue* CornerColour(uint8_t* packet, int cls, int corner) {
    // The first 16 bytes hold the link and the count. Corner 2 of a textured quad is therefore at
    // 16 + 2 * 12 = 40, and of a plain quad at 16 + 2 * 8 = 32.
    const size_t stride = (cls == k34 || cls == k28) ? 12 : 8;
    return reinterpret_cast<RenderPacketValue*>(packet + 16 + size_t(corner) * stride);
}

// Calls f(packet) with the RenderPacket34 or RenderPacket28 of every textured
// primitive in the buffers selected by `buffers` (bit b = draw buffer b).
template <class F>
void ForEachTextured(const RenderObjectEntity* obj, int buffers, F&& f) {
    // Untextured classes are walked but produce no call. With both buffers selected, the buffer-0
    // packet of a primitive comes directly before its buffer-1 packet; Render_SetupEntityPrims
    // counts on that order to advance its texture records.
    ForEachPrimitive(obj, [&](int cls, uint32_t, uint8_t* pair) {
        for (int b = 0; b < 2; ++b) {
            if ((buffers & (1 << b)) == 0) continue;
            if (cls == k34) f(reinterpret_cast<RenderPacket34*>(InBuffer(pair, cls, b)));
            if (cls == k28) f(reinterpret_cast<RenderPacket28*>(InBuffer(pair, cls, b)));
        }
    });
}

// Lets one generic callback serve both textured packet types: the fourth corner's u and v are
// compiled in only for quads, since the triangle packet has no such fields.
template <class P>
constexpr bool kQuad = std::is_same_v<P, RenderPacket34>;

const RenderPrimitiveDescriptor* Descriptors(const RenderObjectEntity* obj) {
    return static_cast<const RenderPrimitiveDescriptor*>(obj->primitive_descriptors);
}

int CurrentBuffer() { return g_ActiveDrawSlot & 1; }

// Same byte order as g_RenderFadeColour: red 0x40, green 0x20, blue 0x10 gives 0x102040.
uint32_t FadeColour(const RenderObjectEntity* obj) {
    return uint32_t(obj->fade_red) | uint32_t(obj->fade_green) << 8 | uint32_t(obj->fade_blue) << 16;
}

// Writes rgb into every corner colour of every packet of the current buffer,
// code bytes kept.
void PaintCurrentBuffer(RenderObjectEntity* obj, uint8_t r, uint8_t g, uint8_t b) {
    const int buffer = CurrentBuffer();
    ForEachPrimitive(obj, [&](int cls, uint32_t, uint8_t* pair) {
        uint8_t* packet = InBuffer(pair, cls, buffer);
        for (int c = 0; c < kCorners[cls]; ++c) {
            RenderPacketValue* v = CornerColour(packet, cls, c);
            v->r = r;
            v->g = g;
            v->b = b;
        }
    });
}

// The common tail of a fade frame: relight under the fade colour and copy
// the colours into the current buffer's linked packets.
void RelightUnderFade(RenderObjectEntity* obj) {
    // Must be set before Render_DrawObject, which lights the vertex tables from it, and the copy
    // into the packets must come after that.
    g_RenderFadeColour = FadeColour(obj);
    Render_DrawObject(obj, &g_RenderLightingBlock);
    // The 0 makes the copy skip packets whose link word is zero. With flag 0x0008 set, the tables
    // are still relit but the packets keep their old colours.
    if ((obj->flags_9C & 0x0008) == 0) Render_UpdateClutTable(obj, 0, g_ActiveDrawSlot);
    // Counted down after the frame is lit, so the fade functions see 0 on the call after the last
    // lit frame and finish there.
    obj->fade_remaining = int8_t(obj->fade_remaining - 1);
    g_RenderFadeColour = kNeutralFade;
}

// A record has four bytes per corner: u, v and a little-endian 16-bit word, which is the palette
// for corner 0 and the page for corner 1. The words of corners 2 and 3 are not used. Triangle
// records stop after 12 bytes, so bytes 12 and 13 may only be read for quads.
template <class P>
void CopyTexture(P* p, const uint8_t* rec) {
    p->u0 = rec[0];
    p->v0 = rec[1];
    p->clut = uint16_t(rec[2] | rec[3] << 8);
    p->u1 = rec[4];
    p->v1 = rec[5];
    p->page_bits = uint16_t(rec[6] | rec[7] << 8);
    p->u2 = rec[8];
    p->v2 = rec[9];
    if constexpr (kQuad<P>) {
        p->u3 = rec[12];
        p->v3 = rec[13];
    }
}

}  // namespace

// Setup passes a nonzero reset to register the pairs afresh; Render_DrawObject passes 0 while
// frame interpolation is on, so that the pairs are present before the model is lit.
void Render_RegisterInterpolationPackets(RenderObjectEntity* object, int32_t reset) {
    if (object->header == nullptr || object->primitive_buffer == nullptr) return;
    // The pair is keyed by the packet bodies: the registration takes the
    // packets and skips their 16-byte link and count itself.
    ForEachPrimitive(object, [&](int cls, uint32_t, uint8_t* pair) {
        const void* a = InBuffer(pair, cls, 0);
        const void* b = InBuffer(pair, cls, 1);
        if (reset != 0) {
            Lumo_GpuRegisterInterpolationPair(a, b);
        } else {
            Lumo_GpuEnsureInterpolationPair(a, b);
        }
    });
}

// Nothing in the model block is copied: the instance points into it, so the block and the packet
// buffer must outlive the instance. The sections are found by adding up sizes in file order, so
// one wrong count in the header shifts every later pointer. The packet buffer must also have room
// after the packets for the animation entries and one matrix per part.
int32_t Render_SetupEntityPrims(RenderObjectEntity* obj, void* model, void* packet_buffer, int32_t x, int32_t y,
                                int32_t unused, int32_t palette_row, int32_t init_count, void* texture_out,
                                int32_t setup) {
    auto* header = static_cast<RenderObjectHeader*>(model);
    auto* at = static_cast<uint8_t*>(model) + sizeof(RenderObjectHeader);
    obj->header = header;
    obj->parts = at;
    at += size_t(header->part_count) * sizeof(RenderObjectPart);
    obj->vertices = at;
    at += size_t(header->vertex_count) * sizeof(RenderVec3s);
    obj->vertex_colours = at;
    at += size_t(header->vertex_count) * sizeof(uint32_t);
    obj->primitive_descriptors = at;
    obj->primitive_buffer = static_cast<uint8_t*>(packet_buffer);
    // Doubles as the switch that Drawable tests: zero leaves the model data bound but the packets
    // unbuilt.
    obj->draw_count = int16_t(setup);

    const RenderPrimitiveDescriptor* descriptors = Descriptors(obj);
    size_t packet_bytes = 0;
    for (int cls = 0; cls < kClassCount; ++cls) packet_bytes += 2 * kPacketBytes[cls] * Model_ClassCount(header, cls);
    const uint32_t prims = uint32_t(header->packet34_count) + header->packet28_count + header->packet24_count +
                           header->packet1c_count;
    if (setup != 0) {
        ForEachPrimitive(obj, [&](int cls, uint32_t index, uint8_t* pair) {
            uint8_t code = kCode[cls];
            if (descriptors[index].kind == kSemiKind[cls]) code |= kSemiBit;
            for (int b = 0; b < 2; ++b) {
                uint8_t* packet = InBuffer(pair, cls, b);
                // The second 64-bit word of the packet is its length in GPU words. The link word
                // before it is not written here.
                reinterpret_cast<uint64_t*>(packet)[1] = kWords[cls];
                // The command code shares a word with the first corner's colour, which is why
                // later colour writes have to preserve that top byte.
                CornerColour(packet, cls, 0)->code = code;
            }
        });
    }

    at += size_t(prims) * sizeof(RenderPrimitiveDescriptor);
    obj->model_section14 = at;
    at += 16;
    obj->bounds_vertices = at;
    // Two vectors per part. Their pad fields carry data too: the first holds a radius, the second
    // a value that is negative when the part gets no lookup entry.
    at += size_t(header->part_count) * 2 * sizeof(RenderVec3s);
    obj->projection_origin = at;
    at += sizeof(RenderVec3s);
    obj->matrix_commands = at;
    // Rounded up to a multiple of 4, so 10 command bytes take 12. The texture records start right
    // after.
    at += (size_t(header->matrix_command_bytes) + 3) / 4 * 4;

    if (setup != 0) {
        Render_RegisterInterpolationPackets(obj, 1);
        if (texture_out != nullptr) *static_cast<void**>(texture_out) = at;
        // Records in primitive order, one per primitive, copied to both buffers:
        // the buffer-1 packet follows its buffer-0 packet.
        const uint8_t* rec = at;
        int buffer = 0;
        ForEachTextured(obj, 3, [&](auto* p) {
            CopyTexture(p, rec);
            if (++buffer == 2) {
                buffer = 0;
                rec += kQuad<std::remove_pointer_t<decltype(p)>> ? 16 : 12;
            }
        });
        // Has to follow the texture copy, because it shifts the page and palette words that the
        // copy has just written.
        if (init_count > 0) Render_InitPrimBlock(obj, x, y, unused, palette_row);
    }

    const auto* section14 = static_cast<const int16_t*>(obj->model_section14);
    const auto* origin = static_cast<const RenderVec3s*>(obj->projection_origin);
    obj->hit_cylinder.radius = section14[3];
    obj->hit_cylinder.bounds_value1 = origin->pad;

    // Without setup no packets exist, so the entries and matrices start at the beginning of the
    // buffer instead of behind the packets.
    uint8_t* free_at = obj->primitive_buffer + (setup != 0 ? packet_bytes : 0);
    auto* entries = reinterpret_cast<RenderAnimationLookupEntry*>(free_at);
    obj->animation_entries = entries;
    const auto* parts = static_cast<const RenderObjectPart*>(obj->parts);
    const auto* bounds = static_cast<const RenderVec3s*>(obj->bounds_vertices);
    int hidden = 0;
    size_t entry_count = 0;
    for (int p = 0; p < header->part_count; ++p) {
        if (parts[p].visible != 1) ++hidden;
        // Entries are packed, not indexed by part: if only parts 0 and 3 qualify, they become
        // entries 0 and 1, and animation_id keeps the part number for Render_FindAnimEntry to
        // search by.
        if (parts[p].visible == 1 && bounds[2 * p + 1].pad >= 0) {
            RenderAnimationLookupEntry& e = entries[entry_count++];
            e.value0 = e.value1 = e.value2 = 0;
            e.animation_id = int16_t(p);
            e.radius = bounds[2 * p].pad;
            e.bounds_value1 = bounds[2 * p + 1].pad;
        }
    }

    // The matrices begin directly after the last entry used, so their address is known only once
    // the loop above has finished.
    obj->matrices = reinterpret_cast<RenderMatrix*>(entries + entry_count);
    for (int p = 0; p < header->part_count; ++p) {
        RenderMatrix& m = obj->matrices[p];
        for (int r = 0; r < 3; ++r) {
            // 4096 is 1.0 in 12-bit fixed point, so each part starts with the identity rotation.
            for (int c = 0; c < 3; ++c) m.rotation[r][c] = r == c ? 4096 : 0;
            m.translation[r] = 0;
        }
    }
    obj->active_matrix = nullptr;

    header->shadow_radius = 0;
    obj->table_value2c = obj->table_value2e = obj->table_value30 = 0;
    obj->table_index = 1;
    const SVECTOR angles{int16_t(obj->table_value2c), int16_t(obj->table_value2e), int16_t(obj->table_value30), 0};
    MATRIX rotation{};
    RotMatrix(&angles, &rotation);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) obj->model_matrix.rotation[r][c] = rotation.m[r][c];
    }

    obj->flags_9C = 0;
    // Negative means no fade is running; the next call of either fade function starts one. The
    // defaults are 50 frames at a step of 2.
    obj->fade_remaining = -1;
    obj->fade_duration = 50;
    obj->fade_red_step = obj->fade_green_step = obj->fade_blue_step = 2;
    obj->primitive_red = obj->primitive_green = obj->primitive_blue = 128;
    obj->variant_visible = 1;
    obj->reserved9f = uint8_t(g_ActiveDrawSlot);
    obj->animation_source = nullptr;
    obj->animation_state = 0;
    obj->animation_id = 0;
    for (RenderRotationOverride& o : obj->rotation_overrides) o.matrix_index = o.flags = 0;
    obj->animation_data = nullptr;

    header->visible_part_count = uint16_t(header->vertex_count - hidden);
    // Needs bounds_value1 from above. With 160 there and an origin y of 100 the result is 10 + 100
    // = 110.
    obj->hit_cylinder.animation_id = int16_t((obj->hit_cylinder.bounds_value1 >> 4) + origin->y);
    return 1;
}

void Render_InitPrimBlock(RenderObjectEntity* object, int32_t x, int32_t y, int32_t, int32_t palette_row) {
    if (!Drawable(object)) return;
    // Model data addresses its pages from VRAM (512, 0) and its palettes from
    // row 450.
    int first_page = -1;
    // Buffer 0 is enough to find the page, and -1 remains if the model has no textured primitives.
    ForEachTextured(object, 1, [&](auto* p) {
        if (first_page < 0) first_page = p->page_bits;
    });
    // The shifts below are added to what the packets already hold, so a second call would move
    // them twice. Page 31 is column 960 / 64 = 15 plus 16 for the lower half of VRAM.
    if (x == 960 && first_page == 31) return;  // already moved there
    // Pages are 64 units wide and 256 high. A target of (640, 256) gives 10 - 8 + 16 = 18 pages.
    const int32_t page_delta = (x >> 6) - 8 + (y >> 8) * 16;
    // A palette word counts 64 per VRAM row, and 450 * 64 = 28800. Palette row 480 gives 1920,
    // which is 30 rows down.
    const int32_t clut_delta = palette_row * 64 - 28800;
    ForEachTextured(object, 3, [&](auto* p) {
        p->clut = uint16_t(p->clut + clut_delta);
        p->page_bits = uint16_t(p->page_bits + page_delta);
        if (y == 128) {
            // Read before v0 changes, and v0 alone decides for the whole primitive. The
            // subtraction wraps in a byte: v 40 becomes 168 on the same page, while v 200 becomes
            // 72 and needs the next page.
            const bool upper = p->v0 >= 128;
            p->v0 = uint8_t(p->v0 - 128);
            p->v1 = uint8_t(p->v1 - 128);
            p->v2 = uint8_t(p->v2 - 128);
            if constexpr (kQuad<std::remove_pointer_t<decltype(p)>>) p->v3 = uint8_t(p->v3 - 128);
            if (upper) p->page_bits = uint16_t(p->page_bits + 1);
        }
    });
}

// Makes an instance without a model of its own, attached to a part of the owner. The owner pointer
// is read straight away and must not be null.
void Render_InitObjectFromTable(RenderObjectEntity* obj, RenderObjectEntity* owner, int32_t vertex_index) {
    obj->header = nullptr;
    obj->animation_source = owner;
    obj->table_index = uint16_t(vertex_index);
    // A script may name an actor with no model, or a part its model lacks;
    // the instance then has no bound point, which the bone transform also
    // skips.
    const bool has_point = owner->header != nullptr && owner->bounds_vertices != nullptr && vertex_index >= 0 &&
                           vertex_index < owner->header->part_count;
    // Bounds come in pairs, so part 3 uses vector 6. Without a point, position and radius become
    // zero.
    const RenderVec3s bound =
        has_point ? static_cast<const RenderVec3s*>(owner->bounds_vertices)[2 * vertex_index] : RenderVec3s{};
    obj->table_value2c = uint16_t(bound.x);
    obj->table_value2e = uint16_t(bound.y);
    // The depth is moved out by the radius: z 100 with radius 30 is stored as 130.
    obj->table_value30 = uint16_t(bound.z + bound.pad);
    obj->hit_cylinder.radius = bound.pad;
}

int32_t Render_SetObjectAnim(RenderObjectEntity* obj, RenderObjectEntity* source, int32_t animation_id) {
    obj->animation_source = source;
    obj->animation_id = int16_t(animation_id);
    // Odd states mean a source is attached, and two-part models use the states two higher.
    // Render_ClearObjectAnim goes back to the matching even state, 2 or 0.
    obj->animation_state = int16_t(TwoPart(obj) ? 3 : 1);
    return obj->animation_state;
}

void Render_ClearObjectAnim(RenderObjectEntity* obj) {
    obj->animation_source = nullptr;
    obj->animation_state = int16_t(TwoPart(obj) ? 2 : 0);
}

// Takes the first entry with the id. When it returns 0, out is left untouched, so callers must
// check the result before using it.
int32_t Render_FindAnimEntry(const RenderObjectEntity* obj, int32_t id, int32_t out[3]) {
    if (obj->header == nullptr || obj->animation_entries == nullptr) return 0;
    const int count = obj->header->animation_entry_count;
    for (int i = 0; i < count; ++i) {
        const RenderAnimationLookupEntry& e = obj->animation_entries[i];
        if (e.animation_id != id) continue;
        out[0] = e.value0;
        out[1] = e.value1;
        out[2] = e.value2;
        return 1;
    }
    return 0;
}

int32_t Anim_SetInterpRate(RenderObjectEntity* obj, int32_t frames) {
    // The length is held in a signed byte and counted down to 0: a longer
    // one would wrap to 0 or below and the fade would start over every frame
    // and never end. Longer fades run the longest length it holds; a
    // negative one is as short as a fade gets.
    frames = std::clamp(frames, int32_t{0}, int32_t{INT8_MAX});
    int32_t step = 128;
    if (frames == 0) {
        obj->fade_duration = 1;
    } else {
        obj->fade_duration = int8_t(frames);
        // Rounded down: 50 frames give a step of 2, and the longest length, 127, still gives 1.
        // Render_TickObject uses this step as it is, while Render_ColorEntity works out its own
        // steps when its fade starts.
        step = 128 / frames;
    }
    obj->fade_red_step = obj->fade_green_step = obj->fade_blue_step = uint8_t(step);
    return step;
}

// Fades a model out, one step per call, returning 0 while it runs and 1 when done. From 128 over
// 50 frames, two calls prepare the two draw buffers, 47 step down by 2 to 34, the 50th clears
// variant_visible and the 51st returns 1. A model that can't be drawn reports done at once, so a
// caller waiting on the result is not held up.
int32_t Render_ColorEntity(RenderObjectEntity* object) {
    if (!Drawable(object)) return 1;
    if (object->fade_remaining == 0) {
        object->fade_remaining = -1;
        g_RenderFadeColour = kNeutralFade;
        return 1;
    }
    if (object->fade_remaining < 0) {
        object->fade_remaining = object->fade_duration;
        // Additive semi-transparency: the model fades towards what is behind.
        Render_SetEntityBlendMode(object, 1);
        Render_SetObjectTexturePage(object, 1);
        // Channels must start at 128 or below, because the step down recognises a value that went
        // below zero by its wrapping to above 128: 1 - 2 becomes 255 and is set to 0.
        if (object->primitive_red > 128) object->primitive_red = 128;
        if (object->primitive_green > 128) object->primitive_green = 128;
        if (object->primitive_blue > 128) object->primitive_blue = 128;
        object->fade_red = object->primitive_red;
        object->fade_green = object->primitive_green;
        object->fade_blue = object->primitive_blue;
        // A zero length (set by hand) would divide by zero: one frame then.
        const int duration = object->fade_duration > 0 ? object->fade_duration : 1;
        // Dividing each channel by the length keeps the fade in proportion: 128 over 50 frames
        // steps by 2, 60 by 1.
        object->fade_red_step = uint8_t(object->fade_red / duration);
        object->fade_green_step = uint8_t(object->fade_green / duration);
        object->fade_blue_step = uint8_t(object->fade_blue / duration);
    } else if (object->fade_remaining == object->fade_duration - 1) {
        // The second frame: the other draw buffer's packets.
        Render_SetEntityBlendMode(object, 1);
        Render_SetObjectTexturePage(object, 1);
    } else if (object->fade_remaining == 1) {
        object->variant_visible = 0;
    } else {
        auto down = [](uint8_t& channel, uint8_t step) {
            channel = uint8_t(channel - step);
            if (channel > 128) channel = 0;  // stepped below zero
        };
        down(object->fade_red, object->fade_red_step);
        down(object->fade_green, object->fade_green_step);
        down(object->fade_blue, object->fade_blue_step);
    }
    RelightUnderFade(object);
    return 0;
}

// The fade in, counterpart of Render_ColorEntity with the same return values. It raises the colour
// from black under additive blending, then restores the model's own blending and sets flags
// 0x0820.
int32_t Render_TickObject(RenderObjectEntity* object) {
    if (!Drawable(object)) return 1;
    if (object->fade_remaining == 0) {
        object->fade_remaining = -1;
        Render_SetObjectTexturePage(object, 0);
        Render_InitRoomPrimState(object);
        Render_SetEntityBlendMode(object, 0);
        object->flags_9C |= 0x0820;
        return 1;
    }
    if (object->fade_remaining < 0) {
        object->flags_9C &= uint16_t(~0x0200u);
        object->variant_visible = 1;
        Render_SetObjectTexturePage(object, 1);
        Render_SetEntityBlendMode(object, 1);
        object->fade_red = object->fade_green = object->fade_blue = 0;
        // Covers packets that are not linked as well, which the copy in RelightUnderFade skips.
        // Black adds nothing under additive blending, so the model starts out invisible.
        PaintCurrentBuffer(object, 0, 0, 0);
        object->fade_remaining = object->fade_duration;
    } else if (object->fade_remaining == object->fade_duration - 1) {
        Render_SetObjectTexturePage(object, 1);
        Render_SetEntityBlendMode(object, 1);
    }
    RelightUnderFade(object);
    // Added after lighting, so the first frame is drawn black. With the default 50 frames and step
    // 2, the lit frames run from 0 to 98 before the last call restores the normal state.
    object->fade_red = uint8_t(object->fade_red + object->fade_red_step);
    object->fade_green = uint8_t(object->fade_green + object->fade_green_step);
    object->fade_blue = uint8_t(object->fade_blue + object->fade_blue_step);
    return 0;
}

void Render_SetEntityBlendMode(RenderObjectEntity* object, int32_t mode) {
    if (!Drawable(object)) return;
    const RenderPrimitiveDescriptor* descriptors = Descriptors(object);
    // Only the current draw buffer is changed, which is why both fades repeat the call on their
    // second frame.
    const int buffer = CurrentBuffer();
    ForEachPrimitive(object, [&](int cls, uint32_t index, uint8_t* pair) {
        RenderPacketValue* head = CornerColour(InBuffer(pair, cls, buffer), cls, 0);
        // A nonzero mode makes all primitives semi-transparent; mode 0 goes back to what each
        // descriptor's kind asks for.
        if (mode != 0 || descriptors[index].kind == kSemiKind[cls]) {
            head->code = uint8_t(head->code | kSemiBit);
        } else {
            head->code = uint8_t(head->code & ~kSemiBit);
        }
    });
}

// Here page is the blend mode, 0 to 3, not a texture position; values outside that range are
// ignored.
void Render_SetObjectTexturePage(RenderObjectEntity* obj, int32_t page) {
    if (!Drawable(obj) || page < 0 || page > 3) return;
    const int buffers = 1 << CurrentBuffer();
    int current = -1;
    ForEachTextured(obj, buffers, [&](auto* p) {
        // The mode is read from the first textured packet and one delta is applied to the rest, so
        // the textured packets of a buffer must share a mode. Changing only some of them would
        // carry into the neighbouring page bits.
        if (current < 0) current = (p->page_bits >> 5) & 3;
    });
    if (current < 0 || current == page) return;
    const int16_t delta = g_RenderTexturePageDeltas[current][page];
    ForEachTextured(obj, buffers, [&](auto* p) { p->page_bits = uint16_t(p->page_bits + delta); });
}

void Render_FadeEntityColor(RenderObjectEntity* object, int32_t r, int32_t g, int32_t b) {
    if (!Drawable(object)) return;
    // Kept as well as painted, because Render_ColorEntity takes its starting colour from these
    // fields.
    object->primitive_red = uint8_t(r);
    object->primitive_green = uint8_t(g);
    object->primitive_blue = uint8_t(b);
    PaintCurrentBuffer(object, uint8_t(r), uint8_t(g), uint8_t(b));
}

void Render_OffsetObjectTextureCoordinates(RenderObjectEntity* object, int32_t du, int32_t dv, int32_t clut_offset) {
    if (!Drawable(object)) return;
    // Only the low byte is used, as a signed number: 0xFF moves the palette back by 1, and 0x40
    // moves it 64 units, one VRAM row.
    const int16_t clut_delta = int8_t(uint8_t(clut_offset));
    ForEachTextured(object, 3, [&](auto* p) {
        // Coordinates wrap within the 256-unit page, so 250 + 10 becomes 4. The offsets are added
        // to the current values in both buffers, so repeated calls accumulate.
        p->u0 = uint8_t(p->u0 + du);
        p->v0 = uint8_t(p->v0 + dv);
        p->u1 = uint8_t(p->u1 + du);
        p->v1 = uint8_t(p->v1 + dv);
        p->u2 = uint8_t(p->u2 + du);
        p->v2 = uint8_t(p->v2 + dv);
        if constexpr (kQuad<std::remove_pointer_t<decltype(p)>>) {
            p->u3 = uint8_t(p->u3 + du);
            p->v3 = uint8_t(p->v3 + dv);
        }
        p->clut = uint16_t(p->clut + clut_delta);
    });
}

// Returns the source just past the last matrix copied, so a caller can carry on from there. A
// count of zero or less copies nothing and returns src unchanged.
const RenderMatrix* Render_CopyMatrixBlock(const RenderMatrix* src, RenderMatrix* dst, int32_t count) {
    for (int32_t i = 0; i < count; ++i, ++src, ++dst) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) dst->rotation[r][c] = src->rotation[r][c];
            dst->translation[r] = src->translation[r];
        }
    }
    return src;
}

int32_t Render_ReturnTrue(int32_t) { return 1; }

int32_t Render_ReturnZero() { return 0; }

// The field frame's empty step.
void Render_Noop() {}

void Render_IncrementCounter() { ++g_RenderCounter; }
