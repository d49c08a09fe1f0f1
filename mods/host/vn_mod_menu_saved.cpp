// The saved table: every key read from vn_mods.ini and every key a save
// wrote, in order of first appearance. Lookups compare whole keys and find
// the first of repeated ones. Setting lines the full table cannot take are
// kept beside it, whole. Each entry remembers what its row did with it at
// registration, so that a save can tell a value the player changed from one
// the registration put in place of what the file said.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vn_host.h"
#include "vn_mod_menu.h"

namespace {

VnSaved s_saved[VN_MAX_SAVED];
int s_saved_count;
std::vector<std::string> s_kept;
// The bound value right after the first row with the entry's key took it.
bool s_restored[VN_MAX_SAVED];
int s_restored_value[VN_MAX_SAVED];

}  // namespace

int vn_menu_saved_count() { return s_saved_count; }

const VnSaved* vn_menu_saved_at(int index) {
    return index >= 0 && index < s_saved_count ? &s_saved[index] : nullptr;
}

VnSaved* vn_menu_saved_find(const char* key) {
    if (key == nullptr) return nullptr;
    for (int i = 0; i < s_saved_count; ++i)
        if (std::strcmp(s_saved[i].key, key) == 0) return &s_saved[i];
    return nullptr;
}

VnSaved* vn_menu_saved_append(const char* key, int value) {
    if (key == nullptr || s_saved_count >= VN_MAX_SAVED) return nullptr;
    s_restored[s_saved_count] = false;
    VnSaved& e = s_saved[s_saved_count++];
    std::snprintf(e.key, sizeof e.key, "%s", key);
    e.value = value;
    return &e;
}

void vn_menu_alias_setting(const char* key, const char* legacy) {
    if (key == nullptr || legacy == nullptr) return;
    const VnSaved* old = vn_menu_saved_find(legacy);
    if (old == nullptr || vn_menu_saved_find(key) != nullptr) return;
    const int value = old->value;
    if (vn_menu_saved_append(key, value) == nullptr) return;
    vn_mod_log(nullptr, "setting %s starts from %s (%d)", key, legacy, value);
}

void vn_menu_saved_keep_line(const char* line, size_t size) {
    if (line != nullptr) s_kept.emplace_back(line, size);
}

int vn_menu_saved_kept_count() { return static_cast<int>(s_kept.size()); }

const char* vn_menu_saved_kept_at(int index, size_t* size) {
    if (index < 0 || index >= vn_menu_saved_kept_count()) return nullptr;
    const std::string& line = s_kept[static_cast<size_t>(index)];
    if (size) *size = line.size();
    return line.data();
}

void vn_menu_saved_note_restored(const VnSaved* entry, int value) {
    if (entry < s_saved || entry >= s_saved + s_saved_count) return;
    const auto index = static_cast<size_t>(entry - s_saved);
    if (s_restored[index]) return;
    s_restored[index] = true;
    s_restored_value[index] = value;
}

int vn_menu_saved_restored(int index, int* value) {
    if (index < 0 || index >= s_saved_count || !s_restored[index]) return 0;
    if (value) *value = s_restored_value[index];
    return 1;
}

void vn_menu_saved_reset() {
    s_saved_count = 0;
    s_kept.clear();
    s_kept.shrink_to_fit();
    vn_menu_file_forget();
}
