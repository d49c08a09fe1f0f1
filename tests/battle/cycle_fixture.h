// A battle as the command cycle and the dispatcher see it: the player and up
// to seven enemies are actors of the real actor pool with battle cores the
// fixture owns, linked into the field's actor list; the player's actions start
// from a bank row of ten-frame sequences; the cues play from a resident sound
// table whose effects carry their cue number; the target cycle, the widget
// lookup and the later battle parts are recording fakes.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../model_query.h"
#include "../menu/cue_table.h"
#include "../scratch_dir.h"
#include "battle/battle.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "battle_parts_fake.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "fake_support.h"
#include "field/movement.h"
#include "field/pad_map.h"
#include "menu_fake.h"
#include "orka_fake.h"

namespace cycletest {

inline constexpr int kMaxEnemies = 7;
inline constexpr uint8_t kIdleAction = 4;

// The model's answer lines (command_cycle_model.py) to the query lines; a
// failure when the model cannot be run or answers with another count of lines.
inline std::vector<std::string> AskModel(const std::vector<std::string>& queries, size_t answers) {
    std::vector<std::string> lines = testcmd::AskModelLines("tests/battle/command_cycle_model.py", queries);
    EXPECT_EQ(lines.size(), answers) << "model answered " << lines.size() << " lines";
    return lines;
}

// `turnWord` of a weapon: shots, command slots and targeting mode.
inline uint32_t TurnWord(uint32_t actions, uint32_t slots, uint32_t mode) {
    return (actions & 0xF) | (slots & 0x3) << 4 | (mode & 0x3) << 6;
}

class CycleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved_player_ = g_PlayerEntity;
        saved_head_ = g_FieldActorListHead;
        saved_active_ = g_ActiveActor;
        saved_table_ = g_GameState.sound_table_handles[0];
        std::memcpy(saved_rows_, g_GameState.bank_rows[0], sizeof saved_rows_);
        std::memcpy(saved_pool_, g_EntityPool, sizeof saved_pool_);
        saved_flags_ = g_GameStateBlock.flags;
        saved_lock_ = g_FieldMoveLock;

        std::memset(g_EntityPool, 0, sizeof g_EntityPool);
        std::memset(&core_, 0, sizeof core_);
        std::memset(&weapon_, 0, sizeof weapon_);
        std::memset(enemies_, 0, sizeof enemies_);
        core_.action = &weapon_;
        core_.actionMode12 = kIdleAction;
        player_ = &g_EntityPool[0];
        player_->state = reinterpret_cast<FieldActorState*>(&core_);
        g_PlayerEntity = player_;
        g_ActiveActor = &core_;
        for (int a = 0; a < kActorActionCount; ++a) g_GameState.bank_rows[0][a] = sequence_;
        Link(0);

        g_GameState.sound_table_handles[0] = cues_.bytes.data();
        ON_CALL(orka_, Orka_Cmd_24).WillByDefault([this](void* block, uint32_t, int32_t, int32_t) {
            int32_t id = 0;
            std::memcpy(&id, static_cast<const uint8_t*>(block) + 8, sizeof id);
            played_.push_back(id);
            return 0x400;
        });
        ON_CALL(menu_, MenuWidget_FindByModeAndSelectedBase).WillByDefault([this](int32_t, int32_t) {
            return widget_open_ ? reinterpret_cast<MenuWidgetNode*>(&widget_) : nullptr;
        });
        ON_CALL(parts_, Battle_CycleTarget).WillByDefault([this](int32_t) { g_BattleTargetIndex = cycle_index_; });

        g_GameStateBlock.flags = GSB_BATTLE;
        g_FieldMoveLock = 0;
        g_FieldPadPressed = 0;
        g_MenuFrameCommand = 0;
        g_BattleModeState = BATTLE_MODE_COMMAND;
        Save_ResetGlobalFlags();
        ClearCycleState();
        fakes::ClearLog();
    }

    void TearDown() override {
        Save_ResetGlobalFlags();
        ClearCycleState();
        g_FieldPadPressed = 0;
        g_MenuFrameCommand = 0;
        g_BattleModeState = 0;
        g_FieldMoveLock = saved_lock_;
        g_GameStateBlock.flags = saved_flags_;
        std::memcpy(g_EntityPool, saved_pool_, sizeof saved_pool_);
        std::memcpy(g_GameState.bank_rows[0], saved_rows_, sizeof saved_rows_);
        g_GameState.sound_table_handles[0] = saved_table_;
        g_ActiveActor = saved_active_;
        g_FieldActorListHead = saved_head_;
        g_PlayerEntity = saved_player_;
        fakes::ClearLog();
    }

    // Everything of a command cycle that the cycle's functions read or leave.
    static void ClearCycleState() {
        std::memset(g_BattleActionQueue, 0, sizeof g_BattleActionQueue);
        std::memset(g_BattleTargetList, 0, sizeof g_BattleTargetList);
        g_BattleTargetCount = 0;
        g_BattleTargetIndex = 0;
        g_BattleTargetCycleMode = 0;
        g_BattlePendingCommand = 0;
        g_BattleSlotCancelPending = 0;
        g_BattleGaugeCapLatch = 0;
        g_BattleHitPending = 0;
        g_BattleSaveOverlayActive = 0;
        g_CurItemEffectData = nullptr;
        g_BattleScanPanel = BattleScanPanel{};
        g_IlkaActionStep = 0;
        std::memset(g_BattleActionAnimModes, 0, sizeof g_BattleActionAnimModes);
    }

    // Enemies 1..n of the pool, each with a living core of level `rank`,
    // linked after the player in pool order.
    void AddEnemies(int n, uint8_t rank = 1) {
        for (int i = 0; i < n; ++i) {
            FieldActor& a = g_EntityPool[1 + i];
            EnemyCombatant& e = enemies_[i];
            e.hpAlive = 100;
            e.identity.rank = rank;
            a.state = reinterpret_cast<FieldActorState*>(&e);
            a.type_id = 1;
        }
        Link(n);
    }

    // The player, then enemies 1..n, as the field's actor list.
    void Link(int n) {
        g_FieldActorListHead = player_;
        FieldActor* prev = player_;
        player_->prev = nullptr;
        player_->next = nullptr;
        for (int i = 1; i <= n; ++i) {
            FieldActor& a = g_EntityPool[i];
            a.prev = prev;
            a.next = nullptr;
            prev->next = &a;
            prev = &a;
        }
    }

    FieldActor* Enemy(int i) { return &g_EntityPool[1 + i]; }

    // The target list as the battle builds it: the given enemies in order.
    void Targets(std::initializer_list<int> enemies) {
        std::memset(g_BattleTargetList, 0, sizeof g_BattleTargetList);
        int n = 0;
        for (int i : enemies) g_BattleTargetList[n++].actor = Enemy(i);
        g_BattleTargetCount = n;
    }

    // The weapon of the player's core.
    void Weapon(uint32_t actions, uint32_t slots, uint32_t mode, int kind = 0) {
        weapon_.turnWord = TurnWord(actions, slots, mode);
        weapon_.actionCode = static_cast<int16_t>(kind);
    }

    // Opens the command menu as the gauge button does: the player stands in
    // its idle action with a full gauge.
    void OpenMenu(int8_t state = 0) {
        Entity_SetActionMode(player_, kIdleAction);
        core_.atb = kBattleGaugeFull;
        g_BattleItemMenuState = state;
        g_BattleModeState = BATTLE_MODE_COMMAND;
        Battle_Init();
        played_.clear();
        fakes::ClearLog();
    }

    // One frame of mode 1 with these buttons newly pressed.
    int32_t Frame(uint32_t pressed, int16_t menu_result = 0) {
        g_FieldPadPressed = pressed;
        g_MenuFrameCommand = menu_result;
        const int32_t next = Battle_HandleItemMenu();
        g_FieldPadPressed = 0;
        g_MenuFrameCommand = 0;
        return next;
    }

    std::vector<int16_t> QueuedCommands() const {
        std::vector<int16_t> out;
        for (int i = 0; i < g_BattleActionQueueCount; ++i) out.push_back(g_BattleActionQueue[i].command);
        return out;
    }
    std::vector<FieldActor*> QueuedActors() const {
        std::vector<FieldActor*> out;
        for (int i = 0; i < g_BattleActionQueueCount; ++i) out.push_back(g_BattleActionQueue[i].actor);
        return out;
    }

    static int CountCalls(const std::string& name) {
        int n = 0;
        for (const std::string& s : fakes::CallLog()) n += s == name;
        return n;
    }

    // Ten-frame sequences for every action of the player's type.
    uint8_t sequence_[4] = {0, 0, 10, 0};
    Combatant core_;
    BattleAction weapon_;
    EnemyCombatant enemies_[kMaxEnemies];
    FieldActor* player_ = nullptr;
    CueTable cues_;
    std::vector<int32_t> played_;  // cues in the order they played
    bool widget_open_ = false;     // a mode-1 menu widget is open
    int32_t cycle_index_ = 0;      // the target the target cycle selects
    int widget_ = 0;

    ::testing::NiceMock<fakes::OrkaMock> orka_;
    ::testing::NiceMock<fakes::MenuMock> menu_;
    ::testing::NiceMock<fakes::BattlePartsMock> parts_;

private:
    FieldActor* saved_player_ = nullptr;
    FieldActor* saved_head_ = nullptr;
    Combatant* saved_active_ = nullptr;
    void* saved_table_ = nullptr;
    void* saved_rows_[kActorActionCount] = {};
    FieldActor saved_pool_[kEntityPoolSize];
    uint32_t saved_flags_ = 0;
    uint32_t saved_lock_ = 0;
};

}  // namespace cycletest
