// Presented images: converted to console colours once when shown, pasted
// into the drawing area of the frame just drawn at every FRAME_DRAWN.
#include "vn_present.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "boot/field/game_state.h"
#include "libgpu/libgpu.h"
#include "vn_hooks.h"

namespace {

// Turns RGBA pictures into 15-bit pixels held in four slots and copies them into the frame buffer
// with LoadImage. Showing a picture does the costly work once: it checks the image, converts each
// pixel and, for strips, lists the opaque runs. The frame hook then walks the filled slots, pastes
// whole rectangles or single runs, and updates the timing figures. Slots own their heap buffers
// until they are hidden or replaced. Nothing here takes a lock, so showing, hiding and the hook
// must not overlap.
struct VnRun {
    uint16_t row;
    uint16_t start;
    uint16_t len;
};
static_assert(sizeof(VnRun) == 6);

struct VnSlot {
    int shown;
    int x, y, w, h;
    VnPresentMode mode;
    uint16_t* pixels;
    // Null in box mode, where the paste takes the whole rectangle and reads no runs.
    VnRun* runs;
    int run_count;
};

constexpr int kStatFrames = 60;
constexpr int kOpaque = 128;

VnSlot s_slots[VN_PRESENT_SLOTS];
VnPresentStats s_stats;
double s_sum_us;
int s_summed;

void Clear(VnSlot& s) {
    std::free(s.pixels);
    std::free(s.runs);
    // Besides dropping the freed pointers this zeroes shown, so the hook skips the slot and a
    // second Clear frees only nulls.
    s = VnSlot{};
}

// A channel of 0-255 at 5 bits, mixed with the box colour by alpha in one
// rounding step.
uint16_t Mix(uint32_t c, uint32_t box, uint32_t a) { return static_cast<uint16_t>((c * a + box * (255 - a)) / 2040); }

// Pastes the part (sx, sy, w, h) of the slot's picture when it lies wholly
// inside the target; a picture that does not fit is skipped, not clipped.
bool Paste(const VnSlot& s, int sx, int sy, int w, int h, const RECT& target) {
    const int x = s.x + sx;
    const int y = s.y + sy;
    // The test is relative to the target's corner. Strips come here one run at a time, so a
    // picture partly outside still shows the runs that fit.
    if (x < 0 || y < 0 || x + w > target.w || y + h > target.h) return false;
    // Full-width rows lie back to back in pixels, so one upload covers them all. A narrower part
    // has a gap between its rows and goes up row by row. A run as wide as the picture also takes
    // this branch, with sx 0.
    if (w == s.w) {
        RECT r{static_cast<int16_t>(target.x + x), static_cast<int16_t>(target.y + y), static_cast<int16_t>(w),
               static_cast<int16_t>(h)};
        LoadImage(&r, s.pixels + sy * s.w);
        return true;
    }
    for (int row = 0; row < h; ++row) {
        RECT r{static_cast<int16_t>(target.x + x), static_cast<int16_t>(target.y + y + row), static_cast<int16_t>(w),
               1};
        LoadImage(&r, s.pixels + (sy + row) * s.w + sx);
    }
    return true;
}

}  // namespace

int vn_present_show(int slot, int x, int y, const VnImage* image, VnPresentMode mode, uint32_t box_rgb) {
    // 1.
    if (slot < 0 || slot >= VN_PRESENT_SLOTS || !image || !image->rgba) return -1;
    if (image->w < 1 || image->w > VN_PRESENT_MAX_W || image->h < 1 || image->h > VN_PRESENT_MAX_H) return -1;
    // 2.
    VnSlot& s = s_slots[slot];
    // Refused arguments leave the old picture in place, but from here on it is gone: a failed
    // allocation below returns -1 with the slot empty.
    Clear(s);
    const int w = image->w;
    const int h = image->h;
    auto* pixels = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * static_cast<size_t>(w * h)));
    if (!pixels) return -1;
    // 3.
    const uint32_t box[3] = {(box_rgb >> 16) & 0xFF, (box_rgb >> 8) & 0xFF, box_rgb & 0xFF};
    for (int i = 0; i < w * h; ++i) {
        const uint8_t* p = image->rgba + 4 * i;
        uint16_t r, g, b;
        if (mode == VN_PRESENT_BOX) {
            // Dividing by 2040 (255 * 8) undoes the alpha scale and drops to 5 bits at once: 255
            // at alpha 128 over a box value of 0 gives 32640 / 2040 = 16, and at alpha 255 gives
            // 31.
            r = Mix(p[0], box[0], p[3]);
            g = Mix(p[1], box[1], p[3]);
            b = Mix(p[2], box[2], p[3]);
        } else {
            r = p[0] >> 3;
            g = p[1] >> 3;
            b = p[2] >> 3;
        }
        pixels[i] = static_cast<uint16_t>(r | (g << 5) | (b << 10));
    }
    // 4.
    VnRun* runs = nullptr;
    int run_count = 0;
    if (mode == VN_PRESENT_STRIPS) {
        // Runs are separated by at least one transparent pixel, so a row of 5 holds at most 3 of
        // them, which is 5 / 2 + 1. The fill loop relies on this bound and does no check of its
        // own.
        runs = static_cast<VnRun*>(std::malloc(sizeof(VnRun) * static_cast<size_t>(h * (w / 2 + 1))));
        if (!runs) {
            std::free(pixels);
            return -1;
        }
        for (int row = 0; row < h; ++row) {
            int col = 0;
            while (col < w) {
                if (image->rgba[4 * (row * w + col) + 3] < kOpaque) {
                    ++col;
                    continue;
                }
                const int start = col;
                while (col < w && image->rgba[4 * (row * w + col) + 3] >= kOpaque) ++col;
                runs[run_count++] = VnRun{static_cast<uint16_t>(row), static_cast<uint16_t>(start),
                                          static_cast<uint16_t>(col - start)};
            }
        }
    }
    // 5. Shown last: everything the paste reads is in place by then.
    s.x = x;
    s.y = y;
    s.w = w;
    s.h = h;
    s.mode = mode;
    s.pixels = pixels;
    s.runs = runs;
    s.run_count = run_count;
    s.shown = 1;
    return 0;
}

void vn_present_hide(int slot) {
    if (slot < 0 || slot >= VN_PRESENT_SLOTS) return;
    Clear(s_slots[slot]);
}

void vn_present_stats(VnPresentStats* out) {
    if (out) *out = s_stats;
}

int vn_on_frame_drawn(void*, void*) {
    // 1.
    bool any = false;
    // With no slot shown the hook leaves early, so the statistics keep the values of the last
    // frame that got past these checks.
    for (const VnSlot& s : s_slots) any = any || s.shown;
    if (!any) return 0;
    // 2. A movie's 24-bit picture is not in console colours.
    if (g_RenderDispEnvArray[g_ActiveDrawSlot & 1].isrgb24) return 0;
    const auto begin = std::chrono::steady_clock::now();
    // 3.
    const RECT target = g_RenderDrawEnvArray[1 - (g_ActiveDrawSlot & 1)].clip;
    // 4.
    unsigned pastes = 0;
    for (const VnSlot& s : s_slots) {
        if (!s.shown) continue;
        if (s.mode == VN_PRESENT_BOX) {
            pastes += Paste(s, 0, 0, s.w, s.h, target) ? 1 : 0;
            continue;
        }
        for (int i = 0; i < s.run_count; ++i)
            pastes += Paste(s, s.runs[i].start, s.runs[i].row, s.runs[i].len, 1, target) ? 1 : 0;
    }
    // 5.
    s_stats.frame_x = target.x;
    s_stats.frame_y = target.y;
    s_stats.frame_w = target.w;
    s_stats.frame_h = target.h;
    s_stats.draw_slot = g_ActiveDrawSlot;
    s_stats.pastes = pastes;
    s_sum_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
    // The average changes once per 60 timed frames and reads 0 until the first 60 are complete.
    // Frames whose pictures all failed to fit still count.
    if (++s_summed == kStatFrames) {
        s_stats.avg_us = s_sum_us / kStatFrames;
        s_sum_us = 0;
        s_summed = 0;
    }
    return 0;
}

void vn_present_install() { vn_hook_add(VN_HOOK_FRAME_DRAWN, vn_on_frame_drawn, nullptr, 0, "present"); }
