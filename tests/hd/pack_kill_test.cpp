// The one-shot download killed after each of its file calls in turn: the
// pack folder then holds the old pack or the new one, whole, and the next
// start leaves nothing partial behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include "boot/host/host_cmdline.h"
#include "pack_fixture.h"

using namespace hdtest;

namespace {

// Runs the download in a forked child that kills itself at file call n, for n = 1, 2, 3 and on,
// until a run gets through and exits by itself. The K functions call Tick before the real call, so
// a kill at n leaves n - 1 calls done. After each round the parent reads active.json, verifies the
// folder it names and runs Host_HdInit as the next start would. Each round begins from a fresh
// copy of the same install.
int s_left = 0;
void Tick() {
    // SIGKILL cannot be caught, so no cleanup code runs in the child, as in a sudden end of the
    // program.
    if (--s_left == 0) raise(SIGKILL);
}
int KOpen(const char* path, int flags, mode_t mode) {
    Tick();
    return ::open(path, flags | O_CLOEXEC, mode);
}
ssize_t KWrite(int fd, const void* data, size_t n) {
    Tick();
    return ::write(fd, data, n);
}
int KFsync(int fd) {
    Tick();
    return ::fsync(fd);
}
int KClose(int fd) {
    Tick();
    return ::close(fd);
}
int KRename(const char* a, const char* b) {
    Tick();
    return ::rename(a, b);
}
int KMkdir(const char* p, mode_t m) {
    Tick();
    return ::mkdir(p, m);
}
int KUnlink(const char* p) {
    Tick();
    return ::unlink(p);
}
int KRmdir(const char* p) {
    Tick();
    return ::rmdir(p);
}

// The folder "active.json" names, or "".
std::string ActiveFolder(const std::string& root) {
    // A missing file reads as "" and so names no folder. The search is plain text: it needs the
    // key and value written without a space between them.
    const std::string text = ReadFile(root + "/active.json");
    const std::string key = "\"directory\":\"";
    const size_t at = text.find(key);
    if (at == std::string::npos) return "";
    const size_t end = text.find('"', at + key.size());
    return end == std::string::npos ? "" : text.substr(at + key.size(), end - at - key.size());
}

TEST_F(PackTest, AKilledDownloadLeavesOneWholePack) {
    Case("good");
    setenv("VN_CONFIG_HOME", home_.path().c_str(), 1);
    const std::string root = Root();
    testenv::ScratchDir pristine("vn-hd-pristine");
    fs::copy(home_ / "mods", pristine / "mods", fs::copy_options::recursive);
    const std::string old = ActiveFolder(root);
    ASSERT_FALSE(old.empty());
    int n = 1;
    bool finished = false;
    for (; n < 1000 && !finished; ++n) {
        SCOPED_TRACE("killed at file call " + std::to_string(n));
        fs::remove_all(home_ / "mods");
        fs::copy(pristine / "mods", home_ / "mods", fs::copy_options::recursive);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            s_left = n;
            const HostHdFileOps ops{KOpen, KWrite, KFsync, KClose, KRename, KMkdir, KUnlink, KRmdir};
            Host_SetHdFileOpsForTest(&ops);
            // _exit keeps the child out of the rest of the test and out of the inherited Server
            // destructor.
            _exit(Host_RunBackgroundCommand(1));
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            finished = true;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        }
        const std::string active = ActiveFolder(root);
        // find() == 0 means the path starts with the new pack's prefix.
        EXPECT_TRUE(active == old || active.find(root + "/v2.0-") == 0) << active;
        EXPECT_EQ(HdVerify(active.c_str()), 1) << active;
        // Blank memory makes Host_HdInit rely on what the killed run left on disk.
        ResetState();
        Host_HdInit();
        EXPECT_EQ(std::string(host_hd.active), active);
        EXPECT_TRUE(Partials(root).empty());
        // Left set, it would reach the next child and be taken for a local preview.
        unsetenv("VN_HD_BACKGROUNDS");
    }
    EXPECT_TRUE(finished);
    // With k file calls, round k + 1 finishes and n ends at k + 2, so this asks for at least 9
    // calls.
    EXPECT_GT(n, 10) << "the download made fewer file calls than a pack needs";
}

}  // namespace
