// The mods panel: a full-window overlay over the frozen game that shows the
// settings tree as pages of entries, and the modal question built on the
// same machinery. F1, the controller's guide button or the player's own
// binding opens and closes it (vn_mod_panel_set_open_binding, vn_host.h);
// vn_panel_install (vn_host_neighbours.h) hooks it into the platform.
#pragma once

// Runs the panel until it closes: 1, or 0 when the overlay cannot show (no
// window or GL), the panel is already open, or the question is open (a log
// line says so: the question takes every event while it runs).
int vn_mod_panel_open();
// As vn_mod_panel_open, first showing `page` when some row lies exactly on
// it, else (and for NULL) "Manage mods"; the cursor starts on the first entry.
int vn_mod_panel_open_page(const char* page);
// Ends the panel after the frame in progress (mods call it from an action to
// go back to the game at once).
void vn_mod_panel_close();

// The modal question: `count` names (1..256, the caller's pointers, kept
// while it runs) of which the player must choose one; the cursor starts on
// `initial` when 0 < initial < count. The chosen index, or -1 when it cannot
// be asked (nothing to choose, the panel or another question open, no
// window, no overlay) or the program is asked to quit meanwhile.
int vn_menu_choose(const char* title, const char* help, const char* const* names, int count, int initial);
// 1 when vn_menu_choose could show a question now (interactive, the overlay
// and its font ready, neither the panel nor another question open), so that
// a caller with a question that must not be lost can wait for it.
int vn_menu_can_choose();
