// The driver's message queue: the command functions stage one command in
// g_OrkaCmd and Orka_EnqueueStagedCommand turns it into one or two queue
// entries; the tick runs the queued entries through Orka_MessageHandlers.
//
// The queue is written inside the kernel critical section. The tick runs
// under the same recursive kernel lock (on the interrupt thread, in a poll,
// or inside the video-clocked audio mix), so it never sees a half-written
// queue from another thread; g_OrkaMessageQueueLock covers the one case left,
// a tick on the writing thread itself.
#include <cstring>

#include "orka/orka_internal.h"

int32_t g_OrkaTimerEventDesc = -1;

namespace {

constexpr int32_t kQueueEntries = 16;

// The handler table, built at compile time from its rows; every number
// without a row is consumed by Orka_MessageNoop.
struct HandlerRow {
    uint8_t id;
    OrkaMessageHandler handler;
};

constexpr HandlerRow kHandlerRows[] = {
    {0x10, Seq_SelectPlaybackBank},
    {0x11, Orka_InitPrimarySecondaryVoicesWithMode},
    {0x12, Seq_SelectPlaybackBankWithCountdown},
    {0x19, Seq_RestoreSecondaryStateAndSelect},
    {0x20, Seq_StartIndexedNestedStream},
    {0x21, Spu_ManageVoicesCmd},
    {0x24, Seq_StartRelativeNestedStream},
    {0x30, Seq_StartIndexedNestedStreamWithDefaults},
    {0x34, Seq_StartDefaultNestedStream},
    {0x40, Seq_RestorePrimaryState},
    {0x80, Seq_SetPlaybackMode1AndRefreshVoices},
    {0x81, Seq_SetPlaybackMode2AndRefreshVoices},
    {0x82, Seq_SetPlaybackMode4AndRefreshVoices},
    {0x90, Seq_SetGlobalD2B8AndDirtyAllTracks},
    {0x92, Seq_SetCurrentTrackField56},
    {0x9A, Seq_RestorePendingTracks},
    {0x9B, Seq_DeactivatePendingTracks},
    {0x9C, Spu_RestoreStoppedVoices},
    {0x9D, Spu_VoiceStopAll},
    {0xA0, Spu_SetVoiceVolumeImmediateMasked},
    {0xA1, Spu_ParameterSlide},
    {0xA2, Spu_SetVoicePanImmediateMasked},
    {0xA3, Spu_SlideVoicePanMasked},
    {0xA4, Spu_SetVoicePitchImmediateMasked},
    {0xA5, Spu_SlideVoicePitchMasked},
    {0xA8, Spu_SetAllVoiceVolumeImmediate},
    {0xA9, Spu_SlideAllVoiceVolume},
    {0xAA, Spu_SetAllVoicePanImmediate},
    {0xAB, Spu_SlideAllVoicePan},
    {0xAC, Spu_SetAllVoicePitchImmediate},
    {0xAD, Spu_SlideAllVoicePitch},
    {0xC0, Seq_SetTrackPitchImmediate},
    {0xC1, Seq_SlideTrackPitch},
    {0xC2, Seq_TrackPitchSetup},
    {0xC8, Seq_SetGlobalPitchImmediate},
    {0xC9, Seq_SlideGlobalPitchToTarget},
    {0xCA, Seq_SlideGlobalPitchFromStartToTarget},
    {0xD0, Orka_SetGlobalD2D0Immediate},
    {0xD1, Orka_SlideGlobalD2D0ToTarget},
    {0xD2, Orka_SlideGlobalD2D0FromStartToTarget},
    {0xD4, Orka_SetGlobalD2CCImmediate},
    {0xD5, Orka_SlideGlobalD2CCToTarget},
    {0xD6, Orka_SlideGlobalD2CCFromStartToTarget},
    {0xF0, Orka_InitPrimarySecondaryVoices},
    {0xF1, Spu_StopActiveVoices},
};

constexpr OrkaMessageHandler HandlerFor(int id) {
    for (const HandlerRow& row : kHandlerRows) {
        if (row.id == id) return row.handler;
    }
    return Orka_MessageNoop;
}

}  // namespace

#define ORKA_H4(n) HandlerFor(n), HandlerFor((n) + 1), HandlerFor((n) + 2), HandlerFor((n) + 3)
#define ORKA_H16(n) ORKA_H4(n), ORKA_H4((n) + 4), ORKA_H4((n) + 8), ORKA_H4((n) + 12)
#define ORKA_H64(n) ORKA_H16(n), ORKA_H16((n) + 16), ORKA_H16((n) + 32), ORKA_H16((n) + 48)
constinit OrkaMessageHandler Orka_MessageHandlers[256] = {ORKA_H64(0), ORKA_H64(64), ORKA_H64(128), ORKA_H64(192)};
#undef ORKA_H64
#undef ORKA_H16
#undef ORKA_H4

int32_t Spu_ValidateSampleHeader(const void* block) {
    // A missing block (its load failed) is refused as one whose first word
    // is zero.
    uint32_t word = 0;
    if (block != nullptr) std::memcpy(&word, block, sizeof word);
    return static_cast<int32_t>(word - kOrkaTag);
}

void Orka_ProcessMessageQueue() {
    // Entries half written on this thread wait for a later tick, whole.
    if (g_OrkaMessageQueueLock.load() != 0) return;
    for (int32_t i = 0; g_OrkaMessageQueueCount > 0 && i < kQueueEntries; ++i) {
        OrkaQueueEntry* entry = &g_OrkaMessageQueue[i];
        Orka_MessageHandlers[entry->opcode & 0xFF](entry);
        --g_OrkaMessageQueueCount;
    }
    g_OrkaMessageQueueCount = 0;
}

int32_t Orka_AllocMessageSlot(OrkaQueueEntry** slot) {
    if (g_OrkaMessageQueueCount >= kQueueEntries) {
        *slot = nullptr;
        return -1;
    }
    const int32_t index = g_OrkaMessageQueueCount++;
    *slot = &g_OrkaMessageQueue[index];
    return index;
}

void Orka_MessageNoop(OrkaQueueEntry*) {}
