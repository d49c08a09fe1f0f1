// Cost of painting the mods panel and of pasting presented images.
//
// A full panel repaint (12 rows, text on; the rasterizer keeps no glyph
// cache) against one bare blend pass (vn_blend once over every pixel of a
// picture of the same size), both at 1280 x 720 and 3840 x 2160, in the same
// run. Goal: a repaint costs at most 2x the blend pass. BM_RepaintToBlend
// times both alternately and reports the ratio as its counter "ratio".
//
// Presented images: four 320 x 224 pictures pasted into the frame just drawn
// (one FRAME_DRAWN), whole pictures and runs of opaque pixels. Goal: under
// 334 us a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boot/field/game_state.h"
#include "host/ui/vn_ui_raster.h"
#include "host/vn_mod_menu.h"
#include "host/vn_mod_panel_internal.h"
#include "host/vn_present.h"
#include "libgpu/libgpu.h"

namespace {

// ---- The panel ----------------------------------------------------------------

int g_win_w, g_win_h;

int WindowSize(int* w, int* h) {
    *w = g_win_w;
    *h = g_win_h;
    return 1;
}
int Show(const VnSurface*, int, int, float) { return 1; }

int g_toggles[6] = {1, 0, 1, 0, 1, 0};
int g_choice = 1, g_number = 42;
const char* const kNames[] = {"Slow", "Normal", "Fast"};
void Info(char* out, unsigned size) { std::snprintf(out, size, "%d steps", 12345); }
void Act() {}

// Twelve rows of every kind on one page, the panel on that page with the
// first row selected, and the window of the size asked for.
void SetUpPanel(int w, int h) {
    static bool rows = false;
    if (!rows) {
        vn_menu_begin("Bench page");
        const char* const labels[] = {"Sound effects", "Battle music", "Quick text", "Auto dash", "Show clock",
                                      "Skip intros"};
        for (int i = 0; i < 6; ++i) {
            vn_menu_register_toggle(nullptr, labels[i], "Turns this on or off for the whole game, saved with the "
                                    "settings.", &g_toggles[i], nullptr);
        }
        vn_menu_register_choice(nullptr, "Walking speed", "How fast the party walks.", &g_choice, kNames, 3);
        vn_menu_register_int(nullptr, "Encounter rate", "Percent of the usual rate.", &g_number, 0, 200, 5);
        vn_menu_register_info(nullptr, "Steps taken", "Counted since the game started.", Info);
        vn_menu_register_action(nullptr, "Reset the counter", "Starts counting again.", Act);
        vn_menu_register_action(nullptr, "Heal the party", "Restores everyone.", Act);
        vn_menu_register_choice(nullptr, "Text speed", "How fast the text appears.", &g_choice, kNames, 3);
        vn_menu_begin(nullptr);
        rows = true;
    }
    VnPanelState& p = vn_panel_state();
    std::memset(&p, 0, sizeof p);
    p.open = 1;
    std::snprintf(p.path, sizeof p.path, "Bench page");
    for (int i = 0; i < vn_menu_row_count() && p.count < 12; ++i) {
        if (std::strcmp(vn_menu_row(i)->page, "Bench page") != 0) continue;
        p.entries[p.count].row = i;
        p.count++;
    }
    static const VnPanelOps ops = {nullptr, nullptr, WindowSize, Show, nullptr, nullptr, nullptr};
    vn_panel_set_ops_for_test(&ops);
    g_win_w = w;
    g_win_h = h;
}

void Repaint() {
    int dirty = 1;
    vn_show(&dirty, vn_panel_design_height(12), vn_paint);
}

// One vn_blend per pixel of a picture the size of the panel's.
void BlendPass(VnSurface* s) {
    const VnColor c = {0.3f, 0.4f, 0.5f, 0.97f};
    for (int y = 0; y < s->h; ++y) {
        for (int x = 0; x < s->w; ++x) vn_blend(s, x, y, &c, 1.0f);
    }
}

bool Ready(benchmark::State& state) {
    if (vn_ui_font_ready()) return true;
    state.SkipWithError("the built-in font did not load");
    return false;
}

void BM_PanelRepaint(benchmark::State& state) {
    if (!Ready(state)) return;
    SetUpPanel(int(state.range(0)), int(state.range(1)));
    Repaint();
    for (auto _ : state) Repaint();
    state.counters["picture_w"] = vn_panel_surface()->w;
    state.counters["picture_h"] = vn_panel_surface()->h;
}
BENCHMARK(BM_PanelRepaint)->Args({1280, 720})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_BlendPass(benchmark::State& state) {
    if (!Ready(state)) return;
    SetUpPanel(int(state.range(0)), int(state.range(1)));
    Repaint();
    VnSurface s{nullptr, 0, 0};
    vn_ui_surface_begin(&s, vn_panel_surface()->w, vn_panel_surface()->h);
    for (auto _ : state) {
        BlendPass(&s);
        benchmark::DoNotOptimize(s.pixels[0]);
    }
    vn_ui_surface_free(&s);
}
BENCHMARK(BM_BlendPass)->Args({1280, 720})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// Both, alternately: "ratio" is repaint time over blend-pass time (goal <= 2).
void BM_RepaintToBlend(benchmark::State& state) {
    if (!Ready(state)) return;
    SetUpPanel(int(state.range(0)), int(state.range(1)));
    Repaint();
    VnSurface s{nullptr, 0, 0};
    vn_ui_surface_begin(&s, vn_panel_surface()->w, vn_panel_surface()->h);
    using Clock = std::chrono::steady_clock;
    double repaint = 0, blend = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Repaint();
        const auto t1 = Clock::now();
        BlendPass(&s);
        benchmark::DoNotOptimize(s.pixels[0]);
        const auto t2 = Clock::now();
        repaint += std::chrono::duration<double, std::milli>(t1 - t0).count();
        blend += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    vn_ui_surface_free(&s);
    const double n = static_cast<double>(state.iterations());
    state.counters["repaint_ms"] = repaint / n;
    state.counters["blend_ms"] = blend / n;
    state.counters["ratio"] = blend > 0 ? repaint / blend : 0;
}
BENCHMARK(BM_RepaintToBlend)->Args({1280, 720})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// ---- Presented images ---------------------------------------------------------

// Four 320 x 224 pictures in the four slots over the 320 x 240 frame just
// drawn. Arg 0: whole pictures; 1: runs of a sprite-like picture (an opaque
// disc, one run a row); 2: runs at their worst (every other pixel opaque,
// 160 runs a row). With a display the pastes go through the GL copy of the
// console's memory, else through the software one.
void BM_PresentPaste(benchmark::State& state) {
    const auto mode = state.range(0) == 0 ? VN_PRESENT_BOX : VN_PRESENT_STRIPS;
    const bool worst = state.range(0) == 2;
    ResetGraph(0);
    g_ActiveDrawSlot = 0;
    g_RenderDispEnvArray[0].isrgb24 = 0;
    g_RenderDrawEnvArray[1].clip = RECT{0, 240, 320, 240};
    std::vector<uint8_t> rgba(size_t(320) * 224 * 4);
    for (size_t i = 0; i < size_t(320) * 224; ++i) {
        rgba[i * 4 + 0] = uint8_t(i * 7);
        rgba[i * 4 + 1] = uint8_t(i * 13);
        rgba[i * 4 + 2] = uint8_t(i * 29);
        const int x = int(i % 320) - 160, y = int(i / 320) - 112;
        const uint8_t disc = x * x + y * y < 110 * 110 ? 255 : 0;
        rgba[i * 4 + 3] = mode == VN_PRESENT_BOX ? uint8_t(i * 3) : worst ? (i % 2 ? 255 : 0) : disc;
    }
    const VnImage image{320, 224, rgba.data()};
    for (int slot = 0; slot < VN_PRESENT_SLOTS; ++slot) {
        if (vn_present_show(slot, 0, slot * 4, &image, mode, 0x102030) != 0) {
            state.SkipWithError("vn_present_show refused the picture");
            return;
        }
    }
    unsigned pastes = 0;
    for (auto _ : state) {
        vn_on_frame_drawn(nullptr, nullptr);
        DrawSync(0);
        VnPresentStats stats;
        vn_present_stats(&stats);
        pastes = stats.pastes;
    }
    state.counters["pastes"] = pastes;
    for (int slot = 0; slot < VN_PRESENT_SLOTS; ++slot) vn_present_hide(slot);
}
BENCHMARK(BM_PresentPaste)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
