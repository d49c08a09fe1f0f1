// Recovery snapshots and the save-data crash description: what a save made
// at a room start would have held for the mods (the mod tail and the
// companion bytes, sealed by a checksum), the text that describes the mods'
// save data in a crash report, and reading or patching one record of a
// card block's tail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vn_host.h"

static_assert(sizeof(VnModRecoverySnapshot) == 16396);

// The size of the shell's native room snapshot the capture takes.
inline constexpr uint32_t VN_RECOVERY_NATIVE_SIZE = 7052;
inline constexpr uint32_t VN_RECOVERY_VERSION = 1;
// The inventory ledger built from the native bytes.
inline constexpr uint32_t VN_RECOVERY_LEDGER_SIZE = 2048;

// The crash tail's statuses besides a record count.
inline constexpr int VN_CRASH_TAIL_NOT_TAKEN = -3;
inline constexpr int VN_CRASH_TAIL_NEWER = -2;
inline constexpr int VN_CRASH_TAIL_UNREADABLE = -1;

// 0 or -1 (nothing usable in out).
int vn_recovery_snapshot_capture(const uint8_t* native, uint32_t n, VnModRecoverySnapshot* out);
// The checksum of a snapshot over the native bytes (n of them).
uint32_t vn_recovery_checksum(const uint8_t* native, uint32_t n, const VnModRecoverySnapshot& snapshot);
// Builds the mod tail a save would write into block: 0, -1, -2 or -3.
int vn_save_try_crash_tail(uint8_t* block);
int vn_save_crash_tail(uint8_t* block);
// Appends the description of the mods' save data at out + *used, never
// past size - 1 (nothing at all when size is 0 or *used is at or past it).
int vn_save_crash_describe(char* out, size_t size, size_t* used);
// One named record of a card block's tail: 1 found, 0 absent, -1 refused.
int vn_save_peek(const uint8_t* block, const char* name, uint32_t* version, void* out, uint32_t capacity,
                 uint32_t* size);
// Replaces one record of a "VNMC" tail in place: 0 or -1.
int vn_save_recovery_patch(uint8_t* block, const char* name, uint32_t version, const void* bytes, uint32_t size);
// The crash tail state back to "not taken", for tests.
void vn_recovery_reset_for_test();
