// Resident data of a game run (the resident data pack, the start-up resource
// blob, the resident instrument bank and sound table), the keyed lookups in
// data blocks and the positional sound effects that use them.
#pragma once

#include <cstdint>

struct ResidentTableDirectory {
    int32_t reserved;
    int32_t text;
    int32_t glyphDescriptors;
    int32_t itemBaseData;
    int32_t statGrowth;
    int32_t levelStats;
    int32_t levelExp;
    int32_t saveIcon;
    int32_t vorlaneSpells;
    int32_t mapLocationIds;
    int32_t glyphMetrics;
    int32_t locationNames;
};
static_assert(sizeof(ResidentTableDirectory) == 48);

inline constexpr uint32_t kResidentDataPackBytes = 32772;
inline constexpr uint32_t kStartupResourceBlobBytes = 68176;
inline constexpr uint32_t kResidentSoundTableBytes = 5120;

struct ResidentDataPack {
    ResidentTableDirectory directory;
    uint8_t tables[kResidentDataPackBytes - sizeof(ResidentTableDirectory)];
};
static_assert(sizeof(ResidentDataPack) == 32772);

extern ResidentDataPack g_ResidentDataPack;
extern uint8_t g_StartupResourceBlob[kStartupResourceBlobBytes];
// The bytes each of g_GameState.startup_resource_tables spans (what its record
// declares, within the blob), set with the tables when the resident data is
// loaded; meaningless while its table is null.
extern uint32_t g_StartupResourceTableBytes[2];

// Loads the resident data after a mount: 0, or -1 to -10.
int Scene_LoadSceneData();

// Keyed lookups inside a block of `block_bytes` bytes (every block comes from
// the disc): a directory, list or record that would leave the block finds
// nothing.
// `table_bytes`, when given, receives the bytes the found record declares,
// cut to the block's end (0 when nothing is found).
void* Asset_FindTable08ByU32Key(void* block, uint32_t key, uint32_t block_bytes, uint32_t* table_bytes = nullptr);
// A copy of the sound effect kept for the rest of the run (so a playing effect
// outlives its room), or null; an effect whose bytes would leave the block, or
// whose parts start outside its code, is refused (one warning line).
void* Asset_FindTable2CByU16Key(void* block, uint16_t key, uint32_t block_bytes);
void* Asset_FindTable30ByU16Key(void* block, uint16_t key, uint32_t block_bytes);

// The bytes a data block the game holds may span, for callers handed only the
// block: the loaded room block, the resident sound table, or a block inside a
// work area (up to the area's end); 0 for any other pointer.
uint32_t Asset_DataBlockBytes(const void* block);

// The bytes a sound block handed to the sound driver spans (the driver's
// block-size source): a kept effect copy its own size, a music sequence area
// its 5120 bytes, any other block as Asset_DataBlockBytes; 0 when unknown.
uint32_t Asset_SoundBlockBytes(const void* block);

// Test seam: frees the kept sound effect copies (a fuzz run treats each input
// as a run of its own). Nothing may still play one.
void Asset_ReleaseSoundCopiesForTest();

// Play a sound effect at a world position: from the loaded room block, or
// from the resident sound table. -1 when the effect is missing.
int32_t Asset_Find08w(int32_t id, int32_t value, int32_t x, int32_t y, int32_t z);
int32_t Asset_Find08Alt(int32_t id, int32_t value, int32_t x, int32_t y, int32_t z);
// Which texture page holds the room effect images of `type`: 0, 1, or -1.
int32_t Asset_SearchByKeyType(int32_t type);

inline constexpr uint32_t kRoomEffectImageKey = 0x73DECD80u;
