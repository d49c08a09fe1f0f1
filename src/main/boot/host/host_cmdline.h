// The program's command line: disc images, graphics switches, headless runs
// for automated testing and the one-shot HD background-pack commands.
#pragma once

#include <cstdio>

// Graphics switches given on the command line (bit set).
enum : unsigned {
    HOST_SWITCH_GEOMETRY_CORRECTION = 1,
    HOST_SWITCH_ANTIALIASING = 2,
    HOST_SWITCH_MODEL_FILTERING = 4,
    HOST_SWITCH_WIDESCREEN = 8,
    HOST_SWITCH_FRAME_INTERPOLATION = 16,
    HOST_SWITCH_DYNAMIC_LIGHTING = 32,
    HOST_SWITCH_EFFECT_GEOMETRY_CORRECTION = 64,
};

// What the argument loop leaves for the start-up.
struct HostCommandLine {
    const char* paths[2] = {};  // disc 1 and disc 2 slot paths
    int game_argument = 0;
    int choose_discs = 0;
    unsigned internal_resolution = 1;
    int resolution_argument = 0;
    int headless_argument = 0;
    unsigned graphics = 0;  // HOST_SWITCH_* given
};

// Result of the argument loop that lets start-up go on.
inline constexpr int kHostContinue = -1;
// Exit code of a capture path that is there and is not a regular file: the
// harness's own status for a capture it cannot make.
inline constexpr int kHostDumpTargetRefused = 2;

// Removes every "--portable" (the vector is compacted and ended by a null
// entry); returns 1 when there was one.
int Host_RemovePortable(int* argc, char** argv);
// The early scan: 1 when the program opens a window (LUMO_HEADLESS unset or
// empty and no headless switch, "--help" or pack command among the arguments).
int Host_ScanInteractive(int argc, char** argv);
// 1 when any argument is "--setup".
int Host_ScanSetup(int argc, char** argv);
// 1 for exactly "--download-backgrounds", 2 for exactly "--verify-backgrounds"
// as the single argument, else 0.
int Host_BackgroundCommand(int argc, char** argv);
// Runs a one-shot pack command (1 download, 2 verify); returns the exit code.
int Host_RunBackgroundCommand(int command);

// The whole command line checked before start-up writes anything: the
// argument loop, the missing image of a run without a window (`interactive`
// 0) and the consistency checks, with a headless run's default options.
// Changes no option, no variable and no harness setting. kHostContinue, or
// the exit code (0 after "--help" with the usage printed, 1 after a refusal,
// printed as one line on standard error; kHostDumpTargetRefused when a
// capture path holds something other than a regular file).
int Host_CheckArguments(int argc, char** argv, int interactive);
// The argument loop: fills `cmd`, the graphics options, LUMO_HEADLESS and the
// harness settings. kHostContinue, or the exit code (0 after "--help", 1
// after a refusal, printed as one line on standard error).
int Host_ParseArguments(int argc, char** argv, HostCommandLine* cmd);
// The checks of the headless and capture switches against each other: 0, or 1
// after printing the refusal.
int Host_CheckSwitches(const HostCommandLine& cmd);
void Host_PrintUsage(FILE* out, const char* program);

// Frees the scheduled pad and health events and zeroes their counters.
void Host_FreeSchedules();
