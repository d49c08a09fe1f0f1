/*
 * Builds a compressed CD image in memory and writes it to disk in one go. The path runs from
 * 2448-byte frames through zero padding and a split into hunks to the hunk loop, which refers back
 * to an earlier hunk, compresses or stores plainly, and notes an entry for the map. The file grows
 * in the order header space, metadata, hunks, map, and the header is filled in last because it
 * needs the map's offset and the checksums. The compressors share one convention: an empty result
 * makes the caller store the hunk uncompressed.
 */
#include "chd_writer.h"

#include <FLAC/stream_encoder.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string_view>

#include "cdrom/cd_sector.h"
#include "cdrom/chd_map.h"
#include "chd_test_support.h"

namespace chdtest {

namespace {

// A frame is a sector followed by its subcode: 2352 + 96 = 2448 bytes.
constexpr uint32_t kFrame = 2448;
constexpr uint32_t kSector = 2352;
constexpr uint32_t kSubcode = 96;

// Incremental SHA-1: Update gathers input into 64-byte blocks and Block folds each full one into
// h_. Final pads through Update itself, so it changes the state and an object serves for one
// message only.
class Sha1State {
public:
    void Update(const uint8_t* p, size_t n) {
        total_ += n;
        while (n > 0) {
            const size_t take = std::min(n, size_t(64) - fill_);
            std::memcpy(block_ + fill_, p, take);
            fill_ += take;
            p += take;
            n -= take;
            if (fill_ == 64) {
                Block();
                fill_ = 0;
            }
        }
    }
    void Final(uint8_t out[20]) {
        // Taken before the padding, since the Update calls below also add to total_.
        const uint64_t bits = total_ * 8;
        const uint8_t one = 0x80;
        Update(&one, 1);
        // Zeros run up to byte 56 so that the 8 length bytes end the block exactly. A 3-byte
        // message gets 0x80 and 52 zeros; a 60-byte one has fill_ at 61 after the 0x80, so the
        // zeros finish that block and fill 56 bytes of another.
        const uint8_t zero = 0;
        while (fill_ != 56) Update(&zero, 1);
        uint8_t len[8];
        for (int i = 0; i < 8; ++i) len[i] = uint8_t(bits >> (56 - 8 * i));
        Update(len, 8);
        for (int i = 0; i < 5; ++i) {
            for (int k = 0; k < 4; ++k) out[i * 4 + k] = uint8_t(h_[i] >> (24 - 8 * k));
        }
    }

private:
    // Holds for shifts of 1 to 31; a shift of 0 would shift right by the full 32 bits, which is
    // undefined.
    static uint32_t Rol(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }
    // Reads a full block_ and leaves fill_ alone; Update resets it afterwards.
    void Block() {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            w[i] = uint32_t(block_[i * 4]) << 24 | uint32_t(block_[i * 4 + 1]) << 16 | uint32_t(block_[i * 4 + 2]) << 8 |
                   block_[i * 4 + 3];
        }
        for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t t = Rol(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = Rol(b, 30);
            b = a;
            a = t;
        }
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
    }

    uint32_t h_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint8_t block_[64] = {};
    size_t fill_ = 0;
    uint64_t total_ = 0;
};

// Packs bit fields with the highest bit first, across byte borders. Unused low bits of the last
// byte stay zero. Write(4, 4) twice gives the single byte 0x44, and a width of 0 writes nothing,
// which the map relies on when a field is not needed.
class BitWriter {
public:
    void Write(uint32_t value, uint32_t bits) {
        for (uint32_t i = bits; i-- > 0;) {
            if (count_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
            ++count_;
        }
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t count_ = 0;
};

// Stores the low `bytes` bytes of `value`, highest first, and drops what lies above them. The
// vector is not grown, so the range must already exist.
void PutBe(std::vector<uint8_t>& v, size_t at, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) v[at + size_t(i)] = uint8_t(value);
}
void PutBe(uint8_t* p, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) p[i] = uint8_t(value);
}

// The bits needed to hold `max_value`: 0 gives 0, 255 gives 8, 256 gives 9. The limit of 64 keeps
// the shift below the type's width.
uint32_t BitsFor(uint64_t max_value) {
    uint32_t bits = 0;
    while (bits < 64 && (max_value >> bits) != 0) ++bits;
    return bits;
}

// Raw deflate data: the negative window size leaves out the zlib header and trailer. The output
// buffer has the size deflateBound gives for this stream's settings, so one call with Z_FINISH can
// complete the stream.
std::vector<uint8_t> Deflate(const uint8_t* data, size_t size) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, uLong(size)));
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Gives an empty vector when zstd reports an error, which CompressHunk treats as a hunk that
// cannot be compressed.
std::vector<uint8_t> Zstd(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(ZSTD_compressBound(size));
    const size_t n = ZSTD_compress(out.data(), out.size(), data, size, 9);
    out.resize(ZSTD_isError(n) ? 0 : n);
    return out;
}

// The sectors as 16-bit big-endian stereo samples, FLAC frames only (the
// reader supplies the stream header), then the deflated subcode.
std::vector<uint8_t> CompressFlacHunk(const uint8_t* hunk, uint32_t frames) {
    const uint32_t hunk_bytes = frames * kFrame;
    std::vector<int32_t> samples(size_t(frames) * kSector / 2);
    std::vector<uint8_t> subcode(size_t(frames) * kSubcode);
    for (uint32_t f = 0; f < frames; ++f) {
        const uint8_t* src = hunk + size_t(f) * kFrame;
        for (uint32_t i = 0; i < kSector / 2; ++i) {
            // Going through int16_t extends the sign: bytes FF FE become -2, not 65534.
            samples[size_t(f) * kSector / 2 + i] = int16_t(uint16_t(src[2 * i] << 8 | src[2 * i + 1]));
        }
        std::memcpy(subcode.data() + size_t(f) * kSubcode, src + kSector, kSubcode);
    }
    // Stereo samples per FLAC block: the hunk's count, halved until it is at most 2352. For 8
    // frames, 8 * 2352 / 4 = 4704 becomes 2352; for 20 frames, 11760 becomes 1470 after three
    // halvings.
    uint32_t block = frames * kSector / 4;
    while (block > kSector) block /= 2;
    struct Sink {
        static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                    size_t bytes, uint32_t samples, uint32_t, void* self) {
            // Frames only: the stream marker and STREAMINFO carry no samples.
            if (samples != 0) {
                auto* out = static_cast<std::vector<uint8_t>*>(self);
                out->insert(out->end(), buffer, buffer + bytes);
            }
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        }
    };
    std::vector<uint8_t> out;
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    bool ok = enc && FLAC__stream_encoder_set_channels(enc, 2) && FLAC__stream_encoder_set_bits_per_sample(enc, 16) &&
              FLAC__stream_encoder_set_sample_rate(enc, 44100) && FLAC__stream_encoder_set_blocksize(enc, block) &&
              FLAC__stream_encoder_set_compression_level(enc, 8) &&
              FLAC__stream_encoder_init_stream(enc, &Sink::Write, nullptr, nullptr, nullptr, &out) ==
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_encoder_process_interleaved(enc, samples.data(), frames * kSector / 4);
    if (enc) {
        // Finishing flushes the last block into `out`, so the subcode may only be appended after
        // it. The call stands before `&& ok` so that it runs even after an earlier failure.
        ok = FLAC__stream_encoder_finish(enc) && ok;
        FLAC__stream_encoder_delete(enc);
    }
    if (!ok) return {};
    const std::vector<uint8_t> sub = Deflate(subcode.data(), subcode.size());
    out.insert(out.end(), sub.begin(), sub.end());
    if (out.size() >= hunk_bytes) return {};
    return out;
}

// One CD hunk in the codec's framing; empty when it does not shrink.
std::vector<uint8_t> CompressHunk(const uint8_t* hunk, uint32_t frames, const ChdWriterOptions& o) {
    if (o.codec == WriterCodec::kCdFlac) return CompressFlacHunk(hunk, frames);
    const uint32_t hunk_bytes = frames * kFrame;
    // The hunk starts with one bit per frame for stripped sectors, then the packed sectors' size
    // in 2 or 3 bytes. With 8 frames that is 1 + 2 bytes; from 27 frames on (66096 bytes) the size
    // takes 3.
    const uint32_t ecc_bytes = (frames + 7) / 8;
    const uint32_t len_bytes = hunk_bytes < 65536 ? 2 : 3;
    std::vector<uint8_t> sectors(size_t(frames) * kSector), subcode(size_t(frames) * kSubcode);
    std::vector<uint8_t> out(ecc_bytes + len_bytes, 0);
    for (uint32_t f = 0; f < frames; ++f) {
        const uint8_t* src = hunk + size_t(f) * kFrame;
        uint8_t* s = sectors.data() + size_t(f) * kSector;
        // Sectors and subcode are gathered apart because each is compressed as a stream of its
        // own.
        std::memcpy(s, src, kSector);
        std::memcpy(subcode.data() + size_t(f) * kSubcode, src + kSector, kSubcode);
        if (!o.strip_ecc) continue;
        // Strip only what the reader regenerates bit for bit.
        if (!RestoresAfterStripping(s)) continue;
        // The lowest bit stands for the first frame: frame 9 sets 0x02 in byte 1. The bit must be
        // set exactly for the sectors that are stripped, since it tells the reader which ones to
        // rebuild.
        out[f / 8] |= uint8_t(1u << (f % 8));
        StripSyncAndEcc(s);
    }
    const bool zstd = o.codec == WriterCodec::kCdZstd;
    const std::vector<uint8_t> base = zstd ? Zstd(sectors.data(), sectors.size()) : Deflate(sectors.data(), sectors.size());
    const std::vector<uint8_t> sub = zstd ? Zstd(subcode.data(), subcode.size()) : Deflate(subcode.data(), subcode.size());
    // The size must fit its field, as it marks where the subcode stream begins.
    if (base.empty() || sub.empty() || base.size() >= (size_t(1) << (8 * len_bytes))) return {};
    PutBe(out.data() + ecc_bytes, base.size(), int(len_bytes));
    out.insert(out.end(), base.begin(), base.end());
    out.insert(out.end(), sub.begin(), sub.end());
    if (out.size() >= hunk_bytes) return {};
    return out;
}

}  // namespace

void Sha1(const void* data, size_t size, uint8_t out[20]) {
    Sha1State s;
    s.Update(static_cast<const uint8_t*>(data), size);
    s.Final(out);
}

std::vector<uint8_t> FramesOfBin(const std::vector<uint8_t>& bin) {
    // Bytes after the last whole sector are dropped.
    const size_t n = bin.size() / kSector;
    std::vector<uint8_t> frames(n * kFrame, 0);
    for (size_t i = 0; i < n; ++i) std::memcpy(frames.data() + i * kFrame, bin.data() + i * kSector, kSector);
    return frames;
}

bool WriteCdChd(const std::string& path, const std::vector<uint8_t>& frames_in, const ChdWriterOptions& o) {
    // Partial frames cannot be laid out, and a hunk of 0 frames would lead to a division by zero
    // below.
    if (frames_in.size() % kFrame != 0 || o.hunk_frames == 0) return false;
    const uint32_t track_frames = uint32_t(frames_in.size() / kFrame);
    // 5 frames become 8. The track description still gives the unpadded count.
    const uint32_t padded_frames = (track_frames + 3) / 4 * 4;
    const uint32_t hunk_bytes = o.hunk_frames * kFrame;
    const uint64_t logical = uint64_t(padded_frames) * kFrame;
    // Rounds up, so the last hunk may reach past the logical size: 12 padded frames in hunks of 8
    // need 2 hunks, the last 4 frames being zero fill.
    const uint32_t hunks = uint32_t((logical + hunk_bytes - 1) / hunk_bytes);
    std::vector<uint8_t> data(size_t(hunks) * hunk_bytes, 0);
    std::copy(frames_in.begin(), frames_in.end(), data.begin());

    // Metadata: one CHT2 entry (text with its NUL), checksummed.
    char text[160];
    // The added 1 counts the NUL, which is stored and checksummed with the text.
    const int text_len =
        std::snprintf(text, sizeof text,
                      "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:%u PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0",
                      track_frames) + 1;
    const uint8_t meta_flags = 0x01;

    // The first 124 bytes are kept for the header, written at the end.
    std::vector<uint8_t> file(124, 0);
    const uint64_t meta_offset = file.size();
    file.resize(file.size() + 16 + size_t(text_len), 0);
    PutBe(file, meta_offset, CDROM_TRACK_METADATA2_TAG, 4);
    // One byte of flags, then the text's length in the lower three bytes.
    PutBe(file, meta_offset + 4, uint64_t(meta_flags) << 24 | uint32_t(text_len), 4);
    // The offset of the next metadata entry; 0 ends the list.
    PutBe(file, meta_offset + 8, 0, 8);
    std::memcpy(file.data() + meta_offset + 16, text, size_t(text_len));

    // Hunks, in order; a hunk equal to an earlier one refers to the first.
    struct Entry {
        uint8_t type;  // plain type
        uint8_t symbol;  // as coded
        uint32_t length;
        uint64_t offset;
        uint16_t crc;
    };
    std::vector<Entry> entries;
    // Maps a hunk's content to the index of its first occurrence. The keys are views into `data`,
    // so `data` must not be resized or changed while the map is in use. Whole contents are
    // compared, so no checksum collision can merge different hunks.
    std::map<std::string_view, uint32_t> first_of;
    const uint64_t first_offset = file.size();
    // The target of the latest self reference, 0 at the start; the short symbols below are
    // relative to it.
    uint64_t last_self = 0;
    for (uint32_t h = 0; h < hunks; ++h) {
        const uint8_t* hunk = data.data() + size_t(h) * hunk_bytes;
        const std::string_view key(reinterpret_cast<const char*>(hunk), hunk_bytes);
        Entry e{};
        e.crc = Chd_Crc16(hunk, hunk_bytes);
        auto it = o.dedupe ? first_of.find(key) : first_of.end();
        if (it != first_of.end() && o.repeats_in_parent) {
            e.type = CHD_HUNK_PARENT;
            e.symbol = CHD_HUNK_PARENT_SELF;
            // Counted in frames, not hunks or bytes: hunk 3 with 8 frames to a hunk gives 24. The
            // symbol implies this position, so no field is written for it.
            e.offset = uint64_t(h) * o.hunk_frames;
            e.crc = 0;
        } else if (it != first_of.end()) {
            e.type = CHD_HUNK_SELF;
            e.offset = it->second;
            e.crc = 0;
            // Two short symbols save the offset field when the target equals the previous one or
            // follows it. Targets 0, 1, 1, 5 are coded as SELF_0, SELF_1, SELF_0 and a full SELF
            // with offset 5. `type` stays CHD_HUNK_SELF in each case, as the map's checksum needs
            // the plain type.
            e.symbol = e.offset == last_self ? CHD_HUNK_SELF_0
                       : e.offset == last_self + 1 ? CHD_HUNK_SELF_1
                                                   : CHD_HUNK_SELF;
            last_self = e.offset;
        } else {
            // Only first occurrences are entered, so a self reference leads to a hunk with data
            // and never to another reference.
            first_of.emplace(key, h);
            std::vector<uint8_t> packed = CompressHunk(hunk, o.hunk_frames, o);
            // Hunk data must follow without gaps: the coded map holds no offsets for it, only the
            // start of the first hunk and the lengths to add up.
            e.offset = file.size();
            if (packed.empty()) {
                e.type = e.symbol = CHD_HUNK_NONE;
                e.length = hunk_bytes;
                file.insert(file.end(), hunk, hunk + hunk_bytes);
            } else {
                // Type 0 means the first codec named in the header.
                e.type = e.symbol = 0;
                e.length = uint32_t(packed.size());
                file.insert(file.end(), packed.begin(), packed.end());
            }
        }
        entries.push_back(e);
    }

    // The map: a fixed code of 4 bits for each of the 16 symbols (a complete
    // canonical code), the coded types with run lengths, then the fields.
    uint32_t max_length = 0;
    uint64_t max_self = 0;
    for (const Entry& e : entries) {
        // Only compressed hunks write their length; that of a stored hunk is the hunk size. With
        // no compressed hunk the field is 0 bits wide.
        if (e.type == 0) max_length = std::max(max_length, e.length);
        // Tests the symbol, not the type, because the short forms write no offset.
        if (e.symbol == CHD_HUNK_SELF) max_self = std::max(max_self, e.offset);
    }
    const uint32_t length_bits = BitsFor(max_length);
    const uint32_t self_bits = BitsFor(max_self);
    BitWriter bits;
    // As the code lengths are equal, the canonical code of a symbol is its own value, so the
    // symbols and run counts below go out as plain 4-bit numbers.
    for (uint32_t s = 0; s < 16; ++s) bits.Write(4, 4);
    // Runs repeat the symbol before them, and this one is taken to be 0 at the start. An image
    // that begins with three or more compressed hunks can thus open with a run.
    uint8_t last = 0;
    for (size_t i = 0; i < entries.size();) {
        size_t run = 0;
        while (i + run < entries.size() && entries[i + run].symbol == last && run < 274) ++run;
        // A long run covers 19 to 274 entries, its count less 19 in two 4-bit halves: 50 entries
        // give 31, written as 1 and 15. A short run covers 3 to 18, with the count less 3 in one.
        // Below 3 a run saves nothing, so the symbol itself is written.
        if (run >= 19) {
            const uint32_t n = uint32_t(run - 19);
            bits.Write(CHD_HUNK_RLE_LARGE, 4);
            bits.Write(n >> 4, 4);
            bits.Write(n & 15, 4);
            i += run;
        } else if (run >= 3) {
            bits.Write(CHD_HUNK_RLE_SMALL, 4);
            bits.Write(uint32_t(run - 3), 4);
            i += run;
        } else {
            last = entries[i].symbol;
            bits.Write(last, 4);
            ++i;
        }
    }
    // The checksum covers the map as the reader rebuilds it, in 12-byte entries of plain type,
    // length, offset and CRC, and not the packed bits. The value is carried from entry to entry.
    uint16_t map_crc = 0xFFFF;
    for (const Entry& e : entries) {
        // The fields come after the complete list of symbols, in hunk order. Their order and
        // widths must match what the symbol implies, or later fields would be read from the wrong
        // bits.
        switch (e.symbol) {
        case 0:
            bits.Write(e.length, length_bits);
            bits.Write(e.crc, 16);
            break;
        case CHD_HUNK_NONE:
            bits.Write(e.crc, 16);
            break;
        case CHD_HUNK_SELF:
            bits.Write(uint32_t(e.offset), self_bits);
            break;
        default:
            break;
        }
        uint8_t raw[12];
        raw[0] = e.type;
        PutBe(raw + 1, e.length, 3);
        PutBe(raw + 4, e.offset, 6);
        PutBe(raw + 10, e.crc, 2);
        map_crc = Chd_Crc16(raw, sizeof raw, map_crc);
    }
    const uint64_t map_offset = file.size();
    // The map's own 16-byte header: packed size, offset of the first hunk, checksum, and the field
    // widths needed to unpack the bits.
    file.resize(file.size() + 16, 0);
    PutBe(file, map_offset, bits.bytes().size(), 4);
    PutBe(file, map_offset + 4, first_offset, 6);
    PutBe(file, map_offset + 10, map_crc, 2);
    file[map_offset + 12] = uint8_t(length_bits);
    file[map_offset + 13] = uint8_t(self_bits);
    // The width of parent offsets is 0, since parent references here use only the symbol without a
    // field.
    file[map_offset + 14] = 0;
    file.insert(file.end(), bits.bytes().begin(), bits.bytes().end());

    // Header, with the data checksum and the overall one (data checksum,
    // then tag and checksum of each checksummed metadata entry).
    uint8_t raw_sha1[20], meta_sha1[20], sha1[20];
    // Covers the logical size only, without the zero fill that completes the last hunk.
    Sha1(data.data(), size_t(logical), raw_sha1);
    Sha1(text, size_t(text_len), meta_sha1);
    uint8_t overall[20 + 24];
    std::memcpy(overall, raw_sha1, 20);
    PutBe(overall + 20, CDROM_TRACK_METADATA2_TAG, 4);
    std::memcpy(overall + 24, meta_sha1, 20);
    Sha1(overall, sizeof overall, sha1);

    std::memcpy(file.data(), "MComprHD", 8);
    PutBe(file, 8, 124, 4);
    PutBe(file, 12, 5, 4);
    // Goes into the first codec slot, the one that type 0 in the map refers to; the following
    // slots stay zero.
    const uint32_t tag = o.codec == WriterCodec::kCdZstd   ? ChdTag('c', 'd', 'z', 's')
                         : o.codec == WriterCodec::kCdFlac ? ChdTag('c', 'd', 'f', 'l')
                                                           : ChdTag('c', 'd', 'z', 'l');
    PutBe(file, 16, tag, 4);
    PutBe(file, 32, logical, 8);
    PutBe(file, 40, map_offset, 8);
    PutBe(file, 48, meta_offset, 8);
    PutBe(file, 56, hunk_bytes, 4);
    PutBe(file, 60, kFrame, 4);
    std::memcpy(file.data() + 64, raw_sha1, 20);
    std::memcpy(file.data() + 84, sha1, 20);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return bool(out);
}

}  // namespace chdtest
