// The 2D print layer: cursor, colours and the printers that turn letters,
// digits and glyph sprites into packets of the frame's 2D packet arena.
#include "draw/print.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "draw/resident_pack.h"
#include "draw/text_layout.h"
#include "draw/text_rtl.h"
#include "menu/draw_frame.h"
#include "menu/save_state.h"
#include "render/display_offset.h"

int32_t g_TextCursorX;
int32_t g_TextCursorY;
int32_t g_TextCursorStackBottom[2 * kTextCursorStackEntries];
int32_t* g_TextCursorStackPtr = g_TextCursorStackBottom;
uint32_t g_DrawPrimColor = 0x808080;
uint32_t g_DrawColorShaded = 0x404040;
int32_t g_DrawTextDimmed;
int32_t g_DrawTextBoxWidth;
int32_t g_DrawDigitFontTpageClut = 0x395D;
int32_t g_DrawDigitFontBaseTexU = 132;
int32_t g_DrawDigitFontBaseTexV = 164;
uint8_t* g_DrawPacketArenaBase;
uint8_t* g_DrawPacketCursor;
OT_TYPE* g_DrawOrderingTableEntry;
VnTextLine s_DrawLine;
int32_t g_DrawGlyphAdvance;

namespace {

// Where the menu font and the glyph sprites live in video memory.
constexpr uint16_t kMenuFontClut = 0x089C;  // (448, 34)
constexpr int kGlyphPage = 7;               // x 448, y 0
constexpr int kMenuSpaceCode = 15;
constexpr int kSmallCell = 5;  // small-font cells and sign sprites advance 5 px
constexpr int kBlankDigitU = 88, kBlankDigitV = 164;
constexpr int kGlyphMinus = 82, kGlyphPlus = 137;
constexpr int kGlyphGaugeFill = 72, kGlyphGaugeFrame = 73;
constexpr int kGlyphTimeColonWide = 79, kGlyphTimeColonNarrow = 155;
constexpr int kTextMinus = 112;
constexpr int kMinusAdvance = 9;
constexpr int kLineBreakStep = 12;  // new-line escape: y of the saved line + 12
constexpr int kWrappedLineStep = 14;
constexpr int kScreenW = 320, kScreenH = 224;

struct DigitVariant {
    int32_t clut, u, v;
};
constexpr DigitVariant kDigitVariants[2] = {{0x395D, 132, 164}, {0x3A1C, 204, 164}};

// A packet of `bytes` from the arena, or null when it would not end strictly
// below the arena's end (or no arena is chosen).
bool Fits(int32_t bytes) {
    if (!g_DrawPacketArenaBase || !g_DrawPacketCursor || !g_DrawOrderingTableEntry) return false;
    return (g_DrawPacketCursor - g_DrawPacketArenaBase) + bytes < kDrawPacketArenaBytes;
}

template <typename T>
T* Take() {
    T* p = reinterpret_cast<T*>(g_DrawPacketCursor);
    std::memset(p, 0, sizeof(T));
    g_DrawPacketCursor += sizeof(T);
    return p;
}

uint32_t ColorWord() { return g_DrawTextDimmed ? g_DrawColorShaded : g_DrawPrimColor; }

// The colour word with the code byte over its top byte.
template <typename T>
void SetColorWord(T* p) {
    const uint8_t code = p->code;
    const uint32_t c = ColorWord();
    p->r0 = static_cast<uint8_t>(c);
    p->g0 = static_cast<uint8_t>(c >> 8);
    p->b0 = static_cast<uint8_t>(c >> 16);
    p->code = code;
}

uint16_t GlyphPage(const DrawGlyphDescriptor* g) {
    return static_cast<uint16_t>(kGlyphPage | ((g->mode << 7) & 0x180));
}

// A textured quad of w x h at (x, y); texture corners given per corner in the
// order top left, top right, bottom left, bottom right. Caller checked room.
void BuildQuad(int x, int y, int w, int h, const uint8_t (&u)[4], const uint8_t (&v)[4], uint16_t clut,
               uint16_t tpage) {
    auto* q = Take<RenderTexturedQuad>();
    SetPolyFT4(q);
    SetColorWord(q);
    q->x0 = static_cast<int16_t>(x), q->y0 = static_cast<int16_t>(y);
    q->x1 = static_cast<int16_t>(x + w), q->y1 = static_cast<int16_t>(y);
    q->x2 = static_cast<int16_t>(x), q->y2 = static_cast<int16_t>(y + h);
    q->x3 = static_cast<int16_t>(x + w), q->y3 = static_cast<int16_t>(y + h);
    q->u0 = u[0], q->v0 = v[0];
    q->u1 = u[1], q->v1 = v[1];
    q->u2 = u[2], q->v2 = v[2];
    q->u3 = u[3], q->v3 = v[3];
    q->clut = clut;
    q->tpage = tpage;
    AddPrim(g_DrawOrderingTableEntry, q);
}

// An upright texture rectangle u .. u + tw, v .. v + th drawn w x h.
bool Quad(int x, int y, int w, int h, int u, int v, int tw, int th, uint16_t clut, uint16_t tpage) {
    if (!Fits(sizeof(RenderTexturedQuad))) return false;
    const auto u0 = static_cast<uint8_t>(u), u1 = static_cast<uint8_t>(u + tw);
    const auto v0 = static_cast<uint8_t>(v), v1 = static_cast<uint8_t>(v + th);
    BuildQuad(x, y, w, h, {u0, u1, u0, u1}, {v0, v0, v1, v1}, clut, tpage);
    return true;
}

RenderDrawModePacket* DrawMode(uint16_t tpage) {
    if (!Fits(sizeof(RenderDrawModePacket))) return nullptr;
    auto* p = Take<RenderDrawModePacket>();
    SetDrawTPage(p, 0, 0, tpage);
    AddPrim(g_DrawOrderingTableEntry, p);
    return p;
}

int32_t Magnitude(int32_t value) { return value == INT32_MIN ? INT32_MAX : (value < 0 ? -value : value); }

int32_t Pow10(int n) {
    int32_t d = 1;
    while (n-- > 0) d *= 10;
    return d;
}

// `cells` small-font cells of m, leading zeros blank, the last always a digit.
void SmallDigits(int32_t m, int cells) {
    int32_t divisor = Pow10(cells - 1);
    for (int i = 0; i < cells; ++i) {
        const int32_t q = m / divisor;
        Draw_EmitDigitSprite(q == 0 && i < cells - 1 ? -1 : q % 10);
        g_TextCursorX += kSmallCell;
        divisor /= 10;
    }
}

void SmallSign(int glyph) {
    Draw_AllocSprite(glyph);
    g_TextCursorX += kSmallCell;
}

// Menu-font cells of m from `divisor` down, leading zeros as spaces.
void MenuDigits(int32_t m, int32_t divisor, int cells) {
    for (int i = 0; i < cells; ++i) {
        const int32_t q = m / divisor;
        Draw_AllocTexturedQuad(q == 0 && i < cells - 1 ? kMenuSpaceCode : q % 10);
        divisor /= 10;
    }
}

void PrintNumberWidth(int32_t value, int n) {
    if (value >= 0) {
        MenuDigits(value, Pow10(n - 1), n);
    } else {
        const int32_t m = Magnitude(value);
        int cells = n - 1;
        int32_t divisor = Pow10(n - 2);
        while (cells > 0 && divisor > m) {
            Draw_AllocTexturedQuad(kMenuSpaceCode);
            --cells;
            divisor /= 10;
        }
        Draw_PrintTextById(kTextMinus);
        g_TextCursorX += kMinusAdvance;
        if (cells > 0) MenuDigits(m, divisor, cells);
    }
    g_TextCursorX += n;
}

// Moves the cursor to the line below the one saved on top of the stack.
void NewLine() {
    if (g_TextCursorStackPtr == g_TextCursorStackBottom) return;
    g_TextCursorX = g_TextCursorStackPtr[-2];
    g_TextCursorY = g_TextCursorStackPtr[-1] + kLineBreakStep;
}

// Finishes s_DrawLine and emits it at the cursor; the cursor moves by its width.
void EmitLine() {
    const int width = VnText_LineFinish(&s_DrawLine, 1);
    for (uint32_t i = 0; i < s_DrawLine.count && i < static_cast<uint32_t>(kVnTextLineLetters); ++i) {
        if (!Draw_EmitLetter(&s_DrawLine.letter[i])) break;
    }
    g_TextCursorX += width;
}

constexpr uint32_t kToEnd = 0xFFFFFFFFu;

}  // namespace

void Draw_ResetPrintState() {
    g_TextCursorX = g_TextCursorY = 0;
    g_TextCursorStackPtr = g_TextCursorStackBottom;
    Draw_SetColor(0x808080);
    Draw_SetFontVariant(0);
}

// ---- Cursor and colour ----

void Draw_SetCursor(int32_t x, int32_t y) {
    g_TextCursorX = x;
    g_TextCursorY = y;
}

void Draw_OffsetCursor(int32_t x, int32_t y) {
    g_TextCursorX += x;
    g_TextCursorY += y;
}

void Draw_StatePush() {
    if (g_TextCursorStackPtr >= g_TextCursorStackBottom + 2 * kTextCursorStackEntries) return;
    g_TextCursorStackPtr[0] = g_TextCursorX;
    g_TextCursorStackPtr[1] = g_TextCursorY;
    g_TextCursorStackPtr += 2;
}

void Draw_StatePop() {
    if (g_TextCursorStackPtr <= g_TextCursorStackBottom) return;
    g_TextCursorStackPtr -= 2;
    g_TextCursorX = g_TextCursorStackPtr[0];
    g_TextCursorY = g_TextCursorStackPtr[1];
}

void Draw_SetColor(uint32_t value) {
    g_DrawPrimColor = value;
    g_DrawColorShaded = (value >> 1) & 0x7F7F7F;
}

void Draw_SetStatCompareColor(int32_t a, int32_t b) {
    if (a < b) {
        g_DrawPrimColor = 0x408080, g_DrawColorShaded = 0x204040;
    } else if (a > b) {
        g_DrawPrimColor = 0x404080, g_DrawColorShaded = 0x202040;
    } else {
        g_DrawPrimColor = 0x808080, g_DrawColorShaded = 0x404040;
    }
}

void Draw_SetTextDimmed(int32_t value) { g_DrawTextDimmed = value; }

void Draw_SetFontVariant(int32_t variant) {
    const DigitVariant& d = kDigitVariants[variant != 0 ? 1 : 0];
    g_DrawDigitFontTpageClut = d.clut;
    g_DrawDigitFontBaseTexU = d.u;
    g_DrawDigitFontBaseTexV = d.v;
}

int32_t Draw_GetBaseY() { return g_SaveRuntimeState.windows.header.drawBaseY; }

void Draw_SetBaseOffsetPosition(int32_t, int32_t y) { Draw_SetBaseY(0, Draw_GetBaseY() + y); }

// ---- Sprites and letters ----

RenderDrawModePacket* Draw_AllocSprite(int32_t index) {
    const DrawGlyphDescriptor* g = Draw_LookupGlyphDescriptor(index);
    // The sprite and its draw-mode packet are taken together or not at all.
    if (!g || !Fits(sizeof(RenderSpritePacket) + sizeof(RenderDrawModePacket))) return nullptr;
    auto* s = Take<RenderSpritePacket>();
    SetSprt(s);
    SetColorWord(s);
    s->x0 = static_cast<int16_t>(g_TextCursorX);
    s->y0 = static_cast<int16_t>(g_TextCursorY);
    s->u0 = g->u;
    s->v0 = g->v;
    s->clut = g->clut;
    s->w = g->width;
    s->h = g->height;
    AddPrim(g_DrawOrderingTableEntry, s);
    return DrawMode(GlyphPage(g));
}

void Draw_EmitGlyph(int32_t index, int32_t mode) {
    const DrawGlyphDescriptor* g = Draw_LookupGlyphDescriptor(index);
    if (!g) return;
    if (mode != 2) {
        Quad(g_TextCursorX, g_TextCursorY, g->width, g->height, g->u, g->v, g->width, g->height, g->clut,
             GlyphPage(g));
        return;
    }
    if (!Fits(sizeof(RenderTexturedQuad))) return;
    // Turned half a turn: each edge samples from the opposite side.
    const auto l = static_cast<uint8_t>(g->u + g->width - 1), r = static_cast<uint8_t>(g->u - 1);
    const auto t = static_cast<uint8_t>(g->v + g->height - 1), b = static_cast<uint8_t>(g->v - 1);
    BuildQuad(g_TextCursorX, g_TextCursorY, g->width, g->height, {l, r, l, r}, {t, t, b, b}, g->clut,
              GlyphPage(g));
}

void Draw_EmitDigitSprite(int32_t digit) {
    int u = kBlankDigitU, v = kBlankDigitV;
    if (digit >= 0) {
        u = g_DrawDigitFontBaseTexU + kSmallCell * (digit % 10);
        v = g_DrawDigitFontBaseTexV;
    }
    Quad(g_TextCursorX, g_TextCursorY, kSmallCell, 7, u, v, kSmallCell, 7,
         static_cast<uint16_t>(g_DrawDigitFontTpageClut), kGlyphPage);
}

int32_t Draw_EmitLetter(const VnTextLetter* letter) {
    if (letter->page == 15) {
        const int32_t x = g_TextCursorX;
        g_TextCursorX += letter->x;
        const RenderDrawModePacket* p = Draw_AllocSprite(letter->u);
        g_TextCursorX = x;
        return p ? 1 : 0;
    }
    // A squeezed letter is drawn narrower from the full texture width.
    const int w = letter->dw ? letter->dw : letter->w;
    static const uint16_t kMenuFontPage = GetTPage(0, 0, 320, 0);
    return Quad(g_TextCursorX + letter->x, g_TextCursorY + letter->y, w, letter->h, letter->u, letter->v, letter->w,
                letter->h, kMenuFontClut, kMenuFontPage)
               ? 1
               : 0;
}

int32_t Draw_EmitTextItem(const VnTextItem* item) {
    const uint32_t n = item->count < static_cast<uint32_t>(kVnTextItemLetters) ? item->count : kVnTextItemLetters;
    for (uint32_t i = 0; i < n; ++i) {
        if (!Draw_EmitLetter(&item->letter[i])) return 0;
    }
    g_TextCursorX += item->advance;
    return item->advance;
}

int32_t Draw_AllocTexturedQuad(int32_t code) {
    const uint8_t byte = static_cast<uint8_t>(code);
    VnTextItem item;
    VnText_Read(VN_TEXT_MENU, &byte, 1, 1, &item);
    if (item.count == 0) return 0;
    Draw_EmitTextItem(&item);
    return 1;
}

int32_t Draw_TextItem(const uint8_t* text) {
    VnTextItem item;
    const uint32_t n = VnText_Read(VN_TEXT_MENU, text, kToEnd, 1, &item);
    if (item.count) Draw_EmitTextItem(&item);
    return n ? static_cast<int32_t>(n) : 1;
}

// ---- Numbers ----

void Draw_PrintNumberWidth2(int32_t value) { PrintNumberWidth(value, 2); }
void Draw_PrintNumberWidth3(int32_t value) { PrintNumberWidth(value, 3); }
void Draw_PrintNumberWidth4(int32_t value) { PrintNumberWidth(value, 4); }
void Draw_PrintNumberWidth5(int32_t value) { PrintNumberWidth(value, 5); }
void Draw_PrintNumberWidth6(int32_t value) { PrintNumberWidth(value, 6); }

namespace {
void SmallUnsigned(int32_t value, int cells) {
    if (value >= 0) {
        SmallDigits(value, cells);
    } else {
        SmallSign(kGlyphMinus);
        SmallDigits(Magnitude(value), cells - 1);
    }
}

void SmallSigned(int32_t value, int cells) {
    if (value == 0) {
        SmallDigits(0, cells);
        return;
    }
    SmallSign(value < 0 ? kGlyphMinus : kGlyphPlus);
    SmallDigits(Magnitude(value), cells - 1);
}
}  // namespace

void Draw_PrintNumberWidth2Unk(int32_t value) { SmallUnsigned(value, 2); }
void Draw_PrintNumberWidth3Unk(int32_t value) { SmallUnsigned(value, 3); }
void Draw_PrintNumberWidth4Unk(int32_t value) { SmallUnsigned(value, 4); }
void Draw_PrintSignedNumberWidth3(int32_t value) { SmallSigned(value, 3); }
void Draw_PrintSignedNumberWidth4(int32_t value) { SmallSigned(value, 4); }

void Draw_PrintTimeValue(int32_t seconds, int32_t flag) {
    Draw_SetFontVariant(flag);
    int32_t cells[6] = {9, 9, 5, 9, 5, 9};
    if (seconds < 360000) {
        cells[0] = seconds / 36000;
        cells[1] = seconds / 3600;
        cells[2] = (seconds / 600) % 6;
        cells[3] = seconds / 60;
        cells[4] = (seconds / 10) % 6;
        cells[5] = seconds;
    }
    for (int i = 0; i < 6; ++i) {
        Draw_EmitDigitSprite(cells[i] % 10);
        g_TextCursorX += kSmallCell;
        if (i == 1 || i == 3) {
            Draw_AllocSprite(flag ? kGlyphTimeColonNarrow : kGlyphTimeColonWide);
            g_TextCursorX += flag ? 3 : 5;
        }
    }
    Draw_SetFontVariant(0);
}

void Draw_AllocTexturedRectAlt(int32_t value, int32_t width) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    g_TextCursorX = x + 39;
    Draw_PrintNumberWidth2Unk(value);
    Draw_SetColor(0x808080);
    g_TextCursorX = x;
    g_TextCursorY = y + 2;
    Draw_AllocSprite(kGlyphGaugeFrame);
    g_TextCursorY = y;

    const DrawGlyphDescriptor* g = Draw_LookupGlyphDescriptor(kGlyphGaugeFill);
    if (!g) return;
    const int l = 50 - width;
    struct Piece {
        int from, to, column;
        bool drawn;
    };
    const Piece pieces[] = {
        {1, 2, 0, width <= 46},     {2, l - 2, 1, width <= 45}, {l - 2, l - 1, 2, width <= 47},
        {l - 1, l, 3, true},        {l, 49, 4, width >= 3},     {49, 50, 5, width >= 2},
    };
    const uint16_t page = GlyphPage(g);
    for (const Piece& p : pieces) {
        if (!p.drawn || p.to <= p.from) continue;
        // The texture column stays the same across the piece's width.
        Quad(x + p.from, y + 3, p.to - p.from, g->height, g->u + p.column, g->v, 0, g->height, g->clut, page);
    }
    DrawMode(page);
}

// ---- Texts ----

int32_t Draw_PrintRawText(const uint8_t* text) {
    if (!text) return 0;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_TextToEnd(text);
    g_TextCursorX = x, g_TextCursorY = y;
    return 1;
}

int32_t Draw_PrintTextById(int32_t id) { return Draw_PrintRawText(Text_LookupTable4(id)); }

void Draw_PrintCenteredTextInWidth(const uint8_t* text, int32_t width) {
    if (!text) return;
    const int32_t w = Draw_MeasureTextWidth(text);
    const int32_t x = g_TextCursorX;
    g_TextCursorX += (width - w - 4) >> 1;  // arithmetic: a too-wide text moves left
    Draw_PrintRawText(text);
    g_TextCursorX = x;
}

void Draw_PrintCenteredText(const uint8_t* text) { Draw_PrintCenteredTextInWidth(text, g_DrawTextBoxWidth); }

int32_t Draw_MeasureTextWidth(const uint8_t* text) { return text ? VnText_MeasureMenu(text) : 0; }

void Draw_TextToEnd(const uint8_t* text) {
    if (!text) return;
    const uint8_t* p = text;
    if (!VnText_RightToLeft()) {
        while (*p != 0xFF) {
            if (const uint32_t n = VnText_LineBreakAt(p, kToEnd)) {
                NewLine();
                p += n;
            } else {
                p += Draw_TextItem(p);
            }
        }
        return;
    }
    VnTextItem item;
    VnText_LineStart(&s_DrawLine);
    for (;;) {
        const uint32_t br = *p == 0xFF ? 0 : VnText_LineBreakAt(p, kToEnd);
        if (*p == 0xFF || br) {
            EmitLine();
            if (*p == 0xFF) return;
            NewLine();
            p += br;
            VnText_LineStart(&s_DrawLine);
            continue;
        }
        const uint32_t n = VnText_LineRead(&s_DrawLine, VN_TEXT_MENU, p, kToEnd, 0, &item);
        p += n ? n : 1;
    }
}

// ---- Operations no part of the game calls ----

void Draw_SetGlyphAdvance(int32_t value) { g_DrawGlyphAdvance = value; }

namespace {

// [first, first + size) cut to [0, limit): the start and the end. Nothing
// left gives the limit for both, so that the area's end lies before its start
// and no pixel is inside it.
void CutToScreen(int64_t first, int64_t size, int32_t limit, int32_t* start, int32_t* end) {
    const int64_t from = std::clamp<int64_t>(first, 0, limit);
    const int64_t to = std::clamp<int64_t>(first + size, 0, limit);
    *start = to > from ? int32_t(from) : limit;
    *end = to > from ? int32_t(to) : limit;
}

}  // namespace

DR_AREA* Draw_AllocPrimRectFull(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!Fits(sizeof(DR_AREA))) return nullptr;
    auto* p = Take<DR_AREA>();
    // The area never reaches past the screen of the draw buffer: beside and
    // below it video memory holds the fonts and the other buffer, which a
    // list wider or taller than the screen (its size comes from the disc's
    // descriptors or from a mod) would otherwise draw over.
    int32_t x0, x1, y0, y1;
    CutToScreen(x, width, kScreenW, &x0, &x1);
    CutToScreen(y, height, kScreenH, &y0, &y1);
    const int32_t top = g_DrawBufferIndex ? kScreenH : 0;
    const RECT r{static_cast<int16_t>(x0), static_cast<int16_t>(top + y0), static_cast<int16_t>(x1 - x0),
                 static_cast<int16_t>(y1 - y0)};
    SetDrawArea(p, &r);
    AddPrim(g_DrawOrderingTableEntry, p);
    return p;
}

DR_AREA* Draw_AllocPrimRect() { return Draw_AllocPrimRectFull(0, 0, kScreenW, kScreenH); }

int32_t Draw_PrintTextWrapped(const uint8_t* text, int32_t width) {
    if (!text) return g_TextCursorY;
    const bool rtl = VnText_RightToLeft() != 0;
    VnTextItem item;
    const uint8_t* p = text;
    while (*p != 0xFF) {
        Draw_StatePush();
        int32_t sum = 0;
        if (rtl) VnText_LineStart(&s_DrawLine);
        // At least one item per line, so a narrow width still makes progress.
        do {
            uint32_t n;
            item.count = 0;
            item.width = 0;
            if (rtl) {
                n = VnText_LineRead(&s_DrawLine, VN_TEXT_MENU, p, kToEnd, 0, &item);
            } else {
                n = VnText_Read(VN_TEXT_MENU, p, kToEnd, 1, &item);
                if (item.count) Draw_EmitTextItem(&item);
            }
            sum += item.width;
            p += n ? n : 1;
        } while (*p != 0xFF && sum < width);
        if (rtl) EmitLine();
        Draw_StatePop();
        g_TextCursorY += kWrappedLineStep;
    }
    return g_TextCursorY;
}
