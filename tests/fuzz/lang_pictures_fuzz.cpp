// Picture patch files from arbitrary bytes: the parse keeps every patch
// inside its sector and its replacement inside the file, so applying the
// patches to a read of sectors never writes outside the read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vn_lang/vn_lang_pictures.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!copy) return 0;
    if (size) std::memcpy(copy, data, size);
    VnLangPictures pictures;
    if (vn_lang_pictures_parse(&pictures, copy, size) != 0) {
        Require(pictures.data == nullptr && pictures.count == 0);
        return 0;
    }
    // Reads of 1 to 3 sectors from the first patch's sector, and the same
    // read again (bytes already patched are left alone).
    const uint32_t first = size >= 20 ? static_cast<uint32_t>(data[16] | (data[17] << 8)) : 0;
    for (uint32_t count = 1; count <= 3; ++count) {
        std::unique_ptr<uint8_t[]> read(new uint8_t[2048 * count]());
        const int applied = vn_lang_pictures_apply(&pictures, first, count, read.get());
        Require(applied >= 0 && static_cast<uint32_t>(applied) <= pictures.count);
        (void)vn_lang_pictures_apply(&pictures, first, count, read.get());
    }
    vn_lang_pictures_free(&pictures);
    Require(pictures.data == nullptr);
    return 0;
}
