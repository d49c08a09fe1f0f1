// The tower's floor layouts: reads the layout file, shuffles its records into
// the floors for a seed and moves between floors and positions, on the
// destination-map selection's state.
#include "render/floor_layout.h"

#include <cstring>

#define LUMO_LOG_FILE "src/main/render/floor_layout"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "field/map_select_state.h"
#include "libetc/libetc.h"
#include "lumo/log.h"

using namespace map_select;

namespace {

constexpr int kLayoutRange = 79;
constexpr int kReadAttempts = 8;

// The layout file in the scene load scratch buffer: the record count, or -1
// when it cannot be read or its records do not fit what was read.
int ReadLayoutFile() {
    uint32_t sector, count;
    if (!CdRom_ImageRange(kLayoutRange, kLayoutRange + 1, &sector, &count)) {
        LUMO_LOGW("floor layout file: no such image range");
        return -1;
    }
    const size_t bytes = static_cast<size_t>(count) * 2048;
    if (bytes > kSceneLoadScratchBytes) {
        LUMO_LOGW("floor layout file: %u sectors do not fit the load buffer", count);
        return -1;
    }
    int attempt = 0;
    while (CdRom_ReadSectorsFromLba(sector, g_SceneLoadScratchArea, count) != 1 || CdRom_PollReady() != 0) {
        if (++attempt == kReadAttempts) {
            LUMO_LOGW("floor layout file: read failed");
            return -1;
        }
    }
    const int records = g_SceneLoadScratchArea[0];
    // The first byte is the record count and the records follow it directly, hence the extra 1.
    // Once this check has passed, a record number below the count lies inside the bytes read.
    if (records < kFloorMinRecords || 1 + static_cast<size_t>(records) * kFloorRecordBytes > bytes) {
        LUMO_LOGW("floor layout file: %d records is not a usable layout", records);
        return -1;
    }
    return records;
}

// Makes `floor` the current floor and loads the record the shuffle gave it, so Shuffle must have
// filled g_FontGlyphCodeSequence before.
bool LoadFloor(int floor) {
    S().codeIndex = static_cast<uint8_t>(floor);
    S().code = g_FontGlyphCodeSequence[floor];
    return Render_LoadFontGlyph(S().code);
}

// Rejected draws advance the generator too, so the floors depend on the seed, the record count and
// the exact order of the draws; changing a step here gives a kept seed other floors.
void Shuffle(int records) {
    int fixed = 0, drawn = 0;
    for (int f = 2; f <= kTowerFloors; ++f) {
        // Tenth floors take the records from 0 up in order: floor 10 gets 0, floor 20 gets 1.
        if (f % 10 == 0) {
            g_FontGlyphCodeSequence[f] = static_cast<uint8_t>(fixed++);
            continue;
        }
        const int limit = f < 10 ? 104 : f < 20 ? 109 : 113;
        // The draw covers 7 to 6 + e. With 200 records floor 5 has e = 104 - 7 = 97, so records 7
        // to 103. e must stay above 0, which takes at least 9 records.
        const int e = (limit < records - 1 ? limit : records - 1) - 7;
        int record;
        for (;;) {
            record = Lumo_Rand() % e + 7;
            // A short file can run out of unused records, and the search for one would not end.
            // With 20 records the draw has 12 values (7 to 18); once 11 floors are drawn, repeats
            // are accepted.
            if (drawn >= records - 9) break;
            bool repeated = false;
            for (int lower = 2; lower < f; ++lower) repeated |= g_FontGlyphCodeSequence[lower] == record;
            if (!repeated) break;
        }
        g_FontGlyphCodeSequence[f] = static_cast<uint8_t>(record);
        ++drawn;
    }
}

}  // namespace

bool Render_LoadFontGlyph(int32_t record) {
    const int records = ReadLayoutFile();
    if (records < 0 || record < 0 || record >= records) return false;
    g_FontActiveGlyphTable.codeCount = static_cast<uint8_t>(records);
    memcpy(g_FontActiveGlyphTable.bytes, g_SceneLoadScratchArea + 1 + record * kFloorRecordBytes,
           kFloorRecordBytes);
    return true;
}

int32_t Render_LoadFontGlyphAlt() {
    const int records = ReadLayoutFile();
    if (records < 0) return -1;
    g_FontActiveGlyphTable.codeCount = static_cast<uint8_t>(records);
    // 0 means that no seed is kept, so a drawn 0 is drawn again. A seed already there is used as
    // it is, which rebuilds the same floors.
    if (!S().loadFailed)
        while (S().seed == 0) S().seed = static_cast<uint32_t>(Lumo_Rand() % 32767);
    Lumo_Srand(S().seed);
    Shuffle(records);
    if (!LoadFloor(2)) return -1;
    S().table = &g_FontActiveGlyphTable;
    S().active = 1;
    return FindEntry(2);
}

int32_t Render_FindFontGlyphSlot() {
    // loadFailed records that a move went past floor 70, not that a read failed;
    // Render_SetFontGlyphByCode uses it to choose where to arrive.
    if (S().codeIndex > 69) {
        S().loadFailed = 1;
        return -1;
    }
    S().loadFailed = 0;
    if (!LoadFloor(S().codeIndex + 1)) return -1;
    return FindEntry(2);
}

int32_t Render_StepFontLoad() {
    if (S().codeIndex < 3) {
        S().codeIndex = 1;
        return -1;
    }
    if (!LoadFloor(S().codeIndex - 1)) return -1;
    // codeIndex is already the new floor here: going from 11 to 10 passes 0, going from 10 to 9
    // passes 1.
    return FindEntry(S().codeIndex % 10 == 0 ? 0 : 1);
}

int32_t Render_SetFontGlyphByCode(int32_t floor) {
    if (floor > kTowerFloors) {
        S().loadFailed = 1;
        return -1;
    }
    if (floor < 2) {
        S().codeIndex = 1;
        return -1;
    }
    if (!LoadFloor(floor)) return -1;
    // After a move past the top the arrival is chosen as for a step down in Render_StepFontLoad;
    // otherwise 3 is asked for.
    const int32_t kind = FindEntry(S().loadFailed ? (floor % 10 == 0 ? 0 : 1) : 3);
    S().loadFailed = 0;
    return kind;
}

int32_t Render_GetOrLoadFontGlyph(int32_t action) {
    const int p = S().selected;
    const int32_t kind = KindAt(p);
    // Positions past the record's position table have no group.
    const bool grouped = p < PositionCount();
    const uint8_t group = grouped ? g_FontActiveGlyphTable.slots.groupKeys[p] : 0;
    switch (action) {
    case 20: {
        static const int32_t kExits[] = {0, 1, 24, 31, 38, 45, 52, 59};
        for (int32_t exit : kExits)
            if (kind == exit) return Render_FindFontGlyphSlot();
        if (!grouped) break;
        // The nearest earlier position with the same group key: with keys 1, 2, 1, 2 position 3
        // goes to 1. Without a match the selection stays.
        for (int q = p - 1; q >= 0; --q) {
            if (g_FontActiveGlyphTable.slots.groupKeys[q] == group) {
                S().selected = static_cast<uint8_t>(q);
                break;
            }
        }
        break;
    }
    case 21:
        S().selected = static_cast<uint8_t>(p - 1);
        break;
    case 22:
        if (kind == 2) return Render_StepFontLoad();
        if (!grouped) break;
        for (int q = p + 1; q < PositionCount(); ++q) {
            if (g_FontActiveGlyphTable.slots.groupKeys[q] == group) {
                S().selected = static_cast<uint8_t>(q);
                break;
            }
        }
        break;
    case 23:
        S().selected = static_cast<uint8_t>(p + 1);
        break;
    default:
        break;
    }
    return KindAt(S().selected);
}

int Render_ConsumeFontShuffleSeed() {
    if (!S().seed) return 255;
    S().seed = 0;
    return 0;
}

int32_t Render_GetFontSlotCode(int32_t position) { return KindAt(position); }

// Loading a record here replaces the active one but not the current floor, so mode 1 still chooses
// by codeIndex, not by `record`.
int32_t Render_DrawTextDigit(int32_t record, int32_t mode) {
    if (record >= 0 && !Render_LoadFontGlyph(record)) return -1;
    int k;
    if (mode == 1) k = S().codeIndex % 10 == 0 ? 0 : 1;
    else if (mode == 2) k = 2;
    else if (mode == 0) k = 3;
    else k = 4;
    for (int p = 0; p < PositionCount(); ++p)
        if (KindAt(p) == k) return p;
    return -1;
}
