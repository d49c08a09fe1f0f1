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
// Draws the screen fade at *value and steps it: up by 16 to a held 255, or
// from below 0 down by 16 until it passes -254 and rests at 0.
void FxCommon_StepFadeIntensity(int16_t* value);
// A subtractive grey quadrilateral over the whole screen at ordering entry 0;
// FXCOMMON_BUFFER_FULL when the active frame has no room for it.
void FxCommon_DrawFullScreenFade(int32_t intensity);

// The scene code after the map, and whether the song goes on into it.
struct FxCommonNextScene {
    uint32_t code;
    bool musicPlays;
};
// By story progress (script word 74), then by the destination left to and
// night (bit 13 of script word 3); the title when no rule names a scene.
FxCommonNextScene FxCommon_PickNextScene(uint32_t story, int32_t exit, int32_t night);

// The camera path the start with a camera flight flies along.
extern int32_t g_FxCommonStartCameraPath;

// How the loader reads the data image: start a read of `count` sectors at an
// absolute sector (1 started, else refused) and poll it (above 0 busy, 0
// done, below 0 failed). Tests hand in their own; nothing or a null member
// restores the disc's. Returns the reads it replaces.
struct FxCommonSectorReads {
    int (*read)(uint32_t sector, void* destination, uint32_t count);
    int (*poll)();
};
FxCommonSectorReads FxCommon_SetSectorReadsForTest(FxCommonSectorReads reads);
