// Names the player edits (Ilka's, the weapon's and the armor's) kept readable
// when language packs change: a name is game text of letters 0-240 and name
// letters (a lead byte 251-254 and a byte below 250, name letter number
// (lead - 251) * 250 + byte), ended by 0xFF unless it fills its room, at most
// eight letters. Letters are Unicode code points, independent of any pack.
#pragma once

#include <cstdint>

#include "vn_lang/vn_lang_pack.h"

inline constexpr int VN_NAME_LETTERS = 8;
inline constexpr uint8_t VN_NAME_UNKNOWN = 44;  // "?"
inline constexpr uint8_t VN_GRID_BLANK = 15;     // a space

// The letters of a name (`room` bytes at most): game letters through the
// pack's code map (kVnTextUnicode without a pack), name letters through its
// name table. The letter count 0-8, or -1 for a letter without a code point,
// a code 241-250, a lead byte without a following byte below 250, or a ninth
// letter.
int vn_lang_name_decode(const VnLangPack* pack, const uint8_t* bytes, int room, uint32_t* letters);
// Writes `count` letters (at most 8) as a name for `pack` into out (room + 1
// bytes): a game letter 0-76 when one has the code point, else the pack's
// lowest name letter with it, else "?". A letter that does not fit the room
// ends the name; 0xFF always follows. The bytes written before the 0xFF.
int vn_lang_name_encode(const VnLangPack* pack, const uint32_t* letters, int count, uint8_t* out, int room);
// 1 when the letters survive being written for `pack` and read back.
int vn_lang_name_fits(const VnLangPack* pack, const uint32_t* letters, int count, int room);
// 1 when both names are equal up to and including their first 0xFF (at most
// room + 1 bytes).
int vn_lang_name_same(const uint8_t* a, const uint8_t* b, int room);
// 1 when the name holds a name letter.
int vn_lang_name_paged(const uint8_t* bytes, int room);
// The first of `count` packs with a name table that reads the name, pack
// `first` (when not negative) tried before the others: its index, with the
// letters; -1 when the name holds no name letter or no pack reads it.
int vn_lang_name_find_pack(const VnLangPack* packs, int count, int first, const uint8_t* bytes, int room,
                           uint32_t* letters, int* letter_count);
// The pack to save a name in when the active pack (null: the game's own
// letters) cannot hold it: the first of `count` in which it fits; -1 when
// the name is empty, fits the active pack or fits none.
int vn_lang_name_save_pack(const VnLangPack* packs, int count, const VnLangPack* active, const uint32_t* letters,
                           int letter_count, int room);
// Copies a name-entry letter grid (up to its 0xFF within `room` bytes) with
// every added letter (codes 77-239) made a blank, stepping over the two-byte
// codes 251-254: the cells blanked, or -1 when no 0xFF lies within room.
int vn_lang_grid_blank(const uint8_t* grid, uint8_t* out, int room);
