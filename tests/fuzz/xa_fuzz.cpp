// XA audio streaming over arbitrary raw sectors: the drive is set up as the
// game starts a stream (mode, channel filter, position, real-time read), the
// sectors come through the drive's read callback, and the sound processor's
// side pulls the decoded, resampled and mixed frames until the stream ends.
//
// Input: mode byte, filter file, filter channel, a byte for the CD mix and
// the pull size, then raw 2352-byte sectors (a short last one is zero
// filled). The stream must end by itself once the sectors run out, and every
// pull must stay within the frames asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libcd/cd_internal.h"
#include "libcd/libcd.h"
#include "lumo/cd_audio.h"
#include "lumo/kernel.h"
#include "platform/audio.h"

namespace {

constexpr size_t kRaw = 2352;
constexpr size_t kHeader = 4;
constexpr size_t kMaxSectors = 24;
// The stream's first sector, well inside the disc's numbering.
constexpr int kFirstSector = 1000;

std::vector<uint8_t> g_sectors;

int Serve(LumoCdRead* request) {
    const int64_t index = int64_t(request->sector) - kFirstSector;
    if (request->size != kRaw || index < 0 || size_t(index) >= g_sectors.size() / kRaw) return -1;
    std::memcpy(request->buffer, g_sectors.data() + size_t(index) * kRaw, kRaw);
    return int(kRaw);
}

void Require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

// The audio output clocked by the program, not by a device: the audio lock
// without a device or its thread, as the headless runs have it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("LUMO_AUDIO_CLOCK", "video", 1);
    Require(Lumo_AudioInit() == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader || size > kHeader + kMaxSectors * kRaw) return 0;
    const uint8_t mode = uint8_t((data[0] & ~CdlModeDA) | CdlModeRT);
    uint8_t filter[2] = {data[1], data[2]};
    const uint8_t mix = data[3];
    const size_t body = size - kHeader;
    g_sectors.assign((body + kRaw - 1) / kRaw * kRaw, 0);
    // A header alone leaves no sector: nothing to copy (and no buffer).
    if (body != 0) std::memcpy(g_sectors.data(), data + kHeader, body);

    Lumo_KernelResetForTest(0);
    Lumo_CdSetReadCB(Serve);
    uint8_t setmode[1] = {mode};
    CdControlB(CdlSetmode, setmode, nullptr);
    CdControlB(CdlSetfilter, filter, nullptr);
    CdlATV volume{uint8_t(mix & 0x80 ? 128 : mix), uint8_t(mix & 0x40 ? mix : 0), uint8_t(mix & 0x80 ? 128 : mix),
                  uint8_t(mix & 0x20 ? mix : 0)};
    CdMix(&volume);
    CdlLOC at{};
    CdIntToPos(kFirstSector, &at);
    CdControlB(CdlReadS, reinterpret_cast<uint8_t*>(&at), nullptr);

    // Pulls of 32 to 1024 frames, as the mixer asks for them.
    const int chunk = 32 + ((mix & 0x1F) << 5);
    std::vector<int16_t> out(size_t(chunk) * 2 + 2, 0x5A5A);
    // 24 sectors of at most 4032 frames each, resampled up, and the silence
    // of a stream's end (64 sectors at most): far below this many pulls.
    for (int pulls = 0;; ++pulls) {
        Require(pulls < 100000);
        const int got = Lumo_CdPullSamples(out.data(), chunk);
        Require(got >= 0 && got <= chunk);
        // Nothing written past the frames asked for.
        Require(out[size_t(chunk) * 2] == 0x5A5A && out[size_t(chunk) * 2 + 1] == 0x5A5A);
        if (got < chunk) break;
    }
    CdControlB(CdlPause, nullptr, nullptr);
    Lumo_CdSetReadCB(nullptr);
    Lumo_KernelResetForTest(0);
    return 0;
}
