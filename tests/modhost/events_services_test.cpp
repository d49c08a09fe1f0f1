// Named events and services on the real host started on test mods: event ids
// and their limits, emits and their refusals, publication and lookup with the
// owner rules, the host's eight tables, and the two events the host emits.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "file_text.h"
#include "game_double.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_tables.h"
#include "host/vn_registry.h"
#include "host/vn_services.h"
#include "scratch_dir.h"

namespace eventsservicestest {
namespace {

using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;

// Starts a headless host on a table of test mods and checks how event ids are given out, how emits
// reach handlers, and how services are published and looked up. A test usually calls Start, where
// a mod's in_init may publish or register, and then uses the vn_ calls directly. Handlers leave
// their traces in file-level variables such as g_seen, which the tests compare afterwards. Ids and
// table limits are counted from a started host, which already holds one event name and the eight
// services listed here, in publication order.
constexpr const char* kHostServices[] = {"profile_transactions", "content_registry", "inventory_actions",
                                         "equipment_effects",    "equipment_guard",  "catalog_entries",
                                         "economy_shop",         "economy_policy"};

// Distinct tables to publish: only their addresses matter.
const int kTableA = 1;
const int kTableB = 2;
const int kTableC = 3;

// What the handlers saw, in order.
std::vector<std::string> g_seen;

// Records the label passed as user data and returns 0, so an emit that reaches only Note handlers
// still answers 0; g_seen, not the result, tells whether they ran.
int Note(void*, void* user) {
    g_seen.push_back(static_cast<const char*>(user));
    return 0;
}

// Shared start and clean-up for the tests. The host and its hooks are process-wide, so both ends
// of a test reset them; otherwise names, services and handlers of one test would shift the ids and
// counts expected by the next.
class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        g_seen.clear();
        vn_hooks_reset();
    }
    void TearDown() override {
        // Closes a read-only window that a test may have left open, before the resets below.
        vn_reg_readonly_end();
        // Back to the built-in table with nothing started and empty tables.
        gamedouble::ResetHost(nullptr, Toggles::None());
        vn_hooks_reset();
    }
    // Starts the host headless on `mods` with "All mods" on unless `toggles`
    // says otherwise; the host's files go to the scratch folder.
    void Start(std::vector<TestMod> mods, Toggles toggles = Toggles().AllMods(true)) {
        // The host is given a raw pointer to this table, so the fixture owns it and keeps it alive
        // after Start returns.
        table_ = std::make_unique<TestModTable>(std::move(mods));
        gamedouble::ResetHost(table_.get(), toggles, dir_.path());
        // Hooks are reset before the host starts, so handlers belong after Start or inside a mod's
        // in_init, not before the call.
        vn_hooks_reset();
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
    }
    std::string ModsLog() const { return testenv::ReadText(dir_ / "vn_mods.log"); }
    // The cast only fits the name into the void* user argument; Note reads it and never writes.
    // The pointer itself is passed on, so callers use string literals, which outlive the
    // registration.
    static int AddNote(int id, const char* name, int priority = 0, const char* owner = nullptr) {
        return vn_hook_add(id, Note, const_cast<char*>(name), priority, owner);
    }

    testenv::ScratchDir dir_{"vn-events"};
    std::unique_ptr<TestModTable> table_;
};

// The callback runs while Start is still on the stack, so lambdas may capture a test's locals by
// reference and hand back results through them.
TestMod Publishing(const char* id, const char* name, std::function<void()> in_init) {
    TestMod mod = MakeMod(id, name);
    mod.in_init = std::move(in_init);
    return mod;
}

// ---- The host's start -----------------------------------------------------

TEST_F(EventsTest, StartPublishesTheEightHostTablesInOrderThenTakesSaveCommitted) {
    Start({MakeMod("vn_lang", "Language packs")});
    std::string want = "host: mod host started (mod API 1, headless)\n";
    for (const char* name : kHostServices) want += std::string("host: service ") + name + " v1\n";
    // Only the beginning of the log is compared, which fixes the order of these nine lines and
    // leaves whatever follows them free.
    EXPECT_EQ(ModsLog().substr(0, want.size()), want);
    for (const char* name : kHostServices) {
        SCOPED_TRACE(name);
        ASSERT_NE(vn_host_service_api(name), nullptr);
        EXPECT_EQ(vn_service_get(name, 1), vn_host_service_api(name));
        EXPECT_EQ(vn_service_get(name, 2), nullptr);
    }
    // The host's event comes before any mod's.
    EXPECT_EQ(vn_event_id("save.committed"), VN_HOOK_COUNT);
    EXPECT_EQ(vn_event_name_count(), 1);
}

// The expected byte size of one service table, which the table itself also states in its first
// four bytes.
struct TableCase {
    const char* name;
    uint32_t size;
};

TEST_F(EventsTest, HostTablesCarryTheirSizeAndAnOperationInEverySlot) {
    // The sizes assume 8-byte pointers: the size field with its padding takes 8 bytes and each
    // operation 8 more, so 32 means three operations, 16 means one and 64 means seven.
    const TableCase cases[] = {{"profile_transactions", 32}, {"content_registry", 48}, {"inventory_actions", 40},
                               {"equipment_effects", 56},    {"equipment_guard", 16},  {"catalog_entries", 64},
                               {"economy_shop", 56},         {"economy_policy", 48}};
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* table = static_cast<const unsigned char*>(vn_host_service_api(c.name));
        ASSERT_NE(table, nullptr);
        uint32_t size = 0;
        // Copying the bytes out reads the field without treating the table as a type it is not;
        // the slots below are read the same way.
        std::memcpy(&size, table, sizeof size);
        EXPECT_EQ(size, c.size);
        // Every pointer after the size field leads somewhere.
        for (uint32_t at = sizeof(void*); at < c.size; at += sizeof(void*)) {
            void* fn = nullptr;
            std::memcpy(&fn, table + at, sizeof fn);
            EXPECT_NE(fn, nullptr) << "slot at byte " << at;
        }
    }
    EXPECT_EQ(vn_host_service_api("junk"), nullptr);
    EXPECT_EQ(vn_host_service_api(nullptr), nullptr);
}

// Casts the looked-up pointers to their API types and calls through them, which shows that the
// slots lead to working operations and not merely to non-null addresses. With no mods started, the
// counts are 0 and the searches give null.
TEST_F(EventsTest, HostTablesReachTheirFacilitiesThroughTheLookup) {
    // Nothing registered: every kind's reads find nothing.
    Start({});
    const auto* content = static_cast<const VnContentRegistryApi*>(vn_service_get("content_registry", 1));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->count(), 0);
    EXPECT_EQ(content->find("vn_test/item"), nullptr);
    const auto* shop = static_cast<const VnEconomyShopApi*>(vn_service_get("economy_shop", 1));
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->at(0), nullptr);
    const auto* policy = static_cast<const VnEconomyPolicyApi*>(vn_service_get("economy_policy", 1));
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(policy->count(1), 0);
}

// ---- Event ids --------------------------------------------------------------

TEST_F(EventsTest, EventIdsFollowFirstAskAndRepeatForTheSameName) {
    Start({});
    const int a = vn_event_id("phone.call_start");
    const int b = vn_event_id("phone.call_end");
    // The host took the first id for save.committed during Start, so the first name a test asks
    // for gets the second id.
    EXPECT_EQ(a, VN_HOOK_COUNT + 1);
    EXPECT_EQ(b, VN_HOOK_COUNT + 2);
    EXPECT_EQ(vn_event_id("phone.call_start"), a);
    EXPECT_EQ(vn_event_id("save.committed"), VN_HOOK_COUNT);
    // The index counts names from 0 and leaves out the hook ids: 0 is save.committed, 1 the call
    // start and 2 the call end, so 3 is already past the end.
    EXPECT_STREQ(vn_event_name_at(2), "phone.call_end");
    EXPECT_EQ(vn_event_name_at(3), nullptr);
    EXPECT_EQ(vn_event_id(nullptr), -1);
}

TEST_F(EventsTest, SixtyFifthNameIsRefusedAndItsIdTakesNoHandler) {
    Start({});
    // The count is 1 after Start, so the loop adds event.1 to event.63 and the number in a name
    // equals its offset from VN_HOOK_COUNT. Together with save.committed that makes 64 names, a
    // full table.
    for (int i = vn_event_name_count(); i < VN_MAX_EVENTS; ++i)
        ASSERT_EQ(vn_event_id(("event." + std::to_string(i)).c_str()), VN_HOOK_COUNT + i);
    EXPECT_EQ(vn_event_id("one.too.many"), -1);
    EXPECT_EQ(vn_event_name_count(), VN_MAX_EVENTS);
    // Known names keep answering; the last id takes handlers, the next not.
    EXPECT_EQ(vn_event_id("event.63"), VN_HOOK_COUNT + 63);
    EXPECT_EQ(AddNote(VN_HOOK_COUNT + 63, "last"), 0);
    EXPECT_EQ(AddNote(VN_HOOK_COUNT + 64, "beyond"), -1);
    EXPECT_EQ(vn_event_emit(VN_HOOK_COUNT + 63, nullptr), 0);
    EXPECT_EQ(g_seen, std::vector<std::string>{"last"});
}

TEST_F(EventsTest, AnIdPastTheNamedOnesRunsNothingAndAnswersZero) {
    Start({});
    // This is the second name, id VN_HOOK_COUNT + 1, so named + 1 below is the first id without a
    // name. The two handlers would show up in g_seen if a stray id reached either of them.
    const int named = vn_event_id("bestiary.unlock");
    ASSERT_EQ(AddNote(named, "named"), 0);
    ASSERT_EQ(AddNote(VN_HOOK_DISC_READ, "hook"), 0);
    // Just past the names, past every table the dispatch keeps, and the end
    // of the int range (the sanitizer catches any read outside a table).
    for (int id : {named + 1, VN_HOOK_COUNT + VN_MAX_EVENTS, VN_HOOK_COUNT + VN_MAX_EVENTS + 1, 100000, INT_MAX}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(vn_event_emit(id, nullptr), 0);
    }
    EXPECT_TRUE(g_seen.empty());
}

// ---- Emits ------------------------------------------------------------------

struct EmitRefusal {
    int id;
    int want;
};

// Ids below VN_HOOK_COUNT belong to the host's own hooks, and mods may not fire those through the
// event call. They and negative ids answer -1, unlike ids past the named events, which answer 0.
TEST_F(EventsTest, EmitRefusesHookIdsAndDispatchesNothing) {
    Start({});
    ASSERT_EQ(AddNote(VN_HOOK_DISC_READ, "hook 53"), 0);
    ASSERT_EQ(AddNote(VN_HOOK_INIT, "hook 0"), 0);
    for (const EmitRefusal& c : {EmitRefusal{VN_HOOK_DISC_READ, -1}, EmitRefusal{VN_HOOK_INIT, -1},
                                 EmitRefusal{-1, -1}, EmitRefusal{INT_MIN, -1}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(vn_event_emit(c.id, nullptr), c.want);
    }
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(EventsTest, EmitBeforeTheHostStartedAnswersZeroAndRunsNothing) {
    gamedouble::ResetHost(nullptr, Toggles::None());
    vn_hooks_reset();
    const int id = vn_event_id("early.event");
    // Without a started host nothing has claimed save.committed, so the first name asked for gets
    // VN_HOOK_COUNT itself. Asking and adding handlers already work at this point; only the emit
    // does nothing.
    ASSERT_EQ(id, VN_HOOK_COUNT);
    ASSERT_EQ(AddNote(id, "early"), 0);
    EXPECT_EQ(vn_event_emit(id, nullptr), 0);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(EventsTest, InsideTheReadOnlyWindowEverythingButLookupsIsRefused) {
    Start({});
    const int id = vn_event_id("wardrobe.worn");
    ASSERT_EQ(AddNote(id, "worn"), 0);
    ASSERT_EQ(vn_reg_readonly_begin(), 1);
    EXPECT_EQ(vn_event_emit(id, nullptr), -1);
    // Even a name that is already known is refused here, so code that may run inside the window
    // has to ask for its id beforehand and keep it.
    EXPECT_EQ(vn_event_id("wardrobe.worn"), -1);
    EXPECT_EQ(vn_event_id("new.name"), -1);
    EXPECT_EQ(vn_service_publish("junk", 1, &kTableA, nullptr), -1);
    // The lookup is the one call here that still answers inside the window.
    EXPECT_EQ(vn_service_get("economy_shop", 1), vn_host_service_api("economy_shop"));
    vn_reg_readonly_end();
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(vn_event_id("new.name"), id + 1) << "the refused name was added anyway";
    EXPECT_EQ(vn_service_get("junk", 1), nullptr);
}

// Handlers of one event: order, a handled result, and a handler re-emitting
// the event it is running in.
int g_inner_result = 99;
// Handlers are not told which event they run for, so the test stores the id here before emitting
// and Reemit picks it up.
int g_event = -1;
int Reemit(void*, void*) {
    g_seen.push_back("reemit");
    g_inner_result = vn_event_emit(g_event, nullptr);
    return 0;
}
// Puts the emit's payload into the trace to show that it arrives unchanged, and returns 7 to stand
// for a non-zero result other than 1.
int Handled(void* ctx, void*) {
    g_seen.push_back(std::string("handled ") + static_cast<const char*>(ctx));
    return 7;
}

TEST_F(EventsTest, HandlersRunByPriorityAnyNonZeroCountsAndReentryIsRefused) {
    Start({});
    g_event = vn_event_id("phone.call_start");
    g_inner_result = 99;
    // Handlers are added out of order on purpose. They run by rising priority, -100, 0, 0, 100,
    // and the two at 0 keep the order in which they were added, so Handled comes before Reemit.
    ASSERT_EQ(AddNote(g_event, "late", 100), 0);
    ASSERT_EQ(vn_hook_add(g_event, Handled, nullptr, 0, nullptr), 0);
    ASSERT_EQ(AddNote(g_event, "early", -100), 0);
    ASSERT_EQ(vn_hook_add(g_event, Reemit, nullptr, 0, nullptr), 0);
    ASSERT_EQ(AddNote(vn_event_id("phone.call_end"), "other event"), 0);
    char payload[] = "call";
    // The 7 from Handled is reported as 1, and it does not stop the handlers after it: reemit and
    // late still run. The nested emit answers -1 without ending the outer one.
    EXPECT_EQ(vn_event_emit(g_event, payload), 1);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"early", "handled call", "reemit", "late"}));
    EXPECT_EQ(g_inner_result, -1);
}

// ---- Services ---------------------------------------------------------------

TEST_F(EventsTest, PublishingTheSameNameAndVersionTwiceIsRefused) {
    // 99 is neither success (0) nor refusal (-1), so a value still at 99 would mean that the
    // callback never ran.
    int first = 99, second = 99;
    Start({Publishing("vn_economy", "Economy", [&] {
        first = vn_service_publish("junk", 1, &kTableA, "vn_economy");
        second = vn_service_publish("junk", 1, &kTableB, "vn_economy");
    })});
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(vn_service_get("junk", 1), &kTableA);
    const std::string log = ModsLog();
    EXPECT_NE(log.find("vn_economy: service junk v1\n"), std::string::npos) << log;
    // The first and last positions are equal only if the text occurs once, so the second
    // publication left no such line.
    EXPECT_EQ(log.find("service junk v1"), log.rfind("service junk v1")) << "the refusal was logged as published";
}

TEST_F(EventsTest, LookupMatchesTheExactVersion) {
    Start({Publishing("vn_economy", "Economy", [] { vn_service_publish("junk", 1, &kTableA, "vn_economy"); })});
    EXPECT_EQ(vn_service_get("junk", 2), nullptr);
    EXPECT_EQ(vn_service_get("junk", 0), nullptr);
    // A shorter and a longer name both miss, so names must match in full and a common prefix is
    // not enough.
    EXPECT_EQ(vn_service_get("jun", 1), nullptr);
    EXPECT_EQ(vn_service_get("junk2", 1), nullptr);
    EXPECT_EQ(vn_service_get(nullptr, 1), nullptr);
    // A second version is another service beside the first.
    EXPECT_EQ(vn_service_publish("junk", 2, &kTableB, "vn_economy"), 0);
    EXPECT_EQ(vn_service_get("junk", 2), &kTableB);
    EXPECT_EQ(vn_service_get("junk", 1), &kTableA);
}

// One way for a service's owner to be running or not, with whether the lookup should then find its
// table. A non-zero init_result makes the mod's start fail.
struct OwnerCase {
    const char* name;
    Toggles toggles;
    int init_result;
    bool found;
};

TEST_F(EventsTest, AServiceIsFoundOnlyWhileItsOwnerRuns) {
    const OwnerCase cases[] = {
        {"running", Toggles().AllMods(true), 0, true},
        {"own toggle off", Toggles().AllMods(true).Mod("Economy", false), 0, false},
        {"all mods off", Toggles::None(), 0, false},
        {"init failed", Toggles().AllMods(true), 3, false},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The publication itself is expected to succeed whenever the callback runs; the owner's
        // state matters later, when the service is looked up.
        TestMod economy = Publishing("vn_economy", "Economy", [] {
            ASSERT_EQ(vn_service_publish("junk", 1, &kTableA, "vn_economy"), 0);
        });
        economy.init_result = c.init_result;
        // Start resets the host each time round, so the same name and version can be published
        // afresh in every case.
        Start({economy}, c.toggles);
        EXPECT_EQ(vn_service_get("junk", 1), c.found ? &kTableA : nullptr);
        // The host's own services do not depend on any mod.
        EXPECT_NE(vn_service_get("economy_policy", 1), nullptr);
    }
}

TEST_F(EventsTest, TheFirstMatchDecidesEvenWhenItsOwnerIsOff) {
    // Once started the economy is off, so its "junk" is not found and the
    // same name may be published again; the lookup still stops at the first
    // entry. (While the mods start every owner counts as active, so there
    // the second publication is refused.)
    int during_start = 99;
    Start({Publishing("vn_economy", "Economy", [] { vn_service_publish("junk", 1, &kTableA, "vn_economy"); }),
           Publishing("vn_other", "Other",
                      [&] { during_start = vn_service_publish("junk", 1, &kTableB, "vn_other"); })},
          Toggles().AllMods(true).Mod("Economy", false));
    // Both mods publish while starting, so the economy's entry blocks this one even though its
    // toggle is off.
    EXPECT_EQ(during_start, -1);
    // The table now holds two entries for junk v1: kTableA from the stopped economy, then kTableC.
    // The lookup stops at the first, finds its owner off and answers null without trying the
    // second.
    EXPECT_EQ(vn_service_publish("junk", 1, &kTableC, "vn_other"), 0);
    EXPECT_EQ(vn_service_get("junk", 1), nullptr);
}

TEST_F(EventsTest, ThirtyThreeServicesDoNotFit) {
    Start({});
    // Counting on from the host's eight, the loop adds svc.8 to svc.31, which makes 32 entries and
    // leaves no room for svc.last.
    int published = 8;  // the host's
    for (; published < VN_MAX_SERVICES; ++published)
        ASSERT_EQ(vn_service_publish(("svc." + std::to_string(published)).c_str(), 1, &kTableA, nullptr), 0);
    EXPECT_EQ(vn_service_publish("svc.last", 1, &kTableB, nullptr), -1);
    EXPECT_EQ(vn_service_get("svc.last", 1), nullptr);
    EXPECT_EQ(vn_service_get("svc.31", 1), &kTableA);
    EXPECT_EQ(vn_service_publish(nullptr, 1, &kTableB, nullptr), -1);
}

TEST_F(EventsTest, NullNameOrTableIsRefused) {
    Start({});
    EXPECT_EQ(vn_service_publish(nullptr, 1, &kTableA, nullptr), -1);
    EXPECT_EQ(vn_service_publish("empty", 1, nullptr, nullptr), -1);
    EXPECT_EQ(vn_service_get("empty", 1), nullptr);
    EXPECT_EQ(ModsLog().find("service empty"), std::string::npos);
}

TEST_F(EventsTest, AnotherThreadIsRefusedEveryRegistration) {
    Start({});
    const int id = vn_event_id("phone.call_end");
    ASSERT_EQ(AddNote(id, "ended"), 0);
    // These start at 0, the success value, so the -1 expected below must come from the calls on
    // the other thread.
    int event_new = 0, event_known = 0, emitted = 0, published = 0;
    std::thread other([&] {
        event_new = vn_event_id("from.thread");
        event_known = vn_event_id("phone.call_end");
        emitted = vn_event_emit(id, nullptr);
        published = vn_service_publish("junk", 1, &kTableA, nullptr);
    });
    // Joining before the results are read orders the two threads, so plain ints are enough here.
    other.join();
    EXPECT_EQ(event_new, -1);
    EXPECT_EQ(event_known, -1);
    EXPECT_EQ(emitted, -1);
    EXPECT_EQ(published, -1);
    EXPECT_TRUE(g_seen.empty());
    // The two names are save.committed and phone.call_end; from.thread was not added.
    EXPECT_EQ(vn_event_name_count(), 2);
    EXPECT_EQ(vn_service_get("junk", 1), nullptr);
}

// ---- Names are copied -------------------------------------------------------

TEST_F(EventsTest, NamesUpToSixtyThreeCharactersFitAndLongerOnesAreLogged) {
    const std::string fits(63, 'a');
    // 64 characters, one over the limit. The first 63 are all b, so a name cut to fit would be
    // found under those 63, which the substr lookup below rules out.
    const std::string too_long = std::string(63, 'b') + "c";
    int fit_service = 99, long_service = 99, fit_event = 99, long_event = 99;
    Start({Publishing("vn_economy", "Economy", [&] {
        fit_service = vn_service_publish(fits.c_str(), 1, &kTableA, "vn_economy");
        long_service = vn_service_publish(too_long.c_str(), 1, &kTableB, "vn_economy");
        fit_event = vn_event_id(fits.c_str());
        long_event = vn_event_id(too_long.c_str());
    })});
    EXPECT_EQ(fit_service, 0);
    EXPECT_EQ(long_service, -1);
    EXPECT_EQ(vn_service_get(fits.c_str(), 1), &kTableA);
    EXPECT_EQ(vn_service_get(too_long.c_str(), 1), nullptr);
    EXPECT_EQ(vn_service_get(too_long.substr(0, 63).c_str(), 1), nullptr) << "the long name was cut and kept";
    EXPECT_EQ(fit_event, VN_HOOK_COUNT + 1);
    EXPECT_EQ(long_event, -1);
    // One name from the host and the one that fits; the refused name takes no place in the table.
    EXPECT_EQ(vn_event_name_count(), 2);
    const std::string log = ModsLog();
    EXPECT_NE(log.find("vn_economy: service " + std::string(63, 'b') + "... refused: name longer than 63 characters\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("vn_economy: event " + std::string(63, 'b') + "... refused: name longer than 63 characters\n"),
              std::string::npos)
        << log;
}

TEST_F(EventsTest, AServiceOwnerLongerThanSixtyThreeCharactersIsRefused) {
    Start({});
    // One character over the limit. The call is made outside any mod's in_init, so the log line
    // starts with host: where the lines in the test above start with vn_economy:.
    const std::string owner(64, 'o');
    EXPECT_EQ(vn_service_publish("svc", 1, &kTableA, owner.c_str()), -1);
    EXPECT_EQ(vn_service_get("svc", 1), nullptr);
    EXPECT_NE(ModsLog().find("host: service svc refused: owner " + std::string(63, 'o') + "... longer than 63"),
              std::string::npos);
}

TEST_F(EventsTest, ChangingTheCallersBufferAfterwardsChangesNoTable) {
    // The owner's buffer is later rewritten to the id of a mod that is off.
    Start({MakeMod("vn_economy", "Economy")}, Toggles().AllMods(true).Mod("Economy", false));
    // vn_catalog is not among the mods started here, yet its service is found, so an owner the
    // host does not know does not hide a service.
    char service[32] = "rebuild";
    char owner[32] = "vn_catalog";
    char event[32] = "bestiary.unlock";
    ASSERT_EQ(vn_service_publish(service, 1, &kTableC, owner), 0);
    const int id = vn_event_id(event);
    // Each buffer now spells something the checks would notice. Had the owner been kept as a
    // pointer, it would now read vn_economy, which is off, and the lookup of rebuild would give
    // null.
    std::strcpy(service, "stacks");
    std::strcpy(owner, "vn_economy");
    std::strcpy(event, "wardrobe.worn");
    EXPECT_EQ(vn_service_get("rebuild", 1), &kTableC);
    EXPECT_EQ(vn_service_get("stacks", 1), nullptr);
    EXPECT_EQ(vn_event_id("bestiary.unlock"), id);
    EXPECT_STREQ(vn_event_name_at(id - VN_HOOK_COUNT), "bestiary.unlock");
    // The rewritten text is a new name and gets the next id, which shows that the first entry did
    // not change along with the buffer.
    EXPECT_EQ(vn_event_id("wardrobe.worn"), id + 1);
    // The crash name for an event id is the event's own name, also taken from the copy.
    EXPECT_STREQ(vn_hook_crash_name(id), "bestiary.unlock");
}

// ---- The host's events ------------------------------------------------------

const char* g_committed_path = nullptr;
// Keeps the payload pointer without copying the text, so the test can check which pointer arrived.
int Committed(void* ctx, void*) {
    g_committed_path = static_cast<const char*>(ctx);
    return 0;
}
std::vector<std::string> g_lines;
// Copies tag and text into a string of its own during the call, so g_lines does not depend on how
// long the VnLogLine lives.
int PlayLine(void* ctx, void*) {
    const auto* line = static_cast<const VnLogLine*>(ctx);
    g_lines.push_back(std::string(line->tag) + "|" + line->text);
    return 0;
}

TEST_F(EventsTest, ACommittedSaveIsAnnouncedToTheModsListening) {
    Start({Publishing("vn_phone", "Phone Calls", [] {
        ASSERT_EQ(vn_hook_add(vn_event_id("save.committed"), Committed, nullptr, 0, "vn_phone"), 0);
    })});
    g_committed_path = nullptr;
    const char* path = "bu00/DAZADE-073150000000A";
    vn_announce_save_committed(path);
    // Both sides are const char*, so this compares addresses: handlers get the very pointer that
    // was announced.
    EXPECT_EQ(g_committed_path, path);
}

TEST_F(EventsTest, EveryPlayLogLineIsEmittedWithItsTagAndText) {
    Start({});
    g_lines.clear();
    vn_log("first", "before=%d", 1);  // takes the id
    const int id = vn_event_id("play.log");
    ASSERT_EQ(id, VN_HOOK_COUNT + 1);
    ASSERT_EQ(vn_hook_add(id, PlayLine, nullptr, 0, nullptr), 0);
    vn_log("equip_sync", "weapon_slot=%d armor_slot=%d", 2, -1);
    // Exactly one entry is expected: the first line was logged before PlayLine was added. The text
    // arrives already formatted, with 2 and -1 filled in.
    EXPECT_EQ(g_lines, std::vector<std::string>{"equip_sync|weapon_slot=2 armor_slot=-1"});
}

}  // namespace
}  // namespace eventsservicestest
