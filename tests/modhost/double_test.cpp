// The test game double sets exactly what the game facts read: each row puts
// the game in one state and names the answers the facts must give.
#include <gtest/gtest.h>

#include <string>

#include "fake_support.h"
#include "game_double.h"
#include "host/vn_api_native.h"
#include "host/vn_hooks.h"
#include "host/vn_host_testing.h"
#include "host/vn_main_menu.h"
#include "host/vn_mod_menu.h"
#include "menu/menu.h"
#include "menu/status_panels.h"
#include "scratch_dir.h"

namespace {

using gamedouble::GameDouble;

// The columns are compared in two ways: game_loaded, save_loaded and free_field must match
// exactly, while in_battle and has_player count only as zero or not. set is a plain function
// pointer, so a row's lambda can't capture anything.
struct StateRow {
    const char* name;
    void (*set)(GameDouble&);
    int game_loaded, save_loaded, in_battle, free_field, has_player;
};

// The rows pull apart facts that are easy to mix up. "save without player" gives save_loaded 1
// with game_loaded 0, and with no game free_field is still 1: it says that nothing blocks the
// field, not that a game exists. Battle, menu, scene change and menu mode each clear free_field
// and leave game_loaded at 1.
const StateRow kStates[] = {
    {"no game", [](GameDouble& g) { g.NoGame(); }, 0, 0, 0, 1, 0},
    {"loaded, free", [](GameDouble& g) { g.Loaded(); }, 1, 1, 0, 1, 1},
    {"save without player", [](GameDouble& g) { g.SaveOnly(); }, 0, 1, 0, 1, 0},
    {"battle", [](GameDouble& g) { g.Loaded().Battle(true); }, 1, 1, 1, 0, 1},
    {"menu over the field", [](GameDouble& g) { g.Loaded().Menu(true); }, 1, 1, 0, 0, 1},
    {"scene change asked", [](GameDouble& g) { g.Loaded().SceneChange(true); }, 1, 1, 0, 0, 1},
    {"script menu mode", [](GameDouble& g) { g.Loaded().StateFlags(gamedouble::kStateMenuMode); }, 1, 1, 0, 0, 1},
    // A game-state bit outside 0xB600 leaves the field free.
    {"other state bit", [](GameDouble& g) { g.Loaded().StateFlags(0x800); }, 1, 1, 0, 1, 1},
    {"battle cleared again", [](GameDouble& g) { g.Loaded().Battle(true).Battle(false); }, 1, 1, 0, 1, 1},
};

TEST(GameDouble, StatesAnswerTheFacts) {
    for (const StateRow& row : kStates) {
        SCOPED_TRACE(row.name);
        // Made anew for each row, so that a battle or menu set by one row can't reach the next.
        GameDouble game;
        row.set(game);
        EXPECT_EQ(vn_game_loaded(), row.game_loaded);
        EXPECT_EQ(vn_save_loaded(), row.save_loaded);
        EXPECT_EQ(vn_in_battle() != 0, row.in_battle != 0);
        EXPECT_EQ(vn_free_field(), row.free_field);
        EXPECT_EQ(vn_player() != nullptr, row.has_player != 0);
        // Compares the address itself: the fact must point at the double's own core, and be null
        // where the row has no player.
        EXPECT_EQ(vn_ilka_core(), row.has_player ? game.core() : nullptr);
    }
}

// A slot of -1 means that nothing is equipped there.
struct EquipRow {
    const char* name;
    int8_t gun_slot, armor_slot;
    int16_t code_in_gun_slot;  // what bag slot 3 holds
    bool gun_found;
};

// The code decides what the slot holds: 256 + 7 = 263 is the gun with index 7, 12 is a base item
// and 512 is ammunition. In the rows for -1 and 50 the gun's code stays in slot 3, so only the
// equipped slot number can make the answer null.
const EquipRow kEquips[] = {
    {"gun in slot 3", 3, -1, 256 + 7, true},
    {"no gun equipped", -1, -1, 256 + 7, false},
    {"slot holds a base item", 3, -1, 12, false},
    {"slot holds ammunition", 3, -1, 512, false},
    {"slot past the bag", 50, -1, 256 + 7, false},
};

TEST(GameDouble, EquippedSlotsReachTheEquippedFact) {
    for (const EquipRow& row : kEquips) {
        SCOPED_TRACE(row.name);
        GameDouble game;
        game.Loaded();
        ItemDataRecord* gun = game.GunInBag(3, 7);
        // Bag comes after GunInBag so that slot 3 ends up with the row's code. The gun record
        // exists in the refusing rows too, so a wrong lookup would have something to return.
        game.Bag(3, row.code_in_gun_slot).Equip(row.gun_slot, row.armor_slot);
        EXPECT_EQ(vn_equipped(0), row.gun_found ? gun : nullptr);
        // No row equips armor, so the second equipped slot must stay empty whatever the gun slot
        // holds.
        EXPECT_EQ(vn_equipped(1), nullptr);
    }
}

TEST(GameDouble, SceneCodeAndCounterReachTheFacts) {
    GameDouble game;
    // The upper half, 0x1234, is there to be dropped: the count expected below is the low half
    // alone, 0x0125 or 293.
    game.Scene(gamedouble::kSceneOpening).ScriptVar48(0x12340125u);
    EXPECT_EQ(vn_room_number(), 431);
    EXPECT_EQ(vn_hollis_count(), 0x0125);
    game.Scene(gamedouble::kSceneTitle);
    // The title scene has no room, which the fact reports as -1 and not as 0.
    EXPECT_EQ(vn_room_number(), -1);
}

TEST(GameDouble, BaseItemsAndBagLimitAnswerInOrder) {
    GameDouble game;
    ItemDataRecord potion{};
    potion.iconId = 9;
    potion.itemId = 12;
    ItemDataRecord* set = game.BaseItem(12, potion);
    game.BagLimit(14);
    // Cleared after the setup, so that the empty log expected at the end covers the lookups alone.
    fakes::ClearLog();
    EXPECT_EQ(vn_base_item(12), set);
    EXPECT_EQ(vn_base_item(12)->itemId, 12);
    ASSERT_NE(vn_base_item(13), nullptr);  // never set: the pack's zeroed record
    EXPECT_EQ(vn_base_item(13)->itemId, 0);
    EXPECT_EQ(vn_base_item(0), nullptr);   // not an item id
    EXPECT_EQ(vn_base_item(256), nullptr);  // past the pack's table
    EXPECT_EQ(Inv_GetIlkaSlotLimit(), 14);
    EXPECT_TRUE(fakes::CallLog().empty());  // both are the game's real lookups
}

TEST(GameDouble, LeavingClearsWhatItSet) {
    {
        GameDouble game;
        // The block around the double ends its life before the checks below. The values set here
        // differ from the cleared ones, 300 against 0 for the counter, so something left behind
        // would show.
        game.Loaded().Battle(true).Scene(gamedouble::kSceneOpening).ScriptVar48(300);
    }
    EXPECT_EQ(vn_game_loaded(), 0);
    EXPECT_EQ(vn_in_battle(), 0);
    EXPECT_EQ(vn_hollis_count(), 0);
    EXPECT_EQ(vn_player(), nullptr);
}

}  // namespace

namespace {

using gamedouble::MakeMod;
using gamedouble::TestMod;
using gamedouble::TestModTable;
using gamedouble::Toggles;

// Starts the host headless on `table` with `toggles`, its files in `dir`.
void Start(const TestModTable& table, const Toggles& toggles, const testenv::ScratchDir& dir) {
    // The log is cleared after the reset and before the init, so a test reads only what the start
    // itself recorded.
    gamedouble::ResetHost(&table, toggles, dir.path());
    fakes::ClearLog();
    const std::string prefs = dir / "options.toml";
    VnHookInit init{0, prefs.c_str()};
    // A failed ASSERT leaves only this helper. The calling test runs on, and its own state checks
    // then fail as well.
    ASSERT_EQ(vn_host_init(&init), 0);
}

// state_a and state_b belong to table places 0 and 1, the order in which the test lists its mods.
struct ToggleRow {
    const char* name;
    Toggles toggles;
    int state_a, state_b;
};

// With no file both mods report that all mods are off, not that they are off one by one. In the
// last row Mod B is switched on itself, but it needs mod_a, which is off, so it reports
// VN_MOD_NEEDS.
TEST(GameDouble, TogglesReachTheHostAsASettingsFileWould) {
    const ToggleRow rows[] = {
        {"no settings file", Toggles::None(), VN_MOD_ALL_OFF, VN_MOD_ALL_OFF},
        {"all on", Toggles().AllMods(true), VN_MOD_RUNNING, VN_MOD_RUNNING},
        {"all on, b off", Toggles().AllMods(true).Mod("Mod B", false), VN_MOD_RUNNING, VN_MOD_OFF},
        {"all on, a off", Toggles().AllMods(true).Mod("Mod A", false), VN_MOD_OFF, VN_MOD_NEEDS},
    };
    for (const ToggleRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A folder of its own for each row keeps one row's options.toml from being read by the
        // next.
        testenv::ScratchDir dir;
        TestModTable table({MakeMod("mod_a", "Mod A"), MakeMod("mod_b", "Mod B", {"mod_a"})});
        Start(table, row.toggles, dir);
        EXPECT_EQ(vn_host_test_state(0), row.state_a);
        EXPECT_EQ(vn_host_test_state(1), row.state_b);
    }
}

TEST(GameDouble, ATogglePutOffInThePanelIsSavedForTheNextStart) {
    testenv::ScratchDir dir;
    TestModTable table({MakeMod("mod_a", "Mod A"), MakeMod("mod_b", "Mod B")});
    Start(table, Toggles().AllMods(true), dir);
    ASSERT_EQ(vn_host_test_state(1), VN_MOD_RUNNING);
    // The row is looked up by page and label, so the test doesn't depend on where the host puts
    // it. The pointer leads to the switch's own value, which is then changed as the panel would
    // change it.
    int* mod_b = nullptr;
    for (int i = 0; i < vn_menu_row_count(); ++i)
        if (std::string(vn_menu_row(i)->page) == "Manage mods" && std::string(vn_menu_row(i)->label) == "Mod B")
            mod_b = vn_menu_row(i)->value;
    ASSERT_NE(mod_b, nullptr);
    *mod_b = 0;
    vn_menu_save_settings();

    gamedouble::ResetHost(&table, Toggles::None());  // the file stays as saved
    const std::string prefs = dir / "options.toml";
    // The host is started directly because Start would pass toggles and the folder to ResetHost
    // again. Place 0 still running shows that the switch for all mods was saved too: without a
    // file both would be VN_MOD_ALL_OFF.
    VnHookInit init{0, prefs.c_str()};
    ASSERT_EQ(vn_host_init(&init), 0);
    EXPECT_EQ(vn_host_test_state(0), VN_MOD_RUNNING);
    EXPECT_EQ(vn_host_test_state(1), VN_MOD_OFF);
}

TEST(GameDouble, TestModsInitOnceWithTheirWorkAndResults) {
    testenv::ScratchDir dir;
    int b_calls = 0;
    TestMod a = MakeMod("mod_a", "Mod A", {}, 1);  // fails: mod_c, which needs it, is never tried
    TestMod b = MakeMod("mod_b", "Mod B");
    // Set before the table is built, because the table's list takes copies of the mods.
    b.in_init = [&b_calls] {
        ++b_calls;
        fakes::Record("mod_b.work");
    };
    TestMod c = MakeMod("mod_c", "Mod C", {"mod_a"});
    TestModTable table({a, b, c});
    Start(table, Toggles().AllMods(true), dir);
    EXPECT_EQ(b_calls, 1);
    // mod_c.init is asked for in the filter though it isn't expected: its absence proves that the
    // init was not called. mod_a's failure doesn't stop mod_b, which doesn't need it.
    EXPECT_EQ(fakes::LogOnly({"mod_a.init", "mod_b.init", "mod_b.work", "mod_c.init"}),
              (std::vector<std::string>{"mod_a.init", "mod_b.init", "mod_b.work"}));
    EXPECT_EQ(vn_host_test_state(0), VN_MOD_FAILED);
    EXPECT_EQ(vn_host_test_state(1), VN_MOD_RUNNING);
    EXPECT_EQ(vn_host_test_state(2), VN_MOD_NEEDS);
}

// The main-menu row the start-order test registers: asked whether it shows
// only once the host's main-menu handlers are installed.
int RecordRowShown() {
    fakes::Record("row.shown");
    // Answering 1 makes the row count, which takes the list from 3 rows to 4 in the test below.
    return 1;
}
// At namespace scope because its address is handed over during the mod's init and the row is asked
// later, from the hook.
const VnMainMenuRow kOrderRow{"Order", 0, RecordRowShown, nullptr, nullptr};

TEST(GameDouble, FacilitiesAreRecordedInStartOrder) {
    testenv::ScratchDir dir;
    GameDouble game;
    game.Loaded();
    Toggles settings = Toggles().AllMods(true);
    settings.stored["Mod A/Level"] = 4;
    TestMod a = MakeMod("mod_a", "Mod A");
    a.in_init = [] {
        const VnSaved* level = vn_menu_saved_find("Mod A/Level");
        // Either outcome is recorded, so a start that loads the settings too late shows up as
        // "none" in the log and not as a missing entry.
        fakes::Record(level ? ("mod_a.level:" + std::to_string(level->value)).c_str() : "mod_a.level:none");
        vn_main_menu_add(&kOrderRow, 0);
    };
    TestModTable table({a});
    vn_hooks_reset();  // room for the host's handlers, whatever ran before
    Start(table, settings, dir);
    // The main list asks for its rows: the host's handler, installed after
    // the mods started, asks the row.
    MenuWidgetNode list{};
    list.draw = Menu_DrawItemList;
    // The count goes in and out through the pointer: the 3 rows already there plus the one
    // registered row make 4.
    int32_t count = 3;
    VnHookListRows rows{&list, &count};
    vn_hook_dispatch(VN_HOOK_LIST_ROWS, &rows);
    EXPECT_EQ(count, 4);
    // Settings load before the mods start (the mod reads its stored value
    // in its init); the facilities that depend on the switches after them.
    EXPECT_EQ(fakes::LogOnly({"mod_a.level:4", "mod_a.level:none", "mod_a.init", "row.shown"}),
              (std::vector<std::string>{"mod_a.init", "mod_a.level:4", "row.shown"}));
    // The host lets go of the table while the local object still exists, and the hooks are emptied
    // for the tests that follow.
    gamedouble::ResetHost(nullptr, Toggles::None());
    vn_hooks_reset();
}

}  // namespace
