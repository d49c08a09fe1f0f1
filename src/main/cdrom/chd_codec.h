// Private: the hunk decompressors of the CD codecs. Each CD hunk holds whole
// frames of 2352 sector bytes and 96 subcode bytes; the codecs store the
// sectors and the subcode as two separately compressed streams.
#pragma once

#include <cstdint>
#include <memory>

#include "cdrom/chd.h"

inline constexpr uint32_t kChdCdFrameBytes = 2448;
inline constexpr uint32_t kChdCdSectorBytes = 2352;
inline constexpr uint32_t kChdCdSubcodeBytes = 96;

inline constexpr uint32_t CHD_CODEC_CD_LZMA = ChdTag('c', 'd', 'l', 'z');
inline constexpr uint32_t CHD_CODEC_CD_ZLIB = ChdTag('c', 'd', 'z', 'l');
inline constexpr uint32_t CHD_CODEC_CD_FLAC = ChdTag('c', 'd', 'f', 'l');
inline constexpr uint32_t CHD_CODEC_CD_ZSTD = ChdTag('c', 'd', 'z', 's');

class ChdCodec {
public:
    virtual ~ChdCodec() = default;
    // Decompresses `src_len` bytes into exactly `dst_len` bytes (one hunk).
    virtual chd_error Decompress(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len) = 0;
};

// The decompressor of codec `tag` for hunks of `hunk_bytes` (a multiple of
// 2448); null for a codec this reader does not have.
std::unique_ptr<ChdCodec> ChdCodec_Create(uint32_t tag, uint32_t hunk_bytes);
