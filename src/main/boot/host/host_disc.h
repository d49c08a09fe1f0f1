// Choosing the disc images, and asking for a missing disc during play.
#pragma once

#include <atomic>

#include "boot/host/host_options.h"

// Why a dialog's answer is no choice (HostDiscDialog::failed).
enum : int {
    kHostDialogFailed = 1,    // the dialog could not be shown or failed
    kHostDialogTooMany = 2,   // more than two names
    kHostDialogTooLong = 3,   // a name of 4096 characters or more
    kHostDialogNoMemory = 4,  // a name could not be copied
};

// The result a file dialog's callback leaves for the waiting game thread.
struct HostDiscDialog {
    std::atomic<int> done{0};      // set last
    char* paths[2] = {};           // heap copies of the chosen names, or null
    int failed = 0;                // 0 or kHostDialog*
};

// The callback behind g_CdImageRequest: 1 when disc 1 or 2 is (now) mounted,
// 0 otherwise.
int Host_RequestImage(int disc);
// The both-discs file dialog: 1 when at least one image was chosen (the
// chosen paths go into `paths` and the `discs` option), 0 when cancelled, -1
// when the dialog cannot be shown or failed (the reason reported as one line,
// Host_FileDialogFailure).
int Host_ChooseDiscs(const char* paths[2]);
// The one-disc file dialog for disc 1 or 2: 1 with the path in `path` (4096
// bytes), 0 when cancelled, -1 on failure (reported as for Host_ChooseDiscs).
int Host_SelectImage(unsigned disc, char* path);
// The dialogs' callback (`user`: a HostDiscDialog): a null list is a failure,
// an empty list (null first entry) a cancel.
void Host_DiscChosen(void* user, const char* const* files, int filter);
// The disc prompt: asks for disc `disc` until a valid image of it is mounted
// or the player gives up. 1 when the disc was mounted.
int Host_AddImage(unsigned disc, int required);
// The callback behind g_CdDiscErrorPrompt: an error box over the game window
// with `text` and the buttons "Retry" (Return) and "Quit" (Escape); 1 for
// Retry, 0 for Quit or a box that could not be shown.
int Host_DiscErrorBox(const char* text);
// Whether the display the environment names cannot be opened: SDL then falls
// back by itself to a driver that draws off screen, and a window would never
// be seen. A driver the user asked for (SDL_VIDEODRIVER) is taken as meant.
bool Host_DisplayCannotBeOpened();
