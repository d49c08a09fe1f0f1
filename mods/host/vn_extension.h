// Companion files: mod data too large for the 880-byte save tail lives in a
// file beside each card save, in the folder ".vn-ext" of the save's folder:
// up to 16 sections of at most 2048 bytes, 8192 bytes a file. Each save
// writes a new generation of the file before the card file and links it from
// the tail (record "vn_host.extlink"); a load is admitted only when the
// linked file is found and every section validates, and the sections are
// applied at SAVE_READ. The card flow calls in when it builds a card
// (vn_mod_save_path), moves the written card into place
// (vn_mod_save_publish), when the save is complete or abandoned, and before
// it applies a loaded card (vn_mod_load_admit).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vn_registry.h"

struct VnSaveRecord;

struct VnExtensionSection {
    const char* key;      // "<owner id>/<name>", 1-47 of a-z 0-9 _ - / .
    uint16_t version;     // non-zero
    uint16_t min_reader;  // non-zero: the lowest reader able to read the data
    uint16_t size;        // 1 to 2048
    void* data;           // the live bytes, written on save, replaced on load
    // Converts an older version into data: 0 on success; null refuses older
    // versions.
    int (*upgrade)(void* data, const void* old, uint32_t old_size, uint32_t old_version);
    int (*check)(const void* data);  // 0 when acceptable; null: no check
    // 0 when the data agrees with the game state in the card block.
    int (*check_native)(const void* data, const uint8_t* card_block);
};

// ---- File geometry ----
inline constexpr int VN_EXT_MAX_SECTIONS = 16;
inline constexpr uint32_t VN_EXT_MAX_SECTION_SIZE = 2048;
inline constexpr uint32_t VN_EXT_MAX_FILE = 8192;
inline constexpr uint32_t VN_EXT_HEADER_SIZE = 96;
inline constexpr uint32_t VN_EXT_ENTRY_SIZE = 64;
inline constexpr uint32_t VN_EXT_KEY_FIELD = 48;
inline constexpr uint32_t VN_EXT_NAME_FIELD = 64;
inline constexpr uint32_t VN_EXT_LINK_SIZE = 20;
inline constexpr size_t VN_EXT_MAX_PATH = 4096;  // a save path is shorter

// ---- Registration and use (mods and host facilities) ----
// 0, or -1 when refused; only while registration is open.
int vn_extension_register(const VnExtensionSection* section);
// 0; 3 owner not running; 13 unsaveable; 9 capacity; 7 not registered; or
// the registry's own refusal.
VnRegResult vn_extension_enable(const VnExtensionSection* section);
// 1 when the section's data can be used now.
int vn_extension_available(const VnExtensionSection* section);
// 0 while a section of that owner is locked, else 1 (1 for NULL).
int vn_extension_owner_available(const char* owner);

// ---- The host's own steps ----
// At host start: the link record and the host stack record.
void vn_extension_install();
// SAVE_WRITE, after the handlers: writes the next generation; 0 (also when
// there is nothing to write) or -1.
int vn_extension_stage();
// Removes a staged file (the save was abandoned).
void vn_extension_cancel();
// The staged file belongs to a committed save now.
void vn_extension_committed();
// SAVE_READ, after the tail: applies the admitted file's sections.
void vn_extension_apply_load();
// NEW_GAME: no file, every section disabled and zero-filled.
void vn_extension_new_game();
// FRAME while the player is free on the field: the stack counts the
// companion file keeps aside go back into empty slots of the three lists.
void vn_extension_refill_stacks(int16_t** lists, const uint32_t* sizes);
// The companion bytes a save made now would write, for the recovery
// snapshot: the section patch_key takes patch (patch_size bytes) in place
// of its data. out holds capacity (at least 8192) bytes; *size and link (20
// bytes) describe the result. 0 or -1.
int vn_extension_snapshot(uint8_t* out, uint32_t capacity, uint32_t* size, uint8_t* link, const char* patch_key,
                          const void* patch, uint32_t patch_size);
// While on, the next stages keep the file's bytes in memory and write
// nothing (a checkpoint carries them itself).
void vn_extension_stage_in_memory(int on);
// 1 with the staged file's bytes and size (valid until the next stage,
// cancel or commit), 0 when nothing is staged.
int vn_extension_staged(const uint8_t** bytes, uint32_t* size);
// The function the host calls once a save is committed ("save.committed").
extern void (*vn_save_committed_listener)(const char* path);
void vn_extension_set_committed_listener(void (*listener)(const char* path));

// ---- The card flow ----
// The mapped host path of the card being built: 0, or -1 to fail the build.
int vn_mod_save_path(const char* path);
// Commits the written temporary card file and moves it over target: 1 on
// success, 0 on refusal or failure (target is then the old file).
int vn_mod_save_publish(const char* temporary, const char* target);
// The save at path is on disk: its companion file becomes current, the
// profile receipts are promoted and the listener is told.
void vn_mod_save_committed(const char* path);
// The save was abandoned or failed.
void vn_mod_save_cancelled();
// The card file at path was deleted (a save of the slot under its other
// title style's name replaced it): its companion files go too.
void vn_mod_save_removed(const char* path);
// Before a loaded card is applied: 0, or -1 to refuse the load.
int vn_mod_load_admit(const char* path, const unsigned char* block);
// The save path check and note behind vn_mod_save_path.
int vn_extension_save_path(const char* path);
// The same check as vn_mod_load_admit.
int vn_extension_validate_load(const char* path, const uint8_t* block);
// The same check with the companion bytes embedded in a checkpoint.
int vn_extension_validate_embedded(const char* path, const uint8_t* block, const uint8_t* bytes, uint32_t size);
