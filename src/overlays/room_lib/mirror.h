// The mirror class's slot, the line it keeps on the reflection actor, and
// the placement and reversed draw of the reflection.
#pragma once

#include <cstdint>

#include "entity/entity.h"
#include "pm/process_manager.h"
#include "render/render_object.h"

// The class's state in its primary slot.
struct RoomFxMirror {
    PmSlotHeader header;  // owner: the reflection actor
    FieldActor* target;   // the reflected actor (op 0)
    int16_t lineX0, lineZ0;
    int16_t lineX1, lineZ1;
    uint8_t bound;   // the reflection actor has been set up
    uint8_t active;  // draw the reflection (op 3)
    uint8_t pad[6];
};

// The mirror line as the reflection actor carries it (floor plane x, z).
struct RoomMirrorLine {
    uint16_t x0, z0, x1, z1;
};

// Where the reflection of a point (x, z) with model angles (rx, ry, rz)
// stands across `line`, and the reflection's model angles.
struct RoomMirrorPlacement {
    int32_t x, z;
    int32_t angles[3];
};

// diag(-4096, 4096, 4096): the mirror in x.
extern const RenderMatrix g_RoomFxMirrorAxes;

void RoomEffect_StoreMirrorLine(FieldActor* actor, const RoomMirrorLine& line);
RoomMirrorLine RoomEffect_MirrorLine(const FieldActor* actor);
RoomMirrorPlacement RoomEffect_MirrorPlace(int32_t x, int32_t z, int32_t rx, int32_t ry, int32_t rz,
                                          const RoomMirrorLine& line);
// Places, turns and poses the reflection at the image of its reflection
// owner across its mirror line.
void RoomEffect_ModelUpdate(FieldActor* reflection);
// Links the faces of the projected reflection whose winding is reversed.
void RoomEffect_ModelDraw(RenderObjectEntity* obj);
