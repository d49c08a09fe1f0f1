// The mods panel's logic: its pages of entries, cursors, events, open
// binding, loop and the modal question.
//
// Both loops run inside the overlay event filter: a key opens the panel from
// the pump, and every frame of the panel pumps again, so the filter is
// re-entered with the panel open. Closing only clears a flag; the loop ends
// after the frame in progress and puts the game back as it found it.
#include "vn_mod_panel.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "host/ui/vn_toast.h"
#include "lumo/os.h"
#include "host/ui/vn_ui_gpu.h"
#include "host/ui/vn_ui_gpu_testing.h"
#include "host/ui/vn_ui_raster.h"
#include "platform/audio.h"
#include "platform/overlay.h"
#include "platform/video.h"
#include "vn_host.h"
#include "vn_host_neighbours.h"
#include "vn_mod_menu.h"
#include "vn_mod_panel_internal.h"

namespace {

constexpr const char* kManagePage = "Manage mods";
// Trigger travel (0..32767): pressed above the first, released at or below
// the second, so that a trigger resting half-way does not flicker.
constexpr int kTriggerPress = 16000;
constexpr int kTriggerRelease = 8000;
constexpr int kLastButton = 25;  // buttons 0..25; 26 and above are the triggers

const VnPanelOps kHost = {vn_ui_gpu_ready,    vn_ui_font_ready,  vn_ui_gpu_window_size, vn_ui_gpu_show,
                          vn_ui_gpu_hide,     Lumo_VideoVSync,   vn_ui_draw_text,       Lumo_AudioIsPaused,
                          Lumo_AudioPause,    Lumo_AudioUnpause};
VnPanelOps s_ops = kHost;

VnPanelState s_panel;
VnChooseState s_choose;

struct Remembered {
    char path[VN_PANEL_PATH];
    int cursor;
};
Remembered s_remembered[MAX_REMEMBERED];
int s_home_cursor;  // the home page's cursor is never kept: scratch only

int s_open_key;
// None until the host shell applies its options: 0 would be the south button.
int s_open_button = -1;
int s_open_trigger_held;

LumoOverlayEventFilter s_prev_filter;  // the host shell's overlay, asked first while closed
bool s_installed;

// 1 when `page` is `path` or lies below it.
bool AtOrBelow(const char* page, const char* path) {
    const size_t n = std::strlen(path);
    if (n == 0) return true;  // every page lies below the home page
    if (std::strncmp(page, path, n) != 0) return false;
    return page[n] == '\0' || page[n] == '/';
}

void CopyPath(char* out, const char* path) { std::snprintf(out, VN_PANEL_PATH, "%s", path ? path : ""); }

// ---- Events ----

bool KeyDown(const SDL_Event* e) { return e->type == SDL_KEYDOWN; }
bool Repeat(const SDL_Event* e) { return e->key.repeat != 0; }
int Scancode(const SDL_Event* e) { return e->key.keysym.scancode; }
bool ButtonDown(const SDL_Event* e) { return e->type == SDL_CONTROLLERBUTTONDOWN; }
int Button(const SDL_Event* e) { return e->cbutton.button; }

bool IsResize(const SDL_Event* e) {
    return e->type == SDL_WINDOWEVENT &&
           (e->window.event == SDL_WINDOWEVENT_RESIZED || e->window.event == SDL_WINDOWEVENT_SIZE_CHANGED);
}

bool IsQuit(const SDL_Event* e) {
    return e->type == SDL_QUIT || (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE);
}

// Return, Space or keypad Enter pressed (not repeated), or the south button.
bool IsChoose(const SDL_Event* e) {
    if (KeyDown(e)) {
        const int k = Scancode(e);
        return !Repeat(e) && (k == SDL_SCANCODE_RETURN || k == SDL_SCANCODE_SPACE || k == SDL_SCANCODE_KP_ENTER);
    }
    return ButtonDown(e) && Button(e) == SDL_CONTROLLER_BUTTON_A;
}

bool IsKey(const SDL_Event* e, int a, int b = -1) { return KeyDown(e) && (Scancode(e) == a || Scancode(e) == b); }
bool IsButton(const SDL_Event* e, int button) { return ButtonDown(e) && Button(e) == button; }

bool IsUp(const SDL_Event* e) {
    return IsKey(e, SDL_SCANCODE_UP, SDL_SCANCODE_KP_8) || IsButton(e, SDL_CONTROLLER_BUTTON_DPAD_UP);
}
bool IsDown(const SDL_Event* e) {
    return IsKey(e, SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2) || IsButton(e, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
}

// The row of the selected entry, or null on a sub-page entry or without any.
const VnMenuRow* SelectedRow() {
    if (s_panel.cursor < 0 || s_panel.cursor >= s_panel.count) return nullptr;
    const VnPanelEntry& entry = s_panel.entries[s_panel.cursor];
    return entry.row >= 0 ? vn_menu_row(entry.row) : nullptr;
}

// One key or button of the open panel: true when it was one of the panel's.
bool PanelInput(const SDL_Event* e) {
    const int last = s_panel.count > 0 ? s_panel.count - 1 : 0;
    if (IsChoose(e)) {
        vn_accept();
    } else if ((KeyDown(e) && !Repeat(e) &&
                (Scancode(e) == SDL_SCANCODE_ESCAPE || Scancode(e) == SDL_SCANCODE_BACKSPACE)) ||
               IsButton(e, SDL_CONTROLLER_BUTTON_B)) {
        vn_back();
    } else if (IsKey(e, SDL_SCANCODE_F1) || IsButton(e, SDL_CONTROLLER_BUTTON_GUIDE)) {
        vn_mod_panel_close();
    } else if (IsKey(e, SDL_SCANCODE_HOME)) {
        s_panel.cursor = 0;
    } else if (IsKey(e, SDL_SCANCODE_END)) {
        s_panel.cursor = last;
    } else if (IsKey(e, SDL_SCANCODE_PAGEUP) || IsButton(e, SDL_CONTROLLER_BUTTON_LEFTSHOULDER)) {
        s_panel.cursor = s_panel.cursor - VISIBLE_ROWS < 0 ? 0 : s_panel.cursor - VISIBLE_ROWS;
    } else if (IsKey(e, SDL_SCANCODE_PAGEDOWN) || IsButton(e, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)) {
        s_panel.cursor = s_panel.cursor + VISIBLE_ROWS > last ? last : s_panel.cursor + VISIBLE_ROWS;
    } else if (IsUp(e)) {
        s_panel.cursor = s_panel.cursor <= 0 ? last : s_panel.cursor - 1;
    } else if (IsDown(e)) {
        s_panel.cursor = s_panel.cursor >= last ? 0 : s_panel.cursor + 1;
    } else if (IsKey(e, SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4) || IsButton(e, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) {
        if (const VnMenuRow* row = SelectedRow()) vn_menu_row_step(row, -1);
    } else if (IsKey(e, SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6) || IsButton(e, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) {
        if (const VnMenuRow* row = SelectedRow()) vn_menu_row_step(row, +1);
    } else {
        return false;
    }
    return true;
}

// Keeps the question's cursor among its visible names.
void ChooseFollow() {
    const int visible = s_choose.count < VISIBLE_ROWS ? s_choose.count : VISIBLE_ROWS;
    if (s_choose.cursor < s_choose.scroll) s_choose.scroll = s_choose.cursor;
    if (s_choose.cursor > s_choose.scroll + visible - 1) s_choose.scroll = s_choose.cursor - visible + 1;
}

bool ChooseFilter(const SDL_Event* e) {
    if (IsResize(e)) {
        s_choose.dirty = 1;
        return false;
    }
    if (IsQuit(e)) {
        s_choose.result = -1;
        s_choose.open = 0;
        Lumo_PushEvent_SDL3(e);
        return true;
    }
    const int last = s_choose.count - 1;
    if (IsChoose(e)) {
        s_choose.result = s_choose.cursor;
        s_choose.open = 0;
    } else if (IsKey(e, SDL_SCANCODE_HOME)) {
        s_choose.cursor = 0;
    } else if (IsKey(e, SDL_SCANCODE_END)) {
        s_choose.cursor = last;
    } else if (IsDown(e)) {
        s_choose.cursor = s_choose.cursor >= last ? 0 : s_choose.cursor + 1;
    } else if (IsUp(e)) {
        s_choose.cursor = s_choose.cursor <= 0 ? last : s_choose.cursor - 1;
    } else {
        return true;  // no way to cancel the question
    }
    ChooseFollow();
    s_choose.dirty = 1;
    return true;
}

// Pauses what runs behind an overlay loop; 1 when audio was paused already.
int Freeze() {
    const int audio_was_paused = s_ops.audio_is_paused();
    vn_toast_block(1);
    Lumo_PauseHostClock_SDL3(1);
    s_ops.audio_pause();
    return audio_was_paused;
}

void Thaw(int audio_was_paused) {
    // Keys held while the overlay closes must not reach the game.
    Lumo_IgnoreHeldKeys_SDL3();
    Lumo_PauseHostClock_SDL3(0);
    if (!audio_was_paused) s_ops.audio_unpause();
    vn_toast_block(0);
}

}  // namespace

VnPanelState& vn_panel_state() { return s_panel; }
VnChooseState& vn_choose_state() { return s_choose; }

void vn_panel_set_ops_for_test(const VnPanelOps* ops) {
    s_ops = kHost;
    if (!ops) return;
    if (ops->gpu_ready) s_ops.gpu_ready = ops->gpu_ready;
    if (ops->font_ready) s_ops.font_ready = ops->font_ready;
    if (ops->window_size) s_ops.window_size = ops->window_size;
    if (ops->show) s_ops.show = ops->show;
    if (ops->hide) s_ops.hide = ops->hide;
    if (ops->vsync) s_ops.vsync = ops->vsync;
    if (ops->draw_text) s_ops.draw_text = ops->draw_text;
    if (ops->audio_is_paused) s_ops.audio_is_paused = ops->audio_is_paused;
    if (ops->audio_pause) s_ops.audio_pause = ops->audio_pause;
    if (ops->audio_unpause) s_ops.audio_unpause = ops->audio_unpause;
}

const VnPanelOps& vn_panel_ops() { return s_ops; }

int vn_page_active(const char* path) {
    if (!path) return 0;
    const int rows = vn_menu_row_count();
    for (int i = 0; i < rows; ++i) {
        const VnMenuRow* row = vn_menu_row(i);
        if (row && AtOrBelow(row->page, path) && vn_menu_row_active(row)) return 1;
    }
    return 0;
}

int vn_panel_visible_rows(int count) { return count < 1 ? 1 : count > VISIBLE_ROWS ? VISIBLE_ROWS : count; }

int vn_panel_design_height(int visible_rows) { return HEADER_H + visible_rows * ROW_H + FOOTER_H; }

// ---- Entries and cursor ----

void vn_build_entries() {
    VnPanelState& p = s_panel;
    p.count = 0;
    const int rows = vn_menu_row_count();
    // Rows on this very page, in registration order.
    for (int i = 0; i < rows && p.count < MAX_ENTRIES; ++i) {
        const VnMenuRow* row = vn_menu_row(i);
        if (!row || std::strcmp(row->page, p.path) != 0) continue;
        VnPanelEntry& entry = p.entries[p.count++];
        std::memset(&entry, 0, sizeof entry);
        entry.row = i;
    }
    // Then one entry for each child page that holds rows.
    const size_t n = std::strlen(p.path);
    const int first_page = p.count;
    for (int i = 0; i < rows && p.count < MAX_ENTRIES; ++i) {
        const VnMenuRow* row = vn_menu_row(i);
        if (!row) continue;
        size_t start = 0;  // where the child's level begins in the row's page
        if (n > 0) {
            if (std::strncmp(row->page, p.path, n) != 0 || row->page[n] != '/') continue;
            start = n + 1;
        }
        const char* slash = std::strchr(row->page + start, '/');
        const size_t end = slash ? static_cast<size_t>(slash - row->page) : std::strlen(row->page);
        char child[VN_PANEL_PATH] = {};
        std::memcpy(child, row->page, end < VN_PANEL_PATH ? end : VN_PANEL_PATH - 1);
        bool known = false;
        for (int k = first_page; k < p.count && !known; ++k) known = std::strcmp(p.entries[k].page, child) == 0;
        if (known) continue;
        VnPanelEntry& entry = p.entries[p.count];
        std::memset(&entry, 0, sizeof entry);
        entry.row = -1;
        std::memcpy(entry.page, child, sizeof child);
        entry.name_at = static_cast<int32_t>(start);
        const VnMenuPageInfo* info = vn_menu_page_info(child);
        entry.order = info ? info->order : p.count + 1000;
        ++p.count;
    }
    // Sub-pages by order; a stable insertion sort keeps equal orders in the
    // order their first rows were registered.
    for (int i = first_page + 1; i < p.count; ++i) {
        const VnPanelEntry moving = p.entries[i];
        int k = i;
        while (k > first_page && p.entries[k - 1].order > moving.order) {
            p.entries[k] = p.entries[k - 1];
            --k;
        }
        p.entries[k] = moving;
    }
}

void vn_clamp_cursor() {
    VnPanelState& p = s_panel;
    if (p.cursor >= p.count) p.cursor = p.count > 0 ? p.count - 1 : 0;
    if (p.cursor < 0) {
        p.cursor = 0;
        p.scroll = 0;
    }
    if (p.cursor < p.scroll) p.scroll = p.cursor;
    if (p.cursor > p.scroll + VISIBLE_ROWS - 1) p.scroll = p.cursor - (VISIBLE_ROWS - 1);
}

int* vn_remembered_cursor(const char* path) {
    if (!path || !*path) {
        s_home_cursor = 0;
        return &s_home_cursor;
    }
    for (Remembered& r : s_remembered)
        if (r.path[0] && std::strcmp(r.path, path) == 0) return &r.cursor;
    Remembered* slot = &s_remembered[0];
    for (Remembered& r : s_remembered) {
        if (!r.path[0]) {
            slot = &r;
            break;
        }
    }
    CopyPath(slot->path, path);
    slot->cursor = 0;
    return &slot->cursor;
}

void vn_go(const char* page, int cursor) {
    // The page may be an entry's, which the rebuild overwrites.
    char next[VN_PANEL_PATH];
    CopyPath(next, page);
    *vn_remembered_cursor(s_panel.path) = s_panel.cursor;
    std::memcpy(s_panel.path, next, sizeof next);
    vn_build_entries();
    s_panel.cursor = cursor >= 0 ? cursor : *vn_remembered_cursor(s_panel.path);
    s_panel.scroll = 0;
    vn_clamp_cursor();
}

void vn_accept() {
    if (s_panel.count <= 0 || s_panel.cursor < 0 || s_panel.cursor >= s_panel.count) return;
    const VnPanelEntry& entry = s_panel.entries[s_panel.cursor];
    if (entry.row >= 0) {
        vn_menu_row_accept(vn_menu_row(entry.row));
    } else {
        vn_go(entry.page, -1);
    }
}

void vn_back() {
    if (!s_panel.path[0]) {
        vn_mod_panel_close();
        return;
    }
    char left[VN_PANEL_PATH];
    std::memcpy(left, s_panel.path, sizeof left);
    char parent[VN_PANEL_PATH];
    std::memcpy(parent, left, sizeof parent);
    char* slash = std::strrchr(parent, '/');
    if (slash)
        *slash = '\0';
    else
        parent[0] = '\0';
    vn_go(parent, -1);
    for (int i = 0; i < s_panel.count; ++i) {
        if (s_panel.entries[i].row < 0 && std::strcmp(s_panel.entries[i].page, left) == 0) {
            s_panel.cursor = i;
            break;
        }
    }
    vn_clamp_cursor();
}

// ---- Events ----

int vn_open_binding_event(const SDL_Event* e) {
    if (!e) return 0;
    if (e->type == SDL_KEYDOWN) return s_open_key > 0 && !Repeat(e) && Scancode(e) == s_open_key ? 1 : 0;
    if (e->type == SDL_CONTROLLERBUTTONDOWN)
        return s_open_button >= 0 && s_open_button <= kLastButton && Button(e) == s_open_button ? 1 : 0;
    if (e->type == SDL_CONTROLLERAXISMOTION && s_open_button > kLastButton) {
        const int axis = s_open_button == kLastButton + 1 ? SDL_CONTROLLER_AXIS_TRIGGERLEFT
                                                          : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        if (e->caxis.axis != axis) return 0;
        if (e->caxis.value > kTriggerPress && !s_open_trigger_held) {
            s_open_trigger_held = 1;
            return 1;
        }
        if (e->caxis.value <= kTriggerRelease) s_open_trigger_held = 0;
    }
    return 0;
}

bool vn_filter(const SDL_Event* e) {
    if (!e) return false;
    if (s_choose.open) return ChooseFilter(e);
    if (!s_panel.open) {
        if (s_prev_filter && s_prev_filter(e)) return true;
        const bool f1 = KeyDown(e) && !Repeat(e) && Scancode(e) == SDL_SCANCODE_F1;
        if (f1 || IsButton(e, SDL_CONTROLLER_BUTTON_GUIDE) || vn_open_binding_event(e)) {
            vn_panel_run();
            return true;
        }
        return false;
    }
    if (IsResize(e)) {
        s_panel.dirty = 1;
        return false;
    }
    if (vn_open_binding_event(e)) {
        vn_mod_panel_close();
        return true;
    }
    if (IsQuit(e)) {
        // The game sees it once the panel has closed and kept the settings.
        vn_mod_panel_close();
        Lumo_PushEvent_SDL3(e);
        return true;
    }
    if ((KeyDown(e) || ButtonDown(e)) && PanelInput(e)) {
        vn_build_entries();
        vn_clamp_cursor();
        s_panel.dirty = 1;
    }
    return true;
}

// ---- Loops ----

void vn_panel_run() {
    if (!s_ops.gpu_ready()) {
        vn_mod_log(nullptr, "Mods panel unavailable: no GPU overlay");
        return;
    }
    const int audio_was_paused = Freeze();
    // Speed-up does not come back by itself: the player chose the panel.
    Lumo_VideoSetSpeed(1);

    s_panel.open = 1;
    s_panel.dirty = 1;
    vn_build_entries();
    if (s_panel.path[0] && s_panel.count > 0)
        vn_clamp_cursor();
    else
        vn_go("", -1);

    while (s_panel.open) {
        vn_show(&s_panel.dirty, vn_panel_design_height(vn_panel_visible_rows(s_panel.count)), vn_paint);
        s_ops.vsync(0);
        // A stop signal closes the panel as a quit does: what the player
        // changed is kept, then the pump around it ends the run.
        if (Lumo_OsStopSignal() != 0) s_panel.open = 0;
    }

    *vn_remembered_cursor(s_panel.path) = s_panel.cursor;
    s_ops.hide();
    vn_menu_save_settings();
    Thaw(audio_was_paused);
}

namespace {

// The panel cannot run inside the question's loop: every event goes to the
// question while it is open, so nothing would ever close the panel.
bool QuestionOpen() {
    if (!s_choose.open) return false;
    vn_mod_log(nullptr, "Mods panel not opened: a question is open");
    return true;
}

}  // namespace

int vn_mod_panel_open() {
    if (s_panel.open || QuestionOpen() || !s_ops.gpu_ready()) return 0;
    vn_panel_run();
    return 1;
}

int vn_mod_panel_open_page(const char* page) {
    if (s_panel.open || QuestionOpen() || !s_ops.gpu_ready()) return 0;
    bool has_rows = false;
    if (page) {
        const int rows = vn_menu_row_count();
        for (int i = 0; i < rows && !has_rows; ++i) {
            const VnMenuRow* row = vn_menu_row(i);
            has_rows = row && std::strcmp(row->page, page) == 0;
        }
    }
    CopyPath(s_panel.path, has_rows ? page : kManagePage);
    s_panel.cursor = 0;
    s_panel.scroll = 0;
    vn_panel_run();
    return 1;
}

void vn_mod_panel_close() { s_panel.open = 0; }

void vn_mod_panel_set_open_binding(int scancode, int button) {
    s_open_key = scancode;
    s_open_button = button;
    s_open_trigger_held = 0;
}

namespace {

// Why a question cannot be shown now, apart from its own arguments.
enum class Refusal { kNone, kBusy, kNoOverlay };

Refusal QuestionRefusal() {
    if (s_panel.open || s_choose.open || !vn_mod_interactive()) return Refusal::kBusy;
    if (!s_ops.gpu_ready()) return Refusal::kNoOverlay;
    return Refusal::kNone;
}

}  // namespace

int vn_menu_can_choose() { return QuestionRefusal() == Refusal::kNone && s_ops.font_ready() ? 1 : 0; }

int vn_menu_choose(const char* title, const char* help, const char* const* names, int count, int initial) {
    // 1.
    if (count <= 0 || count > MAX_ENTRIES || !names) return -1;
    const Refusal refusal = QuestionRefusal();
    if (refusal == Refusal::kBusy) return -1;
    if (refusal == Refusal::kNoOverlay) {
        vn_mod_log(nullptr, "question unavailable: no GPU overlay");
        return -1;
    }
    // 2.
    s_choose = VnChooseState{};
    s_choose.title = title ? title : "";
    s_choose.help = help ? help : "";
    s_choose.names = names;
    s_choose.count = count;
    const int visible = count < VISIBLE_ROWS ? count : VISIBLE_ROWS;
    if (initial > 0 && initial < count) {
        s_choose.cursor = initial;
        if (initial >= visible) s_choose.scroll = initial - visible + 1;
    }
    s_choose.result = -1;
    // 3.
    const int audio_was_paused = Freeze();
    s_choose.open = 1;
    s_choose.dirty = 1;
    // 4.
    while (s_choose.open) {
        vn_show(&s_choose.dirty, vn_panel_design_height(visible), vn_paint_choose);
        s_ops.vsync(0);
        // Stopped: no answer, as when the question is closed.
        if (Lumo_OsStopSignal() != 0) s_choose.open = 0;
    }
    // 5.
    s_ops.hide();
    Thaw(audio_was_paused);
    return s_choose.result;
}

// ---- Installation ----

void vn_panel_install() {
    vn_ui_gpu_install();
    vn_toast_install();
    s_prev_filter = Lumo_SetOverlayEventFilter_SDL3(vn_filter);
    s_installed = true;
    vn_mod_log(nullptr, "Mods panel on F1");
}

void vn_panel_reset_for_test() {
    if (s_installed) {
        // Put back only what is still the panel's own.
        const LumoOverlayEventFilter now = Lumo_SetOverlayEventFilter_SDL3(s_prev_filter);
        if (now != vn_filter) Lumo_SetOverlayEventFilter_SDL3(now);
        vn_ui_gpu_uninstall_for_test();
        s_installed = false;
    }
    s_prev_filter = nullptr;
    s_panel = VnPanelState{};
    s_choose = VnChooseState{};
    std::memset(s_remembered, 0, sizeof s_remembered);
    s_home_cursor = 0;
    s_open_key = 0;
    s_open_button = -1;
    s_open_trigger_held = 0;
    vn_panel_paint_reset();
}
