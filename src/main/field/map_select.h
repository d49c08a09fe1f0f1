// Destination-map selection: the tower of 70 floors whose layout records are
// shuffled per play-through, and the moves between floors and positions.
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

// Reads the layout file and copies record `record` into the active record;
// false when the file cannot be read or does not hold that record.
bool Render_LoadFontGlyph(int32_t record);
int32_t Render_LoadFontGlyphAlt();
int32_t Render_GetOrLoadFontGlyph(int32_t action);
int32_t Render_FindFontGlyphSlot();
int32_t Render_StepFontLoad();
int32_t Render_SetFontGlyphByCode(int32_t floor);
int Menu_IsEquipSlotActive();
int32_t Menu_GetEquipSlotStateOrIndex();
void Menu_ResetEquipSlotState();
int Menu_ConsumeEquipSlotFlag();
int Render_ConsumeFontShuffleSeed();
int32_t Render_GetFontSlotCode(int32_t position);
int32_t Menu_FindSelectedEquipSlotItem();
int32_t Render_DrawTextDigit(int32_t record, int32_t mode);
