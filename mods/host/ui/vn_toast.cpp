// Toasts: the text and its end time are kept at once; the picture is painted
// at the next frame when the font and a window are there, and hidden when
// the four seconds are over. The panel and the question block it while they
// own the screen.
#include "vn_toast.h"

#include <cmath>
#include <cstring>

#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "lumo/os.h"
#include "vn_toast_testing.h"
#include "vn_ui_gpu.h"
#include "vn_ui_raster.h"

namespace {

constexpr uint64_t kShowMs = 4000;
constexpr size_t kTextMax = 159;

uint64_t NowMs() { return Lumo_OsNowUs() / 1000; }

const VnToastOps kHost = {NowMs, vn_ui_font_ready, vn_ui_gpu_window_size, vn_ui_gpu_show, vn_ui_gpu_hide};
VnToastOps s_ops = kHost;

char s_text[kTextMax + 1];
uint64_t s_until;  // 0: no toast
int s_dirty;
int s_shown;
int s_blocked;
VnSurface s_surface;
int s_raised;  // toasts since the last clear, for tests

// The longest prefix of text of at most kTextMax bytes that does not end
// inside a UTF-8 sequence.
size_t CutLength(const char* text) {
    size_t n = strnlen(text, kTextMax + 1);
    if (n <= kTextMax) return n;
    n = kTextMax;
    // Back off over continuation bytes to the lead byte of the sequence that
    // the cut would split, and drop that sequence.
    size_t lead = n;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    return lead;
}

}  // namespace

void vn_toast_set_ops_for_test(const VnToastOps* ops) {
    s_ops = kHost;
    if (!ops) return;
    if (ops->now_ms) s_ops.now_ms = ops->now_ms;
    if (ops->font_ready) s_ops.font_ready = ops->font_ready;
    if (ops->window_size) s_ops.window_size = ops->window_size;
    if (ops->show) s_ops.show = ops->show;
    if (ops->hide) s_ops.hide = ops->hide;
}

void vn_toast(const char* text) {
    if (!text) text = "";
    const size_t n = CutLength(text);
    std::memcpy(s_text, text, n);
    s_text[n] = '\0';
    s_until = s_ops.now_ms() + kShowMs;
    s_dirty = 1;
    ++s_raised;
    vn_mod_log(nullptr, "toast: %s", s_text);
}

void vn_toast_block(int blocked) {
    if (blocked) {
        s_blocked = 1;
        s_shown = 0;  // the panel's picture replaces it
        return;
    }
    s_blocked = 0;
    if (s_until != 0 && s_ops.now_ms() < s_until) s_dirty = 1;
}

int vn_toast_tick(void*, void*) {
    // 1.
    if (s_blocked || s_until == 0) return 0;
    // 2.
    if (s_ops.now_ms() >= s_until) {
        s_until = 0;
        if (s_shown) s_ops.hide();
        s_shown = 0;
        return 0;
    }
    // 3.
    int win_w = 0, win_h = 0;
    if (!s_dirty || !s_ops.font_ready() || !s_ops.window_size(&win_w, &win_h)) return 0;
    const float scale = std::fmax(0.5f, std::floor(static_cast<float>(win_h) / 820.0f * 8.0f) / 8.0f);
    const float em = 17.0f * scale;
    const int box_w = static_cast<int>(
        std::fmin(static_cast<float>(win_w), std::ceil(60.0f * scale + vn_ui_text_width(s_text, em))));
    const int box_h = static_cast<int>(std::ceil(44.0f * scale));
    if (!vn_ui_surface_begin(&s_surface, box_w, box_h)) return 0;
    vn_ui_fill_round_rect(&s_surface, 0, 0, static_cast<float>(box_w), static_cast<float>(box_h), 10.0f * scale,
                          &vn_ui_border);
    vn_ui_fill_round_rect(&s_surface, 1, 1, static_cast<float>(box_w - 2), static_cast<float>(box_h - 2),
                          9.0f * scale, &vn_ui_panel);
    vn_ui_draw_text(&s_surface, 30.0f * scale, 28.0f * scale, em, s_text, vn_ui_text, VN_ALIGN_LEFT);
    vn_ui_surface_finish(&s_surface);
    const int y = static_cast<int>(static_cast<float>(win_h) * 0.06f);
    s_shown = s_ops.show(&s_surface, (win_w - box_w) / 2, y, 0.0f);
    s_dirty = 0;
    return 0;
}

void vn_toast_install() { vn_hook_add(VN_HOOK_FRAME, vn_toast_tick, nullptr, 100, "toast"); }

int vn_toast_recorded_count() { return s_raised; }

const char* vn_toast_recorded(int back) { return back == 0 && s_raised > 0 ? s_text : nullptr; }

void vn_toast_recorded_clear() {
    s_raised = 0;
    s_text[0] = '\0';
    s_until = 0;
    s_dirty = s_shown = s_blocked = 0;
}
