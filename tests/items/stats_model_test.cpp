// The player's stats against an independent model of their rules
// (stats_model.py), both reading the tables the demo disc's resident pack is
// written from: the threshold queries for seeded values around every
// threshold and far outside the tables, the level of EXP totals, the
// recalculation for random points and modifiers, and the armour's attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../model_query.h"
#include "battle/battle.h"
#include "draw/resident_pack.h"
#include "entity/entity.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "menu/menu.h"
#include "menu/save_state.h"
#include "player_fixture.h"

namespace {

using Answer = std::vector<long>;

// The pack resident.py writes, made once per run: the tool takes a while and
// its output does not change between tests.
const std::vector<uint8_t>& DiscPack() {
    // The lambda runs on the first call and the static keeps its result for the rest of the run.
    // It uses EXPECT because ASSERT cannot return from a function with a value. A failed step
    // therefore gives an empty or unusable pack, and SetUp then fails on its own checks of the
    // size and the tables.
    static const std::vector<uint8_t> pack = [] {
        std::vector<uint8_t> bytes;
        std::string tool;
        EXPECT_TRUE(testcmd::SourceTool("tools/mkdisc/resident.py", &tool));
        if (tool.empty()) return bytes;
        testenv::ScratchDir dir("vn-stats-pack");
        const std::string file = dir / "resident.bin";
        const testcmd::Outcome o =
            testcmd::Run("/usr/bin/python3 " + testcmd::Quote(tool) + " --out " + testcmd::Quote(file));
        EXPECT_TRUE(testcmd::Succeeded(o));
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return bytes;
    }();
    return pack;
}

// The model's answer to each query line, in order.
std::vector<Answer> AskModel(const std::vector<std::string>& queries) {
    std::vector<Answer> answers;
    for (const std::string& line : testcmd::AskModelLines("tests/items/stats_model.py", queries)) {
        Answer a;
        std::istringstream words(line);
        // Reading stops at the first word that is not a number, so a line of error text becomes a
        // short or empty answer and later shows up as a mismatch.
        for (long x; words >> x;) a.push_back(x);
        answers.push_back(a);
    }
    // Answers are matched to queries by position, so a lost line would shift those after it. The
    // check is not fatal here because the function returns a value; ExpectSame repeats it as a
    // fatal one.
    EXPECT_EQ(answers.size(), queries.size()) << "model answered " << answers.size() << " lines";
    return answers;
}

std::string Show(const Answer& a) {
    std::string s;
    for (long x : a) s += (s.empty() ? "" : " ") + std::to_string(x);
    return s;
}

// Compares the engine's answers with the model's; names only the first few
// differences so that a systematic fault does not flood the log.
void ExpectSame(const std::vector<std::string>& queries, const std::vector<Answer>& engine) {
    const std::vector<Answer> model = AskModel(queries);
    // Must hold before the loop indexes model[i]. The queries have to run parallel to the engine's
    // answers as well, since queries[i] labels the difference at i.
    ASSERT_EQ(model.size(), engine.size());
    int mismatches = 0;
    std::string first;
    for (size_t i = 0; i < engine.size(); ++i) {
        // Comparing vectors covers their length too, so an answer with a missing or extra number
        // counts as different.
        if (engine[i] == model[i]) continue;
        if (++mismatches <= 5)
            first += "\n  " + queries[i] + "\n    engine: " + Show(engine[i]) + "\n    model:  " + Show(model[i]);
    }
    EXPECT_EQ(mismatches, 0) << "of " << engine.size() << " queries; the first:" << first;
}

// The code under test works on globals, so the fixture swaps in the disc's pack, an empty save
// record and no player, and puts the earlier contents back afterwards.
class StatsModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The copies are taken before the first assertion: gtest runs TearDown even when SetUp
        // fails, and it would otherwise write uninitialised copies over the globals.
        std::memcpy(&saved_pack_, &g_ResidentDataPack, sizeof saved_pack_);
        std::memcpy(&saved_state_, &g_SaveRuntimeState, sizeof saved_state_);
        std::memcpy(saved_scale_, g_StatScaleBase, sizeof saved_scale_);
        saved_player_ = g_PlayerEntity;

        const std::vector<uint8_t>& pack = DiscPack();
        ASSERT_FALSE(pack.empty());
        ASSERT_LE(pack.size(), sizeof g_ResidentDataPack);
        // The pack may be shorter than the buffer. Clearing first leaves zeros behind its end
        // instead of the tail of an earlier pack.
        std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
        std::memcpy(&g_ResidentDataPack, pack.data(), pack.size());
        // Has to follow the copy, because the table checks below ask about the bytes now in place.
        ResidentPack_Validate();
        for (int t : {RESIDENT_STAT_GROWTH, RESIDENT_LEVEL_STATS, RESIDENT_LEVEL_EXP})
            ASSERT_TRUE(ResidentPack_TableValid(t)) << t;
        std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
        std::memset(g_StatScaleBase, 0, sizeof g_StatScaleBase);
        // The cleared record would name slot 0 as equipped; -1 stands for no slot, so this must
        // come after the memset.
        ilka().equipped_weapon_slot = -1;
        ilka().equipped_armor_slot = -1;
        g_PlayerEntity = nullptr;
        Menu_SetBattleEquipMode(0);
        Inv_ResetActiveList();
    }
    void TearDown() override {
        Inv_ResetActiveList();
        Menu_SetBattleEquipMode(0);
        g_PlayerEntity = saved_player_;
        std::memcpy(g_StatScaleBase, saved_scale_, sizeof saved_scale_);
        std::memcpy(&g_SaveRuntimeState, &saved_state_, sizeof saved_state_);
        std::memcpy(&g_ResidentDataPack, &saved_pack_, sizeof saved_pack_);
        // Drops the validation made for the disc's pack, whose bytes have just been replaced by
        // the saved ones.
        ResidentPack_Reset();
    }

    static IlkaSaveState& ilka() { return g_SaveRuntimeState.player.ilka; }

    Combatant& AttachCore() { return player_.Attach(); }

    // Armour as equipment record 3 in bag slot 5, equipped.
    static ItemDataRecord& EquipArmor() {
        ItemDataRecord& r = itemtest::EquipArmorRecord();
        r.itemId = 2;
        return r;
    }

    // Values worth asking about for table `t` (128 entries): every threshold
    // and its neighbours, both ends of the 32-bit range, then seeded values
    // near the table and anywhere, up to `count`.
    static std::vector<int32_t> Values(const int32_t* t, int count, std::mt19937& rng) {
        // The fixed values sit at both ends of the 32-bit range, around zero and at the 16-bit
        // edges.
        std::vector<int32_t> v = {INT32_MIN, INT32_MIN + 1, -65536, -1, 0, 1, 65535, 65536, INT32_MAX - 1, INT32_MAX};
        // Adds each threshold with its two neighbours. The condition leaves out t[k] - 1 at
        // INT32_MIN and t[k] + 1 at INT32_MAX, which would overflow a signed integer.
        for (int k = 0; k < kStatGrowthThresholds; ++k)
            for (int d = -1; d <= 1; ++d)
                if ((d >= 0 || t[k] > INT32_MIN) && (d <= 0 || t[k] < INT32_MAX)) v.push_back(t[k] + d);
        // Of the four kinds, 0 draws from the whole range, 1 lands within 3 of a threshold, and 2
        // and 3 both fall to the default, so about half of the draws lie near the table.
        std::uniform_int_distribution<int> kind(0, 3), index(0, kStatGrowthThresholds - 1);
        std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
        std::uniform_int_distribution<int32_t> near(t[0] - 1000, t[kStatGrowthThresholds - 1] + 1000);
        std::uniform_int_distribution<int32_t> offset(-3, 3);
        // With 128 thresholds the fixed part holds at most 10 + 3 * 128 = 394 values, so a count
        // of 10000 leaves over 9600 to draw. A count below the fixed part does not shorten the
        // list.
        while (int(v.size()) < count) {
            switch (kind(rng)) {
            case 0: v.push_back(any(rng)); break;
            case 1: v.push_back(t[index(rng)] + offset(rng)); break;
            default: v.push_back(near(rng)); break;
            }
        }
        return v;
    }

private:
    ResidentDataPack saved_pack_;
    SaveRuntimeState saved_state_;
    int32_t saved_scale_[kIlkaStatCategories];
    FieldActor* saved_player_ = nullptr;
    itemtest::PlayerCore player_;
};

// ---- Threshold queries ---------------------------------------------------------

TEST_F(StatsModelTest, ThresholdQueriesMatchTheModel) {
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 rng(0x57a75);
    std::vector<std::string> queries;
    std::vector<Answer> engine;
    for (int32_t c = 0; c < kIlkaStatCategories; ++c) {
        const int32_t* t = Ilka_GetStatGrowthTable(c);
        ASSERT_NE(t, nullptr) << c;
        for (int32_t v : Values(t, 10000, rng)) {
            // The outs start at -1 so that one the query never writes does not pass for a
            // plausible zero.
            int32_t level = -1, sub = -1, distance = -1, sub2 = -1;
            const int32_t sub_returned = Ilka_StatQueryLevelAndSubLevel(c, v, &level, &sub);
            const int32_t sub2_returned = Ilka_StatQueryDistanceAndSubLevel(c, v, &distance, &sub2);
            // The sub-level is both returned and stored, and the two must agree; the model is then
            // asked about only one of them.
            ASSERT_EQ(sub_returned, sub) << c << " " << v;
            ASSERT_EQ(sub2_returned, sub2) << c << " " << v;
            queries.push_back("q " + std::to_string(c) + " " + std::to_string(v));
            // The order is part of the protocol with the model's q query: level, sub-level,
            // distance, the second query's sub-level, overflow, and the plain search result.
            engine.push_back({level, sub, distance, sub2, Ilka_StatOverflowQuery(c, v), Ilka_StatBinarySearch(v, t)});
        }
    }
    ExpectSame(queries, engine);
}

TEST_F(StatsModelTest, ExperienceLevelsMatchTheModel) {
    // The review's two levels: of the EXP held and of the EXP after the gain.
    const int32_t* exp = Ilka_GetLevelExpTable();
    ASSERT_NE(exp, nullptr);
    const int32_t rows = Ilka_GetLevelExpCount();
    // The totals are 64 bits wide so that adding 1 to a large table entry cannot overflow.
    // Negative neighbours, such as the one below a threshold of 0, are dropped.
    std::vector<int64_t> totals = {0, 1, INT32_MAX - 1, INT32_MAX};
    for (int32_t k = 0; k < rows; ++k)
        for (int d = -1; d <= 1; ++d)
            if (exp[k] + int64_t{d} >= 0) totals.push_back(exp[k] + int64_t{d});
    std::mt19937 rng(0xe8);
    std::uniform_int_distribution<int64_t> near(0, exp[rows - 1] + 1000), any(0, INT32_MAX);
    while (totals.size() < 3000) totals.push_back(totals.size() % 4 == 0 ? any(rng) : near(rng));

    std::vector<std::string> queries;
    std::vector<Answer> engine;
    BattleRewardSlot rewards[kBattleRewardSlots]{};
    for (size_t i = 0; i < totals.size(); ++i) {
        // Each total is once the EXP held, gaining up to the next total.
        const int64_t held = totals[i];
        // The gain is never negative: where the next total is smaller, after equals held and the
        // gain is 0. The modulo pairs the last total with the first, which is 0. Totals 0 and 1
        // give held 0, after 1, gain 1.
        const int64_t after = std::max(held, totals[(i + 1) % totals.size()]);
        ilka().total_exp = uint32_t(held);
        Ilka_SetTotalExp(int32_t(after - held), 0, rewards);
        queries.push_back("x " + std::to_string(held));
        // One call yields two answers: the level of the EXP held and the level of the EXP after
        // the gain, each paired with its own query.
        engine.push_back({g_MenuExpReviewLevel});
        queries.push_back("x " + std::to_string(after));
        engine.push_back({g_MenuLevelDisplayTarget});
    }
    ExpectSame(queries, engine);
}

// ---- Recalculation -------------------------------------------------------------

TEST_F(StatsModelTest, RecalculationMatchesTheModel) {
    std::mt19937 rng(0x12ca1c);
    std::uniform_int_distribution<int> kind(0, 2), index(0, kStatGrowthThresholds - 1), offset(-1, 1);
    std::uniform_int_distribution<int> u16(0, 0xFFFF), u8(0, 0xFF);
    std::uniform_int_distribution<int> hp_mod(-45, 80), mod(-110, 110), coin(0, 9);
    std::vector<std::string> queries;
    std::vector<Answer> engine;
    for (int n = 0; n < 3000; ++n) {
        // About one round in ten runs without a core, where the recalculation has far less to
        // write. The player is detached first so that the core of the previous round does not
        // remain.
        const bool with_core = coin(rng) != 0;
        Combatant* core = nullptr;
        g_PlayerEntity = nullptr;
        if (with_core) core = &AttachCore();
        int32_t p[kIlkaStatCategories];
        for (int i = 0; i < kIlkaStatCategories; ++i) {
            const int32_t* t = Ilka_GetStatGrowthTable(i);
            const int k = kind(rng);
            // The points are any 16-bit value, a threshold or its direct neighbour, or one of the
            // first 100 thresholds plus 0 to 19. The clamp keeps them within the 16-bit field:
            // threshold 0 with offset -1 becomes 0.
            const long v = k == 0 ? u16(rng) : k == 1 ? t[index(rng)] + offset(rng) : t[index(rng) % 100] + u8(rng) % 20;
            p[i] = int32_t(std::clamp(v, 0L, 0xFFFFL));
            ilka().stats.levels[i] = uint16_t(p[i]);
            // Modifier 0 scales the maximum HP by (20 + m) / 20 while the others shift a level,
            // hence the separate ranges. Both go far enough to reach the limits, such as the
            // factor 0 at -20.
            g_StatScaleBase[i] = i == 0 ? hp_mod(rng) : mod(rng);
        }
        ilka().level = uint8_t(u8(rng));
        ilka().current_hp = uint16_t(u16(rng) % 5000);
        ilka().inventory_slot_count = uint8_t(u8(rng) % 51);
        // Drawn and sent even without a core, so that the query has the same number of fields in
        // either case.
        const int cur = u16(rng) % 5000, mirror = u16(rng) % 5000;
        if (core != nullptr) {
            core->curHP = uint16_t(cur);
            core->hpMirror = uint16_t(mirror);
        }

        // The query must be built before the recalculation, which overwrites some of these inputs,
        // current_hp among them. The old inventory_slot_count is not sent, so an answer that
        // depended on it would differ from the model's.
        std::string q = "r";
        for (int i = 0; i < kIlkaStatCategories; ++i) q += " " + std::to_string(p[i]);
        for (int i = 0; i < kIlkaStatCategories; ++i) q += " " + std::to_string(g_StatScaleBase[i]);
        q += " " + std::to_string(ilka().level) + " " + std::to_string(cur) + " " + std::to_string(mirror) + " " +
             std::to_string(ilka().current_hp) + " " + (with_core ? "1" : "0");
        queries.push_back(q);

        Inv_RecalcSlotStats();
        // Without a core the answer has 2 numbers, with one it has 19. The model must answer with
        // the same length and order.
        Answer a = {ilka().max_hp, ilka().current_hp};
        if (core != nullptr) {
            int32_t step = -1, divisor = -1;
            Ilka_DeriveStats(&step, &divisor);
            a.insert(a.end(), {ilka().inventory_slot_count, core->maxHP, core->curHP, core->hpMirror, core->stat1E,
                               core->stat20, core->maxAtk, core->atbRate, core->atbStep, core->statusStep3C,
                               core->statusStep3E, core->stat22, core->stat26, core->identity.rank,
                               core->identity.kind, step, divisor});
        }
        engine.push_back(a);
    }
    ExpectSame(queries, engine);
}

// ---- Armour ----------------------------------------------------------------------

TEST_F(StatsModelTest, ArmorAttributesMatchTheModel) {
    std::mt19937 rng(0xa4a0);
    std::uniform_int_distribution<int> u8(0, 0xFF), tail_count(0, 10), kind(0, 3);
    std::uniform_int_distribution<int> small(-300, 1300), any16(INT16_MIN, INT16_MAX);
    std::uniform_int_distribution<uint32_t> word(0, UINT32_MAX);
    std::vector<std::string> queries;
    std::vector<Answer> engine;
    for (int n = 0; n < 3000; ++n) {
        ItemDataRecord& r = EquipArmor();
        std::string q = "a";
        // The old parameter word goes into the query because its top bits survive the call. The
        // old effect flags are not sent, so any of them left in the result would show as a
        // difference.
        BattleAttributes out{word(rng), 0x5A5A5A5Au};
        q += " " + std::to_string(out.parameterWord);
        for (int k = 0; k < 3; ++k) r.baseStats[k] = uint8_t(u8(rng));
        for (int k = 0; k < 3; ++k) {
            // One bonus in four is any 16-bit value. The others are chosen so that base plus bonus
            // falls between -300 and 1300, on both sides of 0 and of the cap at 999: base 200 with
            // a draw of 1300 gives a bonus of 1100.
            const int x = kind(rng) == 0 ? any16(rng) : small(rng) - r.baseStats[k];
            r.bonusStats[k] = int16_t(std::clamp(x, int(INT16_MIN), int(INT16_MAX)));
        }
        for (int k = 0; k < 3; ++k) q += " " + std::to_string(r.baseStats[k]);
        for (int k = 0; k < 3; ++k) q += " " + std::to_string(r.bonusStats[k]);
        r.tailCount = uint8_t(tail_count(rng));
        q += " " + std::to_string(r.tailCount);
        for (int k = 0; k < r.tailCount; ++k) {
            // Codes 0..31 with a random level in the top bits.
            r.tailData[k] = uint8_t(u8(rng));
            q += " " + std::to_string(r.tailData[k]);
        }
        queries.push_back(q);
        Inv_BuildArmorList(&out);
        engine.push_back({long(out.parameterWord), long(out.effectFlags)});
    }
    ExpectSame(queries, engine);
}

TEST_F(StatsModelTest, ArmorThirdFieldFollowsTheSquareRootUpTo84) {
    // Stat 3 = base + bonus, from none to past the top.
    std::vector<std::string> queries;
    std::vector<Answer> engine;
    for (int v = 0; v <= 1100; ++v) {
        ItemDataRecord& r = EquipArmor();
        // The base holds at most 255 and the bonus carries the rest, so 1000 becomes 255 + 745.
        r.baseStats[2] = uint8_t(std::min(v, 255));
        r.bonusStats[2] = int16_t(v - r.baseStats[2]);
        BattleAttributes out{};
        Inv_BuildArmorList(&out);
        queries.push_back("third " + std::to_string(v));
        engine.push_back({long(out.third())});
        // The curve changes its formula between these two values without a jump: isqrt(84 * 3000)
        // = 501 and 85 * 249 / 208 + 402 = 503 both give 50 after the division by 10.
        if (v == 84 || v == 85) {
            EXPECT_EQ(out.third(), 50u) << v;
        }
        if (v == 1000) {
            EXPECT_EQ(out.third(), 159u);
        }
    }
    ExpectSame(queries, engine);
}

}  // namespace
