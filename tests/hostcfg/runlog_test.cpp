// The run log, its start-over, its copy into a report and the choice of the
// logs folder, driven in this process without taking over its output.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "boot/host/crash_runlog.h"
#include "boot/host/host_fs.h"
#include "file_text.h"
#include "platform/paths.h"
#include "printed_bytes.h"
#include "scratch_dir.h"

namespace {

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// An environment variable set for one test and put back after it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The host's file seam with opens failing for paths ending in a chosen
// name, and, optionally, only opens for reading.
struct RefusingFs {
    static inline std::string refused;
    static inline bool reads_only = false;
    static int Open(const char* path, int flags, mode_t mode) {
        const std::string p = path;
        const bool match = p.size() >= refused.size() && p.compare(p.size() - refused.size(), refused.size(), refused) == 0;
        if (match && (!reads_only || (flags & O_ACCMODE) == O_RDONLY)) return errno = EACCES, -1;
        return ::open(path, flags, mode);
    }
    static void Install(const std::string& name, bool reads) {
        refused = name;
        reads_only = reads;
        static constexpr HostFsOps kTable{Open, ::write, ::fsync, ::close, ::rename, ::read};
        Host_SetFsForTest(&kTable);
    }
};

class RunLogTest : public ::testing::Test {
protected:
    void TearDown() override {
        Crash_ResetRunLogForTest();
        Host_SetFsForTest(nullptr);
        Lumo_SetBasePathForTest(nullptr);
    }
    // Opens the run log in the scratch folder; the file's size after its
    // first lines.
    size_t Open(const char* system = "Linux: test\r\n") {
        EXPECT_EQ(Crash_OpenRunLog(scratch_.path().c_str(), system), 0);
        return testenv::ReadText(LogPath()).size();
    }
    std::string LogPath() const { return scratch_ / kCrashRunLogName; }
    // What Crash_AppendRunLog writes into a fresh report file.
    std::string Report() {
        const std::string path = scratch_ / "report.txt";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        Crash_AppendRunLog(fd);
        ::close(fd);
        return testenv::ReadText(path);
    }
    testenv::ScratchDir scratch_{"vn-runlog"};
    ScopedEnv home_{"HOME", "/home/ana"};
};

TEST_F(RunLogTest, FirstLinesNameTheVersionTimeAndSystem) {
    Open("Linux: 6.1 (Debian)\r\nCPU: test\r\n");
    const std::string log = testenv::ReadText(LogPath());
    const std::string first = "Vorlane Nyra 0.12.0 log, started ";
    ASSERT_EQ(log.substr(0, first.size()), first);
    // "YYYY-MM-DD HH:MM:SS" and CR LF, then the description and an empty line.
    const std::string rest = log.substr(first.size());
    ASSERT_EQ(rest.size(), 19u + 2 + 32 + 2);
    EXPECT_EQ(rest[4], '-');
    EXPECT_EQ(rest[13], ':');
    EXPECT_EQ(rest.substr(19), "\r\nLinux: 6.1 (Debian)\r\nCPU: test\r\n\r\n");
}

TEST_F(RunLogTest, StartsOverAt4MiBWithTheTailBeforeTheCut) {
    const size_t header = Open();
    const size_t chunk = 1000;
    const std::string all = runlogtest::PrintedBytes(kCrashRunLogLimit + 300000);
    for (size_t at = 0; at < all.size(); at += chunk) Crash_Keep(all.data() + at, std::min(chunk, all.size() - at));
    // The first piece that would take the log past 4 MiB starts it over.
    const size_t cut = (kCrashRunLogLimit - header) / chunk * chunk;
    const std::string expected = std::string(kCrashRestartLine) + all.substr(cut - kCrashTailSize);
    const std::string log = testenv::ReadText(LogPath());
    EXPECT_EQ(log.size(), expected.size());
    EXPECT_TRUE(log == expected);
}

TEST_F(RunLogTest, ReportTakesTheLogWithHomeHiddenAndDeletesIt) {
    Open();
    const std::string text = "loading /home/ana/games/vn/disc.bin\nsaved to /home/ana\n";
    Crash_Keep(text.data(), text.size());
    const std::string log = testenv::ReadText(LogPath());
    const std::string report = Report();
    std::string shown = log.substr(0, log.size() - text.size()) + "loading ~/games/vn/disc.bin\nsaved to ~\n";
    EXPECT_EQ(report, "\r\n== Log of this run ==\r\n" + shown);
    EXPECT_FALSE(FileExists(LogPath()));
    // Output after the report goes only to the tail; the log stays gone.
    Crash_Keep("more\n", 5);
    EXPECT_FALSE(FileExists(LogPath()));
}

TEST_F(RunLogTest, UnreadableLogGivesTheTailInOrderOfAge) {
    Open();
    RefusingFs::Install(kCrashRunLogName, true);
    // More than the tail holds, so it has wrapped; the home folder sits
    // across the ring's end.
    std::string all = runlogtest::PrintedBytes(300000);
    all.replace(kCrashTailSize - 4, 9, "/home/ana");
    for (size_t at = 0; at < all.size(); at += 777) Crash_Keep(all.data() + at, std::min<size_t>(777, all.size() - at));
    std::string tail = all.substr(all.size() - kCrashTailSize);
    const size_t home = tail.find("/home/ana");
    ASSERT_NE(home, std::string::npos);
    tail.replace(home, 9, "~");
    EXPECT_TRUE(Report() == "\r\n== End of the log ==\r\n" + tail);
    EXPECT_FALSE(FileExists(LogPath()));
}

TEST_F(RunLogTest, NoLogAndNoOutputAppendNothing) {
    EXPECT_EQ(Report(), "");
}

// The home folder is hidden wherever it appears whole, also across the 64 KiB
// pieces the log is copied in; what only begins like it stays.
TEST_F(RunLogTest, HomeMaskingCases) {
    struct Case {
        const char* home;
        std::string text;
        std::string shown;
    };
    const std::string pad(70000, 'x');
    const Case cases[] = {
        {"/home/ana", "/home/anna and /home/ana/x", "/home/anna and ~/x"},
        {"/home/ana/", "at /home/ana/", "at ~/"},
        {"/h/h/x", "/h/h/h/x /h/h/", "/h~ /h/h/"},
        {"/", "/a/b", "/a/b"},
        {"/home/ana", "ends with /home/an", "ends with /home/an"},
        {"/home/ana", pad + "/home/ana" + pad, pad + "~" + pad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home + (" / " + c.text.substr(0, 40)));
        ScopedEnv home("HOME", c.home);
        // Put the home folder across the first piece's end for the long case.
        const size_t header = Open("");
        std::string text = c.text;
        std::string shown = c.shown;
        if (text.size() > 65536) {
            text.erase(0, header + 70000 - 65536 + 4);
            shown.erase(0, header + 70000 - 65536 + 4);
        }
        Crash_Keep(text.data(), text.size());
        const std::string log = testenv::ReadText(LogPath());
        EXPECT_EQ(Report(), "\r\n== Log of this run ==\r\n" + log.substr(0, header) + shown);
        Crash_ResetRunLogForTest();
    }
}

class LogsFolderTest : public RunLogTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        program_ = scratch_ / "game/";
        std::filesystem::create_directories(program_);
        Lumo_SetBasePathForTest(program_.c_str());
    }
    std::string Choose() {
        char out[4096];
        strcpy(out, "junk");
        if (Crash_ChooseLogsFolder(out, sizeof out) != 0) {
            EXPECT_STREQ(out, "");
        }
        return out;
    }
    std::string program_;
};

TEST_F(LogsFolderTest, BesideTheProgramWhenItCanBeWritten) {
    EXPECT_EQ(Choose(), program_ + "logs");
    // The probe is gone again.
    EXPECT_TRUE(std::filesystem::is_empty(program_ + "logs"));
}

TEST_F(LogsFolderTest, FallsBackToTheStateFolder) {
    RefusingFs::Install("game/logs/.write-test", false);
    {
        ScopedEnv state("XDG_STATE_HOME", (scratch_ / "state/deeper").c_str());
        EXPECT_EQ(Choose(), scratch_ / "state/deeper/Vorlane Nyra/logs");
        EXPECT_TRUE(std::filesystem::is_directory(scratch_ / "state/deeper/Vorlane Nyra/logs"));
    }
    {
        ScopedEnv state("XDG_STATE_HOME", nullptr);
        ScopedEnv home("HOME", (scratch_ / "user").c_str());
        EXPECT_EQ(Choose(), scratch_ / "user/.local/state/Vorlane Nyra/logs");
    }
}

// A relative XDG_STATE_HOME is ignored, as for every other per-user folder:
// the logs go below HOME, never below the working directory.
TEST_F(LogsFolderTest, RelativeStateFolderIsIgnored) {
    RefusingFs::Install("game/logs/.write-test", false);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(scratch_.path());
    for (const char* relative : {"state", "./state", "state/deeper"}) {
        SCOPED_TRACE(relative);
        ScopedEnv state("XDG_STATE_HOME", relative);
        ScopedEnv home("HOME", (scratch_ / "user").c_str());
        EXPECT_EQ(Choose(), scratch_ / "user/.local/state/Vorlane Nyra/logs");
        EXPECT_FALSE(std::filesystem::exists(scratch_ / "state"));
    }
    std::filesystem::current_path(before);
}

TEST_F(LogsFolderTest, NoFolderWhenNeitherCanBeWritten) {
    RefusingFs::Install("/.write-test", false);
    ScopedEnv state("XDG_STATE_HOME", (scratch_ / "state").c_str());
    EXPECT_EQ(Choose(), "");
    // Both places tried are named, for the line a crash then prints.
    char out[4096];
    char tried[8192];
    EXPECT_EQ(Crash_ChooseLogsFolder(out, sizeof out, tried, sizeof tried), -1);
    EXPECT_EQ(std::string(tried), program_ + "logs and " + (scratch_ / "state/Vorlane Nyra/logs"));
}

}  // namespace
