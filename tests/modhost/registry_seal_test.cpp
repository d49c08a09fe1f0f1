// The content registry's collecting and its seal: what a mod's init may stage,
// which batches the seal accepts or refuses (with which reason and log line),
// and the limits on owners, batches, entries, references and requirements.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "file_text.h"
#include "game_double.h"
#include "host/vn_host.h"
#include "host/vn_registry.h"
#include "scratch_dir.h"

namespace {

using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;

// ---- Helpers used inside a test mod's init ---------------------------------

void Batch(const char* name, VnRegResult want, int required = 0, std::vector<const char*> needs = {}) {
    // The flag is read before the null terminator is appended, since the vector is never empty
    // afterwards. Without requirements a null pointer is passed in place of an empty list. The
    // vector is a by-value copy, so the caller's list does not gain the terminator.
    const bool any = !needs.empty();
    needs.push_back(nullptr);
    EXPECT_EQ(vn_reg_batch(name, required, any ? needs.data() : nullptr), want) << "batch " << name;
}

// Value-initialising leaves data, size, refs and nrefs at zero. The key is only a borrowed
// pointer, so its string must live until the entry has been submitted. A slot of 0 takes no part
// in the stable ordinal check: a full domain holds hundreds of entries with slot 0 and is
// accepted.
VnRegEntry Ent(uint8_t domain, const char* key, uint32_t schema = 0, uint32_t slot = 0) {
    VnRegEntry e{};
    e.domain = domain;
    e.key = key;
    e.schema = schema;
    e.unique_slot = slot;
    return e;
}

// The normal answer is pending and not ok, because an entry is merely staged here and the seal
// decides about its batch later. A null key is printed as text, since streaming a null char
// pointer is undefined.
void Submit(const char* batch, const VnRegEntry& e, VnRegResult want = VN_REG_PENDING) {
    EXPECT_EQ(vn_reg_submit(batch, &e), want) << "submit " << (e.key ? e.key : "(null)") << " to " << batch;
}

// The callback runs while Start is bringing the host up, which is the window in which registration
// is accepted. Anything it captures by reference must therefore live until Start returns.
TestMod Mod(const char* id, const char* name, std::function<void()> in_init) {
    TestMod m = MakeMod(id, name);
    m.in_init = std::move(in_init);
    return m;
}

// What the seal should decide about one batch. The reason is compared as a whole string and is
// also part of the log line looked for.
struct Verdict {
    const char* owner;
    const char* batch;
    VnRegResult result;
    const char* why;  // "" for an accepted batch
};

// Hands back two answers: the reason as the return value and the code through result. The buffer
// is not initialised here, so this relies on the reader terminating it even for an unknown batch.
std::string Why(const char* owner, const char* batch, VnRegResult* result) {
    char why[VN_REG_WHY_SIZE];
    *result = vn_reg_batch_result(owner, batch, why, sizeof why);
    return why;
}

class RegistrySeal : public ::testing::Test {
protected:
    // The injected allocation failure and the forced owner are host-wide settings, so they are
    // cleared here before they can affect the next test.
    void TearDown() override {
        vn_reg_set_alloc_fail_for_test(0);
        vn_reg_set_owner_for_test(nullptr);
        table_.reset();
    }
    // Starts the host headless on `mods` ("All mods" on unless told
    // otherwise); the registry is sealed at the end of the start.
    void Start(std::vector<TestMod> mods, const Toggles& toggles = Toggles().AllMods(true)) {
        // The old table is destroyed before the new one is constructed. A plain assignment would
        // build the new table first and have both alive for a moment.
        table_.reset();
        table_ = std::make_unique<TestModTable>(std::move(mods));
        gamedouble::ResetHost(table_.get(), toggles, dir_.path());
        // The init structure borrows the characters of this string, so it has to be a named
        // variable that outlives the call below.
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
    }
    std::string ModsLog() const { return testenv::ReadText(dir_ / "vn_mods.log"); }
    // Checks the code, the reason and the log for each batch. A refused batch must have its exact
    // line in the log. For an accepted one the reason is empty, so the text searched for ends at
    // "not ready: ", which would match a refusal of that batch for whatever reason, and it must be
    // absent.
    void ExpectVerdicts(const std::vector<Verdict>& verdicts) {
        const std::string log = ModsLog();
        for (const Verdict& v : verdicts) {
            SCOPED_TRACE(std::string(v.owner) + ":" + v.batch);
            VnRegResult result;
            const std::string why = Why(v.owner, v.batch, &result);
            EXPECT_EQ(result, v.result) << vn_reg_result_name(result);
            EXPECT_EQ(why, v.why);
            const std::string line = std::string(v.owner) + ": registry: batch " + v.batch + " not ready: " + v.why;
            EXPECT_EQ(log.find(line) != std::string::npos, v.result != VN_REG_OK) << log;
        }
    }

    // Holds the preferences path and the log for every start within one test. It is declared
    // before the table, so it is destroyed after it.
    testenv::ScratchDir dir_{"vn-registry"};
    std::unique_ptr<TestModTable> table_;
};

// ---- The seal, case by case -------------------------------------------------

struct SealCase {
    const char* name;
    // A function and not a finished list, so the mods and their callbacks are built when the case
    // runs.
    std::function<std::vector<TestMod>()> mods;
    Toggles toggles;
    std::vector<Verdict> verdicts;
    // Domain and key pairs to look up after the seal: the readable ones must be found, the
    // unreadable ones must give null.
    std::vector<std::pair<uint8_t, const char*>> readable, unreadable;
};

TEST_F(RegistrySeal, EveryBatchIsAcceptedOrRefusedWholeWithItsReason) {
    // Static, so the init lambdas further down can use it without capturing it.
    static const char kPayload[4] = {1, 2, 3, 4};
    const std::vector<SealCase> cases = {
        {"one key twice in one batch",
         [] {
             return std::vector<TestMod>{Mod("mod_a", "Mod A", [] {
                 Batch("dup", VN_REG_OK);
                 Submit("dup", Ent(VN_REG_CONTENT, "mod_a/x"));
                 // Staging does not look for duplicates, so this second entry is still pending;
                 // the seal finds the clash. The batch then falls as a whole, which makes mod_a/y
                 // unreadable although nothing is wrong with it.
                 Submit("dup", Ent(VN_REG_CONTENT, "mod_a/x"));
                 Submit("dup", Ent(VN_REG_CONTENT, "mod_a/y"));
                 Batch("fine", VN_REG_OK);
                 Submit("fine", Ent(VN_REG_EFFECT, "mod_a/x"));  // same key, other domain
             })};
         },
         Toggles().AllMods(true),
         {{"mod_a", "dup", VN_REG_DUPLICATE_ID, "mod_a/x is declared twice"}, {"mod_a", "fine", VN_REG_OK, ""}},
         {{VN_REG_EFFECT, "mod_a/x"}},
         {{VN_REG_CONTENT, "mod_a/x"}, {VN_REG_CONTENT, "mod_a/y"}}},
        {"one key twice in two batches",
         [] {
             return std::vector<TestMod>{Mod("mod_a", "Mod A", [] {
                 Batch("one", VN_REG_OK);
                 Batch("two", VN_REG_OK);
                 Submit("one", Ent(VN_REG_SHOP, "mod_a/x"));
                 // Neither batch wins by being first: both claim the key, both are refused and the
                 // key stays unreadable.
                 Submit("two", Ent(VN_REG_SHOP, "mod_a/x"));
             })};
         },
         Toggles().AllMods(true),
         {{"mod_a", "one", VN_REG_DUPLICATE_ID, "mod_a/x is declared twice"},
          {"mod_a", "two", VN_REG_DUPLICATE_ID, "mod_a/x is declared twice"}},
         {},
         {{VN_REG_SHOP, "mod_a/x"}}},
        {"requiring a batch of a mod that is off",
         [] {
             return std::vector<TestMod>{Mod("mod_shop", "Mod Shop",
                                             [] {
                                                 // This declaration must succeed although the mod is
                                                 // switched off. The batch is therefore known to the
                                                 // seal and ends as inactive; an undeclared batch
                                                 // would be reported as a bad argument.
                                                 Batch("offers", VN_REG_OK);
                                                 Submit("offers", Ent(VN_REG_SHOP, "mod_shop/o1"));
                                             }),
                                         Mod("mod_a", "Mod A", [] {
                                             // A requirement on another mod's batch is written
                                             // owner:batch. A bare name means a batch of the same
                                             // mod.
                                             Batch("uses", VN_REG_OK, 0, {"mod_shop:offers"});
                                             Submit("uses", Ent(VN_REG_CONTENT, "mod_a/u"));
                                         })};
         },
         Toggles().AllMods(true).Mod("Mod Shop", false),
         {{"mod_shop", "offers", VN_REG_INACTIVE, "its mod is not running"},
          {"mod_a", "uses", VN_REG_REQUIRES_FAILED, "requires mod_shop:offers, which failed"}},
         {},
         {{VN_REG_SHOP, "mod_shop/o1"}, {VN_REG_CONTENT, "mod_a/u"}}},
        {"a requirement cycle, a chain from it, an undeclared requirement",
         [] {
             return std::vector<TestMod>{Mod("mod_a", "Mod A",
                                             [] {
                                                 // Mod A's a needs mod_b:b, which needs mod_a:a, so
                                                 // both are in a cycle. The next batch requires
                                                 // itself, a cycle of length one with the same
                                                 // verdict.
                                                 Batch("a", VN_REG_OK, 0, {"mod_b:b"});
                                                 Batch("self", VN_REG_OK, 0, {"self"});
                                                 // A requirement that was never declared fails with
                                                 // wording of its own, unlike one that was declared
                                                 // and then refused.
                                                 Batch("ghost", VN_REG_OK, 0, {"nobody:x"});
                                                 // Has no requirements, so it must survive in a mod
                                                 // where three other batches fail.
                                                 Batch("alone", VN_REG_OK);
                                                 Submit("alone", Ent(VN_REG_CATALOG, "mod_a/k"));
                                             }),
                                         Mod("mod_b", "Mod B", [] {
                                             Batch("b", VN_REG_OK, 0, {"mod_a:a"});
                                             // It leads into the cycle without being part of it,
                                             // so it is reported as having a failed requirement
                                             // and not as a cycle.
                                             Batch("after", VN_REG_OK, 0, {"b"});
                                         })};
         },
         Toggles().AllMods(true),
         {{"mod_a", "a", VN_REG_CYCLE, "batch requirements form a cycle"},
          {"mod_b", "b", VN_REG_CYCLE, "batch requirements form a cycle"},
          {"mod_a", "self", VN_REG_CYCLE, "batch requirements form a cycle"},
          {"mod_b", "after", VN_REG_REQUIRES_FAILED, "requires b, which failed"},
          {"mod_a", "ghost", VN_REG_REQUIRES_FAILED, "requires nobody:x, which nobody declared"},
          {"mod_a", "alone", VN_REG_OK, ""}},
         {{VN_REG_CATALOG, "mod_a/k"}},
         {}},
        {"a failed base batch fails its mod's other batches only",
         [] {
             return std::vector<TestMod>{Mod("mod_a", "Mod A",
                                             [] {
                                                 // The 1 marks this as the mod's base batch. When it
                                                 // fails, extra falls too without naming it as a
                                                 // requirement. The batch called more gives its own
                                                 // failed requirement as the reason, not the base.
                                                 Batch("base", VN_REG_OK, 1);
                                                 Batch("extra", VN_REG_OK);
                                                 Batch("more", VN_REG_OK, 0, {"extra"});
                                                 // The reference names an entry nobody declares,
                                                 // which is what makes the base fail. Both ref and e
                                                 // are gone when this init returns, yet the seal,
                                                 // which comes later, still has to name mod_z/none in
                                                 // its reason.
                                                 VnRegRef ref{VN_REG_CONTENT, "mod_z/none", 0};
                                                 VnRegEntry e = Ent(VN_REG_CONTENT, "mod_a/b");
                                                 e.refs = &ref;
                                                 e.nrefs = 1;
                                                 Submit("base", e);
                                                 Submit("extra", Ent(VN_REG_CONTENT, "mod_a/e"));
                                             }),
                                         Mod("mod_b", "Mod B", [] {
                                             Batch("own", VN_REG_OK);
                                             Submit("own", Ent(VN_REG_CONTENT, "mod_b/o"));
                                         })};
         },
         Toggles().AllMods(true),
         {{"mod_a", "base", VN_REG_MISSING_REFERENCE, "mod_a/b needs mod_z/none, not ready"},
          {"mod_a", "extra", VN_REG_REQUIRES_FAILED, "its mod's base batch base failed"},
          {"mod_a", "more", VN_REG_REQUIRES_FAILED, "requires extra, which failed"},
          {"mod_b", "own", VN_REG_OK, ""}},
         {{VN_REG_CONTENT, "mod_b/o"}},
         {{VN_REG_CONTENT, "mod_a/b"}, {VN_REG_CONTENT, "mod_a/e"}}},
        {"references: right schema, any schema, wrong schema, failed target",
         [] {
             return std::vector<TestMod>{Mod("mod_a", "Mod A",
                                             [] {
                                                 Batch("defs", VN_REG_OK);
                                                 // Declared with schema 7, the number the references
                                                 // of the second mod are matched against.
                                                 Submit("defs", Ent(VN_REG_EFFECT, "mod_a/fx", 7));
                                                 Batch("bad", VN_REG_OK);
                                                 // The repeated key is deliberate: it yields a target
                                                 // that was declared but whose batch is refused.
                                                 Submit("bad", Ent(VN_REG_EFFECT, "mod_a/twice"));
                                                 Submit("bad", Ent(VN_REG_EFFECT, "mod_a/twice"));
                                             }),
                                         Mod("mod_b", "Mod B", [] {
                                             // A reference matches on domain, key and schema,
                                             // where schema 0 accepts any. Against the target with
                                             // schema 7, the references with 7 and 0 hold and the
                                             // one with 8 does not. A target in a refused batch,
                                             // or the same key in another domain, is just as
                                             // unready and gives the same wording.
                                             static const VnRegRef kRight{VN_REG_EFFECT, "mod_a/fx", 7};
                                             static const VnRegRef kAny{VN_REG_EFFECT, "mod_a/fx", 0};
                                             static const VnRegRef kWrong{VN_REG_EFFECT, "mod_a/fx", 8};
                                             static const VnRegRef kFailed{VN_REG_EFFECT, "mod_a/twice", 0};
                                             static const VnRegRef kOtherDomain{VN_REG_SHOP, "mod_a/fx", 0};
                                             const std::pair<const char*, const VnRegRef*> rows[] = {
                                                 {"right", &kRight}, {"any", &kAny}, {"wrong", &kWrong},
                                                 {"failed", &kFailed}, {"domain", &kOtherDomain}};
                                             // One batch per reference, because a single unready
                                             // reference refuses its whole batch and would hide
                                             // the result of the others.
                                             for (const auto& [name, ref] : rows) {
                                                 Batch(name, VN_REG_OK);
                                                 const std::string key = std::string("mod_b/") + name;
                                                 VnRegEntry e = Ent(VN_REG_CATALOG, key.c_str());
                                                 e.refs = ref;
                                                 e.nrefs = 1;
                                                 Submit(name, e);
                                             }
                                         })};
         },
         Toggles().AllMods(true),
         {{"mod_a", "defs", VN_REG_OK, ""},
          {"mod_a", "bad", VN_REG_DUPLICATE_ID, "mod_a/twice is declared twice"},
          {"mod_b", "right", VN_REG_OK, ""},
          {"mod_b", "any", VN_REG_OK, ""},
          {"mod_b", "wrong", VN_REG_MISSING_REFERENCE, "mod_b/wrong needs mod_a/fx, not ready"},
          {"mod_b", "failed", VN_REG_MISSING_REFERENCE, "mod_b/failed needs mod_a/twice, not ready"},
          {"mod_b", "domain", VN_REG_MISSING_REFERENCE, "mod_b/domain needs mod_a/fx, not ready"}},
         {{VN_REG_CATALOG, "mod_b/right"}, {VN_REG_CATALOG, "mod_b/any"}, {VN_REG_EFFECT, "mod_a/fx"}},
         {{VN_REG_CATALOG, "mod_b/wrong"}}},
        {"stable ordinals repeated within one mod only",
         [] {
             return std::vector<TestMod>{Mod("mod_a", "Mod A",
                                             [] {
                                                 Batch("one", VN_REG_OK);
                                                 Batch("two", VN_REG_OK);
                                                 Batch("three", VN_REG_OK);
                                                 // An ordinal has to be unique within one owner,
                                                 // domain and schema. This entry and the next share
                                                 // catalog, schema 5 and slot 40, so both batches are
                                                 // refused, each with its own key in the reason.
                                                 Submit("one", Ent(VN_REG_CATALOG, "mod_a/p", 5, 40));
                                                 Submit("two", Ent(VN_REG_CATALOG, "mod_a/q", 5, 40));
                                                 // Another schema or domain may reuse the ordinal.
                                                 Submit("three", Ent(VN_REG_CATALOG, "mod_a/r", 6, 40));
                                                 Submit("three", Ent(VN_REG_SHOP, "mod_a/s", 5, 40));
                                             }),
                                         Mod("mod_b", "Mod B", [] {
                                             Batch("same", VN_REG_OK);
                                             // Same domain, schema and slot as the clashing pair,
                                             // but under another owner, so it is accepted.
                                             Submit("same", Ent(VN_REG_CATALOG, "mod_b/p", 5, 40));
                                         })};
         },
         Toggles().AllMods(true),
         {{"mod_a", "one", VN_REG_DUPLICATE_ID, "duplicate stable ordinal mod_a/p"},
          {"mod_a", "two", VN_REG_DUPLICATE_ID, "duplicate stable ordinal mod_a/q"},
          {"mod_a", "three", VN_REG_OK, ""},
          {"mod_b", "same", VN_REG_OK, ""}},
         {{VN_REG_CATALOG, "mod_a/r"}, {VN_REG_SHOP, "mod_a/s"}, {VN_REG_CATALOG, "mod_b/p"}},
         {{VN_REG_CATALOG, "mod_a/p"}, {VN_REG_CATALOG, "mod_a/q"}}},
        {"an owner over its byte limit; the domain over its entry limit",
         [] {
             return std::vector<TestMod>{Mod("mod_a", "Mod A",
                                             [] {
                                                 // One byte longer than 16384, so the first entry can
                                                 // be refused for its size alone. The shorter entries
                                                 // below reuse the same storage.
                                                 static std::vector<char> big(16385, 'x');
                                                 Batch("fx", VN_REG_OK);
                                                 VnRegEntry e = Ent(VN_REG_EFFECT, "mod_a/huge");
                                                 e.data = big.data();
                                                 e.size = 16385;  // over the owner byte limit by itself
                                                 // An entry that could never fit is a bad argument
                                                 // and not a capacity failure. It also must not count
                                                 // toward the total, or the next entry would be
                                                 // refused.
                                                 Submit("fx", e, VN_REG_BAD_ARGUMENT);
                                                 // Counted: 10 key bytes + data + 1 = 16000.
                                                 e.key = "mod_a/fits";
                                                 e.size = 16000 - 10 - 1;
                                                 Submit("fx", e);
                                                 // 7 + 1000 + 1 more goes over and is refused...
                                                 e.key = "mod_a/t";
                                                 e.size = 1000;
                                                 Submit("fx", e, VN_REG_CAPACITY);
                                                 // ...but still counts, so 8 more bytes do not fit.
                                                 Batch("late", VN_REG_OK);
                                                 // By now the total is 16000 + 1008 = 17008. This
                                                 // entry needs 7 key bytes and 1 more; without the
                                                 // refused one the total would be 16008, which still
                                                 // fits. The batch is lost although it never staged
                                                 // anything.
                                                 Submit("late", Ent(VN_REG_EFFECT, "mod_a/u"), VN_REG_CAPACITY);
                                                 Batch("cat", VN_REG_OK);
                                                 // Replacing the whole entry also clears the data
                                                 // pointer and the size left over from the effect
                                                 // entries. Limits are kept per domain, so the
                                                 // catalog batch is not affected by the effect
                                                 // overrun.
                                                 e = Ent(VN_REG_CATALOG, "mod_a/c");
                                                 e.data = kPayload;
                                                 e.size = sizeof kPayload;
                                                 Submit("cat", e);
                                             }),
                                         Mod("mod_b", "Mod B", [] {
                                             Batch("fx", VN_REG_OK);
                                             // An owner over its own limit harms no other mod as
                                             // long as the domain total still fits.
                                             Submit("fx", Ent(VN_REG_EFFECT, "mod_b/fx"));
                                         })};
         },
         Toggles().AllMods(true),
         {{"mod_a", "fx", VN_REG_CAPACITY, "its mod is over the effect limit"},
          {"mod_a", "late", VN_REG_CAPACITY, "its mod is over the effect limit"},
          {"mod_a", "cat", VN_REG_OK, ""},
          {"mod_b", "fx", VN_REG_OK, ""}},
         {{VN_REG_EFFECT, "mod_b/fx"}, {VN_REG_CATALOG, "mod_a/c"}},
         {{VN_REG_EFFECT, "mod_a/fits"}}},
        {"refused entries still count toward their domain",
         [] {
             // Each entry fits the owner limit alone; after the first, mod_a
             // is over its own limit, yet every refused entry still adds to
             // the effect domain until the domain is over too.
             static std::vector<char> block(16000, 'b');
             // Static like the block above, since the inner lambda uses both without capturing
             // them and runs after this outer function has returned.
             static const char* const kKeys[] = {"mod_a/e0", "mod_a/e1", "mod_a/e2", "mod_a/e3", "mod_a/e4"};
             return std::vector<TestMod>{Mod("mod_b", "Mod B",
                                             [] {
                                                 Batch("fx", VN_REG_OK);
                                                 // Small and correct in itself, but it shares the
                                                 // effect domain with the mod that overruns it, so it
                                                 // is lost as well. The catalog batch of the same mod
                                                 // stays.
                                                 Submit("fx", Ent(VN_REG_EFFECT, "mod_b/fx"));
                                                 Batch("cat", VN_REG_OK);
                                                 Submit("cat", Ent(VN_REG_CATALOG, "mod_b/c"));
                                             }),
                                         Mod("mod_a", "Mod A", [] {
                                             Batch("fx", VN_REG_OK);
                                             for (int i = 0; i < 5; ++i) {
                                                 VnRegEntry e = Ent(VN_REG_EFFECT, kKeys[i]);
                                                 e.data = block.data();
                                                 e.size = 16000;
                                                 // Each entry counts 8 + 16000 + 1 = 16009 bytes. The
                                                 // first is staged; the second would bring the owner
                                                 // to 32018 and is refused, as are the rest. All five
                                                 // still add up to 80045 for the domain. The final
                                                 // reason names the domain limit, which takes
                                                 // precedence over the owner's.
                                                 Submit("fx", e, i == 0 ? VN_REG_PENDING : VN_REG_CAPACITY);
                                             }
                                         })};
         },
         Toggles().AllMods(true),
         {{"mod_a", "fx", VN_REG_CAPACITY, "the effect domain is over its limit"},
          {"mod_b", "fx", VN_REG_CAPACITY, "the effect domain is over its limit"},
          {"mod_b", "cat", VN_REG_OK, ""}},
         {{VN_REG_CATALOG, "mod_b/c"}},
         {{VN_REG_EFFECT, "mod_b/fx"}}},
    };
    for (const SealCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restarts the host in the same scratch directory with its own mods and toggles.
        Start(c.mods(), c.toggles);
        // Refused batches do not close the registry; access stays ok and the accepted entries can
        // be read.
        EXPECT_EQ(vn_reg_access(), VN_REG_OK);
        ExpectVerdicts(c.verdicts);
        for (const auto& [domain, key] : c.readable)
            EXPECT_NE(vn_reg_find(domain, key, nullptr, nullptr), nullptr) << key;
        for (const auto& [domain, key] : c.unreadable)
            EXPECT_EQ(vn_reg_find(domain, key, nullptr, nullptr), nullptr) << key;
        // The generation is back at 1 for every case because each start begins from a reset host
        // and seals once.
        EXPECT_EQ(vn_reg_generation(), 1u);
    }
}

TEST_F(RegistrySeal, WithNothingRegisteredEveryDomainIsEmptyAtGenerationOne) {
    Start({MakeMod("mod_a", "Mod A")});
    EXPECT_EQ(vn_reg_generation(), 1u);
    for (int d = 0; d < VN_REG_DOMAINS; ++d) {
        // An empty domain is still ready. That sets it apart from a domain over its limit, which
        // also counts 0 entries but is not ready.
        EXPECT_EQ(vn_reg_domain_ready(d), 1);
        EXPECT_EQ(vn_reg_count(d), 0);
        // Index 0 is already past the end here, and the answer is null.
        EXPECT_EQ(vn_reg_key(d, 0), nullptr);
    }
    EXPECT_NE(ModsLog().find("host: registry generation 1: content 0, effects 0, catalog 0, shop 0 ready\n"),
              std::string::npos);
}

// ---- What a submission may be -------------------------------------------------

TEST_F(RegistrySeal, SubmissionsAreCheckedBeforeTheyAreStaged) {
    // Only the address matters: the row using it passes a pointer with size 0, which is accepted,
    // while a null pointer with a size is not.
    static const char kData[8] = {};
    // Nine references to try both sides of the limit: 8 are accepted and 9 refused. They name
    // entries nobody declares, which is fine when submitting because targets are resolved at the
    // seal.
    static const VnRegRef kRefs[9] = {{0, "mod_b/a", 0}, {0, "mod_b/b", 0}, {0, "mod_b/c", 0},
                                      {0, "mod_b/d", 0}, {0, "mod_b/e", 0}, {0, "mod_b/f", 0},
                                      {0, "mod_b/g", 0}, {0, "mod_b/h", 0}, {0, "mod_b/i", 0}};
    // The domains run from 0 to 3, so 4 is the first value out of range. The next reference has a
    // valid domain but an upper-case letter in its key.
    static const VnRegRef kBadRefDomain{4, "mod_b/a", 0};
    static const VnRegRef kBadRefKey{0, "mod_b/A", 0};
    struct Row {
        const char* what;
        VnRegEntry entry;
        const char* batch;
        VnRegResult want;
    };
    // The prefix is 6 characters and 41 more make 47, the longest key accepted. Both strings are
    // named variables because the rows keep nothing but pointers to their characters.
    const std::string key47 = "mod_a/" + std::string(41, 'k');
    const std::string key48 = key47 + "k";
    // The rows run in order against one registry. Several refused rows reuse mod_a/k1 on purpose:
    // had they been staged, the seal would find a duplicate and report a different reason from the
    // one expected at the end.
    const std::vector<Row> rows = {
        {"a plain entry", Ent(0, "mod_a/ok"), "b", VN_REG_PENDING},
        {"every key character", Ent(0, "mod_a/az09-._/x"), "b", VN_REG_PENDING},
        {"47 characters", Ent(0, key47.c_str()), "b", VN_REG_PENDING},
        {"48 characters", Ent(0, key48.c_str()), "b", VN_REG_BAD_ARGUMENT},
        {"no batch name", Ent(0, "mod_a/k1"), nullptr, VN_REG_BAD_ARGUMENT},
        {"no such batch", Ent(0, "mod_a/k1"), "nope", VN_REG_BAD_ARGUMENT},
        {"another mod's batch", Ent(0, "mod_a/k1"), "theirs", VN_REG_BAD_ARGUMENT},
        {"domain 4", Ent(4, "mod_a/k1"), "b", VN_REG_BAD_ARGUMENT},
        {"a key under another mod", Ent(0, "mod_b/k1"), "b", VN_REG_BAD_ARGUMENT},
        {"a key that only starts like the id", Ent(0, "mod_ab/k1"), "b", VN_REG_BAD_ARGUMENT},
        {"nothing after the slash", Ent(0, "mod_a/"), "b", VN_REG_BAD_ARGUMENT},
        {"an upper-case letter", Ent(0, "mod_a/K"), "b", VN_REG_BAD_ARGUMENT},
        {"a blank", Ent(0, "mod_a/a b"), "b", VN_REG_BAD_ARGUMENT},
        {"no key", Ent(0, nullptr), "b", VN_REG_BAD_ARGUMENT},
        {"data NULL with a size", [] { VnRegEntry e = Ent(0, "mod_a/k2"); e.size = 4; return e; }(), "b",
         VN_REG_BAD_ARGUMENT},
        {"data with size 0", [] { VnRegEntry e = Ent(0, "mod_a/k3"); e.data = kData; return e; }(), "b",
         VN_REG_PENDING},
        {"8 references", [] { VnRegEntry e = Ent(1, "mod_a/r8"); e.refs = kRefs; e.nrefs = 8; return e; }(), "b",
         VN_REG_PENDING},
        {"9 references", [] { VnRegEntry e = Ent(1, "mod_a/r9"); e.refs = kRefs; e.nrefs = 9; return e; }(), "b",
         VN_REG_BAD_ARGUMENT},
        {"references NULL", [] { VnRegEntry e = Ent(1, "mod_a/rn"); e.nrefs = 1; return e; }(), "b",
         VN_REG_BAD_ARGUMENT},
        {"a reference to domain 4",
         [] { VnRegEntry e = Ent(1, "mod_a/rd"); e.refs = &kBadRefDomain; e.nrefs = 1; return e; }(), "b",
         VN_REG_BAD_ARGUMENT},
        {"a reference with a bad key",
         [] { VnRegEntry e = Ent(1, "mod_a/rk"); e.refs = &kBadRefKey; e.nrefs = 1; return e; }(), "b",
         VN_REG_BAD_ARGUMENT},
    };
    // The first mod supplies a batch that really exists but belongs to someone else, so its row
    // tests ownership and not merely an unknown name.
    Start({Mod("mod_b", "Mod B", [] { Batch("theirs", VN_REG_OK); }),
           Mod("mod_a", "Mod A", [&rows] {
               Batch("b", VN_REG_OK);
               for (const Row& r : rows) {
                   SCOPED_TRACE(r.what);
                   // Calls the registry directly because one row has a null batch name, which the
                   // Submit helper would stream into its failure message.
                   EXPECT_EQ(vn_reg_submit(r.batch, &r.entry), r.want);
               }
               EXPECT_EQ(vn_reg_submit("b", nullptr), VN_REG_BAD_ARGUMENT);
           })});
    // The refused ones left nothing behind; the accepted ones are all there.
    // (The "8 references" entry names entries nobody declared, so "b" fails.)
    VnRegResult result;
    // The reason names the first unready reference in the list, mod_b/a, and not all eight.
    EXPECT_EQ(Why("mod_a", "b", &result), "mod_a/r8 needs mod_b/a, not ready");
    EXPECT_EQ(result, VN_REG_MISSING_REFERENCE);
}

TEST_F(RegistrySeal, BatchDeclarationsAreChecked) {
    // Names of 31 characters are accepted and 32 refused; requirement names are accepted at 79 and
    // refused at 80.
    const std::string name31(31, 'n');
    const std::string name32(32, 'n');
    const std::string req79(79, 'r');
    const std::string req80(80, 'r');
    std::vector<std::string> reqs17;
    // The list is completed before pointers into it are taken, since growing the vector could move
    // the strings.
    for (int i = 0; i < 17; ++i) reqs17.push_back("r" + std::to_string(i));
    Start({Mod("mod_a", "Mod A", [&] {
        Batch("a-z_09", VN_REG_OK);
        // A repeated declaration is refused at once, unlike a repeated key, which is found at the
        // seal. The first declaration stands.
        Batch("a-z_09", VN_REG_DUPLICATE_ID);
        Batch(name31.c_str(), VN_REG_OK);
        Batch(name32.c_str(), VN_REG_BAD_ARGUMENT);
        Batch("", VN_REG_BAD_ARGUMENT);
        Batch("Upper", VN_REG_BAD_ARGUMENT);
        Batch("a.b", VN_REG_BAD_ARGUMENT);
        Batch("a/b", VN_REG_BAD_ARGUMENT);
        // Not through the Batch helper, which would stream the null name when reporting a failure.
        EXPECT_EQ(vn_reg_batch(nullptr, 0, nullptr), VN_REG_BAD_ARGUMENT);
        // The length check is all this tries: the declaration succeeds even though nobody declares
        // the required batch.
        Batch("r79", VN_REG_OK, 0, {req79.c_str()});
        Batch("r80", VN_REG_BAD_ARGUMENT, 0, {req80.c_str()});
        std::vector<const char*> sixteen;
        for (int i = 0; i < 16; ++i) sixteen.push_back(reqs17[static_cast<size_t>(i)].c_str());
        Batch("req16", VN_REG_OK, 0, sixteen);
        // The helper added its terminator to a copy, so this list still holds exactly 16 names and
        // now gets its 17th.
        sixteen.push_back(reqs17[16].c_str());
        Batch("req17", VN_REG_BAD_ARGUMENT, 0, sixteen);
    })});
    VnRegResult result;
    // All 16 requirements are missing, and the reason names the first of them.
    EXPECT_EQ(Why("mod_a", "req16", &result), "requires r0, which nobody declared");
    EXPECT_EQ(result, VN_REG_REQUIRES_FAILED);
    // A refused declaration leaves no trace, so asking for its result is the same as asking for an
    // unknown batch: an empty reason and a bad argument.
    EXPECT_EQ(Why("mod_a", "req17", &result), "");
    EXPECT_EQ(result, VN_REG_BAD_ARGUMENT);  // never declared
}

TEST_F(RegistrySeal, OutsideAModsInitRegistrationIsTheWrongPhase) {
    Start({Mod("mod_a", "Mod A", [] {
        Batch("b", VN_REG_OK);
        Submit("b", Ent(VN_REG_CONTENT, "mod_a/k"));
    })});
    // Sealed: nothing more is taken.
    const VnRegEntry e = Ent(VN_REG_CONTENT, "mod_a/late");
    // The batch name is new and the entry is well formed, so the phase is what must cause the
    // refusal.
    EXPECT_EQ(vn_reg_batch("late", 0, nullptr), VN_REG_WRONG_PHASE);
    EXPECT_EQ(vn_reg_submit("b", &e), VN_REG_WRONG_PHASE);
    // Collecting, but no mod's init runs: no owner.
    vn_registry_reset();
    // The registry is open again after the reset, but a registration also needs a current owner,
    // and that exists only while a mod's init runs or a test sets one.
    EXPECT_EQ(vn_reg_batch("late", 0, nullptr), VN_REG_WRONG_PHASE);
    EXPECT_EQ(vn_reg_submit("b", &e), VN_REG_WRONG_PHASE);
    vn_registry_seal();
    // Sealing the emptied registry must show neither the entry from the first start nor the late
    // one.
    EXPECT_EQ(vn_reg_count(VN_REG_CONTENT), 0);
}

TEST_F(RegistrySeal, TheRegistryIsTheHostThreadsOnly) {
    Start({Mod("mod_a", "Mod A", [] {
        Batch("b", VN_REG_OK);
        Submit("b", Ent(VN_REG_CONTENT, "mod_a/k"));
    })});
    // Every variable starts with a value the refused calls must not leave behind: an ok result, a
    // non-null pointer, generation 1 and a filled buffer. A call that wrote nothing would
    // therefore be noticed.
    VnRegResult result = VN_REG_OK;
    const void* found = &result;
    uint32_t generation = 1;
    char why[8] = "xxxxxxx";
    std::thread other([&] {
        result = vn_reg_batch_result("mod_a", "b", why, sizeof why);
        found = vn_reg_find(VN_REG_CONTENT, "mod_a/k", nullptr, nullptr);
        generation = vn_reg_generation();
    });
    // The results are read after the join, so the two threads never touch these variables at the
    // same time.
    other.join();
    EXPECT_EQ(result, VN_REG_WRONG_THREAD);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(generation, 0u);
    // The reason buffer is emptied even when the call is refused for its thread.
    EXPECT_STREQ(why, "");
    // The same lookup succeeds on the host thread, which shows the null above came from the thread
    // and not from a missing entry.
    EXPECT_NE(vn_reg_find(VN_REG_CONTENT, "mod_a/k", nullptr, nullptr), nullptr);
}

// ---- Capacity ------------------------------------------------------------------

// Keys and names that outlive the init that submits them.
std::vector<std::string> Names(const char* prefix, int n) {
    // Gives prefix0 up to prefix(n-1), so Names("own", 32) ends at own31. Pointers taken from the
    // strings stay valid as long as the vector is left unchanged.
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

TEST_F(RegistrySeal, EveryDomainFullHoldsTwentyEightHundredSixteenEntries) {
    // Four mods fill each domain to its owner limit: 4 x (256 + 64 + 128 +
    // 256) = 2816 entries, every domain exactly at its limit.
    static const char* const kDomainBatch[VN_REG_DOMAINS] = {"content", "effect", "catalog", "shop"};
    // Four mods fill the registry; the fifth is used in the second start for the one entry too
    // many.
    const char* const ids[] = {"mod_a", "mod_b", "mod_c", "mod_d", "mod_e"};
    std::vector<std::vector<std::string>> keys(5);
    // Each mod gets 256 + 64 + 128 + 256 = 704 keys in one flat list, ordered by domain. The init
    // below walks the list in that same order, so the two loops have to stay in step.
    for (int m = 0; m < 5; ++m)
        for (int d = 0; d < VN_REG_DOMAINS; ++d)
            for (uint32_t i = 0; i < g_vn_reg_limits[d].owner_entries; ++i)
                keys[static_cast<size_t>(m)].push_back(std::string(ids[m]) + "/" + kDomainBatch[d] + std::to_string(i));
    auto filler = [&keys, &ids](int m, bool one_more) {
        // The mod number and the flag are captured by value because they are parameters that no
        // longer exist when the init runs. The key table is captured by reference and outlives
        // both starts.
        return Mod(ids[m], ids[m], [&keys, m, one_more] {
            const std::vector<std::string>& k = keys[static_cast<size_t>(m)];
            // The extra mod is far below its own limits, so the refusal of its single entry can
            // come from the domain alone.
            if (one_more) {
                Batch("extra", VN_REG_OK);
                Submit("extra", Ent(VN_REG_CONTENT, k[0].c_str()), VN_REG_CAPACITY);
                return;
            }
            // Runs on across the domains and is not reset for each one.
            size_t at = 0;
            for (int d = 0; d < VN_REG_DOMAINS; ++d) {
                Batch(kDomainBatch[d], VN_REG_OK);
                for (uint32_t i = 0; i < g_vn_reg_limits[d].owner_entries; ++i)
                    Submit(kDomainBatch[d], Ent(static_cast<uint8_t>(d), k[at++].c_str()));
            }
        });
    };
    Start({filler(0, false), filler(1, false), filler(2, false), filler(3, false)});
    // Four times the owner limits: 4 x 256 = 1024 content, 4 x 64 = 256 effects, 4 x 128 = 512
    // catalog and 4 x 256 = 1024 shop entries. Reaching a limit exactly is allowed.
    EXPECT_EQ(vn_reg_count(VN_REG_CONTENT), 1024);
    EXPECT_EQ(vn_reg_count(VN_REG_EFFECT), 256);
    EXPECT_EQ(vn_reg_count(VN_REG_CATALOG), 512);
    EXPECT_EQ(vn_reg_count(VN_REG_SHOP), 1024);
    EXPECT_NE(ModsLog().find("registry generation 1: content 1024, effects 256, catalog 512, shop 1024 ready"),
              std::string::npos);

    // The 2817th entry takes the content domain over: every batch that
    // submitted there is refused, the other domains stand.
    Start({filler(0, false), filler(1, false), filler(2, false), filler(3, false), filler(4, true)});
    // One entry too many costs all 1024 others in the domain, including those that were staged
    // long before it.
    EXPECT_EQ(vn_reg_count(VN_REG_CONTENT), 0);
    EXPECT_EQ(vn_reg_domain_ready(VN_REG_CONTENT), 0);
    EXPECT_EQ(vn_reg_count(VN_REG_EFFECT), 256);
    EXPECT_EQ(vn_reg_count(VN_REG_SHOP), 1024);
    // The first mod stayed within its own limit and still loses its content batch. The effect
    // batch of mod_d stands although its content batch is lost, since the refusal goes by domain
    // and not by mod.
    ExpectVerdicts({{"mod_a", "content", VN_REG_CAPACITY, "the content domain is over its limit"},
                    {"mod_e", "extra", VN_REG_CAPACITY, "the content domain is over its limit"},
                    {"mod_d", "effect", VN_REG_OK, ""}});
    EXPECT_NE(ModsLog().find("registry generation 1: content 0, effects 256, catalog 512, shop 1024 ready"),
              std::string::npos);
}

TEST_F(RegistrySeal, AThirtyThirdOwnerMakesTheWholeRegistryUnavailable) {
    // Gives own0 to own31. Together with mod_a these are 33 owners, one more than the table holds.
    const std::vector<std::string> owners = Names("own", 32);
    Start({Mod("mod_a", "Mod A", [&owners] {
        Batch("base", VN_REG_OK);
        Submit("base", Ent(VN_REG_CONTENT, "mod_a/k"));
        // mod_a is the first owner; 31 more fill the table, the 32nd does not fit.
        for (int i = 0; i < 31; ++i) {
            // Makes the registry treat this name as the mod whose init is running, so a single
            // real init can register for many owners.
            vn_reg_set_owner_for_test(owners[static_cast<size_t>(i)].c_str());
            Batch("b", VN_REG_OK);
        }
        vn_reg_set_owner_for_test(owners[31].c_str());
        Batch("b", VN_REG_CAPACITY);
        // The key carries the right owner prefix, so it cannot be refused as a badly formed key;
        // the full owner table has to be the cause.
        const std::string key = owners[31] + "/k";
        Submit("b", Ent(VN_REG_CONTENT, key.c_str()), VN_REG_CAPACITY);
        // Null gives registration back to mod_a, whose init is still running.
        vn_reg_set_owner_for_test(nullptr);
        Batch("late", VN_REG_OK);  // a known owner still declares
    })});
    // Unlike a batch or domain limit, too many owners closes the whole registry: lookups give null
    // and no domain is ready. The seal has still taken place, so the generation is 1.
    EXPECT_EQ(vn_reg_access(), VN_REG_UNAVAILABLE);
    EXPECT_EQ(vn_reg_find(VN_REG_CONTENT, "mod_a/k", nullptr, nullptr), nullptr);
    EXPECT_EQ(vn_reg_count(VN_REG_CONTENT), 0);
    EXPECT_EQ(vn_reg_domain_ready(VN_REG_CONTENT), 0);
    EXPECT_EQ(vn_reg_generation(), 1u);
    // Every batch gets the same reason, even the one declared after the overflow. It also takes
    // precedence over inactive, which own0 would otherwise get for not being a running mod.
    ExpectVerdicts({{"mod_a", "base", VN_REG_CAPACITY, "more than 32 mods registered"},
                    {"mod_a", "late", VN_REG_CAPACITY, "more than 32 mods registered"},
                    {"own0", "b", VN_REG_CAPACITY, "more than 32 mods registered"},
                    {"own30", "b", VN_REG_CAPACITY, "more than 32 mods registered"}});
    VnRegResult result;
    // This owner never got a place in the table, so its batch is unknown and not merely refused.
    Why("own31", "b", &result);
    EXPECT_EQ(result, VN_REG_BAD_ARGUMENT);
    // Losing the registry does not stop the mod itself.
    EXPECT_EQ(vn_mod_is_running("mod_a"), 1);
    EXPECT_NE(ModsLog().find("registry generation 1: content 0, effects 0, catalog 0, shop 0 ready"),
              std::string::npos);
}

TEST_F(RegistrySeal, SixteenBatchesPerOwnerAndFiveHundredTwelveInAll) {
    // These 31 owners and mod_a make the full 32, so the batch limits are reached without going
    // over the owner limit. The 17 batch names are one more than an owner may declare.
    const std::vector<std::string> owners = Names("own", 31);
    const std::vector<std::string> batches = Names("b", 17);
    Start({Mod("mod_a", "Mod A", [&] {
        for (int i = 0; i < 16; ++i) Batch(batches[static_cast<size_t>(i)].c_str(), VN_REG_OK);
        // The 17th batch of one owner is refused while the total is only 16, so this is the limit
        // per owner.
        Batch(batches[16].c_str(), VN_REG_CAPACITY);
        for (const std::string& o : owners) {
            vn_reg_set_owner_for_test(o.c_str());
            // Batch names belong to their owner, so the same 16 names can be used again by each of
            // them.
            for (int i = 0; i < 16; ++i) Batch(batches[static_cast<size_t>(i)].c_str(), VN_REG_OK);
        }
        // 32 x 16 = 512: the 513th fails for every owner.
        Batch(batches[16].c_str(), VN_REG_CAPACITY);
        vn_reg_set_owner_for_test(nullptr);
        Batch(batches[16].c_str(), VN_REG_CAPACITY);
    })});
    // A refused declaration does no harm to batches already accepted: b15 is fine. The made-up
    // owner own0 gets inactive because no such mod is running, and not a capacity failure.
    ExpectVerdicts({{"mod_a", "b15", VN_REG_OK, ""}, {"own0", "b0", VN_REG_INACTIVE, "its mod is not running"}});
    VnRegResult result;
    Why("mod_a", "b16", &result);
    // The refused 17th batch was never recorded, so it is unknown to the result reader.
    EXPECT_EQ(result, VN_REG_BAD_ARGUMENT);
}

TEST_F(RegistrySeal, BeforeTheSealADeclaredBatchIsPending) {
    // Starts as ok so that the pending answer must really have been written from inside the init.
    VnRegResult seen = VN_REG_OK;
    Start({Mod("mod_a", "Mod A", [&seen] {
        Batch("b", VN_REG_OK);
        char why[16] = "junk";
        // Asking during collection is allowed and gives an empty reason, replacing the junk in the
        // buffer. After the seal the same question is answered with ok.
        seen = vn_reg_batch_result("mod_a", "b", why, sizeof why);
        EXPECT_STREQ(why, "");
    })});
    EXPECT_EQ(seen, VN_REG_PENDING);
    VnRegResult result;
    EXPECT_EQ(Why("mod_a", "b", &result), "");
    EXPECT_EQ(result, VN_REG_OK);
    // A null owner, a null batch and an unknown owner all give the same answer. Without a buffer
    // the reason is simply not delivered.
    EXPECT_EQ(vn_reg_batch_result(nullptr, "b", nullptr, 0), VN_REG_BAD_ARGUMENT);
    EXPECT_EQ(vn_reg_batch_result("mod_a", nullptr, nullptr, 0), VN_REG_BAD_ARGUMENT);
    EXPECT_EQ(vn_reg_batch_result("mod_x", "b", nullptr, 0), VN_REG_BAD_ARGUMENT);
}

// The reason reader writes nothing through a NULL buffer or into a buffer of
// size 0, and cuts the reason to the buffer it is given.
TEST_F(RegistrySeal, TheReasonReaderRespectsItsBuffer) {
    Start({Mod("mod_a", "Mod A", [] { Batch("b", VN_REG_OK, 0, {"gone"}); })});
    // The size claims 64 bytes, but a null buffer must not be written to. The code is still
    // returned.
    EXPECT_EQ(vn_reg_batch_result("mod_a", "b", nullptr, 64), VN_REG_REQUIRES_FAILED);
    // There is no terminator in this array, so it is compared with an explicit length further
    // down.
    char guard[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(vn_reg_batch_result("mod_a", "b", guard, 0), VN_REG_REQUIRES_FAILED);
    EXPECT_EQ(std::string(guard, 4), "xxxx");
    // Five bytes hold four characters and the terminator, so a reason starting with "requires" is
    // cut to "requ".
    char small[5];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(vn_reg_batch_result("mod_a", "b", small, sizeof small), VN_REG_REQUIRES_FAILED);
    EXPECT_STREQ(small, "requ");
    // An unknown batch empties a real buffer too.
    char other[8] = "stale";
    EXPECT_EQ(vn_reg_batch_result("mod_a", "none", other, sizeof other), VN_REG_BAD_ARGUMENT);
    EXPECT_STREQ(other, "");
}

TEST(RegistryNames, EveryResultHasItsText) {
    // The position in the table is the numeric value of the result, 0 to 16, so the order must
    // follow the enum. A new result needs a text here, a higher loop bound and a new first unknown
    // value below.
    const char* const texts[] = {"ok",           "pending",          "unavailable",  "inactive",
                                 "wrong thread", "wrong phase",      "bad version",  "bad argument",
                                 "duplicate id", "capacity",         "stale generation", "unsupported",
                                 "conflict",     "unsaveable",       "missing reference", "requires a failed batch",
                                 "requirement cycle"};
    for (int i = 0; i <= 16; ++i) EXPECT_STREQ(vn_reg_result_name(static_cast<VnRegResult>(i)), texts[i]) << i;
    // The values just outside the range on both sides give a placeholder text and not a null
    // pointer, so a caller can print the name without checking it.
    EXPECT_STREQ(vn_reg_result_name(static_cast<VnRegResult>(17)), "?");
    EXPECT_STREQ(vn_reg_result_name(static_cast<VnRegResult>(-1)), "?");
}

}  // namespace
