// The field effects' two runtimes under load, through the process manager as
// the field frame runs them: one draw and one update pass of 11 task owners,
// each with 8 live tasks holding 32 live particles, and one of 11 object-script
// effects with 64 live slots each. Every callback and handler counts, so the
// work measured is the runtime's own walk plus one call per record.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/object_script.h"
#include "fieldfx/task_runtime.h"
#include "pm/process_manager.h"

namespace {

constexpr double kFieldFrameSeconds = 33.4e-3;
constexpr double kGoalPercent = 0.3;
constexpr int kOwners = kPmPrimarySlots;
constexpr int kTasks = 8;
constexpr int kParticles = 32;
constexpr int kParticleBytes = 8;
constexpr int kObjectSlots = 64;
constexpr uint16_t kSlotBytes = 32;  // 64 x 32 fits the 2060-byte ring

uint64_t g_calls;

PmSlotBanks g_banks;

void PrepareProcesses() {
    g_GameState.scene_process_slots = &g_banks;
    g_GameStateBlock.flags &= ~GSB_PROCESSES_READY;
    Pm_InitScene();
}

// Runs the processes' frames: the first starts everything, the second counts
// the calls a frame makes (which must be `expected`), then each benchmark
// iteration is one frame. Reports the time a frame took, its share of the
// console's field frame and the ratio to the goal (at most 1 meets it).
void RunFrames(benchmark::State& state, uint64_t expected, const char* calls_name) {
    Pm_RunPrimary();
    g_calls = 0;
    Pm_RunPrimary();
    if (g_calls != expected) {
        char message[96];
        std::snprintf(message, sizeof message, "%llu calls a frame, not %llu", static_cast<unsigned long long>(g_calls),
                      static_cast<unsigned long long>(expected));
        state.SkipWithError(message);
        return;
    }
    std::chrono::steady_clock::duration elapsed{};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Pm_RunPrimary();
        elapsed += std::chrono::steady_clock::now() - t0;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count() / double(state.iterations());
    const double goal_seconds = kGoalPercent / 100 * kFieldFrameSeconds;
    state.counters[calls_name] = double(expected);
    state.counters["ratio_to_goal"] = seconds / goal_seconds;
    char label[128];
    std::snprintf(label, sizeof label, "%.2f us a frame, %.4f %% of the 33.4 ms field frame (goal %g %%: ratio %.3f)",
                  seconds * 1e6, 100 * seconds / kFieldFrameSeconds, kGoalPercent, seconds / goal_seconds);
    state.SetLabel(label);
}

// ---- Task owners ----

int32_t Particle(int32_t, void*, intptr_t) {
    ++g_calls;
    return 0;
}

int32_t Task(int32_t mode, void*, intptr_t, int32_t) {
    ++g_calls;
    if (mode != FIELDFX_TASK_CREATE) return 0;
    FieldFxCallbackList* list = nullptr;
    const int32_t bytes = FieldFx_AllocCallbackList(&list, 0, kParticleBytes, kParticles, Particle);
    if (bytes < 0) return -1;
    for (int i = 0; i < kParticles; ++i) FieldFx_AcquireCallbackSlot(list);
    return bytes;
}

// Spawns the eight tasks, then waits for a variable nobody sets.
constexpr uint16_t kTaskScript[] = {
    FIELDFX_OP_SPAWN, 0, 0, FIELDFX_OP_SPAWN, 1, 0, FIELDFX_OP_SPAWN, 2, 0, FIELDFX_OP_SPAWN, 3, 0,
    FIELDFX_OP_SPAWN, 4, 0, FIELDFX_OP_SPAWN, 5, 0, FIELDFX_OP_SPAWN, 6, 0, FIELDFX_OP_SPAWN, 7, 0,
    FIELDFX_OP_WAIT,  0, 1,
};

constexpr FieldFxTaskProgram kTaskProgram = {
    {{Task, Task, Task, Task, Task, Task, Task, Task}, {16, 16, 16, 16, 16, 16, 16, 16}},
    nullptr,
    kTaskScript,
};

constexpr int kTaskProgramIndex = 30;  // the first room-bound entry: class 115

void BM_TaskOwners(benchmark::State& state) {
    PrepareProcesses();
    const FieldFxTaskProgram* saved = g_FieldFxTaskPrograms[kTaskProgramIndex];
    g_FieldFxTaskPrograms[kTaskProgramIndex] = &kTaskProgram;
    for (int i = 0; i < kOwners; ++i) {
        if (Scene_LoadRoomAssets(kPmTaskClass + kTaskProgramIndex, nullptr) < 0) {
            state.SkipWithError("a task owner did not start");
            return;
        }
    }
    RunFrames(state, uint64_t(kOwners) * kTasks * (2 + 2 * kParticles), "callbacks_per_frame");
    Pm_StopAllBoth();
    g_FieldFxTaskPrograms[kTaskProgramIndex] = saved;
}
BENCHMARK(BM_TaskOwners)->Unit(benchmark::kMicrosecond);

// ---- Object-script effects ----

int32_t Handler(FieldFxObject*, FieldFxSlot*, void*) {
    ++g_calls;
    return 0;
}

constexpr FieldFxHandler kHandlers[] = {Handler};
constexpr uint16_t kSizes[] = {kSlotBytes, 0xFFFF};

// 64 starts, then a wait that loops on itself.
struct ObjectScript {
    uint32_t words[kObjectSlots + 2];
    constexpr ObjectScript() : words() {
        for (int i = 0; i < kObjectSlots; ++i) words[i] = 0x00010000u;
        words[kObjectSlots] = 0x00027FFFu;
        words[kObjectSlots + 1] = 0x30FE0000u;  // back to the wait
    }
};
constexpr ObjectScript kObjectScript;

void Initialize(PmSlotHeader* slot) {
    auto* object = reinterpret_cast<FieldFxObject*>(slot);
    *FieldFx_GetSlot(object) = kObjectScript.words;
    object->command_count = kObjectSlots + 2;
}
int32_t Draw(PmSlotHeader* slot) { return FieldFx_Register(reinterpret_cast<FieldFxObject*>(slot), kHandlers); }
int32_t Execute(PmSlotHeader* slot) {
    auto* object = reinterpret_cast<FieldFxObject*>(slot);
    const int32_t r = FieldFx_UpdateSlots(object, kHandlers) | FieldFx_RunScript(object, kHandlers, kSizes);
    if (r == -1) slot->state = PM_STATE_END_REQUESTED;
    return 0;
}
int32_t Stop(PmSlotHeader* slot) {
    slot->state = PM_STATE_END_REQUESTED;
    return 0;
}
const PmCommand kObjectClass = {nullptr, Initialize, nullptr, Draw, Execute, Stop, nullptr};
constexpr int kObjectClassId = 8;  // the first room-bound class

void BM_ObjectEffects(benchmark::State& state) {
    PrepareProcesses();
    static FieldActorState owner_state{};
    static FieldActor owner{};
    owner_state.control10 = 1;  // an active battle actor: slots may start
    owner.state = &owner_state;
    const PmCommand* saved = g_PmCmdHandlerArray[kObjectClassId];
    g_PmCmdHandlerArray[kObjectClassId] = &kObjectClass;
    for (int i = 0; i < kOwners; ++i) {
        if (Scene_LoadRoomAssets(kObjectClassId, &owner) < 0) {
            state.SkipWithError("an effect did not start");
            return;
        }
    }
    RunFrames(state, uint64_t(kOwners) * kObjectSlots * 2, "handler_calls_per_frame");
    Pm_StopAllBoth();
    g_PmCmdHandlerArray[kObjectClassId] = saved;
}
BENCHMARK(BM_ObjectEffects)->Unit(benchmark::kMicrosecond);

}  // namespace
