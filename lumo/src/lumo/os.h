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

// Stop requests. SIGTERM and SIGINT ask the run to end: the handler only
// records the signal (the first one wins) and wakes Lumo_OsStopWakeFd; the
// run ends at the next stop point of the thread that installed the handler,
// so a save being written completes first and the exit handlers flush the
// logs. A second stop signal while the first still waits, or a first one that
// finds no stop point within a few seconds, ends the process with the same
// status from outside the run (a wait no stop point reaches cannot hold it).
// Installs the handler once; the calling thread becomes the stopping one.
// Only the program calls this: the signals are the program's, and a library
// user of the layer keeps its own.
void Lumo_OsInstallStopSignals();
// From now on the caller ends the process itself (the crash reporter): a
// stop signal is still recorded, but neither a second signal nor the
// backstop ends the process any more. Async-signal-safe.
void Lumo_OsHoldStops();
// The signal that asked for a stop; 0 while none did.
int Lumo_OsStopSignal();
// A descriptor that becomes readable once a stop is asked for (never read
// empty by anyone), for waits in poll(); -1 before the handler is installed.
int Lumo_OsStopWakeFd();
// What ends the run: prints and exits, never returns. The default prints
// "Stopped by signal N" on standard error and exits with 128 + N.
using LumoOsStopAction = void (*)(int signal);
void Lumo_OsSetStopAction(LumoOsStopAction action);
// True when a stop is asked for and the caller is the stopping thread (the
// one that may end the run now), outside an exit already under way.
bool Lumo_OsStopHere();
// When Lumo_OsStopHere: ends the run through the stop action. Otherwise
// returns at once.
void Lumo_OsStopPoint();

// Test seam: the clock behind Lumo_OsNowUs (null restores the host clock).
void Lumo_OsSetClockForTest(uint64_t (*now_us)());
// Test seam: whether the bell holds a wake-up now.
bool Lumo_OsBellRungForTest(LumoOsBell* bell);
