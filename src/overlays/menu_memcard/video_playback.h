// The title player: the title's intro movie, played to its end in one call.
#pragma once

#include <cstdint>

#include "menu_memcard/video_player.h"

extern VideoTable g_MenuCardScreenVideoTable;
extern const char g_MenuCardScreenVideoDirectory[];      // movies 0-20
extern const char g_MenuCardScreenVideoDirectoryLate[];  // movies 21-46
extern MoviePlayer g_MenuCardScreenVideo;
// The player's own memory, carved as one caller buffer.
extern uint8_t g_MenuCardScreenVideoBuffer[kVideoBufferBytes];

// Field-pad bits that skip the movie, and the frame from which a skip no
// longer waits.
inline constexpr uint32_t kTitleVideoSkipBits = 0x20000004u;
inline constexpr int32_t kTitleVideoLateSkipFrame = 1400;

// Plays movie `index` to its end (or a skip): 1 when it was skipped before
// frame 1400, else 0.
int32_t MenuCard_PlayVideo(int32_t index);

int32_t MenuCard_InitVideoBuffers(int32_t count, uint8_t** buffers);  // 1, or 0
int32_t MenuCard_OpenVideo(int32_t number);  // non-zero while the movie plays, 0 when it cannot start
int32_t MenuCard_StepVideo();                // 1 while frames keep coming, 0 at the end
void MenuCard_StopVideo();
void MenuCard_ResetDisplayState();
void MenuCard_RequestVideoDepthFlip(int32_t wide);
void MenuCard_SetVideoDisplay(int32_t page, int32_t wide);
uint32_t* MenuCard_UpdateVideoFrame(VideoDisplay* display);
void MenuCard_UploadVideoSlice(int32_t arg);
int32_t MenuCard_StartMovieAudio(VnDisc* disc);  // 1, or 0
void MenuCard_StopMovieAudio();
// The CD layer's sector source while the movie streams (audio thread): 2352
// or -1.
int MenuCard_ReadMovieAudio(LumoCdRead* request);
