// The setup window's two helpers for its window test:
//
//   setup_driver paint OUT KEY=VALUE...
//     Paints the panel for a state, as the window does for a window of the
//     given size, and writes OUT: one JSON line with the layout (x, y, w, h,
//     scale), then the panel's w x h pixels of R, G, B, A (premultiplied).
//     Keys: w, h (the window in pixels), step, row, full, fixed, portable,
//     was_portable, disc1, disc2 (paths), state1, state2, note.
//
//   setup_driver pad FIRST_LAUNCH
//     Runs the setup window with a virtual game controller attached. Each
//     line "axis VALUE" on standard input moves the controller's left stick
//     vertically to VALUE; at the end of the input the controller stays as it
//     is. Prints the result and the highlighted row when the window closes.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "boot/host/host_overlay.h"
#include "boot/host/host_setup.h"
#include "gpu/virtual_pad.h"

namespace {

int Paint(const char* out, int argc, char** argv) {
    int w = 760, h = 600;
    std::memset(&s_welcome, 0, sizeof s_welcome);
    static std::string note;
    for (int i = 0; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        if (!eq) {
            std::fprintf(stderr, "setup_driver: %s is no KEY=VALUE\n", argv[i]);
            return 2;
        }
        const std::string key(argv[i], static_cast<size_t>(eq - argv[i]));
        const char* value = eq + 1;
        const int number = std::atoi(value);
        if (key == "w") w = number;
        else if (key == "h") h = number;
        else if (key == "step") s_welcome.step = number;
        else if (key == "row") s_welcome.row = number;
        else if (key == "full") s_welcome.full = number;
        else if (key == "fixed") s_welcome.fixed = number;
        else if (key == "portable") s_welcome.portable = number;
        else if (key == "was_portable") s_welcome.was_portable = number;
        else if (key == "disc1") std::snprintf(s_welcome.disc[0], kHostPathMax, "%s", value);
        else if (key == "disc2") std::snprintf(s_welcome.disc[1], kHostPathMax, "%s", value);
        else if (key == "state1") s_welcome.disc_state[0] = number;
        else if (key == "state2") s_welcome.disc_state[1] = number;
        else if (key == "note") s_welcome.note = (note = value).c_str();
        else {
            std::fprintf(stderr, "setup_driver: unknown key %s\n", key.c_str());
            return 2;
        }
    }
    OverlayLayout layout{};
    Welcome_Layout(w, h, &layout);
    if (!OverlayFontReady() || !OverlaySurfaceResize(layout.w, layout.h)) {
        std::fprintf(stderr, "setup_driver: no font or no surface\n");
        return 1;
    }
    Welcome_Paint(layout.scale);
    std::FILE* f = std::fopen(out, "wb");
    if (!f) return 1;
    std::fprintf(f, "{\"x\": %d, \"y\": %d, \"w\": %d, \"h\": %d, \"scale\": %.9g}\n", layout.x, layout.y, layout.w,
                 layout.h, static_cast<double>(layout.scale));
    const size_t bytes = static_cast<size_t>(layout.w) * static_cast<size_t>(layout.h) * 4;
    const bool ok = std::fwrite(s_overlaySurface.pixels, 1, bytes, f) == bytes;
    return std::fclose(f) == 0 && ok ? 0 : 1;
}

int Pad(int first_launch) {
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "setup_driver: %s\n", SDL_GetError());
        return 1;
    }
    const int index = testenv::AttachVirtualPad("setup test pad");
    SDL_Joystick* stick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!stick) {
        std::fprintf(stderr, "setup_driver: no virtual controller: %s\n", SDL_GetError());
        return 1;
    }
    // The stick is moved from here while the window's loop reads it: the
    // joystick layer locks around both.
    std::thread input([stick] {
        std::string line;
        while (std::getline(std::cin, line)) {
            int value = 0;
            if (std::sscanf(line.c_str(), "axis %d", &value) == 1)
                SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(value));
        }
    });
    input.detach();
    static char discs[2][kHostPathMax];
    const HostSetupResult result = Host_RunSetupWindow(first_launch, nullptr, discs);
    std::printf("{\"result\": %d, \"row\": %d}\n", static_cast<int>(result), s_welcome.row);
    std::fflush(stdout);
    // The input thread may still wait on standard input.
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "paint") == 0) return Paint(argv[2], argc - 3, argv + 3);
    if (argc == 3 && std::strcmp(argv[1], "pad") == 0) return Pad(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: setup_driver paint OUT KEY=VALUE... | setup_driver pad FIRST_LAUNCH\n");
    return 2;
}
