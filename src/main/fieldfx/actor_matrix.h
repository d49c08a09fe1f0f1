// An actor's model matrix for the effect routines, or null when the actor
// has no model or no such joint: effects are started by actors whose model
// may not be loaded, and reading past the model's matrices would read
// another record.
#pragma once

#include <cstdint>

#include "entity/entity.h"
#include "render/render_object.h"

inline const RenderMatrix* FieldFx_ActorMatrix(const FieldActor* actor, int32_t index) {
    if (actor == nullptr) return nullptr;
    const RenderObjectEntity& model = actor->render_object;
    if (model.header == nullptr || model.matrices == nullptr) return nullptr;
    if (index < 0 || index >= int32_t(model.header->part_count)) return nullptr;
    return &model.matrices[index];
}
