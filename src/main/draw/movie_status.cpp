// The scene movie's status as the game state keeps it, and the clear of the
// screen after a movie.
#include "draw/movie_status.h"

#include "boot/field/game_state.h"
#include "libgpu/libgpu.h"
#include "render/render.h"

int Draw_CheckDrawStatus() {
    const SceneAudioState& audio = g_GameState.scene_audio;
    if (!audio.movie_active || audio.movie_frame <= 0) return 0;
    return audio.movie_wide ? 2 : 1;
}

int32_t Draw_GetDrawEnabled() { return int8_t(g_GameState.scene_audio.movie_active); }

int Seq_GetElapsed() {
    const SceneAudioState& audio = g_GameState.scene_audio;
    return audio.movie_active ? int(uint16_t(audio.movie_frame)) : -1;
}

void Draw_ClearOnFlag() {
    Vn1GameState& gs = g_GameState;
    if (!(gs.flags & 0x08000000u)) return;
    RECT screen{0, 0, 320, 448};
    ClearImage(&screen, 0, 0, 1);
    DrawSync(0);
    if (Render_PrepareFrame() >= 0) {
        gs.story_day_flags |= 0x2;
        gs.flags &= ~(0x08000000u | 0x200u);
    }
}
