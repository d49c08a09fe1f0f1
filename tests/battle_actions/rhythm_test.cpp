// The shot rhythm frame by frame against an independent timeline: for every
// weapon kind and queues over one to three targets, the frames at which the
// player aims, fires, moves on to the next entry and the hits land (with the
// evasion roll's reaction) equal the model's from the kind table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../model_query.h"
#include "attacks_fixture.h"
#include "libetc/libetc.h"

namespace attacktest {
namespace {

constexpr int kFrames = 260;
constexpr int16_t kRange = 1000;

struct Foe {
    int16_t x, z, rise;
    int32_t hp;
};
struct RhythmCase {
    const char* name;
    uint32_t mode, shots, ammo;
    std::vector<std::pair<int, int>> queue;  // (enemy, command)
    std::vector<Foe> foes;
    // With a capacity the weapon is an equipped record reloaded from `stock`
    // loose rounds; without, it has nothing to reload.
    uint32_t capacity = 0, stock = 0;
};

// Enemies at 0.4, 0.9 and 1.3 times the reach (the last in the graze band),
// level, above and below the player's aim.
const std::vector<Foe> kThree = {{400, 0, 0, 50}, {0, 900, 1800, 50}, {-919, -919, -2600, 50}};

const RhythmCase kShapes[] = {
    {"one shot", 0, 1, 30, {{0, 1}}, kThree},
    {"three shots at two targets", 0, 3, 30, {{0, 1}, {0, 1}, {1, 1}}, kThree},
    {"a dead target in the middle", 0, 3, 30, {{0, 1}, {1, 1}, {2, 1}},
     {{400, 0, 0, 50}, {0, 900, 1800, 0}, {-919, -919, -2600, 50}}},
    {"every target, two shots each", 3, 2, 30, {{0, 2}, {1, 2}, {2, 2}}, kThree},
    {"burst shots", 1, 2, 30, {{1, 2}, {0, 2}, {2, 2}}, kThree},
    {"the second shot finds the weapon empty", 0, 2, 1, {{0, 1}, {0, 1}}, kThree},
    {"empty from the start", 0, 2, 0, {{0, 1}, {1, 1}}, kThree},
    {"every target reloads from the stock", 3, 3, 2, {{0, 2}, {1, 2}}, kThree, 2, 3},
};

// The modification codes of the weapon record for shots and mode.
std::vector<uint8_t> Codes(uint32_t shots, uint32_t mode) {
    std::vector<uint8_t> codes;
    const uint8_t shot_codes[11] = {0, 0, 1, 2, 0, 3, 0, 4, 0, 0, 5};
    if (shots < 11 && shot_codes[shots] != 0) codes.push_back(shot_codes[shots]);
    if (mode != 0) codes.push_back(uint8_t(5 + mode));
    return codes;
}

class RhythmTest : public AttacksFixture {
protected:
    // Plays the case for kFrames frames and returns its events, as the model
    // writes them.
    std::string Play(int kind, const RhythmCase& c, uint32_t seed) {
        ArrangeAttack();
        for (int a : {6, 8, 10}) SetLastFrame(battletest::kPlayerType, a, kAimLast);
        for (int a : {7, 9, 11}) SetLastFrame(battletest::kPlayerType, a, kShotLast);
        std::vector<FieldActor*> foes;
        for (const Foe& f : c.foes) {
            FieldActor* e = EnemyAt(f.x, f.z, f.hp);
            e->render_object.target_y = int16_t(g_BattlePlayerAimHeight + f.rise);
            foes.push_back(e);
        }
        if (c.capacity != 0) {
            ItemDataRecord gun{};
            gun.iconId = 1;
            gun.kind = uint8_t(kind);
            gun.baseStats[0] = 100;
            gun.baseStats[1] = 44;
            gun.baseStats[2] = uint8_t(c.capacity);
            gun.ammo = uint16_t(c.ammo);
            const std::vector<uint8_t> codes = Codes(c.shots, c.mode);
            gun.tailCount = uint8_t(codes.size());
            for (size_t i = 0; i < codes.size(); ++i) gun.tailData[i] = codes[i];
            InventoryRuntime& bag = g_SaveRuntimeState.player.runtime.inventory;
            bag.equipment[0] = gun;
            bag.slots[0] = 256;
            g_SaveRuntimeState.player.ilka.equipped_weapon_slot = 0;
            const int category = kind == 6 ? 2 : kind == 7 ? 3 : 1;
            g_InventoryItemWorkspace.ammo[category].ammo = uint16_t(c.stock);
            Inv_BuildWeaponList(0, &Weapon());
            Battle_SetupEnemyAnims();
        } else {
            Arm(kind, kRange, Turn(c.shots, c.mode), Ammo(c.ammo));
            Battle_SetupEnemyAnims();
            Weapon().range = kRange;  // the builder's reach is not what is tested here
        }
        range_ = Weapon().range;

        Combatant& core = Core();
        FieldActor* player = g_PlayerEntity;
        Entity_SetActionMode(player, core.actionMode12);
        for (size_t i = 0; i < c.queue.size(); ++i) {
            g_BattleActionQueue[i].actor = foes[size_t(c.queue[i].first)];
            g_BattleActionQueue[i].command = int16_t(c.queue[i].second);
        }
        g_BattleActionQueueCount = uint8_t(c.queue.size());
        g_BattleActionIndex = 0;
        for (int i = 0; i < 4; ++i) g_BattleActionAnimModes[i] = Weapon().animMode[i];
        core.stateFlags |= COMBATANT_FRESH_ACTION;
        Battle_DispatchEntityEffect();
        Lumo_Srand(seed);
        TakeSounds();

        std::map<int, std::vector<std::string>> events;
        for (int f = 0; f < kFrames; ++f) {
            const int mode = player->mode, index = g_BattleActionIndex;
            player->anim_prev = player->anim.fixed;
            if (player->anim.parts.frame < player->action) player->anim.fixed += 65536;
            if (g_BattleActionQueueCount != 0) {
                Battle_StepScriptEntry();
                if (g_BattleHitPending) Battle_ResolveHitOnTimer();
            }
            std::vector<std::string>& ev = events[f];
            if (player->mode != mode) ev.push_back("a" + std::to_string(player->mode));
            for (uint16_t s : TakeSounds()) ev.push_back("s" + std::to_string(s));
            if (g_BattleActionIndex != index) ev.push_back("i" + std::to_string(g_BattleActionIndex));
            for (size_t e = 0; e < foes.size(); ++e) {
                EnemyCombatant& ec = CoreOf(foes[e]);
                if (HitState(foes[e]) == 1) {
                    ev.push_back("h" + std::to_string(e) + "." + std::to_string(Reaction(foes[e])));
                    ec.coreFlags &= ~(3u << 13);  // as the enemy update applies it
                }
                if (ec.panelC.timer == 30) {
                    ev.push_back("m" + std::to_string(e));
                    ec.panelC.timer = 0;
                }
            }
        }
        std::ostringstream out;
        bool first = true;
        for (auto& [f, ev] : events) {
            if (ev.empty()) continue;
            std::sort(ev.begin(), ev.end());
            out << (first ? "" : " ") << f << ':';
            for (size_t i = 0; i < ev.size(); ++i) out << (i ? "," : "") << ev[i];
            first = false;
        }
        return out.str();
    }

    std::string Query(int kind, const RhythmCase& c, uint32_t seed) const {
        std::ostringstream q;
        q << seed << ' ' << kind << ' ' << c.mode << ' ' << c.shots << ' ' << c.ammo << ' ' << range_ << ' '
          << kAimLast << ' ' << kShotLast << ' ' << kFrames << ' ' << c.capacity << ' ' << c.stock << ' '
          << c.queue.size();
        for (auto [e, command] : c.queue) q << ' ' << e << ' ' << command;
        q << " enemies";
        for (const Foe& f : c.foes) q << ' ' << f.x << ' ' << f.z << ' ' << f.rise << ' ' << f.hp;
        return q.str();
    }

    int32_t range_ = kRange;
};

TEST_F(RhythmTest, EveryKindsShotsMatchTheTimeline) {
    std::vector<std::string> queries, engine, names;
    uint32_t seed = 7;
    for (int kind = 1; kind <= 8; ++kind) {
        for (const RhythmCase& c : kShapes) {
            seed = seed * 2654435761u + 1;
            engine.push_back(Play(kind, c, seed));
            queries.push_back(Query(kind, c, seed));
            names.push_back("kind " + std::to_string(kind) + ", " + c.name);
        }
    }
    const std::vector<std::string> model = testcmd::AskModelLines("tests/battle_actions/rhythm_model.py", queries);
    ASSERT_EQ(model.size(), engine.size());
    for (size_t i = 0; i < engine.size(); ++i) {
        EXPECT_EQ(engine[i], model[i]) << names[i] << "\n query: " << queries[i];
    }
}

// Hits (h) per enemy in a timeline of Play.
std::vector<int> HitsPerEnemy(const std::string& timeline, size_t enemies) {
    std::vector<int> hits(enemies, 0);
    for (size_t at = timeline.find('h'); at != std::string::npos; at = timeline.find('h', at + 1)) {
        const size_t e = size_t(timeline[at + 1] - '0');
        if (e < enemies) ++hits[e];
    }
    return hits;
}

// An every-target weapon fires all its shots at each entry's enemy before it
// moves on; each of those shots lands on that enemy, the last entry's too.
TEST_F(RhythmTest, EveryShotOfAnEveryTargetWeaponHitsItsOwnEntrysEnemy) {
    // Well inside the reach: every roll hits.
    const std::vector<Foe> near = {{300, 0, 0, 5000}, {0, 400, 900, 5000}, {-300, -300, -900, 5000}};
    struct Shape {
        uint32_t shots;
        std::vector<std::pair<int, int>> queue;
    };
    const Shape shapes[] = {
        {2, {{0, 2}, {1, 2}, {2, 2}}},
        {3, {{2, 2}, {0, 2}, {1, 2}}},
        {5, {{1, 2}, {2, 2}}},
        {1, {{0, 2}, {1, 2}, {2, 2}}},
    };
    uint32_t seed = 11;
    for (int kind : {1, 2, 3, 4, 5, 7, 8}) {
        for (const Shape& s : shapes) {
            const RhythmCase c{"every target", 3, s.shots, 60, s.queue, near};
            const std::string timeline = Play(kind, c, seed++);
            std::vector<int> expected(near.size(), 0);
            for (auto [enemy, command] : s.queue) expected[size_t(enemy)] += int(s.shots);
            EXPECT_EQ(HitsPerEnemy(timeline, near.size()), expected)
                << "kind " << kind << ", " << s.shots << " shots\n " << timeline;
        }
    }
}

}  // namespace
}  // namespace attacktest
