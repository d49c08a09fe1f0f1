// Loads followed by saves on the host's test double: what a save writes back
// after a load whose records could not all be used.
#include "host/ui/vn_toast_testing.h"
#include "load_fixture.h"

#include <tuple>

namespace {

using namespace loadtest;

// Loads a save block on the test double, saves into a second block and compares the tail, the
// bytes from kTail to the end, with what was loaded. The tests register probe records, pass a
// block to Read and then save, so the bytes they check must have come through the host and not
// from the input buffer. Filling a probe with another value between load and save tells live data
// from carried bytes. Order matters: Start comes before Read, and a new game between load and save
// drops what was carried.
std::vector<uint8_t> TailOf(const Block& b) { return std::vector<uint8_t>(b.begin() + kTail, b.end()); }

TEST_F(LoadTest, NewerRecordStartsFreshIsHeldAndIsWrittenBackUnchanged) {
    for (const bool through_dispatch : {true, false}) {
        SCOPED_TRACE(through_dispatch ? "SAVE_WRITE dispatch" : "begin and finish");
        ProbeRecord rec("mod_a.rec", 2, true, true, true, false);
        ProbeRecord other("mod_b.other", 1, false, false, true, false);
        ModRecords a{{&rec.rec}, {}, true};
        Start(a, {{&other.rec}});
        game_.Loaded();
        // The mod registers mod_a.rec at version 2 but the tail holds version 7, so that record is
        // newer than its reader. mod_b.other matches at version 1 and its data is not touched
        // before the save, which is why the whole tail can be compared byte for byte.
        const std::vector<uint8_t> tail =
            VnmcTail({{"mod_a.rec", 7, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, {"mod_b.other", 1, loadtest::Bytes(0x44)}});
        Block loaded = BlockWithTail(tail);
        // One newer record does not refuse the load: admission returns 0 here, while a tail that
        // is newer as a whole gets -1 in the last test.
        ASSERT_EQ(vn_mod_load_admit("/saves/slot_a.mcd", loaded.data()), 0);
        Read(loaded);
        EXPECT_EQ(rec.data[0], 0) << "prepared newer slot is zero-filled";
        EXPECT_EQ(rec.reg().load, VN_SAVE_RECORD_NEWER);
        Frame();
        // The count stays 0 after a full frame: the mod is held, not run on the zero-filled data.
        EXPECT_EQ(g_probe.frames[0], 0);

        // Whatever the mod would have in its data, the carried bytes win.
        rec.Fill(0xEE);
        Block out = EmptyBlock();
        if (through_dispatch) {
            ASSERT_EQ(Write(out), 0);
        } else {
            ASSERT_EQ(vn_save_begin_write(), 0);
            ASSERT_EQ(vn_save_finish_write(out.data()), 0);
        }
        EXPECT_EQ(TailOf(out), tail);
        // And again: kept lasts until another load or a new game.
        Block again = EmptyBlock();
        ASSERT_EQ(Write(again), 0);
        EXPECT_EQ(TailOf(again), tail);
    }
}

TEST_F(LoadTest, UnregisteredAndOwnerOffRecordsAreCarried) {
    ProbeRecord rec("mod_a.rec", 2, true, true, true, false);
    ProbeRecord off("mod_b.keep", 1, false, false, true, false);
    Start({{&rec.rec}}, {{&off.rec}}, /*b_on=*/false);
    // 0x99 differs from the 0x32 in the block, so the check after Read proves that a switched-off
    // owner's data is left alone.
    off.Fill(0x99);
    Block loaded = VnmcBlock({{"mod_a.rec", 2, loadtest::Bytes(0x21)},
                              {"mod_b.keep", 1, loadtest::Bytes(0x32)},
                              {"mod_gone.rec", 5, {9, 8, 7}}});
    Read(loaded);
    EXPECT_EQ(off.data[0], 0x99);
    // Live data moves from the loaded 0x21 to 0x22, so the save shows which source it used: the
    // live bytes for mod_a.rec, the loaded ones for the other two.
    rec.Fill(0x22);
    Block out = EmptyBlock();
    ASSERT_EQ(Write(out), 0);
    const std::vector<Rec> written =
        ReadVnmc(out.data() + kTail, {"mod_a.rec", "mod_b.keep", "mod_gone.rec"});
    ASSERT_EQ(written.size(), 3u);
    // In name order, whatever order the tail keeps.
    std::vector<std::tuple<std::string, int, std::vector<uint8_t>>> got;
    for (const Rec& r : written) got.emplace_back(r.name, r.version, r.bytes);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::tuple<std::string, int, std::vector<uint8_t>>>{
                       {"mod_a.rec", 2, loadtest::Bytes(0x22)},
                       {"mod_b.keep", 1, loadtest::Bytes(0x32)},
                       {"mod_gone.rec", 5, {9, 8, 7}}}));
}

TEST_F(LoadTest, LegacyTailBecomesVnmcWithVersionZeroRecords) {
    ProbeRecord rec("mod_a.rec", 2, true, true, true, false);
    Start({{&rec.rec}});
    Block loaded = LegacyLootBlock(0x3C);
    Read(loaded);
    EXPECT_EQ(g_vn_save.loaded_source, VN_SAVE_SOURCE_LEGACY);
    // The old tail has no record for this mod, so it counts as missing, not as newer or
    // unavailable.
    EXPECT_EQ(rec.reg().load, VN_SAVE_RECORD_MISSING);
    rec.Fill(0x22);
    Block out = EmptyBlock();
    ASSERT_EQ(Write(out), 0);
    const std::vector<Rec> written = ReadVnmc(out.data() + kTail, {"mod_a.rec", "vn_economy.loot"});
    ASSERT_EQ(written.size(), 2u);
    for (const Rec& r : written) {
        SCOPED_TRACE(r.name);
        if (r.name == "vn_economy.loot") {
            EXPECT_EQ(r.version, 0);
            ASSERT_EQ(r.bytes.size(), 32u);
            EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.begin() + 4), "VNLT");
            // The fill value 0x3C comes back in the last of the 32 bytes, so the old data was
            // carried to its end and not just its first four letters.
            EXPECT_EQ(r.bytes[31], 0x3C);
        } else {
            EXPECT_EQ(r.name, "mod_a.rec");
            EXPECT_EQ(r.bytes, loadtest::Bytes(0x22));
        }
    }
}

TEST_F(LoadTest, NewGameZeroesTheTail) {
    ProbeRecord off("mod_b.keep", 1, false, false, true, false);
    Start({}, {{&off.rec}}, /*b_on=*/false);
    Block loaded = VnmcBlock({{"mod_b.keep", 1, loadtest::Bytes(0x32)}, {"mod_gone.rec", 1, loadtest::Bytes(1)}});
    Read(loaded);
    ASSERT_EQ(NewGame(), 0);
    // Nothing live, nothing carried: the zeroed tail goes out as it is.
    Block out = VnmcBlock({{"mod_q.stale", 1, loadtest::Bytes(9)}});
    // The block starts with a stale record, so an all-zero tail proves that the save overwrites it
    // even with no record to write.
    ASSERT_EQ(Write(out), 0);
    EXPECT_EQ(TailOf(out), std::vector<uint8_t>(VN_SAVE_TAIL_SIZE, 0));
}

TEST_F(LoadTest, NewerTailLoadedWithoutAdmissionIsWrittenBackWhole) {
    ProbeRecord rec("mod_a.rec", 2, true, true, true, false);
    Start({{&rec.rec}});
    // The record's own version 2 matches the registered one; it is the 3 passed for the tail that
    // makes it newer.
    const std::vector<uint8_t> tail = VnmcTail({{"mod_a.rec", 2, loadtest::Bytes(0x21)}}, 3);
    Block loaded = BlockWithTail(tail);
    EXPECT_EQ(vn_mod_load_admit("/saves/slot_a.mcd", loaded.data()), -1);
    // A path that skips the admission loads it all the same.
    Read(loaded);
    EXPECT_EQ(rec.reg().load, VN_SAVE_RECORD_UNAVAILABLE);
    // The data keeps its default here, unlike the record-level case above, where the newer slot is
    // zero-filled.
    EXPECT_EQ(rec.data[0], kDefault);
    EXPECT_EQ(vn_toast_recorded_count(), 1);
    EXPECT_STREQ(vn_toast_recorded(0), "This save's mod data is from a newer build: kept, but mods start fresh");
    Block out = EmptyBlock();
    ASSERT_EQ(Write(out), 0);
    EXPECT_EQ(TailOf(out), tail);
}

}  // namespace
