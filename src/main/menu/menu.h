// Menu and scene-movie services the field engine calls.
#pragma once

#include <cstdint>

struct MenuWidgetNode;

extern MenuWidgetNode* g_MenuWidgetCurrentNode;

bool MenuCardFirst_StepVideo();  // false when the movie ended
void MenuCardFirst_ResetDisplayState();
void MenuCardFirst_StopVideo();
void Menu_DrawSaveBg();
// Resets menus, inventory and the player record for a new run.
void Menu_FullInit();
