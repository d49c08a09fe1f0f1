// The language mod's names kept across packs in saves.
#include "host/vn_hooks.h"
#include "vn_lang/vn_lang_internal.h"

int on_names_write(void*, void*) { return 0; }
int on_names_read(void*, void*) { return 0; }
int on_names_new_game(void*, void*) { return 0; }
void vn_lang_names_frame() {}
int vn_lang_name_letter_missing(VnHookTextLetter*) { return 0; }
void vn_lang_names_reset() {}
