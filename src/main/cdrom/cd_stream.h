// CD streaming of sound data: the chunked sound-asset reader of the sound data
// directory.
#pragma once

#include <cstdint>

// Kind 0 music bank, 1 instrument bank, 2 and 3 stream banks; asset 0-249.
// 0 done, 1 busy (non-blocking), -1 error.
int CdRom_ReadAssetSectors(int32_t kind, int32_t asset, int32_t channel, void* buffer, int32_t chunk_sectors,
                           int32_t blocking);

// CD streaming services the field scripts call.
// One step of the battle music hand-over: 1 busy, 0 done, < 0 failed.
int32_t CdRom_StepReadState(int32_t active);
