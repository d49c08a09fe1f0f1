// Disc image reader: image kinds, mounting, path lookup and reads.
#include "cdrom/disc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cdrom/cd_sector.h"
#include "cdrom/chd.h"
#include "cdrom/disc_internal.h"

#define LUMO_LOG_FILE "src/main/cdrom/disc"
#include "lumo/log.h"

namespace {

constexpr uint32_t kRawPayloadOffset = 24;  // sync 12, header 4, mode 2 form 1 subheader 8
constexpr uint32_t kChdUnit = 2448;         // 2352 sector bytes and 96 subchannel bytes
constexpr uint32_t kPvdSector = 16;
constexpr size_t kRootRecordOffset = 156;
constexpr size_t kMinRecord = 34;
constexpr const char kChdMagic[8] = {'M', 'C', 'o', 'm', 'p', 'r', 'H', 'D'};

constexpr const char kTextNotMounted[] = "Disc image is not mounted";
constexpr const char kTextBadLayout[] = "Expected a MODE2/2352 BIN or 2048-byte ISO9660 image";

int vfail(VnDisc* disc, const char* format, va_list args) {
    std::vsnprintf(disc->error, sizeof disc->error, format, args);
    return 0;
}

__attribute__((format(printf, 2, 3))) int fail(VnDisc* disc, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfail(disc, format, args);
    va_end(args);
    return 0;
}

// Failures of reads and lookups, which may run on two threads at once, write
// the error text under the image's lock.
__attribute__((format(printf, 2, 3))) int fail_shared(VnDisc* disc, const char* format, ...) {
    std::lock_guard<std::mutex> hold(disc->lock);
    va_list args;
    va_start(args, format);
    vfail(disc, format, args);
    va_end(args);
    return 0;
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool is_separator(char c) { return c == '/' || c == '\\'; }

// Everything but the lock goes back to its closed, empty state.
void reset(VnDisc* disc) {
    disc->stream = nullptr;
    disc->chd = nullptr;
    disc->image_size = 0;
    disc->track_offset = 0;
    disc->sector_size = 0;
    disc->payload_offset = 0;
    disc->root = VnDiscFile{};
    std::memset(disc->error, 0, sizeof disc->error);
    disc->data_path.clear();
    disc->damage_warned_count = 0;
}

int close_and_fail(VnDisc* disc, const char* text) {
    vn_disc_close(disc);
    return fail(disc, "%s", text);
}

// Copies from the virtual raw image of a CHD, frame by frame, decompressing
// a hunk only when the frame lies outside the one held. Runs under the lock.
chd_error read_chd(VnChd* chd, uint64_t offset, uint8_t* out, uint64_t size, uint32_t* failed_hunk) {
    while (size > 0) {
        const uint64_t frame = offset / VN_DISC_RAW_SECTOR;
        const uint32_t within = uint32_t(offset % VN_DISC_RAW_SECTOR);
        const uint64_t hunk = frame / chd->per_hunk;
        if (hunk >= VN_CHD_NO_HUNK) return CHDERR_HUNK_OUT_OF_RANGE;
        if (chd->hunk != hunk) {
            chd->hunk = VN_CHD_NO_HUNK;
            const chd_error err = chd_read(chd->file, uint32_t(hunk), chd->buffer);
            if (err != CHDERR_NONE) {
                *failed_hunk = uint32_t(hunk);
                return err;
            }
            chd->hunk = uint32_t(hunk);
        }
        const uint64_t n = std::min<uint64_t>(size, VN_DISC_RAW_SECTOR - within);
        std::memcpy(out, chd->buffer + uint64_t(chd->unit) * (frame % chd->per_hunk) + within, n);
        out += n;
        offset += n;
        size -= n;
    }
    return CHDERR_NONE;
}

// The bounded image read every other read goes through; the caller holds
// the lock.
int read_image_locked(VnDisc* disc, uint64_t offset, void* data, uint64_t size) {
    if (!disc->stream) return fail(disc, "%s", kTextNotMounted);
    if (offset > disc->image_size || size > disc->image_size - offset) return fail(disc, "Read exceeds the disc image");
    bool ok;
    if (disc->chd) {
        uint32_t hunk = 0;
        const chd_error err = read_chd(disc->chd, offset, static_cast<uint8_t*>(data), size, &hunk);
        // A hunk that does not decompress to its checksum is damage the
        // player can act on (a bad copy); say which file holds it.
        if (err == CHDERR_DECOMPRESSION_ERROR || err == CHDERR_INVALID_FILE) {
            char before[40];
            std::snprintf(before, sizeof before, "hunk %u of ", unsigned(hunk));
            return disc_fail_path(disc, before, disc->chd->path.c_str(), " is damaged");
        }
        ok = err == CHDERR_NONE;
    } else {
        ok = fseeko(disc->stream, off_t(offset), SEEK_SET) == 0 && std::fread(data, 1, size, disc->stream) == size;
        if (!ok) std::clearerr(disc->stream);
    }
    return ok ? 1 : fail(disc, "Cannot read the disc image");
}

int read_image(VnDisc* disc, uint64_t offset, void* data, uint64_t size) {
    std::lock_guard<std::mutex> hold(disc->lock);
    return read_image_locked(disc, offset, data, size);
}

// True the first time `sector` is found damaged, as far as the image
// remembers; it is remembered from then on. Runs under the lock.
bool first_damage_warning(VnDisc* disc, uint64_t sector) {
    uint64_t* seen = disc->damage_warned;
    const size_t count = disc->damage_warned_count;
    for (size_t i = 0; i < count; ++i) {
        if (seen[i] == sector) return false;
    }
    if (count == VN_DISC_DAMAGE_MEMORY) {
        std::memmove(seen, seen + 1, (count - 1) * sizeof *seen);
        seen[count - 1] = sector;
    } else {
        seen[disc->damage_warned_count++] = sector;
    }
    return true;
}

// A sector whose EDC does not match its bytes: they changed after the disc
// was written (a bad copy or a failing drive), and handing them on would
// change the game's data. Runs under the lock.
int fail_damaged_sector(VnDisc* disc, uint64_t sector, uint32_t stored, uint32_t computed) {
    const char* path = disc->data_path.empty() ? "the disc image" : disc->data_path.c_str();
    if (first_damage_warning(disc, sector)) {
        LUMO_LOGW("%s: sector %llu (LBA) is damaged: its EDC reads %08X but its bytes give %08X; its reads fail, "
                  "a good copy of the disc is needed",
                  Lumo_PrintablePath(path).c_str(), static_cast<unsigned long long>(sector), unsigned(stored),
                  unsigned(computed));
    }
    char before[48];
    std::snprintf(before, sizeof before, "sector %llu of ", static_cast<unsigned long long>(sector));
    return disc_fail_path(disc, before, path, " is damaged (EDC mismatch)");
}

// The 2048 user-data bytes of logical sector `sector`. A raw sector is read
// whole, so that its EDC can tell whether its bytes are the ones written;
// `damaged` (when given) tells a failure of that check from others.
int read_payload(VnDisc* disc, uint64_t sector, uint8_t* out, bool* damaged = nullptr) {
    const uint64_t at = disc->track_offset + sector * disc->sector_size;
    if (disc->sector_size != VN_DISC_RAW_SECTOR) return read_image(disc, at + disc->payload_offset, out, VN_DISC_PAYLOAD);
    uint8_t raw[VN_DISC_RAW_SECTOR];
    std::lock_guard<std::mutex> hold(disc->lock);
    if (!read_image_locked(disc, at, raw, sizeof raw)) return 0;
    uint32_t stored = 0, computed = 0;
    if (CdSector_CheckEdc(raw, &stored, &computed) == CdSectorEdc::kMismatch) {
        if (damaged) *damaged = true;
        return fail_damaged_sector(disc, sector, stored, computed);
    }
    std::memcpy(out, raw + disc->payload_offset, VN_DISC_PAYLOAD);
    return 1;
}

struct DirRecord {
    VnDiscFile file;
    const uint8_t* name = nullptr;
    size_t name_length = 0;
};

// Decodes one directory record of which `available` bytes may be read.
// Null on success, else the failure's text.
const char* decode_record(const VnDisc* disc, const uint8_t* record, size_t available, DirRecord* out) {
    const size_t length = record[0];
    if (length < kMinRecord || length > available) return "Malformed ISO9660 directory record";
    const size_t name_length = record[32];
    if (length < 33 + name_length) return "Malformed ISO9660 directory record";
    const uint8_t flags = record[25];
    if (flags & 0x80) return "Multi-extent ISO9660 files are not supported";
    const uint32_t sector = le32(record + 2);
    const uint32_t size = le32(record + 10);
    const uint64_t track_sectors = (disc->image_size - disc->track_offset) / disc->sector_size;
    if (uint64_t(sector) + (uint64_t(size) + 2047) / 2048 > track_sectors) {
        return "ISO9660 file extent exceeds the disc image";
    }
    out->file.sector = sector;
    out->file.size = size;
    out->file.directory = (flags & 0x02) ? 1 : 0;
    out->name = record + 33;
    out->name_length = name_length;
    return nullptr;
}

bool name_matches(const DirRecord& record, const char* wanted, size_t wanted_length) {
    size_t length = record.name_length;
    const void* semicolon = std::memchr(record.name, ';', length);
    if (semicolon) length = size_t(static_cast<const uint8_t*>(semicolon) - record.name);
    if (length != wanted_length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (ascii_upper(char(record.name[i])) != ascii_upper(wanted[i])) return false;
    }
    return true;
}

// Searches one directory's extent for the entry named `wanted`.
int find_child(VnDisc* disc, const VnDiscFile& directory, const char* wanted, size_t wanted_length, VnDiscFile* out) {
    uint8_t chunk[VN_DISC_PAYLOAD];
    for (uint64_t offset = 0; offset < directory.size; offset += VN_DISC_PAYLOAD) {
        if (!read_payload(disc, directory.sector + offset / VN_DISC_PAYLOAD, chunk)) return 0;
        const size_t counted = size_t(std::min<uint64_t>(directory.size - offset, VN_DISC_PAYLOAD));
        size_t pos = 0;
        while (pos < counted && chunk[pos] != 0) {
            DirRecord record;
            if (const char* text = decode_record(disc, chunk + pos, counted - pos, &record)) {
                return fail_shared(disc, "%s", text);
            }
            if (name_matches(record, wanted, wanted_length)) {
                *out = record.file;
                return 1;
            }
            pos += chunk[pos];
        }
    }
    return fail_shared(disc, "Disc file not found: %.*s", int(wanted_length), wanted);
}

// Tries the raw layout, then (for a plain image) the 2048-byte one, and takes
// the root directory from the primary volume descriptor.
int mount(VnDisc* disc, bool allow_plain) {
    struct Layout {
        uint32_t sector_size;
        uint32_t payload_offset;
    };
    static constexpr Layout kLayouts[] = {{VN_DISC_RAW_SECTOR, kRawPayloadOffset}, {VN_DISC_PAYLOAD, 0}};
    uint8_t pvd[VN_DISC_PAYLOAD];
    bool taken = false;
    for (const Layout& layout : kLayouts) {
        if (layout.sector_size == VN_DISC_PAYLOAD && !allow_plain) break;
        disc->sector_size = layout.sector_size;
        disc->payload_offset = layout.payload_offset;
        bool damaged = false;
        const bool read = read_payload(disc, kPvdSector, pvd, &damaged);
        // A raw sector that fails its EDC is the reason, not the layout.
        if (damaged) {
            vn_disc_close(disc);
            return 0;
        }
        if (read && pvd[0] == 1 && std::memcmp(pvd + 1, "CD001", 5) == 0 && pvd[6] == 1) {
            taken = true;
            break;
        }
        // A compressed image has one layout only: a hunk that cannot be read
        // is the reason, not the layout.
        if (!read && disc->chd) {
            vn_disc_close(disc);
            return 0;
        }
    }
    if (!taken || le16(pvd + 128) != VN_DISC_PAYLOAD) return close_and_fail(disc, kTextBadLayout);
    DirRecord root;
    if (decode_record(disc, pvd + kRootRecordOffset, VN_DISC_PAYLOAD - kRootRecordOffset, &root) != nullptr ||
        !root.file.directory) {
        return close_and_fail(disc, kTextBadLayout);
    }
    disc->root = root.file;
    disc->error[0] = '\0';
    return 1;
}

// Measures the image by seeking to its end.
bool measure(FILE* stream, uint64_t* size) {
    if (fseeko(stream, 0, SEEK_END) != 0) return false;
    const off_t end = ftello(stream);
    if (end < 0) return false;
    *size = uint64_t(end);
    return true;
}

// A CHD of some other medium (a hard disk, a DVD) has no CD tracks to read.
int fail_not_a_cd(VnDisc* disc, const char* path, ChdMedia media) {
    return disc_fail_path(disc, "", path,
                          media == ChdMedia::kHardDisk
                              ? " is a hard-disk CHD, not a CD image; convert the disc with createcd"
                              : " is a CHD without CD tracks, not a CD image; convert the disc with createcd");
}

// Why a CHD cannot be opened, in words a player can act on.
int fail_chd_open(VnDisc* disc, const char* path, chd_error err, uint32_t detail) {
    // Hard-disk images use the general-purpose codecs, which a CD reader
    // need not have: the medium is the reason, not the codec.
    const ChdMedia media = err == CHDERR_UNSUPPORTED_FORMAT ? chd_media(disc->stream) : ChdMedia::kUnknown;
    vn_disc_close(disc);
    if (media == ChdMedia::kHardDisk || media == ChdMedia::kOther) return fail_not_a_cd(disc, path, media);
    switch (err) {
    case CHDERR_UNSUPPORTED_VERSION:
        return fail(disc, "CHD version %u is not supported", unsigned(detail));
    case CHDERR_REQUIRES_PARENT:
        return fail(disc, "CHD image needs a parent image");
    case CHDERR_UNSUPPORTED_FORMAT: {
        char tag[5];
        for (int i = 0; i < 4; ++i) {
            const char c = char(detail >> (24 - 8 * i));
            tag[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
        }
        tag[4] = '\0';
        return fail(disc, "unknown CHD codec '%s'", tag);
    }
    case CHDERR_FILE_TRUNCATED:
        return disc_fail_path(disc, "", path, " is truncated");
    case CHDERR_OUT_OF_MEMORY:
        return disc_fail_path(disc, "Not enough memory to open ", path, "");
    case CHDERR_READ_ERROR:
        return disc_fail_path(disc, "Cannot read ", path, "");
    default:
        return disc_fail_path(disc, "", path, " is not a valid CHD image");
    }
}

int open_chd(VnDisc* disc, const char* path) {
    chd_file* file = nullptr;
    uint32_t detail = 0;
    const chd_error opened = chd_open_detail(disc->stream, &file, &detail);
    if (opened != CHDERR_NONE || !file) {
        if (file) chd_close(file);
        return fail_chd_open(disc, path, opened == CHDERR_NONE ? CHDERR_INVALID_FILE : opened, detail);
    }
    const chd_header* header = chd_get_header(file);

    // The first track's description; the newer tag first.
    int track = 0, frames = 0, pregap = 0, postgap = 0;
    char type[256] = {}, subtype[256] = {}, pgtype[256] = {}, pgsub[256] = {};
    char meta[256];
    uint32_t length = 0, tag = 0;
    uint8_t flags = 0;
    bool parsed = false;
    std::memset(meta, 0, sizeof meta);
    if (chd_get_metadata(file, CDROM_TRACK_METADATA2_TAG, 0, meta, sizeof meta - 1, &length, &tag, &flags) ==
        CHDERR_NONE) {
        meta[sizeof meta - 1] = '\0';
        parsed = std::sscanf(meta, "TRACK:%d TYPE:%255s SUBTYPE:%255s FRAMES:%d PREGAP:%d PGTYPE:%255s PGSUB:%255s POSTGAP:%d",
                             &track, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) == 8;
    }
    if (!parsed) {
        std::memset(meta, 0, sizeof meta);
        pregap = 0;
        if (chd_get_metadata(file, CDROM_TRACK_METADATA_TAG, 0, meta, sizeof meta - 1, &length, &tag, &flags) ==
            CHDERR_NONE) {
            meta[sizeof meta - 1] = '\0';
            parsed = std::sscanf(meta, "TRACK:%d TYPE:%255s SUBTYPE:%255s FRAMES:%d", &track, type, subtype, &frames) == 4;
        }
    }
    // No track description at all: an image of another medium is named so.
    if (!parsed) {
        const ChdMedia media = chd_media(disc->stream);
        if (media == ChdMedia::kHardDisk || media == ChdMedia::kOther) {
            chd_close(file);
            vn_disc_close(disc);
            return fail_not_a_cd(disc, path, media);
        }
    }
    // A hunk size of 0 is a multiple of the unit too, but holds no frame.
    if (!parsed || track != 1 || std::strcmp(type, "MODE2_RAW") != 0 || pregap != 0 || frames <= 0 ||
        header->unitbytes != kChdUnit || header->hunkbytes == 0 || header->hunkbytes % kChdUnit != 0) {
        chd_close(file);
        return close_and_fail(disc, "Expected a CHD whose first track is MODE2_RAW");
    }

    VnChd* chd = new (std::nothrow) VnChd;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(header->hunkbytes));
    if (!chd || !buffer) {
        delete chd;
        std::free(buffer);
        chd_close(file);
        return fail_chd_open(disc, path, CHDERR_OUT_OF_MEMORY, 0);
    }
    chd->path = path;
    chd->file = file;
    chd->unit = kChdUnit;
    chd->per_hunk = header->hunkbytes / kChdUnit;
    chd->hunk = VN_CHD_NO_HUNK;
    chd->buffer = buffer;
    disc->chd = chd;
    disc->image_size = uint64_t(frames) * VN_DISC_RAW_SECTOR;
    return mount(disc, false);
}

bool is_cue_path(const char* path) {
    const size_t length = std::strlen(path);
    if (length < 4) return false;
    const char* ext = path + length - 4;
    return ext[0] == '.' && ascii_upper(ext[1]) == 'C' && ascii_upper(ext[2]) == 'U' && ascii_upper(ext[3]) == 'E';
}

int open_cue(VnDisc* disc, const char* path) {
    FILE* sheet = Disc_OpenImageFile(disc, path);
    if (!sheet) return 0;
    auto cue = std::make_unique<DiscCueSheet>();
    const int parsed = disc_parse_cue(sheet, cue.get());
    std::fclose(sheet);
    // The sheet's path, the line, what was found there and what the reader
    // needs, so the sheet can be mended.
    if (!parsed) {
        char at[16] = "";
        if (cue->problem_line) std::snprintf(at, sizeof at, ":%u", cue->problem_line);
        const std::string after = std::string(at) + ": " + cue->problem;
        return disc_fail_path(disc, "", path, after.c_str());
    }

    auto joined = std::make_unique<char[]>(VN_CUE_PATH_SIZE);
    if (!disc_cue_bin_path(disc, path, cue->name, joined.get())) return 0;
    disc->stream = Disc_OpenImageFile(disc, joined.get());
    if (!disc->stream) return 0;
    disc->data_path = joined.get();
    if (!measure(disc->stream, &disc->image_size)) return close_and_fail(disc, "Cannot measure disc image");
    if (disc->image_size == 0) {
        vn_disc_close(disc);
        return disc_fail_path(disc, "", joined.get(), " is empty");
    }
    if (disc->image_size < cue->track_offset) return close_and_fail(disc, "CUE INDEX 01 exceeds the disc image");
    disc->track_offset = cue->track_offset;
    return mount(disc, false);
}

}  // namespace

int disc_cue_bin_path(VnDisc* disc, const char* sheet_path, const char* name, char out[VN_CUE_PATH_SIZE]) {
    const bool absolute = is_separator(name[0]) ||
                          (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':');
    size_t folder = 0;
    if (!absolute) {
        for (size_t i = 0; sheet_path[i]; ++i) {
            if (is_separator(sheet_path[i])) folder = i + 1;
        }
    }
    const size_t name_length = std::strlen(name);
    if (folder + name_length + 1 >= VN_CUE_PATH_SIZE) return fail(disc, "CUE image path is too long");
    std::memcpy(out, sheet_path, folder);
    std::memcpy(out + folder, name, name_length + 1);
    return 1;
}

int disc_open_stream(VnDisc* disc, FILE* stream) { return disc_open_named_stream(disc, stream, "the disc image"); }

int disc_open_named_stream(VnDisc* disc, FILE* stream, const char* path) {
    disc->stream = stream;
    disc->data_path = path;
    if (!measure(stream, &disc->image_size)) return close_and_fail(disc, "Cannot measure disc image");
    // An empty file is no image of any kind, whatever its name says.
    if (disc->image_size == 0) {
        vn_disc_close(disc);
        return disc_fail_path(disc, "", path, " is empty");
    }
    char magic[sizeof kChdMagic];
    if (fseeko(stream, 0, SEEK_SET) == 0 && std::fread(magic, 1, sizeof magic, stream) == sizeof magic &&
        std::memcmp(magic, kChdMagic, sizeof magic) == 0) {
        return open_chd(disc, path);
    }
    disc->track_offset = 0;
    return mount(disc, true);
}

int vn_disc_open(VnDisc* disc, const char* path) {
    // A record opened again without a close would otherwise lose its stream.
    vn_disc_close(disc);
    reset(disc);
    if (!path) return fail(disc, "No disc image given");
    int opened = 0;
    if (is_cue_path(path)) {
        opened = open_cue(disc, path);
    } else if (FILE* stream = Disc_OpenImageFile(disc, path)) {
        opened = disc_open_named_stream(disc, stream, path);
    }
    if (opened) disc->path = path;
    return opened;
}

int disc_fail_path(VnDisc* disc, const char* before, const char* path, const char* after) {
    const size_t fixed = std::strlen(before) + std::strlen(after);
    const size_t room = sizeof disc->error - 1 > fixed ? sizeof disc->error - 1 - fixed : 0;
    // The end of the path (the file's own name) is what a reader needs most.
    return fail(disc, "%s%s%s", before, disc_printable(path, room, true).c_str(), after);
}

std::string disc_printable(std::string_view text, size_t width, bool keep_end) {
    std::string whole = Lumo_PrintablePath(text);
    if (whole.size() <= width) return whole;
    constexpr std::string_view kCut = "...";
    const size_t budget = width > kCut.size() ? width - kCut.size() : 0;
    // Whole bytes of the text are kept or dropped, so an escape is never cut.
    const size_t length = text.size();
    size_t used = 0, kept = 0;
    while (kept < length) {
        const char c = keep_end ? text[length - 1 - kept] : text[kept];
        const size_t w = Lumo_PrintablePath(std::string_view(&c, 1)).size();
        if (used + w > budget) break;
        used += w;
        ++kept;
    }
    const auto continuation = [&](size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    if (keep_end) {
        size_t from = length - kept;
        while (from < length && continuation(from)) ++from;
        return std::string(kCut) + Lumo_PrintablePath(text.substr(from));
    }
    size_t to = kept;
    while (to > 0 && continuation(to)) --to;  // text[to] is the first byte dropped
    return Lumo_PrintablePath(text.substr(0, to)) + std::string(kCut);
}

FILE* Disc_OpenImageFile(VnDisc* disc, const char* path) {
    // Opened without blocking, so that a named pipe or a device cannot hang
    // the open; the file's kind is checked on the open descriptor itself.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const char* reason = std::strerror(errno);
        char after[96];
        std::snprintf(after, sizeof after, ": %s", reason);
        disc_fail_path(disc, "", path, after);
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        disc_fail_path(disc, "", path, " is not a regular file");
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* stream = fdopen(fd, "rb");
    if (!stream) {
        const int saved = errno;
        ::close(fd);
        char after[96];
        std::snprintf(after, sizeof after, ": %s", std::strerror(saved));
        disc_fail_path(disc, "", path, after);
    }
    return stream;
}

void vn_disc_close(VnDisc* disc) {
    if (disc->chd) {
        if (disc->chd->file) chd_close(disc->chd->file);
        std::free(disc->chd->buffer);
        delete disc->chd;
        disc->chd = nullptr;
    }
    if (disc->stream) {
        std::fclose(disc->stream);
        disc->stream = nullptr;
    }
    disc->path.clear();
    disc->data_path.clear();
}

int vn_disc_find(VnDisc* disc, const char* path, VnDiscFile* file) {
    // A closed image has no root to start from.
    if (!disc->stream) return fail_shared(disc, "%s", kTextNotMounted);
    VnDiscFile current = disc->root;
    const char* p = path;
    for (;;) {
        while (is_separator(*p)) ++p;
        if (*p == '\0') break;
        const char* component = p;
        while (*p != '\0' && !is_separator(*p)) ++p;
        const size_t component_length = size_t(p - component);
        const void* semicolon = std::memchr(component, ';', component_length);
        const size_t name_length =
            semicolon ? size_t(static_cast<const char*>(semicolon) - component) : component_length;
        if (!current.directory) return fail_shared(disc, "Path crosses a regular file");
        if (name_length == 0) return 0;
        VnDiscFile child;
        if (!find_child(disc, current, component, name_length, &child)) return 0;
        current = child;
    }
    *file = current;
    return 1;
}

int vn_disc_read(VnDisc* disc, const VnDiscFile* file, uint64_t offset, void* data, uint64_t size) {
    if (offset > file->size || size > file->size - offset) return fail_shared(disc, "Read exceeds the file extent");
    uint8_t bounce[VN_DISC_PAYLOAD];
    uint8_t* out = static_cast<uint8_t*>(data);
    while (size > 0) {
        const uint32_t within = uint32_t(offset % VN_DISC_PAYLOAD);
        const uint64_t n = std::min<uint64_t>(size, VN_DISC_PAYLOAD - within);
        if (!read_payload(disc, uint64_t(file->sector) + offset / VN_DISC_PAYLOAD, bounce)) return 0;
        std::memcpy(out, bounce + within, n);
        out += n;
        offset += n;
        size -= n;
    }
    return 1;
}

int vn_disc_read_raw(VnDisc* disc, const VnDiscFile* file, uint32_t sector, void* data) {
    if (disc->sector_size != VN_DISC_RAW_SECTOR) {
        return fail_shared(disc, "Movie audio requires a raw MODE2/2352 disc image");
    }
    if (sector >= (uint64_t(file->size) + 2047) / 2048) return fail_shared(disc, "Raw sector exceeds the file extent");
    return read_image(disc, disc->track_offset + (uint64_t(file->sector) + sector) * VN_DISC_RAW_SECTOR, data,
                      VN_DISC_RAW_SECTOR);
}

int vn_disc_read_image(VnDisc* disc, uint64_t offset, void* data, uint64_t size) {
    return read_image(disc, offset, data, size);
}

FILE* Disc_Utf8File(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    // POSIX paths are bytes; UTF-8 passes through unchanged.
    return std::fopen(path, mode);
}
