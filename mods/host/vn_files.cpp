// The mod host's file calls and the atomic file replacement built on them.
#include "vn_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <linux/fs.h>

#include "lumo/os.h"
#include "vn_host.h"

namespace {

int SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int SysRenameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
#else
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

int SysList(const char* folder, void (*each)(const char* name, void* user), void* user) {
    DIR* dir = ::opendir(folder);
    if (!dir) return -1;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        each(e->d_name, user);
    }
    ::closedir(dir);
    return 0;
}

const VnFileOps kSystem = {SysOpen,  ::fsync, ::close, ::rename, SysRenameNoReplace,
                           ::link,   ::unlink, ::mkdir, ::read,  ::write,
                           SysList};
VnFileOps s_ops = kSystem;

}  // namespace

int vn_file_sync(int fd) {
    int rc;
    do {
        rc = s_ops.fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

namespace {

int WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = s_ops.write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

void vn_files_set_ops_for_test(const VnFileOps* ops) {
    s_ops = kSystem;
    if (!ops) return;
    if (ops->open) s_ops.open = ops->open;
    if (ops->fsync) s_ops.fsync = ops->fsync;
    if (ops->close) s_ops.close = ops->close;
    if (ops->rename) s_ops.rename = ops->rename;
    if (ops->rename_noreplace) s_ops.rename_noreplace = ops->rename_noreplace;
    if (ops->link) s_ops.link = ops->link;
    if (ops->unlink) s_ops.unlink = ops->unlink;
    if (ops->mkdir) s_ops.mkdir = ops->mkdir;
    if (ops->read) s_ops.read = ops->read;
    if (ops->write) s_ops.write = ops->write;
    if (ops->list) s_ops.list = ops->list;
}

const VnFileOps& vn_files() { return s_ops; }

int vn_file_folder_of(const char* path, char* out, size_t size) {
    if (!path || !out || size == 0) return -1;
    const char* slash = std::strrchr(path, '/');
    const char* from = ".";
    size_t n = 1;
    if (slash == path) {
        from = "/";
    } else if (slash) {
        from = path;
        n = static_cast<size_t>(slash - path);
    }
    if (n >= size) return -1;
    std::memcpy(out, from, n);
    out[n] = '\0';
    return 0;
}

int vn_file_sync_folder(const char* path) {
    char folder[4224];
    if (vn_file_folder_of(path, folder, sizeof folder) != 0) return -1;
    const int fd = s_ops.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int rc = vn_file_sync(fd);
    const int why = errno;
    const int closed = s_ops.close(fd);
    if (rc != 0) errno = why;
    return rc == 0 && closed == 0 ? 0 : -1;
}

namespace {

// Creates path for writing, exclusively (mode 0600): the descriptor or -1.
int CreateNew(const char* path) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = s_ops.open(path, kFlags, 0600);
    // The name carries our process id: a file already there was left by a
    // killed run that had the same id (usual in containers), never by a live
    // writer, so it goes rather than refusing every later save.
    if (fd < 0 && errno == EEXIST && s_ops.unlink(path) == 0) fd = s_ops.open(path, kFlags, 0600);
    return fd;
}

// Commits and closes a new file; on failure (or when ok is false already)
// removes it. 0 or -1, errno telling why.
int FinishNew(const char* path, int fd, bool ok) {
    int why = ok ? 0 : errno;
    if (ok && vn_file_sync(fd) != 0) {
        ok = false;
        why = errno;
    }
    // A failed close can lose what was written.
    if (s_ops.close(fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (ok) return 0;
    s_ops.unlink(path);
    errno = why;
    return -1;
}

int TemporaryFor(const char* target, char* out, size_t size) {
    const int n = std::snprintf(out, size, "%s.tmp.%lu", target, static_cast<unsigned long>(::getpid()));
    if (n < 0 || static_cast<size_t>(n) >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

// Moves the finished temporary file over target and commits the folder.
int MoveOver(const char* temporary, const char* target) {
    if (s_ops.rename(temporary, target) != 0) {
        const int why = errno;
        s_ops.unlink(temporary);
        errno = why;
        return -1;
    }
    // Until the folder is committed the rename itself may not survive; but
    // the new file is what every reader sees from now on, so a failure here
    // is not a failed replace.
    return vn_file_sync_folder(target) == 0 ? 0 : VN_FILE_REPLACED_NOT_DURABLE;
}

}  // namespace

int vn_file_write_new(const char* path, const void* data, size_t size) {
    if (!path || (!data && size > 0)) return -1;
    const int fd = CreateNew(path);
    if (fd < 0) return -1;
    return FinishNew(path, fd, WriteAll(fd, static_cast<const uint8_t*>(data), size) == 0);
}

int vn_file_replace(const char* target, const void* data, size_t size) {
    if (!target || !*target) return -1;
    char temporary[4224];
    if (TemporaryFor(target, temporary, sizeof temporary) != 0) return -1;
    if (vn_file_write_new(temporary, data, size) != 0) return -1;
    return MoveOver(temporary, target);
}

int vn_file_copy_replace(const char* target, const char* source) {
    if (!target || !*target || !source) {
        errno = EINVAL;
        return -1;
    }
    char temporary[4224];
    if (TemporaryFor(target, temporary, sizeof temporary) != 0) return -1;
    const int in = s_ops.open(source, O_RDONLY | O_CLOEXEC, 0);
    if (in < 0) return -1;
    const int out = CreateNew(temporary);
    if (out < 0) {
        const int why = errno;
        s_ops.close(in);
        errno = why;
        return -1;
    }
    // Streamed in pieces: a pack may be tens of megabytes.
    static uint8_t buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = s_ops.read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (WriteAll(out, buffer, static_cast<size_t>(n)) != 0) {
            if (errno == 0) errno = EIO;
            ok = false;
            break;
        }
    }
    const int why = errno;
    s_ops.close(in);
    errno = why;
    if (FinishNew(temporary, out, ok) != 0) return -1;
    return MoveOver(temporary, target);
}

int vn_file_open_regular(const char* path, int (*open_call)(const char*, int, mode_t), int (*close_call)(int),
                         int say) {
    const int fd = Lumo_OsOpenRegular(path, open_call, close_call);
    if (fd == LUMO_OS_NOT_REGULAR) {
        if (say) vn_mod_log(nullptr, "%s is not a regular file; it is not read", path);
        errno = EINVAL;
        return VN_FILE_NOT_REGULAR;
    }
    return fd;
}

long vn_file_read_all(const char* path, void* out, size_t capacity) {
    if (!path || (!out && capacity > 0)) return -1;
    const int fd = vn_file_open_regular(path, s_ops.open, s_ops.close, 1);
    if (fd < 0) return -1;
    auto* p = static_cast<uint8_t*>(out);
    size_t got = 0;
    long result = -1;
    for (;;) {
        uint8_t probe;
        // One byte past capacity tells a longer file from an exact one.
        const bool full = got == capacity;
        const ssize_t r = full ? s_ops.read(fd, &probe, 1) : s_ops.read(fd, p + got, capacity - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        if (r == 0) {
            result = static_cast<long>(got);
            break;
        }
        if (full) break;  // longer than capacity
        got += static_cast<size_t>(r);
    }
    s_ops.close(fd);
    return result;
}

int vn_profile_flush(FILE* file) {
    if (!file || std::ferror(file)) return 0;
    if (std::fflush(file) != 0) return 0;
    const int fd = ::fileno(file);
    if (fd < 0) return 0;
    return vn_file_sync(fd) == 0 ? 1 : 0;
}
