// Field actors and the field frame update.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/render_object.h"

struct ScriptNode;

// Actor flags (`FieldActor::flags`).
enum : uint32_t {
    ACTOR_SCRIPT_FLAG_1 = 0x01,
    ACTOR_AIRBORNE = 0x02,
    ACTOR_ANIM_WRAPPED = 0x08,
    ACTOR_DEAD = 0x10,
    ACTOR_NO_CONTACTS = 0x20,
    ACTOR_NO_MODEL = 0x40,       // not transformed and drawn as a model
    ACTOR_NO_FLOOR = 0x80,
    ACTOR_ANIM_HALTED = 0x100,
    ACTOR_ANIM_TARGET = 0x200,   // animation stops at `anim_frame_target`
    ACTOR_NO_SHADOW = 0x400,
    ACTOR_MODEL_FLAG_A = 0x800,
    ACTOR_SCRIPTS_FROZEN = 0x1000,
    ACTOR_FOLLOWS_BOUND = 0x2000,  // with 0x40: position from the model's bound point
    ACTOR_SCRIPT_FLAG_4000 = 0x4000,
    ACTOR_MODEL_FLAG_B = 0x8000,
    ACTOR_KEEP_MATRIX = 0x10000,  // model matrix not rebuilt by the frame update
    ACTOR_ROAMING = 0x20000,
    ACTOR_ROLLED_BACK = 0x40000,
    ACTOR_FLOOR_PUT_BACK = 0x80000,
    ACTOR_HAS_ATTACHED = 0x100000,
    ACTOR_FOLLOWS_PARENT_ANIM = 0x200000,
    ACTOR_COPIES_PARENT_POSITION = 0x400000,
    ACTOR_ANIM_ADVANCED = 0x800000,
    ACTOR_KEEPS_FACING = 0x1000000,
    ACTOR_PLAYER_TOUCHED = 0x2000000,
    ACTOR_RELIGHTING = 0x8000000,
    ACTOR_SPAWNED_THIS_FRAME = 0x10000000,
    ACTOR_NOT_DRAWN = 0x20000000,
    ACTOR_PARTIAL_ALLOCATION = 0x40000000,
};

// Per-actor gameplay values: the player's combatant record or an enemy's
// battle core (248 bytes). The field and its effects read the fields named
// here; the battle reads the rest through its own views.
struct FieldActorState {
    // Bits 0x180E (low half): hurt or stunned; 21-23 the current phase;
    // 24-29 the effect hold count; 30 linked to a room actor class; 31 the
    // actor's attack hit.
    uint32_t core_flags;
    uint8_t reserved04[4];
    int32_t progress;   // tag of the actor's positional sounds
    uint8_t reserved0C[4];
    int32_t control10;  // command value: above 0 for an active battle actor
    uint8_t reserved14[4];
    // The running action's state byte: 1 started, 2 acknowledged by its
    // effect, 4 finished.
    uint8_t* action_state;
    // One status byte per phase k at byte 32 + 16 k (see FieldActorState_PhaseByte).
    uint8_t reserved20[0x50 - 0x20];
    int32_t flags;  // status pairs in bits 0-7; 0x4000 the player was hit
    uint8_t reserved54[0xDC - 0x54];
    // Non-zero once the actor's attack has started: effects that wait while
    // their owner is in mode 0 or 1 run from then on. Both battle cores
    // leave this byte unused.
    uint8_t startFlag;
    uint8_t reservedDD[0xF8 - 0xDD];
};
static_assert(sizeof(FieldActorState) == 248);
static_assert(offsetof(FieldActorState, progress) == 0x08);
static_assert(offsetof(FieldActorState, control10) == 0x10);
static_assert(offsetof(FieldActorState, action_state) == 0x18);
static_assert(offsetof(FieldActorState, flags) == 0x50);
static_assert(offsetof(FieldActorState, startFlag) == 0xDC);

inline constexpr uint32_t kFieldActorPhaseShift = 21;
inline constexpr uint32_t kFieldActorHurtBits = 0x180E;
inline constexpr uint32_t kFieldActorHoldShift = 24;
inline constexpr uint32_t kFieldActorHoldMask = 0x3Fu << kFieldActorHoldShift;

// The status byte of phase 0-7 (core_flags bits 21-23): byte 32 + 16 k of
// the state, an action record's state byte in an enemy's battle core.
inline uint8_t* FieldActorState_PhaseByte(FieldActorState* state, uint32_t phase) {
    return reinterpret_cast<uint8_t*>(state) + 0x20 + 16 * (phase & 7);
}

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

inline constexpr int kEntityPoolSize = 14;
inline constexpr int kActorTypeCount = 13;
inline constexpr int kModelTypeCount = 10;  // types 0-9 have a model bank
inline constexpr int kActorActionCount = 48;
inline constexpr int kEntityAllocationSlots = 16;
inline constexpr uint32_t kEntityAllocationSlotBytes = 36800;
// Texture page and palette row of the player's model.
inline constexpr int32_t kPlayerTextureX = 960, kPlayerTextureY = 256, kPlayerPaletteRow = 448;

struct FieldActorCallbacks {
    void (*frame)(FieldActor* actor);
    void (*contact)(FieldActor* actor, int32_t part, FieldActor* other, int32_t other_part);
};

// One slot of the model work area; `address` is non-zero on the first slot
// of a block in use, which spans `blockCount` slots.
struct EntityAllocationBlock {
    uint32_t blockCount;
    uint8_t* address;
};

extern FieldActor g_EntityPool[kEntityPoolSize];
extern FieldActor* g_EntityFreeListHead;
extern uint16_t g_EntityFreePoolCount;  // live actors
extern FieldActor* g_FieldActorListHead;
extern FieldActor* g_PlayerEntity;
extern uint32_t g_EntitySerialCounter;
extern int32_t g_RoomFloorY;
extern const FieldActorCallbacks g_FieldActorTypeCallbacks[kActorTypeCount];
extern EntityAllocationBlock g_EntityAllocationTable[kEntityAllocationSlots];

void Entity_ResetAllPools();
void Entity_InitFreePool();
// Spawns the room's spawn list once its collision data are in place.
void Script_DrawSyncAndFlush();
// Spawns one actor from a (type, sub) descriptor right after `after` (at the
// list head for null); null when none can be spawned.
FieldActor* Scene_LoadMap(const uint8_t* descriptor, FieldActor* after, int32_t allocateFull);
uint8_t* Entity_AllocBlock(uint32_t size);
void Entity_FreeAllocationBlock(void* address);
// Starts action 0-47 of the actor's type from its first frame.
void Entity_SetActionMode(FieldActor* actor, int32_t action);
// Starts action 0-47 unless it already runs (then the frame is kept).
void Entity_SetAction(FieldActor* actor, int32_t action);
void Entity_AdvanceAnim(FieldActor* actor);
void Entity_FrameUpdate();
void Entity_UpdateList();
void Entity_CopyParentPosition();
void Entity_CollectGarbage();
void Entity_RollbackPositionHierarchy(FieldActor* actor);
void Entity_TickAnimSequences(FieldActor* actor);
void Entity_IntegratePositionFull(FieldActor* actor);
void Entity_IntegratePositionConditional(FieldActor* actor);

// The actor's integer model matrix: rotation (rot_x, rot_y, rot_z) scaled
// uniformly by `move_speed` (4096 = 1.0), translation the integer parts of
// the position. The precise copies are stored after it, since they are keyed
// by the integer matrix's contents at store time.
void Entity_BuildModelMatrix(FieldActor* actor);

// Model data bound to a model bank slot (`g_GameState.bank_slots`) and the
// bytes from the model's start to the end of the block that holds it, which
// the model check may not read past. Whoever binds a slot records it here;
// the count is kept next to the pointer so that a slot rebound by code that
// recorded nothing is not checked against another model's size.
struct FieldModelBinding {
    const void* model;
    uint32_t bytes;
};
extern FieldModelBinding g_BankSlotBindings[kModelTypeCount];
// Binds `model` (null clears) to bank slot 0-9 with its byte count.
void Entity_BindBankSlot(int32_t slot, void* model, uint32_t bytes);
// The byte count recorded for what bank slot `slot` holds now; 0 when the
// slot is empty or its model was bound without a count.
uint32_t Entity_BankSlotBytes(int32_t slot);
// Bytes of the model work area block that starts at `address` (0 when no
// block starts there).
uint32_t Entity_AllocationBlockBytes(const void* address);
// Work-block bytes in front of an actor's model packets.
inline constexpr uint32_t kEntityWorkBlockHeaderBytes = 112;
