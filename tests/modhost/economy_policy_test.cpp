// Payout policies: registration, lookups by kind, the context check, the
// preview's arithmetic against an independent rational model
// (payout_model.py), and notification once per operation.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/vn_economy_policy.h"
#include "host/vn_host_tables.h"
#include "long_runs.h"
#include "services_fixture.h"

namespace economypolicytest {
namespace {

using namespace servicestest;

// Sets the number of modifier functions, of registered modifiers and of places in g_contrib, so
// the three can't drift apart. It is also the most contributions a case may have.
constexpr int kModifiers = 16;

// A code other than 0 is the result the modifier returns in place of a contribution. add is in
// whole Junk and factor in ten-thousandths, so {0, 3, 10000} adds 3 Junk and leaves the factor as
// it is.
struct Contribution {
    uint32_t code, add, factor;
};
// What modifier i answers in the current case (past n: no change).
Contribution g_contrib[kModifiers];
// Entries from g_n on may still hold values of an earlier case. They are not read, because
// Modifier returns before it reaches them.
int g_n;
// Counts the calls of modifiers past g_n too, so it tells how far the preview got and not how many
// contributed.
int g_called;
std::vector<uint64_t> g_observed;  // operations the observer heard

// The callback gets no index or user pointer, so each place in g_contrib needs a function of its
// own, made from the template argument.
template <int I>
VnRegResult Modifier(const VnPayoutContext*, VnPayoutContribution* c) {
    ++g_called;
    // Returns without writing, so the contribution keeps the values the caller gave it. The "no
    // change" payout relies on those being neutral.
    if (I >= g_n) return VN_REG_OK;
    if (g_contrib[I].code) return static_cast<VnRegResult>(g_contrib[I].code);
    c->add_junk = g_contrib[I].add;
    c->factor_10000 = g_contrib[I].factor;
    return VN_REG_OK;
}

// Turns the sequence 0 to 15 into an array of Modifier<0> to Modifier<15>, so that a number known
// only at run time can pick one of them.
template <int... I>
constexpr std::array<VnPayoutModifier, sizeof...(I)> Modifiers(std::integer_sequence<int, I...>) {
    return {Modifier<I>...};
}
constexpr auto kModifierFns = Modifiers(std::make_integer_sequence<int, kModifiers>());

void Observer(const VnPayoutContext* c, const VnPayoutResult*) {
    // Recorded before the nested call, so the operation counts as heard whatever that call
    // answers.
    g_observed.push_back(c->operation);
    // Nothing may be registered or re-entered from here.
    VnPayoutResult r{};
    EXPECT_EQ(vn_economy_policy_preview(c, &r), VN_REG_WRONG_PHASE);
}

// The result is a valid preset as it stands. A modifier or an observer still needs its function
// set by the caller, since registration refuses an observer without one.
VnEconomyPolicyDef Policy(const std::string& key, uint8_t kind) {
    VnEconomyPolicyDef d{};
    d.api = {1, sizeof d};
    Text(d.key, sizeof d.key, key);
    Text(d.name, sizeof d.name, "Policy");
    d.kind = kind;
    d.preset.api = {1, sizeof d.preset};
    d.preset.algorithm = VN_ECON_ALGORITHM_1;
    return d;
}

// The number is padded to two digits so that text order and number order agree: unpadded, m10
// would sort before m2. The lookup test counts on place 3 being probe/m03.
VnEconomyPolicyDef Modifying(int i) {
    char key[32];
    std::snprintf(key, sizeof key, "probe/m%02d", i);
    VnEconomyPolicyDef d = Policy(key, VN_POLICY_MODIFIER);
    d.modifier = kModifierFns[static_cast<size_t>(i)];
    return d;
}

// Runs as the mod's init. The batch must open first, and a good registration answers
// VN_REG_PENDING, not VN_REG_OK.
void RegisterPolicies() {
    ASSERT_EQ(vn_reg_batch("p", 0, nullptr), VN_REG_OK);
    for (int i = 0; i < kModifiers; ++i) {
        const VnEconomyPolicyDef d = Modifying(i);
        EXPECT_EQ(vn_economy_policy_register("p", &d), VN_REG_PENDING);
    }
    VnEconomyPolicyDef obs = Policy("probe/observer", VN_POLICY_OBSERVER);
    obs.observer = Observer;
    EXPECT_EQ(vn_economy_policy_register("p", &obs), VN_REG_PENDING);
    const VnEconomyPolicyDef preset = Policy("probe/style", VN_POLICY_PRESET);
    EXPECT_EQ(vn_economy_policy_register("p", &preset), VN_REG_PENDING);
}

// Gives a context that passes the checks unless a test edits it. nominal is in ten-thousandths of
// a Junk and remainder in hundred-millionths; a final factor of 0 means that none applies. The
// generation is read at the call, so build the context after the host has started.
VnPayoutContext Context(uint32_t nominal, uint32_t remainder = 0, uint32_t final = 0, uint64_t operation = 1) {
    VnPayoutContext c{};
    c.api = {1, sizeof c};
    c.generation = vn_reg_generation();
    c.operation = operation;
    c.nominal_10000 = nominal;
    c.remainder = remainder;
    c.final_factor_10000 = final;
    c.configurable = 1;
    return c;
}

class EconomyPolicy : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // Setting g_n to 0 is enough to make all modifiers neutral, so g_contrib needs no
        // clearing. The counters are reset before Start so that calls made during a start would be
        // noticed.
        g_n = 0;
        g_called = 0;
        g_observed.clear();
        Start({ModWithInit("probe", "Probe", RegisterPolicies)});
    }
    // Takes at most kModifiers entries, the size of g_contrib. The model test checks this before
    // it calls here.
    void Set(std::vector<Contribution> c) {
        g_n = static_cast<int>(c.size());
        for (size_t i = 0; i < c.size(); ++i) g_contrib[i] = c[i];
    }
};

// Each case starts from a valid preset and spoils one thing, so the answer can be put down to that
// edit.
TEST_F(EconomyPolicy, RegistrationChecksEachKindInOrder) {
    struct Case {
        const char* what;
        std::function<void(VnEconomyPolicyDef&)> edit;
        VnRegResult want;
    };
    const Case cases[] = {
        {"header size", [](VnEconomyPolicyDef& d) { d.api.size = 176; }, VN_REG_BAD_VERSION},
        {"empty key", [](VnEconomyPolicyDef& d) { d.key[0] = 0; }, VN_REG_BAD_ARGUMENT},
        {"modifier with an observer",
         [](VnEconomyPolicyDef& d) {
             d.kind = VN_POLICY_MODIFIER;
             d.modifier = kModifierFns[0];
             d.observer = Observer;
         },
         VN_REG_BAD_ARGUMENT},
        {"observer without its function", [](VnEconomyPolicyDef& d) { d.kind = VN_POLICY_OBSERVER; },
         VN_REG_BAD_ARGUMENT},
        {"preset header", [](VnEconomyPolicyDef& d) { d.preset.api.version = 2; }, VN_REG_BAD_VERSION},
        {"preset with a function", [](VnEconomyPolicyDef& d) { d.observer = Observer; }, VN_REG_BAD_ARGUMENT},
        {"bonus chance", [](VnEconomyPolicyDef& d) { d.preset.bonus_chance_10000 = 10001; }, VN_REG_BAD_ARGUMENT},
        {"payment chance", [](VnEconomyPolicyDef& d) { d.preset.payment_chance_10000 = 10001; },
         VN_REG_BAD_ARGUMENT},
        {"super and duper chances",
         [](VnEconomyPolicyDef& d) {
             // Each chance is within 10000 alone, but 6000 + 4001 = 10001 is one too many. The
             // last case sets 5000 + 5000 = 10000, which is still accepted.
             d.preset.super_chance_10000 = 6000;
             d.preset.duper_chance_10000 = 4001;
         },
         VN_REG_BAD_ARGUMENT},
        {"a flag of 2", [](VnEconomyPolicyDef& d) { d.preset.native_to_counter = 2; }, VN_REG_BAD_ARGUMENT},
        {"algorithm 2", [](VnEconomyPolicyDef& d) { d.preset.algorithm = 2; }, VN_REG_BAD_ARGUMENT},
        {"kind 4", [](VnEconomyPolicyDef& d) { d.kind = 4; }, VN_REG_BAD_ARGUMENT},
        {"chances at their limits",
         [](VnEconomyPolicyDef& d) {
             d.preset.bonus_chance_10000 = d.preset.payment_chance_10000 = 10000;
             d.preset.super_chance_10000 = 5000;
             d.preset.duper_chance_10000 = 5000;
         },
         VN_REG_PENDING},
    };
    // Static so that the init lambda, which has no captures, can reach them.
    static std::vector<std::pair<std::string, VnRegResult>> s_got;
    static const Case* s_cases = cases;
    static size_t s_count = std::size(cases);
    s_got.clear();
    Start({ModWithInit("probe", "Probe", [] {
        ASSERT_EQ(vn_reg_batch("p", 0, nullptr), VN_REG_OK);
        // A null definition is refused without spoiling the batch: the cases after it still get
        // their own answers.
        EXPECT_EQ(vn_economy_policy_register("p", nullptr), VN_REG_BAD_ARGUMENT);
        for (size_t i = 0; i < s_count; ++i) {
            // A key of its own for each case, so that no refusal can come from a repeated key.
            VnEconomyPolicyDef d = Policy("probe/p" + std::to_string(i), VN_POLICY_PRESET);
            s_cases[i].edit(d);
            s_got.emplace_back(s_cases[i].what, vn_economy_policy_register("p", &d));
        }
        // The economy mod's own playstyles are named "vn.<name>"; no other
        // mod's key can take that prefix (keys begin with the mod's id).
        const VnEconomyPolicyDef builtin = Policy("vn.relaxed", VN_POLICY_PRESET);
        EXPECT_EQ(vn_economy_policy_register("p", &builtin), VN_REG_BAD_ARGUMENT);
    })});
    // An ASSERT inside the init leaves only the lambda. If the batch failed to open, the list
    // would be empty, and this check is what ends the test.
    ASSERT_EQ(s_got.size(), std::size(cases));
    for (size_t i = 0; i < s_got.size(); ++i) EXPECT_EQ(s_got[i].second, cases[i].want) << s_got[i].first;
}

TEST_F(EconomyPolicy, LookupsByKindInCanonicalOrder) {
    EXPECT_EQ(vn_economy_policy_count(VN_POLICY_MODIFIER), kModifiers);
    EXPECT_EQ(vn_economy_policy_count(VN_POLICY_OBSERVER), 1);
    EXPECT_EQ(vn_economy_policy_count(VN_POLICY_PRESET), 1);
    EXPECT_EQ(vn_economy_policy_count(0), 0);
    EXPECT_STREQ(vn_economy_policy_at(VN_POLICY_MODIFIER, 3)->key, "probe/m03");
    // One past the last place answers null, so a caller can walk a kind until it gets null.
    EXPECT_EQ(vn_economy_policy_at(VN_POLICY_MODIFIER, kModifiers), nullptr);
    EXPECT_STREQ(vn_economy_policy_at(VN_POLICY_PRESET, 0)->key, "probe/style");
    EXPECT_NE(vn_economy_policy_find("probe/observer"), nullptr);
    EXPECT_EQ(vn_economy_policy_find("probe/none"), nullptr);
    // The same count must come out of the published table, which is how another mod would reach
    // it.
    const auto* api = static_cast<const VnEconomyPolicyApi*>(vn_service_get("economy_policy", 1));
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->count(VN_POLICY_MODIFIER), kModifiers);
}

// Preview and notify must refuse a bad context with the same code. A remainder of 100000000 would
// be one whole Junk, so the largest one allowed is 99999999.
TEST_F(EconomyPolicy, TheContextIsCheckedFirst) {
    struct Case {
        const char* what;
        std::function<void(VnPayoutContext&)> edit;
        VnRegResult want;
    };
    const Case cases[] = {
        {"version", [](VnPayoutContext& c) { c.api.version = 0; }, VN_REG_BAD_VERSION},
        {"size", [](VnPayoutContext& c) { c.api.size = 32; }, VN_REG_BAD_VERSION},
        {"stale generation", [](VnPayoutContext& c) { ++c.generation; }, VN_REG_STALE_GENERATION},
        {"operation 0", [](VnPayoutContext& c) { c.operation = 0; }, VN_REG_BAD_ARGUMENT},
        {"not configurable", [](VnPayoutContext& c) { c.configurable = 0; }, VN_REG_BAD_ARGUMENT},
        {"boss 2", [](VnPayoutContext& c) { c.boss = 2; }, VN_REG_BAD_ARGUMENT},
        {"remainder", [](VnPayoutContext& c) { c.remainder = 100000000; }, VN_REG_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VnPayoutContext ctx = Context(10000);
        c.edit(ctx);
        VnPayoutResult r{};
        EXPECT_EQ(vn_economy_policy_preview(&ctx, &r), c.want);
        EXPECT_EQ(vn_economy_policy_notify(&ctx, &r), c.want);
    }
    const VnPayoutContext ctx = Context(10000);
    EXPECT_EQ(vn_economy_policy_preview(nullptr, nullptr), VN_REG_BAD_ARGUMENT);
    EXPECT_EQ(vn_economy_policy_preview(&ctx, nullptr), VN_REG_BAD_ARGUMENT);
    // None of the refusals above got as far as asking a modifier.
    EXPECT_EQ(g_called, 0);
}

// Adds join the nominal amount before the factor, and factors add up as differences from 10000. So
// 15000 and 5000 give 10000 + 5000 - 5000 = 10000, while 0 and 5000 give -5000, a conflict. 30000
// at a final 5000 is 1.5 Junk, and with remainder 1 it pays 1 and leaves 50000001. Two adds of
// 65535 at a factor of 70000 come to 917490 Junk, which is cut to 99999 with nothing left over.
TEST_F(EconomyPolicy, NamedPayouts) {
    struct Case {
        const char* what;
        std::vector<Contribution> mods;
        uint32_t nominal, remainder, final;
        VnRegResult want;
        uint32_t junk, left;
    };
    const Case cases[] = {
        {"no change", {}, 123456, 5, 0, VN_REG_OK, 12, 34560005},
        {"factors 15000 and 5000 cancel", {{0, 0, 15000}, {0, 0, 5000}}, 123456, 0, 0, VN_REG_OK, 12, 34560000},
        {"an add of whole Junk", {{0, 3, 10000}}, 10000, 0, 0, VN_REG_OK, 4, 0},
        {"factors 0 and 5000 go below nothing", {{0, 0, 0}, {0, 0, 5000}}, 10000, 0, 0, VN_REG_CONFLICT, 0, 0},
        {"factor 0 keeps the remainder", {{0, 5, 0}}, 10000, 77, 0, VN_REG_OK, 0, 77},
        {"a final factor of one half", {}, 30000, 1, 5000, VN_REG_OK, 1, 50000001},
        {"the counter's most", {{0, 65535, 40000}, {0, 65535, 40000}}, 0, 0, 0, VN_REG_OK, 99999, 0},
        {"a final factor too large", {{0, 65535, 40000}}, 0xFFFFFFFF, 99999999, 0xFFFFFFFF, VN_REG_CONFLICT, 0, 0},
        {"an add above 65535", {{0, 65536, 10000}}, 1, 0, 0, VN_REG_BAD_ARGUMENT, 0, 0},
        {"a modifier's own refusal", {{11, 0, 10000}}, 1, 0, 0, VN_REG_UNSUPPORTED, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(c.mods);
        VnPayoutContext ctx = Context(c.nominal, c.remainder, c.final);
        VnPayoutResult r{};
        ASSERT_EQ(vn_economy_policy_preview(&ctx, &r), c.want);
        // After a refusal only the code is checked; the zeros in those rows are fillers.
        if (c.want == VN_REG_OK) {
            EXPECT_EQ(r.junk, c.junk);
            EXPECT_EQ(r.remainder, c.left);
        }
    }
    // A factor of 40001: refused, and no later modifier is asked.
    Set({{0, 0, 10000}, {0, 0, 40001}, {0, 0, 10000}});
    // The payouts above have called modifiers as well, so the count starts again here.
    g_called = 0;
    const VnPayoutContext ctx = Context(1);
    VnPayoutResult r{};
    EXPECT_EQ(vn_economy_policy_preview(&ctx, &r), VN_REG_BAD_ARGUMENT);
    // The neutral first modifier and the refusing second one were asked, the third was not. 40000
    // passed in the table above, so 40001 is the first factor too large.
    EXPECT_EQ(g_called, 2);
    // A refusal halfway must still close the read-only window, or this one couldn't open. The call
    // after it closes the window opened here.
    EXPECT_EQ(vn_reg_readonly_begin(), 1);  // the window was closed again
    vn_reg_readonly_end();
}

TEST_F(EconomyPolicy, PreviewMatchesTheRationalModel) {
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/modhost/payout_model.py", &model));
    // The same count goes to the script and is compared with the lines read, so output that was
    // cut short fails the test.
    const int count = vntest::LongRunCases(3000, 100000);
    const testcmd::Outcome o = testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(model) + " 1021 " +
                                            std::to_string(count));
    ASSERT_TRUE(o.ok()) << o.command << ": " << o.how << o.output;
    std::istringstream in(o.output);
    std::string line;
    int seen = 0, refused = 0, capped = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        uint64_t nominal, remainder, final, n;
        // A line holds nominal, remainder, final and n, then n groups of code, add and factor,
        // then the wanted result, Junk and remainder. The numbers are read as 64 bits and narrowed
        // only when the context is made.
        words >> nominal >> remainder >> final >> n;
        // Must come before the vector is sized by n and before Set copies it into an array of
        // kModifiers places.
        ASSERT_LE(n, static_cast<uint64_t>(kModifiers));
        std::vector<Contribution> mods(n);
        for (Contribution& m : mods) words >> m.code >> m.add >> m.factor;
        uint64_t want, junk, left;
        words >> want >> junk >> left;
        // A failed read stays set on the stream, so one check after the last word covers the whole
        // line.
        ASSERT_FALSE(words.fail()) << line;
        Set(mods);
        VnPayoutContext ctx = Context(static_cast<uint32_t>(nominal), static_cast<uint32_t>(remainder),
                                      static_cast<uint32_t>(final));
        VnPayoutResult r{};
        const VnRegResult got = vn_economy_policy_preview(&ctx, &r);
        // Stops at the first difference and prints the model's line, which holds all the inputs
        // needed to repeat the case.
        ASSERT_EQ(got, static_cast<VnRegResult>(want)) << line;
        if (got == VN_REG_OK) {
            ASSERT_EQ(r.junk, junk) << line;
            ASSERT_EQ(r.remainder, left) << line;
            capped += junk == 99999;
        } else {
            ++refused;
        }
        ++seen;
    }
    EXPECT_EQ(seen, count);
    // The cases reach both the refusals and the counter's most.
    EXPECT_GT(refused, 0);
    EXPECT_GT(capped, 0);
}

// Operations must rise within a game: after 5, both 5 again and the lower 4 are conflicts.
TEST_F(EconomyPolicy, ObserversHearEachOperationOnce) {
    VnPayoutContext ctx = Context(10000, 0, 0, 5);
    const VnPayoutResult r{1, 0};
    EXPECT_EQ(vn_economy_policy_notify(&ctx, &r), VN_REG_OK);
    EXPECT_EQ(vn_economy_policy_notify(&ctx, &r), VN_REG_CONFLICT);
    ctx.operation = 4;
    EXPECT_EQ(vn_economy_policy_notify(&ctx, &r), VN_REG_CONFLICT);
    ctx.operation = 6;
    // One above the counter's most, 99999. The refusal doesn't use up operation 6, which is
    // accepted on the next line with a good result.
    const VnPayoutResult too_much{100000, 0};
    EXPECT_EQ(vn_economy_policy_notify(&ctx, &too_much), VN_REG_BAD_ARGUMENT);
    EXPECT_EQ(vn_economy_policy_notify(&ctx, &r), VN_REG_OK);
    EXPECT_EQ(g_observed, (std::vector<uint64_t>{5, 6}));
    // A new game forgets the last operation: operation 5 is heard again.
    NewGame();
    ctx.operation = 5;
    // The context still carries the generation from before the new game and is accepted, so a new
    // game doesn't make it stale.
    EXPECT_EQ(vn_economy_policy_notify(&ctx, &r), VN_REG_OK);
    EXPECT_EQ(g_observed, (std::vector<uint64_t>{5, 6, 5}));
}

}  // namespace
}  // namespace economypolicytest
