// Effect sprites drawn from the shared glow-sprite state: the state setters,
// glow sprites and shaded quads under a placement, oriented sprites,
// billboards, and shaded rings with the ring geometry they draw.
#include "fieldfx/glow_sprites.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "fieldfx/effect_packets.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/glow_sprite_draw.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"

namespace {

// Sizes double as the amount reserved and the amount the packet offset moves, so they must match
// the structs. A ring segment is a 48-byte quad with a 24-byte page packet behind it, 72 in all.
constexpr int32_t kTexturedQuadBytes = static_cast<int32_t>(sizeof(POLY_FT4));
constexpr int32_t kShadedQuadBytes = static_cast<int32_t>(sizeof(POLY_G4));
constexpr int32_t kRingSegmentBytes = static_cast<int32_t>(sizeof(POLY_G4) + sizeof(DR_TPAGE));
static_assert(kTexturedQuadBytes == 56 && kShadedQuadBytes == 48 && kRingSegmentBytes == 72);

// Geometry-unit command words: RTPS projects one vertex, RTPT three, AVSZ3 averages three depths.
// The numbers 7 and 14 are data registers, while 26 is a control register and needs the control
// read.
constexpr unsigned kGteRtps = 0x180001;
constexpr unsigned kGteRtpt = 0x280030;
constexpr unsigned kGteAvsz3 = 0x158002D;
constexpr unsigned kGteOtz = 7;
constexpr unsigned kGteSxy2 = 14;
constexpr unsigned kGteProjectionDistance = 26;

struct TexturePreset {
    uint16_t page_x, page_y, clut_x, clut_y;
    uint8_t v_base;
};
constexpr TexturePreset kPresets[4] = {
    {832, 256, 0, 471, 0},
    {832, 352, 0, 475, 96},
    {832, 256, 0, 470, 0},
    {896, 256, 0, 456, 0},
};

// The page word is cached and copied into textured packets, so each setter that changes the colour
// mode, blend rate or page position has to end here, or sprites keep the old page.
uint16_t RebuildPageWord() {
    g_FieldFxSpriteTpageValue =
        GetTPage(g_FieldFxSpriteColorMode, g_FieldFxSpriteBlendRate, g_FieldFxSpriteTpageX, g_FieldFxSpriteTpageY);
    return g_FieldFxSpriteTpageValue;
}

// Loads the placement into the geometry unit: mode 0 places it in the world
// through the camera's view; any other mode keeps its rotation (already
// relative to the screen) and moves only its translation into view space,
// writing that back for the caller.
bool LoadPlacement(GteMatrix* placement, uint8_t mode) {
    const GteMatrix* view = FieldFx_CameraView();
    if (view == nullptr || placement == nullptr) return false;
    GteMatrix placed{};
    CompMatrix(view, placement, &placed);
    // With a nonzero mode the caller's translation is overwritten by its view-space value. Passing
    // the same matrix again without resetting the translation would apply the view twice.
    if (mode != 0) {
        for (int i = 0; i < 3; ++i) placement->t[i] = placed.t[i];
        placed = *placement;
    }
    // Loaded last, because CompMatrix itself uses the geometry unit's rotation registers and would
    // overwrite a matrix set before it.
    SetRotMatrix(&placed);
    SetTransMatrix(&placed);
    return true;
}

// Projects the first three cell corners into the packet's first three screen
// words and returns their average depth (the GTE's OTZ).
int32_t ProjectFirstThree(int16_t* xy0, int16_t* xy1, int16_t* xy2) {
    // RTPT leaves the three screen positions in data registers 12 to 14. They and the average have
    // to be read before ProjectFourth, whose RTPS shifts the same queues. The fourth corner
    // therefore has no part in the sorting depth.
    Lumo_GteLdv3(&g_FieldFxCellQuad[0], &g_FieldFxCellQuad[1], &g_FieldFxCellQuad[2]);
    Lumo_GteCommand(kGteRtpt);
    Lumo_GteStoreSxyTo(12, xy0);
    Lumo_GteStoreSxyTo(13, xy1);
    Lumo_GteStoreSxyTo(14, xy2);
    Lumo_GteCommand(kGteAvsz3);
    return static_cast<int32_t>(Lumo_GteDataRead(kGteOtz) & 0xFFFF);
}

// RTPS pushes its result in at the end of the screen queue, so the fourth corner is read from
// register 14, where the third one stood before. The matrices from the placement step must still
// be loaded.
void ProjectFourth(int16_t* xy3) {
    Lumo_GteLdv0(&g_FieldFxCellQuad[3]);
    Lumo_GteCommand(kGteRtps);
    Lumo_GteStoreSxyTo(kGteSxy2, xy3);
}

void SetColor(POLY_FT4* q, const RenderColor& c) {
    q->r0 = c.r;
    q->g0 = c.g;
    q->b0 = c.b;
}

// Corners run top-left, top-right, bottom-left, bottom-right, the order of g_FieldFxCellQuad.
// Flipping swaps only texel edges, so the shape on screen stays put: flip 1 gives corner 0 the
// right-hand u, and flip 3 turns the image by half a turn.
void SetTexture(POLY_FT4* q, const FieldFxCellTexture& t, int flip) {
    uint8_t left = t.u0, right = t.u1, top = t.v0, bottom = t.v1;
    if (flip & 1) std::swap(left, right);
    if (flip & 2) std::swap(top, bottom);
    q->u0 = left, q->v0 = top;
    q->u1 = right, q->v1 = top;
    q->u2 = left, q->v2 = bottom;
    q->u3 = right, q->v3 = bottom;
    q->clut = t.clut;
    q->tpage = g_FieldFxSpriteTpageValue;
    q->pad1 = q->pad2 = 0;
}

void SetGouraud(POLY_G4* q, int k, const RenderColor& c) {
    // Each corner takes eight bytes, four of colour and four of position, so corner 2's colour
    // starts 16 bytes after r0. For corner 0 the fourth byte is the packet's code, which must
    // survive along with its semi-transparency bit.
    uint8_t* at = &q->r0 + 8 * k;
    at[0] = c.r;
    at[1] = c.g;
    at[2] = c.b;
    // The spare byte after each later colour is cleared so no stale buffer
    // byte reaches the graphics unit.
    if (k > 0) at[3] = 0;
}

// The corner's whole-pixel position must already be in xy, since it is packed as the key that goes
// with the float position: x in the low half, y in the high half. For (-2, 3) the word is
// 0x0003FFFE.
void StoreCorner(int16_t* xy, double x, double y, float w) {
    const uint32_t word = static_cast<uint16_t>(xy[0]) | static_cast<uint32_t>(static_cast<uint16_t>(xy[1])) << 16;
    Lumo_GteStorePgxpVertex(xy, word, static_cast<float>(x), static_cast<float>(y), w);
}

}  // namespace

FieldFxCellTexture FieldFx_CellTexture(uint8_t cell, uint8_t clut, uint8_t v_base) {
    FieldFxCellTexture t{};
    // The low four bits of the cell pick a column and the high four a row on a 16-texel grid; the
    // cast drops the row bits from u. Cell 0x23 with v_base 96 starts at u 48, v 128, and a
    // 16-texel cell ends at u 63, because the stored extents are size minus one.
    t.u0 = static_cast<uint8_t>(cell * 16);
    t.v0 = static_cast<uint8_t>((cell & 0xF0) + v_base);
    t.u1 = static_cast<uint8_t>(t.u0 + g_FieldFxSpriteCellUMax);
    t.v1 = static_cast<uint8_t>(t.v0 + g_FieldFxSpriteCellVExtent);
    // The CLUT byte steps through 16-colour palettes, sixteen to a line. Byte 37 gives 80 pixels
    // right (5 * 16) and two lines down from the block's origin.
    t.clut = GetClut(g_FieldFxSpriteClutX + (clut % 16) * 16, g_FieldFxSpriteClutY + clut / 16);
    return t;
}

void FieldFx_SetSpriteQuad(POLY_FT4* q, const RenderColor& color, const FieldFxCellTexture& texture, int flip) {
    // SetPolyFT4 writes the whole code byte, so it must precede SetSemiTrans, which changes one
    // bit of it. The later colour and texture writes leave that byte alone.
    SetPolyFT4(q);
    SetSemiTrans(q, g_FieldFxSpriteSemiTrans);
    SetColor(q, color);
    SetTexture(q, texture, flip);
}

// ---- State setters ----

uint16_t FieldFx_SetSpriteTexturePreset(uint8_t preset) {
    // A preset of 4 or more leaves page, CLUT block and v base as they were; the caller still gets
    // the current page word.
    if (preset < 4) {
        const TexturePreset& p = kPresets[preset];
        g_FieldFxSpriteTpageX = p.page_x;
        g_FieldFxSpriteTpageY = p.page_y;
        g_FieldFxSpriteClutX = p.clut_x;
        g_FieldFxSpriteClutY = p.clut_y;
        g_FieldFxSpriteCellVBase = p.v_base;
    }
    return RebuildPageWord();
}

void FieldFx_SetSpriteColorMode(int32_t mode) {
    // The argument is a number of colours and the stored value is GetTPage's code: 0 for 4-bit
    // texels, 1 for 8-bit. Other numbers print the message and keep the previous mode.
    if (mode == 16) {
        g_FieldFxSpriteColorMode = 0;
    } else if (mode == 256) {
        g_FieldFxSpriteColorMode = 1;
    } else {
        std::fputs("Wrong Color Mode\n", stderr);
    }
    RebuildPageWord();
}

uint16_t FieldFx_SetSpriteBlendMode(uint8_t mode) {
    g_FieldFxSpriteBlendMode = mode;
    // Mode 0 is opaque. Modes 1 to 4 map to the hardware's blend rates 0 to 3, so mode 2 is rate
    // 1, plain addition. A higher mode is recorded, but the semi-transparency flag and rate keep
    // their earlier values.
    if (mode == 0) {
        g_FieldFxSpriteSemiTrans = 0;
        g_FieldFxSpriteBlendRate = 0;
    } else if (mode <= 4) {
        g_FieldFxSpriteSemiTrans = 1;
        g_FieldFxSpriteBlendRate = static_cast<uint8_t>(mode - 1);
    }
    return RebuildPageWord();
}

void FieldFx_SetSpriteCellSize(int32_t width, int32_t height) {
    // Only the low byte of each size counts, which keeps 16 * 255 = 4080 well inside a 16-bit
    // coordinate. A width of 32 gives a u extent of 31 and corners at x -512 and 512, centred on
    // the origin so that a placement turns the cell about its middle.
    const auto w = static_cast<uint8_t>(width), h = static_cast<uint8_t>(height);
    g_FieldFxSpriteCellUMax = static_cast<uint8_t>(w - 1);
    g_FieldFxSpriteCellVExtent = static_cast<uint8_t>(h - 1);
    const auto x = static_cast<int16_t>(16 * w), y = static_cast<int16_t>(16 * h);
    g_FieldFxCellQuad[0] = {static_cast<int16_t>(-x), static_cast<int16_t>(-y), 0, 0};
    g_FieldFxCellQuad[1] = {x, static_cast<int16_t>(-y), 0, 0};
    g_FieldFxCellQuad[2] = {static_cast<int16_t>(-x), y, 0, 0};
    g_FieldFxCellQuad[3] = {x, y, 0, 0};
}

// ---- Sprites under a placement ----

void FieldFx_DrawGlowSprite(const FieldGlowSprite* sprite, GteMatrix* placement, uint8_t mode) {
    if (sprite == nullptr) return;
    // The packet is built where the next bytes would be taken, but they are
    // only taken once it is linked.
    const int32_t before = g_DrawPacketOffset;
    auto* q = static_cast<POLY_FT4*>(static_cast<void*>(FieldFx_ReservePackets(kTexturedQuadBytes)));
    if (q == nullptr) return;
    // Every early return below now leaves the packet space untouched. In exchange, nothing may
    // reserve packets before the offset is advanced at the end, or it would receive these same
    // bytes.
    g_DrawPacketOffset = before;
    if (!LoadPlacement(placement, mode)) return;

    Lumo_GteSetPgxpEffectMode(1);
    const int32_t entry = ProjectFirstThree(&q->x0, &q->x1, &q->x2) + sprite->offset;
    // The average depth plus the sprite's bias picks the ordering entry. Entry 0 is refused too: a
    // depth of 10 with an offset of -10 draws nothing. This exit must also switch the effect mode
    // back off.
    if (entry < 1 || entry >= kFieldFxOrderingEntries) {
        Lumo_GteSetPgxpEffectMode(0);
        return;
    }
    ProjectFourth(&q->x3);
    Lumo_GteSetPgxpEffectMode(0);

    RenderColor color{};
    const RenderColor given{sprite->r, sprite->g, sprite->b};
    // In this struct depth is the colour factor and offset the ordering bias; in the shaded quad
    // depth is the bias instead.
    FieldFx_ScaleColor(sprite->depth, &given, &color);
    FieldFx_SetSpriteQuad(q, color, FieldFx_CellTexture(sprite->cell, sprite->clut, g_FieldFxSpriteCellVBase),
                          sprite->flip);
    OT_TYPE* slot = FieldFx_OrderingEntry(entry);
    if (slot == nullptr) return;
    AddPrim(slot, q);
    g_DrawPacketOffset = before + kTexturedQuadBytes;
}

void FieldFx_DrawShadedQuad(const FieldShadedQuadColors* colors, GteMatrix* placement, uint8_t mode) {
    if (colors == nullptr) return;
    const int32_t before = g_DrawPacketOffset;
    auto* q = static_cast<POLY_G4*>(static_cast<void*>(FieldFx_ReservePackets(kShadedQuadBytes)));
    if (q == nullptr) return;
    // The same build-then-take scheme as FieldFx_DrawGlowSprite: the bytes are only kept once the
    // quad is linked.
    g_DrawPacketOffset = before;
    if (!LoadPlacement(placement, mode)) return;

    Lumo_GteSetPgxpEffectMode(1);
    const int32_t entry = ProjectFirstThree(&q->x0, &q->x1, &q->x2) + colors->depth;
    if (entry < 1 || entry >= kFieldFxOrderingEntries) {
        Lumo_GteSetPgxpEffectMode(0);
        return;
    }
    ProjectFourth(&q->x3);
    Lumo_GteSetPgxpEffectMode(0);

    SetPolyG4(q);
    // A POLY_G4 carries no page word. This sets only the blending flag; the rate is whichever draw
    // mode is in force when the packet is drawn.
    SetSemiTrans(q, g_FieldFxSpriteSemiTrans);
    for (int k = 0; k < 4; ++k) {
        RenderColor c{};
        FieldFx_ScaleColor(colors->brightness, reinterpret_cast<const RenderColor*>(colors->rgb[k]), &c);
        SetGouraud(q, k, c);
    }
    OT_TYPE* slot = FieldFx_OrderingEntry(entry);
    if (slot == nullptr) return;
    AddPrim(slot, q);
    g_DrawPacketOffset = before + kShadedQuadBytes;
}

// ---- Free-standing sprites ----

void FieldFx_DrawOrientedSprite(const FieldOrientedSprite* sprite) {
    if (sprite == nullptr) return;
    auto* q = static_cast<POLY_FT4*>(static_cast<void*>(FieldFx_ReservePackets(kTexturedQuadBytes)));
    if (q == nullptr) return;
    // Position, rotation and scale come from the sprite itself, so this call takes the place of
    // LoadPlacement and must load the matrices before the corners are projected.
    if (!FieldFx_PlaceLocalShape(&sprite->position, &sprite->rotation, &sprite->scale, true)) return;

    Lumo_GteSetPgxpEffectMode(1);
    const int32_t entry = ProjectFirstThree(&q->x0, &q->x1, &q->x2) + sprite->depth;
    ProjectFourth(&q->x3);
    Lumo_GteSetPgxpEffectMode(0);

    RenderColor color{};
    FieldFx_ScaleColor(sprite->brightness, reinterpret_cast<const RenderColor*>(sprite->rgb), &color);
    // The v base is passed as 0, so the preset's v_base does not shift these cells, and no flip is
    // offered.
    FieldFx_SetSpriteQuad(q, color, FieldFx_CellTexture(sprite->cell, sprite->clut, 0), 0);
    // The packet's bytes stay taken when its entry falls outside the table.
    OT_TYPE* slot = FieldFx_OrderingEntry(entry);
    if (slot != nullptr) AddPrim(slot, q);
}

void FieldFx_DrawBillboard(const FieldBillboard* billboard) {
    if (billboard == nullptr) return;
    auto* q = static_cast<POLY_FT4*>(static_cast<void*>(FieldFx_ReservePackets(kTexturedQuadBytes)));
    if (q == nullptr) return;
    if (!FieldFx_LoadCameraView()) return;

    Lumo_GteSetPgxpEffectMode(1);
    int32_t sxy = 0, p = 0, flag = 0;
    // Only the centre is projected; the corners are then laid out in screen space, so the sprite
    // keeps facing the viewer.
    const int32_t otz = RotTransPers(&billboard->position, &sxy, &p, &flag);
    float px = 0, py = 0, pw = 0;
    // Has to follow the projection directly, since it fetches the float result of the last vertex
    // projected.
    const bool precise = Lumo_GteGetLastPgxpVertex(&px, &py, &pw) != 0;
    Lumo_GteSetPgxpEffectMode(0);

    const int32_t h = static_cast<int32_t>(Lumo_GteCtrlRead(kGteProjectionDistance) & 0xFFFF);
    // RotTransPers returns a quarter of the depth, so 4 * otz brings it back to full scale, less
    // the lost low bits.
    const int32_t divisor = h + 4 * otz;
    if (divisor == 0) return;
    // Products wrap at 32 bits as the console's multiplies do.
    auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    // Scale 4096 is one. With a u extent of 31, scale 4096, h 512 and otz 128, size_w is 31 and
    // half_w is 31 * 16 * 512 / 1024 = 248 pixels. The divisions truncate, so order matters to the
    // result.
    const int32_t size_w = wrap(int64_t(g_FieldFxSpriteCellUMax) * billboard->scaleX) / 4096;
    const int32_t size_h = wrap(int64_t(g_FieldFxSpriteCellVExtent) * billboard->scaleY) / 4096;
    const int32_t half_w = wrap(int64_t(wrap(int64_t(size_w) * 16)) * h) / divisor;
    const int32_t half_h = wrap(int64_t(wrap(int64_t(size_h) * 16)) * h) / divisor;
    // Both halves of the packed word are signed; without the casts a centre left of or above the
    // screen origin would land far to the other side.
    const int32_t sx = static_cast<int16_t>(sxy & 0xFFFF);
    const int32_t sy = static_cast<int16_t>(static_cast<uint32_t>(sxy) >> 16);

    const int32_t dx[4] = {-half_w, half_w, -half_w, half_w};
    const int32_t dy[4] = {-half_h, -half_h, half_h, half_h};
    const int32_t angle = billboard->angle;
    const int32_t c = rcos(angle), s = rsin(angle);
    int16_t* xy[4] = {&q->x0, &q->x1, &q->x2, &q->x3};
    for (int k = 0; k < 4; ++k) {
        int32_t x = dx[k], y = dy[k];
        // A full turn is 4096 and sines are scaled by 4096, hence the shift by 12. At angle 1024
        // the corner (-10, -20) becomes (20, -10), a clockwise quarter turn on screen.
        if (angle != 0) {
            x = (dx[k] * c - dy[k] * s) >> 12;
            y = (dx[k] * s + dy[k] * c) >> 12;
        }
        xy[k][0] = static_cast<int16_t>(sx + x);
        xy[k][1] = static_cast<int16_t>(sy + y);
    }

    RenderColor color{};
    FieldFx_ScaleColor(billboard->brightness, reinterpret_cast<const RenderColor*>(billboard->rgb), &color);
    FieldFxCellTexture texture = FieldFx_CellTexture(billboard->cell, billboard->clut, 0);
    // The rectangle is inset by one texel at its top-left.
    texture.u0 = static_cast<uint8_t>(texture.u0 + 1);
    texture.v0 = static_cast<uint8_t>(texture.v0 + 1);
    FieldFx_SetSpriteQuad(q, color, texture, 0);

    // Runs after the whole-pixel corners are stored, because StoreCorner reads them back. Here pw
    // is used as the depth directly, with no factor of 4. Without a float centre the integer
    // corners stand alone.
    const double precise_divisor = h + static_cast<double>(pw);
    if (precise && precise_divisor != 0) {
        // The same size rule on the float depth and position.
        const double fw = size_w * 16.0 * h / precise_divisor;
        const double fh = size_h * 16.0 * h / precise_divisor;
        const double fdx[4] = {-fw, fw, -fw, fw};
        const double fdy[4] = {-fh, -fh, fh, fh};
        Lumo_GteSetPgxpEffectMode(1);
        for (int k = 0; k < 4; ++k) {
            double x = fdx[k], y = fdy[k];
            if (angle != 0) {
                x = (fdx[k] * c - fdy[k] * s) / 4096.0;
                y = (fdx[k] * s + fdy[k] * c) / 4096.0;
            }
            StoreCorner(xy[k], px + x, py + y, pw);
        }
        Lumo_GteSetPgxpEffectMode(0);
    }

    OT_TYPE* slot = FieldFx_OrderingEntry(otz + billboard->depth);
    if (slot != nullptr) AddPrim(slot, q);
}

// ---- Rings ----

int32_t FieldFx_BuildRingGeometry(FieldRingGeometry* ring) {
    if (ring == nullptr) return 0;
    const int32_t count = ring->mode;
    if (count == 0) return 0;
    // The step is rounded down. Eight points are 512 apart; twelve are 341 apart and reach 4092
    // rather than 4096, so the closing segment is slightly longer.
    const int32_t step = 4096 / count;
    // The extent1 circle is stored first and the extent0 circle after it, so source needs room for
    // twice count points. FieldFx_DrawShadedRing relies on this layout. Point 0 of each circle
    // lies at (0, radius), since the sine fills x.
    const int32_t radii[2] = {ring->extent1, ring->extent0};
    for (int circle = 0; circle < 2; ++circle) {
        for (int32_t k = 0; k < count; ++k) {
            const int32_t angle = k * step;
            GteShortVector& out = ring->source[circle * count + k];
            out.vx = static_cast<int16_t>((rsin(angle) * radii[circle]) >> 12);
            out.vy = static_cast<int16_t>((rcos(angle) * radii[circle]) >> 12);
            out.vz = 0;
        }
    }
    return count;
}

void FieldFx_DrawShadedRing(const FieldShadedRing* ring, GteMatrix* placement, uint8_t mode) {
    if (ring == nullptr) return;
    const int32_t count = ring->mode;
    if (count == 0 || ring->source == nullptr) return;
    // Space for all segments is taken at once and not handed back, even if the placement fails or
    // single segments are dropped.
    uint8_t* packets = FieldFx_ReservePackets(kRingSegmentBytes * count);
    if (packets == nullptr) return;
    if (!LoadPlacement(placement, mode)) return;

    RenderColor outer{}, inner{};
    FieldFx_ScaleColor(ring->intensity, &ring->color1, &outer);
    FieldFx_ScaleColor(ring->intensity, &ring->color0, &inner);
    const GteShortVector* out_circle = ring->source;
    // The second circle is found by count alone, so mode must equal the count the points were
    // built with. The first circle takes color1, the second color0.
    const GteShortVector* in_circle = ring->source + count;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* at = packets + kRingSegmentBytes * i;
        auto* q = static_cast<POLY_G4*>(static_cast<void*>(at));
        auto* page = static_cast<DR_TPAGE*>(static_cast<void*>(at + kShadedQuadBytes));
        // The wrap closes the ring: with eight segments, segment 7 joins points 7 and 0.
        const int32_t next = (i + 1) % count;
        int32_t p = 0, flag = 0;
        Lumo_GteSetPgxpEffectMode(1);
        const int32_t otz = RotTransPers4(&out_circle[i], &out_circle[next], &in_circle[i], &in_circle[next],
                                          reinterpret_cast<int32_t*>(&q->x0), reinterpret_cast<int32_t*>(&q->x1),
                                          reinterpret_cast<int32_t*>(&q->x2), reinterpret_cast<int32_t*>(&q->x3), &p,
                                          &flag);
        Lumo_GteSetPgxpEffectMode(0);
        SetPolyG4(q);
        SetSemiTrans(q, g_FieldFxSpriteSemiTrans);
        SetGouraud(q, 0, outer);
        SetGouraud(q, 1, outer);
        SetGouraud(q, 2, inner);
        SetGouraud(q, 3, inner);
        // The blend packet every effect puts in front of a blended packet.
        SetDrawTPage(page, 0, 1, GetTPage(0, g_FieldFxSpriteBlendRate, 0, 0));
        // Each segment is sorted by its own depth, so a tilted ring can pass both behind and in
        // front of other things. A segment outside the table is skipped and the rest still draw.
        OT_TYPE* slot = FieldFx_OrderingEntry(ring->offset + otz);
        if (slot == nullptr) continue;
        // AddPrim links at the front of its entry, so the page packet, added second, is drawn
        // first and sets the blend rate for this quad.
        AddPrim(slot, q);
        AddPrim(slot, page);
    }
}
