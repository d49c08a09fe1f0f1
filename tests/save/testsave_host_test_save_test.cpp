// The headless harness's scheduled test save: when it holds back, what it
// writes, what it prints, and that the save on the card is always either the
// old block or the new one, whatever fails and wherever the process is killed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "boot/host/host_callbacks.h"
#include "boot/host/host_storage.h"
#include "card_folder_fixture.h"
#include "env_fixture.h"
#include "field/harness.h"
#include "host/vn_extension.h"
#include "host/vn_files.h"
#include "lumo/card_file.h"
#include "lumo/os.h"
#include "menu/save_state.h"
#include "modcard_fake.h"
#include "save/save.h"
#include "scratch_dir.h"
#include "time/game_time.h"

namespace testsavehosttest {
namespace {

using savetest::Exists;
using savetest::Listing;

// Drives Host_TestSave on a scratch card folder and judges it by its return value, the line on
// standard error, the folder's bytes and names, and the game globals afterwards. SetUp maps the
// card to the scratch folder, fixes the globals and has the real block builder make expected_
// before a test body starts. Tests then swap file calls through two hook tables, one for creating
// and writing the temporary file, the other for committing it over the save. Hooks, globals and
// counters are process-wide, so TearDown restores the first two and tests zero the counters they
// use.
constexpr char kSaveName[] = "bu00:DAZADE-073150000000A";
constexpr char kSaveFile[] = "DAZADE-073150000000A";
constexpr char kTempFile[] = ".DAZADE-073150000000A.tmp";
// A fixed count, so the printed line can be compared as a whole string.
constexpr uint32_t kVBlank = 4321;
// One hour, two minutes and five seconds: 3600 + 120 + 5. SetUp loads the timer with 3725 x 60 =
// 223500 ticks.
constexpr int32_t kPlaySeconds = 3725;

using Bytes = std::vector<uint8_t>;

// The exit statuses a failed save asked to end the run with.
std::vector<int> s_ended;
// Notes the status and returns, so a test can go on to inspect the folder after a failed save.
void RecordEnd(int status) { s_ended.push_back(status); }

// Opening truncates, so a shorter file leaves no tail of a longer one. It bypasses the card layer,
// which lets a test plant a temporary file without having it swept at once.
void WriteHostFile(const std::string& path, const Bytes& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// A file that cannot be opened gives an empty vector, so a missing save shows up as a failed
// comparison with a full block.
Bytes ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A save the card already holds: any 8192 bytes unlike a built block.
Bytes OldBlock() {
    Bytes b(kSaveBlockSize);
    // Gives 3, 10, 17 and so on, wrapping at 256: byte 36 is 255 and byte 37 is 6. Since 7 is odd,
    // all 256 values occur before the pattern repeats, so a shifted or partly replaced block
    // compares unequal.
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + 3);
    return b;
}

// Copies the raw record, so a later comparison covers its whole size and not just chosen fields.
Bytes RecordBytes() {
    const auto* p = reinterpret_cast<const uint8_t*>(&g_SaveRuntimeState);
    return Bytes(p, p + sizeof g_SaveRuntimeState);
}

// Reads a card file through the card layer, as the card manager would.
Bytes LoadCardFile(const char* device) {
    Bytes data;
    const int32_t fd = lumo_open(device, LUMO_O_RDONLY);
    if (fd < 0) return data;
    uint8_t buf[1000];
    // Both the end of the file and a read error end the loop, and what was read so far is
    // returned. With full reads an 8192-byte save takes eight of 1000 bytes and one of 192.
    for (int32_t n; (n = lumo_read(fd, buf, sizeof buf)) > 0;) data.insert(data.end(), buf, buf + n);
    lumo_close(fd);
    return data;
}

// A scratch data folder behind the host's card mapping, a game between two
// field frames with nothing holding the save back, and a player whose battle
// record refers to a weapon action of its own (as during play), which a save
// must not carry over.
class TestSave : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.ok());
        // The folder has to be set before a path is mapped: the check below expects the save under
        // this scratch folder, with one slash after its name.
        setenv("VN_CONFIG_HOME", (home_.path() + "/").c_str(), 1);
        Lumo_AdjustPathCB(Host_CardPath);
        Host_SetTestSaveFileOpsForTest(nullptr);
        vn_files_set_ops_for_test(nullptr);
        vn_save_committed_listener = nullptr;
        s_ended.clear();
        Host_SetTestSaveEndForTest(RecordEnd);
        fakes::ResetModCard();
        char mapped[4096];
        Lumo_AdjustPath(mapped, kSaveName, sizeof mapped);
        save_ = mapped;
        ASSERT_EQ(save_, home_.path() + "/memory-cards/bu00/" + kSaveFile);
        // Cutting off just the file name keeps the trailing slash, so card_ + kTempFile is a
        // complete path.
        card_ = save_.substr(0, save_.size() - std::strlen(kSaveFile));
        // The tests write here with plain host calls that create no folders, so the folder must
        // exist once the path has been mapped.
        ASSERT_TRUE(Exists(card_));

        // The globals are copied before the lines below overwrite them; TearDown puts these copies
        // back.
        std::memcpy(&kept_record_, &g_SaveRuntimeState, sizeof kept_record_);
        kept_battle_ = g_IlkaBattleState;
        kept_field_flags_ = g_GameStateBlock.flags;
        kept_run_flags_ = g_GameState.flags;
        kept_movie_ = g_GameState.scene_audio.movie_active;
        kept_timer_ = g_GameTimers[2].current;
        kept_vblank_ = g_BootHostVBlankCount;
        kept_transfer_ = D_800A5D50;

        // With these flags and the movie byte at zero nothing holds the save back, so a test that
        // wants it to wait sets just the one cause it is about.
        g_GameStateBlock.flags = 0;
        g_GameState.flags = 0;
        g_GameState.scene_audio.movie_active = 0;
        std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
        g_GameTimers[2].current = kPlaySeconds * 60;  // the header build turns this into 3725 seconds
        g_BootHostVBlankCount = kVBlank;
        // The builder may change this word, so it gets a value that ExpectGameUntouched can
        // recognise afterwards.
        D_800A5D50 = 77;
        g_IlkaBattleState = {};
        g_IlkaBattleState.words[0] = 0x1234;
        // Points into the fixture, outside the saved battle records, so the save has to encode
        // another reference and then put this one back.
        g_IlkaBattleState.action = &foreign_action_;
        g_IlkaBattleState.attributes = &g_BattleEquipStateBlock;
        // Comes last because the block is made from the timer, flags, record and battle state set
        // above.
        expected_ = ExpectedBlock();
    }
    // The battle state points at foreign_action_ inside this object, so putting the kept state
    // back also prevents a dangling pointer once the fixture is destroyed.
    void TearDown() override {
        Host_SetTestSaveFileOpsForTest(nullptr);
        vn_files_set_ops_for_test(nullptr);
        vn_save_committed_listener = nullptr;
        Host_SetTestSaveEndForTest(nullptr);
        Lumo_AdjustPathCB(nullptr);
        fakes::ResetModCard();
        std::memcpy(&g_SaveRuntimeState, &kept_record_, sizeof kept_record_);
        g_IlkaBattleState = kept_battle_;
        g_GameStateBlock.flags = kept_field_flags_;
        g_GameState.flags = kept_run_flags_;
        g_GameState.scene_audio.movie_active = kept_movie_;
        g_GameTimers[2].current = kept_timer_;
        g_BootHostVBlankCount = kept_vblank_;
        D_800A5D50 = kept_transfer_;
    }

    // What the block builder makes of this game state for card 1's first
    // slot, with the header filled and the battle references on the saved
    // records; the game state is left as it was.
    Bytes ExpectedBlock() {
        // The builder works on the live globals, so what it may change is copied first and put
        // back below; otherwise the save under test would start from an already built state.
        const Bytes record = RecordBytes();
        const IlkaBattleState battle = g_IlkaBattleState;
        const int32_t transfer = D_800A5D50;
        Save_BuildHeader();
        // The tail can encode a reference to the saved records but not to the fixture's own
        // action, so the builder gets the former for this one call.
        g_IlkaBattleState.action = &g_SavedBattleStateTail;
        // A non-fatal check, since the fatal kind cannot be used in a function that returns a
        // value.
        EXPECT_EQ(Save_BuildCardFile(kSaveName), 0);
        // Copied out because the next build fills the same global buffer again.
        Bytes block(g_MemCardFileBuffer, g_MemCardFileBuffer + kSaveBlockSize);
        std::memcpy(&g_SaveRuntimeState, record.data(), record.size());
        g_IlkaBattleState = battle;
        D_800A5D50 = transfer;
        // Forgets the path this build announced to the fake; the tests expect to find just the one
        // from their own save.
        fakes::ResetModCard();
        return block;
    }

    // Runs the test save with standard error captured.
    int Run(std::string* printed) {
        // The return value is 1 when the save is done, whether written, refused or failed, and 0
        // when it was held back and may be tried again. The text is stored in both cases, empty if
        // nothing was printed.
        testing::internal::CaptureStderr();
        const int done = Host_TestSave();
        *printed = testing::internal::GetCapturedStderr();
        return done;
    }
    // The printed line; a failure says why after the vertical blank.
    std::string Line(const char* outcome, const std::string& why = "") const {
        // Gives, for example, "Test save: wrote", the host path, "at VBlank 4321" and a newline; a
        // reason is put after a colon.
        return std::string("Test save: ") + outcome + " " + save_ + " at VBlank " + std::to_string(kVBlank) +
               (why.empty() ? "" : ": " + why) + "\n";
    }
    std::vector<std::string> HostNames() const {
        std::vector<std::string> names;
        // Reads the folder directly, so a leftover temporary is reported here, whereas Listing
        // goes through the card layer and sweeps it. The iterator promises no order, hence the
        // sort.
        for (const auto& e : std::filesystem::directory_iterator(card_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The running game is as it was before the save.
    void ExpectGameUntouched(const Bytes& record) const {
        // The save swaps the action reference while building, so the pointers are compared by
        // identity: an equal action at another address would still mean the game was changed.
        EXPECT_TRUE(RecordBytes() == record);
        EXPECT_EQ(g_IlkaBattleState.action, &foreign_action_);
        EXPECT_EQ(g_IlkaBattleState.attributes, &g_BattleEquipStateBlock);
        EXPECT_EQ(D_800A5D50, 77);
    }

    testenv::SavedEnv env_{"VN_CONFIG_HOME"};
    testenv::ScratchDir home_{"vn-testsave"};
    std::string save_;  // host path of card 1's first slot
    std::string card_;  // its folder, ending with '/'
    // Made from the state SetUp leaves. A test that changes flags kept in the block must call
    // ExpectedBlock again.
    Bytes expected_;
    BattleAction foreign_action_{};

    SaveRuntimeState kept_record_;
    IlkaBattleState kept_battle_{};
    uint32_t kept_field_flags_ = 0, kept_run_flags_ = 0, kept_vblank_ = 0;
    uint8_t kept_movie_ = 0;
    int32_t kept_timer_ = 0, kept_transfer_ = 0;
};

// Two rounds cover a card without a save and one where the new block replaces an existing file;
// both must end in the same bytes and the same single name.
TEST_F(TestSave, WritesTheBlockOfCardOneFirstSlotAndLeavesTheGameAsItWas) {
    const Bytes record = RecordBytes();
    // The block carries the filled header and a weapon reference the tail can
    // encode, while the game keeps its own.
    uint32_t word = 0;
    // Copied byte by byte because the offset in the vector need not be aligned for a word. These
    // two checks make sure expected_ itself is right before the save is compared with it.
    std::memcpy(&word, expected_.data() + kSaveRecordOffset + 8, 4);
    ASSERT_EQ(word, uint32_t(kPlaySeconds));
    std::memcpy(&word, expected_.data() + kSaveTailOffset + kSaveTailActionMarker, 4);
    ASSERT_EQ(word, kSaveActionMarker);

    // A umask that lets others read: the save must not follow it.
    const mode_t kept_mask = ::umask(022);
    for (const char* round : {"first save", "over the previous one"}) {
        SCOPED_TRACE(round);
        std::string printed;
        EXPECT_EQ(Run(&printed), 1);
        EXPECT_EQ(printed, Line("wrote"));
        EXPECT_TRUE(ReadHostFile(save_) == expected_);
        EXPECT_EQ(HostNames(), std::vector<std::string>{kSaveFile});
        // Exactly one path means the block was built once in this round; the reset at the end of
        // the loop keeps the next round's count separate.
        EXPECT_EQ(fakes::ModCard().save_paths, std::vector<std::string>{save_});
        ExpectGameUntouched(record);
        fakes::ResetModCard();
    }
    ::umask(kept_mask);
    EXPECT_TRUE(s_ended.empty()) << "a written save ends nothing";
    struct stat st{};
    ASSERT_EQ(::stat(save_.c_str(), &st), 0);
    // The mask takes in the set-id and sticky bits as well, so the mode must be exactly 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "a save is readable by the player only";
}

// Each case sets one cause alone, so no bit can hide behind another. A held-back save returns 0,
// prints nothing and builds nothing, which lets the harness ask again later.
TEST_F(TestSave, WaitsWhileTheGameIsInBattleAMenuASceneChangeOrAMovie) {
    struct Case {
        const char* name;
        uint32_t field_flags;
        uint32_t run_flags;
        uint8_t movie;
    };
    const Case cases[] = {
        {"battle", GSB_BATTLE, 0, 0},
        {"menu over the field", GSB_MENU_OVER_FIELD, 0, 0},
        {"scene change", GSB_SCENE_CHANGE, 0, 0},
        {"run flag 0x200", 0, 0x200, 0},
        {"run flag 0x400", 0, 0x400, 0},
        {"run flag 0x1000", 0, 0x1000, 0},
        {"run flag 0x2000", 0, 0x2000, 0},
        {"run flag 0x8000", 0, 0x8000, 0},
        {"movie starting", 0, 0, 1},
        {"movie drawing", 0, 0, 2},
    };
    const Bytes old = OldBlock();
    WriteHostFile(save_, old);
    const Bytes record = RecordBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_GameStateBlock.flags = c.field_flags;
        g_GameState.flags = c.run_flags;
        g_GameState.scene_audio.movie_active = c.movie;
        std::string printed;
        EXPECT_EQ(Run(&printed), 0);
        EXPECT_EQ(printed, "");
        EXPECT_TRUE(fakes::ModCard().save_paths.empty());  // no block was built
        EXPECT_TRUE(ReadHostFile(save_) == old);
        EXPECT_EQ(HostNames(), std::vector<std::string>{kSaveFile});
        ExpectGameUntouched(record);
    }

    // Every other bit lets it through.
    g_GameStateBlock.flags = ~0x2006u;
    // 0xB600 is the sum of the run flags above: 0x200 + 0x400 + 0x1000 + 0x2000 + 0x8000. Setting
    // the complement shows that no further bit holds the save back; 0x2006 does the same for the
    // three field flags.
    g_GameState.flags = ~0xB600u;
    g_GameState.scene_audio.movie_active = 0;
    const Bytes expected = ExpectedBlock();  // the tail keeps some of these flags
    std::string printed;
    EXPECT_EQ(Run(&printed), 1);
    EXPECT_EQ(printed, Line("wrote"));
    EXPECT_TRUE(ReadHostFile(save_) == expected);
}

// A refusal counts as done: it returns 1, so it is not tried again, and asks the run to end with
// status 2. The old save stays, and the stale temporary planted here must be gone as well.
TEST_F(TestSave, ARefusedBlockKeepsTheOldSaveAndIsDone) {
    const Bytes old = OldBlock();
    WriteHostFile(save_, old);
    WriteHostFile(card_ + kTempFile, Bytes(100, 'T'));  // left by an earlier run
    const Bytes record = RecordBytes();
    // The fake turns down the save path, which makes the block builder fail.
    fakes::ModCard().save_path_answer = -1;
    std::string printed;
    EXPECT_EQ(Run(&printed), 1);
    EXPECT_EQ(printed, Line("refused", "the game refused to build the save block"));
    EXPECT_EQ(s_ended, std::vector<int>{2}) << "a refused save fails the run";
    EXPECT_TRUE(ReadHostFile(save_) == old);
    EXPECT_EQ(HostNames(), std::vector<std::string>{kSaveFile});
    ExpectGameUntouched(record);
}

// Failing host calls, each in the system's own manner.
int g_fsyncs = 0;
// Bytes let through so far, shared by NoSpaceAfterHalf and StoppingWrite; it must be zeroed before
// each run that uses either.
ssize_t g_written = 0;
// Each call sets errno as the system does, because the printed reason ends in the text for that
// error.
struct Failing {
    // Only opens that create a file fail; others reach the system.
    static int Open(const char* path, int flags, mode_t mode) {
        if (flags & O_CREAT) {
            errno = EACCES;
            return -1;
        }
        return ::open(path, flags, mode);
    }
    static ssize_t NoSpace(int, const void*, size_t) {
        errno = ENOSPC;
        return -1;
    }
    // Lets 4096 bytes through in total and then fails. A first call with 8192 bytes writes up to
    // 4096 and returns that short count; once 4096 are written, the next call gets ENOSPC. The
    // writer must therefore carry on after a short write to meet the error.
    static ssize_t NoSpaceAfterHalf(int fd, const void* data, size_t n) {
        if (g_written >= kSaveBlockSize / 2) return NoSpace(fd, data, n);
        const ssize_t w = ::write(fd, data, std::min(n, size_t(kSaveBlockSize / 2 - g_written)));
        if (w > 0) g_written += w;
        return w;
    }
    // No bytes and no error: a writer that merely repeated the call would loop for ever.
    static ssize_t WritesNothing(int, const void*, size_t) { return 0; }
    static int Fsync(int) {
        errno = EIO;
        return -1;
    }
    // The first flush is the temporary file's and succeeds, the second is the folder's and fails.
    // g_fsyncs must be zero at the start.
    static int FolderFsync(int fd) { return ++g_fsyncs == 2 ? Fsync(fd) : ::fsync(fd); }
    // Really closes the descriptor before reporting failure, so the test leaks none.
    static int Close(int fd) {
        ::close(fd);
        errno = EIO;
        return -1;
    }
    static int Rename(const char*, const char*) {
        errno = EXDEV;
        return -1;
    }
};
// The system's open takes a variable argument list, so its address does not fit the table's
// three-parameter pointer.
int SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

constexpr HostTestSaveFileOps kSystemOps = {SysOpen, ::write, ::close, ::unlink};
// The mod host's calls (it commits the temporary file and moves it over the
// save): a null member is the host's own.
constexpr VnFileOps kHostOwn = {};
// A null argument leaves that call to the host, so one helper can break the flush, the rename or
// both.
VnFileOps HostFails(int (*fsync)(int), int (*rename)(const char*, const char*)) {
    VnFileOps ops{};
    ops.fsync = fsync;
    ops.rename = rename;
    return ops;
}

// Walks through the stages in order: create, write, close, flush, rename. All fail before the new
// file takes the save's name, so the old block must survive whole and the temporary must be gone.
TEST_F(TestSave, AFailedWriteRemovesTheTemporaryAndKeepsTheOldSave) {
    struct Case {
        const char* name;
        HostTestSaveFileOps ops;
        VnFileOps host;
        const char* why;
    };
    const Case cases[] = {
        {"create", {Failing::Open, ::write, ::close, ::unlink}, kHostOwn,
         "cannot create the temporary file: Permission denied"},
        {"out of space", {SysOpen, Failing::NoSpace, ::close, ::unlink}, kHostOwn,
         "cannot write the temporary file: No space left on device"},
        {"out of space half-way", {SysOpen, Failing::NoSpaceAfterHalf, ::close, ::unlink}, kHostOwn,
         "cannot write the temporary file: No space left on device"},
        {"write of nothing", {SysOpen, Failing::WritesNothing, ::close, ::unlink}, kHostOwn,
         "the temporary file took no bytes"},
        {"close", {SysOpen, ::write, Failing::Close, ::unlink}, kHostOwn,
         "cannot close the temporary file: Input/output error"},
        {"flush", kSystemOps, HostFails(Failing::Fsync, nullptr), "cannot commit the temporary file over the save"},
        {"rename", kSystemOps, HostFails(nullptr, Failing::Rename), "cannot commit the temporary file over the save"},
    };
    const Bytes old = OldBlock();
    const Bytes record = RecordBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh for each case, so damage done in one cannot carry over into the next.
        WriteHostFile(save_, old);
        g_written = 0;
        s_ended.clear();
        Host_SetTestSaveFileOpsForTest(&c.ops);
        vn_files_set_ops_for_test(&c.host);
        std::string printed;
        EXPECT_EQ(Run(&printed), 1);
        Host_SetTestSaveFileOpsForTest(nullptr);
        vn_files_set_ops_for_test(nullptr);
        EXPECT_EQ(printed, Line("failed to write", c.why));
        EXPECT_EQ(s_ended, std::vector<int>{2}) << "a save that failed fails the run";
        EXPECT_TRUE(ReadHostFile(save_) == old);
        EXPECT_EQ(HostNames(), std::vector<std::string>{kSaveFile});
        ExpectGameUntouched(record);
    }
}

// By the time the folder's flush fails the rename has already happened, so the old save cannot
// come back. The run is told of a failure, yet the card must hold the complete new block.
TEST_F(TestSave, AnUnflushedFolderIsReportedThoughTheNewSaveIsInPlace) {
    WriteHostFile(save_, OldBlock());
    g_fsyncs = 0;
    const VnFileOps host = HostFails(Failing::FolderFsync, nullptr);
    vn_files_set_ops_for_test(&host);
    std::string printed;
    EXPECT_EQ(Run(&printed), 1);
    EXPECT_EQ(g_fsyncs, 2);  // the file, then its folder
    EXPECT_EQ(printed, Line("failed to write", "cannot commit the temporary file over the save"));
    EXPECT_EQ(s_ended, std::vector<int>{2});
    EXPECT_TRUE(ReadHostFile(save_) == expected_);
    EXPECT_EQ(HostNames(), std::vector<std::string>{kSaveFile});
}

// The mod host's file calls and its save-committed announcement, in order.
std::vector<std::string> g_hostCalls;
std::string g_card;  // the card folder, shortened to "<card>/" in the record
std::string ShortPath(const char* path) {
    // The folder itself arrives without its trailing slash, so it is matched first; a path inside
    // it has the folder prefix shortened, and others are returned unchanged.
    const std::string p = path;
    if (p + "/" == g_card) return "<card>";
    return p.rfind(g_card, 0) == 0 ? "<card>/" + p.substr(g_card.size()) : p;
}
// The members are given by position: open, fsync, close, rename. The null ones after them stay the
// host's own.
const VnFileOps kRecordingHost = {
    [](const char* path, int flags, mode_t mode) {
        // The folder is opened just to flush it, so the directory flag tells that open from the
        // temporary file's.
        g_hostCalls.push_back(std::string(flags & O_DIRECTORY ? "open-folder " : "open ") + ShortPath(path));
        return ::open(path, flags, mode);
    },
    [](int fd) {
        g_hostCalls.push_back("fsync");
        return ::fsync(fd);
    },
    [](int fd) {
        g_hostCalls.push_back("close");
        return ::close(fd);
    },
    [](const char* from, const char* to) {
        g_hostCalls.push_back("rename " + ShortPath(from) + " " + ShortPath(to));
        return ::rename(from, to);
    },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
void RecordCommitted(const char* path) { g_hostCalls.push_back("committed " + ShortPath(path)); }

// The creating and writing calls go through the other hook table, so the record begins where the
// finished temporary file is handed over for the commit.
TEST_F(TestSave, TheModHostMovesTheSaveIntoPlaceAndHearsHowItEnded) {
    g_hostCalls.clear();
    g_card = card_;
    vn_files_set_ops_for_test(&kRecordingHost);
    vn_save_committed_listener = RecordCommitted;
    WriteHostFile(save_, OldBlock());
    std::string printed;
    EXPECT_EQ(Run(&printed), 1);
    EXPECT_EQ(printed, Line("wrote"));
    // The temporary file is committed before it replaces the save, and the
    // save counts as committed only once the folder holds the rename.
    const std::string temp = std::string("<card>/") + kTempFile;
    // Renaming before the first flush could leave the save's name on data not yet on disk, and
    // announcing before the second would report a rename the folder may still lose.
    const std::vector<std::string> written = {
        "open " + temp, "fsync", "close", "rename " + temp + " <card>/" + kSaveFile,
        "open-folder <card>", "fsync", "close", std::string("committed <card>/") + kSaveFile};
    EXPECT_EQ(g_hostCalls, written);
    EXPECT_TRUE(ReadHostFile(save_) == expected_);

    // A refused block is never handed over, and nothing is committed.
    g_hostCalls.clear();
    s_ended.clear();
    fakes::ModCard().save_path_answer = -1;
    EXPECT_EQ(Run(&printed), 1);
    EXPECT_EQ(printed, Line("refused", "the game refused to build the save block"));
    // The streamed text is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(g_hostCalls.empty()) << g_hostCalls.front();
    EXPECT_TRUE(ReadHostFile(save_) == expected_);
}

// Where the child stops for the parent to kill it.
enum class Stop { Created, Written, Flushed, Renamed };
Stop g_stop = Stop::Created;
// Used with Stop::Written: the total number of bytes after which the child stops.
ssize_t g_stopAfterBytes = 0;
int g_stopPipe = -1;

// Tells the parent through the pipe that the stopping point is reached, then sleeps for good.
// pause returns after a handled signal, hence the loop. Nothing after this point runs in the
// child, so it cleans up nothing.
[[noreturn]] void StopHere() {
    const char c = 's';
    (void)!::write(g_stopPipe, &c, 1);
    for (;;) pause();
}
// Stops when the file exists but is still empty, before the caller learns its descriptor.
int StoppingOpen(const char* path, int flags, mode_t mode) {
    const int fd = ::open(path, flags, mode);
    if (g_stop == Stop::Created && (flags & O_CREAT)) StopHere();
    return fd;
}
// Cuts the request so that the total lands exactly on the limit. With a limit of 4096 and a
// request of 8192, at most 4096 bytes are written, and the child stops when the total reaches
// 4096.
ssize_t StoppingWrite(int fd, const void* data, size_t n) {
    if (g_stop != Stop::Written) return ::write(fd, data, n);
    const ssize_t w = ::write(fd, data, std::min(n, size_t(g_stopAfterBytes - g_written)));
    if (w > 0) g_written += w;
    if (g_written == g_stopAfterBytes) StopHere();
    return w;
}
// Stops at the first flush, the temporary file's, so the complete file exists but has not been
// renamed.
int StoppingFsync(int fd) {
    const int r = ::fsync(fd);
    if (g_stop == Stop::Flushed) StopHere();
    return r;
}
// Stops after the move but before the folder is flushed, when the new block already bears the
// save's name.
int StoppingRename(const char* from, const char* to) {
    const int r = ::rename(from, to);
    if (g_stop == Stop::Renamed) StopHere();
    return r;
}

// A child process runs the save up to a chosen point and is killed there; the parent then inspects
// the shared folder and saves again. Before the rename the old block must be found, after it the
// new one, at no point a mixture.
TEST_F(TestSave, KilledAnywhereTheCardHoldsTheOldOrTheNewSaveAndTheNextSaveWorks) {
    struct Case {
        const char* name;
        Stop stop;
        ssize_t bytes;
        bool renamed;
    };
    const Case cases[] = {
        {"temporary created", Stop::Created, 0, false},
        {"1 byte written", Stop::Written, 1, false},
        {"4096 bytes written", Stop::Written, 4096, false},
        {"8191 bytes written", Stop::Written, 8191, false},
        {"flushed", Stop::Flushed, 0, false},
        {"renamed", Stop::Renamed, 0, true},
    };
    const Bytes old = OldBlock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile(save_, old);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        g_stop = c.stop;
        g_stopAfterBytes = c.bytes;
        // The counters and the stopping point are set before the fork, so the child starts with
        // its own copy of them.
        g_written = 0;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            g_stopPipe = fds[1];
            static constexpr HostTestSaveFileOps kStopping = {StoppingOpen, StoppingWrite, ::close, ::unlink};
            // Hooks installed here exist in the child alone; the parent's later save uses the
            // system's calls.
            Host_SetTestSaveFileOpsForTest(&kStopping);
            static const VnFileOps kHostStopping = HostFails(StoppingFsync, StoppingRename);
            vn_files_set_ops_for_test(&kHostStopping);
            Host_TestSave();
            // Leaves without running destructors, which in a forked copy of the test would remove
            // the scratch folder the parent still needs.
            _exit(3);  // not reached: the child stops on the way
        }
        // With the parent's writing end closed, a child that exits without stopping makes the read
        // return 0 instead of blocking for ever.
        close(fds[1]);
        char byte = 0;
        ASSERT_EQ(read(fds[0], &byte, 1), 1) << "the child finished without stopping";
        close(fds[0]);
        // This signal cannot be caught, so the child has no chance to remove its temporary file.
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        EXPECT_TRUE(ReadHostFile(save_) == (c.renamed ? expected_ : old));
        // Before the rename the temporary is still lying there, and after it the name is gone.
        // This must be checked before the card layer looks at the folder, because that look sweeps
        // it.
        EXPECT_EQ(Exists(card_ + kTempFile), !c.renamed);
        // The card layer's next look at the folder reads the same save and
        // sweeps the temporary; the listing shows the save alone.
        EXPECT_TRUE(LoadCardFile(kSaveName) == (c.renamed ? expected_ : old));
        EXPECT_FALSE(Exists(card_ + kTempFile));
        EXPECT_EQ(Listing(), std::vector<std::string>{kSaveFile});

        std::string printed;
        EXPECT_EQ(Run(&printed), 1);
        EXPECT_EQ(printed, Line("wrote"));
        EXPECT_TRUE(ReadHostFile(save_) == expected_);
        EXPECT_EQ(HostNames(), std::vector<std::string>{kSaveFile});
    }
}

// The message must stay on one line even if the folder's name contains a line break, which is
// printed as a backslash and an n.
TEST_F(TestSave, TheLineShowsAControlCharacterInThePathEscaped) {
    const std::string home = home_.path() + "/new\nline";
    ASSERT_TRUE(std::filesystem::create_directories(home));
    // Changes the folder after SetUp, so save_ is out of date here and the expected line is
    // spelled out instead of coming from Line.
    setenv("VN_CONFIG_HOME", (home + "/").c_str(), 1);
    std::string printed;
    EXPECT_EQ(Run(&printed), 1);
    EXPECT_EQ(printed, "Test save: wrote " + home_.path() + "/new\\nline/memory-cards/bu00/" + kSaveFile +
                           " at VBlank " + std::to_string(kVBlank) + "\n");
}

// One listing has to do both: leave the temporary out of its answer and delete it from the folder,
// while the real save stays.
TEST_F(TestSave, ALeftoverTemporaryIsNeverListedAndGoesAtTheNextListing) {
    WriteHostFile(save_, OldBlock());
    WriteHostFile(card_ + kTempFile, Bytes(4096, 'T'));
    EXPECT_EQ(Listing(), std::vector<std::string>{kSaveFile});
    EXPECT_FALSE(Exists(card_ + kTempFile));
}

}  // namespace
}  // namespace testsavehosttest
