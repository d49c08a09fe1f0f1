// A file system whose chosen step fails, for the host's durable writes: root
// ignores permissions, so failures are injected through the host's seam.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "boot/host/host_fs.h"

namespace hostcfg {

enum class FailingStep { kNone, kOpen, kWrite, kShortWrite, kFsync, kClose, kRename, kRead };

struct FailingFs {
    static inline FailingStep step = FailingStep::kNone;
    static inline int error = EIO;
    static inline int writes = 0;

    // Installs the table with `failing` failing with `err`; Restore() undoes it.
    static void Install(FailingStep failing, int err) {
        step = failing;
        error = err;
        writes = 0;
        static constexpr HostFsOps kTable{Open, Write, Fsync, Close, Rename, Read};
        Host_SetFsForTest(&kTable);
    }
    static void Restore() {
        step = FailingStep::kNone;
        Host_SetFsForTest(nullptr);
    }

    static int Open(const char* path, int flags, mode_t mode) {
        if (step == FailingStep::kOpen) return errno = error, -1;
        return ::open(path, flags, mode);
    }
    static ssize_t Write(int fd, const void* data, size_t size) {
        ++writes;
        if (step == FailingStep::kWrite) return errno = error, -1;
        // A disk that takes one byte, then nothing: a zero-length write must
        // not pass for progress.
        if (step == FailingStep::kShortWrite) return writes == 1 ? ::write(fd, data, size > 0 ? 1 : 0) : 0;
        return ::write(fd, data, size);
    }
    static int Fsync(int fd) {
        if (step == FailingStep::kFsync) return errno = error, -1;
        return ::fsync(fd);
    }
    static int Close(int fd) {
        const int r = ::close(fd);
        if (step == FailingStep::kClose) return errno = error, -1;
        return r;
    }
    static int Rename(const char* from, const char* to) {
        if (step == FailingStep::kRename) return errno = error, -1;
        return ::rename(from, to);
    }
    static ssize_t Read(int fd, void* data, size_t size) {
        if (step == FailingStep::kRead) return errno = error, -1;
        return ::read(fd, data, size);
    }
};

}  // namespace hostcfg
