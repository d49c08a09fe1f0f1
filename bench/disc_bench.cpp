// Disc image reader: sequential file reads from a plain ISO9660 image made by
// xorriso, in MB/s, for several read sizes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/disc.h"

namespace {

constexpr size_t kFileBytes = 48u << 20;

// One image for the whole run, removed at exit.
struct IsoImage {
    std::string dir;
    std::string iso;
    bool ok = false;

    IsoImage() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vn_disc_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        dir = pattern;
        std::filesystem::create_directories(dir + "/tree/DATA");
        std::vector<char> bytes(kFileBytes);
        uint32_t x = 12345;
        for (char& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = char(x >> 24);
        }
        std::ofstream(dir + "/tree/DATA/BIG.BIN", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        iso = dir + "/bench.iso";
        const std::string command = "xorriso -as mkisofs -o '" + iso + "' '" + dir + "/tree' >/dev/null 2>&1";
        ok = std::system(command.c_str()) == 0;
    }
    ~IsoImage() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

IsoImage& Image() {
    static IsoImage image;
    return image;
}

void BM_IsoFileRead(benchmark::State& state) {
    if (!Image().ok) {
        state.SkipWithError("xorriso could not make the image");
        return;
    }
    VnDisc disc;
    VnDiscFile file;
    if (!vn_disc_open(&disc, Image().iso.c_str()) || !vn_disc_find(&disc, "DATA/BIG.BIN", &file)) {
        state.SkipWithError(disc.error);
        return;
    }
    const uint64_t chunk = uint64_t(state.range(0));
    std::vector<uint8_t> buffer(chunk);
    uint64_t offset = 0;
    for (auto _ : state) {
        if (offset + chunk > file.size) offset = 0;
        if (!vn_disc_read(&disc, &file, offset, buffer.data(), chunk)) {
            state.SkipWithError(disc.error);
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        offset += chunk;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chunk));
    vn_disc_close(&disc);
}
BENCHMARK(BM_IsoFileRead)->Arg(2048)->Arg(64 << 10)->Arg(1 << 20);

}  // namespace
