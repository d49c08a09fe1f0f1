// The overlay UI presenter on GL: one program, one texture holding the last
// picture shown (its reserved row included), one sampler and one 12-vertex
// buffer. At every present, after the host shell's overlay, it draws a
// full-window darkening of the game and the picture over it, both blended as
// premultiplied "over".
#define LUMO_LOG_FILE "mods/host/ui/vn_ui_gpu"

#include "vn_ui_gpu.h"

#include <string>

#include "lumo/log.h"
#include "platform/overlay.h"
#include "platform/render/overlay_gpu.h"
#include "vn_ui_gl_quads.h"
#include "vn_ui_gpu_testing.h"

namespace {

SDL_Window* s_window;
SDL_GLContext s_context;
VnGlQuads s_quads{0, -1, -1, -1, 0, 0, 0, 0, 0, 0};
int s_visible;
int s_win_w;
int s_win_h;
LumoOverlayInitCB s_prev_init;
LumoOverlayRenderCB s_prev_render;
LumoOverlayDestroyCB s_prev_destroy;
bool s_installed;

void vn_release() {
    if (s_context != nullptr)
        vn_gl_quads_release(&s_quads);
    else
        vn_gl_quads_forget(&s_quads);
}

// The pipeline, or the log line and false.
bool vn_pipeline_logged() {
    std::string error;
    if (vn_gl_quads_pipeline(&s_quads, &error)) return true;
    LUMO_LOGE("Native GPU mod overlay unavailable: %s", error.c_str());
    return false;
}

void vn_init(SDL_Window* window, SDL_GLContext context) {
    if (s_prev_init != nullptr) s_prev_init(window, context);
    if (s_context != nullptr && context != s_context) vn_gl_quads_forget(&s_quads);
    s_window = window;
    s_context = context;
    if (window != nullptr) Lumo_SetTitle("Vorlane Nyra (Mods) - F1: Mods");
}

void vn_destroy() {
    if (s_prev_destroy != nullptr) s_prev_destroy();
    vn_release();
    s_window = nullptr;
    s_context = nullptr;
    s_visible = 0;
}

void vn_render(int width, int height) {
    if (s_prev_render != nullptr) s_prev_render(width, height);
    if (!s_visible || s_quads.program == 0 || s_quads.texture == 0 || s_quads.vertices == 0 || s_win_w <= 0 ||
        s_win_h <= 0)
        return;
    vn_gl_quads_draw(&s_quads, height, s_win_w, s_win_h);
}

}  // namespace

void vn_ui_gpu_install() {
    s_installed = true;
    // Installed after start-up, the setter calls vn_init at once; the
    // callback it replaces has had its own start-up call already.
    s_prev_init = Lumo_OverlayInit_SDL3GPU(vn_init);
    s_prev_render = Lumo_OverlayRender_SDL3GPU(vn_render);
    s_prev_destroy = Lumo_OverlayDestroyCB(vn_destroy);
}

int vn_ui_gpu_ready() {
    if (s_window == nullptr || s_context == nullptr) return 0;
    return vn_pipeline_logged() ? 1 : 0;
}

int vn_ui_gpu_window_size(int* w, int* h) {
    int pw = 0, ph = 0;
    Lumo_GetWindowSizeInPixels(s_window, &pw, &ph);
    if (w != nullptr) *w = pw;
    if (h != nullptr) *h = ph;
    return pw > 0 && ph > 0 ? 1 : 0;
}

int vn_ui_gpu_show(const VnSurface* surface, int x, int y, float dim) {
    if (s_window == nullptr || s_context == nullptr) return 0;
    if (!vn_pipeline_logged()) return 0;
    if (surface == nullptr || surface->pixels == nullptr) return 0;
    // The backdrop samples at 0.5 / w: a surface without width has no
    // reserved texel to sample.
    if (surface->w <= 0 || surface->h < 0) return 0;
    int win_w = 0, win_h = 0;
    if (!vn_ui_gpu_window_size(&win_w, &win_h)) return 0;

    if (!vn_gl_quads_upload(&s_quads, surface->pixels, surface->w, surface->h, x, y, win_w, win_h, dim)) return 0;
    s_win_w = win_w;
    s_win_h = win_h;
    s_visible = 1;
    return 1;
}

void vn_ui_gpu_hide() { s_visible = 0; }

void vn_ui_gpu_uninstall_for_test() {
    if (!s_installed) return;
    vn_release();
    // Put back only what is still the presenter's own.
    if (OverlayGpuInitCallback() == vn_init) Lumo_OverlayInit_SDL3GPU(s_prev_init);
    if (OverlayGpuRenderCallback() == vn_render) Lumo_OverlayRender_SDL3GPU(s_prev_render);
    LumoOverlayDestroyCB destroy = Lumo_OverlayDestroyCB(nullptr);
    Lumo_OverlayDestroyCB(destroy == vn_destroy ? s_prev_destroy : destroy);
    s_window = nullptr;
    s_context = nullptr;
    s_prev_init = nullptr;
    s_prev_render = nullptr;
    s_prev_destroy = nullptr;
    s_visible = 0;
    s_win_w = s_win_h = 0;
    s_installed = false;
}
