// The top menu, its status panels and the configuration screens on the real
// widget framework: screens open by their own calls, events go to the
// handlers the panels carry, cues and the sound driver's playback mode are
// read off the driver's queue, and hooks are answered by a scripted mod.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <sstream>
#include <string>
#include <cstring>
#include <memory>
#include <vector>

#include "../draw/packet_decode.h"
#include "battle/battle.h"
#include "battle/battle_commands.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "command_fixture.h"
#include "cue_table.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/window.h"
#include "fakes/mods_fake.h"
#include "fakes/menu_screen_fixture.h"
#include "fakes/save_screen_probe.h"
#include "field/pad_map.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/widget.h"
#include "orka/orka.h"
#include "orka/orka_internal.h"
#include "render/display_offset.h"
#include "save/save.h"

namespace topmenutest {
namespace {

// These offsets come from the save screen helpers, which also write the pack's texts and tables,
// so InstallPack and the sprite decoding below agree with them on the layout.
constexpr int32_t kTextArea = savescreen::kPackTextArea;
constexpr int32_t kExpRows = 99;
constexpr int32_t kGlyphClutBase = savescreen::kPackGlyphClutBase;

// Gives each level its own total, so reading the wrong table row changes the result: level 51
// needs 5107 and level 52 needs 5207.
int32_t ExpOf(int32_t level) { return 100 * level + 7; }

// Copies the bytes instead of writing through an int32_t pointer, so the target needs no alignment
// and no aliasing rule is broken.
void Put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }

// A resident pack with distinct glyphs (a sprite's clut names its index), an
// empty text area and a 99-row level EXP table.
void InstallPack() {
    // Clearing has to come first, since it would wipe any text or table written before it.
    // Validation runs last, on the finished pack.
    std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
    auto* base = reinterpret_cast<uint8_t*>(&g_ResidentDataPack);
    uint8_t* t = base + kTextArea;
    savescreen::PutTextArea(t);  // system texts 0-127
    // The return value is used as the byte offset of the EXP table from the start of the pack. The
    // loop below then fills rows 0 to 98, so the last row holds 9807.
    const int32_t exp = savescreen::PutPackTables(kExpRows);
    for (int l = 0; l < kExpRows; ++l) Put32(base + exp + 4 * l, ExpOf(l));
    ResidentPack_Validate();
}

// The driver's queue: cues and playback-mode messages.
using menuscreen::Driver;
using menuscreen::List;
using menuscreen::Panel;
using menuscreen::Press;

// The rows of every stored mask in both modes, from the Python model of the
// rule (key: mode * 512 + mask).
std::map<int32_t, std::vector<int32_t>> ModelRows() {
    // Stays empty when the model script can't be found or run. The caller notices by checking the
    // number of entries, so a missing model fails the test instead of passing with nothing
    // compared.
    std::map<int32_t, std::vector<int32_t>> rows;
    std::string model;
    if (!testcmd::SourceTool("tests/menu/menu_mask_model.py", &model)) return rows;
    const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model));
    if (!testcmd::Succeeded(o)) return rows;
    std::istringstream lines(o.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        int32_t mode = 0, mask = 0;
        char colon = 0;
        words >> mode >> mask >> colon;
        // Indexing creates the entry even when no action follows the colon, so a mask without rows
        // still counts as one the model covered. Mode 1 with mask 3 gets key 515.
        std::vector<int32_t>& r = rows[mode * 512 + mask];
        for (int32_t a; words >> a;) r.push_back(a);
    }
    return rows;
}

// One question put to the mod about a row icon. The defaulted comparison lets a test check a whole
// list of them, order included, in one expectation.
struct IconAsk {
    int32_t row, action, sprite;
    bool operator==(const IconAsk&) const = default;
};

class TopMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared layout is laid first, and the top, configuration and colour panels get their
        // own grids afterwards, so their values stand whatever the shared call wrote.
        menuscreen::LayPanels({8, 8, 1, 2, 2, 80, 16, 0});
        g_MenuWidgetGridDescriptors[kMenuTopPanel] = {8, 8, 1, 12, 12, 80, 16, 0};
        g_MenuWidgetGridDescriptors[kMenuConfigPanel] = {8, 8, 1, 6, 6, 80, 16, 0};
        // The channels leave up and down to their panel's handler.
        g_MenuWidgetGridDescriptors[kMenuColourPanel] = {8, 8, 3, 1, 1, 32, 16, kMenuLayoutPassUp | kMenuLayoutPassDown};
        MenuInput_InitQueue();
        // The pack must be in place before a test opens a menu or asks for EXP, because glyphs,
        // texts and the level table are read from it.
        InstallPack();
        world_.Listen(cues_);
        g_MenuCommandResult = 0;
        g_BattleActionQueueCount = 0;
        g_BattleCmdStackTop = 0;
        // Mode 0 is the field and 1 is battle. The range of 0 on the next line is stored as 511,
        // so a test starts in the field with all nine feature bits set.
        Menu_SetBattleEquipMode(0);
        Menu_ClampRange(0);
        g_MenuItemUseMode = 0;
        g_MenuLayoutLocked = 0;
        // Blend colour and base Y belong to the drawing code and outlive the fixture. They are
        // saved here, before a test can change them, and put back by TearDown.
        savedColour_ = Draw_GetBlendColor();
        savedBaseY_ = Draw_GetBaseY();
        // The lambda holds a pointer to this fixture. That works because mods_ is a member of it,
        // so both have the same lifetime.
        mods_.other = [this](int32_t hook, void* payload) { return Answer(hook, payload); };
        ResetArena();
    }
    void TearDown() override {
        Draw_BlendColor(savedColour_);
        Draw_SetBaseY(0, savedBaseY_);
        Menu_SetBattleEquipMode(0);
        g_BattleActionQueueCount = 0;
        g_BattleCmdStackTop = 0;
        g_MenuCommandResult = 0;
    }

    // The scripted mod: hook 18 and 30 answers and a row count for hook 17.
    int Answer(int32_t hook, void* payload) {
        // Each question is logged before it is answered, so tests can see which action was asked
        // for even when the answer is 0. A non-zero answer means the mod took the action.
        if (hook == VN_HOOK_MAIN_MENU_ACTION) {
            const auto* p = static_cast<VnHookMenuAction*>(payload);
            actionsAsked_.push_back(p->action);
            actionLists_.push_back(p->list);
            return actionAnswer_;
        }
        if (hook == VN_HOOK_MAIN_MENU_ICON) {
            auto* p = static_cast<VnHookMainMenuIcon*>(payload);
            // The row is logged before iconSprite_ may change it, so iconsAsked_ holds the sprite
            // the game proposed and not the one the mod left.
            iconsAsked_.push_back({p->row, p->action, p->sprite});
            if (iconSprite_) return iconSprite_(*p);
            return 0;
        }
        if (hook == VN_HOOK_TEXT_LOOKUP) {
            const auto* p = static_cast<VnHookTextLookup*>(payload);
            // Only lookups in table 4 are logged, as these are the system texts the panel tests
            // count. The answer is 0 either way, so the mod supplies no text of its own.
            if (p->table == 4) systemTexts_.push_back(static_cast<int32_t>(p->index));
            return 0;
        }
        if (hook == VN_HOOK_LIST_ROWS) {
            auto* p = static_cast<VnHookListRows*>(payload);
            // The request may come without a node, so that is checked before its list is compared.
            // With the default raiseBy_ of 0 no list grows, and the hook falls through to the
            // final 0.
            if (p->node != nullptr && p->node->selected_base == raiseList_ && raiseBy_ != 0) {
                *p->count += raiseBy_;
                return 1;
            }
        }
        return 0;
    }

    void ResetArena() {
        draw_.Reset();
    }
    std::vector<packets::Packet> Draw() {
        // Starting from an empty arena keeps packets of an earlier frame out of the result, so
        // sprite counts refer to a single frame. Drawing also triggers the icon and text hooks,
        // which add to their logs.
        ResetArena();
        MenuWidget_UpdateAndDraw();
        return packets::Built(draw_.entry);
    }
    // The glyph indices of the sprites drawn, in order.
    static std::vector<int> Sprites(const std::vector<packets::Packet>& all) {
        std::vector<int> out;
        // InstallPack gives each glyph a clut of base plus index, so subtracting the base turns a
        // drawn sprite back into its glyph number.
        for (const auto& p : packets::OfKind(all, packets::Kind::kSprite)) out.push_back(p.clut - kGlyphClutBase);
        return out;
    }
    // Channel 0 is the lowest byte: for 0x606062 it gives 0x62, and channels 1 and 2 give 0x60.
    static int32_t Channel(uint32_t colour, int32_t c) { return static_cast<int32_t>(colour >> (8 * c) & 0xFF); }

    // Opens the top menu with `mask` and puts its cursor on `cell`.
    MenuWidgetNode* OpenTop(int32_t mask, int32_t cell = 0) {
        // Emptying the pool drops a menu left open by an earlier call. Without this, the create
        // call would hand back that open menu, with rows built for the old mask.
        MenuWidget_InitPool();
        g_OrkaMessageQueueCount = 0;
        Menu_ClampRange(mask);
        MenuWidgetNode* panel = Menu_CreateInventoryTabView();
        MenuWidgetNode* list = List(kMenuTopPanel);
        // The cursor is placed directly, so no movement cues are produced on the way. If the list
        // is missing this is skipped, and the caller's own checks report it.
        if (list != nullptr) list->cursor_y = cell;
        return panel;
    }
    // Opens the configuration screen from the top menu.
    void OpenConfiguration() {
        OpenTop(0x1FF, 4);  // field row 4 is action 5
        Press(kMenuPadConfirm);
        // A failing ASSERT returns from the function it stands in, so this helper has to return
        // void.
        ASSERT_NE(List(kMenuConfigPanel), nullptr);
    }
    // Needs the configuration panel to be open already, because its list is used without a null
    // check.
    void ConfirmConfigRow(int32_t row) {
        List(kMenuConfigPanel)->cursor_y = row;
        Press(kMenuPadConfirm);
    }

    fakes::ModsScript mods_;
    CueTable cues_;
    // 0 lets the game run the action itself; any other value claims it for the mod.
    int actionAnswer_ = 0;
    std::vector<int32_t> actionsAsked_;
    // These pointers are only compared with the open list. They point to nodes of the widget pool
    // and are not owned here.
    std::vector<MenuWidgetNode*> actionLists_;
    std::vector<IconAsk> iconsAsked_;
    std::vector<int32_t> systemTexts_;  // system texts looked up, in order
    // When left empty, the icon hook is answered with 0 and the sprite stays as proposed.
    std::function<int(VnHookMainMenuIcon&)> iconSprite_;
    int32_t raiseList_ = -1;
    int32_t raiseBy_ = 0;

private:
    savescreen::DrawArena draw_;
    uint32_t savedColour_ = 0;
    int32_t savedBaseY_ = 0;
    menuscreen::MenuWorld world_;
};

// ---- The feature mask ----

TEST_F(TopMenuTest, ClampRangeKeepsNineBitsAndTurnsNothingIntoEverything) {
    struct Case {
        int32_t value, mask;
    };
    // 0x200 and 0x400 have none of the low nine bits, so they count as nothing and become 511.
    // 0x210 loses its high bit but still has 0x10 left, so it stays 0x10.
    for (const Case c : {Case{0, 511}, Case{0x200, 511}, Case{0x400, 511}, Case{-1, 0x1FF}, Case{0x3FF, 0x1FF},
                         Case{5, 5}, Case{0x210, 0x10}, Case{0x1EF, 0x1EF}}) {
        Menu_ClampRange(c.value);
        EXPECT_EQ(Menu_GetItemContextFlag(), c.mask) << c.value;
    }
}

// Every mask in both modes: the row count is the set bits the mode counts,
// each row confirms the action the model names, and rows a mod adds past them
// are action 9.
TEST_F(TopMenuTest, EveryMaskGivesItsRowsAndActionsInBothModes) {
    actionAnswer_ = 1;  // the mod takes every action, so no screen opens
    raiseList_ = kMenuTopPanel;
    raiseBy_ = 2;
    const std::map<int32_t, std::vector<int32_t>> model = ModelRows();
    // Two modes with 512 masks each make 1024 entries. This check also guards the at() lookups
    // below, which would throw for a missing key.
    ASSERT_EQ(model.size(), 1024u) << "the model gave no rows";
    for (int32_t battle = 0; battle <= 1; ++battle) {
        Menu_SetBattleEquipMode(battle);
        for (int32_t mask = 0; mask < 512; ++mask) {
            const std::vector<int32_t>& rows = model.at(battle * 512 + mask);
            const int32_t shown = static_cast<int32_t>(rows.size()) + raiseBy_;
            // Mask 0 is stored as 511 on the way in, so the model's entry for mask 0 has to match
            // the rows of the full mask.
            OpenTop(mask);
            MenuWidgetNode* list = List(kMenuTopPanel);
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->y_limit, shown) << "mask " << mask << " battle " << battle;
            // The log still holds the questions of the previous mask, so it is emptied before the
            // rows are confirmed one by one.
            actionsAsked_.clear();
            for (int32_t cell = 0; cell < shown; ++cell) {
                list->cursor_y = cell;
                g_OrkaMessageQueueCount = 0;
                // Calls the panel's handler directly instead of pressing a button, so the cell set
                // above is what gets confirmed. The driver's queue is emptied before each call
                // because a cue may be added to it.
                Menu_StepItemSelectScreen(Panel(kMenuTopPanel), kMenuEventConfirm);
            }
            std::vector<int32_t> expected = rows;
            // The two added rows come after the game's own and both report the mod action, so the
            // expected list is the model's rows followed by that action twice.
            expected.insert(expected.end(), static_cast<size_t>(raiseBy_), kMenuActionMod);
            ASSERT_EQ(actionsAsked_, expected) << "mask " << mask << " battle " << battle;
        }
    }
}

TEST_F(TopMenuTest, FieldWithAllActionsHasEightRowsAndRowFourIsConfiguration) {
    OpenTop(0x1FF, 4);
    EXPECT_EQ(List(kMenuTopPanel)->y_limit, 8);
    Press(kMenuPadConfirm);  // through the list to the panel's handler
    EXPECT_EQ(actionsAsked_, std::vector<int32_t>{kMenuActionConfiguration});
    EXPECT_EQ(actionLists_, std::vector<MenuWidgetNode*>{List(kMenuTopPanel)});
    EXPECT_NE(Panel(kMenuConfigPanel), nullptr);

    // The same full mask gives eight rows in the field but five in battle, because each mode
    // counts only some of the nine bits.
    Menu_SetBattleEquipMode(1);
    OpenTop(0x1FF);
    EXPECT_EQ(List(kMenuTopPanel)->y_limit, 5);
}

TEST_F(TopMenuTest, OpeningTwiceReturnsTheOpenMenuAndShowsTheStatusPanels) {
    MenuWidgetNode* first = OpenTop(0x1FF);
    ASSERT_NE(first, nullptr);
    // A second call while the menu is open must not build another set of panels; it returns the
    // existing node.
    EXPECT_EQ(Menu_CreateInventoryTabView(), first);
    for (int32_t id : {kMenuStatusPanel, kMenuBonusPointsPanel, kMenuStatsPanel}) EXPECT_NE(Panel(id), nullptr) << id;
    EXPECT_EQ(g_MenuBattleStatusOverlayActive, 1);
    EXPECT_EQ(g_MenuSelectionLocked, 0);
}

// ---- The mod's answer to an action ----

TEST_F(TopMenuTest, ModAnswerSkipsTheGameActionButTheCueStillPlays) {
    struct Case {
        int answer;
        bool opened;
    };
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        actionAnswer_ = c.answer;
        OpenTop(0x1FF, 4);
        // The confirm cue is expected for both answers, so it doesn't depend on who runs the
        // action.
        EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm}) << c.answer;
        EXPECT_EQ(Panel(kMenuConfigPanel) != nullptr, c.opened) << c.answer;
        // The status panels close only when the game runs the action.
        EXPECT_EQ(Panel(kMenuStatusPanel) == nullptr, c.opened) << c.answer;
    }
}

TEST_F(TopMenuTest, ModRowPlaysTheCueOnlyWhenAModTookIt) {
    raiseList_ = kMenuTopPanel;
    raiseBy_ = 1;
    for (int answer : {0, 1}) {
        actionAnswer_ = answer;
        OpenTop(0x3, 2);  // rows: 0, 1, then the mod's row
        const std::vector<int32_t> cues = Press(kMenuPadConfirm);
        EXPECT_EQ(actionsAsked_.back(), kMenuActionMod);
        // Unlike the game's own rows, this one has no action to fall back on. With answer 0
        // nothing happens and no cue is heard.
        EXPECT_EQ(cues, answer ? std::vector<int32_t>{kMenuCueConfirm} : std::vector<int32_t>{}) << answer;
        EXPECT_NE(Panel(kMenuStatusPanel), nullptr);
    }
}

TEST_F(TopMenuTest, EscapeOnlyWhenPossible) {
    Menu_SetBattleEquipMode(1);
    // In battle the five low bits give five rows, which puts escape on row 4.
    OpenTop(0x1F, 4);
    g_BattleActionQueueCount = 1;  // a queued action: no escape now
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueError});
    EXPECT_EQ(g_MenuCommandResult, 0);
    EXPECT_NE(Panel(kMenuStatusPanel), nullptr);

    g_BattleActionQueueCount = 0;
    // The refused attempt left the menu open with its cursor in place, so the same press can be
    // repeated once the queue is empty. The result goes from 0 to 409 only now.
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
    EXPECT_EQ(g_MenuCommandResult, 409);
}

TEST_F(TopMenuTest, CancelReturnsMinusOneAndEmptiesTheCommandStackOnlyOutsideBattle) {
    for (int32_t battle : {0, 1}) {
        Menu_SetBattleEquipMode(battle);
        // A non-zero depth makes the difference visible: leaving the menu in the field resets it
        // to 0, while in battle it must still be 2.
        g_BattleCmdStackTop = 2;
        g_MenuCommandResult = 0;
        OpenTop(0x1FF);
        EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kMenuCueCancel}) << battle;
        EXPECT_EQ(g_MenuCommandResult, -1) << battle;
        EXPECT_EQ(MenuWidget_HasActiveNodes(), 0) << battle;
        EXPECT_EQ(g_BattleCmdStackTop, battle ? 2 : 0) << battle;
    }
}

// ---- Row icons ----

TEST_F(TopMenuTest, IconsAreEightySixPlusTheActionAsTheModLeavesThem) {
    raiseList_ = kMenuTopPanel;
    raiseBy_ = 1;
    OpenTop(0x121);  // field rows: actions 0, 5, 8, then the mod's row
    // Exactly one frame is drawn before the log is compared, because each further frame asks for
    // the same icons again and would add to it.
    Draw();
    const std::vector<IconAsk> asked = {{0, 0, 86}, {1, 5, 91}, {2, 8, 94}, {3, 9, 95}};
    EXPECT_EQ(iconsAsked_, asked);
    std::vector<int> sprites = Sprites(Draw());
    // The lambda captures the vector by reference, so after sprites is assigned a new frame below,
    // the same lambda counts in that frame.
    auto count = [&](int s) { return std::count(sprites.begin(), sprites.end(), s); };
    for (int s : {86, 91, 94, 95}) EXPECT_EQ(count(s), 1) << s;

    // A mod replaces row 1's icon and hides the mod row's.
    iconSprite_ = [](VnHookMainMenuIcon& p) {
        if (p.action == 5) p.sprite = 120;
        if (p.action == 9) p.sprite = -1;
        // The answer is 1 for rows the lambda leaves alone too. Sprite 86 must still be drawn, so
        // claiming the hook without changing the sprite keeps the icon.
        return 1;
    };
    sprites = Sprites(Draw());
    EXPECT_EQ(count(91), 0);
    EXPECT_EQ(count(120), 1);
    EXPECT_EQ(count(95), 0);
    EXPECT_EQ(count(86), 1);
}

// ---- Status panel ----

TEST_F(TopMenuTest, ExpStillNeededStopsAtTheTopLevelAndPastIt) {
    IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    ilka.total_exp = 5;
    struct Case {
        int level, needed;
    };
    // The result is the next level's table row minus the EXP already earned: at level 50 that is
    // 5107 - 5 = 5102. Level 97 reads row 98, the last one. From 98 on there is no next row, and 0
    // is returned instead of reading past the table.
    for (const Case c : {Case{0, ExpOf(1) - 5}, Case{50, ExpOf(51) - 5}, Case{97, ExpOf(98) - 5}, Case{98, 0},
                         Case{99, 0}, Case{120, 0}, Case{255, 0}}) {
        ilka.level = static_cast<uint8_t>(c.level);
        EXPECT_EQ(Menu_ExpToNextLevel(), c.needed) << c.level;
    }
}

TEST_F(TopMenuTest, StatusPanelShowsLevelExpAndTheNoArmourText) {
    IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
    ilka.level = 9;
    ilka.total_exp = 5;
    ilka.equipped_weapon_slot = -1;
    // A slot of -1 means nothing is equipped. For the armour this is what makes the panel look up
    // system text 57.
    ilka.equipped_armor_slot = -1;
    OpenTop(0x1FF);
    // Opening the menu may look up texts as well, so the log is emptied to count those of the one
    // frame drawn next.
    systemTexts_.clear();
    const std::vector<int> sprites = Sprites(Draw());
    for (int s : {71, 151, 152, 148}) EXPECT_EQ(std::count(sprites.begin(), sprites.end(), s), 1) << s;
    EXPECT_EQ(std::count(systemTexts_.begin(), systemTexts_.end(), 57), 1);
}

TEST_F(TopMenuTest, StatsPanelShowsSixStatsAndTheSignOfEachArmourModifier) {
    // This pointer leads to the live table and not to a copy, so the contents are saved here and
    // written back at the end for later tests.
    int32_t* modifiers = Battle_GetModifierTable();
    int32_t saved[kIlkaStatCategories];
    std::memcpy(saved, modifiers, sizeof saved);
    for (int32_t i = 0; i < kIlkaStatCategories; ++i) modifiers[i] = 0;
    modifiers[0] = 9;   // stat 0 is not shown
    modifiers[2] = 3;
    modifiers[5] = -4;
    modifiers[6] = -1;
    OpenTop(0x1FF);
    systemTexts_.clear();
    const std::vector<int> sprites = Sprites(Draw());
    // Sprite 140 is also the help panel's clock, drawn once; stat 0 adds none.
    for (int stat = 0; stat <= 6; ++stat) EXPECT_EQ(std::count(sprites.begin(), sprites.end(), 140 + stat), 1) << stat;
    // Text 111 stands for a positive modifier and 112 for a negative one. Of the shown stats only
    // 2 is positive, while 5 and 6 are negative. Had stat 0 with its 9 been included, 111 would
    // appear twice.
    EXPECT_EQ(std::count(systemTexts_.begin(), systemTexts_.end(), 111), 1);
    EXPECT_EQ(std::count(systemTexts_.begin(), systemTexts_.end(), 112), 2);
    EXPECT_EQ(std::count(sprites.begin(), sprites.end(), 147), 1);  // the bonus points panel
    std::memcpy(modifiers, saved, sizeof saved);
}

TEST_F(TopMenuTest, StatsPanelAddsTheShareOfAPendingGainTheBarsReached) {
    const int32_t savedProgress = g_BonusPointBarAnimProgress;
    OpenTop(0x1FF);
    // Opening the panels loads the record's values and drops any old gain.
    for (int32_t stat = 0; stat < kIlkaStatCategories; ++stat) {
        EXPECT_EQ(g_MenuBonusStatWorkspace.multipliers[stat], 0) << stat;
        EXPECT_EQ(Menu_StatsPanelValue(stat), g_SaveRuntimeState.player.ilka.stats.levels[stat]) << stat;
    }
    // In this workspace deltas holds the stat's base value and multipliers the pending gain, as
    // the expected values below show.
    g_MenuBonusStatWorkspace.deltas[3] = 250;
    g_MenuBonusStatWorkspace.multipliers[3] = 40;
    struct Case {
        int32_t progress, shown;
    };
    // The shown value is 250 + 40 * progress / 128, rounded down. Progress 64 adds 20 and 127 adds
    // 39, not yet the full 40. Progress is held between 0 and 128, so 300 still gives 290 and -5
    // gives 250.
    for (Case c : {Case{0, 250}, Case{64, 270}, Case{127, 289}, Case{128, 290}, Case{300, 290}, Case{-5, 250}}) {
        g_BonusPointBarAnimProgress = c.progress;
        EXPECT_EQ(Menu_StatsPanelValue(3), c.shown) << c.progress;
    }
    // A stat index outside the table, on either side, yields 0 instead of reading beyond the
    // workspace.
    EXPECT_EQ(Menu_StatsPanelValue(-1), 0);
    EXPECT_EQ(Menu_StatsPanelValue(kIlkaStatCategories), 0);
    g_BonusPointBarAnimProgress = savedProgress;
}

// ---- Configuration: sound output ----

TEST_F(TopMenuTest, SoundOutputSetsTheDriverPlaybackMode) {
    // Row 0 is tried again after row 1 to show that the mode also switches back.
    for (int32_t row : {0, 1, 0}) {
        Driver() = {};
        Menu_SetActionSubmenuSelection(row);
        EXPECT_EQ(Menu_GetActionSubmenuSelection(), row);
        EXPECT_EQ(Driver().modes, std::vector<int32_t>{row == 0 ? 0x81 : 0x80}) << row;
    }
    OpenConfiguration();
    ConfirmConfigRow(0);
    ASSERT_NE(List(kMenuSoundOutputPanel), nullptr);
    // The loop above ended on row 0, so choosing row 1 here is a real change.
    List(kMenuSoundOutputPanel)->cursor_y = 1;
    Press(kMenuPadConfirm);
    EXPECT_EQ(Driver().modes, std::vector<int32_t>{0x80});
    EXPECT_EQ(Menu_GetActionSubmenuSelection(), 1);
    EXPECT_EQ(Panel(kMenuSoundOutputPanel), nullptr);
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuConfigPanel));
}

TEST_F(TopMenuTest, CursorMemoryRowSetsTheMode) {
    OpenConfiguration();
    ConfirmConfigRow(1);
    ASSERT_NE(List(kMenuCursorModePanel), nullptr);
    List(kMenuCursorModePanel)->cursor_y = 1;
    Press(kMenuPadConfirm);
    EXPECT_EQ(MenuWidget_GetColumnLayoutMode(), 1);
    EXPECT_EQ(Panel(kMenuCursorModePanel), nullptr);
    // SetUp doesn't reset this mode, so it is put back here to keep later tests on mode 0.
    MenuWidget_SetColumnLayoutMode(0);
}

// ---- Configuration: window colour ----

TEST_F(TopMenuTest, ColourChannelsStepByTwoBetween32And232) {
    struct Case {
        int from;
        uint32_t pad;
        int to;
    };
    // The step of two is taken first and the result then held between 32 and 232. So 33 down goes
    // to 31 and is raised to 32, 231 up goes to 233 and is cut to 232, and 30 down also lands on
    // 32.
    const Case cases[] = {{30, kMenuPadUp, 32},    {30, kMenuPadDown, 32},  {31, kMenuPadUp, 33},
                          {31, kMenuPadDown, 32},  {33, kMenuPadUp, 35},    {33, kMenuPadDown, 32},
                          {34, kMenuPadDown, 32},  {231, kMenuPadUp, 232},  {231, kMenuPadDown, 229},
                          {232, kMenuPadUp, 232},  {232, kMenuPadDown, 230}, {230, kMenuPadUp, 232}};
    OpenConfiguration();
    for (int32_t channel = 0; channel < 3; ++channel) {
        for (const Case& c : cases) {
            // The other two channels are 0x50 and the tested byte is cleared, so for channel 1
            // this is 0x500050.
            const uint32_t others = 0x505050u & ~(0xFFu << (8 * channel));
            Draw_BlendColor(others | static_cast<uint32_t>(c.from) << (8 * channel));
            ConfirmConfigRow(2);
            MenuWidgetNode* channels = List(kMenuColourPanel);
            ASSERT_NE(channels, nullptr);
            channels->cursor_x = channel;
            // The move cue is expected even where the value can't change, as with 232 and up.
            EXPECT_EQ(Press(c.pad), std::vector<int32_t>{kMenuCueMove});
            const uint32_t now = Draw_GetBlendColor();
            EXPECT_EQ(Channel(now, channel), c.to) << "channel " << channel << " from " << c.from;
            // Compares everything outside the tested byte, so a step that carried into a
            // neighbouring channel or the top byte would show.
            EXPECT_EQ(now & ~(0xFFu << (8 * channel)), others) << channel;
            // Cancel closes only the colour panel. The configuration list stays open, which lets
            // the next case confirm row 2 again.
            Press(kMenuPadCancel);
            ASSERT_EQ(Panel(kMenuColourPanel), nullptr);
        }
    }
}

TEST_F(TopMenuTest, ColourIsKeptOnConfirmResetByOptionOneAndRestoredOnCancel) {
    OpenConfiguration();
    struct Case {
        int option;  // -1: cancel
        uint32_t shown, stored;
    };
    const uint32_t start = 0x606060, stepped = 0x606062;
    for (const Case c : {Case{0, stepped, stepped}, Case{1, 0x404040, 0x404040}, Case{-1, start, 0x111111}}) {
        Draw_BlendColor(start);
        // The stored colour differs from both the start and the reset colour, so it shows whether
        // the screen wrote to the save state. Confirming must replace it; cancelling must leave it
        // alone.
        g_SaveRuntimeState.flat.drawBlendColor = 0x111111;
        ConfirmConfigRow(2);
        Press(kMenuPadUp);  // red + 2
        if (c.option < 0) {
            EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kMenuCueCancel});
        } else {
            // The first confirm only moves the cursor to the options.
            EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
            ASSERT_NE(Panel(kMenuColourPanel), nullptr);
            EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuColourOptionList));
            // Once the cursor has moved on to the options, the channel grid has no selected cell,
            // which is reported as -1.
            EXPECT_EQ(MenuWidget_GridCellIndex(List(kMenuColourPanel)), -1);
            List(kMenuColourOptionList)->cursor_y = c.option;
            EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
        }
        EXPECT_EQ(Panel(kMenuColourPanel), nullptr) << c.option;
        EXPECT_EQ(Draw_GetBlendColor(), c.shown) << c.option;
        EXPECT_EQ(g_SaveRuntimeState.flat.drawBlendColor, c.stored) << c.option;
    }
}

// ---- Configuration: screen position ----

TEST_F(TopMenuTest, ScreenPositionCancelRestoresThePositionItOpenedWith) {
    OpenConfiguration();
    // The position has to be set before the screen opens, because the value found at opening is
    // the one cancel returns to.
    Draw_SetBaseY(0, 5);
    ConfirmConfigRow(3);
    ASSERT_EQ(g_MenuWidgetCurrentNode, Panel(kMenuScreenPositionPanel));
    for (uint32_t pad : {kMenuPadUp, kMenuPadUp, kMenuPadUp, kMenuPadDown}) {
        EXPECT_EQ(Press(pad), std::vector<int32_t>{kMenuCueMove});
    }
    // Up lowers the value and down raises it: three up and one down from 5 give 3.
    EXPECT_EQ(Draw_GetBaseY(), 3);
    for (int i = 0; i < 6; ++i) Press(kMenuPadUp);
    EXPECT_EQ(Draw_GetBaseY(), 0);  // no step past the top
    EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kMenuCueCancel});
    // Back to 5, the position at opening, and not to 3, where it stood partway through.
    EXPECT_EQ(Draw_GetBaseY(), 5);
    EXPECT_EQ(Panel(kMenuScreenPositionPanel), nullptr);

    ConfirmConfigRow(3);
    // Twenty steps from 5 would reach 25, so the value must stop at the lower edge, 15.
    for (int i = 0; i < 20; ++i) Press(kMenuPadDown);
    EXPECT_EQ(Draw_GetBaseY(), 15);
    Press(kMenuPadConfirm);
    EXPECT_EQ(Draw_GetBaseY(), 15);
}

TEST_F(TopMenuTest, ScreenPositionArrowsBlinkOnVerticalBlankBitFour) {
    auto* saved = g_MenuWidgetVBlankCount;
    // Static storage lets the lambda below read this variable without a capture. Only a lambda
    // without captures converts to the plain function pointer the hook takes.
    static int32_t blank = 0;
    g_MenuWidgetVBlankCount = [] { return blank; };
    OpenConfiguration();
    Draw_SetBaseY(0, 8);
    ConfirmConfigRow(3);
    // The values sit on both sides of each change: the arrow is hidden for 0 to 15, shown for 16
    // to 31 and hidden again at 32. The value 0x30 shows that higher bits don't matter.
    for (int32_t b : {0x0, 0xF, 0x10, 0x1F, 0x20, 0x30}) {
        blank = b;
        const std::vector<int> sprites = Sprites(Draw());
        EXPECT_EQ(std::count(sprites.begin(), sprites.end(), 123), (b & 0x10) ? 1 : 0) << b;
    }
    // The counter hook is global, so the previous function must be put back once the test is done
    // with its own.
    g_MenuWidgetVBlankCount = saved;
}

// ---- Configuration: rows a mod adds ----

TEST_F(TopMenuTest, ModRowsFourAndFiveSetUpTheTopLevel) {
    raiseList_ = kMenuConfigPanel;
    raiseBy_ = 2;
    for (int32_t row : {4, 5}) {
        IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
        // The level and stats are lowered again on each pass, since the first row already raised
        // them and would hide a second row that does nothing.
        ilka.level = 3;
        for (auto& s : ilka.stats.levels) s = 0;
        OpenConfiguration();
        // The screen has four rows of its own, so the two added ones are rows 4 and 5.
        ASSERT_EQ(List(kMenuConfigPanel)->y_limit, 6);
        ConfirmConfigRow(row);
        // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
        // comma inside the braces.
        EXPECT_EQ(Driver().cues, (std::vector<int32_t>{kMenuCueConfirm, kMenuCueConfirm})) << row;
        EXPECT_EQ(ilka.level, kIlkaMaxLevel) << row;
        // This is where the two rows differ: row 4 fills stat 1, while row 5 leaves it at 0. Both
        // raise stat 3.
        EXPECT_EQ(ilka.stats.levels[1] == 0, row == 5) << row;
        EXPECT_NE(ilka.stats.levels[3], 0) << row;
        EXPECT_EQ(Panel(kMenuConfigPanel), nullptr) << row;
        EXPECT_NE(Panel(kMenuStatusPanel), nullptr) << row;
    }
}

TEST_F(TopMenuTest, CancelClosesConfigurationAndReopensTheStatusPanels) {
    OpenConfiguration();
    EXPECT_EQ(Panel(kMenuStatusPanel), nullptr);
    EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kMenuCueCancel});
    EXPECT_EQ(Panel(kMenuConfigPanel), nullptr);
    EXPECT_NE(Panel(kMenuStatusPanel), nullptr);
    // The top menu stayed open underneath, so input goes back to its list as soon as the
    // configuration panel is gone.
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuTopPanel));
}

}  // namespace
}  // namespace topmenutest
