// The travel map's per-frame logic: the pad, the cursor, the approach and
// the shown destination, the views, the replay camera, the introductory
// flight with its captions, the exit and the camera's timed moves.
//
// It reads the field pad the frame loop has just read (g_FieldPadPressed for
// presses, g_FieldPadBits for what is held) and the story settings the scene
// start wrote: a forced destination is on while g_FxCommonAutoPlay is not -1;
// the confirm-exit destination is g_FxCommonConfirmExitVariant while
// g_FxCommonConfirmExit is not -1.
#pragma once

#include <cstdint>

// Field-pad bits the map reacts to.
inline constexpr uint32_t kFxCommonPadSelect = 0x2;
inline constexpr uint32_t kFxCommonPadRight = 0x10;
inline constexpr uint32_t kFxCommonPadDown = 0x20;
inline constexpr uint32_t kFxCommonPadLeft = 0x40;
inline constexpr uint32_t kFxCommonPadConfirm = 0x20000000;
inline constexpr uint32_t kFxCommonPadCancel = 0x40000000;

// The menu sounds of the field's first sound table.
inline constexpr int32_t kFxCommonSoundForward = 1100;
inline constexpr int32_t kFxCommonSoundBack = 1101;

// Frames of the exit: the screen fades out meanwhile, and the exit is
// requested when the countdown goes from 2 to 1.
inline constexpr int16_t kFxCommonExitFrames = 16;
// Frames a destination is shown before the replay camera takes over.
inline constexpr int32_t kFxCommonReplayAfterTicks = 200;
// The introductory flight: the music fades at this tick, the exit starts at
// the next, to this destination.
inline constexpr int32_t kFxCommonIntroMusicFadeTick = 1050;
inline constexpr int32_t kFxCommonIntroExitTick = 1200;
inline constexpr int32_t kFxCommonIntroDestination = 7;

// One frame of the scene's logic; bad data sets the active frame's buffer
// error to FXCOMMON_BUFFER_LOGIC and ends the frame's logic there.
void FxCommon_StepEffects();
