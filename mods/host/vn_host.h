// The mod host: its start, the per-mod state every host facility consults,
// its two logs and its part of crash reports.
#pragma once

#include <cstddef>
#include <cstdint>

struct VnHookInit {
    int interactive;         // 1 with a window
    const char* prefs_file;  // the options file; its folder holds the mods' files
};

// Payload of the named event "play.log".
struct VnLogLine {
    const char* tag;
    const char* text;
};

// The mod API version the host reports.
constexpr int VN_MOD_API = 1;
// Call records kept for crash reports (deeper calls are counted only).
constexpr int VN_MAX_CALLS = 8;

// Starts the mod host once; later calls do nothing. Always 0.
int vn_host_init(const VnHookInit* init);
// The start sequence itself (vn_host_init runs it once).
void vn_host_start(const VnHookInit* init);
// Hands the game's data to the mod host once at start-up.
int vn_mod_bind_native();
// Writes the mods section of a crash report (on_game_thread 1 when the crash
// was on the game thread); returns the save-data description's result.
int vn_mod_crash_describe(char* out, size_t size, int on_game_thread);
// What a room start keeps of the mods' save data, so that a crash report can
// rebuild the player's save as it was then.
struct VnModRecoverySnapshot {
    uint32_t version;         // 0 when not taken
    uint32_t companion_size;  // bytes of companion in use
    uint32_t checksum;        // CRC-32
    uint8_t card[8192];       // the whole save block, the mods' 880-byte tail at its end
    uint8_t companion[8192];  // the companion file's bytes
};
// Fills *snapshot from the save record bytes with the tail (7052 bytes, size
// their length). Non-negative on success; -1 while mod code or a dispatch
// runs, before the host has started or inside a registry callback.
int vn_mod_snapshot_recovery(const uint8_t* record, uint32_t size, VnModRecoverySnapshot* snapshot);
// Builds the mod tail a save made now would write into block (a card
// block): -1 while mod code runs, else 0, -1, -2 or -3 as the crash tail
// writer gives.
int vn_mod_snapshot_save_tail(uint8_t* block);
// Shuts the running mods down now, for a caller that skips exit handlers.
void vn_mods_shutdown_now();
// The extra keyboard scancode (0 none) and gamepad input (26, 27 the
// triggers, -1 none) that open and close the mods panel.
void vn_mod_panel_set_open_binding(int scancode, int button);

// Queries for mods and host modules.
const char* vn_mod_current();
int vn_mod_interactive();
int vn_mod_is_running(const char* mod_id);
// A number that changes whenever a mod starts or stops running, so that a
// caller may keep vn_mod_is_running answers until it changes.
uint32_t vn_mod_running_serial();
int vn_mod_active(const char* mod_id);
int vn_mod_data_available(const char* owner);
int vn_mod_requested(const char* mod_id);
const char* vn_mod_label(const char* mod_id);
int vn_mod_path(char* out, size_t size, const char* file);
void vn_mod_call_begin(const char* mod_id, const char* what, const char* detail);
int vn_mod_call_end();
void vn_mod_manage_refresh();

// Appends a formatted text to the string in out (*len its length), never
// past size; crash texts are built with it.
void vn_text_append(char* out, size_t size, size_t* len, const char* fmt, ...) __attribute__((format(printf, 4, 5)));

// The mod log (for the player's support) and the play log (diagnostics).
void vn_mod_log(const char* mod_id, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void vn_log(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Announces a committed save as the named event "save.committed".
void vn_announce_save_committed(const char* path);
