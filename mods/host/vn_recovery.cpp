// Recovery snapshots and the mods' save data in crash reports.
#include "vn_recovery.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vn_extension.h"
#include "vn_host_neighbours.h"
#include "vn_inventory_api.h"
#include "vn_registry.h"
#include "vn_save.h"
#include "vn_save_state.h"

namespace {

// Builds the mod tail a save would write, keeps a parsed copy of it for the crash text, and seals
// tail and companion bytes into a recovery snapshot. A capture first makes the ledger, then the
// companion and its link, then the tail, and patches the link into that tail before computing the
// checksum. The describing function only reads the copy in s_crash, so a tail must have been built
// or captured beforehand for it to report records. Several functions work in static buffers and so
// must not run concurrently or re-enter themselves.
constexpr char kLinkName[] = "vn_host.extlink";
constexpr char kContentKey[] = "vn_host/content";

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Writes the low byte first whatever the host's byte order, matching Get16; the checksums depend
// on this layout.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The tail the last crash-time build made, and what it holds.
struct CrashTail {
    uint8_t tail[VN_SAVE_TAIL_SIZE];
    uint8_t linear[VN_SAVE_LINEAR_SIZE];
    VnSaveEntry entries[VN_SAVE_MAX_ENTRIES];
    // Either a record count of 0 or more, or one of the negative crash tail codes, so test the
    // sign before using it as a count.
    int status = VN_CRASH_TAIL_NOT_TAKEN;
    int dropped = 0;
    VnSaveInfo info{};
};
CrashTail s_crash;

// Appends at *used, cut to what is left before size - 1.
void Append(char* out, size_t size, size_t* used, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
void Append(char* out, size_t size, size_t* used, const char* fmt, ...) {
    // The size test must come before size - 1, which would wrap for 0.
    if (!out || size == 0 || *used >= size - 1) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(out + *used, size - *used, fmt, ap);
    va_end(ap);
    if (n < 0) {
        out[*used] = '\0';
        return;
    }
    // vsnprintf returns the length it wanted, not what it wrote. With size 100 and *used 90 the
    // room is 9, so a 20-character text moves *used to 99, exactly onto the terminator.
    const size_t room = size - 1 - *used;
    *used += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
}

// Ids cannot be turned back into names, so each legacy name's id is computed again and compared.
const char* LegacyName(uint32_t id) {
    for (const VnSaveLegacyRecord& rec : vn_save_legacy_records)
        if (vn_save_record_id(rec.name) == id) return rec.name;
    return nullptr;
}

}  // namespace

int vn_save_try_crash_tail(uint8_t* block) {
    if (!block) return -1;
    // A save under way may have the shared save state half changed, so no tail is built from it.
    // Clearing dropped keeps the crash text from blaming a lack of space.
    if (g_vn_save.write_in_progress || g_vn_save.depth > 0) {
        s_crash.status = VN_CRASH_TAIL_NOT_TAKEN;
        s_crash.dropped = 0;
        return -3;
    }
    VnSavePlan plan{};
    // For a foreign tail the plan stays empty and is packed as such, with no size check.
    if (!g_vn_save.foreign) {
        vn_save_build_plan(&plan, nullptr);
        if (plan.required_bytes > VN_SAVE_LINEAR_SIZE || plan.required_count > VN_SAVE_MAX_ENTRIES) {
            s_crash.status = VN_CRASH_TAIL_NOT_TAKEN;
            s_crash.dropped = 1;
            return -2;
        }
    }
    // Packing into a local buffer keeps block untouched when the pack is refused.
    uint8_t out[VN_SAVE_TAIL_SIZE];
    // The current window stays: no block of this moment holds newer bytes.
    if (vn_save_pack_tail(&plan, nullptr, out) > 0) {
        s_crash.status = VN_CRASH_TAIL_NOT_TAKEN;
        s_crash.dropped = 1;
        return -2;
    }
    std::memcpy(block + VN_SAVE_TAIL_OFFSET, out, VN_SAVE_TAIL_SIZE);
    std::memcpy(s_crash.tail, out, VN_SAVE_TAIL_SIZE);
    s_crash.dropped = 0;
    // Parsing the packed bytes again makes the crash text describe what was written rather than
    // what was planned. A negative parse result is kept in status, while the call still returns 0.
    s_crash.status = vn_save_parse_tail(s_crash.tail, s_crash.linear, s_crash.entries, &s_crash.info);
    return 0;
}

int vn_save_crash_tail(uint8_t* block) { return vn_save_try_crash_tail(block); }

void vn_recovery_reset_for_test() { s_crash = CrashTail{}; }

int vn_save_crash_describe(char* out, size_t size, size_t* used) {
    if (!out || !used || size == 0 || *used >= size) return 0;
    out[*used] = '\0';
    const CrashTail& c = s_crash;
    // The two specific codes are tested before the general negative case, which would otherwise
    // swallow them.
    if (c.status == VN_CRASH_TAIL_NOT_TAKEN) {
        Append(out, size, used, "Not taken: save admission refused%s; no partial mod tail was published.\r\n",
               c.dropped ? " (mod data does not fit)" : "");
        return 0;
    }
    if (c.status == VN_CRASH_TAIL_NEWER) {
        Append(out, size, used, "format %u from a newer build, kept as it is (mods run from their defaults).\r\n",
               static_cast<unsigned>(c.tail[4]));
        return 0;
    }
    if (c.status < 0) {
        Append(out, size, used, "Not taken.\r\n");
        return 0;
    }
    if (c.status == 0 && std::memcmp(c.tail, "VNMC", 4) != 0) {
        Append(out, size, used, "No mod records; original save tail preserved.\r\n");
        return 0;
    }
    // Records can also be parsed from a tail without this mark; the length field is then not read
    // and 0 is printed.
    const unsigned length = std::memcmp(c.tail, "VNMC", 4) == 0 ? Get16(c.linear + 6) : 0;
    Append(out, size, used, "%d record(s), %u of %u bytes, writer mod API %u / save writer %u%s\r\n", c.status,
           length, VN_SAVE_LINEAR_SIZE, static_cast<unsigned>(c.info.api), static_cast<unsigned>(c.info.writer),
           c.dropped ? "; some carried records didn't fit" : "");
    const VnSaveInfo& loaded = g_vn_save.info;
    if (loaded.api != 0 || loaded.damaged)
        Append(out, size, used, "  loaded save: written by mod API %u / save writer %u%s\r\n",
               static_cast<unsigned>(loaded.api), static_cast<unsigned>(loaded.writer),
               loaded.damaged ? ", partly overwritten" : "");
    for (int i = 0; i < c.status; ++i) {
        const VnSaveEntry& e = c.entries[i];
        const VnSaveRegistration* reg = nullptr;
        for (int r = 0; r < g_vn_save.reg_count && !reg; ++r)
            if (g_vn_save.regs[r].id == e.id) reg = &g_vn_save.regs[r];
        const char* name = "(unknown)";
        const char* owner = nullptr;
        const char* origin = "carried from the loaded save";
        if (reg) {
            name = reg->record->name;
            owner = reg->owner;
            // The order decides the label: a kept record is reported as kept even if its mod is
            // active, and "released" is considered only for an inactive mod.
            origin = reg->kept                   ? "kept: newer than this build"
                     : vn_mod_active(reg->owner) ? "live"
                     : reg->released             ? "released: mod off"
                                                 : "carried: mod off";
        } else if (const char* legacy = LegacyName(e.id)) {
            name = legacy;
            origin = "carried: mod not in this build";
        }
        Append(out, size, used, "  %08X %s%s%s%s v%u, %u bytes, %s\r\n", static_cast<unsigned>(e.id), name,
               owner ? " (" : "", owner ? owner : "", owner ? ")" : "", static_cast<unsigned>(e.version),
               static_cast<unsigned>(e.size), origin);
    }
    return 0;
}

int vn_save_peek(const uint8_t* block, const char* name, uint32_t* version, void* out, uint32_t capacity,
                 uint32_t* size) {
    if (!block || !name || !out) return -1;
    static uint8_t linear[VN_SAVE_LINEAR_SIZE];
    static VnSaveEntry entries[VN_SAVE_MAX_ENTRIES];
    VnSaveInfo info{};
    const int n = vn_save_parse_tail(block + VN_SAVE_TAIL_OFFSET, linear, entries, &info);
    if (n < 0 || info.damaged) return -1;
    const uint32_t id = vn_save_record_id(name);
    for (int i = 0; i < n; ++i) {
        if (entries[i].id != id) continue;
        // A buffer that is too small is refused outright, with nothing copied and version and size
        // left unset.
        if (entries[i].size > capacity) return -1;
        std::memcpy(out, entries[i].bytes, entries[i].size);
        if (version) *version = entries[i].version;
        if (size) *size = entries[i].size;
        return 1;
    }
    return 0;
}

int vn_save_recovery_patch(uint8_t* block, const char* name, uint32_t version, const void* bytes, uint32_t size) {
    if (!block || !name || !bytes) return -1;
    uint8_t* tail = block + VN_SAVE_TAIL_OFFSET;
    static uint8_t linear[VN_SAVE_LINEAR_SIZE];
    static VnSaveEntry entries[VN_SAVE_MAX_ENTRIES];
    VnSaveInfo info{};
    const int n = vn_save_parse_tail(tail, linear, entries, &info);
    if (n < 0 || info.damaged || std::memcmp(tail, "VNMC", 4) != 0 || tail[4] != VN_SAVE_FORMAT || tail[5] != 0)
        return -1;
    const uint32_t id = vn_save_record_id(name);
    for (int i = 0; i < n; ++i) {
        const VnSaveEntry& e = entries[i];
        if (e.id != id) continue;
        // Records standing in the window are not in the linear view.
        if (e.bytes < linear + VN_SAVE_RECORD_HEADER || e.bytes >= linear + VN_SAVE_LINEAR_SIZE) return -1;
        // Equal size and version mean the new bytes fit exactly over the old ones, so no other
        // record moves and the header's length stays right.
        if (e.version != version || e.size != size) return -1;
        uint8_t* data = linear + (e.bytes - linear);
        uint8_t* rec = data - VN_SAVE_RECORD_HEADER;
        std::memcpy(data, bytes, size);
        // The record's checksum covers its first 8 header bytes and then the data, skipping the
        // field at offset 8 that holds it.
        Put32(rec + 8, vn_save_crc32(vn_save_crc32(0, rec, 8), data, size));
        const uint32_t length = Get16(linear + 6);
        // The tail's checksum is taken with its own field at zero, and after the record's checksum
        // is stored, because it covers that too.
        Put32(linear + 8, 0);
        Put32(linear + 8, vn_save_crc32(0, linear, length));
        // The linear view leaves out the window, so it goes back in two pieces around it and the
        // window's bytes stay as they were.
        std::memcpy(tail, linear, VN_SAVE_WINDOW_OFFSET);
        std::memcpy(tail + VN_SAVE_WINDOW_OFFSET + VN_SAVE_WINDOW_SIZE, linear + VN_SAVE_WINDOW_OFFSET,
                    VN_SAVE_LINEAR_SIZE - VN_SAVE_WINDOW_OFFSET);
        return 0;
    }
    return -1;
}

uint32_t vn_recovery_checksum(const uint8_t* native, uint32_t n, const VnModRecoverySnapshot& snapshot) {
    uint8_t header[20];
    std::memcpy(header, "VNCR", 4);
    Put32(header + 4, VN_RECOVERY_VERSION);
    // The header holds the fixed native size, not n. The capture insists that the two are equal;
    // another caller passing a different n gets a checksum whose header disagrees with the bytes
    // covered.
    Put32(header + 8, VN_RECOVERY_NATIVE_SIZE);
    Put32(header + 12, VN_SAVE_TAIL_SIZE);
    Put32(header + 16, snapshot.companion_size);
    uint32_t crc = vn_save_crc32(0, header, sizeof header);
    crc = vn_save_crc32(crc, native, n);
    // Only the tail of the card is sealed; changes elsewhere in the card block do not alter the
    // checksum.
    crc = vn_save_crc32(crc, snapshot.card + VN_SAVE_TAIL_OFFSET, VN_SAVE_TAIL_SIZE);
    return vn_save_crc32(crc, snapshot.companion, snapshot.companion_size);
}

int vn_recovery_snapshot_capture(const uint8_t* native, uint32_t n, VnModRecoverySnapshot* out) {
    // 1.
    if (n != VN_RECOVERY_NATIVE_SIZE || !out || !native || vn_reg_access() != VN_REG_OK ||
        vn_save_check_write() != VN_SAVE_WRITE_OK)
        return -1;
    // 2.
    static uint8_t ledger[VN_RECOVERY_LEDGER_SIZE];
    // Done before out is cleared, so a refusal up to this point leaves the caller's snapshot as it
    // was. Later failures leave it partly filled.
    if (vn_inventory_snapshot_ledger(ledger, sizeof ledger, native, n) != 0) return -1;
    // 3.
    std::memset(out, 0, sizeof *out);
    uint8_t link[VN_EXT_LINK_SIZE] = {};
    uint32_t companion = 0;
    if (vn_extension_snapshot(out->companion, sizeof out->companion, &companion, link, kContentKey, ledger,
                              sizeof ledger) != 0)
        return -1;
    // 4.
    if (vn_save_try_crash_tail(out->card) < 0) return -1;
    // 5.
    if (companion) {
        // Patching replaces but does not add: the tail just built must already hold a version 1
        // link record of this exact size, or the capture fails.
        if (vn_save_recovery_patch(out->card, kLinkName, 1, link, VN_EXT_LINK_SIZE) != 0) return -1;
    } else {
        uint8_t found[VN_EXT_LINK_SIZE];
        // Without companion bytes the tail must hold no link, which would refer to data the
        // snapshot lacks. A found record (1) and a refused read (-1) both fail the capture.
        if (vn_save_peek(out->card, kLinkName, nullptr, found, sizeof found, nullptr) != 0) return -1;
    }
    // What a crash report describes is the tail as patched.
    std::memcpy(s_crash.tail, out->card + VN_SAVE_TAIL_OFFSET, VN_SAVE_TAIL_SIZE);
    s_crash.status = vn_save_parse_tail(s_crash.tail, s_crash.linear, s_crash.entries, &s_crash.info);
    // 6.
    out->version = VN_RECOVERY_VERSION;
    // Must be set before the checksum call, which takes both the header value and the number of
    // companion bytes from it.
    out->companion_size = companion;
    out->checksum = vn_recovery_checksum(native, n, *out);
    return 0;
}
