// Field actors and the field frame update.
#pragma once

#include <cstdint>

#include "render/render_object.h"

struct ScriptNode;
struct FieldActorState;

// Actor flags (`FieldActor::flags`) the interpreter and the script opcodes use.
enum : uint32_t {
    ACTOR_AIRBORNE = 0x02,
    ACTOR_ANIM_WRAPPED = 0x08,
    ACTOR_DEAD = 0x10,
    ACTOR_SCRIPTS_FROZEN = 0x1000,
    ACTOR_PARTIAL_ALLOCATION = 0x40000000,
};

struct FieldActor {
    FieldActorState* state;
    FieldActor* next;
    FieldActor* prev;
    uint8_t type_id;
    uint8_t sub_id;
    uint8_t mode;
    uint8_t action;
    uint16_t pad_010;
    uint16_t anim_frame_target;
    union {
        int32_t fixed;
        struct {
            uint16_t fraction;
            int16_t frame;
        } parts;
    } anim;
    int32_t anim_prev;
    int32_t anim_step;
    int32_t move_factor;
    uint16_t field_sfx_id;
    uint16_t move_speed;
    int32_t pos_x, pos_y, pos_z;
    uint8_t pad_034[4];
    int16_t rot_x, rot_y, rot_z;
    uint8_t pad_03E[2];
    int32_t base_x, base_y, base_z;
    int32_t field_4c;
    int16_t saved_rot_x, saved_rot_y, saved_rot_z;
    uint8_t pad_056[2];
    int32_t delta_x, delta_y, delta_z;
    uint8_t pad_064[4];
    int32_t motion_x, motion_y, motion_z;
    uint8_t pad_074[4];
    int32_t accel_x, accel_y, accel_z;
    uint8_t pad_084[4];
    int32_t gravity_x, gravity_y, gravity_z;
    uint8_t pad_094[4];
    uint32_t flags;
    uint8_t* script_base;
    ScriptNode* script_node_lists[3];
    uint32_t scriptLocals[56];
    FieldActor* parent;
    void (*frame_callback)(FieldActor* actor);
    void (*contact_callback)(FieldActor* actor, int32_t part, FieldActor* other, int32_t other_part);
    uint32_t pad_198;
    uint32_t* script_cursor_19c;  // event entry
    uint32_t* script_cursor_1a0;  // contact entry
    void* collision_face;
    void* collision_face_mirror;
    union {
        intptr_t allocation_active;
        RenderObjectHeader* model_header;
    } model_state;
    uint8_t* action_data;
    RenderObjectEntity render_object;
    union {
        uint8_t pad_270[8];
        void* mirror_line;
    };
    union {
        void* allocation_block;
        void* shadow_quads;
    };
    uint8_t shadow_matrix_index;
    uint8_t shadow_intensity;
};

extern uint32_t g_EntitySerialCounter;
extern int32_t g_RoomFloorY;
extern FieldActor* g_FieldActorListHead;
extern FieldActor* g_PlayerEntity;

void Entity_ResetAllPools();
void Entity_InitFreePool();
void Entity_FrameUpdate();
void Script_DrawSyncAndFlush();
// Spawns one actor from a (type, sub) descriptor right after `after` (at the
// list head for null); null when none can be spawned.
FieldActor* Scene_LoadMap(const uint8_t* descriptor, FieldActor* after, int32_t allocateFull);
// Starts action 0-47 of the actor's type.
void Entity_SetAction(FieldActor* actor, int32_t action);
