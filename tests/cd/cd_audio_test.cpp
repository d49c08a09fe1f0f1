// CD audio streaming: the XA decoder against the Python encoder's own decode,
// the sector fetch with its filter and the 64-gap end with timed silence, the
// 37800 to 44100 Hz interpolation, mute, the CD mix, CD-DA playback, and the
// end of a stream reaching the game through the kernel's posted work.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cdrom/disc.h"
#include "cue_fixture.h"
#include "file_text.h"
#include "libcd/cd_internal.h"
#include "libcd/libcd.h"
#include "lumo/cd_audio.h"
#include "lumo/kernel.h"
#include "platform/audio.h"
#include "scratch_dir.h"

namespace {

// Checks the CD audio library from single sound units up to whole streams started by drive
// commands. Raw sectors placed in g_sectors reach the library through the ServeSector callback,
// are decoded into xa.decoded, and come out of Lumo_CdPullSamples at the output rate, where the
// tests compare them with values computed independently here. The library keeps its state in
// globals, so the fixture resets them around each of its tests and StartXa puts a stream into its
// running state. An ended stream only posts its notice: RecordReady sees nothing until
// ServiceKernel has run, so tests call that before they look at g_ready_calls.
constexpr int kRaw = 2352;
// Input frames per output frame in 16.16 fixed point: 37800 / 44100 x 65536 = 56173.7, cut to
// 56173 (0xDB6D). Since the step is slightly short, a long stream gives marginally more output
// than the exact ratio.
constexpr uint32_t kStep = 0xDB6D;
constexpr uint32_t kCdClass = 0xF0000003;
constexpr int32_t kModeMark = 0x2000;

using Sector = std::array<uint8_t, kRaw>;


std::vector<int16_t> ReadS16(const std::string& path) {
    const std::vector<uint8_t> bytes = testenv::ReadBytes(path);
    // The samples are little-endian byte pairs, and the division drops an odd last byte. The cast
    // turns 0x8000 and above into negative values.
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

// The sectors the test read callback serves, from absolute sector 0 on; a
// sector past the end is a read error.
std::vector<Sector> g_sectors;
int g_reads = 0;

int ServeSector(LumoCdRead* request) {
    // Counted before the checks, so a refused read counts as well; a test that expects no reads at
    // all can rely on 0.
    ++g_reads;
    // Only whole raw sectors are served. The error for a sector past the end is what ends the
    // streams in these tests, so the length of g_sectors sets how long a stream can run.
    if (request->size != kRaw || request->sector >= g_sectors.size()) return -1;
    std::memcpy(request->buffer, g_sectors[request->sector].data(), kRaw);
    return kRaw;
}

void LoadSectors(const std::vector<uint8_t>& bytes) {
    // The division leaves out a partial sector at the end of the bytes, so the copy below never
    // runs past the input.
    g_sectors.assign(bytes.size() / kRaw, Sector{});
    for (size_t i = 0; i < g_sectors.size(); ++i) std::memcpy(g_sectors[i].data(), bytes.data() + i * kRaw, kRaw);
}

// An XA sector: file, channel, submode, coding; the sound groups silent
// (filter 0, every nibble 0) unless `fill` gives every sample that nibble.
Sector XaSector(uint8_t file, uint8_t channel, uint8_t submode = 0x64, uint8_t coding = 1, int fill = 0) {
    Sector s{};
    // The four subheader bytes are stored twice, at 16-19 and again at 20-23, as the XA sector
    // layout has them; both copies get the same values here.
    s[16] = s[20] = file;
    s[17] = s[21] = channel;
    s[18] = s[22] = submode;
    s[19] = s[23] = coding;
    // 18 groups of 128 bytes start at byte 24 and end at 2328; the last 24 bytes of the sector
    // stay zero. In each group the bytes 4-11 hold one parameter per unit and the bytes from 16 on
    // hold the nibbles.
    for (int g = 0; g < 18; ++g) {
        uint8_t* group = s.data() + 24 + g * 128;
        for (int u = 0; u < 8; ++u) group[4 + u] = 12;  // range 12: shift 0
        // Times 0x11 puts the nibble in both halves of the byte, so even and odd units get the
        // same sample: fill 3 gives 0x33. With range 12 and filter 0 the decoder returns the
        // nibble itself, so a decoded sample tells which sector it came from.
        for (int b = 16; b < 128; ++b) group[b] = static_cast<uint8_t>((fill & 0xF) * 0x11);
    }
    return s;
}

// Submode 0x08 has neither the audio bit (0x04) nor the real-time bit (0x40), so a stream passes
// over this sector with or without a filter.
Sector DataSector() { return XaSector(0, 0, 0x08, 0); }

// What the ready callback saw.
std::vector<std::pair<int, bool>> g_ready_calls;
void RecordReady(uint8_t intr, uint8_t* result) { g_ready_calls.push_back({intr, result != nullptr}); }

// Runs the kernel's posted work (no interrupt thread runs in these tests).
void ServiceKernel() {
    // Nothing needs protecting here: passing through a critical section is what gives the posted
    // work its chance to run on the test's own thread, so the moment of delivery is fixed.
    EnterCriticalSection();
    ExitCriticalSection();
}

// Fixture for the tests that use the library's stream globals. SetUp and TearDown both reset them,
// so neither an earlier test nor a failed assertion leaves a stream running. With no device
// thread, samples are produced only when a test pulls or decodes, which makes sector positions and
// counts exact. ResetStream does not close track_file, so a test that assigns it must close it
// itself.
class CdAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        Lumo_AudioInit();  // video-clocked: the recursive mutex, no device thread
        g_sectors.clear();
        g_reads = 0;
        g_ready_calls.clear();
        ResetStream();
        CdReadyCallback(RecordReady);
    }
    void TearDown() override {
        CdReadyCallback(nullptr);
        ResetStream();
        g_sectors.clear();
    }

    static void ResetStream() {
        Lumo_AudioLock();
        g_cd_read_cb = nullptr;
        is_playing = 0;
        is_muted = 0;
        CD_mode = 0;
        // Clears the filter too, which xa_reset_stream leaves alone. Tests that set only
        // filter_file count on the channel being 0 from here.
        std::memset(&xa, 0, sizeof xa);
        // The field names the last sector read and the next read takes the one after it. The 0
        // left by the memset would mean that sector 0 had already been read; -1 means none has.
        xa.cur_abs_sector = -1;
        CdlATV unity{128, 0, 128, 0};
        CD_vol(&unity);
        cd_reset_cdda_buffer();
        Lumo_AudioUnlock();
    }

    // An XA stream over g_sectors from sector `first`, as a real-time read
    // starts it.
    static void StartXa(uint8_t mode, int first = 0) {
        Lumo_AudioLock();
        g_cd_read_cb = ServeSector;
        CD_mode = mode;
        // This clears progress but leaves the position and the active flag as they were, so both
        // are set explicitly below. The filter also survives, which is why tests that loop over
        // cases set it again after this call where it matters.
        xa_reset_stream();
        xa.active = 1;
        is_playing = 1;
        // One before the wanted sector, because a fetch moves on before it reads: first 3 stores
        // 2, and sector 3 is read next.
        xa.cur_abs_sector = first - 1;
        Lumo_AudioUnlock();
    }

    // Pulls until the stream delivers less than asked; every frame.
    static std::vector<int16_t> PullAll(int chunk = 1000) {
        std::vector<int16_t> out;
        std::vector<int16_t> buf(static_cast<size_t>(chunk) * 2);
        for (;;) {
            // A full chunk means there may be more. When the total is an exact multiple of the
            // chunk, one further pull returns 0 and ends the loop. The stream must therefore have
            // an end, or this never returns.
            const int got = Lumo_CdPullSamples(buf.data(), chunk);
            out.insert(out.end(), buf.begin(), buf.begin() + 2 * got);
            if (got < chunk) return out;
        }
    }

    cdtest::DriveScope drive_;
};

// The output a stream of 37800 Hz frames `in` (left/right interleaved) gives
// at 44100 Hz: frame i interpolates the history after 1 + i x step / 65536
// input frames (the first fills the newest entry) at phase i x step mod 65536.
std::vector<int16_t> Resampled(const std::vector<int16_t>& in, size_t frames) {
    // Four frames of two channels, matching the decoder's cleared four-entry history. Output 0 has
    // a = 1 and phase 0, so it is the silent frame 2, while the first input frame is only the
    // newest of its four points. The audio thus comes out about two input frames late.
    std::vector<int16_t> x(8, 0);  // four silent frames before the stream
    x.insert(x.end(), in.begin(), in.end());
    std::vector<int16_t> out;
    for (size_t i = 0; i < frames; ++i) {
        // Computed from i each time in 64 bits, so long streams cannot overflow. Output 2 is at
        // 112346: a = 2 and phase 46810, which brings in the second input frame.
        const uint64_t pos = uint64_t(i) * kStep;
        const size_t a = 1 + static_cast<size_t>(pos >> 16);
        const auto phase = static_cast<uint32_t>(pos & 0xFFFF);
        for (int c = 0; c < 2; ++c) {
            out.push_back(hermite4(x[2 * a + c], x[2 * (a + 1) + c], x[2 * (a + 2) + c], x[2 * (a + 3) + c], phase));
        }
    }
    // The largest index read is a + 3 with a up to the number of input frames. That stays inside x
    // as long as the caller takes its frame count from FramesFor.
    return out;
}

// Output frames written before the input runs out after `input` frames.
size_t FramesFor(size_t input) { return static_cast<size_t>((uint64_t(input) * 65536 + kStep - 1) / kStep); }

// ---- Interpolation ----

struct HermiteCase {
    const char* name;
    // Four neighbouring samples; the result lies between y0 and y1, and ym1 and y2 only shape the
    // curve.
    int ym1, y0, y1, y2;
    uint32_t frac;
    int expected;
};

// The clamp rows have equal middle samples with extreme neighbours on the other side. The curve
// bulges past them, to about 40959 at the midpoint of the high case, and would wrap in 16 bits
// without the clamp. In the last row the exact value is 64.9995, so rounding gives 65 where
// truncation would give 64.
TEST(CdAudioHermite, KnownPointsRoundingAndClamp) {
    const HermiteCase cases[] = {
        {"start of the interval is y0", 100, -250, 900, 7, 0, -250},
        {"a straight line stays straight", 0, 1000, 2000, 3000, 0x4000, 1250},
        {"half rounds away from zero (up)", -1, 0, 1, 2, 0x8000, 1},
        {"half rounds away from zero (down)", 1, 0, -1, -2, 0x8000, -1},
        {"overshoot clamps high", -32768, 32767, 32767, -32768, 0x8000, 32767},
        {"overshoot clamps low", 32767, -32768, -32768, 32767, 0x8000, -32768},
        {"just below the next sample", 0, 0, 65, 65, 0xFFFF, 65},
    };
    for (const HermiteCase& c : cases) {
        EXPECT_EQ(hermite4(c.ym1, c.y0, c.y1, c.y2, c.frac), c.expected) << c.name;
    }
}

TEST(CdAudioHermite, WithinOneStepOfADoubleEvaluation) {
    // The fixed seed repeats the same inputs on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::uniform_int_distribution<uint32_t> frac(0, 0xFFFF);
    int worst = 0;
    for (int i = 0; i < 100000; ++i) {
        const int ym1 = sample(rng), y0 = sample(rng), y1 = sample(rng), y2 = sample(rng);
        const uint32_t f = frac(rng);
        const double x = f / 65536.0;
        // The cubic's coefficients in floating point: the curve passes through y0 at x = 0 and y1
        // at x = 1, with slopes taken from the samples on either side. std::round takes halves
        // away from zero, the same rule as in the known points above.
        const double c1 = (y1 - ym1) * 0.5;
        const double c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
        const double c3 = (y2 - ym1) * 0.5 + (y0 - y1) * 1.5;
        const double v = std::clamp(std::round(((c3 * x + c2) * x + c1) * x + y0), -32768.0, 32767.0);
        worst = std::max(worst, std::abs(hermite4(ym1, y0, y1, y2, f) - static_cast<int>(v)));
    }
    // One step is allowed because fixed-point arithmetic can fall on the other side of a rounding
    // boundary than the double.
    EXPECT_LE(worst, 1);
}

// ---- One sound unit ----

struct UnitCase {
    const char* name;
    // The high nibble selects the filter and the low nibble the range, so 0x2C is filter 2 with
    // range 12. A nibble is shifted left by 12 minus the range; the rows for 13 and 15 show that
    // ranges above 12 shift by 9 instead.
    uint8_t param;
    int old, older;
    std::vector<int> nibbles;  // the first samples; the rest of the unit is 0
    std::vector<int> expected;  // the first outputs
};

// The history row tells the two possible rules apart by its second sample. Predicting from 56797
// gives 53247 and the result 20479; predicting from the clamped 32767 would give 30719 and the
// result -2049.
TEST(CdAudioXaUnit, ShiftFilterTruncationAndUnclampedHistory) {
    const UnitCase cases[] = {
        {"range 12 passes the nibble", 0x0C, 0, 0, {7, -8, 1}, {7, -8, 1}},
        {"range 0 shifts by 12", 0x00, 0, 0, {1, -1, 7}, {4096, -4096, 28672}},
        {"range 13 shifts by 9", 0x0D, 0, 0, {1, -8}, {512, -4096}},
        {"range 15 shifts by 9", 0x0F, 0, 0, {3}, {1536}},
        // (60 x -1 + 32) / 64 = -28 / 64 truncates to 0, where a floor gives -1.
        {"division truncates toward zero", 0x1C, -1, 0, {0, 0}, {0, 0}},
        // 28672 + (60 x 30000 + 32) / 64 = 56797 clamps to 32767, but the next
        // sample predicts from 56797: -32768 + 53247.
        {"history keeps the unclamped sum", 0x10, 30000, 0, {7, -8}, {32767, 20479}},
        // Filter 2: (115 x 100 - 52 x 50 + 32) / 64 = 139, then (115 x 139 - 52 x 100 + 32) / 64 = 169.
        {"filter 2 uses both histories", 0x2C, 100, 50, {0, 0}, {139, 169}},
        // Filter 3: (98 x 100 - 55 x 50 + 32) / 64 = 110.
        {"filter 3 uses both histories", 0x3C, 100, 50, {0}, {110}},
    };
    for (const UnitCase& c : cases) {
        // Units 0 and 5 cover both places a nibble can be: unit 0 uses the low half of bytes 16,
        // 20, 24 and so on, unit 5 the high half of bytes 18, 22, 26.
        for (int unit : {0, 5}) {
            uint8_t group[128] = {};
            group[4 + unit] = c.param;
            for (size_t j = 0; j < c.nibbles.size(); ++j) {
                group[16 + unit / 2 + 4 * j] = static_cast<uint8_t>((c.nibbles[j] & 0xF) << (4 * (unit & 1)));
            }
            // Fresh copies for each unit, because the decoder writes the new history back through
            // the pointers; unit 5 would otherwise start from where unit 0 ended.
            int old = c.old, older = c.older;
            int16_t out[28];
            xa_decode_28(group, unit, &old, &older, out, 1);
            for (size_t j = 0; j < c.expected.size(); ++j) {
                EXPECT_EQ(out[j], c.expected[j]) << c.name << ", unit " << unit << ", sample " << j;
            }
        }
    }
}

TEST(CdAudioXaUnit, EachUnitReadsItsOwnParameterAndNibbles) {
    // Unit u's samples are all u - 4 (range 12: the nibble itself); the
    // parameter copies in bytes 0-3 and 12-15 carry a wrong range.
    uint8_t group[128] = {};
    for (int u = 0; u < 8; ++u) group[4 + u] = 0x0C;
    for (int u = 0; u < 8; ++u) {
        // Or-ed in, since two units share each byte: unit 0 with -4 and unit 1 with -3 make 0xDC.
        // Reading the parameter from the zero copies would select range 0 and multiply each sample
        // by 4096.
        for (int j = 0; j < 28; ++j) group[16 + u / 2 + 4 * j] |= static_cast<uint8_t>(((u - 4) & 0xF) << (4 * (u & 1)));
    }
    for (int u = 0; u < 8; ++u) {
        int old = 0, older = 0;
        // Stride 2 writes only the even entries, the way one channel of an interleaved pair is
        // filled, so the odd entries must keep their 0.
        int16_t out[56] = {};
        xa_decode_28(group, u, &old, &older, out, 2);
        for (int j = 0; j < 28; ++j) {
            ASSERT_EQ(out[2 * j], u - 4) << "unit " << u << " sample " << j;
            ASSERT_EQ(out[2 * j + 1], 0) << "the stride skips every other entry";
        }
        // The last two samples are equal, so both history values end at the unit's constant.
        EXPECT_EQ(old, u - 4);
        EXPECT_EQ(older, u - 4);
    }
}

// ---- Whole sectors against the encoder ----

TEST_F(CdAudioTest, SectorsDecodeAsTheEncoderDecodedThem) {
    struct Fixture {
        const char* name;
        int frames_per_sector;
    };
    for (const Fixture f : {Fixture{"stereo_auto", 2016}, Fixture{"mono_auto", 4032}, Fixture{"stereo_sweep", 2016},
                            Fixture{"mono_sweep", 4032}}) {
        const std::string base = std::string(CD_XA_FIXTURE_DIR) + "/" + f.name;
        LoadSectors(testenv::ReadBytes(base + ".bin"));
        const std::vector<int16_t> expected = ReadS16(base + ".s16");
        ASSERT_FALSE(g_sectors.empty()) << base;
        // The expected file holds left/right pairs for mono as well, hence the factor 2 for both
        // kinds of fixture.
        ASSERT_EQ(expected.size(), g_sectors.size() * f.frames_per_sector * 2) << f.name;
        // Started once per fixture and not per sector: the filter history has to carry over from
        // one sector to the next, or the start of each later sector would predict from zeros.
        StartXa(CdlModeRT);
        for (size_t s = 0; s < g_sectors.size(); ++s) {
            ASSERT_EQ(xa_read_and_decode_sector(), 1) << f.name;
            ASSERT_EQ(xa.decoded_count, f.frames_per_sector) << f.name;
            EXPECT_EQ(xa.decoded_pos, 0);
            EXPECT_EQ(xa.cur_abs_sector, static_cast<int>(s));
            const int16_t* want = expected.data() + s * f.frames_per_sector * 2;
            // Counting the differences reports a bad sector as one failure with its number instead
            // of up to 8064 separate ones.
            int mismatches = 0;
            for (int i = 0; i < f.frames_per_sector * 2; ++i) mismatches += xa.decoded[i] != want[i];
            EXPECT_EQ(mismatches, 0) << f.name << ", sector " << s;
        }
        EXPECT_EQ(xa_read_and_decode_sector(), 0) << "past the last sector the read fails";
    }
}

// ---- Sector choice, the gap rule and its timed silence ----

struct ChoiceCase {
    const char* name;
    uint8_t mode;
    Sector first;  // sector 0; sector 1 is always file 1 channel 2, stereo
    int taken;     // the sector decoded
};

// Sector 1 passes each of the modes used here, so a skipped sector 0 shows up as position 1 and
// sample 2. The submode rows take the bits apart: 0x24 lacks real-time, 0x60 lacks audio, and 0x44
// has just those two and plays.
TEST_F(CdAudioTest, FilterAndSubmodeDecideWhichSectorPlays) {
    const ChoiceCase cases[] = {
        {"no filter: any audio sector", CdlModeRT, XaSector(5, 5, 0x64, 1, 1), 0},
        {"filter: the wanted file and channel", CdlModeRT | CdlModeSF, XaSector(1, 2, 0x64, 1, 1), 0},
        {"filter: another channel is skipped", CdlModeRT | CdlModeSF, XaSector(1, 3, 0x64, 1, 1), 1},
        {"filter: another file is skipped", CdlModeRT | CdlModeSF, XaSector(2, 2, 0x64, 1, 1), 1},
        {"audio without the real-time bit is skipped", CdlModeRT, XaSector(1, 2, 0x24, 1, 1), 1},
        {"real-time without the audio bit is skipped", CdlModeRT, XaSector(1, 2, 0x60, 1, 1), 1},
        {"a data sector is skipped", CdlModeRT, DataSector(), 1},
        {"audio and real-time bits alone suffice", CdlModeRT, XaSector(1, 2, 0x44, 1, 1), 0},
    };
    for (const ChoiceCase& c : cases) {
        g_sectors = {c.first, XaSector(1, 2, 0x64, 1, 2)};
        StartXa(c.mode);
        // Set in the unfiltered cases as well. File 5 channel 5 still plays there, which shows
        // that the filter counts only when the mode has CdlModeSF.
        xa.filter_file = 1;
        xa.filter_channel = 2;
        ASSERT_EQ(xa_read_and_decode_sector(), 1) << c.name;
        EXPECT_EQ(xa.cur_abs_sector, c.taken) << c.name;
        // Every nibble 1 (first) or 2 (second), range 12, filter 0.
        EXPECT_EQ(xa.decoded[0], c.taken == 0 ? 1 : 2) << c.name;
    }
}

TEST_F(CdAudioTest, StereoAndMonoSectorsFillTheirFrames) {
    // Stereo: even units left, odd units right; mono: both channels the same.
    Sector stereo = XaSector(1, 0, 0x64, 1);
    Sector mono = XaSector(1, 0, 0x64, 0);
    for (Sector* s : {&stereo, &mono}) {
        for (int g = 0; g < 18; ++g) {
            uint8_t* group = s->data() + 24 + g * 128;
            // Even units sit in the low nibbles and odd units in the high ones, so even units
            // decode to 1 and odd units to 3.
            for (int b = 16; b < 128; ++b) group[b] = 0x31;  // low nibble 1, high nibble 3
        }
    }
    g_sectors = {stereo, mono};
    StartXa(CdlModeRT);
    ASSERT_EQ(xa_read_and_decode_sector(), 1);
    ASSERT_EQ(xa.decoded_count, 2016);
    for (int i = 0; i < 2016; ++i) {
        ASSERT_EQ(xa.decoded[2 * i], 1) << i;
        ASSERT_EQ(xa.decoded[2 * i + 1], 3) << i;
    }
    ASSERT_EQ(xa_read_and_decode_sector(), 1);
    ASSERT_EQ(xa.decoded_count, 4032);
    for (int k = 0; k < 4032; ++k) {
        // Mono plays the eight units of a group one after another, 28 samples each and 224 a
        // group. Frame 30 is in unit 1 and is 3; frame 60 is in unit 2 and is 1 again. 18 groups
        // of 224 make the 4032 frames.
        const int unit = (k % 224) / 28;
        ASSERT_EQ(xa.decoded[2 * k], unit % 2 ? 3 : 1) << k;
        ASSERT_EQ(xa.decoded[2 * k + 1], xa.decoded[2 * k]) << k;
    }
}

struct GapCase {
    const char* name;
    uint8_t mode;
    // A silence block of 2016 frames lasts 53.3 ms at 37800 Hz. That is the time in which 4
    // sectors pass at 75 a second, or 8 at double speed, so the silence takes as long as the
    // sectors would have.
    int per_block;       // sectors passed per silence block
    int pending_blocks;  // silence blocks that only count down
};

TEST_F(CdAudioTest, SixtyFourGapsEndTheStreamWithTimedSilence) {
    const GapCase cases[] = {
        {"normal speed", CdlModeRT | CdlModeSF, 4, 15},
        {"double speed", CdlModeRT | CdlModeSF | CdlModeSpeed, 8, 7},
    };
    for (const GapCase& c : cases) {
        // 64 sectors of another channel, then 3 blocks' worth of data sectors.
        g_sectors.assign(64, XaSector(1, 7));
        // Exactly enough for three blocks that really read sectors, so the fourth must fail.
        for (int i = 0; i < 3 * c.per_block; ++i) g_sectors.push_back(DataSector());
        StartXa(c.mode);
        xa.filter_file = 1;
        xa.filter_channel = 0;
        ASSERT_EQ(xa_read_and_decode_sector(), 1) << c.name;
        EXPECT_EQ(xa.stream_ended, 1) << c.name;
        EXPECT_EQ(xa.cur_abs_sector, 63) << c.name;
        // The 64 sectors were passed at once, so their time is still owed. The block just returned
        // pays for the first 4 or 8, leaving 60 or 56, which is 15 or 7 further blocks.
        EXPECT_EQ(xa.silent_sectors_pending, 64 - c.per_block) << c.name;
        for (int b = 0; b < c.pending_blocks; ++b) {
            xa.decoded[5] = 99;  // every block is silence again
            ASSERT_EQ(xa_read_and_decode_sector(), 1) << c.name << " block " << b;
            EXPECT_EQ(xa.decoded_count, 2016);
            EXPECT_EQ(xa.decoded[5], 0);
            EXPECT_EQ(xa.cur_abs_sector, 63) << c.name << ": counting down reads nothing";
        }
        EXPECT_EQ(xa.silent_sectors_pending, 0) << c.name;
        for (int b = 1; b <= 3; ++b) {
            ASSERT_EQ(xa_read_and_decode_sector(), 1) << c.name;
            // With the debt paid, each block of silence again moves the position by the sectors it
            // stands for: 67, 71, 75 at normal speed.
            EXPECT_EQ(xa.cur_abs_sector, 63 + b * c.per_block) << c.name;
        }
        EXPECT_EQ(xa_read_and_decode_sector(), 0) << c.name << ": the disc has no more sectors";
    }
}

// 126 gaps in total, but no more than 63 in one fetch. If the count carried over from the first
// fetch, the first gap of the second would be the 64th and end the stream before sector 127.
TEST_F(CdAudioTest, GapsCountPerFetchAndSixtyThreeDoNotEnd) {
    g_sectors.assign(63, DataSector());
    g_sectors.push_back(XaSector(1, 0, 0x64, 1, 1));
    for (int i = 0; i < 63; ++i) g_sectors.push_back(DataSector());
    g_sectors.push_back(XaSector(1, 0, 0x64, 1, 2));
    StartXa(CdlModeRT);
    ASSERT_EQ(xa_read_and_decode_sector(), 1);
    EXPECT_EQ(xa.stream_ended, 0);
    EXPECT_EQ(xa.cur_abs_sector, 63);
    EXPECT_EQ(xa.decoded[0], 1);
    ASSERT_EQ(xa_read_and_decode_sector(), 1);
    EXPECT_EQ(xa.stream_ended, 0);
    EXPECT_EQ(xa.cur_abs_sector, 127);
    EXPECT_EQ(xa.decoded[0], 2);
}

TEST_F(CdAudioTest, ResetClearsProgressButNotFilterPositionOrActivity) {
    // Each field gets a nonzero value first, so a field the reset misses is seen. One entry of
    // each resampler history stands for the whole history.
    xa.active = 1;
    xa.filter_file = 3;
    xa.filter_channel = 4;
    xa.cur_abs_sector = 77;
    xa.decoded_count = xa.decoded_pos = 9;
    xa.hist_l_old = xa.hist_l_older = xa.hist_r_old = xa.hist_r_older = 5;
    xa.rh_l[2] = xa.rh_r[3] = 6;
    xa.phase = 0x1234;
    xa.stream_ended = 1;
    xa.silent_sectors_pending = 8;
    xa_reset_stream();
    EXPECT_EQ(xa.active, 1);
    EXPECT_EQ(xa.filter_file, 3);
    EXPECT_EQ(xa.filter_channel, 4);
    EXPECT_EQ(xa.cur_abs_sector, 77);
    EXPECT_EQ(xa.decoded_count + xa.decoded_pos + xa.hist_l_old + xa.hist_l_older + xa.hist_r_old + xa.hist_r_older, 0);
    EXPECT_EQ(xa.rh_l[2] + xa.rh_r[3], 0);
    EXPECT_EQ(xa.phase, 0u);
    EXPECT_EQ(xa.stream_ended + xa.silent_sectors_pending, 0);
}

// ---- The pull ----

TEST_F(CdAudioTest, NothingIsPulledWithoutARunningStream) {
    // A playable sector is there in each case, so a pull that ignored the missing condition would
    // show up in g_reads. StartXa restores the four conditions before the next case breaks one of
    // them.
    g_sectors = {XaSector(1, 0, 0x64, 1, 1)};
    int16_t out[64];
    struct Case {
        const char* name;
        void (*arrange)();
    };
    const Case cases[] = {
        {"mode without DA or real-time", [] { CD_mode = CdlModeSF; }},
        {"not playing", [] { is_playing = 0; }},
        {"stream inactive", [] { xa.active = 0; }},
        {"no read callback and no track file", [] { g_cd_read_cb = nullptr; }},
    };
    for (const Case& c : cases) {
        StartXa(CdlModeRT);
        c.arrange();
        EXPECT_EQ(Lumo_CdPullSamples(out, 32), 0) << c.name;
        EXPECT_EQ(g_reads, 0) << c.name;
    }
    ServiceKernel();
    // A pull refused this way is not an end of stream, so no notice may have been posted.
    EXPECT_TRUE(g_ready_calls.empty());
}

TEST_F(CdAudioTest, PulledFramesAreTheDecodeResampledAndEndOnce) {
    const std::string base = std::string(CD_XA_FIXTURE_DIR) + "/stereo_auto";
    LoadSectors(testenv::ReadBytes(base + ".bin"));
    const std::vector<int16_t> decoded = ReadS16(base + ".s16");
    StartXa(CdlModeRT);
    // 777 frames do not divide a sector's output evenly, so pulls stop and resume in the middle of
    // sectors. The result matches Resampled only if phase and history survive from one pull to the
    // next.
    const std::vector<int16_t> out = PullAll(777);
    const size_t frames = FramesFor(decoded.size() / 2);
    ASSERT_EQ(out.size(), frames * 2);
    EXPECT_EQ(out, Resampled(decoded, frames));
    EXPECT_EQ(is_playing, 0);
    EXPECT_EQ(xa.active, 0);
    EXPECT_EQ(CdPosToInt(&CD_pos), 2) << "the position is the last sector read";
    // The end reaches the game only through the kernel's posted work.
    EXPECT_TRUE(g_ready_calls.empty());
    // Opened and enabled before the posted work runs, so that the same notice that calls
    // RecordReady can also mark the event for TestEvent.
    const int32_t event = OpenEvent(kCdClass, 0x1000, kModeMark, nullptr);
    ASSERT_NE(event, -1);
    EnableEvent(event);
    ServiceKernel();
    ASSERT_EQ(g_ready_calls.size(), 1u);
    EXPECT_EQ(g_ready_calls[0].first, CdlDataEnd);
    EXPECT_FALSE(g_ready_calls[0].second) << "no result bytes";
    EXPECT_EQ(TestEvent(event), 1);
    CloseEvent(event);
    int16_t more[8];
    EXPECT_EQ(Lumo_CdPullSamples(more, 4), 0);
    ServiceKernel();
    EXPECT_EQ(g_ready_calls.size(), 1u) << "an ended stream ends once";
}

TEST_F(CdAudioTest, SectorSizesGiveTheirFrameCounts) {
    struct Case {
        const char* name;
        uint8_t coding;
        size_t input;
    };
    for (const Case c : {Case{"stereo", 1, 2016}, Case{"mono", 0, 4032}}) {
        g_sectors = {XaSector(1, 0, 0x64, c.coding, 1)};
        StartXa(CdlModeRT);
        const size_t frames = PullAll(4096).size() / 2;
        EXPECT_EQ(frames, FramesFor(c.input)) << c.name;
        // The count is rounded up and the step rounded down: a stereo sector gives 2353 frames
        // where the exact ratio gives 2352, and a mono sector 4705 instead of 4704. The tolerance
        // of 1 covers both.
        EXPECT_NEAR(static_cast<double>(frames), c.input * 44100.0 / 37800.0, 1.0) << c.name;
    }
}

TEST_F(CdAudioTest, GapEndPlaysTheTimedSilenceBeforeTheDataEnd) {
    // One stereo sector, 64 sectors of another channel, then 8 more: the
    // sector, the gap block, 15 counted-down blocks and 18 passed sectors in
    // blocks of 4 (the fifth block's read fails on the way).
    g_sectors = {XaSector(1, 0, 0x64, 1, 3)};
    for (int i = 0; i < 64 + 18; ++i) g_sectors.push_back(XaSector(1, 1));
    StartXa(CdlModeRT | CdlModeSF);
    // The channel stays 0 from the reset, so sector 0 matches and the channel 1 sectors all count
    // as gaps.
    xa.filter_file = 1;
    const std::vector<int16_t> out = PullAll();
    // Four blocks and not five at the end: 18 sectors fill four blocks of 4, and the fifth passes
    // two more before its read fails. It yields no frames, yet the position still moves to sector
    // 82.
    const size_t input = 2016 * (1 + 1 + 15 + 4);
    ASSERT_EQ(out.size() / 2, FramesFor(input));
    // The sector's audio (every sample 3) first, then silence only.
    const size_t sounding = FramesFor(2016) + 4;  // the interpolation's tail
    int nonzero_late = 0;
    for (size_t i = sounding; i < out.size() / 2; ++i) nonzero_late += out[2 * i] != 0 || out[2 * i + 1] != 0;
    EXPECT_EQ(out[2 * 100], 3);
    EXPECT_EQ(nonzero_late, 0);
    EXPECT_EQ(xa.cur_abs_sector, 64 + 18);
    ServiceKernel();
    EXPECT_EQ(g_ready_calls.size(), 1u);
}

TEST_F(CdAudioTest, MuteSilencesTheOutputWhileThePositionMoves) {
    const std::string base = std::string(CD_XA_FIXTURE_DIR) + "/mono_auto";
    LoadSectors(testenv::ReadBytes(base + ".bin"));
    StartXa(CdlModeRT);
    const std::vector<int16_t> plain = PullAll();

    // The same stream again from its start, with the first 3000 frames muted. The rest equals the
    // plain run from frame 3000 on only if muting leaves decoding, history and phase running.
    StartXa(CdlModeRT);
    std::vector<int16_t> muted(3000 * 2);
    is_muted = 1;
    ASSERT_EQ(Lumo_CdPullSamples(muted.data(), 3000), 3000);
    is_muted = 0;
    const std::vector<int16_t> rest = PullAll();
    for (int16_t v : muted) ASSERT_EQ(v, 0);
    ASSERT_EQ(rest.size(), plain.size() - 3000 * 2);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), plain.begin() + 3000 * 2)) << "demute resumes where the stream is";
}

TEST_F(CdAudioTest, AFailedFirstReadEndsTheStreamWithNoFrames) {
    g_sectors.clear();
    StartXa(CdlModeRT);
    int16_t out[16];
    EXPECT_EQ(Lumo_CdPullSamples(out, 8), 0);
    EXPECT_EQ(is_playing, 0);
    // No sector was read, so the -1 in xa.cur_abs_sector must not be taken over as a position.
    EXPECT_EQ(CdPosToInt(&CD_pos), 0) << "no sector was read: the position stays where the read was set";
    ServiceKernel();
    ASSERT_EQ(g_ready_calls.size(), 1u);
    EXPECT_EQ(g_ready_calls[0].first, CdlDataEnd);
}

// ---- The CD mix, on CD-DA frames ----

struct MixCase {
    const char* name;
    // In order: left to left, left to right, right to right, right to left. Each output is the sum
    // of its two products shifted right by 7, so 128 is unity.
    CdlATV vol;
    int in_l, in_r;
    int out_l, out_r;
    int passthrough;
};

// 127 on both direct paths without cross terms also counts as unity; multiplied out, 32767 would
// become 32511. One cross term is enough to bring the multiplication back, as the last row shows:
// 128 x 127 >> 7 = 127 on the left and 1 on the right.
TEST_F(CdAudioTest, TheMixAppliesTheAttenuation) {
    const MixCase cases[] = {
        {"unity 128", {128, 0, 128, 0}, 1234, -4321, 1234, -4321, 1},
        {"unity 127 leaves samples untouched", {127, 0, 127, 0}, 32767, -32768, 32767, -32768, 1},
        {"halves of both", {64, 64, 64, 64}, 1000, 3000, 2000, 2000, 0},
        {"swap", {0, 128, 0, 128}, 10, -20, -20, 10, 0},
        {"sum clamps high", {255, 255, 255, 255}, 30000, 30000, 32767, 32767, 0},
        {"sum clamps low", {255, 255, 255, 255}, -30000, -30000, -32768, -32768, 0},
        {"arithmetic shift rounds down", {64, 0, 64, 0}, -3, 3, -2, 1, 0},
        {"left only to both", {128, 128, 0, 0}, 500, 900, 500, 500, 0},
        {"127 with a cross term mixes", {127, 1, 127, 0}, 128, 0, 127, 1, 0},
    };
    testenv::ScratchDir dir("cd-mix");
    ASSERT_TRUE(dir.ok());
    for (const MixCase& c : cases) {
        const std::string path = dir / "track.pcm";
        {
            // The inner scope closes the stream, so the frames are written out before fopen opens
            // the same path for reading.
            std::ofstream f(path, std::ios::binary);
            for (int i = 0; i < 16; ++i) {
                const int16_t frame[2] = {static_cast<int16_t>(c.in_l), static_cast<int16_t>(c.in_r)};
                f.write(reinterpret_cast<const char*>(frame), sizeof frame);
            }
        }
        EXPECT_EQ(CdMix(const_cast<CdlATV*>(&c.vol)), 1) << c.name;
        EXPECT_EQ(enable_passthrough, c.passthrough) << c.name;
        Lumo_AudioLock();
        track_file = std::fopen(path.c_str(), "rb");
        CD_mode = CdlModeDA;
        is_playing = 1;
        // Reset together with the change of track file, so that nothing buffered from the previous
        // case's track is served.
        cd_reset_cdda_buffer();
        Lumo_AudioUnlock();
        ASSERT_NE(track_file, nullptr);
        int16_t out[2 * 16];
        ASSERT_EQ(Lumo_CdPullSamples(out, 16), 16) << c.name;
        // The last of sixteen equal frames, so the mix has to reach the end of the pull.
        EXPECT_EQ(out[30], c.out_l) << c.name;
        EXPECT_EQ(out[31], c.out_r) << c.name;
        Lumo_AudioLock();
        close_track_file();
        is_playing = 0;
        Lumo_AudioUnlock();
    }
    ServiceKernel();
}

// ---- CD-DA ----

TEST_F(CdAudioTest, CddaFromATrackFileInBlocksOfEightSectors) {
    // 10000 frames and a stray byte: more than two buffers, a short third.
    testenv::ScratchDir dir("cd-da");
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "track.pcm";
    // One buffer of 8 sectors is 18816 bytes, or 4704 frames, so 10000 frames need two full
    // buffers and a third with 592. The stray byte is no whole frame and must not add one to the
    // output.
    std::vector<int16_t> pcm(20000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i * 37 - 9000);
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
        f.put('\x7F');
    }
    Lumo_AudioLock();
    track_file = std::fopen(path.c_str(), "rb");
    CD_mode = CdlModeDA;
    is_playing = 1;
    cd_reset_cdda_buffer();
    Lumo_AudioUnlock();
    std::vector<int16_t> out(2 * 3000);
    std::vector<int16_t> got;
    int n;
    is_muted = 0;
    // The pulls return 3000, 3000, 3000 and 1000. The flag is updated after each full block: it
    // becomes 1 at 3000 frames and returns to 0 at 6000, which mutes the entries 6000 to 11999.
    while ((n = Lumo_CdPullSamples(out.data(), 3000)) == 3000) {
        got.insert(got.end(), out.begin(), out.end());
        is_muted = got.size() / 2 == 3000;  // the second block muted
    }
    got.insert(got.end(), out.begin(), out.begin() + 2 * n);
    ASSERT_EQ(got.size(), pcm.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const bool in_muted_block = i >= 6000 && i < 12000;
        ASSERT_EQ(got[i], in_muted_block ? 0 : pcm[i]) << i;
    }
    EXPECT_EQ(is_playing, 0);
    EXPECT_TRUE(g_ready_calls.empty());
    ServiceKernel();
    ASSERT_EQ(g_ready_calls.size(), 1u);
    EXPECT_EQ(g_ready_calls[0].first, CdlDataEnd);
    Lumo_AudioLock();
    close_track_file();
    Lumo_AudioUnlock();
}

TEST_F(CdAudioTest, CddaPlayOfATrackOfTheSheetEqualsItsPcm) {
    testenv::ScratchDir dir("cd-da-sheet");
    ASSERT_TRUE(dir.ok());
    const cdtest::CueDisc disc = cdtest::WriteTwelveTrackCue(dir.path());
    ASSERT_EQ(Lumo_CdSetDiskPath(disc.sheet_path.c_str()), 0);
    uint8_t mode = CdlModeDA;
    // The mode comes before the play command, because a pull gives nothing while the mode has
    // neither the DA nor the real-time bit.
    ASSERT_EQ(CdControlB(CdlSetmode, &mode, nullptr), 1);
    // The last track of the first file: its file ends with it.
    const cdtest::CueTrack& track = disc.Track(6);
    CdlLOC loc{};
    CdIntToPos(track.abs_sector, &loc);
    ASSERT_EQ(CdControlB(CdlPlay, reinterpret_cast<uint8_t*>(&loc), nullptr), 1);
    const std::vector<int16_t> out = PullAll(1234);
    // CD-DA is already at the output rate and the volume is unity, so the samples must come out
    // unchanged, with no resampling in between.
    EXPECT_EQ(out, disc.Pcm(6));
    ServiceKernel();
    ASSERT_EQ(g_ready_calls.size(), 1u);
    EXPECT_EQ(g_ready_calls[0].first, CdlDataEnd);
    // The sheet is released while its scratch directory still exists, and later tests do not start
    // with this disc set.
    Lumo_CdSetDiskPath(nullptr);
}

// ---- The synthetic disc's XA file through the drive commands ----

VnDisc* g_disc = nullptr;
VnDiscFile g_xa_file;

int ReadDiscSector(LumoCdRead* request) {
    // The library asks for absolute disc sectors while the disc reader counts from the file's
    // start. Checking first keeps the subtraction from going below zero. A sector the reader
    // cannot deliver becomes -1, which ends the stream.
    if (request->sector < g_xa_file.sector) return -1;
    return vn_disc_read_raw(g_disc, &g_xa_file, request->sector - g_xa_file.sector, request->buffer) ? kRaw : -1;
}

TEST_F(CdAudioTest, TheDiscsXaFilePlaysThroughTheDriveCommands) {
    const std::string base = std::string(CD_XA_DISC_DIR) + "/vn-disc1";
    std::vector<std::vector<int16_t>> per_form;
    for (const char* form : {".cue", ".chd"}) {
        VnDisc disc;
        ASSERT_EQ(vn_disc_open(&disc, (base + form).c_str()), 1) << disc.error;
        ASSERT_EQ(vn_disc_find(&disc, "\\VNXA.XA;1", &g_xa_file), 1) << disc.error;
        g_disc = &disc;
        Lumo_AudioLock();
        Lumo_CdSetReadCB(ReadDiscSector);
        Lumo_AudioUnlock();
        for (uint8_t channel : {0, 1}) {
            g_ready_calls.clear();
            uint8_t mode = CdlModeRT | CdlModeSF;
            uint8_t filter[2] = {1, channel};
            CdlLOC loc{};
            CdIntToPos(static_cast<int>(g_xa_file.sector), &loc);
            // The order of a real-time read: mode with the filter bit, then file and channel, then
            // the position, then a read without a parameter that starts from that position.
            ASSERT_EQ(CdControlB(CdlSetmode, &mode, nullptr), 1);
            ASSERT_EQ(CdControlB(CdlSetfilter, filter, nullptr), 1);
            ASSERT_EQ(CdControlB(CdlSetloc, reinterpret_cast<uint8_t*>(&loc), nullptr), 1);
            ASSERT_EQ(CdControlB(CdlReadS, nullptr, nullptr), 1);
            const std::vector<int16_t> out = PullAll(2048);
            const std::vector<int16_t> decoded = ReadS16(base + ".xa-ch" + std::to_string(channel) + ".s16");
            const size_t frames = FramesFor(decoded.size() / 2);
            ASSERT_EQ(out.size(), frames * 2) << form << " channel " << int(channel);
            EXPECT_EQ(out, Resampled(decoded, frames)) << form << " channel " << int(channel);
            per_form.push_back(out);
            ServiceKernel();
            ASSERT_EQ(g_ready_calls.size(), 1u);
            EXPECT_EQ(g_ready_calls[0].first, CdlDataEnd);
            // The twelve sectors alternate channels; the stream reads up to the
            // file's end and reports its last sector.
            uint8_t result[8] = {};
            ASSERT_EQ(CdControlB(CdlGetlocL, nullptr, result), 1);
            CdlLOC last{result[0], result[1], result[2], 0};
            // Both channels report the twelfth sector. One of them has its last own sector at +10,
            // but the search for the next one has passed +11 before the read fails.
            EXPECT_EQ(CdPosToInt(&last), static_cast<int>(g_xa_file.sector) + 11) << form;
        }
        Lumo_AudioLock();
        // The callback goes first, under the lock, because it uses g_disc and the open disc that
        // are given up right after.
        Lumo_CdSetReadCB(nullptr);
        Lumo_AudioUnlock();
        g_disc = nullptr;
        vn_disc_close(&disc);
    }
    // Two channels for each of two disc forms, stored form by form: 0 and 1 come from the cue
    // sheet, 2 and 3 from the CHD, so equal channels are two apart.
    ASSERT_EQ(per_form.size(), 4u);
    EXPECT_EQ(per_form[0], per_form[2]) << "BIN/CUE and CHD play the same frames";
    EXPECT_EQ(per_form[1], per_form[3]);
}

// ---- The position a stream leaves behind ----

// A position parameter for the drive commands (one at a time).
uint8_t* LocParam(int sector) {
    // Static because the returned pointer is used after this function ends. The next call
    // overwrites the position, so a command must have taken it by then.
    static CdlLOC loc;
    CdIntToPos(sector, &loc);
    return reinterpret_cast<uint8_t*>(&loc);
}

// The game moves the drive while an XA stream still plays (a seek ahead of
// the next read); the stream's end then comes after the new position and
// must leave it alone. A stream the game did not move past reports its last
// sector, also when a position went ahead of the read that started it.
TEST_F(CdAudioTest, AStreamEndKeepsAPositionSetAfterItsStart) {
    constexpr int kFirst = 3;       // the stream's two sectors
    constexpr int kLast = 4;
    // Beyond the five sectors served, so this place can only come from the command and not from
    // the stream's own reading.
    constexpr int kElsewhere = 40;  // where the game moves the drive meanwhile
    struct Case {
        const char* name;
        // A failed ASSERT inside one of these lambdas leaves only the lambda, so the checks after
        // the call still run.
        void (*midway)();  // what the game does while the stream plays
        int position;      // where the drive stands after the end
    };
    const Case cases[] = {
        {"nothing: the last sector read", [] {}, kLast},
        {"CdlSetloc", [] { ASSERT_EQ(CdControl(CdlSetloc, LocParam(kElsewhere), nullptr), 1); }, kElsewhere},
        {"CdlSeekL, with its position ahead", [] { ASSERT_EQ(CdControl(CdlSeekL, LocParam(kElsewhere), nullptr), 1); },
         kElsewhere},
        {"CdlSetloc, then a new read from the stream's start",
         [] {
             ASSERT_EQ(CdControl(CdlSetloc, LocParam(kElsewhere), nullptr), 1);
             ASSERT_EQ(CdControl(CdlReadS, LocParam(kFirst), nullptr), 1);
         },
         kLast},
    };
    g_sectors.assign(kFirst, DataSector());
    g_sectors.push_back(XaSector(1, 0, 0x64, 1, 2));
    g_sectors.push_back(XaSector(1, 0, 0x64, 1, 5));
    Lumo_CdSetReadCB(ServeSector);
    uint8_t mode = CdlModeRT;
    ASSERT_EQ(CdControl(CdlSetmode, &mode, nullptr), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_ready_calls.clear();
        ASSERT_EQ(CdControl(CdlReadS, LocParam(kFirst), nullptr), 1);
        int16_t some[2 * 500];
        // 500 of the 4705 frames the two sectors give, so the stream is still in its first sector
        // when midway runs and its end surely comes after the move.
        ASSERT_EQ(Lumo_CdPullSamples(some, 500), 500) << "the stream plays";
        c.midway();
        PullAll();
        ASSERT_EQ(xa.active, 0) << "the stream ended";
        // The position is checked twice, in the library's variable and as CdlGetlocL reports it to
        // the game, since the two must agree after the stream's end.
        EXPECT_EQ(CdPosToInt(&CD_pos), c.position);
        uint8_t result[8] = {};
        ASSERT_EQ(CdControl(CdlGetlocL, nullptr, result), 1);
        CdlLOC reported{result[0], result[1], result[2], 0};
        EXPECT_EQ(CdPosToInt(&reported), c.position);
        ServiceKernel();
        EXPECT_EQ(g_ready_calls.size(), 1u) << "the end still reaches the game";
    }
    Lumo_CdSetReadCB(nullptr);
}

}  // namespace
