// What the host painter's tests share: a canvas of their own, a fixture that
// puts the painter's seams and its surface back after every test, and text
// switched off through the font seam (a font that fails draws no text while
// the shapes are painted as ever).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "boot/host/host_painter.h"

namespace paintertest {

inline constexpr Color kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

// The float written exactly ("%a"), for messages that name a colour channel.
inline std::string Hex(float v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(v));
    return text;
}

// A w x h picture with its spare row, cleared.
struct Canvas {
    std::vector<uint8_t> bytes;
    OverlaySurface s;
    Canvas(int w, int h) : bytes(static_cast<size_t>(w) * static_cast<size_t>(h + 1) * 4), s{bytes.data(), w, h + 1} {}
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    const uint8_t* at(int x, int y) const { return bytes.data() + (static_cast<size_t>(y) * s.w + x) * 4; }
    int alpha(int x, int y) const { return at(x, y)[3]; }
    // The spare row's bytes.
    std::vector<uint8_t> spare() const {
        return std::vector<uint8_t>(at(0, s.h - 1), at(0, s.h - 1) + static_cast<size_t>(s.w) * 4);
    }
};

// From here on no text is drawn: the font in use is one that cannot be read.
inline void TextOff() {
    static const unsigned char kNoFont[64] = {};
    OverlaySetFontForTest(kNoFont);
    EXPECT_EQ(OverlayFontReady(), 0);
}
// The embedded font again.
inline void TextOn() {
    OverlaySetFontForTest(nullptr);
    EXPECT_EQ(OverlayFontReady(), 1);
}

// Puts the surface and the painter's seams back after each test (the
// embedded font, calloc).
class PainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        kept_ = s_overlaySurface;
        s_overlaySurface = OverlaySurface{nullptr, 0, 0};
        OverlaySetFontForTest(nullptr);
        OverlaySetZeroedAllocForTest(nullptr);
    }
    void TearDown() override {
        std::free(s_overlaySurface.pixels);
        s_overlaySurface = kept_;
        OverlaySetFontForTest(nullptr);
        OverlaySetZeroedAllocForTest(nullptr);
    }
private:
    OverlaySurface kept_{nullptr, 0, 0};
};

}  // namespace paintertest
