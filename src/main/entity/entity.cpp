// Field actors: the pool of 14, spawning, the model work area, actions and
// animation steps, the frame callbacks and the end-of-frame collection.
#include <cstring>

#define LUMO_LOG_FILE "src/main/entity/entity"
#include "asset/data_block.h"
#include "battle/battle.h"
#include "boot/field/boot.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "field/movement.h"
#include "field/pad_map.h"
#include "host/vn_hooks.h"
#include "libgpu/libgpu.h"
#include "lumo/log.h"
#include "pm/process_manager.h"
#include "scene/field_sound.h"
#include "script/script.h"

FieldActor g_EntityPool[kEntityPoolSize];
FieldActor* g_EntityFreeListHead;
// Counts the actors in use, not the free records: Scene_LoadMap adds one and Entity_CollectGarbage
// takes one off.
uint16_t g_EntityFreePoolCount;
FieldActor* g_FieldActorListHead;
FieldActor* g_PlayerEntity;
uint32_t g_EntitySerialCounter;
int32_t g_RoomFloorY;
EntityAllocationBlock g_EntityAllocationTable[kEntityAllocationSlots];
// Remembers the size with which a model was bound, so that SetUpModel can check the model against
// its own block.
FieldModelBinding g_BankSlotBindings[kModelTypeCount];

const FieldActorCallbacks g_FieldActorTypeCallbacks[kActorTypeCount] = {
    {Entity_IntegratePositionFull, nullptr},        {Entity_IntegratePositionConditional, nullptr},
    {Entity_IntegratePositionConditional, nullptr}, {Entity_IntegratePositionConditional, nullptr},
    {Entity_IntegratePositionConditional, nullptr}, {Entity_IntegratePositionConditional, nullptr},
    {Entity_IntegratePositionConditional, nullptr}, {Entity_IntegratePositionConditional, nullptr},
    {Entity_IntegratePositionConditional, nullptr}, {Entity_IntegratePositionConditional, nullptr},
    {Entity_IntegratePositionConditional, nullptr}, {Entity_IntegratePositionConditional, nullptr},
    {Entity_IntegratePositionConditional, nullptr},
};

namespace {

constexpr int32_t kFixedOne = 0x10000;
constexpr int32_t kPlayerFirstAction = 21;
constexpr int32_t kStateInputMask = 0xC0;
constexpr int32_t kStateSlowedTurn = 0x80;
constexpr int32_t kTurnInPlaceMode = 17;
constexpr int32_t kPlayerInitCount = 2;
// In such a record byte 7 holds the actor type and the word at byte 8 the packed texture
// placement.
constexpr uint32_t kBankAssetRecordBytes = 12;

uint8_t* WorkArea() { return g_GameState.render_buffers.scratch[0]; }

// Null for a type without a model slot, an action out of range or an empty table entry. The
// callers that start actions take null to mean that the current action goes on.
const uint8_t* ActionSequence(const FieldActor* actor, int32_t action) {
    if (actor->type_id >= kModelTypeCount || action < 0 || action >= kActorActionCount) return nullptr;
    return static_cast<const uint8_t*>(g_GameState.bank_rows[actor->type_id][action]);
}

// Starts `action` from its first frame on the actor.
void StartAction(FieldActor* actor, int32_t action, const uint8_t* sequence) {
    actor->mode = static_cast<uint8_t>(action);
    actor->anim.fixed = 0;
    actor->anim_prev = 0;
    actor->action_data = const_cast<uint8_t*>(sequence);
    // A frame target belongs to the action it was set for, so a new action drops it.
    actor->flags &= ~ACTOR_ANIM_TARGET;
    // Byte 2 of the sequence is the frame count, while the actor keeps the index of the last
    // frame: 20 frames are stored as 19.
    actor->action = static_cast<uint8_t>(sequence[2] - 1);
}

// Hands `action` on to every actor attached to `actor` that follows its
// animation, the same way it was started on `actor`.
void PassToFollowers(FieldActor* actor, int32_t action, void (*start)(FieldActor*, int32_t)) {
    // The flag saves a walk through the whole list for actors with nothing attached. The start
    // function calls back into this one, so the action also reaches followers of followers.
    if (!(actor->flags & ACTOR_HAS_ATTACHED)) return;
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next)
        if (a->parent == actor && (a->flags & ACTOR_FOLLOWS_PARENT_ANIM)) start(a, action);
}

// Without a predecessor the actor becomes the new list head.
void LinkAfter(FieldActor* actor, FieldActor* after) {
    if (after) {
        actor->prev = after;
        actor->next = after->next;
        if (after->next) after->next->prev = actor;
        after->next = actor;
    } else {
        actor->prev = nullptr;
        actor->next = g_FieldActorListHead;
        if (g_FieldActorListHead) g_FieldActorListHead->prev = actor;
        g_FieldActorListHead = actor;
    }
}

// The actor's own prev and next are left as they are; the caller sets them when it puts the record
// on the free list.
void Unlink(FieldActor* actor) {
    if (actor->prev) actor->prev->next = actor->next;
    else g_FieldActorListHead = actor->next;
    if (actor->next) actor->next->prev = actor->prev;
}

// Texture placement of a non-player type from its bank asset record in the
// loaded room archive; false when the archive has none for the type.
bool BankTexturePlacement(uint8_t type, int32_t* x, int32_t* y, int32_t* row, int32_t* count) {
    const auto* archive = static_cast<const uint8_t*>(g_GameState.loaded_scene_archive);
    if (!archive) return false;
    const uint32_t directory = DataBlock_Le32(archive + 4);
    // The sum is made in 64 bits, so a huge directory offset from the data cannot wrap round and
    // pass the test. It has to hold before the list entry is read.
    if (uint64_t(directory) + DATA_BLOCK_BANK_ROOTS + 4 > kLoadedSceneArchiveBytes) return false;
    const DataBlockList list = DataBlock_List(archive, DATA_BLOCK_BANK_ROOTS);
    // The record table is bounded the same way before its first record is read.
    if (uint64_t(list.offset) + uint64_t(list.count) * kBankAssetRecordBytes > kLoadedSceneArchiveBytes) return false;
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint8_t* record = archive + list.offset + i * kBankAssetRecordBytes;
        if (record[7] != type) continue;
        // A word of 0x125300 gives x 320, y 256, row 4 + 448 = 452 and count 3. Thus x moves in
        // steps of 64 and y in steps of 128.
        const uint32_t d = DataBlock_Le32(record + 8);
        *x = static_cast<int32_t>((d >> 6) & 0x3C0);
        *y = static_cast<int32_t>((d >> 9) & 0x180);
        *row = static_cast<int32_t>(((d >> 18) & 0xFF) + 448);
        *count = static_cast<int32_t>((d >> 8) & 0xF);
        return true;
    }
    return false;
}

// The actor keeps no model: it is neither drawn nor touched nor put on the
// floor. Its instance (a pool record may hold a former actor's) is left
// without a model, so that nothing draws from it.
void DropModel(FieldActor* actor) {
    actor->model_state.model_header = nullptr;
    actor->action_data = nullptr;
    actor->render_object.header = nullptr;
    actor->render_object.draw_count = 0;
    actor->flags |= ACTOR_NO_CONTACTS | ACTOR_NO_MODEL | ACTOR_NO_FLOOR;
}

// Work block, model instance and first lighting of a spawned actor with a
// model.
void SetUpModel(FieldActor* actor, RenderObjectHeader* header, int32_t allocateFull) {
    const uint8_t type = actor->type_id;
    // The bank's model data come from the disc: nothing is bound before they
    // are known to stay inside their block.
    uint32_t packetBytes = 0;
    // The size comes from Entity_BankSlotBytes, which answers 0 for a model that was not put in
    // its slot through Entity_BindBankSlot.
    if (!Render_CheckModel(header, Entity_BankSlotBytes(type), &packetBytes)) {
        LUMO_LOGW("actor type %u: its model data do not hold together: spawned without its model", type);
        DropModel(actor);
        return;
    }
    if (type == 0) {
        Entity_SetActionMode(actor, kPlayerFirstAction);
    } else {
        // Takes the lowest action that has a sequence. If there is none, action_data stays null
        // and the first lighting below is skipped.
        for (int32_t a = 0; a < kActorActionCount; ++a) {
            if (ActionSequence(actor, a)) {
                Entity_SetActionMode(actor, a);
                break;
            }
        }
    }

    // Without packets the set-up writes only the bound-point entries and the
    // bone matrices.
    uint32_t size = kEntityWorkBlockHeaderBytes;
    if (allocateFull) {
        size += packetBytes;
    } else {
        // Twelve bytes for an animation entry and 32 for a part: 10 entries and 15 parts need 120
        // + 480 = 600 bytes after the block header.
        size += 12u * header->animation_entry_count + 32u * header->part_count;
        actor->flags |= 0x600000A0u;
    }

    int32_t x = kPlayerTextureX, y = kPlayerTextureY, row = kPlayerPaletteRow, count = kPlayerInitCount;
    // The player keeps the fixed placement set just above; other types must find theirs in the
    // room archive or lose their model.
    if (type != 0 && !BankTexturePlacement(type, &x, &y, &row, &count)) {
        LUMO_LOGW("actor type %u has no bank asset record in this room: spawned without its model", type);
        DropModel(actor);
        return;
    }
    // Entity_AllocBlock gives eight slots to whatever is larger than four, without refusing larger
    // sizes, so the upper limit has to be tested here.
    uint8_t* block = size <= 8 * kEntityAllocationSlotBytes ? Entity_AllocBlock(size) : nullptr;
    if (!block) {
        LUMO_LOGW("no room in the model work area for actor type %u (%u bytes): spawned without its model", type,
                  size);
        DropModel(actor);
        return;
    }
    // The block belongs to the actor from here on, until Entity_CollectGarbage gives it back. The
    // render set-up gets the space behind the header.
    actor->allocation_block = block;
    Render_SetupEntityPrims(&actor->render_object, header, block + kEntityWorkBlockHeaderBytes, x, y, 0, row, count,
                            nullptr, allocateFull);

    if (actor->action_data) {
        RenderObjectEntity& obj = actor->render_object;
        obj.lightPositiveY = 24;
        obj.shade = 128;
        obj.lightNegativeY = 12;
        Render_InitRoomPrimState(&obj);
        Render_DrawWithAnim(&obj, actor->action_data, actor->anim.parts.frame, &g_RenderLightingBlock);
        // Twice the hit cylinder's radius. It is written to the bank's header, which the actors of
        // this type share.
        header->shadow_radius = static_cast<uint16_t>(2 * obj.hit_cylinder.radius);
    }
}

// Position and rotation at the start of this frame's motion.
void SaveBase(FieldActor* actor) {
    actor->base_x = actor->pos_x;
    actor->base_y = actor->pos_y;
    actor->base_z = actor->pos_z;
    actor->saved_rot_x = actor->rot_x;
    actor->saved_rot_y = actor->rot_y;
    actor->saved_rot_z = actor->rot_z;
}

void Integrate(FieldActor* actor) {
    // Gravity adds to the motion, so a fall speeds up: at 0x4000 a frame, a quarter unit in 16.16,
    // an actor starting at rest falls at one unit a frame after four frames.
    if (actor->flags & ACTOR_AIRBORNE) {
        actor->motion_x += actor->gravity_x;
        actor->motion_y += actor->gravity_y;
        actor->motion_z += actor->gravity_z;
    }
    actor->motion_x += actor->accel_x;
    actor->motion_y += actor->accel_y;
    actor->motion_z += actor->accel_z;
    // The delta shifts the position directly and is not built into the motion, so unlike
    // acceleration it does not add up in the speed.
    actor->pos_x += actor->delta_x + actor->motion_x;
    actor->pos_y += actor->delta_y + actor->motion_y;
    actor->pos_z += actor->delta_z + actor->motion_z;
}

// True when the actor or one of its ancestors is dead. The walk stops after
// as many links as there are actors, so that a parent cycle cannot hold it.
bool DeadOrBelowDead(const FieldActor* actor) {
    for (int depth = 0; actor && depth <= kEntityPoolSize; actor = actor->parent, ++depth)
        if (actor->flags & ACTOR_DEAD) return true;
    return false;
}

// The floor face goes back together with the position, or the actor would stand at its old place
// with the face of the new one.
void PutBack(FieldActor* actor) {
    actor->pos_x = actor->base_x;
    actor->pos_y = actor->base_y;
    actor->pos_z = actor->base_z;
    actor->collision_face = actor->collision_face_mirror;
}

}  // namespace

// Leaves the free list empty, so Scene_LoadMap returns null until Entity_InitFreePool has chained
// the records.
void Entity_ResetAllPools() {
    g_FieldMoveLock = 0;
    std::memset(g_ScriptVariableBank, 0, sizeof g_ScriptVariableBank);
    g_ScriptNodeActiveFlags[0] = 0;
    std::memset(g_EntityPool, 0, sizeof g_EntityPool);
    g_GameState.flags &= ~0x3000u;
    g_EntityFreeListHead = nullptr;
    g_FieldActorListHead = nullptr;
    g_CurrentEntity = nullptr;
    g_PlayerEntity = nullptr;
    g_EntityFreePoolCount = 0;
    g_EntitySerialCounter = 0;
}

void Entity_InitFreePool() {
    g_EntityFreePoolCount = 0;
    g_FieldActorListHead = nullptr;
    // Chains the records in array order and ends the chain with null at the last one. The live
    // list starts empty.
    for (int i = 0; i < kEntityPoolSize; ++i)
        g_EntityPool[i].next = i + 1 < kEntityPoolSize ? &g_EntityPool[i + 1] : nullptr;
    g_EntityFreeListHead = &g_EntityPool[0];
    // Drops all block reservations at once; pointers into the work area from before this call no
    // longer own their space.
    std::memset(g_EntityAllocationTable, 0, sizeof g_EntityAllocationTable);
    g_PlayerEntity = nullptr;
}

uint8_t* Entity_AllocBlock(uint32_t size) {
    uint8_t* area = WorkArea();
    if (!area) return nullptr;
    // Rounds the request up to 1, 2, 4 or 8 slots, so a little more than two slots takes four.
    const uint32_t n = size <= kEntityAllocationSlotBytes       ? 1
                       : size <= 2 * kEntityAllocationSlotBytes ? 2
                       : size <= 4 * kEntityAllocationSlotBytes ? 4
                                                                : 8;
    uint32_t slot = 0;
    while (slot < kEntityAllocationSlots) {
        const EntityAllocationBlock& used = g_EntityAllocationTable[slot];
        if (used.address) {
            // Steps over a used block, or by n if that is larger. Since sizes are powers of two,
            // starts stay on multiples of n, and the search cannot land inside a larger block,
            // whose later slots hold no address. With one slot used at 0, a request for four is
            // tried next at 4.
            slot += used.blockCount > n ? used.blockCount : n;
            continue;
        }
        if (slot + n > kEntityAllocationSlots) return nullptr;
        bool free = true;
        // The first slot is known to be free; the others may still hold the start of a smaller
        // block.
        for (uint32_t k = 1; k < n && free; ++k) free = g_EntityAllocationTable[slot + k].address == nullptr;
        if (free) {
            // Only the first slot of a block is marked, with the size for the whole of it.
            g_EntityAllocationTable[slot].blockCount = n;
            g_EntityAllocationTable[slot].address = area + size_t(slot) * kEntityAllocationSlotBytes;
            return g_EntityAllocationTable[slot].address;
        }
        slot += n;
    }
    return nullptr;
}

void Entity_FreeAllocationBlock(void* address) {
    if (!address) return;
    for (EntityAllocationBlock& slot : g_EntityAllocationTable) {
        if (slot.address == address) {
            // Clearing the address frees the whole block. The old blockCount may stay, because it
            // is read only together with an address. An address that is not in the table changes
            // nothing.
            slot.address = nullptr;
            return;
        }
    }
}

// Spawns an actor from a (type, sub) byte pair. Null comes back for a missing pair, an unknown
// type or an empty pool; a model that cannot be set up still leaves a spawned actor.
FieldActor* Scene_LoadMap(const uint8_t* descriptor, FieldActor* after, int32_t allocateFull) {
    if (!descriptor || descriptor[0] >= kActorTypeCount || !g_EntityFreeListHead) return nullptr;
    const uint8_t type = descriptor[0];
    FieldActor* actor = g_EntityFreeListHead;
    // The next free record is read before LinkAfter overwrites the same link for the live list.
    g_EntityFreeListHead = actor->next;
    LinkAfter(actor, after);

    // A reused record still holds its former actor's values, so the fields are set one by one from
    // here on.
    actor->motion_x = actor->motion_y = actor->motion_z = 0;
    actor->accel_x = actor->accel_y = actor->accel_z = 0;
    actor->delta_x = actor->delta_y = actor->delta_z = 0;
    actor->gravity_x = 0;
    actor->gravity_y = 0x4000;
    actor->gravity_z = 0;
    actor->frame_callback = g_FieldActorTypeCallbacks[type].frame;
    actor->contact_callback = g_FieldActorTypeCallbacks[type].contact;
    actor->state = nullptr;
    if (type == 0) {
        actor->move_factor = kFixedOne;
        g_PlayerEntity = actor;
        // Receives the address of the state pointer, which was cleared just above.
        Battle_InitEquipLists(&actor->state);
    } else {
        actor->move_factor = 5 * kFixedOne;
    }

    actor->type_id = type;
    actor->sub_id = descriptor[1];
    actor->model_state.model_header =
        type < kModelTypeCount ? static_cast<RenderObjectHeader*>(g_GameState.bank_slots[type]) : nullptr;
    actor->pad_010 = 200;
    actor->move_speed = 4096;
    // A plain assignment that discards the former actor's flags. It must come before the model
    // set-up, which adds flags of its own.
    actor->flags = ACTOR_SPAWNED_THIS_FRAME;
    // The running number is cut to 16 bits and starts over after 65536 spawns. Contact threads use
    // it to tell actors apart.
    actor->field_sfx_id = static_cast<uint16_t>(g_EntitySerialCounter++);
    actor->anim_step = kFixedOne;
    actor->action_data = nullptr;
    actor->anim.fixed = 0;
    actor->anim_prev = 0;
    actor->parent = nullptr;
    actor->collision_face = nullptr;
    actor->collision_face_mirror = nullptr;
    actor->pad_198 = 0;
    actor->mode = 0;
    actor->action = 0;
    actor->shadow_matrix_index = 0;
    actor->shadow_intensity = 128;
    actor->script_cursor_19c = nullptr;
    actor->script_cursor_1a0 = nullptr;
    actor->allocation_block = nullptr;
    std::memset(actor->scriptLocals, 0, sizeof actor->scriptLocals);
    actor->script_node_lists[0] = actor->script_node_lists[1] = actor->script_node_lists[2] = nullptr;

    // A type the room's task block has no script for runs no thread.
    const RelocBlock* tasks = g_SceneDataTable1;
    actor->script_base = tasks && type < tasks->count ? tasks->offsets[type] : nullptr;
    if (actor->script_base) {
        // When no thread is free the actor still spawns, only without its main script.
        ScriptNode* main = Script_AllocNode(reinterpret_cast<uint32_t*>(actor->script_base), nullptr);
        if (!main) LUMO_LOGW("no free script thread for actor %u:%u", type, actor->sub_id);
        actor->script_node_lists[2] = main;
    }
    actor->rot_x = actor->rot_y = actor->rot_z = 0;
    g_EntityFreePoolCount += 1;

    // Comes last, because the set-up reads the type, the flags and the bank model set above, and
    // starts an action that would otherwise be reset.
    if (RenderObjectHeader* header = actor->model_state.model_header) SetUpModel(actor, header, allocateFull);
    else DropModel(actor);
    return actor;
}

void Script_DrawSyncAndFlush() {
    // Waits until the drawing already queued has finished before models and their packets are set
    // up.
    DrawSync(0);
    const RelocBlock* tasks = g_SceneDataTable1;
    if (!tasks || !tasks->base) return;
    // The spawn list lies in the task block: a count byte and that many
    // (type, sub) pairs.
    if (!Script_InTaskBlock(tasks->base, 1)) return;
    const uint8_t count = tasks->base[0];
    if (!Script_InTaskBlock(tasks->base, 1 + 2 * size_t(count))) {
        LUMO_LOGW("spawn list of %u actors runs past the room's task block: nothing spawned", count);
        return;
    }
    // Each new actor goes to the head of the list, so the list ends up in reverse order of the
    // spawn table. A pair that cannot be spawned is passed over.
    for (uint32_t i = 0; i < count; ++i) Scene_LoadMap(tasks->base + 1 + 2 * i, nullptr, 1);
}

// Restarts the action even if it is already running, unlike Entity_SetAction. Without a sequence
// nothing changes, and the followers are not told either.
void Entity_SetActionMode(FieldActor* actor, int32_t action) {
    const uint8_t* sequence = ActionSequence(actor, action);
    if (!sequence) return;
    StartAction(actor, action, sequence);
    PassToFollowers(actor, action, Entity_SetActionMode);
}

void Entity_SetAction(FieldActor* actor, int32_t action) {
    if (action != actor->mode) {
        const uint8_t* sequence = ActionSequence(actor, action);
        if (!sequence) return;
        StartAction(actor, action, sequence);
    }
    // The same action keeps its frame; followers already running it keep theirs.
    actor->flags &= ~ACTOR_ANIM_TARGET;
    PassToFollowers(actor, action, Entity_SetAction);
}

void Entity_AdvanceAnim(FieldActor* actor) {
    FieldActor* parent = actor->parent;
    // A follower copies its parent's frame below, so the parent has to be stepped first. Its
    // ADVANCED flag, cleared in Entity_CollectGarbage, shows that this has already happened in
    // this frame.
    if (parent && !(parent->flags & ACTOR_ANIM_ADVANCED)) Entity_AdvanceAnim(parent);
    Orka_LoadVoiceBank(actor);
    // Saved before the early returns, so a halted animation ends with its previous and current
    // frames equal.
    actor->anim_prev = actor->anim.fixed;
    actor->flags = (actor->flags | ACTOR_ANIM_ADVANCED) & ~ACTOR_ANIM_WRAPPED;

    const uint32_t flags = actor->flags;
    if (flags & ACTOR_ANIM_HALTED) return;
    if ((flags & ACTOR_ANIM_TARGET) && actor->anim.parts.frame == static_cast<int16_t>(actor->anim_frame_target))
        return;
    if ((flags & ACTOR_FOLLOWS_PARENT_ANIM) && parent) {
        // Goes through Entity_SetAction so that a parent already in the same action does not
        // restart it here; the exact frame is then copied, fraction included.
        Entity_SetAction(actor, parent->mode);
        actor->anim.fixed = parent->anim.fixed;
        return;
    }

    int32_t step = actor->anim_step;
    // The hook gets the address of the step and may change it, so the direction is judged from the
    // value after the call.
    VnHookActorStep payload{actor, nullptr, &step};
    vn_hook_dispatch(VN_HOOK_ACTOR_STEP, &payload);

    const int32_t now = actor->anim.fixed;
    int32_t next = now + step;
    const int32_t target = static_cast<int32_t>(actor->anim_frame_target) << 16;
    const bool toTarget = flags & ACTOR_ANIM_TARGET;
    // Stops exactly on the target when this step reaches or crosses it: from frame 3.0 with step
    // 1.5 and target 4, the animation ends at 4.0, not at 4.5.
    if (toTarget && ((step >= 0 && now <= target && next >= target) || (step < 0 && now >= target && next <= target))) {
        actor->anim.fixed = target;
        return;
    }
    const int32_t frames = actor->action + 1;
    bool wrapped = false;
    if ((next >> 16) > actor->action) {
        // With 20 frames, 21.5 wraps to 1.0: the modulo works on whole frames and drops the
        // fraction. Running backwards keeps it, so -0.5 becomes 19.5.
        next = ((next >> 16) % frames) << 16;
        wrapped = true;
    } else if (next < 0) {
        next += frames << 16;
        wrapped = true;
    }
    if (wrapped) {
        actor->flags |= ACTOR_ANIM_WRAPPED;
        // Playing on through the wrap must still stop at the target.
        if (toTarget && ((step >= 0 && next >= target) || (step < 0 && next <= target))) next = target;
    }
    actor->anim.fixed = next;
}

void Entity_IntegratePositionConditional(FieldActor* actor) {
    // While scripts are frozen the callbacks still run, but neither the saved base nor the
    // position changes.
    if (g_GameStateBlock.flags & GSB_SCRIPTS_FROZEN) {
        Entity_DispatchCallbacks(actor);
        return;
    }
    SaveBase(actor);
    Entity_DispatchCallbacks(actor);
    Integrate(actor);
}

void Entity_IntegratePositionFull(FieldActor* actor) {
    SaveBase(actor);
    Entity_DispatchCallbacks(actor);
    // The lock bit only cuts off the input rules; motion already under way is still integrated
    // below.
    if (!(g_FieldMoveLock & 1)) {
        int32_t mode = actor->mode;
        // Bits 6 and 7 are compared as one value, so 0xC0 does not count as the slowed turn. The
        // rules get the address of a local copy of the mode, and actor->mode is not written here.
        if (actor->state && (actor->state->flags & kStateInputMask) == kStateSlowedTurn) mode = kTurnInPlaceMode;
        Scene_CheckFlagBits(actor, g_EntityInputRulesByMode, &mode);
    }
    Integrate(actor);
}

void Entity_CollectGarbage() {
    // Everything below a dead actor leaves with it, at any depth: decided for
    // the whole list before anything is removed, so that no actor stays
    // linked to a freed one.
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next)
        if (DeadOrBelowDead(a)) a->flags |= ACTOR_DEAD;
    FieldActor* actor = g_FieldActorListHead;
    while (actor) {
        // Read before the removal, which relinks the actor's next into the free list.
        FieldActor* next = actor->next;
        // Opens the next frame's animation step for surviving actors as well.
        actor->flags &= ~ACTOR_ANIM_ADVANCED;
        if (actor->flags & ACTOR_DEAD) {
            Scene_FreeEntityTable(actor);
            // Threads of an actor that leaves with its parent are not yet
            // back in the pool; left in its lists they would be lost until
            // the next room start.
            Script_FreeActorThreads(actor);
            if (actor == g_PlayerEntity) {
                // The player takes its own move lock bits along; other bits of the lock stay set.
                g_FieldMoveLock &= ~(0x1u | 0x4u | 0x8u);
                g_PlayerEntity = nullptr;
            }
            Entity_FreeAllocationBlock(actor->allocation_block);
            actor->allocation_block = nullptr;
            Unlink(actor);
            // Put at the front of the free list, so the next spawn reuses this very record.
            actor->prev = nullptr;
            actor->next = g_EntityFreeListHead;
            g_EntityFreeListHead = actor;
            g_EntityFreePoolCount -= 1;
        }
        actor = next;
    }
}

// Climbs to the topmost ancestor, puts that back, and on the way down puts back the direct
// children of each parent passed. Siblings therefore return together with the actor, and only the
// topmost actor is flagged.
void Entity_RollbackPositionHierarchy(FieldActor* actor) {
    FieldActor* parent = actor->parent;
    if (!parent) {
        actor->flags |= ACTOR_ROLLED_BACK;
        PutBack(actor);
        return;
    }
    Entity_RollbackPositionHierarchy(parent);
    for (FieldActor* a = g_FieldActorListHead; a; a = a->next)
        if (a->parent == parent) PutBack(a);
}

void Entity_TickAnimSequences(FieldActor* actor) {
    for (ScriptNode* head : actor->script_node_lists) {
        for (ScriptNode* node = head; node; node = node->next) {
            // Zero means that no restart point is set, and such a thread is left as it is. Others
            // jump to their next_value and become active, with the pause and phase bits cleared.
            if (node->next_value == 0) continue;
            node->current.value = node->next_value;
            node->active = 1;
            node->flags &= ~(SCRIPT_NODE_PHASE2 | SCRIPT_NODE_PAUSED);
        }
    }
}

void Entity_BuildModelMatrix(FieldActor* actor) {
    RenderObjectEntity& obj = actor->render_object;
    static_assert(sizeof(MATRIX) == sizeof(RenderMatrix));
    const SVECTOR angles{actor->rot_x, actor->rot_y, actor->rot_z, 0};
    const int32_t scale = actor->move_speed;
    const VECTOR scales{scale, scale, scale, 0};
    MATRIX m{};
    // RotMatrix writes the whole rotation part, so the scaling has to follow it; the other way
    // round the scale would be lost.
    RotMatrix(&angles, &m);
    ScaleMatrix(&m, &scales);
    m.t[0] = actor->pos_x >> 16;
    m.t[1] = actor->pos_y >> 16;
    m.t[2] = actor->pos_z >> 16;
    std::memcpy(&obj.model_matrix, &m, sizeof m);
    Pgxp_StoreModelMatrix(&obj.model_matrix, actor->rot_x, actor->rot_y, actor->rot_z, actor->move_speed);
    // Gets the full 16.16 position, because the matrix above holds whole units only.
    Pgxp_StoreModelPosition16(&obj.model_matrix, actor->pos_x, actor->pos_y, actor->pos_z);
}

void Entity_BindBankSlot(int32_t slot, void* model, uint32_t bytes) {
    if (slot < 0 || slot >= kModelTypeCount) return;
    g_GameState.bank_slots[slot] = model;
    // Pointer and size are stored together. An empty slot gets 0 bytes whatever size was passed.
    g_BankSlotBindings[slot] = {model, model ? bytes : 0};
}

uint32_t Entity_BankSlotBytes(int32_t slot) {
    if (slot < 0 || slot >= kModelTypeCount) return 0;
    const void* model = g_GameState.bank_slots[slot];
    const FieldModelBinding& bound = g_BankSlotBindings[slot];
    // The size counts only while the slot still holds the model it was bound with. If the slot was
    // changed directly, the answer is 0 and not the size of the earlier model.
    return model && bound.model == model ? bound.bytes : 0;
}

// Returns the reserved size, not the requested one: a request that needed three slots answers with
// four. An address that does not start a block in use gives 0.
uint32_t Entity_AllocationBlockBytes(const void* address) {
    if (!address) return 0;
    for (const EntityAllocationBlock& slot : g_EntityAllocationTable)
        if (slot.address == address) return slot.blockCount * kEntityAllocationSlotBytes;
    return 0;
}
