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

// The mirror class's operations (g_RoomFxMirrorHandlers in slot order: init,
// initialize, send, start, execute, stop, unload).
void RoomEffect_MirrorNoOp0();
// No target, line 0, neither bound nor drawn.
void RoomEffect_MirrorReset(PmSlotHeader* slot);
// Op 0 the target (type a, sub id b; not a query), 1 and 2 the line's ends,
// 3 drawing on or off; any other op -6.
int32_t RoomEffect_MirrorSelect(PmSlotHeader* slot, int32_t query, int32_t op, intptr_t a, intptr_t b, intptr_t c);
// The draw pass: binds the reflection once, then places and draws it while on.
int32_t RoomEffect_MirrorTick(PmSlotHeader* slot);
int32_t RoomEffect_MirrorNoOp4(PmSlotHeader* slot);
// Stop requested (state 4).
int32_t RoomEffect_MirrorKill(PmSlotHeader* slot);
void RoomEffect_MirrorNoOp6();

void RoomEffect_StoreMirrorLine(FieldActor* actor, const RoomMirrorLine& line);
RoomMirrorLine RoomEffect_MirrorLine(const FieldActor* actor);
RoomMirrorPlacement RoomEffect_MirrorPlace(int32_t x, int32_t z, int32_t rx, int32_t ry, int32_t rz,
                                          const RoomMirrorLine& line);
// Places, turns and poses the reflection at the image of its reflection
// owner across its mirror line.
void RoomEffect_ModelUpdate(FieldActor* reflection);
// Links the faces of the projected reflection whose winding is reversed.
void RoomEffect_ModelDraw(RenderObjectEntity* obj);
