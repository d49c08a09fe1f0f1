// Destination-map selection: shuffles the tower's floor layout records for a
// seed, moves between floors and positions, and turns the kind of position
// reached into the scene to load.
#include "field/map_select.h"

#include <cstring>

#define LUMO_LOG_FILE "src/main/field/map_select"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "libetc/libetc.h"
#include "lumo/log.h"
#include "script/opcodes.h"
#include "text/scene_code.h"
#include "time/game_time.h"

FontGlyphTable g_FontActiveGlyphTable;
FontGlyphSelectionState g_FontSelectionState = {0, 0, 0, 255, 0, 0, nullptr};
uint8_t g_FontGlyphCodeSequence[kTowerFloors + 1];

const char g_MapFilenameTable[66][8] = {
    "m0291i", "m0296i", "m0297i", "m0292i", "m0293i", "m0294i", "m0295i", "m0295i", "m0295i", "m0298i",
    "m0299i", "m0300i", "m0301i", "m0302i", "m0303i", "m0335i", "m0304i", "m0305i", "m0306i", "m0307i",
    "m0311i", "m0310i", "m0309i", "m0308i", "m0383i", "m0384i", "m0385i", "m0389i", "m0388i", "m0387i",
    "m0386i", "m0390i", "m0391i", "m0392i", "m0396i", "m0395i", "m0394i", "m0393i", "m0397i", "m0398i",
    "m0399i", "m0403i", "m0402i", "m0401i", "m0400i", "m0404i", "m0405i", "m0406i", "m0410i", "m0409i",
    "m0408i", "m0407i", "m0411i", "m0412i", "m0413i", "m0417i", "m0416i", "m0415i", "m0414i", "m0418i",
    "m0419i", "m0420i", "m0424i", "m0423i", "m0422i", "m0421i"
};

namespace {

constexpr int kLayoutRange = 79;
constexpr int kReadAttempts = 8;

constexpr MapSelectionIndexRow MakeRow(int d) {
    MapSelectionIndexRow row{};
    const int shift = 7 * (d - 1);
    for (int k = 0; k < kFloorKindEntries; ++k) row.entries[k] = static_cast<uint8_t>(k);
    if (d > 0) {
        row.entries[0] = static_cast<uint8_t>(24 + shift);
        row.entries[9] = static_cast<uint8_t>(25 + shift);
        row.entries[10] = static_cast<uint8_t>(26 + shift);
        for (int k = 20; k < 24; ++k) row.entries[k] = static_cast<uint8_t>(27 + shift + (k - 20));
    }
    return row;
}

}  // namespace

const MapSelectionIndexRow g_MapSelectIndexTable[7] = {MakeRow(0), MakeRow(1), MakeRow(2), MakeRow(3),
                                                       MakeRow(4), MakeRow(5), MakeRow(6)};
const char g_MapIdTable[5][8] = {"m0295i", "m0295i", "m0295i", "m0295i", "m0295i"};
const char g_MapNameOverrideA[8] = "m0290i";
const char g_MapNameOverrideB[8] = "m0312i";

namespace {

FontGlyphSelectionState& S() { return g_FontSelectionState; }
const uint8_t* Rec() { return g_FontActiveGlyphTable.bytes; }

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
    if (records < kFloorMinRecords || 1 + static_cast<size_t>(records) * kFloorRecordBytes > bytes) {
        LUMO_LOGW("floor layout file: %d records is not a usable layout", records);
        return -1;
    }
    return records;
}

int32_t KindAt(int p) { return Rec()[3 + Rec()[28 + (p & 0xFF)]]; }

int PositionCount() {
    int n = g_FontActiveGlyphTable.slots.count;
    return n < kFloorPositions ? n : kFloorPositions;
}

// Selects the entry position of kind value k and returns its kind.
int32_t FindEntry(int k) {
    int groups = g_FontActiveGlyphTable.groups.count;
    if (groups > kFloorKindEntries) groups = kFloorKindEntries;
    int entry = 0;
    for (int i = 0; i < groups; ++i) {
        if (g_FontActiveGlyphTable.groups.codes[i] == k) {
            entry = i;
            break;
        }
    }
    S().selected = 255;
    for (int p = 0; p < PositionCount(); ++p) {
        if (g_FontActiveGlyphTable.slots.indices[p] == entry) {
            S().selected = static_cast<uint8_t>(p);
            break;
        }
    }
    return KindAt(S().selected);
}

bool LoadFloor(int floor) {
    S().codeIndex = static_cast<uint8_t>(floor);
    S().code = g_FontGlyphCodeSequence[floor];
    return Render_LoadFontGlyph(S().code);
}

void Shuffle(int records) {
    int fixed = 0, drawn = 0;
    for (int f = 2; f <= kTowerFloors; ++f) {
        if (f % 10 == 0) {
            g_FontGlyphCodeSequence[f] = static_cast<uint8_t>(fixed++);
            continue;
        }
        const int limit = f < 10 ? 104 : f < 20 ? 109 : 113;
        const int e = (limit < records - 1 ? limit : records - 1) - 7;
        int record;
        for (;;) {
            record = Lumo_Rand() % e + 7;
            if (drawn >= records - 9) break;
            bool repeated = false;
            for (int lower = 2; lower < f; ++lower) repeated |= g_FontGlyphCodeSequence[lower] == record;
            if (!repeated) break;
        }
        g_FontGlyphCodeSequence[f] = static_cast<uint8_t>(record);
        ++drawn;
    }
}

// Ends the selection and names the scene outside the tower.
const char* LeaveTower() {
    const int32_t floor = Menu_GetEquipSlotStateOrIndex();
    Menu_ResetEquipSlotState();
    return floor < 2 ? g_MapNameOverrideA : g_MapNameOverrideB;
}

void RequestScene(const char* name) {
    const int32_t code = static_cast<int32_t>(Text_ParseBase32Id(name));
    g_SceneDispatchToken = code;
    if (code == g_SceneDispatchCur) {
        g_GameState.flags |= GS_SCENE_RESTART;
        g_GameStateBlock.flags |= GSB_SCENE_CHANGE;
    }
}

// The scene of a kind on the current floor; a kind outside the table
// leaves the tower.
const char* SceneOfKind(int32_t kind) {
    if (kind < 0 || kind >= kFloorKindEntries) return LeaveTower();
    const int decade = (S().codeIndex - 1) / 10;
    return g_MapFilenameTable[g_MapSelectIndexTable[decade].entries[kind]];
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

int Menu_IsEquipSlotActive() { return S().active != 0; }

int32_t Menu_GetEquipSlotStateOrIndex() { return S().active ? S().codeIndex : 1; }

void Menu_ResetEquipSlotState() {
    S().active = 0;
    S().code = 0;
    S().selected = 255;
    S().table = nullptr;
}

int Menu_ConsumeEquipSlotFlag() {
    if (!S().loadFailed) return 255;
    S().loadFailed = 0;
    return 0;
}

int Render_ConsumeFontShuffleSeed() {
    if (!S().seed) return 255;
    S().seed = 0;
    return 0;
}

int32_t Render_GetFontSlotCode(int32_t position) { return KindAt(position); }

int32_t Menu_FindSelectedEquipSlotItem() { return FindEntry(3); }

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

// ---- Script opcodes ----

int Scene_SelectMapById(int32_t** ops) {
    const int32_t kind = Menu_IsEquipSlotActive() ? Render_GetOrLoadFontGlyph(*ops[0] & 0xFF) : Render_LoadFontGlyphAlt();
    const char* name;
    if (kind == -1) {
        name = LeaveTower();
    } else if (kind >= 6 && kind <= 8) {
        const int32_t r = Draw_PackPrimColor(0, 100);
        name = g_MapIdTable[r >= 60 ? Draw_PackPrimColor(1, 4) : 0];
    } else {
        name = SceneOfKind(kind);
    }
    RequestScene(name);
    return 1;
}

int Script_SetFloorByEntityRoll(int32_t** ops) {
    if (!Menu_IsEquipSlotActive() && Render_LoadFontGlyphAlt() < 0) {
        RequestScene(LeaveTower());
        return 1;
    }
    const int32_t kind = Render_SetFontGlyphByCode(*ops[0] & 0xFF);
    RequestScene(kind < 0 || kind == 255 ? LeaveTower() : SceneOfKind(kind));
    return 1;
}

int Script_GetFloorNumber(int32_t** ops) {
    *ops[0] = Menu_GetEquipSlotStateOrIndex();
    return 1;
}
