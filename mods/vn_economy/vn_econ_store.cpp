// The stored economy state and its companion section.
#include "vn_econ_store.h"

#include <cstring>
#include <ctime>

#include "host/ui/vn_toast.h"
#include "host/vn_api_native.h"
#include "host/vn_extension.h"
#include "host/vn_hooks.h"
#include "host/vn_host.h"
#include "vn_econ_engine.h"

namespace {

const char* s_mod_id = "vn_economy";
// The live state; s_bytes is its encoded form. A change to one needs vn_econ_encode() afterwards,
// or the save keeps the old values.
VnEconState s_state;
VnEconStoreStatus s_status = VN_ECON_STORE_READY;
uint8_t s_bytes[VN_ECON_ENCODED];
uint32_t (*s_seed_source)() = nullptr;

const VnExtensionSection kSection = {"vn_economy/policy", 1, 1, VN_ECON_ENCODED, s_bytes, nullptr, nullptr, nullptr};

uint32_t clock_seed() {
    return static_cast<uint32_t>(std::clock()) ^ static_cast<uint32_t>(std::time(nullptr));
}

// Handed to vn_econ_apply() as a callback instead of being called here, so that function decides
// when the section is enabled and can refuse the change if this fails.
int enable_section() { return vn_extension_enable(&kSection) == 0 ? 0 : -1; }

int on_new_game(void*, void*) {
    vn_econ_state_reset(&s_state);
    s_status = VN_ECON_STORE_READY;
    return 0;
}

// Resets first so nothing of the previous save survives, then decodes s_bytes. It returns 0 even
// for a bad section: the load goes on with the reset state.
int on_save_read(void*, void*) {
    vn_econ_state_reset(&s_state);
    s_status = VN_ECON_STORE_READY;
    const VnEconResult r = vn_econ_decode(s_bytes, &s_state);
    if (r != VN_ECON_OK) {
        // A failed decode may have filled part of the state, so it is reset again. s_bytes stays
        // untouched, which keeps the unreadable section as it was.
        vn_econ_state_reset(&s_state);
        s_status = VN_ECON_STORE_DAMAGED;
        vn_mod_log(s_mod_id, "save: policy section refused (%s); staying on Enhanced, section kept",
                   vn_econ_reason(r));
        vn_toast("This save's Economy settings can't be read. Using Enhanced; they're kept unchanged.");
        return 0;
    }
    if (!vn_extension_available(&kSection)) {
        s_status = VN_ECON_STORE_UNSUPPORTED;
        vn_mod_log(s_mod_id,
                   "save: policy section unavailable (newer build or unusable companion); staying on Enhanced");
    }
    return 0;
}

}  // namespace

int vn_econ_store_register(const char* mod_id) {
    s_mod_id = mod_id;
    vn_econ_state_reset(&s_state);
    std::memset(s_bytes, 0, sizeof s_bytes);
    s_status = VN_ECON_STORE_READY;
    if (vn_extension_register(&kSection) < 0) {
        s_status = VN_ECON_STORE_UNSUPPORTED;
        vn_mod_log(mod_id, "policy section not registered: the new Economy path is unavailable");
    }
    vn_hook_add(VN_HOOK_SAVE_READ, on_save_read, nullptr, 0, mod_id);
    vn_hook_add(VN_HOOK_NEW_GAME, on_new_game, nullptr, 0, mod_id);
    return 0;
}

// The pointer leads into the live state, so a caller that keeps it sees later applies and commits.
const VnEconConfig* vn_econ_store_active() {
    return s_status != VN_ECON_STORE_DAMAGED && s_state.config.engine == 1 ? &s_state.config : nullptr;
}

const VnEconState* vn_econ_store_state() { return &s_state; }
VnEconStoreStatus vn_econ_store_status() { return s_status; }
const uint8_t* vn_econ_store_bytes() { return s_bytes; }

VnEconResult vn_econ_store_apply(const VnEconConfig* target) {
    // Refused before anything is encoded, as encoding would overwrite the kept bytes of the
    // damaged section.
    if (s_status == VN_ECON_STORE_DAMAGED) return VN_ECON_BAD_STATE;
    // Read before vn_econ_apply() can change it. Only the step from 0 to 1 seeds the generator;
    // later changes of playstyle continue its sequence.
    const uint8_t was_initialized = s_state.initialized;
    const VnEconResult r = vn_econ_apply(&s_state, target, vn_free_field(), enable_section);
    if (r != VN_ECON_OK) return r;
    if (was_initialized == 0 && s_state.initialized == 1)
        vn_econ_seed(&s_state.progress, s_seed_source != nullptr ? s_seed_source() : clock_seed());
    // After the seeding, so that the saved bytes hold the seed too.
    vn_econ_encode(&s_state, s_bytes);
    return VN_ECON_OK;
}

// Replaces the progress and leaves the configuration alone. Ignored while the engine isn't 1, so a
// late commit can't alter a save that has left the playstyle.
void vn_econ_store_commit(const VnEconProgress* progress) {
    if (progress == nullptr || s_state.config.engine != 1) return;
    s_state.progress = *progress;
    vn_econ_encode(&s_state, s_bytes);
}

void vn_econ_store_set_seed_source_for_test(uint32_t (*source)()) { s_seed_source = source; }
