// Loading one record at SAVE_READ, on both paths: straight from the block
// (with its mod-log lines) and from a dry run of the same block (silent), and
// which records stay untouched, are released or hold their owner.
#include "load_fixture.h"

namespace {

using namespace loadtest;

// Differs from kDefault (0x11), from zero and from the saved fills, so byte 0 tells apart data
// that was left alone, reset, zero-filled or loaded.
constexpr uint8_t kBefore = 0x99;  // the live data before a load

// One way a saved mod_a.rec can meet the registered version 2 of 8 bytes. The saved_ fields count
// only when saved is true. kept is 1 when the saved bytes could not be used and are held back,
// which also makes the owner unavailable.
struct RecordRow {
    const char* name;
    bool check, upgrade;
    int upgrade_result;
    bool saved;  // the tail holds "mod_a.rec"
    uint16_t saved_version;
    uint8_t saved_size;
    uint8_t saved_fill;
    VnSaveRecordLoad state;
    int kept;
    // When a record is rejected or newer, the direct path runs the reset callback on the live data
    // and leaves 0x11, while the prepared path copies its zero-filled slot and leaves 0.
    uint8_t direct_first;    // data byte 0 after the direct load
    uint8_t prepared_first;  // ... after the prepared one (rejected slots are zero-filled)
    const char* line;        // the direct path's line, "" none
};

// In the upgraded row the callback adds 0x40 to the old byte, so 0x05 becomes 0x45. For a check
// failing after an upgrade the saved byte is 0xBD - 0x40 = 0x7D, which the upgrade turns back into
// kBad. That failure logs the same line as a failing upgrade, not the one for a plain failed
// check. The size must match exactly when the versions are equal, but an upgrade may start from
// another size, here 4 bytes.
const RecordRow kRecordRows[] = {
    {"same version and size", true, true, 0, true, 2, 8, 0x21, VN_SAVE_RECORD_LOADED, 0, 0x21, 0x21, ""},
    {"failing check", true, true, 0, true, 2, 8, kBad, VN_SAVE_RECORD_REJECTED, 1, kDefault, 0,
     "mod_a: save: mod_a.rec didn't pass its checks, reset"},
    {"other size", true, true, 0, true, 2, 6, 0x21, VN_SAVE_RECORD_REJECTED, 1, kDefault, 0,
     "mod_a: save: mod_a.rec v2 (6 bytes) doesn't match v2 (8 bytes), reset"},
    {"newer", true, true, 0, true, 3, 8, 0x21, VN_SAVE_RECORD_NEWER, 1, kDefault, 0,
     "mod_a: save: mod_a.rec is v3, newer than this build's v2: kept as is, mod starts from defaults"},
    {"older, upgraded", true, true, 0, true, 1, 4, 0x05, VN_SAVE_RECORD_UPGRADED, 0, 0x45, 0x45,
     "mod_a: save: mod_a.rec upgraded from v1"},
    {"older without upgrade", true, false, 0, true, 1, 8, 0x21, VN_SAVE_RECORD_REJECTED, 1, kDefault, 0,
     "mod_a: save: mod_a.rec v1 (8 bytes) doesn't match v2 (8 bytes), reset"},
    {"upgrade failing", true, true, 7, true, 1, 4, 0x05, VN_SAVE_RECORD_REJECTED, 1, kDefault, 0,
     "mod_a: save: mod_a.rec v1 couldn't be read, reset"},
    {"check failing after upgrade", true, true, 0, true, 1, 4, kBad - kUpgradeMark, VN_SAVE_RECORD_REJECTED, 1,
     kDefault, 0, "mod_a: save: mod_a.rec v1 couldn't be read, reset"},
    {"no check: any bytes load", false, false, 0, true, 2, 8, kBad, VN_SAVE_RECORD_LOADED, 0, kBad, kBad, ""},
    {"missing entry", true, true, 0, false, 0, 0, 0, VN_SAVE_RECORD_MISSING, 0, kDefault, kDefault, ""},
};

Block RowBlock(const RecordRow& row) {
    std::vector<Rec> recs = {{"mod_a.other", 1, loadtest::Bytes(0x66)}};
    if (row.saved) recs.push_back({"mod_a.rec", row.saved_version, loadtest::Bytes(row.saved_fill, row.saved_size)});
    return VnmcBlock(recs);
}

TEST_F(LoadTest, EachBranchOfLoadingOneRecordOnBothPaths) {
    for (const bool prepared : {false, true}) {
        for (const RecordRow& row : kRecordRows) {
            SCOPED_TRACE(std::string(row.name) + (prepared ? " (prepared)" : " (direct)"));
            ProbeRecord rec("mod_a.rec", 2, row.check, row.upgrade, true, false);
            ProbeRecord other("mod_a.other", 1, false, false, false, false);
            Start({{&rec.rec, &other.rec}});
            // Must follow Start, which clears g_probe and would put the upgrade result back to 0.
            g_probe.upgrade_result = row.upgrade_result;
            rec.Fill(kBefore);
            Block block = RowBlock(row);
            if (prepared) {
                // The dry run succeeds even for the rows whose record is rejected or newer. Such a
                // record is settled in its own slot; only an unreadable tail fails the
                // preparation.
                ASSERT_EQ(vn_save_prepare_load(block.data()), 0);
                EXPECT_EQ(rec.data[0], kBefore) << "the dry run touched the live data";
                EXPECT_TRUE(Lines().empty());
            }
            // With a prepared block the CRC matches and the load takes the results from the slots;
            // otherwise it reads the records straight from the tail.
            Read(block);

            EXPECT_EQ(rec.reg().load, row.state);
            EXPECT_EQ(rec.reg().kept, row.kept);
            EXPECT_EQ(rec.data[0], prepared ? row.prepared_first : row.direct_first);
            EXPECT_EQ(other.data[0], 0x66);
            // A single kept record is enough to hold the whole mod, even though mod_a.other loaded
            // normally.
            EXPECT_EQ(vn_save_owner_available("mod_a"), row.kept ? 0 : 1);
            // A preparation serves one load at most: whichever path was taken, nothing stays
            // prepared for the next.
            EXPECT_EQ(g_vn_save.prepared_valid, 0);
            // The direct path also logs a host line about the tail itself, so only the lines
            // naming mod_a.rec are compared.
            std::vector<std::string> record_lines;
            for (const std::string& l : Lines())
                if (l.find("mod_a.rec") != std::string::npos) record_lines.push_back(l);
            if (prepared || !*row.line)
                EXPECT_TRUE(record_lines.empty()) << record_lines.front();
            else
                EXPECT_EQ(record_lines, std::vector<std::string>{row.line});
            if (row.state == VN_SAVE_RECORD_UPGRADED) {
                // The callback gets the version and size found in the tail, 1 and 4 here, not the
                // registered 2 and 8.
                EXPECT_EQ(g_probe.upgrade_old_version, row.saved_version);
                EXPECT_EQ(g_probe.upgrade_old_size, row.saved_size);
            }
        }
    }
}

// Without a reset callback the two paths agree: the direct one clears the live data itself and the
// prepared one copies a zeroed slot. Checking the first and last of the 8 bytes shows that the
// whole record was covered.
TEST_F(LoadTest, ResetWithoutCallbackZeroFills) {
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "direct");
        ProbeRecord rec("mod_a.rec", 2, true, false, false, false);
        Start({{&rec.rec}});
        rec.Fill(kBefore);
        Block block = VnmcBlock({{"mod_a.rec", 2, loadtest::Bytes(kBad)}});
        if (prepared) {
            ASSERT_EQ(vn_save_prepare_load(block.data()), 0);
        }
        Read(block);
        EXPECT_EQ(rec.reg().load, VN_SAVE_RECORD_REJECTED);
        EXPECT_EQ(rec.data[0], 0);
        EXPECT_EQ(rec.data[7], 0);
    }
}

// Pairs what the host made of the whole tail (source) with what that means for a record it did not
// deliver (state).
struct RecordSourceRow {
    const char* name;
    Block (*block)();
    VnSaveRecordLoad state;
    VnSaveSource source;
};

// A record is MISSING when the tail could be read and did not have it, and UNAVAILABLE when the
// tail was damaged, corrupt, opaque or newer and so cannot prove it absent. The newer row does
// hold a fitting mod_a.rec, but a tail of that format is not searched for records.
const RecordSourceRow kSourceRows[] = {
    {"empty tail", [] { return EmptyBlock(); }, VN_SAVE_RECORD_MISSING, VN_SAVE_SOURCE_EMPTY},
    {"tail of other records", [] { return VnmcBlock({{"mod_x.y", 1, loadtest::Bytes(1)}}); }, VN_SAVE_RECORD_MISSING,
     VN_SAVE_SOURCE_SUPPORTED},
    {"legacy tail", [] { return LegacyLootBlock(3); }, VN_SAVE_RECORD_MISSING, VN_SAVE_SOURCE_LEGACY},
    {"recovered tail", [] { return DamagedBlock({{"mod_x.y", 1, loadtest::Bytes(1)}}); }, VN_SAVE_RECORD_UNAVAILABLE,
     VN_SAVE_SOURCE_RECOVERED},
    {"corrupt tail", [] { return CorruptBlock(); }, VN_SAVE_RECORD_UNAVAILABLE, VN_SAVE_SOURCE_CORRUPT},
    {"opaque tail", [] { return OpaqueBlock(); }, VN_SAVE_RECORD_UNAVAILABLE, VN_SAVE_SOURCE_OPAQUE},
    {"newer tail (foreign)", [] { return NewerBlock({{"mod_a.rec", 2, loadtest::Bytes(0x21)}}); },
     VN_SAVE_RECORD_UNAVAILABLE, VN_SAVE_SOURCE_NEWER},
};

TEST_F(LoadTest, AbsentRecordIsMissingOrUnavailableByWhatTheTailWas) {
    for (const RecordSourceRow& row : kSourceRows) {
        SCOPED_TRACE(row.name);
        ProbeRecord rec("mod_a.rec", 2, true, true, true, false);
        ProbeRecord cond("mod_a.cond", 1, false, false, true, false);
        Start({{&rec.rec}, {&cond.rec}});
        rec.Fill(kBefore);
        cond.Fill(kBefore);
        Block block = row.block();
        Read(block);
        EXPECT_EQ(g_vn_save.loaded_source, row.source);
        EXPECT_EQ(rec.reg().load, row.state);
        EXPECT_EQ(rec.reg().kept, 0);
        EXPECT_EQ(rec.reg().initialized, 1);
        // The plain record starts from its defaults in both states; the difference between them
        // shows only in the conditional one.
        EXPECT_EQ(rec.data[0], kDefault);
        EXPECT_EQ(cond.reg().load, row.state);
        EXPECT_EQ(cond.reg().emitting, 0);
        // A conditional record stays uninitialized after an unavailable tail. These are also the
        // sources after which vn_save_enable_record answers SOURCE_UNAVAILABLE.
        EXPECT_EQ(cond.reg().initialized, row.state == VN_SAVE_RECORD_UNAVAILABLE ? 0 : 1);
        // Nothing was kept for the record, so even an unreadable tail does not hold the mod.
        EXPECT_EQ(vn_save_owner_available("mod_a"), 1);
    }
}

TEST_F(LoadTest, ConditionalRecordsEmitWhatTheTailCarries) {
    struct Row {
        const char* name;
        std::vector<Rec> recs;
        int emitting, initialized, kept;
        VnSaveRecordLoad state;
    };
    // Being carried is what sets emitting, even when the record is rejected or newer. In those two
    // rows initialized stays 0 and kept is 1, since the live data does not stand for what was
    // saved.
    const Row rows[] = {
        {"carried and loaded", {{"mod_a.cond", 1, loadtest::Bytes(0x21)}}, 1, 1, 0, VN_SAVE_RECORD_LOADED},
        {"carried but rejected", {{"mod_a.cond", 1, loadtest::Bytes(kBad)}}, 1, 0, 1, VN_SAVE_RECORD_REJECTED},
        {"carried but newer", {{"mod_a.cond", 2, loadtest::Bytes(0x21)}}, 1, 0, 1, VN_SAVE_RECORD_NEWER},
        {"not carried", {{"mod_x.y", 1, loadtest::Bytes(1)}}, 0, 1, 0, VN_SAVE_RECORD_MISSING},
    };
    for (const bool prepared : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (prepared ? " (prepared)" : " (direct)"));
            ProbeRecord cond("mod_a.cond", 1, true, false, true, false);
            Start({{}, {&cond.rec}});
            // Emitting before the load; the load alone decides.
            ASSERT_EQ(NewGame(), 0);
            // For the row that does not carry the record, the load has to turn this flag back to
            // 0.
            ASSERT_EQ(vn_save_enable_record(&cond.rec), 0);
            Block block = VnmcBlock(row.recs);
            if (prepared) {
                ASSERT_EQ(vn_save_prepare_load(block.data()), 0);
            }
            Read(block);
            EXPECT_EQ(cond.reg().emitting, row.emitting);
            EXPECT_EQ(cond.reg().initialized, row.initialized);
            EXPECT_EQ(cond.reg().kept, row.kept);
            EXPECT_EQ(cond.reg().load, row.state);
        }
    }
}

// Follows one release from load to save. A record of a switched-off mod is loaded if it has a
// release callback, waits until the game is on the free field, is released once, and from then on
// is saved from its live data.
TEST_F(LoadTest, OwnerOffRecordIsReleasedOnlyOnTheFreeField) {
    ProbeRecord rel("mod_b.rel", 1, false, false, true, true);
    ProbeRecord keep("mod_b.keep", 1, false, false, true, false);
    Start({}, {{&rel.rec, &keep.rec}}, /*b_on=*/false);
    rel.Fill(kBefore);
    keep.Fill(kBefore);
    game_.Loaded();
    Block block = VnmcBlock({{"mod_b.rel", 1, loadtest::Bytes(0x31)}, {"mod_b.keep", 1, loadtest::Bytes(0x32)}});
    Read(block);

    EXPECT_EQ(rel.data[0], 0x31);
    EXPECT_EQ(rel.reg().load, VN_SAVE_RECORD_LOADED);
    EXPECT_EQ(rel.reg().released, 1);
    // Loading only notes that a release is due; no callback has run yet.
    EXPECT_EQ(rel.reg().release_due, 1);
    // No release callback: not loaded at all, only carried.
    EXPECT_EQ(keep.data[0], kBefore);
    EXPECT_EQ(keep.reg().load, VN_SAVE_RECORD_NOT_READ);
    EXPECT_EQ(keep.reg().released, 0);

    struct Busy {
        const char* name;
        void (*set)(gamedouble::GameDouble&, bool);
    };
    const Busy busy[] = {
        {"battle", [](gamedouble::GameDouble& g, bool on) { g.Battle(on); }},
        {"menu", [](gamedouble::GameDouble& g, bool on) { g.Menu(on); }},
        {"scene change", [](gamedouble::GameDouble& g, bool on) { g.SceneChange(on); }},
    };
    // Each state is switched on alone and off again before the next, so each must hold back the
    // release by itself. The due flag has to survive these frames or the release would be lost.
    for (const Busy& b : busy) {
        SCOPED_TRACE(b.name);
        b.set(game_, true);
        Frame();
        EXPECT_EQ(g_probe.release_calls, 0);
        EXPECT_EQ(rel.reg().release_due, 1);
        b.set(game_, false);
    }
    // Drops the lines logged by the load, so the comparison below sees the release line alone.
    Mark();
    Frame();
    EXPECT_EQ(g_probe.release_calls, 1);
    EXPECT_EQ(g_probe.released_first, 0x31);
    // The callback runs at lifecycle depth 1, which is why enabling a record from inside it is
    // refused as busy.
    EXPECT_EQ(g_probe.depth_in_release, 1);
    EXPECT_EQ(rel.reg().release_due, 0);
    // The two flags part here: release_due is used up by the callback, while released stays set
    // and marks the live data as the copy to save.
    EXPECT_EQ(rel.reg().released, 1);
    EXPECT_EQ(Lines(), std::vector<std::string>{"mod_b: save: mod_b.rel released (the mod is off)"});
    Frame();
    // The count stays at 1 on a second free frame, so the callback is not repeated.
    EXPECT_EQ(g_probe.release_calls, 1);

    // Released stays live: a save writes its data; the other is carried.
    rel.Fill(0x41);
    Block out = EmptyBlock();
    ASSERT_EQ(Write(out), 0);
    const std::vector<Rec> written = ReadVnmc(out.data() + kTail, {"mod_b.rel", "mod_b.keep"});
    // Both records are written though their owner is off: mod_b.rel from its live 0x41, mod_b.keep
    // from the loaded tail's 0x32 and not from its live 0x99.
    ASSERT_EQ(written.size(), 2u);
    for (const Rec& r : written) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.bytes, loadtest::Bytes(r.name == "mod_b.rel" ? 0x41 : 0x32));
    }
}

// Having a release callback is not enough; the record must also have loaded. In the newer row
// version 2 meets a registered version 1, so there is no loaded data to release.
TEST_F(LoadTest, OwnerOffRecordNotCarriedOrRejectedIsNotReleased) {
    const std::pair<const char*, std::vector<Rec>> rows[] = {
        {"not carried", {{"mod_x.y", 1, loadtest::Bytes(1)}}},
        {"newer", {{"mod_b.rel", 2, loadtest::Bytes(0x31)}}},
    };
    for (const auto& [name, recs] : rows) {
        SCOPED_TRACE(name);
        ProbeRecord rel("mod_b.rel", 1, false, false, true, true);
        Start({}, {{&rel.rec}}, /*b_on=*/false);
        // Puts the game on the free field, so the zero release count below cannot come from a
        // release that is merely waiting.
        game_.Loaded();
        Block block = VnmcBlock(recs);
        Read(block);
        EXPECT_EQ(rel.reg().released, 0);
        EXPECT_EQ(rel.reg().release_due, 0);
        Frame();
        EXPECT_EQ(g_probe.release_calls, 0);
    }
}

TEST_F(LoadTest, KeptRecordHoldsItsOwnerUntilANewGame) {
    ProbeRecord rec("mod_a.rec", 2, true, true, true, false);
    // The last argument adds counting handlers for FRAME, NEW_GAME and SAVE_READ, which show when
    // dispatch skips a held mod.
    ModRecords a{{&rec.rec}, {}, true};
    ModRecords b{{}, {}, true};
    Start(a, b);
    game_.Loaded();
    // Version 3 against the registered 2 makes the record newer, so it is kept and mod_a is held.
    Block block = VnmcBlock({{"mod_a.rec", 3, loadtest::Bytes(0x21)}});
    Read(block);
    EXPECT_EQ(vn_save_owner_available("mod_a"), 0);
    EXPECT_EQ(vn_save_owner_available("mod_b"), 1);
    EXPECT_EQ(vn_save_owner_available(nullptr), 1);
    // The hold takes effect within the same dispatch: the host loads the records first, and by the
    // time the mods' own handlers are reached mod_a is already skipped.
    EXPECT_EQ(g_probe.reads[0], 0) << "a held mod's SAVE_READ handler ran";
    EXPECT_EQ(g_probe.reads[1], 1);
    Frame();
    EXPECT_EQ(g_probe.frames[0], 0);
    EXPECT_EQ(g_probe.frames[1], 1);

    // The new game drops the kept record and so frees the mod. Its handler must still run in this
    // dispatch, or the mod would miss the start of the game it is about to take part in.
    ASSERT_EQ(NewGame(), 0);
    EXPECT_EQ(g_probe.new_games[0], 1) << "NEW_GAME reaches held mods too";
    EXPECT_EQ(vn_save_owner_available("mod_a"), 1);
    Frame();
    // Exactly 1, because the frame dispatched while the mod was held was not counted or made up
    // for later.
    EXPECT_EQ(g_probe.frames[0], 1);
}

TEST_F(LoadTest, PreparedLoadOfAnotherBlockFallsBackToTheDirectPath) {
    ProbeRecord rec("mod_a.rec", 2, true, true, true, false);
    Start({{&rec.rec}});
    Block prepared = VnmcBlock({{"mod_a.rec", 2, loadtest::Bytes(0x21)}});
    ASSERT_EQ(vn_save_prepare_load(prepared.data()), 0);
    EXPECT_EQ(g_vn_save.prepared_valid, 1);
    // The prepared slot holds a loaded result, which must not reach the live data when another
    // block arrives.
    EXPECT_EQ(g_vn_save.prepared_state[rec.slot()], VN_SAVE_RECORD_LOADED);

    // Same tail, another game part: the block's CRC differs.
    Block other = BlockWithTail(VnmcTail({{"mod_a.rec", 3, loadtest::Bytes(0x31)}}), 0x5B);
    // The CRC does not match, so the prepared 0x21 is dropped and this block is read directly. Its
    // version 3 is newer than 2, which leads to the reset value 0x11.
    Read(other);
    EXPECT_EQ(rec.reg().load, VN_SAVE_RECORD_NEWER);
    EXPECT_EQ(rec.data[0], kDefault);
    // The log lines are further proof of the direct path, since a prepared load says nothing about
    // its records.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "host: save: mods' data written by mod API 1, save writer 1; 1 record(s)",
                           "mod_a: save: mod_a.rec is v3, newer than this build's v2: kept as is, mod starts from "
                           "defaults"}));
}

TEST_F(LoadTest, DryRunCallsCallbacksOnItsSlotsAndLeavesTheGameAlone) {
    ProbeRecord rec("mod_a.rec", 2, true, true, true, false);
    ProbeRecord off("mod_b.plain", 1, true, false, true, false);
    Start({{&rec.rec}}, {{&off.rec}}, /*b_on=*/false);
    rec.Fill(kBefore);
    off.Fill(kBefore);
    // mod_a.rec is saved as version 1 with 4 bytes, so it needs the upgrade; mod_b.plain fits, but
    // its owner is off and it has no release callback.
    Block block = VnmcBlock({{"mod_a.rec", 1, loadtest::Bytes(0x05, 4)}, {"mod_b.plain", 1, loadtest::Bytes(0x22)}});
    ASSERT_EQ(vn_save_prepare_load(block.data()), 0);
    EXPECT_EQ(g_vn_save.prepared_state[rec.slot()], VN_SAVE_RECORD_UPGRADED);
    EXPECT_EQ(g_vn_save.prepared[rec.slot()][0], 0x45);
    // ProbeUpgrade writes only byte 0 (0x05 + 0x40 = 0x45), so byte 1 still shows what the slot
    // was filled with beforehand.
    EXPECT_EQ(g_vn_save.prepared[rec.slot()][1], kBefore) << "upgrade starts from the live bytes";
    // An off owner without release: left as the live bytes, state missing.
    EXPECT_EQ(g_vn_save.prepared_state[off.slot()], VN_SAVE_RECORD_MISSING);
    // The saved 0x22 is not taken, so applying this slot would leave the live data as it was.
    EXPECT_EQ(g_vn_save.prepared[off.slot()][0], kBefore);
    EXPECT_EQ(rec.data[0], kBefore);
    // The depth raised around the callbacks is back at 0; if it were not, later calls would find
    // the host busy.
    EXPECT_EQ(g_vn_save.depth, 0);
    EXPECT_EQ(g_vn_save.prepared_crc, Crc(block.data(), block.size()));
    EXPECT_EQ(g_vn_save.loaded_source, VN_SAVE_SOURCE_NOT_READ) << "the dry run carried the tail";
}

TEST_F(LoadTest, DryRunRefusesUnreadableTails) {
    ProbeRecord rec("mod_a.rec", 2, true, true, true, false);
    Start({{&rec.rec}});
    const std::pair<const char*, Block> rows[] = {
        {"corrupt", CorruptBlock()},
        {"newer", NewerBlock({{"mod_a.rec", 2, loadtest::Bytes(1)}})},
        {"damaged", DamagedBlock({{"mod_a.rec", 2, loadtest::Bytes(1)}})},
    };
    for (const auto& [name, block] : rows) {
        SCOPED_TRACE(name);
        // Set by hand so that the refusal has something to clear; otherwise the 0 below could
        // simply be the starting value.
        g_vn_save.prepared_valid = 1;
        EXPECT_EQ(vn_save_prepare_load(block.data()), -1);
        EXPECT_EQ(g_vn_save.prepared_valid, 0);
    }
    EXPECT_EQ(vn_save_prepare_load(nullptr), -1);
    // The newer and damaged tails both carry mod_a.rec, so a count of zero shows that the tail is
    // refused as a whole before any record is tried.
    EXPECT_EQ(g_probe.check_calls, 0);
}

}  // namespace
