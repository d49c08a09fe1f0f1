// The sound driver's state records, in one place (see orka_internal.h).
#include "orka/orka_internal.h"

// Static state behind the tick: tempos fill accumulators whose overflow steps the tracks, and
// queued messages are handled only on ticks that find the lock zero.
int32_t g_OrkaMessageQueueCount = 0;
OrkaStagedCommand g_OrkaCmd = {};
OrkaQueueEntry g_OrkaMessageQueue[16] = {};
std::atomic<uint32_t> g_OrkaMessageQueueLock{0};
OrkaSequenceCounter g_OrkaCmd24Sequence = {0x400};

OrkaInstrument g_OrkaInstrumentTable[256] = {};

// Tracks 0 to 23 serve the primary bank, 24 to 47 the secondary, 48 to 59 the effects.
OrkaTrack g_OrkaSequencerTracks[60] = {};
OrkaSequencerState g_OrkaSequencerState = {};
// Spu_UpdateVoiceRegisters toggles masks through this, so TickSecondary must point it back after
// its step.
OrkaSequencerBank* g_OrkaCurrentBankPointer = &g_OrkaSequencerState.primary;

int32_t g_OrkaTempoScaleAccum = 0;
// The high half, 0x66A8 = 26280, is added per tick; passing 65535 steps the effects, about 96
// times a second at 240 Hz.
uint32_t g_OrkaSfxTempo = 0x66A80000u;
uint32_t g_OrkaSfxTickAccumulator = 0;
uint32_t g_SpuActiveVoiceMask = 0;
uint32_t g_SpuStoppedVoiceMask = 0;
uint32_t g_OrkaSfxAllocatedVoiceMask = 0;
uint32_t g_OrkaVoiceMaskScratch = 0;
uint32_t g_SpuPendingKeyOffMask = 0;
uint32_t g_OrkaSeqPendingFlags = 0;
// Measures left to fast-forward; while nonzero, TickPrimary keeps stepping within one tick.
int32_t g_OrkaSeqLoopCounter = 0;
uint16_t g_OrkaGlobalSlideTick = 0;
uint8_t g_OrkaDefaultVoiceProgram[4] = {0xA0, 0xA0, 0xA0, 0xA0};
int32_t g_OrkaTimerDeltaHist0 = 0;
int32_t g_OrkaTimerDeltaHist1 = 0;
int32_t g_OrkaTimerDeltaHist2 = 0;
int32_t g_OrkaTimerDeltaHist3 = 0;
int32_t g_OrkaTimerDeltaSum = 0;

uint32_t g_OrkaTrack34Mask = 0;
uint32_t g_OrkaTrack38Mask = 0;
uint32_t g_OrkaTrack3CMask = 0;
uint16_t g_OrkaTrack5ATransposeValue = 0;
uint32_t g_OrkaVoiceUpdateFlags = 0;
int32_t g_OrkaGlobalPitchDepth = 0;

OrkaNestedSource g_OrkaNestedSource = {};
const uint8_t* g_OrkaLeftBlockEffect = nullptr;
