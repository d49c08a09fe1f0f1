// The sound processor: register image, sound RAM and the per-frame tick.
//
// Choices of our own: volume sweeps are not emulated (a register in sweep mode
// is silent), the ADPCM prediction shifts each of its two products on its own,
// a one-shot sample stops once 22 samples of its last block are taken, no
// sound-processor interrupt is raised and the voice-end flags are not kept.
#define LUMO_LOG_FILE "lumo/src/lumo/spu"
#include "lumo/spu.h"

#include <algorithm>
#include <cstring>

#include "lumo/cd_audio.h"
#include "lumo/log.h"
#include "platform/audio.h"

alignas(8) SPU_RXX spu_RXX;
SpuUnion* const _spu_RXX = reinterpret_cast<SpuUnion*>(&spu_RXX);
SpuState spu;

namespace {

constexpr uint32_t kRamMask = SPU_RAM_SIZE - 1;
constexpr int kCdRingFrames = 4096;

constexpr int kFilterPos[5] = {0, 60, 115, 98, 122};
constexpr int kFilterNeg[5] = {0, 0, -52, -55, -60};

LumoSpuCdSource g_cd_source = nullptr;

inline int Clamp16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Voice and main volumes: a fixed volume is a signed 15-bit value used
// doubled; sweep mode is not emulated and stays silent.
inline int16_t ConvertVolume(uint16_t reg) {
    if (reg & 0x8000) return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(reg << 1));
}

inline bool VoiceBit(const uint16_t pair[2], int v) { return (pair[v >> 4] >> (v & 15)) & 1; }

void StoreHalf(uint32_t addr, uint16_t value) {
    // A halfword at the last byte puts its high byte at address 0: the RAM is
    // a ring everywhere else too.
    spu.ram[addr & kRamMask] = static_cast<uint8_t>(value);
    spu.ram[(addr + 1) & kRamMask] = static_cast<uint8_t>(value >> 8);
}

void MemWrite(uint32_t offset, const uint8_t* src, uint32_t size) {
    offset &= kRamMask;
    while (size > 0) {
        uint32_t n = std::min(size, SPU_RAM_SIZE - offset);
        std::memcpy(spu.ram + offset, src, n);
        src += n;
        size -= n;
        offset = (offset + n) & kRamMask;
    }
}

void MemRead(uint32_t offset, uint8_t* dst, uint32_t size) {
    offset &= kRamMask;
    while (size > 0) {
        uint32_t n = std::min(size, SPU_RAM_SIZE - offset);
        std::memcpy(dst, spu.ram + offset, n);
        dst += n;
        size -= n;
        offset = (offset + n) & kRamMask;
    }
}

void KeyOnVoice(int v) {
    VoiceState& vs = spu.voice[v];
    SpuVoiceRegs& r = spu_RXX.voice[v];
    vs.cur_addr = (static_cast<uint32_t>(r.addr) * 8) & kRamMask;
    vs.repeat_addr = (static_cast<uint32_t>(r.loop_addr) * 8) & kRamMask;
    vs.hist1 = vs.hist2 = 0;
    vs.block_flags = 0;
    vs.sample_idx = 28;
    vs.needs_decode = 1;
    std::memset(vs.decoded, 0, sizeof vs.decoded);
    vs.spos = 0x40000;  // the first tick fills the window with four samples
    vs.sinc = std::min<uint32_t>(r.pitch, 0x3FFF) * 16;
    vs.active = 1;
    vs.key_on_pending = 0;
    vs.adsr_lo = r.adsr[0];
    vs.adsr_hi = r.adsr[1];
    vs.env_vol = 0;
    vs.env_counter = 0;
    vs.env_state = ADSR_ATTACK;
    vs.key_off = 0;
    r.volumex = 0;
    vs.delay_ticks = 4;
}

void EndVoice(VoiceState& vs) {
    vs.active = 0;
    vs.env_vol = 0;
    vs.env_state = ADSR_OFF;
}

void DecodeBlock(VoiceState& vs) {
    uint8_t block[16];
    if (vs.cur_addr <= SPU_RAM_SIZE - 16) {
        std::memcpy(block, spu.ram + vs.cur_addr, 16);
    } else {
        MemRead(vs.cur_addr, block, 16);
    }
    int range = block[0] & 0x0F;
    int shift = range <= 12 ? 12 - range : 9;
    int filter = std::min((block[0] >> 4) & 7, 4);
    const int pos = kFilterPos[filter];
    const int neg = kFilterNeg[filter];
    vs.block_flags = block[1];
    // The scaled nibbles do not depend on the prediction, so they are made
    // first, all at once; only the prediction itself is serial.
    int scaled[28];
    const int scale = 1 << shift;
    for (int j = 0; j < 14; j++) {
        const uint8_t b = block[2 + j];
        // Low nibble first, each sign-extended from 4 bits.
        scaled[2 * j] = (static_cast<int8_t>(static_cast<uint8_t>(b << 4)) >> 4) * scale;
        scaled[2 * j + 1] = (static_cast<int8_t>(b) >> 4) * scale;
    }
    int h1 = vs.hist1;
    int h2 = vs.hist2;
    // The block is decoded only once the previous one is used up, so its last
    // three samples are the last three taken.
    std::memcpy(vs.decoded, vs.decoded + 28, 3 * sizeof(int16_t));
    int16_t* const out = vs.decoded + 3;
    if (pos == 0 && neg == 0) {
        // Without prediction a scaled nibble is at most 7 << 12 and at least
        // -8 << 12, so it never needs clamping.
        for (int i = 0; i < 28; i++) out[i] = static_cast<int16_t>(scaled[i]);
        h1 = scaled[27];
        h2 = scaled[26];
    } else {
        for (int i = 0; i < 28; i++) {
            // The older sample's term is ready a sample early, so only one
            // product and one addition sit on the chain from sample to
            // sample; the clamp is a rarely taken branch rather than part of
            // that chain.
            const int base = scaled[i] + ((h2 * neg) >> 6);
            int s = base + ((h1 * pos) >> 6);
            if (__builtin_expect(static_cast<uint32_t>(s + 32768) > 0xFFFFu, 0)) s = s < 0 ? -32768 : 32767;
            out[i] = static_cast<int16_t>(s);
            h2 = h1;
            h1 = s;
        }
    }
    vs.hist1 = static_cast<int16_t>(h1);
    vs.hist2 = static_cast<int16_t>(h2);
    if (vs.block_flags & 4) vs.repeat_addr = vs.cur_addr;
    vs.cur_addr = (vs.cur_addr + 16) & kRamMask;
    vs.needs_decode = 0;
}

// One envelope rate step: r is the 7-bit rate; returns the level change.
// Rates up to 47 step every tick, scaled up; slower ones count up to 0x8000.
int RateStep(VoiceState& vs, int r, bool decrease, bool exponential) {
    if (r == 0x7F) return 0;
    int shift = r >> 2;
    int idx = r & 3;
    int step = decrease ? -8 + idx : 7 - idx;
    if (r <= 47) {
        step *= 1 << (11 - shift);
    } else {
        vs.env_counter += 0x8000u >> std::min(shift - 11, 15);
        if (vs.env_counter < 0x8000) return 0;
        vs.env_counter = 0;
    }
    if (decrease && exponential) return (step * vs.env_vol) >> 15;
    return step;
}

void EnvelopeStep(VoiceState& vs) {
    switch (vs.env_state) {
    case ADSR_ATTACK: {
        bool exp = vs.adsr_lo & 0x8000;
        int r = (vs.adsr_lo >> 8) & 0x7F;
        if (exp && vs.env_vol > 0x5FFF) r += 8;
        vs.env_vol += RateStep(vs, r, false, false);
        if (vs.env_vol > 0x7FFE) {
            vs.env_vol = 0x7FFF;
            vs.env_state = ADSR_DECAY;
        }
        break;
    }
    case ADSR_DECAY: {
        int r = ((vs.adsr_lo >> 4) & 0xF) * 4;
        vs.env_vol += RateStep(vs, r, true, true);
        if (vs.env_vol < 0) {
            vs.env_vol = 0;
            vs.env_state = ADSR_SUSTAIN;
        } else if ((vs.adsr_lo & 0xF) >= ((vs.env_vol >> 11) & 0xF)) {
            vs.env_state = ADSR_SUSTAIN;
        }
        break;
    }
    case ADSR_SUSTAIN: {
        bool exp = vs.adsr_hi & 0x8000;
        bool decrease = vs.adsr_hi & 0x4000;
        int r = (vs.adsr_hi >> 6) & 0x7F;
        if (!decrease && exp && vs.env_vol > 0x5FFF) r += 8;
        vs.env_vol = std::clamp(vs.env_vol + RateStep(vs, r, decrease, exp), 0, 0x7FFF);
        break;
    }
    case ADSR_RELEASE: {
        int shift = vs.adsr_hi & 0x1F;
        if (shift == 31) break;  // held until the next key on
        vs.env_vol += RateStep(vs, shift * 4, true, vs.adsr_hi & 0x20);
        if (vs.env_vol <= 0) {
            vs.env_vol = 0;
            vs.env_state = ADSR_OFF;
            vs.active = 0;
        }
        break;
    }
    case ADSR_OFF:
        break;
    }
}

void PullCd(int& cd_left, int& cd_right) {
    if (spu.cd_ring_count <= 1023) {
        uint32_t w = (spu.cd_ring_read + spu.cd_ring_count) % kCdRingFrames;
        int want = static_cast<int>(std::min(kCdRingFrames - spu.cd_ring_count, kCdRingFrames - w));
        LumoSpuCdSource source = g_cd_source ? g_cd_source : Lumo_CdPullSamples;
        int got = source(spu.cd_ring + w * 2, want);
        if (got > 0) spu.cd_ring_count += static_cast<uint32_t>(std::min(got, want));
    }
    if (spu.cd_ring_count > 0) {
        cd_left = spu.cd_ring[spu.cd_ring_read * 2];
        cd_right = spu.cd_ring[spu.cd_ring_read * 2 + 1];
        spu.cd_ring_read = (spu.cd_ring_read + 1) % kCdRingFrames;
        spu.cd_ring_count--;
    } else {
        cd_left = cd_right = 0;
    }
}

void StepNoise() {
    uint16_t cnt = spu_RXX.spucnt;
    spu.noise_timer -= 4 + ((cnt >> 8) & 3);
    if (spu.noise_timer < 0) {
        uint16_t old = spu.noise_level;
        int fb = ((old >> 15) ^ (old >> 12) ^ (old >> 11) ^ (old >> 10)) & 1;
        spu.noise_level = static_cast<uint16_t>((old << 1) | (1 - fb));
        int period = 0x20000 >> ((cnt >> 10) & 0xF);
        spu.noise_timer += period;
        if (spu.noise_timer < 0) spu.noise_timer += period;
    }
}

void Tick(int16_t* frame) {
    int cd_left, cd_right;
    PullCd(cd_left, cd_right);
    StepNoise();

    const int prev_main_l = spu.main_volume[0];
    const int prev_main_r = spu.main_volume[1];
    spu.main_volume[0] = ConvertVolume(spu_RXX.main_vol.left);
    spu.main_volume[1] = ConvertVolume(spu_RXX.main_vol.right);

    int dry_l = 0, dry_r = 0, rev_l = 0, rev_r = 0;
    int capture1 = 0, capture3 = 0;
    int modulator = 0;
    for (int v = 0; v < 24; v++) {
        VoiceState& vs = spu.voice[v];
        SpuVoiceRegs& r = spu_RXX.voice[v];
        const int prev_vol_l = vs.volume_current[0];
        const int prev_vol_r = vs.volume_current[1];
        vs.volume_current[0] = ConvertVolume(r.volume.left);
        vs.volume_current[1] = ConvertVolume(r.volume.right);
        const int m = modulator;
        modulator = 0;

        if (!vs.active) {
            if (vs.key_on_pending) KeyOnVoice(v);
            continue;
        }
        vs.adsr_lo = r.adsr[0];
        vs.adsr_hi = r.adsr[1];
        uint32_t p = r.pitch;
        if (v > 0 && VoiceBit(spu_RXX.chan_fm, v)) {
            p = static_cast<uint16_t>((static_cast<int16_t>(p) * (m + 0x8000)) >> 15);
        }
        if (vs.delay_ticks > 0) {
            vs.delay_ticks--;
            r.volumex = 0;
            if (vs.key_on_pending) KeyOnVoice(v);
            continue;
        }
        vs.noise_mode = VoiceBit(spu_RXX.noise_mode, v);
        vs.sinc = std::min<uint32_t>(p, 0x3FFF) * 16;

        if (vs.sample_idx + (vs.spos >> 16) <= 28) {
            // Most ticks take their samples from the block already decoded.
            vs.sample_idx = static_cast<uint8_t>(vs.sample_idx + (vs.spos >> 16));
            vs.spos &= 0xFFFF;
        } else {
            while (vs.spos > 0xFFFF) {
                if (vs.sample_idx > 27) {
                    if (!vs.needs_decode && (vs.block_flags & 1)) {
                        if ((vs.block_flags & 2) || vs.noise_mode) {
                            vs.cur_addr = vs.repeat_addr;
                        } else {
                            EndVoice(vs);
                            vs.spos = 0;
                            break;
                        }
                    }
                    vs.needs_decode = 1;
                    vs.sample_idx = 0;
                }
                if (vs.needs_decode) DecodeBlock(vs);
                vs.sample_idx++;
                vs.spos -= 0x10000;
            }
        }

        int s = 0;
        if (vs.env_state != ADSR_OFF) {
            if ((vs.block_flags & 3) == 1 && !vs.noise_mode && vs.sample_idx > 21) {
                EndVoice(vs);
            } else {
                const int* row = spu_gauss_tbl + ((vs.spos >> 8) & 0xFF) * 4;
                const int16_t* w = vs.decoded + vs.sample_idx - 1;  // oldest first
                int acc = w[0] * row[0] + w[1] * row[1] + w[2] * row[2] + w[3] * row[3];
                s = acc < -0x40000000 ? -32768 : std::min(acc >> 15, 32767);
                vs.spos += vs.sinc;
                if (vs.noise_mode) s = static_cast<int16_t>(spu.noise_level);
            }
        }

        if (vs.env_state != ADSR_OFF) {
            int e = static_cast<int16_t>((s * vs.env_vol) >> 15);
            int left = (prev_vol_l * e) >> 15;
            int right = (prev_vol_r * e) >> 15;
            dry_l += left;
            dry_r += right;
            if (VoiceBit(spu_RXX.rev_mode, v)) {
                rev_l += left;
                rev_r += right;
            }
            modulator = e;
            if (v == 1) capture1 = e;
            if (v == 3) capture3 = e;
        }

        EnvelopeStep(vs);
        r.volumex = static_cast<uint16_t>(vs.env_vol);
        if (vs.key_off == 1) {
            vs.key_off = 2;
            if (vs.env_state != ADSR_RELEASE && vs.env_state != ADSR_OFF) {
                vs.env_state = ADSR_RELEASE;
                vs.env_counter = 0;
            }
        }
        if (vs.key_on_pending) KeyOnVoice(v);
    }

    const uint16_t cnt = spu_RXX.spucnt;
    int16_t rin_l = 0, rin_r = 0;
    if (cnt & SPU_CNT_UNMUTE) {
        rin_l = static_cast<int16_t>(Clamp16(rev_l));
        rin_r = static_cast<int16_t>(Clamp16(rev_r));
    } else {
        dry_l = dry_r = 0;
    }
    int16_t rl, rr;
    reverb_tick(rin_l, rin_r, &rl, &rr);

    int out_l = dry_l + ((rl * static_cast<int16_t>(spu_RXX.rev_vol.left)) >> 15);
    int out_r = dry_r + ((rr * static_cast<int16_t>(spu_RXX.rev_vol.right)) >> 15);
    if (cnt & SPU_CNT_CD_AUDIO) {
        out_l += (static_cast<int16_t>(spu_RXX.cd_vol.left) * cd_left) >> 15;
        out_r += (static_cast<int16_t>(spu_RXX.cd_vol.right) * cd_right) >> 15;
    }
    frame[0] = static_cast<int16_t>((Clamp16(out_l) * prev_main_l) >> 15);
    frame[1] = static_cast<int16_t>((Clamp16(out_r) * prev_main_r) >> 15);

    uint32_t at = spu.capture_pos;
    StoreHalf(at + 0x000, static_cast<uint16_t>(cd_left));
    StoreHalf(at + 0x400, static_cast<uint16_t>(cd_right));
    StoreHalf(at + 0x800, static_cast<uint16_t>(capture1));
    StoreHalf(at + 0xC00, static_cast<uint16_t>(capture3));
    spu.capture_pos = static_cast<uint16_t>((at + 2) & 0x3FF);
    if ((spu.capture_pos & 0x1FF) == 0) spu_RXX.spustat ^= 0x800;
}

void ResetState(bool keep_ram) {
    if (keep_ram) {
        std::memset(reinterpret_cast<uint8_t*>(&spu) + offsetof(SpuState, transfer_addr), 0,
                    sizeof(SpuState) - offsetof(SpuState, transfer_addr));
    } else {
        std::memset(&spu, 0, sizeof spu);
    }
    for (SpuVoiceRegs& r : spu_RXX.voice) r.volumex = 0;
    spu_RXX.spustat = 0;
    spu.initialized = 1;
}

}  // namespace

void Lumo_SpuInit() {
    LumoAudioGuard guard;
    if (spu.initialized) return;
    std::memset(&spu, 0, sizeof spu);
    spu.initialized = 1;
    LUMO_LOGI("SPU emulation initialized");
}

void Lumo_SpuReset(int hot) {
    LumoAudioGuard guard;
    ResetState(hot != 0);
}

void Lumo_SpuWrite(uint32_t reg, uint16_t value) {
    LumoAudioGuard guard;
    if ((reg & 1) || reg > 0x1FE) {
        LUMO_LOGW("Lumo_SpuWrite: bad offset 0x%X", reg);
        return;
    }
    if (reg == 0x1AE) return;
    _spu_RXX->raw[reg >> 1] = value;
    switch (reg) {
    case 0x188:
    case 0x18A:
    case 0x18C:
    case 0x18E: {
        int first = reg & 2 ? 16 : 0;
        int count = reg & 2 ? 8 : 16;
        for (int i = 0; i < count; i++) {
            if (!((value >> i) & 1)) continue;
            if (reg < 0x18C) {
                spu.voice[first + i].key_on_pending = 1;
            } else {
                spu.voice[first + i].key_off = 1;
            }
        }
        break;
    }
    case 0x1A2:
        spu.reverb_cur = static_cast<uint32_t>(value) * 8;
        break;
    case 0x1A6:
        spu.transfer_addr = static_cast<uint32_t>(value) * 8;
        break;
    case 0x1A8:
        StoreHalf(spu.transfer_addr, value);
        spu.transfer_addr = (spu.transfer_addr + 2) & kRamMask;
        break;
    default:
        break;
    }
}

uint16_t Lumo_SpuRead(uint32_t reg) {
    LumoAudioGuard guard;
    if ((reg & 1) || reg > 0x1FE) {
        LUMO_LOGW("Lumo_SpuRead: bad offset 0x%X", reg);
        return 0;
    }
    if (reg == 0x1A6) return static_cast<uint16_t>(spu.transfer_addr / 8);
    if (reg == 0x1AE) return static_cast<uint16_t>((spu_RXX.spucnt & 0x3F) | (spu_RXX.spustat & 0x800));
    return _spu_RXX->raw[reg >> 1];
}

void Lumo_SpuMemWrite(uint32_t offset, const void* src, uint32_t size) {
    LumoAudioGuard guard;
    MemWrite(offset, static_cast<const uint8_t*>(src), size);
}

void Lumo_SpuMemRead(uint32_t offset, void* dst, uint32_t size) {
    LumoAudioGuard guard;
    MemRead(offset, static_cast<uint8_t*>(dst), size);
}

void Lumo_SpuSetTransferAddr(uint32_t addr) {
    LumoAudioGuard guard;
    spu.transfer_addr = addr & kRamMask;
}

uint32_t Lumo_SpuGetTransferAddr() {
    LumoAudioGuard guard;
    return spu.transfer_addr;
}

void Lumo_SpuFifoWrite(uint16_t word) {
    LumoAudioGuard guard;
    StoreHalf(spu.transfer_addr, word);
    spu.transfer_addr = (spu.transfer_addr + 2) & kRamMask;
}

void Lumo_SpuFifoWriteBulk(const void* src, uint32_t size) {
    LumoAudioGuard guard;
    MemWrite(spu.transfer_addr, static_cast<const uint8_t*>(src), size);
    spu.transfer_addr = (spu.transfer_addr + size) & kRamMask;
}

uint8_t* Lumo_SpuGetRam() { return spu.ram; }

void Lumo_SpuFlushCdSamples() {
    LumoAudioGuard guard;
    spu.cd_ring_read = 0;
    spu.cd_ring_count = 0;
}

void Lumo_SpuPullSamples(int16_t* out, int num_frames) {
    LumoAudioGuard guard;
    if (num_frames <= 0) return;
    if (!spu.initialized) {
        std::memset(out, 0, static_cast<size_t>(num_frames) * 2 * sizeof(int16_t));
        return;
    }
    for (int i = 0; i < num_frames; i++) Tick(out + i * 2);
}

LumoSpuCdSource Lumo_SpuSetCdSourceForTest(LumoSpuCdSource source) {
    LumoAudioGuard guard;
    LumoSpuCdSource old = g_cd_source;
    g_cd_source = source;
    return old;
}
