// Fakes of the menu, scene-movie and memory-card manager services.
#pragma once

#include <gmock/gmock.h>

#include "fake_support.h"
#include "memcard/memcard.h"
#include "menu/menu.h"
#include "menu/save_bg_fade.h"
#include "menu/save_screens.h"
#include "menu/widget.h"

namespace fakes {

struct MenuMock : Installed<MenuMock> {
    MOCK_METHOD(bool, MenuCardFirst_StepVideo, ());
    MOCK_METHOD(int, MenuCardFirst_OpenVideo, (int32_t));
    MOCK_METHOD(int32_t, Menu_RunFrameWithArg, (BattleAction*));
    MOCK_METHOD(MenuWidgetNode*, MenuWidget_FindByModeAndSelectedBase, (int32_t, int32_t));
};

}  // namespace fakes
