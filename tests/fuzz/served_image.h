// Serves bytes from memory as the game's data image, so that a fuzz program
// drives the game's own loaders (which read sectors of the data image through
// CdRom_ReadSectors and friends) on its input. The image begins at sector
// kServedFirstSector of a disc that is never opened: the image read seam
// answers every read from the buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "cdrom/game_image.h"

namespace fuzz {

inline constexpr uint32_t kServedFirstSector = 24;

class ServedImage {
public:
    // The image becomes `bytes`, padded with zeros to whole sectors.
    void Serve(const uint8_t* bytes, size_t size) {
        const size_t sectors = (size + 2047) / 2048;
        image().assign(sectors * 2048, 0);
        if (size) std::memcpy(image().data(), bytes, size);
        if (!bound_) {
            CdRom_SetImageReader(Read);
            bound_ = true;
        }
        static VnDisc disc;  // never read: the seam serves every read
        disc.path = "/served/image.bin";
        archive_ = VnDiscFile{kServedFirstSector, static_cast<uint32_t>(image().size()), 0};
        CdRom_BindImage(&disc, &archive_);
    }
    static std::vector<uint8_t>& image() {
        static std::vector<uint8_t> bytes;
        return bytes;
    }

private:
    static int Read(VnDisc*, const VnDiscFile*, uint64_t offset, void* data, uint64_t size) {
        std::vector<uint8_t>& bytes = image();
        if (offset > bytes.size() || size > bytes.size() - offset) return 0;
        std::memcpy(data, bytes.data() + offset, size);
        return 1;
    }

    VnDiscFile archive_{};
    bool bound_ = false;
};

}  // namespace fuzz
