// A battle room for the energy powers and items: the battle room of the
// encounter tests with a resident sound table that reaches the powers'
// sounds (1100 to 1229, each play recorded with its tag), every task program
// of the powers' effects installed (or left out, for a program that cannot
// start), a scripted player model loader and an enemy helper with HP.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../battle/battle_fixture.h"
#include "battle/powers.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "fakes/log_fake.h"

namespace powerstest {

inline constexpr int kSoundCount = 130;
inline constexpr int kProgramFirst = 86;  // every task program the powers start
inline constexpr int kProgramLast = 114;
// The `stateFlags` bit of a combatant whose action is fresh, as the tests
// write it.
inline constexpr int32_t kFresh = 0x200000;

// The scripted model loader: answers 1 for `busy` calls after each switch
// (a change of `resume`), then 0; every call is counted by its argument.
struct ScriptedLoader {
    static inline int busy = 2;
    static inline int left = 0;
    static inline int last = -1;
    static inline int calls[2] = {0, 0};
    static void Reset(int busy_calls) {
        busy = busy_calls;
        left = 0;
        last = -1;
        calls[0] = calls[1] = 0;
    }
    static int Step(int32_t resume) {
        ++calls[resume ? 1 : 0];
        if (resume != last) {
            last = resume;
            left = busy;
        }
        if (left > 0) {
            --left;
            return 1;
        }
        return 0;
    }
};

class PowersFixture : public battletest::BattleFixture {
protected:
    void SetUp() override {
        battletest::BattleFixture::SetUp();
        ArrangePowers();
    }
    void TearDown() override {
        Battle_SetPlayerModelLoaderForTest(nullptr);
        g_BattleCrossFlashStop = 0;
        g_IlkaActionStep = g_IlkaAttackStep = g_IlkaActionTimer = 0;
        g_ActorEffectFlag100Timer = 0;
        g_EvasionOutcome = BattleEvasionOutcome{};
        battletest::BattleFixture::TearDown();
    }

    // A fresh room for one case of a table.
    void ArrangePowers() {
        Arrange();
        played_.clear();
        g_BattleCrossFlashStop = 0;
        g_IlkaActionStep = g_IlkaAttackStep = g_IlkaActionTimer = 0;
        g_ActorEffectFlag100Timer = 0;
        g_EvasionOutcome = BattleEvasionOutcome{};
        ScriptedLoader::Reset(2);
        Battle_SetPlayerModelLoaderForTest(&ScriptedLoader::Step);

        BuildSoundTable(kSoundCount);  // the powers' sounds reach past 1199
        ON_CALL(orka_, Orka_Cmd_24(::testing::_, ::testing::_, ::testing::_, ::testing::_))
            .WillByDefault([this](void* record, uint32_t tag, int32_t, int32_t) {
                uint16_t id;
                std::memcpy(&id, record, 2);
                sounds_.push_back(id);
                played_.push_back({id, int(tag)});
                return 0;
            });
        for (int p = kProgramFirst; p <= kProgramLast; ++p) g_FieldFxTaskPrograms[p - kPmTaskClass] = &program_;
    }

    // The player in battle: HP 100 of 400, energy 2000 of 3000, the real
    // weapon and armour records (ammunition category 2, one round loaded).
    FieldActor* BattlePlayer() {
        FieldActor* p = Player();
        Combatant& c = Core();
        c.curHP = 100;
        c.maxHP = 400;
        c.currentVn = 2000 << 16;
        c.maxVn = 3000 << 16;
        c.actionMode12 = 4;
        c.action->attackWord = 2u << 20 | 1;
        g_ActiveActor = &c;
        g_GameStateBlock.flags |= GSB_BATTLE;
        return p;
    }
    // A living enemy with `hp`, its target point at (x, 0, z).
    FieldActor* LivingEnemy(int32_t hp = 50, int16_t x = 0, int16_t z = 1000) {
        FieldActor* e = Enemy();
        CoreOf(e).hpAlive = hp;
        e->render_object.target_x = x;
        e->render_object.target_z = z;
        return e;
    }
    static void Queue(FieldActor* actor, int32_t command) { ASSERT_EQ(Battle_QueueAction(actor, command), 1); }

    // The task programs started, in order (a started program's slot holds
    // its id as the owner's record shows it).
    static std::vector<std::string> Initialized() {
        std::vector<std::string> out;
        for (const std::string& c : battletest::RecordedClass::calls)
            if (c.rfind("initialize ", 0) == 0) out.push_back(c);
        return out;
    }
    // Sounds played: (id, tag).
    std::vector<std::pair<int, int>> played_;
};

}  // namespace powerstest
