/*
 * Gives effect code actor, joint and action values with fallbacks for absent data, so callers need
 * few null checks of their own. Joint lookups share one fallback chain; only the task owner lookup
 * can return null.
 */
#include "fieldfx/builtin_support.h"

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "fieldfx/actor_matrix.h"
#include "fieldfx/task_runtime.h"

namespace {

// 4096 is 1.0 in this fixed-point format, so this joint has no rotation, scaling or offset.
constexpr RenderMatrix kIdentityJoint = {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {0, 0, 0}};

}  // namespace

int32_t FieldFx_PlayerActionId() {
    const FieldActor* player = g_PlayerEntity;
    if (player == nullptr || player->state == nullptr) return 1;
    const BattleAction* action = AsCombatant(player->state)->action;
    if (action == nullptr) return 1;
    const int32_t code = static_cast<uint8_t>(action->actionCode);
    // Clamps to 1-7: code 0 gives 1 and code 200 gives 7.
    return code < 1 ? 1 : code > 7 ? 7 : code;
}

const RenderMatrix* FieldFx_JointOrFirst(const FieldActor* actor, int32_t index) {
    // An index without a joint falls back to joint 0, then to the static identity, so the result
    // is never null.
    if (const RenderMatrix* joint = FieldFx_ActorMatrix(actor, index)) return joint;
    if (const RenderMatrix* first = FieldFx_ActorMatrix(actor, 0)) return first;
    return &kIdentityJoint;
}

GteShortVector FieldFx_JointPoint(const FieldActor* actor, int32_t index) {
    const RenderMatrix* joint = FieldFx_JointOrFirst(actor, index);
    GteShortVector out{};
    out.vx = static_cast<int16_t>(joint->translation[0]);
    out.vy = static_cast<int16_t>(joint->translation[1]);
    out.vz = static_cast<int16_t>(joint->translation[2]);
    return out;
}

GteShortVector FieldFx_ActorTarget(const FieldActor* actor) {
    GteShortVector out{};
    if (actor == nullptr) return out;
    out.vx = actor->render_object.target_x;
    out.vy = actor->render_object.target_y;
    out.vz = actor->render_object.target_z;
    return out;
}

FieldActor* FieldFx_TaskOwnerActor() { return g_FieldFxOwner != nullptr ? g_FieldFxOwner->actor : nullptr; }
