// The bag screen, its list handler, the item action submenu and the labelled
// yes/no dialogs on the real widget framework and the real item code: the
// bag is the save record's, items are base records of the resident pack,
// events go through the menu input queue to the handlers the panels carry,
// cues are read off the sound driver's queue and hooks are answered by a
// scripted mod.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "../draw/packet_decode.h"
#include "battle/battle.h"
#include "battle/battle_commands.h"
#include "boot/field/game_state.h"
#include "cdrom/game_image.h"
#include "cue_table.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "fakes/mods_fake.h"
#include "fakes/menu_screen_fixture.h"
#include "fakes/save_screen_probe.h"
#include "item/inventory.h"
#include "item/item_actions.h"
#include "menu/equip_screen.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_screens.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/widget.h"
#include "orka/orka.h"
#include "orka/orka_internal.h"
#include "save/save.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kEnd = 0xFF;
// Ten cells in two columns make five rows, which is the y_limit of 5 expected further down.
constexpr int32_t kBagLimit = 10;
constexpr int32_t kTextDiscard = 4;
constexpr int32_t kItemRecords = 64;
// The new-line code: a stretch escape whose one letter is the new-line letter.
constexpr uint32_t kNewLineStretch = 1;
// SetUp gives this letter to the scripted mod as the content of stretch 1, which the escape in
// kNewLine stands for.
constexpr uint32_t kNewLineLetter = 0x10FE7F;
const Bytes kNewLine = {0xF1, 0xC6, 0x00, 0x01};

// Item codes of the fixture's base records.
enum Code : int16_t {
    // Codes start at 1, since 0 in a bag cell means empty; the base record of a code is therefore
    // looked up at code - 1.
    kGun = 1,           // kind 1, no ammunition for it
    kAmmo = 2,          // kind 19, the gun's ammunition record item
    kUsable = 3,        // kind 10, usable in the field and in battle
    kUnusable = 4,      // kind 10, usable nowhere
    kArmour = 5,        // kind 9
    kLocked = 11,       // kind 10, may not be moved or discarded (flag 0x40)
    // Kinds 0 to 21 take codes 20 to 41, clear of the codes above and inside the 64 records of the
    // pack.
    kFirstOfKind = 20,  // code 20 + kind: a plain item of that kind
};

using menuscreen::Cues;
using menuscreen::Drawn;
using menuscreen::List;
using menuscreen::Panel;
using menuscreen::Press;
using menuscreen::Signature;

// One system text as it was looked up, with the dimming flag in force at that moment, so a test
// can compare which rows were printed and how.
struct Text {
    int32_t id;
    int32_t dimmed;
    bool operator==(const Text&) const = default;
};

class BagTest : public ::testing::Test {
protected:
    // The menu and bag code keep their state in globals, so the fixture sets them before each
    // test. The item records and the bag are put in place here because the screens opened by the
    // tests read both.
    void SetUp() override {
        // Gives the panels one common grid first; the lines below then replace it where a test
        // depends on a certain shape, so the order matters.
        menuscreen::LayPanels({8, 8, 1, 3, 3, 80, 16, 0});
        g_MenuWidgetGridDescriptors[kMenuTopPanel] = {8, 8, 1, 12, 12, 80, 16, 0};
        g_MenuWidgetGridDescriptors[kMenuBagPanel] = {8, 8, 2, 8, 25, 100, 16, 0};
        g_MenuWidgetGridDescriptors[kMenuItemActionShortPanel] = {8, 8, 1, 2, 2, 80, 16, 0};
        for (int32_t n = 0; n < kMenuItemLabelPanels; ++n) {
            g_MenuWidgetGridDescriptors[kMenuLabelDialogPanel + n] = {4, 4, 2, 1, 1, 54, 16, 0};
        }
        MenuInput_InitQueue();
        InstallPack();
        InstallBag();

        world_.Listen(cues_);
        // The flags are saved before the battle bit is cleared, and TearDown puts the saved value
        // back, so a battle state set elsewhere survives these tests.
        savedStateBlock_ = g_GameStateBlock.flags;
        g_GameStateBlock.flags &= ~GSB_BATTLE;
        g_MenuCommandResult = 0;
        g_BattleActionQueueCount = 0;
        g_BattleCmdStackTop = 0;
        Menu_SetBattleEquipMode(0);
        Menu_ClampRange(0);
        g_MenuSelectionLocked = 0;
        g_MenuEquipMode = 0;
        g_MenuEquipSwapSource = 0;
        g_MenuActionSubmenuOpen = 0;
        g_MenuConfirmCallback = nullptr;
        mods_.stretches[kNewLineStretch] = {kNewLineLetter};
        // The hook answers go through the fixture object, so names_ and the recording vectors can
        // be changed in the middle of a test.
        mods_.other = [this](int32_t hook, void* payload) { return Answer(hook, payload); };
        draw_.Reset();
    }
    // Clears what a test may leave in the globals, above all the callback and the queue counts, so
    // that later tests in the same program do not act on them.
    void TearDown() override {
        g_GameStateBlock.flags = savedStateBlock_;
        Menu_SetBattleEquipMode(0);
        g_BattleActionQueueCount = 0;
        g_BattleCmdStackTop = 0;
        g_MenuCommandResult = 0;
        g_MenuEquipSwapSource = 0;
        g_MenuActionSubmenuOpen = 0;
        g_MenuConfirmCallback = nullptr;
        g_InvBonusSlotCount = 0;
        Inv_ResetActiveList();
    }

    // Rebuilds the base records for each test. Base zeroes a record before filling it, so the
    // extra slots one test gives the armour do not reach the next.
    static void InstallPack() {
        // System and item-name tables of distinct texts (the names a mod may replace).
        savescreen::PutTextPack(savescreen::kLastMessage + 1, 99, kItemRecords);
        ASSERT_EQ(ResidentPack_Validate(), 0);
        Base(kGun, 1, 0x03);
        Base(kAmmo, 19, 0x03);
        Base(kUsable, 10, 0x03, 12);  // its effect picks an armour
        Base(kUnusable, 10, 0x00);
        Base(kArmour, 9, 0x00);
        Base(kLocked, 10, 0x43, 12);
        for (int32_t kind = 0; kind <= 21; ++kind) Base(static_cast<int16_t>(kFirstOfKind + kind), kind, 0x00);
    }
    static void Base(int16_t code, int32_t kind, uint8_t flags, uint8_t effect = 0) {
        ItemDataRecord* r = Item_LookupBaseData(code - 1);
        ASSERT_NE(r, nullptr);
        *r = ItemDataRecord{};
        r->iconId = 1;
        r->itemId = static_cast<uint8_t>(code);
        r->flags = flags;
        r->kind = static_cast<uint8_t>(kind);
        r->baseStats[2] = 30;
        // The effect is written by byte offset, so this line depends on the layout of
        // ItemDataRecord and must follow it if the fields move.
        reinterpret_cast<uint8_t*>(r)[14] = effect;
    }
    static void InstallBag() {
        std::memset(&g_SaveRuntimeState.player, 0, sizeof g_SaveRuntimeState.player);
        IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
        ilka.inventory_slot_count = kBagLimit;
        // The zeroed player has only empty cells, but its slot indices need -1 by hand, because 0
        // would name the first cell as equipped.
        ilka.equipped_weapon_slot = -1;
        ilka.equipped_armor_slot = -1;
        ilka.current_hp = ilka.max_hp = 100;
        g_InvBonusSlotCount = 0;
        Inv_ResetActiveList();
        g_InvSelectedItemIndex = -1;
        g_InvSwapTargetIndex = -1;
    }
    static int16_t* Bag() { return g_SaveRuntimeState.player.ilka.inventory_items; }

    // The scripted mod: item names by code, and records of hooks 17, 24, 29, 43.
    int Answer(int32_t hook, void* payload) {
        // Only a replaced item name returns 1; the other hooks are recorded and return 0, which
        // leaves the game's own result in place.
        switch (hook) {
        case VN_HOOK_TEXT_LOOKUP: {
            auto* p = static_cast<VnHookTextLookup*>(payload);
            // The dimming flag is a global that changes between rows, so it is copied at the
            // lookup and not read after the drawing.
            if (p->table == 4) texts_.push_back({static_cast<int32_t>(p->index), g_DrawTextDimmed});
            if (p->table == 8) {
                // The hook's index is zero-based while names_ is keyed by code, so index 0 finds
                // the gun's name. The game gets a pointer into the map's vector, so the entry must
                // not change while that pointer may still be read.
                auto it = names_.find(static_cast<int32_t>(p->index) + 1);
                if (it != names_.end()) {
                    *p->text = it->second.data();
                    return 1;
                }
            }
            return 0;
        }
        case VN_HOOK_LIST_ROWS: {
            auto* p = static_cast<VnHookListRows*>(payload);
            // The row count is copied as the hook is called, so a later change by the game does
            // not alter what was recorded.
            rows_.push_back({p->node, *p->count});
            return 0;
        }
        case VN_HOOK_ITEM_ACTIONS: actions_.push_back(*static_cast<VnHookItemActions*>(payload)); return 0;
        case VN_HOOK_ITEM_REMOVE: removals_.push_back(static_cast<VnHookItemRemove*>(payload)->index); return 0;
        default: return 0;
        }
    }

    static int32_t SubmenuRow() { return MenuWidget_GridCellIndex(g_MenuWidgetCurrentNode); }

    // The bag under a panel standing in for the top list, the cursor on `cell`.
    MenuWidgetNode* OpenBag(int32_t cell = 0) {
        // Starts from an empty pool, so a second call within a test drops the panels of the first.
        MenuWidget_InitPool();
        MenuWidgetNode* top = MenuWidget_CreateSimpleNode(kMenuTopPanel, nullptr, nullptr, 0);
        Menu_CreateEquipScreen(MenuWidget_CreateNode(kMenuTopPanel, top, top));
        MenuWidgetNode* list = List(kMenuBagPanel);
        EXPECT_NE(list, nullptr);
        if (list != nullptr) MoveTo(cell);
        return list;
    }
    static void MoveTo(int32_t cell) {
        MenuWidgetNode* list = List(kMenuBagPanel);
        // Cells run left to right, then down, in two columns: cell 5 is column 1, row 2. The bag
        // has to be open, as its list is used at once.
        list->cursor_x = cell % 2;
        list->cursor_y = cell / 2;
    }
    // Opens the item action submenu on bag cell `cell` and puts its cursor
    // on the row of `action`.
    void OpenActions(int32_t cell, int32_t action = -1) {
        // Confirm goes through the input queue as a player's press would, so the submenu opens
        // with the context and cursor the game chose.
        OpenBag(cell);
        Press(kMenuPadConfirm);
        // Which of the two panels opens depends on the item's kind, so either will do here.
        ASSERT_TRUE(Panel(kMenuItemActionPanel) != nullptr || Panel(kMenuItemActionShortPanel) != nullptr);
        if (action < 0) return;
        for (int32_t row = 0; row < 3; ++row) {
            // The table holds three actions per context: context 2, row 1 is entry 7. A context
            // that lacks the action ends in the failure below instead of leaving the cursor on the
            // wrong row.
            if (g_MenuItemActionStateTable[g_MenuItemActionContext * 3 + row] == action) {
                g_MenuWidgetCurrentNode->cursor_y = row;
                return;
            }
        }
        FAIL() << "no row for action " << action;
    }

    // A name that, followed by system text 4, measures `width` pixels.
    Bytes LabelNameOfWidth(int32_t width) {
        // The label under test is the name plus this suffix, so the name itself has to fill only
        // the width left over.
        const int32_t suffix = Draw_MeasureTextWidth(Text_LookupTable4(kTextDiscard));
        // Each of the 77 letter codes is measured alone, with an end mark, since letters may
        // differ in width.
        std::vector<int32_t> letter(77);
        for (int c = 0; c < 77; ++c) {
            const uint8_t one[2] = {static_cast<uint8_t>(c), kEnd};
            letter[c] = Draw_MeasureTextWidth(one);
        }
        // Fewest letters reaching the width exactly.
        const int32_t want = width - suffix;
        // from[w] holds the last letter used to reach w pixels, or -1 while w cannot be reached.
        // from[0] gets 77, which is no letter but is not negative, so the first letter can start
        // from an empty name.
        std::vector<int32_t> from(want + 1, -1);
        from[0] = 77;
        // For each width the letter codes are tried in order, and the first that ends on a
        // reachable width is kept. With letters 5 and 7 wide, 12 is reached through both, while 6
        // stays -1.
        for (int32_t w = 1; w <= want; ++w) {
            for (int c = 0; c < 77 && from[w] < 0; ++c) {
                if (letter[c] > 0 && letter[c] <= w && from[w - letter[c]] >= 0) from[w] = c;
            }
        }
        Bytes name;
        // Walks back from the full width, taking off one letter's width each time. The letters
        // come out in reverse, which does not change their sum; a width that cannot be reached
        // gives an empty name.
        for (int32_t w = want; w > 0 && from[w] >= 0; w -= letter[from[w]]) name.push_back(static_cast<uint8_t>(from[w]));
        name.push_back(kEnd);
        return name;
    }

    fakes::ModsScript mods_;
    CueTable cues_;
    savescreen::DrawArena draw_;
    // Names by item code, each with its end mark; an item missing here keeps the name from the
    // pack.
    std::map<int32_t, Bytes> names_;
    std::vector<Text> texts_;
    std::vector<std::pair<MenuWidgetNode*, int32_t>> rows_;
    std::vector<VnHookItemActions> actions_;
    std::vector<int32_t> removals_;

private:
    uint32_t savedStateBlock_ = 0;
    menuscreen::MenuWorld world_;
};

// ---- The submenu ----

TEST_F(BagTest, EachKindOpensItsDescriptorAndContextAndTellsTheMods) {
    struct Case {
        int32_t kind, descriptor, context;
    };
    // Kind 10 opens panel 2 with context 0, kinds 8, 9 and 12 to 15 open panel 3 with context 2,
    // and the other kinds tried open panel 2 with context 1.
    const Case cases[] = {{10, 2, 0}, {8, 3, 2},  {9, 3, 2},  {12, 3, 2}, {13, 3, 2}, {14, 3, 2}, {15, 3, 2},
                          {0, 2, 1},  {1, 2, 1},  {7, 2, 1},  {11, 2, 1}, {16, 2, 1}, {19, 2, 1}, {21, 2, 1}};
    for (const Case& c : cases) {
        InstallBag();
        // Kind 10 gives code 30, for example. As the cell is not 0, a slot left at zero in the
        // hook's data would fail the check for slot 3.
        Bag()[3] = static_cast<int16_t>(kFirstOfKind + c.kind);
        actions_.clear();
        OpenBag(3);
        EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm}) << c.kind;
        MenuWidgetNode* panel = Panel(c.descriptor);
        ASSERT_NE(panel, nullptr) << c.kind;
        EXPECT_EQ(Panel(c.descriptor == 2 ? 3 : 2), nullptr) << c.kind;
        EXPECT_EQ(panel->cursor_x, 1) << "modal, kind " << c.kind;
        EXPECT_EQ(panel->parent, List(kMenuBagPanel)) << c.kind;
        EXPECT_EQ(g_MenuWidgetCurrentNode, List(c.descriptor)) << c.kind;
        EXPECT_EQ(g_MenuItemActionContext, c.context) << c.kind;
        ASSERT_EQ(actions_.size(), 1u) << c.kind;
        const VnHookItemActions& asked = actions_[0];
        EXPECT_EQ(asked.panel, panel);
        EXPECT_EQ(asked.list, List(c.descriptor));
        EXPECT_EQ(asked.context, c.context);
        EXPECT_EQ(asked.list_id, kMenuBagPanel);
        EXPECT_EQ(asked.slot, 3);
    }
}

// The cursor skips the first row when its action is unavailable; the rows
// are dimmed by availability (move never is in an open submenu).
TEST_F(BagTest, FirstRowAvailabilityPlacesTheCursorAndRowsDimByAvailability) {
    struct Case {
        const char* what;
        int16_t item;
        bool ammoInBag, queuedAction, battle;
        int32_t cursor;
        std::vector<Text> labels;  // system text of each row and its dimming
    };
    const Case cases[] = {
        {"usable item", kUsable, false, false, false, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {"item usable nowhere", kUnusable, false, false, false, 1, {{0, 1}, {1, 0}, {2, 0}}},
        {"locked usable item", kLocked, false, false, false, 0, {{0, 0}, {1, 0}, {2, 1}}},
        {"gun with ammunition", kGun, true, false, false, 0, {{3, 0}, {1, 0}, {2, 0}}},
        {"gun without ammunition", kGun, false, false, false, 1, {{3, 1}, {1, 0}, {2, 0}}},
        {"gun while an action is queued", kGun, true, true, false, 1, {{3, 1}, {1, 0}, {2, 0}}},
        {"gun in a battle", kGun, true, false, true, 1, {{3, 1}, {1, 0}, {2, 0}}},
        {"armour", kArmour, false, false, false, 0, {{1, 0}, {2, 0}}},
    };
    for (const Case& c : cases) {
        InstallBag();
        Bag()[0] = c.item;
        if (c.ammoInBag) Bag()[7] = kAmmo;
        Bag()[8] = kArmour;  // so the usable item's armour effect has a target
        g_BattleActionQueueCount = c.queuedAction ? 1 : 0;
        // g_ActiveActor points at this local while the submenu opens, so it is put back below
        // before the iteration ends and the object is gone.
        Combatant player{};  // a battle asks the player's core whether it is held
        Combatant* const savedActor = g_ActiveActor;
        if (c.battle) {
            g_GameStateBlock.flags |= GSB_BATTLE;
            g_ActiveActor = &player;
        }
        OpenBag(0);
        Press(kMenuPadConfirm);
        // Battle and queue are ended before the rows are drawn, so a row that still prints dimmed,
        // as for the gun with a queued action, takes its dimming from what was settled when the
        // submenu opened.
        g_GameStateBlock.flags &= ~GSB_BATTLE;
        g_ActiveActor = savedActor;
        g_BattleActionQueueCount = 0;
        EXPECT_EQ(SubmenuRow(), c.cursor) << c.what;

        MenuWidgetNode* actions = g_MenuWidgetCurrentNode;
        draw_.Reset();
        g_DrawTextDimmed = 0;
        texts_.clear();
        // The list's draw function is called directly, so texts_ holds the lookups of this one
        // panel in row order.
        actions->draw(actions);
        EXPECT_EQ(texts_, c.labels) << c.what;
    }
}

TEST_F(BagTest, UseIsRefusedWithTheErrorCueWhereItIsDimmedAndUsedOtherwise) {
    Bag()[0] = kUnusable;
    // OpenActions has to put the cursor on the use row by hand, because the game starts on the
    // next row when the use is unavailable.
    OpenActions(0, kMenuItemActionUse);
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueError});
    EXPECT_NE(Panel(kMenuItemActionPanel), nullptr);
    EXPECT_EQ(Bag()[0], kUnusable);

    // In a battle the use is the battle's command: item code + 3.
    Menu_SetBattleEquipMode(1);
    Bag()[0] = kUsable;
    Bag()[1] = kArmour;  // what the item acts on
    OpenActions(0, kMenuItemActionUse);
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
    // Code 3 gives command 6; the item is taken from its cell and the bag closes with the same
    // press.
    EXPECT_EQ(g_MenuCommandResult, kUsable + 3);
    EXPECT_EQ(Bag()[0], 0);
    EXPECT_EQ(Panel(kMenuBagPanel), nullptr);
}

// ---- Moving ----

TEST_F(BagTest, MoveMarksTheCellAndLeavesOnlyItsSelectionBit) {
    // Cell 0 holds the same item code as the marked cell 3, so a selection made by item instead of
    // by cell would show as a second bit.
    Bag()[0] = kUsable;
    Bag()[3] = kUsable;
    Bag()[4] = kGun;
    OpenActions(3, kMenuItemActionMove);
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
    MenuWidgetNode* bag = List(kMenuBagPanel);
    EXPECT_EQ(Panel(kMenuItemActionPanel), nullptr);
    EXPECT_EQ(g_MenuWidgetCurrentNode, bag);
    // The mark is stored as column and row: cell 3 is column 1, row 1.
    EXPECT_EQ(bag->appearance.cursorTargetX, 1);
    EXPECT_EQ(bag->target_y, 1);
    for (int32_t i = 0; i < kBagLimit; ++i) EXPECT_EQ(Inv_TestSelectionBit(i) != 0, i == 3) << i;

    // The next confirm moves the marked item to the cursor cell.
    MoveTo(4);
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
    // The two cells swap: the gun goes to cell 3 and the marked item to cell 4. A negative
    // target_y then means that no cell is marked.
    EXPECT_EQ(Bag()[3], kGun);
    EXPECT_EQ(Bag()[4], kUsable);
    EXPECT_LT(bag->target_y, 0);
}

TEST_F(BagTest, ConfirmOnAnEmptyCellMarksItAndTheNextConfirmSwapsThroughTheBag) {
    Bag()[0] = kGun;
    Bag()[1] = kArmour;
    // The swap with an empty cell must carry the equipped index along; if it stayed 0, it would
    // name the emptied cell.
    g_SaveRuntimeState.player.ilka.equipped_weapon_slot = 0;
    OpenBag(5);
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
    MenuWidgetNode* bag = List(kMenuBagPanel);
    EXPECT_EQ(bag->appearance.cursorTargetX, 1);
    EXPECT_EQ(bag->target_y, 2);
    EXPECT_EQ(Panel(kMenuItemActionPanel), nullptr);

    MoveTo(0);
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
    EXPECT_EQ(Bag()[0], 0);
    EXPECT_EQ(Bag()[5], kGun);
    EXPECT_EQ(g_SaveRuntimeState.player.ilka.equipped_weapon_slot, 5);  // the equipped slot follows
    EXPECT_EQ(Panel(kMenuItemActionPanel), nullptr);
}

// ---- Discarding ----

TEST_F(BagTest, DiscardDialogIsLaidOutByTheLabelWidth) {
    struct Case {
        int32_t label, width, x, optionX;
    };
    // The width is the label plus 20, but at least 140, and the dialog is centred across 320. A
    // label of 200 gives width 220, x (320 - 220) / 2 = 50 and options at (220 - 128) / 2 = 46; a
    // label of 120 just meets the lower limit, and 119 and 60 are raised to it.
    for (const Case c : {Case{200, 220, 50, 46}, Case{119, 140, 90, 6}, Case{120, 140, 90, 6}, Case{60, 140, 90, 6},
                         Case{250, 270, 25, 71}}) {
        InstallBag();
        names_[kGun] = LabelNameOfWidth(c.label);
        Bag()[2] = kGun;
        OpenActions(2, kMenuItemActionDetails);
        EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
        // Checks first that the built name really measures the intended width; otherwise the
        // layout numbers below would say nothing.
        ASSERT_EQ(Draw_MeasureTextWidth(g_MenuItemLabelBuffer[0]), c.label);
        MenuWidgetNode* dialog = Panel(kMenuLabelDialogPanel);
        ASSERT_NE(dialog, nullptr) << c.label;
        EXPECT_EQ(dialog->grid_width, c.width) << c.label;
        EXPECT_EQ(dialog->x, c.x) << c.label;
        EXPECT_EQ(dialog->visible_rows, 50) << c.label;
        EXPECT_EQ(dialog->cursor_x, 1) << "modal, label " << c.label;
        MenuWidgetNode* options = List(kMenuLabelDialogPanel);
        EXPECT_EQ(g_MenuWidgetCurrentNode, options);
        EXPECT_EQ(options->x, c.optionX) << c.label;
        EXPECT_EQ(options->y, 30) << c.label;
        // The cursor starts on column 1, the no answer, so a second confirm pressed at once
        // discards nothing.
        EXPECT_EQ(options->cursor_x, 1) << "on no, label " << c.label;
        // Zero means that the dialog has no system text under its label; Menu_DrawItemLabel prints
        // one when this is set.
        EXPECT_EQ(g_MenuItemPrimListHandles[0], 0);
    }
}

TEST_F(BagTest, DiscardYesRemovesTheEntryAndResetsTheBagRowsNoAndCancelKeepIt) {
    struct Case {
        const char* what;
        int32_t cell;  // -1: cancel
        bool removed;
        int32_t cue;
    };
    for (const Case& c : {Case{"yes", 0, true, kMenuCueConfirm}, Case{"no", 1, false, kMenuCueCancel},
                          Case{"cancel", -1, false, kMenuCueCancel}}) {
        InstallBag();
        Bag()[2] = kGun;
        OpenActions(2, kMenuItemActionDetails);
        Press(kMenuPadConfirm);
        ASSERT_NE(Panel(kMenuLabelDialogPanel), nullptr);
        g_SaveRuntimeState.player.ilka.inventory_slot_count = 14;  // the limit the reset takes up
        rows_.clear();
        std::vector<int32_t> cues;
        if (c.cell < 0) {
            cues = Press(kMenuPadCancel);
        } else {
            // Column 0 is yes and column 1 is no; the dialog opens on no, so the yes case has to
            // move the cursor.
            List(kMenuLabelDialogPanel)->cursor_x = c.cell;
            cues = Press(kMenuPadConfirm);
        }
        EXPECT_EQ(cues, std::vector<int32_t>{c.cue}) << c.what;
        EXPECT_EQ(Panel(kMenuLabelDialogPanel), nullptr) << c.what;
        EXPECT_EQ(Bag()[2], c.removed ? 0 : kGun) << c.what;
        EXPECT_EQ(Panel(kMenuItemActionPanel) == nullptr, c.removed) << c.what;
        // Yes leads back to the bag, as the entry the submenu stood for is gone; no and cancel
        // lead back to the submenu.
        EXPECT_EQ(g_MenuWidgetCurrentNode, c.removed ? List(kMenuBagPanel) : List(kMenuItemActionPanel)) << c.what;
        // The hook has to see the bag's list with the count 14 exactly once. Records made while
        // the bag was opening were cleared before the answer.
        const auto reset = std::make_pair(List(kMenuBagPanel), 14);
        EXPECT_EQ(std::count(rows_.begin(), rows_.end(), reset), c.removed ? 1 : 0) << c.what;
        // Rows are half the slot count: the reset turns 14 slots into 7 rows, while an untouched
        // list still has the 5 rows of its 10 slots.
        EXPECT_EQ(List(kMenuBagPanel)->y_limit, c.removed ? 7 : 5) << c.what;
    }
}

// A frame with the dialog over the submenu: the yes/no rows print bright,
// the submenu under the dialog dims all rows but its cursor row.
TEST_F(BagTest, DiscardDialogFrameShowsBrightAnswersOverTheDimmedSubmenu) {
    Bag()[2] = kGun;
    Bag()[3] = kAmmo;
    OpenActions(2, kMenuItemActionDetails);
    Press(kMenuPadConfirm);
    ASSERT_NE(Panel(kMenuLabelDialogPanel), nullptr);
    draw_.Reset();
    texts_.clear();
    MenuWidget_UpdateAndDraw();
    // Returns the dimming of each printing of one text, so comparing with a single value also
    // proves that the text was printed just once.
    auto Shown = [this](int32_t id) {
        std::vector<int32_t> dimmed;
        for (const Text& t : texts_)
            if (t.id == id) dimmed.push_back(t.dimmed);
        return dimmed;
    };
    EXPECT_EQ(Shown(5), std::vector<int32_t>{0});
    EXPECT_EQ(Shown(6), std::vector<int32_t>{0});
    EXPECT_EQ(Shown(3), std::vector<int32_t>{1});  // combine
    EXPECT_EQ(Shown(1), std::vector<int32_t>{1});  // move
    EXPECT_EQ(Shown(2), std::vector<int32_t>{0});  // details, the submenu's cursor row
}

TEST_F(BagTest, EquippedArmourWhoseExtraSlotsAreInUseShowsNotification29) {
    ItemDataRecord* armour = Item_LookupBaseData(kArmour - 1);
    armour->tailCount = 1;
    armour->tailData[0] = 9;  // two extra bag slots
    // The limit is 10 plus 2 bonus slots, so 12 - free cells are filled. Two cells must be free
    // before the armour may go: with one free, 11 entries are in the bag and notification 29 opens
    // instead of the dialog.
    for (int32_t free : {0, 1, 2}) {
        InstallBag();
        g_InvBonusSlotCount = 2;
        for (int32_t i = 0; i < kBagLimit + 2 - free; ++i) Bag()[i] = kGun;
        Bag()[4] = kArmour;
        g_SaveRuntimeState.player.ilka.equipped_armor_slot = 4;
        OpenActions(4, kMenuItemActionDetails);
        EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm}) << free;
        const bool fits = free >= 2;
        EXPECT_EQ(Panel(kMenuLabelDialogPanel) != nullptr, fits) << free;
        std::vector<savescreen::ShownDialog> expected;
        if (!fits) expected.push_back({savescreen::kNotification, 29, 0, 40});
        EXPECT_EQ(savescreen::OpenDialogs(), expected) << free;
    }
    // Another armour than the equipped one opens the dialog at once.
    InstallBag();
    g_InvBonusSlotCount = 2;
    for (int32_t i = 0; i < kBagLimit + 2; ++i) Bag()[i] = kGun;
    // Both cells hold the same armour and the bag is full, so only the slot number tells them
    // apart. Slot 5 is not the equipped one, and its discard needs no free cells.
    Bag()[4] = Bag()[5] = kArmour;
    g_SaveRuntimeState.player.ilka.equipped_armor_slot = 4;
    OpenActions(5, kMenuItemActionDetails);
    Press(kMenuPadConfirm);
    EXPECT_NE(Panel(kMenuLabelDialogPanel), nullptr);
}

// ---- The yes/no handler ----

struct Answered {
    MenuWidgetNode* panel;
    int32_t yes;
};
// The confirm callback is a plain function without access to the fixture, so its answers are kept
// here. The list outlives a test and has to be cleared before each use.
std::vector<Answered>& Answers() {
    static std::vector<Answered> answers;
    return answers;
}
void RecordAnswer(MenuWidgetNode* panel, int32_t yes) { Answers().push_back({panel, yes}); }

TEST_F(BagTest, ConfirmDialogHandlerAnswersOnlyConfirmAndCancel) {
    struct Case {
        const char* what;
        uint32_t events;
        int32_t cursorX;
        int32_t yes;  // -1: no answer, the dialog stays
        std::vector<int32_t> cues;
    };
    // Confirm answers by column, 0 yes and 1 no, while cancel answers no even from the yes column.
    // A cursor of -1 has no answer to give, so the dialog stays open without a cue.
    const Case cases[] = {
        {"confirm on yes", kMenuEventConfirm, 0, 1, {kMenuCueConfirm}},
        {"confirm on no", kMenuEventConfirm, 1, 0, {kMenuCueCancel}},
        {"cancel", kMenuPadCancel, 0, 0, {kMenuCueCancel}},
        {"confirm without a cursor", kMenuEventConfirm, -1, -1, {}},
        {"up", kMenuPadUp, 0, -1, {}},
        {"square", kMenuPadSquare, 1, -1, {}},
    };
    for (const Case& c : cases) {
        MenuWidget_InitPool();
        MenuWidgetNode* owner = MenuWidget_CreateSimpleNode(kMenuBagPanel, nullptr, nullptr, 0);
        MenuWidget_SetCurrentNode(owner);
        Menu_SetItemLabel(0, nullptr, 7);
        MenuWidgetNode* dialog = MenuWidget_CreateSimpleNode(kMenuLabelDialogPanel, owner, nullptr, 1);
        MenuWidgetNode* options = MenuWidget_CreateNode(kMenuLabelDialogPanel, dialog, dialog);
        options->cursor_x = c.cursorX;
        MenuWidget_SetCurrentNode(options);
        g_MenuConfirmCallback = RecordAnswer;
        Answers().clear();
        Cues().clear();
        // The handler is called directly and not through Press, so cues left by an earlier case
        // have to be cleared from both the list and the sound queue.
        g_OrkaMessageQueueCount = 0;
        EXPECT_EQ(Menu_ConfirmDialogHandler(dialog, c.events), 1) << c.what;
        EXPECT_EQ(Cues(), c.cues) << c.what;
        if (c.yes < 0) {
            EXPECT_TRUE(Answers().empty()) << c.what;
            EXPECT_EQ(Panel(kMenuLabelDialogPanel), dialog) << c.what;
        } else {
            ASSERT_EQ(Answers().size(), 1u) << c.what;
            EXPECT_EQ(Answers()[0].panel, dialog) << c.what;
            EXPECT_EQ(Answers()[0].yes, c.yes) << c.what;
            EXPECT_EQ(Panel(kMenuLabelDialogPanel), nullptr) << c.what;
            // This dialog was created with the bag node as its parent, and closing it hands the
            // cursor to that parent.
            EXPECT_EQ(g_MenuWidgetCurrentNode, owner) << c.what;
        }
    }
}

// Dialog 42 is opened over a node that is not its parent; closing it gives
// the cursor back to that saved node.
TEST_F(BagTest, DialogFortyTwoGivesTheCursorBackToTheSavedNode) {
    MenuWidgetNode* owner = MenuWidget_CreateSimpleNode(kMenuBagPanel, nullptr, nullptr, 0);
    MenuWidgetNode* ownerList = MenuWidget_CreateNode(kMenuBagPanel, owner, owner);
    MenuWidget_SetCurrentNode(ownerList);
    // With no parent to fall back on, the dialog relies on the node stored by
    // MenuWidget_SaveAndSetCurrentNode below; a plain set would leave nothing to return to.
    MenuWidgetNode* dialog = MenuWidget_CreateSimpleNode(kMenuLabelDialogRestorePanel, nullptr, nullptr, 1);
    dialog->update = Menu_ConfirmDialogHandler;
    MenuWidgetNode* options = MenuWidget_CreateNode(kMenuLabelDialogRestorePanel, dialog, dialog);
    options->cursor_x = 0;
    MenuWidget_SaveAndSetCurrentNode(options);
    g_MenuConfirmCallback = RecordAnswer;
    Answers().clear();
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
    EXPECT_EQ(Panel(kMenuLabelDialogRestorePanel), nullptr);
    EXPECT_EQ(g_MenuWidgetCurrentNode, ownerList);
    ASSERT_EQ(Answers().size(), 1u);
    EXPECT_EQ(Answers()[0].yes, 1);
}

// ---- Labels ----

// A label holds whole letters while they fit with the end mark inside its
// 64 bytes, and a cut name takes no suffix; the next panel's label is never
// written.
TEST_F(BagTest, LabelKeepsWholeLettersAndItsEndMarkInside64Bytes) {
    const Bytes suffix(Text_LookupTable4(7), Text_LookupTable4(7) + 3);  // two letters and the end mark
    auto Letters = [](int n) { return Bytes(static_cast<size_t>(n), 0x21); };
    auto Cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        Bytes name;  // without its end mark
        bool ended;  // the name carries an end mark
        Bytes label;
    };
    // The limit is 64 bytes with the end mark. 61 letters and the two of the suffix make 63, so
    // all fit; after 62 letters there is room for one suffix letter. A two-byte letter fits after
    // 61 but not after 62, and the four-byte escape after 59 but not after 60, because the last
    // byte is kept for the end mark.
    const Case cases[] = {
        {"short", Letters(5), true, Cat(Letters(5), suffix)},
        {"suffix just fits", Letters(61), true, Cat(Letters(61), suffix)},
        {"suffix cut to its first letter", Letters(62), true, Cat(Letters(62), {suffix[0], kEnd})},
        {"name cut at 63", Letters(100), true, Cat(Letters(63), {kEnd})},
        {"name without an end mark", Letters(200), false, Cat(Letters(63), {kEnd})},
        {"two-byte letter does not fit", Cat(Letters(62), {0xFB, 0x20}), true, Cat(Letters(62), {kEnd})},
        {"two-byte letter fits", Cat(Letters(61), {0xFB, 0x20}), true, Cat(Cat(Letters(61), {0xFB, 0x20}), {kEnd})},
        {"escape does not fit", Cat(Letters(60), kNewLine), true, Cat(Letters(60), {kEnd})},
        {"escape fits", Cat(Letters(59), kNewLine), true, Cat(Cat(Letters(59), kNewLine), {kEnd})},
        {"no name", {}, false, suffix},
    };
    for (const Case& c : cases) {
        // The fill value makes stray writes visible: label 1 lies right behind label 0 and must
        // still hold 0xAB throughout.
        std::memset(g_MenuItemLabelBuffer, 0xAB, sizeof g_MenuItemLabelBuffer);
        Bytes name = c.name;
        if (c.ended) name.push_back(kEnd);
        // A null name is passed only for the last case. The name without an end mark is passed as
        // it is, so the copy has to stop by the label's size.
        Menu_SetItemLabel(0, c.name.empty() && !c.ended ? nullptr : name.data(), 7);
        const Bytes label(g_MenuItemLabelBuffer[0], g_MenuItemLabelBuffer[0] + c.label.size());
        EXPECT_EQ(label, c.label) << c.what;
        for (int32_t i = 0; i < kMenuItemLabelBytes; ++i) ASSERT_EQ(g_MenuItemLabelBuffer[1][i], 0xAB) << c.what;
    }
    // No suffix, and a panel number outside the four labels writes nothing.
    std::memset(g_MenuItemLabelBuffer, 0xAB, sizeof g_MenuItemLabelBuffer);
    const Bytes named = Cat(Letters(3), {kEnd});
    Menu_SetItemLabel(2, named.data(), -1);
    EXPECT_EQ(Bytes(g_MenuItemLabelBuffer[2], g_MenuItemLabelBuffer[2] + 4), named);
    // 4 and -1 lie on either side of the valid numbers 0 to 3. The first bytes of labels 3 and 1
    // must keep the fill.
    Menu_SetItemLabel(4, named.data(), 7);
    Menu_SetItemLabel(-1, named.data(), 7);
    EXPECT_EQ(g_MenuItemLabelBuffer[3][0], 0xAB);
    EXPECT_EQ(g_MenuItemLabelBuffer[1][0], 0xAB);
}

// A name from a mod that is longer than the label: the discard dialog's
// label is cut and measured as cut.
TEST_F(BagTest, DiscardLabelOfAnOverlongNameStaysInItsBuffer) {
    // Ninety letters are cut to 63, which puts the end mark at index 63; the width is measured
    // from that cut label and not from the mod's name.
    names_[kGun] = Bytes(90, 0x21);
    names_[kGun].push_back(kEnd);
    std::memset(g_MenuItemLabelBuffer[1], 0xAB, sizeof g_MenuItemLabelBuffer[1]);
    Bag()[2] = kGun;
    OpenActions(2, kMenuItemActionDetails);
    Press(kMenuPadConfirm);
    EXPECT_EQ(g_MenuItemLabelBuffer[0][63], kEnd);
    for (int32_t i = 0; i < kMenuItemLabelBytes; ++i) ASSERT_EQ(g_MenuItemLabelBuffer[1][i], 0xAB) << i;
    const MenuWidgetNode* dialog = Panel(kMenuLabelDialogPanel);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->grid_width, Draw_MeasureTextWidth(g_MenuItemLabelBuffer[0]) + 20);
}

// The label panel prints its label 10 down, split in two lines 14 apart at
// a new-line code, and its system text one line lower.
TEST_F(BagTest, LabelPanelPrintsTwoLinesAtANewLineAndItsSystemTextBelow) {
    // Prints one expected line at dy below the cursor and then puts the cursor back, so that each
    // line's offset counts from the same start.
    auto Centred = [](const Bytes& text, int32_t dy) {
        const int32_t x = g_TextCursorX, y = g_TextCursorY;
        Draw_OffsetCursor(0, dy);
        Draw_PrintCenteredText(text.data());
        Draw_SetCursor(x, y);
    };
    const Bytes first = {0x21, 0x22, 0x23, kEnd};
    const Bytes second = {0x24, 0x25, kEnd};
    Bytes split = {0x21, 0x22, 0x23};
    split.insert(split.end(), kNewLine.begin(), kNewLine.end());
    split.insert(split.end(), second.begin(), second.end());
    const Bytes text9(Text_LookupTable4(9), Text_LookupTable4(9) + 3);
    struct Case {
        const char* what;
        Bytes label;
        int32_t second;  // system text of the last line, 0 none
        std::vector<std::pair<Bytes, int32_t>> lines;
    };
    // Lines start 10 down and follow 14 apart, so the system text lands at 24 after one label line
    // and at 38 after two.
    const Case cases[] = {
        {"one line", first, 0, {{first, 10}}},
        {"one line and a text", first, 9, {{first, 10}, {text9, 24}}},
        {"two lines", split, 0, {{first, 10}, {second, 24}}},
        {"two lines and a text", split, 9, {{first, 10}, {second, 24}, {text9, 38}}},
    };
    for (const Case& c : cases) {
        MenuWidget_InitPool();
        Menu_SetItemLabel(1, c.label.data(), -1);
        g_MenuItemPrimListHandles[1] = c.second;
        MenuWidgetNode* dialog = MenuWidget_CreateSimpleNode(kMenuLabelDialogRestorePanel, nullptr, nullptr, 1);
        g_DrawTextBoxWidth = 160;
        draw_.Reset();
        Draw_SetCursor(30, 40);
        g_DrawTextBoxWidth = 160;
        Menu_DrawItemLabel(dialog);
        const std::vector<Drawn> drawn = Signature(packets::Built(draw_.entry));
        // The panel's signature is already taken, so the arena can be reused. The expected lines
        // start from the same cursor and box width, so any difference comes from the label's own
        // layout.
        draw_.Reset();
        Draw_SetCursor(30, 40);
        g_DrawTextBoxWidth = 160;
        for (const auto& [text, dy] : c.lines) Centred(text, dy);
        EXPECT_EQ(drawn, Signature(packets::Built(draw_.entry))) << c.what;
        // Without this, two empty drawings would count as equal.
        EXPECT_FALSE(drawn.empty()) << c.what;
    }
    // The global still holds the system text of the last case and is not among those TearDown
    // clears, so it is reset here.
    g_MenuItemPrimListHandles[1] = 0;
}

// ---- The bag screen and its handler ----

TEST_F(BagTest, TopMenuItemsOpensTheBagAndCancelBringsTheStatusPanelsBack) {
    MenuWidget_InitPool();
    Menu_ClampRange(0x1FF);
    Menu_CreateInventoryTabView();
    MenuWidgetNode* top = List(kMenuTopPanel);
    ASSERT_NE(top, nullptr);
    top->cursor_y = 0;  // action 0
    // Opening the bag takes the three status panels away, and cancel has to bring them back. The
    // top list stays throughout as the bag's parent and receives the cursor again.
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
    ASSERT_NE(Panel(kMenuBagPanel), nullptr);
    EXPECT_NE(Panel(kMenuBagHeaderPanel), nullptr);
    EXPECT_EQ(Panel(kMenuBagPanel)->parent, top);
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuBagPanel));
    EXPECT_EQ(List(kMenuBagPanel)->y_limit, kBagLimit / 2);
    for (int32_t id : {kMenuStatusPanel, kMenuBonusPointsPanel, kMenuStatsPanel}) EXPECT_EQ(Panel(id), nullptr) << id;

    EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kMenuCueCancel});
    EXPECT_EQ(Panel(kMenuBagPanel), nullptr);
    EXPECT_EQ(Panel(kMenuBagHeaderPanel), nullptr);
    for (int32_t id : {kMenuStatusPanel, kMenuBonusPointsPanel, kMenuStatsPanel}) EXPECT_NE(Panel(id), nullptr) << id;
    EXPECT_EQ(g_MenuWidgetCurrentNode, top);
    EXPECT_EQ(g_MenuCommandResult, 0);
}

TEST_F(BagTest, RememberedCursorRestoresColumnRowAndScroll) {
    // Fifty slots give 25 rows, so that the remembered row 24 exists.
    g_SaveRuntimeState.player.ilka.inventory_slot_count = 50;
    struct Case {
        int32_t v, x, y, scroll;
    };
    // The value is scroll times 256 plus cell, plus 1, so that 0 can mean nothing remembered. (17
    // << 8 | 48) + 1 gives scroll 17 and cell 48, which is column 0, row 24; cell 7 is column 1,
    // row 3.
    for (const Case c : {Case{0, 0, 0, 0}, Case{1, 0, 0, 0}, Case{(3 << 8 | 7) + 1, 1, 3, 3},
                         Case{(17 << 8 | 48) + 1, 0, 24, 17}, Case{(0 << 8 | 13) + 1, 1, 6, 0}}) {
        g_MenuEquipSwapSource = c.v;
        MenuWidget_InitPool();
        Menu_CreateEquipScreen(nullptr);
        MenuWidgetNode* bag = List(kMenuBagPanel);
        ASSERT_NE(bag, nullptr);
        EXPECT_EQ(bag->cursor_x, c.x) << c.v;
        EXPECT_EQ(bag->cursor_y, c.y) << c.v;
        EXPECT_EQ(bag->scroll_y, c.scroll) << c.v;
        EXPECT_EQ(bag->y_limit, 25) << c.v;
        EXPECT_EQ(g_MenuActionSubmenuOpen, 0);
    }
}

TEST_F(BagTest, CancelDropsACombineSourceBeforeClosingTheBag) {
    Bag()[0] = kGun;
    OpenBag(0);
    // An index of 0 or more stands for an item chosen to be combined. The first cancel only sets
    // it back to -1, and it takes the second one to close the bag.
    g_InvSelectedItemIndex = 0;
    EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kMenuCueCancel});
    EXPECT_EQ(g_InvSelectedItemIndex, -1);
    EXPECT_NE(Panel(kMenuBagPanel), nullptr);
    EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kMenuCueCancel});
    EXPECT_EQ(Panel(kMenuBagPanel), nullptr);
}

// The full-bag screen's confirm gives the entry up for the waiting item;
// refused entries give the error cue, and cancel leaves with -1.
TEST_F(BagTest, FullBagGivesAnEntryUpForTheWaitingItem) {
    struct Case {
        const char* what;
        int16_t item;
        bool removedThroughTheHook;  // kinds 10 and up go through the removal hook
    };
    for (const Case& c : {Case{"gun", kGun, false}, Case{"item", kUsable, true}, Case{"armour", kArmour, false}}) {
        InstallBag();
        for (int32_t i = 0; i < kBagLimit; ++i) Bag()[i] = kUnusable;
        Bag()[6] = c.item;
        OpenBag(5);
        // A non-zero value puts the bag into its full-bag mode, where confirm gives an entry up
        // instead of opening the submenu.
        g_MenuActionSubmenuOpen = 1;
        g_IlkaFullInvHold = kFirstOfKind + 12;
        // The selection bits say which entries may be given up. Only cell 6 is set, so confirm on
        // cell 5 is refused with no change, and on cell 6 it is accepted.
        Inv_ClearSelectionBitset();
        Inv_SetSelectionBit(6);
        MenuWidgetNode* panel = Panel(kMenuBagPanel);

        Cues().clear();
        EXPECT_EQ(Menu_InventoryInputHandler(panel, kMenuEventConfirm), 0) << c.what;
        EXPECT_EQ(Cues(), std::vector<int32_t>{kMenuCueError}) << c.what;
        EXPECT_EQ(Bag()[5], kUnusable) << c.what;
        EXPECT_EQ(g_MenuCommandResult, 0) << c.what;

        MoveTo(6);
        Cues().clear();
        removals_.clear();
        EXPECT_EQ(Menu_InventoryInputHandler(panel, kMenuEventConfirm), 0) << c.what;
        EXPECT_EQ(Cues(), std::vector<int32_t>{kMenuCueConfirm}) << c.what;
        // The result is the code of the entry given up plus 3, so 4 for the gun, and not the code
        // of the waiting item.
        EXPECT_EQ(g_MenuCommandResult, c.item + 3) << c.what;
        EXPECT_EQ(Bag()[6], kFirstOfKind + 12) << "the waiting item takes the freed slot: " << c.what;
        EXPECT_EQ(removals_, c.removedThroughTheHook ? std::vector<int32_t>{6} : std::vector<int32_t>{}) << c.what;
        EXPECT_EQ(g_MenuActionSubmenuOpen, 0) << c.what;
        // The next case expects 0 after its refused confirm, so the result is cleared here.
        g_MenuCommandResult = 0;
    }

    InstallBag();
    OpenBag(0);
    g_MenuActionSubmenuOpen = 1;
    Cues().clear();
    EXPECT_EQ(Menu_InventoryInputHandler(Panel(kMenuBagPanel), kMenuPadCancel), 0);
    EXPECT_EQ(Cues(), std::vector<int32_t>{kMenuCueCancel});
    // Leaving without a choice is told apart from a given-up entry by -1, and no panel is left
    // open.
    EXPECT_EQ(g_MenuCommandResult, -1);
    EXPECT_EQ(MenuWidget_HasActiveNodes(), 0);
}

}  // namespace
