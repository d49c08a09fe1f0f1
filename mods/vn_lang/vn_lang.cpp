// The language mod: the loaded packs, the choice in use and the handlers that
// several parts share. Game thread only.
#include <cstdio>
#include <cstring>

#include "vn_lang/vn_lang_cjk.h"
#include "vn_lang/vn_lang_internal.h"

namespace {

VnLangPack s_packs[VN_LANG_MAX_PACKS];
int s_pack_count = 0;
char s_labels[VN_LANG_MAX_PACKS][VN_LANG_LABEL_SIZE];
const char* s_names[VN_LANG_MAX_PACKS + 1];
int s_choice = 0;
int s_next = 0;
int s_ask = 0;

void SetLabel(int slot) {
    std::snprintf(s_labels[slot], sizeof s_labels[slot], "%s (%s)", s_packs[slot].name, s_packs[slot].lang);
    s_names[slot + 1] = s_labels[slot];
}

void FreeAll() {
    for (int i = 0; i < s_pack_count; ++i) vn_lang_pack_free(&s_packs[i]);
    std::memset(s_packs, 0, sizeof s_packs);
    std::memset(s_labels, 0, sizeof s_labels);
    s_pack_count = 0;
    s_choice = s_next = s_ask = 0;
    for (auto& n : s_names) n = nullptr;
    s_names[0] = "English";
}

void ResetParts() {
    vn_lang_text_reset();
    vn_lang_font_reset();
    vn_lang_names_reset();
}

}  // namespace

VnLangPack* vn_lang_packs() { return s_packs; }
int vn_lang_pack_count() { return s_pack_count; }
const char* vn_lang_label(int slot) { return slot >= 0 && slot < s_pack_count ? s_labels[slot] : nullptr; }
int vn_lang_choice() { return s_choice; }
const VnLangPack* vn_lang_active() {
    return s_choice >= 1 && s_choice <= s_pack_count ? &s_packs[s_choice - 1] : nullptr;
}
const char* vn_lang_active_label() { return vn_lang_active() ? s_labels[s_choice - 1] : nullptr; }

void vn_lang_ask_if_pending() {
    if (!s_ask) return;
    s_ask = 0;
}

void vn_lang_adopt_for_test(VnLangPack* packs, int count, int choice) {
    ResetParts();
    FreeAll();
    for (int i = 0; i < count && i < VN_LANG_MAX_PACKS; ++i) {
        s_packs[i] = packs[i];
        std::memset(&packs[i], 0, sizeof packs[i]);
        s_pack_count = i + 1;
        SetLabel(i);
    }
    s_choice = s_next = choice >= 0 && choice <= s_pack_count ? choice : 0;
}

void vn_lang_reset_for_test() {
    ResetParts();
    FreeAll();
}
