// Typed definitions: every record the independent writer (tools/vn_defs.py)
// makes is registered by a test mod and must get the model's answer at add
// time, its batch the model's verdict at the seal, and read back only when
// accepted; then the typed reads and the preview of an item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/vn_economy_policy.h"
#include "host/vn_host_tables.h"
#include "model_json.h"
#include "services_fixture.h"

namespace contentdefstest {
namespace {

using namespace servicestest;
using modeljson::Json;

// Checks the registry of typed definitions against an independent model and against hand-made
// records. The model's cases are loaded into g_cases, a probe mod registers each one while it
// initialises, and after Start the stored answers, batch verdicts and lookups are compared with
// the model's. The other tests follow the same path: definitions go into a declared batch as
// pending, become readable after the seal, and are then counted, found or previewed as item
// records. The init lambdas capture nothing, so their data reaches them through globals or statics
// that must be filled before Start.
struct DefCase {
    std::string name, kind, key, batch;
    std::vector<uint8_t> bytes;  // empty: NULL
    int add, seal, found;
    int got_add = -1;
};

// Filled by the test and read inside the mod's init lambda, which also writes each got_add back
// for the checks after the seal.
std::vector<DefCase> g_cases;

// Picks the register call by kind; a kind that is none of the first three goes to the shop offers.
// The bytes are passed as they are, so malformed records reach the registry unaltered.
VnRegResult Register(const DefCase& c) {
    const char* batch = c.batch.c_str();
    // An empty record has to arrive as a null pointer, and data() of an empty vector is not
    // guaranteed to be null.
    const void* p = c.bytes.empty() ? nullptr : c.bytes.data();
    if (c.kind == "content") return vn_content_register(batch, static_cast<const VnContentDef*>(p));
    if (c.kind == "effect") return vn_effect_register(batch, static_cast<const VnEffectDef*>(p));
    if (c.kind == "catalog") return vn_catalog_entry_register(batch, static_cast<const VnCatalogEntryDef*>(p));
    return vn_shop_offer_register(batch, static_cast<const VnShopOfferDef*>(p));
}

// Uses the same choice by kind as Register, so a record is looked up only as the type it was added
// as.
bool Found(const DefCase& c) {
    const char* key = c.key.c_str();
    if (c.kind == "content") return vn_content_find(key) != nullptr;
    if (c.kind == "effect") return vn_effect_find(key) != nullptr;
    if (c.kind == "catalog") return vn_catalog_entry_find(key) != nullptr;
    return vn_shop_offer_find(key) != nullptr;
}

class ContentDefs : public ServicesTest {};

TEST_F(ContentDefs, EveryModelRecordGetsTheModelsAnswerAndVerdict) {
    std::string tool;
    ASSERT_TRUE(testcmd::SourceTool("tools/vn_defs.py", &tool));
    const testcmd::Outcome o = testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(tool) + " cases");
    ASSERT_TRUE(o.ok()) << o.command << ": " << o.how << o.output;
    Json doc;
    ASSERT_TRUE(modeljson::JsonReader(o.output).Read(&doc)) << o.output;
    // Cases from an earlier run in the same process would otherwise be registered again.
    g_cases.clear();
    for (const Json& j : doc.items)
        g_cases.push_back({j["name"].text, j["kind"].text, j["key"].text, j["batch"].text,
                           modeljson::FromHex(j["hex"].text), static_cast<int>(j["add"].number),
                           static_cast<int>(j["seal"].number), static_cast<int>(j["found"].number)});
    // Without a lower bound, a model that printed an empty list would let both loops pass with
    // nothing checked.
    ASSERT_GT(g_cases.size(), 60u);

    Start({ModWithInit("probe", "Probe", [] {
        std::vector<std::string> declared;
        // By reference, because the answer is stored in the case itself; a copy would leave
        // got_add at -1.
        for (DefCase& c : g_cases) {
            bool known = false;
            // A batch is declared at its first case only: cases in batches a, a, b lead to two
            // declarations and three registrations.
            for (const std::string& b : declared) known = known || b == c.batch;
            if (!known) {
                ASSERT_EQ(vn_reg_batch(c.batch.c_str(), 0, nullptr), VN_REG_OK) << c.batch;
                declared.push_back(c.batch);
            }
            c.got_add = Register(c);
        }
    })});

    for (const DefCase& c : g_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got_add, c.add) << vn_reg_result_name(static_cast<VnRegResult>(c.got_add));
        // The verdict belongs to the whole batch, so cases that share a batch must all carry the
        // same expected seal value.
        EXPECT_EQ(vn_reg_batch_result("probe", c.batch.c_str(), nullptr, 0), c.seal);
        // A case without a key has nothing to look up. For the others found is separate from add,
        // since a record accepted when added can still be lost with its batch.
        if (!c.key.empty()) EXPECT_EQ(Found(c), c.found != 0);
    }
}

// The reads check domain, schema and size: a key of one kind is not found as
// another, even in the same domain (policies share the content domain).
VnRegResult Modify(const VnPayoutContext*, VnPayoutContribution*) { return VN_REG_OK; }

TEST_F(ContentDefs, ReadsAreTypedCountedInCanonicalOrderAndOnlyForRunningMods) {
    Start({ModWithInit("probe", "Probe",
                       [] {
                           ASSERT_EQ(vn_reg_batch("b", 0, nullptr), VN_REG_OK);
                           // Added before a-item on purpose: the reads below must return a-item
                           // first, which shows that the order follows the keys and not the
                           // registration.
                           const VnContentDef z = Content("probe/z-item");
                           const VnContentDef a = Content("probe/a-item");
                           const VnEffectDef fx = Effect("probe/fx", 1);
                           VnEconomyPolicyDef policy{};
                           policy.api = {1, sizeof policy};
                           Text(policy.key, sizeof policy.key, "probe/m-policy");
                           Text(policy.name, sizeof policy.name, "Policy");
                           policy.kind = VN_POLICY_MODIFIER;
                           policy.modifier = Modify;
                           EXPECT_EQ(vn_content_register("b", &z), VN_REG_PENDING);
                           EXPECT_EQ(vn_content_register("b", &a), VN_REG_PENDING);
                           EXPECT_EQ(vn_effect_register("b", &fx), VN_REG_PENDING);
                           EXPECT_EQ(vn_economy_policy_register("b", &policy), VN_REG_PENDING);
                           // Read before the seal: nothing.
                           EXPECT_EQ(vn_content_find("probe/a-item"), nullptr);
                           // Two content records are already pending at this point, so the zero
                           // shows that pending ones are not counted.
                           EXPECT_EQ(vn_content_count(), 0);
                       }),
           ModWithInit("offmod", "Off Mod",
                       [] {
                           ASSERT_EQ(vn_reg_batch("b", 0, nullptr), VN_REG_OK);
                           const VnContentDef d = Content("offmod/item");
                           EXPECT_EQ(vn_content_register("b", &d), VN_REG_PENDING);
                       })},
          Toggles().AllMods(true).Mod("Off Mod", false));
    // Only the two probe items count: the policy and the effect are other kinds, and offmod is
    // switched off.
    EXPECT_EQ(vn_content_count(), 2);
    // Stops the test before the two lines below would read through a null pointer.
    ASSERT_NE(vn_content_at(0), nullptr);
    EXPECT_STREQ(vn_content_at(0)->key, "probe/a-item");
    EXPECT_STREQ(vn_content_at(1)->key, "probe/z-item");
    // With two records the valid indexes are 0 and 1; one past the end and a negative index both
    // give null.
    EXPECT_EQ(vn_content_at(2), nullptr);
    EXPECT_EQ(vn_content_at(-1), nullptr);
    EXPECT_EQ(vn_content_find("probe/m-policy"), nullptr);
    // The policy does exist under this key, so the null above comes from the type check and not
    // from a failed registration.
    EXPECT_NE(vn_economy_policy_find("probe/m-policy"), nullptr);
    EXPECT_EQ(vn_content_find("probe/fx"), nullptr);
    EXPECT_EQ(vn_effect_count(), 1);
    EXPECT_EQ(vn_catalog_entry_count(), 0);
    EXPECT_EQ(vn_content_find("offmod/item"), nullptr);
    // After the seal an add is refused by the registry.
    const VnContentDef late = Content("probe/late");
    EXPECT_EQ(vn_content_register("b", &late), VN_REG_WRONG_PHASE);
    // The service tables hand out the same functions.
    const auto* api = static_cast<const VnContentRegistryApi*>(vn_service_get("content_registry", 1));
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->count(), 2);
}

class Preview : public ServicesTest {
protected:
    void StartWith(std::vector<VnContentDef> defs, Toggles toggles = Toggles().AllMods(true)) {
        // Static because the init lambda has no captures; each call replaces the previous test's
        // definitions before Start runs the lambda.
        static std::vector<VnContentDef> s_defs;
        s_defs = std::move(defs);
        Start({ModWithInit("probe", "Probe", [] {
            ASSERT_EQ(vn_reg_batch("b", 0, nullptr), VN_REG_OK);
            for (const VnContentDef& d : s_defs) EXPECT_EQ(vn_content_register("b", &d), VN_REG_PENDING) << d.key;
        })}, toggles);
    }
};

TEST_F(Preview, BuildsTheRecordOnTheBaseItem) {
    VnContentDef d = Content("probe/gun", 1, 1);
    d.capacity = 4;
    d.count = 2;
    // The value is 35, with 3 in the low five bits and 1 in the bits above; the 11 below is under
    // 32, so its upper part is 0.
    d.effects[0] = 1 * 32 + 3;  // Rate of Fire 5
    d.effects[1] = 11;          // Cyanide Bullets
    d.bonus[0] = 7;
    d.bonus[2] = 999;
    StartWith({d});
    ItemDataRecord out{};
    // The definition is sealed and valid here, so the answer can only be due to the game not being
    // loaded.
    EXPECT_EQ(vn_content_preview("probe/gun", &out), VN_REG_UNAVAILABLE);  // no game yet
    game_.Loaded();
    ItemDataRecord base = BaseRecord(1, 1);
    // A field the definition does not set; it has to come through from the base item unchanged.
    base.reserveAmmo = 3;
    game_.BaseItem(1, base);
    ASSERT_EQ(vn_content_preview("probe/gun", &out), VN_REG_OK);
    // Starts from the base item, so every assignment below names a field the definition takes over
    // and all other fields must stay as they were.
    ItemDataRecord want = base;
    want.tailCapacity = 4;
    want.reserved02[0] = 1;
    want.reserved02[1] = 0;
    want.baseStats[0] = 10;
    want.baseStats[1] = 20;
    want.baseStats[2] = 30;
    want.bonusStats[0] = 7;
    want.bonusStats[1] = 0;
    want.bonusStats[2] = 999;
    want.tailCount = 2;
    // Cleared first, so the slots after the two effects are expected to be zero and not leftovers
    // of the base item.
    std::memset(want.tailData, 0, sizeof want.tailData);
    want.tailData[0] = 1 * 32 + 3;
    want.tailData[1] = 11;
    // Compares the whole record, so a stray write to a field not listed above fails as well.
    EXPECT_EQ(std::memcmp(&out, &want, sizeof out), 0);
    EXPECT_EQ(vn_content_preview("probe/gun", nullptr), VN_REG_BAD_ARGUMENT);
    EXPECT_EQ(vn_content_preview("probe/none", &out), VN_REG_UNAVAILABLE);
}

TEST_F(Preview, RefusesAMissingOrMismatchedBaseItemAndEconomyArmourWithoutTheEconomy) {
    VnContentDef other_kind = Content("probe/wrong-kind", 2, 1);  // base 2 is armour
    VnContentDef no_base = Content("probe/no-base", 200, 1);       // base 200 has no icon
    VnContentDef armor = Content("probe/armor", 2, 9);
    armor.count = 1;
    armor.effects[0] = 18;  // an economy armour effect
    StartWith({other_kind, no_base, armor});
    game_.Loaded();
    // Base item 2 has kind 9. The first definition asks for kind 1 on it and is refused, while the
    // armour matches and gets as far as its effect.
    game_.BaseItem(2, BaseRecord(2, 9));
    ItemDataRecord out{};
    EXPECT_EQ(vn_content_preview("probe/wrong-kind", &out), VN_REG_UNSUPPORTED);
    EXPECT_EQ(vn_content_preview("probe/no-base", &out), VN_REG_UNSUPPORTED);
    // The base item fits, so the answer is unavailable and not unsupported: what is lacking is the
    // economy that effect 18 needs.
    EXPECT_EQ(vn_content_preview("probe/armor", &out), VN_REG_UNAVAILABLE);
    // Inside a callback window every RUN-time service refuses first.
    ASSERT_EQ(vn_reg_readonly_begin(), 1);
    // The same call as above gives another answer, which shows that the phase is checked before
    // the definition.
    EXPECT_EQ(vn_content_preview("probe/armor", &out), VN_REG_WRONG_PHASE);
    // Has to match the begin above; a window left open would go on refusing calls made after this
    // test.
    vn_reg_readonly_end();
}

}  // namespace
}  // namespace contentdefstest
