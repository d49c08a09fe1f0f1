// What the built-in effects read of the player and their owner, made safe
// for rooms where there is no player, no model or no battle action: an
// event room may start an effect with no player loaded, a field script
// starts one with no weapon action, and a small model has fewer joints than
// the weapon joint the battle effects anchor to.
#pragma once

#include <cstdint>

#include "entity/entity.h"
#include "math/geometry.h"
#include "render/render_object.h"

// The joint the weapon effects anchor to.
inline constexpr int32_t kFieldFxWeaponJoint = 19;

// The player's current action id for the seven-row action tables: the low
// byte of the weapon action's code clamped to 1-7; 1 without a player, a
// state record or an action.
int32_t FieldFx_PlayerActionId();

// Joint `index` of `actor`'s model; joint 0 when the model has fewer parts;
// an identity joint at the origin when there is no actor or model.
const RenderMatrix* FieldFx_JointOrFirst(const FieldActor* actor, int32_t index);

// The joint's rotation and translation as a geometry matrix.
inline const GteMatrix* FieldFx_JointMatrix(const RenderMatrix* joint) {
    return reinterpret_cast<const GteMatrix*>(joint);
}

// The translation of `actor`'s joint `index` (as FieldFx_JointOrFirst picks
// it) cut to 16 bits.
GteShortVector FieldFx_JointPoint(const FieldActor* actor, int32_t index);

// The target point (target_x, target_y, target_z) of `actor`'s model; the
// origin without an actor.
GteShortVector FieldFx_ActorTarget(const FieldActor* actor);

// The actor of the running task's owner (g_FieldFxOwner), or null.
FieldActor* FieldFx_TaskOwnerActor();
