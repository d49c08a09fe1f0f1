// The display's vertical offset on the screen.
#include "render/display_offset.h"

#include "boot/field/game_state.h"
#include "menu/save_state.h"

namespace {
constexpr uint32_t kBaseYLimit = 16;  // offsets 0 to 15
}

int32_t Draw_SetBaseY(int32_t, int32_t y) {
    if (static_cast<uint32_t>(y) >= kBaseYLimit) return 0;
    g_RenderDispEnvArray[0].screen.y = static_cast<int16_t>(y);
    g_RenderDispEnvArray[1].screen.y = static_cast<int16_t>(y);
    // Kept with the save's header, where the saved game carries it.
    g_SaveRuntimeState.windows.header.drawBaseY = static_cast<int8_t>(y);
    return 0;
}
