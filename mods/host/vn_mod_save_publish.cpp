// The publication of a card file written by the card flow. Without companion
// files nothing is staged beside a save, so publishing is the atomic replace
// alone and a cancel has nothing to remove.
#include "vn_mod_save_publish.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>


namespace {

int HostOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int HostClose(int fd) { return ::close(fd); }

const VnSavePublishOps kHostOps = {HostOpen, ::fsync, HostClose, ::rename};
const VnSavePublishOps* s_ops = &kHostOps;

// Commits the file or folder at path to disk.
bool SyncPath(const char* path, int flags) {
    const int fd = s_ops->open(path, flags | O_CLOEXEC, 0);
    if (fd < 0) return false;
    int rc;
    do {
        rc = s_ops->fsync(fd);
    } while (rc != 0 && errno == EINTR);
    const bool closed = s_ops->close(fd) == 0;
    return rc == 0 && closed;
}

std::string FolderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) return ".";
    if (slash == path) return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

}  // namespace

void vn_mod_save_set_publish_ops_for_test(const VnSavePublishOps* ops) { s_ops = ops ? ops : &kHostOps; }

int vn_mod_save_publish(const char* temporary, const char* target) {
    if (!temporary || !target || !*temporary || !*target) return 0;
    if (!SyncPath(temporary, O_RDWR)) return 0;
    if (s_ops->rename(temporary, target) != 0) return 0;
    // The rename itself lives in the folder: until the folder is committed a
    // power cut could bring the old name back.
    return SyncPath(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY) ? 1 : 0;
}

void (*vn_save_committed_listener)(const char* path) = nullptr;

// Nothing is staged beside a save yet, so a commit has no companion file to
// publish, only the mods to tell; a cancel has nothing to remove. The
// companion files add both.
void vn_mod_save_committed(const char* path) {
    if (vn_save_committed_listener) vn_save_committed_listener(path);
}

void vn_mod_save_cancelled() {}
