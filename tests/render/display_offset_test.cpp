// The display's vertical offset: 0 to 15 moves both display environments and
// is kept with the save's header; any other value changes nothing.
#include <gtest/gtest.h>

#include <cstdint>

#include "boot/field/game_state.h"
#include "draw/print.h"
#include "menu/save_state.h"
#include "render/display_offset.h"

namespace {

TEST(DisplayOffset, BaseYFrom0To15MovesBothDisplaysAndIsKept) {
    const DISPENV saved_env[2] = {g_RenderDispEnvArray[0], g_RenderDispEnvArray[1]};
    const int8_t saved_y = g_SaveRuntimeState.windows.header.drawBaseY;
    struct Case {
        int32_t y;
        int16_t shown;
    } const cases[] = {{0, 0}, {15, 15}, {7, 7}, {16, 7}, {-1, 7}, {0x10003, 7}, {3, 3}};
    g_RenderDispEnvArray[0].screen.y = g_RenderDispEnvArray[1].screen.y = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(Draw_SetBaseY(0, c.y), 0);
        EXPECT_EQ(g_RenderDispEnvArray[0].screen.y, c.shown);
        EXPECT_EQ(g_RenderDispEnvArray[1].screen.y, c.shown);
        EXPECT_EQ(Draw_GetBaseY(), c.shown);
    }
    g_RenderDispEnvArray[0] = saved_env[0];
    g_RenderDispEnvArray[1] = saved_env[1];
    g_SaveRuntimeState.windows.header.drawBaseY = saved_y;
}

}  // namespace
