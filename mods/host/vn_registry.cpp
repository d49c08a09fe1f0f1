// The content registry: its guard (thread identity, read-only window,
// phases), the staging of batches and entries while the mods start, the seal
// that accepts or refuses every batch whole, and the read-only views.
#include "host/vn_registry.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/vn_host.h"

// Fields run owner entries, owner bytes, domain entries, domain bytes. Each domain limit is four
// times its owner limit (content: 4 * 256 = 1024 entries, 4 * 65536 = 262144 bytes), so four mods
// at their limit fill a domain. The entry limits add up to 1024 + 256 + 512 + 1024 = 2816, which
// is VN_REG_MAX_ENTRIES: raise them together.
const VnRegLimits g_vn_reg_limits[VN_REG_DOMAINS] = {
    {256, 65536, 1024, 262144},  // content
    {64, 16384, 256, 65536},     // effect
    {128, 16384, 512, 65536},    // catalog
    {256, 32768, 1024, 131072},  // shop
};

namespace {

// Each thread's own address: a thread-local object lives at a distinct
// address per thread, so it names the thread without any platform call.
thread_local char t_thread_mark;
// Set once by the first thread that asks and kept from then on; vn_registry_reset leaves it alone.
std::atomic<const void*> s_host_thread{nullptr};

// Indexed by the domain constants, so the order must follow VN_REG_CONTENT to VN_REG_SHOP.
const char* const s_domain_name[VN_REG_DOMAINS] = {"content", "effect", "catalog", "shop"};

struct Owner {
    char id[VN_REG_OWNER_ID_MAX + 1];
    // Counts attempts, not kept entries: vn_reg_submit adds to it before it tests the limits.
    uint32_t count[VN_REG_DOMAINS];
    uint32_t bytes[VN_REG_DOMAINS];
    // Set once the owner passes a limit of the domain and not cleared until the slot is reused, so
    // a smaller entry sent later is refused as well.
    int over[VN_REG_DOMAINS];
    int nbatches;
    // The owner's vn_mod_is_running answer while the host's running set
    // stays as it was (a lookup runs often; the set changes at start and
    // shutdown only).
    uint32_t running_serial;
    int running;
    int running_known;
};

// Four-byte fields and char arrays leave no padding: 12 + 32 + 1280 + 64 + 16 + 4 + 96 = 1504
// bytes, and 32 of header make 1536. A changed field or limit must keep that sum or change
// VN_REG_BATCH_BYTES. All 512 batches take 786432 bytes of the heap budget, leaving 196608 for
// entries, their copies and the views.
struct Batch {
    int owner;
    int required;  // the mod's base batch: its other batches depend on it
    int nreq;
    char name[VN_REG_BATCH_NAME_MAX + 1];
    char req[VN_REG_MAX_REQUIRES][VN_REG_REQUIRE_MAX + 1];
    // Index into s_batch for each requirement, -1 until seal_requirements resolves it and after
    // that when nobody declared it.
    int req_at[VN_REG_MAX_REQUIRES];
    // Set per domain once a submission gets as far as being counted, even if it is then refused;
    // seal_limits uses it to find the batches a broken limit touches.
    int tried[VN_REG_DOMAINS];
    VnRegResult result;
    char why[VN_REG_WHY_SIZE];
};
// The budget counts a batch record as 1536 bytes with its header.
static_assert(sizeof(Batch) + VN_REG_ALLOC_HEADER == VN_REG_BATCH_BYTES, "batch record size");

struct RefCopy {
    uint8_t domain;
    uint32_t schema;
    char key[VN_REG_KEY_MAX + 1];
    int at;  // the resolved entry index, -1 when none or ambiguous
};

// Entries and batches point at each other by index into s_entry and s_batch. Nothing is removed
// from either array before a reset, so an index stays good for the whole run.
struct Entry {
    int batch;
    uint8_t domain;
    uint8_t nrefs;
    char key[VN_REG_KEY_MAX + 1];
    void* data;  // private copy, NULL when size is 0
    uint32_t size;
    uint32_t schema;
    uint32_t unique_slot;
    RefCopy* refs;  // private copy, NULL without references
};

bool s_window_open = false;
// Latched by any failed allocation and cleared only by a reset. The seal then refuses every
// pending batch, so a registry with a hole in it is never published.
bool s_unavailable = false;
bool s_owner_overflow = false;
VnRegPhase s_phase = PHASE_COLLECT;
uint32_t s_generation = 0;

Owner s_owner[VN_REG_MAX_OWNERS];
int s_owners = 0;
Batch* s_batch[VN_REG_MAX_BATCHES];
int s_batches = 0;
Entry* s_entry[VN_REG_MAX_ENTRIES];
int s_entries = 0;
// Each batch's entries in submission order, as a chain through the entries.
int s_batch_first[VN_REG_MAX_BATCHES];
int s_batch_last[VN_REG_MAX_BATCHES];
// Index of the next entry of the same batch, -1 at the end of the chain.
int s_entry_next[VN_REG_MAX_ENTRIES];

// Totals over all owners, counted per attempt like the owner's own.
uint32_t s_dom_count[VN_REG_DOMAINS];
uint32_t s_dom_bytes[VN_REG_DOMAINS];
int s_dom_over[VN_REG_DOMAINS];

// Both views hold indices into s_entry, by key and in canonical order. They share the length
// s_ready, and drop_views needs that length to give the right byte count back.
int* s_by_key[VN_REG_DOMAINS];
int* s_canon[VN_REG_DOMAINS];
int s_ready[VN_REG_DOMAINS];

uint32_t s_heap_bytes = 0;

// Test seams: they outlive resets, so a test sets them before the host starts.
int s_fail_countdown = 0;
long s_alloc_count = 0;
// One character longer than a valid id: 49 bytes hold 48 characters and the NUL. An overlong test
// id is cut to 48, still above the limit of 47, so owner_index can be seen to refuse it.
char s_owner_override[VN_REG_OWNER_ID_MAX + 2];

// Every registry allocation goes through here, so the budget and the failure
// seam see them all. Any failure makes the registry unavailable.
void* vn_reg_alloc(size_t n) {
    ++s_alloc_count;
    bool fail = false;
    // The countdown stops at 0, so exactly one allocation fails per setting; 1 fails the next one.
    if (s_fail_countdown > 0 && --s_fail_countdown == 0) fail = true;
    // The header is taken off the budget first and the sum is never formed, so a huge n cannot
    // wrap. s_heap_bytes is tested against room before the subtraction for the same reason.
    const size_t room = VN_REG_HEAP_BUDGET - VN_REG_ALLOC_HEADER;
    if (fail || s_heap_bytes > room || n > room - s_heap_bytes) {
        s_unavailable = true;
        return nullptr;
    }
    // Zeroed memory is relied on: a new batch starts with an empty reason and no domain tried, and
    // a new entry with null data and refs. Asking for at least one byte keeps NULL meaning
    // failure.
    void* p = std::calloc(1, n ? n : 1);
    if (!p) {
        s_unavailable = true;
        return nullptr;
    }
    s_heap_bytes += static_cast<uint32_t>(n + VN_REG_ALLOC_HEADER);
    return p;
}

// n must be the size given to vn_reg_alloc, as the block does not record it; a wrong n would leave
// s_heap_bytes off for good.
void vn_reg_free(void* p, size_t n) {
    if (!p) return;
    std::free(p);
    s_heap_bytes -= static_cast<uint32_t>(n + VN_REG_ALLOC_HEADER);
}

// Cuts text that does not fit and still ends it with a NUL, provided size is not 0.
void copy_text(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text);
}

// Refuses a batch that is still pending; a decided batch keeps its verdict.
__attribute__((format(printf, 3, 4))) void refuse(int b, VnRegResult code, const char* fmt, ...) {
    Batch* batch = s_batch[b];
    // The first reason wins, so the order of the seal's steps decides which reason a batch with
    // several problems reports.
    if (batch->result != VN_REG_PENDING) return;
    batch->result = code;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(batch->why, sizeof batch->why, fmt, ap);
    va_end(ap);
}

bool key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/' || c == '_';
}

// Accepts 1 to 47 characters. The length is tested before the character, so an unterminated or
// overlong key is read no further than index 47.
bool valid_key(const char* key) {
    if (!key) return false;
    size_t n = 0;
    for (; key[n]; ++n)
        if (n >= static_cast<size_t>(VN_REG_KEY_MAX) || !key_char(key[n])) return false;
    return n > 0;
}

// Stricter than a key: no '.', no '/'. As ':' is refused too, a requirement with a colon cannot be
// mistaken for a plain batch name.
bool valid_batch_name(const char* name) {
    if (!name) return false;
    size_t n = 0;
    for (; name[n]; ++n) {
        const char c = name[n];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (n >= static_cast<size_t>(VN_REG_BATCH_NAME_MAX) || !ok) return false;
    }
    return n > 0;
}

// The test override comes first. Without one the answer may be NULL, which the callers turn into
// VN_REG_WRONG_PHASE.
const char* owner_id_now() { return s_owner_override[0] ? s_owner_override : vn_mod_current(); }

// The current mod's owner index (added on first use), or -1 with the refusal.
int owner_index(const char* id, VnRegResult* rc) {
    for (int i = 0; i < s_owners; ++i)
        if (std::strcmp(s_owner[i].id, id) == 0) return i;
    if (std::strlen(id) > static_cast<size_t>(VN_REG_OWNER_ID_MAX)) {
        *rc = VN_REG_BAD_ARGUMENT;
        return -1;
    }
    // One mod too many does not only lose its own call: the flag makes the seal refuse every
    // batch.
    if (s_owners >= VN_REG_MAX_OWNERS) {
        s_owner_overflow = true;
        *rc = VN_REG_CAPACITY;
        return -1;
    }
    // A reset only sets the owner count to 0, so the slot may still hold the counts of an earlier
    // owner and is cleared here.
    Owner& o = s_owner[s_owners];
    o = Owner{};
    copy_text(o.id, sizeof o.id, id);
    return s_owners++;
}

// Batch names are unique within an owner only; two mods may use the same name.
int find_batch(int owner, const char* name) {
    for (int b = 0; b < s_batches; ++b)
        if (s_batch[b]->owner == owner && std::strcmp(s_batch[b]->name, name) == 0) return b;
    return -1;
}

// Takes a length because the id may be the front part of a "<mod id>:<batch>" text. Comparing
// lengths first keeps "ab" from matching "abc".
int find_owner(const char* id, size_t len) {
    for (int i = 0; i < s_owners; ++i)
        if (std::strlen(s_owner[i].id) == len && std::strncmp(s_owner[i].id, id, len) == 0) return i;
    return -1;
}

void free_entry(Entry* e) {
    if (!e) return;
    // The data and reference copies go first, since their sizes are read from the entry itself.
    vn_reg_free(e->data, e->size);
    vn_reg_free(e->refs, sizeof(RefCopy) * e->nrefs);
    vn_reg_free(e, sizeof(Entry));
}

void drop_views() {
    for (int d = 0; d < VN_REG_DOMAINS; ++d) {
        // A domain that was never published has null arrays and length 0, so this also works after
        // a publish that stopped halfway.
        vn_reg_free(s_by_key[d], sizeof(int) * static_cast<size_t>(s_ready[d]));
        vn_reg_free(s_canon[d], sizeof(int) * static_cast<size_t>(s_ready[d]));
        s_by_key[d] = s_canon[d] = nullptr;
        s_ready[d] = 0;
    }
}

// (domain, key) order: the key view and the duplicate check.
int compare_key(const Entry* a, uint8_t domain, const char* key) {
    // Domains compare before keys, so all entries of a domain lie together and equal (domain, key)
    // pairs end up side by side.
    if (a->domain != domain) return a->domain < domain ? -1 : 1;
    return std::strcmp(a->key, key);
}

// Canonical order: owner id, batch name, key; independent of start order.
bool canon_less(int x, int y) {
    const Entry* a = s_entry[x];
    const Entry* b = s_entry[y];
    const Batch* ba = s_batch[a->batch];
    const Batch* bb = s_batch[b->batch];
    // Every name is compared as text, not by index, because indices follow the order in which mods
    // started. Accepted entries of one domain have different keys, so no two tie and the sorted
    // order is fully determined.
    int c = std::strcmp(s_owner[ba->owner].id, s_owner[bb->owner].id);
    if (c == 0) c = std::strcmp(ba->name, bb->name);
    if (c == 0) c = std::strcmp(a->key, b->key);
    return c < 0;
}

bool key_less(int x, int y) { return compare_key(s_entry[x], s_entry[y]->domain, s_entry[y]->key) < 0; }

void refuse_all(VnRegResult code, const char* why) {
    for (int b = 0; b < s_batches; ++b) refuse(b, code, "%s", why);
}

// Step 3: domains and owners that went over a limit.
void seal_limits() {
    for (int b = 0; b < s_batches; ++b) {
        const Batch* batch = s_batch[b];
        for (int d = 0; d < VN_REG_DOMAINS; ++d) {
            // A batch falls for having tried the domain, even if its own entries fitted. With a
            // mod over its content limit, its batch that only submitted shop entries is not
            // refused here.
            if (!batch->tried[d]) continue;
            if (s_dom_over[d])
                refuse(b, VN_REG_CAPACITY, "the %s domain is over its limit", s_domain_name[d]);
            else if (s_owner[batch->owner].over[d])
                refuse(b, VN_REG_CAPACITY, "its mod is over the %s limit", s_domain_name[d]);
        }
    }
}

// Step 5: twice-declared keys and reference resolution. False when the
// temporary array could not be had.
bool seal_keys() {
    // No entries means nothing to check, which must not look like the failed allocation that
    // returns false.
    if (s_entries == 0) return true;
    const size_t bytes = sizeof(int) * static_cast<size_t>(s_entries);
    int* order = static_cast<int*>(vn_reg_alloc(bytes));
    if (!order) return false;
    for (int i = 0; i < s_entries; ++i) order[i] = i;
    std::sort(order, order + s_entries, key_less);
    // Equal keys are neighbours after the sort, so comparing pairs finds them all; with three
    // alike, the pairs 0-1 and 1-2 refuse all three batches. Entries of batches already refused
    // take part too, so such a batch still spoils a key it shares.
    for (int i = 0; i + 1 < s_entries; ++i) {
        const Entry* a = s_entry[order[i]];
        const Entry* b = s_entry[order[i + 1]];
        if (compare_key(a, b->domain, b->key) != 0) continue;
        refuse(a->batch, VN_REG_DUPLICATE_ID, "%s is declared twice", a->key);
        refuse(b->batch, VN_REG_DUPLICATE_ID, "%s is declared twice", b->key);
    }
    for (int i = 0; i < s_entries; ++i) {
        Entry* e = s_entry[i];
        for (int r = 0; r < e->nrefs; ++r) {
            RefCopy& ref = e->refs[r];
            // The searched value 0 is a dummy: the comparison ignores it and uses the reference's
            // domain and key.
            const int* at = std::lower_bound(order, order + s_entries, 0, [&ref](int x, int) {
                return compare_key(s_entry[x], ref.domain, ref.key) < 0;
            });
            const int* end = order + s_entries;
            ref.at = -1;
            // Only a single match resolves. If the next entry has the same key the reference is
            // ambiguous and stays -1, which seal_spread_pass treats as missing.
            if (at != end && compare_key(s_entry[*at], ref.domain, ref.key) == 0 &&
                (at + 1 == end || compare_key(s_entry[at[1]], ref.domain, ref.key) != 0))
                ref.at = *at;
        }
    }
    vn_reg_free(order, bytes);
    return true;
}

// Step 6: every requirement names a declared batch.
void seal_requirements() {
    for (int b = 0; b < s_batches; ++b) {
        Batch* batch = s_batch[b];
        for (int k = 0; k < batch->nreq; ++k) {
            const char* text = batch->req[k];
            const char* colon = std::strchr(text, ':');
            // Without a colon the name is looked up among the batch's own mod. "base" means this
            // mod's batch, "other:base" the one of the mod "other".
            int owner = batch->owner;
            const char* name = text;
            if (colon) {
                owner = find_owner(text, static_cast<size_t>(colon - text));
                name = colon + 1;
            }
            batch->req_at[k] = owner >= 0 ? find_batch(owner, name) : -1;
            if (batch->req_at[k] < 0)
                refuse(b, VN_REG_REQUIRES_FAILED, "requires %s, which nobody declared", text);
        }
    }
}

// Step 7: peel off every batch that is not both required and requiring
// within what remains; what cannot be peeled off lies on or between cycles.
void seal_cycles() {
    bool remaining[VN_REG_MAX_BATCHES];
    // out counts the requirements a batch still has in the remaining graph, in counts those that
    // point at it. A requirement listed twice counts twice in both, and the peeling takes it off
    // twice as well.
    int out[VN_REG_MAX_BATCHES] = {};
    int in[VN_REG_MAX_BATCHES] = {};
    for (int b = 0; b < s_batches; ++b) {
        remaining[b] = true;
        for (int k = 0; k < s_batch[b]->nreq; ++k) {
            const int r = s_batch[b]->req_at[k];
            if (r < 0) continue;
            ++out[b];
            ++in[r];
        }
    }
    // Each batch is queued at most once, because remaining turns false as it enters, so s_batches
    // places are enough.
    int queue[VN_REG_MAX_BATCHES];
    int head = 0, tail = 0;
    // With A and B requiring each other and C requiring A, C has in 0 and is peeled, which lowers
    // in[A] from 2 to 1. A and B stay and are refused as a cycle; C falls later in
    // seal_spread_pass because A failed. A batch that requires itself has in and out of 1 and
    // stays too.
    for (int b = 0; b < s_batches; ++b)
        if (out[b] == 0 || in[b] == 0) {
            remaining[b] = false;
            queue[tail++] = b;
        }
    while (head < tail) {
        const int b = queue[head++];
        // Its edges leave the remaining graph.
        for (int k = 0; k < s_batch[b]->nreq; ++k) {
            const int r = s_batch[b]->req_at[k];
            if (r < 0) continue;
            if (--in[r] == 0 && remaining[r]) {
                remaining[r] = false;
                queue[tail++] = r;
            }
        }
        // Requirements are stored only on the requiring side, so finding who required b takes a
        // scan of all remaining batches.
        for (int c = 0; c < s_batches; ++c) {
            if (!remaining[c]) continue;
            for (int k = 0; k < s_batch[c]->nreq; ++k)
                if (s_batch[c]->req_at[k] == b) --out[c];
            if (out[c] == 0) {
                remaining[c] = false;
                queue[tail++] = c;
            }
        }
    }
    for (int b = 0; b < s_batches; ++b)
        if (remaining[b]) refuse(b, VN_REG_CYCLE, "batch requirements form a cycle");
}

// Step 8: one owner may not give two records of a kind the same ordinal.
void seal_ordinals() {
    for (int i = 0; i < s_entries; ++i) {
        const Entry* a = s_entry[i];
        // Slot 0 means no ordinal, so entries with 0 never clash.
        if (a->unique_slot == 0) continue;
        for (int j = i + 1; j < s_entries; ++j) {
            const Entry* b = s_entry[j];
            // The same ordinal is allowed in another domain, under another schema or, by the next
            // test, from another owner.
            if (b->unique_slot != a->unique_slot || b->schema != a->schema || b->domain != a->domain) continue;
            if (s_batch[a->batch]->owner != s_batch[b->batch]->owner) continue;
            refuse(a->batch, VN_REG_DUPLICATE_ID, "duplicate stable ordinal %s", a->key);
            refuse(b->batch, VN_REG_DUPLICATE_ID, "duplicate stable ordinal %s", b->key);
        }
    }
}

// Step 9: one pass of spreading refusals; true when it refused something.
bool seal_spread_pass() {
    // Verdicts only go from pending to refused, so the passes must end. If A requires B, B
    // requires C and C has failed, with A first in the array, pass one refuses B, pass two refuses
    // A and pass three finds nothing.
    bool refused = false;
    for (int b = 0; b < s_batches; ++b) {
        Batch* batch = s_batch[b];
        if (batch->result != VN_REG_PENDING) continue;
        for (int k = 0; k < batch->nreq && batch->result == VN_REG_PENDING; ++k) {
            const int r = batch->req_at[k];
            if (r >= 0 && s_batch[r]->result != VN_REG_PENDING)
                refuse(b, VN_REG_REQUIRES_FAILED, "requires %s, which failed", batch->req[k]);
        }
        // Each loop stops as soon as the batch is refused, since refuse would ignore any later
        // reason.
        for (int i = s_batch_first[b]; i >= 0 && batch->result == VN_REG_PENDING; i = s_entry_next[i]) {
            const Entry* e = s_entry[i];
            for (int r = 0; r < e->nrefs && batch->result == VN_REG_PENDING; ++r) {
                const RefCopy& ref = e->refs[r];
                // The target's batch must itself still be pending. A reference within the same
                // batch passes this, as the batch is pending while it is checked.
                const bool ok = ref.at >= 0 && s_batch[s_entry[ref.at]->batch]->result == VN_REG_PENDING &&
                                (ref.schema == 0 || ref.schema == s_entry[ref.at]->schema);
                if (!ok) refuse(b, VN_REG_MISSING_REFERENCE, "%s needs %s, not ready", e->key, ref.key);
            }
        }
        // Failure spreads from a base batch to the mod's other batches, not back: an optional
        // batch that fails leaves the base batch standing unless the base requires or references
        // it.
        for (int c = 0; c < s_batches && batch->result == VN_REG_PENDING; ++c) {
            const Batch* base = s_batch[c];
            if (base->owner == batch->owner && base->required && base->result != VN_REG_PENDING)
                refuse(b, VN_REG_REQUIRES_FAILED, "its mod's base batch %s failed", base->name);
        }
        if (batch->result != VN_REG_PENDING) refused = true;
    }
    return refused;
}

void log_refusal(int b) {
    const Batch* batch = s_batch[b];
    vn_mod_log(s_owner[batch->owner].id, "registry: batch %s not ready: %s", batch->name, batch->why);
}

// Step 11: the key view and the canonical view of every domain. False when
// an array could not be had.
bool seal_publish() {
    for (int d = 0; d < VN_REG_DOMAINS; ++d) {
        int n = 0;
        for (int i = 0; i < s_entries; ++i)
            if (s_entry[i]->domain == d && s_batch[s_entry[i]->batch]->result == VN_REG_OK) ++n;
        // An empty domain needs no arrays; its length stays 0 and a lookup searches an empty
        // range.
        if (n == 0) continue;
        const size_t bytes = sizeof(int) * static_cast<size_t>(n);
        s_by_key[d] = static_cast<int*>(vn_reg_alloc(bytes));
        if (s_by_key[d]) s_canon[d] = static_cast<int*>(vn_reg_alloc(bytes));
        // Covers both failures: if the first allocation failed the second is not tried, and
        // s_canon[d] is still null from before.
        if (!s_canon[d]) {
            vn_reg_free(s_by_key[d], bytes);
            s_by_key[d] = nullptr;
            return false;
        }
        // Set only once both arrays exist, because drop_views frees both by this length.
        s_ready[d] = n;
        int k = 0;
        for (int i = 0; i < s_entries; ++i)
            if (s_entry[i]->domain == d && s_batch[s_entry[i]->batch]->result == VN_REG_OK) s_by_key[d][k++] = i;
        std::sort(s_by_key[d], s_by_key[d] + n, key_less);
        std::memcpy(s_canon[d], s_by_key[d], bytes);
        std::sort(s_canon[d], s_canon[d] + n, canon_less);
    }
    return true;
}

bool readable(int domain) {
    // The read-only window is not tested, so mod callbacks may read the registry while it is open.
    if (!vn_reg_on_host_thread() || s_phase != PHASE_RUN || s_unavailable) return false;
    if (domain < 0 || domain >= VN_REG_DOMAINS) return false;
    // A domain over its limit reads as absent as a whole, not cut to the entries that fitted.
    return !s_dom_over[domain];
}

// The accepted entry of (domain, key), or NULL.
const Entry* lookup(int domain, const char* key) {
    if (!key || !readable(domain)) return nullptr;
    const int* view = s_by_key[domain];
    const int n = s_ready[domain];
    const int* at = std::lower_bound(view, view + n, 0, [domain, key](int x, int) {
        return compare_key(s_entry[x], static_cast<uint8_t>(domain), key) < 0;
    });
    // The view holds one domain only, so comparing the key is enough.
    if (at == view + n || std::strcmp(s_entry[*at]->key, key) != 0) return nullptr;
    return s_entry[*at];
}

}  // namespace

// ---- The guard ------------------------------------------------------------

int vn_reg_on_host_thread() {
    const void* self = &t_thread_mark;
    // Once the host's thread is known a plain read answers; only the very
    // first callers race for it.
    const void* known = s_host_thread.load(std::memory_order_acquire);
    if (known) return known == self ? 1 : 0;
    const void* expected = nullptr;
    // The first caller wins the exchange; everyone after compares.
    if (s_host_thread.compare_exchange_strong(expected, self)) return 1;
    // A failed exchange has stored the winner's mark in expected, so this compares with the thread
    // that got there first.
    return expected == self ? 1 : 0;
}

// Another thread is told that a callback is active, so a caller that refuses on 1 needs no
// separate thread test.
int vn_reg_callback_active() {
    if (!vn_reg_on_host_thread()) return 1;
    return s_window_open ? 1 : 0;
}

VnRegResult vn_reg_access() {
    // The thread comes first because the window flag and the phase are plain variables without
    // locks, meant for the host's thread only.
    if (!vn_reg_on_host_thread()) return VN_REG_WRONG_THREAD;
    if (s_window_open || s_phase != PHASE_RUN) return VN_REG_WRONG_PHASE;
    if (s_unavailable) return VN_REG_UNAVAILABLE;
    return VN_REG_OK;
}

// An unavailable registry is not reported here. Mods can go on declaring after a failed
// allocation, and the seal then refuses everything at once.
VnRegResult vn_reg_registration_access() {
    if (!vn_reg_on_host_thread()) return VN_REG_WRONG_THREAD;
    if (s_window_open || s_phase != PHASE_COLLECT) return VN_REG_WRONG_PHASE;
    return VN_REG_OK;
}

// Windows do not nest. A caller that got 0 must not call vn_reg_readonly_end either, because that
// closes the window whoever opened it.
int vn_reg_readonly_begin() {
    if (!vn_reg_on_host_thread()) return 0;
    if (s_phase != PHASE_RUN || s_window_open || s_unavailable) return 0;
    s_window_open = true;
    return 1;
}

void vn_reg_readonly_end() {
    if (!vn_reg_on_host_thread()) return;
    s_window_open = false;
}

// ---- Collecting -------------------------------------------------------------

VnRegResult vn_reg_batch(const char* name, int required, const char* const* needs) {
    VnRegResult rc = vn_reg_registration_access();
    if (rc != VN_REG_OK) return rc;
    const char* id = owner_id_now();
    if (!id) return VN_REG_WRONG_PHASE;
    // The owner is added before the other arguments are checked, so even a call refused for its
    // name takes one of the 32 owner slots.
    const int owner = owner_index(id, &rc);
    if (owner < 0) return rc;
    if (!valid_batch_name(name)) return VN_REG_BAD_ARGUMENT;
    int nreq = 0;
    for (; needs && needs[nreq]; ++nreq) {
        // Reached only when a further name follows the sixteenth, so a list of exactly 16 passes.
        if (nreq >= VN_REG_MAX_REQUIRES) return VN_REG_BAD_ARGUMENT;
        if (std::strlen(needs[nreq]) > static_cast<size_t>(VN_REG_REQUIRE_MAX)) return VN_REG_BAD_ARGUMENT;
    }
    if (find_batch(owner, name) >= 0) return VN_REG_DUPLICATE_ID;
    if (s_owner[owner].nbatches >= VN_REG_MAX_OWNER_BATCHES || s_batches >= VN_REG_MAX_BATCHES)
        return VN_REG_CAPACITY;
    Batch* batch = static_cast<Batch*>(vn_reg_alloc(sizeof(Batch)));
    if (!batch) return VN_REG_CAPACITY;
    batch->owner = owner;
    batch->required = required ? 1 : 0;
    batch->nreq = nreq;
    copy_text(batch->name, sizeof batch->name, name);
    // The allocation left zeros, and 0 is a real batch index, so unresolved requirements need -1.
    for (int k = 0; k < VN_REG_MAX_REQUIRES; ++k) batch->req_at[k] = -1;
    for (int k = 0; k < nreq; ++k) copy_text(batch->req[k], sizeof batch->req[k], needs[k]);
    batch->result = VN_REG_PENDING;
    s_batch_first[s_batches] = s_batch_last[s_batches] = -1;
    s_batch[s_batches++] = batch;
    ++s_owner[owner].nbatches;
    return VN_REG_OK;
}

VnRegResult vn_reg_submit(const char* batch_name, const VnRegEntry* e) {
    VnRegResult rc = vn_reg_registration_access();
    if (rc != VN_REG_OK) return rc;
    const char* id = owner_id_now();
    if (!id) return VN_REG_WRONG_PHASE;
    const int owner = owner_index(id, &rc);
    if (owner < 0) return rc;
    if (!batch_name || !e || e->domain >= VN_REG_DOMAINS) return VN_REG_BAD_ARGUMENT;
    const int d = e->domain;
    const VnRegLimits& lim = g_vn_reg_limits[d];
    // A record larger than the owner's whole byte limit is a bad argument and is not counted. One
    // that merely no longer fits is counted and gives VN_REG_CAPACITY.
    if (e->size > lim.owner_bytes || !valid_key(e->key) || (!e->data && e->size)) return VN_REG_BAD_ARGUMENT;
    if (e->nrefs > VN_REG_MAX_REFS || (e->nrefs && !e->refs)) return VN_REG_BAD_ARGUMENT;
    const size_t idlen = std::strlen(id);
    // Mods can only declare keys under their own id. For the mod "abc", "abc/x" passes while
    // "abcd/x" and "abc/" fail. Reading key[idlen] is in bounds because the first idlen characters
    // matched.
    if (std::strncmp(e->key, id, idlen) != 0 || e->key[idlen] != '/' || e->key[idlen + 1] == '\0')
        return VN_REG_BAD_ARGUMENT;
    // A 5-character key with 10 bytes of data and one reference to a 7-character key counts 5 + 10
    // + 1 + 7 + 2 = 25 bytes. The size was bounded above, so the sum cannot wrap.
    uint32_t bytes = static_cast<uint32_t>(std::strlen(e->key)) + e->size + 1;
    for (int r = 0; r < e->nrefs; ++r) {
        if (e->refs[r].domain >= VN_REG_DOMAINS || !valid_key(e->refs[r].key)) return VN_REG_BAD_ARGUMENT;
        bytes += static_cast<uint32_t>(std::strlen(e->refs[r].key)) + 2;
    }
    const int b = find_batch(owner, batch_name);
    if (b < 0) return VN_REG_BAD_ARGUMENT;

    // Counted before the limit test, so a refused entry still counts and the
    // batch is known to have tried this domain.
    Owner& o = s_owner[owner];
    s_batch[b]->tried[d] = 1;
    ++o.count[d];
    o.bytes[d] += bytes;
    ++s_dom_count[d];
    s_dom_bytes[d] += bytes;
    // Once a limit has been passed, every later submission to the domain is refused, even one that
    // would fit.
    bool refused = o.over[d] || s_dom_over[d];
    if (o.count[d] > lim.owner_entries || o.bytes[d] > lim.owner_bytes) {
        o.over[d] = 1;
        refused = true;
    }
    if (s_dom_count[d] > lim.domain_entries || s_dom_bytes[d] > lim.domain_bytes) {
        s_dom_over[d] = 1;
        refused = true;
    }
    if (refused || s_entries >= VN_REG_MAX_ENTRIES) return VN_REG_CAPACITY;

    Entry* entry = static_cast<Entry*>(vn_reg_alloc(sizeof(Entry)));
    if (!entry) {
        // The batch is refused by name here, so it keeps this reason when the seal refuses the
        // rest for the failed allocation.
        refuse(b, VN_REG_CAPACITY, "cannot stage required entry %s%s", e->key, "");
        return VN_REG_CAPACITY;
    }
    entry->batch = b;
    entry->domain = e->domain;
    entry->nrefs = e->nrefs;
    copy_text(entry->key, sizeof entry->key, e->key);
    entry->size = e->size;
    entry->schema = e->schema;
    entry->unique_slot = e->unique_slot;
    if (e->size) {
        entry->data = vn_reg_alloc(e->size);
        if (entry->data) std::memcpy(entry->data, e->data, e->size);
    }
    if (e->nrefs) {
        entry->refs = static_cast<RefCopy*>(vn_reg_alloc(sizeof(RefCopy) * e->nrefs));
        if (entry->refs)
            for (int r = 0; r < e->nrefs; ++r) {
                entry->refs[r].domain = e->refs[r].domain;
                entry->refs[r].schema = e->refs[r].schema;
                copy_text(entry->refs[r].key, sizeof entry->refs[r].key, e->refs[r].key);
                entry->refs[r].at = -1;
            }
    }
    if ((e->size && !entry->data) || (e->nrefs && !entry->refs)) {
        // A failed copy leaves nothing half-kept; the size fields say what
        // each part took.
        if (!entry->data) entry->size = 0;
        if (!entry->refs) entry->nrefs = 0;
        free_entry(entry);
        refuse(b, VN_REG_CAPACITY, "cannot copy required entry %s%s", e->key, "");
        return VN_REG_CAPACITY;
    }
    // The entry takes its index only after every copy succeeded, so s_entry never holds a partly
    // built one.
    const int i = s_entries++;
    s_entry[i] = entry;
    s_entry_next[i] = -1;
    if (s_batch_last[b] >= 0)
        s_entry_next[s_batch_last[b]] = i;
    else
        s_batch_first[b] = i;
    s_batch_last[b] = i;
    // Pending is the success code here; only the seal can turn it into acceptance.
    return VN_REG_PENDING;
}

VnRegResult vn_reg_batch_result(const char* owner, const char* batch, char* why, size_t size) {
    // Cleared before any check, so a refused call does not leave old text in the caller's buffer.
    // It also stays empty for a batch that is pending or accepted.
    if (why && size) why[0] = '\0';
    if (!vn_reg_on_host_thread()) return VN_REG_WRONG_THREAD;
    if (!owner || !batch) return VN_REG_BAD_ARGUMENT;
    const int o = find_owner(owner, std::strlen(owner));
    const int b = o >= 0 ? find_batch(o, batch) : -1;
    if (b < 0) return VN_REG_BAD_ARGUMENT;
    if (why && size) copy_text(why, size, s_batch[b]->why);
    return s_batch[b]->result;
}

// ---- Lifecycle --------------------------------------------------------------

void vn_registry_reset() {
    // Inside the window a mod callback may hold pointers into the registry, and the reset would
    // free what they point to.
    if (!vn_reg_on_host_thread() || s_window_open) return;
    drop_views();
    for (int i = 0; i < s_entries; ++i) free_entry(s_entry[i]);
    for (int b = 0; b < s_batches; ++b) vn_reg_free(s_batch[b], sizeof(Batch));
    s_entries = s_batches = s_owners = 0;
    for (int d = 0; d < VN_REG_DOMAINS; ++d) {
        s_dom_count[d] = s_dom_bytes[d] = 0;
        s_dom_over[d] = 0;
    }
    s_unavailable = s_owner_overflow = false;
    s_generation = 0;
    s_phase = PHASE_COLLECT;
}

void vn_registry_seal() {
    if (!vn_reg_on_host_thread() || s_phase != PHASE_COLLECT) return;
    ++s_generation;
    // While this phase lasts, both registering and reading are refused, also for calls made from
    // the host functions used below.
    s_phase = PHASE_SEAL;

    if (s_owner_overflow || s_unavailable) {
        s_unavailable = true;
        refuse_all(VN_REG_CAPACITY, s_owner_overflow ? "more than 32 mods registered" : "registry staging unavailable");
    } else {
        // The steps build on each other: seal_cycles needs the indices from seal_requirements, and
        // seal_spread_pass needs those and the references resolved by seal_keys. Spreading comes
        // last so that it sees every direct refusal.
        seal_limits();
        for (int b = 0; b < s_batches; ++b)
            if (!vn_mod_is_running(s_owner[s_batch[b]->owner].id))
                refuse(b, VN_REG_INACTIVE, "its mod is not running");
        if (!seal_keys()) {
            s_unavailable = true;
            refuse_all(VN_REG_CAPACITY, "out of memory sealing the registry");
        } else {
            seal_requirements();
            seal_cycles();
            seal_ordinals();
            while (seal_spread_pass()) {
            }
        }
    }

    for (int b = 0; b < s_batches; ++b) {
        // What is still pending has passed every check. No batch is pending after this loop.
        if (s_batch[b]->result == VN_REG_PENDING)
            s_batch[b]->result = VN_REG_OK;
        else
            log_refusal(b);
    }

    if (!s_unavailable && !seal_publish()) {
        // Domains published before the failure are dropped too: either all of them are readable or
        // none.
        drop_views();
        s_unavailable = true;
        // Accepted a moment ago; nothing is readable now, so say why.
        for (int b = 0; b < s_batches; ++b) {
            Batch* batch = s_batch[b];
            if (batch->result != VN_REG_OK) continue;
            batch->result = VN_REG_CAPACITY;
            copy_text(batch->why, sizeof batch->why, "cannot publish the complete registry");
            log_refusal(b);
        }
    }

    // RUN is entered even when the registry is unavailable, so vn_reg_access then answers
    // VN_REG_UNAVAILABLE and not VN_REG_WRONG_PHASE.
    s_phase = PHASE_RUN;
    vn_mod_log(nullptr, "registry generation %u: content %d, effects %d, catalog %d, shop %d ready", s_generation,
               s_ready[VN_REG_CONTENT], s_ready[VN_REG_EFFECT], s_ready[VN_REG_CATALOG], s_ready[VN_REG_SHOP]);
}

VnRegPhase vn_registry_phase() { return s_phase; }

// ---- Reading ----------------------------------------------------------------

int vn_reg_domain_ready(int domain) { return readable(domain) ? 1 : 0; }

// 0 stands for an empty domain as well as an unreadable one; vn_reg_domain_ready tells them apart.
int vn_reg_count(int domain) { return readable(domain) ? s_ready[domain] : 0; }

const char* vn_reg_key(int domain, int index) {
    if (!readable(domain) || index < 0 || index >= s_ready[domain]) return nullptr;
    return s_entry[s_canon[domain][index]]->key;
}

const char* vn_reg_key_sorted(int domain, int index) {
    if (!readable(domain) || index < 0 || index >= s_ready[domain]) return nullptr;
    return s_entry[s_by_key[domain][index]]->key;
}

const void* vn_reg_find(int domain, const char* key, uint32_t* size, const char** owner) {
    const Entry* e = lookup(domain, key);
    if (!e) return nullptr;
    Owner& o = s_owner[s_batch[e->batch]->owner];
    const uint32_t serial = vn_mod_running_serial();
    // The host is asked again only when its serial has moved since this owner's last answer, so
    // repeated lookups cost one comparison.
    if (!o.running_known || o.running_serial != serial) {
        o.running = vn_mod_is_running(o.id);
        o.running_serial = serial;
        o.running_known = 1;
    }
    if (!o.running) return nullptr;
    const char* id = o.id;
    if (size) *size = e->size;
    if (owner) *owner = id;
    // An entry without data returns its key text, so NULL always means not found; size is 0 then.
    // The pointer is the registry's own memory and ends with the next reset.
    return e->data ? e->data : static_cast<const void*>(e->key);
}

const void* vn_reg_find_typed(int domain, const char* key, uint32_t schema, uint32_t expected_size) {
    // An entry submitted with schema 0 has no type to check and can be read through vn_reg_find
    // only.
    if (schema == 0) return nullptr;
    uint32_t size = 0;
    const void* data = vn_reg_find(domain, key, &size, nullptr);
    if (!data) return nullptr;
    // vn_reg_find does not hand out the schema, so the entry is looked up a second time to compare
    // it.
    const Entry* e = lookup(domain, key);
    return e && e->schema == schema && size == expected_size ? data : nullptr;
}

uint32_t vn_reg_generation() {
    if (!vn_reg_on_host_thread() || s_phase != PHASE_RUN) return 0;
    return s_generation;
}

const char* vn_reg_result_name(VnRegResult result) {
    static const char* const kNames[] = {"ok",
                                         "pending",
                                         "unavailable",
                                         "inactive",
                                         "wrong thread",
                                         "wrong phase",
                                         "bad version",
                                         "bad argument",
                                         "duplicate id",
                                         "capacity",
                                         "stale generation",
                                         "unsupported",
                                         "conflict",
                                         "unsaveable",
                                         "missing reference",
                                         "requires a failed batch",
                                         "requirement cycle"};
    const int i = static_cast<int>(result);
    // The table follows the codes 0 to 16 in order. A new last code needs a name there and a new
    // bound here, or it reads as "?".
    return i >= 0 && i <= VN_REG_CYCLE ? kNames[i] : "?";
}

// ---- Test seams ---------------------------------------------------------------

void vn_reg_set_alloc_fail_for_test(int k) { s_fail_countdown = k > 0 ? k : 0; }

long vn_reg_alloc_count_for_test() { return s_alloc_count; }

uint32_t vn_reg_heap_bytes_for_test() { return s_heap_bytes; }

void vn_reg_set_owner_for_test(const char* id) {
    if (id)
        copy_text(s_owner_override, sizeof s_owner_override, id);
    else
        s_owner_override[0] = '\0';
}
