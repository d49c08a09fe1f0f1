// The encounter background fade: while an encounter starts, a strip of video
// memory under the field picture (x 0, y 480, 256 wide, at most 32 lines) is
// read back, tinted step by step along a ramp and uploaded again, and the
// clear colour of the field's two draw environments follows the same ramp.
// The menu frame advances it once a frame (nothing else of the menu runs
// meanwhile); the field's frame drawing uploads the tinted strip.
#pragma once

#include <cstdint>

inline constexpr int32_t kMenuSaveBgStripX = 0;
inline constexpr int32_t kMenuSaveBgStripY = 480;
inline constexpr int32_t kMenuSaveBgStripWidth = 256;
inline constexpr int32_t kMenuSaveBgStripMaxHeight = 32;
inline constexpr int32_t kMenuSaveBgStripPixels = kMenuSaveBgStripWidth * kMenuSaveBgStripMaxHeight;
inline constexpr int32_t kMenuSaveBgFadeLutMax = 16;
inline constexpr int32_t kMenuSaveBgDefaultTint = 72;

// g_MenuSaveBgFadeState values: 0 idle, 1 to 6 running (3 reads the strip, 5
// steps the ramp, 6 lets the field upload it), 7 complete (ramp end reached).
inline constexpr int32_t kMenuSaveBgFadeIdle = 0;
inline constexpr int32_t kMenuSaveBgFadeStore = 3;
inline constexpr int32_t kMenuSaveBgFadeStepping = 5;
inline constexpr int32_t kMenuSaveBgFadeUpload = 6;
inline constexpr int32_t kMenuSaveBgFadeComplete = 7;

extern int32_t g_MenuSaveBgFadeState;
extern int32_t g_MenuSaveBgFadeStep;  // +1 fading in, -1 fading out, 0 at rest
extern int32_t g_MenuSaveBgFadeIndex;  // position in the ramp
extern uint8_t g_MenuSaveBgFadeLut[kMenuSaveBgFadeLutMax];
extern int32_t g_MenuSaveBgFadeLutLen;
extern int32_t g_MenuSaveBgFadeHeight;  // lines of the strip, at most 32
extern int32_t g_MenuSaveBgFadeTint;

// The strip as read from video memory and as tinted, 256 x 32 16-bit pixels
// each, rows of 256. They belong with the run-wide game state's
// save_background_source / save_background_destination; the game state
// record has no such members yet, so they live here.
extern uint16_t g_MenuSaveBgSourcePixels[kMenuSaveBgStripPixels];
extern uint16_t g_MenuSaveBgDestinationPixels[kMenuSaveBgStripPixels];

// Where the start of a fade reads the strip height: the camera record's
// height byte. The native camera record has no such byte, so the reader is a
// seam; the default answers the whole strip (32). Tests install their own.
using MenuSaveBgHeightReader = uint8_t (*)();
extern MenuSaveBgHeightReader g_MenuSaveBgHeightReader;
uint8_t Menu_SaveBgDefaultHeightReader();

// Ramp 0, 144, 207, 234, 246, 251, 253, 254, 255; idle, tint 72, height 32.
void Menu_SaveBgInitFade();
// Replaces the ramp: entry 0 is 0, each next (prev x (256 - a) + a x 256) >> 8
// as a byte, ending after the first entry >= limit or at 16 entries.
void Menu_ComputeGammaLut(int32_t a, int32_t limit);
// Starts fading in (state 1, step +1, index 0, height from the reader).
void MemCard_InitSlotState();
// One menu frame of the fade (states 1 to 6).
void Menu_SaveBgAdvanceFade();
// One step along the ramp: tints the strip and the field's clear colours.
void Menu_SaveBgApplyFadeStep();
// Uploads the tinted strip while the state is 6 (the field's frame drawing).
void Menu_DrawSaveBg();
// Walks the ramp back to index 0; the fade then ends idle.
void Menu_SaveBgStartFadeOut();
bool Menu_SaveBgIsFadeActive();    // state not 0
bool Menu_SaveBgIsFadeComplete();  // state 7
void Menu_SaveBgClearFade();       // state 0
void Menu_SaveBgSetFadeTarget(int32_t tint);

// The tint of one 16-bit pixel at ramp value r and tint t: each 5-bit channel
// c becomes (c x 65536 + t x r x 32 - c x r x (256 + t)) >> 16, the top bit
// is kept and a zero pixel (transparent) stays 0.
uint16_t Menu_SaveBgFadePixel(uint16_t pixel, int32_t r, int32_t t);
// The clear-colour channel at ramp value r and tint t: (t x r x 32) >> 13.
uint8_t Menu_SaveBgFadeClearChannel(int32_t r, int32_t t);
