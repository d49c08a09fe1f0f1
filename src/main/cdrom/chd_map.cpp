// The version 5 hunk map: a Huffman-coded list of entry types with run
// lengths, then per hunk the fields its type needs, guarded by a CRC-16 over
// the map's plain 12-byte form.
#include <array>
#include <cstring>

#include "cdrom/chd_map.h"

namespace {

// Table k gives the effect of a byte followed by k zero bytes, so eight
// bytes are folded in at once instead of one long dependent chain.
struct Crc16Table {
    std::array<std::array<uint16_t, 256>, 8> t{};
    constexpr Crc16Table() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 8;
            for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
            t[0][i] = uint16_t(c);
        }
        for (size_t k = 1; k < 8; ++k) {
            for (uint32_t i = 0; i < 256; ++i) {
                const uint16_t prev = t[k - 1][i];
                t[k][i] = uint16_t((prev << 8) ^ t[0][prev >> 8]);
            }
        }
    }
};
constexpr Crc16Table kCrc16{};

uint64_t Be(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

void PutBe(uint8_t* p, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = uint8_t(v);
}

// Hunks of one image are limited so that the decoded map stays small (a
// full CD at one frame a hunk has fewer than half a million).
constexpr uint32_t kMaxHunks = 1u << 22;

}  // namespace

uint16_t Chd_Crc16(const void* data, size_t size, uint16_t crc) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const auto& t = kCrc16.t;
    for (; size >= 8; size -= 8, p += 8) {
        crc = uint16_t(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
                       t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; size > 0; --size, ++p) crc = uint16_t((crc << 8) ^ t[0][((crc >> 8) ^ *p) & 0xFF]);
    return crc;
}

uint32_t ChdBitReader::Peek(uint32_t count) {
    if (count == 0) return 0;
    uint64_t v = 0;
    // Gather the bytes that hold the wanted bits (at most five).
    const uint64_t first = pos_ >> 3;
    const uint32_t skip = uint32_t(pos_ & 7);
    const uint32_t nbytes = (skip + count + 7) >> 3;
    for (uint32_t i = 0; i < nbytes; ++i) {
        const uint64_t at = first + i;
        v = v << 8 | (at < size_ ? data_[at] : 0);
    }
    v >>= nbytes * 8 - skip - count;
    return uint32_t(v & ((uint64_t(1) << count) - 1));
}

uint32_t ChdBitReader::Read(uint32_t count) {
    const uint32_t v = Peek(count);
    pos_ += count;
    return v;
}

bool ChdHuffman::ImportTreeRle(ChdBitReader& bits) {
    // With codes of at most 8 bits, each length is read as 4 bits; a 1
    // escapes either a literal 1 or a run of one length.
    const uint32_t field = 4;
    uint32_t node = 0;
    while (node < kChdHuffmanCodes) {
        uint32_t len = bits.Read(field);
        if (len != 1) {
            lengths_[node++] = uint8_t(len);
            continue;
        }
        len = bits.Read(field);
        if (len == 1) {
            lengths_[node++] = 1;
            continue;
        }
        const uint32_t repeat = bits.Read(field) + 3;
        if (repeat + node > kChdHuffmanCodes) return false;
        for (uint32_t i = 0; i < repeat; ++i) lengths_[node++] = uint8_t(len);
    }
    if (bits.overflow()) return false;

    // Canonical codes, handed out from the longest length to the shortest;
    // every length's codes must pair up into the next shorter one.
    uint32_t start[kChdHuffmanMaxBits + 1] = {};
    uint32_t histogram[kChdHuffmanMaxBits + 1] = {};
    for (uint32_t s = 0; s < kChdHuffmanCodes; ++s) {
        if (lengths_[s] > kChdHuffmanMaxBits) return false;
        ++histogram[lengths_[s]];
    }
    uint32_t cur = 0;
    for (uint32_t len = kChdHuffmanMaxBits; len > 0; --len) {
        const uint32_t next = (cur + histogram[len]) >> 1;
        if (len != 1 && next * 2 != cur + histogram[len]) return false;
        start[len] = cur;
        cur = next;
    }
    std::memset(lookup_, 0, sizeof lookup_);
    for (uint32_t s = 0; s < kChdHuffmanCodes; ++s) {
        const uint32_t len = lengths_[s];
        if (len == 0) continue;
        const uint32_t code = start[len]++;
        if (code >= (1u << len)) return false;  // more codes than the length holds
        const uint32_t shift = kChdHuffmanMaxBits - len;
        for (uint32_t i = code << shift; i < (code + 1) << shift; ++i) {
            if (lookup_[i] != 0) return false;
            lookup_[i] = uint16_t(s << 4 | len);
        }
    }
    return true;
}

bool ChdHuffman::Decode(ChdBitReader& bits, uint8_t* symbol) const {
    const uint16_t e = lookup_[bits.Peek(kChdHuffmanMaxBits)];
    if (e == 0) return false;
    bits.Skip(e & 0xF);
    *symbol = uint8_t(e >> 4);
    return true;
}

chd_error ChdMap_DecodeCompressed(const uint8_t* map, size_t size, uint32_t hunk_count, uint32_t hunk_bytes,
                                  uint32_t unit_bytes, uint64_t file_size, std::vector<ChdMapEntry>* out) {
    if (size < kChdMapHeaderBytes || hunk_count > kMaxHunks || hunk_bytes == 0 || unit_bytes == 0) {
        return CHDERR_INVALID_FILE;
    }
    const uint64_t map_bytes = Be(map, 4);
    const uint64_t first_offset = Be(map + 4, 6);
    const uint16_t map_crc = uint16_t(Be(map + 10, 2));
    const uint32_t length_bits = map[12];
    const uint32_t self_bits = map[13];
    const uint32_t parent_bits = map[14];
    if (map_bytes > size - kChdMapHeaderBytes || length_bits > 32 || self_bits > 32 || parent_bits > 32) {
        return CHDERR_INVALID_FILE;
    }
    ChdBitReader bits(map + kChdMapHeaderBytes, size_t(map_bytes));
    ChdHuffman huffman;
    if (!huffman.ImportTreeRle(bits)) return CHDERR_INVALID_FILE;

    out->clear();
    std::vector<uint8_t> types;
    uint8_t last = 0;
    uint32_t repeat = 0;
    for (uint32_t h = 0; h < hunk_count; ++h) {
        if (repeat > 0) {
            types.push_back(last);
            --repeat;
            continue;
        }
        uint8_t sym;
        if (!huffman.Decode(bits, &sym)) return CHDERR_INVALID_FILE;
        if (sym == CHD_HUNK_RLE_SMALL || sym == CHD_HUNK_RLE_LARGE) {
            uint8_t a, b = 0;
            if (!huffman.Decode(bits, &a)) return CHDERR_INVALID_FILE;
            if (sym == CHD_HUNK_RLE_LARGE && !huffman.Decode(bits, &b)) return CHDERR_INVALID_FILE;
            repeat = sym == CHD_HUNK_RLE_SMALL ? 2u + a : 2u + 16u + (uint32_t(a) << 4) + b;
            types.push_back(last);
        } else {
            types.push_back(last = sym);
        }
        // A map whose bits ran out is broken; stop before it grows further.
        if (bits.overflow()) return CHDERR_INVALID_FILE;
    }

    out->reserve(hunk_count);
    uint64_t cur = first_offset;
    uint64_t last_self = 0;
    uint64_t last_parent = 0;
    uint16_t crc = 0xFFFF;
    const uint64_t units_per_hunk = hunk_bytes / unit_bytes;
    for (uint32_t h = 0; h < hunk_count; ++h) {
        ChdMapEntry e{cur, 0, 0, types[h]};
        switch (e.type) {
        case 0: case 1: case 2: case 3:
            e.length = bits.Read(length_bits);
            e.crc = uint16_t(bits.Read(16));
            cur += e.length;
            break;
        case CHD_HUNK_NONE:
            e.length = hunk_bytes;
            e.crc = uint16_t(bits.Read(16));
            cur += e.length;
            break;
        case CHD_HUNK_SELF:
            last_self = e.offset = bits.Read(self_bits);
            break;
        case CHD_HUNK_PARENT:
            last_parent = e.offset = bits.Read(parent_bits);
            break;
        case CHD_HUNK_SELF_1:
            ++last_self;
            [[fallthrough]];
        case CHD_HUNK_SELF_0:
            e.type = CHD_HUNK_SELF;
            e.offset = last_self;
            break;
        case CHD_HUNK_PARENT_SELF:
            e.type = CHD_HUNK_PARENT;
            last_parent = e.offset = uint64_t(h) * units_per_hunk;
            break;
        case CHD_HUNK_PARENT_1:
            last_parent += units_per_hunk;
            [[fallthrough]];
        case CHD_HUNK_PARENT_0:
            e.type = CHD_HUNK_PARENT;
            e.offset = last_parent;
            break;
        default:
            return CHDERR_INVALID_FILE;
        }
        if (bits.overflow()) return CHDERR_INVALID_FILE;
        // The checksum covers each entry in its plain form: type, 24-bit
        // length, 48-bit offset, 16-bit CRC.
        uint8_t raw[12];
        raw[0] = e.type;
        PutBe(raw + 1, e.length, 3);
        PutBe(raw + 4, e.offset, 6);
        PutBe(raw + 10, e.crc, 2);
        crc = Chd_Crc16(raw, sizeof raw, crc);
        out->push_back(e);
    }
    if (crc != map_crc) return CHDERR_INVALID_FILE;

    // Stored hunks must lie inside the file and be no longer than a hunk
    // (a writer keeps a hunk that does not shrink as it is); self references
    // point back, so resolving them always ends.
    for (uint32_t h = 0; h < hunk_count; ++h) {
        const ChdMapEntry& e = (*out)[h];
        if (e.type <= CHD_HUNK_NONE) {
            if (e.length == 0 || e.length > hunk_bytes) return CHDERR_INVALID_FILE;
            if (e.offset > file_size || e.length > file_size - e.offset) return CHDERR_FILE_TRUNCATED;
        } else if (e.type == CHD_HUNK_SELF && e.offset >= h) {
            return CHDERR_INVALID_FILE;
        }
    }
    return CHDERR_NONE;
}

chd_error ChdMap_DecodeUncompressed(const uint8_t* map, size_t size, uint32_t hunk_count, uint32_t hunk_bytes,
                                    uint64_t file_size, std::vector<ChdMapEntry>* out) {
    if (hunk_count > kMaxHunks || size / 4 < hunk_count) return CHDERR_INVALID_FILE;
    out->clear();
    out->reserve(hunk_count);
    for (uint32_t h = 0; h < hunk_count; ++h) {
        const uint64_t unit = Be(map + size_t(h) * 4, 4);
        if (unit == 0) {
            out->push_back({0, 0, 0, CHD_HUNK_ZERO});
            continue;
        }
        const uint64_t offset = unit * hunk_bytes;
        if (offset > file_size || hunk_bytes > file_size - offset) return CHDERR_FILE_TRUNCATED;
        out->push_back({offset, hunk_bytes, 0, CHD_HUNK_NONE});
    }
    return CHDERR_NONE;
}
