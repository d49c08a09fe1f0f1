// The player character's growth: experience and level, the seven stat
// categories whose points become levels through the growth-threshold tables,
// the level rows those levels select for the player's battle core, the
// armour's battle attributes, the energy spells (learning, costs, casting,
// listing), the experience review after a battle and the maximum-level set-up.
//
// Everything reads the resident pack's tables (draw/resident_pack.h) and
// writes the player's part of g_SaveRuntimeState and, when the player actor
// has a battle core, its Combatant.
#pragma once

#include <cstdint>

#include "battle/battle.h"

struct BattleRewardSlot;

inline constexpr int32_t kIlkaStatCategories = 7;
inline constexpr int32_t kIlkaMaxLevel = 98;
inline constexpr int32_t kIlkaTopSubLevel = 48;     // sub-levels run 0..48
inline constexpr int32_t kIlkaSubLevelSteps = 49;
inline constexpr uint32_t kIlkaMaxBonusPoints = 99999;
inline constexpr int32_t kIlkaMaxBagSlots = 50;
inline constexpr int32_t kIlkaPointsPerLevel = 10;  // review gain per level per category
inline constexpr int32_t kVorlaneSpellBaseItem = 236;  // spell n is base item 236 + n
inline constexpr uint32_t kVorlaneAllSpells = 0xFFFFF;
inline constexpr int32_t kArmorPowerSaverCode = 14;  // armour modification: powers cost two thirds
inline constexpr int32_t kMenuResultPowerBase = 387;  // menu result of power n: 387 + n

// Level offsets per category from the equipped armour's modifications;
// category 0 holds an HP modifier in twentieths.
extern int32_t g_StatScaleBase[kIlkaStatCategories];

// ---- Threshold search over a 128-entry ascending table -----------------
// Level 0..98 reached by `value`.
int32_t Ilka_StatBinarySearch(int32_t value, const int32_t* table);
// Level and sub-level (0..48) of `value` in category `category`; both outs
// optional. Returns the sub-level.
int32_t Ilka_StatQueryLevelAndSubLevel(int32_t category, int32_t value, int32_t* level_out, int32_t* sub_level_out);
// Points still missing to the next level and the sub-level (not capped at
// 48 below the top). Returns the sub-level.
int32_t Ilka_StatQueryDistanceAndSubLevel(int32_t category, int32_t value, int32_t* distance_out,
                                          int32_t* sub_level_out);
// Points above the threshold below the level reached (see the source).
int32_t Ilka_StatOverflowQuery(int32_t category, int32_t value);

// ---- Stats ---------------------------------------------------------------
// Recomputes max HP and, with a player core, the core's battle stats.
void Inv_RecalcSlotStats();
// Recomputes the stats and fills the player's HP.
void Battle_SyncEquipSlots();
// Energy recovery step (into `step_out`) and divisor (into `divisor_out`,
// optional) of the category-3 row.
void Ilka_DeriveStats(int32_t* step_out, int32_t* divisor_out);
int32_t Ilka_GetActiveTimeRate();   // points of category 5
int32_t Battle_GetAgilityBonus();   // points of category 0
// (g_StatScaleBase[0] + 20) * hp of the level's row / 20.
int32_t Battle_GetScaledMaxHP(int32_t level);
// Returns g_StatScaleBase.
int32_t* Battle_GetModifierTable();

// ---- Armour ----------------------------------------------------------------
// The player's armour attributes into `out`, then the armour modifications
// are re-applied (which recalculates the stats).
void Inv_BuildArmorList(BattleAttributes* out);

// ---- Experience review --------------------------------------------------
// Fills the review workspace for `exp_gain` and `bonus_gain` and opens the
// review panel with `rewards` as the shown list.
void Ilka_SetTotalExp(int32_t exp_gain, int32_t bonus_gain, BattleRewardSlot* rewards);
// Level 0..98 an EXP total reaches in the level EXP table (0 without it).
int32_t Ilka_LevelOfExp(int32_t exp);
// EXP from `exp` to the next level's entry; 0 at the top level.
int32_t Ilka_ExpToNextLevel(int32_t exp);

// ---- Spells ----------------------------------------------------------------
// Learns the first spell whose unlock key is `key`: 1, or 0 when none has it.
int32_t Ilka_UnlockVorlaneSpellById(int32_t key);
// Energy cost of `spell` with `available` energy.
int32_t Inv_GetSlotHighlightState(int32_t spell, int32_t available);
// Casts `spell` from the menu (outside a battle only the field-usable ones).
void Battle_UseItem(int32_t spell);
// Packed display list = learned spells, ascending; cursor 0.
void Item_PackVorlaneSpells();

// ---- Set-ups -----------------------------------------------------------------
// The main menu's maximum-level set-up; non-zero `flag` zeroes words 1 and 2.
void Inv_InitMaxLevelInventory(int32_t flag);

// ---- Small accessors -------------------------------------------------------
int32_t Battle_GetStateFlag1();        // 1 while a battle runs
int32_t Battle_GetEnemyEscapeFlag();   // bit 9 of the player core's stateFlags
int32_t Battle_IsActiveWrapped();
int32_t Battle_IsInputAllowedWrapped();

// ---- Battle services this module calls (owned by the battle's command and
// ---- menu code; weak stand-ins until it exists) -----------------------------
void BattleCmd_LoadWeaponModifiers();
void BattleCmd_SyncActiveAmmo();
// Energy available for powers; writes the whole part of maxVn through `max_out`.
int32_t BattleCmd_GetRemainingAmmo(int32_t* max_out);
void BattleCmd_ChangeWeaponAndSync(int32_t power);
// The command stack entry to fill (null when the stack is full).
BattleCmdEntry* BattleCmd_AllocSlot();
int32_t Battle_IsActive();
int32_t Pad_IsMenuConfirmAvailable();
// The reward list becomes the override list; returns its length.
int32_t Inv_LoadHollisItemsAsOverride(BattleRewardSlot* rewards);
