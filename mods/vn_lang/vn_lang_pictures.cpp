// Picture patches: checked whole at parse, applied to each disc read only
// where the bytes read are the ones a patch was made for.
#include "vn_lang/vn_lang_pictures.h"

#include <cstdlib>
#include <cstring>

#include "vn_lang/vn_lang_pack.h"

namespace {

constexpr uint32_t kSector = 2048;
// Counts the bytes after the 16-byte header, so a whole file of exactly 64 MiB still passes and
// its size fits the 32-bit field.
constexpr size_t kMaxBody = 0x3FFFFF0;  // the file is at most 64 MiB

uint32_t Rd32(const uint8_t* p) { return vn_lang_le32(p); }
uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// `crc` is taken over the bytes to be replaced, not the new ones; `from` counts from the end of
// the patch table.
struct Patch {
    uint32_t sector;
    uint16_t offset, length;
    uint32_t crc, from;
};
// Checks no bounds: `i` must be below a count already held against the file size.
Patch At(const uint8_t* data, uint32_t i) {
    const uint8_t* p = data + 16 + 16 * static_cast<size_t>(i);
    return {Rd32(p), Rd16(p + 4), Rd16(p + 6), Rd32(p + 8), Rd32(p + 12)};
}

}  // namespace

int vn_lang_pictures_parse(VnLangPictures* pictures, uint8_t* data, size_t size) {
    if (pictures) std::memset(pictures, 0, sizeof *pictures);
    bool ok = pictures && data && size >= 16 && size - 16 <= kMaxBody && std::memcmp(data, "VNPX", 4) == 0 &&
              Rd32(data + 4) == 1;
    uint32_t count = 0;
    if (ok) {
        count = Rd32(data + 8);
        // The count is bounded before any record is read: a 64-byte file can hold at most 64 / 16
        // - 1 = 3 records, and the header must then give 16 + 16 * 3 = 64 as the table's end.
        ok = count <= size / 16 - 1 && Rd32(data + 12) == 16 + 16 * uint64_t{count};
    }
    const uint64_t bytes = ok ? size - (16 + 16 * uint64_t{count}) : 0;
    uint64_t previous = 0;
    for (uint32_t i = 0; ok && i < count; ++i) {
        const Patch p = At(data, i);
        const uint64_t key = uint64_t{p.sector} * 65536 + p.offset;
        // A patch never crosses its sector's end, and records must ascend by sector, then offset,
        // which the search in apply depends on. Equal positions are accepted.
        ok = p.length != 0 && p.offset + p.length <= kSector && key >= previous && uint64_t{p.from} + p.length <= bytes;
        previous = key;
    }
    if (!ok) {
        std::free(data);
        return -1;
    }
    pictures->data = data;
    pictures->size = static_cast<uint32_t>(size);
    pictures->count = count;
    return 0;
}

int vn_lang_pictures_apply(const VnLangPictures* pictures, uint32_t sector, uint32_t count, uint8_t* buffer) {
    if (!pictures || !pictures->data || !buffer || count == 0) return 0;
    // The first patch at or after the read's first sector.
    uint32_t lo = 0, hi = pictures->count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (At(pictures->data, mid).sector < sector) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    const uint8_t* bytes = pictures->data + 16 + 16 * static_cast<size_t>(pictures->count);
    int applied = 0;
    for (uint32_t i = lo; i < pictures->count; ++i) {
        const Patch p = At(pictures->data, i);
        // The search leaves no sector below `sector`, so the subtraction cannot wrap, whereas
        // `sector + count` could. For a read of 4 sectors at 100, sector 103 gives 3 and is
        // patched; 104 gives 4 and ends the loop.
        if (p.sector - sector >= count) break;
        uint8_t* target = buffer + size_t{kSector} * (p.sector - sector) + p.offset;
        // Bytes of another release, or a patch already applied, stay as read.
        if (vn_lang_crc32(target, p.length) != p.crc) continue;
        std::memcpy(target, bytes + p.from, p.length);
        ++applied;
    }
    return applied;
}

void vn_lang_pictures_free(VnLangPictures* pictures) {
    if (!pictures) return;
    std::free(pictures->data);
    // Zeroing makes a second free harmless and lets apply return 0.
    std::memset(pictures, 0, sizeof *pictures);
}
