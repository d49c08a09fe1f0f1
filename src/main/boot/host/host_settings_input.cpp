// The settings overlay's input: while it is closed the host's own bindings
// (Escape and the Settings chord open it, the Screenshot binding, the Speed
// binding's fast-forward, the pause while the window has no focus); while it
// is open its pages' keys, buttons, stick, wheel and pointer, and the capture
// of new bindings.
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>

#include "boot/host/host_main.h"
#include "boot/host/host_options.h"
#include "boot/host/host_settings.h"
#include "platform/overlay.h"

// One entry per controller, so that a chord or trigger held on one controller does not hide a
// fresh press on another. An entry's held flag is what turns a stream of events into a single
// action.
HostPadHold host_settings_pads[kHostPadHolds];
HostPadHold host_screenshot_pads[kHostPadHolds];
// Set once the key chord is complete and cleared by an event of one of its keys that finds the
// chord broken, so key repeats cannot open the overlay again.
int host_settings_keys_held;

namespace {

// Two thresholds keep a trigger resting near the press point from flickering: after 16500 has
// pressed it, 15000 still counts as held and 8000 lets go.
constexpr int kTriggerPressed = 16000;
constexpr int kTriggerReleased = 8000;
constexpr int kStickActs = 16000;
constexpr int kStickRearms = 7999;
constexpr int kBindLeftTrigger = 26;
constexpr int kBindRightTrigger = 27;
// Row 0 of the Controls page stays in slot 0, which leaves slots 1 to 9 for the 23 rows that
// scroll; 23 - 9 gives kControlsMaxScroll, 14.
constexpr int kControlsMaxItemSlots = 9;

// The panel's design size and the rows' geometry, in design units.
constexpr float kPanelW = 600.0f;
constexpr float kPanelH = 794.0f;
constexpr float kTabLeft = 32.0f;
// Five tabs of this width span 32 to 568, which leaves equal margins in the 600-unit panel.
constexpr float kTabW = 107.2f;
constexpr float kTabTop = 62.0f;
constexpr float kTabBottom = 96.0f;
constexpr float kRowLeft = 16.0f;
constexpr float kRowRight = 584.0f;
constexpr float kRowH = 46.0f;
// A click on a value row left of this x steps the value down, and one at or right of it steps it
// up.
constexpr float kValueCentre = 443.0f;

const HostSettingsCalls& Calls() { return Host_SettingsCalls(); }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Reads the key member of the event union, so it is meaningful for key events only.
bool Repeat(const SDL_Event* e) { return e->key.repeat != 0; }

bool FromWindow(const SDL_Event* e, SDL_Window* window) {
    return window != nullptr && e->window.windowID == SDL_GetWindowID(window);
}

// The largest first visible row. Pages other than Controls have ten item slots, so one with ten
// items or fewer does not scroll.
int MaxScroll(int page) {
    if (page == HOST_PAGE_CONTROLS) return kControlsMaxScroll;
    const int items = Host_SettingsItemCount(page);
    return items > 10 ? items - 10 : 0;
}

// The hold tables' key for a controller. An entry's id 0 marks it free, but
// SDL numbers its first controller 0: the tables hold the id plus one.
SDL_JoystickID Key(SDL_JoystickID which) { return SDL_JoystickID(uint32_t(which) + 1u); }

// The controller's entry in a hold table, or null.
HostPadHold* Entry(HostPadHold* table, SDL_JoystickID which) {
    // An id of -1 gives key 0, the mark of a free entry; the test for 0 below keeps it from
    // matching one.
    const SDL_JoystickID id = Key(which);
    for (int i = 0; i < kHostPadHolds; ++i)
        if (table[i].id == id && id != 0) return &table[i];
    return nullptr;
}

// Its entry, or the first free one taken for it; null for a controller the
// table has no room for.
HostPadHold* EntryOrNew(HostPadHold* table, SDL_JoystickID which) {
    if (HostPadHold* entry = Entry(table, which)) return entry;
    // Storing key 0 would leave the entry looking free, so such an id gets none.
    if (Key(which) == 0) return nullptr;
    for (int i = 0; i < kHostPadHolds; ++i) {
        if (table[i].id == 0) {
            table[i] = HostPadHold{Key(which), 0};
            return &table[i];
        }
    }
    return nullptr;
}

// SDL gives a reconnected controller a new instance id, so an entry left behind would keep its
// place and its held flag with no event to clear it.
void Forget(HostPadHold* table, SDL_JoystickID which) {
    if (HostPadHold* entry = Entry(table, which)) *entry = HostPadHold{0, 0};
}

bool IsTrigger(int binding) { return binding == kBindLeftTrigger || binding == kBindRightTrigger; }

// Anything but 26 yields the right trigger, so callers check IsTrigger first.
int TriggerAxis(int binding) {
    return binding == kBindLeftTrigger ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
}

// The event type is tested first because caxis is only valid for axis motion. An unbound slot (-1)
// fails IsTrigger and so matches no axis.
bool AxisOf(const SDL_Event* e, int binding) {
    return e->type == SDL_CONTROLLERAXISMOTION && IsTrigger(binding) && e->caxis.axis == TriggerAxis(binding);
}

bool IsButton(const SDL_Event* e) {
    return e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONUP;
}

void OpenSettings() { Calls().settings(Calls().game_window()); }

// Step 3: the game stands still, silent, until its window has focus again.
void FocusPause(SDL_Window* game) {
    const HostSettingsCalls& calls = Calls();
    calls.pause_clock(1);
    // Remembered so that sound which was already paused before the focus loss stays paused
    // afterwards.
    const int audio_was_paused = calls.audio_is_paused();
    calls.audio_pause();
    SDL_Event event;
    // A wait that returns 0 also ends the pause, so a failing event queue cannot leave the game
    // frozen here.
    while (calls.wait_event(&event)) {
        if (event.type == SDL_WINDOWEVENT && FromWindow(&event, game) &&
            event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            break;
        // Closing the game meanwhile still closes it, once the pause is over.
        if (event.type == SDL_QUIT ||
            (event.type == SDL_WINDOWEVENT && FromWindow(&event, game) && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            // The wait has already taken the event off the queue; it is put back so that the
            // normal loop gets to handle it.
            Lumo_PushEvent_SDL3(&event);
            break;
        }
    }
    // The loop above drops the events it reads, key releases among them, so what was held before
    // the pause can no longer be relied on.
    calls.ignore_held_keys();
    Host_ResetSpeedHold();
    calls.pause_clock(0);
    if (!audio_was_paused) calls.audio_unpause();
}

// Step 5: the Settings key chord; true when it opened the overlay.
bool SettingsKeys(const SDL_Event* e) {
    const int a = host_options.keys[kHostSlotSettings];
    const int b = host_options.keys[kHostSlotSettings2];
    const int code = e->key.keysym.scancode;
    // Key 0 means unbound. With both halves unbound no event gets past this line.
    if ((a == 0 || code != a) && (b == 0 || code != b)) return false;
    int count = 0;
    const Uint8* keys = Calls().keyboard_state(&count);
    // An unbound half counts as down, which lets a single key serve as the whole chord. A missing
    // or too short state array counts as up.
    const auto down = [&](int key) { return key == 0 || (keys != nullptr && key < count && keys[key] != 0); };
    if (!down(a) || !down(b)) {
        host_settings_keys_held = 0;
        return false;
    }
    // Only a key press that completes the chord opens the overlay; a repeat finds the flag already
    // set. The event is then reported as not handled and goes on to the other bindings.
    const bool edge = e->type == SDL_KEYDOWN && host_settings_keys_held == 0;
    host_settings_keys_held = 1;
    if (!edge) return false;
    OpenSettings();
    return true;
}

// Step 6's chord on one controller; true when it opened the overlay.
bool SettingsPad(const SDL_Event* e) {
    const int a = host_options.buttons[kHostSlotSettings];
    const int b = host_options.buttons[kHostSlotSettings2];
    // Any button event goes on to the live check below, but axis motion only when it belongs to a
    // trigger bound in the chord. This keeps stick motion from querying the controller and taking
    // entries.
    if (!IsButton(e) && !AxisOf(e, a) && !AxisOf(e, b)) return false;
    const SDL_JoystickID id = IsButton(e) ? e->cbutton.which : e->caxis.which;
    SDL_GameController* pad = Calls().pad_for_id(id);
    int held;
    // Here -1 means unbound, since 0 is a real button. One bound half works alone, two must be
    // down on the same controller, and none gives 0.
    if (a < 0)
        held = b >= 0 ? Host_PadBindingHeld(pad, b) : 0;
    else
        held = Host_PadBindingHeld(pad, a) && (b < 0 || Host_PadBindingHeld(pad, b));
    HostPadHold* entry = EntryOrNew(host_settings_pads, id);
    // With the table full there is nowhere to remember the hold, so the chord is ignored on this
    // controller rather than opening on every event.
    if (entry == nullptr) return false;
    const int was = entry->held;
    // Stored before the overlay opens, because that call is modal and returns only after the
    // overlay has closed.
    entry->held = held;
    if (was || !held) return false;
    OpenSettings();
    return true;
}

// Step 6's screenshot on a trigger: pressed above 16000, released at 8000.
void ScreenshotTrigger(const SDL_Event* e) {
    const SDL_JoystickID id = e->caxis.which;
    // Only looks the entry up: a trigger at rest sends small values too, and these must not use up
    // the table. An entry is taken once the press threshold is passed.
    HostPadHold* entry = Entry(host_screenshot_pads, id);
    const int value = e->caxis.value;
    if (entry != nullptr && entry->held) {
        // Letting go frees the entry for another controller as well as re-arming the trigger.
        if (value <= kTriggerReleased) *entry = HostPadHold{0, 0};
        return;
    }
    if (value <= kTriggerPressed) return;
    entry = EntryOrNew(host_screenshot_pads, id);
    if (entry == nullptr) return;
    entry->held = 1;
    Calls().take_screenshot();
}

// Step 8: the Speed binding. -1 when the event is not the binding's, else
// whether it is consumed.
int SpeedEvent(const SDL_Event* e) {
    const HostSettingsCalls& calls = Calls();
    // Something else has changed the speed since the binding last set it, so the remembered holds
    // no longer describe what is running.
    if (calls.video_get_speed() != uint32_t(host_speed)) Host_ResetSpeedHold();
    const int key = host_options.keys[kHostSlotSpeed];
    const int button = host_options.buttons[kHostSlotSpeed];
    int consumed = 0;
    bool pad_event = false;
    SDL_JoystickID id = 0;
    int pressed = 0;
    if ((e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) && key != 0 && e->key.keysym.scancode == key) {
        // A key repeat leaves the hold as it is but is still consumed, so it does not reach the
        // game.
        if (!Repeat(e)) host_speed_key_held = e->type == SDL_KEYDOWN ? 1 : 0;
        consumed = 1;
    } else if (e->type == SDL_CONTROLLERDEVICEREMOVED) {
        // No return here: the code below recomputes the speed, so fast-forward held on the removed
        // controller ends.
        Forget(host_speed_pads, e->cdevice.which);
    } else if (IsButton(e) && button >= 0 && e->cbutton.button == button) {
        pad_event = true;
        id = e->cbutton.which;
        pressed = e->type == SDL_CONTROLLERBUTTONDOWN ? 1 : 0;
        consumed = 1;
    } else if (AxisOf(e, button)) {
        // Unlike a button, a trigger leaves consumed at 0, so its motion changes the speed and
        // still reaches later handling.
        pad_event = true;
        id = e->caxis.which;
        const HostPadHold* entry = Entry(host_speed_pads, id);
        // The threshold depends on the earlier state: 12000 is not a press for a free trigger but
        // keeps a held one held.
        pressed = e->caxis.value > (entry != nullptr && entry->held ? kTriggerReleased : kTriggerPressed) ? 1 : 0;
    } else {
        return -1;
    }
    if (pad_event) {
        // A release frees the entry, and a release without an entry takes none. A press that finds
        // the table full is dropped.
        if (HostPadHold* entry = Entry(host_speed_pads, id)) {
            if (pressed)
                entry->held = 1;
            else
                *entry = HostPadHold{0, 0};
        } else if (pressed) {
            if (HostPadHold* fresh = EntryOrNew(host_speed_pads, id)) fresh->held = 1;
        }
    }
    // The key and all controllers are combined, so letting go of one does not end fast-forward
    // while another is still held.
    int held = host_speed_key_held;
    for (const HostPadHold& pad : host_speed_pads)
        if (pad.id != 0 && pad.held) held = 1;
    int effective = held;
    if (host_options.speed_toggle) {
        // Only the change from nothing held to something held flips the toggle. Pressing the key
        // flips it, adding a controller button while the key is down does not, and releasing both
        // leaves it as it was.
        if (held && !host_speed_was_held) host_speed_toggled = host_speed_toggled ? 0 : 1;
        host_speed_was_held = held;
        effective = host_speed_toggled;
    }
    const int target = effective ? int(host_options.speed_factor) : 1;
    // The actual video speed is compared too, so a speed changed elsewhere is set again even when
    // host_speed already equals the target.
    if (target != host_speed || uint32_t(target) != calls.video_get_speed()) {
        host_speed = target;
        calls.video_set_speed(uint32_t(target));
    }
    return consumed;
}

void Close(HostOverlayState* state) { state->lumo_open = 0; }

// Row and scroll go back to 0 because pages differ in length and the old values could lie past the
// new page's end. A capture in progress is abandoned, as its slot is derived from the row.
void ChangePage(HostOverlayState* state, int page) {
    state->page = page;
    state->row = 0;
    state->scroll = 0;
    state->bind_device = HOST_BIND_KEYBOARD;
    state->capturing_binding = 0;
    state->status = nullptr;
    state->dirty = 1;
}

void StepPage(HostOverlayState* state, int step) {
    // The remainder of a negative number is negative in C++, hence the second one: from page 0 a
    // step of -1 gives -1, then 4, the last page.
    ChangePage(state, ((state->page + step) % kHostSettingsPages + kHostSettingsPages) % kHostSettingsPages);
}

void StepRow(HostOverlayState* state, int step) {
    // The two extra rows are "Resume game" and "Quit game", so moving up from row 0 lands on "Quit
    // game".
    const int rows = Host_SettingsItemCount(state->page) + 2;
    state->row = ((state->row + step) % rows + rows) % rows;
    Host_EnsureControlsRowVisible(state);
    state->dirty = 1;
}

// Change steps a value in either direction, while Activate passes activate_only as 1 for Enter,
// South and clicks on action rows.
void Change(HostOverlayState* state, int action, SDL_Window* game) { Host_ApplySettingsAction(state, action, 0, game); }
void Activate(HostOverlayState* state, SDL_Window* game) { Host_ApplySettingsAction(state, 1, 1, game); }

// The left stick: the direction to act on (once as it passes ±16000), 0 for
// none; `memory` re-arms within ±7999.
int StickStep(int value, int* memory) {
    if (value > kStickActs) {
        // The memory holds the last direction acted on. A swing straight from 17000 to -17000 acts
        // again without passing the centre, because the remembered 1 differs from -1.
        if (*memory == 1) return 0;
        *memory = 1;
        return 1;
    }
    if (value < -kStickActs) {
        if (*memory == -1) return 0;
        *memory = -1;
        return -1;
    }
    // Values between the two bands, such as 12000, neither act nor re-arm, so a wavering stick
    // gives one step.
    if (value >= -kStickRearms && value <= kStickRearms) *memory = 0;
    return 0;
}

void Wheel(HostOverlayState* state, const SDL_Event* e) {
    // The wheel moves only the view; the selected row stays and may scroll out of sight.
    if (Host_SettingsItemCount(state->page) <= 10) return;
    // The precise amount when the platform gives one; a not-a-number one
    // counts as turned down.
    float amount = e->wheel.preciseY;
    if (amount == 0.0f) amount = float(e->wheel.y);
    int step;
    // Tested first because every ordering comparison with a not-a-number is false and would end in
    // the return below. Only the sign of the amount counts: one event scrolls one row.
    if (std::isnan(amount))
        step = 1;
    else if (amount > 0.0f)
        step = -1;
    else if (amount < 0.0f)
        step = 1;
    else
        return;
    // SDL reports a flipped wheel with opposite signs, so the step is turned back.
    if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) step = -step;
    const int scroll = Clamp(state->scroll + step, 0, MaxScroll(state->page));
    if (scroll == state->scroll) return;
    state->scroll = scroll;
    state->dirty = 1;
}

// Tells the pointer code which rows react to the side clicked; the other rows are activated as a
// whole. Row 17 of Controls has zones of its own and is handled before this is asked.
bool IsValueRow(int page, int row) {
    switch (page) {
    case HOST_PAGE_GRAPHICS: return row < kGraphicsRows;
    case HOST_PAGE_AUDIO: return row < 1;
    case HOST_PAGE_CONTROLS: return row == 0 || row == 22 || row == 23;
    case HOST_PAGE_MODS: return row == 0;
    default: return false;
    }
}

}  // namespace

int Host_PadBindingHeld(SDL_GameController* pad, int binding) {
    if (pad == nullptr) return 0;
    // Triggers come before the range check, since 26 and 27 lie beyond the button numbers it
    // accepts. This reads the controller's live state, not an event.
    if (IsTrigger(binding))
        return SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(TriggerAxis(binding))) > kTriggerPressed ? 1 : 0;
    if (binding < 0 || binding >= kBindLeftTrigger) return 0;
    return SDL_GameControllerGetButton(pad, SDL_GameControllerButton(binding)) != 0 ? 1 : 0;
}

int OverlayVisibleSlotForRow(const HostOverlayState* state, int row) {
    const int items = Host_SettingsItemCount(state->page);
    // The two closing rows have fixed slots and stay visible however far the page is scrolled.
    if (row == items) return 10;
    if (row == items + 1) return 11;
    if (row < 0 || row > items + 1) return -1;
    const int scroll = Clamp(state->scroll, 0, MaxScroll(state->page));
    if (state->page == HOST_PAGE_CONTROLS) {
        if (row == 0) return 0;
        // Row r is shown in slot r - scroll. At scroll 14 rows 15 to 23 fill slots 1 to 9, while
        // row 14 gives -1.
        return row - 1 >= scroll && row - 1 <= scroll + kControlsMaxItemSlots - 1 ? row - scroll : -1;
    }
    return row >= scroll && row < scroll + 10 ? row - scroll : -1;
}

// Serves every page despite its name. It moves the scroll by the least needed to show the selected
// row.
void Host_EnsureControlsRowVisible(HostOverlayState* state) {
    const int items = Host_SettingsItemCount(state->page);
    state->scroll = Clamp(state->scroll, 0, MaxScroll(state->page));
    const int row = state->row;
    if (state->page == HOST_PAGE_CONTROLS) {
        // Row 0 and the two closing rows are visible at any scroll, so selecting them leaves it
        // alone.
        if (row < 1 || row >= items) return;
        if (row - 1 < state->scroll) state->scroll = row - 1;
        // Nine rows fit here: row 12 at scroll 0 moves the scroll to 3, which shows rows 4 to 12.
        if (row - 1 > state->scroll + 8) state->scroll = row - 9;
        return;
    }
    if (row < 0 || row >= items) return;
    if (row < state->scroll) state->scroll = row;
    // Ten rows fit here: row 12 at scroll 0 moves the scroll to 3, which shows rows 3 to 12.
    if (row >= state->scroll + 10) state->scroll = row - 9;
}

void Host_ClearSpeedBinding(HostOverlayState* state) {
    // Only the host's own actions: the console's buttons always stay bound.
    if (state->page != HOST_PAGE_CONTROLS || state->row < 17 || state->row > 21) return;
    // Row 0 is not a binding, so slots lag rows by one: rows 17 to 21 are slots 16 to 20.
    const int slot = state->row - 1;
    // The unbound marks differ because button 0 is a real button, while scancode 0 is SDL's
    // unknown key.
    if (state->bind_device == HOST_BIND_CONTROLLER)
        host_options.buttons[slot] = -1;
    else
        host_options.keys[slot] = 0;
    state->status = nullptr;
    state->dirty = 1;
}

void Host_ProcessSettingsPointer(HostOverlayState* state, float x, float y, int click, SDL_Window* game,
                                 SDL_Window* fallback) {
    // When the overlay has a window of its own, the coordinates are relative to that one and not
    // to the game's.
    SDL_Window* window = fallback != nullptr ? fallback : game;
    float dx = 0.0f, dy = 0.0f;
    Host_OverlayPointToPanel(window, x, y, &dx, &dy);

    for (int page = 0; page < kHostSettingsPages; ++page) {
        const float left = kTabLeft + kTabW * float(page);
        // The right and bottom edges are excluded, so a point on a border belongs to one tab.
        // Hovering a tab does nothing; only a click changes the page.
        if (dx >= left && dx < left + kTabW && dy >= kTabTop && dy < kTabBottom) {
            if (click && page != state->page) ChangePage(state, page);
            return;
        }
    }

    const int rows = Host_SettingsItemCount(state->page) + 2;
    for (int row = 0; row < rows; ++row) {
        const int slot = OverlayVisibleSlotForRow(state, row);
        if (slot < 0) continue;
        // Item rows sit 14 units higher than the closing rows: slot 0 covers 128 to 174, slot 9
        // covers 542 to 588, and slot 10 starts at 602.
        const float top = 142.0f + kRowH * float(slot) - (slot <= 9 ? 14.0f : 0.0f);
        if (!(dx >= kRowLeft && dx < kRowRight && dy >= top && dy < top + kRowH)) continue;
        // The row is selected before any action, because Host_ApplySettingsAction works on the
        // selected row.
        if (row != state->row) {
            state->row = row;
            state->dirty = 1;
        }
        if (!click) return;
        if (state->page == HOST_PAGE_CONTROLS && row == 17) {
            // This row has three zones: left of 70 steps down, 70 up to 102 steps up, and the rest
            // activates it.
            if (dx < 70.0f)
                Change(state, -1, game);
            else if (dx < 102.0f)
                Change(state, 1, game);
            else
                Activate(state, game);
        } else if (IsValueRow(state->page, row)) {
            Change(state, dx < kValueCentre ? -1 : 1, game);
        } else {
            Activate(state, game);
        }
        return;
    }

    // Reached when no tab or row was hit. A click on an empty part of the panel does nothing; one
    // outside it closes the overlay.
    if (click && !(dx >= 0.0f && dx < kPanelW && dy >= 0.0f && dy < kPanelH)) Close(state);
}

void Host_ProcessSettingsPageEvent(HostOverlayState* state, const SDL_Event* event, SDL_Window* game,
                                   SDL_Window* fallback) {
    switch (event->type) {
    case SDL_KEYDOWN:
        switch (event->key.keysym.scancode) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_SPACE:
        case SDL_SCANCODE_KP_ENTER:
            // Repeats are ignored for activating, closing, paging and value steps, so a held key
            // acts once. Up and Down accept them, so holding one runs through the rows.
            if (!Repeat(event)) Activate(state, game);
            break;
        case SDL_SCANCODE_ESCAPE:
            if (!Repeat(event)) Close(state);
            break;
        case SDL_SCANCODE_BACKSPACE:
        case SDL_SCANCODE_DELETE: Host_ClearSpeedBinding(state); break;
        case SDL_SCANCODE_TAB:
        case SDL_SCANCODE_PAGEDOWN:
            if (!Repeat(event)) StepPage(state, 1);
            break;
        case SDL_SCANCODE_PAGEUP:
            if (!Repeat(event)) StepPage(state, -1);
            break;
        case SDL_SCANCODE_RIGHT:
            if (!Repeat(event)) Change(state, 1, game);
            break;
        case SDL_SCANCODE_LEFT:
            if (!Repeat(event)) Change(state, -1, game);
            break;
        case SDL_SCANCODE_DOWN: StepRow(state, 1); break;
        case SDL_SCANCODE_UP: StepRow(state, -1); break;
        default: break;
        }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        switch (event->cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: Activate(state, game); break;
        case SDL_CONTROLLER_BUTTON_B:
        case SDL_CONTROLLER_BUTTON_START: Close(state); break;
        case SDL_CONTROLLER_BUTTON_X: Host_ClearSpeedBinding(state); break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: StepPage(state, -1); break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: StepPage(state, 1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: StepRow(state, -1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: StepRow(state, 1); break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: Change(state, -1, game); break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: Change(state, 1, game); break;
        default: break;
        }
        break;
    case SDL_CONTROLLERAXISMOTION:
        // Each axis has its own memory, so a diagonal push can both change a value and move the
        // row, once each.
        if (event->caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
            if (const int step = StickStep(event->caxis.value, &state->stick_x)) Change(state, step, game);
        } else if (event->caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
            if (const int step = StickStep(event->caxis.value, &state->stick_y)) StepRow(state, step);
        }
        break;
    case SDL_MOUSEWHEEL: Wheel(state, event); break;
    case SDL_MOUSEMOTION:
        Host_ProcessSettingsPointer(state, float(event->motion.x), float(event->motion.y), 0, game, fallback);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event->button.button == SDL_BUTTON_LEFT)
            Host_ProcessSettingsPointer(state, float(event->button.x), float(event->button.y), 1, game, fallback);
        break;
    default: break;
    }
}

void Host_ProcessCaptureEvent(HostOverlayState* state, const SDL_Event* event, SDL_Window* game, SDL_Window*) {
    // Escape cancels a capture for either device, so it cannot itself be captured as a key.
    if (event->type == SDL_KEYDOWN && event->key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
        state->capturing_binding = 0;
        state->dirty = 1;
        return;
    }
    int value;
    int* table;
    int unbound;
    if (state->bind_device == HOST_BIND_KEYBOARD) {
        // Repeats are skipped so that a key still held from starting the capture is not taken.
        // Scancode 0 is refused because it marks an unbound slot.
        if (event->type != SDL_KEYDOWN || Repeat(event) || event->key.keysym.scancode < 1) return;
        value = event->key.keysym.scancode;
        table = host_options.keys;
        unbound = 0;
    } else {
        if (event->type == SDL_CONTROLLERBUTTONDOWN) {
            value = event->cbutton.button;
        } else if (event->type == SDL_CONTROLLERAXISMOTION && event->caxis.value > kTriggerPressed &&
                   (event->caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ||
                    event->caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) {
            value = event->caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? kBindLeftTrigger : kBindRightTrigger;
        } else {
            return;
        }
        table = host_options.buttons;
        unbound = -1;
    }
    // Any accepted input ends the capture, even when the binding is refused below.
    state->capturing_binding = 0;
    state->dirty = 1;
    const int slot = state->row - 1;
    if (slot < 0 || slot >= kHostBindingSlots) return;

    // The Settings chord may share keys with the console's buttons; every
    // other binding is unique among all but the chord.
    const bool chord = slot == kHostSlotSettings || slot == kHostSlotSettings2;
    const int first = chord ? kHostSlotSpeed : 0;
    const auto in_range = [&](int i) {
        if (i == slot) return false;
        if (chord) return true;
        return i != kHostSlotSettings && i != kHostSlotSettings2;
    };
    for (int i = first; i < kHostBindingSlots; ++i) {
        // Refuses only when this slot is unbound: a swap would then hand the other binding the
        // unbound mark and silently clear it.
        if (!in_range(i) || table[i] != value || table[slot] != unbound) continue;
        // Static because the state keeps the pointer after this function returns.
        static char message[64];
        std::snprintf(message, sizeof message, "Already used by %s.", host_button_names[i]);
        state->status = message;
        return;
    }
    const int previous = table[slot];
    // A value in use is swapped rather than duplicated. If two ordinary slots hold 20 and 30 and
    // the second captures 20, the first receives 30.
    for (int i = first; i < kHostBindingSlots; ++i)
        if (in_range(i) && table[i] == value) table[i] = previous;
    table[slot] = value;
    Calls().apply_options(game);
}

void Host_RunPendingSetup() {
    const HostSettingsCalls& calls = Calls();
    // The pending flag survives an open overlay or an absent game window, so a later call can
    // still run the setup.
    if (!host_setup_pending || s_overlayState.lumo_open) return;
    SDL_Window* game = calls.game_window();
    if (game == nullptr) return;
    // Cleared before the modal run, so a call made during it does not start the setup a second
    // time.
    host_setup_pending = 0;
    host_setup_mode = 1;
    // The mods panel chosen from the setup step comes back to it.
    do {
        // Reset before each run so that only a choice made in that run opens the panel. A panel
        // that returns 0 ends the loop.
        host_open_mods = 0;
        calls.settings(game);
    } while (host_open_mods && calls.mod_panel_open());
    host_open_mods = 0;
    host_setup_mode = 0;
}

// Returns true when the event is used up. The order matters: Escape and the Settings chord are
// tried before the Screenshot and Speed bindings, so they win where an input is shared.
bool Host_SettingsEventClosed(const SDL_Event* event) {
    const HostSettingsCalls& calls = Calls();
    SDL_Window* game = calls.game_window();
    if (game != nullptr && event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_FOCUS_LOST &&
        FromWindow(event, game)) {
        FocusPause(game);
        return true;
    }
    if (event->type == SDL_KEYDOWN && event->key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
        if (!Repeat(event)) OpenSettings();
        return true;
    }
    if ((event->type == SDL_KEYDOWN || event->type == SDL_KEYUP) && SettingsKeys(event)) return true;

    // The removal is not consumed, so SpeedEvent below can drop its own hold for the same
    // controller.
    if (event->type == SDL_CONTROLLERDEVICEREMOVED) {
        Forget(host_settings_pads, event->cdevice.which);
        Forget(host_screenshot_pads, event->cdevice.which);
    }
    if (SettingsPad(event)) return true;
    const int shot = host_options.buttons[kHostSlotScreenshot];
    if (shot >= 0 && !IsTrigger(shot) && IsButton(event) && event->cbutton.button == shot) {
        // The button's release is consumed as well, so the rest of the program does not see half a
        // press.
        if (event->type == SDL_CONTROLLERBUTTONDOWN) calls.take_screenshot();
        return true;
    }
    // A trigger event is not consumed and goes on to the Speed binding.
    if (AxisOf(event, shot)) ScreenshotTrigger(event);

    const int shot_key = host_options.keys[kHostSlotScreenshot];
    if ((event->type == SDL_KEYDOWN || event->type == SDL_KEYUP) && shot_key != 0 &&
        event->key.keysym.scancode == shot_key) {
        if (event->type == SDL_KEYDOWN && !Repeat(event)) calls.take_screenshot();
        return true;
    }

    const int speed = SpeedEvent(event);
    // Both -1, not the binding's event, and 0, handled but not consumed, let the event through.
    return speed > 0;
}
