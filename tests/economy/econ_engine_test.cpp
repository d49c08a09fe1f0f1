// The payout engine: its random streams and seeding, the currency step
// priced through the policies' function, the bonus item with its pity
// counters, the bundle drop, and the operation counter over the three
// pending slots.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "vn_economy/vn_econ_config.h"
#include "vn_economy/vn_econ_engine.h"

namespace econenginetest {
namespace {

VnPayoutContext g_seen;
int g_calls;
// 0 means unset, so this cannot be used to make the stub pay nothing.
uint32_t g_pay;
int g_refuse;

// Pays nominal / 10000 whole Junk (or g_pay when set) and keeps the
// context's remainder.
int Pricing(const VnPayoutContext* ctx, VnPayoutResult* result) {
    // The context is copied and the call counted before the refusal, so a test can also see calls
    // that were refused.
    g_seen = *ctx;
    ++g_calls;
    if (g_refuse) return 12;
    // The final factor is ignored here, so a test checks it in g_seen and not in the Junk paid.
    result->junk = g_pay != 0 ? g_pay : ctx->nominal_10000 / 10000;
    result->remainder = 1234;
    return 0;
}

// The base state has a valid engine and certain payments, but no flags: a test switches on just
// the steps it needs. Chances and guarantees start at 0.
class EconEngine : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen = {};
        g_calls = 0;
        g_pay = 0;
        g_refuse = 0;
        std::memset(&config_, 0, sizeof config_);
        config_.engine = 1;
        config_.algorithm = 1;
        config_.price_pct = 100;
        config_.payment_chance = 10000;
        std::memset(&progress_, 0, sizeof progress_);
        vn_econ_seed(&progress_, 42);
        progress_.next_sequence = 1;
        std::memset(&in_, 0, sizeof in_);
        in_.wallet_room = 99999;
        in_.has_list = 1;
        in_.preview = Pricing;
    }
    // Progress stays in the fixture between calls, so calling this again plays the next battle
    // from where the last one ended.
    VnEconBattleOut Battle() {
        VnEconBattleOut out;
        vn_econ_battle(&config_, &progress_, &in_, &out);
        return out;
    }
    VnEconConfig config_;
    VnEconProgress progress_;
    VnEconBattleIn in_;
};

// A plain xorshift maps 0 to 0 and would stay there, so a zero state has to be stepped as if it
// were 1.
TEST_F(EconEngine, XorshiftTakesZeroAsOneAndSeedingNeverGivesZero) {
    EXPECT_EQ(vn_econ_xorshift(0), vn_econ_xorshift(1));
    uint32_t x = 1;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    EXPECT_EQ(vn_econ_xorshift(1), x);
    VnEconProgress p{};
    vn_econ_seed(&p, 0);
    EXPECT_NE(p.rng_payment, 0u);
    EXPECT_NE(p.rng_item, 0u);
    EXPECT_NE(p.rng_bundle, 0u);
    EXPECT_NE(p.rng_payment, p.rng_item);
    // The first stream of seed 0: 0x9E3779B9 through the finaliser.
    uint32_t v = 0x9E3779B9u;
    // Each of these steps can be undone, so different inputs give different results and only 0
    // ends as 0. A nonzero start therefore gives a nonzero stream.
    v ^= v >> 16;
    v *= 0x85EBCA6Bu;
    v ^= v >> 13;
    v *= 0xC2B2AE35u;
    v ^= v >> 16;
    EXPECT_EQ(p.rng_payment, v);
}

TEST_F(EconEngine, CertainPaymentsLeaveTheirStreamAndNumberTheOperation) {
    config_.flags = VN_ECON_EXTRA_INCOME;
    config_.income = 3;
    config_.boss_income = 10;
    in_.generation = 7;
    in_.scavenger = 1;
    const uint32_t stream = progress_.rng_payment;
    VnEconBattleOut out = Battle();
    // A chance of 10000 cannot miss, so no number is drawn for it.
    EXPECT_EQ(progress_.rng_payment, stream);
    EXPECT_EQ(out.junk, 3u);
    EXPECT_EQ(out.notify, 1);
    EXPECT_EQ(g_seen.api.version, 1u);
    EXPECT_EQ(g_seen.api.size, 40u);
    EXPECT_EQ(g_seen.generation, 7u);
    EXPECT_EQ(g_seen.operation, 1u);
    // The nominal is the income of 3 times 10000. Scavenger does not change it; it appears as the
    // final factor of 15000, one and a half times.
    EXPECT_EQ(g_seen.nominal_10000, 30000u);
    EXPECT_EQ(g_seen.final_factor_10000, 15000u);
    EXPECT_EQ(g_seen.configurable, 1);
    EXPECT_EQ(progress_.remainder, 1234u);
    EXPECT_EQ(progress_.next_sequence, 2u);
    // The boss income replaces the normal one instead of adding to it: 10 Junk, not 13.
    in_.boss = 1;
    out = Battle();
    EXPECT_EQ(out.junk, 10u);
    EXPECT_EQ(g_seen.operation, 2u);
    EXPECT_EQ(g_seen.boss, 1);
}

TEST_F(EconEngine, PerformanceBonusAddsAQuarterPercentPerHitBelowFourInSixtyFourBits) {
    config_.flags = VN_ECON_EXTRA_INCOME | VN_ECON_PERFORMANCE;
    config_.income = 3;
    config_.performance_pct = 100;
    in_.hits = 1;
    Battle();
    // One hit is three below four: 3 x 100 x 25 = 7500 on top of 10000, and 3 x 17500 = 52500.
    // With four hits nothing is added and 30000 remains.
    EXPECT_EQ(g_seen.nominal_10000, 52500u);
    in_.hits = 4;
    Battle();
    EXPECT_EQ(g_seen.nominal_10000, 30000u);
    // The largest preset of another mod: 65535 x 4 x 65535 x 25 is far past
    // 32 bits and must come out capped, not wrapped.
    config_.income = 65535;
    config_.performance_pct = 65535;
    in_.hits = 0;
    // Left unset, the stub would price the capped nominal at 429496 Junk, more than the wallet
    // room of 99999.
    g_pay = 5;
    Battle();
    EXPECT_EQ(g_seen.nominal_10000, 0xFFFFFFFFu);
}

// A stream state whose next draw below 10000 is (or is not) 9999, with no
// second step.
uint32_t StreamDrawing(bool last) {
    // The largest multiple of 10000 that fits, 4294960000. Below it every remainder is equally
    // frequent; a value from there up would need the second step.
    const uint32_t limit = 0xFFFFFFFFu - 0xFFFFFFFFu % 10000;
    // The search starts at 1 because state 0 steps like 1. It has no upper end and relies on a
    // matching state being found.
    for (uint32_t s = 1;; ++s) {
        const uint32_t v = vn_econ_xorshift(s);
        if (v < limit && (v % 10000 == 9999) == last) return s;
    }
}

TEST_F(EconEngine, APaymentChanceMissKeepsTheDrawAndARefusedPricingDropsIt) {
    config_.flags = VN_ECON_EXTRA_INCOME;
    config_.income = 2;
    // With this chance, 9999 is the one draw that misses.
    config_.payment_chance = 9999;
    progress_.rng_payment = StreamDrawing(true);
    VnEconBattleOut out = Battle();
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(progress_.rng_payment, vn_econ_xorshift(StreamDrawing(true)));  // the miss keeps its draw
    EXPECT_EQ(out.notify, 0);
    // A refusal must leave the stream and the operation number as they were, so the next battle
    // repeats the same draw and can still pay.
    g_refuse = 1;
    progress_.rng_payment = StreamDrawing(false);
    out = Battle();
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(out.preview_failed, 1);
    EXPECT_EQ(progress_.rng_payment, StreamDrawing(false));
    EXPECT_EQ(progress_.next_sequence, 1u);
    g_refuse = 0;
    out = Battle();
    EXPECT_EQ(out.junk, 2u);
    EXPECT_EQ(progress_.rng_payment, vn_econ_xorshift(StreamDrawing(false)));
}

TEST_F(EconEngine, APaymentWithoutRoomWaitsAndIsPaidFirstWithoutANewNotice) {
    config_.flags = VN_ECON_EXTRA_INCOME;
    config_.income = 1;
    g_pay = 500;
    in_.wallet_room = 300;
    VnEconBattleOut out = Battle();
    // A payment is not split: 500 does not fit into 300, so all of it waits.
    EXPECT_EQ(out.junk, 0u);
    EXPECT_EQ(out.paused, 1);
    EXPECT_EQ(out.notify, 1);
    EXPECT_EQ(progress_.pending[2].kind, VN_ECON_PENDING_PAYMENT);
    EXPECT_EQ(progress_.pending[2].amount, 500u);
    // The number is taken when the payment is queued, not when it is paid, so the counter already
    // stands at 2 while operation 1 waits.
    EXPECT_EQ(progress_.pending[2].sequence, 1u);
    EXPECT_EQ(progress_.next_sequence, 2u);
    out = Battle();  // still no room: nothing new is priced
    EXPECT_EQ(out.paused, 1);
    EXPECT_EQ(g_calls, 1);
    // Room equal to the amount is enough. The battle that pays the waiting amount prices no new
    // payment, so the call count stays at 1.
    in_.wallet_room = 500;
    out = Battle();
    EXPECT_EQ(out.junk, 500u);
    EXPECT_EQ(out.notify, 0);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(progress_.pending[2].kind, 0);
}

TEST_F(EconEngine, TheGuaranteeHitsOnTheTenthBattleAndLuckyFindCountsTwice) {
    config_.flags = VN_ECON_BONUS_ITEMS;
    config_.item_guarantee = 10;
    // The item chance is 0 here, so only the guarantee can give an item: nine dry battles are
    // counted and the tenth pays out.
    for (int i = 0; i < 9; ++i) {
        Battle();
        ASSERT_EQ(progress_.pending[0].kind, 0) << i;
    }
    EXPECT_EQ(progress_.dry, 9);
    Battle();
    EXPECT_NE(progress_.pending[0].kind, 0);
    EXPECT_EQ(progress_.dry, 0);
    EXPECT_EQ(progress_.pending[0].sequence, 1u);
    EXPECT_EQ(progress_.next_sequence, 2u);
    // A full slot blocks the step: nothing drawn, nothing counted.
    const uint32_t stream = progress_.rng_item;
    Battle();
    EXPECT_EQ(progress_.rng_item, stream);
    EXPECT_EQ(progress_.dry, 0);
    progress_.pending[0] = {};
    in_.lucky_find = 1;
    Battle();
    EXPECT_EQ(progress_.dry, 2);
    in_.has_list = 0;  // no list: no bonus item
    Battle();
    EXPECT_EQ(progress_.dry, 2);
}

TEST_F(EconEngine, WithEverythingHeldABonusItemIsABoosterOfTheExpGrade) {
    config_.flags = VN_ECON_BONUS_ITEMS;
    config_.item_guarantee = 1;
    // With the tool, the permits and the kit held and no effect missing, boosters are the only
    // choice left.
    in_.held_super_tool = 1;
    in_.held_permits = 2;
    in_.tool_kit = 1;
    const struct {
        uint32_t exp;
        uint16_t grade;
    } grades[] = {{0, 0}, {19, 0}, {20, 1}, {59, 1}, {60, 2}, {149, 2}, {150, 3}, {100000, 3}};
    std::set<uint16_t> seen;
    for (const auto& g : grades) {
        for (int i = 0; i < 40; ++i) {
            in_.exp = g.exp;
            Battle();
            const VnEconPending p = progress_.pending[0];
            ASSERT_EQ(p.kind, VN_ECON_PENDING_ITEM);
            // Contents 29 to 52 form six groups of four grades. At 150 exp, content 36 gives (36 -
            // 29) % 4 = 3.
            ASSERT_EQ((p.content - 29) % 4, g.grade) << p.content;
            ASSERT_GE(p.content, 29);
            ASSERT_LE(p.content, 52);
            if (g.exp == 150) seen.insert(p.content);
            progress_.pending[0] = {};
        }
    }
    EXPECT_EQ(seen, (std::set<uint16_t>{32, 36, 40, 44, 48, 52}));
    EXPECT_EQ(progress_.effect_progress, 0);  // nothing missing: no pity counted
    EXPECT_EQ(progress_.permit_progress, 0);
}

TEST_F(EconEngine, EconomyEffectsComeByWeightAmongTheMissingAndTheirPityCounts) {
    config_.flags = VN_ECON_BONUS_ITEMS;
    config_.item_guarantee = 1;
    // The mask has one bit for each effect, and the bit's position is the content: 0x8 is bit 3,
    // so content 3.
    in_.econ_missing = 0x8;  // only Bargain
    in_.econ_guarantee = 1;  // certain
    for (int i = 0; i < 20; ++i) {
        Battle();
        ASSERT_EQ(progress_.pending[0].kind, VN_ECON_PENDING_EFFECT);
        ASSERT_EQ(progress_.pending[0].content, 3);
        progress_.pending[0] = {};
    }
    EXPECT_EQ(progress_.effect_progress, 0);
    EXPECT_EQ(progress_.permit_progress, 20);  // another choice counts toward a permit
    // The effect guarantee is still on, so every content drawn below is an effect from 0 to 3 and
    // a valid index into counts. Weights 1 and 4 predict about 100 and 400 of 500; the check asks
    // only for more than double.
    in_.econ_missing = 0x5;  // Scavenger and Salvager: weights 1 and 4
    int counts[4] = {};
    for (int i = 0; i < 500; ++i) {
        Battle();
        ++counts[progress_.pending[0].content];
        progress_.pending[0] = {};
    }
    EXPECT_EQ(counts[1] + counts[3], 0);
    EXPECT_GT(counts[2], counts[0] * 2);
    // The permit's own guarantee.
    in_.econ_missing = 0;
    in_.permit_guarantee = 1;
    Battle();
    EXPECT_EQ(progress_.pending[0].kind, VN_ECON_PENDING_PERMIT);
    EXPECT_EQ(progress_.pending[0].content, 55);
    EXPECT_EQ(progress_.permit_progress, 0);
}

TEST_F(EconEngine, BundlesAreCertainWhenTheChancesFillTheRangeAndWaitForTheirSlot) {
    config_.flags = VN_ECON_SUPER_DROPS | VN_ECON_DUPER_DROPS;
    // The two chances add up to 10000, so every draw falls on one of the bundles.
    config_.super_chance = 6000;
    config_.duper_chance = 4000;
    int super = 0, duper = 0;
    for (int i = 0; i < 200; ++i) {
        Battle();
        ASSERT_EQ(progress_.pending[1].kind, VN_ECON_PENDING_BUNDLE);
        (progress_.pending[1].content == 11 ? super : duper)++;
        const uint32_t stream = progress_.rng_bundle;
        Battle();  // the slot is still full
        ASSERT_EQ(progress_.rng_bundle, stream);
        progress_.pending[1] = {};
    }
    EXPECT_GT(super, duper);
    EXPECT_GT(duper, 0);
    // The Duper chance is still 4000 but its flag is off, and the Super chance is 0, so the total
    // is 0 and nothing is drawn.
    config_.flags = VN_ECON_SUPER_DROPS;  // Duper off: its chance does not count
    config_.super_chance = 0;
    const uint32_t stream = progress_.rng_bundle;
    Battle();
    EXPECT_EQ(progress_.rng_bundle, stream);
    EXPECT_EQ(progress_.pending[1].kind, 0);
}

// Every step is set up to succeed, so only the operation number can hold it back.
TEST_F(EconEngine, TheLastOperationNumberStopsEveryStep) {
    config_.flags = VN_ECON_EXTRA_INCOME | VN_ECON_BONUS_ITEMS | VN_ECON_SUPER_DROPS;
    config_.income = 5;
    config_.item_guarantee = 1;
    config_.super_chance = 10000;
    progress_.next_sequence = VN_ECON_SEQUENCE_STOP;
    const VnEconProgress before = progress_;
    const VnEconBattleOut out = Battle();
    EXPECT_EQ(g_calls, 0);
    EXPECT_EQ(out.junk, 0u);
    EXPECT_EQ(std::memcmp(&before, &progress_, sizeof before), 0);
    // The payment comes first and takes the last number. The item and the bundle, though certain,
    // find none left and their slots stay empty.
    progress_.next_sequence = VN_ECON_SEQUENCE_STOP - 1;  // one more operation, then the stop
    Battle();
    EXPECT_EQ(progress_.next_sequence, VN_ECON_SEQUENCE_STOP);
    EXPECT_EQ(progress_.pending[0].kind, 0);
    EXPECT_EQ(progress_.pending[1].kind, 0);
}

}  // namespace
}  // namespace econenginetest
