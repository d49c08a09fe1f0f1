// Energy powers and recovery items against an independent Python model over
// random players, targets, armour and generator states.
#include <cinttypes>
#include <random>

#include "../long_runs.h"
#include "../model_query.h"
#include "powers_fixture.h"

namespace {

using powerstest::PowersFixture;

// Draws random states, runs one power or item on each in the engine, and compares the results with
// the Python model's answers. Each case is written twice as text: a query with the inputs, and a
// line with the state the engine left behind. The model is asked once, after the loop, so both
// lists must stay in the same order. The room is arranged only once, which is why the loop
// rewrites the compared state before each call.
TEST_F(PowersFixture, PowersAndItemsMatchTheModelOverRandomStates) {
    FieldActor* player = BattlePlayer();
    FieldActor* enemy = LivingEnemy();
    Combatant& c = Core();
    EnemyCombatant& target = CoreOf(enemy);
    const int cases = vntest::LongRunCases(4000, 100000);
    // The fixed seed repeats the same cases on each run, so a reported mismatch can be reproduced.
    std::mt19937 gen(52);
    auto pick = [&](uint32_t n) { return uint32_t(gen() % n); };

    std::vector<std::string> queries, engine;
    for (int i = 0; i < cases; ++i) {
        const bool is_power = pick(3) != 0;
        const int n = is_power ? int(pick(20)) : int(pick(20));
        // Status pairs take every value; other bits are scattered.
        const uint32_t flags = pick(256) | (pick(2) ? 0x1000u : 0) | (pick(2) ? 0x200000u : 0) | pick(4) << 8;
        // Drawn apart from the maximum, so HP may start above it, for example 900 of 300.
        const int hp = int(pick(1000));
        const int max_hp = 1 + int(pick(999));
        // Energy gets a random fraction in its low 16 bits, while the maximum below is a whole
        // number of units.
        const int32_t energy = int32_t(pick(4000 << 16));
        const int32_t max_energy = int32_t(pick(4001)) << 16;
        const int saver = int(pick(2));
        const uint32_t status = pick(1u << 18) | 0x500000u;
        // Bit 0x10 is the one a confusion cure clears; 0x4 is set in both cases and has to
        // survive.
        const uint32_t lock = pick(2) ? 0x14u : 0x4u;
        const uint32_t seed = uint32_t(gen());
        char line[200];
        // The order of these fields is the model's input format; a change here needs the same
        // change in the Python script.
        std::snprintf(line, sizeof line, "%c %d %u %d %d %d %d %d %u %u %u", is_power ? 'P' : 'I', n, flags, hp,
                      max_hp, energy, max_energy, saver, status, lock, seed);
        queries.push_back(line);

        c.stateFlags = int32_t(flags);
        c.curHP = uint16_t(hp);
        c.maxHP = uint16_t(max_hp);
        c.currentVn = energy;
        c.maxVn = max_energy;
        c.attributes->effectFlags = saver ? 0x200 : 0;
        target.coreFlags = 0;
        target.statusFlags2 = status;
        enemy->flags = 0;
        g_FieldMoveLock = lock;
        g_ActorEffectFlag100Timer = 0;
        g_BattleScanPanel = BattleScanPanel{};
        // Seeded last, directly before the call, so the engine's first draw is the first number of
        // this seed.
        Lumo_Srand(seed);
        if (is_power) {
            Battle_ApplySpellEffect(n, enemy);
        } else {
            Battle_ApplyDamage(n);
        }
        // The closing random number shows how many draws the call used: one draw too many or too
        // few shifts it even when the rest agrees.
        std::snprintf(line, sizeof line, "%u %d %d %u %d %u %u %d %d", uint32_t(c.stateFlags), c.curHP, c.currentVn,
                      target.coreFlags, (enemy->flags & 0x1000) ? 1 : 0, g_BattleScanPanel.state, g_FieldMoveLock,
                      g_ActorEffectFlag100Timer, Lumo_Rand());
        engine.push_back(line);
    }
    (void)player;
    const std::vector<std::string> model = testcmd::AskModelLines("tests/battle_actions/powers_model.py", queries);
    // The loop below indexes both lists by the model's size, so a short or long answer must stop
    // the test here.
    ASSERT_EQ(model.size(), engine.size());
    int shown = 0;
    // Stops after five mismatches, as one wrong rule could otherwise print thousands of cases.
    for (size_t i = 0; i < model.size() && shown < 5; ++i) {
        if (model[i] == engine[i]) continue;
        ADD_FAILURE() << queries[i] << "\n  model:  " << model[i] << "\n  engine: " << engine[i];
        ++shown;
    }
}

}  // namespace
