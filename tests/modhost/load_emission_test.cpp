// Switching conditional records on and off, and the new game's reset.
#include "load_fixture.h"

namespace {

using namespace loadtest;

// Covers when a conditional record enters and leaves the saves. It is emitted once it is enabled
// or once a load finds it in the tail, while a plain record is emitted without being asked for.
// cond_ is the one member with a check, so a saved byte of kBad gets it rejected. unregistered_ is
// never passed to Start and stands for a record the host does not know.
class EmissionTest : public LoadTest {
protected:
    // mod_a: an unconditional record and a conditional one; mod_b (off): one
    // of each as well.
    void StartFour() {
        // Although mod_b is off, its records are still registered, so the tests can look up their
        // registrations and compare an inactive owner with an active one.
        Start({{&plain_.rec}, {&cond_.rec}}, {{&off_plain_.rec}, {&off_cond_.rec}}, /*b_on=*/false);
    }
    ProbeRecord plain_{"mod_a.plain", 1, false, false, true, false};
    ProbeRecord cond_{"mod_a.cond", 1, true, false, true, false};
    ProbeRecord off_plain_{"mod_b.plain", 1, false, false, true, false};
    ProbeRecord off_cond_{"mod_b.cond", 1, false, false, true, false};
    ProbeRecord unregistered_{"mod_a.never", 1, false, false, true, false};
};

using Call = int (*)(const VnSaveRecord*);

TEST_F(EmissionTest, RefusalsComeInTheWrittenOrder) {
    StartFour();
    // The new game gives the host a known source. Without it, enabling would be refused as
    // SOURCE_UNAVAILABLE, as NotInitializedBeforeAnyGame shows, and could mask the refusals tested
    // here.
    ASSERT_EQ(NewGame(), 0);
    for (const auto& [what, call] : {std::pair<const char*, Call>{"enable", vn_save_enable_record},
                                     std::pair<const char*, Call>{"retire", vn_save_retire_record}}) {
        SCOPED_TRACE(what);
        // NULL before busy.
        ASSERT_EQ(vn_save_begin_write(), 0);
        // An open write makes the host busy, yet NULL still answers BAD_ARGUMENT, so the argument
        // is tested first.
        EXPECT_EQ(call(nullptr), VN_SAVE_EMISSION_BAD_ARGUMENT);
        // Busy before everything about the record.
        EXPECT_EQ(call(&unregistered_.rec), VN_SAVE_EMISSION_BUSY);
        EXPECT_EQ(call(&plain_.rec), VN_SAVE_EMISSION_BUSY);
        EXPECT_EQ(call(&cond_.rec), VN_SAVE_EMISSION_BUSY);
        // Ends the busy state; without this the calls below would all answer BUSY.
        vn_save_abort_write();
        // The same record answered BUSY a moment ago. That it now gets BAD_ARGUMENT shows that
        // registration is looked up only after the busy test.
        EXPECT_EQ(call(&unregistered_.rec), VN_SAVE_EMISSION_BAD_ARGUMENT);
        // Not conditional before the owner's activity.
        EXPECT_EQ(call(&off_plain_.rec), VN_SAVE_EMISSION_NOT_CONDITIONAL);
        // off_plain_ breaks two rules, being plain and having an inactive owner, and its answer
        // names the first. off_cond_ breaks only the second, so it gets as far as INACTIVE.
        EXPECT_EQ(call(&off_cond_.rec), VN_SAVE_EMISSION_INACTIVE);
        EXPECT_EQ(off_cond_.reg().emitting, 0);
    }
}

TEST_F(EmissionTest, BusyInsideALifecycleCallback) {
    ProbeRecord rel("mod_b.rel", 1, false, false, true, true);
    Start({{}, {&cond_.rec}}, {{&rel.rec}}, /*b_on=*/false);
    game_.Loaded();
    Block block = VnmcBlock({{"mod_b.rel", 1, loadtest::Bytes(0x31)}});
    // The load takes the record of the switched-off mod_b and marks its release as due. The
    // callback itself waits for a FRAME on the free field, which is why game_.Loaded() comes
    // first.
    Read(block);
    // The release callback asks to enable a record: refused as busy.
    g_probe.enable_target = &cond_.rec;
    Frame();
    ASSERT_EQ(g_probe.release_calls, 1);
    EXPECT_EQ(g_probe.enable_in_release, VN_SAVE_EMISSION_BUSY);
    // The same request succeeds once the frame is over: the tail was readable and did not carry
    // mod_a.cond, so only the running callback stood in the way.
    EXPECT_EQ(vn_save_enable_record(&cond_.rec), VN_SAVE_EMISSION_OK);
}

// The block is built by a function pointer, so the static table can hold captureless lambdas and
// each row makes its bytes when it runs. enable is the answer expected from vn_save_enable_record
// after the load.
struct SourceRow {
    const char* name;
    Block (*block)();
    int enable;
};

// The answer is OK when the tail was read whole and the record was either absent or loaded. A tail
// that was damaged, corrupt, opaque or newer refuses, whether or not it held the record, and so
// does a record that was itself rejected or newer.
const SourceRow kEnableAfterLoad[] = {
    // The edge: a tail that does not carry the record lets it start.
    {"tail without it", [] { return VnmcBlock({{"mod_x.y", 1, loadtest::Bytes(1)}}); }, VN_SAVE_EMISSION_OK},
    {"empty tail", [] { return EmptyBlock(); }, VN_SAVE_EMISSION_OK},
    {"legacy tail", [] { return LegacyLootBlock(2); }, VN_SAVE_EMISSION_OK},
    {"tail carrying it", [] { return VnmcBlock({{"mod_a.cond", 1, loadtest::Bytes(0x21)}}); }, VN_SAVE_EMISSION_OK},
    // Loaded fine from a recovered tail: the source test refuses it.
    {"recovered tail carrying it", [] { return DamagedBlock({{"mod_a.cond", 1, loadtest::Bytes(0x21)}}); },
     VN_SAVE_EMISSION_SOURCE_UNAVAILABLE},
    {"damaged tail without it", [] { return DamagedBlock({{"mod_x.y", 1, loadtest::Bytes(1)}}); },
     VN_SAVE_EMISSION_SOURCE_UNAVAILABLE},
    {"corrupt tail", [] { return CorruptBlock(); }, VN_SAVE_EMISSION_SOURCE_UNAVAILABLE},
    {"opaque tail", [] { return OpaqueBlock(); }, VN_SAVE_EMISSION_SOURCE_UNAVAILABLE},
    {"newer tail", [] { return NewerBlock({{"mod_a.cond", 1, loadtest::Bytes(0x21)}}); }, VN_SAVE_EMISSION_SOURCE_UNAVAILABLE},
    {"rejected by its check", [] { return VnmcBlock({{"mod_a.cond", 1, loadtest::Bytes(kBad)}}); },
     VN_SAVE_EMISSION_SOURCE_UNAVAILABLE},
    {"newer record", [] { return VnmcBlock({{"mod_a.cond", 2, loadtest::Bytes(0x21)}}); }, VN_SAVE_EMISSION_SOURCE_UNAVAILABLE},
};

TEST_F(EmissionTest, EnableAfterALoadDependsOnWhatWasLoaded) {
    for (const SourceRow& row : kEnableAfterLoad) {
        SCOPED_TRACE(row.name);
        // Restarting the host for each row keeps the source and the emitting flag of the previous
        // load from deciding this one.
        StartFour();
        Block block = row.block();
        Read(block);
        EXPECT_EQ(vn_save_enable_record(&cond_.rec), row.enable);
        if (row.enable == VN_SAVE_EMISSION_OK) {
            // In the row whose tail carries the record the load has already set this flag, so
            // enabling an emitting record is accepted and changes nothing.
            EXPECT_EQ(cond_.reg().emitting, 1);
        }
    }
}

TEST_F(EmissionTest, NotInitializedBeforeAnyGame) {
    StartFour();
    // No load or new game has happened yet, so there is no source to judge the record by, and
    // enabling it is refused.
    EXPECT_EQ(vn_save_enable_record(&cond_.rec), VN_SAVE_EMISSION_SOURCE_UNAVAILABLE);
    ASSERT_EQ(NewGame(), 0);
    EXPECT_EQ(vn_save_enable_record(&cond_.rec), VN_SAVE_EMISSION_OK);
}

TEST_F(EmissionTest, EnableRefusedWhenTheSaveWouldOverflow) {
    static uint8_t big_data[712];
    VnSaveRecord big{"mod_a.big", 1, big_data, 712, nullptr, nullptr, nullptr, nullptr};
    // 20 + 712 + 12 = 744: the unconditional record alone fills the tail.
    Start({{&big}, {&cond_.rec}});
    ASSERT_EQ(NewGame(), 0);
    // mod_a.cond would need 12 header bytes and 8 data bytes more, 764 in all against the 744 of
    // the linear view. The refusal leaves the record switched off.
    EXPECT_EQ(vn_save_enable_record(&cond_.rec), VN_SAVE_EMISSION_CAPACITY);
    EXPECT_EQ(cond_.reg().emitting, 0);
}

TEST_F(EmissionTest, EnabledRecordIsWrittenAndRetiredOneIsDroppedForGood) {
    StartFour();
    Block loaded = VnmcBlock({{"mod_a.cond", 1, loadtest::Bytes(0x21)}, {"mod_a.plain", 1, loadtest::Bytes(0x22)}});
    Read(loaded);
    // Nobody enabled the record; finding it in the loaded tail was enough.
    ASSERT_EQ(cond_.reg().emitting, 1);
    const std::vector<std::string> names = {"mod_a.cond", "mod_a.plain"};

    // 0x23 differs from the loaded 0x21, so the last save can show whether it wrote the live data
    // or the copy from the loaded tail.
    cond_.Fill(0x23);
    Block first = EmptyBlock();
    ASSERT_EQ(Write(first), 0);
    std::vector<Rec> written = ReadVnmc(first.data() + kTail, names);
    ASSERT_EQ(written.size(), 2u);

    ASSERT_EQ(vn_save_retire_record(&cond_.rec), 0);
    EXPECT_EQ(cond_.reg().emitting, 0);
    Block second = EmptyBlock();
    ASSERT_EQ(Write(second), 0);
    written = ReadVnmc(second.data() + kTail, names);
    // The loaded tail held mod_a.cond as well, but after retiring it that copy is not carried into
    // the save either.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].name, "mod_a.plain");

    // Enabled again: written from the live data.
    ASSERT_EQ(vn_save_enable_record(&cond_.rec), 0);
    Block third = EmptyBlock();
    ASSERT_EQ(Write(third), 0);
    written = ReadVnmc(third.data() + kTail, names);
    ASSERT_EQ(written.size(), 2u);
    for (const Rec& r : written)
        if (r.name == "mod_a.cond") {
            EXPECT_EQ(r.bytes, loadtest::Bytes(0x23));
        }
}

TEST_F(EmissionTest, NewGameResetsEverything) {
    StartFour();
    plain_.Fill(0x99);
    off_plain_.Fill(0x77);
    // A load that keeps one record and carries a stranger.
    Block loaded = VnmcBlock({{"mod_a.cond", 1, loadtest::Bytes(0x21)},
                              {"mod_a.plain", 2, loadtest::Bytes(0x22)},
                              {"mod_b.plain", 1, loadtest::Bytes(0x24)},
                              {"mod_z.gone", 1, loadtest::Bytes(0x25)}});
    // Leaves one of each kind of leftover: mod_a.plain is newer than its build and kept,
    // mod_a.cond is loaded and emitting, mod_b.plain is only carried because its owner is off, and
    // mod_z.gone belongs to no registration.
    Read(loaded);
    ASSERT_EQ(plain_.reg().kept, 1);
    ASSERT_EQ(cond_.reg().emitting, 1);
    // The load has already reset the newer mod_a.plain, so the count is cleared to leave only the
    // new game's own calls.
    g_probe.reset_calls = 0;

    ASSERT_EQ(NewGame(), 0);
    EXPECT_EQ(g_vn_save.loaded_source, VN_SAVE_SOURCE_NEW_GAME);
    EXPECT_EQ(g_vn_save.carried_source, VN_SAVE_SOURCE_NEW_GAME);
    EXPECT_EQ(g_vn_save.carried_count, 0);
    EXPECT_EQ(g_vn_save.foreign, 0);
    EXPECT_EQ(std::count(g_vn_save.tail, g_vn_save.tail + VN_SAVE_TAIL_SIZE, 0), VN_SAVE_TAIL_SIZE);
    for (const ProbeRecord* r : {&plain_, &cond_, &off_plain_, &off_cond_}) {
        SCOPED_TRACE(r->rec.name);
        // Index 4 is the letter after "mod_", so 'a' marks the two records whose owner is on.
        const bool active = r->rec.name[4] == 'a';
        const bool conditional = r == &cond_ || r == &off_cond_;
        EXPECT_EQ(r->reg().kept, 0);
        EXPECT_EQ(r->reg().released, 0);
        EXPECT_EQ(r->reg().release_due, 0);
        EXPECT_EQ(r->reg().load, VN_SAVE_RECORD_NOT_READ);
        // The flag depends on the kind of record alone: off_plain_ gets 1 too, although its owner
        // is off.
        EXPECT_EQ(r->reg().emitting, conditional ? 0 : 1);
        EXPECT_EQ(r->reg().initialized, active ? 1 : 0);
    }
    EXPECT_EQ(plain_.data[0], kDefault);
    EXPECT_EQ(cond_.data[0], kDefault);
    EXPECT_EQ(off_plain_.data[0], 0x77) << "an off owner's record is not reset";
    // One call each for plain_ and cond_; the two records of mod_b are skipped.
    EXPECT_EQ(g_probe.reset_calls, 2);
    EXPECT_EQ(vn_save_owner_available("mod_a"), 1);

    // The next save holds the live unconditional record only.
    plain_.Fill(0x31);
    // The output block starts with a foreign record in its tail, so the save must replace the old
    // tail and not add to it.
    Block out = VnmcBlock({{"mod_q.stale", 1, loadtest::Bytes(9)}});
    ASSERT_EQ(Write(out), 0);
    const std::vector<Rec> written = ReadVnmc(out.data() + kTail, {"mod_a.plain"});
    // off_plain_ is marked as emitting but is absent: its owner is off, and the new game dropped
    // the carried copy.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].name, "mod_a.plain");
    EXPECT_EQ(written[0].bytes, loadtest::Bytes(0x31));
}

}  // namespace
