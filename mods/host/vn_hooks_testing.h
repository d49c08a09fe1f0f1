// Test seam of the hook dispatch: the host facilities its own steps and its
// owner checks call, as one table a test can replace to record the steps or
// to make one of them fail.
#pragma once

#include <cstdint>

struct VnHookHostOps {
    // Owners: activity at start, data availability at every dispatch, and
    // whether a mod runs (the stacked-items mod at FRAME).
    int (*owner_active)(const char* owner);
    int (*save_owner_available)(const char* owner);
    int (*extension_owner_available)(const char* owner);
    int (*mod_running)(const char* mod_id);
    // FRAME: fills the three lists the stack refills may use (bag, workshop
    // storage, special storage) and returns 1, or 0 when nothing is offered
    // (the player is not free on the field or the inventory is not bound).
    int (*stack_lists)(int16_t** lists, uint32_t* sizes);
    void (*extension_refill_stacks)(int16_t** lists, const uint32_t* sizes);
    void (*save_refill_legacy_stacks)(int16_t** lists, const uint32_t* sizes);
    // SAVE_WRITE.
    int (*save_begin_write)();
    void (*save_report_refusal)(int code);
    void (*inventory_before_save)();
    int (*extension_stage)();
    void (*save_abort_write)();
    void (*toast)(const char* text);
    int (*save_finish_write)(uint8_t* block);
    void (*extension_cancel)();
    // SAVE_READ.
    void (*save_on_read)(const uint8_t* block);
    void (*extension_apply_load)();
    void (*inventory_loaded)();
    void (*shop_loaded)();
    void (*policy_reset)();
    void (*profile_loaded)();
    // NEW_GAME (shop_loaded and policy_reset as well).
    void (*save_new_game)();
    void (*extension_new_game)();
};

// The table the host uses unless a test installed another.
const VnHookHostOps& vn_hooks_default_ops();
// Uses `ops` from now on (copied); NULL goes back to the defaults.
void vn_hooks_set_host_ops(const VnHookHostOps* ops);
