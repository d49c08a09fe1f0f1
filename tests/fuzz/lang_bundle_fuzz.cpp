// Language-pack bundles (zip archives or bare text files) from arbitrary
// bytes. A pack that opens was checked whole once, so every lookup after it
// must stay inside the file without checking again: each text is walked to
// its 0xFF, every stretch, extra letter, glyph width and name letter read,
// and the pictures applied to a read of sectors.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "vn_lang/vn_lang_bundle.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

// Walks a text to its final 0xFF, touching every byte.
void Touch(const uint8_t* text) {
    if (!text) return;
    volatile uint8_t sum = 0;
    while (*text != 0xFF) sum = static_cast<uint8_t>(sum + *text++);
    (void)sum;
}

void Exercise(const VnLangPack& pack) {
    Require(pack.lang[0] != 0 && pack.name[0] != 0);
    char key[32];
    for (int table = 4; table <= 20; table += 4)
        for (int index = 0; index < 4; ++index) Touch(vn_lang_pack_table(&pack, table, index));
    for (uint32_t page = 0; page < 3; ++page) Touch(vn_lang_pack_page(&pack, 0, page));
    for (uint32_t i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof key, "mod/ui/%08x", i);
        Touch(vn_lang_pack_find(&pack, key));
    }
    for (uint32_t id = 0; id < pack.stretch_count; ++id) {
        uint32_t count = 0;
        const uint32_t* letters = vn_lang_pack_stretch(&pack, id, &count);
        Require(letters != nullptr && count <= 96);
        volatile uint32_t sum = 0;
        for (uint32_t k = 0; k < count; ++k) sum = sum + letters[k];
        (void)sum;
    }
    for (uint32_t i = 0; i < pack.extra_count; ++i) {
        const uint8_t* record = pack.data + pack.extra_offset + 80u * i;
        const uint32_t cp = static_cast<uint32_t>(record[0] | (record[1] << 8) | (record[2] << 16)) |
                            (static_cast<uint32_t>(record[3]) << 24);
        Require(vn_lang_pack_extra_index(&pack, cp) == static_cast<int>(i));
        int first = 0, width = 0;
        if (vn_lang_letter_cut(record, &first, &width)) Require(first >= 0 && first < 12 && width >= 1);
    }
    for (uint32_t i = 0; i < pack.letter_count; ++i) {
        const uint8_t* record = pack.data + pack.letters_offset + 80u * i;
        (void)vn_lang_letter_redraws(record);
    }
    for (uint32_t g = 0; g < pack.cjk_count && g < 4096; ++g) {
        const int w = vn_lang_pack_glyph_width(&pack, g);
        Require(w >= 1 && w <= 12);
    }
    for (uint32_t paged = 257; paged < 1280; ++paged) (void)vn_lang_pack_name_letter(&pack, paged);
    for (int code = 0; code < VN_TEXT_CODES; ++code) (void)vn_lang_pack_has_letter(&pack, code);
    (void)vn_lang_pack_uses_glyphs(&pack, 0, 240);
    (void)vn_lang_code_rtl(pack.lang);

    if (pack.pictures.data) {
        std::unique_ptr<uint8_t[]> read(new uint8_t[4 * 2048]());
        const int applied = vn_lang_pictures_apply(&pack.pictures, 0, 4, read.get());
        Require(applied >= 0 && static_cast<uint32_t>(applied) <= pack.pictures.count);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The caller's bytes are its own: the pack takes a copy of what it keeps.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    for (size_t i = 0; i < size; ++i) copy[i] = data[i];
    VnLangPack pack;
    const VnLangOpen result = vn_lang_bundle_parse(&pack, copy.get(), size);
    Require(result >= VN_LANG_OPEN_OK && result <= VN_LANG_OPEN_BAD_PICTURES && result != VN_LANG_OPEN_NO_ZIP);
    Require((result == VN_LANG_OPEN_OK) == (pack.data != nullptr));
    if (result == VN_LANG_OPEN_OK) Exercise(pack);
    vn_lang_pack_free(&pack);
    Require(pack.data == nullptr && pack.count == 0);
    return 0;
}
