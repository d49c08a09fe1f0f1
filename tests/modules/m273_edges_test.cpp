// Room 273's attacks at their edges: the hand trail's spins, hops, pairs
// and the player it spares; the sweep's elevation clamps and the side it
// never turns to; the sway's pitch clamps and its ring columns' growing,
// short-lived reach.
#include "libgte/libgte.h"
#include "m273_world.h"
#include "room_m273_liberty/m273_internal.h"

namespace modulestest::m273test {
namespace {

class M273EdgesTest : public M273World {
protected:
    // The next random byte handed out is `byte`.
    static void NextRandomByte(uint8_t byte) {
        g_ItemDropRngIndex = 20;
        g_ItemDropRngTable[21] = byte;
    }
    // Runs the hand trail with pattern `pattern` to its end: per frame the
    // boss's turn, its height and whether a pair was thrown.
    struct Course {
        std::vector<int32_t> turns, heights, pair_frames;
        int32_t hits = 0;
    };
    Course RunTrail(int32_t pattern, uint8_t byte, int32_t last = 60) {
        RoomM273_ResetModule();
        owner_.pos_y = kBossY << 16;
        owner_.rot_y = 0;
        Animate(11, uint8_t(last));
        NextRandomByte(byte);
        Launch(&g_RoomM273HandTrailEffects, pattern);
        Course c;
        for (int f = 0; f < 400 && Running(); ++f) {
            const int16_t rot = owner_.rot_y;
            c.hits += Step();
            c.turns.push_back(((owner_.rot_y - rot + 2048) & 4095) - 2048);
            c.heights.push_back(owner_.pos_y);
            if (Fresh(0) == 2) c.pair_frames.push_back(owner_.anim.parts.frame);
        }
        return c;
    }
};

TEST_F(M273EdgesTest, HandTrailSpinsHopsAndThrowsPairs) {
    struct Pattern {
        int32_t pattern;
        uint8_t byte;
        int32_t most, after;  // the fastest spin, the tick from which it winds down
    };
    for (const Pattern& p : {Pattern{1, 1, 42, 97}, Pattern{1, 2, -42, 97}, Pattern{2, 3, 128, 176}}) {
        SCOPED_TRACE(p.pattern);
        const Course c = RunTrail(p.pattern, p.byte, 250);
        int32_t fastest = 0;
        for (int32_t t : c.turns) fastest = std::abs(t) > std::abs(fastest) ? t : fastest;
        EXPECT_EQ(fastest, p.most);
        // Spinning at full speed until the tick, then slowing to a stop.
        EXPECT_EQ(c.turns[size_t(p.after) - 1], p.most);
        EXPECT_EQ(c.turns.back(), 0);
    }
    // Pattern 0 turns toward the player by at most 32 a frame: no spin.
    PlacePlayer(-2000, 2000);
    const Course c = RunTrail(0, 0, 200);
    for (int32_t t : c.turns) ASSERT_LE(std::abs(t), 32);
    // Two hops of 384 units (the peaks fall between frames: 383), back at
    // the base at ticks 59 and 118, then the height stays.
    const int32_t base = kBossY << 16;
    EXPECT_EQ(*std::min_element(c.heights.begin(), c.heights.begin() + 59), base - (383 << 16));
    EXPECT_EQ(*std::min_element(c.heights.begin() + 59, c.heights.begin() + 119), base - (383 << 16));
    EXPECT_EQ(c.heights[59], base);
    EXPECT_EQ(c.heights[118], base);
    for (size_t f = 119; f < c.heights.size(); ++f) ASSERT_EQ(c.heights[f], base) << f;
    // The first pair on the first frame past 5, then every 7th qualifying
    // frame (past 5, the frame before at most 34); past 33 the swing goes
    // back to frame 4 before the emitter sees 34, and frames 4 and 5 do not
    // count.
    ASSERT_GE(c.pair_frames.size(), 6u);
    EXPECT_EQ(std::vector<int32_t>(c.pair_frames.begin(), c.pair_frames.begin() + 6),
              (std::vector<int32_t>{6, 13, 20, 27, 6, 13}));
}

TEST_F(M273EdgesTest, HandTrailSparesAPlayerInModeThreeOrBelow) {
    // Where the first trails come down, a little ahead of the hands.
    for (uint8_t mode : {uint8_t(3), uint8_t(4)}) {
        SCOPED_TRACE(int(mode));
        int32_t hits = 0;
        for (int32_t x = -600; x <= 200 && (mode == 3 || hits == 0); x += 100) {
            for (int32_t z = -600; z <= 400 && (mode == 3 || hits == 0); z += 100) {
                player_.mode = mode;
                PlacePlayer(x, z);
                hits += RunTrail(0, 0).hits;
            }
        }
        if (mode <= 3) {
            EXPECT_EQ(hits, 0);
        } else {
            EXPECT_GT(hits, 0);
        }
    }
}

TEST_F(M273EdgesTest, SweepElevationClampsAndTurnsOnlyToItsSide) {
    const auto j22 = BossModel::JointPoint(22);
    const int16_t tip[3] = {int16_t(j22[0]), int16_t(j22[1]), int16_t(j22[2] - 384)};
    struct Case {
        const char* what;
        int32_t y;  // the player's height
        int32_t x, z;
        int32_t pitch;  // of the first drop: h + 160
    };
    // Straight below: 1024, clamped to 768. Level: 0, clamped to 384.
    for (const Case& c : {Case{"below", 0, tip[0], tip[2], 768 + 160}, Case{"level", tip[1], tip[0] + 900, tip[2], 384 + 160}}) {
        SCOPED_TRACE(c.what);
        RoomM273_ResetModule();
        PlacePlayer(c.x, c.z);
        player_.pos_y = c.y << 16;
        Animate(13, 130);
        Launch(&g_RoomM273SweepEffects, 0, 0, 0, 185);
        int32_t pitch = -1;
        for (int f = 0; f < 40 && pitch < 0; ++f) {
            Step();
            ForEachParticle([&](int id, void* d) {
                if (id == 0 && pitch < 0) pitch = static_cast<RoomM273Drop*>(d)->ring.vx;
            });
        }
        EXPECT_EQ(pitch, c.pitch);
        Op(roomlibtest::kOpStop, {slot_});
        Frame();
    }
    // Side 0 turns only toward a player at a relative angle of 2048 or more,
    // side 1 only toward one at 2048 or less. The boss faces 0; the player's
    // angle is ratan2(boss - player).
    struct Side {
        int32_t side, x;
        bool turns;
    };
    for (const Side& s : {Side{0, 1500, true}, Side{0, -1500, false}, Side{1, 1500, false}, Side{1, -1500, true}}) {
        SCOPED_TRACE(std::to_string(s.side) + " " + std::to_string(s.x));
        RoomM273_ResetModule();
        owner_.rot_y = 0;
        PlacePlayer(s.x, 300);
        Animate(13, 130);
        Launch(&g_RoomM273SweepEffects, 0, s.side, 0, 185);
        // The sweep begins on a frame that shows the animation's frame 0.
        Frame();
        for (int f = 0; f < 200 && Running(); ++f) Step();
        EXPECT_EQ(owner_.rot_y != 0, s.turns) << owner_.rot_y;
    }
}

TEST_F(M273EdgesTest, SwayPitchClampsAndRingReach) {
    // Level with the throwing point: pitch 256; steeply below it: 640.
    const auto j25 = BossModel::JointPoint(25);
    struct Case {
        int32_t x, y, z, pitch;
    };
    for (const Case& c : {Case{j25[0] + 1500, j25[1], j25[2] - 304, 256}, Case{j25[0] + 10, 3000, j25[2] - 304, 640}}) {
        RoomM273_ResetModule();
        PlacePlayer(c.x, c.z);
        player_.pos_y = c.y << 16;
        owner_.rot_y = 0;
        Animate(15, 30);
        Launch(&g_RoomM273SwayEffects, 0, 0, 0, 186);
        GteShortVector velocity{};
        bool thrown = false;
        for (int f = 0; f < 10 && !thrown; ++f) {
            Step();
            ForEachParticle([&](int id, void* d) {
                if (id == 0 && !thrown) {
                    velocity = static_cast<RoomM273SwayShard*>(d)->velocity;
                    thrown = true;
                }
            });
        }
        ASSERT_TRUE(thrown);
        const GteShortVector want = m273::Aim(c.pitch, 0, GteShortVector{0, 0, -96, 0});
        EXPECT_EQ(velocity.vy, want.vy) << c.pitch;
        EXPECT_EQ(velocity.vz, want.vz) << c.pitch;
        Op(roomlibtest::kOpStop, {slot_});
        Frame();
    }
    // A ring column reaches 128 + sin(age × 2048 / 40) / 16 during its ages 1
    // to 24: 384 at age 20, nothing at age 0 or from 25.
    struct Ring {
        int32_t age, distance;
        bool hits;
    };
    const Ring rings[] = {{0, 0, false},    {1, 128, true},   {1, 129 + rsin(51) / 16, false}, {20, 384, true},
                          {20, 385, false}, {24, 0, true},    {25, 0, false},                 {38, 0, false}};
    for (const Ring& r : rings) {
        SCOPED_TRACE(std::to_string(r.age) + " " + std::to_string(r.distance));
        g_RoomM273SwayStorage.state.cooldown = 0;
        player_state_.flags = 0;
        // The player's model matrix stands 100 above the floor, the column on it.
        PlacePlayer(r.distance, 0);
        int16_t column[4] = {0, int16_t(roomlibtest::kFloorY), 0, 0};
        g_FieldFxCurrentAge = r.age;
        RoomM273_SwayGroundRingCallback(FIELDFX_TASK_STEP, column, 0);
        EXPECT_EQ((player_state_.flags & 0x4000) != 0, r.hits);
        EXPECT_EQ(column[3], r.hits ? 1 : 0);
    }
    g_FieldFxCurrentAge = 0;
}

}  // namespace
}  // namespace modulestest::m273test
