// The field engine's frame update of a full room: 14 actors (the pool), the
// 72 script threads running five instructions each a frame, and the contact
// pass over every pair (91), with the renderer's services doing nothing. The
// goal: at most 33 us a frame in a release build, a thousandth of the
// console's field frame (29.97 a second).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "script/script.h"

namespace {

uint32_t Header(uint32_t opcode, uint32_t count, uint32_t modes) { return opcode | count << 13 | modes << 17; }

// Every type's script: local0 = local0 + 1, local1 = local0 x 3,
// local2 = local1, wait one frame, jump back to the start: five instructions
// a frame once it runs round.
std::vector<uint32_t> TaskBlock() {
    constexpr uint32_t kTypes = kActorTypeCount;
    std::vector<uint32_t> words(2 + kTypes, 0);
    words[1] = kTypes;
    const uint32_t script = static_cast<uint32_t>(words.size() * 4);
    const uint32_t loop[] = {
        Header(9, 4, 0 | 1 << 3 | 1 << 6 | 0 << 9), 0, 0, 0, 0, 1,   // local0 = local0 + 1
        Header(9, 4, 0 | 1 << 3 | 1 << 6 | 0 << 9), 0, 15, 1, 0, 3,  // local1 = local0 x 3
        Header(10, 2, 1 | 1 << 3), 0, 2, 1,                          // local2 = local1
        Header(2, 1, 0), 0, 1,                                       // wait one frame
        Header(0, 1, 0), 0, 0,                                       // jump to the start
    };
    words.insert(words.end(), std::begin(loop), std::end(loop));
    for (uint32_t t = 0; t < kTypes; ++t) words[2 + t] = script;
    words[0] = static_cast<uint32_t>(words.size() * 4);
    words.push_back(0);  // empty spawn list
    return words;
}

void BM_EntityFrameUpdate(benchmark::State& state) {
    std::vector<uint32_t> block = TaskBlock();
    Script_InitNodePool();
    Script_InitNodeFreeList();
    Entity_ResetAllPools();
    Entity_InitFreePool();
    g_GameStateBlock = {};
    g_GameState.flags = 0;
    Script_RelocBlock(block.data(), block.size() * 4);

    // 14 actors without a model that take part in contacts, 30 units apart
    // so that no pair touches, and 58 more threads spread over them.
    for (int i = 0; i < kEntityPoolSize; ++i) {
        const uint8_t descriptor[2] = {static_cast<uint8_t>(1 + i % (kActorTypeCount - 1)), static_cast<uint8_t>(i)};
        FieldActor* a = Scene_LoadMap(descriptor, nullptr, 1);
        a->flags &= ~ACTOR_NO_CONTACTS;
        a->pos_x = (30 * i) << 16;
    }
    int threads = kEntityPoolSize;
    for (FieldActor* a = g_FieldActorListHead; threads < kScriptNodeCount; a = a->next ? a->next : g_FieldActorListHead) {
        Script_AllocNode(reinterpret_cast<uint32_t*>(a->script_base), a->script_node_lists[2]);
        ++threads;
    }
    for (auto _ : state) Entity_FrameUpdate();
    state.SetItemsProcessed(state.iterations() * kScriptNodeCount * 5);
    state.counters["live_actors"] = g_EntityFreePoolCount;
    // Every thread adds 1 to its actor's local 0 each frame: 72 a frame.
    double runs = 0;
    for (const FieldActor* a = g_FieldActorListHead; a; a = a->next) runs += a->scriptLocals[0];
    state.counters["thread_runs_per_frame"] = runs / static_cast<double>(state.iterations());
    Script_InitNodePool();
    Entity_InitFreePool();
}
BENCHMARK(BM_EntityFrameUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
