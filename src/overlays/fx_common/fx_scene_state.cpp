/*
 * Defines the travel-map scene's shared variables and the two frames it alternates between.
 * Everything starts at zero or null, except the settings and the resource state given -1 here.
 */
#include "fx_common/fx_scene_state.h"

#include "fx_common/fx_frame.h"

int16_t g_FxCommonRoomVariant;
int16_t g_FxCommonViewMode;
uint8_t g_FxCommonPlaying;
uint8_t g_FxCommonPlayAdvance;
int32_t g_FxCommonPlayFrame;
int32_t g_FxCommonPlayTicks;
uint8_t g_FxCommonReplayCamera;
int32_t g_FxCommonCameraPathPosition;
int16_t g_FxCommonExitCountdown;
int16_t g_FxCommonExitRequested;
int32_t g_FxCommonExitVariant;
uint8_t g_FxCommonResetRequested;
int16_t g_FxCommonScreenFade;
int16_t g_FxCommonDrawTintedCopies;
int16_t g_FxCommonInputLock;
int32_t g_FxCommonAutoPlay = -1;
int32_t g_FxCommonAutoVariant = -1;
int32_t g_FxCommonConfirmExit = -1;
int32_t g_FxCommonConfirmExitVariant = -1;
int32_t g_FxCommonStartPreset = -1;
uint8_t g_FxCommonNight;
int g_FxCommonAltFogLayer;
int32_t g_FxCommonPageChanged;
int32_t g_FxCommonPageOpen;
int16_t g_FxCommonPageId;
uint16_t g_FxCommonDemoFrame;
int32_t g_FxCommonDemoTicks;
int32_t g_FxCommonDemoExiting;
int32_t g_FxCommonDemoResourceTicks;
int16_t g_FxCommonDemoResource;
uint8_t g_FxCommonDemoShade;
uint8_t g_FxCommonDemoFadePhase;
// Both members start at -1, so page 0 is not mistaken for the one shown.
FxCommonResourceState g_FxCommonResourceState = {-1, -1};
int16_t g_FxCommonTailViewEntered;
int32_t g_FxCommonHsyncCount;

// One frame is built while the other is on display.
FxCommonFrame g_FxCommonFrames[2];
// Points at the buffer inside the frame being built; null until it is first set.
FxCommonBuffer* g_FxCommonActiveBuffer;
