#include "boot/host/host_disc.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot/host/host_dialog.h"
#include "boot/host/host_main.h"
#include "cdrom/disc.h"
#include "cdrom/game_image.h"
#include "lumo/log.h"
#include "lumo/os.h"
#include "platform/audio.h"
#include "platform/overlay.h"
#include "platform/video.h"

namespace {

const char* const kImagePatterns[] = {"cue", "bin", "chd", nullptr};

enum : int { kChooseImage = 0, kQuitGame = 1 };
enum : int { kRetryRead = 0, kQuitAfterError = 1 };

void FreePaths(HostDiscDialog* dialog) {
    for (char*& path : dialog->paths) {
        std::free(path);
        path = nullptr;
    }
}

// Runs one dialog modally: its callback may come from another thread, so the
// record is read only after `done` is seen set.
int RunDialog(const HostFileDialogRequest& request, HostDiscDialog* dialog) {
    if (Host_RunFileDialog(request, Host_DiscChosen, dialog) != 0) return -1;
    while (!dialog->done.load(std::memory_order_acquire)) {
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
        Lumo_OsStopPoint();
        SDL_Delay(10);
    }
    return 0;
}

// The dialogs need the platform's video subsystem; false after reporting why
// it cannot start.
bool StartVideo() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    const std::string line =
        std::string("No file dialog: the video subsystem cannot start (") + Lumo_PrintablePath(SDL_GetError()) + ")";
    Host_ReportFileDialogFailure(line.c_str());
    return false;
}

}  // namespace

bool Host_DisplayCannotBeOpened() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked && *asked) return false;
    // A video subsystem that cannot start at all is reported where it is
    // needed.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool off_screen = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return off_screen;
}

namespace {

// True when the dialog's answer was a failure; reports a wrong choice (the
// dialog program's own failure was reported when it happened).
bool ReportChoice(const HostDiscDialog& dialog) {
    switch (dialog.failed) {
    case 0: return false;
    case kHostDialogTooMany:
        Host_ReportFileDialogFailure(
            "Disc dialog: more than two images were chosen; choose the Disc 1 and Disc 2 images only");
        break;
    case kHostDialogTooLong:
        Host_ReportFileDialogFailure("Disc dialog: a chosen path is 4096 characters or longer");
        break;
    case kHostDialogNoMemory: Host_ReportFileDialogFailure("Disc dialog: out of memory"); break;
    default: break;
    }
    return true;
}

// The first free image record: its file is closed.
VnDisc* FreeRecord() {
    if (!host_images[0].stream) return &host_images[0];
    if (!host_images[1].stream) return &host_images[1];
    return nullptr;
}

// Opens `path` as disc `disc` and makes it that disc's volume. False when it
// is not that disc, with the reader's text in `reason` when it could not even
// be opened.
bool MountAsDisc(unsigned disc, const char* path, std::string* reason) {
    reason->clear();
    if ((disc != 1 && disc != 2) || !host_images || g_CdImageVolumes[disc - 1]) return false;
    VnDisc* record = FreeRecord();
    if (!record) return false;
    if (!vn_disc_open(record, path)) {
        *reason = Lumo_PrintablePath(record->error);
        return false;
    }
    // The check probes for both discs' identity files, so a text it leaves
    // would describe the probe, not what is wrong with the image.
    uint32_t identity = 0;
    if (Asset_ValidateVnImage(record, &identity) != 0 || identity != disc) {
        vn_disc_close(record);
        return false;
    }
    g_CdImageVolumes[disc - 1] = record;
    std::snprintf(host_options.discs[disc - 1], sizeof host_options.discs[disc - 1], "%s", path);
    if (host_options.enabled && host_options.user_file[0]) Host_SaveOptions();
    return true;
}

}  // namespace

void Host_DiscChosen(void* user, const char* const* files, int) {
    auto* dialog = static_cast<HostDiscDialog*>(user);
    if (!files) {
        dialog->failed = kHostDialogFailed;
    } else {
        for (int i = 0; files[i]; ++i) {
            // Two discs make the game; a third name is a wrong choice, not one
            // to be silently dropped.
            if (i >= 2) {
                dialog->failed = kHostDialogTooMany;
                break;
            }
            if (std::strlen(files[i]) >= kHostPathMax) {
                dialog->failed = kHostDialogTooLong;
                break;
            }
            dialog->paths[i] = strdup(files[i]);
            if (!dialog->paths[i]) {
                dialog->failed = kHostDialogNoMemory;
                break;
            }
        }
    }
    dialog->done.store(1, std::memory_order_release);
}

int Host_ChooseDiscs(const char* paths[2]) {
    Host_ClearFileDialogFailure();
    if (!StartVideo()) return -1;
    HostDiscDialog dialog;
    const HostFileDialogRequest request{nullptr, "Vorlane Nyra - select both Disc 1 and Disc 2 CUE or CHD images",
                                  kImagePatterns, 1, nullptr};
    int result = -1;
    if (RunDialog(request, &dialog) == 0 && !ReportChoice(dialog)) {
        result = 0;
        if (dialog.paths[0]) {
            result = 1;
            for (int i = 0; i < 2; ++i) {
                std::snprintf(host_options.discs[i], kHostPathMax, "%s", dialog.paths[i] ? dialog.paths[i] : "");
                paths[i] = dialog.paths[i] ? host_options.discs[i] : nullptr;
            }
        }
    }
    FreePaths(&dialog);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return result;
}

int Host_SelectImage(unsigned disc, char* path) {
    Host_ClearFileDialogFailure();
    if (!StartVideo()) return -1;
    char title[64];
    std::snprintf(title, sizeof title, "Vorlane Nyra - select USA Disc %u", disc);
    HostDiscDialog dialog;
    const HostFileDialogRequest request{title, "Vorlane Nyra USA CUE/BIN or CHD image", kImagePatterns, 0,
                                  Lumo_GetWindow_SDL3()};
    int result = -1;
    if (RunDialog(request, &dialog) == 0 && !ReportChoice(dialog)) {
        result = 0;
        if (dialog.paths[0]) {
            result = -1;
            if (std::strlen(dialog.paths[0]) < kHostPathMax) {
                std::memcpy(path, dialog.paths[0], std::strlen(dialog.paths[0]) + 1);
                result = 1;
            } else {
                dialog.failed = kHostDialogTooLong;
                ReportChoice(dialog);
            }
        }
    }
    FreePaths(&dialog);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return result;
}

int Host_RequestImage(int disc) {
    if ((disc != 1 && disc != 2) || !host_images) return 0;
    if (g_CdImageVolumes[disc - 1]) return 1;
    return Host_AddImage(static_cast<unsigned>(disc), 1);
}

int Host_AddImage(unsigned disc, int required) {
    // The game stands still while the player looks for the disc.
    Lumo_PauseHostClock_SDL3(1);
    const int audio_was_paused = Lumo_AudioIsPaused();
    Lumo_AudioPause();

    char title[64];
    std::snprintf(title, sizeof title, "Vorlane Nyra - Disc %u required", disc);
    if (required) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Select the Vorlane Nyra (USA) Disc %u CUE or BIN image. The current image will remain mounted.",
                      disc);
        Host_MessageBox(HOST_BOX_INFORMATION, title, text, nullptr, 0, Lumo_GetWindow_SDL3());
    }

    int mounted = 0;
    for (;;) {
        char path[kHostPathMax];
        if (Host_SelectImage(disc, path) != 1) {
            if (!required) break;
            char text[192];
            std::snprintf(text, sizeof text,
                          "Vorlane Nyra (USA) Disc %u is needed to continue. Choose its image, or quit the game. "
                          "Unsaved progress is lost if you quit.",
                          disc);
            const HostBoxButton buttons[] = {{kChooseImage, "Choose image", HOST_BOX_RETURN_DEFAULT},
                                             {kQuitGame, "Quit game", HOST_BOX_ESCAPE_DEFAULT}};
            if (Host_MessageBox(HOST_BOX_WARNING, title, text, buttons, 2, Lumo_GetWindow_SDL3()) == kChooseImage)
                continue;
            break;
        }
        std::string reason;
        if (MountAsDisc(disc, path, &reason)) {
            mounted = 1;
            break;
        }
        char sentence[128];
        std::snprintf(sentence, sizeof sentence,
                      "This is not a valid Vorlane Nyra (USA) Disc %u image. Please select Disc %u.", disc, disc);
        const std::string text = reason.empty() ? std::string(sentence) : std::string(sentence) + "\n\n" + reason;
        Host_MessageBox(HOST_BOX_ERROR, title, text.c_str(), nullptr, 0, Lumo_GetWindow_SDL3());
    }

    // Keys held when the dialog took the focus would otherwise stay down.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ResetKeyboard();
    Lumo_PauseHostClock_SDL3(0);
    if (!audio_was_paused) Lumo_AudioUnpause();
    return mounted;
}

int Host_DiscErrorBox(const char* text) {
    // The game stands still while the box is up.
    Lumo_PauseHostClock_SDL3(1);
    const int audio_was_paused = Lumo_AudioIsPaused();
    Lumo_AudioPause();
    const HostBoxButton buttons[] = {{kRetryRead, "Retry", HOST_BOX_RETURN_DEFAULT},
                                     {kQuitAfterError, "Quit", HOST_BOX_ESCAPE_DEFAULT}};
    const int retry = Host_MessageBox(HOST_BOX_ERROR, "Vorlane Nyra - Disc read error", text, buttons, 2,
                                      Lumo_GetWindow_SDL3()) == kRetryRead;
    Lumo_PauseHostClock_SDL3(0);
    // A game that ends keeps its sound stopped, so that the mixer does not run
    // on while the program exits.
    if (!retry) return 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ResetKeyboard();
    if (!audio_was_paused) Lumo_AudioUnpause();
    return 1;
}
