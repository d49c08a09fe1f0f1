// The sound processor's output pinned down: varied register scenarios (every
// voice path, pitch modulation, noise, the reverb with its extreme
// coefficients, work areas that overlap the samples and the capture buffers,
// blocks that wrap at the end of sound RAM, and randomised register traffic
// between pulls of uneven length) each give one fingerprint of every mixed
// frame, the whole sound RAM and the register image. The fingerprints were
// taken from the straightforward tick, so a faster mix must reproduce it bit
// for bit. The reverb's shortcuts are held against the whole step as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <iterator>
#include <cstring>
#include <vector>

#include "lumo/spu.h"

namespace spugoldentest {
namespace {

struct Rng {
    uint32_t s;
    uint32_t Next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
    bool OneIn(uint32_t n) { return Below(n) == 0; }
};

struct Fnv {
    uint64_t h = 0xcbf29ce484222325ull;
    void Add(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001b3ull;
    }
};

// The current frame index of the CD source, so every scenario's CD input is
// the same sequence.
uint32_t g_cd_frame = 0;
int PatternCd(int16_t* out, int want) {
    int n = want < 900 ? want : 900;
    for (int i = 0; i < n; i++, g_cd_frame++) {
        out[2 * i] = static_cast<int16_t>((g_cd_frame * 1237u) % 60001u - 30000);
        out[2 * i + 1] = static_cast<int16_t>((g_cd_frame * 2311u) % 56001u - 28000);
    }
    return n;
}

// Random ADPCM blocks over [addr, addr + 16 * blocks): every filter and range
// value, including the out-of-range ones, and every flag combination now and
// then so voices end, loop and move their loop points.
void RandomBlocks(Rng& rng, uint32_t addr, int blocks) {
    static const uint8_t kFlags[] = {0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 1, 2, 6, 7, 5};
    for (int b = 0; b < blocks; b++) {
        uint8_t blk[16];
        blk[0] = static_cast<uint8_t>(rng.Next());
        blk[1] = kFlags[rng.Below(sizeof kFlags)];
        for (int i = 2; i < 16; i++) blk[i] = static_cast<uint8_t>(rng.Next());
        Lumo_SpuMemWrite(addr + static_cast<uint32_t>(b) * 16, blk, 16);
    }
}

// A looping sample (flags 4 on the first block, 3 on the last).
void LoopSample(Rng& rng, uint32_t addr, int blocks) {
    for (int b = 0; b < blocks; b++) {
        uint8_t blk[16];
        blk[0] = static_cast<uint8_t>((rng.Below(5) << 4) | rng.Below(13));
        blk[1] = static_cast<uint8_t>(b == 0 ? 4 : (b == blocks - 1 ? 3 : 0));
        for (int i = 2; i < 16; i++) blk[i] = static_cast<uint8_t>(rng.Next());
        Lumo_SpuMemWrite(addr + static_cast<uint32_t>(b) * 16, blk, 16);
    }
}

void Voice(int v, uint32_t addr, uint32_t loop, uint16_t pitch, uint16_t vl, uint16_t vr, uint16_t a0, uint16_t a1) {
    uint32_t b = static_cast<uint32_t>(v) * 16;
    Lumo_SpuWrite(b + 0, vl);
    Lumo_SpuWrite(b + 2, vr);
    Lumo_SpuWrite(b + 4, pitch);
    Lumo_SpuWrite(b + 6, static_cast<uint16_t>(addr / 8));
    Lumo_SpuWrite(b + 8, a0);
    Lumo_SpuWrite(b + 10, a1);
    Lumo_SpuWrite(b + 14, static_cast<uint16_t>(loop / 8));
}

void KeyOn(uint32_t mask) {
    if (mask & 0xFFFF) Lumo_SpuWrite(0x188, static_cast<uint16_t>(mask));
    if (mask >> 16) Lumo_SpuWrite(0x18A, static_cast<uint16_t>(mask >> 16));
}
void KeyOff(uint32_t mask) {
    if (mask & 0xFFFF) Lumo_SpuWrite(0x18C, static_cast<uint16_t>(mask));
    if (mask >> 16) Lumo_SpuWrite(0x18E, static_cast<uint16_t>(mask >> 16));
}

// Random bytes over [addr, addr + size) of sound RAM.
void RandomRam(Rng& rng, uint32_t addr, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng.Next());
    Lumo_SpuMemWrite(addr, bytes.data(), size);
}

// Voices 0-3 on the sample at 0x1000 at four pitches, into the reverb, keyed on.
void KeyFourVoices(uint16_t right_volume) {
    for (int v = 0; v < 4; v++) {
        Voice(v, 0x1000, 0x1000, static_cast<uint16_t>(0x0900 + v * 0x500), 0x3FFF, right_volume, 0x00FF, 0x1FC0);
    }
    KeyOn(0xF);
}

// The sound processor, its registers and the CD pattern back at their start,
// for a test that plays its scenario more than once.
void StartAfresh() {
    Lumo_SpuReset(0);
    std::memset(&spu_RXX, 0, sizeof spu_RXX);
    g_cd_frame = 0;
}

const uint16_t kPresetFour[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xA680,
                                  0x5680, 0x52C0, 0x0DFB, 0x0B58, 0x0D09, 0x0A3C, 0x0BD9, 0x0973,
                                  0x0B59, 0x08DA, 0x08D9, 0x05E9, 0x07EC, 0x04B0, 0x06EF, 0x03D2,
                                  0x05EA, 0x031D, 0x031C, 0x0238, 0x0154, 0x00AA, 0x8000, 0x8000};
void PresetFour(uint16_t work) {
    for (uint32_t i = 0; i < 32; i++) Lumo_SpuWrite(0x1C0 + 2 * i, kPresetFour[i]);
    Lumo_SpuWrite(0x1A2, work);
}

class SpuGoldenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Lumo_SpuInit();
        StartAfresh();
        previous_cd_ = Lumo_SpuSetCdSourceForTest(PatternCd);
    }
    void TearDown() override {
        Lumo_SpuSetCdSourceForTest(previous_cd_);
        Lumo_SpuReset(0);
        std::memset(&spu_RXX, 0, sizeof spu_RXX);
    }
    // Pulls frames in pieces of the given lengths in turn, adding them to
    // the fingerprint.
    void Run(int frames, std::initializer_list<int> pieces = {333}) {
        std::vector<int16_t> out;
        auto it = pieces.begin();
        while (frames > 0) {
            int n = std::min(frames, *it);
            if (++it == pieces.end()) it = pieces.begin();
            out.resize(static_cast<size_t>(n) * 2);
            Lumo_SpuPullSamples(out.data(), n);
            fnv_.Add(out.data(), out.size() * 2);
            for (int16_t x : out) audible_ += x != 0;
            samples_ += out.size();
            frames -= n;
        }
    }
    uint64_t Finish() {
        // A scenario that went quiet would pin down next to nothing.
        EXPECT_GT(audible_, samples_ / 4) << "mostly silent";
        fnv_.Add(Lumo_SpuGetRam(), SPU_RAM_SIZE);
        fnv_.Add(&spu_RXX, sizeof spu_RXX);
        return fnv_.h;
    }

    Fnv fnv_;
    size_t audible_ = 0, samples_ = 0;
    LumoSpuCdSource previous_cd_ = nullptr;
};

struct Golden {
    const char* name;
    uint64_t hash;
};

// Fingerprints of the scenarios below, in order.
const Golden kGolden[] = {
    {"full_load", 0x44eb1aeac046e615ull},
    {"envelopes_modulation_noise", 0xf9608879d612914cull},
    {"reverb_extremes", 0xdfd0922218f7dc40ull},
    {"overlapping_memory", 0x5f868f9202894fa5ull},
    {"reverb_idle_then_live", 0x02e0434a08609d14ull},
};

uint64_t Expected(const char* name) {
    for (const Golden& g : kGolden) {
        if (std::strcmp(g.name, name) == 0) return g.hash;
    }
    return 0;
}

void ExpectGolden(const char* name, uint64_t hash) {
    EXPECT_EQ(hash, Expected(name)) << name << ": 0x" << std::hex << hash;
}

// The benchmark's load: 24 looping voices at spread pitches, all into the
// reverb, CD input on.
TEST_F(SpuGoldenTest, FullLoad) {
    Rng rng{5};
    LoopSample(rng, 0x1010, 16);
    Lumo_SpuWrite(0x180, 0x3FFF);
    Lumo_SpuWrite(0x182, 0x3FFF);
    Lumo_SpuWrite(0x1B0, 0x3FFF);
    Lumo_SpuWrite(0x1B2, 0x3FFF);
    Lumo_SpuWrite(0x1AA, 0xC081);
    PresetFour(0xF204);
    Lumo_SpuWrite(0x184, 0x3000);
    Lumo_SpuWrite(0x186, 0x3000);
    for (int v = 0; v < 24; v++) {
        Voice(v, 0x1010, 0x1010, static_cast<uint16_t>(0x0400 + v * 0x2A0), 0x1800, 0x1800, 0x00FF, 0x1FC0);
    }
    Lumo_SpuWrite(0x198, 0xFFFF);
    Lumo_SpuWrite(0x19A, 0x00FF);
    KeyOn(0xFFFFFF);
    Run(9000, {2048, 1, 700});
    ExpectGolden("full_load", Finish());
}

TEST_F(SpuGoldenTest, EnvelopesModulationNoise) {
    Rng rng{17};
    LoopSample(rng, 0x1000, 8);
    RandomBlocks(rng, 0x2000, 64);
    // A one-shot at 0x3000 and a sample that never ends at 0x3200.
    for (int b = 0; b < 5; b++) {
        uint8_t blk[16];
        blk[0] = static_cast<uint8_t>((b % 5) << 4 | (3 + b));
        blk[1] = static_cast<uint8_t>(b == 4 ? 1 : 0);
        for (int i = 2; i < 16; i++) blk[i] = static_cast<uint8_t>(rng.Next());
        Lumo_SpuMemWrite(0x3000 + static_cast<uint32_t>(b) * 16, blk, 16);
    }
    LoopSample(rng, 0x3200, 6);
    const uint8_t no_end = 0;
    Lumo_SpuMemWrite(0x3200 + 5 * 16 + 1, &no_end, 1);
    Lumo_SpuWrite(0x1AA, 0xF701);  // unmuted, CD, noise step 3 and shift 13
    Lumo_SpuWrite(0x180, 0x3FFF);
    Lumo_SpuWrite(0x182, 0x3000);
    Lumo_SpuWrite(0x1B0, 0x2000);
    Lumo_SpuWrite(0x1B2, 0xE000);
    Lumo_SpuWrite(0x190, 0xAAAB);  // modulation (voice 0's bit does nothing)
    Lumo_SpuWrite(0x192, 0x00F0);
    Lumo_SpuWrite(0x194, 0x1020);  // noise on voices 5 and 12
    Lumo_SpuWrite(0x196, 0x0001);
    const uint16_t adsr[][2] = {{0x1058, 0x0808}, {0xB0FF, 0x940D}, {0x7F00, 0x0000}, {0x0000, 0xD81F},
                                {0x0A0F, 0x0000}, {0x1F8A, 0x4A25}, {0x8C3C, 0x1FE2}, {0x2044, 0x4300},
                                {0x80FF, 0xC07F}, {0x00F5, 0x5FFF}, {0x7FFF, 0xFFFF}, {0x8A33, 0x0060}};
    const uint16_t vols[] = {0x3FFF, 0x4000, 0x2000, 0x7FFF, 0x8123, 0x0001, 0x1234, 0x6000};
    const uint32_t addrs[] = {0x1000, 0x2000, 0x3000, 0x3200, 0x2400, 0x2810};
    for (int v = 0; v < 24; v++) {
        uint32_t a = addrs[v % 6];
        Voice(v, a, a, static_cast<uint16_t>(0x0300 + v * 0x2F1), vols[v % 8], vols[(v + 3) % 8], adsr[v % 12][0],
              adsr[v % 12][1]);
    }
    Voice(9, 0x1000, 0x1000, 0xFFFF, 0x3FFF, 0x3FFF, 0x00FF, 0x1FC0);  // pitch past the top
    KeyOn(0xFFFFFF);
    Run(700, {333});
    // Volumes, pitch and ADSR stored straight into the image, as the sound
    // driver does, then keys off and on again while voices still sound.
    spu_RXX.voice[0].volume.left = 0x1234;
    spu_RXX.voice[4].pitch = 0x1800;
    spu_RXX.voice[7].adsr[1] = 0x0005;
    Run(3, {1});
    KeyOff(0x0F0F0F);
    Run(900, {1, 2, 97});
    KeyOn(0x00300C);
    Lumo_SpuWrite(0x1AA, 0xC100);  // slower noise, CD off
    Run(1500, {512});
    KeyOff(0xFFFFFF);
    Lumo_SpuWrite(0x1AA, 0x0001);  // muted: only the CD
    Run(2500, {2048});
    ExpectGolden("envelopes_modulation_noise", Finish());
}

TEST_F(SpuGoldenTest, ReverbExtremes) {
    Rng rng{99};
    LoopSample(rng, 0x1000, 8);
    LoopSample(rng, 0x1400, 9);
    for (uint32_t r = 0x1C0; r < 0x200; r += 2) Lumo_SpuWrite(r, static_cast<uint16_t>(rng.Next()));
    Lumo_SpuWrite(0x1C4, 0x8000);  // vIIR -32768
    Lumo_SpuWrite(0x1D0, 0x8000);  // vAPF1 -32768
    Lumo_SpuWrite(0x1D2, 0x8000);  // vAPF2 -32768
    Lumo_SpuWrite(0x1A2, 0xFF00);  // a small work area at the top: addresses fold
    Lumo_SpuWrite(0x184, 0x7FFF);
    Lumo_SpuWrite(0x186, 0x8000);
    Lumo_SpuWrite(0x1AA, 0xC080);
    Lumo_SpuWrite(0x180, 0x3FFF);
    Lumo_SpuWrite(0x182, 0x3FFF);
    Lumo_SpuWrite(0x198, 0x00FF);
    for (int v = 0; v < 8; v++) {
        uint32_t a = v & 1 ? 0x1400 : 0x1000;
        Voice(v, a, a, static_cast<uint16_t>(0x0800 + v * 0x300), 0x3FFF, 0x3FFF, 0x000F, 0x0000);
    }
    KeyOn(0xFF);
    Run(1500, {333});
    // Other coefficients, a saturating input and the writes switched off and
    // on again.
    for (uint32_t r = 0x1C0; r < 0x200; r += 2) Lumo_SpuWrite(r, static_cast<uint16_t>(rng.Next()));
    Lumo_SpuWrite(0x1FC, 0x7FFF);
    Lumo_SpuWrite(0x1FE, 0x8000);
    Lumo_SpuWrite(0x1A2, 0xC000);
    for (int v = 0; v < 8; v++) spu_RXX.voice[v].volume.left = 0x4000;
    Run(1200, {100, 3});
    Lumo_SpuWrite(0x1AA, 0xC000);
    Run(700, {333});
    Lumo_SpuWrite(0x1AA, 0xC080);
    Run(700, {333});
    ExpectGolden("reverb_extremes", Finish());
}

TEST_F(SpuGoldenTest, OverlappingMemory) {
    // The work area is all of sound RAM, so the reverb writes over the
    // samples and the capture buffers; voices play the capture buffers and a
    // sample whose blocks wrap at the end of RAM.
    Rng rng{1234};
    RandomBlocks(rng, 0x0000, 256);
    RandomBlocks(rng, 0x7F000, 256);
    LoopSample(rng, 0x7FFC8, 5);  // the fourth block ends at 0x8 past the end
    PresetFour(0x0000);
    Lumo_SpuWrite(0x184, 0x4000);
    Lumo_SpuWrite(0x186, 0x4000);
    Lumo_SpuWrite(0x1AA, 0xC081);
    Lumo_SpuWrite(0x1B0, 0x3FFF);
    Lumo_SpuWrite(0x1B2, 0x3FFF);
    Lumo_SpuWrite(0x180, 0x3FFF);
    Lumo_SpuWrite(0x182, 0x3FFF);
    Lumo_SpuWrite(0x198, 0xFFFF);
    Lumo_SpuWrite(0x19A, 0x00FF);
    Lumo_SpuWrite(0x194, 0x0100);
    const uint32_t addrs[] = {0x0000, 0x0400, 0x0800, 0x0C00, 0x7FFC8, 0x7F000, 0x7F800, 0x0010};
    for (int v = 0; v < 24; v++) {
        uint32_t a = addrs[v % 8];
        Voice(v, a, addrs[(v + 1) % 8], static_cast<uint16_t>(0x0200 + v * 0x2C3), 0x3FFF, 0x3000, 0x00FF, 0x1FC0);
    }
    KeyOn(0xFFFFFF);
    Run(3000, {2048, 17});
    Lumo_SpuWrite(0x1A2, 0xE000);
    KeyOn(0x00FF00);
    Run(2000, {64});
    ExpectGolden("overlapping_memory", Finish());
}

TEST_F(SpuGoldenTest, ReverbIdleThenLive) {
    // The reverb fed, with writes off and no output volume, over a buffer
    // that is not empty; then each of them turned on in turn.
    Rng rng{4321};
    LoopSample(rng, 0x1000, 12);
    RandomRam(rng, 0x79020, 0x80000 - 0x79020);
    PresetFour(0xF204);
    Lumo_SpuWrite(0x1AA, 0xC000);
    Lumo_SpuWrite(0x180, 0x3FFF);
    Lumo_SpuWrite(0x182, 0x3FFF);
    Lumo_SpuWrite(0x198, 0x000F);
    KeyFourVoices(0x2000);
    Run(800, {333});
    Lumo_SpuWrite(0x184, 0x5000);  // the idle unit's buffer and histories now sound
    Run(300, {1, 50});
    Lumo_SpuWrite(0x184, 0x0000);
    Lumo_SpuWrite(0x1FC, 0x0000);
    Lumo_SpuWrite(0x1FE, 0x0000);
    Run(400, {333});
    Lumo_SpuWrite(0x186, 0xC000);
    Run(300, {333});
    Lumo_SpuWrite(0x186, 0x0000);
    Lumo_SpuWrite(0x1AA, 0xC080);
    Run(400, {333});
    Lumo_SpuWrite(0x1FC, 0x8000);
    Lumo_SpuWrite(0x186, 0x3000);
    Run(600, {333});
    ExpectGolden("reverb_idle_then_live", Finish());
}

// Registers and memory changed at random between pulls of random length.
class SpuGoldenRandomTest : public SpuGoldenTest, public ::testing::WithParamInterface<uint32_t> {};

const uint64_t kRandomGolden[] = {0xeeb68600ca64ada9ull, 0x69553f329d124331ull, 0x79b4e787cda80438ull,
                                  0x98fe0c39f5d4ea7aull, 0x6a7e4a2bf323a139ull, 0xcde92fa5c813b972ull,
                                  0x7040096fa4090496ull, 0xd42374335a3b0886ull};

TEST_P(SpuGoldenRandomTest, RandomTraffic) {
    const uint32_t seed = GetParam();
    Rng rng{seed * 7919u + 1};
    RandomBlocks(rng, 0x1000, 512);
    RandomBlocks(rng, 0x7E000, 512);
    const uint16_t works[] = {0x0000, 0xF204, 0xFF00, 0xE000, 0x0100};
    for (int round = 0; round < 40; round++) {
        for (int v = 0; v < 24; v++) {
            if (!rng.OneIn(3)) continue;
            uint32_t base = static_cast<uint32_t>(v) * 16;
            uint16_t vols[] = {0x3FFF, 0x4000, static_cast<uint16_t>(rng.Next() & 0x7FFF),
                               static_cast<uint16_t>(0x8000 | rng.Next()), 0};
            _spu_RXX->raw[(base + 0) >> 1] = vols[rng.Below(5)];
            _spu_RXX->raw[(base + 2) >> 1] = vols[rng.Below(5)];
            _spu_RXX->raw[(base + 4) >> 1] = static_cast<uint16_t>(rng.OneIn(4) ? rng.Next() : rng.Below(0x4000));
            uint32_t a = rng.OneIn(2) ? 0x1000 + rng.Below(512) * 16 : 0x7E000 + rng.Below(512) * 16;
            if (rng.OneIn(8)) a = rng.Below(0x100) * 16;  // the capture buffers
            _spu_RXX->raw[(base + 6) >> 1] = static_cast<uint16_t>(a / 8);
            _spu_RXX->raw[(base + 8) >> 1] = static_cast<uint16_t>(rng.Next());
            _spu_RXX->raw[(base + 10) >> 1] = static_cast<uint16_t>(rng.Next());
            _spu_RXX->raw[(base + 14) >> 1] = static_cast<uint16_t>((a + rng.Below(4) * 16) / 8);
        }
        if (rng.OneIn(2)) KeyOn(rng.Next() & 0xFFFFFF);
        if (rng.OneIn(3)) KeyOff(rng.Next() & rng.Next() & 0xFFFFFF);
        if (rng.OneIn(3)) {
            Lumo_SpuWrite(0x190, static_cast<uint16_t>(rng.Next()));
            Lumo_SpuWrite(0x192, static_cast<uint16_t>(rng.Next()));
        }
        if (rng.OneIn(4)) Lumo_SpuWrite(0x194, static_cast<uint16_t>(rng.Next() & rng.Next() & rng.Next()));
        if (rng.OneIn(3)) {
            Lumo_SpuWrite(0x198, static_cast<uint16_t>(rng.Next()));
            Lumo_SpuWrite(0x19A, static_cast<uint16_t>(rng.Next()));
        }
        if (rng.OneIn(3)) {
            uint16_t cnt = static_cast<uint16_t>(rng.Next() & 0x3F81);
            if (!rng.OneIn(5)) cnt |= 0x4000;
            Lumo_SpuWrite(0x1AA, cnt);
        }
        if (rng.OneIn(4)) {
            const uint16_t main[] = {0x3FFF, 0x2000, 0x4000, 0x8000, 0x7FFF};
            Lumo_SpuWrite(0x180, main[rng.Below(5)]);
            Lumo_SpuWrite(0x182, main[rng.Below(5)]);
        }
        if (rng.OneIn(4)) {
            Lumo_SpuWrite(0x1B0, static_cast<uint16_t>(rng.Next()));
            Lumo_SpuWrite(0x1B2, static_cast<uint16_t>(rng.Next()));
        }
        if (rng.OneIn(3)) {
            const uint16_t rv[] = {0, 0x7FFF, 0x8000, 0x3000, static_cast<uint16_t>(rng.Next())};
            Lumo_SpuWrite(0x184, rv[rng.Below(5)]);
            Lumo_SpuWrite(0x186, rv[rng.Below(5)]);
        }
        if (rng.OneIn(5)) {
            if (rng.OneIn(2)) {
                PresetFour(works[rng.Below(5)]);
            } else {
                for (uint32_t r = 0x1C0; r < 0x200; r += 2) Lumo_SpuWrite(r, static_cast<uint16_t>(rng.Next()));
                Lumo_SpuWrite(0x1A2, works[rng.Below(5)]);
            }
            if (rng.OneIn(2)) {
                Lumo_SpuWrite(0x1FC, 0);
                Lumo_SpuWrite(0x1FE, 0);
            }
        }
        if (rng.OneIn(6)) RandomBlocks(rng, 0x1000 + rng.Below(500) * 16, 12);
        int frames = static_cast<int>(rng.OneIn(4) ? 1 + rng.Below(8) : 1 + rng.Below(900));
        Run(frames, {static_cast<int>(1 + rng.Below(700))});
    }
    uint64_t hash = Finish();
    ASSERT_LT(seed, std::size(kRandomGolden));
    EXPECT_EQ(hash, kRandomGolden[seed]) << "seed " << seed << ": 0x" << std::hex << hash;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SpuGoldenRandomTest, ::testing::Range(0u, 8u));

// ---- The reverb's shortcuts against the whole step ----------------------------

// Everything the reverb can leave behind: the frames, sound RAM and the
// unit's own state.
struct ReverbRun {
    std::vector<int16_t> frames;
    std::vector<uint8_t> ram;
    uint32_t cursor = 0, phase = 0;
    std::vector<int16_t> histories;
};

struct ShortcutCase {
    const char* name;
    uint16_t cnt;  // spucnt: 0x4000 unmuted, 0x0080 writes on
    uint16_t vlin, vrin, rev_left, rev_right;
};

class SpuReverbShortcutTest : public SpuGoldenTest {
protected:
    void TearDown() override {
        Lumo_SpuSetReverbShortcutsForTest(true);
        SpuGoldenTest::TearDown();
    }
    // Voices into a live buffer under the case's registers, then everything
    // on (so whatever the idle unit carried is heard), then the case again.
    static ReverbRun Play(const ShortcutCase& c, bool shortcuts) {
        StartAfresh();
        const bool old = Lumo_SpuSetReverbShortcutsForTest(shortcuts);
        Rng rng{77};
        LoopSample(rng, 0x1000, 12);
        RandomRam(rng, 0x79020, 0x80000 - 0x79020);
        PresetFour(0xF204);
        Lumo_SpuWrite(0x180, 0x3FFF);
        Lumo_SpuWrite(0x182, 0x3FFF);
        Lumo_SpuWrite(0x198, 0x000F);
        KeyFourVoices(0x2000);
        auto apply = [](uint16_t cnt, uint16_t vlin, uint16_t vrin, uint16_t rl, uint16_t rr) {
            Lumo_SpuWrite(0x1AA, cnt);
            Lumo_SpuWrite(0x1FC, vlin);
            Lumo_SpuWrite(0x1FE, vrin);
            Lumo_SpuWrite(0x184, rl);
            Lumo_SpuWrite(0x186, rr);
        };
        ReverbRun run;
        auto pull = [&run](int frames, int piece) {
            while (frames > 0) {
                const int n = std::min(frames, piece);
                const size_t at = run.frames.size();
                run.frames.resize(at + static_cast<size_t>(n) * 2);
                Lumo_SpuPullSamples(run.frames.data() + at, n);
                frames -= n;
            }
        };
        apply(c.cnt, c.vlin, c.vrin, c.rev_left, c.rev_right);
        pull(1000, 333);
        apply(0xC080, 0x6000, 0xA000, 0x5000, 0xC000);
        pull(100, 1);  // a frame at a time: the first frames carry the idle histories
        pull(400, 256);
        apply(c.cnt, c.vlin, c.vrin, c.rev_left, c.rev_right);
        pull(600, 100);
        run.ram.assign(Lumo_SpuGetRam(), Lumo_SpuGetRam() + SPU_RAM_SIZE);
        run.cursor = spu.reverb_cur;
        run.phase = spu.reverb_phase;
        run.histories.insert(run.histories.end(), &spu.reverb_input[0][0], &spu.reverb_input[0][0] + 128);
        run.histories.insert(run.histories.end(), &spu.reverb_output[0][0], &spu.reverb_output[0][0] + 128);
        Lumo_SpuSetReverbShortcutsForTest(old);
        return run;
    }
};

TEST_F(SpuReverbShortcutTest, ChangeNoSampleNoByteAndNoState) {
    const ShortcutCase cases[] = {
        {"idle: writes off, no input or output volume", 0xC000, 0, 0, 0, 0},
        {"writes on", 0xC080, 0, 0, 0, 0},
        {"left input volume", 0xC000, 0x7FFF, 0, 0, 0},
        {"right input volume", 0xC000, 0, 0x8000, 0, 0},
        {"left output volume", 0xC000, 0, 0, 0x7FFF, 0},
        {"right output volume", 0xC000, 0, 0, 0, 0x8000},
        {"writes off, both output volumes", 0xC000, 0x4000, 0x4000, 0x3000, 0x3000},
        {"writes on, no output volume", 0xC080, 0x4000, 0x4000, 0, 0},
        {"muted and idle", 0x0000, 0, 0, 0, 0},
        {"everything on", 0xC080, 0x6000, 0xA000, 0x5000, 0xC000},
    };
    for (const ShortcutCase& c : cases) {
        const ReverbRun whole = Play(c, false);
        const ReverbRun fast = Play(c, true);
        ASSERT_EQ(whole.frames.size(), fast.frames.size());
        size_t diff = 0;
        while (diff < whole.frames.size() && whole.frames[diff] == fast.frames[diff]) diff++;
        EXPECT_EQ(diff, whole.frames.size()) << c.name << ": first different frame " << diff / 2;
        EXPECT_TRUE(whole.ram == fast.ram) << c.name << ": sound RAM differs";
        EXPECT_EQ(whole.cursor, fast.cursor) << c.name;
        EXPECT_EQ(whole.phase, fast.phase) << c.name;
        EXPECT_TRUE(whole.histories == fast.histories) << c.name << ": the histories differ";
        // Not a vacuous comparison: the buffer sounds through the unit.
        int live = 0;
        for (size_t i = 128; i < 256; i++) live += whole.histories[i] != 0;
        EXPECT_GT(live, 0) << c.name;
    }
}

// A cursor left odd (restored state can leave one) puts reads and writes on
// the last byte of sound RAM, whose high byte is at address 0; the run of
// steps must split them as the single step does, also at the cursor's wrap
// to the area's start.
TEST_F(SpuReverbShortcutTest, AnOddCursorAtTheTopSplitsTheLastByte) {
    const auto play = [](bool shortcuts) {
        StartAfresh();
        const bool old = Lumo_SpuSetReverbShortcutsForTest(shortcuts);
        Rng rng{5};
        LoopSample(rng, 0x1000, 8);
        RandomRam(rng, 0x7F000, 0x1000);
        for (uint32_t r = 0x1C0; r < 0x1FC; r += 2) Lumo_SpuWrite(r, static_cast<uint16_t>(rng.Next()));
        // Every tap within the area, several on the cursor itself.
        for (uint32_t r = 0x1D4; r < 0x1FC; r += 2) Lumo_SpuWrite(r, static_cast<uint16_t>(rng.Below(3) * 0x10));
        Lumo_SpuWrite(0x1D4, 0x0000);  // both same-side writes on the cursor
        Lumo_SpuWrite(0x1D6, 0x0000);
        Lumo_SpuWrite(0x1C0, 0x0008);
        Lumo_SpuWrite(0x1C2, 0x0010);
        Lumo_SpuWrite(0x1FC, 0x6000);
        Lumo_SpuWrite(0x1FE, 0xA000);
        Lumo_SpuWrite(0x1A2, 0xFE00);  // the area is the top 4 KiB
        Lumo_SpuWrite(0x184, 0x5000);
        Lumo_SpuWrite(0x186, 0xC000);
        Lumo_SpuWrite(0x180, 0x3FFF);
        Lumo_SpuWrite(0x182, 0x3FFF);
        Lumo_SpuWrite(0x198, 0x000F);
        Lumo_SpuWrite(0x1AA, 0xC080);
        KeyFourVoices(0x3FFF);
        ReverbRun run;
        // 400 ticks in all: the capture comes back to address 0 only at 512.
        run.frames.resize(2 * 400);
        Lumo_SpuPullSamples(run.frames.data(), 100);
        spu.reverb_cur = 0x7FFE1;
        Lumo_SpuPullSamples(run.frames.data() + 200, 150);
        spu.reverb_cur = 0x7FFF3;
        Lumo_SpuPullSamples(run.frames.data() + 500, 150);
        run.ram.assign(Lumo_SpuGetRam(), Lumo_SpuGetRam() + SPU_RAM_SIZE);
        run.cursor = spu.reverb_cur;
        Lumo_SpuSetReverbShortcutsForTest(old);
        return run;
    };
    const ReverbRun whole = play(false);
    const ReverbRun fast = play(true);
    EXPECT_TRUE(whole.frames == fast.frames);
    EXPECT_TRUE(whole.ram == fast.ram);
    EXPECT_EQ(whole.cursor, fast.cursor);
    // A write's high half did land at address 0, which the capture last
    // wrote (with silence) at the first tick.
    EXPECT_NE(whole.ram[0], 0);
}

// ---- The wide vectors against the plain path ------------------------------

struct MixRecord {
    std::vector<int16_t> frames;
    std::vector<uint8_t> ram;
    std::vector<uint8_t> regs;
};

class SpuWideVectorTest : public SpuGoldenTest {
protected:
    void TearDown() override {
        Lumo_SpuAllowWideVectorsForTest(true);
        SpuGoldenTest::TearDown();
    }
    // Held voices at every kind of pitch (slow, fast, the top, above it), some
    // on noise, half into the reverb, under pulls of lengths around the
    // vector width; then new volumes, a key off into release and a key on.
    // Nothing reads what the capture or the reverb writes, so the mix runs
    // voice by voice.
    static MixRecord Play(bool wide) {
        StartAfresh();
        const bool old = Lumo_SpuAllowWideVectorsForTest(wide);
        Rng rng{31};
        LoopSample(rng, 0x1000, 9);
        LoopSample(rng, 0x20000, 8);
        Lumo_SpuWrite(0x180, 0x3FFF);
        Lumo_SpuWrite(0x182, 0x3FFF);
        Lumo_SpuWrite(0x1AA, 0xC381);
        PresetFour(0xF204);
        Lumo_SpuWrite(0x184, 0x3000);
        Lumo_SpuWrite(0x186, 0xD000);
        const uint16_t pitches[] = {0x0001, 0x0100, 0x0FFF, 0x1000, 0x1001, 0x2345, 0x3FFF, 0x4000, 0xFFFF, 0x0777};
        for (int v = 0; v < 24; v++) {
            const uint32_t addr = v % 3 == 0 ? 0x20000 : 0x1000;
            // The fastest attack and decay, then a sustain at rate 0x7F that
            // holds the level; a few climb on after an exponential attack,
            // one would decrease instead.
            const uint16_t a1 = v == 5 ? 0x5FC0 : (v % 4 == 1 ? 0x9FC0 : 0x1FC0);
            Voice(v, addr, addr + 16 * static_cast<uint32_t>(v % 4), pitches[v % 10],
                  static_cast<uint16_t>(0x0800 + v * 0x155), static_cast<uint16_t>(0x7FFF - v * 0x211),
                  static_cast<uint16_t>((v & 0xF) | (v % 2 ? 0x8000 : 0)), a1);
        }
        Lumo_SpuWrite(0x194, 0x0410);
        Lumo_SpuWrite(0x196, 0x0002);
        Lumo_SpuWrite(0x198, 0x5555);
        Lumo_SpuWrite(0x19A, 0x00AA);
        KeyOn(0xFFFFFF);
        MixRecord rec;
        auto pull = [&rec](int frames, std::initializer_list<int> pieces) {
            auto it = pieces.begin();
            while (frames > 0) {
                const int n = std::min(frames, *it);
                if (++it == pieces.end()) it = pieces.begin();
                const size_t at = rec.frames.size();
                rec.frames.resize(at + static_cast<size_t>(n) * 2);
                Lumo_SpuPullSamples(rec.frames.data() + at, n);
                frames -= n;
            }
        };
        pull(3000, {256, 7, 8, 9, 1, 300, 15, 17});
        for (int v = 0; v < 24; v += 2) Lumo_SpuWrite(static_cast<uint32_t>(v) * 16, 0x2000);
        Lumo_SpuWrite(0x194, 0x0000);
        pull(1500, {8, 255, 33});
        KeyOff(0x00F00F);
        pull(1500, {256, 3});
        KeyOn(0x000F00);
        pull(2000, {64, 9, 256});
        rec.ram.assign(Lumo_SpuGetRam(), Lumo_SpuGetRam() + SPU_RAM_SIZE);
        const uint8_t* regs = reinterpret_cast<const uint8_t*>(&spu_RXX);
        rec.regs.assign(regs, regs + sizeof spu_RXX);
        Lumo_SpuAllowWideVectorsForTest(old);
        return rec;
    }
};

// Blocks whose samples run past an end of 16 bits, so that the decoder has
// to clamp them: every other block of the sample at 0x8000 predicts with
// filter 1 at the largest scale from data bytes loud[0], loud[0],
// loud[1], loud[1] over and over; the blocks between are quiet. A third of the voices play it, among voices on an
// ordinary sample, at pitches that give their streams different lengths.
struct ClipRecord {
    MixRecord mix;
    int at_top = 0, at_bottom = 0;  // clamped samples seen in the voices' windows
};

ClipRecord PlayClipping(bool wide, const uint8_t (&loud)[2]) {
    StartAfresh();
    const bool old = Lumo_SpuAllowWideVectorsForTest(wide);
    Rng rng{57};
    LoopSample(rng, 0x1000, 6);
    for (int b = 0; b < 8; b++) {
        uint8_t blk[16];
        blk[0] = b % 2 == 0 ? 0x10 : 0x0C;
        blk[1] = static_cast<uint8_t>(b == 0 ? 4 : (b == 7 ? 3 : 0));
        for (int i = 2; i < 16; i++) blk[i] = b % 2 == 0 ? loud[i / 2 % 2] : static_cast<uint8_t>(rng.Next() & 0x31);
        Lumo_SpuMemWrite(0x8000 + 16 * static_cast<uint32_t>(b), blk, 16);
    }
    Lumo_SpuWrite(0x180, 0x3FFF);
    Lumo_SpuWrite(0x182, 0x3FFF);
    Lumo_SpuWrite(0x1AA, 0xC000);
    const uint16_t pitches[] = {0x1000, 0x2000, 0x3FFF, 0x0800, 0x1800, 0x3000, 0x0C00};
    for (int v = 0; v < 24; v++) {
        const uint32_t addr = v % 3 == 0 ? 0x8000 : 0x1000;
        // Quiet enough that the sum of all voices stays within 16 bits.
        Voice(v, addr, addr, pitches[v % 7], 0x0300, 0x0300, 0x00FF, 0x1FC0);
    }
    KeyOn(0xFFFFFF);
    ClipRecord rec;
    for (int piece = 0; piece < 100; piece++) {
        const int n = piece % 2 == 0 ? 37 : 256;
        const size_t at = rec.mix.frames.size();
        rec.mix.frames.resize(at + static_cast<size_t>(n) * 2);
        Lumo_SpuPullSamples(rec.mix.frames.data() + at, n);
        for (int v = 0; v < 24; v += 3) {
            for (int16_t x : spu.voice[v].decoded) {
                rec.at_top += x == 32767;
                rec.at_bottom += x == -32768;
            }
        }
    }
    rec.mix.ram.assign(Lumo_SpuGetRam(), Lumo_SpuGetRam() + SPU_RAM_SIZE);
    const uint8_t* regs = reinterpret_cast<const uint8_t*>(&spu_RXX);
    rec.mix.regs.assign(regs, regs + sizeof spu_RXX);
    Lumo_SpuAllowWideVectorsForTest(old);
    return rec;
}

TEST_F(SpuWideVectorTest, ClampedSamplesAtEitherEnd) {
    struct ClipCase {
        const char* name;
        uint8_t loud[2];
        bool top, bottom;  // which ends the samples reach
    };
    const ClipCase cases[] = {
        {"past the top", {0x77, 0x77}, true, false},
        {"past the bottom", {0x88, 0x88}, false, true},
        {"past one end, then the other", {0x77, 0x88}, true, true},
    };
    for (const ClipCase& c : cases) {
        const ClipRecord plain = PlayClipping(false, c.loud);
        const ClipRecord wide = PlayClipping(true, c.loud);
        ASSERT_EQ(plain.mix.frames.size(), wide.mix.frames.size()) << c.name;
        size_t diff = 0;
        while (diff < plain.mix.frames.size() && plain.mix.frames[diff] == wide.mix.frames[diff]) diff++;
        EXPECT_EQ(diff, plain.mix.frames.size()) << c.name << ": first different frame " << diff / 2;
        EXPECT_TRUE(plain.mix.ram == wide.mix.ram) << c.name << ": sound RAM differs";
        EXPECT_TRUE(plain.mix.regs == wide.mix.regs) << c.name << ": the register image differs";
        EXPECT_EQ(plain.at_top, wide.at_top) << c.name;
        EXPECT_EQ(plain.at_bottom, wide.at_bottom) << c.name;
        // Not a vacuous comparison: the decoder did clamp at the ends meant.
        EXPECT_EQ(plain.at_top > 0, c.top) << c.name;
        EXPECT_EQ(plain.at_bottom > 0, c.bottom) << c.name;
    }
}

TEST_F(SpuWideVectorTest, SameFramesSoundRamAndRegisters) {
    const MixRecord plain = Play(false);
    const MixRecord wide = Play(true);
    ASSERT_EQ(plain.frames.size(), wide.frames.size());
    size_t diff = 0;
    while (diff < plain.frames.size() && plain.frames[diff] == wide.frames[diff]) diff++;
    EXPECT_EQ(diff, plain.frames.size()) << "first different frame " << diff / 2;
    EXPECT_TRUE(plain.ram == wide.ram) << "sound RAM differs";
    EXPECT_TRUE(plain.regs == wide.regs) << "the register image differs";
    size_t audible = 0;
    for (int16_t x : plain.frames) audible += x != 0;
    EXPECT_GT(audible, plain.frames.size() / 2) << "mostly silent";
}

}  // namespace
}  // namespace spugoldentest
