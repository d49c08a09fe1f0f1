// Raw CD sectors of 2352 bytes: the sync pattern, the BCD time header, the
// error detection code (EDC) and the Reed-Solomon product code (ECC P and Q)
// of data sectors. Used to build MODE2 Form 1 images and to restore the sync
// and parity that compressed disc images leave out.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kCdRawSectorBytes = 2352;
inline constexpr size_t kCdUserDataBytes = 2048;
inline constexpr size_t kCdSyncBytes = 12;
// Frames before logical sector 0 (the two-second lead-in of track 1).
inline constexpr uint32_t kCdLbaFrameOffset = 150;

// Byte offsets inside a raw sector.
inline constexpr size_t kCdHeaderOffset = 12;          // minute, second, frame (BCD), mode
inline constexpr size_t kCdMode1DataOffset = 16;
inline constexpr size_t kCdMode1EdcOffset = 0x810;     // EDC of bytes 0..0x80F
inline constexpr size_t kCdMode2SubheaderOffset = 16;  // 8 bytes: two copies of 4
inline constexpr size_t kCdMode2Form1DataOffset = 24;
inline constexpr size_t kCdMode2Form1EdcOffset = 0x818;  // EDC of bytes 0x10..0x817
inline constexpr size_t kCdMode2Form2EdcOffset = 0x92C;  // EDC of bytes 0x10..0x92B; 0 when none was written
inline constexpr uint8_t kCdSubmodeForm2 = 0x20;         // submode bit (subheader byte 2) of a Form 2 sector
inline constexpr size_t kCdEccPOffset = 0x81C;          // 172 bytes
inline constexpr size_t kCdEccQOffset = 0x8C8;          // 104 bytes

extern const uint8_t kCdSyncPattern[kCdSyncBytes];

// CRC-32 of the CD's EDC (polynomial x^32+x^31+x^16+x^15+x^4+x^3+x+1, bit
// reversed, initial value 0, no final inversion). `crc` chains calls.
uint32_t CdSector_Edc(const uint8_t* data, size_t size, uint32_t crc = 0);

// What the EDC a raw sector carries says about it.
enum class CdSectorEdc {
    kIntact,     // the stored EDC matches the protected bytes
    kUnchecked,  // nothing to check: no sync pattern, a mode without EDC, or a stored EDC of zero
    kMismatch,   // the protected bytes changed since the EDC was written
};
// Checks the EDC of a raw sector: mode 1 over bytes 0..0x80F (stored at
// 0x810), mode 2 Form 1 over subheader and data 0x10..0x817 (at 0x818),
// mode 2 Form 2 over 0x10..0x92B (at 0x92C). A stored value of zero counts
// as no EDC: Form 2 makes it optional, and images written without EDC carry
// zero there in every sector. `stored` and `computed` (either may be null)
// receive both values when a check ran.
CdSectorEdc CdSector_CheckEdc(const uint8_t sector[kCdRawSectorBytes], uint32_t* stored = nullptr,
                              uint32_t* computed = nullptr);

// Writes the three BCD bytes minute, second, frame of logical block `lba`
// (lba + 150 frames); returns false when the time would exceed 99:59:74.
bool CdSector_MsfOfLba(uint32_t lba, uint8_t out[3]);

// Computes ECC P and Q over bytes 12..0x8C7 of `sector` (header included)
// and stores them at 0x81C and 0x8C8.
void CdSector_WriteEcc(uint8_t* sector);
// True when the stored P and Q parity of a MODE1-style sector is intact.
bool CdSector_EccMatches(const uint8_t* sector);

// Builds a complete MODE2 Form 1 raw sector: sync, header of `lba` with mode
// 2, the 8-byte subheader (`subheader` four bytes, written twice), 2048 data
// bytes, the EDC of subheader and data, and ECC computed with the header
// taken as zero, as Form 1 requires. Returns false when `lba` has no time.
bool CdSector_BuildMode2Form1(uint8_t out[kCdRawSectorBytes], uint32_t lba, const uint8_t subheader[4],
                              const uint8_t data[kCdUserDataBytes]);
// Builds a complete MODE1 raw sector: sync, header, data, EDC, zero area and
// ECC. Returns false when `lba` has no time.
bool CdSector_BuildMode1(uint8_t out[kCdRawSectorBytes], uint32_t lba, const uint8_t data[kCdUserDataBytes]);

// Restores the sync pattern and the P/Q parity of a sector whose header and
// payload are intact: over the header as it stands for a MODE1 sector, with
// the header taken as zero when the mode byte is 2 (Form 1). Compressed disc
// images strip both from sectors where this reproduces them exactly.
void CdSector_RestoreSyncAndEcc(uint8_t* sector);
