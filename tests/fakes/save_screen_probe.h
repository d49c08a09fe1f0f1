// Looks at the save screens' real panels: which message boxes are open and
// with which system texts, whether the progress panel is up, and the callback
// a box's dismissal will run. The message numbers are read back by comparing
// the boxes' lines with the system texts, so a test that asks for them gives
// its resident pack distinct system texts (PutSystemTexts).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "draw/print.h"
#include "draw/resident_pack.h"
#include "draw/text_types.h"
#include "menu/menu.h"
#include "menu/save_screens.h"
#include "menu/widget.h"

namespace savescreen {

enum DialogKind : int { kNotification = 1, kTwoLine = 2 };

struct ShownDialog {
    int kind;   // kNotification or kTwoLine
    int m1;     // first message (-1: no system text matches)
    int m2;     // suffix (0: none) or second message (-1: no system text matches)
    int panel;  // 40 or 61
    bool operator==(const ShownDialog&) const = default;
};

// Highest system text number the probe tries.
inline constexpr int kLastMessage = 127;

// Writes a system-text table of `count` texts at `at` (the table's start, as
// a text-table offset names it): text n is two menu letters that no other
// text shares. Returns the bytes written.
inline int32_t PutSystemTexts(uint8_t* at, int32_t count) {
    const int32_t head = 2 + 2 * count;
    const int16_t n16 = static_cast<int16_t>(count);
    std::memcpy(at, &n16, 2);
    for (int32_t i = 0; i < count; ++i) {
        const int16_t off = static_cast<int16_t>(head + 3 * i);
        std::memcpy(at + 2 + 2 * i, &off, 2);
        at[head + 3 * i] = static_cast<uint8_t>(10 + i / 16);
        at[head + 3 * i + 1] = static_cast<uint8_t>(10 + i % 16);
        at[head + 3 * i + 2] = 0xFF;
    }
    return head + 3 * count;
}

// Writes a whole text area at `at` (its five table offsets, empty tables 0,
// 8, 12 and 16, and the system texts of PutSystemTexts); returns its bytes,
// a multiple of 4.
inline int32_t PutTextArea(uint8_t* at, int32_t count = kLastMessage + 1) {
    const int32_t empty = 20, sys = 22;
    for (int32_t k = 0; k < 5; ++k) {
        const int32_t off = k == 1 ? sys : empty;
        std::memcpy(at + 4 * k, &off, 4);
    }
    at[empty] = at[empty + 1] = 0;
    const int32_t bytes = sys + PutSystemTexts(at + sys, count);
    return (bytes + 3) & ~3;
}

// The resident pack's tables after its text area (which starts at byte
// kPackTextArea and takes kPackTextAreaBytes): kPackGlyphs distinct 8 x 8
// glyphs (a sprite's clut is kPackGlyphClutBase + the glyph's index), the
// item records (`item_records` of 32 bytes, left zero), the stat growth,
// level, EXP (`exp_rows` rows, left zero), icon, spell and map tables and the
// glyph metrics, with the directory naming them. Returns the EXP table's
// byte; the caller fills what it needs and validates the pack.
inline constexpr int32_t kPackTextArea = 48;
inline constexpr int32_t kPackTextAreaBytes = 8192;
inline constexpr int32_t kPackGlyphs = 160;
inline constexpr int32_t kPackGlyphClutBase = 0x3800;
inline int32_t PutPackTables(int32_t exp_rows = 99, int32_t item_records = 0) {
    auto* base = reinterpret_cast<uint8_t*>(&g_ResidentDataPack);
    constexpr int32_t kMetrics = 441;
    const int32_t glyphs = kPackTextArea + kPackTextAreaBytes;
    const int32_t items = glyphs + 8 * kPackGlyphs;
    const int32_t growth = items + 32 * item_records;
    const int32_t level = growth + 7 * 128 * 4;
    const int32_t exp = level + 99 * 24;
    const int32_t icon = exp + exp_rows * 4;
    const int32_t spells = icon + 192;
    const int32_t maps = spells + 80;
    const int32_t metrics = maps;
    const int32_t names = metrics + kMetrics;
    const int32_t dir[12] = {0, kPackTextArea, glyphs, items, growth, level, exp, icon, spells, maps, metrics, names};
    std::memcpy(&g_ResidentDataPack.directory, dir, sizeof dir);
    for (int i = 0; i < kPackGlyphs; ++i) {
        DrawGlyphDescriptor g{};
        g.u = static_cast<uint8_t>(8 + (i * 37) % 200);
        g.v = static_cast<uint8_t>(8 + (i * 11) % 150);
        g.clut = static_cast<uint16_t>(kPackGlyphClutBase + i);
        g.width = 8;
        g.height = 8;
        std::memcpy(base + glyphs + 8 * i, &g, 8);
    }
    for (int f = 0; f < kMetrics; ++f) base[metrics + f] = static_cast<uint8_t>((4 + f % 8) << 4 | f % 3);
    return exp;
}

// A resident pack, else empty, whose text area holds five tables: the first
// one text; the system, item-name, description and miscellaneous tables
// `texts` texts each, distinct within a table (PutSystemTexts); then the
// tables of PutPackTables. Returns the EXP table's byte; the caller fills
// what it needs and validates the pack.
inline int32_t PutTextPack(int32_t texts, int32_t exp_rows = 99, int32_t item_records = 0) {
    std::memset(&g_ResidentDataPack, 0, sizeof g_ResidentDataPack);
    uint8_t* area = reinterpret_cast<uint8_t*>(&g_ResidentDataPack) + kPackTextArea;
    int32_t at = 20;
    for (int32_t k = 0; k < 5; ++k) {
        std::memcpy(area + 4 * k, &at, 4);
        at += PutSystemTexts(area + at, k == 0 ? 1 : texts);
        at = (at + 1) & ~1;
    }
    return PutPackTables(exp_rows, item_records);
}

// A packet arena and ordering-table entry the draw layer writes a frame
// into: Reset() before each frame, then read the packets from `entry`.
struct DrawArena {
    std::unique_ptr<uint8_t[]> arena;
    OT_TYPE entry{};
    void Reset() {
        arena = std::make_unique<uint8_t[]>(kDrawPacketArenaBytes);
        entry = {LUMO_OT_END, 0};
        g_DrawPacketArenaBase = arena.get();
        g_DrawPacketCursor = arena.get();
        g_DrawOrderingTableEntry = &entry;
        Draw_ResetPrintState();
    }
};

namespace detail {

// The line and its continuation as Menu_CreateNotificationDialog lays out
// message m with suffix s (no new-line codes in the probe's texts).
inline bool Same(const uint8_t* line, const uint8_t* next, int m, int s) {
    uint8_t want[kMenuDialogLineBytes];
    int used = 0;
    for (int k : {m, s}) {
        if (k == 0 && used > 0) break;
        const uint8_t* t = Text_LookupTable4(k);
        for (; t != nullptr && *t != 0xFF && used < kMenuDialogLineBytes - 1; ++t) want[used++] = *t;
    }
    want[used] = 0xFF;
    if (used == 0) return false;  // an empty text tells nothing
    for (int i = 0; i <= used; ++i) {
        if (line[i] != want[i]) return false;
        if (line[i] == 0xFF) break;
    }
    return next[0] == 0xFF;
}

inline int Decode(const uint8_t* line, const uint8_t* next) {
    for (int m = 0; m <= kLastMessage; ++m) {
        if (Same(line, next, m, 0)) return m;
    }
    return -1;
}

}  // namespace detail

// The open message boxes, oldest first.
inline std::vector<ShownDialog> OpenDialogs() {
    std::vector<ShownDialog> shown;
    for (MenuWidgetNode* n = g_MenuWidgetActiveListHead; n != nullptr; n = n->next) {
        if (n->mode != kMenuWidgetModePanel) continue;
        if (n->selected_base != SAVE_PANEL_NOTIFICATION && n->selected_base != SAVE_PANEL_NOTIFICATION_2) continue;
        ShownDialog d{0, -1, 0, n->selected_base};
        if (n->draw == Menu_DrawTwoLineDialogText) {
            d.kind = kTwoLine;
            d.m1 = detail::Decode(g_MenuTwoLineDialogText[0], s_MenuDialogNextLine[0]);
            d.m2 = detail::Decode(g_MenuTwoLineDialogText[1], s_MenuDialogNextLine[1]);
        } else {
            d.kind = kNotification;
            const int line = n->selected_base == SAVE_PANEL_NOTIFICATION_2 ? 1 : 0;
            // Message alone, or message and suffix.
            for (int m = 0; m <= kLastMessage && d.m1 < 0; ++m) {
                for (int s = 0; s <= kLastMessage; ++s) {
                    if (detail::Same(g_MenuTwoLineDialogText[line], s_MenuDialogNextLine[line], m, s)) {
                        d.m1 = m;
                        d.m2 = s;
                        break;
                    }
                }
            }
        }
        shown.insert(shown.begin(), d);  // the active list is newest first
    }
    return shown;
}

inline bool ProgressOpen() {
    return MenuWidget_FindByModeAndSelectedBase(kMenuWidgetModePanel, SAVE_PANEL_PROGRESS) != nullptr;
}

// The callback the dismissal of the open box will run (null: none).
inline void (*DeferredCallback())() { return g_MenuDeferredCallback; }

}  // namespace savescreen
