// Scripted steps for the host's top-level scene loop, handed to it through its
// steps table (Host_SetSceneStepsForTest) in every binary that links the
// group: the run start, the mount, the disc switch, the title, boot display,
// travel-map and field scenes. Each records the game function's name (with
// its argument where it has one) in the call log.
#pragma once

#include <gmock/gmock.h>

#include "fake_support.h"

namespace fakes {

struct SceneLoopMock : Installed<SceneLoopMock> {
    MOCK_METHOD(int, Asset_OpenVnImage, ());
    MOCK_METHOD(int, Scene_LoadSceneData, ());
    MOCK_METHOD(int, Render_InitDisplayLists, (int));
    MOCK_METHOD(int, Scene_LoadFieldBg, ());
    MOCK_METHOD(int, CdRom_LoadInitialImage, ());
    MOCK_METHOD(int, MenuCard_RunListScreen, ());
    MOCK_METHOD(void, Draw_InitDisplay, (int));
    MOCK_METHOD(int, CdRom_LoadBootAudio, ());
    MOCK_METHOD(int, BootDisplay_RunDisplay, ());
    MOCK_METHOD(int, Boot_LoadOverlayTables, ());
    MOCK_METHOD(int, FxCommon_RunFrameLoop, ());
    MOCK_METHOD(int, Boot_RunFrame, ());
};

}  // namespace fakes
