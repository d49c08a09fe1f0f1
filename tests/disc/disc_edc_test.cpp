// The EDC of raw sectors as the reader checks it: the check against a second,
// bit-by-bit computation in Python; a damaged data sector failing its reads
// in every raw form (BIN, CUE sheet, and a CHD made from the damaged BIN,
// whose hunk checksums are intact) with one warning naming file and sector;
// and what the check leaves alone.
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bin_writer.h"
#include "cdrom/cd_sector.h"
#include "cdrom/disc.h"
#include "disc_fixtures.h"
#include "lumo/log.h"

namespace {

using disctest::ShellQuote;
using disctest::TempDir;

std::vector<std::string> s_warnings;
void KeepWarning(int level, const char* message) {
    if (level == LUMO_LOG_WARN) s_warnings.emplace_back(message);
}

// Sees the reader's warnings while it lives.
class WarningLog {
public:
    WarningLog() : previous_(Lumo_LogSetObserverForTest(KeepWarning)) { s_warnings.clear(); }
    ~WarningLog() { Lumo_LogSetObserverForTest(previous_); }
    WarningLog(const WarningLog&) = delete;
    WarningLog& operator=(const WarningLog&) = delete;

private:
    LumoLogObserver previous_;
};

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The CRC written out as a polynomial division over the bits of each byte,
// lowest bit first, with the polynomial as the standard writes it: no table
// and no reflected constant shared with the reader's code. For each sector of
// the file it prints "verdict stored computed" (the verdict as the reader
// names it: intact, unchecked or mismatch).
constexpr const char kPythonEdc[] = R"(
import struct, sys
POLY = 0x8001801B
def rev(v, bits):
    return int(format(v, '0%db' % bits)[::-1], 2)
def edc(data):
    crc = 0
    for b in data:
        crc ^= rev(b, 8) << 24
        for _ in range(8):
            crc = ((crc << 1) ^ POLY) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return rev(crc, 32)
raw = open(sys.argv[1], 'rb').read()
for at in range(0, len(raw), 2352):
    s = raw[at:at + 2352]
    if s[:12] != bytes([0] + [255] * 10 + [0]) or s[15] not in (1, 2):
        print('unchecked 0 0')
        continue
    if s[15] == 1:
        start, end = 0, 2064
    elif s[18] & 0x20:
        start, end = 16, 2348
    else:
        start, end = 16, 2072
    stored = struct.unpack_from('<I', s, end)[0]
    if stored == 0:
        print('unchecked 0 0')
        continue
    computed = edc(s[start:end])
    print('%s %d %d' % ('intact' if computed == stored else 'mismatch', stored, computed))
)";

TEST(DiscEdc, SectorCheckAgreesWithABitwiseComputation) {
    std::mt19937 rng(11);
    uint8_t data[kCdUserDataBytes];
    const auto fill = [&] {
        for (uint8_t& b : data) b = uint8_t(rng());
    };
    const uint8_t form1[4] = {1, 0, 0x08, 0};
    std::vector<std::vector<uint8_t>> sectors;
    const auto add = [&](const auto& change) {
        std::vector<uint8_t> s(kCdRawSectorBytes);
        fill();
        ASSERT_TRUE(CdSector_BuildMode2Form1(s.data(), uint32_t(100 + sectors.size()), form1, data));
        change(s.data());
        sectors.push_back(std::move(s));
    };
    const auto mode1 = [&](uint8_t* s) {
        fill();
        CdSector_BuildMode1(s, 7, data);
    };
    // Form 2: real-time audio subheader, 2324 bytes of data, EDC at 0x92C.
    const auto form2 = [&](uint8_t* s, bool with_edc) {
        const uint8_t sub[4] = {1, 1, 0x64, 0x01};
        std::memcpy(s + 16, sub, 4);
        std::memcpy(s + 20, sub, 4);
        for (size_t i = 24; i < 0x92C; ++i) s[i] = uint8_t(rng());
        PutLe32(s + 0x92C, with_edc ? CdSector_Edc(s + 16, 0x92C - 16) : 0);
    };
    add([](uint8_t*) {});                                                   // Form 1, intact
    add([](uint8_t* s) { s[24 + 1000] ^= 0x08; });                          // data changed
    add([](uint8_t* s) { s[17] ^= 0x01; });                                 // subheader changed
    add([](uint8_t* s) { s[0x818] ^= 0x80; });                              // EDC changed
    add([](uint8_t* s) { PutLe32(s + 0x818, 0); });                         // written without EDC
    add([](uint8_t* s) { s[0x900] ^= 0xFF; });                              // parity is not covered
    add([](uint8_t* s) { s[5] = 0; });                                      // no sync pattern
    add([](uint8_t* s) { s[15] = 0; });                                     // mode 0
    add([&](uint8_t* s) { mode1(s); });                                     // mode 1, intact
    add([&](uint8_t* s) { mode1(s), s[16 + 5] ^= 1; });                     // mode 1, data changed
    add([&](uint8_t* s) { form2(s, true); });                               // Form 2 with EDC
    add([&](uint8_t* s) { form2(s, true), s[2000] ^= 0x40; });              // Form 2, data changed
    add([&](uint8_t* s) { form2(s, false), s[2000] ^= 0x40; });             // Form 2 without EDC
    add([](uint8_t* s) { s[18] |= 0x20; });                                 // Form 1 read as Form 2

    TempDir dir;
    std::vector<uint8_t> file;
    for (const auto& s : sectors) file.insert(file.end(), s.begin(), s.end());
    disctest::WriteFile(dir / "sectors.raw", file);
    disctest::WriteText(dir / "edc.py", kPythonEdc);
    std::string out;
    ASSERT_EQ(disctest::Run("/usr/bin/python3 " + ShellQuote(dir / "edc.py") + " " + ShellQuote(dir / "sectors.raw"),
                            &out),
              0)
        << out;
    std::istringstream lines(out);
    std::vector<std::string> verdicts;
    for (size_t i = 0; i < sectors.size(); ++i) {
        std::string verdict;
        uint32_t stored = 0, computed = 0;
        ASSERT_TRUE(lines >> verdict >> stored >> computed) << out;
        verdicts.push_back(verdict);
        uint32_t our_stored = 0, our_computed = 0;
        const CdSectorEdc ours = CdSector_CheckEdc(sectors[i].data(), &our_stored, &our_computed);
        const char* name = ours == CdSectorEdc::kIntact ? "intact" : ours == CdSectorEdc::kMismatch ? "mismatch" : "unchecked";
        EXPECT_EQ(name, verdict) << "sector " << i;
        if (ours != CdSectorEdc::kUnchecked) {
            EXPECT_EQ(our_stored, stored) << "sector " << i;
            EXPECT_EQ(our_computed, computed) << "sector " << i;
        }
    }
    // The cases above are what they say they are.
    EXPECT_EQ(verdicts, (std::vector<std::string>{"intact", "mismatch", "mismatch", "mismatch", "unchecked", "intact",
                                                  "unchecked", "unchecked", "intact", "mismatch", "intact", "mismatch",
                                                  "unchecked", "mismatch"}));
}

// The sample tree's image with one byte of a data sector of DATA/MAP0001.BIN
// (20 sectors) changed in every raw form.
struct DamagedSample {
    TempDir dir;
    std::vector<disctest::SampleFile> files;
    std::vector<uint8_t> map_bytes;
    VnDiscFile map;
    std::string log;

    static constexpr uint32_t kDamagedWithin = 7;  // the file's sector with the changed byte
    static constexpr size_t kByteWithin = 1234;

    bool Make() {
        files = disctest::WriteSampleTree(dir / "tree");
        for (const auto& f : files) {
            if (f.iso_path == "DATA/MAP0001.BIN") map_bytes = f.bytes;
        }
        if (!disctest::MakeIso(dir / "tree", dir / "s.iso", "", &log)) return false;
        const std::vector<uint8_t> iso = disctest::ReadFile(dir / "s.iso");
        std::vector<uint8_t> bin = disctest::WrapIsoAsBin(iso);
        disctest::WriteFile(dir / "good.bin", bin);
        VnDisc disc;
        if (!vn_disc_open(&disc, (dir / "good.bin").c_str()) || !vn_disc_find(&disc, "DATA/MAP0001.BIN", &map)) {
            log = disc.error;
            return false;
        }
        vn_disc_close(&disc);
        bin[size_t(map.sector + kDamagedWithin) * 2352 + 24 + kByteWithin] ^= 0x20;
        disctest::WriteFile(dir / "Bad Disc.bin", bin);
        disctest::WriteText(dir / "Bad Disc.cue", disctest::CueSheetText("Bad Disc.bin"));
        std::vector<uint8_t> bad_iso = iso;
        bad_iso[size_t(map.sector + kDamagedWithin) * 2048 + kByteWithin] ^= 0x20;
        disctest::WriteFile(dir / "bad.iso", bad_iso);
        return chdtest::MakeChd(dir / "Bad Disc.cue", dir / "bad.chd", "cdzl", 0, &log);
    }
    uint32_t DamagedSector() const { return map.sector + kDamagedWithin; }
};

TEST(DiscEdc, ADamagedSectorFailsItsReadsInEveryRawForm) {
    ASSERT_TRUE(chdtest::HaveChdman()) << "chdman (mame-tools) is not installed: this test makes a CHD with it";
    DamagedSample s;
    ASSERT_TRUE(s.Make()) << s.log;
    const std::string sector = std::to_string(s.DamagedSector());
    struct Form {
        const char* name;
        std::string open;  // the path opened
        std::string data;  // the file the sectors come from
    } const forms[] = {
        {"raw BIN", s.dir / "Bad Disc.bin", s.dir / "Bad Disc.bin"},
        {"CUE sheet", s.dir / "Bad Disc.cue", s.dir / "Bad Disc.bin"},
        {"CHD of the damaged BIN", s.dir / "bad.chd", s.dir / "bad.chd"},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        WarningLog warnings;
        VnDisc disc;
        ASSERT_EQ(vn_disc_open(&disc, f.open.c_str()), 1) << disc.error;
        VnDiscFile map;
        ASSERT_EQ(vn_disc_find(&disc, "DATA/MAP0001.BIN", &map), 1) << disc.error;
        std::vector<uint8_t> got(map.size);
        // The whole file, twice (a caller's retry), and the damaged sector alone.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(vn_disc_read(&disc, &map, 0, got.data(), got.size()), 0);
            EXPECT_EQ(disc.error, "sector " + sector + " of " + f.data + " is damaged (EDC mismatch)");
        }
        EXPECT_EQ(vn_disc_read(&disc, &map, uint64_t(DamagedSample::kDamagedWithin) * 2048 + 5, got.data(), 1), 0);
        // One warning names the file and the sector.
        ASSERT_EQ(s_warnings.size(), 1u);
        EXPECT_EQ(s_warnings[0].rfind(f.data + ": sector " + sector + " (LBA) is damaged: its EDC reads ", 0), 0u)
            << s_warnings[0];
        EXPECT_NE(s_warnings[0].find("a good copy of the disc is needed"), std::string::npos) << s_warnings[0];
        // The sectors around it read as written.
        const uint64_t before = uint64_t(DamagedSample::kDamagedWithin) * 2048;
        ASSERT_EQ(vn_disc_read(&disc, &map, 0, got.data(), before), 1) << disc.error;
        ASSERT_EQ(vn_disc_read(&disc, &map, before + 2048, got.data() + before + 2048, map.size - before - 2048), 1)
            << disc.error;
        EXPECT_EQ(std::memcmp(got.data(), s.map_bytes.data(), before), 0);
        EXPECT_EQ(std::memcmp(got.data() + before + 2048, s.map_bytes.data() + before + 2048, map.size - before - 2048),
                  0);
        // A raw read hands the sector on as the disc holds it, as a drive
        // hands on an audio sector.
        std::vector<uint8_t> raw(2352);
        EXPECT_EQ(vn_disc_read_raw(&disc, &map, DamagedSample::kDamagedWithin, raw.data()), 1) << disc.error;
        EXPECT_EQ(raw[24 + DamagedSample::kByteWithin], s.map_bytes[before + DamagedSample::kByteWithin] ^ 0x20);
        EXPECT_EQ(s_warnings.size(), 1u);
        vn_disc_close(&disc);
    }

    // The undamaged BIN reads the whole file; a 2048-byte image has no EDC
    // and hands on what it holds, changed byte included.
    for (const char* name : {"good.bin", "bad.iso"}) {
        SCOPED_TRACE(name);
        WarningLog warnings;
        VnDisc disc;
        ASSERT_EQ(vn_disc_open(&disc, (s.dir / name).c_str()), 1) << disc.error;
        VnDiscFile map;
        ASSERT_EQ(vn_disc_find(&disc, "DATA/MAP0001.BIN", &map), 1) << disc.error;
        std::vector<uint8_t> got(map.size);
        ASSERT_EQ(vn_disc_read(&disc, &map, 0, got.data(), got.size()), 1) << disc.error;
        std::vector<uint8_t> want = s.map_bytes;
        if (std::string(name) == "bad.iso") want[size_t(DamagedSample::kDamagedWithin) * 2048 + DamagedSample::kByteWithin] ^= 0x20;
        EXPECT_TRUE(got == want);
        EXPECT_TRUE(s_warnings.empty());
        vn_disc_close(&disc);
    }
}

// Two damaged sectors read in turn many times: each is warned about once.
TEST(DiscEdc, EachDamagedSectorIsWarnedAboutOnce) {
    DamagedSample s;
    ASSERT_TRUE(s.Make()) << s.log;
    std::vector<uint8_t> bin = disctest::ReadFile(s.dir / "Bad Disc.bin");
    bin[size_t(s.map.sector + 2) * 2352 + 24] ^= 0x01;
    disctest::WriteFile(s.dir / "two.bin", bin);
    WarningLog warnings;
    VnDisc disc;
    ASSERT_EQ(vn_disc_open(&disc, (s.dir / "two.bin").c_str()), 1) << disc.error;
    uint8_t byte;
    for (int round = 0; round < 5; ++round) {
        for (const uint32_t within : {2u, DamagedSample::kDamagedWithin}) {
            EXPECT_EQ(vn_disc_read(&disc, &s.map, uint64_t(within) * 2048, &byte, 1), 0);
        }
    }
    ASSERT_EQ(s_warnings.size(), 2u);
    EXPECT_NE(s_warnings[0].find(": sector " + std::to_string(s.map.sector + 2) + " (LBA)"), std::string::npos);
    EXPECT_NE(s_warnings[1].find(": sector " + std::to_string(s.DamagedSector()) + " (LBA)"), std::string::npos);
    vn_disc_close(&disc);
}

// Damage in the volume descriptor is named as such, not as an image of the
// wrong layout; an image written without EDC (zero in every sector) is read
// as before.
TEST(DiscEdc, OpeningNamesADamagedDescriptorAndTakesImagesWithoutEdc) {
    DamagedSample s;
    ASSERT_TRUE(s.Make()) << s.log;
    const std::vector<uint8_t> good = disctest::ReadFile(s.dir / "good.bin");
    std::vector<uint8_t> bin = good;
    bin[16 * 2352 + 24 + 40] ^= 0x04;
    disctest::WriteFile(s.dir / "pvd.bin", bin);
    disctest::WriteText(s.dir / "pvd.cue", disctest::CueSheetText("pvd.bin"));
    for (const char* name : {"pvd.bin", "pvd.cue"}) {
        WarningLog warnings;
        VnDisc disc;
        EXPECT_EQ(vn_disc_open(&disc, (s.dir / name).c_str()), 0) << name;
        EXPECT_EQ(disc.error, "sector 16 of " + (s.dir / "pvd.bin") + " is damaged (EDC mismatch)") << name;
        EXPECT_EQ(disc.stream, nullptr);
        EXPECT_EQ(s_warnings.size(), 1u) << name;
    }

    bin = good;
    for (size_t at = 0; at < bin.size(); at += 2352) PutLe32(&bin[at + 0x818], 0);
    disctest::WriteFile(s.dir / "no_edc.bin", bin);
    VnDisc disc;
    ASSERT_EQ(vn_disc_open(&disc, (s.dir / "no_edc.bin").c_str()), 1) << disc.error;
    VnDiscFile map;
    ASSERT_EQ(vn_disc_find(&disc, "DATA/MAP0001.BIN", &map), 1) << disc.error;
    std::vector<uint8_t> got(map.size);
    ASSERT_EQ(vn_disc_read(&disc, &map, 0, got.data(), got.size()), 1) << disc.error;
    EXPECT_TRUE(got == s.map_bytes);
    vn_disc_close(&disc);
}

}  // namespace
