// The save tail parser on arbitrary 880-byte tails (shorter inputs padded with
// zeros, longer ones cut), and a pack of records derived from the same bytes
// read back. The parser must stay inside its buffers (each one allocated to
// its exact size, so that the address sanitizer sees a byte too far), give at
// most 64 entries with no id twice, point every entry into the tail or the
// linear view, and read any tail the packer wrote as exactly what was packed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/vn_save.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Parses `tail` into `linear` (744 bytes) and `entries` (64) and checks what
// any parse must hold; returns the result.
int ParseChecked(const uint8_t* tail, uint8_t* linear, VnSaveEntry* entries, VnSaveInfo* info) {
    const int n = vn_save_parse_tail(tail, linear, entries, info);
    Require(n >= -2 && n <= VN_SAVE_MAX_ENTRIES);
    if (n < 0) return n;
    Require(info->lost >= 0);
    for (int i = 0; i < n; ++i) {
        const VnSaveEntry& e = entries[i];
        for (int j = 0; j < i; ++j) Require(entries[j].id != e.id);
        const bool in_tail = e.bytes >= tail && e.bytes + e.size <= tail + VN_SAVE_TAIL_SIZE;
        const bool in_linear = e.bytes >= linear && e.bytes + e.size <= linear + VN_SAVE_LINEAR_SIZE;
        Require(in_tail || in_linear);
        // Touch every byte, so that a pointer past its buffer is seen.
        volatile uint8_t sum = 0;
        for (uint32_t k = 0; k < e.size; ++k) sum = static_cast<uint8_t>(sum + e.bytes[k]);
        (void)sum;
    }
    // A VNMC tail read with a lost record has failed its whole CRC (with a
    // good one it would be corrupt, -1).
    if (std::memcmp(tail, "VNMC", 4) == 0) Require(!(info->lost > 0 && !info->damaged));
    return n;
}

// The same tail with its whole CRC made right (when its header lets one be
// computed), so that the fuzzer reaches the paths behind that check.
bool WithGoodWholeCrc(const uint8_t* tail, uint8_t* out) {
    std::memcpy(out, tail, VN_SAVE_TAIL_SIZE);
    if (std::memcmp(out, "VNMC", 4) != 0) return false;
    uint8_t linear[VN_SAVE_LINEAR_SIZE];
    vn_save_linear_view(out, linear);
    const uint32_t used = Get16(linear + 6);
    if (used < VN_SAVE_HEADER_SIZE || used > VN_SAVE_LINEAR_SIZE) return false;
    std::memset(linear + 8, 0, 4);
    const uint32_t crc = vn_save_crc32(0, linear, used);
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(crc >> (8 * i));
    return true;
}

// A plan of records drawn from the tail's bytes: ids, versions and sizes from
// a walk through them, data pointing into them; unique ids, sorted, within
// the linear view.
void PlanFrom(const uint8_t* tail, VnSavePlan* plan) {
    *plan = VnSavePlan{};
    plan->bytes = VN_SAVE_HEADER_SIZE;
    const int want = tail[VN_SAVE_TAIL_SIZE - 1] % (VN_SAVE_MAX_ENTRIES + 1);
    uint32_t at = 0;
    for (int i = 0; i < want; ++i) {
        uint32_t id = 0;
        for (int k = 0; k < 4; ++k) id |= static_cast<uint32_t>(tail[(at + k) % VN_SAVE_TAIL_SIZE]) << (8 * k);
        const uint16_t version = static_cast<uint16_t>(Get16(tail + (at + 4) % (VN_SAVE_TAIL_SIZE - 1)) | 1);
        const uint32_t room = VN_SAVE_LINEAR_SIZE - plan->bytes;
        if (room < VN_SAVE_RECORD_HEADER) break;
        uint32_t size = tail[(at + 6) % VN_SAVE_TAIL_SIZE] % 97;
        if (size > room - VN_SAVE_RECORD_HEADER) size = room - VN_SAVE_RECORD_HEADER;
        const uint32_t from = (at * 13) % (VN_SAVE_TAIL_SIZE - size);
        at += 7;
        bool repeat = false;
        for (int j = 0; j < plan->count; ++j) repeat = repeat || plan->entries[j].id == id;
        if (repeat) continue;
        // Sorted insertion, as the host's plans are.
        int j = plan->count++;
        while (j > 0 && plan->entries[j - 1].id > id) {
            plan->entries[j] = plan->entries[j - 1];
            --j;
        }
        plan->entries[j] = VnSaveEntry{id, version, static_cast<uint16_t>(size), tail + from};
        plan->bytes += VN_SAVE_RECORD_HEADER + size;
    }
    plan->required_count = plan->count;
    plan->required_bytes = plan->bytes;
}

void RoundTrip(const uint8_t* tail) {
    // The input is the current tail image, and its window the one written.
    const bool foreign = (tail[VN_SAVE_TAIL_SIZE - 2] & 7) == 0;

    std::unique_ptr<VnSavePlan> plan(new VnSavePlan);
    PlanFrom(tail, plan.get());
    std::unique_ptr<uint8_t[]> out(new uint8_t[VN_SAVE_TAIL_SIZE]);
    Require(vn_save_write_tail(plan.get(), tail, tail + VN_SAVE_WINDOW_OFFSET, foreign ? 1 : 0, out.get()) == 0);
    Require(std::memcmp(out.get() + VN_SAVE_WINDOW_OFFSET, tail + VN_SAVE_WINDOW_OFFSET, VN_SAVE_WINDOW_SIZE) == 0);
    if (foreign || plan->count == 0) {
        // Nothing this build can write: the current tail passes through.
        Require(std::memcmp(out.get(), tail, VN_SAVE_TAIL_SIZE) == 0);
        return;
    }
    std::unique_ptr<VnSaveEntry[]> entries(new VnSaveEntry[VN_SAVE_MAX_ENTRIES]);
    std::unique_ptr<uint8_t[]> linear_buf(new uint8_t[VN_SAVE_LINEAR_SIZE]);
    VnSaveInfo info{};
    const int n = ParseChecked(out.get(), linear_buf.get(), entries.get(), &info);
    Require(n == plan->count);
    Require(info.api == VN_SAVE_WRITER_API && info.writer == VN_SAVE_WRITER_REVISION);
    Require(info.damaged == 0 && info.lost == 0);
    for (int i = 0; i < n; ++i) {
        const VnSaveEntry& got = entries[i];
        const VnSaveEntry& want = plan->entries[i];
        Require(got.id == want.id && got.version == want.version && got.size == want.size);
        Require(got.size == 0 || std::memcmp(got.bytes, want.bytes, got.size) == 0);
    }
    uint8_t linear[VN_SAVE_LINEAR_SIZE];
    vn_save_linear_view(out.get(), linear);
    Require(Get16(linear + 6) == plan->bytes);
    for (uint32_t k = plan->bytes; k < VN_SAVE_LINEAR_SIZE; ++k) Require(linear[k] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> tail(new uint8_t[VN_SAVE_TAIL_SIZE]);
    std::memset(tail.get(), 0, VN_SAVE_TAIL_SIZE);
    std::memcpy(tail.get(), data, size < VN_SAVE_TAIL_SIZE ? size : VN_SAVE_TAIL_SIZE);

    std::unique_ptr<VnSaveEntry[]> entries(new VnSaveEntry[VN_SAVE_MAX_ENTRIES]);
    std::unique_ptr<uint8_t[]> linear(new uint8_t[VN_SAVE_LINEAR_SIZE]);
    VnSaveInfo info{};
    const int n = ParseChecked(tail.get(), linear.get(), entries.get(), &info);
    // The same bytes give the same parse.
    VnSaveInfo again{};
    Require(ParseChecked(tail.get(), linear.get(), entries.get(), &again) == n);
    Require(again.lost == info.lost && again.damaged == info.damaged);

    std::unique_ptr<uint8_t[]> fixed(new uint8_t[VN_SAVE_TAIL_SIZE]);
    if (WithGoodWholeCrc(tail.get(), fixed.get())) {
        VnSaveInfo good{};
        const int m = ParseChecked(fixed.get(), linear.get(), entries.get(), &good);
        // With the whole CRC right, a lost record makes the tail corrupt.
        if (m >= 0) Require(good.damaged == 0 && good.lost == 0);
    }

    RoundTrip(tail.get());
    return 0;
}
