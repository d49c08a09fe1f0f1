// The battle's commands: menu choices become menu results, the command menu
// keeps an undo stack of what it reserved or changed, and the equipped weapon
// and armour become the player's battle action and stat modifiers, written
// back to the save record when HP or loaded ammunition change.
#include "battle/battle_commands.h"

#include <algorithm>
#include <cstring>

#include "asset/resident.h"
#include "battle/battle_flow.h"
#include "battle/battle_parts.h"
#include "boot/field/game_state.h"
#include "entity/entity.h"
#include "ilka/stats.h"
#include "item/inventory.h"
#include "menu/input_queue.h"
#include "menu/save_state.h"
#include "menu/widget.h"
#include "scene/field_resources.h"

// Entry 0 is the oldest. The top is the count of entries in use, so it is also the index of the
// next free one.
BattleCmdEntry g_BattleCmdStack[kBattleCmdStackEntries];
int32_t g_BattleCmdStackTop;

// Indexed by weapon mod codes 1 to 5, so entry 0 is not read when an action is built. A value must
// fit in four bits, because it fills bits 0-3 of the turn word.
const uint8_t g_WeaponEffectCodes[6] = {1, 2, 3, 5, 7, 10};

namespace {

constexpr int32_t kModCodeMask = 0x1F;
constexpr int32_t kEquipPoseAction = 13;
constexpr int32_t kEquipSound = 1107;
// The attack word packs loaded rounds in bits 0-9, power in bits 10-19 and the ammunition category
// in bits 20-21.
constexpr uint32_t kAmmoCountMask = 0x3FF;
constexpr uint32_t kCategoryShift = 20;
constexpr uint32_t kCategoryMask = 0x3u << kCategoryShift;
constexpr int32_t kAmmoKindBase = 18;

// Armour modification codes.
constexpr int32_t kArmourBagOne = 8, kArmourBagTwo = 9, kArmourBagFour = 10;
// Armour codes are numbered apart from weapon codes: 11 sets an HP modifier here, while on a
// weapon it sets a bit of the turn word.
constexpr int32_t kArmourHp = 11, kArmourOffenseUp = 12, kArmourStat5Down = 13, kArmourOffenseDown = 15;

IlkaSaveState& Ilka() { return g_SaveRuntimeState.player.ilka; }

// Record of a bag entry of the player's record, whichever list is active.
// A slot of -1 (255 in a save) or past the bag, and an empty entry, are none.
ItemDataRecord* BagRecord(int32_t slot) {
    if (slot < 0 || slot >= kBagSlots) return nullptr;
    return Inv_LookupData(Ilka().inventory_items[slot]);
}

ItemDataRecord* EquippedWeapon() { return BagRecord(Ilka().equipped_weapon_slot); }
ItemDataRecord* EquippedArmour() { return BagRecord(Ilka().equipped_armor_slot); }

// The stored count is a byte and can exceed the 11 tail bytes, so it is capped to keep the mod
// loops inside the record.
int32_t TailLength(const ItemDataRecord& record) {
    return std::min<int32_t>(record.tailCount, sizeof record.tailData);
}

// Runs `f` with the bag selected and selects the list that was active again.
template <class F>
void WithBagSelected(F&& f) {
    const int32_t override_selected = Inv_IsActiveListOverrideSelected();
    Inv_SelectActiveList(0);
    f();
    Inv_SelectActiveList(override_selected);
}

void SetResult(int32_t result) { g_MenuCommandResult = result; }

bool InBattle() { return (g_GameStateBlock.flags & GSB_BATTLE) != 0; }

// The rounds go to whichever weapon the save slot names now, so this must run while the action
// still belongs to that weapon. The mask drops the power and category bits that share the word.
void WriteBack(Combatant& core) {
    Ilka().current_hp = core.curHP;
    WithBagSelected([&] {
        ItemDataRecord* weapon = EquippedWeapon();
        if (weapon != nullptr && core.action != nullptr)
            weapon->ammo = static_cast<uint16_t>(core.action->attackWord & kAmmoCountMask);
    });
}

// An equipment change chosen in a menu: the player's current value is copied
// into the menu's output record and rebuilt there; a battle's item menus
// report it as a command, elsewhere it takes effect at once.
void ChooseEquipment(int32_t result) {
    // The new value is built from the equipped slots, so the slot must already hold the new
    // choice. Without a target record nothing is built, but the result is still reported or
    // dispatched.
    Combatant* core = battle_flow::PlayerCore();
    if (core == nullptr) return;
    if (BattleAction* target = g_MenuActiveListTarget) {
        if (result == kMenuResultWeapon) {
            // Copying the current action first keeps the fields the builder leaves alone, such as
            // the hit trigger and animation modes.
            if (core->action != nullptr) *target = *core->action;
            Inv_BuildWeaponList(0, target);
        } else {
            // The armour attributes travel in the record's first eight bytes.
            BattleAttributes attributes{};
            if (core->attributes != nullptr) attributes = *core->attributes;
            Inv_BuildArmorList(&attributes);
            std::memcpy(static_cast<void*>(target), &attributes, sizeof attributes);
        }
    }
    if (Menu_GetBattleEquipMode() != 0) {
        SetResult(result);
    } else {
        // The dispatch copies from g_BattleMenuActionRecord, so a change made at once arrives only
        // if the target above is that record.
        Battle_DispatchSpecialAction(result);
    }
}

// Swaps the loaded count and category but keeps the power bits. A record of kind 20 with 30 rounds
// writes 30 into bits 0-9 and category 2 into bits 20-21. It sets no menu result.
void ChooseAmmunition(const ItemDataRecord* record) {
    Combatant* core = battle_flow::PlayerCore();
    if (core == nullptr || record == nullptr || core->action == nullptr) return;
    uint32_t& word = core->action->attackWord;
    word = (word & ~(kAmmoCountMask | kCategoryMask)) | (record->ammo & kAmmoCountMask) |
           static_cast<uint32_t>(Battle_WeaponCategory(record->kind)) << kCategoryShift;
}

}  // namespace

// ---- Menu results ----------------------------------------------------------

void Menu_ClearCommandResult() { g_MenuCommandResult = 0; }
int32_t Menu_GetCommandResult() { return g_MenuCommandResult; }

// Modes 0 and 1 read a 16-bit code through the pointer, with null counting as code 0, and add it
// to a base. Mode 5 takes an item record. The other modes ignore the pointer; 2 and 3 work from
// the equipped slots instead.
void Inv_SetActiveList(int32_t mode, void* pointer) {
    const auto code = [pointer] { return pointer != nullptr ? *static_cast<const int16_t*>(pointer) : 0; };
    switch (mode) {
    case 0: SetResult(code() + kMenuResultItemBase); break;
    case 1: SetResult(code() + kMenuResultPower); break;
    case 2: ChooseEquipment(kMenuResultWeapon); break;
    case 3: ChooseEquipment(kMenuResultArmour); break;
    case 5: ChooseAmmunition(static_cast<const ItemDataRecord*>(pointer)); break;
    case 8: SetResult(kMenuResultEscape); break;
    case 9: SetResult(kMenuResultCancelled); break;
    case 10: SetResult(kMenuResultResultScreen); break;
    case 11: SetResult(kMenuResultConfirm); break;
    case 12:
        BattleCmd_LoadWeaponModifiers();
        SetResult(kMenuResultArmourReapplied);
        break;
    default: break;
    }
    // The test reads the shared result, so one not yet cleared from an earlier call also resets
    // the widget pool.
    if (g_MenuCommandResult != 0) MenuWidget_InitPool();
}

// ---- The command stack -----------------------------------------------------

BattleCmdEntry* BattleCmd_AllocSlot() {
    // The returned entry still holds old contents, so the caller must fill in both opcode and
    // payload. Once the stack is full, a later call shifts the entries down and an earlier pointer
    // then refers to a different command.
    if (g_BattleCmdStackTop < kBattleCmdStackEntries) return &g_BattleCmdStack[g_BattleCmdStackTop++];
    // Full: the oldest entry can no longer be undone.
    std::memmove(static_cast<void*>(&g_BattleCmdStack[0]), &g_BattleCmdStack[1],
                 sizeof(BattleCmdEntry) * (kBattleCmdStackEntries - 1));
    g_BattleCmdStackTop = kBattleCmdStackEntries;
    return &g_BattleCmdStack[kBattleCmdStackEntries - 1];
}

void BattleCmd_InitTableCursor() { g_BattleCmdStackTop = 0; }
void BattleCmd_ResetTableCursor() { g_BattleCmdStackTop = 0; }

void BattleCmd_UndoPending() {
    if (g_BattleCmdStackTop <= 0) return;
    // Popping only lowers the count; the contents stay in the array and are read through this
    // reference.
    const BattleCmdEntry& entry = g_BattleCmdStack[--g_BattleCmdStackTop];
    switch (entry.opcode) {
    case 0: {
        const int32_t item = entry.payload.inventory_restore.item_id;
        const int32_t index = entry.payload.inventory_restore.slot_index;
        // A mod kept the item in the bag: there is nothing to give back.
        if (item == 0) break;
        int16_t* bag = Ilka().inventory_items;
        // The item returns to its old place if that is still empty. Otherwise it is added like a
        // new item, with the bag selected so that it cannot land in an override list.
        if (index >= 0 && index < kBagSlots && bag[index] == 0) {
            bag[index] = static_cast<int16_t>(item);
        } else {
            WithBagSelected([&] { Inv_AddItem(item); });
        }
        break;
    }
    case 2:
    case 3: {
        const ItemDataRecord* record = BattleCmd_GetEquipRecord(entry);
        // Stays -1, meaning nothing equipped, when the entry holds no record. The position is
        // searched for again because the entry keeps the record, not its index.
        int32_t index = -1;
        if (record != nullptr) WithBagSelected([&] { index = Inv_FindIndexByData(record); });
        int8_t& slot = entry.opcode == 2 ? Ilka().equipped_weapon_slot : Ilka().equipped_armor_slot;
        // Only the save slot is put back here; the battle action, attributes and stat modifiers
        // are not rebuilt.
        slot = static_cast<int8_t>(index);
        break;
    }
    case 4: {
        const BattleCmdAmmoRestore restore = BattleCmd_GetAmmoRestore(entry);
        // The saved counts are absolute, not differences, so entries touching the same record must
        // be undone newest first. Unused places are null.
        for (int32_t i = 0; i < 3; ++i) {
            if (restore.records[i] != nullptr) restore.records[i]->ammo = static_cast<uint16_t>(restore.ammo[i]);
        }
        break;
    }
    default:  // 1: the reserved energy is simply no longer counted
        break;
    }
}

// Looks only at the newest entry, so it must be asked before another command is pushed or this one
// is undone.
int32_t BattleCmd_LastItemKept() {
    if (g_BattleCmdStackTop <= 0) return 0;
    const BattleCmdEntry& entry = g_BattleCmdStack[g_BattleCmdStackTop - 1];
    return entry.opcode == 0 && entry.payload.inventory_restore.item_id == 0 ? 1 : 0;
}

void BattleCmd_UndoAllPending() {
    while (g_BattleCmdStackTop > 0) BattleCmd_UndoPending();
}

// Returns the energy left after reservations, in whole units of the 16.16 value. With 40 held and
// pending amounts of 10 and 5 it gives 25. The core itself is not reduced, so undoing an entry
// frees its amount at once. The result is not clamped at zero.
int32_t BattleCmd_GetRemainingAmmo(int32_t* max_out) {
    Combatant* core = battle_flow::PlayerCore();
    if (core == nullptr) {
        if (max_out != nullptr) *max_out = 0;
        return 0;
    }
    if (max_out != nullptr) *max_out = core->maxVn >> 16;
    int32_t available = core->currentVn >> 16;
    for (int32_t i = 0; i < g_BattleCmdStackTop; ++i) {
        if (g_BattleCmdStack[i].opcode == 1) available -= g_BattleCmdStack[i].payload.ammo_spend.amount;
    }
    return available;
}

// ---- The weapon action -----------------------------------------------------

int32_t Battle_WeaponCategory(int32_t kind) {
    if (kind >= 1 && kind <= 5) return 1;
    if (kind == 6) return 2;
    if (kind == 7) return 3;
    // Kinds above 18 repeat in fours: 19, 20 and 21 give categories 1, 2 and 3, and 22 gives 0.
    if (kind > kAmmoKindBase) return (kind - kAmmoKindBase) % 4;
    return 0;
}

// Fills neither the hit trigger nor the animation modes, with or without a weapon;
// Battle_SetupEnemyAnims sets those once the action is in the core.
void Battle_BuildWeaponAction(const ItemDataRecord* weapon, BattleAction* out) {
    if (weapon == nullptr) {
        out->powerBonus = 0;
        out->range = 0;
        out->actionCode = 0;
        out->attackWord = 0;
        out->turnWord = kWeaponTurnDefault;
        return;
    }
    int32_t stat[3];
    for (int32_t i = 0; i < 3; ++i) stat[i] = weapon->baseStats[i] + weapon->bonusStats[i];

    // Mods are applied in tail order over the default word. Fields of several bits are cleared
    // before being set, so the last mod of a group wins, while single-bit mods add up.
    uint32_t turn = kWeaponTurnDefault;
    for (int32_t i = 0; i < TailLength(*weapon); ++i) {
        const int32_t code = weapon->tailData[i] & kModCodeMask;
        if (code >= 1 && code <= 5) {
            // Code 4, for example, puts 7 into bits 0-3.
            turn = (turn & ~0xFu) | g_WeaponEffectCodes[code];
        } else if (code >= 6 && code <= 8) {
            // Codes 6 to 8 store 1 to 3 in bits 6-7, so code 7 sets 0x80.
            turn = (turn & ~0xC0u) | static_cast<uint32_t>(code - 5) << 6;
        } else if (code >= 9 && code <= 13) {
            // Codes 9 to 13 set bits 8 to 12, one each.
            turn |= 1u << (code - 1);
        } else if (code == 14) {
            turn |= kBattleTurnCounter;
        } else if (code == 15) {
            turn |= kBattleTurnFirstStrike;
        } else if (code == 16 || code == 17) {
            // Code 16 stores 1 and code 17 stores 2 in bits 13-14; the value 1 also halves the
            // attack below.
            turn = (turn & ~0x6000u) | static_cast<uint32_t>(code - 15) << 13;
        } else if (code == 18) {
            turn |= 1u << 17;
        } else if (code == 19 || code == 20) {
            // Code 19 stores 2 and code 20 stores 3 in bits 4-5.
            turn = (turn & ~0x30u) | static_cast<uint32_t>(code - 17) << 4;
        }
    }
    int32_t attack = std::min(stat[0], kWeaponStatCap);
    // Halving comes after the cap and rounds down, so a capped attack of 45 becomes 22.
    if (((turn >> 13) & 3) == 1) attack /= 2;
    out->powerBonus = static_cast<uint16_t>(attack);
    // Range grows with the square root of the stat, so four times the stat gives about twice the
    // range.
    out->range = static_cast<int16_t>(Math_IntSqrt(std::min(stat[1], kWeaponStatCap) * kWeaponRangeScale));
    out->actionCode = weapon->kind;
    // The mask holds power to ten bits so that it cannot spill into the category field.
    const uint32_t power = static_cast<uint32_t>(std::min(stat[2], kWeaponStatCap)) & 0x3FF;
    // With 12 rounds, power 100 and kind 6 the word is 12 + 102400 + 2097152 = 2199564.
    out->attackWord = (weapon->ammo & kAmmoCountMask) | power << 10 |
                      static_cast<uint32_t>(Battle_WeaponCategory(weapon->kind)) << kCategoryShift;
    out->turnWord = turn;
}

// Ignores its first argument and reads the equipped slot from the save record, whichever list is
// active.
void Inv_BuildWeaponList(int32_t, BattleAction* out) { Battle_BuildWeaponAction(EquippedWeapon(), out); }

// Works on the player's core: it derives the attack modes, scaled offense and animation data from
// the weapon kind, so it must run after a new action has been copied in.
void Battle_SetupEnemyAnims() {
    Combatant* core = battle_flow::PlayerCore();
    if (core == nullptr || core->action == nullptr) return;
    BattleAction& action = *core->action;
    const int32_t kind = action.actionCode & 0xFF;
    // A kind past the table (a save's action) takes the empty-handed row.
    const int32_t row = kind < kBattleWeaponKinds ? kind : 0;
    // The scale is in tenths and is multiplied before dividing to keep precision: a stat of 50
    // with scale 12 gives 60.
    core->scaledOffense = static_cast<uint16_t>(core->stat22 * g_BattleActionOffenseScale[row] / 10);
    core->actionMode12 = 4;
    core->actionMode13 = 5;
    core->targetAngleActionModes[0] = 6;
    core->targetAngleActionModes[1] = 8;
    core->targetAngleActionModes[2] = 10;
    core->followUpAngleActionModes[0] = 7;
    core->followUpAngleActionModes[1] = 9;
    core->followUpAngleActionModes[2] = 11;
    std::memcpy(action.animMode, g_BattleActionAnimRows[row].delays, sizeof action.animMode);
    action.hitTrigger = g_BattleActionAnimRows[row].hitTrigger;
    Scene_SetStoryDay(kind);
}

// Rebuilds the armour's modifiers from zero, so those of removed armour vanish. Values are
// assigned, not added: bag codes 8 and then 10 give four bonus slots, not five.
void BattleCmd_LoadWeaponModifiers() {
    const int32_t override_selected = Inv_IsActiveListOverrideSelected();
    int32_t bonus = 0;
    for (int32_t& m : g_StatScaleBase) m = 0;
    if (const ItemDataRecord* armour = EquippedArmour()) {
        for (int32_t i = 0; i < TailLength(*armour); ++i) {
            switch (armour->tailData[i] & kModCodeMask) {
            case kArmourBagOne: bonus = 1; break;
            case kArmourBagTwo: bonus = 2; break;
            case kArmourBagFour: bonus = 4; break;
            case kArmourHp: g_StatScaleBase[0] = 3; break;
            case kArmourOffenseUp: g_StatScaleBase[1] = 2; break;
            case kArmourOffenseDown: g_StatScaleBase[1] = -2; break;
            case kArmourStat5Down: g_StatScaleBase[5] = -2; break;
            default: break;
            }
        }
    }
    // Must be stored before the bag is selected and the stats recalculated, or both would work
    // with the old bonus.
    g_InvBonusSlotCount = bonus;
    // The bag's length follows the bonus slots.
    Inv_SelectActiveList(0);
    Inv_RecalcSlotStats();
    Inv_SelectActiveList(override_selected);
}

// ---- Write-backs -----------------------------------------------------------

void BattleCmd_SyncActiveAmmo() {
    if (Combatant* core = battle_flow::PlayerCore()) WriteBack(*core);
}

// The fired rounds are saved first, since the action is rebuilt from the weapon record and would
// otherwise regain them. The rebuild comes last so that it sees the record as the call before it
// leaves it.
int32_t BattleCmd_CommitAmmoAndUpdate(BattleAction* action) {
    BattleCmd_SyncActiveAmmo();
    int32_t loaded = 0;
    WithBagSelected([&] {
        loaded = Inv_DrawSlotItemIcon();
        Inv_BuildWeaponList(0, action);
    });
    return loaded;
}

// The item acts on the battle core, so the save record is updated only afterwards.
void BattleCmd_CommitAndSyncAmmo(int32_t item) {
    Battle_ApplyDamage(item);
    BattleCmd_SyncActiveAmmo();
}

void BattleCmd_ChangeWeaponAndSync(int32_t power) {
    Battle_ApplySpellEffect(power, g_PlayerEntity);
    BattleCmd_SyncActiveAmmo();
}

// Writes the save record even when there is no battle core. The value is cut to 16 bits and not
// checked against the maximum.
void BattleCmd_SetCurrentHP(int32_t value) {
    if (Combatant* core = battle_flow::PlayerCore()) core->curHP = static_cast<uint16_t>(value);
    Ilka().current_hp = static_cast<uint16_t>(value);
}

// Takes whole units and stores them as 16.16, so 40 becomes 0x280000 and any fraction is lost.
// Shifting as unsigned avoids signed overflow.
void BattleCmd_SetCurrentMP(int32_t value) {
    if (Combatant* core = battle_flow::PlayerCore())
        core->currentVn = static_cast<int32_t>(static_cast<uint32_t>(value) << 16);
}

// ---- Equipment changes -----------------------------------------------------

void Battle_CopyPadStateToRecord() {
    Combatant* core = battle_flow::PlayerCore();
    if (core != nullptr && core->action != nullptr) *core->action = g_BattleMenuActionRecord;
}

// Counterpart of the armour case in ChooseEquipment: the attributes sit at the start of the menu's
// action record.
void Battle_SyncEnemyAttributes() {
    Combatant* core = battle_flow::PlayerCore();
    if (core != nullptr && core->attributes != nullptr)
        std::memcpy(core->attributes, &g_BattleMenuActionRecord, sizeof(BattleAttributes));
}

void Battle_DispatchSpecialAction(int32_t command) {
    Combatant* core = battle_flow::PlayerCore();
    if (core == nullptr) return;
    if (!InBattle()) {
        // Outside battle no battle frame refreshes this pointer, so it is set here.
        g_ActiveActor = core;
        const FieldActor* p = g_PlayerEntity;
        Asset_Find08Alt(kEquipSound, 1, p->pos_x >> 16, p->pos_y >> 16, p->pos_z >> 16);
    }
    if (command == kMenuResultWeapon) {
        Battle_CopyPadStateToRecord();
        Battle_SetupEnemyAnims();
        // Has to follow Battle_SetupEnemyAnims, which sets this mode to 4 and would overwrite the
        // equip pose.
        core->actionMode12 = kEquipPoseAction;
    } else if (command == kMenuResultArmour) {
        Battle_SyncEnemyAttributes();
    }
}

// Applies a change outside battle without the sound or the equip pose; during battle it does
// nothing.
void Battle_DispatchInit(int32_t command) {
    Combatant* core = battle_flow::PlayerCore();
    if (core == nullptr || InBattle()) return;
    g_ActiveActor = core;
    if (command == kMenuResultWeapon) {
        Battle_CopyPadStateToRecord();
        Battle_SetupEnemyAnims();
    } else if (command == kMenuResultArmour) {
        Battle_SyncEnemyAttributes();
    }
}
