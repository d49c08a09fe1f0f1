// The host window: fullscreen, size in physical pixels, the picture's aspect
// and its fitted rectangle, the title, and the pixel reads presentation and
// captures share.
#define LUMO_LOG_FILE "lumo/src/platform/window"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lumo/log.h"
#include "platform/host_frame.h"
#include "platform/overlay.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"

// Keeps the cached fullscreen flag and pixel size in step with the SDL window, works out the
// picture's shape and place, and turns 16-bit video memory into byte images. A fullscreen request
// first re-reads the real window flag, because SetFullScreen compares against the cached one, and
// SetFullScreen ends by refreshing the pixel size. GetCurrentGameAspectRatio gives width over
// height, the form FitGameToWindow takes to centre a rectangle in a target.
bool is_fullscreen;
int wnd_size_in_pixels[2];

namespace {

constexpr double kDisplayAspect = 4.0 / 3.0;
// The console's full picture: 256 pixels of horizontal range, 240 lines
// (288 for PAL).
constexpr double kFullHorizontal = 256.0;
constexpr double kFullVerticalNtsc = 240.0;
constexpr double kFullVerticalPal = 288.0;
// Widest row that fits video memory: 682 pixels take 1023 words, while 683 would take 1025 of the
// 1024.
constexpr int kRgb24MaxWidth = 682;

// Physical pixels per window unit; 1 when unknown.
double Density(SDL_Window* window) {
    int ww = 0, wh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GL_GetDrawableSize(window, &pw, &ph);
    // Only the widths are compared: 2560 pixels across 1280 window units give 2.0. The checks also
    // keep a zero width out of the callers' division.
    return ww > 0 && pw > 0 ? double(pw) / double(ww) : 1.0;
}

}  // namespace

SDL_Window* Lumo_GetWindow_SDL3() {
    // The hidden window of a headless run is the renderer's, not the player's.
    if (headless_renderer || hidden_gpu_renderer) return nullptr;
    return sdl3_window;
}

int Lumo_SetFullscreen_SDL3(int enabled) {
    SDL_Window* window = Lumo_GetWindow_SDL3();
    // No player window counts as windowed, so leaving fullscreen reports success and entering it
    // reports failure.
    if (window == nullptr) return enabled ? 0 : 1;
    // The window manager may have changed it behind our back.
    is_fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    SetFullScreen(enabled != 0);
    // SetFullScreen returns nothing and can fail, so the result is read back from the window
    // itself.
    const bool now = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    return now == (enabled != 0) ? 1 : 0;
}

void SetFullScreen(bool on) {
    SDL_Window* window = sdl3_window;
    if (window == nullptr || on == is_fullscreen) return;
    if (on) {
        // The desktop's own mode, never a mode switch.
        if (SDL_SetWindowDisplayMode(window, nullptr) != 0) {
            LUMO_LOGW("failed to select desktop fullscreen: %s", SDL_GetError());
        } else if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            LUMO_LOGW("failed to enter fullscreen: %s", SDL_GetError());
            SDL_SetWindowFullscreen(window, 0);
        } else {
            is_fullscreen = true;
            LUMO_LOGI("entered borderless desktop fullscreen");
        }
    } else {
        SDL_SetWindowFullscreen(window, 0);
        is_fullscreen = false;
        LUMO_LOGI("returned to windowed mode");
    }
    // Runs after a failed switch too, so the cached size follows whatever SDL left in place.
    UpdateWindowSizeInPixels();
}

void UpdateWindowSizeInPixels() {
    if (sdl3_window == nullptr) return;
    SDL_GL_GetDrawableSize(sdl3_window, &wnd_size_in_pixels[0], &wnd_size_in_pixels[1]);
}

void SetWindowSizeInPixels(int w, int h) {
    // The requested size is cached even without a window; the next UpdateWindowSizeInPixels
    // replaces it with the real drawable size.
    wnd_size_in_pixels[0] = w;
    wnd_size_in_pixels[1] = h;
    if (sdl3_window == nullptr) return;
    const double density = Density(sdl3_window);
    // SDL takes window units here, so at density 2 a width of 1920 pixels is requested as 960.
    SDL_SetWindowSize(sdl3_window, int(std::lround(w / density)), int(std::lround(h / density)));
}

SDL_Rect FitGameToWindow(double aspect, int w, int h) {
    // Written as a negation so that a NaN aspect also falls back to the whole target.
    if (!(aspect > 0.0) || w <= 0 || h <= 0) return SDL_Rect{0, 0, w, h};
    if (double(w) / double(h) > aspect) {
        // Wider than the picture: bars left and right.
        const int fw = int(std::lround(h * aspect));
        // At 4:3 a 1920 x 1080 target gives a width of 1440 and bars of 240 on each side.
        return SDL_Rect{(w - fw) / 2, 0, fw, h};
    }
    const int fh = int(std::lround(w / aspect));
    return SDL_Rect{0, (h - fh) / 2, w, fh};
}

double GetCurrentGameAspectRatio(int disp_w, int disp_h) {
    if (aspect_mode == LUMO_ASPECT_SQUARE) {
        return disp_h <= 0 ? kDisplayAspect : double(disp_w) / double(disp_h);
    }
    // An empty display range has no shape of its own.
    if (set_disp_horiz <= 0 || set_disp_vert <= 0) return kDisplayAspect;
    const double full_vertical = is_pal ? kFullVerticalPal : kFullVerticalNtsc;
    // A full 256 by 240 range gives exactly 4:3; 224 lines on NTSC give about 1.43, since fewer
    // lines make a wider picture.
    return kDisplayAspect * (set_disp_horiz / kFullHorizontal) / (set_disp_vert / full_vertical);
}

void Lumo_SetTitle(const char* text) {
    if (text == nullptr) return;
    std::strncpy(window_title, text, sizeof window_title - 1);
    // strncpy leaves no terminator when the text fills the buffer.
    window_title[sizeof window_title - 1] = '\0';
    if (sdl3_window != nullptr) SDL_SetWindowTitle(sdl3_window, window_title);
}

void Lumo_VideoGetDisplaySize(int* w, int* h) {
    int pw = 0, ph = 0;
    if (SDL_Window* window = Lumo_GetWindow_SDL3()) SDL_GL_GetDrawableSize(window, &pw, &ph);
    if (w != nullptr) *w = pw;
    if (h != nullptr) *h = ph;
}

void Lumo_GetWindowSizeInPixels(SDL_Window* window, int* w, int* h) {
    int pw = 0, ph = 0;
    if (window != nullptr) SDL_GL_GetDrawableSize(window, &pw, &ph);
    if (w != nullptr) *w = pw;
    if (h != nullptr) *h = ph;
}

void Lumo_VideoSetDrawArea() {}

void ConvertRgb5551ToRgba8888(const uint16_t* src, uint8_t* dst, int pixels) {
    for (int i = 0; i < pixels; ++i) {
        const uint32_t rgba = ConvertRgb5551ToRgba8888(src[i]);
        // Copying bytes puts no alignment demand on dst, which must hold four bytes per pixel.
        std::memcpy(dst + size_t(i) * 4, &rgba, 4);
    }
}

uint8_t* Sdl3Common_ReadRgb24(int x, int y, int w, int h) {
    if (w < 1 || w > kRgb24MaxWidth || x < 0 || x >= VRAM_WIDTH || y < 0 || y >= VRAM_HEIGHT || h < 1) return nullptr;
    // Three bytes a pixel packed in 16-bit words.
    const int words = (3 * w + 1) / 2;
    // Both limits keep the read inside video memory without wrapping, and the sizes within the
    // 16-bit fields of the rectangle below.
    if (x + words > VRAM_WIDTH || h > VRAM_HEIGHT - y) return nullptr;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 3));
    uint16_t* vram = static_cast<uint16_t*>(std::malloc(size_t(words) * size_t(h) * sizeof(uint16_t)));
    if (out == nullptr || vram == nullptr) {
        // Either allocation may have succeeded; free ignores a null pointer.
        std::free(out);
        std::free(vram);
        return nullptr;
    }
    const RECT rect{int16_t(x), int16_t(y), int16_t(words), int16_t(h)};
    Draw_StoreImage(&rect, vram);
    for (int row = 0; row < h; ++row) {
        const uint16_t* src = vram + size_t(row) * size_t(words);
        uint8_t* dst = out + size_t(row) * size_t(w) * 3;
        for (int i = 0; i < 3 * w; ++i) {
            const uint16_t word = src[i / 2];
            // The low byte comes first. With w = 3 a row has 9 bytes in 5 words, and the last
            // word's high byte is dropped because each row starts on a fresh word.
            dst[i] = uint8_t((i & 1) ? word >> 8 : word & 0xFF);
        }
    }
    std::free(vram);
    return out;
}
