// The mod host's file calls. Every call the host makes on a file or folder
// (companion files, the card file it publishes, profiles the mods replace)
// goes through one table, so that a test can record the calls, make one fail
// or stop the process after any of them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

struct VnFileOps {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*fsync)(int fd);
    int (*close)(int fd);
    // Moves from onto to, replacing it.
    int (*rename)(const char* from, const char* to);
    // Moves from onto to only when to does not exist (EEXIST otherwise);
    // EINVAL, ENOSYS or ENOTSUP when the file system cannot tell.
    int (*rename_noreplace)(const char* from, const char* to);
    int (*link)(const char* from, const char* to);
    int (*unlink)(const char* path);
    int (*mkdir)(const char* path, mode_t mode);
    ssize_t (*read)(int fd, void* data, size_t size);
    ssize_t (*write)(int fd, const void* data, size_t size);
    // Calls each(name, user) for every entry of folder (not "." or ".."):
    // 0, or -1 when the folder cannot be listed.
    int (*list)(const char* folder, void (*each)(const char* name, void* user), void* user);
};

// Null, or a null member, restores the host's own calls.
void vn_files_set_ops_for_test(const VnFileOps* ops);
// The calls in use (every member set).
const VnFileOps& vn_files();

// The folder part of path ("." without one, "/" for the root), into out.
// 0, or -1 when it does not fit.
int vn_file_folder_of(const char* path, char* out, size_t size);
// Commits an open file to disk, again while a signal interrupts: 0 or -1.
int vn_file_sync(int fd);
// Commits the folder holding path to disk, so that a rename in it survives
// a power cut. 0 or -1.
int vn_file_sync_folder(const char* path);
// Writes data to the new file path (created exclusively, mode 0600),
// commits it and closes it. A file left at path by a killed run with the
// same process id is removed once and the create retried. 0, or -1 after
// removing what it created.
int vn_file_write_new(const char* path, const void* data, size_t size);
// What vn_file_replace and vn_file_copy_replace return when the new file is
// in place but its folder could not be committed: the replacement is seen by
// every reader now, yet a power cut may still bring the old file back. The
// caller keeps the new file and says so once.
inline constexpr int VN_FILE_REPLACED_NOT_DURABLE = 1;

// Replaces target atomically: "<target>.tmp.<pid>" written as above, moved
// over target, the folder committed. 0; VN_FILE_REPLACED_NOT_DURABLE (errno
// telling why the folder was not committed); or -1 with target as it was
// (the temporary file removed).
int vn_file_replace(const char* target, const void* data, size_t size);
// Replaces target atomically with a copy of the file at source, as
// vn_file_replace does, with the same results (errno telling why on -1).
int vn_file_copy_replace(const char* target, const char* source);
// What vn_file_open_regular returns for a path that names something other
// than a regular file.
inline constexpr int VN_FILE_NOT_REGULAR = -2;
// Opens a file the user keeps (settings, a language pack, a companion file)
// for reading through open_call, without waiting: a named pipe or a device put
// in its place would otherwise hold the program until something wrote to it.
// The descriptor of a regular file, made blocking again; -1 with errno from
// the open (ENOENT for a missing file), or EISDIR for a folder, which fails as
// any unreadable file does; or, for a named pipe, a device or a socket,
// VN_FILE_NOT_REGULAR (errno EINVAL, nothing left open) after one line in the
// mod log naming path when `say` is set.
int vn_file_open_regular(const char* path, int (*open_call)(const char*, int, mode_t), int (*close_call)(int),
                         int say);
// Reads the whole file at path into out (at most capacity bytes). The size
// read, or -1 when it cannot be read, is not a regular file (said in the mod
// log) or holds more than capacity bytes.
long vn_file_read_all(const char* path, void* out, size_t capacity);

// 1 when the stream has no error, flushes and is committed to disk; else 0.
int vn_profile_flush(FILE* file);
