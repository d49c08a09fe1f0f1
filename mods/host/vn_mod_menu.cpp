// The settings rows and pages the mods register from their init, what the
// mods panel does with a row (step, accept, the value it shows), the mods'
// per-frame ticks and the rows' part of the crash report.
//
// Every callback into a mod runs inside a call record, so that a crash in it
// names the mod. Rows of a mod that is off (or whose save data is held) stay
// visible: their bound values can still be edited for the next start, but no
// live getter, setter, action or tick of that mod is called.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vn_hook_steps.h"
#include "vn_hooks.h"
#include "vn_host.h"
#include "vn_mod_menu.h"

namespace {

constexpr const char* kDefaultTop = "DU Devidizadido";
constexpr const char* kRowCall = "F1 row";

struct Tick {
    VnMenuPerFrame fn;
    const char* owner;
};

VnMenuRow s_rows[VN_MAX_ROWS];
int s_row_count;
VnMenuPageInfo s_pages[VN_MAX_PAGES];
int s_page_count;
Tick s_ticks[VN_MAX_TICKS];
int s_tick_count;
int s_tick_hooked;
const char* s_top = kDefaultTop;

bool empty(const char* s) { return s == nullptr || *s == '\0'; }

// Arithmetic in 64 bits: a step or a count near the int limits must not
// overflow before the clamp or the wrap brings it back in range.
int64_t wrap(int64_t v, int64_t n) { return ((v % n) + n) % n; }

int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The row table hands out const rows; the panel's changes go to the same
// (mutable) entries.
VnMenuRow* writable(const VnMenuRow* row) { return const_cast<VnMenuRow*>(row); }

// A new zeroed row on the current top page, or null when the label is
// missing or the table is full.
VnMenuRow* row_new(VnRowKind kind, const char* sub, const char* label, const char* description) {
    if (empty(label) || s_row_count >= VN_MAX_ROWS) return nullptr;
    VnMenuRow* row = &s_rows[s_row_count++];
    std::memset(row, 0, sizeof *row);
    row->kind = kind;
    if (!empty(sub))
        std::snprintf(row->page, sizeof row->page, "%s/%s", s_top, sub);
    else
        std::snprintf(row->page, sizeof row->page, "%s", s_top);
    row->label = label;
    row->description = description ? description : "";
    row->mod_id = vn_mod_current();
    return row;
}

// The saved entry of a row ("page/label"), or null.
const VnSaved* saved_of(const VnMenuRow* row) {
    char key[VN_SAVED_KEY];
    std::snprintf(key, sizeof key, "%s/%s", row->page, row->label);
    return vn_menu_saved_find(key);
}

// Choices and numbers take a saved value only inside their limits.
void restore_in_range(VnMenuRow* row) {
    const VnSaved* saved = saved_of(row);
    if (!saved) return;
    if (saved->value >= row->minimum && saved->value <= row->maximum) *row->value = saved->value;
    vn_menu_saved_note_restored(saved, *row->value);
}

// The choice count a callback row works with: the callback's answer, never
// more than the registered upper bound.
unsigned callback_count(const VnMenuRow* row) {
    const unsigned n = row->count_fn();
    return n < row->count ? n : row->count;
}

// A dynamic choice starts again from its first name when the number of
// names changed, or when its index lies outside them; returns that number.
unsigned dynamic_settle(VnMenuRow* row) {
    const unsigned n = callback_count(row);
    if (n != row->last_count) {
        row->last_count = n;
        *row->value = 0;
    }
    if (*row->value < 0 || static_cast<unsigned>(*row->value) >= n) *row->value = 0;
    return n;
}

bool live(const VnMenuRow* row) { return row->kind == VN_ROW_LIVE_INT || row->kind == VN_ROW_LIVE_CHOICE; }

void put(char* out, unsigned size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }


}  // namespace

// ---- Pages -------------------------------------------------------------

void vn_menu_begin(const char* page) { s_top = empty(page) ? kDefaultTop : page; }

int vn_menu_top_page(const char* page, const char* description, int order) {
    if (empty(page)) return -1;
    return vn_page_info_set(page, description, order);
}

int vn_menu_page(const char* sub, const char* description, int order) {
    if (empty(sub)) return -1;
    char path[VN_MENU_PATH];
    std::snprintf(path, sizeof path, "%s/%s", s_top, sub);
    return vn_page_info_set(path, description, order);
}

int vn_page_info_set(const char* path, const char* description, int order) {
    if (path == nullptr) return -1;
    // Compared as stored (cut), so that a long path set twice stays one entry.
    char cut[VN_MENU_PATH];
    std::snprintf(cut, sizeof cut, "%s", path);
    VnMenuPageInfo* info = nullptr;
    for (int i = 0; i < s_page_count && !info; ++i)
        if (std::strcmp(s_pages[i].path, cut) == 0) info = &s_pages[i];
    if (!info) {
        if (s_page_count >= VN_MAX_PAGES) return -1;
        info = &s_pages[s_page_count++];
        std::memcpy(info->path, cut, sizeof cut);
    }
    info->description = description;
    info->order = order;
    return 0;
}

const VnMenuPageInfo* vn_menu_page_info(const char* path) {
    if (path == nullptr) return nullptr;
    for (int i = 0; i < s_page_count; ++i)
        if (std::strcmp(s_pages[i].path, path) == 0) return &s_pages[i];
    return nullptr;
}

// ---- Registration ------------------------------------------------------

int vn_menu_register_toggle(const char* sub, const char* label, const char* description, int* flag,
                            VnMenuPerFrame per_frame) {
    if (!flag) return -1;
    VnMenuRow* row = row_new(VN_ROW_TOGGLE, sub, label, description);
    if (!row) return -1;
    row->value = flag;
    row->maximum = 1;
    if (const VnSaved* saved = saved_of(row)) {
        *flag = saved->value != 0 ? 1 : 0;
        vn_menu_saved_note_restored(saved, *flag);
    }
    // The row stays even when its tick is refused: the caller learns of the
    // missing tick, the player still sees the option.
    return per_frame ? vn_menu_register_tick(per_frame) : 0;
}

int vn_menu_register_action(const char* sub, const char* label, const char* description, VnMenuAction action) {
    if (!action) return -1;
    VnMenuRow* row = row_new(VN_ROW_ACTION, sub, label, description);
    if (!row) return -1;
    row->action = action;
    return 0;
}

int vn_menu_register_choice(const char* sub, const char* label, const char* description, int* index,
                            const char* const* names, unsigned count) {
    if (!names || count == 0 || !index) return -1;
    VnMenuRow* row = row_new(VN_ROW_CHOICE, sub, label, description);
    if (!row) return -1;
    row->value = index;
    row->names = names;
    row->count = count;
    row->maximum = static_cast<int>(count - 1);
    restore_in_range(row);
    return 0;
}

int vn_menu_register_dynamic_choice(const char* sub, const char* label, const char* description, int* index,
                                    unsigned max_count, VnMenuChoiceCount count_fn, VnMenuChoiceName name_fn) {
    if (!count_fn || !name_fn || !index) return -1;
    VnMenuRow* row = row_new(VN_ROW_DYNAMIC_CHOICE, sub, label, description);
    if (!row) return -1;
    row->value = index;
    row->count = max_count;
    row->count_fn = count_fn;
    row->name_fn = name_fn;
    return 0;
}

int vn_menu_register_info(const char* sub, const char* label, const char* description, VnMenuText text) {
    if (!text) return -1;
    VnMenuRow* row = row_new(VN_ROW_INFO, sub, label, description);
    if (!row) return -1;
    row->text_fn = text;
    return 0;
}

int vn_menu_register_int(const char* sub, const char* label, const char* description, int* value, int minimum,
                         int maximum, int step) {
    if (!value || maximum < minimum) return -1;
    VnMenuRow* row = row_new(VN_ROW_INT, sub, label, description);
    if (!row) return -1;
    row->value = value;
    row->minimum = minimum;
    row->maximum = maximum;
    row->step = step > 0 ? step : 1;
    restore_in_range(row);
    return 0;
}

int vn_menu_register_live_choice(const char* sub, const char* label, const char* description,
                                 const char* const* names, unsigned count, VnMenuGet get, VnMenuSet set) {
    if (!names || count == 0 || !get || !set) return -1;
    VnMenuRow* row = row_new(VN_ROW_LIVE_CHOICE, sub, label, description);
    if (!row) return -1;
    row->names = names;
    row->count = count;
    row->maximum = static_cast<int>(count - 1);
    row->get = get;
    row->set = set;
    return 0;
}

int vn_menu_register_live_dynamic_choice(const char* sub, const char* label, const char* description,
                                         unsigned max_count, VnMenuChoiceCount count_fn, VnMenuChoiceName name_fn,
                                         VnMenuGet get, VnMenuSet set) {
    if (max_count == 0 || !count_fn || !name_fn || !get || !set) return -1;
    VnMenuRow* row = row_new(VN_ROW_LIVE_CHOICE, sub, label, description);
    if (!row) return -1;
    row->count = max_count;
    row->count_fn = count_fn;
    row->name_fn = name_fn;
    row->get = get;
    row->set = set;
    return 0;
}

int vn_menu_register_live_int(const char* sub, const char* label, const char* description, int minimum,
                              int maximum, int step, VnMenuGet get, VnMenuSet set) {
    if (!get || !set) return -1;
    VnMenuRow* row = row_new(VN_ROW_LIVE_INT, sub, label, description);
    if (!row) return -1;
    row->minimum = minimum;
    row->maximum = maximum;
    row->step = step > 0 ? step : 1;
    row->get = get;
    row->set = set;
    return 0;
}

int vn_menu_register_tick(VnMenuPerFrame fn) {
    if (!fn || s_tick_count >= VN_MAX_TICKS) return -1;
    s_ticks[s_tick_count++] = Tick{fn, vn_mod_current()};
    // One FRAME handler runs every tick; a refused add is tried again with
    // the next tick rather than leaving all ticks without a handler.
    if (!s_tick_hooked && vn_hook_add(VN_HOOK_FRAME, vn_menu_tick, nullptr, 0, "menu") == 0) s_tick_hooked = 1;
    return 0;
}

int vn_menu_live_choice_resize(const char* const* names, unsigned count) {
    if (!names || count == 0) return -1;
    int matched = 0;
    for (int i = 0; i < s_row_count; ++i) {
        VnMenuRow& row = s_rows[i];
        if (row.kind != VN_ROW_LIVE_CHOICE || row.names != names) continue;
        row.count = count;
        row.maximum = static_cast<int>(count - 1);
        matched = 1;
    }
    return matched ? 0 : -1;
}

// ---- Queries -----------------------------------------------------------

int vn_menu_row_count() { return s_row_count; }

const VnMenuRow* vn_menu_row(int index) { return index >= 0 && index < s_row_count ? &s_rows[index] : nullptr; }

int vn_menu_row_active(const VnMenuRow* row) { return row && vn_mod_data_available(row->mod_id) ? 1 : 0; }

int vn_menu_row_adjustable(const VnMenuRow* row) {
    return row && row->kind != VN_ROW_ACTION && row->kind != VN_ROW_INFO ? 1 : 0;
}

// ---- What the panel does with a row ------------------------------------

void vn_menu_row_step(const VnMenuRow* row, int direction) {
    if (!row) return;
    if (live(row) && !vn_menu_row_active(row)) return;
    VnMenuRow* r = writable(row);
    vn_mod_call_begin(r->mod_id, kRowCall, r->label);
    switch (r->kind) {
    case VN_ROW_TOGGLE:
        *r->value = *r->value == 0 ? 1 : 0;
        break;
    case VN_ROW_CHOICE:
        *r->value = r->count == 0 ? 0 : static_cast<int>(wrap(int64_t{*r->value} + direction, r->count));
        break;
    case VN_ROW_INT:
        *r->value = static_cast<int>(
            clamp(int64_t{*r->value} + int64_t{direction} * r->step, r->minimum, r->maximum));
        break;
    case VN_ROW_LIVE_INT: {
        const int64_t v = int64_t{r->get()} + int64_t{direction} * r->step;
        r->set(static_cast<int>(clamp(v, r->minimum, r->maximum)));
        break;
    }
    case VN_ROW_LIVE_CHOICE: {
        const unsigned n = r->count_fn ? callback_count(r) : r->count;
        r->set(n == 0 ? 0 : static_cast<int>(wrap(int64_t{r->get()} + direction, n)));
        break;
    }
    case VN_ROW_DYNAMIC_CHOICE: {
        const unsigned n = dynamic_settle(r);
        if (n != 0) *r->value = static_cast<int>(wrap(int64_t{*r->value} + direction, n));
        break;
    }
    case VN_ROW_ACTION:
    case VN_ROW_INFO:
        break;
    }
    vn_mod_call_end();
}

void vn_menu_row_accept(const VnMenuRow* row) {
    if (!row) return;
    switch (row->kind) {
    case VN_ROW_TOGGLE:
    case VN_ROW_CHOICE:
    case VN_ROW_LIVE_CHOICE:
    case VN_ROW_DYNAMIC_CHOICE:
        vn_menu_row_step(row, +1);
        break;
    case VN_ROW_ACTION:
        if (!vn_menu_row_active(row)) {
            vn_toast("This mod is off: turn it on in Manage mods, then restart");
            break;
        }
        vn_mod_log(nullptr, "action %s/%s", row->page, row->label);
        vn_mod_call_begin(row->mod_id, kRowCall, row->label);
        row->action();
        vn_mod_call_end();
        break;
    case VN_ROW_INT:
    case VN_ROW_LIVE_INT:
    case VN_ROW_INFO:
        break;
    }
}

const VnMenuRow* vn_menu_row_find(const char* path) {
    if (empty(path)) return nullptr;
    for (int i = 0; i < s_row_count; ++i) {
        const VnMenuRow& row = s_rows[i];
        const size_t n = std::strlen(row.page);
        if (std::strncmp(path, row.page, n) == 0 && path[n] == '/' && std::strcmp(path + n + 1, row.label) == 0)
            return &row;
    }
    return nullptr;
}

int vn_menu_control_row(const char* path, int value) {
    VnMenuRow* r = writable(vn_menu_row_find(path));
    if (!r || !vn_menu_row_adjustable(r)) return -1;
    if (live(r) && !vn_menu_row_active(r)) return -1;
    int64_t lo = 0;
    int64_t hi = 0;
    vn_mod_call_begin(r->mod_id, kRowCall, r->label);
    switch (r->kind) {
    case VN_ROW_TOGGLE: hi = 1; break;
    case VN_ROW_CHOICE: hi = int64_t{r->count} - 1; break;
    case VN_ROW_INT:
    case VN_ROW_LIVE_INT:
        lo = r->minimum;
        hi = r->maximum;
        break;
    case VN_ROW_LIVE_CHOICE: hi = int64_t{r->count_fn ? callback_count(r) : r->count} - 1; break;
    case VN_ROW_DYNAMIC_CHOICE: hi = int64_t{dynamic_settle(r)} - 1; break;
    case VN_ROW_ACTION:
    case VN_ROW_INFO: break;
    }
    const bool fits = value >= lo && value <= hi;
    if (fits) {
        if (live(r))
            r->set(value);
        else
            *r->value = value;
    }
    vn_mod_call_end();
    if (!fits) return -1;
    vn_menu_save_settings();
    return 0;
}

int vn_menu_control_action(const char* path) {
    const VnMenuRow* row = vn_menu_row_find(path);
    if (!row || row->kind != VN_ROW_ACTION) return -1;
    vn_menu_row_accept(row);
    vn_menu_save_settings();
    return 0;
}

void vn_menu_row_value_text(const VnMenuRow* row, char* out, unsigned size) {
    if (!row || !out || size == 0) return;
    if ((live(row) || row->kind == VN_ROW_ACTION) && !vn_menu_row_active(row)) {
        put(out, size, "Off");
        return;
    }
    VnMenuRow* r = writable(row);
    vn_mod_call_begin(r->mod_id, kRowCall, r->label);
    switch (r->kind) {
    case VN_ROW_TOGGLE:
        put(out, size, *r->value ? "On" : "Off");
        break;
    case VN_ROW_ACTION:
        put(out, size, "Run");
        break;
    case VN_ROW_CHOICE: {
        const int v = *r->value;
        put(out, size, v < 0 || static_cast<unsigned>(v) >= r->count ? "?" : r->names[v]);
        break;
    }
    case VN_ROW_INT:
        std::snprintf(out, size, "%d", *r->value);
        break;
    case VN_ROW_LIVE_INT:
        std::snprintf(out, size, "%d", r->get());
        break;
    case VN_ROW_LIVE_CHOICE: {
        const int v = r->get();
        if (r->count_fn) {
            const unsigned n = callback_count(r);
            put(out, size, v < 0 || static_cast<unsigned>(v) >= n ? "?" : r->name_fn(static_cast<unsigned>(v)));
        } else {
            put(out, size, v < 0 || static_cast<unsigned>(v) >= r->count ? "?" : r->names[v]);
        }
        break;
    }
    case VN_ROW_DYNAMIC_CHOICE: {
        const unsigned n = dynamic_settle(r);
        put(out, size, n == 0 ? "(none)" : r->name_fn(static_cast<unsigned>(*r->value)));
        break;
    }
    case VN_ROW_INFO:
        out[0] = '\0';
        r->text_fn(out, size);
        break;
    }
    vn_mod_call_end();
}

// ---- Ticks and the crash report ----------------------------------------

int vn_menu_tick(void*, void*) {
    // Ticks of one owner that follow each other run inside one call record:
    // a crash in any of them names the same owner and call, and the frame
    // saves a push and a pop per tick.
    // Availability is asked once for each run of one owner's ticks: a tick
    // cannot start or stop its own mod, and the save data it may hold are
    // only released before the frame's handlers run.
    const char* open_owner = nullptr;
    bool open = false;
    const char* asked_owner = nullptr;
    bool asked = false, available = false;
    for (int i = 0; i < s_tick_count; ++i) {
        const Tick& tick = s_ticks[i];
        if (!asked || asked_owner != tick.owner) {
            available = vn_mod_data_available(tick.owner) != 0;
            asked_owner = tick.owner;
            asked = true;
        }
        if (!available) continue;
        if (open && open_owner != tick.owner) {
            vn_mod_call_end();
            open = false;
        }
        if (!open) {
            vn_mod_call_begin(tick.owner, "per-frame tick", nullptr);
            open_owner = tick.owner;
            open = true;
        }
        tick.fn();
    }
    if (open) vn_mod_call_end();
    return 0;
}

void vn_menu_describe_values(char* out, size_t size) {
    if (!out || size == 0) return;
    size_t len = strnlen(out, size);
    if (len >= size) return;  // no terminator within size: nothing is safe to add
    int lines = 0;
    for (int i = 0; i < s_row_count; ++i) {
        const VnMenuRow& row = s_rows[i];
        switch (row.kind) {
        case VN_ROW_TOGGLE:
            vn_text_append(out, size, &len, "  %s/%s = %s\r\n", row.page, row.label, *row.value ? "On" : "Off");
            break;
        case VN_ROW_CHOICE: {
            const int v = *row.value;
            vn_text_append(out, size, &len, "  %s/%s = %s\r\n", row.page, row.label,
                           v < 0 || static_cast<unsigned>(v) >= row.count ? "?" : row.names[v]);
            break;
        }
        case VN_ROW_INT:
            vn_text_append(out, size, &len, "  %s/%s = %d\r\n", row.page, row.label, *row.value);
            break;
        case VN_ROW_DYNAMIC_CHOICE:
            vn_text_append(out, size, &len, "  %s/%s = choice %d\r\n", row.page, row.label, *row.value);
            break;
        default:
            continue;
        }
        ++lines;
    }
    if (lines == 0) vn_text_append(out, size, &len, "  none\r\n");
}

void vn_menu_reset() {
    s_row_count = s_page_count = s_tick_count = 0;
    s_tick_hooked = 0;
    s_top = kDefaultTop;
}
