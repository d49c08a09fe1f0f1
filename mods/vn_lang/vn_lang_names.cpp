// Names in game text and as letters, across language packs.
#include "vn_lang/vn_lang_names.h"

#include <cstring>

namespace {

// Names are carried between game bytes and Unicode code points here, so that one written with a
// pack's letters can be moved to another pack. Decoding and encoding are the base pair: the fit
// test runs one after the other and compares the result, and the two pack searches try packs with
// the decoder or the fit test. No state is kept between calls; results go into the caller's
// buffers.
constexpr uint8_t kEnd = 0xFF;
constexpr int kGameLetters = 77;  // codes 0-76: the game's own letters
constexpr int kFirstLead = 251;
constexpr int kLastLead = 254;
constexpr int kSecondLimit = 250;
constexpr int kMaxRoom = 32;

bool IsLead(uint8_t b) { return b >= kFirstLead && b <= kLastLead; }

// The name letter number of a lead and its second byte; 0 for the pairs that
// are never name letters (0, 504, 754) or a second byte of 250 or more.
int NameNumber(uint8_t lead, uint8_t second) {
    if (!IsLead(lead) || second >= kSecondLimit) return 0;
    const int n = (lead - kFirstLead) * kSecondLimit + second;
    return n == 504 || n == 754 ? 0 : n;
}

uint32_t NameLetter(const VnLangPack* pack, int number) {
    // The pack's lookup takes another numbering, so the number is split again: 505 is 2 * 250 + 5,
    // which gives (2 + 1) * 256 + 5 = 773, and the lookup turns that back into 505.
    if (!pack || number <= 0) return 0;
    // The pack's paged form: (lead - 250) * 256 + second.
    const uint32_t paged = static_cast<uint32_t>((number / kSecondLimit + 1) * 256 + number % kSecondLimit);
    return vn_lang_pack_name_letter(pack, paged);
}

uint32_t GameLetter(const VnLangPack* pack, uint8_t code) {
    return pack && pack->unicode ? pack->unicode[code] : kVnTextUnicode[code];
}

bool HasNames(const VnLangPack* pack) { return pack && pack->data && pack->name_count > 0; }

}  // namespace

int vn_lang_name_decode(const VnLangPack* pack, const uint8_t* bytes, int room, uint32_t* letters) {
    if (!bytes || !letters || room < 0) return -1;
    int count = 0;
    for (int i = 0; i < room && bytes[i] != kEnd;) {
        const uint8_t b = bytes[i];
        uint32_t cp = 0;
        if (b < 241) {
            cp = GameLetter(pack, b);
            i += 1;
        } else if (IsLead(b)) {
            if (i + 1 >= room || bytes[i + 1] >= kSecondLimit) return -1;
            cp = NameLetter(pack, NameNumber(b, bytes[i + 1]));
            i += 2;
        }
        // Codes 241 to 250 take neither branch above and leave cp at 0, so they fail here; without
        // this test the loop would stand still at them. The count is tested before the store, so
        // nothing is written past the eighth letter.
        if (cp == 0 || count == VN_NAME_LETTERS) return -1;
        letters[count++] = cp;
    }
    return count;
}

int vn_lang_name_encode(const VnLangPack* pack, const uint32_t* letters, int count, uint8_t* out, int room) {
    if (!out || room < 0) return 0;
    if (!letters || count < 0) count = 0;
    if (count > VN_NAME_LETTERS) count = VN_NAME_LETTERS;
    int n = 0;
    for (int k = 0; k < count; ++k) {
        const uint32_t cp = letters[k];
        uint8_t bytes[2];
        int size = 0;
        // A game letter comes first because it takes one byte and reads the same with each parsed
        // pack: a pack's record for a code below 77 must keep the game's code point.
        for (int code = 0; code < kGameLetters && size == 0; ++code) {
            if (kVnTextUnicode[code] == cp) {
                bytes[0] = static_cast<uint8_t>(code);
                size = 1;
            }
        }
        if (size == 0 && HasNames(pack)) {
            for (uint32_t number = 1; number <= pack->name_count && size == 0; ++number) {
                if (NameNumber(static_cast<uint8_t>(kFirstLead + number / kSecondLimit),
                               static_cast<uint8_t>(number % kSecondLimit)) == 0)
                    continue;
                if (NameLetter(pack, static_cast<int>(number)) == cp) {
                    bytes[0] = static_cast<uint8_t>(kFirstLead + number / kSecondLimit);
                    bytes[1] = static_cast<uint8_t>(number % kSecondLimit);
                    size = 2;
                }
            }
        }
        if (size == 0) {
            bytes[0] = VN_NAME_UNKNOWN;
            size = 1;
        }
        // A two-byte letter is written whole or not at all. With room 15, seven name letters take
        // 14 bytes and an eighth ends the name.
        if (n + size > room) break;
        std::memcpy(out + n, bytes, static_cast<size_t>(size));
        n += size;
    }
    out[n] = kEnd;
    return n;
}

int vn_lang_name_fits(const VnLangPack* pack, const uint32_t* letters, int count, int room) {
    // Encoding writes up to room + 1 bytes, so this bound on room keeps it within the local
    // buffer.
    if (!letters || count < 0 || count > VN_NAME_LETTERS || room < 0 || room >= kMaxRoom) return 0;
    uint8_t bytes[kMaxRoom + 1];
    vn_lang_name_encode(pack, letters, count, bytes, room);
    uint32_t back[VN_NAME_LETTERS];
    const int got = vn_lang_name_decode(pack, bytes, room, back);
    if (got != count) return 0;
    for (int k = 0; k < count; ++k)
        if (back[k] != letters[k]) return 0;
    return 1;
}

int vn_lang_name_same(const uint8_t* a, const uint8_t* b, int room) {
    if (!a || !b || room < 0) return 0;
    for (int i = 0; i <= room; ++i) {
        if (a[i] != b[i]) return 0;
        if (a[i] == kEnd) return 1;
    }
    return 1;
}

int vn_lang_name_paged(const uint8_t* bytes, int room) {
    if (!bytes) return 0;
    for (int i = 0; i < room && bytes[i] != kEnd; ++i) {
        if (!IsLead(bytes[i])) continue;
        if (i + 1 < room && NameNumber(bytes[i], bytes[i + 1]) != 0) return 1;
        ++i;  // a pair that is not a name letter is left to the game
    }
    return 0;
}

int vn_lang_name_find_pack(const VnLangPack* packs, int count, int first, const uint8_t* bytes, int room,
                           uint32_t* letters, int* letter_count) {
    if (!packs || count <= 0 || !letters || !vn_lang_name_paged(bytes, room)) return -1;
    if (first >= count) first = -1;
    // Pass -1 stands for the preferred pack; the later passes go in order and skip it, so it is
    // not tried twice.
    for (int k = -1; k < count; ++k) {
        const int index = k < 0 ? first : k;
        if (index < 0 || (k >= 0 && k == first) || !HasNames(&packs[index])) continue;
        const int got = vn_lang_name_decode(&packs[index], bytes, room, letters);
        // A failed try may leave letters behind in the caller's array. The next try writes from
        // its start again, and after a return of -1 the content means nothing.
        if (got < 0) continue;
        if (letter_count) *letter_count = got;
        return index;
    }
    return -1;
}

int vn_lang_name_save_pack(const VnLangPack* packs, int count, const VnLangPack* active, const uint32_t* letters,
                           int letter_count, int room) {
    // Without an active pack the test runs on the game's own letters alone, so a name made of
    // those needs no other pack.
    if (letter_count <= 0 || vn_lang_name_fits(active, letters, letter_count, room)) return -1;
    for (int k = 0; packs && k < count; ++k)
        if (vn_lang_name_fits(&packs[k], letters, letter_count, room)) return k;
    return -1;
}

int vn_lang_grid_blank(const uint8_t* grid, uint8_t* out, int room) {
    if (!grid || !out || room <= 0) return -1;
    const void* end = std::memchr(grid, kEnd, static_cast<size_t>(room));
    if (!end) return -1;
    const int size = static_cast<int>(static_cast<const uint8_t*>(end) - grid) + 1;
    std::memcpy(out, grid, static_cast<size_t>(size));
    int blanked = 0;
    for (int i = 0; i < size - 1; ++i) {
        if (out[i] >= kGameLetters && out[i] <= 239) {
            out[i] = VN_GRID_BLANK;
            ++blanked;
        } else if (IsLead(out[i])) {
            // The second byte of a pair may lie between 77 and 239 too: in 251 100 the 100 must
            // stay, or the pair would become another code.
            ++i;
        }
    }
    return blanked;
}
