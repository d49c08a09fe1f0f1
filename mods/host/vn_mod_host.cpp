// The mod host's lifecycle: which mods run, in which order they start, the
// per-mod state every other host facility consults, the two log files, the
// mods section of crash reports and the shutdown at exit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vn_host.h"
#include "vn_hook_steps.h"
#include "vn_host_neighbours.h"
#include "vn_host_testing.h"
#include "vn_hooks.h"
#include "vn_model.h"
#include "vn_mod_panel_internal.h"
#include "vn_mods.h"
#include "vn_pages.h"
#include "vn_recovery.h"
#include "vn_services_testing.h"

namespace {

constexpr int kNoteSize = 192;
constexpr const char* kLangId = "vn_lang";
constexpr const char* kManagePage = "Manage mods";
constexpr const char* kAllMods = "All mods";

// One entry of the stack of running mod calls. The strings are kept as pointers, not copied, so
// they have to stay valid until the matching pop; the crash report reads them.
struct CallRecord {
    const char* mod_id;
    const char* what;
    const char* detail;
};

// Ends with a NULL entry. Tests swap in a table of their own through vn_host_test_reset.
const VnMod* const* s_table = g_vn_mods;

int s_started;
int s_init_done;
int s_interactive;
char s_prefs_dir[1024];
FILE* s_log;
FILE* s_play_log;
int s_play_log_tried;
// -1 means the event has not been resolved yet; vn_log asks for the id again on each line until it
// gets one.
int s_play_event = -1;

// The live switches behind the "Manage mods" toggles. Changing them after the start does not start
// or stop a mod; the s_boot_ copies keep what this run started with, and the difference between
// the two is the pending change in the notes.
int s_all_on;
int s_mod_on[VN_MAX_MODS];
char s_all_note[kNoteSize];
char s_mod_note[VN_MAX_MODS][kNoteSize];
int s_manage_count;
int s_boot_all;
int s_boot_mod_on[VN_MAX_MODS];
int s_boot_state[VN_MAX_MODS];
// Set once the boot copies are filled; until then vn_mod_manage_refresh does nothing, because the
// notes would compare the switches with empty copies.
int s_manage_ready;
int s_tried[VN_MAX_MODS];

// Mods whose init returned 0, including those that are switched off. s_running holds the subset
// that is really active, in start order, so a mod's requirements stand before it.
const char* s_inited_ids[VN_MAX_MODS];
int s_inited_count;
const VnMod* s_running[VN_MAX_MODS];
int s_running_count;
uint32_t s_running_serial;  // changes whenever the running set does
const char* s_current_mod;
CallRecord s_calls[VN_MAX_CALLS];
int s_call_depth;
int s_save_committed_event = -1;
int s_exit_handler_set;

// Indexed by the VN_MOD_ state values, so the order here has to follow theirs.
const char* const kStateText[] = {"running", "Off", "dependency blocked", "failed to start", "Off (master was Off)"};

// NULL equals nothing, not even another NULL.
bool same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Searches the counted mods, so the answer is -1 for every id until vn_host_start has counted the
// table.
int mod_index(const char* id) {
    if (!id) return -1;
    for (int i = 0; i < s_manage_count; ++i)
        if (same(s_table[i]->id, id)) return i;
    return -1;
}

bool in_list(const char* const* list, int count, const char* id) {
    for (int i = 0; i < count; ++i)
        if (same(list[i], id)) return true;
    return false;
}

bool has_requirements(const VnMod* m) { return m->requires_ && m->requires_[0]; }

// Asks whether the required mods got through init, not whether they are switched on. This decides
// if a mod's own init may be called; requirements_running then decides if the mod may become
// active.
bool requirements_inited(const VnMod* m) {
    for (const char* const* r = m->requires_; r && *r; ++r)
        if (!in_list(s_inited_ids, s_inited_count, *r)) return false;
    return true;
}

bool requirements_running(const VnMod* m) {
    for (const char* const* r = m->requires_; r && *r; ++r)
        if (!vn_mod_is_running(*r)) return false;
    return true;
}

// The depth goes on counting when the array is full, so that each pop still matches its push. The
// outermost VN_MAX_CALLS records are kept and deeper ones are merely counted.
void push_call(const char* mod_id, const char* what, const char* detail) {
    if (s_call_depth < VN_MAX_CALLS) s_calls[s_call_depth] = {mod_id, what, detail};
    ++s_call_depth;
}

// Returns the depth that is left. A pop without a push leaves it at 0.
int pop_call() {
    if (s_call_depth > 0) --s_call_depth;
    return s_call_depth;
}

// Mod i is requested when "All mods" is on (or it is the language mod), its
// own toggle is on and every mod it requires is requested too; a requirement
// outside the counted mods or a cycle makes it not requested.
bool requested(int i, unsigned visiting) {
    // This also catches the -1 that mod_index gives for a required mod that is not in the table.
    if (i < 0 || i >= s_manage_count) return false;
    // `visiting` has one bit for each mod on the current path, so an index must stay below 32. If
    // A needs B and B needs A, asking for A visits B with A's bit set, comes back to A, finds the
    // bit and answers false instead of recursing forever.
    if (visiting & (1u << i)) return false;
    const VnMod* m = s_table[i];
    if (!s_all_on && !same(m->id, kLangId)) return false;
    if (!s_mod_on[i]) return false;
    for (const char* const* r = m->requires_; r && *r; ++r)
        if (!requested(mod_index(*r), visiting | (1u << i))) return false;
    return true;
}

// Rebuilds the text in place in the static buffers that were handed to the menu toggles. It needs
// the boot copies, since "now" comes from them and "next launch" from the live switches.
void write_notes() {
    // One flag for the whole page: a single changed switch puts "Restart game to apply." into
    // every mod's note.
    bool pending = s_all_on != s_boot_all;
    for (int i = 0; i < s_manage_count; ++i) pending = pending || s_mod_on[i] != s_boot_mod_on[i];
    std::snprintf(s_all_note, sizeof s_all_note, "Master now: %s. Next launch: %s. %s", s_boot_all ? "On" : "Off",
                  s_all_on ? "On" : "Off", pending ? "Restart game to apply." : "No pending change.");
    for (int i = 0; i < s_manage_count; ++i) {
        const VnMod* m = s_table[i];
        const char* launch;
        if (requested(i, 0))
            launch = "enabled";
        else if (s_all_on || same(m->id, kLangId))
            launch = s_mod_on[i] ? "dependency blocked" : "Off";
        else
            launch = "master Off";
        // A state outside the table, such as the -1 left by a test reset, is shown as "?".
        const int state = s_boot_state[i];
        std::snprintf(s_mod_note[i], sizeof s_mod_note[i], "%s %s. Now: %s. Next launch: %s. %s", m->id, m->version,
                      state >= 0 && state <= VN_MOD_ALL_OFF ? kStateText[state] : "?", launch,
                      pending ? "Restart game to apply." : "Startup activation; settings do not hot-start mods.");
    }
}

// Keeps the directory part with its separator, so vn_mod_path can append a file name directly:
// "/a/b/prefs" has its last separator at index 4, so 5 characters are kept, "/a/b/". With no
// separator, or a directory too long for the buffer, the result stays empty and paths become
// relative to the working directory.
void set_prefs_dir(const char* prefs_file) {
    s_prefs_dir[0] = '\0';
    if (!prefs_file || !*prefs_file) return;
    const char* slash = std::strrchr(prefs_file, '/');
    const char* back = std::strrchr(prefs_file, '\\');
    // Takes whichever kind of separator comes last, so paths that mix both are cut at the right
    // place.
    const char* sep = (back && (!slash || back > slash)) ? back : slash;
    if (!sep) return;
    const size_t len = static_cast<size_t>(sep - prefs_file) + 1;
    if (len > sizeof s_prefs_dir - 1) return;
    std::memcpy(s_prefs_dir, prefs_file, len);
    s_prefs_dir[len] = '\0';
}

// The flag and the note are passed by address. Both live in static storage, and the note is still
// empty at this point; write_notes fills it at the end of the start.
void register_toggle(const char* label, int* flag, const char* note) {
    vn_menu_register_toggle(nullptr, label, note, flag, nullptr);
}

// Stops mods in reverse start order, so a mod's requirements are still running while its own
// shutdown is called. A second call finds no running mods and a closed log, so an explicit
// shutdown followed by the exit handler calls each shutdown once.
void shutdown_mods() {
    int end = s_running_count;
    bool passed_over = false;
    while (end > 0) {
        int i = end - 1;
        // Mods without a shutdown function are stepped over. With A (has one), B (none) and C (has
        // one) running, C is called first with A and B still listed, then B is skipped and A is
        // called with the list empty.
        while (i >= 0 && !s_running[i]->shutdown) {
            passed_over = true;
            --i;
        }
        if (i < 0) break;
        const VnMod* m = s_running[i];
        // The list is cut before the call, so the mod already counts as not running inside its own
        // shutdown, and the new serial tells those who cached the running set.
        s_running_count = i;
        ++s_running_serial;
        push_call(m->id, "shutdown", nullptr);
        m->shutdown();
        pop_call();
        end = i;
    }
    // When the mods left at the front have no shutdown function, the loop ends with them still
    // listed; they are dropped here.
    if (passed_over) {
        s_running_count = 0;
        ++s_running_serial;
    }
    // Closed last, so that lines logged by the shutdown functions still reach the file. Later
    // lines go to stderr alone.
    if (s_log) {
        std::fclose(s_log);
        s_log = nullptr;
    }
}

void exit_handler() { shutdown_mods(); }

// The host's logs are the player's alone: created 0600, and a log an older
// run left readable by others is made private when it is opened again.
FILE* OpenPrivateLog(const char* path, bool append) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0) return nullptr;
    ::fchmod(fd, 0600);
    FILE* file = ::fdopen(fd, append ? "a" : "w");
    // A failed fdopen does not take over the descriptor, so it has to be closed here.
    if (!file) ::close(fd);
    return file;
}


}  // namespace

void vn_host_start(const VnHookInit* init) {
    // 1-3: arguments, the mod log file and its first line.
    s_interactive = (init && init->interactive) ? 1 : 0;
    // Has to come before the first vn_mod_path call, which builds on this directory.
    set_prefs_dir(init ? init->prefs_file : nullptr);
    char path[1100];
    if (vn_mod_path(path, sizeof path, "vn_mods.log") == 0) s_log = OpenPrivateLog(path, false);
    vn_mod_log(nullptr, "mod host started (mod API %d, %s)", VN_MOD_API, s_interactive ? "interactive" : "headless");

    // 4-9: settings, page descriptions, the registry and the host facilities.
    vn_menu_load_settings();
    vn_menu_alias_setting("Manage mods/DU Devidizadido: wardrobe", "Manage mods/DU Devidizadido: collection");
    vn_menu_alias_setting("Manage mods/DU Devidizadido: battle rewards", "Manage mods/DU Devidizadido: economy");
    vn_menu_alias_setting("Manage mods/DU Devidizadido: Mod Catalog", "Manage mods/DU Devidizadido: economy");
    vn_menu_alias_setting("Manage mods/DU Devidizadido: shops", "Manage mods/DU Devidizadido: economy");
    vn_pages_describe();
    vn_registry_reset();
    vn_extension_install();
    vn_inventory_api_install();
    vn_shop_api_install();
    vn_profile_transactions_install();
    static const char* const kServices[] = {"profile_transactions", "content_registry", "inventory_actions",
                                            "equipment_effects",    "equipment_guard",  "catalog_entries",
                                            "economy_shop",         "economy_policy"};
    // Published before any mod's init runs, so mods can look them up there. As a name and version
    // can be published once, a mod cannot take one of these over. The NULL owner marks them as the
    // host's, which keeps them available whatever mods are running.
    for (const char* name : kServices) vn_service_publish(name, 1, vn_host_service_api(name), nullptr);
    s_save_committed_event = vn_event_id("save.committed");
    vn_extension_set_committed_listener(vn_announce_save_committed);

    // 10-12: count the mods and build the "Manage mods" page.
    s_manage_count = 0;
    while (s_manage_count < VN_MAX_MODS && s_table[s_manage_count]) ++s_manage_count;
    vn_menu_begin(kManagePage);
    vn_menu_top_page(kManagePage, "Turn mods on or off. Changes apply the next time the game starts.", 100000);
    // These are the defaults, master off and each mod on, and they must be set before the toggles
    // are registered: registering can replace them with the saved settings. That is why s_all_on
    // is tested again only after it.
    s_all_on = 0;
    for (int i = 0; i < s_manage_count; ++i) s_mod_on[i] = 1;
    register_toggle(kAllMods, &s_all_on, s_all_note);
    for (int i = 0; i < s_manage_count; ++i) register_toggle(s_table[i]->name, &s_mod_on[i], s_mod_note[i]);
    vn_menu_begin(nullptr);
    if (!s_all_on)
        vn_mod_log(nullptr,
                   "All mods off (Manage mods): pages browsable, the game plays as the original (a picked language "
                   "aside)");

    // 13: start passes, each trying the mods whose requirements started.
    int state[VN_MAX_MODS];
    // A mod that no pass ever reaches keeps this state.
    for (int i = 0; i < s_manage_count; ++i) state[i] = VN_MOD_NEEDS;
    bool progress = true;
    // Repeats until a pass tries nothing new, so the table need not be in dependency order. If B
    // needs A but is listed first, pass one skips B and starts A, pass two starts B, and pass
    // three finds nothing and ends. Each mod is tried once at most, so the loop is finite even
    // with a cycle.
    while (progress) {
        progress = false;
        for (int i = 0; i < s_manage_count; ++i) {
            const VnMod* m = s_table[i];
            if (s_tried[i]) continue;
            if (has_requirements(m) && !requirements_inited(m)) continue;
            s_tried[i] = 1;
            progress = true;
            // Names the mod for vn_mod_current while its init runs; the pushed record does the
            // same for a crash report.
            s_current_mod = m->id;
            push_call(m->id, "start", nullptr);
            // init is called for switched-off mods too, so that they can still offer their pages.
            // A mod without an init counts as started successfully.
            const int rc = m->init ? m->init() : 0;
            pop_call();
            s_current_mod = nullptr;
            if (rc != 0) {
                state[i] = VN_MOD_FAILED;
                vn_mod_log(m->id, "init failed, mod off");
                continue;
            }
            // Recorded before the switches are looked at: a mod that needs a switched-off one
            // still gets its init and then ends as "a mod it needs is off". After a failed init,
            // dependent mods are not tried at all.
            s_inited_ids[s_inited_count++] = m->id;
            // The first reason that applies wins: the master switch, then the mod's own toggle,
            // then its requirements. The language mod is exempt from the master switch.
            if (!s_all_on && !same(m->id, kLangId)) {
                state[i] = VN_MOD_ALL_OFF;
                vn_mod_log(m->id, "inactive (%s): pages only", "off");
            } else if (!s_mod_on[i]) {
                state[i] = VN_MOD_OFF;
                vn_mod_log(m->id, "inactive (%s): pages only", "off");
            } else if (has_requirements(m) && !requirements_running(m)) {
                state[i] = VN_MOD_NEEDS;
                vn_mod_log(m->id, "inactive (%s): pages only", "a mod it needs is off");
            } else {
                // Added after init has returned, so vn_mod_is_running is still 0 for a mod inside
                // its own init.
                s_running[s_running_count++] = m;
                ++s_running_serial;
                state[i] = VN_MOD_RUNNING;
                vn_mod_log(m->id, "started %s %s", m->name, m->version);
            }
        }
    }
    // 14: mods whose requirements never started.
    for (int i = 0; i < s_manage_count; ++i) {
        if (s_tried[i]) continue;
        state[i] = VN_MOD_NEEDS;
        vn_mod_log(s_table[i]->id, "missing a required mod, mod off");
    }

    // 15-17: seal, boot copies and notes, the exit handler.
    vn_registry_seal();
    // Freezes the switches as this run used them. write_notes must come after this, or its
    // comparison would report changes nobody made.
    s_boot_all = s_all_on;
    for (int i = 0; i < s_manage_count; ++i) {
        s_boot_mod_on[i] = s_mod_on[i];
        s_boot_state[i] = state[i];
    }
    s_manage_ready = 1;
    write_notes();
    // This flag survives vn_host_test_reset, so repeated starts in one process register the
    // handler once.
    if (!s_exit_handler_set) {
        s_exit_handler_set = 1;
        std::atexit(exit_handler);
    }

    // 18-22: the facilities that depend on the switches, then activation.
    if (s_all_on) {
        vn_main_menu_init();
        vn_equip_sync_init();
        vn_present_install();
    }
    vn_save_install();
    if (s_interactive) vn_panel_install();
    // Set before the hooks go live, because vn_mod_active answers 1 for every mod until then;
    // handlers that consult it must get the real state.
    s_started = 1;
    vn_hooks_activate();
}

int vn_host_init(const VnHookInit* init) {
    if (s_init_done) return 0;
    // Set before the start, so a nested call made from a mod's init returns at once instead of
    // starting the host again.
    s_init_done = 1;
    vn_host_start(init);
    return 0;
}

void vn_mods_shutdown_now() { shutdown_mods(); }

const char* vn_mod_current() { return s_current_mod; }
int vn_mod_interactive() { return s_interactive; }

int vn_mod_is_running(const char* mod_id) {
    if (!mod_id) return 0;
    for (int i = 0; i < s_running_count; ++i)
        if (same(s_running[i]->id, mod_id)) return 1;
    return 0;
}

uint32_t vn_mod_running_serial() { return s_running_serial; }

// Answers 1 whenever there is no ground to say no: before the host has started (so during every
// init), for NULL, for ids not in the table and for mods whose init was never tried. After that it
// is the same as vn_mod_is_running.
int vn_mod_active(const char* mod_id) {
    if (!mod_id || !s_started) return 1;
    const int i = mod_index(mod_id);
    if (i < 0 || !s_tried[i]) return 1;
    return vn_mod_is_running(mod_id);
}

// The owner must be active, and neither the save code nor the extension code may hold its data
// back. Before the start only those two are asked.
int vn_mod_data_available(const char* owner) {
    if (s_started && !vn_mod_active(owner)) return 0;
    return vn_save_owner_available(owner) && vn_extension_owner_available(owner) ? 1 : 0;
}

// Judges the live switches, so it tells what the next launch will do, not what runs now.
int vn_mod_requested(const char* mod_id) {
    const int i = mod_index(mod_id);
    return i >= 0 && requested(i, 0) ? 1 : 0;
}

// The result points into the mod table, to a constant, or, for an unknown id, is mod_id itself, so
// it lives no longer than the caller's string in that case.
const char* vn_mod_label(const char* mod_id) {
    if (!mod_id || same(mod_id, "host") || same(mod_id, "menu")) return "the mod host";
    const int i = mod_index(mod_id);
    return i >= 0 ? s_table[i]->name : mod_id;
}

// Returns 0 on success. A path that does not fit, or an empty one, gives -1 and an empty string,
// so a truncated path is never left in the buffer.
int vn_mod_path(char* out, size_t size, const char* file) {
    if (!out || size == 0) return -1;
    const int n = std::snprintf(out, size, "%s%s", s_prefs_dir, file ? file : "");
    if (n <= 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

void vn_mod_call_begin(const char* mod_id, const char* what, const char* detail) { push_call(mod_id, what, detail); }
int vn_mod_call_end() { return pop_call(); }

void vn_mod_manage_refresh() {
    if (s_manage_ready) write_notes();
}

// Text beyond 511 characters is cut off. Each line is flushed so that it is in the file even if
// the game crashes next.
void vn_mod_log(const char* mod_id, const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    const char* owner = mod_id ? mod_id : "host";
    std::fprintf(stderr, "[mods] %s: %s\n", owner, text);
    if (s_log) {
        std::fprintf(s_log, "%s: %s\n", owner, text);
        std::fflush(s_log);
    }
}

void vn_log(const char* tag, const char* fmt, ...) {
    char text[1100];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The file is opened on the first line logged, and a failed open is not tried again; the lines
    // then still go out as events.
    if (!s_play_log_tried) {
        s_play_log_tried = 1;
        char path[1100];
        if (vn_mod_path(path, sizeof path, "vn_play.log") == 0) s_play_log = OpenPrivateLog(path, true);
    }
    if (s_play_log) {
        std::fprintf(s_play_log, "%s %s\n", tag ? tag : "", text);
        std::fflush(s_play_log);
    }
    if (s_play_event < 0) s_play_event = vn_event_id("play.log");
    // Lines logged before the host has started or inside a registry callback are written to the
    // file but not sent as events.
    if (s_play_event >= 0 && s_started && !vn_reg_callback_active()) {
        // Points at the local buffer, so a handler that wants to keep the text must copy it.
        VnLogLine line{tag, text};
        vn_event_emit(s_play_event, &line);
    }
}

// The event carries the path as its context. The cast only fits the parameter type; handlers have
// to treat the string as read-only.
void vn_announce_save_committed(const char* path) {
    if (s_save_committed_event > 53 && s_started && !vn_reg_callback_active())
        vn_event_emit(s_save_committed_event, const_cast<char*>(path));
}

int vn_mod_crash_describe(char* out, size_t size, int on_game_thread) {
    if (!out || size == 0) return 0;
    // Keeps the buffer a valid string from the start, which the strlen calls further down rely on.
    out[0] = '\0';
    size_t len = 0;
    const char* all = s_all_on                ? "on"
                      : s_running_count > 0 ? "off (only Language packs ran)"
                                              : "off (mods did not touch the game)";
    vn_text_append(out, size, &len, "Mod API %d, mod host %s, All mods %s\r\n", VN_MOD_API,
                   s_started ? "started" : "not started yet", all);
    for (int i = 0; i < s_manage_count; ++i)
        vn_text_append(out, size, &len, "  %s: %s\r\n", s_table[i]->name,
                       s_mod_note[i][0] ? s_mod_note[i] : s_table[i]->id);
    if (s_call_depth == 0) {
        vn_text_append(out, size, &len, "Mod code running at the crash: none.%s\r\n",
                       s_all_on ? " A mod can still have changed game data earlier: if this repeats, try the same "
                                  "steps with All mods off."
                                : "");
    } else {
        vn_text_append(out, size, &len, "Mod code running at the crash%s (innermost first):\r\n",
                       on_game_thread ? "" : " on the game thread (the crash itself was on another thread)");
        // The depth is at least 1 here, so kept - 1 is a valid index. If calls were dropped, the
        // list begins at the deepest record that was kept.
        const int kept = s_call_depth < VN_MAX_CALLS ? s_call_depth : VN_MAX_CALLS;
        for (int k = kept - 1; k >= 0; --k) {
            const CallRecord& c = s_calls[k];
            vn_text_append(out, size, &len, "  %s (%s): %s%s%s\r\n", vn_mod_label(c.mod_id),
                           c.mod_id ? c.mod_id : "host", c.what ? c.what : "", c.detail ? " " : "",
                           c.detail ? c.detail : "");
        }
        if (s_call_depth > VN_MAX_CALLS)
            vn_text_append(out, size, &len, "  (%d more calls not kept)\r\n", s_call_depth - VN_MAX_CALLS);
        const CallRecord& top = s_calls[kept - 1];
        // Blames a mod only when the crash was on the game thread, whose calls the records
        // describe, and when the record belongs to a mod rather than to the host or its menu.
        if (on_game_thread && top.mod_id && !same(top.mod_id, "host") && !same(top.mod_id, "menu"))
            vn_text_append(out, size, &len,
                           "Most likely cause: the mod \"%s\" (%s), in its %s%s%s. The call stack below shows which "
                           "of its functions.\r\n",
                           vn_mod_label(top.mod_id), top.mod_id, top.what ? top.what : "", top.detail ? " " : "",
                           top.detail ? top.detail : "");
    }
    vn_text_append(out, size, &len, "Mod settings (F1, saved in vn_mods.ini):\r\n");
    vn_menu_describe_values(out, size);
    // vn_menu_describe_values is not given the length, so the end of the text has to be found
    // again before appending.
    len = std::strlen(out);
    vn_text_append(out, size, &len, "Mods' save data (the room snapshot): ");
    len = std::strlen(out);
    return vn_save_crash_describe(out, size, &len);
}

int vn_mod_snapshot_recovery(const uint8_t* record, uint32_t size, VnModRecoverySnapshot* snapshot) {
    // A snapshot of half-updated mod state would rebuild a save no game made.
    if (!s_started || s_call_depth > 0 || vn_hook_dispatch_depth() > 0 || vn_reg_callback_active()) return -1;
    return vn_recovery_snapshot_capture(record, size, snapshot);
}

// Refuses with -1 while mod code or a hook dispatch is in progress, as mod state may be half
// updated then.
int vn_mod_snapshot_save_tail(uint8_t* block) {
    if (s_call_depth > 0 || vn_hook_dispatch_depth() > 0) return -1;
    return vn_save_try_crash_tail(block);
}

void vn_host_test_reset(const VnHostTestSeam& seam) {
    if (s_log) std::fclose(s_log);
    if (s_play_log) std::fclose(s_play_log);
    s_log = s_play_log = nullptr;
    s_play_log_tried = 0;
    s_play_event = -1;
    s_table = seam.mods ? seam.mods : g_vn_mods;
    vn_menu_saved_reset();
    vn_menu_reset();
    vn_main_menu_test_reset();
    vn_model_test_reset();
    s_started = s_init_done = s_interactive = 0;
    s_prefs_dir[0] = '\0';
    s_all_on = s_boot_all = s_manage_ready = s_manage_count = 0;
    s_all_note[0] = '\0';
    for (int i = 0; i < VN_MAX_MODS; ++i) {
        s_mod_on[i] = s_boot_mod_on[i] = s_tried[i] = 0;
        s_boot_state[i] = -1;
        s_mod_note[i][0] = '\0';
    }
    s_inited_count = s_running_count = s_call_depth = 0;
    // Counted up rather than zeroed, so a serial cached before the reset cannot match the new,
    // empty running set.
    ++s_running_serial;
    s_current_mod = nullptr;
    s_save_committed_event = -1;
    vn_services_test_reset();
    // An interactive start installed the panel into the platform's pump.
    vn_panel_reset_for_test();
}

int vn_host_test_state(int i) { return i >= 0 && i < s_manage_count ? s_boot_state[i] : -1; }

// Appends at *len and keeps the text terminated; once the buffer is full, further calls do
// nothing. With size 10 and *len 7, a 5-character text leaves room for 2 characters and the end
// byte; the sum 12 is then clipped to 9, the real length.
void vn_text_append(char* out, size_t size, size_t* len, const char* fmt, ...) {
    if (*len + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(out + *len, size - *len, fmt, ap);
    va_end(ap);
    if (n < 0) {
        out[*len] = '\0';
        return;
    }
    *len += static_cast<size_t>(n);
    if (*len >= size) *len = size - 1;
}
