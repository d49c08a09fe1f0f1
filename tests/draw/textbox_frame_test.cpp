// Dialogue textboxes frame by frame: opening, waits, pauses, choices, names,
// numbers, the packet buffer's end, right-to-left lines and the message
// block's bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_support.h"
#include "mods_fake.h"
#include "textbox_fixture.h"

namespace textboxtest {
namespace {

// One frame of a run: the pad bits pressed, then what must show.
struct Step {
    uint32_t pressed;
    std::string text;  // letters drawn, in order
    int state;         // entry 0's state after the frame
    int cursor_row = -1;  // -1: no cursor drawn
};

class TextboxFrames : public TextboxTest {
protected:
    // Opens the message as page 3 in a style-0 box, then draws one frame per step.
    // Render_SetupColorTable is the call that opens a box; it takes the page, the style and the
    // numbers to insert. Reset has to come first because it empties the table of boxes.
    void Play(const Bytes& message, const std::vector<Step>& steps, const std::string& name) {
        Reset(Block({{3, message}}));
        Render_SetupColorTable(3, 0, nullptr);
        for (size_t i = 0; i < steps.size(); ++i) {
            const Drawn d = Frame(steps[i].pressed);
            EXPECT_EQ(d.text, steps[i].text) << name << " frame " << i + 1;
            EXPECT_EQ(g_TextboxEntries[0].state, steps[i].state) << name << " frame " << i + 1;
            EXPECT_EQ(d.cursor, steps[i].cursor_row >= 0) << name << " frame " << i + 1;
            if (d.cursor && steps[i].cursor_row >= 0) {
                // The cursor shares the text's line grid: row 0 is at the first line, 174, and row
                // 2 at 174 + 24 = 198.
                EXPECT_EQ(d.cursor_y, 174 + 12 * steps[i].cursor_row) << name << " frame " << i + 1;
            }
        }
    }
};

TEST_F(TextboxFrames, WaitsPausesAndEndsFrameByFrame) {
    struct Case {
        const char* name;
        Bytes message;
        std::vector<Step> steps;
    };
    // The pause is counted in drawn frames, the opening one included: frames 1 to 30 show A alone,
    // and frame 31 is the first with B.
    std::vector<Step> timed30;
    for (int f = 1; f <= 30; ++f) timed30.push_back({0, "A", 2});
    timed30.push_back({0, "AB", 2});
    // A confirm changes what the next frame draws: in the first row the press in frame 3 still
    // shows AB and CD follows in frame 4. The press at the end sets state 0 while CD is drawn once
    // more. A press in the opening frame does not count. A wait replaces the text before it, while
    // a pause keeps it and adds to it.
    const std::vector<Case> cases = {
        {"two parts",
         T("AB") + kWait + T("CD") + kEnd,
         {{0, "AB", 2}, {0, "AB", 2}, {kConfirm, "AB", 2}, {0, "CD", 2}, {kConfirm, "CD", 0}, {0, "", 0}}},
        {"confirm in the opening frame",
         T("AB") + kWait + T("CD") + kEnd,
         {{kConfirm, "AB", 2}, {0, "AB", 2}, {kConfirm, "AB", 2}, {0, "CD", 2}}},
        {"timed pause of 30", T("A") + Timed(30) + T("B") + kEnd, timed30},
        {"timed pause of 0", T("A") + Timed(0) + T("B") + kEnd, {{0, "AB", 2}, {0, "AB", 2}}},
        {"pause until confirm",
         T("A") + kPause + T("B") + kEnd,
         {{0, "A", 2}, {kConfirm, "A", 2}, {0, "AB", 2}, {kConfirm, "AB", 0}}},
        {"new line and close", T("A") + kNewLine + T("B") + kClose, {{0, "AB", 0}}},
        {"colours", T("A") + kRed + T("B") + kGrey + T("C") + kEnd, {{0, "ABC", 2}}},
        // A code the font lacks cannot be placed: the frame's drawing ends
        // there, and the box looks its page up again next frame.
        {"a code past the font", T("A") + Bytes{100} + T("B") + kEnd, {{0, "A", 1}, {kConfirm, "A", 1}}},
    };
    for (const Case& c : cases) Play(c.message, c.steps, c.name);
}

TEST_F(TextboxFrames, LettersGoWhereTheStyleAndColoursSay) {
    g_TextboxHighlightColorR = 10;
    g_TextboxHighlightColorG = 20;
    g_TextboxHighlightColorB = 30;
    Reset(Block({{3, T("A") + kNewLine + T("B") + kRed + T("C") + kGrey + T("D") + kEnd}}));
    // The style-3 box does not use this rectangle: its text starts at 20, 174. The style-2 box
    // further down does, at 40 and 50 + 6.
    Menu_SetTextCursorRect(40, 50, 200, 60);
    Render_SetupColorTable(3, 3, nullptr);
    const Drawn d = Frame();
    ASSERT_EQ(d.text, "ABCD");
    const int a = VnText_GameCode('A');
    // The glyph's left spacing is taken off, so that the letter itself and not its cell begins at
    // 20.
    EXPECT_EQ(d.letters[0].x, 20 - g_TextboxGlyphSpacing[a].left);
    EXPECT_EQ(d.letters[0].y, 174);
    EXPECT_EQ(d.letters[1].y, 186) << "a new line is 12 px below";
    EXPECT_EQ(d.letters[0].rgb, 0x0A141Eu) << "style 3 takes the highlight colour";
    EXPECT_EQ(d.letters[2].rgb, 0xFF0000u);
    EXPECT_EQ(d.letters[3].rgb, 0x808080u);
    EXPECT_EQ(d.letters[0].clut, 0x7800);
    EXPECT_EQ(d.letters[0].tpage, 0x100);
    EXPECT_EQ(d.letters[0].w, 12);
    EXPECT_NE(g_TextboxEntries[0].control.flags & kTextboxHighlighted, 0);
    EXPECT_EQ(g_TextboxGlyphColorR, 128) << "the colour the box ended with";

    // Boxed: the rectangle's top 6 px down, at its top with the keep-open bit.
    Reset(Block({{4, T("A") + kEnd}}));
    Render_SetupColorTable(4, 2, nullptr);
    Drawn boxed = Frame();
    ASSERT_EQ(boxed.letters.size(), 1u);
    EXPECT_EQ(boxed.letters[0].x, 40 - g_TextboxGlyphSpacing[a].left);
    EXPECT_EQ(boxed.letters[0].y, 56);
    EXPECT_EQ(boxed.letters[0].rgb, 0x808080u);
    g_TextboxEntries[0].state = 1;
    g_TextboxEntries[0].control.flags |= kTextboxKeepOpen;
    boxed = Frame();
    ASSERT_EQ(boxed.letters.size(), 1u);
    EXPECT_EQ(boxed.letters[0].y, 50);
}

TEST_F(TextboxFrames, OpeningTakesTheFirstFreeEntryAndItsNumbers) {
    Reset(Block({{1, T("A") + kEnd}}));
    // Values are taken up to the first negative one. Digits are stored with the least significant
    // first: 1234 becomes 4, 3, 2, 1 with a count of 4, and 0 still has one digit. The fourth slot
    // is filled beforehand to show that opening leaves unused slots alone.
    const int16_t numbers[] = {0, 7, 1234, -1, 99};
    g_TextboxEntries[0].numbers[3] = {{9, 9, 9, 9, 9}, 5};
    g_PlayerMovementEnabled = 1;
    // 0x100 is stored as style 0, its low byte, while the page id keeps all of 0x1F07. With
    // movement enabled a style-0 box gets the backdrop, hence background 1.
    Render_SetupColorTable(0x1F07, 0x100, numbers);
    const TextboxEntry& e = g_TextboxEntries[0];
    EXPECT_EQ(e.state, 1);
    EXPECT_EQ(e.page_id, 0x1F07);
    EXPECT_EQ(e.style, 0);
    EXPECT_EQ(e.background, 1);
    EXPECT_EQ(e.numbers[0].count, 1);
    EXPECT_EQ(e.numbers[0].digits[0], 0);
    EXPECT_EQ(e.numbers[1].count, 1);
    EXPECT_EQ(e.numbers[1].digits[0], 7);
    EXPECT_EQ(e.numbers[2].count, 4);
    EXPECT_EQ(std::memcmp(e.numbers[2].digits, "\x04\x03\x02\x01", 4), 0);
    EXPECT_EQ(e.numbers[3].count, 5) << "numbers after the terminator keep their contents";
    // These stand for an earlier choice; opening a box clears both, so an old answer is not taken
    // for the new box's. The loop also fills entries 1 to 3, and with them the table of four.
    g_MenuEquipSlotIndex = 2;
    g_DialogueChoiceCursor = 2;
    for (int i = 1; i < 4; ++i) Render_SetupColorTable(i, 1, nullptr);
    EXPECT_EQ(g_MenuEquipSlotIndex, -1);
    EXPECT_EQ(g_DialogueChoiceCursor, 0);
    TextboxEntry before[kTextboxEntries];
    std::memcpy(before, g_TextboxEntries, sizeof before);
    Render_SetupColorTable(9, 0, nullptr);
    EXPECT_EQ(std::memcmp(before, g_TextboxEntries, sizeof before), 0) << "a fifth box leaves the table";
}

TEST_F(TextboxFrames, PageStateCloseAndReset) {
    // Entry 0 holds the page but is closed, entry 1 holds it open. The query stops at the first
    // match and gives 0, which is also the answer for a page in no entry, so 0 does not tell the
    // two apart. Closing skips entries that are not open.
    g_TextboxEntries[0].page_id = 5;
    g_TextboxEntries[1].page_id = 5;
    g_TextboxEntries[1].state = 2;
    EXPECT_EQ(Draw_GetTextboxPageState(5), 0) << "the first entry with the page counts, open or not";
    EXPECT_EQ(Draw_GetTextboxPageState(6), 0);
    Draw_CloseTextboxPage(5);
    EXPECT_EQ(g_TextboxEntries[1].state, 0) << "closing takes the first open entry";

    Reset(Block({{3, T("A") + kEnd}}));
    Render_SetupColorTable(3, 0, nullptr);
    // With this bit a confirm at the end of the text leaves the box open; Draw_ResetTextboxes
    // closes it and takes the bit away too.
    g_TextboxEntries[0].control.flags |= kTextboxKeepOpen;
    Frame();
    for (int f = 0; f < 3; ++f) {
        Frame(kConfirm);
        EXPECT_EQ(g_TextboxEntries[0].state, 2) << "kept open";
    }
    g_TextboxEntries[0].control.parts.delay = 7;
    Draw_ResetTextboxes();
    EXPECT_EQ(g_TextboxEntries[0].state, 0);
    EXPECT_EQ(g_TextboxEntries[0].control.flags & kTextboxKeepOpen, 0);
    EXPECT_EQ(g_TextboxEntries[0].control.parts.delay, 7) << "nothing else changes";
}

TEST_F(TextboxFrames, SceneResetClearsTheTableAndBuildsTheSlotPackets) {
    // The fields to be cleared start with other values, so one that the reset forgets shows up. Of
    // the flags word the low 26 bits go and the top six stay: 0x87654321 & 0xFC000000 is
    // 0x84000000.
    g_TextboxEntries[2] = {2, memory_.data(), 3, 1, {static_cast<int32_t>(0x87654321u)}, 9, 1, 2, 3, 4, {}};
    g_PlayerMovementEnabled = 1;
    g_ScriptCollisionFlag = 1;
    g_DialogueChoiceCursor = 2;
    const Bytes block = Block({{1, kEnd}});
    Reset(block);
    const TextboxEntry& e = g_TextboxEntries[2];
    EXPECT_EQ(e.state, 0);
    EXPECT_EQ(e.message, nullptr);
    EXPECT_EQ(e.style, 0);
    EXPECT_EQ(e.background, 0);
    EXPECT_EQ(static_cast<uint32_t>(e.control.flags), 0x84000000u) << "delay, elapsed and bits 16-25 cleared";
    EXPECT_EQ(e.page_id, -1);
    EXPECT_EQ(e.x, 1) << "the rectangle stays";
    EXPECT_EQ(g_PlayerMovementEnabled, 0);
    EXPECT_EQ(g_ScriptCollisionFlag, 0);
    EXPECT_EQ(g_DialogueChoiceCursor, 0);
    EXPECT_EQ(g_TextboxMessageSource, memory_.data());
    // The size is that of the block alone, without the 0xFF the fixture puts behind it; the
    // reader's bounds rest on this number.
    EXPECT_EQ(g_TextboxMessageBytes, block.size());
    for (int slot = 0; slot < 2; ++slot) {
        const SPRT& c = g_TextboxChoiceCursor[slot].sprite;
        EXPECT_EQ(c.w, 24);
        EXPECT_EQ(c.h, 12);
        EXPECT_EQ(c.u0, 112);
        EXPECT_EQ(c.v0, 480 & 0xFF);
        EXPECT_EQ(c.clut, 0x7803);
        EXPECT_EQ(c.code & 1, 1) << "raw texture";
        EXPECT_EQ(g_TextboxChoiceCursor[slot].page.code[0] & 0x7FF, 0x200u | 0x103u) << "dithered, page 3's";
        const TILE& t = g_TextboxFogTilePackets[slot].tile;
        EXPECT_EQ(t.x0, 0);
        EXPECT_EQ(t.y0, 170);
        EXPECT_EQ(t.w, 320);
        EXPECT_EQ(t.h, 54);
        EXPECT_EQ(t.r0, 2);
        EXPECT_EQ(t.code & 2, 2) << "semi-transparent";
        EXPECT_EQ(g_TextboxFogTilePackets[slot].mode.code[0] & 0x1FF, GetTPage(0, 0, 0, 0));
    }
}

TEST_F(TextboxFrames, TheBackdropIsLinkedOnceAFrame) {
    // Each draw slot has one backdrop packet with a single link field. Linking it twice in a frame
    // would make the list point back at itself, so two boxes that both want a backdrop must share
    // one link.
    struct Case {
        int collision;
        int movement;  // style-0 boxes opened get the backdrop
        int boxes;
        int style;
        int backdrops;
    } cases[] = {
        {1, 0, 0, 0, 1},  // no box open
        {0, 1, 2, 0, 1},  // two backdrop boxes
        {1, 1, 2, 0, 1},
        {0, 0, 1, 0, 0},
        {0, 1, 1, 3, 0},  // style 3 has none
    };
    for (const Case& c : cases) {
        Reset(Block({{3, T("A") + kEnd}}));
        // Movement has to be set between Reset, which clears it, and the opening of the boxes,
        // which is when a box gets its backdrop flag.
        g_PlayerMovementEnabled = static_cast<uint8_t>(c.movement);
        for (int i = 0; i < c.boxes; ++i) Render_SetupColorTable(3, c.style, nullptr);
        Script_SetCollisionFlag(c.collision);
        const Drawn d = Frame();
        EXPECT_EQ(d.backdrops, c.backdrops) << c.collision << c.movement << c.boxes;
        EXPECT_EQ(g_TextboxDrawnThisFrame, c.boxes ? 1 : 0);
    }
}

TEST_F(TextboxFrames, ChoicesMoveDownBeforeUpAndStoreTheConfirmedRow) {
    // Three options use rows 0 to 2, and the cursor stops at both ends without wrapping. The last
    // step presses both keys on row 0: down goes to 1 and up returns to 0, whereas the other order
    // would end on 1.
    const Bytes three = T("A") + Choice(3) + kNewLine + T("X") + kNewLine + T("Y") + kNewLine + T("Z") + kEnd;
    Play(three,
         {{0, "AXYZ", 2, 0},
          {kDown, "AXYZ", 2, 1},
          {kDown, "AXYZ", 2, 2},
          {kDown, "AXYZ", 2, 2},
          {kDown, "AXYZ", 2, 2},
          {kUp, "AXYZ", 2, 1},
          {kUp, "AXYZ", 2, 0},
          {kUp, "AXYZ", 2, 0},
          {kDown | kUp, "AXYZ", 2, 0}},
         "three options");
    EXPECT_EQ(g_MenuEquipSlotIndex, -1);
    EXPECT_EQ(Menu_GetEquipSlotIndex(), -1);
    EXPECT_EQ(g_TextboxEntries[0].control.flags & (kTextboxChoice | kTextboxChoiceMask),
              kTextboxChoice | (3 << kTextboxChoiceShift));
    // Up to here the stored answer is -1, since moving the cursor does not set it. This press goes
    // to row 1, and the confirm after it stores that row.
    Frame(kDown);
    const Drawn d = Frame(kConfirm);
    EXPECT_EQ(Menu_GetEquipSlotIndex(), 1);
    EXPECT_EQ(g_TextboxEntries[0].state, 0) << "the same press reaches the end";
    const int a = VnText_GameCode('A');
    // The choice mark follows the A, so the cursor's x is the text start, 20, plus the advance of
    // A: its right spacing minus its left.
    EXPECT_EQ(d.cursor_x, 20 + g_TextboxGlyphSpacing[a].right - g_TextboxGlyphSpacing[a].left);
    EXPECT_EQ(d.cursor_y, 186);
}

// Pause numbers count across the boxes of a frame: the second box's markers
// are numbered after the first box's, so they are not the pause it waits at.
TEST_F(TextboxFrames, PauseNumbersCountAcrossBoxes) {
    Reset(Block({{1, T("A") + kPause + T("B") + kEnd}, {2, T("C") + kPause + T("D") + kPause + T("E") + kEnd}}));
    Render_SetupColorTable(1, 0, nullptr);
    Render_SetupColorTable(2, 0, nullptr);
    // Box 0 waits at its pause. The markers in box 1 come later in the frame's count, so it draws
    // through both to its end. One confirm then serves both boxes: it closes box 1 and raises box
    // 0's count of pauses passed to 1, and B appears in the next frame.
    EXPECT_EQ(Frame().text, "ACDE");
    EXPECT_EQ(g_TextboxEntries[0].state, 2);
    EXPECT_EQ(g_TextboxEntries[1].state, 2);
    EXPECT_EQ(Frame(kConfirm).text, "ACDE") << "box 0 passes its pause; box 1 closes at its end";
    EXPECT_EQ(g_TextboxEntries[1].state, 0);
    EXPECT_EQ(Frame().text, "AB");
    EXPECT_EQ((g_TextboxEntries[0].control.flags & kTextboxPauseMask) >> kTextboxPauseShift, 1);
}

TEST_F(TextboxFrames, TheNameIsReadUpToItsCount) {
    struct Case {
        int32_t count;
        std::string text;  // of box 0; box 1 ("Z") drawn only when the frame goes on
        int state;
    } cases[] = {
        {0, "AB" "Z", 2},
        {-1, "AB" "Z", 2},
        {3, "ANAMB" "Z", 2},
        {16, "ANAMEOFSIXTEENXYB" "Z", 2},
        {17, "ANAMEOFSIXTEENXY", 1},  // past the letters held: the frame ends
        {20, "ANAMEOFSIXTEENXY", 1},
    };
    const std::string name = "NAMEOFSIXTEENXYW";
    for (const Case& c : cases) {
        Reset(Block({{1, T("A") + kName + T("B") + kEnd}, {2, T("Z") + kEnd}}));
        const Bytes letters = T(name);
        std::memcpy(g_TextboxNameGlyphs.letters, letters.data(), kNameGlyphBytes);
        g_TextboxNameGlyphs.length = c.count;
        Render_SetupColorTable(1, 0, nullptr);
        Render_SetupColorTable(2, 0, nullptr);
        const Drawn d = Frame();
        // For counts of 3, 16 and more the lines below replace the table's text, so editing those
        // rows' strings changes nothing; the table decides only for 0 and -1.
        std::string want = c.text;
        if (c.count == 3) want = "ANAMB" "Z";
        if (c.count == 16) want = "A" + name + "B" "Z";
        if (c.count > 16) want = "A" + name;
        EXPECT_EQ(d.text, want) << c.count;
        EXPECT_EQ(g_TextboxEntries[0].state, c.state) << c.count;
        // Past 16 letters the whole frame ends, so box 1 stays at state 1 as well and its Z is
        // missing. A count of 0 or less inserts nothing and the frame goes on.
        EXPECT_EQ(g_TextboxEntries[1].state, c.state) << c.count;
    }
}

TEST_F(TextboxFrames, NumbersAreDrawnFromTheirMostSignificantDigit) {
    struct Case {
        std::vector<int16_t> values;
        int markers;
        int8_t count_override;  // 0: none
        std::string text;
        int state;
    } cases[] = {
        {{305, 0, 42, -1}, 3, 0, "A305042B", 2},
        {{1, 2, 3, 4, 5}, 5, 0, "A12345B", 2},
        {{1, 2, 3, 4, 5}, 6, 0, "A12345", 1},  // a sixth marker ends the frame
        {{7, -1}, 1, 6, "A", 1},                // a count of 6 ends the frame
        {{7, -1}, 1, -1, "AB", 2},              // a count of 0 or less inserts nothing
    };
    for (const Case& c : cases) {
        Bytes text = T("A");
        for (int i = 0; i < c.markers; ++i) text = text + kNumber;
        Reset(Block({{1, text + T("B") + kEnd}}));
        std::vector<int16_t> values = c.values;
        // The rows with five values have no negative terminator, so opening has to stop at the
        // fifth by itself.
        Render_SetupColorTable(1, 0, values.data());
        // This has to follow the opening, which writes the counts itself.
        if (c.count_override) g_TextboxEntries[0].numbers[0].count = c.count_override;
        const Drawn d = Frame();
        EXPECT_EQ(d.text, c.text) << c.text;
        EXPECT_EQ(g_TextboxEntries[0].state, c.state) << c.text;
        // Digits next to each other must be exactly 12 px apart, also where one number ends and
        // the next begins, as with 305 and 0.
        for (size_t i = 1; i < d.letters.size() && i + 1 < c.text.size(); ++i)
            if (c.text[i] >= '0' && c.text[i] <= '9' && c.text[i + 1] >= '0' && c.text[i + 1] <= '9') {
                EXPECT_EQ(d.letters[i + 1].x - d.letters[i].x, 12) << c.text;
            }
    }
}

TEST_F(TextboxFrames, AtMost329LettersAFrame) {
    // 329 packets fill kTextboxPacketBytes exactly. With 329 letters the box still reaches its end
    // mark and goes to state 2; letter 330 finds no room, so the frame ends before the mark and
    // the box stays at 1.
    for (int letters : {329, 330}) {
        Bytes text;
        for (int i = 0; i < letters; ++i) text = text + T("A");
        Reset(Block({{1, text + kEnd}, {2, T("Z") + kEnd}}));
        Render_SetupColorTable(1, 0, nullptr);
        Render_SetupColorTable(2, 0, nullptr);
        const Drawn d = Frame();
        EXPECT_EQ(d.letters.size(), 329u) << letters;
        EXPECT_EQ(d.buffer_bytes, kTextboxPacketBytes) << letters;
        EXPECT_EQ(g_TextboxEntries[0].state, letters == 329 ? 2 : 1) << letters;
        EXPECT_EQ(g_TextboxEntries[1].state, 1) << "no room for the second box: the frame ended";
    }
}

TEST_F(TextboxFrames, NoDrawSlotNoDrawing) {
    Reset(Block({{1, T("A") + kEnd}}));
    Render_SetupColorTable(1, 0, nullptr);
    // Slots 0 and 1 exist, so these lie just outside on either side. Neither they nor a missing
    // packet buffer may advance the box: at state 1 its opening frame is still to come.
    for (int32_t slot : {-1, 2}) {
        g_ActiveDrawSlot = slot;
        EXPECT_EQ(Frame().letters.size(), 0u);
        EXPECT_EQ(g_TextboxEntries[0].state, 1);
    }
    g_ActiveDrawSlot = 0;
    g_GameState.render_buffers.load_buffers[1] = nullptr;
    EXPECT_EQ(Frame().letters.size(), 0u);
    EXPECT_EQ(g_TextboxEntries[0].state, 1);
}

// Right-to-left text: letters are collected with their colours and drawn
// right-aligned at the box's right edge at each new line and stop.
TEST_F(TextboxFrames, RightToLeftLinesKeepEachLettersColour) {
    fakes::ModsScript mods;
    mods.script = [](VnHookTextScript& p) {
        p.rtl = 1;
        return 1;
    };
    // right is the edge where each line must end. Styles 1 and 2 use x + width if it fits: 40 +
    // 200 is 240, and 200 + 120 is 320, which is still allowed. 200 + 121 is one too far and a
    // width of 10 too small, so both fall back to 300, the edge of style 0.
    struct Case {
        int style;
        int16_t x, width;
        int right;
    } cases[] = {
        {0, 0, 0, 300},
        {1, 40, 200, 240},
        {1, 40, 10, 300},   // too narrow
        {2, 200, 121, 300},  // past the screen
        {2, 200, 120, 320},
    };
    for (const Case& c : cases) {
        Reset(Block({{1, T("AB") + kRed + T("CD") + kNewLine + T("E") + kEnd}}));
        Menu_SetTextCursorRect(c.x, 20, c.width, 40);
        Render_SetupColorTable(1, c.style, nullptr);
        const Drawn d = Frame();
        ASSERT_EQ(d.text, "ABCDE") << c.style << " " << c.width;
        // A new line does not reset the colour, so E is still red.
        const uint32_t want[] = {0x808080, 0x808080, 0xFF0000, 0xFF0000, 0xFF0000};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(d.letters[i].rgb, want[i]) << i;
        const int e = VnText_GameCode('E'), dd = VnText_GameCode('D');
        const int e_width = g_TextboxGlyphSpacing[e].right - g_TextboxGlyphSpacing[e].left;
        EXPECT_EQ(d.letters[4].x, c.right - e_width - g_TextboxGlyphSpacing[e].left) << c.right;
        EXPECT_EQ(d.letters[4].y, d.letters[0].y + 12);
        // The first line ends at the right edge too.
        EXPECT_EQ(d.letters[3].x + g_TextboxGlyphSpacing[dd].right, c.right) << c.right;
    }
}

// The block's bounds: the lookup and the reading stay inside it.
TEST_F(TextboxFrames, TheReaderStaysInsideTheMessageBlock) {
    // The end of the block acts as an end mark: the letters read so far are drawn and the box
    // waits for a confirm. A code whose operand lies past the end is dropped. The tails complete
    // what the end cut off, so reading on would show up as extra text, a pause or a found page.
    struct Case {
        const char* name;
        Bytes block;
        Bytes tail;  // behind the block's end in memory
        std::string text;
        int state;
    } cases[] = {
        {"a page only past the end", Block({{1, T("A") + kEnd}}), Bytes{0xFE, 7} + T("X") + kEnd, "", 0},
        {"no end mark", Block({{7, T("AB")}}), T("CD") + kEnd, "AB", 2},
        {"a timed pause's operand past the end", Block({{7, T("AB") + Bytes{0xFB, 7}}}), Bytes{0} + T("C"), "AB",
         2},
        {"a pair cut by the end", Block({{7, T("AB") + Bytes{0xFB}}}), Bytes{4} + T("C"), "AB", 2},
        {"a choice's count past the end", Block({{7, T("AB") + Bytes{0xFB, 9}}}), Bytes{2} + T("C"), "AB", 2},
        {"a header cut by the end", Block({{1, T("A") + kEnd}}) + Bytes{0xFE}, Bytes{7} + T("X") + kEnd, "", 0},
    };
    for (const Case& c : cases) {
        // Cleared per row so that the count below covers just this row's two frames. A missing
        // page warns once: the first frame closes the box, and the second has nothing left to look
        // up.
        fakes::ClearLog();
        Reset(c.block, c.tail);
        Render_SetupColorTable(7, 0, nullptr);
        Drawn d = Frame();
        EXPECT_EQ(d.text, c.text) << c.name;
        EXPECT_EQ(g_TextboxEntries[0].state, c.state) << c.name;
        EXPECT_EQ(Draw_GetTextboxPageState(7), c.state) << c.name;
        d = Frame(kConfirm);
        EXPECT_EQ(d.text, c.text) << c.name;
        EXPECT_EQ(g_TextboxEntries[0].state, 0) << c.name << ": the end closes it";
        const size_t warnings = fakes::LogOnly({"W dialogue page 7 is not in the scene's " +
                                                std::to_string(c.block.size()) +
                                                "-byte message block: the box is closed"})
                                    .size();
        EXPECT_EQ(warnings, c.state == 0 ? 1u : 0u) << c.name;
    }
}

// A list of no options keeps the cursor on row 0, so the confirmed row is 0.
TEST_F(TextboxFrames, AChoiceOfNoOptionsKeepsRowZero) {
    // With no options the last row would work out as -1; the cursor has to stay on 0 all the same,
    // and the confirm stores 0 rather than the -1 that means no answer.
    Play(T("A") + Choice(0) + kEnd, {{0, "A", 2, 0}, {kDown, "A", 2, 0}, {kDown, "A", 2, 0}}, "no options");
    EXPECT_EQ(g_DialogueChoiceCursor, 0);
    Frame(kConfirm);
    EXPECT_EQ(Menu_GetEquipSlotIndex(), 0);
}

TEST_F(TextboxFrames, HighlightSettersAndTheCollisionFlag) {
    // The 99 has no effect on the colour, and of the six values passed to Draw_SetLightingParams
    // the last three are taken.
    Menu_SetHighlightColor(99, 1, 2, 3);
    EXPECT_EQ(g_TextboxHighlightColorR, 1);
    EXPECT_EQ(g_TextboxHighlightColorG, 2);
    EXPECT_EQ(g_TextboxHighlightColorB, 3);
    Draw_SetLightingParams(7, 8, 9, 4, 5, 6);
    EXPECT_EQ(g_TextboxHighlightColorR, 4);
    EXPECT_EQ(g_TextboxHighlightColorG, 5);
    EXPECT_EQ(g_TextboxHighlightColorB, 6);
    // The flag is stored as 0 or 1, so 5 comes out as 1.
    Script_SetCollisionFlag(5);
    EXPECT_EQ(g_ScriptCollisionFlag, 1);
    Script_SetCollisionFlag(0);
    EXPECT_EQ(g_ScriptCollisionFlag, 0);
    Menu_SetTextCursorRect(1, -2, 3, 4);
    EXPECT_EQ(g_TextboxPendingRect.y, -2);
}

}  // namespace
}  // namespace textboxtest
