// The window primitives: packets decoded from the 2D arena after each call.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "draw/print.h"
#include "draw/window.h"
#include "menu/save_state.h"
#include "packet_decode.h"
#include "platform/render/gpu_queue.h"

namespace {

using packets::Kind;
using packets::Packet;

// Draw mode words as a packet carries them, compared whole. The three blend modes differ only in
// bits 5 and 6: 0x20 adds, 0x40 subtracts, and neither bit averages.
constexpr uint32_t kModeAdd = 0xE1000020, kModeSub = 0xE1000040, kModeAverage = 0xE1000000;
constexpr uint32_t kPage7 = 0xE1000007;

// The count that Blanks reports in place of real vertical blanks. Reset leaves it as it is, so a
// test that expects a particular pulsing fill level sets it before drawing.
int32_t g_blanks;
int32_t Blanks() { return g_blanks; }

// The corners in the packet's own order. Equality goes member by member, so the same triangle with
// its corners listed in another order does not match.
struct Tri {
    int x0, y0, x1, y1, x2, y2;
    bool operator==(const Tri&) const = default;
};
Tri TriOf(const Packet& p) { return {p.x[0], p.y[0], p.x[1], p.y[1], p.x[2], p.y[2]}; }

// Runs the window builders on a private arena and a single ordering table entry. SetUp saves the
// globals it changes, installs the fixed blank counter and calls Reset; a test then draws and
// reads the result through Built and Used. Tests that loop over cases call Reset or Leave again
// for each one, because packets otherwise pile up in the same list.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
        savedVBlank_ = g_DrawWindowVBlankCount;
        savedSaveColour_ = g_SaveRuntimeState.flat.drawBlendColor;
        savedFlags_ = g_GameStateBlock.flags;
        g_DrawWindowVBlankCount = Blanks;
        Reset();
    }
    void TearDown() override {
        g_DrawWindowVBlankCount = savedVBlank_;
        g_SaveRuntimeState.flat.drawBlendColor = savedSaveColour_;
        g_GameStateBlock.flags = savedFlags_;
        g_DrawGradientBlendColor = 0;
        Draw_BlendColor(0);
        Draw_ResetPrintState();
        g_DrawTextDimmed = 0;
        // arena_ and entry_ live inside the fixture object, which is destroyed after each test, so
        // the global pointers must not outlast it.
        g_DrawPacketArenaBase = g_DrawPacketCursor = nullptr;
        g_DrawOrderingTableEntry = nullptr;
    }
    void Reset() {
        std::memset(arena_, 0, sizeof arena_);
        // A tag of LUMO_OT_END is an empty list. The last test reads this tag directly to see that
        // nothing was linked.
        entry_ = {LUMO_OT_END, 0};
        g_DrawPacketArenaBase = g_DrawPacketCursor = arena_;
        g_DrawOrderingTableEntry = &entry_;
        g_DrawGradientBlendColor = 0;
        g_DrawTextDimmed = 0;
        // Clears the battle bit alone and keeps the other flags. The gauge test sets it for some
        // cases, and it would otherwise move the gauge in the cases after them.
        g_GameStateBlock.flags &= ~static_cast<uint32_t>(GSB_BATTLE);
        Draw_ResetPrintState();
        // Red 0x10, green 0x30, blue 0x60. The companion works out as 0x203848, so the two colours
        // of the pair differ and a band drawn in the wrong one shows up.
        Draw_BlendColor(0x00603010);
    }
    // Leaves exactly `left` bytes before the arena's end; the base moves so
    // that the cursor stays 8-byte aligned.
    void Leave(int left) {
        // The cursor goes back to the start and new packets will overwrite the old ones, so the
        // list that still points at them has to be emptied as well.
        entry_ = {LUMO_OT_END, 0};
        g_DrawPacketCursor = arena_;
        // The end is the base plus kDrawPacketArenaBytes, which comes to arena_ + left. With left
        // 48, exactly 48 bytes lie between cursor and end.
        g_DrawPacketArenaBase = arena_ + left - kDrawPacketArenaBytes;
    }
    // Packets in the order they were linked. Drawing runs the other way, from the last element to
    // the first, so a mode packet at a higher index takes effect before the shapes listed ahead of
    // it.
    std::vector<Packet> Built() const { return packets::Built(entry_); }
    // Counted from arena_ and not from the global base, so the figure also holds after Leave has
    // moved the base.
    long Used() const { return g_DrawPacketCursor - arena_; }

    // The alignment matters because the gauge builder takes nothing when the cursor is off an
    // 8-byte boundary. The 64 spare bytes keep a short overrun inside this member.
    alignas(8) uint8_t arena_[kDrawPacketArenaBytes + 64];
    OT_TYPE entry_{};

private:
    int32_t (*savedVBlank_)() = nullptr;
    uint32_t savedSaveColour_ = 0;
    uint32_t savedFlags_ = 0;
};

// Each companion channel is the sum of the other two channels halved. For pure red, red becomes (0
// + 0) / 2 = 0, while green and blue become (255 + 0) / 2 = 127.
TEST_F(Window, CompanionColourIsTheMeanOfTheOtherTwoChannels) {
    struct Case {
        uint32_t colour, window, companion;
    };
    const Case cases[] = {
        {0x0000FF, 0x0000FF, 0x7F7F00},    // pure red: companion red 0, green and blue 127
        {0xFF000000, 0x000000, 0x000000},  // the top byte is not a channel
        {0x01020304, 0x020304, 0x030302},  // r 4 g 3 b 2: halves round down
        {0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        EXPECT_EQ(Draw_BlendColor(c.colour), c.companion);
        EXPECT_EQ(Draw_GetBlendColor(), c.window);
        EXPECT_EQ(g_DrawBlendColorPair[0], c.window);
        EXPECT_EQ(g_DrawBlendColorPair[1], c.companion);
    }
    // The slot colour lands in g_DrawGradientBlendColor. The whole window test below shows how a
    // nonzero value there replaces the current colour while a window is drawn.
    Menu_SetSaveSlotBlendBase(0x123456);
    EXPECT_EQ(g_DrawGradientBlendColor, 0x123456);
}

// A 100 x 50 rectangle at (10, 20): each band is the edge moved 2 pixels
// inward with mitred ends; the first group draws in the requested mode.
TEST_F(Window, RectangleOutlineDrawsFourMitredBandsBetweenTwoModePackets) {
    // The mode picks the colour that leads: 0 starts with the window colour and adds, 1 starts
    // with the companion and subtracts. The second group takes the other colour and the other
    // mode.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Reset();
        Draw_SetCursor(10, 20);
        Draw_EmitWipeBarRect(100, 50, mode);
        const std::vector<Packet> got = Built();
        ASSERT_EQ(got.size(), 10u);
        const uint32_t colour = g_DrawBlendColorPair[mode], other = g_DrawBlendColorPair[1 - mode];
        // The shift moves the lowest bit of each channel into the top of the channel below, and
        // the mask removes it. 0x000100 would otherwise become 0x80 in red instead of 0.
        const uint32_t half = (colour >> 1) & 0x7F7F7F, otherHalf = (other >> 1) & 0x7F7F7F;
        struct Want {
            Tri tri;
            uint32_t colour;
        };
        // The right edge is 10 + 100 = 110 and the bottom 20 + 50 = 70. The top band runs from
        // (10, 20)-(110, 20) to its inner edge (12, 22)-(108, 22), and its two triangles share the
        // diagonal from (110, 20) to (12, 22).
        const Want want[8] = {
            {{10, 20, 110, 20, 12, 22}, colour},      // top: full colour
            {{108, 22, 12, 22, 110, 20}, colour},
            {{10, 20, 10, 70, 12, 22}, half},         // left: halved
            {{12, 68, 12, 22, 10, 70}, half},
            {{110, 20, 110, 70, 108, 22}, otherHalf},  // right: halved
            {{108, 68, 108, 22, 110, 70}, otherHalf},
            {{10, 70, 110, 70, 12, 68}, other},        // bottom: full
            {{108, 68, 12, 68, 110, 70}, other},
        };
        // Places 4 and 9 hold the mode packets that close each group of two bands, so the triangle
        // indices step over them.
        const int slots[8] = {0, 1, 2, 3, 5, 6, 7, 8};
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const Packet& p = got[slots[i]];
            ASSERT_EQ(p.kind, Kind::kFlatTri);
            // Bit 1 of the code turns on semi-transparency. Without it the add or subtract of the
            // mode packet would not affect the band.
            EXPECT_EQ(p.code, 0x22);
            EXPECT_EQ(TriOf(p), want[i].tri);
            EXPECT_EQ(p.colour, want[i].colour);
        }
        // The mode packets come after their groups, so they are drawn first.
        ASSERT_EQ(got[4].kind, Kind::kDrawMode);
        ASSERT_EQ(got[9].kind, Kind::kDrawMode);
        EXPECT_EQ(got[4].word, mode == 0 ? kModeAdd : kModeSub);
        EXPECT_EQ(got[9].word, mode == 0 ? kModeSub : kModeAdd);
        // Both mode packets were taken before the bands.
        EXPECT_LT(got[4].at, got[0].at);
        EXPECT_LT(got[9].at, got[0].at);
        // Two mode packets of 24 bytes and four bands of 64 bytes, two triangles each: 304 bytes.
        EXPECT_EQ(Used(), 2 * 24 + 4 * 64);
    }
}

// A single band takes two vertex indices, a width and a mode, and emits two triangles without a
// mode packet, so the caller has to supply the blend mode.
TEST_F(Window, BandMitreFlagIndexesAndModes) {
    // Bit 7 of b turns the mitre at the far end: with width 3 the inner corner moves from 50 - 3 =
    // 47 to 50 + 3 = 53. A negative width puts the band on the other side, y 20 - 3 = 17, but the
    // mitre still shortens it to 13 and 47. The low seven bits are the index, so 0x8B means 11 and
    // 0x8C means 12, which is refused.
    struct Case {
        const char* name;
        int a, b, width, mode;
        bool drawn;
        Tri first, second;
    };
    // Vertex 0 (10, 20), 1 (50, 20), 11 (10, 60).
    const Case cases[] = {
        {"horizontal", 0, 1, 3, 0, true, {10, 20, 50, 20, 13, 23}, {47, 23, 13, 23, 50, 20}},
        {"mitre turned", 0, 0x81, 3, 0, true, {10, 20, 50, 20, 13, 23}, {53, 23, 13, 23, 50, 20}},
        {"outward width", 0, 1, -3, 1, true, {10, 20, 50, 20, 13, 17}, {47, 17, 13, 17, 50, 20}},
        {"vertical, bit 7 on a is ignored", 0x80, 11, 2, 0, true, {10, 20, 10, 60, 12, 22}, {12, 58, 12, 22, 10, 60}},
        {"vertical, mitre turned", 0, 0x8B, 2, 1, true, {10, 20, 10, 60, 12, 22}, {12, 62, 12, 22, 10, 60}},
        {"index 12", 0, 12, 2, 0, false, {}, {}},
        {"index 12 with bit 7", 0x8C, 1, 2, 0, false, {}, {}},
        {"mode 2", 0, 1, 2, 2, false, {}, {}},
        {"mode -1", 0, 1, 2, -1, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // The vertex type holds y before x, so {20, 10} is the point (10, 20).
        g_DrawVertexList[0] = {20, 10};
        g_DrawVertexList[1] = {20, 50};
        g_DrawVertexList[11] = {60, 10};
        Draw_AllocColorRect(c.a, c.b, c.width, c.mode);
        const std::vector<Packet> got = Built();
        if (!c.drawn) {
            // Refused indices and modes must leave both the list and the arena cursor untouched.
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(Used(), 0);
            continue;
        }
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(TriOf(got[0]), c.first);
        EXPECT_EQ(TriOf(got[1]), c.second);  // linked last: drawn first
        EXPECT_EQ(got[0].at, arena_);         // the first triangle leads the pair
    }
}

TEST_F(Window, PointListKeepsTwelveVerticesAndFindsItsEdges) {
    // 13 points (k, 2k); the 13th would be (12, 24). Edges 0-11 then 11-0.
    std::vector<uint8_t> list;
    // Points are byte pairs, x then y, relative to the cursor. Point 11 is (11, 22), which ends up
    // at (111, 72).
    for (int k = 0; k < 13; ++k) {
        list.push_back(static_cast<uint8_t>(k));
        list.push_back(static_cast<uint8_t>(2 * k));
    }
    // The first 0xFF ends the points. The edge 0, 11 and its 0xFF form the first group, and the
    // edge 11, 0 and its 0xFF the second.
    for (uint8_t b : {0xFF, 0x00, 0x0B, 0xFF, 0x0B, 0x00, 0xFF}) list.push_back(b);
    Draw_SetCursor(100, 50);
    Draw_EmitWipeBarPoly(7, 9, list.data());
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(g_DrawVertexList[k].x, 100 + k) << k;
        EXPECT_EQ(g_DrawVertexList[k].y, 50 + 2 * k) << k;
    }
    // The thirteenth point is read past but not stored. If reading stopped at the twelfth, the
    // bytes 12 and 24 would be taken for an edge.
    EXPECT_EQ(g_DrawVertexWritePtr, g_DrawVertexList + 12);
    const std::vector<Packet> got = Built();
    // One edge per group gives two triangles and a mode packet, twice.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[2].word, kModeAdd);  // mode 0 whatever the first arguments
    EXPECT_EQ(got[5].word, kModeSub);
    EXPECT_EQ(got[0].x[0], 100);
    EXPECT_EQ(got[0].x[1], 111);
    EXPECT_EQ(got[0].y[1], 72);
    // The second edge runs backwards, from vertex 11 to vertex 0, so its first corner is at x 111.
    EXPECT_EQ(got[3].x[0], 111);
    EXPECT_EQ(got[3].x[1], 100);
}

// Read from the end, this is the drawing order: page, repeating texture window, sprite, texture
// window reset, outline. The reset is linked before the sprite so that it is drawn after it;
// otherwise the repeat would stay on for whatever is drawn next.
TEST_F(Window, FrameLinksTextureWindowsAroundTheTiledInteriorAndPage7Last) {
    for (int dimmed : {0, 1}) {
        SCOPED_TRACE(dimmed);
        Reset();
        Draw_SetColor(0x806040);
        g_DrawTextDimmed = dimmed;
        Draw_SetCursor(30, 40);
        Draw_AllocColorGradient(64, 48, nullptr, 1);
        const std::vector<Packet> got = Built();
        ASSERT_EQ(got.size(), 14u);
        EXPECT_EQ(got[0].x[0], 30);  // raised outline of the rectangle first
        EXPECT_EQ(got[4].word, kModeAdd);
        EXPECT_EQ(got[9].word, kModeSub);
        ASSERT_EQ(got[10].kind, Kind::kTexWindow);
        EXPECT_EQ(got[10].word, 0xE2000000u);
        const Packet& s = got[11];
        ASSERT_EQ(s.kind, Kind::kSprite);
        EXPECT_EQ(s.code, 0x64);
        EXPECT_EQ(s.x[0], 30);
        EXPECT_EQ(s.y[0], 40);
        EXPECT_EQ(s.w, 64);
        EXPECT_EQ(s.h, 48);
        EXPECT_EQ(s.u, 0);
        EXPECT_EQ(s.v, 0);
        EXPECT_EQ(s.clut, 0x391C);
        // Dimming halves each channel: 0x80, 0x60 and 0x40 become 0x40, 0x30 and 0x20.
        EXPECT_EQ(s.colour, dimmed ? 0x403020u : 0x806040u);
        ASSERT_EQ(got[12].kind, Kind::kTexWindow);
        // The mask is 0x1C in both directions, in steps of 8 texels: 0x1C * 8 = 224 clears the
        // coordinate bits above 31 and leaves 0 to 31.
        EXPECT_EQ(got[12].word, 0xE200039Cu);  // repeats every 32 pixels
        EXPECT_EQ(got[13].word, kPage7);
    }
    Reset();
    Draw_AllocColorGradient(64, 48, nullptr, 0);
    const std::vector<Packet> plain = Built();
    // With a last argument of 0 the sprite and its two texture windows are left out, 14 - 3
    // packets, while the page packet stays last.
    ASSERT_EQ(plain.size(), 11u);
    EXPECT_EQ(plain[10].word, kPage7);
}

TEST_F(Window, FillLevelFollowsTheVerticalBlankAsATriangleWave) {
    struct Case {
        int32_t blanks;
        uint32_t level;
    };
    // The cases fit |64 - 2 * (blanks & 63)|. 48 gives |64 - 96| = 32, and -1 masks to 63, giving
    // |64 - 126| = 62, so a negative count continues the wave without a jump.
    const Case cases[] = {{0, 64}, {32, 0}, {64, 64}, {16, 32}, {48, 32}, {31, 2}, {63, 62}, {-1, 62}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blanks);
        Reset();
        g_blanks = c.blanks;
        Draw_SetCursor(5, 6);
        Draw_AllocColorTri(40, 30, 1);
        const std::vector<Packet> got = Built();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].kind, Kind::kTile);
        EXPECT_EQ(got[0].code, 0x62);
        // The multiplication copies the level into the three channels: 32 becomes 0x202020.
        EXPECT_EQ(got[0].colour, c.level * 0x010101u);
        // The tile is inset by 2 pixels on each side to leave room for the outline: x 5 + 2 = 7,
        // width 40 - 4 = 36.
        EXPECT_EQ(got[0].x[0], 7);
        EXPECT_EQ(got[0].y[0], 8);
        EXPECT_EQ(got[0].w, 36);
        EXPECT_EQ(got[0].h, 26);
        EXPECT_EQ(got[1].word, kModeAdd);
    }
    Reset();
    // The dimmed flag is off here after Reset, so the steady fill halves the print colour on its
    // own account.
    Draw_SetColor(0x446688);  // steady: the dimmed print colour
    Draw_AllocColorTri(40, 30, 0);
    ASSERT_EQ(Built().size(), 2u);
    EXPECT_EQ(Built()[0].colour, 0x223344u);
}

TEST_F(Window, WholeWindowMovesTheCursorAndSwapsTheSaveSlotColour) {
    g_SaveRuntimeState.flat.drawBlendColor = 0x404040;
    // With base 0 the window uses the current colour 0x102030, whose companion is 0x282018. With
    // base 0x0000FF it is drawn in red, whose companion is 0x7F7F00, and the window colour reads
    // 0x404040 again afterwards.
    for (int32_t base : {0, 0x0000FF}) {
        SCOPED_TRACE(base);
        Reset();
        Draw_BlendColor(0x404040);
        Menu_SetSaveSlotBlendBase(base);
        if (!base) Draw_BlendColor(0x102030);  // no slot colour: the current one, kept
        g_blanks = 32;
        Draw_SetCursor(50, 60);
        Draw_AllocColorTriGradient(80, 20, 1, 1);
        // The outline starts 2 pixels up and left of the requested place, and the cursor stays
        // there after the call. A caller that goes on drawing has to allow for that.
        EXPECT_EQ(g_TextCursorX, 48);
        EXPECT_EQ(g_TextCursorY, 58);
        const std::vector<Packet> got = Built();
        // Ten outline packets, then the fill tile and its mode packet.
        ASSERT_EQ(got.size(), 12u);
        // Sunken: the first group subtracts in the companion colour.
        EXPECT_EQ(got[4].word, kModeSub);
        EXPECT_EQ(got[0].colour, base ? 0x7F7F00u : 0x282018u);
        const Packet& fill = got[10];
        ASSERT_EQ(fill.kind, Kind::kTile);
        EXPECT_EQ(fill.x[0], 50);  // (width + 4) x (height + 4) from (-2, -2)
        EXPECT_EQ(fill.y[0], 60);
        EXPECT_EQ(fill.w, 80);
        EXPECT_EQ(fill.h, 20);
        // 32 blanks is the low point of the wave, so the fill is black.
        EXPECT_EQ(fill.colour, 0u);
        EXPECT_EQ(got[11].word, kModeAdd);
        EXPECT_EQ(Draw_GetBlendColor(), base ? 0x404040u : 0x102030u);
    }
}

TEST_F(Window, GaugeFillEndAndPlace) {
    struct Case {
        const char* name;
        int32_t value, maximum;
        bool battle;
        int end;
    };
    // The bar is 56 pixels long, from 229 to 285, and the split is at 229 + value * 56 / maximum,
    // held within the bar. 1 of 3 gives 18.67, cut to 18, so 247. The largest counts times 56 do
    // not fit in 32 bits, so the product has to be formed in a wider type or avoided.
    const Case cases[] = {
        {"half", 5, 10, false, 257},
        {"maximum 0", 5, 0, false, 229},
        {"negative maximum", 5, -3, false, 229},
        {"negative value", -1, 10, true, 229},
        {"above maximum", 20, 10, true, 285},
        {"rounds down", 1, 3, false, 247},
        {"largest counts", 0x7FFFFFFF, 0x7FFFFFFF, false, 285},
        {"largest count, half", 0x3FFFFFFF, 0x7FFFFFFE, false, 257},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        if (c.battle) g_GameStateBlock.flags |= GSB_BATTLE;
        // An unusual colour and the dimmed flag go in, so that the neutral print state checked at
        // the end of the loop must come from the call itself.
        Draw_SetColor(0x112233);
        g_DrawTextDimmed = 1;
        Draw_AllocColorQuad(c.value, c.maximum);
        const std::vector<Packet> got = Built();
        ASSERT_EQ(got.size(), 4u);
        const int top = c.battle ? 170 : 177;
        const struct {
            int x0, x1;
            // The first quad is the filled part and the second the rest. An empty or full gauge
            // still emits both, one of them with zero width, so the packet count stays 4.
            uint32_t left, right;
        } quads[2] = {{229, c.end, 0x368200, 0x3BFF4A}, {c.end, 285, 0x813DFF, 0x011383}};
        for (int q = 0; q < 2; ++q) {
            SCOPED_TRACE(q);
            const Packet& p = got[q];
            ASSERT_EQ(p.kind, Kind::kGouraudQuad);
            EXPECT_EQ(p.code, 0x38);
            // Corners go top left, top right, bottom left, bottom right, so odd indices lie on the
            // right side and take the right colour.
            const int xs[4] = {quads[q].x0, quads[q].x1, quads[q].x0, quads[q].x1};
            const int ys[4] = {top, top, top + 3, top + 3};
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(p.x[k], xs[k]) << k;
                EXPECT_EQ(p.y[k], ys[k]) << k;
                EXPECT_EQ(p.colours[k], (k & 1) ? quads[q].right : quads[q].left) << k;
            }
        }
        ASSERT_EQ(got[2].kind, Kind::kTile);
        EXPECT_EQ(got[2].code, 0x62);
        EXPECT_EQ(got[2].colour, 0x303030u);
        // The backdrop starts 8 pixels left of the bar and 4 above it, and moves up by the same 7
        // pixels in battle.
        EXPECT_EQ(got[2].x[0], 221);
        EXPECT_EQ(got[2].y[0], c.battle ? 166 : 173);
        EXPECT_EQ(got[2].w, 84);
        EXPECT_EQ(got[2].h, 11);
        EXPECT_EQ(got[3].word, kModeAverage);
        EXPECT_EQ(g_DrawPrimColor, 0x808080u);
        EXPECT_EQ(g_DrawColorShaded, 0x404040u);
        EXPECT_EQ(g_DrawTextDimmed, 0);
    }
}

// The gauge is all or nothing, unlike the outline: 152 bytes left give no packets, 153 give all
// four.
TEST_F(Window, GaugeNeedsMoreThanItsBytesOnAnEightByteBoundary) {
    for (int left = 140; left <= 170; ++left) {
        SCOPED_TRACE(left);
        Leave(left);
        Draw_AllocColorQuad(3, 9);
        EXPECT_EQ(Built().size(), left > 152 ? 4u : 0u);
    }
    Reset();
    g_DrawPacketCursor = arena_ + 4;  // not on a boundary: nothing
    Draw_AllocColorQuad(3, 9);
    EXPECT_TRUE(Built().empty());
    g_DrawPacketCursor = arena_ + kDrawPacketArenaBytes;  // outside the arena
    Draw_AllocColorQuad(3, 9);
    EXPECT_TRUE(Built().empty());
    g_DrawPacketCursor = arena_;
    g_DrawOrderingTableEntry = nullptr;
    Draw_AllocColorQuad(3, 9);
    // Without an entry there is no list to decode, so the unmoved cursor shows that nothing was
    // taken.
    EXPECT_EQ(g_DrawPacketCursor, arena_);
}

// At every byte count an outline is whole, a prefix of its bands after both
// mode packets, or absent with the arena as it was: never bands without their
// blend modes, never one mode packet alone.
TEST_F(Window, OutlineAtEveryByteCountNeverHalfTaken) {
    constexpr int kFull = 2 * 24 + 4 * 64;
    for (int left = 0; left <= kFull + 8; ++left) {
        SCOPED_TRACE(left);
        Leave(left);
        Draw_SetCursor(10, 10);
        Draw_EmitWipeBarRect(40, 30, 0);
        const std::vector<Packet> got = Built();
        int modes = 0, tris = 0;
        for (const Packet& p : got) (p.kind == Kind::kDrawMode ? modes : tris) += 1;
        // The two mode packets are taken together and need more than their 48 bytes, so 48 left
        // still gives nothing.
        if (left <= 48) {
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(Used(), 0);
            continue;
        }
        EXPECT_EQ(modes, 2);
        // Counts the bands that fit with at least one byte over. With 177 left, 48 + 128 = 176
        // fits and gives 2 bands; with 176 left it is 1.
        int bands = 0;
        while (bands < 4 && 48 + 64 * (bands + 1) < left) ++bands;
        EXPECT_EQ(tris, 2 * bands);
        EXPECT_EQ(Used(), 48 + 64 * bands);
        // The bands the room allows come first, each group before its mode.
        const size_t firstMode = 2 * static_cast<size_t>(bands < 2 ? bands : 2);
        ASSERT_EQ(got[firstMode].kind, Kind::kDrawMode);
        EXPECT_EQ(got[firstMode].word, kModeAdd);
        EXPECT_EQ(got.back().word, kModeSub);
    }
}

// Every packet of a window takes room only when more than its size remains:
// the figure shrinks packet by packet and never writes past the arena.
TEST_F(Window, WholeWindowAndFrameAtEveryByteCount) {
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind);
        long last = 0;
        for (int left = 0; left <= 600; ++left) {
            Leave(left);
            // Set again each round, because a whole window leaves the cursor 2 pixels up and left
            // of where it was.
            Draw_SetCursor(10, 10);
            if (kind == 0) {
                Draw_AllocColorTriGradient(40, 30, 0, 0);
            } else {
                Draw_AllocColorGradient(40, 30, nullptr, 1);
            }
            ASSERT_TRUE(Used() == 0 || Used() < left) << left;
            last = Used();
        }
        // The last round has 600 bytes, more than either figure needs, so it must be complete: 360
        // bytes for the window and 424 for the frame.
        EXPECT_EQ(last, kind == 0 ? 48 + 4 * 64 + 32 + 24 : 48 + 4 * 64 + 32 + 32 + 32 + 24);
    }
}

TEST_F(Window, MergedPacketsCarryTheirModeAndRecord) {
    alignas(8) RenderPagedSpritePacket sprite;
    // Filled with a nonzero pattern, so the fields checked below must have been written by the
    // call.
    std::memset(static_cast<void*>(&sprite), 0x5A, sizeof sprite);
    Draw_InitDrawModeSprtPacket(&sprite, 0x1F);
    EXPECT_EQ(sprite.page.len, 6u + 4u);
    EXPECT_EQ(static_cast<uint32_t>(sprite.page.code[0]), 0xE100021Fu);  // dithering on
    EXPECT_EQ(sprite.sprite.code, 0x64);
    uint32_t mark;
    // The mark lies 12 bytes into the sprite record and is copied out by offset, independent of
    // the field declared there.
    std::memcpy(&mark, reinterpret_cast<const uint8_t*>(&sprite.sprite) + 12, 4);
    EXPECT_EQ(mark, LUMO_PACKED_BODY_MARK);

    alignas(8) RenderModeTilePacket tile;
    Draw_InitDrawModeTilePacket(&tile, 7);
    EXPECT_EQ(tile.mode.len, 6u + 3u);
    EXPECT_EQ(static_cast<uint32_t>(tile.mode.code[0]), 0xE1000207u);
    EXPECT_EQ(tile.tile.code, 0x60);
}

// Each half removes one of the two things a builder needs. Without an entry the cursor must stay;
// without an arena the entry's tag must stay.
TEST_F(Window, NothingIsDrawnWithoutAnArenaOrEntry) {
    g_DrawOrderingTableEntry = nullptr;
    Draw_AllocColorTriGradient(40, 30, 0, 1);
    Draw_AllocColorGradient(40, 30, nullptr, 1);
    Draw_AllocColorQuad(1, 2);
    EXPECT_EQ(Used(), 0);
    g_DrawOrderingTableEntry = &entry_;
    g_DrawPacketArenaBase = g_DrawPacketCursor = nullptr;
    Draw_AllocColorTri(40, 30, 0);
    Draw_AllocColorRect(0, 1, 2, 0);
    EXPECT_EQ(entry_.tag, LUMO_OT_END);
}

}  // namespace
