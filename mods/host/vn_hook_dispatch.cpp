// The game's one entry into the mods. Kept alone in its file so that the
// game's own tests can replace it whole with a recording fake.
#include "host/vn_hooks.h"
#include "host/vn_registry.h"

int vn_hook_dispatch(int32_t id, void* payload) {
    if (!vn_hooks_started()) return 0;
    if (vn_reg_callback_active()) return -1;
    return vn_hook_dispatch_body(id, payload);
}
