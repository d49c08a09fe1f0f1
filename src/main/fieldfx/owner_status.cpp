// The owner status every effect gates on: whether its owner actor is an
// active battle actor, a special owner, or none.
#include "entity/entity.h"
#include "fieldfx/object_script.h"

namespace {
// Classes whose owner counts as special whatever its state.
constexpr uint8_t kSpecialClassA = 7;
constexpr uint8_t kSpecialClassB = 14;
}  // namespace

int32_t FieldFx_GetStatus(const FieldFxObjectPrefix* prefix) {
    if (prefix == nullptr) return 0;
    const FieldActor* actor = prefix->actor;
    int32_t status;
    if (actor == nullptr) {
        status = 0;
    } else if (actor->state == nullptr) {
        status = 1;
    } else {
        status = actor->state->control10 > 0 ? 3 : 2;
    }
    if (prefix->asset_type == kSpecialClassA || prefix->asset_type == kSpecialClassB) status = 4;
    if (actor != nullptr && actor == g_PlayerEntity) status = 5;
    return status;
}
