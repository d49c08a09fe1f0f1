// The settings pages on the overlay surface: the panel and its title, the tab
// bar, the visible rows with their values, the Mods page's pack status and
// download progress, the Controls page's scroll bar and the help box.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "boot/host/host_hd.h"
#include "boot/host/host_options.h"
#include "boot/host/host_settings.h"
#include "cdrom/game_image.h"

namespace {

// Draws the in-game settings panel into the shared overlay surface from the overlay state and the
// current host options. OverlayPaint clears the surface, then lays down the frame, title, tabs,
// rows and help box in that order, because later shapes blend over earlier ones. PaintRows finds
// the slot of each row, draws its band and hands it to the code for the current page. Positions
// are design units on a 600 by 794 panel, and the layout's scale turns them into pixels. Shapes
// filled by hand go through Edge, so two shapes that share a coordinate meet on the same pixel.
constexpr float kPanelW = 600.0f;
constexpr float kPanelH = 794.0f;
constexpr Color kLine{0.8f, 0.86f, 0.95f, 1.0f};

Color WithAlpha(Color c, float alpha) { return Color{c.r, c.g, c.b, alpha}; }

// A design coordinate's pixel edge, as the painter places its shapes.
int Edge(float s, float v) { return static_cast<int>(std::floor(v * s + 0.5f)); }

// Position of step i in a run of n, from 0 at the first to 1 at the last. A run of one gives 0
// instead of dividing by zero.
float Along(int i, int n) { return n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f; }

// The right and bottom edges are exclusive, so fills that share an edge neither overlap nor leave
// a gap, and a rectangle with x1 <= x0 draws nothing.
void Fill(OverlaySurface* surface, int x0, int y0, int x1, int y1, Color c) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) BlendPixel(surface, x, y, c, 1.0f);
}

// Slots 0 to 9 sit 14 units higher than the plain 46-unit pitch. Slot 9 starts at 142 + 414 - 14 =
// 542 and slot 10 at 602, so 60 units instead of 46 set the lower group apart.
float RowTop(int slot) { return 142.0f + 46.0f * static_cast<float>(slot) - (slot <= 9 ? 14.0f : 0.0f); }

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would compare as negative there
// and pass for ASCII.
bool PlainAscii(const char* text) {
    for (const char* c = text; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) >= 0x80) return false;
    return true;
}

// A binding's name as the row shows it; `out` holds it when SDL's name is
// copied.
const char* BindingName(int device, int value, char* out, size_t size) {
    // The two trigger values are tested before the range check, which would otherwise turn them
    // into "Unbound".
    if (device == HOST_BIND_CONTROLLER) {
        if (value == 26) return "Left trigger";
        if (value == 27) return "Right trigger";
        // Buttons SDL has no name for read as unbound, whatever is stored.
        const char* name = value >= 0 && value < SDL_CONTROLLER_BUTTON_MAX
                               ? SDL_GameControllerGetStringForButton(SDL_GameControllerButton(value))
                               : nullptr;
        return name != nullptr && name[0] != '\0' ? name : "Unbound";
    }
    // Scancode 0 is SDL's "unknown", so it counts as unbound along with negative and too large
    // values.
    if (value <= 0 || value >= SDL_NUM_SCANCODES) return "Unbound";
    const SDL_Scancode code = SDL_Scancode(value);
    // SDL's key name lives in a buffer the next call overwrites.
    const char* key = SDL_GetKeyName(SDL_GetKeyFromScancode(code));
    // The key name follows the user's keyboard layout. When it is empty or has a non-ASCII letter,
    // such as an accented one, the name of the physical key is used below instead.
    if (key != nullptr && key[0] != '\0' && PlainAscii(key)) {
        std::snprintf(out, size, "%s", key);
        return out;
    }
    const char* scancode = SDL_GetScancodeName(code);
    return scancode != nullptr && scancode[0] != '\0' ? scancode : "Unbound";
}

// The speed slot has no label here because PaintSpeedFactor draws its own text in that place.
// Slots without a case index host_button_names directly, so a new slot needs either a case or an
// entry in that table.
const char* SlotLabel(int slot) {
    switch (slot) {
    case kHostSlotSpeed: return "";
    case kHostSlotSettings: return "Settings menu";
    case kHostSlotSettings2: return "Settings menu, held with";
    case kHostSlotMods: return "Mods menu";
    default: return host_button_names[slot];
    }
}

// The Speed row's factor control at the left of the row.
void PaintSpeedFactor(const Painter* p, float mid, float baseline, int selected, Color label) {
    OverlaySurface* surface = p->surface;
    const float s = p->s;
    const unsigned factor = host_options.speed_factor;
    char text[16];
    std::snprintf(text, sizeof text, "%ux", factor);
    DrawText(surface, 70.0f * s, baseline * s, 17.0f * s, text, label, ALIGN_CENTRE);
    const Color active = selected ? kLookRed : WithAlpha(kLookDim, 0.75f);
    const Color spent = WithAlpha(kLookDim, 0.3f);
    // An arrow fades when the factor cannot go further that way: at 2x the left one is spent, at
    // 3x both are active, at 4x the right one is spent.
    LookArrow(surface, 52.0f * s, mid * s, 9.0f * s, 0, factor <= 2 ? spent : active);
    LookArrow(surface, 88.0f * s, mid * s, 9.0f * s, 1, factor >= 4 ? spent : active);
    DrawText(surface, 102.0f * s, baseline * s, 17.0f * s, "Fast forward", label, ALIGN_LEFT);
}

// Row 0 picks the device, rows 22 and 23 are plain options, and the rows between are bindings.
// Adding a binding slot means moving the two fixed row numbers as well.
void PaintControlsRow(const Painter* p, int row, float mid, float baseline, int selected, Color label) {
    const HostOverlayState* state = p->state;
    char text[64];
    if (row == 0) {
        PaintValueRow(p, "Input device", state->bind_device == HOST_BIND_CONTROLLER ? "Controller" : "Keyboard", mid,
                      baseline, selected, 0, label);
    } else if (row == 22) {
        std::snprintf(text, sizeof text, "%u%%", host_options.analog_run_threshold);
        PaintValueRow(p, "Field run threshold", text, mid, baseline, selected, 0, label);
    } else if (row == 23) {
        PaintValueRow(p, "Fast-forward button", host_options.speed_toggle ? "Toggle" : "Hold", mid, baseline, selected,
                      0, label);
    } else {
        // The device row comes first, so row 1 is binding slot 0 and row 21 is slot 20.
        const int slot = row - 1;
        // Only the selected row shows the prompt; the other rows keep their names while a key is
        // awaited.
        const bool capturing = selected && state->capturing_binding;
        const int device = state->bind_device;
        const int value = device == HOST_BIND_CONTROLLER ? host_options.buttons[slot] : host_options.keys[slot];
        const char* name = capturing ? "Press key or button..." : BindingName(device, value, text, sizeof text);
        PaintValueRow(p, SlotLabel(slot), name, mid, baseline, selected, capturing ? 1 : 0, label);
        if (slot == kHostSlotSpeed) PaintSpeedFactor(p, mid, baseline, selected, label);
    }
}

void PaintModsRow(const Painter* p, int row, float mid, float baseline, int selected, Color label) {
    OverlaySurface* surface = p->surface;
    const float s = p->s;
    const HostHdView hd = Host_HdViewState();
    if (row == 0) {
        const char* value = hd.development ? (hd.enabled ? "Local preview" : "Off") : (hd.enabled ? "On" : "Off");
        PaintValueRow(p, "HD backgrounds", value, mid, baseline, selected, 0, label);
    } else if (row == 3) {
        PaintValueRow(p, "Mods menu", "Open menu", mid, baseline, selected, 0, label);
    } else {
        const char* name = row == 1 ? "Background pack" : "Integrity check";
        // The same row starts and cancels a download, so its text follows the busy flag at each
        // repaint. A null or empty version both count as no pack installed.
        const char* value = row == 1 ? (host_hd.busy.load() ? "Cancel download" : "Download / update")
                                     : (hd.version != nullptr && hd.version[0] != '\0' ? "Verify files" : "Not installed");
        DrawText(surface, 48.0f * s, baseline * s, 17.0f * s, name, label, ALIGN_LEFT);
        DrawText(surface, 443.0f * s, baseline * s, 17.0f * s, value, selected ? kLookRed : WithAlpha(kLookText, 0.85f),
                 ALIGN_CENTRE);
    }
}

// The Mods page's line below its rows: the download's progress, or the pack
// in use.
void PaintModsStatus(const Painter* p) {
    OverlaySurface* surface = p->surface;
    const float s = p->s;
    char text[96];
    if (host_hd.busy.load()) {
        // Read once into a local, so the percentage in the text and the length of the bar agree
        // even if the download moves on during the paint.
        const int progress = std::clamp(host_hd.progress.load(), 0, 100);
        std::snprintf(text, sizeof text, "Downloading / verifying: %d%%", progress);
        DrawText(surface, 32.0f * s, 312.0f * s, 15.0f * s, text, kLookText, ALIGN_LEFT);
        const int x0 = Edge(s, 32.0f), x1 = Edge(s, 32.0f + 536.0f);
        const int y0 = Edge(s, 330.0f), y1 = Edge(s, 340.0f);
        Fill(surface, x0, y0, x1, y1, Color{0.0f, 0.0f, 0.0f, 0.45f});
        LookFrame(surface, x0, y0, x1 - x0, y1 - y0, WithAlpha(kLine, 0.3f));
        // Filled width in pixels, border included. At scale 1 the bar runs from 32 to 568, so 50%
        // gives 50 * 536 / 100 = 268.
        const int n = progress * (x1 - x0) / 100;
        // One pixel at each end belongs to the frame, so a width under 3 leaves no column to draw.
        if (n >= 3) {
            const int columns = n - 2;
            const int top = Edge(s, 331.0f), bottom = Edge(s, 339.0f);
            for (int i = 0; i < columns; ++i) {
                // The red grows from 0.7 to full opacity towards the leading end, whatever the
                // current length.
                const Color c = WithAlpha(kLookRed, 0.7f + 0.3f * Along(i, columns));
                Fill(surface, x0 + 1 + i, top, x0 + 2 + i, bottom, c);
            }
        }
        return;
    }
    const HostHdView hd = Host_HdViewState();
    const char* version = hd.development ? "local preview"
                                         : (hd.version != nullptr && hd.version[0] != '\0' ? hd.version : "none");
    std::snprintf(text, sizeof text, "Installed version: %s", version);
    DrawText(surface, 32.0f * s, 312.0f * s, 15.0f * s, text, kLookDim, ALIGN_LEFT);
}

void PaintTabs(const Painter* p) {
    OverlaySurface* surface = p->surface;
    const float s = p->s;
    for (int page = 0; page < kHostSettingsPages; ++page) {
        // Tabs are 107.2 units apart. The highlight is inset by 3 on both sides, which gives its
        // width of 101.2, and the name is centred at half the pitch, 53.6.
        const float g = 32.0f + 107.2f * static_cast<float>(page);
        const bool current = page == p->state->page;
        if (current) {
            const int x0 = Edge(s, g + 3.0f), x1 = Edge(s, g + 3.0f + 101.2f);
            const int y0 = Edge(s, 62.0f), y1 = Edge(s, 62.0f + 34.0f);
            const int rows = y1 - y0;
            // One pixel row at a time, fading from clear at the top to 0.3 opacity at the bottom.
            for (int i = 0; i < rows; ++i)
                Fill(surface, x0, y0 + i, x1, y0 + i + 1, WithAlpha(kLookSteel, 0.3f * Along(i, rows)));
            // Never thinner than two pixels, so the underline stays visible at small scales.
            const int thick = std::max(2, static_cast<int>(2.0f * s));
            Fill(surface, x0, y1 - thick, x1, y1, kLookRed);
        }
        char name[32];
        size_t n = 0;
        // Upper-cases a to z by hand, independent of the locale, and stops after 31 characters to
        // leave room for the terminator.
        for (const char* c = kPageNames[page]; *c != '\0' && n < sizeof name - 1; ++c, ++n)
            name[n] = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
        name[n] = '\0';
        DrawSpaced(surface, (g + 53.6f) * s, 84.0f * s, 12.0f * s, 2.0f * s, name,
                   current ? kLookText : WithAlpha(kLookDim, 0.9f), ALIGN_CENTRE);
    }
}

}  // namespace

void PaintRows(const Painter* p) {
    const HostOverlayState* state = p->state;
    OverlaySurface* surface = p->surface;
    const float s = p->s;
    const int items = Host_SettingsItemCount(state->page);
    // Two rows follow the page's own items: row `items` is Resume and row `items + 1` is Quit.
    for (int row = 0; row < items + 2; ++row) {
        // A negative slot means the row is not visible at the current scroll position, so it is
        // skipped.
        const int slot = OverlayVisibleSlotForRow(state, row);
        if (slot < 0) continue;
        const float top = RowTop(slot);
        const float mid = top + 23.0f;
        const float baseline = mid + 6.0f;
        const int selected = state->row == row ? 1 : 0;
        // The last argument marks slots 0 and 10, the first slot of each of the two groups that
        // RowTop sets apart.
        LookRowBand(p, kPanelW, top, mid, selected, slot == 0 || slot == 10 ? 1 : 0);
        const Color label = WithAlpha(kLookText, selected ? 1.0f : 0.78f);
        if (row >= items) {
            const bool quit = row == items + 1;
            DrawText(surface, 48.0f * s, baseline * s, 17.0f * s, quit ? "Quit game" : "Resume game",
                     quit ? WithAlpha(kLookRed, selected ? 1.0f : 0.85f) : label, ALIGN_LEFT);
            if (selected)
                DrawSpaced(surface, 443.0f * s, (baseline - 1.0f) * s, 12.0f * s, 2.5f * s, "PRESS ENTER", kLookRed,
                           ALIGN_CENTRE);
            continue;
        }
        switch (state->page) {
        case HOST_PAGE_GRAPHICS:
        case HOST_PAGE_AUDIO: {
            // The Audio page reads its first entry whatever the row, while Graphics picks the
            // entry by row.
            const OverlaySetting& setting = state->page == HOST_PAGE_AUDIO ? kAudio[0] : kGraphics[row];
            // An option value outside the list shows the nearest name instead of reading past the
            // array. This needs a count of at least 1.
            const int index = std::clamp(setting.get(), 0, setting.count - 1);
            PaintValueRow(p, setting.label, setting.names[index], mid, baseline, selected, 0, label);
            break;
        }
        case HOST_PAGE_CONTROLS: PaintControlsRow(p, row, mid, baseline, selected, label); break;
        case HOST_PAGE_IMAGES:
            if (row == 2) {
                PaintValueRow(p, "Setup wizard", "Run again", mid, baseline, selected, 0, label);
            } else {
                char name[16];
                std::snprintf(name, sizeof name, "Disc %d", row + 1);
                PaintValueRow(p, name, g_CdImageVolumes[row] != nullptr ? "Mounted" : "Select image...", mid,
                              baseline, selected, 0, label);
            }
            break;
        case HOST_PAGE_MODS: PaintModsRow(p, row, mid, baseline, selected, label); break;
        default: break;
        }
    }
    if (state->page == HOST_PAGE_MODS) PaintModsStatus(p);
    if (state->page == HOST_PAGE_CONTROLS) {
        const float track = 406.0f;
        // The thumb shows 9 rows out of 23, about 158.9 of the 406 units.
        const float thumb = track * 9.0f / 23.0f;
        const float scroll = static_cast<float>(std::clamp(state->scroll, 0, kControlsMaxScroll));
        // The 14 is 23 - 9, the number of steps the list can scroll. At scroll 14 the thumb starts
        // at about 425.1 and ends at 584, the end of the track; at scroll 0 it starts at 178.
        // Change it together with the 9 and 23 above.
        LookScrollBar(p, 587.0f, 178.0f, track, 178.0f + scroll / 14.0f * (track - thumb), thumb);
    }
}

void OverlayPaint(const OverlayLayout* layout) {
    OverlaySurface* surface = &s_overlaySurface;
    const HostOverlayState* state = &s_overlayState;
    // Drawing blends onto what is already there, so the last frame has to be wiped to transparent
    // first. Each pixel takes four bytes.
    if (surface->pixels != nullptr)
        std::memset(surface->pixels, 0, static_cast<size_t>(surface->w) * static_cast<size_t>(surface->h) * 4);
    const Painter p{surface, state, layout->scale};
    PaintFrame(&p, kPanelW, kPanelH);
    LookTitle(&p, kPanelW, 108.0f, "SETTINGS", "GAME PAUSED");
    PaintTabs(&p);
    PaintRows(&p);
    const char* help;
    // A status message wins over the capture prompt, and both win over the help text of the
    // selected row.
    if (state->status != nullptr && state->status[0] != '\0')
        help = state->status;
    else if (state->capturing_binding)
        help = "Press a key or controller button to bind. Esc cancels.";
    else
        help = Host_SettingsRowHelp(state, state->row);
    const char* keys = state->page == HOST_PAGE_MODS
                           ? "Enter / click activate   PgUp/PgDn page   Esc resume"
                           : "Up/Down select   Left/Right change   PgUp/PgDn page   Esc resume";
    LookHelpBox(&p, kPanelW, 702.0f, 80.0f, help, keys);
    OverlayMarkSolidTexel(surface);
}
