// The scene player: the movie player on its own state, for field scripts.
#include "menu_memcard/video.h"

#include "menu/menu.h"

namespace {

// Binds the shared movie player to one state object, g_MenuCardVideo, through plain forwarding
// calls; the upload and audio callbacks receive no player argument, so the two functions handed to
// MoviePlayer_Make name that object themselves.
int MenuCard_ReadMovieAudio(LumoCdRead* request);

}  // namespace

VideoTable g_MenuCardVideoTable = MoviePlayer_Table();
MoviePlayer g_MenuCardVideo =
    MoviePlayer_Make(g_MenuCardVideoTable.data(), MenuCardFirst_UploadVideoSlice, MenuCard_ReadMovieAudio);

namespace {

int MenuCard_ReadMovieAudio(LumoCdRead* request) { return MoviePlayer_ReadAudio(g_MenuCardVideo, request); }

}  // namespace

void MenuCardFirst_InitVideoBuffers(int32_t count, uint8_t** buffers) {
    MoviePlayer_InitBuffers(g_MenuCardVideo, count, buffers);
}

// Movie 20 is still looked up under \FMV1 and 21 already under \FMV2; a number outside the table
// is refused later, by MoviePlayer_Open.
int MenuCardFirst_OpenVideo(int32_t number) {
    const char* folder = number <= kVideoLastInFirstFolder ? kVideoFolderEarly : kVideoFolderLate;
    return MoviePlayer_Open(g_MenuCardVideo, number, folder);
}

void MenuCardFirst_RequestVideoDepthFlip(int32_t flag) { MoviePlayer_RequestDepthFlip(g_MenuCardVideo, flag); }

// Also false when no movie is open, since the step returns 0 while movie_active is below 2.
bool MenuCardFirst_StepVideo() { return MoviePlayer_Step(g_MenuCardVideo) != 0; }

void MenuCardFirst_StopVideo() { MoviePlayer_Stop(g_MenuCardVideo); }

void MenuCardFirst_ResetDisplayState() { MoviePlayer_ResetDisplayState(g_MenuCardVideo); }

void MenuCardFirst_SetVideoDisplay(int32_t page, int32_t wide) { MoviePlayer_SetDisplay(g_MenuCardVideo, page, wide); }

uint32_t* MenuCardFirst_UpdateVideoFrame(VideoDisplay* display) {
    return MoviePlayer_UpdateFrame(g_MenuCardVideo, display);
}

void MenuCardFirst_UploadVideoSlice(int32_t) { MoviePlayer_UploadSlice(g_MenuCardVideo); }
