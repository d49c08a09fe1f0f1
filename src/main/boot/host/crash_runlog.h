// The logs folder, the run log and the capture of standard output and standard
// error, for the crash reporter.
//
// In an interactive run everything the program prints still reaches the
// console, and is also kept in the run log file in the logs folder and in a
// 256 KiB in-memory tail, so that a crash report can end with the log of the
// run. A normal exit deletes the run log; a crash report absorbs it.
//
// How the reporter uses this at install, in order:
//   1. Crash_ChooseLogsFolder(dir, sizeof dir)   (no folder: no files at all)
//   2. interactive only: Crash_OpenRunLog(dir, system), then Crash_Redirect(0)
//      and Crash_Redirect(1)
//   3. Crash_SetFinishHooks(...) and atexit(Crash_Finish)
// and when it writes a report:
//   Crash_WaitForForwarders() before building the text, and
//   Crash_AppendRunLog(fd) after the whole text reached the report file.
//
// The functions a crash calls (Crash_WaitForForwarders, Crash_AppendRunLog,
// Crash_ConsoleFd, Crash_Capturing) use no heap, no stdio streams and never
// block on the capture lock: the crashed code may hold either.
#pragma once

#include <cstddef>

// The run log's file name in the logs folder.
inline constexpr const char* kCrashRunLogName = "vorlane-nyra-log.txt";
// The first line of a run log that started over because it would have passed
// 4 MiB; the last 256 KiB before that follow it.
inline constexpr const char kCrashRestartLine[] = "[log reached 4 MB and started over; the 256 KB before that follow]\r\n";
inline constexpr size_t kCrashRunLogLimit = 4194304;
inline constexpr size_t kCrashTailSize = 262144;

// 1 when `folder` exists or could be created and a probe file ".write-test"
// could be created in it (the probe is removed again); else 0. The probe goes
// through the host's file seam (Host_SetFsForTest), so a test can make a
// folder unwritable without permissions.
int Crash_TryFolder(const char* folder);

// The logs folder, without a trailing '/', into out: "logs" beside the
// program when Crash_TryFolder accepts it, else
// $XDG_STATE_HOME/Vorlane Nyra/logs ($XDG_STATE_HOME defaults to
// $HOME/.local/state, and a relative value is ignored; missing folders are
// created). 0, or -1 with out "" when neither can be used. `tried`, when
// given, receives the folders that were tried and refused, joined by " and "
// ("" when there was none to try).
int Crash_ChooseLogsFolder(char* out, size_t size, char* tried = nullptr, size_t tried_size = 0);

// Starts the run log in `dir` afresh: the line naming the version and the
// local time, the system description `system` (lines already ended by CR LF),
// an empty line. Also takes $HOME now, whose text the copy in a report shows
// as "~". 0, or -1 when the file cannot be created (no run log then).
int Crash_OpenRunLog(const char* dir, const char* system);

// Routes stream 0 (standard output, descriptor 1) or 1 (standard error,
// descriptor 2) through a pipe read by a forwarder thread, which passes the
// bytes on to a duplicate of the original descriptor and to Crash_Keep.
// 0, or -1 with the stream left as it was.
int Crash_Redirect(int stream);

// Appends bytes to the run log (starting it over at 4 MiB) and to the tail.
// Write errors on the log are ignored; the tail always takes the bytes.
void Crash_Keep(const char* bytes, size_t count);

// What the exit handler asks the reporter: whether a crash report was written
// (then the run log is left to it), and to close and delete the emergency
// file (called unless a report was written). Either may be null.
void Crash_SetFinishHooks(int (*report_written)(), void (*drop_emergency)());

// The exit handler (atexit): flushes the streams, waits briefly for output in
// flight, and deletes the run log unless a crash report was written.
void Crash_Finish();

// Waits for output in flight before a report is written: 50 ms, then up to
// 50 times 5 ms while a forwarder is writing. Returns at once without capture.
void Crash_WaitForForwarders();

// Appends the run log to the report open at `fd`: "\r\n== Log of this run ==\r\n"
// and the file; when the file cannot be read, "\r\n== End of the log ==\r\n"
// and the tail. The home folder's text is shown as "~". Then closes and deletes
// the run log. Takes the capture lock with at most 50 tries 2 ms apart and goes
// on without it after that.
void Crash_AppendRunLog(int fd);

// 1 while output is being captured.
int Crash_Capturing();
// The duplicate of the descriptor that stream 0 or 1 had before capture
// (the console), or -1.
int Crash_ConsoleFd(int stream);

// Test seam: ends capture (descriptors 1 and 2 get their originals back, the
// forwarders finish what is in the pipes and stop), closes the run log without
// deleting it, and forgets the hooks, the tail and $HOME.
void Crash_ResetRunLogForTest();
