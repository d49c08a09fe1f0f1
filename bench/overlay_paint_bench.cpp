// Cost of painting the host's own overlay panels on the CPU.
//
// The yardstick is one bare blend pass: BlendPixel once over every pixel of
// the cutscene-skip prompt's surface at the greatest scale, 2.5 (1150 x 660).
// A representative panel repaint at that scale (clearing, PaintFrame,
// LookTitle, two LookRowBands and a LookHelpBox with its texts; the painter
// keeps no glyph cache) is measured against it. Goal: a repaint costs at most
// 2x the blend pass. BM_PanelRepaintToBlend times both alternately and
// reports the ratio as its counter "ratio". The setup window and the prompt
// are measured against a pass over their own sizes in the same way, and one
// pass of the own window on its own (goal: under 20 ms).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boot/host/host_overlay.h"
#include "boot/host/host_painter.h"
#include "boot/host/host_setup.h"

namespace {

constexpr float kScale = 2.5f;
constexpr float kDesignW = 460.0f, kDesignH = 264.0f;

bool Ready(benchmark::State& state) {
    const int w = static_cast<int>(kDesignW * kScale), h = static_cast<int>(kDesignH * kScale);
    if (!OverlayFontReady()) {
        state.SkipWithError("the overlay font did not load");
        return false;
    }
    if (!OverlaySurfaceResize(w, h)) {
        state.SkipWithError("no memory for the surface");
        return false;
    }
    return true;
}

void BlendPass() {
    OverlaySurface* s = &s_overlaySurface;
    const Color c = {0.3f, 0.4f, 0.5f, 0.97f};
    for (int y = 0; y < s->h - 1; ++y) {
        for (int x = 0; x < s->w; ++x) BlendPixel(s, x, y, c, 1.0f);
    }
}

void PanelRepaint() {
    OverlaySurface* s = &s_overlaySurface;
    std::memset(s->pixels, 0, static_cast<size_t>(s->w) * static_cast<size_t>(s->h) * 4);
    const Painter p{s, nullptr, kScale};
    PaintFrame(&p, kDesignW, kDesignH);
    LookTitle(&p, kDesignW, 66, "SKIP CUTSCENE", "MOVIE PAUSED");
    LookRowBand(&p, kDesignW, 96, 119, 0, 1);
    LookRowBand(&p, kDesignW, 140, 163, 1, 0);
    LookHelpBox(&p, kDesignW, 186, 70, "Skipping jumps to the end of the movie; the story goes on from there.",
                "Up/Down select   Enter confirm   Esc keep watching");
    OverlayMarkSolidTexel(s);
}

void BM_OverlayBlendPass(benchmark::State& state) {
    if (!Ready(state)) return;
    for (auto _ : state) {
        BlendPass();
        benchmark::DoNotOptimize(s_overlaySurface.pixels[0]);
    }
    state.counters["surface_w"] = s_overlaySurface.w;
    state.counters["surface_h"] = s_overlaySurface.h - 1;
}
BENCHMARK(BM_OverlayBlendPass)->Unit(benchmark::kMillisecond);

void BM_OverlayPanelRepaint(benchmark::State& state) {
    if (!Ready(state)) return;
    for (auto _ : state) {
        PanelRepaint();
        benchmark::DoNotOptimize(s_overlaySurface.pixels[0]);
    }
}
BENCHMARK(BM_OverlayPanelRepaint)->Unit(benchmark::kMillisecond);

// Both, alternately: "ratio" is repaint time over blend-pass time (goal <= 2).
void BM_PanelRepaintToBlend(benchmark::State& state) {
    if (!Ready(state)) return;
    using Clock = std::chrono::steady_clock;
    double repaint = 0, blend = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        PanelRepaint();
        const auto t1 = Clock::now();
        BlendPass();
        benchmark::DoNotOptimize(s_overlaySurface.pixels[0]);
        const auto t2 = Clock::now();
        repaint += std::chrono::duration<double, std::milli>(t1 - t0).count();
        blend += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["repaint_ms"] = repaint / n;
    state.counters["blend_ms"] = blend / n;
    state.counters["ratio"] = blend > 0 ? repaint / blend : 0;
}
BENCHMARK(BM_PanelRepaintToBlend)->Unit(benchmark::kMillisecond);

// ---- the setup window and the prompt ------------------------------------
//
// Repaints of the setup window's disc page (1600 x 1085) and of the
// cutscene-skip prompt (1150 x 660) at scale 2.5, each against one bare blend
// pass over a surface of its own size, alternately in one run: "ratio" is
// the repaint over the pass (goal <= 2).

void BlendRatio(benchmark::State& state, int w, int h, void (*repaint)()) {
    if (!OverlayFontReady() || !OverlaySurfaceResize(w, h)) {
        state.SkipWithError("no font or no surface");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double painting = 0, blend = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        repaint();
        const auto t1 = Clock::now();
        BlendPass();
        benchmark::DoNotOptimize(s_overlaySurface.pixels[0]);
        const auto t2 = Clock::now();
        painting += std::chrono::duration<double, std::milli>(t1 - t0).count();
        blend += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["repaint_ms"] = painting / n;
    state.counters["blend_ms"] = blend / n;
    state.counters["ratio"] = blend > 0 ? painting / blend : 0;
}

void SetupRepaint() { Welcome_Paint(kScale); }

void BM_SetupRepaintToBlend(benchmark::State& state) {
    std::memset(&s_welcome, 0, sizeof s_welcome);
    s_welcome.step = 1;
    s_welcome.row = 2;
    s_welcome.disc_state[0] = 1;
    std::snprintf(s_welcome.disc[0], sizeof s_welcome.disc[0], "%s",
                  "/home/player/games/vorlane-nyra/Vorlane Nyra (USA) (Disc 1).cue");
    s_welcome.disc_state[1] = -1;
    std::snprintf(s_welcome.disc[1], sizeof s_welcome.disc[1], "%s", "/home/player/notes.bin");
    BlendRatio(state, 1600, 1085, SetupRepaint);
}
BENCHMARK(BM_SetupRepaintToBlend)->Unit(benchmark::kMillisecond);

void PromptRepaint() {
    static HostOverlayState prompt{};
    prompt.lumo_open = prompt.prompt = 1;
    prompt.row = 1;
    const OverlayLayout layout{kScale, 0, 0, 1150, 660};
    OverlayPaintPrompt(&s_overlaySurface, &prompt, &layout);
}

void BM_PromptRepaintToBlend(benchmark::State& state) { BlendRatio(state, 1150, 660, PromptRepaint); }
BENCHMARK(BM_PromptRepaintToBlend)->Unit(benchmark::kMillisecond);

// ---- the own window ----------------------------------------------------
//
// One pass of the own window at 1900 x 1085: the surface laid over the clear
// colour into the streaming texture, uploaded, drawn and presented. Goal:
// under 20 ms. On an X display (DISPLAY) with the platform's default
// renderer; without one on the off-screen video driver.

void BM_OwnWindowPass(benchmark::State& state) {
    constexpr int kW = 1900, kH = 1085;
    if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Window* window = SDL_CreateWindow("overlay bench", 0, 0, kW, kH, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer || !OverlayFontReady() || !OverlaySurfaceResize(kW, kH)) {
        state.SkipWithError("no window, renderer, font or surface");
    } else {
        std::memset(&s_welcome, 0, sizeof s_welcome);
        Welcome_Paint(kScale);
        const OverlayLayout layout{kScale, 0, 0, kW, kH};
        SDL_Texture* texture = nullptr;
        int tw = 0, th = 0;
        for (auto _ : state) Host_PresentOverlaySurface(renderer, window, &layout, 1, &texture, &tw, &th);
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer, &info);
        state.SetLabel(info.name ? info.name : "");
        if (texture) SDL_DestroyTexture(texture);
    }
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    // The video subsystem stays up: shutting it down unloads the GL driver,
    // whose blocks left at exit could then no longer be told apart.
}
BENCHMARK(BM_OwnWindowPass)->Unit(benchmark::kMillisecond);

}  // namespace
