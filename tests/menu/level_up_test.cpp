// The EXP review and the level-up result on the real widget framework,
// frame by frame against an independent model of the screens
// (level_up_model.py), plus the cases that show each rule alone.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "battle/battle_commands.h"
#include "command_fixture.h"
#include "cue_table.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "fakes/menu_screen_fixture.h"
#include "fakes/mods_fake.h"
#include "fakes/save_screen_probe.h"
#include "ilka/stats.h"
#include "../long_runs.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/widget.h"

namespace leveluptest {
namespace {

using menuscreen::Panel;

constexpr int32_t kExpRows = 99;
int32_t ExpOf(int32_t level) { return 100 * level + 7; }
int32_t Threshold(int32_t c, int32_t i) { return 30 * i + c; }
int32_t HpOf(int32_t level) { return 100 + 13 * level; }

void Put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
void Put16(uint8_t* p, int32_t v) {
    const uint16_t h = static_cast<uint16_t>(v);
    std::memcpy(p, &h, 2);
}

// The tables the model names: EXP, growth thresholds, level rows and the
// powers' unlock levels.
void InstallPack() {
    std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
    auto* base = reinterpret_cast<uint8_t*>(&g_ResidentDataPack);
    savescreen::PutTextArea(base + savescreen::kPackTextArea);
    const int32_t exp = savescreen::PutPackTables(kExpRows);
    int32_t dir[12];
    std::memcpy(dir, &g_ResidentDataPack.directory, sizeof dir);
    for (int32_t l = 0; l < kExpRows; ++l) Put32(base + exp + 4 * l, ExpOf(l));
    for (int32_t c = 0; c < kIlkaStatCategories; ++c)
        for (int32_t i = 0; i < 128; ++i) Put32(base + dir[4] + 4 * (128 * c + i), Threshold(c, i));
    for (int32_t l = 0; l < 99; ++l) Put16(base + dir[5] + 24 * l, HpOf(l));
    for (int32_t n = 0; n < 20; ++n) {
        Put16(base + dir[8] + 4 * n, 2 + 3 * n);
        Put16(base + dir[8] + 4 * n + 2, 10);
    }
    ResidentPack_Validate();
}

std::vector<int32_t> Ints(const std::string& s) {
    std::vector<int32_t> v;
    std::istringstream in(s);
    for (std::string w; std::getline(in, w, ',');) v.push_back(std::stoi(w));
    return v;
}

std::string Join(const int32_t* v, int32_t from, int32_t to) {
    std::string s;
    for (int32_t i = from; i < to; ++i) s += (i > from ? "," : "") + std::to_string(v[i]);
    return s;
}

class LevelUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        menuscreen::LayPanels({8, 8, 1, 6, 6, 80, 16, 0});
        MenuInput_InitQueue();
        InstallPack();
        world_.Listen(cues_);
        g_MenuCommandResult = 0;
        Menu_SetBattleEquipMode(0);
        std::memcpy(scale_, g_StatScaleBase, sizeof scale_);
        std::memset(g_StatScaleBase, 0, sizeof g_StatScaleBase);
        Menu_InitStateTables();
        arena_.Reset();
    }
    void TearDown() override {
        std::memcpy(g_StatScaleBase, scale_, sizeof scale_);
        g_MenuCommandResult = 0;
    }

    IlkaSaveState& Record() { return g_SaveRuntimeState.player.ilka; }

    // A player at `level` with `exp`, these stat words and no equipment.
    void SetPlayer(int32_t level, int32_t exp, const std::vector<int32_t>& stats, int32_t points, int32_t pool,
                   uint32_t spells) {
        IlkaSaveState& r = Record();
        r.level = static_cast<uint8_t>(level);
        r.total_exp = static_cast<uint32_t>(exp);
        for (int32_t i = 0; i < kIlkaStatCategories; ++i) r.stats.levels[i] = static_cast<uint16_t>(stats[size_t(i)]);
        r.bonus_points = static_cast<uint32_t>(points);
        r.vn_bonus_pool = static_cast<uint16_t>(pool);
        r.vorlane_spell_flags = spells;
        r.equipped_weapon_slot = -1;
        r.equipped_armor_slot = -1;
        r.max_hp = static_cast<uint16_t>(HpOf(Ilka_StatBinarySearch(stats[0], Ilka_GetStatGrowthTable(0))));
    }

    // One frame: the confirm (when due) to the screen's handler, then the
    // open screen draws. False when no screen is open any more.
    bool Frame(bool confirm) {
        if (confirm) {
            if (MenuWidgetNode* p = Panel(kMenuExpReviewPanel)) {
                p->update(p, kMenuEventConfirm);
            } else if (MenuWidgetNode* q = Panel(kMenuLevelUpResultPanel)) {
                q->update(q, kMenuEventConfirm);
            }
        }
        arena_.Reset();
        if (MenuWidgetNode* p = Panel(kMenuExpReviewPanel)) {
            p->draw(p);
            return true;
        }
        if (MenuWidgetNode* q = Panel(kMenuLevelUpResultPanel)) {
            q->draw(q);
            return true;
        }
        return false;
    }

    std::string State() const {
        const char* screen = Panel(kMenuExpReviewPanel) != nullptr ? "review" : "result";
        std::ostringstream o;
        o << "frame " << screen << ' ' << g_MenuPendingTotalExp << ' ' << (Panel(kMenuLevelUpBannerPanel) != nullptr)
          << ' ' << g_MenuLevelDisplayValue << ' ' << g_MenuHpMaxDisplayValue << ' ' << g_BonusPointDisplayValue << ' '
          << g_BonusPointBarAnimProgress << ' ' << g_MenuBonusPointBarAnimActive << ' '
          << Join(g_MenuStatBarWidths, 1, 7) << ' ' << Join(g_MenuStatBarSettleTimers, 1, 7) << ' '
          << g_SaveRuntimeState.player.ilka.vorlane_spell_flags;
        return o.str();
    }

    CueTable cues_;
    savescreen::DrawArena arena_;
    fakes::ModsScript mods_;
    int32_t scale_[kIlkaStatCategories]{};
    menuscreen::MenuWorld world_;
};

// Every frame of random grants (EXP over up to five levels, bonus points,
// HP targets, confirms on random frames) equals the model's, and so does the
// record written at the end.
TEST_F(LevelUpTest, CountUpMatchesTheModelFrameByFrame) {
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/menu/level_up_model.py", &model));
    const int32_t cases = vntest::LongRunCases(40, 2000);
    const testcmd::Outcome o =
        testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " 91 " + std::to_string(cases));
    ASSERT_TRUE(testcmd::Succeeded(o)) << o.output;
    std::istringstream lines(o.output);
    std::string line;
    int32_t seen = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.rfind("case ", 0), 0u) << line;
        std::istringstream w(line.substr(5));
        int32_t level, exp, gain, bonus, pool, points, maxHp;
        uint32_t spells;
        std::string stats, confirms;
        w >> level >> exp >> gain >> bonus >> pool >> points >> maxHp >> spells >> stats >> confirms;
        const std::vector<int32_t> statWords = Ints(stats);
        const std::vector<int32_t> confirmList = Ints(confirms);
        const std::set<int32_t> due(confirmList.begin(), confirmList.end());
        MenuWidget_InitPool();
        g_MenuCommandResult = 0;
        Menu_InitStateTables();
        SetPlayer(level, exp, statWords, points, pool, spells);
        ASSERT_EQ(Record().max_hp, maxHp) << line;
        Ilka_SetTotalExp(gain, bonus, nullptr);
        for (int32_t f = 0;; ++f) {
            ASSERT_LT(f, 800) << line;
            if (!Frame(due.count(f) != 0)) break;
            std::string expected;
            ASSERT_TRUE(std::getline(lines, expected)) << line;
            ASSERT_EQ(State(), expected) << line << " at frame " << f;
        }
        std::string record;
        ASSERT_TRUE(std::getline(lines, record));
        const IlkaSaveState& r = Record();
        int32_t words[kIlkaStatCategories];
        for (int32_t i = 0; i < kIlkaStatCategories; ++i) words[i] = r.stats.levels[i];
        std::ostringstream got;
        got << "record " << r.total_exp << ' ' << int32_t{r.level} << ' ' << r.max_hp << ' ' << r.bonus_points << ' '
            << r.vn_bonus_pool << ' ' << Join(words, 0, kIlkaStatCategories) << ' ' << g_MenuCommandResult;
        ASSERT_EQ(got.str(), record) << line;
        ++seen;
    }
    EXPECT_EQ(seen, cases);
}

// 300 EXP count for 300 frames; one confirm jumps to the total and a second
// goes on (no level passed: straight to the result "done").
TEST_F(LevelUpTest, ConfirmJumpsThenGoesOn) {
    SetPlayer(3, ExpOf(3), {0, 0, 0, 0, 0, 0, 0}, 0, 0, 0);
    Record().total_exp = static_cast<uint32_t>(ExpOf(3));
    Ilka_SetTotalExp(90, 0, nullptr);
    for (int32_t f = 0; f < 50; ++f) ASSERT_TRUE(Frame(false));
    EXPECT_EQ(g_MenuPendingTotalExp, ExpOf(3) + 50);
    ASSERT_TRUE(Frame(true));
    EXPECT_EQ(g_MenuPendingTotalExp, ExpOf(3) + 90);
    EXPECT_EQ(Record().total_exp, uint32_t(ExpOf(3) + 90));
    EXPECT_NE(Panel(kMenuExpReviewPanel), nullptr);
    EXPECT_FALSE(Frame(true));
    EXPECT_EQ(g_MenuCommandResult, 1000);
}

// With items found, the review goes on to the found-items screen instead
// of ending.
TEST_F(LevelUpTest, FoundItemsFollowTheReview) {
    SetPlayer(3, ExpOf(3), {0, 0, 0, 0, 0, 0, 0}, 0, 0, 0);
    BattleRewardSlot rewards[3]{};
    rewards[0].id = 14;
    rewards[1].id = 15;
    Ilka_SetTotalExp(20, 0, rewards);
    ASSERT_TRUE(Frame(true));
    EXPECT_FALSE(Frame(true));
    EXPECT_NE(Panel(12), nullptr);
    EXPECT_EQ(g_MenuCommandResult, 0);
}

// Two levels passed: the banner shows twice, each time for 60 frames.
TEST_F(LevelUpTest, BannerShowsSixtyFramesAtEachLevel) {
    SetPlayer(3, ExpOf(3), {0, 0, 0, 0, 0, 0, 0}, 0, 0, 0);
    Ilka_SetTotalExp(260, 0, nullptr);
    std::vector<int32_t> openFrames;
    for (int32_t f = 0; f < 300; ++f) {
        ASSERT_TRUE(Frame(false));
        if (Panel(kMenuLevelUpBannerPanel) != nullptr) openFrames.push_back(f);
    }
    ASSERT_EQ(openFrames.size(), 120u);
    EXPECT_EQ(openFrames.front(), 99);   // EXP reaches level 4 on the 100th frame
    EXPECT_EQ(openFrames[60], 199);
}

// The script's result panel with 0 points and no level gain shows fixed
// values and stops the tally at once; 250 points count up one a frame.
TEST_F(LevelUpTest, ScriptResultPanel) {
    SetPlayer(5, ExpOf(5), {40, 50, 60, 70, 80, 90, 100}, 120, 0, 0);
    Menu_InitBonusPointAllocState(0);
    ASSERT_NE(Panel(kMenuLevelUpResultPanel), nullptr);
    EXPECT_EQ(Panel(kMenuLevelUpResultPanel)->y, 30 + 32);
    ASSERT_TRUE(Frame(false));
    EXPECT_EQ(g_BonusPointDisplayValue, 120);
    for (int32_t f = 0; f < 63; ++f) ASSERT_TRUE(Frame(false));
    EXPECT_EQ(g_MenuBonusPointBarAnimActive, 0);

    MenuWidget_InitPool();
    Menu_InitBonusPointAllocState(250);
    for (int32_t f = 0; f < 100; ++f) ASSERT_TRUE(Frame(false));
    EXPECT_EQ(g_BonusPointDisplayValue, 220);
    ASSERT_TRUE(Frame(true));  // finishes the count
    EXPECT_EQ(g_BonusPointDisplayValue, 370);
    ASSERT_TRUE(Frame(false));
    EXPECT_FALSE(Frame(true));
    EXPECT_EQ(Record().bonus_points, 370u);
    EXPECT_EQ(Record().stats.levels[3], 70);
}

// The script's points never take the target past the 99999 the record and
// its display hold.
TEST_F(LevelUpTest, ScriptPointsStopAtTheTop) {
    SetPlayer(5, ExpOf(5), {0, 0, 0, 0, 0, 0, 0}, 99900, 0, 0);
    Menu_InitBonusPointAllocState(250);
    EXPECT_EQ(g_MenuBonusPointDisplayTarget, 99999);
}

// Confirming while the level still counts learns every skipped level's power
// and stops at the first level that shows one.
TEST_F(LevelUpTest, ConfirmStopsAtALevelThatLearnsAPower) {
    SetPlayer(0, ExpOf(0), {0, 0, 0, 0, 0, 0, 0}, 0, 0, 0);
    Ilka_SetTotalExp(ExpOf(6) - ExpOf(0), 0, nullptr);
    ASSERT_TRUE(Frame(true));  // jump
    ASSERT_TRUE(Frame(true));  // the result panel
    ASSERT_NE(Panel(kMenuLevelUpResultPanel), nullptr);
    ASSERT_TRUE(Frame(true));  // finish: stops at level 2 (power 0)
    EXPECT_EQ(g_MenuLevelDisplayValue, 2);
    EXPECT_EQ(Record().vorlane_spell_flags, 1u);
    ASSERT_TRUE(Frame(true));  // on to level 5 (power 1)
    EXPECT_EQ(g_MenuLevelDisplayValue, 5);
    EXPECT_EQ(Record().vorlane_spell_flags, 3u);
}

// A stat that crosses a level fills to 48 first, then takes its new width
// after two frames.
TEST_F(LevelUpTest, CrossedLevelBarSettles) {
    SetPlayer(5, ExpOf(5), {0, 25, 0, 0, 0, 0, 0}, 0, 0, 0);
    Menu_InitBonusPointAllocState(0);
    g_MenuBonusStatWorkspace.multipliers[1] = 10;  // 25 -> 35 crosses 31
    g_MenuStatBarWidths[1] = 40;
    g_BonusPointBarAnimProgress = 128;
    g_MenuBonusPointBarAnimActive = 1;
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (int32_t f = 0; f < 3; ++f) {
        ASSERT_TRUE(Frame(false));
        seen.push_back({g_MenuStatBarWidths[1], g_MenuStatBarSettleTimers[1]});
    }
    const int32_t width = (35 - 31) * 49 / 30;
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{48, 4}, {48, 2}, {width, 0}}));
}

}  // namespace
}  // namespace leveluptest
