// Least bodies of the message handlers until the music banks and effect
// tracks are written: a queued message is consumed and changes nothing.
#include "lumo/standin.h"
#include "orka/orka_internal.h"

// Gives the driver's queued messages handlers that share one signature, take the queue entry
// unnamed and return at once. No argument in an entry is read and no track, bank or voice state is
// written, so the handlers have no order of calls among themselves. A command's return value comes
// from staging and queueing, and says nothing of what its handler did.
LUMO_STANDIN void Seq_SelectPlaybackBank(OrkaQueueEntry*) {}
LUMO_STANDIN void Orka_InitPrimarySecondaryVoicesWithMode(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_SelectPlaybackBankWithCountdown(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_RestoreSecondaryStateAndSelect(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_StartIndexedNestedStream(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_ManageVoicesCmd(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_StartRelativeNestedStream(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_StartIndexedNestedStreamWithDefaults(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_StartDefaultNestedStream(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_RestorePrimaryState(OrkaQueueEntry*) {}
// The mode handlers leave g_OrkaPlaybackMode as it stands; it is defined as 1. PanGains reads it
// for each volume it composes: modes 1 and 4 look up each side by pan, while mode 2 gives both
// sides the centre entry, so an amplitude of 127 becomes 127 * 17418 >> 15 = 67.
LUMO_STANDIN void Seq_SetPlaybackMode1AndRefreshVoices(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_SetPlaybackMode2AndRefreshVoices(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_SetPlaybackMode4AndRefreshVoices(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_SetGlobalD2B8AndDirtyAllTracks(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_SetCurrentTrackField56(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_RestorePendingTracks(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_DeactivatePendingTracks(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_RestoreStoppedVoices(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_VoiceStopAll(OrkaQueueEntry*) {}
// Composition recomputes a track's gains or pitch when the matching bit is set in update_flags; an
// empty body marks nothing dirty.
LUMO_STANDIN void Spu_SetVoiceVolumeImmediateMasked(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_ParameterSlide(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_SetVoicePanImmediateMasked(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_SlideVoicePanMasked(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_SetVoicePitchImmediateMasked(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_SlideVoicePitchMasked(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_SetAllVoiceVolumeImmediate(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_SlideAllVoiceVolume(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_SetAllVoicePanImmediate(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_SlideAllVoicePan(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_SetAllVoicePitchImmediate(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_SlideAllVoicePitch(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_SetTrackPitchImmediate(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_SlideTrackPitch(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_TrackPitchSetup(OrkaQueueEntry*) {}
// g_OrkaGlobalPitchDepth is untouched here. ScalePitch takes its bits 16 to 23 as a signed scale:
// 0 keeps a pitch of 4096, 64 raises it to 6144 and 192 lowers it to 3072.
LUMO_STANDIN void Seq_SetGlobalPitchImmediate(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_SlideGlobalPitchToTarget(OrkaQueueEntry*) {}
LUMO_STANDIN void Seq_SlideGlobalPitchFromStartToTarget(OrkaQueueEntry*) {}
LUMO_STANDIN void Orka_SetGlobalD2D0Immediate(OrkaQueueEntry*) {}
LUMO_STANDIN void Orka_SlideGlobalD2D0ToTarget(OrkaQueueEntry*) {}
LUMO_STANDIN void Orka_SlideGlobalD2D0FromStartToTarget(OrkaQueueEntry*) {}
LUMO_STANDIN void Orka_SetGlobalD2CCImmediate(OrkaQueueEntry*) {}
LUMO_STANDIN void Orka_SlideGlobalD2CCToTarget(OrkaQueueEntry*) {}
LUMO_STANDIN void Orka_SlideGlobalD2CCFromStartToTarget(OrkaQueueEntry*) {}
LUMO_STANDIN void Orka_InitPrimarySecondaryVoices(OrkaQueueEntry*) {}
LUMO_STANDIN void Spu_StopActiveVoices(OrkaQueueEntry*) {}
