// The language mod's text services and text hooks: the game's table texts,
// dialogue pages, stretches, writing direction and pictures are taken from the
// pack in use, and other mods reach the pack's texts through two services.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_services.h"
#include "vn_lang/vn_lang_api.h"
#include "vn_lang/vn_lang_internal.h"
#include "vn_lang/vn_lang_names.h"
#include "vn_lang/vn_lang_pictures.h"

namespace {

// The text hooks ask the active pack for a replacement and pass it on by changing the pointers or
// fields in the hook's context; where the pack has none, the game's own text stands. Between UTF-8
// and game codes there are two ways: vn_lang_text_encode searches the letter map, and ToUtf8 reads
// it back, with vn_lang_text_utf8 keeping the results in the pack. The bank checksum, logging
// latches and grid copies are statics shared between calls. vn_lang_text_scene_start forgets the
// checksum, and vn_lang_text_reset the latches as well.
constexpr uint32_t kReplacement = 0xFFFD;
constexpr int kUtf8Limit = 4096;
// s_battle_logged counts up to this and then stays quiet until vn_lang_text_reset.
constexpr int kBattleLogLines = 200;
constexpr int kMissingKept = 32;
constexpr int kGridSize = 512;
constexpr int kFirstGrid = 115;
constexpr int kLastGrid = 117;
constexpr uint32_t kMarkerFirst = 0x10FE7F;
constexpr uint32_t kMarkerLast = 0x10FEFF;

// The dialogue bank last seen by the page hook.
const uint8_t* s_bank = nullptr;
// Valid only while s_bank_known is true. Pages are looked up by it, so it is kept rather than
// worked out again for each page.
uint32_t s_bank_crc = 0;
bool s_bank_known = false;

// Logging latches: the pack each line was last written for, so that a line
// comes again only after the pack changes.
int s_battle_logged = 0;
const VnLangPack* s_grid_logged = nullptr;
const VnLangPack* s_pictures_logged = nullptr;
const VnLangPack* s_rtl_logged = nullptr;
const VnLangPack* s_stretch_logged = nullptr;
const VnLangPack* s_missing_pack = nullptr;
// Stretch ids already reported for s_missing_pack; the first s_missing_count entries are in use.
uint32_t s_missing[kMissingKept];
int s_missing_count = 0;

// The name-entry grids handed to the game: they must outlive the lookup.
uint8_t s_grids[kLastGrid - kFirstGrid + 1][kGridSize];

uint32_t Rd32(const uint8_t* p) { return vn_lang_le32(p); }

// Indexed by character code; an entry of 0 means the code has no letter. The game's own map serves
// when there is no pack or the pack brings none.
const uint32_t* CodeMap(const VnLangPack* pack) { return pack && pack->unicode ? pack->unicode : kVnTextUnicode; }

// The active pack, writable for its UTF-8 cache.
VnLangPack* ActivePack() {
    // Choices count from 1 and the array from 0: choice 2 is packs[1]. Any number outside 1 to the
    // pack count means no pack.
    const int choice = vn_lang_choice();
    return choice >= 1 && choice <= vn_lang_pack_count() ? &vn_lang_packs()[choice - 1] : nullptr;
}

const char* ActiveLabel() {
    // Never null, so the result can go straight into a %s.
    const char* label = vn_lang_active_label();
    return label ? label : "";
}

// One character of UTF-8 at *p; *p moves past the bytes it used.
uint32_t DecodeUtf8(const uint8_t** at) {
    const uint8_t* p = *at;
    const uint8_t lead = *p++;
    if (lead < 0x80) {
        *at = p;
        return lead;
    }
    int more;
    uint32_t minimum;
    uint32_t cp;
    // Leads 0x80 to 0xC1 and 0xF5 upward match no branch: one byte is used up and the replacement
    // returned, so the caller always moves on.
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1, minimum = 0x80, cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2, minimum = 0x800, cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3, minimum = 0x10000, cp = lead & 0x07u;
    } else {
        *at = p;
        return kReplacement;
    }
    for (int i = 0; i < more; ++i, ++p) {
        // A byte that does not continue the character starts the next one
        // (the text's NUL among them).
        if ((*p & 0xC0) != 0x80) {
            *at = p;
            return kReplacement;
        }
        // Six more bits from each byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = cp << 6 | (*p & 0x3Fu);
    }
    *at = p;
    // `minimum` refuses a character written in more bytes than it needs, such as E0 80 80 for 0.
    // Surrogate halves and values past the last code point are refused too. A result of 0 can
    // therefore come only from a real NUL.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

// Appends a code point as UTF-8; false when the limit would be passed.
bool PutUtf8(char* out, int* length, uint32_t cp) {
    char b[4];
    int n;
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp), n = 1;
    } else if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | cp >> 6), b[1] = static_cast<char>(0x80 | (cp & 0x3F)), n = 2;
    } else if (cp < 0x10000) {
        b[0] = static_cast<char>(0xE0 | cp >> 12), b[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F)), n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | cp >> 18), b[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F)), b[3] = static_cast<char>(0x80 | (cp & 0x3F)), n = 4;
    }
    // Tested for the whole character before anything is copied, so a full buffer never ends in
    // half a character. The NUL is left to ToUtf8.
    if (*length + n > kUtf8Limit) return false;
    std::memcpy(out + *length, b, static_cast<size_t>(n));
    *length += n;
    return true;
}

// Game text (trusted: the pack passed its checks) to UTF-8 in `out`
// (kUtf8Limit + 1 bytes); the length, or -1.
int ToUtf8(const VnLangPack* pack, const uint8_t* text, char* out) {
    const uint32_t* map = CodeMap(pack);
    int length = 0;
    for (const uint8_t* p = text; *p != 0xFF;) {
        // A code without a letter refuses the whole text, so no caller gets a string with a gap in
        // it.
        if (*p <= 240) {
            if (map[*p] == 0 || !PutUtf8(out, &length, map[*p])) return -1;
            ++p;
        } else if (p[0] == 0xF1 && p[1] == 0xC5) {
            // Two digits in base 240: bytes 2 and 20 give glyph 500. Each glyph's cell begins with
            // its code point, and the 64-bit product keeps a large index from wrapping.
            const uint32_t glyph = p[2] * 240u + p[3];
            if (!PutUtf8(out, &length, Rd32(pack->data + pack->cjk_offset + uint64_t{VN_LANG_CELL_SIZE} * glyph)))
                return -1;
            p += 4;
        } else if (p[0] == 0xF1 && p[1] == 0xC6) {
            uint32_t count = 0;
            // The id is written in base 240 like a glyph number, but stands for a run of code
            // points held in the pack.
            const uint32_t* letters = vn_lang_pack_stretch(pack, p[2] * 240u + p[3], &count);
            if (!letters) return -1;
            for (uint32_t i = 0; i < count; ++i) {
                // Markers steer the layout; they are no letters.
                if (letters[i] >= kMarkerFirst && letters[i] <= kMarkerLast) continue;
                if (!PutUtf8(out, &length, letters[i])) return -1;
            }
            p += 4;
        } else {
            // Other control codes have no UTF-8 form here, so the text is given up as a whole.
            return -1;
        }
    }
    out[length] = 0;
    return length;
}

// ---- Services ----------------------------------------------------------------

const char* Localize(const char* english) {
    // The key is a hash of the English words, so changing a single letter of them asks for another
    // entry. Null comes back when there is no English, no pack, no entry or no UTF-8 form.
    if (!english) return nullptr;
    VnLangPack* pack = ActivePack();
    if (!pack) return nullptr;
    char key[32];
    std::snprintf(key, sizeof key, "mod/ui/%08x", vn_lang_hash(english));
    return vn_lang_text_utf8(pack, key);
}

int Encode(uint8_t* out, int size, const char* text) { return vn_lang_text_encode(vn_lang_active(), out, size, text); }

const char* ItemName(int id) {
    // Ids count from 1 and keys from 0: id 1 reads item/000 and id 255 reads item/254.
    if (id < 1 || id > 255) return nullptr;
    VnLangPack* pack = ActivePack();
    if (!pack) return nullptr;
    char key[16];
    std::snprintf(key, sizeof key, "item/%03u", static_cast<unsigned>(id - 1));
    return vn_lang_text_utf8(pack, key);
}

const uint8_t* ModText(const char* key) {
    // Other mods reach just the keys under "mod/", not the pack's replacements for the game's own
    // texts. The result is in game codes, unlike Localize's UTF-8.
    if (!key || std::strncmp(key, "mod/", 4) != 0) return nullptr;
    return vn_lang_pack_find(vn_lang_active(), key);
}

// The initialisers are positional and must keep the order of the members in the service structs.
const VnInterfaceTextApi kInterfaceText = {Localize, Encode, ItemName};
const VnTranslationsApi kTranslations = {ModText};

// ---- Hooks -------------------------------------------------------------------

// Whether a pack text would be unreadable once stored in a save and shown
// with another pack: a CJK glyph or a letter this pack draws differently.
bool HoldsPackLetters(const VnLangPack* pack, const uint8_t* text, bool name_text) {
    // Each code must be stepped over together with its arguments, or an argument byte would be
    // read as a letter or as the closing 0xFF.
    for (const uint8_t* p = text; *p != 0xFF;) {
        const uint8_t b = *p;
        if (b <= 240) {
            if (vn_lang_pack_has_letter(pack, b)) return true;
            ++p;
        } else if (name_text) {
            p += 2;  // a name letter
        } else if (b == 0xF1) {
            if (p[1] == 0xC5) return true;
            p += 4;
        } else if (b == 0xFB) {
            // A second byte of 7 or 9 brings one more argument: FB 07 xx takes three bytes, FB 01
            // two.
            p += p[1] == 7 || p[1] == 9 ? 3 : 2;
        } else if (b == 0xFC || b == 0xFD) {
            p += 2;
        } else {
            ++p;
        }
    }
    return false;
}

bool IsNameText(const VnLangPack* pack, uint32_t table, uint32_t index) {
    // The answer tells HoldsPackLetters to read a byte above 240 as the start of a two-byte letter
    // instead of a control code.
    return pack->name_count > 0 && table == 4 && (index == 30 || (index >= kFirstGrid && index <= kLastGrid));
}

bool MissingKnown(uint32_t id) {
    for (int i = 0; i < s_missing_count; ++i) {
        if (s_missing[i] == id) return true;
    }
    return false;
}

}  // namespace

// Each character is tried as a single code, then as a glyph of the pack, and otherwise becomes a
// fallback code. Returns the bytes written without the closing 0xFF; with no buffer or no size
// nothing is written at all.
int vn_lang_text_encode(const VnLangPack* pack, uint8_t* out, int size, const char* text) {
    if (!out || size <= 0) return 0;
    const uint32_t* map = CodeMap(pack);
    const int room = size - 1;  // the final 0xFF
    int written = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text ? text : "");
    while (*p) {
        const uint32_t cp = DecodeUtf8(&p);
        uint8_t bytes[4];
        int n = 0;
        // The lowest code wins if a letter is in the map twice. Empty entries are 0 and cannot
        // match, since the loop ends at the text's NUL and DecodeUtf8 gives no other 0.
        for (int code = 0; code < VN_TEXT_CODES; ++code) {
            if (map[code] == cp) {
                bytes[0] = static_cast<uint8_t>(code), n = 1;
                break;
            }
        }
        if (n == 0) {
            const int glyph = vn_lang_pack_glyph(pack, cp);
            if (glyph >= 0) {
                bytes[0] = 0xF1, bytes[1] = 0xC5;
                // The reverse of the sum in ToUtf8: glyph 500 becomes 2 and 20.
                bytes[2] = static_cast<uint8_t>(glyph / 240), bytes[3] = static_cast<uint8_t>(glyph % 240);
                n = 4;
            } else {
                bytes[0] = cp < 128 ? 15 : VN_NAME_UNKNOWN, n = 1;
            }
        }
        // Stops at the first character that does not fit whole: with size 4 the room is 3, so a
        // four-byte glyph is left out, not cut.
        if (written + n > room) break;
        std::memcpy(out + written, bytes, static_cast<size_t>(n));
        written += n;
    }
    out[written] = 0xFF;
    return written;
}

// The string belongs to the pack's cache and the caller must not free it. A text that cannot be
// converted is not remembered, so each call for it tries again and returns null.
const char* vn_lang_text_utf8(VnLangPack* pack, const char* key) {
    const int entry = vn_lang_pack_entry(pack, key);
    if (entry < 0) return nullptr;
    if (pack->utf8 && pack->utf8[entry]) return pack->utf8[entry];
    // Entries are 8 bytes with the text's offset from text_base in the last four: for entry 3 it
    // is read at entries_at + 28.
    const uint8_t* text = pack->data + pack->text_base + Rd32(pack->data + pack->entries_at + 8 * uint64_t(entry) + 4);
    char buffer[kUtf8Limit + 1];
    const int length = ToUtf8(pack, text, buffer);
    if (length < 0) return nullptr;
    // The table is made with the first converted text. calloc matters: a null slot is what marks
    // an entry as not converted yet.
    if (!pack->utf8) {
        pack->utf8 = static_cast<char**>(std::calloc(pack->count, sizeof(char*)));
        if (!pack->utf8) return nullptr;
    }
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, buffer, static_cast<size_t>(length) + 1);
    pack->utf8[entry] = copy;
    return copy;
}

// The tables are handed over by address, so they have to be statics and not locals.
void vn_lang_text_publish() {
    vn_service_publish(VN_TRANSLATIONS_SERVICE, VN_TRANSLATIONS_VERSION, &kTranslations, VN_LANG_MOD_ID);
    vn_service_publish(VN_INTERFACE_TEXT_SERVICE, VN_INTERFACE_TEXT_VERSION, &kInterfaceText, VN_LANG_MOD_ID);
}

// The result is 0 in every case; a replacement shows only in *p->text, which otherwise keeps the
// game's text.
int on_text_lookup(void* ctx, void*) {
    auto* p = static_cast<VnHookTextLookup*>(ctx);
    const VnLangPack* pack = vn_lang_active();
    if (!p || !p->text || !pack) return 0;
    const uint8_t* text = vn_lang_pack_table(pack, static_cast<int>(p->table), static_cast<int>(p->index));
    if (p->table == 20 && s_battle_logged < kBattleLogLines) {
        ++s_battle_logged;
        vn_mod_log(VN_LANG_MOD_ID, "battle/%03u: %s", p->index, text ? "the pack's line" : "the game's English");
    }
    // Has to come before the grid step: with `text` dropped, that step blanks the game's own grid
    // instead of the pack's.
    if (text && p->persistent && HoldsPackLetters(pack, text, IsNameText(pack, p->table, p->index))) text = nullptr;
    if (p->table == 4 && p->index >= kFirstGrid && p->index <= kLastGrid) {
        // Blanking works on a copy, so neither the pack's nor the game's grid is changed. Each of
        // the three grids has its own buffer, so one lookup does not overwrite another's grid.
        const auto* grid = text ? text : static_cast<const uint8_t*>(*p->text);
        uint8_t* copy = s_grids[p->index - kFirstGrid];
        const int blanked = grid ? vn_lang_grid_blank(grid, copy, kGridSize) : -1;
        if (blanked > 0) {
            *p->text = copy;
            if (s_grid_logged != pack) {
                s_grid_logged = pack;
                vn_mod_log(VN_LANG_MOD_ID, "names: %s: %d name entry grid cells kept empty, as in English (sys/%03u)",
                           ActiveLabel(), blanked, p->index);
            }
            return 0;
        }
    }
    if (text) *p->text = const_cast<uint8_t*>(text);
    return 0;
}

int on_text_page(void* ctx, void*) {
    auto* p = static_cast<VnHookTextPage*>(ctx);
    const VnLangPack* pack = vn_lang_active();
    if (!p || !p->message || !p->bank || !pack) return 0;
    // Summing a whole bank for every page would be wasteful, so it is done once per address. That
    // holds only while the address keeps the same contents, which is why vn_lang_text_scene_start
    // clears it.
    if (p->bank != s_bank) {
        s_bank = p->bank;
        // The bank's end is known only from its length: a measure never
        // passes it, and a bank of unknown length is never looked up.
        const size_t size = p->bank_bytes ? vn_lang_bank_size(p->bank, p->bank_bytes) : 0;
        s_bank_known = size > 0;
        s_bank_crc = s_bank_known ? vn_lang_crc32(p->bank, size) : 0;
    }
    if (!s_bank_known) return 0;
    const uint8_t* message = vn_lang_pack_page(pack, s_bank_crc, p->page);
    if (message) *p->message = const_cast<uint8_t*>(message);
    return 0;
}

int on_text_stretch(void* ctx, void*) {
    auto* p = static_cast<VnHookTextStretch*>(ctx);
    const VnLangPack* pack = vn_lang_active();
    if (!p || !pack) return 0;
    uint32_t count = 0;
    const uint32_t* letters = vn_lang_pack_stretch(pack, p->id, &count);
    if (!letters) {
        // Another pack starts an empty list, so an id missed under the last pack can be reported
        // again.
        if (s_missing_pack != pack) {
            s_missing_pack = pack;
            s_missing_count = 0;
        }
        // Once the list is full further ids stay quiet: a text asks for its
        // stretch every frame it is drawn.
        if (s_missing_count < kMissingKept && !MissingKnown(p->id)) {
            s_missing[s_missing_count++] = p->id;
            vn_mod_log(VN_LANG_MOD_ID, "text: %s has no stretch %u", ActiveLabel(), p->id);
        }
        return 0;
    }
    // The context gets a pointer into the pack's own letters, not a copy.
    p->letters = letters;
    p->count = count;
    if (s_stretch_logged != pack) {
        s_stretch_logged = pack;
        vn_mod_log(VN_LANG_MOD_ID, "text: %s's stretches in use (first: %u, %u letters)", ActiveLabel(), p->id, count);
    }
    return 1;
}

int on_text_script(void* ctx, void*) {
    auto* p = static_cast<VnHookTextScript*>(ctx);
    const VnLangPack* pack = vn_lang_active();
    if (!p || !pack) return 0;
    p->rtl = vn_lang_code_rtl(pack->lang);
    if (p->rtl == 1 && s_rtl_logged != pack) {
        s_rtl_logged = pack;
        vn_mod_log(VN_LANG_MOD_ID, "text: %s reads right to left (%s)", ActiveLabel(), pack->lang);
    }
    // Codes past the map keep the letter the context came with; the writing direction is set for
    // them all the same.
    if (p->code < VN_TEXT_CODES) p->letter = CodeMap(pack)[p->code];
    return 1;
}

int on_disc_read(void* ctx, void*) {
    // Comes before every test, so the question can come up even while no pack is in use.
    vn_lang_ask_if_pending();
    auto* p = static_cast<VnHookDiscRead*>(ctx);
    const VnLangPack* pack = vn_lang_active();
    if (!p || !p->data || !pack || pack->pictures.count == 0) return 0;
    const int applied = vn_lang_pictures_apply(&pack->pictures, p->sector, p->count, p->data);
    if (applied > 0 && s_pictures_logged != pack) {
        s_pictures_logged = pack;
        // The last sector is included: a read of 4 sectors from 100 shows as 100-103.
        vn_mod_log(VN_LANG_MOD_ID, "%s: its pictures are in use (%u pieces in the first read, sectors %u-%u)",
                   ActiveLabel(), static_cast<unsigned>(applied), p->sector, p->sector + p->count - 1);
    }
    return 0;
}

// After this the next page measures and sums its bank anew, even if it lies at the same address as
// the last one.
void vn_lang_text_scene_start() {
    s_bank = nullptr;
    s_bank_crc = 0;
    s_bank_known = false;
}

// Lines already logged can be logged again for the same pack. The grid copies are left as they
// are, since the game may still hold pointers to them.
void vn_lang_text_reset() {
    vn_lang_text_scene_start();
    s_battle_logged = 0;
    s_grid_logged = s_pictures_logged = s_rtl_logged = s_stretch_logged = s_missing_pack = nullptr;
    s_missing_count = 0;
}
