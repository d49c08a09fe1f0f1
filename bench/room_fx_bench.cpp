// The room effect classes at their busiest: a drop field raining its three
// columns, a second one whose released column has splashed into a live ember
// ring, a glow orb fan and a twelve-element line, owned by one enemy, all in
// the same frame. Each round starts the four classes afresh and runs them,
// untimed, to the frame in which together they keep the most slots live;
// that frame's draw and update passes are timed. They must take at most 1 %
// of the console's 33.4 ms field frame (334 us).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/collision.h"
#include "fieldfx/fieldfx.h"
#include "fieldfx/fieldfx_types.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "libetc/libetc.h"
#include "pm/process_manager.h"
#include "render/camera.h"
#include "render/render_object.h"
#include "room_lib/room_lib.h"

namespace {

constexpr double kFieldFrameSeconds = 33.4e-3;
constexpr double kGoalPercent = 1.0;
constexpr int kOrderingEntries = 4096;
constexpr size_t kPacketBufferBytes = 57344;
constexpr int kJoints = 24;
constexpr int kFrames = 160;
constexpr uint32_t kFirstId = 20;

struct ClassRun {
    const PmCommand* table;
    int32_t vars[9];
};
// Drop field variant 0 (three columns), drop field variant 1 (its splash's
// embers fly long), the glow orb fan and a twelve-element line that lasts.
const ClassRun kRuns[] = {
    {&g_RoomDropFieldHandlers, {0, 0, 100, 100, -300, 0, 300, 0, 4}},
    {&g_RoomDropFieldHandlers, {0, 0, 100, 100, 0, 0, 0, 1, 4}},
    {&g_RoomGlowOrbHandlers, {20, 1, 0, 0, 0, 0, 0, 0, 0}},
    {&g_RoomTwelveElementHandlers, {10, 127, 100, 150, 0, 40, 3000, 0, 0}},
};
constexpr int kClasses = int(std::size(kRuns));

PmSlotBanks g_banks;
FieldActor g_enemy{};
FieldActorState g_enemyState{};
uint8_t g_action = 2;
RenderObjectHeader g_header{};
RenderMatrix g_joints[kJoints];
FieldActor g_player{};
FieldActorState g_playerState{};
PolygonVertex g_floor[4];
GteMatrix g_view;
int32_t g_distance = 256;
std::vector<OT_TYPE> g_ordering(kOrderingEntries);
std::vector<uint8_t> g_packets(kPacketBufferBytes);
int32_t g_slots[kClasses];

void SetUpWorld() {
    for (int j = 0; j < kJoints; ++j) {
        GteMatrix m{};
        const GteShortVector turn{int16_t(60 * j), int16_t(200 * j), 0, 0};
        RotMatrixYXZ(&turn, &m);
        std::memcpy(g_joints[j].rotation, m.m, sizeof m.m);
        g_joints[j].translation[0] = 20 * j - 200;
        g_joints[j].translation[1] = -300 - 25 * j;
        g_joints[j].translation[2] = 1500 + 15 * j;
    }
    g_header.part_count = kJoints;
    g_enemy.render_object.header = &g_header;
    g_enemy.render_object.matrices = g_joints;
    g_enemy.state = &g_enemyState;
    g_enemy.mode = 2;
    g_enemy.pos_z = 1500 * 65536;
    g_enemyState.control10 = 1;
    g_enemyState.action_state = &g_action;
    g_player.state = &g_playerState;
    g_player.pos_x = 300 * 65536;
    g_player.pos_z = 2400 * 65536;
    g_PlayerEntity = &g_player;
    g_RoomFloorY = 0;
    const int16_t h = 4000;
    const int16_t corners[4][2] = {{int16_t(-h), int16_t(-h)}, {h, int16_t(-h)}, {h, h}, {int16_t(-h), h}};
    for (int i = 0; i < 4; ++i) g_floor[i] = PolygonVertex{0, corners[i][0], 0, corners[i][1]};
    g_FloorPolygonVertices = g_floor;
    g_FloorPolygonVertexCount = 4;

    g_GameState.render_buffers.ordering[0] = g_ordering.data();
    g_GameState.render_buffers.animation[0] = g_packets.data();
    g_ActiveDrawSlot = 0;
    g_view = {};
    g_view.m[0][0] = g_view.m[1][1] = g_view.m[2][2] = 4096;
    g_view.t[2] = 3000;
    g_GeomScroll.position.matrixWords = reinterpret_cast<uint32_t*>(&g_view);
    g_GeomScroll.position.projectionDistance = &g_distance;
    g_GeomScroll.position.screenOffsetX = 160;
    g_GeomScroll.position.screenOffsetY = 120;
    SetGeomScreen(g_distance);
    SetGeomOffset(160, 120);
    Lumo_GteCtrlWrite(27, 0);
    Lumo_GteCtrlWrite(28, 0x01000000);
    Lumo_GteCtrlWrite(29, 0x155);
    Lumo_GteCtrlWrite(30, 0x100);
    g_PmTables.handlers = g_PmCmdHandlerArray;
    g_GameState.scene_process_slots = &g_banks;
    g_PmTables.primary = g_banks.primary;
    g_PmTables.secondary = g_banks.secondary;
    for (int i = 0; i < kClasses; ++i) g_PmCmdHandlerArray[kFirstId + uint32_t(i)] = kRuns[i].table;
}

bool StartRound() {
    g_GameStateBlock.flags &= ~GSB_PROCESSES_READY;
    Pm_InitScene();
    Lumo_Srand(95);
    g_action = 2;
    for (int i = 0; i < kClasses; ++i) {
        RoomLib_ResetTableState(kRuns[i].table);
        g_slots[i] = Scene_LoadRoomAssets(kFirstId + uint32_t(i), &g_enemy);
        if (g_slots[i] < 0) return false;
        for (int k = 0; k < 9; ++k) Pm_SendCmd(g_slots[i], 0, k, kRuns[i].vars[k], 0, 0);
    }
    return true;
}

void Frame() {
    ClearOTagR(g_ordering.data(), kOrderingEntries);
    g_DrawPacketOffset = 0;
    Pm_RunPrimary();
}

int LiveSlots() {
    int live = 0;
    for (int32_t slot : g_slots) {
        const auto* object = reinterpret_cast<const FieldFxObject*>(Pm_SlotHeader(slot));
        if (object->prefix.reserved00 == PM_STATE_RUNNING) live += object->state.slot_count;
    }
    return live;
}

// Slots of handler `id` live in class `i`'s object.
int LiveOf(int i, int id) {
    const auto* object = reinterpret_cast<const FieldFxObject*>(Pm_SlotHeader(g_slots[i]));
    int n = 0;
    for (const FieldFxSlot& s : object->slots) n += s.flag == FIELDFX_SLOT_LIVE && s.handler_id == id ? 1 : 0;
    return n;
}

// The drop fields' peak: all three columns of the first and the ember ring
// of the second live, with the orbs and the line.
bool DropFieldsAtTheirPeak() { return LiveOf(0, 8) == 3 && LiveOf(1, 5) == 1 && LiveOf(2, 2) > 0 && LiveOf(3, 1) == 1; }

// The frame of the drop fields' peak in which the four classes keep the
// most slots live.
int PeakFrame(int* live_at_peak) {
    if (!StartRound()) return -1;
    int peak = -1, most = -1;
    for (int f = 0; f < kFrames; ++f) {
        Frame();
        const int live = LiveSlots();
        if (DropFieldsAtTheirPeak() && live > most) {
            most = live;
            peak = f;
        }
    }
    *live_at_peak = most;
    return peak;
}

void BM_RoomEffectClassesPeakFrame(benchmark::State& state) {
    SetUpWorld();
    int most = 0;
    const int peak = PeakFrame(&most);
    if (peak < 0) {
        state.SkipWithError("a class did not start");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration elapsed{};
    int64_t frames = 0;
    for (auto _ : state) {
        if (!StartRound()) {
            state.SkipWithError("a class did not start");
            return;
        }
        for (int f = 0; f < peak; ++f) Frame();
        const auto t0 = Clock::now();
        Frame();
        elapsed += Clock::now() - t0;
        if (LiveSlots() != most || !DropFieldsAtTheirPeak()) {
            state.SkipWithError("the peak frame did not repeat");
            return;
        }
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count() / double(frames);
    const double goal = kGoalPercent / 100 * kFieldFrameSeconds;
    state.counters["us_a_frame"] = seconds * 1e6;
    state.counters["live_slots"] = most;
    state.counters["ratio_to_goal"] = seconds / goal;
    char label[160];
    std::snprintf(label, sizeof label,
                  "frame %d, %d live slots: %.1f us, %.3f %% of the 33.4 ms field frame (goal %g %%: ratio %.3f)",
                  peak, most, seconds * 1e6, 100 * seconds / kFieldFrameSeconds, kGoalPercent, seconds / goal);
    state.SetLabel(label);
}
BENCHMARK(BM_RoomEffectClassesPeakFrame)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
