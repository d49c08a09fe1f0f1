// Card requests complete inside the call: each one raises the events the
// console's card hardware would have raised at its end.
#include "libcard/libcard.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>

#include "lumo/kernel.h"
#include "lumo/os.h"

namespace {

constexpr uint32_t kChannelBits = 0x13;
constexpr int kClearBlock = 63;

int32_t s_lastChan;
bool s_pulled[2];

bool ValidChannel(int32_t chan) { return (static_cast<uint32_t>(chan) & ~kChannelBits) == 0; }

uint32_t SpecOf(int32_t chan) {
    if (s_pulled[(chan >> 4) & 1]) return LUMO_CARD_TIMEOUT;
    return (chan & 0x3) == 0 ? LUMO_CARD_IOE : LUMO_CARD_TIMEOUT;
}

// 0 when the folder exists afterwards, -1 otherwise.
int MakeCardFolder(const char* device, const char* folder) {
    // A host that maps the cards elsewhere keeps its own folders; creating
    // these in the working directory would only leave litter there.
    if (LumoAdjustPathCallback hook = Lumo_AdjustPathGetCB()) {
        char mapped[4096];
        if (hook(mapped, device, sizeof mapped) >= 0) return 0;
    }
    return (mkdir(folder, 0777) == 0 || errno == EEXIST) ? 0 : -1;
}

}  // namespace

int32_t _bu_init() {
    MakeCardFolder("bu00:", "bu00");
    return MakeCardFolder("bu10:", "bu10");
}

int32_t _card_info(int32_t chan) {
    if (!ValidChannel(chan)) return 0;
    s_lastChan = chan;
    Lumo_KernelRaise(LUMO_CARD_EVENT_SW, SpecOf(chan));
    Lumo_KernelRaise(LUMO_CARD_EVENT_HW, SpecOf(chan));
    return 1;
}

int32_t _card_load(int32_t chan) { return _card_info(chan); }

int32_t _card_read(int32_t chan, int32_t, uint8_t*) {
    if (!ValidChannel(chan)) return 0;
    s_lastChan = chan;
    Lumo_KernelRaise(LUMO_CARD_EVENT_HW, SpecOf(chan));
    return 1;
}

int32_t _card_write(int32_t chan, int32_t block, uint8_t* buf) { return _card_read(chan, block, buf); }

int32_t _card_clear(int32_t chan) {
    _new_card();
    return _card_write(chan, kClearBlock, nullptr);
}

int32_t _card_sector_write(int32_t chan, int32_t, uint8_t* buf) {
    if (buf != nullptr) {
        uint8_t sum = 0;
        for (int i = 0; i < LUMO_CARD_FRAME_BYTES - 1; ++i) sum ^= buf[i];
        buf[LUMO_CARD_FRAME_BYTES - 1] = sum;
    }
    if ((chan & 0xC) != 0 || static_cast<uint32_t>(chan) > 31) return 0;
    // The request completes at once and cannot fail, so it succeeds on its
    // first attempt whatever the frame holds.
    s_lastChan = chan;
    Lumo_KernelRaise(LUMO_CARD_EVENT_HW, SpecOf(chan));
    Lumo_KernelRaise(LUMO_CARD_EVENT_HW, SpecOf(chan));
    return 1;
}

int32_t _card_status(int32_t) { return 1; }
int32_t _card_wait(int32_t) { return 1; }
int32_t _card_chan() { return s_lastChan; }
int32_t _card_auto(int32_t val) { return val; }
int32_t StartCARD2() { return 1; }
int32_t StopCARD2() { return 1; }
void InitCARD2(int32_t) {}
void _ExitCard() {}
void _new_card() {}

void Lumo_CardSetPulledForTest(int32_t port, int32_t pulled) { s_pulled[port & 1] = pulled != 0; }
