// The publication of a card file written by the card flow (moved into the
// companion files' facility once they are written).
#include <fcntl.h>

#include "vn_extension.h"
#include "vn_files.h"

namespace {
// Commits the file or folder at path to disk.
bool SyncPath(const char* path) {
    const VnFileOps& f = vn_files();
    const int fd = f.open(path, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return false;
    const int rc = vn_file_sync(fd);
    const bool closed = f.close(fd) == 0;
    return rc == 0 && closed;
}
}  // namespace

int vn_mod_save_publish(const char* temporary, const char* target) {
    if (!temporary || !target || !*temporary || !*target) return 0;
    if (!SyncPath(temporary)) return 0;
    if (vn_files().rename(temporary, target) != 0) return 0;
    return vn_file_sync_folder(target) == 0 ? 1 : 0;
}

void (*vn_save_committed_listener)(const char* path) = nullptr;

void vn_mod_save_committed(const char* path) {
    if (vn_save_committed_listener) vn_save_committed_listener(path);
}

void vn_mod_save_cancelled() {}
