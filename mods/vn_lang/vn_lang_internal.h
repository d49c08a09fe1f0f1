// The language mod's shared state and the handlers its parts register. Game
// thread only. The mod is split by concern:
//   vn_lang.cpp        start, shutdown, the pack list, the choice, the
//                      first-start question, settings rows and the import;
//   vn_lang_text.cpp   the text services and the text hooks (tables, pages,
//                      stretches, script, pictures);
//   vn_lang_font.cpp   the dialogue font page, widths, metrics, letters without
//                      a game code and the glyph cache's uploads;
//   vn_lang_names_hooks.cpp  names kept across packs in saves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vn_lang/vn_lang_pack.h"

struct VnHookTextLetter;

inline constexpr int VN_LANG_MAX_PACKS = 64;
inline constexpr int VN_LANG_LABEL_SIZE = 64;
inline constexpr const char* VN_LANG_MOD_ID = "vn_lang";

// ---- The pack list and the choice (vn_lang.cpp) -----------------------------

// The loaded packs (0-based slots), their count and labels ("name (lang)").
VnLangPack* vn_lang_packs();
int vn_lang_pack_count();
const char* vn_lang_label(int slot);
// The choice in use: 0 the game's own text, 1..count a pack. Fixed for the run
// except through the first-start question.
int vn_lang_choice();
// The pack in use, or null.
const VnLangPack* vn_lang_active();
// The active pack's label, or null without one.
const char* vn_lang_active_label();
// Runs the first-start question when it is pending (the disc-read and
// picture-upload hooks call this before their own work).
void vn_lang_ask_if_pending();

// Tests: adopt `count` parsed packs (ownership moves; each source is zeroed)
// as if loaded, with `choice` in use, no question pending and every latch of
// every part cleared. Labels are made as at start. The mod need not be
// started; vn_lang_reset_for_test frees everything again.
void vn_lang_adopt_for_test(VnLangPack* packs, int count, int choice);
void vn_lang_reset_for_test();

// ---- Text (vn_lang_text.cpp) -------------------------------------------------

// Writes UTF-8 `text` as game text (pack null: the built-in table); the bytes
// before the final 0xFF. Size 0 writes nothing.
int vn_lang_text_encode(const VnLangPack* pack, uint8_t* out, int size, const char* text);
// The entry of `key` as UTF-8 (cached in the pack), or null.
const char* vn_lang_text_utf8(VnLangPack* pack, const char* key);
// Publishes "translations" and "interface_text" under the mod's id.
void vn_lang_text_publish();
// Hook handlers.
int on_text_lookup(void* ctx, void* user);
int on_text_page(void* ctx, void* user);
int on_text_stretch(void* ctx, void* user);
int on_text_script(void* ctx, void* user);
int on_disc_read(void* ctx, void* user);
// Scene start: the remembered dialogue bank is forgotten.
void vn_lang_text_scene_start();
// Forgets the remembered bank and every latch (shutdown, tests).
void vn_lang_text_reset();

// ---- Font (vn_lang_font.cpp) -------------------------------------------------

int on_tim_upload(void* ctx, void* user);
int on_text_glyph(void* ctx, void* user);
int on_text_letter(void* ctx, void* user);
// Scene start: the widths go back in while the font is extended.
void vn_lang_font_scene_start();
// Frame drawn: the glyph cache's frame step.
void vn_lang_font_frame();
// Gives the game back its spacing table and menu metrics, empties the cache
// and forgets the saved page and latches (shutdown, tests).
void vn_lang_font_reset();
// Tests: `watch` hears every wait for the renderer ("sync", cell -1) and
// every cell upload ("upload", the cell) of the glyph cache before it is
// done; null stops listening.
void vn_lang_font_watch_for_test(void (*watch)(const char* what, int cell));

// ---- Names (vn_lang_names_hooks.cpp) ----------------------------------------

int on_names_write(void* ctx, void* user);
int on_names_read(void* ctx, void* user);
int on_names_new_game(void* ctx, void* user);
// Frame drawn: the names check after a load, before the cache's frame step.
void vn_lang_names_frame();
// A paged name letter that no pack in use can show: "?" (code 44) and one log
// line per letter; 1 when handled, 0 when the letter is not a name letter.
int vn_lang_name_letter_missing(VnHookTextLetter* p);
// Forgets the kept names and latches (shutdown, tests).
void vn_lang_names_reset();
