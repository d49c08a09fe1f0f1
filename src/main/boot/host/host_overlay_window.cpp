// The overlay in a window of its own, drawn with the platform's 2D renderer:
// used where no game picture lies behind it (the setup window, a modal loop
// before the game's renderer exists). The renderer has no blend mode for
// premultiplied colours, so the surface is laid over the window's clear
// colour here and drawn opaque: the pixels the premultiplied blend would give.
#include <SDL2/SDL.h>

#include <array>
#include <cstring>

#include "boot/host/host_overlay.h"

namespace {

constexpr uint8_t kClear[3] = {12, 14, 18};

// What the clear colour adds to each channel under a pixel of alpha a,
// rounded: clear × (255 - a) / 255.
struct Under {
    std::array<std::array<uint8_t, 3>, 256> add{};
    Under() {
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 3; ++c) add[a][c] = static_cast<uint8_t>((kClear[c] * (255 - a) + 127) / 255);
    }
};

uint8_t Sum(uint8_t over, uint8_t under) {
    const int sum = over + under;
    return static_cast<uint8_t>(sum > 255 ? 255 : sum);
}

// Copies the surface's w x h pixels over the clear colour into `texture`.
bool Composite(SDL_Texture* texture, int w, int h) {
    static const Under kUnder;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return false;
    const OverlaySurface& surface = s_overlaySurface;
    // The surface is sized to the layout; anything beyond a smaller one stays
    // the clear colour.
    const int rows = surface.pixels ? (h < surface.h - 1 ? h : surface.h - 1) : 0;
    const int columns = surface.pixels ? (w < surface.w ? w : surface.w) : 0;
    for (int y = 0; y < h; ++y) {
        uint8_t* out = static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * static_cast<size_t>(pitch);
        const uint8_t* in =
            y < rows ? surface.pixels + static_cast<size_t>(y) * static_cast<size_t>(surface.w) * 4 : nullptr;
        for (int x = 0; x < w; ++x, out += 4) {
            if (in && x < columns) {
                const uint8_t* p = in + static_cast<size_t>(x) * 4;
                const auto& add = kUnder.add[p[3]];
                out[0] = Sum(p[0], add[0]);
                out[1] = Sum(p[1], add[1]);
                out[2] = Sum(p[2], add[2]);
            } else {
                out[0] = kClear[0];
                out[1] = kClear[1];
                out[2] = kClear[2];
            }
            out[3] = 255;
        }
    }
    SDL_UnlockTexture(texture);
    return true;
}

}  // namespace

void Host_PresentOverlaySurface(SDL_Renderer* renderer, SDL_Window*, const OverlayLayout* layout, int painted,
                                SDL_Texture** texture, int* textureW, int* textureH) {
    if (painted && layout->w > 0 && layout->h > 0) {
        if (*texture && (*textureW != layout->w || *textureH != layout->h)) {
            SDL_DestroyTexture(*texture);
            *texture = nullptr;
        }
        if (!*texture) {
            *texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, layout->w,
                                         layout->h);
            *textureW = *texture ? layout->w : 0;
            *textureH = *texture ? layout->h : 0;
            if (*texture) SDL_SetTextureBlendMode(*texture, SDL_BLENDMODE_NONE);
        }
        if (*texture && !Composite(*texture, layout->w, layout->h)) {
            SDL_DestroyTexture(*texture);
            *texture = nullptr;
            *textureW = *textureH = 0;
        }
    }
    SDL_SetRenderDrawColor(renderer, kClear[0], kClear[1], kClear[2], 255);
    SDL_RenderClear(renderer);
    if (*texture) {
        const SDL_Rect at{layout->x, layout->y, *textureW, *textureH};
        SDL_RenderCopy(renderer, *texture, nullptr, &at);
    }
    SDL_RenderPresent(renderer);
}

void Host_OverlayRenderFallback(SDL_Renderer* renderer, SDL_Window* window, const HostOverlayState* state,
                                SDL_Texture** texture, int* textureW, int* textureH) {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    if (w <= 0) w = 640;
    if (h <= 0) h = 600;
    OverlayComputeStateLayout(state, w, h, &s_overlayLayout);
    const OverlayLayout layout = s_overlayLayout;
    int painted = 0;
    if (OverlayFontReady() && OverlaySurfaceResize(layout.w, layout.h)) {
        if (state->prompt) {
            OverlayPaintPrompt(&s_overlaySurface, state, &layout);
        } else if (state->screenshot) {
            OverlayPaintScreenshot(&s_overlaySurface, state, &layout);
        } else {
            OverlayPaint(&layout);
        }
        painted = 1;
    }
    Host_PresentOverlaySurface(renderer, window, &layout, painted, texture, textureW, textureH);
}
