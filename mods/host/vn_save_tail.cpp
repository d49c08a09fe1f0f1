// The save tail's format on its own, with no host state: record ids, CRC-32,
// the "VNMC" linear view around the window, parsing a tail (new and legacy)
// and writing one from a plan. The parser reads bytes from any card block, so
// it is kept apart where a fuzzer can reach it alone.
#include <cstring>

#include "vn_save.h"

const VnSaveLegacyRecord vn_save_legacy_records[VN_SAVE_LEGACY_RECORDS] = {
    {"vn_economy.loot", 0, 32, "VNLT"},      {"vn_economy.catalog", 64, 328, "VNCT"},
    {"vn_economy.shop", 448, 20, "VNSH"},    {"vn_qol.keys", 512, 84, "PKEY"},
    {"vn_qol.sort", 608, 40, "SORT"},
};

namespace {

constexpr uint32_t kWindowEnd = VN_SAVE_WINDOW_OFFSET + VN_SAVE_WINDOW_SIZE;  // 648
constexpr uint8_t kMagic[4] = {'V', 'N', 'M', 'C'};

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool in_window(const VnSaveLegacyRecord& rec) { return rec.offset >= VN_SAVE_WINDOW_OFFSET && rec.offset < kWindowEnd; }

bool magic_at(const uint8_t* tail, const VnSaveLegacyRecord& rec) {
    return std::memcmp(tail + rec.offset, rec.magic, 4) == 0;
}

// A record's own CRC: its 8 header bytes, then its data.
uint32_t record_crc(const uint8_t* header8, const uint8_t* data, uint32_t size) {
    return vn_save_crc32(vn_save_crc32(0, header8, 8), data, size);
}

}  // namespace

uint32_t vn_save_record_id(const char* name) {
    uint32_t h = 0x811C9DC5u;
    if (!name) return h;
    for (const char* p = name; *p; ++p) {
        h ^= static_cast<uint8_t>(*p);
        h *= 16777619u;
    }
    return h;
}

uint32_t vn_save_crc32(uint32_t crc, const uint8_t* data, size_t size) {
    crc = ~crc;
    for (size_t i = 0; data && i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void vn_save_linear_view(const uint8_t* tail, uint8_t* linear) {
    std::memcpy(linear, tail, VN_SAVE_WINDOW_OFFSET);
    std::memcpy(linear + VN_SAVE_WINDOW_OFFSET, tail + kWindowEnd, VN_SAVE_TAIL_SIZE - kWindowEnd);
}

int vn_save_parse_tail(const uint8_t* tail, uint8_t* linear, VnSaveEntry* entries, VnSaveInfo* info) {
    // Callers that only want the count or the verdict may pass no buffers.
    static uint8_t scratch_linear[VN_SAVE_LINEAR_SIZE];
    VnSaveEntry scratch_entries[VN_SAVE_MAX_ENTRIES];
    VnSaveInfo scratch_info;
    if (!linear) linear = scratch_linear;
    if (!entries) entries = scratch_entries;
    if (!info) info = &scratch_info;
    *info = VnSaveInfo{};
    if (!tail) return -1;

    int count = 0;
    // 1. Older builds wrote fixed records at fixed offsets.
    if (std::memcmp(tail, kMagic, 4) != 0) {
        for (const VnSaveLegacyRecord& rec : vn_save_legacy_records)
            if (magic_at(tail, rec))
                entries[count++] = VnSaveEntry{vn_save_record_id(rec.name), 0, static_cast<uint16_t>(rec.size),
                                               tail + rec.offset};
        return count;
    }

    // 2. The header's own verdicts.
    if (tail[4] > VN_SAVE_FORMAT || tail[5] != 0) return -2;
    if (tail[4] == 0) return -1;
    const uint32_t used = get16(tail + 6);
    if (used < VN_SAVE_HEADER_SIZE || used > VN_SAVE_LINEAR_SIZE) return -1;

    // 3. The whole CRC and the writer.
    vn_save_linear_view(tail, linear);
    const uint32_t stored_whole = get32(linear + 8);
    uint8_t zero[4] = {0, 0, 0, 0};
    uint32_t whole = vn_save_crc32(0, linear, 8);
    whole = vn_save_crc32(whole, zero, 4);
    whole = vn_save_crc32(whole, linear + 12, used - 12);
    info->api = get16(linear + 16);
    info->writer = get16(linear + 18);

    // 4. The records.
    int lost = 0;
    uint32_t pos = VN_SAVE_HEADER_SIZE;
    while (pos < used) {
        const uint32_t left = used - pos;
        const uint8_t* rec = linear + pos;
        if (left < VN_SAVE_RECORD_HEADER || get16(rec + 6) > left - VN_SAVE_RECORD_HEADER) {
            ++lost;
            break;
        }
        const uint32_t id = get32(rec);
        const uint16_t size = get16(rec + 6);
        const uint8_t* data = rec + VN_SAVE_RECORD_HEADER;
        pos += VN_SAVE_RECORD_HEADER + size;
        bool taken = false;
        for (int i = 0; i < count; ++i) taken = taken || entries[i].id == id;
        if (taken || count == VN_SAVE_MAX_ENTRIES || record_crc(rec, data, size) != get32(rec + 8)) {
            ++lost;
            continue;
        }
        entries[count++] = VnSaveEntry{id, get16(rec + 4), size, data};
    }

    // 5. Lost records under an intact whole CRC mean the writer itself was wrong.
    info->lost = lost;
    info->damaged = whole != stored_whole ? 1 : 0;
    if (!info->damaged && lost > 0) return -1;

    // 6. A window rewritten behind the host: what stands there now wins.
    if (vn_save_crc32(0, tail + VN_SAVE_WINDOW_OFFSET, VN_SAVE_WINDOW_SIZE) == get32(linear + 12)) return count;
    for (const VnSaveLegacyRecord& rec : vn_save_legacy_records) {
        if (!in_window(rec) || !magic_at(tail, rec)) continue;
        const VnSaveEntry entry{vn_save_record_id(rec.name), 0, static_cast<uint16_t>(rec.size), tail + rec.offset};
        int at = -1;
        for (int i = 0; i < count; ++i)
            if (entries[i].id == entry.id) at = i;
        if (at >= 0)
            entries[at] = entry;
        else if (count < VN_SAVE_MAX_ENTRIES)
            entries[count++] = entry;
    }
    return count;
}

int vn_save_write_tail(const VnSavePlan* plan, const uint8_t* current, const uint8_t* window, int pass_through,
                       uint8_t* out) {
    if (!plan || !current || !window || !out) return 0;
    // 2. A tail this build cannot write, or nothing to write: pass it through.
    if (pass_through || plan->count == 0) {
        std::memmove(out, current, VN_SAVE_TAIL_SIZE);
        std::memcpy(out + VN_SAVE_WINDOW_OFFSET, window, VN_SAVE_WINDOW_SIZE);
        return plan->dropped;
    }

    // 3. A fresh "VNMC" view. A plan too big for the view (built by hand)
    // loses its last records, counted with the dropped ones.
    int dropped = plan->dropped;
    uint8_t linear[VN_SAVE_LINEAR_SIZE] = {};
    std::memcpy(linear, kMagic, 4);
    linear[4] = VN_SAVE_FORMAT;
    put32(linear + 12, vn_save_crc32(0, window, VN_SAVE_WINDOW_SIZE));
    put16(linear + 16, VN_SAVE_WRITER_API);
    put16(linear + 18, VN_SAVE_WRITER_REVISION);
    uint32_t pos = VN_SAVE_HEADER_SIZE;
    for (int i = 0; i < plan->count && i < VN_SAVE_MAX_ENTRIES; ++i) {
        const VnSaveEntry& e = plan->entries[i];
        if (pos + VN_SAVE_RECORD_HEADER + e.size > VN_SAVE_LINEAR_SIZE) {
            ++dropped;
            continue;
        }
        uint8_t* rec = linear + pos;
        put32(rec, e.id);
        put16(rec + 4, e.version);
        put16(rec + 6, e.size);
        if (e.size && e.bytes) std::memcpy(rec + VN_SAVE_RECORD_HEADER, e.bytes, e.size);
        put32(rec + 8, record_crc(rec, rec + VN_SAVE_RECORD_HEADER, e.size));
        pos += VN_SAVE_RECORD_HEADER + e.size;
    }
    put16(linear + 6, pos);
    put32(linear + 8, vn_save_crc32(0, linear, pos));

    std::memcpy(out, linear, VN_SAVE_WINDOW_OFFSET);
    std::memcpy(out + VN_SAVE_WINDOW_OFFSET, window, VN_SAVE_WINDOW_SIZE);
    std::memcpy(out + kWindowEnd, linear + VN_SAVE_WINDOW_OFFSET, VN_SAVE_TAIL_SIZE - kWindowEnd);
    return dropped;
}
