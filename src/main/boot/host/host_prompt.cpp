// The cutscene-skip prompt: a yes/no panel over the paused movie, painted on
// the overlay surface and answered with the keyboard, a controller or the
// pointer. Without the overlay the question goes to a message box.
#include <SDL2/SDL.h>

#include <cmath>
#include <cstring>

#include "boot/host/host_callbacks.h"
#include "boot/host/host_dialog.h"
#include "boot/host/host_overlay.h"
#include "boot/host/host_painter.h"
#include "platform/audio.h"
#include "platform/overlay.h"
#include "platform/video.h"

namespace {

constexpr const char* kAnswers[2] = {"Yes", "No"};
constexpr const char* kQuestion = "Do you want to skip the cutscene?";
constexpr float kRowH = 46.0f;
constexpr float kRowLeft = 16.0f;
constexpr float kRowRight = 444.0f;

bool Repeat(const SDL_Event* e) { return e->key.repeat != 0; }

void Close(HostOverlayState* state, int skip) {
    state->skip = skip;
    state->lumo_open = 0;
}

void Toggle(HostOverlayState* state) {
    state->row = state->row == 0 ? 1 : 0;
    state->dirty = 1;
}

void Confirm(HostOverlayState* state) { Close(state, state->row == 0 ? 1 : 0); }

void Pointer(HostOverlayState* state, SDL_Window* window, float x, float y, bool click) {
    const int row = Host_PromptRowAt(window, x, y);
    if (click) {
        if (row >= 0) Close(state, row == 0 ? 1 : 0);
        if (row == -2) Close(state, 0);
        return;
    }
    if (row >= 0 && row != state->row) {
        state->row = row;
        state->dirty = 1;
    }
}

// The message box over the game window when the overlay cannot show: 1 for
// "Yes", 0 for "No", a closed box or none shown.
int AskInBox(SDL_Window* window) {
    // The desktop's dialog program, which the platform may show the box
    // with, gives Return to the first button whatever the flags say: "No"
    // comes first so that Return keeps watching there too.
    static const HostBoxButton kButtons[] = {
        {0, "No", HOST_BOX_RETURN_DEFAULT | HOST_BOX_ESCAPE_DEFAULT},
        {1, "Yes", 0},
    };
    return Host_MessageBox(HOST_BOX_INFORMATION, "Vorlane Nyra - Skip cutscene", kQuestion, kButtons, 2, window) == 1
               ? 1
               : 0;
}

}  // namespace

void OverlayPaintPrompt(OverlaySurface* surface, const HostOverlayState* state, const OverlayLayout* layout) {
    const float s = layout->scale;
    const Painter p{surface, state, s};
    const size_t bytes = size_t(surface->w) * size_t(surface->h) * 4;
    if (surface->pixels != nullptr) std::memset(surface->pixels, 0, bytes);

    PaintFrame(&p, kPromptDesignW, kPromptDesignH);
    LookTitle(&p, kPromptDesignW, 66.0f, "SKIP CUTSCENE", "MOVIE PAUSED");
    DrawText(surface, 32.0f * s, 96.0f * s, 16.0f * s, kQuestion, Color{0.92f, 0.94f, 0.98f, 0.82f}, ALIGN_LEFT);

    for (int i = 0; i < 2; i++) {
        const float top = kPromptRowTops[i];
        const float mid = top + 23.0f;
        const int selected = state->row == i ? 1 : 0;
        LookRowBand(&p, kPromptDesignW, top, mid, selected, i == 0 ? 1 : 0);
        DrawText(surface, 48.0f * s, (mid + 6.0f) * s, 17.0f * s, kAnswers[i],
                 Color{0.92f, 0.94f, 0.98f, selected ? 1.0f : 0.78f}, ALIGN_LEFT);
    }

    // Design units land on pixel edges as the painter's own shapes do.
    const auto edge = [s](float v) { return int(std::floor(v * s + 0.5f)); };
    const Color line{0.8f, 0.86f, 0.95f, 0.1f};
    const int lineY = edge(208.0f);
    for (int x = edge(32.0f), end = edge(32.0f + 396.0f); x < end; x++) BlendPixel(surface, x, lineY, line, 1.0f);

    DrawSpaced(surface, 32.0f * s, 240.0f * s, 10.0f * s, 1.6f * s, "UP/DOWN SELECT   ENTER CONFIRM   ESC KEEP WATCHING",
               Color{0.55f, 0.62f, 0.74f, 0.85f}, ALIGN_LEFT);
    OverlayMarkSolidTexel(surface);
}

int Host_PromptRowAt(SDL_Window* window, float x, float y) {
    float dx = 0.0f, dy = 0.0f;
    Host_OverlayPointToPanel(window, x, y, &dx, &dy);
    if (!(dx >= 0.0f && dx < kPromptDesignW && dy >= 0.0f && dy < kPromptDesignH)) return -2;
    if (dx < kRowLeft || dx >= kRowRight) return -1;
    for (int i = 0; i < 2; i++)
        if (dy >= kPromptRowTops[i] && dy < kPromptRowTops[i] + kRowH) return i;
    return -1;
}

void Host_ProcessPromptEvent(HostOverlayState* state, const SDL_Event* event, SDL_Window* game,
                             SDL_Window* fallback) {
    SDL_Window* window = fallback != nullptr ? fallback : game;
    switch (event->type) {
    case SDL_KEYDOWN:
        switch (event->key.keysym.scancode) {
        case SDL_SCANCODE_W:
        case SDL_SCANCODE_S:
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_DOWN: Toggle(state); break;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_KP_ENTER:
            if (!Repeat(event)) Confirm(state);
            break;
        case SDL_SCANCODE_ESCAPE:
            if (!Repeat(event)) Close(state, 0);
            break;
        default: break;
        }
        break;
    case SDL_MOUSEMOTION: Pointer(state, window, float(event->motion.x), float(event->motion.y), false); break;
    case SDL_MOUSEBUTTONDOWN:
        if (event->button.button == SDL_BUTTON_LEFT)
            Pointer(state, window, float(event->button.x), float(event->button.y), true);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        switch (event->cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A:
        case SDL_CONTROLLER_BUTTON_START: Confirm(state); break;
        case SDL_CONTROLLER_BUTTON_B: Close(state, 0); break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: Toggle(state); break;
        default: break;
        }
        break;
    default: break;
    }
}

int Host_ConfirmMovieSkip() {
    SDL_Window* window = Lumo_GetWindow_SDL3();
    const int audioWasPaused = Lumo_AudioIsPaused();
    Lumo_PauseHostClock_SDL3(1);
    Lumo_AudioPause();
    Host_ResetSpeedHold();

    int skip = 0;
    int quit = 0;
    SDL_GLContext context = Host_OverlayContext();
    // A font that cannot be set up paints nothing: the movie would stay
    // paused behind a question nobody sees, so the box asks instead.
    if (window != nullptr && context != nullptr && OverlayFontReady()) {
        s_overlayState = HostOverlayState{};
        s_overlayState.lumo_open = 1;
        s_overlayState.prompt = 1;
        s_overlayState.dirty = 1;
        s_overlayState.row = 1;
        while (s_overlayState.lumo_open) {
            Host_OverlayRefreshGPU(window, context);
            Lumo_VideoVSync(0);
        }
        skip = s_overlayState.skip;
        quit = s_overlayState.quit;
        s_overlayState = HostOverlayState{};
    } else {
        skip = AskInBox(window);
    }

    // Keys held as the question closes must not reach the game.
    Lumo_IgnoreHeldKeys_SDL3();
    Lumo_PauseHostClock_SDL3(0);
    if (!audioWasPaused) Lumo_AudioUnpause();
    if (quit) {
        SDL_Event event{};
        event.type = SDL_QUIT;
        Lumo_PushEvent_SDL3(&event);
    }
    return skip;
}
