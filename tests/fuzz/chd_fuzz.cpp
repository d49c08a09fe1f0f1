// libFuzzer target: the compressed disc image reader on arbitrary bytes.
// Opens the input as an image, asks for its track metadata and reads the
// first, the last and a few more hunks.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cdrom/chd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    chd_file* chd = nullptr;
    if (chd_open_file(f, CHD_OPEN_READ, nullptr, &chd) == CHDERR_NONE) {
        const chd_header* h = chd_get_header(chd);
        char meta[256];
        uint32_t len = 0, tag = 0;
        uint8_t flags = 0;
        for (uint32_t index = 0; index < 2; ++index) {
            chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, index, meta, sizeof meta, &len, &tag, &flags);
            chd_get_metadata(chd, CDROM_TRACK_METADATA_TAG, index, meta, sizeof meta, &len, &tag, &flags);
        }
        std::vector<uint8_t> hunk(h->hunkbytes);
        const uint32_t total = h->totalhunks;
        const uint32_t picks[] = {0, total - 1, total / 2, 1, 2, total};
        for (uint32_t n : picks) chd_read(chd, n, hunk.data());
        chd_close(chd);
    }
    fclose(f);
    return 0;
}
