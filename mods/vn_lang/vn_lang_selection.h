// The player's chosen language pack, kept in "vn_lang_selection.dat".
#pragma once

#include "vn_lang/vn_lang_pack.h"

inline constexpr const char* VN_LANG_SELECTION_FILE = "vn_lang_selection.dat";
inline constexpr int VN_LANG_SELECTION_SIZE = 52;

struct VnLangSelection {
    char lang[16];
    char name[32];
};

// 0, or -1 with the id all zero.
int vn_lang_selection_load(const char* path, VnLangSelection* id);
// Replaces the file atomically. 0; VN_FILE_REPLACED_NOT_DURABLE when the
// new file is in place but its folder could not be committed; or -1 with the
// old file kept.
int vn_lang_selection_save(const char* path, const VnLangSelection* id);
// The 1-based index of the pack with the id's lang and name, 0 for none.
int vn_lang_selection_find(const VnLangSelection* id, const VnLangPack* packs, int count);
// 1 when nothing was loaded, a pack exists and the host can ask.
int vn_lang_selection_ask(int saved, int packs, int can_ask);
