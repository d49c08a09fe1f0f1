// Loading the mods' save records: the dry run before a load is admitted, the
// load at SAVE_READ with its version checks and upgrades, the reset of a new
// game, the release of records whose owner is off, conditional records and the
// owners held because their saved bytes could not be used.
#include <cstring>

#include "vn_api_native.h"
#include "vn_hook_steps.h"
#include "vn_hooks.h"
#include "vn_host.h"
#include "vn_host_neighbours.h"
#include "vn_save.h"
#include "vn_save_state.h"

namespace {

// A null on either side never matches, so two records without an owner do not count as having the
// same one.
bool same_text(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

bool owner_active(const VnSaveRegistration& reg) { return vn_mod_active(reg.owner) != 0; }

// The result points into the carried table, which vn_save_carry_tail refills and
// vn_save_retire_record compacts, so it must not be held across either call.
const VnSaveEntry* carried_entry(uint32_t id) {
    for (int i = 0; i < g_vn_save.carried_count; ++i)
        if (g_vn_save.carried[i].id == id) return &g_vn_save.carried[i];
    return nullptr;
}

// `data` is passed apart from the record because the dry run resets a scratch slot, not the live
// bytes. A reset callback has to work on the pointer it is given.
void reset_bytes(const VnSaveRecord* rec, void* data) {
    if (rec->reset)
        rec->reset(data);
    else
        std::memset(data, 0, rec->size);
}

bool failed_check(const VnSaveRecord* rec, void* data) { return rec->check && rec->check(data) != 0; }

// What the dry run concludes for one registration; the slot ends holding the
// bytes the load would give the record.
VnSaveRecordLoad prepare_one(const VnSaveRegistration& reg, uint8_t* slot, const VnSaveEntry* entries, int count) {
    const VnSaveRecord* rec = reg.record;
    // The slot starts as a copy of the live bytes, so an upgrade callback sees the same starting
    // contents here as it would when run on the record itself.
    std::memcpy(slot, rec->data, rec->size);
    // With the owner off and no release callback, vn_save_on_read does not load the record at all,
    // so nothing needs to be tried.
    if (!owner_active(reg) && !rec->release) return VN_SAVE_RECORD_MISSING;
    const VnSaveEntry* entry = nullptr;
    for (int i = 0; i < count; ++i)
        if (entries[i].id == reg.id) entry = &entries[i];
    if (!entry) {
        reset_bytes(rec, slot);
        return VN_SAVE_RECORD_MISSING;
    }
    VnSaveRecordLoad state;
    if (entry->version == rec->version) {
        // A matching version is not enough: a saved size of 40 for a record of 44 is rejected, as
        // copying rec->size bytes would read past the entry.
        if (entry->size == rec->size) {
            std::memcpy(slot, entry->bytes, rec->size);
            state = VN_SAVE_RECORD_LOADED;
        } else {
            state = VN_SAVE_RECORD_REJECTED;
        }
    } else if (entry->version > rec->version) {
        state = VN_SAVE_RECORD_NEWER;
    } else if (rec->upgrade) {
        // The callback writes to the slot and reads the old bytes from the entry, so the live
        // record stays untouched if the load is refused later.
        state = rec->upgrade(slot, entry->bytes, entry->size, entry->version) == 0 ? VN_SAVE_RECORD_UPGRADED
                                                                                  : VN_SAVE_RECORD_REJECTED;
    } else {
        state = VN_SAVE_RECORD_REJECTED;
    }
    // Upgraded bytes go through the same check as bytes copied straight from the save.
    if ((state == VN_SAVE_RECORD_LOADED || state == VN_SAVE_RECORD_UPGRADED) && failed_check(rec, slot))
        state = VN_SAVE_RECORD_REJECTED;
    if (state == VN_SAVE_RECORD_REJECTED || state == VN_SAVE_RECORD_NEWER) std::memset(slot, 0, rec->size);
    return state;
}

// Loads one record from the carried entries (or the prepared slot of the
// same block), with the lines the dry run leaves out.
void load_one(int index) {
    // `index` picks both the registration and its prepared slot and state, so the registrations
    // must keep their order between the dry run and the load.
    VnSaveRegistration& reg = g_vn_save.regs[index];
    const VnSaveRecord* rec = reg.record;
    const char* owner = reg.owner;
    const VnSaveEntry* entry = carried_entry(reg.id);
    const bool prepared = g_vn_save.prepared_valid != 0;

    // No entry means there are no saved bytes to hold on to, so the record cannot be kept.
    if (!entry) {
        reg.kept = 0;
        reg.initialized = 1;
        if (prepared) {
            reg.load = g_vn_save.prepared_state[index];
            std::memcpy(rec->data, g_vn_save.prepared[index], rec->size);
            return;
        }
        reset_bytes(rec, rec->data);
        const VnSaveSource src = g_vn_save.loaded_source;
        // From these sources the absence of an entry proves nothing, since the record may have
        // been in the part that could not be read. It is marked unavailable, not missing.
        const bool unusable = g_vn_save.foreign || src == VN_SAVE_SOURCE_RECOVERED || src == VN_SAVE_SOURCE_CORRUPT ||
                              src == VN_SAVE_SOURCE_OPAQUE;
        reg.load = unusable ? VN_SAVE_RECORD_UNAVAILABLE : VN_SAVE_RECORD_MISSING;
        // Left uninitialized, a conditional record is refused by vn_save_enable_record and cannot
        // start emitting defaults in place of data that was not readable.
        if (reg.conditional && reg.load == VN_SAVE_RECORD_UNAVAILABLE) reg.initialized = 0;
        return;
    }

    // The check and upgrade callbacks already ran in the dry run, so the result is copied and they
    // are not run a second time.
    if (prepared) {
        reg.load = g_vn_save.prepared_state[index];
        // Rejected and newer records are kept: the plan then leaves out the live bytes and writes
        // the carried entry back.
        reg.kept = reg.load == VN_SAVE_RECORD_REJECTED || reg.load == VN_SAVE_RECORD_NEWER;
        reg.initialized = !reg.kept;
        std::memcpy(rec->data, g_vn_save.prepared[index], rec->size);
        return;
    }

    reg.kept = 0;
    reg.initialized = 1;
    const unsigned saved_version = entry->version;
    const unsigned saved_size = entry->size;
    if (entry->version == rec->version && entry->size == rec->size) {
        std::memcpy(rec->data, entry->bytes, rec->size);
        reg.load = VN_SAVE_RECORD_LOADED;
        // The bytes are checked after they are in the live record, so a failure has to reset them
        // again.
        if (failed_check(rec, rec->data)) {
            vn_mod_log(owner, "save: %s didn't pass its checks, reset", rec->name);
            reg.load = VN_SAVE_RECORD_REJECTED;
            reset_bytes(rec, rec->data);
        }
    } else if (entry->version > rec->version) {
        vn_mod_log(owner, "save: %s is v%u, newer than this build's v%u: kept as is, mod starts from defaults",
                   rec->name, saved_version, rec->version);
        reg.load = VN_SAVE_RECORD_NEWER;
        reset_bytes(rec, rec->data);
        // Kept so that a v3 entry met by a v2 build goes back into the next save as v3, not
        // replaced by the defaults the mod runs on.
        reg.kept = 1;
    } else if (entry->version < rec->version && rec->upgrade) {
        // The check runs only if the upgrade returned 0. If either fails, the callback may have
        // left partly written data, which the reset below clears.
        const bool upgraded = rec->upgrade(rec->data, entry->bytes, entry->size, entry->version) == 0 &&
                              !failed_check(rec, rec->data);
        if (upgraded) {
            vn_mod_log(owner, "save: %s upgraded from v%u", rec->name, saved_version);
            reg.load = VN_SAVE_RECORD_UPGRADED;
        } else {
            vn_mod_log(owner, "save: %s v%u couldn't be read, reset", rec->name, saved_version);
            reg.load = VN_SAVE_RECORD_REJECTED;
            reset_bytes(rec, rec->data);
        }
    } else {
        // Same version with another size, or older with nothing to upgrade it.
        vn_mod_log(owner, "save: %s v%u (%u bytes) doesn't match v%u (%u bytes), reset", rec->name, saved_version,
                   saved_size, rec->version, rec->size);
        reg.load = VN_SAVE_RECORD_REJECTED;
        reset_bytes(rec, rec->data);
    }
    // Covers each rejection above in one place: the mod runs on reset data while its saved bytes
    // stay in the carried table for the next save.
    if (reg.load == VN_SAVE_RECORD_REJECTED) reg.kept = 1;
    if (reg.conditional && (reg.load == VN_SAVE_RECORD_REJECTED || reg.load == VN_SAVE_RECORD_NEWER))
        reg.initialized = 0;
}

// The depth is above zero while record callbacks run, so a callback that tries to enable or retire
// a record gets the busy code.
bool busy() { return g_vn_save.write_in_progress || g_vn_save.depth > 0; }

}  // namespace

// Tries the load of every record in scratch slots without touching live data. Returns 0 with the
// results ready for vn_save_on_read, or -1 with nothing prepared.
int vn_save_prepare_load(const uint8_t* block) {
    // Cleared before the first return so that a refused block cannot leave an earlier block's
    // results in use.
    g_vn_save.prepared_valid = 0;
    if (!block) return -1;
    // Static: the dry run runs inside the registry's window, on the game
    // thread, never nested.
    static uint8_t linear[VN_SAVE_LINEAR_SIZE];
    static VnSaveEntry entries[VN_SAVE_MAX_ENTRIES];
    VnSaveInfo info{};
    const int count = vn_save_parse_tail(block + VN_SAVE_TAIL_OFFSET, linear, entries, &info);
    if (count < 0 || info.damaged) return -1;

    ++g_vn_save.depth;
    for (int i = 0; i < g_vn_save.reg_count; ++i)
        g_vn_save.prepared_state[i] = prepare_one(g_vn_save.regs[i], g_vn_save.prepared[i], entries, count);
    --g_vn_save.depth;
    // The CRC covers all 8192 bytes, not just the tail, so two saves with equal mod data but
    // different game data are still told apart.
    g_vn_save.prepared_crc = vn_save_crc32(0, block, VN_SAVE_BLOCK_SIZE);
    g_vn_save.prepared_valid = 1;
    return 0;
}

void vn_save_on_read(const uint8_t* block) {
    if (!block) return;
    // A prepared load is only good for the very block it was prepared from.
    if (g_vn_save.prepared_valid && vn_save_crc32(0, block, VN_SAVE_BLOCK_SIZE) != g_vn_save.prepared_crc)
        g_vn_save.prepared_valid = 0;

    ++g_vn_save.depth;
    // Must come before the loops below: it fills the carried table and sets the loaded source, and
    // load_one reads both.
    vn_save_carry_tail(block + VN_SAVE_TAIL_OFFSET, 1);
    for (int i = 0; i < g_vn_save.reg_count; ++i) {
        VnSaveRegistration& reg = g_vn_save.regs[i];
        reg.load = VN_SAVE_RECORD_NOT_READ;
        if (reg.conditional) {
            // Whether a conditional record is written follows the save itself: it goes on emitting
            // only if this tail carried it.
            reg.emitting = carried_entry(reg.id) != nullptr;
            reg.initialized = 0;
            reg.kept = 0;
        }
    }
    for (int i = 0; i < g_vn_save.reg_count; ++i) {
        VnSaveRegistration& reg = g_vn_save.regs[i];
        if (owner_active(reg)) {
            reg.released = 0;
            reg.release_due = 0;
            load_one(i);
        } else if (reg.record->release) {
            load_one(i);
            // Only bytes that came from this save and could be used are handed back; a record that
            // was missing or is kept has nothing to release.
            reg.released = !reg.kept && carried_entry(reg.id) != nullptr;
            reg.release_due = reg.released;
        }
        // Owner off without a release callback: its carried bytes simply pass
        // into the next save.
    }
    --g_vn_save.depth;
    g_vn_save.prepared_valid = 0;
}

// Blanks the tail image and the carried table together, since carried entries point into the
// cleared buffers. Nothing of the previous game can then reach the next save.
void vn_save_new_game() {
    ++g_vn_save.depth;
    g_vn_save.prepared_valid = 0;
    std::memset(g_vn_save.tail, 0, sizeof g_vn_save.tail);
    std::memset(g_vn_save.linear, 0, sizeof g_vn_save.linear);
    g_vn_save.carried_count = 0;
    g_vn_save.foreign = 0;
    g_vn_save.loaded_source = VN_SAVE_SOURCE_NEW_GAME;
    g_vn_save.carried_source = VN_SAVE_SOURCE_NEW_GAME;
    g_vn_save.info = VnSaveInfo{};
    for (int i = 0; i < g_vn_save.reg_count; ++i) {
        VnSaveRegistration& reg = g_vn_save.regs[i];
        // A release still waiting from the previous game is dropped, or its data would be handed
        // to the new one.
        reg.release_due = 0;
        reg.kept = 0;
        reg.released = 0;
        reg.load = VN_SAVE_RECORD_NOT_READ;
        reg.initialized = 0;
        // Conditional records start out unwritten in a new game and wait for
        // vn_save_enable_record; the others are written from the start.
        reg.emitting = !reg.conditional;
        if (owner_active(reg)) {
            reset_bytes(reg.record, reg.record->data);
            reg.initialized = 1;
        }
    }
    --g_vn_save.depth;
}

int vn_save_release_frame(void*, void*) {
    for (int i = 0; i < g_vn_save.reg_count; ++i) {
        VnSaveRegistration& reg = g_vn_save.regs[i];
        if (!reg.release_due) continue;
        // The release hands data back to the game, which only takes it while
        // the player walks the field; checked per record as a callback may
        // start something.
        if (!vn_free_field()) break;
        // Cleared before the callback runs, so each load releases a record at most once. Records
        // not reached because of the break stay due and are tried again next frame.
        reg.release_due = 0;
        vn_mod_log(reg.owner, "save: %s released (the mod is off)", reg.record->name);
        if (!reg.record->release) continue;
        ++g_vn_save.depth;
        reg.record->release(reg.record->data);
        --g_vn_save.depth;
    }
    return 0;
}

int vn_save_enable_record(const VnSaveRecord* record) {
    if (!record) return VN_SAVE_EMISSION_BAD_ARGUMENT;
    if (busy()) return VN_SAVE_EMISSION_BUSY;
    VnSaveRegistration* reg = vn_save_find_registration(record);
    if (!reg) return VN_SAVE_EMISSION_BAD_ARGUMENT;
    if (!reg->conditional) return VN_SAVE_EMISSION_NOT_CONDITIONAL;
    if (!owner_active(*reg)) return VN_SAVE_EMISSION_INACTIVE;
    // `initialized` stays 0 until a load or a new game has given the record usable contents. A
    // newer record is caught by `kept`.
    if (!reg->initialized || g_vn_save.foreign || reg->kept || reg->load == VN_SAVE_RECORD_REJECTED ||
        reg->load == VN_SAVE_RECORD_UNAVAILABLE)
        return VN_SAVE_EMISSION_SOURCE_UNAVAILABLE;
    const VnSaveSource src = g_vn_save.loaded_source;
    if (src == VN_SAVE_SOURCE_NOT_READ || src == VN_SAVE_SOURCE_RECOVERED || src == VN_SAVE_SOURCE_CORRUPT ||
        src == VN_SAVE_SOURCE_OPAQUE)
        return VN_SAVE_EMISSION_SOURCE_UNAVAILABLE;
    static VnSavePlan plan;
    // Passing the record counts it as live before `emitting` is set, so a refusal leaves the state
    // unchanged.
    vn_save_build_plan(&plan, record);
    // The required totals include carried entries that would be dropped, so enabling never pushes
    // out another mod's data. A lone 712-byte record fits exactly (20 + 12 + 712 = 744); one
    // carried byte more needs 13 and is refused.
    if (plan.required_bytes > VN_SAVE_LINEAR_SIZE || plan.required_count > VN_SAVE_MAX_ENTRIES)
        return VN_SAVE_EMISSION_CAPACITY;
    reg->emitting = 1;
    return VN_SAVE_EMISSION_OK;
}

int vn_save_retire_record(const VnSaveRecord* record) {
    if (!record) return VN_SAVE_EMISSION_BAD_ARGUMENT;
    if (busy()) return VN_SAVE_EMISSION_BUSY;
    VnSaveRegistration* reg = vn_save_find_registration(record);
    if (!reg) return VN_SAVE_EMISSION_BAD_ARGUMENT;
    if (!reg->conditional) return VN_SAVE_EMISSION_NOT_CONDITIONAL;
    if (!owner_active(*reg)) return VN_SAVE_EMISSION_INACTIVE;
    reg->emitting = 0;
    // The carried copy goes too, so that no later save brings it back.
    int out = 0;
    // Compacts in place: `out` never passes `i`, so no entry is overwritten before it is read, and
    // the rest keep their order.
    for (int i = 0; i < g_vn_save.carried_count; ++i)
        if (g_vn_save.carried[i].id != reg->id) g_vn_save.carried[out++] = g_vn_save.carried[i];
    g_vn_save.carried_count = out;
    return VN_SAVE_EMISSION_OK;
}

// One kept record makes its owner unavailable, even if the owner's other records loaded. A null
// owner is reported as available.
int vn_save_owner_available(const char* owner) {
    if (!owner) return 1;
    for (int i = 0; i < g_vn_save.reg_count; ++i)
        if (g_vn_save.regs[i].kept && same_text(g_vn_save.regs[i].owner, owner)) return 0;
    return 1;
}

void vn_save_install() {
    // Before every mod's FRAME handler: a record released this frame is back
    // in the game before any mod looks at it.
    vn_hook_add(VN_HOOK_FRAME, vn_save_release_frame, nullptr, -1000, "host");
}
