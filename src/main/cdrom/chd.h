// Our reader of CHD ("MComprHD") compressed disc images: version 5, read
// only, without parent images, with the CD codecs (cdlz, cdzl, cdfl, cdzs).
// The interface keeps the call shapes the disc image reader relies on.
#pragma once

#include <cstdint>
#include <cstdio>

struct chd_file;

enum chd_error : int {
    CHDERR_NONE = 0,
    CHDERR_INVALID_PARAMETER,
    CHDERR_INVALID_FILE,       // not a CHD, or a corrupt header, map or metadata
    CHDERR_UNSUPPORTED_VERSION,
    CHDERR_REQUIRES_PARENT,
    CHDERR_UNSUPPORTED_FORMAT,  // a codec this reader does not have
    CHDERR_READ_ERROR,
    CHDERR_DECOMPRESSION_ERROR,
    CHDERR_HUNK_OUT_OF_RANGE,
    CHDERR_METADATA_NOT_FOUND,
    CHDERR_OUT_OF_MEMORY,
    CHDERR_FILE_TRUNCATED,  // the file ends before data its header or map places there
};

inline constexpr int CHD_OPEN_READ = 1;

// `chd_header.flags`: set when the image only holds the differences to a
// parent image.
inline constexpr uint32_t CHDFLAGS_HAS_PARENT = 0x1;
inline constexpr uint32_t CHD_HEADER_VERSION = 5;
inline constexpr uint32_t CHD_V5_HEADER_SIZE = 124;
// Largest hunk this reader accepts; CD images use a few frames a hunk.
inline constexpr uint32_t CHD_MAX_HUNK_BYTES = 4u << 20;

// Four-character tags, first character in the top byte.
constexpr uint32_t ChdTag(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}
inline constexpr uint32_t CDROM_TRACK_METADATA2_TAG = ChdTag('C', 'H', 'T', '2');
inline constexpr uint32_t CDROM_TRACK_METADATA_TAG = ChdTag('C', 'H', 'T', 'R');
// The geometry entry of a hard-disk image.
inline constexpr uint32_t HARD_DISK_METADATA_TAG = ChdTag('G', 'D', 'D', 'D');

struct chd_header {
    uint32_t length;
    uint32_t version;
    uint32_t flags;
    uint32_t compression[4];
    uint32_t hunkbytes;
    uint32_t totalhunks;
    uint64_t logicalbytes;
    uint64_t metaoffset;
    uint64_t mapoffset;
    uint8_t sha1[20];
    uint8_t rawsha1[20];
    uint8_t parentsha1[20];
    uint32_t unitbytes;
    uint64_t unitcount;
};

// Opens a CHD read from `file` (which stays the caller's and must stay open
// until chd_close). Only CHD_OPEN_READ and a null parent are accepted; an
// image that needs a parent gives CHDERR_REQUIRES_PARENT, a version other
// than 5 CHDERR_UNSUPPORTED_VERSION.
chd_error chd_open_file(FILE* file, int mode, chd_file* parent, chd_file** chd);
// The same open for CHD_OPEN_READ without a parent; on failure `*detail`
// (when not null) gets the version found (CHDERR_UNSUPPORTED_VERSION) or the
// unknown codec's tag (CHDERR_UNSUPPORTED_FORMAT), else 0.
chd_error chd_open_detail(FILE* file, chd_file** chd, uint32_t* detail);
void chd_close(chd_file* chd);
const chd_header* chd_get_header(const chd_file* chd);
// Decompresses hunk `hunknum` (hunkbytes bytes) into `buffer` and checks it
// against the CRC-16 the map keeps for it (CHDERR_DECOMPRESSION_ERROR when
// they differ). One handle must not be read from two threads at once: the
// caller serialises reads.
chd_error chd_read(chd_file* chd, uint32_t hunknum, void* buffer);
// What an image holds, as its header and metadata tell: CD tracks (a "CHT2"
// or "CHTR" entry), a hard disk (a "GDDD" entry and no tracks), some other
// medium (no tracks, and units other than CD frames of 2448 bytes).
// kUnknown when the header or the metadata chain cannot be read, or for CD
// frames without a track entry (a CD image whose description is missing).
// Needs only the header and the metadata, so it also answers for an image
// whose codecs this reader does not have.
enum class ChdMedia { kUnknown, kCd, kHardDisk, kOther };
ChdMedia chd_media(FILE* file);

// Finds the `searchindex`-th metadata entry with tag `searchtag` and copies at
// most `outputlen` bytes of it into `output`; `*resultlen` gets the entry's
// whole length.
chd_error chd_get_metadata(chd_file* chd, uint32_t searchtag, uint32_t searchindex, void* output,
                           uint32_t outputlen, uint32_t* resultlen, uint32_t* resulttag, uint8_t* resultflags);
