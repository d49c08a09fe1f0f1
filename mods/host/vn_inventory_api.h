// Mod-owned equipment: mods grant new items, adopt the game's own equipment,
// install or remove registered effects and destroy what they own. Every such
// item is an instance in the instance ledger, a 2048-byte companion-file
// section that remembers which equipment record belongs to which instance and
// a fingerprint of it, so that after a load the host can tell whether the
// game still holds the same item. The ledger also guards the game: the
// EQUIPMENT_GUARD handler refuses any change, merge or discard of a
// ledger-owned equipment record, and a damaged ledger refuses them all.
#pragma once

#include <cstdint>

#include "vn_content_api.h"
#include "vn_registry.h"

struct ItemDataRecord;

inline constexpr uint8_t VN_INSTANCE_ACTIVE = 1;
inline constexpr uint8_t VN_INSTANCE_UNAVAILABLE = 2;  // its content definition is gone
inline constexpr uint8_t VN_INSTANCE_UNCERTAIN = 3;    // the record or the inventory changed
inline constexpr uint8_t VN_INSTANCE_ORPHANED = 4;     // the equipment record is free

// ---- The ledger, as the companion file stores it (little-endian) ----
inline constexpr uint32_t VN_LEDGER_SIZE = 2048;
inline constexpr int VN_LEDGER_DICT = 12;
inline constexpr int VN_LEDGER_INSTANCES = 32;
inline constexpr int VN_LEDGER_EFFECTS = 16;
inline constexpr uint8_t VN_LEDGER_ITEM = 1;
inline constexpr uint8_t VN_LEDGER_EFFECT = 2;
inline constexpr uint8_t VN_LEDGER_ADOPTED = 1;  // instance flag: a game item adopted

struct VnLedgerDictEntry {
    char key[VN_DEF_KEY];
    uint16_t revision;
    uint8_t kind;  // VN_LEDGER_ITEM or VN_LEDGER_EFFECT
    uint8_t reserved;
};
static_assert(sizeof(VnLedgerDictEntry) == 52);

struct VnLedgerInstance {
    uint32_t id;
    uint8_t dict;
    uint8_t pool;  // equipment record 0-127
    uint8_t state;
    uint8_t flags;
    uint32_t fingerprint;
    uint8_t reserved[4];
};
static_assert(sizeof(VnLedgerInstance) == 16);

struct VnLedgerEffect {
    uint32_t instance;
    uint8_t dict;
    uint8_t slot;       // 0-9
    uint8_t effect;     // group x 32 + effect number
    uint8_t removable;  // 0 or 1
    uint8_t reserved[24];
};
static_assert(sizeof(VnLedgerEffect) == 32);

struct VnLedger {
    char magic[4];  // "VNC1"; all zero while never used
    uint32_t next_id;
    uint32_t stamp;
    uint8_t dict_count;
    uint8_t instance_count;
    uint8_t effect_count;
    uint8_t reserved;
    VnLedgerDictEntry dict[VN_LEDGER_DICT];
    VnLedgerInstance instances[VN_LEDGER_INSTANCES];
    VnLedgerEffect effects[VN_LEDGER_EFFECTS];
    uint8_t unused[384];
};
static_assert(sizeof(VnLedger) == VN_LEDGER_SIZE);

// What inspect reports of an instance.
struct VnInventoryInstance {
    uint32_t id;
    char key[VN_DEF_KEY];
    uint16_t revision;
    uint8_t pool;
    uint8_t state;
};
static_assert(sizeof(VnInventoryInstance) == 56);

// A grant prepared and not yet written.
struct VnInventoryGrantPlan {
    int bag;       // bag slot
    int pool;      // equipment record
    int instance;  // ledger index
    int dict;      // dictionary index, -1 for a new entry
    uint32_t id;
    uint8_t record[32];
    char key[VN_DEF_KEY];
    uint16_t revision;
};

// ---- "inventory_actions" and "equipment_effects" ----
VnRegResult vn_inventory_grant(const char* key, uint32_t* id);
VnRegResult vn_inventory_inspect(uint32_t id, VnInventoryInstance* out);
VnRegResult vn_inventory_destroy(uint32_t id);
VnRegResult vn_inventory_adopt(int code, uint32_t* id);
VnRegResult vn_equipment_effect_apply(uint32_t id, const char* effect_key, int slot);
VnRegResult vn_equipment_effect_remove(uint32_t id, int slot);

// ---- For the economy shop: a grant in two steps ----
// Every check of a grant, and the section enabled for writing: a VnRegResult.
int vn_inventory_prepare_grant(const char* key, VnInventoryGrantPlan* plan);
// Writes a prepared grant (nothing can fail any more): the new id.
uint32_t vn_inventory_commit_grant(const VnInventoryGrantPlan* plan);

// ---- Guards ----
// 1 when the game may change, merge or discard item `code`.
int vn_inventory_native_guard(int code);
int vn_mod_equipment_guard(int code);
// 1 when a mod may edit the record (the "equipment_guard" service).
int vn_mod_equipment_record_guard(const ItemDataRecord* record);
// 1 when a Tool transfer of the remembered selections may go ahead.
int vn_mod_tool_guard(uint32_t selection);
// The guard mods ask before editing an equipment record themselves.
void vn_legacy_guard_bind(int (*editable)(const ItemDataRecord* record));
int vn_legacy_record_editable(const ItemDataRecord* record);

// ---- The host's steps ----
// At host start: the legacy guard, the EQUIPMENT_GUARD handler, the section.
void vn_inventory_api_install();
// SAVE_READ, after the companion data: re-derives every instance's state.
void vn_inventory_api_loaded();
// SAVE_WRITE, before the companion file is staged: stamps the ledger.
void vn_inventory_api_before_save();
// The ledger for the recovery snapshot, stamped over the native state's
// equipment copy (native: the runtime state, at least 4676 bytes). out holds
// 2048 bytes. 0 or -1.
int vn_inventory_snapshot_ledger(uint8_t* out, uint32_t size, const uint8_t* native, uint32_t native_size);
// The equipment sync's handlers (only when "All mods" is on).
void vn_equip_sync_init();
// Its FRAME handler.
int vn_equip_sync_frame(void* ctx, void* user);

// ---- Shared with the tests and the models ----
// FNV-1a of the record's bytes 2, 3, 4, 6, 1, 7, 8, 9.
uint32_t vn_equipment_fingerprint(const uint8_t* record);
// The stamp over 128 equipment records (4096 bytes).
uint32_t vn_inventory_stamp(const uint8_t* records);
// 0 when the bytes are a valid ledger (all zero included).
int vn_ledger_check(const void* ledger);
// The ledger's live bytes (the section's data).
const VnLedger* vn_inventory_ledger();
