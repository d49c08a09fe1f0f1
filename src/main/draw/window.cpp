// The window primitives: colour pair, outline bands, frames, fills, the
// gauge and the merged packets of the battle display.
#include "draw/window.h"

#include <cstdlib>
#include <cstring>

#include "ilka/stats.h"
#include "libetc/libetc.h"
#include "menu/save_state.h"

// Builds window frames, fills and a gauge as GPU packets carved from a shared arena and hung on
// the current ordering entry. A frame goes from the text cursor to the vertex list, then along an
// edge list, where each edge becomes a two-triangle band coloured from the blend pair. AddPrim
// puts a packet at the head of its entry, so what is linked later is drawn earlier; each draw mode
// is therefore linked after the primitives it governs. Cursor, colours and vertices are shared
// globals that must be set before the call.
uint32_t g_DrawBlendColorPair[2];
// Zero means no override; any other value replaces the blend pair while Draw_AllocColorTriGradient
// draws its bands.
int32_t g_DrawGradientBlendColor;
DrawWipeVertex g_DrawVertexList[kDrawWipeVertices];
DrawWipeVertex* g_DrawVertexWritePtr = g_DrawVertexList;
// Vertex pairs in two groups, each ended by 0xFF: top and left edges, then right and bottom. The
// second group is drawn with a negative width, so all four bands grow inwards.
const uint8_t g_WipeRectEdgeList[10] = {0x00, 0x01, 0x00, 0x02, 0xFF, 0x01, 0x03, 0x02, 0x03, 0xFF};
void (*g_DrawWindowObserver)(const DrawWindowCall& call);

namespace {

// VSync(-1) returns the running blank count without waiting for a blank.
int32_t DefaultVBlankCount() { return VSync(-1); }

constexpr uint32_t kSemiTransFlat = 0x22;  // flat triangle, semi-transparent
constexpr uint16_t kTiledPage = 7;         // interior texture: x 448, y 0, 4-bit
constexpr uint16_t kTiledClut = 0x391C;
constexpr int kBandWidth = 2;
constexpr int kFillInset = 2;

// Gauge place and colours (red, green, blue).
constexpr int kGaugeLeft = 229, kGaugeRight = 285, kGaugeSpan = kGaugeRight - kGaugeLeft;
constexpr int kGaugeTopBattle = 170, kGaugeTopField = 177, kGaugeHeight = 3;
constexpr int kGaugeBackX = 221, kGaugeBackYBattle = 166, kGaugeBackYField = 173;
constexpr int kGaugeBackW = 84, kGaugeBackH = 11;
constexpr uint32_t kGaugeBackColour = 0x303030;
struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kFillLeft{0x00, 0x82, 0x36}, kFillRight{0x4A, 0xFF, 0x3B};
constexpr Rgb kRestLeft{0xFF, 0x3D, 0x81}, kRestRight{0x83, 0x13, 0x01};
// The four gauge packets together.
constexpr long kGaugeBytes = 2 * sizeof(RenderGouraudQuad) + sizeof(TilePrim) + sizeof(DrawModePrim);
static_assert(kGaugeBytes == 152);

// Room for a packet of `bytes`: more than that must remain before the
// arena's end, and an arena and an ordering entry must be set.
bool Fits(size_t bytes) {
    if (!g_DrawPacketArenaBase || !g_DrawPacketCursor || !g_DrawOrderingTableEntry) return false;
    return (g_DrawPacketCursor - g_DrawPacketArenaBase) + static_cast<long>(bytes) < kDrawPacketArenaBytes;
}

// The cursor moves on success alone, and the packet comes back zeroed, so fields a caller leaves
// unset are 0. It stays undrawn until it is linked.
template <typename T>
T* Take() {
    if (!Fits(sizeof(T))) return nullptr;
    T* p = reinterpret_cast<T*>(g_DrawPacketCursor);
    std::memset(static_cast<void*>(p), 0, sizeof(T));
    g_DrawPacketCursor += sizeof(T);
    return p;
}

void Link(void* p) { AddPrim(g_DrawOrderingTableEntry, p); }

// A colour word 0x00BBGGRR into a packet's colour bytes, its code kept.
template <typename T>
void SetColour(T* p, uint32_t c) {
    p->r0 = static_cast<uint8_t>(c);
    p->g0 = static_cast<uint8_t>(c >> 8);
    p->b0 = static_cast<uint8_t>(c >> 16);
}

DrawModePrim* TakeDrawMode(int tpage) {
    auto* p = Take<DrawModePrim>();
    if (p) SetDrawTPage(p, 0, 0, tpage);
    return p;
}

void LinkDrawMode(int tpage) {
    if (DrawModePrim* p = TakeDrawMode(tpage)) Link(p);
}

void SetTri(ColorTriPrim* t, uint32_t colour, int x0, int y0, int x1, int y1, int x2, int y2) {
    // Four words follow the tag: colour with code, then three vertices.
    t->len = 4;
    SetColour(t, colour);
    t->code = static_cast<uint8_t>(kSemiTransFlat);
    t->x0 = static_cast<int16_t>(x0), t->y0 = static_cast<int16_t>(y0);
    t->x1 = static_cast<int16_t>(x1), t->y1 = static_cast<int16_t>(y1);
    t->x2 = static_cast<int16_t>(x2), t->y2 = static_cast<int16_t>(y2);
}

void SetVertex(int k, int x, int y) {
    // The vertex holds y before x, hence the swapped order.
    g_DrawVertexList[k] = {static_cast<int16_t>(y), static_cast<int16_t>(x)};
}

// Vertices 0 to 3 of the width x height rectangle at the cursor.
void RectVertices(int32_t width, int32_t height) {
    const int cx = g_TextCursorX, cy = g_TextCursorY;
    SetVertex(0, cx, cy);
    SetVertex(1, cx + width, cy);
    SetVertex(2, cx, cy + height);
    SetVertex(3, cx + width, cy + height);
    g_DrawVertexWritePtr = &g_DrawVertexList[4];
}

// Vertices from a point list; returns its edge list (behind the 0xFF).
const uint8_t* PointVertices(const uint8_t* points) {
    const int cx = g_TextCursorX, cy = g_TextCursorY;
    g_DrawVertexWritePtr = g_DrawVertexList;
    // Points are unsigned byte offsets from the cursor. The end mark is looked for in the x place,
    // so x can reach 254 and y 255.
    while (*points != 0xFF) {
        // Pairs beyond the twelfth are read and dropped.
        if (g_DrawVertexWritePtr < g_DrawVertexList + kDrawWipeVertices) {
            *g_DrawVertexWritePtr++ = {static_cast<int16_t>(cy + points[1]), static_cast<int16_t>(cx + points[0])};
        }
        points += 2;
    }
    return points + 1;
}

void Fill(int32_t width, int32_t height, int32_t pulse) {
    if (auto* t = Take<TilePrim>()) {
        SetTile(t);
        SetSemiTrans(t, 1);
        uint32_t colour = g_DrawColorShaded;
        if (pulse) {
            // A triangle wave between 0 and 64 with a period of 64 blanks.
            const int32_t c = g_DrawWindowVBlankCount();
            // Count 0 gives 64, 31 gives 2, 32 gives 0 and 63 gives 62, so the wave meets itself
            // at 64. The multiplication copies the level into all three channels: 64 becomes
            // 0x404040.
            const int32_t level = (c & 0x20) ? 2 * (c & 0x1F) : 64 - 2 * (c & 0x1F);
            colour = static_cast<uint32_t>(level) * 0x010101u;
        }
        SetColour(t, colour);
        t->x0 = static_cast<int16_t>(g_TextCursorX + kFillInset);
        t->y0 = static_cast<int16_t>(g_TextCursorY + kFillInset);
        t->w = static_cast<int16_t>(width - 2 * kFillInset);
        t->h = static_cast<int16_t>(height - 2 * kFillInset);
        Link(t);
    }
    LinkDrawMode(GetTPage(0, 1, 0, 0));  // add: the fill brightens
}

// Runs before the caller draws or moves the cursor, so the observer gets the position and colours
// the window was asked for with.
void Tell(int32_t kind, int32_t width, int32_t height, int32_t a, int32_t b, const uint8_t* points) {
    if (!g_DrawWindowObserver) return;
    g_DrawWindowObserver({kind, g_TextCursorX, g_TextCursorY, width, height, a, b, points, g_DrawTextDimmed,
                          g_DrawPrimColor, g_DrawColorShaded});
}

// Corners run top left, top right, bottom left, bottom right. The gradient spans the quad's own
// width, however short it is.
void GouraudQuad(int x0, int x1, int y0, int y1, Rgb left, Rgb right) {
    auto* q = Take<RenderGouraudQuad>();
    if (!q) return;
    SetPolyG4(q);
    q->r0 = q->r2 = left.r, q->g0 = q->g2 = left.g, q->b0 = q->b2 = left.b;
    q->r1 = q->r3 = right.r, q->g1 = q->g3 = right.g, q->b1 = q->b3 = right.b;
    q->x0 = q->x2 = static_cast<int16_t>(x0);
    q->x1 = q->x3 = static_cast<int16_t>(x1);
    q->y0 = q->y1 = static_cast<int16_t>(y0);
    q->y2 = q->y3 = static_cast<int16_t>(y1);
    Link(q);
}

}  // namespace

int32_t (*g_DrawWindowVBlankCount)() = DefaultVBlankCount;

// The second colour gives each channel the mean of the other two, rounded down. For 0x804020 red
// is 0x20, green 0x40 and blue 0x80, which gives 0x60, 0x50 and 0x30, stored as 0x305060.
uint32_t Draw_BlendColor(uint32_t colour) {
    const uint32_t c = colour & 0xFFFFFF;
    const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = c >> 16;
    g_DrawBlendColorPair[0] = c;
    g_DrawBlendColorPair[1] = (g + b) / 2 | ((r + b) / 2) << 8 | ((r + g) / 2) << 16;
    return g_DrawBlendColorPair[1];
}

uint32_t Draw_GetBlendColor() { return g_DrawBlendColorPair[0]; }

void Menu_SetSaveSlotBlendBase(int32_t colour) { g_DrawGradientBlendColor = colour; }

// Draws the band along the edge from vertex a to b; the sign of width picks the side it grows to.
// Bit 7 of b is no part of the index: it turns the slant at the B end outwards. Bad indices or
// modes return before arena room is spent.
void Draw_AllocColorRect(int32_t a, int32_t b, int32_t width, int32_t mode) {
    const int ia = a & 0x7F, ib = b & 0x7F;
    if (ia >= kDrawWipeVertices || ib >= kDrawWipeVertices || (mode != 0 && mode != 1)) return;
    auto* pair = Take<ColorTriPair>();
    if (!pair) return;
    const DrawWipeVertex A = g_DrawVertexList[ia], B = g_DrawVertexList[ib];
    uint32_t colour = g_DrawBlendColorPair[mode];
    const bool horizontal = A.y == B.y;
    // Halves each channel; the mask drops the bit shifted in from the channel above. 0x804020
    // becomes 0x402010.
    if (!horizontal) colour = (colour >> 1) & 0x7F7F7F;
    const int w = width < 0 ? -width : width;
    const int s = (b & 0x80) ? w : -w;
    // The inner side is shortened by the band width at both ends so that neighbouring bands meet
    // in a mitre. An edge from (10,20) to (110,20) with width 2 has its inner side from (12,22) to
    // (108,22).
    if (horizontal) {
        SetTri(&pair->first, colour, A.x, A.y, B.x, B.y, A.x + w, A.y + width);
        SetTri(&pair->second, colour, B.x + s, B.y + width, A.x + w, A.y + width, B.x, B.y);
    } else {
        SetTri(&pair->first, colour, A.x, A.y, B.x, B.y, A.x + width, A.y + w);
        SetTri(&pair->second, colour, B.x + width, B.y + s, A.x + width, A.y + w, B.x, B.y);
    }
    // The second triangle at the head, the first behind it.
    Link(&pair->first);
    Link(&pair->second);
}

// The colour and its blend mode go together: pair entry 0 is added, entry 1 subtracted. Mode 0
// adds the first edge group and subtracts the second; mode 1 swaps them. Both draw modes are taken
// before the bands, so the bands cannot use up their room.
void Draw_EmitWipeBar(const uint8_t* edges, int32_t mode) {
    uint8_t* const mark = g_DrawPacketCursor;
    DrawModePrim* first = TakeDrawMode(GetTPage(0, mode + 1, 0, 0));
    DrawModePrim* second = first ? TakeDrawMode(GetTPage(0, 2 - mode, 0, 0)) : nullptr;
    if (!second) {
        // Bands without their blend mode would draw in whatever mode is left.
        g_DrawPacketCursor = mark;
        return;
    }
    const uint8_t* e = edges;
    for (; !(e[0] & 0x80); e += 2) Draw_AllocColorRect(e[0], e[1], kBandWidth, mode);
    Link(first);
    // Steps over the first group's end mark. This group and its mode are linked last, so they are
    // drawn before the first group.
    for (++e; !(e[0] & 0x80); e += 2) Draw_AllocColorRect(e[0], e[1], -kBandWidth, 1 - mode);
    Link(second);
}

void Draw_EmitWipeBarRect(int32_t width, int32_t height, int32_t mode) {
    RectVertices(width, height);
    Draw_EmitWipeBar(g_WipeRectEdgeList, mode);
}

// The point list carries its own edge list behind the end mark, and its indices count the points
// just stored. The first two arguments are ignored.
void Draw_EmitWipeBarPoly(int32_t, int32_t, const uint8_t* points) {
    const uint8_t* edges = PointVertices(points);
    Draw_EmitWipeBar(edges, 0);
}

void Draw_AllocColorGradient(int32_t width, int32_t height, const uint8_t* points, int32_t textured) {
    Tell(kDrawWindowFrame, width, height, textured, 0, points);
    if (points) {
        Draw_EmitWipeBarPoly(0, 0, points);
    } else {
        Draw_EmitWipeBarRect(width, height, 0);
    }
    if (textured) {
        // Drawn newest first: the 32 x 32 window, the interior, then no window.
        if (auto* none = Take<RenderTexWindowPacket>()) {
            const RECT r{0, 0, 0, 0};
            SetTexWindow(none, &r);
            Link(none);
        }
        if (auto* s = Take<RenderSpritePacket>()) {
            SetSprt(s);
            SetColour(s, g_DrawTextDimmed ? g_DrawColorShaded : g_DrawPrimColor);
            s->x0 = static_cast<int16_t>(g_TextCursorX);
            s->y0 = static_cast<int16_t>(g_TextCursorY);
            s->u0 = 0, s->v0 = 0;
            s->clut = kTiledClut;
            s->w = static_cast<int16_t>(width);
            s->h = static_cast<int16_t>(height);
            Link(s);
        }
        // With texture coordinates wrapped to 32 x 32, one sprite of any window size repeats the
        // tile.
        if (auto* tiled = Take<RenderTexWindowPacket>()) {
            const RECT r{0, 0, 32, 32};
            SetTexWindow(tiled, &r);
            Link(tiled);
        }
    }
    // Linked last, so it selects the texture page before the interior is drawn; it is linked for
    // untextured frames too.
    LinkDrawMode(kTiledPage);
}

void Draw_AllocColorTri(int32_t width, int32_t height, int32_t pulse) {
    Tell(kDrawWindowFill, width, height, pulse, 0, nullptr);
    Fill(width, height, pulse);
}

void Draw_AllocColorTriGradient(int32_t width, int32_t height, int32_t mode, int32_t pulse) {
    Tell(kDrawWindowWhole, width, height, mode, pulse, nullptr);
    if (g_DrawGradientBlendColor) Draw_BlendColor(static_cast<uint32_t>(g_DrawGradientBlendColor));
    Draw_EmitWipeBarRect(width, height, mode);
    // Cancels the inset in Fill, so the fill covers the full width x height under the bands as
    // well. The cursor stays two pixels up and left on return.
    g_TextCursorX -= kFillInset;
    g_TextCursorY -= kFillInset;
    Fill(width + 2 * kFillInset, height + 2 * kFillInset, pulse);
    // The pair is rebuilt from the saved colour, not from the one in force before the call.
    if (g_DrawGradientBlendColor) Draw_BlendColor(g_SaveRuntimeState.flat.drawBlendColor);
}

// The gauge is drawn whole or not at all: room for its four packets is checked up front. An early
// return also leaves the text colours untouched.
void Draw_AllocColorQuad(int32_t value, int32_t maximum) {
    if (!g_DrawPacketArenaBase || !g_DrawPacketCursor || !g_DrawOrderingTableEntry) return;
    const long used = g_DrawPacketCursor - g_DrawPacketArenaBase;
    if (used < 0 || used >= kDrawPacketArenaBytes) return;
    if ((reinterpret_cast<uintptr_t>(g_DrawPacketCursor) & 7) != 0) return;
    if (kDrawPacketArenaBytes - used <= kGaugeBytes) return;

    const bool battle = Battle_GetStateFlag1() != 0;
    const int top = battle ? kGaugeTopBattle : kGaugeTopField;
    const int32_t m = value < maximum ? value : maximum;
    int end = kGaugeLeft;
    // Widened: 56 x m overflows 32 bits for the largest counts.
    if (maximum > 0 && m >= 0) end = kGaugeLeft + static_cast<int>(int64_t{kGaugeSpan} * m / maximum);
    GouraudQuad(kGaugeLeft, end, top, top + kGaugeHeight, kFillLeft, kFillRight);
    GouraudQuad(end, kGaugeRight, top, top + kGaugeHeight, kRestLeft, kRestRight);
    // Linked after the two bars, so the backdrop lies beneath them.
    if (auto* t = Take<TilePrim>()) {
        SetTile(t);
        SetSemiTrans(t, 1);
        SetColour(t, kGaugeBackColour);
        t->x0 = kGaugeBackX;
        t->y0 = static_cast<int16_t>(battle ? kGaugeBackYBattle : kGaugeBackYField);
        t->w = kGaugeBackW;
        t->h = kGaugeBackH;
        Link(t);
    }
    LinkDrawMode(GetTPage(0, 0, 0, 0));  // average
    g_DrawPrimColor = 0x808080;
    g_DrawColorShaded = 0x404040;
    g_DrawTextDimmed = 0;
}

// The merge makes one packet of the two, so a single link sets the mode and then draws the sprite.
// Position, size and colour are still zero for the caller to fill in.
void Draw_InitDrawModeSprtPacket(RenderPagedSpritePacket* raw, int32_t tpage) {
    std::memset(static_cast<void*>(raw), 0, sizeof *raw);
    SetDrawTPage(&raw->page, 0, 1, tpage);
    SetSprt(&raw->sprite);
    // Fixed sizes: the merge cannot fail short of a broken build.
    if (MargePrim(&raw->page, &raw->sprite) != 0) std::exit(-1);
}

void Draw_InitDrawModeTilePacket(RenderModeTilePacket* raw, int32_t tpage) {
    std::memset(static_cast<void*>(raw), 0, sizeof *raw);
    SetDrawTPage(&raw->mode, 0, 1, tpage);
    SetTile(&raw->tile);
    if (MargePrim(&raw->mode, &raw->tile) != 0) std::exit(-1);
}
