// A soft reset keeps the scene it left in script variable 1 through the run
// start that follows, whose pool reset (the real one) clears everything else.
#include <gtest/gtest.h>

#include <cstring>

#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "script/script.h"

namespace {

TEST(SoftReset, TheLeftSceneSurvivesTheRunStartInVariableOne) {
    std::memset(g_ScriptVariableBank, 0, sizeof g_ScriptVariableBank);
    g_ScriptVariableBank[kScriptVarStoryProgress] = 640;
    g_ScriptVariableBank[kScriptVarSoftResetScene] = 0x1234;
    constexpr uint32_t kRoom = 0xA80830C8u;
    g_SceneDispatchToken = static_cast<int32_t>(kRoom);
    g_GameState.flags = 0;

    Boot_Shutdown();
    EXPECT_TRUE(g_GameState.flags & GS_SOFT_RESET);
    Boot_InitSubsystems();

    EXPECT_EQ(g_ScriptVariableBank[kScriptVarSoftResetScene], kRoom);
    EXPECT_EQ(g_ScriptVariableBank[kScriptVarStoryProgress], 0u);
    g_GameState.flags = 0;
    std::memset(g_ScriptVariableBank, 0, sizeof g_ScriptVariableBank);
    Script_InitNodePool();
}

}  // namespace
