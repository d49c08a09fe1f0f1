// The dialogue box table: opening, closing and asking by page, and the state
// the field scripts set. The frame drawing (draw/textbox.cpp) is in a file of
// its own so that the field's tests can record the frame loop's calls to it
// while the scripts they run still open and close real boxes.
#include "draw/textbox.h"

TextboxEntry g_TextboxEntries[kTextboxEntries];
TextboxRect g_TextboxPendingRect;
uint8_t g_DialogueChoiceCursor;
int8_t g_MenuEquipSlotIndex = -1;
uint8_t g_TextboxHighlightColorR, g_TextboxHighlightColorG, g_TextboxHighlightColorB;
uint8_t g_TextboxGlyphColorR, g_TextboxGlyphColorG, g_TextboxGlyphColorB;
uint8_t g_PlayerMovementEnabled;
uint8_t g_ScriptCollisionFlag;

namespace {

constexpr int kNumbers = 5;
constexpr int kDigits = 5;

TextboxEntry* FirstWithPage(int32_t page, bool open_only) {
    for (TextboxEntry& e : g_TextboxEntries)
        if (e.page_id == static_cast<int16_t>(page) && (!open_only || e.state != 0)) return &e;
    return nullptr;
}

void StoreNumber(TextboxNumber* n, int32_t value) {
    // Digits of the value as the game shows it: least significant first, 0
    // gives one digit.
    uint32_t v = static_cast<uint32_t>(static_cast<uint16_t>(value));
    int count = 0;
    do {
        if (count < kDigits) n->digits[count] = static_cast<uint8_t>(v % 10);
        ++count;
        v /= 10;
    } while (v != 0);
    n->count = static_cast<int8_t>(count);
}

}  // namespace

void Render_SetupColorTable(int32_t page, int32_t style, const int16_t* numbers) {
    TextboxEntry* e = nullptr;
    for (TextboxEntry& c : g_TextboxEntries) {
        if (c.state == 0) {
            e = &c;
            break;
        }
    }
    if (!e) return;
    g_DialogueChoiceCursor = 0;
    g_MenuEquipSlotIndex = -1;
    e->page_id = static_cast<int16_t>(page);
    e->state = 1;
    e->background = 0;
    e->style = static_cast<uint8_t>(style);
    e->control.flags &= ~(kTextboxHighlighted | kTextboxChoice);
    if (e->style >= 1 && e->style <= 3) {
        e->x = static_cast<uint16_t>(g_TextboxPendingRect.x);
        e->y = static_cast<uint16_t>(g_TextboxPendingRect.y);
        e->width = static_cast<uint16_t>(g_TextboxPendingRect.width);
        e->height = static_cast<uint16_t>(g_TextboxPendingRect.height);
        if (e->style == 3) e->control.flags |= kTextboxHighlighted;
    } else if (e->style == 0 && g_PlayerMovementEnabled) {
        e->background = 1;
    }
    if (!numbers) return;
    for (int i = 0; i < kNumbers && numbers[i] != -1; ++i) StoreNumber(&e->numbers[i], numbers[i]);
}

void Draw_CloseTextboxPage(int32_t page) {
    if (TextboxEntry* e = FirstWithPage(page, true)) e->state = 0;
}

int Draw_GetTextboxPageState(int32_t page) {
    const TextboxEntry* e = FirstWithPage(page, false);
    return e ? e->state : 0;
}

void Draw_ResetTextboxes() {
    for (TextboxEntry& e : g_TextboxEntries) {
        e.state = 0;
        e.control.flags &= ~kTextboxKeepOpen;
    }
}

void Menu_SetTextCursorRect(int16_t x, int16_t y, int16_t w, int16_t h) { g_TextboxPendingRect = {x, y, w, h}; }

void Menu_SetHighlightColor(int32_t, int32_t r, int32_t g, int32_t b) {
    g_TextboxHighlightColorR = static_cast<uint8_t>(r);
    g_TextboxHighlightColorG = static_cast<uint8_t>(g);
    g_TextboxHighlightColorB = static_cast<uint8_t>(b);
}

void Draw_SetLightingParams(int32_t, int32_t, int32_t, int32_t r, int32_t g, int32_t b2) {
    Menu_SetHighlightColor(0, r, g, b2);
}

int32_t Menu_GetEquipSlotIndex() { return g_MenuEquipSlotIndex; }

void Script_SetCollisionFlag(int32_t on) { g_ScriptCollisionFlag = on ? 1 : 0; }
