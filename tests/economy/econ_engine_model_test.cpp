// The payout engine against an independent model (econ_engine_model.py):
// random configurations, progress (pending slots, streams of 0, operation
// numbers at the stop) and battles, with the pricing refusing now and then;
// every battle's output and the progress bytes after it must be the model's.
//
// VN_LONG_RUNS sets how many configurations (200 quick, 10^4 with "full"),
// each followed over five battles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "economy_fixture.h"
#include "long_runs.h"
#include "vn_economy/vn_econ_engine.h"

namespace econenginemodeltest {
namespace {

using economytest::Hex;
using economytest::Unhex;

constexpr int kSeed = 103;
constexpr int kBattles = 5;

// Pricing receives only the context and the result, so the refusal flag read from a line reaches
// it through this global, which is set before each battle.
int g_refuse;

// The model's pricing: the nominal amount, scaled by the final factor when
// there is one, plus the remainder, in 1/100,000,000 Junk.
int Pricing(const VnPayoutContext* ctx, VnPayoutResult* result) {
    if (g_refuse) return 12;
    // A factor of 0 stands for no factor and counts as 10000, that is 1.0. Nominal 30000 with
    // factor 15000 and no old remainder gives 450,000,000: 4 Junk and a remainder of 50,000,000.
    const uint64_t factor = ctx->final_factor_10000 != 0 ? ctx->final_factor_10000 : 10000;
    const uint64_t total = uint64_t{ctx->nominal_10000} * factor + ctx->remainder;
    // At the cap the remainder is dropped too, so nothing above 99999 Junk is carried on.
    if (total / 100000000 > 99999) {
        *result = {99999, 0};
    } else {
        *result = {static_cast<uint32_t>(total / 100000000), static_cast<uint32_t>(total % 100000000)};
    }
    return 0;
}

// Each line holds the configuration and progress as hex, fifteen inputs, the refusal flag, an
// arrow and the expected results. The starting progress comes from the line, not from the battle
// before it, so one mismatch does not spread into the next battle.
TEST(EconEngineModel, EveryBattleGivesTheModelsOutputAndProgress) {
    const int cases = vntest::LongRunCases(200, 10000);
    const char* source = std::getenv("VN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string model = std::string(source) + "/tests/economy/econ_engine_model.py";
    const testcmd::Outcome o = testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(model) + " " +
                                            std::to_string(kSeed) + " " + std::to_string(cases) + " " +
                                            std::to_string(kBattles));
    ASSERT_TRUE(o.ok()) << o.command << "\n" << o.how << o.output.substr(0, 2000);
    std::istringstream lines(o.output);
    std::string line;
    int battles = 0, mismatches = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string config_hex, progress_hex, arrow, after_hex;
        uint32_t f[15];
        int refuse;
        words >> config_hex >> progress_hex;
        for (uint32_t& v : f) words >> v;
        words >> refuse >> arrow;
        uint32_t junk, notify, paused, failed, nominal, operation;
        words >> junk >> notify >> paused >> failed >> nominal >> operation >> after_hex;
        // The arrow guards the column order: if the model writes one input more or less than is
        // read above, the arrow is not found here and the test stops.
        ASSERT_EQ(arrow, "=>") << line;
        VnEconConfig config;
        VnEconProgress progress;
        ASSERT_TRUE(Unhex(config_hex, &config, sizeof config)) << line;
        ASSERT_TRUE(Unhex(progress_hex, &progress, sizeof progress)) << line;
        VnEconBattleIn in{};
        in.exp = f[0];
        in.wallet_room = f[1];
        in.generation = f[2];
        in.hits = f[3];
        in.held_super_tool = f[4];
        in.held_permits = f[5];
        in.held_tools = f[6];
        // The small fields are read as 32-bit numbers and narrowed here, because a stream
        // extracting into a uint8_t takes one character, not a number.
        in.boss = static_cast<uint8_t>(f[7]);
        in.has_list = static_cast<uint8_t>(f[8]);
        in.scavenger = static_cast<uint8_t>(f[9]);
        in.lucky_find = static_cast<uint8_t>(f[10]);
        in.tool_kit = static_cast<uint8_t>(f[11]);
        in.econ_missing = static_cast<uint8_t>(f[12]);
        in.econ_guarantee = static_cast<uint8_t>(f[13]);
        in.permit_guarantee = static_cast<uint8_t>(f[14]);
        in.preview = Pricing;
        g_refuse = refuse;
        VnEconBattleOut out;
        vn_econ_battle(&config, &progress, &in, &out);
        ++battles;
        // Progress is compared as bytes, so a change that no output shows still counts. The
        // context is compared only when the model's nominal is not 0.
        const bool same = out.junk == junk && out.notify == notify && out.paused == paused &&
                          out.preview_failed == failed && Hex(&progress, sizeof progress) == after_hex &&
                          (nominal == 0 || (out.context.nominal_10000 == nominal && out.context.operation == operation));
        // The first three mismatches are printed in full; later ones are only counted, since the
        // increment runs for every battle that differs.
        if (!same && ++mismatches <= 3) {
            ADD_FAILURE() << "battle " << battles << ": " << line << "\n got junk " << out.junk << " notify "
                          << int{out.notify} << " paused " << int{out.paused} << " failed "
                          << int{out.preview_failed} << " nominal " << out.context.nominal_10000 << " operation "
                          << out.context.operation << "\n progress " << Hex(&progress, sizeof progress);
        }
    }
    // Without this count, empty output or output that ends early would pass with no mismatch. With
    // 200 configurations it expects 1000 battles.
    EXPECT_EQ(battles, cases * kBattles);
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace econenginemodeltest
