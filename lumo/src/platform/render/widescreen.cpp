// Widescreen: the state the game and the host switch, the picture records the
// game publishes after each frame, and the present-time view that stretches
// the squeezed field layer back to 16:9.
//
// The field layer is drawn into the display area squeezed by 0.75 around a
// pivot, so the display area's columns hold a view 4/3 as wide. The pivot is
// chosen so that the view centre (display centre + the picture's shift) lands
// on the display centre; the present then shows that view with its sides
// taken from the game's wider background, and black where the background
// ends.
#include "platform/render/widescreen.h"

#include <algorithm>
#include <cmath>

#include "platform/host_frame.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/interp.h"
#include "platform/render/video_settings.h"

bool widescreen = false;
bool ws_centred = false;
bool ws_field = false;
WidescreenPicture ws_picture[2] = {{-1, 0, 0, 0, false, false, 0.0f, 0.0f, 0},
                                   {-1, 0, 0, 0, false, false, 0.0f, 0.0f, 0}};

GpuTexture ws_capture;
int ws_capture_width = 0;
int ws_capture_height = 0;
bool ws_capture_active = false;
// The in-between frame's averaged sub-pixel shift and picture bounds per
// record, written with each published picture.
float ws_mid_ex[2] = {0.0f, 0.0f};
float ws_mid_ey[2] = {0.0f, 0.0f};
float ws_mid_left[2] = {0.0f, 0.0f};
float ws_mid_right[2] = {0.0f, 0.0f};

namespace {

constexpr double kSqueeze = 0.75;

void ForgetPictures() {
    for (WidescreenPicture& p : ws_picture) p.y = -1;
}

bool Known(int picture) { return picture >= 0 && picture < 2 && ws_picture[picture].y >= 0; }

}  // namespace

WidescreenGeometry WidescreenGeometryOf(int width, double aspect) {
    WidescreenGeometry g{};
    const double w = double(width);
    // The view is 16:9 of the picture's height, but never wider than what
    // the squeezed display area can hold.
    double wide = w / kSqueeze;
    if (aspect > 0.0) wide = std::min(16.0 / 9.0 * w / aspect, wide);
    g.half = int(std::floor(wide / 2.0));
    g.centre = w / 2.0;
    g.margin = std::max(double(g.half) - g.centre, 0.0);
    return g;
}

// ------------------------------------------------------------- settings --

int Lumo_VideoSetWidescreen(int enabled) {
    const bool on = enabled != 0;
    if (on == widescreen) return 0;
    Draw_FlushBuffer();
    ForgetPictures();
    widescreen = on;
    ws_centred = false;
    if (!on && gl_context != nullptr) {
        // Neither the integer upscale nor the capture target is used without
        // widescreen; their memory goes back at once.
        ReleaseGpuTexture(prescale_display);
        prescale_width = prescale_height = 0;
        ReleaseGpuTexture(ws_capture);
        ws_capture_width = ws_capture_height = 0;
    }
    return 0;
}

int Lumo_VideoGetWidescreen() { return widescreen ? 1 : 0; }

// Both modes change how the batch is drawn, so what was batched before the
// command is drawn first with the old treatment.
int Lumo_VideoSetWidescreenCentred(int enabled) {
    const bool on = enabled != 0;
    if (on != ws_centred) {
        Draw_FlushBuffer();
        ws_centred = on;
    }
    return on ? 1 : 0;
}

int Lumo_VideoSetWidescreenField(int enabled) {
    const bool on = enabled != 0;
    if (on != ws_field) {
        Draw_FlushBuffer();
        ws_field = on;
    }
    return on ? 1 : 0;
}

// ------------------------------------------------------ picture records --

void Lumo_VideoSetWidescreenPicture(int buffer_y, int left, int right) {
    SetWidescreenPicture(buffer_y, left, right, false, 0.0f, 0.0f, 0);
}

void Lumo_VideoSetWidescreenPictureShifted(int buffer_y, int left, int right, float dx, float dy, int camera_x) {
    SetWidescreenPicture(buffer_y, left, right, true, dx, dy, camera_x);
}

int Lumo_VideoGetWidescreenPicture(int index, int* buffer_y, int* left, int* right) {
    if (index < 0 || index > 1) return -1;
    const WidescreenPicture& p = ws_picture[index];
    if (buffer_y) *buffer_y = p.y;
    if (left) *left = p.left;
    if (right) *right = p.right;
    return 0;
}

void SetWidescreenPicture(int buffer_y, int left, int right, bool field, float dx, float dy, int camera_x) {
    // The buffer's own record, else a free one, else a third buffer row
    // takes record 0 and the stale record 1 goes.
    int slot = -1;
    for (int i = 0; i < 2 && slot < 0; i++)
        if (ws_picture[i].y == buffer_y) slot = i;
    for (int i = 0; i < 2 && slot < 0; i++)
        if (ws_picture[i].y < 0) slot = i;
    if (slot < 0) {
        ws_picture[1].y = -1;
        slot = 0;
    }
    const int other = 1 - slot;

    Draw_FlushBuffer();
    ws_centred = false;
    ws_field = false;

    const WidescreenGeometry g =
        WidescreenGeometryOf(display_size.x, GetCurrentGameAspectRatio(display_size.x, display_size.y));
    const double half = g.half, centre = g.centre, b = g.margin;
    const double sx = std::clamp(double(dx), -2.0, 2.0);
    const double sy = std::clamp(double(dy), -2.0, 2.0);

    WidescreenPicture& p = ws_picture[slot];
    double s = 0.0, exact = 0.0;
    p.ends_move = false;
    if (left < right && double(right - left) >= 2.0 * half) {
        // Keep the view inside the picture: push it away from the side that
        // would show beyond the picture's edge.
        double h = 0.0;
        if (left > centre - half) {
            h = std::ceil(left - (centre - half));
        } else if (centre + half > right) {
            h = std::floor(right - (centre + half));
        }
        s = std::clamp(h, -b, b);
        double t = 0.0;
        if (centre - half < left + sx) {
            t = (left + sx) - (centre - half);
        } else if (centre + half > right + sx) {
            t = (right + sx) - (centre + half);
        }
        exact = std::clamp(t, -b, b);
        p.ends_move = true;
    }
    p.y = buffer_y;
    p.left = left;
    p.right = right;
    p.shift = int(s);
    p.field = field;
    p.camera_x = camera_x;
    p.ex = field ? float(sx - (exact - s)) : 0.0f;
    p.ey = field ? float(sy) : 0.0f;

    // The in-between frame sits halfway between the previous buffer's record
    // and this one (this one alone when the other is of another kind).
    const int prev = (ws_picture[other].y >= 0 && ws_picture[other].field == field) ? other : slot;
    const WidescreenPicture& q = ws_picture[prev];
    const float n = float(internal_res > 0 ? internal_res : 1);
    float qx = 0, qy = 0, px = 0, py = 0;
    WidescreenFieldStep(slot, n, &qx, &qy);
    WidescreenFieldStep(prev, n, &px, &py);
    ws_mid_qx[slot] = (qx + px) / 2.0f;
    ws_mid_qy[slot] = (qy + py) / 2.0f;
    ws_mid_shift[slot] = float(q.shift + p.shift) / 2.0f;
    ws_mid_ex[slot] = (q.ex + p.ex) / 2.0f;
    ws_mid_ey[slot] = (q.ey + p.ey) / 2.0f;
    ws_mid_left[slot] = float(q.left + p.left) / 2.0f;
    ws_mid_right[slot] = float(q.right + p.right) / 2.0f;
}

void WidescreenFieldStep(int picture, float n, float* qx, float* qy) {
    float x = 0.0f, y = 0.0f;
    if (Known(picture) && ws_picture[picture].field) {
        const WidescreenPicture& p = ws_picture[picture];
        const double scale = n > 0.0f ? double(n) : 1.0;
        // Snapped to the squeezed target's texel grid, counted from the
        // camera so that the grid stays put while the camera scrolls.
        const double g = kSqueeze * scale;
        const double o = double(p.shift) + double(p.camera_x);
        x = float(std::round((double(p.ex) - o) * g) / g + o);
        y = float(std::round(double(p.ey) * scale) / scale);
    }
    if (qx) *qx = x;
    if (qy) *qy = y;
}

int WidescreenPictureAt(int row) {
    for (int i = 0; i < 2; i++) {
        const WidescreenPicture& p = ws_picture[i];
        if (p.y >= 0 && row >= p.y && row < p.y + display_size.y) return i;
    }
    return -1;
}

bool WidescreenDraw() {
    if (!widescreen || display_rgb24 || display_size.x <= 0 || display_size.y <= 0) return false;
    if (draw_area_start.x < display_area.x || draw_area_end.x >= display_area.x + display_size.x) return false;
    return draw_area_start.y >= 0 && draw_area_end.y <= 2 * display_size.y - 1;
}

// ------------------------------------------------------ present-time view --

bool WidescreenPresentView(const GpuTexture& source, SDL_Rect region, unsigned n, int target_w, int target_h,
                           double aspect, WidescreenView* view) {
    if (view == nullptr || !source || region.w <= 0 || region.h <= 0 || display_size.x <= 0) return false;
    const double w = double(display_size.x);
    const double tw = region.w, th = region.h;
    const double nn = n > 0 ? double(n) : 1.0;
    const WidescreenGeometry geo = WidescreenGeometryOf(display_size.x, aspect);
    if (geo.half <= 0) return false;
    const double half = geo.half, centre = geo.centre;

    // 1-2. The shown buffer's record: its shift, its sub-pixel remainders and
    // its bounds.
    const bool mid = interp_present_mid;
    const int row = mid ? interp_next_y : display_area.y;
    int picture = -1;
    for (int i = 0; i < 2 && picture < 0; i++)
        if (ws_picture[i].y >= 0 && ws_picture[i].y == row) picture = i;
    double s = 0.0, pivot = w / 2.0, r = 0.0, e = 0.0, bound = 0.0;
    bool bounded = false;
    double bound_left = 0.0, bound_right = 0.0;
    if (picture >= 0) {
        const WidescreenPicture& p = ws_picture[picture];
        s = mid ? double(ws_mid_shift[picture]) : double(p.shift);
        pivot = w / 2.0 - 3.0 * s;
        if (p.field) {
            float qx = 0, qy = 0;
            double ex = p.ex, ey = p.ey;
            if (mid) {
                qx = ws_mid_qx[picture];
                qy = ws_mid_qy[picture];
                ex = ws_mid_ex[picture];
                ey = ws_mid_ey[picture];
            } else {
                WidescreenFieldStep(picture, float(nn), &qx, &qy);
            }
            r = ey - qy;
            e = ex - qx;
            bound = p.ends_move ? ex : 0.0;
        }
        if (p.left < p.right) {
            bounded = true;
            bound_left = (mid ? double(ws_mid_left[picture]) : double(p.left)) + bound;
            bound_right = (mid ? double(ws_mid_right[picture]) : double(p.right)) + bound;
        }
    }

    // 3-4. What the display area holds around the view centre, cut to the
    // picture, and the part of the view that shows it.
    const double S = centre + s;
    double avail_left = S - centre / kSqueeze, avail_right = S + centre / kSqueeze;
    if (bounded) {
        avail_left = std::max(avail_left, bound_left);
        avail_right = std::min(avail_right, bound_right);
    }
    const double vl = S - half;
    const double sl = std::max(vl, avail_left);
    const double sr = std::max(sl, std::min(S + half, avail_right));

    // 5-7. Source columns through the squeeze; the destination is the 16:9
    // frame with the uncovered sides left black.
    auto column = [&](double x) { return ((x - e - pivot) * kSqueeze + pivot) / w * tw; };
    const double ul = column(sl), ur = column(sr);
    SDL_Rect dest = FitGameToWindow(16.0 / 9.0, target_w, target_h);
    const int da = int(std::lround((sl - vl) / (2.0 * half) * dest.w));
    const int db = int(std::lround((sr - vl) / (2.0 * half) * dest.w));
    double X0 = 0.0, X1 = tw;
    if (ur > ul && da < db) {
        X0 = std::clamp(ul, 0.0, tw);
        X1 = std::clamp(ur, X0, tw);
        dest.x += da;
        dest.w = db - da;
    }

    // 8. Rows: one texel row dropped at each end so the vertical sub-pixel
    // remainder never pulls in an edge.
    const double Y0 = std::clamp(1.0 - nn * r, 0.0, th);
    const double Y1 = std::clamp(th - 1.0 - nn * r, Y0, th);

    // 9-11. A LINEAR stretch of a small picture blurs; an integer NEAREST
    // upscale first keeps the texels crisp and leaves LINEAR only the
    // fraction.
    const double per_view = kSqueeze * 2.0 * half / w * tw;
    int kx = int(std::ceil(double(dest.w) / per_view - 0.001));
    kx = std::max(kx, 1);
    int ky = region.h > 2 ? (dest.h + region.h - 3) / (region.h - 2) : 1;
    ky = std::max(ky, 1);

    view->source = &source;
    bool prescaled = false;
    if (kx > 1 || ky > 1) {
        const int want_w = region.w * kx, want_h = region.h * ky;
        if (!prescale_display || prescale_width != want_w || prescale_height != want_h) {
            ReleaseGpuTexture(prescale_display);
            prescale_width = prescale_height = 0;
            if (CreateGpuTexture(prescale_display, want_w, want_h)) {
                prescale_width = want_w;
                prescale_height = want_h;
            }
        }
        if (prescale_display) {
            const int fx0 = int(std::floor(X0)), fx1 = int(std::ceil(X1));
            const int fy0 = int(std::floor(Y0)), fy1 = int(std::ceil(Y1));
            const int span_w = std::max(fx1 - fx0, 1) * kx, span_h = std::max(fy1 - fy0, 1) * ky;
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, source.framebuffer);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, prescale_display.framebuffer);
            glBlitFramebuffer(region.x + fx0, region.y + fy0, region.x + fx0 + span_w / kx,
                              region.y + fy0 + span_h / ky, 0, 0, span_w, span_h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            int x = int(std::lround((X0 - fx0) * kx));
            int y = int(std::lround((Y0 - fy0) * ky));
            x = std::clamp(x, 0, span_w - 1);
            y = std::clamp(y, 0, span_h - 1);
            const int sw = std::clamp(int(std::lround((X1 - X0) * kx)), 1, span_w - x);
            const int sh = std::clamp(int(std::lround((Y1 - Y0) * ky)), 1, span_h - y);
            view->source = &prescale_display;
            view->region = SDL_Rect{x, y, sw, sh};
            prescaled = true;
        }
    }
    if (!prescaled) {
        int sw = int(std::lround(X1 - X0));
        int sh = int(std::lround(Y1 - Y0));
        if (sw < 2) sw = 1;
        if (sh < 2) sh = 1;
        view->region = SDL_Rect{region.x + int(std::lround(X0)), region.y + int(std::lround(Y0)), sw, sh};
    }
    view->dest = dest;
    return true;
}
