// The storage, arrange, combine, found-items and full-bag screens on the real
// widget framework and the real inventory: the bag and the storages are the
// save record's, items are base records of the resident pack, events go
// through the menu input queue to the handlers the panels carry and cues are
// read off the sound driver's queue. The combine's stepping, the found-items
// row and what the arrange rows sort are checked against independent Python
// models.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../command_fixture.h"
#include "../long_runs.h"
#include "../model_query.h"
#include "../scratch_dir.h"
#include "battle/battle.h"
#include "battle/battle_commands.h"
#include "boot/field/game_state.h"
#include "cue_table.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "fakes/menu_screen_fixture.h"
#include "fakes/mods_fake.h"
#include "fakes/save_screen_probe.h"
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "item/item_actions.h"
#include "menu/equip_screen.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/storage_screens.h"
#include "menu/widget.h"
#include "save/save.h"

namespace storagetest {
namespace {

using menuscreen::Cues;
using menuscreen::List;
using menuscreen::Panel;
using menuscreen::Press;

constexpr int32_t kBagLimit = 20;
constexpr int32_t kItemRecords = 64;
constexpr uint32_t kFieldUp = 0x8, kFieldDown = 0x20;

enum Code : int16_t {
    kGun = 1,         // kind 1, capacity 30
    kAmmo = 2,        // kind 19, the gun's ammunition
    kUsable = 3,      // kind 10
    kStorageKey = 4,  // kind 10, its use opens the storage choice
    kArmour = 5,      // kind 9
    kLocked = 6,      // kind 10, may not be given up
    kTool = 7,        // kind 12
    kGunB = 8,        // kind 3
};

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        menuscreen::LayPanels({8, 8, 1, 8, 8, 120, 16, 0});
        g_MenuWidgetGridDescriptors[kMenuBagPanel] = {8, 8, 2, 8, 25, 100, 16, 0};
        g_MenuWidgetGridDescriptors[kMenuStorageMenuPanel] = {8, 8, 1, 5, 5, 80, 16, 0};
        g_MenuWidgetGridDescriptors[kMenuFoundItemsBagPanel] = {8, 8, 1, 8, 50, 120, 16, 0};
        g_MenuWidgetGridDescriptors[kMenuStorageBagPanel] = {8, 8, 1, 8, 50, 120, 16, 0};
        g_MenuWidgetGridDescriptors[kMenuStoragePanel] = {8, 8, 1, 8, 100, 120, 16, 0};
        MenuInput_InitQueue();
        // The repeat timer and step a long hold of an earlier test left behind;
        // the game restarts them with the next press, which these tests inject
        // directly.
        g_MenuInputRepeatTimer = kMenuRepeatStartTimer;
        g_MenuDrawPhase = 1;
        savescreen::PutTextPack(savescreen::kLastMessage + 1, 99, kItemRecords);
        ASSERT_EQ(ResidentPack_Validate(), 0);
        Base(kGun, 1, 0x03, 0, 30);
        Base(kAmmo, 19, 0x03, 0, 999);
        Base(kUsable, 10, 0x03);
        Base(kStorageKey, 10, 0x01, 2);
        Base(kArmour, 9, 0x00);
        Base(kLocked, 10, 0x43);
        Base(kTool, 12, 0x00);
        Base(kGunB, 3, 0x03, 0, 40);
        InstallBag();
        world_.Listen(cues_);
        savedStateBlock_ = g_GameStateBlock.flags;
        g_GameStateBlock.flags &= ~GSB_BATTLE;
        g_MenuCommandResult = 0;
        g_BattleCmdStackTop = 0;
        Menu_SetBattleEquipMode(0);
        Menu_ClampRange(0);
        ResetScreenState();
        draw_.Reset();
    }
    void TearDown() override {
        g_GameStateBlock.flags = savedStateBlock_;
        ResetScreenState();
        g_MenuCommandResult = 0;
        g_BattleCmdStackTop = 0;
        g_InvBonusSlotCount = 0;
        g_InvActiveListCount = 0;
        g_InvActiveItemList = nullptr;
        g_InvCompareLeftItem = g_InvCompareRightItem = nullptr;
        Inv_ResetActiveList();
    }
    static void ResetScreenState() {
        g_MenuEquipMode = 0;
        g_MenuEquipSwapSource = 0;
        g_MenuEquipSwapItem = 0;
        g_MenuEquipSwapSkipRestore = 0;
        g_MenuActionSubmenuOpen = 0;
        g_MenuSelectionLocked = 0;
        g_MenuLayoutLocked = 0;
        g_MenuItemUseMode = 0;
        g_IlkaFullInvHold = 0;
        g_InvSelectedItemIndex = -1;
        g_InvSwapTargetIndex = -1;
        // A frame's pending return is dropped with the screens.
        while (Menu_ProcessSwapReturnIfPending() != 0) {
        }
    }

    static void Base(int16_t code, int32_t kind, uint8_t flags, uint8_t effect = 0, int32_t capacity = 0) {
        ItemDataRecord* r = Item_LookupBaseData(code - 1);
        ASSERT_NE(r, nullptr);
        *r = ItemDataRecord{};
        r->iconId = 1;
        r->itemId = static_cast<uint8_t>(code);
        r->flags = flags;
        r->kind = static_cast<uint8_t>(kind);
        r->bonusStats[2] = static_cast<int16_t>(capacity);
        reinterpret_cast<uint8_t*>(r)[14] = effect;
    }
    static void InstallBag() {
        std::memset(&g_SaveRuntimeState.player, 0, sizeof g_SaveRuntimeState.player);
        IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
        ilka.inventory_slot_count = kBagLimit;
        ilka.equipped_weapon_slot = -1;
        ilka.equipped_armor_slot = -1;
        ilka.current_hp = ilka.max_hp = 100;
        g_InvBonusSlotCount = 0;
        Inv_ResetActiveList();
    }
    static InventoryRuntime& Inv() { return g_SaveRuntimeState.player.runtime.inventory; }
    static int16_t* Bag() { return Inv().slots; }
    static IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }

    // The top list and the bag under it, the cursor on `cell`.
    static void OpenBag(int32_t cell) {
        MenuWidget_InitPool();
        MenuWidgetNode* top = MenuWidget_CreateSimpleNode(kMenuTopPanel, nullptr, nullptr, 0);
        MenuWidgetNode* list = MenuWidget_CreateNode(kMenuTopPanel, top, top);
        MenuWidget_SetCurrentNode(list);
        Menu_CreateEquipScreen(list);
        MenuWidgetNode* bag = List(kMenuBagPanel);
        ASSERT_NE(bag, nullptr);
        bag->cursor_x = cell % 2;
        bag->cursor_y = cell / 2;
    }
    // The storage item at `cell` used from the bag: the choice opens, and
    // row `row` opens that storage screen.
    static void TakeOut(int32_t cell, int32_t row) {
        OpenBag(cell);
        Menu_OpenSkillSelectionView();
        ASSERT_EQ(g_MenuWidgetCurrentNode, List(kMenuStorageChoicePanel));
        g_MenuWidgetCurrentNode->cursor_y = row;
        ASSERT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
        ASSERT_EQ(g_MenuWidgetCurrentNode, List(kMenuStorageMenuPanel));
    }

    fakes::ModsScript mods_;
    CueTable cues_;
    savescreen::DrawArena draw_;

private:
    uint32_t savedStateBlock_ = 0;
    menuscreen::MenuWorld world_;
};

// ---- Storage screens ----

TEST_F(StorageTest, StorageScreensRowsMasksListsAndTheExitRow) {
    struct Case {
        int32_t mode;
        int32_t screen, menuRows, exitRow;
        std::vector<int32_t> bagRows;  // the transfer list: slots of the kinds, then the empty ones
        int32_t storageRows;
    };
    // Bag: 0 usable (10), 1 gun (1), 2 tool (12), 3 armour (9), 4 ammo item (19), rest empty.
    std::vector<int32_t> empties;
    for (int32_t i = 5; i < kBagLimit; ++i) empties.push_back(i);
    auto with = [&](std::vector<int32_t> first) {
        first.insert(first.end(), empties.begin(), empties.end());
        return first;
    };
    const Case cases[] = {
        {0, 1, 3, 2, with({0, 2}), 100},
        {1, 2, 5, 4, with({1, 3, 4}), 80},
    };
    for (const Case& c : cases) {
        InstallBag();
        const int16_t bag[] = {kUsable, kGun, kTool, kArmour, kAmmo};
        std::copy(std::begin(bag), std::end(bag), Bag());
        MenuWidget_InitPool();
        Menu_OpenEquipScreen(c.mode);
        EXPECT_EQ(g_MenuEquipMode, c.screen);
        EXPECT_EQ(Menu_GetEquipMode(), c.screen);
        MenuWidgetNode* menu = List(kMenuStorageMenuPanel);
        MenuWidgetNode* side = List(kMenuStorageBagPanel);
        MenuWidgetNode* storage = List(kMenuStoragePanel);
        ASSERT_TRUE(menu && side && storage) << c.screen;
        EXPECT_EQ(g_MenuWidgetCurrentNode, menu);
        EXPECT_EQ(menu->y_limit, c.menuRows) << c.screen;
        std::vector<int32_t> rows;
        for (int32_t r = 0; r < side->y_limit; ++r) rows.push_back(Inv_GetHollisListItemByIndex(r));
        EXPECT_EQ(rows, c.bagRows) << c.screen;
        EXPECT_EQ(storage->y_limit, c.storageRows) << c.screen;
        EXPECT_EQ(side->cursor_x, -1);
        EXPECT_EQ(storage->cursor_x, -1);
        EXPECT_EQ(side->linkedNext, storage);
        EXPECT_EQ(storage->linkedPrevious, side);
        EXPECT_EQ(Panel(kMenuStorageBagPanel)->disabled, 1) << "never dimmed";
        EXPECT_NE(Panel(19), nullptr) << "the context help panel";

        // Row 0 puts the cursor in the bag side.
        menu->cursor_y = 0;
        EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
        EXPECT_EQ(g_MenuWidgetCurrentNode, side);
        EXPECT_EQ(side->cursor_x, 0);
        // Cancel there hands the cursor back to the menu.
        EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kMenuCueCancel});
        EXPECT_EQ(g_MenuWidgetCurrentNode, menu);

        // The exit row closes the menus with -1 when no storage item opened it.
        menu->cursor_y = c.exitRow;
        EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm}) << c.screen;
        EXPECT_EQ(g_MenuCommandResult, -1) << c.screen;
        EXPECT_EQ(g_MenuEquipMode, 0);
        EXPECT_EQ(Inv_IsActiveListOverrideSelected(), 0) << "the storage list is dropped";
        g_MenuCommandResult = 0;
    }
}

// Take-out from the bag by a storage item, then the way back: the item goes
// back to its slot with the cursor; a storage move uses it up (the skip
// flag); a slot filled meanwhile keeps its item and the storage item takes
// the first empty slot; with no empty slot the full-bag screen asks.
TEST_F(StorageTest, StorageTakeOutThenExit) {
    struct Case {
        const char* what;
        bool storageMove;  // a move between bag and storage (the skip flag)
        bool refill;       // a bag-side move fills the item's slot
        bool fillBag;      // and every other empty slot
        int32_t itemAt;    // where the storage item ends, -1 nowhere
        bool fullBagScreen;
    };
    const Case cases[] = {
        {"exit", false, false, false, 5, false},
        {"storage move", true, false, false, -1, false},
        {"slot refilled", false, true, false, 2, false},
        {"slot refilled, bag full", false, true, true, -1, true},
    };
    for (const Case& c : cases) {
        InstallBag();
        Bag()[0] = kUsable;
        Bag()[1] = kTool;
        Bag()[5] = kStorageKey;
        Bag()[6] = kUsable;
        Inv().storage[0] = kTool;
        TakeOut(5, 0);
        EXPECT_EQ(Bag()[5], 0) << c.what;
        EXPECT_EQ(g_MenuEquipSwapSource, 5 + 1) << c.what;
        EXPECT_EQ(g_MenuEquipSwapItem, kStorageKey) << c.what;
        EXPECT_EQ(Panel(kMenuBagPanel), nullptr) << c.what;

        std::vector<int16_t> expect(Bag(), Bag() + kBagLimit);
        if (c.storageMove) {
            // Bag-side row 0 (the usable item in slot 0) swapped with storage entry 0.
            ASSERT_EQ(Inv_RebuildWithSlotLimit(kMenuStorageBagPanel, 0, kMenuStoragePanel, 0), 1) << c.what;
            expect[0] = kTool;
            EXPECT_EQ(Menu_ProcessSwapReturnIfPending(), 0) << "the return waits a frame: " << c.what;
            EXPECT_NE(Panel(kMenuStorageMenuPanel), nullptr) << c.what;
            EXPECT_EQ(Menu_ProcessSwapReturnIfPending(), 1) << c.what;
        } else {
            if (c.refill) {
                // Slot 6 moved into slot 5 through the bag side's own swap (rows are slots of the kinds, then empties).
                int32_t row6 = -1, row5 = -1;
                for (int32_t r = 0; r < g_InvTransferItemCount; ++r) {
                    if (Inv_GetHollisListItemByIndex(r) == 6) row6 = r;
                    if (Inv_GetHollisListItemByIndex(r) == 5) row5 = r;
                }
                ASSERT_EQ(Inv_RebuildWithSlotLimit(kMenuStorageBagPanel, row6, kMenuStorageBagPanel, row5), 1);
                std::swap(expect[5], expect[6]);
            }
            if (c.fillBag) {
                for (int32_t i = 0; i < kBagLimit; ++i)
                    if (Bag()[i] == 0) Bag()[i] = expect[i] = kArmour;
            }
            List(kMenuStorageMenuPanel)->cursor_y = 2;  // the first screen's exit row
            EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm}) << c.what;
        }
        if (c.itemAt >= 0) expect[c.itemAt] = kStorageKey;
        EXPECT_EQ(std::vector<int16_t>(Bag(), Bag() + kBagLimit), expect) << c.what;
        EXPECT_EQ(g_MenuCommandResult, 0) << c.what;
        EXPECT_EQ(g_MenuEquipMode, 0) << c.what;
        EXPECT_EQ(g_MenuEquipSwapSource, 0) << c.what;
        EXPECT_EQ(g_MenuEquipSwapSkipRestore, 0) << c.what;
        EXPECT_EQ(Panel(kMenuStorageMenuPanel), nullptr) << c.what;
        MenuWidgetNode* bag = List(kMenuBagPanel);
        ASSERT_NE(bag, nullptr) << c.what;
        EXPECT_EQ(g_MenuWidgetCurrentNode, bag) << c.what;
        EXPECT_EQ(MenuWidget_GridCellIndex(bag), 5) << "the remembered cursor: " << c.what;
        EXPECT_EQ(g_MenuActionSubmenuOpen != 0, c.fullBagScreen) << c.what;
        EXPECT_EQ(g_IlkaFullInvHold, c.fullBagScreen ? kStorageKey : 0) << c.what;
        EXPECT_NE(Panel(kMenuTopPanel), nullptr) << c.what;
        EXPECT_EQ(Panel(kMenuStatusPanel), nullptr) << "its status panels closed: " << c.what;
        g_IlkaFullInvHold = 0;
        g_MenuActionSubmenuOpen = 0;
    }
}

TEST_F(StorageTest, StorageChoiceCancelShowsTheBagAgain) {
    Bag()[3] = kStorageKey;
    OpenBag(3);
    Menu_OpenSkillSelectionView();
    EXPECT_EQ(Panel(kMenuBagPanel)->cursor_y, 1) << "hidden";
    EXPECT_EQ(Panel(kMenuTopPanel)->cursor_y, 1) << "hidden";
    EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kMenuCueCancel});
    EXPECT_EQ(Panel(kMenuStorageChoicePanel), nullptr);
    EXPECT_EQ(Panel(kMenuBagPanel)->cursor_y, 0);
    EXPECT_EQ(Panel(kMenuTopPanel)->cursor_y, 0);
    EXPECT_EQ(Panel(kMenuBagHeaderPanel)->cursor_y, 0);
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuBagPanel));
    EXPECT_EQ(Bag()[3], kStorageKey);
}

// ---- Full bag ----

TEST_F(StorageTest, FullBagScreenMarksWhatMayGoAndDoesNothingWhileTheBagIsOpen) {
    for (int32_t i = 0; i < kBagLimit; ++i) Bag()[i] = kUsable;
    Bag()[2] = kGun;
    Bag()[3] = kLocked;
    Bag()[4] = kArmour;
    Ilka().equipped_weapon_slot = 2;
    Ilka().equipped_armor_slot = 4;
    MenuWidget_InitPool();
    EXPECT_EQ(Menu_OpenEquipSlotSwap(kTool), 0);
    ASSERT_NE(Panel(kMenuBagPanel), nullptr);
    EXPECT_NE(Panel(kMenuBagHeaderPanel), nullptr);
    EXPECT_EQ(List(kMenuBagPanel)->itemAction, nullptr) << "no moving";
    EXPECT_EQ(g_MenuActionSubmenuOpen, 1);
    EXPECT_EQ(g_IlkaFullInvHold, kTool);
    Inv_SelectActiveList(0);
    for (int32_t i = 0; i < kBagLimit; ++i) EXPECT_EQ(Inv_TestSelectionBit(i) != 0, i != 2 && i != 3 && i != 4) << i;

    EXPECT_EQ(Menu_OpenEquipSlotSwap(kGunB), 1) << "the bag is already open";
    EXPECT_EQ(g_IlkaFullInvHold, kTool);

    // Giving up slot 3 (locked) is refused; slot 7 goes for the tool.
    MenuWidgetNode* bag = List(kMenuBagPanel);
    bag->cursor_x = 1, bag->cursor_y = 1;
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueError});
    bag->cursor_x = 1, bag->cursor_y = 3;
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
    EXPECT_EQ(g_MenuCommandResult, kUsable + 3);
    EXPECT_EQ(Bag()[7], kTool);
}

// ---- Found items ----

class FoundItems : public StorageTest {
protected:
    static void Found(const std::vector<int16_t>& items) {
        std::fill(std::begin(g_InvActiveListItems), std::end(g_InvActiveListItems), int16_t{0});
        std::copy(items.begin(), items.end(), g_InvActiveListItems);
        g_InvActiveListCount = static_cast<int32_t>(items.size());
        Inv_SetActiveListOverride(g_InvActiveListItems, g_InvActiveListCount);
    }
    static void Open() {
        MenuWidget_InitPool();
        Menu_StepSaveLoadScreen();
    }
};

TEST_F(FoundItems, ThreeItemsAndAFreeRunAtSlotTenPutTheBagRowOnTwelve) {
    for (int32_t i = 0; i < kBagLimit; ++i) Bag()[i] = kUsable;
    Bag()[4] = Bag()[7] = Bag()[8] = 0;  // runs of 1 and 2 first
    Bag()[10] = Bag()[11] = Bag()[12] = 0;
    Found({kGun, kTool, kArmour});
    Open();
    MenuWidgetNode* bag = List(kMenuFoundItemsBagPanel);
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(bag->cursor_y, 12);
    EXPECT_EQ(bag->cursor_x, -1);
    EXPECT_LE(bag->scroll_y, 12);
    EXPECT_GT(bag->scroll_y + bag->visible_rows, 12) << "scrolled into view";
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuFoundItemsMenuPanel));
    EXPECT_EQ(List(kMenuFoundItemsMenuPanel)->y_limit, 3);
    EXPECT_EQ(List(kMenuFoundItemsPanel)->y_limit, 3);
    EXPECT_EQ(List(kMenuFoundItemsPanel)->linkedNext, bag);
    EXPECT_EQ(bag->linkedPrevious, List(kMenuFoundItemsPanel));
    EXPECT_EQ(g_MenuActionSubmenuOpen, 0);
}

TEST_F(FoundItems, BagRowOverRandomBagsMatchesTheModel) {
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/menu/found_items_model.py", &model));
    testenv::ScratchDir dir("vn-found");
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(0x90f0);
    const int cases = vntest::LongRunCases(200, 1000);
    struct Bagged {
        int32_t limit, count;
        std::array<int, kBagSlots> filled;
    };
    std::vector<Bagged> bags;
    std::ostringstream in;
    for (int n = 0; n < cases; ++n) {
        Bagged b{};
        b.limit = std::uniform_int_distribution<int>(1, kBagSlots)(rng);
        b.count = std::uniform_int_distribution<int>(1, 10)(rng);
        const int fill = std::uniform_int_distribution<int>(0, 100)(rng);
        for (int i = 0; i < kBagSlots; ++i) b.filled[i] = std::uniform_int_distribution<int>(0, 99)(rng) < fill;
        bags.push_back(b);
        in << b.limit << ' ' << b.count;
        for (int f : b.filled) in << ' ' << f;
        in << '\n';
    }
    {
        std::ofstream f(dir / "bags.txt");
        f << in.str();
    }
    const testcmd::Outcome o = testcmd::Run(std::string(testcmd::kPython) + ' ' + testcmd::Quote(model) + " < " +
                                            testcmd::Quote(dir / "bags.txt"));
    ASSERT_TRUE(o.ok()) << o.output;
    std::istringstream lines(o.output);
    for (const Bagged& b : bags) {
        int32_t want = 0;
        ASSERT_TRUE(lines >> want) << "the model stopped early";
        InstallBag();
        Ilka().inventory_slot_count = static_cast<uint8_t>(b.limit);
        for (int i = 0; i < kBagSlots; ++i) Bag()[i] = b.filled[i] ? kUsable : 0;
        std::vector<int16_t> found(b.count, kTool);
        Found(found);
        Open();
        MenuWidgetNode* bag = List(kMenuFoundItemsBagPanel);
        ASSERT_NE(bag, nullptr);
        EXPECT_EQ(Menu_FoundItemsBagRow(b.count) < 0, want < 0) << "limit " << b.limit << " count " << b.count;
        if (want >= 0) {
            EXPECT_EQ(bag->cursor_y, want) << "limit " << b.limit << " count " << b.count;
        }
    }
}

TEST_F(FoundItems, TakeAllPickAndFinish) {
    Bag()[0] = kUsable;
    Found({kGun, kTool});
    Open();
    MenuWidgetNode* menu = List(kMenuFoundItemsMenuPanel);
    // Row 1: the cursor into the found list at (0, 0).
    menu->cursor_y = 1;
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuFoundItemsPanel));
    EXPECT_EQ(List(kMenuFoundItemsPanel)->cursor_x, 0);
    EXPECT_EQ(List(kMenuFoundItemsPanel)->cursor_y, 0);
    EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kMenuCueCancel});
    EXPECT_EQ(g_MenuWidgetCurrentNode, menu);
    // Row 0: everything that fits, the cursor to the finish row.
    menu->cursor_y = 0;
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
    EXPECT_EQ(Bag()[1], kGun);
    EXPECT_EQ(Bag()[2], kTool);
    EXPECT_EQ(g_InvActiveListItems[0], 0);
    EXPECT_EQ(menu->cursor_y, 2);
    // Row 2: the screen closes with result 10 (1000).
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
    EXPECT_EQ(g_MenuCommandResult, kMenuResultResultScreen);
    EXPECT_EQ(MenuWidget_HasActiveNodes(), 0);
    EXPECT_EQ(Inv_IsActiveListOverrideSelected(), 0);
}

// ---- Combine ----

class Combine : public StorageTest {
protected:
    // Ammunition item (left) in bag slot 0, the gun in slot 3; the combine
    // started from the ammunition item, which has exactly one partner.
    void Start(int32_t ammo, int32_t ammoCap, int32_t rounds, int32_t gunCap) {
        InstallBag();
        Item_LookupBaseData(kAmmo - 1)->ammo = static_cast<uint16_t>(ammo);
        Item_LookupBaseData(kAmmo - 1)->bonusStats[2] = static_cast<int16_t>(ammoCap);
        Item_LookupBaseData(kGun - 1)->ammo = static_cast<uint16_t>(rounds);
        Item_LookupBaseData(kGun - 1)->bonusStats[2] = static_cast<int16_t>(gunCap);
        Bag()[0] = kAmmo;
        Bag()[3] = kGun;
        OpenBag(0);
        Inv_SelectActiveList(0);
        Menu_OnInventoryItemConfirm(0);
        // The presses below go straight into the queue, past the pad reading
        // that restarts the repeat timer on a real press; each dispatch still
        // runs the timer down while nothing is held, so start it afresh here
        // rather than where an earlier test's long hold left it.
        g_MenuInputRepeatTimer = kMenuRepeatStartTimer;
        g_MenuDrawPhase = 1;
    }
};

TEST_F(Combine, OneMatchOpensThePanelAtOnceWithTheGunOnTheRight) {
    Start(50, 999, 10, 30);
    MenuWidgetNode* panel = Panel(kMenuCombinePanel);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(g_MenuWidgetCurrentNode, panel);
    EXPECT_EQ(panel->cursor_x, 1) << "modal";
    EXPECT_EQ(panel->flags, 1) << "fast repeat";
    EXPECT_EQ(g_InvCompareLeftItem, Item_LookupBaseData(kAmmo - 1));
    EXPECT_EQ(g_InvCompareRightItem, Item_LookupBaseData(kGun - 1));
    EXPECT_EQ(g_MenuSpendArrowDirection, 0);
    // Confirm commits, cancel would drop.
    EXPECT_EQ(Press(kMenuPadDown), std::vector<int32_t>{kMenuCueMove});
    EXPECT_EQ(Press(kMenuPadUp), std::vector<int32_t>{kMenuCueMove});
    EXPECT_EQ(g_MenuSpendArrowDirection, 1);
    EXPECT_EQ(Press(kMenuPadDown), std::vector<int32_t>{kMenuCueMove});
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
    EXPECT_EQ(Panel(kMenuCombinePanel), nullptr);
    EXPECT_EQ(Item_LookupBaseData(kGun - 1)->ammo, 11);
    EXPECT_EQ(Item_LookupBaseData(kAmmo - 1)->ammo, 49);
    EXPECT_EQ(g_InvSelectedItemIndex, -1);
    EXPECT_EQ(g_InvSwapTargetIndex, -1);

    // Started from the gun, the gun still lands on the right.
    Start(50, 999, 10, 30);
    Press(kMenuPadCancel);
    Inv_SelectActiveList(0);
    Menu_OnInventoryItemConfirm(3);
    EXPECT_EQ(g_InvCompareLeftItem, Item_LookupBaseData(kAmmo - 1));
    EXPECT_EQ(g_InvCompareRightItem, Item_LookupBaseData(kGun - 1));
    EXPECT_EQ(Press(kMenuPadDown), std::vector<int32_t>{kMenuCueMove});
    EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kMenuCueCancel});
    EXPECT_EQ(Item_LookupBaseData(kGun - 1)->ammo, 10) << "cancel commits nothing";
}

// Holding down moves one round per repeat (the press, 9 frames later, every
// second frame, every frame once the fast repeat starts) and eight from the
// 157th frame after the press on.
TEST_F(Combine, HoldingDownMovesOneRoundPerRepeatAndEightAfterTheLongHold) {
    Start(999, 999, 0, 999);
    MenuInput_InitQueue();
    g_MenuInputActive = 1;
    std::vector<int32_t> moved;
    int32_t before = 0;
    for (int f = 0; f <= 170; ++f) {
        g_FieldPadBits = kFieldDown;
        MenuInput_DispatchQueuedEvents();
        moved.push_back(g_InvCompareSlotRight.ammo - before);
        before = g_InvCompareSlotRight.ammo;
    }
    g_FieldPadBits = 0;
    EXPECT_EQ(moved[0], 1) << "the press";
    for (int f = 1; f < 9; ++f) EXPECT_EQ(moved[f], 0) << f;
    for (int f = 9; f < 53; ++f) EXPECT_EQ(moved[f], f % 2) << "every second frame: " << f;
    const auto first8 = std::find(moved.begin(), moved.end(), 8) - moved.begin();
    EXPECT_EQ(first8, 157);
    for (int f = 53; f < 157; ++f) EXPECT_EQ(moved[f], 1) << "every frame with fast repeat: " << f;
    for (int f = 157; f <= 170; ++f) EXPECT_EQ(moved[f], 8) << f;
}

// Held buttons frame by frame through the real input queue against the
// Python model: the rounds of both records after every frame and the cues.
TEST_F(Combine, SteppingOverRandomHeldTimelinesMatchesTheModel) {
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/menu/combine_model.py", &model));
    testenv::ScratchDir dir("vn-combine");
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(0xc0b1);
    const int cases = vntest::LongRunCases(40, 1000);
    struct Timeline {
        int32_t ammo, ammoCap, rounds, gunCap;
        std::vector<uint32_t> words;
    };
    auto nearEnd = [&rng]() {
        const int v = std::uniform_int_distribution<int>(0, 20)(rng);
        return std::uniform_int_distribution<int>(0, 1)(rng) ? v : 999 - v;
    };
    std::vector<Timeline> timelines;
    std::ostringstream in;
    for (int n = 0; n < cases; ++n) {
        Timeline t;
        t.ammoCap = std::uniform_int_distribution<int>(0, 3)(rng) ? 999 : std::uniform_int_distribution<int>(1, 1200)(rng);
        t.gunCap = std::uniform_int_distribution<int>(0, 1)(rng) ? 999 : std::uniform_int_distribution<int>(1, 300)(rng);
        t.ammo = std::min(nearEnd(), std::min(t.ammoCap, 999));
        t.rounds = std::min(std::uniform_int_distribution<int>(0, 1)(rng) ? nearEnd() : 0, std::min(t.gunCap, 999));
        const int segments = std::uniform_int_distribution<int>(1, 6)(rng);
        for (int s = 0; s < segments; ++s) {
            static constexpr uint32_t kWords[] = {0, kMenuPadDown, kMenuPadUp, kMenuPadDown | kMenuPadUp};
            const uint32_t w = kWords[std::uniform_int_distribution<int>(0, 3)(rng)];
            const int length = std::uniform_int_distribution<int>(0, 3)(rng) == 0
                                   ? std::uniform_int_distribution<int>(150, 260)(rng)
                                   : std::uniform_int_distribution<int>(1, 40)(rng);
            t.words.insert(t.words.end(), length, w);
        }
        in << t.ammo << ' ' << t.ammoCap << ' ' << t.rounds << ' ' << t.gunCap;
        for (uint32_t w : t.words) in << ' ' << w;
        in << '\n';
        timelines.push_back(std::move(t));
    }
    {
        std::ofstream f(dir / "timelines.txt");
        f << in.str();
    }
    const testcmd::Outcome o = testcmd::Run(std::string(testcmd::kPython) + ' ' + testcmd::Quote(model) + " < " +
                                            testcmd::Quote(dir / "timelines.txt"));
    ASSERT_TRUE(o.ok()) << o.output;
    std::istringstream lines(o.output);
    bool sawLongStep = false;
    for (size_t n = 0; n < timelines.size(); ++n) {
        const Timeline& t = timelines[n];
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << "the model stopped early";
        Start(t.ammo, t.ammoCap, t.rounds, t.gunCap);
        ASSERT_NE(Panel(kMenuCombinePanel), nullptr) << n;
        MenuInput_InitQueue();
        g_MenuInputActive = 1;
        g_MenuInputRepeatTimer = 0;
        std::ostringstream got;
        for (size_t f = 0; f < t.words.size(); ++f) {
            g_FieldPadBits = ((t.words[f] & kMenuPadUp) ? kFieldUp : 0) | ((t.words[f] & kMenuPadDown) ? kFieldDown : 0);
            menuscreen::Driver() = {};
            g_OrkaMessageQueueCount = 0;
            MenuInput_DispatchQueuedEvents();
            if (MenuInput_GetRepeatStep() == 8) sawLongStep = true;
            const int32_t cue = Cues().empty() ? 0 : Cues().back();
            got << (f ? "," : "") << g_InvCompareSlotLeft.ammo << ' ' << g_InvCompareSlotRight.ammo << ' ' << cue;
        }
        g_FieldPadBits = 0;
        ASSERT_EQ(got.str(), line) << "case " << n;
    }
    EXPECT_TRUE(sawLongStep || cases < 20) << "no hold reached the 8-round step";
}

// ---- Arrange ----

// Each arrange row calls its sort: the lists the screen leaves equal the
// sort called directly on the same inventory, holding the same items.
TEST_F(StorageTest, EachArrangeRowCallsItsSort) {
    struct Case {
        const char* what;
        int32_t screen;                // 0 the bag's arrange list
        std::vector<int32_t> picks;    // row of the arrange list, then of the list it opens
        void (*sort)();
    };
    const Case cases[] = {
        {"bag weapons by stat 0", 0, {0, 0}, [] { Inv_SortInventoryByMode(1, 0); }},
        {"bag weapons by stat 2", 0, {0, 2}, [] { Inv_SortInventoryByMode(1, 2); }},
        {"bag armour by stat 1", 0, {1, 1}, [] { Inv_SortInventoryByMode(0, 1); }},
        {"bag by type 0", 0, {2, 0}, [] { Inv_SortInventoryByMode(2, 0); }},
        {"bag by type 1", 0, {2, 1}, [] { Inv_SortInventoryByMode(2, 1); }},
        {"workshop order 0", 1, {0}, [] { Inv_SortContainerItems(0); }},
        {"workshop order 1", 1, {1}, [] { Inv_SortContainerItems(1); }},
        {"special weapons by stat 1", 2, {0, 1}, [] { Inv_SortInventoryItems(1, 1); }},
        {"special armour by stat 0", 2, {1, 0}, [] { Inv_SortInventoryItems(0, 0); }},
    };
    std::mt19937 rng(0x5047);
    const int16_t pool[] = {kGun, kGunB, kUsable, kArmour, kTool, kAmmo, kLocked, 0, 0};
    for (const Case& c : cases) {
        InstallBag();
        for (int32_t i = 0; i < kBagLimit; ++i) Bag()[i] = pool[rng() % std::size(pool)];
        for (int32_t i = 0; i < kWorkshopStorageSlots; ++i) Inv().storage[i] = pool[rng() % std::size(pool)];
        for (int32_t i = 0; i < kInvSpecialStorageShown; ++i) Inv().specialStorage[i] = pool[rng() % std::size(pool)];
        Item_LookupBaseData(kGun - 1)->baseStats[0] = 7;
        Item_LookupBaseData(kGunB - 1)->baseStats[0] = 3;
        const InventoryRuntime before = Inv();

        // The sort called directly.
        if (c.screen != 0) Inv_StepScrollDisplay2(c.screen - 1);
        c.sort();
        const InventoryRuntime direct = Inv();
        Inv() = before;
        Inv_ResetActiveList();

        MenuWidget_InitPool();
        if (c.screen == 0) {
            MenuWidgetNode* top = MenuWidget_CreateSimpleNode(kMenuTopPanel, nullptr, nullptr, 0);
            MenuWidgetNode* list = MenuWidget_CreateNode(kMenuTopPanel, top, top);
            MenuWidget_SetCurrentNode(list);
            Menu_CreateInvSwapView(list, 0);
        } else {
            Menu_OpenEquipScreen(c.screen - 1);
            List(kMenuStorageMenuPanel)->cursor_y = 1;
            EXPECT_TRUE(Press(kMenuPadConfirm).empty()) << "no cue: " << c.what;
            EXPECT_EQ(Panel(kMenuStorageBagPanel)->cursor_y, 1) << "hidden: " << c.what;
        }
        for (const int32_t row : c.picks) {
            ASSERT_NE(g_MenuWidgetCurrentNode, nullptr) << c.what;
            ASSERT_EQ(g_MenuWidgetCurrentNode->mode, kMenuWidgetModeList) << c.what;
            g_MenuWidgetCurrentNode->cursor_y = row;
            EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm}) << c.what;
        }
        EXPECT_EQ(std::memcmp(&Inv(), &direct, sizeof direct), 0) << c.what;
        for (auto [mine, theirs, n] : {std::tuple{Inv().slots, before.slots, kBagLimit},
                                       std::tuple{Inv().storage, before.storage, kWorkshopStorageSlots},
                                       std::tuple{Inv().specialStorage, before.specialStorage, kSpecialStorageSlots}}) {
            std::vector<int16_t> a(mine, mine + n), b(theirs, theirs + n);
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(a, b) << "the same items: " << c.what;
        }
        for (int32_t id : {kMenuArrangePanel, kMenuArrangeByTypePanel, kMenuArrangeByStatPanel})
            EXPECT_EQ(Panel(id), nullptr) << c.what;
        if (c.screen == 0) {
            EXPECT_NE(Panel(kMenuBagPanel), nullptr) << "the bag shows the new order: " << c.what;
        } else {
            EXPECT_NE(List(kMenuStorageBagPanel), nullptr) << c.what;
            EXPECT_EQ(Panel(kMenuStorageBagPanel)->cursor_y, 0) << "shown again: " << c.what;
        }
        Menu_OpenInventoryOrSwapView(0);
        g_MenuEquipMode = 0;
    }
}

// ---- Arrange against the model ----

// A list as the arrange model reads it: CODE:KIND:BYTE14:ID:S1:S2:S3 for each
// entry (kind -1 for a code without a record).
std::string ArrangeEntries(const int16_t* list, int32_t n) {
    std::ostringstream out;
    for (int32_t i = 0; i < n; ++i) {
        const ItemDataRecord* r = list[i] != 0 ? Inv_LookupData(list[i]) : nullptr;
        out << ' ' << list[i] << ':' << (r != nullptr ? int32_t(r->kind) : -1) << ':'
            << (r != nullptr ? int32_t(reinterpret_cast<const uint8_t*>(r)[14]) : 0) << ':'
            << (r != nullptr ? int32_t(r->itemId) : 0);
        for (int k = 0; k < 3; ++k) out << ':' << (r != nullptr ? r->baseStats[k] + r->bonusStats[k] : 0);
    }
    return out.str();
}

std::string ArrangeCodes(const int16_t* list, int32_t n) {
    std::ostringstream out;
    for (int32_t i = 0; i < n; ++i) out << ' ' << list[i];
    return out.str();
}

class ArrangeModel : public StorageTest {
protected:
    // The equipped items are equipment records of their own, so that each
    // code is in the bag once and can be found again after a sort.
    static constexpr int32_t kWeaponRecords = 100, kArmourRecords = 110;

    void SetUp() override {
        StorageTest::SetUp();
        savedRank_ = g_InvSortRankTable;
        savedType_ = g_InvSortTypeRankTable;
        savedWeaponStat_ = g_InvWeaponSortStatIndex;
        savedArmourStat_ = g_InvAmmoSortStatIndex;
    }
    void TearDown() override {
        g_InvSortRankTable = savedRank_;
        g_InvSortTypeRankTable = savedType_;
        g_InvWeaponSortStatIndex = savedWeaponStat_;
        g_InvAmmoSortStatIndex = savedArmourStat_;
        StorageTest::TearDown();
    }

    // The bag's length as the save record gives it.
    static int32_t BagLength() { return std::min<int32_t>(Ilka().inventory_slot_count + g_InvBonusSlotCount, 50); }
    static int Rand(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // Base items 20 to 64 and equipment records 0 to 119 of random kinds
    // (past the last sorted kind too), sub-types, ids (many equal) and stats.
    static void RandomRecords(std::mt19937& rng) {
        auto fill = [&rng](ItemDataRecord& r, int32_t kind) {
            r = ItemDataRecord{};
            r.iconId = 1;
            r.kind = uint8_t(kind);
            r.itemId = uint8_t(Rand(rng, 1, 12));
            for (int k = 0; k < 3; ++k) {
                r.baseStats[k] = uint8_t(Rand(rng, 0, 3));
                r.bonusStats[k] = int16_t(Rand(rng, -2, 3));
            }
            reinterpret_cast<uint8_t*>(&r)[14] = uint8_t(Rand(rng, 0, 255));
        };
        for (int16_t code = 20; code <= kItemRecords; ++code) fill(*Item_LookupBaseData(code - 1), Rand(rng, 0, 25));
        for (int32_t n = 0; n < kWeaponRecords; ++n) fill(Inv().equipment[n], Rand(rng, 0, 25));
        for (int32_t n = kWeaponRecords; n < kArmourRecords; ++n) fill(Inv().equipment[n], Rand(rng, 1, 8));
        for (int32_t n = kArmourRecords; n < kArmourRecords + 10; ++n) fill(Inv().equipment[n], 9);
    }
    static int16_t RandomCode(std::mt19937& rng) {
        switch (Rand(rng, 0, 5)) {
            case 0: return 0;
            case 1: return int16_t(Rand(rng, 600, 700));  // no record
            case 2: case 3: return int16_t(Rand(rng, 20, kItemRecords));
            default: return int16_t(kItemCodeInstanceFirst + Rand(rng, 0, kWeaponRecords - 1));
        }
    }
    // A random bag of a random length and random storages; the equipped
    // weapon and armour on items of their own, on an empty slot, past the
    // bag's end or on none.
    static void RandomInventory(std::mt19937& rng) {
        InstallBag();
        RandomRecords(rng);
        Ilka().inventory_slot_count = uint8_t(Rand(rng, 8, 50));
        const int32_t length = BagLength();
        for (int16_t& e : Inv().slots) e = RandomCode(rng);
        for (int16_t& e : Inv().storage) e = RandomCode(rng);
        for (int16_t& e : Inv().specialStorage) e = RandomCode(rng);
        auto equip = [&](int32_t firstRecord) -> int8_t {
            switch (Rand(rng, 0, 9)) {
                case 0: return -1;
                case 1: return int8_t(Rand(rng, length, 50) < 50 ? Rand(rng, length, 49) : -1);
                case 2: {
                    const int32_t slot = Rand(rng, 0, length - 1);
                    Bag()[slot] = 0;
                    return int8_t(slot);
                }
                default: {
                    const int32_t slot = Rand(rng, 0, length - 1);
                    Bag()[slot] = int16_t(kItemCodeInstanceFirst + firstRecord + Rand(rng, 0, 9));
                    return int8_t(slot);
                }
            }
        };
        Ilka().equipped_weapon_slot = equip(kWeaponRecords);
        Ilka().equipped_armor_slot = equip(kArmourRecords);
        if (Ilka().equipped_armor_slot == Ilka().equipped_weapon_slot && Ilka().equipped_armor_slot >= 0) {
            Ilka().equipped_armor_slot = -1;
        }
        Inv_ResetActiveList();
    }

    // One arrange step through the screens: the arrange list of `view` (0
    // the bag's, 1 and 2 the storage screens'), its row `row`, then row
    // `pick` of the list that opens (-1: none opens). The model's query for
    // it, with the lists as they were just before the last confirm.
    std::string Arrange(int32_t view, int32_t row, int32_t pick) {
        MenuWidget_InitPool();
        if (view == 0) {
            MenuWidgetNode* top = MenuWidget_CreateSimpleNode(kMenuTopPanel, nullptr, nullptr, 0);
            MenuWidgetNode* list = MenuWidget_CreateNode(kMenuTopPanel, top, top);
            MenuWidget_SetCurrentNode(list);
            Menu_CreateInvSwapView(list, 0);
        } else {
            Menu_OpenEquipScreen(view - 1);
            List(kMenuStorageMenuPanel)->cursor_y = 1;
            Press(kMenuPadConfirm);
        }
        std::vector<int32_t> picks{row};
        if (pick >= 0) picks.push_back(pick);
        std::ostringstream q;
        for (size_t i = 0; i < picks.size(); ++i) {
            EXPECT_NE(g_MenuWidgetCurrentNode, nullptr);
            if (g_MenuWidgetCurrentNode == nullptr) return "";
            EXPECT_EQ(g_MenuWidgetCurrentNode->mode, kMenuWidgetModeList);
            g_MenuWidgetCurrentNode->cursor_y = picks[i];
            if (i + 1 == picks.size()) {
                q << "arrange " << view << ' ' << row << ' ' << pick << ' ' << BagLength() << ' '
                  << int32_t(Ilka().equipped_weapon_slot) << ' ' << int32_t(Ilka().equipped_armor_slot)
                  << ArrangeEntries(Bag(), 50) << ArrangeEntries(Inv().storage, kWorkshopStorageSlots)
                  << ArrangeEntries(Inv().specialStorage, kSpecialStorageSlots);
            }
            EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
        }
        q << ArrangeCodes(Bag(), 50) << ArrangeCodes(Inv().storage, kWorkshopStorageSlots)
          << ArrangeCodes(Inv().specialStorage, kSpecialStorageSlots) << ' ' << int32_t(Ilka().equipped_weapon_slot)
          << ' ' << int32_t(Ilka().equipped_armor_slot);
        // Leave as the exit rows do: the screens go and the bag is the list.
        Menu_OpenInventoryOrSwapView(0);
        g_MenuEquipMode = 0;
        Inv_ResetActiveList();
        return q.str();
    }

private:
    const uint8_t* savedRank_ = nullptr;
    const uint8_t* savedType_ = nullptr;
    int32_t savedWeaponStat_ = 0, savedArmourStat_ = 0;
};

// Runs of arrange steps over random bags and storages, each step a random
// row of a random arrange list: what every step leaves in the bag and the
// storages is what the sorts its row calls give (arrange_model.py), with the
// type table and the stats the earlier steps chose carried into it.
// VN_LONG_RUNS sets how many runs.
TEST_F(ArrangeModel, EveryArrangeRowSortsAsTheModelSays) {
    std::mt19937 rng(0xA77A);
    const int runs = vntest::LongRunCases(40, 600);
    std::vector<std::string> queries, what;
    // Every row of every list at least once, then random ones.
    struct Row {
        int32_t view, row, pick;
    };
    std::vector<Row> rows;
    for (int32_t stat = 0; stat < 3; ++stat)
        for (int32_t row = 0; row < 2; ++row) {
            rows.push_back({0, row, stat});
            rows.push_back({2, row, stat});
        }
    for (int32_t row = 0; row < 2; ++row) {
        rows.push_back({0, 2, row});
        rows.push_back({1, row, -1});
    }
    size_t next = 0;
    for (int run = 0; run < runs; ++run) {
        RandomInventory(rng);
        const uint8_t* const types[] = {nullptr, g_InvTypeRankTableA, g_InvTypeRankTableB};
        const int type = Rand(rng, 0, 2);
        g_InvSortTypeRankTable = types[type];
        g_InvSortRankTable = nullptr;
        g_InvWeaponSortStatIndex = Rand(rng, 0, 2);
        g_InvAmmoSortStatIndex = Rand(rng, 0, 2);
        queries.push_back(std::string("start ") + "-AB"[type] + ' ' + std::to_string(g_InvWeaponSortStatIndex) + ' ' +
                          std::to_string(g_InvAmmoSortStatIndex));
        what.push_back("run " + std::to_string(run));
        const int steps = Rand(rng, 2, 5);
        for (int step = 0; step < steps; ++step) {
            Row r = next < rows.size() ? rows[next++] : rows[size_t(Rand(rng, 0, int(rows.size()) - 1))];
            queries.push_back(Arrange(r.view, r.row, r.pick));
            what.push_back("run " + std::to_string(run) + " step " + std::to_string(step));
            ASSERT_FALSE(queries.back().empty()) << what.back();
        }
    }
    EXPECT_EQ(next, rows.size()) << "every row was taken";
    const std::vector<std::string> answers = testcmd::AskModelLines("tests/menu/arrange_model.py", queries);
    ASSERT_EQ(answers.size(), queries.size());
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], "ok") << what[i] << ": " << queries[i];
}

}  // namespace
}  // namespace storagetest
