#include "memcard/card_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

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

void MemCard_SetFileOpsForTest(const MemCardFileOps* ops) { s_ops = ops ? ops : &kHostOps; }

MemCardStream* MemCardStream_Create(const char* path) {
    if (!path || !*path) return nullptr;
    // The save is private to the player and must never replace a file that
    // is already there, so the name is claimed exclusively.
    const int fd = s_ops->open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    auto* stream = new (std::nothrow) MemCardStream{fd, false};
    if (!stream) {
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
