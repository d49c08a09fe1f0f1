// The scene player: the movies field scripts start and the field frame loop
// steps once a frame (its public operations are in menu/menu.h).
#pragma once

#include <cstdint>

#include "menu_memcard/video_player.h"

extern VideoTable g_MenuCardVideoTable;
extern MoviePlayer g_MenuCardVideo;

void MenuCardFirst_SetVideoDisplay(int32_t page, int32_t wide);
// The next frame's data, or null at the end of the file or on a bad frame.
uint32_t* MenuCardFirst_UpdateVideoFrame(VideoDisplay* display);
// The movie decoder's output callback.
void MenuCardFirst_UploadVideoSlice(int32_t arg);
