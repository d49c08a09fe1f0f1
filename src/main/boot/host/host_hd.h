// Optional HD background packs: the worker that downloads and verifies them.
#pragma once

#include <atomic>

// The worker's state shared with the game thread (the rest of the pack state
// stays private to its module).
struct HostHdState {
    std::atomic<int> busy{0};      // from the start of an action until its result is collected
    std::atomic<int> done{0};      // finished; the result waits to be collected
    std::atomic<int> progress{0};  // 0..100
    std::atomic<int> cancel{0};    // 0 none, 1 requested, 2 past the commit point
    int success = 0;               // the last collected action succeeded
    char result_message[180] = {};  // the last collected action's final status text
};

extern HostHdState host_hd;

// The default pack server.
inline constexpr char kHostHdDefaultServer[] = "https://hd.vorlane-nyra.org";

// Reads the installed state at start-up.
void Host_HdInit();
// 0 switch HD backgrounds on or off, 1 download or update (or cancel while
// busy), 2 verify the installed pack.
void Host_HdAction(int row);
// Joins a finished worker and applies its result (only when `done` is 1).
void Host_HdPoll();
// At shutdown: cancels and joins the worker.
void Host_HdStop();
