// Colour tracks and ramps against an independent sampler on random tracks,
// and the palette rows whose colours cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../model_query.h"
#include "fieldfx/effect_draw.h"
#include "libgpu/libgpu.h"
#include "platform/render/draw_backend.h"
#include "platform/render/gpu_queue.h"

namespace {

constexpr const char* kModel = "tests/fieldfx/colors_model.py";

// A track's bytes: the header, then its keys.
struct Track {
    std::vector<uint8_t> bytes;
    // The header and each key take 8 bytes. The header starts as zeros, and the tests pass zero
    // length and start in their keys, so the first sample has to lay out the timing.
    explicit Track(const std::vector<RenderColorKey>& keys) : bytes(8 + 8 * keys.size(), 0) {
        std::memcpy(bytes.data() + 8, keys.data(), 8 * keys.size());
    }
    // The pointer leads into the vector's own storage, so what the sampler writes to the header
    // and keys stays in the track and can be read back after the call.
    RenderColorTrack* get() { return reinterpret_cast<RenderColorTrack*>(bytes.data()); }
    RenderColorKey& key(size_t i) { return FieldFx_TrackKeys(get())[i]; }
};

// The channels are cast to int because a stream would print 8-bit values as characters.
std::string Rgb(const RenderColor& c) {
    std::ostringstream s;
    s << int(c.r) << ' ' << int(c.g) << ' ' << int(c.b);
    return s.str();
}

TEST(ColorTrack, TenAndTwentyFramesThenTheEnd) {
    // The last key's 0 frames mark the end. Its colour is the target of the second stretch and
    // holds from time 30 on.
    Track t({{10, 20, 30, 10, 0, 0}, {200, 100, 50, 20, 0, 0}, {7, 8, 9, 0, 0, 0}});
    struct Case {
        int32_t time;
        RenderColor want;
    };
    // Time 5 is half way from the first colour to the second; 20 half way
    // from the second to the end colour.
    for (const Case& c : {Case{0, {10, 20, 30}}, Case{5, {105, 60, 40}}, Case{10, {200, 100, 50}},
                          Case{20, {103, 54, 29}}, Case{30, {7, 8, 9}}, Case{31, {7, 8, 9}}, Case{5000, {7, 8, 9}}}) {
        // No case expects 1 1 1, so a call that leaves the output alone fails at every time. At
        // time 20 the red is (200 + 7) / 2 = 103.5, and the fraction is dropped.
        RenderColor out{1, 1, 1};
        FieldFx_SampleColorTrack(t.get(), &out, c.time);
        EXPECT_EQ(Rgb(out), Rgb(c.want)) << "time " << c.time;
    }
    EXPECT_EQ(t.get()->duration, 30);
    // The end key is not counted: three keys give two timed stretches, of 10 and 20 frames, which
    // add up to the duration of 30.
    EXPECT_EQ(t.get()->count, 2);
    EXPECT_EQ(t.key(0).length, 10);
    EXPECT_EQ(t.key(0).start, 0);
    EXPECT_EQ(t.key(1).length, 20);
    EXPECT_EQ(t.key(1).start, 10);
}

// The timing is laid out once: a track the room loader has not cleared keeps
// it even when its frame bytes change; cleared, it is laid out afresh.
TEST(ColorTrack, TimingIsKeptUntilCleared) {
    Track t({{0, 0, 0, 10, 0, 0}, {255, 255, 255, 0, 0, 0}});
    RenderColor out{};
    FieldFx_SampleColorTrack(t.get(), &out, 5);
    // Half of 255 is 127.5, cut to 127. The same answer after the change to 20 frames shows that
    // the stored length of 10 is used.
    EXPECT_EQ(Rgb(out), "127 127 127");
    t.key(0).frames = 20;
    FieldFx_SampleColorTrack(t.get(), &out, 5);
    EXPECT_EQ(Rgb(out), "127 127 127");
    EXPECT_EQ(t.get()->duration, 10);
    // Header and key timing are zeroed together, back to the state the constructor leaves. Laid
    // out again over 20 frames, time 5 is a quarter of the way: 63.75, cut to 63.
    t.get()->duration = t.get()->count = 0;
    t.key(0).length = t.key(0).start = 0;
    FieldFx_SampleColorTrack(t.get(), &out, 5);
    EXPECT_EQ(Rgb(out), "63 63 63");
    EXPECT_EQ(t.get()->duration, 20);
}

TEST(ColorTrack, RandomTracksAgreeWithTheSampler) {
    const int cases = vntest::LongRunCases(10000, 100000);
    std::mt19937 gen(5601);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    std::vector<Track> tracks;
    std::vector<std::vector<int32_t>> times;
    std::vector<std::string> queries;
    for (int n = 0; n < cases; ++n) {
        const int timed = in(1, 8);
        std::vector<RenderColorKey> keys;
        int total = 0;
        for (int k = 0; k <= timed; ++k) {
            // Only the end key may have 0 frames. One timed key in four is kept to 1-3 frames,
            // where the rounding steps are coarsest.
            const uint8_t frames = k == timed ? 0 : uint8_t(in(0, 3) == 0 ? in(1, 3) : in(1, 255));
            keys.push_back({uint8_t(in(0, 255)), uint8_t(in(0, 255)), uint8_t(in(0, 255)), frames, 0, 0});
            total += frames;
        }
        std::vector<int32_t> at;
        for (int k = in(1, 5); k > 0; --k) {
            const int pick = in(0, 9);
            // Time 0 and the exact end are picked on purpose, one time in ten each. The rest run
            // up to 40 frames past the end, where the last colour must hold.
            at.push_back(pick == 0 ? 0 : pick == 1 ? total : in(0, total + 40));
        }
        std::ostringstream q;
        q << "track " << keys.size();
        for (const RenderColorKey& k : keys) q << ' ' << int(k.r) << ' ' << int(k.g) << ' ' << int(k.b) << ' ' << int(k.frames);
        for (int32_t a : at) q << ' ' << a;
        // The number of times varies from query to query, so a semicolon closes the list.
        q << " ;";
        queries.push_back(q.str());
        tracks.emplace_back(keys);
        times.push_back(at);
    }
    const std::vector<std::string> want = testcmd::AskModelLines(kModel, queries);
    ASSERT_EQ(want.size(), queries.size());
    int failures = 0;
    // The comparison stops after ten mismatches, so a broken sampler does not flood the log with
    // thousands of cases.
    for (size_t n = 0; n < tracks.size() && failures < 10; ++n) {
        Track& t = tracks[n];
        std::ostringstream colours;
        for (int32_t a : times[n]) {
            // A track's times are in no order and share one Track: the first call lays out the
            // timing and the later ones must work from what it stored.
            RenderColor out{};
            FieldFx_SampleColorTrack(t.get(), &out, a);
            colours << (colours.tellp() > 0 ? " " : "") << Rgb(out);
        }
        std::ostringstream got;
        // The text follows the model's answer line: duration, count, length and start of each
        // timed key, a bar, then the colours. The timing is read after sampling because the header
        // is still zero before it.
        got << t.get()->duration << ' ' << t.get()->count;
        for (int k = 0; k < t.get()->count; ++k) got << ' ' << t.key(size_t(k)).length << ' ' << t.key(size_t(k)).start;
        got << " | " << colours.str();
        if (got.str() != want[n]) {
            ++failures;
            ADD_FAILURE() << queries[n] << "\n  got  " << got.str() << "\n  want " << want[n];
        }
    }
}

TEST(ColorRamp, RandomRampsAgreeWithTheSampler) {
    const int cases = vntest::LongRunCases(10000, 100000);
    std::mt19937 gen(5602);
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    std::vector<std::vector<RenderColorRampEntry>> ramps;
    std::vector<uint32_t> steps;
    std::vector<std::string> queries;
    for (int n = 0; n < cases; ++n) {
        // Mostly timed entries before the end; now and then a ramp that ends
        // at once, and entries of no frames.
        const int timed = in(0, 20) == 0 ? 0 : in(1, 8);
        std::vector<RenderColorRampEntry> ramp;
        uint32_t total = 0;
        for (int k = 0; k <= timed; ++k) {
            // In a ramp 255 frames mark the end, so timed entries stop at 254. Unlike a track's
            // keys they may last 0 frames, and such an entry must be passed over without dividing
            // by its length.
            const uint8_t frames = k == timed ? 255 : uint8_t(in(0, 5) == 0 ? in(0, 2) : in(1, 254));
            ramp.push_back({uint8_t(in(0, 255)), uint8_t(in(0, 255)), uint8_t(in(0, 255)), frames});
            if (k < timed) total += frames;
        }
        const int pick = in(0, 9);
        // The total leaves out the end entry, so a step equal to it is the first one on the end
        // colour.
        const uint32_t step = pick == 0 ? 0 : pick == 1 ? total : uint32_t(in(0, int(total) + 20));
        std::ostringstream q;
        q << "ramp " << ramp.size();
        for (const RenderColorRampEntry& e : ramp) q << ' ' << int(e.r) << ' ' << int(e.g) << ' ' << int(e.b) << ' ' << int(e.frames);
        q << ' ' << step;
        queries.push_back(q.str());
        ramps.push_back(ramp);
        steps.push_back(step);
    }
    const std::vector<std::string> want = testcmd::AskModelLines(kModel, queries);
    ASSERT_EQ(want.size(), queries.size());
    int failures = 0;
    for (size_t n = 0; n < ramps.size() && failures < 10; ++n) {
        RenderColor out{};
        FieldFx_InterpolateColorRamp(ramps[n].data(), steps[n], &out);
        if (Rgb(out) != want[n]) {
            ++failures;
            ADD_FAILURE() << queries[n] << "\n  got  " << Rgb(out) << "\n  want " << want[n];
        }
    }
}

TEST(ColorRamp, StepsThroughTheEntries) {
    // The entries cover steps 0-3 and 4-5, and the end colour starts at 6. Step 1 is a quarter of
    // the way to the second entry: 200 / 4 = 50.
    const RenderColorRampEntry ramp[] = {{0, 0, 0, 4}, {200, 100, 40, 2}, {9, 9, 9, 255}};
    struct Case {
        uint32_t step;
        const char* want;
    };
    // Within an entry the weight is what is left of it.
    for (const Case& c : {Case{0, "0 0 0"}, Case{1, "50 25 10"}, Case{3, "150 75 30"}, Case{4, "200 100 40"},
                          Case{5, "104 54 24"}, Case{6, "9 9 9"}, Case{600, "9 9 9"}}) {
        RenderColor out{};
        FieldFx_InterpolateColorRamp(ramp, c.step, &out);
        EXPECT_EQ(Rgb(out), c.want) << "step " << c.step;
    }
}

// Palette rows in the software rasterizer's video memory.
class ClutRows : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend is set before ResetGraph so that the reset and all later transfers go to the
        // software rasterizer.
        GpuQueue_SetBackendForTest(&software_rasterizer);
        ResetGraph(5);
        // The tests change the palette in this global, so it is saved here and put back in
        // TearDown.
        saved_ = g_FieldFxSpriteParams;
    }
    void TearDown() override {
        g_FieldFxSpriteParams = saved_;
        // Queued work has to finish while the rasterizer is still the backend.
        DrawSync(0);
        GpuQueue_SetBackendForTest(nullptr);
    }
    static std::vector<uint16_t> Row(int x, int y) {
        std::vector<uint16_t> out(16);
        RECT r{int16_t(x), int16_t(y), 16, 1};
        StoreImage(&r, out.data());
        // StoreImage only queues the transfer, so the vector holds the row's colours only after
        // the sync.
        DrawSync(0);
        return out;
    }
    static void PutRow(int x, int y, uint16_t first) {
        std::vector<uint16_t> row(16);
        for (int i = 0; i < 16; ++i) row[size_t(i)] = uint16_t(first + i);
        RECT r{int16_t(x), int16_t(y), 16, 1};
        LoadImage(&r, row.data());
        // The sync also keeps the local row alive until the upload has read it.
        DrawSync(0);
    }
    RenderEffectParameters saved_{};
};

TEST_F(ClutRows, ReadsTheRowOfIndexAndPalette) {
    struct Case {
        uint16_t palette;
        int32_t index;
        int x, y;
    };
    // Palettes 0-5 start at rows 456, 463, 470, 471, 471 and 0; an index
    // above 5 reads palette 0's rows.
    for (const Case& c : {Case{0, 0, 0, 456}, Case{1, 17, 16, 464}, Case{2, 35, 48, 472}, Case{4, 15, 240, 471},
                          Case{5, 3, 48, 0}, Case{6, 1, 16, 456}, Case{0xFFFF, 18, 32, 457}}) {
        g_FieldFxSpriteParams.palette = c.palette;
        // A row holds 16 palettes of 16 colours: x is 16 times the index mod 16, and y is the
        // palette's first row plus index / 16. Index 35 of palette 2 gives x = 48 and row 470 + 2
        // = 472.
        PutRow(c.x, c.y, uint16_t(0x100 * c.index + 1));
        uint16_t buffer[16] = {};
        // A shift of -1 reads the row into the buffer. Other shifts, -2 included, write the buffer
        // to video memory rotated.
        FieldFx_LoadRotatedClutRow(c.index, -1, buffer);
        EXPECT_EQ(std::vector<uint16_t>(buffer, buffer + 16), Row(c.x, c.y)) << c.palette << " " << c.index;
        // Comparing with Row alone would also pass if both were zero, so the value put there is
        // checked too.
        EXPECT_EQ(buffer[0], uint16_t(0x100 * c.index + 1));
    }
}

TEST_F(ClutRows, RotatesColoursOneToFifteenAndKeepsColourZero) {
    g_FieldFxSpriteParams.palette = 1;
    uint16_t buffer[16];
    for (int i = 0; i < 16; ++i) buffer[i] = uint16_t(100 + i);
    struct Case {
        int32_t shift;
        int first;  // the buffer colour that lands at position 1
    };
    // Colour i + 1 goes to 1 + (shift + i) mod 15.
    for (const Case& c : {Case{0, 1}, Case{1, 15}, Case{14, 2}, Case{15, 1}, Case{31, 15}, Case{-2, 3}}) {
        // The buffer is filled once for all shifts, so the call must leave it unrotated or the
        // next case fails.
        FieldFx_LoadRotatedClutRow(2, c.shift, buffer);
        const std::vector<uint16_t> row = Row(32, 463);
        EXPECT_EQ(row[0], 100) << c.shift;
        for (int p = 1; p < 16; ++p) {
            // Positions count from 1 and wrap within 15 colours. With shift 1, position 1 holds
            // colour 15 and position 2 holds (14 + 1) mod 15 + 1 = colour 1.
            const int from = (c.first - 1 + (p - 1)) % 15 + 1;
            EXPECT_EQ(row[size_t(p)], 100 + from) << "shift " << c.shift << " position " << p;
        }
    }
}

// The rows beyond video memory's last (511) are neither read nor written.
TEST_F(ClutRows, ARowBeyondVideoMemoryDoesNothing) {
    g_FieldFxSpriteParams.palette = 0;
    // Row 456 + 55 = 511 is the last; index 16 x 56 would be row 512.
    PutRow(0, 511, 0x700);
    uint16_t buffer[16] = {};
    FieldFx_LoadRotatedClutRow(16 * 55, -1, buffer);
    EXPECT_EQ(buffer[0], 0x700);
    // Row 512 taken modulo 512 would be row 0, so its colours are kept to show that nothing wraps
    // round.
    std::vector<uint16_t> before = Row(0, 0);
    for (int32_t index : {16 * 56, 16 * 56 + 5, 16 * 100}) {
        uint16_t untouched[16];
        // The marker shows whether a read touched the buffer, and it is also what a stray write
        // would leave in video memory.
        for (int i = 0; i < 16; ++i) untouched[i] = 0xBEEF;
        FieldFx_LoadRotatedClutRow(index, -1, untouched);
        EXPECT_EQ(untouched[0], 0xBEEF) << index;
        FieldFx_LoadRotatedClutRow(index, 3, untouched);
        EXPECT_EQ(Row(0, 0), before) << index;
        // Row 511 must still hold its own colour, which rules out a row number clamped to the last
        // one.
        EXPECT_EQ(Row(0, 511)[0], 0x700) << index;
    }
}

}  // namespace
