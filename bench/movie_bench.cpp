// The movie decoder against the console's need and an outside decoder: 30
// random 320x240 frames (9000 macroblocks, the console's one second of movie
// at its highest rate) played 100 times over, 3000 frames, decoded here at 24
// and 15 bits in each iteration, and by ffmpeg (one thread) from raw sectors
// in the same run. ffmpeg's decoding time is its own user time (-benchmark)
// for the 3000 frames less its user time for the first 30 alone, so its
// start-up, probing and set-up cancel out; its rate is the other 2970 frames
// over that difference. The counters give macroblocks a second and the ratio
// to ffmpeg's rate (goal: at least 1, and at the least 9000 macroblocks a
// second). The test run's short pass takes 10 frames, 20 times over, and
// steps the player through 10 frames.
//
// BM_MovieStep: one step of the title's movie player (frame assembly from raw
// sectors, the bitstream decode, the movie decoder and the slice uploads) on
// 320x240 version 3 frames of the disc builder's test pictures, read from a
// raw disc image. The counter `ratio_to_30fps` is the steps a second over the
// console's 30 frames a second (goal: at least 20).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/field/game_state.h"
#include "libpress/libpress.h"
#include "menu_memcard/video_playback.h"
#include "movie_disc.h"
#include "platform/render/gpu_queue.h"

namespace {

namespace fs = std::filesystem;

// The test run's short pass (VN_BENCH_SHORT set) encodes 10 frames and plays
// them 20 times over.
const bool kShortPass = std::getenv("VN_BENCH_SHORT") != nullptr;
constexpr int kWidth = 320, kHeight = 240;
const int kFrames = kShortPass ? 10 : 30;
constexpr int kFrameMacroblocks = (kWidth / 16) * (kHeight / 16);
const int kRepeats = kShortPass ? 20 : 100;
const int64_t kMacroblocks = int64_t{kFrameMacroblocks} * kFrames * kRepeats;

// The source tree: VN_SOURCE_DIR, else found from this file's compiled name
// (relative names are relative to the build folder above the bench folder).
fs::path SourceDir() {
    if (const char* env = std::getenv("VN_SOURCE_DIR"); env && *env) return env;
    fs::path file(__FILE__);
    if (file.is_relative()) {
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = 0;
            file = fs::path(exe).parent_path().parent_path() / file;
        }
    }
    return fs::weakly_canonical(file).parent_path().parent_path();
}

struct Movie {
    fs::path dir;
    std::vector<std::vector<uint32_t>> frames;  // colour decode requests
    double ffmpeg_rate = 0;                       // macroblocks a second
    std::string problem;
};

std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

// ffmpeg's user time for the whole run ("utime=...s"), the best of three, on
// one thread; 0 with `problem` set unless it decoded `frames` frames.
double FfmpegUserSeconds(const fs::path& movie, int frames, std::string* problem) {
    double best = 0;
    for (int i = 0; i < 3; ++i) {
        int status;
        const std::string out = Shell("ffmpeg -nostdin -hide_banner -loglevel info -benchmark -threads 1 -i '" +
                                          movie.string() + "' -f null -",
                                      &status);
        const size_t at = out.find("utime=");
        const size_t frame = out.rfind("frame=");
        if (status != 0 || at == std::string::npos || frame == std::string::npos) {
            *problem = "ffmpeg failed: " + out;
            return 0;
        }
        if (std::atoi(out.c_str() + frame + 6) != frames) {
            *problem = "ffmpeg decoded another number of frames than " + std::to_string(frames) + ": " + out;
            return 0;
        }
        const double t = std::strtod(out.c_str() + at + 6, nullptr);
        if (i == 0 || t < best) best = t;
    }
    return best;
}

uint8_t Bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// The raw sectors of `movie` played `repeats` times over: each pass's frames
// numbered on from the last, every sector at its own address.
bool RepeatMovie(const fs::path& movie, int frames, int repeats, const fs::path& out_path) {
    constexpr size_t kSector = 2352;
    std::ifstream in(movie, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty() || bytes.size() % kSector != 0) return false;
    std::ofstream out(out_path, std::ios::binary);
    int lba = 0;
    std::vector<char> sector(kSector);
    for (int r = 0; r < repeats; ++r) {
        for (size_t at = 0; at < bytes.size(); at += kSector, ++lba) {
            std::memcpy(sector.data(), &bytes[at], kSector);
            // The header's minute, second and frame, and the frame number in
            // the user data's movie header.
            const int address = lba + 150;
            sector[12] = static_cast<char>(Bcd(address / 4500));
            sector[13] = static_cast<char>(Bcd(address / 75 % 60));
            sector[14] = static_cast<char>(Bcd(address % 75));
            uint32_t frame;
            std::memcpy(&frame, &sector[24 + 8], 4);
            frame += static_cast<uint32_t>(r * frames);
            std::memcpy(&sector[24 + 8], &frame, 4);
            out.write(sector.data(), kSector);
        }
    }
    return bool(out);
}

Movie& TheMovie() {
    static Movie movie = [] {
        Movie m;
        char pattern[] = "/tmp/movie-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            m.problem = "no scratch folder";
            return m;
        }
        m.dir = pattern;
        const fs::path encoder = SourceDir() / "tests/cd/movie_encode.py";
        int status;
        const std::string out = Shell("/usr/bin/python3 '" + encoder.string() + "' '" + m.dir.string() + "' " +
                                          std::to_string(kWidth) + " " + std::to_string(kHeight) + " " +
                                          std::to_string(kFrames) + " 99",
                                      &status);
        if (status != 0) {
            m.problem = "encoder failed: " + out;
            return m;
        }
        std::ifstream in(m.dir / "colour.rl", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        size_t at = 0;
        while (at + 4 <= bytes.size()) {
            uint32_t n;
            std::memcpy(&n, &bytes[at], 4);
            std::vector<uint32_t> w(n);
            std::memcpy(w.data(), &bytes[at + 4], 4 * n);
            at += 4 + 4 * n;
            m.frames.push_back(std::move(w));
        }
        if (m.frames.size() != size_t(kFrames)) {
            m.problem = "the encoder wrote " + std::to_string(m.frames.size()) + " frames";
        } else if (!RepeatMovie(m.dir / "movie.bin", kFrames, kRepeats, m.dir / "long.bin")) {
            m.problem = "the repeated movie was not written";
        } else {
            const double once = FfmpegUserSeconds(m.dir / "movie.bin", kFrames, &m.problem);
            const double all = m.problem.empty() ? FfmpegUserSeconds(m.dir / "long.bin", kFrames * kRepeats, &m.problem) : 0;
            if (m.problem.empty() && all <= once) m.problem = "ffmpeg's time did not grow with the frames";
            if (m.problem.empty()) m.ffmpeg_rate = double(kMacroblocks - int64_t{kFrameMacroblocks} * kFrames) / (all - once);
        }
        fs::remove_all(m.dir);
        return m;
    }();
    return movie;
}

void Decode(benchmark::State& state, int mode, size_t bytes_per_mb) {
    Movie& m = TheMovie();
    if (!m.problem.empty() || m.ffmpeg_rate <= 0) {
        state.SkipWithError(m.problem.empty() ? "no ffmpeg rate" : m.problem.c_str());
        return;
    }
    MDEC_reset(0);
    // Decode only: no player's slice callback runs on the output.
    DecDCToutCallback(nullptr);
    std::vector<uint32_t> pixels(kFrameMacroblocks * bytes_per_mb / 4);
    for (auto _ : state) {
        for (int r = 0; r < kRepeats; ++r) {
            for (auto& frame : m.frames) {
                DecDCTin(frame.data(), mode);
                DecDCTout(pixels.data(), static_cast<int32_t>(pixels.size()));
            }
        }
        benchmark::DoNotOptimize(pixels.data());
        if (DecDCToutSync(0) != 0) {
            state.SkipWithError("decode failed");
            return;
        }
    }
    const double mbs = static_cast<double>(state.iterations()) * kMacroblocks;
    state.counters["macroblocks_per_s"] = benchmark::Counter(mbs, benchmark::Counter::kIsRate);
    // Rate counters divide by the elapsed time: mbs / ffmpeg's rate is the time
    // ffmpeg would have taken, so this reads as our rate over ffmpeg's.
    state.counters["ratio_to_ffmpeg"] = benchmark::Counter(mbs / m.ffmpeg_rate, benchmark::Counter::kIsRate);
    state.counters["ffmpeg_macroblocks_per_s"] = m.ffmpeg_rate;
}

// ---- One step of the movie player -------------------------------------------

const int kStepFrames = kShortPass ? 10 : 30;

// Video memory the slice uploads land in: the graphics operations run at once.
std::vector<uint16_t> g_stepVram(1024 * 512);
int StepRunNow(GpuQueueOp exec, uintptr_t p1, int, uintptr_t p2) { return exec(p1, p2); }
int StepRunNow3(GpuQueueOp exec, uintptr_t p1, uintptr_t p2) { return exec(p1, p2); }
int StepLoad(uintptr_t rect, uintptr_t pixels) {
    const RECT r = *reinterpret_cast<const RECT*>(rect);
    const auto* p = reinterpret_cast<const uint16_t*>(pixels);
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x)
            g_stepVram[size_t((r.y + y) & 511) * 1024 + size_t((r.x + x) & 1023)] = p[y * r.w + x];
    return 0;
}
int StepNothing(uintptr_t, uintptr_t) { return 0; }
void StepNoCtl(uint32_t) {}
int StepZero() { return 0; }
int StepZeroN(int) { return 0; }
int StepNoOtc(OT_TYPE*, int) { return 0; }
uint32_t StepNoStatus() { return 0; }
int StepNoCwb(const void*, int) { return 0; }

// The raw sectors of a silent STR file of kStepFrames 320x240 frames, made by
// the disc builder's encoder; empty with `problem` set on failure.
std::vector<movietest::Sector> StepMovieSectors(std::string* problem) {
    std::vector<movietest::Sector> sectors;
    char pattern[] = "/tmp/movie-step-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        *problem = "no scratch folder";
        return sectors;
    }
    const fs::path dir = pattern;
    const fs::path out = dir / "movie.str";
    const std::string script =
        "import sys; sys.path.insert(0, sys.argv[1]); import mkstr; "
        "f = [mkstr.encode_picture(mkstr.test_picture(320, 240, 3 * n), 320, 240, 2, 3) for n in range(" +
        std::to_string(kStepFrames) +
        ")]; open(sys.argv[2], 'wb').write(mkstr.str_bytes(mkstr.movie_sectors(f, 320, 240, 0)[0]))";
    int status;
    const std::string said = Shell("/usr/bin/python3 -c \"" + script + "\" '" +
                                       (SourceDir() / "tools/mkdisc").string() + "' '" + out.string() + "'",
                                   &status);
    if (status != 0) {
        *problem = "the movie encoder failed: " + said;
    } else {
        std::ifstream in(out, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        for (size_t at = 0; at + kCdRawSectorBytes <= bytes.size(); at += kCdRawSectorBytes)
            sectors.emplace_back(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + kCdRawSectorBytes));
        if (sectors.empty()) *problem = "the movie encoder wrote no sectors";
    }
    fs::remove_all(dir);
    return sectors;
}

void BM_MovieStep(benchmark::State& state) {
    std::string problem;
    const std::vector<movietest::Sector> sectors = StepMovieSectors(&problem);
    movietest::MovieDisc disc;
    if (problem.empty() && !disc.Open({movietest::DiscFile{"FMV1", "FMV000.STR", sectors}}))
        problem = "the movie disc did not open";
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
        return;
    }
    const GpuVtable saved = _gpucb;
    _gpucb.addque = StepRunNow3;
    _gpucb.addque2 = StepRunNow;
    _gpucb.clr = StepNothing;
    _gpucb.ctl = StepNoCtl;
    _gpucb.cwb = StepNoCwb;
    _gpucb.cwc = StepNothing;
    _gpucb.drs = StepNothing;
    _gpucb.dws = StepLoad;
    _gpucb.exeque = StepZero;
    _gpucb.getctl = StepZeroN;
    _gpucb.otc = StepNoOtc;
    _gpucb.param = StepZeroN;
    _gpucb.reset = StepZeroN;
    _gpucb.status = StepNoStatus;
    _gpucb.sync = StepZeroN;
    const auto open = [] {
        g_GameState.scene_audio.movie_active = 0;
        g_GameState.scene_audio.movie_frame = 0;
        uint8_t* buffer = g_MenuCardScreenVideoBuffer;
        return MenuCard_InitVideoBuffers(1, &buffer) == 1 && MenuCard_OpenVideo(0) != 0;
    };
    int64_t steps = 0;
    if (!open()) state.SkipWithError("the movie did not open");
    for (auto _ : state) {
        if (!state.error_occurred() && MenuCard_StepVideo() == 0) {
            state.PauseTiming();
            MenuCard_ResetDisplayState();
            if (!open()) state.SkipWithError("the movie did not open again");
            state.ResumeTiming();
            continue;
        }
        ++steps;
    }
    MenuCard_ResetDisplayState();
    _gpucb = saved;
    state.counters["steps_per_s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
    state.counters["ratio_to_30fps"] = benchmark::Counter(double(steps) / 30.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MovieStep)->Unit(benchmark::kMicrosecond);

void BM_MovieDecode24(benchmark::State& state) { Decode(state, 1, 768); }
void BM_MovieDecode15(benchmark::State& state) { Decode(state, 0, 512); }

BENCHMARK(BM_MovieDecode24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieDecode15)->Unit(benchmark::kMillisecond);

}  // namespace
