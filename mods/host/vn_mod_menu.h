// Settings rows on a tree of pages, the per-frame ticks of the mods, and the
// settings file vn_mods.ini that keeps the bound values between runs.
//
// Mods register their rows from their init, between vn_menu_begin(page) and
// vn_menu_begin(NULL); a toggle, choice or number takes its saved value the
// moment it is registered. The mods panel steps, accepts and shows rows and
// saves the file when it closes.
#pragma once

#include <cstddef>
#include <cstdint>

enum VnRowKind : int32_t {
    VN_ROW_TOGGLE = 0,
    VN_ROW_ACTION = 1,
    VN_ROW_CHOICE = 2,
    VN_ROW_INT = 3,
    VN_ROW_LIVE_INT = 4,
    VN_ROW_LIVE_CHOICE = 5,
    VN_ROW_DYNAMIC_CHOICE = 6,
    VN_ROW_INFO = 7,
};

using VnMenuPerFrame = void (*)(void);
using VnMenuAction = void (*)(void);
using VnMenuGet = int (*)(void);
using VnMenuSet = int (*)(int value);
using VnMenuChoiceCount = unsigned (*)(void);
using VnMenuChoiceName = const char* (*)(unsigned index);
using VnMenuText = void (*)(char* out, unsigned size);

constexpr int VN_MAX_ROWS = 512;
constexpr int VN_MAX_PAGES = 64;
constexpr int VN_MAX_SAVED = 1024;
constexpr int VN_MAX_TICKS = 64;
constexpr size_t VN_MENU_PATH = 96;  // page paths, cut to 95 bytes
constexpr size_t VN_SAVED_KEY = 192; // "page/label", cut to 191 bytes

struct VnMenuRow {
    VnRowKind kind;
    char page[VN_MENU_PATH];
    const char* label;        // the caller's pointer
    const char* description;  // the caller's pointer; "" for NULL
    int* value;               // bound variable: toggle, choice, number, dynamic choice
    int minimum, maximum, step;
    const char* const* names;
    unsigned count;
    unsigned last_count;
    VnMenuAction action;
    VnMenuGet get;
    VnMenuSet set;
    VnMenuChoiceCount count_fn;
    VnMenuChoiceName name_fn;
    VnMenuText text_fn;
    const char* mod_id;  // the mod current at registration; NULL for the host's rows
};

struct VnMenuPageInfo {
    char path[VN_MENU_PATH];
    const char* description;
    int order;
};

struct VnSaved {
    char key[VN_SAVED_KEY];
    int value;
};

// ---- Registration (0, or -1 with nothing registered) ----

void vn_menu_begin(const char* page);
int vn_menu_top_page(const char* page, const char* description, int order);
int vn_menu_page(const char* sub, const char* description, int order);
int vn_page_info_set(const char* path, const char* description, int order);
const VnMenuPageInfo* vn_menu_page_info(const char* path);

int vn_menu_register_toggle(const char* sub, const char* label, const char* description, int* flag,
                            VnMenuPerFrame per_frame);
int vn_menu_register_action(const char* sub, const char* label, const char* description, VnMenuAction action);
int vn_menu_register_choice(const char* sub, const char* label, const char* description, int* index,
                            const char* const* names, unsigned count);
int vn_menu_register_dynamic_choice(const char* sub, const char* label, const char* description, int* index,
                                    unsigned max_count, VnMenuChoiceCount count_fn, VnMenuChoiceName name_fn);
int vn_menu_register_info(const char* sub, const char* label, const char* description, VnMenuText text);
int vn_menu_register_int(const char* sub, const char* label, const char* description, int* value, int minimum,
                         int maximum, int step);
int vn_menu_register_live_choice(const char* sub, const char* label, const char* description,
                                 const char* const* names, unsigned count, VnMenuGet get, VnMenuSet set);
int vn_menu_register_live_dynamic_choice(const char* sub, const char* label, const char* description,
                                         unsigned max_count, VnMenuChoiceCount count_fn, VnMenuChoiceName name_fn,
                                         VnMenuGet get, VnMenuSet set);
int vn_menu_register_live_int(const char* sub, const char* label, const char* description, int minimum,
                              int maximum, int step, VnMenuGet get, VnMenuSet set);
int vn_menu_register_tick(VnMenuPerFrame fn);
int vn_menu_live_choice_resize(const char* const* names, unsigned count);

// ---- Queries, and what the panel does with a row ----

int vn_menu_row_count();
const VnMenuRow* vn_menu_row(int index);
int vn_menu_row_active(const VnMenuRow* row);
int vn_menu_row_adjustable(const VnMenuRow* row);
void vn_menu_row_step(const VnMenuRow* row, int direction);
void vn_menu_row_accept(const VnMenuRow* row);
void vn_menu_row_value_text(const VnMenuRow* row, char* out, unsigned size);
// The row whose "page/label" is exactly `path`, or null.
const VnMenuRow* vn_menu_row_find(const char* path);
// Headless runs have no panel: these set a bound or live row to `value`, or
// accept an action row, as the panel would (an inactive mod's live rows and
// actions are left alone, the action with the panel's toast), then keep the
// values in vn_mods.ini as the panel does when it closes. 0, or -1 when no
// such row exists, the row is of another kind or the value lies outside the
// row's range.
int vn_menu_control_row(const char* path, int value);
int vn_menu_control_action(const char* path);
// The FRAME hook handler: runs the ticks of active owners; always 0.
int vn_menu_tick(void* ctx, void* user);
// Appends the crash report's lines of the rows with a bound value ("  none"
// when no row qualifies), never past size.
void vn_menu_describe_values(char* out, size_t size);
// Forgets every row, page description and tick and selects the default top
// page again, for the host's reset between runs in one process (tests).
void vn_menu_reset();

// ---- The saved values and the settings file ----

// Loads vn_mods.ini from the preferences folder: 0, or -1 when its path does
// not fit. A file that cannot be read, or is UTF-16 text, gives nothing and
// is never replaced in this run.
int vn_menu_load_settings();
// Writes the bound values into the saved table and replaces vn_mods.ini,
// keeping its other lines in their place (and, first, the old file as
// vn_mods.ini.bak when the rewrite would change what the user wrote).
void vn_menu_save_settings();
// Starts `key` from `legacy`'s saved value when only the legacy key is saved.
void vn_menu_alias_setting(const char* key, const char* legacy);

// The saved table in order of first appearance.
int vn_menu_saved_count();
const VnSaved* vn_menu_saved_at(int index);
// The first entry with exactly this key, or null.
VnSaved* vn_menu_saved_find(const char* key);
// Appends an entry (the key cut to 191 bytes): the entry, or null when the
// table is full.
VnSaved* vn_menu_saved_append(const char* key, int value);

// Setting lines of the file past the table's 1024 entries, as they were read
// (without their line feed); a save writes them back in their place.
void vn_menu_saved_keep_line(const char* line, size_t size);
int vn_menu_saved_kept_count();
// The kept line `index` and its size; null outside 0..count-1.
const char* vn_menu_saved_kept_at(int index, size_t* size);

// Registration notes the bound value a row holds right after it took (or
// refused) its saved entry; only the first row on an entry counts.
void vn_menu_saved_note_restored(const VnSaved* entry, int value);
// 1 with *value (may be null) when a row noted entry `index`, else 0.
int vn_menu_saved_restored(int index, int* value);

// Empties the saved table, the kept lines and what loading learnt of the
// file, for the host's reset between runs in one process (tests).
void vn_menu_saved_reset();
// Forgets what loading learnt of vn_mods.ini (its lines, a file that could
// not be read); vn_menu_saved_reset calls it.
void vn_menu_file_forget();
