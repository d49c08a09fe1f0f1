// The player's status block on the recording ordering tables: corners,
// gauges, the energy gauge by the menus' feature mask, background, HP with
// its pulses and its bound, and the gauge flashing.
#include <algorithm>
#include <optional>
#include <tuple>

#include "display_fixture.h"

namespace {

using displaytest::Command;
using displaytest::DisplayFixture;

constexpr int kCorners[4][2] = {{221, 177}, {15, 177}, {15, 15}, {221, 15}};
constexpr uint32_t kHudPageWord = 0xE1000000u | 0x200 | 0x20 | 0x10 | 4;

uint32_t Rgb(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

class Block : public DisplayFixture {
protected:
    static std::optional<Command> SpriteAt(const std::vector<Command>& cs, int u, int v) {
        for (const Command& c : cs)
            if (c.sprite() && c.u() == u && c.v() == v) return c;
        return std::nullopt;
    }
    // The digits a row of 8 x 8 HP sprites shows, left to right.
    static std::string Digits(std::vector<Command> cs) {
        std::sort(cs.begin(), cs.end(), [](const Command& a, const Command& b) { return a.x() < b.x(); });
        std::string s;
        for (const Command& c : cs) s += c.u() == 80 ? '/' : char('0' + c.u() / 8);
        return s;
    }
    std::vector<Command> HpSprites() {
        std::vector<Command> out;
        for (const Command& c : Commands(5))
            if (c.sprite() && c.v() == 232) out.push_back(c);
        return out;
    }
};

// The block in every corner: gauge from empty to full and past it, energy
// below empty, full and past its maximum, in and out of a battle, with and
// without the energy feature.
TEST_F(Block, CornersGaugesAndBackground) {
    struct Case {
        int corner, atb, energy, feature, in_battle;
        int gauge_w, energy_w, atb_after, energy_after;  // whole parts
        int bg_dy, bg_h;
    };
    const Case cases[] = {
        {0, 0, -1, 2, 1, 0, 0, 0, 0, 0, 32},
        {1, 9000, 40, 2, 1, 56, 56, 9000, 40, 0, 32},
        {2, 9999, 41, 2, 1, 56, 56, 9000, 40, 0, 32},
        {3, 4500, 10, 2, 1, 28, 14, 4500, 10, 0, 32},
        {0, 4499, 20, 0, 1, 27, -1, 4499, 20, 0, 25},
        {1, 9000, 20, 2, 0, -1, 28, 9000, 20, 7, 25},
        {2, 100, 20, 0, 0, -1, -1, 100, 20, 7, 18},
        {3, 9999, 99, 0, 0, -1, -1, 9000, 40, 7, 18},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "corner " << k.corner << " atb " << k.atb << " energy " << k.energy
                                        << " feature " << k.feature << " battle " << k.in_battle);
        ClearTables();
        Battle_SetWindowBoundsByMode(k.corner);
        EXPECT_EQ(Menu_GetActiveMode(), k.corner);
        g_MenuItemContextFlag = k.feature;
        if (k.in_battle) g_GameStateBlock.flags |= GSB_BATTLE;
        else g_GameStateBlock.flags &= ~GSB_BATTLE;
        core_.atb = uint16_t(k.atb);
        core_.currentVn = k.energy * 65536 + 0x8000;
        g_ActiveActor = &core_;
        Battle_DrawActiveStatus();
        const int ox = kCorners[k.corner][0], oy = kCorners[k.corner][1];
        EXPECT_EQ(core_.atb, k.atb_after);
        EXPECT_EQ(core_.currentVn >> 16, k.energy_after);

        const std::vector<Command> track = Commands(6);
        const std::vector<Command> quads = Commands(5);
        std::vector<Command> g4;
        for (const Command& c : quads)
            if ((c.code() & 0xFC) == 0x38) g4.push_back(c);
        if (k.gauge_w >= 0) {
            ASSERT_EQ(track.size(), 1u);
            EXPECT_TRUE(track[0].tile());
            EXPECT_EQ(std::tie(track[0].words[0], track[0].words[1], track[0].words[2]),
                      std::make_tuple(0x60000000u | Rgb(29, 62, 50), uint32_t((oy + 4) << 16 | (ox + 8)),
                                      uint32_t(3 << 16 | 56)));
            // The gauge quad spans x o+8 .. o+8+width, y o+4 .. o+7.
            ASSERT_FALSE(g4.empty());
            const Command& gauge = g4.back();  // linked first in the entry: drawn last
            EXPECT_EQ(gauge.x(0), ox + 8);
            EXPECT_EQ(gauge.x(1), ox + 8 + k.gauge_w);
            EXPECT_EQ(gauge.x(3), ox + 8 + k.gauge_w);
            EXPECT_EQ(gauge.y(0), oy + 4);
            EXPECT_EQ(gauge.y(3), oy + 7);
            const std::vector<Command> labels = Commands(4);
            const std::optional<Command> marker = SpriteAt(labels, 200, 224);
            ASSERT_TRUE(marker);
            EXPECT_EQ(std::tie(marker->words[1], marker->words[3]),
                      std::make_tuple(uint32_t((oy + 2) << 16 | (ox + 8 + k.gauge_w)), uint32_t(8 << 16 | 4)));
            const std::optional<Command> label = SpriteAt(labels, 128, 248);
            ASSERT_TRUE(label);
            EXPECT_EQ(std::make_pair(label->x(), label->y()), std::make_pair(ox + 68, oy + 3));
        } else {
            EXPECT_TRUE(track.empty());
            EXPECT_FALSE(SpriteAt(Commands(4), 200, 224));
        }
        if (k.energy_w >= 0) {
            ASSERT_GE(g4.size(), 2u);
            // Filled then empty part, both y o+25 .. o+28.
            const Command& filled = g4[g4.size() - (k.gauge_w >= 0 ? 2 : 1)];
            const Command& empty = g4[0];
            EXPECT_EQ(std::make_pair(filled.x(0), filled.x(1)), std::make_pair(ox + 8, ox + 8 + k.energy_w));
            EXPECT_EQ(std::make_pair(empty.x(0), empty.x(1)), std::make_pair(ox + 8 + k.energy_w, ox + 64));
            EXPECT_EQ(std::make_pair(filled.y(0), filled.y(2)), std::make_pair(oy + 25, oy + 28));
            EXPECT_EQ(std::make_pair(empty.y(0), empty.y(2)), std::make_pair(oy + 25, oy + 28));
            const std::optional<Command> label = SpriteAt(Commands(4), 144, 248);
            ASSERT_TRUE(label);
            EXPECT_EQ(std::make_pair(label->x(), label->y()), std::make_pair(ox + 68, oy + 24));
        } else {
            EXPECT_EQ(g4.size(), k.gauge_w >= 0 ? 1u : 0u) << "no energy gauge without feature bit 1";
            EXPECT_FALSE(SpriteAt(Commands(4), 144, 248));
        }
        // The background: a semi-transparent tile behind its draw mode.
        std::vector<Command> bg;
        for (const Command& c : Commands(7))
            if (c.tile()) bg.push_back(c);
        ASSERT_EQ(bg.size(), 1u);
        EXPECT_TRUE(bg[0].semi());
        EXPECT_EQ(bg[0].page, kHudPageWord);
        EXPECT_EQ(std::make_tuple(bg[0].x(), bg[0].y(), bg[0].w(), bg[0].h()),
                  std::make_tuple(ox, oy + k.bg_dy, 84, k.bg_h));
        const std::optional<Command> hp_label = SpriteAt(Commands(4), 160, 248);
        ASSERT_TRUE(hp_label);
        EXPECT_EQ(std::make_pair(hp_label->x(), hp_label->y()), std::make_pair(ox + 68, oy + 14));
    }
}

TEST_F(Block, OutsideABattleThePlayersCoreIsShown) {
    FieldActor player{};
    Combatant other{};
    other.maxHP = 77;
    other.curHP = 5;
    player.state = reinterpret_cast<FieldActorState*>(&other);
    FieldActor* saved = g_PlayerEntity;
    g_PlayerEntity = &player;
    g_GameStateBlock.flags &= ~GSB_BATTLE;
    Battle_DrawActiveStatus();
    EXPECT_EQ(g_ActiveActor, &other);
    EXPECT_EQ(Digits(HpSprites()), "5/77");
    g_PlayerEntity = saved;
}

// HP digits: 6 pixels apart at y o+11, the maximum ending at o+56, the
// separator one step before it, the current value one step before that;
// the current value is held to the maximum.
TEST_F(Block, HpDigitsAndTheirPlaces) {
    struct Case {
        int max, cur;
        const char* shown;
        int cur_after;
    };
    const Case cases[] = {
        {500, 300, "300/500", 300}, {9, 0, "0/9", 0}, {1234, 5678, "1234/1234", 1234}, {10, 10, "10/10", 10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.shown);
        ClearTables();
        core_.maxHP = uint16_t(k.max);
        core_.curHP = uint16_t(k.cur);
        Battle_DrawActiveStatus();
        EXPECT_EQ(core_.curHP, k.cur_after);
        std::vector<Command> hp = HpSprites();
        EXPECT_EQ(Digits(hp), k.shown);
        std::sort(hp.begin(), hp.end(), [](const Command& a, const Command& b) { return a.x() < b.x(); });
        const int ox = 221, oy = 177;
        for (size_t i = 0; i < hp.size(); ++i) {
            EXPECT_EQ(hp[i].x(), ox + 56 - 6 * int(hp.size() - 1 - i));
            EXPECT_EQ(hp[i].y(), oy + 11);
            EXPECT_EQ(std::make_pair(hp[i].w(), hp[i].h()), std::make_pair(8, 8));
        }
    }
}

// Mend: a script may set HP up to 65535; the four digit sprites of each value
// show at most 9999 instead of writing past them.
TEST_F(Block, HpAboveFourDigitsShowsNineThousandNineHundredNinetyNine) {
    core_.maxHP = 65535;
    core_.curHP = 65535;
    Battle_DrawActiveStatus();
    EXPECT_EQ(Digits(HpSprites()), "9999/9999");
    ClearTables();
    core_.maxHP = 12000;
    core_.curHP = 9999;
    Battle_DrawActiveStatus();
    EXPECT_EQ(Digits(HpSprites()), "9999/9999");
}

// The pulses: t is the frame counter modulo 32 folded to 0..16..0; the
// maximum pulses with automatic revive (0x800), the current value with 0x400.
TEST_F(Block, HpPulses) {
    for (uint32_t frame : {0u, 5u, 16u, 17u, 31u, 32u + 9u}) {
        for (int32_t flags : {0, 0x800, 0x400, 0xC00}) {
            SCOPED_TRACE(testing::Message() << "frame " << frame << " flags " << flags);
            ClearTables();
            g_FrameRngCounter = frame;
            core_.stateFlags = flags;
            core_.maxHP = 50;
            core_.curHP = 7;
            Battle_DrawActiveStatus();
            const int m = int(frame % 32);
            const int t = m <= 16 ? m : 32 - m;
            const uint32_t max_colour = (flags & 0x800) ? Rgb(6 * t + 32, t + 96, 128) : Rgb(128, 128, 128);
            const uint32_t cur_colour = (flags & 0x400) ? Rgb(8 * t, 128, 6 * t + 32) : Rgb(128, 128, 128);
            std::vector<Command> hp = HpSprites();
            std::sort(hp.begin(), hp.end(), [](const Command& a, const Command& b) { return a.x() < b.x(); });
            ASSERT_EQ(hp.size(), 4u);  // "7/50"
            EXPECT_EQ(hp[0].words[0] & 0xFFFFFF, cur_colour);
            for (int i = 1; i < 4; ++i) EXPECT_EQ(hp[i].words[0] & 0xFFFFFF, max_colour) << i;
        }
    }
}

// The gauge flashes by the frame counter modulo 4 while full; the energy
// gauge's empty part with it when asked; the reset restores both.
TEST_F(Block, FlashPatterns) {
    const uint32_t kLeft = Rgb(0, 70, 130), kRight = Rgb(159, 255, 249), kFlat = Rgb(80, 163, 190);
    const uint32_t kELeft = Rgb(255, 61, 129), kERight = Rgb(131, 19, 1), kEFlat = Rgb(193, 40, 65);
    const uint32_t kFillL = Rgb(0, 130, 54), kFillR = Rgb(74, 255, 59);
    struct Case {
        uint32_t frame;
        int energy;
        uint32_t left, right, marker, eleft, eright;
    };
    const Case cases[] = {
        {4, 1, kLeft, kRight, kRight, kELeft, kERight},  {6, 1, kRight, kLeft, kLeft, kERight, kELeft},
        {5, 1, kFlat, kFlat, kFlat, kEFlat, kEFlat},     {7, 1, kFlat, kFlat, kFlat, kEFlat, kEFlat},
        {2, 0, kRight, kLeft, kLeft, kELeft, kERight},   {3, 0, kFlat, kFlat, kFlat, kELeft, kERight},
    };
    core_.atb = 9000;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << k.frame << " energy " << k.energy);
        Battle_ResetGaugeColors();
        ClearTables();
        g_FrameRngCounter = k.frame;
        Battle_FlashGauges(k.energy);
        Battle_DrawActiveStatus();
        std::vector<Command> g4;
        for (const Command& c : Commands(5))
            if ((c.code() & 0xFC) == 0x38) g4.push_back(c);
        ASSERT_EQ(g4.size(), 3u);  // empty part, filled part, gauge (head first)
        const Command &empty = g4[0], &filled = g4[1], &gauge = g4[2];
        EXPECT_EQ(std::make_pair(gauge.corner_colour(0), gauge.corner_colour(2)), std::make_pair(k.left, k.left));
        EXPECT_EQ(std::make_pair(gauge.corner_colour(1), gauge.corner_colour(3)), std::make_pair(k.right, k.right));
        EXPECT_EQ(std::make_pair(empty.corner_colour(0), empty.corner_colour(1)), std::make_pair(k.eleft, k.eright));
        EXPECT_EQ(std::make_pair(filled.corner_colour(0), filled.corner_colour(1)), std::make_pair(kFillL, kFillR));
        const std::optional<Command> marker = SpriteAt(Commands(4), 200, 224);
        ASSERT_TRUE(marker);
        EXPECT_EQ(marker->words[0] & 0xFFFFFF, k.marker);
    }
    Battle_ResetGaugeColors();
    ClearTables();
    Battle_DrawActiveStatus();
    std::vector<Command> g4;
    for (const Command& c : Commands(5))
        if ((c.code() & 0xFC) == 0x38) g4.push_back(c);
    ASSERT_EQ(g4.size(), 3u);
    EXPECT_EQ(g4[2].corner_colour(0), kLeft);
    EXPECT_EQ(g4[0].corner_colour(0), kELeft);
}

// Both buffers keep their own primitives: the frame built in one does not
// move the other's.
TEST_F(Block, EachBufferHasItsOwnPrimitives) {
    core_.atb = 9000;
    Battle_DrawActiveStatus();
    g_ActiveDrawSlot = 1;
    core_.atb = 0;
    Battle_DrawActiveStatus();
    const std::optional<Command> full = SpriteAt(Commands(4, 0), 200, 224);
    const std::optional<Command> empty = SpriteAt(Commands(4, 1), 200, 224);
    ASSERT_TRUE(full && empty);
    EXPECT_EQ(full->x(), 221 + 8 + 56);
    EXPECT_EQ(empty->x(), 221 + 8);
    EXPECT_NE(Packets(4, 0)[0], Packets(4, 1)[0]);
}

TEST_F(Block, OtherCornersAreIgnored) {
    Battle_SetWindowBoundsByMode(2);
    for (int bad : {-1, 4, 99}) Battle_SetWindowBoundsByMode(bad);
    EXPECT_EQ(Menu_GetActiveMode(), 2);
    EXPECT_EQ(g_HudOrigin.x, 15);
    EXPECT_EQ(g_HudOrigin.y, 15);
}

}  // namespace
