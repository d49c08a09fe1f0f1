// The hook handler table and its dispatch: order, nesting, refusals, owners
// that sit out, and the host's own steps around the handlers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/vn_hooks.h"
#include "game_double.h"
#include "host/vn_api_native.h"
#include "host/vn_hooks_testing.h"
#include "host/vn_host.h"
#include "host/vn_native_testing.h"
#include "host/vn_registry.h"
#include "menu/save_state.h"
#include "script/opcodes.h"

namespace {

// What the recording host facilities saw and what they answer.
struct World {
    // Handlers and host steps write to this one list, so comparing it checks their order relative
    // to each other as well as which of them ran.
    std::vector<std::string> log;
    std::set<std::string> inactive;  // owners whose mod was tried and does not run
    std::set<std::string> held;      // owners whose saved data is unavailable
    bool stacks_running = false;
    bool lists_offered = true;
    // The answers of the three save steps that can fail. 0 lets the save go on, and a negative
    // value makes it stop there.
    int begin_rc = 0;
    int stage_rc = 0;
    int finish_rc = 0;
};
// Host operations and handlers are plain functions without captures, so they reach the current
// test's World through this pointer. note() dereferences it unchecked, which means that the
// recording operations may run only between SetUp and TearDown.
World* g_world = nullptr;

void note(const std::string& s) { g_world->log.push_back(s); }

VnHookHostOps RecordingOps() {
    VnHookHostOps ops{};
    // A null owner counts as active, here and in the next answer, so handlers registered without
    // an owner are not held back by either set.
    ops.owner_active = [](const char* o) { return o && g_world->inactive.count(o) ? 0 : 1; };
    ops.save_owner_available = [](const char* o) { return o && g_world->held.count(o) ? 0 : 1; };
    ops.extension_owner_available = [](const char*) { return 1; };
    ops.mod_running = [](const char* id) { return std::strcmp(id, "vn_stacks") == 0 && g_world->stacks_running ? 1 : 0; };
    ops.stack_lists = [](int16_t** lists, uint32_t* sizes) {
        // Answering 0 means that no stack lists are on offer, which keeps both refill steps out of
        // a FRAME dispatch. Tests that look only at handlers use this to keep the log short.
        if (!g_world->lists_offered) return 0;
        // Static, because the caller goes on using these pointers after the callback has returned.
        static int16_t bag[50], storage[100], special[82];
        lists[0] = bag;
        lists[1] = storage;
        lists[2] = special;
        sizes[0] = 50;
        sizes[1] = 100;
        sizes[2] = 82;
        return 1;
    };
    ops.extension_refill_stacks = [](int16_t**, const uint32_t*) { note("extension refill"); };
    ops.save_refill_legacy_stacks = [](int16_t**, const uint32_t*) { note("legacy refill"); };
    ops.save_begin_write = [] { note("begin"); return g_world->begin_rc; };
    ops.save_report_refusal = [](int code) { note("refusal " + std::to_string(code)); };
    ops.inventory_before_save = [] { note("ledger to save"); };
    ops.extension_stage = [] { note("stage"); return g_world->stage_rc; };
    ops.save_abort_write = [] { note("abort"); };
    ops.toast = [](const char* t) { note(std::string("toast ") + t); };
    ops.save_finish_write = [](uint8_t*) { note("finish"); return g_world->finish_rc; };
    ops.extension_cancel = [] { note("cancel"); };
    ops.save_on_read = [](const uint8_t*) { note("read tail"); };
    ops.extension_apply_load = [] { note("apply companion"); };
    ops.inventory_loaded = [] { note("reload ledger"); };
    ops.shop_loaded = [] { note("reload shop"); };
    ops.policy_reset = [] { note("reset policy"); };
    ops.profile_loaded = [] { note("reload profiles"); };
    ops.save_new_game = [] { note("reset records"); };
    ops.extension_new_game = [] { note("reset companion"); };
    return ops;
}

// A handler that logs its name (the user value) and answers 0.
int Named(void*, void* user) {
    note(static_cast<const char*>(user));
    return 0;
}
int Quiet(void*, void*) { return 0; }

class HooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own thread is the host's thread, whatever ran first.
        ASSERT_EQ(vn_reg_on_host_thread(), 1);
        g_world = &world_;
        vn_hooks_reset();
        const VnHookHostOps ops = RecordingOps();
        vn_hooks_set_host_ops(&ops);
    }
    void TearDown() override {
        // The recording operations are taken out before g_world is cleared, because each one that
        // logs or looks up an answer goes through that pointer.
        vn_hooks_set_host_ops(nullptr);
        vn_hooks_reset();
        g_world = nullptr;
    }
    static void Add(int id, const char* name, int priority = 0, const char* owner = "vn_test") {
        // A failed ASSERT in this helper returns from the helper only. The test is marked as
        // failed but goes on without the handler.
        ASSERT_EQ(vn_hook_add(id, Named, const_cast<char*>(name), priority, owner), 0) << name;
    }
    World world_;
};

TEST_F(HooksTest, HandlersRunByPriorityThenRegistrationAndOnlyTheirOwnId) {
    Add(VN_HOOK_FRAME, "a0");
    Add(VN_HOOK_BATTLE_UPDATE, "other id");
    Add(VN_HOOK_FRAME, "b0");
    Add(VN_HOOK_FRAME, "late", VN_PRIORITY_LATE);
    Add(VN_HOOK_SCENE_START, "lower id");
    Add(VN_HOOK_FRAME, "early", VN_PRIORITY_EARLY);
    Add(VN_HOOK_FRAME, "c0");
    Add(VN_HOOK_FRAME, "first", -1000);
    Add(VN_HOOK_FRAME, "late2", VN_PRIORITY_LATE);
    // Takes the refill steps out of the FRAME dispatch, so the log holds handler names alone.
    world_.lists_offered = false;
    vn_hooks_activate();
    EXPECT_EQ(vn_hook_dispatch(VN_HOOK_FRAME, nullptr), 0);
    // Lower priorities run first and equal ones keep their registration order: -1000, early, the
    // three zeros a0, b0, c0, then the two late ones. The handlers of the other two ids do not
    // appear.
    EXPECT_EQ(world_.log, (std::vector<std::string>{"first", "early", "a0", "b0", "c0", "late", "late2"}));
}

TEST_F(HooksTest, ResultIsOneWhenAnyHandlerAnsweredNonZeroAndEveryHandlerRuns) {
    struct Case {
        std::vector<int> answers;
        int expected;
    };
    // Any non-zero answer is folded into 1. That matters for {-1, 0}: passed through as it is, the
    // handler's -1 would look like a refused dispatch. The last row shows that a first answer of 1
    // does not stop the handlers after it.
    const Case cases[] = {{{}, 0}, {{0, 0}, 0}, {{0, 7}, 1}, {{-1, 0}, 1}, {{1, 1, 0}, 1}};
    for (const Case& c : cases) {
        vn_hooks_reset();
        // Static, so that the lambda can use them without a capture and still convert to a plain
        // handler pointer. The user value carries the index of the answer to give.
        static int answers[8];
        static int calls;
        calls = 0;
        for (size_t i = 0; i < c.answers.size(); ++i) {
            answers[i] = c.answers[i];
            ASSERT_EQ(vn_hook_add(VN_HOOK_ITEM_ADD, [](void*, void* u) {
                ++calls;
                return answers[reinterpret_cast<intptr_t>(u)];
            }, reinterpret_cast<void*>(static_cast<intptr_t>(i)), 0, "vn_test"), 0);
        }
        vn_hooks_activate();
        int code = 4;
        EXPECT_EQ(vn_hook_dispatch(VN_HOOK_ITEM_ADD, &code), c.expected);
        EXPECT_EQ(calls, static_cast<int>(c.answers.size()));
    }
}

TEST_F(HooksTest, RegistrationRefusals) {
    EXPECT_EQ(vn_hook_add(VN_HOOK_FRAME, nullptr, nullptr, 0, "vn_test"), -1);
    EXPECT_EQ(vn_hook_add(-1, Named, nullptr, 0, "vn_test"), -1);
    // Without named events nothing lies beyond the last hook.
    EXPECT_EQ(vn_hook_add(VN_HOOK_COUNT, Named, nullptr, 0, "vn_test"), -1);
    EXPECT_EQ(vn_hook_add(VN_HOOK_DISC_READ, Named, const_cast<char*>("x"), 0, "vn_test"), 0);
    // A null owner is accepted; only a null function or an id out of range is refused in this
    // test.
    EXPECT_EQ(vn_hook_add(VN_HOOK_INIT, Named, const_cast<char*>("x"), 0, nullptr), 0);
    // Ids that no handler can have dispatch nothing.
    vn_hooks_activate();
    // The result is 0, as for a hook without handlers, and not the -1 that marks a refusal.
    EXPECT_EQ(vn_hook_dispatch(-5, nullptr), 0);
    EXPECT_EQ(vn_hook_dispatch(VN_HOOK_COUNT + 500, nullptr), 0);
    EXPECT_TRUE(world_.log.empty());
}

TEST_F(HooksTest, TableHoldsTwoHundredFiftySixHandlers) {
    // Starting at 2 leaves exactly two slots free: with a limit of 256 the loop adds 254 handlers.
    // The remainder spreads them over the hook ids, and the priorities stay between 2 and 255.
    for (int i = 2; i < VN_MAX_HANDLERS; ++i) ASSERT_EQ(vn_hook_add(i % VN_HOOK_COUNT, Quiet, nullptr, i, "m"), 0);
    ASSERT_EQ(vn_hook_add(VN_HOOK_TEXT_LETTER, Named, const_cast<char*>("255th"), 5000, "m"), 0);
    ASSERT_EQ(vn_hook_add(VN_HOOK_TEXT_LETTER, Named, const_cast<char*>("256th"), -5000, "m"), 0);
    EXPECT_EQ(vn_hook_add(VN_HOOK_TEXT_LETTER, Named, const_cast<char*>("257th"), 0, "m"), -1);
    vn_hooks_activate();
    VnHookTextLetter letter{};
    vn_hook_dispatch(VN_HOOK_TEXT_LETTER, &letter);
    // The last handler added runs first because of its priority of -5000, so ordering still works
    // in a full table. The Quiet handlers that share this id leave no trace in the log.
    EXPECT_EQ(world_.log, (std::vector<std::string>{"256th", "255th"}));
}

TEST_F(HooksTest, AddingDuringADispatchIsRefused) {
    static int added;
    // 99 is neither success nor refusal, so the check below also fails if the handler never ran.
    added = 99;
    ASSERT_EQ(vn_hook_add(VN_HOOK_STEAL, [](void*, void*) {
        added = vn_hook_add(VN_HOOK_STEAL, Named, const_cast<char*>("late"), 0, "vn_test");
        return 0;
    }, nullptr, 0, "vn_test"), 0);
    vn_hooks_activate();
    vn_hook_dispatch(VN_HOOK_STEAL, nullptr);
    EXPECT_EQ(added, -1);
    world_.log.clear();
    // A second dispatch would run "late" if the refused call had put it into the table after all.
    vn_hook_dispatch(VN_HOOK_STEAL, nullptr);
    EXPECT_TRUE(world_.log.empty());
}

// Ids without host steps, each handler dispatching the next one.
constexpr int kChain[] = {VN_HOOK_BATTLE_UPDATE, VN_HOOK_ENEMY_HIT, VN_HOOK_SPELL, VN_HOOK_HELP_TEXT,
                          VN_HOOK_BATTLE_REWARDS, VN_HOOK_STEAL, VN_HOOK_SLOT_ROW, VN_HOOK_TOOL_TRANSFER,
                          VN_HOOK_PAD_READ};
int g_inner[9];
bool g_ran[9];

// Marks its level as reached, then dispatches the next id from inside its own dispatch and keeps
// that result in g_inner. The last link dispatches nothing, and answering 0 keeps a refusal
// further down from showing in the levels above.
int ChainLink(void*, void* user) {
    const auto level = static_cast<int>(reinterpret_cast<intptr_t>(user));
    g_ran[level] = true;
    if (level + 1 < 9) g_inner[level] = vn_hook_dispatch(kChain[level + 1], nullptr);
    return 0;
}

// The nine ids have to be distinct, because an id that is already being dispatched is refused for
// that reason alone and the depth limit would never be reached.
TEST_F(HooksTest, NinthNestedDispatchIsRefused) {
    for (int i = 0; i < 9; ++i) {
        g_inner[i] = 42;
        g_ran[i] = false;
        ASSERT_EQ(vn_hook_add(kChain[i], ChainLink, reinterpret_cast<void*>(static_cast<intptr_t>(i)), 0, "m"), 0);
    }
    vn_hooks_activate();
    EXPECT_EQ(vn_hook_dispatch(kChain[0], nullptr), 0);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(g_ran[i]) << i;
    EXPECT_FALSE(g_ran[8]);
    // kChain[0] is level 1 and kChain[7] level 8, so the handler at index 7 is the one that gets
    // the refusal.
    EXPECT_EQ(g_inner[7], -1);  // the ninth level
    for (int i = 0; i < 7; ++i) EXPECT_EQ(g_inner[i], 0) << i;
    // Everything popped: the whole chain runs again the same way.
    g_ran[7] = false;
    // This chain starts one link later, so kChain[8] is now level 8 and its handler runs. A level
    // left behind by the first chain would push it over the limit again.
    EXPECT_EQ(vn_hook_dispatch(kChain[1], nullptr), 0);
    EXPECT_TRUE(g_ran[8]);
}

// Re-entry is refused both directly and by way of another hook. The dispatch of ITEM_USE itself is
// allowed, and its answer of 1 does not leak into the outer result, which stays 0.
TEST_F(HooksTest, AnIdBeingDispatchedIsNotReentered) {
    static int direct, through;
    static int runs;
    runs = 0;
    ASSERT_EQ(vn_hook_add(VN_HOOK_TEXTBOXES, [](void*, void*) {
        ++runs;
        direct = vn_hook_dispatch(VN_HOOK_TEXTBOXES, nullptr);
        vn_hook_dispatch(VN_HOOK_ITEM_USE, nullptr);
        return 0;
    }, nullptr, 0, "m"), 0);
    ASSERT_EQ(vn_hook_add(VN_HOOK_ITEM_USE, [](void*, void*) {
        through = vn_hook_dispatch(VN_HOOK_TEXTBOXES, nullptr);
        return 1;
    }, nullptr, 0, "m"), 0);
    vn_hooks_activate();
    EXPECT_EQ(vn_hook_dispatch(VN_HOOK_TEXTBOXES, nullptr), 0);
    EXPECT_EQ(direct, -1);
    EXPECT_EQ(through, -1);
    EXPECT_EQ(runs, 1);
}

TEST_F(HooksTest, BeforeStartNothingRunsNotEvenHostSteps) {
    // Apart from the handlers, each of these ids has host steps of its own that would show up in
    // the log.
    const int ids[] = {VN_HOOK_FRAME, VN_HOOK_SAVE_WRITE, VN_HOOK_SAVE_READ, VN_HOOK_NEW_GAME, VN_HOOK_INV_COMMAND};
    for (int id : ids) Add(id, "handler");
    uint8_t block[8192] = {};
    VnHookInvCommand cmd{VN_INV_COMMAND_NEW_GAME_EX, 0, 0};
    // If the save step ran in spite of the missing start, the dispatch would return this -2
    // instead of 0.
    world_.begin_rc = -2;
    for (int id : ids) {
        void* payload = id == VN_HOOK_INV_COMMAND ? static_cast<void*>(&cmd) : block;
        EXPECT_EQ(vn_hook_dispatch(id, payload), 0) << id;
    }
    EXPECT_TRUE(world_.log.empty());
}

TEST_F(HooksTest, AnotherThreadIsRefused) {
    Add(VN_HOOK_FRAME, "handler");
    // With the lists on offer, a FRAME step that ran on the wrong thread would log its refills, so
    // the empty log below covers host steps as well as the handler.
    world_.lists_offered = true;
    vn_hooks_activate();
    int dispatched = 7, added = 7;
    std::thread other([&] {
        dispatched = vn_hook_dispatch(VN_HOOK_FRAME, nullptr);
        added = vn_hook_add(VN_HOOK_FRAME, Named, const_cast<char*>("foreign"), 0, "m");
    });
    // The join comes before the results are read, so the two threads never touch these variables
    // at the same time.
    other.join();
    EXPECT_EQ(dispatched, -1);
    EXPECT_EQ(added, -1);
    EXPECT_TRUE(world_.log.empty());  // no handler, no host step
}

TEST_F(HooksTest, InsideARegistryCallbackNothingRunsOrIsAdded) {
    Add(VN_HOOK_FRAME, "handler");
    vn_hooks_activate();
    vn_registry_reset();
    vn_registry_seal();
    // Unless the read-only section really opened, the refusals below would prove nothing, so the
    // test stops here. Both results are stored inside the section and checked after it has been
    // closed.
    ASSERT_EQ(vn_reg_readonly_begin(), 1);
    const int dispatched = vn_hook_dispatch(VN_HOOK_FRAME, nullptr);
    const int added = vn_hook_add(VN_HOOK_FRAME, Named, const_cast<char*>("inside"), 0, "m");
    vn_reg_readonly_end();
    vn_registry_reset();
    EXPECT_EQ(dispatched, -1);
    EXPECT_EQ(added, -1);
    EXPECT_TRUE(world_.log.empty());
}

// The two ways of sitting out are decided at different times. Whether an owner runs is settled for
// the handlers present at activation, while held owners are looked up at each dispatch.
TEST_F(HooksTest, OwnersThatDoNotRunOrAreHeldSitOut) {
    world_.inactive = {"vn_off"};
    world_.lists_offered = false;
    const int ids[] = {VN_HOOK_FRAME, VN_HOOK_SAVE_READ, VN_HOOK_NEW_GAME};
    for (int id : ids) {
        Add(id, "off", 0, "vn_off");
        Add(id, "held", 0, "vn_held");
        Add(id, "host", 0, nullptr);
    }
    vn_hooks_activate();
    // Added after start: stays active even for an owner that does not run.
    Add(VN_HOOK_FRAME, "off late", 0, "vn_off");
    // Set after activation on purpose: "held" is still left out of FRAME and SAVE_READ, which
    // shows that the answer is asked for at dispatch time.
    world_.held = {"vn_held"};

    struct Case {
        int id;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {VN_HOOK_FRAME, {"host", "off late"}},
        {VN_HOOK_SAVE_READ, {"host"}},
        {VN_HOOK_NEW_GAME, {"held", "host"}},  // a new game is what releases a held owner
    };
    for (const Case& c : cases) {
        world_.log.clear();
        vn_hook_dispatch(c.id, nullptr);
        // NEW_GAME logs host steps too, so only the names of handlers are kept for the comparison.
        std::vector<std::string> ran;
        for (const std::string& s : world_.log)
            if (s == "off" || s == "held" || s == "host" || s == "off late") ran.push_back(s);
        EXPECT_EQ(ran, c.ran) << c.id;
    }
}

TEST_F(HooksTest, HostStepsBeforeTheHandlers) {
    struct Case {
        int id;
        bool payload;
        bool stacks_running;
        bool lists_offered;
        std::vector<std::string> log;
    };
    // Reading a save needs a payload: the tail is read first, the parts that depend on loaded data
    // follow, and handlers see the finished state. On FRAME a running vn_stacks replaces the
    // legacy refill but not the extension refill, and without lists neither happens.
    const Case cases[] = {
        {VN_HOOK_SAVE_READ, true, false, false,
         {"read tail", "apply companion", "reload ledger", "reload shop", "reset policy", "reload profiles", "handler"}},
        {VN_HOOK_SAVE_READ, false, false, false, {"handler"}},
        {VN_HOOK_NEW_GAME, false, false, false,
         {"reset records", "reset companion", "reload shop", "reset policy", "handler"}},
        {VN_HOOK_FRAME, false, false, true, {"extension refill", "legacy refill", "handler"}},
        {VN_HOOK_FRAME, false, true, true, {"extension refill", "handler"}},
        {VN_HOOK_FRAME, false, false, false, {"handler"}},
        {VN_HOOK_SCENE_START, false, false, true, {"handler"}},
    };
    for (const Case& c : cases) {
        // Empties the handler table between cases. The recording operations from SetUp stay in
        // place, as the host steps logged in each case show.
        vn_hooks_reset();
        Add(c.id, "handler");
        vn_hooks_activate();
        world_.log.clear();
        world_.stacks_running = c.stacks_running;
        world_.lists_offered = c.lists_offered;
        uint8_t block[8192] = {};
        VnHookNewGame kind{VN_NEW_GAME_TITLE};
        void* payload = !c.payload ? nullptr : static_cast<void*>(block);
        // NEW_GAME gets its kind here even though its row says that there is no payload; that flag
        // only chooses whether the save block is passed.
        if (c.id == VN_HOOK_NEW_GAME) payload = &kind;
        vn_hook_dispatch(c.id, payload);
        EXPECT_EQ(world_.log, c.log) << c.id;
    }
}

// The FRAME step on the real game binding: the three lists offered to the
// stack refills, the bag cut to the current bag size (0 to 50), and nothing
// while the player is not free on the field.
TEST_F(HooksTest, FrameStepOffersTheBoundListsWhileThePlayerIsFree) {
    struct Case {
        int bag_limit;
        bool battle;
        bool menu;
        int expected_bag;  // -1: no refill at all
    };
    // A limit of 64 is cut to the 50 slots of the bag. A limit of 0 still leads to a refill, with
    // an empty bag beside the other two lists, whereas battle or an open menu prevents the refill
    // altogether.
    const Case cases[] = {{37, false, false, 37}, {50, false, false, 50}, {64, false, false, 50},
                          {0, false, false, 0},   {20, true, false, -1},  {20, false, true, -1}};
    static std::vector<std::vector<uint32_t>> seen;
    static std::vector<int16_t*> bags;
    for (const Case& c : cases) {
        gamedouble::GameDouble game;
        game.Loaded().BagLimit(c.bag_limit).Battle(c.battle).Menu(c.menu);
        vn_api_native_test_unbind();
        vn_registry_reset();
        ASSERT_EQ(vn_mod_bind_native(), 1);
        // Starts from the real operations and replaces only three of them, so the code that finds
        // the lists and checks whether the player is free is the one under test.
        VnHookHostOps ops = vn_hooks_default_ops();
        ops.mod_running = [](const char*) { return 0; };
        ops.extension_refill_stacks = [](int16_t** lists, const uint32_t* sizes) {
            seen.push_back({sizes[0], sizes[1], sizes[2]});
            bags.push_back(lists[0]);
        };
        ops.save_refill_legacy_stacks = [](int16_t**, const uint32_t* sizes) {
            seen.push_back({sizes[0], sizes[1], sizes[2]});
        };
        vn_hooks_set_host_ops(&ops);
        vn_hooks_activate();
        seen.clear();
        bags.clear();
        vn_hook_dispatch(VN_HOOK_FRAME, nullptr);
        if (c.expected_bag < 0) {
            EXPECT_TRUE(seen.empty()) << c.bag_limit;
        } else {
            const std::vector<uint32_t> sizes{static_cast<uint32_t>(c.expected_bag), 100, 82};
            // The companion file first, then (the stacked-items mod not
            // running) the host's stack record, on the same lists.
            EXPECT_EQ(seen, (std::vector<std::vector<uint32_t>>{sizes, sizes})) << c.bag_limit;
            // Only the extension refill stores a bag pointer, hence one entry here against two in
            // seen.
            ASSERT_EQ(bags.size(), 1u);
            EXPECT_EQ(bags[0], vn_api_native()->inventory->slots);
        }
        // Unbinds while this round's game double still exists; it is destroyed at the end of the
        // loop body.
        vn_api_native_test_unbind();
    }
}

// How much is undone depends on how far the save got. A refused begin runs no handler, a failed
// stage aborts the write, and a failed finish cancels the staged companion data. In each of these
// cases the error code replaces the handler's answer, so "no room" returns -2 although its handler
// would answer 1.
TEST_F(HooksTest, SaveWriteStepsAndFailures) {
    struct Case {
        const char* what;
        int begin, stage, finish;
        int handler_answer;
        int expected;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"saved, not handled", 0, 0, 0, 0, 0, {"begin", "handler", "ledger to save", "stage", "finish"}},
        {"saved, handled", 0, 0, 0, 1, 1, {"begin", "handler", "ledger to save", "stage", "finish"}},
        {"no room", -2, 0, 0, 1, -2, {"begin", "refusal -2"}},
        {"busy", -3, 0, 0, 0, -3, {"begin", "refusal -3"}},
        {"companion file not staged", 0, -1, 0, 1, -1,
         {"begin", "handler", "ledger to save", "stage", "abort",
          "toast Cannot save mod extension data; previous save kept"}},
        {"tail not written", 0, 0, -2, 1, -2,
         {"begin", "handler", "ledger to save", "stage", "finish", "cancel", "refusal -2"}},
    };
    for (const Case& c : cases) {
        vn_hooks_reset();
        static int answer;
        answer = c.handler_answer;
        ASSERT_EQ(vn_hook_add(VN_HOOK_SAVE_WRITE, [](void*, void*) {
            note("handler");
            return answer;
        }, nullptr, 0, "m"), 0);
        vn_hooks_activate();
        world_.log.clear();
        world_.begin_rc = c.begin;
        world_.stage_rc = c.stage;
        world_.finish_rc = c.finish;
        uint8_t block[8192] = {};
        EXPECT_EQ(vn_hook_dispatch(VN_HOOK_SAVE_WRITE, block), c.expected) << c.what;
        EXPECT_EQ(world_.log, c.log) << c.what;
        // Every path popped SAVE_WRITE: it can be dispatched again.
        world_.begin_rc = world_.stage_rc = world_.finish_rc = 0;
        // With the three steps succeeding again, the result is the handler's 0 or 1. A -1 would
        // mean that the id still counts as being dispatched.
        EXPECT_GE(vn_hook_dispatch(VN_HOOK_SAVE_WRITE, block), 0) << c.what;
    }
}

// Here the host acts after the handlers, since it must know whether one of them took the command.
// It then resets the records and dispatches NEW_GAME from inside this dispatch, which is allowed
// because the id differs.
TEST_F(HooksTest, UntakenCommand1117StartsAnExtraNewGame) {
    struct Case {
        int32_t command;
        int taken;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {VN_INV_COMMAND_NEW_GAME_EX, 0,
         {"command", "reset records", "reset companion", "reload shop", "reset policy", "new game 2"}},
        {VN_INV_COMMAND_NEW_GAME_EX, 1, {"command"}},
        {1116, 0, {"command"}},
    };
    for (const Case& c : cases) {
        vn_hooks_reset();
        static int taken;
        taken = c.taken;
        ASSERT_EQ(vn_hook_add(VN_HOOK_INV_COMMAND, [](void*, void*) {
            note("command");
            return taken;
        }, nullptr, 0, "m"), 0);
        ASSERT_EQ(vn_hook_add(VN_HOOK_NEW_GAME, [](void* ctx, void*) {
            note("new game " + std::to_string(static_cast<VnHookNewGame*>(ctx)->kind));
            return 0;
        }, nullptr, 0, "m"), 0);
        vn_hooks_activate();
        world_.log.clear();
        VnHookInvCommand cmd{c.command, 0, 0};
        EXPECT_EQ(vn_hook_dispatch(VN_HOOK_INV_COMMAND, &cmd), c.taken);
        EXPECT_EQ(world_.log, c.log) << c.command << " taken " << c.taken;
    }
}

// The script's command 1117 through the game's own dispatch: the host's extra
// new game (kind 2) comes first, inside the command's dispatch, then the
// game's new game+ runs and counts it.
TEST_F(HooksTest, ScriptCommand1117StartsTheExtraNewGameThenTheGamesOwn) {
    gamedouble::GameDouble game;
    game.SaveOnly();
    g_SaveRuntimeState.player.ilka.new_game_count = 4;
    ASSERT_EQ(vn_hook_add(VN_HOOK_INV_COMMAND, [](void* ctx, void*) {
        note("command " + std::to_string(static_cast<VnHookInvCommand*>(ctx)->command));
        return 0;
    }, nullptr, 0, "m"), 0);
    ASSERT_EQ(vn_hook_add(VN_HOOK_NEW_GAME, [](void* ctx, void*) {
        // Reading the counter inside the handler pins the order: it still sees 4, and the game's
        // own new game raises it to 5 afterwards.
        note("new game " + std::to_string(static_cast<VnHookNewGame*>(ctx)->kind) + " after " +
             std::to_string(g_SaveRuntimeState.player.ilka.new_game_count));
        return 0;
    }, nullptr, 0, "m"), 0);
    vn_hooks_activate();
    world_.log.clear();
    EXPECT_EQ(Inv_DispatchCommand(VN_INV_COMMAND_NEW_GAME_EX, 0, 0, nullptr), 0);
    EXPECT_EQ(world_.log, (std::vector<std::string>{"command 1117", "reset records", "reset companion", "reload shop",
                                                    "reset policy", "new game 2 after 4"}));
    EXPECT_EQ(g_SaveRuntimeState.player.ilka.new_game_count, 5);
}

TEST_F(HooksTest, OnlyAPositiveResultCountsAsHandled) {
    struct Case {
        int result;
        bool handled;
    };
    const Case cases[] = {{-3, false}, {-1, false}, {0, false}, {1, true}, {2, true}};
    // Refusals are negative and so also non-zero; a caller that tested the result for non-zero
    // would skip its own work after a refused dispatch.
    for (const Case& c : cases) EXPECT_EQ(vn_hook_handled(c.result), c.handled) << c.result;
}

// A script's item count dispatched from inside an ITEM_COUNT handler is a
// refused re-entry (-1): the game must then count itself instead of taking
// the refusal for a handler's answer.
TEST_F(HooksTest, RefusedItemCountStillCountsAtTheScriptSite) {
    static int32_t nested_count;
    nested_count = 12345;
    ASSERT_EQ(vn_hook_add(VN_HOOK_ITEM_COUNT, [](void*, void*) {
        int32_t item = 20;
        ScriptOperand ops[2] = {&item, &nested_count};
        // This call dispatches ITEM_COUNT while that id is still running, gets -1, and so lets the
        // game write its own count over the 12345.
        Script_CountItemsByValue(ops);
        // Claims the count without writing one, so the 777 set by the outer caller survives only
        // if the game leaves it alone.
        return 1;
    }, nullptr, 0, "m"), 0);
    vn_hooks_activate();
    int32_t item = 20, count = 777;
    ScriptOperand ops[2] = {&item, &count};
    Script_CountItemsByValue(ops);
    EXPECT_EQ(count, 777);        // the handler answered: the game did not count
    EXPECT_NE(nested_count, 12345);  // refused: the game counted
}

TEST_F(HooksTest, HandlerRunsUnderAHookCallRecordNamedForCrashReports) {
    static std::string seen;
    seen.clear();
    ASSERT_EQ(vn_hook_add(VN_HOOK_ITEM_COUNT, [](void*, void*) {
        static char text[4096];
        text[0] = '\0';
        // The description is taken from inside the handler, while its call record is still in
        // place. The buffer is emptied first, so a call that writes nothing leaves no old text to
        // match.
        vn_mod_crash_describe(text, sizeof text, 1);
        seen = text;
        return 0;
    }, nullptr, 0, "vn_tester"), 0);
    vn_hooks_activate();
    vn_hook_dispatch(VN_HOOK_ITEM_COUNT, nullptr);
    EXPECT_NE(seen.find("(vn_tester): hook item count"), std::string::npos) << seen;
    EXPECT_STREQ(vn_hook_crash_name(VN_HOOK_FRAME), "frame");
    // Not every hook has a name for crash reports. A hook without one and an id past the end both
    // give "?", so the result can be printed without a null check.
    EXPECT_STREQ(vn_hook_crash_name(VN_HOOK_SPELL), "?");
    EXPECT_STREQ(vn_hook_crash_name(VN_HOOK_DISC_READ), "disc read");
    EXPECT_STREQ(vn_hook_crash_name(VN_HOOK_COUNT + 63), "?");
}

}  // namespace
