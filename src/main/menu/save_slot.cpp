// The rows of the save screens' lists: the port dialog's rows, the slot list
// with one row per save, the port label under it, and the list callbacks that
// decide which rows may be chosen.
#include <cstring>

#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/window.h"
#include "memcard/memcard.h"
#include "menu/save_screens.h"
#include "menu/save_state.h"
#include "menu/widget.h"
#include "save/save.h"

namespace {

// Draws list rows at the shared text cursor and answers whether a row may be chosen.
// Menu_DrawSaveSlotList publishes its widget in s_DrawnSlotList, then MenuWidget_DrawList is given
// the row callback, which receives only a row number and finds port and cursor row through that
// pointer. Outside such a draw the pointer is null and g_SaveSelectedSlot supplies the port. Row
// drawers put the text cursor back where they found it, and colour changes made for a row are
// undone before the list draw ends.
constexpr uint8_t kEnd = 0xFF;
constexpr int32_t kExitRow = 2;

// Sprites of the glyph table.
constexpr int32_t kSpritePortFirst = 132;  // + port
constexpr int32_t kSpriteExit = 98;
constexpr int32_t kSpriteSeparator = 104;
constexpr int32_t kSpriteExGameLeft = 149;
constexpr int32_t kSpriteExGameRight = 150;
constexpr int32_t kSpriteLevel = 83;
constexpr int32_t kSpriteHp = 84;
constexpr int32_t kSpriteHpSeparator = 76;
constexpr int32_t kSpriteTime = 85;

// System texts.
constexpr int32_t kTextDay = 11;
constexpr int32_t kTextPortLabelBase = 20;  // + port
constexpr int32_t kTextEmpty = 65;
constexpr int32_t kTextSlot = 90;
constexpr int32_t kTextExGame = 96;
constexpr int32_t kTextUnavailable = 118;

constexpr int32_t kRowStep = 16;
// An occupied row has three text lines, at offsets 0, 14 and 28 from its top.
constexpr int32_t kLineStep = 14;
constexpr int32_t kStateLabelDrop = 18;
constexpr int32_t kNumbersX = 88;
constexpr int32_t kItemInset = 2;
constexpr int32_t kSpriteGap = 2;

// The list being drawn, so that a row knows its port and whether it holds
// the cursor.
const MenuWidgetNode* s_DrawnSlotList;

// The two slot list panels have consecutive ids, so the id gives the port: 38 - 37 = port 1.
int32_t ListPort() {
    if (s_DrawnSlotList != nullptr) return s_DrawnSlotList->selected_base - SAVE_PANEL_SLOT_LIST_0;
    return g_SaveSelectedSlot;
}

// Draws a sprite at the cursor and moves right past it.
void SpriteAndAdvance(int32_t index) {
    Draw_AllocSprite(index);
    const DrawGlyphDescriptor* g = Draw_LookupGlyphDescriptor(index);
    // A sprite without a descriptor still moves the cursor by the gap alone.
    g_TextCursorX += (g != nullptr ? g->width : 0) + kSpriteGap;
}

// A title of `bytes` bytes from a save file: whole letters up to its end
// mark or the end of the field, never beyond.
void PrintTitle(const uint8_t* field, int32_t bytes) {
    uint8_t text[16];
    int32_t used = 0;
    while (used < bytes && field[used] != kEnd) {
        // 0xF1 must be tested first: it is 241, so the test below 250 would otherwise count it as
        // a one-byte letter.
        int32_t n = field[used] == 0xF1 ? 4 : field[used] < 250 ? 1 : 2;
        // A letter that would cross the field's end is dropped entirely: with 8 bytes and 7 used,
        // a two-byte letter would need 9.
        if (used + n > bytes) break;
        for (int32_t i = 1; i < n; ++i) {
            if (field[used + i] == kEnd) n = 1;
        }
        std::memcpy(text + used, field + used, static_cast<size_t>(n));
        used += n;
    }
    text[used] = kEnd;
    Draw_PrintRawText(text);
}

// Draws one save at the text cursor, working from the saved x and y because each print or sprite
// moves the cursor.
void DrawOccupied(const MemCardSaveSlot& slot, int32_t row) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    const bool selected = s_DrawnSlotList != nullptr && MenuWidget_GridCellIndex(const_cast<MenuWidgetNode*>(s_DrawnSlotList)) == row;
    // The row under the cursor hands its save's colour to the blend base; other rows get a bar in
    // their own colour behind the text, so the bar must be drawn before the title.
    if (selected) {
        Menu_SetSaveSlotBlendBase(slot.blendColor);
    } else if (s_DrawnSlotList != nullptr) {
        Draw_SetCursor(x - kItemInset, y - kItemInset);
        Draw_BlendColor(static_cast<uint32_t>(slot.blendColor));
        Draw_EmitWipeBarRect(s_DrawnSlotList->draw_state, s_DrawnSlotList->disabled, 0);
        // Back to the player's window colour, so that the slot's colour does not carry over into
        // what follows.
        Draw_BlendColor(g_SaveRuntimeState.flat.drawBlendColor);
        Draw_SetCursor(x, y);
    }
    if (g_SaveMetadataWindowIndex == 1) {
        PrintTitle(slot.alternateTitle, static_cast<int32_t>(sizeof slot.alternateTitle));
    } else {
        PrintTitle(slot.primaryTitle, static_cast<int32_t>(sizeof slot.primaryTitle));
    }
    Draw_SetCursor(x + kNumbersX, y);
    if (slot.exGameIndex != 0) {
        SpriteAndAdvance(kSpriteExGameLeft);
        SpriteAndAdvance(kSpriteExGameRight);
        // The index counts from 0 and 0 shows nothing, so the first number seen is 2, for index 1.
        Draw_PrintNumberWidth2(slot.exGameIndex + 1);
    }
    Draw_TextToEnd(Text_LookupTable4(kTextSlot));
    Draw_PrintNumberWidth2(row + 1);

    Draw_SetCursor(x, y + kLineStep);
    SpriteAndAdvance(kSpriteLevel);
    // The level is stored from 0: index 0 prints as 1.
    Draw_PrintNumberWidth3(slot.levelIndex + 1);
    SpriteAndAdvance(kSpriteHp);
    Draw_PrintNumberWidth4(slot.currentHp);
    SpriteAndAdvance(kSpriteHpSeparator);
    Draw_PrintNumberWidth4(slot.maxHp);
    SpriteAndAdvance(kSpriteTime);
    Draw_PrintTimeValue(slot.playTimeMinutes, 0);

    Draw_SetCursor(x, y + 2 * kLineStep);
    // A set flag replaces the day and the map location with a single text.
    if (slot.titleStyleFlag != 0) {
        Draw_TextToEnd(Text_LookupTable4(kTextExGame));
    } else {
        Draw_TextToEnd(Text_LookupTable4(kTextDay));
        Draw_PrintNumberWidth2(slot.progressStage);
        Draw_TextToEnd(Text_LookupMapLocationText(slot.mapNumber));
    }
    Draw_SetCursor(x, y);
}

}  // namespace

// ---- Port dialog rows ---------------------------------------------------------------

void Menu_DrawMemCardPortItem(int32_t row) {
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_SetCursor(x - kItemInset, y - kItemInset);
    // Rows 0 and 1 use sprites 132 and 133; row 2 and above use the exit sprite.
    Draw_AllocSprite(row < kExitRow ? kSpritePortFirst + row : kSpriteExit);
    Draw_SetCursor(x, y);
}

void Menu_DrawMemCardPortList(MenuWidgetNode* list) {
    if (list == nullptr) return;
    MenuWidget_DrawList(list, Menu_DrawMemCardPortItem);
    // Read after the list is drawn, so the separators start from wherever MenuWidget_DrawList
    // leaves the cursor.
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    // The dimming flag is global; its former value is put back after the separators.
    const int32_t dimmed = g_DrawTextDimmed;
    g_DrawTextDimmed = 1;
    for (int32_t r = 0; r < list->visible_rows; ++r) {
        Draw_SetCursor(x, y + r * kRowStep);
        Draw_AllocSprite(kSpriteSeparator);
    }
    g_DrawTextDimmed = dimmed;
    Draw_SetCursor(x, y);
}

int32_t Menu_IsMemCardSlotSelectable(int32_t port) {
    // The exit row is accepted first, so the card manager is never asked about port 2.
    return port == kExitRow || MemCard_IsPortPresent(port) != 0 ? 1 : 0;
}

// ---- Slot list ----------------------------------------------------------------------

void Menu_DrawSaveSlotList(MenuWidgetNode* node) {
    s_DrawnSlotList = node;
    MenuWidget_DrawList(node, Menu_DrawSaveSlotEntry);
    // Cleared so that later calls to ListPort use the selected port and not this widget.
    s_DrawnSlotList = nullptr;
    Draw_BlendColor(g_SaveRuntimeState.flat.drawBlendColor);
    // Undoes the blend base that the selected row set from its save's colour.
    Menu_SetSaveSlotBlendBase(0);
}

void Menu_DrawSaveSlotEntry(int32_t row) {
    const MemCardSaveSlot* slot = MemCard_GetSlot(ListPort(), row);
    // A row without a slot record is left blank.
    if (slot == nullptr) return;
    if (slot->state == MEMCARD_SLOT_EMPTY || slot->state == MEMCARD_SLOT_UNAVAILABLE) {
        const int32_t x = g_TextCursorX, y = g_TextCursorY;
        Draw_OffsetCursor(0, kStateLabelDrop);
        MenuWidget_DrawCenteredTableText(slot->state == MEMCARD_SLOT_EMPTY ? kTextEmpty : kTextUnavailable);
        Draw_SetCursor(x, y);
        return;
    }
    DrawOccupied(*slot, row);
}

void Menu_DrawSaveSlotPortLabel(MenuWidgetNode* node) {
    // The label takes its port from the list it hangs under; without a parent, the id is built
    // from the selected port so that the same formula serves both. List 38 gives text 20 + 38 - 37
    // = 21.
    const int32_t list = node != nullptr && node->parent != nullptr ? node->parent->selected_base
                                                                    : SAVE_PANEL_SLOT_LIST_0 + g_SaveSelectedSlot;
    const int32_t x = g_TextCursorX, y = g_TextCursorY;
    Draw_OffsetCursor(0, kItemInset);
    Draw_PrintCenteredText(Text_LookupTable4(kTextPortLabelBase + list - SAVE_PANEL_SLOT_LIST_0));
    Draw_SetCursor(x, y);
}

int32_t Menu_IsMemCardSlotCompatible(int32_t slot) {
    const MemCardSaveSlot* s = MemCard_GetSlot(ListPort(), slot);
    if (s == nullptr) return 0;
    // When saving, empty and occupied slots both qualify, whatever the title style.
    if (g_McDialogMode != 0) return s->state != MEMCARD_SLOT_UNAVAILABLE ? 1 : 0;
    // When loading, the slot must hold a save whose title style flag equals the current one.
    return s->state == MEMCARD_SLOT_OCCUPIED && s->titleStyleFlag == Save_GetTitleStyleFlag() ? 1 : 0;
}
