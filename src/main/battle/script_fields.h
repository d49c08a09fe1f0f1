// The battle core fields room scripts read and write by number: one row per
// known number of the player's core and of an enemy's, each saying what a
// read returns and what a write sets. The rows are generated from
// tools/data/battle_player_fields.txt and battle_enemy_fields.txt.
#pragma once

#include <cstddef>
#include <cstdint>

enum class BattleFieldRule : uint8_t {
    None,                 // a read gives -1000, a write does nothing
    Member,               // bytes of the core (or a bit range of them)
    NonNegative,          // a member read as 0 when negative
    FloorY,               // the room's floor height, not a core field
    SelectedRecordState,  // the state byte of the action record coreFlags bits 21-23 select
    Category3HitOnce,     // 1 once after a category-3 hit
    MotionPhase,          // motionPhase; phases 1-3 also set their amplitude
};

// Where a field lies in the core and how its bytes read.
struct BattleFieldAccess {
    BattleFieldRule rule;
    uint8_t bytes;     // 1, 2 or 4
    bool isSigned;     // the bytes read as a signed number
    uint8_t firstBit;  // with bitCount non-zero: bits firstBit.. of the member
    uint8_t bitCount;  // 0: the whole member
    uint16_t offset;   // from the start of the core
};

struct BattleFieldRow {
    int32_t number;
    BattleFieldAccess read;
    BattleFieldAccess write;
};

// Rows in increasing number order.
extern const BattleFieldRow g_BattlePlayerFields[];
extern const size_t g_BattlePlayerFieldCount;
extern const BattleFieldRow g_BattleEnemyFields[];
extern const size_t g_BattleEnemyFieldCount;

// The row of `number` in a table, null when the number is unknown.
const BattleFieldRow* Battle_FindFieldRow(const BattleFieldRow* rows, size_t count, int32_t number);
