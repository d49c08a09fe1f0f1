// Reader of version 5 compressed-hunk images: header, hunk map, metadata
// chain and hunk reads through the CD codecs. Every size and offset taken
// from the file is checked against the file's length before it is used.
#include "cdrom/chd.h"

#include <sys/types.h>

#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "cdrom/chd_codec.h"
#include "cdrom/chd_map.h"

namespace {

// Opens a compressed-hunk image from a caller's FILE, then serves hunk and metadata reads from
// what it parsed. A full open goes through header, codecs, map and metadata in that order: the
// codecs need the header's hunk size, and the map is checked against the codec slots. Each step
// fills its part of one chd_file, which the caller receives only if they succeed. chd_read follows
// the map to a hunk's bytes and, for compressed types, passes them through a codec. chd_media runs
// just the header and metadata steps on a temporary handle.
struct MetaEntry {
    uint64_t data_offset;
    uint32_t tag;
    uint32_t length;
    uint8_t flags;
};

constexpr uint8_t kMagic[8] = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'};
constexpr size_t kMetaHeaderBytes = 16;
// Entries of one image's metadata chain: a CD has at most 99 tracks and a
// few more entries, so a far longer chain is damage, and its bookkeeping
// stays small.
constexpr size_t kMaxMetaEntries = 16384;

// Reads a big-endian number of up to 8 bytes: 00 00 00 7C with `bytes` 4 gives 124.
uint64_t Be(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

// Seeks before each read, so callers need not care where an earlier read left the file position. A
// short read counts as failure.
bool ReadAt(FILE* f, uint64_t offset, void* data, size_t size) {
    // A larger offset would turn negative in the cast to a signed off_t.
    if (offset > uint64_t(INT64_MAX)) return false;
    if (fseeko(f, off_t(offset), SEEK_SET) != 0) return false;
    return fread(data, 1, size, f) == size;
}

bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i]) return false;
    }
    return true;
}

}  // namespace

// The handle borrows `file`: deleting the handle frees the parsed tables and codecs but leaves the
// FILE open.
struct chd_file {
    FILE* file = nullptr;
    uint64_t file_size = 0;
    chd_header header{};
    std::vector<ChdMapEntry> map;
    bool map_has_crc = false;
    // Indexed by the map entry's type, 0 to 3. A slot whose header tag is 0 stays null.
    std::unique_ptr<ChdCodec> codecs[4];
    // Scratch for one stored hunk, hunkbytes long; the map decoder refuses longer entries, so any
    // stored hunk fits.
    std::vector<uint8_t> compressed;
    std::vector<MetaEntry> metadata;
};

namespace {

// Reads the header in three growing steps (8, 16, then 124 bytes), so that a foreign file, a cut
// file and another version each get their own error.
chd_error ParseHeader(chd_file* chd) {
    uint8_t raw[CHD_V5_HEADER_SIZE];
    if (chd->file_size < sizeof kMagic || !ReadAt(chd->file, 0, raw, sizeof kMagic)) return CHDERR_INVALID_FILE;
    if (std::memcmp(raw, kMagic, sizeof kMagic) != 0) return CHDERR_INVALID_FILE;
    // The signature is there, so a file too short for the rest was cut.
    if (chd->file_size < 16) return CHDERR_FILE_TRUNCATED;
    if (!ReadAt(chd->file, 0, raw, 16)) return CHDERR_READ_ERROR;
    chd_header& h = chd->header;
    h.length = uint32_t(Be(raw + 8, 4));
    h.version = uint32_t(Be(raw + 12, 4));
    // Older and newer versions are named as such; a number no version of
    // the format ever had means the header itself is junk.
    if (h.version != CHD_HEADER_VERSION) return h.version != 0 && h.version < 16 ? CHDERR_UNSUPPORTED_VERSION : CHDERR_INVALID_FILE;
    // Tested after the version, so that another version's header length is not reported as
    // corruption.
    if (h.length != CHD_V5_HEADER_SIZE) return CHDERR_INVALID_FILE;
    if (chd->file_size < CHD_V5_HEADER_SIZE) return CHDERR_FILE_TRUNCATED;
    if (!ReadAt(chd->file, 0, raw, CHD_V5_HEADER_SIZE)) return CHDERR_READ_ERROR;
    for (int i = 0; i < 4; ++i) h.compression[i] = uint32_t(Be(raw + 16 + 4 * i, 4));
    h.logicalbytes = Be(raw + 32, 8);
    h.mapoffset = Be(raw + 40, 8);
    h.metaoffset = Be(raw + 48, 8);
    h.hunkbytes = uint32_t(Be(raw + 56, 4));
    h.unitbytes = uint32_t(Be(raw + 60, 4));
    std::memcpy(h.rawsha1, raw + 64, 20);
    std::memcpy(h.sha1, raw + 84, 20);
    std::memcpy(h.parentsha1, raw + 104, 20);
    // A parent is recognised by a parent SHA-1 that is not all zero. The return comes before the
    // geometry is checked, so totalhunks is still 0 in that case.
    h.flags = AllZero(h.parentsha1, 20) ? 0 : CHDFLAGS_HAS_PARENT;
    if (h.flags & CHDFLAGS_HAS_PARENT) return CHDERR_REQUIRES_PARENT;

    // The zero tests also guard the divisions below; the remainder test makes a hunk a whole
    // number of units.
    if (h.hunkbytes == 0 || h.hunkbytes > CHD_MAX_HUNK_BYTES || h.unitbytes == 0 || h.hunkbytes % h.unitbytes != 0) {
        return CHDERR_INVALID_FILE;
    }
    // Rounds up without a sum that could wrap: 50000 logical bytes in hunks of 19584 give 2 full
    // hunks and a remainder, so 3.
    const uint64_t hunks = h.logicalbytes / h.hunkbytes + (h.logicalbytes % h.hunkbytes != 0);
    if (hunks > UINT32_MAX) return CHDERR_INVALID_FILE;
    h.totalhunks = uint32_t(hunks);
    h.unitcount = h.logicalbytes / h.unitbytes + (h.logicalbytes % h.unitbytes != 0);
    return CHDERR_NONE;
}

chd_error LoadCodecs(chd_file* chd, uint32_t* unknown) {
    const chd_header& h = chd->header;
    for (int i = 0; i < 4; ++i) {
        if (h.compression[i] == 0) continue;
        // The result is also null when the hunk size is not a multiple of a CD frame, so that case
        // ends as an unsupported format with this tag in `*unknown`.
        chd->codecs[i] = ChdCodec_Create(h.compression[i], h.hunkbytes);
        if (!chd->codecs[i]) {
            *unknown = h.compression[i];
            return CHDERR_UNSUPPORTED_FORMAT;
        }
    }
    return CHDERR_NONE;
}

// Needs the header and the codecs loaded first. Sizes are compared with `room`, the bytes left
// after the map offset, rather than added to the offset, so no sum can wrap.
chd_error LoadMap(chd_file* chd) {
    const chd_header& h = chd->header;
    const uint64_t size = chd->file_size;
    if (h.mapoffset > size) return CHDERR_FILE_TRUNCATED;
    const uint64_t room = size - h.mapoffset;
    try {
        // A zero first codec slot marks an image without compression, whose map is a plain list of
        // 4-byte entries.
        if (h.compression[0] == 0) {
            // Widened before the multiplication: 2^30 hunks times 4 would wrap to 0 in 32 bits.
            const uint64_t bytes = uint64_t(h.totalhunks) * 4;
            if (bytes > room) return CHDERR_FILE_TRUNCATED;
            std::vector<uint8_t> raw(bytes);
            if (!ReadAt(chd->file, h.mapoffset, raw.data(), raw.size())) return CHDERR_READ_ERROR;
            chd->map_has_crc = false;
            return ChdMap_DecodeUncompressed(raw.data(), raw.size(), h.totalhunks, h.hunkbytes, size, &chd->map);
        }
        uint8_t head[kChdMapHeaderBytes];
        if (room < sizeof head) return CHDERR_FILE_TRUNCATED;
        if (!ReadAt(chd->file, h.mapoffset, head, sizeof head)) return CHDERR_READ_ERROR;
        const uint64_t map_bytes = Be(head, 4);
        if (map_bytes > room - sizeof head) return CHDERR_FILE_TRUNCATED;
        // No entry takes more than 8 bits of type and 48 bits of fields, so a
        // longer map holds bytes nobody reads: they are not loaded.
        const uint64_t useful = std::min<uint64_t>(map_bytes, uint64_t(h.totalhunks) * 8 + 64);
        std::vector<uint8_t> raw(sizeof head + useful);
        std::memcpy(raw.data(), head, sizeof head);
        // The length field in the copied header must match the shortened buffer, because the
        // decoder refuses a map length beyond the bytes it was given.
        raw[0] = uint8_t(useful >> 24);
        raw[1] = uint8_t(useful >> 16);
        raw[2] = uint8_t(useful >> 8);
        raw[3] = uint8_t(useful);
        if (!ReadAt(chd->file, h.mapoffset + sizeof head, raw.data() + sizeof head, useful)) return CHDERR_READ_ERROR;
        chd->map_has_crc = true;
        chd_error err = ChdMap_DecodeCompressed(raw.data(), raw.size(), h.totalhunks, h.hunkbytes, h.unitbytes, size,
                                                &chd->map);
        if (err != CHDERR_NONE) return err;
    } catch (const std::bad_alloc&) {
        return CHDERR_OUT_OF_MEMORY;
    }
    // Rejects at open what chd_read could not serve: hunks held by a parent, and hunks naming a
    // codec slot the header left empty.
    for (const ChdMapEntry& e : chd->map) {
        if (e.type == CHD_HUNK_PARENT) return CHDERR_REQUIRES_PARENT;
        if (e.type <= CHD_HUNK_CODEC3 && !chd->codecs[e.type]) return CHDERR_INVALID_FILE;
    }
    return CHDERR_NONE;
}

// Walks the metadata chain once: every entry must lie inside the file and
// no entry may be visited twice.
chd_error LoadMetadata(chd_file* chd) {
    std::unordered_set<uint64_t> seen;
    uint64_t at = chd->header.metaoffset;
    while (at != 0) {
        uint8_t raw[kMetaHeaderBytes];
        // The subtraction is reached only when `at` lies within the file, so it cannot wrap. A
        // next offset of 0 ends the chain, and an image without metadata never enters the loop.
        if (at > chd->file_size || chd->file_size - at < kMetaHeaderBytes) return CHDERR_FILE_TRUNCATED;
        if (chd->metadata.size() >= kMaxMetaEntries || !seen.insert(at).second) return CHDERR_INVALID_FILE;
        if (!ReadAt(chd->file, at, raw, sizeof raw)) return CHDERR_READ_ERROR;
        // The 16 header bytes are a 4-byte tag, 1 flag byte, a 3-byte length and the 8-byte offset
        // of the next entry. The data follows directly and stays in the file until asked for.
        MetaEntry e{at + kMetaHeaderBytes, uint32_t(Be(raw, 4)), uint32_t(Be(raw + 5, 3)), raw[4]};
        if (e.length > chd->file_size - e.data_offset) return CHDERR_FILE_TRUNCATED;
        chd->metadata.push_back(e);
        at = Be(raw + 8, 8);
    }
    return CHDERR_NONE;
}

}  // namespace

chd_error chd_open_file(FILE* file, int mode, chd_file* parent, chd_file** chd) {
    if (chd) *chd = nullptr;
    if (mode != CHD_OPEN_READ || parent) return CHDERR_INVALID_PARAMETER;
    return chd_open_detail(file, chd, nullptr);
}

chd_error chd_open_detail(FILE* file, chd_file** chd, uint32_t* detail) {
    uint32_t found = 0;
    if (detail) *detail = 0;
    if (chd) *chd = nullptr;
    if (!file || !chd) return CHDERR_INVALID_PARAMETER;
    // Owned here until release() below, so each early return frees the half-built handle.
    std::unique_ptr<chd_file> c(new (std::nothrow) chd_file);
    if (!c) return CHDERR_OUT_OF_MEMORY;
    c->file = file;
    if (fseeko(file, 0, SEEK_END) != 0) return CHDERR_READ_ERROR;
    const off_t end = ftello(file);
    if (end < 0) return CHDERR_READ_ERROR;
    c->file_size = uint64_t(end);

    chd_error err = ParseHeader(c.get());
    // ParseHeader stores the version before rejecting it, which is why it can be reported here.
    if (err == CHDERR_UNSUPPORTED_VERSION) found = c->header.version;
    if (err == CHDERR_NONE) err = LoadCodecs(c.get(), &found);
    if (err == CHDERR_NONE) err = LoadMap(c.get());
    if (err == CHDERR_NONE) {
        try {
            err = LoadMetadata(c.get());
            c->compressed.resize(c->header.hunkbytes);
        } catch (const std::bad_alloc&) {
            err = CHDERR_OUT_OF_MEMORY;
        }
    }
    if (err != CHDERR_NONE) {
        if (detail) *detail = found;
        return err;
    }
    *chd = c.release();
    return CHDERR_NONE;
}

void chd_close(chd_file* chd) { delete chd; }

const chd_header* chd_get_header(const chd_file* chd) { return chd ? &chd->header : nullptr; }

chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer) {
    if (!chd || !buffer) return CHDERR_INVALID_PARAMETER;
    if (hunknum >= chd->header.totalhunks || hunknum >= chd->map.size()) return CHDERR_HUNK_OUT_OF_RANGE;
    const uint32_t hunk_bytes = chd->header.hunkbytes;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // Self references always point to an earlier hunk (checked on open).
    const ChdMapEntry* e = &chd->map[hunknum];
    while (e->type == CHD_HUNK_SELF) e = &chd->map[e->offset];

    switch (e->type) {
    case CHD_HUNK_ZERO:
        // Returns before the checksum test, since a zero hunk stores nothing to compare.
        std::memset(out, 0, hunk_bytes);
        return CHDERR_NONE;
    case CHD_HUNK_NONE:
        if (!ReadAt(chd->file, e->offset, out, hunk_bytes)) return CHDERR_READ_ERROR;
        break;
    case CHD_HUNK_PARENT:
        return CHDERR_REQUIRES_PARENT;
    default: {
        if (e->type > CHD_HUNK_CODEC3 || !chd->codecs[e->type]) return CHDERR_INVALID_FILE;
        if (!ReadAt(chd->file, e->offset, chd->compressed.data(), e->length)) return CHDERR_READ_ERROR;
        const chd_error err = chd->codecs[e->type]->Decompress(chd->compressed.data(), e->length, out, hunk_bytes);
        if (err != CHDERR_NONE) return err;
        break;
    }
    }
    // After self references are followed, `e` is the entry that holds the data, so its CRC is the
    // one that applies. Uncompressed maps carry no CRCs and skip the test. On a mismatch the
    // buffer has already been overwritten.
    if (chd->map_has_crc && Chd_Crc16(out, hunk_bytes) != e->crc) return CHDERR_DECOMPRESSION_ERROR;
    return CHDERR_NONE;
}

ChdMedia chd_media(FILE* file) {
    if (!file) return ChdMedia::kUnknown;
    chd_file c;
    c.file = file;
    if (fseeko(file, 0, SEEK_END) != 0) return ChdMedia::kUnknown;
    const off_t end = ftello(file);
    if (end < 0) return ChdMedia::kUnknown;
    c.file_size = uint64_t(end);
    try {
        if (ParseHeader(&c) != CHDERR_NONE || LoadMetadata(&c) != CHDERR_NONE) return ChdMedia::kUnknown;
    } catch (const std::bad_alloc&) {
        return ChdMedia::kUnknown;
    }
    // Only remembered during the walk, because a track entry later in the chain still makes the
    // image a CD.
    bool hard_disk = false;
    for (const MetaEntry& e : c.metadata) {
        if (e.tag == CDROM_TRACK_METADATA2_TAG || e.tag == CDROM_TRACK_METADATA_TAG) return ChdMedia::kCd;
        hard_disk = hard_disk || e.tag == HARD_DISK_METADATA_TAG;
    }
    if (hard_disk) return ChdMedia::kHardDisk;
    return c.header.unitbytes == kChdCdFrameBytes ? ChdMedia::kUnknown : ChdMedia::kOther;
}

chd_error chd_get_metadata(chd_file* chd, uint32_t searchtag, uint32_t searchindex, void* output, uint32_t outputlen,
                           uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags) {
    if (!chd || (outputlen && !output)) return CHDERR_INVALID_PARAMETER;
    for (const MetaEntry& e : chd->metadata) {
        if (e.tag != searchtag) continue;
        // Counts matching entries down: with index 1 the first match lowers it to 0 and is
        // skipped, and the second is taken.
        if (searchindex-- != 0) continue;
        // A small buffer gets a cut copy and still success; the caller sees this by comparing
        // `*resultlen` with its buffer size. With `outputlen` 0 nothing is read, which serves to
        // ask for the length alone.
        const uint32_t n = std::min(outputlen, e.length);
        if (n && !ReadAt(chd->file, e.data_offset, output, n)) return CHDERR_READ_ERROR;
        if (resultlen) *resultlen = e.length;
        if (resulttag) *resulttag = e.tag;
        if (resultflags) *resultflags = e.flags;
        return CHDERR_NONE;
    }
    return CHDERR_METADATA_NOT_FOUND;
}
