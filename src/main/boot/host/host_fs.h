// Durable file replacement for the host's own files (options, the card
// import's marker and saves, the storage move), with the system calls behind
// a table that tests swap to make an open, a read, a write, a flush or a
// rename fail.
#pragma once

#include <sys/types.h>

#include <cstddef>

struct HostFsOps {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
    // The options reader's reads: a file that exists but cannot be read is
    // kept from being overwritten, and tests run as a user who reads all.
    ssize_t (*read)(int fd, void* data, size_t size);
};
// The calls in force.
const HostFsOps& Host_Fs();
// Test seam: `ops` from now on; null restores the system's.
void Host_SetFsForTest(const HostFsOps* ops);

// What Host_OpenRegular returns for a path that names something other than
// a regular file.
inline constexpr int kHostNotRegular = -2;
// Opens one of the user's files (options, the card import's marker) for
// reading through Host_Fs() without waiting: a named pipe or a device put in
// its place would otherwise hold the start-up until something wrote to it.
// The descriptor of a regular file, made blocking again; -1 with errno from
// the open (ENOENT for a missing file), or EISDIR for a folder, which fails as
// any unreadable file does; or, for a named pipe, a device or a socket,
// kHostNotRegular (errno EINVAL, nothing left open), which the caller tells in
// its own words.
int Host_OpenRegular(const char* path);

// Writes `size` bytes into `temp` (created readable by the owner only;
// `exclusive`: it must not exist yet), flushes it to the disk, closes it,
// renames it over `path` and flushes the folder. 1 on success; 0 after
// removing the temporary file, with errno telling why. The file at `path` is
// untouched by a failure.
int Host_ReplaceFile(const char* path, const char* temp, const void* data, size_t size, int exclusive);
// Flushes the folder holding `path` so a rename in it survives a crash.
int Host_SyncFolderOf(const char* path);
