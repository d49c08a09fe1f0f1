// The weapon and armour screens and the item detail panel on the real widget
// framework, print layer and inventory: the bag is the save record's, items
// are base records of the resident pack, events go through the menu input
// queue, cues are read off the sound driver's queue, drawings are read back
// from the 2D ordering entry and hooks are answered by a scripted mod.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "../draw/packet_decode.h"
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
#include "item/item_actions.h"
#include "menu/equip_screen.h"
#include "menu/equip_select.h"
#include "menu/help_panel.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_screens.h"
#include "menu/save_state.h"
#include "menu/status_panels.h"
#include "menu/widget.h"
#include "save/save.h"

namespace equipselecttest {
namespace {

using menuscreen::Cues;
using menuscreen::List;
using menuscreen::Panel;
using menuscreen::Press;

constexpr int32_t kBagLimit = 12;
// Records in the test pack. The detail panel test uses a code beyond this number for an item that
// isn't in the table.
constexpr int32_t kItemRecords = 64;
// Taken off a sprite's palette value to get the small number that the tests compare.
constexpr int32_t kGlyphClutBase = savescreen::kPackGlyphClutBase;
constexpr int32_t kTextNothingEquipped = 57;
constexpr int32_t kTextEquipQuestion = 113;

// Base item codes of the fixture.
enum Code : int16_t {
    // Codes start at 1 and the record of a code is at index code - 1, so gun A is record 0. Code 0
    // is left for an empty bag slot, which is what a cleared bag holds.
    kGunA = 1,      // kind 1
    kGunB = 2,      // kind 3
    kMelee = 3,     // kind 8: a weapon without rounds
    kArmourA = 4,   // kind 9
    kArmourB = 5,   // kind 9
    kUsable = 6,    // kind 10
    kAmmo = 7,      // kind 19
    kRoomy = 8,     // kind 9 with two extra bag slots
};

// One item-name lookup with the dimmed flag as it stood at that moment. This is how a test sees
// whether a row was printed dimmed without decoding its letters.
struct Named {
    int32_t index;  // item-name table entry looked up
    int32_t dimmed;
    bool operator==(const Named&) const = default;
};

// SetUp lays the panels, fills the pack with base records and an empty bag, and routes the mod
// hooks to Answer. A test puts item codes in Bag, opens the screen with OpenScreen and drives it
// with Press, which returns the cues of that press. Results are read from the widget nodes, the
// save record, the vectors filled by Answer and, through Read, the packets.
class EquipSelect : public ::testing::Test {
protected:
    void SetUp() override {
        menuscreen::LayPanels({8, 8, 1, 6, 6, 120, 16, kMenuLayoutPassUp | kMenuLayoutPassDown});
        MenuInput_InitQueue();
        // The pack has to be in place and valid before the Base calls below, because they write
        // into its item records.
        savescreen::PutTextPack(savescreen::kLastMessage + 1, 99, kItemRecords);
        ASSERT_EQ(ResidentPack_Validate(), 0);
        Base(kGunA, 1, 100, 20, 3);
        Base(kGunB, 3, 150, 10, 5);
        Base(kMelee, 8, 90, 0, 0);
        Base(kArmourA, 9, 40, 5, 2);
        Base(kArmourB, 9, 60, 0, 1);
        Base(kUsable, 10, 0, 0, 0);
        Base(kAmmo, 19, 0, 0, 0);
        Base(kRoomy, 9, 30, 0, 1);
        // Must follow the Base call, which wrote code 1 into this place.
        Item_LookupBaseData(kRoomy - 1)->tailData[0] = 9;  // two extra bag slots
        InstallBag();
        // Marked rows show dimmed: start with none whatever ran before.
        Inv_ClearSelectionBitset();
        world_.Listen(cues_);
        savedStateBlock_ = g_GameStateBlock.flags;
        // Screens start outside battle whatever an earlier test left behind; the whole flag word
        // is put back in TearDown.
        g_GameStateBlock.flags &= ~GSB_BATTLE;
        g_MenuCommandResult = 0;
        g_BattleCmdStackTop = 0;
        g_MenuEquipMode = 0;
        g_MenuLayoutLocked = 0;
        g_MenuItemUseMode = 0;
        g_MenuItemDiscardMode = 0;
        g_MenuItemRenameMode = 0;
        g_MenuInputPollingPaused = 0;
        g_MenuInputPausePending = 0;
        Menu_SetBattleEquipMode(0);
        // Hooks that the scripted mod doesn't deal with itself end up in Answer. The lambda holds
        // this fixture, and mods_ is a member of it, so neither outlives the other.
        mods_.other = [this](int32_t hook, void* payload) { return Answer(hook, payload); };
        // Last, so that nothing built during the set-up is counted as a test's drawing.
        draw_.Reset();
    }
    void TearDown() override {
        g_GameStateBlock.flags = savedStateBlock_;
        Menu_SetBattleEquipMode(0);
        g_BattleCmdStackTop = 0;
        g_MenuCommandResult = 0;
        g_MenuInputPollingPaused = 0;
        g_MenuInputPausePending = 0;
        g_InvBonusSlotCount = 0;
        // Tests may point these at a record on their own stack, as the modification row test does,
        // so they must not survive the test.
        g_MenuActionItemData = nullptr;
        g_MenuSelectedItemData = nullptr;
        g_MenuConfirmCallback = nullptr;
        Inv_ResetActiveList();
    }

    // Writes a whole fresh record, so nothing of an earlier test's changes stays in it. The tail
    // gets the codes 1, 2, 3 and so on: a tail of 3 becomes {1, 2, 3}. A failed ASSERT in here
    // leaves only this helper, not the test that called it.
    static void Base(int16_t code, int32_t kind, int32_t s0, int32_t bonus0, int32_t tail) {
        ItemDataRecord* r = Item_LookupBaseData(code - 1);
        ASSERT_NE(r, nullptr);
        *r = ItemDataRecord{};
        r->iconId = static_cast<uint8_t>(code + 1);
        r->itemId = static_cast<uint8_t>(code);
        r->kind = static_cast<uint8_t>(kind);
        r->flags = 0x03;
        r->baseStats[0] = static_cast<uint8_t>(s0);
        r->bonusStats[0] = static_cast<int16_t>(bonus0);
        r->tailCount = static_cast<uint8_t>(tail);
        // The loop stops at 11 codes, the length of the tail, even if the count is larger.
        for (int32_t i = 0; i < tail && i < 11; ++i) r->tailData[i] = static_cast<uint8_t>(i + 1);
    }
    static void InstallBag() {
        // Clears the whole player record, so every bag slot is empty. It also makes both equipped
        // slots 0, which would mean bag slot 0, so they need the -1 below to say that nothing is
        // equipped.
        std::memset(&g_SaveRuntimeState.player, 0, sizeof g_SaveRuntimeState.player);
        IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
        ilka.inventory_slot_count = kBagLimit;
        ilka.equipped_weapon_slot = -1;
        ilka.equipped_armor_slot = -1;
        ilka.current_hp = ilka.max_hp = 100;
        g_InvBonusSlotCount = 0;
        // The candidate list holds slot numbers of the old bag and has to go along with it.
        Inv_ResetActiveList();
    }
    // Points into the live save record: writing an element puts an item straight into the bag,
    // without the inventory code's own steps.
    static int16_t* Bag() { return g_SaveRuntimeState.player.ilka.inventory_items; }
    static IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }

    // Watches the hooks and leaves the game's work alone by returning 0. The one exception is an
    // equipment effect listed in drawnByMod_, where 1 says that the mod has drawn it and the game
    // must not.
    int Answer(int32_t hook, void* payload) {
        switch (hook) {
        case VN_HOOK_TEXT_LOOKUP: {
            auto* p = static_cast<VnHookTextLookup*>(payload);
            // Table 4 holds the system texts and table 8 the item names; lookups in other tables
            // aren't recorded.
            if (p->table == 4) systemTexts_.push_back(static_cast<int32_t>(p->index));
            if (p->table == 8) names_.push_back({static_cast<int32_t>(p->index), g_DrawTextDimmed});
            return 0;
        }
        case VN_HOOK_EQUIP_EFFECT: {
            const auto* p = static_cast<const VnHookEquipEffect*>(payload);
            // Stored as a copy, since the payload belongs to the caller of the hook.
            effects_.push_back(*p);
            return std::find(drawnByMod_.begin(), drawnByMod_.end(), p->effect) != drawnByMod_.end() ? 1 : 0;
        }
        default: return 0;
        }
    }

    // The top list, then the equipment screen as the top menu's weapon or
    // armour action opens it; the cues of the opening.
    std::vector<int32_t> OpenScreen(bool weapons) {
        // Empties the node pool first, so a test can open the screen again and again without
        // closing it.
        MenuWidget_InitPool();
        MenuWidgetNode* top = MenuWidget_CreateSimpleNode(kMenuTopPanel, nullptr, nullptr, 0);
        MenuWidgetNode* list = MenuWidget_CreateNode(kMenuTopPanel, top, top);
        MenuWidget_SetCurrentNode(list);
        // Chooses between weapons and armour, and has to be set before the two create calls that
        // read it.
        g_InvItemUsableFlag = weapons ? 1 : 0;
        // Cleared after the top list is made, so the returned cues belong to the opening alone.
        Cues().clear();
        Menu_CreateInventoryListView(list);
        Menu_CreateEquipItemSelectionView(list);
        Menu_StepSkillList(List(kMenuEquippedPanel), 0);
        return Cues();
    }
    // Confirm on the equipped row, which puts the cursor in the candidates;
    // then onto candidate row `row`.
    void IntoCandidates(int32_t row) {
        // These checks leave only the helper when they fail, so the calling test goes on and
        // usually fails again at its next step.
        ASSERT_EQ(g_MenuWidgetCurrentNode, List(kMenuEquippedPanel));
        ASSERT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
        ASSERT_EQ(g_MenuWidgetCurrentNode, List(kMenuCandidatePanel));
        // Sets the row directly instead of pressing down, so no move cue sounds and no movement
        // event runs.
        g_MenuWidgetCurrentNode->cursor_y = row;
    }

    // Sprites and coloured letters one drawing left.
    struct Drawn {
        std::vector<int> sprites;
        std::vector<std::pair<int, uint32_t>> quads;  // (y, colour) of every letter
    };
    Drawn Read() const {
        Drawn d;
        for (const packets::Packet& p : packets::Built(draw_.entry)) {
            // A sprite is recognised by its palette: less the base it gives numbers such as 39 or
            // 124, which the tests expect.
            if (p.kind == packets::Kind::kSprite) d.sprites.push_back(p.clut - kGlyphClutBase);
            if (p.kind == packets::Kind::kTexQuad) d.quads.push_back({p.y[0], p.colour});
        }
        return d;
    }

    fakes::ModsScript mods_;
    CueTable cues_;
    savescreen::DrawArena draw_;
    // These records grow through the whole test and draw_.Reset doesn't touch them, so a test
    // clears the one it reads just before the step it checks.
    std::vector<int32_t> systemTexts_;
    std::vector<Named> names_;
    std::vector<VnHookEquipEffect> effects_;
    std::vector<int32_t> drawnByMod_;

private:
    uint32_t savedStateBlock_ = 0;
    // Declared after cues_, which it was told to listen with, so it is destroyed first.
    menuscreen::MenuWorld world_;
};

// ---- Opening ----

TEST_F(EquipSelect, CandidatesFollowTheKindMaskAndNoneGivesTheErrorCue) {
    // storageScreen goes into g_MenuEquipMode for the opening. cue is the single cue expected from
    // it.
    struct Case {
        const char* what;
        bool weapons;
        std::vector<int16_t> bag;
        std::vector<int16_t> candidates;  // bag slots, in bag order
        int32_t storageScreen;
        int32_t cue;
    };
    // Slots are given instead of codes, so the order and the skipped slots both show: in the first
    // bag guns and melee weapon sit in slots 1, 3 and 5, while armour, ammunition and usable items
    // are passed over. An empty result refuses the screen with the error cue, except on a storage
    // screen, which opens with no rows.
    const Case cases[] = {
        {"weapons of kinds 1 to 8", true, {kUsable, kGunA, kArmourA, kMelee, kAmmo, kGunB}, {1, 3, 5}, 0, kMenuCueConfirm},
        {"armour only", false, {kUsable, kGunA, kArmourA, kMelee, kArmourB}, {2, 4}, 0, kMenuCueConfirm},
        {"no weapon in the bag", true, {kUsable, kArmourA, kAmmo}, {}, 0, kMenuCueError},
        {"no armour in the bag", false, {kGunA, kUsable}, {}, 0, kMenuCueError},
        {"no weapon on a storage screen", true, {kUsable}, {}, 1, kMenuCueConfirm},
    };
    for (const Case& c : cases) {
        // A new bag for each case, or items of a longer earlier bag would remain in the later
        // slots.
        InstallBag();
        for (size_t i = 0; i < c.bag.size(); ++i) Bag()[i] = c.bag[i];
        g_MenuEquipMode = c.storageScreen;
        EXPECT_EQ(OpenScreen(c.weapons), std::vector<int32_t>{c.cue}) << c.what;
        g_MenuEquipMode = 0;
        MenuWidgetNode* list = List(kMenuCandidatePanel);
        EXPECT_EQ(list != nullptr, c.cue == kMenuCueConfirm) << c.what;
        std::vector<int16_t> got;
        // The packed list holds bag slot numbers, not item codes.
        for (int32_t i = 0; i < Inv_GetPackedListCount(); ++i) got.push_back(static_cast<int16_t>(Inv_GetPackedListItem(i)));
        EXPECT_EQ(got, c.candidates) << c.what;
        // On a refusal there is no candidate list to look at, and the remaining checks would use a
        // null node.
        if (list == nullptr) continue;
        EXPECT_EQ(list->y_limit, static_cast<int32_t>(c.candidates.size())) << c.what;
        EXPECT_EQ(list->cursor_x, -1) << "no cursor until the player moves in: " << c.what;
        // Measured against the panel's descriptor, so the check is for the shift alone: 20 pixels
        // down on a storage screen, none otherwise.
        EXPECT_EQ(Panel(kMenuCandidatePanel)->y - MenuWidget_LookupSimpleDescriptor(kMenuCandidatePanel)->y,
                  c.storageScreen != 0 ? 20 : 0)
            << c.what;
    }
}

// An equipped gun is a candidate too, shown dimmed with the highlight box.
TEST_F(EquipSelect, TheEquippedGunIsACandidateShownDimmed) {
    // Slot 1 between the guns stays empty, and the expected lookups show that it gets no row.
    Bag()[0] = kGunA;
    Bag()[2] = kGunB;
    Ilka().equipped_weapon_slot = 0;
    OpenScreen(true);
    MenuWidgetNode* list = List(kMenuCandidatePanel);
    ASSERT_NE(list, nullptr);
    // Opening the screen may have looked names up already; only the list's own drawing is to
    // count.
    names_.clear();
    draw_.Reset();
    list->draw(list);
    EXPECT_EQ(names_, (std::vector<Named>{{kGunA - 1, 1}, {kGunB - 1, 0}}));
}

TEST_F(EquipSelect, CursorMemorySlotsOfTheArmourFlavour) {
    // One item of each sort, so both openings have a candidate. Without one the candidate list
    // would be null and the checks below couldn't read it.
    Bag()[0] = kArmourA;
    Bag()[1] = kGunA;
    for (const bool weapons : {true, false}) {
        OpenScreen(weapons);
        // The two flavours use separate cursor memory slots in all three lists, so a cursor
        // remembered on the weapon screen can't turn up on the armour screen.
        EXPECT_EQ(List(kMenuEquippedPanel)->aux_index, weapons ? 5 : 18);
        EXPECT_EQ(List(kMenuCandidatePanel)->aux_index, weapons ? 7 : 19);
        EXPECT_EQ(List(kMenuEquipModsPanel)->aux_index, weapons ? 6 : 20);
    }
}

// With no armour on, the equipped row reads text 57, the modification panel
// hides and a cursor in it comes up to the equipped row.
TEST_F(EquipSelect, NothingEquippedPrintsText57AndHidesTheModifications) {
    // An armour in the bag lets the screen open, while the equipped slot stays at -1.
    Bag()[3] = kArmourA;
    OpenScreen(false);
    MenuWidgetNode* list5 = List(kMenuEquippedPanel);
    MenuWidgetNode* list6 = List(kMenuEquipModsPanel);
    // Puts the cursor into the modification list by hand, a place the player couldn't stay in once
    // the panel hides.
    list5->cursor_x = -1;
    list6->cursor_x = 0;
    MenuWidget_SetCurrentNode(list6);
    systemTexts_.clear();
    draw_.Reset();
    // Drawing the equipped row does more than print: it also hides the modification panel and
    // brings the cursor back up, which the checks below rely on.
    list5->draw(list5);
    EXPECT_NE(std::find(systemTexts_.begin(), systemTexts_.end(), kTextNothingEquipped), systemTexts_.end());
    EXPECT_EQ(Panel(kMenuEquipModsPanel)->cursor_y, 1) << "hidden";
    EXPECT_EQ(list6->cursor_x, -1);
    EXPECT_EQ(g_MenuWidgetCurrentNode, list5);

    // Down on the equipped row does not enter the hidden panel.
    Press(kMenuPadDown);
    EXPECT_EQ(list6->cursor_x, -1);
    EXPECT_EQ(g_MenuWidgetCurrentNode, list5);

    // Equipped, the panel shows and down enters it.
    Ilka().equipped_armor_slot = 3;
    // Drawn again before the press, because it is this draw that notices the equipped armour and
    // shows the panel. Without it, down would still find the panel hidden.
    list5->draw(list5);
    EXPECT_EQ(Panel(kMenuEquipModsPanel)->cursor_y, 0);
    EXPECT_EQ(Press(kMenuPadDown), std::vector<int32_t>{kMenuCueMove});
    EXPECT_EQ(g_MenuWidgetCurrentNode, list6);
    EXPECT_EQ(list5->cursor_x, -1);
}

// ---- Stats and comparison ----

uint32_t CompareColour(int32_t mine, int32_t theirs) {
    // The first colour is for a candidate that is higher than what is worn, the second for one
    // that is lower, and grey for equal totals.
    if (mine < theirs) return 0x408080;
    if (mine > theirs) return 0x404080;
    return 0x808080;
}

TEST_F(EquipSelect, ComparisonColoursOverRandomTotals) {
    // A fixed seed, so a failing round number names the same records on every run.
    std::mt19937 rng(90);
    // Base and bonus together run from -300 to 1254, so the rounds meet negative totals as well as
    // the upper limit of 999.
    std::uniform_int_distribution<int> base(0, 255), bonus(-300, 999), coin(0, 3);
    g_InvItemUsableFlag = 1;
    for (int n = 0; n < 300; ++n) {
        ItemDataRecord item{}, candidate{};
        item.kind = candidate.kind = 1;
        for (int s = 0; s < 3; ++s) {
            item.baseStats[s] = static_cast<uint8_t>(base(rng));
            item.bonusStats[s] = static_cast<int16_t>(bonus(rng));
            // Equal totals often enough to see the grey.
            candidate.baseStats[s] = coin(rng) == 0 ? item.baseStats[s] : static_cast<uint8_t>(base(rng));
            candidate.bonusStats[s] = coin(rng) == 0 ? item.bonusStats[s] : static_cast<int16_t>(bonus(rng));
        }
        // Three rounds in four compare with an equipped item, the rest with nothing.
        const bool equipped = coin(rng) != 0;
        draw_.Reset();
        Draw_SetCursor(0, 0);
        Menu_StepItemGridScroll(equipped ? &item : nullptr, &candidate);
        const Drawn d = Read();
        for (int s = 0; s < 3; ++s) {
            // Nothing equipped counts as 0 for each stat, so a candidate with a negative total is
            // drawn as lower even then. Totals are cut at the top only: 200 + 900 gives 999, while
            // 10 - 50 stays at -40.
            const int32_t mine = equipped ? std::min(item.baseStats[s] + item.bonusStats[s], 999) : 0;
            const int32_t theirs = std::min(candidate.baseStats[s] + candidate.bonusStats[s], 999);
            EXPECT_EQ(Menu_EquipStatTotal(&candidate, s), theirs);
            // Rows are 14 pixels apart, starting at 28, 42 and 56, or at 23, 37 and 51 with
            // nothing equipped. A letter belongs to the stat whose 14-pixel band holds its y.
            const int y = 28 + 14 * s - (equipped ? 0 : 5);
            std::vector<uint32_t> colours;
            for (const auto& [qy, colour] : d.quads)
                if (qy >= y && qy < y + 14) colours.push_back(colour);
            // Without a letter in the band the loop below would check nothing and pass.
            ASSERT_FALSE(colours.empty()) << n << " stat " << s;
            for (uint32_t c : colours) EXPECT_EQ(c, CompareColour(mine, theirs)) << n << " stat " << s;
        }
        // The stat icons show with nothing equipped (5 pixels higher).
        EXPECT_EQ(std::count(d.sprites.begin(), d.sprites.end(), 124), equipped ? 0 : 1) << n;
        EXPECT_EQ(g_DrawPrimColor, 0x808080u) << "the colour is put back";
    }
}

// ---- Modification rows ----

TEST_F(EquipSelect, ModificationRowsDrawTheirSpriteUnlessAModDrewIt) {
    // row is the tail place to draw, and asked lists the hook calls expected, each with the effect
    // number and whether it is armour.
    struct Case {
        const char* what;
        int32_t kind, count, row;
        uint8_t code;
        std::vector<int32_t> drawnByMod;
        std::vector<int> sprites;
        std::vector<VnHookEquipEffect> asked;
    };
    // A weapon's sprite is 34 plus the code and an armour's 54 plus the code: 5 gives 39 or 59.
    // Level bits are taken off first, so 0x47 draws and asks as 7, and 0x20 is left with 0 and
    // draws nothing. A row at or past the count shows sprite 70 and no mod is asked.
    const Case cases[] = {
        {"weapon code 5", 1, 3, 0, 5, {}, {39}, {{5, 0}}},
        {"armour code 5", 9, 3, 0, 5, {}, {59}, {{5, 1}}},
        {"levelled code keeps its low bits", 1, 3, 1, 0x47, {}, {41}, {{7, 0}}},
        {"a mod draws it", 9, 3, 2, 12, {12}, {}, {{12, 1}}},
        {"a mod draws another", 1, 3, 2, 12, {13}, {46}, {{12, 0}}},
        {"empty code", 1, 3, 0, 0x20, {}, {}, {}},
        {"past the count", 1, 2, 2, 5, {}, {70}, {}},
    };
    for (const Case& c : cases) {
        ItemDataRecord record{};
        record.kind = static_cast<uint8_t>(c.kind);
        record.tailCount = static_cast<uint8_t>(c.count);
        record.tailData[c.row] = c.code;
        // Points at this turn's local record, so it is set anew each time round and cleared in
        // TearDown.
        g_MenuActionItemData = &record;
        drawnByMod_ = c.drawnByMod;
        effects_.clear();
        draw_.Reset();
        Menu_DrawActionCodeItem(c.row);
        EXPECT_EQ(Read().sprites, c.sprites) << c.what;
        // The sizes must agree first, because the loop below uses one index for both vectors.
        ASSERT_EQ(effects_.size(), c.asked.size()) << c.what;
        for (size_t i = 0; i < effects_.size(); ++i) {
            EXPECT_EQ(effects_[i].effect, c.asked[i].effect) << c.what;
            EXPECT_EQ(effects_[i].armor, c.asked[i].armor) << c.what;
        }
    }
}

// A save or a mod may claim more modifications than the tail's 11 codes: the
// list shows at most 11 rows and never reads past the tail.
TEST_F(EquipSelect, ModificationRowCountStaysWithinTheTail) {
    for (const auto& [claimed, shown] : std::vector<std::pair<int, int>>{{0, 0}, {4, 4}, {11, 11}, {12, 11}, {255, 11}}) {
        ItemDataRecord* gun = Item_LookupBaseData(kGunA - 1);
        // Changed in the base record before the screen opens. The next SetUp writes the record
        // anew, so the claim doesn't reach other tests.
        gun->tailCount = static_cast<uint8_t>(claimed);
        InstallBag();
        Bag()[0] = kGunA;
        Ilka().equipped_weapon_slot = 0;
        OpenScreen(true);
        // The equipped panel has to be drawn before the modification list, since its drawing
        // selects the record whose rows that list shows.
        MenuWidgetNode* panel5 = Panel(kMenuEquippedPanel);
        panel5->draw(panel5);  // selection 0 = the equipped gun
        MenuWidgetNode* list6 = List(kMenuEquipModsPanel);
        draw_.Reset();
        // The row count is taken over during this draw, so y_limit can be checked only afterwards.
        list6->draw(list6);
        EXPECT_EQ(list6->y_limit, shown) << claimed;
        EXPECT_EQ(Menu_ModificationRowCount(gun), shown) << claimed;
    }
}

// ---- Equipping ----

TEST_F(EquipSelect, FieldEquipOfAGunPushesTheOldOneAndPausesInput) {
    // The bag slots are 0 and 4 but the candidate rows 0 and 1, so a mix-up of row and slot would
    // show in the equipped slot.
    Bag()[0] = kGunA;
    Bag()[4] = kGunB;
    Ilka().equipped_weapon_slot = 0;
    OpenScreen(true);
    IntoCandidates(0);  // the equipped gun
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueError});
    EXPECT_EQ(Ilka().equipped_weapon_slot, 0);
    EXPECT_EQ(g_BattleCmdStackTop, 0);

    // The refusal left the cursor in the candidates, so it only has to move to gun B's row.
    g_MenuWidgetCurrentNode->cursor_y = 1;
    EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
    EXPECT_EQ(Ilka().equipped_weapon_slot, 4);
    ASSERT_EQ(g_BattleCmdStackTop, 1);
    EXPECT_EQ(g_BattleCmdStack[0].opcode, 2);
    // The pushed command carries the gun that was taken off, not the new one.
    EXPECT_EQ(BattleCmd_GetEquipRecord(g_BattleCmdStack[0]), Item_LookupBaseData(kGunA - 1));
    EXPECT_EQ(List(kMenuCandidatePanel)->cursor_x, -1);
    EXPECT_EQ(Panel(kMenuCandidateModsPanel), nullptr);
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuEquippedPanel));
    // Still two rows: equipping changes only the equipped slot, and the old gun remains in the
    // bag.
    EXPECT_EQ(List(kMenuCandidatePanel)->y_limit, 2);
    // Both flags are raised by the equip itself; SetUp had cleared them.
    EXPECT_NE(g_MenuInputPollingPaused, 0);
    EXPECT_NE(g_MenuInputPausePending, 0);
}

TEST_F(EquipSelect, BattleEquipAsksFirstAndNoKeepsTheEquipment) {
    Bag()[0] = kGunA;
    Bag()[4] = kGunB;
    Ilka().equipped_weapon_slot = 0;
    Menu_SetBattleEquipMode(1);
    // No comes first, since it leaves slot 0 equipped and the second round can start from the same
    // state.
    for (const bool yes : {false, true}) {
        OpenScreen(true);
        IntoCandidates(1);
        systemTexts_.clear();
        EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm});
        ASSERT_NE(Panel(kMenuLabelDialogPanel), nullptr);
        EXPECT_EQ(Ilka().equipped_weapon_slot, 0) << "nothing changes before the answer";
        // The label: system text 113, then the candidate's name.
        uint8_t want[kMenuItemLabelBytes];
        // used counts the bytes before the end mark. The label starts as an empty text, just 0xFF,
        // and each append moves used on. Comparing used + 1 bytes takes in the end mark, so a
        // label that ran on too long would fail.
        int32_t used = 0;
        want[0] = 0xFF;
        Menu_AppendTextBounded(want, sizeof want, &used, Text_LookupTable4(kTextEquipQuestion));
        Menu_AppendTextBounded(want, sizeof want, &used, Text_LookupTable8(kGunB - 1));
        EXPECT_EQ(std::memcmp(g_MenuItemLabelBuffer[0], want, used + 1), 0);
        // The two answers lie side by side: column 0 is yes and column 1 is no.
        List(kMenuLabelDialogPanel)->cursor_x = yes ? 0 : 1;
        Press(kMenuPadConfirm);
        EXPECT_EQ(Ilka().equipped_weapon_slot, yes ? 4 : 0) << yes;
        EXPECT_EQ(g_BattleCmdStackTop, yes ? 1 : 0) << yes;
    }
}

// An armour whose bag slots the bag needs cannot come off: notification 29
// and the old armour stays; another one is equipped.
TEST_F(EquipSelect, ArmourThatWouldLoseBagItemsShowsNotification29) {
    for (const bool full : {true, false}) {
        InstallBag();
        // Set after InstallBag, which clears it. It stands for the two extra slots that the roomy
        // armour in slot 1 gives while it is worn.
        g_InvBonusSlotCount = 2;
        // Full means 12 + 2 = 14 items, two more than fit once the roomy armour is off. The other
        // round has 11, which fit in 12 slots without it.
        const int32_t filled = full ? kBagLimit + 2 : kBagLimit - 1;
        for (int32_t i = 0; i < filled; ++i) Bag()[i] = kUsable;
        // The two armours replace usable items, so the number of filled slots stays the same. They
        // are the only candidates: the roomy one in row 0 and armour B in row 1.
        Bag()[1] = kRoomy;
        Bag()[5] = kArmourB;
        Ilka().equipped_armor_slot = 1;
        OpenScreen(false);
        IntoCandidates(1);  // armour B
        Press(kMenuPadConfirm);
        // Stays empty when the bag fits, so that round also checks that no dialog opens.
        std::vector<savescreen::ShownDialog> expected;
        if (full) expected.push_back({savescreen::kNotification, 29, 0, 40});
        EXPECT_EQ(savescreen::OpenDialogs(), expected) << full;
        EXPECT_EQ(Ilka().equipped_armor_slot, full ? 1 : 5) << full;
        EXPECT_EQ(List(kMenuCandidatePanel)->cursor_x, full ? 0 : -1) << "the cursor stays on a refusal";
    }
}

TEST_F(EquipSelect, CancelInTheCandidatesReturnsToTheEquippedRowAndAgainClosesTheScreen) {
    Bag()[0] = kGunA;
    Bag()[1] = kGunB;
    Ilka().equipped_weapon_slot = 0;
    OpenScreen(true);
    IntoCandidates(0);
    // Moving into the candidates opened this panel, and the first cancel below has to close it
    // again.
    ASSERT_NE(Panel(kMenuCandidateModsPanel), nullptr);
    EXPECT_EQ(Press(kMenuPadUp), std::vector<int32_t>{}) << "up at the top row is kept";
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuCandidatePanel));
    // Cancel goes back one level at a time: first from the candidates to the equipped row with the
    // screen still open, then out of the screen to the top list.
    EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kMenuCueCancel});
    EXPECT_EQ(Panel(kMenuCandidateModsPanel), nullptr);
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuEquippedPanel));
    EXPECT_EQ(Press(kMenuPadCancel), std::vector<int32_t>{kMenuCueCancel});
    for (int32_t id : {kMenuEquippedPanel, kMenuEquipModsPanel, kMenuCandidatePanel}) EXPECT_EQ(Panel(id), nullptr) << id;
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuTopPanel));
    EXPECT_NE(Panel(kMenuStatusPanel), nullptr) << "the status panels come back";
}

// ---- Item detail panel ----

TEST_F(EquipSelect, DetailPanelShowsByKindAndCodesWithoutARecordOpenNothing) {
    struct Case {
        const char* what;
        int32_t code;
        std::vector<int32_t> panels;  // open afterwards
    };
    // Usable items get the detail panel; guns and armours get the two equipment panels instead,
    // and both sorts add the help panel. The last four codes have no record and must leave no
    // panel open.
    const Case cases[] = {
        {"usable item", kUsable, {kMenuItemDetailPanel, kMenuHelpPanel}},
        {"gun", kGunB, {kMenuEquippedPanel, kMenuEquipModsPanel, kMenuHelpPanel}},
        {"armour", kArmourA, {kMenuEquippedPanel, kMenuEquipModsPanel, kMenuHelpPanel}},
        {"code 0", 0, {}},
        {"past the item table", kItemRecords + 20, {}},
        {"an equipment record never made", kItemCodeInstanceFirst + 7, {}},
        {"no item at all", 4000, {}},
    };
    for (const Case& c : cases) {
        MenuWidget_InitPool();
        // Cleared so that the null check for codes without a record tests this call and not a
        // leftover.
        g_MenuSelectedItemData = nullptr;
        Menu_CreateItemUsePanel(c.code);
        std::vector<int32_t> open;
        for (int32_t id : {kMenuEquippedPanel, kMenuEquipModsPanel, kMenuHelpPanel, kMenuItemDetailPanel})
            if (Panel(id) != nullptr) open.push_back(id);
        // Only the set of open panels matters, so both sides are sorted: one is in the order of
        // the loop above, the other in that of the table.
        std::sort(open.begin(), open.end());
        std::vector<int32_t> want = c.panels;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(open, want) << c.what;
        if (want.empty()) {
            EXPECT_EQ(g_MenuSelectedItemData, nullptr) << c.what;
            // With no panel open there is nothing to draw or to confirm.
            continue;
        }
        // Drawing every panel reads the record's description and rows.
        draw_.Reset();
        MenuWidget_UpdateAndDraw();
        // Only guns and armours have this panel, so the usable item skips the block.
        if (MenuWidgetNode* stats = Panel(kMenuEquippedPanel)) {
            EXPECT_EQ(stats->grid_width, 128) << c.what;
            EXPECT_EQ(stats->x, 20 + 68) << c.what;
            EXPECT_EQ(stats->y, 30 + 20) << c.what;
            EXPECT_EQ(List(kMenuEquipModsPanel)->y_limit, Menu_ModificationRowCount(g_MenuSelectedItemData)) << c.what;
        }
        // Confirm closes the menus with -1.
        g_MenuCommandResult = 0;
        EXPECT_EQ(Press(kMenuPadConfirm), std::vector<int32_t>{kMenuCueConfirm}) << c.what;
        EXPECT_EQ(g_MenuCommandResult, -1) << c.what;
        EXPECT_EQ(MenuWidget_HasActiveNodes(), 0) << c.what;
    }
}

}  // namespace
}  // namespace equipselecttest
