// Fakes of the field engine's own modules around the boot and frame loop:
// pad mapping, harness, generator and timers, room and resource loaders,
// movie status, process manager, scripts, actors, collision, movement and the
// destination-map selection. Only the boot and frame-loop tests link them.
#pragma once

#include <gmock/gmock.h>

#include "asset/tim.h"
#include "draw/movie_status.h"
#include "draw/prim_generator.h"
#include "entity/entity.h"
#include "fake_support.h"
#include "field/collision.h"
#include "field/harness.h"
#include "field/map_select.h"
#include "field/movement.h"
#include "field/pad_map.h"
#include "pm/process_manager.h"
#include "render/camera.h"
#include "scene/field_resources.h"
#include "scene/field_sound.h"
#include "scene/room_load.h"
#include "script/script.h"
#include "time/game_time.h"

namespace fakes {

struct FieldMock : Installed<FieldMock> {
    MOCK_METHOD(int, Scene_LoadRoom, (uint32_t));
    MOCK_METHOD(int, Scene_StreamTexturePage, ());
    MOCK_METHOD(int, Scene_LoadEntityTexture, ());
    MOCK_METHOD(int, Scene_SetStoryDay, (int32_t));
    MOCK_METHOD(int, Scene_LoadEntityTextures, ());
    MOCK_METHOD(int, Draw_CheckDrawStatus, ());
    MOCK_METHOD(int, Seq_GetElapsed, ());
    MOCK_METHOD(void, Field_HandleStateTransition, ());
    MOCK_METHOD(void, Entity_FrameUpdate, ());
    MOCK_METHOD(int, Menu_IsEquipSlotActive, ());
    MOCK_METHOD(uint32_t, Draw_FlushPrimQueue, ());
};

}  // namespace fakes
