// The name entry screen: the player's name, or the custom name of one weapon
// and one armour, typed from a letter grid with a side menu (letter pages,
// delete, default name, OK). The name is edited in place in a name window of
// the game record (save/save.h), so it is saved with the game.
// Menu_OpenSaveLoadEntryPoint (the field script's way in) is declared in
// menu/menu.h.
#pragma once

#include <cstdint>

struct ItemDataRecord;
struct MenuWidgetNode;

// ---- Descriptor ids ----
inline constexpr int32_t kMenuNameEntryPanel = 23;    // the screen's root panel
inline constexpr int32_t kMenuNamePageList = 23;      // letter pages (3 rows; window index 0 only)
inline constexpr int32_t kMenuNameEditList = 24;      // delete, default name
inline constexpr int32_t kMenuNameOkList = 25;        // OK
inline constexpr int32_t kMenuNameGrid = 17;          // panel and grid of letters
inline constexpr int32_t kMenuNamePreviewPanel = 26;  // the name as typed so far
inline constexpr int32_t kMenuNamePagePanelRows = 3;
inline constexpr int32_t kMenuNameEditRows = 2;
inline constexpr int32_t kMenuNameOkRows = 1;
// With the player's name in window 1 there is no page list and the two other
// lists move up into its place.
inline constexpr int32_t kMenuNameListsRise = 52;
// The byte a blank letter is; a name of nothing else is refused.
inline constexpr uint8_t kMenuNameBlank = 15;

// System texts of the letter pages: 115 + page, or 117 without a page list.
inline constexpr int32_t kMenuLetterPageText = 115;
inline constexpr int32_t kMenuLetterPageAloneText = 117;

// ---- State ----
extern ItemDataRecord* g_MenuRenameTargetRecord;     // the item being named, null for the player
extern const uint8_t* g_MenuItemIconGlyphTable;      // the grid's letters (a game text)
// Window outlines of the screen's root panel for name window index 0 and 1
// (64 bytes each; null: a plain rectangle) and of the preview panel for the
// player's name.
inline constexpr int32_t kMenuRenamePanelShapeBytes = 64;
extern uint8_t* g_MenuRenamePanelPointsWindow0;
extern uint8_t* g_MenuRenamePreviewPanelPoints;

// ---- Screen ----
// Menu_OpenRenameScreen (the active list's entry, or -1 for the player's
// name) is declared in menu/menu.h.
// The letter grid's panel handler and the side menu's (the root panel's);
// both take every event.
int32_t Menu_StepNameEntry(MenuWidgetNode* node, uint32_t events);
int32_t Menu_StepNameEntryAlt(MenuWidgetNode* node, uint32_t events);
// Points g_MenuItemIconGlyphTable at the letters the grid shows now and
// returns them (null when the text is missing).
const uint8_t* Menu_SelectLetterTable();

// ---- Drawing ----
void Menu_DrawSaveMetadataPreview(MenuWidgetNode* panel);
void Menu_DrawMemCardSlot1List(MenuWidgetNode* list);  // letter pages
void Menu_DrawMemCardSlot2List(MenuWidgetNode* list);  // delete, default name
void Menu_DrawMemCardSlot3List(MenuWidgetNode* list);  // OK
void Menu_DrawSaveSlot1Item(int32_t row);
void Menu_DrawSaveSlot2Item(int32_t row);
void Menu_DrawSaveSlot3Item(int32_t row);
