// The routines effects use to talk to the actor that started them, and the
// room's sounds placed in the world for them.
//
// An owner may have no actor, an actor no model or no state record: each
// routine then does nothing (or reports nothing) instead of reading through
// a null record.
#include <cstdint>

#include "asset/resident.h"
#include "entity/entity.h"
#include "fieldfx/actor_matrix.h"
#include "fieldfx/effect_geometry.h"
#include "fieldfx/object_script.h"
#include "fieldfx/task_runtime.h"

namespace {

// Classes whose owner plays its sounds whatever its state.
constexpr uint8_t kSpecialClassA = 7;
constexpr uint8_t kSpecialClassB = 14;
constexpr int32_t kActiveOwner = 3;

constexpr int32_t kProgressLimit = 64;
constexpr int32_t kNoProgress = 128;

constexpr uint8_t kBusyWhileMoving = 4;
constexpr uint8_t kBusyOnSignalA = 2;
constexpr uint8_t kBusyOnSignalB = 1;
constexpr uint32_t kSignalA = 0x80000;
constexpr uint32_t kSignalB = 0x40000;

constexpr uint8_t kActionAcknowledged = 2;
constexpr int32_t kPlayerWasHit = 0x4000;
constexpr uint32_t kOwnerHit = 0x80000000u;

// The state record of a sound's owner, or null when the sound is skipped:
// the player's own effects and inactive owners stay silent (for the special
// classes only the player's).
const FieldActorState* SoundOwnerState(const FieldFxObjectPrefix* prefix) {
    if (prefix == nullptr) return nullptr;
    const FieldActor* actor = prefix->actor;
    if (actor == nullptr || actor == g_PlayerEntity || actor->state == nullptr) return nullptr;
    const bool special = prefix->asset_type == kSpecialClassA || prefix->asset_type == kSpecialClassB;
    if (!special && FieldFx_GetStatus(prefix) != kActiveOwner) return nullptr;
    return actor->state;
}

int32_t PlayAt(const FieldFxObjectPrefix* prefix, int32_t message, int32_t x, int32_t y, int32_t z) {
    const FieldActorState* state = SoundOwnerState(prefix);
    if (state == nullptr) return 0;
    return Asset_Find08w(message, state->progress, x, y, z);
}

}  // namespace

void FieldFx_GetActorPosition(const FieldActor* actor, int32_t mode, GteShortVector* out) {
    if (actor == nullptr) return;
    if (mode == 0) {
        const RenderMatrix* first = FieldFx_ActorMatrix(actor, 0);
        if (first == nullptr) return;
        out->vx = static_cast<int16_t>(first->translation[0]);
        out->vy = static_cast<int16_t>(first->translation[1]);
        out->vz = static_cast<int16_t>(first->translation[2]);
    } else if (mode == 1) {
        out->vx = static_cast<int16_t>(actor->pos_x >> 16);
        out->vy = static_cast<int16_t>(actor->pos_y >> 16);
        out->vz = static_cast<int16_t>(actor->pos_z >> 16);
    }
}

int32_t FieldFx_GetOwnerProgress() {
    const FieldFxObjectPrefix* owner = g_FieldFxOwner;
    const FieldActor* actor = owner != nullptr ? owner->actor : nullptr;
    if (actor == nullptr || actor->state == nullptr) return kNoProgress;
    const int32_t progress = actor->state->progress;
    return progress <= kProgressLimit ? progress : kNoProgress;
}

int32_t FieldFx_IsOwnerBusy(FieldFxTaskOwner* owner) {
    if (owner == nullptr) return 0;
    FieldActor* actor = owner->prefix.actor;
    if (actor == nullptr) return 0;
    const uint8_t flags = owner->tasks.flags;
    if (flags & kBusyWhileMoving) return actor->mode < 2 ? 1 : 0;
    if ((flags & kBusyOnSignalA) && (actor->flags & kSignalA)) {
        actor->flags &= ~kSignalA;
        return 1;
    }
    if ((flags & kBusyOnSignalB) && (actor->flags & kSignalB)) {
        actor->flags &= ~kSignalB;
        return 1;
    }
    if (actor->state == nullptr) return 0;
    return (actor->state->core_flags & kFieldActorHurtBits) != 0 ? 1 : 0;
}

void FieldFx_LoopLinkedAnimation(FieldFxAnimLoopController* controller) {
    if (controller == nullptr || controller->actor == nullptr) return;
    FieldActor* actor = controller->actor;
    if (controller->repeats == 0 || (actor->anim_prev >> 16) < int32_t(actor->action)) return;
    actor->anim.fixed = controller->restartFrame;
    if (controller->repeats != -1) --controller->repeats;
}

int32_t FieldFx_TriggerActorHit(const FieldFxObjectPrefix* prefix) {
    if (FieldFx_GetStatus(prefix) != kActiveOwner) return 1;
    FieldActorState* owner = prefix->actor->state;
    if (owner->action_state == nullptr || *owner->action_state != kActionAcknowledged) return 0;
    if (g_PlayerEntity != nullptr && g_PlayerEntity->state != nullptr) g_PlayerEntity->state->flags |= kPlayerWasHit;
    // The battle's contact step reads the owner's hit in its core flags, where
    // the actors' own contacts mark it too.
    owner->core_flags |= kOwnerHit;
    return 1;
}

int32_t FieldFx_PlaySoundAtOwner(int32_t id, int32_t tag) {
    const FieldFxObjectPrefix* owner = g_FieldFxOwner;
    const RenderMatrix* first = FieldFx_ActorMatrix(owner != nullptr ? owner->actor : nullptr, 0);
    if (first == nullptr) return -1;
    return Asset_Find08w(id, tag, first->translation[0], first->translation[1], first->translation[2]);
}

int32_t FieldFx_PlaySoundAtMatrixPosition(const FieldFxObjectPrefix* prefix, int32_t message, const GteMatrix* matrix) {
    return PlayAt(prefix, message, matrix->t[0], matrix->t[1], matrix->t[2]);
}

int32_t FieldFx_PlaySoundAtVectorPosition(const FieldFxObjectPrefix* prefix, int32_t message, const GteVector* vector) {
    return PlayAt(prefix, message, vector->vx, vector->vy, vector->vz);
}

int32_t FieldFx_FindAssetAtShortPosition(const FieldFxObjectPrefix* prefix, int32_t message,
                                         const GteShortVector* point) {
    return PlayAt(prefix, message, point->vx, point->vy, point->vz);
}
