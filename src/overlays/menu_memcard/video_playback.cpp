// The title player: the movie player on its own state, with the blocking loop
// of the title's intro movie.
#include "menu_memcard/video_playback.h"

#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "field/pad_map.h"
#include "libetc/libetc.h"
#include "libgpu/libgpu.h"
#include "libpress/libpress.h"

// Plays one movie inside a single blocking call, MenuCard_PlayVideo, with the shared player bound
// to this file's own table, buffer and state. The call sets up the buffers, opens the movie, then
// steps and renders it turn by turn until movie_active in the shared game state drops to 0. That
// counter, not the result of the open call, ends the loop. The other functions forward to the
// shared player, and two of them serve as its callbacks.
VideoTable g_MenuCardScreenVideoTable = MoviePlayer_Table();
const char g_MenuCardScreenVideoDirectory[] = "\\FMV1";
const char g_MenuCardScreenVideoDirectoryLate[] = "\\FMV2";
MoviePlayer g_MenuCardScreenVideo =
    MoviePlayer_Make(g_MenuCardScreenVideoTable.data(), MenuCard_UploadVideoSlice, MenuCard_ReadMovieAudio);
alignas(16) uint8_t g_MenuCardScreenVideoBuffer[kVideoBufferBytes];

int32_t MenuCard_InitVideoBuffers(int32_t count, uint8_t** buffers) {
    return MoviePlayer_InitBuffers(g_MenuCardScreenVideo, count, buffers);
}

int32_t MenuCard_OpenVideo(int32_t number) {
    const char* folder =
        number <= kVideoLastInFirstFolder ? g_MenuCardScreenVideoDirectory : g_MenuCardScreenVideoDirectoryLate;
    return MoviePlayer_Open(g_MenuCardScreenVideo, number, folder);
}

int32_t MenuCard_StepVideo() { return MoviePlayer_Step(g_MenuCardScreenVideo); }
void MenuCard_StopVideo() { MoviePlayer_Stop(g_MenuCardScreenVideo); }
void MenuCard_ResetDisplayState() { MoviePlayer_ResetDisplayState(g_MenuCardScreenVideo); }
void MenuCard_RequestVideoDepthFlip(int32_t wide) { MoviePlayer_RequestDepthFlip(g_MenuCardScreenVideo, wide); }
void MenuCard_SetVideoDisplay(int32_t page, int32_t wide) { MoviePlayer_SetDisplay(g_MenuCardScreenVideo, page, wide); }
uint32_t* MenuCard_UpdateVideoFrame(VideoDisplay* display) {
    return MoviePlayer_UpdateFrame(g_MenuCardScreenVideo, display);
}
void MenuCard_UploadVideoSlice(int32_t) { MoviePlayer_UploadSlice(g_MenuCardScreenVideo); }
int32_t MenuCard_StartMovieAudio(VnDisc* disc) { return MoviePlayer_StartAudio(g_MenuCardScreenVideo, disc); }
void MenuCard_StopMovieAudio() { MoviePlayer_StopAudio(g_MenuCardScreenVideo); }
int MenuCard_ReadMovieAudio(LumoCdRead* request) { return MoviePlayer_ReadAudio(g_MenuCardScreenVideo, request); }

int32_t MenuCard_PlayVideo(int32_t index) {
    SceneAudioState& audio = g_GameState.scene_audio;
    // movie_active is shared game state, so a movie the scene player has running also gives 0
    // here, the same value as a movie played to its end.
    if (index < 0 || index >= kVideoCount || audio.movie_active) return 0;
    g_GameState.flags |= GS_MOVIE_OWNS_DISPLAY;
    // Must precede the open, which copies this field into movie_wide and sets up both display
    // pages from it.
    g_MenuCardScreenVideoTable[size_t(index)].wide = 1;
    SetDispMask(0);
    DrawSync(0);
    ResetGraph(1);
    uint8_t* buffer = g_MenuCardScreenVideoBuffer;
    MenuCard_InitVideoBuffers(1, &buffer);
    MenuCard_StopMovieAudio();
    DecDCToutCallback(nullptr);
    MenuCard_OpenVideo(index);
    int32_t result = 0;
    while (audio.movie_active) {
        if (audio.movie_frame <= 0) {
            // The movie did not start.
            MenuCard_StopVideo();
            MenuCard_ResetDisplayState();
            continue;
        }
        Field_HandleStateTransition();
        // After a step that returns 0 movie_active is 1, and the reset below takes it to 0, which
        // ends the loop.
        if (!MenuCard_StepVideo()) {
            MenuCard_StopMovieAudio();
            MenuCard_ResetDisplayState();
            continue;
        }
        if (g_FieldPadBits & kTitleVideoSkipBits) {
            MenuCard_StopVideo();
            MenuCard_StopMovieAudio();
            MenuCard_ResetDisplayState();
            // movie_frame survives the reset, so it still tells when the skip came: at 1399 the
            // screen is blanked and the result is 1, at 1400 one more frame is rendered and the
            // result stays 0.
            if (audio.movie_frame < kTitleVideoLateSkipFrame) {
                VSync(0);
                SetDispMask(0);
                result = 1;
                break;
            }
        }
        Draw_RenderFrame();
    }
    g_GameState.flags &= ~GS_MOVIE_OWNS_DISPLAY;
    return result;
}
