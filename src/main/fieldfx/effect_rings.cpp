// Ring bands and star fans: flat shapes around a placed centre, one gouraud
// quad or triangle a segment, linked by the depth of their third vertex.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_packets.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"

namespace {

// Both shapes are built in a local plane with z = 0 and carried into the world by the matrices
// that Place loads. Each then walks round the turn, projects one segment at a time, fills its
// packet and links it into the ordering table. The order matters: the segment count is checked
// before memory is reserved, and the effect mode goes on before Place and off on every way out
// after it. The ring also gives each corner an unrounded position, while the fan uses only the
// projected table points.
constexpr unsigned kGteRtps = 0x180001;
constexpr unsigned kGteRtpt = 0x280030;
constexpr unsigned kGteSxy0 = 12, kGteSxy1 = 13, kGteSxy2 = 14;
constexpr unsigned kGteSz3 = 19;

// Also keeps zero and negative counts away from the divisions by `segments`.
constexpr int32_t kFewestSegments = 4;
constexpr int32_t kFullTurn = 4096;
constexpr double kTwoPi = 6.283185307179586476925286766559;

constexpr int32_t kRingQuadBytes = static_cast<int32_t>(sizeof(POLY_G4));
constexpr int32_t kFanTriangleBytes = static_cast<int32_t>(sizeof(POLY_G3));
// These sizes set both the reservation and the largest segment count, so a changed packet layout
// has to stop the build.
static_assert(kRingQuadBytes == 48 && kFanTriangleBytes == 40);

template <typename T>
void PutColour(T* rgb, RenderColor c) {
    rgb[0] = c.r;
    rgb[1] = c.g;
    rgb[2] = c.b;
}

void PutXY(int16_t* xy, uint32_t word) {
    xy[0] = static_cast<int16_t>(word & 0xFFFF);
    xy[1] = static_cast<int16_t>(word >> 16);
}

// The point at `radius` along angle `a` (4096ths of a turn) in the shape's
// plane, with the table sine and cosine.
GteShortVector RimPoint(int32_t radius, int32_t a) {
    return {static_cast<int16_t>(int64_t{radius} * rcos(a) / 4096), static_cast<int16_t>(int64_t{radius} * rsin(a) / 4096),
            0, 0};
}

// SZ3 holds the newest vertex, so this is the third one only until another point is projected.
int32_t EntryOfThirdVertex() {
    return FieldFx_DepthEntry(static_cast<int32_t>(Lumo_GteDataRead(kGteSz3) & 0xFFFF));
}

// The shape's local frame: its own turn, composed with the camera's only when
// the rotation asks for it, scaled in its plane.
bool Place(const GteShortVector* position, const GteRotation* rotation, int32_t scale_x, int32_t scale_y) {
    const GteVector scale{scale_x, scale_y, 4096, 0};
    return FieldFx_PlaceLocalShape(position, rotation, &scale, rotation != nullptr && rotation->pad != 0);
}

}  // namespace

// Draws `segments` quads between two circles, with color0 on the inner edge and color1 on the
// outer.
void FieldFx_DrawRingBand(const GteShortVector* position, int32_t inner, int32_t outer, int32_t segments,
                          const GteRotation* rotation, int32_t scale_x, int32_t scale_y, const RenderColor* color0,
                          const RenderColor* color1, int32_t intensity, int32_t mode) {
    // Testing against the buffer size first also keeps the size passed to the reservation below
    // within the buffer.
    if (segments < kFewestSegments || segments > kFieldFxPacketBufferBytes / kRingQuadBytes) return;
    auto* quads = reinterpret_cast<POLY_G4*>(FieldFx_ReservePackets(segments * kRingQuadBytes));
    if (quads == nullptr) return;
    const RenderColor inner_colour = FieldFx_ScaledColor(color0, intensity);
    const RenderColor outer_colour = FieldFx_ScaledColor(color1, intensity);

    Lumo_GteSetPgxpEffectMode(1);
    if (!Place(position, rotation, scale_x, scale_y)) {
        Lumo_GteSetPgxpEffectMode(0);
        return;
    }
    for (int32_t i = 0; i < segments; ++i) {
        // Each angle comes from i rather than a running sum, so rounding doesn't pile up. With 6
        // segments the angles are 0, 682, 1365 and so on to exactly 4096, where the last quad
        // meets the first.
        const int32_t a0 = i * kFullTurn / segments, a1 = (i + 1) * kFullTurn / segments;
        // Quad corners go in a Z order, outer pair then inner pair, because the GPU splits a quad
        // into corners 0-1-2 and 1-2-3. The third vertex, whose depth sorts the quad, is therefore
        // on the inner edge.
        const GteShortVector v[4] = {RimPoint(outer, a0), RimPoint(outer, a1), RimPoint(inner, a0),
                                     RimPoint(inner, a1)};
        POLY_G4* quad = &quads[i];
        Lumo_GteLdv3(&v[0], &v[1], &v[2]);
        Lumo_GteCommand(kGteRtpt);
        OT_TYPE* entry = FieldFx_OrderingEntry(EntryOfThirdVertex());
        // An invalid entry ends the ring here; segments already linked stay, and the mode is still
        // turned off below.
        if (entry == nullptr) break;
        std::memset(quad, 0, sizeof *quad);
        SetPolyG4(quad);
        PutXY(&quad->x0, Lumo_GteDataRead(kGteSxy0));
        PutXY(&quad->x1, Lumo_GteDataRead(kGteSxy1));
        PutXY(&quad->x2, Lumo_GteDataRead(kGteSxy2));
        // The fourth corner shifts the screen queue, so the other three are stored first.
        Lumo_GteLdv0(&v[3]);
        Lumo_GteCommand(kGteRtps);
        PutXY(&quad->x3, Lumo_GteDataRead(kGteSxy2));
        PutColour(&quad->r0, outer_colour);
        PutColour(&quad->r1, outer_colour);
        PutColour(&quad->r2, inner_colour);
        PutColour(&quad->r3, inner_colour);

        // The float corners lie on the true circle, not on the table's
        // rounded angles, so a ring turns and grows without wobbling.
        const double t0 = kTwoPi * i / segments, t1 = kTwoPi * (i + 1) / segments;
        const struct {
            int16_t* xy;
            double radius, turn;
        } corners[4] = {{&quad->x0, double(outer), t0},
                        {&quad->x1, double(outer), t1},
                        {&quad->x2, double(inner), t0},
                        {&quad->x3, double(inner), t1}};
        for (const auto& c : corners) {
            // The packed word is the corner as rounded above, so this has to follow the PutXY
            // calls.
            const uint32_t word =
                static_cast<uint16_t>(c.xy[0]) | static_cast<uint32_t>(static_cast<uint16_t>(c.xy[1])) << 16;
            Lumo_GteProjectFloatVertex(c.radius * std::cos(c.turn), c.radius * std::sin(c.turn), 0.0, c.xy, word);
        }
        FieldFx_LinkBlendedPacket(entry, quad, mode);
    }
    Lumo_GteSetPgxpEffectMode(0);
}

// Draws one triangle a segment from the centre to two neighbouring rim points, c0 at the centre
// and c1 on the rim.
void FieldFx_DrawStarFan(const GteShortVector* pos, int32_t width, int32_t height, int32_t segments,
                         const GteRotation* rot, int32_t sx, int32_t sy, const RenderColor* c0, const RenderColor* c1,
                         int32_t intensity, int32_t mode) {
    if (segments < kFewestSegments || segments > kFieldFxPacketBufferBytes / kFanTriangleBytes) return;
    auto* triangles = reinterpret_cast<POLY_G3*>(FieldFx_ReservePackets(segments * kFanTriangleBytes));
    if (triangles == nullptr) return;
    const RenderColor centre_colour = FieldFx_ScaledColor(c0, intensity);
    const RenderColor rim_colour = FieldFx_ScaledColor(c1, intensity);

    Lumo_GteSetPgxpEffectMode(1);
    if (!Place(pos, rot, sx, sy)) {
        Lumo_GteSetPgxpEffectMode(0);
        return;
    }
    // Even rim points lie at `width`, odd ones at `height`: the star's tips
    // and the notches between them.
    const auto radius = [width, height](int32_t k) { return (k & 1) == 0 ? width : height; };
    const GteShortVector centre{0, 0, 0, 0};
    for (int32_t i = 0; i < segments; ++i) {
        const GteShortVector rim0 = RimPoint(radius(i), i * kFullTurn / segments);
        const GteShortVector rim1 = RimPoint(radius(i + 1), (i + 1) * kFullTurn / segments);
        POLY_G3* triangle = &triangles[i];
        Lumo_GteLdv3(&centre, &rim0, &rim1);
        Lumo_GteCommand(kGteRtpt);
        // The third vertex is rim1, so each triangle sorts by its leading rim point rather than by
        // the shared centre.
        OT_TYPE* entry = FieldFx_OrderingEntry(EntryOfThirdVertex());
        if (entry == nullptr) break;
        std::memset(triangle, 0, sizeof *triangle);
        SetPolyG3(triangle);
        // RTPT alone covers a triangle, so all three corners are still in the queue, centre first.
        Lumo_GteStoreSxyTo(kGteSxy0, &triangle->x0);
        Lumo_GteStoreSxyTo(kGteSxy1, &triangle->x1);
        Lumo_GteStoreSxyTo(kGteSxy2, &triangle->x2);
        PutColour(&triangle->r0, centre_colour);
        PutColour(&triangle->r1, rim_colour);
        PutColour(&triangle->r2, rim_colour);
        FieldFx_LinkBlendedPacket(entry, triangle, mode);
    }
    Lumo_GteSetPgxpEffectMode(0);
}
