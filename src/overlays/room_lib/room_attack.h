// What the room attack task programs share: the particle shape, the hit
// rule, the owner's launch, the floor tests, the sounds and the sprite
// blocks their draws write.
#pragma once

#include <cstdint>

#include "fieldfx/effect_draw.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/fieldfx_types.h"
#include "fieldfx/task_runtime.h"
#include "math/geometry.h"

struct FieldActor;

// The particle shape every attack's particle data starts with.
struct RoomAttackParticle {
    int16_t x, y, z;
    int16_t w;  // spare, swing, angle or size
    int16_t vx, vy, vz;
    int16_t vw;  // vertical acceleration or spare
    int16_t state;
    uint16_t timer;
};
static_assert(sizeof(RoomAttackParticle) == 20);

// The counter values a hit leaves in the owner's attack counter: the next
// hit of the attack comes no sooner than value - 1 frames later.
enum : int32_t {
    kRoomHitCounter17 = 17,
    kRoomHitCounter25 = 25,
    kRoomHitCounter33 = 33,
    kRoomHitCounter61 = 61,
    kRoomHitCounter63 = 63,
};

// The actor of the running task's owner, or null.
FieldActor* RoomAttack_Owner();
// Whether the running process has marked its owner busy (script op 5).
bool RoomAttack_HitsEnabled();
// The owner's action byte 1 becomes 2 while hits are enabled.
void RoomAttack_LaunchOwner();
// Counts a hit when hits are enabled and the owner's counter is exactly 1:
// the player's flag 0x4000, the owner's bit 31 and counter `counter`
// (bit 30 and bits 0-23 kept). True when it counted.
bool RoomAttack_Hit(int32_t counter);
// The radius test and the hit in one: true when the hit counted.
bool RoomAttack_HitWithin(const GteShortVector& point, int32_t radius, int32_t counter);
// Whether the player is within `radius` (plus its own) of the point.
bool RoomAttack_PlayerWithin(const GteShortVector& point, int32_t radius);

// Whether (x, z) lies inside the room's current floor polygon.
bool RoomAttack_OnFloor(int32_t x, int32_t z);

// A table sound of the room archive (pan 128, volume 127): its handle, -1
// when the table lacks it; without a room archive nothing is sent and the
// result is `none`.
int32_t RoomAttack_TableSound(int32_t id, int32_t value, int32_t none = -1);
// Whether a room archive is loaded.
bool RoomAttack_HasArchive();
// A sound at the owner, tagged with the owner's progress.
int32_t RoomAttack_OwnerSound(int32_t id);
// Stops a looping sound unless the handle is -1.
void RoomAttack_StopSound(int32_t handle);
// The owner's progress tag of its sounds.
int32_t RoomAttack_OwnerTag();

// The owner's joint `joint` applied to the local offset (the origin when the
// owner has no such joint).
GteShortVector RoomAttack_Joint(int32_t joint, int32_t x, int32_t y, int32_t z);
// The look angles of the owner's joint `joint`.
GteShortVector RoomAttack_JointAngles(int32_t joint);
// The player's model position (mode 0) or field position (mode 1).
GteShortVector RoomAttack_Player(int32_t mode);
// The owner's model position.
GteShortVector RoomAttack_OwnerModel();

// The draws' sprite block (parameter00, parameter02, palette, parameter06;
// page slot; parameter0A, depth, extent x, extent y). A negative field is
// left as the previous draw left it.
void RoomAttack_SpriteBlock(int32_t p00, int32_t p02, int32_t palette, int32_t p06, int32_t slot, int32_t p0A,
                            int32_t depth, int32_t ex, int32_t ey);
// The CLUT word `column` texels along palette `palette`'s row (+ k rows);
// palette -1 is the block's current palette.
uint16_t RoomAttack_Clut(int32_t column, int32_t palette = -1, int32_t k = 0);
// quads(scale x, scale y, cell, clut, blend, intensity) with a rotation and
// a colour where given.
void RoomAttack_Quads(const GteShortVector& at, int32_t sx, int32_t sy, int32_t cell, uint16_t clut, int32_t blend,
                      int32_t intensity, const GteRotation* rotation = nullptr, const RenderColor* colour = nullptr);
// Turned by n about the view axis, and lying flat.
inline GteRotation RoomAttack_Turn(int32_t n) { return GteRotation{0, 0, int16_t(n), 0}; }
inline GteRotation RoomAttack_Flat(int32_t roll = 0) { return GteRotation{1024, 0, int16_t(roll), 1}; }

// Takes a particle from the running task's list, or null when it is full.
template <typename T>
T* RoomAttack_Take() {
    void* p = FieldFx_AcquireCallbackSlot(reinterpret_cast<FieldFxCallbackList*>(
        g_FieldFxActiveTaskSlot != nullptr ? g_FieldFxActiveTaskSlot->end : nullptr));
    return static_cast<T*>(p);
}
// Formats the running task's particle list: what the create call returns.
int32_t RoomAttack_List(int32_t stride, int32_t count, FieldFxCallbackListCallback callback);

// A random number of the generator every attack draws from (0-32767).
int32_t RoomAttack_Rand();
// r % w - w / 2, with nothing scattered for a width below 1.
int32_t RoomAttack_Centred(int32_t r, int32_t w);

inline int16_t RoomS16(int32_t v) { return static_cast<int16_t>(v); }

// A particle's place, its move by its velocity and the damping of its
// horizontal velocity by num / den (truncated toward zero).
inline GteShortVector RoomAttack_At(const RoomAttackParticle& p) { return GteShortVector{p.x, p.y, p.z, 0}; }
inline void RoomAttack_Move(RoomAttackParticle& p) {
    p.x = RoomS16(p.x + p.vx);
    p.y = RoomS16(p.y + p.vy);
    p.z = RoomS16(p.z + p.vz);
}
inline void RoomAttack_Damp(RoomAttackParticle& p, int32_t num, int32_t den) {
    p.vx = RoomS16(p.vx * num / den);
    p.vz = RoomS16(p.vz * num / den);
}
