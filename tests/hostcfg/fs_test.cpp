// Durable replacement of the host's files: the new contents appear whole or
// not at all, the file is private, and a failure at any step is reported.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "boot/host/host_fs.h"
#include "failing_fs.h"
#include "file_text.h"
#include "scratch_dir.h"

namespace {

using hostcfg::FailingFs;
using hostcfg::FailingStep;
using testenv::ReadText;
using testenv::WriteText;

class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        // With kNone the wrappers pass straight through to the system, so a test that injects
        // nothing still runs through the same table as the failing cases.
        FailingFs::Install(FailingStep::kNone, 0);
    }
    void TearDown() override { FailingFs::Restore(); }
    testenv::ScratchDir dir{"vn-fs"};
};

TEST_F(ReplaceFile, WritesWholeFileReadableByOwnerOnly) {
    const std::string path = dir / "prefs.toml";
    // The old text is longer than the new, so writing over it in place without truncating would
    // leave a tail that the comparison below shows.
    WriteText(path, "old contents that are longer than the new ones\n");
    const std::string text = "new\n";
    ASSERT_EQ(Host_ReplaceFile(path.c_str(), (path + ".tmp").c_str(), text.data(), text.size(), 0), 1);
    EXPECT_EQ(ReadText(path), text);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(dir.Entries().size(), 1u) << "no temporary file is left behind";
}

TEST_F(ReplaceFile, AFailedStepKeepsTheOldFileAndRemovesTheTemporary) {
    const struct {
        FailingStep failing;
        int error;
    } cases[] = {{FailingStep::kOpen, ENOSPC}, {FailingStep::kWrite, EIO},    {FailingStep::kShortWrite, EIO},
                 {FailingStep::kFsync, EIO},   {FailingStep::kClose, EDQUOT}, {FailingStep::kRename, EXDEV}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.failing));
        const std::string path = dir / "prefs.toml";
        WriteText(path, "old\n");
        // Installing again for each case sets the write counter back to 0. kShortWrite depends on
        // that: the first write takes one byte and the next returns 0.
        FailingFs::Install(c.failing, c.error);
        const std::string text = "brand new contents\n";
        // errno is cleared so a value left by an earlier case cannot pass for this one. A short
        // write returns 0 without setting errno, so the EIO expected there has to come from
        // Host_ReplaceFile itself.
        errno = 0;
        EXPECT_EQ(Host_ReplaceFile(path.c_str(), (path + ".tmp").c_str(), text.data(), text.size(), 0), 0);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(ReadText(path), "old\n");
        EXPECT_EQ(dir.Entries().size(), 1u);
    }
}

TEST_F(ReplaceFile, ExclusiveTemporaryIsNeverTakenOver) {
    const std::string path = dir / "save";
    const std::string temp = dir / "save.tmp";
    WriteText(temp, "someone else's\n");
    // With the last argument 1, an existing temporary ends the call with EEXIST; the calls above
    // pass 0.
    EXPECT_EQ(Host_ReplaceFile(path.c_str(), temp.c_str(), "x", 1, 1), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(access(path.c_str(), F_OK) == 0);
}

}  // namespace
