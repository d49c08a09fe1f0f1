// What the sealed registry shows: the enumeration order that does not depend
// on the order the mods started in, lookups that hand out the registry's own
// copies, and what is left when a registry allocation fails anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "file_text.h"
#include "game_double.h"
#include "host/vn_host.h"
#include "host/vn_registry.h"
#include "scratch_dir.h"

namespace registryviewtest {
namespace {

using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;

// Value-initialises the entry, so refs, nrefs and any other field not passed here start as zero; a
// caller that needs a reference sets it afterwards. Only the pointers are stored, so key and data
// must still be alive when the entry is submitted.
VnRegEntry Ent(uint8_t domain, const char* key, const void* data = nullptr, uint32_t size = 0, uint32_t schema = 0) {
    VnRegEntry e{};
    e.domain = domain;
    e.key = key;
    e.data = data;
    e.size = size;
    e.schema = schema;
    return e;
}

// Uses the id for both arguments of MakeMod. The callback runs later, from inside the host start
// in Start, so it must not hold references to locals of the function that built it.
TestMod Mod(const char* id, std::function<void()> in_init, bool has_shutdown = false) {
    TestMod m = MakeMod(id, id);
    m.in_init = std::move(in_init);
    m.has_shutdown = has_shutdown;
    return m;
}

// Each test drives the host through Start and then reads the sealed registry through the vn_reg
// calls. The allocation hook and the owner override live outside this object, so TearDown clears
// both; otherwise a setting could carry over into the next test.
class RegistryView : public ::testing::Test {
protected:
    void TearDown() override {
        vn_reg_set_alloc_fail_for_test(0);
        vn_reg_set_owner_for_test(nullptr);
        table_.reset();
    }
    // May be called repeatedly in one test; each call replaces the mod table and resets the host
    // on the same scratch directory before initialising it. The ASSERT returns only from this
    // helper, so the test body carries on after a failed init.
    void Start(std::vector<TestMod> mods) {
        // Destroys the old table first; the assignment below alone would build the new one while
        // the old still existed.
        table_.reset();
        table_ = std::make_unique<TestModTable>(std::move(mods));
        gamedouble::ResetHost(table_.get(), Toggles().AllMods(true), dir_.path());
        // Kept in a named string because init holds only its c_str(), which has to stay valid
        // through vn_host_init.
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
    }
    std::string ModsLog() const { return testenv::ReadText(dir_ / "vn_mods.log"); }

    testenv::ScratchDir dir_{"vn-registry"};
    std::unique_ptr<TestModTable> table_;
};

// ---- Order ------------------------------------------------------------------

// Three mods whose ids, batch names and keys sort differently from one
// another, with references and requirements across mods.
std::vector<TestMod> OrderMods() {
    // Static because the lambdas below run after this function has returned, and because it lets
    // them use the array without capturing it.
    static const uint32_t kValues[] = {11, 22, 33, 44};
    return {
        Mod("zed",
            [] {
                // In some start orders zed runs before amy, so this reference can name an entry
                // nobody has submitted yet, and the seal must still accept it.
                static const VnRegRef kToAmy{VN_REG_CONTENT, "amy/0", 0};
                vn_reg_batch("a", 0, nullptr);
                VnRegEntry e = Ent(VN_REG_CONTENT, "zed/a1", &kValues[0], 4);
                e.refs = &kToAmy;
                e.nrefs = 1;
                vn_reg_submit("a", &e);
                // Assigning a fresh Ent also zeroes refs and nrefs, so zed/s does not inherit the
                // reference to amy/0.
                e = Ent(VN_REG_SHOP, "zed/s", &kValues[1], 4);
                vn_reg_submit("a", &e);
            }),
        Mod("amy",
            [] {
                static const char* const kNeeds[] = {"mid:m", nullptr};
                vn_reg_batch("b", 0, nullptr);
                // Batch a is declared after b and requires batch m of another mod, yet its entry
                // still has to enumerate ahead of those in b.
                vn_reg_batch("a", 1, kNeeds);
                VnRegEntry e = Ent(VN_REG_CONTENT, "amy/0", &kValues[2], 4);
                vn_reg_submit("b", &e);
                e = Ent(VN_REG_CONTENT, "amy/z");
                vn_reg_submit("a", &e);
                e = Ent(VN_REG_SHOP, "amy/s");
                vn_reg_submit("b", &e);
            }),
        Mod("mid",
            [] {
                vn_reg_batch("m", 0, nullptr);
                VnRegEntry e = Ent(VN_REG_CONTENT, "mid/q", &kValues[3], 4);
                vn_reg_submit("m", &e);
                e = Ent(VN_REG_CONTENT, "mid/b");
                vn_reg_submit("m", &e);
            }),
    };
}

// Walks a domain with either key accessor. A null key within range becomes "(null)", so it shows
// up as a mismatch instead of building a std::string from null. It also checks that the index just
// past the end and index -1 both give null.
std::vector<std::string> Enumerate(int domain, const char* (*at)(int, int)) {
    std::vector<std::string> keys;
    for (int i = 0; i < vn_reg_count(domain); ++i) {
        const char* key = at(domain, i);
        keys.push_back(key ? key : "(null)");
    }
    EXPECT_EQ(at(domain, vn_reg_count(domain)), nullptr);
    EXPECT_EQ(at(domain, -1), nullptr);
    return keys;
}

TEST_F(RegistryView, EnumerationIsCanonicalWhateverOrderTheModsStartIn) {
    // Canonical order goes by owner, then batch name, then key: amy/z is in batch a and so
    // precedes amy/0 in batch b. Within batch m, mid/b precedes mid/q although it was submitted
    // second. Sorting by key alone puts amy/0 first, which is what separates this list from the
    // next.
    const std::vector<std::string> canon_content = {"amy/z", "amy/0", "mid/b", "mid/q", "zed/a1"};
    const std::vector<std::string> sorted_content = {"amy/0", "amy/z", "mid/b", "mid/q", "zed/a1"};
    const std::vector<std::string> canon_shop = {"amy/s", "zed/s"};
    // The fixed seed makes a given build repeat the same shuffles. Three mods have six possible
    // orders, and twenty rounds revisit them.
    std::mt19937 rng(20251215);
    for (int round = 0; round < 20; ++round) {
        std::vector<TestMod> mods = OrderMods();
        std::shuffle(mods.begin(), mods.end(), rng);
        // The order is recorded before Start moves the vector away, so a failure names the start
        // order that caused it.
        std::string order;
        for (const TestMod& m : mods) order += m.id + " ";
        SCOPED_TRACE(order);
        Start(std::move(mods));
        EXPECT_EQ(Enumerate(VN_REG_CONTENT, vn_reg_key), canon_content);
        EXPECT_EQ(Enumerate(VN_REG_CONTENT, vn_reg_key_sorted), sorted_content);
        EXPECT_EQ(Enumerate(VN_REG_SHOP, vn_reg_key), canon_shop);
        EXPECT_EQ(vn_reg_count(VN_REG_EFFECT), 0);
        const std::pair<const char*, uint32_t> values[] = {{"zed/a1", 11}, {"amy/0", 33}, {"mid/q", 44}};
        for (const auto& [key, value] : values) {
            uint32_t size = 0;
            const char* owner = nullptr;
            const void* data = vn_reg_find(VN_REG_CONTENT, key, &size, &owner);
            ASSERT_NE(data, nullptr) << key;
            EXPECT_EQ(size, 4u);
            // Works because all three mod ids are exactly three letters long, so the key's first
            // three characters are its owner.
            EXPECT_EQ(std::string(owner), std::string(key).substr(0, 3));
            uint32_t v;
            std::memcpy(&v, data, 4);
            EXPECT_EQ(v, value);
        }
        // The generation is 1 in every round because Start resets the host each time. Content 5 is
        // one entry from zed and two each from amy and mid.
        EXPECT_NE(ModsLog().find("host: registry generation 1: content 5, effects 0, catalog 0, shop 2 ready"),
                  std::string::npos);
    }
}

TEST_F(RegistryView, LookupsHandOutTheRegistrysOwnCopy) {
    // Static so the captureless lambda can reach it, and writable so the test can change it after
    // the seal.
    static uint32_t submitted[2] = {7, 8};
    Start({Mod(
        "mod_a",
        [] {
            vn_reg_batch("b", 0, nullptr);
            VnRegEntry e = Ent(VN_REG_EFFECT, "mod_a/fx", submitted, sizeof submitted, 9);
            vn_reg_submit("b", &e);
            e = Ent(VN_REG_EFFECT, "mod_a/bare");
            vn_reg_submit("b", &e);
        },
        true)});
    submitted[0] = 100;  // the mod's own memory changes; the registry's does not
    uint32_t size = 0;
    const char* owner = nullptr;
    const void* data = vn_reg_find(VN_REG_EFFECT, "mod_a/fx", &size, &owner);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data, static_cast<const void*>(submitted));
    EXPECT_EQ(size, sizeof submitted);
    EXPECT_STREQ(owner, "mod_a");
    EXPECT_EQ(static_cast<const uint32_t*>(data)[0], 7u);
    EXPECT_EQ(static_cast<const uint32_t*>(data)[1], 8u);
    // Puts the static back to its starting value, so running the test again in the same process
    // submits 7 and 8 once more.
    submitted[0] = 7;

    // No data: the key text stands for it.
    const void* bare = vn_reg_find(VN_REG_EFFECT, "mod_a/bare", &size, nullptr);
    // Before this lookup size held 8 from the previous one, so the 0 below shows that the call
    // writes it even for an entry without data.
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_STREQ(static_cast<const char*>(bare), "mod_a/bare");

    struct Typed {
        uint32_t schema, size;
        bool found;
    };
    // Both schema and size must match exactly: schema 0 is no wildcard, and neither 4 nor 12 bytes
    // is accepted for the 8 stored. A true row must return the very pointer vn_reg_find gave.
    const Typed typed[] = {{9, 8, true}, {0, 8, false}, {8, 8, false}, {9, 4, false}, {9, 12, false}};
    for (const Typed& t : typed)
        EXPECT_EQ(vn_reg_find_typed(VN_REG_EFFECT, "mod_a/fx", t.schema, t.size) == data, t.found)
            << t.schema << "/" << t.size;

    // Absent keys, other domains, bad domains.
    EXPECT_EQ(vn_reg_find(VN_REG_CONTENT, "mod_a/fx", nullptr, nullptr), nullptr);
    // A proper prefix of the key and a key of equal length with a different last letter both miss,
    // so the whole text is compared.
    EXPECT_EQ(vn_reg_find(VN_REG_EFFECT, "mod_a/f", nullptr, nullptr), nullptr);
    EXPECT_EQ(vn_reg_find(VN_REG_EFFECT, "mod_a/fy", nullptr, nullptr), nullptr);
    EXPECT_EQ(vn_reg_find(VN_REG_EFFECT, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(vn_reg_find(4, "mod_a/fx", nullptr, nullptr), nullptr);
    EXPECT_EQ(vn_reg_find(-1, "mod_a/fx", nullptr, nullptr), nullptr);
    EXPECT_EQ(vn_reg_domain_ready(4), 0);
    EXPECT_EQ(vn_reg_count(-1), 0);

    // Once its mod stops running, its entries are not found any more.
    vn_mods_shutdown_now();
    EXPECT_EQ(vn_reg_find(VN_REG_EFFECT, "mod_a/fx", nullptr, nullptr), nullptr);
    EXPECT_EQ(vn_reg_find_typed(VN_REG_EFFECT, "mod_a/fx", 9, 8), nullptr);
    EXPECT_EQ(vn_reg_count(VN_REG_EFFECT), 2);  // still enumerated
}

// A reset drops the batch records too, so a batch that existed before is now an unknown argument.
// Sealing with nothing submitted still counts as a generation, taking it from 0 to 1.
TEST_F(RegistryView, ResetFreesEverythingAndReturnsToCollecting) {
    Start(OrderMods());
    EXPECT_GT(vn_reg_heap_bytes_for_test(), 0u);
    EXPECT_EQ(vn_reg_generation(), 1u);
    vn_registry_reset();
    EXPECT_EQ(vn_reg_heap_bytes_for_test(), 0u);
    EXPECT_EQ(vn_registry_phase(), PHASE_COLLECT);
    EXPECT_EQ(vn_reg_generation(), 0u);
    EXPECT_EQ(vn_reg_count(VN_REG_CONTENT), 0);
    VnRegResult result = vn_reg_batch_result("amy", "a", nullptr, 0);
    EXPECT_EQ(result, VN_REG_BAD_ARGUMENT);
    vn_registry_seal();
    EXPECT_EQ(vn_reg_generation(), 1u);
}

// ---- A failing allocation ---------------------------------------------------

// Every reason a batch can get from a failed allocation anywhere.
const std::set<std::string>& AllocReasons() {
    static const std::set<std::string> reasons = {
        "registry staging unavailable", "out of memory sealing the registry", "cannot publish the complete registry",
        "cannot stage required entry amy/0", "cannot copy required entry amy/0", "cannot stage required entry amy/z",
        "cannot stage required entry amy/s", "cannot stage required entry zed/a1", "cannot copy required entry zed/a1",
        "cannot stage required entry zed/s", "cannot copy required entry zed/s", "cannot stage required entry mid/q",
        "cannot copy required entry mid/q", "cannot stage required entry mid/b"};
    return reasons;
}

// A clean run first counts the allocations, then one run per allocation makes just that one fail.
// Whichever it is, the whole registry must be unavailable, not only the batch that was hit.
TEST_F(RegistryView, AnyFailedAllocationLeavesNothingReadableAndTheModsGoingOn) {
    const std::pair<const char*, const char*> batches[] = {{"zed", "a"}, {"amy", "a"}, {"amy", "b"}, {"mid", "m"}};
    // The count is taken as a difference, so allocations made before this start do not matter.
    const long before = vn_reg_alloc_count_for_test();
    Start(OrderMods());
    const long allocations = vn_reg_alloc_count_for_test() - before;
    ASSERT_EQ(vn_reg_access(), VN_REG_OK);
    // A floor rather than an exact count; it keeps the loop below from passing with hardly
    // anything to run.
    ASSERT_GE(allocations, 12);  // 4 batches, 7 entries, 4 data copies, a reference, the seal's arrays

    for (long k = 1; k <= allocations; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        // Armed before Start so the failure can land anywhere from the first batch to the seal,
        // and disarmed before the checks.
        vn_reg_set_alloc_fail_for_test(static_cast<int>(k));
        Start(OrderMods());
        vn_reg_set_alloc_fail_for_test(0);
        EXPECT_EQ(vn_reg_access(), VN_REG_UNAVAILABLE);
        EXPECT_EQ(vn_reg_readonly_begin(), 0);
        for (int d = 0; d < VN_REG_DOMAINS; ++d) {
            EXPECT_EQ(vn_reg_count(d), 0);
            EXPECT_EQ(vn_reg_key(d, 0), nullptr);
            EXPECT_EQ(vn_reg_key_sorted(d, 0), nullptr);
        }
        EXPECT_EQ(vn_reg_find(VN_REG_CONTENT, "amy/0", nullptr, nullptr), nullptr);
        int declared = 0;
        for (const auto& [owner, batch] : batches) {
            char why[VN_REG_WHY_SIZE];
            const VnRegResult result = vn_reg_batch_result(owner, batch, why, sizeof why);
            if (result == VN_REG_BAD_ARGUMENT) continue;  // its own record was the one that failed
            ++declared;
            EXPECT_EQ(result, VN_REG_CAPACITY) << owner << ":" << batch;
            EXPECT_EQ(AllocReasons().count(why), 1u) << owner << ":" << batch << " " << why;
            EXPECT_NE(ModsLog().find(std::string(owner) + ": registry: batch " + batch + " not ready: " + why),
                      std::string::npos);
        }
        // One failure can cost at most one of the four batch records, so at least three batches
        // must still be able to report a reason.
        EXPECT_GE(declared, 3);
        EXPECT_NE(ModsLog().find("registry generation 1: content 0, effects 0, catalog 0, shop 0 ready"),
                  std::string::npos);
        // The mods and the host go on without registry content.
        for (const char* id : {"amy", "mid", "zed"}) EXPECT_EQ(vn_mod_is_running(id), 1) << id;
        EXPECT_EQ(vn_reg_generation(), 1u);
        // Shows for each failure point that a partly built registry is still freed completely.
        vn_registry_reset();
        EXPECT_EQ(vn_reg_heap_bytes_for_test(), 0u);
    }

    // One past the last allocation fails nothing.
    vn_reg_set_alloc_fail_for_test(static_cast<int>(allocations + 1));
    Start(OrderMods());
    vn_reg_set_alloc_fail_for_test(0);
    EXPECT_EQ(vn_reg_access(), VN_REG_OK);
    EXPECT_EQ(vn_reg_count(VN_REG_CONTENT), 5);
}

TEST_F(RegistryView, TheHeapBudgetRefusesWhatDoesNotFit) {
    // 512 batch records take 786432 of the 983040 bytes; three owners' content
    // entries of 230 bytes of data each (within every count and byte limit)
    // run the rest out.
    static std::vector<std::string> owners, keys;
    // After the batch records 196608 bytes remain, or 256 for each of the 768 entries. With 230
    // bytes of data, only 26 would be left for an entry's record and allocation headers, so they
    // cannot all fit.
    static std::vector<char> data(230, 'd');
    static VnRegResult last;
    static std::string why_seen;
    static int staged;
    // Together with the 31 owners added below this makes 32, and 16 batches each gives the 512
    // records. The statics are refilled here because they outlive a single run of the test.
    owners = {"mod_a"};
    for (int i = 0; i < 31; ++i) owners.push_back("own" + std::to_string(i));
    keys.clear();
    for (int o = 0; o < 3; ++o)
        for (int i = 0; i < 256; ++i) keys.push_back(owners[static_cast<size_t>(o)] + "/k" + std::to_string(i));
    last = VN_REG_OK;
    staged = 0;
    why_seen.clear();
    Start({Mod("mod_a", [] {
        static const char* const kBatches[] = {"b0", "b1", "b2",  "b3",  "b4",  "b5",  "b6",  "b7",
                                               "b8", "b9", "b10", "b11", "b12", "b13", "b14", "b15"};
        for (const std::string& o : owners) {
            // All of this runs inside mod_a's init; the override makes each call count as coming
            // from another owner.
            vn_reg_set_owner_for_test(o.c_str());
            for (const char* b : kBatches) EXPECT_EQ(vn_reg_batch(b, 0, nullptr), VN_REG_OK);
        }
        for (const std::string& k : keys) {
            const std::string owner = k.substr(0, k.find('/'));
            vn_reg_set_owner_for_test(owner.c_str());
            // Read before the submit, so the check below compares the budget with what was in use
            // when the entry was refused.
            const uint32_t used = vn_reg_heap_bytes_for_test();
            VnRegEntry e = Ent(VN_REG_CONTENT, k.c_str(), data.data(), static_cast<uint32_t>(data.size()));
            // Pending is the accepting answer here, since a batch is not settled until the seal.
            // Any other result ends the loop.
            last = vn_reg_submit("b0", &e);
            if (last != VN_REG_PENDING) {
                // Refused only because the record or its copy did not fit.
                EXPECT_GT(used + 2 * VN_REG_ALLOC_HEADER + data.size() + 48, VN_REG_HEAP_BUDGET);
                char why[VN_REG_WHY_SIZE];
                vn_reg_batch_result(owner.c_str(), "b0", why, sizeof why);
                why_seen = why;
                break;
            }
            ++staged;
        }
        vn_reg_set_owner_for_test(nullptr);
    })});
    EXPECT_EQ(last, VN_REG_CAPACITY);
    // More than 256 means the first owner's entries all fitted and the refusal came later; fewer
    // than 768 means the heap ran out before the keys did.
    EXPECT_GT(staged, 256);
    EXPECT_LT(staged, 768);
    // staged grows only on success, so it is the index of the refused key. With 300 staged, that
    // would be own0/k44.
    const std::string key = keys[static_cast<size_t>(staged)];
    EXPECT_TRUE(why_seen == "cannot stage required entry " + key || why_seen == "cannot copy required entry " + key)
        << why_seen;
    EXPECT_LE(vn_reg_heap_bytes_for_test(), VN_REG_HEAP_BUDGET);
    EXPECT_EQ(vn_reg_access(), VN_REG_UNAVAILABLE);
}

}  // namespace
}  // namespace registryviewtest
