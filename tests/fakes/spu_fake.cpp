/*
 * Replaces the sound processor with plain memory that tests can inspect. Register writes go to an
 * ordered list and, when the offset is valid, to the register image. Direct and FIFO writes share
 * one sound memory, and the FIFO path advances the transfer address that register 0x1A6 also sets
 * and reports.
 */
#include "spu_fake.h"

#include <cstring>

#include "platform/audio.h"

alignas(8) SPU_RXX spu_RXX;
SpuUnion* const _spu_RXX = reinterpret_cast<SpuUnion*>(&spu_RXX);
SpuState spu;

namespace {

std::vector<fakes::SpuRegisterWrite> g_writes;
LumoSpuCdSource g_cd_source = nullptr;

// Works as a wrap only while the size is a power of two: with 512 KiB, offset 0x80000 becomes 0.
constexpr uint32_t kRamMask = SPU_RAM_SIZE - 1;

void MemWrite(uint32_t offset, const uint8_t* src, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) spu.ram[(offset + i) & kRamMask] = src[i];
}

}  // namespace

namespace fakes {

std::vector<SpuRegisterWrite>& SpuRegisterWrites() { return g_writes; }

// Also clears the initialized flag and transfer address, but leaves the CD source installed.
void ResetSpuFake() {
    g_writes.clear();
    std::memset(&spu_RXX, 0, sizeof spu_RXX);
    std::memset(&spu, 0, sizeof spu);
}

}  // namespace fakes

void Lumo_SpuInit() { spu.initialized = 1; }
void Lumo_SpuReset(int) {}

void Lumo_SpuWrite(uint32_t reg, uint16_t value) {
    Lumo_AudioLock();
    g_writes.push_back({reg, value});
    // Odd or out-of-range offsets and status register 0x1AE stay in the list only.
    if ((reg & 1) == 0 && reg <= 0x1FE && reg != 0x1AE) _spu_RXX->raw[reg >> 1] = value;
    // The register counts 8-byte units: 0x0200 selects byte 0x1000.
    if (reg == 0x1A6) spu.transfer_addr = static_cast<uint32_t>(value) * 8;
    Lumo_AudioUnlock();
}

uint16_t Lumo_SpuRead(uint32_t reg) {
    if ((reg & 1) || reg > 0x1FE) return 0;
    // Follows FIFO progress, rounded down to a whole unit.
    if (reg == 0x1A6) return static_cast<uint16_t>(spu.transfer_addr / 8);
    return _spu_RXX->raw[reg >> 1];
}

void Lumo_SpuMemWrite(uint32_t offset, const void* src, uint32_t size) {
    MemWrite(offset, static_cast<const uint8_t*>(src), size);
}

void Lumo_SpuMemRead(uint32_t offset, void* dst, uint32_t size) {
    auto* out = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < size; ++i) out[i] = spu.ram[(offset + i) & kRamMask];
}

void Lumo_SpuSetTransferAddr(uint32_t addr) { spu.transfer_addr = addr & kRamMask; }
uint32_t Lumo_SpuGetTransferAddr() { return spu.transfer_addr; }

// Stores the low byte first, then moves on two bytes, wrapping at the end.
void Lumo_SpuFifoWrite(uint16_t word) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
    MemWrite(spu.transfer_addr, bytes, 2);
    spu.transfer_addr = (spu.transfer_addr + 2) & kRamMask;
}

void Lumo_SpuFifoWriteBulk(const void* src, uint32_t size) {
    MemWrite(spu.transfer_addr, static_cast<const uint8_t*>(src), size);
    spu.transfer_addr = (spu.transfer_addr + size) & kRamMask;
}

uint8_t* Lumo_SpuGetRam() { return spu.ram; }
void Lumo_SpuFlushCdSamples() {}

void Lumo_SpuPullSamples(int16_t* out, int num_frames) {
    if (num_frames > 0) std::memset(out, 0, static_cast<size_t>(num_frames) * 2 * sizeof(int16_t));
}

// Returns the previous source so the caller can put it back.
LumoSpuCdSource Lumo_SpuSetCdSourceForTest(LumoSpuCdSource source) {
    LumoSpuCdSource old = g_cd_source;
    g_cd_source = source;
    return old;
}
