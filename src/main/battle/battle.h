// Battle services the field engine calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "battle/battle_records.h"

struct FieldActor;

// The player's current weapon action.
struct BattleAction {
    uint16_t powerBonus;
    int16_t range;
    uint16_t reserved04;
    int16_t actionCode;  // low byte: weapon kind 0-8
    int32_t hitTrigger;
    uint32_t attackWord;
    uint32_t turnWord;
    uint8_t animMode[4];
};
static_assert(sizeof(BattleAction) == 24);

// The player's battle record: the first 224 bytes of the player's battle core
// as 56 words, then its action and armour references, which may only lead to
// g_SavedBattleStateTail and g_BattleEquipStateBlock (a save stores them as
// markers).
struct IlkaBattleState {
    int32_t words[56];
    BattleAction* action;
    BattleAttributes* attributes;
};
static_assert(sizeof(IlkaBattleState) == 240);
static_assert(offsetof(IlkaBattleState, action) == offsetof(Combatant, action));
extern IlkaBattleState g_IlkaBattleState;
extern BattleAction g_SavedBattleStateTail;        // the player's weapon action
extern BattleAttributes g_BattleEquipStateBlock;  // the player's armour attributes

// Boot-time battle reset: player battle state, live enemy count, instance
// counter, the seven enemy slots and global flags.
void Save_InitSystem();


// The player's battle action step (above 1 once the battle rebuild may go on).
extern int32_t g_IlkaActionStep;
// Sets up every battle HUD primitive packet of both draw buffers.
void Battle_DrawHPBar();

// Battle, item and player-stat services the field scripts call.
extern int32_t g_BattleModeState;
extern int16_t g_MenuFrameCommand;  // menu result of this frame

int32_t Inv_AddItem(int32_t item);
int32_t Inv_CountByValue(int32_t item);
int32_t Inv_CountTotal();
int32_t Inv_GetIlkaSlotLimit();
int32_t Inv_DispatchCommand(int32_t command, int32_t value, int32_t other, int32_t* extra);
// Turns a menu choice into the menu result; mode 3 applies an armour change
// (the record, or null for none).
void Inv_SetActiveList(int32_t mode, void* pointer);
int32_t Math_IntSqrt(int32_t value);  // floor of the square root
int64_t Math_IntSqrt64(int64_t value);  // floor of the square root, 64 bits
// Lets the player's gauges and commands run in battle.
void Script_SignalExit();
void Battle_StartEncounter(int32_t hud_corner);
void Battle_DrawActiveStatus();
void Battle_SetWindowBoundsByMode(int32_t corner);

static_assert(sizeof(BattleAction) == 24);
// The menu's copy of the action for weapon changes.
extern BattleAction g_BattleMenuActionRecord;
// Stores the player's battle core where `core` points (the player actor's
// `state`), links its action and armour records and builds both from the
// equipped weapon and armour.
void Battle_InitEquipLists(FieldActorState** core);
// The per-frame battle entry (runs the menu frame itself).
void Battle_Update();
// Opens the inventory menu (`in_battle` non-zero in battle).
void Inv_OpenIlkaItemList(int32_t in_battle);

// Script access to battle fields: the player's combatant (unknown ids read
// -1000), another actor's battle core (nothing for an actor without one).
int32_t Battle_GetContextField(int32_t field_id);
void Battle_SetContextField(int32_t field_id, int32_t value);
int32_t Battle_GetEnemyContextField(FieldActor* actor, int32_t field_id);
void Entity_WriteFieldByCmd(FieldActor* actor, int32_t field_id, int32_t value);
// Action records of an actor's battle core (nothing above record 5 or
// without a core).
void Battle_SetEntryCoords(FieldActor* actor, int32_t pair, int32_t a, int32_t b);
void Script_SetObjAnimEntry12(FieldActor* actor, int32_t index, int32_t effect_type, int32_t enter_mode,
                              int32_t exit_mode, int32_t power, int32_t param0, int32_t param1, int32_t param2,
                              int32_t param3, int32_t category, int32_t frame);
void Script_SetObjAnimEntry5(FieldActor* actor, int32_t index, int32_t effect_type, int32_t enter_mode,
                             int32_t exit_mode, int32_t power);
// Starts or follows action record 0-5: 1 outside battle or when it has
// ended, 0 or 2 while it runs.
int32_t Entity_TriggerAnimEvent(FieldActor* actor, int32_t record);
// Gives an actor an enemy battle core from the seven enemy slots.
void Entity_AllocSlot(FieldActor* actor);
// Facing angle of `target` relative to `viewer`, -4095..4095.
int32_t Battle_CalcRelativeAngle(FieldActor* viewer, FieldActor* target);
// The secondary effect of an enemy's attack on the player.
void Battle_ApplyEnemyAttack(FieldActor* enemy);
// Applies a recovery or cure item to the player.
void Battle_ApplyDamage(int32_t item);
// One periodic HP drain step of the player.
void Battle_SubActionStep();
// Removes one of `item` from the bag: 0 when one was given up, 1 when a mod
// kept it, -1 when none is held.
int32_t Inv_FindItemById(int32_t item);

// The player's combatant, taken from the player actor every battle frame.
extern Combatant* g_ActiveActor;
// The player action a hit interrupted, resumed when the hit reaction ends.
extern uint8_t g_BattleHitActionMode;
extern uint8_t g_BattleHitActionSubmode;   // its last frame
extern int32_t g_BattleHitActionParam;     // frame to resume at, 16.16
extern uint8_t g_BattleHitActionPending;
// The enemy that last hit the player, for the counter-attack.
extern FieldActor* g_BattlePendingEnemySpawn;
// Frames left of the player's timed effects A (state bit 8) and B (bit 24).
extern int16_t g_ActorEffectFlag100Timer;
extern int8_t g_IlkaStatusEffectTimer;

// Rewards and targets of the running battle, read by the harness state line.
struct BattleRewardSlot {
    int16_t id;     // item code, 0 free
    int16_t extra;  // -1 none
};
static_assert(sizeof(BattleRewardSlot) == 4);

struct BattleTarget {
    FieldActor* actor;  // null after the last target
    int32_t dist;       // horizontal distance to the player
    int16_t angle;      // direction from the player
    uint8_t reserved0E[2];
};
static_assert(sizeof(BattleTarget) == 16);

inline constexpr int kBattleRewardSlots = 10;
inline constexpr int kBattleTargetSlots = 8;  // at most 7 targets and a null entry

extern int8_t g_BattleLiveEnemyCount;
extern uint32_t g_BattleExpReward;
extern uint16_t g_BattleVnBonusReward;
extern BattleRewardSlot g_BattleRewardSlots[kBattleRewardSlots];
extern int32_t g_BattleFrameCounter;  // frames since the battle started
extern int8_t g_BattleItemMenuState;   // how the command menu was opened
extern int8_t g_BattleTargetCycleMode;
extern int32_t g_BattleTargetIndex;
extern int8_t g_BattleActiveTurnSlot;
extern uint8_t g_BattleRemainingActions;
extern uint8_t g_BattleActionQueueCount;
extern int32_t g_BattleTargetCount;
extern BattleTarget g_BattleTargetList[kBattleTargetSlots];

// The 32-byte item record shared by base items, equipment instances and
// loose ammunition.
struct ItemDataRecord {
    uint8_t iconId;  // in the equipment array non-zero marks a used record
    uint8_t tailCapacity;
    uint8_t reserved02[2];
    uint8_t itemId;
    uint8_t flags;
    uint8_t kind;
    uint8_t baseStats[3];
    uint16_t ammo;  // loaded rounds, or the count of ammunition
    uint16_t reserveAmmo;
    int16_t bonusStats[3];
    uint8_t tailCount;
    uint8_t tailData[11];
};
static_assert(sizeof(ItemDataRecord) == 32);
static_assert(offsetof(ItemDataRecord, itemId) == 4);
static_assert(offsetof(ItemDataRecord, kind) == 6);
static_assert(offsetof(ItemDataRecord, ammo) == 10);
static_assert(offsetof(ItemDataRecord, tailCount) == 20);

inline constexpr int kEquipmentRecords = 128;
inline constexpr int kAmmoRecords = 10;  // records 1-9 are codes 512-520

// The item screens' work area: the packed display list, or the loose
// ammunition records behind it. Not saved.
struct InventoryItemWorkspace {
    union {
        int16_t packed[100];
        struct {
            uint8_t reserved[168];
            ItemDataRecord ammo[kAmmoRecords];
        };
    };
};
static_assert(sizeof(InventoryItemWorkspace) == 488);

// Base item 0..254 -> its record, or null.
ItemDataRecord* Item_LookupBaseData(int32_t index);

extern int16_t* g_InvActiveListOverride;  // null when the bag is active
extern int16_t g_InvActiveListItems[10];  // the reward and received list
extern int32_t g_InvOverrideSlotLimit;    // length of the override list
extern InventoryItemWorkspace g_InventoryItemWorkspace;

// The player's stat points (`levels`) or the menus' view of the same words.
union IlkaStatAllocationWords {
    uint16_t levels[7];
    uint16_t transfer[9];
};
static_assert(sizeof(IlkaStatAllocationWords) == 18);

// The player character's persistent record, inside the save record.
struct IlkaSaveState {
    uint32_t total_exp;
    uint8_t pad_04[2];
    uint16_t max_hp;
    uint16_t current_hp;
    uint8_t level;  // 0 to 98
    uint8_t new_game_count;
    uint8_t inventory_slot_count;
    uint8_t pad_0D[3];
    uint32_t bonus_points;
    uint8_t pad_14[10];
    uint16_t vn_bonus_pool;
    int8_t equipped_weapon_slot;  // -1 none
    uint8_t pad_21;
    int8_t equipped_armor_slot;   // -1 none
    uint8_t pad_23;
    uint32_t vorlane_spell_flags;
    IlkaStatAllocationWords stats;
    uint8_t pad_3A[6];
    uint16_t menu_clamp_value;
    uint8_t pad_42[2];
    uint32_t blend_color;
    int16_t inventory_items[50];
};
static_assert(sizeof(IlkaSaveState) == 172);
static_assert(offsetof(IlkaSaveState, max_hp) == 0x06);
static_assert(offsetof(IlkaSaveState, level) == 0x0A);
static_assert(offsetof(IlkaSaveState, bonus_points) == 0x10);
static_assert(offsetof(IlkaSaveState, vn_bonus_pool) == 0x1E);
static_assert(offsetof(IlkaSaveState, equipped_weapon_slot) == 0x20);
static_assert(offsetof(IlkaSaveState, vorlane_spell_flags) == 0x24);
static_assert(offsetof(IlkaSaveState, stats) == 0x28);
static_assert(offsetof(IlkaSaveState, menu_clamp_value) == 0x40);
static_assert(offsetof(IlkaSaveState, inventory_items) == 0x48);

// The bag part of the save record, 64 bytes after its start.
struct InventoryRuntime {
    int8_t tracked[4];  // [0] weapon slot, [2] armour slot
    uint8_t reserved04[36];
    int16_t slots[50];
    ItemDataRecord equipment[kEquipmentRecords];
    union {
        uint8_t reserved108C[12];
        uint16_t categoryCounts[6];  // the save header's loose ammunition counts
    };
    int16_t storage[100];
    int16_t specialStorage[82];
};
static_assert(sizeof(InventoryRuntime) == 4612);
static_assert(offsetof(InventoryRuntime, slots) == 0x28);
static_assert(offsetof(InventoryRuntime, equipment) == 0x8C);
static_assert(offsetof(InventoryRuntime, storage) == 0x1098);

// The two selections remembered for a Tool transfer: the index in the bag or
// override list, and whether the override list was active (1) or the bag (0).
extern int32_t g_InvSavedSelectionIndex[2];
extern int32_t g_InvSavedSelectionFromStorage[2];
