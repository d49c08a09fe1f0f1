// Turning a staged command into queue entries: the room test inside the
// kernel critical section, the two-entry messages, effect handles, the tag
// and same-song tests and the reverb switch of a song start. Apart from the
// queue's draining side (voice_bank.cpp), which the tick uses alone.
#define LUMO_LOG_FILE "src/main/orka/voice_bank_enqueue"

#include <chrono>
#include <cstring>

#include "libetc/libetc.h"
#include "libspu/libspu.h"
#include "lumo/kernel.h"
#include "lumo/log.h"
#include "orka/orka_internal.h"
#include "platform/audio.h"

namespace {

constexpr int32_t kQueueEntries = 16;
// Bit 6 of the interrupt mask is root counter 2's line, unmasked by
// StartRCnt (2) and masked again by StopRCnt (2).
constexpr uint32_t kTimerLineBit = 1u << 6;
// How long a command waits for the tick to make room before it is dropped,
// in microseconds of the wait's clock.
constexpr uint64_t kFullQueueWaitUs = 1000000;

uint64_t HostMonotonicUs() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

OrkaWaitClock s_wait_clock = HostMonotonicUs;

// The sequence block's header: the tag, the song id, the reverb type, then
// the sequence body.
constexpr size_t kSongIdOffset = 4;
constexpr size_t kReverbTypeOffset = 8;
constexpr size_t kSequenceBodyOffset = 16;
// The body's track, priority and fixed-voice masks, read at the song's start.
constexpr size_t kBodyMaskBytes = 12;
// A 0x24 message carries the effect block past its 4-byte tag.
constexpr intptr_t kEffectTagBytes = 4;

// The span of a block of `bytes` bytes (0: not known, no bound).
OrkaBlockExtent ExtentOf(const uint8_t* block, uint32_t bytes) {
    return {block, bytes != 0 ? block + bytes : nullptr};
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool IsSequenceStart(int32_t opcode) { return opcode == 0x10 || opcode == 0x12 || opcode == 0x19; }

int32_t EntriesNeeded(int32_t opcode) {
    switch (opcode) {
        case 0x98:
        case 0x99:
        case 0xD8:
        case 0xD9:
        case 0xDA:
            return 2;
        default:
            return 1;
    }
}

// Returns inside the kernel critical section once `needed` entries are free;
// false (outside it) when the command has to be dropped: the timer does not
// run, or a second of waiting brought no room (the video-clocked audio may be
// paused, which stops emulated time and with it the tick).
bool EnterWithRoom(int32_t needed, int32_t opcode) {
    const uint64_t start = s_wait_clock();
    for (;;) {
        EnterCriticalSection();
        if (g_OrkaMessageQueueCount <= kQueueEntries - needed) return true;
        ExitCriticalSection();
        if (!Orka_DriverTimerRuns() || s_wait_clock() - start >= kFullQueueWaitUs) {
            LUMO_LOGW("sound command 0x%02X dropped: the driver's message queue stays full", opcode);
            return false;
        }
        // Video-clocked audio: mixing up to the next timer deadline runs the
        // tick. Otherwise a poll runs the timer events that are due.
        if (!Lumo_AudioWaitForTimer()) VSync(1);
    }
}

// The reverb preset goes with the song; switching it clears the work area, so
// it is switched only when it differs. The sound library writes the
// registers one by one; the mutex keeps the mixer from hearing the half-set
// preset.
void SwitchReverbMode(uint16_t type) {
    Lumo_AudioLock();
    SpuReverbAttr current{};
    SpuGetReverbModeParam(&current);
    if (current.mode != static_cast<int32_t>(type)) {
        SpuSetReverb(0);
        SpuSetReverbModeType(static_cast<int64_t>(type) | SPU_REV_MODE_CLEAR_WA);
        SpuSetReverb(1);
    }
    Lumo_AudioUnlock();
}

// Builds the entries of c at `first` (room for two); returns how many, and
// the command's result through `result`.
int32_t BuildEntries(const OrkaStagedCommand& c, OrkaQueueEntry* first, int32_t* result) {
    OrkaQueueEntry* second = first + 1;
    *result = 0;
    *first = OrkaQueueEntry{};
    if (IsSequenceStart(c.opcode)) {
        const auto* block = reinterpret_cast<const uint8_t*>(c.arg0);
        const uint32_t bytes = Orka_BlockBytes(block);
        // A block too short for its header and the body's masks is refused as
        // an untagged one is, before any of it is read.
        if ((bytes != 0 && bytes < kSequenceBodyOffset + kBodyMaskBytes) || Spu_ValidateSampleHeader(block) != 0) {
            *result = -1;
            return 0;
        }
        const uint16_t song = ReadU16(block + kSongIdOffset);
        // The bank changes only when a start message runs, so a second start
        // of a new song within one tick is queued as well.
        if (song == g_OrkaSequencerState.primary.bank_id) return 0;
        SwitchReverbMode(ReadU16(block + kReverbTypeOffset));
        first->opcode = c.opcode;
        first->arg0 = c.arg0 + static_cast<intptr_t>(kSequenceBodyOffset);
        first->arg2 = song;
        if (c.opcode == 0x12) first->arg3 = c.arg1;
        first->block = ExtentOf(block, bytes);
        *result = song;
        return 1;
    }
    switch (c.opcode) {
        case 0x24: {
            const int32_t handle = g_OrkaCmd24Sequence.value;
            g_OrkaCmd24Sequence.value = ((handle + 1) & 0x1FF) | 0x400;
            const auto* block = reinterpret_cast<const uint8_t*>(c.arg0 - kEffectTagBytes);
            *first = {0x24, c.arg0, c.arg1, c.arg2, c.arg3, handle, ExtentOf(block, Orka_BlockBytes(block))};
            *result = handle;
            return 1;
        }
        case 0x98:
        case 0x99:
            *second = OrkaQueueEntry{};
            first->opcode = c.opcode == 0x98 ? 0x9A : 0x9B;
            second->opcode = c.opcode == 0x98 ? 0x9C : 0x9D;
            return 2;
        case 0xD8:
        case 0xD9:
        case 0xDA: {
            // The tempo scale's message and the pitch scale's, with the same
            // arguments; each takes only those of its kind.
            const int32_t step = c.opcode - 0xD8;
            *first = OrkaQueueEntry{};
            first->opcode = 0xD0 + step;
            first->arg0 = c.arg0;
            if (step >= 1) first->arg1 = c.arg1;
            if (step >= 2) first->arg2 = c.arg2;
            *second = *first;
            second->opcode = 0xD4 + step;
            return 2;
        }
        default:
            *first = {c.opcode, static_cast<intptr_t>(static_cast<int32_t>(c.arg0)), c.arg1, c.arg2, c.arg3, 0, {}};
            return 1;
    }
}

OrkaQueueObserver s_queue_observer = nullptr;

}  // namespace

// Only the tick drains the queue, so waiting for it makes sense only while
// the driver's timer event is open and its counter is running; otherwise
// (before start-up, after shutdown) a wait would never end.
int32_t Orka_DriverTimerRuns() { return g_OrkaTimerEventDesc != -1 && (GetIntrMask() & kTimerLineBit) != 0; }

OrkaQueueObserver Orka_SetQueueObserver(OrkaQueueObserver observer) {
    const OrkaQueueObserver previous = s_queue_observer;
    s_queue_observer = observer;
    return previous;
}

OrkaWaitClock Orka_SetQueueWaitClockForTest(OrkaWaitClock clock) {
    const OrkaWaitClock previous = s_wait_clock;
    s_wait_clock = clock != nullptr ? clock : HostMonotonicUs;
    return previous;
}

int32_t Orka_EnqueueStagedCommand() {
    const OrkaStagedCommand c = g_OrkaCmd;
    if (!EnterWithRoom(EntriesNeeded(c.opcode), c.opcode)) {
        return (IsSequenceStart(c.opcode) || c.opcode == 0x24) ? -1 : 0;
    }
    g_OrkaMessageQueueLock.store(1);
    int32_t result = 0;
    OrkaQueueEntry* const first = &g_OrkaMessageQueue[g_OrkaMessageQueueCount];
    const int32_t added = BuildEntries(c, first, &result);
    g_OrkaMessageQueueCount += added;
    if (s_queue_observer != nullptr) {
        for (int32_t i = 0; i < added; ++i) s_queue_observer(first + i);
    }
    g_OrkaMessageQueueLock.store(0);
    ExitCriticalSection();
    return result;
}

