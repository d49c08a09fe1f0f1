// The target list, its order, the cursor, the highlight pulse and the
// geometry behind them.
#include <random>
#include <set>
#include <sstream>

#include "../long_runs.h"
#include "../model_query.h"
#include "commands_fixture.h"

namespace commandstest {
namespace {

using ::testing::_;

// Bits 6-7 of turnWord select what the weapon reaches. With 0 there, as in 0x11 alone, the
// selected target is hit; these three constants are the values 2, 1 and 3 in that two-bit field,
// 0x80, 0x40 and 0xC0.
constexpr uint32_t kTurnCone = 2u << 6;
constexpr uint32_t kTurnBurst = 1u << 6;
constexpr uint32_t kTurnEvery = 3u << 6;
// The field is two bits wide, so it must be compared as a whole: 3 << 4 also has bit 4 set, yet
// ReachOfTheSelectedTarget expects it not to shorten the reach.
constexpr uint32_t kDarkness = 1u << 4;  // the darkness pair at 1

// Two helpers watch the two halves of a highlight. Highlighted runs one pulse step and collects
// the models it fades; Ended runs the call that finishes a highlight and collects the models
// flagged with 0x20. The tests expect both to return the same set for a weapon, since a model that
// was lit but not ended would keep its tint. ListAt writes the target list by hand for tests that
// need exact directions.
class TargetingTest : public CommandsTest {
protected:
    // The models the highlight reached, by enemy index (-1: not an enemy).
    std::set<int> Highlighted(int32_t index, int32_t mode) {
        ::testing::NiceMock<fakes::RenderMock> render;
        std::set<int> seen;
        // A faded object is matched by address with the render object inside each enemy actor, so
        // a part drawn through its parent counts as the parent. Repeated fades of one model
        // collapse into one set entry.
        EXPECT_CALL(render, Render_FadeEntityColor(_, _, _, _))
            .WillRepeatedly([&](RenderObjectEntity* obj, int32_t, int32_t, int32_t) {
                for (int i = 0; i < kEnemies; ++i)
                    if (obj == &actors_[i].render_object) seen.insert(i);
            });
        g_BattleFadeLevel = 128;
        Battle_StepPlayerTurn(g_BattleTargetList, index, mode);
        return seen;
    }
    std::set<int> Ended(int32_t index) {
        // The flags are wiped on all actors first, so a 0x20 found afterwards comes from the call
        // below and not from an earlier step.
        for (FieldActor& a : actors_) a.render_object.flags_9C = 0;
        // A running step is planted here so that the zero expected after the call proves the pulse
        // was stopped.
        g_BattleFadeStep = -8;
        Battle_MarkActiveEntities(g_BattleTargetList, index);
        EXPECT_EQ(g_BattleFadeStep, 0);
        std::set<int> seen;
        for (int i = 0; i < kEnemies; ++i)
            if (actors_[i].render_object.flags_9C & 0x20) seen.insert(i);
        return seen;
    }
    // Targets 0..n-1 at the given directions, listed in that order.
    void ListAt(const std::vector<int16_t>& angles) {
        // The list is filled directly, without Battle_BuildTargetList, which would sort the
        // enemies and work out its own directions. The shared position 100, 100 therefore has no
        // bearing on the angles used.
        for (size_t i = 0; i < angles.size(); ++i) {
            Enemy(static_cast<int>(i), 100, 100);
            g_BattleTargetList[i] = BattleTarget{&actors_[i], 100, angles[i], {}};
        }
        // The null actor ends the list and the count must agree with it, so both are set together.
        // The list needs room for one entry more than the angles given.
        g_BattleTargetList[angles.size()].actor = nullptr;
        g_BattleTargetCount = static_cast<int32_t>(angles.size());
    }
};

// Each random layout is written twice, as a query line for the Python model and as a result line
// from the engine, and the two are compared as text. The fixed seed repeats the same layouts on
// each run, so a failing one can be found again.
TEST_F(TargetingTest, RandomLayoutsListAndOrderAsTheModel) {
    const int layouts = vntest::LongRunCases(3000, 30000);
    std::mt19937 rng(5204);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Zero fills three of the seven places, so about 43% of the enemies carry no flag and lists do
    // not come out empty too often.
    const uint32_t flag_sets[] = {0, 0, 0, kNotOpponent, kNotOpponent | kFollowsBound, kHidden, kFollowsBound};
    std::vector<std::string> queries, engine;
    for (int n = 0; n < layouts; ++n) {
        SetUp();
        const int px = pick(-3, 3) * 100, pz = pick(-3, 3) * 100;
        PlayerAt(px, pz);
        const int count = pick(0, kEnemies);
        std::ostringstream q;
        q << "list " << px << ' ' << pz << ' ' << count;
        for (int i = 0; i < count; ++i) {
            // A coarse grid makes equal distances common.
            const int x = px + pick(-4, 4) * 150, z = pz + pick(-4, 4) * 150;
            // One enemy in four has no health left, from -2 to 0, so that negative health is tried
            // as well as exactly zero.
            const int hp = pick(0, 3) == 0 ? pick(-2, 0) : pick(1, 50);
            const uint32_t flags = flag_sets[pick(0, 6)];
            const bool has_core = pick(0, 9) != 0;
            Enemy(i, x, z, hp, flags);
            // One enemy in ten has no state block. The list builder must cope with the null
            // pointer, and the query tells the model about it through its last number.
            if (!has_core) actors_[i].state = nullptr;
            q << ' ' << x << ' ' << z << ' ' << hp << ' ' << flags << ' ' << int(has_core);
        }
        queries.push_back(q.str());
        // The cursor starts away from 0 so that the check below sees the builder reset it.
        g_BattleTargetIndex = 3;
        const int32_t listed = Battle_BuildTargetList();
        EXPECT_EQ(g_BattleTargetIndex, 0);
        EXPECT_EQ(g_BattleTargetList[listed].actor, nullptr);
        std::ostringstream e;
        e << listed;
        // Each entry reads as enemy index and distance, such as 4:150, in list order, so a wrong
        // order fails just as a wrong distance does.
        for (int i = 0; i < listed; ++i) e << ' ' << IndexOf(g_BattleTargetList[i].actor) << ':' << g_BattleTargetList[i].dist;
        engine.push_back(e.str());
    }
    const std::vector<std::string> model = testcmd::AskModelLines("tests/battle_actions/targets_model.py", queries);
    // The sizes must match before the loop, because it indexes both vectors by the engine's
    // length.
    ASSERT_EQ(model.size(), engine.size());
    int mismatches = 0;
    // The loop stops after five mismatches, since one fault could otherwise print thousands of
    // layouts.
    for (size_t i = 0; i < engine.size() && mismatches < 5; ++i) {
        if (model[i] != engine[i]) {
            ++mismatches;
            ADD_FAILURE() << queries[i] << "\n engine " << engine[i] << "\n model  " << model[i];
        }
    }
}

TEST_F(TargetingTest, AnEighthLivingEnemyIsNoTarget) {
    // The x positions run from 80 down to 10, so the last enemy is the nearest. Leaving it out
    // shows that the list fills with the first seven enemies and sorts afterwards; sorting first
    // would have kept enemy 7 and dropped enemy 0.
    for (int i = 0; i < 8; ++i) Enemy(i, 10 * (8 - i), 0);
    EXPECT_EQ(Battle_BuildTargetList(), 7);
    EXPECT_EQ(g_BattleTargetList[7].actor, nullptr);
    std::set<int> listed;
    for (int i = 0; i < 7; ++i) listed.insert(IndexOf(g_BattleTargetList[i].actor));
    EXPECT_EQ(listed.count(7), 0u);
    EXPECT_EQ(IndexOf(g_BattleTargetList[0].actor), 6);  // the nearest of the seven first
}

TEST_F(TargetingTest, NoPlayerNoTargets) {
    Enemy(0, 10, 0);
    g_PlayerEntity = nullptr;
    // A leftover entry is planted in the list; without a player the builder must still write the
    // terminator over it, not merely return 0.
    g_BattleTargetList[0].actor = &actors_[0];
    EXPECT_EQ(Battle_BuildTargetList(), 0);
    EXPECT_EQ(g_BattleTargetList[0].actor, nullptr);
}

// Directions use 4096 units to the circle, so 1024 is a quarter turn and straight behind is 2048,
// not -2048.
TEST_F(TargetingTest, DirectionsAndDistancesFromThePlayer) {
    struct Case {
        int dx, dz, angle, dist;
    };
    // Straight ahead along +z is 0; +x a quarter turn.
    const Case cases[] = {{0, 300, 0, 300}, {300, 0, 1024, 300}, {-300, 0, -1024, 300}, {0, -300, 2048, 300},
                          {30, 40, 0, 50}};
    PlayerAt(1000, -500);
    for (const Case& c : cases) {
        SetUp();
        PlayerAt(1000, -500);
        Enemy(0, 1000 + c.dx, -500 + c.dz);
        ASSERT_EQ(Battle_BuildTargetList(), 1);
        EXPECT_EQ(g_BattleTargetList[0].dist, c.dist);
        // The angle is checked on the axes alone. The 30, 40 case is there for its distance of 50,
        // and its angle column is not used.
        if (c.dx == 0 || c.dz == 0) {
            EXPECT_EQ(g_BattleTargetList[0].angle, c.angle) << c.dx << "," << c.dz;
        }
    }
}

// Two 16-bit coordinates 40000 units apart on both axes: the sum of squares
// passes 2^31 and must still give the true distance.
TEST_F(TargetingTest, FarActorsAreFar) {
    struct Case {
        int px, pz, x, z, dist;
    };
    // In the first row each axis gives 40000 squared, 1.6 billion, and the sum of 3.2 billion no
    // longer fits a signed 32-bit integer. The third row's sum, about 8.6 billion, passes 2^32
    // too, so an unsigned 32-bit sum would also fail. Roots are cut, not rounded: 92680.49 gives
    // 92680.
    const Case cases[] = {{-20000, -20000, 20000, 20000, 56568}, {-32768, 0, 32767, 0, 65535},
                          {-32768, -32768, 32767, 32767, 92680}, {0, 0, 3, 4, 5}};
    for (const Case& c : cases) {
        PlayerAt(c.px, c.pz);
        FieldActor a{};
        a.render_object.target_x = static_cast<int16_t>(c.x);
        a.render_object.target_z = static_cast<int16_t>(c.z);
        EXPECT_EQ(Battle_CalcDistToPlayer(&a, player()), c.dist) << c.x << "," << c.z;
    }
}

TEST_F(TargetingTest, FacingAngles) {
    FieldActor viewer{}, target{};
    struct Case {
        int16_t facing;
        int dx, dz, relative;
    };
    // facing + 2048 - direction to the target, within -4095..4095.
    const Case cases[] = {{0, 0, 100, 2048},   {0, 100, 0, 1024},     {1024, 100, 0, 2048},
                          {4095, 0, -100, 4095}, {0, 0, -100, 0},     {-3000, 100, 0, -1976},
                          {2048, -100, 0, 1024}};
    // The sum wraps by a remainder that keeps its sign. Facing 2048 with a target at -x (direction
    // -1024) gives 5120, which becomes 1024, while facing -3000 with a target at +x gives -3000 +
    // 2048 - 1024 = -1976 and stays negative.
    for (const Case& c : cases) {
        viewer.rot_y = c.facing;
        // Actor positions are 16.16 fixed point, hence the shifts; the model's target_x and
        // target_z further down are whole units.
        viewer.pos_x = 500 << 16;
        viewer.pos_z = -700 << 16;
        target.pos_x = (500 + c.dx) << 16;
        target.pos_z = (-700 + c.dz) << 16;
        EXPECT_EQ(Battle_CalcRelativeAngle(&viewer, &target), c.relative) << c.facing << " " << c.dx << "," << c.dz;
    }
    RenderObjectEntity model{};
    model.target_x = 10;
    model.target_z = 10;
    const int32_t behind[3] = {10 << 16, 0, 5 << 16};
    EXPECT_EQ(Battle_CalcAngleToTarget(&model, behind), 2048);  // looking along +z
    const int32_t west[3] = {5 << 16, 0, 10 << 16};
    // The point lies at -x of the model. The direction from the point back to the model is +x,
    // 1024, and half a turn is added, so the result is 3072 and is not folded to -1024.
    EXPECT_EQ(Battle_CalcAngleToTarget(&model, west), 1024 + 2048);
}

TEST_F(TargetingTest, PulseTwoHundredFramesAsTheModel) {
    Enemy(0, 100, 0);
    g_BattleTargetList[0] = BattleTarget{&actors_[0], 100, 0, {}};
    g_BattleTargetCount = 1;
    struct Start {
        int level, step;
    };
    const Start starts[] = {{128, -8}, {60, 0}, {200, 8}, {64, -8}, {192, 8}};
    std::vector<std::string> queries, engine;
    for (const Start& s : starts) {
        g_BattleFadeLevel = static_cast<uint8_t>(s.level);
        g_BattleFadeStep = static_cast<int8_t>(s.step);
        // Clearing the log for each start lets the count below be exactly one fade for each of the
        // 200 frames.
        fakes::ClearLog();
        std::ostringstream e;
        for (int f = 0; f < 200; ++f) {
            // The mode runs through 0 to 7 so that each of them is shown to advance the same
            // pulse; mode 8 is tested separately below.
            Battle_StepPlayerTurn(g_BattleTargetList, 0, f % 8);
            e << (f ? " " : "") << int(g_BattleFadeLevel);
        }
        engine.push_back(e.str());
        queries.push_back("pulse " + std::to_string(s.level) + " " + std::to_string(s.step) + " 200");
        // Every frame fades the target to the flat grey of the level.
        const std::vector<std::string>& log = fakes::CallLog();
        ASSERT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& s) { return s.rfind("Render_FadeEntityColor(", 0) == 0; }),
                  200);
        const std::string last = "Render_FadeEntityColor(" + std::to_string(g_BattleFadeLevel) + "," +
                                 std::to_string(g_BattleFadeLevel) + "," + std::to_string(g_BattleFadeLevel) + ")";
        EXPECT_NE(std::find(log.begin(), log.end(), last), log.end());
    }
    EXPECT_EQ(testcmd::AskModelLines("tests/battle_actions/targets_model.py", queries), engine);

    // Mode 8 (no overlay) and no targets leave the pulse alone.
    g_BattleFadeLevel = 100;
    Battle_StepPlayerTurn(g_BattleTargetList, 0, 8);
    g_BattleTargetCount = 0;
    Battle_StepPlayerTurn(g_BattleTargetList, 0, 0);
    EXPECT_EQ(g_BattleFadeLevel, 100);
    // With no targets the initialisation must leave the level at 100; once a target exists, the
    // same call sets level 128 and step -8.
    Battle_InitFadeVars();
    EXPECT_EQ(g_BattleFadeLevel, 100);
    g_BattleTargetCount = 1;
    Battle_InitFadeVars();
    EXPECT_EQ(g_BattleFadeLevel, 128);
    EXPECT_EQ(g_BattleFadeStep, -8);
}

// The cone reaches 512 either side of the aim, inclusive, measured around
// the circle: across 0 and across the half turn where directions wrap.
TEST_F(TargetingTest, ConeEdgesAcrossTheWrap) {
    struct Case {
        int16_t aim;
        std::vector<int16_t> others;
        std::set<int> hit;  // indices of the list (0 is the aim)
    };
    // Around the circle, an aim of 2048 and a direction of -1536 are 3584 apart one way and 4096 -
    // 3584 = 512 the other, so the target is in. At -1535 the shorter way is 513 and it is out.
    // For an aim of -1800, the direction 1790 is 506 away and in.
    const Case cases[] = {
        {0, {512, -512, 513, -513}, {0, 1, 2}},
        {2048, {-1536, 1536, -1535, 1535}, {0, 1, 2}},
        {-2048, {1536, -1536, 1535, -1535}, {0, 1, 2}},
        {-1800, {1800, 2048, 1790}, {0, 1, 2, 3}},
        {1000, {1512, 488, 1513, 487}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SetUp();
        // The aim goes first, so it takes list index 0 and the others follow from index 1, as the
        // expected sets count them.
        std::vector<int16_t> angles{c.aim};
        angles.insert(angles.end(), c.others.begin(), c.others.end());
        ListAt(angles);
        action().turnWord = 0x11 | kTurnCone;
        EXPECT_EQ(Highlighted(0, 0), c.hit) << c.aim;
        EXPECT_EQ(Ended(0), c.hit) << c.aim;
    }
}

TEST_F(TargetingTest, WhichModelsAHighlightReaches) {
    struct Case {
        const char* what;
        uint32_t weapon_mode;
        int32_t overlay_mode;
        std::set<int> hit;
    };
    // Targets 0-2 listed; 1 is the selected one; 4 is not listed.
    const Case cases[] = {
        {"single shot: the selected target", 0, 0, {1}},
        {"burst: every target", kTurnBurst, 2, {0, 1, 2}},
        {"every target", kTurnEvery, 3, {0, 1, 2}},
        {"cone of a quarter turn apart: the selected only", kTurnCone, 1, {1}},
        {"a power's target ignores the weapon", kTurnEvery, 5, {1}},
    };
    for (const Case& c : cases) {
        SetUp();
        // Neighbours are 1024 apart, twice the cone's reach of 512, so the cone case lights the
        // selected target alone. Enemy 4 exists but is not listed, which shows that a highlight on
        // every target goes by the list.
        ListAt({0, 1024, 2048});
        Enemy(4, 100, 100);
        action().turnWord = 0x11 | c.weapon_mode;
        EXPECT_EQ(Highlighted(1, c.overlay_mode), c.hit) << c.what;
        // Battle_MarkActiveEntities is given no overlay mode, so the two sets are compared for the
        // weapon modes 0 to 3 and not for a power.
        if (c.overlay_mode <= 3) {
            EXPECT_EQ(Ended(1), c.hit) << c.what;
        }
    }
    // A part shows on its body; a group member with every member.
    SetUp();
    ListAt({0, 1024});
    FieldActor* body = Enemy(5, 0, 0);
    // Kind 1 makes enemy 0 a part: its parent, enemy 5, is lit in its place although the parent is
    // not listed.
    EnemyCore(0).identity.kind = 1;
    actors_[0].parent = body;
    EXPECT_EQ(Highlighted(0, 4), std::set<int>({5}));
    EXPECT_EQ(Ended(0), std::set<int>({5}));
    EnemyCore(1).identity.kind = 4;
    Enemy(6, 0, 0);
    // Enemy 6 is not in the list either, yet it shares kind 4 with the selected enemy 1, so both
    // light up.
    EnemyCore(6).identity.kind = 4;
    EXPECT_EQ(Highlighted(1, 0), std::set<int>({1, 6}));
}

TEST_F(TargetingTest, CursorAndOverlay) {
    struct Case {
        const char* what;
        int targets;
        int32_t mode;
        uint32_t pad;
        int32_t index_after;
    };
    const Case cases[] = {
        {"next", 3, 0, 0x10, 1},
        {"previous wraps", 3, 0, 0x40, 2},
        {"both: forward and back", 3, 3, 0x50, 0},
        {"modes 1 and 2 keep the cursor", 3, 1, 0x10, 0},
        {"mode 2", 3, 2, 0x40, 0},
        {"a power's target", 3, 6, 0x10, 1},
        {"one target: buttons do nothing", 1, 0, 0x10, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        PlayerAt(0, 0);
        // Distances of 10, 11 and 12 keep the sorted list in enemy order, so the list index equals
        // the enemy index and the overlay's last argument is that index plus one.
        for (int i = 0; i < c.targets; ++i) Enemy(i, 0, 10 + i);
        g_BattleTargetCount = Battle_BuildTargetList();
        action().range = 1000;
        g_BattleFadeLevel = 80;
        g_FieldPadPressed = c.pad;
        fakes::ClearLog();
        Battle_CycleTarget(c.mode);
        EXPECT_EQ(g_BattleTargetIndex, c.index_after) << c.what;
        // Pressing both buttons ends on index 0 again, but the cursor did move, so the old
        // highlight must have been ended in that case too.
        if (c.index_after != 0 || c.pad == 0x50) {
            // The old target's highlight ended and the pulse restarted.
            EXPECT_EQ(actors_[0].render_object.flags_9C & 0x20, 0x20) << c.what;
        }
        const int id = c.index_after + 1;
        const std::string overlay = "Battle_DrawStatusOverlay(1," + std::to_string(c.mode) + ",0," + std::to_string(id) + ")";
        EXPECT_EQ(Log({overlay}).size(), 1u) << c.what << ": " << ::testing::PrintToString(fakes::CallLog());
        EXPECT_EQ(Log({"Render_AnimationFrame"}).size(), c.mode <= 3 ? 1u : 0u) << c.what;
    }
    SetUp();
    g_BattleTargetCount = Battle_BuildTargetList();
    Battle_CycleTarget(0);
    // An empty list still makes one overlay call, with mode 8, which stands for no overlay.
    EXPECT_EQ(Log({"Battle_DrawStatusOverlay(0,8,0,0)"}).size(), 1u);
}

TEST_F(TargetingTest, ReachOfTheSelectedTarget) {
    struct Case {
        const char* what;
        int16_t range;
        int32_t state_flags;
        int dist;
        int32_t mode;
        int out_of_range;
    };
    // Darkness replaces the weapon's reach with 200 instead of capping it: a reach of 300 falls to
    // 200, and one of 50 rises to 200, so 150 is in range. The limit is inclusive, but a reach of
    // zero or less puts even a target at distance 0 out of range.
    const Case cases[] = {
        {"inside", 300, 0, 250, 0, 0},
        {"at the edge", 300, 0, 300, 0, 0},
        {"past it", 300, 0, 301, 0, 1},
        {"darkness: 200", 300, kDarkness, 201, 0, 1},
        {"darkness at the edge", 300, kDarkness, 200, 0, 0},
        {"darkness pair at 3 is a protection", 300, 3 << 4, 250, 0, 0},
        {"darkness lends a short weapon 200", 50, kDarkness, 150, 0, 0},
        {"no reach: nothing is in range", 0, 0, 0, 0, 1},
        {"negative reach", -5, 0, 0, 0, 1},
        {"a power has no range test", 10, 0, 900, 4, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        PlayerAt(0, 0);
        // The enemy stands on the z axis, so its distance is exactly the case's number with no
        // rounding at the edge.
        Enemy(0, 0, c.dist);
        g_BattleTargetCount = Battle_BuildTargetList();
        action().range = c.range;
        core().stateFlags = c.state_flags;
        Battle_CycleTarget(c.mode);
        const std::string overlay = "Battle_DrawStatusOverlay(1," + std::to_string(c.mode) + "," +
                                    std::to_string(c.out_of_range) + ",1)";
        EXPECT_EQ(Log({overlay}).size(), 1u) << c.what << ": " << ::testing::PrintToString(fakes::CallLog());
    }
}

}  // namespace
}  // namespace commandstest
