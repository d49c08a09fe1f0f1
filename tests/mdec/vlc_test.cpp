// The movie bitstream decoder's table and decoder on frames written bit by
// bit: the table's codes and packing, DC coding of both versions, escapes and
// long codes, padding, the per-call limit and its continuations, the errors,
// and frames cut short for the form that knows the frame's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "expanded_table.h"
#include "mdec_diag/mdec_diag.h"

namespace {

using mdectest::Table;

uint32_t Bits(std::string_view text) {
    uint32_t v = 0;
    for (char c : text) v = v << 1 | uint32_t(c == '1');
    return v;
}

// The table index of a bit string (spaces ignored): its first `width` bits,
// zeros after it.
uint32_t Index(std::string_view bits, size_t width) {
    std::string s;
    for (char c : bits)
        if (c != ' ') s += c;
    s.resize(width, '0');
    return Bits(s);
}

// A frame: the header, then the bits (spaces ignored) as 16-bit little-endian
// words, zero bits up to a whole word. `bits_end` gets the bytes up to the
// word that holds the last given bit.
std::vector<uint8_t> Frame(uint16_t words, uint16_t qscale, uint16_t version, std::string_view bits,
                           size_t* bits_end = nullptr) {
    std::string clean;
    for (char c : bits)
        if (c != ' ') clean += c;
    std::vector<uint8_t> out = {uint8_t(words), uint8_t(words >> 8), 0x00, 0x38, uint8_t(qscale),
                                uint8_t(qscale >> 8), uint8_t(version), uint8_t(version >> 8)};
    if (bits_end) *bits_end = out.size() + (clean.size() + 15) / 16 * 2;
    clean.resize((clean.size() + 15) / 16 * 16, '0');
    for (size_t at = 0; at < clean.size(); at += 16) {
        const uint32_t w = Bits(std::string_view(clean).substr(at, 16));
        out.push_back(uint8_t(w));
        out.push_back(uint8_t(w >> 8));
    }
    return out;
}

// The frame's bytes in a heap block of exactly their size, so that a read
// past them is caught.
struct Exact {
    explicit Exact(const std::vector<uint8_t>& bytes, size_t n) : size(n), data(new uint8_t[n]) {
        std::memcpy(data.get(), bytes.data(), n);
    }
    const uint32_t* words() const { return reinterpret_cast<const uint32_t*>(data.get()); }
    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

// The output words after the first u32.
std::vector<uint16_t> Halfwords(const std::vector<uint32_t>& out) {
    std::vector<uint16_t> h(2 * (out.size() - 1));
    std::memcpy(h.data(), out.data() + 1, 2 * h.size());
    return h;
}

struct Decoded {
    int32_t result;
    std::vector<uint16_t> words;
};

Decoded DecodeSized(const std::vector<uint8_t>& frame, size_t bytes, const uint32_t* table = Table()) {
    Exact in(frame, bytes);
    const size_t count = frame[0] | frame[1] << 8;
    std::vector<uint32_t> out(1 + count, 0xDEADBEEF);
    const int32_t result = DecDCTvlc2Sized(in.words(), in.size, out.data(), table);
    return {result, result == 0 ? Halfwords(out) : std::vector<uint16_t>{}};
}

Decoded DecodeSized(const std::vector<uint8_t>& frame, const uint32_t* table = Table()) {
    return DecodeSized(frame, frame.size(), table);
}

class MdecVlc : public ::testing::Test {
protected:
    void SetUp() override { DecDCTvlcSize2(0); }
    void TearDown() override { DecDCTvlcSize2(0); }
};

// --- The table ---

TEST(MdecVlcTable, ExpansionEqualsTheGeneratorsTable) {
    std::ifstream file(MDEC_VLC_TABLE_BIN, std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << MDEC_VLC_TABLE_BIN;
    const std::vector<char> direct((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(direct.size(), kMdecVlcTableBytes);
    std::vector<uint32_t> want(kMdecVlcTableWords);
    std::memcpy(want.data(), direct.data(), kMdecVlcTableBytes);
    for (size_t i = 0; i < kMdecVlcTableWords; ++i) ASSERT_EQ(Table()[i], want[i]) << "u32 " << i;
}

TEST(MdecVlcTable, DcSizeCodes) {
    struct Case {
        uint32_t base;
        const char* bits;
        uint32_t size, length;
    };
    const Case cases[] = {
        {0, "100", 0, 3},       {0, "00", 1, 2},        {0, "01", 2, 2},      {0, "101", 3, 3},
        {0, "1111110", 8, 7},   {256, "00", 0, 2},      {256, "01", 1, 2},    {256, "110", 3, 3},
        {256, "11111110", 8, 8},
        // No code: nothing taken, size 0.
        {0, "11111110", 0, 0},  {256, "11111111", 0, 0},
    };
    for (const Case& c : cases) {
        const uint32_t e = Table()[c.base + Index(c.bits, 8)];
        EXPECT_EQ(e >> 16, c.size) << c.base << " " << c.bits;
        EXPECT_EQ(e & 0xFFFF, c.length) << c.base << " " << c.bits;
    }
}

TEST(MdecVlcTable, CoefficientEntriesPackWholeCodesUpToAnEndOfBlockOrEscape) {
    struct Case {
        const char* bits;  // the 13-bit window (zeros after)
        uint32_t length;
        uint16_t w0, w1, w2;
    };
    const Case cases[] = {
        {"10", 2, 0xFE00, 0, 0},
        {"110", 3, 0x0001, 0, 0},
        {"111", 3, 0x03FF, 0, 0},
        {"0110", 4, 0x0401, 0, 0},
        {"000001", 6, 0x7C1F, 0, 0},
        {"110 10", 5, 0x0001, 0xFE00, 0},
        {"10 110", 2, 0xFE00, 0, 0},            // nothing after an end of block
        {"000001 110", 6, 0x7C1F, 0, 0},        // nor after an escape
        {"110 000001", 9, 0x0001, 0x7C1F, 0},   // an escape may come last
        {"110 111 110 110", 9, 0x0001, 0x03FF, 0x0001},  // three words at most
        {"0100 1 0101 0", 10, 0x03FE, 0x0801, 0},
        {"0000 0001 1101 1", 13, 0x03F8, 0, 0},  // a 13-bit code fills the window
        {"0010 0110 0 0100", 9, 0x0005, 0, 0},   // the rest is no whole code
    };
    for (const Case& c : cases) {
        const uint32_t i = Index(c.bits, 13);
        const uint32_t e0 = Table()[512 + 2 * i], e1 = Table()[513 + 2 * i];
        EXPECT_EQ(e0 & 0x1F, c.length) << c.bits;
        EXPECT_EQ(e0 >> 16, c.w0) << c.bits;
        EXPECT_EQ(e1 & 0xFFFF, c.w1) << c.bits;
        EXPECT_EQ(e1 >> 16, c.w2) << c.bits;
    }
}

TEST(MdecVlcTable, LongCodesGoToTheSecondTable) {
    struct Case {
        const char* rest;  // the bits after eight zeros
        uint32_t length;   // of the rest
        uint16_t word;
    };
    const Case cases[] = {
        {"1101 0 0", 6, 0x000C},                // run 0 level 12
        {"1101 1 1", 6, uint16_t(26 << 10 | 0x3FF)},
        {"0111 11 0", 7, 0x0010},               // run 0 level 16
        {"0011 000 1", 8, 0x03E0},              // run 0 level -32
        {"0001 0000 0", 9, 0x0412},             // run 1 level 18
        {"0001 1011 1", 9, uint16_t(31 << 10 | 0x3FF)},
        {"0000 1111 1", 0, 0},                  // twelve zeros: no code
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Table()[512 + 2 * Index(std::string("00000000") + c.rest, 13)], 0u) << c.rest;
        const uint32_t e = Table()[16896 + Index(c.rest, 9)];
        EXPECT_EQ(e & 0x1F, c.length) << c.rest;
        EXPECT_EQ(e >> 16, c.word) << c.rest;
    }
}

// --- Decoding ---

struct FrameCase {
    const char* what;
    uint16_t words, qscale, version;
    const char* bits;
    std::vector<uint16_t> want;  // before the padding
};

TEST_F(MdecVlc, FramesDecodeToTheirWords) {
    const FrameCase cases[] = {
        {"version 2: raw DC, short codes, end code", 3, 5, 2,
         "0000000101 110 0110 10  1000000000 10  0111111111",
         {5 << 10 | 5, 0x0001, 0x0401, 0xFE00, 5 << 10 | 0x200, 0xFE00}},
        {"version 3: chroma, then luminance sharing its predictor", 7, 1, 3,
         // Cr size 0; Cb size 1 "0" (-1); Y1 size 3 "011" (-4); Y2 size 1 "1" (+1);
         // Y3 size 8 (+255); Y4 size 0; then Cr again size 2 "10" (+2).
         "00 10  01 0 10  101 011 10  00 1 10  1111110 11111111 10  100 10  10 10 10  1111111111",
         {1 << 10, 0xFE00, 1 << 10 | 0x3FC, 0xFE00, 1 << 10 | 0x3F0, 0xFE00, 1 << 10 | 0x3F4, 0xFE00,
          1 << 10 | ((252 * 4) & 0x3FF), 0xFE00, 1 << 10 | ((252 * 4) & 0x3FF), 0xFE00, 1 << 10 | 8, 0xFE00}},
        {"an escape copies the next 16 bits", 2, 0, 2,
         "0000000000 000001 1111 1000 0000 0001 10  0111111111",
         {0, 0xF801, 0xFE00}},
        {"long codes", 3, 0, 2,
         "0000000000 0000 0000 0111 11 1  0000 0000 0001 1011 0 10  0111111111",
         {0, 0x03F0, 31 << 10 | 1, 0xFE00}},
        {"padding up to the header's count", 4, 0, 2, "0000000001 10 0111111111", {1, 0xFE00}},
        {"an empty frame", 1, 0, 3, "1111111111", {}},
    };
    for (const FrameCase& c : cases) {
        std::vector<uint16_t> want = c.want;
        want.resize(2 * size_t(c.words), 0xFE00);
        const std::vector<uint8_t> frame = Frame(c.words, c.qscale, c.version, c.bits);
        const Decoded sized = DecodeSized(frame);
        EXPECT_EQ(sized.result, 0) << c.what;
        EXPECT_EQ(sized.words, want) << c.what;
        // The unbounded form reads ahead by one word: give it one.
        std::vector<uint8_t> padded = frame;
        padded.resize(frame.size() + 4, 0);
        std::vector<uint32_t> out(1 + c.words);
        EXPECT_EQ(DecDCTvlc2(reinterpret_cast<const uint32_t*>(padded.data()), out.data(), Table()), 0) << c.what;
        EXPECT_EQ(out[0], uint32_t(0x3800) << 16 | c.words) << c.what;
        EXPECT_EQ(Halfwords(out), want) << c.what;
    }
}

TEST_F(MdecVlc, AHeaderCountTooSmallForTheBlocksFails) {
    // Six words: 0x0001 0x0001 0xFE00 after the DC, twice.
    const char* bits = "0000000000 110 110 10  0000000000 110 110 10  0111111111";
    EXPECT_EQ(DecodeSized(Frame(4, 0, 2, bits)).result, 0);
    for (uint16_t words : {0, 1, 2, 3}) EXPECT_EQ(DecodeSized(Frame(words, 0, 2, bits)).result, -1) << words;
}

TEST_F(MdecVlc, AVersion2FrameNeverConsultsTheDcTables) {
    std::vector<uint32_t> scrambled(Table(), Table() + kMdecVlcTableWords);
    // Every DC size code one bit long, of size 1.
    for (uint32_t i = 0; i < 512; ++i) scrambled[i] = 1u << 16 | 1;
    const char* bits = "0000000101 110 10  1111111100 10  0111111111";
    const Decoded plain = DecodeSized(Frame(3, 3, 2, bits));
    const Decoded other = DecodeSized(Frame(3, 3, 2, bits), scrambled.data());
    EXPECT_EQ(plain.result, 0);
    EXPECT_EQ(other.result, 0);
    EXPECT_EQ(plain.words, other.words);
    // The same scramble does change a version 3 frame.
    const char* v3 = "00 10  1111111111";
    EXPECT_NE(DecodeSized(Frame(1, 0, 3, v3)).words, DecodeSized(Frame(1, 0, 3, v3), scrambled.data()).words);
}

// Every limit: calls return 1 until the last returns 0, each stopping just
// after a DC word once it has written its limit, and the output equals one
// unlimited call's.
TEST_F(MdecVlc, EverySplitJoinsToTheUnlimitedOutput) {
    std::string bits;
    // Three macroblocks of assorted blocks (version 3).
    const char* blocks[6] = {"00 110 10", "01 1 10", "100 0110 111 10", "00 0 0101 0 10", "101 100 10",
                             "110 1001 000001 0000010000000011 10"};
    std::vector<size_t> dc_ends;  // halfwords written up to and with each DC word
    size_t written = 0;
    const size_t block_words[6] = {2, 1, 3, 2, 1, 2};  // AC words with the end of block
    for (int m = 0; m < 3; ++m) {
        for (int b = 0; b < 6; ++b) {
            bits += blocks[b];
            bits += ' ';
            dc_ends.push_back(written + 1);
            written += 1 + block_words[b];
        }
    }
    bits += "1111111111";
    const uint16_t words = uint16_t((written + 1) / 2);
    const std::vector<uint8_t> frame = Frame(words, 2, 3, bits);
    const Decoded whole = DecodeSized(frame);
    ASSERT_EQ(whole.result, 0);
    ASSERT_EQ(whole.words.size(), 2 * size_t(words));

    for (uint32_t limit = 2; limit <= uint32_t(words) + 1; ++limit) {
        SCOPED_TRACE(limit);
        DecDCTvlcSize2(limit);
        std::vector<uint32_t> out(1 + words, 0xDEADBEEF);
        Exact in(frame, frame.size());
        int32_t result = DecDCTvlc2Sized(in.words(), in.size, out.data(), Table());
        size_t start = 0, calls = 1;
        std::vector<size_t> stops;
        while (result == 1) {
            const size_t at = size_t(g_MdecVlc2SavedState.output - reinterpret_cast<uint16_t*>(out.data() + 1));
            EXPECT_GE(at - start, 2 * size_t(limit));
            stops.push_back(at);
            start = at;
            result = DecDCTvlc2Sized(nullptr, 0, nullptr, Table());
            ++calls;
            ASSERT_LE(calls, 100u);
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Halfwords(out), whole.words);
        // Where each call must have stopped: the first DC word at or past its
        // limit.
        std::vector<size_t> want;
        size_t from = 0;
        for (size_t end : dc_ends) {
            if (end - from >= 2 * size_t(limit)) {
                want.push_back(end);
                from = end;
            }
        }
        EXPECT_EQ(stops, want);
    }
}

TEST_F(MdecVlc, DecDCTvlcSize2SetsHalfwordsAndReturnsThePreviousLimit) {
    struct Case {
        uint32_t words, limit;
    };
    const Case cases[] = {{0, 0xFFFFFF}, {1, 0xFFFFFF}, {2, 4}, {100, 200}, {0x7FFFFF, 0xFFFFFE}};
    uint32_t previous = DecDCTvlcSize2(0);
    EXPECT_EQ(previous, 0xFFFFFFu);
    for (const Case& c : cases) {
        EXPECT_EQ(DecDCTvlcSize2(c.words), previous) << c.words;
        EXPECT_EQ(g_MdecVlc2SizeLimit, c.limit) << c.words;
        previous = c.limit;
    }
}

TEST_F(MdecVlc, Errors) {
    std::vector<uint8_t> frame = Frame(2, 0, 2, "0000000000 110 10 0111111111");
    frame.resize(frame.size() + 4, 0);  // what the unbounded form reads ahead
    std::vector<uint32_t> out(3);
    const uint32_t* in = reinterpret_cast<const uint32_t*>(frame.data());
    EXPECT_EQ(DecDCTvlc2(in, out.data(), nullptr), -1) << "no table";
    EXPECT_EQ(DecDCTvlc2(in, nullptr, Table()), -1) << "input without output";
    EXPECT_EQ(DecDCTvlc2Sized(in, frame.size(), nullptr, Table()), -1) << "input without output";
    ASSERT_EQ(DecDCTvlc2(in, out.data(), Table()), 0);
    EXPECT_EQ(DecDCTvlc2(nullptr, out.data(), Table()), -1) << "no suspended frame";
    EXPECT_EQ(DecDCTvlc2Sized(nullptr, frame.size(), out.data(), Table()), -1) << "no suspended frame";
    EXPECT_EQ(DecDCTvlc2Sized(in, 7, out.data(), Table()), -1) << "no whole header";

    // A frame that stops at its limit (4 halfwords: at the second DC word)
    // and then writes past its count is suspended no more.
    const std::vector<uint8_t> two = Frame(2, 0, 2, "0000000000 110 10 0000000000 110 110 110 10 0111111111");
    DecDCTvlcSize2(2);
    std::vector<uint32_t> out3(3);
    ASSERT_EQ(DecDCTvlc2Sized(reinterpret_cast<const uint32_t*>(two.data()), two.size(), out3.data(), Table()), 1);
    EXPECT_EQ(DecDCTvlc2Sized(nullptr, 0, nullptr, Table()), -1) << "past the count";
    EXPECT_EQ(g_MdecVlc2SavedState.suspended, 0);
    EXPECT_EQ(DecDCTvlc2Sized(nullptr, 0, nullptr, Table()), -1) << "nothing left to continue";
}

// Cut at every byte, the sized form fails until the cut keeps the whole end
// code, and decodes the frame from there on; it never reads past the cut (the
// bytes lie in a block of exactly their size).
TEST_F(MdecVlc, ACutFrameFailsWithoutReadingPastItsEnd) {
    struct Case {
        uint16_t words, version;
        const char* bits;
    };
    const Case cases[] = {
        {4, 2, "0000000101 110 0110 10  1000000000 000001 0000010000000011 10  0111111111"},
        {4, 3, "00 0000 0000 0111 11 1 10  01 0 10  100 10  1111111111"},
    };
    for (const Case& c : cases) {
        size_t needed = 0;
        const std::vector<uint8_t> frame = Frame(c.words, 0, c.version, c.bits, &needed);
        const Decoded whole = DecodeSized(frame);
        ASSERT_EQ(whole.result, 0) << c.bits;
        for (size_t cut = 0; cut <= frame.size(); ++cut) {
            const Decoded d = DecodeSized(frame, cut);
            EXPECT_EQ(d.result, cut < needed ? -1 : 0) << c.bits << " cut at " << cut;
            if (cut >= needed) {
                EXPECT_EQ(d.words, whole.words) << c.bits << " cut at " << cut;
            }
        }
    }
}

TEST_F(MdecVlc, AContinuationKeepsTheFramesBound) {
    // Two blocks; the limit stops the call after the second DC word, and the
    // cut after 32 bits takes the second block's end of block (bits 31, 32).
    const std::vector<uint8_t> frame = Frame(4, 0, 2, "0000000000 110 10  0000000001 110 110 10  0111111111");
    const size_t cut = 8 + 4;
    for (int unsized : {0, 1}) {
        SCOPED_TRACE(unsized);
        Exact in(frame, cut);
        std::vector<uint32_t> out(4);
        DecDCTvlcSize2(2);
        ASSERT_EQ(DecDCTvlc2Sized(in.words(), in.size, out.data(), Table()), 1);
        // Neither a larger size nor the unbounded form lets it read on.
        EXPECT_EQ(unsized ? DecDCTvlc2(nullptr, nullptr, Table()) : DecDCTvlc2Sized(nullptr, 1 << 20, nullptr, Table()),
                  -1);
    }
}

}  // namespace
