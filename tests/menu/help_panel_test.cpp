// The help panel and the spell notice on the real widget framework and print
// layer: which text a help line names is read from the pointer the help hook
// is handed, and what is drawn from the packets of the 2D ordering entry,
// compared with the same text printed by the print layer at the same place.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "../draw/packet_decode.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "fakes/mods_fake.h"
#include "fakes/menu_screen_fixture.h"
#include "fakes/save_screen_probe.h"
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "item/item_actions.h"
#include "memcard/memcard.h"
#include "menu/help_panel.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_screens.h"
#include "menu/widget.h"
#include "save/save.h"
#include "time/game_time.h"

namespace {

// ---- A resident pack whose four text tables each hold kTexts distinct texts.
constexpr int32_t kTexts = 300;

// Returns the validator's result instead of asserting, because a gtest ASSERT cannot be used in a
// function that returns a value; SetUp asserts that it is 0.
int32_t InstallPack() {
    savescreen::PutTextPack(kTexts);
    return ResidentPack_Validate();
}

using menuscreen::Drawn;
using menuscreen::Signature;

// kNone stands for "no line at all". Such a case is checked by the help hook staying silent, not
// by comparing a pointer.
enum Table { kSys, kItem, kDesc, kMisc, kNone };
// Fetches the expected text through the print layer's lookup functions, so a test can compare
// addresses. Since the texts are distinct, an equal pointer proves both the table and the index.
const uint8_t* TextOf(Table table, int32_t n) {
    switch (table) {
        case kSys: return Text_LookupTable4(n);
        case kItem: return Text_LookupTable8(n);
        case kDesc: return Text_LookupTableC(n);
        case kMisc: return Text_LookupTable10(n);
        default: return nullptr;
    }
}

// SetUp writes these same numbers into the help panel's descriptor, and Reference adds its offsets
// to them, so the panel and the reference text start from one origin.
constexpr int32_t kPanelX = 20, kPanelY = 170, kPanelWidth = 280;

// Holds the menu world, the mod hook script and a packet arena. A test sets globals and makes a
// list current, then draws the panel with Help and checks two things: asked_, the text the panel
// chose, and the drawn packets, compared with what Reference draws directly.
class HelpPanel : public ::testing::Test {
protected:
    // The table-driven tests also call this by hand between cases, after TearDown. Every global
    // that a case changes and the panel reads therefore has to be put back here, or one case would
    // decide the line of the next.
    void SetUp() override {
        std::memset(g_MemCardPortStates, 0, sizeof g_MemCardPortStates);
        // Lists of 4 columns and 8 rows: cells up to 31 can be reached.
        menuscreen::LayPanels({8, 8, 4, 8, 8, 40, 16, 0});
        // Written after LayPanels so that the help panel keeps this place and width instead of the
        // common layout given to the panels.
        g_MenuWidgetSimpleDescriptors[kMenuHelpPanel] = {kPanelX, kPanelY, kPanelWidth, 24};
        ASSERT_EQ(InstallPack(), 0);

        std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
        std::memset(&g_InventoryItemWorkspace, 0, sizeof g_InventoryItemWorkspace);
        g_SaveRuntimeState.player.ilka.inventory_slot_count = 10;
        // Bag slots count from 0, so "nothing equipped" has to be -1; a cleared 0 would name the
        // first bag slot. The same goes for g_InvSelectedItemIndex below.
        g_SaveRuntimeState.player.ilka.equipped_weapon_slot = -1;
        g_SaveRuntimeState.player.ilka.equipped_armor_slot = -1;
        g_InvBonusSlotCount = 0;
        g_InvPackedListCount = 0;
        g_InvSavedSelectionIndex[0] = g_InvSavedSelectionIndex[1] = 0;
        g_InvSavedSelectionFromStorage[0] = g_InvSavedSelectionFromStorage[1] = 0;
        g_InvActiveListCount = 0;
        g_InvTransferItemCount = 0;
        Inv_ResetActiveList();
        g_InvSelectedItemIndex = -1;
        g_InvItemUsableFlag = 0;
        g_MenuActionItemData = nullptr;
        g_MenuBattleEquipMode = 0;
        g_MenuItemContextFlag = 0;
        g_MenuLayoutLocked = 0;
        g_MenuSelectionLocked = 0;
        g_MenuEquipMode = 0;
        g_McDialogMode = 0;
        g_MenuMemCardConfirmPending = 0;
        g_MemCardConnectDebounce = 0;
        Save_SetTitleStyleFlag(0);
        std::memset(g_MenuContextHelpTextIds, 0, sizeof g_MenuContextHelpTextIds);
        std::memset(g_GameTimers, 0, sizeof g_GameTimers);

        // Records the text before it is replaced, so asked_ holds the panel's own choice even when
        // answer_ puts another text in its place. Other hooks get 0 and leave no trace.
        mods_.other = [this](int32_t hook, void* payload) {
            if (hook != VN_HOOK_HELP_TEXT) return 0;
            auto** text = static_cast<const uint8_t**>(payload);
            asked_.push_back(*text);
            if (answer_) *text = *answer_;
            return 1;
        };
        ResetArena();
    }
    void TearDown() override {
        Inv_ResetActiveList();
        g_InvSelectedItemIndex = -1;
        g_MenuActionItemData = nullptr;
        g_MemCardConnectDebounce = 0;
        g_MemCardConnectPending[0] = g_MemCardConnectPending[1] = 0;
        Save_SetTitleStyleFlag(0);
    }

    // Also clears the dimmed flag. A test that wants dimmed text must set the flag again after
    // each reset, and also inside the callback given to Reference.
    void ResetArena() {
        draw_.Reset();
        g_DrawTextDimmed = 0;
    }
    // One frame of the whole menu tree.
    std::vector<Drawn> Frame() {
        // Unlike Help, this runs the update and draw of all widgets, so it shows that the panel is
        // reached through the tree and not only by a direct call.
        ResetArena();
        asked_.clear();
        MenuWidget_UpdateAndDraw();
        return Signature(packets::Built(draw_.entry));
    }
    // The help panel's own drawing, at its origin.
    std::vector<Drawn> Help() {
        // Calls the panel's draw callback directly, so the cursor and the text box width are set
        // here first. When the panel is missing, the test is marked failed and an empty list comes
        // back, which avoids a call through null.
        ResetArena();
        asked_.clear();
        MenuWidgetNode* panel = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuHelpPanel);
        EXPECT_NE(panel, nullptr);
        if (panel == nullptr) return {};
        Draw_SetCursor(kPanelX, kPanelY);
        g_DrawTextBoxWidth = kPanelWidth;
        panel->draw(panel);
        return Signature(packets::Built(draw_.entry));
    }
    // What the print layer draws for `draw` with the cursor at (x, y) of the panel.
    std::vector<Drawn> Reference(int x, int y, const std::function<void()>& draw) {
        // Resets the arena before drawing, so packets of an earlier drawing must already have been
        // turned into a Drawn list. The offsets count from the panel's origin: (6, 5) is screen
        // position (26, 175).
        ResetArena();
        Draw_SetCursor(kPanelX + x, kPanelY + y);
        g_DrawTextBoxWidth = kPanelWidth;
        draw();
        return Signature(packets::Built(draw_.entry));
    }
    // Builds the clock from two separate drawings, the time at x 241 and the sprite at x 208. They
    // are joined in the order the panel draws them, since the lists are compared element by
    // element.
    std::vector<Drawn> ClockReference() {
        // The timer counts sixtieths of a second, and the division drops the started second.
        const int32_t seconds = g_GameTimers[2].current / 60;
        std::vector<Drawn> out = Reference(kPanelWidth - 39, 1, [&] { Draw_PrintTimeValue(seconds, 1); });
        const std::vector<Drawn> sprite = Reference(kPanelWidth - 72, 1, [] { Draw_AllocSprite(140); });
        out.insert(out.end(), sprite.begin(), sprite.end());
        return out;
    }
    // Takes the first list by value, so the caller's list stays as it was. The order of the
    // arguments is the expected drawing order.
    static std::vector<Drawn> Cat(std::vector<Drawn> a, const std::vector<Drawn>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // A current list with that descriptor id and the cursor on `cell`.
    MenuWidgetNode* Current(int32_t id, int32_t cell) {
        // Creates the help panel first, then a panel and a list that share the descriptor id, and
        // makes the list current. Callers need no other step before Help.
        Menu_CreateContextHelpPanel();
        MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(id, nullptr, nullptr, 0);
        MenuWidgetNode* list = MenuWidget_CreateNode(id, panel, panel);
        EXPECT_NE(list, nullptr);
        if (list == nullptr) return nullptr;
        if (cell < 0) {
            // A negative column alone means "no cursor"; the row is left as the new node has it.
            list->cursor_x = -1;
        } else {
            // The 4 is the column count SetUp gives to LayPanels, and the two must change
            // together. Cell 9 becomes column 1, row 2.
            list->cursor_x = cell % 4;
            list->cursor_y = cell / 4;
        }
        MenuWidget_SetCurrentNode(list);
        return list;
    }
    // Equipment record k as bag slot `slot`, with that item id and kind.
    static ItemDataRecord& Bag(int32_t slot, int32_t k, int32_t itemId, int32_t kind) {
        // The slot does not hold the record number but kItemCodeInstanceFirst + k. Callers give
        // different numbers for slot and record, so mixing the two up would show. The returned
        // reference lets them fill in the modification tail.
        ItemDataRecord& r = g_SaveRuntimeState.player.runtime.inventory.equipment[k];
        r.iconId = 1;
        r.itemId = static_cast<uint8_t>(itemId);
        r.kind = static_cast<uint8_t>(kind);
        g_SaveRuntimeState.player.runtime.inventory.slots[slot] = static_cast<int16_t>(kItemCodeInstanceFirst + k);
        return r;
    }

    fakes::ModsScript mods_;
    std::vector<const uint8_t*> asked_;     // texts handed to the help hook
    // Two levels of pointer keep two wishes apart: a null answer_ leaves the panel's text alone,
    // while an answer_ that points at a null pointer makes the hook take the line away.
    const uint8_t* const* answer_ = nullptr;  // what the hook points the text at

    savescreen::DrawArena draw_;

private:
    menuscreen::MenuWorld world_;
};

// ---- The line of every descriptor id ----

TEST_F(HelpPanel, EachDescriptorIdNamesItsLine) {
    // A cell of -1 means a list without a cursor. The text number counts only when the table is
    // not kNone.
    struct Case {
        const char* what;
        int32_t id, cell;
        std::function<void()> setup;
        Table table;  // kNone: no line
        int32_t text;
    };
    // The flag selects the weapon variant of a line. List 29, for example, gives 84 for cell 1
    // with the flag and 87 without it.
    auto weapon = [] { g_InvItemUsableFlag = 1; };
    // The description number is the item id less one: slot 3 holds id 21 and gives 20, slot 4
    // holds id 33 and gives 32.
    auto bag = [] {
        Bag(3, 7, 21, 3);
        Bag(4, 8, 33, 9);
    };
    // The packed rows name the slots in reverse order, so row 1 is slot 3 and gives description
    // 20. A row taken for a slot number would not reach the expected text.
    auto packed = [] {
        Bag(3, 7, 21, 3);
        Bag(4, 8, 33, 9);
        g_InventoryItemWorkspace.packed[0] = 4;
        g_InventoryItemWorkspace.packed[1] = 3;
        g_InvPackedListCount = 2;
    };
    // A power's description lies at 235 plus its number: row 1 holds 11 and gives 246. The spell
    // notice test below shows the same rule, with power 5 giving 240.
    auto powers = [] {
        g_InventoryItemWorkspace.packed[0] = 6;
        g_InventoryItemWorkspace.packed[1] = 11;
        g_InvPackedListCount = 2;
    };
    auto modded = [] {
        static ItemDataRecord record{};
        record = {};
        record.tailCount = 3;
        record.tailData[1] = 0xE7;  // kind 7 under flag bits
        g_MenuActionItemData = &record;
    };
    auto remembered = [] {
        ItemDataRecord& r = Bag(5, 9, 40, 9);
        r.tailData[2] = 4;
        g_InvSavedSelectionIndex[1] = 5;
    };
    // In the main menu a cell counts the set bits that are shown, and the line is 40 plus the bit.
    // Mask 0x25 has bits 0, 2 and 5, so cells 0 to 2 give 40, 42 and 45, and the cell after them
    // gives 49. For list 50 only the low byte of the stored text id counts: 0x1A5 gives 0xA5.
    const std::vector<Case> cases = {
        // The main menu: the walk over the set bits of the feature mask.
        {"main 0,2,5 cell 0", 0, 0, [] { g_MenuItemContextFlag = 0x25; }, kMisc, 40},
        {"main 0,2,5 cell 1", 0, 1, [] { g_MenuItemContextFlag = 0x25; }, kMisc, 42},
        {"main 0,2,5 cell 2", 0, 2, [] { g_MenuItemContextFlag = 0x25; }, kMisc, 45},
        {"main past the rows", 0, 3, [] { g_MenuItemContextFlag = 0x25; }, kMisc, 49},
        {"main bit 4 hidden outside battle", 0, 1, [] { g_MenuItemContextFlag = 0x111; }, kMisc, 48},
        {"main battle keeps bits 0-4", 0, 1,
         [] {
             // Mask 0x111 has bits 0, 4 and 8. Battle shows bit 4 and hides bit 8, so cell 1 is
             // bit 4 and gives 44; outside battle the same cell is bit 8 and gives 48.
             g_MenuItemContextFlag = 0x111;
             g_MenuBattleEquipMode = 1;
         },
         kMisc, 44},
        {"main battle hides bit 8", 0, 1,
         [] {
             // With bit 8 hidden only bit 0 is left, so cell 1 is already past the rows and gives
             // 49.
             g_MenuItemContextFlag = 0x101;
             g_MenuBattleEquipMode = 1;
         },
         kMisc, 49},
        {"main bit 4 in battle", 0, 1,
         [] {
             // Bits 0 to 4 are all set and shown, so cells and bits run together and cell 1 gives
             // 40 + 1.
             g_MenuItemContextFlag = 0x1F;
             g_MenuBattleEquipMode = 1;
         },
         kMisc, 41},
        {"bag entry", 1, 4, bag, kDesc, 32},
        {"bag empty entry", 1, 2, bag, kNone, 0},
        {"armour slot", 5, 0, [] {
             // Both a weapon and armour are equipped, so the usable flag alone decides. At 0 it
             // picks the armour in slot 4, item 33, description 32.
             Bag(4, 8, 33, 9);
             Bag(3, 7, 21, 3);
             g_SaveRuntimeState.player.ilka.equipped_armor_slot = 4;
             g_SaveRuntimeState.player.ilka.equipped_weapon_slot = 3;
         }, kDesc, 32},
        {"weapon slot", 5, 0, [] {
             Bag(4, 8, 33, 9);
             Bag(3, 7, 21, 3);
             g_SaveRuntimeState.player.ilka.equipped_armor_slot = 4;
             g_SaveRuntimeState.player.ilka.equipped_weapon_slot = 3;
             // The same bag as in the case before; the flag now turns the choice to the weapon in
             // slot 3, item 21, description 20.
             g_InvItemUsableFlag = 1;
         }, kDesc, 20},
        {"equipped slot without a cursor", 5, -1, [] {
             Bag(4, 8, 33, 9);
             g_SaveRuntimeState.player.ilka.equipped_armor_slot = 4;
         }, kNone, 0},
        {"armour modification", 6, 1, modded, kMisc, 26},
        {"weapon modification", 6, 1, [&] { modded(); weapon(); }, kMisc, 6},
        {"empty modification", 6, 0, modded, kNone, 0},
        {"packed entry", 7, 1, packed, kDesc, 20},
        {"transfer mode: the remembered selection", 7, 1, [&] {
             // The cursor stands on a packed row that would give 20. Under the layout lock the
             // remembered slot 5 must win and give 39.
             packed();
             remembered();
             g_MenuLayoutLocked = 1;
         }, kDesc, 39},
        {"power", 8, 1, powers, kDesc, 246},
        {"power past the list", 8, 2, powers, kNone, 0},
        {"remembered modification", 11, 2, remembered, kMisc, 23},
        {"remembered empty modification", 11, 1, remembered, kNone, 0},
        {"12", 12, 2, nullptr, kMisc, 81},
        {"13 packed", 13, 0, packed, kDesc, 32},
        {"16 found item while locked", 16, 1, [] {
             // Under the selection lock the line comes from the found items: cell 1 holds code 17
             // and gives description 16.
             g_MenuSelectionLocked = 1;
             g_InvActiveListItems[0] = 12;
             g_InvActiveListItems[1] = 17;
             g_InvActiveListCount = 2;
         }, kDesc, 16},
        {"14 selects the bag", 14, 3, [&] {
             // The active list is switched to an empty override before the draw. Description 20
             // can only come from bag slot 3, so the panel has to look at the bag again by itself.
             bag();
             static int16_t other[4] = {0, 0, 0, 0};
             Inv_SetActiveListOverride(other, 4);
             Inv_SelectActiveList(1);
         }, kDesc, 20},
        {"17", 17, 5, nullptr, kSys, 39},
        {"27", 27, 1, nullptr, kMisc, 82},
        {"28", 28, 0, nullptr, kMisc, 82},
        {"29 armour", 29, 1, nullptr, kMisc, 87},
        {"29 weapon", 29, 1, weapon, kMisc, 84},
        {"32 row 3", 32, 3, nullptr, kMisc, 52},
        {"32 row 4", 32, 4, nullptr, kNone, 0},
        {"33", 33, 2, nullptr, kMisc, 60},
        {"35", 35, 1, nullptr, kMisc, 62},
        {"46", 46, 2, nullptr, kMisc, 65},
        {"48", 48, 1, nullptr, kMisc, 57},
        {"49", 49, 1, nullptr, kMisc, 67},
        {"50 row 1", 50, 1, [] { g_MenuContextHelpTextIds[1] = 0x1A5; }, kMisc, 0xA5},
        {"50 exit row of screen 1", 50, 2, [] {
             // On screen 1 the third row is the exit, and its text id lies in entry 4. Entry 2
             // gets a different id so that a wrong lookup shows.
             g_MenuContextHelpTextIds[2] = 90;
             g_MenuContextHelpTextIds[4] = 94;
             g_MenuEquipMode = 1;
         }, kMisc, 94},
        {"50 row 2 of screen 2", 50, 2, [] {
             g_MenuContextHelpTextIds[2] = 90;
             g_MenuContextHelpTextIds[4] = 94;
             g_MenuEquipMode = 2;
         }, kMisc, 90},
        {"51 transfer row", 51, 1, [&] {
             // Row 1 of the transfer list names slot 4, whose item 33 gives description 32.
             bag();
             g_InventoryItemWorkspace.packed[50 + 1] = 4;  // the transfer rows follow the packed list
             g_InvTransferItemCount = 2;
         }, kDesc, 32},
        {"52", 52, 3, bag, kDesc, 20},
        {"56", 56, 3, nullptr, kMisc, 68},
        {"58", 58, 1, nullptr, kMisc, 54},
        {"59", 59, 1, nullptr, kMisc, 76},
        {"59 storage screen", 59, 1, [] { g_MenuEquipMode = 2; }, kMisc, 78},
        {"60 armour", 60, 2, nullptr, kMisc, 74},
        {"60 weapon", 60, 2, weapon, kMisc, 71},
        {"no line for 2", 2, 0, nullptr, kNone, 0},
        {"no line for 57", 57, 0, nullptr, kNone, 0},
        {"no line above 60", 61, 0, nullptr, kNone, 0},
    };
    // Each case runs its own TearDown and SetUp inside the one test, because gtest resets the
    // fixture only around the whole test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.setup) c.setup();
        Current(c.id, c.cell);
        Help();
        // For a kNone case the hook must not be called at all; being handed a null text would
        // count as a failure.
        if (c.table == kNone) {
            EXPECT_TRUE(asked_.empty());
        } else {
            ASSERT_EQ(asked_.size(), 1u);
            EXPECT_EQ(asked_[0], TextOf(c.table, c.text));
            // Two failed lookups would both be null and compare equal, so the pointer is also
            // checked to be a text.
            EXPECT_NE(asked_[0], nullptr);
        }
    }
}

// While an item is selected, lists 1, 51 and 52 show a pick line in place of a description. Of the
// four kinds tried, 19 and 21 give system text 14, and 3 and 22 give 15.
TEST_F(HelpPanel, ThePickLineIsDrawnInItsColourAndTheColourIsPutBack) {
    struct Case {
        int32_t kind;
        int32_t text;
    };
    for (const Case c : {Case{3, 15}, Case{19, 14}, Case{21, 14}, Case{22, 15}}) {
        for (int32_t id : {1, 51, 52}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " list " << id);
            TearDown();
            SetUp();
            // The selected item lies in slot 2 while the cursor stays on cell 0, so the kind has
            // to come from the selection and not from the entry under the cursor.
            Bag(2, 5, 30, c.kind);
            g_InvSelectedItemIndex = 2;
            Current(id, 0);
            const std::vector<Drawn> drawn = Help();
            ASSERT_EQ(asked_.size(), 1u);
            EXPECT_EQ(asked_[0], Text_LookupTable4(c.text));
            const std::vector<Drawn> line = Reference(6, 5, [&] {
                Draw_SetColor(0x408040);
                Draw_PrintTextById(c.text);
            });
            EXPECT_EQ(drawn, Cat(ClockReference(), line));
            EXPECT_EQ(g_DrawPrimColor, 0x808080u);
        }
    }
}

// ---- Clock ----

TEST_F(HelpPanel, TheClockShowsTimerTwoInSecondsWithTheClockSprite) {
    // Timer 0 gets a very different value, so a clock that reads the wrong timer would be noticed.
    g_GameTimers[0].current = 999 * 60;
    g_GameTimers[2].current = 3723 * 60 + 59;  // 1:02:03 and most of a second
    Current(32, 4);  // a row without a line
    const std::vector<Drawn> drawn = Help();
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(drawn, ClockReference());
    // ClockReference works out its seconds from the timer, so the literal 3723 is checked once on
    // its own. Only the first drawn elements are compared, because the time comes before the
    // sprite.
    std::vector<Drawn> at01203 = Reference(kPanelWidth - 39, 1, [] { Draw_PrintTimeValue(3723, 1); });
    EXPECT_EQ(std::vector<Drawn>(drawn.begin(), drawn.begin() + static_cast<long>(at01203.size())), at01203);
}

TEST_F(HelpPanel, WithoutACurrentNodeOnlyTheClockIsDrawn) {
    g_GameTimers[2].current = 600;
    Menu_CreateContextHelpPanel();
    MenuWidget_SetCurrentNode(nullptr);
    EXPECT_EQ(Help(), ClockReference());
    EXPECT_TRUE(asked_.empty());
}

// ---- Card dialog states ----

TEST_F(HelpPanel, CardDialogsShowTheirLines) {
    // Each case uses either line or the pair first and second; the unused ones are -1. A single
    // line goes through the help hook, the pair does not.
    struct Case {
        const char* what;
        int32_t id;
        std::function<void()> setup;
        int32_t line;              // one line through the hook, or -1
        int32_t first, second;     // two lines printed as they are
    };
    const std::vector<Case> cases = {
        {"port dialog, no card", SAVE_PANEL_PORT_DIALOG, nullptr, 78, -1, -1},
        {"port dialog, a card in port 1", SAVE_PANEL_PORT_DIALOG,
         [] { g_MemCardPortStates[1].present = kMemCardPresentReadable; }, 79, -1, -1},
        {"port dialog, card being connected", SAVE_PANEL_PORT_DIALOG,
         [] { g_MemCardPortStates[0].cardState = 3; }, -1, 76, 77},
        {"save list", SAVE_PANEL_SLOT_LIST_0, [] { g_McDialogMode = 1; }, 92, -1, -1},
        {"save list starting an EX game", SAVE_PANEL_SLOT_LIST_1,
         [] {
             g_McDialogMode = 1;
             g_MenuMemCardConfirmPending = 1;
         },
         -1, 88, 89},
        {"load list", SAVE_PANEL_SLOT_LIST_1, nullptr, 91, -1, -1},
        {"load list of the EX row", SAVE_PANEL_SLOT_LIST_0, [] { Save_SetTitleStyleFlag(1); }, 87, -1, -1},
        {"progress", SAVE_PANEL_PROGRESS, nullptr, -1, 80, 81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.setup) c.setup();
        Current(c.id, 0);
        // The card dialog dims the panels behind it: the two-line texts are
        // printed bright all the same.
        g_DrawTextDimmed = 1;
        // Help cannot be used here, because its reset would clear the dimmed flag. Its steps are
        // repeated by hand so that the flag can be set again just before the draw.
        ResetArena();
        asked_.clear();
        MenuWidgetNode* panel = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuHelpPanel);
        ASSERT_NE(panel, nullptr);
        Draw_SetCursor(kPanelX, kPanelY);
        g_DrawTextDimmed = 1;
        panel->draw(panel);
        std::vector<Drawn> drawn = Signature(packets::Built(draw_.entry));
        // The panel prints the pair bright but must hand the dimmed flag back as it found it, or
        // whatever is drawn afterwards would change brightness.
        EXPECT_EQ(g_DrawTextDimmed, 1);
        std::vector<Drawn> want = Reference(kPanelWidth - 39, 1, [] {
            g_DrawTextDimmed = 1;
            Draw_PrintTimeValue(0, 1);
        });
        want = Cat(want, Reference(kPanelWidth - 72, 1, [] {
            g_DrawTextDimmed = 1;
            Draw_AllocSprite(140);
        }));
        if (c.line >= 0) {
            ASSERT_EQ(asked_.size(), 1u);
            EXPECT_EQ(asked_[0], Text_LookupTable4(c.line));
            want = Cat(want, Reference(6, 5, [&] {
                g_DrawTextDimmed = 1;
                Draw_PrintTextById(c.line);
            }));
        } else {
            EXPECT_TRUE(asked_.empty());
            // Reference has cleared the dimmed flag and the callback leaves it so, which makes
            // these two lines bright. The second one stands 14 lower, at y 19.
            want = Cat(want, Reference(6, 5, [&] { Draw_PrintTextById(c.first); }));
            want = Cat(want, Reference(6, 19, [&] { Draw_PrintTextById(c.second); }));
        }
        EXPECT_EQ(drawn, want);
    }
}

TEST_F(HelpPanel, AConnectedCardKeepsTheConnectingLinesForAtMostFourFrames) {
    Current(SAVE_PANEL_PORT_DIALOG, 0);
    // The panel is drawn once with the card still connecting, so the later change to a ready card
    // is a change it can notice.
    g_MemCardPortStates[0].cardState = 2;
    Help();
    EXPECT_TRUE(asked_.empty());  // the two connecting lines
    g_MemCardPortStates[0].cardState = 4;
    g_MemCardPortStates[0].present = kMemCardPresentReadable;
    int frames = 0;
    for (; frames < 20; ++frames) {
        Help();
        if (!asked_.empty()) break;
    }
    EXPECT_EQ(frames, 4);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0], Text_LookupTable4(79));
}

// ---- The hook ----

TEST_F(HelpPanel, TheHookMayReplaceTheLineOrLeaveNone) {
    static const uint8_t kOwn[] = {12, 13, 14, 15, 16, 0xFF};
    const uint8_t* own = kOwn;
    const uint8_t* none = nullptr;
    Current(12, 1);
    answer_ = &own;
    EXPECT_EQ(Help(), Cat(ClockReference(), Reference(6, 5, [] { Draw_PrintRawText(kOwn); })));
    // The hook was handed the panel's own line, 79 plus cell 1, although the replacement is what
    // got drawn.
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0], Text_LookupTable10(80));

    // A null text from the hook leaves only the clock. The panel still asks once and must not go
    // on to print the null pointer.
    answer_ = &none;
    Draw_SetColor(0x123456);
    EXPECT_EQ(Help(), ClockReference());
    EXPECT_EQ(asked_.size(), 1u);
    EXPECT_EQ(g_DrawPrimColor, 0x808080u);
}

// ---- Cells that mods' extra rows reach ----

TEST_F(HelpPanel, CellsPastTheTailOrTheTableGiveNoLine) {
    // Records side by side: the bytes after a record's tail belong to the
    // next record, whose first byte would read as a modification.
    ItemDataRecord& armour = g_SaveRuntimeState.player.runtime.inventory.equipment[20];
    // Cell 10 is the last one the tail holds, and its code 5 gives a line. The next record's first
    // bytes are set non-zero, so a read at cell 11 or 12 would find something that looks like a
    // modification.
    armour.tailCount = 11;
    armour.tailData[10] = 5;
    g_SaveRuntimeState.player.runtime.inventory.equipment[21].iconId = 0x47;
    g_SaveRuntimeState.player.runtime.inventory.equipment[21].tailCapacity = 0x47;
    g_MenuActionItemData = &armour;
    // Slot 6 refers to the same record 20. List 6 reaches it through g_MenuActionItemData and list
    // 11 through the remembered selection, so both ways are held to the same limit.
    Bag(6, 20, 50, 9);
    g_InvSavedSelectionIndex[1] = 6;
    // Entry 4 gives a line, and cells 5 and 9 lie beyond the entries that may be read.
    g_MenuContextHelpTextIds[4] = 93;

    struct Case {
        int32_t id, cell;
        bool line;
    };
    for (const Case c : {Case{6, 10, true}, Case{6, 11, false}, Case{6, 12, false}, Case{11, 10, true},
                         Case{11, 11, false}, Case{50, 4, true}, Case{50, 5, false}, Case{50, 9, false}}) {
        SCOPED_TRACE(testing::Message() << "list " << c.id << " cell " << c.cell);
        // Only the widgets are dropped between cases. A full SetUp would also wipe the records and
        // text ids prepared above.
        MenuWidget_InitPool();
        MenuWidgetNode* list = Current(c.id, c.cell);
        ASSERT_NE(list, nullptr);
        // A mod raised the rows; the cell is where its cursor stands.
        EXPECT_EQ(MenuWidget_GridCellIndex(list), c.cell);
        // On screen 2 a row reads the entry of its own number; screen 1 would send row 2 to entry
        // 4.
        g_MenuEquipMode = 2;
        Help();
        EXPECT_EQ(asked_.size(), c.line ? 1u : 0u);
    }
}

// ---- Creating, closing, drawing in the frame ----

TEST_F(HelpPanel, ThePanelIsCreatedOnceBehindModalPanelsAndClosedById) {
    // The last argument makes this panel modal. It exists before the help panel does, so the check
    // on the list head shows that the newcomer was placed behind it.
    MenuWidgetNode* modal = MenuWidget_CreateSimpleNode(40, nullptr, nullptr, 1);
    ASSERT_NE(modal, nullptr);
    Menu_CreateContextHelpPanel();
    MenuWidgetNode* help = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuHelpPanel);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->parent, nullptr);
    EXPECT_EQ(help->draw, &Menu_DrawContextHelpText);
    EXPECT_EQ(g_MenuWidgetActiveListHead, modal);  // the modal panel stays on top
    // A second call has to leave the existing panel alone, and the walk over the active list then
    // finds a single help node.
    Menu_CreateContextHelpPanel();
    int count = 0;
    for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n != nullptr; n = n->next) count += n->selected_base == 19;
    EXPECT_EQ(count, 1);
    Menu_CloseContextHelpPanel();
    EXPECT_EQ(MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuHelpPanel), nullptr);
    // Closing goes by the panel's id, so the other open panel has to survive it.
    EXPECT_NE(MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, 40), nullptr);
}

TEST_F(HelpPanel, TheFrameDrawsTheHelpLineOfTheCurrentList) {
    Current(17, 0);
    Frame();
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0], Text_LookupTable4(39));
}

// ---- Spell notice ----

TEST_F(HelpPanel, TheSpellNoticeOpensOnceWithItsFrameAndShowsTheLatestPower) {
    // The drawing below sets its cursor to (60, 40) and its width to 200 to match this descriptor.
    g_MenuWidgetSimpleDescriptors[kMenuSpellInfoPanel] = {60, 40, 200, 60};
    Menu_CreateVorlaneSpellInfoPanel(3);
    MenuWidgetNode* notice = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuSpellInfoPanel);
    ASSERT_NE(notice, nullptr);
    MenuWidgetNode* frame = MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuSpellInfoFramePanel);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(notice->draw, &Menu_DrawVorlaneSpellInfoPanel);
    EXPECT_EQ(g_MenuSpellInfoId, 3);

    // While the notice is open, another call only changes the power it shows. The node found above
    // is still used further down, so it has to live on.
    Menu_CreateVorlaneSpellInfoPanel(5);
    EXPECT_EQ(g_MenuSpellInfoId, 5);
    int count = 0;
    for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n != nullptr; n = n->next)
        count += n->selected_base == kMenuSpellInfoPanel || n->selected_base == kMenuSpellInfoFramePanel;
    EXPECT_EQ(count, 2);

    ResetArena();
    Draw_SetCursor(60, 40);
    g_DrawTextBoxWidth = 200;
    notice->draw(notice);
    const std::vector<Drawn> drawn = Signature(packets::Built(draw_.entry));
    // The expected drawing starts on a fresh arena, after the notice's packets were copied into
    // drawn. Its three texts stand at offsets (2, 4), (2, 20) and (2, 40) from the panel, with
    // name and description at 235 + 5 for the latest power.
    ResetArena();
    Draw_SetCursor(62, 44);
    g_DrawTextBoxWidth = 200;
    Draw_PrintCenteredText(Text_LookupTable4(38));
    Draw_SetCursor(62, 60);
    Draw_PrintCenteredText(Text_LookupTable8(240));
    Draw_SetCursor(62, 80);
    Draw_PrintRawText(Text_LookupTableC(240));
    EXPECT_EQ(drawn, Signature(packets::Built(draw_.entry)));
}

}  // namespace
