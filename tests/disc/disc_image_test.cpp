// Disc images made by the real tools: every file of a sample tree read back
// byte for byte from the ISO, the raw BIN and the CUE sheet forms, extents as
// xorriso reports them, path forms and the read bounds.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bin_writer.h"
#include "cdrom/disc.h"
#include "disc_fixtures.h"

namespace {

using disctest::SampleFile;
using disctest::TempDir;

// How the sample tree's image is offered to the reader.
enum class Form { kIso, kRawBin, kCue, kCuePregap };

// Expected layout for one form. A sector begins at track_offset plus its number times sector_size,
// and its 2048 file bytes begin payload_offset further in. In the raw forms the 24 skipped bytes
// are 12 of sync, 4 of header and 8 of subheader.
struct FormCase {
    const char* name;
    Form form;
    uint32_t sector_size;
    uint32_t payload_offset;
    // Bytes ahead of sector 0 of the track. 150 pregap frames of 2352 bytes give 352800.
    uint64_t track_offset;
};

const FormCase kForms[] = {
    {"Iso", Form::kIso, 2048, 0, 0},
    {"RawBin", Form::kRawBin, 2352, 24, 0},
    {"Cue", Form::kCue, 2352, 24, 0},
    // INDEX 01 at 00:02:00: 150 frames of pregap inside the BIN.
    {"CuePregap", Form::kCuePregap, 2352, 24, 352800},
};

// GoogleTest finds this overload by the argument's type. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

// Builds one sample tree per test and offers it in the form under test. The ISO is always made
// first and the other forms are wrapped around its sectors, so one set of expected bytes and
// extents serves them all.
class DiscFormTest : public ::testing::TestWithParam<FormCase> {
protected:
    void SetUp() override {
        files_ = disctest::WriteSampleTree(dir_ / "tree");
        iso_ = dir_ / "sample.iso";
        std::string log;
        ASSERT_TRUE(disctest::MakeIso(dir_ / "tree", iso_, "", &log)) << log;
        const Form form = GetParam().form;
        // The BIN writer and the sheet text both receive this count. They must agree, or INDEX 01
        // would point away from the first sector of the track.
        const uint32_t pregap = form == Form::kCuePregap ? 150 : 0;
        if (form == Form::kIso) {
            image_ = iso_;
            path_ = iso_;
        } else {
            // A name with blanks, as sheets often carry.
            image_ = dir_ / "Sample Disc (1).bin";
            ASSERT_TRUE(disctest::WriteBinFromIso(iso_, image_, pregap));
            path_ = image_;
            if (form != Form::kRawBin) {
                path_ = dir_ / "Sample Disc (1).cue";
                // The sheet names the BIN without a folder. Both files lie in the same directory.
                disctest::WriteText(path_, disctest::CueSheetText("Sample Disc (1).bin", pregap));
            }
        }
        ASSERT_EQ(vn_disc_open(&disc_, path_.c_str()), 1) << disc_.error;
    }
    void TearDown() override { vn_disc_close(&disc_); }

    // Looks a path up in the open image. It uses EXPECT because ASSERT cannot stand in a function
    // that returns a value, so a failed lookup is recorded and the test runs on.
    VnDiscFile Find(const std::string& path) {
        VnDiscFile file;
        EXPECT_EQ(vn_disc_find(&disc_, path.c_str(), &file), 1) << path << ": " << disc_.error;
        return file;
    }

    TempDir dir_;
    std::vector<SampleFile> files_;
    // The tool's ISO, the file that holds the sectors being read, and the path handed to the open
    // call. The last two differ only for the sheet forms.
    std::string iso_, image_, path_;
    VnDisc disc_;
};

TEST_P(DiscFormTest, OpensWithTheLayoutOfItsForm) {
    EXPECT_EQ(disc_.sector_size, GetParam().sector_size);
    EXPECT_EQ(disc_.payload_offset, GetParam().payload_offset);
    EXPECT_EQ(disc_.track_offset, GetParam().track_offset);
    // The size covers the whole file behind the sheet, pregap included, and not just the track.
    EXPECT_EQ(disc_.image_size, disctest::ReadFile(image_).size());
    EXPECT_STREQ(disc_.error, "");
    EXPECT_NE(disc_.root.directory, 0);
    EXPECT_EQ(disc_.chd, nullptr);
}

TEST_P(DiscFormTest, EveryFileReadsBackByteEqualWithTheToolsExtent) {
    // Extents come from the ISO for every form because sector numbers count from the start of the
    // track. Sector 30 lies at byte 61440 of the ISO, and at 352800 + 30 * 2352 = 423360 of the
    // BIN with a pregap.
    const auto extents = disctest::XorrisoExtents(iso_);
    for (const SampleFile& f : files_) {
        SCOPED_TRACE(f.iso_path);
        const VnDiscFile file = Find(f.iso_path);
        EXPECT_EQ(file.directory, 0);
        ASSERT_EQ(file.size, f.bytes.size());
        // An empty file has no data whose place could be compared. Its zero-byte read is still
        // checked below.
        if (!f.bytes.empty()) {
            const auto tool = extents.find("/" + f.iso_path);
            ASSERT_NE(tool, extents.end());
            EXPECT_EQ(file.sector, tool->second.sector);
        }
        // The spare byte gives data() a real address even for an empty file. It is dropped before
        // the comparison.
        std::vector<uint8_t> got(f.bytes.size() + 1, 0xEE);
        ASSERT_EQ(vn_disc_read(&disc_, &file, 0, got.data(), f.bytes.size()), 1) << disc_.error;
        got.pop_back();
        EXPECT_EQ(got, f.bytes);
    }
}

TEST_P(DiscFormTest, PiecesAcrossSectorBoundariesMatch) {
    // Relies on the order in which the sample tree is written. The file must hold at least 40000
    // bytes, since two of the pieces end there.
    const SampleFile& map = files_[4];
    const VnDiscFile file = Find(map.iso_path);
    struct Piece {
        uint64_t offset, size;
    };
    // {2047, 2} takes the last byte of one sector and the first of the next, {2048, 2048} is
    // exactly one sector, and {1000, 5000} touches three. In the raw forms 304 bytes that are not
    // file data lie between neighbouring payloads, so a read that failed to skip them would show
    // here.
    const Piece kPieces[] = {{0, 1}, {2047, 2}, {2048, 2048}, {1000, 5000}, {4095, 1}, {39999, 1}, {20000, 20000}};
    for (const Piece& p : kPieces) {
        std::vector<uint8_t> got(p.size);
        ASSERT_EQ(vn_disc_read(&disc_, &file, p.offset, got.data(), p.size), 1) << disc_.error;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), map.bytes.begin() + long(p.offset)))
            << "offset " << p.offset << " size " << p.size;
    }
}

TEST_P(DiscFormTest, ReadBoundsOfAFile) {
    const SampleFile& img = files_[0];
    const VnDiscFile file = Find("VN.IMG");
    const uint64_t size = img.bytes.size();
    std::vector<uint8_t> got(16, 0xAB);
    // Ending exactly at the last byte succeeds; a read of nothing at the end too.
    ASSERT_EQ(vn_disc_read(&disc_, &file, size - 16, got.data(), 16), 1);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), img.bytes.end() - 16));
    EXPECT_EQ(vn_disc_read(&disc_, &file, size, got.data(), 0), 1);

    struct Bad {
        uint64_t offset, size;
    };
    // The first case ends one byte too far, and the second shows that even an empty read may not
    // start past the end. In the last two, offset plus size wraps round to 0 in 64 bits, so a
    // bounds check on the plain sum would let them through.
    const Bad kBad[] = {{size - 15, 16}, {size + 1, 0}, {0, size + 1}, {1, UINT64_MAX}, {UINT64_MAX, 1}};
    for (const Bad& b : kBad) {
        // Some of the sizes asked for are far larger than these 16 bytes, so the refusal has to
        // come before any copying.
        std::vector<uint8_t> untouched(16, 0x5A);
        EXPECT_EQ(vn_disc_read(&disc_, &file, b.offset, untouched.data(), b.size), 0);
        EXPECT_STREQ(disc_.error, "Read exceeds the file extent");
        EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0x5A)) << "nothing is copied";
    }
}

TEST_P(DiscFormTest, PathFormsFindTheSameEntry) {
    const VnDiscFile want = Find("VN.IMG");
    // Either slash, repeated or trailing slashes, letter case and the version suffix make no
    // difference. Even ;7 or a bare semicolon finds the file.
    for (const char* path : {"\\VN.IMG;1", "/vn.img", "VN.IMG", "//\\vN.iMg;7", "VN.IMG;", "/VN.IMG/"}) {
        const VnDiscFile got = Find(path);
        EXPECT_EQ(got.sector, want.sector) << path;
        EXPECT_EQ(got.size, want.size) << path;
    }
    const VnDiscFile nested = Find("data\\sub/one.bin;1");
    EXPECT_EQ(nested.size, 1u);
    const VnDiscFile dir = Find("/DATA/SUB/");
    EXPECT_NE(dir.directory, 0);
    // A path without any name in it stands for the root directory.
    for (const char* path : {"", "/", "\\\\"}) {
        const VnDiscFile root = Find(path);
        EXPECT_EQ(root.sector, disc_.root.sector) << path;
        EXPECT_NE(root.directory, 0);
    }
}

TEST_P(DiscFormTest, PathFailures) {
    struct Case {
        const char* path;
        const char* error;
    };
    // The message carries only the component that failed, without its version. VN.IM and VN.IMGX
    // are one letter short of and one letter beyond a real name, so a comparison by prefix would
    // wrongly accept one of them.
    const Case kCases[] = {
        {"VN.IMG/X", "Path crosses a regular file"},
        {"NOPE", "Disc file not found: NOPE"},
        {"DATA/SUB/MISSING.BIN;1", "Disc file not found: MISSING.BIN"},
        {"VN.IM", "Disc file not found: VN.IM"},
        {"VN.IMGX", "Disc file not found: VN.IMGX"},
    };
    for (const Case& c : kCases) {
        // The sevens are a marker that shows whether a failed lookup wrote to the entry.
        VnDiscFile file{7, 7, 7};
        EXPECT_EQ(vn_disc_find(&disc_, c.path, &file), 0) << c.path;
        EXPECT_STREQ(disc_.error, c.error) << c.path;
        EXPECT_EQ(file.sector, 7u) << "the entry is left alone";
    }
    // An empty name (only a version) finds nothing and leaves the text alone.
    std::strcpy(disc_.error, "earlier");
    VnDiscFile file;
    EXPECT_EQ(vn_disc_find(&disc_, "DATA/;1", &file), 0);
    EXPECT_STREQ(disc_.error, "earlier");
}

TEST_P(DiscFormTest, RawSectorsAndTheImageItself) {
    const std::vector<uint8_t> image = disctest::ReadFile(image_);
    const VnDiscFile file = Find("VN.IMG");
    std::vector<uint8_t> raw(2352);
    // A 2048-byte image stores no sync, header or subheader, so there is no raw sector to hand
    // out.
    if (GetParam().sector_size == 2048) {
        EXPECT_EQ(vn_disc_read_raw(&disc_, &file, 0, raw.data()), 0);
        EXPECT_STREQ(disc_.error, "Movie audio requires a raw MODE2/2352 disc image");
    } else {
        // Rounds up to count a partly filled last sector. A file of 70000 bytes takes 35.
        const uint32_t sectors = (file.size + 2047) / 2048;
        for (uint32_t s = 0; s < sectors; ++s) {
            ASSERT_EQ(vn_disc_read_raw(&disc_, &file, s, raw.data()), 1) << disc_.error;
            // Raw sectors are compared with the image file directly, so the pregap has to be added
            // by hand.
            const size_t at = disc_.track_offset + size_t(file.sector + s) * 2352;
            EXPECT_TRUE(std::equal(raw.begin(), raw.end(), image.begin() + long(at))) << s;
            EXPECT_EQ(raw[0], 0x00);
            EXPECT_EQ(raw[1], 0xFF);
            EXPECT_EQ(raw[15], 2) << "mode 2 header";
        }
        // Sector indexes start at 0, so the count itself is the first one out of range. For the
        // empty file that is already sector 0.
        EXPECT_EQ(vn_disc_read_raw(&disc_, &file, sectors, raw.data()), 0);
        EXPECT_STREQ(disc_.error, "Raw sector exceeds the file extent");
        const VnDiscFile empty = Find("EMPTY.DAT");
        EXPECT_EQ(vn_disc_read_raw(&disc_, &empty, 0, raw.data()), 0);
        EXPECT_STREQ(disc_.error, "Raw sector exceeds the file extent");
    }

    // Image reads count from byte 0 of the file and return headers and pregap as stored, without
    // picking out payloads.
    std::vector<uint8_t> whole(image.size());
    ASSERT_EQ(vn_disc_read_image(&disc_, 0, whole.data(), whole.size()), 1) << disc_.error;
    EXPECT_EQ(whole, image);
    uint8_t byte = 0;
    EXPECT_EQ(vn_disc_read_image(&disc_, image.size(), &byte, 0), 1);
    // Only the first of the two bytes exists, and the buffer holds just one, so nothing may be
    // copied before the check.
    EXPECT_EQ(vn_disc_read_image(&disc_, image.size() - 1, &byte, 2), 0);
    EXPECT_STREQ(disc_.error, "Read exceeds the disc image");
    EXPECT_EQ(vn_disc_read_image(&disc_, image.size() + 1, &byte, 0), 0);
    EXPECT_STREQ(disc_.error, "Read exceeds the disc image");
}

TEST_P(DiscFormTest, ClosedImageRefusesReads) {
    const VnDiscFile file = Find("VN.IMG");
    vn_disc_close(&disc_);
    EXPECT_EQ(disc_.stream, nullptr);
    std::vector<uint8_t> got(4);
    EXPECT_EQ(vn_disc_read(&disc_, &file, 0, got.data(), got.size()), 0);
    EXPECT_STREQ(disc_.error, "Disc image is not mounted");
    EXPECT_EQ(vn_disc_read_image(&disc_, 0, got.data(), got.size()), 0);
    EXPECT_STREQ(disc_.error, "Disc image is not mounted");
    VnDiscFile found;
    // The empty path would give the root on an open image, so this shows that the mount check
    // comes first.
    EXPECT_EQ(vn_disc_find(&disc_, "", &found), 0);
    EXPECT_STREQ(disc_.error, "Disc image is not mounted");
    vn_disc_close(&disc_);  // a second close does nothing
    EXPECT_STREQ(disc_.error, "Disc image is not mounted") << "closing keeps the text";
    // The record opens again after a close, and again while open (the
    // earlier stream is closed, which the leak checker watches).
    ASSERT_EQ(vn_disc_open(&disc_, path_.c_str()), 1) << disc_.error;
    EXPECT_STREQ(disc_.error, "");
    ASSERT_EQ(vn_disc_open(&disc_, path_.c_str()), 1) << disc_.error;
    // The entry was found before the close. It still works because the same image puts the file at
    // the same sector.
    EXPECT_EQ(vn_disc_read(&disc_, &file, 0, got.data(), got.size()), 1) << disc_.error;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), files_[0].bytes.begin()));
    // A failed open leaves the record closed and cleared.
    EXPECT_EQ(vn_disc_open(&disc_, (dir_ / "missing.iso").c_str()), 0);
    // An image was open just before the failed call, so these checks show that the earlier one is
    // dropped and not kept.
    EXPECT_EQ(disc_.stream, nullptr);
    EXPECT_EQ(disc_.image_size, 0u);
    EXPECT_EQ(disc_.root.sector, 0u);
}

// The form names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, DiscFormTest, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// Trees as the tool writes them with its options: Rock Ridge and Joliet
// names are not read (the ISO9660 names are), deep folders resolve level by
// level, and every extent matches the tool's.
TEST(DiscTrees, ExtentsMatchTheToolAndRockRidgeAndJolietAreIgnored) {
    for (const char* options : {"", "-R -J", "-D"}) {
        SCOPED_TRACE(options);
        TempDir dir;
        const std::string deep = "A/B/C/D/E/F/G";
        disctest::WriteFile(dir / ("tree/" + deep + "/LEAF.TXT"), disctest::PatternBytes(3000, 9));
        disctest::WriteFile(dir / "tree/long file name.txt", disctest::PatternBytes(5, 3));
        disctest::WriteFile(dir / "tree/VN.IMG", disctest::PatternBytes(70000, 4));
        // The extra file sits eleven folders deep and is 4097 bytes long, one byte more than two
        // sectors.
        if (std::string(options) == "-D") {
            // Below the eighth level only without relocation.
            disctest::WriteFile(dir / "tree/A/B/C/D/E/F/G/H/I/J/K/DEEPEST.BIN", disctest::PatternBytes(4097, 5));
        }
        std::string log;
        ASSERT_TRUE(disctest::MakeIso(dir / "tree", dir / "t.iso", options, &log)) << log;
        VnDisc disc;
        ASSERT_EQ(vn_disc_open(&disc, (dir / "t.iso").c_str()), 1) << disc.error;
        const auto extents = disctest::XorrisoExtents(dir / "t.iso");
        // With an empty listing the loop below would pass without checking anything.
        ASSERT_FALSE(extents.empty());
        for (const auto& [path, extent] : extents) {
            SCOPED_TRACE(path);
            // The level-1 name the tool gives the long name.
            const std::string iso_path = path == "/long file name.txt" ? "/LONG_FIL.TXT" : path;
            VnDiscFile file;
            ASSERT_EQ(vn_disc_find(&disc, iso_path.c_str(), &file), 1) << disc.error;
            EXPECT_EQ(file.sector, extent.sector);
            EXPECT_EQ(file.size, extent.size);
        }
        VnDiscFile file;
        // The long name must fail. Finding it would mean that the reader had used the Rock Ridge
        // or Joliet names.
        EXPECT_EQ(vn_disc_find(&disc, "/long file name.txt", &file), 0);
        EXPECT_STREQ(disc.error, "Disc file not found: long file name.txt");
        ASSERT_EQ(vn_disc_find(&disc, ("/" + deep + "/LEAF.TXT;1").c_str(), &file), 1) << disc.error;
        std::vector<uint8_t> got(file.size);
        ASSERT_EQ(vn_disc_read(&disc, &file, 0, got.data(), got.size()), 1);
        EXPECT_EQ(got, disctest::PatternBytes(3000, 9));
        vn_disc_close(&disc);
    }
}

}  // namespace
