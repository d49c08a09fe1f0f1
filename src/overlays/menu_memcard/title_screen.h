// The title screen: logo, intro movie, the 24-bit title picture and the
// animated image nodes (title line, press-Start prompt, list rows, EX row,
// cursor) blended into an overlay that is uploaded over the picture, and the
// list of new game, continue, tutorial and EX game.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libgpu/libgpu.h"

// ---- title data, loaded from the data image into g_StrFileDirBuffer ---------

// Where the title data starts in the load buffer, and its two tables.
inline constexpr size_t kTitleDataBase = 16996;
inline constexpr size_t kTitleImageOffsets = 4;        // s32 offsets of images 0-8 from kTitleDataBase
inline constexpr size_t kTitlePresetTable = 252680;    // MemcardImagePreset by image index
inline constexpr int kTitleImageCount = 9;             // 0 picture, 1-7 nodes, 8 logo TIM
inline constexpr int kTitlePictureWidth = 320;
inline constexpr int kTitlePictureHeight = 204;
inline constexpr int kTitlePictureTop = 20;            // the picture's first screen row
inline constexpr size_t kTitleReferenceBytes = 195840;  // 320 x 204 RGB
static_assert(kTitleReferenceBytes == size_t(kTitlePictureWidth) * kTitlePictureHeight * 3);

// Where an image node rests and the step at which its callback runs.
struct MemcardImagePreset {
    int32_t x;
    int32_t y;
    int32_t parameter;
};
static_assert(sizeof(MemcardImagePreset) == 12);

// A title image: a 16-byte header, its size (width in 16-bit units, so
// 24-bit pixels = width x 2 / 3) and then its 24-bit RGB pixels.
struct MemcardImage {
    uint8_t header[16];
    int16_t width;
    int16_t height;
    // 24-bit pixels follow.
};
static_assert(sizeof(MemcardImage) == 20);
inline const uint8_t* MemcardImage_Pixels(const MemcardImage* image) {
    return reinterpret_cast<const uint8_t*>(image) + sizeof(MemcardImage);
}

// The title data checked against what was loaded, at every title start: an
// image whose offset, size or pixels do not lie inside the loaded bytes is
// not used (a node then gets no picture and width 0; a bad title picture or
// logo is skipped with one warning each). `loaded_bytes` is how much of the
// load buffer the title's range filled. 1 when every image is usable.
int MenuCard_ValidateTitleData(size_t loaded_bytes);
// The checked image of `index` (0-8), or null when it is not usable (or
// before any check). For 8 the logo TIM's start.
const MemcardImage* MenuCard_TitleImage(int32_t index);
// The preset of image `index` (1-7), or null when the table is not loaded.
const MemcardImagePreset* MenuCard_TitlePreset(int32_t index);

// ---- image nodes ------------------------------------------------------------

struct MemcardImageNode;
using MemcardNodeStepper = void (*)(MemcardImageNode*);
using MemcardNodeBlender = void (*)(MemcardImageNode*, uint8_t* dest, int32_t padding_words, int32_t stride_words);

struct MemcardImageNode {
    MemcardImageNode* next;
    int16_t x, y;
    int16_t width, height;
    MemcardNodeStepper draw;
    MemcardNodeBlender update;
    MemcardNodeStepper field14;
    const MemcardImage* image;
    int32_t intensity;
    int32_t targetY;
    int32_t stepY;
    int32_t parameter;
    int32_t kind;
    int32_t freePending;
};

inline constexpr int kMemcardImageNodeCount = 8;
extern MemcardImageNode g_MemcardImageNodePool[kMemcardImageNodeCount];
extern MemcardImageNode* g_MemcardFreeImageNodes;
extern MemcardImageNode* g_MemcardPendingNodeHead;
extern MemcardImageNode* g_MemcardPendingNodeTail;
extern MemcardImageNode* g_MemcardActiveNodeHead;
extern MemcardImageNode* g_MemcardActiveNodeTail;

// All eight nodes free in pool order, the other lists empty (every title pass).
void MenuCard_ResetImageNodes();
// End of a title frame: nodes marked free go back to the free list, then the
// nodes made this frame join the active list.
void MenuCard_FinishImageNodeFrame();

MemcardImageNode* MenuCard_CreateImageNode(int32_t kind);
MemcardImageNode* MenuCard_CreateFadeImageNode();
MemcardImageNode* MenuCard_CreateFixedImageNode();
void MenuCard_CreateImageGroup();
void MenuCard_RedrawImageNodes();

void MenuCard_UpdateFadeCounter(MemcardImageNode* node);
void MenuCard_AdvanceFade(MemcardImageNode* node);
void MenuCard_DecreaseFade(MemcardImageNode* node);
void MenuCard_StepFadeToImages(MemcardImageNode* node);
void MenuCard_UpdateFadeDisplay(MemcardImageNode* node);
void MenuCard_InitFadeForNode(MemcardImageNode* node);
void MenuCard_AttachFadePayload(MemcardImageNode* node);

void MenuCard_BlendImage(MemcardImageNode* node, uint8_t* dest, int32_t padding_words, int32_t stride_words);
void MenuCard_BlendRotatedImage(MemcardImageNode* node, uint8_t* dest, int32_t padding_words, int32_t stride_words);

// ---- screen buffers and the title's state -------------------------------------

inline constexpr int kMemcardOrderingTags = 4096;
inline constexpr size_t kMemcardPacketBytes = 16384;
inline constexpr size_t kMemcardOverlayBytes = 81920;
inline constexpr size_t kMemcardPresentImageBytes = 130568;

struct MemcardScreenBuffer {
    DRAWENV draw;
    DISPENV disp;
    RECT overlay;  // 24-bit pixel units; width 0 = nothing to upload
    RECT dirty;    // what the nodes covered when this page was last drawn
    OT_TYPE ordering[kMemcardOrderingTags];
    uint8_t packets[kMemcardPacketBytes];
    uint8_t overlayImage[kMemcardOverlayBytes];
    uint8_t presentImage[kMemcardPresentImageBytes];
};

extern MemcardScreenBuffer g_MemcardScreenStorage[2];
extern MemcardScreenBuffer* g_MemcardScreenBuffers[2];
extern MemcardScreenBuffer* g_MemcardCurrentScreen;
extern int32_t g_MemcardScreenPage;

extern int32_t g_MemcardScreenTimer;  // idle frames; 1001 marks a confirmed choice
extern uint32_t g_MemcardPrevPad;
extern int32_t g_LogoFadePlayed;
extern DISPENV g_MemcardListSavedDispEnv[2];
extern DRAWENV g_MemcardListSavedDrawEnv[2];
extern uint8_t title_reference[kTitleReferenceBytes];
extern int32_t title_reference_valid;

// The title scene (declared for the host in menu/title_scene.h): 1 new game,
// 2 game loaded, 3 tutorial start.
int MenuCard_RunListScreen();
void MenuCard_HandleListInput();
void MenuCard_ShowLogoFade();
void MenuCard_FlipScreenPages();
// (Re)applies the HD title backdrop while the title picture is known; the
// host calls it when HD packs change.
void MenuCard_RefreshHdBackground();

// ---- test seam of the title screen ------------------------------------------

// What sets and clears the HD title backdrop (Lumo_VideoSetRgb24Backdrop
// unless a test records the calls); null restores it. Returns the one it
// replaces.
using MenuCardBackdropSetter = int (*)(const char* filename, const unsigned char* reference, int width, int height,
                                       int top, int bottom);
MenuCardBackdropSetter MenuCard_SetBackdropSetterForTest(MenuCardBackdropSetter setter);
