// The host's stack record "vn_stacks.counts": units of stacked items that
// the game's lists do not show, kept in the save tail (or the companion
// file's "vn_stacks/counts") so that they come back as separate items when
// the stacks mod is off.
#include <cstring>

#include "vn_host.h"
#include "vn_save.h"
#include "vn_save_state.h"

namespace {

// Checks the record of stacked units and turns its counts back into single items. Bytes 0 to 2
// give the number of pairs for each of the three lists, byte 3 is zero, and the (code, count)
// pairs follow in list order. vn_save_host_stack_record puts the record in the registry;
// vn_save_refill_legacy_stacks checks the live bytes and hands them to vn_save_stack_pairs_place,
// which fills empty slots and writes back what found no room.
constexpr int kLists = 3;
constexpr uint8_t kMaxCount = 98;

uint8_t s_stack_data[VN_STACK_RECORD_SIZE];

int CheckStack(void* data) { return vn_save_stack_pairs_check(static_cast<const uint8_t*>(data), 0); }

const VnSaveRecord kStackRecord = {"vn_stacks.counts", 1, s_stack_data, VN_STACK_RECORD_SIZE, CheckStack,
                                   nullptr, nullptr, nullptr};

}  // namespace

const VnSaveRecord* vn_save_host_stack_record() {
    if (VnSaveRegistration* reg = vn_save_find_registration(&kStackRecord)) return reg->record;
    if (vn_save_register_conditional(&kStackRecord) != 0) return nullptr;
    // It belongs to no mod, whoever asked first.
    if (VnSaveRegistration* reg = vn_save_find_registration(&kStackRecord)) reg->owner = nullptr;
    return &kStackRecord;
}

// A code may stand once per list but may recur in another list. Bytes after the last announced
// pair are not looked at.
int vn_save_stack_pairs_check(const uint8_t* bytes, int allow_zero) {
    if (!bytes) return -1;
    const int total = bytes[0] + bytes[1] + bytes[2];
    if (total > VN_STACK_MAX_PAIRS || bytes[3] != 0) return -1;
    const uint8_t* pair = bytes + 4;
    for (int list = 0; list < kLists; ++list) {
        const uint8_t* first = pair;
        for (int i = 0; i < bytes[list]; ++i, pair += 2) {
            const uint8_t code = pair[0];
            const uint8_t count = pair[1];
            if (code == 0 || count > kMaxCount || (count == 0 && !allow_zero)) return -1;
            for (const uint8_t* other = first; other < pair; other += 2)
                if (other[0] == code) return -1;
        }
    }
    return 0;
}

// Walks as many pairs as the first three bytes announce, with no bounds test of its own, so the
// bytes must have passed vn_save_stack_pairs_check.
void vn_save_stack_pairs_place(uint8_t* bytes, int16_t** lists, const uint32_t* sizes) {
    if (!bytes || !lists || !sizes) return;
    uint8_t rebuilt[VN_STACK_RECORD_SIZE] = {};
    uint8_t* out = rebuilt + 4;
    const uint8_t* pair = bytes + 4;
    for (int list = 0; list < kLists; ++list) {
        int16_t* slots = lists[list];
        uint32_t slot = 0;
        for (int i = 0; i < bytes[list]; ++i, pair += 2) {
            uint8_t left = pair[1];
            // The slot cursor runs on across the pairs of one list, as the slots behind it are
            // full. Pair (5, 3) over slots {0, 7, 0} places two units and keeps (5, 1).
            while (slots && left > 0 && slot < sizes[list]) {
                if (slots[slot] == 0) {
                    slots[slot] = pair[0];
                    --left;
                }
                ++slot;
            }
            if (left == 0) continue;
            out[0] = pair[0];
            out[1] = left;
            out += 2;
            ++rebuilt[list];
        }
    }
    std::memcpy(bytes, rebuilt, sizeof rebuilt);
}

void vn_save_refill_legacy_stacks(int16_t** lists, const uint32_t* sizes) {
    const VnSaveRegistration* reg = vn_save_find_registration(&kStackRecord);
    // With kept set, the carried bytes are saved instead of s_stack_data, so units placed here
    // would still stand in the save.
    if (!reg || reg->kept || !reg->emitting) return;
    if (vn_save_stack_pairs_check(s_stack_data, 0) != 0) return;
    vn_save_stack_pairs_place(s_stack_data, lists, sizes);
}
