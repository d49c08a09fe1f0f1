// Disc image reader: sequential file reads from a plain ISO9660 image made by
// xorriso, in MB/s, for several read sizes; the same from a raw BIN (behind
// its CUE sheet) and from a CHD, where every sector is read whole and its EDC
// checked; and single sector reads from a CHD.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cdrom/cd_sector.h"
#include "cdrom/disc.h"

namespace {

// 48 MiB; the test run's short pass (VN_BENCH_SHORT set) makes 6 MiB, enough
// for every read size and for the CHD's 2048 sectors.
size_t FileBytes() { return std::getenv("VN_BENCH_SHORT") ? 6u << 20 : 48u << 20; }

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
        std::vector<char> bytes(FileBytes());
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

// A small CHD (cdzl, 8 frames a hunk) of a MODE2/2352 image, made by chdman
// from the first megabytes of the ISO above.
struct ChdImage {
    std::string chd;
    bool ok = false;

    ChdImage() {
        if (!Image().ok) return;
        // Only the sectors the image is made of are read.
        std::ifstream in(Image().iso, std::ios::binary);
        std::vector<uint8_t> iso(2048 * size_t(kCdUserDataBytes));
        in.read(reinterpret_cast<char*>(iso.data()), std::streamsize(iso.size()));
        const size_t sectors = size_t(in.gcount()) / kCdUserDataBytes;
        const std::string bin = Image().dir + "/cache.bin";
        std::ofstream out(bin, std::ios::binary);
        const uint8_t subheader[4] = {0, 0, 0x08, 0};
        uint8_t raw[kCdRawSectorBytes];
        for (size_t i = 0; i < sectors; ++i) {
            if (!CdSector_BuildMode2Form1(raw, uint32_t(i), subheader, iso.data() + i * kCdUserDataBytes)) return;
            out.write(reinterpret_cast<const char*>(raw), sizeof raw);
        }
        out.close();
        std::ofstream(Image().dir + "/cache.cue") << "FILE \"cache.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        chd = Image().dir + "/cache.chd";
        const std::string command = "chdman createcd -c cdzl -hs 19584 -i '" + Image().dir + "/cache.cue' -o '" + chd +
                                    "' >/dev/null 2>&1";
        ok = std::system(command.c_str()) == 0;
    }
};

ChdImage& Chd() {
    static ChdImage image;
    return image;
}

// One sector read from a CHD: range(0) = 0 reads inside the hunk already
// decompressed (the cache hit), 1 alternates between two hunks (every read
// decompresses one).
void BM_ChdSectorRead(benchmark::State& state) {
    if (!Chd().ok) {
        state.SkipWithError("chdman could not make the image");
        return;
    }
    VnDisc disc;
    if (!vn_disc_open(&disc, Chd().chd.c_str())) {
        state.SkipWithError(disc.error);
        return;
    }
    const bool alternate = state.range(0) != 0;
    const uint64_t hunk_bytes = 8 * uint64_t(kCdRawSectorBytes);
    uint8_t sector[kCdRawSectorBytes];
    uint64_t n = 0;
    for (auto _ : state) {
        const uint64_t offset = alternate ? (n & 1) * 4 * hunk_bytes : (n & 7) * kCdRawSectorBytes;
        if (!vn_disc_read_image(&disc, offset, sector, sizeof sector)) {
            state.SkipWithError(disc.error);
            break;
        }
        benchmark::DoNotOptimize(sector);
        ++n;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCdRawSectorBytes));
    vn_disc_close(&disc);
}
BENCHMARK(BM_ChdSectorRead)->ArgName("hunk_change")->Arg(0)->Arg(1);

// A 4 MiB file in an image of its own, as raw MODE2 Form 1 sectors behind a
// CUE sheet and as a CHD of that sheet (cdzl, 8 frames a hunk).
struct RawForms {
    std::string dir;
    std::string cue, chd;
    bool ok = false;

    RawForms() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vn_disc_bench_raw_XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        dir = pattern;
        std::filesystem::create_directories(dir + "/tree/DATA");
        std::vector<char> bytes(4u << 20);
        uint32_t x = 777;
        for (char& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = char(x >> 24);
        }
        std::ofstream(dir + "/tree/DATA/MID.BIN", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        const std::string iso_path = dir + "/raw.iso";
        if (std::system(("xorriso -as mkisofs -o '" + iso_path + "' '" + dir + "/tree' >/dev/null 2>&1").c_str()) != 0) {
            return;
        }
        std::vector<uint8_t> iso(std::filesystem::file_size(iso_path));
        std::ifstream(iso_path, std::ios::binary).read(reinterpret_cast<char*>(iso.data()), std::streamsize(iso.size()));
        std::ofstream out(dir + "/raw.bin", std::ios::binary);
        const uint8_t subheader[4] = {0, 0, 0x08, 0};
        uint8_t raw[kCdRawSectorBytes];
        for (size_t i = 0; i < iso.size() / kCdUserDataBytes; ++i) {
            if (!CdSector_BuildMode2Form1(raw, uint32_t(i), subheader, iso.data() + i * kCdUserDataBytes)) return;
            out.write(reinterpret_cast<const char*>(raw), sizeof raw);
        }
        out.close();
        cue = dir + "/raw.cue";
        std::ofstream(cue) << "FILE \"raw.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        chd = dir + "/raw.chd";
        ok = std::system(("chdman createcd -c cdzl -i '" + cue + "' -o '" + chd + "' >/dev/null 2>&1").c_str()) == 0;
    }
    ~RawForms() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

RawForms& Raw() {
    static RawForms forms;
    return forms;
}

// Sequential 64 KiB reads of the 4 MiB file: range(0) = 0 from the BIN
// behind its sheet, 1 from the CHD.
void BM_RawFileRead(benchmark::State& state) {
    if (!Raw().ok) {
        state.SkipWithError("xorriso or chdman could not make the images");
        return;
    }
    VnDisc disc;
    VnDiscFile file;
    const std::string& path = state.range(0) == 0 ? Raw().cue : Raw().chd;
    if (!vn_disc_open(&disc, path.c_str()) || !vn_disc_find(&disc, "DATA/MID.BIN", &file)) {
        state.SkipWithError(disc.error);
        return;
    }
    const uint64_t chunk = 64 << 10;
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
BENCHMARK(BM_RawFileRead)->ArgName("chd")->Arg(0)->Arg(1);

}  // namespace
