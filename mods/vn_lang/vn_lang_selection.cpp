// The chosen pack's file: 52 bytes, replaced atomically through the mod
// host's file calls so that a power cut leaves the old choice or the new one.
#include "vn_lang/vn_lang_selection.h"

#include <cstring>

#include "host/vn_files.h"

namespace {

bool FieldEnded(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

}  // namespace

int vn_lang_selection_load(const char* path, VnLangSelection* id) {
    if (!id) return -1;
    std::memset(id, 0, sizeof *id);
    uint8_t file[VN_LANG_SELECTION_SIZE];
    // A 53rd byte makes the read fail.
    if (!path || vn_file_read_all(path, file, sizeof file) != VN_LANG_SELECTION_SIZE) return -1;
    VnLangSelection read{};
    std::memcpy(read.lang, file + 4, sizeof read.lang);
    std::memcpy(read.name, file + 20, sizeof read.name);
    if (std::memcmp(file, "PLS1", 4) != 0 || !FieldEnded(read.lang, sizeof read.lang) ||
        !FieldEnded(read.name, sizeof read.name))
        return -1;
    *id = read;
    return 0;
}

int vn_lang_selection_save(const char* path, const VnLangSelection* id) {
    if (!path || !id || !FieldEnded(id->lang, sizeof id->lang) || !FieldEnded(id->name, sizeof id->name)) return -1;
    uint8_t file[VN_LANG_SELECTION_SIZE];
    std::memcpy(file, "PLS1", 4);
    std::memcpy(file + 4, id->lang, sizeof id->lang);
    std::memcpy(file + 20, id->name, sizeof id->name);
    // Written, committed, moved over the old file and the folder committed.
    const int replaced = vn_file_replace(path, file, sizeof file);
    return replaced < 0 ? -1 : replaced;
}

int vn_lang_selection_find(const VnLangSelection* id, const VnLangPack* packs, int count) {
    if (!id || !packs || id->lang[0] == 0) return 0;
    for (int i = 0; i < count; ++i)
        if (std::strncmp(packs[i].lang, id->lang, sizeof id->lang) == 0 &&
            std::strncmp(packs[i].name, id->name, sizeof id->name) == 0)
            return i + 1;
    return 0;
}

int vn_lang_selection_ask(int saved, int packs, int can_ask) { return !saved && packs > 0 && can_ask ? 1 : 0; }
