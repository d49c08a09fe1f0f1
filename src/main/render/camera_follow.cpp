// The camera following a world point with smoothing, its exact (sub-pixel)
// track for the renderer, the scripted scrolls and the geometry unit's screen
// offset for drawing the actors.
#include <cmath>
#include <cstdint>

#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "render/camera.h"
#include "render/camera_view.h"
#include "render/render.h"

namespace {

constexpr int32_t kStateMask = 0x07;
constexpr int32_t kModeMask = 0x0F;  // the state and the eased bit
constexpr int32_t kEased = 0x08;
constexpr int32_t kCameraActive = 0x40;
constexpr int32_t kViewChanged = 0x80;

constexpr int32_t kStateStarting = 1;  // scripted scroll, first step to come
constexpr int32_t kStateRunning = 2;   // scripted scroll
constexpr int32_t kStateToPoint = 3;   // scroll to a world point
constexpr int32_t kStateHeld = 4;      // scripted scroll ended, follow held

constexpr int32_t kScrollModeEased = 8;
constexpr int32_t kDefaultFrames = -1;  // a scroll to a point over 30 frames
constexpr int32_t kDefaultFrameCount = 30;

constexpr int32_t kScreenCentreX = 160, kScreenCentreY = 112;
constexpr double kExactSlack = 2.0;  // pixels the exact point may differ by
constexpr double kSubpixelLimit = 2.0;

constexpr int32_t kErrScrollInactive = -19;
constexpr int32_t kErrStepInactive = -20;
constexpr int32_t kErrPointInactive = -21;
constexpr int32_t kErrScrolling = -23;
constexpr int32_t kErrFollowInactive = -24;

CameraExactTrack s_ExactCamera;

int32_t Clamp(int32_t v, int32_t low, int32_t high) {
    if (v < low) return low;
    if (v > high) return high;
    return v;
}

double ClampExact(double v, double low, double high) {
    if (v < low) return low;
    if (v > high) return high;
    return v;
}

bool Active() { return (g_GeomScroll.flags & kCameraActive) != 0; }

// The exact screen point of a 16.16 world point under the current view; the
// integer point (sx, sy) when the point is not in front of the camera or the
// two differ by more than the slack (the unit saturated or its division
// strayed), so that the exact track never leaves the integer one.
void ExactPoint(const int32_t* focus, int32_t sx, int32_t sy, double* ex, double* ey) {
    const GeomScrollCoordinates& c = g_GeomScroll.position;
    const auto* view = reinterpret_cast<const MATRIX*>(c.matrixWords);
    const double p[3] = {focus[0] / 65536.0, focus[1] / 65536.0, focus[2] / 65536.0};
    double v[3];
    for (int i = 0; i < 3; ++i) {
        const double turned = double(view->m[i][0]) * p[0] + double(view->m[i][1]) * p[1] + double(view->m[i][2]) * p[2];
        v[i] = turned / 4096.0 + double(view->t[i]);
    }
    *ex = sx;
    *ey = sy;
    if (v[2] < 1.0) return;
    const double h = *c.projectionDistance;
    const double x = v[0] * h / v[2] + kScreenCentreX;
    const double y = v[1] * h / v[2] + kScreenCentreY;
    if (std::fabs(x - sx) <= kExactSlack && std::fabs(y - sy) <= kExactSlack) {
        *ex = x;
        *ey = y;
    }
}

// Where a scroll from `start` to `target` is after step t of n (n >= 1):
// linear, or eased along half a cosine wave (rcos from half a turn to a full
// turn), truncating toward zero.
int32_t Along(int32_t start, int32_t target, int32_t t, int32_t n, bool eased) {
    const int64_t d = int64_t(target) - start;
    if (!eased) return static_cast<int32_t>(start + d * t / n);
    const int64_t c = rcos(static_cast<int32_t>(int64_t(t) * 2048 / n + 2048));
    return static_cast<int32_t>(start + d * (c + 4096) / 8192);
}

// The screen offset that shows scroll position (x, y) of the current view.
void ScreenOffsetFor(int32_t x, int32_t y, int32_t half_width, int32_t half_height) {
    GeomScrollCoordinates& c = g_GeomScroll.position;
    c.screenOffsetX = static_cast<uint16_t>(half_width - x + kScreenCentreX);
    c.screenOffsetY = static_cast<uint16_t>(half_height - y + kScreenCentreY);
}

}  // namespace

namespace camera_view {

void HalfSize(int32_t* half_width, int32_t* half_height) {
    CameraViewport view;
    if (!Read(g_GeomScroll.position.groupSelect, &view)) {
        *half_width = *half_height = 0;
        return;
    }
    *half_width = view.width / 2;
    *half_height = view.height / 2;
}

void Project(int32_t x, int32_t y, int32_t z, int32_t* sx, int32_t* sy) {
    const GeomScrollCoordinates& c = g_GeomScroll.position;
    const auto* view = reinterpret_cast<const MATRIX*>(c.matrixWords);
    SetGeomOffset(kScreenCentreX, kScreenCentreY);
    SetRotMatrix(view);
    SetTransMatrix(view);
    SetGeomScreen(*c.projectionDistance);
    const SVECTOR v{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), 0};
    int32_t sxy, depth_cue, flag;
    RotTransPers(&v, &sxy, &depth_cue, &flag);
    *sx = static_cast<int16_t>(sxy);
    *sy = static_cast<int16_t>(sxy >> 16);
}

}  // namespace camera_view

CameraExactTrack Render_GetExactCameraForTest() { return s_ExactCamera; }

int32_t Render_SetViewport(const int32_t* focus) {
    GeomScrollCoordinates& c = g_GeomScroll.position;
    if (g_GeomScroll.flags & kStateMask) return kErrScrolling;
    if (!Active()) return kErrFollowInactive;
    CameraExactTrack& e = s_ExactCamera;

    int32_t sx, sy;
    camera_view::Project(focus[0] >> 16, focus[1] >> 16, focus[2] >> 16, &sx, &sy);
    double ex, ey;
    ExactPoint(focus, sx, sy, &ex, &ey);

    // The previous point: none right after a cut, so the camera jumps.
    int32_t previous_x = sx, previous_y = sy;
    double previous_ex = ex, previous_ey = ey;
    if (!(g_GeomScroll.flags & kViewChanged)) {
        previous_x = c.cameraOffsetX;
        previous_y = c.cameraOffsetY;
        // The exact track goes on from its own last point only while it
        // belongs to the integer one.
        if (e.tracking && e.game_x == c.cameraOffsetX && e.game_y == c.cameraOffsetY) {
            previous_ex = e.offset_x;
            previous_ey = e.offset_y;
        } else {
            previous_ex = previous_x;
            previous_ey = previous_y;
        }
    }
    const int32_t ax = (previous_x + sx) / 2, ay = (previous_y + sy) / 2;
    const double exact_x = (previous_ex + ex) / 2, exact_y = (previous_ey + ey) / 2;

    int32_t half_width, half_height;
    camera_view::HalfSize(&half_width, &half_height);
    const int32_t px = ax + half_width - kScreenCentreX, py = ay + half_height - kScreenCentreY;
    const int32_t x = Clamp(px, c.boundsMinX, c.boundsMaxX);
    const int32_t y = Clamp(py, c.boundsMinY, c.boundsMaxY);

    e.target_x = ClampExact(double(half_width - kScreenCentreX) + exact_x, c.boundsMinX, c.boundsMaxX);
    e.target_y = ClampExact(double(half_height - kScreenCentreY) + exact_y, c.boundsMinY, c.boundsMaxY);
    e.position_x = static_cast<int16_t>(x);
    e.position_y = static_cast<int16_t>(y);
    e.offset_x = exact_x;
    e.offset_y = exact_y;
    e.tracking = 1;
    e.fresh = 1;

    // Inside the bounds the screen offset comes to (320 - ax, 224 - ay): the
    // background moves under the followed point; at a bound the background
    // stops and the offset moves instead.
    c.x = static_cast<int16_t>(x);
    c.y = static_cast<int16_t>(y);
    ScreenOffsetFor(x, y, half_width, half_height);
    c.cameraOffsetX = static_cast<int16_t>(ax);
    c.cameraOffsetY = static_cast<int16_t>(ay);
    e.game_x = static_cast<int16_t>(ax);
    e.game_y = static_cast<int16_t>(ay);
    e.screen_x = c.screenOffsetX;
    e.screen_y = c.screenOffsetY;
    return 0;
}

int32_t Render_GetCameraSubpixel(float* dx, float* dy, int32_t* camera_x) {
    const GeomScrollCoordinates& c = g_GeomScroll.position;
    CameraExactTrack& e = s_ExactCamera;
    const bool fresh = e.fresh != 0;
    e.fresh = 0;
    *dx = *dy = 0;
    *camera_x = c.x;
    // Only a value from this frame's follow that the integer camera still
    // shows: a scroll or a clamp since then has moved the picture.
    if (!fresh || e.position_x != c.x || e.position_y != c.y || e.screen_x != c.screenOffsetX ||
        e.screen_y != c.screenOffsetY) {
        return 0;
    }
    *dx = static_cast<float>(ClampExact(e.position_x - e.target_x, -kSubpixelLimit, kSubpixelLimit));
    *dy = static_cast<float>(ClampExact(e.position_y - e.target_y, -kSubpixelLimit, kSubpixelLimit));
    return 1;
}

int32_t Render_SetScrollMode(int32_t x, int32_t y, int32_t duration, int32_t mode) {
    GeomScrollCoordinates& c = g_GeomScroll.position;
    if (!Active()) return kErrScrollInactive;
    c.startX = static_cast<uint16_t>(c.x);
    c.startY = static_cast<uint16_t>(c.y);
    c.targetX = static_cast<uint16_t>(x);
    c.targetY = static_cast<uint16_t>(y);
    c.elapsed = 1;
    c.duration = static_cast<uint16_t>(duration);
    const int32_t nibble = mode == kScrollModeEased ? (kEased | kStateStarting) : kStateStarting;
    g_GeomScroll.flags = (g_GeomScroll.flags & ~kModeMask) | nibble;
    return 0;
}

int32_t Render_UpdateScrollPosition(const int32_t* position, int32_t frames, int32_t mode) {
    GeomScrollCoordinates& c = g_GeomScroll.position;
    if (!Active()) return kErrPointInactive;
    c.startX = static_cast<uint16_t>(c.x);
    c.startY = static_cast<uint16_t>(c.y);
    int32_t sx, sy;
    camera_view::Project(position[0] >> 16, (position[1] >> 16) - c.focusHeight, position[2] >> 16, &sx, &sy);
    int32_t half_width, half_height;
    camera_view::HalfSize(&half_width, &half_height);
    c.targetX = static_cast<uint16_t>(Clamp(sx + half_width - kScreenCentreX, c.boundsMinX, c.boundsMaxX));
    c.targetY = static_cast<uint16_t>(Clamp(sy + half_height - kScreenCentreY, c.boundsMinY, c.boundsMaxY));
    c.duration = static_cast<uint16_t>(frames == kDefaultFrames ? kDefaultFrameCount : frames);
    c.elapsed = 1;
    int32_t flags = g_GeomScroll.flags;
    // Mode -1 keeps the eased bit of the last scroll.
    if (mode == -1) flags &= ~kStateMask;
    else flags = (flags & ~kModeMask) | (mode & kModeMask);
    g_GeomScroll.flags = flags | kStateToPoint;
    return 0;
}

int32_t Render_StepCameraTransition() {
    GeomScrollCoordinates& c = g_GeomScroll.position;
    if (!Active()) return kErrStepInactive;
    int32_t state = g_GeomScroll.flags & kStateMask;
    if (state < kStateStarting || state > kStateToPoint) return 0;

    const int32_t t = c.elapsed, n = c.duration;
    // A scroll of no frames reaches its target in its one step, as one of a
    // single frame does.
    const int32_t steps = n > 0 ? n : 1;
    const bool eased = (g_GeomScroll.flags & kEased) != 0;
    // The positions are the signed scroll positions the bounds allow.
    const int32_t x = Along(static_cast<int16_t>(c.startX), static_cast<int16_t>(c.targetX), t, steps, eased);
    const int32_t y = Along(static_cast<int16_t>(c.startY), static_cast<int16_t>(c.targetY), t, steps, eased);
    c.x = static_cast<int16_t>(x);
    c.y = static_cast<int16_t>(y);
    int32_t half_width, half_height;
    camera_view::HalfSize(&half_width, &half_height);
    ScreenOffsetFor(c.x, c.y, half_width, half_height);

    if (state == kStateStarting) state = kStateRunning;
    const int32_t elapsed = t + 1;
    c.elapsed = static_cast<uint16_t>(elapsed);
    if (elapsed > n) {
        state = state == kStateRunning ? kStateHeld : 0;
        g_GeomScroll.flags |= kViewChanged;
    }
    g_GeomScroll.flags = (g_GeomScroll.flags & ~kStateMask) | state;
    return 0;
}

void Render_SetGteScreenOffset() {
    const GeomScrollCoordinates& c = g_GeomScroll.position;
    Lumo_GteCtrlWrite(24, uint32_t(c.screenOffsetX) << 16);
    Lumo_GteCtrlWrite(25, uint32_t(c.screenOffsetY) << 16);
}

void Render_ResetGteScreenOffset() {
    Lumo_GteCtrlWrite(24, uint32_t(kScreenCentreX) << 16);
    Lumo_GteCtrlWrite(25, uint32_t(kScreenCentreY) << 16);
}
