// Which companion files stay on disk: each slot keeps the generation its card
// links and the one before it, whatever other slots do; files of abandoned
// or killed saves and leftovers go at the slot's next commit; a save writes a
// file only when there is something to keep; and every file reaches the disk
// before its name, every name before the card that links it.
#include "ext_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>

#include <linux/fs.h>

#include <map>

#include "fifo_guard.h"
#include "file_text.h"

namespace {

using namespace exttest;

const std::string kA = "SLOT-A";
const std::string kB = "SLOT-B";

// The generation the card `block` links (0 without a link).
uint32_t LinkedGeneration(const Block& block) {
    const Bytes link = LinkOf(block.data());
    if (link.size() != VN_EXT_LINK_SIZE) return 0;
    return link[4] | (link[5] << 8) | (link[6] << 16) | (static_cast<uint32_t>(link[7]) << 24);
}

// A process id no process has now.
long DeadPid() {
    for (long p = 4194303; p > 1000; --p)
        if (::kill(static_cast<pid_t>(p), 0) != 0 && errno == ESRCH) return p;
    return -1;
}

class ExtGenerations : public ExtTest {
protected:
    // One section of mod_a, enabled, with data that changes every save.
    TestSection* StartWithSection() {
        TestSection* s = Add("mod_a/counts", 1, 64);
        Start();
        EXPECT_EQ(vn_extension_enable(&s->sec), VN_REG_OK);
        return s;
    }
    std::vector<std::string> Names(const std::string& base, std::vector<uint32_t> generations) {
        std::vector<std::string> out;
        for (uint32_t g : generations) out.push_back(VnxName(base, g));
        std::sort(out.begin(), out.end());
        return out;
    }
    // The previous generation each kept file's header names, read by the
    // model.
    std::vector<uint32_t> Previous(const std::vector<std::string>& kept) {
        std::vector<ModelFile> files;
        EXPECT_TRUE(ModelParse(kept, &files));
        std::vector<uint32_t> out;
        for (const ModelFile& f : files) out.push_back(f.previous);
        return out;
    }
};

TEST_F(ExtGenerations, TenSavesOfOneSlotLeaveItsNewestTwo) {
    TestSection* s = StartWithSection();
    std::vector<std::string> kept;
    for (uint32_t generation = 1; generation <= 10; ++generation) {
        SCOPED_TRACE(generation);
        s->Fill(static_cast<uint8_t>(generation));
        Block written;
        ASSERT_EQ(Save(kA, &written), 0);
        EXPECT_EQ(LinkedGeneration(written), generation);
        if (generation == 1) {
            EXPECT_EQ(ExtFiles(), Names(kA, {1}));
        } else {
            EXPECT_EQ(ExtFiles(), Names(kA, {generation - 1, generation}));
        }
        kept.push_back(Keep(ExtFile(kA, generation)));
    }
    EXPECT_EQ(Previous(kept), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// The file calls of the host, passed on, with their paths; used here to see
// that a slot's saves never name another slot's files.
std::vector<std::string>* g_calls = nullptr;
std::string g_dir;
std::map<int, std::string> g_fds;

std::string Short(const char* path) {
    const std::string p = path;
    if (p == g_dir) return ".";
    if (p.rfind(g_dir + "/", 0) == 0) return p.substr(g_dir.size() + 1);
    return p;
}
void Note(const std::string& call) { g_calls->push_back(call); }

int RecOpen(const char* path, int flags, mode_t mode) {
    const std::string kind = (flags & O_DIRECTORY)        ? "open-dir "
                             : (flags & O_EXCL)           ? "open-excl "
                             : (flags & O_ACCMODE) == O_RDWR ? "open-rw "
                             : (flags & O_ACCMODE) == O_WRONLY ? "open-w "
                                                               : "open ";
    Note(kind + Short(path));
    const int fd = ::open(path, flags, mode);
    if (fd >= 0) g_fds[fd] = Short(path);
    return fd;
}
const VnFileOps kRecording = {
    RecOpen,
    [](int fd) -> int {
        Note("fsync " + g_fds[fd]);
        return ::fsync(fd);
    },
    [](int fd) -> int {
        Note("close " + g_fds[fd]);
        g_fds.erase(fd);
        return ::close(fd);
    },
    [](const char* from, const char* to) -> int {
        Note("rename " + Short(from) + " " + Short(to));
        return ::rename(from, to);
    },
    [](const char* from, const char* to) -> int {
        Note("rename-noreplace " + Short(from) + " " + Short(to));
        return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
    },
    [](const char* from, const char* to) -> int {
        Note("link " + Short(from) + " " + Short(to));
        return ::link(from, to);
    },
    [](const char* path) -> int {
        Note("unlink " + Short(path));
        return ::unlink(path);
    },
    [](const char* path, mode_t mode) -> int {
        Note("mkdir " + Short(path));
        return ::mkdir(path, mode);
    },
    [](int fd, void* data, size_t size) -> ssize_t {
        Note("read " + g_fds[fd]);
        return ::read(fd, data, size);
    },
    [](int fd, const void* data, size_t size) -> ssize_t {
        Note("write " + g_fds[fd]);
        return ::write(fd, data, size);
    },
    nullptr,  // the listing stays the host's own
};

class Recording {
public:
    explicit Recording(const std::string& dir) {
        g_dir = dir;
        g_fds.clear();
        g_calls = &calls;
        vn_files_set_ops_for_test(&kRecording);
    }
    ~Recording() {
        vn_files_set_ops_for_test(nullptr);
        g_calls = nullptr;
    }
    std::vector<std::string> calls;
};

TEST_F(ExtGenerations, AlternatingSlotsKeepTwoEachAndNeverTouchTheOthers) {
    TestSection* s = StartWithSection();
    // Generations count per game, not per slot: A 1, B 2, A 3, B 4, A 5.
    const std::vector<std::pair<std::string, uint32_t>> saves = {{kA, 1}, {kB, 2}, {kA, 3}, {kB, 4}, {kA, 5}};
    std::map<std::string, std::vector<uint32_t>> kept;
    std::vector<std::string> copies;
    for (const auto& [slot, generation] : saves) {
        SCOPED_TRACE(slot + " " + std::to_string(generation));
        const std::string other = slot == kA ? kB : kA;
        std::map<std::string, Bytes> other_files;
        for (const std::string& n : ExtFiles(other)) other_files[n] = ReadFile(ExtFolder() + "/" + n);

        s->Fill(static_cast<uint8_t>(generation * 3));
        Block written;
        {
            Recording rec(dir_.path());
            ASSERT_EQ(Save(slot, &written), 0);
            for (const std::string& call : rec.calls)
                EXPECT_EQ(call.find(".vn-ext/" + other + "."), std::string::npos) << call;
        }
        EXPECT_EQ(LinkedGeneration(written), generation);
        std::vector<uint32_t>& mine = kept[slot];
        mine.push_back(generation);
        if (mine.size() > 2) mine.erase(mine.begin());
        EXPECT_EQ(ExtFiles(slot), Names(slot, mine));
        copies.push_back(Keep(ExtFile(slot, generation)));
        for (const auto& [name, bytes] : other_files) EXPECT_EQ(ReadFile(ExtFolder() + "/" + name), bytes) << name;
        EXPECT_EQ(ExtFiles(other).size(), other_files.size());
    }
    EXPECT_EQ(ExtFiles(), (std::vector<std::string>{VnxName(kA, 3), VnxName(kA, 5), VnxName(kB, 2), VnxName(kB, 4)}));
    // A save after another slot's names no previous generation in its header.
    EXPECT_EQ(Previous(copies), (std::vector<uint32_t>{0, 0, 0, 0, 0}));
}

TEST_F(ExtGenerations, ACancelledSaveRemovesItsStagedFile) {
    TestSection* s = StartWithSection();
    s->Fill(1);
    ASSERT_EQ(Save(kA), 0);
    s->Fill(2);
    Block block;
    ASSERT_EQ(Build(kA, &block), 0);
    EXPECT_EQ(ExtFiles(), Names(kA, {1, 2}));
    vn_mod_save_cancelled();
    EXPECT_EQ(ExtFiles(), Names(kA, {1}));

    // A publish that fails is cancelled by the flow, with the same result.
    ASSERT_EQ(Build(kA, &block), 0);
    EXPECT_EQ(ExtFiles(), Names(kA, {1, 2}));
    const std::string missing = dir_ / "no-such-temporary";
    EXPECT_EQ(vn_mod_save_publish(missing.c_str(), Card(kA).c_str()), 0);
    vn_mod_save_cancelled();
    EXPECT_EQ(ExtFiles(), Names(kA, {1}));

    // The next save goes on from the committed generation.
    Block written;
    ASSERT_EQ(Save(kA, &written), 0);
    EXPECT_EQ(LinkedGeneration(written), 2u);
    EXPECT_EQ(ExtFiles(), Names(kA, {1, 2}));
}

// A run killed between staging and committing leaves its staged file; the
// slot's next commit removes it with anything else of that base name but the
// two generations it keeps, and stale temporaries of dead processes. Another
// base name's files and a live process's temporary stay.
TEST_F(ExtGenerations, LeftoversOfKilledRunsGoAtTheSlotsNextCommit) {
    TestSection* s = StartWithSection();
    s->Fill(1);
    ASSERT_EQ(Save(kA), 0);
    s->Fill(2);
    Block staged;
    ASSERT_EQ(Build(kA, &staged), 0);  // generation 2, never committed
    ASSERT_EQ(ExtFiles(), Names(kA, {1, 2}));

    // The process dies; the next one starts and loads the slot.
    Start();
    EXPECT_EQ(ExtFiles(), Names(kA, {1, 2}));
    const long dead = DeadPid();
    ASSERT_GT(dead, 0);
    const std::string stale = VnxName(kA, 7) + ".tmp." + std::to_string(dead);
    const std::string live = VnxName(kA, 8) + ".tmp." + std::to_string(::getppid());
    const std::vector<std::string> planted = {VnxName(kA, 0x63), VnxName(kA, 0xfffffff0), stale, live,
                                              VnxName(kB, 7), "SLOT-AB.00000001.vnx", "notes.txt"};
    for (const std::string& n : planted) WriteFile(ExtFolder() + "/" + n, Pattern(100, 9));
    ASSERT_EQ(Load(kA), 0);
    EXPECT_EQ(s->data, Pattern(64, 1));

    s->Fill(3);
    Block written;
    ASSERT_EQ(Save(kA, &written), 0);
    // Generation 2 is taken by the killed run's file, so this one is 3.
    EXPECT_EQ(LinkedGeneration(written), 3u);
    std::vector<std::string> want = {VnxName(kA, 1), VnxName(kA, 3), live, VnxName(kB, 7), "SLOT-AB.00000001.vnx",
                                     "notes.txt"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ExtFiles(), want);
}

TEST_F(ExtGenerations, ALeftoverTemporaryWithOurOwnPidDoesNotBlockASave) {
    TestSection* s = StartWithSection();
    ASSERT_EQ(::mkdir(ExtFolder().c_str(), 0700), 0);
    const std::string ours = VnxName(kA, 1) + ".tmp." + std::to_string(::getpid());
    WriteFile(ExtFolder() + "/" + ours, Pattern(300, 4));
    s->Fill(5);
    Block written;
    ASSERT_EQ(Save(kA, &written), 0);
    EXPECT_EQ(LinkedGeneration(written), 1u);
    EXPECT_EQ(ExtFiles(), Names(kA, {1}));
    ModelFile f;
    ASSERT_TRUE(ModelParse(ExtFile(kA, 1), &f));
    ASSERT_EQ(f.sections.size(), 1u);
    EXPECT_EQ(f.sections[0].data, s->data);
}

TEST_F(ExtGenerations, NothingEnabledAfterANewGameWritesNoFileAndNoFolder) {
    TestSection* s = Add("mod_a/counts", 1, 64);
    Start();
    s->Fill(7);  // live data, but the section was never enabled
    for (int i = 0; i < 2; ++i) {
        Block written;
        ASSERT_EQ(Save(kA, &written), 0);
        EXPECT_TRUE(LinkOf(written.data()).empty());
        EXPECT_FALSE(Exists(ExtFolder()));
    }
}

// A named pipe in place of the companion file a save links to is not waited
// on: the load is refused as for a missing file, and the mod log names it.
TEST_F(ExtGenerations, ANamedPipeInPlaceOfTheLinkedCompanionFileRefusesTheLoad) {
    TestSection* s = StartWithSection();
    s->Fill(7);
    ASSERT_EQ(Save(kA), 0);
    const std::vector<std::string> files = ExtFiles(kA);
    ASSERT_EQ(files.size(), 1u);
    const std::string companion = ExtFolder() + "/" + files[0];
    ASSERT_EQ(::unlink(companion.c_str()), 0);
    ASSERT_TRUE(testenv::MakeFifo(companion));
    int admitted = 0;
    EXPECT_TRUE(testenv::EndsWithoutAWriter({companion}, [&] { admitted = Load(kA); })) << "waited for a writer";
    EXPECT_EQ(admitted, -1);
    const std::string log = testenv::ReadText(dir_ / "vn_mods.log");
    EXPECT_EQ(testenv::CountOf(log, "host: " + companion + " is not a regular file; it is not read\n"), 1) << log;
}

// Sections nobody registers (a mod removed, a mod that keeps nothing now)
// are carried from the loaded file into every later generation.
TEST_F(ExtGenerations, AfterLoadingAFileEverySaveCarriesItsSections) {
    TestSection* s = Add("mod_a/counts", 1, 64);  // registered, never in the file
    Start();
    const std::vector<FileSection> stored = {{"mod_b/notes", 2, 1, Pattern(33, 1)},
                                             {"mod_gone/table", 1, 1, Pattern(2048, 2)}};
    ASSERT_EQ(::mkdir(ExtFolder().c_str(), 0700), 0);
    Bytes link;
    ASSERT_TRUE(ModelBuild({ExtFile(kA, 4), kA, 4, 3, stored, {}}, &link));
    WriteFile(Card(kA), loadtest::VnmcBlock({{"vn_host.extlink", 1, link}}));
    ASSERT_EQ(Load(kA), 0);
    EXPECT_EQ(vn_extension_available(&s->sec), 1);

    std::vector<std::string> kept;
    for (uint32_t generation = 5; generation <= 7; ++generation) {
        SCOPED_TRACE(generation);
        Block written;
        ASSERT_EQ(Save(kA, &written), 0);
        EXPECT_EQ(LinkedGeneration(written), generation);
        EXPECT_EQ(ExtFiles(), Names(kA, {generation - 1, generation}));
        kept.push_back(Keep(ExtFile(kA, generation)));
    }
    std::vector<ModelFile> files;
    ASSERT_TRUE(ModelParse(kept, &files));
    for (uint32_t generation = 5; generation <= 7; ++generation) {
        SCOPED_TRACE(generation);
        const ModelFile& f = files[generation - 5];
        EXPECT_EQ(f.generation, generation);
        EXPECT_EQ(f.previous, generation - 1);
        ASSERT_EQ(f.sections.size(), stored.size());
        for (size_t i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(f.sections[i].key, stored[i].key);
            EXPECT_EQ(f.sections[i].version, stored[i].version);
            EXPECT_EQ(f.sections[i].data, stored[i].data);
        }
    }
}

// Where `call` first stands in `calls` at or after `from`; calls.size() when
// it does not.
size_t Find(const std::vector<std::string>& calls, const std::string& call, size_t from = 0) {
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i] == call) return i;
    return calls.size();
}

std::string Dump(const std::vector<std::string>& calls) {
    std::string s;
    for (const std::string& c : calls) s += "  " + c + "\n";
    return s;
}

TEST_F(ExtGenerations, DataReachesTheDiskBeforeItsNameAndNamesBeforeTheFolderIsCommitted) {
    TestSection* s = StartWithSection();
    s->Fill(8);
    Recording rec(dir_.path());
    ASSERT_EQ(Save(kA), 0);
    const std::vector<std::string>& calls = rec.calls;
    SCOPED_TRACE("calls:\n" + Dump(calls));

    const std::string file = ".vn-ext/" + VnxName(kA, 1);
    const std::string temp = file + ".tmp." + std::to_string(::getpid());
    const size_t n = calls.size();
    // The staged file: created exclusively, written, committed, closed.
    const size_t created = Find(calls, "open-excl " + temp);
    ASSERT_LT(created, n);
    const size_t synced = Find(calls, "fsync " + temp, created);
    ASSERT_LT(synced, n);
    EXPECT_LT(Find(calls, "write " + temp, created), synced);
    EXPECT_EQ(Find(calls, "write " + temp, synced), n) << "written after its commit";
    const size_t closed = Find(calls, "close " + temp, synced);
    ASSERT_LT(closed, n);
    // Then moved to its name without replacing anything.
    size_t moved = Find(calls, "rename-noreplace " + temp + " " + file, closed);
    if (moved == n) moved = Find(calls, "link " + temp + " " + file, closed);
    ASSERT_LT(moved, n);
    EXPECT_EQ(Find(calls, "rename " + temp + " " + file), n) << "the staged file may never replace one";
    // Then the folder committed.
    const size_t folder = Find(calls, "open-dir .vn-ext", moved);
    ASSERT_LT(folder, n);
    const size_t folder_synced = Find(calls, "fsync .vn-ext", folder);
    ASSERT_LT(folder_synced, n);

    // The card only after its companion file is durable: its copy
    // committed, renamed over the card, the folder committed.
    const std::string card_temp = ".vn-save-" + kA + ".tmp";
    const size_t card_open = Find(calls, "open-rw " + card_temp);
    ASSERT_LT(card_open, n);
    EXPECT_GT(card_open, folder_synced);
    const size_t card_synced = Find(calls, "fsync " + card_temp, card_open);
    ASSERT_LT(card_synced, n);
    const size_t card_closed = Find(calls, "close " + card_temp, card_synced);
    ASSERT_LT(card_closed, n);
    const size_t card_moved = Find(calls, "rename " + card_temp + " " + kA, card_closed);
    ASSERT_LT(card_moved, n);
    const size_t card_folder = Find(calls, "open-dir .", card_moved);
    ASSERT_LT(card_folder, n);
    EXPECT_LT(Find(calls, "fsync .", card_folder), n);

    // Every rename or link is followed by its folder's commit before the
    // next one.
    for (size_t i = 0; i < n; ++i) {
        const std::string& c = calls[i];
        const bool names = c.rfind("rename", 0) == 0 || c.rfind("link ", 0) == 0;
        if (!names) continue;
        const std::string to = c.substr(c.rfind(' ') + 1);
        const std::string dir = to.find('/') == std::string::npos ? "." : to.substr(0, to.rfind('/'));
        size_t next = i + 1;
        while (next < n && calls[next].rfind("rename", 0) != 0 && calls[next].rfind("link ", 0) != 0) ++next;
        EXPECT_LT(Find(calls, "fsync " + dir, i), next) << c << " without its folder's commit";
    }
}

}  // namespace
