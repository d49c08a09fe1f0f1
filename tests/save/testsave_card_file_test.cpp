// The card layer on the host's card folders: a file being created gets its
// name only when its close replaces it, so a save killed or out of space
// leaves no empty "save" behind, and temporaries of saves that did not finish
// are swept from a folder the next time it is opened or listed.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boot/host/host_storage.h"
#include "card_folder_fixture.h"
#include "env_fixture.h"
#include "lumo/card_file.h"
#include "lumo/os.h"
#include "scratch_dir.h"

namespace {

using savetest::Exists;
using savetest::Listing;

void WriteHostFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Card 1 through the host's own mapping, in a scratch data folder.
class TestSaveCardFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.ok());
        setenv("VN_CONFIG_HOME", (home_.path() + "/").c_str(), 1);
        Lumo_AdjustPathCB(Host_CardPath);
        Lumo_CardSetFileOpsForTest(nullptr);
        char folder[4096];
        Lumo_AdjustPath(folder, "bu00:*", sizeof folder);
        card_ = folder;
        ASSERT_EQ(card_.rfind(home_.path() + "/memory-cards/bu00", 0), 0u) << card_;
        ASSERT_TRUE(Exists(card_));
        if (card_.back() != '/') card_ += '/';
    }
    void TearDown() override {
        Lumo_CardSetFileOpsForTest(nullptr);
        Lumo_AdjustPathCB(nullptr);
    }
    std::vector<std::string> HostNames() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& e : std::filesystem::directory_iterator(card_, ignored))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    testenv::SavedEnv env_{"VN_CONFIG_HOME"};
    testenv::ScratchDir home_{"vn-testsave-card"};
    std::string card_;  // the host folder of card 1, ending with '/'
};

TEST_F(TestSaveCardFile, ACreatedFileIsNamedOnlyAtCloseAndReadsItsOwnWrites) {
    const int32_t fd = lumo_open("bu00:NEW", LUMO_O_RDONLY | LUMO_O_CREAT);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(Exists(card_ + "NEW"));
    EXPECT_TRUE(Listing().empty());
    char buf[16] = {};
    EXPECT_EQ(lumo_read(fd, buf, sizeof buf), 0);  // a new file is empty
    EXPECT_EQ(lumo_write(fd, "abcdef", 6), 6);
    EXPECT_EQ(lumo_lseek(fd, 2, SEEK_SET), 2);
    EXPECT_EQ(lumo_read(fd, buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "cdef");
    EXPECT_FALSE(Exists(card_ + "NEW"));
    EXPECT_EQ(lumo_close(fd), 0);
    EXPECT_EQ(ReadHostFile(card_ + "NEW"), "abcdef");
    EXPECT_EQ(HostNames(), std::vector<std::string>{"NEW"});

    // Created and closed with nothing written: an empty file, as on the console.
    const int32_t empty = lumo_open("bu00:EMPTY", LUMO_O_WRONLY | LUMO_O_CREAT);
    ASSERT_GE(empty, 0);
    EXPECT_EQ(lumo_close(empty), 0);
    EXPECT_TRUE(Exists(card_ + "EMPTY"));
    EXPECT_EQ(ReadHostFile(card_ + "EMPTY"), "");
}

TEST_F(TestSaveCardFile, CreatingInAMissingFolderOrOverAFolderFails) {
    Lumo_AdjustPathCB(nullptr);  // the default mapping does not make folders
    EXPECT_EQ(lumo_open((home_.path() + "/nowhere/NEW").c_str(), LUMO_O_WRONLY | LUMO_O_CREAT), -1);
    Lumo_AdjustPathCB(Host_CardPath);
    ASSERT_EQ(::mkdir((card_ + "DIR").c_str(), 0700), 0);
    EXPECT_EQ(lumo_open("bu00:DIR", LUMO_O_WRONLY | LUMO_O_CREAT), -1);
}

TEST_F(TestSaveCardFile, AFirstSaveOutOfSpaceLeavesNothingOnTheCard) {
    static constexpr LumoCardFileOps kNoSpace = {
        [](int, const void*, size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        },
        ::fsync, ::rename};
    const int32_t fd = lumo_open("bu00:BASAVE01", LUMO_O_WRONLY | LUMO_O_CREAT);
    ASSERT_GE(fd, 0);
    const std::string block(8192, 'N');
    EXPECT_EQ(lumo_write(fd, block.data(), 8192), 8192);
    Lumo_CardSetFileOpsForTest(&kNoSpace);
    EXPECT_EQ(lumo_close(fd), -1);
    EXPECT_TRUE(HostNames().empty());
    EXPECT_TRUE(Listing().empty());
    EXPECT_EQ(lumo_open("bu00:BASAVE01", LUMO_O_RDONLY), -1);
}

// The child creates a first save and is killed at a point of it.
int g_stopPipe = -1;
void StopHere() {
    const char c = 's';
    (void)!::write(g_stopPipe, &c, 1);
    for (;;) pause();
}

TEST_F(TestSaveCardFile, AFirstSaveKilledAnywhereLeavesNoSave) {
    struct Case {
        const char* name;
        bool in_close;  // stopped in the close's write of the temporary file, else before the close
    };
    for (const Case& c : {Case{"before close", false}, Case{"writing the temporary", true}}) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            g_stopPipe = fds[1];
            const int32_t fd = lumo_open("bu00:BASAVE01", LUMO_O_WRONLY | LUMO_O_CREAT);
            const std::string block(8192, 'N');
            lumo_write(fd, block.data(), 8192);
            if (!c.in_close) StopHere();
            static constexpr LumoCardFileOps kHalfThenStop = {
                [](int fd, const void* buf, size_t n) -> ssize_t {
                    (void)!::write(fd, buf, n / 2);
                    StopHere();
                    return -1;
                },
                ::fsync, ::rename};
            Lumo_CardSetFileOpsForTest(&kHalfThenStop);
            lumo_close(fd);
            _exit(3);  // not reached
        }
        close(fds[1]);
        char byte = 0;
        ASSERT_EQ(read(fds[0], &byte, 1), 1);
        close(fds[0]);
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        EXPECT_FALSE(Exists(card_ + "BASAVE01"));
        EXPECT_EQ(Exists(card_ + ".BASAVE01.tmp"), c.in_close);
        EXPECT_TRUE(Listing().empty());
        EXPECT_TRUE(HostNames().empty());  // the listing swept the temporary
    }
}

TEST_F(TestSaveCardFile, OpeningOrListingAFolderRemovesOnlyUnfinishedTemporaries) {
    const std::vector<std::string> swept = {".BASAVE01.tmp", ".DAZADE-073150000000A.tmp", ".x.tmp"};
    // Not ours: the card manager's live staging files, other dot-files, plain
    // names, and a folder that happens to look like a temporary.
    const std::vector<std::string> kept = {".hidden", ".tmp", "..tmp", ".vn-save-0-123456.tmp", "SAVE.tmp",
                                           "BASAVE01", ".BASAVE01.tmp.1234"};
    struct Entry {
        const char* name;
        void (*touch)();
    };
    const Entry entries[] = {
        {"listing", [] { (void)Listing(); }},
        {"open for reading", [] { lumo_close(lumo_open("bu00:BASAVE01", LUMO_O_RDONLY)); }},
        {"open to create", [] { lumo_close(lumo_open("bu00:OTHER", LUMO_O_WRONLY | LUMO_O_CREAT)); }},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        for (const auto& n : swept) WriteHostFile(card_ + n, "partial");
        for (const auto& n : kept) WriteHostFile(card_ + n, "keep");
        ::mkdir((card_ + ".DIR.tmp").c_str(), 0700);
        entry.touch();
        for (const auto& n : swept) EXPECT_FALSE(Exists(card_ + n)) << n;
        for (const auto& n : kept) EXPECT_EQ(ReadHostFile(card_ + n), "keep") << n;
        EXPECT_TRUE(Exists(card_ + ".DIR.tmp"));
    }
}

}  // namespace
