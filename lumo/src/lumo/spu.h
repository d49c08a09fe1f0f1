// The console's sound processor on the desktop: 24 ADPCM voices playing from
// 512 KiB of sound RAM, envelopes, noise, pitch modulation, reverb and the CD
// input, programmed through the console's block of 16-bit registers and mixed
// on demand into 44100 Hz stereo frames, one frame per tick.
//
// Every entry point takes the audio mutex (Lumo_AudioLock) itself; code that
// writes the register image directly must hold it too.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Register image ------------------------------------------------------

struct SpuVolume {
    uint16_t left;
    uint16_t right;
};

struct SpuVoiceRegs {
    SpuVolume volume;
    uint16_t pitch;
    uint16_t addr;       // start address / 8
    uint16_t adsr[2];
    uint16_t volumex;    // current envelope, written by the sound processor
    uint16_t loop_addr;  // repeat address / 8
};
static_assert(sizeof(SpuVoiceRegs) == 16);

// The reverb set at 0x1C0: buffer offsets in units of 8 bytes (u16) and
// coefficients (s16).
struct SpuReverbRegs {
    uint16_t dAPF1, dAPF2;
    int16_t vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2;
    uint16_t mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME;
    uint16_t mLDIFF, mRDIFF, mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF;
    uint16_t mLAPF1, mRAPF1, mLAPF2, mRAPF2;
    int16_t vLIN, vRIN;
};
static_assert(sizeof(SpuReverbRegs) == 64);

// 512 bytes in the console's register order.
struct SPU_RXX {
    SpuVoiceRegs voice[24];  // 0x000
    SpuVolume main_vol;      // 0x180
    SpuVolume rev_vol;       // 0x184
    uint16_t key_on[2];      // 0x188
    uint16_t key_off[2];     // 0x18C
    uint16_t chan_fm[2];     // 0x190
    uint16_t noise_mode[2];  // 0x194
    uint16_t rev_mode[2];    // 0x198
    uint16_t chan_on[2];     // 0x19C
    uint16_t unused_1a0;     // 0x1A0
    uint16_t rev_work_addr;  // 0x1A2
    uint16_t irq_addr;       // 0x1A4
    uint16_t trans_addr;     // 0x1A6
    uint16_t trans_fifo;     // 0x1A8
    uint16_t spucnt;         // 0x1AA
    uint16_t data_trans;     // 0x1AC
    uint16_t spustat;        // 0x1AE
    SpuVolume cd_vol;        // 0x1B0
    SpuVolume ex_vol;        // 0x1B4
    SpuVolume main_volx;     // 0x1B8
    SpuVolume unk_vol;       // 0x1BC
    SpuReverbRegs reverb;    // 0x1C0
};
static_assert(sizeof(SPU_RXX) == 512);
static_assert(offsetof(SPU_RXX, spucnt) == 0x1AA);
static_assert(offsetof(SPU_RXX, reverb) == 0x1C0);

union SpuUnion {
    SPU_RXX rxx;
    uint16_t raw[256];
};

extern SPU_RXX spu_RXX;
extern SpuUnion* const _spu_RXX;

// spucnt bits.
enum : uint16_t {
    SPU_CNT_CD_AUDIO = 0x0001,
    SPU_CNT_REVERB_WRITE = 0x0080,
    SPU_CNT_UNMUTE = 0x4000,
};

inline constexpr uint32_t SPU_RAM_SIZE = 0x80000;

// ---- Interfaces ----------------------------------------------------------

void Lumo_SpuInit();
void Lumo_SpuReset(int hot);
void Lumo_SpuWrite(uint32_t reg, uint16_t value);
uint16_t Lumo_SpuRead(uint32_t reg);
void Lumo_SpuMemWrite(uint32_t offset, const void* src, uint32_t size);
void Lumo_SpuMemRead(uint32_t offset, void* dst, uint32_t size);
void Lumo_SpuSetTransferAddr(uint32_t addr);
uint32_t Lumo_SpuGetTransferAddr();
void Lumo_SpuFifoWrite(uint16_t word);
void Lumo_SpuFifoWriteBulk(const void* src, uint32_t size);
uint8_t* Lumo_SpuGetRam();
void Lumo_SpuFlushCdSamples();
// Fills out with num_frames interleaved stereo frames, one tick each.
void Lumo_SpuPullSamples(int16_t* out, int num_frames);

// false keeps the mix off the processor's wide vectors even where it has them,
// so a test can hold the plain path against them. Returns the previous setting.
bool Lumo_SpuAllowWideVectorsForTest(bool allow);

// Where the CD input comes from: Lumo_CdPullSamples unless a test hands in
// its own source (null puts the real one back). Returns the one replaced.
using LumoSpuCdSource = int (*)(int16_t* out, int num_frames);
LumoSpuCdSource Lumo_SpuSetCdSourceForTest(LumoSpuCdSource source);

// ---- State ---------------------------------------------------------------

enum AdsrState : uint8_t {
    ADSR_ATTACK = 0,
    ADSR_DECAY = 1,
    ADSR_SUSTAIN = 2,
    ADSR_RELEASE = 3,
    ADSR_OFF = 4,
};

struct VoiceState {
    uint32_t cur_addr;
    uint32_t repeat_addr;
    int16_t hist1, hist2;
    // The current block's 28 samples from index 3, after the last three
    // samples taken before it (zero after a key on): the interpolation's four
    // samples are the last four taken, decoded[sample_idx - 1 .. + 2].
    int16_t decoded[31];
    uint8_t block_flags;
    uint8_t sample_idx;  // samples of the block taken, 28 when it is used up
    uint32_t spos;
    uint32_t sinc;
    uint8_t active, key_on_pending, needs_decode, noise_mode;
    int16_t volume_current[2];
    int env_vol;
    uint32_t env_counter;
    AdsrState env_state;
    uint8_t key_off;
    uint8_t delay_ticks;
    uint16_t adsr_lo, adsr_hi;
};

struct SpuState {
    uint8_t ram[SPU_RAM_SIZE];
    uint32_t transfer_addr;
    uint16_t capture_pos;
    uint32_t reverb_cur;
    uint32_t reverb_phase;
    int16_t reverb_input[2][64];
    int16_t reverb_output[2][64];
    int noise_timer;
    uint16_t noise_level;
    VoiceState voice[24];
    int16_t main_volume[2];
    int16_t cd_ring[8192];
    uint32_t cd_ring_read;
    uint32_t cd_ring_count;
    uint8_t initialized;
};

// The one sound processor (read by tests and the benchmark; hold the audio
// mutex to look at it while audio runs).
extern SpuState spu;

// The 512-entry Gaussian interpolation table g (generated at build time) and
// its 256 rows of four taps: row i is (g[255-i], g[511-i], g[256+i], g[i]).
extern const int16_t spu_gauss_512[512];
extern const int spu_gauss_tbl[1024];

// ---- Reverb (one step per tick, inside the tick under the audio mutex) ----

extern const int16_t reverb_fir[39];
// Turns one tick's reverb inputs into the reverb outputs.
void reverb_tick(int16_t in_left, int16_t in_right, int16_t* out_left, int16_t* out_right);
// The tick's step: reverb_tick without the work that cannot reach the mix or
// sound RAM. With work-area writes off, the input filter and every stage
// that ends only in a write are left out; a side whose output volume is 0
// gives 0 without its output filter. Histories, cursor and phase move as in
// reverb_tick, so turning writes or volumes on later sounds the same.
void reverb_tick_for_mix(int16_t in_left, int16_t in_right, int16_t* out_left, int16_t* out_right);
// A run of ticks' steps at once, as reverb_tick_for_mix would take them one
// by one (with shortcuts off, reverb_tick itself): in[t] and out[t] are tick
// t's inputs and outputs (left, right); `after`, if set, is called after
// each tick's step with its index, so sound RAM writes of the caller's that
// follow a step land in the same order.
using ReverbStepDone = void (*)(void* ctx, int tick);
void reverb_run_for_mix(const int16_t (*in)[2], int16_t (*out)[2], int ticks, ReverbStepDone after, void* ctx);
// false makes the tick run the whole of reverb_tick every time, so a test can
// hold the shortcuts against it. Returns the previous setting.
bool Lumo_SpuSetReverbShortcutsForTest(bool enabled);
int16_t reverb_read(uint16_t offset, int32_t extra_bytes);
void reverb_write(uint16_t offset, int32_t value);
