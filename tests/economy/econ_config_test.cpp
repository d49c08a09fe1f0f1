// Playstyle configurations: validation and its reasons, the built-in
// playstyles, presets of other mods, comparison, apply and preview, and the
// 160-byte stored form with its checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/vn_economy_policy.h"
#include "vn_economy/vn_econ_config.h"

namespace econconfigtest {
namespace {

// Starting point for most tests: a built-in configuration by index, at price 100 unless told
// otherwise. It uses EXPECT because ASSERT returns without a value and cannot be used in a
// function that returns one.
VnEconConfig Builtin(int i, unsigned price = 100) {
    VnEconConfig c;
    EXPECT_EQ(vn_econ_builtin(i, price, &c), VN_ECON_OK) << i;
    return c;
}

// "Steady Income" with the given change.
template <typename F>
VnEconConfig Steady(F change) {
    // The base is valid as it stands, so a refusal in a test comes from the change applied to it.
    VnEconConfig c = Builtin(3);
    change(c);
    return c;
}

// Clears the whole field first, because a nonzero byte after the end makes a key invalid. Copying
// at most one byte less than the field keeps a terminating zero even for a long key.
void Key(VnEconConfig& c, const char* key) {
    std::memset(c.key, 0, sizeof c.key);
    std::strncpy(c.key, key, sizeof c.key - 1);
}

struct ValidationCase {
    const char* name;
    VnEconConfig config;
    VnEconResult want;
};

// A configuration may break several rules, and the result names the first one checked. The cases
// therefore pin the order of the checks as well as the rules, and moving a check can change an
// expected reason.
TEST(EconConfig, ValidationGivesTheFirstFailingReason) {
    // Chances are in ten-thousandths. 10001 is out of range alone, while 6000 and 4001 are each in
    // range but add up to 10001. A reward switched on with nothing that could ever pay it is
    // refused too: bonus items with no chance fail, yet a guarantee of 4 makes them valid. Super
    // or duper drops do not need the counter route, so with route 1 they get as far as the check
    // for never paying.
    const ValidationCase cases[] = {
        {"steady", Builtin(3), VN_ECON_OK},
        {"engine 2", Steady([](VnEconConfig& c) { c.engine = 2; }), VN_ECON_BAD_ENGINE},
        {"route 2", Steady([](VnEconConfig& c) { c.route = 2; }), VN_ECON_BAD_ROUTE},
        {"flag 0x100", Steady([](VnEconConfig& c) { c.flags = 0x101; }), VN_ECON_BAD_FLAGS},
        {"price 90", Steady([](VnEconConfig& c) { c.price_pct = 90; }), VN_ECON_BAD_PRICE},
        {"chance 10001", Steady([](VnEconConfig& c) { c.item_chance = 10001; }), VN_ECON_BAD_CHANCE},
        {"bundles 6000+4001", Steady([](VnEconConfig& c) { c.super_chance = 6000, c.duper_chance = 4001; }),
         VN_ECON_BUNDLE_CHANCES},
        {"route 1 with income", Steady([](VnEconConfig& c) { c.route = 1; }), VN_ECON_ROUTE_NEEDS_COUNTER},
        {"route 1 with empty steal",
         Steady([](VnEconConfig& c) { c.route = 1, c.flags = VN_ECON_EMPTY_STEAL, c.steal_junk = 2; }),
         VN_ECON_ROUTE_NEEDS_COUNTER},
        {"redeem super at 0", Steady([](VnEconConfig& c) { c.flags |= VN_ECON_REDEEM_SUPER, c.super_value = 0; }),
         VN_ECON_REDEEM_ZERO},
        {"empty steal 0", Steady([](VnEconConfig& c) { c.flags |= VN_ECON_EMPTY_STEAL; }), VN_ECON_STEAL_ZERO},
        {"performance alone", Steady([](VnEconConfig& c) { c.flags = VN_ECON_PERFORMANCE, c.performance_pct = 5; }),
         VN_ECON_PERFORMANCE_NO_INCOME},
        {"income never paid", Steady([](VnEconConfig& c) { c.payment_chance = 0; }), VN_ECON_NEVER_PAYS},
        {"income of 0", Steady([](VnEconConfig& c) { c.income = 0, c.boss_income = 0; }), VN_ECON_NEVER_PAYS},
        {"boss income alone", Steady([](VnEconConfig& c) { c.income = 0; }), VN_ECON_OK},
        {"rares never", Steady([](VnEconConfig& c) { c.flags = VN_ECON_BONUS_ITEMS; }), VN_ECON_NEVER_PAYS},
        {"rares by guarantee", Steady([](VnEconConfig& c) { c.flags = VN_ECON_BONUS_ITEMS, c.item_guarantee = 4; }),
         VN_ECON_OK},
        {"super never", Steady([](VnEconConfig& c) { c.flags = VN_ECON_SUPER_DROPS; }), VN_ECON_NEVER_PAYS},
        {"duper never (route 1)", Steady([](VnEconConfig& c) { c.flags = VN_ECON_DUPER_DROPS, c.route = 1; }),
         VN_ECON_NEVER_PAYS},
        {"performance 0", Steady([](VnEconConfig& c) { c.flags |= VN_ECON_PERFORMANCE; }), VN_ECON_NEVER_PAYS},
        {"algorithm 2", Steady([](VnEconConfig& c) { c.algorithm = 2; }), VN_ECON_BAD_ALGORITHM},
        {"reserved", Steady([](VnEconConfig& c) { c.reserved = 1; }), VN_ECON_BAD_ALGORITHM},
        // Engine 0 checks only its key.
        {"enhanced, wild", Steady([](VnEconConfig& c) { c.engine = 0, c.route = 9, c.price_pct = 1; }), VN_ECON_OK},
        {"enhanced, bad key", Steady([](VnEconConfig& c) { c.engine = 0, Key(c, "Bad"); }), VN_ECON_BAD_KEY},
    };
    for (const ValidationCase& c : cases) EXPECT_EQ(vn_econ_validate(&c.config), c.want) << c.name;
    // A null configuration is reported as a bad engine, the same reason as an engine number out of
    // range.
    EXPECT_EQ(vn_econ_validate(nullptr), VN_ECON_BAD_ENGINE);
}

TEST(EconConfig, KeysAreLowerCaseWithAnInnerSeparatorAndZerosAfterTheirEnd) {
    // The slash is looked for first and must have something on both sides. Only a key without one
    // is judged by its point, so ".mine/x" passes and "/a.b" fails although its point is inside.
    // An empty key is valid, while a name without any separator is not.
    const struct {
        const char* key;
        VnEconResult want;
    } cases[] = {
        {"", VN_ECON_OK},          {"mine/style", VN_ECON_OK}, {"mine.style", VN_ECON_OK},
        {"a-b_9/c", VN_ECON_OK},   {"Mine/style", VN_ECON_BAD_KEY}, {"minestyle", VN_ECON_BAD_KEY},
        {"/mine", VN_ECON_BAD_KEY}, {"mine/", VN_ECON_BAD_KEY},   {".mine", VN_ECON_BAD_KEY},
        {"mine style/x", VN_ECON_BAD_KEY},
        // A slash decides where it is: a point at the edge does not matter then.
        {".mine/x", VN_ECON_OK},   {"/a.b", VN_ECON_BAD_KEY},
    };
    for (const auto& c : cases) {
        VnEconConfig config = Builtin(3);
        Key(config, c.key);
        EXPECT_EQ(vn_econ_validate(&config), c.want) << c.key;
    }
    VnEconConfig config = Builtin(3);
    std::memset(config.key, 'a', sizeof config.key);  // no end within 48 bytes
    EXPECT_EQ(vn_econ_validate(&config), VN_ECON_BAD_KEY);
    Key(config, "a/b");
    // "a/b" ends at index 3, so index 10 is past its end. Requiring zeros there gives equal keys
    // equal bytes, which the memcmp comparisons of whole configurations rely on.
    config.key[10] = 'x';  // a byte after the end
    EXPECT_EQ(vn_econ_validate(&config), VN_ECON_BAD_KEY);
}

// Texts are looked up by result number, and 17 is the last one known. 18 and -1 lie just outside
// the range on either side and must get the fallback text, not read beyond a table.
TEST(EconConfig, EveryReasonHasItsTextAndOthersAreUnknown) {
    EXPECT_STREQ(vn_econ_reason(0), "OK.");
    EXPECT_STREQ(vn_econ_reason(7),
                 "Extra income, empty-steal Junk and redemption need native Junk routed to the counter.");
    EXPECT_STREQ(vn_econ_reason(12), "These settings need a reward algorithm this version doesn't have.");
    EXPECT_STREQ(vn_econ_reason(16), "Settings can only change in free field.");
    EXPECT_STREQ(vn_econ_reason(17), "This save's companion can't hold the settings. Nothing changed.");
    EXPECT_STREQ(vn_econ_reason(18), "Unknown result.");
    EXPECT_STREQ(vn_econ_reason(-1), "Unknown result.");
}

TEST(EconConfig, BuiltinsCarryTheirTableAndThePriceGiven) {
    // Valid indices are 0 to 4. The name lookup gives null on both sides of that range, so a
    // caller has to check before printing.
    EXPECT_EQ(vn_econ_builtin_count(), 5);
    EXPECT_STREQ(vn_econ_builtin_name(4), "Treasure Hunter");
    EXPECT_EQ(vn_econ_builtin_name(5), nullptr);
    EXPECT_EQ(vn_econ_builtin_name(-1), nullptr);
    const VnEconConfig light = Builtin(2);
    EXPECT_EQ(light.engine, 1);
    EXPECT_EQ(light.flags, 0x31);
    EXPECT_EQ(light.income, 1);
    EXPECT_EQ(light.boss_income, 3);
    EXPECT_EQ(light.payment_chance, 10000);
    // These two values are what the preview test below multiplies by the bundles held: 10 for each
    // super and 20 for each duper.
    EXPECT_EQ(light.super_value, 10);
    EXPECT_EQ(light.duper_value, 20);
    EXPECT_EQ(light.price_pct, 100);
    EXPECT_STREQ(light.key, "vn.light");
    EXPECT_EQ(Builtin(0).engine, 0);
    EXPECT_EQ(Builtin(4, 125).item_guarantee, 10);
    VnEconConfig c;
    // An unsupported price and an unknown index have separate reasons. A null output shares the
    // reason of the unknown index.
    EXPECT_EQ(vn_econ_builtin(2, 90, &c), VN_ECON_BAD_PRICE);
    EXPECT_EQ(vn_econ_builtin(5, 100, &c), VN_ECON_BAD_PRESET);
    EXPECT_EQ(vn_econ_builtin(0, 100, nullptr), VN_ECON_BAD_PRESET);
}

// A valid preset as another mod would supply it. Zero initialization leaves each switch not named
// here off. The payment chance of 5000 in 10000 pays half the time.
VnEconomyPreset Preset() {
    VnEconomyPreset p{};
    p.api = {1, 40};
    p.battle_junk = 4;
    p.boss_junk = 9;
    p.payment_chance_10000 = 5000;
    p.extra_junk = 1;
    p.redeem_duper = 1;
    p.duper_value = 30;
    p.native_to_counter = 1;
    p.algorithm = 1;
    return p;
}

// A preset's separate switches become bits in flags, and its counter switch is inverted:
// native_to_counter 1 gives route 0, and 0 gives route 1.
TEST(EconConfig, PresetsBecomeConfigurationsAndVnKeysStayReserved) {
    VnEconConfig c;
    VnEconomyPreset p = Preset();
    ASSERT_EQ(vn_econ_from_preset("mods/rich", &p, 125, &c), VN_ECON_OK);
    EXPECT_EQ(c.engine, 1);
    EXPECT_EQ(c.route, 0);
    EXPECT_EQ(c.flags, VN_ECON_EXTRA_INCOME | VN_ECON_REDEEM_DUPER);
    EXPECT_EQ(c.income, 4);
    EXPECT_EQ(c.boss_income, 9);
    EXPECT_EQ(c.payment_chance, 5000);
    EXPECT_EQ(c.duper_value, 30);
    EXPECT_EQ(c.price_pct, 125);
    EXPECT_STREQ(c.key, "mods/rich");
    p.native_to_counter = 0;  // Junk stays in the bag: extra income is refused
    EXPECT_EQ(vn_econ_from_preset("mods/rich", &p, 100, &c), VN_ECON_ROUTE_NEEDS_COUNTER);
    // The configuration is filled in before it is checked, so the output holds the converted route
    // even though the call was refused. Callers must go by the result, not by the output.
    EXPECT_EQ(c.route, 1);
    // "vn.mine" is well formed, but the "vn." prefix belongs to the built-in playstyles, as in
    // "vn.light", so a preset may not claim it.
    EXPECT_EQ(vn_econ_from_preset("vn.mine", &p, 100, &c), VN_ECON_BAD_KEY);
    // 48 characters leave no room for the terminating zero in the 48-byte field. This counts as a
    // bad preset, not a bad key, like the null arguments below.
    EXPECT_EQ(vn_econ_from_preset(std::string(48, 'a').c_str(), &p, 100, &c), VN_ECON_BAD_PRESET);
    EXPECT_EQ(vn_econ_from_preset(nullptr, &p, 100, &c), VN_ECON_BAD_PRESET);
    EXPECT_EQ(vn_econ_from_preset("a/b", nullptr, 100, &c), VN_ECON_BAD_PRESET);
}

TEST(EconConfig, ComparisonIgnoresPriceKeyAndTheNumbersOfSwitchesThatAreOff) {
    VnEconConfig c = Builtin(3, 125);
    Key(c, "other/key");
    c.super_value = 77;  // redemption of Super Junk is off
    EXPECT_EQ(vn_econ_match_builtin(&c), 3);
    // With the switch on, the value 77 counts. The configuration now matches none of the
    // built-ins, and the result is -1.
    c.flags |= VN_ECON_REDEEM_SUPER;
    EXPECT_EQ(vn_econ_match_builtin(&c), -1);
    VnEconConfig enhanced = Builtin(3);
    enhanced.engine = 0;  // everything of an engine that is off is equal
    // Engine 0 is compared by the engine alone, so a switched-off Steady Income matches built-in 0
    // despite its other numbers.
    EXPECT_EQ(vn_econ_match_builtin(&enhanced), 0);
    const VnEconConfig a = Builtin(1), b = Builtin(2);
    EXPECT_EQ(vn_econ_same_settings(&a, &a), 1);
    EXPECT_EQ(vn_econ_same_settings(&a, &b), 0);
}

// Counts how often apply asks for the store to be enabled. The two callbacks differ only in their
// answer, 0 for success and -1 for failure.
int g_enables;
int EnableOk() { return ++g_enables, 0; }
int EnableFails() { return ++g_enables, -1; }

// Leaving the enhanced engine needs free field and a store callback that succeeds. Going back
// needs free field but no callback, and so does a switch between two playstyles.
TEST(EconConfig, ApplyMovesBetweenEnhancedAndPlaystylesOnlyInFreeField) {
    VnEconState s;
    vn_econ_state_reset(&s);
    g_enables = 0;
    const VnEconConfig enhanced = Builtin(0), steady = Builtin(3), light = Builtin(2);
    EXPECT_EQ(vn_econ_apply(&s, &enhanced, 0, nullptr), VN_ECON_OK);  // no change, anywhere
    EXPECT_EQ(s.initialized, 0);
    // The place is checked even though the callback would succeed.
    EXPECT_EQ(vn_econ_apply(&s, &steady, 0, EnableOk), VN_ECON_NOT_FREE_FIELD);
    // A missing callback is treated like one that fails, and in both cases the state stays
    // uninitialized.
    EXPECT_EQ(vn_econ_apply(&s, &steady, 1, nullptr), VN_ECON_STORE_REFUSED);
    EXPECT_EQ(vn_econ_apply(&s, &steady, 1, EnableFails), VN_ECON_STORE_REFUSED);
    EXPECT_EQ(s.initialized, 0);
    ASSERT_EQ(vn_econ_apply(&s, &steady, 1, EnableOk), VN_ECON_OK);
    EXPECT_EQ(s.initialized, 1);
    EXPECT_EQ(s.progress.next_sequence, 1u);
    EXPECT_EQ(std::memcmp(&s.config, &steady, sizeof steady), 0);
    // An arbitrary mark in the progress. It must still be there after the trip to Enhanced and
    // back, which shows that entering again does not restart the sequence at 1.
    s.progress.next_sequence = 40;
    EXPECT_EQ(vn_econ_apply(&s, &steady, 0, nullptr), VN_ECON_OK);  // the same bytes: nothing to do
    EXPECT_EQ(vn_econ_apply(&s, &light, 0, EnableOk), VN_ECON_NOT_FREE_FIELD);
    EXPECT_EQ(vn_econ_apply(&s, &enhanced, 0, EnableOk), VN_ECON_NOT_FREE_FIELD);
    ASSERT_EQ(vn_econ_apply(&s, &enhanced, 1, nullptr), VN_ECON_OK);
    // Back to Enhanced keeps the rest, so the same playstyle resumes.
    EXPECT_EQ(s.config.engine, 0);
    EXPECT_EQ(s.config.income, steady.income);
    ASSERT_EQ(vn_econ_apply(&s, &steady, 1, EnableOk), VN_ECON_OK);
    EXPECT_EQ(s.progress.next_sequence, 40u);
    const int enables = g_enables;
    // The state is on Steady Income here, so both sides use engine 1. The null callback is
    // accepted because the store was enabled on the way in.
    EXPECT_EQ(vn_econ_apply(&s, &light, 1, nullptr), VN_ECON_OK);  // within the engine: no enabling
    EXPECT_EQ(g_enables, enables);
    // A configuration that fails validation is refused with its own reason, even in free field
    // with a working callback.
    VnEconConfig bad = light;
    bad.price_pct = 1;
    EXPECT_EQ(vn_econ_apply(&s, &bad, 1, EnableOk), VN_ECON_BAD_PRICE);
}

TEST(EconConfig, PreviewNamesTheTransitionPricesAndRedemption) {
    VnEconState s;
    vn_econ_state_reset(&s);
    // The player holds 3 super and 2 duper bundles, and the price outside a playstyle is 125. The
    // last number is the legacy flag that the preview passes on.
    const VnEconContext ctx{3, 2, 125, 1};
    VnEconPreview p;
    VnEconConfig light = Builtin(2);
    vn_econ_preview(&s, &light, &ctx, &p);
    EXPECT_EQ(p.result, VN_ECON_OK);
    EXPECT_EQ(p.transition, VN_ECON_ENTER_NEW);
    EXPECT_EQ(p.redeem_super, 3u);
    EXPECT_EQ(p.redeem_duper, 2u);
    // 3 * 10 + 2 * 20 = 70 Junk on entering Light.
    EXPECT_EQ(p.redeem_junk, 3u * 10 + 2u * 20);
    // The enhanced engine takes its price from the context, a playstyle from its own
    // configuration. Entering therefore goes from 125 to 100, and returning goes from 100 to 125.
    EXPECT_EQ(p.price_from, 125);
    EXPECT_EQ(p.price_to, 100);
    EXPECT_EQ(p.freezes_legacy_carried, 1);
    EXPECT_EQ(p.first_opt_in, 1);
    const VnEconConfig enhanced = Builtin(0);
    vn_econ_preview(&s, &enhanced, &ctx, &p);
    EXPECT_EQ(p.transition, VN_ECON_NO_CHANGE);
    EXPECT_EQ(p.price_from, 125);
    EXPECT_EQ(p.price_to, 125);
    // Written straight into the state, because the preview only needs to see an active playstyle
    // and not how it was reached.
    s.config = light;
    s.initialized = 1;
    vn_econ_preview(&s, &enhanced, &ctx, &p);
    EXPECT_EQ(p.transition, VN_ECON_RETURN_ENHANCED);
    EXPECT_EQ(p.price_from, 100);
    EXPECT_EQ(p.price_to, 125);
    // Redemption belongs to entering. Returning to Enhanced converts nothing, although the context
    // still holds the same bundles.
    EXPECT_EQ(p.redeem_junk, 0u);
    vn_econ_preview(&s, &light, &ctx, &p);
    EXPECT_EQ(p.transition, VN_ECON_NO_CHANGE);
    EXPECT_EQ(p.redeem_super, 0u);
    const VnEconConfig steady = Builtin(3);
    vn_econ_preview(&s, &steady, &ctx, &p);
    EXPECT_EQ(p.transition, VN_ECON_WITHIN_NEW);
    // The state is already initialized, so a change of playstyle is no longer a first opt-in.
    EXPECT_EQ(p.first_opt_in, 0);
    light.price_pct = 1;
    vn_econ_preview(&s, &light, &ctx, &p);
    EXPECT_EQ(p.result, VN_ECON_BAD_PRICE);
    // For an invalid configuration the preview gives the reason and reports no transition, so the
    // result has to be read before the rest.
    EXPECT_EQ(p.transition, VN_ECON_NO_CHANGE);
}

// A valid state with values at their limits: the remainder is the largest below 10^8, and the next
// sequence 9 is just above the 8 of slot 2. Slot 0 stays empty. The three random streams differ,
// so swapping two of them in the encoding would not go unnoticed.
VnEconState Stored() {
    VnEconState s;
    vn_econ_state_reset(&s);
    s.config = Builtin(2);
    s.initialized = 1;
    s.progress.rng_payment = 0x11111111;
    s.progress.rng_item = 0x22222222;
    s.progress.rng_bundle = 0x33333333;
    s.progress.dry = 7;
    s.progress.remainder = 99999999;
    s.progress.next_sequence = 9;
    s.progress.pending[1] = {4, 0, 0, 11, 0, 1, 5};
    s.progress.pending[2] = {5, 0, 0, 0, 0, 300, 8};
    return s;
}

// Numbers are stored with the low byte first, and the three pending slots take 16 bytes each from
// offset 104. Within a slot the kind is at 0, the flags at 2, the content at 4, the amount at 8
// and the sequence at 12. These offsets are the save format, so moving one breaks stored states.
TEST(EconConfig, EncodingPutsEachFieldAtItsOffsetAndDecodesBack) {
    const VnEconState s = Stored();
    uint8_t b[VN_ECON_ENCODED];
    vn_econ_encode(&s, b);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[2], 0x31);         // flags
    EXPECT_EQ(b[4], 100);          // price
    EXPECT_EQ(b[6], 1);            // income
    EXPECT_EQ(b[28], 8);           // key length of "vn.light"
    EXPECT_EQ(b[29], 1);           // algorithm
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 32)), "vn.light");
    EXPECT_EQ(b[80], 0x11);
    EXPECT_EQ(b[92], 7);
    EXPECT_EQ(b[100], 9);
    EXPECT_EQ(b[120], 4);  // slot 1's kind
    EXPECT_EQ(b[124], 11);  // its content
    EXPECT_EQ(b[128], 1);   // its amount
    // 104 + 2 * 16 = 136.
    EXPECT_EQ(b[136], 5);  // slot 2
    EXPECT_EQ(b[152], 1);  // format mark
    VnEconState back;
    ASSERT_EQ(vn_econ_decode(b, &back), VN_ECON_OK);
    EXPECT_EQ(std::memcmp(&back.config, &s.config, sizeof s.config), 0);
    EXPECT_EQ(std::memcmp(&back.progress, &s.progress, sizeof s.progress), 0);
    EXPECT_EQ(back.initialized, 1);
    // A state never initialized is all zeros and decodes to the cleared state.
    VnEconState none;
    vn_econ_state_reset(&none);
    vn_econ_encode(&none, b);
    // The format mark is zero here too, so 160 zero bytes read as a state never set up and not as
    // damage.
    for (uint8_t v : b) ASSERT_EQ(v, 0);
    // Starts from a filled state, so the decoder has to clear it and cannot pass by leaving it
    // alone.
    back = s;
    ASSERT_EQ(vn_econ_decode(b, &back), VN_ECON_OK);
    EXPECT_EQ(back.initialized, 0);
    EXPECT_EQ(back.config.engine, 0);
}

TEST(EconConfig, DecodingRefusesDamagedBytesAndLeavesTheStateAlone) {
    const VnEconState s = Stored();
    struct Damage {
        const char* name;
        int offset;
        uint8_t value;
        VnEconResult want;
    };
    // One field is damaged per case. The remainder 99999999 is 0x05F5E0FF with its top byte at
    // offset 99, so writing 6 there takes it past the limit. The key length 7 disagrees with the
    // eight characters stored. The sequence at 132 belongs to slot 1 and must stay below the next
    // one, so 9 is refused.
    const Damage cases[] = {
        {"format mark 2", 152, 2, VN_ECON_BAD_STATE},
        {"word at 30", 30, 1, VN_ECON_BAD_STATE},
        {"word at 156", 157, 1, VN_ECON_BAD_STATE},
        {"key length", 28, 7, VN_ECON_BAD_KEY},
        {"price", 4, 90, VN_ECON_BAD_PRICE},
        {"algorithm", 29, 2, VN_ECON_BAD_ALGORITHM},
        {"remainder past 10^8", 99, 0x06, VN_ECON_BAD_STATE},  // 99999999 + 0x01000000
        {"sequence 0", 100, 0, VN_ECON_BAD_STATE},
        {"stream 0", 80, 0, VN_ECON_BAD_STATE},
        {"slot 0 kind 4", 104, 4, VN_ECON_BAD_STATE},
        {"slot 1 flags", 122, 1, VN_ECON_BAD_STATE},
        {"slot 2 amount 0", 144, 0, VN_ECON_BAD_STATE},
        {"slot sequence at next", 132, 9, VN_ECON_BAD_STATE},
    };
    for (const Damage& d : cases) {
        uint8_t b[VN_ECON_ENCODED];
        vn_econ_encode(&s, b);
        // These two fields hold more than one nonzero byte: the stream is 0x11111111 and the
        // amount 300 is 0x012C. Clearing a single byte would leave them nonzero and still valid.
        if (d.offset == 80) std::memset(b + 80, 0, 4);
        else if (d.offset == 144) std::memset(b + 144, 0, 4);
        else b[d.offset] = d.value;
        VnEconState out = Stored();
        // A mark unlike the 7 in the encoded bytes. It survives only if a refused decode writes
        // nothing to the output, which lets a caller keep its old state after a failure.
        out.progress.dry = 1234;
        EXPECT_EQ(vn_econ_decode(b, &out), d.want) << d.name;
        EXPECT_EQ(out.progress.dry, 1234) << d.name;
    }
}

// This is stricter than checking the configuration alone, which looks at nothing but the key when
// the engine is 0. Settings kept for a later return must be usable when the engine comes back on.
TEST(EconConfig, StateValidationChecksEvenAnEngineThatIsOff) {
    VnEconState s = Stored();
    EXPECT_EQ(vn_econ_state_validate(&s), VN_ECON_OK);
    s.config.engine = 0;
    s.config.route = 2;  // an off engine's settings must still hold
    EXPECT_EQ(vn_econ_state_validate(&s), VN_ECON_BAD_ROUTE);
    s = Stored();
    // Initialized is 0 or 1 and nothing else.
    s.initialized = 2;
    EXPECT_EQ(vn_econ_state_validate(&s), VN_ECON_BAD_STATE);
    vn_econ_state_reset(&s);
    EXPECT_EQ(vn_econ_state_validate(&s), VN_ECON_OK);
    // An uninitialized state has to be empty throughout. It is stored as all zeros, so progress
    // held in it would be lost on saving.
    s.progress.dry = 1;  // never initialized, yet not empty
    EXPECT_EQ(vn_econ_state_validate(&s), VN_ECON_BAD_STATE);
    EXPECT_EQ(vn_econ_state_validate(nullptr), VN_ECON_BAD_STATE);
}

}  // namespace
}  // namespace econconfigtest
