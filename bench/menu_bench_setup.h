// The field's draw slot a menu frame benchmark draws into, the menu state it
// starts from, and the frame it times: one Menu_RunFrameWithArg with the
// counters every menu benchmark reports.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "draw/print.h"
#include "libgpu/libgpu.h"
#include "menu/draw_frame.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_bg_fade.h"
#include "menu/widget.h"

namespace menubench {

// The console's field frame, 33.4 ms: a menu frame's goal is 1% of it.
inline constexpr double kGoalSeconds = 334e-6;

// Two ordering tables and packet arenas as the field's slot 0, active, with
// presenting off; the widget framework counts frames with `frames`.
struct FieldSlot {
    std::vector<OT_TYPE> tables[2];
    std::vector<uint8_t> arenas[2];

    void Install(int32_t (*frames)()) {
        for (int i = 0; i < 2; ++i) {
            tables[i].assign(kDrawOrderingTableEntries, OT_TYPE{});
            arenas[i].assign(kDrawPacketArenaBytes, 0);
            ClearOTagR(tables[i].data(), kDrawOrderingTableEntries);
        }
        g_GameState.render_buffers.ordering[0] = tables[0].data();
        g_GameState.render_buffers.ordering[1] = tables[1].data();
        g_GameState.render_buffers.front[0] = arenas[0].data();
        g_GameState.render_buffers.back[0] = arenas[1].data();
        g_ActiveDrawSlot = 0;
        g_DrawPresentEnabled = 0;
        Draw_InitBuffers();
        g_MenuWidgetVBlankCount = frames;
    }
    // The field empties its tables before the frame: the 2D entry links
    // straight to the entry below it again. Not timed.
    void EmptyEntries() {
        for (std::vector<OT_TYPE>& t : tables) t[1] = OT_TYPE{reinterpret_cast<uintptr_t>(&t[0]), 0};
    }
};

// No panel or list descriptor: a benchmark sets the ones it opens.
inline void ClearDescriptors() {
    std::memset(g_MenuWidgetSimpleDescriptors, 0, sizeof(MenuWidgetSimpleDescriptor) * kMenuWidgetDescriptorCount);
    std::memset(g_MenuWidgetGridDescriptors, 0, sizeof(MenuWidgetGridDescriptor) * kMenuWidgetDescriptorCount);
}

// An empty widget pool and event queue in column layout mode 0, with no
// save-background fade or card dialog running.
inline void ResetMenu() {
    MenuWidget_InitPool();
    MenuWidget_SetColumnLayoutMode(0);
    MenuInput_InitQueue();
    g_MenuSaveBgFadeState = 0;
    g_MemCardDialogState = 0;
}

// What the frames of one run add up to.
struct Totals {
    double seconds = 0;
    long packetBytes = 0;
    uint32_t guardsBefore = g_InvAssertRecordCount;
};

// One menu frame, timed as the iteration's time.
inline void TimedFrame(benchmark::State& state, Totals& totals) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const int32_t result = Menu_RunFrameWithArg(nullptr);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(t);
    totals.seconds += t;
    totals.packetBytes += g_DrawPacketCursor - g_DrawPacketArenaBase;
}

// The counters of a run: "ratio_to_334us", the mean frame time over the goal
// (below 1 meets it), the packet bytes a frame built, and the guards the run
// met (a full packet arena above all: work was skipped). Empties the menu.
inline void Report(benchmark::State& state, const Totals& totals) {
    const double frames = static_cast<double>(state.iterations());
    state.counters["ratio_to_334us"] = totals.seconds / frames / kGoalSeconds;
    state.counters["packet_bytes_per_frame"] = static_cast<double>(totals.packetBytes) / frames;
    state.counters["guards"] = static_cast<double>(g_InvAssertRecordCount - totals.guardsBefore);
    MenuWidget_InitPool();
    MenuInput_InitQueue();
}

}  // namespace menubench
