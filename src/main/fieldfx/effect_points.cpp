// Effect points, glow lines, history trails and the screen tint: small
// packets projected on the geometry unit and linked by their depth.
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

// Each function takes packet memory, projects its points on the geometry unit, fills the packets
// and chains them into an ordering table entry, so nothing reaches the screen at the call itself.
// The screen tint skips projection and takes its entry from the caller. The projection helpers use
// whatever rotation and translation are already loaded. Only the trail loads the camera view
// itself, and the orbit point replaces the rotation. The glow line and the trail turn the precise
// effect mode on around their projections and turn it off again before they return. The trail also
// keeps state between calls, in a history array owned by the caller.
constexpr unsigned kGteRtps = 0x180001;
constexpr unsigned kGteRtpt = 0x280030;
// The screen registers form a queue: each RTPS pushes its result into SXY2 and moves the older
// ones down. After two RTPS the first point is in SXY1 and the second in SXY2; after one RTPT the
// three vertices lie in SXY0, SXY1 and SXY2 in order.
constexpr unsigned kGteSxy0 = 12, kGteSxy1 = 13, kGteSxy2 = 14;
constexpr unsigned kGteSz3 = 19;
constexpr unsigned kGteMac0 = 24;

constexpr int32_t kTileBytes = static_cast<int32_t>(sizeof(TILE_1));
constexpr int32_t kHaloBytes = static_cast<int32_t>(sizeof(TILE_1) + sizeof(TILE));
constexpr int32_t kGlowLineBytes = static_cast<int32_t>(sizeof(LINE_G2) + sizeof(POLY_GT4));
constexpr int32_t kTrailQuadBytes = static_cast<int32_t>(sizeof(POLY_G4));
// Packets are carved out of one reserved block by these sizes, so a layout change has to fail the
// build here. A halo pair is 24 + 32 = 56 bytes.
static_assert(kTileBytes == 24 && kHaloBytes == 56 && kGlowLineBytes == 96 && kTrailQuadBytes == 48);
static_assert(sizeof(TILE) == 32);

// A trail longer than this is being torn down, not drawn.
constexpr uint32_t kTrailResetCount = 1000;
// At a count of 1000 the teardown clears 1000 - 999 = 1 pair, and at 1005 it clears six, slots 0
// to 5.
constexpr uint32_t kTrailKeptPairs = 999;

// The glow cell of the line's quad: 16 x 16 texels at (144, 208) of the
// effect page's second entry, with the palette at (32, 470).
constexpr uint8_t kGlowU0 = 144, kGlowU1 = 159, kGlowV0 = 208, kGlowV1 = 223;
// A palette word holds x in steps of 16, so x has to be a multiple of 16; 32 becomes 2.
constexpr int kGlowClutX = 32, kGlowClutY = 470;
// A screen segment shorter than this has no usable float direction.
constexpr double kShortestSegment = 0.0001;

constexpr int16_t kScreenWidth = 320, kScreenHeight = 240;

struct Projection {
    uint32_t sxy;
    int32_t sz;
};

// Reads SXY2 and SZ3 because RTPS leaves its newest result there. The caller must have loaded the
// rotation and translation. The depth register is 16 bits wide, hence the mask.
Projection ProjectPoint(const GteShortVector* v) {
    Lumo_GteLdv0(v);
    Lumo_GteCommand(kGteRtps);
    return {Lumo_GteDataRead(kGteSxy2), static_cast<int32_t>(Lumo_GteDataRead(kGteSz3) & 0xFFFF)};
}

// The casts bring back the sign of each half: 0xFFF0000A gives x = 10 and y = -16.
void PutXY(int16_t* xy, uint32_t word) {
    xy[0] = static_cast<int16_t>(word & 0xFFFF);
    xy[1] = static_cast<int16_t>(word >> 16);
}

// Both halves pass through uint16_t first, or a negative x would sign-extend over y. The pair (-1,
// 5) packs to 0x0005FFFF.
uint32_t WordOf(const int16_t* xy) {
    return static_cast<uint16_t>(xy[0]) | static_cast<uint32_t>(static_cast<uint16_t>(xy[1])) << 16;
}

// Writes exactly three bytes, since the byte after a packet's first colour is its code, which
// Set... has already filled in.
template <typename T>
void PutColour(T* rgb, RenderColor c) {
    rgb[0] = c.r;
    rgb[1] = c.g;
    rgb[2] = c.b;
}

// f runs from 0 to 128, and 128 leaves the colour unchanged: 200 at f = 64 gives 200 * 64 / 128 =
// 100.
uint8_t Fade(uint8_t c, int32_t f) { return static_cast<uint8_t>(c * f / 128); }
RenderColor Fade(RenderColor c, int32_t f) { return {Fade(c.r, f), Fade(c.g, f), Fade(c.b, f)}; }

// The point and its halo at `where`, linked at its depth: the 1 x 1 point is
// always semi-transparent, the 3 x 3 halo around it a quarter as bright and
// blended at `abr`, in front of the point.
void DrawHalo(uint8_t* packets, const Projection& where, const RenderColor* color, int32_t scale, int32_t abr) {
    auto* dot = reinterpret_cast<TILE_1*>(packets);
    auto* halo = reinterpret_cast<TILE*>(packets + sizeof(TILE_1));
    const RenderColor c = FieldFx_ScaledColor(color, scale);
    // Clearing has to come before SetTile1, which writes the length and code into the same packet,
    // and SetSemiTrans in turn changes that code.
    std::memset(dot, 0, sizeof *dot);
    SetTile1(dot);
    SetSemiTrans(dot, 1);
    PutColour(&dot->r0, c);
    PutXY(&dot->x0, where.sxy);
    std::memset(halo, 0, sizeof *halo);
    SetTile(halo);
    // Dropping two bits quarters each channel without carrying between them: (200, 100, 50) gives
    // (50, 25, 12).
    PutColour(&halo->r0, RenderColor{static_cast<uint8_t>(c.r >> 2), static_cast<uint8_t>(c.g >> 2),
                                     static_cast<uint8_t>(c.b >> 2)});
    // Starting one pixel up and left centres the 3 x 3 square on the point: a point at (50, 60)
    // gets a halo from (49, 59) to (51, 61).
    halo->x0 = static_cast<int16_t>(dot->x0 - 1);
    halo->y0 = static_cast<int16_t>(dot->y0 - 1);
    halo->w = 3;
    halo->h = 3;
    OT_TYPE* entry = FieldFx_OrderingEntry(FieldFx_DepthEntry(where.sz));
    // Without a valid entry neither packet is linked, so the point and its halo appear together or
    // not at all.
    if (entry == nullptr) return;
    AddPrim(entry, dot);
    FieldFx_LinkBlendedPacket(entry, halo, abr);
}

// The integer corner is passed along with the float one, so xy must already hold its final rounded
// position when this is called.
void StoreCorner(int16_t* xy, double x, double y, float w) {
    Lumo_GteStorePgxpVertex(xy, WordOf(xy), static_cast<float>(x), static_cast<float>(y), w);
}

}  // namespace

// Projects with the matrices already loaded and draws a single pixel; unlike the haloed point, its
// blending follows `abr`.
void FieldFx_DrawPointTile(const GteShortVector* position, const RenderColor* color, int32_t scale, int32_t abr) {
    auto* tile = reinterpret_cast<TILE_1*>(FieldFx_ReservePackets(kTileBytes));
    if (tile == nullptr) return;
    const Projection at = ProjectPoint(position);
    std::memset(tile, 0, sizeof *tile);
    SetTile1(tile);
    PutColour(&tile->r0, FieldFx_ScaledColor(color, scale));
    PutXY(&tile->x0, at.sxy);
    FieldFx_LinkBlendedPacket(FieldFx_OrderingEntry(FieldFx_DepthEntry(at.sz)), tile, abr);
}

// Both packets come from one reservation, so running out of memory can't leave a point without its
// halo.
void FieldFx_DrawHaloedPoint(const GteShortVector* position, const RenderColor* color, int32_t scale, int32_t abr) {
    uint8_t* packets = FieldFx_ReservePackets(kHaloBytes);
    if (packets == nullptr) return;
    DrawHalo(packets, ProjectPoint(position), color, scale, abr);
}

void FieldFx_DrawOrbitPoint(int32_t x, int32_t angle, const RenderColor* color, int32_t scale) {
    uint8_t* packets = FieldFx_ReservePackets(kHaloBytes);
    if (packets == nullptr) return;
    // The point turns about the current translation; the turn replaces the
    // geometry unit's rotation.
    GteMatrix turn = g_FieldFxIdentityMatrix;
    // RotMatrixZ multiplies into the matrix it is given, so it has to start from a fresh copy of
    // the identity. With angle 1024, a quarter turn, a point at x = 100 lands at (0, 100, 0)
    // before the translation.
    RotMatrixZ(angle, &turn);
    // Only the rotation is loaded, and it stays loaded after the return; a caller that needs its
    // old rotation has to set it again.
    SetRotMatrix(&turn);
    const GteShortVector at{static_cast<int16_t>(x), 0, 0, 0};
    constexpr int32_t kOrbitBlend = 1;
    DrawHalo(packets, ProjectPoint(&at), color, scale, kOrbitBlend);
}

void FieldFx_DrawGlowLine(const GteShortVector* from, const GteShortVector* to, const RenderColor* color0,
                          const RenderColor* color1, int32_t scale0, int32_t scale1, int32_t mode) {
    uint8_t* packets = FieldFx_ReservePackets(kGlowLineBytes);
    if (packets == nullptr) return;
    auto* line = reinterpret_cast<LINE_G2*>(packets);
    auto* quad = reinterpret_cast<POLY_GT4*>(packets + sizeof(LINE_G2));

    Lumo_GteSetPgxpEffectMode(1);
    float f[2][3] = {};
    const Projection a = ProjectPoint(from);
    // This returns the most recent precise vertex, so it must be read before the second point is
    // projected. The glow uses float corners only when both reads succeed.
    const bool precise_a = Lumo_GteGetLastPgxpVertex(&f[0][0], &f[0][1], &f[0][2]) != 0;
    const Projection b = ProjectPoint(to);
    const bool precise_b = Lumo_GteGetLastPgxpVertex(&f[1][0], &f[1][1], &f[1][2]) != 0;
    // Each depth is quartered before averaging, then the sprite depth offset is taken off: depths
    // 1000 and 2001 give (250 + 500) / 2 = 375, less the offset.
    OT_TYPE* entry = FieldFx_OrderingEntry((a.sz / 4 + b.sz / 4) / 2 - g_FieldFxSpriteParams.depth);
    if (entry == nullptr) {
        Lumo_GteSetPgxpEffectMode(0);
        return;
    }

    const RenderColor c0 = FieldFx_ScaledColor(color0, scale0);
    const RenderColor c1 = FieldFx_ScaledColor(color1, scale1);
    std::memset(line, 0, sizeof *line);
    SetLineG2(line);
    PutColour(&line->r0, c0);
    PutColour(&line->r1, c1);
    // SXY1 still holds `from` and SXY2 `to`, so no other projection may come between the two
    // points and these stores.
    Lumo_GteStoreSxyTo(kGteSxy1, &line->x0);
    Lumo_GteStoreSxyTo(kGteSxy2, &line->x1);
    FieldFx_LinkBlendedPacket(entry, line, mode);

    // The glow reaches 16 pixels past each end along the line and 8 to
    // either side of it.
    const int32_t x0 = line->x0, y0 = line->y0, x1 = line->x1, y1 = line->y1;
    // The angle counts 4096 to a turn and rcos and rsin return 4096 for 1.0, so / 256 leaves a
    // length of 16 and / 512 one of 8. For a line from (100, 50) to (200, 50), a is (16, 0) and c
    // is (0, 8), which puts the corners at (84, 58), (84, 42), (216, 58) and (216, 42).
    const int32_t angle = ratan2(y1 - y0, x1 - x0);
    const int32_t ax = rcos(angle) / 256, ay = rsin(angle) / 256;
    const int32_t cx = rsin(-angle) / 512, cy = rcos(-angle) / 512;
    std::memset(quad, 0, sizeof *quad);
    SetPolyGT4(quad);
    const auto put = [](int16_t* xy, int32_t x, int32_t y) {
        xy[0] = static_cast<int16_t>(x);
        xy[1] = static_cast<int16_t>(y);
    };
    put(&quad->x0, x0 - ax + cx, y0 - ay + cy);
    put(&quad->x1, x0 - ax - cx, y0 - ay - cy);
    put(&quad->x2, x1 + ax + cx, y1 + ay + cy);
    put(&quad->x3, x1 + ax - cx, y1 + ay - cy);
    PutColour(&quad->r0, c0);
    PutColour(&quad->r1, c0);
    PutColour(&quad->r2, c1);
    PutColour(&quad->r3, c1);
    // The texture's u runs across the line and v along it, from the `from` end at v = 208 to the
    // `to` end at v = 223.
    quad->u0 = kGlowU0, quad->v0 = kGlowV0;
    quad->u1 = kGlowU1, quad->v1 = kGlowV0;
    quad->u2 = kGlowU0, quad->v2 = kGlowV1;
    quad->u3 = kGlowU1, quad->v3 = kGlowV1;
    quad->clut = GetClut(kGlowClutX, kGlowClutY);
    // The quad carries its own page word, so its blend rate goes there and it can be linked with a
    // plain AddPrim.
    quad->tpage = static_cast<uint16_t>(g_FieldFxTpageTable[1] | FieldFx_BlendPageBits(mode));
    quad->pad2 = quad->pad3 = 0;
    if (mode != kFieldFxOpaque) SetSemiTrans(quad, 1);

    if (precise_a && precise_b) {
        // The same offsets as above, taken from the unrounded ends, so the glow follows the line
        // between whole pixels. Each corner keeps the w of the end it belongs to.
        const double dx = double{f[1][0]} - f[0][0], dy = double{f[1][1]} - f[0][1];
        const double length = std::sqrt(dx * dx + dy * dy);
        double alx = ax, aly = ay, acx = cx, acy = cy;
        // Dividing by a length near zero would blow the offsets up, so a shorter segment keeps the
        // table offsets.
        if (length >= kShortestSegment) {
            alx = 16.0 * dx / length;
            aly = 16.0 * dy / length;
            acx = -8.0 * dy / length;
            acy = 8.0 * dx / length;
        }
        StoreCorner(&quad->x0, f[0][0] - alx + acx, f[0][1] - aly + acy, f[0][2]);
        StoreCorner(&quad->x1, f[0][0] - alx - acx, f[0][1] - aly - acy, f[0][2]);
        StoreCorner(&quad->x2, f[1][0] + alx + acx, f[1][1] + aly + acy, f[1][2]);
        StoreCorner(&quad->x3, f[1][0] + alx - acx, f[1][1] + aly - acy, f[1][2]);
    }
    Lumo_GteSetPgxpEffectMode(0);
    // AddPrim inserts at the head of the entry's chain, so the quad is drawn before the line,
    // which ends up on top of its glow.
    AddPrim(entry, quad);
}

// Keeps the last `count` + 1 pairs and joins neighbours with one quad each, so `history` must have
// room for `count` + 1 entries. The history moves on before packets or the camera view are asked
// for, so a call that can't draw still ages the trail. A pad of 1 marks a filled pair and 0 an
// empty one.
void FieldFx_DrawHistoryTrail(const GteShortVector* head, const GteShortVector* tail, uint32_t count,
                              const RenderColor* color0, const RenderColor* color1, int32_t scale,
                              FieldTrailPair* history, int32_t mode) {
    if (count >= kTrailResetCount) {
        for (uint32_t i = 0; i < count - kTrailKeptPairs; ++i) {
            history[i].head.pad = 0;
            history[i].tail.pad = 0;
        }
        return;
    }
    // Runs from the back so that each pair is copied on before it is overwritten.
    for (uint32_t i = count; i-- > 0;) history[i + 1] = history[i];
    // With either pointer null, slots 0 and 1 now hold the same pair and the first quad has no
    // length. Each such call pushes one more old pair out, until all of them are equal.
    if (head != nullptr && tail != nullptr) {
        history[0].head = *head;
        history[0].tail = *tail;
        history[0].head.pad = 1;
        history[0].tail.pad = 1;
    } else if (count > 0) {
        // No new point: the front stays where it was and the trail shrinks.
        history[0] = history[1];
    }

    auto* quads = reinterpret_cast<POLY_G4*>(FieldFx_ReservePackets(static_cast<int32_t>(count) * kTrailQuadBytes));
    if (quads == nullptr) return;
    if (!FieldFx_LoadCameraView()) return;
    const RenderColor c0 = FieldFx_ScaledColor(color0, scale);
    const RenderColor c1 = FieldFx_ScaledColor(color1, scale);

    Lumo_GteSetPgxpEffectMode(1);
    for (uint32_t i = 0; i < count; ++i) {
        const FieldTrailPair& near = history[i];
        const FieldTrailPair& far = history[i + 1];
        // A gap skips only the quads that touch it. The rest keep their index and therefore their
        // fade.
        if (near.head.pad == 0 || near.tail.pad == 0 || far.head.pad == 0 || far.tail.pad == 0) continue;
        POLY_G4* quad = &quads[i];
        Lumo_GteLdv3(&near.head, &near.tail, &far.head);
        Lumo_GteCommand(kGteRtpt);
        // Ends the whole trail, not just this quad; quads already linked stay linked.
        if (Lumo_GteDataRead(kGteMac0) == 0) break;
        OT_TYPE* entry =
            FieldFx_OrderingEntry(FieldFx_DepthEntry(static_cast<int32_t>(Lumo_GteDataRead(kGteSz3) & 0xFFFF)));
        if (entry == nullptr) break;
        std::memset(quad, 0, sizeof *quad);
        SetPolyG4(quad);
        Lumo_GteStoreSxyTo(kGteSxy0, &quad->x0);
        Lumo_GteStoreSxyTo(kGteSxy1, &quad->x1);
        Lumo_GteStoreSxyTo(kGteSxy2, &quad->x2);
        // RTPT takes three vertices, so the fourth needs its own RTPS. That shifts the screen
        // queue and replaces SZ3, so the depth and the first three corners must be read before it.
        Lumo_GteLdv0(&far.tail);
        Lumo_GteCommand(kGteRtps);
        Lumo_GteStoreSxyTo(kGteSxy2, &quad->x3);
        // With a count of 4 the fades go 128, 96, 64, 32, 0. One quad's f1 is the next one's f0,
        // so the colours meet without a step.
        const auto f0 = static_cast<int32_t>(128 - i * 128 / count);
        const auto f1 = static_cast<int32_t>(128 - (i + 1) * 128 / count);
        PutColour(&quad->r0, Fade(c0, f0));
        PutColour(&quad->r1, Fade(c1, f0));
        PutColour(&quad->r2, Fade(c0, f1));
        PutColour(&quad->r3, Fade(c1, f1));
        FieldFx_LinkBlendedPacket(entry, quad, mode);
    }
    Lumo_GteSetPgxpEffectMode(0);
}

// `depth` is the ordering entry itself, not a projected depth.
void FieldFx_DrawScreenTint(const RenderColor* color, int32_t scale, int32_t abr, uint32_t depth) {
    auto* tile = reinterpret_cast<TILE*>(FieldFx_ReservePackets(static_cast<int32_t>(sizeof(TILE))));
    if (tile == nullptr) return;
    std::memset(tile, 0, sizeof *tile);
    SetTile(tile);
    PutColour(&tile->r0, FieldFx_ScaledColor(color, scale));
    tile->x0 = 0;
    tile->y0 = 0;
    tile->w = kScreenWidth;
    tile->h = kScreenHeight;
    // The range test is done unsigned, before the cast, so a negative value passed in wraps to a
    // huge one and is rejected too.
    if (depth >= static_cast<uint32_t>(kFieldFxOrderingEntries)) return;
    FieldFx_LinkBlendedPacket(FieldFx_OrderingEntry(static_cast<int32_t>(depth)), tile, abr);
}
