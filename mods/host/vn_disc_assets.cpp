// A room's blobs and the player's banks, read from the data image on the
// bound disc. The data image is looked up once per bound disc image.
#include <cstdlib>
#include <cstring>

#include "cdrom/disc.h"
#include "cdrom/game_image.h"
#include "host/vn_host.h"
#include "host/vn_model.h"

namespace {

constexpr uint64_t kSector = 2048;

// A failed lookup is remembered too, so the disc is not searched again until another pointer is
// bound or vn_model_test_reset clears this one.
VnDisc* s_image_disc;  // the disc image the lookup below belongs to
int s_image_found;
VnDiscFile s_image;

bool DataImage(VnDiscFile* out) {
    VnDisc* disc = g_CdImage;
    if (disc == nullptr) return false;
    if (disc != s_image_disc) {
        s_image_disc = disc;
        s_image = {};
        s_image_found = vn_disc_find(disc, g_VnImagePath, &s_image) && !s_image.directory ? 1 : 0;
    }
    if (!s_image_found) return false;
    *out = s_image;
    return true;
}

// n sectors from sector s of the data image, on the heap; 0 sectors give an
// empty buffer.
bool ReadSectors(const VnDiscFile& image, uint64_t s, uint64_t n, uint8_t** out, uint32_t* size) {
    *out = nullptr;
    *size = 0;
    // The whole run must lie inside the image: with 20480 bytes, or 10 sectors, s = 8 and n = 2
    // passes but n = 3 fails.
    if ((s + n) * kSector > image.size) return false;
    const uint64_t bytes = n * kSector;
    // At least one byte is requested, so null means a failed allocation even for 0 sectors.
    auto* buf = static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1));
    if (buf == nullptr) return false;
    if (bytes > 0 && !vn_disc_read(g_CdImage, &image, s * kSector, buf, bytes)) {
        std::free(buf);
        return false;
    }
    *out = buf;
    *size = static_cast<uint32_t>(bytes);
    return true;
}

}  // namespace

// Accepts partly filled blobs, since parts not read are still null; clearing the struct makes a
// second call harmless.
void vn_disc_room_free(VnRoomBlobs* blobs) {
    if (blobs == nullptr) return;
    std::free(blobs->scratch);
    std::free(blobs->texture);
    std::free(blobs->data);
    *blobs = {};
}

int vn_disc_room(int map, VnRoomBlobs* out) {
    if (out == nullptr) return 0;
    *out = {};
    VnDiscFile image;
    if (map < 1 || map > kRoomSectorRanges || !DataImage(&image)) {
        vn_mod_log("host", "disc: no room M%03d (no disc bound, or no such room)", map);
        return 0;
    }
    const SceneRoomSectorRange& r = g_RoomSectorTable[map - 1];
    // The three parts are consecutive: with start 100, 2 scratch and 3 texture sectors, texture
    // begins at 102 and data at 105.
    const uint64_t start = r.start;
    const uint64_t scratch = r.scratchSectors(), texture = r.textureSectors(), data = r.roomSectors();
    // Scratch and texture may be empty, but a room needs data. A failure partway leaves earlier
    // buffers in out, hence the free below.
    if (data == 0 || !ReadSectors(image, start, scratch, &out->scratch, &out->scratch_size) ||
        !ReadSectors(image, start + scratch, texture, &out->texture, &out->texture_size) ||
        !ReadSectors(image, start + scratch + texture, data, &out->data, &out->data_size)) {
        vn_mod_log("host", "disc: room M%03d could not be read", map);
        vn_disc_room_free(out);
        return 0;
    }
    return 1;
}

int vn_disc_player(int bank, VnRoomBlobs* out) {
    if (out == nullptr) return 0;
    *out = {};
    if (bank != 10 && bank != 12 && bank != 13) return 0;
    VnDiscFile image;
    if (!DataImage(&image)) return 0;
    // Neighbouring entries bound a run, end exclusive: bank 10 takes texture from entries 13 to 14
    // and data from 18 to 19.
    const uint64_t t0 = g_VnImageSectorTable[bank + 3], t1 = g_VnImageSectorTable[bank + 4];
    const uint64_t m0 = g_VnImageSectorTable[bank + 8], m1 = g_VnImageSectorTable[bank + 9];
    if (t1 <= t0 || m1 <= m0) return 0;
    if (!ReadSectors(image, t0, t1 - t0, &out->texture, &out->texture_size) ||
        !ReadSectors(image, m0, m1 - m0, &out->data, &out->data_size)) {
        vn_disc_room_free(out);
        return 0;
    }
    return 1;
}

void vn_model_test_reset() {
    s_image_disc = nullptr;
    s_image_found = 0;
    s_image = {};
    vn_model_release_all();
}
