// Disc image reader: opens the user's image of a game disc (a single-track
// CUE sheet with its BIN, a raw 2352-byte-per-sector BIN, a plain 2048-byte
// ISO9660 image, or a CHD), finds files in its ISO9660 file system by path and
// reads file bytes, raw sectors or bytes of the image itself.
//
// Every operation returns 1 on success and 0 on failure; a failure leaves a
// one-line English text in the image's `error` buffer for the caller to show.
//
// Reads may come from the game thread and from the audio thread (movie audio):
// each image read holds the image's lock from its seek (or hunk check) to the
// end of its copy. Opening and closing are not locked; the host opens and
// closes images only while no read runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

struct chd_file;

// The extent of one ISO9660 file or directory.
struct VnDiscFile {
    uint32_t sector = 0;  // first logical sector, counted from the start of the track
    uint32_t size = 0;    // length in bytes
    int directory = 0;    // non-zero for a directory
};

// The reader state of a CHD image: one decompressed hunk is kept.
struct VnChd {
    chd_file* file = nullptr;
    uint32_t unit = 0;      // bytes per frame in a hunk: 2352 sector bytes + 96 subchannel bytes
    uint32_t per_hunk = 0;  // frames per hunk
    uint32_t hunk = 0;      // number of the hunk held in `buffer`; 0xFFFFFFFF when none
    uint8_t* buffer = nullptr;  // one hunk of decompressed bytes
    std::string path;           // the image's path, for the texts of read failures
};

inline constexpr uint32_t VN_CHD_NO_HUNK = 0xFFFFFFFFu;
inline constexpr uint32_t VN_DISC_RAW_SECTOR = 2352;
inline constexpr uint32_t VN_DISC_PAYLOAD = 2048;
inline constexpr size_t VN_DISC_ERROR_SIZE = 192;
// Damaged sectors an image remembers having warned about.
inline constexpr size_t VN_DISC_DAMAGE_MEMORY = 8;

// One open disc image. The caller owns the record; vn_disc_open fills it and
// vn_disc_close releases what it holds. The record is not copyable (it holds
// the image's lock).
struct VnDisc {
    FILE* stream = nullptr;      // the BIN of a CUE sheet, the image itself otherwise
    VnChd* chd = nullptr;        // set only for a CHD image
    uint64_t image_size = 0;     // the file's length, or frames x 2352 for a CHD
    uint64_t track_offset = 0;   // byte offset of the data track's INDEX 01 (CUE sheets only)
    uint32_t sector_size = 0;    // 2352 (raw) or 2048 (plain ISO9660)
    uint32_t payload_offset = 0; // 24 for raw mode 2 form 1 sectors, 0 for plain ones
    VnDiscFile root;             // the root directory
    char error[VN_DISC_ERROR_SIZE] = {};  // the last failure's text
    std::string path;            // the path it was opened by (the sheet's, for a CUE sheet)
    std::string data_path;       // the file the sectors come from: the BIN of a CUE sheet, else `path`
    // Sectors whose EDC did not match, already warned about, the latest last:
    // the retries of one read and a loader asking again every frame warn
    // once. Used under the lock.
    uint64_t damage_warned[VN_DISC_DAMAGE_MEMORY] = {};
    size_t damage_warned_count = 0;
    std::mutex lock;             // held by every image read

    VnDisc() = default;
    VnDisc(const VnDisc&) = delete;
    VnDisc& operator=(const VnDisc&) = delete;
};

// Clears the record, opens the image named by the UTF-8 path and mounts its
// file system. On failure the image is left closed.
int vn_disc_open(VnDisc* disc, const char* path);
// Releases the CHD state and closes the stream. The error text stays; closing
// a closed record does nothing.
void vn_disc_close(VnDisc* disc);
// Resolves a path ('/' or '\' separated, ";1" versions ignored, ISO9660 names
// compared without regard to ASCII case) from the root directory.
int vn_disc_find(VnDisc* disc, const char* path, VnDiscFile* file);
// Copies `size` bytes of the file's contents from byte `offset` of the file.
// On a raw image each sector is read whole and its EDC checked: a sector
// whose data no longer matches its EDC fails the read (with one warning per
// damaged sector) instead of handing on changed bytes.
int vn_disc_read(VnDisc* disc, const VnDiscFile* file, uint64_t offset, void* data, uint64_t size);
// Copies the whole 2352-byte raw sector `sector` of the file (subheaders and
// audio sectors included). Its EDC is not checked: the caller gets the sector
// as the disc holds it, as a drive hands on real-time audio sectors.
int vn_disc_read_raw(VnDisc* disc, const VnDiscFile* file, uint32_t sector, void* data);
// Copies bytes of the image itself (the virtual raw image of a CHD).
int vn_disc_read_image(VnDisc* disc, uint64_t offset, void* data, uint64_t size);

// Opens a file whose path is UTF-8; null on failure.
FILE* Disc_Utf8File(const char* path, const char* mode);
// Opens an image file for reading, refusing anything but a regular file
// before reading from it (a named pipe would block for ever). Null with the
// reason ("PATH: No such file or directory", "PATH is not a regular file") in
// `disc->error`.
FILE* Disc_OpenImageFile(VnDisc* disc, const char* path);
