// Least body of leaving the title screen until it is written: only the scene
// request.
#include "boot/field/game_state.h"
#include "boot/field/title_display.h"
#include "lumo/standin.h"
#include "text/scene_code.h"

LUMO_STANDIN void Draw_InitDisplay(int result) {
    if (result == 1) g_SceneDispatchToken = static_cast<int32_t>(SCENE_CODE_NEW_GAME);
    if (result == 3) g_SceneDispatchToken = SCENE_CODE_TUTORIAL;
}
