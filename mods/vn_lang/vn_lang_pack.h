// A language pack's text file ("text.bin", versions 1 to 4) in memory: its
// texts found by key hash, its CJK glyphs, letters, stretches and name letters.
// The file is checked whole once, at parse; a pack that passed is trusted by
// every lookup, which checks no bounds again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vn_lang/vn_lang_pictures.h"

// Game text codes 0 to 240.
inline constexpr int VN_TEXT_CODES = 241;
// The letter of each game text code as a Unicode code point, 0 for none.
extern const uint32_t kVnTextUnicode[VN_TEXT_CODES];

inline constexpr uint32_t VN_LANG_MAX_TEXT = 64u * 1024 * 1024;  // a text.bin is below this
inline constexpr uint32_t VN_LANG_CELL_SIZE = 76;                // a CJK cell
inline constexpr uint32_t VN_LANG_LETTER_SIZE = 80;              // a letter record
inline constexpr uint32_t VN_LANG_MAX_GLYPHS = 57600;            // 240 * 240
inline constexpr uint32_t VN_LANG_MAX_LETTERS = 57840;
inline constexpr uint32_t VN_LANG_MAX_NAMES = 999;

struct VnLangPack {
    uint8_t* data;  // the whole file, owned
    uint32_t size;
    uint32_t count;  // entries
    uint32_t entries_at;
    uint32_t text_base;
    uint32_t cjk_offset;  // end of the text area
    uint32_t cjk_count;
    uint32_t letters_offset;
    uint32_t letter_count;  // coded records
    uint32_t extra_offset;
    uint32_t extra_count;  // extra records
    uint32_t stretches_offset;
    uint32_t stretch_count;
    uint32_t widths_offset;  // 0 without widths
    uint32_t names_offset;
    uint32_t name_count;
    uint32_t* unicode;  // 241 entries, only with coded letters
    char lang[16];
    char name[32];
    char** utf8;  // count cached UTF-8 strings, made on first use
    VnLangPictures pictures;
};

// FNV-1a 32 of a key string.
uint32_t vn_lang_hash(const char* key);
// The standard CRC-32 (as zlib computes it).
uint32_t vn_lang_crc32(const void* data, size_t size);
// The bytes of a dialogue bank up to and including its last terminator, or 0.
size_t vn_lang_bank_size(const uint8_t* bank, size_t max);

// Takes `data` (malloc'ed): on success the pack owns it, on failure it is
// freed and the pack zeroed. 0 or -1.
int vn_lang_pack_parse(VnLangPack* pack, uint8_t* data, size_t size);
// A regular file of 1 to `max` bytes read whole into a malloc'ed buffer
// (the caller frees it), its size in *size; null when it cannot be read.
// A named pipe, a device or a socket at path is not waited on: null, with
// *not_regular set when given, else said in the mod log.
uint8_t* vn_lang_read_file(const char* path, size_t max, size_t* size, int* not_regular = nullptr);
// A bare text.bin file of 1 byte to 64 MiB - 1. 0 or -1.
int vn_lang_pack_load(VnLangPack* pack, const char* path);
void vn_lang_pack_free(VnLangPack* pack);

// A little-endian 32-bit field of a pack's file.
inline uint32_t vn_lang_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The entry number of `key`, or -1.
int vn_lang_pack_entry(const VnLangPack* pack, const char* key);
const uint8_t* vn_lang_pack_find(const VnLangPack* pack, const char* key);
// The number of the CJK glyph whose cell holds `code_point`, or -1.
int vn_lang_pack_glyph(const VnLangPack* pack, uint32_t code_point);
const uint8_t* vn_lang_pack_page(const VnLangPack* pack, uint32_t bank_crc, uint32_t page);
const uint8_t* vn_lang_pack_table(const VnLangPack* pack, int table, int index);
const uint32_t* vn_lang_pack_stretch(const VnLangPack* pack, uint32_t id, uint32_t* count);
int vn_lang_pack_extra_index(const VnLangPack* pack, uint32_t code_point);
int vn_lang_pack_glyph_width(const VnLangPack* pack, uint32_t glyph);
int vn_lang_pack_has_letter(const VnLangPack* pack, int code);
uint32_t vn_lang_pack_name_letter(const VnLangPack* pack, uint32_t paged);
int vn_lang_pack_uses_glyphs(const VnLangPack* pack, int first, int last);
// Of one 80-byte letter record.
int vn_lang_letter_redraws(const uint8_t* record);
int vn_lang_letter_cut(const uint8_t* record, int* first, int* width);
int vn_lang_code_rtl(const char* lang);
