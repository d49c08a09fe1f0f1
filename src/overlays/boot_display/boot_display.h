// The boot display: pictures from the boot block, credit lines rising over
// them and the block's disc audio, in one of two presentations (a 24-bit
// frame composed in memory, or textured sprites), run as a scene of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cdrom/disc.h"
#include "libcd/libcd.h"
#include "libgpu/libgpu.h"

// The seven operations of a presentation, in table order.
struct BootDisplayCallbacks {
    int (*init)();                        // 0, or -1 when the display cannot be set up
    void (*step)();                       // start of a frame
    void (*text)();                       // the picture state machine
    void (*glyph)(int x, int y, int code);
    void (*transition)(int level);        // 0 to 255
    int (*present)();                     // 0, or -1 on failure
    void (*shutdown)();
};

struct BootRgb24Pixel {
    uint8_t red, green, blue;
};
static_assert(sizeof(BootRgb24Pixel) == 3);

struct BootDisplayImageBuffer {
    uint16_t x, y;                  // this buffer's picture canvas in video memory
    BootRgb24Pixel* pixels;         // its 320 x 224 frame in memory
    uint16_t transferX, transferY;  // the other canvas, where the next picture goes
    uint32_t* decodeTarget;         // where the next picture's pixels are collected
};

inline constexpr int kBootDisplayFrameWidth = 320;
inline constexpr int kBootDisplayFrameHeight = 224;
inline constexpr uint32_t kBootDisplayFrameBytes = kBootDisplayFrameWidth * kBootDisplayFrameHeight * 3;
inline constexpr int BOOT_DISPLAY_SPRITE_CAPACITY = 300;
inline constexpr uint32_t kBootDisplaySpritePacketBytes = 56;
inline constexpr int kBootDisplayOtEntries = 16;
inline constexpr int kBootDisplayRingSlots = 8;
inline constexpr int kBootDisplayLastPicture = 30;
inline constexpr uint32_t kBootDisplayLoadAreaBytes = 0x100000;
// Offsets from the scene block's end (S) inside the load area.
inline constexpr uint32_t kBootDisplayRingAt = 105 * 2048;
inline constexpr uint32_t kBootDisplayRunLengthAt = 113 * 2048;
inline constexpr uint32_t kBootDisplayTableAt = 134 * 2048;
inline constexpr uint32_t kBootDisplaySecondFrameAt = 0x54000;
inline constexpr uint32_t kBootDisplayFontAt = 0x5B2C;
// The largest picture size word: the run-length buffer holds 10752 words.
inline constexpr uint32_t kBootDisplayMaxPictureWord = 10751;

extern BootDisplayCallbacks g_BootDisplayImageCallbacks;
extern BootDisplayCallbacks g_BootDisplaySpriteCallbacks;
extern BootDisplayCallbacks* g_BootDisplayCallbacks;
extern BootDisplayImageBuffer g_BootDisplayImageBuffers[2];

extern int32_t g_BootDisplayState;
extern int32_t g_BootDisplayDone;
extern int16_t g_BootDisplayStateTimer;
extern int32_t g_BootDisplayBufferIndex;
extern int16_t g_BootDisplayTransferProgress;
extern int32_t g_BootDisplayTransferCursor;
extern uint32_t g_BootDisplayFrameCounter;
extern int32_t g_BootDisplayTextScrollX;
extern int32_t g_BootDisplayTextScrollStepX;
extern int32_t g_BootDisplayTextCursor;
extern uint16_t g_BootDisplayFontStyle;
extern uint8_t* g_BootDisplayFontImagePixels;
extern uint8_t* g_BootDisplayFontClutPixels;
extern RECT g_BootDisplayFontImageRect;
extern RECT g_BootDisplayFontClutRect;
extern uint16_t g_BootDisplayTPage;
extern uint16_t g_BootDisplayClut;
extern OT_TYPE* g_BootDisplayOrderingTable;
extern uint8_t* g_BootDisplayPrimitiveCursor;
extern uint8_t* g_BootDisplayPrimitiveEnd;
extern int32_t g_BootDisplayImageBrightness;
extern int32_t g_BootDisplayTransition;

extern VnDiscFile g_BootDisplayPlaybackFile;
extern int32_t g_BootDisplayPlaybackStartPos;
extern int32_t g_BootDisplayPlaybackEndPos;
extern int32_t g_BootDisplayPlaybackCurrentPos;
extern int32_t g_BootDisplayReportedPos;
extern uint16_t g_BootDisplayPlaybackReadCount;
extern uint16_t g_BootDisplayPlaybackRingIndex;
extern uint16_t g_BootDisplayPlaybackAltCount;
extern uint8_t* g_BootDisplayPlaybackSectorBuffer;
extern int32_t g_BootDisplayPlaybackActive;
extern int32_t g_BootDisplayPlaybackEnded;

// The whole scene: 0, -1 display set-up failed, -2 audio failed to start,
// -3 failure during the display, -4 normal end but the drive did not stop.
int BootDisplay_RunDisplay();
int BootDisplay_WaitForCdAndRestoreCallbacks();
int BootDisplay_SetCdFilter(uint32_t channel);

// The scene block's size (S) in bytes, from the data image's sector table.
uint32_t BootDisplay_SceneBytes();
// Marks the scene failed: the frame loop ends with -3.
void BootDisplay_Fail();
// 1 when no line was drawn (the text has scrolled away, or there is none).
int BootDisplay_DrawTextBlock();

// Image mode.
int BootDisplay_InitDisplayBuffers();
void BootDisplay_StepImageDisplay();
void BootDisplay_BrightenGlyph(int x, int y, int code);
void BootDisplay_BrightenImageRegion(int level);
int BootDisplay_PresentFrame();
void BootDisplay_CallInitSystem();
int BootDisplay_SetImageDisplay(int index);

// Sprite mode.
int BootDisplay_InitDisplayResources();
void BootDisplay_SelectFrameBuffers();
void BootDisplay_StepImageSprite();
void BootDisplay_QueueTintedSprite(int x, int y, int code);
void BootDisplay_QueueFadeSprite(int level);
int BootDisplay_PresentSpriteFrame();
void BootDisplay_DisplayNoOp();

// The frame's pad read (Field_HandleStateTransition; a seam for tests that
// decide what is held each frame).
extern void (*g_BootDisplayReadPad)();
// The bitstream decoder the pictures go through (DecDCTvlc2Sized; a seam
// for tests that drive the picture states with run-length data of their own).
using BootDisplayBitstreamDecoder = int32_t (*)(const uint32_t* input, size_t input_bytes, uint32_t* output,
                                                const uint32_t* table);
extern BootDisplayBitstreamDecoder g_BootDisplayDecodeBitstream;
// The decode states both modes share (0 to 4): 24-bit or 15-bit output.
void BootDisplay_StepPictureDecode(bool rgb24);
// A load area the scene can use: present, aligned for the word buffers, and
// a block that holds the font.
bool BootDisplay_LoadAreaUsable(uint32_t scene_bytes);
// Default decoder tables and the bitstream table after the block.
void BootDisplay_PrepareDecoder();
// One 16 x 16 letter sprite packet's defaults.
struct BootDisplaySpritePacket;
void BootDisplay_InitSprite16(BootDisplaySpritePacket* packet);
// Start-of-scene state: the picture and text state, then each
// presentation's.
void BootDisplay_ResetSceneState();
void BootDisplay_ResetImageState();
void BootDisplay_ResetSpriteState();

// Audio.
int BootDisplay_InitPlaybackFile();
int BootDisplay_StartPlayback();
int BootDisplay_IssuePlaybackRead(int command, int parameter);
int BootDisplay_StepPlaybackTransfer(LumoCdRead* request);
void BootDisplay_CheckPlaybackTime();
// The audio-side values, read under the audio lock (for the scene and tests).
struct BootDisplayPlaybackView {
    VnDisc* image;
    int32_t ended;
    int32_t error;
    int32_t current;
};
BootDisplayPlaybackView BootDisplay_PlaybackView();
// Removes the sector source and clears the playback marks (audio lock).
void BootDisplay_DetachPlayback();
// Back to the state before any scene ran (the vertical-blank counter too).
void BootDisplay_ResetForTest();
