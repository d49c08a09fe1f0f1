// The automation harness of headless runs: the settings the host fills from
// its command line, the vertical-blank poll and the audio capture.
#pragma once

#include <cstdint>
#include <cstdio>

// One scheduled pad state: from vertical blank `vblank` on, `buttons` (active
// high, console frame order) are held.
struct BootHostPadEvent {
    uint32_t vblank;
    uint16_t buttons;
};

// One scheduled diagnostic change of the player's hit points: at `vblank` the
// hit points must be `expected` and become `value`.
struct BootHostHealthEvent {
    uint32_t vblank;
    uint16_t expected;
    uint16_t value;
};

extern int32_t g_BootHostActive;
extern uint32_t g_BootHostVBlankLimit;
extern uint32_t g_BootHostControlAt;
extern uint32_t g_BootHostCrashAt;
extern int32_t g_BootHostCrashAbort;
extern const char* g_BootHostVramPath;
extern const char* g_BootHostFramePath;
extern BootHostPadEvent* g_BootHostPadEvents;
extern uint32_t g_BootHostPadEventCount;
extern BootHostHealthEvent* g_BootHostHealthEvents;
extern uint32_t g_BootHostHealthEventCount;
extern uint32_t g_BootHostHealthApplied;
// Host callbacks of the "graphics" and "backgrounds" control commands.
extern void (*g_BootHostGraphicsOptions)(int geometry, int antialiasing, int filtering);
extern void (*g_BootHostHdOptions)(int enabled, const char* name);
// Host callbacks of the "mod-row" and "mod-action" control commands: set a
// settings row (by "page/label") to a value, or run an action row, as the
// mods panel would; 0, or -1 when refused.
extern int (*g_BootHostModRow)(const char* path, int value);
extern int (*g_BootHostModAction)(const char* path);
extern const char* g_BootHostAudioPath;
extern uint32_t g_BootHostSaveAt;
extern uint32_t g_BootHostVBlankCount;
// The open audio dump: opened at boot, closed by the exit handler.
extern FILE* g_BootHostAudioFile;

// The scheduled buttons in force (active high, console frame order), read by
// the pad mapping (Boot_TakeHostButtons) while scheduled pad events exist.
extern uint16_t g_BootHostButtons;

// Start of a host-driven run, before the first frame (Boot_InitSystem): a
// video-memory or frame dump path that exists and is not a regular file ends
// the process with its line and status 2 (Boot_CheckHostDumpTarget).
void Boot_StartHost();
// Called by the host program before a headless run ("1" or "gpu") starts;
// nothing otherwise: SIGTERM and SIGINT (taken by the console layer's stop
// requests) then stop the run at the next vertical blank with "Stopped by
// signal N at VBlank V" and status 128 + N, also while a control point waits
// for its command. The signals belong to the program, so the engine's own
// start leaves them alone.
void Boot_InstallHostStopSignals();
// A dump replaces only a regular file: true when nothing is at `path` (or it
// is null) or a regular file is; otherwise prints one line naming the path and
// what is there (a symbolic link, a device, a named pipe, a directory, a
// socket) on standard error and returns false.
bool Boot_CheckHostDumpTarget(const char* path);
void Boot_PollHost();
// Applies every scheduled pad event due by vertical blank `vblank`, in order:
// the last one applied gives g_BootHostButtons, which stays 0 until the first
// is due.
void Boot_ApplyHostPadEvents(uint32_t vblank);
// The buttons of a control point's "advance". They replace the scheduled
// ones at once, unless an event applied since the last pad read has not been
// seen yet: then they wait for that read, so a press due at (or just before)
// a control point still reaches the game.
void Boot_SetHostControlButtons(uint16_t buttons);
// The buttons the pad mapping takes for this frame (g_BootHostButtons);
// whatever an advance left waiting takes their place for the next read.
uint16_t Boot_TakeHostButtons();
// Test seam: back to no event applied and no button held.
void Boot_ResetHostPadEventsForTest();
// Reads one control command from standard input and carries it out; returns
// the next control point. Never returns on "quit", end of input or an error.
uint32_t Boot_ReadHostControlCommand();
// Where the control reader takes its bytes: one byte into *c; 1 when read, 0
// at end of input, -1 on a read error (with errno set).
using HostControlByteReader = int (*)(char* c, void* context);
// What one control command comes to; Boot_ReadHostControlCommand acts on it.
struct HostControlOutcome {
    enum class Kind {
        kNext,       // carried out: the run goes on to `next`
        kQuit,       // "quit", or end of input before the line began
        kRefused,    // `refusal` is the line to print (with its line feed)
        kReadError,  // the reader failed with errno `error`
    };
    Kind kind;
    uint32_t next;
    const char* refusal;
    int error;
};
// Reads one command line from `read` and carries the command out (the
// buttons, the host callbacks, the lighting export), without ending the
// process whatever comes.
HostControlOutcome Boot_TakeHostControlCommand(HostControlByteReader read, void* context);
// The audio output's capture callback: `frames` stereo frames written to the
// FILE `file` as little-endian 16-bit samples.
void Boot_CaptureHostAudio(const int16_t* samples, int frames, void* file);
// Exit handler: removes the capture callback and closes the audio dump.
void Boot_CloseHostAudioCapture();
// Where the rendered-frame dump takes its picture (RGB888, caller frees).
using HostFrameSource = unsigned char* (*)(int* w, int* h);
// Test seam: another picture source; null restores the renderer's.
void Boot_SetHostFrameSourceForTest(HostFrameSource source);
// Prints the run's state line for `event` ("control" or "frame_limit") on
// standard output and flushes it.
void Boot_PrintHostState(const char* event);
// With VN_TEST_SOUND_TRACE=1 the state line also lists the data-image reads
// (sector and count, the last kHostDiscReadsKept) and the messages queued for
// the sound driver (the last kHostDriverMessagesKept) since boot. Installs the
// recorders on the first call.
void Boot_TraceHostSound();
inline constexpr int kHostDiscReadsKept = 64;
inline constexpr int kHostDriverMessagesKept = 64;
struct BootHostDiscRead {
    uint32_t sector;
    uint32_t count;
};
struct BootHostDriverMessage {
    int32_t values[5];  // opcode, then arguments 0 to 3 (a block as 0)
};
// The recorded reads and messages, oldest first: count in *n.
const BootHostDiscRead* Boot_HostDiscReads(int* n);
const BootHostDriverMessage* Boot_HostDriverMessages(int* n);
// Writes the player's posed model to `path` and the video memory to
// `path` + ".vram" (the "lighting-export" command); false on any failure.
bool Boot_ExportLighting(const char* path);
