// Textured and shaded effect shapes: rotated quads and triangles placed in
// the world, ribbons along a row of points, sprite shapes of one to four
// mirrored cells and sprites pulled toward the screen's centre.
#include <cstdint>
#include <cstring>

#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_packets.h"
#include "fieldfx/task_runtime.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"
#include "math/geometry.h"

namespace {

// The shapes share one pattern: reserve packets, load a view or a local frame, project with the
// precise effect mode on, then fill the packets and chain them into the ordering table. Textured
// packets carry their blend rate in their own page word and are chained directly, while the
// untextured triangle goes through the blended link helper. The rotated quad and triangle share
// one placing and projecting helper, which leaves the mode on when it succeeds. The sprite
// functions take cell size and page from the global sprite parameters. On the other paths the mode
// is turned off again before returning.
constexpr unsigned kGteRtps = 0x180001;
// The most ribbon quads the packet buffer can hold.
constexpr int32_t kMaxRibbonPoints = kFieldFxPacketBufferBytes / int32_t(sizeof(POLY_GT4));
// RTPT leaves three vertices in SXY0 to SXY2 and the third one's depth in SZ3. Each RTPS pushes
// one more in at the end, so after two of them the results are in SXY1 and SXY2.
constexpr unsigned kGteRtpt = 0x280030;
constexpr unsigned kGteSxy0 = 12, kGteSxy1 = 13, kGteSxy2 = 14;
constexpr unsigned kGteSz3 = 19;
constexpr unsigned kGteMac0 = 24, kGteMac1 = 25;

constexpr int32_t kOne = 4096;
constexpr int32_t kQuarterTurn = 1024;
constexpr int32_t kShapes = 6;
constexpr int32_t kAltSheetPalette = 4;
constexpr int32_t kAltSheetDrop = 96;
constexpr int32_t kPulledEntry = 14;
// A pull of 2048 moves the sprite all the way to the centre; 0 leaves it in place.
constexpr int32_t kPullFull = 2048;
constexpr int16_t kScreenCentreX = 160, kScreenCentreY = 120;

constexpr int32_t kTexturedQuadBytes = static_cast<int32_t>(sizeof(POLY_GT4));
constexpr int32_t kTriangleBytes = static_cast<int32_t>(sizeof(POLY_G3));
constexpr int32_t kSpriteQuadBytes = static_cast<int32_t>(sizeof(POLY_FT4));
// Reservations and packet indexing rely on these sizes, and the ribbon's point limit follows from
// the first.
static_assert(kTexturedQuadBytes == 64 && kTriangleBytes == 40 && kSpriteQuadBytes == 56);

template <typename T>
void PutColour(T* rgb, RenderColor c) {
    rgb[0] = c.r;
    rgb[1] = c.g;
    rgb[2] = c.b;
}

// The casts through uint16_t stop a negative x from spilling into y's half.
uint32_t Word(const int16_t* xy) {
    return static_cast<uint16_t>(xy[0]) | static_cast<uint32_t>(static_cast<uint16_t>(xy[1])) << 16;
}

int32_t DepthOfThirdVertex() { return static_cast<int32_t>(Lumo_GteDataRead(kGteSz3) & 0xFFFF); }

// A textured packet blends through its own page word: the blend bits of the
// rate and the semi-transparent code, or neither for 255.
uint16_t BlendedPage(int32_t page, int32_t mode) {
    return static_cast<uint16_t>(static_cast<uint16_t>(page) | FieldFx_BlendPageBits(mode));
}

// A colour times intensity / 128, or grey at the intensity for none.
RenderColor SpriteColour(const RenderColor* color, int32_t intensity) {
    if (color != nullptr) return FieldFx_ScaledColor(color, intensity);
    const auto grey = static_cast<uint8_t>(intensity);
    return {grey, grey, grey};
}

// The texture cell of a sprite: 16-texel cells of a 16-cell row; with
// parameter06 set, cells with bit 3 lie 128 texels left and 32 lower.
void SpriteCell(int32_t texture, int32_t* u, int32_t* v) {
    *u = (texture % 16) * 16;
    *v = (texture / 16) * 16;
    // Bit 3 means columns 8 to 15, where u is at least 128, so the subtraction can't go below
    // zero. Texture 27 starts at (176, 16) and moves to (48, 48).
    if (g_FieldFxSpriteParams.parameter06 != 0 && (texture & 8) != 0) {
        *u -= 128;
        *v += 32;
    }
}

// The four texture corners of a cell spanning the sprite's extent, in the
// order top-left, top-right, bottom-left, bottom-right.
template <typename Quad>
void PutCellCorners(Quad* quad, int32_t u, int32_t v) {
    // The far corners are the last texel inside the cell. A 16-texel cell at u = 240 ends at 255;
    // without the - 1 it would wrap to 0 in the byte.
    const auto left = static_cast<uint8_t>(u), right = static_cast<uint8_t>(u + g_FieldFxSpriteParams.extent_x - 1);
    const auto top = static_cast<uint8_t>(v), bottom = static_cast<uint8_t>(v + g_FieldFxSpriteParams.extent_y - 1);
    quad->u0 = left, quad->v0 = top;
    quad->u1 = right, quad->v1 = top;
    quad->u2 = left, quad->v2 = bottom;
    quad->u3 = right, quad->v3 = bottom;
}

// Places a rotated shape (always turned with the camera) and projects its
// first three vertices: the ordering entry of the third, with the precise
// effect mode left on for the caller's stores. Null, with the mode off
// again, without a camera view, when MAC0 is 0 or the entry is invalid.
OT_TYPE* ProjectTurnedTriple(const GteShortVector* position, const GteRotation* rotation, const GteShortVector* v0,
                             const GteShortVector* v1, const GteShortVector* v2) {
    // On success the caller must store SXY0 to SXY2 before it projects anything else, and must
    // turn the mode off itself.
    Lumo_GteSetPgxpEffectMode(1);
    if (FieldFx_PlaceLocalShape(position, rotation, nullptr, true)) {
        Lumo_GteLdv3(v0, v1, v2);
        Lumo_GteCommand(kGteRtpt);
        OT_TYPE* entry = FieldFx_OrderingEntry(FieldFx_DepthEntry(DepthOfThirdVertex()));
        if (Lumo_GteDataRead(kGteMac0) != 0 && entry != nullptr) return entry;
    }
    Lumo_GteSetPgxpEffectMode(0);
    return nullptr;
}

}  // namespace

// Lays a flat quad in the local xz plane, with its near edge centred on `position` and its far
// edge `length` away along z. color0 tints the near edge and color1 the far one.
void FieldFx_DrawRotatedQuad(const GteShortVector* position, const GteRotation* rotation, int32_t length,
                             int32_t width, int32_t u, int32_t v, int32_t texture_width, int32_t texture_height,
                             int32_t clut, const RenderColor* color0, const RenderColor* color1, int32_t intensity,
                             int32_t mode) {
    auto* quad = reinterpret_cast<POLY_GT4*>(FieldFx_ReservePackets(kTexturedQuadBytes));
    if (quad == nullptr) return;
    const RenderColor near_colour = FieldFx_ScaledColor(color0, intensity);
    const RenderColor far_colour = FieldFx_ScaledColor(color1, intensity);
    // Halving truncates, so an odd width loses a unit: 33 gives edges at -16 and 16.
    const auto half = static_cast<int16_t>(width / 2);
    const auto far = static_cast<int16_t>(length);
    const GteShortVector corners[4] = {{static_cast<int16_t>(-half), 0, 0, 0},
                                       {half, 0, 0, 0},
                                       {static_cast<int16_t>(-half), 0, far, 0},
                                       {half, 0, far, 0}};

    OT_TYPE* entry = ProjectTurnedTriple(position, rotation, &corners[0], &corners[1], &corners[2]);
    if (entry == nullptr) return;
    std::memset(quad, 0, sizeof *quad);
    SetPolyGT4(quad);
    Lumo_GteStoreSxyTo(kGteSxy0, &quad->x0);
    Lumo_GteStoreSxyTo(kGteSxy1, &quad->x1);
    Lumo_GteStoreSxyTo(kGteSxy2, &quad->x2);
    // The fourth corner comes last because its RTPS shifts the other three along the queue.
    Lumo_GteLdv0(&corners[3]);
    Lumo_GteCommand(kGteRtps);
    Lumo_GteStoreSxyTo(kGteSxy2, &quad->x3);
    // The mode has to cover the corner stores only; colours and texture words don't depend on it.
    Lumo_GteSetPgxpEffectMode(0);

    PutColour(&quad->r0, near_colour);
    PutColour(&quad->r1, near_colour);
    PutColour(&quad->r2, far_colour);
    PutColour(&quad->r3, far_colour);
    // u runs along the length, v across it.
    const auto u0 = static_cast<uint8_t>(u), u1 = static_cast<uint8_t>(u + texture_width - 1);
    const auto v0 = static_cast<uint8_t>(v), v1 = static_cast<uint8_t>(v + texture_height - 1);
    // Corners 0 and 1 share the near edge, so they share u0 and differ in v. With u = 0 and a
    // texture width of 64, the far edge gets 63.
    quad->u0 = u0, quad->v0 = v0;
    quad->u1 = u0, quad->v1 = v1;
    quad->u2 = u1, quad->v2 = v0;
    quad->u3 = u1, quad->v3 = v1;
    quad->clut = static_cast<uint16_t>(clut);
    quad->tpage = BlendedPage(g_FieldFxSpriteParams.tpage, mode);
    if (mode != kFieldFxOpaque) SetSemiTrans(quad, 1);
    AddPrim(entry, quad);
}

// The apex sits at `position` and the base lies `length` away along local z, `width` across. The
// colours go to the apex, the left and the right corner in that order.
void FieldFx_DrawRotatedTriangle(const GteShortVector* position, const GteRotation* rotation, int32_t length,
                                 int32_t width, const RenderColor* color0, const RenderColor* color1,
                                 const RenderColor* color2, int32_t intensity, int32_t mode) {
    auto* triangle = reinterpret_cast<POLY_G3*>(FieldFx_ReservePackets(kTriangleBytes));
    if (triangle == nullptr) return;
    const RenderColor colours[3] = {FieldFx_ScaledColor(color0, intensity), FieldFx_ScaledColor(color1, intensity),
                                    FieldFx_ScaledColor(color2, intensity)};
    const auto half = static_cast<int16_t>(width / 2);
    const auto far = static_cast<int16_t>(length);
    const GteShortVector apex{0, 0, 0, 0};
    const GteShortVector left{static_cast<int16_t>(-half), 0, far, 0};
    const GteShortVector right{half, 0, far, 0};

    OT_TYPE* entry = ProjectTurnedTriple(position, rotation, &apex, &left, &right);
    if (entry == nullptr) return;
    std::memset(triangle, 0, sizeof *triangle);
    SetPolyG3(triangle);
    Lumo_GteStoreSxyTo(kGteSxy0, &triangle->x0);
    Lumo_GteStoreSxyTo(kGteSxy1, &triangle->x1);
    Lumo_GteStoreSxyTo(kGteSxy2, &triangle->x2);
    Lumo_GteSetPgxpEffectMode(0);
    PutColour(&triangle->r0, colours[0]);
    PutColour(&triangle->r1, colours[1]);
    PutColour(&triangle->r2, colours[2]);
    // This packet has no page word of its own, so the blend rate can't be stored in it and goes
    // through the link helper instead.
    FieldFx_LinkBlendedPacket(entry, triangle, mode);
}

// Draws `count` quads through `count` + 1 points, so `points` must hold one more than `count`. It
// works in two passes: the first projects every point through the camera, the second builds an
// edge across the path at each point. That edge closes one quad and opens the next, so neighbours
// share their corners exactly.
void FieldFx_DrawTexturedRibbon(const GteShortVector* points, int16_t count, int32_t width, int32_t u, int32_t v,
                                int32_t du, int32_t height, int32_t tpage, int32_t clut, int32_t scale,
                                const RenderColor* color0, const RenderColor* color1, int32_t mode) {
    // More quads than the packet buffer holds can never be drawn.
    if (count <= 0 || count > kMaxRibbonPoints) return;
    auto* quads = reinterpret_cast<POLY_GT4*>(FieldFx_ReservePackets(count * kTexturedQuadBytes));
    if (quads == nullptr) return;
    const GteMatrix* view = FieldFx_CameraView();
    if (view == nullptr) return;
    const RenderColor first = FieldFx_ScaledColor(color0, scale);
    const RenderColor last = FieldFx_ScaledColor(color1, scale);
    const auto half = static_cast<int16_t>(width / 2);
    // Only x is set; the turn built for each point swings this pair across the path.
    const GteShortVector edges[2] = {{half, 0, 0, 0}, {static_cast<int16_t>(-half), 0, 0, 0}};
    const uint16_t page = BlendedPage(tpage, mode);
    const auto top = static_cast<uint8_t>(v), bottom = static_cast<uint8_t>(v + height);

    // One projection of a point gives its screen word, its depth and (in
    // MAC1-3) its view-space position; each point is projected once and
    // serves both segments it belongs to.
    struct Projected {
        int32_t sx, sy, sz;
        int32_t at[3];
    };
    const auto project = [](const GteShortVector& p) {
        Lumo_GteLdv0(&p);
        Lumo_GteCommand(kGteRtps);
        const uint32_t word = Lumo_GteDataRead(kGteSxy2);
        // Casting each half to int16_t restores its sign before it widens, so points left of or
        // above the screen stay negative.
        Projected out{static_cast<int16_t>(word & 0xFFFF), static_cast<int16_t>(word >> 16),
                      static_cast<int32_t>(Lumo_GteDataRead(kGteSz3) & 0xFFFF),
                      {static_cast<int32_t>(Lumo_GteDataRead(kGteMac1)),
                       static_cast<int32_t>(Lumo_GteDataRead(kGteMac1 + 1)),
                       static_cast<int32_t>(Lumo_GteDataRead(kGteMac1 + 2))}};
        return out;
    };

    Lumo_GteSetPgxpEffectMode(1);
    // Every point through the camera's view first, the view loaded once: the
    // edges below turn the geometry unit away from it.
    Projected projected[kMaxRibbonPoints + 1];
    SetRotMatrix(view);
    SetTransMatrix(view);
    for (int32_t i = 0; i <= count; ++i) projected[i] = project(points[i]);
    int32_t angle = 0;
    // Holds the entry of the point where the unfinished quad began. It is non-null whenever i > 0,
    // since a null entry leaves the loop.
    OT_TYPE* previous_entry = nullptr;
    for (int32_t i = 0; i <= count; ++i) {
        const Projected& here = projected[i];
        OT_TYPE* entry = FieldFx_OrderingEntry(FieldFx_DepthEntry(here.sz));
        // The quad that would end here is dropped with the rest.
        if (entry == nullptr) break;
        if (i < count) {
            const Projected& next = projected[i + 1];
            // The last point keeps the last segment's angle.
            angle = ratan2(next.sy - here.sy, next.sx - here.sx);
        }
        // The edge pair lies across the segment's screen direction, at the
        // point's place in view space.
        const int32_t across = angle + kQuarterTurn;
        const int32_t c = rcos(across), s = rsin(across);
        GteMatrix turn{};
        turn.m[0][0] = static_cast<int16_t>(c);
        turn.m[0][1] = static_cast<int16_t>(-s);
        turn.m[1][0] = static_cast<int16_t>(s);
        turn.m[1][1] = static_cast<int16_t>(c);
        turn.m[2][2] = kOne;
        // The point is already in view space, so using it as the translation puts the edge there
        // without the camera's rotation, and the ribbon stays turned to the screen.
        turn.t[0] = here.at[0];
        turn.t[1] = here.at[1];
        turn.t[2] = here.at[2];
        SetRotMatrix(&turn);
        SetTransMatrix(&turn);
        // After these two projections SXY1 holds the first edge point and SXY2 the second, and
        // both the opening and the closing quad read them.
        Lumo_GteLdv0(&edges[0]);
        Lumo_GteCommand(kGteRtps);
        Lumo_GteLdv0(&edges[1]);
        Lumo_GteCommand(kGteRtps);

        // The end point takes color1 directly, with no blend.
        RenderColor colour = last;
        if (i < count) {
            // The coprocessor's colour average (GPF then GPL, unshifted):
            // both products summed whole, the byte of the sum >> 12.
            const int32_t w = i * kOne / count;
            const auto mix = [w](uint8_t a, uint8_t b) {
                return static_cast<uint8_t>((a * (kOne - w) + b * w) >> 12);
            };
            colour = {mix(first.r, last.r), mix(first.g, last.g), mix(first.b, last.b)};
        }
        // With du = 64 and 4 segments, u steps by 0, 16, 32, 48 and 64 from its start. The product
        // is divided last, so rounding doesn't add up along the ribbon.
        const auto point_u = static_cast<uint8_t>(i < count ? u + i * du / count : u + du);

        // Opens quad i with its first edge only. It is not linked yet, because its other two
        // corners come from the next point.
        if (i < count) {
            POLY_GT4* quad = &quads[i];
            std::memset(quad, 0, sizeof *quad);
            SetPolyGT4(quad);
            if (mode != kFieldFxOpaque) SetSemiTrans(quad, 1);
            Lumo_GteStoreSxyTo(kGteSxy1, &quad->x0);
            Lumo_GteStoreSxyTo(kGteSxy2, &quad->x1);
            PutColour(&quad->r0, colour);
            PutColour(&quad->r1, colour);
            quad->u0 = point_u, quad->v0 = top;
            quad->u1 = point_u, quad->v1 = bottom;
            quad->clut = static_cast<uint16_t>(clut);
            quad->tpage = page;
        }
        // Completes the quad opened one step earlier and only now links it, so a half-filled
        // packet never enters the table. It sorts by the depth of its starting point.
        if (i > 0) {
            POLY_GT4* quad = &quads[i - 1];
            Lumo_GteStoreSxyTo(kGteSxy1, &quad->x2);
            Lumo_GteStoreSxyTo(kGteSxy2, &quad->x3);
            PutColour(&quad->r2, colour);
            PutColour(&quad->r3, colour);
            quad->u2 = point_u, quad->v2 = top;
            quad->u3 = point_u, quad->v3 = bottom;
            AddPrim(previous_entry, quad);
        }
        previous_entry = entry;
    }
    Lumo_GteSetPgxpEffectMode(0);
}

// Draws one of six table shapes as a set of quads that all show the same texture cell. The number
// of quads and their corners come from tables indexed by shape.
void FieldFx_DrawShapeQuads(const GteShortVector* position, const GteRotation* rotation, int32_t scale_x,
                            int32_t scale_y, int32_t texture, int32_t clut, int32_t page, int32_t intensity,
                            const RenderColor* color) {
    const RenderEffectParameters& params = g_FieldFxSpriteParams;
    // The shape table has six shapes; any other draws nothing.
    if (params.parameter0A >= kShapes) return;
    const int32_t shape = params.parameter0A;
    const int32_t count = g_FieldFxStripPacketCounts[shape];
    auto* quads = reinterpret_cast<POLY_FT4*>(FieldFx_ReservePackets(count * kSpriteQuadBytes));
    if (quads == nullptr) return;
    const RenderColor colour = SpriteColour(color, intensity);
    int32_t u = 0, v = 0;
    SpriteCell(texture, &u, &v);
    // Moves to cells 96 texels lower while the flag is set. It is added after SpriteCell, so it
    // stacks with the shift made there.
    if (params.palette == kAltSheetPalette && g_FieldFxAltPaletteFlag != 0) v += kAltSheetDrop;
    // The table corners suit a 16-texel cell: an extent of 32 doubles the scale. The division is
    // whole, so an extent of 24 counts as 16.
    const GteVector scale{scale_x * (params.extent_x / 16), scale_y * (params.extent_y / 16), kOne, 0};

    Lumo_GteSetPgxpEffectMode(1);
    // Here the camera's turn is composed only when pad is exactly 1.
    if (!FieldFx_PlaceLocalShape(position, rotation, &scale, rotation != nullptr && rotation->pad == 1)) {
        Lumo_GteSetPgxpEffectMode(0);
        return;
    }
    for (int32_t q = 0; q < count; ++q) {
        const int16_t(*xy)[2] = g_FieldFxShapeVertexTable[shape][q];
        const GteShortVector corners[4] = {{xy[0][0], xy[0][1], 0, 0},
                                           {xy[1][0], xy[1][1], 0, 0},
                                           {xy[2][0], xy[2][1], 0, 0},
                                           {xy[3][0], xy[3][1], 0, 0}};
        POLY_FT4* quad = &quads[q];
        Lumo_GteLdv3(&corners[0], &corners[1], &corners[2]);
        Lumo_GteCommand(kGteRtpt);
        // A zero MAC0 ends the shape, while an invalid entry further down leaves out just the one
        // quad.
        if (Lumo_GteDataRead(kGteMac0) == 0) break;
        // Taken before the fourth corner is projected, since that replaces SZ3.
        OT_TYPE* entry = FieldFx_OrderingEntry(FieldFx_DepthEntry(DepthOfThirdVertex()));
        std::memset(quad, 0, sizeof *quad);
        SetPolyFT4(quad);
        Lumo_GteStoreSxyTo(kGteSxy0, &quad->x0);
        Lumo_GteStoreSxyTo(kGteSxy1, &quad->x1);
        Lumo_GteStoreSxyTo(kGteSxy2, &quad->x2);
        Lumo_GteLdv0(&corners[3]);
        Lumo_GteCommand(kGteRtps);
        Lumo_GteStoreSxyTo(kGteSxy2, &quad->x3);
        PutColour(&quad->r0, colour);
        // Each quad gets the same texture corners, so any mirroring comes from the order of the
        // corners in the vertex table.
        PutCellCorners(quad, u, v);
        quad->clut = static_cast<uint16_t>(clut);
        quad->tpage = BlendedPage(params.tpage, page);
        if (page != kFieldFxOpaque) SetSemiTrans(quad, 1);
        if (entry != nullptr) AddPrim(entry, quad);
    }
    Lumo_GteSetPgxpEffectMode(0);
}

// Projects only the sprite's centre, then builds an upright rectangle around it in screen pixels.
// `pull` slides that centre toward the middle of the screen, from 0 for none to 2048 for all the
// way.
void FieldFx_DrawPulledSprite(const GteShortVector* position, int32_t scale_x, int32_t scale_y, int32_t texture,
                              int32_t clut, int32_t page, int32_t intensity, const RenderColor* color, int32_t pull) {
    auto* quad = reinterpret_cast<POLY_FT4*>(FieldFx_ReservePackets(kSpriteQuadBytes));
    if (quad == nullptr) return;
    const RenderEffectParameters& params = g_FieldFxSpriteParams;
    const RenderColor colour = SpriteColour(color, intensity);
    int32_t u = 0, v = 0;
    SpriteCell(texture, &u, &v);

    Lumo_GteSetPgxpEffectMode(1);
    if (!FieldFx_LoadCameraView()) {
        Lumo_GteSetPgxpEffectMode(0);
        return;
    }
    Lumo_GteLdv0(position);
    Lumo_GteCommand(kGteRtps);
    const uint32_t word = Lumo_GteDataRead(kGteSxy2);
    const int32_t sz = static_cast<int32_t>(Lumo_GteDataRead(kGteSz3) & 0xFFFF);
    float px = 0, py = 0, pw = 0;
    // Must follow the RTPS directly, as it reports the last projected vertex. When it has none,
    // the sprite keeps its integer corners only.
    const bool precise = Lumo_GteGetLastPgxpVertex(&px, &py, &pw) != 0;
    GteShortVector at{static_cast<int16_t>(word & 0xFFFF), static_cast<int16_t>(word >> 16), 0, 0};
    double fx = px, fy = py;
    if (pull != 0) {
        const GteShortVector centre{kScreenCentreX, kScreenCentreY, 0, 0};
        GteShortVector pulled{};
        // The weights add up to 4096. With a pull of 1024 both are 2048, so x = 40 moves to (40 +
        // 160) / 2 = 100.
        LoadAverageShort12(&at, &centre, kOne - 2 * pull, 2 * pull, &pulled);
        at = pulled;
        // The float centre moves by the same fraction, 1024 / 2048 = 0.5, so it also goes from 40
        // to 100 and the two sets of corners agree.
        const double t = static_cast<double>(pull) / kPullFull;
        fx += (kScreenCentreX - fx) * t;
        fy += (kScreenCentreY - fy) * t;
    }
    // No perspective: the sprite keeps its size in pixels at any depth.
    const int32_t half_w = params.extent_x * scale_x / 8192, half_h = params.extent_y * scale_y / 8192;
    std::memset(quad, 0, sizeof *quad);
    SetPolyFT4(quad);
    const auto left = static_cast<int16_t>(at.vx - half_w), right = static_cast<int16_t>(at.vx + half_w);
    const auto top = static_cast<int16_t>(at.vy - half_h), bottom = static_cast<int16_t>(at.vy + half_h);
    quad->x0 = left, quad->y0 = top;
    quad->x1 = right, quad->y1 = top;
    quad->x2 = left, quad->y2 = bottom;
    quad->x3 = right, quad->y3 = bottom;
    // These corners skip the rounding of the centre and the half sizes. They all share the
    // centre's w, since the sprite lies flat to the screen.
    if (precise) {
        const double fw = params.extent_x * static_cast<double>(scale_x) / 8192.0;
        const double fh = params.extent_y * static_cast<double>(scale_y) / 8192.0;
        const struct {
            int16_t* xy;
            double x, y;
        } corners[4] = {{&quad->x0, fx - fw, fy - fh},
                        {&quad->x1, fx + fw, fy - fh},
                        {&quad->x2, fx - fw, fy + fh},
                        {&quad->x3, fx + fw, fy + fh}};
        for (const auto& c : corners)
            Lumo_GteStorePgxpVertex(c.xy, Word(c.xy), static_cast<float>(c.x), static_cast<float>(c.y), pw);
    }
    Lumo_GteSetPgxpEffectMode(0);

    PutColour(&quad->r0, colour);
    PutCellCorners(quad, u, v);
    quad->clut = static_cast<uint16_t>(clut);
    quad->tpage = BlendedPage(params.tpage, page);
    if (page != kFieldFxOpaque) SetSemiTrans(quad, 1);
    // A pulled sprite sorts at a fixed entry whatever its depth; without a pull it sorts by the
    // projected point.
    OT_TYPE* entry = FieldFx_OrderingEntry(pull != 0 ? kPulledEntry : FieldFx_DepthEntry(sz));
    if (entry != nullptr) AddPrim(entry, quad);
}
