// Destination-map selection: the tower of 70 floors whose layout records are
// shuffled per play-through. The loads of the records and the moves between
// floors and positions are declared in render/floor_layout.h.
#pragma once

#include <cstdint>

inline constexpr int kFloorRecordBytes = 328;
inline constexpr int kFloorKindEntries = 24;
inline constexpr int kFloorPositions = 100;
inline constexpr int kTowerFloors = 70;
// Fewer records leave no choice for the shuffled floors.
inline constexpr int kFloorMinRecords = 9;

// One floor layout record (in memory with the file's record count first).
struct FontGlyphTable {
    uint8_t codeCount;
    union {
        uint8_t bytes[kFloorRecordBytes];
        struct {
            struct {
                uint8_t unknown[2];
                uint8_t count;
                uint8_t codes[kFloorKindEntries];
            } groups;
            struct {
                uint8_t count;
                uint8_t indices[kFloorPositions];
                uint8_t groupKeys[kFloorPositions];
                uint8_t unknownC9[kFloorPositions];
            } slots;
        };
    };
};
static_assert(sizeof(FontGlyphTable) == 1 + kFloorRecordBytes);

struct FontGlyphSelectionState {
    uint8_t active;
    uint8_t codeIndex;  // current floor 1-70
    uint8_t code;       // the floor's record number
    uint8_t selected;   // current position, 255 = none
    uint8_t loadFailed; // a move left the tower upward
    uint32_t seed;      // shuffle seed, 0 = none
    FontGlyphTable* table;
};

struct MapSelectionIndexRow {
    uint8_t entries[kFloorKindEntries];
};

extern FontGlyphTable g_FontActiveGlyphTable;
extern FontGlyphSelectionState g_FontSelectionState;
extern uint8_t g_FontGlyphCodeSequence[kTowerFloors + 1];
extern const char g_MapFilenameTable[66][8];
extern const MapSelectionIndexRow g_MapSelectIndexTable[7];
extern const char g_MapIdTable[5][8];
extern const char g_MapNameOverrideA[8];
extern const char g_MapNameOverrideB[8];

// The selection's own state: whether one is on, its floor (1 without one),
// its end, the one-shot flag of a move that left the tower upward, and the
// move to the floor's entry position of kind 3 (its kind).
int Menu_IsEquipSlotActive();
int32_t Menu_GetEquipSlotStateOrIndex();
void Menu_ResetEquipSlotState();
int Menu_ConsumeEquipSlotFlag();
int32_t Menu_FindSelectedEquipSlotItem();
