// The language pack's text file: the one full check at parse, and the
// lookups that trust what it checked.
#include "vn_lang/vn_lang_pack.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/vn_files.h"

namespace {

// A pack file is checked whole, once, when it is parsed; after that the lookups read straight from
// the file's buffer through the offsets the check has proved. Most lookups are binary searches by
// text hash or code point, so they rest on the strict sort orders the check demands, and the
// buffer must not change after the parse. The pack owns that buffer and the code map built from
// its letter records until it is freed. A zeroed pack, as a failed load leaves it, answers the
// lookups as an empty one.
constexpr uint32_t kHeaderSize[5] = {0, 64, 80, 88, 112};
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
// Value of a record's byte 6 that says the record brings its own picture; other values name the
// base letter it is composed from.
constexpr uint32_t kPictureRecord = 0xFF;
constexpr uint32_t kFirstLatin = 77;     // codes below are the game's own letters
constexpr uint32_t kMaxStretchStep = 96;  // letters in one stretch

uint32_t Rd32(const uint8_t* p) { return vn_lang_le32(p); }

// The index of the record whose leading 32-bit key is `key` among `count`
// records of `stride` bytes sorted by that key, or -1.
int SearchKeys(const uint8_t* records, uint32_t count, uint32_t stride, uint32_t key) {
    // The key lies in [lo, hi) if it is there at all, so zero records give -1 at once. Duplicate
    // keys would make the hit arbitrary, which is why the checks demand strictly rising keys.
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t at = Rd32(records + uint64_t{stride} * mid);
        if (at < key) {
            lo = mid + 1;
        } else if (at > key) {
            hi = mid;
        } else {
            return static_cast<int>(mid);
        }
    }
    return -1;
}

// Surrogates are not characters, and 0 is kept out because the lookups use it for "no letter".
bool IsLetter(uint32_t cp) { return cp >= 1 && cp <= kMaxCodePoint && !(cp >= 0xD800 && cp <= 0xDFFF); }

// NUL-terminated within the field and not empty.
bool FieldOk(const uint8_t* field, size_t size) { return field[0] != 0 && std::memchr(field, 0, size) != nullptr; }

// 12 by 12 pictures hold pixel values 0 to 2 in each nibble.
bool PictureOk(const uint8_t* picture) {
    for (int i = 0; i < 72; ++i)
        if ((picture[i] & 15) > 2 || (picture[i] >> 4) > 2) return false;
    return true;
}

// The keys whose texts are name texts in a pack with a name table.
bool IsNameKey(uint32_t hash) {
    // The check and the later walk over the texts both ask here which texts are name texts. They
    // must agree, since the same byte starts codes of different lengths in the two kinds.
    static const uint32_t keys[4] = {vn_lang_hash("sys/030"), vn_lang_hash("sys/115"), vn_lang_hash("sys/116"),
                                     vn_lang_hash("sys/117")};
    return hash == keys[0] || hash == keys[1] || hash == keys[2] || hash == keys[3];
}

// The fields the checks fill before the pack takes them.
struct Layout {
    uint32_t version, header, count, text_base, text_end, glyphs;
    // LettersOk counts coded and extras itself; together they make up letters. The struct starts
    // zeroed, so an area that a file version does not have counts as empty.
    uint32_t letters_at, letters, coded, extras;
    uint32_t stretches_at, stretches, pool, widths_at, names_at, names;
};

// The first byte of [p, end) that is not a letter (0-240), or end. Texts are
// nearly all letters, and a 64 MiB file is checked at every load: 16 bytes a
// step where the processor has them.
const uint8_t* SkipLetters(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(static_cast<char>(240));
    const __m128i zero = _mm_setzero_si128();
    // A full load happens only while 16 bytes remain, so nothing past end is read; the byte loop
    // below takes the rest.
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Bytes above 240 stay non-zero after subtracting 240 with saturation.
        const unsigned letters =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(v, top), zero)));
        // Bit i of the mask is set when byte i is a letter, so the lowest clear bit is the first
        // other byte: with only byte 5 above 240 the mask is 0xFFDF and the step is 5.
        if (letters != 0xFFFF) return p + __builtin_ctz(~letters);
        p += 16;
    }
#endif
    while (p < end && *p <= 240) ++p;
    return p;
}

// A game text of [p, end): letters, control codes and this pack's glyphs and
// stretches, ending with its 0xFF at its last byte.
bool GameTextOk(const uint8_t* p, const uint8_t* end, const Layout& l) {
    for (;;) {
        p = SkipLetters(p, end);
        if (p == end) break;
        const uint8_t b = *p;
        const size_t left = static_cast<size_t>(end - p);
        switch (b) {
        case 0xFF:
            return left == 1;
        // This code may only stand directly before the final 0xFF.
        case 0xF9:
            return left == 2 && p[1] == 0xFF;
        case 0xF7:
        case 0xF8:
        case 0xFA:
            ++p;
            break;
        case 0xF1: {
            // Four bytes: the code, a kind, and a number in two base-240 digits. F1 C5 02 0A is
            // glyph 2 * 240 + 10 = 490, which the pack must have.
            if (left < 4 || p[2] >= 240 || p[3] >= 240) return false;
            const uint32_t n = p[2] * 240u + p[3];
            if (p[1] == 0xC5) {
                if (n >= l.glyphs) return false;
            } else if (p[1] == 0xC6) {
                if (n >= l.stretches) return false;
            } else {
                return false;
            }
            p += 4;
            break;
        }
        case 0xFB: {
            // Arguments 7 and 9 bring a third byte. The lengths accepted here must stay the same
            // as in CodeLength, which later walks the text without an end pointer.
            if (left < 2 || p[1] > 9) return false;
            if (p[1] == 7 || p[1] == 9) {
                if (left < 3) return false;
                if (p[1] == 9 && (p[2] < 1 || p[2] > 7)) return false;
                p += 3;
            } else {
                p += 2;
            }
            break;
        }
        case 0xFC:
        case 0xFD:
            // The argument may have any value, even 0xFF, and is stepped over unread. If it was
            // the text's last byte, p reaches end and the text fails for want of a terminator of
            // its own.
            if (left < 2) return false;
            p += 2;
            break;
        default:  // 0xF2-0xF6, 0xFE
            return false;
        }
    }
    return false;  // no final 0xFF
}

// A name text: letters and name letters with an entry in the name table.
bool NameTextOk(const uint8_t* p, const uint8_t* end, const uint8_t* names, uint32_t name_count) {
    for (;;) {
        p = SkipLetters(p, end);
        if (p == end) break;
        const uint8_t b = *p;
        if (b == 0xFF) {
            return end - p == 1;
        } else if (b >= 251 && b <= 254 && end - p >= 2 && p[1] < 250) {
            // Name letters count from 1, so 252 3 is number 253 and reads table entry 252. An
            // entry of 0 is a gap in the table and may not be used.
            const uint32_t n = (b - 251u) * 250u + p[1];
            if (n < 1 || n > name_count || Rd32(names + 4 * (n - 1)) == 0) return false;
            p += 2;
        } else {
            return false;
        }
    }
    return false;
}

// Step 3: the version 4 areas behind the letters. Every sum is taken in 64
// bits: offsets near the top of a 4 GiB buffer must not wrap back into it.
bool Version4Ok(const uint8_t* d, uint64_t size, Layout& l) {
    l.stretches_at = Rd32(d + 88);
    l.stretches = Rd32(d + 92);
    l.pool = Rd32(d + 96);
    l.widths_at = Rd32(d + 100);
    l.names_at = Rd32(d + 104);
    l.names = Rd32(d + 108);
    if (l.stretches > VN_LANG_MAX_GLYPHS || l.stretches_at > size || l.stretches_at % 4 != 0) return false;
    if (l.pool > size / 4) return false;
    // The area starts with one offset more than there are stretches, then the pool of code points.
    // Two stretches of 3 and 2 letters have offsets 0, 3, 5: 12 bytes of index and 20 of pool, so
    // the next area begins 32 bytes on.
    uint64_t at = uint64_t{l.stretches_at} + 4 * (uint64_t{l.stretches} + 1 + l.pool);
    if (at > size) return false;
    if (l.names > VN_LANG_MAX_NAMES) return false;
    if (l.widths_at != 0) {
        if (l.widths_at != at) return false;
        // The glyph count meets its own limit only in step 7, but the 64-bit sum and the two tests
        // below already keep the widths inside the file.
        at += l.glyphs;
    }
    // The name table starts at the first multiple of 4 at or after the widths, so at most 3 bytes
    // of padding lie between, and it must end exactly with the file.
    if (l.names_at < at || l.names_at > at + 3 || l.names_at % 4 != 0) return false;
    if (uint64_t{l.names_at} + 4 * uint64_t{l.names} != size) return false;

    const uint8_t* names = d + l.names_at;
    for (uint32_t i = 0; i < l.names; ++i) {
        const uint32_t cp = Rd32(names + 4 * i);
        if (cp > kMaxCodePoint || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        // The byte pairs 253 4 and 254 4 are never name letters.
        if ((i == 503 || i == 753) && cp != 0) return false;
    }
    const uint8_t* index = d + l.stretches_at;
    // With the first offset 0, the last equal to the pool size and none falling, each stretch lies
    // inside the pool. Equal neighbours are allowed and make an empty stretch.
    if (Rd32(index) != 0 || Rd32(index + 4 * uint64_t{l.stretches}) != l.pool) return false;
    for (uint32_t i = 0; i < l.stretches; ++i) {
        const uint32_t a = Rd32(index + 4 * i), b = Rd32(index + 4 * (i + 1));
        if (b < a || b - a > kMaxStretchStep) return false;
    }
    const uint8_t* pool = index + 4 * (uint64_t{l.stretches} + 1);
    for (uint32_t i = 0; i < l.pool; ++i)
        if (!IsLetter(Rd32(pool + 4 * i))) return false;
    if (l.glyphs != 0 && l.widths_at != 0)
        for (uint32_t i = 0; i < l.glyphs; ++i)
            if (d[l.widths_at + i] < 1 || d[l.widths_at + i] > 12) return false;

    // This places the letter records inside the file, up to 3 bytes of padding before the
    // stretches, so that LettersOk can read them without further bounds.
    const uint64_t letters_end = uint64_t{l.letters_at} + uint64_t{VN_LANG_LETTER_SIZE} * l.letters;
    if (letters_end > l.stretches_at || letters_end + 3 < l.stretches_at) return false;
    return l.letters <= VN_LANG_MAX_LETTERS;
}

// Step 6: the letter records in file order.
bool LettersOk(const uint8_t* d, Layout& l) {
    uint32_t previous_code = 0, previous_extra = 0;
    bool any_coded = false;
    for (uint32_t i = 0; i < l.letters; ++i) {
        const uint8_t* r = d + l.letters_at + uint64_t{VN_LANG_LETTER_SIZE} * i;
        const uint32_t cp = Rd32(r);
        if (!IsLetter(cp)) return false;
        const uint32_t code = r[4];
        // Before version 4 each record has a code. In version 4 code 0 marks an extra letter,
        // known only by its code point, except in a first record for 0x30, which is code 0 itself.
        const bool coded = l.version < 4 || code != 0 || (i == 0 && cp == 0x30);
        if (coded) {
            // Coded records come first, by rising code, and none may follow an extra one. So the
            // extras form one run behind them, sorted by code point, that can be searched.
            // any_coded lets code 0 be the first.
            if (code > 239 || l.extras != 0 || (any_coded && code <= previous_code)) return false;
            // A record for one of the game's own codes may change the picture but not the letter,
            // so those codes mean the same in all packs.
            if (code < kFirstLatin) {
                if (r[6] != kPictureRecord || cp != kVnTextUnicode[code]) return false;
            } else if (r[6] != kPictureRecord && r[6] >= kFirstLatin) {
                return false;
            }
            previous_code = code;
            any_coded = true;
            ++l.coded;
        } else {
            if (l.extras != 0 && cp <= previous_extra) return false;
            previous_extra = cp;
            ++l.extras;
        }
        if (r[6] == kPictureRecord) {
            if (r[5] < 1 || r[5] > 15 || (r[7] & 15) > 11 || !PictureOk(r + 8)) return false;
        } else {
            // A composed record holds three marks of 19 bytes from byte 8 on. A mark has places
            // for 8 points, so a higher count would lead outside it.
            if (r[5] > 8 || r[7] > 7) return false;
            for (int m = 0; m < 3; ++m) {
                const uint8_t* mark = r + 8 + 19 * m;
                if (mark[0] > 8 || mark[1] > 1 || mark[2] > 3) return false;
            }
        }
    }
    return l.coded <= 240;
}

// Bounds are settled before contents are read, so the order of the steps matters: step 7 measures
// the glyph cells against letters_at, which step 3 or 4 has tied to the file, and step 8 measures
// the texts against text_end, which step 7 has bounded. The size limit lets offsets fit 32 bits.
bool Check(const uint8_t* d, size_t size, Layout& l) {
    // 1.
    if (!d || size < 64 || uint64_t{size} >= (uint64_t{1} << 32)) return false;
    if (std::memcmp(d, "VNLG", 4) != 0) return false;
    l.version = Rd32(d + 4);
    if (l.version < 1 || l.version > 4) return false;
    if (!FieldOk(d + 16, 16) || !FieldOk(d + 32, 32)) return false;
    l.header = kHeaderSize[l.version];
    l.count = Rd32(d + 8);
    l.text_base = Rd32(d + 12);
    // 2.
    if (l.version >= 2) {
        if (size < l.header) return false;
        l.glyphs = Rd32(d + 68);
        l.text_end = Rd32(d + 64);
    } else {
        l.text_end = static_cast<uint32_t>(size);
    }
    if (l.version >= 3) {
        l.letters_at = Rd32(d + 80);
        l.letters = Rd32(d + 84);
    } else {
        // With no letter records their area starts at the end of the file, so step 7 makes the
        // glyph cells of a version 2 file reach exactly that far.
        l.letters_at = static_cast<uint32_t>(size);
    }
    // 3.
    if (l.version == 4 && !Version4Ok(d, size, l)) return false;
    // 4.
    if (l.version == 3) {
        if (l.letters < 1 || l.letters > 240) return false;
        if (uint64_t{l.letters_at} + uint64_t{VN_LANG_LETTER_SIZE} * l.letters != size) return false;
    }
    // 5.
    if (l.version == 2 && l.glyphs == 0) return false;
    // 6.
    if (!LettersOk(d, l)) return false;
    // 7.
    if (l.version >= 2) {
        if (l.glyphs > VN_LANG_MAX_GLYPHS || Rd32(d + 72) != VN_LANG_CELL_SIZE || Rd32(d + 76) != 0) return false;
        // The order is tested first because the unsigned difference would wrap if the letters
        // began before the end of the texts.
        if (l.letters_at < l.text_end || l.letters_at - l.text_end != uint64_t{VN_LANG_CELL_SIZE} * l.glyphs)
            return false;
        uint32_t previous = 0;
        for (uint32_t i = 0; i < l.glyphs; ++i) {
            const uint8_t* cell = d + l.text_end + uint64_t{VN_LANG_CELL_SIZE} * i;
            const uint32_t cp = Rd32(cell);
            if (cp <= previous || !IsLetter(cp) || !PictureOk(cell + 4)) return false;
            previous = cp;
        }
    }
    // 8.
    if (l.count > (size - l.header) / 8) return false;
    if (uint64_t{l.header} + 8 * uint64_t{l.count} > l.text_base || l.text_base > l.text_end) return false;
    // 9.
    const uint8_t* entries = d + l.header;
    const uint8_t* text = d + l.text_base;
    const uint32_t area = l.text_end - l.text_base;
    const uint8_t* names = l.names != 0 ? d + l.names_at : nullptr;
    for (uint32_t i = 0; i < l.count; ++i) {
        const uint32_t hash = Rd32(entries + 8 * i);
        const uint32_t from = Rd32(entries + 8 * i + 4);
        // An entry stores only its start; its text runs to the next entry's start, the last to the
        // end of the area. Starts 0 and 12 in an area of 20 give texts of 12 and 8 bytes, with no
        // gap between.
        const uint32_t to = i + 1 < l.count ? Rd32(entries + 8 * (i + 1) + 4) : area;
        if (i == 0 && from != 0) return false;
        if (to <= from || to > area) return false;
        // Strict order also means that two keys with the same hash cannot both be in a pack, so a
        // lookup by hash alone finds a single text.
        if (i > 0 && hash <= Rd32(entries + 8 * (i - 1))) return false;
        const bool ok = names && IsNameKey(hash) ? NameTextOk(text + from, text + to, names, l.names)
                                                 : GameTextOk(text + from, text + to, l);
        if (!ok) return false;
    }
    return true;
}

// The length of the code at p in a text: 0 at the final 0xFF.
size_t CodeLength(const uint8_t* p, bool name_text) {
    // There is no bound here: the text must have passed the check, which proves that arguments are
    // present and that the walk meets the final 0xFF.
    const uint8_t b = *p;
    if (b == 0xFF) return 0;
    if (b <= 240) return 1;
    if (name_text) return 2;  // a name letter
    switch (b) {
    case 0xF1: return 4;
    case 0xFB: return p[1] == 7 || p[1] == 9 ? 3 : 2;
    case 0xFC:
    case 0xFD: return 2;
    default: return 1;  // 0xF7, 0xF8, 0xF9, 0xFA
    }
}

}  // namespace

uint32_t vn_lang_hash(const char* key) {
    uint32_t h = 0x811C9DC5u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) {
        // This is 32-bit FNV-1a: exclusive-or first, then multiply. Bytes are taken as unsigned,
        // so those above 127 are not sign-extended. The pack's entries are keyed with these
        // values.
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

uint32_t vn_lang_crc32(const void* data, size_t size) {
    // zlib's CRC-32 takes at most 4 GiB - 1 a call.
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = static_cast<const Bytef*>(data);
    while (size > 0) {
        const uInt n = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        crc = crc32(crc, p, n);
        p += n;
        size -= n;
    }
    return static_cast<uint32_t>(crc);
}

size_t vn_lang_bank_size(const uint8_t* bank, size_t max) {
    if (!bank || max < 2 || bank[0] != 0xFE) return 0;
    size_t at = 0;
    size_t last = 0;
    // Each page: 0xFE, one byte, then text to its terminator.
    while (at < max && bank[at] == 0xFE) {
        at += 2;
        for (;;) {
            // The steps below may jump past max when an argument is cut off; this test catches
            // that before the next read. One unfinished page makes the whole result 0, even after
            // complete ones.
            if (at >= max) return 0;
            const uint8_t b = bank[at];
            if (b == 0xF9 || b == 0xFF) {
                ++at;
                last = at;
                break;
            }
            if (b == 0xFB) {
                if (at + 1 >= max) return 0;
                at += bank[at + 1] == 7 || bank[at + 1] == 9 ? 3 : 2;
            } else if (b == 0xFC || b == 0xFD) {
                at += 2;
            } else {
                ++at;
            }
        }
    }
    // Pages end at the first byte after a terminator that is not 0xFE: FE 00 05 FF FE 01 06 F9 00
    // gives 8.
    return last;
}

// Takes over data, which must come from malloc: it is freed on failure, even when pack is null,
// and belongs to the pack on success. Old contents of pack are overwritten, not freed, so a loaded
// pack must be freed before it is parsed into again.
int vn_lang_pack_parse(VnLangPack* pack, uint8_t* data, size_t size) {
    if (!pack) {
        std::free(data);
        return -1;
    }
    std::memset(pack, 0, sizeof *pack);
    Layout l{};
    if (!Check(data, size, l)) {
        std::free(data);
        return -1;
    }
    uint32_t* unicode = nullptr;
    // Without coded letters the map stays null and readers use the game's own table. Otherwise the
    // map is a copy of that table with the pack's codes replaced.
    if (l.coded != 0) {
        unicode = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * VN_TEXT_CODES));
        if (!unicode) {
            std::free(data);
            return -1;
        }
        std::memcpy(unicode, kVnTextUnicode, sizeof(uint32_t) * VN_TEXT_CODES);
        for (uint32_t i = 0; i < l.coded; ++i) {
            const uint8_t* r = data + l.letters_at + VN_LANG_LETTER_SIZE * i;
            unicode[r[4]] = Rd32(r);
        }
    }
    pack->data = data;
    pack->size = static_cast<uint32_t>(size);
    pack->count = l.count;
    pack->entries_at = l.header;
    pack->text_base = l.text_base;
    pack->cjk_offset = l.text_end;
    pack->cjk_count = l.glyphs;
    pack->letters_offset = l.letters_at;
    pack->letter_count = l.coded;
    pack->extra_offset = l.letters_at + VN_LANG_LETTER_SIZE * l.coded;
    pack->extra_count = l.extras;
    pack->stretches_offset = l.stretches_at;
    pack->stretch_count = l.stretches;
    pack->widths_offset = l.widths_at;
    pack->names_offset = l.names_at;
    pack->name_count = l.names;
    pack->unicode = unicode;
    std::memcpy(pack->lang, data + 16, 16);
    std::memcpy(pack->name, data + 32, 32);
    pack->lang[15] = 0;
    pack->name[31] = 0;
    return 0;
}

namespace {

// open takes variable arguments; this wrapper gives it a fixed signature to pass as a function
// pointer.
int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

}  // namespace

uint8_t* vn_lang_read_file(const char* path, size_t max, size_t* size, int* not_regular) {
    *size = 0;
    if (not_regular) *not_regular = 0;
    if (!path) return nullptr;
    const int fd = vn_file_open_regular(path, SystemOpen, ::close, not_regular ? 0 : 1);
    if (fd == VN_FILE_NOT_REGULAR && not_regular) *not_regular = 1;
    if (fd < 0) return nullptr;
    struct stat st{};
    uint8_t* data = nullptr;
    size_t got = 0, want = 0;
    if (::fstat(fd, &st) == 0 && st.st_size >= 1 && static_cast<uint64_t>(st.st_size) <= max) {
        want = static_cast<size_t>(st.st_size);
        data = static_cast<uint8_t*>(std::malloc(want));
        while (data && got < want) {
            const ssize_t r = ::read(fd, data + got, want - got);
            if (r < 0 && errno == EINTR) continue;
            // An error or an early end, as when the file shrinks after fstat, leaves got below
            // want, and the partial buffer is freed below.
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
    }
    ::close(fd);
    if (!data || got != want) {
        std::free(data);
        return nullptr;
    }
    *size = got;
    return data;
}

int vn_lang_pack_load(VnLangPack* pack, const char* path) {
    if (!pack) return -1;
    std::memset(pack, 0, sizeof *pack);
    size_t size = 0;
    uint8_t* data = vn_lang_read_file(path, VN_LANG_MAX_TEXT - 1, &size);
    if (!data) return -1;
    return vn_lang_pack_parse(pack, data, size);
}

void vn_lang_pack_free(VnLangPack* pack) {
    if (!pack) return;
    // The strings are freed by count, so the pack may be zeroed only at the end.
    if (pack->utf8) {
        for (uint32_t i = 0; i < pack->count; ++i) std::free(pack->utf8[i]);
        std::free(pack->utf8);
    }
    std::free(pack->unicode);
    std::free(pack->data);
    vn_lang_pictures_free(&pack->pictures);
    std::memset(pack, 0, sizeof *pack);
}

int vn_lang_pack_entry(const VnLangPack* pack, const char* key) {
    if (!pack || !pack->data || !key) return -1;
    return SearchKeys(pack->data + pack->entries_at, pack->count, 8, vn_lang_hash(key));
}

const uint8_t* vn_lang_pack_find(const VnLangPack* pack, const char* key) {
    const int entry = vn_lang_pack_entry(pack, key);
    if (entry < 0) return nullptr;
    // The second word of an entry is the text's offset from text_base, not from the start of the
    // file.
    return pack->data + pack->text_base + Rd32(pack->data + pack->entries_at + 8 * uint64_t(entry) + 4);
}

int vn_lang_pack_glyph(const VnLangPack* pack, uint32_t code_point) {
    if (!pack || !pack->data) return -1;
    return SearchKeys(pack->data + pack->cjk_offset, pack->cjk_count, VN_LANG_CELL_SIZE, code_point);
}

const uint8_t* vn_lang_pack_page(const VnLangPack* pack, uint32_t bank_crc, uint32_t page) {
    if (page >= 256) return nullptr;
    char key[64];
    std::snprintf(key, sizeof key, "bank/%08x", bank_crc);
    const uint8_t* short_name = vn_lang_pack_find(pack, key);
    if (!short_name) return nullptr;
    char name[16];
    size_t n = 0;
    // This text is read as plain characters, not game letters. If bank 1a2b has the text "ab",
    // page 7 is found by asking for "bank/00001a2b" and then "dlg/ab/007".
    while (n < 15 && short_name[n] != 0xFF) {
        name[n] = static_cast<char>(short_name[n]);
        ++n;
    }
    name[n] = 0;
    std::snprintf(key, sizeof key, "dlg/%s/%03u", name, page);
    return vn_lang_pack_find(pack, key);
}

const uint8_t* vn_lang_pack_table(const VnLangPack* pack, int table, int index) {
    const char* prefix;
    switch (table) {
    case 4: prefix = "sys"; break;
    case 8: prefix = "item"; break;
    case 12: prefix = "desc"; break;
    case 16: prefix = "misc"; break;
    case 20: prefix = "battle"; break;
    default: return nullptr;
    }
    // Keys have three digits: index 12 of table 8 is "item/012". The bound also keeps the key
    // within its buffer.
    if (index < 0 || index >= 1000) return nullptr;
    char key[16];
    std::snprintf(key, sizeof key, "%s/%03u", prefix, static_cast<unsigned>(index));
    return vn_lang_pack_find(pack, key);
}

const uint32_t* vn_lang_pack_stretch(const VnLangPack* pack, uint32_t id, uint32_t* count) {
    if (count) *count = 0;
    if (!pack || !pack->data || id >= pack->stretch_count) return nullptr;
    const uint8_t* index = pack->data + pack->stretches_offset;
    // With offsets 0, 3, 5, stretch 1 has 2 letters and starts at pool letter 3. An empty stretch
    // still returns a pointer, with count 0; null means there is no such stretch.
    const uint32_t from = Rd32(index + 4 * id), to = Rd32(index + 4 * (id + 1));
    if (count) *count = to - from;
    // The index is 4-aligned in the file and the file's buffer is malloc'ed.
    return reinterpret_cast<const uint32_t*>(index + 4 * (uint64_t{pack->stretch_count} + 1 + from));
}

int vn_lang_pack_extra_index(const VnLangPack* pack, uint32_t code_point) {
    if (!pack || !pack->data) return -1;
    // The index counts from the first extra letter, not from the first letter record.
    return SearchKeys(pack->data + pack->extra_offset, pack->extra_count, VN_LANG_LETTER_SIZE, code_point);
}

int vn_lang_pack_glyph_width(const VnLangPack* pack, uint32_t glyph) {
    if (!pack || !pack->data || pack->widths_offset == 0 || glyph >= pack->cjk_count) return 12;
    return pack->data[pack->widths_offset + glyph];
}

int vn_lang_pack_has_letter(const VnLangPack* pack, int code) {
    if (!pack || !pack->unicode || code < 0 || code >= VN_TEXT_CODES) return 0;
    // A record that only redraws a game letter keeps its code point and so gives 0.
    return pack->unicode[code] != kVnTextUnicode[code] ? 1 : 0;
}

uint32_t vn_lang_pack_name_letter(const VnLangPack* pack, uint32_t paged) {
    if (!pack || !pack->data || paged < 257 || paged > 1279 || paged % 256 >= 250) return 0;
    // Paged 513 is page 2, byte 1: 2 * 250 + 1 - 250 = 251, the table's entry 250. The highest
    // accepted value, 1273, gives 999.
    const uint32_t n = (paged / 256) * 250 + paged % 256 - 250;
    if (n < 1 || n > pack->name_count) return 0;
    return Rd32(pack->data + pack->names_offset + 4 * (n - 1));
}

int vn_lang_pack_uses_glyphs(const VnLangPack* pack, int first, int last) {
    if (!pack || !pack->data) return 0;
    if (last > 240) last = 240;
    if (first < 0) first = 0;
    if (first > last) return 0;
    const uint8_t* entries = pack->data + pack->entries_at;
    const bool names = pack->name_count != 0;
    for (uint32_t i = 0; i < pack->count; ++i) {
        const bool name_text = names && IsNameKey(Rd32(entries + 8 * i));
        const uint8_t* p = pack->data + pack->text_base + Rd32(entries + 8 * i + 4);
        // Some control codes are one byte long as well, so the length alone does not mark a
        // letter. Arguments are stepped over and never count as letters.
        for (size_t n; (n = CodeLength(p, name_text)) != 0; p += n)
            if (n == 1 && *p <= 240 && *p >= first && *p <= last) return 1;
    }
    if (pack->stretch_count == 0) return 0;
    // Stretch 0 starts at offset 0, so its pointer is the start of the whole pool. The pool holds
    // code points, so each code in the range is first turned into its letter; a code without one
    // is skipped.
    const uint32_t* pool = vn_lang_pack_stretch(pack, 0, nullptr);
    const uint32_t pool_count = Rd32(pack->data + pack->stretches_offset + 4 * uint64_t{pack->stretch_count});
    const uint32_t* map = pack->unicode ? pack->unicode : kVnTextUnicode;
    for (int code = first; code <= last; ++code) {
        const uint32_t cp = map[code];
        if (cp == 0) continue;
        for (uint32_t k = 0; k < pool_count; ++k)
            if (pool[k] == cp) return 1;
    }
    return 0;
}

int vn_lang_letter_redraws(const uint8_t* record) {
    if (!record || record[6] != kPictureRecord) return 0;
    const uint8_t code = record[4];
    return code <= 240 && Rd32(record) == kVnTextUnicode[code] ? 1 : 0;
}

int vn_lang_letter_cut(const uint8_t* record, int* first, int* width) {
    if (!record || record[6] != kPictureRecord) return 0;
    int left = 12, right = -1;
    const uint8_t* picture = record + 8;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            const uint8_t b = picture[y * 6 + x / 2];
            const int pixel = x % 2 == 0 ? (b & 15) : (b >> 4);
            if (pixel != 1) continue;
            if (x < left) left = x;
            if (x > right) right = x;
        }
    if (right < 0) return 0;
    if (first) *first = left;
    // The width is the ink plus one column, cut at the cell's edge: ink in columns 2 to 6 gives 6,
    // ink in columns 4 to 11 gives 8 instead of 9. Shadow pixels do not count.
    if (width) *width = std::min(right - left + 2, 12 - left);
    return 1;
}

int vn_lang_code_rtl(const char* lang) {
    if (!lang) return 0;
    char primary[8];
    size_t n = 0;
    const char* p = lang;
    for (; *p && *p != '-' && *p != '_'; ++p)
        if (n < 7) primary[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    primary[n] = 0;
    while (*p) {
        ++p;  // the separator
        const char* start = p;
        while (*p && *p != '-' && *p != '_') ++p;
        // The first later part of four characters is taken as the script and decides alone, over
        // the language: "az-Arab" gives 1 and "ar-Latn" gives 0.
        if (p - start == 4) {
            char script[5];
            for (int i = 0; i < 4; ++i) script[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(start[i])));
            script[4] = 0;
            return std::strcmp(script, "arab") == 0 || std::strcmp(script, "hebr") == 0 ||
                           std::strcmp(script, "thaa") == 0
                       ? 1
                       : 0;
        }
    }
    static const char* const kRtl[] = {"he", "iw", "yi", "ar", "fa", "ur", "ps", "sd", "ug", "ckb", "dv"};
    for (const char* t : kRtl)
        if (std::strcmp(primary, t) == 0) return 1;
    return 0;
}
