// The save flow's temporary file: claimed only when the name is free and
// private to the player, written whole through short and interrupted writes,
// and a failure anywhere shows at the close so the flow never publishes a
// partial copy.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "memcard/card_stream.h"
#include "scratch_dir.h"

namespace {

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// What the seam does to writes: each call moves at most `most` bytes, the
// calls numbered in `interrupted` fail with EINTR first, and once `fail_after`
// bytes are written every call fails with `fail_errno` (or writes nothing
// when it is 0).
struct WritePlan {
    size_t most = SIZE_MAX;
    std::vector<int> interrupted;
    size_t fail_after = SIZE_MAX;
    int fail_errno = ENOSPC;

    int calls = 0;
    size_t written = 0;
    int open_flags = 0;
    mode_t open_mode = 0;
    int closes = 0;
    bool fail_close = false;
    timespec clock{};
    clockid_t clock_id = -1;
    bool fail_clock = false;
};
WritePlan* g_plan = nullptr;

const MemCardFileOps kPlannedOps = {
    [](const char* path, int flags, mode_t mode) -> int {
        g_plan->open_flags = flags;
        g_plan->open_mode = mode;
        return ::open(path, flags, mode);
    },
    [](int fd, const void* buf, size_t n) -> ssize_t {
        const int call = g_plan->calls++;
        if (std::find(g_plan->interrupted.begin(), g_plan->interrupted.end(), call) != g_plan->interrupted.end()) {
            errno = EINTR;
            return -1;
        }
        if (g_plan->written >= g_plan->fail_after) {
            if (g_plan->fail_errno == 0) return 0;
            errno = g_plan->fail_errno;
            return -1;
        }
        n = std::min({n, g_plan->most, g_plan->fail_after - g_plan->written});
        const ssize_t wrote = ::write(fd, buf, n);
        if (wrote > 0) g_plan->written += size_t(wrote);
        return wrote;
    },
    [](int fd) -> int {
        ++g_plan->closes;
        ::close(fd);
        if (!g_plan->fail_close) return 0;
        errno = EIO;
        return -1;
    },
    ::unlink,
    [](clockid_t id, timespec* now) -> int {
        g_plan->clock_id = id;
        if (g_plan->fail_clock) {
            errno = EINVAL;
            return -1;
        }
        *now = g_plan->clock;
        return 0;
    },
};

class CardStream : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        g_plan = &plan_;
        MemCard_SetFileOpsForTest(&kPlannedOps);
        path_ = dir_ / ".vn-save-0-42.tmp";
        for (size_t i = 0; i < block_.size(); ++i) block_[i] = char(i * 131 + i / 256);
    }
    void TearDown() override {
        MemCard_SetFileOpsForTest(nullptr);
        g_plan = nullptr;
    }
    testenv::ScratchDir dir_{"vn-card-stream"};
    WritePlan plan_;
    std::string path_;
    std::string block_ = std::string(8192, '\0');
};

TEST_F(CardStream, ClaimsANewPrivateFileThatNoChildProgramInherits) {
    const mode_t kept = ::umask(0);  // the file's own mode, not the umask's
    MemCardStream* s = MemCardStream_Create(path_.c_str());
    ::umask(kept);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(plan_.open_flags, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
    struct stat st{};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(MemCardStream_Close(s));
    EXPECT_EQ(ReadHostFile(path_), "");
}

TEST_F(CardStream, NeverTakesOverAFileThatIsThere) {
    std::ofstream(path_, std::ios::binary) << "someone else's";
    EXPECT_EQ(MemCardStream_Create(path_.c_str()), nullptr);
    EXPECT_EQ(ReadHostFile(path_), "someone else's");
    // Nor a folder, a missing folder, or no name at all.
    ASSERT_EQ(::mkdir((dir_ / "sub").c_str(), 0700), 0);
    EXPECT_EQ(MemCardStream_Create((dir_ / "sub").c_str()), nullptr);
    EXPECT_EQ(MemCardStream_Create((dir_ / "missing/x.tmp").c_str()), nullptr);
    EXPECT_EQ(MemCardStream_Create(""), nullptr);
    EXPECT_EQ(MemCardStream_Create(nullptr), nullptr);
    EXPECT_EQ(plan_.closes, 0);
}

TEST_F(CardStream, ShortAndInterruptedWritesStillWriteEveryByte) {
    struct Case {
        const char* name;
        size_t most;
        std::vector<int> interrupted;
    };
    const Case cases[] = {
        {"whole", SIZE_MAX, {}},
        {"a byte a call", 1, {}},
        {"odd pieces", 333, {}},
        {"interrupted first", SIZE_MAX, {0}},
        {"pieces and interruptions", 100, {0, 1, 5, 17, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path_.c_str());
        plan_ = WritePlan{};
        plan_.most = c.most;
        plan_.interrupted = c.interrupted;
        MemCardStream* s = MemCardStream_Create(path_.c_str());
        ASSERT_NE(s, nullptr);
        // Written in the flow's 1024-byte chunks.
        for (size_t at = 0; at < block_.size(); at += 1024)
            EXPECT_EQ(MemCardStream_Write(s, block_.data() + at, 1024), 1024u);
        EXPECT_TRUE(MemCardStream_Flush(s));
        EXPECT_TRUE(MemCardStream_Close(s));
        EXPECT_EQ(ReadHostFile(path_), block_);
    }
}

// A write that fails part-way reports what it wrote, writes nothing more, and
// the stream's flush and close both say so, so the copy is never published.
TEST_F(CardStream, AFailedWriteIsKeptUntilTheClose) {
    struct Case {
        const char* name;
        size_t fail_after;
        int fail_errno;
    };
    const Case cases[] = {
        {"out of space at once", 0, ENOSPC},
        {"out of space in the third chunk", 2500, ENOSPC},
        {"input/output error", 1024, EIO},
        {"a write that writes nothing", 4000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path_.c_str());
        plan_ = WritePlan{};
        plan_.most = 300;
        plan_.fail_after = c.fail_after;
        plan_.fail_errno = c.fail_errno;
        MemCardStream* s = MemCardStream_Create(path_.c_str());
        ASSERT_NE(s, nullptr);
        size_t total = 0;
        for (size_t at = 0; at < block_.size(); at += 1024) {
            const size_t wrote = MemCardStream_Write(s, block_.data() + at, 1024);
            EXPECT_LE(wrote, 1024u);
            total += wrote;
        }
        EXPECT_EQ(total, c.fail_after);
        EXPECT_FALSE(MemCardStream_Flush(s));
        const int calls = plan_.calls;
        EXPECT_EQ(MemCardStream_Write(s, block_.data(), 1024), 0u);
        EXPECT_EQ(plan_.calls, calls) << "a failed stream writes no more";
        EXPECT_FALSE(MemCardStream_Close(s));
        EXPECT_EQ(plan_.closes, 1);
        EXPECT_EQ(ReadHostFile(path_), block_.substr(0, c.fail_after));
    }
}

TEST_F(CardStream, AFailedCloseIsReportedAndTheStreamIsStillReleased) {
    MemCardStream* s = MemCardStream_Create(path_.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(MemCardStream_Write(s, block_.data(), 1024), 1024u);
    EXPECT_TRUE(MemCardStream_Flush(s));
    plan_.fail_close = true;
    EXPECT_FALSE(MemCardStream_Close(s));  // the sanitizer sees a stream left behind
    EXPECT_EQ(plan_.closes, 1);
    EXPECT_FALSE(MemCardStream_Close(nullptr));
    EXPECT_FALSE(MemCardStream_Flush(nullptr));
    EXPECT_EQ(MemCardStream_Write(nullptr, block_.data(), 1024), 0u);
}

TEST_F(CardStream, RemoveDeletesOnlyWhatItIsGiven) {
    std::ofstream(path_, std::ios::binary) << "x";
    std::ofstream(dir_ / "DAZADE-073150000000A", std::ios::binary) << "save";
    EXPECT_TRUE(MemCardStream_Remove(path_.c_str()));
    EXPECT_FALSE(Exists(path_));
    EXPECT_FALSE(MemCardStream_Remove(path_.c_str()));
    EXPECT_FALSE(MemCardStream_Remove(""));
    EXPECT_FALSE(MemCardStream_Remove(nullptr));
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"DAZADE-073150000000A"});
}

TEST_F(CardStream, TicksAreTheMonotonicClockInNanoseconds) {
    plan_.clock = {4000000, 999999999};  // past 2^32 nanoseconds many times over
    EXPECT_EQ(MemCardStream_TicksNs(), 4000000999999999ull);
    EXPECT_EQ(plan_.clock_id, CLOCK_MONOTONIC);  // a clock change cannot repeat a name
    plan_.fail_clock = true;
    EXPECT_EQ(MemCardStream_TicksNs(), 0u);
}

}  // namespace

namespace {

// A process that is gone: a child that has exited and been reaped.
pid_t GonePid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

std::string TemporaryOf(pid_t pid, const char* ticks = "123456789") {
    return std::string(".vn-save-0-") + ticks + "-" + std::to_string(pid) + ".tmp";
}

TEST_F(CardStream, TemporaryNamesTellTheirProcess) {
    struct Case {
        const char* name;
        pid_t owner;
    };
    const Case cases[] = {
        {".vn-save-0-123-4567.tmp", 4567},
        {".vn-save-1-18446744073709551615-1.tmp", 1},
        {".vn-save-0-123.tmp", 0},           // an older run's name: no process in it
        {".vn-save-0-123-0.tmp", 0},         // no process 0
        {".vn-save-2x-123-45.tmp", 0},       // the port is one digit
        {".vn-save-0--45.tmp", 0},
        {".vn-save-0-123-45.tmp.old", 0},
        {".vn-save-0-123-45", 0},
        {".vn-save-0-123-99999999999.tmp", 0},  // beyond any process id
        {".vn-save-import-123.tmp", 0},
        {"DAZADE-07315000000A", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MemCardStream_TemporaryOwner(c.name), c.owner) << c.name;
    EXPECT_EQ(MemCardStream_TemporaryOwner(nullptr), 0);
}

// Only the temporaries of processes that are gone go: this process's and a
// running child's stay, as do files of any other name and links.
TEST_F(CardStream, LeftoversOfGoneRunsAreRemovedAndNothingElse) {
    const pid_t gone = GonePid();
    ASSERT_GT(gone, 0);
    const pid_t running = ::fork();
    if (running == 0) {
        for (;;) ::pause();
    }
    ASSERT_GT(running, 0);
    struct Entry {
        std::string name;
        bool stays;
    };
    const std::vector<Entry> entries = {
        {TemporaryOf(gone), false},
        {TemporaryOf(gone, "987"), false},
        {TemporaryOf(::getpid()), true},
        {TemporaryOf(running), true},
        {".vn-save-0-123.tmp", true},
        {".vn-save-import-123.tmp", true},
        {TemporaryOf(gone) + ".keep", true},
        {"DAZADE-07315000000A", true},
    };
    for (const Entry& e : entries) std::ofstream(dir_ / e.name, std::ios::binary) << "bytes";
    const std::string link = TemporaryOf(gone, "555");
    ASSERT_EQ(::symlink("DAZADE-07315000000A", (dir_ / link).c_str()), 0);
    const std::string folder = TemporaryOf(gone, "556");
    ASSERT_EQ(::mkdir((dir_ / folder).c_str(), 0700), 0);

    EXPECT_EQ(MemCardStream_RemoveLeftovers(dir_.path().c_str()), 2);
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);

    std::vector<std::string> expected = {link, folder};
    for (const Entry& e : entries)
        if (e.stays) expected.push_back(e.name);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> left = dir_.Entries();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(MemCardStream_RemoveLeftovers((dir_ / "missing").c_str()), 0);
}

}  // namespace
