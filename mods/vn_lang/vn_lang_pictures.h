// A language pack's picture patches ("pictures.bin"): replacement bytes for
// ranges of the disc archive's sectors, each applied only over the original
// bytes it was made for (matched by CRC-32).
#pragma once

#include <cstddef>
#include <cstdint>

struct VnLangPictures {
    uint8_t* data;  // the whole file, owned
    uint32_t size;
    uint32_t count;
};

// Takes `data` (malloc'ed) like the text parse. 0 or -1.
int vn_lang_pictures_parse(VnLangPictures* pictures, uint8_t* data, size_t size);
// Patches a read of `count` 2048-byte sectors starting at archive sector
// `sector`: the number of patches applied.
int vn_lang_pictures_apply(const VnLangPictures* pictures, uint32_t sector, uint32_t count, uint8_t* buffer);
void vn_lang_pictures_free(VnLangPictures* pictures);
