// Main-menu rows and mod screens on the real host, the real widget framework
// and the game's top menu: rows after the game's own, their icons, titles and
// actions, screens that hide and give back the game's panels, scrolling, the
// Yes/No question and the game-text conversion.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/game_double.h"
#include "file_text.h"
#include "fakes/menu_screen_fixture.h"
#include "fakes/save_screen_probe.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "host/vn_main_menu.h"
#include "item/inventory.h"
#include "menu/equip_screen.h"
#include "menu/save_screens.h"
#include "menu/status_panels.h"
#include "scratch_dir.h"

namespace mainmenutest {
namespace {

using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;
using menuscreen::List;
using menuscreen::Panel;
using menuscreen::Press;

// Drives the mod rows that the host appends to the game's top menu, and the screens and questions
// those rows can open. SetUp starts the host with one mod that registers four rows; OpenTop then
// rebuilds the menu with a chosen set of game rows and puts the cursor on a cell. From there the
// tests press pad buttons or dispatch hooks directly and read the widget nodes, the log and the
// globals that the row callbacks set. Mod cells come after the game's, so with three game rows the
// first mod row is cell 3.
constexpr int32_t kThreeGameRows = 0x7;  // items, powers, weapons
constexpr uint32_t kDown = 0x4000, kUp = 0x1000, kLeft = 0x8000, kRight = 0x2000;

std::vector<std::string> g_opened;
MenuWidgetNode* g_opened_with;
// Read through HiddenShown by the kHidden row. A test can change it while the menu is open, and
// SetUp puts it back to 1.
int g_hidden_shown = 1;

// Game text up to and with its end byte.
std::vector<uint8_t> GameText(const uint8_t* t) {
    std::vector<uint8_t> out;
    // The byte is copied before it is tested, so the end byte 0xFF is part of the result and a
    // text cut short does not compare equal.
    do out.push_back(*t); while (*t++ != 0xFF);
    return out;
}

void OpenCatalog(MenuWidgetNode* list) {
    g_opened.push_back("catalog");
    g_opened_with = list;
}
void OpenBestiary(MenuWidgetNode*) { g_opened.push_back("bestiary"); }
void OpenKeys(MenuWidgetNode*) { g_opened.push_back("keys"); }
int HiddenShown() { return g_hidden_shown; }
// Stands for a row that picks its own icon. The 7 is none of the sprites that the item records in
// the icon test give.
void IconSeven(VnHookMainMenuIcon* icon) { icon->sprite = 7; }

// The rows live at file scope because registration keeps their addresses: vn_row_at hands back
// these same pointers, so a row must outlive the host's use of it.
const VnMainMenuRow kCatalog{"Catalog", 0, nullptr, OpenCatalog, nullptr};
const VnMainMenuRow kKeys{"Key items", 0, nullptr, OpenKeys, IconSeven};
const VnMainMenuRow kHidden{"Hidden", 0, HiddenShown, nullptr, nullptr};
const VnMainMenuRow kBestiary{"Bestiary", 0, nullptr, OpenBestiary, nullptr};

class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        g_opened.clear();
        g_opened_with = nullptr;
        g_hidden_shown = 1;
        menuscreen::LayPanels({8, 8, 1, 5, 5, 80, 16, 0});
        // The top panel gets 12 where the LayPanels call passes 5, leaving room for the six rows
        // that the field-menu test expects to see at once.
        g_MenuWidgetGridDescriptors[kMenuTopPanel] = {8, 8, 1, 12, 12, 80, 16, 0};
        MenuInput_InitQueue();
        world_.Listen(cues_);
        Menu_SetBattleEquipMode(0);
        game_.Loaded();
        // Registered out of order: the bestiary first, the hidden row between
        // the two rows of order 10 and the bestiary.
        TestMod mod = gamedouble::MakeMod("rows", "Rows");
        // Rows are added from the mod's init, so they exist once vn_host_init has returned; the
        // tests don't register these four themselves.
        mod.in_init = [] {
            vn_main_menu_add(&kBestiary, 25);
            vn_main_menu_add(&kCatalog, 10);
            vn_main_menu_add(&kHidden, 20);
            vn_main_menu_add(&kKeys, 10);
        };
        table_ = std::make_unique<TestModTable>(std::vector<TestMod>{mod});
        gamedouble::ResetHost(table_.get(), Toggles().AllMods(true), dir_.path());
        vn_hooks_reset();
        // Kept in a named string because init holds a bare pointer into it, which must stay valid
        // during vn_host_init.
        const std::string prefs = dir_ / "options.toml";
        const VnHookInit init{0, prefs.c_str()};
        ASSERT_EQ(vn_host_init(&init), 0);
    }
    // Runs before the members are destroyed, so the host lets go of table_ while it still exists.
    void TearDown() override {
        MenuWidget_InitPool();
        gamedouble::ResetHost(nullptr, Toggles::None());
        vn_hooks_reset();
    }

    // Empties the widget pool first, so nodes from an earlier call must not be used afterwards.
    // The mask is set before the view is created because the list's length depends on it. Returns
    // null when no list was made; otherwise the cursor is placed directly, without any key
    // presses.
    MenuWidgetNode* OpenTop(int32_t mask, int32_t cell) {
        MenuWidget_InitPool();
        Menu_ClampRange(mask);
        Menu_CreateInventoryTabView();
        MenuWidgetNode* list = List(kMenuTopPanel);
        if (list != nullptr) list->cursor_y = cell;
        return list;
    }
    std::string ModsLog() const { return testenv::ReadText(dir_ / "vn_mods.log"); }

    testenv::ScratchDir dir_{"vn-main-menu"};
    std::unique_ptr<TestModTable> table_;
    gamedouble::GameDouble game_;
    CueTable cues_;
    menuscreen::MenuWorld world_;
};

TEST_F(MainMenuTest, ModRowsFollowTheGameRowsByOrderThenRegistration) {
    Menu_ClampRange(kThreeGameRows);
    EXPECT_EQ(vn_row_at(2), nullptr);  // a game row
    EXPECT_EQ(vn_row_at(3), &kCatalog);
    EXPECT_EQ(vn_row_at(4), &kKeys);   // same order, registered later
    EXPECT_EQ(vn_row_at(5), &kHidden);
    EXPECT_EQ(vn_row_at(6), &kBestiary);
    EXPECT_EQ(vn_row_at(7), nullptr);
    // Nothing is rebuilt after this change: the shown callback is asked at lookup time, and the
    // bestiary moves up from cell 6 to 5.
    g_hidden_shown = 0;  // a row not shown takes no cell
    EXPECT_EQ(vn_row_at(5), &kBestiary);
    EXPECT_EQ(vn_row_at(6), nullptr);
    Menu_ClampRange(0x10);  // bit 4 is no game row
    EXPECT_EQ(vn_row_at(0), &kCatalog);
}

TEST_F(MainMenuTest, TheMainListGrowsByTheShownRowsOnlyInTheFieldMenu) {
    g_hidden_shown = 0;
    MenuWidgetNode* list = OpenTop(kThreeGameRows, 0);
    ASSERT_NE(list, nullptr);
    // Three game rows plus catalog, key items and bestiary; the hidden row is switched off and
    // adds nothing.
    EXPECT_EQ(list->y_limit, 3 + 3);
    EXPECT_GE(list->visible_rows_mirror, 6);
    EXPECT_EQ(list->visible_rows, 6);

    // In battle, and below with no game running, the mod rows are left out and the limit falls
    // back to the three game rows.
    game_.Battle(true);
    list = OpenTop(kThreeGameRows, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->y_limit, 3);
    game_.Battle(false);
    game_.NoGame();
    list = OpenTop(kThreeGameRows, 0);
    EXPECT_EQ(list->y_limit, 3);
}

TEST_F(MainMenuTest, PickingAModRowOpensItsScreenInsteadOfTheGames) {
    MenuWidgetNode* list = OpenTop(kThreeGameRows, 3);
    ASSERT_NE(list, nullptr);
    // Key presses go to the current node, so the list must be made current before Press can reach
    // it.
    MenuWidget_SetCurrentNode(list);
    Press(kMenuPadConfirm);
    EXPECT_EQ(g_opened, std::vector<std::string>{"catalog"});
    EXPECT_EQ(g_opened_with, list);
    EXPECT_NE(ModsLog().find("host: main menu: Catalog"), std::string::npos) << ModsLog();

    // A cell past the rows is no mod row: nothing opens, the game goes on.
    g_opened.clear();
    VnHookMenuAction past{kMenuActionMod, list};
    list->cursor_y = 9;
    // With three game rows the mod rows fill cells 3 to 6, so cell 9 matches none. The hook
    // returns 0, which leaves the action to the game.
    EXPECT_EQ(vn_hook_dispatch(VN_HOOK_MAIN_MENU_ACTION, &past), 0);
    EXPECT_TRUE(g_opened.empty());
    // The cursor is on a mod row but the action is 1, not kMenuActionMod. The action decides, so
    // the catalog must not open.
    VnHookMenuAction game_row{1, list};
    list->cursor_y = 3;
    EXPECT_EQ(vn_hook_dispatch(VN_HOOK_MAIN_MENU_ACTION, &game_row), 0);
    EXPECT_TRUE(g_opened.empty());
}

TEST_F(MainMenuTest, IconsComeFromTheRowsItemRecordOrCallback) {
    Menu_ClampRange(kThreeGameRows);
    // The second field is an item number: 30 reads a base item, 256 + 5 equipment 5, and 513
    // ammo[2]. The sprite is the record's iconId less one, so 41 gives 40. Number 600 finds no
    // record and item 31 has iconId 0; both leave the sprite as it was. The rows are static
    // because registration keeps their addresses.
    static VnMainMenuRow base{"Base", 30, nullptr, nullptr, nullptr};
    static VnMainMenuRow equip{"Equip", 256 + 5, nullptr, nullptr, nullptr};
    static VnMainMenuRow ammo{"Ammo", 513, nullptr, nullptr, nullptr};
    static VnMainMenuRow none{"None", 600, nullptr, nullptr, nullptr};
    static VnMainMenuRow blank{"Blank", 31, nullptr, nullptr, nullptr};
    ItemDataRecord r{};
    r.iconId = 41;
    game_.BaseItem(30, r);
    r.iconId = 0;
    game_.BaseItem(31, r);
    r.iconId = 12;
    game_.Equipment(5, r);
    g_InventoryItemWorkspace.ammo[2].iconId = 77;
    struct Case {
        VnMainMenuRow* row;
        int sprite;
    } cases[] = {{&base, 40}, {&equip, 11}, {&ammo, 76}, {&none, -5}, {&blank, -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row->title);
        // Dropping the earlier rows leaves this one as the sole mod row, at cell 3 behind the
        // three game rows, which is the cell the hook is asked about.
        vn_main_menu_test_reset();
        vn_main_menu_add(c.row, 0);
        // -5 is a marker that no case expects from a record, so an untouched sprite can be told
        // from one that was set.
        VnHookMainMenuIcon icon{3, kMenuActionMod, -5};
        vn_hook_dispatch(VN_HOOK_MAIN_MENU_ICON, &icon);
        EXPECT_EQ(icon.sprite, c.sprite);
        VnHookMainMenuIcon game_action{3, 2, -5};
        vn_hook_dispatch(VN_HOOK_MAIN_MENU_ICON, &game_action);
        EXPECT_EQ(game_action.sprite, -5);
    }
    vn_main_menu_test_reset();
    // This row has item number 0 and a callback, so the 7 can come from IconSeven alone.
    vn_main_menu_add(&kKeys, 0);
    VnHookMainMenuIcon icon{3, kMenuActionMod, -5};
    vn_hook_dispatch(VN_HOOK_MAIN_MENU_ICON, &icon);
    EXPECT_EQ(icon.sprite, 7);
}

TEST_F(MainMenuTest, TheHelpLineNamesTheSelectedModRow) {
    MenuWidgetNode* list = OpenTop(kThreeGameRows, 4);
    ASSERT_NE(list, nullptr);
    MenuWidget_SetCurrentNode(list);
    const uint8_t game_text[] = {1, 2, 0xFF};
    const uint8_t* text = game_text;
    // The hook gets the address of the text pointer and redirects it; the game's own bytes are not
    // edited. On a game row, such as cell 1 below, the pointer must come back unchanged.
    vn_hook_dispatch(VN_HOOK_HELP_TEXT, &text);
    uint8_t want[64];
    vn_tr_ascii(want, sizeof want, "Key items");
    ASSERT_NE(text, game_text);
    EXPECT_EQ(GameText(text), GameText(want));
    list->cursor_y = 1;
    text = game_text;
    vn_hook_dispatch(VN_HOOK_HELP_TEXT, &text);
    EXPECT_EQ(text, game_text);
}

void DrawRows(MenuWidgetNode*) {}
int ScreenInput(MenuWidgetNode*, unsigned) { return 1; }

TEST_F(MainMenuTest, AScreenHidesTheGamesPanelsAndGivesThemBack) {
    MenuWidgetNode* list = OpenTop(kThreeGameRows, 3);
    ASSERT_NE(list, nullptr);
    MenuWidget_SetCurrentNode(list);
    // Three game panels opened before the screen. 18 and 45 are hidden by setting cursor_y to 1,
    // while 7 must keep its 0, so hiding is selective.
    MenuWidgetNode* p18 = MenuWidget_CreateSimpleNode(18, nullptr, nullptr, 0);
    MenuWidgetNode* p45 = MenuWidget_CreateSimpleNode(45, nullptr, nullptr, 0);
    MenuWidgetNode* p7 = MenuWidget_CreateSimpleNode(7, nullptr, nullptr, 0);
    ASSERT_TRUE(p18 && p45 && p7);
    // Checked first because the screen must turn this off and closing must turn it on again;
    // starting from 0 would prove nothing.
    ASSERT_EQ(g_MenuBattleStatusOverlayActive, 1);

    VnScreen s{};
    vn_screen_open(&s, list, 30, 40, 200, 5, DrawRows, ScreenInput);
    ASSERT_NE(s.panel, nullptr);
    ASSERT_NE(s.list, nullptr);
    EXPECT_EQ(p18->cursor_y, 1);
    EXPECT_EQ(p45->cursor_y, 1);
    EXPECT_EQ(p7->cursor_y, 0);
    EXPECT_EQ(g_MenuBattleStatusOverlayActive, 0);
    EXPECT_EQ(MenuWidget_GetCurrentNode(), s.list);
    EXPECT_EQ(s.panel->selected_base, 32);
    EXPECT_EQ(s.panel->x, 30);
    EXPECT_EQ(s.panel->y, 40);
    EXPECT_EQ(s.panel->grid_width, 200);
    EXPECT_EQ(s.list->selected_base, vn_screen_title_base());
    // The list is narrower than its panel by a border of 8 on both sides: 200 - 16 = 184.
    EXPECT_EQ(s.list->draw_state, 200 - 2 * 8);
    EXPECT_EQ(s.list->visible_rows_mirror, 5);
    EXPECT_EQ(s.from, list);

    int x, y, w, h;
    // The inner area starts 8 in from the panel's corner: 30 + 8 = 38 and 40 + 8 = 48. It is 184
    // wide and five rows of 16 high, so 80. A null list gives four zeros and leaves no output
    // unset.
    vn_screen_inside(s.list, &x, &y, &w, &h);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({38, 48, 184, 16 * 5}));
    vn_screen_inside(nullptr, &x, &y, &w, &h);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, 0, 0}));

    std::vector<MenuWidgetNode*> extras;
    // Asks for one more panel than a screen can hold. The fifth call returns null and the count
    // stays at 4, so callers must check the result.
    for (int i = 0; i < 5; ++i) extras.push_back(vn_screen_panel(&s, 10 * i, 5, 60, 2, nullptr));
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(extras[i], nullptr);
        // A null draw callback is replaced by one that draws nothing, so the node still has a
        // function to call.
        EXPECT_EQ(extras[i]->draw, vn_draw_nothing);
        EXPECT_EQ(extras[i]->update, nullptr);
        EXPECT_EQ(extras[i]->draw_state, 60 - 16);
    }
    EXPECT_EQ(extras[4], nullptr);
    EXPECT_EQ(s.extras, 4);

    // Closing clears the node pointers in the screen, shows the hidden panels again, turns the
    // overlay back on and returns the input to the list the screen was opened from.
    vn_screen_close(&s);
    EXPECT_EQ(s.panel, nullptr);
    EXPECT_EQ(s.list, nullptr);
    EXPECT_EQ(s.extras, 0);
    EXPECT_EQ(menuscreen::Panel(32), nullptr);
    EXPECT_EQ(menuscreen::List(32), nullptr);
    EXPECT_EQ(p18->cursor_y, 0);
    EXPECT_EQ(p45->cursor_y, 0);
    EXPECT_EQ(g_MenuBattleStatusOverlayActive, 1);
    EXPECT_EQ(MenuWidget_GetCurrentNode(), list);
}

TEST_F(MainMenuTest, RowsAndScrollingJumpInsteadOfEasing) {
    VnScreen s{};
    MenuWidgetNode* list = OpenTop(kThreeGameRows, 3);
    vn_screen_open(&s, list, 30, 40, 200, 5, DrawRows, ScreenInput);
    ASSERT_NE(s.list, nullptr);
    struct Case {
        int rows, cursor, visible, want_cursor, want_scroll;
    } cases[] = {{10, 7, 5, 7, 3}, {4, 9, 5, 0, 0}, {10, 4, 5, 4, 0}, {10, -1, 5, 0, 0}, {3, 2, 5, 2, 0}};
    for (const Case& c : cases) {
        s.list->visible_rows_mirror = c.visible;
        // Scroll follows the cursor at once. Row 7 with five rows visible needs 7 - 5 + 1 = 3,
        // while row 4 still fits with no scroll. A cursor outside the rows, such as 9 of 4 or -1,
        // goes to row 0 and not to the nearest valid row.
        vn_screen_rows(&s, c.rows, c.cursor);
        EXPECT_EQ(s.list->cursor_y, c.want_cursor) << c.rows << " " << c.cursor;
        EXPECT_EQ(s.list->scroll_y, c.want_scroll) << c.rows << " " << c.cursor;
        EXPECT_EQ(s.list->y_limit, c.rows);
    }
    s.list->visible_rows_mirror = 5;
    vn_screen_rows(&s, 10, 0);
    // Six steps from row 0 end on row 6, and 6 - 5 + 1 = 2 is the scroll that keeps it last in
    // view. Four steps up reach row 2, the first one shown, so the scroll stays. A scroll_adjust
    // of 0 means no easing is left to run.
    for (int i = 0; i < 6; ++i) s.list->update(s.list, kDown);
    EXPECT_EQ(s.list->cursor_y, 6);
    EXPECT_EQ(s.list->scroll_y, 2);  // the cursor is the last row shown
    EXPECT_EQ(s.list->scroll_adjust, 0);
    for (int i = 0; i < 4; ++i) s.list->update(s.list, kUp);
    EXPECT_EQ(s.list->cursor_y, 2);
    EXPECT_EQ(s.list->scroll_y, 2);  // now the first
    EXPECT_EQ(s.list->scroll_adjust, 0);

    EXPECT_EQ(vn_screen_preview_input(s.list, kLeft), 0);
    // Right pressed together with down is swallowed whole, so the cursor stays on 2; down alone
    // then moves it to 3.
    EXPECT_EQ(vn_screen_preview_input(s.list, kRight | kDown), 0);
    EXPECT_EQ(s.list->cursor_y, 2);
    vn_screen_preview_input(s.list, kDown);
    EXPECT_EQ(s.list->cursor_y, 3);
    vn_screen_close(&s);
}

TEST_F(MainMenuTest, TheGameScreenTakesTheMainPanelsPlace) {
    g_MenuWidgetSimpleDescriptors[1] = {40, 0, 220, 100};
    VnScreen s{};
    // There is no list to return to here, so null is passed. Position and width come from simple
    // descriptor 1, except that y is 24 although the descriptor says 0.
    vn_screen_open_game(&s, nullptr, 6, DrawRows, ScreenInput);
    ASSERT_NE(s.panel, nullptr);
    EXPECT_EQ(std::vector<int>({s.panel->x, s.panel->y, s.panel->grid_width}), std::vector<int>({40, 24, 220}));
    vn_screen_close(&s);
}

// -1 means no answer yet, since the callback passes 0 or 1. It is reset before each question so
// that an old answer can't pass for a new one.
int g_answer = -1;
void Answer(int yes) { g_answer = yes; }

TEST_F(MainMenuTest, TheYesNoQuestionAnswersAndGivesTheInputBack) {
    // A pack whose menu letters are 4 to 11 pixels wide.
    savescreen::PutPackTables();
    ResidentPack_Validate();
    MenuWidgetNode* list = OpenTop(kThreeGameRows, 3);
    VnScreen s{};
    vn_screen_open(&s, list, 30, 40, 200, 5, DrawRows, ScreenInput);
    ASSERT_NE(s.list, nullptr);
    struct Case {
        const char* question;
        int default_yes;
        uint32_t press;
        int answer;
    } cases[] = {{"Sell?", 1, kMenuPadConfirm, 1},
                 {"Sell?", 0, kMenuPadConfirm, 0},
                 {"Dismantle the Super Tool Kit into its parts now?", 1, kMenuPadCancel, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        g_answer = -1;
        vn_confirm(c.question, c.default_yes, Answer);
        MenuWidgetNode* panel = Panel(41);
        MenuWidgetNode* choice = List(41);
        ASSERT_TRUE(panel && choice);
        EXPECT_EQ(vn_confirm_open(), 1);
        EXPECT_EQ(MenuWidget_GetCurrentNode(), choice);
        // Yes is column 0 and No is column 1, so the default decides what a plain confirm answers.
        EXPECT_EQ(choice->cursor_x, c.default_yes ? 0 : 1);
        EXPECT_EQ(panel->update, Menu_ConfirmDialogHandler);
        EXPECT_EQ(g_MenuActionTextBase, 5);
        uint8_t want[64];
        vn_tr_ascii(want, sizeof want, c.question);
        EXPECT_EQ(GameText(g_MenuItemLabelBuffer[0]), GameText(want));
        const int measured = Draw_MeasureTextWidth(want);
        // The box is never narrower than 120. At that width the panel is 140 wide with x at (300 -
        // 120) / 2 = 90, and the choice sits at 60 - 54 = 6.
        const int width = measured < 120 ? 120 : measured;
        EXPECT_EQ(panel->grid_width, width + 20);
        EXPECT_EQ(panel->x, (300 - width) >> 1);
        EXPECT_EQ(choice->x, width / 2 - 54);
        EXPECT_EQ(choice->y, 30);
        // Makes sure the long question really exceeds the minimum; otherwise the widening would go
        // untested.
        if (std::string(c.question).size() > 20) EXPECT_GT(measured, 120);
        // The third case defaults to Yes but presses cancel, and must still answer 0.
        Press(c.press);
        EXPECT_EQ(g_answer, c.answer);
        EXPECT_EQ(vn_confirm_open(), 0);
        EXPECT_EQ(Panel(41), nullptr);
        // Input returns to the screen's list, not to the top menu, and the next question in the
        // loop starts from there.
        EXPECT_EQ(MenuWidget_GetCurrentNode(), s.list);
    }
    vn_screen_close(&s);
}

// Digits map to 0 to 9, capitals start at 16 and small letters at 48, so "Go" is 16 + 6 = 22 and
// 48 + 14 = 62. Characters without a code of their own, such as the quote or &, become 15, the
// same as a space.
TEST_F(MainMenuTest, EnglishBecomesGameTextByTheFixedMap) {
    struct Case {
        const char* text;
        size_t size;
        std::vector<uint8_t> want;
    } cases[] = {
        {"Go!", 8, {22, 62, 43, 255}},
        {"09AZaz", 8, {0, 9, 16, 41, 48, 73, 255}},
        {"%'+,-./:?", 16, {14, 46, 10, 75, 11, 47, 76, 74, 44, 255}},
        {" \"&#", 8, {15, 15, 15, 15, 255}},
        {"Long text", 4, {27, 62, 61, 255}},  // at most size-1 codes
        {"x", 1, {255}},
    };
    for (const Case& c : cases) {
        // One marker byte on either side of the usable space shows a write before the start or
        // past the given size.
        std::vector<uint8_t> out(c.size + 2, 0xAA);
        EXPECT_EQ(vn_tr_ascii(out.data() + 1, c.size, c.text), out.data() + 1);
        std::vector<uint8_t> got(out.begin() + 1, out.begin() + 1 + c.want.size());
        EXPECT_EQ(got, c.want) << c.text;
        EXPECT_EQ(out[0], 0xAA) << c.text;
        EXPECT_EQ(out.back(), 0xAA) << c.text;
    }
    // No room: nothing is written, on either side.
    uint8_t guard[3] = {0xAA, 0xAA, 0xAA};
    // With size 0 not even the end byte is written, so the returned pointer must not be read as
    // text.
    EXPECT_EQ(vn_tr_ascii(guard + 1, 0, "Go"), guard + 1);
    EXPECT_EQ(std::vector<uint8_t>(guard, guard + 3), std::vector<uint8_t>({0xAA, 0xAA, 0xAA}));
}

}  // namespace
}  // namespace mainmenutest
