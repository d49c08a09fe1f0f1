// Interpreter speed: instructions per second of a tight loop (an expression,
// a conditional branch back) run by one actor's thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "entity/entity.h"
#include "script/script.h"

namespace {

uint32_t Header(uint32_t opcode, uint32_t count, uint32_t modes) { return opcode | count << 13 | modes << 17; }

void BM_ScriptTightLoop(benchmark::State& state) {
    const int64_t iterations = state.range(0);
    // local0 += 1; if local0 != limit jump to the start; wait for good.
    std::vector<uint32_t> block = {
        0, 1, 12,
        Header(9, 4, 0 | 1 << 3 | 1 << 6 | 0 << 9), 0, 0, 0, 0, 1,
        Header(29, 3, 1 | 0 << 3 | 0 << 6), 0, 0, static_cast<uint32_t>(iterations), 0,
        Header(2, 1, 0), 0, 0,
        0,
    };
    block[0] = static_cast<uint32_t>((block.size() - 1) * 4);
    Script_InitNodePool();
    Script_InitNodeFreeList();
    RelocBlock* reloc = Script_RelocBlock(block.data(), block.size() * 4);
    FieldActor actor{};
    actor.script_base = reloc->offsets[0];
    for (auto _ : state) {
        actor.scriptLocals[0] = 0;
        Script_InitNodeFreeList();
        actor.script_node_lists[2] = Script_AllocNode(reinterpret_cast<uint32_t*>(actor.script_base), nullptr);
        Entity_DispatchCallbacks(&actor);
        benchmark::DoNotOptimize(actor.scriptLocals[0]);
    }
    state.SetItemsProcessed(state.iterations() * (2 * iterations + 1));
    Script_InitNodePool();
}
BENCHMARK(BM_ScriptTightLoop)->Arg(100000);

}  // namespace
