// The statics of the CD streaming machines, shared with their tests.
#pragma once

#include <cstdint>

// Bytes of each music sequence area (`bank_work_base`, `bank_work_end`).
inline constexpr uint32_t kMusicSequenceBytes = 5120;
// Failed bank loads after which a track seek gives up.
inline constexpr int32_t kTrackBankAttempts = 3;

// The sound-asset reader: absolute first sector, sector counts of the asset
// and of the chunk being handed on.
extern uint32_t g_CdReadStartLba;
extern uint32_t g_CdReadTotalSectors;
extern uint32_t g_CdReadRemainingSectors;
extern uint32_t g_CdReadChunkSectors;

// The track seek: record found (null when the bank comes from a slot), the
// bank to load and its failed loads so far.
extern const uint8_t* g_CdTrackRecord;
extern int16_t g_CdTrackBank;
extern int32_t g_CdTrackBankFailures;

// The room stream reload's record index.
extern uint32_t g_CdRangeIndex;

// The battle music hand-over: stream channel, frame count when the fade
// began, frames of the fade still to wait.
extern int32_t g_CdStreamBankIndex;
extern uint32_t g_CdFadeStartTime;
extern int32_t g_CdFadeFramesLeft;
