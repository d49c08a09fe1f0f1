// Broken and hostile images: bad directory records, records pointing outside
// the image, directory cycles, truncated and corrupt images. Each gives its
// error text and reads nothing outside the image.
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bin_writer.h"
#include "cdrom/disc.h"
#include "disc_fixtures.h"

namespace {

using disctest::IsoImage;
using disctest::TempDir;

constexpr const char kBadLayout[] = "Expected a MODE2/2352 BIN or 2048-byte ISO9660 image";
constexpr const char kMalformed[] = "Malformed ISO9660 directory record";
constexpr const char kOutside[] = "ISO9660 file extent exceeds the disc image";

// 24 sectors: the root (sector 18) holds FILE.BIN (sector 20, 100 bytes) and
// the folder DIR (sector 19); DIR holds INNER.BIN (sector 21, 3000 bytes).
constexpr uint32_t kSectors = 24;

struct Built {
    IsoImage iso{kSectors};
    size_t root_end = 0;  // the byte after the root's last record
    size_t dir_end = 0;   // the byte after DIR's last record
};

Built GoodImage() {
    Built b;
    IsoImage& iso = b.iso;
    iso.SetPvd(18, 2048);
    size_t pos = iso.AddDots(18, 18, 2048, 18, 2048);
    pos = iso.AddRecord(18, pos, "DIR", 19, 2048, 0x02);
    b.root_end = iso.AddRecord(18, pos, "FILE.BIN;1", 20, 100, 0);
    pos = iso.AddDots(19, 19, 2048, 18, 2048);
    b.dir_end = iso.AddRecord(19, pos, "INNER.BIN;1", 21, 3000, 0);
    for (int i = 0; i < 100; ++i) iso.Sector(20)[i] = uint8_t(i);
    return b;
}

// The root's records start at byte 0 of sector 18: ".", "..", "DIR", "FILE.BIN;1".
constexpr size_t kDirRecord = 68;
constexpr size_t kFileRecord = 68 + 36;

struct LookupCase {
    const char* name;
    std::function<void(Built&)> edit;
    const char* path;
    const char* error;  // null when the path is found
};

std::vector<LookupCase> LookupCases() {
    return {
        {"Good", [](Built&) {}, "DIR/INNER.BIN", nullptr},
        {"RecordShorterThan34", [](Built& b) { b.iso.Sector(18)[kFileRecord] = 33; }, "FILE.BIN", kMalformed},
        {"RecordLongerThanTheCountedBytes",
         [](Built& b) {
             // The root counts only up to the middle of FILE.BIN's record.
             b.iso.AddRecord(16, 156, std::string(1, '\0'), 18, kFileRecord + 20, 0x02);
         },
         "FILE.BIN", kMalformed},
        {"RecordLongerThanTheSector",
         [](Built& b) {
             // Records up to the sector's end, then one whose length runs past it.
             size_t pos = b.root_end;
             for (int n = 0; pos < 2048 - 80; ++n) pos = b.iso.AddRecord(18, pos, "P" + std::to_string(n), 20, 1, 0);
             b.iso.AddRecord(18, pos, "LAST.BIN", 20, 1, 0, 254);
         },
         "LAST.BIN", kMalformed},
        {"NameLongerThanTheRecord", [](Built& b) { b.iso.Sector(18)[kFileRecord + 32] = 200; }, "FILE.BIN", kMalformed},
        {"MultiExtent", [](Built& b) { b.iso.Sector(18)[kFileRecord + 25] |= 0x80; }, "FILE.BIN",
         "Multi-extent ISO9660 files are not supported"},
        {"ExtentPastTheEnd", [](Built& b) { b.iso.AddRecord(18, kFileRecord, "FILE.BIN;1", 23, 2049, 0); }, "FILE.BIN",
         kOutside},
        {"ExtentEndsAtTheEnd", [](Built& b) { b.iso.AddRecord(18, kFileRecord, "FILE.BIN;1", 23, 2048, 0); }, "FILE.BIN",
         nullptr},
        {"HugeExtent", [](Built& b) { b.iso.AddRecord(18, kFileRecord, "FILE.BIN;1", 0xFFFFFFFF, 0xFFFFFFFF, 0); },
         "FILE.BIN", kOutside},
        // A bad record stops the search even before the wanted one.
        {"BadRecordBeforeTheMatch", [](Built& b) { b.iso.Sector(18)[kDirRecord + 25] |= 0x80; }, "FILE.BIN",
         "Multi-extent ISO9660 files are not supported"},
        {"DirectoryOutsideTheImage", [](Built& b) { b.iso.AddRecord(18, kDirRecord, "DIR", 4000, 2048, 0x02); },
         "DIR/INNER.BIN", kOutside},
        {"EmptyDirectory", [](Built& b) { b.iso.AddRecord(18, kDirRecord, "DIR", 19, 0, 0x02); }, "DIR/INNER.BIN",
         "Disc file not found: INNER.BIN"},
        // Records go on in the next sector after a zero length byte.
        {"RecordsInTheSecondSector",
         [](Built& b) {
             b.iso.AddRecord(18, kDirRecord, "DIR", 19, 4096, 0x02);
             b.iso.AddRecord(20, 0, "NEXT.BIN;1", 22, 10, 0);
         },
         "DIR/NEXT.BIN", nullptr},
        // Only size - offset bytes of the last chunk count.
        {"RecordPastTheDirectorySize",
         [](Built& b) {
             b.iso.AddRecord(18, kDirRecord, "DIR", 19, 2048 + 20, 0x02);
             b.iso.AddRecord(20, 0, "NEXT.BIN;1", 22, 10, 0);
         },
         "DIR/NEXT.BIN", kMalformed},
        // A folder that holds itself: lookups follow it as often as the path says and end.
        {"CycleFollowedByPath",
         [](Built& b) { b.iso.AddRecord(19, b.dir_end, "LOOP", 19, 2048, 0x02); },
         "DIR/LOOP/LOOP/LOOP/LOOP/LOOP/NONE.BIN", "Disc file not found: NONE.BIN"},
        {"CycleToTheRoot", [](Built& b) { b.iso.AddRecord(19, b.dir_end, "UP", 18, 2048, 0x02); }, "DIR/UP/DIR/UP/FILE.BIN",
         nullptr},
        {"FileUsedAsFolder", [](Built&) {}, "FILE.BIN/INNER.BIN", "Path crosses a regular file"},
        // A file flagged as a folder is searched like one, and its records are junk.
        {"FileFlaggedAsFolder",
         [](Built& b) {
             b.iso.Sector(18)[kFileRecord + 25] = 0x02;
             b.iso.Sector(20)[0] = 1;
         },
         "FILE.BIN/X", kMalformed},
    };
}

TEST(DiscHostile, DirectoryRecords) {
    for (const LookupCase& c : LookupCases()) {
        SCOPED_TRACE(c.name);
        Built b = GoodImage();
        c.edit(b);
        TempDir dir;
        b.iso.Save(dir / "x.iso");
        for (const bool raw : {false, true}) {
            SCOPED_TRACE(raw ? "raw" : "plain");
            if (raw) disctest::WriteFile(dir / "x.iso", disctest::WrapIsoAsBin(b.iso.bytes));
            VnDisc disc;
            ASSERT_EQ(vn_disc_open(&disc, (dir / "x.iso").c_str()), 1) << disc.error;
            VnDiscFile file{1, 2, 3};
            const int found = vn_disc_find(&disc, c.path, &file);
            if (c.error) {
                EXPECT_EQ(found, 0);
                EXPECT_STREQ(disc.error, c.error);
                EXPECT_EQ(file.sector, 1u) << "the entry is left alone";
            } else {
                EXPECT_EQ(found, 1) << disc.error;
                std::vector<uint8_t> bytes(file.size);
                EXPECT_EQ(vn_disc_read(&disc, &file, 0, bytes.data(), bytes.size()), 1) << disc.error;
            }
            vn_disc_close(&disc);
        }
    }
}

struct OpenCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
};

TEST(DiscHostile, ImagesThatDoNotMount) {
    const OpenCase kCases[] = {
        {"NoDescriptor", [](std::vector<uint8_t>& img) { std::memset(img.data() + 16 * 2048, 0, 2048); }},
        {"WrongType", [](std::vector<uint8_t>& img) { img[16 * 2048] = 2; }},
        {"WrongIdentifier", [](std::vector<uint8_t>& img) { img[16 * 2048 + 5] = '2'; }},
        {"WrongVersion", [](std::vector<uint8_t>& img) { img[16 * 2048 + 6] = 2; }},
        {"BlockSize512", [](std::vector<uint8_t>& img) { img[16 * 2048 + 128] = 0, img[16 * 2048 + 129] = 2; }},
        {"RootIsAFile", [](std::vector<uint8_t>& img) { img[16 * 2048 + 156 + 25] = 0; }},
        {"RootRecordTooShort", [](std::vector<uint8_t>& img) { img[16 * 2048 + 156] = 20; }},
        {"RootMultiExtent", [](std::vector<uint8_t>& img) { img[16 * 2048 + 156 + 25] |= 0x80; }},
        {"RootOutsideTheImage", [](std::vector<uint8_t>& img) { img[16 * 2048 + 156 + 4] = 0x10; }},
        {"CutBeforeTheDescriptor", [](std::vector<uint8_t>& img) { img.resize(16 * 2048 + 100); }},
        {"SevenBytes", [](std::vector<uint8_t>& img) { img.resize(7); }},
        {"Empty", [](std::vector<uint8_t>& img) { img.clear(); }},
        {"ChdMagicOnly", [](std::vector<uint8_t>& img) { img.assign({'M', 'C', 'o', 'm', 'p', 'r', 'H'}); }},
    };
    for (const OpenCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> img = GoodImage().iso.bytes;
        c.edit(img);
        TempDir dir;
        disctest::WriteFile(dir / "x.iso", img);
        VnDisc disc;
        EXPECT_EQ(vn_disc_open(&disc, (dir / "x.iso").c_str()), 0);
        // An empty file is called empty, not an image of the wrong layout.
        const std::string want = img.empty() ? (dir / "x.iso") + " is empty" : kBadLayout;
        EXPECT_EQ(disc.error, want);
        EXPECT_EQ(disc.stream, nullptr);
    }
}

TEST(DiscHostile, ImageShrunkAfterOpening) {
    TempDir dir;
    const Built b = GoodImage();
    for (const bool raw : {false, true}) {
        const std::vector<uint8_t> img = raw ? disctest::WrapIsoAsBin(b.iso.bytes) : b.iso.bytes;
        const uint32_t sector_size = raw ? 2352 : 2048;
        disctest::WriteFile(dir / "x.img", img);
        VnDisc disc;
        ASSERT_EQ(vn_disc_open(&disc, (dir / "x.img").c_str()), 1) << disc.error;
        VnDiscFile inner, file;
        ASSERT_EQ(vn_disc_find(&disc, "DIR/INNER.BIN", &inner), 1);
        ASSERT_EQ(vn_disc_find(&disc, "FILE.BIN", &file), 1);
        ASSERT_EQ(truncate((dir / "x.img").c_str(), off_t(21) * sector_size), 0);
        std::vector<uint8_t> got(3000);
        EXPECT_EQ(vn_disc_read(&disc, &inner, 0, got.data(), got.size()), 0);
        EXPECT_STREQ(disc.error, "Cannot read the disc image");
        if (raw) {
            EXPECT_EQ(vn_disc_read_raw(&disc, &inner, 0, got.data()), 0);
            EXPECT_STREQ(disc.error, "Cannot read the disc image");
        }
        // What still lies in the file reads as before.
        ASSERT_EQ(vn_disc_read(&disc, &file, 0, got.data(), 100), 1) << disc.error;
        EXPECT_EQ(got[99], 99);
        vn_disc_close(&disc);
    }
}

// Every byte flip in the descriptor and the root folder, and every cut of the
// image, either opens and reads or fails with one of the reader's texts;
// nothing reads outside its buffers (the sanitizers watch).
TEST(DiscHostile, FlippedAndCutImagesFailCleanly) {
    TempDir dir;
    const Built good = GoodImage();
    const std::string path = dir / "x.iso";
    auto exercise = [&](const std::vector<uint8_t>& img) {
        disctest::WriteFile(path, img);
        VnDisc disc;
        if (!vn_disc_open(&disc, path.c_str())) {
            EXPECT_EQ(disc.error, img.empty() ? path + " is empty" : std::string(kBadLayout));
            return;
        }
        for (const char* p : {"FILE.BIN", "DIR/INNER.BIN", "DIR/../X"}) {
            VnDiscFile file;
            if (vn_disc_find(&disc, p, &file)) {
                std::vector<uint8_t> bytes(std::min<uint32_t>(file.size, 1 << 16));
                vn_disc_read(&disc, &file, 0, bytes.data(), bytes.size());
            } else {
                EXPECT_NE(disc.error[0], '\0');
            }
        }
        vn_disc_close(&disc);
    };
    for (size_t at : {size_t(16 * 2048 + 156), size_t(18 * 2048), size_t(19 * 2048)}) {
        for (size_t i = 0; i < 120; ++i) {
            for (const uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x80)}) {
                std::vector<uint8_t> img = good.iso.bytes;
                img[at + i] = value;
                exercise(img);
            }
        }
    }
    for (size_t cut = 0; cut <= good.iso.bytes.size(); cut += 1021) {
        exercise(std::vector<uint8_t>(good.iso.bytes.begin(), good.iso.bytes.begin() + long(cut)));
    }
}

}  // namespace
