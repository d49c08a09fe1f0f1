// Memory cards: the card library's events and the host file backend, on
// temporary folders (the default mapping puts card 1 in ./bu00).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libcard/libcard.h"
#include "libetc/libetc.h"
#include "log_capture.h"
#include "lumo/card_file.h"
#include "lumo/kernel.h"
#include "lumo/os.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary that closes at the end of this statement, so the bytes are in the file
// before the caller goes on. An existing file is replaced.
void WriteHostFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// A file that cannot be opened reads as "", the same as an empty one, so where that difference
// matters the test has to check existence itself.
std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Unlike a card listing, this keeps dot files and folders, so a temporary left behind by a save
// shows up here. The sort is needed because directory_iterator promises no order.
std::vector<std::string> FolderNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A name may fill the whole array without a terminator, so the length is bounded by the field and
// not left to strlen.
std::string EntryName(const DIRENTRY& e) { return std::string(e.name, strnlen(e.name, sizeof e.name)); }

// Reads a whole card file through the console calls.
std::string LoadCardFile(const char* dev) {
    const int32_t fd = lumo_open(dev, LUMO_O_RDONLY);
    // A marker rather than "", so that a failed open cannot pass for an empty save.
    if (fd < 0) return "<no file>";
    std::string data;
    char buf[100];
    // Reading in 100-byte pieces makes a longer file take several calls, each going on from the
    // position the last one left. A negative result ends the loop just as the end of the file
    // does.
    for (int32_t n; (n = lumo_read(fd, buf, sizeof buf)) > 0;) data.append(buf, static_cast<size_t>(n));
    lumo_close(fd);
    return data;
}

// The path mapping and the file operations are process-wide, so SetUp puts both back to their
// defaults in case an earlier test changed them. dir_ is constructed before SetUp runs, so bu00 is
// created inside the temporary folder.
class CardFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        Lumo_AdjustPathCB(nullptr);
        Lumo_CardSetFileOpsForTest(nullptr);
        fs::create_directory("bu00");
    }
    // Needed for tests that end with their own operations still installed, either through a failed
    // ASSERT or, like the folder flush case, by design. Those tables are locals of the test and
    // must not be used after it.
    void TearDown() override { Lumo_CardSetFileOpsForTest(nullptr); }
    TempWorkDir dir_;
};

TEST_F(CardFileTest, ListingIsInByteOrderWithoutFoldersOrDotFiles) {
    WriteHostFile("bu00/a", "12345");
    WriteHostFile("bu00/B", "xy");
    WriteHostFile("bu00/.hidden", "");
    WriteHostFile("bu00/abcdefghijklmnopqrstuvwxy", "1");  // 25 characters
    fs::create_directory("bu00/folder");
    LogCapture log;

    DIRENTRY e{};
    std::vector<std::string> names;
    std::vector<int32_t> sizes;
    // The caller's one entry is refilled at each step and its address returned, so name and size
    // have to be copied out before the next call.
    for (DIRENTRY* p = my_firstfile("bu00:", &e); p != nullptr; p = my_nextfile(&e)) {
        EXPECT_EQ(p, &e);
        EXPECT_EQ(e.attr, 0x50);
        EXPECT_EQ(e.next, nullptr);
        names.push_back(EntryName(e));
        sizes.push_back(e.size);
    }
    // 'B' (0x42) sorts before 'a' (0x61), which a listing that ignores case would turn round. The
    // 25-character name comes back cut to its first 20, with no terminator counted.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "abcdefghijklmnopqrst"}));
    EXPECT_EQ(sizes, (std::vector<int32_t>{2, 5, 1}));
    EXPECT_EQ(log.Count("'abcdefghijklmnopqrstuvwxy' will be truncated"), 1);
    EXPECT_EQ(my_nextfile(&e), nullptr);  // the listing is over
    // A listing of the folder as "bu00:*" is the same listing.
    ASSERT_NE(my_firstfile("bu00:*", &e), nullptr);
    EXPECT_EQ(EntryName(e), "B");
}

TEST_F(CardFileTest, EmptyOrMissingFoldersListNothing) {
    DIRENTRY e{};
    EXPECT_EQ(my_firstfile("bu00:", &e), nullptr);
    // A folder inside the card is skipped, so a card holding nothing else lists as empty.
    fs::create_directory("bu00/only_a_folder");
    EXPECT_EQ(my_firstfile("bu00:", &e), nullptr);
    EXPECT_EQ(my_firstfile("nowhere/", &e), nullptr);
    // Asking for more after a failed first call, or with no entry at all, must end quietly with
    // null.
    EXPECT_EQ(my_nextfile(&e), nullptr);
    EXPECT_EQ(my_nextfile(nullptr), nullptr);
}

TEST_F(CardFileTest, OpenFlagsDecideAccessAndCreation) {
    LogCapture log;
    EXPECT_EQ(lumo_open("bu00:MISSING", LUMO_O_RDONLY), -1);
    EXPECT_EQ(log.Count("path 'bu00/MISSING' mapped from 'bu00:MISSING' is not a file"), 1);
    fs::create_directory("bu00/DIR");
    // Asking for write access does not help: a folder is never opened as a file.
    EXPECT_EQ(lumo_open("bu00:DIR", LUMO_O_RDONLY | LUMO_O_WRONLY), -1);

    const int32_t created = lumo_open("bu00:NEW", LUMO_O_RDONLY | LUMO_O_CREAT);
    ASSERT_GE(created, 0);
    EXPECT_FALSE(fs::exists("bu00/NEW"));  // the name appears only at the close
    EXPECT_EQ(lumo_close(created), 0);
    EXPECT_TRUE(fs::is_regular_file("bu00/NEW"));

    WriteHostFile("bu00/SAVE", "hello");
    struct Case {
        int32_t flag;
        bool can_read;
        bool can_write;
    };
    // LUMO_O_CREAT brings write access even beside LUMO_O_RDONLY, and a flag of 0 behaves as
    // read-only. LUMO_O_WRONLY without LUMO_O_RDONLY refuses reads.
    const Case cases[] = {
        {LUMO_O_RDONLY, true, false},
        {LUMO_O_WRONLY, false, true},
        {LUMO_O_RDONLY | LUMO_O_WRONLY, true, true},
        {LUMO_O_WRONLY | LUMO_O_CREAT, false, true},
        {LUMO_O_RDONLY | LUMO_O_CREAT, true, true},
        {0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        const int32_t fd = lumo_open("bu00:SAVE", c.flag);
        ASSERT_GE(fd, 0);
        char b[5];
        EXPECT_EQ(lumo_read(fd, b, 5) == 5, c.can_read);
        EXPECT_EQ(lumo_write(fd, "hello", 5) == 5, c.can_write);
        EXPECT_EQ(lumo_ioctl(fd, 0, 0), -1);
        EXPECT_EQ(lumo_close(fd), 0);
    }
    // Each open starts at position 0. A write-only case puts "hello" over the first five bytes,
    // while a case that can do both has read five bytes first and so writes at 5, which makes ten.
    // Repeating either leaves the same contents.
    EXPECT_EQ(ReadHostFile("bu00/SAVE"), "hellohello");  // read-write ones read first
}

TEST_F(CardFileTest, WritesReachTheCardOnlyAtCloseAndReadsSeeThem) {
    WriteHostFile("bu00/SAVE", "0123456789");
    const int32_t fd = lumo_open("bu00:SAVE", LUMO_O_RDONLY | LUMO_O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lumo_lseek(fd, 4, SEEK_SET), 4);
    EXPECT_EQ(lumo_write(fd, "ab", 2), 2);
    // Two past the end of a 10-byte file is 12. The write of "Z" there makes the file 13 bytes
    // long and fills bytes 10 and 11 with zeros.
    EXPECT_EQ(lumo_lseek(fd, 2, SEEK_END), 12);
    EXPECT_EQ(lumo_write(fd, "Z", 1), 1);
    EXPECT_EQ(ReadHostFile("bu00/SAVE"), "0123456789");  // the card is untouched

    char buf[32] = {};
    EXPECT_EQ(lumo_lseek(fd, 0, SEEK_SET), 0);
    EXPECT_EQ(lumo_read(fd, buf, sizeof buf), 13);
    // The explicit length of 13 keeps the zero bytes in the gap, where a plain C string would stop
    // at the first one.
    EXPECT_EQ(std::string(buf, 13), std::string("0123ab6789\0\0Z", 13));
    // The read left the position at 13, so this would lead to -7.
    EXPECT_EQ(lumo_lseek(fd, -20, SEEK_CUR), -1);
    EXPECT_EQ(lumo_close(fd), 0);
    EXPECT_EQ(ReadHostFile("bu00/SAVE"), std::string("0123ab6789\0\0Z", 13));
    EXPECT_EQ(FolderNames("bu00"), std::vector<std::string>{"SAVE"});  // no temporary left
}

// A file created through the card calls is the player's alone whatever the
// umask lets through; a file that was there keeps its own mode.
TEST_F(CardFileTest, ANewCardFileIsPrivateAndAnOldOneKeepsItsMode) {
    // The mask belongs to the whole process, so it is set to a known value here and put back after
    // the loop. Under 022 an ordinary creation mode of 0666 would come out as 0644, which tells it
    // apart from the 0600 expected below.
    const mode_t kept_mask = ::umask(022);
    WriteHostFile("bu00/OLD", "old");
    // 0640 differs from both 0600 and 0644, so a save that replaced the file without carrying its
    // mode over would be noticed.
    ASSERT_EQ(::chmod("bu00/OLD", 0640), 0);
    for (const char* dev : {"bu00:NEW", "bu00:OLD"}) {
        const int32_t fd = lumo_open(dev, LUMO_O_CREAT | LUMO_O_WRONLY);
        ASSERT_GE(fd, 0) << dev;
        EXPECT_EQ(lumo_write(fd, "data", 4), 4);
        EXPECT_EQ(lumo_close(fd), 0);
    }
    ::umask(kept_mask);
    struct stat made{}, old{};
    ASSERT_EQ(::stat("bu00/NEW", &made), 0);
    ASSERT_EQ(::stat("bu00/OLD", &old), 0);
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    EXPECT_EQ(old.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderNames("bu00"), (std::vector<std::string>{"NEW", "OLD"}));
}

// No position lies past the card's 128 KiB: a seek there returns -1 and the
// descriptor stays where it was, so a write after it lands there and the
// save does not grow by the distance. The card's end itself may be reached.
TEST_F(CardFileTest, SeeksPastTheCardAreRefusedAndKeepThePosition) {
    WriteHostFile("bu00/SAVE", "0123456789");
    struct Case {
        const char* name;
        int32_t offset, whence;
    };
    // All four are tried from position 4 in a 10-byte file. The last reaches 10 + LUMO_CARD_BYTES
    // - 9, one past the card's end. The third reaches INT32_MAX - 4, which still fits in 32 bits,
    // so it is refused for its distance and not for wrapping round.
    const Case past[] = {
        {"one past the end of the card", LUMO_CARD_BYTES + 1, SEEK_SET},
        {"far", INT32_MAX - 1, SEEK_SET},
        {"far from here", INT32_MAX - 8, SEEK_CUR},
        {"from the file's end", LUMO_CARD_BYTES - 9, SEEK_END},
    };
    const int32_t flags[] = {LUMO_O_RDONLY, LUMO_O_RDONLY | LUMO_O_WRONLY};
    for (const int32_t flag : flags) {
        SCOPED_TRACE(flag == LUMO_O_RDONLY ? "reading" : "writing");
        const int32_t fd = lumo_open("bu00:SAVE", flag);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(lumo_lseek(fd, LUMO_CARD_BYTES, SEEK_SET), LUMO_CARD_BYTES);
        EXPECT_EQ(lumo_lseek(fd, 0, SEEK_END), 10);
        EXPECT_EQ(lumo_lseek(fd, LUMO_CARD_BYTES - 10, SEEK_CUR), LUMO_CARD_BYTES);
        EXPECT_EQ(lumo_lseek(fd, 4, SEEK_SET), 4);
        for (const Case& c : past) EXPECT_EQ(lumo_lseek(fd, c.offset, c.whence), -1) << c.name;
        // Either branch moves two bytes from position 4, so the shared check after it expects 6.
        // Had a refused seek moved the descriptor, the bytes or that position would differ.
        if (flag == LUMO_O_RDONLY) {
            char b[2] = {};
            EXPECT_EQ(lumo_read(fd, b, 2), 2);
            EXPECT_EQ(std::string(b, 2), "45");
        } else {
            EXPECT_EQ(lumo_write(fd, "ab", 2), 2);
        }
        EXPECT_EQ(lumo_lseek(fd, 0, SEEK_CUR), 6);
        EXPECT_EQ(lumo_close(fd), 0);
    }
    // Still ten bytes: the allowed seek to the card's end does not lengthen the file by itself,
    // since nothing was written there.
    EXPECT_EQ(ReadHostFile("bu00/SAVE"), "0123ab6789");
}

TEST_F(CardFileTest, TruncateAndAppendWorkOnTheBuffer) {
    WriteHostFile("bu00/SAVE", "old contents");
    int32_t fd = lumo_open("bu00:SAVE", LUMO_O_WRONLY | LUMO_O_TRUNC);
    ASSERT_GE(fd, 0);
    // LUMO_O_TRUNC empties only the buffer. The old save has to stay on the card until the close
    // replaces it.
    EXPECT_EQ(ReadHostFile("bu00/SAVE"), "old contents");
    EXPECT_EQ(lumo_write(fd, "new", 3), 3);
    EXPECT_EQ(lumo_close(fd), 0);
    EXPECT_EQ(ReadHostFile("bu00/SAVE"), "new");

    fd = lumo_open("bu00:SAVE", LUMO_O_WRONLY | LUMO_O_APPEND);
    // Appending ignores this seek: the write lands after "new" and gives "newer", where a write at
    // 0 would give "erw".
    lumo_lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(lumo_write(fd, "er", 2), 2);
    EXPECT_EQ(lumo_close(fd), 0);
    EXPECT_EQ(ReadHostFile("bu00/SAVE"), "newer");

    // Truncation alone, with no write, still empties the file at close.
    fd = lumo_open("bu00:SAVE", LUMO_O_WRONLY | LUMO_O_TRUNC);
    EXPECT_EQ(lumo_close(fd), 0);
    EXPECT_EQ(ReadHostFile("bu00/SAVE"), "");
}

// Replacements for the host calls that a close makes. Each failing one sets errno as the real call
// would.
struct FailingOps {
    static ssize_t FailWrite(int, const void*, size_t) {
        errno = ENOSPC;
        return -1;
    }
    // Up to three bytes do reach the file, but the result is 0, a write that makes no progress.
    // The save must take that as a failure rather than retry for ever or count the file as
    // complete.
    static ssize_t ShortWrite(int fd, const void* buf, size_t n) { return ::write(fd, buf, n > 3 ? 3 : n) > 0 ? 0 : -1; }
    static int FailFsync(int) {
        errno = EIO;
        return -1;
    }
    static int FailRename(const char*, const char*) {
        errno = EXDEV;
        return -1;
    }
};

TEST_F(CardFileTest, AFailedSaveReportsAnErrorAndKeepsThePreviousFile) {
    struct Case {
        const char* name;
        LumoCardFileOps ops;
        const char* step;
    };
    const Case cases[] = {
        {"write", {FailingOps::FailWrite, ::fsync, ::rename}, "(write)"},
        {"short write", {FailingOps::ShortWrite, ::fsync, ::rename}, "(write)"},
        {"flush", {::write, FailingOps::FailFsync, ::rename}, "(flush)"},
        {"rename", {::write, ::fsync, FailingOps::FailRename}, "(rename)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile("bu00/SAVE", "previous save");
        LogCapture log;
        const int32_t fd = lumo_open("bu00:SAVE", LUMO_O_RDONLY | LUMO_O_WRONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(lumo_write(fd, "next save!", 10), 10);
        // Installed only now because lumo_write fills the buffer; the host calls under test are
        // made by the close.
        Lumo_CardSetFileOpsForTest(&c.ops);
        EXPECT_EQ(lumo_close(fd), -1);
        Lumo_CardSetFileOpsForTest(nullptr);
        // A save written straight over the old file would leave "next save!ave" when a later step
        // failed. The folder check that follows shows that the temporary was removed as well.
        EXPECT_EQ(ReadHostFile("bu00/SAVE"), "previous save");
        EXPECT_EQ(FolderNames("bu00"), std::vector<std::string>{"SAVE"});
        EXPECT_EQ(log.Count(std::string("cannot save 'bu00/SAVE' ") + c.step), 1);
    }
    // A failure to flush the folder after the rename is reported too.
    static int s_fsyncs;
    s_fsyncs = 0;
    // The first flush is the file's own and goes through; the second is the folder's and fails. By
    // then the rename has been done, so only the result is checked and not which contents
    // survived.
    const LumoCardFileOps folderFlushFails = {::write, [](int fd) { return ++s_fsyncs == 2 ? -1 : ::fsync(fd); },
                                              ::rename};
    const int32_t fd = lumo_open("bu00:SAVE", LUMO_O_WRONLY);
    lumo_write(fd, "x", 1);
    Lumo_CardSetFileOpsForTest(&folderFlushFails);
    EXPECT_EQ(lumo_close(fd), -1);
    EXPECT_EQ(s_fsyncs, 2);
}

// The child's write: half the data, then it tells the parent and waits to be
// killed.
int g_readyPipe = -1;
// The byte goes out only after the half write, so the parent cannot kill the child too early.
// pause returns whenever a signal handler does, hence the loop; the return only satisfies the
// signature.
ssize_t HalfWriteThenStop(int fd, const void* buf, size_t n) {
    const ssize_t w = ::write(fd, buf, n / 2);
    const char c = 'k';
    (void)!::write(g_readyPipe, &c, 1);
    for (;;) pause();
    return w;
}

TEST_F(CardFileTest, KillingTheGameInTheMiddleOfASaveKeepsThePreviousSave) {
    const std::string previous(8192, 'P');
    WriteHostFile("bu00/BASAVE01", previous);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        g_readyPipe = pipeFds[1];
        const int32_t fd = lumo_open("bu00:BASAVE01", LUMO_O_RDONLY | LUMO_O_WRONLY);
        const std::string next(8192, 'N');
        lumo_write(fd, next.data(), static_cast<int32_t>(next.size()));
        static const LumoCardFileOps ops = {HalfWriteThenStop, ::fsync, ::rename};
        Lumo_CardSetFileOpsForTest(&ops);
        lumo_close(fd);
        // _exit and not exit or return, so that the child could never go on into the test runner
        // or the fixture's cleanup of the folder it shares with the parent.
        _exit(3);  // not reached
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read
    // return 0 and the test fails, instead of blocking for ever.
    close(pipeFds[1]);
    char c = 0;
    ASSERT_EQ(read(pipeFds[0], &c, 1), 1);  // the child is mid-write
    close(pipeFds[0]);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // Waiting makes sure that the child is gone before the card is looked at, and collects its
    // status.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    EXPECT_EQ(LoadCardFile("bu00:BASAVE01"), previous);
    DIRENTRY e{};
    ASSERT_NE(my_firstfile("bu00:", &e), nullptr);
    EXPECT_EQ(EntryName(e), "BASAVE01");
    EXPECT_EQ(e.size, 8192);
    EXPECT_EQ(my_nextfile(&e), nullptr);  // the half-written temporary is not listed

    // The next save goes through and replaces it.
    const int32_t fd = lumo_open("bu00:BASAVE01", LUMO_O_WRONLY | LUMO_O_TRUNC);
    lumo_write(fd, "N", 1);
    EXPECT_EQ(lumo_close(fd), 0);
    EXPECT_EQ(LoadCardFile("bu00:BASAVE01"), "N");
}

TEST_F(CardFileTest, EraseAndFormat) {
    WriteHostFile("bu00/SAVE", "x");
    EXPECT_EQ(my_erase("bu00:SAVE"), 1);
    EXPECT_FALSE(fs::exists("bu00/SAVE"));
    // Nothing is left to erase, which is reported as 0 and not as -1 like a failed open.
    EXPECT_EQ(my_erase("bu00:SAVE"), 0);
    EXPECT_EQ(my_format("bu00:"), 0);
}

// Both names map to the card folder itself. A host remove call also deletes an empty folder, so
// erase has to refuse anything that is not a file, or the close would find no folder to put the
// save in.
TEST_F(CardFileTest, EraseNeverRemovesTheCardFolderUnderASaveBeingCreated) {
    const int32_t fd = lumo_open("bu00:NEW", LUMO_O_WRONLY | LUMO_O_CREAT);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lumo_write(fd, "save", 4), 4);
    // The card folder is still empty: the new save has no name yet.
    for (const char* card : {"bu00:", "bu00:*"}) EXPECT_EQ(my_erase(card), 0) << card;
    EXPECT_TRUE(fs::is_directory("bu00"));
    EXPECT_EQ(lumo_close(fd), 0);
    EXPECT_EQ(ReadHostFile("bu00/NEW"), "save");
}

// The card library on the real kernel, serviced on the calling thread.
class CardLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Lumo_KernelResetForTest(0);
        // The nesting fixes the order of events_, and so the meaning of each place in what Raised
        // returns. The events have no callback and are polled.
        for (uint32_t cls : {LUMO_CARD_EVENT_SW, LUMO_CARD_EVENT_HW}) {
            for (uint32_t spec : {LUMO_CARD_IOE, LUMO_CARD_TIMEOUT}) {
                const int32_t ev = OpenEvent(cls, static_cast<int32_t>(spec), 0x2000, nullptr);
                EnableEvent(ev);
                events_.push_back(ev);
            }
        }
    }
    void TearDown() override { Lumo_KernelResetForTest(0); }
    // Raised state of (sw ioe, sw timeout, hw ioe, hw timeout), consumed.
    std::vector<int> Raised() {
        std::vector<int> r;
        for (int32_t ev : events_) r.push_back(TestEvent(ev));
        return r;
    }
    std::vector<int32_t> events_;
};

TEST_F(CardLibraryTest, RequestsRaiseTheCardEventsOfTheirSlot) {
    struct Case {
        const char* call;
        int32_t (*fn)(int32_t);
        int32_t chan;
        int32_t result;
        std::vector<int> raised;
    };
    // A last digit of 0 raises the IOE events and 1 to 3 the timeouts, while 0x04 and 0x20 are
    // refused and raise nothing. Info and load signal both classes; read, write and clear signal
    // only the hardware one. Since Raised consumes what it reads, each case starts clear.
    const Case cases[] = {
        {"info", _card_info, 0x00, 1, {1, 0, 1, 0}},
        {"info", _card_info, 0x01, 1, {0, 1, 0, 1}},
        {"info", _card_info, 0x10, 1, {1, 0, 1, 0}},
        {"info", _card_info, 0x13, 1, {0, 1, 0, 1}},
        {"info", _card_info, 0x04, 0, {0, 0, 0, 0}},
        {"info", _card_info, 0x20, 0, {0, 0, 0, 0}},
        {"load", _card_load, 0x10, 1, {1, 0, 1, 0}},
        {"read", [](int32_t c) { return _card_read(c, 5, nullptr); }, 0x00, 1, {0, 0, 1, 0}},
        {"write", [](int32_t c) { return _card_write(c, 5, nullptr); }, 0x12, 1, {0, 0, 0, 1}},
        {"clear", _card_clear, 0x00, 1, {0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.call << " " << c.chan);
        EXPECT_EQ(c.fn(c.chan), c.result);
        EXPECT_EQ(Raised(), c.raised);
        if (c.result) {
            EXPECT_EQ(_card_chan(), c.chan);
        }
    }
}

TEST_F(CardLibraryTest, SectorWriteStampsTheChecksumAndSucceeds) {
    static int s_hwEvents;
    s_hwEvents = 0;
    // Opened with a callback, unlike the fixture's events, so that it counts each delivery;
    // polling would only show that at least one happened.
    const int32_t counter = OpenEvent(LUMO_CARD_EVENT_HW, LUMO_CARD_IOE, 0x1000, [] { ++s_hwEvents; });
    EnableEvent(counter);
    uint8_t frame[LUMO_CARD_FRAME_BYTES];
    std::memset(frame, 0x11, sizeof frame);
    // Cleared so that the stamp can be seen. The exclusive-or of the 127 bytes before it, all
    // 0x11, is 0x11 because their number is odd.
    frame[127] = 0;
    // The checksum is not 0, which once made the write look failed.
    EXPECT_EQ(_card_sector_write(0x10, 3, frame), 1);
    EXPECT_EQ(frame[127], 0x11);
    EXPECT_EQ(s_hwEvents, 2);
    EXPECT_EQ(_card_chan(), 0x10);

    // A refused channel still gets its frame stamped, but returns 0 and raises no further events,
    // so the count stays at 2.
    for (int32_t bad : {0x04, 0x08, 0x20}) {
        frame[127] = 0;
        EXPECT_EQ(_card_sector_write(bad, 3, frame), 0);
        EXPECT_EQ(frame[127], 0x11);
    }
    EXPECT_EQ(s_hwEvents, 2);
}

TEST_F(CardLibraryTest, SmallEntriesAnswerAtOnce) {
    EXPECT_EQ(_card_status(0), 1);
    EXPECT_EQ(_card_wait(0), 1);
    EXPECT_EQ(StartCARD2(), 1);
    EXPECT_EQ(StopCARD2(), 1);
    EXPECT_EQ(_card_auto(7), 7);
}

// "bu00:SAVE" becomes "home/bu00/SAVE": four characters of card name, then what follows the colon.
// The source therefore needs at least five characters. Other paths give -1, and snprintf's result
// is the full length even if dst was too small.
int HostCards(char* dst, const char* src, size_t maxlen) {
    if (std::strncmp(src, "bu", 2) != 0) return -1;
    return std::snprintf(dst, maxlen, "home/%.4s/%s", src, src + 5);
}

TEST(CardInit, CreatesTheDefaultFoldersOnlyForTheDefaultMapping) {
    {
        TempWorkDir dir;
        Lumo_AdjustPathCB(nullptr);
        EXPECT_EQ(_bu_init(), 0);
        EXPECT_TRUE(fs::is_directory("bu00"));
        EXPECT_TRUE(fs::is_directory("bu10"));
        EXPECT_EQ(_bu_init(), 0);  // existing folders are fine
    }
    {
        TempWorkDir dir;
        Lumo_AdjustPathCB(HostCards);
        EXPECT_EQ(_bu_init(), 0);
        // With a mapping of the host's own, init still succeeds but leaves making folders to the
        // host.
        EXPECT_TRUE(FolderNames(".").empty());
        // This test has no fixture to restore the process-wide mapping for the tests after it.
        Lumo_AdjustPathCB(nullptr);
    }
}

}  // namespace
