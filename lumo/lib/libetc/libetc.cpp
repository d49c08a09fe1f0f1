// Vertical-blank synchronisation, pads and the small console library entries.
//
// VSync is the game's clock: every frame of every scene ends in it, and it is
// where the host's elapsed vertical blanks become pad copies, the host's
// vertical-blank callback and the kernel's vertical-blank interrupt.
#define LUMO_LOG_FILE "lumo/lib/libetc"

#include "libetc/libetc.h"

#include <algorithm>
#include <cstring>

#include "lumo/kernel.h"
#include "lumo/log.h"
#include "platform/input.h"
#include "platform/video.h"

namespace {

// Turns the host's elapsed vertical blanks into console events and holds the state behind pads,
// DMA callbacks, video mode and the random generator. A waiting VSync runs VBlankElapsed for each
// blank it counts, which refreshes the registered pad buffers, then calls the host callback and
// the kernel. Pad readers share s_ports and s_padsSampled, so the first reader after a blank polls
// the host and later ones see the same frame. DMA completions go through their own pending mask,
// apart from VSync.
constexpr int kPorts = 2;
constexpr int kDmaChannels = 7;

ControllerPort s_ports[kPorts];
int s_padsSampled;
uint8_t* s_padBuffers[kPorts];
int32_t s_padBufferLens[kPorts];
LumoVSyncCb s_vsyncCb;
// The blank that modes above 1 measure their next deadline from: the last target, or the real
// count after a large overshoot.
uint32_t s_lastVsyncCount;
uint32_t s_biosRandomState = 1;
int32_t s_videoMode;
LumoDmaCallback s_dmaCallbacks[kDmaChannels];
uint32_t s_dmaPending;
int s_dmaDispatching;
bool s_portsReady;

// Must run before a frame or kind is stored; a later first call would overwrite it with these
// defaults.
void EnsurePorts() {
    if (s_portsReady) return;
    s_portsReady = true;
    for (auto& p : s_ports) {
        std::memset(p.frame, 0, sizeof p.frame);
        p.channels[0] = LUMO_CTRL_DIGITAL_PAD;
        p.channels[1] = p.channels[2] = p.channels[3] = LUMO_CTRL_DISCONNECTED;
    }
}

// Host input is read at most once per vertical blank; a frame stored by the
// host (Lumo_PadsSet) counts as that blank's reading.
void SampleOnce() {
    EnsurePorts();
    if (s_padsSampled) return;
    Lumo_PadsPoll();
    s_padsSampled = 1;
}

// A zeroed frame has kind 0 and is rejected, so a port without input adds no buttons.
bool FrameCounts(const uint8_t* frame) {
    if (frame[0] != 0) return false;
    const uint8_t kind = frame[1];
    return kind == LUMO_CTRL_DIGITAL_PAD || kind == LUMO_CTRL_ANALOG_STICK || kind == LUMO_CTRL_ANALOG_PAD;
}

// Active-low frame bytes 2..3 to console library order (L2 .. Square in the
// low byte, Select .. Left in the high byte).
uint32_t FrameButtons(const uint8_t* frame) {
    // With frame[2] = 0xFF and frame[3] = 0xBF, 0xFFBF inverts to 0x0040; the mask drops the upper
    // ones that the inversion creates.
    return ~((static_cast<uint32_t>(frame[2]) << 8) | frame[3]) & 0xFFFFu;
}

// Handles one blank. The old reading is dropped first, so registered buffers hold fresh input when
// the callback and the kernel run.
void VBlankElapsed() {
    s_padsSampled = 0;
    for (int port = 0; port < kPorts; ++port) {
        if (s_padBuffers[port] == nullptr || s_padBufferLens[port] <= 0) continue;
        SampleOnce();
        const int n = std::min<int32_t>(s_padBufferLens[port], LUMO_PAD_FRAME_BYTES);
        std::memcpy(s_padBuffers[port], s_ports[port].frame, static_cast<size_t>(n));
    }
    if (s_vsyncCb) s_vsyncCb();
    Lumo_KernelVBlank();
}

}  // namespace

int VSync(int mode) {
    Lumo_KernelPoll();
    if (mode < 0) return Lumo_VideoVSync(-1);
    if (mode == 1) return Lumo_VideoVSync(1);

    // Read before the wait, so the returned value leaves the wait out.
    const int elapsed = Lumo_VideoVSync(1);
    uint32_t count = static_cast<uint32_t>(Lumo_VideoVSync(-1));
    const uint32_t start = count;
    uint32_t target = start + 1;
    // Keep a steady cadence: a frame that took a little longer than `mode`
    // blanks still ends on the next blank of the cadence.
    if (mode > 1 && static_cast<int32_t>(s_lastVsyncCount + static_cast<uint32_t>(mode) - start) > 0) {
        // With mode 2 and a last blank of 100, a call at 101 waits for 102; a call at 103 has
        // missed it and keeps 104. The signed difference survives a wrapping count.
        target = s_lastVsyncCount + static_cast<uint32_t>(mode);
    }
    while (static_cast<int32_t>(count - target) < 0) {
        Lumo_VideoVSync(0);
        const uint32_t now = static_cast<uint32_t>(Lumo_VideoVSync(-1));
        // One wait may cover several blanks; each is delivered separately, even past the target.
        while (count != now) {
            ++count;
            VBlankElapsed();
        }
    }
    const uint32_t overshoot = count - target;
    // With mode 3, target 103 and count 104, the base stays 103 and the next deadline is 106. An
    // overshoot of `mode` or more restarts the cadence.
    if (mode > 1 && overshoot < static_cast<uint32_t>(mode)) {
        s_lastVsyncCount = target;
    } else {
        s_lastVsyncCount = count;
    }
    return elapsed;
}

LumoVSyncCb Lumo_SetVSyncCb(LumoVSyncCb cb) {
    LumoVSyncCb prev = s_vsyncCb;
    s_vsyncCb = cb;
    return prev;
}

uint8_t* Lumo_PadsGet(int port, uint8_t* dst, int len) {
    if (dst == nullptr || len <= 0 || port < 0 || port >= kPorts) return dst;
    SampleOnce();
    std::memcpy(dst, s_ports[port].frame, static_cast<size_t>(std::min(len, LUMO_PAD_FRAME_BYTES)));
    return dst;
}

void Lumo_PadsSet(int port, const uint8_t* src, int len) {
    if (src == nullptr || len <= 0 || port < 0 || port >= kPorts) return;
    EnsurePorts();
    std::memcpy(s_ports[port].frame, src, static_cast<size_t>(std::min(len, LUMO_PAD_FRAME_BYTES)));
    // The flag covers both ports, so the other port is not polled either until the next blank.
    s_padsSampled = 1;
}

LumoControllerKind Lumo_PadsSetKind(int port, int channel, LumoControllerKind kind) {
    if (port < 0 || port >= kPorts || channel < 0 || channel >= 4) return LUMO_CTRL_ERROR;
    EnsurePorts();
    const LumoControllerKind prev = s_ports[port].channels[channel];
    // QUERY_KIND and ERROR are both 0: passing 0 only reads the kind, and a returned 0 may mean
    // bad arguments.
    if (kind != LUMO_CTRL_QUERY_KIND) s_ports[port].channels[channel] = kind;
    return prev;
}

int InitPAD(uint8_t* bufA, int32_t lenA, uint8_t* bufB, int32_t lenB) {
    PadInit(0);
    EnsurePorts();
    uint8_t* bufs[kPorts] = {bufA, bufB};
    const int32_t lens[kPorts] = {lenA, lenB};
    for (int port = 0; port < kPorts; ++port) {
        if (bufs[port] == nullptr) {
            LUMO_LOGW(port == 0 ? "bufA is NULL" : "bufB is NULL");
        } else if (lens[port] > 0) {
            std::memset(bufs[port], 0, static_cast<size_t>(lens[port]));
        }
        // Stored even when null, which stops the copy for this port. The memory must stay valid
        // while registered, because VBlankElapsed writes to it.
        s_padBuffers[port] = bufs[port];
        s_padBufferLens[port] = lens[port];
    }
    return 1;
}

int InitTAP(uint8_t* bufA, int32_t lenA, uint8_t* bufB, int32_t lenB) { return InitPAD(bufA, lenA, bufB, lenB); }
int StartPAD() { return 1; }
int StartTAP() { return 1; }

int PAD_init(int32_t, uint32_t*) {
    MyPadInit(0);
    return 1;
}

int PAD_dr(int port, uint8_t* dst) {
    if (dst == nullptr || port < 0 || port >= kPorts) return 0;
    SampleOnce();
    // There is no length argument: dst must hold all 34 bytes.
    std::memcpy(dst, s_ports[port].frame, LUMO_PAD_FRAME_BYTES);
    return LUMO_PAD_FRAME_BYTES;
}

void PadInit(int mode) { MyPadInit(mode); }

uint32_t PadRead(int) {
    SampleOnce();
    uint32_t result = 0;
    const uint8_t* f0 = s_ports[0].frame;
    const uint8_t* f1 = s_ports[1].frame;
    if (FrameCounts(f0)) {
        uint32_t b = FrameButtons(f0);
        constexpr uint32_t kUp = 1u << 12, kRight = 1u << 13, kDown = 1u << 14, kLeft = 1u << 15;
        // Opposite directions cancel: left with right is 0xA000 and becomes 0.
        if ((b & (kLeft | kRight)) == (kLeft | kRight)) b &= ~(kLeft | kRight);
        if ((b & (kUp | kDown)) == (kUp | kDown)) b &= ~(kUp | kDown);
        result |= b;
    }
    if (FrameCounts(f1)) result |= FrameButtons(f1) << 16;
    return result;
}

void StopPAD() {}
void PadStop() {}
void ChangeClearPAD(int32_t) {}
void _96_remove() {}
void PadSetAct(int, uint8_t*, int) {}
void PadInitMtap(uint8_t*, uint8_t*) {}
void PadStartCom() {}
int ReadInitPadFlag() { return 0; }
int PadGetState(int) { return 0; }
int PadSetActAlign(int, uint8_t*) { return 0; }

void SystemError(char c, int32_t n) { LUMO_LOGE("SystemError('%c', 0x%X)", c, static_cast<unsigned>(n)); }

int32_t GetVideoMode() { return s_videoMode; }

int32_t SetVideoMode(int32_t mode) {
    const int32_t prev = s_videoMode;
    s_videoMode = mode;
    return prev;
}

LumoDmaCallback DMACallback(int channel, LumoDmaCallback func) {
    if (channel < 0 || channel >= kDmaChannels) return nullptr;
    LumoDmaCallback prev = s_dmaCallbacks[channel];
    s_dmaCallbacks[channel] = func;
    return prev;
}

void Lumo_DmaComplete(int channel) {
    if (channel < 0 || channel >= kDmaChannels) return;
    s_dmaPending |= 1u << channel;
    // A callback that completes another channel only marks it; the running
    // dispatch picks it up, so callbacks never nest.
    if (s_dmaDispatching) return;
    s_dmaDispatching = 1;
    while (s_dmaPending != 0) {
        const int ch = __builtin_ctz(s_dmaPending);
        // Cleared before the call, so a completion raised by the callback for its own channel is
        // kept and runs again. Lower channels go first.
        s_dmaPending &= ~(1u << ch);
        if (s_dmaCallbacks[ch]) s_dmaCallbacks[ch](1);
    }
    s_dmaDispatching = 0;
}

int Lumo_Rand() {
    // Unsigned arithmetic wraps at 32 bits. From state 1 the new state is 1103527590, and its bits
    // 16 to 30 give 16838.
    s_biosRandomState = s_biosRandomState * 1103515245u + 12345u;
    return static_cast<int>((s_biosRandomState >> 16) & 0x7FFF);
}

void Lumo_Srand(uint32_t seed) { s_biosRandomState = seed; }
uint32_t Lumo_RandState() { return s_biosRandomState; }

DIRENTRY* firstfile(const char* path, DIRENTRY* entry) { return my_firstfile(path, entry); }
DIRENTRY* nextfile(DIRENTRY* entry) { return my_nextfile(entry); }
int32_t erase(const char* path) { return my_erase(path); }
int32_t format(const char* fs) { return my_format(fs); }
int32_t lumo_undelete(const char*) { return 0; }
int32_t lumo_get_errno() { return 0; }

void Lumo_LibetcResetForTest() {
    // Lowered so that EnsurePorts rebuilds the frames and kinds.
    s_portsReady = false;
    EnsurePorts();
    s_padsSampled = 0;
    s_padBuffers[0] = s_padBuffers[1] = nullptr;
    s_padBufferLens[0] = s_padBufferLens[1] = 0;
    s_vsyncCb = nullptr;
    s_lastVsyncCount = 0;
    s_biosRandomState = 1;
    s_videoMode = 0;
    for (auto& cb : s_dmaCallbacks) cb = nullptr;
    s_dmaPending = 0;
    s_dmaDispatching = 0;
}
