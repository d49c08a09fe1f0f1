// The Junk counter in the bag screen's header, beside Quantity.
#pragma once

struct MenuWidgetNode;

int vn_junk_counter_register(const char* mod_id);
// INVENTORY_HEADER: draws the label and the counter's digits; always 0.
int vn_draw_junk(void* ctx, void* user);
// English text as game letters, punctuation included (anything else a
// blank), ended by 0xFF within `size` bytes (at most size - 1 letters).
void vn_econ_text_fallback(unsigned char* out, int size, const char* text);
// Localised English as game letters, through the interface text service when
// it runs, else the fallback.
void vn_econ_game_text(unsigned char* out, int size, const char* english);
