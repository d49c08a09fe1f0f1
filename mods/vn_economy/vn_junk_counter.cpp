// The Junk counter in the bag header: the label and up to five small digits,
// right-aligned, in a window frame left of the header.
#include "vn_junk_counter.h"

#include <cstdint>
#include <cstring>

#include "draw/print.h"
#include "draw/window.h"
#include "host/vn_api_native.h"
#include "host/vn_hooks.h"
#include "host/vn_l10n.h"
#include "host/vn_mod_menu.h"
#include "host/vn_services.h"
#include "menu/menu.h"
#include "vn_lang/vn_lang_api.h"
#include "vn_loot.h"

namespace {

int s_counter_on = 1;
constexpr int kDigitWidth = 5;
constexpr int kMinRoom = 90;
constexpr uint8_t kBlank = 15, kEnd = 0xFF;

// Maps ASCII to the game's glyph codes: 'A' (65) gives 16, 'a' (97) gives 48, and digits give
// their own value. Characters without an entry become blanks.
uint8_t letter_of(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 49);
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 49);
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    switch (c) {
    case '!': return 43;
    case '%': return 14;
    case '\'': return 46;
    case '+': return 10;
    case ',': return 75;
    case '-': return 11;
    case '.': return 47;
    case '/': return 76;
    case ':': return 74;
    case '?': return 44;
    default: return kBlank;
    }
}

}  // namespace

// Writes at most size - 1 glyphs and then the end mark: "Junk" in 4 bytes keeps three letters. A
// null text gives just the end mark.
void vn_econ_text_fallback(unsigned char* out, int size, const char* text) {
    if (out == nullptr || size <= 0) return;
    int n = 0;
    for (; text != nullptr && text[n] != '\0' && n < size - 1; ++n) out[n] = letter_of(text[n]);
    out[n] = kEnd;
}

// Translates first, then encodes through the text service. The service is looked up at each call
// because it may be absent; if it is, or reports a negative result, the fallback writes out from
// its start.
void vn_econ_game_text(unsigned char* out, int size, const char* english) {
    const char* text = vn_l10n_ui(english);
    const auto* api = static_cast<const VnInterfaceTextApi*>(
        vn_service_get(VN_INTERFACE_TEXT_SERVICE, VN_INTERFACE_TEXT_VERSION));
    if (api != nullptr && api->encode != nullptr && api->encode(out, size, text) >= 0) return;
    vn_econ_text_fallback(out, size, text);
}

int vn_draw_junk(void* ctx, void*) {
    auto* header = static_cast<MenuWidgetNode*>(ctx);
    if (!s_counter_on || header == nullptr || !vn_game_loaded() || !vn_loot_enabled()) return 0;
    MenuWidgetNode* list = MenuWidget_FindByModeAndSelectedBase(2, 1);
    if (list == nullptr || list->parent == nullptr) return 0;
    const int32_t left = list->parent->x;
    // The same width is used for the frame below. With less than kMinRoom the counter is left out
    // rather than squeezed in.
    if (header->x - left - 8 < kMinRoom) return 0;
    int32_t top = header->y;
    // With the list scrolled to its end, the frame moves down 16: for a limit of 20 and 8 visible
    // rows, that is at scroll_y 12.
    if (list->has_scroll && list->y_limit - list->visible_rows == list->scroll_y) top += 16;
    // The cursor and dimming are globals shared with other drawing code, so they are saved here
    // and put back before the final return.
    const int32_t cx = g_TextCursorX, cy = g_TextCursorY, dim = g_DrawTextDimmed;
    Draw_SetTextDimmed(0);
    uint8_t label[32];
    vn_econ_game_text(label, sizeof label, "Junk");
    g_TextCursorX = left + 10;
    g_TextCursorY = top + 2;
    Draw_PrintRawText(label);
    uint32_t value = vn_loot_junk();
    if (value > VN_JUNK_MAX) value = VN_JUNK_MAX;
    char digits[8];
    int n = 0;
    // Collects digits from the last one, at least one, so 0 shows as "0". 305 is stored as 5, 0, 3
    // and drawn in reverse.
    do {
        digits[n++] = static_cast<char>(value % 10);
        value /= 10;
    } while (value != 0);
    // Right-aligned: three digits start 33 left of header->x and two start 28 left, so both end 18
    // left of it.
    const int32_t x = header->x - kDigitWidth * n - 18;
    for (int i = 0; i < n; ++i) {
        g_TextCursorX = x + kDigitWidth * i;
        g_TextCursorY = top + 6;
        Draw_EmitDigitSprite(digits[n - 1 - i]);
    }
    g_TextCursorX = left;
    g_TextCursorY = top;
    g_DrawTextDimmed = header->draw_state;
    Draw_AllocColorGradient(header->x - left - 8, header->visible_rows, header->appearance.gradientPoints,
                            header->cursor_x);
    g_TextCursorX = cx;
    g_TextCursorY = cy;
    g_DrawTextDimmed = dim;
    return 0;
}

int vn_junk_counter_register(const char* mod_id) {
    s_counter_on = 1;
    vn_menu_begin("Inventory");
    // The menu gets the switch's address and vn_draw_junk() reads it at each call, so a change
    // needs no callback.
    vn_menu_register_toggle(nullptr, "Junk counter", "Show Junk beside Quantity in Ilka's inventory.", &s_counter_on,
                            nullptr);
    vn_menu_begin(nullptr);
    return vn_hook_add(VN_HOOK_INVENTORY_HEADER, vn_draw_junk, nullptr, 0, mod_id) == 0 ? 0 : -1;
}
