// The status flash plays one sequence for the value it was sent (0 stun,
// 1 poison, 2 instant kill) and closes: the slots each frame starts, the
// colours of its rising streak and radial sparks in the frame's packets,
// and the fewer sparks of the player's action 3.
#include <algorithm>
#include <cstdlib>
#include <map>

#include "burst_fixture.h"

namespace bursttest {
namespace {

using BurstFlash = BurstFixture;

using Starts = std::map<int, std::vector<int>>;  // frame -> handler ids started, ascending

uint32_t Word(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }
// A colour at intensity `i` (128 = as given).
uint32_t Scaled(int r, int g, int b, int i) { return Word(r * i >> 7, g * i >> 7, b * i >> 7); }

TEST_F(BurstFlash, EachValuePlaysItsSequenceInItsColoursAndCloses) {
    const Starts stun = {{0, {5}}, {5, {1, 2}}, {10, {0}}, {13, {3, 4}}, {22, {0}}};
    Starts poison = stun;
    poison.erase(22);
    struct Case {
        int value;
        Starts starts;
        int streak[3];  // registers 0-2
        int radial[3];  // registers 3-5
    };
    const Case cases[] = {
        {0, stun, {128, 128, 128}, {32, 32, 32}},
        {1, poison, {64, 128, 64}, {8, 48, 8}},
        {2, stun, {112, 96, 128}, {24, 16, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Arrange();
        const int32_t slot = Start(7, &enemies_[3].actor);
        Send(slot, 0, c.value);
        Starts seen;
        int closed_at = -1;
        for (int f = 0; f < 120 && closed_at < 0; ++f) {
            Frame();
            if (Free(slot) || State(slot) != PM_STATE_RUNNING) {
                closed_at = f;
                break;
            }
            std::vector<int> started = Started(slot);
            std::sort(started.begin(), started.end());
            if (!started.empty()) seen[f] = started;
            if (f == 11) {
                // The streak's first draw (at 128) and the radial sparks' sixth
                // (at 117).
                const uint32_t streak = Word(c.streak[0], c.streak[1], c.streak[2]);
                const uint32_t radial = Scaled(c.radial[0], c.radial[1], c.radial[2], 117);
                int streaks = 0, radials = 0;
                for (const packetdecode::Packet& p : ReadPackets(0)) {
                    if (p.draw_mode()) continue;
                    streaks += p.colour() == streak;
                    radials += p.colour() == radial;
                }
                EXPECT_EQ(streaks, 1);
                EXPECT_EQ(radials, 8);  // the player's action 3
            }
        }
        EXPECT_EQ(seen, c.starts);
        // The last to end is the fountain, 63 updates after frame 13.
        EXPECT_EQ(closed_at, 76);
        EXPECT_TRUE(GuardsIntact());
    }
}

TEST_F(BurstFlash, TheRadialSparksAndFountainAreFewerForActionThree) {
    struct Case {
        int action;
        int radial, fountain;
    };
    for (const Case& c : {Case{3, 8, 4}, Case{1, 16, 16}, Case{5, 16, 16}, Case{0x103, 8, 4}}) {
        SCOPED_TRACE(c.action);
        Arrange(c.action);
        const int32_t slot = Start(7, &enemies_[3].actor);
        Send(slot, 0, 0);
        for (int f = 0; f <= 13; ++f) Frame();
        const auto radial = Records<FieldFxRadialParticles>(slot, 1);
        const auto fountain = Records<FieldFxScatteredParticles>(slot, 4);
        ASSERT_EQ(radial.size(), 1u);
        ASSERT_EQ(fountain.size(), 1u);
        EXPECT_EQ(radial[0]->count, c.radial);
        EXPECT_EQ(fountain[0]->points.count, c.fountain);
        // The fountain's first draw: one opaque sprite per particle at twice
        // the brightness (254).
        Frame();
        int fountain_sprites = 0;
        for (const packetdecode::Packet& p : ReadPackets(0))
            fountain_sprites += !p.draw_mode() && !p.semi() && p.colour() == Word(254, 254, 254);
        EXPECT_EQ(fountain_sprites, c.fountain);
    }
}

// The radial sparks leave in a circle and fall back; the fountain's
// particles leave upwards and fall back.
TEST_F(BurstFlash, SparksLeaveTheOwnerAndFallBack) {
    Arrange(5);
    // Enemy 5 stands off the origin, at (1600, 0, 3000).
    const int32_t slot = Start(7, &enemies_[5].actor);
    Send(slot, 0, 0);
    for (int f = 0; f <= 13; ++f) Frame();
    const FieldActor& owner = enemies_[5].actor;
    const int ox = owner.pos_x >> 16, oy = owner.pos_y >> 16, oz = owner.pos_z >> 16;
    FieldFxScatteredParticles* fountain = Records<FieldFxScatteredParticles>(slot, 4).at(0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(fountain->points.x[i], ox);
        EXPECT_EQ(fountain->points.y[i], oy);
        EXPECT_EQ(fountain->points.z[i], oz);
        EXPECT_LE(fountain->velocity_y[i], -20 * 256);
        EXPECT_GE(fountain->velocity_y[i], -35 * 256);
        EXPECT_EQ(fountain->velocity_x[i] % 256, 0);
        EXPECT_LE(std::abs(fountain->velocity_x[i]), 5 * 256);
    }
    FieldFxRadialParticles* radial = Records<FieldFxRadialParticles>(slot, 1).at(0);
    // Particle 4 of 16 leaves along +x (angle 1024), particle 0 along +z.
    EXPECT_GT(radial->points[4].x, ox);
    EXPECT_GT(radial->points[0].z, oz);
    int lowest = 0;
    for (int k = 0; k < 40; ++k) {
        Frame();
        lowest = std::min<int>(lowest, radial->points[0].y - oy);
    }
    EXPECT_LT(lowest, 0);                    // it rose
    EXPECT_GT(radial->points[0].y - oy, lowest);  // and falls again
}

}  // namespace
}  // namespace bursttest
