// Toasts: a one-line message box shown for four seconds at the top of the
// window, over the game, through the overlay presenter. There is no queue:
// the newest message replaces the one shown.
#pragma once

// Shows text (NULL: empty) as the toast, replacing any toast still showing.
void vn_toast(const char* text);
// The panel and the question take the screen (1) and leave it (0).
void vn_toast_block(int blocked);
// Registers vn_toast_tick on hook FRAME (priority 100, owner "toast").
void vn_toast_install();
// Paints, shows and ends the toast (hook FRAME): always 0.
int vn_toast_tick(void* ctx, void* user);
