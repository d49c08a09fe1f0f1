// The content registry: the data records mods declare while they start
// (items, equipment effects, catalog entries, shop offers), staged in named
// batches, checked once as a whole when every mod has started, and readable
// from then on in a fixed order with a generation number.
//
// It also owns the guard every host facility starts with: which thread is the
// host's, the read-only window the host opens around calls into mod
// callbacks, and the phases (collecting while the mods start, sealed for the
// rest of the run).
//
// Game thread only, no locks.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of the registry and of every host service.
enum VnRegResult : int32_t {
    VN_REG_OK = 0,
    VN_REG_PENDING = 1,  // staged, decided at the seal
    VN_REG_UNAVAILABLE = 2,
    VN_REG_INACTIVE = 3,
    VN_REG_WRONG_THREAD = 4,  // called off the host's thread
    VN_REG_WRONG_PHASE = 5,   // inside the read-only window or the wrong phase
    VN_REG_BAD_VERSION = 6,
    VN_REG_BAD_ARGUMENT = 7,
    VN_REG_DUPLICATE_ID = 8,
    VN_REG_CAPACITY = 9,
    VN_REG_STALE_GENERATION = 10,
    VN_REG_UNSUPPORTED = 11,
    VN_REG_CONFLICT = 12,
    VN_REG_UNSAVEABLE = 13,
    VN_REG_MISSING_REFERENCE = 14,
    VN_REG_REQUIRES_FAILED = 15,
    VN_REG_CYCLE = 16,
};
static_assert(sizeof(VnRegResult) == 4, "results travel in 4-byte fields");

enum VnRegPhase : int {
    PHASE_COLLECT = 0,
    PHASE_SEAL = 1,
    PHASE_RUN = 2,
};

// Domains: what kind of record an entry is.
constexpr uint8_t VN_REG_CONTENT = 0;
constexpr uint8_t VN_REG_EFFECT = 1;
constexpr uint8_t VN_REG_CATALOG = 2;
constexpr uint8_t VN_REG_SHOP = 3;
constexpr int VN_REG_DOMAINS = 4;

// A reference from an entry to another entry that must be accepted with it.
struct VnRegRef {
    uint8_t domain;
    const char* key;
    uint32_t schema;  // 0 accepts any schema
};

// What a mod submits. The registry keeps private copies of the key, the data
// and the references; the caller's memory is not kept.
struct VnRegEntry {
    uint8_t domain;
    const char* key;  // "<mod id>/<name>"
    const void* data;
    uint32_t size;  // bytes of data
    const VnRegRef* refs;
    uint8_t nrefs;         // at most VN_REG_MAX_REFS
    uint32_t schema;       // the record type tag
    uint32_t unique_slot;  // a stable ordinal, 0 for none
};

// Per domain: entries and bytes one owner may hold, and the whole domain.
struct VnRegLimits {
    uint32_t owner_entries;
    uint32_t owner_bytes;
    uint32_t domain_entries;
    uint32_t domain_bytes;
};
extern const VnRegLimits g_vn_reg_limits[VN_REG_DOMAINS];

constexpr int VN_REG_MAX_OWNERS = 32;         // mods that register
constexpr int VN_REG_MAX_OWNER_BATCHES = 16;  // batches of one owner
constexpr int VN_REG_MAX_BATCHES = 512;       // batches in all
constexpr int VN_REG_MAX_ENTRIES = 2816;      // the sum of the domain entry limits
constexpr int VN_REG_MAX_REFS = 8;            // references per entry
constexpr int VN_REG_MAX_REQUIRES = 16;       // requirements per batch
constexpr uint32_t VN_REG_HEAP_BUDGET = 983040;
constexpr uint32_t VN_REG_ALLOC_HEADER = 32;  // counted with every allocation
constexpr uint32_t VN_REG_BATCH_BYTES = 1536; // one batch record, header included
constexpr int VN_REG_KEY_MAX = 47;            // key characters
constexpr int VN_REG_BATCH_NAME_MAX = 31;     // batch name characters
constexpr int VN_REG_REQUIRE_MAX = 79;        // requirement characters
constexpr int VN_REG_OWNER_ID_MAX = 47;       // owner id characters
constexpr int VN_REG_WHY_SIZE = 96;           // a refusal's reason, NUL included

// ---- The guard ------------------------------------------------------------

// 1 when the caller is the host's thread. The first thread ever to ask
// becomes the host's thread; every later caller is compared with it.
int vn_reg_on_host_thread();
// 1 off the host's thread or while the read-only window is open.
int vn_reg_callback_active();
// The RUN-time guard: 4 off the host's thread; 5 inside the window or
// outside RUN; 2 when unavailable; else 0.
VnRegResult vn_reg_access();
// The collecting guard: 4 off the host's thread; 5 inside the window or
// outside COLLECT; else 0.
VnRegResult vn_reg_registration_access();
// Opens the window (1) on the host's thread, in RUN, when not already open
// and not unavailable; 0 otherwise, and the caller must not call mod
// callbacks then.
int vn_reg_readonly_begin();
// Closes the window (host's thread only).
void vn_reg_readonly_end();

// ---- Collecting (inside a mod's init) -------------------------------------

// Declares a batch of the current mod. `required` 1 makes it the mod's base
// batch: its failure fails every other batch of the mod. `needs` is a
// NULL-terminated list of "<batch>" (same mod) or "<mod id>:<batch>", or NULL.
// 0 when declared; 4, 5, 7, 8 or 9 otherwise.
VnRegResult vn_reg_batch(const char* name, int required, const char* const* needs);
// Stages an entry in a batch of the current mod: 1 (pending) when staged;
// 4, 5, 7 or 9 otherwise.
VnRegResult vn_reg_submit(const char* batch, const VnRegEntry* entry);
// The batch's result (1 before the seal) and its reason in `why` (cut to
// size; not written when why is NULL or size is 0). 7 for an unknown owner or
// batch, 4 off the host's thread.
VnRegResult vn_reg_batch_result(const char* owner, const char* batch, char* why, size_t size);

// ---- Lifecycle (the host's start) -----------------------------------------

// Frees everything and goes back to COLLECT; nothing off the host's thread or
// inside the window.
void vn_registry_reset();
// Checks every batch, publishes the accepted entries and enters RUN; nothing
// off the host's thread or outside COLLECT.
void vn_registry_seal();
// The current phase.
VnRegPhase vn_registry_phase();

// ---- Reading (host's thread, RUN, available, domain not over its limit) ---

// 1 when the domain can be read.
int vn_reg_domain_ready(int domain);
// Accepted entries of the domain (0 when it cannot be read).
int vn_reg_count(int domain);
// The key of the index-th accepted entry in canonical order (owner id, batch
// name, key); NULL out of range.
const char* vn_reg_key(int domain, int index);
// The registry's copy of the entry's data (its key text when it has no data),
// with its size and owner id; NULL when absent or its mod is not running.
// size and owner may be NULL.
const void* vn_reg_find(int domain, const char* key, uint32_t* size, const char** owner);
// As vn_reg_find, only when schema is non-zero and equals the entry's and the
// entry's size is expected_size.
const void* vn_reg_find_typed(int domain, const char* key, uint32_t schema, uint32_t expected_size);
// The generation (incremented by every seal) in RUN on the host's thread,
// else 0.
uint32_t vn_reg_generation();
// "ok", "pending", ... ("?" outside 0..16).
const char* vn_reg_result_name(VnRegResult result);

// ---- For tests and the differential model ----------------------------------

// The key of the index-th accepted entry in key order; NULL when the domain
// cannot be read or the index is out of range.
const char* vn_reg_key_sorted(int domain, int index);
// The k-th registry allocation from now fails (1: the next one); 0 turns it
// off. Survives vn_registry_reset.
void vn_reg_set_alloc_fail_for_test(int k);
// Registry allocations made since the process started (failed ones included).
long vn_reg_alloc_count_for_test();
// Heap bytes the registry holds now, headers included (0 after a reset).
uint32_t vn_reg_heap_bytes_for_test();
// Registrations are made as owner `id` instead of the current mod (NULL: the
// current mod again). Lets a test stand for more mods than a table holds.
void vn_reg_set_owner_for_test(const char* id);
