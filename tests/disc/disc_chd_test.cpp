// CHD images made by chdman, seen through the disc reader as a virtual raw
// image: byte-equal to the source BIN and to chdman's own extraction, every
// file equal to its source, hunk boundaries, and the images it refuses.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bin_writer.h"
#include "cdrom/cd_sector.h"
#include "cdrom/disc.h"
#include "disc_fixtures.h"

namespace {

using disctest::SampleFile;
using disctest::ShellQuote;
using disctest::TempDir;

constexpr const char kNotMode2[] = "Expected a CHD whose first track is MODE2_RAW";

// "hunk N of PATH is damaged" for some hunk number N.
bool IsDamagedHunk(const std::string& e, const std::string& path) {
    const std::string tail = " of " + path + " is damaged";
    if (e.rfind("hunk ", 0) != 0 || e.size() <= 5 + tail.size()) return false;
    if (e.compare(e.size() - tail.size(), tail.size(), tail) != 0) return false;
    const std::string number = e.substr(5, e.size() - 5 - tail.size());
    return number.find_first_not_of("0123456789") == std::string::npos;
}

// The sample tree as ISO, raw BIN with its sheet, and the CHD of the sheet.
struct ChdSample {
    TempDir dir;
    std::vector<SampleFile> files;
    std::string bin, cue, chd;
    std::string log;  // what failed, with the tool's command, status and output

    bool Make(const std::string& codec, uint32_t hunk_bytes) {
        files = disctest::WriteSampleTree(dir / "tree");
        bin = dir / "sample.bin";
        cue = dir / "sample.cue";
        chd = dir / "sample.chd";
        if (!disctest::MakeIso(dir / "tree", dir / "sample.iso", "", &log)) return false;
        if (!disctest::WriteBinFromIso(dir / "sample.iso", bin)) {
            log = "cannot write " + bin + " from the ISO";
            return false;
        }
        disctest::WriteText(cue, disctest::CueSheetText("sample.bin"));
        return chdtest::MakeChd(cue, chd, codec, hunk_bytes, &log);
    }
};

struct CodecCase {
    const char* codec;
    uint32_t hunk_bytes;  // 0: the tool's default of 8 frames
    uint32_t per_hunk;
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.codec << "/" << c.per_hunk; }

class DiscChdTest : public ::testing::TestWithParam<CodecCase> {};

TEST_P(DiscChdTest, VirtualImageAndFilesMatchTheSourceAndTheTool) {
    ChdSample s;
    ASSERT_TRUE(s.Make(GetParam().codec, GetParam().hunk_bytes)) << s.log;
    VnDisc disc;
    ASSERT_EQ(vn_disc_open(&disc, s.chd.c_str()), 1) << disc.error;
    ASSERT_NE(disc.chd, nullptr);
    EXPECT_EQ(disc.chd->unit, 2448u);
    EXPECT_EQ(disc.chd->per_hunk, GetParam().per_hunk);
    EXPECT_EQ(disc.sector_size, 2352u);
    EXPECT_EQ(disc.payload_offset, 24u);
    EXPECT_EQ(disc.track_offset, 0u);

    const std::vector<uint8_t> bin = disctest::ReadFile(s.bin);
    ASSERT_EQ(disc.image_size, bin.size());
    std::vector<uint8_t> whole(bin.size());
    ASSERT_EQ(vn_disc_read_image(&disc, 0, whole.data(), whole.size()), 1) << disc.error;
    EXPECT_TRUE(whole == bin) << "virtual image differs from the source BIN";

    const std::string out_cue = s.dir / "out.cue", out_bin = s.dir / "out.bin";
    ASSERT_EQ(chdtest::Run("chdman extractcd -f -i " + ShellQuote(s.chd) + " -o " + ShellQuote(out_cue) + " -ob " +
                           ShellQuote(out_bin)),
              0);
    std::vector<uint8_t> extracted = disctest::ReadFile(out_bin);
    // The tool pads the track to whole hunks; the virtual image ends with the track.
    ASSERT_GE(extracted.size(), whole.size());
    extracted.resize(whole.size());
    EXPECT_TRUE(whole == extracted) << "virtual image differs from the tool's extraction";

    for (const SampleFile& f : s.files) {
        SCOPED_TRACE(f.iso_path);
        VnDiscFile file;
        ASSERT_EQ(vn_disc_find(&disc, f.iso_path.c_str(), &file), 1) << disc.error;
        std::vector<uint8_t> got(f.bytes.size());
        ASSERT_EQ(vn_disc_read(&disc, &file, 0, got.data(), got.size()), 1) << disc.error;
        EXPECT_TRUE(got == f.bytes);
        if (file.size > 0) {
            uint8_t raw[2352];
            ASSERT_EQ(vn_disc_read_raw(&disc, &file, 0, raw), 1) << disc.error;
            EXPECT_EQ(std::memcmp(raw, bin.data() + size_t(file.sector) * 2352, 2352), 0);
        }
    }
    vn_disc_close(&disc);
    EXPECT_EQ(disc.chd, nullptr);
    EXPECT_EQ(disc.stream, nullptr);
}

TEST_P(DiscChdTest, ReadAcrossAHunkBoundaryKeepsTheSecondHunk) {
    ChdSample s;
    ASSERT_TRUE(s.Make(GetParam().codec, GetParam().hunk_bytes)) << s.log;
    const std::vector<uint8_t> bin = disctest::ReadFile(s.bin);
    VnDisc disc;
    ASSERT_EQ(vn_disc_open(&disc, s.chd.c_str()), 1) << disc.error;
    const uint32_t per_hunk = disc.chd->per_hunk;
    for (const uint32_t hunk : {1u, 2u}) {
        const uint64_t boundary = uint64_t(hunk) * per_hunk * 2352;
        std::vector<uint8_t> got(3000);
        ASSERT_EQ(vn_disc_read_image(&disc, boundary - 1000, got.data(), got.size()), 1) << disc.error;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bin.begin() + long(boundary) - 1000));
        EXPECT_EQ(disc.chd->hunk, hunk);
        // A read inside the held hunk leaves it held.
        ASSERT_EQ(vn_disc_read_image(&disc, boundary + 2352, got.data(), 100), 1);
        EXPECT_EQ(disc.chd->hunk, hunk);
    }
    // The virtual image ends with the track's last frame.
    uint8_t byte;
    EXPECT_EQ(vn_disc_read_image(&disc, disc.image_size - 1, &byte, 1), 1);
    EXPECT_EQ(byte, bin.back());
    EXPECT_EQ(vn_disc_read_image(&disc, disc.image_size, &byte, 1), 0);
    EXPECT_STREQ(disc.error, "Read exceeds the disc image");
    vn_disc_close(&disc);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DiscChdTest,
                         ::testing::Values(CodecCase{"cdlz", 0, 8}, CodecCase{"cdzl", 0, 8}, CodecCase{"cdfl", 0, 8},
                                           CodecCase{"cdlz", 2448 * 3, 3}, CodecCase{"cdzl", 2448 * 20, 20},
                                           CodecCase{"cdfl", 2448 * 5, 5}));

// A CHD in chdman's raw mode holding the frames of `bin` as units of `unit`
// bytes (2352 sector bytes, then zero subchannel bytes), four to a hunk,
// with the track description `tag`: `text` added when `tag` is not null.
bool MakeRawChd(const TempDir& dir, const std::vector<uint8_t>& bin, uint32_t unit, const std::string& chd,
                const char* tag, const std::string& text) {
    std::vector<uint8_t> units;
    for (size_t f = 0; f < bin.size() / 2352; ++f) {
        units.insert(units.end(), bin.begin() + long(f) * 2352, bin.begin() + long(f + 1) * 2352);
        units.resize(units.size() + (unit - 2352), 0);
    }
    const std::string raw = dir / "units.raw";
    disctest::WriteFile(raw, units);
    if (chdtest::Run("chdman createraw -f -i " + ShellQuote(raw) + " -o " + ShellQuote(chd) + " -us " +
                     std::to_string(unit) + " -hs " + std::to_string(unit * 4) + " -c none") != 0) {
        return false;
    }
    return !tag || chdtest::Run("chdman addmeta -i " + ShellQuote(chd) + " -t " + tag + " -vt " + ShellQuote(text)) == 0;
}

// Raw-mode CHDs of the sample BIN with the track description given.
struct RawChdCase {
    const char* name;
    uint32_t unit;
    const char* tag;       // null: no track description at all
    std::string metadata;  // "#" stands for the frame count
    const char* error;     // null when it opens
};

TEST(DiscChd, TrackDescriptionsAndUnitSizes) {
    ChdSample s;
    ASSERT_TRUE(s.Make("cdlz", 0)) << s.log;
    const std::vector<uint8_t> bin = disctest::ReadFile(s.bin);
    const uint32_t frames = uint32_t(bin.size() / 2352);
    const RawChdCase kCases[] = {
        {"Cht2", 2448, "CHT2", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:# PREGAP:0 PGTYPE:MODE2_RAW PGSUB:NONE POSTGAP:0",
         nullptr},
        {"ChtrOnly", 2448, "CHTR", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:#", nullptr},
        {"Cht2Unparsable", 2448, "CHT2", "TRACK:1 TYPE:MODE2_RAW", kNotMode2},
        {"Mode1", 2448, "CHT2", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:# PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0",
         kNotMode2},
        {"TrackTwo", 2448, "CHT2", "TRACK:2 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:# PREGAP:0 PGTYPE:MODE2 PGSUB:NONE POSTGAP:0",
         kNotMode2},
        {"Pregap", 2448, "CHT2", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:# PREGAP:150 PGTYPE:MODE2 PGSUB:NONE POSTGAP:0",
         kNotMode2},
        {"NoFrames", 2448, "CHT2", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:0 PREGAP:0 PGTYPE:MODE2 PGSUB:NONE POSTGAP:0",
         kNotMode2},
        {"Unit2352", 2352, "CHT2", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:# PREGAP:0 PGTYPE:MODE2 PGSUB:NONE POSTGAP:0",
         kNotMode2},
        {"NoDescription", 2448, nullptr, "", kNotMode2},
    };
    for (const RawChdCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string text = c.metadata;
        if (const size_t at = text.find('#'); at != std::string::npos) text.replace(at, 1, std::to_string(frames));
        const std::string chd = s.dir / (std::string(c.name) + ".chd");
        ASSERT_TRUE(MakeRawChd(s.dir, bin, c.unit, chd, c.tag, text));
        VnDisc disc;
        const int opened = vn_disc_open(&disc, chd.c_str());
        if (c.error) {
            EXPECT_EQ(opened, 0);
            EXPECT_STREQ(disc.error, c.error);
            EXPECT_EQ(disc.stream, nullptr);
            continue;
        }
        ASSERT_EQ(opened, 1) << disc.error;
        EXPECT_EQ(disc.chd->per_hunk, 4u);
        std::vector<uint8_t> whole(disc.image_size);
        ASSERT_EQ(vn_disc_read_image(&disc, 0, whole.data(), whole.size()), 1) << disc.error;
        EXPECT_TRUE(whole == bin);
        vn_disc_close(&disc);
    }
}

// An image of another medium is named as such, whether or not this reader
// has its codecs: a hard-disk image made by the tool (compressed with the
// general-purpose codecs, or not at all) and one of other units without any
// track description.
TEST(DiscChd, ImagesOfOtherMediaAreNamed) {
    ASSERT_TRUE(chdtest::HaveChdman()) << "chdman (mame-tools) is not installed: this test makes images with it";
    TempDir dir;
    disctest::WriteFile(dir / "disk.raw", disctest::PatternBytes(256 * 1024, 7));
    const std::string kHardDisk = " is a hard-disk CHD, not a CD image; convert the disc with createcd";
    struct Case {
        const char* name;
        std::string command;  // its output is "@"
        std::string error;    // after the path
    } const cases[] = {
        {"hard disk", "chdman createhd -f -i " + ShellQuote(dir / "disk.raw") + " -o @", kHardDisk},
        {"hard disk, uncompressed", "chdman createhd -f -c none -i " + ShellQuote(dir / "disk.raw") + " -o @",
         kHardDisk},
        {"2048-byte units", "chdman createraw -f -c none -us 2048 -hs 8192 -i " + ShellQuote(dir / "disk.raw") + " -o @",
         " is a CHD without CD tracks, not a CD image; convert the disc with createcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A newline in the name is written escaped.
        const std::string chd = dir / "other\nmedium.chd";
        std::string command = c.command;
        command.replace(command.find('@'), 1, ShellQuote(chd));
        std::string log;
        ASSERT_EQ(chdtest::Run(command, &log), 0) << log;
        VnDisc disc;
        EXPECT_EQ(vn_disc_open(&disc, chd.c_str()), 0);
        EXPECT_EQ(disc.error, (dir / "other\\nmedium.chd") + c.error);
        EXPECT_EQ(disc.stream, nullptr);
    }
}

// A track description that claims more frames than the hunks hold opens
// (its first frames are there) and fails on the first missing hunk.
TEST(DiscChd, FramesBeyondTheHunksFailToRead) {
    ChdSample s;
    ASSERT_TRUE(s.Make("cdlz", 0)) << s.log;
    const std::vector<uint8_t> bin = disctest::ReadFile(s.bin);
    const uint32_t frames = uint32_t(bin.size() / 2352);
    const std::string chd = s.dir / "lying.chd";
    const std::string text = "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:" + std::to_string(frames * 10) +
                             " PREGAP:0 PGTYPE:MODE2_RAW PGSUB:NONE POSTGAP:0";
    ASSERT_TRUE(MakeRawChd(s.dir, bin, 2448, chd, "CHT2", text));
    VnDisc disc;
    ASSERT_EQ(vn_disc_open(&disc, chd.c_str()), 1) << disc.error;
    EXPECT_EQ(disc.image_size, uint64_t(frames) * 10 * 2352);
    std::vector<uint8_t> got(bin.size());
    ASSERT_EQ(vn_disc_read_image(&disc, 0, got.data(), got.size()), 1) << disc.error;
    EXPECT_TRUE(got == bin);
    uint8_t byte;
    EXPECT_EQ(vn_disc_read_image(&disc, uint64_t(frames + 8) * 2352, &byte, 1), 0);
    EXPECT_STREQ(disc.error, "Cannot read the disc image");
    EXPECT_EQ(disc.chd->hunk, VN_CHD_NO_HUNK) << "no hunk is held after a failed hunk read";
    vn_disc_close(&disc);
}

TEST(DiscChd, RefusedAndDamagedImages) {
    ChdSample s;
    ASSERT_TRUE(s.Make("cdzl", 0)) << s.log;
    const std::vector<uint8_t> good = disctest::ReadFile(s.chd);
    const std::vector<uint8_t> bin = disctest::ReadFile(s.bin);
    const std::string path = s.dir / "bad.chd";

    // The signature followed by nothing sensible.
    std::vector<uint8_t> junk = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'};
    junk.resize(200, 0x41);
    disctest::WriteFile(path, junk);
    VnDisc disc;
    EXPECT_EQ(vn_disc_open(&disc, path.c_str()), 0);
    EXPECT_EQ(disc.error, path + " is not a valid CHD image");
    EXPECT_EQ(disc.stream, nullptr);

    // Another version of the format.
    std::vector<uint8_t> v4 = good;
    v4[15] = 4;
    disctest::WriteFile(path, v4);
    EXPECT_EQ(vn_disc_open(&disc, path.c_str()), 0);
    EXPECT_STREQ(disc.error, "CHD version 4 is not supported");

    // A MODE1 track made by the tool.
    const std::vector<uint8_t> iso = disctest::ReadFile(s.dir / "sample.iso");
    std::vector<uint8_t> mode1(iso.size() / 2048 * 2352);
    for (size_t i = 0; i < iso.size() / 2048; ++i) {
        CdSector_BuildMode1(mode1.data() + i * 2352, uint32_t(i), iso.data() + i * 2048);
    }
    const std::string mode1_cue = chdtest::WriteBinAndCue(s.dir, "mode1", mode1, "MODE1/2352");
    std::string log;
    ASSERT_TRUE(chdtest::MakeChd(mode1_cue, s.dir / "mode1.chd", "cdlz", 0, &log)) << log;
    EXPECT_EQ(vn_disc_open(&disc, (s.dir / "mode1.chd").c_str()), 0);
    EXPECT_STREQ(disc.error, kNotMode2);

    // Cuts and flipped bytes: the open fails with a CHD text, or reads fail
    // with the read text, or the bytes read are the source's.
    auto exercise = [&](const std::vector<uint8_t>& image) {
        disctest::WriteFile(path, image);
        VnDisc d;
        if (!vn_disc_open(&d, path.c_str())) {
            const std::string e = d.error;
            EXPECT_TRUE(e == path + " is not a valid CHD image" || e == path + " is truncated" || e == kNotMode2 ||
                        e == "Expected a MODE2/2352 BIN or 2048-byte ISO9660 image" || IsDamagedHunk(e, path))
                << e;
            return;
        }
        std::vector<uint8_t> whole(d.image_size);
        if (vn_disc_read_image(&d, 0, whole.data(), whole.size())) {
            EXPECT_TRUE(whole == bin);
        } else {
            EXPECT_TRUE(IsDamagedHunk(d.error, path)) << d.error;
        }
        vn_disc_close(&d);
    };
    for (size_t cut = 8; cut < good.size(); cut += good.size() / 23) {
        exercise(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
    }
    for (size_t at = 124; at < good.size(); at += good.size() / 29) {
        std::vector<uint8_t> image = good;
        image[at] ^= 0x5A;
        exercise(image);
    }
}

}  // namespace
