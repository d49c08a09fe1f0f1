// The command cycle against an independent model of its rules
// (command_cycle_model.py): random battles (weapons of 1 to 15 shots, 1 to 3
// command slots, every targeting mode, 0 to 7 targets) are driven frame by
// frame with random button presses, menu results, target choices and open
// question widgets; after every frame the queue, the cycle's counters, the
// commit's effects, the cues and the calls into the neighbouring parts must be
// the model's. The random numbers both draw come from the console generator
// with the same seed. VN_LONG_RUNS sets the number of battles.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "../long_runs.h"
#include "cycle_fixture.h"
#include "libetc/libetc.h"

namespace {

using cycletest::CycleFixture;

constexpr int kFrameLimit = 60;

// The calls into the neighbouring parts the comparison follows.
bool Followed(const std::string& call) {
    static const char* const kFollowed[] = {
        "Battle_CycleTarget(",      "Battle_MarkActiveEntities(", "Battle_InitFadeVars", "BattleCmd_UndoPending",
        "Battle_DispatchEntityEffect", "Battle_SyncEnemyAttributes", "Battle_CopyPadStateToRecord",
        "Battle_SetupEnemyAnims",   "MenuWidget_InitPool",        "Render_BeginSceneLoad",
        "BattleCmd_ResetTableCursor", "Inv_OpenIlkaItemList(",
    };
    for (const char* f : kFollowed) {
        const std::string name = f;
        if (name.back() == '(' ? call.rfind(name, 0) == 0 : call == name) return true;
    }
    return false;
}

class CycleModelTest : public CycleFixture {
protected:
    // A queue entry's actor as the model names it: its place in the target
    // list, -2 the player, -1 none.
    int ActorId(const FieldActor* actor) const {
        if (actor == nullptr) return -1;
        if (actor == player_) return -2;
        for (int i = 0; i < g_BattleTargetCount; ++i)
            if (g_BattleTargetList[i].actor == actor) return i;
        return -99;
    }

    std::string StateLine(int32_t ret) {
        std::string q;
        for (int i = 0; i < kBattleQueueEntries; ++i) {
            const BattleInitSlot& e = g_BattleActionQueue[i];
            if (!e.actor && !e.command && !e.actionGeneration) continue;
            if (!q.empty()) q += ',';
            q += std::to_string(i) + ":" + std::to_string(ActorId(e.actor)) + ":" + std::to_string(e.command) + ":" +
                 std::to_string(e.actionGeneration);
        }
        std::string cues;
        for (int32_t c : played_) cues += (cues.empty() ? "" : ",") + std::to_string(c);
        std::string calls;
        for (const std::string& c : fakes::CallLog()) {
            if (c.rfind("W battle action queue full", 0) == 0) warned_ = true;
            if (Followed(c)) calls += (calls.empty() ? "" : ";") + c;
        }
        char head[400];
        std::snprintf(head, sizeof head,
                      "ret=%d cnt=%d idx=%d slot=%d shots=%d menu=%d tgt=%d cyc=%d pend=%d cancel=%d step=%d idle=%d "
                      "atb=%d fresh=%d frozen=%d latch=%d warned=%d ",
                      ret, g_BattleActionQueueCount, g_BattleActionIndex, g_BattleActiveTurnSlot, g_BattleRemainingActions,
                      g_BattleItemMenuState, g_BattleTargetIndex, g_BattleTargetCycleMode, g_BattlePendingCommand,
                      g_BattleSlotCancelPending, g_IlkaActionStep, core_.actionMode12, core_.atb,
                      (core_.stateFlags & COMBATANT_FRESH_ACTION) != 0,
                      (g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN) != 0, g_BattleGaugeCapLatch, warned_);
        return std::string(head) + "q=" + q + " cues=" + cues + " calls=" + calls;
    }

    bool warned_ = false;
};

uint32_t Pick(std::mt19937& rng, uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }

uint32_t RandomPress(std::mt19937& rng) {
    static const uint32_t kPresses[] = {0x200, 0x200, 0x200, 0x200, 0x200, 0x200, 0x200, 0x400, 0x400, 0x400,
                                        0x2000, 0x2000, 0x80, 0x80, 0x80, 0, 0, 0};
    const uint32_t n = sizeof kPresses / sizeof kPresses[0];
    if (Pick(rng, 10) == 0) {
        // Several at once.
        const uint32_t bits[] = {0x200, 0x400, 0x2000, 0x80};
        uint32_t p = 0;
        for (uint32_t b : bits)
            if (Pick(rng, 2)) p |= b;
        return p;
    }
    return kPresses[Pick(rng, n)];
}

int16_t RandomMenuResult(std::mt19937& rng) {
    switch (Pick(rng, 20)) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: return 0;
    case 8: case 9: return -1;
    case 10: case 11: case 12: return int16_t(3 + Pick(rng, 384));                // an item
    case 13: return int16_t(387 + Pick(rng, 19));                                  // a power
    case 14: { static const int16_t t[] = {393, 394, 395, 397}; return t[Pick(rng, 4)]; }
    case 15: return 406;
    case 16: return 407;
    case 17: return 408;
    case 18: return int16_t(409 + Pick(rng, 100));
    default: { static const int16_t other[] = {1, 2, 1000, -2}; return other[Pick(rng, 4)]; }
    }
}

TEST_F(CycleModelTest, CommandCyclesMatchTheModelFrameByFrame) {
    const int battles = vntest::LongRunCases(2000, 10000);
    std::mt19937 rng(51);
    std::vector<std::string> queries;
    std::vector<std::string> engine;
    std::vector<size_t> frame_query;   // the query line of each engine line
    std::vector<size_t> battle_query;  // the battle line of each engine line
    int commits = 0, overflows = 0;
    for (int b = 0; b < battles; ++b) {
        // One battle in twenty confirms a wide burst weapon's targets straight
        // away, so that the queue's bound is reached.
        const bool greedy = Pick(rng, 20) == 0;
        const uint32_t actions = greedy || Pick(rng, 5) == 0 ? 11 + Pick(rng, 5) : 1 + Pick(rng, 10);
        const uint32_t slots = greedy ? 3 : 1 + Pick(rng, 3);
        const uint32_t mode = greedy ? 1 : Pick(rng, 4);
        const int kind = Pick(rng, 5) == 0 ? 8 : int(Pick(rng, 8));
        const int targets = greedy ? 1 + int(Pick(rng, 7)) : int(Pick(rng, 8));
        const int8_t menu = Pick(rng, 4) == 0 ? 1 : 0;
        static const uint8_t kActions[] = {2, 3, 4, 5, 13, 14};
        const uint8_t player_action = kActions[Pick(rng, 6)];
        const uint32_t seed = rng();

        Save_ResetGlobalFlags();
        ClearCycleState();
        Weapon(actions, slots, mode, kind);
        AddEnemies(targets);
        std::vector<int> order(targets);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        for (int i = 0; i < targets; ++i) g_BattleTargetList[i].actor = Enemy(order[i]);
        g_BattleTargetCount = targets;
        core_.stateFlags = 0;
        core_.atb = kBattleGaugeFull;
        core_.actionMode12 = cycletest::kIdleAction;
        player_->mode = player_action;
        g_GameStateBlock.flags = GSB_BATTLE;
        g_BattleGaugeCapLatch = 1;
        g_IlkaActionStep = 5;
        g_BattleItemMenuState = menu;
        Lumo_Srand(seed);
        Battle_Init();
        warned_ = false;
        queries.push_back("battle " + std::to_string(seed) + " " + std::to_string(actions) + " " +
                          std::to_string(slots) + " " + std::to_string(mode) + " " + std::to_string(kind) + " " +
                          std::to_string(targets) + " " + std::to_string(menu) + " " + std::to_string(player_action));
        const size_t battle_line = queries.size() - 1;

        for (int f = 0; f < kFrameLimit; ++f) {
            // Back with nothing queued and cancel on the last slot end the
            // cycle at once: kept rarer so that cycles grow long.
            uint32_t pressed = greedy ? 0x200 : RandomPress(rng);
            if ((pressed & 0x400) && g_BattleActionQueueCount == 0 && Pick(rng, 5) != 0) pressed &= ~0x400u;
            if ((pressed & 0x2000) && g_BattleActiveTurnSlot == 1 && Pick(rng, 3) != 0) pressed &= ~0x2000u;
            const int16_t result = RandomMenuResult(rng);
            cycle_index_ = targets > 0 ? int32_t(Pick(rng, uint32_t(targets))) : 0;
            widget_open_ = Pick(rng, 10) == 0;
            queries.push_back("frame " + std::to_string(pressed) + " " + std::to_string(result) + " " +
                              std::to_string(cycle_index_) + " " + std::to_string(widget_open_));
            fakes::ClearLog();
            played_.clear();
            const int32_t ret = Frame(pressed, result);
            engine.push_back(StateLine(ret));
            frame_query.push_back(queries.size() - 1);
            battle_query.push_back(battle_line);
            if (ret == BATTLE_MODE_RUNNING) {
                commits += core_.atb == 0;
                break;
            }
        }
        overflows += warned_;
        queries.push_back("end");
    }

    const std::vector<std::string> model = cycletest::AskModel(queries, engine.size());
    ASSERT_EQ(model.size(), engine.size());
    int mismatches = 0;
    for (size_t i = 0; i < engine.size(); ++i) {
        if (engine[i] == model[i]) continue;
        if (++mismatches > 3) continue;
        std::string inputs;
        for (size_t q = battle_query[i]; q <= frame_query[i]; ++q) inputs += "\n    " + queries[q];
        ADD_FAILURE() << "frame " << i << " differs; inputs:" << inputs << "\n  engine: " << engine[i]
                      << "\n  model:  " << model[i];
    }
    EXPECT_EQ(mismatches, 0) << "of " << engine.size() << " frames in " << battles << " battles";
    std::printf("%zu frames in %d battles: %d committed, %d filled the queue\n", engine.size(), battles, commits,
                overflows);
    // The run reached what it is meant to compare.
    auto frames_with = [&](const char* what) {
        return std::count_if(engine.begin(), engine.end(),
                             [&](const std::string& line) { return line.find(what) != std::string::npos; });
    };
    EXPECT_GT(commits, battles / 4);
    EXPECT_GT(overflows, 0);
    EXPECT_GT(frames_with("menu=2"), 0);
    EXPECT_GT(frames_with("BattleCmd_UndoPending"), 0);
    EXPECT_GT(frames_with("MenuWidget_InitPool"), 0);
    EXPECT_GT(frames_with(":406:"), 0);
}

}  // namespace
