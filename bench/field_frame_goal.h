// A benchmark's time for one field frame of work, told as its share of the
// console's 33.4 ms field frame and against the goal's share.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>

constexpr double kFieldFrameSeconds = 33.4e-3;

// Sets "us_a_frame" and "ratio_to_goal" and a label that says both.
inline void ReportFieldFrameShare(benchmark::State& state, double seconds, double goal_percent) {
    const double goal = goal_percent / 100 * kFieldFrameSeconds;
    state.counters["us_a_frame"] = seconds * 1e6;
    state.counters["ratio_to_goal"] = seconds / goal;
    char label[128];
    std::snprintf(label, sizeof label, "%.1f us a frame, %.3f %% of the 33.4 ms field frame (goal %g %%: ratio %.3f)",
                  seconds * 1e6, 100 * seconds / kFieldFrameSeconds, goal_percent, seconds / goal);
    state.SetLabel(label);
}
