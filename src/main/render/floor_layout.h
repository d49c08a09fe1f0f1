// Loads of the tower's floor layout records and the moves between floors and
// positions that the destination-map selection (field/map_select.h) makes.
//
// The moves return the kind of the position reached, or -1 when the move
// leaves the tower or the layout file cannot be read.
#pragma once

#include <cstdint>

// Reads the layout file and copies record `record` into the active record;
// false when the file cannot be read or does not hold that record.
bool Render_LoadFontGlyph(int32_t record);
// Starts a selection: shuffles the floors for the kept or a new seed and
// enters floor 2.
int32_t Render_LoadFontGlyphAlt();
// One move (actions 20-23) from the selected position; 20 at an exit and 22
// at kind 2 change floors.
int32_t Render_GetOrLoadFontGlyph(int32_t action);
// Enters the next higher / lower floor.
int32_t Render_FindFontGlyphSlot();
int32_t Render_StepFontLoad();
// Goes to floor `floor` (1-70).
int32_t Render_SetFontGlyphByCode(int32_t floor);
// 0 and forgets the seed when one is kept, else 255.
int Render_ConsumeFontShuffleSeed();
int32_t Render_GetFontSlotCode(int32_t position);
// The first position of the kind `mode` names in record `record` (< 0: the
// active record), or -1.
int32_t Render_DrawTextDigit(int32_t record, int32_t mode);
