// The screenshot panel over the paused game: the background identity, an
// issue tag, a note typed on the keyboard or on an on-screen keyboard, the
// auto-upload switch, and Save or Cancel. It lives in the overlay's state
// record with `screenshot` set.
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "boot/host/host_options.h"
#include "boot/host/host_overlay.h"
#include "boot/host/host_painter.h"
#include "boot/host/host_screenshot.h"

// Turns keyboard, mouse and controller events into edits of one HostOverlayState and paints that
// record as the panel. Host_ProcessScreenshotEvent hands an event to Key, Button, AppendText or
// the pointer handler, which change the selection, the note, the tag or the upload option and set
// `dirty`. While `osk_open` is set, directions move between on-screen keys and the selected row
// stays on the note. Close ends the panel by clearing `lumo_open` and leaves the player's choice
// in `save_shot`. Hit tests and painting share the same geometry helpers, so a layout change
// belongs in those helpers to keep clicks on what is drawn.
const char* const kScreenshotOskKeys[kScreenshotOskRows * kScreenshotOskCols] = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",     "n",    "o",     "p",    "q", "r", "s", "t",
    "u", "v", "w", "x", "y", "z", "0", "1", "2", "3", "4", "5", "6",     "7",    "8",     "9",    "Space", "Bksp",
    "Clear", "Done",
};

namespace {

constexpr float kPanelW = 600.0f;
constexpr float kRowH = 46.0f;
constexpr float kRowLeft = 16.0f;
constexpr float kRowRight = 584.0f;
// A press left of this x steps a value row back; a press at or right of it steps forward.
constexpr float kValueCentre = 443.0f;
// Keys are 53.6 by 38 units apart but 49.6 by 34 in size, which leaves a gap of 4 on both axes.
// The last column ends at 34 + 9 * 53.6 + 49.6 = 566 and the last row at 210 + 3 * 38 + 34 = 358,
// above the row that starts at 368 while the keyboard is open.
constexpr float kKeyLeft = 34.0f, kKeyTop = 210.0f, kKeyPitchX = 53.6f, kKeyPitchY = 38.0f;
constexpr float kKeyW = 49.6f, kKeyH = 34.0f;
constexpr int kRows = 5;
// `status` keeps a pointer to this text, so it has to have static storage.
constexpr char kNoAddressHint[] = "Set [screenshots] upload_url in vorlane-nyra.toml or VN_SCREENSHOT_UPLOAD_URL.";

bool Repeat(const SDL_Event* e) { return e->key.repeat != 0; }

bool HasAddress() { return Host_ScreenshotUploadUrl()[0] != '\0'; }

// Leaves everything else as it is: an auto-upload switch flipped in the panel stays flipped after
// Cancel.
void Close(HostOverlayState* state, int save) {
    state->save_shot = save;
    state->lumo_open = 0;
}

// Removing one byte removes one character, because AppendText and AppendSpace put nothing but
// printable ASCII into the note.
void Backspace(HostOverlayState* state) {
    const size_t length = std::strlen(state->note);
    if (length == 0) return;
    state->note[length - 1] = '\0';
    state->dirty = 1;
}

// Used for physical typing and for on-screen keys alike, whichever row is selected.
void AppendText(HostOverlayState* state, const char* text) {
    size_t length = std::strlen(state->note);
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != '\0'; ++c) {
        // Bytes outside 32 to 126 are skipped one by one, so a multi-byte UTF-8 letter disappears
        // whole and its ASCII neighbours stay. The same test drops whatever exceeds the limit.
        // With 127 characters the terminator lands at index 127, so `note` has to hold at least
        // 128 bytes.
        if (*c < 32 || *c > 126 || length >= size_t(kScreenshotNoteMax)) continue;
        state->note[length++] = char(*c);
        state->note[length] = '\0';
    }
    state->status = nullptr;
    state->dirty = 1;
}

// Same limit as AppendText: with 126 characters the space goes to index 126 and the terminator to
// 127; with 127 the note stays unchanged.
void AppendSpace(HostOverlayState* state) {
    const size_t length = std::strlen(state->note);
    if (length < size_t(kScreenshotNoteMax)) {
        state->note[length] = ' ';
        state->note[length + 1] = '\0';
    }
    state->status = nullptr;
    state->dirty = 1;
}

// `action` is the step, -1 or 1. A nonzero `activate_only` means the row was pressed rather than
// stepped with Left or Right. The note, Save and Cancel rows react to a press only; the tag and
// auto-upload rows react to both.
void RowAction(HostOverlayState* state, int action, int activate_only) {
    switch (state->row) {
    case 0:
        // Adding the count before the second modulo keeps the index from going negative: from tag
        // 0, a step of -1 gives (-1 + 7) % 7 = 6, the last tag.
        state->tag_index = ((state->tag_index + action) % kScreenshotTagCount + kScreenshotTagCount) % kScreenshotTagCount;
        state->status = nullptr;
        state->dirty = 1;
        break;
    case 1:
        if (!activate_only) return;
        state->osk_open = state->osk_open ? 0 : 1;
        state->status = nullptr;
        state->dirty = 1;
        break;
    case 2:
        if (HasAddress()) {
            // The direction does not matter here, since both steps flip the switch. The option
            // changes at once, not when the panel is saved.
            host_options.screenshot_auto_upload = host_options.screenshot_auto_upload ? 0 : 1;
            state->status = nullptr;
        } else {
            state->status = kNoAddressHint;
        }
        state->dirty = 1;
        break;
    case 3:
        if (activate_only) Close(state, 1);
        break;
    case 4:
        if (activate_only) Close(state, 0);
        break;
    default: break;
    }
}

// Presses the selected key. The word keys are compared first, because whatever reaches the last
// branch is typed into the note as it stands.
void OskActivate(HostOverlayState* state) {
    const int row = state->osk_row, col = state->osk_col;
    if (row < 0 || row >= kScreenshotOskRows || col < 0 || col >= kScreenshotOskCols) return;
    // The table is stored row by row: row 2, column 5 is index 25, "z", and row 3, column 9 is
    // index 39, "Done".
    const char* key = kScreenshotOskKeys[row * kScreenshotOskCols + col];
    if (std::strcmp(key, "Done") == 0) {
        state->osk_open = 0;
        state->dirty = 1;
    } else if (std::strcmp(key, "Clear") == 0) {
        state->note[0] = '\0';
        state->dirty = 1;
    } else if (std::strcmp(key, "Bksp") == 0) {
        if (state->note[0] == '\0') return;
        Backspace(state);
        state->status = nullptr;
    } else if (std::strcmp(key, "Space") == 0) {
        AppendSpace(state);
    } else {
        AppendText(state, key);
    }
}

// True modulo for steps below zero: Wrap(-1, 5) is (-1 + 5) % 5 = 4. C++'s own % would keep the
// minus sign.
int Wrap(int value, int count) { return (value % count + count) % count; }

void MoveRow(HostOverlayState* state, int step) {
    state->row = Wrap(state->row + step, kRows);
    state->dirty = 1;
}

// The axes wrap separately: Right from column 9 returns to column 0 of the same row.
void MoveKey(HostOverlayState* state, int rows, int cols) {
    state->osk_row = Wrap(state->osk_row + rows, kScreenshotOskRows);
    state->osk_col = Wrap(state->osk_col + cols, kScreenshotOskCols);
    state->dirty = 1;
}

// `osk_row` and `osk_col` are kept, so the keyboard reopens on the key last selected.
void CloseKeyboard(HostOverlayState* state) {
    state->osk_open = 0;
    state->dirty = 1;
}

// Handles editing and navigation only; characters arrive as SDL_TEXTINPUT and go to AppendText.
void Key(HostOverlayState* state, const SDL_Event* e) {
    const bool osk = state->osk_open != 0;
    switch (e->key.keysym.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
        // A held Enter sends repeated key-down events. Without this test it would open and close
        // the keyboard, or type the same key, again and again.
        if (Repeat(e)) break;
        if (osk)
            OskActivate(state);
        else
            RowAction(state, 1, 1);
        break;
    case SDL_SCANCODE_ESCAPE:
        // Without this test, an Escape held to close the keyboard would cancel the whole panel on
        // its next repeat.
        if (Repeat(e)) break;
        if (osk)
            CloseKeyboard(state);
        else
            Close(state, 0);
        break;
    case SDL_SCANCODE_BACKSPACE:
    case SDL_SCANCODE_DELETE: Backspace(state); break;
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_LEFT: {
        const int step = e->key.keysym.scancode == SDL_SCANCODE_RIGHT ? 1 : -1;
        // Held arrows keep moving across the keys, but a row's value changes once per press, so
        // holding Right does not race through the tags.
        if (osk)
            MoveKey(state, 0, step);
        else if (state->row != 1 && !Repeat(e))
            RowAction(state, step, 0);
        break;
    }
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_UP: {
        const int step = e->key.keysym.scancode == SDL_SCANCODE_DOWN ? 1 : -1;
        if (osk)
            MoveKey(state, step, 0);
        else
            MoveRow(state, step);
        break;
    }
    default: break;
    }
}

// Follows Key, with two additions: Y types a space while the keyboard is open, and Start is a
// shortcut to saving.
void Button(HostOverlayState* state, const SDL_Event* e) {
    const bool osk = state->osk_open != 0;
    switch (e->cbutton.button) {
    case SDL_CONTROLLER_BUTTON_A:
        if (osk)
            OskActivate(state);
        else
            RowAction(state, 1, 1);
        break;
    case SDL_CONTROLLER_BUTTON_B:
        if (osk)
            CloseKeyboard(state);
        else
            Close(state, 0);
        break;
    case SDL_CONTROLLER_BUTTON_X: Backspace(state); break;
    case SDL_CONTROLLER_BUTTON_Y:
        if (osk) AppendSpace(state);
        break;
    case SDL_CONTROLLER_BUTTON_START:
        // With the keyboard open, Start only closes it and selects the Save row; a second Start
        // then saves. With it closed, Start saves from any row.
        if (osk) {
            state->osk_open = 0;
            state->row = 3;
            state->dirty = 1;
        } else {
            Close(state, 1);
        }
        break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: {
        const int step = e->cbutton.button == SDL_CONTROLLER_BUTTON_DPAD_DOWN ? 1 : -1;
        if (osk)
            MoveKey(state, step, 0);
        else
            MoveRow(state, step);
        break;
    }
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: {
        const int step = e->cbutton.button == SDL_CONTROLLER_BUTTON_DPAD_RIGHT ? 1 : -1;
        if (osk)
            MoveKey(state, 0, step);
        else
            RowAction(state, step, 0);
        break;
    }
    default: break;
    }
}

float KeyX(int col) { return kKeyLeft + kKeyPitchX * float(col); }
float KeyY(int row) { return kKeyTop + kKeyPitchY * float(row); }

}  // namespace

// The extra 164 units equal the distance the help box moves down, from 362 to 526, so the margin
// below it stays at 10 units.
float Host_ScreenshotPanelHeight(const HostOverlayState* state) { return state->osk_open ? 614.0f : 450.0f; }

// The open keyboard sits between the note row and the auto-upload row. Row 2 then moves from 204
// to 368, and rows 3 and 4 move 14 units more: row 3 goes from 250 to 428.
float Host_ScreenshotRowTop(const HostOverlayState* state, int row) {
    float top = 112.0f + kRowH * float(row);
    if (state->osk_open && row >= 2) top += 164.0f;
    if (state->osk_open && row >= 3) top += 14.0f;
    return top;
}

void Host_ApplyScreenshotRowAction(int action, int activate_only) { RowAction(&s_overlayState, action, activate_only); }

void Host_ScreenshotOskActivate() { OskActivate(&s_overlayState); }

void Host_ScreenshotAppendText(const char* text) { AppendText(&s_overlayState, text); }

// Handles motion (`click` 0) and left presses (`click` 1). The keys are tested first, then the
// rows, and last whether a press fell outside the panel. Hovering alone moves the selection.
void Host_ProcessScreenshotPointer(HostOverlayState* state, float x, float y, int click, SDL_Window* game,
                                   SDL_Window* fallback) {
    SDL_Window* window = fallback != nullptr ? fallback : game;
    float dx = 0.0f, dy = 0.0f;
    Host_OverlayPointToPanel(window, x, y, &dx, &dy);

    if (state->osk_open) {
        for (int r = 0; r < kScreenshotOskRows; ++r) {
            for (int c = 0; c < kScreenshotOskCols; ++c) {
                const float kx = KeyX(c), ky = KeyY(r);
                // A point in the gap between two keys matches none of them. No row overlaps the
                // key area either, so a press there does nothing.
                if (!(dx >= kx && dx < kx + kKeyW && dy >= ky && dy < ky + kKeyH)) continue;
                if (state->osk_row != r || state->osk_col != c) {
                    state->osk_row = r;
                    state->osk_col = c;
                    state->dirty = 1;
                }
                // A press may close the keyboard and move the rows: the same
                // click must not land on the row that moves under it.
                if (click) OskActivate(state);
                return;
            }
        }
    }

    if (dx >= kRowLeft && dx < kRowRight) {
        for (int row = 0; row < kRows; ++row) {
            const float top = Host_ScreenshotRowTop(state, row);
            if (!(dy >= top && dy < top + kRowH)) continue;
            if (state->row != row) {
                state->row = row;
                state->dirty = 1;
            }
            // Pointing at another row closes the keyboard even without a press, which keeps the
            // note row selected whenever the keyboard is open. `row` was found with the open
            // layout, so a press still acts on the row that was under the pointer.
            if (row != 1 && state->osk_open) CloseKeyboard(state);
            if (click) {
                if (row == 0 || row == 2)
                    RowAction(state, dx < kValueCentre ? -1 : 1, 0);
                else
                    RowAction(state, 1, 1);
            }
            return;
        }
    }

    // A press outside the panel counts as Cancel, while one on its empty parts is ignored.
    if (click && !(dx >= 0.0f && dx < kPanelW && dy >= 0.0f && dy < Host_ScreenshotPanelHeight(state)))
        Close(state, 0);
}

void Host_ProcessScreenshotEvent(HostOverlayState* state, const SDL_Event* event, SDL_Window* game,
                                 SDL_Window* fallback) {
    switch (event->type) {
    case SDL_KEYDOWN: Key(state, event); break;
    case SDL_TEXTINPUT: AppendText(state, event->text.text); break;
    case SDL_CONTROLLERBUTTONDOWN: Button(state, event); break;
    case SDL_MOUSEMOTION:
        Host_ProcessScreenshotPointer(state, float(event->motion.x), float(event->motion.y), 0, game, fallback);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event->button.button == SDL_BUTTON_LEFT)
            Host_ProcessScreenshotPointer(state, float(event->button.x), float(event->button.y), 1, game, fallback);
        break;
    default: break;
    }
}

// Redraws the whole panel from `state`, which it does not change. Positions are in design units
// and are multiplied by the layout's scale when drawn.
void OverlayPaintScreenshot(OverlaySurface* surface, const HostOverlayState* state, const OverlayLayout* layout) {
    const float s = layout->scale;
    const Painter p{surface, state, s};
    if (surface->pixels != nullptr) std::memset(surface->pixels, 0, size_t(surface->w) * size_t(surface->h) * 4);
    const bool osk = state->osk_open != 0;
    const float panelH = Host_ScreenshotPanelHeight(state);

    PaintFrame(&p, kPanelW, panelH);
    LookTitle(&p, kPanelW, 66.0f, "SAVE SCREENSHOT", "GAME PAUSED");
    DrawText(surface, 32.0f * s, 96.0f * s, 15.0f * s,
             state->bg_summary[0] != '\0' ? state->bg_summary : "Background ID: none", kLookSteel, ALIGN_LEFT);

    const bool address = HasAddress();
    for (int row = 0; row < kRows; ++row) {
        const float top = Host_ScreenshotRowTop(state, row);
        const float mid = top + 23.0f;
        const float baseline = mid + 6.0f;
        // While the keyboard is open the note row is the one highlighted, as the letters go there.
        const int selected = osk ? (row == 1 ? 1 : 0) : (state->row == row ? 1 : 0);
        LookRowBand(&p, kPanelW, top, mid, selected, row == 0 || row == 3 ? 1 : 0);
        const Color label{kLookText.r, kLookText.g, kLookText.b, selected ? 1.0f : 0.78f};
        switch (row) {
        case 0: {
            int tag = state->tag_index;
            // An index outside the table shows the first tag instead of reading past the names.
            if (tag < 0 || tag >= kScreenshotTagCount) tag = 0;
            PaintValueRow(&p, "Issue tag", kScreenshotTagNames[tag], mid, baseline, selected, 0, label);
            break;
        }
        case 1:
            DrawText(surface, 48.0f * s, baseline * s, 17.0f * s, "Note", label, ALIGN_LEFT);
            if (state->note[0] == '\0' && !selected && !osk) {
                DrawText(surface, 138.0f * s, baseline * s, 15.0f * s, "Type or press Enter / South for keyboard...",
                         kLookDim, ALIGN_LEFT);
            } else {
                // One byte more than the note, so the "|" cursor still fits behind a note that
                // fills its buffer.
                char text[sizeof state->note + 1];
                std::snprintf(text, sizeof text, "%s%s", state->note, selected || osk ? "|" : "");
                DrawText(surface, 138.0f * s, baseline * s, 16.0f * s, text, kLookText, ALIGN_LEFT);
            }
            break;
        case 2:
            PaintValueRow(&p, "Auto-upload",
                          address ? (host_options.screenshot_auto_upload ? "On" : "Off") : "Not configured", mid,
                          baseline, selected, 0, label);
            break;
        case 3:
            DrawText(surface, 48.0f * s, baseline * s, 17.0f * s,
                     address && host_options.screenshot_auto_upload ? "Save & upload screenshot" : "Save screenshot",
                     label, ALIGN_LEFT);
            break;
        default:
            DrawText(surface, 48.0f * s, baseline * s, 17.0f * s, "Cancel", selected ? kLookRed : label, ALIGN_LEFT);
            break;
        }
    }

    if (osk) {
        // Both edges of a key are rounded to whole pixels and the size is their difference. At
        // scale 1 the first key runs from 34 to 84 and the second from 88 to 137, so rounding
        // errors do not add up across a row.
        const auto edge = [s](float v) { return int(std::floor(v * s + 0.5f)); };
        for (int r = 0; r < kScreenshotOskRows; ++r) {
            for (int c = 0; c < kScreenshotOskCols; ++c) {
                const float kx = KeyX(c), ky = KeyY(r);
                const bool chosen = r == state->osk_row && c == state->osk_col;
                const int x0 = edge(kx), y0 = edge(ky), x1 = edge(kx + kKeyW), y1 = edge(ky + kKeyH);
                const Color fill = chosen ? Color{kLookRed.r, kLookRed.g, kLookRed.b, 0.3f} : Color{0, 0, 0, 0.35f};
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) BlendPixel(surface, x, y, fill, 1.0f);
                LookFrame(surface, x0, y0, x1 - x0, y1 - y0, chosen ? kLookRed : Color{0.8f, 0.86f, 0.95f, 0.18f});
                DrawText(surface, (kx + 24.8f) * s, (ky + 22.0f) * s, 14.0f * s,
                         kScreenshotOskKeys[r * kScreenshotOskCols + c], chosen ? kLookText : kLookDim, ALIGN_CENTRE);
            }
        }
    }

    // A status message takes the place of the key hints until an action sets it back to null.
    const char* help = state->status;
    if (help == nullptr || help[0] == '\0') {
        help = osk ? "D-pad select key   South/Enter type   West Bksp   North Space   Start Done"
                   : "Type note or press South/Enter on Note for controller keyboard. Start saves.";
    }
    LookHelpBox(&p, kPanelW, osk ? 526.0f : 362.0f, 78.0f, help,
                "Up/Down select   Left/Right change   Start/Enter save   Esc/East cancel");
    OverlayMarkSolidTexel(surface);
}
