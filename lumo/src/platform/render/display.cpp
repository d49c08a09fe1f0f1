// The display commands: what rectangle of video memory the television shows,
// how wide and tall, in which colour depth and video standard. The window
// follows the first display change (it is shown then, at 1280 x 960 physical
// pixels) and pacing follows the video standard's blank rate.
//
// The display state itself lives with presentation (present.cpp), which reads
// it every frame; only what the commands alone use lives here.
#define LUMO_LOG_FILE "lumo/src/platform/render/display"

#include "lumo/log.h"
#include "platform/host_frame.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/software_rasterizer.h"
#include "platform/render/widescreen.h"

namespace {

constexpr int kFirstWindowWidth = 1280;
constexpr int kFirstWindowHeight = 960;

// What was last applied to the window: -1 makes the first change apply.
Posi cur_display_size = {-1, -1};
int cur_disp_horiz = -1;
int cur_disp_vert = -1;

bool WindowVisible() { return (SDL_GetWindowFlags(sdl3_window) & SDL_WINDOW_SHOWN) != 0; }

// The width of display mode `mode` in pixels: the 368 bit wins over the
// two-bit field.
int ModeWidth(const DisplayMode& mode) {
    static constexpr int kWidths[4] = {256, 320, 512, 640};
    return mode.horizontal_resolution_368 ? 368 : kWidths[mode.horizontal_resolution];
}

void SetRate(double rate) {
    const bool changed = rate != target_frame_rate;
    target_frame_rate = rate;
    target_frame_time_us = 1000000.0 / rate;
    drift_compensation = 0.0;
    last_frame_time = Pacing_Now();
    // Headless runs store the rate at every mode set (the game sets its mode
    // every frame); the pacing choice, and its log line, only follow a new
    // rate.
    if (changed) ConfigureVSync(rate);
}

}  // namespace

// Applies the display size and ranges to the window. The window is sized and
// shown once, at the first change; later changes never resize it, so a size
// the player chose stays.
void ApplyDisplayPendingChanges() {
    if (!is_platform_initialized) InitPlatform();
    if (sdl3_window == nullptr || !is_platform_init_successful || gpu_failed) return;
    ApplyPendingInternalRes();
    const bool size_changed = display_size.x != cur_display_size.x || display_size.y != cur_display_size.y;
    if (size_changed || (!hidden_gpu_renderer && !WindowVisible())) {
        if (!hidden_gpu_renderer && !WindowVisible()) {
            SetWindowSizeInPixels(kFirstWindowWidth, kFirstWindowHeight);
            cur_display_size = display_size;
            SDL_ShowWindow(sdl3_window);
        } else {
            cur_display_size = display_size;
        }
    }
    cur_disp_horiz = set_disp_horiz;
    cur_disp_vert = set_disp_vert;
}

void Draw_DisplayEnable(int enabled) {
    DrawHeadless();
    disp_on = enabled != 0;
    if (disp_on) ApplyDisplayPendingChanges();
}

void Draw_DisplayHorizontalRange(int x1, int x2) {
    DrawHeadless();
    set_disp_horiz = (x2 - x1) / 10;
    ApplyDisplayPendingChanges();
}

void Draw_DisplayVerticalRange(int y1, int y2) {
    const bool headless = DrawHeadless();
    const int lines = y2 - y1;
    if (headless && lines != set_disp_vert) SoftwareRasterizer_Reject2x();
    set_disp_vert = lines;
    display_size.y = (display_double_height ? 2 : 1) * lines;
    if (!headless) ApplyDisplayPendingChanges();
}

void Draw_SetDisplayMode(DisplayMode mode) {
    const bool headless = DrawHeadless();
    if (headless) SoftwareRasterizer_Reject2x();
    display_rgb24 = mode.rgb24 != 0;
    if (mode.reversed) LUMO_LOGW("reverse mode not supported");
    is_pal = mode.pal != 0;
    display_size.x = ModeWidth(mode);
    display_double_height = mode.vertical_resolution != 0;
    display_size.y = (display_double_height ? 2 : 1) * set_disp_vert;

    const double rate = is_pal ? 50.0 : 59.94;
    if (!headless) {
        ApplyDisplayPendingChanges();
        if (rate == target_frame_rate) return;
    }
    SetRate(rate);
}

void Draw_DisplayArea(int x, int y) {
    const bool headless = DrawHeadless();
    if (headless && (x != display_area.x || y != display_area.y)) SoftwareRasterizer_Reject2x();
    if (y != display_area.y) {
        // The buffer at the old row is no longer shown: its picture record
        // would describe whatever is drawn there next.
        for (WidescreenPicture& picture : ws_picture)
            if (picture.y == display_area.y) picture.y = -1;
    }
    display_area.x = x;
    display_area.y = y;
    if (headless) return;
    Draw_FlushBuffer();
    ApplyDisplayPendingChanges();
}
