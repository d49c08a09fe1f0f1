// The item pick, the tool screen and the bonus-point screens on the real
// widget framework, print layer, inventory and item code: the bag is the save
// record's, items are base records of the resident pack, events go through
// the menu input queue and cues are read off the sound driver's queue.
#include <gtest/gtest.h>

#include <cstring>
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
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "item/item_actions.h"
#include "../long_runs.h"
#include "menu/equip_screen.h"
#include "menu/equip_select.h"
#include "menu/input_queue.h"
#include "menu/item_pick.h"
#include "menu/menu.h"
#include "menu/save_screens.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/storage_screens.h"
#include "menu/widget.h"
#include "save/save.h"

namespace itempicktest {
namespace {

using menuscreen::List;
using menuscreen::Panel;
using menuscreen::Press;

// The size of the fixture's bag. Tests that need a full bag list exactly this many items.
constexpr int32_t kBagLimit = 12;
constexpr int32_t kItemRecords = 64;
constexpr int32_t kConfirmCue = kMenuCueConfirm;
constexpr int32_t kCancelCue = kMenuCueCancel;
constexpr int32_t kMoveCue = kMenuCueMove;
constexpr int32_t kErrorCue = kMenuCueError;

// Base item codes of the fixture.
enum Code : int16_t {
    kGunA = 1,       // kind 1, modifications 1, 2
    kGunB = 2,       // kind 3, modifications 3, 0 (one free slot)
    kArmourA = 3,    // kind 9
    kArmourB = 4,    // kind 9
    kStatItem = 5,   // kind 10: raises a stat
    kTool = 6,       // kind 12: used up, takes the source
    kToolKeep = 7,   // kind 13: used up, keeps the source
    kToolEver = 8,   // kind 14: never used up
    kFiller = 9,     // kind 10: fills the bag
    kGunPlain = 10,  // kind 2 without modifications
    kMelee = 11,     // kind 8
};

// Press returns the cues a button caused as a list, so one expected cue is wrapped to compare with
// it. An empty list means silence.
std::vector<int32_t> Cue(int32_t c) { return {c}; }

// Item codes count from 1 and base records from 0, so code 1 is record 0. Bag entries with the
// same code share one record, and a change made through one of them shows in all.
ItemDataRecord* Rec(int16_t code) { return Item_LookupBaseData(code - 1); }

// Runs the item screens as a player would: a test fills the bag, opens a pick with
// Menu_StepInventoryRoot, places the cursor and presses buttons. The results are read from the
// base records, the bag, the open panels and the cues. The helpers below keep the order that the
// screens rely on.
class ItemPick : public ::testing::Test {
protected:
    void SetUp() override {
        // The lists have one column, so a row number is also the cell index, and tests move the
        // cursor through cursor_y alone.
        menuscreen::LayPanels({8, 8, 1, 6, 6, 120, 16, kMenuLayoutPassUp | kMenuLayoutPassDown});
        MenuInput_InitQueue();
        savescreen::PutTextPack(savescreen::kLastMessage + 1, 99, kItemRecords);
        ASSERT_EQ(ResidentPack_Validate(), 0);
        Base(kGunA, 1, {1, 2});
        Base(kGunB, 3, {3, 0});
        Base(kArmourA, 9, {});
        Base(kArmourB, 9, {});
        Base(kStatItem, 10, {});
        Base(kTool, 12, {});
        Base(kToolKeep, 13, {});
        Base(kToolEver, 14, {});
        Base(kFiller, 10, {});
        Base(kGunPlain, 2, {});
        Base(kMelee, 8, {});
        // The first bonuses are chosen to meet the cap of 999: 980 and 30 add up to 1010.
        Rec(kGunA)->bonusStats[0] = 30;
        Rec(kGunA)->bonusStats[1] = 5;
        Rec(kGunB)->bonusStats[0] = 980;
        InstallBag();
        world_.Listen(cues_);
        // The flags are saved whole before the battle bit is cleared, so that TearDown can give
        // back the state found here.
        savedStateBlock_ = g_GameStateBlock.flags;
        g_GameStateBlock.flags &= ~GSB_BATTLE;
        g_MenuCommandResult = 0;
        g_BattleCmdStackTop = 0;
        g_MenuEquipMode = 0;
        ClearModes();
        Menu_SetBattleEquipMode(0);
        mods_.other = [this](int32_t hook, void* payload) { return Answer(hook, payload); };
        draw_.Reset();
    }
    // Clears the callbacks, item pointers and selection bits as well as the modes, because these
    // globals outlive the fixture and would reach the next test.
    void TearDown() override {
        g_GameStateBlock.flags = savedStateBlock_;
        Menu_SetBattleEquipMode(0);
        g_BattleCmdStackTop = 0;
        g_MenuCommandResult = 0;
        g_MenuEquipMode = 0;
        ClearModes();
        g_MenuConfirmCallback = nullptr;
        g_MenuDeferredCallback = nullptr;
        g_MenuActionItemData = nullptr;
        g_MenuSelectedItemData = nullptr;
        Inv_ClearSelectionBitset();
        Inv_ResetActiveList();
    }
    // Slots use -1 for "none", since 0 is the first bag entry. The tool counts are wiped too, so a
    // test has to set its counts after this call.
    static void ClearModes() {
        g_MenuLayoutLocked = 0;
        g_MenuItemUseMode = 0;
        g_MenuItemRenameMode = 0;
        g_MenuItemDiscardMode = 0;
        g_MenuSourceItemSlot = -1;
        g_MenuSelectedItemList = 0;
        g_MenuSelectedItemSlot = -1;
        for (int32_t& t : g_StatBaseTable) t = 0;
    }

    // Rewrites the whole record, so bonuses, ammo and capacity fall back to 0 and must be set
    // after this call. The tail may hold at most 11 codes; its length becomes the slot count, and
    // a code of 0 is a free slot.
    static void Base(int16_t code, int32_t kind, std::vector<uint8_t> tail) {
        ItemDataRecord* r = Rec(code);
        ASSERT_NE(r, nullptr);
        *r = ItemDataRecord{};
        r->iconId = static_cast<uint8_t>(code + 1);
        r->itemId = static_cast<uint8_t>(code);
        r->kind = static_cast<uint8_t>(kind);
        r->flags = 0x03;
        r->baseStats[0] = 100;
        r->baseStats[1] = 10;
        r->baseStats[2] = 6;
        r->tailCount = static_cast<uint8_t>(tail.size());
        for (size_t i = 0; i < tail.size(); ++i) r->tailData[i] = tail[i];
    }
    // Clears the player's whole save record, storages and bonus points included, but not the base
    // records. A test that changed an item must call Base for it again.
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
    // Writes from slot 0 on and leaves the slots behind the last item as they are, so a shorter
    // bag needs InstallBag first.
    static void Fill(std::vector<int16_t> items) {
        for (size_t i = 0; i < items.size(); ++i) Bag()[i] = items[i];
    }
    static int16_t* Bag() { return g_SaveRuntimeState.player.ilka.inventory_items; }
    static IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }

    // Refuses equipment changes while refuseGuard_ is set. Text lookups are only watched: a name
    // is stored together with the dimmed flag of that moment, which tells how the entry was drawn.
    int Answer(int32_t hook, void* payload) {
        if (hook == VN_HOOK_EQUIPMENT_GUARD) return refuseGuard_ ? 1 : 0;
        if (hook == VN_HOOK_TEXT_LOOKUP) {
            auto* p = static_cast<VnHookTextLookup*>(payload);
            if (p->table == 4) systemTexts_.push_back(static_cast<int32_t>(p->index));
            if (p->table == 8) names_.push_back({static_cast<int32_t>(p->index), g_DrawTextDimmed});
        }
        return 0;
    }

    // The top list, as the top menu leaves it when it opens a screen.
    MenuWidgetNode* Top() {
        // Dropping all widgets first makes each opening start from the top list alone, whatever
        // the previous case left open.
        MenuWidget_InitPool();
        MenuWidgetNode* top = MenuWidget_CreateSimpleNode(kMenuTopPanel, nullptr, nullptr, 0);
        MenuWidgetNode* list = MenuWidget_CreateNode(kMenuTopPanel, top, top);
        MenuWidget_SetCurrentNode(list);
        return list;
    }
    // The pick list with its cursor on `row`, current.
    MenuWidgetNode* OnRow(int32_t row) {
        // The pick uses one of two lists, depending on whether it was opened for bonus points;
        // whichever exists is taken.
        MenuWidgetNode* list = List(kMenuPickPanel) != nullptr ? List(kMenuPickPanel) : List(kMenuPickBonusList);
        EXPECT_NE(list, nullptr);
        if (list == nullptr) return nullptr;
        list->cursor_x = 0;
        list->cursor_y = row;
        MenuWidget_SetCurrentNode(list);
        return list;
    }
    // Turns a bag entry into its row in the packed list, or -1 when the filter left it out. The
    // answer holds only for the list that is packed at the moment.
    static int32_t RowOf(int32_t entry) {
        for (int32_t r = 0; r < Inv_GetPackedListCount(); ++r) {
            if (Inv_GetPackedListItem(r) == entry) return r;
        }
        return -1;
    }
    // The tool pick over the bag, its counts as given.
    void OpenToolPick(std::vector<int32_t> counts = {}) {
        Top();
        // The layout lock is what turns the pick into the tool pick, so it is set before the pick
        // opens.
        g_MenuLayoutLocked = 1;
        Menu_StepInventoryRoot(kMenuPickToolMask, -1, -1);
        // Opening the pick counts the tools in the bag itself, so the wanted counts are written
        // over them afterwards. Without an argument the real counts stay.
        for (size_t i = 0; i < counts.size(); ++i) g_StatBaseTable[i] = counts[i];
    }
    // From the tool pick: source bag entry, then destination bag entry; the
    // tool screen is open with list 27 current.
    void IntoToolScreen(int32_t source, int32_t destination) {
        // A failed ASSERT in here leaves only this helper, and the calling test goes on with its
        // next line.
        OnRow(RowOf(source));
        ASSERT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
        MenuWidgetNode* list7 = List(kMenuCandidatePanel);
        ASSERT_NE(list7, nullptr);
        ASSERT_EQ(g_MenuWidgetCurrentNode, list7);
        // The row is looked up after the first confirm, because rows belong to the list that is
        // open at that moment.
        list7->cursor_y = RowOf(destination);
        ASSERT_GE(list7->cursor_y, 0);
        ASSERT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
        ASSERT_NE(Panel(kMenuDestStatsPanel), nullptr);
        ASSERT_EQ(g_MenuWidgetCurrentNode, List(kMenuEquipStatsCell));
    }
    // Puts the cursor on `list` (row `row`) as the player would.
    static void Current(int32_t list, int32_t row) {
        MenuWidgetNode* l = List(list);
        ASSERT_NE(l, nullptr) << list;
        l->cursor_x = 0;
        l->cursor_y = row;
        MenuWidget_SetCurrentNode(l);
    }

    // What the last step opened.
    std::string Opened(const std::vector<int32_t>& cues) const {
        // The order of the checks matters: panels come before the error cue. When a refused row
        // leaves the tool choice open, the answer is "choice" and not "error".
        if (Panel(kMenuTransferQuestionPanel) != nullptr) return "question";
        // The panel's draw callback is compared as well as its id, so only the cannot-transfer
        // header counts.
        if (MenuWidgetNode* p = Panel(kMenuCannotTransferPanel); p != nullptr && p->draw == Menu_DrawItemListHeader) {
            return "cannot";
        }
        if (Panel(kMenuToolChoicePanel) != nullptr) return "choice";
        // Returns on the first open dialog, naming it by its message number, as in "note98".
        for (const savescreen::ShownDialog& d : savescreen::OpenDialogs()) return "note" + std::to_string(d.m1);
        if (cues == Cue(kErrorCue)) return "error";
        return "nothing";
    }

    fakes::ModsScript mods_;
    CueTable cues_;
    savescreen::DrawArena draw_;
    std::vector<int32_t> systemTexts_;
    std::vector<std::pair<int32_t, int32_t>> names_;  // item name looked up, dimmed
    bool refuseGuard_ = false;

private:
    uint32_t savedStateBlock_ = 0;
    menuscreen::MenuWorld world_;
};

// ---- The pick ----

TEST_F(ItemPick, ModesChooseTheirCandidates) {
    // The candidates are given as bag slots in the order of the rows, so the test covers the
    // filter and the order at once.
    struct Case {
        const char* what;
        uint32_t mask;
        bool tool;
        std::vector<int16_t> candidates;  // bag slots
    };
    // One item for each side of the filters. The stat item in slot 1 and the tool in slot 6 never
    // appear, and the tool pick keeps only slots 0 and 5, the guns with modifications.
    Fill({kGunA, kStatItem, kArmourA, kGunPlain, kMelee, kGunB, kTool});
    const Case cases[] = {
        {"plain pick of kinds 1-5, 8, 9", kMenuPickToolMask, false, {0, 2, 3, 4, 5}},
        {"tool pick: only items with modifications", kMenuPickToolMask, true, {0, 5}},
        {"armour", kMenuPickArmourMask, false, {2}},
    };
    for (const Case& c : cases) {
        Top();
        ClearModes();
        g_MenuLayoutLocked = c.tool ? 1 : 0;
        Menu_StepInventoryRoot(static_cast<int32_t>(c.mask), -1, -1);
        std::vector<int16_t> got;
        for (int32_t i = 0; i < Inv_GetPackedListCount(); ++i) got.push_back(static_cast<int16_t>(Inv_GetPackedListItem(i)));
        EXPECT_EQ(got, c.candidates) << c.what;
        ASSERT_NE(List(kMenuPickPanel), nullptr) << c.what;
        // The list may not scroll past its entries, so its row limit has to equal the number of
        // candidates.
        EXPECT_EQ(List(kMenuPickPanel)->y_limit, static_cast<int32_t>(c.candidates.size())) << c.what;
        EXPECT_EQ(g_InvItemUsableFlag, c.mask == kMenuPickArmourMask ? 0 : 1) << c.what;
        EXPECT_EQ(Panel(kMenuToolCountsPanel) != nullptr, c.tool) << c.what;
    }
    // The item given puts the cursor on its row; -2 and -3 set their flags.
    Top();
    // The candidates are slots 0, 2, 3, 4 and 5, so asking for slot 5 puts the cursor on row 4.
    ClearModes();
    Menu_StepInventoryRoot(kMenuPickToolMask, -1, 5);
    EXPECT_EQ(List(kMenuPickPanel)->cursor_y, 4);
    Top();
    ClearModes();
    Menu_StepInventoryRoot(kMenuPickToolMask, kMenuPickSourceRename, -1);
    EXPECT_EQ(g_MenuItemRenameMode, 1);
    Top();
    ClearModes();
    Menu_StepInventoryRoot(0, kMenuPickSourceAddSlot, -1);
    EXPECT_EQ(g_MenuItemDiscardMode, 1);
}

// A stat item raises the chosen bonus of the candidate, never past 999, and
// is used up; stat index 3 raises none.
TEST_F(ItemPick, StatItemsRaiseTheChosenBonusUpTo999) {
    struct Case {
        int16_t bonusByte;  // the stat item's first bonus (low 2 bits: the stat)
        uint16_t amount;
        int16_t candidate;
        std::vector<int16_t> after;  // the candidate's three bonuses
    };
    // The low two bits choose the stat: 5 & 3 is 1, so the second bonus goes from 5 to 12. In the
    // first case 980 + 50 would be 1030 and stops at 999.
    const Case cases[] = {
        {0, 50, kGunB, {999, 0, 0}},        // 980 + 50
        {1, 50, kGunA, {30, 55, 0}},
        {2, 1200, kGunA, {30, 5, 999}},
        {4 + 1, 7, kGunA, {30, 12, 0}},     // only the low two bits choose
        {3, 50, kGunA, {30, 5, 0}},         // stat 3: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bonusByte);
        // The raise is written into the shared base records, so each case sets them up anew before
        // it fills the bag.
        Base(kGunA, 1, {1, 2});
        Base(kGunB, 3, {3, 0});
        Rec(kGunA)->bonusStats[0] = 30;
        Rec(kGunA)->bonusStats[1] = 5;
        Rec(kGunB)->bonusStats[0] = 980;
        Rec(kStatItem)->bonusStats[0] = c.bonusByte;
        Rec(kStatItem)->reserveAmmo = c.amount;
        InstallBag();
        Fill({kGunA, kGunB, kStatItem});
        ClearModes();
        Top();
        // The 2 is the bag slot of the stat item. The pick reads stat and amount from it, and a
        // successful confirm empties that slot.
        Menu_StepInventoryRoot(254, 2, -1);
        EXPECT_EQ(g_MenuStatItemStatIndex, c.bonusByte & 3);
        EXPECT_EQ(g_MenuStatItemAmount, c.amount);
        OnRow(RowOf(c.candidate == kGunA ? 0 : 1));
        EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
        const ItemDataRecord* r = Rec(c.candidate);
        EXPECT_EQ((std::vector<int16_t>{r->bonusStats[0], r->bonusStats[1], r->bonusStats[2]}), c.after);
        EXPECT_EQ(Bag()[2], 0) << "the stat item is used up";
        EXPECT_EQ(Panel(kMenuPickPanel), nullptr);
        EXPECT_EQ(g_MenuSourceItemSlot, -1);
    }
}

TEST_F(ItemPick, NamingPickOpensTheNameEntryForSelectableEntriesAndCancelCloses) {
    Fill({kGunA, kArmourA});
    // The naming pick takes what it offers from the selection bits, so they are set before it
    // opens. Only bit 1, the armour, is offered.
    Inv_SelectActiveList(0);
    Inv_BuildFilteredPackedList(kMenuPickToolMask);
    Inv_ClearSelectionBitset();
    Inv_SetSelectionBit(1);
    Top();
    Menu_StepInventoryRoot(kMenuPickToolMask, kMenuPickSourceRename, -1);
    OnRow(0);
    // An entry without its bit is refused, and the pick stays open so that the player can choose
    // another.
    EXPECT_EQ(Press(kMenuPadConfirm), Cue(kErrorCue)) << "not selectable";
    EXPECT_NE(Panel(kMenuPickPanel), nullptr);
    OnRow(1);
    EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
    EXPECT_EQ(Panel(kMenuPickPanel), nullptr);

    Top();
    Menu_StepInventoryRoot(kMenuPickToolMask, kMenuPickSourceRename, -1);
    OnRow(0);
    EXPECT_EQ(Press(kMenuPadCancel), Cue(kCancelCue));
    EXPECT_EQ(g_MenuItemRenameMode, 0);
    EXPECT_EQ(g_MenuCommandResult, -1) << "the menus close";
}

// ---- Adding a modification slot ----

TEST_F(ItemPick, SlotAddingAddsOneEmptySlotAndReportsTheItem) {
    Fill({kGunA, kGunB});
    Rec(kGunA)->tailData[2] = 0x77;  // stale byte past the last slot
    Inv_SelectActiveList(0);
    Inv_BuildFilteredPackedList(kMenuPickToolMask);
    Inv_ClearSelectionBitset();
    // Offers only the first gun. The bits are cleared before this because they may still hold the
    // marks of an earlier pick.
    Inv_SetSelectionBit(0);
    Top();
    Menu_StepInventoryRoot(0, kMenuPickSourceAddSlot, -1);
    OnRow(0);
    Press(kMenuPadConfirm);
    ASSERT_NE(Panel(kMenuLabelDialogPanel), nullptr) << "the question";
    // Column 0 of the question is "yes"; the slot is added by the confirm after it.
    List(kMenuLabelDialogPanel)->cursor_x = 0;  // yes
    EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
    const ItemDataRecord* gun = Rec(kGunA);
    EXPECT_EQ(gun->tailCount, 3);
    EXPECT_EQ(gun->tailData[2], 0) << "the new slot is empty";
    EXPECT_EQ(Panel(kMenuPickPanel), nullptr);
    EXPECT_EQ(g_MenuSelectedItemData, gun) << "its detail panel";
    // The first confirm added the slot and opened the detail panel. This second one closes the
    // business and reports the result base plus the item's code.
    Press(kMenuPadConfirm);
    EXPECT_EQ(g_MenuCommandResult, kMenuResultItemBase + kGunA) << "the detail panel reports the item";

    // An entry that is not offered gets notification 98.
    Top();
    // The result and the mode left by the first half are cleared by hand, and this time no
    // selection bit is set, so gun B in row 1 is not offered.
    g_MenuCommandResult = 0;
    g_MenuItemDiscardMode = 0;
    Inv_SelectActiveList(0);
    Inv_BuildFilteredPackedList(kMenuPickToolMask);
    Inv_ClearSelectionBitset();
    Menu_StepInventoryRoot(0, kMenuPickSourceAddSlot, -1);
    OnRow(1);
    const std::vector<int32_t> cues = Press(kMenuPadConfirm);
    EXPECT_EQ(Opened(cues), "note98");
    EXPECT_EQ(cues, Cue(kErrorCue));
    EXPECT_EQ(Rec(kGunB)->tailCount, 2);
}

// The naming and slot-adding picks dim the entries they do not offer.
TEST_F(ItemPick, NamingAndSlotAddingPicksDimWhatTheyDoNotOffer) {
    for (const int32_t source : {kMenuPickSourceRename, kMenuPickSourceAddSlot}) {
        InstallBag();
        Fill({kGunA, kGunB});
        ClearModes();
        Inv_SelectActiveList(0);
        Inv_BuildFilteredPackedList(kMenuPickToolMask);
        Inv_ClearSelectionBitset();
        // Only row 1 is offered, so gun A has to be drawn dimmed and gun B not.
        Inv_SetSelectionBit(1);
        Top();
        Menu_StepInventoryRoot(kMenuPickToolMask, source, -1);
        // Cleared after the pick has opened, so that only the names looked up by the one draw
        // below are compared.
        names_.clear();
        draw_.Reset();
        List(kMenuPickPanel)->draw(List(kMenuPickPanel));
        // Each pair is a name index, which is the item code less one, and the dimmed flag.
        EXPECT_EQ(names_, (std::vector<std::pair<int32_t, int32_t>>{{kGunA - 1, 1}, {kGunB - 1, 0}})) << source;
    }
}

// The script's slot-adding command marks the items with room by row of the
// list it builds; with an empty bag slot before them the rows and the bag
// entries differ, and the pick must offer (and show) the same items the
// command marked.
TEST_F(ItemPick, ScriptSlotAddingOffersWhatTheCommandMarkedPastABagGap) {
    // Gun A has two slots and a capacity of two, so it has no room; gun B has two of three.
    Rec(kGunA)->tailCapacity = 2;  // full
    Rec(kGunB)->tailCapacity = 3;  // room for one more
    // The empty slot shifts the numbering: guns in bag slots 1 and 2 stand in rows 0 and 1. Gun B
    // is marked as row 1, and reading that mark as a bag slot would offer the full gun A.
    Fill({0, kGunA, kGunB});
    MenuWidget_InitPool();
    // Opens the pick through the script command, which sets the selection bits itself, so this
    // test does not touch them.
    ASSERT_EQ(Inv_DispatchCommand(INV_CMD_OPEN_STORAGE, 0, 0, nullptr), 0);
    ASSERT_NE(List(kMenuPickPanel), nullptr);
    ASSERT_EQ(g_MenuItemDiscardMode, 1);
    ASSERT_EQ(Inv_GetPackedListCount(), 2);
    ASSERT_EQ(RowOf(1), 0);
    ASSERT_EQ(RowOf(2), 1);

    names_.clear();
    draw_.Reset();
    List(kMenuPickPanel)->draw(List(kMenuPickPanel));
    EXPECT_EQ(names_, (std::vector<std::pair<int32_t, int32_t>>{{kGunA - 1, 1}, {kGunB - 1, 0}}))
        << "the full gun dimmed, the one with room not";

    OnRow(RowOf(1));
    const std::vector<int32_t> cues = Press(kMenuPadConfirm);
    EXPECT_EQ(Opened(cues), "note98") << "the full gun is not offered";
    EXPECT_EQ(cues, Cue(kErrorCue));
    EXPECT_EQ(Rec(kGunA)->tailCount, 2);
    // The notification has to be gone before the next confirm can reach the pick list.
    MenuWidget_NavScrollTo(SAVE_PANEL_NOTIFICATION);  // the player reads it and it goes

    OnRow(RowOf(2));
    Press(kMenuPadConfirm);
    ASSERT_NE(Panel(kMenuLabelDialogPanel), nullptr) << "the question for the gun with room";
    List(kMenuLabelDialogPanel)->cursor_x = 0;  // yes
    EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
    EXPECT_EQ(Rec(kGunB)->tailCount, 3);
    EXPECT_EQ(Rec(kGunA)->tailCount, 2);
    // The detail panel shows gun B, which proves that the row was turned into the right bag entry
    // all the way to the end.
    EXPECT_EQ(g_MenuSelectedItemData, Rec(kGunB));
}

// The tail holds 11 modification codes: an item with 11 takes no further
// slot even when it is offered.
TEST_F(ItemPick, SlotAddingRefusesAnItemWithElevenSlots) {
    Base(kGunA, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    Fill({kGunA});
    Inv_SelectActiveList(0);
    Inv_BuildFilteredPackedList(kMenuPickToolMask);
    Inv_ClearSelectionBitset();
    // The item is marked as offered on purpose, so only the limit of eleven slots can refuse it.
    Inv_SetSelectionBit(0);
    Top();
    Menu_StepInventoryRoot(0, kMenuPickSourceAddSlot, -1);
    OnRow(0);
    // The refusal is the error cue and no question, unlike an entry that is not offered, which
    // gets notification 98.
    EXPECT_EQ(Press(kMenuPadConfirm), Cue(kErrorCue));
    EXPECT_EQ(Panel(kMenuLabelDialogPanel), nullptr) << "no question";
    // A question already open (from before the slots filled) adds nothing.
    Menu_ItemUseAction(nullptr, 1);
    EXPECT_EQ(Rec(kGunA)->tailCount, 11);
    EXPECT_EQ(g_MenuSelectedItemData, nullptr);
}

// ---- Tools ----

TEST_F(ItemPick, ToolCountsCountTheBagAndTheWorkshopStorage) {
    // The four counts are, in order: bag kind 12, bag kind 13, storage kind 12 and storage kind
    // 13.
    struct Case {
        const char* what;
        std::vector<int16_t> bag;
        std::vector<int16_t> storage;
        int32_t screen;
        std::vector<int32_t> counts;
    };
    // With screen 0 the storage does not count, so its kind 12 tool is left out of the second
    // case. On screen 2 a bag with one kind 13 and a storage with one kind 12 and two kind 13 give
    // 0, 1, 1, 2. A count of 999 means unlimited.
    const Case cases[] = {
        {"none", {kGunA}, {}, 0, {0, 0, 0, 0}},
        {"two of kind 12, one of 13", {kTool, kTool, kToolKeep}, {kTool}, 0, {2, 1, 0, 0}},
        {"kind 14 makes kind 12 unlimited", {kTool, kToolEver}, {}, 0, {999, 0, 0, 0}},
        {"storage counted on storage screens", {kToolKeep}, {kTool, kToolKeep, kToolKeep}, 2, {0, 1, 1, 2}},
        {"storage kind 14", {}, {kToolEver, kTool}, 2, {0, 0, 999, 0}},
    };
    for (const Case& c : cases) {
        InstallBag();
        Fill(c.bag);
        for (size_t i = 0; i < c.storage.size(); ++i) g_SaveRuntimeState.player.runtime.inventory.storage[i] = c.storage[i];
        g_MenuEquipMode = c.screen;
        Menu_CountTools();
        // Put back before the check, so that the next case opens with a plain screen.
        g_MenuEquipMode = 0;
        EXPECT_EQ(std::vector<int32_t>(g_StatBaseTable, g_StatBaseTable + 4), c.counts) << c.what;
    }
}

TEST_F(ItemPick, ToolPickRefusesLockedItemsLoneGroupsAndNoTools) {
    struct Case {
        const char* what;
        std::vector<int16_t> bag;
        int16_t pick;
        bool locked;
        std::vector<int32_t> counts;
        int32_t cue;
    };
    // A source needs three things: a tool, an unlocked record and a second item of its group to
    // receive something. Each refused case lacks just one of them.
    const Case cases[] = {
        {"a gun and another gun", {kGunA, kGunB}, kGunA, false, {1, 0, 0, 0}, kConfirmCue},
        {"no tool left", {kGunA, kGunB}, kGunA, false, {0, 0, 0, 0}, kErrorCue},
        {"locked", {kGunA, kGunB}, kGunA, true, {1, 0, 0, 0}, kErrorCue},
        {"the only armour with modifications", {kGunA, kArmourA}, kArmourA, false, {1, 0, 0, 0}, kErrorCue},
    };
    for (const Case& c : cases) {
        // The armour gets a modification so that it appears in the tool pick at all; in the last
        // case it is then the only armour there.
        Base(kArmourA, 9, {4});
        // The locked record differs from the usual flags 0x03 only by bit 0x40.
        Rec(kGunA)->flags = c.locked ? 0x43 : 0x03;
        InstallBag();
        Fill(c.bag);
        ClearModes();
        OpenToolPick(c.counts);
        // Finds the bag slot of the item to pick. The search ends because each case puts that item
        // in its bag.
        int32_t entry = 0;
        while (Bag()[entry] != c.pick) ++entry;
        OnRow(RowOf(entry));
        EXPECT_EQ(Press(kMenuPadConfirm), Cue(c.cue)) << c.what;
        EXPECT_EQ(Panel(kMenuCandidatePanel) != nullptr, c.cue == kConfirmCue) << c.what;
    }
}

// What choosing a move opens, by the move's status and the tools left.
TEST_F(ItemPick, WhatAMoveOpensByStatusAndTools) {
    // Armour A (equipped) keeps the bag's two extra slots with code 9; the
    // bag is full, so it may lose none.
    Base(kArmourA, 9, {9, 3, 5, 10});
    // Armour B shares code 3 with A, so that code is "already held" in both directions. Its code 4
    // is new to A, which has no free slot for it, and its last slot is empty.
    Base(kArmourB, 9, {3, 4, 0});
    Base(kGunPlain, 2, {6});  // armour C: no free slot
    Rec(kGunPlain)->kind = 9;
    struct Move {
        const char* what;
        int32_t list;
        int32_t row;
    };
    // Each move is a list and a row: the lists on the source side belong to armour A, those on the
    // destination side to armour B. Rows 0 to 3 of A's modifications are the codes 9, 3, 5 and 10.
    const Move noRoom{"status 0: the code that keeps the room", kMenuEquipModsPanel, 0};
    const Move held{"status 4: already held", kMenuEquipModsPanel, 1};
    const Move keeps{"status 5, code 5", kMenuEquipModsPanel, 2};
    const Move keepsRoomCode{"status 5, code 10", kMenuEquipModsPanel, 3};
    const Move keepsStats{"status 5, the stats (code 4 = count)", kMenuEquipStatsCell, 0};
    const Move allowed{"status 1: B's stats", kMenuDestStatsCell, 0};
    const Move heldBack{"status 4 the other way", kMenuDestModsPanel, 0};
    const Move noSlot{"status 3: A has no free slot", kMenuDestModsPanel, 1};
    const Move empty{"an empty slot", kMenuDestModsPanel, 2};
    // Tools 0 and 2 are even and take the source item; tools 1 and 3 are odd and keep it. When
    // both parities are in stock, as in the last two sets, the player has to choose.
    const std::vector<int32_t> even1{1, 0, 0, 0}, odd1{0, 1, 0, 0}, ever{999, 0, 0, 0}, storage3{0, 0, 0, 1},
        both{1, 1, 0, 0}, bagAndStorage{1, 0, 0, 1};
    // A refused status opens its message without a cue; a move that goes
    // on plays the confirm cue, whatever it then opens.
    struct Case {
        Move move;
        std::vector<int32_t> counts;
        const char* opens;
    };
    // The equipped armour may not vanish while the bag needs its extra slots. Under status 5 an
    // even tool is therefore refused and an odd one asks, except for code 10, whose move would
    // take the room away.
    const Case cases[] = {
        {noRoom, even1, "cannot"},    {noRoom, odd1, "cannot"},      {noRoom, both, "cannot"},
        {held, even1, "note99"},      {held, both, "note99"},        {heldBack, odd1, "note99"},
        {noSlot, even1, "note7"},     {noSlot, both, "note7"},       {empty, even1, "error"},
        {allowed, even1, "question"}, {allowed, odd1, "question"},   {allowed, ever, "question"},
        {allowed, storage3, "question"}, {allowed, both, "choice"},  {allowed, bagAndStorage, "choice"},
        {keeps, even1, "cannot"},     {keeps, ever, "cannot"},       {keeps, odd1, "question"},
        {keeps, storage3, "question"}, {keeps, both, "choice"},
        {keepsRoomCode, odd1, "cannot"}, {keepsRoomCode, even1, "cannot"},
        {keepsStats, odd1, "question"}, {keepsStats, even1, "cannot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.move.what) + " with " + std::to_string(c.counts[0]) + "," +
                     std::to_string(c.counts[1]) + "," + std::to_string(c.counts[2]) + "," +
                     std::to_string(c.counts[3]));
        InstallBag();
        Fill({kArmourA, kArmourB, kGunPlain, kFiller, kFiller, kFiller, kFiller, kFiller, kFiller, kFiller, kFiller,
              kFiller});
        // InstallBag has just set this to -1, so the armour is equipped after it; without that the
        // armour would not count as holding the bag's room.
        Ilka().equipped_armor_slot = 0;
        ClearModes();
        OpenToolPick(c.counts);
        IntoToolScreen(0, 1);
        Current(c.move.list, c.move.row);
        const std::vector<int32_t> cues = Press(kMenuPadConfirm);
        EXPECT_EQ(Opened(cues), c.opens);
        const std::string opens = c.opens;
        // "cannot" is reached in two ways: status 0 is refused in silence, while a status 5 move
        // plays the confirm cue first. The names are compared as pointers, which works because
        // each case copies the pointer of its move.
        const bool refused = opens == "note99" || opens == "note7" || (opens == "cannot" && c.move.what == noRoom.what);
        if (opens != "error") {
            EXPECT_EQ(cues, refused ? std::vector<int32_t>{} : Cue(kConfirmCue));
        }
        if (std::string(c.opens) == "question") {
            // With a single parity in stock no choice is shown, and the first tool with a count is
            // taken: index 0 for the unlimited set, index 3 for the set with only a storage tool.
            const int32_t first = c.counts[0] > 0 ? 0 : c.counts[1] > 0 ? 1 : c.counts[2] > 0 ? 2 : 3;
            EXPECT_EQ(g_MenuSelectedItemIndex, first) << "the first tool with a count";
        }
    }
}

// In the tool choice a row without tools is refused; an odd tool asks, an
// even one asks unless the armour keeps its room (status 5).
TEST_F(ItemPick, ToolChoiceRowsByParity) {
    Base(kArmourA, 9, {9, 3, 5, 10});
    Base(kArmourB, 9, {3, 4, 0});
    struct Case {
        const char* what;
        int32_t list, row;  // the move
        std::vector<int32_t> counts;
        int32_t tool;       // the row chosen
        const char* opens;
    };
    // The first three moves pair each parity with a status. With code 10 the odd row asks here,
    // while the same move without a tool choice is refused in the test above.
    const Case cases[] = {
        {"status 1, even", kMenuDestStatsCell, 0, {1, 1, 0, 0}, 0, "question"},
        {"status 1, odd", kMenuDestStatsCell, 0, {1, 1, 0, 0}, 1, "question"},
        {"status 5, even", kMenuEquipModsPanel, 2, {1, 1, 0, 0}, 0, "cannot"},
        {"status 5, odd", kMenuEquipModsPanel, 2, {1, 1, 0, 0}, 1, "question"},
        {"status 5 code 10, odd", kMenuEquipModsPanel, 3, {1, 1, 0, 0}, 1, "question"},
        {"an empty row", kMenuDestStatsCell, 0, {0, 1, 1, 0}, 0, "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallBag();
        Fill({kArmourA, kArmourB, kFiller, kFiller, kFiller, kFiller, kFiller, kFiller, kFiller, kFiller, kFiller,
              kFiller});
        Ilka().equipped_armor_slot = 0;
        ClearModes();
        OpenToolPick(c.counts);
        IntoToolScreen(0, 1);
        Current(c.list, c.row);
        Press(kMenuPadConfirm);
        // No cues are passed, so the answer depends only on what is open. The cursor may be put on
        // the choice only once it exists.
        ASSERT_EQ(Opened({}), "choice");
        Current(kMenuToolChoicePanel, c.tool);
        const std::vector<int32_t> cues = Press(kMenuPadConfirm);
        // A refused row leaves the choice open.
        EXPECT_EQ(Opened(cues), std::string(c.opens) == "error" ? "choice" : c.opens);
        EXPECT_EQ(cues, Cue(std::string(c.opens) == "error" ? kErrorCue : kConfirmCue));
    }
}

TEST_F(ItemPick, TheQuestionWithoutAToolChoiceFollowsStatusParityAndCode) {
    struct Case {
        int32_t status, tool, code;
        bool asks;
    };
    // Status 1 asks with either parity, status 2 only with an even tool, and status 5 only with an
    // odd tool and a code other than 8, 9 and 10. Status 0, 3 and 4 do not ask.
    const Case cases[] = {
        {1, 0, 3, true},  {1, 1, 9, true},   {1, 3, 0, true},  {2, 0, 3, true},   {2, 2, 3, true},
        {2, 1, 3, false}, {2, 3, 3, false},  {5, 0, 3, false}, {5, 1, 3, true},   {5, 3, 7, true},
        {5, 1, 8, false}, {5, 1, 9, false},  {5, 3, 10, false}, {5, 1, 11, true}, {0, 1, 3, false},
        {3, 1, 3, false}, {4, 1, 3, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Menu_ToolMoveAsks(c.status, c.tool, c.code), c.asks) << c.status << ' ' << c.tool << ' ' << c.code;
    }
}

// The transfer: stats with a tool that takes the source, a modification
// with one that keeps it; counts drop unless unlimited.
TEST_F(ItemPick, TransfersSpendTheToolAndComeBackToThePick) {
    struct Case {
        const char* what;
        std::vector<int16_t> bag;
        std::vector<int32_t> counts;  // as counted: the test checks them
        int32_t list, row;            // the move (from the source A)
        std::vector<int16_t> bagAfter;
        int32_t countAfter;           // of the tool used
        int16_t bonusAfter;           // B's first bonus
        uint8_t codeAfter;            // B's free slot
    };
    // Stats are added and capped: 980 + 30 gives 999. A kind 12 tool takes gun A with it, and a
    // kind 13 tool copies code 2 into B's free slot and leaves A in the bag. With the kind 14 tool
    // both tools stay and the count remains 999.
    const Case cases[] = {
        {"stats, kind 12 tool", {kGunA, kGunB, kTool}, {1, 0, 0, 0}, kMenuEquipStatsCell, 0, {0, kGunB, 0}, 0, 999, 0},
        {"modification, kind 13 tool", {kGunA, kGunB, kToolKeep}, {0, 1, 0, 0}, kMenuEquipModsPanel, 1,
         {kGunA, kGunB, 0}, 0, 980, 2},
        {"stats, unlimited tool", {kGunA, kGunB, kTool, kToolEver}, {999, 0, 0, 0}, kMenuEquipStatsCell, 0,
         {0, kGunB, kTool, kToolEver}, 999, 999, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The transfer changes both guns, so they are built anew for each case, the bonuses after
        // Base because it clears them.
        Base(kGunA, 1, {1, 2});
        Base(kGunB, 3, {3, 0});
        Rec(kGunA)->bonusStats[0] = 30;
        Rec(kGunB)->bonusStats[0] = 980;
        InstallBag();
        Fill(c.bag);
        ClearModes();
        OpenToolPick();
        // The counts come from opening the pick with this bag, so the case's numbers are also a
        // check of the counting.
        EXPECT_EQ(std::vector<int32_t>(g_StatBaseTable, g_StatBaseTable + 4), c.counts);
        IntoToolScreen(0, 1);
        Current(c.list, c.row);
        Press(kMenuPadConfirm);
        ASSERT_EQ(Opened({}), "question") << "one tool kind: no choice";
        Current(kMenuTransferQuestionPanel, 0);
        EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
        EXPECT_EQ(std::vector<int16_t>(Bag(), Bag() + c.bagAfter.size()), c.bagAfter);
        const int32_t tool = c.counts[0] > 0 ? 0 : 1;
        EXPECT_EQ(g_StatBaseTable[tool], c.countAfter);
        EXPECT_EQ(Rec(kGunB)->bonusStats[0], c.bonusAfter);
        EXPECT_EQ(Rec(kGunB)->tailData[1], c.codeAfter);
        // Back on the pick, its cursor on the destination.
        ASSERT_NE(List(kMenuPickPanel), nullptr);
        // The cursor's cell leads back to bag slot 1, the destination, even where the source has
        // left the list and the rows have moved up.
        EXPECT_EQ(Inv_GetPackedListItem(MenuWidget_GridCellIndex(List(kMenuPickPanel))), 1);
        EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuPickPanel));
        EXPECT_EQ(Panel(kMenuDestStatsPanel), nullptr);
        EXPECT_EQ(Panel(kMenuEquippedPanel), nullptr);
        EXPECT_EQ(g_MenuLayoutLocked, 1);
    }
}

// On a storage screen the list choice names where the items come from: the
// source may lie in the storage shown and the destination in the bag.
TEST_F(ItemPick, OnAStorageScreenTheListChoiceNamesTheList) {
    Base(kGunA, 1, {1, 2});
    Base(kGunB, 3, {3, 0});
    Rec(kGunB)->bonusStats[0] = 40;
    Rec(kGunA)->bonusStats[0] = 30;
    Fill({kGunA, kTool});
    int16_t* special = g_SaveRuntimeState.player.runtime.inventory.specialStorage;
    // The source lies only in the special storage, at index 3, so an entry number of 3 below
    // cannot come from the bag.
    special[3] = kGunB;
    Top();
    g_MenuEquipMode = kMenuStorageScreenSecond;
    Inv_StepScrollDisplay2(1);
    g_MenuLayoutLocked = 1;
    Menu_StepInventoryRoot(kMenuPickToolMask, -1, -1);
    MenuWidgetNode* choice = List(kMenuPickListChoice);
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(g_MenuWidgetCurrentNode, choice);
    // One row for the bag and one for the storage shown.
    EXPECT_EQ(choice->y_limit, 2);
    EXPECT_EQ(List(kMenuPickPanel)->cursor_x, -1) << "no cursor on a storage screen";
    EXPECT_EQ(g_StatBaseTable[0], 1);

    // The storage row: its one gun.
    choice->cursor_y = 1;
    draw_.Reset();
    // The list is drawn before the packed entries are read, so that they belong to the row now
    // chosen in the list choice.
    List(kMenuPickPanel)->draw(List(kMenuPickPanel));
    ASSERT_EQ(Inv_GetPackedListCount(), 1);
    EXPECT_EQ(Inv_GetPackedListItem(0), 3);
    // Two confirms are needed: the first moves the cursor from the list choice into the list, the
    // second picks the entry there.
    EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
    ASSERT_EQ(g_MenuWidgetCurrentNode, List(kMenuPickPanel));
    EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue)) << "the source from the storage";
    ASSERT_NE(List(kMenuCandidatePanel), nullptr);
    // After the source is taken, the list choice is current again, so the destination may come
    // from another list.
    ASSERT_EQ(g_MenuWidgetCurrentNode, List(kMenuPickListChoice));

    // The bag row: the destinations of the source's group there.
    List(kMenuPickListChoice)->cursor_y = 0;
    draw_.Reset();
    List(kMenuCandidatePanel)->draw(List(kMenuCandidatePanel));
    // Only gun A is a destination: the bag's other entry is a tool, and the source itself lies in
    // the storage.
    ASSERT_EQ(Inv_GetPackedListCount(), 1);
    EXPECT_EQ(Inv_GetPackedListItem(0), 0);
    EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
    ASSERT_EQ(g_MenuWidgetCurrentNode, List(kMenuCandidatePanel));
    EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue)) << "the destination in the bag";
    EXPECT_EQ(List(kMenuPickListChoice), nullptr);
    ASSERT_EQ(g_MenuWidgetCurrentNode, List(kMenuEquipStatsCell));
    Press(kMenuPadConfirm);
    ASSERT_EQ(Opened({}), "question");
    Current(kMenuTransferQuestionPanel, 0);
    EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
    // 40 from the storage gun and 30 of its own give 70, well below the cap.
    EXPECT_EQ(Rec(kGunA)->bonusStats[0], 70);
    EXPECT_EQ(special[3], 0) << "the source went with the tool";
    EXPECT_EQ(Bag()[1], 0) << "the tool is used up";
    EXPECT_NE(List(kMenuPickListChoice), nullptr) << "back to the pick with its list choice";
}

// A transfer the item code refuses (here a mod's equipment guard) uses no
// tool: the count the screen shows stays with the bag.
TEST_F(ItemPick, ARefusedTransferKeepsTheToolCount) {
    Fill({kGunA, kGunB, kTool});
    // The guard starts refusing before the pick opens. Choosing source and destination still
    // works, so the refusal is met only when the transfer itself is carried out.
    refuseGuard_ = true;
    OpenToolPick();
    ASSERT_EQ(g_StatBaseTable[0], 1);
    IntoToolScreen(0, 1);
    // The copies are taken with the tool screen open and before the transfer, so they are the
    // state that a refusal has to leave behind.
    const ItemDataRecord a = *Rec(kGunA), b = *Rec(kGunB);
    Press(kMenuPadConfirm);
    ASSERT_EQ(Opened({}), "question");
    Current(kMenuTransferQuestionPanel, 0);
    Press(kMenuPadConfirm);
    EXPECT_EQ(g_StatBaseTable[0], 1);
    EXPECT_EQ(Bag()[2], kTool);
    EXPECT_EQ(std::memcmp(Rec(kGunA), &a, sizeof a), 0);
    EXPECT_EQ(std::memcmp(Rec(kGunB), &b, sizeof b), 0);
}

// Leaving the tool screen by any of its cancels puts both records back as
// they were when the destination was chosen, byte for byte.
TEST_F(ItemPick, CancelRestoresBothRecordsByteForByte) {
    struct Case {
        const char* what;
        int32_t list;  // where the cursor is when cancel comes
        int32_t row;
    };
    const Case cases[] = {
        {"source stats", kMenuEquipStatsCell, 0},
        {"destination stats", kMenuDestStatsCell, 0},
        {"source modifications", kMenuEquipModsPanel, 1},
        {"destination modifications", kMenuDestModsPanel, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Base(kGunA, 1, {1, 2});
        Base(kGunB, 3, {3, 0});
        InstallBag();
        Fill({kGunA, kGunB, kTool});
        ClearModes();
        OpenToolPick();
        IntoToolScreen(0, 1);
        // Copied after the destination was chosen, since that is the state a cancel goes back to.
        // Everything changed below has to be undone, including fields that no transfer of the
        // screen asked for.
        const ItemDataRecord a = *Rec(kGunA), b = *Rec(kGunB);
        // Whatever happened to them meanwhile (a move's first half, a mod).
        std::memset(Rec(kGunA)->tailData, 0x1F, sizeof a.tailData);
        Rec(kGunB)->bonusStats[2] = 777;
        Rec(kGunB)->ammo = 3;
        Current(c.list, c.row);
        EXPECT_EQ(Press(kMenuPadCancel), Cue(kCancelCue));
        EXPECT_EQ(std::memcmp(Rec(kGunA), &a, sizeof a), 0);
        EXPECT_EQ(std::memcmp(Rec(kGunB), &b, sizeof b), 0);
        EXPECT_EQ(Panel(kMenuDestStatsPanel), nullptr);
        EXPECT_EQ(Panel(kMenuEquippedPanel), nullptr);
        ASSERT_NE(List(kMenuPickPanel), nullptr) << "back to the pick";
        // A cancel returns to the source in slot 0, whereas a finished transfer returns to the
        // destination.
        EXPECT_EQ(Inv_GetPackedListItem(MenuWidget_GridCellIndex(List(kMenuPickPanel))), 0) << "on the source";
    }
}

// The cannot-transfer header's sprite: the equipped armour's modification
// that keeps bag room, else the empty slot after its last one; a full tail
// has no such slot.
TEST_F(ItemPick, CannotTransferSpriteNeverReadsPastTheTail) {
    struct Case {
        const char* what;
        std::vector<uint8_t> tail;
        uint8_t after;  // the byte that follows the record
        int32_t sprite;
    };
    // The sprite is 55 plus the code's low five bits less one: 0xA9 gives 9 and so 63, and as the
    // first match it wins over 0xA4. With no code in range the empty slot after the last one is
    // read, here 5, which gives 59. With eleven codes and none in range the plain 55 is expected.
    const Case cases[] = {
        {"a code in 0xA0-0xBF", {0x03, 0xA9, 0xA4}, 0x00, 55 + 9 - 1},
        {"none: the empty slot after the last", {0x03, 0x04, 0x05}, 0x00, 55 + 5 - 1},
        {"all eleven used", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0x07, 55},
        {"all eleven used, one in range", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xA2}, 0x07, 55 + 2 - 1},
    };
    for (const Case& c : cases) {
        // Two records side by side make the byte behind the first tail known. If the 0x07 there
        // were read, the sprite would be 61 instead of 55.
        ItemDataRecord records[2]{};
        records[0].kind = 9;
        records[0].tailCount = static_cast<uint8_t>(c.tail.size());
        for (size_t i = 0; i < c.tail.size(); ++i) records[0].tailData[i] = c.tail[i];
        // Puts a value into the first unused slot, where there is one; with eleven codes this
        // index would lie outside the tail.
        if (c.tail.size() < 11) records[0].tailData[c.tail.size()] = 0x05;
        records[1].iconId = c.after;
        EXPECT_EQ(Menu_CannotTransferSprite(&records[0]), c.sprite) << c.what;
    }
    EXPECT_EQ(Menu_CannotTransferSprite(nullptr), 55) << "no armour";
}

// ---- Bonus points ----

class BonusPoints : public ItemPick {
protected:
    // Adds a known growth table and neutral stat scales to the item fixture. The base SetUp has to
    // run first, because it installs the resident pack whose directory is read here.
    void SetUp() override {
        ItemPick::SetUp();
        auto* base = reinterpret_cast<uint8_t*>(&g_ResidentDataPack);
        int32_t dir[12];
        std::memcpy(dir, &g_ResidentDataPack.directory, sizeof dir);
        // Entry 4 of the directory is the growth table's offset from the start of the pack. The
        // directory is copied out first, so it can be read as plain integers.
        growth_ = base + dir[4];
        for (int32_t c = 0; c < kIlkaStatCategories; ++c)
            for (int32_t i = 0; i < 128; ++i) SetThreshold(c, i, 40 * i);
        std::memcpy(scale_, g_StatScaleBase, sizeof scale_);
        // The scales are global, so they are saved above and zeroed for these tests; TearDown
        // writes them back.
        std::memset(g_StatScaleBase, 0, sizeof g_StatScaleBase);
    }
    void TearDown() override {
        std::memcpy(g_StatScaleBase, scale_, sizeof scale_);
        ItemPick::TearDown();
    }
    // The table holds 128 four-byte thresholds for each category: category 5, entry 2 starts at
    // byte 4 * (640 + 2) = 2568. The value is copied bytewise, so the table needs no alignment.
    void SetThreshold(int32_t c, int32_t i, int32_t v) { std::memcpy(growth_ + 4 * (128 * c + i), &v, 4); }

    // The bonus-point pick from the top menu, the record holding `points`.
    void Open(uint32_t points) {
        // The points and the mode are set before the pick opens, because opening is when the
        // screen takes its working copy from the record.
        Top();
        Ilka().bonus_points = points;
        g_MenuItemUseMode = 1;
        Menu_StepInventoryRoot(kMenuPickBonusMask, -1, -1);
    }

    uint8_t* growth_ = nullptr;
    int32_t scale_[kIlkaStatCategories]{};
};

// A step on an item stat costs 100 points and adds 1. Each case ends with the confirm and then the
// cancel, which shows when the item and when the record are written.
TEST_F(BonusPoints, HundredAStepOnAnItemStatBelow999) {
    struct Case {
        const char* what;
        uint32_t points;
        int16_t bonus;
        std::vector<uint32_t> presses;
        std::vector<int32_t> cues;
        int16_t bonusAfter;
        uint32_t pointsAfter;
    };
    // With 150 points one step leaves 50, which is too little for a second. At 998 the step to 999
    // is the last, although 400 points remain. Going up gives the points back, but not below the
    // starting value.
    const Case cases[] = {
        {"150 points: one step", 150, 10, {kMenuPadDown, kMenuPadDown}, {kMoveCue, kErrorCue}, 11, 50},
        {"and back", 150, 10, {kMenuPadDown, kMenuPadUp, kMenuPadUp}, {kMoveCue, kMoveCue, kErrorCue}, 10, 150},
        {"at 998 one step", 500, 998, {kMenuPadDown, kMenuPadDown}, {kMoveCue, kErrorCue}, 999, 400},
        {"99 points", 99, 10, {kMenuPadDown}, {kErrorCue}, 10, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Base(kGunA, 1, {1, 2});
        Rec(kGunA)->bonusStats[1] = c.bonus;
        InstallBag();
        Fill({kGunA});
        ClearModes();
        Open(c.points);
        OnRow(0);
        EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
        ASSERT_EQ(g_MenuWidgetCurrentNode, List(kMenuPickStatsList));
        EXPECT_EQ(List(kMenuPickStatsList)->y_limit, 3);
        // Row 1 is the second bonus, the one each case sets.
        Current(kMenuPickStatsList, 1);
        EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
        ASSERT_NE(Panel(kMenuSpendPointsPanel), nullptr);
        std::vector<int32_t> cues;
        // A press that plays no cue makes at(0) throw, and the test fails there instead of
        // comparing lists that are out of step.
        for (uint32_t p : c.presses) cues.push_back(Press(p).at(0));
        EXPECT_EQ(cues, c.cues);
        EXPECT_EQ(Rec(kGunA)->bonusStats[1], c.bonus) << "nothing written before the confirm";
        EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
        EXPECT_EQ(Rec(kGunA)->bonusStats[1], c.bonusAfter);
        // The confirm writes the item's stat, but the points left are still only the displayed
        // value; the record gets them from the cancel below.
        EXPECT_EQ(g_BonusPointDisplayValue, static_cast<int32_t>(c.pointsAfter));
        // Cancel on the stats writes the points into the record and goes
        // back to the pick.
        EXPECT_EQ(Press(kMenuPadCancel), Cue(kCancelCue));
        EXPECT_EQ(Ilka().bonus_points, c.pointsAfter);
        EXPECT_NE(List(kMenuPickBonusList), nullptr);
    }
}

TEST_F(BonusPoints, CancellingTheSpendDialogChangesNothing) {
    Fill({kGunA});
    Open(500);
    OnRow(0);
    Press(kMenuPadConfirm);
    Current(kMenuPickStatsList, 0);
    Press(kMenuPadConfirm);
    // Two steps are pending, worth 200 points, and both the stat and the displayed points must
    // come back untouched.
    Press(kMenuPadDown);
    Press(kMenuPadDown);
    EXPECT_EQ(Press(kMenuPadCancel), Cue(kCancelCue));
    EXPECT_EQ(Panel(kMenuSpendPointsPanel), nullptr);
    EXPECT_EQ(Rec(kGunA)->bonusStats[0], 30);
    EXPECT_EQ(g_BonusPointDisplayValue, 500);
}

// The stat rows follow the kind: one for kind 8, two for kind 6, else three.
TEST_F(BonusPoints, StatRowsByKind) {
    // Kinds 1 and 9 stand for the ordinary case of three rows, one a gun and one an armour.
    for (const auto& [kind, rows] : std::vector<std::pair<int32_t, int32_t>>{{8, 1}, {6, 2}, {1, 3}, {9, 3}}) {
        Base(kGunA, kind, {1});
        InstallBag();
        Fill({kGunA});
        ClearModes();
        Open(100);
        OnRow(0);
        Press(kMenuPadConfirm);
        ASSERT_NE(List(kMenuPickStatsList), nullptr);
        EXPECT_EQ(List(kMenuPickStatsList)->y_limit, rows) << kind;
    }
}

// Ending the allocation from the energy stats writes the workspace and the
// points into the record and recomputes the player's stats.
TEST_F(BonusPoints, EnergyStatStepsGoThresholdToThresholdAndEndIntoTheRecord) {
    Fill({kGunA});
    // 45 lies between two thresholds, so the first step must go to 80 and not 40 further to 85.
    Ilka().stats.levels[5] = 45;  // level 1 at 40, next at 80
    Open(250);
    ASSERT_EQ(g_MenuWidgetCurrentNode, List(kMenuEnergyStatsPanel)) << "no pick cursor: the energy stats";
    Current(kMenuEnergyStatsPanel, 0);
    EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
    ASSERT_NE(Panel(kMenuSpendPointsPanel), nullptr);
    EXPECT_EQ(Press(kMenuPadDown), Cue(kMoveCue));
    // Each step costs 100 points whatever the distance: 45 to 80 and 80 to 120 cost the same, and
    // 50 of the 250 are left.
    EXPECT_EQ(g_BonusPointSpendCurrentValue, 80);
    EXPECT_EQ(Press(kMenuPadDown), Cue(kMoveCue));
    EXPECT_EQ(g_BonusPointSpendCurrentValue, 120);
    EXPECT_EQ(Press(kMenuPadDown), Cue(kErrorCue)) << "50 points left";
    EXPECT_EQ(Press(kMenuPadUp), Cue(kMoveCue));
    EXPECT_EQ(g_BonusPointSpendCurrentValue, 80);
    EXPECT_EQ(Press(kMenuPadUp), Cue(kMoveCue));
    EXPECT_EQ(g_BonusPointSpendCurrentValue, 45) << "never below the value it started from";
    EXPECT_EQ(Press(kMenuPadUp), Cue(kErrorCue));
    // One step down again leaves 80 chosen and 150 points, the values expected in the record at
    // the end.
    EXPECT_EQ(Press(kMenuPadDown), Cue(kMoveCue));
    EXPECT_EQ(Press(kMenuPadConfirm), Cue(kConfirmCue));
    // The workspace holds the new value itself, 80, and not the gain of 35.
    EXPECT_EQ(g_MenuBonusStatWorkspace.deltas[5], 80);
    EXPECT_EQ(Ilka().stats.levels[5], 45) << "the record waits for the end";
    // This cancel leaves the energy stats list after a confirmed spend, so it finishes the
    // allocation instead of undoing it.
    EXPECT_EQ(Press(kMenuPadCancel), Cue(kCancelCue));
    EXPECT_EQ(Ilka().stats.levels[5], 80);
    EXPECT_EQ(Ilka().bonus_points, 150u);
    EXPECT_EQ(g_MenuItemUseMode, 0);
    EXPECT_EQ(Panel(kMenuPickPanel), nullptr);
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuTopPanel));
    EXPECT_NE(Panel(kMenuStatusPanel), nullptr) << "the status panels come back";
}

// Energy-stat steps over random tables, values, points and presses against
// an independent model of the thresholds (bonus_points_model.py).
TEST_F(BonusPoints, EnergyStatStepsMatchTheModel) {
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/menu/bonus_points_model.py", &model));
    const int32_t cases = vntest::LongRunCases(60, 20000);
    // The model prints three kinds of lines: "case" with stat, value, points, press count and 128
    // thresholds; then one line for each press; then the expected record. The loop below reads
    // them in that order.
    const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " 108 " + std::to_string(cases));
    ASSERT_TRUE(testcmd::Succeeded(o)) << o.output;
    std::istringstream lines(o.output);
    std::string line;
    int32_t seen = 0;
    // The bag is filled once for all cases, since the energy stats do not change its item.
    Fill({kGunA});
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.rfind("case ", 0), 0u) << line;
        std::istringstream w(line.substr(5));
        int32_t stat, value, points, presses;
        w >> stat >> value >> points >> presses;
        for (int32_t i = 0; i < 128; ++i) {
            int32_t t;
            w >> t;
            SetThreshold(stat, i, t);
        }
        // Checked after the last threshold, so a line that is too short or malformed stops the
        // test before its numbers are used.
        ASSERT_TRUE(w) << line;
        ClearModes();
        // The starting value goes into the record before Open, which copies the stats into the
        // workspace.
        Ilka().stats.levels[stat] = static_cast<uint16_t>(value);
        Open(static_cast<uint32_t>(points));
        // The model names the stat by its category, while the list counts from the first energy
        // stat.
        Current(kMenuEnergyStatsPanel, stat - kMenuEnergyStatFirst);
        Press(kMenuPadConfirm);
        ASSERT_NE(Panel(kMenuSpendPointsPanel), nullptr) << line;
        for (int32_t p = 0; p < presses; ++p) {
            std::string step;
            ASSERT_TRUE(std::getline(lines, step)) << line;
            std::istringstream s(step);
            std::string dir;
            int32_t want, wantPoints, wantCue;
            s >> dir >> want >> wantPoints >> wantCue;
            const std::vector<int32_t> cues = Press(dir == "down" ? kMenuPadDown : kMenuPadUp);
            // ASSERT is used for each step, because after one difference the model's remaining
            // lines no longer fit the screen's state.
            ASSERT_EQ(cues, Cue(wantCue)) << line << " / " << step;
            ASSERT_EQ(g_BonusPointSpendCurrentValue, want) << line << " / " << step;
            ASSERT_EQ(g_BonusPointSpendWorkingValue, wantPoints) << line << " / " << step;
        }
        // The confirm puts the value into the workspace and the cancel writes it to the record, so
        // the end line covers both.
        Press(kMenuPadConfirm);
        Press(kMenuPadCancel);
        std::string end;
        ASSERT_TRUE(std::getline(lines, end));
        std::ostringstream got;
        got << "record " << Ilka().stats.levels[stat] << ' ' << Ilka().bonus_points;
        ASSERT_EQ(got.str(), end) << line;
        ++seen;
    }
    // Guards against a model that prints too few cases, which would otherwise end the loop early
    // and pass.
    EXPECT_EQ(seen, cases);
}

}  // namespace
}  // namespace itempicktest
