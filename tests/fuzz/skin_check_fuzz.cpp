// The costume-pack check of downloaded model files. Input: a control byte
// (bit 0: a rooms.bin, bit 1: a meta.bin, bit 2: no day files), then one
// bank file's bytes, handed over as model.bin, texture.bin, every dayN.bin,
// rooms.bin and meta.bin as the control byte asks.
//
// What must hold: the answer is 1 with an empty reason or 0 with a reason
// ended inside the buffer, and nothing is read outside the files.
//
// Seeds: tests/modhost/model_fixtures.py --fuzz-seeds tests/fuzz/corpus.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/vn_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t control = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    const uint32_t n = static_cast<uint32_t>(file.size());
    VnSkinFiles files{};
    files.model = file.data(), files.model_size = n;
    files.texture = file.data(), files.texture_size = n;
    if ((control & 4) == 0) {
        for (int d = 0; d < 8; ++d) files.day[d] = file.data(), files.day_size[d] = n;
    }
    if (control & 1) files.rooms = file.data(), files.rooms_size = n;
    if (control & 2) files.meta = file.data(), files.meta_size = n;
    char why[48];
    std::memset(why, 0x55, sizeof why);
    const int ok = vn_model_check_skin(&files, why, sizeof why);
    if (std::memchr(why, '\0', sizeof why) == nullptr) std::abort();
    if (ok != 0 && ok != 1) std::abort();
    if ((ok == 1) != (why[0] == '\0')) std::abort();
    return 0;
}
