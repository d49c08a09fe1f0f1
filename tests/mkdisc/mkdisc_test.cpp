// The synthetic disc against the engine's own code: its raw sectors are the
// ones the engine's sector code builds, and the disc reader reads every file
// of it with the same bytes from the ISO, the BIN/CUE and the CHD.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cdrom/cd_sector.h"
#include "cdrom/disc.h"
#include "disc/bin_writer.h"

namespace {

namespace fs = std::filesystem;

const std::string kBase = std::string(MKDISC_DIR) + "/vn-both";

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MkDisc, BinSectorsAreWhatTheEngineSectorCodeBuilds) {
    const std::vector<uint8_t> iso = ReadAll(kBase + ".iso");
    const std::vector<uint8_t> bin = ReadAll(kBase + ".bin");
    ASSERT_FALSE(iso.empty());
    ASSERT_EQ(iso.size() % kCdUserDataBytes, 0u);
    const std::vector<uint8_t> expected = disctest::WrapIsoAsBin(iso);
    ASSERT_EQ(bin.size(), expected.size());
    for (size_t s = 0; s < bin.size() / kCdRawSectorBytes; ++s) {
        const size_t at = s * kCdRawSectorBytes;
        ASSERT_TRUE(std::equal(bin.begin() + at, bin.begin() + at + kCdRawSectorBytes, expected.begin() + at))
            << "raw sector " << s;
    }
}

TEST(MkDisc, EveryFileReadsTheSameFromAllThreeForms) {
    struct Form {
        const char* suffix;
        uint32_t sector_size;
    };
    const Form forms[] = {{".iso", 2048}, {".cue", 2352}, {".chd", 2352}};
    const fs::path tree = kBase + ".tree";
    int files = 0;
    for (const Form& form : forms) {
        VnDisc disc;
        ASSERT_EQ(vn_disc_open(&disc, (kBase + form.suffix).c_str()), 1) << form.suffix << ": " << disc.error;
        EXPECT_EQ(disc.sector_size, form.sector_size) << form.suffix;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(tree)) {
            if (!e.is_regular_file()) continue;
            const std::string path = "\\" + fs::relative(e.path(), tree).generic_string() + ";1";
            const std::vector<uint8_t> want = ReadAll(e.path().string());
            VnDiscFile file;
            ASSERT_EQ(vn_disc_find(&disc, path.c_str(), &file), 1) << form.suffix << path << ": " << disc.error;
            ASSERT_EQ(file.size, want.size()) << form.suffix << path;
            std::vector<uint8_t> got(want.size());
            ASSERT_EQ(vn_disc_read(&disc, &file, 0, got.data(), got.size()), 1) << form.suffix << path;
            EXPECT_TRUE(got == want) << form.suffix << path;
            ++files;
        }
        vn_disc_close(&disc);
    }
    EXPECT_EQ(files, 3 * 5);
}

}  // namespace
