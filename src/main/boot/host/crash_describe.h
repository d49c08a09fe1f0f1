// The host's own sections of a crash report (the game state with the
// settings and bindings, and the save data of the moment the current room
// started) and the room-start snapshots the second one reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/vn_host.h"

// Bytes of a save file from offset 0x100: the persistent game record (4836
// bytes, header fields filled) followed by the 2216-byte save tail.
inline constexpr uint32_t kHostSnapshotBytes = 7052;

struct HostRoomSnapshot {
    uint8_t data[kHostSnapshotBytes];
    VnModRecoverySnapshot recovery;
    int room;
    int story_day;
    int links_fixed;  // the player's battle record was pointed back at the saved records
    uint32_t vblank;
};

// Two slots: the one being written is never the published one.
extern HostRoomSnapshot host_room_snapshots[2];
// Index of the last complete snapshot, -1 before the first.
extern std::atomic<int> host_room_snapshot;
// Rooms since the last complete snapshot whose mod data was refused.
extern unsigned host_room_snapshots_skipped;

// Appends formatted text to out (*len its running length) while *len is
// below size; never writes past the buffer, and *len stops at size - 1 when
// the text is cut.
void Host_CrashAppend(char* out, size_t size, size_t* len, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// The room number of the current scene code (its characters 3 to 5 as a
// decimal number), or -1 when one of them is not a digit.
int Host_CrashRoom();

// Test seam: where the snapshot takes the mods' recovery data from (null
// restores the mod host's own).
using HostRecoveryTaker = int (*)(const uint8_t* record, uint32_t size, VnModRecoverySnapshot* snapshot);
void Host_SetRecoveryTakerForTest(HostRecoveryTaker taker);
// Test seam: no snapshot taken and nothing skipped, as at the start of a run.
void Host_ForgetRoomSnapshotsForTest();
