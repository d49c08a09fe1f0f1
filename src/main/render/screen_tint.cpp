// The screen tint: a full-screen rectangle drawn over the field with one of
// the console's four semi-transparency modes, fading from a start colour to
// a target colour. Subtractive white is black, so the screen starts black and
// the game's fades to black and back are fades of this rectangle.
#include "boot/field/game_state.h"
#include "libgpu/libgpu.h"
#include "render/camera.h"
#include "render/render.h"

namespace {

constexpr uint8_t kTileCode = 0x62;  // semi-transparent rectangle of any size
constexpr uint64_t kTileWords = 3;
constexpr uint64_t kModeWords = 1;
constexpr uint32_t kModeCommand = 0xE1000400;  // draw mode, drawing on the displayed area allowed
constexpr uint32_t kInitialModeCommand = 0xE1000440;
constexpr int kTintEntry = 3;  // over everything but the last 2D layers

// fadeMode: the low two bits are the state; 0x04 ends the fade switched off.
constexpr uint8_t kTintOff = 0;
constexpr uint8_t kTintHold = 1;
constexpr uint8_t kTintFading = 2;
constexpr uint8_t kTintStateBits = 3;
constexpr uint8_t kTintOffAtEnd = 0x04;

constexpr uint8_t kBlendAdd = 1;
constexpr uint8_t kBlendSubtract = 2;

RenderTintState& Tint() { return g_GeomScroll.position.tint; }

// Every fade starts from the colour the tint is heading for now.
void StartFade(int32_t frames) {
    RenderTintState& t = Tint();
    t.startR = t.targetR;
    t.startG = t.targetG;
    t.startB = t.targetB;
    t.frame = 0;
    t.duration = static_cast<uint16_t>(frames);
}

int16_t Blend(int16_t start, int16_t target, int32_t frame, int32_t span) {
    return static_cast<int16_t>(start + (target - start) * frame / span);
}

}  // namespace

void CdRom_InitScreenState() {
    RenderTintState& t = Tint();
    for (int i = 0; i < 2; i++) {
        t.tiles[i] = RenderTintTile{};
        t.tiles[i].link.len = kTileWords;
        t.tiles[i].r = t.tiles[i].g = t.tiles[i].b = 255;
        t.tiles[i].command = kTileCode;
        t.tiles[i].width = 320;
        t.tiles[i].height = 224;
        t.modes[i] = RenderTintMode{};
        t.modes[i].link.len = kModeWords;
        t.modes[i].command = kInitialModeCommand;
    }
    t.targetR = t.targetG = t.targetB = 255;
    t.fadeMode = kTintHold;
    t.blendMode = kBlendSubtract;
    t.startR = t.startG = t.startB = 0;
    t.duration = 0;
    t.frame = 0;
}

void CdRom_SetScreenPos(int32_t frames, int32_t r, int32_t g, int32_t b, int32_t blend) {
    StartFade(frames);
    RenderTintState& t = Tint();
    t.targetR = static_cast<int16_t>(r);
    t.targetG = static_cast<int16_t>(g);
    t.targetB = static_cast<int16_t>(b);
    const uint8_t mode = static_cast<uint8_t>(blend);
    t.blendMode = mode > 3 ? kBlendAdd : mode;
    t.fadeMode = kTintFading;
}

void CdRom_SetSeekPos(int32_t frames) {
    StartFade(frames);
    RenderTintState& t = Tint();
    t.targetR = t.targetG = t.targetB = 255;
    t.fadeMode = kTintFading;
    t.blendMode = kBlendSubtract;
}

void Render_SetFadeColour(int32_t frames) {
    StartFade(frames);
    RenderTintState& t = Tint();
    t.targetR = t.targetG = t.targetB = 0;
    t.fadeMode = kTintFading | kTintOffAtEnd;
}

void Render_SetCDDCSlot() {
    RenderTintState& t = Tint();
    const uint8_t state = t.fadeMode & kTintStateBits;
    if (state == kTintOff) return;

    int16_t r = t.targetR, g = t.targetG, b = t.targetB;
    if (state == kTintFading) {
        // The last frame of the fade shows the target itself.
        const int32_t span = t.duration - 1 > 1 ? t.duration - 1 : 1;
        r = Blend(t.startR, t.targetR, t.frame, span);
        g = Blend(t.startG, t.targetG, t.frame, span);
        b = Blend(t.startB, t.targetB, t.frame, span);
    }

    const int32_t slot = g_ActiveDrawSlot;
    RenderTintTile& tile = t.tiles[slot];
    RenderTintMode& mode = t.modes[slot];
    tile.r = static_cast<uint8_t>(r);
    tile.g = static_cast<uint8_t>(g);
    tile.b = static_cast<uint8_t>(b);
    mode.command = (static_cast<uint32_t>(t.blendMode & 3) << 5) | kModeCommand;
    OT_TYPE* entry = &g_GameState.render_buffers.ordering[slot][kTintEntry];
    AddPrim(entry, &tile);
    AddPrim(entry, &mode);

    if (state == kTintFading) {
        t.frame++;
        // A fade of 0 frames lasts one, like a fade of 1: counting on from 0
        // it would never end.
        const uint16_t last = t.duration > 0 ? t.duration : 1;
        if (t.frame >= last) t.fadeMode = (t.fadeMode & kTintOffAtEnd) ? kTintOff : kTintHold;
    }
}
