// Bundles: a zip archive read from memory through minizip, or a bare
// text.bin. A member is extracted only as far as the limit: what the zip's
// header says of its size is never trusted.
#include "vn_lang/vn_lang_bundle.h"

#include <minizip/unzip.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMaxMember = 64u * 1024 * 1024;   // text.bin and pictures.bin
constexpr size_t kMaxBundle = 256u * 1024 * 1024;  // a bundle file

// The archive in memory, as minizip's file calls see it.
struct MemoryFile {
    const uint8_t* data;
    size_t size;
    // Never greater than size. MemRead and MemSeek both keep this, and MemRead's subtraction
    // relies on it.
    size_t at;
};

// The stream is the caller's own MemoryFile, passed through opaque. Nothing is allocated, so
// MemClose has nothing to release. Modes other than plain reading are refused.
voidpf MemOpen(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    auto* file = static_cast<MemoryFile*>(opaque);
    file->at = 0;
    return file;
}
// A read past the end is cut short: with 100 bytes and the position at 90, a request for 32
// returns 10.
uLong MemRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* file = static_cast<MemoryFile*>(stream);
    const size_t left = file->size - file->at;
    const size_t n = size < left ? size : left;
    std::memcpy(buf, file->data + file->at, n);
    file->at += n;
    return static_cast<uLong>(n);
}
uLong MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T MemTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->at; }
long MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<MemoryFile*>(stream);
    uint64_t base;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = file->at; break;
    case ZLIB_FILEFUNC_SEEK_END: base = file->size; break;
    default: return -1;
    }
    // Checking offset on its own first keeps base + offset from wrapping round. With size 100 and
    // position 60, an offset of 50 gives 110 and fails with the position unchanged; landing
    // exactly on the end is allowed.
    if (offset > file->size || base + offset > file->size) return -1;
    file->at = static_cast<size_t>(base + offset);
    return 0;
}
int MemClose(voidpf, voidpf) { return 0; }
int MemError(voidpf, voidpf) { return 0; }

// Missing and bad are kept apart because a bundle may leave out its pictures but may not carry
// damaged ones.
enum class Member { kMissing, kBad, kOk };

// Extracts the top-level member `name` (exact, case included) into a new
// buffer: stored or deflated, not encrypted, 1 byte to 64 MiB inflated, its
// CRC right.
Member Extract(unzFile zip, const char* name, uint8_t** out, size_t* out_size) {
    *out = nullptr;
    *out_size = 0;
    if (unzLocateFile(zip, name, 1) != UNZ_OK) return Member::kMissing;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return Member::kBad;
    // Bit 0 of the flags marks an encrypted member. Method 0 is stored, and deflate is the only
    // compression accepted.
    if ((info.flag & 1) != 0 || (info.compression_method != 0 && info.compression_method != Z_DEFLATED))
        return Member::kBad;
    if (unzOpenCurrentFile(zip) != UNZ_OK) return Member::kBad;
    // The buffer starts at 64 KiB and doubles as data arrives, so memory use follows the bytes
    // really inflated and not the size the header claims.
    size_t capacity = 64 * 1024, size = 0;
    auto* data = static_cast<uint8_t*>(std::malloc(capacity));
    bool ok = data != nullptr;
    while (ok) {
        if (size == capacity) {
            // One byte past the limit is enough to refuse the member.
            const size_t grown = capacity * 2 > kMaxMember + 1 ? kMaxMember + 1 : capacity * 2;
            // Growth stops at one byte over 64 MiB. A member of exactly 64 MiB leaves that byte
            // unused and passes, while a larger one fills it and is refused here.
            if (grown == capacity) {
                ok = false;
                break;
            }
            // Kept in a second pointer because a failed realloc leaves the old buffer allocated,
            // and it is freed below.
            auto* bigger = static_cast<uint8_t*>(std::realloc(data, grown));
            if (!bigger) {
                ok = false;
                break;
            }
            data = bigger;
            capacity = grown;
        }
        // minizip returns the count as an int, so one request is held to 256 MiB, which fits. The
        // growth limit above keeps the real requests smaller.
        const size_t want = capacity - size > 0x10000000 ? 0x10000000 : capacity - size;
        const int n = unzReadCurrentFile(zip, data + size, static_cast<unsigned>(want));
        if (n < 0) ok = false;
        // Zero is the normal end of the member and a negative value an error; both leave the loop
        // so that the member gets closed.
        if (n <= 0) break;
        size += static_cast<size_t>(n);
    }
    // Closing after the whole member checks its CRC.
    const int closed = unzCloseCurrentFile(zip);
    // One exit for every failure, an empty member included, so the buffer is freed in a single
    // place.
    if (!ok || closed != UNZ_OK || size == 0 || size > kMaxMember) {
        std::free(data);
        return Member::kBad;
    }
    *out = data;
    *out_size = size;
    return Member::kOk;
}

VnLangOpen ParseZip(VnLangPack* pack, const uint8_t* bytes, size_t size) {
    // Lives on this stack frame, which is enough because the archive is closed before the function
    // returns.
    MemoryFile file{bytes, size, 0};
    zlib_filefunc64_def calls{};
    calls.zopen64_file = MemOpen;
    calls.zread_file = MemRead;
    calls.zwrite_file = MemWrite;
    calls.ztell64_file = MemTell;
    calls.zseek64_file = MemSeek;
    calls.zclose_file = MemClose;
    calls.zerror_file = MemError;
    calls.opaque = &file;
    unzFile zip = unzOpen2_64("bundle", &calls);
    if (!zip) return VN_LANG_OPEN_BAD_ZIP;

    uint8_t* data = nullptr;
    size_t data_size = 0;
    VnLangOpen result = VN_LANG_OPEN_OK;
    // text.bin is required, so a missing one is reported just like a damaged one.
    if (Extract(zip, "text.bin", &data, &data_size) != Member::kOk) {
        result = VN_LANG_OPEN_BAD_ZIP;
    } else if (vn_lang_pack_parse(pack, data, data_size) != 0) {
        result = VN_LANG_OPEN_BAD_PACK;
    } else {
        const Member pictures = Extract(zip, "pictures.bin", &data, &data_size);
        // Missing pictures are accepted. Bad ones refuse the whole bundle, and the text already
        // parsed is freed so that the caller never gets half a pack.
        if (pictures == Member::kBad ||
            (pictures == Member::kOk && vn_lang_pictures_parse(&pack->pictures, data, data_size) != 0)) {
            vn_lang_pack_free(pack);
            result = VN_LANG_OPEN_BAD_PICTURES;
        }
    }
    unzClose(zip);
    return result;
}

}  // namespace

// PickTranslation looks these texts up for translation, so rewording one here also changes the key
// a language pack needs.
const char* vn_lang_bundle_error(int result) {
    switch (result) {
    case VN_LANG_OPEN_OK: return "ok";
    case VN_LANG_OPEN_UNREADABLE: return "the file can't be read, is empty or is too big";
    case VN_LANG_OPEN_NO_ZIP: return "this build can't open zipped translations";
    case VN_LANG_OPEN_BAD_ZIP: return "the zip is damaged or has no text.bin";
    case VN_LANG_OPEN_BAD_PACK: return "its text is damaged or in a newer format";
    case VN_LANG_OPEN_BAD_PICTURES: return "its pictures are damaged or in a newer format";
    case VN_LANG_OPEN_NOT_REGULAR: return "it is not a regular file";
    default: return "unknown error";
    }
}

VnLangOpen vn_lang_bundle_parse(VnLangPack* pack, const uint8_t* bytes, size_t size) {
    if (!pack) return VN_LANG_OPEN_UNREADABLE;
    std::memset(pack, 0, sizeof *pack);
    if (!bytes || size == 0) return VN_LANG_OPEN_UNREADABLE;
    // These four bytes open a zip's first local file header. Anything else is taken as a bare
    // text.bin.
    if (size >= 4 && std::memcmp(bytes, "PK\x03\x04", 4) == 0) return ParseZip(pack, bytes, size);
    // A bare text.bin gets the same 64 MiB limit as one inside a zip, although vn_lang_bundle_load
    // reads files of up to 256 MiB.
    if (size > kMaxMember) return VN_LANG_OPEN_UNREADABLE;
    auto* data = static_cast<uint8_t*>(std::malloc(size));
    if (!data) return VN_LANG_OPEN_UNREADABLE;
    // The parser gets its own copy, because vn_lang_bundle_load frees the file's bytes as soon as
    // this returns.
    std::memcpy(data, bytes, size);
    return vn_lang_pack_parse(pack, data, size) == 0 ? VN_LANG_OPEN_OK : VN_LANG_OPEN_BAD_PACK;
}

VnLangOpen vn_lang_bundle_load(VnLangPack* pack, const char* path) {
    if (!pack) return VN_LANG_OPEN_UNREADABLE;
    std::memset(pack, 0, sizeof *pack);
    size_t size = 0;
    int not_regular = 0;
    uint8_t* data = vn_lang_read_file(path, kMaxBundle, &size, &not_regular);
    if (!data) return not_regular ? VN_LANG_OPEN_NOT_REGULAR : VN_LANG_OPEN_UNREADABLE;
    const VnLangOpen result = vn_lang_bundle_parse(pack, data, size);
    // Freed whatever the result: zip members were extracted into buffers of their own and a bare
    // text.bin was copied.
    std::free(data);
    return result;
}
