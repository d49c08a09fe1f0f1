// What room M318's two source files share: the random draws, the particle
// take, the owner's and the player's points, the hit rule's counter and the
// view the draws load.
#pragma once

#include <cstdint>

#include "fieldfx/effect_packets.h"
#include "room_lib/room_attack.h"
#include "room_m318_skytower/room_m318.h"

namespace roomm318 {

// A hit leaves the owner's counter at 25.
inline constexpr int32_t kHitCounter = kRoomHitCounter25;

inline int32_t R() { return RoomAttack_Rand(); }
inline int16_t S16(int32_t v) { return static_cast<int16_t>(v); }
inline int32_t Age() { return g_FieldFxCurrentAge; }
inline int32_t Cells() { return g_FieldFxSpriteParams.parameter02; }
inline void LoadView() { FieldFx_LoadCameraView(); }
inline GteShortVector Point(int32_t x, int32_t y, int32_t z) { return GteShortVector{S16(x), S16(y), S16(z), 0}; }
inline GteRotation Turn(int32_t x, int32_t y, int32_t z, int32_t flags = 0) {
    return GteRotation{S16(x), S16(y), S16(z), S16(flags)};
}

// The task argument's two words (sub id, type id); the store itself before
// any initialize command has named one.
inline const int32_t* ActorWords(intptr_t argument, const int32_t* store) {
    return argument != 0 ? reinterpret_cast<const int32_t*>(argument) : store;
}

// The actor search into a record's x, y, z: a miss leaves them.
inline void FindInto(intptr_t argument, const int32_t* store, int16_t& x, int16_t& y, int16_t& z) {
    const int32_t* words = ActorWords(argument, store);
    GteShortVector at{x, y, z, 0};
    RoomM318_FindActorPosition(words[0], words[1], &at);
    x = at.vx;
    y = at.vy;
    z = at.vz;
}

// The positioned sounds of a create: the first tagged with the owner's
// progress, the second with 128.
inline void OwnerSounds(int32_t first, int32_t second) {
    FieldFx_PlaySoundAtOwner(first, FieldFx_GetOwnerProgress());
    FieldFx_PlaySoundAtOwner(second, 128);
}
// The table sounds of a create, when a room archive is loaded.
inline void TableSounds(int32_t first, int32_t second) {
    if (!RoomAttack_HasArchive()) return;
    RoomAttack_TableSound(first, RoomAttack_OwnerTag());
    RoomAttack_TableSound(second, 128);
}

// The embers that fall back: velocity damped by num / den on x and z, pulled
// down above the floor and bounced off it; with `damp_y` the vertical
// velocity is damped the same instead.
inline void FallStep(RoomOrbitTrailParticle& p, int32_t num, int32_t den, bool damp_y) {
    p.x = S16(p.x + p.heading[0]);
    p.y = S16(p.y + p.heading[1]);
    p.z = S16(p.z + p.heading[2]);
    p.heading[0] = S16(p.heading[0] * num / den);
    p.heading[2] = S16(p.heading[2] * num / den);
    if (damp_y) p.heading[1] = S16(p.heading[1] * num / den);
    else p.heading[1] = S16(p.y < g_RoomFloorY ? p.heading[1] + 1 : -p.heading[1] - 1);
    ++p.timer;
}

}  // namespace roomm318
