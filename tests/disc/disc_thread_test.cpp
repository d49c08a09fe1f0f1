// Two threads reading through one image at once (the game thread and the
// movie audio thread do): each gets its own bytes, on every image form. On
// a CHD of three-frame hunks the two keep taking the one-hunk cache from
// each other.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bin_writer.h"
#include "cdrom/disc.h"
#include "disc_fixtures.h"

namespace {

using disctest::SampleFile;
using disctest::TempDir;

class DiscThreadTest : public ::testing::TestWithParam<const char*> {};

// Each form is made from the one before it: ISO, then BIN with its sheet, then CHD. The expected
// file bytes are therefore the same for all three.
TEST_P(DiscThreadTest, TwoReadersGetTheirOwnBytes) {
    TempDir dir;
    const std::vector<SampleFile> files = disctest::WriteSampleTree(dir / "tree");
    std::string log;
    ASSERT_TRUE(disctest::MakeIso(dir / "tree", dir / "t.iso", "", &log)) << log;
    const std::string form = GetParam();
    std::string path = dir / "t.iso";
    if (form != "iso") {
        ASSERT_TRUE(disctest::WriteBinFromIso(dir / "t.iso", dir / "t.bin"));
        disctest::WriteText(dir / "t.cue", disctest::CueSheetText("t.bin"));
        path = dir / "t.cue";
    }
    if (form == "chd") {
        // A CHD stores each CD frame as 2352 sector bytes plus 96 of subcode, so a hunk here is 3
        // * 2448 = 7344 bytes.
        ASSERT_TRUE(chdtest::MakeChd(dir / "t.cue", dir / "t.chd", "cdzl", 2448 * 3, &log)) << log;
        path = dir / "t.chd";
    }
    VnDisc disc;
    ASSERT_EQ(vn_disc_open(&disc, path.c_str()), 1) << disc.error;
    // The reference for raw sectors, also for the CHD. It stays empty for the ISO, where no raw
    // read is made.
    const std::vector<uint8_t> bin = form == "iso" ? std::vector<uint8_t>() : disctest::ReadFile(dir / "t.bin");

    // Both threads count their mismatches here, and the main thread checks the total once they
    // have ended.
    std::atomic<int> wrong{0};
    auto reader = [&](const SampleFile& f, uint32_t step, bool raw) {
        VnDiscFile file;
        if (!vn_disc_find(&disc, f.iso_path.c_str(), &file)) {
            ++wrong;
            return;
        }
        std::vector<uint8_t> got(step);
        uint8_t sector[2352];
        for (int round = 0; round < 120; ++round) {
            for (uint64_t at = 0; at < f.bytes.size(); at += step) {
                // The last piece is cut to what remains, because a read past the end of the file
                // is refused.
                const uint64_t n = std::min<uint64_t>(step, f.bytes.size() - at);
                if (!vn_disc_read(&disc, &file, at, got.data(), n) ||
                    !std::equal(got.begin(), got.begin() + long(n), f.bytes.begin() + long(at))) {
                    ++wrong;
                }
                if (raw) {
                    // The sector of the file that holds this position: byte 2100 gives sector 1.
                    const uint32_t s = uint32_t(at / 2048);
                    if (!vn_disc_read_raw(&disc, &file, s, sector) ||
                        !std::equal(sector, sector + 2352, bin.begin() + long(file.sector + s) * 2352)) {
                        ++wrong;
                    }
                }
            }
        }
    };
    const bool raw = form != "iso";
    // Neither step divides 2048, so the pieces keep starting at different places within a sector.
    // std::cref is needed because std::thread copies its arguments.
    std::thread game(reader, std::cref(files[4]), 3001, false);  // DATA/MAP0001.BIN
    std::thread audio(reader, std::cref(files[0]), 700, raw);    // VN.IMG
    game.join();
    audio.join();
    EXPECT_EQ(wrong.load(), 0);
    // The readers share this record, so it may be closed only after both joins.
    vn_disc_close(&disc);
}

INSTANTIATE_TEST_SUITE_P(Forms, DiscThreadTest, ::testing::Values("iso", "cue", "chd"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
