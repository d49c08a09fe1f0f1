// Recovery snapshots and the mods' save data in crash reports, on the real
// host: the snapshot's tail, link and checksum against zlib, the crash tail's
// description (whole and cut short), and reading or patching one record of
// a card block's tail.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ext_fixture.h"
#include "host/vn_recovery.h"
#include "host/vn_save_state.h"

namespace recoverytest {
namespace {

using exttest::Bytes;
using loadtest::Rec;

// The top byte is cast before its shift, because a byte of 0x80 or more moved up 24 places would
// land in the sign bit of an int. The bytes 8C 1B 00 00 read as 0x1B8C, which is 7052.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Zero-padded and upper-case, so 0x2A gives "0000002A". The report prints record hashes in this
// form, and the tool prints its checksum the same way.
std::string Hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

class RecoveryTest : public exttest::ExtTest {
protected:
    // The recovery state is reset after the base set-up because one test reads the description
    // before it takes a tail; a tail left by an earlier test would change that text.
    void SetUp() override {
        exttest::ExtTest::SetUp();
        vn_recovery_reset_for_test();
    }
    // Returns exactly the bytes the describer counted in used, which leaves out the terminator: a
    // size of 64 can give at most 63 characters. The '#' filling makes a byte that was counted but
    // not written show up in the comparison. Size 0 passes a null buffer and gives an empty
    // string.
    static std::string Describe(size_t size = 4096) {
        std::string out(size, '#');
        size_t used = 0;
        EXPECT_EQ(vn_save_crash_describe(size ? out.data() : nullptr, size, &used), 0);
        return size ? std::string(out.c_str(), used) : std::string();
    }
    // Loads a card whose tail holds recs, as the card flow does.
    void LoadRecords(const std::vector<Rec>& recs) {
        // A failed ASSERT here leaves this helper but not the test that called it.
        Bytes block = loadtest::VnmcBlock(recs);
        ASSERT_EQ(LoadBlock("SLOT-R", block), 0);
    }
};

TEST_F(RecoveryTest, TheSnapshotHoldsTheTailLinksItsCompanionBytesAndIsSealed) {
    exttest::TestSection* section = Add("mod_a/state", 1, 300);
    Start();
    section->Fill(0x42);
    ASSERT_EQ(vn_extension_enable(&section->sec), VN_REG_OK);
    const Bytes native = exttest::Pattern(7052, 3);
    static VnModRecoverySnapshot snap;
    ASSERT_EQ(vn_mod_snapshot_recovery(native.data(), 7052, &snap), 0);
    EXPECT_EQ(snap.version, 1u);
    // The companion carries the 300 section bytes plus framing of its own, so its size has to be
    // greater than 300.
    ASSERT_GT(snap.companion_size, 300u);
    // The card is 8192 bytes and its tail starts at 7312, leaving 880 bytes for mod records. The
    // game's own part must stay zero because the native bytes are passed in separately.
    for (uint32_t i = 0; i < 7312; ++i) ASSERT_EQ(snap.card[i], 0) << "only the tail is filled: byte " << i;
    // The link record ties the tail to its companion: the companion's size is at offset 8 and its
    // CRC at offset 12, both little-endian.
    const Bytes link = exttest::LinkOf(snap.card);
    ASSERT_EQ(link.size(), 20u);
    EXPECT_EQ(Le32(link.data() + 8), snap.companion_size);
    EXPECT_EQ(Le32(link.data() + 12), static_cast<uint32_t>(::crc32(0, snap.companion, snap.companion_size)));

    // The checksum starts with this 20-byte header: the four letters, a little-endian 1, then the
    // native, tail and companion sizes. Binding the sizes means that bytes moved from one part to
    // the next change the result.
    uint8_t header[20] = {'V', 'N', 'C', 'R', 1, 0, 0, 0};
    loadtest::Put32(header + 8, 7052);
    loadtest::Put32(header + 12, 880);
    loadtest::Put32(header + 16, snap.companion_size);
    // zlib continues from the value passed in, so the four calls equal one CRC over header, native
    // data, tail and companion laid end to end. The order matters.
    uLong crc = ::crc32(0, header, sizeof header);
    crc = ::crc32(crc, native.data(), 7052);
    crc = ::crc32(crc, snap.card + 7312, 880);
    crc = ::crc32(crc, snap.companion, snap.companion_size);
    EXPECT_EQ(snap.checksum, static_cast<uint32_t>(crc));
    // And as the independent model computes it.
    exttest::WriteFile(dir_ / "native.bin", native);
    exttest::WriteFile(dir_ / "tail.bin", Bytes(snap.card + 7312, snap.card + 8192));
    exttest::WriteFile(dir_ / "companion.bin", Bytes(snap.companion, snap.companion + snap.companion_size));
    std::string tool;
    ASSERT_TRUE(testcmd::SourceTool("tools/vn_checkpoint.py", &tool));
    const testcmd::Outcome o = testcmd::Run(std::string(testcmd::kPython) + " " + testcmd::Quote(tool) +
                                            " snapshot-crc --native " + testcmd::Quote(dir_ / "native.bin") +
                                            " --tail " + testcmd::Quote(dir_ / "tail.bin") + " --companion " +
                                            testcmd::Quote(dir_ / "companion.bin"));
    ASSERT_TRUE(testcmd::Succeeded(o));
    // Comparing the first eight characters ignores whatever the tool prints after the checksum,
    // such as a line end.
    EXPECT_EQ(o.output.substr(0, 8), Hex8(snap.checksum));

    // The native part must be exactly 7052 bytes. These refused calls must also leave the
    // description of the earlier snapshot in place, as the check after them shows.
    EXPECT_EQ(vn_mod_snapshot_recovery(native.data(), 7051, &snap), -1);
    EXPECT_EQ(vn_mod_snapshot_recovery(nullptr, 7052, &snap), -1);
    // What the crash report describes is the tail of that snapshot.
    EXPECT_NE(Describe().find(Hex8(loadtest::Fnv("vn_host.extlink")) + " vn_host.extlink v1, 20 bytes, live"),
              std::string::npos)
        << Describe();
}

TEST_F(RecoveryTest, WithoutCompanionSectionsTheSnapshotHasNoLinkAndTheTailPassesThrough) {
    Start();
    const Bytes native(7052, 0);
    static VnModRecoverySnapshot snap;
    // Having no companion is a success and not an error: the size is 0 and no link record is
    // written.
    ASSERT_EQ(vn_mod_snapshot_recovery(native.data(), 7052, &snap), 0);
    EXPECT_EQ(snap.companion_size, 0u);
    EXPECT_TRUE(exttest::LinkOf(snap.card).empty());
    EXPECT_EQ(Describe(), "No mod records; original save tail preserved.\r\n");
}

TEST_F(RecoveryTest, DescribesEveryRecordByItsOrigin) {
    Start();
    LoadRecords({{"vn_qol.sort", 1, Bytes(40, 5)}, {"nobody.knows", 3, Bytes(4, 6)}});
    Bytes block(8192, 0);
    // Taking the tail is what gives the describer something to report. The copy in block is not
    // looked at here.
    ASSERT_EQ(vn_mod_snapshot_save_tail(block.data()), 0);
    const std::string sort = Hex8(loadtest::Fnv("vn_qol.sort")) + " vn_qol.sort v1, 40 bytes, carried: mod not in "
                                                                   "this build\r\n";
    const std::string unknown = Hex8(loadtest::Fnv("nobody.knows")) + " (unknown) v3, 4 bytes, carried from the "
                                                                       "loaded save\r\n";
    // Records are listed in ascending order of their name hash, so the expected order is computed
    // and not assumed. The 88 bytes are more than the 40 + 4 of payload because record overhead is
    // counted too.
    const bool sort_first = loadtest::Fnv("vn_qol.sort") < loadtest::Fnv("nobody.knows");
    const std::string expected = "2 record(s), 88 of 744 bytes, writer mod API 1 / save writer 1\r\n"
                                 "  loaded save: written by mod API 1 / save writer 1\r\n  " +
                                 (sort_first ? sort + "  " + unknown : unknown + "  " + sort);
    EXPECT_EQ(Describe(), expected);
    // Cut to the room left, never past size - 1, nothing at all for size 0.
    EXPECT_EQ(Describe(64), expected.substr(0, 63));
    // One byte has room for the terminator alone.
    EXPECT_EQ(Describe(1), "");
    char untouched[4] = {'x', 'y', 'z', '\0'};
    size_t used = 0;
    EXPECT_EQ(vn_save_crash_describe(untouched, 0, &used), 0);
    EXPECT_STREQ(untouched, "xyz");
    // With used already equal to the size there is no room even for a terminator, so both the
    // buffer and the count must stay as they are.
    used = 3;
    EXPECT_EQ(vn_save_crash_describe(untouched, 3, &used), 0);
    EXPECT_EQ(used, 3u);
    EXPECT_STREQ(untouched, "xyz") << "used at size: nothing written";
}

TEST_F(RecoveryTest, DescribesATailThatWasNotTakenOrIsNewer) {
    Start();
    EXPECT_EQ(Describe(), "Not taken: save admission refused; no partial mod tail was published.\r\n");
    Bytes block(8192, 0);
    // Stands in for a save that is being written. The flag is global, so it is cleared right after
    // the call; otherwise the later attempt in this test would be refused as well.
    g_vn_save.write_in_progress = 1;
    EXPECT_EQ(vn_save_try_crash_tail(block.data()), -3);
    g_vn_save.write_in_progress = 0;
    EXPECT_EQ(Describe(), "Not taken: save admission refused; no partial mod tail was published.\r\n");
    Bytes newer = loadtest::NewerBlock({{"mod_a.x", 1, Bytes(4, 1)}});
    // The block reaches the host through the save-read hook, and the next crash tail must then
    // repeat its 880 bytes unchanged.
    vn_hook_dispatch(VN_HOOK_SAVE_READ, newer.data());
    ASSERT_EQ(vn_save_try_crash_tail(block.data()), 0);
    EXPECT_EQ(0, std::memcmp(block.data() + 7312, newer.data() + 7312, 880)) << "carried as it is";
    EXPECT_EQ(Describe(), "format 2 from a newer build, kept as it is (mods run from their defaults).\r\n");
    EXPECT_EQ(vn_save_try_crash_tail(nullptr), -1);
}

TEST_F(RecoveryTest, PeekAndPatchOneRecord) {
    Start();
    Bytes block = loadtest::VnmcBlock({{"mod_a.x", 2, {1, 2, 3, 4}}, {"mod_a.y", 1, Bytes(10, 9)}});
    uint8_t out[16] = {};
    uint32_t version = 0, size = 0;
    // Peek returns 1 for a record found, 0 for an absent one and -1 for a bad argument, a damaged
    // tail or a payload larger than the buffer. The version and size outputs may be null.
    EXPECT_EQ(vn_save_peek(block.data(), "mod_a.x", &version, out, sizeof out, &size), 1);
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(vn_save_peek(block.data(), "mod_a.x", nullptr, out, 3, nullptr), -1) << "larger than capacity";
    EXPECT_EQ(vn_save_peek(block.data(), "mod_a.z", nullptr, out, sizeof out, nullptr), 0);
    EXPECT_EQ(vn_save_peek(block.data(), nullptr, nullptr, out, sizeof out, nullptr), -1);

    const uint8_t fresh[4] = {7, 7, 7, 7};
    // A copy of tail bytes 512 to 647, taken before any patch, to prove at the end that patching a
    // record leaves this range alone.
    const Bytes window(block.begin() + 7312 + 512, block.begin() + 7312 + 648);
    // Name, version and size must all match the stored record. A patch replaces payload bytes in
    // place and can neither add, resize nor convert a record.
    EXPECT_EQ(vn_save_recovery_patch(block.data(), "mod_a.x", 1, fresh, 4), -1) << "version differs";
    EXPECT_EQ(vn_save_recovery_patch(block.data(), "mod_a.x", 2, fresh, 3), -1) << "size differs";
    EXPECT_EQ(vn_save_recovery_patch(block.data(), "mod_a.z", 2, fresh, 4), -1) << "absent";
    ASSERT_EQ(vn_save_recovery_patch(block.data(), "mod_a.x", 2, fresh, 4), 0);
    // The independent reader finds the new bytes under intact CRCs.
    const std::vector<Rec> recs = loadtest::ReadVnmc(block.data() + 7312, {"mod_a.x", "mod_a.y"});
    ASSERT_EQ(recs.size(), 2u);
    for (const Rec& r : recs)
        EXPECT_EQ(r.bytes, r.name == "mod_a.x" ? Bytes(4, 7) : Bytes(10, 9)) << r.name;
    VnSaveInfo info{};
    // The host's own parser must still count two records and report no damage.
    EXPECT_EQ(vn_save_parse_tail(block.data() + 7312, nullptr, nullptr, &info), 2);
    EXPECT_EQ(info.damaged, 0);
    EXPECT_EQ(Bytes(block.begin() + 7312 + 512, block.begin() + 7312 + 648), window);

    // Damage gives -1 even though the name and version match, so a caller can tell it from an
    // absent record, which peeks as 0.
    Bytes damaged = loadtest::DamagedBlock({{"mod_a.x", 2, {1, 2, 3, 4}}});
    EXPECT_EQ(vn_save_recovery_patch(damaged.data(), "mod_a.x", 2, fresh, 4), -1);
    EXPECT_EQ(vn_save_peek(damaged.data(), "mod_a.x", nullptr, out, sizeof out, nullptr), -1);
    Bytes legacy = loadtest::LegacyLootBlock(3);
    EXPECT_EQ(vn_save_recovery_patch(legacy.data(), "vn_economy.loot", 0, fresh, 4), -1) << "not a VNMC tail";
}

}  // namespace
}  // namespace recoverytest
