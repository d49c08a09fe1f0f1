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

// Menu, memory-card dialog and scene-movie services the field scripts call.
void Menu_OpenEquipScreen(int32_t mode);
void Menu_OpenSaveLoadEntryPoint(int32_t mode);
void Menu_OpenStartupMemCardDialog();
void Menu_CreateItemUsePanel(int32_t item);
void Menu_OpenEquipSlotSwap(int32_t item);
int MenuWidget_HasActiveNodes();  // 1 while a menu is open
// The first active menu widget with that mode and selected base, or null.
MenuWidgetNode* MenuWidget_FindByModeAndSelectedBase(int32_t mode, int32_t base);
void Menu_ClampRange(int32_t mask);
// Start and reverse the menu background fade (battle entry).
void MemCard_InitSlotState();
void Menu_SaveBgStartFadeOut();
// Scene movies.
void MenuCardFirst_InitVideoBuffers(int32_t count, uint8_t** buffers);
int MenuCardFirst_OpenVideo(int32_t number);  // 0 when it could not be opened
void MenuCardFirst_RequestVideoDepthFlip(int32_t flag);

struct BattleAction;
// The per-frame menu pipeline; `out` receives equipment changes. Returns the
// frame's menu command (0 = none).
int32_t Menu_RunFrameWithArg(BattleAction* out);
