// A language pack's bundle file (".vnlang"): a zip archive holding "text.bin"
// and, optionally, "pictures.bin", or a bare text.bin.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vn_lang/vn_lang_pack.h"

enum VnLangOpen {
    VN_LANG_OPEN_OK = 0,
    VN_LANG_OPEN_UNREADABLE = 1,
    VN_LANG_OPEN_NO_ZIP = 2,  // never returned: zips are always supported
    VN_LANG_OPEN_BAD_ZIP = 3,
    VN_LANG_OPEN_BAD_PACK = 4,
    VN_LANG_OPEN_BAD_PICTURES = 5,
    VN_LANG_OPEN_NOT_REGULAR = 6,  // a named pipe, a device or a socket
};

const char* vn_lang_bundle_error(int result);
// Reads the whole file (1 byte to 256 MiB) and parses it.
VnLangOpen vn_lang_bundle_load(VnLangPack* pack, const char* path);
// Zeroes the pack first; the caller keeps its bytes.
VnLangOpen vn_lang_bundle_parse(VnLangPack* pack, const uint8_t* bytes, size_t size);
