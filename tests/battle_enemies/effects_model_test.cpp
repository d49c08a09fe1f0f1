// The secondary effects of enemy attacks against an independent model: every
// effect type on players with every armour bit and every status pair state,
// seeded random numbers, the bag and the loose ammunition a thief takes from.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "../model_query.h"
#include "effects_fixture.h"
#include "field/movement.h"
#include "libetc/libetc.h"

namespace effectstest {
namespace {

// One random case as plain 32-bit numbers: Place narrows them to the engine's field widths and
// Line prints them for the model. b1 and b2 become the next generator bytes, and a, b and c the
// loose counts of categories 1 to 3.
struct EffectCase {
    uint32_t seed;
    int32_t type, armour, state, hp, mirror, t40, t42, t44, t46, sstep, scount, speriod, haste, lock;
    int32_t level, duration, loot, aux, b1, b2, a, b, c, base, weapon, stealable;
    int32_t bag[kBagSlots];
};

// The numbers carry no labels, so the model can tell them apart only by position: a field added or
// moved here needs the same change in effects_model.py.
std::string Line(const EffectCase& c) {
    std::ostringstream s;
    s << c.seed << ' ' << c.type << ' ' << c.armour << ' ' << c.state << ' ' << c.hp << ' ' << c.mirror << ' '
      << c.t40 << ' ' << c.t42 << ' ' << c.t44 << ' ' << c.t46 << ' ' << c.sstep << ' ' << c.scount << ' '
      << c.speriod << ' ' << c.haste << ' ' << c.lock << ' ' << c.level << ' ' << c.duration << ' ' << c.loot
      << ' ' << c.aux << ' ' << c.b1 << ' ' << c.b2 << ' ' << c.a << ' ' << c.b << ' ' << c.c << ' ' << c.base
      << ' ' << c.weapon << ' ' << c.stealable;
    for (int v : c.bag) s << ' ' << v;
    return s.str();
}

// Every draw advances the same generator, so adding, removing or reordering one changes the cases
// that follow. The standard does not fix the algorithms of std::shuffle and the distribution, so
// another standard library may draw other cases from the same seed.
EffectCase Draw(std::mt19937& g) {
    auto in = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
    auto chance = [&](int percent) { return in(0, 99) < percent; };
    EffectCase c{};
    c.seed = uint32_t(g());
    c.type = in(0, 17);
    c.armour = in(0, 31) | (chance(20) ? 0xC000 : 0);
    // Each pair 0, afflicted (1 or 2) or protected (3); buffs and the other
    // flags at random.
    c.state = in(0, 255) | in(0, 15) << 8 | (chance(30) ? 0x1000 : 0) | in(0, 3) << 17 |
              (chance(10) ? 0x10000 : 0) | (chance(10) ? 0x2000 : 0);
    // One pick decides the range: 15 percent of the cases get 0 to 3 HP, 5 percent get 65532 to
    // 65535 and the rest 0 to 9999, so both ends of the 16-bit HP come up often.
    const int pick = in(0, 99);
    c.hp = pick < 15 ? in(0, 3) : pick < 20 ? 65535 - in(0, 3) : in(0, 9999);
    c.mirror = in(0, 65535);
    c.t40 = in(0, 65535);
    c.t42 = in(0, 65535);
    c.t44 = in(0, 65535);
    c.t46 = in(0, 65535);
    c.sstep = in(0, 65535);
    c.scount = in(0, 255);
    c.speriod = in(0, 255);
    c.haste = in(-32768, 32767);
    c.lock = in(0, 0x3F);
    c.level = in(0, 255);
    c.duration = in(0, 255);
    // Besides 0 and the categories 1 to 3 this yields -2, -1, 4 and 5, for which Place sets no
    // loose count.
    c.loot = chance(60) ? 0 : in(-2, 5);
    // The second chance applies to the 70 percent left over: about 35 percent get a negative
    // value, a percentage that may exceed 100, and about 35 percent a fixed amount.
    c.aux = chance(30) ? 0 : chance(50) ? -in(1, 150) : in(1, 2000);
    c.b1 = in(0, 255);
    c.b2 = in(0, 255);
    c.a = chance(40) ? 0 : in(1, 999);
    c.b = chance(40) ? 0 : in(1, 999);
    c.c = chance(40) ? 0 : in(1, 999);
    c.base = in(1, 200);
    c.weapon = chance(50) ? -1 : in(0, kBagSlots - 1);
    // Bits 0 to 11 belong to base items 1 to 12 and bits 12 to 21 to pieces 0 to 9. The bit goes
    // with the item and not with the slot, because Base writes the flag into the one record that
    // equal items share.
    c.stealable = in(0, (1 << 22) - 1);
    // Each slot empty, a base item (the same one may fill several slots) or
    // a piece of equipment (each piece at most once).
    std::vector<int> pieces;
    for (int i = 0; i < kBagSlots; ++i) pieces.push_back(i);
    std::shuffle(pieces.begin(), pieces.end(), g);
    for (int i = 0; i < kBagSlots; ++i) {
        const int what = in(0, 9);
        c.bag[i] = what < 3 ? 0 : what < 7 ? in(1, 12) : kItemCodeInstanceFirst + pieces[size_t(i)];
    }
    return c;
}

class EffectsModelTest : public EffectsFixture {
protected:
    // ArrangeEffects has to come first because it clears some of what is set here, such as the
    // loose counts and the armour flags. The seed comes last so that no setup step can use up its
    // numbers.
    void Place(const EffectCase& c) {
        ArrangeEffects();
        Combatant& p = Core();
        p.attributes->effectFlags = uint32_t(c.armour);
        p.stateFlags = c.state;
        p.curHP = uint16_t(c.hp);
        p.hpMirror = uint16_t(c.mirror);
        p.statusTimer40 = uint16_t(c.t40);
        p.statusTimer42 = uint16_t(c.t42);
        p.statusTimer44 = uint16_t(c.t44);
        p.statusTimer46 = uint16_t(c.t46);
        p.subActionStep = uint16_t(c.sstep);
        p.subActionCounter = uint8_t(c.scount);
        p.subActionPeriod = uint8_t(c.speriod);
        g_ActorEffectFlag100Timer = int16_t(c.haste);
        g_FieldMoveLock = uint32_t(c.lock);
        EnemyCombatant& e = CoreOf(enemy_);
        e.effectLevel = uint8_t(c.level);
        e.effectDuration = uint8_t(c.duration);
        e.lootItemId = int16_t(c.loot);
        e.lootItemAux = int16_t(c.aux);
        NextBytes({uint8_t(c.b1), uint8_t(c.b2)});
        Loose(1) = uint16_t(c.a);
        Loose(2) = uint16_t(c.b);
        Loose(3) = uint16_t(c.c);
        g_InvCategoryBaseItemId = c.base;
        g_SaveRuntimeState.player.ilka.equipped_weapon_slot = int8_t(c.weapon);
        for (int i = 0; i < kBagSlots; ++i) {
            const int code = c.bag[i];
            if (code == 0) continue;
            if (code < kItemCodeInstanceFirst) {
                Base(i, code, (c.stealable >> (code - 1)) & 1);
            } else {
                const int piece = code - kItemCodeInstanceFirst;
                Piece(i, piece, (c.stealable >> (12 + piece)) & 1);
            }
        }
        Inv_SelectActiveList(0);
        Lumo_Srand(c.seed);
    }

    // The closing Lumo_Rand shows how far the random sequence has advanced, so an extra or missing
    // draw in the engine shows up even if nothing else differs. It also means that calling this
    // changes the state: seed again before anything that should start from the seed. The int casts
    // keep byte fields from being printed as characters.
    std::string Outcome() {
        const Combatant& p = Core();
        const EnemyCombatant& e = CoreOf(enemy_);
        std::ostringstream s;
        s << p.stateFlags << ' ' << p.curHP << ' ' << p.hpMirror << ' ' << p.statusTimer40 << ' '
          << p.statusTimer42 << ' ' << p.statusTimer44 << ' ' << p.statusTimer46 << ' ' << p.subActionStep << ' '
          << int(p.subActionCounter) << ' ' << int(p.subActionPeriod) << ' ' << g_ActorEffectFlag100Timer << ' '
          << g_FieldMoveLock << ' ' << e.lootItemId << ' ' << e.lootItemAux << ' ' << int(e.effect->effectType);
        for (int i = 0; i < kBagSlots; ++i) s << ' ' << BagSlot(i);
        s << ' ' << Loose(1) << ' ' << Loose(2) << ' ' << Loose(3) << ' ' << int(g_BattleSaveOverlayActive) << " \""
          << Strip() << "\" " << g_ItemDropRngIndex << ' ' << Lumo_Rand();
        return s.str();
    }
};

// The player's record (the core without its last, unused word) with the
// fields the effects may change zeroed, so that the rest can be compared
// whole.
std::vector<uint8_t> UntouchedPart(const Combatant& p) {
    Combatant copy{};
    std::memcpy(static_cast<void*>(&copy), &p, sizeof(IlkaBattleState));
    copy.stateFlags = 0;
    copy.curHP = 0;
    // hpMirror is not among the zeroed fields, so an attack that changes the HUD's HP is counted
    // in others_changed.
    copy.statusTimer40 = copy.statusTimer42 = copy.statusTimer44 = copy.statusTimer46 = 0;
    copy.subActionStep = 0;
    copy.subActionCounter = copy.subActionPeriod = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&copy);
    return std::vector<uint8_t>(bytes, bytes + sizeof(IlkaBattleState));
}

TEST_F(EffectsModelTest, AttacksOnRandomPlayersMatchTheModel) {
    const int n = vntest::LongRunCases(20000, 500000);
    std::mt19937 g(54106);
    std::vector<std::string> queries, engine;
    std::vector<int> types(18, 0), changed(18, 0);
    int others_changed = 0;
    for (int i = 0; i < n; ++i) {
        const EffectCase c = Draw(g);
        Place(c);
        // Set directly, before start is taken. Attack would write the type only afterwards, and
        // the type itself would then count as a change.
        CoreOf(enemy_).effect->effectType = uint8_t(c.type);
        const std::vector<uint8_t> before = UntouchedPart(Core());
        const std::string start = Outcome();
        // Outcome has just drawn a number. Without a new seed the attack would begin one draw
        // late, and even an attack without effect would differ from start.
        Lumo_Srand(c.seed);
        NextBytes({uint8_t(c.b1), uint8_t(c.b2)});
        Battle_ApplyEnemyAttack(enemy_);
        const std::string after = Outcome();
        if (UntouchedPart(Core()) != before) ++others_changed;
        ++types[size_t(c.type)];
        if (after != start) ++changed[size_t(c.type)];
        engine.push_back(after);
        queries.push_back(Line(c));
    }
    EXPECT_EQ(others_changed, 0) << "cases that changed core fields no effect touches";
    const std::vector<std::string> model = testcmd::AskModelLines("tests/battle_enemies/effects_model.py", queries);
    ASSERT_EQ(model.size(), engine.size());
    int shown = 0;
    for (size_t i = 0; i < engine.size(); ++i) {
        // shown counts every mismatch, but only the first five are printed; for equal lines the
        // short circuit skips the increment.
        if (engine[i] != model[i] && shown++ < 5) {
            ADD_FAILURE() << "case " << i << ": " << queries[i] << "\n engine: " << engine[i] << "\n model:  "
                          << model[i];
        }
    }
    EXPECT_EQ(shown, 0) << "cases differing from the model";
    // Every type with an effect had one in a good share of its cases.
    for (int t : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16})
        EXPECT_GT(changed[size_t(t)], types[size_t(t)] / 10) << "type " << t;
    // The compared outcome includes the next random number, so these types must not even draw one.
    for (int t : {0, 14, 15, 17}) EXPECT_EQ(changed[size_t(t)], 0) << "type " << t;
}

}  // namespace
}  // namespace effectstest
