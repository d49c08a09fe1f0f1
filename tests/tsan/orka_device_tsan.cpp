// The sound driver in device mode under ThreadSanitizer: the kernel's
// interrupt thread runs the driver's 240 Hz tick on the host clock, SDL's
// audio thread pulls the sound processor's mix, and the game thread uploads a
// bank, starts a song and, until the device has played a while, sends the
// commands the game sends while it plays (effect volumes, music volume, effects of both kinds,
// pauses and resumes), each through the driver's own locking. Then the driver
// and the audio device stop.
//
// Exit code 0: no report, every command was queued, the ticks drained the
// queue, the song became the current one and its track stepped, and the
// device pulled frames that were not all silent. Any
// ThreadSanitizer report ends the program before that (halt_on_error).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "libspu/libspu.h"
#include "lumo/kernel.h"
#include "orka/orka.h"
#include "orka/orka_internal.h"
#include "platform/audio.h"

namespace {


constexpr uint16_t kSong = 0x21;
constexpr uint32_t kBankAddress = 0x1040;  // past the driver's silent sample at 0x1010
// Rounds of commands: at least this many, and on until the device has
// pulled kFramesWanted frames and track 0 has been seen at three places
// (however slowly the machine runs the three threads), but no more than
// kMostRounds.
constexpr int kLeastRounds = 300;
constexpr long kFramesWanted = 44100 * 3 / 8;
constexpr int kMostRounds = 10000;
// A game frame or so between rounds of commands.
constexpr auto kRoundGap = std::chrono::milliseconds(4);
// How many 1 ms naps the ticks get to empty the queue at the end.
constexpr int kDrainNaps = 120'000;

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// An instrument bank of one slot: a two-block ADPCM square wave that loops
// over both blocks (filter 0, range 0: each nibble times 4096).
std::vector<uint8_t> MakeBank() {
    constexpr size_t kHeader = 64;
    constexpr size_t kRecord = 64;
    constexpr size_t kSampleBytes = 32;
    std::vector<uint8_t> b(kHeader + kRecord + kSampleBytes, 0);
    std::memcpy(b.data(), "ORKA", 4);
    Put32(b, 16, kBankAddress);
    Put32(b, 20, kSampleBytes);
    Put32(b, 24, 0);  // first slot
    Put32(b, 28, 1);  // end slot
    // The record: start and loop addresses, the envelope (attack, decay,
    // sustain level, sustain rate, release; linear up, linear up, linear
    // down), the pitch of notes 72 to 83.
    size_t r = kHeader;
    Put32(b, r, kBankAddress);
    Put32(b, r + 4, kBankAddress);
    const uint8_t envelope[8] = {40, 15, 15, 0x7F, 10, 1, 1, 3};
    std::memcpy(&b[r + 8], envelope, sizeof envelope);
    for (int i = 0; i < 12; ++i)
        Put32(b, r + 16 + 4 * size_t(i), uint32_t(std::lround(0x1000 * std::pow(2.0, i / 12.0))));
    // The sample: half a block high, half low; loop start on the first
    // block, loop end with repeat on the second.
    size_t s = kHeader + kRecord;
    for (int block = 0; block < 2; ++block, s += 16) {
        b[s] = 0x00;
        b[s + 1] = block == 0 ? 0x04 : 0x03;
        for (size_t k = 0; k < 14; ++k) b[s + 2 + k] = k < 7 ? 0x33 : 0xDD;
    }
    return b;
}

// A music sequence block: tracks 0 and 1 loop notes for ever, track 0 with a
// rest and a tie between its notes (key-ons and key-offs all the time).
//   track 0: inst #0 oct #6 top: c/4 r/4 e/4 ~/4 g/3 jump @top
//   track 1: inst #0 oct #5 vol #100 top: g/2 jump @top
std::vector<uint8_t> MakeSong() {
    const std::vector<uint8_t> track0 = {0xA1, 0x00, 0xA5, 0x06, 0x04, 0x93, 0x30,
                                         0x88, 0x50, 0xFC, 0x06, 0xF7, 0xFF};
    const std::vector<uint8_t> track1 = {0xA1, 0x00, 0xA5, 0x05, 0xA3, 0x64, 0x4F, 0xFC, 0x06, 0xFB, 0xFF};
    // The header (tag, song, reverb mode 3: not the start-up one, so the start
    // switches the preset and clears its work area on the game thread while
    // the ticks run), then the body:
    // track mask, priority and fixed-voice masks, a word not read, one offset
    // word per track counted from the end of the word, the code.
    std::vector<uint8_t> b(16 + 16 + 4, 0);
    std::memcpy(b.data(), "ORKA", 4);
    Put16(b, 4, kSong);
    Put16(b, 8, 3);
    Put32(b, 16, 0x3);
    const size_t code0 = b.size();
    b.insert(b.end(), track0.begin(), track0.end());
    const size_t code1 = b.size();
    b.insert(b.end(), track1.begin(), track1.end());
    Put16(b, 32, uint32_t(code0 - 34));
    Put16(b, 34, uint32_t(code1 - 36));
    return b;
}

// A short effect: inst #0 oct #6 c/5 e/5 end.
const std::vector<uint8_t> kEffectCode = {0xA1, 0x00, 0xA5, 0x06, 0x05, 0x31, 0xA0};

// An effect block with one part: the tag, the part offsets from byte 8 (the
// second absent), the code.
std::vector<uint8_t> MakeEffectBlock() {
    std::vector<uint8_t> b(8, 0);
    std::memcpy(b.data(), "ORKA", 4);
    Put16(b, 4, 0);
    Put16(b, 6, 0xFFFF);
    b.insert(b.end(), kEffectCode.begin(), kEffectCode.end());
    return b;
}

// The indexed effect directory: 512 pairs of part offsets into the data
// behind it; pair 0 is the effect above, the others are empty.
std::vector<uint8_t> MakeEffectDirectory() {
    std::vector<uint8_t> b(512 * 4, 0xFF);
    Put16(b, 0, 0);
    b.insert(b.end(), kEffectCode.begin(), kEffectCode.end());
    return b;
}

// Frames the device pulled and their loudest sample (on SDL's audio thread,
// under the audio mutex).
std::atomic<long> g_framesPulled{0};
std::atomic<int> g_loudest{0};

void CountFrames(const int16_t* samples, int frames, void*) {
    g_framesPulled.fetch_add(frames);
    int loudest = g_loudest.load();
    for (int i = 0; i < 2 * frames; ++i) loudest = std::max(loudest, std::abs(int(samples[i])));
    g_loudest.store(loudest);
}

// Messages queued (inside the kernel critical section, on the game thread).
long g_messagesQueued = 0;

void CountMessage(const OrkaQueueEntry*) { ++g_messagesQueued; }

// What the game reads of the driver: inside the kernel critical section.
int32_t QueueCount() {
    EnterCriticalSection();
    const int32_t n = g_OrkaMessageQueueCount;
    ExitCriticalSection();
    return n;
}

// Where track 0's interpreter stands.
const uint8_t* Track0Position() {
    EnterCriticalSection();
    const uint8_t* pc = g_OrkaSequencerTracks[0].pc;
    ExitCriticalSection();
    return pc;
}

uint16_t CurrentSong() {
    EnterCriticalSection();
    const uint16_t id = g_OrkaSequencerState.primary.bank_id;
    ExitCriticalSection();
    return id;
}

int Fail(const char* what) {
    std::fprintf(stderr, "orka_device_tsan: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    // Device mode on the host clock: a real audio thread (the dummy driver
    // needs no sound hardware) and the kernel's interrupt thread.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    unsetenv("LUMO_AUDIO_CLOCK");

    // As the game starts: the sound library, the audio device, the driver.
    SpuInit();
    if (Lumo_AudioInit() != 0) return Fail("the audio device did not open");
    Lumo_AudioSetCaptureCallback(CountFrames, nullptr);
    Spu_InitHardware();
    if (!Orka_DriverTimerRuns()) return Fail("the driver's timer does not run");
    Orka_SetQueueObserver(CountMessage);

    std::vector<uint8_t> bank = MakeBank();
    std::vector<uint8_t> song = MakeSong();
    std::vector<uint8_t> effect = MakeEffectBlock();
    std::vector<uint8_t> directory = MakeEffectDirectory();
    if (Spu_UploadSampleBlockBlocking(bank.data(), 1) < 0 || Spu_GetTransferStatus() != 0)
        return Fail("the bank was refused");
    Spu_SetSampleTableBase(directory.data());

    long expected = 0;
    if (Orka_Cmd_10(song.data()) != kSong) return Fail("the song did not start");
    ++expected;

    long maxQueued = 0;
    std::set<const uint8_t*> positions;
    const auto played = [&](int rounds) {
        return rounds >= kMostRounds ||
               (rounds >= kLeastRounds && g_framesPulled.load() >= kFramesWanted && positions.size() >= 3);
    };
    for (int round = 0; !played(round); ++round) {
        Orka_Cmd_A8(round & 0x7F);
        Orka_Cmd_C0_WithSlot(0, 64 + (round & 0x3F));
        Orka_Cmd_20(0, 0x1, 128, 100);
        // Effect handles have bit 10 set; anything else is a refusal.
        if (Orka_Cmd_24(effect.data(), 0x2, 64, 90) < 0x400) return Fail("the effect block was refused");
        expected += 4;
        // Now and then a pause of music, effects or both, resumed a round
        // later (both: two messages, one each).
        if (round % 8 == 3) {
            Orka_Cmd_99_9B_9D(round % 3);
            expected += round % 3 == 0 ? 2 : 1;
        } else if (round % 8 == 4) {
            Orka_Cmd_98_9A_9C((round - 1) % 3);
            expected += (round - 1) % 3 == 0 ? 2 : 1;
        }
        maxQueued = std::max<long>(maxQueued, QueueCount());
        positions.insert(Track0Position());
        std::this_thread::sleep_for(kRoundGap);
    }

    // The audio thread's ticks drain the queue however slowly the machine
    // runs them; the count of naps only bounds a queue that never drains.
    for (int nap = 0; QueueCount() != 0 && nap < kDrainNaps; ++nap)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int32_t left = QueueCount();
    const uint16_t current = CurrentSong();

    Spu_Shutdown();
    Lumo_AudioDestroy();

    const long frames = g_framesPulled.load();
    std::printf("orka_device_tsan: %ld messages queued (%ld sent), at most %ld waiting, %d left, track 0 seen at %zu "
                "places, %ld frames pulled, loudest sample %d\n",
                g_messagesQueued, expected, maxQueued, left, positions.size(), frames, g_loudest.load());
    if (g_messagesQueued != expected) return Fail("commands were dropped: the queue stayed full");
    if (left != 0) return Fail("the ticks did not drain the queue");
    if (current != kSong) return Fail("the song never became the current one");
    // Its loop has five steps; the ticks move the interpreter through them.
    if (positions.size() < 3) return Fail("the song's track did not step");
    if (frames < kFramesWanted) return Fail("the audio device pulled too few frames");
    if (g_loudest.load() == 0) return Fail("the mix stayed silent");
    return 0;
}
