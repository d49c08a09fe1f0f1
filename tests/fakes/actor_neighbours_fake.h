// Fakes of the services around the field actors' frame update: floor
// collision, pad-driven movement rules, animation sound cues,
// the process manager (whole: no process runs) and the field resources'
// stepped loaders (whole). The `field` group fakes the actor code itself, so a
// binary links one or the other.
#pragma once

#include <gmock/gmock.h>

#include "entity/contacts.h"
#include "entity/entity.h"
#include "fake_support.h"
#include "field/collision.h"
#include "field/pad_map.h"
#include "pm/process_manager.h"
#include "scene/field_resources.h"
#include "scene/field_sound.h"

namespace fakes {

struct ActorNeighboursMock : Installed<ActorNeighboursMock> {
    MOCK_METHOD(void, Entity_ApplyCollisionResponse, (FieldActor*));
    MOCK_METHOD(void, Entity_UpdateAndRender, (FieldActor*));
    MOCK_METHOD(void, Scene_CheckFlagBits, (void*, SceneFlagRecord* const*, int32_t*));
    MOCK_METHOD(int32_t, Orka_LoadVoiceBank, (FieldActor*));
    MOCK_METHOD(int32_t, Scene_FreeEntityTable, (void*));
};

}  // namespace fakes
