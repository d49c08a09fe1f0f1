// The console sound library front end: start-up, sound-RAM transfers and their
// completion, the common attributes, the reverb modes with their register
// presets, the noise clock and the interrupt setting, all written against the
// sound processor's register interface (lumo/spu.h), so transfers complete
// inside the call.
//
// Game thread only; each register access takes the audio mutex through the
// sound processor's own entry points.
#pragma once

#include <cstdint>

#include "lumo/spu.h"  // SpuVolume: the same two 16-bit halves as the registers

// ---- Records shared with the game's code ----------------------------------
// The console's unsigned long fields are 64 bits wide here.

struct SpuExtAttr {
    SpuVolume volume;
    int32_t reverb;  // on/off
    int32_t mix;     // on/off
};

// Mask bits of SpuCommonAttr; a mask of 0 means every part.
enum : uint64_t {
    SPU_COMMON_MVOLL = 0x01,
    SPU_COMMON_MVOLR = 0x02,
    SPU_COMMON_MVOLMODEL = 0x04,
    SPU_COMMON_MVOLMODER = 0x08,
    SPU_COMMON_CD_VOLL = 0x40,
    SPU_COMMON_CD_VOLR = 0x80,
    SPU_COMMON_CD_REV = 0x100,
    SPU_COMMON_CD_MIX = 0x200,
    SPU_COMMON_EXT_VOLL = 0x400,
    SPU_COMMON_EXT_VOLR = 0x800,
    SPU_COMMON_EXT_REV = 0x1000,
    SPU_COMMON_EXT_MIX = 0x2000,
};

struct SpuCommonAttr {
    uint64_t mask;
    SpuVolume mvol;      // master volume
    SpuVolume mvolmode;  // master volume modes 0-7
    SpuVolume mvolx;     // unused
    SpuExtAttr cd;
    SpuExtAttr ext;
};

// Mask bits of SpuReverbAttr; a mask of 0 means every part.
enum : uint64_t {
    SPU_REV_MODE = 0x01,
    SPU_REV_DEPTHL = 0x02,
    SPU_REV_DEPTHR = 0x04,
    SPU_REV_DELAYTIME = 0x08,
    SPU_REV_FEEDBACK = 0x10,
};

// Added to a reverb mode: clear the mode's work area as well.
inline constexpr int32_t SPU_REV_MODE_CLEAR_WA = 0x100;

struct SpuReverbAttr {
    uint64_t mask;
    int32_t mode;     // 0-9, plus SPU_REV_MODE_CLEAR_WA
    SpuVolume depth;  // reverb output volume
    int32_t delay;    // 0-127 (modes 7 and 8)
    int32_t feedback; // 0-127 (modes 7 and 8)
};

// Declared for the game's code; no function of the library reads it.
struct SpuVoiceAttr {
    uint64_t voice;
    uint64_t mask;
    SpuVolume volume;
    SpuVolume volmode;
    SpuVolume volumex;
    uint16_t pitch;
    uint16_t note;
    uint16_t sample_note;
    int16_t envx;
    uint64_t addr;
    uint64_t loop_addr;
    int32_t a_mode;
    int32_t s_mode;
    int32_t r_mode;
    uint16_t ar, dr, sr, rr, sl;
    uint16_t adsr1, adsr2;
};

// One record of the sound-RAM allocation list.
struct SPU_MALLOC {
    uint32_t addr;  // bit 31 free, bit 30 terminator, bits 0-27 byte address
    uint32_t size;
};

inline constexpr uint32_t SPU_MALLOC_FREE = 0x80000000u;
inline constexpr uint32_t SPU_MALLOC_TERMINATOR = 0x40000000u;
inline constexpr uint32_t SPU_MALLOC_ADDR_MASK = 0x0FFFFFFFu;

// One reverb register set: flags bit i selects the register at 0x1C0 + 2 i
// (0 selects all 32); the registers follow in register order.
struct rev_param_entry {
    uint32_t flags;
    uint16_t dAPF1, dAPF2, vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2;
    uint16_t mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME;
    uint16_t mLDIFF, mRDIFF, mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF;
    uint16_t mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN;
};

using SpuTransferCallbackProc = void (*)();
using SpuIRQCallbackProc = void (*)();

// ---- Start and stop -------------------------------------------------------

void SpuInit();
void SpuStart();
void SpuQuit();

// ---- Transfers (sizes in bytes, at most SPU_TRANSFER_MAX) ------------------

inline constexpr uint64_t SPU_TRANSFER_MAX = 0x7EFF0;

uint64_t SpuSetTransferStartAddr(uint64_t addr);
int64_t SpuSetTransferMode(int64_t mode);
uint64_t SpuWrite(uint8_t* addr, uint64_t size);
uint64_t SpuRead(uint8_t* addr, uint64_t size);
SpuTransferCallbackProc SpuSetTransferCallback(SpuTransferCallbackProc func);

// ---- Attributes and settings ----------------------------------------------

void SpuSetCommonAttr(SpuCommonAttr* attr);
int64_t SpuSetReverb(int64_t on);
int64_t SpuSetReverbModeParam(SpuReverbAttr* attr);
int64_t SpuSetReverbModeType(int64_t mode);
void SpuGetReverbModeParam(SpuReverbAttr* attr);
void SpuSetReverbModeDepth(int16_t left, int16_t right);
int64_t SpuClearReverbWorkArea(int64_t mode);
int64_t SpuSetNoiseClock(int64_t n);
int64_t SpuSetIRQ(int64_t on_off);
SpuIRQCallbackProc SpuSetIRQCallback(SpuIRQCallbackProc func);
void SpuGetVoiceEnvelope(int voice, int16_t* envx);
int64_t SpuInitMalloc(int64_t num, char* top);
void SpuNGetVoiceAttr();
void _spu_Fw1ts();

// ---- Internal -------------------------------------------------------------

void _SpuInit(int hot);
int _spu_init(int hot);
int _spu_FwriteByIO(uint8_t* addr, uint64_t size);
uint64_t _spu_Fw(uint8_t* addr, uint64_t size);
uint64_t _spu_Fr(uint8_t* addr, uint64_t size);
void _spu_FiDMA(int32_t arg);
void _spu_DmaDone();
void _spu_FsetRXX(int index, uint32_t value, int mode);
uint32_t _spu_FsetRXXa(int index, uint32_t addr);
void _spu_setReverbAttr(const rev_param_entry* entry);
void _SpuCallback(SpuIRQCallbackProc func);
void _SpuDataCallback(void (*func)(int32_t));
int _SpuIsInAllocateArea(uint32_t addr);
int _SpuIsInAllocateArea_(uint32_t addr8);

// ---- Library state (the console library's globals) ------------------------

inline constexpr uint32_t SPU_EVENT_CLASS = 0xF0000009u;  // transfer completion
inline constexpr uint32_t SPU_EVENT_SPEC = 0x20u;

extern int _spu_isCalled;
extern int _spu_env;
extern int32_t _spu_EVdma;
extern SpuTransferCallbackProc _spu_transferCallback;
extern SpuIRQCallbackProc _spu_IRQCallback;
extern int _spu_inTransfer;
extern uint16_t _spu_tsa;
extern int _spu_trans_mode;
extern int _spu_transMode;
extern int _spu_addrMode;
extern int _spu_mem_mode;
extern int _spu_mem_mode_plus;
extern int _spu_mem_mode_unit;
extern int _spu_mem_mode_unitM;
extern SpuReverbAttr _spu_rev_attr;
extern int _spu_rev_offsetaddr;
extern int _spu_rev_flag;
extern int _spu_rev_reserve_wa;
extern SPU_MALLOC* _spu_memList;
extern int _spu_AllocBlockNum;
extern int _spu_AllocLastNum;
extern int _spu_keystat;
extern int _spu_RQmask;
extern int _spu_RQvoice;
extern uint16_t _spu_RQ[10];
extern uint16_t _spu_voice_centerNote[24];
extern uint8_t _spu_zerobuf[1024];
extern uint8_t _spu_dummy[16];
extern uint32_t* dma_dpcr;

// The layer's DMA priority word.
extern uint32_t _dma_dpcr;

// Reverb presets (generated at build time from tools/data/reverb_presets.txt):
// registers, work area start and size in 8-byte units, modes 0 to 9.
extern const rev_param_entry _spu_rev_param[10];
extern const uint32_t _spu_rev_startaddr[10];
extern const uint32_t _spu_rev_workareasize[10];
