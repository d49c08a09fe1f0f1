// Capture in a real process: the driver prints through the capture and exits
// normally; the test reads what reached its real standard output and what
// the logs folder holds afterwards.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boot/host/crash_runlog.h"
#include "file_text.h"
#include "printed_bytes.h"
#include "scratch_dir.h"

extern char** environ;

namespace {

struct DriverRun {
    int status = -1;
    std::string out;  // the child's real standard output
    std::string err;  // its real standard error
};

DriverRun RunDriver(const std::string& dir, size_t bytes, int report_written, int line_on_stderr) {
    DriverRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    const std::string err_path = dir + "/../driver-stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string size = std::to_string(bytes);
    const std::string flag = std::to_string(report_written);
    const std::string say = std::to_string(line_on_stderr);
    std::vector<char*> args{const_cast<char*>(VN_RUNLOG_DRIVER), const_cast<char*>(dir.c_str()),
                            const_cast<char*>(size.c_str()), const_cast<char*>(flag.c_str()),
                            const_cast<char*>(say.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, VN_RUNLOG_DRIVER, &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return run;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        run.out.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    waitpid(pid, &run.status, 0);
    run.err = testenv::ReadText(err_path);
    return run;
}

// The run log's fixed beginning: its first line has a fixed length.
size_t HeaderSize() {
    return strlen("Vorlane Nyra 0.12.0 log, started 2026-01-01 00:00:00\r\n") + strlen(runlogtest::kDriverSystem) + 2;
}

class CaptureTest : public ::testing::Test {
protected:
    testenv::ScratchDir scratch_{"vn-runlog"};
    std::string logs_ = scratch_ / "logs";
    void SetUp() override { ASSERT_EQ(mkdir(logs_.c_str(), 0755), 0); }
};

TEST_F(CaptureTest, NormalExitDeletesTheRunLogAndPassesEveryByteOn) {
    const DriverRun run = RunDriver(logs_, 300000, 0, 1);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_TRUE(run.out == runlogtest::PrintedBytes(300000)) << run.out.size() << " bytes came through";
    EXPECT_EQ(run.err, "to standard error\nemergency file dropped\n");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(logs_)) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(CaptureTest, ALongRunStartsItsLogOverWithTheTailBeforeTheCut) {
    const size_t printed = 5 * 1024 * 1024;
    // An older run's log, readable by others, is started over readable by
    // the player only.
    const std::string log_path = logs_ + "/" + kCrashRunLogName;
    testenv::WriteText(log_path, "an older run's log\n");
    ASSERT_EQ(chmod(log_path.c_str(), 0644), 0);
    const DriverRun run = RunDriver(logs_, printed, 1, 0);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    const std::string all = runlogtest::PrintedBytes(printed);
    EXPECT_TRUE(run.out == all) << run.out.size() << " bytes came through";
    // A report was written: the run log is its business, and the emergency
    // file is left alone.
    EXPECT_EQ(run.err, "");

    struct stat st {};
    ASSERT_EQ(stat(log_path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string log = testenv::ReadText(log_path);
    const std::string line = kCrashRestartLine;
    ASSERT_EQ(line.size(), 68u);
    ASSERT_GT(log.size(), line.size() + kCrashTailSize);
    ASSERT_EQ(log.substr(0, line.size()), line);
    // What follows the restart line is the end of the printed bytes: the
    // 256 KiB before the cut and all after it.
    const std::string kept = log.substr(line.size());
    ASSERT_TRUE(all.compare(all.size() - kept.size(), kept.size(), kept) == 0);
    // The cut came with the forwarder's piece (at most 4096 bytes) that would
    // have taken the log past 4 MiB.
    const size_t before_cut = HeaderSize();
    const size_t cut = all.size() - (kept.size() - kCrashTailSize);
    EXPECT_LE(before_cut + cut, kCrashRunLogLimit);
    EXPECT_GT(before_cut + cut + 4096, kCrashRunLogLimit);
}

}  // namespace
