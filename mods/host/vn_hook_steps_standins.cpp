// Least bodies of the host facilities the dispatch's own steps call, until
// each is written: nothing stored, every save admitted and written, every
// owner's companion sections available.
#include <cstdint>

#include "lumo/standin.h"
#include "vn_hook_steps.h"
#include "vn_hooks.h"

LUMO_STANDIN int vn_save_begin_write() { return 0; }
LUMO_STANDIN int vn_save_finish_write(uint8_t*) { return 0; }
LUMO_STANDIN void vn_save_abort_write() {}
LUMO_STANDIN void vn_save_report_refusal(int) {}
LUMO_STANDIN void vn_save_on_read(const uint8_t*) {}
LUMO_STANDIN void vn_save_new_game() {}
LUMO_STANDIN void vn_save_refill_legacy_stacks(int16_t**, const uint32_t*) {}
LUMO_STANDIN int vn_extension_stage() { return 0; }
LUMO_STANDIN void vn_extension_cancel() {}
LUMO_STANDIN void vn_extension_apply_load() {}
LUMO_STANDIN void vn_extension_new_game() {}
LUMO_STANDIN void vn_extension_refill_stacks(int16_t**, const uint32_t*) {}
LUMO_STANDIN int vn_extension_owner_available(const char*) { return 1; }
LUMO_STANDIN void vn_inventory_api_loaded() {}
LUMO_STANDIN void vn_inventory_api_before_save() {}
LUMO_STANDIN void vn_shop_api_loaded() {}
LUMO_STANDIN void vn_economy_policy_reset() {}
LUMO_STANDIN void vn_profile_transactions_loaded() {}
LUMO_STANDIN void vn_toast(const char*) {}
// Named events: no names until the events module keeps them.
LUMO_STANDIN int vn_event_name_count() { return 0; }
LUMO_STANDIN const char* vn_event_name_at(int) { return nullptr; }
