// CD streaming: the sound-asset reader of the sound data directory, music
// track switching with its two music slots, the room's sound-stream reload,
// the battle music hand-over and the console's disc-position routines.
#pragma once

#include <cstdint>

#include "libcd/libcd.h"

// Kind 0 music bank, 1 instrument bank, 2 and 3 stream banks; asset 0-249.
// 0 done, 1 busy (non-blocking), -1 error.
int CdRom_ReadAssetSectors(int32_t kind, int32_t asset, int32_t channel, void* buffer, int32_t chunk_sectors,
                           int32_t blocking);

// Music track seek: mode 1 start, 0 release; group 0 or 1 picks the sequence
// buffer; *out_slot gets 0 or 1, -1 for no such track, -2 for a slot in use.
// 0 done, 1 busy (non-blocking).
int32_t CdRom_SeekToTrack(int32_t key, int32_t mode, int32_t group, int32_t* out_slot, int32_t blocking);
// Reloads the room's sound streams, one step: 1 busy, 0 done.
int32_t CdRom_FindNextDataSector();
// One step of the battle music hand-over: 1 busy, 0 done.
int32_t CdRom_StepReadState(int32_t active);

// Music slots.
int32_t CdRom_FindAudioSlotIndex(int32_t key);  // 0 or 1, -1
int32_t CdRom_GetAudioSlotByKey(int32_t key);   // the slot's driver handle, -1
int32_t CdRom_RegisterAudioSlot(int32_t slot, int32_t key, int32_t handle, int32_t volume);

// Disc positions and the drive's current sector.
CdlLOC* DsIntToPos(int32_t sector, CdlLOC* p);
int32_t DsPosToInt(const CdlLOC* p);
CdlLOC* DsLastPos(CdlLOC* p);
int32_t DsGetSector(void* destination, int32_t words);
int32_t DsGetSector2(void* destination, int32_t words);
int32_t DsMix(CdlATV* volumes);
int32_t DsSetDebug(int32_t level);
int32_t DsDataSync();
