// The language mod's text services and text hooks.
#include "host/vn_hooks.h"
#include "vn_lang/vn_lang_internal.h"

int vn_lang_text_encode(const VnLangPack*, uint8_t* out, int size, const char*) {
    if (size > 0) out[0] = 0xFF;
    return 0;
}
const char* vn_lang_text_utf8(VnLangPack*, const char*) { return nullptr; }
void vn_lang_text_publish() {}
int on_text_lookup(void*, void*) { return 0; }
int on_text_page(void*, void*) { return 0; }
int on_text_stretch(void*, void*) { return 0; }
int on_text_script(void*, void*) { return 0; }
int on_disc_read(void*, void*) { return 0; }
void vn_lang_text_scene_start() {}
void vn_lang_text_reset() {}
