// libFuzzer target: the CUE sheet parser on arbitrary bytes, then the BIN
// path formed from what it accepted.
#include <cstdint>
#include <cstdio>

#include "cdrom/disc_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A stream over no bytes at all is refused by some C libraries.
    static const uint8_t kNothing[1] = {0};
    FILE* sheet = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fmemopen(const_cast<uint8_t*>(kNothing), 0, "rb");
    if (!sheet) return 0;
    static DiscCueSheet cue;
    cue = DiscCueSheet{};
    const int parsed = disc_parse_cue(sheet, &cue);
    std::fclose(sheet);
    if (parsed) {
        static char joined[VN_CUE_PATH_SIZE];
        VnDisc disc;
        for (const char* sheet_path : {"game.cue", "/discs/Game (Disc 1)/game.cue", "C:\\games\\x.cue"}) {
            disc_cue_bin_path(&disc, sheet_path, cue.name, joined);
        }
    }
    return 0;
}
