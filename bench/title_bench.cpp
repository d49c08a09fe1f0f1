// Composition of the HD title backdrop at n = 4: a 320 x 240 game picture
// over a 1280 x 960 HD image, once with one pixel changing every frame (the
// whole composition) and once unchanged (the early way out).
//
// Goals: a changed picture composes in at most 2 ms, an unchanged one
// returns in at most 0.2 ms.
//
// The composition runs on the CPU; setting the backdrop starts the renderer,
// hidden (LUMO_HEADLESS=gpu) when DISPLAY names an X server.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/render/gpu_internal.h"
#include "platform/render/hd_select.h"
#include "platform/render/hd_title.h"
#include "platform/render/widescreen.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

std::vector<uint8_t> GamePicture() {
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 2654435761u >> 24);
    return rgb;
}

// Sets the backdrop once for the run: a gradient HD image and the game
// picture as its reference.
bool SetBackdrop(benchmark::State& state, bool wide) {
    static bool set = false;
    if (!set) {
        if (std::getenv("DISPLAY") != nullptr) setenv("LUMO_HEADLESS", "gpu", 0);
        char dir[] = "/tmp/vn-title-bench-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            state.SkipWithError("no scratch folder");
            return false;
        }
        const std::string path = std::string(dir) + "/backdrop";
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1280, 960, 32, SDL_PIXELFORMAT_RGBA32);
        if (s == nullptr) {
            state.SkipWithError("no surface");
            return false;
        }
        for (int y = 0; y < s->h; ++y)
            for (int x = 0; x < s->w; ++x) {
                uint8_t* p = static_cast<uint8_t*>(s->pixels) + size_t(y) * s->pitch + size_t(x) * 4;
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y), p[3] = 255;
            }
        SDL_SaveBMP(s, path.c_str());
        SDL_FreeSurface(s);
        const std::vector<uint8_t> reference = GamePicture();
        const int rc = Lumo_VideoSetRgb24Backdrop(path.c_str(), reference.data(), kWidth, kHeight, 0, 0);
        unlink(path.c_str());
        rmdir(dir);
        if (rc != 1) {
            state.SkipWithError("the backdrop was not set (headless run, or no image loader)");
            return false;
        }
        set = true;
    }
    sprite_atlases_enabled = true;
    widescreen = wide;
    display_size = {kWidth, kHeight};
    return true;
}

void BM_ComposeChanged(benchmark::State& state) {
    if (!SetBackdrop(state, state.range(0) != 0)) return;
    std::vector<uint8_t> rgb = GamePicture();
    size_t i = 0;
    for (auto _ : state) {
        rgb[(i++ * 7919) % rgb.size()] ^= 0x40;
        benchmark::DoNotOptimize(BuildTitleDisplay(rgb.data()));
    }
}
BENCHMARK(BM_ComposeChanged)->ArgName("widescreen")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ComposeUnchanged(benchmark::State& state) {
    if (!SetBackdrop(state, state.range(0) != 0)) return;
    std::vector<uint8_t> rgb = GamePicture();
    rgb[1000] ^= 0x40;  // a menu pixel over the title
    BuildTitleDisplay(rgb.data());
    for (auto _ : state) benchmark::DoNotOptimize(BuildTitleDisplay(rgb.data()));
}
BENCHMARK(BM_ComposeUnchanged)->ArgName("widescreen")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
