// Mod save records: small records of the mods that travel in the last 880
// bytes of every card save block (the save tail), their registry, the tail
// format "VNMC" with its CRC-32 checks and the older fixed-offset tail that is
// still read and carried, the write path inside SAVE_WRITE, and the loading of
// the records at SAVE_READ, a new game and conditional records. Records whose
// data the host cannot use are never destroyed: the next save writes back what
// the tail carried.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Records a mod registers ----
struct VnSaveRecord {
    const char* name;  // "<mod id>.<key>"; its FNV-1a hash is the record id
    uint32_t version;  // 1 to 65535
    void* data;        // the mod's live bytes
    uint32_t size;     // 1 to 712
    int (*check)(void* data);  // 0 when acceptable; null: no check
    int (*upgrade)(void* data, const uint8_t* old, uint32_t old_size, uint32_t old_version);  // 0 on success
    void (*reset)(void* data);    // null: zero-filled
    void (*release)(void* data);  // null: the record is only carried while its owner is off
};

enum VnSaveRecordLoad : int {
    VN_SAVE_RECORD_NOT_READ = 0,
    VN_SAVE_RECORD_MISSING = 1,
    VN_SAVE_RECORD_LOADED = 2,
    VN_SAVE_RECORD_UPGRADED = 3,
    VN_SAVE_RECORD_REJECTED = 4,
    VN_SAVE_RECORD_NEWER = 5,
    VN_SAVE_RECORD_UNCHECKED = 6,
    VN_SAVE_RECORD_UNAVAILABLE = 7,
};

enum VnSaveSource : int {
    VN_SAVE_SOURCE_NOT_READ = 0,
    VN_SAVE_SOURCE_NEW_GAME = 1,
    VN_SAVE_SOURCE_EMPTY = 2,
    VN_SAVE_SOURCE_LEGACY = 3,
    VN_SAVE_SOURCE_SUPPORTED = 4,
    VN_SAVE_SOURCE_RECOVERED = 5,
    VN_SAVE_SOURCE_CORRUPT = 6,
    VN_SAVE_SOURCE_NEWER = 7,
    VN_SAVE_SOURCE_OPAQUE = 8,
};

// One record found in a tail or planned for one.
struct VnSaveEntry {
    uint32_t id;
    uint16_t version;
    uint16_t size;
    const uint8_t* bytes;
};

// Writer fields of a parsed tail.
struct VnSaveInfo {
    uint32_t api;
    uint32_t writer;
    int damaged;  // the whole CRC failed
    int lost;     // records dropped while reading
};

inline constexpr int VN_SAVE_MAX_ENTRIES = 64;
inline constexpr int VN_SAVE_MAX_RECORDS = 32;

struct VnSavePlan {
    VnSaveEntry entries[VN_SAVE_MAX_ENTRIES];
    int count;
    uint32_t bytes;
    int required_count;
    uint32_t required_bytes;
    int dropped;
};

// ---- Tail geometry ----
inline constexpr uint32_t VN_SAVE_TAIL_OFFSET = 7312;  // in the 8192-byte card block
inline constexpr uint32_t VN_SAVE_TAIL_SIZE = 880;
inline constexpr uint32_t VN_SAVE_BLOCK_SIZE = 8192;
inline constexpr uint32_t VN_SAVE_WINDOW_OFFSET = 512;  // tail bytes 512 to 647
inline constexpr uint32_t VN_SAVE_WINDOW_SIZE = 136;
inline constexpr uint32_t VN_SAVE_LINEAR_SIZE = 744;    // tail bytes 0-511, then 648-879
inline constexpr uint32_t VN_SAVE_HEADER_SIZE = 20;
inline constexpr uint32_t VN_SAVE_RECORD_HEADER = 12;
inline constexpr uint32_t VN_SAVE_MAX_RECORD_SIZE = 712;
inline constexpr uint32_t VN_SAVE_FORMAT = 1;
inline constexpr uint32_t VN_SAVE_WRITER_API = 1;
inline constexpr uint32_t VN_SAVE_WRITER_REVISION = 1;

// ---- Result codes ----
inline constexpr int VN_SAVE_WRITE_OK = 0;
inline constexpr int VN_SAVE_WRITE_BAD_ARGUMENT = -1;
inline constexpr int VN_SAVE_WRITE_CAPACITY = -2;
inline constexpr int VN_SAVE_WRITE_BUSY = -3;

inline constexpr int VN_SAVE_EMISSION_OK = 0;
inline constexpr int VN_SAVE_EMISSION_BAD_ARGUMENT = -1;
inline constexpr int VN_SAVE_EMISSION_CAPACITY = -2;
inline constexpr int VN_SAVE_EMISSION_BUSY = -3;
inline constexpr int VN_SAVE_EMISSION_SOURCE_UNAVAILABLE = -4;
inline constexpr int VN_SAVE_EMISSION_INACTIVE = -5;
inline constexpr int VN_SAVE_EMISSION_NOT_CONDITIONAL = -6;

// ---- Registration (from a mod's init) ----
int vn_save_register(const VnSaveRecord* record);
int vn_save_register_conditional(const VnSaveRecord* record);

// ---- Write side ----
int vn_save_begin_write();
int vn_save_finish_write(uint8_t* block);
void vn_save_abort_write();
int vn_save_check_write();
int vn_save_try_write(uint8_t* block);
int vn_save_on_write(uint8_t* block);
void vn_save_report_refusal(int code);

// ---- Load side, new game, conditional records ----
int vn_save_enable_record(const VnSaveRecord* record);
int vn_save_retire_record(const VnSaveRecord* record);
int vn_save_owner_available(const char* owner);
int vn_save_prepare_load(const uint8_t* block);
void vn_save_on_read(const uint8_t* block);
void vn_save_new_game();
void vn_save_install();

// ---- The tail format, for the host's other save facilities (queries,
// ---- recovery snapshots, the companion files' admission) ----
// 32-bit FNV-1a of the name's bytes (no terminator).
uint32_t vn_save_record_id(const char* name);
// zlib's reflected CRC-32, computed bitwise; `crc` 0 starts a new one.
uint32_t vn_save_crc32(uint32_t crc, const uint8_t* data, size_t size);
// The 744-byte linear view of an 880-byte tail (tail bytes 0-511, 648-879).
void vn_save_linear_view(const uint8_t* tail, uint8_t* linear);
// Parses an 880-byte tail into at most 64 entries. `linear` (744 bytes)
// receives the linear view; "VNMC" entries point into it, legacy records into
// `tail`. Returns the count, -1 corrupt or -2 newer; `info` (may be null) gets
// the writer fields, damaged and lost.
int vn_save_parse_tail(const uint8_t* tail, uint8_t* linear, VnSaveEntry* entries, VnSaveInfo* info);
// The plan of a save: the live records (plus `enabling`, a conditional record
// counted as live, or null) and the carried entries not among them, sorted.
void vn_save_build_plan(VnSavePlan* plan, const VnSaveRecord* enabling);
// Packs the tail a save would write into `out` (880 bytes) from the plan and
// the current tail image; `block_tail` is the block's own tail (the window
// records their owners wrote during SAVE_WRITE), or null to keep the current
// window. Returns the plan's dropped count.
int vn_save_pack_tail(const VnSavePlan* plan, const uint8_t* block_tail, uint8_t* out);
// Steps 2-3 of packing, with no host state: the current tail `current` passed
// through with `window` in place when `pass_through` is set or the plan is
// empty, else a fresh "VNMC" tail of the plan around `window` (136 bytes).
// Returns the plan's dropped count plus any record that did not fit.
int vn_save_write_tail(const VnSavePlan* plan, const uint8_t* current, const uint8_t* window, int pass_through,
                       uint8_t* out);
// Takes an 880-byte tail as the current tail (after a load when `loading`,
// else after a commit), with its log lines and toast.
void vn_save_carry_tail(const uint8_t* tail, int loading);
// The legacy fixed-offset records: name, tail offset, size, magic.
struct VnSaveLegacyRecord {
    const char* name;
    uint32_t offset;
    uint32_t size;
    char magic[5];
};
inline constexpr int VN_SAVE_LEGACY_RECORDS = 5;
extern const VnSaveLegacyRecord vn_save_legacy_records[VN_SAVE_LEGACY_RECORDS];

// ---- The host stack record "vn_stacks.counts": stacked item counts kept
// ---- aside when the companion file cannot hold them ----
inline constexpr uint32_t VN_STACK_RECORD_SIZE = 204;
inline constexpr int VN_STACK_MAX_PAIRS = 100;
// The record, registered (conditional, no owner) on first call; NULL when
// registration is refused.
const VnSaveRecord* vn_save_host_stack_record();
// The record's check: 0 when the pairs are valid (counts 1 to 98, or 0 to
// 98 with allow_zero).
int vn_save_stack_pairs_check(const uint8_t* bytes, int allow_zero);
// Puts the units of the 204-byte pair record into empty slots of the three
// lists and rebuilds the record with what is left.
void vn_save_stack_pairs_place(uint8_t* bytes, int16_t** lists, const uint32_t* sizes);
// FRAME: the host stack record's units go back when the stacks mod is off.
void vn_save_refill_legacy_stacks(int16_t** lists, const uint32_t* sizes);
