// What the moving opcodes share: an actor's walking speed, a motion along an
// angle and the direction from an actor to a point.
#pragma once

#include <cstdint>

#include "entity/entity.h"
#include "libgte/libgte.h"
#include "script/script.h"

namespace actor_motion {

// The player's speed factor counts five times.
inline constexpr int32_t kPlayerFactorScale = 0x50000;

// Walking speed in 16.16 units a frame: the speed factor (five times for the
// player) times the actor's scale (4096 = 1.0).
inline int32_t Speed(const FieldActor* actor) {
    int32_t factor = actor->move_factor;
    if (actor == g_PlayerEntity) factor = Math_FixedMul(factor, kPlayerFactorScale);
    return Math_FixedMul(factor, static_cast<int32_t>(actor->move_speed) << 4);
}

// Motion along angle `a` (1/4096 turns) at `speed`: sine and cosine widened
// from 4.12 to 16.16, the product negated.
inline void SetMotionAlong(FieldActor* actor, int32_t a, int32_t speed) {
    actor->motion_x = -Math_FixedMul(speed, rsin(a) << 4);
    actor->motion_z = -Math_FixedMul(speed, rcos(a) << 4);
}

// Direction (0-4095) from the actor to the point (x, z), both 16.16.
inline int32_t DirectionTo(const FieldActor* actor, int32_t x, int32_t z) {
    return (5120 - ratan2(actor->pos_z - z, actor->pos_x - x)) & 4095;
}

}  // namespace actor_motion
