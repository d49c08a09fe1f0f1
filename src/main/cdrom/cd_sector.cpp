// EDC and Reed-Solomon parity of raw CD data sectors.
#include "cdrom/cd_sector.h"

#include <array>
#include <cstring>

const uint8_t kCdSyncPattern[kCdSyncBytes] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

struct Tables {
    // edc[0] is the CRC of one byte; edc[k] that byte followed by k zero
    // bytes, so that eight bytes are folded in at once (every data read of a
    // raw image checks some 2 KiB).
    std::array<std::array<uint32_t, 256>, 8> edc{};
    // Multiplication by alpha in GF(2^8) with the field polynomial
    // x^8+x^4+x^3+x^2+1, and the inverse of (1 + alpha) times x.
    std::array<uint8_t, 256> mul_alpha{};
    std::array<uint8_t, 256> div_one_plus_alpha{};

    constexpr Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xD8018001u : 0u);
            edc[0][i] = c;
            uint32_t m = (i << 1) ^ ((i & 0x80) ? 0x11Du : 0u);
            mul_alpha[i] = uint8_t(m);
            div_one_plus_alpha[i ^ m] = uint8_t(i);
        }
        for (size_t k = 1; k < edc.size(); ++k) {
            for (uint32_t i = 0; i < 256; ++i) edc[k][i] = (edc[k - 1][i] >> 8) ^ edc[0][edc[k - 1][i] & 0xFF];
        }
    }
};

constexpr Tables kTables{};

// One of the two product-code layers. The 2340 bytes from the header on are
// seen as a matrix; each of `columns` code words takes `length` bytes,
// stepping `step` bytes (wrapping inside the covered area), starting at
// column (j / 2) * `start_mult` + (j & 1). Each code word gets two parity
// bytes: one at `columns` apart from the other.
struct Layer {
    int columns;
    int length;
    int start_mult;
    int step;
    size_t out;
};
constexpr Layer kP{86, 24, 2, 86, kCdEccPOffset};
constexpr Layer kQ{52, 43, 86, 88, kCdEccQOffset};

// The byte index of every code word's every byte, row by row (all code
// words' first bytes, then all second bytes...), so that the code words are
// worked on side by side instead of one long dependent chain at a time.
template <int Columns, int Length>
struct LayerIndex {
    std::array<uint16_t, Columns * Length> at{};
    explicit constexpr LayerIndex(const Layer& layer) {
        const int area = Columns * Length;
        for (int col = 0; col < Columns; ++col) {
            int index = (col >> 1) * layer.start_mult + (col & 1);
            for (int row = 0; row < Length; ++row) {
                at[size_t(row * Columns + col)] = uint16_t(index);
                index += layer.step;
                if (index >= area) index -= area;
            }
        }
    }
};
constexpr LayerIndex<86, 24> kPIndex{kP};
constexpr LayerIndex<52, 43> kQIndex{kQ};

template <int Columns, int Length>
void ComputeLayer(const uint8_t* base, const LayerIndex<Columns, Length>& index, uint8_t* parity) {
    uint8_t a[Columns] = {};
    uint8_t b[Columns] = {};
    const uint16_t* at = index.at.data();
    for (int row = 0; row < Length; ++row, at += Columns) {
        for (int col = 0; col < Columns; ++col) {
            const uint8_t v = base[at[col]];
            a[col] = kTables.mul_alpha[a[col] ^ v];
            b[col] ^= v;
        }
    }
    for (int col = 0; col < Columns; ++col) {
        const uint8_t p = kTables.div_one_plus_alpha[kTables.mul_alpha[a[col]] ^ b[col]];
        parity[col] = p;
        parity[col + Columns] = uint8_t(p ^ b[col]);
    }
}

uint8_t Bcd(uint32_t v) { return uint8_t(((v / 10) << 4) | (v % 10)); }

bool WriteHeader(uint8_t* out, uint32_t lba, uint8_t mode) {
    std::memcpy(out, kCdSyncPattern, kCdSyncBytes);
    if (!CdSector_MsfOfLba(lba, out + kCdHeaderOffset)) return false;
    out[kCdHeaderOffset + 3] = mode;
    return true;
}

// MODE2 parity is computed as if the header were zero, so that it stays
// valid when a sector is copied to another address; MODE1 parity covers the
// header as it stands.
void WriteEccOfMode(uint8_t* sector) {
    if (sector[kCdHeaderOffset + 3] != 2) {
        CdSector_WriteEcc(sector);
        return;
    }
    uint8_t header[4];
    std::memcpy(header, sector + kCdHeaderOffset, 4);
    std::memset(sector + kCdHeaderOffset, 0, 4);
    CdSector_WriteEcc(sector);
    std::memcpy(sector + kCdHeaderOffset, header, 4);
}

void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

uint32_t CdSector_Edc(const uint8_t* data, size_t size, uint32_t crc) {
    const auto& t = kTables.edc;
    for (; size >= 8; size -= 8, data += 8) {
        const uint32_t lo = crc ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                   uint32_t(data[3]) << 24);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][data[4]] ^
              t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; size > 0; --size, ++data) crc = (crc >> 8) ^ t[0][(crc ^ *data) & 0xFF];
    return crc;
}

CdSectorEdc CdSector_CheckEdc(const uint8_t sector[kCdRawSectorBytes], uint32_t* stored, uint32_t* computed) {
    if (std::memcmp(sector, kCdSyncPattern, kCdSyncBytes) != 0) return CdSectorEdc::kUnchecked;
    size_t from = 0, at = 0;
    switch (sector[kCdHeaderOffset + 3]) {
    case 1:
        at = kCdMode1EdcOffset;
        break;
    case 2:
        from = kCdMode2SubheaderOffset;
        at = (sector[kCdMode2SubheaderOffset + 2] & kCdSubmodeForm2) ? kCdMode2Form2EdcOffset : kCdMode2Form1EdcOffset;
        break;
    default:
        return CdSectorEdc::kUnchecked;
    }
    const uint32_t kept = uint32_t(sector[at]) | uint32_t(sector[at + 1]) << 8 | uint32_t(sector[at + 2]) << 16 |
                          uint32_t(sector[at + 3]) << 24;
    if (kept == 0) return CdSectorEdc::kUnchecked;
    const uint32_t edc = CdSector_Edc(sector + from, at - from);
    if (stored) *stored = kept;
    if (computed) *computed = edc;
    return edc == kept ? CdSectorEdc::kIntact : CdSectorEdc::kMismatch;
}

bool CdSector_MsfOfLba(uint32_t lba, uint8_t out[3]) {
    const uint64_t frames = uint64_t(lba) + kCdLbaFrameOffset;
    const uint64_t minutes = frames / (60 * 75);
    if (minutes > 99) return false;
    out[0] = Bcd(uint32_t(minutes));
    out[1] = Bcd(uint32_t(frames / 75 % 60));
    out[2] = Bcd(uint32_t(frames % 75));
    return true;
}

void CdSector_WriteEcc(uint8_t* sector) {
    uint8_t* base = sector + kCdHeaderOffset;
    // Q covers P, so P comes first.
    ComputeLayer(base, kPIndex, sector + kP.out);
    ComputeLayer(base, kQIndex, sector + kQ.out);
}

bool CdSector_EccMatches(const uint8_t* sector) {
    uint8_t p[2 * 86];
    uint8_t q[2 * 52];
    ComputeLayer(sector + kCdHeaderOffset, kPIndex, p);
    ComputeLayer(sector + kCdHeaderOffset, kQIndex, q);
    return std::memcmp(p, sector + kP.out, sizeof p) == 0 && std::memcmp(q, sector + kQ.out, sizeof q) == 0;
}

bool CdSector_BuildMode2Form1(uint8_t out[kCdRawSectorBytes], uint32_t lba, const uint8_t subheader[4],
                              const uint8_t data[kCdUserDataBytes]) {
    std::memset(out, 0, kCdRawSectorBytes);
    if (!WriteHeader(out, lba, 2)) return false;
    std::memcpy(out + kCdMode2SubheaderOffset, subheader, 4);
    std::memcpy(out + kCdMode2SubheaderOffset + 4, subheader, 4);
    std::memcpy(out + kCdMode2Form1DataOffset, data, kCdUserDataBytes);
    const uint32_t edc = CdSector_Edc(out + kCdMode2SubheaderOffset, kCdMode2Form1EdcOffset - kCdMode2SubheaderOffset);
    PutLe32(out + kCdMode2Form1EdcOffset, edc);
    WriteEccOfMode(out);
    return true;
}

bool CdSector_BuildMode1(uint8_t out[kCdRawSectorBytes], uint32_t lba, const uint8_t data[kCdUserDataBytes]) {
    std::memset(out, 0, kCdRawSectorBytes);
    if (!WriteHeader(out, lba, 1)) return false;
    std::memcpy(out + kCdMode1DataOffset, data, kCdUserDataBytes);
    PutLe32(out + kCdMode1EdcOffset, CdSector_Edc(out, kCdMode1EdcOffset));
    CdSector_WriteEcc(out);
    return true;
}

void CdSector_RestoreSyncAndEcc(uint8_t* sector) {
    std::memcpy(sector, kCdSyncPattern, kCdSyncBytes);
    WriteEccOfMode(sector);
}
