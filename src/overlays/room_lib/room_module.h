// What every room module shares with the room library. A module's effects
// follow the library's attack rules (room_attack.h): particle lists made in
// the task record and taken one by one (RoomAttack_List, RoomAttack_Take), a
// particle that reads only its own record and module globals the emitter
// writes, the hit that counts only while the task holds its owner busy with
// the counter at exactly 1 (RoomAttack_Hit, kRoomHitCounter17), and the
// owner taking the stage (RoomAttack_LaunchOwner). This header adds what the
// modules' resets and model lookups need.
#pragma once

#include <cstdint>

#include "fieldfx/builtin_effects.h"
#include "fieldfx/effect_models.h"
#include "room_lib/room_attack.h"

// Clears a colour track's cached timing words: the two header words and the
// two cached 16-bit words of every key become 0, so that the next sample lays
// the timing out again from the keys' lengths. Colours and lengths stay.
void RoomLib_ClearColorTrackTiming(FieldFxTrackStore* track);

// The loaded room archive's effect model under `key`, its texture scroll set
// back to (0, 0); null without a room archive or when the archive lacks the
// key. Modules look a model up once, when the effect is created.
FieldTexturedModel* RoomLib_ModuleModel(uint32_t key);
