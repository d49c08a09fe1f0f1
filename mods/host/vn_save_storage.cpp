// The save storage's state, the record registry and the write side: a save
// is admitted only when every record the current tail carries still fits, and
// a refused save leaves the block's tail as it was.
#include <cstring>

#include "vn_hook_steps.h"
#include "vn_host.h"
#include "vn_save.h"
#include "vn_save_state.h"

// Holds the registry of save records and decides whether a tail can be written into a save block.
// Registration reserves room in a byte budget; a write builds a plan from the state, measures it,
// packs it into a local buffer and only then touches the block. A caller either brackets its work
// with vn_save_begin_write and vn_save_finish_write or vn_save_abort_write, or writes in one call.
// Both ways share commit, and busy keeps writes and registrations out of a running write or
// callback.
VnSaveHostState g_vn_save = [] {
    VnSaveHostState s{};
    s.budget = VN_SAVE_HEADER_SIZE;
    return s;
}();

void vn_save_reset_state() {
    std::memset(&g_vn_save, 0, sizeof g_vn_save);
    g_vn_save.budget = VN_SAVE_HEADER_SIZE;
    g_vn_save.loaded_source = VN_SAVE_SOURCE_NOT_READ;
    g_vn_save.carried_source = VN_SAVE_SOURCE_NOT_READ;
}

// Matches the pointer and not the name, so a second VnSaveRecord with the same name is not found
// here.
VnSaveRegistration* vn_save_find_registration(const VnSaveRecord* record) {
    if (!record) return nullptr;
    for (int i = 0; i < g_vn_save.reg_count; ++i)
        if (g_vn_save.regs[i].record == record) return &g_vn_save.regs[i];
    return nullptr;
}

int vn_save_is_live(const VnSaveRegistration& reg) {
    // A released registration stays live although its owner is off, as long as it is emitting.
    return reg.emitting && (reg.released || vn_mod_active(reg.owner)) ? 1 : 0;
}

namespace {

bool busy() { return g_vn_save.write_in_progress || g_vn_save.depth > 0; }

bool window_record(uint32_t id) {
    for (const VnSaveLegacyRecord& rec : vn_save_legacy_records)
        if (rec.offset >= VN_SAVE_WINDOW_OFFSET && rec.offset < VN_SAVE_WINDOW_OFFSET + VN_SAVE_WINDOW_SIZE &&
            vn_save_record_id(rec.name) == id)
            return true;
    return false;
}

// Serves both a full registry and a spent byte budget; the logged figures are the budget's in
// either case.
int refuse_no_room(const char* who, const VnSaveRecord* r) {
    vn_mod_log(who, "save: no room for %s (%u bytes; %u of %u in use), not registered", r->name,
               static_cast<unsigned>(r->size), static_cast<unsigned>(g_vn_save.budget), VN_SAVE_LINEAR_SIZE);
    return -1;
}

// Every refusal comes before the first change to the state, so a refused record leaves the
// registry and the budget as they were. The record and the owner's id are kept as pointers and
// must outlive the registration.
int register_record(const VnSaveRecord* r, int conditional) {
    const char* who = vn_mod_current();
    // 1. A record appearing mid-save or mid-load would change what is written.
    if (busy()) {
        vn_mod_log(who, "save: registration during save/load lifecycle refused");
        return -1;
    }
    // 2.
    if (!r || !r->name || !r->name[0] || !r->data || r->size < 1 || r->size > VN_SAVE_MAX_RECORD_SIZE ||
        r->version < 1 || r->version > 65535) {
        vn_mod_log(who, "save: bad record, not registered");
        return -1;
    }
    const uint32_t id = vn_save_record_id(r->name);
    // 3. Its owner writes a window record into every block: it cannot stop.
    if (conditional && window_record(id)) {
        vn_mod_log(who, "save: legacy-window record %s cannot be conditional", r->name);
        return -1;
    }
    // 4.
    for (int i = 0; i < g_vn_save.reg_count; ++i) {
        const VnSaveRegistration& reg = g_vn_save.regs[i];
        // Ids are name hashes and the tail stores no names, so two different names with one hash
        // clash just like a record registered twice.
        if (reg.id != id) continue;
        vn_mod_log(who, "save: %s clashes with %s (%s), not registered", r->name, reg.record->name,
                   reg.owner ? reg.owner : "host");
        return -1;
    }
    // 5.
    if (g_vn_save.reg_count == VN_SAVE_MAX_RECORDS) return refuse_no_room(who, r);
    // 6, 7. Only unconditional records are promised room in every save.
    if (!conditional) {
        if (g_vn_save.budget + r->size + VN_SAVE_RECORD_HEADER > VN_SAVE_LINEAR_SIZE) return refuse_no_room(who, r);
        // A record of 100 bytes takes 112 here, which moves an empty budget from 20 to 132.
        g_vn_save.budget += r->size + VN_SAVE_RECORD_HEADER;
    }
    VnSaveRegistration& reg = g_vn_save.regs[g_vn_save.reg_count++];
    reg = VnSaveRegistration{};
    reg.record = r;
    reg.owner = who;
    reg.id = id;
    reg.load = VN_SAVE_RECORD_NOT_READ;
    reg.conditional = conditional;
    reg.emitting = conditional ? 0 : 1;
    return 0;
}

// A save may never lose a record the current tail carries.
int admit() {
    // A tail of a newer format is not rebuilt from the registrations, so there is no plan to
    // measure.
    if (g_vn_save.foreign) return VN_SAVE_WRITE_OK;
    VnSavePlan plan;
    vn_save_build_plan(&plan, nullptr);
    if (plan.required_bytes > VN_SAVE_LINEAR_SIZE || plan.required_count > VN_SAVE_MAX_ENTRIES)
        return VN_SAVE_WRITE_CAPACITY;
    return VN_SAVE_WRITE_OK;
}

// Measures the plan again even after vn_save_begin_write admitted it, because the state may have
// changed in between.
int commit(uint8_t* block) {
    // 1.
    if (!block) return VN_SAVE_WRITE_BAD_ARGUMENT;
    // 2.
    VnSavePlan plan{};
    if (!g_vn_save.foreign) {
        vn_save_build_plan(&plan, nullptr);
        if (plan.required_bytes > VN_SAVE_LINEAR_SIZE || plan.required_count > VN_SAVE_MAX_ENTRIES)
            return VN_SAVE_WRITE_CAPACITY;
    }
    // 3.
    uint8_t* tail = block + VN_SAVE_TAIL_OFFSET;
    // Packing goes to a local buffer because the block's own tail is an input, and a refusal at
    // this point must leave it unchanged.
    uint8_t out[VN_SAVE_TAIL_SIZE];
    if (vn_save_pack_tail(&plan, tail, out) > 0) return VN_SAVE_WRITE_CAPACITY;
    // 4. What was written is what the next save starts from.
    std::memcpy(tail, out, VN_SAVE_TAIL_SIZE);
    if (!g_vn_save.foreign) vn_save_carry_tail(tail, 0);
    return VN_SAVE_WRITE_OK;
}

}  // namespace

int vn_save_register(const VnSaveRecord* record) { return register_record(record, 0); }
int vn_save_register_conditional(const VnSaveRecord* record) { return register_record(record, 1); }

int vn_save_begin_write() {
    if (busy()) return VN_SAVE_WRITE_BUSY;
    const int rc = admit();
    if (rc != VN_SAVE_WRITE_OK) return rc;
    g_vn_save.write_in_progress = 1;
    return VN_SAVE_WRITE_OK;
}

// Needs a vn_save_begin_write that succeeded. It calls commit directly, since vn_save_try_write
// would see the raised flag and answer busy. The flag drops on failure too, so a retry has to
// begin again.
int vn_save_finish_write(uint8_t* block) {
    if (!g_vn_save.write_in_progress) return VN_SAVE_WRITE_BUSY;
    const int rc = commit(block);
    g_vn_save.write_in_progress = 0;
    return rc;
}

void vn_save_abort_write() { g_vn_save.write_in_progress = 0; }

// Gives the verdict vn_save_begin_write would give, without raising the flag.
int vn_save_check_write() { return busy() ? VN_SAVE_WRITE_BUSY : admit(); }

int vn_save_try_write(uint8_t* block) { return busy() ? VN_SAVE_WRITE_BUSY : commit(block); }

// Same write as vn_save_try_write, but a refusal is also logged and, unless it is busy, shown to
// the player.
int vn_save_on_write(uint8_t* block) {
    const int rc = busy() ? VN_SAVE_WRITE_BUSY : commit(block);
    if (rc != VN_SAVE_WRITE_OK) vn_save_report_refusal(rc);
    return rc;
}

void vn_save_report_refusal(int code) {
    vn_mod_log(nullptr, "save refused (%d): no partial mod tail was published", code);
    if (code == VN_SAVE_WRITE_BUSY) return;
    if (code == VN_SAVE_WRITE_CAPACITY)
        vn_toast("Save not written: mod data won't fit. Your previous save is unchanged.");
    else
        vn_toast("Save not written: save preparation failed. Your previous save is unchanged.");
}
