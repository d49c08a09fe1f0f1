// Language packs, on the two paths that must stay cheap:
// - finding a text among 60,000 entries (the text hooks ask for every text the
//   game draws) against std::lower_bound over the same sorted hashes, both
//   hashing the same keys in the same run: at most 2x;
// - checking a 64 MiB text.bin once at load (every check; the copy the
//   parse takes is made outside the timing) against one zlib CRC-32 pass
//   over the same bytes: at most 3x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vn_lang/vn_lang_pack.h"

namespace {

constexpr int kEntries = 60000;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A version 1 text.bin of `entries` keys "mod/bench/N", each text `text_size`
// bytes of letters and its 0xFF.
std::vector<uint8_t> MakePack(int entries, size_t text_size, std::vector<std::string>* keys) {
    std::vector<uint32_t> hashes;
    for (int i = 0; i < entries; ++i) {
        keys->push_back("mod/bench/" + std::to_string(i));
        hashes.push_back(vn_lang_hash(keys->back().c_str()));
    }
    std::sort(hashes.begin(), hashes.end());
    const size_t base = 64 + 8 * static_cast<size_t>(entries);
    std::vector<uint8_t> b(base + text_size * entries, 0);
    std::memcpy(b.data(), "VNLG", 4);
    Put32(b, 4, 1);
    Put32(b, 8, static_cast<uint32_t>(entries));
    Put32(b, 12, static_cast<uint32_t>(base));
    std::memcpy(b.data() + 16, "xx", 2);
    std::memcpy(b.data() + 32, "Bench", 5);
    for (int i = 0; i < entries; ++i) {
        Put32(b, 64 + 8 * i, hashes[i]);
        Put32(b, 64 + 8 * i + 4, static_cast<uint32_t>(text_size * i));
        uint8_t* t = b.data() + base + text_size * i;
        for (size_t k = 0; k + 1 < text_size; ++k) t[k] = static_cast<uint8_t>(16 + (k * 7 + i) % 58);
        t[text_size - 1] = 0xFF;
    }
    return b;
}

struct Lookup {
    VnLangPack pack{};
    std::vector<std::string> keys;
    std::vector<uint32_t> hashes;
    Lookup() {
        std::vector<uint8_t> file = MakePack(kEntries, 8, &keys);
        auto* data = static_cast<uint8_t*>(std::malloc(file.size()));
        std::memcpy(data, file.data(), file.size());
        if (vn_lang_pack_parse(&pack, data, file.size()) != 0) std::abort();
        for (const std::string& k : keys) hashes.push_back(vn_lang_hash(k.c_str()));
        std::sort(hashes.begin(), hashes.end());
        // Every other key asked for is missing.
        for (int i = 0; i < kEntries; ++i) keys.push_back("mod/other/" + std::to_string(i));
        std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    }
};
Lookup& Shared() {
    static Lookup l;
    return l;
}

void BM_PackFind(benchmark::State& state) {
    Lookup& l = Shared();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vn_lang_pack_find(&l.pack, l.keys[i].c_str()));
        if (++i == l.keys.size()) i = 0;
    }
}
BENCHMARK(BM_PackFind);

void BM_LowerBound(benchmark::State& state) {
    Lookup& l = Shared();
    size_t i = 0;
    for (auto _ : state) {
        const uint32_t h = vn_lang_hash(l.keys[i].c_str());
        auto it = std::lower_bound(l.hashes.begin(), l.hashes.end(), h);
        benchmark::DoNotOptimize(it != l.hashes.end() && *it == h ? &*it : nullptr);
        if (++i == l.keys.size()) i = 0;
    }
}
BENCHMARK(BM_LowerBound);

const std::vector<uint8_t>& BigFile() {
    static const std::vector<uint8_t> file = [] {
        std::vector<std::string> keys;
        // 60,000 texts of 1110 bytes: 64 MiB less a little.
        std::vector<uint8_t> b = MakePack(kEntries, 1110, &keys);
        if (b.size() >= VN_LANG_MAX_TEXT) std::abort();
        return b;
    }();
    return file;
}

void BM_ValidateText64MiB(benchmark::State& state) {
    const std::vector<uint8_t>& file = BigFile();
    for (auto _ : state) {
        // The parse takes its buffer: the copy it is given is not the check.
        state.PauseTiming();
        auto* data = static_cast<uint8_t*>(std::malloc(file.size()));
        std::memcpy(data, file.data(), file.size());
        state.ResumeTiming();
        VnLangPack pack;
        if (vn_lang_pack_parse(&pack, data, file.size()) != 0) std::abort();
        vn_lang_pack_free(&pack);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ValidateText64MiB)->Unit(benchmark::kMillisecond);

void BM_Crc32Text64MiB(benchmark::State& state) {
    const std::vector<uint8_t>& file = BigFile();
    for (auto _ : state) benchmark::DoNotOptimize(vn_lang_crc32(file.data(), file.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_Crc32Text64MiB)->Unit(benchmark::kMillisecond);

}  // namespace
