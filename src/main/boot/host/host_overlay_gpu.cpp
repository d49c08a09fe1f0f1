// The overlay over the game on GL: the renderer's hooks keep the context, and
// each pass of a modal loop lays the panel out, repaints it when needed and
// uploads it; every present then draws the darkened game and the panel.
#define LUMO_LOG_FILE "boot/host/host_overlay_gpu"

#include <cstdlib>
#include <string>

#include "boot/host/host_overlay.h"
#include "host/ui/vn_ui_gl_quads.h"
#include "lumo/log.h"

OverlayLayout s_overlayLayout;
LumoOverlayInitCB s_prevOverlayInit;
LumoOverlayRenderCB s_prevOverlayRender;
LumoOverlayDestroyCB s_prevOverlayDestroy;

namespace {

// The game behind the overlay shows at 38 %.
constexpr float kDim = 0.62f;

SDL_Window* s_overlayWindow;
SDL_GLContext s_overlayContext;
VnGlQuads s_overlayQuads{0, -1, -1, -1, 0, 0, 0, 0, 0, 0};
// Window size in pixels at the last refresh, and the layout size then.
int s_overlayWindowW;
int s_overlayWindowH;
int s_overlayLayoutW;
int s_overlayLayoutH;

// Deletes the objects while their context is the current one, and forgets
// them and the sizes they were made for in any case: the objects of a
// context that is gone went with it, and their names may belong to something
// else in the current one.
void Host_OverlayReleaseGpuResources() {
    if (s_overlayContext != nullptr && SDL_GL_GetCurrentContext() == s_overlayContext)
        vn_gl_quads_release(&s_overlayQuads);
    else
        vn_gl_quads_forget(&s_overlayQuads);
    s_overlayWindowW = s_overlayWindowH = 0;
    s_overlayLayoutW = s_overlayLayoutH = 0;
}

void PaintMode() {
    if (s_overlayState.prompt)
        OverlayPaintPrompt(&s_overlaySurface, &s_overlayState, &s_overlayLayout);
    else if (s_overlayState.screenshot)
        OverlayPaintScreenshot(&s_overlaySurface, &s_overlayState, &s_overlayLayout);
    else
        OverlayPaint(&s_overlayLayout);
}

}  // namespace

void Host_OverlayInitGPU(SDL_Window* window, SDL_GLContext context) {
    if (s_prevOverlayInit != nullptr) s_prevOverlayInit(window, context);
    if (context != s_overlayContext) Host_OverlayReleaseGpuResources();
    s_overlayWindow = window;
    s_overlayContext = context;
}

void Host_OverlayRenderGPU(int width, int height) {
    if (s_prevOverlayRender != nullptr) s_prevOverlayRender(width, height);
    if (!s_overlayState.lumo_open || s_overlayQuads.program == 0 || s_overlayQuads.texture == 0 ||
        s_overlayQuads.vertices == 0 || s_overlayWindowW <= 0 || s_overlayWindowH <= 0)
        return;
    vn_gl_quads_draw(&s_overlayQuads, height, s_overlayWindowW, s_overlayWindowH);
}

void Host_OverlayDestroyGPU() {
    if (s_prevOverlayDestroy != nullptr) s_prevOverlayDestroy();
    Host_OverlayReleaseGpuResources();
    std::free(s_overlaySurface.pixels);
    s_overlaySurface = OverlaySurface{nullptr, 0, 0};
    s_overlayWindow = nullptr;
    s_overlayContext = nullptr;
}

SDL_GLContext Host_OverlayContext() { return s_overlayContext; }

void Host_OverlayRefreshGPU(SDL_Window* window, SDL_GLContext context) {
    int w = 0, h = 0;
    Lumo_GetWindowSizeInPixels(window, &w, &h);
    if (w <= 0 || h <= 0) return;
    if (!OverlayFontReady()) return;

    OverlayLayout layout{};
    OverlayComputeStateLayout(&s_overlayState, w, h, &layout);
    if (w == s_overlayWindowW && h == s_overlayWindowH && layout.w == s_overlayLayoutW &&
        layout.h == s_overlayLayoutH) {
        s_overlayLayout.x = layout.x;
        s_overlayLayout.y = layout.y;
        s_overlayLayout.scale = layout.scale;
        if (!s_overlayState.dirty) return;
    } else {
        s_overlayWindowW = w;
        s_overlayWindowH = h;
        s_overlayLayoutW = layout.w;
        s_overlayLayoutH = layout.h;
        s_overlayLayout = layout;
        s_overlayState.dirty = 1;
    }

    if (!OverlaySurfaceResize(s_overlayLayout.w, s_overlayLayout.h)) return;
    PaintMode();

    if (context != s_overlayContext) {
        Host_OverlayReleaseGpuResources();
        s_overlayContext = context;
        s_overlayWindow = window;
        // Forgotten with the old objects; the surface was sized for them.
        s_overlayWindowW = w;
        s_overlayWindowH = h;
        s_overlayLayoutW = layout.w;
        s_overlayLayoutH = layout.h;
    }
    std::string error;
    if (!vn_gl_quads_pipeline(&s_overlayQuads, &error)) {
        LUMO_LOGE("Overlay unavailable: %s", error.c_str());
        return;
    }
    if (vn_gl_quads_upload(&s_overlayQuads, s_overlaySurface.pixels, s_overlaySurface.w, s_overlaySurface.h - 1,
                           s_overlayLayout.x, s_overlayLayout.y, w, h, kDim))
        s_overlayState.dirty = 0;
}
