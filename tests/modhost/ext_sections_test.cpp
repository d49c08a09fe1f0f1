// Companion sections inside the running host: who may register one, the
// enable codes and availability over a game's life, what a load does with a
// section whose stored data fails (locked, carried, its owner held), the
// crash snapshot, the stack counts given back from the companion file and
// from the host's stack record, and a card whose folder could not be
// committed after its rename.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "game_double.h"
#include "host/vn_extension.h"
#include "host/vn_files.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_save.h"
#include "host/vn_save_state.h"
#include "scratch_dir.h"

namespace extsectionstest {
namespace {

using Block = std::vector<uint8_t>;

// What a test's mods register in their init.
struct Sections {
    // The pointers stay owned by the test body, which later passes the same addresses to
    // vn_extension_enable and vn_extension_available, so each section must live as long as the
    // host started with it.
    std::vector<VnExtensionSection*> a;  // mod "ext_a"
    std::vector<VnExtensionSection*> b;  // mod "ext_b"
    std::vector<int> results;            // every register result, in order
    std::function<void()> more;          // anything else ext_a's init does
};
// The init lambdas are stored without captures, so they reach the running test's sections through
// this pointer. It has to be set before vn_host_init runs them.
Sections* g_sections = nullptr;
// Serves both as the mod's id and as the owner name of its SAVE_READ handler. A test that changes
// it must do so before Start; TearDown puts the default back for the next test.
std::string g_b_id = "ext_b";  // the second mod's id

uint8_t g_a[64], g_b[32];
// Result handed out by Check: 0 accepts the stored bytes, 1 makes a load treat them as failed.
// Tests change it between a save and a load to stand for a build that no longer accepts the data.
int g_check_result = 0;
int Check(const void*) { return g_check_result; }

// Counts SAVE_READ calls that reach the second mod, which shows whether the host skipped the
// handler of a held owner.
int g_b_reads = 0;
int CountRead(void*, void*) {
    ++g_b_reads;
    return 0;
}

// Runs a whole host on a scratch folder for each test. Save state, hooks and the globals above are
// shared by the process, so both SetUp and TearDown clear them; otherwise registrations of one
// test would show up in the next.
class ExtTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        vn_save_reset_state();
        vn_hooks_reset();
        std::memset(g_a, 0, sizeof g_a);
        std::memset(g_b, 0, sizeof g_b);
        g_check_result = 0;
        g_b_reads = 0;
    }
    void TearDown() override {
        // A file operation replaced by a test must not stay in force after it, even when the test
        // stops early on a failed ASSERT.
        vn_files_set_ops_for_test(nullptr);
        table_.reset();
        vn_hooks_reset();
        vn_save_reset_state();
        g_sections = nullptr;
        g_b_id = "ext_b";
    }

    // Builds both mods and starts the host, which runs their inits and so fills sections.results.
    // A test may call it again on the same folder to play a later session, but must first reset
    // the save state and the hooks, as the callers here do.
    void Start(Sections& sections, bool b_on = true) {
        g_sections = &sections;
        gamedouble::TestMod a = gamedouble::MakeMod("ext_a", "Ext A");
        a.in_init = [] {
            for (VnExtensionSection* s : g_sections->a) g_sections->results.push_back(vn_extension_register(s));
            if (g_sections->more) g_sections->more();
        };
        gamedouble::TestMod b = gamedouble::MakeMod(g_b_id, "Ext B");
        b.in_init = [] {
            for (VnExtensionSection* s : g_sections->b) g_sections->results.push_back(vn_extension_register(s));
            // Registered under the second mod's id, so that holding that owner also silences this
            // handler.
            vn_hook_add(VN_HOOK_SAVE_READ, CountRead, nullptr, 0, g_b_id.c_str());
        };
        table_ = std::make_unique<gamedouble::TestModTable>(std::vector<gamedouble::TestMod>{a, b});
        // The toggle goes by the display name "Ext B" and not by the id, so it still works when a
        // test changes g_b_id.
        gamedouble::ResetHost(table_.get(), gamedouble::Toggles().AllMods(true).Mod("Ext B", b_on), dir_.path());
        const std::string prefs = dir_ / "options.toml";
        VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
    }

    static void NewGame() {
        VnHookNewGame payload{VN_NEW_GAME_TITLE};
        vn_hook_dispatch(VN_HOOK_NEW_GAME, &payload);
    }

    // A save into the card file `slot` of the scratch folder, as the card
    // flow makes it; the block written.
    Block Save(const std::string& slot) {
        const std::string card = dir_ / slot;
        const std::string temp = card + ".part";
        Block block(VN_SAVE_BLOCK_SIZE, 0);
        // The path comes first because it names the companion file that the SAVE_WRITE dispatch
        // stages.
        EXPECT_EQ(vn_mod_save_path(card.c_str()), 0);
        EXPECT_GE(vn_hook_dispatch(VN_HOOK_SAVE_WRITE, block.data()), 0);
        // The block goes to disk only after the dispatch, which puts the link to the companion
        // file into it. The temporary stream closes at the end of this statement, so the bytes are
        // written out before the publish renames the file.
        std::ofstream(temp, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), block.size());
        EXPECT_EQ(vn_mod_save_publish(temp.c_str(), card.c_str()), 1);
        // Ends the staged state that SAVE_WRITE opened; until this call or a cancel, sections can
        // be neither enabled nor reported available.
        vn_mod_save_committed(card.c_str());
        return block;
    }

    // The card file's load through admission and SAVE_READ: the admission's
    // result.
    int Load(const std::string& slot) {
        const std::string card = dir_ / slot;
        std::ifstream in(card, std::ios::binary);
        Block block((std::istreambuf_iterator<char>(in)), {});
        // A card that is missing or has the wrong length gives -2, the helper's own code, before
        // the host sees anything. A missing file reads as an empty block and ends here too.
        if (block.size() != VN_SAVE_BLOCK_SIZE) return -2;
        const int admitted = vn_mod_load_admit(card.c_str(), block.data());
        // Handlers run only for an admitted card, in the order admission first and SAVE_READ
        // second.
        if (admitted == 0) vn_hook_dispatch(VN_HOOK_SAVE_READ, block.data());
        return admitted;
    }

    std::vector<std::string> Companions() const {
        std::vector<std::string> names;
        std::error_code ignored;
        // With the error code overload a folder that does not exist yet gives an empty list
        // instead of an exception.
        for (const auto& e : std::filesystem::directory_iterator(dir_ / ".vn-ext", ignored))
            names.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted to make comparisons stable.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared first and therefore destroyed last, after the objects that work on files inside it.
    testenv::ScratchDir dir_{"vn-ext"};
    gamedouble::GameDouble game_;
    std::unique_ptr<gamedouble::TestModTable> table_;
};

// A section with min_reader 1 and no callbacks; tests that need a check set it afterwards. Only
// the key pointer is stored, so the key's characters must outlive the section.
VnExtensionSection Section(const char* key, void* data, uint16_t size, uint16_t version = 1) {
    return VnExtensionSection{key, version, 1, size, data, nullptr, nullptr, nullptr};
}

TEST_F(ExtTest, RegistrationTakesOnlyWellFormedKeysOfTheCallingMod) {
    // One byte more than the largest accepted size, so that the 2049 row still points at real
    // storage.
    static uint8_t big[2049];
    struct Row {
        const char* why;
        VnExtensionSection section;
        int result;
    };
    // Each row breaks one rule, and the accepted rows mark the limits: "ext_a/" is 6 characters,
    // so 41 more make the accepted 47 and 42 more the refused 48. The second row uses different
    // data under a key already taken, which shows that the key alone decides.
    std::vector<Row> rows = {
        {"plain", Section("ext_a/one", g_a, 8), 0},
        {"same key again", Section("ext_a/one", g_a + 8, 8), -1},
        {"another mod's id", Section("ext_b/two", g_a, 8), -1},
        {"the host's prefix", Section("vn_host/two", g_a, 8), -1},
        {"upper case", Section("ext_a/Two", g_a, 8), -1},
        {"a space", Section("ext_a/t o", g_a, 8), -1},
        {"48 characters", Section("ext_a/0123456789012345678901234567890123456789ab", g_a, 8), -1},
        {"47 characters", Section("ext_a/0123456789012345678901234567890123456789a", g_a, 8), 0},
        {"size 0", Section("ext_a/z0", g_a, 0), -1},
        {"size 2049", Section("ext_a/z1", big, 2049), -1},
        {"size 2048", Section("ext_a/z2", big, 2048), 0},
        {"no data", Section("ext_a/z3", nullptr, 8), -1},
        {"version 0", Section("ext_a/z4", g_a, 8, 0), -1},
        {"min_reader 0", VnExtensionSection{"ext_a/z5", 1, 0, 8, g_a, nullptr, nullptr, nullptr}, -1},
        {"no key", VnExtensionSection{nullptr, 1, 1, 8, g_a, nullptr, nullptr, nullptr}, -1},
    };
    Sections sections;
    // These point into rows, so the vector must not grow from here on.
    for (Row& r : rows) sections.a.push_back(&r.section);
    sections.a.push_back(nullptr);
    Start(sections);
    // Checked with ASSERT because the loop below indexes results by row; the extra one belongs to
    // the null section.
    ASSERT_EQ(sections.results.size(), rows.size() + 1);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(sections.results[i], rows[i].result) << rows[i].why;
    EXPECT_EQ(sections.results.back(), -1) << "null section";

    // The host's own transactions section is one of the sixteen; fill the
    // rest, then one more is refused. Registration is closed after start.
    VnExtensionSection late = Section("ext_a/late", g_a, 8);
    // The key is well formed and unused, and the registry is far from full, so the time of the
    // call is what gets it refused.
    EXPECT_EQ(vn_extension_register(&late), -1);
}

TEST_F(ExtTest, SixteenSectionsAtMost) {
    // The sections hold only pointers to these names, so every key needs a buffer of its own.
    static char keys[20][16];
    static VnExtensionSection many[20];
    Sections sections;
    for (int i = 0; i < 20; ++i) {
        std::snprintf(keys[i], sizeof keys[i], "ext_a/s%02d", i);
        many[i] = Section(keys[i], g_a, 4);
        sections.a.push_back(&many[i]);
    }
    Start(sections);
    int accepted = 0;
    // A result of 0 is an accepted section. With four places taken, s00 to s11 fit and s12 to s19
    // are refused.
    for (int r : sections.results) accepted += r == 0;
    // The host registers its own four sections (receipts, instance ledger,
    // catalog discovery, shop stock) before the mods start; the registry
    // holds sixteen.
    EXPECT_EQ(accepted, 12);
    EXPECT_EQ(sections.results.back(), -1);
}

TEST_F(ExtTest, EnableCodesFollowTheGame) {
    static uint8_t big[4][2048];
    VnExtensionSection a = Section("ext_a/one", g_a, sizeof g_a);
    VnExtensionSection b = Section("ext_b/one", g_b, sizeof g_b);
    VnExtensionSection fill[4] = {Section("ext_a/f0", big[0], 2048), Section("ext_a/f1", big[1], 2048),
                                  Section("ext_a/f2", big[2], 2048), Section("ext_a/f3", big[3], 2048)};
    // Well formed but left out of both lists, so the host never sees it registered.
    VnExtensionSection stranger = Section("ext_a/none", g_a, 4);
    Sections sections;
    sections.a = {&a, &fill[0], &fill[1], &fill[2], &fill[3]};
    sections.b = {&b};
    Start(sections, /*b_on=*/false);

    // No game yet: nothing is stored for it.
    EXPECT_EQ(vn_extension_enable(&a), VN_REG_UNSAVEABLE);
    EXPECT_EQ(vn_extension_available(&a), 0);
    NewGame();
    EXPECT_EQ(vn_extension_enable(&stranger), VN_REG_BAD_ARGUMENT);
    // An owner that is switched off gives its own code, different from the one for an unknown
    // section.
    EXPECT_EQ(vn_extension_enable(&b), VN_REG_INACTIVE);
    EXPECT_EQ(vn_extension_available(&b), 0);
    // Availability does not depend on the section having been enabled; it is asked here before the
    // first successful enable.
    EXPECT_EQ(vn_extension_available(&a), 1);
    EXPECT_EQ(vn_extension_enable(&a), VN_REG_OK);
    EXPECT_EQ(vn_extension_enable(&fill[0]), VN_REG_OK);
    EXPECT_EQ(vn_extension_enable(&fill[1]), VN_REG_OK);
    // Still fits: 96 + 4 x 64 + 64 + 3 x 2048 is 6560. Section b takes no room, as its enable was
    // refused.
    EXPECT_EQ(vn_extension_enable(&fill[2]), VN_REG_OK);
    // 96 + 5 x 64 + 64 + 4 x 2048 is past 8192.
    EXPECT_EQ(vn_extension_enable(&fill[3]), VN_REG_CAPACITY);

    // Between the stage and the commit nothing may change.
    const std::string card = dir_ / "SLOT-A";
    Block block(VN_SAVE_BLOCK_SIZE, 0);
    ASSERT_EQ(vn_mod_save_path(card.c_str()), 0);
    // Stages the companion file. From here to the cancel the plan is frozen, so even a section
    // that is already enabled gets UNSAVEABLE.
    ASSERT_GE(vn_hook_dispatch(VN_HOOK_SAVE_WRITE, block.data()), 0);
    EXPECT_EQ(vn_extension_available(&a), 0);
    EXPECT_EQ(vn_extension_enable(&a), VN_REG_UNSAVEABLE);
    vn_mod_save_cancelled();
    EXPECT_EQ(vn_extension_available(&a), 1);
    EXPECT_EQ(Companions(), std::vector<std::string>{}) << "the cancel removes the staged file";
}

TEST_F(ExtTest, SavePathMustNameAValidCompanionFile) {
    Sections sections;
    Start(sections);
    struct Row {
        std::string path;
        int result;
    };
    const std::string long_base(64, 'A');
    // The last path component is what must be valid: 63 characters pass and 64 do not, an empty
    // one is refused, and a bare name without a folder is fine. The final row has a short name
    // behind a path of more than 4100 characters.
    for (const Row& r : {Row{dir_ / "SLOT-A", 0}, Row{"SLOT-A", 0}, Row{dir_ / "slot_a", -1},
                         Row{dir_ / "slot.a", -1}, Row{dir_ / std::string(63, 'A'), 0}, Row{dir_ / long_base, -1},
                         Row{dir_ / "", -1}, Row{"", -1}, Row{"/" + std::string(4100, 'a') + "/X", -1}}) {
        // The message is cut to 80 characters to keep the very long path out of a failure report.
        EXPECT_EQ(vn_mod_save_path(r.path.c_str()), r.result) << r.path.substr(0, 80);
    }
    EXPECT_EQ(vn_mod_save_path(nullptr), -1);
}

// A section whose stored bytes fail its check at a load: the load goes on,
// the section is locked and its owner held, and the next save carries the
// stored bytes unchanged; a new game lets the owner go again.
TEST_F(ExtTest, AFailingSectionIsLockedCarriedAndItsOwnerHeld) {
    VnExtensionSection a = Section("ext_a/one", g_a, sizeof g_a);
    VnExtensionSection b = Section("ext_b/one", g_b, sizeof g_b);
    b.check = Check;
    Sections sections;
    sections.a = {&a};
    sections.b = {&b};
    Start(sections);
    NewGame();
    std::memset(g_a, 0xA1, sizeof g_a);
    std::memset(g_b, 0xB2, sizeof g_b);
    ASSERT_EQ(vn_extension_enable(&a), VN_REG_OK);
    ASSERT_EQ(vn_extension_enable(&b), VN_REG_OK);
    Save("SLOT-A");

    g_check_result = 1;  // this build finds ext_b's bytes unacceptable
    std::memset(g_a, 0, sizeof g_a);
    // Filled with a value found in no file, so the zero expected below can only come from the load
    // clearing the section.
    std::memset(g_b, 0x55, sizeof g_b);
    ASSERT_EQ(Load("SLOT-A"), 0) << "one owner's bad section does not refuse the whole load";
    EXPECT_EQ(g_a[0], 0xA1);
    EXPECT_EQ(g_b[0], 0) << "zero-filled, not the stored bytes";
    EXPECT_EQ(vn_extension_available(&b), 0);
    EXPECT_EQ(vn_extension_owner_available("ext_b"), 0);
    EXPECT_EQ(vn_extension_owner_available("ext_a"), 1);
    EXPECT_EQ(vn_extension_enable(&b), VN_REG_UNSAVEABLE);
    EXPECT_EQ(g_b_reads, 0) << "a held owner's SAVE_READ handler does not run";

    // Saved again: ext_b's stored bytes travel on as they were.
    std::memset(g_b, 0x66, sizeof g_b);
    Save("SLOT-A");
    g_check_result = 0;
    std::memset(g_b, 0, sizeof g_b);
    ASSERT_EQ(Load("SLOT-A"), 0);
    EXPECT_EQ(g_b[0], 0xB2);
    // Still one call in total: the first load skipped the handler, this one ran it.
    EXPECT_EQ(g_b_reads, 1);

    g_check_result = 1;
    ASSERT_EQ(Load("SLOT-A"), 0);
    EXPECT_EQ(vn_extension_owner_available("ext_b"), 0);
    // A new game drops what the last load locked, although Check would still refuse the bytes.
    NewGame();
    EXPECT_EQ(vn_extension_owner_available("ext_b"), 1);
    EXPECT_EQ(vn_extension_available(&b), 1);
}

// Written while its owner was on, the section keeps its stored bytes through
// saves made while the owner is off, and its owner finds them again.
TEST_F(ExtTest, SectionsOfAnOwnerThatIsOffKeepTheirStoredBytes) {
    VnExtensionSection a = Section("ext_a/one", g_a, sizeof g_a);
    VnExtensionSection b = Section("ext_b/one", g_b, sizeof g_b);
    Sections sections;
    sections.a = {&a};
    sections.b = {&b};
    Start(sections);
    NewGame();
    std::memset(g_b, 0xB7, sizeof g_b);
    ASSERT_EQ(vn_extension_enable(&b), VN_REG_OK);
    Save("SLOT-A");

    Sections again;
    again.a = {&a};
    again.b = {&b};
    // Plays a restart of the program: old registrations go away, so the same section objects can
    // be registered again, while the files in the folder stay.
    vn_save_reset_state();
    vn_hooks_reset();
    Start(again, /*b_on=*/false);
    ASSERT_EQ(Load("SLOT-A"), 0);
    // New data for the other mod proves that this session wrote a file of its own; the last load
    // must find 0x11 next to the carried 0xB7.
    std::memset(g_a, 0x11, sizeof g_a);
    ASSERT_EQ(vn_extension_enable(&a), VN_REG_OK);
    Save("SLOT-A");

    Sections third;
    third.a = {&a};
    third.b = {&b};
    vn_save_reset_state();
    vn_hooks_reset();
    Start(third);
    // Cleared first, so that 0xB7 can only come from the file.
    std::memset(g_b, 0, sizeof g_b);
    ASSERT_EQ(Load("SLOT-A"), 0);
    EXPECT_EQ(g_b[5], 0xB7) << "written while its owner was off, carried unchanged";
    EXPECT_EQ(g_a[5], 0x11);
}

TEST_F(ExtTest, SnapshotEncodesThePlanWithOneSectionPatched) {
    VnExtensionSection a = Section("ext_a/one", g_a, sizeof g_a);
    Sections sections;
    sections.a = {&a};
    Start(sections);
    std::vector<uint8_t> out(8192);
    // Starts at a value no call would give, so the 0 below shows that the snapshot wrote it.
    uint32_t size = 99;
    uint8_t link[20];
    EXPECT_EQ(vn_extension_snapshot(out.data(), 8192, &size, link, nullptr, nullptr, 0), -1) << "no game";
    NewGame();
    // With a game but no enabled section there is nothing to encode: the call succeeds with size 0
    // and an all-zero link.
    ASSERT_EQ(vn_extension_snapshot(out.data(), 8192, &size, link, nullptr, nullptr, 0), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(std::vector<uint8_t>(link, link + 20), std::vector<uint8_t>(20, 0));

    std::memset(g_a, 0x3C, sizeof g_a);
    ASSERT_EQ(vn_extension_enable(&a), VN_REG_OK);
    // The buffer must offer the full 8192 bytes, even though this plan needs only 224.
    EXPECT_EQ(vn_extension_snapshot(out.data(), 8191, &size, link, nullptr, nullptr, 0), -1) << "capacity";
    uint8_t patch[64];
    std::memset(patch, 0xEE, sizeof patch);
    // A patch must match the section's registered size exactly; 63 bytes for a 64-byte section are
    // refused.
    EXPECT_EQ(vn_extension_snapshot(out.data(), 8192, &size, link, "ext_a/one", patch, 63), -1) << "patch size";
    ASSERT_EQ(vn_extension_snapshot(out.data(), 8192, &size, link, "ext_a/one", patch, 64), 0);
    // 96 for the file header, 64 for the one section header and 64 for its data make 224, so the
    // data starts at offset 160.
    ASSERT_EQ(size, 96u + 64 + 64);
    EXPECT_EQ(std::memcmp(out.data(), "VNEX", 4), 0);
    EXPECT_EQ(out[8], 1) << "generation 1";
    EXPECT_STREQ(reinterpret_cast<const char*>(out.data() + 20), "vn-crash");
    EXPECT_EQ(out[96 + 64], 0xEE) << "the patch, not the live data";
    EXPECT_EQ(link[0], 1);
    // The low byte of the encoded size, here 224.
    EXPECT_EQ(link[8], size & 0xFF);
    EXPECT_EQ(link[16], 1);
    // The patch goes into the output only; the section's own memory keeps its value.
    EXPECT_EQ(g_a[0], 0x3C);
}

// ---- Stack counts ----

std::vector<uint8_t> Pairs(std::vector<int> numbers, std::vector<std::pair<int, int>> pairs) {
    // Builds a stack record: bytes 0 to 2 hold the number of pairs in each of the three lists,
    // byte 3 stays 0, and from byte 4 come the pairs as code, then count. {1, 0, 0} with the pair
    // 30, 5 gives 1, 0, 0, 0, 30, 5. The numbers are not compared with the pairs given, so tests
    // can build malformed records.
    std::vector<uint8_t> rec(VN_STACK_RECORD_SIZE, 0);
    for (size_t i = 0; i < numbers.size(); ++i) rec[i] = static_cast<uint8_t>(numbers[i]);
    for (size_t i = 0; i < pairs.size(); ++i) {
        rec[4 + 2 * i] = static_cast<uint8_t>(pairs[i].first);
        rec[5 + 2 * i] = static_cast<uint8_t>(pairs[i].second);
    }
    return rec;
}

// Runs every record through both modes of the check. They differ in one row only: a count of 0
// fails with the second argument 0 and passes with 1. Counts up to 98 are accepted, and a code may
// repeat across lists but not inside one.
TEST(StackPairs, CheckTable) {
    struct Row {
        const char* why;
        std::vector<uint8_t> rec;
        int strict;
        int zero_ok;
    };
    std::vector<uint8_t> reserved = Pairs({1, 0, 0}, {{5, 3}});
    reserved[3] = 1;
    const Row rows[] = {
        {"empty", Pairs({0, 0, 0}, {}), 0, 0},
        {"one pair in each list", Pairs({1, 1, 1}, {{5, 3}, {5, 98}, {7, 1}}), 0, 0},
        {"count 99", Pairs({1, 0, 0}, {{5, 99}}), -1, -1},
        {"count 0", Pairs({1, 0, 0}, {{5, 0}}), -1, 0},
        {"code 0", Pairs({1, 0, 0}, {{0, 4}}), -1, -1},
        {"a code twice in one list", Pairs({2, 0, 0}, {{5, 1}, {5, 2}}), -1, -1},
        {"the same code in two lists", Pairs({1, 1, 0}, {{5, 1}, {5, 2}}), 0, 0},
        {"101 pairs", Pairs({100, 1, 0}, {}), -1, -1},
        {"byte 3 set", reserved, -1, -1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(vn_save_stack_pairs_check(r.rec.data(), 0), r.strict) << r.why;
        EXPECT_EQ(vn_save_stack_pairs_check(r.rec.data(), 1), r.zero_ok) << r.why;
    }
}

// Traces one placement. The bag's three empty slots take both units of 21 and one of 22, leaving
// 22 with 4; storage takes the single 23; the full special list takes nothing, so 24 keeps its 2.
// Used-up pairs are removed and later ones move down.
TEST(StackPairs, UnitsFillEmptySlotsAndTheRestIsKept) {
    std::vector<int16_t> bag = {3, 0, 0, 9, 0};  // three empty slots
    std::vector<int16_t> storage(4, 0);
    std::vector<int16_t> special(2, 1);  // full
    int16_t* lists[3] = {bag.data(), storage.data(), special.data()};
    const uint32_t sizes[3] = {5, 4, 2};
    std::vector<uint8_t> rec = Pairs({2, 1, 1}, {{21, 2}, {22, 5}, {23, 1}, {24, 2}});
    vn_save_stack_pairs_place(rec.data(), lists, sizes);
    EXPECT_EQ(bag, (std::vector<int16_t>{3, 21, 21, 9, 22}));
    EXPECT_EQ(storage, (std::vector<int16_t>{23, 0, 0, 0}));
    EXPECT_EQ(special, (std::vector<int16_t>{1, 1}));
    // Compares the whole record, so the bytes freed by removed pairs must be zero again.
    EXPECT_EQ(rec, Pairs({1, 0, 1}, {{22, 4}, {24, 2}}));
}

TEST_F(ExtTest, TheHostStackRecordGivesItsUnitsBackAndKeepsTheRest) {
    Sections sections;
    Start(sections);
    const VnSaveRecord* rec = vn_save_host_stack_record();
    ASSERT_NE(rec, nullptr);
    // A second call hands back the same record, so callers may ask for it whenever they need it.
    EXPECT_EQ(vn_save_host_stack_record(), rec) << "registered once";
    NewGame();
    std::vector<uint8_t> pairs = Pairs({1, 0, 0}, {{30, 5}});
    std::memcpy(rec->data, pairs.data(), pairs.size());
    std::vector<int16_t> bag = {0, 0, 0, 4};
    std::vector<int16_t> storage(2, 0), special(2, 0);
    int16_t* lists[3] = {bag.data(), storage.data(), special.data()};
    const uint32_t sizes[3] = {4, 2, 2};
    vn_save_refill_legacy_stacks(lists, sizes);
    EXPECT_EQ(bag, (std::vector<int16_t>{0, 0, 0, 4})) << "not written this game: nothing to give";
    ASSERT_EQ(vn_save_enable_record(rec), VN_SAVE_EMISSION_OK);
    vn_save_refill_legacy_stacks(lists, sizes);
    // Three empty slots take three of the five units, which leaves 2 in the record.
    EXPECT_EQ(bag, (std::vector<int16_t>{30, 30, 30, 4}));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(rec->data), static_cast<uint8_t*>(rec->data) + 6),
              (std::vector<uint8_t>{1, 0, 0, 0, 30, 2}));
    // Bytes that fail the check are left alone.
    static_cast<uint8_t*>(rec->data)[5] = 99;
    bag = {0, 0, 0, 0};
    vn_save_refill_legacy_stacks(lists, sizes);
    EXPECT_EQ(bag, (std::vector<int16_t>{0, 0, 0, 0}));
}

// The stacks mod's own section in the companion file: while that mod does
// not run, its counts go back into the lists, the next file carries what is
// left, and a load of such a file retires the host's stack record.
TEST_F(ExtTest, CompanionStackCountsRefillAndTheNextSaveCarriesTheRest) {
    static uint8_t counts[VN_STACK_RECORD_SIZE];
    VnExtensionSection stacks = Section("vn_stacks/counts", counts, VN_STACK_RECORD_SIZE);
    // Set before Start because a section's key must begin with the id of the mod that registers
    // it.
    g_b_id = "vn_stacks";
    Sections first;
    first.b = {&stacks};
    Start(first);
    NewGame();
    // The second list holds a pair with count 0, which has no units to give and is gone from the
    // record read back at the end.
    std::vector<uint8_t> pairs = Pairs({1, 1, 0}, {{40, 3}, {41, 0}});
    std::memcpy(counts, pairs.data(), pairs.size());
    ASSERT_EQ(vn_extension_enable(&stacks), VN_REG_OK);
    const VnSaveRecord* legacy = vn_save_host_stack_record();
    // Switched on so that the first save holds both the host's record and the companion section,
    // and the later load has something to retire.
    ASSERT_EQ(vn_save_enable_record(legacy), VN_SAVE_EMISSION_OK);
    Save("SLOT-A");

    std::vector<int16_t> bag = {0, 7, 0};
    std::vector<int16_t> storage(2, 0), special(2, 0);
    int16_t* lists[3] = {bag.data(), storage.data(), special.data()};
    const uint32_t sizes[3] = {3, 2, 2};
    vn_extension_refill_stacks(lists, sizes);
    EXPECT_EQ(bag, (std::vector<int16_t>{0, 7, 0})) << "the stacks mod runs: it keeps its own counts";

    Sections off;
    off.b = {&stacks};
    vn_save_reset_state();
    vn_hooks_reset();
    Start(off, /*b_on=*/false);
    ASSERT_EQ(Load("SLOT-A"), 0);
    const VnSaveRegistration* reg = vn_save_find_registration(vn_save_host_stack_record());
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->emitting, 0) << "the companion's counts replace the host's stack record";
    vn_extension_refill_stacks(lists, sizes);
    // Of the three units of 40 two find an empty slot around the 7, so one is left for the next
    // file.
    EXPECT_EQ(bag, (std::vector<int16_t>{40, 7, 40}));
    vn_extension_refill_stacks(lists, sizes);  // no room left in the bag
    EXPECT_EQ(bag, (std::vector<int16_t>{40, 7, 40}));
    Save("SLOT-A");

    Sections on;
    on.b = {&stacks};
    vn_save_reset_state();
    vn_hooks_reset();
    Start(on);
    // Filled with 0xFF so that the zero bytes expected below must also come from the file.
    std::memset(counts, 0xFF, sizeof counts);
    ASSERT_EQ(Load("SLOT-A"), 0);
    EXPECT_EQ(std::vector<uint8_t>(counts, counts + 8), (std::vector<uint8_t>{1, 0, 0, 0, 40, 1, 0, 0}));
}

// The card's rename went through but its folder could not be committed: the
// publish reports a failure, yet the card on disk links the staged companion
// file, so the cancel that follows keeps that file and it stays loadable.
TEST_F(ExtTest, ACardRenamedButNotCommittedKeepsItsCompanionFile) {
    VnExtensionSection a = Section("ext_a/one", g_a, sizeof g_a);
    Sections sections;
    sections.a = {&a};
    Start(sections);
    NewGame();
    std::memset(g_a, 0x42, sizeof g_a);
    ASSERT_EQ(vn_extension_enable(&a), VN_REG_OK);

    const std::string card = dir_ / "SLOT-A";
    const std::string temp = card + ".part";
    Block block(VN_SAVE_BLOCK_SIZE, 0);
    ASSERT_EQ(vn_mod_save_path(card.c_str()), 0);
    ASSERT_GE(vn_hook_dispatch(VN_HOOK_SAVE_WRITE, block.data()), 0);
    std::ofstream(temp, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), block.size());
    // The replaced operations are plain function pointers and cannot capture, so the counter is
    // static and has to be set back by hand.
    static int s_renames;
    s_renames = 0;
    VnFileOps ops{};
    ops.rename = [](const char* from, const char* to) {
        ++s_renames;
        return ::rename(from, to);
    };
    ops.open = [](const char* path, int flags, mode_t mode) {
        // The card folder cannot be opened once the card was renamed.
        if ((flags & O_DIRECTORY) && s_renames > 0) {
            errno = EIO;
            return -1;
        }
        return ::open(path, flags, mode);
    };
    // Installed after the stage, so that renames made while staging are not counted and the first
    // one seen belongs to the publish.
    vn_files_set_ops_for_test(&ops);
    // 0 instead of the 1 that Save expects, although the card already stands under its final name.
    EXPECT_EQ(vn_mod_save_publish(temp.c_str(), card.c_str()), 0);
    vn_files_set_ops_for_test(nullptr);
    // In the enable test the same call removes the staged file. Here it must leave it, because the
    // card in place links it and a later load needs it.
    vn_mod_save_cancelled();
    // The name is made of the card's name, a number in eight digits and the extension; this is the
    // first save, so the number is 1.
    EXPECT_EQ(Companions(), std::vector<std::string>{"SLOT-A.00000001.vnx"});

    // Cleared so that 0x42 can only come back through the kept companion file.
    std::memset(g_a, 0, sizeof g_a);
    ASSERT_EQ(Load("SLOT-A"), 0);
    EXPECT_EQ(g_a[0], 0x42);
}

}  // namespace
}  // namespace extsectionstest
