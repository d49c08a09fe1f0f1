// The load admission's tail half: which card blocks the mod host lets the
// game load. A block is refused before anything is applied when its mod tail
// cannot be read, when a record's dry run cannot run, or when it links a
// companion file (this build does not read those yet).
#include <cstring>

#include "vn_host.h"
#include "vn_host_neighbours.h"
#include "vn_registry.h"
#include "vn_save.h"
#include "vn_save_state.h"

namespace {
constexpr size_t kMaxPath = 4096;
}

int vn_mod_load_admit(const char* path, const unsigned char* block) {
    // Whatever an earlier admission prepared is stale now.
    g_vn_save.prepared_valid = 0;
    if (!path || strnlen(path, kMaxPath) >= kMaxPath || !block) return -1;

    static uint8_t linear[VN_SAVE_LINEAR_SIZE];
    static VnSaveEntry entries[VN_SAVE_MAX_ENTRIES];
    VnSaveInfo info{};
    const int count = vn_save_parse_tail(block + VN_SAVE_TAIL_OFFSET, linear, entries, &info);
    // A corrupt, newer or damaged tail would cost the player the mods' data.
    if (count < 0 || info.damaged) return -1;

    const uint32_t link = vn_save_record_id("vn_host.extlink");
    for (int i = 0; i < count; ++i) {
        if (entries[i].id == link) {
            vn_mod_log(nullptr, "save: load refused: %s links a companion file, which this build cannot read", path);
            return -1;
        }
    }

    if (!vn_reg_readonly_begin()) return -1;
    const int prepared = vn_save_prepare_load(block);
    vn_reg_readonly_end();
    return prepared == 0 ? 0 : -1;
}
