// The language mod's dialogue font page, widths and letters without a code.
#include "host/vn_hooks.h"
#include "vn_lang/vn_lang_internal.h"

int on_tim_upload(void*, void*) {
    vn_lang_ask_if_pending();
    return 0;
}
int on_text_glyph(void*, void*) { return 0; }
int on_text_letter(void*, void*) { return 0; }
void vn_lang_font_scene_start() {}
void vn_lang_font_frame() {}
void vn_lang_font_reset() {}
