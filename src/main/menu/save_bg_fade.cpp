// The encounter background fade (see save_bg_fade.h).
#include "menu/save_bg_fade.h"

#include <algorithm>

#include "boot/field/game_state.h"
#include "libgpu/libgpu.h"
#include "menu/menu.h"

// Runs the encounter background fade as a state machine over globals, moved on by one state per
// Menu_SaveBgAdvanceFade call. The ramp and tint must be set up first, then a start call arms
// states 1 to 4, which lead up to the strip's read-back. After that, states 5 and 6 alternate: one
// computes a tinted copy and the clear colours, the other lets Menu_DrawSaveBg upload the copy.
// Fading out reuses the same pixels and ramp with a negative step.
int32_t g_MenuSaveBgFadeState;
int32_t g_MenuSaveBgFadeStep;
int32_t g_MenuSaveBgFadeIndex;
uint8_t g_MenuSaveBgFadeLut[kMenuSaveBgFadeLutMax];
int32_t g_MenuSaveBgFadeLutLen;
int32_t g_MenuSaveBgFadeHeight;
int32_t g_MenuSaveBgFadeTint;
// Stays unchanged while the ramp is walked: each step tints from these pixels, not from the last
// result, so rounding never builds up and the way back can restore the picture.
uint16_t g_MenuSaveBgSourcePixels[kMenuSaveBgStripPixels];
uint16_t g_MenuSaveBgDestinationPixels[kMenuSaveBgStripPixels];

uint8_t Menu_SaveBgDefaultHeightReader() { return static_cast<uint8_t>(kMenuSaveBgStripMaxHeight); }
MenuSaveBgHeightReader g_MenuSaveBgHeightReader = Menu_SaveBgDefaultHeightReader;

namespace {

RECT StripRect() {
    return RECT{static_cast<int16_t>(kMenuSaveBgStripX), static_cast<int16_t>(kMenuSaveBgStripY),
                static_cast<int16_t>(kMenuSaveBgStripWidth), static_cast<int16_t>(g_MenuSaveBgFadeHeight)};
}

// The height is a global that anything may have written; the buffers hold
// 32 lines, so never move more than that, and a strip of no lines moves
// nothing (video memory transfers refuse empty rectangles).
bool StripUsable() { return g_MenuSaveBgFadeHeight > 0 && g_MenuSaveBgFadeHeight <= kMenuSaveBgStripMaxHeight; }

}  // namespace

void Menu_SaveBgInitFade() {
    g_MenuSaveBgFadeState = kMenuSaveBgFadeIdle;
    g_MenuSaveBgFadeStep = 0;
    g_MenuSaveBgFadeHeight = kMenuSaveBgStripMaxHeight;
    g_MenuSaveBgFadeTint = kMenuSaveBgDefaultTint;
    // Each entry is (previous x 7 >> 4) - 112 as a byte, from 0 up to 255:
    // 0, 144, 207, 234, 246, 251, 253, 254, 255.
    uint8_t v = 0;
    int32_t n = 0;
    g_MenuSaveBgFadeLut[n++] = v;
    while (v != 255 && n < kMenuSaveBgFadeLutMax) {
        v = static_cast<uint8_t>(((v * 7) >> 4) - 112);
        g_MenuSaveBgFadeLut[n++] = v;
    }
    g_MenuSaveBgFadeLutLen = n;
}

// The int64_t products keep a large a from overflowing before the shift. With a 128 and limit 200
// the ramp is 0, 128, 192, 224, so the length is 4.
void Menu_ComputeGammaLut(int32_t a, int32_t limit) {
    uint8_t v = 0;
    int32_t n = 0;
    g_MenuSaveBgFadeLut[n++] = v;
    // Entry 0 is never tested against the limit: a ramp has at least a step.
    do {
        v = static_cast<uint8_t>((v * (256 - int64_t{a}) + int64_t{a} * 256) >> 8);
        g_MenuSaveBgFadeLut[n++] = v;
    } while (v < limit && n < kMenuSaveBgFadeLutMax);
    g_MenuSaveBgFadeLutLen = n;
}

// Leaves ramp and tint as they are. A height of 0 skips the strip's transfers and tinting, but the
// clear colours still follow the ramp.
void MemCard_InitSlotState() {
    g_MenuSaveBgFadeState = 1;
    g_MenuSaveBgFadeStep = 1;
    g_MenuSaveBgFadeIndex = 0;
    const MenuSaveBgHeightReader read = g_MenuSaveBgHeightReader ? g_MenuSaveBgHeightReader
                                                                 : Menu_SaveBgDefaultHeightReader;
    g_MenuSaveBgFadeHeight = std::min<int32_t>(read(), kMenuSaveBgStripMaxHeight);
}

void Menu_SaveBgAdvanceFade() {
    switch (g_MenuSaveBgFadeState) {
    case 1: g_MenuSaveBgFadeState = 2; break;
    case 2: g_MenuSaveBgFadeState = kMenuSaveBgFadeStore; break;
    case kMenuSaveBgFadeStore: {
        // The read-back is queued with the frame's drawing; the strip is first
        // used two frames later, after the field has waited for drawing.
        if (StripUsable()) {
            RECT r = StripRect();
            StoreImage(&r, g_MenuSaveBgSourcePixels);
        }
        g_MenuSaveBgFadeState = 4;
        break;
    }
    case 4: g_MenuSaveBgFadeState = kMenuSaveBgFadeStepping; break;
    case kMenuSaveBgFadeStepping:
        // The step may end the fade (0 or 7), which then stands.
        g_MenuSaveBgFadeState = kMenuSaveBgFadeUpload;
        Menu_SaveBgApplyFadeStep();
        break;
    // The ramp moves on every second call: the default ramp's 8 entries after the first take 16
    // calls, and the next call completes the fade.
    case kMenuSaveBgFadeUpload: g_MenuSaveBgFadeState = kMenuSaveBgFadeStepping; break;
    default: break;
    }
}

uint16_t Menu_SaveBgFadePixel(uint16_t pixel, int32_t r, int32_t t) {
    if (pixel == 0) return 0;  // transparent stays transparent
    const int64_t lift = static_cast<int64_t>(t) * r * 32;
    const int64_t keep = static_cast<int64_t>(r) * (256 + int64_t{t});
    uint16_t out = pixel & 0x8000;
    for (int shift = 0; shift < 15; shift += 5) {
        const int64_t c = (pixel >> shift) & 0x1F;
        // At r 255 and t 72, channel 0 rises to 8, 16 falls to 4 and 31 falls to 0; at r 0 each
        // channel keeps its value.
        const int64_t v = (c * 65536 + lift - c * keep) >> 16;
        out = static_cast<uint16_t>(out | ((v & 0x1F) << shift));
    }
    return out;
}

uint8_t Menu_SaveBgFadeClearChannel(int32_t r, int32_t t) {
    // The same lift a black channel gets in Menu_SaveBgFadePixel, shifted 3 bits less for the
    // 8-bit scale: r 255 and t 72 give 71, against 8 there.
    return static_cast<uint8_t>((static_cast<int64_t>(t) * r * 32) >> 13);
}

void Menu_SaveBgApplyFadeStep() {
    g_MenuSaveBgFadeIndex += g_MenuSaveBgFadeStep;
    // Index 0 is still applied, which puts the untinted pixels and a black clear colour back; only
    // the step below it ends the fade.
    if (g_MenuSaveBgFadeIndex < 0) {
        g_MenuSaveBgFadeIndex = 0;
        g_MenuSaveBgFadeStep = 0;
        g_MenuSaveBgFadeState = kMenuSaveBgFadeIdle;
        return;
    }
    const int32_t len = std::clamp<int32_t>(g_MenuSaveBgFadeLutLen, 1, kMenuSaveBgFadeLutMax);
    if (g_MenuSaveBgFadeIndex >= len) {
        // Held on the last entry so that a fade out starts from there: with 9 entries, index 9
        // goes back to 8 and the first step out applies 7.
        g_MenuSaveBgFadeIndex = len - 1;
        g_MenuSaveBgFadeStep = 0;
        g_MenuSaveBgFadeState = kMenuSaveBgFadeComplete;
        return;
    }
    const int32_t r = g_MenuSaveBgFadeLut[g_MenuSaveBgFadeIndex];
    const int32_t t = g_MenuSaveBgFadeTint;
    if (StripUsable()) {
        const int32_t count = kMenuSaveBgStripWidth * g_MenuSaveBgFadeHeight;
        for (int32_t i = 0; i < count; ++i) {
            g_MenuSaveBgDestinationPixels[i] = Menu_SaveBgFadePixel(g_MenuSaveBgSourcePixels[i], r, t);
        }
    }
    const uint8_t clear = Menu_SaveBgFadeClearChannel(r, t);
    for (DRAWENV& env : g_RenderDrawEnvArray) {
        env.r0 = clear;
        env.g0 = clear;
        env.b0 = clear;
    }
}

void Menu_DrawSaveBg() {
    if (g_MenuSaveBgFadeState != kMenuSaveBgFadeUpload || !StripUsable()) return;
    RECT r = StripRect();
    LoadImage(&r, g_MenuSaveBgDestinationPixels);
}

// Keeps the index, so a fade in can be turned round midway.
void Menu_SaveBgStartFadeOut() {
    g_MenuSaveBgFadeState = kMenuSaveBgFadeStepping;
    g_MenuSaveBgFadeStep = -1;
}

// A completed fade still counts as active until it is cleared or faded out.
bool Menu_SaveBgIsFadeActive() { return g_MenuSaveBgFadeState != kMenuSaveBgFadeIdle; }

bool Menu_SaveBgIsFadeComplete() { return g_MenuSaveBgFadeState == kMenuSaveBgFadeComplete; }

void Menu_SaveBgClearFade() { g_MenuSaveBgFadeState = kMenuSaveBgFadeIdle; }

void Menu_SaveBgSetFadeTarget(int32_t tint) { g_MenuSaveBgFadeTint = tint; }
