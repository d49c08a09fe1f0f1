// The battle's commands: the menu result every menu choice becomes, the
// command menu's undo stack, the weapon action built from the equipped weapon
// and its kind's animation set, the armour's effects on the stat levels and
// the write-back of HP and loaded ammunition to the save record.
#pragma once

#include <cstdint>
#include <cstring>

#include "battle/battle.h"
#include "battle/battle_records.h"
#include "battle/battle_state.h"

// ---- Menu results ----
inline constexpr int32_t kMenuResultItemBase = 3;       // 3 + item code
inline constexpr int32_t kMenuResultPower = 387;        // 387 + power
inline constexpr int32_t kMenuResultWeapon = 407;
inline constexpr int32_t kMenuResultArmour = 408;
inline constexpr int32_t kMenuResultEscape = 409;
inline constexpr int32_t kMenuResultCancelled = -1;
inline constexpr int32_t kMenuResultResultScreen = 1000;
inline constexpr int32_t kMenuResultConfirm = 1;
inline constexpr int32_t kMenuResultArmourReapplied = 2;

// ---- The command stack ----
extern BattleCmdEntry g_BattleCmdStack[kBattleCmdStackEntries];
extern int32_t g_BattleCmdStackTop;  // entries in use

// The record pointers of opcodes 2 and 3 (the equipped record, null for
// none) and 4 (three records, the third may be null, and their ammunition).
struct BattleCmdAmmoRestore {
    ItemDataRecord* records[3];
    int32_t ammo[3];
};
static_assert(sizeof(BattleCmdAmmoRestore) <= sizeof(BattleCmdEntry::payload));
inline ItemDataRecord* BattleCmd_GetEquipRecord(const BattleCmdEntry& e) {
    ItemDataRecord* r;
    std::memcpy(&r, e.payload.bytes, sizeof r);
    return r;
}
inline void BattleCmd_SetEquipRecord(BattleCmdEntry& e, ItemDataRecord* r) {
    std::memcpy(e.payload.bytes, &r, sizeof r);
}
inline BattleCmdAmmoRestore BattleCmd_GetAmmoRestore(const BattleCmdEntry& e) {
    BattleCmdAmmoRestore a;
    std::memcpy(&a, e.payload.bytes, sizeof a);
    return a;
}
inline void BattleCmd_SetAmmoRestore(BattleCmdEntry& e, const BattleCmdAmmoRestore& a) {
    std::memcpy(e.payload.bytes, &a, sizeof a);
}

// The entry to fill; with all four in use the oldest is dropped.
BattleCmdEntry* BattleCmd_AllocSlot();
void BattleCmd_InitTableCursor();
void BattleCmd_ResetTableCursor();
void BattleCmd_UndoPending();
void BattleCmd_UndoAllPending();
// 1 when the newest entry is an item use whose item a mod kept in the bag.
int32_t BattleCmd_LastItemKept();
// Whole energy units left for powers after what the stack reserves (0
// without a player core); the whole part of maxVn through `max_out`.
int32_t BattleCmd_GetRemainingAmmo(int32_t* max_out);

// ---- The weapon action ----
inline constexpr int32_t kBattleWeaponKinds = 9;
inline constexpr int32_t kWeaponStatCap = 999;
inline constexpr int32_t kWeaponRangeScale = 22500;
inline constexpr uint32_t kWeaponTurnDefault = 0x11;  // one shot, one command slot

// Shots per command of modification codes 0 to 5.
extern const uint8_t g_WeaponEffectCodes[6];

struct BattleActionAnimRow {
    uint8_t delays[4];    // initial, between shots, added per shot, added per new target
    int32_t hitTrigger;   // frames from a shot to its hit
};
extern const uint8_t g_BattleActionOffenseScale[kBattleWeaponKinds];
extern const BattleActionAnimRow g_BattleActionAnimRows[kBattleWeaponKinds];

// Ammunition category of an item kind.
int32_t Battle_WeaponCategory(int32_t kind);
// The weapon action of a record (null: the empty-handed kind-0 action).
void Battle_BuildWeaponAction(const ItemDataRecord* weapon, BattleAction* out);
void Inv_BuildWeaponList(int32_t ignored, BattleAction* out);
void Battle_SetupEnemyAnims();
void BattleCmd_LoadWeaponModifiers();

// ---- Write-backs and uses outside a battle ----
void BattleCmd_SyncActiveAmmo();
int32_t BattleCmd_CommitAmmoAndUpdate(BattleAction* action);
void BattleCmd_CommitAndSyncAmmo(int32_t item);
void BattleCmd_ChangeWeaponAndSync(int32_t power);
void BattleCmd_SetCurrentHP(int32_t value);
void BattleCmd_SetCurrentMP(int32_t value);

// ---- Equipment changes ----
void Battle_CopyPadStateToRecord();
void Battle_SyncEnemyAttributes();
void Battle_DispatchSpecialAction(int32_t command);
void Battle_DispatchInit(int32_t command);

// ---- Menu result ----
void Menu_ClearCommandResult();
int32_t Menu_GetCommandResult();
