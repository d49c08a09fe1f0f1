// Cost of the companion file on a save and a load, with the largest file a
// save can write (8192 bytes; twelve sections of the bench mod, the host's
// own four sections (receipts, instance ledger, catalog discovery, shop
// stock) taking the other places of the registry):
// - a whole save (save path, SAVE_WRITE with the file staged, the card's
//   temporary copy written, published and committed) against the card file's
//   own atomic write alone (its temporary copy written and published), both
//   in the same folder and the same run, alternating: the ratio should stay
//   at most 3 (the file adds one more file and folder commit to the card's);
// - admitting a card that links that file (the file read, every CRC and
//   section checked): under 1 ms;
// - writing a full checkpoint (16416 bytes: the card and that file's bytes
//   in one file) against the card file's own atomic write, in the same folder
//   and run, alternating: the ratio should stay at most 2;
// - the recovery snapshot of a room start with that file: under 1 ms (3 % of
//   the console's 33.4 ms field frame).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/vn_checkpoint.h"
#include "host/vn_extension.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_mods.h"
#include "host/vn_recovery.h"
#include "host/vn_save.h"

namespace {

constexpr const char* kOwner = "vn_bench";
constexpr int kSections = VN_EXT_MAX_SECTIONS - 4;
constexpr uint32_t kData = VN_EXT_MAX_FILE - VN_EXT_HEADER_SIZE - VN_EXT_ENTRY_SIZE * kSections;
constexpr uint16_t kEach = kData / kSections + 1;  // the last one shorter
constexpr uint16_t kLast = static_cast<uint16_t>(kData - (kSections - 1) * kEach);
static_assert(kLast > 0 && kLast <= kEach && (kSections - 1) * kEach + kLast == kData,
              "the sections fill the file exactly");

char g_keys[kSections][32];
uint8_t g_data[kSections][kEach];
VnExtensionSection g_sections[kSections];

int BenchInit() {
    for (int i = 0; i < kSections; ++i) {
        std::snprintf(g_keys[i], sizeof g_keys[i], "%s/s%02d", kOwner, i);
        for (int j = 0; j < kEach; ++j) g_data[i][j] = static_cast<uint8_t>(i * 31 + j);
        const uint16_t size = i == kSections - 1 ? kLast : kEach;
        g_sections[i] = VnExtensionSection{g_keys[i], 1, 1, size, g_data[i], nullptr, nullptr, nullptr};
        if (vn_extension_register(&g_sections[i]) != 0) {
            std::fprintf(stderr, "ext_save_bench: section %s refused\n", g_keys[i]);
            return 1;
        }
    }
    return 0;
}

const VnMod kBenchMod = {kOwner, "Bench", "1.0", nullptr, BenchInit, nullptr};
const VnMod* const kMods[] = {&kBenchMod, nullptr};

struct Paths {
    std::string folder, card, card_temp;
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "ext_save_bench: %s\n", what);
    std::abort();
}

// Starts the host once on the bench mod, in a game, with every section
// enabled; its files in a folder of its own.
const Paths& Setup() {
    static Paths paths;
    if (!paths.folder.empty()) return paths;
    char folder[] = "/tmp/vn-ext-bench-XXXXXX";
    if (!mkdtemp(folder)) Fail("no scratch folder");
    paths.folder = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(paths.folder, ignored);
    });
    paths.card = paths.folder + "/BENCH-SLOT";
    paths.card_temp = paths.folder + "/.vn-save-bench.tmp";
    const std::string prefs = paths.folder + "/options.toml";
    FILE* ini = std::fopen((paths.folder + "/vn_mods.ini").c_str(), "w");
    if (!ini || std::fputs("Manage mods/All mods=1\n", ini) < 0 || std::fclose(ini) != 0) Fail("no settings file");
    vn_host_test_reset(VnHostTestSeam{kMods});
    const VnHookInit init{0, prefs.c_str()};
    vn_host_init(&init);
    if (!vn_mod_is_running(kOwner)) Fail("the bench mod is not running");
    VnHookNewGame game{VN_NEW_GAME_TITLE};
    vn_hook_dispatch(VN_HOOK_NEW_GAME, &game);
    for (VnExtensionSection& s : g_sections)
        if (vn_extension_enable(&s) != VN_REG_OK) Fail("a section cannot be enabled");
    return paths;
}

// The card flow's own write of the card's temporary copy.
void WriteTemp(const std::string& path, const std::vector<uint8_t>& block) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Fail("cannot write the card's copy");
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) Fail("short write");
    ::close(fd);
}

// A whole save of the card with its companion file.
void SaveWithCompanion(const Paths& p, std::vector<uint8_t>& block) {
    if (vn_mod_save_path(p.card.c_str()) != 0) Fail("save path refused");
    if (vn_hook_dispatch(VN_HOOK_SAVE_WRITE, block.data()) < 0) Fail("SAVE_WRITE failed");
    WriteTemp(p.card_temp, block);
    if (vn_mod_save_publish(p.card_temp.c_str(), p.card.c_str()) != 1) Fail("publish failed");
    vn_mod_save_committed(p.card.c_str());
}

// The card file's own atomic write: its copy written, then published.
void CardAlone(const Paths& p, const std::string& target, const std::vector<uint8_t>& block) {
    WriteTemp(p.card_temp, block);
    if (vn_mod_save_publish(p.card_temp.c_str(), target.c_str()) != 1) Fail("publish failed");
}

// Times `measured` against the card's own atomic write, alternating in one
// run; `prepare` runs before and `settle` after `measured`, untimed. The mean
// of each as `label` and "card_alone_us", and their ratio.
void AgainstCardAlone(benchmark::State& state, const char* label, const std::function<void()>& prepare,
                      const std::function<void()>& measured, const std::function<void()>& settle) {
    const Paths& p = Setup();
    static std::vector<uint8_t> card(VN_SAVE_BLOCK_SIZE, 0x5A);
    const std::string other = p.folder + "/BENCH-CARD";
    double with_ns = 0, alone_ns = 0;
    for (auto _ : state) {
        prepare();
        const auto t0 = std::chrono::steady_clock::now();
        measured();
        const auto t1 = std::chrono::steady_clock::now();
        settle();
        const auto t2 = std::chrono::steady_clock::now();
        CardAlone(p, other, card);
        const auto t3 = std::chrono::steady_clock::now();
        with_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        alone_ns += std::chrono::duration<double, std::nano>(t3 - t2).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters[label] = with_ns / n / 1e3;
    state.counters["card_alone_us"] = alone_ns / n / 1e3;
    state.counters["ratio"] = alone_ns > 0 ? with_ns / alone_ns : 0;
}

void BM_SaveWithFullCompanionAgainstCardAlone(benchmark::State& state) {
    const Paths& p = Setup();
    std::vector<uint8_t> block(VN_SAVE_BLOCK_SIZE, 0x5A);
    AgainstCardAlone(
        state, "save_us", [] { g_data[0][0]++; },  // a save carries live data
        [&] { SaveWithCompanion(p, block); }, [] {});
}
BENCHMARK(BM_SaveWithFullCompanionAgainstCardAlone)->Iterations(200);

void BM_AdmitFullCompanion(benchmark::State& state) {
    const Paths& p = Setup();
    std::vector<uint8_t> block(VN_SAVE_BLOCK_SIZE, 0x5A);
    SaveWithCompanion(p, block);
    double ns = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const int admitted = vn_mod_load_admit(p.card.c_str(), block.data());
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        if (admitted != 0) Fail("the saved card was refused");
    }
    const double us = ns / static_cast<double>(state.iterations()) / 1e3;
    state.counters["admit_us"] = us;
    state.counters["of_1ms"] = us / 1e3;
}
BENCHMARK(BM_AdmitFullCompanion);

// The card of a checkpoint: SAVE_WRITE under the checkpoint's binding name
// with the companion bytes staged in memory.
void StageCheckpoint(std::vector<uint8_t>& block) {
    vn_extension_stage_in_memory(1);
    const bool ok = vn_mod_save_path(VN_CHECKPOINT_BINDING) == 0 &&
                    vn_hook_dispatch(VN_HOOK_SAVE_WRITE, block.data()) >= 0;
    vn_extension_stage_in_memory(0);
    if (!ok) Fail("the checkpoint's card was not built");
}

void BM_FullCheckpointAgainstCardAlone(benchmark::State& state) {
    const Paths& p = Setup();
    std::vector<uint8_t> block(VN_SAVE_BLOCK_SIZE, 0x5A);
    const std::string slot = p.folder + "/quicksave_0.vnc";
    AgainstCardAlone(
        state, "checkpoint_us",
        [&] {
            g_data[0][0]++;
            StageCheckpoint(block);
            const uint8_t* staged = nullptr;
            uint32_t size = 0;
            if (!vn_extension_staged(&staged, &size) || size != VN_EXT_MAX_FILE)
                Fail("the companion bytes are not full");
        },
        [&] {
            if (vn_checkpoint_write(slot.c_str(), block.data()) != 0) Fail("the checkpoint was not written");
        },
        // The bytes are in the checkpoint; the card's publish wants nothing staged.
        [] { vn_mod_save_cancelled(); });
}
BENCHMARK(BM_FullCheckpointAgainstCardAlone)->Iterations(200);

void BM_RecoverySnapshotFullCompanion(benchmark::State& state) {
    Setup();
    static const std::vector<uint8_t> native(VN_RECOVERY_NATIVE_SIZE, 0x33);
    static VnModRecoverySnapshot snapshot;
    double ns = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const int taken = vn_recovery_snapshot_capture(native.data(), VN_RECOVERY_NATIVE_SIZE, &snapshot);
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        if (taken != 0 || snapshot.companion_size != VN_EXT_MAX_FILE) Fail("no full snapshot");
    }
    const double us = ns / static_cast<double>(state.iterations()) / 1e3;
    state.counters["capture_us"] = us;
    state.counters["of_1ms"] = us / 1e3;
}
BENCHMARK(BM_RecoverySnapshotFullCompanion);

}  // namespace
