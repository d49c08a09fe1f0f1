// Publishing a written card save: the temporary copy is committed, moved over
// the save in one rename, and the folder committed; any step that fails
// leaves the old save byte for byte, and a publish only counts when every
// step succeeded.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/vn_extension.h"
#include "host/vn_files.h"
#include "scratch_dir.h"

namespace savepublishtest {
namespace {

void WriteHostFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The host's calls in order, passed on to the host; the call numbered
// `fail_at` (counting from 0) fails with `fail_errno` instead, and the
// fsyncs numbered in `interrupted` fail with EINTR first.
struct Recorder {
    std::vector<std::string> calls;
    int fail_at = -1;
    int fail_errno = EIO;
    std::vector<int> interrupted;
    int fsyncs = 0;

    bool FailsNow(const std::string& call) {
        calls.push_back(call);
        if (int(calls.size()) - 1 != fail_at) return false;
        calls.back() += " failed";
        errno = fail_errno;
        return true;
    }
};
Recorder* g_rec = nullptr;
std::string g_folder;  // the scratch folder, shortened to "<dir>" in the record

std::string Short(const char* path) {
    std::string p = path;
    if (p.rfind(g_folder, 0) == 0) p = "<dir>" + p.substr(g_folder.size());
    return p;
}

const VnFileOps kRecordingOps = {
    [](const char* path, int flags, mode_t mode) -> int {
        const std::string kind = (flags & O_DIRECTORY)              ? "open-dir "
                                 : (flags & O_ACCMODE) == O_RDWR ? "open-rw "
                                                                 : "open ";
        if (g_rec->FailsNow(kind + Short(path))) return -1;
        return ::open(path, flags, mode);
    },
    [](int fd) -> int {
        const int n = g_rec->fsyncs++;
        for (int i : g_rec->interrupted)
            if (i == n) {
                g_rec->calls.push_back("fsync interrupted");
                errno = EINTR;
                return -1;
            }
        if (g_rec->FailsNow("fsync")) return -1;
        return ::fsync(fd);
    },
    [](int fd) -> int {
        // A failed close still releases the descriptor, as on the host.
        if (g_rec->FailsNow("close")) {
            ::close(fd);
            return -1;
        }
        return ::close(fd);
    },
    [](const char* from, const char* to) -> int {
        if (g_rec->FailsNow("rename " + Short(from) + " " + Short(to))) return -1;
        return ::rename(from, to);
    },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

class SavePublish : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        g_folder = dir_.path();
        g_rec = &rec_;
        vn_files_set_ops_for_test(&kRecordingOps);
        temp_ = dir_ / ".vn-save-0-77.tmp";
        target_ = dir_ / "DAZADE-073150000000A";
        WriteHostFile(temp_, kNew);
        WriteHostFile(target_, kOld);
    }
    void TearDown() override {
        vn_files_set_ops_for_test(nullptr);
        vn_save_committed_listener = nullptr;
        g_rec = nullptr;
    }

    const std::string kOld = std::string(8192, 'o');
    const std::string kNew = std::string(8191, 'n') + "!";
    testenv::ScratchDir dir_{"vn-publish"};
    Recorder rec_;
    std::string temp_, target_;
};

// The whole sequence, in the order that makes the rename safe: the data is on
// disk before its name moves, and the folder is committed after it.
const std::vector<std::string> kSequence = {
    "open-rw <dir>/.vn-save-0-77.tmp",
    "fsync",
    "close",
    "rename <dir>/.vn-save-0-77.tmp <dir>/DAZADE-073150000000A",
    "open-dir <dir>",
    "fsync",
    "close",
};

TEST_F(SavePublish, ReplacesTheSaveAfterCommittingTheCopyThenCommitsTheFolder) {
    EXPECT_EQ(vn_mod_save_publish(temp_.c_str(), target_.c_str()), 1);
    EXPECT_EQ(rec_.calls, kSequence);
    EXPECT_EQ(ReadHostFile(target_), kNew);
    EXPECT_FALSE(Exists(temp_));
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"DAZADE-073150000000A"});
}

TEST_F(SavePublish, AFirstSaveIsPublishedWhereNoneWas) {
    ASSERT_EQ(::unlink(target_.c_str()), 0);
    EXPECT_EQ(vn_mod_save_publish(temp_.c_str(), target_.c_str()), 1);
    EXPECT_EQ(ReadHostFile(target_), kNew);
    EXPECT_FALSE(Exists(temp_));
}

TEST_F(SavePublish, AnInterruptedCommitIsRepeated) {
    rec_.interrupted = {0, 2};  // the copy's first fsync and the folder's first
    EXPECT_EQ(vn_mod_save_publish(temp_.c_str(), target_.c_str()), 1);
    EXPECT_EQ(ReadHostFile(target_), kNew);
    EXPECT_EQ(std::count(rec_.calls.begin(), rec_.calls.end(), "fsync interrupted"), 2);
    EXPECT_EQ(std::count(rec_.calls.begin(), rec_.calls.end(), "fsync"), 2);
}

TEST_F(SavePublish, MissingPathsAreRefusedWithoutTouchingAnything) {
    struct Case {
        const char* temporary;
        const char* target;
    };
    const std::string t = temp_, s = target_;
    for (const Case& c : {Case{nullptr, s.c_str()}, Case{t.c_str(), nullptr}, Case{nullptr, nullptr},
                          Case{"", s.c_str()}, Case{t.c_str(), ""}}) {
        SCOPED_TRACE(std::string(c.temporary ? c.temporary : "(null)") + " -> " + (c.target ? c.target : "(null)"));
        EXPECT_EQ(vn_mod_save_publish(c.temporary, c.target), 0);
        EXPECT_TRUE(rec_.calls.empty());
        EXPECT_EQ(ReadHostFile(target_), kOld);
        EXPECT_EQ(ReadHostFile(temp_), kNew);
    }
}

// Each step failing in turn: before the rename the old save stays and the
// copy is left for the card flow to delete; after it the new save is in place
// but not known to be durable, so the publish still reports a failure.
TEST_F(SavePublish, EachFailingStepGivesZeroAndTheRenameDecidesWhichSaveIsThere) {
    const int kRename = 3;
    for (int step = 0; step < int(kSequence.size()); ++step) {
        SCOPED_TRACE(kSequence[size_t(step)]);
        WriteHostFile(temp_, kNew);
        WriteHostFile(target_, kOld);
        rec_ = Recorder{};
        rec_.fail_at = step;
        EXPECT_EQ(vn_mod_save_publish(temp_.c_str(), target_.c_str()), 0);
        // Nothing runs after a failure but the close of what is open.
        std::vector<std::string> expected(kSequence.begin(), kSequence.begin() + step + 1);
        expected.back() += " failed";
        if (expected.back() == "fsync failed") expected.push_back("close");
        EXPECT_EQ(rec_.calls, expected);
        if (step <= kRename) {
            EXPECT_EQ(ReadHostFile(target_), kOld);
            EXPECT_EQ(ReadHostFile(temp_), kNew);
        } else {
            EXPECT_EQ(ReadHostFile(target_), kNew);
            EXPECT_FALSE(Exists(temp_));
        }
    }
}

std::vector<std::string> g_committed;

TEST_F(SavePublish, ACommitTellsTheListenerTheSavesPath) {
    g_committed.clear();
    vn_mod_save_committed(target_.c_str());  // nobody listens: nothing happens
    vn_save_committed_listener = [](const char* path) { g_committed.emplace_back(path); };
    vn_mod_save_committed(target_.c_str());
    EXPECT_EQ(g_committed, std::vector<std::string>{target_});
    vn_mod_save_cancelled();  // a cancel announces nothing
    EXPECT_EQ(g_committed.size(), 1u);
    EXPECT_EQ(ReadHostFile(target_), kOld);
    EXPECT_EQ(ReadHostFile(temp_), kNew);
}

}  // namespace
}  // namespace savepublishtest
