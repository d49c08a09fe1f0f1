// The seven battle action glint programs (classes 108-114) all live at once
// with every particle list full: the ring burst bursting, the cross flash
// with its signal, and the glint and spin bursts with the link and both
// trails, owned by the player (a 30-joint model) aimed at a target. Starts
// are staggered so that every program is in its fullest phase together; each
// measured frame first tops every list up to full (copies of a live
// particle, not timed) and then runs one draw and one update pass of the
// seven processes. The update and draw together must take at most 1 % of
// the console's 33.4 ms field frame (334 us).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "field_frame_goal.h"
#include "battle/battle.h"
#include "battle/battle_records.h"
#include "battle/powers.h"
#include "boot/field/game_state.h"
#include "menu_memcard/glint_programs.h"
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

static_assert(offsetof(MemcardGlintParticle, count) == 6 && offsetof(MemcardSpinParticle, count) == 6 &&
              offsetof(MemcardPulseState, count) == 6);

namespace {

constexpr double kGoalPercent = 1.0;
constexpr int kOrderingEntries = 4096;
constexpr size_t kPacketBufferBytes = 57344;
constexpr int kJoints = 30;
// The ring burst starts first; the others when it is about to burst, the
// signal once the cross flash runs; measuring starts when all have particles
// and stops before the ring burst ends.
constexpr int kOthersAt = 20;
constexpr int kSignalAt = 23;
constexpr int kMeasureFrom = 28;
constexpr int kRoundFrames = 60;
constexpr int kPrograms = 7;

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
        actor.render_object.model_matrix.translation[0] = x;
        actor.render_object.model_matrix.translation[1] = y;
        actor.render_object.model_matrix.translation[2] = z;
        actor.render_object.target_x = int16_t(x);
        actor.render_object.target_y = int16_t(y - 400);
        actor.render_object.target_z = int16_t(z + 600);
        actor.pos_x = x * 65536;
        actor.pos_y = y * 65536;
        actor.pos_z = z * 65536;
    }
};

Actor g_player;
BattleAction g_action;
Combatant g_combatant;
PmSlotBanks g_banks;
GteMatrix g_view;
int32_t g_distance = 256;
std::vector<OT_TYPE> g_ordering(kOrderingEntries);
std::vector<uint8_t> g_packets(kPacketBufferBytes);
int32_t g_slots[kPrograms];

void SetUpWorld() {
    g_action.actionCode = 3;
    g_combatant.action = &g_action;
    g_player.Build(kJoints, 0, 0, 3000);
    g_player.actor.state = reinterpret_cast<FieldActorState*>(&g_combatant);
    g_PlayerEntity = &g_player.actor;
    g_RoomFloorY = 0;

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
    Lumo_GteCtrlWrite(27, 0);
    Lumo_GteCtrlWrite(28, 0x01000000);
    Lumo_GteCtrlWrite(29, 0x155);
    Lumo_GteCtrlWrite(30, 0x100);
    g_PmTables.handlers = g_PmCmdHandlerArray;
    g_GameState.scene_process_slots = &g_banks;
}

int32_t Start(uint32_t id) {
    const int32_t slot = Scene_LoadRoomAssets(id, &g_player.actor);
    if (slot >= 0) Pm_SendCmd(slot, 0, 0, 0, 0, 0);
    return slot;
}

void Frame() {
    ClearOTagR(g_ordering.data(), kOrderingEntries);
    g_DrawPacketOffset = 0;
    Pm_RunPrimary();
}

// Every glint particle keeps its frame count at this byte of its data.
constexpr size_t kParticleCountAt = 6;

// Every list of every live task filled with copies of its first live
// particle, made young; false when a list has none to copy (its program is not in its
// full phase).
bool FillLists() {
    for (int32_t slot : g_slots) {
        const auto& tasks = reinterpret_cast<FieldFxTaskOwner*>(Pm_SlotHeader(slot))->tasks;
        for (const FieldFxTaskSlot& task : tasks.slots) {
            if (task.id == kFieldFxFreeTask || task.end == nullptr) continue;
            auto* list = reinterpret_cast<FieldFxCallbackList*>(task.end);
            auto* base = reinterpret_cast<uint8_t*>(list + 1);
            const uint8_t* model = nullptr;
            for (int i = 0; i < list->count && model == nullptr; ++i) {
                const uint8_t* record = base + size_t(i) * size_t(list->stride);
                if (reinterpret_cast<const FieldFxCallbackListEntry*>(record)->active) model = record;
            }
            if (model == nullptr) return false;
            for (int i = 0; i < list->count; ++i) {
                uint8_t* record = base + size_t(i) * size_t(list->stride);
                if (reinterpret_cast<FieldFxCallbackListEntry*>(record)->active) continue;
                std::memcpy(record, model, size_t(list->stride));
                // A copy starts young, so the list never empties at once.
                reinterpret_cast<FieldFxCallbackListEntry*>(record)->age = 0;
                std::memset(record + sizeof(FieldFxCallbackListEntry) + kParticleCountAt, 0, sizeof(int16_t));
            }
        }
    }
    return true;
}

// Live tasks of the seven programs.
int LiveTasks() {
    int live = 0;
    for (int32_t slot : g_slots) {
        if (Pm_SlotHeader(slot)->state == PM_STATE_FREE) continue;
        for (const FieldFxTaskSlot& task : reinterpret_cast<FieldFxTaskOwner*>(Pm_SlotHeader(slot))->tasks.slots)
            live += task.id != kFieldFxFreeTask ? 1 : 0;
    }
    return live;
}

// A fresh round run up to the measured frames; false when a program did not
// start.
bool StartRound() {
    g_GameStateBlock.flags &= ~GSB_PROCESSES_READY;
    Pm_InitScene();
    g_GameState.flags &= ~0x10000u;
    g_BattleCrossFlashStop = 0;
    g_slots[0] = Start(108);
    for (int f = 0; f < kMeasureFrom; ++f) {
        if (f == kOthersAt)
            for (uint32_t id = 109; id <= 113; ++id) g_slots[id - 108] = Start(id);
        if (f == kSignalAt) g_slots[6] = Start(114);
        Frame();
    }
    for (int32_t slot : g_slots)
        if (slot < 0) return false;
    return true;
}

void BM_AllGlintPrograms(benchmark::State& state) {
    SetUpWorld();
    Lumo_Srand(1);
    using Clock = std::chrono::steady_clock;
    Clock::duration elapsed{};
    int64_t frames = 0;
    int frame = kRoundFrames;
    for (auto _ : state) {
        if (frame == kRoundFrames) {
            if (!StartRound()) {
                state.SkipWithError("a glint program did not start");
                return;
            }
            frame = kMeasureFrom;
        }
        if (!FillLists()) {
            state.SkipWithError("a particle list had nothing to copy");
            return;
        }
        // 1 ring burst, 1 cross flash, 2 bursts, 3 x (2 bursts and a link or
        // a trail), 1 signal.
        if (LiveTasks() != 14) {
            state.SkipWithError("a glint task ended before the round did");
            return;
        }
        ClearOTagR(g_ordering.data(), kOrderingEntries);
        g_DrawPacketOffset = 0;
        const auto t0 = Clock::now();
        Pm_RunPrimary();
        elapsed += Clock::now() - t0;
        ++frame;
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count() / double(frames);
    ReportFieldFrameShare(state, seconds, kGoalPercent);
}
BENCHMARK(BM_AllGlintPrograms)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
