// Test images in the raw form: wraps a 2048-byte-per-sector ISO9660 image
// into MODE2/2352 Form 1 sectors (sync, BCD header, subheader, EDC/ECC) and
// writes CUE sheets that point at the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disctest {

// Raw MODE2 Form 1 image of `iso` (whose length must be a multiple of 2048),
// preceded by `pregap` raw sectors of zero data (a pregap inside the BIN).
std::vector<uint8_t> WrapIsoAsBin(const std::vector<uint8_t>& iso, uint32_t pregap = 0);

// Reads `iso_path`, wraps it and writes `bin_path`; false on an I/O error.
bool WriteBinFromIso(const std::string& iso_path, const std::string& bin_path, uint32_t pregap = 0);

// The usual sheet: FILE "<name>" BINARY / TRACK 01 MODE2/2352 / INDEX 01 mm:ss:ff.
std::string CueSheetText(const std::string& bin_name, uint32_t index01_frames = 0);

}  // namespace disctest
