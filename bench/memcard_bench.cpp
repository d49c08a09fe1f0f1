// The card manager's frame step (MemCard_UpdateSavePolling) on a card folder
// in memory (tmpfs): the frames of a scan of a card holding 15 saves and 40
// other files, and a frame that writes one 1024-byte chunk of a save. Goal:
// each frame under 1 % of the console's 33.4 ms field frame (334 us); the
// counter "ratio_to_334us" is the measured frame over 334 us (below 1 meets
// the goal). A scan's iteration is its slowest frame, as that is the frame the
// player would see stutter.
//
// The frame that writes the last chunk also commits the save (the copy and
// the folder are synced to disk and the copy renamed over the save); it is
// reported without a goal, on tmpfs and on the temporary folder's disk.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "boot/host/host_storage.h"
#include "lumo/os.h"
#include "memcard/memcard.h"
#include "menu/save_screens.h"
#include "menu/widget.h"
#include "cdrom/game_image.h"
#include "save/save.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalSeconds = 334e-6;
constexpr int kSaves = 15;
constexpr int kOtherFiles = 40;
constexpr int kDetectFrames = 64;
constexpr int kFramesToAChunk = 200;  // untimed frames allowed to reach the next chunk
constexpr int kWriteSlot = 3;

MemCardPortState& Port() { return g_MemCardPortStates[0]; }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A card folder of its own under `parent`, removed at the end.
class Card {
public:
    Card(const std::string& parent, bool with_files) {
        std::string pattern = parent + "/vn-memcard-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        home_ = pattern;
        setenv("VN_CONFIG_HOME", (home_ + "/").c_str(), 1);
        Lumo_AdjustPathCB(Host_CardPath);
        char folder[4096];
        Lumo_AdjustPath(folder, "bu00:*", sizeof folder);
        folder_ = folder;
        if (folder_.back() != '/') folder_ += '/';
        if (with_files) Fill();
        // The manager opens the save screens' boxes, which take widget nodes.
        MenuWidget_InitPool();
        for (int32_t id = 0; id < kMenuWidgetDescriptorCount; ++id) {
            g_MenuWidgetSimpleDescriptors[id] = {20, 30, 200, 100};
            g_MenuWidgetGridDescriptors[id] = {8, 8, 1, 1, 1, 40, 16, 0};
        }
        MemCard_InitManager();
        MemCard_InitState();
        for (int f = 0; f < kDetectFrames && !Idle(); ++f) MemCard_UpdateSavePolling();
    }
    ~Card() {
        MemCard_InitState();
        Lumo_AdjustPathCB(nullptr);
        std::error_code ignored;
        if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
    }
    // The card is present and the manager has nothing to do.
    static bool Idle() {
        const uint8_t s = Port().managerState;
        return Port().present == 1 && (s == 0 || s == 12 || s == 15);
    }
    const char* Error() const {
        if (home_.empty()) return "no card folder could be made";
        if (!Idle()) return "the card manager did not find the card";
        return nullptr;
    }

private:
    void Fill() {
        // Saves of this game in slots A to O, each a block with a record at
        // 256, and other games' files of one to three blocks.
        std::vector<char> block(kSaveBlockSize);
        for (int s = 0; s < kSaves; ++s) {
            for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 7 + s);
            char name[64];
            std::snprintf(name, sizeof name, g_MemCardFilenameFormatPtr, 0, '0', 'A' + s);
            std::ofstream(folder_ + (std::strchr(name, ':') + 1), std::ios::binary).write(block.data(), block.size());
        }
        for (int n = 0; n < kOtherFiles; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "BESCES-%05dGAME%02d", n * 37, n);
            const std::vector<char> data(size_t(kSaveBlockSize) * (1 + n % 3), char(n));
            std::ofstream(folder_ + name, std::ios::binary).write(data.data(), data.size());
        }
    }

    std::string home_;
    std::string folder_;
};

std::string TmpfsParent() { return ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : ""; }

void Report(benchmark::State& state, double seconds, double frames) {
    state.counters["us_a_frame"] = seconds / frames * 1e6;
    state.counters["ratio_to_334us"] = seconds / frames / kGoalSeconds;
}

// One silent scan after another; each iteration times every frame from the
// request to the listed card and keeps the slowest.
void BM_MemCardScanFrame(benchmark::State& state) {
    const std::string parent = TmpfsParent();
    if (parent.empty()) {
        state.SkipWithError("no tmpfs at /dev/shm");
        return;
    }
    Card card(parent, true);
    if (const char* error = card.Error()) {
        state.SkipWithError(error);
        return;
    }
    double slowest_sum = 0;
    long frames = 0;
    for (auto _ : state) {
        Port().managerState = 12;  // the last scan's end state, so a new scan is taken
        MemCard_StartRead(0, 0);
        Clock::duration slowest{};
        int n = 0;
        for (; n < kDetectFrames && Port().managerState != 15; ++n) {
            const Clock::time_point start = Clock::now();
            MemCard_UpdateSavePolling();
            slowest = std::max(slowest, Clock::now() - start);
        }
        if (Port().managerState != 15 || Port().hasFiles != 1 || Port().fileCount != kMemCardSlotCount) {
            state.SkipWithError("the scan did not list the card");
            return;
        }
        frames += n;
        state.SetIterationTime(Seconds(slowest));
        slowest_sum += Seconds(slowest);
    }
    Report(state, slowest_sum, double(state.iterations()));
    state.counters["frames_a_scan"] = double(frames) / double(state.iterations());
    state.counters["blocks_in_use"] = Port().sequence;
}
BENCHMARK(BM_MemCardScanFrame)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(2000);

// Steps the manager, untimed, until its next frame writes a chunk: one that
// is not the last (`last` false) or the last one, which commits (`last`).
bool ReachChunk(bool last) {
    for (int f = 0; f < kFramesToAChunk; ++f) {
        const MemCardPortState& p = Port();
        if (p.managerState == 9 && p.transferSize > 0 && (p.transferSize <= kMemCardChunkBytes) == last) return true;
        if (Card::Idle()) {
            // The player dismisses the last save's message before the next.
            Menu_CloseNotificationDialogs();
            Save_StartWriteSlot(0, kWriteSlot);
        }
        MemCard_UpdateSavePolling();
    }
    return false;
}

// Times the frame that writes a chunk on a card folder under `parent`: one
// that is not the last (`last` false), or the last one, which commits.
// `wrote` tells from the transfer size before the frame whether it did.
template <typename Wrote>
void TimeChunkFrames(benchmark::State& state, const std::string& parent, bool last, const char* unreached,
                     const char* missed, Wrote wrote) {
    if (parent.empty()) {
        state.SkipWithError("no tmpfs at /dev/shm");
        return;
    }
    Card card(parent, false);
    if (const char* error = card.Error()) {
        state.SkipWithError(error);
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        if (!ReachChunk(last)) {
            state.SkipWithError(unreached);
            return;
        }
        const int16_t before = Port().transferSize;
        const Clock::time_point start = Clock::now();
        MemCard_UpdateSavePolling();
        const double t = Seconds(Clock::now() - start);
        if (!wrote(before)) {
            state.SkipWithError(missed);
            return;
        }
        state.SetIterationTime(t);
        seconds += t;
    }
    Report(state, seconds, double(state.iterations()));
}

void BM_MemCardWriteChunkFrame(benchmark::State& state) {
    TimeChunkFrames(state, TmpfsParent(), false, "the save did not reach a chunk to write",
                    "the frame did not write one chunk",
                    [](int16_t before) { return Port().transferSize == before - kMemCardChunkBytes; });
}
BENCHMARK(BM_MemCardWriteChunkFrame)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(7000);

// The last chunk and the commit, on tmpfs (0) or on the temporary folder's
// disk (1): reported only, the disk's sync time is the host's.
void BM_MemCardCommitFrame(benchmark::State& state) {
    const std::string parent = state.range(0) == 0 ? TmpfsParent() : std::filesystem::temp_directory_path().string();
    TimeChunkFrames(state, parent, true, "the save did not reach its last chunk", "the last chunk did not commit the save",
                    [](int16_t) { return Port().managerState != 9 && Port().managerState != 12; });
    state.SetLabel(state.range(0) == 0 ? "tmpfs, no goal" : "disk, no goal");
}
BENCHMARK(BM_MemCardCommitFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);

}  // namespace
