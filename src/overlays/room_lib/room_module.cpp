/*
 * Puts shared effect data back to its starting state: a colour track's stored timing, and a room
 * model's texture scroll on lookup.
 */
#include "room_lib/room_module.h"

#include "room_lib/room_fx.h"

void RoomLib_ClearColorTrackTiming(FieldFxTrackStore* track) {
    track->header = RenderColorTrack{0, 0};
    for (RenderColorKey& key : track->keys) key.length = key.start = 0;
}

FieldTexturedModel* RoomLib_ModuleModel(uint32_t key) {
    FieldTexturedModel* model = RoomFx_RoomModel(key);
    if (model != nullptr) FieldFx_ModelScrollUv(model, 0, 0);
    return model;
}
