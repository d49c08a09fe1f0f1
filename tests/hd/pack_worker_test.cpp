// The pack worker end to end against the loopback server: every refusal
// keeps the old pack and "active.json" byte for byte and leaves nothing
// partial behind; a good pack installs; cancellation before and after the
// commit point; verification.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "pack_fixture.h"

using namespace hdtest;

namespace {

// Drives the worker through its rows, 1 to download, 2 to verify and 0 to switch the backgrounds
// on or off, and checks the message, host_hd and the bytes in the pack folder. A typical test
// writes a case, takes a Snapshot, calls Host_HdInit to make the old pack active, then runs Act
// and compares. The cancel tests fix their timing with two holds: a "hold" file for the server and
// a hook at the commit. Later tests check which records start-up accepts, what it cleans away, and
// the order of fsync and rename.
constexpr char kDefault[] = "Download failed. Your previous pack is unchanged.";
constexpr char kValidation[] = "Pack validation failed. Previous pack kept.";
constexpr char kInterrupted[] = "Download interrupted. Previous pack kept.";

// `name` is passed to hdpack.py, which has to know the case; `message` is the exact text the
// player is left with.
struct RefusedCase {
    const char* name;
    const char* message;
};

// The message shows how far a download got: bad catalog fields give mostly kDefault, a body of the
// wrong length kInterrupted, and a bad archive kValidation.
const RefusedCase kRefused[] = {
    {"url-other", kDefault},
    {"url-version", kDefault},
    {"version-letter", kDefault},
    {"version-no-dot", kDefault},
    {"version-long", kDefault},
    {"sha-upper", kDefault},
    {"size-zero", kDefault},
    {"format", "This pack needs a newer game build."},
    {"features-unknown", "This pack needs a newer game build. Previous pack kept."},
    {"features-not-array", "Invalid background pack requirements. Previous pack kept."},
    {"not-json", "Could not fetch the mod catalog. Previous pack kept."},
    {"short", kInterrupted},
    {"long", kInterrupted},
    {"wrong-hash", "Download checksum mismatch. Previous pack kept."},
    {"extra", kValidation},
    {"duplicate", kValidation},
    {"foldered", kValidation},
    {"symlink", kValidation},
    {"encrypted", kValidation},
    {"oversized", kValidation},
    {"lying-size", kValidation},
    {"other-manifest-version", kValidation},
    {"too-few", kValidation},
};

TEST_F(PackTest, EveryRefusalKeepsTheOldPackWhole) {
    for (const RefusedCase& c : kRefused) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // All cases share one home, so each starts by removing the folder of the one before. The
        // error code lets the first round find nothing there.
        fs::remove_all(home_ / "mods", ignored);
        Server::Get().Reset();
        ResetState();
        Case(c.name);
        const auto before = Snapshot(Root());
        Host_HdInit();
        // Without an active old pack, the checks that it is unchanged would prove nothing.
        ASSERT_NE(host_hd.active[0], '\0');
        EXPECT_EQ(Act(1), c.message);
        EXPECT_EQ(host_hd.success, 0);
        // The snapshot was taken before Host_HdInit, so this covers start-up as well as the
        // refused download.
        EXPECT_EQ(Snapshot(Root()), before);
        EXPECT_TRUE(Partials(Root()).empty());
        // The worker has to be stopped before the next round deletes its folder and blanks its
        // state.
        Host_HdStop();
    }
}

TEST_F(PackTest, AGoodPackInstallsBesideTheOldOne) {
    Case("good");
    const auto before = Snapshot(Root());
    Host_HdInit();
    // Copied, because the install writes the new path over host_hd.active.
    const std::string old = host_hd.active;
    EXPECT_EQ(Act(1), "Installed. Choose 2x or higher in Graphics.");
    EXPECT_EQ(host_hd.success, 1);
    EXPECT_NE(host_hd.active, old);
    EXPECT_EQ(std::string(host_hd.version), "2.0");
    EXPECT_EQ(HdVerify(host_hd.active), 1);
    ASSERT_NE(std::getenv("VN_HD_BACKGROUNDS"), nullptr);
    EXPECT_EQ(std::string(std::getenv("VN_HD_BACKGROUNDS")), host_hd.active);
    const std::string record = ReadFile(Root() + "/active.json");
    EXPECT_NE(record.find(std::string("\"directory\":\"") + host_hd.active + "\""), std::string::npos) << record;
    // The old pack's folder stays as it was.
    const auto after = Snapshot(Root());
    for (const auto& [name, bytes] : before) {
        // The one file the install is meant to change.
        if (name == "active.json") continue;
        EXPECT_EQ(after.count(name), 1u) << name;
        // at() throws for a missing name, so a lost file is reported by the count above and
        // skipped here.
        if (after.count(name)) {
            EXPECT_EQ(after.at(name), bytes) << name;
        }
    }
    EXPECT_TRUE(Partials(Root()).empty());
    // The installed state reads back at the next start.
    const std::string installed = host_hd.active;
    // With memory and environment cleared, Host_HdInit can find the pack only through active.json.
    ResetState();
    unsetenv("VN_HD_BACKGROUNDS");
    Host_HdInit();
    EXPECT_EQ(std::string(host_hd.active), installed);
}

TEST_F(PackTest, UpToDateDownloadsNothing) {
    Case("up-to-date");
    const auto before = Snapshot(Root());
    Host_HdInit();
    EXPECT_EQ(Act(1), "Background pack is up to date and verified.");
    EXPECT_EQ(host_hd.success, 1);
    // The whole log is compared: one catalog request and no request for the archive.
    EXPECT_EQ(Server::Get().Requests(), "/api/mods/upscale/latest\n");
    EXPECT_EQ(Snapshot(Root()), before);
}

TEST_F(PackTest, CancelDuringTheDownloadKeepsTheOldPack) {
    Case("good");
    const std::string zip = Server::Get().folder() + "/upscale-v2.0.zip";
    const auto size = fs::file_size(zip);
    // Holds the transfer at 60 percent, for example 600 of 1000 bytes: past the 50 the loop below
    // waits for, yet short of the end, so the download cannot finish before the cancel.
    WriteFile(Server::Get().folder() + "/hold", std::to_string(size * 6 / 10));
    const auto before = Snapshot(Root());
    Host_HdInit();
    Host_HdAction(1);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Watching done as well ends the wait early when the download fails before it gets to 50.
    while (host_hd.progress.load() < 50 && !host_hd.done.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(host_hd.progress.load(), 50);
    Host_HdAction(1);  // while busy: cancel
    EXPECT_EQ(host_hd.cancel.load(), 1);
    // Released only after the cancel is set, so the worker cannot complete the download first.
    WriteFile(Server::Get().folder() + "/release", "");
    EXPECT_EQ(Act(-1), "Cancelled. Your previous pack is unchanged.");
    EXPECT_EQ(host_hd.success, 0);
    EXPECT_EQ(Snapshot(Root()), before);
    EXPECT_TRUE(Partials(Root()).empty());
}

// A handshake between two threads: the worker sets s_atCommit and waits, and the test sets s_goOn
// to let it continue.
std::atomic<int> s_atCommit{0};
std::atomic<int> s_goOn{0};
void HoldAtCommit() {
    s_atCommit = 1;
    // The limit lets the worker go on by itself if the test gives up early, so that TearDown can
    // still stop it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!s_goOn.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(PackTest, CancelPastTheCommitPointHasNoEffect) {
    Case("good");
    // Both flags are static and must be cleared before the hook can run, or a repeated run would
    // find them already set.
    s_atCommit = 0;
    s_goOn = 0;
    Host_SetHdCommitHookForTest(HoldAtCommit);
    Host_HdInit();
    Host_HdAction(1);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!s_atCommit.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(s_atCommit.load(), 1);
    Host_HdAction(1);
    // 2 here against 1 in the download test: past the commit point a second press no longer
    // registers as a request to cancel.
    EXPECT_EQ(host_hd.cancel.load(), 2);
    s_goOn = 1;
    EXPECT_EQ(Act(-1), "Installed. Choose 2x or higher in Graphics.");
    EXPECT_EQ(host_hd.success, 1);
    EXPECT_EQ(HdVerify(host_hd.active), 1);
}

struct OverrideCase {
    const char* value;
};

TEST_F(PackTest, OnlyALoopbackOriginOverridesTheServer) {
    const char* const refused[] = {"http://localhost:8000",  "https://127.0.0.1:8000", "http://127.0.0.1:",
                                   "http://127.0.0.1:0",     "http://127.0.0.1:65536", "http://127.0.0.1:80/x",
                                   "http://127.0.0.1:080a",  "http://127.0.0.10:80",   "http://example.org"};
    Case("good");
    for (const char* value : refused) {
        SCOPED_TRACE(value);
        setenv("VN_HD_SERVER", value, 1);
        ResetState();
        Host_HdInit();
        EXPECT_EQ(Act(1), "Invalid mod server override.");
        Host_HdStop();
    }
    // None of the refused values led to a request at the loopback server.
    EXPECT_EQ(Server::Get().Requests(), "");
}

TEST_F(PackTest, VerificationFindsAChangedByte) {
    Case("good");
    Host_HdInit();
    EXPECT_EQ(Act(2), "Installed pack verified.");
    EXPECT_EQ(host_hd.success, 1);
    const std::string file = std::string(host_hd.active) + "/title.png";
    std::string bytes = ReadFile(file);
    // Flips the lowest bit, for example 0x89 to 0x88. The size stays the same, so only a check of
    // the contents can notice.
    bytes[0] ^= 1;
    WriteFile(file, bytes);
    EXPECT_EQ(Act(2), "Verification failed. Download a fresh copy.");
    EXPECT_EQ(host_hd.success, 0);
}

TEST_F(PackTest, RowsWithoutAPack) {
    // No Case call here, so the home has no pack folder and no active.json.
    Host_HdInit();
    EXPECT_EQ(Act(2), "No installed background pack to verify.");
    // The text must be in the worker's result field as well as in the message shown.
    EXPECT_EQ(host_hd.result_message, std::string("No installed background pack to verify."));
    Host_HdAction(0);
    EXPECT_EQ(host_hd.message, std::string("Download the background pack first."));
}

TEST_F(PackTest, ALocalPreviewDisablesTheChecks) {
    Case("good");
    // Set after SetUp has cleared it and before Host_HdInit, which reads it. The folder it names
    // is the home, not a pack.
    setenv("VN_HD_BACKGROUNDS", home_.path().c_str(), 1);
    Host_HdInit();
    EXPECT_EQ(host_hd.development, 1);
    EXPECT_EQ(host_hd.enabled, 1);
    EXPECT_EQ(Act(2), "Local preview: integrity checks are disabled.");
    EXPECT_EQ(Act(1), "Installed. Local preview overrides this pack.");
    // The install succeeds but leaves the variable on the preview folder, unlike a normal install,
    // which points it at the new pack.
    EXPECT_EQ(std::string(std::getenv("VN_HD_BACKGROUNDS")), home_.path());
}

TEST_F(PackTest, SwitchingFlipsTheOption) {
    Case("good");
    host_options.hd_backgrounds = 1;
    host_options.scale = 1;
    Host_HdInit();
    ASSERT_EQ(host_hd.enabled, 1);
    Host_HdAction(0);
    EXPECT_EQ(host_hd.enabled, 0);
    EXPECT_EQ(host_options.hd_backgrounds, 0);
    // At scale 1 the option still flips, but the message asks for a higher scale; at scale 2 the
    // same row reports the setting as applied.
    EXPECT_EQ(host_hd.message, std::string("Choose 2x or higher in Graphics for HD."));
    host_options.scale = 2;
    Host_HdAction(0);
    EXPECT_EQ(host_hd.enabled, 1);
    EXPECT_EQ(host_hd.message, std::string("Background setting applied."));
}

// ---- mends ----

// An "active.json" whose folder leaves the pack folder names no pack.
TEST_F(PackTest, ARecordOutsideThePackFolderIsIgnored) {
    Case("good");
    const std::string root = Root();
    const std::string good = ReadFile(root + "/active.json");
    // Takes the first value in the record, so "directory" has to be its first key; the next line
    // cuts the text at the closing quote.
    const std::string folder = fs::path(good.substr(good.find(":\"") + 2)).string();
    const std::string dir = folder.substr(0, folder.find('"'));
    fs::create_directories(home_ / "elsewhere");
    fs::copy(dir, home_ / "elsewhere/pack");
    // A link that lies inside the pack folder but leads to a full copy outside it.
    fs::create_directory_symlink(home_ / "elsewhere/pack", root + "/linked");
    // The key with its quotes and colon is 10 characters long, and 64 hex digits follow.
    const std::string sha = good.substr(good.find("\"sha256\":\"") + 10, 64);
    // The "/./" tail resolves to the good pack itself, so there it is the spelling of the path
    // that is refused. The last two both resolve to the pack folder, not to a pack in it.
    const std::string tails[] = {"/../elsewhere/pack", "/linked", "/./" + fs::path(dir).filename().string(),
                                 "/" + fs::path(dir).filename().string() + "/..", ""};
    for (const std::string& tail : tails) {
        SCOPED_TRACE(tail);
        WriteFile(root + "/active.json",
                  "{\"directory\":\"" + root + tail + "\",\"version\":\"1.0\",\"sha256\":\"" + sha + "\"}");
        ResetState();
        unsetenv("VN_HD_BACKGROUNDS");
        Host_HdInit();
        EXPECT_EQ(std::string(host_hd.active), "");
    }
    // The control: with its first record back the same pack is accepted, so the refusals came from
    // the paths and left the pack intact.
    WriteFile(root + "/active.json", good);
    ResetState();
    Host_HdInit();
    EXPECT_EQ(std::string(host_hd.active), dir);
}

TEST_F(PackTest, StartUpRemovesWhatKilledRunsLeft) {
    Case("good");
    const std::string root = Root();
    fs::create_directories(root + "/install-vn-0000000000000001-00000001.partial");
    WriteFile(root + "/install-vn-0000000000000001-00000001.partial/title.png", "x");
    WriteFile(root + "/download-vn-0000000000000002-00000002.partial.zip", "PK");
    // Start-up may remove only names of the partial kind; any other file in the folder has to
    // stay.
    WriteFile(root + "/notes.txt", "kept");
    Host_HdInit();
    EXPECT_TRUE(Partials(root).empty());
    EXPECT_TRUE(fs::exists(root + "/notes.txt"));
    EXPECT_FALSE(std::string(host_hd.active).empty());
}

// The commit's file calls, recorded with the path each descriptor was opened
// with.
std::mutex s_callsLock;
std::vector<std::string> s_calls;
// fsync receives only a descriptor, so the path has to be remembered from the open.
std::map<int, std::string> s_paths;
int RecOpen(const char* path, int flags, mode_t mode) {
    const int fd = ::open(path, flags | O_CLOEXEC, mode);
    std::lock_guard<std::mutex> l(s_callsLock);
    if (fd >= 0) s_paths[fd] = path;
    return fd;
}
ssize_t RecWrite(int fd, const void* data, size_t n) { return ::write(fd, data, n); }
int RecFsync(int fd) {
    std::lock_guard<std::mutex> l(s_callsLock);
    s_calls.push_back("fsync " + s_paths[fd]);
    return ::fsync(fd);
}
int RecClose(int fd) {
    std::lock_guard<std::mutex> l(s_callsLock);
    // The lock covers both the erase and the close, and RecOpen records its path under the same
    // lock, so a descriptor number that is used again ends up with its new path.
    s_paths.erase(fd);
    return ::close(fd);
}
int RecRename(const char* a, const char* b) {
    std::lock_guard<std::mutex> l(s_callsLock);
    s_calls.push_back(std::string("rename ") + a + " " + b);
    return ::rename(a, b);
}
int RecMkdir(const char* p, mode_t m) { return ::mkdir(p, m); }
int RecUnlink(const char* p) { return ::unlink(p); }
int RecRmdir(const char* p) { return ::rmdir(p); }

// Returns the list's size when nothing matches. That is above any real index, so a "less than"
// check also fails for a call that was never made.
size_t IndexOf(const std::vector<std::string>& calls, const std::string& prefix) {
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) return i;
    return calls.size();
}

TEST_F(PackTest, TheCommitReachesTheDiskBeforeEachRename) {
    Case("good");
    s_calls.clear();
    s_paths.clear();
    const HostHdFileOps ops{RecOpen, RecWrite, RecFsync, RecClose, RecRename, RecMkdir, RecUnlink, RecRmdir};
    Host_SetHdFileOpsForTest(&ops);
    Host_HdInit();
    ASSERT_EQ(Act(1), "Installed. Choose 2x or higher in Graphics.");
    const std::string root = Root();
    const size_t folderRename = IndexOf(s_calls, "rename " + root + "/install-");
    const size_t recordRename = IndexOf(s_calls, "rename " + root + "/active.new-");
    ASSERT_LT(folderRename, s_calls.size());
    ASSERT_LT(recordRename, s_calls.size());
    // "rename " is 7 characters, and the source path runs to the next space: "rename /h/a /h/b"
    // gives "/h/a". A scratch path with a space in it would break this.
    const std::string partial = s_calls[folderRename].substr(7, s_calls[folderRename].find(' ', 7) - 7);
    // Every extracted file and the folder itself before the folder's rename.
    for (const char* name : {"manifest.json", "title.png", "00000000000000a1.webp", "00000000000000b2.ref.png"})
        EXPECT_LT(IndexOf(s_calls, "fsync " + partial + "/" + name), folderRename) << name;
    EXPECT_LT(IndexOf(s_calls, "fsync " + partial), folderRename);
    // The record before it replaces active.json, the pack folder after.
    const std::string temp = s_calls[recordRename].substr(7, s_calls[recordRename].find(' ', 7) - 7);
    EXPECT_LT(IndexOf(s_calls, "fsync " + temp), recordRename);
    bool rootAfter = false;
    // Compares the whole string, since the pack folder's path is also the start of every path
    // inside it. Only an fsync after the rename counts, because that is what makes the new
    // directory entry durable.
    for (size_t i = recordRename + 1; i < s_calls.size(); ++i) rootAfter = rootAfter || s_calls[i] == "fsync " + root;
    EXPECT_TRUE(rootAfter);
}

}  // namespace
