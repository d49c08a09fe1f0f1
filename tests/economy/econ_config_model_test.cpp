// Playstyle configurations and the stored state against an independent
// model (econ_config_model.py): random configurations and states must give
// the model's validation, matching built-in, state validation and encoded
// bytes, and a state that validates must decode back from its bytes.
//
// VN_LONG_RUNS sets how many states (2000 quick, 10^4 with "full").
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "command_fixture.h"
#include "economy_fixture.h"
#include "long_runs.h"
#include "vn_economy/vn_econ_config.h"

namespace econconfigmodeltest {
namespace {

using economytest::Hex;
using economytest::Unhex;

constexpr int kSeed = 102;

TEST(EconConfigModel, RandomStatesGiveTheModelsResultsAndBytes) {
    const int cases = vntest::LongRunCases(2000, 10000);
    const char* source = std::getenv("VN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string model = std::string(source) + "/tests/economy/econ_config_model.py";
    const testcmd::Outcome o = testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(model) + " " +
                                            std::to_string(kSeed) + " " + std::to_string(cases));
    ASSERT_TRUE(o.ok()) << o.command << "\n" << o.how << o.output.substr(0, 2000);
    std::istringstream lines(o.output);
    std::string line;
    int seen = 0, mismatches = 0, decoded = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string state_hex, arrow, encoded_hex;
        int valid, match, state_valid;
        words >> state_hex >> arrow >> valid >> match >> state_valid >> encoded_hex;
        ASSERT_EQ(arrow, "=>") << line;
        VnEconState s;
        ASSERT_TRUE(Unhex(state_hex, &s, sizeof s)) << line;
        uint8_t want[VN_ECON_ENCODED];
        ASSERT_TRUE(Unhex(encoded_hex, want, sizeof want)) << line;
        uint8_t got[VN_ECON_ENCODED];
        vn_econ_encode(&s, got);
        const int got_valid = vn_econ_validate(&s.config);
        const int got_match = vn_econ_match_builtin(&s.config);
        const int got_state = vn_econ_state_validate(&s);
        ++seen;
        bool same = got_valid == valid && got_match == match && got_state == state_valid &&
                    std::memcmp(got, want, sizeof got) == 0;
        if (same && state_valid == 0) {
            VnEconState back;
            same = vn_econ_decode(got, &back) == VN_ECON_OK && back.initialized == s.initialized &&
                   std::memcmp(&back.config, &s.config, sizeof s.config) == 0 &&
                   std::memcmp(&back.progress, &s.progress, sizeof s.progress) == 0;
            ++decoded;
        }
        if (!same && ++mismatches <= 3)
            ADD_FAILURE() << "case " << seen << ": " << line << "\n got " << got_valid << " " << got_match << " "
                          << got_state;
    }
    EXPECT_EQ(seen, cases);
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(decoded, cases / 20);  // enough valid states to check the way back
}

}  // namespace
}  // namespace econconfigmodeltest
