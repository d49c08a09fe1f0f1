// The sequence interpreter's opcode handlers. Each reads its argument bytes at
// the track's `pc` and leaves `pc` after them; the interpreter has already
// stepped past the opcode byte (and, for an extended opcode, past the FC and
// the extended opcode byte). The handler tables are generated from
// tools/data/orka_opcodes.txt.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orka/orka_internal.h"

// Opcodes a single step of the interpreter, or a single look-ahead scan, may
// run before the track is taken as ended. Blocks arrive by address only, so
// nothing bounds a loop without notes but this count.
constexpr int kOrkaMaxOpcodesPerStep = 1024;
// Zones a key-split run may hold when no zone carries the last-zone bit.
constexpr int kOrkaMaxKeySplitZones = 256;

// The argument bytes the handler of main opcode `b` reads after the opcode
// byte, and the handler of extended opcode `x` after FC and `x`: what must
// lie inside the track's block before the handler runs.
size_t OrkaOps_ArgBytes(uint8_t b);
size_t OrkaOps_ExtArgBytes(uint8_t x);

// Main opcodes 0xA0 to 0xFF.
void SeqOp_StopVoice(OrkaTrack* track, uint32_t bit);
void Orka_PlayNote(OrkaTrack* track, uint32_t bit);
void SeqOp_SetVolume(OrkaTrack* track, uint32_t bit);
void SeqOp_ReadVolume(OrkaTrack* track, uint32_t bit);
void SeqOp_SetVibratoParams(OrkaTrack* track, uint32_t bit);
void SeqOp_ReadPanpot(OrkaTrack* track, uint32_t bit);
void SeqOp_IncPanpot(OrkaTrack* track, uint32_t bit);
void SeqOp_DecPanpot(OrkaTrack* track, uint32_t bit);
void SeqOp_SetVolumeOrExpression(OrkaTrack* track, uint32_t bit);
void Orka_SetExpressionSlide(OrkaTrack* track, uint32_t bit);
void Orka_SetPanpot(OrkaTrack* track, uint32_t bit);
void Orka_SetPanSlide(OrkaTrack* track, uint32_t bit);
void SeqOp_SetTrack5AValue(OrkaTrack* track, uint32_t bit);
void SeqOp_ReadAdsrAttackRate(OrkaTrack* track, uint32_t bit);
void SeqOp_ReadAdsrDecayRate(OrkaTrack* track, uint32_t bit);
void SeqOp_ReadAdsrSustainLevel(OrkaTrack* track, uint32_t bit);
void SeqOp_ReadAdsrDecayAndSustain(OrkaTrack* track, uint32_t bit);
void SeqOp_ReadAdsrSustainRate(OrkaTrack* track, uint32_t bit);
void SeqOp_ReadAdsrReleaseRate(OrkaTrack* track, uint32_t bit);
void SeqOp_LoadInstrumentFromIndex(OrkaTrack* track, uint32_t bit);
void SeqOp_SetPitchLFO(OrkaTrack* track, uint32_t bit);
void SeqOp_UpdatePitchLFOTarget(OrkaTrack* track, uint32_t bit);
void SeqOp_StopPitchLFO(OrkaTrack* track, uint32_t bit);
void SeqOp_ReadAdsrAttack(OrkaTrack* track, uint32_t bit);
void SeqOp_SetVolumeLFO(OrkaTrack* track, uint32_t bit);
void SeqOp_UpdateVolumeLFOTarget(OrkaTrack* track, uint32_t bit);
void SeqOp_ResetTrack(OrkaTrack* track, uint32_t bit);
void SeqOp_ReadAdsrSustain(OrkaTrack* track, uint32_t bit);
void SeqOp_LoadSoundEntry(OrkaTrack* track, uint32_t bit);
void SeqOp_SetPitchBase(OrkaTrack* track, uint32_t bit);
void SeqOp_ResetFlag4State(OrkaTrack* track, uint32_t bit);
void SeqOp_ReadAdsrRelease(OrkaTrack* track, uint32_t bit);
void SeqOp_ReadExpression(OrkaTrack* track, uint32_t bit);
void SeqOp_AdjustExpression(OrkaTrack* track, uint32_t bit);
void SeqOp_SetTrack38Mask(OrkaTrack* track, uint32_t bit);
void SeqOp_ClearMask(OrkaTrack* track, uint32_t bit);
void SeqOp_SetTrack34Mask(OrkaTrack* track, uint32_t bit);
void SeqOp_ClearTrack34Mask(OrkaTrack* track, uint32_t bit);
void SeqOp_SetMask(OrkaTrack* track, uint32_t bit);
void SeqOp_ClearTrack3CMask(OrkaTrack* track, uint32_t bit);
void SeqOp_PushLoopPoint(OrkaTrack* track, uint32_t bit);
void SeqOp_LoopCounter(OrkaTrack* track, uint32_t bit);
void SeqOp_Return(OrkaTrack* track, uint32_t bit);
void SeqOp_StopAndClearTrack(OrkaTrack* track, uint32_t bit);
void SeqOp_EnableField84(OrkaTrack* track, uint32_t bit);
void SeqOp_Noop_904AC(OrkaTrack* track, uint32_t bit);
void SeqOp_SetDurationBAAndMask(OrkaTrack* track, uint32_t bit);
void SeqOp_SetDuration(OrkaTrack* track, uint32_t bit);
void SeqOp_Noop_904B4(OrkaTrack* track, uint32_t bit);
void SeqOp_Noop_904BC(OrkaTrack* track, uint32_t bit);
void SeqOp_SetRepeatCount(OrkaTrack* track, uint32_t bit);
void SeqOp_SetDurationAlt(OrkaTrack* track, uint32_t bit);
void SeqOp_SetFlag4(OrkaTrack* track, uint32_t bit);
void SeqOp_ClearFlag10(OrkaTrack* track, uint32_t bit);
void SeqOp_SetFlag20(OrkaTrack* track, uint32_t bit);
void SeqOp_ClearFlag20(OrkaTrack* track, uint32_t bit);
void SeqOp_ReadDetune(OrkaTrack* track, uint32_t bit);
void SeqOp_AdjustDetune(OrkaTrack* track, uint32_t bit);
void SeqOp_SetTremoloParams(OrkaTrack* track, uint32_t bit);
void SeqOp_StopTremolo(OrkaTrack* track, uint32_t bit);
void SeqOp_AdjustVolumeTarget(OrkaTrack* track, uint32_t bit);
void SeqOp_SetPanSlide(OrkaTrack* track, uint32_t bit);
void SeqOp_SetExpressionSlide(OrkaTrack* track, uint32_t bit);
void SeqOp_PitchSlide(OrkaTrack* track, uint32_t bit);
void SeqOp_SetSustainFlag(OrkaTrack* track, uint32_t bit);
void SeqOp_Noop(OrkaTrack* track, uint32_t bit);

// Extended opcodes 0x00 to 0x1F (after FC).
void SeqOp_SetTempo(OrkaTrack* track, uint32_t bit);
void SeqOp_SetPitchSlideTarget(OrkaTrack* track, uint32_t bit);
void SeqOp_SetTempoSlide(OrkaTrack* track, uint32_t bit);
void SeqOp_SetVolumeSlideTarget(OrkaTrack* track, uint32_t bit);
void SeqOp_SetBranchTarget(OrkaTrack* track, uint32_t bit);
void SeqOp_ClearFlag3(OrkaTrack* track, uint32_t bit);
void SeqOp_JumpRelative(OrkaTrack* track, uint32_t bit);
void SeqOp_BranchIfLoopLimitReached(OrkaTrack* track, uint32_t bit);
void SeqOp_JumpIfLoopCount(OrkaTrack* track, uint32_t bit);
void SeqOp_JumpIfLoopCountPop(OrkaTrack* track, uint32_t bit);
void Orka_TieNote(OrkaTrack* track, uint32_t bit);
void SeqOp_LoadNestedStreams(OrkaTrack* track, uint32_t bit);
void SeqOp_Skip2(OrkaTrack* track, uint32_t bit);
void SeqOp_Ignore(OrkaTrack* track, uint32_t bit);
void Orka_SetPanTarget(OrkaTrack* track, uint32_t bit);
void Orka_SetPanTargetSlide(OrkaTrack* track, uint32_t bit);
void Orka_SetReleaseRate(OrkaTrack* track, uint32_t bit);
void Orka_ResetReleaseRate(OrkaTrack* track, uint32_t bit);
void SeqOp_SlideVolume(OrkaTrack* track, uint32_t bit);
void SeqOp_SetReturnPoint(OrkaTrack* track, uint32_t bit);
void SeqOp_StreamPair(OrkaTrack* track, uint32_t bit);
void SeqOp_ReadTrack64U16(OrkaTrack* track, uint32_t bit);
void SeqOp_NoteOnWithVoiceAlloc(OrkaTrack* track, uint32_t bit);
void SeqOp_NoteOnWithPitchSlide(OrkaTrack* track, uint32_t bit);
