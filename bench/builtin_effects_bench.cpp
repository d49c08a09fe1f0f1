// The battle's built-in effects all at once: the 23 task programs (85-107)
// and the 8 object-script classes (0-7), owned by the player, the burst
// classes aimed at seven targets, each class fired every 20 frames. The
// field frame runs at most 11 primary processes, so the 31 effects run as
// three groups of at most 11 side by side in the same measured frame, each
// group in its own process banks; a frame is one draw and one update pass of
// all three. The update and draw together must take at most 2 % of the
// console's 33.4 ms field frame (668 us).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "field_frame_goal.h"
#include "battle/battle.h"
#include "battle/battle_records.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fieldfx/effect_draw.h"
#include "fieldfx/fieldfx.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "pm/process_manager.h"
#include "render/camera.h"
#include "render/render_object.h"

namespace {

constexpr double kGoalPercent = 2.0;
constexpr int kOrderingEntries = 4096;
constexpr size_t kPacketBufferBytes = 57344;
constexpr int kJoints = 30;
constexpr int kTargets = 7;
constexpr int kGroups = 3;
constexpr int kEffects = 31;
// Frames a round of effects runs before it starts again: all 31 are alive
// through the first 24 frames (the first programs end soon after).
constexpr int kRoundFrames = 24;
constexpr int kFireEvery = 20;

struct Actor {
    FieldActor actor{};
    FieldActorState state{};
    RenderObjectHeader header{};
    std::vector<RenderMatrix> joints;

    void Build(int count, int32_t x, int32_t y, int32_t z) {
        header.part_count = uint8_t(count);
        joints.assign(size_t(count), RenderMatrix{});
        for (int j = 0; j < count; ++j) {
            GteMatrix m{};
            const GteShortVector turn{int16_t(100 * j), int16_t(300 * j), 0, 0};
            RotMatrixYXZ(&turn, &m);
            std::memcpy(joints[size_t(j)].rotation, m.m, sizeof m.m);
            joints[size_t(j)].translation[0] = x + 40 * j - 600;
            joints[size_t(j)].translation[1] = y - 300 - 25 * j;
            joints[size_t(j)].translation[2] = z + 30 * j;
        }
        actor.render_object.header = &header;
        actor.render_object.matrices = joints.data();
        actor.render_object.target_x = int16_t(x);
        actor.render_object.target_y = int16_t(y - 400);
        actor.render_object.target_z = int16_t(z);
        actor.pos_x = x * 65536;
        actor.pos_y = y * 65536;
        actor.pos_z = z * 65536;
    }
};

Actor g_player;
Actor g_enemies[kTargets];
BattleAction g_action;
Combatant g_combatant;
FieldActor* g_targetList[8];
PmSlotBanks g_banks[kGroups];
GteMatrix g_view;
int32_t g_distance = 256;
std::vector<OT_TYPE> g_ordering(kOrderingEntries);
std::vector<uint8_t> g_packets(kPacketBufferBytes);
std::vector<uint32_t> g_group[kGroups];    // the classes each group starts
std::vector<int32_t> g_slots[kGroups];     // their process slots, by class

void SetUpWorld() {
    g_action.actionCode = 3;
    g_combatant.action = &g_action;
    g_player.Build(kJoints, 0, 0, 2400);
    g_player.actor.state = reinterpret_cast<FieldActorState*>(&g_combatant);
    g_PlayerEntity = &g_player.actor;
    g_RoomFloorY = 0;
    for (int t = 0; t < kTargets; ++t) {
        g_enemies[t].Build(8, -2400 + 800 * t, 0, 3000);
        g_enemies[t].state.control10 = 1;
        g_enemies[t].actor.state = &g_enemies[t].state;
        g_targetList[t] = &g_enemies[t].actor;
    }
    g_targetList[kTargets] = nullptr;

    g_GameState.render_buffers.ordering[0] = g_ordering.data();
    g_GameState.render_buffers.animation[0] = g_packets.data();
    g_ActiveDrawSlot = 0;
    g_view = {};
    g_view.m[0][0] = g_view.m[1][1] = g_view.m[2][2] = 4096;
    g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&g_view);
    g_GeomScroll.position.projectionDistance = &g_distance;
    g_GeomScroll.position.screenOffsetX = 160;
    g_GeomScroll.position.screenOffsetY = 120;
    SetGeomScreen(g_distance);
    SetGeomOffset(160, 120);
    // A depth cue under which sprites project, and the average-depth factors
    // models sort by, as the field sets them.
    Lumo_GteCtrlWrite(27, 0);
    Lumo_GteCtrlWrite(28, 0x01000000);
    Lumo_GteCtrlWrite(29, 0x155);
    Lumo_GteCtrlWrite(30, 0x100);
    g_PmTables.handlers = g_PmCmdHandlerArray;

    for (uint32_t id = 0; id < 8; ++id) g_group[0].push_back(id);
    for (uint32_t id = 85; id <= 87; ++id) g_group[0].push_back(id);
    for (uint32_t id = 88; id <= 98; ++id) g_group[1].push_back(id);
    for (uint32_t id = 99; id <= 107; ++id) g_group[2].push_back(id);
}

// The process manager runs the slots its tables point at.
void UseGroup(int g) {
    g_GameState.scene_process_slots = &g_banks[g];
    g_PmTables.primary = g_banks[g].primary;
    g_PmTables.secondary = g_banks[g].secondary;
}

// Fresh banks for every group with all of its effects started.
void StartRound() {
    for (int g = 0; g < kGroups; ++g) {
        UseGroup(g);
        g_GameStateBlock.flags &= ~GSB_PROCESSES_READY;
        Pm_InitScene();
        g_slots[g].clear();
        for (uint32_t id : g_group[g]) {
            const int32_t slot = Scene_LoadRoomAssets(id, &g_player.actor);
            g_slots[g].push_back(slot);
            if (slot < 0) continue;
            if (id >= uint32_t(kPmTaskClass)) {
                Pm_SendCmd(slot, 0, 0, 0, 0, 0);
            } else if (id != 7) {
                Pm_SendCmd(slot, 0, 1, reinterpret_cast<intptr_t>(g_targetList), 0, 0);
            }
        }
    }
}

// Whether every effect of the round has a process.
bool AllStarted() {
    for (int g = 0; g < kGroups; ++g)
        for (int32_t slot : g_slots[g])
            if (slot < 0) return false;
    return true;
}

// Effects whose process is still running.
int LiveEffects() {
    int live = 0;
    for (int g = 0; g < kGroups; ++g) {
        UseGroup(g);
        for (int32_t slot : g_slots[g]) live += Pm_SlotHeader(slot)->state != PM_STATE_FREE ? 1 : 0;
    }
    return live;
}

// Every burst and glow class fires again on the frames it is due.
void Fire(int frame) {
    if (frame % kFireEvery != 0) return;
    for (int g = 0; g < kGroups; ++g) {
        UseGroup(g);
        for (size_t i = 0; i < g_group[g].size(); ++i) {
            const uint32_t id = g_group[g][i];
            if (id < 7 && g_slots[g][i] >= 0) Pm_SendCmd(g_slots[g][i], 0, 0, 1, 0, 0);
        }
    }
}

void Frame() {
    for (int g = 0; g < kGroups; ++g) {
        UseGroup(g);
        Pm_RunPrimary();
    }
}

void BM_AllBuiltinEffects(benchmark::State& state) {
    SetUpWorld();
    Lumo_Srand(1);
    using Clock = std::chrono::steady_clock;
    Clock::duration elapsed{};
    int64_t frames = 0;
    int frame = kRoundFrames;
    for (auto _ : state) {
        if (frame == kRoundFrames) {
            StartRound();
            frame = 0;
            if (!AllStarted()) {
                state.SkipWithError("an effect did not start");
                return;
            }
        }
        Fire(frame);
        ClearOTagR(g_ordering.data(), kOrderingEntries);
        g_DrawPacketOffset = 0;
        const auto t0 = Clock::now();
        Frame();
        elapsed += Clock::now() - t0;
        if (frame == kRoundFrames - 1 && LiveEffects() != kEffects) {
            state.SkipWithError("an effect ended before the round did");
            return;
        }
        ++frame;
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count() / double(frames);
    ReportFieldFrameShare(state, seconds, kGoalPercent);
}
BENCHMARK(BM_AllBuiltinEffects)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
