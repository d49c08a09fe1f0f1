// The harness state line of a busy field: 14 actors (the whole pool), each
// with its share of the 72 script threads on its task list. Standard output
// goes to /dev/null while the benchmark runs. Goal: at most 1 ms a line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/harness.h"
#include "script/script.h"

namespace {

void BM_StateLine(benchmark::State& state) {
    static FieldActor actors[kEntityPoolSize];
    static ScriptNode nodes[kScriptNodeCount];
    for (int i = 0; i < kEntityPoolSize; ++i) {
        actors[i] = {};
        actors[i].type_id = static_cast<uint8_t>(i);
        actors[i].pos_x = i * 65536;
        for (int k = 0; k < 56; ++k) actors[i].scriptLocals[k] = static_cast<uint32_t>(i * 1000 + k);
        actors[i].next = i + 1 < kEntityPoolSize ? &actors[i + 1] : nullptr;
    }
    // 72 threads spread over the actors' task lists in runs of five or six.
    for (int k = 0; k < kScriptNodeCount; ++k) {
        nodes[k] = {};
        nodes[k].trigger_value = k;
        const int owner = k % kEntityPoolSize;
        nodes[k].next = actors[owner].script_node_lists[1];
        actors[owner].script_node_lists[1] = &nodes[k];
    }
    g_FieldActorListHead = &actors[0];
    g_PlayerEntity = &actors[0];
    for (int v = 0; v < kScriptVariableCount; ++v) g_ScriptVariableBank[v] = static_cast<uint32_t>(v * 7919);

    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    for (auto _ : state) Boot_PrintHostState("control");
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(null);
    close(saved);
    g_FieldActorListHead = nullptr;
    g_PlayerEntity = nullptr;
}
BENCHMARK(BM_StateLine)->Unit(benchmark::kMicrosecond);

}  // namespace
