// A save killed at any moment leaves the old save or the whole new one. A
// child process runs the card manager frame by frame through a save on the
// host's card folder; the file seams stop it at one step (it tells the
// parent through a pipe and waits), and the parent kills it with SIGKILL.
// Then the card holds the old block or the new one byte for byte, the
// temporary file the child left is neither listed nor counted by the
// manager's scan, and the next save, in a fresh child, succeeds and removes
// that temporary file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "card_fixture.h"

namespace {

using cardtest::Bytes;
using cardtest::CardName;

// Where a child is stopped.
enum class StopAt {
    kNever,            // runs the save to its end
    kCreated,          // the temporary file exists, nothing written
    kChunk1,           // after the first 1024-byte chunk
    kChunk4,
    kChunk8,           // every byte written, the file still open
    kHalfChunk5,       // half of the fifth chunk written
    kCopySynced,       // the temporary copy is on disk, not renamed yet
    kRenamed,          // the copy has the save's name, the folder is not synced
    kFolderSynced,     // the publish is complete, the manager not told yet
};

constexpr int kSlot = 0;
constexpr int32_t kSavedMessage = 83;

// What a child reports through its pipe, in this order: the scan it found
// the card with, the block it is writing, and then either 's' (stopped by a
// seam) or 'd' and the end of the save.
struct ScanReport {
    uint8_t states[kMemCardSlotCount];
    uint8_t sequence;
    uint8_t fileCount;
    uint8_t hasFiles;
    uint8_t managerState;
    uint8_t present;
};
struct EndReport {
    bool finished;  // the manager ended the operation within the frame budget
    uint8_t managerState;
    bool saved;       // "saved" was shown
    bool writeError;  // the write error was shown
};

int g_pipe = -1;
StopAt g_stopAt = StopAt::kNever;
int g_chunks = 0;
int g_fsyncs = 0;

void Send(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t w = ::write(g_pipe, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) _exit(4);
        p += w;
        n -= size_t(w);
    }
}

[[noreturn]] void StopHere() {
    Send("s", 1);
    for (;;) pause();
}

const MemCardFileOps kStoppingFileOps = {
    [](const char* path, int flags, mode_t mode) -> int {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 && g_stopAt == StopAt::kCreated) StopHere();
        return fd;
    },
    [](int fd, const void* buf, size_t n) -> ssize_t {
        if (g_stopAt == StopAt::kHalfChunk5 && g_chunks == 4) {
            (void)!::write(fd, buf, n / 2);
            StopHere();
        }
        const ssize_t wrote = ::write(fd, buf, n);
        if (wrote > 0) ++g_chunks;
        if ((g_stopAt == StopAt::kChunk1 && g_chunks == 1) || (g_stopAt == StopAt::kChunk4 && g_chunks == 4) ||
            (g_stopAt == StopAt::kChunk8 && g_chunks == 8))
            StopHere();
        return wrote;
    },
    [](int fd) -> int { return ::close(fd); },
    ::unlink,
    ::clock_gettime,
};

const VnFileOps kStoppingPublishOps = {
    [](const char* path, int flags, mode_t mode) -> int { return ::open(path, flags, mode); },
    [](int fd) -> int {
        const int rc = ::fsync(fd);
        ++g_fsyncs;
        if ((g_stopAt == StopAt::kCopySynced && g_fsyncs == 1) || (g_stopAt == StopAt::kFolderSynced && g_fsyncs == 2))
            StopHere();
        return rc;
    },
    [](int fd) -> int { return ::close(fd); },
    [](const char* from, const char* to) -> int {
        const int rc = ::rename(from, to);
        if (g_stopAt == StopAt::kRenamed) StopHere();
        return rc;
    },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

using cardtest::CardTest;

class CardKill : public CardTest {
protected:
    // The child: a game of `seed`'s state finds both cards and scans them
    // silently, then saves into kSlot, frame by frame, as the menu frame
    // steps the manager.
    [[noreturn]] static void RunChild(uint32_t seed, StopAt stop_at) {
        g_stopAt = stop_at;
        g_chunks = 0;
        g_fsyncs = 0;
        MemCard_SetFileOpsForTest(&kStoppingFileOps);
        vn_files_set_ops_for_test(&kStoppingPublishOps);
        blocktest::FillGame(seed);
        MemCard_InitState();
        Settle();
        ScanReport scan{};
        for (int s = 0; s < kMemCardSlotCount; ++s) scan.states[s] = Port().slots[s].state;
        scan.sequence = Port().sequence;
        scan.fileCount = Port().fileCount;
        scan.hasFiles = Port().hasFiles;
        scan.managerState = Port().managerState;
        scan.present = Port().present;
        Send(&scan, sizeof scan);

        cardtest::ScreenProbe probe;
        Save_StartWriteSlot(0, kSlot);
        Send(g_MemCardFileBuffer, kSaveBlockSize);
        EndReport end{};
        end.finished = Finish();
        end.managerState = Port().managerState;
        end.saved = probe.Saw(cardtest::Notification(kSavedMessage));
        end.writeError = probe.Saw(cardtest::TwoLine(61, 63));
        Send("d", 1);
        Send(&end, sizeof end);
        _exit(0);
    }

    struct ChildRun {
        bool reported = false;  // the scan and the block arrived
        ScanReport scan{};
        Bytes block = Bytes(kSaveBlockSize);
        bool stopped = false;  // stopped by a seam and killed
        std::optional<EndReport> end;
    };
    static ChildRun RunSave(uint32_t seed, StopAt stop_at);

    // The leftover temporaries in the card folder, by name, and the rest.
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> names;
        for (const std::string& n : Names())
            if (n.rfind(kMemCardTemporaryPrefix, 0) == 0) names.push_back(n);
        return names;
    }
    std::vector<std::string> Others() const {
        std::vector<std::string> names;
        for (const std::string& n : Names())
            if (n.rfind(kMemCardTemporaryPrefix, 0) != 0) names.push_back(n);
        return names;
    }
    std::optional<Bytes> SaveOnCard() const {
        const std::string path = InFolder(CardName(0, 0, kSlot).substr(5));
        if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
        return cardtest::ReadHostFile(path);
    }

    // A save run to its end: it found the card, wrote `run`'s block over the
    // save and said so.
    void ExpectSaved(const ChildRun& run, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(run.reported);
        ASSERT_TRUE(run.end.has_value()) << "the child did not end its save";
        EXPECT_TRUE(run.end->finished) << "manager state " << int(run.end->managerState);
        EXPECT_TRUE(run.end->saved);
        EXPECT_FALSE(run.end->writeError);
        EXPECT_EQ(SaveOnCard(), run.block) << "the save file is not the block written";
    }
};

bool ReadAll(int fd, void* data, size_t n) {
    auto* p = static_cast<uint8_t*>(data);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

CardKill::ChildRun CardKill::RunSave(uint32_t seed, StopAt stop_at) {
    ChildRun run;
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        g_pipe = fds[1];
        RunChild(seed, stop_at);
    }
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        ADD_FAILURE() << "no child";
        return run;
    }
    run.reported = ReadAll(fds[0], &run.scan, sizeof run.scan) && ReadAll(fds[0], run.block.data(), run.block.size());
    char tag = 0;
    if (run.reported && ReadAll(fds[0], &tag, 1)) {
        if (tag == 's') {
            run.stopped = true;
            EXPECT_EQ(::kill(child, SIGKILL), 0);
        } else if (tag == 'd') {
            EndReport end{};
            if (ReadAll(fds[0], &end, sizeof end)) run.end = end;
        }
    }
    ::close(fds[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    if (run.stopped) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    return run;
}

TEST_F(CardKill, ASaveKilledAtAnyStepLeavesTheOldOrTheNewSaveAndTheNextSaveSucceeds) {
    struct Case {
        const char* name;
        StopAt stop_at;
        bool first_save;  // nothing on the card before
        bool new_save;    // the new block is the save after the kill, else the old one
        int temporary_bytes;  // the leftover temporary's size, -1 none
    };
    const Case cases[] = {
        {"created", StopAt::kCreated, false, false, 0},
        {"chunk 1", StopAt::kChunk1, false, false, 1024},
        {"chunk 4", StopAt::kChunk4, false, false, 4096},
        {"half of chunk 5", StopAt::kHalfChunk5, false, false, 4096 + 512},
        {"chunk 8", StopAt::kChunk8, false, false, 8192},
        {"copy synced", StopAt::kCopySynced, false, false, 8192},
        {"renamed", StopAt::kRenamed, false, true, -1},
        {"folder synced", StopAt::kFolderSynced, false, true, -1},
        {"first save, chunk 8", StopAt::kChunk8, true, false, 8192},
        {"first save, renamed", StopAt::kRenamed, true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& n : Names()) std::filesystem::remove(InFolder(n));
        std::optional<Bytes> old;
        if (!c.first_save) {
            const ChildRun before = RunSave(1, StopAt::kNever);
            ExpectSaved(before, "the save to be replaced");
            old = before.block;
        }

        const ChildRun killed = RunSave(2, c.stop_at);
        ASSERT_TRUE(killed.reported);
        ASSERT_TRUE(killed.stopped) << "the save ended without reaching its stop";
        ASSERT_NE(killed.block, old) << "the two games must differ";
        EXPECT_EQ(SaveOnCard(), c.new_save ? std::optional<Bytes>(killed.block) : old);
        const std::vector<std::string> left = Temporaries();
        if (c.temporary_bytes < 0) {
            EXPECT_TRUE(left.empty());
        } else {
            ASSERT_EQ(left.size(), 1u);
            const Bytes temporary = cardtest::ReadHostFile(InFolder(left[0]));
            EXPECT_EQ(temporary.size(), size_t(c.temporary_bytes));
            // What it holds is the beginning of the new block, never the save.
            EXPECT_TRUE(std::equal(temporary.begin(), temporary.end(), killed.block.begin()));
        }

        // The next game finds its save (or none) and nothing else: the
        // leftover neither takes a slot nor counts its blocks.
        const bool saved = c.new_save || !c.first_save;
        const ChildRun next = RunSave(3, StopAt::kNever);
        ASSERT_TRUE(next.reported);
        EXPECT_EQ(next.scan.managerState, 15);
        EXPECT_EQ(next.scan.sequence, saved ? 1 : 0);
        EXPECT_EQ(next.scan.fileCount, kMemCardSlotCount);
        EXPECT_EQ(next.scan.hasFiles, saved ? 1 : 0);
        for (int s = 0; s < kMemCardSlotCount; ++s)
            EXPECT_EQ(next.scan.states[s], s == kSlot && saved ? MEMCARD_SLOT_OCCUPIED : MEMCARD_SLOT_EMPTY)
                << "slot " << s;
        ExpectSaved(next, "the next save");
        // The killed run is gone: the next save removes what it left, and
        // leaves nothing of its own.
        EXPECT_TRUE(Temporaries().empty()) << Temporaries().front();
        EXPECT_EQ(Others().size(), 1u);
    }
}

}  // namespace
