// Raw CD sector helpers: EDC, BCD time headers, ECC P/Q, and sector building,
// checked against the check value of the EDC's CRC and against the reference
// compressor, which strips sync and parity only where they are correct.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cdrom/cd_sector.h"
#include "chd_test_support.h"

namespace {

TEST(CdSector, EdcMatchesTheCrcCheckValue) {
    // The standard check input of CRC catalogues, and the empty input.
    const char* check = "123456789";
    EXPECT_EQ(CdSector_Edc(reinterpret_cast<const uint8_t*>(check), 9), 0x6EC2EDC4u);
    EXPECT_EQ(CdSector_Edc(nullptr, 0), 0u);
    // Chained calls equal one call over the whole input.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(check);
    EXPECT_EQ(CdSector_Edc(p + 4, 5, CdSector_Edc(p, 4)), 0x6EC2EDC4u);
}

TEST(CdSector, MsfHeaderOfLba) {
    struct Case {
        uint32_t lba;
        bool ok;
        uint8_t m, s, f;
    };
    const Case cases[] = {
        {0, true, 0x00, 0x02, 0x00},       {74, true, 0x00, 0x02, 0x74},   {75, true, 0x00, 0x03, 0x00},
        {4350, true, 0x01, 0x00, 0x00},    {16, true, 0x00, 0x02, 0x16},   {449849, true, 0x99, 0x59, 0x74},
        {449850, false, 0, 0, 0},          {0xFFFFFFFFu, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint8_t msf[3] = {0xEE, 0xEE, 0xEE};
        ASSERT_EQ(CdSector_MsfOfLba(c.lba, msf), c.ok) << c.lba;
        if (!c.ok) continue;
        EXPECT_EQ(msf[0], c.m) << c.lba;
        EXPECT_EQ(msf[1], c.s) << c.lba;
        EXPECT_EQ(msf[2], c.f) << c.lba;
    }
}

std::vector<uint8_t> RandomData(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> d(kCdUserDataBytes);
    for (auto& b : d) b = uint8_t(rng());
    return d;
}

TEST(CdSector, Mode2Form1Layout) {
    const auto data = RandomData(1);
    const uint8_t sub[4] = {1, 2, 0x08, 0};
    uint8_t s[kCdRawSectorBytes];
    ASSERT_TRUE(CdSector_BuildMode2Form1(s, 1000, sub, data.data()));
    EXPECT_EQ(0, std::memcmp(s, kCdSyncPattern, kCdSyncBytes));
    // 1150 frames = 00:15:25, mode 2.
    EXPECT_EQ(s[12], 0x00);
    EXPECT_EQ(s[13], 0x15);
    EXPECT_EQ(s[14], 0x25);
    EXPECT_EQ(s[15], 2);
    EXPECT_EQ(0, std::memcmp(s + 16, sub, 4));
    EXPECT_EQ(0, std::memcmp(s + 20, sub, 4));
    EXPECT_EQ(0, std::memcmp(s + 24, data.data(), kCdUserDataBytes));
    // The EDC covers subheader and data; a CRC run over the protected bytes
    // followed by the stored little-endian EDC leaves no remainder.
    EXPECT_EQ(CdSector_Edc(s + 16, 0x818 - 16 + 4), 0u);
    // Form 1 parity is that of the sector with a zero header, not of the
    // sector as it stands.
    EXPECT_FALSE(CdSector_EccMatches(s));
    uint8_t zero_header[kCdRawSectorBytes];
    std::memcpy(zero_header, s, sizeof s);
    std::memset(zero_header + 12, 0, 4);
    EXPECT_TRUE(CdSector_EccMatches(zero_header));
    // Restoring stripped sync and parity of a Form 1 sector keeps the header
    // out of the parity again.
    EXPECT_TRUE(chdtest::RestoresAfterStripping(s));
}

TEST(CdSector, Mode1ParityDetectsAnyChangedByteAndRestores) {
    const auto data = RandomData(2);
    uint8_t s[kCdRawSectorBytes];
    ASSERT_TRUE(CdSector_BuildMode1(s, 20, data.data()));
    EXPECT_EQ(s[15], 1);
    EXPECT_EQ(CdSector_Edc(s, 0x810 + 4), 0u);
    for (size_t i = 0x814; i < 0x81C; ++i) EXPECT_EQ(s[i], 0) << i;
    ASSERT_TRUE(CdSector_EccMatches(s));
    for (size_t pos : {size_t(12), size_t(15), size_t(16), size_t(1000), size_t(0x80F), size_t(0x81C), size_t(0x92F)}) {
        uint8_t t[kCdRawSectorBytes];
        std::memcpy(t, s, sizeof s);
        t[pos] ^= 0x40;
        EXPECT_FALSE(CdSector_EccMatches(t)) << pos;
    }
    // Stripping sync and parity, then restoring them, gives the sector back.
    EXPECT_TRUE(chdtest::RestoresAfterStripping(s));
}

// The reference compressor drops the sync and parity of a MODE1 sector only
// when they equal what it would regenerate; with random payloads the image
// then shrinks by those 288 bytes a sector. Sectors with broken parity keep
// every byte. Both must round-trip through extraction unchanged.
TEST(CdSector, ReferenceCompressorAcceptsOurParity) {
    ASSERT_TRUE(chdtest::HaveChdman()) << "chdman (mame-tools) is not installed: this test compares with it";
    chdtest::ScratchDir dir;
    const uint32_t kSectors = 160;
    std::vector<uint8_t> good(size_t(kSectors) * kCdRawSectorBytes);
    for (uint32_t s = 0; s < kSectors; ++s) {
        const auto data = RandomData(100 + s);
        ASSERT_TRUE(CdSector_BuildMode1(good.data() + size_t(s) * kCdRawSectorBytes, s, data.data()));
    }
    std::vector<uint8_t> bad = good;
    for (uint32_t s = 0; s < kSectors; ++s) bad[size_t(s) * kCdRawSectorBytes + 0x900] ^= 1;

    std::uintmax_t sizes[2] = {};
    const std::vector<uint8_t>* bins[2] = {&good, &bad};
    for (int i = 0; i < 2; ++i) {
        const std::string stem = i == 0 ? "good" : "bad";
        const std::string cue = chdtest::WriteBinAndCue(dir, stem, *bins[i], "MODE1/2352");
        std::string log;
        ASSERT_TRUE(chdtest::MakeChd(cue, dir / (stem + ".chd"), "cdzl", 0, &log)) << log;
        sizes[i] = std::filesystem::file_size(dir / (stem + ".chd"));
        ASSERT_EQ(chdtest::Run("chdman extractcd -f -i " + chdtest::ShellQuote(dir / (stem + ".chd")) + " -o " +
                                   chdtest::ShellQuote(dir / (stem + "_x.cue")) + " -ob " +
                                   chdtest::ShellQuote(dir / (stem + "_x.bin")),
                               &log),
                  0)
            << log;
        EXPECT_EQ(chdtest::ReadFile(dir / (stem + "_x.bin")), *bins[i]) << stem;
    }
    EXPECT_LT(sizes[0], std::uintmax_t(kSectors) * (2352 - 200)) << "parity was not stripped";
    EXPECT_GT(sizes[1], std::uintmax_t(kSectors) * 2352 - 4096) << "broken parity was stripped";
}

TEST(CdSector, OutOfRangeLbaBuildsNothing) {
    const auto data = RandomData(3);
    const uint8_t sub[4] = {};
    uint8_t s[kCdRawSectorBytes];
    EXPECT_FALSE(CdSector_BuildMode1(s, 449850, data.data()));
    EXPECT_FALSE(CdSector_BuildMode2Form1(s, 449850, sub, data.data()));
}

}  // namespace
