// The player's attacks on a battle room: the battle room of the encounter
// tests (real actors, process manager, random generator and resident sound
// table) with every effect class and task program an attack starts recorded,
// the weapon's two ready sound records (ids 9000 and 9001) and helpers that
// set up the weapon and the enemies a shot meets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../battle/battle_fixture.h"
#include "battle/battle.h"
#include "battle/battle_parts.h"
#include "battle/battle_state.h"
#include "fieldfx/fieldfx.h"
#include "libgte/libgte.h"

namespace attacktest {

inline constexpr uint16_t kReadyShotSound = 9000;
inline constexpr uint16_t kReadyReloadSound = 9001;
// The last frames the tests give the player's aim and shot animations.
inline constexpr int kAimLast = 3;
inline constexpr int kShotLast = 4;

// `turnWord` of a weapon: shots, command slots, targeting mode and extra bits.
inline uint32_t Turn(uint32_t actions, uint32_t mode = 0, uint32_t extra = 0) {
    return (actions & 0xF) | 1u << 4 | (mode & 3) << 6 | extra;
}
// `attackWord`: loaded ammunition and its category.
inline uint32_t Ammo(uint32_t count, uint32_t category = 0) { return (count & 0x3FF) | (category & 3) << 20; }

class AttacksFixture : public battletest::BattleFixture {
protected:
    void SetUp() override {
        BattleFixture::SetUp();
        ArrangeAttack();
    }

    // A fresh room with the player (level 10, offense 100) and no enemy.
    void ArrangeAttack() {
        Arrange();
        for (int c = 0; c < 8; ++c) g_PmCmdHandlerArray[c] = &battletest::RecordedClass::table;
        for (int p = kPmTaskClass + 1; p < kPmTaskClass + kFieldFxTaskProgramCount; ++p)
            g_FieldFxTaskPrograms[p - kPmTaskClass] = &program_;
        for (int i = 0; i < 2; ++i) {
            const uint16_t id = uint16_t(kReadyShotSound + i);
            std::memcpy(ready_[i].data(), &id, 2);
            const uint32_t end = 0xFFFFFFFFu;
            std::memcpy(ready_[i].data() + 4, &end, 4);
            g_GameState.sound_table_handles[1 + i] = ready_[i].data();
        }
        g_GameState.cd_range_read_mode = 1;

        player_ = Player();
        g_ActiveActor = &Core();
        Combatant& c = Core();
        c.identity.rank = 10;
        c.stat1E = 100;
        c.actionMode12 = 4;
        const uint8_t poses[6] = {6, 8, 10, 7, 9, 11};
        std::memcpy(c.targetAngleActionModes, poses, 6);
        Weapon() = BattleAction{};
        g_BattlePlayerAimHeight = 0;
    }

    static BattleAction& Weapon() { return *Core().action; }
    // A weapon of `kind` with reach, shots, mode and ammunition.
    static void Arm(int32_t kind, int16_t range, uint32_t turn, uint32_t attack, uint16_t power = 100,
                    int32_t hit_trigger = 2) {
        BattleAction& w = Weapon();
        w.powerBonus = power;
        w.range = range;
        w.actionCode = int16_t(kind);
        w.hitTrigger = hit_trigger;
        w.attackWord = attack;
        w.turnWord = turn;
    }

    // A living enemy whose target point lies at (x, z), 100 HP.
    FieldActor* EnemyAt(int16_t x, int16_t z, int32_t hp = 100) {
        FieldActor* e = Enemy();
        e->render_object.target_x = x;
        e->render_object.target_z = z;
        e->pos_x = x * 65536;
        e->pos_z = z * 65536;
        CoreOf(e).hpAlive = hp;
        CoreOf(e).hpAliveCap = hp;
        CoreOf(e).statusFlags2 = 0;
        return e;
    }

    // The ids of the sounds played since the list was last cleared.
    std::vector<uint16_t> TakeSounds() {
        std::vector<uint16_t> s = sounds_;
        sounds_.clear();
        return s;
    }
    static std::vector<std::string> TakeProcessCalls() {
        std::vector<std::string> c = battletest::RecordedClass::calls;
        battletest::RecordedClass::calls.clear();
        return c;
    }

    static uint32_t HitState(FieldActor* e) { return (CoreOf(e).coreFlags >> 13) & 3; }
    static uint32_t Reaction(FieldActor* e) { return (CoreOf(e).coreFlags >> 15) & 7; }

    FieldActor* player_ = nullptr;
    std::array<uint8_t, 16> ready_[2]{};
};

}  // namespace attacktest
