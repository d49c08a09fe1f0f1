// The CD drive against its audio streams under ThreadSanitizer: SDL's audio
// thread (the dummy driver, no sound hardware) pulls the sound processor's
// mix, which pulls XA audio and ends each stream when its sectors run out,
// while this (game) thread drives the drive as the game does, in three parts:
//
//   reset     CdReset while a long stream plays, each time after the audio
//             thread has pulled again, and the mode set back.
//   seek      a stream starts where no sector can be read, so it ends at
//             the next pull; meanwhile the game seeks elsewhere (CdlSetloc
//             and CdlSeekL) in two rounds of three. The drive must then stand
//             where the game put it or, when the game left it alone, on the
//             sector before the stream's start (no sector was read).
//   restart   the drive's CUE medium (no read callback): the stream is read
//             again from where the drive stands, back to back with the
//             stream ends and blocking data reads of that sector.
//
// Each part runs CD_STREAM_TSAN_ROUNDS rounds (default 24: about two seconds
// in all at the device's pace). Exit code 0: no report and the drive stood
// where it should; any ThreadSanitizer report ends the program first
// (halt_on_error). A stream that never ended would hold the program until
// the test's time limit.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "libcd/libcd.h"
#include "lumo/kernel.h"
#include "platform/audio.h"
#include "scratch_dir.h"

namespace {

constexpr int kRawSector = 2352;
constexpr int kDefaultRounds = 24;
// The long stream of the reset part plays silent stereo XA sectors from
// here on; every other sector is a read error.
constexpr int kLongFirst = 5000;
constexpr int kLongSectors = 100000;
// The CUE medium: one data track of this many (gap) sectors.
constexpr int kCueSectors = 4;

int Rounds() {
    const char* v = std::getenv("CD_STREAM_TSAN_ROUNDS");
    const int n = v && *v ? std::atoi(v) : kDefaultRounds;
    return n > 0 ? n : kDefaultRounds;
}

// Ended streams, counted by the game's ready callback (on the kernel's
// interrupt thread).
std::atomic<long> g_ends{0};

void CountEnd(uint8_t intr, uint8_t*) {
    if (intr == CdlDataEnd) g_ends.fetch_add(1);
}

// Frames the audio thread mixed. Read and written relaxed on purpose: a wait
// on it must not order the audio thread's accesses before the game's, or the
// sanitizer could not see a race between them.
std::atomic<long> g_frames{0};

void CountFrames(const int16_t*, int frames, void*) { g_frames.fetch_add(frames, std::memory_order_relaxed); }

// The read callback: a silent stereo XA sector (file 1, channel 0) in the
// long stream's range, a read error anywhere else.
int ServeSector(LumoCdRead* request) {
    const long sector = request->sector;
    if (request->size != kRawSector || sector < kLongFirst || sector >= kLongFirst + kLongSectors) return -1;
    uint8_t* s = request->buffer;
    std::memset(s, 0, kRawSector);
    s[16] = s[20] = 1;
    s[18] = s[22] = 0x64;  // real-time audio
    s[19] = s[23] = 1;     // stereo
    return kRawSector;
}

uint8_t* Loc(int sector) {
    static CdlLOC loc;
    CdIntToPos(sector, &loc);
    return reinterpret_cast<uint8_t*>(&loc);
}

// Where the drive reports it stands.
int Position() {
    uint8_t result[8] = {};
    if (CdControl(CdlGetlocL, nullptr, result) != 1) return -1;
    CdlLOC at{result[0], result[1], result[2], 0};
    return CdPosToInt(&at);
}

bool SetMode(uint8_t mode) { return CdControl(CdlSetmode, &mode, nullptr) == 1; }

int Fail(const char* what, long a = 0, long b = 0) {
    std::fprintf(stderr, "cd_stream_tsan: ");
    std::fprintf(stderr, what, a, b);
    std::fprintf(stderr, "\n");
    return 1;
}

}  // namespace

int main() {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    unsetenv("LUMO_AUDIO_CLOCK");
    const int rounds = Rounds();

    if (Lumo_AudioInit() != 0) return Fail("the audio device did not open");
    Lumo_AudioSetCaptureCallback(CountFrames, nullptr);
    CdReadyCallback(CountEnd);
    Lumo_CdSetReadCB(ServeSector);
    if (!SetMode(CdlModeRT)) return Fail("CdlSetmode was refused");

    // reset: the long stream never ends here, so no data end runs on the
    // kernel's thread while CdReset clears the callbacks.
    if (CdControl(CdlReadS, Loc(kLongFirst), nullptr) != 1) return Fail("the long stream did not start");
    for (int r = 0; r < rounds; ++r) {
        const long frames = g_frames.load(std::memory_order_relaxed);
        while (g_frames.load(std::memory_order_relaxed) == frames) std::this_thread::yield();
        if (CdReset(0) != 1) return Fail("CdReset failed in round %ld", r);
        CdReadyCallback(CountEnd);
        if (!SetMode(CdlModeRT)) return Fail("CdlSetmode was refused");
    }
    const int reached = Position();
    if (CdControl(CdlPause, nullptr, nullptr) != 1) return Fail("CdlPause was refused");
    if (g_ends.load() != 0) return Fail("the long stream ended");
    if (reached < kLongFirst) return Fail("the long stream read no sector (at %ld)", reached);

    // seek.
    for (int r = 0; r < rounds; ++r) {
        const int start = 100 + r;
        const int elsewhere = 1000 + r;
        const bool seek = r % 3 != 0;
        const long ends = g_ends.load();
        if (CdControl(CdlReadS, Loc(start), nullptr) != 1) return Fail("CdlReadS was refused in round %ld", r);
        int i = 0;
        do {
            if (seek) {
                const uint8_t com = i++ % 2 ? CdlSeekL : CdlSetloc;
                if (CdControl(com, Loc(elsewhere), nullptr) != 1) return Fail("a seek was refused in round %ld", r);
            }
            std::this_thread::yield();
        } while (g_ends.load() == ends);
        const int expected = seek ? elsewhere : start - 1;
        const int at = Position();
        if (at != expected) return Fail("after the stream end the drive stands at %ld, not %ld", at, expected);
    }

    // restart, on the CUE medium.
    testenv::ScratchDir dir("vn-cd-tsan");
    if (!dir.ok()) return Fail("no scratch folder");
    {
        std::vector<char> gap(static_cast<size_t>(kCueSectors) * kRawSector, 0);
        std::ofstream(dir / "disc.bin", std::ios::binary).write(gap.data(), static_cast<std::streamsize>(gap.size()));
        std::ofstream(dir / "disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    }
    Lumo_CdSetReadCB(nullptr);
    if (Lumo_CdSetDiskPath((dir / "disc.cue").c_str()) != 0) return Fail("the CUE sheet was refused");
    // The last sector: each stream reads it and ends at the end of the file,
    // leaving the drive on it.
    const int last = kCueSectors - 1;
    if (CdControl(CdlSetloc, Loc(last), nullptr) != 1) return Fail("CdlSetloc was refused");
    const long ends_before = g_ends.load();
    uint32_t data[2048 / 4];
    for (int i = 0; g_ends.load() - ends_before < rounds; ++i) {
        if (CdControlF(CdlReadS, nullptr) != 1) return Fail("CdlReadS was refused");
        if (i % 4 == 3 && CdRead(1, data, 0) != 1) return Fail("CdRead failed");
        std::this_thread::yield();
    }
    if (CdControl(CdlPause, nullptr, nullptr) != 1) return Fail("CdlPause was refused");
    const int at = Position();
    Lumo_CdSetDiskPath(nullptr);

    Lumo_AudioDestroy();
    Lumo_KernelResetForTest(0);
    std::printf("cd_stream_tsan: %d rounds each, %ld streams ended, %ld frames mixed\n", rounds, g_ends.load(),
                g_frames.load(std::memory_order_relaxed));
    if (at != last) return Fail("the restarted streams left the drive at %ld, not %ld", at, last);
    return 0;
}
