// The help panel every menu shows (the play-time clock and one line about the
// thing under the cursor) and the small panel that announces a newly learned
// energy power. Menu_CreateContextHelpPanel and Menu_CreateVorlaneSpellInfoPanel
// are declared in menu/menu.h.
#pragma once

#include <cstdint>

#include "battle/battle.h"

struct MenuWidgetNode;

// Descriptor ids of the panels.
inline constexpr int32_t kMenuHelpPanel = 19;
inline constexpr int32_t kMenuSpellInfoPanel = 30;
inline constexpr int32_t kMenuSpellInfoFramePanel = 28;

// Rows of the storage menu (list 50) whose help lines the table names.
inline constexpr int32_t kMenuStorageHelpRows = 5;
// Misc text of each storage menu row (low byte).
extern uint16_t g_MenuContextHelpTextIds[kMenuStorageHelpRows];
// The power the spell notice shows.
extern int32_t g_MenuSpellInfoId;

void Menu_CloseContextHelpPanel();
void Menu_DrawContextHelpText(MenuWidgetNode* panel);
void Menu_DrawVorlaneSpellInfoPanel(MenuWidgetNode* panel);

// Neighbours the help lines read (owned by the item screens).
// The record whose modifications a list is drawing.
extern ItemDataRecord* g_MenuActionItemData;
// The found-items list: its length and entry i (0 outside it).
int32_t Menu_GetBattleCount();
int32_t Menu_GetBattleCountEntry(int32_t i);
