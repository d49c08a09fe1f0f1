// The console sound library on the desktop sound processor. Every register
// access goes through Lumo_SpuWrite/Lumo_SpuRead and every sound-RAM transfer
// through Lumo_SpuMemWrite/Lumo_SpuMemRead, so transfers are over before the
// call returns; the library still reports their completion the console's way
// (the transfer callback, or the kernel event the game may wait on), because
// the sound driver's loaders are written around it.
#include "libspu/libspu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "libetc/libetc.h"
#include "lumo/kernel.h"

// ---- Library state ---------------------------------------------------------

int _spu_isCalled;
int _spu_env;
int32_t _spu_EVdma;
SpuTransferCallbackProc _spu_transferCallback;
SpuIRQCallbackProc _spu_IRQCallback;
int _spu_inTransfer = 1;
// Counted in units of 8 bytes, so 16 bits reach the whole 0x80000 bytes of sound RAM: byte address
// 0x1018 is held as 0x203.
uint16_t _spu_tsa;
int _spu_trans_mode;
// Holds just 0 or 1, taken from the raw mode that _spu_trans_mode keeps; SpuWrite picks its path
// from this one.
int _spu_transMode;
int _spu_addrMode;
int _spu_mem_mode = 2;
// The shift, the unit and its mask describe one size and must change together: 1 << 3 is 8, and 8
// - 1 is 7.
int _spu_mem_mode_plus = 3;
int _spu_mem_mode_unit = 8;
int _spu_mem_mode_unitM = 7;
SpuReverbAttr _spu_rev_attr;
// Start of the reverb work area in 8-byte units, the form the register takes; it needs a shift
// left by 3 to become a byte address.
int _spu_rev_offsetaddr;
int _spu_rev_flag;
int _spu_rev_reserve_wa;
// Points into memory the caller handed to SpuInitMalloc. The library does not own it, and while it
// is null the overlap test finds nothing allocated.
SPU_MALLOC* _spu_memList;
int _spu_AllocBlockNum;
int _spu_AllocLastNum;
int _spu_keystat;
int _spu_RQmask;
int _spu_RQvoice;
uint16_t _spu_RQ[10];
uint16_t _spu_voice_centerNote[24] = {
    0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC000,
    0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC000, 0xC000,
};
uint8_t _spu_zerobuf[1024];
uint8_t _spu_dummy[16];
uint32_t* dma_dpcr = &_dma_dpcr;

namespace {

// Register byte offsets.
constexpr uint32_t kMainVolL = 0x180;
constexpr uint32_t kMainVolR = 0x182;
constexpr uint32_t kRevVolL = 0x184;
constexpr uint32_t kRevVolR = 0x186;
// The 24 voices are split over two registers: voices 0 to 15 here, 16 to 23 in the low byte of the
// one 2 bytes on. Key off is laid out the same way.
constexpr uint32_t kKeyOn = 0x188;
constexpr uint32_t kKeyOff = 0x18C;
constexpr uint32_t kChanFm = 0x190;
constexpr uint32_t kNoiseMode = 0x194;
constexpr uint32_t kRevMode = 0x198;
constexpr uint32_t kRevWorkAddr = 0x1A2;
constexpr uint32_t kTransAddr = 0x1A6;
constexpr uint32_t kTransFifo = 0x1A8;
constexpr uint32_t kSpuCnt = 0x1AA;
constexpr uint32_t kDataTrans = 0x1AC;
constexpr uint32_t kSpuStat = 0x1AE;
constexpr uint32_t kCdVolL = 0x1B0;
constexpr uint32_t kCdVolR = 0x1B2;
constexpr uint32_t kExVolL = 0x1B4;
constexpr uint32_t kExVolR = 0x1B6;
constexpr uint32_t kReverbSet = 0x1C0;

// spucnt bits the library drives.
constexpr uint16_t kCntCdMix = 0x01;
constexpr uint16_t kCntExtMix = 0x02;
constexpr uint16_t kCntCdReverb = 0x04;
constexpr uint16_t kCntExtReverb = 0x08;
constexpr uint16_t kCntTransfer = 0x30;
constexpr uint16_t kCntTransferIO = 0x10;
constexpr uint16_t kCntIrq = 0x40;
constexpr uint16_t kCntReverb = 0x80;
constexpr uint16_t kCntNoise = 0x3F00;
constexpr uint16_t kStatBusy = 0x400;
constexpr uint16_t kStatLow = 0x7FF;

// The console library waited this long on its register handshakes.
constexpr int kWaitTries = 0xF01;

constexpr int kVoices = 24;
constexpr uint32_t kRamEnd = 0x80000;
// First byte after the 16 silent bytes at 0x1000 that idle voices play, so no allocated block can
// cover them.
constexpr uint32_t kAllocStart = 0x1010;
constexpr uint32_t kTransferLow = 0x1010;
// The last 8-byte boundary inside sound RAM; shifted right by 3 it is 0xFFFF, the largest value
// _spu_tsa can hold.
constexpr uint32_t kTransferHigh = 0x7FFF8;
constexpr uint32_t kIoChunk = 64;
constexpr int kIrqLine = 9;
constexpr int kDmaChannel = 4;

// Reverb registers reworked by the delay and feedback of modes 7 and 8, as
// bits of rev_param_entry::flags (register 0x1C0 + 2 i is bit i).
constexpr uint32_t kDelayRegisters = 1u << 10 | 1u << 11 | 1u << 12 | 1u << 16 | 1u << 26 | 1u << 27;
constexpr uint32_t kFeedbackRegisters = 1u << 7;

uint16_t Cnt() { return Lumo_SpuRead(kSpuCnt); }
void SetCnt(uint16_t value) { Lumo_SpuWrite(kSpuCnt, value); }

void TimeOut(const char* what) { std::printf("SPU:T/O [%s]\n", what); }

// Polls spucnt until (spucnt & bits) == want; false on time-out.
bool WaitCnt(uint16_t bits, uint16_t want) {
    for (int i = 0; i < kWaitTries; ++i) {
        if ((Cnt() & bits) == want) return true;
    }
    return false;
}

// SpuWrite and SpuRead return the capped size, so a caller with more data must compare it with
// what was asked and send the rest itself.
uint64_t ClampTransfer(uint64_t size) { return std::min(size, SPU_TRANSFER_MAX); }

bool ReworkedMode(int mode) { return mode == 7 || mode == 8; }

// Modes 7 and 8 are one echo whose delay and feedback the game may choose.
void ReworkDelay(rev_param_entry& e, int32_t d) {
    // Scales a delay of 0 to 127 to an address distance: 127 gives 4096 and 8192, 64 gives 2064
    // and 4128.
    const int32_t a = d * 4096 / 127;
    const int32_t b = d * 8192 / 127;
    // Each field written here is computed from one this function leaves alone, so the order of
    // these lines does not matter. The callers pass a fresh copy of the table entry.
    e.mLSAME = static_cast<uint16_t>(b - e.dAPF1);
    e.mRSAME = static_cast<uint16_t>(a - e.dAPF2);
    e.mLCOMB1 = static_cast<uint16_t>(e.mRCOMB1 + a);
    e.dLSAME = static_cast<uint16_t>(e.dRSAME + a);
    e.mLAPF1 = static_cast<uint16_t>(e.mLAPF2 + a);
    e.mRAPF1 = static_cast<uint16_t>(e.mRAPF2 + a);
}

// Full feedback of 127 gives 0x8100, and 64 gives 0x4102. The register is a signed 16-bit volume,
// so the top of the range reads as a negative factor.
void ReworkFeedback(rev_param_entry& e, int32_t f) { e.vWALL = static_cast<uint16_t>(f * 0x8100 / 127); }

}  // namespace

// ---- Start and stop --------------------------------------------------------

void SpuInit() { _SpuInit(0); }

// A hot start keeps the centre notes and the voice registers, but the reverb, allocation and
// transfer state is reset either way. SpuStart does nothing here if the library is already
// started.
void _SpuInit(int hot) {
    ResetCallback();
    _spu_init(hot);
    if (!hot) std::fill(std::begin(_spu_voice_centerNote), std::end(_spu_voice_centerNote), 0xC000);
    SpuStart();
    _spu_rev_flag = 0;
    _spu_rev_reserve_wa = 0;
    _spu_rev_attr.mode = 0;
    _spu_rev_attr.depth = {0, 0};
    _spu_rev_attr.delay = 0;
    _spu_rev_attr.feedback = 0;
    _spu_rev_offsetaddr = static_cast<int>(_spu_rev_startaddr[0]);
    // _spu_FsetRXX takes a 16-bit register index, hence the byte offset halved. Mode 0 writes the
    // value as it is, because the start table is already in 8-byte units.
    _spu_FsetRXX(kRevWorkAddr / 2, static_cast<uint32_t>(_spu_rev_offsetaddr), 0);
    _spu_RQmask = 0;
    _spu_trans_mode = 0;
    _spu_AllocBlockNum = 0;
    _spu_keystat = 0;
    _spu_AllocLastNum = 0;
    _spu_RQvoice = 0;
    _spu_env = 0;
    _spu_transMode = 0;
    // Drops the allocation list, so SpuInitMalloc has to be called again before overlap checks can
    // see allocated blocks.
    _spu_memList = nullptr;
}

// Returns 0 even after a time-out, which is printed and then passed over. The word 0xB0000 falls
// in bits 16 to 19 of the DMA control word, the field of channel 4.
int _spu_init(int hot) {
    *dma_dpcr |= 0xB0000;
    Lumo_SpuWrite(kMainVolL, 0);
    Lumo_SpuWrite(kMainVolR, 0);
    SetCnt(0);
    _spu_tsa = 0;
    _spu_transMode = 0;
    _spu_addrMode = 0;
    Lumo_SpuWrite(kMainVolL, 0);
    Lumo_SpuWrite(kMainVolR, 0);

    bool settled = false;
    // Gives up after 3841 reads, so a status that never settles delays the start instead of
    // hanging it.
    for (int i = 0; i < kWaitTries && !settled; ++i) settled = (Lumo_SpuRead(kSpuStat) & kStatLow) == 0;
    if (!settled) TimeOut("wait (reset)");

    _spu_mem_mode = 2;
    _spu_mem_mode_plus = 3;
    _spu_mem_mode_unit = 8;
    _spu_mem_mode_unitM = 7;
    Lumo_SpuWrite(kDataTrans, 4);
    Lumo_SpuWrite(kRevVolL, 0);
    Lumo_SpuWrite(kRevVolR, 0);
    Lumo_SpuWrite(kKeyOff, 0xFFFF);
    Lumo_SpuWrite(kKeyOff + 2, 0xFFFF);
    Lumo_SpuWrite(kRevMode, 0);
    Lumo_SpuWrite(kRevMode + 2, 0);
    std::fill(std::begin(_spu_RQ), std::end(_spu_RQ), 0);

    if (!hot) {
        // From here to the end of the block is for a cold start; a hot one leaves modulation,
        // noise, the CD and external volumes and the voice setup as they were.
        Lumo_SpuWrite(kChanFm, 0);
        Lumo_SpuWrite(kChanFm + 2, 0);
        Lumo_SpuWrite(kNoiseMode, 0);
        Lumo_SpuWrite(kNoiseMode + 2, 0);
        Lumo_SpuWrite(kCdVolL, 0);
        Lumo_SpuWrite(kCdVolR, 0);
        Lumo_SpuWrite(kExVolL, 0);
        Lumo_SpuWrite(kExVolR, 0);
        // Every voice starts on these 16 silent bytes, so a voice keyed on
        // before the game loads anything plays silence.
        _spu_tsa = 0x1000 >> 3;
        // The manual path is used because it ends without a callback or an event; on a first start
        // SpuStart has not yet opened the event.
        _spu_FwriteByIO(_spu_dummy, sizeof _spu_dummy);
        _spu_tsa = 0;
        for (uint32_t v = 0; v < kVoices; ++v) {
            const uint32_t base = v * 16;
            Lumo_SpuWrite(base + 0x0, 0);
            Lumo_SpuWrite(base + 0x2, 0);
            Lumo_SpuWrite(base + 0x4, 0x3FFF);
            Lumo_SpuWrite(base + 0x6, 0x1000 >> 3);
            Lumo_SpuWrite(base + 0x8, 0);
            Lumo_SpuWrite(base + 0xA, 0);
        }
        // Keys all 24 voices on and straight off again, so they take up the silent start address
        // set above. The second register needs just 0x00FF for voices 16 to 23.
        Lumo_SpuWrite(kKeyOn, 0xFFFF);
        Lumo_SpuWrite(kKeyOn + 2, 0x00FF);
        Lumo_SpuWrite(kKeyOff, 0xFFFF);
        Lumo_SpuWrite(kKeyOff + 2, 0x00FF);
    }

    // None of the mix, transfer, interrupt, reverb or noise bits named above is in 0xC000, so each
    // of those features starts switched off.
    SetCnt(0xC000);
    // Both callbacks are forgotten on a hot start too, so the game has to set them again.
    _spu_transferCallback = nullptr;
    _spu_inTransfer = 1;
    _spu_IRQCallback = nullptr;
    return 0;
}

// Runs once until SpuQuit clears the flag; a second call would otherwise open another event and
// lose the handle of the first.
void SpuStart() {
    if (_spu_isCalled) return;
    _spu_isCalled = 1;
    EnterCriticalSection();
    _SpuDataCallback(_spu_FiDMA);
    // The class and spec must be the pair that _spu_FiDMA and _spu_DmaDone deliver, or a wait on
    // this handle would not end.
    _spu_EVdma = OpenEvent(SPU_EVENT_CLASS, SPU_EVENT_SPEC, 0x2000, nullptr);
    EnableEvent(_spu_EVdma);
    ExitCriticalSection();
}

void SpuQuit() {
    if (!_spu_isCalled) return;
    // Lets a later SpuStart run again, and tells SpuClearReverbWorkArea not to wait on an event
    // that is gone.
    _spu_isCalled = 0;
    EnterCriticalSection();
    _spu_transferCallback = nullptr;
    _spu_IRQCallback = nullptr;
    _SpuCallback(nullptr);
    _SpuDataCallback(nullptr);
    CloseEvent(_spu_EVdma);
    DisableEvent(_spu_EVdma);
    ExitCriticalSection();
}

// ---- Transfers -------------------------------------------------------------

uint64_t SpuSetTransferStartAddr(uint64_t addr) {
    // A refused address returns 0 and leaves the previous start address in force.
    if (addr < kTransferLow || addr > kTransferHigh) return 0;
    // Index -2 asks for rounding alone, with no register write: 0x1011 becomes 0x1018 and is
    // stored as 0x203. The caller gets back the rounded byte address, which is where the data will
    // really go.
    const uint32_t rounded = _spu_FsetRXXa(-2, static_cast<uint32_t>(addr));
    _spu_tsa = static_cast<uint16_t>(rounded >> _spu_mem_mode_plus);
    return rounded;
}

// Mode 1 selects the manual register path; any other value selects the direct copy and is returned
// as 0.
int64_t SpuSetTransferMode(int64_t mode) {
    _spu_trans_mode = static_cast<int>(mode);
    _spu_transMode = mode == 1 ? 1 : 0;
    return _spu_transMode;
}

// The start address does not advance, so a second write without SpuSetTransferStartAddr lands on
// the first. In direct mode the callback has already run by the time this returns.
uint64_t SpuWrite(uint8_t* addr, uint64_t size) {
    size = ClampTransfer(size);
    if (_spu_transMode == 1) {
        _spu_FwriteByIO(addr, size);
    } else {
        _spu_Fw(addr, size);
    }
    // Tested after the transfer, so a callback that removed itself while running counts as none.
    if (!_spu_transferCallback) _spu_inTransfer = 0;
    return size;
}

// Takes the direct path whatever the transfer mode is, and like SpuWrite leaves the start address
// where it was.
uint64_t SpuRead(uint8_t* addr, uint64_t size) {
    size = ClampTransfer(size);
    _spu_Fr(addr, size);
    return size;
}

// Null switches completion over to the kernel event. The old callback is returned so that the
// caller can put it back.
SpuTransferCallbackProc SpuSetTransferCallback(SpuTransferCallbackProc func) {
    const SpuTransferCallbackProc prev = _spu_transferCallback;
    _spu_transferCallback = func;
    return prev;
}

uint64_t _spu_Fw(uint8_t* addr, uint64_t size) {
    // The register gets the address in 8-byte units, while the copy below needs bytes: 0x203 here,
    // 0x1018 there.
    _spu_FsetRXX(kTransAddr / 2, _spu_tsa, 0);
    Lumo_SpuMemWrite(static_cast<uint32_t>(_spu_tsa) << _spu_mem_mode_plus, addr, static_cast<uint32_t>(size));
    _spu_DmaDone();
    return size;
}

uint64_t _spu_Fr(uint8_t* addr, uint64_t size) {
    _spu_FsetRXX(kTransAddr / 2, _spu_tsa, 0);
    Lumo_SpuMemRead(static_cast<uint32_t>(_spu_tsa) << _spu_mem_mode_plus, addr, static_cast<uint32_t>(size));
    _spu_DmaDone();
    return size;
}

// Feeds the data through the FIFO register in chunks of up to 64 bytes: 100 bytes go as 64 and 36,
// which is 32 and then 18 register writes. It reports completion through neither callback nor
// event.
int _spu_FwriteByIO(uint8_t* addr, uint64_t size) {
    // Must be read before the transfer bits change, since the last wait compares the status with
    // this value.
    const uint16_t status = Lumo_SpuRead(kSpuStat) & kStatLow;
    _spu_FsetRXX(kTransAddr / 2, _spu_tsa, 0);
    uint64_t done = 0;
    while (done < size) {
        const uint64_t chunk = std::min<uint64_t>(size - done, kIoChunk);
        for (uint64_t i = 0; i < chunk; i += 2) {
            // An odd last byte goes out with a zero high byte rather than a
            // read past the caller's buffer.
            const uint16_t lo = addr[done + i];
            const uint16_t hi = i + 1 < chunk ? addr[done + i + 1] : 0;
            // Low byte first: the bytes 0x34, 0x12 are sent as 0x1234.
            Lumo_SpuWrite(kTransFifo, static_cast<uint16_t>(lo | hi << 8));
        }
        done += chunk;
        // The chunk is queued first and the transfer mode set afterwards, which starts moving it;
        // the loop below then waits for the busy bit to fall before more is queued.
        SetCnt(static_cast<uint16_t>((Cnt() & ~kCntTransfer) | kCntTransferIO));
        bool ready = false;
        for (int i = 0; i < kWaitTries && !ready; ++i) ready = (Lumo_SpuRead(kSpuStat) & kStatBusy) == 0;
        if (!ready) TimeOut("wait (wrdy H -> L)");
    }
    SetCnt(static_cast<uint16_t>(Cnt() & ~kCntTransfer));
    bool settled = false;
    for (int i = 0; i < kWaitTries - 1 && !settled; ++i) settled = (Lumo_SpuRead(kSpuStat) & kStatLow) == status;
    if (!settled) TimeOut("wait (dmaf clear/W)");
    return 0;
}

// Handler for the DMA channel's interrupt, installed by SpuStart. Unlike _spu_DmaDone it first
// takes spucnt out of transfer mode, so a callback that starts a new transfer finds the field
// clear.
void _spu_FiDMA(int32_t) {
    SetCnt(static_cast<uint16_t>(Cnt() & ~kCntTransfer));
    WaitCnt(kCntTransfer, 0);
    if (_spu_transferCallback) {
        _spu_transferCallback();
    } else {
        DeliverEvent(SPU_EVENT_CLASS, SPU_EVENT_SPEC);
    }
}

// Ends a direct copy, which does not set the transfer bits and so has none to clear. Either the
// callback runs or the event is delivered, not both; SpuClearReverbWorkArea depends on that.
void _spu_DmaDone() {
    if (_spu_transferCallback) {
        _spu_transferCallback();
    } else {
        DeliverEvent(SPU_EVENT_CLASS, SPU_EVENT_SPEC);
    }
}

void _spu_FsetRXX(int index, uint32_t value, int mode) {
    // A nonzero mode means the value is a byte address and has to be scaled to 8-byte units.
    const uint32_t v = mode ? value >> _spu_mem_mode_plus : value;
    Lumo_SpuWrite(static_cast<uint32_t>(index) * 2, static_cast<uint16_t>(v));
}

uint32_t _spu_FsetRXXa(int index, uint32_t addr) {
    const uint32_t unitM = static_cast<uint32_t>(_spu_mem_mode_unitM);
    // Rounds up to the next unit, which works because the unit is a power of two. With 0x1011,
    // index -2 returns 0x1018 and -1 returns 0x203; any other index also writes 0x203 to that
    // register.
    if (addr & unitM) addr = (addr + unitM) & ~unitM;
    if (index == -2) return addr;
    if (index == -1) return addr >> _spu_mem_mode_plus;
    Lumo_SpuWrite(static_cast<uint32_t>(index) * 2, static_cast<uint16_t>(addr >> _spu_mem_mode_plus));
    return addr;
}

void _SpuCallback(SpuIRQCallbackProc func) { InterruptCallback(kIrqLine, func); }

void _SpuDataCallback(void (*func)(int32_t)) { DMACallback(kDmaChannel, func); }

// ---- Attributes and settings -----------------------------------------------

namespace {

// One master volume register: direct, or a sweep code with a 7-bit volume.
// (The sound processor plays sweep codes as silence.)
uint16_t MasterVolume(uint16_t volume, uint16_t mode, bool useMode) {
    // Read as signed, so 0xFFFF is -1 and falls back to a direct volume.
    const int m = static_cast<int16_t>(mode);
    // Bit 15 marks a sweep code, so it is masked off to keep a direct volume from being taken for
    // one.
    if (!useMode || m < 1 || m > 7) return volume & 0x7FFF;
    static constexpr uint16_t kSweep[7] = {0x8000, 0x9000, 0xA000, 0xB000, 0xC000, 0xD000, 0xE000};
    const int v = std::clamp<int>(static_cast<int16_t>(volume), 0, 0x7F);
    // Mode 3 with volume 0x50 gives 0xA050; a negative volume becomes 0 and one above 0x7F becomes
    // 0x7F.
    return static_cast<uint16_t>(kSweep[m - 1] | v);
}

}  // namespace

void SpuSetCommonAttr(SpuCommonAttr* attr) {
    const uint64_t mask = attr->mask;
    // An empty mask means every attribute, not none.
    const bool all = mask == 0;
    auto has = [&](uint64_t bit) { return all || (mask & bit) != 0; };

    if (has(SPU_COMMON_MVOLL)) {
        // The mode bit matters only along with the volume bit: without it the volume is written as
        // direct, and on its own it writes nothing.
        Lumo_SpuWrite(kMainVolL, MasterVolume(attr->mvol.left, attr->mvolmode.left, has(SPU_COMMON_MVOLMODEL)));
    }
    if (has(SPU_COMMON_MVOLR)) {
        Lumo_SpuWrite(kMainVolR, MasterVolume(attr->mvol.right, attr->mvolmode.right, has(SPU_COMMON_MVOLMODER)));
    }
    if (has(SPU_COMMON_CD_VOLL)) Lumo_SpuWrite(kCdVolL, attr->cd.volume.left);
    if (has(SPU_COMMON_CD_VOLR)) Lumo_SpuWrite(kCdVolR, attr->cd.volume.right);
    if (has(SPU_COMMON_EXT_VOLL)) Lumo_SpuWrite(kExVolL, attr->ext.volume.left);
    if (has(SPU_COMMON_EXT_VOLR)) Lumo_SpuWrite(kExVolR, attr->ext.volume.right);

    const struct {
        uint64_t maskBit;
        int32_t on;
        uint16_t cntBit;
    } switches[] = {
        {SPU_COMMON_CD_REV, attr->cd.reverb, kCntCdReverb},
        {SPU_COMMON_CD_MIX, attr->cd.mix, kCntCdMix},
        {SPU_COMMON_EXT_REV, attr->ext.reverb, kCntExtReverb},
        {SPU_COMMON_EXT_MIX, attr->ext.mix, kCntExtMix},
    };
    bool touched = false;
    // The switches are gathered in one copy and written once, so they change together; if none was
    // selected, spucnt is not written.
    uint16_t cnt = Cnt();
    for (const auto& s : switches) {
        if (!has(s.maskBit)) continue;
        touched = true;
        cnt = static_cast<uint16_t>(s.on ? (cnt | s.cntBit) : (cnt & ~s.cntBit));
    }
    if (touched) SetCnt(cnt);
}

int64_t SpuSetReverb(int64_t on) {
    if (on == 1) {
        // A reserved work area skips the overlap check. Otherwise a work area that meets allocated
        // blocks turns the request into switching off, and the caller sees 0 returned.
        if (_spu_rev_reserve_wa == 1 || !_SpuIsInAllocateArea_(static_cast<uint32_t>(_spu_rev_offsetaddr))) {
            SetCnt(Cnt() | kCntReverb);
            _spu_rev_flag = 1;
            return 1;
        }
        on = 0;  // the work area would overwrite allocated sound data
    }
    if (on == 0) {
        SetCnt(static_cast<uint16_t>(Cnt() & ~kCntReverb));
        _spu_rev_flag = 0;
        return 0;
    }
    // Any value other than 0 or 1 changes nothing and just reports the current state.
    return _spu_rev_flag;
}

void _spu_setReverbAttr(const rev_param_entry* entry) {
    uint16_t regs[32];
    // The copy below reads 32 registers in one run starting at dAPF1, so the entry must be its 4
    // bytes of flags followed by exactly those fields.
    static_assert(sizeof(rev_param_entry) == 4 + sizeof regs);
    std::memcpy(regs, &entry->dAPF1, sizeof regs);
    for (uint32_t i = 0; i < 32; ++i) {
        // Flags of 0 mean all 32 registers; otherwise bit i selects the register at 0x1C0 + 2 i,
        // so bit 7 is 0x1CE.
        if (entry->flags == 0 || (entry->flags >> i & 1)) Lumo_SpuWrite(kReverbSet + 2 * i, regs[i]);
    }
}

int64_t SpuSetReverbModeParam(SpuReverbAttr* attr) {
    const uint64_t mask = attr->mask;
    const bool all = mask == 0;
    auto has = [&](uint64_t bit) { return all || (mask & bit) != 0; };

    if (has(SPU_REV_MODE)) {
        const int32_t m = attr->mode & ~SPU_REV_MODE_CLEAR_WA;
        const bool clearArea = (attr->mode & SPU_REV_MODE_CLEAR_WA) != 0;
        if (m < 0 || m > 9) return -1;
        // Both refusals come before anything is stored or written, so a failed call leaves the
        // current reverb as it was.
        if (_SpuIsInAllocateArea_(_spu_rev_startaddr[m])) return -1;
        _spu_rev_attr.mode = m;
        _spu_rev_offsetaddr = static_cast<int>(_spu_rev_startaddr[m]);
        // Works on a copy, so the table keeps its default values for the next call.
        rev_param_entry entry = _spu_rev_param[m];
        entry.flags = 0;
        if (ReworkedMode(m)) {
            // What gets reported when the caller gives no delay or feedback; the table's own
            // register values are then used unchanged.
            _spu_rev_attr.delay = 127;
            _spu_rev_attr.feedback = m == 7 ? 127 : 0;
            if (has(SPU_REV_DELAYTIME)) {
                ReworkDelay(entry, attr->delay);
                _spu_rev_attr.delay = attr->delay;
            }
            if (has(SPU_REV_FEEDBACK)) {
                ReworkFeedback(entry, attr->feedback);
                _spu_rev_attr.feedback = attr->feedback;
            }
        } else {
            _spu_rev_attr.delay = 0;
            _spu_rev_attr.feedback = 0;
        }
        // The reverb must not write its work area while the registers that
        // place it are half changed.
        const bool wasOn = (Cnt() & kCntReverb) != 0;
        if (wasOn) SetCnt(static_cast<uint16_t>(Cnt() & ~kCntReverb));
        Lumo_SpuWrite(kRevVolL, 0);
        Lumo_SpuWrite(kRevVolR, 0);
        // A mode change silences the reverb, and this branch returns before the depth bits are
        // looked at. Depth therefore has to be set by a later call.
        _spu_rev_attr.depth = {0, 0};
        _spu_setReverbAttr(&entry);
        // Clearing comes while the reverb is still off, so old sound data in the new area is not
        // heard as echo.
        if (clearArea) SpuClearReverbWorkArea(m);
        _spu_FsetRXX(kRevWorkAddr / 2, static_cast<uint32_t>(_spu_rev_offsetaddr), 0);
        if (wasOn) SetCnt(Cnt() | kCntReverb);
        return 0;
    }

    // Reached with the mode bit clear and the mask not 0, because an empty mask selects the mode
    // branch. That is why the tests below look at the mask directly.
    const int cur = _spu_rev_attr.mode;
    if ((mask & (SPU_REV_DELAYTIME | SPU_REV_FEEDBACK)) && ReworkedMode(cur)) {
        rev_param_entry entry = _spu_rev_param[cur];
        entry.flags = 0;
        if (mask & SPU_REV_DELAYTIME) {
            ReworkDelay(entry, attr->delay);
            entry.flags |= kDelayRegisters;
            _spu_rev_attr.delay = attr->delay;
        }
        if (mask & SPU_REV_FEEDBACK) {
            ReworkFeedback(entry, attr->feedback);
            entry.flags |= kFeedbackRegisters;
            _spu_rev_attr.feedback = attr->feedback;
        }
        // At least one of the two bits was set, so the flags are not 0 here and just the chosen
        // registers are written. Changing the delay alone leaves the feedback register as it is.
        _spu_setReverbAttr(&entry);
    }
    if (mask & SPU_REV_DEPTHL) {
        Lumo_SpuWrite(kRevVolL, attr->depth.left);
        _spu_rev_attr.depth.left = attr->depth.left;
    }
    if (mask & SPU_REV_DEPTHR) {
        Lumo_SpuWrite(kRevVolR, attr->depth.right);
        _spu_rev_attr.depth.right = attr->depth.right;
    }
    return 0;
}

// Goes through the full mode change, so the depth drops to 0 as well. The clear flag may be
// combined with the mode.
int64_t SpuSetReverbModeType(int64_t mode) {
    SpuReverbAttr attr{};
    attr.mask = SPU_REV_MODE;
    attr.mode = static_cast<int32_t>(mode);
    return SpuSetReverbModeParam(&attr);
}

// Answers from the library's own record without reading registers, and leaves the caller's mask
// alone.
void SpuGetReverbModeParam(SpuReverbAttr* attr) {
    attr->mode = _spu_rev_attr.mode;
    attr->depth = _spu_rev_attr.depth;
    attr->delay = _spu_rev_attr.delay;
    attr->feedback = _spu_rev_attr.feedback;
}

void SpuSetReverbModeDepth(int16_t left, int16_t right) {
    Lumo_SpuWrite(kRevVolL, static_cast<uint16_t>(left));
    Lumo_SpuWrite(kRevVolR, static_cast<uint16_t>(right));
}

int64_t SpuClearReverbWorkArea(int64_t mode) {
    if (mode < 0 || mode > 9) return -1;
    const uint32_t start = _spu_rev_startaddr[mode];
    if (_SpuIsInAllocateArea_(start)) return -1;
    uint32_t addr = start << 3;
    // The area runs from its start to the end of RAM at 0x10000 units: a start of 0xF000 would
    // give address 0x78000 and 0x8000 bytes, cleared in 32 chunks.
    uint32_t size = (0x10000 - start) << 3;
    // Mode 0 clears just the last 0x80 bytes, from 0x7FF80, though the overlap check above still
    // uses its table start.
    if (mode == 0) {
        addr = kRamEnd - 0x80;
        size = 0x80;
    }
    // The zeros go out as direct copies that raise the completion event, so
    // the game's own transfer callback must not see them.
    const int savedMode = _spu_transMode;
    const SpuTransferCallbackProc savedCallback = _spu_transferCallback;
    _spu_transMode = 0;
    _spu_transferCallback = nullptr;
    while (size > 0) {
        const uint32_t chunk = std::min<uint32_t>(size, sizeof _spu_zerobuf);
        // Uses its own address and not _spu_tsa, so the start address the game chose is still
        // there for its next transfer.
        _spu_FsetRXX(kTransAddr / 2, addr >> 3, 0);
        Lumo_SpuMemWrite(addr, _spu_zerobuf, chunk);
        _spu_DmaDone();
        // Without a started library there is no event of ours to wait on.
        if (_spu_isCalled) WaitEvent(_spu_EVdma);
        addr += chunk;
        size -= chunk;
    }
    _spu_transMode = savedMode;
    _spu_transferCallback = savedCallback;
    return 0;
}

int64_t SpuSetNoiseClock(int64_t n) {
    n = std::clamp<int64_t>(n, 0, 63);
    // The clock sits in bits 8 to 13: 10 is written as 0x0A00 and the limit of 63 fills the field
    // as 0x3F00.
    SetCnt(static_cast<uint16_t>((Cnt() & ~kCntNoise) | (n << 8)));
    return n;
}

// 0 switches the interrupt off, 1 on, and 3 off and then on again, which re-arms it. Other values
// touch nothing and are returned as they came.
int64_t SpuSetIRQ(int64_t on_off) {
    if (on_off == 0 || on_off == 3) {
        SetCnt(static_cast<uint16_t>(Cnt() & ~kCntIrq));
        // A time-out ends the call with -1, so for 3 the second half does not run.
        if (!WaitCnt(kCntIrq, 0)) {
            TimeOut("wait (IRQ/ON)");
            return -1;
        }
    }
    if (on_off == 1 || on_off == 3) {
        SetCnt(Cnt() | kCntIrq);
        if (!WaitCnt(kCntIrq, kCntIrq)) {
            TimeOut("wait (IRQ/OFF)");
            return -1;
        }
    }
    return on_off;
}

SpuIRQCallbackProc SpuSetIRQCallback(SpuIRQCallbackProc func) {
    const SpuIRQCallbackProc prev = _spu_IRQCallback;
    // The interrupt line is touched only when the callback really changes.
    if (func != prev) {
        _spu_IRQCallback = func;
        _SpuCallback(func);
    }
    return prev;
}

void SpuGetVoiceEnvelope(int voice, int16_t* envx) {
    // A null pointer is ignored, and a voice outside 0 to 23 reads as 0. Voice registers lie 16
    // bytes apart, so voice 5 is read at 0x5C.
    if (!envx) return;
    *envx = voice >= 0 && voice < kVoices ? static_cast<int16_t>(Lumo_SpuRead(static_cast<uint32_t>(voice) * 16 + 0xC))
                                          : 0;
}

// The caller's memory must hold num + 1 records, one per block and one for the terminator, and
// must outlive the library's use of it. A count of 0 or less keeps the existing list.
int64_t SpuInitMalloc(int64_t num, char* top) {
    if (num <= 0) return 0;
    _spu_memList = reinterpret_cast<SPU_MALLOC*>(top);
    _spu_AllocLastNum = 0;
    _spu_AllocBlockNum = static_cast<int>(num);
    // An empty list is a lone terminator that stands for all the free space: 0x7EFF0 bytes from
    // 0x1010.
    _spu_memList[0].addr = SPU_MALLOC_TERMINATOR | kAllocStart;
    _spu_memList[0].size = kRamEnd - kAllocStart;
    return num;
}

void SpuNGetVoiceAttr() {}
void _spu_Fw1ts() {}

// ---- Allocation overlap ----------------------------------------------------

int _SpuIsInAllocateArea(uint32_t addr) {
    if (!_spu_memList) return 0;
    // The list holds the blocks and, after them, its terminator.
    for (int i = 0; i <= _spu_AllocBlockNum; ++i) {
        const SPU_MALLOC& r = _spu_memList[i];
        // The terminator describes the unused rest of RAM, so it must end the search before its
        // range is compared.
        if (r.addr & SPU_MALLOC_TERMINATOR) break;
        if (r.addr & SPU_MALLOC_FREE) continue;
        const uint32_t start = r.addr & SPU_MALLOC_ADDR_MASK;
        // The reverb area reaches to the end of RAM, so any block ending above addr collides. For
        // addr 0x78000, a block at 0x77F00 of 0x200 bytes does, while one of 0x100 bytes ends
        // exactly there and does not.
        if (start >= addr || start + r.size > addr) return 1;
    }
    return 0;
}

// Takes the address in 8-byte units, as the reverb start table holds it, where the function above
// wants bytes.
int _SpuIsInAllocateArea_(uint32_t addr8) { return _SpuIsInAllocateArea(addr8 << 3); }
