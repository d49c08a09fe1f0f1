// The help panel: the play-time clock and the line about what is under the
// cursor, chosen by the descriptor id of the current node and its list's
// cursor cell; and the spell notice shown when a power is learned.
#include "menu/help_panel.h"

#include "draw/print.h"
#include "draw/resident_pack.h"
#include "host/vn_hooks.h"
#include "item/inventory.h"
#include "item/inventory_commands.h"
#include "item/item_actions.h"
#include "memcard/memcard.h"
#include "menu/input_queue.h"
#include "menu/menu.h"
#include "menu/save_screens.h"
#include "menu/widget.h"
#include "save/save.h"
#include "time/game_time.h"

// Each frame the draw callback prints the clock, then turns the current node's id and its list's
// cell into a HelpLine and prints that. Choose only picks the text; colour, dimming and the hook
// are left to the draw callback, so a new screen needs just a case there. The picks read shared
// menu state: the active list, the weapon flag, the picked item and the lock flags. The spell
// notice is separate: its creator stores a spell id that its own draw callback reads back.
int32_t g_MenuSpellInfoId;

namespace {

constexpr uint32_t kTextColour = 0x808080;
constexpr uint32_t kPickColour = 0x408040;

// Clock: timer 2 counts vertical blanks.
constexpr int32_t kClockTimer = 2;
constexpr int32_t kBlanksPerSecond = 60;
constexpr int32_t kClockRightInset = 39;
constexpr int32_t kClockY = 1;
constexpr int32_t kClockSpriteLeft = 33;
constexpr int32_t kClockSprite = 140;

constexpr int32_t kLineX = 6;
constexpr int32_t kLineY = 5;
constexpr int32_t kLineStep = 14;
// Must stay at or above the highest id Choose handles: a case with a larger id would never be
// reached, because the draw callback returns first.
constexpr int32_t kLastHelpId = 60;

// Offsets into the description and item-name tables where the powers begin.
constexpr int32_t kPowerTextBase = 235;
constexpr int32_t kSpellNoticeCaption = 38;

// What the table decided: nothing, one line (through the hook), or lines the
// game prints itself without the hook.
struct HelpLine {
    // May be null while shown is set; the hook still runs then, and nothing is printed unless a
    // handler supplies a text.
    const uint8_t* text = nullptr;
    bool shown = false;      // a line goes through the hook
    bool pick = false;       // printed in the pick colour
    bool undimmed = false;
    // A first entry of 0 or more takes precedence over text and shown, and both entries are then
    // printed, so they are set as a pair.
    int32_t fixed[2] = {-1, -1};  // system texts printed as they are
};

HelpLine Line(const uint8_t* text) {
    HelpLine l;
    l.text = text;
    l.shown = true;
    return l;
}
HelpLine Misc(int32_t n) { return Line(Text_LookupTable10(n)); }
HelpLine None() { return HelpLine{}; }
HelpLine Fixed(int32_t a, int32_t b) {
    HelpLine l;
    l.fixed[0] = a;
    l.fixed[1] = b;
    return l;
}

// Item ids count from 1 and the description table from 0, hence the minus one: item 1 reads entry
// 0.
const uint8_t* Description(const ItemDataRecord* record) {
    return record != nullptr ? Text_LookupTableC(int32_t(record->itemId) - 1) : nullptr;
}

// A missing record gives no line at all, so the hook is not called for an empty slot, unlike a
// record whose text is null.
HelpLine Described(const ItemDataRecord* record) {
    return record != nullptr ? Line(Description(record)) : None();
}

// The line while an item is picked for a use-with action.
HelpLine PickLine() {
    const int32_t kind = Inv_GetActiveListItemType(g_InvSelectedItemIndex);
    HelpLine l = Line(Text_LookupTable4(kind >= ITEM_KIND_AMMO_RECORD_FIRST && kind <= 21 ? 14 : 15));
    l.pick = true;
    return l;
}

// A modification of the record's tail. The cell comes from a list whose rows
// mods may raise, so a cell outside the tail's codes has no line.
HelpLine Modification(const ItemDataRecord* record, int32_t cell) {
    // The bound comes from the array itself, so it follows the record layout if the tail changes
    // size.
    constexpr int32_t kTailCodes = static_cast<int32_t>(sizeof record->tailData);
    if (record == nullptr || cell < 0 || cell >= kTailCodes) return None();
    // The low five bits of a code hold its kind; 0 marks an empty entry. The upper bits don't
    // affect the text.
    const int32_t kind = record->tailData[cell] & 0x1F;
    if (kind == 0) return None();
    // Weapon kinds start at text 0 and armour kinds at text 20, given a flag of 1 or 0. Kind 3
    // gives 3 - 20 + 19 = 2 for a weapon and 3 + 19 = 22 for armour.
    return Misc(kind - 20 * g_InvItemUsableFlag + 19);
}

// The range check lets an equipped slot that lies outside the bag end as no line instead of an
// array read out of bounds.
const ItemDataRecord* BagRecord(int32_t slot) {
    if (slot < 0 || slot >= kBagSlots) return nullptr;
    return Inv_LookupData(g_SaveRuntimeState.player.ilka.inventory_items[slot]);
}

// The list shows only allowed actions, so the cell counts set bits, not bit numbers. With mask
// 0x0B (bits 0, 1 and 3) cell 2 passes bits 0 and 1 and stops at bit 3, giving text 43. A cell
// beyond the set bits gets text 49. The walk has to agree with Menu_ActionOfCell, or the help
// would describe another action than the one the row starts.
HelpLine MainMenuLine(int32_t cell) {
    const int32_t mask = Menu_GetItemContextFlag() & (Menu_GetBattleEquipMode() != 0 ? 0x1F : 0x1EF);
    for (int32_t bit = 0; bit < 9; ++bit) {
        if ((mask & (1 << bit)) != 0 && --cell < 0) return Misc(40 + bit);
    }
    return Misc(49);
}

HelpLine CardPortLine() {
    // A pending transfer delay is tested first, so the two-line message wins whatever the ports
    // report.
    if (MemCard_PollTransferDelay() != 0) return Fixed(76, 77);
    return Line(Text_LookupTable4(MemCard_IsPortPresent(0) != 0 || MemCard_IsPortPresent(1) != 0 ? 79 : 78));
}

HelpLine SlotListLine() {
    if (MemCard_GetDialogMode() != 0) {
        if (g_MenuMemCardConfirmPending != 0) return Fixed(88, 89);
        return Line(Text_LookupTable4(92));
    }
    return Line(Text_LookupTable4(Save_GetTitleStyleFlag() != 0 ? 87 : 91));
}

HelpLine StorageMenuLine(int32_t cell) {
    // In equip mode 1 the third row takes its line from table entry 4 instead of 2; other rows map
    // straight through.
    const int32_t entry = Menu_GetEquipMode() == 1 && cell == 2 ? 4 : cell;
    // Mods may give the list more rows than the table has lines.
    if (entry < 0 || entry >= kMenuStorageHelpRows) return None();
    return Misc(g_MenuContextHelpTextIds[entry] & 0xFF);
}

HelpLine Choose(int32_t id, int32_t cell) {
    // Used as a number too: in cases 29 and 60 a flag of 1 moves the text back by three, so cell 0
    // of case 29 reads 83 for weapons and 86 for armour.
    const int32_t weapon = g_InvItemUsableFlag;
    switch (id) {
        case 0: return MainMenuLine(cell);
        case 1:
            if (g_InvSelectedItemIndex >= 0) return PickLine();
            return Described(Inv_LookupActiveListData(cell));
        case 5: {
            // The cell only tells whether the cursor is on the list; the record itself comes from
            // the equipped slot.
            if (cell < 0) return None();
            const IlkaSaveState& ilka = g_SaveRuntimeState.player.ilka;
            return Described(BagRecord(weapon != 0 ? ilka.equipped_weapon_slot : ilka.equipped_armor_slot));
        }
        case 6: return Modification(g_MenuActionItemData, cell);
        case 7:
            // While the layout is locked the line stays with the candidate remembered in selection
            // 1, not the row under the cursor.
            if (g_MenuLayoutLocked != 0) return Described(Inv_LookupActiveListData(Inv_RestoreSelection(1)));
            return Described(Inv_LookupActiveListData(Inv_GetPackedListItem(cell)));
        case 8:
            // The packed list may hold fewer entries than the list has rows; rows past its end get
            // no line.
            if (cell >= Inv_GetPackedListCount()) return None();
            return Line(Text_LookupTableC(Inv_GetPackedListItem(cell) + kPowerTextBase));
        case 11: return Modification(Inv_LookupActiveListData(Inv_RestoreSelection(1)), cell);
        case 12: return Misc(cell + 79);
        case 13:
        case 16:
            // With the selection locked the rows are battle count entries, whose value is an item
            // id counted from 1, instead of positions in the active list.
            if (g_MenuSelectionLocked != 0) return Line(Text_LookupTableC(Menu_GetBattleCountEntry(cell) - 1));
            return Described(Inv_LookupActiveListData(Inv_GetPackedListItem(cell)));
        case 14:
            // The lookup reads whichever list is active, so list 0 must be selected first. It
            // stays selected after the line is drawn.
            Inv_SelectActiveList(0);
            return Described(Inv_LookupActiveListData(cell));
        case 17: return Line(Text_LookupTable4(39));
        case 27:
        case 28: return Misc(82);
        case 29: return Misc(cell - 3 * weapon + 86);
        case 32: return cell > 3 ? None() : Misc(cell + 49);
        case 33: return Misc(cell + 58);
        case 35: return Misc(cell + 61);
        case SAVE_PANEL_PORT_DIALOG: return CardPortLine();
        case SAVE_PANEL_SLOT_LIST_0:
        case SAVE_PANEL_SLOT_LIST_1: return SlotListLine();
        case SAVE_PANEL_PROGRESS: return Fixed(80, 81);
        case 46: return Misc(cell + 63);
        case 48: return Misc(cell + 56);
        case 49: return Misc(cell + 66);
        case 50: return StorageMenuLine(cell);
        case 51:
            if (g_InvSelectedItemIndex >= 0) return PickLine();
            return Described(Inv_LookupActiveListData(Inv_GetHollisListItemByIndex(cell)));
        case 52:
            if (g_InvSelectedItemIndex >= 0) return PickLine();
            return Described(Inv_LookupActiveListData(cell));
        case 56: {
            // The only line that is forced to print undimmed through the hook path.
            HelpLine l = Misc(68);
            l.undimmed = true;
            return l;
        }
        case 58: return Misc(cell + 53);
        case 59: return Misc(cell + (Menu_GetEquipMode() == 2 ? 77 : 75));
        case 60: return Misc(cell - 3 * weapon + 72);
        default: return None();
    }
}

void DrawClock(const MenuWidgetNode* panel) {
    // Whole seconds, rounded down: 3600 blanks give 60.
    const int32_t seconds = g_GameTimers[kClockTimer].current / kBlanksPerSecond;
    Draw_StatePush();
    Draw_OffsetCursor(panel->grid_width - kClockRightInset, kClockY);
    // The inner push and pop bring the cursor back to the time's start, so the sprite's offset
    // doesn't depend on what printing the time did to it. In a panel 300 wide the time starts at
    // 261 and the sprite at 228.
    Draw_StatePush();
    Draw_PrintTimeValue(seconds, 1);
    Draw_StatePop();
    Draw_OffsetCursor(-kClockSpriteLeft, 0);
    Draw_AllocSprite(kClockSprite);
    Draw_StatePop();
}

}  // namespace

void Menu_CreateContextHelpPanel() {
    // Safe to repeat: an open panel is kept and no second one is made.
    if (MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuHelpPanel) != nullptr) return;
    MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuHelpPanel, nullptr, nullptr, 0);
    if (panel != nullptr) panel->draw = Menu_DrawContextHelpText;
}

void Menu_CloseContextHelpPanel() { MenuWidget_NavScrollTo(kMenuHelpPanel); }

void Menu_DrawContextHelpText(MenuWidgetNode* panel) {
    if (panel == nullptr) return;
    // Drawn before the early returns, so the clock shows even when there is no current node or its
    // id has no help.
    DrawClock(panel);

    const MenuWidgetNode* current = g_MenuWidgetCurrentNode;
    if (current == nullptr || current->selected_base > kLastHelpId) return;
    const int32_t id = current->selected_base;
    // The list is looked up by the same id as the current node, because a panel and its list share
    // one.
    const int32_t cell =
        MenuWidget_GridCellIndex(MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModeList, id));
    HelpLine line = Choose(id, cell);

    // Saved by hand and put back after the pop, since the branches below may clear it and later
    // drawing relies on the earlier value.
    const int32_t dimmed = g_DrawTextDimmed;
    Draw_StatePush();
    Draw_OffsetCursor(kLineX, kLineY);
    if (line.fixed[0] >= 0) {
        Draw_SetTextDimmed(0);
        Draw_PrintTextById(line.fixed[0]);
        Draw_OffsetCursor(0, kLineStep);
        Draw_PrintTextById(line.fixed[1]);
    } else if (line.shown) {
        if (line.undimmed) Draw_SetTextDimmed(0);
        if (line.pick) Draw_SetColor(kPickColour);
        // A handler may point the line at its own text, or at none.
        vn_hook_dispatch(VN_HOOK_HELP_TEXT, &line.text);
        if (line.text != nullptr) Draw_PrintRawText(line.text);
        Draw_SetColor(kTextColour);
    }
    Draw_StatePop();
    Draw_SetTextDimmed(dimmed);
}

// ---- Spell notice ----

void Menu_CreateVorlaneSpellInfoPanel(int32_t spell) {
    if (MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, kMenuSpellInfoPanel) == nullptr) {
        MenuWidgetNode* panel = MenuWidget_CreateSimpleNode(kMenuSpellInfoPanel, g_MenuWidgetCurrentNode, nullptr, 0);
        if (panel != nullptr) {
            panel->draw = Menu_DrawVorlaneSpellInfoPanel;
            // The frame is a panel of its own: held by no node, so the frame
            // pass draws it once.
            MenuWidget_CreateSimpleNode(kMenuSpellInfoFramePanel, panel, nullptr, 0);
        }
    }
    // Set even when the notice is already open, so a second spell replaces the text in the same
    // panel.
    g_MenuSpellInfoId = spell;
}

void Menu_DrawVorlaneSpellInfoPanel(MenuWidgetNode*) {
    Draw_StatePush();
    Draw_OffsetCursor(2, 4);
    Draw_PrintCenteredText(Text_LookupTable4(kSpellNoticeCaption));
    Draw_OffsetCursor(0, 16);
    // The name and description tables share one index, so spell 0 reads entry 235 in both. Each
    // offset adds to the one before it.
    Draw_PrintCenteredText(Text_LookupTable8(g_MenuSpellInfoId + kPowerTextBase));
    Draw_OffsetCursor(0, 20);
    Draw_PrintRawText(Text_LookupTableC(g_MenuSpellInfoId + kPowerTextBase));
    Draw_StatePop();
}
