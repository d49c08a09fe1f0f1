// Host callbacks the game calls: the movie-skip prompt, the scheduled test
// save and the harness's graphics and background controls.
#pragma once

#include <sys/types.h>

// Non-zero when the player confirms skipping the movie.
int Host_ConfirmMovieSkip();
// Performs the scheduled test save when a field frame allows it; non-zero once
// done. A save that was refused or could not be written ends the run.
int Host_TestSave();
void Host_ControlGraphics(int geometry, int antialiasing, int filtering);
void Host_ControlHd(int enabled, const char* name);

// Test seam of Host_TestSave: the system calls through which it writes the
// save's temporary file, so that tests can make them fail or stop the
// process half-way (the mod host commits and moves the file through its own
// seam, vn_files_set_ops_for_test). Null restores the system's own.
struct HostTestSaveFileOps {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*close)(int fd);
    int (*unlink)(const char* path);
};
void Host_SetTestSaveFileOpsForTest(const HostTestSaveFileOps* ops);
// A test save that was refused or failed to write ends the run with exit
// status 2 after its line, as the harness's other failures do. Test seam:
// `end` is called with that status instead; it may return, and Host_TestSave
// then returns 1 as for any finished save. Null restores the exit.
using HostTestSaveEnd = void (*)(int status);
void Host_SetTestSaveEndForTest(HostTestSaveEnd end);
