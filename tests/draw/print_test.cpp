// The 2D print layer: packets decoded from the arena after each call.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "draw/print.h"
#include "draw/text_layout.h"
#include "menu/draw_frame.h"
#include "menu/save_state.h"
#include "mods_fake.h"
#include "print_pack.h"

namespace {

// One decoded packet.
struct Prim {
    char kind = '?';  // 's' sprite, 'q' textured quad, 't' texture page, 'a' draw area
    int x = 0, y = 0, w = 0, h = 0;
    // A sprite fills only index 0 of these arrays, its top-left texel; a quad fills all four
    // corners in the order top left, top right, bottom left, bottom right.
    int u[4] = {}, v[4] = {};
    // Four bytes copied from the packet's r0 on, so the top byte is the primitive code: a quad
    // drawn in 0x102030 reads 0x2C102030.
    uint32_t color = 0;
    uint32_t clut = 0, tpage = 0;
    // Raw command words, kept for texture page packets (index 0) and draw area packets (both).
    uint32_t words[2] = {};
};

// Fixture that points the print layer's globals at its own arena and a one-entry ordering table.
// Draw calls append packets to the arena and link them to entry_, and Built walks that list back
// into Prims. Tests with several cases call SetUp again between them to start from an empty list,
// a zeroed arena and a fresh print state.
class Print : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(&savedPack_, &g_ResidentDataPack, sizeof savedPack_);
        ASSERT_EQ(printpack::Install(), 0);
        std::memset(arena_, 0, sizeof arena_);
        // An empty list: the entry points straight at the end marker, which is also where Built
        // stops.
        entry_ = {LUMO_OT_END, 0};
        // Packets start 8 bytes into arena_, which leaves spare room in front for Leave to pull
        // the base back without leaving the array.
        g_DrawPacketArenaBase = arena_ + 8;
        g_DrawPacketCursor = arena_ + 8;
        g_DrawOrderingTableEntry = &entry_;
        g_DrawTextDimmed = 0;
        g_DrawBufferIndex = 0;
        g_TextRenderMode = 0;
        // Tests that set no cursor after this rely on the reset putting it at 0, 0 and emptying
        // the cursor stack.
        Draw_ResetPrintState();
    }
    void TearDown() override {
        Draw_ResetPrintState();
        // The arena and the entry are members of the fixture, so these globals would dangle once
        // it is destroyed.
        g_DrawPacketArenaBase = g_DrawPacketCursor = nullptr;
        g_DrawOrderingTableEntry = nullptr;
        g_DrawTextDimmed = 0;
        std::memcpy(&g_ResidentDataPack, &savedPack_, sizeof savedPack_);
        ResidentPack_Reset();
    }

    // Leaves exactly `left` bytes before the arena's end; the arena's base
    // moves instead of the cursor so that packets stay 8-byte aligned.
    void Leave(int left) {
        // Example: 57 bytes left round up to 64, so the cursor stands 64 bytes before the normal
        // end. The base then becomes the cursor plus 57 minus the arena size, 7 bytes lower than
        // usual, and the end seen by the print layer falls exactly 57 bytes past the cursor. The
        // base never moves by more than 7 bytes, which the 8 spare bytes in front absorb.
        const int rounded = (left + 7) / 8 * 8;
        g_DrawPacketCursor = arena_ + 8 + kDrawPacketArenaBytes - rounded;
        g_DrawPacketArenaBase = g_DrawPacketCursor + left - kDrawPacketArenaBytes;
    }

    // The linked packets in the order they were built (the list runs from
    // the last built to the first).
    std::vector<Prim> Built() const {
        std::vector<Prim> out;
        // Each tag holds the address of the next packet to be drawn. Linking puts a new packet at
        // the head, so this walk meets the newest first.
        for (uint64_t at = entry_.tag; at != LUMO_OT_END;) {
            const auto* p = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(at));
            const auto* tag = reinterpret_cast<const P_TAG*>(p);
            Prim d;
            // The packet type is told from its length in words after the tag: 4 is a sprite, 9 a
            // textured quad, 1 a texture page and 2 a draw area. Another length would leave the
            // kind at '?'.
            if (tag->len == 4) {
                const auto* s = reinterpret_cast<const SPRT*>(p);
                d.kind = 's', d.x = s->x0, d.y = s->y0, d.w = s->w, d.h = s->h;
                d.u[0] = s->u0, d.v[0] = s->v0, d.clut = s->clut;
                std::memcpy(&d.color, &s->r0, 4);
            } else if (tag->len == 9) {
                const auto* q = reinterpret_cast<const POLY_FT4*>(p);
                d.kind = 'q', d.x = q->x0, d.y = q->y0, d.w = q->x1 - q->x0, d.h = q->y2 - q->y0;
                // A Prim keeps one corner and a size, which describes the quad fully only if it is
                // an upright rectangle, so the other corners are checked here.
                EXPECT_EQ(q->x3, q->x1);
                EXPECT_EQ(q->x2, q->x0);
                EXPECT_EQ(q->y1, q->y0);
                EXPECT_EQ(q->y3, q->y2);
                const int u[4] = {q->u0, q->u1, q->u2, q->u3}, v[4] = {q->v0, q->v1, q->v2, q->v3};
                std::memcpy(d.u, u, sizeof u);
                std::memcpy(d.v, v, sizeof v);
                d.clut = q->clut, d.tpage = q->tpage;
                std::memcpy(&d.color, &q->r0, 4);
            } else if (tag->len == 1) {
                d.kind = 't';
                d.words[0] = static_cast<uint32_t>(reinterpret_cast<const DR_TPAGE*>(p)->code[0]);
                // The low nine bits of the command select the page: 0xE1000007 gives page 7.
                d.tpage = d.words[0] & 0x1FF;
            } else if (tag->len == 2) {
                const auto* a = reinterpret_cast<const DR_AREA*>(p);
                d.kind = 'a';
                d.words[0] = static_cast<uint32_t>(a->code[0]);
                d.words[1] = static_cast<uint32_t>(a->code[1]);
            }
            // A packet has to start inside the arena as the print layer sees it, which after Leave
            // is not the same range as arena_.
            EXPECT_GE(p, g_DrawPacketArenaBase);
            EXPECT_LT(p, g_DrawPacketArenaBase + kDrawPacketArenaBytes);
            // Inserting at the front turns the newest-first walk into build order.
            out.insert(out.begin(), d);
            at = tag->addr;
        }
        return out;
    }

    // The 16 extra bytes put 8 on each side of the arena in its normal position. The alignment
    // keeps the packets' 64-bit tags aligned.
    alignas(8) uint8_t arena_[kDrawPacketArenaBytes + 16];
    OT_TYPE entry_{};
    ResidentDataPack savedPack_;
};

// What one cell of the small-font printers is: a digit, the blank cell, or a
// glyph sprite (with its page packet).
struct Cell {
    char what;  // 'd' digit, 'b' blank, 'g' glyph
    int value;
};
Cell D(int d) { return {'d', d}; }
Cell B() { return {'b', 0}; }
Cell G(int g) { return {'g', g}; }

// Checks packets against cells starting at x0, 5 px apart unless `steps` says.
void ExpectCells(const std::vector<Prim>& got, const std::vector<Cell>& cells, int x0, int y0, int variantU = 132,
                 int variantClut = 0x395D, const std::vector<int>& steps = {}) {
    // i counts packets and c counts cells. They drift apart because a glyph cell uses two packets,
    // the sprite and its page, while a digit or blank is one quad that names its page itself.
    size_t i = 0;
    int x = x0;
    for (size_t c = 0; c < cells.size(); ++c) {
        ASSERT_LT(i, got.size()) << "cell " << c;
        const Cell& cell = cells[c];
        const Prim& p = got[i];
        EXPECT_EQ(p.x, x) << "cell " << c;
        EXPECT_EQ(p.y, y0) << "cell " << c;
        if (cell.what == 'g') {
            const DrawGlyphDescriptor g = printpack::Glyph(cell.value);
            EXPECT_EQ(p.kind, 's') << "cell " << c;
            EXPECT_EQ(p.u[0], g.u) << "cell " << c;
            EXPECT_EQ(p.v[0], g.v) << "cell " << c;
            // Fatal, because the next line reads the following packet and a missing page packet
            // would put it past the end.
            ASSERT_LT(i + 1, got.size());
            EXPECT_EQ(got[i + 1].kind, 't');
            i += 2;
        } else {
            EXPECT_EQ(p.kind, 'q') << "cell " << c;
            EXPECT_EQ(p.w, 5);
            EXPECT_EQ(p.h, 7);
            EXPECT_EQ(p.tpage, 7u);
            // The blank cell has a fixed place in the texture whatever the font variant, and its
            // clut is not compared.
            if (cell.what == 'b') {
                EXPECT_EQ(p.u[0], 88) << "cell " << c;
                EXPECT_EQ(p.v[0], 164) << "cell " << c;
            } else {
                // Digits lie side by side, 5 texels each: digit 3 is at 132 + 15 = 147 in variant
                // 0 and at 204 + 15 = 219 in variant 5.
                EXPECT_EQ(p.u[0], variantU + 5 * cell.value) << "cell " << c;
                EXPECT_EQ(p.v[0], 164) << "cell " << c;
                EXPECT_EQ(p.clut, static_cast<uint32_t>(variantClut)) << "cell " << c;
            }
            i += 1;
        }
        // Cells beyond the end of steps fall back to 5 px, so an empty list means even spacing.
        x += c < steps.size() ? steps[c] : 5;
    }
    EXPECT_EQ(i, got.size()) << "extra packets";
}

TEST_F(Print, CursorStackKeepsEightEntriesAndIgnoresExtraPops) {
    // Nine pushes onto eight places. The pops below give back entries 7 down to 0, so it is the
    // ninth push that gets dropped, not the oldest entry.
    for (int i = 0; i < 9; ++i) {
        Draw_SetCursor(10 * i, 100 + i);
        Draw_StatePush();
    }
    for (int i = 7; i >= 0; --i) {
        // A pop that did nothing would leave -1, -1 here, so the checks cannot pass on a leftover
        // cursor.
        Draw_SetCursor(-1, -1);
        Draw_StatePop();
        EXPECT_EQ(g_TextCursorX, 10 * i);
        EXPECT_EQ(g_TextCursorY, 100 + i);
    }
    Draw_SetCursor(3, 4);
    Draw_StatePop();  // the ninth pop
    EXPECT_EQ(g_TextCursorX, 3);
    EXPECT_EQ(g_TextCursorY, 4);
    Draw_OffsetCursor(-5, 6);
    EXPECT_EQ(g_TextCursorX, -2);
    EXPECT_EQ(g_TextCursorY, 10);
}

TEST_F(Print, ColoursAndTheDimmedWord) {
    struct Case {
        std::function<void()> set;
        uint32_t prim, shaded;
    };
    // The shaded colour halves each of the three low bytes on its own and drops the top byte:
    // 0x12345601 gives 0x34 to 0x1A, 0x56 to 0x2B and 0x01 to 0x00, so 0x1A2B00. The compare
    // colour depends on whether the first number is below, above or equal to the second.
    const Case cases[] = {
        {[] { Draw_SetColor(0xFFFFFF); }, 0xFFFFFF, 0x7F7F7F},
        {[] { Draw_SetColor(0x12345601); }, 0x12345601, 0x1A2B00},
        {[] { Draw_SetStatCompareColor(1, 2); }, 0x408080, 0x204040},
        {[] { Draw_SetStatCompareColor(3, 2); }, 0x404080, 0x202040},
        {[] { Draw_SetStatCompareColor(2, 2); }, 0x808080, 0x404040},
    };
    for (const Case& c : cases) {
        c.set();
        EXPECT_EQ(g_DrawPrimColor, c.prim);
        EXPECT_EQ(g_DrawColorShaded, c.shaded);
    }
    // The packet's colour word: the chosen word with the code over its top byte.
    Draw_SetColor(0xAA102030);
    Draw_EmitDigitSprite(1);
    // From here packets take the shaded word, 0x081018 for 0x102030, while the digit already built
    // keeps the full colour. The three packets are the digit quad, the sprite and the sprite's
    // page.
    Draw_SetTextDimmed(1);
    Draw_AllocSprite(3);
    const auto got = Built();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].color, 0x2C102030u);
    EXPECT_EQ(got[1].color, 0x64081018u);
}

TEST_F(Print, SpriteNeedsRoomForItsPagePacketStrictlyBelowTheEnd) {
    struct Case {
        int left;
        bool drawn;
    };
    // Sprite and page packet take 56 bytes together. Exactly 56 left is refused because the space
    // has to end strictly below the arena's end; one more byte is enough.
    for (const Case c : {Case{56, false}, Case{57, true}, Case{0, false}}) {
        SetUp();
        Leave(c.left);
        // A refused sprite must leave the cursor where it was, with neither of its two packets
        // linked.
        uint8_t* before = g_DrawPacketCursor;
        Draw_SetCursor(11, 12);
        RenderDrawModePacket* page = Draw_AllocSprite(5);
        const auto got = Built();
        if (!c.drawn) {
            EXPECT_EQ(page, nullptr) << c.left;
            EXPECT_TRUE(got.empty()) << c.left;
            EXPECT_EQ(g_DrawPacketCursor, before);
            continue;
        }
        ASSERT_EQ(got.size(), 2u);
        const DrawGlyphDescriptor g = printpack::Glyph(5);
        EXPECT_EQ(got[0].kind, 's');
        EXPECT_EQ(got[0].x, 11);
        EXPECT_EQ(got[0].y, 12);
        EXPECT_EQ(got[0].w, g.width);
        EXPECT_EQ(got[0].h, g.height);
        EXPECT_EQ(got[0].u[0], g.u);
        EXPECT_EQ(got[0].v[0], g.v);
        EXPECT_EQ(got[0].clut, g.clut);
        EXPECT_EQ(got[1].kind, 't');
        EXPECT_EQ(got[1].words[0], 0xE1000007u);
        // The page packet is the entry's head, so it runs before the sprite.
        EXPECT_EQ(reinterpret_cast<void*>(static_cast<uintptr_t>(entry_.tag)), page);
        EXPECT_EQ(g_DrawPacketCursor, before + 56);
    }
}

TEST_F(Print, FullArenaStopsLettersAndItems) {
    // A quad of 56 bytes: refused with 56 left, drawn with 57.
    Leave(56);
    Draw_EmitDigitSprite(3);
    EXPECT_TRUE(Built().empty());
    // The refused digit linked nothing, so the single packet counted below is this second digit.
    Leave(57);
    Draw_EmitDigitSprite(3);
    EXPECT_EQ(Built().size(), 1u);

    SetUp();
    VnTextItem item{};
    item.count = 3;
    item.advance = 30;
    for (int i = 0; i < 3; ++i) item.letter[i] = VnTextLetter{int16_t(10 * i), 1, 0, 0, 8, 12, 0, 0, 0, 10, 1, 0};
    // 113 bytes: the first quad leaves 57, which still admits the second; that leaves 1, and the
    // third letter is refused.
    Leave(57 + 56);  // room for two quads only
    Draw_SetCursor(100, 50);
    // An item cut short returns 0 and does not advance, yet the letters that did fit stay linked.
    EXPECT_EQ(Draw_EmitTextItem(&item), 0);
    EXPECT_EQ(g_TextCursorX, 100);  // the cursor stays
    EXPECT_EQ(Built().size(), 2u);

    SetUp();
    // With room for the whole item the call returns its advance and moves the cursor by it, here
    // from 0 to 30.
    EXPECT_EQ(Draw_EmitTextItem(&item), 30);
    EXPECT_EQ(g_TextCursorX, 30);
    // Ten bytes hold neither a quad, nor a glyph sprite with its page, nor a draw area packet, so
    // each of the three allocations must report failure: 0 for letters, null for the area.
    Leave(10);
    EXPECT_EQ(Draw_EmitLetter(&item.letter[0]), 0);
    VnTextLetter sprite{};
    // Page 15 marks a letter that is drawn as a glyph sprite; its u is then the glyph number, not
    // a texture coordinate.
    sprite.page = 15;
    sprite.u = 9;
    EXPECT_EQ(Draw_EmitLetter(&sprite), 0);
    EXPECT_EQ(Draw_AllocPrimRect(), nullptr);
}

TEST_F(Print, LettersAsQuadsAndGlyphSprites) {
    // Texel width 9 but drawn width 6: the quad samples u from 40 to 49 and covers only 6 pixels
    // on screen.
    VnTextLetter squeezed{3, 1, 40, 24, 9, 12, 0, 0, 6, 10, 1, 0};
    VnTextLetter glyph{};
    glyph.page = 15;
    glyph.u = 20;
    glyph.x = 7;
    glyph.y = 5;  // a glyph sprite takes only x
    Draw_SetCursor(100, 60);
    EXPECT_EQ(Draw_EmitLetter(&squeezed), 1);
    EXPECT_EQ(Draw_EmitLetter(&glyph), 1);
    // Letters are placed relative to the cursor and do not move it; advancing is left to the
    // caller, as the item test shows.
    EXPECT_EQ(g_TextCursorX, 100);
    EXPECT_EQ(g_TextCursorY, 60);
    const auto got = Built();
    ASSERT_EQ(got.size(), 3u);
    const Prim& q = got[0];
    EXPECT_EQ(q.kind, 'q');
    EXPECT_EQ(q.x, 103);
    EXPECT_EQ(q.y, 61);
    EXPECT_EQ(q.w, 6);  // the squeezed width, sampled from the full 9 texels
    EXPECT_EQ(q.h, 12);
    const int u[4] = {40, 49, 40, 49}, v[4] = {24, 24, 36, 36};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q.u[i], u[i]) << i;
        EXPECT_EQ(q.v[i], v[i]) << i;
    }
    EXPECT_EQ(q.clut, 0x089Cu);
    EXPECT_EQ(q.tpage, GetTPage(0, 0, 320, 0));
    EXPECT_EQ(got[1].kind, 's');
    EXPECT_EQ(got[1].x, 107);
    EXPECT_EQ(got[1].y, 60);
    EXPECT_EQ(got[1].u[0], printpack::Glyph(20).u);
}

TEST_F(Print, GlyphTurnedHalfATurnSamplesFromTheOppositeEdges) {
    const DrawGlyphDescriptor g = printpack::Glyph(30);
    Draw_SetCursor(20, 30);
    Draw_EmitGlyph(30, 2);
    const auto got = Built();
    // One packet, not two: a turned glyph is a quad, which carries its own texture page and needs
    // no page packet.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].w, g.width);
    EXPECT_EQ(got[0].h, g.height);
    // Glyph 30 has u 118, v 38, width 7 and height 7, so u runs from 124 on the left to 117 on the
    // right and v from 44 at the top to 37 at the bottom. Both ends sit one lower than a plain
    // mirror of 118 to 125 would give, so that the seven sampled columns are 124 down to 118.
    const int l = g.u + g.width - 1, r = g.u - 1, t = g.v + g.height - 1, b = g.v - 1;
    const int u[4] = {l, r, l, r}, v[4] = {t, t, b, b};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[0].u[i], u[i]) << i;
        EXPECT_EQ(got[0].v[i], v[i]) << i;
    }
    EXPECT_EQ(got[0].tpage, 7u);
    EXPECT_EQ(got[0].clut, g.clut);
}

TEST_F(Print, SmallFontPrinters) {
    struct Case {
        const char* name;
        void (*print)(int32_t);
        int32_t value;
        std::vector<Cell> cells;
    };
    // Leading places are blank, but a zero inside a number stays: 105 in two places shows 05.
    // Glyph 82 is the minus and 137 the plus. The sign takes the first cell and costs a digit, so
    // -23 in two places shows the minus and 3, and blanks fall between sign and digits. The signed
    // printers show zero without a sign.
    const Case cases[] = {
        {"w2 7", Draw_PrintNumberWidth2Unk, 7, {B(), D(7)}},
        {"w2 42", Draw_PrintNumberWidth2Unk, 42, {D(4), D(2)}},
        {"w2 105 keeps low digits", Draw_PrintNumberWidth2Unk, 105, {D(0), D(5)}},
        {"w2 5", Draw_PrintNumberWidth2Unk, 5, {B(), D(5)}},
        {"w2 -7", Draw_PrintNumberWidth2Unk, -7, {G(82), D(7)}},
        {"w2 -23", Draw_PrintNumberWidth2Unk, -23, {G(82), D(3)}},
        {"w3 0", Draw_PrintNumberWidth3Unk, 0, {B(), B(), D(0)}},
        {"w3 40", Draw_PrintNumberWidth3Unk, 40, {B(), D(4), D(0)}},
        {"w3 1234", Draw_PrintNumberWidth3Unk, 1234, {D(2), D(3), D(4)}},
        {"w3 -5", Draw_PrintNumberWidth3Unk, -5, {G(82), B(), D(5)}},
        {"w4 1007", Draw_PrintNumberWidth4Unk, 1007, {D(1), D(0), D(0), D(7)}},
        {"w4 -120", Draw_PrintNumberWidth4Unk, -120, {G(82), D(1), D(2), D(0)}},
        {"s3 0", Draw_PrintSignedNumberWidth3, 0, {B(), B(), D(0)}},
        {"s3 7", Draw_PrintSignedNumberWidth3, 7, {G(137), B(), D(7)}},
        {"s3 -12", Draw_PrintSignedNumberWidth3, -12, {G(82), D(1), D(2)}},
        {"s4 0", Draw_PrintSignedNumberWidth4, 0, {B(), B(), B(), D(0)}},
        {"s4 305", Draw_PrintSignedNumberWidth4, 305, {G(137), D(3), D(0), D(5)}},
        {"s4 -9", Draw_PrintSignedNumberWidth4, -9, {G(82), B(), B(), D(9)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Draw_SetCursor(40, 70);
        c.print(c.value);
        ExpectCells(Built(), c.cells, 40, 70);
        // Every cell is 5 px wide, sign and blank included, so the cursor ends at a place that
        // depends on the field width and not on the value.
        EXPECT_EQ(g_TextCursorX, 40 + 5 * static_cast<int>(c.cells.size()));
        EXPECT_EQ(g_TextCursorY, 70);
    }
}

TEST_F(Print, DigitFontVariants) {
    Draw_SetFontVariant(5);
    EXPECT_EQ(g_DrawDigitFontTpageClut, 0x3A1C);
    EXPECT_EQ(g_DrawDigitFontBaseTexU, 204);
    Draw_EmitDigitSprite(13);  // taken modulo 10
    // Emitting a digit does not move the cursor, so the test steps to the next cell itself.
    Draw_OffsetCursor(5, 0);
    Draw_EmitDigitSprite(-4);  // the blank cell whatever the variant
    ExpectCells(Built(), {D(3), B()}, 0, 0, 204, 0x3A1C);
    Draw_SetFontVariant(0);
    EXPECT_EQ(g_DrawDigitFontTpageClut, 0x395D);
    EXPECT_EQ(g_DrawDigitFontBaseTexU, 132);
    EXPECT_EQ(g_DrawDigitFontBaseTexV, 164);
}

TEST_F(Print, PlayTime) {
    struct Case {
        int32_t seconds, flag;
        std::vector<Cell> cells;
    };
    // 3725 seconds are 1 h, 2 min and 5 s. 359999 is 99:59:59, the largest time shown, and 360000
    // is held there. 45296 is 12:34:56, printed with the flag, which swaps the separator glyph and
    // the digit font.
    const Case cases[] = {
        {3725, 0, {D(0), D(1), G(79), D(0), D(2), G(79), D(0), D(5)}},
        {359999, 0, {D(9), D(9), G(79), D(5), D(9), G(79), D(5), D(9)}},
        {360000, 0, {D(9), D(9), G(79), D(5), D(9), G(79), D(5), D(9)}},
        {45296, 1, {D(1), D(2), G(155), D(3), D(4), G(155), D(5), D(6)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        SetUp();
        Draw_SetCursor(10, 20);
        Draw_PrintTimeValue(c.seconds, c.flag);
        // With the flag set the separators advance 3 px instead of 5 and the digits come from
        // variant 5.
        const int sep = c.flag ? 3 : 5;
        ExpectCells(Built(), c.cells, 10, 20, c.flag ? 204 : 132, c.flag ? 0x3A1C : 0x395D,
                    {5, 5, sep, 5, 5, sep, 5, 5});
        // Six digits make 30 px and two separators the rest: the cursor ends at 50 without the
        // flag and at 46 with it.
        EXPECT_EQ(g_TextCursorX, 10 + 30 + 2 * sep);
        EXPECT_EQ(g_DrawDigitFontBaseTexU, 132);  // variant 0 again
    }
}

// A menu-font letter of code f as the layout draws it, at pen x.
void ExpectMenuLetter(const Prim& p, int f, int penX, int penY) {
    // Splits the fixture's metric byte again. Code 20 has width 8 and inset 2, so it samples from
    // u 2 + 240 = 242 in row 0; code 21 has width 9 and inset 0 and opens the next row at u 0, v
    // 12. The font sheet has 21 cells of 12 texels to a row.
    const int w = printpack::Metric(f) >> 4, inset = printpack::Metric(f) & 15;
    // Digits and code 15, the blank place, stand one pixel further right than other letters.
    const int x = f < 10 || f == 15 ? 1 : 0;
    EXPECT_EQ(p.kind, 'q');
    EXPECT_EQ(p.x, penX + x) << "code " << f;
    EXPECT_EQ(p.y, penY + 1) << "code " << f;
    EXPECT_EQ(p.w, w) << "code " << f;
    EXPECT_EQ(p.u[0], inset + 12 * (f % 21)) << "code " << f;
    EXPECT_EQ(p.v[0], 12 * (f / 21)) << "code " << f;
}
// The pen moves by the letter's left shift, its width and one pixel of space: 0 + 8 + 1 = 9 for
// code 20, and 1 + 11 + 1 = 13 for code 15.
int MenuAdvance(int f) { return (f < 10 || f == 15 ? 1 : 0) + (printpack::Metric(f) >> 4) + 1; }

TEST_F(Print, MenuFontNumbers) {
    constexpr int kMinus = -1;
    struct Case {
        void (*print)(int32_t);
        int n;
        int32_t value;
        std::vector<int> codes;  // kMinus: system text 112 and a 9 px move
    };
    // Unlike in the small font, the minus stands right before the first digit, with the blanks to
    // its left: -5 in four places is blank, blank, minus, 5. Too long a number keeps its low
    // digits, so 345 in two places shows 45.
    const Case cases[] = {
        {Draw_PrintNumberWidth4, 4, -5, {15, 15, kMinus, 5}},
        {Draw_PrintNumberWidth4, 4, 105, {15, 1, 0, 5}},
        {Draw_PrintNumberWidth2, 2, 0, {15, 0}},
        {Draw_PrintNumberWidth2, 2, 345, {4, 5}},
        {Draw_PrintNumberWidth3, 3, -42, {kMinus, 4, 2}},
        {Draw_PrintNumberWidth5, 5, -1234, {kMinus, 1, 2, 3, 4}},
        {Draw_PrintNumberWidth6, 6, 70, {15, 15, 15, 15, 7, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SetUp();
        Draw_SetCursor(50, 80);
        c.print(c.value);
        const auto got = Built();
        ASSERT_EQ(got.size(), c.codes.size());
        int x = 50;
        for (size_t i = 0; i < c.codes.size(); ++i) {
            if (c.codes[i] == kMinus) {
                ExpectMenuLetter(got[i], printpack::kMinusCode, x, 80);
                // The move is 9 px whatever the letter's own advance, which for the fixture's
                // minus code 40 would be 5, so the two cannot be confused.
                x += 9;
            } else {
                ExpectMenuLetter(got[i], c.codes[i], x, 80);
                x += MenuAdvance(c.codes[i]);
            }
        }
        // The cursor ends one pixel per place beyond the last letter's advance, though no such
        // pixel shows between the letters. For 0 in two places: 50 + 13 + 6 + 2 = 71.
        EXPECT_EQ(g_TextCursorX, x + c.n);
        EXPECT_EQ(g_TextCursorY, 80);
    }
}

TEST_F(Print, MinusMovesNinePixelsWithoutItsText) {
    // System texts 0 to 111 only.
    auto* sys = reinterpret_cast<uint8_t*>(&g_ResidentDataPack) + g_ResidentDataPack.directory.text + 22;
    // Lowers the entry count at the head of table 4 from 113 to 112, which makes id 112 the first
    // one out of range.
    printpack::Put16(sys, 112);
    // The pack has changed since SetUp validated it, so it is validated again before the lookup.
    ASSERT_EQ(ResidentPack_Validate(), 0);
    ASSERT_EQ(Text_LookupTable4(112), nullptr);
    Draw_PrintNumberWidth3(-7);
    // Blank 13, minus 9, digit 13 and 3 for the three places: 38 px, the same as if the minus had
    // been drawn.
    EXPECT_EQ(g_TextCursorX, MenuAdvance(15) + 9 + MenuAdvance(7) + 3);
}

TEST_F(Print, StatGauge) {
    struct Piece {
        // Start and end are pixels from the gauge's left edge, the end exclusive; column is the
        // texel column of glyph 72 that is stretched over the piece.
        int from, to, column;
    };
    struct Case {
        int width;
        std::vector<Piece> pieces;
    };
    // The bar fills from the right. At width 20 the filled part starts at 50 - 20 = 30: column 4
    // runs from 30 to 49 and column 5 closes it at 49. Columns 2 and 3 form the edge at 28 and 29,
    // and column 1 covers the empty part before it. At width 0 only columns 0 to 3 appear.
    const Case cases[] = {
        {48, {{1, 2, 3}, {2, 49, 4}, {49, 50, 5}}},
        {0, {{1, 2, 0}, {2, 48, 1}, {48, 49, 2}, {49, 50, 3}}},
        {20, {{1, 2, 0}, {2, 28, 1}, {28, 29, 2}, {29, 30, 3}, {30, 49, 4}, {49, 50, 5}}},
        {2, {{1, 2, 0}, {2, 46, 1}, {46, 47, 2}, {47, 48, 3}, {49, 50, 5}}},
        {47, {{1, 2, 2}, {2, 3, 3}, {3, 49, 4}, {49, 50, 5}}},
    };
    const DrawGlyphDescriptor fill = printpack::Glyph(72);
    const DrawGlyphDescriptor frame = printpack::Glyph(73);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        SetUp();
        // A colour unlike the gauge's own, to show that the value is printed before the call
        // switches to 0x808080 and that the switch outlasts it.
        Draw_SetColor(0x102030);
        Draw_SetCursor(30, 40);
        Draw_AllocTexturedRectAlt(12, c.width);
        EXPECT_EQ(g_DrawPrimColor, 0x808080u);
        EXPECT_EQ(g_DrawColorShaded, 0x404040u);
        EXPECT_EQ(g_TextCursorX, 30);
        EXPECT_EQ(g_TextCursorY, 40);
        const auto got = Built();
        // Two digits, the frame sprite with its page packet, the pieces and one closing page
        // packet; hence the pieces start at index 4.
        ASSERT_EQ(got.size(), 2 + 2 + c.pieces.size() + 1);
        // The value in the old colour at x + 39, then the frame at y + 2.
        ExpectCells({got[0], got[1]}, {D(1), D(2)}, 69, 40);
        EXPECT_EQ(got[0].color & 0xFFFFFF, 0x102030u);
        EXPECT_EQ(got[2].kind, 's');
        EXPECT_EQ(got[2].x, 30);
        EXPECT_EQ(got[2].y, 42);
        EXPECT_EQ(got[2].u[0], frame.u);
        EXPECT_EQ(got[2].color & 0xFFFFFF, 0x808080u);
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const Prim& p = got[4 + i];
            const Piece& e = c.pieces[i];
            EXPECT_EQ(p.kind, 'q') << i;
            EXPECT_EQ(p.x, 30 + e.from) << i;
            EXPECT_EQ(p.w, e.to - e.from) << i;
            EXPECT_EQ(p.y, 43) << i;
            EXPECT_EQ(p.h, fill.height) << i;
            // The same u in all four corners smears one texel column over the piece's whole width.
            for (int k = 0; k < 4; ++k) EXPECT_EQ(p.u[k], fill.u + e.column) << i;
            EXPECT_EQ(p.v[0], fill.v);
            EXPECT_EQ(p.v[2], fill.v + fill.height);
            EXPECT_EQ(p.clut, fill.clut);
            EXPECT_EQ(p.tpage, 7u);
        }
        EXPECT_EQ(got.back().kind, 't');
        EXPECT_EQ(got.back().tpage, 7u);
    }
}

const uint8_t kAB[] = {20, 21, 0xFF};  // two menu letters

TEST_F(Print, TextPrintersAndTheCursor) {
    Draw_SetCursor(10, 20);
    EXPECT_EQ(Draw_PrintRawText(nullptr), 0);
    Draw_PrintCenteredText(nullptr);
    Draw_TextToEnd(nullptr);
    EXPECT_TRUE(Built().empty());
    EXPECT_EQ(g_TextCursorX, 10);

    // Returns 1 and puts the cursor back, whereas Draw_TextToEnd below leaves it after the last
    // letter, at 10 + 9 + 10 = 29.
    EXPECT_EQ(Draw_PrintRawText(kAB), 1);
    EXPECT_EQ(g_TextCursorX, 10);
    auto got = Built();
    ASSERT_EQ(got.size(), 2u);
    ExpectMenuLetter(got[0], 20, 10, 20);
    ExpectMenuLetter(got[1], 21, 10 + MenuAdvance(20), 20);

    SetUp();
    Draw_SetCursor(10, 20);
    Draw_TextToEnd(kAB);
    EXPECT_EQ(g_TextCursorX, 10 + MenuAdvance(20) + MenuAdvance(21));
    EXPECT_EQ(Draw_MeasureTextWidth(kAB), MenuAdvance(20) + MenuAdvance(21));

    EXPECT_EQ(Draw_PrintTextById(112), 1);
    // The fixture's table has 113 entries, so 112 is the last valid id; ids outside the table
    // print nothing and return 0.
    EXPECT_EQ(Draw_PrintTextById(113), 0);
    EXPECT_EQ(Draw_PrintTextById(-1), 0);
}

TEST_F(Print, CentredTextMovesByHalfTheSpareWidth) {
    const int w = MenuAdvance(20) + MenuAdvance(21);
    // Covers an even and an odd remainder, a box that just fits with 4 px to spare, and two too
    // narrow, where the text starts left of the cursor.
    for (const int width : {100, 101, w + 4, w, 0}) {
        SCOPED_TRACE(width);
        SetUp();
        Draw_SetCursor(30, 5);
        g_DrawTextBoxWidth = width;
        Draw_PrintCenteredText(kAB);
        EXPECT_EQ(g_TextCursorX, 30);
        const auto got = Built();
        ASSERT_EQ(got.size(), 2u);
        // The text is 19 px wide, so a box of 100 gives (100 - 23) >> 1 = 38. The shift rounds
        // down for negative values too: a box of 0 gives -23 >> 1 = -12, where a division would
        // give -11.
        ExpectMenuLetter(got[0], 20, 30 + ((width - w - 4) >> 1), 5);
    }
}

TEST_F(Print, NewLineEscapeGoesBelowTheSavedLine) {
    fakes::ModsScript mods;
    mods.stretches[7] = {0x10FE7Fu};
    const uint8_t text[] = {20, 0xF1, 0xC6, 0, 7, 21, 0xFF};
    Draw_SetCursor(40, 60);
    Draw_StatePush();
    // Moves the pen away from the saved place, so that the letter after the escape shows which of
    // the two the new line starts from.
    Draw_SetCursor(90, 90);
    Draw_TextToEnd(text);
    auto got = Built();
    ASSERT_EQ(got.size(), 2u);
    ExpectMenuLetter(got[0], 20, 90, 90);
    // x comes from the saved cursor and y is 12 px below its 60, not below the 90 where the first
    // letter was drawn.
    ExpectMenuLetter(got[1], 21, 40, 72);
    EXPECT_EQ(g_TextCursorX, 40 + MenuAdvance(21));

    // With an empty stack the escape moves nothing.
    SetUp();
    Draw_SetCursor(90, 90);
    Draw_TextToEnd(text);
    got = Built();
    ASSERT_EQ(got.size(), 2u);
    // With no saved line the second letter simply follows the first, at 90 + 9 on the same row.
    ExpectMenuLetter(got[1], 21, 90 + MenuAdvance(20), 90);
}

TEST_F(Print, RightToLeftLinesAreFinishedThenEmitted) {
    fakes::ModsScript mods;
    // The fake answers just the call with code 0xFFFFFFFF, where it turns the line right to left;
    // for other codes it returns 0.
    mods.script = [](VnHookTextScript& s) {
        if (s.code != 0xFFFFFFFFu) return 0;
        s.rtl = 1;
        return 1;
    };
    mods.stretches[7] = {0x10FE7Fu};
    const uint8_t text[] = {20, 21, 0xF1, 0xC6, 0, 7, 22, 0xFF};
    Draw_SetCursor(40, 60);
    Draw_StatePush();
    Draw_TextToEnd(text);
    const auto got = Built();
    ASSERT_EQ(got.size(), 3u);
    for (const Prim& p : got) EXPECT_EQ(p.kind, 'q');
    EXPECT_EQ(got[0].y, 61);
    EXPECT_EQ(got[1].y, 61);
    // The second line lies 12 px below the first. The 1 in 61 and 73 is the letter's own offset
    // from the pen.
    EXPECT_EQ(got[2].y, 73);
    // The line buffer holds the last line alone, the one letter after the escape, so the cursor
    // ends at that line's start plus that line's width.
    EXPECT_EQ(s_DrawLine.count, 1u);
    EXPECT_EQ(g_TextCursorX, 40 + s_DrawLine.width);

    // A full arena stops a line's letters; the cursor still moves by its width.
    SetUp();
    Draw_SetCursor(0, 0);
    // Room for one quad, so the second letter of the line is refused.
    Leave(57);
    Draw_TextToEnd(kAB);
    EXPECT_EQ(Built().size(), 1u);
    EXPECT_EQ(g_TextCursorX, s_DrawLine.width);
    EXPECT_GT(s_DrawLine.width, 0);
}

TEST_F(Print, WrappedTextLines) {
    // Letters of advance MenuAdvance(20) + ... ; a width of 1 takes one item a line.
    const uint8_t text[] = {20, 21, 22, 0xFF};
    Draw_SetCursor(5, 10);
    // An item wider than the limit still gets a line of its own, so the text always makes
    // progress. The result is the y below the last line: 10 + 3 * 14 = 52.
    EXPECT_EQ(Draw_PrintTextWrapped(text, 1), 10 + 3 * 14);
    auto got = Built();
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) ExpectMenuLetter(got[i], 20 + i, 5, 10 + 14 * i);
    EXPECT_EQ(g_TextCursorX, 5);

    SetUp();
    Draw_SetCursor(5, 10);
    // Exactly the width of the first two letters, 19 px: a line that fills the limit to the pixel
    // still fits, and only the third letter wraps.
    const int two = MenuAdvance(20) + MenuAdvance(21);
    EXPECT_EQ(Draw_PrintTextWrapped(text, two), 10 + 2 * 14);
    got = Built();
    ASSERT_EQ(got.size(), 3u);
    ExpectMenuLetter(got[1], 21, 5 + MenuAdvance(20), 10);
    ExpectMenuLetter(got[2], 22, 5, 24);
}

TEST_F(Print, DrawAreaFollowsTheBuffer) {
    // The words the console's draw-area call makes for the expected rectangle.
    struct Case {
        int buffer;
        std::function<DR_AREA*()> alloc;
        RECT rect;
    };
    // The second buffer lies 224 lines below the first, so a rectangle at y 16 moves to 240 there.
    // Without arguments the area is the whole 320 by 224 screen.
    const Case cases[] = {
        {0, [] { return Draw_AllocPrimRect(); }, {0, 0, 320, 224}},
        {1, [] { return Draw_AllocPrimRect(); }, {0, 224, 320, 224}},
        {0, [] { return Draw_AllocPrimRectFull(8, 16, 32, 64); }, {8, 16, 32, 64}},
        {1, [] { return Draw_AllocPrimRectFull(8, 16, 32, 64); }, {8, 240, 32, 64}},
    };
    for (const Case& c : cases) {
        SetUp();
        g_DrawBufferIndex = c.buffer;
        DR_AREA* p = c.alloc();
        ASSERT_NE(p, nullptr);
        DR_AREA want{};
        SetDrawArea(&want, &c.rect);
        const auto got = Built();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].words[0], static_cast<uint32_t>(want.code[0])) << c.rect.y;
        EXPECT_EQ(got[0].words[1], static_cast<uint32_t>(want.code[1])) << c.rect.y;
    }
    // TearDown does not assign this index, so the test puts it back itself.
    g_DrawBufferIndex = 0;
}

// A list's clip wider or taller than the screen (the menu room's sound
// output list runs to x 353) is cut to the screen of its buffer: past it lie
// the dialogue font and the other buffer. One wholly off the screen holds no
// pixel (its end before its start).
TEST_F(Print, DrawAreaNeverReachesPastTheScreen) {
    struct Case {
        const char* what;
        int buffer;
        int32_t x, y, w, h;
        int x0, y0, x1, y1;  // the area's corners, inclusive
        bool empty;
    };
    // Corners are inclusive and cut before the buffer offset is added. For x 48 and width 306 the
    // last pixel would be 48 + 306 - 1 = 353, cut to 319; y 44 to 59 becomes 268 to 283 in the
    // second buffer. A negative start is cut to 0 without moving the end: -10 with width 30 still
    // ends at 19.
    const Case cases[] = {
        {"past the right edge", 0, 48, 44, 306, 16, 48, 44, 319, 59, false},
        {"past the right edge, second buffer", 1, 48, 44, 306, 16, 48, 268, 319, 283, false},
        {"past the bottom", 0, 8, 200, 32, 64, 8, 200, 39, 223, false},
        {"past the bottom, second buffer", 1, 8, 200, 32, 64, 8, 424, 39, 447, false},
        {"left of and above the screen", 0, -10, -4, 30, 20, 0, 0, 19, 15, false},
        {"the whole screen and more", 1, -1, -1, 400, 300, 0, 224, 319, 447, false},
        {"wholly right of the screen", 0, 330, 16, 10, 20, 0, 0, 0, 0, true},
        {"wholly below the screen", 1, 8, 224, 32, 10, 0, 0, 0, 0, true},
        {"wholly left of the screen", 0, -40, 16, 40, 20, 0, 0, 0, 0, true},
        {"no width", 0, 8, 16, 0, 20, 0, 0, 0, 0, true},
        {"sizes that overflow 32 bits", 0, INT32_MAX, 8, INT32_MAX, 8, 0, 0, 0, 0, true},
    };
    // The library limits the corners to its video memory, whose size a
    // silent full reset sets.
    ResetGraph(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        g_DrawBufferIndex = c.buffer;
        // An empty area still yields a packet; a null here would mean that the arena is full.
        ASSERT_NE(Draw_AllocPrimRectFull(c.x, c.y, c.w, c.h), nullptr);
        const auto got = Built();
        ASSERT_EQ(got.size(), 1u);
        const uint32_t start = got[0].words[0], end = got[0].words[1];
        // Each command word holds x in its low ten bits and y in the ten above.
        const int x0 = int(start & 0x3FF), y0 = int((start >> 10) & 0x3FF);
        const int x1 = int(end & 0x3FF), y1 = int((end >> 10) & 0x3FF);
        if (c.empty) {
            // One reversed axis is enough for an empty area, so its corners are otherwise left
            // open.
            EXPECT_TRUE(x1 < x0 || y1 < y0) << x0 << "," << y0 << " - " << x1 << "," << y1;
        } else {
            EXPECT_EQ((std::array<int, 4>{x0, y0, x1, y1}), (std::array<int, 4>{c.x0, c.y0, c.x1, c.y1}));
        }
        // Never a pixel outside the buffer's screen.
        const int top = c.buffer ? 224 : 0;
        // Runs for the empty cases as well, where the reversed corners skip it.
        if (x0 <= x1 && y0 <= y1) {
            EXPECT_LE(x1, 319);
            EXPECT_GE(y0, top);
            EXPECT_LE(y1, top + 223);
        }
    }
    g_DrawBufferIndex = 0;
}

TEST_F(Print, BaseYIsTheSavedSignedByte) {
    // The save state is not part of what the fixture resets, so the test restores this byte
    // itself.
    const int8_t saved = g_SaveRuntimeState.windows.header.drawBaseY;
    g_SaveRuntimeState.windows.header.drawBaseY = 9;
    EXPECT_EQ(Draw_GetBaseY(), 9);
    g_SaveRuntimeState.windows.header.drawBaseY = saved;
    Draw_SetGlyphAdvance(6);
    EXPECT_EQ(g_DrawGlyphAdvance, 6);
}

}  // namespace
