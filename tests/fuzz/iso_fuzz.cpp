// libFuzzer target: mounting an ISO9660 image and walking its directories.
//
// The input is folded into an image so that short inputs reach the directory
// walk: byte 0 chooses the layout (bit 0: raw 2352-byte sectors), bytes 1-34
// are the root directory record of a primary volume descriptor at sector 16,
// and every further 256 bytes fill the start of one sector from sector 17 on.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cdrom/disc_internal.h"

namespace {

constexpr size_t kRootRecord = 34;
constexpr size_t kChunk = 256;
constexpr size_t kMaxChunks = 64;

std::vector<uint8_t> FoldImage(const uint8_t* data, size_t size) {
    const bool raw = data[0] & 1;
    const uint8_t* root = data + 1;
    const uint8_t* rest = data + 1 + kRootRecord;
    size_t chunks = (size - 1 - kRootRecord + kChunk - 1) / kChunk;
    if (chunks > kMaxChunks) chunks = kMaxChunks;
    const size_t sectors = 17 + chunks;
    const size_t sector_size = raw ? 2352 : 2048;
    const size_t payload = raw ? 24 : 0;
    std::vector<uint8_t> image(sectors * sector_size, 0);
    uint8_t* pvd = image.data() + 16 * sector_size + payload;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    pvd[128] = 0x00;
    pvd[129] = 0x08;
    std::memcpy(pvd + 156, root, kRootRecord);
    for (size_t c = 0; c < chunks; ++c) {
        const size_t at = c * kChunk;
        const size_t n = std::min(kChunk, size - 1 - kRootRecord - at);
        std::memcpy(image.data() + (17 + c) * sector_size + payload, rest + at, n);
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + kRootRecord) return 0;
    std::vector<uint8_t> image = FoldImage(data, size);
    FILE* stream = fmemopen(image.data(), image.size(), "rb");
    if (!stream) return 0;
    VnDisc disc;
    if (!disc_open_stream(&disc, stream)) return 0;  // the stream is closed on failure
    static const char* const kPaths[] = {
        "", "FILE.BIN", "DIR", "DIR/FILE.BIN;1", "\\DIR\\SUB\\FILE.BIN", "A/B/C/D", "DIR/DIR/DIR/DIR/DIR/DIR/X",
        "FILE.BIN/X", ";1", "//",
    };
    static uint8_t buffer[1 << 16];
    for (const char* path : kPaths) {
        VnDiscFile file;
        if (!vn_disc_find(&disc, path, &file)) continue;
        const uint64_t n = file.size < sizeof buffer ? file.size : sizeof buffer;
        vn_disc_read(&disc, &file, 0, buffer, n);
        vn_disc_read(&disc, &file, file.size / 2, buffer, file.size - file.size / 2 < n ? file.size - file.size / 2 : n);
        uint8_t raw[2352];
        vn_disc_read_raw(&disc, &file, 0, raw);
        vn_disc_read_raw(&disc, &file, (file.size + 2047) / 2048 - 1, raw);
    }
    vn_disc_close(&disc);
    return 0;
}
