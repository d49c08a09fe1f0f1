// The thin operating-system layer of the console layer: a monotonic clock,
// thread ids and threads, locks, bells (wake-up signals), and the mapping of
// console device paths (bu00:NAME) to host paths.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct LumoOsLock;
struct LumoOsBell;

using LumoOsThreadFn = void (*)();
using LumoAdjustPathCallback = int (*)(char* dst, const char* src, size_t maxlen);

// Microseconds of the monotonic clock.
uint64_t Lumo_OsNowUs();
// A nonzero id of the calling thread, unique for the life of the process.
uint64_t Lumo_OsThreadSelf();

// A plain (non-recursive) mutex; null handles are ignored.
LumoOsLock* Lumo_OsLockCreate();
void Lumo_OsLock(LumoOsLock* lock);
void Lumo_OsUnlock(LumoOsLock* lock);

// A bell holds at most one wake-up: rings before a wait wake it once.
LumoOsBell* Lumo_OsBellCreate();
void Lumo_OsBellRing(LumoOsBell* bell);
// Only the low 32 bits of the timeout count; 0xFFFFFFFF waits without limit,
// anything else at most ceil(timeout_us / 1000) milliseconds.
void Lumo_OsBellWait(LumoOsBell* bell, uint64_t timeout_us);

// Starts a detached thread that raises its own priority where the host allows
// it, then runs fn. 0, or -1 with a warning.
int Lumo_OsThreadStart(LumoOsThreadFn fn, const char* name);
// Runs first on every thread Lumo_OsThreadStart starts (the crash reporter
// gives each thread its own signal stack); null: nothing.
void Lumo_OsSetThreadStartHook(void (*hook)());

// Device paths. The host's hook maps paths it handles (result >= 0); the rest
// get the default mapping, bu00:NAME -> bu00/NAME under the working directory.
void Lumo_AdjustPathCB(LumoAdjustPathCallback callback);
LumoAdjustPathCallback Lumo_AdjustPathGetCB();
// Length of the file-name part of the mapped path, before the 20-character cut.
int Lumo_AdjustPath(char* dst, const char* src, size_t maxlen);
// Appends right to left with exactly one '/' between; null when left already
// has maxlen - 1 characters or more.
char* Lumo_JoinPath(char* left, const char* right, size_t maxlen);

// What Lumo_OsOpenRegular returns for a path that names something other than
// a regular file or a folder (a named pipe, a device, a socket).
inline constexpr int LUMO_OS_NOT_REGULAR = -2;
// Opens `path` for reading through `open_call` without waiting for a writer
// (a named pipe would block the open for ever), and keeps it only if it is a
// regular file, then switches it to blocking reads. The descriptor; -1 with
// errno set (EISDIR for a folder, as a plain open's read would fail); or
// LUMO_OS_NOT_REGULAR (errno EINVAL). Nothing is left open on failure.
int Lumo_OsOpenRegular(const char* path, int (*open_call)(const char*, int, mode_t), int (*close_call)(int));

// Test seam: the clock behind Lumo_OsNowUs (null restores the host clock).
void Lumo_OsSetClockForTest(uint64_t (*now_us)());
// Test seam: whether the bell holds a wake-up now.
bool Lumo_OsBellRungForTest(LumoOsBell* bell);
