// Battle records: the 248-byte battle core every fighting actor reaches
// through its first field (`FieldActor::state`), read as the player's
// `Combatant` or an enemy's `EnemyCombatant`, and the small records around
// them. Both cores are views of the same block as `FieldActorState`, so they
// are reached by reinterpret_cast from the actor's state pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entity/entity.h"

struct BattleAction;

// A floating number shown over an actor.
struct BattleStatusPanel {
    int16_t value;
    uint16_t x, y;
    uint8_t timer;  // 30 when shown
    uint8_t style;  // 0 to 3, the tint
};
static_assert(sizeof(BattleStatusPanel) == 8);

// Level and kind of a combatant; scripts read both bytes as one s16.
union CombatantIdentity {
    int16_t fieldId04;
    struct {
        uint8_t rank;  // the combatant's level
        int8_t kind;
    };
};
static_assert(sizeof(CombatantIdentity) == 2);

// Armour values of the player (or an enemy's attributes).
struct BattleAttributes {
    uint32_t parameterWord;  // `first` bits 0-9, `second` bits 10-19, `third` bits 20-27
    uint32_t effectFlags;

    uint32_t first() const { return parameterWord & 0x3FF; }
    uint32_t second() const { return (parameterWord >> 10) & 0x3FF; }
    uint32_t third() const { return (parameterWord >> 20) & 0xFF; }
};
static_assert(sizeof(BattleAttributes) == 8);

// `BattleAttributes::effectFlags` bits the field engine reads.
enum : uint32_t {
    BATTLE_EFFECT_AUTO_HEAL = 0x4000,
    BATTLE_EFFECT_AUTO_CURE = 0x8000,
};

// One action record of an enemy.
struct EnemyActionEffect {
    uint8_t state;  // 0 idle, 1 started, 3 cut short, 4 ended
    uint8_t effectType;
    uint8_t enterMode;
    uint8_t exitMode;
    int32_t enterStep;  // 16.16 animation steps
    int32_t exitStep;
    uint16_t power;
    uint8_t category;
    uint8_t frame;
};
static_assert(sizeof(EnemyActionEffect) == 16);
static_assert(offsetof(EnemyActionEffect, effectType) == 1);
static_assert(offsetof(EnemyActionEffect, power) == 12);
static_assert(offsetof(EnemyActionEffect, category) == 14);

// The player's battle core. Its first 240 bytes are kept byte for byte in
// saves, so the layout is fixed.
struct Combatant {
    uint32_t coreFlags;
    union {
        CombatantIdentity identity;
        uint8_t field04;  // the level, counted from 1
    };
    int16_t fieldId06;
    union {
        int32_t currentVn;  // energy, 16.16; 1.0 = empty
        int32_t exp_or_acc;
    };
    uint16_t curHP;
    uint16_t hpMirror;  // the HP the HUD last showed
    union {
        uint16_t atb;  // active-time gauge 0-9000
        uint16_t hpAlive;
    };
    uint8_t actionMode12;  // idle action
    int8_t actionMode13;
    uint8_t targetAngleActionModes[3];
    uint8_t followUpAngleActionModes[3];
    uint8_t reserved1A[6];
    uint16_t maxHP;
    int16_t stat1E;  // offense
    int16_t stat20;  // defense
    uint16_t stat22;  // speed
    uint16_t scaledOffense;
    int16_t stat26;
    union {
        int32_t maxVn;  // 16.16
        int32_t maxAtk;
    };
    union {
        int32_t vnRecoveryStep;
        int32_t atbStep;
    };
    union {
        int32_t vnRecoveryDivisor;
        int32_t atbRate;
    };
    union {
        int32_t vnFullGuardFrames;
        int32_t atbGauge;  // the guard word that halves a hit while positive
    };
    uint16_t subActionStep;
    uint8_t subActionCounter;
    uint8_t subActionPeriod;
    uint16_t statusStep3C;
    uint16_t statusStep3E;
    uint16_t statusTimer40;  // status pair at bits 0-1
    uint16_t statusTimer42;  // bits 2-3
    uint16_t statusTimer44;  // bits 4-5
    uint16_t statusTimer46;  // bits 6-7
    int8_t knockbackFrames;
    uint8_t knockbackDistance;
    int16_t knockbackAngle;
    int32_t stateFlags;
    BattleStatusPanel panelA;
    BattleStatusPanel panelB;
    BattleStatusPanel panelAux;
    uint32_t reservedSlotWords[3];
    uint8_t reserved78[0x8C - 0x78];
    int32_t scriptWord8C;
    uint16_t scriptHalf90;
    uint8_t reserved92[0xD0 - 0x92];
    uint32_t statusFlags2;
    BattleStatusPanel panelC;
    uint8_t reservedDC[4];
    BattleAction* action;
    BattleAttributes* attributes;
    void* reservedF0;
};
static_assert(sizeof(Combatant) == 248);
static_assert(offsetof(Combatant, field04) == 0x04);
static_assert(offsetof(Combatant, exp_or_acc) == 0x08);
static_assert(offsetof(Combatant, curHP) == 0x0C);
static_assert(offsetof(Combatant, hpMirror) == 0x0E);
static_assert(offsetof(Combatant, atb) == 0x10);
static_assert(offsetof(Combatant, actionMode12) == 0x12);
static_assert(offsetof(Combatant, maxHP) == 0x20);
static_assert(offsetof(Combatant, stat20) == 0x24);
static_assert(offsetof(Combatant, maxAtk) == 0x2C);
static_assert(offsetof(Combatant, atbGauge) == 0x38);
static_assert(offsetof(Combatant, statusStep3C) == 0x40);
static_assert(offsetof(Combatant, statusStep3E) == 0x42);
static_assert(offsetof(Combatant, statusTimer40) == 0x44);
static_assert(offsetof(Combatant, statusTimer46) == 0x4A);
static_assert(offsetof(Combatant, stateFlags) == 0x50);
static_assert(offsetof(Combatant, stateFlags) == offsetof(FieldActorState, flags));
static_assert(offsetof(Combatant, statusFlags2) == 0xD0);
static_assert(offsetof(Combatant, action) == 0xE0);
static_assert(offsetof(Combatant, attributes) == 0xE8);

// `Combatant::stateFlags` bits the field engine reads or sets.
enum : int32_t {
    COMBATANT_HASTE = 0x100,
    COMBATANT_ENERGY_SHIELD = 0x200,
    COMBATANT_REGENERATION = 0x400,
    COMBATANT_STATUS_1000 = 0x1000,
    COMBATANT_STUNNED = 0x2000,
    COMBATANT_HIT_TAKEN = 0x4000,
    COMBATANT_LAST_HIT_CRITICAL = 0x8000,
    COMBATANT_GRABBED = 0x10000,
    COMBATANT_TIMED_EFFECT_B = 0x1000000,
};

// An enemy's battle core.
struct EnemyCombatant {
    uint32_t coreFlags;  // selected action record in bits 21-23
    CombatantIdentity identity;
    uint8_t low;  // base action
    uint8_t entityId;
    int32_t slotBit;
    union {
        uint16_t atbCharge;
        uint16_t curHP;
    };
    union {
        uint16_t hpMirror;
        uint16_t atbChargeLimit;
    };
    int32_t hpAlive;  // current HP; 0 or less is dead
    int32_t previousHP;
    EnemyActionEffect* effect;  // running action record, null when none
    EnemyActionEffect records[6];
    int8_t contactActionIds[12];  // four per phase; a negative byte ends a group
    int32_t hpAliveCap;
    uint16_t defense;
    uint16_t chargeStep;
    uint8_t effectChance;
    uint8_t deathAnimFrame;
    uint8_t contactDamage;
    uint8_t contactKnockback;
    uint8_t effectLevel;
    uint8_t effectDuration;
    int16_t periodicDamage;
    uint16_t rewardBase;
    uint16_t rewardFactorA;
    uint16_t rewardFactorB;
    uint8_t rewardSlotId;
    uint8_t stealItemId;
    int16_t lootItemId;
    int16_t lootItemAux;
    uint8_t motionPhase;
    uint8_t motionFrames;
    uint16_t motionAmplitude;
    int16_t motionAngle;
    uint8_t reservedAE[2];
    uint8_t deathAnimPhase;
    uint8_t deathFadeStep;
    uint8_t deathAssetEnabled;
    uint8_t deathPersist;
    uint16_t attackAssetId;
    uint16_t eventAssetId;
    uint16_t deathAssetId;
    uint16_t contactAssetIds[3];
    uint8_t resumePhase;
    uint8_t savedActionMode;
    uint8_t savedInterpolation;
    uint8_t liveCounted;  // non-zero while the enemy counts in g_BattleLiveEnemyCount
    int32_t savedAnimFrame;
    int32_t savedAnimPrev;
    int32_t savedAnimStep;
    uint32_t statusFlags2;
    BattleStatusPanel panelC;
    uint8_t reservedDC[4];
    void* action;
    BattleAttributes* attributes;
    void* reservedF0;
};
static_assert(sizeof(EnemyCombatant) == 248);
static_assert(offsetof(EnemyCombatant, slotBit) == 0x08);
static_assert(offsetof(EnemyCombatant, hpAlive) == 0x10);
static_assert(offsetof(EnemyCombatant, effect) == 0x18);
static_assert(offsetof(EnemyCombatant, records) == 0x20);
static_assert(offsetof(EnemyCombatant, contactActionIds) == 0x80);
static_assert(offsetof(EnemyCombatant, hpAliveCap) == 0x8C);
static_assert(offsetof(EnemyCombatant, effectChance) == 0x94);
static_assert(offsetof(EnemyCombatant, lootItemAux) == 0xA6);
static_assert(offsetof(EnemyCombatant, contactAssetIds) == 0xBA);
static_assert(offsetof(EnemyCombatant, resumePhase) == 0xC0);
static_assert(offsetof(EnemyCombatant, liveCounted) == 0xC3);
static_assert(offsetof(EnemyCombatant, savedAnimStep) == 0xCC);
static_assert(offsetof(EnemyCombatant, statusFlags2) == 0xD0);
static_assert(offsetof(EnemyCombatant, attributes) == 0xE8);

inline constexpr uint32_t kEnemyPhaseShift = 21;
inline constexpr uint32_t kEnemyPhaseMask = 7;
inline constexpr uint32_t kEnemyHitLanded = 0x80000000u;

inline uint32_t EnemyPhase(const EnemyCombatant& e) { return (e.coreFlags >> kEnemyPhaseShift) & kEnemyPhaseMask; }

// The battle views of an actor's state block (null for none).
inline Combatant* AsCombatant(FieldActorState* state) { return reinterpret_cast<Combatant*>(state); }
inline EnemyCombatant* AsEnemyCombatant(FieldActorState* state) { return reinterpret_cast<EnemyCombatant*>(state); }

// One undoable step of the battle command menu (the command stack holds 4).
struct BattleCmdEntry {
    uint8_t opcode;  // 0 bag entry taken, 1 energy reserved, 2 weapon, 3 armour, 4 ammunition
    uint8_t status;
    int16_t slot_index;
    union {
        uint8_t bytes[48];
        struct {
            int16_t item_id;
            int16_t slot_index;
        } inventory_restore;
        struct {
            int32_t item_index;  // the power
            int32_t amount;      // whole energy units
        } ammo_spend;
        // Opcodes 2 and 3 keep a record pointer in bytes 0-7; opcode 4 three
        // record pointers in bytes 0-23 and their ammunition (s32) in bytes
        // 24-35. They are read and written through battle/battle_commands.h,
        // since a pointer member would move the payload off its offset.
    } payload;
    uint8_t reserved34[4];
};
static_assert(sizeof(BattleCmdEntry) == 56);
