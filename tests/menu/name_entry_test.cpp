// The name entry screen on the real widget framework, name windows and
// inventory: where the cursor goes between the letter grid and the side menu
// (against an independent model of the rules, name_nav_model.py, for both
// name windows), typing and deleting, the default name, finishing, the way in
// from the field script, and a letter page a language pack has shortened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "battle/battle.h"
#include "boot/field/game_state.h"
#include "command_fixture.h"
#include "cue_table.h"
#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/window.h"
#include "fakes/menu_screen_fixture.h"
#include "fakes/mods_fake.h"
#include "fakes/save_screen_probe.h"
#include "host/vn_hooks.h"
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "menu/equip_screen.h"
#include "menu/help_panel.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/name_entry.h"
#include "menu/save_state.h"
#include "menu/widget.h"
#include "save/save.h"

namespace nameentrytest {
namespace {

using menuscreen::Cues;
using menuscreen::Driver;
using menuscreen::List;
using menuscreen::Panel;
using menuscreen::Press;

constexpr int32_t kTexts = 200;
constexpr int32_t kGridColumns = 6;
constexpr int32_t kGridRows = 8;
constexpr int32_t kWeapon = 3;  // bag slots of the fixture's equipment
constexpr int32_t kArmour = 4;
constexpr int32_t kOtherWeapon = 5;
constexpr uint8_t kEnd = 0xFF;

using Bytes = std::vector<uint8_t>;

// The bytes of a game text up to its end mark.
Bytes TextOf(const uint8_t* t) {
    Bytes out;
    for (int32_t i = 0; t != nullptr && i < 32 && t[i] != kEnd; ++i) out.push_back(t[i]);
    return out;
}

class NameEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        menuscreen::LayPanels({8, 8, 1, 3, 3, 80, 16, 0xF});
        g_MenuWidgetGridDescriptors[kMenuNameGrid] = {8, 8, kGridColumns, kGridRows, kGridRows, 20, 16, 0xF};
        MenuInput_InitQueue();
        savescreen::PutTextPack(kTexts, 99, 112);
        ASSERT_EQ(ResidentPack_Validate(), 0);
        world_.Listen(cues_);
        std::memset(&g_SaveRuntimeState, 0, sizeof g_SaveRuntimeState);
        Save_InitMetadataState();
        g_MenuCommandResult = 0;
        g_MenuErrorSoundPending = 0;
        savedFlags_ = g_GameState.flags;
        savedWindow_ = g_SaveMetadataWindowIndex;
        g_GameState.flags = 0;
        Equip(kWeapon, 3, 41);
        Equip(kArmour, ITEM_KIND_ARMOR, 42);
        Equip(kOtherWeapon, 2, 43).flags = ITEM_FLAG_CUSTOM_NAME;
        Inv_ResetActiveList();
        Inv_SelectActiveList(0);
        mods_.other = [this](int32_t hook, void* payload) {
            if (hook != VN_HOOK_TEXT_LOOKUP) return 0;
            auto* p = static_cast<VnHookTextLookup*>(payload);
            const auto found = substitute_.find(static_cast<int32_t>(p->index));
            if (p->table != 4 || found == substitute_.end()) return 0;
            *p->text = found->second.data();
            return 1;
        };
    }
    void TearDown() override {
        // A pick test can end with the name entry open: its pick mode and
        // the rows the script's filter marked would dim later screens' rows.
        g_MenuItemRenameMode = 0;
        Inv_ClearSelectionBitset();
        Inv_ResetActiveList();
        g_GameState.flags = savedFlags_;
        g_SaveMetadataWindowIndex = savedWindow_;
        g_MenuCommandResult = 0;
        g_MenuErrorSoundPending = 0;
        g_MenuRenameTargetRecord = nullptr;
        g_InvPackedListCursor = 0;
        g_InvRebuildFilterMode = 0;
        g_InvRebuildMinFirstStat = 0;
    }

    static InventoryRuntime& Inv() { return g_SaveRuntimeState.player.runtime.inventory; }
    static ItemDataRecord& Equip(int32_t slot, int32_t kind, int32_t itemId) {
        ItemDataRecord& r = Inv().equipment[slot];
        r = {};
        r.iconId = static_cast<uint8_t>(121 + slot);
        r.itemId = static_cast<uint8_t>(itemId);
        r.kind = static_cast<uint8_t>(kind);
        Inv().slots[slot] = static_cast<int16_t>(kItemCodeInstanceFirst + slot);
        g_SaveRuntimeState.player.ilka.inventory_slot_count = 50;
        return r;
    }

    // Opens the screen for the player's name in window `w` (-1: the item of
    // bag slot `item`).
    void Open(int32_t w, int32_t item = -1) {
        MenuWidget_InitPool();
        g_SaveMetadataWindowIndex = w;
        Menu_OpenRenameScreen(item);
        ASSERT_NE(Panel(kMenuNameEntryPanel), nullptr);
        ASSERT_NE(List(kMenuNameGrid), nullptr);
    }
    static Bytes Name() { return TextOf(Save_GetMetadataCursor()); }
    // Puts `name` in the window being edited.
    static void SetName(const Bytes& name) {
        uint8_t* w = Save_GetMetadataCursor();
        std::memset(w, kEnd, kSaveNameWindow0Room);
        if (!name.empty()) std::memcpy(w, name.data(), name.size());
    }
    // Hands one event to the grid's handler, or the side menu's.
    static std::vector<int32_t> Grid(uint32_t events) {
        Driver() = {};
        g_OrkaMessageQueueCount = 0;
        Menu_StepNameEntry(Panel(kMenuNameGrid), events);
        return Cues();
    }
    static std::vector<int32_t> Side(uint32_t events) {
        Driver() = {};
        g_OrkaMessageQueueCount = 0;
        Menu_StepNameEntryAlt(Panel(kMenuNameEntryPanel), events);
        return Cues();
    }
    // The grid's cursor on `cell`, current.
    static void GridAt(int32_t cell) {
        MenuWidgetNode* grid = List(kMenuNameGrid);
        grid->cursor_x = cell % kGridColumns;
        grid->cursor_y = cell / kGridColumns;
        MenuWidget_SetCurrentNode(grid);
    }

    CueTable cues_;
    fakes::ModsScript mods_;
    std::map<int32_t, Bytes> substitute_;  // system texts a language pack replaces
    uint32_t savedFlags_ = 0;
    int32_t savedWindow_ = 0;
    menuscreen::MenuWorld world_;
};

const std::vector<int32_t> kNone{};
const std::vector<int32_t> kMove{kMenuCueMove};
const std::vector<int32_t> kConfirmCue{kMenuCueConfirm};
const std::vector<int32_t> kCancelCue{kMenuCueCancel};
const std::vector<int32_t> kErrorCue{kMenuCueError};

// ---- Navigation ----

std::string Cursor(const MenuWidgetNode* n) {
    return n == nullptr ? "none" : std::to_string(n->cursor_x) + "," + std::to_string(n->cursor_y);
}

// Every grid cell and every side-list row, for both name windows, against
// the model: the list that becomes current, every cursor and the cue.
TEST_F(NameEntryTest, NavigationMatchesTheModelForBothWindows) {
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/menu/name_nav_model.py", &model));
    const testcmd::Outcome o = testcmd::Run("/usr/bin/python3 " + testcmd::Quote(model) + " " +
                                            std::to_string(kGridColumns) + " " + std::to_string(kGridRows));
    ASSERT_TRUE(testcmd::Succeeded(o)) << o.output;
    const std::map<std::string, uint32_t> events{{"left", kMenuPadLeft},       {"right", kMenuPadRight},
                                                 {"up", kMenuPadUp},           {"down", kMenuPadDown},
                                                 {"start", kMenuPadStart},     {"confirm", kMenuEventConfirm}};
    std::istringstream lines(o.output);
    std::string line;
    int32_t seen = 0;
    int32_t windows[2] = {0, 0};
    while (std::getline(lines, line)) {
        const size_t bar = line.find(" | ");
        ASSERT_NE(bar, std::string::npos) << line;
        std::istringstream in(line.substr(0, bar));
        int32_t w, start, column, row, gridRow;
        std::string event;
        in >> w >> start >> column >> row >> gridRow >> event;
        ASSERT_EQ(events.count(event), 1u) << line;
        Open(w);
        MenuWidgetNode* grid = List(kMenuNameGrid);
        MenuWidgetNode* pages = List(kMenuNamePageList);
        MenuWidgetNode* edit = List(kMenuNameEditList);
        MenuWidgetNode* ok = List(kMenuNameOkList);
        ASSERT_EQ(pages == nullptr, w == 1) << line;
        if (pages != nullptr) {
            pages->cursor_x = 0;
            pages->cursor_y = 1;
        }
        edit->cursor_x = -1;
        ok->cursor_x = -1;
        std::vector<int32_t> cues;
        if (start == kMenuNameGrid) {
            grid->cursor_x = column;
            grid->cursor_y = row;
            MenuWidget_SetCurrentNode(grid);
            cues = Grid(events.at(event));
        } else {
            grid->cursor_x = -1;
            grid->cursor_y = gridRow;
            MenuWidgetNode* from = List(start);
            ASSERT_NE(from, nullptr) << line;
            from->cursor_x = 0;
            from->cursor_y = row;
            MenuWidget_SetCurrentNode(from);
            cues = Side(events.at(event));
        }
        ASSERT_NE(g_MenuWidgetCurrentNode, nullptr) << line;
        ASSERT_EQ(g_MenuWidgetCurrentNode->mode, kMenuWidgetModeList) << line;
        std::ostringstream got;
        got << "cur=" << g_MenuWidgetCurrentNode->selected_base << " grid=" << Cursor(grid)
            << " l23=" << Cursor(pages) << " l24=" << Cursor(edit) << " l25=" << Cursor(ok)
            << " cue=" << (cues.empty() ? std::string("-") : std::to_string(cues[0]));
        ASSERT_LE(cues.size(), 1u) << line;
        ASSERT_EQ(got.str(), line.substr(bar + 3)) << line;
        ++windows[w];
        ++seen;
    }
    // Both windows, every grid cell twice and every side row.
    EXPECT_GT(windows[0], 2 * kGridColumns * kGridRows);
    EXPECT_GT(windows[1], 2 * kGridColumns * kGridRows);
    EXPECT_EQ(g_MenuCommandResult, 0);
}

// The two layouts: window 1 has no page list and the other two lists rise
// into its place; OK starts without a cursor, the grid current at (0, 0).
TEST_F(NameEntryTest, OpensTheLayoutOfTheNameWindow) {
    Open(0);
    ASSERT_NE(List(kMenuNamePageList), nullptr);
    const int32_t editY = List(kMenuNameEditList)->y, okY = List(kMenuNameOkList)->y;
    EXPECT_EQ(List(kMenuNamePageList)->y_limit, 3);
    EXPECT_EQ(List(kMenuNameEditList)->y_limit, 2);
    EXPECT_EQ(List(kMenuNameOkList)->y_limit, 1);
    EXPECT_EQ(List(kMenuNameOkList)->cursor_x, -1);
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuNameGrid));
    EXPECT_EQ(Cursor(List(kMenuNameGrid)), "0,0");
    EXPECT_EQ(Panel(kMenuNameGrid)->update, Menu_StepNameEntry);
    EXPECT_EQ(Panel(kMenuNameEntryPanel)->update, Menu_StepNameEntryAlt);
    EXPECT_NE(Panel(kMenuNamePreviewPanel), nullptr);
    EXPECT_NE(g_GameState.flags & GS_PAUSE_BLOCKED, 0u);

    Open(1);
    EXPECT_EQ(List(kMenuNamePageList), nullptr);
    EXPECT_EQ(List(kMenuNameEditList)->y, editY - kMenuNameListsRise);
    EXPECT_EQ(List(kMenuNameOkList)->y, okY - kMenuNameListsRise);
    EXPECT_EQ(List(kMenuNameOkList)->cursor_x, -1);
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuNameGrid));
}

// ---- Typing ----

// The grid's letters come from the page the page list shows (115 + row), or
// text 117 without a page list; confirm types the cell's letter, one or two
// bytes, and cancel takes the last one back.
TEST_F(NameEntryTest, TypesTheCellsLetterFromThePageShown) {
    substitute_[115] = {20, 21, 22, 23, kEnd};
    substitute_[116] = {30, 251, 7, 32, kEnd};  // a two-byte letter in cell 1
    substitute_[117] = {40, 41, 42, kEnd};
    Open(0);
    SetName({});
    GridAt(2);
    EXPECT_EQ(Grid(kMenuEventConfirm), kConfirmCue);
    List(kMenuNamePageList)->cursor_y = 1;
    GridAt(1);
    EXPECT_EQ(Grid(kMenuEventConfirm), kConfirmCue);
    EXPECT_EQ(Name(), (Bytes{22, 251, 7}));
    EXPECT_EQ(Grid(kMenuPadCancel), kCancelCue);  // both bytes of the letter go
    EXPECT_EQ(Name(), Bytes{22});
    EXPECT_EQ(Grid(kMenuPadCancel), kCancelCue);
    EXPECT_EQ(Grid(kMenuPadCancel), kErrorCue);   // nothing left to take
    EXPECT_EQ(Name(), Bytes{});

    Open(1);
    SetName({});
    GridAt(0);
    EXPECT_EQ(Grid(kMenuEventConfirm), kConfirmCue);
    EXPECT_EQ(Name(), Bytes{40});
}

// A language pack whose letter page is shorter than the grid: the cells past
// its end are empty, so confirm there plays the error cue and types nothing.
// (The page is held in a buffer of exactly its size, so a read past its end
// mark stops the sanitized test.)
TEST_F(NameEntryTest, CellPastAShortenedPageTypesNothing) {
    substitute_[117] = {50, 51, 52, 53, 54, kEnd};  // five letters
    Open(1);
    SetName({60});
    GridAt(4);
    EXPECT_EQ(Grid(kMenuEventConfirm), kConfirmCue);
    EXPECT_EQ(Name(), (Bytes{60, 54}));
    for (int32_t cell : {5, 6, kGridColumns * kGridRows - 1}) {
        SCOPED_TRACE(cell);
        GridAt(cell);
        EXPECT_EQ(Grid(kMenuEventConfirm), kErrorCue);
        EXPECT_EQ(Name(), (Bytes{60, 54}));
    }
}

// A ninth letter takes the eighth's place.
TEST_F(NameEntryTest, NinthLetterReplacesTheEighth) {
    substitute_[117] = {11, 12, 13, 14, 15, 16, 17, 18, 19, kEnd};
    Open(1);
    SetName({});
    for (int32_t cell = 0; cell < 9; ++cell) {
        GridAt(cell);
        EXPECT_EQ(Grid(kMenuEventConfirm), kConfirmCue);
    }
    EXPECT_EQ(Name(), (Bytes{11, 12, 13, 14, 15, 16, 17, 19}));
    EXPECT_EQ(Save_GetMetadataRemainingChars(), 0);
}

// ---- Side menu ----

// Default name: the item's own name for a weapon or an armour, system text
// 30 for the player; delete takes a letter back.
TEST_F(NameEntryTest, DefaultNameAndDeleteRows) {
    struct Case {
        const char* what;
        int32_t item;     // bag slot, -1 the player
        Bytes expected;   // the default name
    };
    const Case cases[] = {
        {"player", -1, TextOf(Text_LookupTable4(kSaveDefaultNameText))},
        {"weapon", kWeapon, TextOf(Text_LookupTable8(41 - 1))},
        {"armour", kArmour, TextOf(Text_LookupTable8(42 - 1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.expected.empty());
        Open(1, c.item);
        EXPECT_EQ(Name(), c.expected);  // opened on the default name
        SetName({70, 71, 72});
        MenuWidgetNode* edit = List(kMenuNameEditList);
        edit->cursor_x = 0;
        edit->cursor_y = 1;
        MenuWidget_SetCurrentNode(edit);
        EXPECT_EQ(Side(kMenuEventConfirm), kConfirmCue);
        EXPECT_EQ(Name(), c.expected);
        edit->cursor_y = 0;
        SetName({70});
        EXPECT_EQ(Side(kMenuEventConfirm), kCancelCue);
        EXPECT_EQ(Side(kMenuEventConfirm), kErrorCue);
        EXPECT_EQ(Name(), Bytes{});
    }
    // The windows: the header's for the player, item-name windows 0 and 1.
    Open(1, kArmour);
    EXPECT_EQ(Save_GetMetadataCursor(), g_SaveRuntimeState.cursorMetadata[1].text);
    Open(1, kWeapon);
    EXPECT_EQ(Save_GetMetadataCursor(), g_SaveRuntimeState.cursorMetadata[0].text);
}

// Naming a weapon marks it as named and clears the mark of every other
// weapon; armour keeps its own.
TEST_F(NameEntryTest, NamingAWeaponUnmarksTheOtherWeapons) {
    Inv().equipment[kArmour].flags = ITEM_FLAG_CUSTOM_NAME;
    Open(1, kWeapon);
    EXPECT_EQ(g_MenuRenameTargetRecord, &Inv().equipment[kWeapon]);
    EXPECT_NE(Inv().equipment[kWeapon].flags & ITEM_FLAG_CUSTOM_NAME, 0);
    EXPECT_EQ(Inv().equipment[kOtherWeapon].flags & ITEM_FLAG_CUSTOM_NAME, 0);
    EXPECT_NE(Inv().equipment[kArmour].flags & ITEM_FLAG_CUSTOM_NAME, 0);
}

// Finishing on OK: refused (error cue, screen open) for an empty name or one
// of blanks only; otherwise the menus close with result -1, the player's
// name becomes the dialogue name, and pausing is allowed again.
TEST_F(NameEntryTest, FinishKeepsOnlyANameWithALetter) {
    struct Case {
        const char* what;
        int32_t item;
        Bytes name;
        bool kept;
    };
    const Case cases[] = {
        {"empty", -1, {}, false},
        {"one blank", -1, {kMenuNameBlank}, false},
        {"blanks only", -1, {kMenuNameBlank, kMenuNameBlank, kMenuNameBlank}, false},
        {"blank then a letter", -1, {kMenuNameBlank, 20}, true},
        {"a two-byte letter", -1, {252, kMenuNameBlank}, true},
        {"item, blanks only", kWeapon, {kMenuNameBlank}, false},
        {"item", kWeapon, {20, 21}, true},
    };
    for (const Case& c : cases) {
        for (bool byStart : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byStart ? " (start)" : " (confirm)"));
            g_MenuCommandResult = 0;
            g_GameState.flags = 0;
            std::memset(&g_TextboxNameGlyphs, 0, sizeof g_TextboxNameGlyphs);
            Open(1, c.item);
            SetName(c.name);
            MenuWidgetNode* ok = List(kMenuNameOkList);
            ok->cursor_x = 0;
            MenuWidget_SetCurrentNode(ok);
            const std::vector<int32_t> cue = Side(byStart ? kMenuPadStart : kMenuEventConfirm);
            EXPECT_EQ(cue, c.kept ? kConfirmCue : kErrorCue);
            EXPECT_EQ(g_MenuCommandResult, c.kept ? -1 : 0);
            EXPECT_EQ(Panel(kMenuNameEntryPanel) != nullptr, !c.kept);
            EXPECT_EQ((g_GameState.flags & GS_PAUSE_BLOCKED) != 0, !c.kept);
            const bool copied = c.kept && c.item < 0;
            EXPECT_EQ(g_TextboxNameGlyphs.length, copied ? static_cast<int32_t>(c.name.size()) : 0);
            if (copied) {
                EXPECT_EQ(0, std::memcmp(g_TextboxNameGlyphs.letters, c.name.data(), c.name.size()));
            }
        }
    }
}

// Through the menu input queue: the grid's own stepping moves inside it, a
// left press at its first column reaches the screen's handler, and start
// there goes to OK; a second start finishes.
TEST_F(NameEntryTest, ThePadReachesTheHandlersThroughTheFramework) {
    substitute_[117] = {20, 21, 22, 23, 24, 25, 26, 27, kEnd};
    Open(1);
    SetName({});
    EXPECT_EQ(Press(kMenuPadRight), kMove);
    EXPECT_EQ(Cursor(List(kMenuNameGrid)), "1,0");
    EXPECT_EQ(Press(kMenuPadConfirm), kConfirmCue);
    EXPECT_EQ(Press(kMenuPadDown), kMove);
    EXPECT_EQ(Press(kMenuPadConfirm), kConfirmCue);  // cell 7
    EXPECT_EQ(Name(), (Bytes{21, 27}));
    EXPECT_EQ(Press(kMenuPadLeft), kMove);
    EXPECT_EQ(Press(kMenuPadLeft), kMove);  // from column 0: the side menu
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuNameEditList));
    EXPECT_EQ(Cursor(List(kMenuNameEditList)), "0,1");
    EXPECT_EQ(Press(kMenuPadCancel), kNone);  // nothing on the side menu
    EXPECT_EQ(Press(kMenuPadRight), kMove);
    EXPECT_EQ(Press(kMenuPadStart), kNone);
    EXPECT_EQ(g_MenuWidgetCurrentNode, List(kMenuNameOkList));
    EXPECT_EQ(Press(kMenuPadStart), kConfirmCue);
    EXPECT_EQ(g_MenuCommandResult, -1);
}

// ---- Preview ----

// The player's preview: the portrait at (2, 2), the name at (60, 8), then a
// 9 x 4 bar for every letter still free, 11 pixels apart after the name; an
// item's row at (28, 12) with the bars 20 pixels after its name.
TEST_F(NameEntryTest, PreviewShowsABarForEveryFreeLetter) {
    savescreen::DrawArena arena;
    constexpr int32_t kX = 30, kY = 40;
    auto drawn = [&](auto draw) {
        arena.Reset();
        draw();
        return menuscreen::Signature(packets::Built(arena.entry));
    };
    struct Case {
        int32_t item;
        Bytes name;
        int32_t bars;
    };
    const Case cases[] = {
        {-1, {}, 8}, {-1, {20, 21, 22}, 5}, {-1, {20, 251, 3, 22}, 5}, {-1, {20, 21, 22, 23, 24, 25, 26, 27}, 0},
        {kWeapon, {20}, 7}, {kWeapon, {20, 21, 22, 23, 24, 25, 26, 27}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        Open(1, c.item);
        SetName(c.name);
        ASSERT_EQ(Save_GetMetadataRemainingChars(), c.bars);
        int32_t after = -1;
        const auto got = drawn([&] {
            Draw_SetCursor(kX, kY);
            Menu_DrawSaveMetadataPreview(Panel(kMenuNamePreviewPanel));
            after = g_TextCursorX;
        });
        const auto want = drawn([&] {
            const uint8_t* name = Save_GetMetadataCursor();
            int32_t barX = 0, barY = 0;
            if (c.item < 0) {
                Draw_SetCursor(kX + 2, kY + 2);
                Draw_AllocSprite(71);
                Draw_SetCursor(kX + 60, kY + 8);
                Draw_PrintRawText(name);
                barX = kX + 60 + Draw_MeasureTextWidth(name);
                barY = kY + 8;
            } else {
                Draw_SetCursor(kX + 28, kY + 12);
                Menu_CursorRenderData(&Inv().equipment[c.item]);
                barX = kX + 28 + Draw_MeasureTextWidth(name) + 20;
                barY = kY + 12;
            }
            for (int32_t i = 0; i < c.bars; ++i) {
                Draw_SetCursor(barX + 11 * i, barY);
                Draw_EmitWipeBarRect(9, 4, 0);
            }
        });
        EXPECT_FALSE(got.empty());
        EXPECT_EQ(got, want);
        EXPECT_EQ(after, kX);  // the cursor comes back
    }
}

// The side lists: each row's sprite 2 pixels up and left of its cell, dimmed
// unless its row is the list's cursor cell, and a dimmed separator for every
// row, 16 pixels apart, from the list's origin.
TEST_F(NameEntryTest, SideListRowsDimAllButTheCursorCell) {
    savescreen::DrawArena arena;
    constexpr int32_t kX = 50, kY = 60, kRowHeight = 16;  // the fixture's lists' rows
    using Sprite = std::tuple<int, int, int, uint32_t>;    // glyph, x, y, colour
    auto sprites = [&](auto draw) {
        arena.Reset();
        draw();
        std::vector<Sprite> out;
        for (const packets::Packet& p : packets::Built(arena.entry)) {
            if (p.kind == packets::Kind::kSprite) {
                out.emplace_back(p.clut - savescreen::kPackGlyphClutBase, p.x[0], p.y[0], p.colour);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    struct Case {
        int32_t list;
        void (*draw)(MenuWidgetNode*);
        int32_t firstSprite;
        int32_t rows;
        int32_t cursorX, cursorY;  // -1: no cursor
    };
    const Case cases[] = {
        {kMenuNamePageList, Menu_DrawMemCardSlot1List, 99, 3, 0, 2},
        {kMenuNameEditList, Menu_DrawMemCardSlot2List, 102, 2, 0, 1},
        {kMenuNameEditList, Menu_DrawMemCardSlot2List, 102, 2, -1, 0},
        {kMenuNameOkList, Menu_DrawMemCardSlot3List, 98, 1, 0, 0},
        {kMenuNameOkList, Menu_DrawMemCardSlot3List, 98, 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list * 10 + c.cursorX);
        Open(0);
        MenuWidgetNode* list = List(c.list);
        list->cursor_x = c.cursorX;
        list->cursor_y = c.cursorY;
        const auto got = sprites([&] {
            Draw_SetCursor(kX, kY);
            c.draw(list);
        });
        const auto want = sprites([&] {
            for (int32_t row = 0; row < c.rows; ++row) {
                Draw_SetCursor(kX, kY + row * kRowHeight);
                g_DrawTextDimmed = c.cursorX >= 0 && row == c.cursorY ? 0 : 1;
                Draw_AllocSprite(c.firstSprite + row);
                g_DrawTextDimmed = 1;
                Draw_AllocSprite(104);
            }
            g_DrawTextDimmed = 0;
        });
        EXPECT_EQ(got.size(), static_cast<size_t>(2 * c.rows));
        EXPECT_EQ(got, want);
    }
}

// ---- The way in ----

TEST_F(NameEntryTest, FieldScriptOpensThePlayersNameWithTheHelpPanel) {
    g_SaveMetadataWindowIndex = 1;
    MenuWidget_InitPool();
    Menu_OpenSaveLoadEntryPoint(0);
    ASSERT_NE(Panel(kMenuNameEntryPanel), nullptr);
    EXPECT_NE(Panel(kMenuHelpPanel), nullptr);
    EXPECT_EQ(g_MenuRenameTargetRecord, nullptr);
    EXPECT_EQ(Save_GetMetadataCursor(), Save_GetActiveMetadataBuffer());
    // A second call while the screen is open opens nothing more.
    MenuWidgetNode* root = Panel(kMenuNameEntryPanel);
    SetName({20});
    Menu_OpenSaveLoadEntryPoint(0);
    EXPECT_EQ(Panel(kMenuNameEntryPanel), root);
    EXPECT_EQ(Name(), Bytes{20});
    int32_t panels = 0;
    for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n != nullptr; n = n->next) {
        if (n->selected_base == kMenuNameEntryPanel && n->mode == kMenuWidgetModePanel) ++panels;
    }
    EXPECT_EQ(panels, 1);

    // An item's name with no list of items to name: the error, no screen.
    MenuWidget_InitPool();
    Inv_BuildFilteredPackedList(0);
    ASSERT_EQ(Inv_GetPackedListCursor(), 0);
    Menu_OpenSaveLoadEntryPoint(1);
    EXPECT_EQ(Panel(kMenuNameEntryPanel), nullptr);
    EXPECT_EQ(Panel(kMenuHelpPanel), nullptr);
    EXPECT_NE(g_MenuErrorSoundPending, 0);
}

// An item's name: the script built the list of weapons that may be named;
// the pick opens in naming mode, and its confirm opens the name entry for the
// item under the cursor.
TEST_F(NameEntryTest, FieldScriptNamesAnItemThroughThePick) {
    constexpr int32_t kPickPanel = 13;
    constexpr uint32_t kWeaponKinds = 0x1FE;
    Inv_SelectActiveList(0);
    Inv_BuildFilteredPackedList(kWeaponKinds);
    int32_t row = -1;
    for (int32_t i = 0; i < Inv_GetPackedListCount(); ++i) {
        if (Inv_GetPackedListItem(i) == kWeapon) row = i;
    }
    ASSERT_GE(row, 0);
    Inv_ClearSelectionBitset();
    Inv_SetSelectionBit(row);
    Inv_SetSelectionBit(kWeapon);
    g_InvPackedListCursor = 1;
    g_InvRebuildFilterMode = 1;
    MenuWidget_InitPool();
    Menu_OpenSaveLoadEntryPoint(1);
    ASSERT_NE(Panel(kPickPanel), nullptr);
    EXPECT_NE(Panel(kMenuHelpPanel), nullptr);
    EXPECT_EQ(Panel(kMenuNameEntryPanel), nullptr);
    MenuWidgetNode* pick = List(kPickPanel);
    ASSERT_NE(pick, nullptr);
    const int32_t columns = pick->grid_width > 0 ? pick->grid_width : 1;
    pick->cursor_x = row % columns;
    pick->cursor_y = row / columns;
    MenuWidget_SetCurrentNode(pick);
    EXPECT_EQ(Press(kMenuPadConfirm), kConfirmCue);
    ASSERT_NE(Panel(kMenuNameEntryPanel), nullptr);
    EXPECT_EQ(Panel(kPickPanel), nullptr);
    EXPECT_EQ(g_MenuRenameTargetRecord, &Inv().equipment[kWeapon]);
    EXPECT_EQ(Save_GetMetadataCursor(), g_SaveRuntimeState.cursorMetadata[0].text);
    EXPECT_EQ(Name(), TextOf(Text_LookupTable8(41 - 1)));
    g_InvPackedListCursor = 0;
    g_InvRebuildFilterMode = 0;
}

// The script's filter commands mark the weapons that may be named by row of
// the list they build. The fixture's bag has empty slots before its
// equipment, so rows and bag entries differ: the pick offers exactly the
// marked weapon and names that one.
TEST_F(NameEntryTest, FieldScriptPickOffersTheWeaponsTheFilterMarked) {
    constexpr int32_t kPickPanel = 13;
    Inv().equipment[kWeapon].baseStats[2] = 10;
    Inv().equipment[kOtherWeapon].baseStats[1] = 20;
    struct Case {
        const char* what;
        int32_t min2, min3;
        int32_t named, refused;  // bag entries
    } const cases[] = {
        {"third stat: the first weapon", 0, 5, kWeapon, kOtherWeapon},
        {"second stat: the other weapon", 15, 0, kOtherWeapon, kWeapon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuWidget_InitPool();
        g_MenuRenameTargetRecord = nullptr;
        ASSERT_EQ(Inv_DispatchCommand(INV_CMD_SET_REBUILD_FILTER, 1, 0, nullptr), 0);
        ASSERT_EQ(std::abs(Inv_DispatchCommand(INV_CMD_REBUILD_SLOTS, c.min2, c.min3, nullptr)), 1);
        Menu_OpenSaveLoadEntryPoint(1);
        MenuWidgetNode* pick = List(kPickPanel);
        ASSERT_NE(pick, nullptr);
        const int32_t columns = pick->grid_width > 0 ? pick->grid_width : 1;
        auto onEntry = [&](int32_t entry) {
            int32_t row = -1;
            for (int32_t i = 0; i < Inv_GetPackedListCount(); ++i) {
                if (Inv_GetPackedListItem(i) == entry) row = i;
            }
            ASSERT_GE(row, 0);
            pick->cursor_x = row % columns;
            pick->cursor_y = row / columns;
            MenuWidget_SetCurrentNode(pick);
        };
        onEntry(c.refused);
        EXPECT_EQ(Press(kMenuPadConfirm), kErrorCue) << "not marked";
        ASSERT_NE(Panel(kPickPanel), nullptr);
        EXPECT_EQ(Panel(kMenuNameEntryPanel), nullptr);
        onEntry(c.named);
        EXPECT_EQ(Press(kMenuPadConfirm), kConfirmCue);
        ASSERT_NE(Panel(kMenuNameEntryPanel), nullptr);
        EXPECT_EQ(g_MenuRenameTargetRecord, &Inv().equipment[c.named]);
    }
}

}  // namespace
}  // namespace nameentrytest
