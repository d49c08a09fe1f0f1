// The settings file vn_mods.ini: what loading reads into the saved table
// (checked against an independent model, tests/modhost/menu_file_model.py,
// on random files), and what a save leaves on disk when any of its file calls
// fails or the process is killed between two of them: always the old file or
// the new one, whole, and never a temporary file for long.
//
// VN_LONG_RUNS sets how many random files the model writes; MENUFILE_SEED
// which.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "fifo_guard.h"
#include "file_text.h"
#include "game_double.h"
#include "host/ui/vn_toast_testing.h"
#include "host/vn_hook_steps.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_mod_menu.h"
#include "host/vn_mod_menu_testing.h"
#include "long_runs.h"
#include "scratch_dir.h"

namespace {

using gamedouble::TestModTable;
using gamedouble::Toggles;

constexpr const char* kHeader = "# Mods panel settings (page/label=value)\n";
constexpr const char* kSaveFailed = "Could not save mod settings. Changes apply for this session.";

// ---- A file-operations table that records, fails and kills ---------------

// What the table does: each call is named ("open", "create" for the
// exclusive create of a save, "open folder", "read", "write", "fsync",
// "close", "rename", "unlink", "opendir", "readdir", "closedir"); the
// `fail_nth` call named `fail_op` fails with `fail_errno` (or, for a write,
// writes one byte less when `short_write`); after `kill_after` file calls the
// process kills itself.
struct Script {
    std::vector<std::string> calls;
    std::string fail_op;
    int fail_nth = 1;
    int fail_errno = EIO;
    bool short_write = false;
    bool fsync_does_nothing = false;
    int kill_after = 0;
    // Run before the exclusive create reaches the system.
    void (*before_create)(const char* path) = nullptr;
    std::vector<std::string> created;
};
Script g_script;

// Records the call; true when this one must fail.
bool Called(const std::string& op) {
    g_script.calls.push_back(op);
    if (op != g_script.fail_op) return false;
    const long seen = std::count(g_script.calls.begin(), g_script.calls.end(), op);
    return seen == g_script.fail_nth;
}

// Ends the process right after its n-th file call, as a power cut or a kill
// of the game would.
void MaybeKill() {
    if (g_script.kill_after > 0 && static_cast<int>(g_script.calls.size()) >= g_script.kill_after)
        ::kill(::getpid(), SIGKILL);
}

template <typename T>
T Fail(T result) {
    errno = g_script.fail_errno;
    return result;
}

int ScriptOpen(const char* path, int flags, mode_t mode) {
    const std::string op = (flags & O_CREAT) ? "create" : (flags & O_DIRECTORY) ? "open folder" : "open";
    if (op == "create") {
        g_script.created.push_back(path);
        if (g_script.before_create) g_script.before_create(path);
    }
    if (Called(op)) return Fail(-1);
    const int fd = ::open(path, flags, mode);
    MaybeKill();
    return fd;
}
ssize_t ScriptRead(int fd, void* buffer, size_t size) {
    if (Called("read")) return Fail<ssize_t>(-1);
    return ::read(fd, buffer, size);
}
ssize_t ScriptWrite(int fd, const void* data, size_t size) {
    if (Called("write")) {
        if (!g_script.short_write) return Fail<ssize_t>(-1);
        return ::write(fd, data, size - 1);
    }
    const ssize_t n = ::write(fd, data, size);
    MaybeKill();
    return n;
}
int ScriptFsync(int fd) {
    if (Called("fsync")) return Fail(-1);
    const int result = g_script.fsync_does_nothing ? 0 : ::fsync(fd);
    MaybeKill();
    return result;
}
int ScriptClose(int fd) {
    const bool fail = Called("close");
    const int result = ::close(fd);  // a failed close still frees the descriptor
    MaybeKill();
    return fail ? Fail(-1) : result;
}
int ScriptRename(const char* from, const char* to) {
    if (Called("rename")) return Fail(-1);
    const int result = ::rename(from, to);
    MaybeKill();
    return result;
}
int ScriptUnlink(const char* path) {
    if (Called("unlink")) return Fail(-1);
    return ::unlink(path);
}
DIR* ScriptOpendir(const char* path) {
    if (Called("opendir")) return Fail<DIR*>(nullptr);
    return ::opendir(path);
}
dirent* ScriptReaddir(DIR* dir) {
    g_script.calls.push_back("readdir");
    return ::readdir(dir);
}
int ScriptClosedir(DIR* dir) {
    g_script.calls.push_back("closedir");
    return ::closedir(dir);
}

const VnMenuFileOps kScriptOps = {
    ScriptOpen,    ScriptRead,    ScriptWrite,    ScriptFsync,
    ScriptClose,   ScriptRename,  ScriptUnlink,   ScriptOpendir,
    ScriptReaddir, ScriptClosedir, vn_menu_file_system_ops().monotonic_ns,
};

// ---- The host started on no mods, its files in a scratch folder -----------

class MenuFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        table_ = std::make_unique<TestModTable>(std::vector<gamedouble::TestMod>{});
        gamedouble::ResetHost(table_.get(), Toggles());
        vn_hooks_reset();
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
        // No rows, not even the host's own, until a test registers some.
        vn_menu_reset();
        vn_menu_saved_reset();
        vn_toast_recorded_clear();
        g_script = Script{};
        previous_ops_ = vn_menu_file_set_ops(&kScriptOps);
    }
    void TearDown() override {
        vn_menu_file_set_ops(previous_ops_);
        g_script = Script{};
        vn_toast_recorded_clear();
        gamedouble::ResetHost(nullptr, Toggles());
        vn_hooks_reset();
    }

    std::string Ini() const { return dir_ / "vn_mods.ini"; }
    std::string ModsLog() const { return testenv::ReadText(dir_ / "vn_mods.log"); }
    // The names in the folder that end in ".tmp".
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> found;
        for (const std::string& name : dir_.Entries())
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) found.push_back(name);
        return found;
    }
    // The saved table as "key=value" lines.
    static std::string Table() {
        std::string out;
        for (int i = 0; i < vn_menu_saved_count(); ++i) {
            const VnSaved* e = vn_menu_saved_at(i);
            out += std::string(e->key) + "=" + std::to_string(e->value) + "\n";
        }
        return out;
    }
    static void LoadAfresh() {
        vn_menu_saved_reset();
        ASSERT_EQ(vn_menu_load_settings(), 0);
    }

    testenv::ScratchDir dir_{"vn-menu-file"};
    std::unique_ptr<TestModTable> table_;
    const VnMenuFileOps* previous_ops_ = nullptr;
};

// ---- Loading ------------------------------------------------------------

TEST_F(MenuFileTest, AMissingOrUnreadableFileLeavesTheTableEmpty) {
    EXPECT_EQ(vn_menu_load_settings(), 0);
    EXPECT_EQ(vn_menu_saved_count(), 0);

    testenv::WriteText(Ini(), "Cheats/God mode=1\n");
    g_script.fail_op = "read";
    LoadAfresh();
    EXPECT_EQ(vn_menu_saved_count(), 0);
}

// A named pipe in place of vn_mods.ini is not waited on: its settings are not
// used, the mod log says why once, and a save leaves the pipe as it is.
TEST_F(MenuFileTest, ANamedPipeInPlaceOfTheFileIsNeitherReadNorReplaced) {
    ASSERT_TRUE(testenv::MakeFifo(Ini()));
    EXPECT_TRUE(testenv::EndsWithoutAWriter({Ini()}, [] { EXPECT_EQ(vn_menu_load_settings(), 0); }))
        << "waited for a writer";
    EXPECT_EQ(vn_menu_saved_count(), 0);
    const std::string told =
        "host: vn_mods.ini: it is not a regular file; its settings are not used and it is left as it is\n";
    EXPECT_EQ(testenv::CountOf(ModsLog(), told), 1) << ModsLog();

    EXPECT_TRUE(testenv::EndsWithoutAWriter({Ini()}, [] { vn_menu_save_settings(); })) << "waited for a writer";
    EXPECT_NE(ModsLog().find("host: cannot save vn_mods.ini: it is not a regular file and is left as it is\n"),
              std::string::npos)
        << ModsLog();
    struct stat st {};
    ASSERT_EQ(::lstat(Ini().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(Temporaries().empty());
}

TEST_F(MenuFileTest, ACommentLongerThanALineIsNeverASetting) {
    // The tail of the comment, past the bytes a line is read by, looks like
    // a setting of its own.
    const std::string comment = "#" + std::string(300, 'c');
    testenv::WriteText(Ini(), comment + "Cheats/God mode=1\n" + std::string(253, 'k') + "=12Quick save/Slot=3\n");
    LoadAfresh();
    // The second line's number is cut where the bytes looked at end, and
    // its tail is no setting either.
    EXPECT_EQ(Table(), std::string(191, 'k') + "=1\n");
}

TEST_F(MenuFileTest, LinesPastTheTableAreKeptAndWrittenBackInTheirPlace) {
    std::string file;
    for (int i = 0; i < VN_MAX_SAVED + 3; ++i) file += "Page/Row " + std::to_string(i) + "=" + std::to_string(i) + "\n";
    file += "# a comment stays in its place\n";
    const std::string long_tail = "Late/Row=5 " + std::string(300, 'z');
    file += long_tail + "\r\n";
    testenv::WriteText(Ini(), file);
    LoadAfresh();
    EXPECT_EQ(vn_menu_saved_count(), VN_MAX_SAVED);
    ASSERT_EQ(vn_menu_saved_kept_count(), 4);
    size_t size = 0;
    const char* last = vn_menu_saved_kept_at(3, &size);
    EXPECT_EQ(std::string(last, size), long_tail + "\r");
    const std::string log = ModsLog();
    const std::string told = "host: vn_mods.ini holds more than 1024 settings: the lines past them are kept as they are";
    EXPECT_NE(log.find(told), std::string::npos) << log;
    EXPECT_EQ(log.find(told), log.rfind(told)) << "said once";

    vn_menu_save_settings();
    std::string want = kHeader;
    for (int i = 0; i < VN_MAX_SAVED + 3; ++i) want += "Page/Row " + std::to_string(i) + "=" + std::to_string(i) + "\n";
    want += "# a comment stays in its place\n";
    want += long_tail + "\r\n";
    EXPECT_EQ(testenv::ReadText(Ini()), want);
}

struct LeftoverCase {
    const char* name;
    bool removed;
};

TEST_F(MenuFileTest, LoadingRemovesOnlyTheTemporaryFilesOfEarlierSaves) {
    const LeftoverCase cases[] = {
        {"vn_mods.ini.1734400000123.tmp", true}, {"vn_mods.ini.7.tmp", true},
        {"vn_mods.ini.tmp", false},              {"vn_mods.ini..tmp", false},
        {"vn_mods.ini.12a.tmp", false},          {"vn_mods.ini.12.tmp.bak", false},
        {"vn_mods.ini.12.TMP", false},           {"vn_wardrobe.ini.12.tmp", false},
        {"xvn_mods.ini.12.tmp", false},          {"vn_mods.ini-12.tmp", false},
    };
    for (const LeftoverCase& c : cases) testenv::WriteText(dir_ / c.name, "Cheats/God mode=1\n");
    testenv::WriteText(Ini(), "Cheats/God mode=0\n");
    LoadAfresh();
    for (const LeftoverCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!std::filesystem::exists(dir_ / c.name), c.removed);
    }
    EXPECT_EQ(Table(), "Cheats/God mode=0\n");
}

// ---- Saving -------------------------------------------------------------

TEST_F(MenuFileTest, ASaveFlushesTheFileThenRenamesThenFlushesTheFolder) {
    testenv::WriteText(Ini(), "old\n");
    vn_menu_saved_append("Manage mods/All mods", 1);
    vn_menu_saved_append("Cheats/God mode", 0);
    vn_menu_saved_append("Cheats/God mode", -3);  // a repeated key is written twice
    vn_menu_save_settings();
    EXPECT_EQ(g_script.calls, (std::vector<std::string>{"create", "write", "fsync", "close", "rename",
                                                        "open folder", "fsync", "close"}));
    EXPECT_EQ(testenv::ReadText(Ini()),
              std::string(kHeader) + "Manage mods/All mods=1\nCheats/God mode=0\nCheats/God mode=-3\n");
    struct stat st {};
    ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(Temporaries().empty());
    EXPECT_EQ(vn_toast_recorded_count(), 0);
    // The temporary file was beside the target, named by the clock.
    ASSERT_EQ(g_script.created.size(), 1u);
    const std::string temp = g_script.created[0];
    ASSERT_GT(temp.size(), Ini().size() + 5);
    EXPECT_EQ(temp.substr(0, Ini().size() + 1), Ini() + ".");
    const std::string digits = temp.substr(Ini().size() + 1, temp.size() - Ini().size() - 5);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << temp;
    EXPECT_EQ(temp.substr(temp.size() - 4), ".tmp");
}

struct FaultCase {
    const char* name;
    const char* op;
    int nth;
    int error;
    bool short_write;
    const char* log;  // the host's log line
    bool replaced;    // the new file is in place nevertheless
};

TEST_F(MenuFileTest, AFailedSaveKeepsTheOldFileAndTellsThePlayer) {
    const FaultCase cases[] = {
        {"create finds the name taken", "create", 1, EEXIST, false, "cannot stage vn_mods.ini: File exists", false},
        {"create refused", "create", 1, ENOSPC, false, "cannot stage vn_mods.ini: No space left on device", false},
        {"short write", "write", 1, 0, true, "cannot save vn_mods.ini: Input/output error", false},
        {"write fails", "write", 1, ENOSPC, false, "cannot save vn_mods.ini: No space left on device", false},
        {"flush of the file", "fsync", 1, EIO, false, "cannot save vn_mods.ini: Input/output error", false},
        {"close", "close", 1, EIO, false, "cannot save vn_mods.ini: Input/output error", false},
        {"rename", "rename", 1, EXDEV, false, "cannot save vn_mods.ini: Invalid cross-device link", false},
        {"folder cannot open", "open folder", 1, EACCES, false, "cannot save vn_mods.ini: Permission denied", true},
        {"flush of the folder", "fsync", 2, EIO, false, "cannot save vn_mods.ini: Input/output error", true},
    };
    const std::string old_file = std::string(kHeader) + "Cheats/God mode=0\n";
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::WriteText(Ini(), old_file);
        vn_menu_saved_reset();
        vn_menu_saved_append("Cheats/God mode", 1);
        vn_toast_recorded_clear();
        const size_t log_before = ModsLog().size();
        g_script = Script{};
        g_script.fail_op = c.op;
        g_script.fail_nth = c.nth;
        g_script.fail_errno = c.error;
        g_script.short_write = c.short_write;
        vn_menu_save_settings();
        EXPECT_EQ(testenv::ReadText(Ini()), c.replaced ? std::string(kHeader) + "Cheats/God mode=1\n" : old_file);
        EXPECT_TRUE(Temporaries().empty());
        ASSERT_EQ(vn_toast_recorded_count(), 1);
        EXPECT_STREQ(vn_toast_recorded(0), kSaveFailed);
        EXPECT_EQ(ModsLog().substr(log_before),
                  std::string("host: ") + c.log + "\nhost: toast: " + kSaveFailed + "\n");
        // The values stay in force for the session.
        EXPECT_EQ(vn_menu_saved_find("Cheats/God mode")->value, 1);
    }
}

// The exclusive create honours a file that took the name first: that file
// is someone else's and stays as it is.
void TakeTheName(const char* path) { testenv::WriteText(path, "another save's file\n"); }

TEST_F(MenuFileTest, ATemporaryNameTakenByAnotherFileIsLeftAlone) {
    testenv::WriteText(Ini(), "Cheats/God mode=0\n");
    vn_menu_saved_append("Cheats/God mode", 1);
    g_script.before_create = TakeTheName;
    vn_menu_save_settings();
    EXPECT_EQ(testenv::ReadText(Ini()), "Cheats/God mode=0\n");
    ASSERT_EQ(g_script.created.size(), 1u);
    EXPECT_EQ(testenv::ReadText(g_script.created[0]), "another save's file\n");
    EXPECT_STREQ(vn_toast_recorded(0), kSaveFailed);
    EXPECT_NE(ModsLog().find("host: cannot stage vn_mods.ini: File exists\n"), std::string::npos);
}

TEST_F(MenuFileTest, SavesOneAfterAnotherNeverShareATemporaryName) {
    for (int i = 0; i < 3; ++i) {
        vn_menu_saved_append("Cheats/God mode", i);
        vn_menu_save_settings();
    }
    ASSERT_EQ(g_script.created.size(), 3u);
    EXPECT_NE(g_script.created[0], g_script.created[1]);
    EXPECT_NE(g_script.created[1], g_script.created[2]);
    EXPECT_EQ(vn_toast_recorded_count(), 0);
}

// Killed after each file call of one save in turn, the saving process
// leaves the old file up to the rename and the new one from it on; the
// next load removes the temporary file it may have left.
TEST_F(MenuFileTest, AKilledSaveLeavesTheOldOrTheNewFileWhole) {
    const std::string old_file = std::string(kHeader) + "Cheats/God mode=0\nQuick save/Slot=2\n";
    const std::string new_file = std::string(kHeader) + "Cheats/God mode=1\nQuick save/Slot=3\n";
    const auto set_new_values = [] {
        vn_menu_saved_reset();
        vn_menu_saved_append("Cheats/God mode", 1);
        vn_menu_saved_append("Quick save/Slot", 3);
    };
    // One whole save, to learn its calls.
    testenv::WriteText(Ini(), old_file);
    set_new_values();
    vn_menu_save_settings();
    ASSERT_EQ(testenv::ReadText(Ini()), new_file);
    const std::vector<std::string> calls = g_script.calls;
    const auto rename_at = std::find(calls.begin(), calls.end(), "rename");
    ASSERT_NE(rename_at, calls.end());
    const int renamed_after = static_cast<int>(rename_at - calls.begin()) + 1;

    for (int n = 1; n <= static_cast<int>(calls.size()); ++n) {
        SCOPED_TRACE("killed after file call " + std::to_string(n) + " (" + calls[n - 1] + ")");
        testenv::WriteText(Ini(), old_file);
        set_new_values();
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_script = Script{};
            g_script.kill_after = n;
            vn_menu_save_settings();
            ::_exit(0);  // not killed: the test below fails
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
        EXPECT_EQ(testenv::ReadText(Ini()), n >= renamed_after ? new_file : old_file);

        LoadAfresh();
        EXPECT_TRUE(Temporaries().empty());
        EXPECT_EQ(Table(), n >= renamed_after ? "Cheats/God mode=1\nQuick save/Slot=3\n"
                                              : "Cheats/God mode=0\nQuick save/Slot=2\n");
    }
}

// ---- Saving the rows' values ------------------------------------------------

const char* const kSlotNames[] = {"One", "Two", "Three"};
unsigned NoChoices() { return 0; }
const char* NoName(unsigned) { return ""; }
int g_live = 4;
int GetLive() { return g_live; }
int SetLive(int value) { return g_live = value; }

// The rows of one mod page: a toggle, a choice, a number, and rows whose
// values are not kept in the file (dynamic choice, live number).
struct PageRows {
    int god = 0, slot = 1, speed = 4, pick = 0;
    void Register() {
        vn_menu_begin("Cheats");
        ASSERT_EQ(vn_menu_register_toggle(nullptr, "God mode", nullptr, &god, nullptr), 0);
        ASSERT_EQ(vn_menu_register_choice("Slots", "Slot", nullptr, &slot, kSlotNames, 3), 0);
        ASSERT_EQ(vn_menu_register_int(nullptr, "Speed", nullptr, &speed, 0, 10, 1), 0);
        ASSERT_EQ(vn_menu_register_dynamic_choice(nullptr, "Pick", nullptr, &pick, 4, NoChoices, NoName), 0);
        ASSERT_EQ(vn_menu_register_live_int(nullptr, "Live", nullptr, 0, 10, 1, GetLive, SetLive), 0);
        vn_menu_begin(nullptr);
    }
};

TEST_F(MenuFileTest, ASaveTakesTheBoundValuesOfTogglesChoicesAndNumbers) {
    testenv::WriteText(Ini(), "Quick save/Old key=9\nCheats/Slots/Slot=5\nCheats/God mode=1\n");
    LoadAfresh();
    PageRows rows;
    rows.Register();
    EXPECT_EQ(rows.god, 1);   // restored
    EXPECT_EQ(rows.slot, 1);  // 5 is no index of three names: the default stays
    rows.god = 0;
    rows.speed = 7;
    rows.pick = 2;
    vn_menu_save_settings();
    // Known keys change in place, the new one comes after them, the key no
    // row claims stays, and only the three kinds kept in the file appear.
    EXPECT_EQ(testenv::ReadText(Ini()),
              std::string(kHeader) + "Quick save/Old key=9\nCheats/Slots/Slot=1\nCheats/God mode=0\nCheats/Speed=7\n");

    // The next run starts from what was saved.
    vn_menu_reset();
    LoadAfresh();
    PageRows next;
    next.Register();
    EXPECT_EQ(next.god, 0);
    EXPECT_EQ(next.slot, 1);
    EXPECT_EQ(next.speed, 7);
}

TEST_F(MenuFileTest, AFullTableStillTakesKnownKeysButNoNewOnes) {
    std::string file = "Cheats/God mode=1\n";
    for (int i = 1; i < VN_MAX_SAVED; ++i) file += "Page/Row " + std::to_string(i) + "=0\n";
    file += "Past/The table=3\n";
    testenv::WriteText(Ini(), file);
    LoadAfresh();
    PageRows rows;
    rows.Register();
    rows.god = 0;
    rows.speed = 9;
    vn_menu_save_settings();
    std::string want = std::string(kHeader) + "Cheats/God mode=0\n";
    for (int i = 1; i < VN_MAX_SAVED; ++i) want += "Page/Row " + std::to_string(i) + "=0\n";
    want += "Past/The table=3\n";
    EXPECT_EQ(testenv::ReadText(Ini()), want);
    EXPECT_EQ(vn_toast_recorded_count(), 0);
}

// ---- What a rewrite keeps of the user's file ---------------------------------

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

constexpr const char* kKeptAsBak = "the old file is kept as vn_mods.ini.bak";

struct RewriteCase {
    const char* name;
    std::string file;
    void (*change)(PageRows&);  // what the player does in the panel; null: nothing
    std::string want;           // the file after the save, less the header
    bool backup;                // the old file is kept as vn_mods.ini.bak first
    const char* told = nullptr; // a line the load writes to the mod log, once
};

void GodOff(PageRows& r) { r.god = 0; }
void SpeedSeven(PageRows& r) { r.speed = 7; }
void SpeedEight(PageRows& r) { r.speed = 8; }

// Lines the reader does not take stay where they were; a setting line stays
// as written until its value changes; only a rewrite that loses something the
// user wrote keeps the old file first, once.
TEST_F(MenuFileTest, ARewriteKeepsWhatTheUserWrote) {
    const std::string mine = "# mine\n[Cheats]\nnot a setting\n\n";
    const std::string long_key = std::string(300, 'k') + "=1\n";
    const std::string cut_key = "Other/" + std::string(200, 'c') + "=2\n";
    const std::string added = "Cheats/Slots/Slot=1\nCheats/Speed=4\n";  // rows the file did not hold
    const std::string header_less = std::string(kHeader).substr(0, std::strlen(kHeader) - 1);
    const RewriteCase cases[] = {
        {"comments, a section, text without \"=\", a blank line", mine + "Cheats/God mode=1\n", nullptr,
         mine + "Cheats/God mode=1\n" + added, false},
        {"the same with a panel change", mine + "Cheats/God mode=1\n", GodOff, mine + "Cheats/God mode=0\n" + added,
         false},
        {"a key past the bytes a line is read by", long_key + "Cheats/God mode=1\n", GodOff,
         long_key + "Cheats/God mode=0\n" + added, false},
        {"a key longer than a key can be", cut_key, nullptr, cut_key + "Cheats/God mode=0\n" + added, false},
        {"a mod that did not start", "Other mod/Level=3\n", nullptr,
         "Other mod/Level=3\nCheats/God mode=0\n" + added, false},
        {"no number", "Cheats/Speed=abc\n", nullptr, "Cheats/Speed=abc\nCheats/God mode=0\nCheats/Slots/Slot=1\n",
         false, "vn_mods.ini line 1: Cheats/Speed has no number"},
        {"no number, then changed in the panel", "Cheats/Speed=abc\n", SpeedSeven,
         "Cheats/Speed=7\nCheats/God mode=0\nCheats/Slots/Slot=1\n", true,
         "vn_mods.ini line 1: Cheats/Speed has no number"},
        {"a number past an int", "Cheats/Speed=99999999999\nOther mod/Level=-99999999999\n", nullptr,
         "Cheats/Speed=99999999999\nOther mod/Level=-99999999999\nCheats/God mode=0\nCheats/Slots/Slot=1\n", false,
         "vn_mods.ini line 1: the number of Cheats/Speed is out of range; it counts as 2147483647"},
        {"spaces and a note after the value", "Cheats/Speed= 7 # fast\n", nullptr,
         "Cheats/Speed= 7 # fast\nCheats/God mode=0\nCheats/Slots/Slot=1\n", false},
        {"the same, changed in the panel", "Cheats/Speed= 7 # fast\n", SpeedEight,
         "Cheats/Speed=8\nCheats/God mode=0\nCheats/Slots/Slot=1\n", true},
        {"a choice past its names", "Cheats/Slots/Slot=5\n", nullptr,
         "Cheats/Slots/Slot=1\nCheats/God mode=0\nCheats/Speed=4\n", true},
        {"a toggle of 2", "Cheats/God mode=2\n", nullptr, "Cheats/God mode=1\n" + added, true},
        {"line ends of CR LF", header_less + "\r\nCheats/God mode=1\r\n# note\r\n", GodOff,
         "Cheats/God mode=0\r\n# note\r\n" + added, false},
        {"a byte-order mark and the header", "\xEF\xBB\xBF" + std::string(kHeader) + "Cheats/God mode=1\n", nullptr,
         "Cheats/God mode=1\n" + added, false},
        {"a byte-order mark before a setting", "\xEF\xBB\xBF" "Cheats/God mode=1\n", nullptr,
         "Cheats/God mode=1\n" + added, false},
    };
    const std::string older_copy = "# a copy an earlier run kept\n";
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bak = Ini() + ".bak";
        testenv::WriteText(Ini(), c.file);
        testenv::WriteText(bak, older_copy);
        vn_menu_reset();
        const size_t log_before = ModsLog().size();
        LoadAfresh();
        PageRows rows;
        rows.Register();
        if (c.change) c.change(rows);
        vn_menu_save_settings();
        // The second close of the panel finds nothing new to keep.
        vn_menu_save_settings();

        const bool mark = c.file.rfind("\xEF\xBB\xBF", 0) == 0;
        const bool crlf = c.file.find("\r\n") != std::string::npos;
        EXPECT_EQ(testenv::ReadText(Ini()),
                  (mark ? "\xEF\xBB\xBF" : "") + header_less + (crlf ? "\r\n" : "\n") + c.want);
        EXPECT_EQ(testenv::ReadText(bak), c.backup ? c.file : older_copy);
        const std::string log = ModsLog().substr(log_before);
        EXPECT_EQ(Occurrences(log, kKeptAsBak), c.backup ? 1 : 0) << log;
        if (c.told) {
            EXPECT_EQ(Occurrences(log, c.told), 1) << log;
        }
        EXPECT_EQ(vn_toast_recorded_count(), 0);
        EXPECT_TRUE(Temporaries().empty());

        // What was saved is what the next run starts from.
        vn_menu_reset();
        LoadAfresh();
        PageRows next;
        next.Register();
        EXPECT_EQ(next.god, rows.god);
        EXPECT_EQ(next.slot, rows.slot);
        EXPECT_EQ(next.speed, rows.speed);
    }
}

// Without its copy, the user's file is not replaced.
TEST_F(MenuFileTest, AFileWhoseCopyCannotBeMadeIsNotReplaced) {
    const std::string old_file = "# mine\nCheats/Speed= 7 # fast\n";
    testenv::WriteText(Ini(), old_file);
    ASSERT_EQ(::mkdir((Ini() + ".bak").c_str(), 0700), 0);
    LoadAfresh();
    PageRows rows;
    rows.Register();
    rows.speed = 8;
    const size_t log_before = ModsLog().size();
    vn_menu_save_settings();
    EXPECT_EQ(testenv::ReadText(Ini()), old_file);
    EXPECT_TRUE(std::filesystem::is_directory(Ini() + ".bak"));
    EXPECT_TRUE(Temporaries().empty());
    ASSERT_EQ(vn_toast_recorded_count(), 1);
    EXPECT_STREQ(vn_toast_recorded(0), kSaveFailed);
    EXPECT_EQ(ModsLog().substr(log_before),
              std::string("host: cannot save vn_mods.ini: its old contents could not be kept in vn_mods.ini.bak (") +
                  std::strerror(EISDIR) + ")\nhost: toast: " + kSaveFailed + "\n");
}

// A save that fails after the old file was copied leaves the copy; the next
// save neither copies again nor says so again.
TEST_F(MenuFileTest, TheOldFileIsCopiedOnceAlthoughItsSaveFailed) {
    const std::string old_file = "Cheats/Speed= 7 # fast\n";
    testenv::WriteText(Ini(), old_file);
    LoadAfresh();
    PageRows rows;
    rows.Register();
    rows.speed = 8;
    const size_t log_before = ModsLog().size();
    g_script.fail_op = "rename";
    g_script.fail_nth = 2;  // the first moves the copy into place
    vn_menu_save_settings();
    EXPECT_EQ(testenv::ReadText(Ini()), old_file);
    ASSERT_EQ(vn_toast_recorded_count(), 1);
    g_script = Script{};
    vn_menu_save_settings();
    EXPECT_EQ(std::count(g_script.calls.begin(), g_script.calls.end(), "create"), 1);
    EXPECT_EQ(testenv::ReadText(Ini()), std::string(kHeader) + "Cheats/Speed=8\nCheats/God mode=0\nCheats/Slots/Slot=1\n");
    EXPECT_EQ(testenv::ReadText(Ini() + ".bak"), old_file);
    EXPECT_EQ(Occurrences(ModsLog().substr(log_before), kKeptAsBak), 1);
    EXPECT_EQ(vn_toast_recorded_count(), 1);
}

std::string Utf16Le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

struct RefusedCase {
    const char* name;
    const char* fail_op;  // the file call that fails at load, or null
    int error;
    bool directory;       // a folder stands where the file should be
    std::string bytes;
    const char* why;      // as the mod log names it
};

// A file the reader could not take is never replaced: its settings (those of
// mods that did not start among them) would be lost.
TEST_F(MenuFileTest, AFileThatCouldNotBeReadIsNeverReplaced) {
    const std::string settings = "Other mod/Level=3\nCheats/God mode=1\n";
    const RefusedCase cases[] = {
        {"a folder in its place", nullptr, 0, true, "", "it could not be read (Is a directory)"},
        {"open refused", "open", EACCES, false, settings, "it could not be read (Permission denied)"},
        {"read fails", "read", EIO, false, settings, "it could not be read (Input/output error)"},
        {"UTF-16 text", nullptr, 0, false, "\xFF\xFE" + Utf16Le(settings), "it is not UTF-8 text"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Ini());
        if (c.directory) {
            ASSERT_EQ(::mkdir(Ini().c_str(), 0700), 0);
            testenv::WriteText(Ini() + "/inside", "kept");
        } else {
            testenv::WriteText(Ini(), c.bytes);
        }
        vn_menu_reset();
        vn_toast_recorded_clear();
        const size_t log_before = ModsLog().size();
        g_script = Script{};
        if (c.fail_op) {
            g_script.fail_op = c.fail_op;
            g_script.fail_errno = c.error;
        }
        LoadAfresh();
        g_script = Script{};
        EXPECT_EQ(vn_menu_saved_count(), 0);
        PageRows rows;
        rows.Register();
        EXPECT_EQ(rows.god, 0);  // nothing of the file is used
        rows.god = 1;
        vn_menu_save_settings();
        vn_menu_save_settings();

        if (c.directory) {
            EXPECT_EQ(testenv::ReadText(Ini() + "/inside"), "kept");
        } else {
            EXPECT_EQ(testenv::ReadText(Ini()), c.bytes);
        }
        EXPECT_EQ(std::count(g_script.calls.begin(), g_script.calls.end(), "create"), 0);
        EXPECT_FALSE(std::filesystem::exists(Ini() + ".bak"));
        EXPECT_TRUE(Temporaries().empty());
        ASSERT_EQ(vn_toast_recorded_count(), 2);
        EXPECT_STREQ(vn_toast_recorded(0), kSaveFailed);
        const std::string log = ModsLog().substr(log_before);
        EXPECT_EQ(Occurrences(log, std::string("host: vn_mods.ini: ") + c.why +
                                       "; its settings are not used and it is left as it is\n"),
                  1)
            << log;
        EXPECT_EQ(Occurrences(log, std::string("host: cannot save vn_mods.ini: ") + c.why + " and is left as it is\n"),
                  2)
            << log;
    }
}

// ---- Against the model ----------------------------------------------------

struct ModelCase {
    int number = -1;
    std::string in, table, saved;
};

// Reads "case <n>" and the three blobs "<name> <length>\n<bytes>\n".
bool ReadCase(std::istream& s, ModelCase* c) {
    std::string word;
    if (!(s >> word)) return false;
    if (word != "case" || !(s >> c->number) || s.get() != '\n') return false;
    for (std::string* blob : {&c->in, &c->table, &c->saved}) {
        size_t size = 0;
        if (!(s >> word >> size) || s.get() != '\n') return false;
        blob->assign(size, '\0');
        if (!s.read(blob->data(), static_cast<std::streamsize>(size)) || s.get() != '\n') return false;
    }
    return true;
}

TEST_F(MenuFileTest, LoadAndSaveAgreeWithTheModelOnRandomFiles) {
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/modhost/menu_file_model.py", &model));
    const int count = vntest::LongRunCases(2000, 10000);
    const char* seed_env = std::getenv("MENUFILE_SEED");
    const std::string seed = seed_env && *seed_env ? seed_env : "20261217";
    testenv::ScratchDir work("vn-menu-model");
    ASSERT_TRUE(work.ok());
    const std::string cases_path = work / "cases.bin";
    ASSERT_TRUE(testcmd::Succeeded(testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " --seed " + seed +
                                                " --count " + std::to_string(count) + " --out " +
                                                testcmd::Quote(cases_path))));
    // The flushes to disk take time and are not what this compares.
    g_script.fsync_does_nothing = true;
    std::ifstream stream(cases_path, std::ios::binary);
    ModelCase c;
    int read = 0, failures = 0;
    while (failures < 5 && ReadCase(stream, &c)) {
        ++read;
        testenv::WriteText(Ini(), c.in);
        g_script.calls.clear();
        LoadAfresh();
        std::string table;
        for (int i = 0; i < vn_menu_saved_count(); ++i) {
            const VnSaved* e = vn_menu_saved_at(i);
            table += std::string(e->key) + '\0' + std::to_string(e->value) + "\n";
        }
        vn_menu_save_settings();
        const std::string saved = testenv::ReadText(Ini());
        if (table != c.table || saved != c.saved) {
            ++failures;
            ADD_FAILURE() << "case " << c.number << " (seed " << seed << ")\nfile: " << ::testing::PrintToString(c.in)
                          << "\ntable: " << ::testing::PrintToString(table)
                          << "\nmodel: " << ::testing::PrintToString(c.table)
                          << "\nsaved: " << ::testing::PrintToString(saved)
                          << "\nmodel: " << ::testing::PrintToString(c.saved);
        }
    }
    EXPECT_EQ(read, failures ? read : count) << "the model's cases ended early";
    EXPECT_EQ(vn_toast_recorded_count(), 0);
}

}  // namespace
