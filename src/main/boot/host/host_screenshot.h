// Screenshots of background problems: the capture, the panel that tags them
// and takes a note, the PNG and JSON files beside the options, and their
// optional upload on a worker thread, one upload at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

struct SDL_Window;
struct SDL_Thread;
struct HostOverlayState;
struct VnBackgroundInfo;

// The one upload job. The game thread fills it only while no worker runs;
// the worker reads nothing else.
struct HostScreenshotUpload {
    char url[4096];
    char png_path[4096];
    char json_path[4096];
    char summary[512];
    SDL_Thread* thread;  // the worker, null when none
};
extern HostScreenshotUpload host_screenshot_upload;

inline constexpr int kScreenshotTagCount = 7;
extern const char* const kScreenshotTagNames[kScreenshotTagCount];
inline constexpr int kScreenshotOskRows = 4;
inline constexpr int kScreenshotOskCols = 10;
extern const char* const kScreenshotOskKeys[kScreenshotOskRows * kScreenshotOskCols];
// The longest note, in characters.
inline constexpr int kScreenshotNoteMax = 127;

// The Screenshot binding's action: captures the last frame, runs the panel
// over the paused game, then saves and uploads what the player chose.
void Host_TakeScreenshot(SDL_Window* window);
// Writes the PNG and the JSON for an RGB image and starts the upload when one
// is configured. 1 when both files were written, 0 otherwise.
int Host_SaveAndUploadScreenshot(const HostOverlayState* state, const uint8_t* rgb, int width, int height,
                                 const VnBackgroundInfo* info, int room);
// The image as an 8-bit RGB PNG in memory (released with free), its size in
// `size`; null on failure. The game waits for it.
unsigned char* Host_EncodeScreenshotPng(const uint8_t* rgb, int width, int height, int* size);
// The upload thread's body: posts the job's files; always 0.
int Host_ScreenshotUploadWorker(HostScreenshotUpload* job);
// Waits for the upload thread when one exists and forgets it.
void Host_JoinScreenshotUpload();
// The upload address in force ("" when none): the environment's, else the
// options file's.
const char* Host_ScreenshotUploadUrl();
// 1 when `url` may carry an upload: https anywhere, plain http only to this
// computer, since the address may hold an access token.
int Host_ScreenshotUploadAllowed(const char* url);
// A libcurl write callback that accepts the response and drops it.
size_t Host_DiscardCurlWrite(char* data, size_t size, size_t count, void* user);

// The panel (on the overlay's state record).
void Host_ApplyScreenshotRowAction(int action, int activate_only);
void Host_ScreenshotOskActivate();
void Host_ScreenshotAppendText(const char* text);
void Host_ProcessScreenshotPointer(HostOverlayState* state, float x, float y, int click, SDL_Window* game,
                                   SDL_Window* fallback);
// The panel's design height and a row's top, in design units.
float Host_ScreenshotPanelHeight(const HostOverlayState* state);
float Host_ScreenshotRowTop(const HostOverlayState* state, int row);

// Test seams. The UTC clock the names and the JSON are stamped from (false:
// the clock cannot be read; null restores the system's). The number of
// requests the worker has sent since the start.
using HostScreenshotClockFn = bool (*)(std::tm* utc);
void Host_SetScreenshotClockForTest(HostScreenshotClockFn clock);
int Host_ScreenshotRequestsForTest();
