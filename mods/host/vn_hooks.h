// The mod host's hook dispatch at the game's fixed points.
#pragma once

#include <cstdint>

enum VnHookId : int32_t {
    VN_HOOK_INIT = 0,
    VN_HOOK_SCENE_START = 1,
    VN_HOOK_FRAME = 2,
    VN_HOOK_ITEM_COUNT = 13,
    VN_HOOK_PAD_READ = 16,
    VN_HOOK_SCRIPT_RANDOM = 19,
    VN_HOOK_PLAYER_MOVE = 20,
    VN_HOOK_PAD_MAP = 21,
    VN_HOOK_ACTOR_STEP = 22,
    VN_HOOK_PLAYER_BANK = 32,
    VN_HOOK_PLAYER_ROWS = 36,
    VN_HOOK_PLAYER_TEXTURES = 37,
    VN_HOOK_FRAME_DRAWN = 38,
    VN_HOOK_NEW_GAME = 39,
    VN_HOOK_TIM_UPLOAD = 41,
    VN_HOOK_HP_LOSS = 47,
    VN_HOOK_DISC_READ = 53,
};

// Payload of VN_HOOK_DISC_READ: the sectors just read from the data image
// (counted from its first sector); handlers may change the bytes.
struct VnHookDiscRead {
    uint32_t sector;
    uint32_t count;
    uint8_t* data;
};

// Payload of VN_HOOK_NEW_GAME: 1 a new game from the title, 2 an extra new
// game from an inventory command, 3 the tutorial.
struct VnHookNewGame {
    int32_t kind;
};

// Payload of VN_HOOK_SCRIPT_RANDOM: the bounds of the random opcode (handlers
// may change them) and the address of the instruction after it.
struct VnHookScriptRandom {
    int32_t* start;
    int32_t* end;
    uint32_t* next;
};

// Runs every active handler of hook `id`; 1 when any returned nonzero, else 0
// (also 0 before the mod host has started).
int vn_hook_dispatch(int32_t id, void* payload);

struct FieldActor;
// Payload of VN_HOOK_ACTOR_STEP: a walking step (`speed` set, `anim` null) or
// an animation step (`speed` null, `anim` set); handlers may change the
// pointed-to value.
struct VnHookActorStep {
    FieldActor* actor;
    int32_t* speed;
    int32_t* anim;
};

// Payload of VN_HOOK_PLAYER_MOVE: the player walks (`running` 0) or runs (1),
// `combat` 1 in battle; `factor` points at a copy of the actor's 16.16 speed
// factor, which handlers may change and which is read back.
struct VnHookPlayerMove {
    FieldActor* actor;
    int32_t* factor;
    int32_t running;
    int32_t combat;
};

struct Combatant;
// Payload of VN_HOOK_HP_LOSS: HP the player is about to lose; handlers may
// change the loss, which is read back. `source` 1 is an enemy's attack in
// the field.
struct VnHookHpLoss {
    Combatant* actor;
    int32_t current_hp;
    int32_t* loss;
    uint32_t source;
};
static_assert(sizeof(VnHookHpLoss) == 32);
