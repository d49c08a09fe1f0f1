// The GPU tests' shared start-up: every test of the binary runs on one hidden
// GL platform (LUMO_HEADLESS "gpu") on the X display that the CTest fixture
// started. The display comes from the file named by VN_GPU_DISPLAY_FILE (set
// by CTest), else from DISPLAY (a run by hand next to a server of one's own).
//
// Include this header in every GPU test source: it registers the global
// environment once for the binary and gives the fixture `GlTest`, whose SetUp
// makes sure the platform runs (a test that tore it down leaves it to the
// next one to start it again).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gl_pin.h"
#include "platform/render/gpu_internal.h"

namespace gltest {

// The display to draw on; empty with a reason in `why` when there is none.
inline std::string DisplayName(std::string* why) {
    if (const char* file = std::getenv("VN_GPU_DISPLAY_FILE"); file != nullptr && *file != '\0') {
        std::ifstream in(file);
        std::string display;
        if (!in || !std::getline(in, display) || display.empty()) {
            if (why) *why = std::string("no display in ") + file + " (the Gpu.XvfbStart fixture did not run or failed)";
            return {};
        }
        return display;
    }
    if (const char* d = std::getenv("DISPLAY"); d != nullptr && *d != '\0') return d;
    if (why) *why = "neither VN_GPU_DISPLAY_FILE nor DISPLAY is set: start Xvfb and export DISPLAY";
    return {};
}

// The renderer's drawing state and video options, captured so a test can put
// back what it found.
struct DrawingState {
    uint16_t tpage = cur_tpage;
    int dither = s_dither;
    LumoDitherMode mode = dither_mode;
    uint32_t twin = cur_twin;
    Posi start = draw_area_start, end = draw_area_end, offset = draw_offset;
    SDL_Rect scissor = scissor_rect;
    uint32_t grid[2] = {draw_grid_source_width, draw_grid_target_width};
    bool gc = geometry_correction, egc = effect_geometry_correction;
    bool mf = model_filtering, sf = sprite_filtering;

    void Restore() const {
        cur_tpage = tpage;
        s_dither = dither;
        dither_mode = mode;
        cur_twin = twin;
        draw_area_start = start;
        draw_area_end = end;
        draw_offset = offset;
        scissor_rect = scissor;
        draw_grid_source_width = grid[0];
        draw_grid_target_width = grid[1];
        geometry_correction = gc;
        effect_geometry_correction = egc;
        model_filtering = mf;
        sprite_filtering = sf;
    }
};

// Puts the drawing state at its start-up values: page 0, no dithering,
// the whole of video memory as drawing area and scissor, no offset, a 1:1
// grid, every precision and filtering option off.
inline void StartUpDrawingState() {
    cur_tpage = 0;
    s_dither = 0;
    dither_mode = LUMO_DITHER_AUTO;
    scissor_rect = {0, 0, VRAM_WIDTH, VRAM_HEIGHT};
    draw_offset = {0, 0};
    draw_area_start = {0, 0};
    draw_area_end = {VRAM_WIDTH - 1, VRAM_HEIGHT - 1};
    draw_grid_source_width = draw_grid_target_width = 1;
    geometry_correction = effect_geometry_correction = false;
    model_filtering = sprite_filtering = false;
}

// Starts the platform in hidden GPU mode on the display; an error text, or
// empty when it runs.
inline std::string StartPlatform() {
    std::string why;
    const std::string display = DisplayName(&why);
    if (display.empty()) return why;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("LUMO_HEADLESS", "gpu", 1);
    if (!InitPlatform() || !GpuReady()) {
        return std::string("GPU platform did not start on ") + display + ": " +
               (gpu_first_error[0] != '\0' ? gpu_first_error : SDL_GetError());
    }
    testenv::PinLoadedLibraries();
    return {};
}

// Tears the platform down for good, whatever state a test left it in: a
// recorded failure (only tests ever clear one) would otherwise quarantine it.
inline void StopPlatform() {
    Gpu_SetFaultHookForTest(nullptr);
    if (gpu_failed || gpu_retirement_uncertain) Gpu_ClearFailureForTest();
    QuitPlatform();
}

inline std::string RestartPlatform() {
    StopPlatform();
    return StartPlatform();
}

class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const std::string error = StartPlatform();
        ASSERT_TRUE(error.empty()) << error;
    }
    void TearDown() override { StopPlatform(); }
};

inline ::testing::Environment* const gl_environment = ::testing::AddGlobalTestEnvironment(new GlEnvironment);

// Video memory as 16-bit console pixels: the RGBA8 encoding read back.
inline uint16_t ToWord(const uint8_t* p) {
    auto c5 = [](uint8_t c) { return uint16_t((c * 31 + 127) / 255); };
    return uint16_t(c5(p[0]) | c5(p[1]) << 5 | c5(p[2]) << 10 | (p[3] >= 128 ? 0x8000 : 0));
}

inline void FromWord(uint16_t w, uint8_t* p) {
    auto c8 = [](int c) { return uint8_t((c * 255 * 2 + 31) / 62); };
    p[0] = c8(w & 31);
    p[1] = c8((w >> 5) & 31);
    p[2] = c8((w >> 10) & 31);
    p[3] = (w & 0x8000) ? 255 : 0;
}

// Reads w x h pixels at (x, y) of a texture's framebuffer (row y first).
inline std::vector<uint16_t> ReadWords(const GpuTexture& t, int x, int y, int w, int h) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::vector<uint16_t> out(size_t(w) * h);
    for (size_t i = 0; i < out.size(); i++) out[i] = ToWord(&rgba[i * 4]);
    return out;
}

// Writes w x h console pixels at (x, y) straight into a texture.
inline void WriteWords(const GpuTexture& t, int x, int y, int w, int h, const uint16_t* words) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; i++) FromWord(words[i], &rgba[i * 4]);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Fills a whole texture with one console pixel.
inline void FillWords(const GpuTexture& t, uint16_t word) {
    std::vector<uint16_t> all(size_t(t.width) * t.height, word);
    WriteWords(t, 0, 0, t.width, t.height, all.data());
}

}  // namespace gltest

// A test on the running GPU platform.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GpuReady()) {
            const std::string error = gltest::RestartPlatform();
            ASSERT_TRUE(error.empty()) << error;
        }
        ASSERT_NE(gl_context, nullptr);
        ASSERT_EQ(SDL_GL_MakeCurrent(sdl3_window, gl_context), 0) << SDL_GetError();
    }
    void TearDown() override {}
};

namespace gltest {
using GlTest = ::GlTest;
}  // namespace gltest
