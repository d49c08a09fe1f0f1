// Cost of the hook dispatch against calling the same handlers straight
// through function pointers, with the built-in system's 142 handlers in the
// table: FRAME (16 handlers, dispatched every frame) should stay within 2x
// the direct calls, TEXT_LETTER (one handler, dispatched for every letter)
// within 10x. A dispatch must not allocate.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "host/vn_hooks.h"

namespace {

std::atomic<long> g_allocations{0};

// The handler count of every hook as the built-in mods and host modules
// register them, by priority.
struct HookHandlers {
    int id;
    std::vector<int> priorities;
};
const std::vector<HookHandlers>& BuiltInTable() {
    static const std::vector<HookHandlers> table = {
        {VN_HOOK_SCENE_START, {-100, 0, 0, 0, 0, 0, 0, 0}},
        {VN_HOOK_FRAME, {-1000, 0, 0, 0, 0, 0, 0, 0, 100, 100, 100, 100, 100, 100, 100, 150}},
        {VN_HOOK_BATTLE_UPDATE, {0, 100, 100, 100, 100}},
        {VN_HOOK_ENEMY_HIT, {0}},
        {VN_HOOK_SPELL, {0, 0}},
        {VN_HOOK_HELP_TEXT, {0, 0, 0, 0, 100, 100, 100, 100, 100}},
        {VN_HOOK_BATTLE_REWARDS, {-100, 0, 100}},
        {VN_HOOK_INV_COMMAND, {0, 0, 0}},
        {VN_HOOK_ITEM_ADD, {0, 100, 110}},
        {VN_HOOK_STEAL, {0}},
        {VN_HOOK_SAVE_WRITE, {-100, 0, 0, 0, 0}},
        {VN_HOOK_SAVE_READ, {-100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100}},
        {VN_HOOK_ITEM_COUNT, {0, 0, 0}},
        {VN_HOOK_SLOT_ROW, {0, 0}},
        {VN_HOOK_TOOL_TRANSFER, {0}},
        {VN_HOOK_PAD_READ, {0}},
        {VN_HOOK_LIST_ROWS, {-100, 0}},
        {VN_HOOK_MAIN_MENU_ACTION, {0}},
        {VN_HOOK_SCRIPT_RANDOM, {0}},
        {VN_HOOK_PLAYER_MOVE, {0}},
        {VN_HOOK_PAD_MAP, {0}},
        {VN_HOOK_ACTOR_STEP, {0, 100}},
        {VN_HOOK_ITEM_USE, {0, 0}},
        {VN_HOOK_TEXT_LOOKUP, {-100, 100, 100}},
        {VN_HOOK_INVENTORY_SORTED, {0}},
        {VN_HOOK_INVENTORY_HEADER, {0}},
        {VN_HOOK_EQUIP_EFFECT, {0}},
        {VN_HOOK_TEXTBOXES, {-100, 0, 0}},
        {VN_HOOK_ITEM_ACTIONS, {0, 0}},
        {VN_HOOK_MAIN_MENU_ICON, {0}},
        {VN_HOOK_ENEMY_HIT_END, {0, 100}},
        {VN_HOOK_PLAYER_BANK, {0, 100}},
        {VN_HOOK_INVENTORY_ROW, {0}},
        {VN_HOOK_POWER_AVAILABLE, {0}},
        {VN_HOOK_POWER_COST, {0}},
        {VN_HOOK_PLAYER_ROWS, {0}},
        {VN_HOOK_PLAYER_TEXTURES, {0}},
        {VN_HOOK_FRAME_DRAWN, {0, 0}},
        {VN_HOOK_NEW_GAME, {-100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100}},
        {VN_HOOK_TEXT_PAGE, {-200, -200, -100, 200}},
        {VN_HOOK_TIM_UPLOAD, {0}},
        {VN_HOOK_TEXT_GLYPH, {0}},
        {VN_HOOK_ITEM_REMOVE, {0}},
        {VN_HOOK_INVENTORY_REBUILD, {0}},
        {VN_HOOK_STORAGE_TRANSFER, {0}},
        {VN_HOOK_SLOT_DRAWN, {0}},
        {VN_HOOK_EQUIPMENT_GUARD, {-100}},
        {VN_HOOK_TITLE_FRAME, {0}},
        {VN_HOOK_TEXT_STRETCH, {0}},
        {VN_HOOK_TEXT_LETTER, {0}},
        {VN_HOOK_TEXT_SCRIPT, {0}},
        {VN_HOOK_DISC_READ, {0}},
    };
    return table;
}

// A handler with a little work that cannot be folded away.
int Handler(void* ctx, void* user) {
    auto* counter = static_cast<uint32_t*>(user);
    *counter = *counter * 1664525u + 1013904223u + (ctx ? 1u : 0u);
    return 0;
}

struct Direct {
    VnHookFn fn;
    void* user;
};

uint32_t g_counters[VN_MAX_HANDLERS];
std::vector<Direct> g_direct[VN_HOOK_COUNT];

// Owners taken in turn, so that the owner checks see different mods.
constexpr const char* kOwners[] = {"vn_qol",        "vn_rebalance", "vn_economy", "vn_rewards", "vn_catalog",
                                   "vn_shops",      "vn_collection", "vn_wardrobe", "vn_stacks", "vn_warp",
                                   "vn_quicksave",  "vn_cheats",    "vn_phone",   "vn_lang",    "host"};

// Registers the built-in table once, hooks interleaved as the mods start,
// and starts dispatching.
void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    vn_hooks_reset();
    const auto& table = BuiltInTable();
    int n = 0;
    for (size_t round = 0;; ++round) {
        bool any = false;
        for (const HookHandlers& h : table) {
            if (round >= h.priorities.size()) continue;
            any = true;
            void* user = &g_counters[n];
            const char* owner = kOwners[n % (sizeof kOwners / sizeof kOwners[0])];
            ++n;
            if (vn_hook_add(h.id, Handler, user, h.priorities[round], owner) != 0) std::abort();
            g_direct[h.id].push_back({Handler, user});
        }
        if (!any) break;
    }
    if (n != 142 || g_direct[VN_HOOK_FRAME].size() != 16) std::abort();
    vn_hooks_activate();
}

// The direct calls go through a table the compiler cannot see into.
__attribute__((noinline)) int CallDirect(const Direct* d, size_t n, void* ctx) {
    int result = 0;
    for (size_t i = 0; i < n; ++i)
        if (d[i].fn(ctx, d[i].user)) result = 1;
    return result;
}

template <typename F>
double NanosPerCall(F&& f, int calls) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
}

// Dispatch and direct calls of one hook, timed in the same run; reports both
// costs, their ratio and the allocations per dispatch.
void Compare(benchmark::State& state, int id, void* ctx) {
    Setup();
    const std::vector<Direct>& direct = g_direct[id];
    constexpr int kCalls = 20000;
    double dispatch_ns = 0, direct_ns = 0;
    long allocations = 0, dispatches = 0;
    for (auto _ : state) {
        const long before = g_allocations.load();
        dispatch_ns += NanosPerCall([&] { benchmark::DoNotOptimize(vn_hook_dispatch(id, ctx)); }, kCalls);
        allocations += g_allocations.load() - before;
        dispatches += kCalls;
        direct_ns += NanosPerCall([&] { benchmark::DoNotOptimize(CallDirect(direct.data(), direct.size(), ctx)); },
                                  kCalls);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["dispatch_ns"] = dispatch_ns / runs;
    state.counters["direct_ns"] = direct_ns / runs;
    state.counters["ratio"] = dispatch_ns / direct_ns;
    state.counters["allocs_per_dispatch"] = static_cast<double>(allocations) / static_cast<double>(dispatches);
}

void BM_FrameDispatchVsDirect(benchmark::State& state) { Compare(state, VN_HOOK_FRAME, nullptr); }
BENCHMARK(BM_FrameDispatchVsDirect)->Iterations(50);

void BM_TextLetterDispatchVsDirect(benchmark::State& state) {
    VnHookTextLetter letter{};
    letter.letter = 'A';
    Compare(state, VN_HOOK_TEXT_LETTER, &letter);
}
BENCHMARK(BM_TextLetterDispatchVsDirect)->Iterations(50);

}  // namespace

// Counts every allocation of the program, so that a dispatch that allocates
// shows in the report. The replacement pair uses malloc and free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
