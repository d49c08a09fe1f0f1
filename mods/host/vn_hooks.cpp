// The hook handler table and the dispatch through it, with the host's own
// steps around the handlers of FRAME, SAVE_WRITE, SAVE_READ, NEW_GAME and
// INV_COMMAND.
#include "host/vn_hooks.h"

#include <cstddef>
#include <cstdint>

#include "battle/battle.h"
#include "host/vn_api_native.h"
#include "host/vn_hook_steps.h"
#include "host/vn_hooks_testing.h"
#include "host/vn_host.h"
#include "host/vn_host_neighbours.h"
#include "host/vn_registry.h"

namespace {

// Named events can add at most this many ids after the hooks.
constexpr int kMaxEvents = 64;
// 54 hooks plus 64 events give 118 ids, 0 to 117. s_first has one slot more, for the position past
// the last id.
constexpr int kMaxIds = VN_HOOK_COUNT + kMaxEvents;

struct Handler {
    int id;
    int priority;
    int order;
    VnHookFn fn;
    void* user;
    // Kept as the caller's pointer, so the string must outlive the entry. Null means no owner,
    // which owner_available accepts at once.
    const char* owner;
    int active;
};

// Sorted by id, then priority, then registration. Only the first s_handler_count entries mean
// anything.
Handler s_handlers[VN_MAX_HANDLERS];
int s_handler_count = 0;
int s_handler_order = 0;
// Index of the first entry of each id (or where it would go), so that a
// dispatch starts at its own entries instead of walking the lower ids.
int s_first[kMaxIds + 1];

// The ids being dispatched, outermost first; only the first s_dispatch_depth entries are valid.
int s_dispatch_ids[VN_MAX_DISPATCH_DEPTH];
int s_dispatch_depth = 0;

int s_started = 0;

// Indexed by hook id, so "?" holds the place of a hook without a name. A new hook needs its entry
// at the same position, or later names shift and the last one is null.
constexpr const char* kCrashNames[VN_HOOK_COUNT] = {
    "init", "scene start", "frame", "?", "?", "?", "help text", "?", "inventory command", "item add",
    "?", "save write", "save read", "item count", "?", "?", "pad read", "list rows", "main menu action",
    "script random", "?", "?", "?", "?", "?", "inventory sorted", "?", "?", "?", "?", "main menu icon",
    "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "?", "text glyph", "item remove",
    "inventory rebuild", "storage transfer", "slot drawn", "?", "?", "title frame", "text stretch",
    "text letter", "?", "disc read",
};

// The bag, the workshop storage and the special storage, offered to the
// stack refills only while the player is free on the field and the game's
// inventory is bound.
int default_stack_lists(int16_t** lists, uint32_t* sizes) {
    if (!vn_free_field()) return 0;
    const VnApiNative* native = vn_api_native();
    if (!native || !native->inventory || !native->bag_limit) return 0;
    // Clamped to 0..50 before the unsigned cast, where a negative limit would turn into a huge
    // size.
    int limit = native->bag_limit();
    if (limit < 0) limit = 0;
    if (limit > 50) limit = 50;
    InventoryRuntime* inv = native->inventory;
    lists[0] = inv->slots;
    lists[1] = inv->storage;
    lists[2] = inv->specialStorage;
    sizes[0] = static_cast<uint32_t>(limit);
    sizes[1] = 100;
    sizes[2] = 82;
    return 1;
}

// Filled by position, so the order must match the members of VnHookHostOps. Swapping two entries
// of the same signature would still compile and run the wrong step.
const VnHookHostOps kDefaultOps = {
    vn_mod_active,
    vn_save_owner_available,
    vn_extension_owner_available,
    vn_mod_is_running,
    default_stack_lists,
    vn_extension_refill_stacks,
    vn_save_refill_legacy_stacks,
    vn_save_begin_write,
    vn_save_report_refusal,
    vn_inventory_api_before_save,
    vn_extension_stage,
    vn_save_abort_write,
    vn_toast,
    vn_save_finish_write,
    vn_extension_cancel,
    vn_save_on_read,
    vn_extension_apply_load,
    vn_inventory_api_loaded,
    vn_shop_api_loaded,
    vn_economy_policy_reset,
    vn_profile_transactions_loaded,
    vn_save_new_game,
    vn_extension_new_game,
};

VnHookHostOps s_ops = kDefaultOps;

// One pass over the sorted table: with handlers for ids 2, 2 and 11, slots 0 to 2 get 0, slots 3
// to 11 get 2 and the rest get 3. It has to run after each change to the table.
void rebuild_first() {
    int at = 0;
    for (int id = 0; id <= kMaxIds; ++id) {
        while (at < s_handler_count && s_handlers[at].id < id) ++at;
        s_first[id] = at;
    }
}

bool on_stack(int id) {
    for (int i = 0; i < s_dispatch_depth; ++i)
        if (s_dispatch_ids[i] == id) return true;
    return false;
}

bool owner_available(const char* owner) {
    if (!owner) return true;
    return s_ops.save_owner_available(owner) && s_ops.extension_owner_available(owner);
}

void frame_step() {
    int16_t* lists[3] = {};
    uint32_t sizes[3] = {};
    if (!s_ops.stack_lists(lists, sizes)) return;
    s_ops.extension_refill_stacks(lists, sizes);
    // The legacy refill works on the same lists, and only while the vn_stacks mod is not running.
    if (!s_ops.mod_running("vn_stacks")) s_ops.save_refill_legacy_stacks(lists, sizes);
}

// Runs before the SAVE_READ handlers, so they see the loaded state. The block's tail is read
// first, and the steps after it follow in this order.
void save_read_step(const uint8_t* block) {
    s_ops.save_on_read(block);
    s_ops.extension_apply_load();
    s_ops.inventory_loaded();
    s_ops.shop_loaded();
    s_ops.policy_reset();
    s_ops.profile_loaded();
}

void new_game_step() {
    s_ops.save_new_game();
    s_ops.extension_new_game();
    s_ops.shop_loaded();
    s_ops.policy_reset();
}

int run_handlers(int id, void* ctx) {
    const char* what = id < VN_HOOK_COUNT ? "hook" : "event";
    const char* name = vn_hook_crash_name(id);
    int result = 0;
    // An id outside the index starts at the end of the table, so nothing runs and the result is 0.
    for (int i = id >= 0 && id <= kMaxIds ? s_first[id] : s_handler_count; i < s_handler_count; ++i) {
        // The reference stays good while the handler runs, because vn_hook_add refuses to shift
        // the table during a dispatch.
        const Handler& h = s_handlers[i];
        if (h.id != id) break;
        if (!h.active) continue;
        // A held owner (its saved data unreadable) sits out everything but a
        // new game, which is what releases it.
        if (id != VN_HOOK_NEW_GAME && !owner_available(h.owner)) continue;
        vn_mod_call_begin(h.owner, what, name);
        const int r = h.fn(ctx, h.user);
        vn_mod_call_end();
        // A handler that returns non-zero does not stop the later ones; the values merge into a
        // single 1.
        if (r != 0) result = 1;
    }
    return result;
}

}  // namespace

const char* vn_hook_crash_name(int id) {
    if (id >= 0 && id < VN_HOOK_COUNT) return kCrashNames[id];
    if (id >= VN_HOOK_COUNT) {
        const int index = id - VN_HOOK_COUNT;
        if (index < vn_event_name_count()) {
            const char* name = vn_event_name_at(index);
            if (name) return name;
        }
    }
    return "?";
}

int vn_hook_dispatch_depth() { return s_dispatch_depth; }

int vn_hook_add(int id, VnHookFn fn, void* user, int priority, const char* mod_id) {
    if (s_dispatch_depth != 0) return -1;
    if (vn_reg_callback_active()) return -1;
    if (!fn) return -1;
    int events = vn_event_name_count();
    if (events > kMaxEvents) events = kMaxEvents;
    // With 3 named events the highest accepted id is 56. The cap at 64 events keeps ids at 117 or
    // less, inside s_first.
    if (id < 0 || id > VN_HOOK_COUNT - 1 + events) return -1;
    if (s_handler_count >= VN_MAX_HANDLERS) return -1;

    // Shift every entry that sorts after the new one (greater id, or the
    // same id and a greater priority) one place up; equal keys stay ahead,
    // so handlers of one priority run in registration order.
    int at = s_handler_count;
    // Adding id 2 with priority -100 to a table holding id 2 at 0 and id 11 at 0 moves both up and
    // puts the new entry first.
    while (at > 0) {
        const Handler& prev = s_handlers[at - 1];
        if (prev.id > id || (prev.id == id && prev.priority > priority)) {
            s_handlers[at] = prev;
            --at;
        } else {
            break;
        }
    }
    // Starts active, so a handler added after vn_hooks_activate runs without its owner being
    // asked.
    s_handlers[at] = Handler{id, priority, s_handler_order++, fn, user, mod_id, 1};
    ++s_handler_count;
    rebuild_first();
    return 0;
}

void vn_hooks_activate() {
    for (int i = 0; i < s_handler_count; ++i)
        s_handlers[i].active = s_ops.owner_active(s_handlers[i].owner) ? 1 : 0;
    s_started = 1;
}

void vn_hooks_reset() {
    s_handler_count = 0;
    s_handler_order = 0;
    s_dispatch_depth = 0;
    s_started = 0;
    rebuild_first();
}

int vn_hook_dispatch_body(int id, void* ctx) {
    // The depth test also keeps the push below inside s_dispatch_ids. From the push on, each
    // return has to drop the depth again, or this id would stay refused.
    if (s_dispatch_depth >= VN_MAX_DISPATCH_DEPTH || on_stack(id)) return -1;
    s_dispatch_ids[s_dispatch_depth++] = id;

    if (id == VN_HOOK_FRAME) {
        frame_step();
    } else if (id == VN_HOOK_SAVE_WRITE && ctx) {
        // Begins before the handlers. On a negative code no handler runs and the caller gets that
        // code.
        const int begun = s_ops.save_begin_write();
        if (begun < 0) {
            s_ops.save_report_refusal(begun);
            --s_dispatch_depth;
            return begun;
        }
    } else if (id == VN_HOOK_SAVE_READ && ctx) {
        save_read_step(static_cast<const uint8_t*>(ctx));
    } else if (id == VN_HOOK_NEW_GAME) {
        new_game_step();
    }

    int result = run_handlers(id, ctx);

    if (id == VN_HOOK_SAVE_WRITE && ctx) {
        s_ops.inventory_before_save();
        // Staged after the handlers, so that what they changed can still go into the save. A
        // failure drops the write already begun.
        if (s_ops.extension_stage() < 0) {
            s_ops.save_abort_write();
            --s_dispatch_depth;
            s_ops.toast("Cannot save mod extension data; previous save kept");
            return -1;
        }
        const int finished = s_ops.save_finish_write(static_cast<uint8_t*>(ctx));
        if (finished < 0) {
            // The extension data is already staged here, so a failed finish has to cancel it.
            s_ops.extension_cancel();
            --s_dispatch_depth;
            s_ops.save_report_refusal(finished);
            return finished;
        }
    } else if (id == VN_HOOK_INV_COMMAND && ctx && result == 0 &&
               static_cast<VnHookInvCommand*>(ctx)->command == VN_INV_COMMAND_NEW_GAME_EX) {
        if (s_started && !vn_reg_callback_active()) {
            VnHookNewGame payload{VN_NEW_GAME_EX};
            // Enters the body directly, having repeated the entry's checks above. INV_COMMAND is
            // still on the stack, so this nests one level deeper, and a NEW_GAME handler cannot
            // dispatch INV_COMMAND again. Its result is dropped and the command still returns 0.
            vn_hook_dispatch_body(VN_HOOK_NEW_GAME, &payload);
        }
    }

    --s_dispatch_depth;
    return result;
}

int vn_hooks_started() { return s_started; }

const VnHookHostOps& vn_hooks_default_ops() { return kDefaultOps; }

// Copies the whole table, so the caller's need not live on. Members are not filled in from the
// defaults; a null pointer restores them all.
void vn_hooks_set_host_ops(const VnHookHostOps* ops) { s_ops = ops ? *ops : kDefaultOps; }
