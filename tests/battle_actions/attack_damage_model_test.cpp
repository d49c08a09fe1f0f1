// One shot at one enemy against an independent model: the evasion roll from
// the distance and the weapon's reach, and on a hit the damage, the affinity
// rules with their random draws, the flinch and the knockback.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../model_query.h"
#include "attacks_fixture.h"
#include "libetc/libetc.h"

namespace attacktest {
namespace {

// The values of one case, in the model's field order.
struct ShotCase {
    uint32_t seed;
    int32_t px, pz, facing, state, off, lvl, cur_vn, max_vn;
    int32_t power, reach, kind;
    uint32_t attack, turn;
    int32_t tx, tz;
    uint32_t eflags, core, pairs;
    int32_t defense, hp, ekind, base_action, motion_phase, resume_phase, record_state;
    int32_t ex, ez, emode, eframe, eprev, estep, attack_type, targets;
    int32_t relative = 0, sin = 0, cos = 0;  // filled from the geometry library
};

// The values go out without names, so their order must stay that of the fields in ShotCase. The
// last three are filled by Place, which therefore has to run before the case is written out.
std::string Line(const ShotCase& c) {
    std::ostringstream s;
    s << c.seed << ' ' << c.px << ' ' << c.pz << ' ' << c.facing << ' ' << c.state << ' ' << c.off << ' ' << c.lvl
      << ' ' << c.cur_vn << ' ' << c.max_vn << ' ' << c.power << ' ' << c.reach << ' ' << c.kind << ' ' << c.attack
      << ' ' << c.turn << ' ' << c.tx << ' ' << c.tz << ' ' << c.eflags << ' ' << c.core << ' ' << c.pairs << ' '
      << c.defense << ' ' << c.hp << ' ' << c.ekind << ' ' << c.base_action << ' ' << c.motion_phase << ' '
      << c.resume_phase << ' ' << c.record_state << ' ' << c.ex << ' ' << c.ez << ' ' << c.emode << ' ' << c.eframe
      << ' ' << c.eprev << ' ' << c.estep << ' ' << c.attack_type << ' ' << c.targets << ' ' << c.relative << ' '
      << c.sin << ' ' << c.cos;
    return s.str();
}

// A case drawn around the weapon's reach, with every rule's inputs varied.
ShotCase Draw(std::mt19937& g) {
    // Both ends are included. Each call advances the one generator, so adding or removing a draw
    // anywhere changes every case after it.
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    auto chance = [&](int percent) { return in(0, 99) < percent; };
    ShotCase c{};
    c.seed = uint32_t(g());
    c.px = in(-8000, 8000);
    c.pz = in(-8000, 8000);
    c.facing = in(0, 4095);
    c.state = in(0, 255);  // the four status pairs, darkness among them
    if (chance(10)) c.state |= 0x100000;
    if (chance(10)) c.state |= 0x80000;
    c.off = chance(5) ? in(-300, -1) : in(0, 1500);
    c.lvl = in(1, 99);
    c.cur_vn = in(0, 999 << 16);
    // Three cases in a hundred stay below 65536, less than one whole unit of maximum energy, where
    // a boosted shot gains nothing from its energy share.
    c.max_vn = chance(3) ? in(0, 65535) : in(1 << 16, 999 << 16);
    c.power = in(0, 999);
    const int pick = in(0, 99);
    // Eight cases in a hundred have no reach, two a negative one, and the rest 40 to 4741.
    c.reach = pick < 8 ? 0 : pick < 10 ? in(-50, -1) : in(40, 4741);
    c.kind = in(0, 8);
    c.attack = uint32_t(in(0, 999)) | uint32_t(in(0, 3)) << 20;
    // The shot counts include 0 and others that have no damage share of their own, such as 4.
    static const int kShots[] = {0, 1, 2, 3, 5, 7, 10, 4, 15};
    // Bits 0 to 3 hold the shots, 6 and 7 the targeting mode, 8 to 12 the affinities and 13 and 14
    // the steal field.
    c.turn = uint32_t(kShots[in(0, 8)]) | uint32_t(in(0, 3)) << 4 | uint32_t(in(0, 3)) << 6 |
             uint32_t(in(0, 31)) << 8 | uint32_t(in(0, 3)) << 13 | (chance(30) ? 1u << 17 : 0u);
    // The distance: around the reach (or the darkness reach) up to twice it.
    const int reach_seen = ((c.state >> 4) & 3) == 1 ? 200 : c.reach > 0 ? c.reach : 300;
    // With a reach of 1000 the distance runs from 0 to 2000, which covers sure hits, the graze
    // zone and the sure misses beyond 1.8 times the reach.
    const double dist = reach_seen * std::uniform_real_distribution<double>(0.0, 2.0)(g);
    const double angle = std::uniform_real_distribution<double>(0.0, 6.283185307)(g);
    // The farthest point is 8000 + 2 * 4741 = 17482, so the narrowing to int16_t in Place loses
    // nothing.
    c.tx = c.px + int32_t(dist * std::cos(angle));
    c.tz = c.pz + int32_t(dist * std::sin(angle));
    c.eflags = (chance(30) ? 0x200u : 0u) | (chance(5) ? 0x4000u : 0u) | (chance(20) ? 0x1000u : 0u);
    // Bits 13 to 19 stay clear here because Shoot writes the hit into them.
    c.core = (chance(15) ? 0x400u : 0u) | (chance(10) ? uint32_t(in(1, 7)) << 1 : 0u) |
             (chance(20) ? 0x10u | uint32_t(in(0, 31)) << 5 : 0u) | (chance(50) ? 1u << 20 : 0u) |
             uint32_t(in(0, 7)) << 21 | uint32_t(in(0, 3)) << 11;
    c.pairs = uint32_t(g()) & 0x3FFFF;
    c.defense = chance(10) ? in(0, 20) : in(0, 999);
    c.hp = in(1, 100000);
    c.ekind = chance(70) ? 0 : std::vector<int>{1, 3, 4}[in(0, 2)];
    c.base_action = in(0, 10);
    c.motion_phase = in(0, 4);
    c.resume_phase = in(0, 3);
    c.record_state = in(0, 4);
    // The position is drawn apart from the target point, so an engine or model that takes one for
    // the other gives a different line.
    c.ex = in(-10000, 10000) * 65536;
    c.ez = in(-10000, 10000) * 65536;
    c.emode = in(0, 20);
    c.eframe = in(0, 20 << 16);
    c.eprev = in(0, 20 << 16);
    c.estep = in(1, 3 << 16);
    c.attack_type = chance(70) ? 0 : in(1, 4);
    c.targets = in(1, 7);
    return c;
}

class AttackDamageModelTest : public AttacksFixture {
protected:
    // Puts the case into the room and returns the enemy.
    FieldActor* Place(ShotCase& c) {
        FieldActor* p = g_PlayerEntity;
        Combatant& pc = Core();
        p->pos_x = c.px * 65536;
        p->pos_z = c.pz * 65536;
        p->rot_y = int16_t(c.facing);
        pc.stateFlags = c.state;
        pc.stat1E = int16_t(c.off);
        pc.identity.rank = uint8_t(c.lvl);
        pc.currentVn = c.cur_vn;
        pc.maxVn = c.max_vn;
        Arm(c.kind, int16_t(c.reach), c.turn, c.attack, uint16_t(c.power));

        FieldActor* e = enemy_;
        EnemyCombatant& ec = CoreOf(e);
        // One enemy serves all cases, so whatever the previous shot left in it must go before the
        // new values are written.
        std::memset(&ec, 0, sizeof ec);
        // Shoot prints this field but the case line does not carry it, so the model has to assume
        // the same starting value.
        ec.savedAnimStep = 65536;
        ec.coreFlags = c.core;
        ec.statusFlags2 = c.pairs;
        ec.defense = uint16_t(c.defense);
        ec.hpAlive = c.hp;
        ec.identity.kind = int8_t(c.ekind);
        ec.low = uint8_t(c.base_action);
        ec.motionPhase = uint8_t(c.motion_phase);
        ec.resumePhase = uint8_t(c.resume_phase);
        const uint32_t record = (c.core >> 21) & 7;
        // The index has three bits and can be 6 or 7, which would write past the records used
        // here.
        if (record < 6) ec.records[record].state = uint8_t(c.record_state);
        e->flags = c.eflags;
        e->render_object.target_x = int16_t(c.tx);
        e->render_object.target_z = int16_t(c.tz);
        e->pos_x = c.ex;
        e->pos_z = c.ez;
        e->mode = uint8_t(c.emode);
        e->anim.fixed = c.eframe;
        e->anim_prev = c.eprev;
        e->anim_step = c.estep;
        g_BattleTargetCount = c.targets;

        // The angle depends on both actors, so it is taken only once they are placed and turned.
        // Handing it over with the sine and cosine spares the model the geometry tables.
        c.relative = Battle_CalcRelativeAngle(e, p);
        // Half a turn is 2048, so a facing of 1024 gives a knockback angle of 3072.
        const int16_t knock = int16_t(c.facing + 2048);
        c.sin = rsin(knock);
        c.cos = rcos(knock);
        return e;
    }

    // One shot as the hit frame and the enemy update play it.
    std::string Shoot(FieldActor* e, const ShotCase& c) {
        // Seeding comes directly before the roll, so that engine and model start from the same
        // point of the random sequence.
        Lumo_Srand(c.seed);
        BattleEvasionOutcome out{};
        Battle_CheckEvasion(e, &out, c.attack_type);
        EnemyCombatant& ec = CoreOf(e);
        if (out.status == 1) {
            // The hit is packed as state 1, the reaction from bit 15 and the ammunition category
            // from bit 18. Reaction 3 with category 2 gives 0x2000 + 0x18000 + 0x80000 = 0x9A000.
            ec.coreFlags = (ec.coreFlags & ~(0x7Fu << 13)) | 1u << 13 | uint32_t(out.reaction & 7) << 15 |
                           ((c.attack >> 20) & 3) << 18;
            Battle_StepEnemyMovement(e);
        }
        std::ostringstream s;
        // The status must come first, since the test counts hits and misses by the first
        // character. The closing random number differs if engine and model used up a different
        // number of draws, even when all else agrees.
        s << int(out.status) << ' ' << int(out.reaction) << ' ' << ec.hpAlive << ' ' << ec.coreFlags << ' '
          << ec.statusFlags2 << ' ' << e->flags << ' ' << int(e->mode) << ' ' << e->pos_x << ' ' << e->pos_z << ' '
          << ec.motionAmplitude << ' ' << int(ec.motionFrames) << ' ' << ec.motionAngle << ' '
          << int(ec.resumePhase) << ' ' << int(ec.savedActionMode) << ' ' << int(ec.savedInterpolation) << ' '
          << ec.savedAnimFrame << ' ' << ec.savedAnimPrev << ' ' << ec.savedAnimStep << ' ' << Lumo_Rand();
        return s.str();
    }

    // Place works on this enemy, so the test has to set it before the first case.
    FieldActor* enemy_ = nullptr;
};

TEST_F(AttackDamageModelTest, ShotsAtRandomEnemiesMatchTheModel) {
    enemy_ = EnemyAt(0, 0);
    const int n = vntest::LongRunCases(25000, 1000000);
    std::mt19937 g(52105);
    std::vector<ShotCase> cases;
    std::vector<std::string> queries, engine;
    for (int i = 0; i < n; ++i) {
        ShotCase c = Draw(g);
        FieldActor* e = Place(c);
        engine.push_back(Shoot(e, c));
        queries.push_back(Line(c));
        cases.push_back(c);
    }
    const std::vector<std::string> model = testcmd::AskModelLines("tests/battle_actions/attack_model.py", queries);
    // The loop below indexes both lists together, so a short answer from the model must stop the
    // test here.
    ASSERT_EQ(model.size(), engine.size());
    int shown = 0, hits = 0, misses = 0;
    for (size_t i = 0; i < engine.size(); ++i) {
        if (engine[i][0] == '1') ++hits;
        if (engine[i][0] == '0') ++misses;
        // The counter rises for each differing case, but only the first five are printed.
        if (engine[i] != model[i] && shown++ < 5) {
            ADD_FAILURE() << "case " << i << ": " << queries[i] << "\n engine: " << engine[i] << "\n model:  "
                          << model[i];
        }
    }
    EXPECT_EQ(shown, 0) << "cases differing from the model";
    // The draw reaches both outcomes in numbers.
    EXPECT_GT(hits, n / 4);
    // An enemy that cannot be hit gives a status of -1, whose line starts with a minus sign and
    // counts as neither hit nor miss.
    EXPECT_GT(misses, n / 10);
}

}  // namespace
}  // namespace attacktest
