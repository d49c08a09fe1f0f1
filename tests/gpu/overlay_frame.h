// A framebuffer of the window's size holding a known game picture, driven
// through the installed overlay render callback as a present drives it, and
// the check of what the overlays made of it.
#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/overlay_gpu.h"

namespace overlaytest {

struct Rgba {
    int r, g, b, a;
};

// The game's picture: every pixel different, no channel near its limits
// only by chance.
inline Rgba GamePixel(int x, int y) { return {(x * 7 + 30) % 256, (y * 5 + 60) % 256, (x + 2 * y) % 256, 255}; }

// Leaves GL state behind that would spoil an overlay's drawing if it relied
// on what it found: what a careless overlay drawn before could leave.
inline void LeaveStateBehind() {
    glViewport(0, 0, 3, 3);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 2, 2);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ZERO, GL_ONE);
    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_TRUE);
    glUseProgram(0);
    glBindVertexArray(0);
    glActiveTexture(GL_TEXTURE3);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
}

// Where a premultiplied picture w x h (rows top to bottom) should be: its
// top-left pixel, the game behind darkened by `dim`.
struct Placed {
    const uint8_t* pixels;
    int w, h;
    int x, y;
    float dim;
};

// A framebuffer standing in for the window's: it holds the game picture that
// presentation drew before the overlays.
class Frame {
public:
    Frame(int w, int h) : w_(w), h_(h), game_(size_t(w) * h * 4) {
        // Rows bottom-up in GL: row r is the window's row h - 1 - r.
        for (int r = 0; r < h; r++)
            for (int x = 0; x < w; x++) {
                const Rgba c = GamePixel(x, h - 1 - r);
                uint8_t* p = &game_[(size_t(r) * w + x) * 4];
                p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = uint8_t(c.a);
            }
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~Frame() {
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &texture_);
    }
    bool complete() const { return complete_; }

    // One present's overlay step: the renderer's state at the call, then the
    // installed render callback, then the frame read back top row first.
    std::vector<uint8_t> Present() {
        // Each frame starts from the game's picture, as each present does.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, game_.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_DEPTH_TEST);
        glViewport(0, 0, w_, h_);
        if (LumoOverlayRenderCB render = OverlayGpuRenderCallback()) render(w_, h_);
        // What the renderer sets again after the overlays, as far as the
        // presenter changes it.
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glBlendEquation(GL_FUNC_ADD);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glUseProgram(0);
        glBindVertexArray(0);
        for (GLuint unit : {3u, 0u}) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindSampler(unit, 0);
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        std::vector<uint8_t> bottom_up(size_t(w_) * h_ * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        std::vector<uint8_t> top_down(bottom_up.size());
        const size_t row = size_t(w_) * 4;
        for (int r = 0; r < h_; r++)
            std::copy_n(&bottom_up[size_t(h_ - 1 - r) * row], row, &top_down[size_t(r) * row]);
        return top_down;
    }

    // Every pixel against the game picture darkened by the placement's dim,
    // with the picture composited "over" at its place (each channel +-1).
    ::testing::AssertionResult Shows(const std::vector<uint8_t>& got, const Placed* placed) const {
        int bad = 0;
        std::string first;
        for (int y = 0; y < h_; y++)
            for (int x = 0; x < w_; x++) {
                const Rgba game = GamePixel(x, y);
                // The darkening is black with alpha dim "over" the game,
                // stored in 8 bits (+-1) before the picture goes over it,
                // which rounds again (+-1).
                const float dim = placed != nullptr ? placed->dim : 0.0f;
                const float keep = 1.0f - dim;
                const float dark[4] = {game.r * keep, game.g * keep, game.b * keep, 255.0f * dim + game.a * keep};
                float lo[4], hi[4];
                for (int c = 0; c < 4; c++) lo[c] = dark[c] - 1.01f, hi[c] = dark[c] + 1.01f;
                if (placed != nullptr) {
                    const int px = x - placed->x, py = y - placed->y;
                    if (px >= 0 && py >= 0 && px < placed->w && py < placed->h) {
                        const uint8_t* sp = &placed->pixels[(size_t(py) * placed->w + px) * 4];
                        const Rgba src{sp[0], sp[1], sp[2], sp[3]};
                        const float under = 1.0f - src.a / 255.0f;
                        const int sc[4] = {src.r, src.g, src.b, src.a};
                        for (int c = 0; c < 4; c++) {
                            lo[c] = sc[c] + lo[c] * under - 1.01f;
                            hi[c] = sc[c] + hi[c] * under + 1.01f;
                        }
                    }
                }
                const uint8_t* p = &got[(size_t(y) * w_ + x) * 4];
                for (int c = 0; c < 4; c++) {
                    if (p[c] < lo[c] || p[c] > hi[c]) {
                        if (bad++ == 0)
                            first = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                                    std::to_string(c) + ": " + std::to_string(p[c]) + ", want " +
                                    std::to_string(lo[c]) + " to " + std::to_string(hi[c]);
                        break;
                    }
                }
            }
        if (bad == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << bad << " pixels differ, first " << first;
    }

private:
    int w_, h_;
    std::vector<uint8_t> game_;
    GLuint texture_ = 0, framebuffer_ = 0;
    bool complete_ = false;
};

}  // namespace overlaytest
