// Serving bytes to the CD layer as the bound game image without mounting a
// disc: a plain 2048-byte image, or the same bytes as raw MODE2 Form 1
// sectors, in a temporary file, handed to the drive with its data image
// starting `data_start` sectors in. The real sector-range, read and poll
// code then run over it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "cdrom/cd_sector.h"
#include "cdrom/disc.h"
#include "cdrom/game_image.h"

namespace testdrive {

// Unbinds and closes what `disc` held, then binds `image`.
inline ::testing::AssertionResult BindPlainImage(VnDisc* disc, const std::vector<uint8_t>& image,
                                                 uint32_t data_start = 0) {
    CdRom_BindImage(nullptr, nullptr);
    vn_disc_close(disc);
    FILE* f = std::tmpfile();
    if (f == nullptr) return ::testing::AssertionFailure() << "no temporary file for the image";
    if (std::fwrite(image.data(), 1, image.size(), f) != image.size() || std::fflush(f) != 0) {
        std::fclose(f);
        return ::testing::AssertionFailure() << "cannot write the image's " << image.size() << " bytes";
    }
    disc->stream = f;
    disc->image_size = image.size();
    disc->sector_size = VN_DISC_PAYLOAD;
    disc->payload_offset = 0;
    const VnDiscFile data{data_start, static_cast<uint32_t>(image.size() - size_t{data_start} * VN_DISC_PAYLOAD), 0};
    CdRom_BindImage(disc, &data);
    return ::testing::AssertionSuccess();
}

// The 2048-byte sectors of `payload` (a multiple of 2048 bytes) as raw
// MODE2 Form 1 sectors with their EDC and ECC, numbered from 0.
inline std::vector<uint8_t> RawImageOf(const std::vector<uint8_t>& payload) {
    const size_t sectors = payload.size() / kCdUserDataBytes;
    std::vector<uint8_t> raw(sectors * kCdRawSectorBytes);
    const uint8_t subheader[4] = {0, 0, 0x08, 0};
    for (size_t s = 0; s < sectors; ++s) {
        CdSector_BuildMode2Form1(raw.data() + s * kCdRawSectorBytes, static_cast<uint32_t>(s), subheader,
                                 payload.data() + s * kCdUserDataBytes);
    }
    return raw;
}

// Unbinds and closes what `disc` held, then binds `raw` (whole raw sectors)
// as an image opened by `path`, which names it in messages.
inline ::testing::AssertionResult BindRawImage(VnDisc* disc, const std::vector<uint8_t>& raw, uint32_t data_start,
                                               const char* path) {
    CdRom_BindImage(nullptr, nullptr);
    vn_disc_close(disc);
    FILE* f = std::tmpfile();
    if (f == nullptr) return ::testing::AssertionFailure() << "no temporary file for the image";
    if (std::fwrite(raw.data(), 1, raw.size(), f) != raw.size() || std::fflush(f) != 0) {
        std::fclose(f);
        return ::testing::AssertionFailure() << "cannot write the image's " << raw.size() << " bytes";
    }
    disc->stream = f;
    disc->image_size = raw.size();
    disc->sector_size = VN_DISC_RAW_SECTOR;
    disc->payload_offset = kCdMode2Form1DataOffset;
    disc->path = path;
    disc->data_path = path;
    const size_t sectors = raw.size() / kCdRawSectorBytes;
    const VnDiscFile data{data_start, static_cast<uint32_t>((sectors - data_start) * VN_DISC_PAYLOAD), 0};
    CdRom_BindImage(disc, &data);
    return ::testing::AssertionSuccess();
}

}  // namespace testdrive
