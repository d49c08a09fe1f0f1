// Status icons, the rising icon and the floating numbers on the recording
// ordering tables.
#include <algorithm>
#include <cstring>

#include "display_fixture.h"
#include "draw/resident_pack.h"
#include "draw/text_types.h"

namespace {

using displaytest::Command;
using displaytest::DisplayFixture;

// Checks which sprites the battle display links at ordering table entry 7, reading each one's
// position, texture corner, size, colour table and colour back from the recorded commands. Sprites
// loads a made-up glyph table in which the texture corner gives away the glyph number, then drives
// the active status block and the rising icon. Numbers needs no such table: it joins neighbouring
// digit sprites back into text. Both reverse the recorded commands to recover link order, and
// tests that draw repeatedly into one buffer clear the tables between passes. Icon n is drawn from
// glyph 106 + n.
constexpr int kFirstIcon = 106;

// A resident pack whose glyph table gives glyph i the texture corner
// (i, 100 + i), width 16 and height 10 + (i & 3) on colour table i.
class Sprites : public DisplayFixture {
protected:
    void SetUp() override {
        DisplayFixture::SetUp();
        std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
        // Directory offsets count from the start of the pack, so the first table sits right behind
        // the directory. The glyph table takes 128 descriptors from there, and the tables these
        // tests don't fill all point at its end, which leaves them empty.
        constexpr int32_t kFirst = sizeof(ResidentTableDirectory);
        constexpr int32_t kEnd = kFirst + 128 * int32_t(sizeof(DrawGlyphDescriptor));
        ResidentTableDirectory& d = g_ResidentDataPack.directory;
        d.text = d.glyphDescriptors = kFirst;
        d.itemBaseData = d.statGrowth = d.levelStats = d.levelExp = d.saveIcon = d.vorlaneSpells = d.mapLocationIds =
            d.glyphMetrics = d.locationNames = kEnd;
        for (int i = 0; i < 128; ++i) {
            // The corner's u equals the glyph number, which is how Icons() identifies an icon.
            // Glyph 118, for instance, gets corner (118, 218), colour table 118 and height 10 + 2
            // = 12. The largest v, 100 + 127 = 227, still fits the byte.
            DrawGlyphDescriptor g{uint8_t(i), uint8_t(100 + i), uint16_t(i), 16, uint8_t(10 + (i & 3)), 0, 0};
            std::memcpy(g_ResidentDataPack.tables + 8 * i, &g, sizeof g);
        }
        // Has to come after both the directory and the descriptors are in place, since it is their
        // contents that get validated.
        ResidentPack_Validate();
    }
    void TearDown() override {
        std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
        ResidentPack_Reset();
        DisplayFixture::TearDown();
    }
    // The icons drawn at entry 7: (glyph, x, y) in drawing order reversed
    // (the order they were linked).
    std::vector<std::array<int, 3>> Icons() {
        std::vector<std::array<int, 3>> out;
        // Each glyph of the made-up table has v = 100 + i, so the v test lets them all through and
        // drops sprites taken from higher up a texture page.
        for (const Command& c : Commands(7))
            if (c.sprite() && c.v() >= 100) out.push_back({c.u(), c.x(), c.y()});
        std::reverse(out.begin(), out.end());
        return out;
    }
};

TEST_F(Sprites, StatusIconsByCornerAndOrder) {
    // Every status: pairs 2-3 afflicted (1), 4-5 protected (3), 6-7 afflicted
    // (2), 0-1 protected (3), then 0x1000, 0x100, 0x400, 0x800, 0x200.
    core_.stateFlags = 0x3 | 0x1 << 2 | 0x3 << 4 | 0x2 << 6 | 0x1F00;
    // The four bit pairs give icons 0 to 3 when afflicted and 4 more when protected, in the order
    // 2-3, 4-5, 6-7, 0-1. Pair 4-5 is second and protected, so 1 + 4 = 5; pair 0-1 is last and
    // protected, so 3 + 4 = 7. The single bits follow as 8 to 12.
    const int want_icons[] = {0, 5, 2, 7, 8, 9, 10, 11, 12};
    struct Case {
        int corner, x0, step, y;
    };
    // The row grows away from its side of the screen: nine icons run from x 15 to 143 on the left
    // and from 289 down to 161 on the right.
    const Case cases[] = {{0, 15, 16, 193}, {1, 289, -16, 193}, {2, 289, -16, 15}, {3, 15, 16, 15}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.corner);
        ClearTables();
        Battle_SetWindowBoundsByMode(k.corner);
        Battle_DrawActiveStatus();
        const auto icons = Icons();
        ASSERT_EQ(icons.size(), std::size(want_icons));
        for (size_t i = 0; i < icons.size(); ++i) {
            EXPECT_EQ(icons[i][0], kFirstIcon + want_icons[i]) << i;
            EXPECT_EQ(icons[i][1], k.x0 + k.step * int(i)) << i;
            EXPECT_EQ(icons[i][2], k.y) << i;
        }
    }
}

TEST_F(Sprites, IconsTakeTheirGlyphsPageAndTable) {
    core_.stateFlags = 0x200;  // barrier alone: icon 12
    Battle_SetWindowBoundsByMode(1);
    Battle_DrawActiveStatus();
    std::vector<Command> icons;
    // No v filter here, unlike Icons(), so the size check also requires the icon to be the only
    // sprite at this entry.
    for (const Command& c : Commands(7))
        if (c.sprite()) icons.push_back(c);
    ASSERT_EQ(icons.size(), 1u);
    const int glyph = kFirstIcon + 12;
    EXPECT_EQ(std::make_pair(icons[0].x(), icons[0].y()), std::make_pair(289, 193));
    EXPECT_EQ(icons[0].clut(), glyph);
    EXPECT_EQ(std::make_pair(icons[0].w(), icons[0].h()), std::make_pair(16, 10 + (glyph & 3)));
    // Texture page x 448 (page 7), 4-bit, semi-transparency mode 1.
    EXPECT_EQ(icons[0].page & 0x1FF, 7u | 1u << 5);
}

TEST_F(Sprites, NoStatusNoIcons) {
    core_.stateFlags = 0x2000 | 0x80000;  // bits that have no icon
    Battle_DrawActiveStatus();
    EXPECT_TRUE(Icons().empty());
}

TEST_F(Sprites, RisingIconClimbsTwoPixelsAFrameForThirtyFrames) {
    FieldActor actor{};
    actor.render_object.projected_x = 140;
    actor.render_object.projected_y = 90;
    Draw_SetupSprites(&actor, 12345, 3);
    EXPECT_EQ(g_BattleSpritePrimCountdown, 30);
    int frames = 0;
    // The bound of 40 ends the loop if the countdown never reaches 0; the final check on the frame
    // count then fails.
    while (g_BattleSpritePrimCountdown != 0 && frames < 40) {
        ClearTables();
        g_ActiveDrawSlot = frames & 1;
        Draw_QueuePrimitive();
        ++frames;
        // The frame counter has already moved on, so one less gives the buffer just drawn into.
        const std::vector<Command> cs = Commands(7, (frames - 1) & 1);
        ASSERT_EQ(cs.size(), 1u);
        EXPECT_EQ(cs[0].u(), kFirstIcon + 3);
        // Centred on x by half the 16-pixel width. The first frame is already 2 up, at y 72, and
        // the thirtieth is at y 14.
        EXPECT_EQ(std::make_pair(cs[0].x(), cs[0].y()), std::make_pair(140 - 8, 90 - 16 - 2 * frames));
    }
    EXPECT_EQ(frames, 30);
}

// ---- Floating numbers ----

struct Drawn {
    std::string text;  // digits, or "miss"
    int x, y;          // the first sprite
    uint32_t colour;
};

class Numbers : public DisplayFixture {
protected:
    // The numbers drawn at entry 7, in the order they were linked.
    std::vector<Drawn> Read() {
        std::vector<Command> cs;
        for (const Command& c : Commands(7))
            if (c.sprite()) cs.push_back(c);
        std::reverse(cs.begin(), cs.end());
        std::vector<Drawn> out;
        for (size_t i = 0; i < cs.size(); ++i) {
            const Command& c = cs[i];
            EXPECT_EQ(c.v(), 224);
            // The word sits where an eleventh digit would, at u = 8 * 10, so it must be tested
            // before u is divided into a digit.
            if (c.u() == 80) {
                EXPECT_EQ(std::make_pair(c.w(), c.h()), std::make_pair(24, 8));
                out.push_back({"miss", c.x(), c.y(), c.words[0] & 0xFFFFFF});
                continue;
            }
            EXPECT_EQ(std::make_pair(c.w(), c.h()), std::make_pair(8, 8));
            // Digits of one number are 8 apart with the same colour and y.
            if (!out.empty() && out.back().text != "miss" && c.y() == out.back().y &&
                c.x() == out.back().x + 8 * int(out.back().text.size()) && (c.words[0] & 0xFFFFFF) == out.back().colour) {
                out.back().text += char('0' + c.u() / 8);
            } else {
                out.push_back({std::string(1, char('0' + c.u() / 8)), c.x(), c.y(), c.words[0] & 0xFFFFFF});
            }
        }
        return out;
    }
    // Red is the low byte, matching the low 24 bits of a sprite's first word; the command code
    // above them is masked off before comparing.
    static uint32_t Rgb(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }
};

// A negative value shows as "0" in mode 0 and as the miss word in mode 1, which is red in both
// styles tried. For 1234 with timer 20, x = 100 - 12 + 4 = 92, y = 50 + 20 - 30 = 40 and the green
// level is 4 * 20 = 80.
TEST_F(Numbers, DigitsPlacesColoursAndTheMissWord) {
    struct Case {
        int mode, value, timer, style;
        Drawn want;
    };
    // With t the timer and c = 4t: digits 8 apart, the first at
    // x - 4 (digits - 1) + 4, at y + t - 30.
    const Case cases[] = {
        {0, 7, 30, 0, {"7", 100 + 4, 50, Rgb(120, 120, 120)}},
        {1, 1234, 20, 1, {"1234", 100 - 12 + 4, 40, Rgb(0, 80, 0)}},
        {0, 32767, 1, 2, {"32767", 100 - 16 + 4, 21, Rgb(4, 4, 0)}},
        {1, 50, 10, 3, {"50", 100 - 4 + 4, 30, Rgb(40, 0, 40)}},
        {0, -3, 25, 0, {"0", 100 + 4, 45, Rgb(100, 100, 100)}},
        {1, -1, 15, 2, {"miss", 100 - 16, 35, Rgb(60, 0, 0)}},
        {1, -32768, 30, 0, {"miss", 100 - 16, 50, Rgb(120, 0, 0)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " value " << k.value);
        ClearTables();
        // The slot counter runs on across calls, so each case restarts it to see exactly one place
        // taken.
        g_BattleStatusPanelSlot = 0;
        BattleStatusPanel p{int16_t(k.value), 100, 50, uint8_t(k.timer), uint8_t(k.style)};
        Battle_DrawStatusPanel(k.mode, &p);
        EXPECT_EQ(g_BattleStatusPanelSlot, 1);
        const std::vector<Drawn> got = Read();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, k.want.text);
        EXPECT_EQ(std::make_pair(got[0].x, got[0].y), std::make_pair(k.want.x, k.want.y));
        EXPECT_EQ(got[0].colour, k.want.colour);
    }
}

TEST_F(Numbers, TenAFrameTheEleventhIsDropped) {
    BattleStatusPanel panels[11];
    // Starting x values 20 apart keep Read() from joining neighbours, which would need a gap of 8.
    for (int i = 0; i < 11; ++i) panels[i] = BattleStatusPanel{int16_t(i), uint16_t(20 * i), 100, 30, 0};
    for (BattleStatusPanel& p : panels) Battle_DrawStatusPanel(0, &p);
    EXPECT_EQ(g_BattleStatusPanelSlot, 10);
    const std::vector<Drawn> got = Read();
    ASSERT_EQ(got.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(got[size_t(i)].text, std::string(1, char('0' + i)));
        EXPECT_EQ(got[size_t(i)].x, 20 * i + 4);
    }
    // The next frame's reset makes room again, in the other buffer too.
    g_BattleStatusPanelSlot = 0;
    g_ActiveDrawSlot = 1;
    Battle_DrawStatusPanel(0, &panels[10]);
    EXPECT_EQ(Commands(7, 1).size(), 2u) << "the two digits of 10";
}

// A rejected draw slot must not use up one of the ten places either, hence the check on the
// counter as well as on the table.
TEST_F(Numbers, OnlyDrawSlotsZeroAndOne) {
    BattleStatusPanel p{5, 10, 10, 30, 0};
    g_ActiveDrawSlot = 2;
    Battle_DrawStatusPanel(0, &p);
    g_ActiveDrawSlot = 0;
    EXPECT_EQ(g_BattleStatusPanelSlot, 0);
    EXPECT_TRUE(Read().empty());
}

}  // namespace
