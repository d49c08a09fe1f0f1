// The travel-map scene's state: the cursor, the view, the shown destination
// and its approach, the exit, the fades, the story settings, the captions
// and the introductory flight. All of it is reset at every scene start.
#pragma once

#include <cstdint>

// The views.
enum : int16_t {
    FXCOMMON_VIEW_MAP = 0,
    FXCOMMON_VIEW_BEHIND_CRAFT = 1,
    FXCOMMON_VIEW_FROM_CRAFT = 2,
    FXCOMMON_VIEW_INTRO = 10,
};

extern int16_t g_FxCommonRoomVariant;  // the destination under the cursor, 0-9
extern int16_t g_FxCommonViewMode;     // FXCOMMON_VIEW_*

// The shown destination and its approach.
extern uint8_t g_FxCommonPlaying;
extern uint8_t g_FxCommonPlayAdvance;
extern int32_t g_FxCommonPlayFrame;
extern int32_t g_FxCommonPlayTicks;
extern uint8_t g_FxCommonReplayCamera;
extern int32_t g_FxCommonCameraPathPosition;

// The exit.
extern int16_t g_FxCommonExitCountdown;
extern int16_t g_FxCommonExitRequested;
extern int32_t g_FxCommonExitVariant;
extern uint8_t g_FxCommonResetRequested;

// Fades and reflections (the labels' fade, g_FxCommonMarkerFade, is with
// the nodes).
extern int16_t g_FxCommonScreenFade;
extern int16_t g_FxCommonDrawTintedCopies;
extern int16_t g_FxCommonInputLock;

// Story settings (-1 when not set).
extern int32_t g_FxCommonAutoPlay;
extern int32_t g_FxCommonAutoVariant;
extern int32_t g_FxCommonConfirmExit;
extern int32_t g_FxCommonConfirmExitVariant;
extern int32_t g_FxCommonStartPreset;
extern uint8_t g_FxCommonNight;
extern int g_FxCommonAltFogLayer;  // the alternate message block: 255, or 0

// Captions.
extern int32_t g_FxCommonPageChanged;
extern int32_t g_FxCommonPageOpen;
extern int16_t g_FxCommonPageId;

// The introductory flight.
extern uint16_t g_FxCommonDemoFrame;
extern int32_t g_FxCommonDemoTicks;
extern int32_t g_FxCommonDemoExiting;
extern int32_t g_FxCommonDemoResourceTicks;
extern int16_t g_FxCommonDemoResource;
extern uint8_t g_FxCommonDemoShade;
extern uint8_t g_FxCommonDemoFadePhase;

struct FxCommonResourceState {
    int32_t active;
    int32_t current;  // the caption page shown, -1 none
};
extern FxCommonResourceState g_FxCommonResourceState;

// The craft's tail view.
extern int16_t g_FxCommonTailViewEntered;

// The last vertical-blank count the frame loop read.
extern int32_t g_FxCommonHsyncCount;
