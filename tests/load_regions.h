// Everything of the running game that a save load may change, as byte
// copies: a test takes them before it loads and puts them back afterwards (and
// a refused load can be checked to leave all of them alone).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "field/movement.h"
#include "menu/input_queue.h"
#include "menu/save_state.h"
#include "menu/widget.h"
#include "render/camera.h"
#include "save/save.h"
#include "script/script.h"
#include "time/game_time.h"

namespace vntest {

struct GameRegion {
    void* at;
    size_t size;
};

inline const GameRegion kLoadRegions[] = {
    {&g_SaveRuntimeState, sizeof g_SaveRuntimeState},
    {g_ScriptVariableBank, sizeof g_ScriptVariableBank},
    {&g_IlkaBattleState, sizeof g_IlkaBattleState},
    {&g_SavedBattleStateTail, sizeof g_SavedBattleStateTail},
    {&g_BattleEquipStateBlock, sizeof g_BattleEquipStateBlock},
    {&g_GameState, sizeof g_GameState},
    {&g_GameStateBlock, sizeof g_GameStateBlock},
    {&g_FieldMoveLock, sizeof g_FieldMoveLock},
    {&g_SceneDispatchToken, sizeof g_SceneDispatchToken},
    {&g_GeomScroll, sizeof g_GeomScroll},
    {g_GameTimers, sizeof g_GameTimers},
    {&g_InventoryItemWorkspace, sizeof g_InventoryItemWorkspace},
    {&g_TextboxNameGlyphs, sizeof g_TextboxNameGlyphs},
    {&g_MenuItemContextFlag, sizeof g_MenuItemContextFlag},
    {&g_SaveTitleStyleFlag, sizeof g_SaveTitleStyleFlag},
};

// The copies of `regions`, in order.
template <size_t N>
std::vector<std::vector<uint8_t>> TakeRegions(const GameRegion (&regions)[N]) {
    std::vector<std::vector<uint8_t>> kept;
    for (const GameRegion& r : regions) {
        const auto* p = static_cast<const uint8_t*>(r.at);
        kept.emplace_back(p, p + r.size);
    }
    return kept;
}

template <size_t N>
void PutRegions(const GameRegion (&regions)[N], const std::vector<std::vector<uint8_t>>& kept) {
    for (size_t i = 0; i < kept.size() && i < N; ++i) std::memcpy(regions[i].at, kept[i].data(), kept[i].size());
}

}  // namespace vntest
