// The language mod's dialogue font page, widths and letters without a code.
//
// Every upload of the dialogue font picture is caught before it reaches video
// memory: the page as the game made it is kept (the glyph cache finds its free
// cells there and composes extra letters against it), and with a pack in use
// the empty cells are filled with the added letters in the upload's own
// pixels. Letters with no game code are drawn through the glyph cache, whose
// cells are loaded into video memory one 3 by 12 unit rectangle at a time.
#include <cstdint>
#include <cstring>
#include <set>

#include "asset/tim.h"
#include "draw/resident_pack.h"
#include "draw/text_layout.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "libgpu/libgpu.h"
#include "vn_lang/vn_lang_cjk.h"
#include "vn_lang/vn_lang_internal.h"
#include "vn_lang/vn_lang_letters.h"

namespace {

// Where the game keeps its dialogue font: a 4-bit picture of 64 by 256 units
// at (320, 0) with its colour table at (320, 252).
constexpr int16_t kFontX = 320;
constexpr int16_t kFontY = 0;
constexpr int16_t kFontUnits = 64;
constexpr int16_t kFontRows = 256;
constexpr int16_t kClutX = 320;
constexpr int16_t kClutY = 252;
constexpr uint32_t kTimPixelModeMask = 7;  // 0: 4-bit pixels
constexpr int kCellPixels = 12;
constexpr int kReplacementCell = kGameReplacementCode;  // "?"
constexpr int kMetricsBytes = VN_TEXT_CODES;
constexpr int kLastCode = VN_TEXT_CODES - 1;

enum : uint32_t { kStyleDialogue = 0, kStyleMenu = 1 };

uint8_t s_original[VN_FONT_PAGE_BYTES];  // the page as the game uploaded it
int s_saved;                             // s_original holds a page
int s_extended;                          // the added letters are in the font
int s_cyrillic[VN_CYRILLIC_GLYPHS];      // drawn at the last extension
VnCjkCache s_cache;
TextboxGlyphSpacing s_widths[VN_TEXT_CODES];
uint8_t s_metrics_original[kMetricsBytes];
int s_metrics_saved;  // bytes of s_metrics_original that hold the game's
uint8_t* s_metrics_table;

// Log latches.
int s_glyph_warned;
int s_letter_warned;
const VnLangPack* s_names_logged;
const VnLangPack* s_extra_logged[2];  // dialogue, menus
std::set<uint32_t> s_missing_logged;

void (*s_watch)(const char* what, int cell);

int Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t Le32(const uint8_t* p) { return vn_lang_le32(p); }

const uint8_t* Record(const VnLangPack* pack, uint32_t index) {
    return pack->data + pack->letters_offset + size_t(index) * VN_LANG_LETTER_SIZE;
}
const uint8_t* ExtraRecord(const VnLangPack* pack, uint32_t index) {
    return pack->data + pack->extra_offset + size_t(index) * VN_LANG_LETTER_SIZE;
}

// The pixels of the dialogue font picture when the `bytes` bytes at `file`
// are that picture, else null. Every offset and length read from the file is
// checked against `bytes` before it is followed: the header first, then the
// palette block's place, then both blocks through the TIM accessors.
uint8_t* FontPixels(uint8_t* file, uint32_t bytes) {
    constexpr uint32_t kHeaderAndClutPlace = 16;  // id, flags, palette length, x, y
    if (!file || bytes < kHeaderAndClutPlace) return nullptr;
    const uint32_t flags = Le32(file + 4);
    if ((flags & kTimPixelModeMask) != 0 || !(flags & TIM_HAS_CLUT)) return nullptr;
    // The palette block's place first: only the font's is followed further.
    if (Le16(file + 12) != kClutX || Le16(file + 14) != kClutY) return nullptr;
    RECT clut{}, image{};
    if (!Asset_GetTimClutRect(file, bytes, &clut) || !Asset_GetTimImageRect(file, bytes, &image)) return nullptr;
    if (clut.x != kClutX || clut.y != kClutY) return nullptr;
    if (image.x != kFontX || image.y != kFontY || image.w != kFontUnits || image.h != kFontRows) return nullptr;
    return Asset_GetTimImagePixels(file, bytes);
}

bool CellEmpty(const uint8_t* page, int cell) {
    uint8_t pixels[VN_FONT_CELL_PIXELS];
    vn_lang_cell_read(page, VN_FONT_STRIDE, cell, pixels);
    for (uint8_t p : pixels)
        if (p != 0) return false;
    return true;
}

// The game's 78 dialogue advances with the pack's redrawn letters' own.
void Advances(const VnLangPack* pack, uint8_t out[VN_GAME_SPACINGS], bool redraws) {
    for (int i = 0; i < VN_GAME_SPACINGS; ++i) out[i] = g_TextboxGlyphSpacing[i].right;
    if (!pack || !redraws) return;
    for (uint32_t i = 0; i < pack->letter_count; ++i) {
        const uint8_t* r = Record(pack, i);
        if (r[4] < VN_GAME_SPACINGS && vn_lang_letter_redraws(r)) out[r[4]] = r[5];
    }
}

// The menu metrics: the game's bytes saved the first time, then every added
// code's metric written over them. A table shorter than the codes keeps its
// own length.
void InstallMetrics(const VnLangPack* pack) {
    int32_t count = 0;
    uint8_t* table = Draw_GlyphMetricsTable(&count);
    if (!table) return;
    const int bytes = count < kMetricsBytes ? count : kMetricsBytes;
    if (!s_metrics_saved || s_metrics_table != table) {
        std::memcpy(s_metrics_original, table, size_t(bytes));
        s_metrics_saved = bytes;
        s_metrics_table = table;
    }
    uint8_t m[kMetricsBytes] = {};
    std::memcpy(m, table, size_t(bytes));
    const uint32_t records = pack ? pack->letter_count : 0;
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t* r = Record(pack, i);
        if (r[4] <= VN_GAME_LETTERS - 1) m[r[4]] = uint8_t(vn_lang_letter_metric(r, m));
    }
    for (const VnLatinGlyph& g : kVnLatinGlyphs) m[g.code] = uint8_t(vn_lang_font_metric(&g, m));
    for (int k = 0; k < VN_CYRILLIC_GLYPHS; ++k)
        if (s_cyrillic[k]) m[kVnCyrillicGlyphs[k].code] = uint8_t(kVnCyrillicGlyphs[k].advance * 16);
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t* r = Record(pack, i);
        m[r[4]] = uint8_t(vn_lang_letter_metric(r, m));
    }
    std::memcpy(table, m, size_t(bytes));
}

void InstallWidths() {
    const VnLangPack* pack = vn_lang_active();
    uint8_t advance[VN_GAME_SPACINGS];
    Advances(pack, advance, true);
    std::memset(s_widths, 0, sizeof s_widths);
    for (int i = 0; i < VN_GAME_SPACINGS; ++i) s_widths[i] = {g_TextboxGlyphSpacing[i].left, advance[i]};
    const uint32_t records = pack ? pack->letter_count : 0;
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t* r = Record(pack, i);
        if (r[4] < VN_GAME_SPACINGS && vn_lang_letter_redraws(r)) s_widths[r[4]].left = 0;
    }
    for (const VnLatinGlyph& g : kVnLatinGlyphs) s_widths[g.code] = {0, uint8_t(vn_lang_font_advance(&g, advance))};
    for (int k = 0; k < VN_CYRILLIC_GLYPHS; ++k)
        if (s_cyrillic[k]) s_widths[kVnCyrillicGlyphs[k].code] = {0, kVnCyrillicGlyphs[k].advance};
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t* r = Record(pack, i);
        s_widths[r[4]] = {0, uint8_t(vn_lang_letter_advance(r, advance))};
    }
    g_TextboxGlyphWidths = s_widths;
    g_TextboxGlyphCount = VN_TEXT_CODES;
    InstallMetrics(pack);
}

void cjk_sync(void*) {
    if (s_watch) s_watch("sync", -1);
    DrawSync(0);
}

int cjk_upload(void*, int cell, const uint8_t* bytes) {
    if (s_watch) s_watch("upload", cell);
    // Video memory is loaded in 16-bit units; the cell's bytes may sit at any
    // address.
    uint16_t words[VN_FONT_CELL_BYTES / 2];
    std::memcpy(words, bytes, sizeof words);
    RECT rect{int16_t(kFontX + (cell % VN_FONT_COLUMNS) * 3), int16_t(kFontY + (cell / VN_FONT_COLUMNS) * kCellPixels),
              3, int16_t(kCellPixels)};
    return LoadImage(&rect, words) < 0 ? -1 : 0;
}

int Resolve(uint32_t id, int* cell) { return vn_cjk_resolve(&s_cache, id, cell, cjk_sync, cjk_upload, nullptr); }

bool ArabicCutTight(uint32_t letter) {
    return (letter >= 0xFB50 && letter <= 0xFDFF) || (letter >= 0xFE70 && letter <= 0xFEFC) || letter == 0x0640;
}

int GameFontLetter(uint32_t letter) { return letter >= 1 && letter <= 126 ? VnText_GameCode(int(letter)) : -1; }

const char* Label() {
    const char* label = vn_lang_active_label();
    return label ? label : "no pack chosen";
}

}  // namespace

int on_tim_upload(void* ctx, void*) {
    vn_lang_ask_if_pending();
    const auto* upload = static_cast<const VnHookTimUpload*>(ctx);
    uint8_t* pixels = upload ? FontPixels(upload->file, upload->bytes) : nullptr;
    if (!pixels) return 0;
    std::memcpy(s_original, pixels, sizeof s_original);
    s_saved = 1;
    s_extended = 0;
    const VnLangPack* pack = vn_lang_active();
    if (pack) {
        uint32_t lead = 0;
        while (lead < pack->letter_count && Record(pack, lead)[4] < VN_LATIN_FIRST) ++lead;
        const uint8_t* records = Record(pack, 0);
        const int redraws = vn_lang_letters_fill(records, int(lead), pixels, VN_FONT_STRIDE, VN_FONT_HEIGHT);
        const int latin = vn_lang_font_fill(pixels, VN_FONT_STRIDE, VN_FONT_HEIGHT);
        int cyrillic = 0;
        std::memset(s_cyrillic, 0, sizeof s_cyrillic);
        if (vn_lang_pack_uses_glyphs(pack, VN_CYRILLIC_FIRST, VN_CYRILLIC_FIRST + VN_CYRILLIC_GLYPHS - 1)) {
            // Only the cells empty now are drawn; their widths follow them.
            for (int k = 0; k < VN_CYRILLIC_GLYPHS; ++k) s_cyrillic[k] = CellEmpty(pixels, kVnCyrillicGlyphs[k].code);
            cyrillic = vn_lang_cyrillic_fill(pixels, VN_FONT_STRIDE, VN_FONT_HEIGHT);
        }
        const int own = vn_lang_letters_fill(records + size_t(lead) * VN_LANG_LETTER_SIZE,
                                             int(pack->letter_count - lead), pixels, VN_FONT_STRIDE, VN_FONT_HEIGHT);
        if (latin + cyrillic + redraws + own > 0) {
            vn_mod_log(VN_LANG_MOD_ID,
                       "added %d Latin Extended, %d Cyrillic and %d of the pack's own letters to the dialogue font",
                       latin, cyrillic, own);
            if (redraws > 0)
                vn_mod_log(VN_LANG_MOD_ID, "text: %s draws %u letters with its own pictures and widths", Label(),
                           unsigned(redraws));
            s_extended = 1;
            InstallWidths();
        }
    }
    vn_cjk_reset(&s_cache, pack, s_original);
    s_glyph_warned = s_letter_warned = 0;
    return 0;
}

int on_text_glyph(void* ctx, void*) {
    auto* p = static_cast<VnHookTextGlyph*>(ctx);
    const VnLangPack* pack = vn_lang_active();
    if (!p || !pack || !p->text) return 0;
    const uint8_t* t = p->text;
    if (t[0] != 0xF1 || t[1] != 0xC5 || t[2] >= 240 || t[3] >= 240) return 0;
    const uint32_t glyph = uint32_t(t[2]) * 240 + t[3];
    if (glyph >= pack->cjk_count) return 0;
    p->bytes = 4;
    p->advance = 12;
    if (p->draw) {
        int cell = kReplacementCell;
        if (!Resolve(glyph, &cell)) {
            cell = kReplacementCell;
            if (!s_glyph_warned) {
                s_glyph_warned = 1;
                vn_mod_log(VN_LANG_MOD_ID, "CJK glyph cache unavailable/full (%u eligible cells); showing ?",
                           unsigned(s_cache.count));
            }
        }
        p->u = uint8_t((cell % VN_FONT_COLUMNS) * kCellPixels);
        p->v = uint8_t((cell / VN_FONT_COLUMNS) * kCellPixels);
    }
    return 1;
}

int on_text_letter(void* ctx, void*) {
    auto* p = static_cast<VnHookTextLetter*>(ctx);
    if (!p) return 0;
    const VnLangPack* pack = vn_lang_active();
    if (p->paged) {
        const uint32_t letter = pack ? vn_lang_pack_name_letter(pack, p->paged) : 0;
        if (!letter) return vn_lang_name_letter_missing(p);
        p->letter = letter;
        if (p->draw && s_names_logged != pack) {
            s_names_logged = pack;
            vn_mod_log(VN_LANG_MOD_ID, "text: name letters in use (first drawn: %02X %02X, U+%04X)",
                       unsigned(250 + p->paged / 256), unsigned(p->paged % 256), unsigned(letter));
        }
        const int game = GameFontLetter(letter);
        if (game >= 0) {
            p->code = game;
            return 1;
        }
    }
    if (!pack) return 0;
    const uint32_t letter = p->letter;
    if (s_extended && letter != 0) {
        const uint32_t* map = pack->unicode ? pack->unicode : kVnTextUnicode;
        for (int code = VN_LATIN_FIRST; code <= kLastCode; ++code) {
            if (map[code] == letter) {
                p->code = code;
                return 1;
            }
        }
    }
    uint32_t id = 0;
    int first = -1, width = 0;  // the metric, when there is one
    const int extra = vn_lang_pack_extra_index(pack, letter);
    if (extra >= 0) {
        const uint8_t* r = ExtraRecord(pack, uint32_t(extra));
        const bool menu = p->style == kStyleMenu;
        if (ArabicCutTight(letter) && vn_lang_letter_cut(r, &first, &width)) {
            p->advance = uint32_t(width + 1);
        } else if (menu) {
            int32_t count = 0;
            const uint8_t* table = Draw_GlyphMetricsTable(&count);
            uint8_t m[kMetricsBytes] = {};
            if (table) std::memcpy(m, table, size_t(count < kMetricsBytes ? count : kMetricsBytes));
            const int metric = table ? vn_lang_letter_metric(r, m) : 0;
            if (metric >> 4) {
                width = metric >> 4;
                first = metric & 0x0F;
                p->advance = uint32_t(width + 1);
            } else {
                p->advance = 12;
            }
        } else {
            uint8_t advance[VN_GAME_SPACINGS];
            Advances(nullptr, advance, false);
            p->advance = uint32_t(vn_lang_letter_advance(r, advance));
        }
        const int which = menu ? 1 : 0;
        if (p->draw && s_extra_logged[which] != pack) {
            s_extra_logged[which] = pack;
            vn_mod_log(VN_LANG_MOD_ID, "text: %s's letters with no code in use in %s (first drawn: U+%04X, advance %u)",
                       Label(), menu ? "menus" : "dialogue", unsigned(letter), unsigned(p->advance));
        }
        p->code = -1;
        id = pack->cjk_count + uint32_t(extra);
    } else if (const int glyph = vn_lang_pack_glyph(pack, letter); glyph >= 0) {
        p->advance = uint32_t(vn_lang_pack_glyph_width(pack, uint32_t(glyph)));
        p->code = -1;
        id = uint32_t(glyph);
    } else {
        if (GameFontLetter(letter) >= 0) return 0;
        if (s_missing_logged.insert(letter).second)
            vn_mod_log(VN_LANG_MOD_ID, "text: %s has no letter U+%04X; it shows '?'", Label(), unsigned(letter));
        return 0;
    }
    if (first >= 0) {
        const int room = kCellPixels - first;
        p->w = uint8_t(width < room ? width : room);
    }
    if (!p->draw) return 1;
    int cell = 0;
    if (!Resolve(id, &cell)) {
        if (!s_letter_warned) {
            s_letter_warned = 1;
            vn_mod_log(VN_LANG_MOD_ID, "letter cache unavailable/full (%u cells); showing ?", unsigned(s_cache.count));
        }
        p->u = p->v = uint8_t((kReplacementCell % VN_FONT_COLUMNS) * kCellPixels);
        return 1;
    }
    p->u = uint8_t((cell % VN_FONT_COLUMNS) * kCellPixels + (first >= 0 ? first : 0));
    p->v = uint8_t((cell / VN_FONT_COLUMNS) * kCellPixels);
    return 1;
}

void vn_lang_font_scene_start() {
    if (s_extended) InstallWidths();
}

void vn_lang_font_frame() { vn_cjk_frame(&s_cache); }

void vn_lang_font_reset() {
    if (g_TextboxGlyphWidths == s_widths) {
        g_TextboxGlyphWidths = g_TextboxGlyphSpacing;
        g_TextboxGlyphCount = kTextboxGlyphSpacingCount;
    }
    if (s_metrics_saved) {
        int32_t count = 0;
        uint8_t* table = Draw_GlyphMetricsTable(&count);
        if (table && table == s_metrics_table && count >= s_metrics_saved)
            std::memcpy(table, s_metrics_original, size_t(s_metrics_saved));
    }
    s_metrics_saved = 0;
    s_metrics_table = nullptr;
    vn_cjk_reset(&s_cache, nullptr, nullptr);
    s_saved = s_extended = 0;
    std::memset(s_cyrillic, 0, sizeof s_cyrillic);
    std::memset(s_original, 0, sizeof s_original);
    s_glyph_warned = s_letter_warned = 0;
    s_names_logged = nullptr;
    s_extra_logged[0] = s_extra_logged[1] = nullptr;
    s_missing_logged.clear();
}

void vn_lang_font_watch_for_test(void (*watch)(const char* what, int cell)) { s_watch = watch; }
