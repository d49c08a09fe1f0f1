// The setup window of a first launch or "--setup": storage and disc images.
#pragma once

#include <cstddef>

#include "boot/host/host_options.h"

enum HostSetupResult : int {
    HOST_SETUP_QUIT = -1,    // "Quit" or the window closed: the program ends (exit code 0)
    HOST_SETUP_CLOSED = 0,   // no window, or finished without discs
    HOST_SETUP_DISCS = 1,    // finished with discs chosen, copied into `discs`
};

// `first_launch`: no options file yet; `saved` (or null): the saved disc paths
// to show.
HostSetupResult Host_RunSetupWindow(int first_launch, const char (*saved)[kHostPathMax],
                                    char (*discs)[kHostPathMax]);
