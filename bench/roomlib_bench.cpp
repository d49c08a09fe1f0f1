// The secondary-slot pass (Pm_RunBatch) with all 11 secondary slots running
// actor-control classes at once: three swoops re-aiming at a moving target,
// three glides with three lagging copies each, three leaps on their arc to a
// target, a hop and a shove of the player. Every movement lasts longer than a
// round; between rounds, outside the timing, the processes are stopped and
// started again with their actors back at their places. Goal: at most 33 us a
// pass.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "pm/process_manager.h"
#include "room_lib/classes.h"
#include "room_lib/room_lib.h"

namespace {

constexpr double kGoalUs = 33.0;
constexpr int kRoundFrames = 64;
constexpr int kClasses = kPmSecondarySlots;
constexpr uint32_t kFirstId = 70;
constexpr uint8_t kTargetType = 7, kTargetSub = 1;
constexpr int32_t kOne = 0x10000;

// What each secondary slot runs, by table entry.
constexpr int kEntries[kClasses] = {kRoomActorClassD, kRoomActorClassD, kRoomActorClassD, kRoomActorClassE,
                                    kRoomActorClassE, kRoomActorClassE, kRoomActorClassB, kRoomActorClassB,
                                    kRoomActorClassB, kRoomActorClassC, kRoomActorClassA};

struct World {
    PmSlotBanks banks;
    FieldActor actors[kClasses];
    FieldActorState states[kClasses];
    FieldActor target{};
    FieldActor player{};
    FieldActorState player_state{};
    int32_t signals[kClasses] = {};
    int32_t slots[kClasses] = {};
    int frame = 0;

    World() {
        std::memset(static_cast<void*>(&banks), 0, sizeof banks);
        std::memset(static_cast<void*>(actors), 0, sizeof actors);
        std::memset(static_cast<void*>(states), 0, sizeof states);
        g_PmTables.handlers = g_PmCmdHandlerArray;
        g_GameState.scene_process_slots = &banks;
        g_GameStateBlock.flags &= ~uint32_t(GSB_PROCESSES_READY);
        Pm_InitScene();
        for (int i = 0; i < kClasses; ++i) g_PmCmdHandlerArray[kFirstId + i] = &g_RoomActorClassTable[kEntries[i]];
        target.type_id = kTargetType;
        target.sub_id = kTargetSub;
        target.next = nullptr;
        player.state = &player_state;
        player.next = &target;
        g_FieldActorListHead = &player;
        g_PlayerEntity = &player;
    }

    // The moving target circles around the origin.
    void MoveTarget() {
        const int32_t a = frame * 24;
        target.pos_x = (1500 + ((a & 0x3FF) - 512)) * kOne;
        target.pos_z = (-1500 + (((a >> 1) & 0x3FF) - 512)) * kOne;
    }

    void Send(int i, int32_t op, int32_t a = 0, int32_t b = 0, int32_t c = 0) {
        Pm_SendCmd(slots[i], 0, op, a, b, c);
    }

    // Stops whatever runs and starts every class afresh.
    bool Restart() {
        Pm_StopUpperHalf();
        frame = 0;
        MoveTarget();
        player.pos_x = 0;
        player.pos_y = 0;
        player.pos_z = 0;
        player.mode = 0;
        player.flags = 0;
        for (int i = 0; i < kClasses; ++i) {
            FieldActor& a = actors[i];
            a.mode = 2;
            a.state = &states[i];
            a.flags = 0;
            a.pos_x = StartX(i);
            a.pos_y = -100 * kOne;
            a.pos_z = (i * 200) * kOne;
            a.rot_y = int16_t(i * 300);
            slots[i] = Scene_LoadRoomAssets(kFirstId + uint32_t(i), &a);
            if (slots[i] < kPmPrimarySlots) return false;
            Pm_SendCmd(slots[i], 1, 25, reinterpret_cast<intptr_t>(&signals[i]), 0, 0);
            switch (kEntries[i]) {
                case kRoomActorClassD:
                    // A slow loop of radius 12 toward a far target it keeps
                    // re-aiming at, turning toward a point.
                    Send(i, 0, kTargetType, kTargetSub);
                    Send(i, 4, 12 * kOne);
                    Send(i, 2, 0);
                    Send(i, 3, 4096, 0, 0);
                    Send(i, 20, 48, 0, 0);
                    Send(i, 22, 0, 0, 64);
                    break;
                case kRoomActorClassE:
                    // Three copies lagging 2, 4 and 6 steps: one glide step
                    // every four frames over 40 steps, eased.
                    Send(i, 17, 800 * kOne, -100 * kOne, -900 * kOne);
                    Send(i, 15, 40, 1);
                    Send(i, 27, 2, 4, 6);
                    Send(i, 22, 0, 0, 32);
                    break;
                case kRoomActorClassB:
                    // Straight onto the arc: up at 8.0 under gravity 0.125,
                    // about 128 frames to come down on the target.
                    Send(i, 13, kOne / 8);
                    Send(i, 17, 1000 * kOne, -100 * kOne, 400 * kOne);
                    Send(i, 6, 40 * kOne, 0, 0);
                    Send(i, 19, 2);
                    Send(i, 18, -8 * kOne);
                    break;
                case kRoomActorClassC:
                    // A hop of 100 frames onto the moving target.
                    Send(i, 0, kTargetType, kTargetSub);
                    Send(i, 15, 100);
                    Send(i, 13, kOne / 16);
                    Send(i, 21, kTargetType, kTargetSub, 64);
                    break;
                default:
                    // A shove at 8.0 losing 1/64 a frame, turning the player.
                    Send(i, 4, 8 << 12, 64, 0xFFFF);
                    Send(i, 28, 0xFFFF, 16);
                    break;
            }
        }
        return true;
    }

    static int32_t StartX(int i) { return (i * 300 - 1500) * kOne; }

    // Every class still runs and has moved its actor (the shove: the
    // player); the leaps are on their arc.
    bool AllRunning() const {
        for (int i = 0; i < kClasses; ++i) {
            const PmSlotHeader* h = Pm_SlotHeader(slots[i]);
            if (h == nullptr || h->state != PM_STATE_RUNNING || h->command != kFirstId + uint32_t(i)) return false;
            const bool shove = kEntries[i] == kRoomActorClassA;
            if (shove ? player.pos_x == 0 && player.pos_z == 0 : actors[i].pos_x == StartX(i)) return false;
            if (kEntries[i] == kRoomActorClassB && h->field03 != 3) return false;
        }
        return true;
    }
};

void BM_SecondaryPassElevenClasses(benchmark::State& state) {
    static World world;
    using Clock = std::chrono::steady_clock;
    double total = 0;
    int64_t passes = 0;
    int round_frame = kRoundFrames;
    for (auto _ : state) {
        if (round_frame == kRoundFrames) {
            if (passes > 0 && !world.AllRunning()) {
                state.SkipWithError("a class finished or stood still before the round ended");
                return;
            }
            if (!world.Restart()) {
                state.SkipWithError("a class did not start");
                return;
            }
            round_frame = 0;
        }
        world.MoveTarget();
        const auto t0 = Clock::now();
        Pm_RunBatch();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        total += seconds;
        ++passes;
        ++world.frame;
        ++round_frame;
    }
    if (!world.AllRunning()) {
        state.SkipWithError("a class finished or stood still before the round ended");
        return;
    }
    const double us = passes > 0 ? total / double(passes) * 1e6 : 0;
    state.counters["us_a_pass"] = us;
    state.counters["ratio_to_goal"] = us / kGoalUs;
    char label[96];
    std::snprintf(label, sizeof label, "%.2f us a pass (goal %.0f us: ratio %.3f)", us, kGoalUs, us / kGoalUs);
    state.SetLabel(label);
}
BENCHMARK(BM_SecondaryPassElevenClasses)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(kRoundFrames * 200);

}  // namespace
