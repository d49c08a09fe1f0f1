// Cost of the content registry's lookups and of its seal.
//
// Lookup: vn_reg_find over 1024 content keys of 32 running mods, against
// std::lower_bound over a sorted std::vector<std::string> of the same keys,
// queried in the same shuffled order; goal: within 2x (the "ratio" counter of
// BM_FindAgainstLowerBound).
//
// Seal: vn_registry_seal of a registry filled to its entry limit (2816
// entries over the four domains, batches in requirement chains, references
// between entries), and of one with the full 512 batches; goal: 50 ms each.
// The heap budget does not hold 2816 entries and 512 batches at once (the
// batch records alone take 786,432 of its 983,040 bytes), so each limit gets
// a registry of its own.
//
// The host is started once on a table of 32 mods of this program (through the
// host's test seam: mods are otherwise only the built-in ones), so that their
// entries count as running; the registry is then refilled as those owners
// through the registry's owner seam.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/vn_host.h"
#include "host/vn_host_testing.h"
#include "host/vn_mods.h"
#include "host/vn_registry.h"

namespace {

constexpr int kOwners = 32;

std::vector<std::string>& OwnerIds() {
    static std::vector<std::string> ids = [] {
        std::vector<std::string> v;
        char id[16];
        for (int i = 0; i < kOwners; ++i) {
            std::snprintf(id, sizeof id, "bench%02d", i);
            v.emplace_back(id);
        }
        return v;
    }();
    return ids;
}

// "All mods" on, as the settings file in the host's own folder says.
std::string SettingsFolder() {
    char folder[] = "/tmp/vn-registry-bench-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    FILE* ini = std::fopen((std::string(folder) + "/vn_mods.ini").c_str(), "w");
    if (!ini || std::fputs("Manage mods/All mods=1\n", ini) < 0 || std::fclose(ini) != 0) std::abort();
    return folder;
}

// Starts the host once on 32 mods without init functions (they all run).
// Every seal logs a line; the host's log lines go to /dev/null unless
// VN_BENCH_VERBOSE is set, so the report stays readable.
void StartHost() {
    static bool started = false;
    if (started) return;
    started = true;
    if (!std::getenv("VN_BENCH_VERBOSE")) {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    static const char* const kNone[] = {nullptr};
    static std::vector<VnMod> descriptors;
    static std::vector<const VnMod*> table;
    for (const std::string& id : OwnerIds()) descriptors.push_back(VnMod{id.c_str(), id.c_str(), "1", kNone, nullptr, nullptr});
    for (const VnMod& d : descriptors) table.push_back(&d);
    table.push_back(nullptr);
    VnHostTestSeam seam{};
    seam.mods = table.data();
    vn_host_test_reset(seam);
    static const std::string prefs = SettingsFolder() + "/options.toml";
    VnHookInit init{0, prefs.c_str()};
    vn_host_init(&init);
}

struct Shape {
    int batches_per_owner;
    int entries_per_owner[VN_REG_DOMAINS];
    int refs_every;  // every n-th entry references the one before it; 0 none
    uint32_t data_size;
};

// Back to COLLECT and filled with `shape` for every owner: batch j of an
// owner requires batch j-1 and batch 0 is the owner's base batch, which
// requires the previous owner's base batch.
void Fill(const Shape& shape, std::vector<std::string>* keys_out = nullptr) {
    vn_registry_reset();
    static const uint8_t kData[64] = {};
    char name[32], prev[32], key[48], prev_key[48], cross[80];
    for (int o = 0; o < kOwners; ++o) {
        const std::string& id = OwnerIds()[static_cast<size_t>(o)];
        vn_reg_set_owner_for_test(id.c_str());
        for (int b = 0; b < shape.batches_per_owner; ++b) {
            std::snprintf(name, sizeof name, "b%02d", b);
            const char* needs[2] = {nullptr, nullptr};
            if (b > 0) {
                std::snprintf(prev, sizeof prev, "b%02d", b - 1);
                needs[0] = prev;
            } else if (o > 0) {
                std::snprintf(cross, sizeof cross, "%s:b00", OwnerIds()[static_cast<size_t>(o - 1)].c_str());
                needs[0] = cross;
            }
            vn_reg_batch(name, b == 0 ? 1 : 0, needs);
        }
        int n = 0;
        for (int d = 0; d < VN_REG_DOMAINS; ++d) {
            prev_key[0] = '\0';
            for (int i = 0; i < shape.entries_per_owner[d]; ++i, ++n) {
                std::snprintf(key, sizeof key, "%s/d%d-item-%04d", id.c_str(), d, i);
                std::snprintf(name, sizeof name, "b%02d", n % shape.batches_per_owner);
                VnRegRef ref{static_cast<uint8_t>(d), prev_key, 0};
                VnRegEntry e{};
                e.domain = static_cast<uint8_t>(d);
                e.key = key;
                e.data = shape.data_size ? kData : nullptr;
                e.size = shape.data_size;
                const bool with_ref = shape.refs_every && prev_key[0] && i % shape.refs_every == 0;
                e.refs = with_ref ? &ref : nullptr;
                e.nrefs = with_ref ? 1 : 0;
                e.schema = 1;
                e.unique_slot = static_cast<uint32_t>(i + 1);
                vn_reg_submit(name, &e);
                if (keys_out && d == VN_REG_CONTENT) keys_out->push_back(key);
                std::memcpy(prev_key, key, sizeof key);
            }
        }
        vn_reg_set_owner_for_test(nullptr);
    }
}

int Accepted() {
    int n = 0;
    for (int d = 0; d < VN_REG_DOMAINS; ++d) n += vn_reg_count(d);
    return n;
}

// 2816 entries: each domain at its entry limit, 8 batches per owner.
constexpr Shape kFullEntries{8, {32, 8, 16, 32}, 2, 0};
// 512 batches: 16 per owner, 40 entries each.
constexpr Shape kFullBatches{16, {16, 4, 8, 12}, 0, 0};

void SealBench(benchmark::State& state, const Shape& shape, int want_entries, int want_batches) {
    StartHost();
    for (auto _ : state) {
        state.PauseTiming();
        Fill(shape);
        state.ResumeTiming();
        vn_registry_seal();
    }
    const int accepted = Accepted();
    if (vn_reg_access() != VN_REG_OK || accepted != want_entries) {
        state.SkipWithError(("the registry did not accept everything: " + std::to_string(accepted) + " of " +
                             std::to_string(want_entries) + " entries")
                                .c_str());
        return;
    }
    state.counters["entries"] = accepted;
    state.counters["batches"] = want_batches;
    state.counters["heap_bytes"] = vn_reg_heap_bytes_for_test();
}

void BM_SealFullEntries(benchmark::State& state) {
    SealBench(state, kFullEntries, 2816, kOwners * kFullEntries.batches_per_owner);
}
BENCHMARK(BM_SealFullEntries)->Unit(benchmark::kMillisecond);

void BM_SealFullBatches(benchmark::State& state) {
    SealBench(state, kFullBatches, kOwners * 40, 512);
}
BENCHMARK(BM_SealFullBatches)->Unit(benchmark::kMillisecond);

// The content keys, sealed and readable, with the same keys sorted as
// strings and the query order shared by both lookups.
struct Lookup {
    std::vector<std::string> sorted;
    std::vector<const char*> queries;
};

const Lookup& LookupSetup() {
    static Lookup l = [] {
        StartHost();
        Lookup out;
        std::vector<std::string> keys;
        Fill(Shape{4, {32, 0, 0, 0}, 0, 16}, &keys);
        vn_registry_seal();
        out.sorted = keys;
        std::sort(out.sorted.begin(), out.sorted.end());
        for (const std::string& k : out.sorted) out.queries.push_back(k.c_str());
        std::shuffle(out.queries.begin(), out.queries.end(), std::mt19937(34));
        return out;
    }();
    return l;
}

void BM_FindRegistry(benchmark::State& state) {
    const Lookup& l = LookupSetup();
    if (vn_reg_count(VN_REG_CONTENT) != 1024) {
        state.SkipWithError("the registry did not hold 1024 content keys");
        return;
    }
    for (auto _ : state) {
        for (const char* q : l.queries) {
            uint32_t size = 0;
            const char* owner = nullptr;
            benchmark::DoNotOptimize(vn_reg_find(VN_REG_CONTENT, q, &size, &owner));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(l.queries.size()));
}
BENCHMARK(BM_FindRegistry);

void BM_FindLowerBound(benchmark::State& state) {
    const Lookup& l = LookupSetup();
    for (auto _ : state) {
        for (const char* q : l.queries) {
            auto it = std::lower_bound(l.sorted.begin(), l.sorted.end(), q,
                                       [](const std::string& a, const char* b) { return std::strcmp(a.c_str(), b) < 0; });
            benchmark::DoNotOptimize(it);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(l.queries.size()));
}
BENCHMARK(BM_FindLowerBound);

// Both in one loop: "ratio" is the registry's time over lower_bound's.
void BM_FindAgainstLowerBound(benchmark::State& state) {
    const Lookup& l = LookupSetup();
    using Clock = std::chrono::steady_clock;
    Clock::duration registry{}, baseline{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const char* q : l.queries) {
            uint32_t size = 0;
            const char* owner = nullptr;
            benchmark::DoNotOptimize(vn_reg_find(VN_REG_CONTENT, q, &size, &owner));
        }
        const auto t1 = Clock::now();
        for (const char* q : l.queries) {
            auto it = std::lower_bound(l.sorted.begin(), l.sorted.end(), q,
                                       [](const std::string& a, const char* b) { return std::strcmp(a.c_str(), b) < 0; });
            benchmark::DoNotOptimize(it);
        }
        const auto t2 = Clock::now();
        registry += t1 - t0;
        baseline += t2 - t1;
    }
    state.counters["ratio"] = baseline.count() ? static_cast<double>(registry.count()) / static_cast<double>(baseline.count()) : 0.0;
}
BENCHMARK(BM_FindAgainstLowerBound);

}  // namespace
