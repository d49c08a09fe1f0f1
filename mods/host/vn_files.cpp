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
    const int closed = s_ops.close(fd);
    return rc == 0 && closed == 0 ? 0 : -1;
}

int vn_file_write_new(const char* path, const void* data, size_t size) {
    if (!path || (!data && size > 0)) return -1;
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = s_ops.open(path, kFlags, 0600);
    // The name carries our process id: a file already there was left by a
    // killed run that had the same id (usual in containers), never by a live
    // writer, so it goes rather than refusing every later save.
    if (fd < 0 && errno == EEXIST && s_ops.unlink(path) == 0) fd = s_ops.open(path, kFlags, 0600);
    if (fd < 0) return -1;
    int ok = WriteAll(fd, static_cast<const uint8_t*>(data), size) == 0 && vn_file_sync(fd) == 0;
    // A failed close can lose what was written.
    if (s_ops.close(fd) != 0) ok = 0;
    if (!ok) {
        s_ops.unlink(path);
        return -1;
    }
    return 0;
}

int vn_file_replace(const char* target, const void* data, size_t size) {
    if (!target || !*target) return -1;
    char temporary[4224];
    const int n = std::snprintf(temporary, sizeof temporary, "%s.tmp.%lu", target,
                                static_cast<unsigned long>(::getpid()));
    if (n < 0 || static_cast<size_t>(n) >= sizeof temporary) return -1;
    if (vn_file_write_new(temporary, data, size) != 0) return -1;
    if (s_ops.rename(temporary, target) != 0) {
        s_ops.unlink(temporary);
        return -1;
    }
    // Until the folder is committed the rename itself may not survive.
    return vn_file_sync_folder(target);
}

long vn_file_read_all(const char* path, void* out, size_t capacity) {
    if (!path || (!out && capacity > 0)) return -1;
    const int fd = s_ops.open(path, O_RDONLY | O_CLOEXEC, 0);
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
