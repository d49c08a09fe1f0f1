// Destination-map selection: its state, the active layout record's positions,
// and the script opcodes that turn the kind of position reached into the scene
// to load. The floor loads and moves are in render/floor_layout.cpp.
#include "field/map_select.h"

#include "boot/field/game_state.h"
#include "draw/prim_generator.h"
#include "field/map_select_state.h"
#include "render/floor_layout.h"
#include "script/opcodes.h"
#include "text/scene_code.h"

using namespace map_select;

// Turns the kind of a floor position into a scene request. The scene opcodes get a kind from the
// floor layout code, look it up in the row for the current ten floors and pass the scene's name to
// RequestScene, which sets the dispatch token. A kind that has no scene ends the selection and
// requests one of two fixed scenes instead. The active record and the selection state are globals
// that both sides work on, with 255 standing for no selected position.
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

// Row 0 maps each kind to itself. Later rows redirect only kinds 0, 9, 10 and 20-23, to seven
// names of their own: row 2 uses 31-37, and row 6 ends at 65, the last name in the table.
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

// These offsets skip codeCount: kind codes start at byte 3 and position indices at byte 28.
const uint8_t* Rec() { return g_FontActiveGlyphTable.bytes; }

}  // namespace

const MapSelectionIndexRow g_MapSelectIndexTable[7] = {MakeRow(0), MakeRow(1), MakeRow(2), MakeRow(3),
                                                       MakeRow(4), MakeRow(5), MakeRow(6)};
const char g_MapIdTable[5][8] = {"m0295i", "m0295i", "m0295i", "m0295i", "m0295i"};
const char g_MapNameOverrideA[8] = "m0290i";
const char g_MapNameOverrideB[8] = "m0312i";

// Two lookups: position to entry, then entry to kind code. With p masked to a byte, the reads
// reach at most bytes 283 and 258, inside the 328-byte record.
int32_t map_select::KindAt(int p) { return Rec()[3 + Rec()[28 + (p & 0xFF)]]; }

// The stored count is a byte and may exceed the 100 indices the record holds, hence the cap.
int map_select::PositionCount() {
    int n = g_FontActiveGlyphTable.slots.count;
    return n < kFloorPositions ? n : kFloorPositions;
}

int32_t map_select::FindEntry(int k) {
    int groups = g_FontActiveGlyphTable.groups.count;
    if (groups > kFloorKindEntries) groups = kFloorKindEntries;
    // A kind missing from the codes leaves entry 0 as the one searched for.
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

namespace {

// Ends the selection and names the scene outside the tower.
const char* LeaveTower() {
    // Read the floor before the reset, which clears active and would make this return 1, always
    // choosing the first name.
    const int32_t floor = Menu_GetEquipSlotStateOrIndex();
    Menu_ResetEquipSlotState();
    return floor < 2 ? g_MapNameOverrideA : g_MapNameOverrideB;
}

void RequestScene(const char* name) {
    const int32_t code = static_cast<int32_t>(Text_ParseBase32Id(name));
    g_SceneDispatchToken = code;
    // An unchanged token does not show that a load is wanted, so the flags ask for it.
    if (code == g_SceneDispatchCur) {
        g_GameState.flags |= GS_SCENE_RESTART;
        g_GameStateBlock.flags |= GSB_SCENE_CHANGE;
    }
}

// The scene of a kind on the current floor; a kind outside the table
// leaves the tower.
const char* SceneOfKind(int32_t kind) {
    if (kind < 0 || kind >= kFloorKindEntries) return LeaveTower();
    // Floors 1-10 give row 0 and 61-70 row 6. Floor 23 with kind 9 uses row 2, index 32, "m0391i".
    const int decade = (S().codeIndex - 1) / 10;
    return g_MapFilenameTable[g_MapSelectIndexTable[decade].entries[kind]];
}

}  // namespace

int Menu_IsEquipSlotActive() { return S().active != 0; }

int32_t Menu_GetEquipSlotStateOrIndex() { return S().active ? S().codeIndex : 1; }

// loadFailed is left alone, so it can still be consumed after the selection ends.
void Menu_ResetEquipSlotState() {
    S().active = 0;
    S().code = 0;
    S().selected = 255;
    S().table = nullptr;
}

// Returns 0 once when the flag was set, otherwise 255.
int Menu_ConsumeEquipSlotFlag() {
    if (!S().loadFailed) return 255;
    S().loadFailed = 0;
    return 0;
}

int32_t Menu_FindSelectedEquipSlotItem() { return FindEntry(3); }

// ---- Script opcodes ----

int Scene_SelectMapById(const ScriptOperand* ops) {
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

int Script_SetFloorByEntityRoll(const ScriptOperand* ops) {
    // Without a selection one has to load first; a negative result leaves the tower before the
    // operand is used.
    if (!Menu_IsEquipSlotActive() && Render_LoadFontGlyphAlt() < 0) {
        RequestScene(LeaveTower());
        return 1;
    }
    const int32_t kind = Render_SetFontGlyphByCode(*ops[0] & 0xFF);
    RequestScene(kind < 0 || kind == 255 ? LeaveTower() : SceneOfKind(kind));
    return 1;
}

int Script_GetFloorNumber(const ScriptOperand* ops) {
    *ops[0] = Menu_GetEquipSlotStateOrIndex();
    return 1;
}
