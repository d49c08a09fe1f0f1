// Presentation cost in a shown 1280 x 960 window: a whole present (display
// copy, fitted blit, swap) at internal resolutions 1, 2 and 4 against the
// bare minimum a window needs each frame (clear, one blit, swap), in the same
// run. Needs an X display (DISPLAY); windowed mode, not the hidden renderer.
//
// Goal: a present costs at most 1.5 x the bare clear + blit + swap at the
// same window size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/host_frame.h"
#include "platform/render/gpu_internal.h"
#include "platform/render/gpu_renderer.h"
#include "platform/render/video_settings.h"

namespace {

bool StartWindow(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs DISPLAY (an X server, e.g. Xvfb)");
        return false;
    }
    unsetenv("LUMO_HEADLESS");
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    if (!InitPlatform() || !GpuReady()) {
        state.SkipWithError("the GPU platform did not start");
        return false;
    }
    static bool shown = false;
    if (!shown) {
        std::vector<uint16_t> words(320 * 240);
        for (size_t i = 0; i < words.size(); i++) words[i] = uint16_t(i * 2654435761u) | 0x8000;
        const RECT r{0, 0, 320, 240};
        Draw_LoadImage(&r, words.data());
        DisplayMode mode{};
        mode.horizontal_resolution = 1;
        Draw_SetDisplayMode(mode);
        Draw_DisplayHorizontalRange(608, 3168);
        Draw_DisplayVerticalRange(16, 256);
        Draw_DisplayArea(0, 0);
        Draw_DisplayEnable(1);
        shown = true;
    }
    PlatformBackend_SetDriverVsync(false);
    return true;
}

void BM_Present(benchmark::State& state) {
    if (!StartWindow(state)) return;
    Lumo_VideoSetInternalResolution(int(state.range(0)));
    PlatformBackend_Present();
    for (auto _ : state) {
        PlatformBackend_Present();
        glFinish();
    }
    state.counters["presented"] = frame_presented ? 1 : 0;
}
BENCHMARK(BM_Present)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The floor: clear the window, one nearest blit of a 320 x 240 texture to
// the whole window, swap.
void BM_BareClearBlitSwap(benchmark::State& state) {
    if (!StartWindow(state)) return;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdl3_window, &w, &h);
    GpuTexture picture;
    if (!CreateGpuTexture(picture, 320, 240)) {
        state.SkipWithError("no texture");
        return;
    }
    static const GLfloat kBlack[4] = {0, 0, 0, 1};
    for (auto _ : state) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glClearBufferfv(GL_COLOR, 0, kBlack);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, picture.framebuffer);
        glBlitFramebuffer(0, 0, 320, 240, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        SDL_GL_SwapWindow(sdl3_window);
        glFinish();
    }
    ReleaseGpuTexture(picture);
}
BENCHMARK(BM_BareClearBlitSwap)->Unit(benchmark::kMillisecond);

}  // namespace
