/*
 * Writes save files through an unbuffered descriptor, offers a monotonic clock and clears
 * temporaries left by processes that have ended. A stream is created, written, optionally checked
 * with the flush call, then closed; one failed write marks it for good and the close reports it.
 * Opening, writing, closing, unlinking and the clock go through one swappable table shared by all
 * streams, while the leftover sweep scans the folder directly and relies on the process number in
 * each temporary's name.
 */
#include "memcard/card_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "memcard/memcard.h"

struct MemCardStream {
    int fd;
    bool failed;
};

namespace {

int HostOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int HostClose(int fd) { return ::close(fd); }

const MemCardFileOps kHostOps = {HostOpen, ::write, HostClose, ::unlink, ::clock_gettime};
const MemCardFileOps* s_ops = &kHostOps;

}  // namespace

// The table is kept by pointer, so it must outlive its use; null brings the host calls back.
void MemCard_SetFileOpsForTest(const MemCardFileOps* ops) { s_ops = ops ? ops : &kHostOps; }

MemCardStream* MemCardStream_Create(const char* path) {
    if (!path || !*path) return nullptr;
    // The save is private to the player and must never replace a file that
    // is already there, so the name is claimed exclusively.
    const int fd = s_ops->open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    auto* stream = new (std::nothrow) MemCardStream{fd, false};
    if (!stream) {
        // O_EXCL proves that this call made the file, so it may be removed again when no stream
        // can be built around it.
        s_ops->close(fd);
        s_ops->unlink(path);
    }
    return stream;
}

size_t MemCardStream_Write(MemCardStream* stream, const void* data, size_t n) {
    if (!stream || stream->failed) return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t wrote = s_ops->write(stream->fd, bytes + done, n - done);
        if (wrote < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure too, or the loop could spin forever.
        if (wrote <= 0) {
            stream->failed = true;
            break;
        }
        done += static_cast<size_t>(wrote);
    }
    return done;
}

bool MemCardStream_Flush(MemCardStream* stream) { return stream && !stream->failed; }

bool MemCardStream_Close(MemCardStream* stream) {
    if (!stream) return false;
    // The close comes first in the condition so that the descriptor is released even after a
    // failed write.
    const bool ok = s_ops->close(stream->fd) == 0 && !stream->failed;
    delete stream;
    return ok;
}

bool MemCardStream_Remove(const char* path) { return path && *path && s_ops->unlink(path) == 0; }

uint64_t MemCardStream_TicksNs() {
    timespec now{};
    if (s_ops->clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

namespace {

// Reads a run of decimal digits at p: the end of the run, or null when there
// is none or it holds more than max_digits.
const char* Digits(const char* p, int max_digits, unsigned long long* value) {
    const char* start = p;
    *value = 0;
    while (*p >= '0' && *p <= '9') {
        // One digit too many rejects the name instead of ending the run.
        if (p - start >= max_digits) return nullptr;
        *value = *value * 10 + static_cast<unsigned>(*p++ - '0');
    }
    return p == start ? nullptr : p;
}

}  // namespace

// After the prefix, 1-123456-4321.tmp yields 4321; a name that departs from that shape yields 0,
// which the sweep skips.
pid_t MemCardStream_TemporaryOwner(const char* name) {
    constexpr size_t kPrefix = sizeof kMemCardTemporaryPrefix - 1;
    if (!name || std::strncmp(name, kMemCardTemporaryPrefix, kPrefix) != 0) return 0;
    unsigned long long port = 0, ticks = 0, pid = 0;
    const char* p = Digits(name + kPrefix, 1, &port);
    if (!p || *p++ != '-' || !(p = Digits(p, 20, &ticks)) || *p++ != '-' || !(p = Digits(p, 10, &pid))) return 0;
    // Zero is refused because kill would take it as the caller's own process group.
    if (pid == 0 || pid > static_cast<unsigned long long>(INT_MAX) || std::strcmp(p, ".tmp") != 0) return 0;
    return static_cast<pid_t>(pid);
}

int MemCardStream_RemoveLeftovers(const char* folder) {
    if (!folder || !*folder) return 0;
    DIR* dir = ::opendir(folder);
    if (!dir) return 0;
    const pid_t self = ::getpid();
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        const pid_t owner = MemCardStream_TemporaryOwner(e->d_name);
        // This process's own temporaries belong to a save in progress.
        if (owner == 0 || owner == self) continue;
        struct stat st{};
        // A symbolic link is examined itself, not its target, and so is skipped as not a regular
        // file.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // A process that is there (EPERM: another user's) keeps its files.
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        const std::string path = std::string(folder) + "/" + e->d_name;
        if (s_ops->unlink(path.c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}
