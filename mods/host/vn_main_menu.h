// Mod rows in the game's in-game main menu, and mod screens built from the
// game's own menu widgets: a panel with a scrolling list, extra panels, the
// game's Yes/No question and item icons. English text goes through the
// localiser and into the game's text codes first.
#pragma once

#include <cstddef>
#include <cstdint>

struct MenuWidgetNode;
struct VnHookMainMenuIcon;

// A row after the game's own rows (owned by the mod, usually a constant).
struct VnMainMenuRow {
    const char* title;                        // English, shown in the help line
    int icon_item;                            // item code whose icon the row shows, 0 none
    int (*shown)();                           // NULL: always shown
    void (*open)(MenuWidgetNode* list);       // called with the game's main list when picked
    void (*icon)(VnHookMainMenuIcon* icon);   // NULL: the icon of icon_item
};
static_assert(sizeof(VnMainMenuRow) == 40);

// One mod screen (owned by the mod); only one is open at a time.
struct VnScreen {
    MenuWidgetNode* panel;
    MenuWidgetNode* list;
    MenuWidgetNode* from;  // had the input before the screen opened
    MenuWidgetNode* extra[4];
    int extras;
};
static_assert(sizeof(VnScreen) == 64);

inline constexpr int VN_MAIN_MENU_MAX_ROWS = 8;

using VnScreenDraw = void (*)(MenuWidgetNode*);
using VnScreenInput = int (*)(MenuWidgetNode*, unsigned);

// Registers a row; ignored for NULL or when 8 rows exist.
void vn_main_menu_add(const VnMainMenuRow* row, int order);
// Adds the four main-menu hook handlers (host start).
void vn_main_menu_init();

void vn_screen_open(VnScreen* s, MenuWidgetNode* from, int x, int y, int width, int rows_visible,
                    void (*draw)(MenuWidgetNode*), int (*input)(MenuWidgetNode*, unsigned));
// Opens at the place and width of the game's own main panel.
void vn_screen_open_game(VnScreen* s, MenuWidgetNode* from, int rows_visible, void (*draw)(MenuWidgetNode*),
                         int (*input)(MenuWidgetNode*, unsigned));
void vn_screen_rows(VnScreen* s, int rows, int cursor);
// An extra panel with a list of `rows`; the list, or NULL.
MenuWidgetNode* vn_screen_panel(VnScreen* s, int x, int y, int width, int rows, void (*draw)(MenuWidgetNode*));
void vn_screen_close(VnScreen* s);
// The rectangle a list's rows cover on screen (all 0 for NULL).
void vn_screen_inside(MenuWidgetNode* list, int* x, int* y, int* w, int* h);
// The scrolling input, leaving right and left to a screen with a preview.
int vn_screen_preview_input(MenuWidgetNode* list, unsigned buttons);
// The list's selected_base (17) that marks a mod screen's lists.
int vn_screen_title_base();

// The game's Yes/No question; answer(1 yes, 0 no) when the player answers.
void vn_confirm(const char* question, int default_yes, void (*answer)(int yes));
// 1 while the question's choice list has the input.
int vn_confirm_open();

// Item icons at the text cursor: a whole sprite, or part of one stretched.
void vn_icon_sprite(int sprite, int dx, int dy);
void vn_icon_part(int sprite, int u, int v, int w, int h, int dx, int dy, int dw, int dh);
// A draw callback that draws nothing.
void vn_draw_nothing(MenuWidgetNode* node);

// English text into game text (at most size-1 codes and an end byte 0xFF).
uint8_t* vn_tr_ascii(uint8_t* out, size_t size, const char* source);

// The hook handlers (registered by vn_main_menu_init).
int vn_on_list_rows(void* ctx, void* user);
int vn_on_icon(void* ctx, void* user);
int vn_on_main_action(void* ctx, void* user);
int vn_on_row_title(void* ctx, void* user);
// The registered row at a main-menu cell, or NULL.
const VnMainMenuRow* vn_row_at(int cell);

// Tests: forget every row and any open screen or question.
void vn_main_menu_test_reset();
