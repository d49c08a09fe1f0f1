#include "boot/host/host_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "lumo/os.h"

namespace {

int SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

constexpr HostFsOps kSystem{SysOpen, ::write, ::fsync, ::close, ::rename, ::read};
const HostFsOps* s_ops = &kSystem;

}  // namespace

const HostFsOps& Host_Fs() { return *s_ops; }

void Host_SetFsForTest(const HostFsOps* ops) { s_ops = ops ? ops : &kSystem; }

int Host_OpenRegular(const char* path) {
    const HostFsOps& fs = Host_Fs();
    const int fd = Lumo_OsOpenRegular(path, fs.open, fs.close);
    return fd == LUMO_OS_NOT_REGULAR ? kHostNotRegular : fd;
}

int Host_SyncFolderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const std::string folder = slash ? std::string(path, slash == path ? 1 : size_t(slash - path)) : ".";
    const int fd = Host_Fs().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return 0;
    const int synced = Host_Fs().fsync(fd) == 0;
    const int saved = errno;
    Host_Fs().close(fd);
    errno = saved;
    return synced;
}

int Host_ReplaceFile(const char* path, const char* temp, const void* data, size_t size, int exclusive) {
    const HostFsOps& fs = Host_Fs();
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = fs.open(temp, flags, 0600);
    if (fd < 0) return 0;
    const char* bytes = static_cast<const char*>(data);
    size_t left = size;
    bool ok = true;
    while (left > 0) {
        const ssize_t n = fs.write(fd, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            ok = false;
            break;
        }
        bytes += n;
        left -= size_t(n);
    }
    if (ok && fs.fsync(fd) != 0) ok = false;
    int saved = errno;
    // A failed close can lose data written before it: it is a failed save.
    if (fs.close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && fs.rename(temp, path) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temp);
        errno = saved;
        return 0;
    }
    // The new file is in place; a folder that cannot be flushed only weakens
    // crash safety, it does not undo the save.
    Host_SyncFolderOf(path);
    return 1;
}
