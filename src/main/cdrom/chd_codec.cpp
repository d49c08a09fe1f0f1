// The CD codecs of compressed disc images. cdlz, cdzl and cdzs hunks start
// with a bitmap of the frames whose sync and parity were stripped, then the
// compressed length of the sector stream (2 bytes, 3 for hunks of 64 KiB or
// more), the sector stream and the subcode stream. cdfl hunks hold a FLAC
// stream of the sectors, read as 16-bit stereo samples, then the subcode.
#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <vector>

#include "cdrom/cd_sector.h"
#include "cdrom/chd_codec.h"

namespace {

// One compressed stream that must expand to exactly the wanted size.
class Stream {
public:
    // Virtual because CdCodec destroys its streams through pointers to this base.
    virtual ~Stream() = default;
    virtual bool Decode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len) = 0;
};

// Raw deflate.
class InflateStream final : public Stream {
public:
    // The negative window size tells zlib to expect raw deflate data without a zlib header or
    // checksum.
    InflateStream() { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
    ~InflateStream() override {
        if (ok_) inflateEnd(&z_);
    }
    // The zlib state is set up once and reset for each call, which also returns total_out to 0 for
    // the length test at the end.
    bool Decode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len) override {
        if (!ok_ || inflateReset(&z_) != Z_OK) return false;
        z_.next_in = const_cast<Bytef*>(src);
        z_.avail_in = src_len;
        z_.next_out = dst;
        z_.avail_out = dst_len;
        const int r = inflate(&z_, Z_FINISH);
        // Z_OK and Z_BUF_ERROR are let through because inflate may fill the output without
        // reaching the end mark. Whether the stream was good is then decided by the output length.
        if (r != Z_STREAM_END && r != Z_OK && r != Z_BUF_ERROR) return false;
        return z_.total_out == dst_len;
    }

private:
    z_stream z_{};
    bool ok_ = false;
};

// Raw LZMA without header or end mark, with the properties the writer
// derives from the hunk size: lc 3, lp 0, pb 2 and the smallest dictionary
// of the form 2 or 3 times a power of two that holds the stream.
class LzmaStream final : public Stream {
public:
    explicit LzmaStream(uint32_t stream_bytes) {
        uint32_t dict = 1u << 26;
        // Tries sizes in rising order, 4096, 6144, 8192, 12288, 16384, 24576 and so on. For 8
        // frames, 18816 sector bytes, 16384 is too small and 24576 is taken.
        for (uint32_t i = 11; i <= 30; ++i) {
            if (stream_bytes <= (2u << i)) {
                dict = 2u << i;
                break;
            }
            if (stream_bytes <= (3u << i)) {
                dict = 3u << i;
                break;
            }
        }
        if (dict > (1u << 26)) dict = 1u << 26;
        // Fills in the remaining encoder and match settings; the fields that matter to the raw
        // stream are overwritten below.
        lzma_lzma_preset(&options_, 9);
        options_.dict_size = dict;
        options_.lc = 3;
        options_.lp = 0;
        options_.pb = 2;
    }
    ~LzmaStream() override { lzma_end(&strm_); }
    bool Decode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len) override {
        const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options_}, {LZMA_VLI_UNKNOWN, nullptr}};
        // A raw stream carries no properties of its own, so the decoder is set up again from
        // `options_` for each hunk. The same `strm_` is used each time and released only in the
        // destructor.
        if (lzma_raw_decoder(&strm_, filters) != LZMA_OK) return false;
        strm_.next_in = src;
        strm_.avail_in = src_len;
        strm_.next_out = dst;
        strm_.avail_out = dst_len;
        // Without an end mark the stream ends where the output is full.
        const lzma_ret r = lzma_code(&strm_, LZMA_RUN);
        if (r != LZMA_OK && r != LZMA_STREAM_END) return false;
        // A stream that ran out early leaves room in the output and fails here.
        return strm_.avail_out == 0;
    }

private:
    lzma_stream strm_ = LZMA_STREAM_INIT;
    lzma_options_lzma options_{};
};

class ZstdStream final : public Stream {
public:
    ZstdStream() : dctx_(ZSTD_createDCtx()) {}
    ~ZstdStream() override { ZSTD_freeDCtx(dctx_); }
    bool Decode(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len) override {
        if (!dctx_) return false;
        // The context is kept between hunks to spare its allocation. The result is the number of
        // bytes written or an error code, so both tests are needed.
        const size_t n = ZSTD_decompressDCtx(dctx_, dst, dst_len, src, src_len);
        return !ZSTD_isError(n) && n == dst_len;
    }

private:
    ZSTD_DCtx* dctx_;
};

// Sectors as big-endian 16-bit stereo samples at 44.1 kHz. The stream has no
// header of its own: the reader puts a STREAMINFO block in front of it with
// the block size the writer used. Besides the samples it reports how many
// stream bytes the frames took, since the subcode follows them.
class FlacStream {
public:
    FlacStream() : dec_(FLAC__stream_decoder_new()) {}
    ~FlacStream() {
        if (dec_) FLAC__stream_decoder_delete(dec_);
    }
    // Feeds libFLAC the made-up header followed by `src` and collects samples through the
    // callbacks until `dst_len` bytes are written. `*consumed` is set only on success and is at
    // most `src_len`. The members set here are the callbacks' whole state, so one object decodes
    // one stream at a time.
    bool Decode(const uint8_t* src, uint32_t src_len, uint32_t block_size, uint8_t* dst, uint32_t dst_len,
                uint32_t* consumed) {
        // One stereo sample of two 16-bit values takes 4 bytes.
        if (!dec_ || dst_len % 4 != 0) return false;
        MakeHeader(block_size);
        src_ = src;
        src_len_ = src_len;
        pos_ = 0;
        out_ = dst;
        out_frames_ = dst_len / 4;
        done_frames_ = 0;
        failed_ = false;
        if (FLAC__stream_decoder_init_stream(dec_, &ReadCb, nullptr, &TellCb, nullptr, &EofCb, &WriteCb, nullptr,
                                             &ErrorCb, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
            return false;
        }
        bool ok = FLAC__stream_decoder_process_until_end_of_metadata(dec_);
        // Stops by the sample count and not at the end of the input, because the subcode bytes
        // after the last frame are not FLAC data.
        while (ok && !failed_ && done_frames_ < out_frames_) {
            if (!FLAC__stream_decoder_process_single(dec_)) ok = false;
            const auto st = FLAC__stream_decoder_get_state(dec_);
            if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED) break;
        }
        FLAC__uint64 at = 0;
        // The decode position excludes bytes libFLAC has fetched but not yet used. It counts the
        // made-up header too, so those 42 bytes are taken off to get a length within `src`.
        ok = ok && !failed_ && done_frames_ == out_frames_ && FLAC__stream_decoder_get_decode_position(dec_, &at) &&
             at >= sizeof header_ && at - sizeof header_ <= src_len;
        if (ok) *consumed = uint32_t(at - sizeof header_);
        // Returns the decoder to its uninitialised state, which the next call's init requires.
        FLAC__stream_decoder_finish(dec_);
        return ok;
    }

private:
    void MakeHeader(uint32_t block_size) {
        uint8_t* h = header_;
        std::memcpy(h, "fLaC", 4);
        h[4] = 0x80;  // last metadata block, type STREAMINFO
        h[5] = 0;
        h[6] = 0;
        h[7] = 34;
        // Minimum and maximum block size are the same, which declares a fixed block size. The
        // caller keeps the value at or below 2352, so 16 bits hold it.
        h[8] = uint8_t(block_size >> 8);
        h[9] = uint8_t(block_size);
        h[10] = uint8_t(block_size >> 8);
        h[11] = uint8_t(block_size);
        std::memset(h + 12, 0, 6);  // frame sizes unknown
        // 20 bits sample rate, 3 bits channels - 1, 5 bits bits - 1, 36 bits
        // of sample count (unknown: 0).
        const uint64_t v = (uint64_t(44100) << 44) | (uint64_t(1) << 41) | (uint64_t(15) << 36);
        // For these constants the eight bytes come out as 0A C4 42 F0 00 00 00 00.
        for (int i = 0; i < 8; ++i) h[18 + i] = uint8_t(v >> (56 - 8 * i));
        std::memset(h + 26, 0, 16);  // no MD5
    }

    // Presents `header_` and `src_` as one continuous input, with `pos_` running across both.
    // Header bytes go out singly and the rest in one copy. Returning no bytes signals the end of
    // the stream.
    static FLAC__StreamDecoderReadStatus ReadCb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                void* self) {
        auto* s = static_cast<FlacStream*>(self);
        const uint64_t total = sizeof s->header_ + uint64_t(s->src_len_);
        size_t n = 0;
        while (n < *bytes && s->pos_ < total) {
            if (s->pos_ < sizeof s->header_) {
                buffer[n++] = s->header_[s->pos_++];
            } else {
                const uint64_t from = s->pos_ - sizeof s->header_;
                const size_t take = size_t(std::min<uint64_t>(*bytes - n, s->src_len_ - from));
                std::memcpy(buffer + n, s->src_ + from, take);
                n += take;
                s->pos_ += take;
            }
        }
        *bytes = n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    // Reports the bytes handed out so far. libFLAC needs this callback to work out the decode
    // position that Decode asks for.
    static FLAC__StreamDecoderTellStatus TellCb(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self) {
        *offset = static_cast<FlacStream*>(self)->pos_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__bool EofCb(const FLAC__StreamDecoder*, void* self) {
        auto* s = static_cast<FlacStream*>(self);
        return s->pos_ >= sizeof s->header_ + uint64_t(s->src_len_);
    }
    // Writes one decoded block as interleaved big-endian left and right samples, appended after
    // the blocks before it.
    static FLAC__StreamDecoderWriteStatus WriteCb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* self) {
        auto* s = static_cast<FlacStream*>(self);
        const uint32_t n = frame->header.blocksize;
        // A block may not run past the wanted output; `done_frames_` never exceeds `out_frames_`,
        // so the subtraction cannot wrap.
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 || n > s->out_frames_ - s->done_frames_) {
            s->failed_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        uint8_t* o = s->out_ + size_t(s->done_frames_) * 4;
        for (uint32_t i = 0; i < n; ++i) {
            // The cast keeps the low 16 bits of a negative sample: -2 is stored as FF FE.
            const uint32_t l = uint32_t(buffer[0][i]);
            const uint32_t r = uint32_t(buffer[1][i]);
            o[0] = uint8_t(l >> 8);
            o[1] = uint8_t(l);
            o[2] = uint8_t(r >> 8);
            o[3] = uint8_t(r);
            o += 4;
        }
        s->done_frames_ += n;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // libFLAC reports damage here and may then look for the next frame by itself, so the flag is
    // what makes Decode fail.
    static void ErrorCb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self) {
        static_cast<FlacStream*>(self)->failed_ = true;
    }

    FLAC__StreamDecoder* dec_;
    // 4 bytes of marker, 4 of block header and 34 of STREAMINFO.
    uint8_t header_[42] = {};
    const uint8_t* src_ = nullptr;
    uint32_t src_len_ = 0;
    uint64_t pos_ = 0;
    uint8_t* out_ = nullptr;
    uint32_t out_frames_ = 0;
    uint32_t done_frames_ = 0;
    bool failed_ = false;
};

// Lays the separately decoded sectors and subcode of `frames` frames out as
// whole 2448-byte frames.
void Interleave(const uint8_t* sectors, const uint8_t* subcode, uint32_t frames, uint8_t* dst) {
    for (uint32_t f = 0; f < frames; ++f) {
        std::memcpy(dst + size_t(f) * kChdCdFrameBytes, sectors + size_t(f) * kChdCdSectorBytes, kChdCdSectorBytes);
        std::memcpy(dst + size_t(f) * kChdCdFrameBytes + kChdCdSectorBytes, subcode + size_t(f) * kChdCdSubcodeBytes,
                    kChdCdSubcodeBytes);
    }
}

class CdCodec final : public ChdCodec {
public:
    CdCodec(std::unique_ptr<Stream> base, std::unique_ptr<Stream> subcode, uint32_t hunk_bytes)
        : base_(std::move(base)), subcode_(std::move(subcode)), buffer_(hunk_bytes) {}

    // Decodes both streams into `buffer_`, then weaves them into `dst`. With 8 frames (19584
    // bytes) the bitmap takes 1 byte and the length 2, so the sector stream starts at byte 3 of
    // `src`.
    chd_error Decompress(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len) override {
        const uint32_t frames = dst_len / kChdCdFrameBytes;
        if (dst_len % kChdCdFrameBytes != 0 || dst_len > buffer_.size()) return CHDERR_INVALID_PARAMETER;
        const uint32_t ecc_bytes = (frames + 7) / 8;
        // 26 frames are 63648 bytes and use 2 length bytes; 27 frames are 66096 and use 3.
        const uint32_t len_bytes = dst_len < 65536 ? 2 : 3;
        const uint32_t header = ecc_bytes + len_bytes;
        // Covers the bitmap and length bytes read below and keeps `src_len - header` from
        // wrapping.
        if (src_len < header) return CHDERR_DECOMPRESSION_ERROR;
        uint32_t base_len = uint32_t(src[ecc_bytes]) << 8 | src[ecc_bytes + 1];
        if (len_bytes == 3) base_len = base_len << 8 | src[ecc_bytes + 2];
        if (base_len > src_len - header) return CHDERR_DECOMPRESSION_ERROR;
        uint8_t* sectors = buffer_.data();
        // The two parts fill the buffer exactly, since 2352 and 96 add up to the 2448 bytes of a
        // frame.
        uint8_t* subcode = sectors + size_t(frames) * kChdCdSectorBytes;
        // Only the sector stream has a stored length; the subcode stream gets whatever follows it.
        if (!base_->Decode(src + header, base_len, sectors, frames * kChdCdSectorBytes) ||
            !subcode_->Decode(src + header + base_len, src_len - header - base_len, subcode,
                              frames * kChdCdSubcodeBytes)) {
            return CHDERR_DECOMPRESSION_ERROR;
        }
        Interleave(sectors, subcode, frames, dst);
        for (uint32_t f = 0; f < frames; ++f) {
            // Bits count from the lowest, so frame 9 is bit 1 of byte 1. The repair runs on `dst`
            // after the interleaving, when the frame's sector bytes are in place.
            if (src[f / 8] & (1u << (f % 8))) CdSector_RestoreSyncAndEcc(dst + size_t(f) * kChdCdFrameBytes);
        }
        return CHDERR_NONE;
    }

private:
    std::unique_ptr<Stream> base_;
    std::unique_ptr<Stream> subcode_;
    std::vector<uint8_t> buffer_;
};

class CdFlacCodec final : public ChdCodec {
public:
    explicit CdFlacCodec(uint32_t hunk_bytes) : buffer_(hunk_bytes) {}

    // Has no bitmap or length field: the subcode starts where the FLAC decoder stopped. For 8
    // frames the block size begins at 18816 / 4 = 4704 samples and is halved once to 2352.
    chd_error Decompress(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_len) override {
        const uint32_t frames = dst_len / kChdCdFrameBytes;
        if (dst_len % kChdCdFrameBytes != 0 || dst_len > buffer_.size()) return CHDERR_INVALID_PARAMETER;
        // The writer's block size: a quarter of the sector bytes (one sample
        // is 4 bytes), halved until it is at most 2352 samples.
        uint32_t block = frames * kChdCdSectorBytes / 4;
        while (block > kChdCdSectorBytes) block /= 2;
        uint8_t* sectors = buffer_.data();
        uint8_t* subcode = sectors + size_t(frames) * kChdCdSectorBytes;
        uint32_t used = 0;
        // The sectors must be decoded first, because `used` tells where the subcode begins. Decode
        // keeps it within `src_len`, so the remaining length cannot wrap.
        if (!flac_.Decode(src, src_len, block, sectors, frames * kChdCdSectorBytes, &used) ||
            !subcode_.Decode(src + used, src_len - used, subcode, frames * kChdCdSubcodeBytes)) {
            return CHDERR_DECOMPRESSION_ERROR;
        }
        Interleave(sectors, subcode, frames, dst);
        return CHDERR_NONE;
    }

private:
    FlacStream flac_;
    InflateStream subcode_;
    std::vector<uint8_t> buffer_;
};

}  // namespace

// Each call gives a codec with its own decoder state and a buffer for one hunk, reused from call
// to call, so one instance must not decompress two hunks at once.
std::unique_ptr<ChdCodec> ChdCodec_Create(uint32_t tag, uint32_t hunk_bytes) {
    if (hunk_bytes == 0 || hunk_bytes % kChdCdFrameBytes != 0) return nullptr;
    // The LZMA dictionary depends on the sector bytes alone: a 19584-byte hunk gives 18816,
    // without its 768 subcode bytes.
    const uint32_t sector_bytes = hunk_bytes / kChdCdFrameBytes * kChdCdSectorBytes;
    switch (tag) {
    case CHD_CODEC_CD_LZMA:
        // The subcode of LZMA hunks is deflated, so only the sector stream uses LZMA; Zstandard
        // hunks use their own method for both.
        return std::make_unique<CdCodec>(std::make_unique<LzmaStream>(sector_bytes), std::make_unique<InflateStream>(),
                                         hunk_bytes);
    case CHD_CODEC_CD_ZLIB:
        return std::make_unique<CdCodec>(std::make_unique<InflateStream>(), std::make_unique<InflateStream>(),
                                         hunk_bytes);
    case CHD_CODEC_CD_ZSTD:
        return std::make_unique<CdCodec>(std::make_unique<ZstdStream>(), std::make_unique<ZstdStream>(), hunk_bytes);
    case CHD_CODEC_CD_FLAC:
        return std::make_unique<CdFlacCodec>(hunk_bytes);
    default:
        return nullptr;
    }
}
