// The travel-map scene's start, frame loop pieces and end: the story
// settings and data loading, the scene reset, the screen fade, the scene's
// positional sounds and the end sequence that names the next scene.
#pragma once

#include <cstdint>

#include "libgte/libgte.h"

// Story settings, display and data: the result of FxCommon_LoadEffectSectors.
int32_t FxCommon_SelectRoomVariant();
// Loads the texture block and the night or day model block: 0, or -1 to -5.
int32_t FxCommon_LoadEffectSectors();
// The scene start: 0, or negative.
int32_t FxCommon_InitScene();
void FxCommon_EndSequence();
int32_t FxCommon_SwitchResource(int32_t resourceId, int32_t action);
void FxCommon_FadeMusicOut();
void FxCommon_MuteMusic();
void FxCommon_SetOrka3dVolumeRange(int32_t extended);
int32_t FxCommon_SendTableCommand3d(int32_t id);
void FxCommon_Apply3dPan(int32_t handle, const SVECTOR* position);
void FxCommon_StepFadeIntensity(int16_t* value);
void FxCommon_DrawFullScreenFade(int32_t intensity);
