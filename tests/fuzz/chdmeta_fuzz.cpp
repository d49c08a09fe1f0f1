// libFuzzer target: the metadata chain of a compressed disc image, as opening
// an image reads it (the chain walk, the track description the disc reader
// parses, then the mount and a few sector reads).
//
// The input is placed into a small valid image so that every input reaches
// the chain: an uncompressed-map image of three hunks of eight 2448-byte
// frames whose third hunk holds a tiny ISO9660 volume (descriptor at sector
// 16, root directory at 17, one file at 18). Input bytes 0-23 are XORed into
// the header's logical size (8 bytes), metadata offset (8), hunk size (4) and
// unit size (4), so zeros keep the header valid; the rest is the metadata
// chain itself, placed at kMetaBase (its "next" offsets are file offsets, so
// a chain of several entries links to kMetaBase + n).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cdrom/chd.h"
#include "cdrom/disc.h"
#include "cdrom/disc_internal.h"

namespace {

constexpr uint32_t kUnit = 2448;
constexpr uint32_t kFramesPerHunk = 8;
constexpr uint32_t kHunkBytes = kUnit * kFramesPerHunk;
constexpr uint32_t kHunks = 3;
constexpr size_t kMapOffset = CHD_V5_HEADER_SIZE;
// Hunks 0 and 1 read as zeros (map word 0); hunk 2 is stored at file offset
// 1 x kHunkBytes, and the metadata follows it.
constexpr size_t kHunk2At = kHunkBytes;
constexpr size_t kMetaBase = 2 * kHunkBytes;
constexpr size_t kMask = 24;
// More chain than any real image has is no more interesting.
constexpr size_t kMaxChain = 1 << 16;

void PutBe(uint8_t* p, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = uint8_t(v);
}
void PutBoth32(uint8_t* p, uint32_t v) {  // ISO9660 both-endian word
    for (int i = 0; i < 4; ++i) p[i] = p[7 - i] = uint8_t(v >> (8 * i));
}

void DirRecord(uint8_t* p, uint32_t sector, uint32_t size, bool directory, const char* name, size_t name_len) {
    const size_t length = (33 + name_len + 1) & ~size_t(1);
    p[0] = uint8_t(length);
    PutBoth32(p + 2, sector);
    PutBoth32(p + 10, size);
    p[25] = directory ? 2 : 0;
    p[28] = 1;  // volume sequence number (both-endian 16 bits)
    p[31] = 1;
    p[32] = uint8_t(name_len);
    std::memcpy(p + 33, name, name_len);
}

// The raw frame `frame` of hunk 2 (frames 16-23): its 2048 payload bytes.
uint8_t* Payload(std::vector<uint8_t>& file, uint32_t frame) {
    uint8_t* raw = file.data() + kHunk2At + size_t(frame - 16) * kUnit;
    static const uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(raw, kSync, sizeof kSync);
    raw[15] = 2;  // mode 2
    return raw + 24;
}

std::vector<uint8_t> BuildImage(const uint8_t* data, size_t size) {
    uint8_t mask[kMask] = {};
    std::memcpy(mask, data, size < kMask ? size : kMask);
    const size_t chain = size > kMask ? std::min(size - kMask, kMaxChain) : 0;
    std::vector<uint8_t> file(kMetaBase + chain, 0);

    uint8_t* h = file.data();
    std::memcpy(h, "MComprHD", 8);
    PutBe(h + 8, CHD_V5_HEADER_SIZE, 4);
    PutBe(h + 12, CHD_HEADER_VERSION, 4);
    PutBe(h + 32, uint64_t(kHunks) * kHunkBytes, 8);
    PutBe(h + 40, kMapOffset, 8);
    PutBe(h + 48, chain ? kMetaBase : 0, 8);
    PutBe(h + 56, kHunkBytes, 4);
    PutBe(h + 60, kUnit, 4);
    for (size_t i = 0; i < 8; ++i) {
        h[32 + i] ^= mask[i];      // logical size
        h[48 + i] ^= mask[8 + i];  // metadata offset
        h[56 + i] ^= mask[16 + i];  // hunk size, unit size
    }
    PutBe(h + kMapOffset + 8, 1, 4);  // hunk 2 at 1 x hunk size

    uint8_t* pvd = Payload(file, 16);
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    pvd[128] = 0x00;
    pvd[129] = 0x08;
    DirRecord(pvd + 156, 17, 2048, true, "\0", 1);
    uint8_t* root = Payload(file, 17);
    size_t at = 0;
    DirRecord(root + at, 17, 2048, true, "\0", 1);
    at += root[at];
    DirRecord(root + at, 17, 2048, true, "\1", 1);
    at += root[at];
    DirRecord(root + at, 18, 2048, false, "FILE.BIN;1", 10);
    uint8_t* content = Payload(file, 18);
    for (int i = 0; i < 2048; ++i) content[i] = uint8_t(i * 7);

    if (chain) std::memcpy(file.data() + kMetaBase, data + kMask, chain);
    return file;
}

// The reader's own view: every entry of both track tags, and a hunk read.
void ReadChain(std::vector<uint8_t>& image) {
    FILE* f = fmemopen(image.data(), image.size(), "rb");
    if (!f) return;
    chd_file* chd = nullptr;
    if (chd_open_file(f, CHD_OPEN_READ, nullptr, &chd) == CHDERR_NONE) {
        char meta[256];
        uint32_t len = 0, tag = 0;
        uint8_t flags = 0;
        for (uint32_t index = 0; index < 4; ++index) {
            chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, index, meta, sizeof meta, &len, &tag, &flags);
            chd_get_metadata(chd, CDROM_TRACK_METADATA_TAG, index, meta, sizeof meta, &len, &tag, &flags);
            chd_get_metadata(chd, CDROM_TRACK_METADATA_TAG, index, nullptr, 0, &len, &tag, &flags);
        }
        std::vector<uint8_t> hunk(chd_get_header(chd)->hunkbytes);
        chd_read(chd, kHunks - 1, hunk.data());
        chd_close(chd);
    }
    fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image = BuildImage(data, size);
    ReadChain(image);

    // What the program does with an image file: open, parse the first
    // track's description, mount, read.
    FILE* stream = fmemopen(image.data(), image.size(), "rb");
    if (!stream) return 0;
    VnDisc disc;
    if (!disc_open_stream(&disc, stream)) return 0;  // the stream is closed on failure
    static uint8_t buffer[2 * VN_DISC_RAW_SECTOR];
    VnDiscFile file;
    if (vn_disc_find(&disc, "FILE.BIN", &file)) {
        vn_disc_read(&disc, &file, 0, buffer, file.size < 2048 ? file.size : 2048);
        vn_disc_read_raw(&disc, &file, 0, buffer);
    }
    const uint64_t frames = disc.image_size / VN_DISC_RAW_SECTOR;
    const uint64_t picks[] = {0, 16, frames / 2, frames - 1, frames, uint64_t(kHunks) * kFramesPerHunk};
    for (uint64_t frame : picks) vn_disc_read_image(&disc, frame * VN_DISC_RAW_SECTOR, buffer, VN_DISC_RAW_SECTOR);
    vn_disc_read_image(&disc, disc.image_size - VN_DISC_RAW_SECTOR / 2, buffer, VN_DISC_RAW_SECTOR);
    vn_disc_close(&disc);
    return 0;
}
