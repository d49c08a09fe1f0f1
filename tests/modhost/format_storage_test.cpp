// The save storage's registry and write side with the host started on test
// mods: refusals with their exact lines, what a save writes into the block,
// refused saves that leave the block alone, and SAVE_WRITE through the real
// dispatch.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file_text.h"
#include "format_tail_builder.h"
#include "game_double.h"
#include "host/ui/vn_toast_testing.h"
#include "host/vn_hook_steps.h"
#include "host/vn_hooks.h"
#include "host/vn_hooks_testing.h"
#include "host/vn_host.h"
#include "host/vn_save.h"
#include "host/vn_save_state.h"
#include "scratch_dir.h"

namespace formatstoragetest {
namespace {

using namespace formattail;
using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;

using Block = std::array<uint8_t, VN_SAVE_BLOCK_SIZE>;

// A record with static-lifetime name and data, as a mod declares one.
struct Rec {
    // The record points into these two members, so they are declared before it and must not be
    // changed or resized afterwards.
    std::string name;
    std::vector<uint8_t> data;
    VnSaveRecord record{};
    // The record takes raw pointers from name and data. Copying or moving a Rec could leave its
    // record pointing into the old object, so the tests that build many of them hold each in a
    // unique_ptr.
    Rec(std::string n, uint32_t size, uint32_t version = 1, uint8_t seed = 0) : name(std::move(n)), data(Fill(size, seed)) {
        record = VnSaveRecord{name.c_str(), version, data.data(), size, nullptr, nullptr, nullptr, nullptr};
    }
};

// Start runs the host's init, which calls the in_init of the mods that are on, and the
// registrations happen there. The tests then drive the save calls directly or through the
// dispatch, and check g_vn_save, the block, the log file and the recorded toasts. The registry,
// hooks and toasts are global, so they are cleared on both sides of each test.
class SaveStorage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        vn_save_reset_state();
        vn_toast_recorded_clear();
        vn_hooks_reset();
    }
    // Host operations replaced by a test go back first, so a test that stops early cannot hand its
    // failing stage to the next one.
    void TearDown() override {
        vn_hooks_set_host_ops(nullptr);
        table_.reset();
        vn_hooks_reset();
        vn_save_reset_state();
        vn_toast_recorded_clear();
    }
    // Starts the host headless on `mods` (all on unless told otherwise).
    void Start(std::vector<TestMod> mods, const Toggles& toggles = Toggles().AllMods(true)) {
        // The host receives a plain pointer to the table, so the member keeps it alive after Start
        // returns.
        table_ = std::make_unique<TestModTable>(std::move(mods));
        gamedouble::ResetHost(table_.get(), toggles, dir_.path());
        const std::string prefs = dir_ / "options.toml";
        // The path pointer belongs to the local string above and is valid only until Start
        // returns.
        const VnHookInit init{0, prefs.c_str()};
        // A failed assertion here leaves only Start; the calling test goes on and fails on its own
        // checks.
        ASSERT_EQ(vn_host_init(&init), 0);
    }
    // A mod whose init registers `records` (conditional ones with `cond`).
    static TestMod Registering(const char* id, std::vector<const VnSaveRecord*> records, std::vector<int>* results,
                               bool cond = false) {
        TestMod m = MakeMod(id, id);
        // The lambda copies the list but not what it points to: the records and the results vector
        // must still exist when the host runs the init. Results are appended in call order, so two
        // mods may share one vector.
        m.in_init = [records, results, cond] {
            for (const VnSaveRecord* r : records)
                results->push_back(cond ? vn_save_register_conditional(r) : vn_save_register(r));
        };
        return m;
    }
    std::string ModLog() const { return testenv::ReadText(dir_ / "vn_mods.log"); }
    // The newline is part of the search, so the text must match up to the end of the line; a
    // longer line that merely begins the same way does not pass.
    void ExpectLine(const std::string& line) const {
        EXPECT_NE(ModLog().find(line + "\n"), std::string::npos) << "missing: " << line << "\nlog:\n" << ModLog();
    }
    static std::vector<std::string> Toasts() {
        // Reads back at most eight entries, from the highest index down to 0. With nothing
        // recorded the loop starts at -1 and the list stays empty.
        std::vector<std::string> out;
        const int n = vn_toast_recorded_count();
        for (int i = std::min(n, 8) - 1; i >= 0; --i) out.push_back(vn_toast_recorded(i));
        return out;
    }
    // Offsets such as 512 in these tests count from the start of the tail, not from the start of
    // the block.
    static uint8_t* TailOf(Block& b) { return b.data() + VN_SAVE_TAIL_OFFSET; }

    testenv::ScratchDir dir_{"vn-format"};
    std::unique_ptr<TestModTable> table_;
};

// ---- Registration --------------------------------------------------------

TEST_F(SaveStorage, BudgetFitsExactlyAndRefusesOneByteMore) {
    // The lines follow from the cost of a tail: 20 bytes once, plus 12 and the data size for each
    // record. One record of 712 makes 20 + 12 + 712 = 744, the full budget. In the last row two
    // records use 20 + 312 + 212 = 544, and a third of 189 would need 201 more, giving 745.
    struct Row {
        const char* name;
        std::vector<uint32_t> sizes;
        std::vector<int> results;
        const char* line;  // the refusal, or null
    };
    const Row rows[] = {
        {"one record of 712", {712, 1}, {0, -1}, "vn_owner: save: no room for vn_owner.r1 (1 bytes; 744 of 744 in use), not registered"},
        {"three making 744", {300, 200, 188, 1}, {0, 0, 0, -1},
         "vn_owner: save: no room for vn_owner.r3 (1 bytes; 744 of 744 in use), not registered"},
        {"one byte more", {300, 200, 189}, {0, 0, -1},
         "vn_owner: save: no room for vn_owner.r2 (189 bytes; 544 of 744 in use), not registered"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vn_save_reset_state();
        std::vector<std::unique_ptr<Rec>> recs;
        std::vector<const VnSaveRecord*> ptrs;
        // The vector may move its unique_ptrs as it grows, but each Rec stays where it is, so the
        // record pointers collected here remain valid.
        for (size_t i = 0; i < row.sizes.size(); ++i) {
            recs.push_back(std::make_unique<Rec>("vn_owner.r" + std::to_string(i), row.sizes[i]));
            ptrs.push_back(&recs.back()->record);
        }
        std::vector<int> results;
        Start({Registering("vn_owner", ptrs, &results)});
        EXPECT_EQ(results, row.results);
        ExpectLine(row.line);
        // A conditional record is not charged: it still registers.
        Rec cond("host.cond", 712);
        EXPECT_EQ(vn_save_register_conditional(&cond.record), 0);
        // The mods in the table hold pointers to this row's records and results, so the table goes
        // before they do.
        table_.reset();
    }
}

TEST_F(SaveStorage, BadRecordsAreRefusedAndEdgeValuesAccepted) {
    static uint8_t data[712];
    struct Row {
        const char* label;
        VnSaveRecord rec;
        int result;
    };
    // The smallest valid record. Each refused row changes a single field of a copy, so its refusal
    // has one possible cause.
    const VnSaveRecord ok{"host.ok", 1, data, 1, nullptr, nullptr, nullptr, nullptr};
    auto with = [&](auto change) {
        VnSaveRecord r = ok;
        change(r);
        return r;
    };
    // The rows mark the limits from both sides: sizes from 1 to 712 and versions from 1 to 65535
    // are accepted, and the next value on either end is refused.
    const Row rows[] = {
        {"null name", with([](VnSaveRecord& r) { r.name = nullptr; }), -1},
        {"empty name", with([](VnSaveRecord& r) { r.name = ""; }), -1},
        {"null data", with([](VnSaveRecord& r) { r.data = nullptr; }), -1},
        {"size 0", with([](VnSaveRecord& r) { r.size = 0; }), -1},
        {"size 713", with([](VnSaveRecord& r) { r.size = 713; }), -1},
        {"version 0", with([](VnSaveRecord& r) { r.version = 0; }), -1},
        {"version 65536", with([](VnSaveRecord& r) { r.version = 65536; }), -1},
        {"size 712, version 65535", with([](VnSaveRecord& r) { r.size = 712; r.version = 65535; }), 0},
    };
    Start({});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Empties the registry for each row, including what the host itself registered at start;
        // the counts of 0 and 1 below depend on that.
        vn_save_reset_state();
        EXPECT_EQ(vn_save_register(&row.rec), row.result);
        EXPECT_EQ(vn_save_register_conditional(&row.rec), -1) << "bad, or now a clash";
        EXPECT_EQ(g_vn_save.reg_count, row.result == 0 ? 1 : 0);
    }
    EXPECT_EQ(vn_save_register(nullptr), -1);
    // Every kind of bad record gives the same line. It begins with "host" because these calls come
    // from the test and not from a mod's init.
    ExpectLine("host: save: bad record, not registered");
}

TEST_F(SaveStorage, ClashesWindowRecordsAndTheThirtyThird) {
    // Two names with one FNV-1a id (found by a search over "vn_test.k<n>").
    Rec first("vn_test.k1162789", 4), second("vn_test.k1379192", 4);
    // The clash checks mean something only if the two names really share an id, so this stops the
    // test should the id function ever change.
    ASSERT_EQ(vn_save_record_id(first.name.c_str()), vn_save_record_id(second.name.c_str()));
    Rec keys("vn_qol.keys", 84), sort("vn_qol.sort", 40), loot("vn_qol.loot", 32);
    std::vector<int> a, q, q2;
    // Both mods report into one vector. The second mod tries a different name with the same id and
    // then the very record the first mod registered; both are clashes, and the line names the
    // earlier owner in each case.
    Start({Registering("vn_first", {&first.record}, &a), Registering("vn_second", {&second.record, &first.record}, &a),
           Registering("vn_qol", {&keys.record, &sort.record, &loot.record}, &q, true)});
    EXPECT_EQ(a, (std::vector<int>{0, -1, -1}));
    ExpectLine("vn_second: save: vn_test.k1379192 clashes with vn_test.k1162789 (vn_first), not registered");
    ExpectLine("vn_second: save: vn_test.k1162789 clashes with vn_test.k1162789 (vn_first), not registered");
    // Only the two records with a place in the legacy window are refused as conditional; the third
    // of the same mod goes through.
    EXPECT_EQ(q, (std::vector<int>{-1, -1, 0}));
    ExpectLine("vn_qol: save: legacy-window record vn_qol.keys cannot be conditional");
    ExpectLine("vn_qol: save: legacy-window record vn_qol.sort cannot be conditional");
    // Unconditional, the window records register; the owner is kept.
    EXPECT_EQ(vn_save_register(&keys.record), 0);
    const VnSaveRegistration* reg = vn_save_find_registration(&first.record);
    ASSERT_NE(reg, nullptr);
    EXPECT_STREQ(reg->owner, "vn_first");
    // This one was registered from the test and not from a mod's init, so it has no owner.
    EXPECT_EQ(vn_save_find_registration(&keys.record)->owner, nullptr);
    EXPECT_EQ(vn_save_find_registration(&loot.record)->conditional, 1);
    // A conditional record starts out not emitting; registering it does not yet put it into saves.
    EXPECT_EQ(vn_save_find_registration(&loot.record)->emitting, 0);

    // Fill to 32 (four so far), then the 33rd is refused.
    std::vector<std::unique_ptr<Rec>> more;
    // Starting from the current count takes in the record the host registers itself. The fillers
    // are conditional and cost no budget, so the limit of 32 records is reached and not the byte
    // limit.
    for (int i = g_vn_save.reg_count; i < 32; ++i) {
        more.push_back(std::make_unique<Rec>("host.c" + std::to_string(i), 1));
        ASSERT_EQ(vn_save_register_conditional(&more.back()->record), 0) << i;
    }
    Rec last("host.last", 1);
    EXPECT_EQ(vn_save_register_conditional(&last.record), -1);
    // The text speaks of room although bytes are left: 20 + (12 + 4) + (12 + 84) = 132, for the
    // two records that are not conditional.
    ExpectLine("host: save: no room for host.last (1 bytes; 132 of 744 in use), not registered");
}

TEST_F(SaveStorage, RegistrationRefusedWhileASaveOrALoadRuns) {
    Start({});
    const int host_records = g_vn_save.reg_count;  // the host's own, registered at start
    Rec r("host.r", 4);
    // An open write is enough to close registration, for conditional records as well, until it is
    // finished or aborted.
    ASSERT_EQ(vn_save_begin_write(), 0);
    EXPECT_EQ(vn_save_register(&r.record), -1);
    EXPECT_EQ(vn_save_register_conditional(&r.record), -1);
    vn_save_abort_write();
    ExpectLine("host: save: registration during save/load lifecycle refused");
    EXPECT_EQ(g_vn_save.reg_count, host_records);

    // A reset callback run by a new game tries to register another record.
    static Rec* late;
    static int late_rc;
    late = &r;
    // Registration answers 0 or -1, so a leftover 99 would show that the callback never ran.
    late_rc = 99;
    static uint8_t data[4];
    static const VnSaveRecord resetting{"host.resetting", 1, data, sizeof data, nullptr, nullptr,
                                        [](void*) { late_rc = vn_save_register(&late->record); }, nullptr};
    ASSERT_EQ(vn_save_register(&resetting), 0);
    vn_save_new_game();
    EXPECT_EQ(late_rc, -1);
    EXPECT_EQ(vn_save_find_registration(&r.record), nullptr);
    // Once the new game is over the same registration goes through.
    EXPECT_EQ(vn_save_register(&r.record), 0);
}

// ---- Carrying a tail -----------------------------------------------------

TEST_F(SaveStorage, CarryingSetsTheSourcesWithTheirLines) {
    // One known marker at its place in an otherwise empty tail is enough to be taken as legacy
    // data with one record.
    Tail legacy{};
    std::memcpy(legacy.data() + 64, "VNCT", 4);
    // A single nonzero byte with no marker: not empty, yet in no format the host knows, so it is
    // kept without being read.
    Tail opaque{};
    opaque[3] = 1;
    const Tail good = Build({{R(0x10, 1, 5, 1)}});
    // Both checksums are broken, the second record's and the whole tail's. That counts as an
    // overwritten tail: the record that still matches its own checksum is kept and the other is
    // given up.
    TailSpec damaged_spec{{R(0x10, 1, 5, 1), R(0x20, 1, 5, 2)}};
    damaged_spec.recs[1].break_crc = true;
    damaged_spec.break_whole = true;
    // Here only the record's checksum is wrong while the one over the whole tail holds. The two
    // contradict each other, and nothing is recovered, not even the intact first record.
    TailSpec corrupt_spec{{R(0x10, 1, 5, 1), R(0x20, 1, 5, 2)}};
    corrupt_spec.recs[1].break_crc = true;
    TailSpec newer_spec{{R(0x10, 1, 5, 1)}};
    newer_spec.format = 3;
    struct Row {
        const char* name;
        Tail tail;
        VnSaveSource source;
        int count;
        std::vector<std::string> lines;  // when loading
        std::string toast;
    };
    const Row rows[] = {
        {"zeros", Tail{}, VN_SAVE_SOURCE_EMPTY, 0, {}, ""},
        {"legacy", legacy, VN_SAVE_SOURCE_LEGACY, 1, {}, ""},
        {"opaque", opaque, VN_SAVE_SOURCE_OPAQUE, 0, {}, ""},
        {"supported", good, VN_SAVE_SOURCE_SUPPORTED, 1, {"host: save: mods' data written by mod API 1, save writer 1; 1 record(s)"}, ""},
        {"recovered",
         Build(damaged_spec),
         VN_SAVE_SOURCE_RECOVERED,
         1,
         {"host: save: mods' data written by mod API 1, save writer 1; 1 record(s)",
          "host: save: the mods' save data was partly overwritten: 1 record(s) kept, 1 lost (their mods start from "
          "defaults)"},
         ""},
        // Its header was readable: the writer line follows, with no records.
        {"corrupt",
         Build(corrupt_spec),
         VN_SAVE_SOURCE_CORRUPT,
         0,
         {"host: save: the mods' save data is damaged; mods start from their defaults",
          "host: save: mods' data written by mod API 1, save writer 1; 0 record(s)"},
         ""},
        {"newer",
         Build(newer_spec),
         VN_SAVE_SOURCE_NEWER,
         0,
         {"host: save: the mods' save data is format 3, newer than this build's 1: kept as it is, mods start from "
          "their defaults and their progress isn't saved"},
         "This save's mod data is from a newer build: kept, but mods start fresh"},
    };
    Start({});
    for (const Row& row : rows) {
        // Each tail is carried twice. After a save, the loaded source must stay unread and the
        // line naming the writer is left out; warnings and the toast come in both cases.
        for (int loading : {0, 1}) {
            SCOPED_TRACE(std::string(row.name) + (loading ? " loading" : " after a save"));
            vn_save_reset_state();
            vn_toast_recorded_clear();
            // The log only grows, so the text past this size is exactly what the carry below adds.
            const size_t log_at = ModLog().size();
            vn_save_carry_tail(row.tail.data(), loading);
            EXPECT_EQ(g_vn_save.carried_source, row.source);
            EXPECT_EQ(g_vn_save.loaded_source, loading ? row.source : VN_SAVE_SOURCE_NOT_READ);
            EXPECT_EQ(g_vn_save.carried_count, row.count);
            EXPECT_EQ(g_vn_save.foreign, row.source == VN_SAVE_SOURCE_NEWER ? 1 : 0);
            // The image is kept byte for byte whatever the verdict, damaged and newer tails
            // included.
            EXPECT_EQ(std::memcmp(g_vn_save.tail, row.tail.data(), VN_SAVE_TAIL_SIZE), 0);
            const std::string added = ModLog().substr(log_at);
            std::string expected;
            for (const std::string& l : row.lines)
                if (loading || l.find("written by mod API") == std::string::npos) expected += l + "\n";
            // The toast writes its own line to the host log.
            if (!row.toast.empty()) expected += "host: toast: " + row.toast + "\n";
            // The comparison is for equality, so a line too many fails as well as a missing one.
            EXPECT_EQ(added, expected);
            EXPECT_EQ(Toasts(), row.toast.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.toast});
        }
    }
}

// ---- Writing -------------------------------------------------------------

Block BlockWithJunk() {
    Block b;
    // Gives 5, 36, 67 and so on, wrapping at 256. Neighbouring bytes differ and long runs of zeros
    // cannot occur, so a byte that was written or left alone by mistake shows up.
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + 5);
    return b;
}

TEST_F(SaveStorage, NothingToWriteLeavesTheCurrentTailImage) {
    Start({});
    // After a reset (a new game's zeros) and with an opaque current tail.
    Tail opaque{};
    for (size_t i = 0; i < opaque.size(); i += 5) opaque[i] = 0xA5;
    // The first pass carries a tail of zeros, the second one with bytes in no known format.
    for (const Tail& current : {Tail{}, opaque}) {
        vn_save_carry_tail(current.data(), 1);
        Block b = BlockWithJunk();
        const Block before = b;
        ASSERT_EQ(vn_save_try_write(b.data()), 0);
        // With no record to pack, the carried image is copied out unchanged and no empty header is
        // made up. The junk in the tail must go, even where the image holds zeros.
        EXPECT_EQ(std::memcmp(TailOf(b), current.data(), VN_SAVE_TAIL_SIZE), 0);
        EXPECT_EQ(std::memcmp(b.data(), before.data(), VN_SAVE_TAIL_OFFSET), 0) << "only the tail is written";
    }
}

TEST_F(SaveStorage, WritesLiveRecordsSortedWithTheOwnersWindow) {
    Rec a("vn_qol.zzz", 30, 2, 1), b("vn_qol.aaa", 7, 5, 2), c("vn_other.mid", 100, 1, 3);
    Rec keys("vn_qol.keys", 84, 1, 4);
    std::vector<int> rq, ro;
    Start({Registering("vn_qol", {&a.record, &b.record, &keys.record}, &rq),
           Registering("vn_other", {&c.record}, &ro)});
    ASSERT_EQ(rq, (std::vector<int>{0, 0, 0}));
    Block blk = BlockWithJunk();
    // The keys owner writes its window record into the block during SAVE_WRITE.
    const Bytes window_keys = Window("PKEY", 84, 77);
    // Stands in for the owner's own SAVE_WRITE handler. Finishing the write has to leave these 84
    // bytes as they are and still pack the registered record of the same name.
    std::memcpy(TailOf(blk) + 512, window_keys.data(), 84);
    const Block before = blk;
    ASSERT_EQ(vn_save_begin_write(), 0);
    ASSERT_EQ(vn_save_finish_write(blk.data()), 0);

    const Decoded d = Decode(TailOf(blk));
    EXPECT_TRUE(d.whole_ok);
    EXPECT_TRUE(d.window_ok);
    EXPECT_TRUE(d.rest_zero);
    // The header takes 20 bytes and each record 12 plus its data: 30, 7, 100 and 84 bytes become
    // 42, 19, 112 and 96, which makes 289 in all.
    EXPECT_EQ(d.used, 20u + 42 + 19 + 112 + 96);
    std::vector<std::pair<uint32_t, Bytes>> expected = {
        {vn_save_record_id("vn_qol.zzz"), a.data},
        {vn_save_record_id("vn_qol.aaa"), b.data},
        {vn_save_record_id("vn_other.mid"), c.data},
        {vn_save_record_id("vn_qol.keys"), keys.data}};
    // The records are stored by ascending id and not in the order of registration, so the expected
    // list is sorted the same way.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(d.recs, expected);
    // The window holds what the owner wrote; the bytes of sort's slot are the
    // current image's (zeros after the reset).
    EXPECT_EQ(Bytes(TailOf(blk) + 512, TailOf(blk) + 596), window_keys);
    // No owner wrote this slot, so the junk the block had there must be replaced by the carried
    // zeros.
    for (uint32_t i = 596; i < 648; ++i) EXPECT_EQ(TailOf(blk)[i], 0) << i;
    EXPECT_EQ(std::memcmp(blk.data(), before.data(), VN_SAVE_TAIL_OFFSET), 0);
    // The written tail is what the next save starts from.
    EXPECT_EQ(g_vn_save.carried_source, VN_SAVE_SOURCE_SUPPORTED);
    // Saving updates what is carried but not what was loaded; no save has been read in this test.
    EXPECT_EQ(g_vn_save.loaded_source, VN_SAVE_SOURCE_NOT_READ);
    EXPECT_EQ(g_vn_save.carried_count, 4);
    EXPECT_EQ(std::memcmp(g_vn_save.tail, TailOf(blk), VN_SAVE_TAIL_SIZE), 0);
}

TEST_F(SaveStorage, WindowOfAnOwnerThatIsOffStaysAsCarried) {
    Rec keys("vn_qol.keys", 84, 1, 4);
    std::vector<int> rq;
    Start({Registering("vn_qol", {&keys.record}, &rq), MakeMod("vn_lang", "Language")},
          Toggles().AllMods(true).Mod("vn_qol", false));
    // Confirms that the toggle took effect; with the owner active the window would be taken from
    // the block.
    ASSERT_EQ(vn_mod_active("vn_qol"), 0);
    // The loaded legacy tail carries keys in the window and a shop record.
    Tail legacy{};
    const Bytes old_keys = Window("PKEY", 84, 11), shop = Window("VNSH", 20, 12);
    // The two legacy records are placed at tail offsets 512 and 448. The first lies in the window
    // that is carried over as it is, the second outside it.
    std::memcpy(legacy.data() + 512, old_keys.data(), 84);
    std::memcpy(legacy.data() + 448, shop.data(), 20);
    vn_save_carry_tail(legacy.data(), 1);
    Block blk = BlockWithJunk();
    ASSERT_EQ(vn_save_on_write(blk.data()), 0);
    const Decoded d = Decode(TailOf(blk));
    EXPECT_TRUE(d.whole_ok);
    EXPECT_TRUE(d.window_ok);
    EXPECT_EQ(Bytes(TailOf(blk) + 512, TailOf(blk) + 596), old_keys);
    // Both legacy records become version-0 records carrying their bytes.
    ASSERT_EQ(d.recs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Registration refuses version 0, so a converted legacy record cannot be mistaken for one
        // that a mod wrote itself.
        EXPECT_EQ(d.versions[i], 0);
        // The order depends on the ids, so the expected bytes are picked by id and not by
        // position.
        EXPECT_EQ(d.recs[i].second, d.recs[i].first == kKeys ? old_keys : shop);
    }
}

TEST_F(SaveStorage, ACarriedRecordThatNoLongerFitsRefusesTheSave) {
    // The loaded save carries a 601-byte record nobody reads; a 100-byte
    // record registered since leaves no room for both (one byte short).
    const Tail carried = Build({{R(0x77, 3, 601, 1)}});
    // The sum is 20 + (12 + 601) + (12 + 100) = 745 against a budget of 744. Registering worked
    // because only live records are charged then; what is carried is counted when a write is
    // checked.
    Rec big("vn_new.big", 100);
    std::vector<int> r;
    Start({Registering("vn_new", {&big.record}, &r)});
    vn_save_carry_tail(carried.data(), 1);
    vn_toast_recorded_clear();
    EXPECT_EQ(vn_save_check_write(), -2);
    EXPECT_EQ(vn_save_begin_write(), -2);
    // A refused begin leaves no write open, so it needs no abort.
    EXPECT_EQ(g_vn_save.write_in_progress, 0);
    Block blk = BlockWithJunk();
    const Block before = blk;
    EXPECT_EQ(vn_save_try_write(blk.data()), -2);
    EXPECT_TRUE(Toasts().empty()) << "try_write does not report";
    // Unlike the calls before it, this one also reports the refusal, with one toast and one log
    // line. The block must still be untouched, as it may hold the only copy of the game's part of
    // the save.
    EXPECT_EQ(vn_save_on_write(blk.data()), -2);
    EXPECT_EQ(blk, before);
    EXPECT_EQ(Toasts(), std::vector<std::string>{"Save not written: mod data won't fit. Your previous save is unchanged."});
    ExpectLine("host: save refused (-2): no partial mod tail was published");
    // The current tail still carries the record for a later save.
    EXPECT_EQ(g_vn_save.carried_count, 1);
}

TEST_F(SaveStorage, ANewerTailPassesThroughWithTheWindowRefreshed) {
    TailSpec s{{R(0x10, 1, 5, 1)}};
    s.format = 2;
    const Tail newer = Build(s);
    // Packed together these would not fit: 20 + (12 + 84) + (12 + 600) is 728, and the carried
    // 5-byte record would add 17, one byte too many. The check below still answers 0, because a
    // newer tail is passed on whole and not packed again.
    Rec keys("vn_qol.keys", 84), other("vn_qol.other", 600);
    std::vector<int> r;
    Start({Registering("vn_qol", {&keys.record, &other.record}, &r)});
    vn_save_carry_tail(newer.data(), 1);
    ASSERT_EQ(g_vn_save.foreign, 1);
    EXPECT_EQ(vn_save_check_write(), 0);
    Block blk = BlockWithJunk();
    const Bytes written = Window("PKEY", 84, 3);
    std::memcpy(TailOf(blk) + 512, written.data(), 84);
    ASSERT_EQ(vn_save_begin_write(), 0);
    ASSERT_EQ(vn_save_finish_write(blk.data()), 0);
    // The expected result is the loaded tail with only the window bytes of the active owner taken
    // from the block.
    Tail expect = newer;
    std::memcpy(expect.data() + 512, written.data(), 84);
    EXPECT_EQ(std::memcmp(TailOf(blk), expect.data(), VN_SAVE_TAIL_SIZE), 0);
    EXPECT_EQ(g_vn_save.foreign, 1);
    // This differs from an ordinary save, where the carried image becomes the tail just written.
    EXPECT_EQ(std::memcmp(g_vn_save.tail, newer.data(), VN_SAVE_TAIL_SIZE), 0) << "the image stays as loaded";
}

// The codes tell the causes apart: -3 for a call at the wrong moment, such as a second begin or a
// finish without one, and -1 for a null block. While a write is open, the check, try and on-write
// calls are all refused with -3.
TEST_F(SaveStorage, WriteCallCodes) {
    Start({});
    Block blk = BlockWithJunk();
    EXPECT_EQ(vn_save_finish_write(blk.data()), -3) << "nothing begun";
    ASSERT_EQ(vn_save_begin_write(), 0);
    EXPECT_EQ(vn_save_begin_write(), -3);
    EXPECT_EQ(vn_save_check_write(), -3);
    EXPECT_EQ(vn_save_try_write(blk.data()), -3);
    EXPECT_EQ(vn_save_on_write(blk.data()), -3);
    EXPECT_EQ(vn_save_finish_write(nullptr), -1);
    EXPECT_EQ(g_vn_save.write_in_progress, 0) << "finish ends the write whatever it answers";
    ASSERT_EQ(vn_save_begin_write(), 0);
    vn_save_abort_write();
    EXPECT_EQ(vn_save_check_write(), 0);
    EXPECT_EQ(vn_save_try_write(nullptr), -1);
    // Plays a save or load that is still running. The begin must be refused on the depth alone, as
    // no write is open at this point.
    g_vn_save.depth = 1;
    EXPECT_EQ(vn_save_begin_write(), -3);
    // The state is global, so the depth has to go back before the calls that follow.
    g_vn_save.depth = 0;
    EXPECT_TRUE(Toasts().empty());
    vn_save_report_refusal(-1);
    vn_save_report_refusal(-3);
    // Two refusals are reported but one toast appears. A -3 is only logged, in line with the
    // on-write call above, which was refused and showed nothing.
    EXPECT_EQ(Toasts(),
              std::vector<std::string>{"Save not written: save preparation failed. Your previous save is unchanged."});
    ExpectLine("host: save refused (-3): no partial mod tail was published");
    ExpectLine("host: save refused (-1): no partial mod tail was published");
}

// ---- SAVE_WRITE through the dispatch -------------------------------------

struct Counter {
    uint8_t bytes[4];
};
// At file scope because the handler is a lambda without captures and the constant record needs a
// fixed address for the counter.
Counter g_counter;
const VnSaveRecord kCounter{"vn_count.n", 1, &g_counter, sizeof g_counter, nullptr, nullptr, nullptr, nullptr};
int g_handler_runs;

// Its init registers the counter as a save record and adds a SAVE_WRITE handler that changes it,
// so a packed value shows whether the handlers ran before the packing.
TestMod CountingMod() {
    TestMod m = MakeMod("vn_count", "Count");
    m.in_init = [] {
        ASSERT_EQ(vn_save_register(&kCounter), 0);
        ASSERT_EQ(vn_hook_add(VN_HOOK_SAVE_WRITE, [](void*, void*) {
            ++g_handler_runs;
            g_counter.bytes[0] = 42;  // the handler's change reaches the tail
            return 0;
        }, nullptr, 0, "vn_count"), 0);
    };
    return m;
}

TEST_F(SaveStorage, SaveWriteDispatchPacksAfterTheHandlers) {
    // The counter and the run count are shared by both dispatch tests, so each sets its own start
    // values.
    g_counter = Counter{{1, 2, 3, 4}};
    g_handler_runs = 0;
    Start({CountingMod()});
    Block blk = BlockWithJunk();
    EXPECT_EQ(vn_hook_dispatch(VN_HOOK_SAVE_WRITE, blk.data()), 0);
    EXPECT_EQ(g_handler_runs, 1);
    const Decoded d = Decode(TailOf(blk));
    EXPECT_TRUE(d.whole_ok);
    ASSERT_EQ(d.recs.size(), 1u);
    // The registered value began as 1, 2, 3, 4. Finding 42 in front proves that the data is read
    // after the handler has run and not when the write begins.
    EXPECT_EQ(d.recs[0].second, (Bytes{42, 2, 3, 4}));
    EXPECT_EQ(g_vn_save.write_in_progress, 0);
}

TEST_F(SaveStorage, SaveWriteDispatchFailures) {
    g_counter = Counter{{1, 2, 3, 4}};
    g_handler_runs = 0;
    Start({CountingMod()});
    {
        SCOPED_TRACE("staging fails: the write is aborted");
        // Starts from a full set of default operations and replaces one, so the rest of the
        // dispatch works as usual.
        VnHookHostOps ops = vn_hooks_default_ops();
        ops.extension_stage = [] { return -1; };
        vn_hooks_set_host_ops(&ops);
        Block blk = BlockWithJunk();
        const Block before = blk;
        EXPECT_EQ(vn_hook_dispatch(VN_HOOK_SAVE_WRITE, blk.data()), -1);
        EXPECT_EQ(g_handler_runs, 1);
        // The handler ran and changed the counter, but packing comes after staging, so nothing has
        // reached the block.
        EXPECT_EQ(blk, before);
        EXPECT_EQ(g_vn_save.write_in_progress, 0);
        EXPECT_EQ(Toasts(), std::vector<std::string>{"Cannot save mod extension data; previous save kept"});
        // The second case needs the normal staging again, so that its refusal can come only from
        // the admission.
        vn_hooks_set_host_ops(nullptr);
    }
    {
        SCOPED_TRACE("admission fails: no handler runs");
        vn_toast_recorded_clear();
        // The carried record takes 20 + 12 + 700 = 732 bytes and the counter needs 16 more, which
        // makes 748 against the budget of 744.
        const Tail carried = Build({{R(0x77, 3, 700, 1)}});
        vn_save_carry_tail(carried.data(), 1);
        Block blk = BlockWithJunk();
        const Block before = blk;
        EXPECT_EQ(vn_hook_dispatch(VN_HOOK_SAVE_WRITE, blk.data()), -2);
        // Still the one run from the case above: space is checked before any handler is called, so
        // mods do no work for a save that cannot be written.
        EXPECT_EQ(g_handler_runs, 1);
        EXPECT_EQ(blk, before);
        EXPECT_EQ(Toasts(), std::vector<std::string>{"Save not written: mod data won't fit. Your previous save is unchanged."});
    }
}

}  // namespace
}  // namespace formatstoragetest
