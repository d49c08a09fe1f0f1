// The setup window of a first launch or "--setup": storage and disc images.
#pragma once

#include <cstddef>

#include "boot/host/host_options.h"
#include "boot/host/host_painter.h"

union SDL_Event;
struct SDL_Window;

enum HostSetupResult : int {
    HOST_SETUP_QUIT = -1,    // "Quit" or the window closed: the program ends (exit code 0)
    HOST_SETUP_CLOSED = 0,   // no window, or finished without discs
    HOST_SETUP_DISCS = 1,    // finished with discs chosen, copied into `discs`
};

// `first_launch`: no options file yet; `saved` (or null): the saved disc paths
// to show. With HOST_SETUP_DISCS each slot of `discs` holds the image chosen
// for that disc, or is empty when that slot keeps its saved entry. Unless the
// location is fixed by the user's VN_CONFIG_HOME, a changed storage choice
// has been carried out when it returns.
HostSetupResult Host_RunSetupWindow(int first_launch, const char (*saved)[kHostPathMax],
                                    char (*discs)[kHostPathMax]);

// The window's state, cleared when it opens.
struct WelcomeState {
    int step;          // 0 storage page, 1 disc page
    int row;           // highlighted row
    int full;          // a first launch (changes the wording)
    int fixed;         // VN_CONFIG_HOME set by the user: no storage page
    int portable;      // the storage chosen: 1 portable, 0 standard
    int was_portable;  // portable storage was in use when the window opened
    char disc[2][kHostPathMax];
    int disc_state[2];  // 0 not set, 1 an image of that disc, -1 an image that is not
    int done;           // "Continue to settings" was accepted
    int quit;           // closed, or "Quit" chosen
    int dirty;          // repaint needed
    int stick;          // last left-stick direction acted on (-1, 0, 1)
    const char* note;   // a notice in place of the first help line, or null
    OverlayLayout layout;
};
extern WelcomeState s_welcome;

// The state of a window opening now, as Host_RunSetupWindow sets it.
void Welcome_Init(int first_launch, const char (*saved)[kHostPathMax]);
// The panel's place in a window of w x h pixels for the current page.
void Welcome_Layout(int w, int h, OverlayLayout* out);
// Activates the highlighted row.
void Welcome_Accept();
// Asks for an image for disc slot 0 or 1 and files it under the disc it is.
void Welcome_ChooseDisc(int slot);
// The row under a point in window coordinates, or -1.
int Welcome_HitRow(SDL_Window* window, float x, float y);
// The same for a window whose pixels are `density` times its coordinates.
int Welcome_HitRowAt(float density, float x, float y);
// Paints the panel at `scale` into the overlay surface, already sized.
void Welcome_Paint(float scale);
// The part of `path` after its last '/' or '\\'.
const char* Welcome_FileName(const char* path);
// The file name as a row shows it: names of 37 characters or more become
// "..." and their last 33 characters. `out` holds at least 40 bytes.
void Welcome_ShownName(const char* path, char* out, size_t size);
// One event of the window's loop; `window` (or null) maps the pointer.
void Welcome_HandleEvent(const SDL_Event* event, SDL_Window* window);
