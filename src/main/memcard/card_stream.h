// The save flow's temporary file: created only when it does not exist yet,
// written in chunks, closed and, on failure, deleted. Plain POSIX descriptors;
// every host call goes through a table that tests replace to make one fail or
// stop the process half-way.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

struct MemCardStream;

struct MemCardFileOps {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* buf, size_t n);
    int (*close)(int fd);
    int (*unlink)(const char* path);
    int (*clock_gettime)(clockid_t clock, timespec* now);
};
// Null restores the host's own calls.
void MemCard_SetFileOpsForTest(const MemCardFileOps* ops);

// Creates `path` for writing; null when it exists or cannot be made.
MemCardStream* MemCardStream_Create(const char* path);
// Writes up to n bytes; returns the bytes written (fewer on a failure).
size_t MemCardStream_Write(MemCardStream* stream, const void* data, size_t n);
// Nothing is buffered above the descriptor: true while the stream is sound.
bool MemCardStream_Flush(MemCardStream* stream);
// Closes and frees the stream (also when the close fails); false on failure.
bool MemCardStream_Close(MemCardStream* stream);
// Deletes a file; true when it did.
bool MemCardStream_Remove(const char* path);
// Monotonic nanoseconds, for unique temporary names.
uint64_t MemCardStream_TicksNs();
// The id of the process a save temporary's file name belongs to
// (".vn-save-PORT-TICKS-PID.tmp"); 0 for any other name.
pid_t MemCardStream_TemporaryOwner(const char* name);
// Removes from folder the save temporaries of processes that are gone, left
// by saves that were killed. A live process's temporaries (this one's too),
// other names and links stay. The count removed.
int MemCardStream_RemoveLeftovers(const char* folder);
