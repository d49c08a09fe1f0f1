/*
 * Turns an ISO image into a track of raw CD sectors, and writes the cue sheet text for such a
 * track. WriteBinFromIso loads the image and passes it to WrapIsoAsBin, which puts zero-filled
 * pregap sectors before the data.
 */
#include "bin_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cdrom/cd_sector.h"

namespace disctest {

std::vector<uint8_t> WrapIsoAsBin(const std::vector<uint8_t>& iso, uint32_t pregap) {
    // Whole sectors only; WriteBinFromIso refuses other sizes beforehand.
    const size_t sectors = iso.size() / kCdUserDataBytes;
    std::vector<uint8_t> bin((pregap + sectors) * kCdRawSectorBytes);
    static const uint8_t kZero[kCdUserDataBytes] = {};
    for (size_t i = 0; i < pregap + sectors; ++i) {
        const bool data = i >= pregap;
        // Form 1 data subheader; the last sector of the track ends the record and the file.
        uint8_t subheader[4] = {0, 0, 0x08, 0};
        // The byte becomes 0x89 on the final data sector; an empty image leaves the pregap
        // unmarked.
        if (data && i + 1 == pregap + sectors) subheader[2] |= 0x81;
        const uint8_t* payload = data ? iso.data() + (i - pregap) * kCdUserDataBytes : kZero;
        CdSector_BuildMode2Form1(bin.data() + i * kCdRawSectorBytes, uint32_t(i), subheader, payload);
    }
    return bin;
}

bool WriteBinFromIso(const std::string& iso_path, const std::string& bin_path, uint32_t pregap) {
    std::ifstream in(iso_path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> iso((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Refused before the output is opened, so an existing file is not truncated.
    if (iso.size() % kCdUserDataBytes != 0) return false;
    const std::vector<uint8_t> bin = WrapIsoAsBin(iso, pregap);
    std::ofstream out(bin_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bin.data()), std::streamsize(bin.size()));
    return bool(out);
}

std::string CueSheetText(const std::string& bin_name, uint32_t index01_frames) {
    char index[64];
    // At 75 frames a second, 5000 frames become 01:06:50.
    std::snprintf(index, sizeof index, "    INDEX 01 %02u:%02u:%02u\n", index01_frames / 4500, index01_frames / 75 % 60,
                  index01_frames % 75);
    return "FILE \"" + bin_name + "\" BINARY\n  TRACK 01 MODE2/2352\n" + index;
}

}  // namespace disctest
