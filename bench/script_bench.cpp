// Interpreter speed: instructions per second of a tight loop (an expression,
// a conditional branch back) run by one actor's thread. A thread that runs
// kScriptThreadFrameBudget instructions without yielding is taken as stuck,
// so the loop yields after every kInner turns, as a long script loop in a
// room would, and the thread is visited again until the count is reached.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "entity/entity.h"
#include "script/script.h"

namespace {

uint32_t Header(uint32_t opcode, uint32_t count, uint32_t modes) { return opcode | count << 13 | modes << 17; }

// Operand modes: 0 the word itself, 1 an actor local.
constexpr uint32_t kImmediate = 0, kLocal = 1;
uint32_t Modes(uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) { return a | b << 3 | c << 6 | d << 9; }

constexpr int64_t kInner = 1000;  // turns between yields: 3003 instructions
static_assert(3 * kInner + 3 < kScriptThreadFrameBudget);

void BM_ScriptTightLoop(benchmark::State& state) {
    const int64_t iterations = state.range(0);
    if (iterations % kInner != 0) {
        state.SkipWithError("the count must be a multiple of the turns between yields");
        return;
    }
    // loop: local0 += 1; local1 += 1; if local1 != kInner jump to loop;
    //       local1 = 0; yield until the next visit; if local0 != count jump to
    //       loop; wait for good.
    // Jump targets are in halfwords from the script's start.
    std::vector<uint32_t> block = {
        0, 1, 12,
        Header(9, 4, Modes(kImmediate, kLocal, kLocal, kImmediate)), 0, 0, 0, 0, 1,
        Header(9, 4, Modes(kImmediate, kLocal, kLocal, kImmediate)), 0, 0, 1, 1, 1,
        Header(29, 3, Modes(kLocal, kImmediate, kImmediate)), 0, 1, static_cast<uint32_t>(kInner), 0,
        Header(9, 4, Modes(kImmediate, kLocal, kImmediate, kImmediate)), 0, 19, 1, 0, 0,
        Header(2, 1, Modes(kImmediate)), 0, 1,
        Header(29, 3, Modes(kLocal, kImmediate, kImmediate)), 0, 0, static_cast<uint32_t>(iterations), 0,
        Header(2, 1, Modes(kImmediate)), 0, 0,
        0,
    };
    block[0] = static_cast<uint32_t>((block.size() - 1) * 4);
    Script_InitNodePool();
    Script_InitNodeFreeList();
    RelocBlock* reloc = Script_RelocBlock(block.data(), block.size() * 4);
    FieldActor actor{};
    actor.script_base = reloc->offsets[0];
    const int64_t visits = iterations / kInner;
    for (auto _ : state) {
        actor.scriptLocals[0] = 0;
        actor.scriptLocals[1] = 0;
        Script_InitNodeFreeList();
        actor.script_node_lists[2] = Script_AllocNode(reinterpret_cast<uint32_t*>(actor.script_base), nullptr);
        for (int64_t v = 0; v < visits; ++v) Entity_DispatchCallbacks(&actor);
        if (actor.scriptLocals[0] != iterations) {
            state.SkipWithError("the loop did not count to the end");
            break;
        }
        benchmark::DoNotOptimize(actor.scriptLocals[0]);
    }
    // Each visit runs kInner turns of three instructions and the reset and
    // yield; every visit after the first starts with the outer branch.
    state.SetItemsProcessed(state.iterations() * (visits * (3 * kInner + 2) + (visits - 1)));
    Script_InitNodePool();
}
BENCHMARK(BM_ScriptTightLoop)->Arg(100000);

}  // namespace
