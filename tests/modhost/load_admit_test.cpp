// The load admission's tail half: a card block is admitted only when its mod
// tail can be read and dry-run before the game applies anything.
#include "host/ui/vn_toast_testing.h"
#include "load_fixture.h"

namespace {

using namespace loadtest;

// Each test starts from one active record, mod_a.rec at version 2, with check, upgrade and reset
// callbacks but no release. Admission is driven directly through vn_mod_load_admit, and g_probe
// shows whether it got as far as the record's check.
class AdmitTest : public LoadTest {
protected:
    void SetUp() override {
        LoadTest::SetUp();
        Start({{&rec_.rec}});
        // 0x99 differs from the tails' 0x21 and from kDefault (0x11), so a load or a reset that
        // reached the live data would show in byte 0.
        rec_.Fill(0x99);
    }
    ProbeRecord rec_{"mod_a.rec", 2, true, true, true, false};
};

TEST_F(AdmitTest, PathMustBeGivenAndShorterThan4096Bytes) {
    Block block = VnmcBlock({{"mod_a.rec", 2, loadtest::Bytes(0x21)}});
    // 4095 characters plus the terminating NUL come to exactly 4096 bytes, the longest path
    // accepted; one more character is refused.
    const std::string longest(4095, 'p');
    const std::string too_long(4096, 'p');
    EXPECT_EQ(vn_mod_load_admit(nullptr, block.data()), -1);
    EXPECT_EQ(vn_mod_load_admit(too_long.c_str(), block.data()), -1);
    // The block itself is good, so a count of zero shows that the path is judged before any dry
    // run.
    EXPECT_EQ(g_probe.check_calls, 0);
    EXPECT_EQ(vn_mod_load_admit(longest.c_str(), block.data()), 0);
    EXPECT_EQ(g_vn_save.prepared_valid, 1);
    // A refused admission drops what an earlier one prepared.
    EXPECT_EQ(vn_mod_load_admit(nullptr, block.data()), -1);
    EXPECT_EQ(g_vn_save.prepared_valid, 0);
}

TEST_F(AdmitTest, UnreadableTailsAreRefusedAndNothingChanges) {
    // The link record in them is never looked at: the tail is refused first.
    const std::vector<Rec> recs = {{"mod_a.rec", 2, loadtest::Bytes(0x21)}, {"vn_host.extlink", 1, loadtest::Bytes(1, 20)}};
    const std::pair<const char*, Block> rows[] = {
        {"corrupt", CorruptBlock()},
        {"newer", NewerBlock(recs)},
        {"damaged", DamagedBlock(recs)},
    };
    // A damaged tail still has records that pass their own CRCs, and a plain SAVE_READ would
    // recover them, but admission is stricter and refuses it along with the corrupt and newer
    // ones.
    for (const auto& [name, block] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(vn_mod_load_admit("/saves/slot_a.mcd", block.data()), -1);
        EXPECT_EQ(g_vn_save.prepared_valid, 0);
        EXPECT_EQ(g_probe.check_calls, 0);
        EXPECT_EQ(rec_.data[0], 0x99);
        EXPECT_EQ(g_vn_save.loaded_source, VN_SAVE_SOURCE_NOT_READ);
        EXPECT_EQ(vn_toast_recorded_count(), 0);
    }
    EXPECT_TRUE(Lines().empty());
}

TEST_F(AdmitTest, ReadableTailIsDryRunInsideTheReadOnlyWindow) {
    const std::pair<const char*, Block> rows[] = {
        {"VNMC", VnmcBlock({{"mod_a.rec", 2, loadtest::Bytes(0x21)}})},
        {"empty", EmptyBlock()},
        {"legacy", LegacyLootBlock(1)},
        {"opaque", OpaqueBlock()},
    };
    for (const auto& [name, block] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(vn_mod_load_admit("/saves/slot_a.mcd", block.data()), 0);
        EXPECT_EQ(g_vn_save.prepared_valid, 1);
        // The CRC covers the whole 8192-byte block, game part included. The later load compares it
        // to tell whether the slots were prepared from the block it is given.
        EXPECT_EQ(g_vn_save.prepared_crc, Crc(block.data(), block.size()));
        EXPECT_EQ(rec_.data[0], 0x99) << "the game's data changed before the load";
        EXPECT_EQ(vn_reg_callback_active(), 0) << "the window stayed open";
    }
    // The flag stays set once a check has seen the window open. It is asserted after the loop
    // because the VNMC row is the one that carries mod_a.rec.
    EXPECT_EQ(g_probe.check_in_window, 1);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(AdmitTest, RefusedWhenTheWindowCannotBeOpened) {
    Block block = VnmcBlock({{"mod_a.rec", 2, loadtest::Bytes(0x21)}});
    // The test holds the window itself, so admission cannot open its own and must refuse without
    // running a check.
    ASSERT_EQ(vn_reg_readonly_begin(), 1);
    EXPECT_EQ(vn_mod_load_admit("/saves/slot_a.mcd", block.data()), -1);
    vn_reg_readonly_end();
    EXPECT_EQ(g_vn_save.prepared_valid, 0);
    EXPECT_EQ(g_probe.check_calls, 0);
}

// The link names a companion file that is not there: refused before any
// record's dry run.
TEST_F(AdmitTest, BlockLinkingAMissingCompanionFileIsRefused) {
    std::vector<uint8_t> link = loadtest::Bytes(0, 20);
    link[0] = link[1] = 1;
    link[4] = 1;     // generation 1
    link[9] = 0x01;  // 256 bytes
    link[16] = 1;
    Block block = VnmcBlock({{"mod_a.rec", 2, loadtest::Bytes(0x21)}, {"vn_host.extlink", 1, link}});
    // The card path lies in the scratch directory, where the test has put no companion file.
    // mod_a.rec is well formed, so the link alone causes the refusal.
    const std::string card = dir_ / "SLOT-A";
    EXPECT_EQ(vn_mod_load_admit(card.c_str(), block.data()), -1);
    EXPECT_EQ(g_vn_save.prepared_valid, 0);
    EXPECT_EQ(g_probe.check_calls, 0);
}

}  // namespace
