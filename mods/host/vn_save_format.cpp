// The save tail as the host keeps it: the plan of a save, packing the tail
// a save writes from the registrations and the current tail image, and taking
// a tail as the one the next save starts from.
#include <cstring>

#include "vn_hook_steps.h"
#include "vn_host.h"
#include "vn_save.h"
#include "vn_save_state.h"

namespace {

constexpr uint32_t kWindowEnd = VN_SAVE_WINDOW_OFFSET + VN_SAVE_WINDOW_SIZE;  // 648
constexpr uint8_t kMagic[4] = {'V', 'N', 'M', 'C'};

// Only the start offset is tested, so 512 to 647 count as inside. These bytes are left out of the
// 744-byte linear view that holds the "VNMC" records, which is why packing handles them apart from
// the plan.
bool in_window(const VnSaveLegacyRecord& rec) { return rec.offset >= VN_SAVE_WINDOW_OFFSET && rec.offset < kWindowEnd; }

}  // namespace

// Live records go in first so that they get their room before carried ones, then come the carried
// entries no live record replaces, then the sort. Entries hold pointers, not copies, so a plan is
// good only while the records' data and the carried buffers stay in place.
void vn_save_build_plan(VnSavePlan* plan, const VnSaveRecord* enabling) {
    if (!plan) return;
    *plan = VnSavePlan{};
    // The total starts at the 20-byte header, and each record adds its size plus 12. Records of
    // 100 and 40 bytes give 20 + 112 + 52 = 184 of the 744 available.
    uint32_t bytes = VN_SAVE_HEADER_SIZE;

    // 1. The live records, whatever their size: admission judges the total.
    for (int i = 0; i < g_vn_save.reg_count; ++i) {
        const VnSaveRegistration& reg = g_vn_save.regs[i];
        // A kept record is skipped even when its owner runs: its saved bytes could not be used, so
        // its id must stay unclaimed for step 2 to put the carried entry back. The test with
        // `enabling` counts a conditional record before it emits, and still only once if it is
        // live already.
        if (reg.kept || !(vn_save_is_live(reg) || (enabling && reg.record == enabling))) continue;
        const VnSaveRecord* r = reg.record;
        plan->entries[plan->count++] = VnSaveEntry{reg.id, static_cast<uint16_t>(r->version),
                                                   static_cast<uint16_t>(r->size), static_cast<const uint8_t*>(r->data)};
        bytes += r->size + VN_SAVE_RECORD_HEADER;
    }
    plan->required_count = plan->count;
    plan->required_bytes = bytes;
    // Fixed here because step 2 appends to the same array, and carried ids are to be compared with
    // the live records only.
    const int live = plan->count;

    // 2. What the current tail carries for nobody live goes back unchanged.
    for (int c = 0; c < g_vn_save.carried_count; ++c) {
        const VnSaveEntry& e = g_vn_save.carried[c];
        bool is_live = false;
        for (int i = 0; i < live; ++i) is_live = is_live || plan->entries[i].id == e.id;
        if (is_live) continue;
        const uint32_t need = e.size + VN_SAVE_RECORD_HEADER;
        // Raised before the room check, so the required totals also cover entries that get
        // dropped. That is how vn_save_enable_record learns that something would be lost.
        plan->required_count += 1;
        plan->required_bytes += need;
        // With 700 bytes used, an entry of 32 bytes still fits (700 + 44 = 744) and one of 33 is
        // dropped. The loop goes on after a drop, as a smaller entry later may fit.
        if (plan->count == VN_SAVE_MAX_ENTRIES || bytes + need > VN_SAVE_LINEAR_SIZE) {
            plan->dropped += 1;
            continue;
        }
        plan->entries[plan->count++] = e;
        bytes += need;
    }
    plan->bytes = bytes;

    // 3. Sorted by id, stable.
    for (int i = 1; i < plan->count; ++i) {
        const VnSaveEntry e = plan->entries[i];
        int j = i;
        while (j > 0 && plan->entries[j - 1].id > e.id) {
            plan->entries[j] = plan->entries[j - 1];
            --j;
        }
        plan->entries[j] = e;
    }
}

int vn_save_pack_tail(const VnSavePlan* plan, const uint8_t* block_tail, uint8_t* out) {
    if (!plan || !out) return 0;
    // 1. The window: the current one, with what live owners wrote into the block.
    uint8_t window[VN_SAVE_WINDOW_SIZE];
    // Starting from the current image keeps the last known bytes of window records whose owner is
    // not live.
    std::memcpy(window, g_vn_save.tail + VN_SAVE_WINDOW_OFFSET, VN_SAVE_WINDOW_SIZE);
    if (block_tail) {
        for (const VnSaveLegacyRecord& rec : vn_save_legacy_records) {
            if (!in_window(rec)) continue;
            const uint32_t id = vn_save_record_id(rec.name);
            const VnSaveRegistration* reg = nullptr;
            for (int i = 0; i < g_vn_save.reg_count && !reg; ++i)
                if (g_vn_save.regs[i].id == id) reg = &g_vn_save.regs[i];
            if (!reg || reg->kept || !vn_save_is_live(*reg)) continue;
            // Legacy offsets count from the start of the tail while the array starts at tail byte
            // 512, so offset 520 would land at window[8].
            std::memcpy(window + (rec.offset - VN_SAVE_WINDOW_OFFSET), block_tail + rec.offset, rec.size);
        }
    }

    // 2-3. Pass the current tail through, or write a fresh one.
    return vn_save_write_tail(plan, g_vn_save.tail, window, g_vn_save.foreign, out);
}

void vn_save_carry_tail(const uint8_t* tail, int loading) {
    if (!tail) return;
    // 1.
    if (tail != g_vn_save.tail) std::memmove(g_vn_save.tail, tail, VN_SAVE_TAIL_SIZE);
    const uint8_t* t = g_vn_save.tail;
    // The host's own copy is parsed, not the caller's buffer, because the carried entries point
    // into `linear` or the tail and must outlive this call. The copy above therefore has to come
    // first.
    const int rc = vn_save_parse_tail(t, g_vn_save.linear, g_vn_save.carried, &g_vn_save.info);
    // Both error codes leave nothing carried. Only -2 also sets `foreign`, which makes
    // vn_save_pack_tail pass the unread tail through whole.
    g_vn_save.carried_count = rc < 0 ? 0 : rc;
    g_vn_save.foreign = rc == -2 ? 1 : 0;

    VnSaveSource source;
    if (rc == -2) {
        // 2.
        source = VN_SAVE_SOURCE_NEWER;
        vn_mod_log(nullptr,
                   "save: the mods' save data is format %u, newer than this build's %u: kept as it is, mods start "
                   "from their defaults and their progress isn't saved",
                   static_cast<unsigned>(t[4]), VN_SAVE_FORMAT);
        vn_toast("This save's mod data is from a newer build: kept, but mods start fresh");
    } else if (rc == -1) {
        // 3.
        source = VN_SAVE_SOURCE_CORRUPT;
        vn_mod_log(nullptr, "save: the mods' save data is damaged; mods start from their defaults");
    } else if (std::memcmp(t, kMagic, 4) == 0) {
        // 4.
        source = g_vn_save.info.damaged ? VN_SAVE_SOURCE_RECOVERED : VN_SAVE_SOURCE_SUPPORTED;
    } else {
        // 5.
        bool zero = true;
        for (uint32_t i = 0; i < VN_SAVE_TAIL_SIZE && zero; ++i) zero = t[i] == 0;
        // Reached only without the magic: entries found mean a legacy tail, none found in an
        // all-zero tail means empty, and none found beside some nonzero byte means opaque, which
        // vn_save_enable_record refuses to build on.
        source = rc > 0 ? VN_SAVE_SOURCE_LEGACY : zero ? VN_SAVE_SOURCE_EMPTY : VN_SAVE_SOURCE_OPAQUE;
    }
    // A commit changes only the carried source; the loaded source keeps telling what the running
    // game was loaded from.
    g_vn_save.carried_source = source;
    if (loading) g_vn_save.loaded_source = source;

    // 6.
    if (loading && g_vn_save.info.api != 0)
        vn_mod_log(nullptr, "save: mods' data written by mod API %u, save writer %u; %d record(s)",
                   static_cast<unsigned>(g_vn_save.info.api), static_cast<unsigned>(g_vn_save.info.writer),
                   g_vn_save.carried_count);
    if (g_vn_save.info.damaged)
        vn_mod_log(nullptr,
                   "save: the mods' save data was partly overwritten: %d record(s) kept, %d lost (their mods start "
                   "from defaults)",
                   g_vn_save.carried_count, g_vn_save.info.lost);
}
