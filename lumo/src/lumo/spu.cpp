// The sound processor: register image, sound RAM and the per-frame tick.
//
// Choices of our own: volume sweeps are not emulated (a register in sweep mode
// is silent), the ADPCM prediction shifts each of its two products on its own,
// a one-shot sample stops once 22 samples of its last block are taken, no
// sound-processor interrupt is raised and the voice-end flags are not kept.
#define LUMO_LOG_FILE "lumo/src/lumo/spu"
#include "lumo/spu.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LUMO_SPU_WIDE 1
// Compiled for 256-bit vectors whatever the build's target; called only where
// the processor has them.
#define WIDE __attribute__((target("avx2")))
#endif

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

void KeyOnVoice(VoiceState& vs, SpuVoiceRegs& r) {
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

// The fields that every tick of a sounding voice reads and writes, apart
// from the block decoder's, so that over a run of ticks they stay in
// registers; the envelope and end steps work on either form.
struct VoiceHot {
    uint32_t spos, sinc, env_counter;
    int env_vol;
    int16_t volume_current[2];
    uint16_t adsr_lo, adsr_hi;
    AdsrState env_state;
    uint8_t sample_idx, active, key_on_pending, noise_mode, key_off, delay_ticks;
};

inline VoiceHot LoadHot(const VoiceState& vs) {
    return VoiceHot{vs.spos,
                    vs.sinc,
                    vs.env_counter,
                    vs.env_vol,
                    {vs.volume_current[0], vs.volume_current[1]},
                    vs.adsr_lo,
                    vs.adsr_hi,
                    vs.env_state,
                    vs.sample_idx,
                    vs.active,
                    vs.key_on_pending,
                    vs.noise_mode,
                    vs.key_off,
                    vs.delay_ticks};
}

inline void StoreHot(const VoiceHot& h, VoiceState& vs) {
    vs.spos = h.spos;
    vs.sinc = h.sinc;
    vs.env_counter = h.env_counter;
    vs.env_vol = h.env_vol;
    vs.volume_current[0] = h.volume_current[0];
    vs.volume_current[1] = h.volume_current[1];
    vs.adsr_lo = h.adsr_lo;
    vs.adsr_hi = h.adsr_hi;
    vs.env_state = h.env_state;
    vs.sample_idx = h.sample_idx;
    vs.active = h.active;
    vs.key_on_pending = h.key_on_pending;
    vs.noise_mode = h.noise_mode;
    vs.key_off = h.key_off;
    vs.delay_ticks = h.delay_ticks;
}

// The envelope's own fields, for a run of ticks in the common state.
struct EnvelopeState {
    int env_vol;
    uint32_t env_counter;
    uint16_t adsr_lo, adsr_hi;
    AdsrState env_state;
    uint8_t active;
};

template <class V>
void EndVoice(V& vs) {
    vs.active = 0;
    vs.env_vol = 0;
    vs.env_state = ADSR_OFF;
}

// One predicted sample; the clamp is a rarely taken branch rather than part
// of the chain from sample to sample.
[[gnu::always_inline]] inline int PredictVar(int nibble, int pos, int neg, int& h1, int& h2) {
    // The older sample's term is ready a sample early, so only one product
    // and one addition sit on the chain (the empty asm keeps the compiler
    // from moving the older term's addition onto it).
    int base = nibble + ((h2 * neg) >> 6);
    asm("" : "+r"(base));
    int s = base + ((h1 * pos) >> 6);
    if (__builtin_expect(static_cast<uint32_t>(s + 32768) > 0xFFFFu, 0)) s = s < 0 ? -32768 : 32767;
    h2 = h1;
    h1 = s;
    return s;
}

// The same with the filter's coefficients as constants.
template <int kPos, int kNeg>
[[gnu::always_inline]] inline int PredictOne(int nibble, int& h1, int& h2) {
    return PredictVar(nibble, kPos, kNeg, h1, h2);
}

// The prediction of one block with the filter's coefficients as constants.
// A nibble put at the top of a word and shifted down arithmetically comes out
// sign-extended and scaled (rs = 28 - shift) in one step.
template <int kPos, int kNeg>
[[gnu::always_inline]] inline void Predict(const uint8_t* data, int rs, int16_t* out, int& h1, int& h2) {
    for (int j = 0; j < 14; j++) {
        const uint32_t b = data[j];
        // Low nibble first.
        out[2 * j] = static_cast<int16_t>(PredictOne<kPos, kNeg>(static_cast<int32_t>(b << 28) >> rs, h1, h2));
        out[2 * j + 1] = static_cast<int16_t>(PredictOne<kPos, kNeg>(static_cast<int32_t>((b >> 4) << 28) >> rs, h1, h2));
    }
}

// Decodes the block at addr into out[0..27], carrying the prediction history
// in h1 and h2; returns the block's flags.
[[gnu::always_inline]] inline uint8_t DecodeData(const uint8_t* block, int16_t* out, int& h1, int& h2) {
    const int range = block[0] & 0x0F;
    const int shift = range <= 12 ? 12 - range : 9;
    const int filter = std::min((block[0] >> 4) & 7, 4);
    const uint8_t* const data = block + 2;
    switch (filter) {
    case 0:
        // Without prediction a scaled nibble is at most 7 << 12 and at least
        // -8 << 12, so it never needs clamping.
        for (int j = 0; j < 14; j++) {
            const uint32_t b = data[j];
            out[2 * j] = static_cast<int16_t>(static_cast<int32_t>(b << 28) >> (28 - shift));
            out[2 * j + 1] = static_cast<int16_t>(static_cast<int32_t>((b >> 4) << 28) >> (28 - shift));
        }
        h1 = out[27];
        h2 = out[26];
        break;
    case 1:
        Predict<kFilterPos[1], kFilterNeg[1]>(data, 28 - shift, out, h1, h2);
        break;
    case 2:
        Predict<kFilterPos[2], kFilterNeg[2]>(data, 28 - shift, out, h1, h2);
        break;
    case 3:
        Predict<kFilterPos[3], kFilterNeg[3]>(data, 28 - shift, out, h1, h2);
        break;
    default:
        Predict<kFilterPos[4], kFilterNeg[4]>(data, 28 - shift, out, h1, h2);
        break;
    }
    return block[1];
}

inline uint8_t DecodeAt(uint32_t addr, int16_t* out, int& h1, int& h2) {
    // Straight from sound RAM unless the block wraps at its end.
    uint8_t wrapped[16];
    const uint8_t* block = spu.ram + addr;
    if (addr > SPU_RAM_SIZE - 16) {
        MemRead(addr, wrapped, 16);
        block = wrapped;
    }
    return DecodeData(block, out, h1, h2);
}

// Out of line: it runs about once in seven of a voice's ticks at most, and
// the tick loop keeps its registers for the common path.
[[gnu::noinline]] void DecodeBlock(VoiceState& vs) {
    int h1 = vs.hist1;
    int h2 = vs.hist2;
    // The block is decoded only once the previous one is used up, so its last
    // three samples are the last three taken.
    std::memcpy(vs.decoded, vs.decoded + 28, 3 * sizeof(int16_t));
    vs.block_flags = DecodeAt(vs.cur_addr, vs.decoded + 3, h1, h2);
    vs.hist1 = static_cast<int16_t>(h1);
    vs.hist2 = static_cast<int16_t>(h2);
    if (vs.block_flags & 4) vs.repeat_addr = vs.cur_addr;
    vs.cur_addr = (vs.cur_addr + 16) & kRamMask;
    vs.needs_decode = 0;
}

// One envelope rate step: r is the 7-bit rate; returns the level change.
// Rates up to 47 step every tick, scaled up; slower ones count up to 0x8000.
template <class V>
[[gnu::always_inline]] inline int RateStep(V& vs, int r, bool decrease, bool exponential) {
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

template <class V>
[[gnu::always_inline]] inline void EnvelopeStep(V& vs) {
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

// What one voice gives in one tick: e, the enveloped sample (the next
// voice's modulator and the capture sample), and its two volumed halves.
struct VoiceOut {
    int e, left, right;
};

// One voice's part of one tick: h holds the voice's per-tick fields, vs
// the block decoder's. fm and noise are the voice's bits in the modulation
// and noise registers; m is the previous voice's e. Returns whether the voice
// sounded (out is set only then).
[[gnu::always_inline]] inline bool VoiceTick(VoiceHot& h, VoiceState& vs, SpuVoiceRegs& r, bool fm, bool noise, int m,
                                             uint16_t noise_level, VoiceOut& out) {
    const auto key_on = [&] {
        StoreHot(h, vs);
        KeyOnVoice(vs, r);
        h = LoadHot(vs);
    };
    const int prev_vol_l = h.volume_current[0];
    const int prev_vol_r = h.volume_current[1];
    h.volume_current[0] = ConvertVolume(r.volume.left);
    h.volume_current[1] = ConvertVolume(r.volume.right);

    if (!h.active) {
        if (h.key_on_pending) key_on();
        return false;
    }
    h.adsr_lo = r.adsr[0];
    h.adsr_hi = r.adsr[1];
    uint32_t p = r.pitch;
    if (fm) p = static_cast<uint16_t>((static_cast<int16_t>(p) * (m + 0x8000)) >> 15);
    if (h.delay_ticks > 0) {
        h.delay_ticks--;
        r.volumex = 0;
        if (h.key_on_pending) key_on();
        return false;
    }
    h.noise_mode = noise;
    h.sinc = std::min<uint32_t>(p, 0x3FFF) * 16;

    if (h.sample_idx + (h.spos >> 16) <= 28) {
        // Most ticks take their samples from the block already decoded.
        h.sample_idx = static_cast<uint8_t>(h.sample_idx + (h.spos >> 16));
        h.spos &= 0xFFFF;
    } else {
        while (h.spos > 0xFFFF) {
            if (h.sample_idx > 27) {
                if (!vs.needs_decode && (vs.block_flags & 1)) {
                    if ((vs.block_flags & 2) || h.noise_mode) {
                        vs.cur_addr = vs.repeat_addr;
                    } else {
                        EndVoice(h);
                        h.spos = 0;
                        break;
                    }
                }
                vs.needs_decode = 1;
                h.sample_idx = 0;
            }
            if (vs.needs_decode) DecodeBlock(vs);
            h.sample_idx++;
            h.spos -= 0x10000;
        }
    }

    int s = 0;
    if (h.env_state != ADSR_OFF) {
        if ((vs.block_flags & 3) == 1 && !h.noise_mode && h.sample_idx > 21) {
            EndVoice(h);
        } else {
            const int* row = spu_gauss_tbl + ((h.spos >> 8) & 0xFF) * 4;
            const int16_t* w = vs.decoded + h.sample_idx - 1;  // oldest first
            int acc = w[0] * row[0] + w[1] * row[1] + w[2] * row[2] + w[3] * row[3];
            s = acc < -0x40000000 ? -32768 : std::min(acc >> 15, 32767);
            h.spos += h.sinc;
            if (h.noise_mode) s = static_cast<int16_t>(noise_level);
        }
    }

    bool sounded = false;
    if (h.env_state != ADSR_OFF) {
        const int e = static_cast<int16_t>((s * h.env_vol) >> 15);
        out.e = e;
        out.left = (prev_vol_l * e) >> 15;
        out.right = (prev_vol_r * e) >> 15;
        sounded = true;
    }

    EnvelopeStep(h);
    r.volumex = static_cast<uint16_t>(h.env_vol);
    if (h.key_off == 1) {
        h.key_off = 2;
        if (h.env_state != ADSR_RELEASE && h.env_state != ADSR_OFF) {
            h.env_state = ADSR_RELEASE;
            h.env_counter = 0;
        }
    }
    if (h.key_on_pending) key_on();
    return sounded;
}

// The tick's samples into the capture buffers.
void CaptureWrite(int cd_left, int cd_right, int capture1, int capture3) {
    const uint32_t at = spu.capture_pos;
    StoreHalf(at + 0x000, static_cast<uint16_t>(cd_left));
    StoreHalf(at + 0x400, static_cast<uint16_t>(cd_right));
    StoreHalf(at + 0x800, static_cast<uint16_t>(capture1));
    StoreHalf(at + 0xC00, static_cast<uint16_t>(capture3));
    spu.capture_pos = static_cast<uint16_t>((at + 2) & 0x3FF);
    if ((spu.capture_pos & 0x1FF) == 0) spu_RXX.spustat ^= 0x800;
}

// Everything of a tick after the voices: the mute, the reverb, the output
// frame and the capture.
void FinishTick(int16_t* frame, int dry_l, int dry_r, int rev_l, int rev_r, int cd_left, int cd_right,
                int prev_main_l, int prev_main_r, int capture1, int capture3) {
    const uint16_t cnt = spu_RXX.spucnt;
    int16_t rin_l = 0, rin_r = 0;
    if (cnt & SPU_CNT_UNMUTE) {
        rin_l = static_cast<int16_t>(Clamp16(rev_l));
        rin_r = static_cast<int16_t>(Clamp16(rev_r));
    } else {
        dry_l = dry_r = 0;
    }
    int16_t rl, rr;
    reverb_tick_for_mix(rin_l, rin_r, &rl, &rr);

    int out_l = dry_l + ((rl * static_cast<int16_t>(spu_RXX.rev_vol.left)) >> 15);
    int out_r = dry_r + ((rr * static_cast<int16_t>(spu_RXX.rev_vol.right)) >> 15);
    if (cnt & SPU_CNT_CD_AUDIO) {
        out_l += (static_cast<int16_t>(spu_RXX.cd_vol.left) * cd_left) >> 15;
        out_r += (static_cast<int16_t>(spu_RXX.cd_vol.right) * cd_right) >> 15;
    }
    frame[0] = static_cast<int16_t>((Clamp16(out_l) * prev_main_l) >> 15);
    frame[1] = static_cast<int16_t>((Clamp16(out_r) * prev_main_r) >> 15);

    CaptureWrite(cd_left, cd_right, capture1, capture3);
}

// A run's capture writes, tick by tick after the reverb's step.
struct CaptureRun {
    const int (*cd)[2];
    const int* capture1;
    const int* capture3;
};

void CaptureTick(void* ctx, int t) {
    const CaptureRun& c = *static_cast<const CaptureRun*>(ctx);
    CaptureWrite(c.cd[t][0], c.cd[t][1], c.capture1[t], c.capture3[t]);
}

// One tick, voice after voice.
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
        VoiceOut o;
        const bool fm = v > 0 && VoiceBit(spu_RXX.chan_fm, v);
        const int m = modulator;
        modulator = 0;
        VoiceHot h = LoadHot(spu.voice[v]);
        const bool sounded =
            VoiceTick(h, spu.voice[v], spu_RXX.voice[v], fm, VoiceBit(spu_RXX.noise_mode, v), m, spu.noise_level, o);
        StoreHot(h, spu.voice[v]);
        if (!sounded) continue;
        dry_l += o.left;
        dry_r += o.right;
        if (VoiceBit(spu_RXX.rev_mode, v)) {
            rev_l += o.left;
            rev_r += o.right;
        }
        modulator = o.e;
        if (v == 1) capture1 = o.e;
        if (v == 3) capture3 = o.e;
    }
    FinishTick(frame, dry_l, dry_r, rev_l, rev_r, cd_left, cd_right, prev_main_l, prev_main_r, capture1, capture3);
}

// Ticks mixed voice by voice rather than tick by tick: one voice's state stays
// in registers over many ticks and its register bits are decided once. The
// voices meet only through the modulator and the per-tick sums, which are
// kept per tick here; the order can show only through sound RAM, so a run
// is mixed this way only when no voice can read a block that the capture or
// the reverb writes during it.
constexpr int kRunTicks = 256;

// Whether the circular byte range [start, start + size) meets [lo, hi).
bool RangesMeet(uint32_t start, uint32_t size, uint32_t lo, uint32_t hi) {
    if (lo >= hi) return false;
    if (size >= SPU_RAM_SIZE) return true;
    const uint32_t end = start + size;
    if (end <= SPU_RAM_SIZE) return start < hi && lo < end;
    return (start < hi && lo < SPU_RAM_SIZE) || (0 < hi && lo < end - SPU_RAM_SIZE);
}

bool VoicesMayReadWritten(int ticks) {
    // A tick takes at most four samples (the step is below four samples and
    // what is left of the last one below one), so a run decodes at most this
    // many blocks, each from where a voice is or from where it may jump: its
    // repeat address, a key on's start and repeat addresses, or a loop start
    // it has met on the way, which lies behind one of these.
    const uint32_t span = static_cast<uint32_t>((4 * ticks + 27) / 28 + 3) * 16;
    // The capture buffers, and the reverb's writes: at or above the work
    // area start b, or where an address that fell below b is folded up by b,
    // which is below 2b; and a high byte at the last byte wraps to 0. With
    // the cursor inside the area, an address falls below b only by running
    // past the end of RAM, and is then below the largest write offset, so it
    // is folded to below b plus that offset.
    uint32_t lo[2] = {0, 0}, hi[2] = {0x1000, 0};
    if (spu_RXX.spucnt & SPU_CNT_REVERB_WRITE) {
        const uint32_t b = static_cast<uint32_t>(spu_RXX.rev_work_addr) * 8;
        uint32_t folded_end = 2 * b;
        if (spu.reverb_cur >= b) {
            const SpuReverbRegs& rv = spu_RXX.reverb;
            const uint16_t offsets[] = {rv.mLSAME, rv.mRSAME, rv.mLDIFF, rv.mRDIFF,
                                        rv.mLAPF1, rv.mRAPF1, rv.mLAPF2, rv.mRAPF2};
            folded_end = b + static_cast<uint32_t>(*std::max_element(std::begin(offsets), std::end(offsets))) * 8;
        }
        hi[0] = std::max<uint32_t>(hi[0], folded_end > SPU_RAM_SIZE ? folded_end - SPU_RAM_SIZE + 1 : 1);
        lo[1] = b;
        hi[1] = SPU_RAM_SIZE;
    }
    for (int v = 0; v < 24; v++) {
        const VoiceState& vs = spu.voice[v];
        uint32_t starts[4];
        int n = 0;
        if (vs.active) {
            starts[n++] = vs.cur_addr;
            starts[n++] = vs.repeat_addr;
        }
        if (vs.key_on_pending) {
            starts[n++] = (static_cast<uint32_t>(spu_RXX.voice[v].addr) * 8) & kRamMask;
            starts[n++] = (static_cast<uint32_t>(spu_RXX.voice[v].loop_addr) * 8) & kRamMask;
        }
        for (int i = 0; i < n; i++) {
            for (int k = 0; k < 2; k++) {
                if (RangesMeet(starts[i], span, lo[k], hi[k])) return true;
            }
        }
    }
    return false;
}

// A voice's common-state ticks: its moving parts, and what stays put over
// the run.
struct CommonRun {
    uint32_t spos, sinc;
    unsigned idx;
    int prev_l, prev_r;
    EnvelopeState env;
};

struct RunInputs {
    const int16_t* decoded;
    const int* m;
    const uint16_t* noise;
    int* e;
    int (*dry)[2];
    int (*rev)[2];
    uint32_t plain_sinc;
    uint16_t pitch;
    int vol_l, vol_r;
    unsigned limit;  // samples decoded ahead: the last one idx may reach
};

// Takes ticks from t on while the voice stays in the common state; returns
// the first tick not taken. Each choice of reverb, modulation, noise and a
// held envelope has its own loop, so the loop keeps to registers.
bool g_wide_allowed = true;

bool UseWide() {
#if defined(LUMO_SPU_WIDE)
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide && g_wide_allowed;
#else
    return false;
#endif
}

#if defined(LUMO_SPU_WIDE)
// The interpolation rows as 16-bit taps (every tap fits), for 16-bit
// multiply-adds.
struct GaussTaps16 {
    alignas(32) int16_t taps[1024];
};

const GaussTaps16& Gauss16() {
    static const GaussTaps16 g = [] {
        GaussTaps16 r{};
        for (int i = 0; i < 1024; i++) r.taps[i] = static_cast<int16_t>(spu_gauss_tbl[i]);
        return r;
    }();
    return g;
}

// What stays put over a held voice's groups of eight ticks.
struct HeldLanes {
    __m256i env, vol_l, vol_r;
    const long long* taps;
};

// One group of n ticks (all eight where kFull) from tick t of a voice at its
// own pitch with a held envelope: each tick's position is the start plus a
// multiple of the step, so the eight are independent. The same integer
// steps as the one-tick loop, lane by lane. In a group of fewer, the unused
// lanes read the last used lane's samples and store nothing.
template <bool kReverb, bool kNoise, bool kFull>
WIDE inline void HeldGroup(const HeldLanes& k, uint32_t spos, unsigned idx, const RunInputs& in, int t, int n) {
    const uint32_t sinc = in.plain_sinc;
    const uint32_t used = kFull ? 7 : static_cast<uint32_t>(n - 1);
    __m256i s;
    if (kNoise) {
        if (kFull) {
            s = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in.noise + t)));
        } else {
            uint16_t part[8] = {};
            std::memcpy(part, in.noise + t, static_cast<size_t>(n) * sizeof part[0]);
            s = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(part)));
        }
    } else {
        // Each tick's four samples from idx - 1 and its row's four taps (row
        // (pos >> 8) & 0xFF, eight bytes a row), eight bytes at a time: ticks
        // 0-3 in the first of each pair, 4-7 in the second. Position i is the
        // start plus i steps (before each tick's take). Plain loads, built in
        // registers: the vector gathers cost more, and staged through memory
        // the wide loads would wait on the narrow stores.
        const auto at = [&](uint32_t i) { return spos + (kFull ? i : std::min(i, used)) * sinc; };
        const auto window = [&](uint32_t i) {
            long long w;
            std::memcpy(&w, in.decoded + idx + (at(i) >> 16) - 1, 8);
            return w;
        };
        const auto row = [&](uint32_t i) { return k.taps[(at(i) >> 8) & 0xFF]; };
        const __m256i w_a = _mm256_setr_epi64x(window(0), window(1), window(2), window(3));
        const __m256i w_b = _mm256_setr_epi64x(window(4), window(5), window(6), window(7));
        const __m256i g_a = _mm256_setr_epi64x(row(0), row(1), row(2), row(3));
        const __m256i g_b = _mm256_setr_epi64x(row(4), row(5), row(6), row(7));
        // Pair sums (ticks 0 0 1 1 | 2 2 3 3 and 4 4 5 5 | 6 6 7 7) added up
        // to ticks 0 1 4 5 | 2 3 6 7, then put in order.
        const __m256i sums = _mm256_hadd_epi32(_mm256_madd_epi16(w_a, g_a), _mm256_madd_epi16(w_b, g_b));
        const __m256i acc = _mm256_permute4x64_epi64(sums, 0xD8);
        // Below -0x40000000 the shifted sum is below -32768 too.
        s = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(acc, 15), _mm256_set1_epi32(-32768)),
                             _mm256_set1_epi32(32767));
    }
    __m256i ev = _mm256_srai_epi32(_mm256_mullo_epi32(s, k.env), 15);
    ev = _mm256_srai_epi32(_mm256_slli_epi32(ev, 16), 16);
    const __m256i left = _mm256_srai_epi32(_mm256_mullo_epi32(k.vol_l, ev), 15);
    const __m256i right = _mm256_srai_epi32(_mm256_mullo_epi32(k.vol_r, ev), 15);
    // Ticks t..t+3 and t+4..t+7 as left/right pairs.
    const __m256i a = _mm256_unpacklo_epi32(left, right);
    const __m256i b = _mm256_unpackhi_epi32(left, right);
    const __m256i first = _mm256_permute2x128_si256(a, b, 0x20);
    const __m256i second = _mm256_permute2x128_si256(a, b, 0x31);
    if (kFull) {
        __m256i* const d = reinterpret_cast<__m256i*>(in.dry[t]);
        _mm256_storeu_si256(d, _mm256_add_epi32(_mm256_loadu_si256(d), first));
        _mm256_storeu_si256(d + 1, _mm256_add_epi32(_mm256_loadu_si256(d + 1), second));
        if (kReverb) {
            __m256i* const r = reinterpret_cast<__m256i*>(in.rev[t]);
            _mm256_storeu_si256(r, _mm256_add_epi32(_mm256_loadu_si256(r), first));
            _mm256_storeu_si256(r + 1, _mm256_add_epi32(_mm256_loadu_si256(r + 1), second));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(in.e + t), ev);
    } else {
        // Only the lanes of ticks in the group are read or written.
        const __m256i count = _mm256_set1_epi32(n);
        const __m256i mask_a = _mm256_cmpgt_epi32(count, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
        const __m256i mask_b = _mm256_cmpgt_epi32(count, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
        const auto add = [](int* p, __m256i mask, __m256i v) WIDE {
            _mm256_maskstore_epi32(p, mask, _mm256_add_epi32(_mm256_maskload_epi32(p, mask), v));
        };
        add(in.dry[t], mask_a, first);
        add(in.dry[t + 4], mask_b, second);
        if (kReverb) {
            add(in.rev[t], mask_a, first);
            add(in.rev[t + 4], mask_b, second);
        }
        _mm256_maskstore_epi32(in.e + t, _mm256_cmpgt_epi32(count, _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)), ev);
    }
}

// A held voice at its own pitch, eight ticks at a time, from tick t while
// the samples of a group are decoded; returns the first tick not taken. The
// first tick of the run takes the volumes the voice had before it (first_l,
// first_r), every later one the register's; a last group of fewer than eight
// ticks is taken the same way.
template <bool kReverb, bool kNoise>
WIDE int RunHeldWide(uint32_t& spos, unsigned& idx, const RunInputs& in, int env_vol, int first_l, int first_r,
                     int t, int ticks) {
    const uint32_t sinc = in.plain_sinc;
    HeldLanes k{_mm256_set1_epi32(env_vol), _mm256_insert_epi32(_mm256_set1_epi32(in.vol_l), first_l, 0),
                _mm256_insert_epi32(_mm256_set1_epi32(in.vol_r), first_r, 0),
                reinterpret_cast<const long long*>(Gauss16().taps)};
    const auto advance = [&](uint32_t used) {
        const uint32_t last = spos + used * sinc;
        idx += last >> 16;
        spos = (last & 0xFFFF) + sinc;
    };
    bool first = true;
    while (t + 8 <= ticks && idx + ((spos + 7 * sinc) >> 16) <= in.limit) {
        HeldGroup<kReverb, kNoise, true>(k, spos, idx, in, t, 8);
        if (first) {
            k.vol_l = _mm256_set1_epi32(in.vol_l);
            k.vol_r = _mm256_set1_epi32(in.vol_r);
            first = false;
        }
        advance(7);
        t += 8;
    }
    const int n = ticks - t;
    if (n > 0 && n < 8 && idx + ((spos + static_cast<uint32_t>(n - 1) * sinc) >> 16) <= in.limit) {
        HeldGroup<kReverb, kNoise, false>(k, spos, idx, in, t, n);
        advance(static_cast<uint32_t>(n - 1));
        t += n;
    }
    return t;
}
#endif

template <bool kReverb, bool kFm, bool kNoise, bool kHeld>
[[gnu::noinline]] int RunCommon(CommonRun& c, const RunInputs& in, int t, int ticks) {
    uint32_t spos = c.spos;
    uint32_t sinc = c.sinc;
    unsigned idx = c.idx;
    int prev_l = c.prev_l;
    int prev_r = c.prev_r;
    EnvelopeState env = c.env;
    // Copies, so that the stores into the sums cannot make the compiler
    // fetch them again.
    const int16_t* const decoded = in.decoded;
    const int* const gauss = spu_gauss_tbl;
    const int* const m = in.m;
    const uint16_t* const noise = in.noise;
    int* const e = in.e;
    int(*const dry)[2] = in.dry;
    int(*const rev)[2] = in.rev;
    const uint32_t plain_sinc = in.plain_sinc;
    const uint16_t pitch = in.pitch;
    const int vol_l = in.vol_l;
    const int vol_r = in.vol_r;
    const unsigned limit = in.limit;
    const auto tick = [&] {
        idx += spos >> 16;
        spos &= 0xFFFF;
        sinc = plain_sinc;
        if (kFm) {
            const uint32_t p = static_cast<uint16_t>((static_cast<int16_t>(pitch) * (m[t] + 0x8000)) >> 15);
            sinc = std::min<uint32_t>(p, 0x3FFF) * 16;
        }
        const int* row = gauss + ((spos >> 8) & 0xFF) * 4;
        const int16_t* w = decoded + idx - 1;
        const int acc = w[0] * row[0] + w[1] * row[1] + w[2] * row[2] + w[3] * row[3];
        int s = acc < -0x40000000 ? -32768 : std::min(acc >> 15, 32767);
        spos += sinc;
        if (kNoise) s = static_cast<int16_t>(noise[t]);
        const int ev = static_cast<int16_t>((s * env.env_vol) >> 15);
        const int left = (prev_l * ev) >> 15;
        const int right = (prev_r * ev) >> 15;
        dry[t][0] += left;
        dry[t][1] += right;
        if (kReverb) {
            rev[t][0] += left;
            rev[t][1] += right;
        }
        e[t] = ev;
        prev_l = vol_l;
        prev_r = vol_r;
        if (!kHeld) EnvelopeStep(env);
        t++;
    };
    const auto more = [&] { return t < ticks && (kHeld || env.env_state != ADSR_OFF) && idx + (spos >> 16) <= limit; };
    bool first_taken = false;
#if defined(LUMO_SPU_WIDE)
    if constexpr (kHeld && !kFm) {
        if (UseWide()) {
            const int from = t;
            t = RunHeldWide<kReverb, kNoise>(spos, idx, in, env.env_vol, prev_l, prev_r, t, ticks);
            sinc = plain_sinc;
            if (t != from) {
                first_taken = true;
                prev_l = vol_l;
                prev_r = vol_r;
            }
        }
    }
#endif
    // The caller has checked the first tick.
    if (!first_taken) tick();
    while (more()) tick();
    c = CommonRun{spos, sinc, idx, prev_l, prev_r, env};
    return t;
}

using CommonRunFn = int (*)(CommonRun&, const RunInputs&, int, int);
template <size_t... kChoice>
constexpr std::array<CommonRunFn, sizeof...(kChoice)> CommonRuns(std::index_sequence<kChoice...>) {
    return {&RunCommon<(kChoice & 1) != 0, (kChoice & 2) != 0, (kChoice & 4) != 0, (kChoice & 8) != 0>...};
}
// Indexed by reverb | modulation << 1 | noise << 2 | held << 3.
constexpr std::array<CommonRunFn, 16> kCommonRuns = CommonRuns(std::make_index_sequence<16>());

// A voice's blocks decoded ahead for the common state: the current block and
// those that follow it in play order, as one run of samples, so that a tick
// crossing into the next block stays on the short way. Sound RAM does not
// change during a run and decoding has no other effect, so blocks decoded
// and never reached cost only time; the voice's decoder fields are set to
// those of the block it stops in.
constexpr int kStreamBlocks = (4 * kRunTicks + 27) / 28 + 2;

struct StreamBlock {
    int16_t hist1, hist2;
    uint32_t cur_addr, repeat_addr;
    uint8_t flags;
};

struct VoiceStream {
    // Block k's 28 samples from 3 + 28k, after the three taken before it, so
    // that block k's view of the decoder's window starts at 28k.
    int16_t samples[3 + 28 * kStreamBlocks];
    StreamBlock block[kStreamBlocks];
    // Where block k's bytes are (a copy for a block that wraps at the end of
    // sound RAM).
    const uint8_t* data[kStreamBlocks];
    uint8_t wrapped[kStreamBlocks][16];
    int blocks;
};

// Lays out the voice's current block and the blocks after it until `needed`
// samples are there, stopping before a block that ends the voice (the long
// way handles that): their addresses and flags come from the headers alone.
// The samples and histories of blocks 1 on are left to the decoders.
void PlanStream(VoiceStream& st, const VoiceState& vs, unsigned needed) {
    std::memcpy(st.samples, vs.decoded, sizeof vs.decoded);
    st.block[0] = StreamBlock{vs.hist1, vs.hist2, vs.cur_addr, vs.repeat_addr, vs.block_flags};
    uint32_t cur = vs.cur_addr, rep = vs.repeat_addr;
    uint8_t flags = vs.block_flags;
    int k = 1;
    // In the common state the current block's flags never end the voice, so
    // a loop end always repeats.
    for (; k < kStreamBlocks && 28u * static_cast<unsigned>(k) < needed; k++) {
        const uint32_t addr = (flags & 1) ? rep : cur;
        if ((spu.ram[(addr + 1) & kRamMask] & 3) == 1) break;
        if (addr > SPU_RAM_SIZE - 16) {
            MemRead(addr, st.wrapped[k], 16);
            st.data[k] = st.wrapped[k];
        } else {
            st.data[k] = spu.ram + addr;
        }
        flags = st.data[k][1];
        if (flags & 4) rep = addr;
        cur = (addr + 16) & kRamMask;
        st.block[k] = StreamBlock{0, 0, cur, rep, flags};
    }
    st.blocks = k;
}

// One block to decode side by side with others: its 16 bytes (header
// included) and where its 28 samples go. The decoders read the shift and
// filter from the header themselves, the wide one for all lanes at once.
struct BlockJob {
    const uint8_t* block;
    int16_t* out;
};

inline BlockJob MakeJob(const uint8_t* block, int16_t* out) { return BlockJob{block, out}; }

// A block's nibble shift (as a right shift of the nibble in the top four
// bits) and its filter's coefficients.
struct BlockCoefs {
    int rs, pos, neg;
};

inline BlockCoefs CoefsOf(uint8_t header) {
    const int range = header & 0x0F;
    const int shift = range <= 12 ? 12 - range : 9;
    const int filter = std::min((header >> 4) & 7, 4);
    return BlockCoefs{28 - shift, kFilterPos[filter], kFilterNeg[filter]};
}


// Without prediction (filter 0) both coefficients are 0 and a scaled nibble
// never needs clamping, so the same steps give the same samples.
constexpr int kLanes = 2;

[[gnu::noinline]] void DecodeLanes(const BlockJob (&job)[kLanes], int (&h1)[kLanes], int (&h2)[kLanes]) {
    int a1[kLanes], a2[kLanes];
    BlockCoefs c[kLanes];
    for (int l = 0; l < kLanes; l++) {
        a1[l] = h1[l];
        a2[l] = h2[l];
        c[l] = CoefsOf(job[l].block[0]);
    }
    for (int j = 0; j < 14; j++) {
        uint32_t b[kLanes];
        for (int l = 0; l < kLanes; l++) b[l] = job[l].block[2 + j];
        for (int l = 0; l < kLanes; l++) {
            job[l].out[2 * j] = static_cast<int16_t>(
                PredictVar(static_cast<int32_t>(b[l] << 28) >> c[l].rs, c[l].pos, c[l].neg, a1[l], a2[l]));
        }
        for (int l = 0; l < kLanes; l++) {
            job[l].out[2 * j + 1] = static_cast<int16_t>(
                PredictVar(static_cast<int32_t>((b[l] >> 4) << 28) >> c[l].rs, c[l].pos, c[l].neg, a1[l], a2[l]));
        }
    }
    for (int l = 0; l < kLanes; l++) {
        h1[l] = a1[l];
        h2[l] = a2[l];
    }
}

#if defined(LUMO_SPU_WIDE)
// Without kClamp a sample outside 16 bits is not clamped (the multiply-adds
// then take its low 16 bits): the caller has to find out and start over.
template <bool kClamp>
WIDE inline __m256i PredictWide(__m256i nibble, __m256i posv, __m256i negv, __m256i& a1, __m256i& a2) {
    const __m256i base = _mm256_add_epi32(nibble, _mm256_srai_epi32(_mm256_madd_epi16(a2, negv), 6));
    __m256i s = _mm256_add_epi32(base, _mm256_srai_epi32(_mm256_madd_epi16(a1, posv), 6));
    if (kClamp) s = _mm256_min_epi32(_mm256_max_epi32(s, _mm256_set1_epi32(-32768)), _mm256_set1_epi32(32767));
    a2 = a1;
    a1 = s;
    return s;
}

// Samples i..i+7 of the eight lanes handed out as one 16-byte store a lane.
// p[k] holds samples i + 2k and i + 2k + 1 of every lane packed to 16 bits
// (lanes 0-3 of each in the low half, 4-7 in the high half), so the 16-bit
// transpose works on both halves alike.
WIDE inline void StoreEight(const __m256i* p, const BlockJob* job, int i) {
    const __m256i p01 = p[0], p23 = p[1], p45 = p[2], p67 = p[3];
    const __m256i q0 = _mm256_unpacklo_epi16(p01, p23);
    const __m256i q1 = _mm256_unpackhi_epi16(p01, p23);
    const __m256i q2 = _mm256_unpacklo_epi16(p45, p67);
    const __m256i q3 = _mm256_unpackhi_epi16(p45, p67);
    const __m256i r0 = _mm256_unpacklo_epi16(q0, q1);
    const __m256i r1 = _mm256_unpackhi_epi16(q0, q1);
    const __m256i r2 = _mm256_unpacklo_epi16(q2, q3);
    const __m256i r3 = _mm256_unpackhi_epi16(q2, q3);
    const __m256i t[4] = {_mm256_unpacklo_epi64(r0, r2), _mm256_unpackhi_epi64(r0, r2), _mm256_unpacklo_epi64(r1, r3),
                          _mm256_unpackhi_epi64(r1, r3)};
    for (int l = 0; l < 4; l++) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(job[l].out + i), _mm256_castsi256_si128(t[l]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(job[l + 4].out + i), _mm256_extracti128_si256(t[l], 1));
    }
}

// The same for the four samples i..i+3, one 8-byte store a lane, so that
// nothing past a lane's 28 samples is written.
WIDE inline void StoreFour(const __m256i* p, const BlockJob* job, int i) {
    const __m256i p01 = p[0], p23 = p[1];
    const __m256i q0 = _mm256_unpacklo_epi16(p01, p23);
    const __m256i q1 = _mm256_unpackhi_epi16(p01, p23);
    // Lanes 0 and 1 (4 and 5 in the high half), then lanes 2 and 3 (6 and 7).
    const __m256i r[2] = {_mm256_unpacklo_epi16(q0, q1), _mm256_unpackhi_epi16(q0, q1)};
    for (int k = 0; k < 2; k++) {
        const __m128i lo = _mm256_castsi256_si128(r[k]);
        const __m128i hi = _mm256_extracti128_si256(r[k], 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(job[2 * k].out + i), lo);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(job[2 * k + 1].out + i), _mm_unpackhi_epi64(lo, lo));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(job[2 * k + 4].out + i), hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(job[2 * k + 5].out + i), _mm_unpackhi_epi64(hi, hi));
    }
}

// Eight blocks side by side, one in each 32-bit lane, with the same integer
// steps: a 16-bit multiply-add of a history (within 16 bits) with its
// coefficient in the low half and 0 in the high half is the plain product.
struct WideLanes {
    __m256i w[4];
    __m256i rsv, posv, negv;
    __m256i a1, a2;
};

// Byte n of every lane's block, shifted left by `at` bits (0 or 24).
WIDE inline __m256i LaneByte(const WideLanes& s, int n, int at) {
    const int m = 4 * (n & 3);
    const auto sel = [m, at](int i) {
        const unsigned zeros = 0x80808080u & ~(0xFFu << at);
        return static_cast<int>(zeros | static_cast<unsigned>(m + i) << at);
    };
    return _mm256_shuffle_epi8(s.w[n >> 2],
                               _mm256_setr_epi32(sel(0), sel(1), sel(2), sel(3), sel(0), sel(1), sel(2), sel(3)));
}

WIDE inline void LoadLanes(WideLanes& s, const BlockJob* job, const int* h1, const int* h2) {
    // The blocks' bytes transposed: after interleaving bytes, then pairs,
    // dword d of w[q]'s low half holds byte 4q + d of blocks 0-3, and its
    // high half the same of blocks 4-7, so that one in-half byte shuffle puts
    // byte n of block l in lane l.
    const auto rows = [job](int l) WIDE {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(job[l].block))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(job[l + 4].block)), 1);
    };
    const __m256i y0 = rows(0), y1 = rows(1), y2 = rows(2), y3 = rows(3);
    const __m256i u0 = _mm256_unpacklo_epi8(y0, y1), u1 = _mm256_unpackhi_epi8(y0, y1);
    const __m256i u2 = _mm256_unpacklo_epi8(y2, y3), u3 = _mm256_unpackhi_epi8(y2, y3);
    s.w[0] = _mm256_unpacklo_epi16(u0, u2);
    s.w[1] = _mm256_unpackhi_epi16(u0, u2);
    s.w[2] = _mm256_unpacklo_epi16(u1, u3);
    s.w[3] = _mm256_unpackhi_epi16(u1, u3);
    // The header: a shift of 12 - range (9 for a range over 12), and the
    // filter's coefficients picked by lane.
    const __m256i header = LaneByte(s, 0, 0);
    const __m256i range = _mm256_and_si256(header, _mm256_set1_epi32(0x0F));
    s.rsv = _mm256_blendv_epi8(_mm256_add_epi32(range, _mm256_set1_epi32(16)), _mm256_set1_epi32(19),
                               _mm256_cmpgt_epi32(range, _mm256_set1_epi32(12)));
    const __m256i filter =
        _mm256_min_epu32(_mm256_and_si256(_mm256_srli_epi32(header, 4), _mm256_set1_epi32(7)), _mm256_set1_epi32(4));
    s.posv = _mm256_permutevar8x32_epi32(
        _mm256_setr_epi32(kFilterPos[0], kFilterPos[1], kFilterPos[2], kFilterPos[3], kFilterPos[4], 0, 0, 0), filter);
    s.negv = _mm256_permutevar8x32_epi32(
        _mm256_setr_epi32(kFilterNeg[0] & 0xFFFF, kFilterNeg[1] & 0xFFFF, kFilterNeg[2] & 0xFFFF,
                          kFilterNeg[3] & 0xFFFF, kFilterNeg[4] & 0xFFFF, 0, 0, 0),
        filter);
    s.a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1));
    s.a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h2));
}

// Data byte j's two samples into v[0] and v[1].
template <bool kClamp>
[[gnu::always_inline]] WIDE inline void LanePair(WideLanes& s, int j, __m256i* v) {
    // The byte in the top eight bits puts each nibble in the top four with
    // one step.
    const __m256i b = LaneByte(s, 2 + j, 24);
    const __m256i low = _mm256_srav_epi32(_mm256_slli_epi32(b, 4), s.rsv);
    const __m256i top = _mm256_set1_epi32(static_cast<int>(0xF0000000u));
    const __m256i high = _mm256_srav_epi32(_mm256_and_si256(b, top), s.rsv);
    v[0] = PredictWide<kClamp>(low, s.posv, s.negv, s.a1, s.a2);
    v[1] = PredictWide<kClamp>(high, s.posv, s.negv, s.a1, s.a2);
}

// All 28 steps of the lanes, the samples handed out eight at a time as soon
// as they are there (packed to 16 bits: exact for samples within 16 bits).
// Without kClamp, returns false when some sample may have left 16 bits: the
// pack puts such a sample at an end of the 16-bit range, so any packed
// sample there counts (one that is there on its own only costs a second
// run); otherwise the clamps would have changed nothing.
template <bool kClamp>
[[gnu::always_inline]] WIDE inline bool RunLanes(WideLanes& s, const BlockJob* job) {
    __m256i most = _mm256_set1_epi16(-32768);
    __m256i least = _mm256_set1_epi16(32767);
    const auto step = [&](int j) WIDE {
        __m256i v[2];
        LanePair<kClamp>(s, j, v);
        const __m256i p = _mm256_packs_epi32(v[0], v[1]);
        if (!kClamp) {
            most = _mm256_max_epi16(most, p);
            least = _mm256_min_epi16(least, p);
        }
        return p;
    };
#pragma GCC unroll 3
    for (int q = 0; q < 3; q++) {
        __m256i p[4];
#pragma GCC unroll 4
        for (int j = 0; j < 4; j++) p[j] = step(4 * q + j);
        StoreEight(p, job, 8 * q);
    }
    __m256i p[2];
    p[0] = step(12);
    p[1] = step(13);
    StoreFour(p, job, 24);
    if (kClamp) return true;
    const __m256i ends = _mm256_or_si256(_mm256_cmpeq_epi16(most, _mm256_set1_epi16(32767)),
                                         _mm256_cmpeq_epi16(least, _mm256_set1_epi16(-32768)));
    return _mm256_testz_si256(ends, ends) != 0;
}

// A sample outside 16 bits is rare, so the steps first run without the
// clamps, which would take two cycles of each step's chain, and run again
// with them (writing every sample again) only when some sample needed one.
[[gnu::noinline]] WIDE void DecodeLanesWide(const BlockJob (&job)[8], int (&h1)[8], int (&h2)[8]) {
    WideLanes s;
    LoadLanes(s, job, h1, h2);
    if (!RunLanes<false>(s, job)) {
        s.a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h1));
        s.a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h2));
        RunLanes<true>(s, job);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(h1), s.a1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(h2), s.a2);
}
#endif

// Decodes blocks 1 on of each planned stream, the streams' prediction
// chains side by side: each is serial, but independent of the others.
template <int kN, void (*kDecode)(const BlockJob (&)[kN], int (&)[kN], int (&)[kN])>
void DecodeStreamsIn(VoiceStream* const* streams, int count) {
    static const uint8_t kSilentBlock[16] = {};
    int16_t scratch[kN][28];
    BlockJob job[kN];
    int h1[kN], h2[kN];
    // A lane's place in its stream: the next block's bytes and header, and
    // how many blocks are left (0 for a lane out of work, which decodes
    // silence into its scratch row). job[l].out moves along with them.
    const uint8_t* const* data[kN];
    StreamBlock* block[kN];
    int left[kN];
    int next = 0;
    int live = 0;
    // Gives a lane the next stream that has blocks to decode.
    const auto take = [&](int l) {
        while (next < count) {
            VoiceStream* st = streams[next++];
            if (st->blocks > 1) {
                data[l] = st->data + 1;
                block[l] = st->block + 1;
                left[l] = st->blocks - 1;
                job[l].out = st->samples + 3 + 28;
                h1[l] = st->block[0].hist1;
                h2[l] = st->block[0].hist2;
                return true;
            }
        }
        left[l] = 0;
        job[l] = MakeJob(kSilentBlock, scratch[l]);
        return false;
    };
    for (int l = 0; l < kN; l++) {
        h1[l] = h2[l] = 0;
        live += take(l);
    }
    while (live > 0) {
        for (int l = 0; l < kN; l++) {
            if (left[l]) job[l].block = *data[l];
        }
        kDecode(job, h1, h2);
        for (int l = 0; l < kN; l++) {
            if (!left[l]) continue;
            block[l]->hist1 = static_cast<int16_t>(h1[l]);
            block[l]->hist2 = static_cast<int16_t>(h2[l]);
            block[l]++;
            data[l]++;
            job[l].out += 28;
            if (--left[l] == 0) live -= !take(l);
        }
    }
}

void DecodeStreams(VoiceStream** streams, int count) {
#if defined(LUMO_SPU_WIDE)
    if (UseWide()) {
        // The longest first, so that the lanes run out of work together.
        std::sort(streams, streams + count,
                  [](const VoiceStream* a, const VoiceStream* b) { return a->blocks > b->blocks; });
        DecodeStreamsIn<8, DecodeLanesWide>(streams, count);
        return;
    }
#endif
    DecodeStreamsIn<kLanes, DecodeLanes>(streams, count);
}

// One voice's stream, planned and decoded.
void FillStream(VoiceStream& st, const VoiceState& vs, unsigned needed) {
    PlanStream(st, vs, needed);
    int h1 = st.block[0].hist1, h2 = st.block[0].hist2;
    for (int k = 1; k < st.blocks; k++) {
        DecodeData(st.data[k], st.samples + 3 + 28 * k, h1, h2);
        st.block[k].hist1 = static_cast<int16_t>(h1);
        st.block[k].hist2 = static_cast<int16_t>(h2);
    }
}

// Puts the voice's decoder where sample idx of the stream leaves it.
void LeaveStream(const VoiceStream& st, unsigned idx, VoiceState& vs, uint8_t& sample_idx) {
    const int k = idx > 28 ? static_cast<int>((idx - 1) / 28) : 0;
    sample_idx = static_cast<uint8_t>(idx - 28u * static_cast<unsigned>(k));
    if (k == 0) return;
    std::memcpy(vs.decoded, st.samples + 28 * k, sizeof vs.decoded);
    const StreamBlock& b = st.block[k];
    vs.hist1 = b.hist1;
    vs.hist2 = b.hist2;
    vs.cur_addr = b.cur_addr;
    vs.repeat_addr = b.repeat_addr;
    vs.block_flags = b.flags;
}

// The samples a voice in the common state can take over its next `ticks`
// ticks: all of them at its own pitch, at most four a tick under modulation.
inline unsigned SamplesNeeded(unsigned idx, uint32_t spos, uint32_t step, int ticks) {
    return idx + static_cast<unsigned>((spos + static_cast<uint64_t>(ticks - 1) * step) >> 16);
}

// The voices' streams for a run (the mix runs under the audio mutex).
VoiceStream g_streams[24];

// Lays out ahead, for every voice in the common state at the start of a run,
// the blocks the run can reach, and decodes them all side by side.
void PrepareStreams(int ticks, bool (&ready)[24]) {
    VoiceStream* planned[24];
    int count = 0;
    for (int v = 0; v < 24; v++) {
        const VoiceState& vs = spu.voice[v];
        ready[v] = vs.active && vs.delay_ticks == 0 && !vs.key_on_pending && vs.key_off != 1 &&
                   vs.env_state != ADSR_OFF && (vs.block_flags & 3) != 1 && !vs.needs_decode;
        if (!ready[v]) continue;
        const bool fm = v > 0 && VoiceBit(spu_RXX.chan_fm, v);
        const uint32_t step = fm ? 0x3FFF0u : std::min<uint32_t>(spu_RXX.voice[v].pitch, 0x3FFF) * 16;
        PlanStream(g_streams[v], vs, SamplesNeeded(vs.sample_idx, vs.spos, step, ticks));
        planned[count++] = &g_streams[v];
    }
    DecodeStreams(planned, count);
}

// One voice over a run. A tick in the common state (sounding, no delay, key
// or block end to handle, its samples in the block already decoded) goes
// the short way, which does what VoiceTick does in that state; any other
// tick goes through VoiceTick.
template <bool kReverb>
void RunVoice(int v, int ticks, const int* m, const uint16_t* noise, int* e, int (*dry)[2], int (*rev)[2],
              VoiceStream& stream, bool ready) {
    VoiceState& vs = spu.voice[v];
    SpuVoiceRegs& r = spu_RXX.voice[v];
    VoiceHot h = LoadHot(vs);
    const bool fm = v > 0 && VoiceBit(spu_RXX.chan_fm, v);
    const bool noise_bit = VoiceBit(spu_RXX.noise_mode, v);
    const int16_t vol_l = ConvertVolume(r.volume.left);
    const int16_t vol_r = ConvertVolume(r.volume.right);
    const uint16_t adsr_lo = r.adsr[0];
    const uint16_t adsr_hi = r.adsr[1];
    const uint16_t pitch = r.pitch;
    const uint32_t plain_sinc = std::min<uint32_t>(pitch, 0x3FFF) * 16;
    // Whether the voice is in the common state; only the long way and the
    // envelope step change what it depends on.
    const auto steady = [&h, &vs] {
        return h.active && h.delay_ticks == 0 && !h.key_on_pending && h.key_off != 1 && h.env_state != ADSR_OFF &&
               (vs.block_flags & 3) != 1;
    };
    bool common = steady();
    int t = 0;
    while (t < ticks) {
        // A stream laid out ahead holds for the voice's first common run if
        // no long-way tick comes before it.
        const unsigned room = ready ? 28u * static_cast<unsigned>(stream.blocks) : 28u;
        if (!common || h.sample_idx + (h.spos >> 16) > room) {
            ready = false;
            VoiceOut o{0, 0, 0};
            if (VoiceTick(h, vs, r, fm, noise_bit, m[t], noise[t], o)) {
                dry[t][0] += o.left;
                dry[t][1] += o.right;
                if (kReverb) {
                    rev[t][0] += o.left;
                    rev[t][1] += o.right;
                }
                e[t] = o.e;
            } else {
                e[t] = 0;
            }
            common = steady();
            t++;
            continue;
        }
        // The common state for as long as it lasts: what VoiceTick does in
        // it, less the register copies that come out the same every tick.
        CommonRun c{h.spos, h.sinc, h.sample_idx, h.volume_current[0], h.volume_current[1],
                    EnvelopeState{h.env_vol, h.env_counter, adsr_lo, adsr_hi, h.env_state, h.active}};
        // A sustain at rate 0x7F (short of the exponential increase's faster
        // rate near the top) leaves the level where it is.
        const bool held = c.env.env_state == ADSR_SUSTAIN && ((adsr_hi >> 6) & 0x7F) == 0x7F &&
                          !(!(adsr_hi & 0x4000) && (adsr_hi & 0x8000) && c.env.env_vol > 0x5FFF) &&
                          c.env.env_vol >= 0 && c.env.env_vol <= 0x7FFF;
        const unsigned needed = SamplesNeeded(c.idx, c.spos, fm ? 0x3FFF0u : plain_sinc, ticks - t);
        if (!ready) FillStream(stream, vs, needed);
        ready = false;
        const RunInputs in{stream.samples, m,     noise, e,     dry, rev, plain_sinc,
                           pitch,          vol_l, vol_r, 28u * static_cast<unsigned>(stream.blocks)};
        t = kCommonRuns[kReverb | fm << 1 | noise_bit << 2 | held << 3](c, in, t, ticks);
        const EnvelopeState& env = c.env;
        const uint32_t spos = c.spos;
        const uint32_t sinc = c.sinc;
        const unsigned idx = c.idx;
        h.volume_current[0] = vol_l;
        h.volume_current[1] = vol_r;
        h.adsr_lo = adsr_lo;
        h.adsr_hi = adsr_hi;
        h.noise_mode = noise_bit;
        h.sinc = sinc;
        h.spos = spos;
        LeaveStream(stream, idx, vs, h.sample_idx);
        h.env_vol = env.env_vol;
        h.env_counter = env.env_counter;
        h.env_state = env.env_state;
        h.active = env.active;
        r.volumex = static_cast<uint16_t>(env.env_vol);
        common = env.env_state != ADSR_OFF;
    }
    StoreHot(h, vs);
}

void MixRun(int16_t* out, int ticks) {
    if (VoicesMayReadWritten(ticks)) {
        for (int t = 0; t < ticks; t++) Tick(out + t * 2);
        return;
    }
    int cd[kRunTicks][2];
    uint16_t noise[kRunTicks];
    for (int t = 0; t < ticks; t++) {
        PullCd(cd[t][0], cd[t][1]);
        StepNoise();
        noise[t] = spu.noise_level;
    }

    bool ready[24];
    PrepareStreams(ticks, ready);

    int dry[kRunTicks][2] = {}, rev[kRunTicks][2] = {};
    int mod[2][kRunTicks] = {};
    int capture1[kRunTicks], capture3[kRunTicks];
    for (int v = 0; v < 24; v++) {
        const int* m = mod[(v + 1) & 1];  // the previous voice's, zero for voice 0
        int* e = mod[v & 1];
        SpuVoiceRegs& r = spu_RXX.voice[v];
        if (!spu.voice[v].active && !spu.voice[v].key_on_pending) {
            // Silent all run long: only the volume registers are taken.
            spu.voice[v].volume_current[0] = ConvertVolume(r.volume.left);
            spu.voice[v].volume_current[1] = ConvertVolume(r.volume.right);
            std::fill(e, e + ticks, 0);
        } else {
            if (VoiceBit(spu_RXX.rev_mode, v)) {
                RunVoice<true>(v, ticks, m, noise, e, dry, rev, g_streams[v], ready[v]);
            } else {
                RunVoice<false>(v, ticks, m, noise, e, dry, rev, g_streams[v], ready[v]);
            }
        }
        if (v == 1) std::copy(e, e + ticks, capture1);
        if (v == 3) std::copy(e, e + ticks, capture3);
    }

    // What FinishTick does tick by tick, with the reverb's steps taken as one
    // run; the capture writes still follow each tick's step.
    const uint16_t cnt = spu_RXX.spucnt;
    int16_t rin[kRunTicks][2], rout[kRunTicks][2];
    for (int t = 0; t < ticks; t++) {
        if (cnt & SPU_CNT_UNMUTE) {
            rin[t][0] = static_cast<int16_t>(Clamp16(rev[t][0]));
            rin[t][1] = static_cast<int16_t>(Clamp16(rev[t][1]));
        } else {
            rin[t][0] = rin[t][1] = 0;
            dry[t][0] = dry[t][1] = 0;
        }
    }
    CaptureRun capture{cd, capture1, capture3};
    reverb_run_for_mix(rin, rout, ticks, CaptureTick, &capture);

    const int rev_vol_l = static_cast<int16_t>(spu_RXX.rev_vol.left);
    const int rev_vol_r = static_cast<int16_t>(spu_RXX.rev_vol.right);
    const int cd_vol_l = static_cast<int16_t>(spu_RXX.cd_vol.left);
    const int cd_vol_r = static_cast<int16_t>(spu_RXX.cd_vol.right);
    const int main_l = ConvertVolume(spu_RXX.main_vol.left);
    const int main_r = ConvertVolume(spu_RXX.main_vol.right);
    for (int t = 0; t < ticks; t++) {
        const int prev_main_l = t == 0 ? spu.main_volume[0] : main_l;
        const int prev_main_r = t == 0 ? spu.main_volume[1] : main_r;
        int out_l = dry[t][0] + ((rout[t][0] * rev_vol_l) >> 15);
        int out_r = dry[t][1] + ((rout[t][1] * rev_vol_r) >> 15);
        if (cnt & SPU_CNT_CD_AUDIO) {
            out_l += (cd_vol_l * cd[t][0]) >> 15;
            out_r += (cd_vol_r * cd[t][1]) >> 15;
        }
        out[t * 2] = static_cast<int16_t>((Clamp16(out_l) * prev_main_l) >> 15);
        out[t * 2 + 1] = static_cast<int16_t>((Clamp16(out_r) * prev_main_r) >> 15);
    }
    spu.main_volume[0] = static_cast<int16_t>(main_l);
    spu.main_volume[1] = static_cast<int16_t>(main_r);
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
    for (int done = 0; done < num_frames;) {
        const int n = std::min(num_frames - done, kRunTicks);
        MixRun(out + done * 2, n);
        done += n;
    }
}

bool Lumo_SpuAllowWideVectorsForTest(bool allow) {
    LumoAudioGuard guard;
    const bool old = g_wide_allowed;
    g_wide_allowed = allow;
    return old;
}

LumoSpuCdSource Lumo_SpuSetCdSourceForTest(LumoSpuCdSource source) {
    LumoAudioGuard guard;
    LumoSpuCdSource old = g_cd_source;
    g_cd_source = source;
    return old;
}
