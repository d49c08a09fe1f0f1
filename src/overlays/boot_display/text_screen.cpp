// The boot display's scene: the choice of presentation, the audio's start,
// the frame loop with its text phases, and the rising credit lines.
#include <cstring>

#include "boot/field/game_state.h"
#include "boot_display/boot_display.h"
#include "cdrom/game_image.h"
#include "draw/text_layout.h"
#include "field/pad_map.h"
#include "menu/title_scene.h"
#include "orka/orka.h"
#include "scene/special_scene_data.h"

// Step, text and glyph may be null, since the code here tests them before a call; the other
// entries are called unchecked, so both tables have to fill them.
BootDisplayCallbacks g_BootDisplayImageCallbacks = {
    BootDisplay_InitDisplayBuffers, nullptr, BootDisplay_StepImageDisplay, BootDisplay_BrightenGlyph,
    BootDisplay_BrightenImageRegion, BootDisplay_PresentFrame, BootDisplay_CallInitSystem,
};
BootDisplayCallbacks g_BootDisplaySpriteCallbacks = {
    BootDisplay_InitDisplayResources, BootDisplay_SelectFrameBuffers, BootDisplay_StepImageSprite,
    BootDisplay_QueueTintedSprite,    BootDisplay_QueueFadeSprite,    BootDisplay_PresentSpriteFrame,
    BootDisplay_DisplayNoOp,
};
BootDisplayCallbacks* g_BootDisplayCallbacks;
void (*g_BootDisplayReadPad)() = Field_HandleStateTransition;

int32_t g_BootDisplayState;
int32_t g_BootDisplayDone;
int16_t g_BootDisplayStateTimer;
int32_t g_BootDisplayBufferIndex;
int16_t g_BootDisplayTransferProgress;
int32_t g_BootDisplayTransferCursor;
uint32_t g_BootDisplayFrameCounter;
int32_t g_BootDisplayTextScrollX;
int32_t g_BootDisplayTextScrollStepX;
int32_t g_BootDisplayTextCursor;
uint16_t g_BootDisplayFontStyle;
int32_t g_BootDisplayImageBrightness;
int32_t g_BootDisplayTransition;

namespace {

constexpr uint32_t kImageMode = 0x10000;
constexpr uint32_t kPictures = 0x20000;
constexpr uint32_t kFirstFrame = 420;
// The scroll is kept in 1/256 pixels: 224 << 8 is 57344, and the step of -256 lifts the text one
// pixel a call, so the first line starts at y 224.
constexpr int32_t kScrollStart = 224 << 8;
constexpr int kLineSpacing = 18;
constexpr int kTopmostLine = -7;
constexpr int kPenStart = 24;
constexpr uint32_t kFinishButtons = 0xF0000004;

}  // namespace

void BootDisplay_ResetSceneState() {
    g_BootDisplayState = 0;
    g_BootDisplayDone = 0;
    g_BootDisplayStateTimer = 0;
    g_BootDisplayBufferIndex = 0;
    g_BootDisplayTransferProgress = 0;
    g_BootDisplayTransferCursor = 0;
    g_BootDisplayFrameCounter = kFirstFrame;
    g_BootDisplayTextScrollX = kScrollStart;
    g_BootDisplayTextScrollStepX = -256;
    g_BootDisplayTextCursor = 0;
    g_BootDisplayFontStyle = 0;
    g_BootDisplayImageBrightness = 0;
    g_BootDisplayTransition = 0;
    BootDisplay_ResetImageState();
    BootDisplay_ResetSpriteState();
}

// The size is the distance between two neighbouring table entries, at 2048 bytes a sector: 10
// sectors give 20480. Signed subtraction lets an equal or falling pair come out as 0 instead of a
// huge unsigned size.
uint32_t BootDisplay_SceneBytes() {
    const int32_t sectors = int32_t(g_VnImageSectorTable[72]) - int32_t(g_VnImageSectorTable[71]);
    return sectors > 0 ? uint32_t(sectors) * 2048 : 0;
}

// Stops nothing itself: the frame loop tests both values right after the step and text callbacks,
// then leaves with code -3 through the normal shutdown.
void BootDisplay_Fail() {
    g_BootDisplayState = -1;
    g_BootDisplayDone = -1;
}

// Returns 1 when it drew no line, which is the frame loop's cue to leave the text phase, otherwise
// 0. The scroll moves with each call that has text, so call it once a frame. After n calls the top
// is 224 - n, so line i is drawn for the last time once n is 231 + 18i, at y -7.
int BootDisplay_DrawTextBlock() {
    const uint8_t* first = g_BootDisplayCreditLines[0];
    if (!first || first[0] == 0xFF) return 1;
    const int top = g_BootDisplayTextScrollX >> 8;
    bool drew = false;
    for (int i = 0; i < kBootDisplayLines; ++i) {
        const uint8_t* line = g_BootDisplayCreditLines[i];
        if (!line || line[0] == 0xFF) break;
        const int y = top + kLineSpacing * i;
        if (y < kTopmostLine) continue;
        if (y > kBootDisplayFrameHeight) break;
        // Position alone counts: an empty line within range still keeps the text phase going.
        drew = true;
        VnTextCreditPen pen{g_BootDisplayFontStyle, kPenStart};
        for (const char* c = reinterpret_cast<const char*>(line); *c; ++c) {
            VnTextLetter letter;
            if (VnText_ReadCredit(&pen, c, &letter) && g_BootDisplayCallbacks->glyph)
                g_BootDisplayCallbacks->glyph(letter.x, y, letter.code);
        }
        g_BootDisplayFontStyle = 0;
    }
    g_BootDisplayTextScrollX += g_BootDisplayTextScrollStepX;
    return drew ? 0 : 1;
}

// Returns 0 at a normal end, -1 when init fails, -2 when the audio cannot start, -3 on a failure
// during the loop and -4 when only the closing stop fails. The phases are 0 text, 1 picture fading
// up, 2 hold, 3 fading down, 4 end; without kPictures phase 0 goes straight to 4.
int BootDisplay_RunDisplay() {
    uint32_t& flags = g_GameStateBlock.flags;
    BootDisplay_ResetSceneState();
    const bool image_mode = (flags & kImageMode) != 0;
    g_BootDisplayCallbacks = image_mode ? &g_BootDisplayImageCallbacks : &g_BootDisplaySpriteCallbacks;
    BootDisplayCallbacks& cb = *g_BootDisplayCallbacks;
    // Sprite mode shows pictures only with their flag.
    void (*const text)() = (image_mode || (flags & kPictures)) ? cb.text : nullptr;
    if (cb.init() != 0) return -1;

    // Without audio there is nothing to wait for.
    g_BootDisplayPlaybackEnded = 1;
    if (!image_mode) {
        g_BootDisplayPlaybackEnded = 0;
        if (BootDisplay_InitPlaybackFile() != 0 || BootDisplay_StartPlayback() != 0) {
            BootDisplay_WaitForCdAndRestoreCallbacks();
            cb.shutdown();
            flags &= ~kImageMode;
            return -2;
        }
        if (flags & kPictures) {
            Spu_SetVoiceVolume(144);
            BootDisplay_SetCdFilter(1);
        } else {
            Spu_SetVoiceVolume(218);
        }
    }

    g_BootDisplayFrameCounter = kFirstFrame;
    g_BootDisplayDone = 0;
    int phase = 0;
    int fade = 0;
    int code = 0;
    for (;;) {
        if (cb.step) cb.step();
        if (text) text();
        if (g_BootDisplayState < 0 || g_BootDisplayDone < 0) {
            code = -3;
            break;
        }
        switch (phase) {
        case 0:
            if (BootDisplay_DrawTextBlock()) {
                phase = (flags & kPictures) ? 1 : 4;
                fade = 0;
            }
            break;
        case 1:
            cb.transition(fade);
            // Steps of 4 from 0 reach 252 on the 64th frame; the next value, 256, ends the phase
            // before it is passed to the callback.
            fade += 4;
            if (fade > 255) {
                phase = 2;
                fade = 0;
            }
            break;
        case 2:
            cb.transition(255);
            // In image mode the ended flag was set to 1 up front, so a button alone ends the hold;
            // with audio the buttons count only once playback has ended.
            if (g_BootDisplayPlaybackEnded && (g_FieldPadBits & kFinishButtons)) {
                phase = 3;
                fade = 255;
            }
            break;
        case 3:
            cb.transition(fade);
            fade -= 4;
            if (fade < 0) phase = 4;
            break;
        default:
            // With a picture or in image mode the display ends at once; a run of text and sound
            // alone stays in this phase until playback has ended.
            g_BootDisplayDone = (flags & (kImageMode | kPictures)) ? 1 : g_BootDisplayPlaybackEnded;
            break;
        }
        g_BootDisplayReadPad();
        if (image_mode) {
            if (g_FieldPadPressed & 0x4000000) BootDisplay_SetCdFilter(0);
            if (g_FieldPadPressed & 0x8000000) BootDisplay_SetCdFilter(1);
        }
        if (cb.present() != 0) {
            code = -3;
            break;
        }
        ++g_BootDisplayFrameCounter;
        // Tested after the present call, so the frame that set the flag is still shown.
        if (g_BootDisplayDone > 0) break;
    }

    const int stopped = BootDisplay_WaitForCdAndRestoreCallbacks();
    cb.shutdown();
    flags &= ~kImageMode;
    if (code == 0 && stopped < 0) return -4;
    return code;
}
