// Test seam of the settings file: every file call that loading and saving
// vn_mods.ini makes goes through one table, so that a test can fail any of
// them, count them or stop the process between two of them.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct VnMenuFileOps {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, size_t size);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlink)(const char* path);
    DIR* (*opendir)(const char* path);
    struct dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    // Nanoseconds of a monotonic clock; names the temporary file of a save.
    uint64_t (*monotonic_ns)();
};

// The table that calls the system's own functions.
const VnMenuFileOps& vn_menu_file_system_ops();
// Makes loading and saving use `ops` (null: the system's) and returns the
// table used until now. The table must outlive its use.
const VnMenuFileOps* vn_menu_file_set_ops(const VnMenuFileOps* ops);
