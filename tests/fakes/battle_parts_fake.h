// Fakes of the battle's neighbours around the encounter flow and the command
// cycle, in two groups: `battle_parts` the battle's commands and targeting,
// attacks and powers; `battle_later` the enemies, the display, the script
// interface, the player's per-frame battle status, the message strips and the
// battle item list. Each records its name (with its integer arguments where it
// has some: "Name(a,b)") and forwards to `BattlePartsMock` while a test has
// one installed; without one the results are the stand-ins' (no targets,
// nothing pending).
#pragma once

#include <gmock/gmock.h>

#include "battle/battle_parts.h"
#include "fake_support.h"
#include "ilka/stats.h"
#include "menu/menu.h"

namespace fakes {

struct BattlePartsMock : Installed<BattlePartsMock> {
    MOCK_METHOD(int32_t, Battle_BuildTargetList, ());
    MOCK_METHOD(void, Battle_CycleTarget, (int32_t));
    MOCK_METHOD(void, BattleCmd_UndoPending, ());
    MOCK_METHOD(int32_t, BattleCmd_LastItemKept, ());
    MOCK_METHOD(void, Battle_UpdatePlayerTurn, ());
    MOCK_METHOD(void, Battle_ApplyPlayerHit, ());
    MOCK_METHOD(void, Battle_AdvancePhase, ());
    MOCK_METHOD(void, Battle_UpdateEnemy, (FieldActor*));
    MOCK_METHOD(int32_t, Battle_ProcessActionSlot, (FieldActor*));
    MOCK_METHOD(void, Menu_MainUpdate, (int32_t));
};

}  // namespace fakes
