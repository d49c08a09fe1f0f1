// Serving bytes to the CD layer as the bound game image without mounting a
// disc: a plain 2048-byte image in a temporary file, handed to the drive with
// its data image starting `data_start` sectors in. The real sector-range,
// read and poll code then run over it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace testdrive
