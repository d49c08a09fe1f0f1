// The host's modal message boxes and file dialogs. Boxes are the platform's
// own; file dialogs run the desktop's dialog program (zenity) as a child
// process while the caller keeps pumping events.
#pragma once

struct SDL_Window;

enum HostBoxKind : int {
    HOST_BOX_ERROR = 0,
    HOST_BOX_WARNING = 1,
    HOST_BOX_INFORMATION = 2,
};
enum : int {
    HOST_BOX_RETURN_DEFAULT = 1,  // the button Return chooses
    HOST_BOX_ESCAPE_DEFAULT = 2,  // the button Escape chooses
};
struct HostBoxButton {
    int id;
    const char* text;
    int flags;  // HOST_BOX_*_DEFAULT
};

// Shows a modal message box over `parent` (or none). With no buttons it has
// one "OK" button (id 0, default for Return and Escape). Returns the chosen
// button's id, or -1 when the box could not be shown or was closed.
int Host_MessageBox(HostBoxKind kind, const char* title, const char* text, const HostBoxButton* buttons, int count,
                    SDL_Window* parent);
// Test seam: boxes go to `show` from now on; null restores the platform's.
using HostMessageBoxFn = int (*)(HostBoxKind kind, const char* title, const char* text, const HostBoxButton* buttons,
                                 int count, SDL_Window* parent);
void Host_SetMessageBoxForTest(HostMessageBoxFn show);

// One open-file dialog.
struct HostFileDialogRequest {
    const char* title;        // null: the dialog program's own
    const char* filter_name;  // the filter's display name
    const char* const* patterns;  // extensions without the dot, null-ended
    int many;                 // more than one file may be chosen
    SDL_Window* parent;       // may be null
};
// The dialog's answer: `files` null on failure, a list whose first entry is
// null when cancelled, else the chosen paths (null-ended). `filter` is the
// chosen filter's index, -1 when unknown.
using HostFileDialogCallback = void (*)(void* user, const char* const* files, int filter);
// Starts the dialog and waits for it, pumping the platform's events every
// 10 ms; the callback runs once before this returns. 0 when the dialog ran;
// -1 when no dialog program could be started (the reason was reported, the
// callback was not called). A dialog program that ends with status 1 is a
// cancel, unless it could not open the display; that, any other status and a
// signal are failures: the reason is reported and the callback gets null.
int Host_RunFileDialog(const HostFileDialogRequest& request, HostFileDialogCallback callback, void* user);

// Why the last file dialog could not be shown or failed: one line, printed on
// standard error as it was reported (Host_ReportFileDialogFailure), kept for
// the error box; empty when none was reported since the last clear.
const char* Host_FileDialogFailure();
// 1 when that failure was the dialog program's display that could not be
// opened: a message box cannot show there either.
int Host_FileDialogHadNoDisplay();
void Host_ClearFileDialogFailure();
void Host_ReportFileDialogFailure(const char* line);
